// The layout action picker and the Layout View tool bar's Cancel, New, Edit and Invoice.

#include "app/shell/layout_action_picker.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/backoffice/program_resources.h"
#include "app/backoffice/user_rights.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/stay_commands.h"
#include "app/hotel/stay_values.h"
#include "app/shell/main_window.h"
#include "app/shell/reservation_commands.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pagers.h"

namespace {

// Every caller reaches the reservations query through DATAForm, so the data module must be
// assigned before any layout action runs.
TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }

// The Layout View's date, today while the view has no picker.
TDateTime LayoutDate(const TFormMain& Main) {
    // std::floor drops the time of day, so a picker date of 45000.75 becomes 45000. A window
    // without PlannerDatePicker11 falls back to Date().
    return Main.PlannerDatePicker11 ? std::floor(Main.PlannerDatePicker11->Date()) : Date();
}

// Reopens SKNQueryReservations on the stay not cancelled in the room RoomID arriving on
// Arrival; false when there is none.
bool OpenStayOf(const QString& RoomID, TDateTime Arrival) {
    // Looks the stay up again by room and arrival rather than reusing the picker's row, because
    // the picker lists from SKNLayout, not from this query.
    return OpenStayForLayoutAction(Reservations(), RoomID, Arrival);
}

void RefreshLayoutView() {
    // The hook stays empty until the Layout View sets it. After that, it recolours the room icons
    // for the picker's current date.
    if (MainWindowHooks.RefreshLayoutView) MainWindowHooks.RefreshLayoutView();
}

// Runs Main's LayoutAction on the stay of RoomID arriving on Arrival; nothing when the stay is
// gone meanwhile or the action is none of the three.
void RunLayoutAction(TFormMain& Main, const QString& RoomID, TDateTime Arrival) {
    if (!OpenStayOf(RoomID, Arrival)) return;
    // ID and GuestCode are copied before the action, so the cancel callback holds this stay's
    // values instead of reading the query when it runs.
    const QString ID = FieldText(Reservations(), "ID");
    const QString GuestCode = FieldText(Reservations(), "GuestCode");
    // An unknown action returns before the refresh, so the Layout View is redrawn only after one
    // of the three actions.
    if (Main.LayoutAction == QLatin1String("cancel"))
        CancelStayFromView(Main, [ID, GuestCode] { CancelChargeLines(ID, GuestCode); });
    else if (Main.LayoutAction == QLatin1String("edit"))
        EditStay(Main, TNewReservation::DetailsPage);
    else if (Main.LayoutAction == QLatin1String("invoice"))
        EditStay(Main, TNewReservation::InvoicePage);
    else
        return;
    RefreshLayoutView();
}

}  // namespace

void CancelChargeLines(const QString& ID, const QString& GuestCode) {
    // Works through the data module's SKNUniversal2 query rather than the reservations query that
    // RunLayoutAction positioned.
    CancelStayChargeLines(*DATAForm->SKNUniversal2, ID, GuestCode);
}

TLayoutFindEditForm::TLayoutFindEditForm()
    : TForm(ProgramWindowClass("TLayoutFindEditForm"), "LayoutFindEditForm") {
    SetCaption("Edit Reservation");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(560, 360);
    DBGrid1 = new TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->SetColumns({{"RoomNumber", "Room", 70},
                         {"RoomDescription", "Description", 200},
                         {"ArrivalDate", "Arrival", 100},
                         {"DepartureDate", "Departure", 100}});
    DBGrid1->SetEditable(false);
    DBGrid1->SetRowSelect(true);
    button2 = new QPushButton("Edit Reservation", this);
    button2->setObjectName("button2");
    Button1 = new QPushButton("Close", this);
    Button1->setObjectName("Button1");
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(button2);
    Buttons->addWidget(Button1);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(DBGrid1, 1);
    Layout->addLayout(Buttons);
    // Without a data module, the grid stays unbound and shows no stays.
    if (DATAForm.Assigned()) DBGrid1->SetDataSource(DATAForm->DataSourceLayout);
    // Rows below FixedRows() are headings, so a double-click there does nothing.
    DBGrid1->OnDblClickCell = [this](int, int Row) {
        if (Row >= DBGrid1->FixedRows()) button2Click();
    };
    connect(button2, &QPushButton::clicked, this, [this] { button2Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Close(); });
}

// Detaches the grid from the data module's data source before the form and its grid are destroyed.
TLayoutFindEditForm::~TLayoutFindEditForm() { DBGrid1->SetDataSource(nullptr); }

void TLayoutFindEditForm::LoadStays(TDateTime Day) {
    OpenLayoutStays(*DATAForm->SKNLayout, std::floor(Day));
    // Moving to the first stay before Reload makes the grid open on the first room with that row
    // selected.
    DATAForm->SKNLayout->First();
    DBGrid1->Reload();
}

void TLayoutFindEditForm::ShowForAction(TFormMain& Main, TDateTime Day) {
    QString Caption;
    // Any action other than cancel or edit gets the invoice caption.
    if (Main.LayoutAction == QLatin1String("cancel"))
        Caption = "Cancel" + Message(42);
    else if (Main.LayoutAction == QLatin1String("edit"))
        Caption = "Edit" + Message(42);
    else
        Caption = Message(44) + "Invoice";
    SetCaption(Caption);
    // The action button carries the same caption as the window.
    button2->setText(Caption);
    LoadStays(Day);
    ShowFor(&Main);
}

void TLayoutFindEditForm::button2Click() {
    TSKNQuery& Stays = *DATAForm->SKNLayout;
    // A closed or empty SKNLayout leaves Chosen false. The picker then only closes and no action
    // runs.
    const bool Chosen = Stays.Active() && !Stays.IsEmpty();
    const QString RoomID = Chosen ? FieldText(Stays, "RoomID") : QString();
    const TDateTime Arrival = Chosen ? FieldDay(Stays, "ArrivalDate") : 0;
    // Room and arrival are read before Close, and the picker is gone before the action opens its
    // own dialogs.
    Close();
    if (Chosen && FormMain.Assigned()) RunLayoutAction(*FormMain, RoomID, Arrival);
}

// ---- The Layout View's tool bar ----------------------------------------------------------------

namespace {

void ShowPicker(TFormMain& Main, const char* Action) {
    // ShowForAction and later RunLayoutAction both read LayoutAction from Main, so it must be set
    // before the picker is shown.
    Main.LayoutAction = QString::fromLatin1(Action);
    LayoutFindEditForm.Create().ShowForAction(Main, LayoutDate(Main));
}

}  // namespace

void TFormMain::CreateLayoutActionCommands() {
    auto* Bar = findChild<TToolBarPanel*>(QStringLiteral("LayoutToolBar"));
    // Without a child named LayoutToolBar, no buttons are made and the four button members keep
    // their earlier values.
    if (!Bar) return;
    // Row is null when the bar's content is not a box layout. Buttons are then made but left
    // unplaced.
    auto* Row = qobject_cast<QBoxLayout*>(Bar->Content()->layout());
    auto Button = [&](const char* Name, const char* Caption) {
        auto* Made = new QToolButton(Bar->Content());
        Made->setObjectName(QString::fromLatin1(Name));
        Made->setText(QString::fromUtf8(Caption));
        Made->setAutoRaise(true);
        // On a narrow screen these give way before the page's own buttons do.
        Made->setMinimumWidth(1);
        // Before the bar's closing stretch.
        if (Row) Row->insertWidget(std::max(0, Row->count() - 1), Made);
        return Made;
    };
    // Each button goes before the stretch, so they read New, Edit, Cancel, Invoice from left to
    // right.
    AdvToolBarButton50 = Button("AdvToolBarButton50", "New");
    AdvToolBarButton51 = Button("AdvToolBarButton51", "Edit");
    AdvToolBarButton49 = Button("AdvToolBarButton49", "Cancel");
    AdvToolBarButton52 = Button("AdvToolBarButton52", "Invoice");
    connect(AdvToolBarButton49, &QToolButton::clicked, this, [this] { AdvToolBarButton49Click(); });
    connect(AdvToolBarButton50, &QToolButton::clicked, this, [this] { AdvToolBarButton50Click(); });
    connect(AdvToolBarButton51, &QToolButton::clicked, this, [this] { AdvToolBarButton51Click(); });
    connect(AdvToolBarButton52, &QToolButton::clicked, this, [this] { AdvToolBarButton52Click(); });
}

void TFormMain::AdvToolBarButton49Click() {
    // A user without the cancel right gets no picker.
    if (!TUserRights::checkuser(TRight::urCancelReservation)) return;
    ShowPicker(*this, "cancel");
}

// New runs the same handler as AdvToolBarButton13, with no rights check in this method.
void TFormMain::AdvToolBarButton50Click() { AdvToolBarButton13Click(); }

void TFormMain::AdvToolBarButton51Click() {
    if (!TUserRights::checkuser(TRight::urEditReservation)) return;
    ShowPicker(*this, "edit");
}

void TFormMain::AdvToolBarButton52Click() {
    if (!TUserRights::checkuser(TRight::urViewInvoice)) return;
    ShowPicker(*this, "invoice");
}
