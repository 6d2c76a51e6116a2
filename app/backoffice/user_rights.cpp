/*
 * Edits one user's rights as a grid of check boxes, and answers whether the signed-in user holds a
 * right. Each right number i (1 to RightCount) has box Checks[i - 1] and caption RightCaptions[i -
 * 1], placed in the group box whose First..Last range holds i. ShowForCurrentUser shows the window
 * and has MyCode tick the boxes from the Permissions text of DATAForm->SKNUsers' current row, one
 * character per right, where '1' grants it. ApplyClick writes the ticks back to that field as a
 * string of '0' and '1' characters. checkuser asks checkuserNO_MSG and, on a refusal, shows a
 * translated message.
 */
#include "app/backoffice/user_rights.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/translation.h"

namespace {

// Indexed by right number minus one, so the order here must follow the right numbering that
// RightGroups and the permission string use.
const char* const RightCaptions[TUserRights::RightCount] = {"New Reservation",
                                                            "Edit Reservation",
                                                            "Cancel Reservation",
                                                            "View Invoice",
                                                            "Create Invoice No",
                                                            "Modify Invoice",
                                                            "Transfer Invoice",
                                                            "Allow Discount",
                                                            "Allow Check in",
                                                            "Allow Check out",
                                                            "Allow Transfer",
                                                            "Allow Split / Undo Split",
                                                            "Block Room / Unblock Room",
                                                            "Delete Customers",
                                                            "Add to Blacklist",
                                                            "View History",
                                                            "View Credit Card",
                                                            "View Database Manager",
                                                            "Allow Repair Database",
                                                            "Allow Purge Database",
                                                            "Allow Restore Configurations",
                                                            "Allow Import / Export",
                                                            "Allow Backup",
                                                            "Allow Restore Backup",
                                                            "Allow Update Software",
                                                            "View Settings",
                                                            "View Reports"};

// The groups of boxes: a caption and the rights it holds (first and last).
struct TRightGroup {
    // Object name of the group box.
    const char* Name;
    // Title shown on the group box.
    const char* Caption;
    // First and Last are inclusive 1-based right numbers. Together the groups cover 1..27 once
    // each, so every Checks slot is filled. SetAllChecks and ApplyClick dereference every slot, so
    // a right left out of all groups would leave a null box.
    int First;
    int Last;
};
// The listed order sets the layout, not the right order. Place 0 spans column 0 over two rows.
// Places 1 to 4 go to row (Place - 1) / 2 and column 1 + (Place - 1) % 2. That puts Customers at
// (0,1), Reports at (0,2), Database Manager at (1,1) and General at (1,2).
const TRightGroup RightGroups[] = {{"GroupReservations", "Reservations", 1, 13},
                                   {"GroupCustomers", "Customers", 14, 17},
                                   {"GroupReports", "Reports", 27, 27},
                                   {"GroupDatabaseManager", "Database Manager", 18, 25},
                                   {"GroupGeneral", "General", 26, 26}};

// Builds a button owned by Parent and gives it an object name, so it can be looked up by name.
QPushButton* NamedButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* Button = new QPushButton(QString::fromUtf8(Caption), Parent);
    Button->setObjectName(QString::fromUtf8(Name));
    return Button;
}

}  // namespace

// Builds every box and button up front, so Checks is complete before MyCode or ApplyClick can run.
TUserRights::TUserRights() : TForm(ProgramWindowClass("TUserRights"), "UserRights") {
    SetCaption("User Rights");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    auto* Groups = new QGridLayout;
    int Place = 0;
    for (const TRightGroup& Group : RightGroups) {
        auto* Box = new QGroupBox(QString::fromUtf8(Group.Caption), this);
        Box->setObjectName(QString::fromUtf8(Group.Name));
        auto* Column = new QVBoxLayout(Box);
        for (int i = Group.First; i <= Group.Last; ++i) {
            // Box i gets object name Check<i>, keeping its 1-based number. The array slot is i -
            // 1.
            QCheckBox* Check = new QCheckBox(QString::fromUtf8(RightCaptions[i - 1]), Box);
            Check->setObjectName(QStringLiteral("Check%1").arg(i));
            Checks[i - 1] = Check;
            Column->addWidget(Check);
        }
        // The stretch keeps the boxes at the top of a group box that is taller than its contents.
        Column->addStretch();
        // Reservations fill the first column; the smaller groups stand two by two beside it.
        if (Place == 0)
            Groups->addWidget(Box, 0, 0, 2, 1);
        else
            Groups->addWidget(Box, (Place - 1) / 2, 1 + (Place - 1) % 2);
        ++Place;
    }
    // The three buttons share one row, with Apply pushed to the right edge by the stretch.
    SelectAllButton = NamedButton(this, "SelectAllButton", "Select All");
    DeselectAllButton = NamedButton(this, "DeselectAllButton", "Deselect All");
    ApplyButton = NamedButton(this, "ApplyButton", "Apply");
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(SelectAllButton);
    Buttons->addWidget(DeselectAllButton);
    Buttons->addStretch();
    Buttons->addWidget(ApplyButton);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Groups);
    Layout->addLayout(Buttons);

    connect(SelectAllButton, &QPushButton::clicked, this, [this] { SelectAllClick(); });
    connect(DeselectAllButton, &QPushButton::clicked, this, [this] { DeselectAllClick(); });
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyClick(); });
}

// Static, so it works without a window object. It returns true with no message when the right is
// held.
bool TUserRights::checkuser(int i) {
    if (checkuserNO_MSG(i)) return true;
    // Asked for before the rights window may exist: its table is read by name.
    ProgramWindowClass("TUserRights");
    const auto& Messages = TTranslationTable::ForWindow(QStringLiteral("TUserRights")).Messages();
    const auto Found = Messages.find(QStringLiteral("IDS_1"));
    // When the table has no IDS_1 entry, the English text is shown instead of the active
    // language's text.
    ShowMessage(Found == Messages.end()
                    ? QStringLiteral("You have no rights to access this page!")
                    : Found->In(TLanguageDispatcher::Instance().ActiveLanguage()));
    return false;
}

// Character i of the string stands for right i + 1. For "101", boxes 1 and 3 are ticked. Boxes 4
// to 27 are unticked because the string ends before them.
void TUserRights::MyCode() {
    const QString Permissions =
        QString::fromStdString(DATAForm->SKNUsers->FieldByName("Permissions")->AsString());
    // An empty string unticks every box: the ticks a previous user left must not be stored
    // as this user's rights by "Apply".
    for (int i = 0; i < RightCount; ++i)
        Checks[i]->setChecked(i < Permissions.size() && Permissions[i] == QLatin1Char('1'));
}

// MyCode reads the same current SKNUsers row as the caption, so the boxes always belong to the
// user named in the title.
void TUserRights::ShowForCurrentUser(QWidget* Caller, const QString& UserCaption) {
    ShowFor(Caller);
    SetCaption(UserCaption +
               QString::fromStdString(DATAForm->SKNUsers->FieldByName("UserName")->AsString()));
    MyCode();
}

// Select All and Deselect All both use this to set every right box to the same state.
void TUserRights::SetAllChecks(bool Checked) {
    for (QCheckBox* Check : Checks) Check->setChecked(Checked);
}

void TUserRights::SelectAllClick() { SetAllChecks(true); }

void TUserRights::DeselectAllClick() { SetAllChecks(false); }

// The string always has RightCount characters, one per box in right order. For example, with only
// boxes 1 and 2 ticked it is "11" followed by 25 zeros.
void TUserRights::ApplyClick() {
    QString Permissions;
    for (QCheckBox* Check : Checks)
        Permissions += Check->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    TSKNQuery& Users = *DATAForm->SKNUsers;
    // A row the user editor holds (a new user, or one being edited) is stored by the editor's
    // Save, after its name and password checks; the ticks only wait in it until then.
    const bool HeldByEditor =
        Users.State() == TDataSetState::dsInsert || Users.State() == TDataSetState::dsEdit;
    // Only a row in browse state is put into edit here. It is then posted at once, so the change
    // is stored immediately.
    if (!HeldByEditor) Users.Edit();
    Users.FieldByName("Permissions")->SetAsString(Permissions.toStdString());
    if (!HeldByEditor) Users.Post();
    // The window closes even when the row is only held for the editor's Save.
    Close();
}
