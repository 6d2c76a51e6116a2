// Users' rights: the check the guarded actions ask, and the window that edits one user's
// 27 rights.

#include "app/backoffice/user_rights.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "app/hotel/hotel_state.h"
#include "tests/app/shell/program_test_support.h"

namespace {

// Tests the rights check that guarded commands ask and the window that edits one user's rights,
// against Settings_Users rows in the test database. Each test either sets the shared
// UserPermissions string and calls the check, or drives the window and reads back what it stored.
// The helpers position the data module's user query on a named row, read that row's stored
// Permissions, read the window's boxes as a '1'/'0' string in box order, and insert users. The
// destructor frees the window and clears UserPermissions, so a later test starts with no window
// and no rights.
class TUserRightsTest : public TProgramTest {
protected:
    ~TUserRightsTest() override {
        UserRights.Free();
        UserPermissions.clear();
    }

    // Selects the user row named Name in the data module's user list.
    void GoToUser(const char* Name) {
        // The query is reopened on each call, so users inserted since it was last opened are found
        // too; a name that is absent fails the test here.
        OpenSQL(*Data->SKNUsers, "select * from Settings_Users order by UserName");
        ASSERT_TRUE(Data->SKNUsers->Locate("UserName", Variant::FromUTF8(Name), {}));
    }
    QString StoredPermissions(const char* Name) {
        GoToUser(Name);
        return QString::fromStdString(Data->SKNUsers->FieldByName("Permissions")->AsString());
    }
    QString Ticks(TUserRights& Window) {
        QString Text;
        // The result has the same layout as a Permissions string, box i holding character i-1, so
        // the two compare directly.
        for (QCheckBox* Check : Window.Checks) Text += Check->isChecked() ? '1' : '0';
        return Text;
    }
    void AddUser(const char* Name, const char* Permissions) {
        ExecuteSQL(*Data->SKNUniversal,
                   "INSERT INTO Settings_Users (UserName, Permissions) VALUES (:u, :p)",
                   {{"u", Name}, {"p", Permissions}});
    }
};

TEST_F(TUserRightsTest, TheCheckReadsOneCharacterAndDeniesWhatIsMissing) {
    struct TCase {
        const char* Permissions;
        int Right;
        bool Granted;
    };
    // Right n reads character n-1: "10111" with right 2 reads '0' and is denied. A character other
    // than '0', here 'X', grants. A string too short for the right, an empty string, and right 0,
    // which has no character, are all denied.
    const TCase Cases[] = {
        {"10111", 2, false}, {"10111", 1, true}, {"1X", 2, true},
        {"1", 2, false},     {"", 1, false},     {"11111", 0, false},
    };
    for (const TCase& Case : Cases) {
        UserPermissions = Case.Permissions;
        // Cleared for each case, so Messages() holds only this case's requests.
        Dialogs->ClearRequests();
        EXPECT_EQ(TUserRights::checkuserNO_MSG(Case.Right), Case.Granted)
            << Case.Permissions << " " << Case.Right;
        EXPECT_TRUE(Messages().isEmpty());
        EXPECT_EQ(TUserRights::checkuser(Case.Right), Case.Granted);
        // Only checkuser reports a denial to the user, and only when it denies; the NO_MSG variant
        // stays silent either way.
        EXPECT_EQ(Messages(), Case.Granted
                                  ? QStringList()
                                  : QStringList{"You have no rights to access this page!"});
    }
}

// Each named right is the box of its caption, and the check asks that box's character: a name
// given the wrong number would guard a command with another right.
TEST_F(TUserRightsTest, EachNamedRightIsTheBoxOfItsCaption) {
    struct TCase {
        TRight Right;
        const char* Caption;
    };
    const TCase Cases[] = {
        {TRight::urNewReservation, "New Reservation"},
        {TRight::urEditReservation, "Edit Reservation"},
        {TRight::urCancelReservation, "Cancel Reservation"},
        {TRight::urViewInvoice, "View Invoice"},
        {TRight::urCreateInvoiceNo, "Create Invoice No"},
        {TRight::urModifyInvoice, "Modify Invoice"},
        {TRight::urTransferInvoice, "Transfer Invoice"},
        {TRight::urAllowDiscount, "Allow Discount"},
        {TRight::urCheckIn, "Allow Check in"},
        {TRight::urCheckOut, "Allow Check out"},
        {TRight::urChangeRoom, "Allow Transfer"},
        {TRight::urSplitStay, "Allow Split / Undo Split"},
        {TRight::urBlockRoom, "Block Room / Unblock Room"},
        {TRight::urDeleteCustomers, "Delete Customers"},
        {TRight::urAddToBlacklist, "Add to Blacklist"},
        {TRight::urViewHistory, "View History"},
        {TRight::urViewCreditCard, "View Credit Card"},
        {TRight::urViewDatabaseManager, "View Database Manager"},
        {TRight::urRepairDatabase, "Allow Repair Database"},
        {TRight::urPurgeDatabase, "Allow Purge Database"},
        {TRight::urRestoreConfigurations, "Allow Restore Configurations"},
        {TRight::urImportExport, "Allow Import / Export"},
        {TRight::urBackup, "Allow Backup"},
        {TRight::urRestoreBackup, "Allow Restore Backup"},
        {TRight::urUpdateSoftware, "Allow Update Software"},
        {TRight::urViewSettings, "View Settings"},
        {TRight::urViewReports, "View Reports"},
    };
    // The table must name every right, so a right added later cannot be left out of this test.
    ASSERT_EQ(std::size(Cases), static_cast<size_t>(RightCount));
    TUserRights& Window = UserRights.Create();
    for (const TCase& Case : Cases) {
        const int Number = static_cast<int>(Case.Right);
        // Boxes are found by their object name, Check followed by the right's 1-based number.
        QCheckBox* Box = Window.findChild<QCheckBox*>(QStringLiteral("Check%1").arg(Number));
        ASSERT_NE(Box, nullptr) << Case.Caption;
        EXPECT_EQ(Box->text(), Case.Caption) << Number;
        // Only this right's character granted: the check by name says yes, and no when denied.
        QString Only(RightCount, '0');
        // For Number 3 this gives "001" followed by 24 zeros: only the right's own character
        // grants.
        Only[Number - 1] = '1';
        UserPermissions = Only;
        EXPECT_TRUE(HasRight(Case.Right)) << Case.Caption;
        EXPECT_TRUE(TUserRights::checkuserNO_MSG(Case.Right)) << Case.Caption;
        // The reverse case: every character grants except this one. A check that read a
        // neighbouring character would wrongly say yes here.
        UserPermissions = QString(RightCount, '1');
        UserPermissions[Number - 1] = '0';
        EXPECT_FALSE(HasRight(Case.Right)) << Case.Caption;
    }
}

TEST_F(TUserRightsTest, TheWindowShowsTheRightsInTheirGroups) {
    TUserRights& Window = UserRights.Create();
    // The Checks vector is 0-based, so Checks[0] is Check1 and Checks[26] is Check27.
    ASSERT_EQ(Window.Checks.size(), 27u);
    EXPECT_EQ(Window.Checks[0]->objectName(), "Check1");
    EXPECT_EQ(Window.Checks[0]->text(), "New Reservation");
    EXPECT_EQ(Window.Checks[11]->text(), "Allow Split / Undo Split");
    EXPECT_EQ(Window.Checks[26]->objectName(), "Check27");
    EXPECT_EQ(Window.Checks[26]->text(), "View Reports");
    QStringList Groups;
    for (QGroupBox* Group : Window.findChildren<QGroupBox*>()) Groups << Group->title();
    // Sorted, so the test does not depend on the order in which findChildren returns the groups.
    Groups.sort();
    EXPECT_EQ(Groups,
              (QStringList{"Customers", "Database Manager", "General", "Reports", "Reservations"}));
}

TEST_F(TUserRightsTest, MyCodeTicksTheUsersRightsAndApplyStoresTheTicks) {
    // Grants only rights 2 and 27.
    AddUser("jane", "010000000000000000000000001");
    AddUser("nobody", "");
    TUserRights& Window = UserRights.Create();
    GoToUser("jane");
    Window.ShowForCurrentUser(nullptr, "User: ");
    EXPECT_EQ(Window.Caption(), "User: jane");
    EXPECT_EQ(Ticks(Window), "010000000000000000000000001");

    // A user without rights shows no ticks, so Apply cannot hand on the previous user's.
    GoToUser("nobody");
    // MyCode reloads the ticks from the current user row without reopening the window. The empty
    // Permissions string must untick every box.
    Window.MyCode();
    EXPECT_EQ(Ticks(Window), QString(27, '0'));
    Window.SelectAllButton->click();
    Window.ApplyButton->click();
    // Apply stores the ticks and then hides the window.
    EXPECT_FALSE(Window.isVisible());
    EXPECT_EQ(StoredPermissions("nobody"), QString(27, '1'));

    GoToUser("jane");
    Window.ShowForCurrentUser(nullptr, "User: ");
    // Deselect All followed by Apply overwrites jane's stored rights with 27 zeros.
    Window.DeselectAllButton->click();
    Window.ApplyButton->click();
    EXPECT_EQ(StoredPermissions("jane"), QString(27, '0'));
}

}  // namespace
