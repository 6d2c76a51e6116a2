// The settings record editor: users with their passwords and names, the rooms' and extras' tax
// rates, the room-type look-up, the colours and the pricing basis of an extra.

#include "app/backoffice/settings_edit_form.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "app/backoffice/user_rights.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/program_settings.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pagers.h"
#include "tests/app/shell/program_test_support.h"

namespace {

// The key the tests give settings.ini, other than the default.
constexpr uint16_t SettingsKey = 4321;

// Writes the key under SECURITY/PasswordKey of settings.ini. The sync call writes the file now, so
// ReadPasswordKey in SetUp, or a start-up in the sign-in test, finds the new key rather than the
// default.
void WritePasswordKey(uint16_t Key) {
    QSettings Settings(SettingsFilePath(), QSettings::IniFormat);
    Settings.setValue("SECURITY/PasswordKey", Key);
    Settings.sync();
}

// Types into a box as a user does, key by key (any character, not only ASCII).
void Type(QLineEdit* Box, const QString& Text) {
    // Focus goes to the box first, as a user's keys go to the focused box.
    Box->setFocus();
    for (const QChar Character : Text) {
        // The key code is always Key_A, but the event carries the character as its text. QLineEdit
        // inserts that text, so Greek letters and spaces arrive as typed. Each character is a
        // press followed by a release. Text is inserted at the cursor, so typing into a box that
        // already holds text appends to it.
        QTest::sendKeyEvent(QTest::Press, Box, Qt::Key_A, QString(Character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, Box, Qt::Key_A, QString(Character), Qt::NoModifier);
    }
}

// Select all and Delete empty the box first, so the new text replaces the old one. Type alone
// would append, as in "abc" then "d" giving "abcd".
void Retype(QLineEdit* Box, const QString& Text) {
    Box->selectAll();
    QTest::keyClick(Box, Qt::Key_Delete);
    Type(Box, Text);
}

// Picks item Index of a list as a user does.
void Pick(QComboBox* Box, int Index) {
    // setCurrentIndex alone does not emit activated, which Qt keeps for user choices. Emitting it
    // by hand runs the same handlers a user's pick would run.
    Box->setCurrentIndex(Index);
    emit Box->activated(Index);
}

// The data module on the demo database, a visible window standing for the one that opens the
// editor, and the password key read from settings.ini as the start-up reads it.
class TSettingsEditFormTest : public TProgramTest {
protected:
    // The base set-up comes first, then the key is written and read back into PasswordKey, as the
    // start-up does. Caller is shown so the editor has a visible window to disable while it is
    // open.
    void SetUp() override {
        TProgramTest::SetUp();
        WritePasswordKey(SettingsKey);
        PasswordKey = ReadPasswordKey();
        Caller.show();
    }
    // Frees both singleton windows and puts the default key and English back, so the next test
    // does not inherit this one's state.
    ~TSettingsEditFormTest() override {
        Settings_EditForm.Free();
        UserRights.Free();
        PasswordKey = DefaultPasswordKey;
        SetProgramLanguage(lnEnglish);
    }

    // Creates the singleton editor and shows it over Caller on the given page. The page's query
    // must already be in insert or edit state; every caller calls Append or Edit before this.
    TSettings_EditForm& Open(int Page) {
        TSettings_EditForm& Editor = Settings_EditForm.Create();
        Editor.ShowEditor(&Caller, "Settings ➟ Insert", Page);
        return Editor;
    }
    // The editor was closed (and freed) and its caller is enabled again.
    bool EditorClosed() {
        // Runs pending deferred deletions first, so the freed editor really is gone before
        // Assigned is asked. The result is true only when the editor is gone and Caller is enabled
        // again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !Settings_EditForm.Assigned() && Caller.isEnabled();
    }
    // The first column of a bound SELECT's rows, read on a query of the test's own.
    QStringList Column(const std::string& Text, const TSQLBindings& Values = {}) {
        // A query of the test's own on the same database. Reading through it leaves the data
        // module's shared queries and their current rows untouched.
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        OpenSQL(Query, Text, Values);
        QStringList Values_;
        // Walks every row from First to Eof and keeps field 0 of each as a QString.
        for (Query.First(); !Query.Eof(); Query.Next()) Values_ << Q(Query.Fields()[0]->AsString());
        return Values_;
    }
    QString StoredPassword(const QString& User) {
        const QStringList Found =
            Column("select [Password] from Settings_Users where UserName = :u", {{"u", User}});
        // Any count but one comes back as text. For example, no row gives "<0 rows>", so a missing
        // or doubled user shows in the failure message instead of an empty string.
        return Found.size() == 1 ? Found.front() : QStringLiteral("<%1 rows>").arg(Found.size());
    }
    void AddUser(const QString& Name, const QString& Password) {
        // Stores the password already scrambled with SettingsKey, as the editor would, together
        // with 27 '1' permissions.
        ExecuteSQL(*Data->SKNUniversal,
                   "INSERT INTO Settings_Users (UserName, [Password], Permissions) VALUES (:u, "
                   ":p, :r)",
                   {{"u", Name},
                    {"p", TFormMain::EncryptStr(Password, SettingsKey)},
                    {"r", std::string(27, '1')}});
        // Close and Open refresh the shared users query, so the new row is there for a later
        // Locate.
        Data->SKNUsers->Close();
        Data->SKNUsers->Open();
    }
    // The editor on a new user row, as the settings window's "Insert" opens it.
    TSettings_EditForm& NewUser() {
        // Puts the shared users query into insert state with all 27 rights ticked before the
        // editor opens on it.
        Data->SKNUsers->Append();
        Data->SKNUsers->FieldByName("Permissions")->SetAsString(std::string(27, '1'));
        TSettings_EditForm& Editor = Open(sepUsers);
        Editor.ShowNewUserLayout();
        return Editor;
    }
    // The editor on an existing user's row, as the settings window's "Edit" opens it.
    TSettings_EditForm& ExistingUser(const QString& Name) {
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot return from a function that
        // returns a reference. If the Locate fails, Edit runs on whichever row is current.
        EXPECT_TRUE(Data->SKNUsers->Locate("UserName", Variant::FromUTF8(S(Name)), {}));
        Data->SKNUsers->Edit();
        TSettings_EditForm& Editor = Open(sepUsers);
        Editor.ShowExistingUserLayout();
        return Editor;
    }
    void GoToRoom(const char* RoomNo) {
        // ASSERT in a void helper leaves only the helper on failure. The calling test carries on.
        ASSERT_TRUE(Data->SKNRooms->Locate("RoomNo", Variant::FromUTF8(RoomNo), {}));
    }

    // Stands for the window that opens the editor. The editor disables it while open and enables
    // it again on close.
    QWidget Caller;
};

TEST_F(TSettingsEditFormTest, ANewUserWithEqualPasswordsIsStoredScrambledWithTheSettingsKey) {
    TSettings_EditForm& Editor = NewUser();
    EXPECT_EQ(Editor.AdvOfficePager1->ActivePageIndex(), sepUsers);
    // A zero tab height shows no tabs, so only the page asked for can be reached.
    EXPECT_EQ(Editor.AdvOfficePager1->TabHeight(), 0);
    EXPECT_FALSE(Caller.isEnabled());
    EXPECT_FALSE(Editor.PasswordPager->isHidden());
    EXPECT_EQ(Editor.PasswordPager->ActivePageIndex(), ppNew);
    EXPECT_EQ(Editor.EditNewPassword->echoMode(), QLineEdit::Password);
    Type(Editor.DBEditUserName, "nikos");
    Type(Editor.EditNewPassword, "Πάσο 7");
    // After the first box only, the boxes differ and the mismatch label shows.
    EXPECT_FALSE(Editor.LabelNewMismatch->isHidden());
    Type(Editor.EditNewPasswordAgain, "Πάσο 7");
    EXPECT_TRUE(Editor.LabelNewMismatch->isHidden());
    // Typing wrote nothing: the password is written at "Save".
    EXPECT_TRUE(Data->SKNUsers->FieldByName("Password")->AsString().empty());
    Editor.SaveButton->click();
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(EditorClosed());
    const QString Stored = StoredPassword("nikos");
    // The stored text equals the scrambling under the settings.ini key and differs from the
    // default key's. It also decrypts back to the typed text, non-ASCII letters and space
    // included.
    EXPECT_EQ(Stored, TFormMain::EncryptStr("Πάσο 7", SettingsKey));
    EXPECT_NE(Stored, TFormMain::EncryptStr("Πάσο 7", DefaultPasswordKey));
    EXPECT_EQ(TFormMain::DecryptStr(Stored, SettingsKey), "Πάσο 7");
}

// Boxes that matched and then a changed first box: Save compares the boxes as they read now.
TEST_F(TSettingsEditFormTest, AFirstBoxChangedAfterAMatchIsRefusedAtSave) {
    TSettings_EditForm& Editor = NewUser();
    Type(Editor.DBEditUserName, "nikos");
    Type(Editor.EditNewPassword, "abc");
    Type(Editor.EditNewPasswordAgain, "abc");
    EXPECT_TRUE(Editor.LabelNewMismatch->isHidden());
    // Type appends, so the first box now reads "abcd" against "abc" in the second.
    Type(Editor.EditNewPassword, "d");
    EXPECT_FALSE(Editor.LabelNewMismatch->isHidden());
    Editor.SaveButton->click();
    // The refusal leaves no row stored, the query still inserting, and the editor open.
    EXPECT_EQ(Messages(), QStringList{"Password not match!"});
    EXPECT_TRUE(Column("select UserName from Settings_Users where UserName = 'nikos'").isEmpty());
    EXPECT_EQ(Data->SKNUsers->State(), TDataSetState::dsInsert);
    EXPECT_TRUE(Editor.isVisible());

    // Corrected, the row is stored with the text typed last.
    Type(Editor.EditNewPasswordAgain, "d");
    EXPECT_TRUE(Editor.LabelNewMismatch->isHidden());
    Editor.SaveButton->click();
    // Still only the one earlier message: this second Save showed none.
    EXPECT_EQ(Messages(), QStringList{"Password not match!"});
    EXPECT_EQ(StoredPassword("nikos"), TFormMain::EncryptStr("abcd", SettingsKey));
}

TEST_F(TSettingsEditFormTest, ChangingAPasswordNeedsTheCurrentOneAndEqualNewOnes) {
    struct TCase {
        const char* Current;
        const char* New;
        const char* Again;
        bool Stored;
    };
    // The case table: a wrong current password, an empty one, new boxes that differ, and only the
    // last with everything right.
    const TCase Cases[] = {
        {"wrong", "new 1", "new 1", false},
        {"", "new 1", "new 1", false},
        {"old 1", "new 1", "new 2", false},
        {"old 1", "new 1", "new 1", true},
    };
    // Each round clears the dialog record and re-creates "maria" with "old 1", so every case
    // starts from the same stored password.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Current + std::string("/") + Case.New + "/" + Case.Again);
        Dialogs->ClearRequests();
        ExecuteSQL(*Data->SKNUniversal, "DELETE FROM Settings_Users WHERE UserName = 'maria'");
        AddUser("maria", "old 1");
        TSettings_EditForm& Editor = ExistingUser("maria");
        EXPECT_TRUE(Editor.PasswordPager->isHidden());
        Editor.ChangePasswordButton->click();
        EXPECT_FALSE(Editor.PasswordPager->isHidden());
        EXPECT_EQ(Editor.PasswordPager->ActivePageIndex(), ppChange);
        Type(Editor.EditCurrentPassword, Case.Current);
        Type(Editor.EditChangePassword, Case.New);
        Type(Editor.EditChangePasswordAgain, Case.Again);
        // The label shows in every refused case, the wrong or empty current password included, not
        // only when the new boxes differ.
        EXPECT_EQ(Editor.LabelChangeMismatch->isHidden(), Case.Stored);
        Editor.SaveButton->click();
        EXPECT_EQ(StoredPassword("maria"),
                  TFormMain::EncryptStr(Case.Stored ? "new 1" : "old 1", SettingsKey));
        if (Case.Stored) {
            EXPECT_TRUE(Messages().isEmpty());
            EXPECT_TRUE(EditorClosed());
        } else {
            EXPECT_EQ(Messages(), QStringList{"Password not match!"});
            EXPECT_FALSE(Editor.LabelChangeMismatch->isHidden());
            EXPECT_EQ(Data->SKNUsers->State(), TDataSetState::dsEdit);
            // Cancel closes the editor, so the next round opens a fresh one.
            Editor.CancelButton->click();
            EXPECT_TRUE(EditorClosed());
        }
    }
}

// "admin" already exists; the final list shows only admin and maria.
TEST_F(TSettingsEditFormTest, ANameAnotherUserHoldsIsRefused) {
    AddUser("maria", "old 1");
    // A new user named as an existing one.
    TSettings_EditForm& Editor = NewUser();
    Type(Editor.DBEditUserName, "admin");
    Editor.SaveButton->click();
    EXPECT_EQ(Messages(), QStringList{"Username already exists!"});
    EXPECT_EQ(Column("select UserName from Settings_Users order by UserName"),
              (QStringList{"admin", "maria"}));
    Editor.CancelButton->click();
    EXPECT_TRUE(EditorClosed());

    // An existing user renamed to another's name.
    Dialogs->ClearRequests();
    TSettings_EditForm& Renamed = ExistingUser("maria");
    // Renaming an existing user to a name another holds is refused as well, and the row stays in
    // edit.
    Retype(Renamed.DBEditUserName, "admin");
    Renamed.SaveButton->click();
    EXPECT_EQ(Messages(), QStringList{"Username already exists!"});
    EXPECT_EQ(Data->SKNUsers->State(), TDataSetState::dsEdit);

    // Its own name, or a free one, is no conflict; "Set Password" gives it a new password.
    Dialogs->ClearRequests();
    // Back to its own name, the row is no conflict with itself.
    Retype(Renamed.DBEditUserName, "maria");
    Renamed.SetPasswordButton->click();
    // Quote marks and OR go into the password as plain characters and come back scrambled exactly.
    Type(Renamed.EditNewPassword, "x\" OR \"1\"=\"1");
    Type(Renamed.EditNewPasswordAgain, "x\" OR \"1\"=\"1");
    Renamed.SaveButton->click();
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(StoredPassword("maria"), TFormMain::EncryptStr("x\" OR \"1\"=\"1", SettingsKey));
    EXPECT_TRUE(EditorClosed());

    // A name with quotes is only a name.
    TSettings_EditForm& Quoted = NewUser();
    // The name is stored as typed, beside the other two, and no conflict is reported.
    Type(Quoted.DBEditUserName, "a\" or \"1\"=\"1");
    Quoted.SaveButton->click();
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Column("select UserName from Settings_Users order by UserName"),
              (QStringList{"a\" or \"1\"=\"1", "admin", "maria"}));
}

// Only the name changes here; the stored scrambled "old 1" moves with the row.
TEST_F(TSettingsEditFormTest, AnExistingUserKeepsItsPasswordWhenNoneIsTyped) {
    AddUser("maria", "old 1");
    TSettings_EditForm& Editor = ExistingUser("maria");
    Retype(Editor.DBEditUserName, "marianna");
    Editor.SaveButton->click();
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(StoredPassword("marianna"), TFormMain::EncryptStr("old 1", SettingsKey));
}

// The rights window's caption names the row's user. The editor stays disabled while that window is
// open.
TEST_F(TSettingsEditFormTest, UserRightsOpensTheRightsWindowForTheRow) {
    AddUser("maria", "old 1");
    UserRights.Create();
    TSettings_EditForm& Editor = ExistingUser("maria");
    Editor.UserRightsButton->click();
    EXPECT_TRUE(UserRights->isVisible());
    EXPECT_EQ(UserRights->Caption(), "User: maria");
    EXPECT_FALSE(Editor.isEnabled());
    UserRights->Close();
    EXPECT_TRUE(Editor.isEnabled());
}

// Choosing rate B stores the rate and, through the hidden list, B's code.
TEST_F(TSettingsEditFormTest, ATaxRateStoresTheRateAndItsCode) {
    // Adds an extra so the extras query has a row to edit. The reopen makes the shared query see
    // it.
    ExecuteSQL(*Data->SKNUniversal,
               "INSERT INTO Settings_RoomExtras (RoomExtraName) VALUES ('Breakfast')");
    Data->SKNRoomExtras->Close();
    Data->SKNRoomExtras->Open();
    struct TCase {
        int Page;
        const char* Table;
        const char* RateField;
        const char* CodeField;
        // A pointer to member lets one loop reach each page's own rate box.
        TDBComboBox* TSettings_EditForm::*Rates;
    };
    const TCase Cases[] = {
        {sepRooms, "Settings_Rooms WHERE RoomNo = '101'", "DefaultTax", "DefaultTaxCode",
         &TSettings_EditForm::DBComboDefaultTax},
        {sepRoomExtras, "Settings_RoomExtras", "Tax", "TaxCode",
         &TSettings_EditForm::DBComboExtraTax},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Table);
        // PageQuery gives the shared query behind a page. Rooms first move to room 101.
        TSKNQuery& Row = *TSettings_EditForm::PageQuery(Case.Page);
        if (Case.Page == sepRooms) GoToRoom("101");
        Row.Edit();
        TSettings_EditForm& Editor = Open(Case.Page);
        TDBComboBox* Rates = Editor.*Case.Rates;
        // Not editable, so only a listed rate can be chosen.
        EXPECT_FALSE(Rates->isEditable());
        ASSERT_EQ(Rates->count(), 3);
        EXPECT_EQ(Rates->itemText(0), "A (13%)");
        EXPECT_EQ(Rates->itemText(1), "B (24%)");
        EXPECT_EQ(Rates->itemText(2), "C (6%)");
        // Index 1 is "B (24%)". The rate field gets 24 and the code field gets B.
        Pick(Rates, 1);
        Editor.SaveButton->click();
        EXPECT_TRUE(EditorClosed());
        const std::string Select =
            "SELECT " + std::string(Case.RateField) + ", " + Case.CodeField + " FROM " + Case.Table;
        TSKNQuery Check(nullptr);
        Check.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        OpenSQL(Check, Select);
        EXPECT_EQ(Check.Fields()[0]->AsString(), "24");
        EXPECT_EQ(Check.Fields()[1]->AsString(), "B");
    }
}

// The room type's occupancy name comes from a bound look-up of the chosen type.
TEST_F(TSettingsEditFormTest, ChoosingARoomTypeSetsTheRoomsTYPE) {
    // The name with quotes goes in as a bound value and must still be found by findText.
    ExecuteSQL(*Data->SKNUniversal,
               "INSERT INTO Settings_RoomGroups ([TYPE], RoomType) VALUES ('TYPE4', :t)",
               {{"t", "Q\" or \"1\"=\"1"}});
    Data->SKNRoomTypes->Close();
    Data->SKNRoomTypes->Open();
    Data->SKNRooms->Append();
    TSettings_EditForm& Editor = Open(sepRooms);
    Type(Editor.DBEditRoomNo, "401");
    // Each pick sets both RoomType and TYPE. The last pick, SGL, gives TYPE1, which is what Save
    // stores.
    for (const auto& [Name, Type] :
         {std::pair{"TRPL", "TYPE3"}, std::pair{"Q\" or \"1\"=\"1", "TYPE4"},
          std::pair{"SGL", "TYPE1"}}) {
        const int Index = Editor.DBLookupRoomType->findText(Name);
        ASSERT_GE(Index, 0) << Name;
        Pick(Editor.DBLookupRoomType, Index);
        EXPECT_EQ(Data->SKNRooms->FieldByName("RoomType")->AsString(), Name);
        EXPECT_EQ(Data->SKNRooms->FieldByName("TYPE")->AsString(), Type);
    }
    Editor.SaveButton->click();
    EXPECT_EQ(Column("select [TYPE] from Settings_Rooms where RoomNo = '401'"),
              QStringList{"TYPE1"});
}

// A room is stored only with a room type, which the occupancy counts it under.
TEST_F(TSettingsEditFormTest, ARoomIsStoredOnlyWithARoomType) {
    // Without a type, Save warns, keeps the row in insert, and stores nothing. Picking item 0 then
    // lets it save.
    Data->SKNRooms->Append();
    TSettings_EditForm& Editor = Open(sepRooms);
    Type(Editor.DBEditRoomNo, "401");
    Editor.SaveButton->click();
    EXPECT_EQ(Messages(), QStringList{"Please choose the room's Room Type."});
    EXPECT_EQ(Data->SKNRooms->State(), TDataSetState::dsInsert);
    EXPECT_TRUE(Column("select RoomNo from Settings_Rooms where RoomNo = '401'").isEmpty());
    Pick(Editor.DBLookupRoomType, 0);
    Editor.SaveButton->click();
    EXPECT_TRUE(EditorClosed());
    EXPECT_EQ(Column("select RoomNo from Settings_Rooms where RoomNo = '401'"), QStringList{"401"});
}

TEST_F(TSettingsEditFormTest, ColoursAreChosenStoredAsTextAndShown) {
    GoToRoom("101");
    Data->SKNRooms->Edit();
    TSettings_EditForm& Editor = Open(sepRooms);
    // The colour dialog's next answer is red. The name "clRed" goes to the box and red to its
    // background.
    Dialogs->AnswerColor(clRed);
    Editor.RoomColorButton->click();
    EXPECT_EQ(Editor.DBEditRoomColor->text(), "clRed");
    EXPECT_EQ(Editor.DBEditRoomColor->palette().color(QPalette::Base), QColor(Qt::red));
    // A cancelled dialog changes nothing.
    Dialogs->AnswerColor(std::nullopt);
    Editor.RoomColorButton->click();
    EXPECT_EQ(Editor.DBEditRoomColor->text(), "clRed");
    // Clear writes "clwhite" and a white background.
    Editor.ClearColorButton->click();
    EXPECT_EQ(Editor.DBEditRoomColor->text(), "clwhite");
    EXPECT_EQ(Editor.DBEditRoomColor->palette().color(QPalette::Base), QColor(Qt::white));
    Editor.SaveButton->click();
    EXPECT_TRUE(EditorClosed());
    EXPECT_EQ(Column("select Color from Settings_Rooms where RoomNo = '101'"),
              QStringList{"clwhite"});

    // A guarantee type's colour, given by the opening window and then chosen.
    Data->SKNGuarantee->Append();
    TSettings_EditForm& Guarantee = Open(sepGuaranteeTypes);
    // The opening window's colour is shown as given, here "clred".
    Guarantee.SetGuaranteeColor(clRed, "clred");
    EXPECT_EQ(Guarantee.DBEditGuaranteeColor->text(), "clred");
    Type(Guarantee.DBEditGuaranteeType, "Deposit");
    // The colour 0x00123456, which has no name, is stored as "$00123456".
    Dialogs->AnswerColor(TColor(0x00123456));
    Guarantee.GuaranteeColorButton->click();
    EXPECT_EQ(Guarantee.DBEditGuaranteeColor->palette().color(QPalette::Base),
              ToQColor(0x00123456));
    Guarantee.SaveButton->click();
    EXPECT_EQ(Column("select Color from Settings_Guarantee where GuaranteeType = 'Deposit'"),
              QStringList{"$00123456"});
    // Three colour dialogs were asked for in all: the room button twice and the guarantee button
    // once.
    const std::vector<TDialogRequest> Asked = Dialogs->RequestsOf(TDialogKind::Color);
    EXPECT_EQ(Asked.size(), 3u);
}

TEST_F(TSettingsEditFormTest, ABasisTickedClearsTheOtherTwo) {
    Data->SKNRoomExtras->Append();
    TSettings_EditForm& Editor = Open(sepRoomExtras);
    Type(Editor.DBEditRoomExtraName, "Parking");
    // The three basis fields in this order, '1' where a field reads "True". For example, "010"
    // means only DailyPrice/Person is set.
    auto Basis = [&] {
        std::string Flags;
        for (const char* Name : {"TotalPrice/Reservation", "DailyPrice/Person", "DailyPrice/Room"})
            Flags += Data->SKNRoomExtras->FieldByName(Name)->AsString() == "True" ? '1' : '0';
        return Flags;
    };
    // The same order read from the check boxes, so fields and ticks can be compared.
    auto Ticks = [&] {
        std::string Flags;
        for (QCheckBox* Box : Editor.DBCheckBasis) Flags += Box->isChecked() ? '1' : '0';
        return Flags;
    };
    // Each click leaves only the clicked box ticked. {2, "001"} clears the one before, and
    // clicking an already cleared box 1 ticks it again.
    const std::pair<int, const char*> Clicks[] = {{1, "010"}, {2, "001"}, {0, "100"}, {1, "010"}};
    for (const auto& [Box, Expected] : Clicks) {
        Editor.DBCheckBasis[size_t(Box)]->click();
        EXPECT_EQ(Basis(), Expected);
        EXPECT_EQ(Ticks(), Expected);
    }
    Editor.SaveButton->click();
    EXPECT_EQ(Column("select [DailyPrice/Person] from Settings_RoomExtras where RoomExtraName = "
                     "'Parking'"),
              QStringList{"True"});
}

// Each page's boxes edit its own table, and "Save" posts that table's new row.
TEST_F(TSettingsEditFormTest, EveryPageStoresItsOwnTable) {
    struct TCase {
        int Page;
        TDBEdit* TSettings_EditForm::*Box;
        const char* Select;
    };
    const TCase Cases[] = {
        {sepRooms, &TSettings_EditForm::DBEditRoomNo, "select RoomNo from Settings_Rooms"},
        {sepTravelAgents, &TSettings_EditForm::DBEditAgentName,
         "select TravelAgentName from Settings_TravelAgents"},
        {sepPaymentTypes, &TSettings_EditForm::DBEditPaymentType,
         "select PaymentType from Settings_PaymentTypes"},
        {sepGuaranteeTypes, &TSettings_EditForm::DBEditGuaranteeType,
         "select GuaranteeType from Settings_Guarantee"},
        {sepPackages, &TSettings_EditForm::DBEditPackageName,
         "select PackageName from Settings_Packages"},
        {sepHouseKeeping, &TSettings_EditForm::DBEditHouseKeepingType,
         "select HouseKeepingTypes from Settings_HouseKeeping"},
        {sepRoomExtras, &TSettings_EditForm::DBEditRoomExtraName,
         "select RoomExtraName from Settings_RoomExtras"},
        {sepRoomTypes, &TSettings_EditForm::DBEditRoomTypeDescription,
         "select Description from Settings_RoomGroups"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Select);
        // The page's query gets a new row before the editor opens on it.
        TSettings_EditForm::PageQuery(Case.Page)->Append();
        TSettings_EditForm& Editor = Open(Case.Page);
        EXPECT_EQ(Editor.ActivePage(), Case.Page);
        EXPECT_TRUE((Editor.*Case.Box)->isVisible());
        Type(Editor.*Case.Box, "Νέο 1");
        // Rooms need a type before Save takes them.
        if (Case.Page == sepRooms) Pick(Editor.DBLookupRoomType, 0);  // a room needs its type
        Editor.SaveButton->click();
        EXPECT_TRUE(EditorClosed());
        // Back in browse state means the new row was posted.
        EXPECT_EQ(TSettings_EditForm::PageQuery(Case.Page)->State(), TDataSetState::dsBrowse);
        EXPECT_TRUE(Column(Case.Select).contains("Νέο 1"));
    }
    EXPECT_TRUE(Messages().isEmpty());
}

// The editor closed without Save (Esc or its close box) drops its pending row on every page: a
// room without a type, say, is then never stored by the settings window's "Save and Close".
TEST_F(TSettingsEditFormTest, ClosingWithoutSaveDropsThePendingRowOnEveryPage) {
    struct TCase {
        int Page;
        TDBEdit* TSettings_EditForm::*Box;
        const char* Select;
    };
    const TCase Cases[] = {
        {sepRooms, &TSettings_EditForm::DBEditRoomNo, "select RoomNo from Settings_Rooms"},
        {sepTravelAgents, &TSettings_EditForm::DBEditAgentName,
         "select TravelAgentName from Settings_TravelAgents"},
        {sepPackages, &TSettings_EditForm::DBEditPackageName,
         "select PackageName from Settings_Packages"},
        {sepRoomExtras, &TSettings_EditForm::DBEditRoomExtraName,
         "select RoomExtraName from Settings_RoomExtras"},
    };
    // Every page is tried twice, once closed by Esc and once by close().
    for (const bool ByEsc : {true, false}) {
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Select) + (ByEsc ? " (Esc)" : " (close box)"));
            TSKNQuery& Query = *TSettings_EditForm::PageQuery(Case.Page);
            Query.Append();
            TSettings_EditForm& Editor = Open(Case.Page);
            Type(Editor.*Case.Box, "Νέο 2");
            if (ByEsc)
                QTest::keyClick(&Editor, Qt::Key_Escape);
            else
                Editor.close();
            EXPECT_TRUE(EditorClosed());
            // Closing cancels the pending row, so the query is back in browse.
            EXPECT_EQ(Query.State(), TDataSetState::dsBrowse);
            // What a later post of the settings window would store.
            if (Query.State() != TDataSetState::dsBrowse) Query.Post();
            EXPECT_FALSE(Column(Case.Select).contains("Νέο 2"));
        }
    }
}

TEST_F(TSettingsEditFormTest, TheEditorSpeaksTheActiveLanguage) {
    // The language is set before the editor is created, so its texts come out in Greek.
    SetProgramLanguage(lnGreek);
    Data->SKNUsers->Append();
    TSettings_EditForm& Editor = Open(sepUsers);
    Editor.ShowNewUserLayout();
    EXPECT_EQ(Editor.SaveButton->text(), "Αποθήκευση");
    Type(Editor.DBEditUserName, "admin");
    Editor.SaveButton->click();
    // English is back before Messages is read, so the Greek text was fixed when the message was
    // shown.
    SetProgramLanguage(lnEnglish);
    EXPECT_EQ(Messages(), QStringList{"Το όνομα χρήστη υπάρχει ήδη!"});
}

TEST_F(TSettingsEditFormTest, CancelDropsThePagesEditAndCloses) {
    // The package row is appended, typed into, then cancelled.
    Data->SKNPackage->Append();
    TSettings_EditForm& Editor = Open(sepPackages);
    Type(Editor.DBEditPackageName, "Winter");
    Editor.CancelButton->click();
    EXPECT_TRUE(EditorClosed());
    // Back in browse, and no package name stored.
    EXPECT_EQ(Data->SKNPackage->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(Column("select PackageName from Settings_Packages").isEmpty());
}

// Signing in with what was typed in the editor: the editor and the login share the key of
// settings.ini.
class TSettingsEditFormSignInTest : public TStartedProgramTest {};

TEST_F(TSettingsEditFormSignInTest, ANewUserSignsInWithThePasswordTyped) {
    // Start, the key write, then Show. The assert checks the running program took up the new key
    // before the editor scrambles anything with it.
    Start();
    WritePasswordKey(SettingsKey);
    Show();
    ASSERT_EQ(PasswordKey, SettingsKey);
    QWidget Caller;
    Caller.show();
    Data->SKNUsers->Append();
    TSettings_EditForm& Editor = Settings_EditForm.Create();
    Editor.ShowEditor(&Caller, "Settings ➟ Insert", sepUsers);
    Editor.ShowNewUserLayout();
    Type(Editor.DBEditUserName, "eleni");
    Type(Editor.EditNewPassword, "Καλό 9");
    Type(Editor.EditNewPasswordAgain, "Καλό 9");
    Editor.SaveButton->click();
    ASSERT_TRUE(Messages().isEmpty());
    // With security on, signing out clears the user and signing in asks for a password.
    Setting("Screen.UseSecurity", "True");
    Main->SignOut1->trigger();
    ASSERT_TRUE(CurrentUser.isEmpty());
    // Picks the user, types the password into the login box, and clicks the sign-in button.
    Main->AdvComboBox1->setCurrentText("eleni");
    Main->LabeledEdit2->setText("Καλό 9");
    QTest::mouseClick(Main->AdvGlowButton3, Qt::LeftButton);
    EXPECT_EQ(CurrentUser, "eleni");
}

}  // namespace
