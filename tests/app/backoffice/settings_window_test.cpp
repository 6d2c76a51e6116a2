// The settings window over the demo database in the started program: its pages as the settings
// menu shows them, "Save and Close" with its side effects (security, language, legend, the
// e-mail password), "Close" and Esc dropping what was not saved, the sheet rebuilt on closing
// after a sheet setting changed (and an error there rolled back), the tax template, the rooms'
// order, the general page's actions and the test mail sent to the test SMTP server.

#include "app/backoffice/settings_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "app/backoffice/program_language.h"
#include "app/backoffice/settings_edit_form.h"
#include "app/backoffice/user_rights.h"
#include "engine/components/database.h"
#include "engine/storage/core/errors.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"
#include "smtp_server.h"
#include "tests/app/shell/program_test_support.h"

namespace {

// The scripted service that also notes, at each message, what Note answers then.
class TNotingDialogs : public TScriptedDialogService {
public:
    TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                            TModalResult DefaultButton) override {
        if (Note) Notes << Note();
        return TScriptedDialogService::MessageDlg(Text, Type, Buttons, DefaultButton);
    }
    std::function<QString()> Note;
    QStringList Notes;
};

class TSettingsWindowTest : public TStartedProgramTest {
protected:
    TSettingsWindowTest() {
        Noting = new TNotingDialogs;
        FScripted = SetDialogService(std::unique_ptr<IDialogService>(Noting));
        Dialogs = Noting;
    }
    void SetUp() override {
        StartAndShow();
        ASSERT_TRUE(Settings.Assigned());
        Window = Settings.Get();
    }
    ~TSettingsWindowTest() override {
        Settings_EditForm.Free();
        SheetSettingsChanged = false;
        SetDialogService(std::move(FScripted));
    }

    // The settings menu's way in.
    void Open(int Page) {
        ASSERT_TRUE(MainWindowHooks.ShowSettingsPage);
        MainWindowHooks.ShowSettingsPage(Page, QStringLiteral(" \u279F Page"));
        ASSERT_TRUE(Window->isVisible());
    }
    template <class T>
    T* Find(const char* Name) {
        T* Found = Window->findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }
    void Click(const char* Name) { Find<QPushButton>(Name)->click(); }
    // Replaces the edit's text key by key, as a keyboard of any language does.
    void TypeInto(const char* Name, const QString& Text) {
        QLineEdit* Edit = Find<QLineEdit>(Name);
        Focus(Edit);
        TypeText(Edit, Text);
    }
    static void TypeText(QLineEdit* Edit, const QString& Text) {
        Edit->selectAll();
        if (Text.isEmpty()) QTest::keyClick(Edit, Qt::Key_Backspace);
        for (QChar C : Text) {
            QKeyEvent Press(QEvent::KeyPress, 0, Qt::NoModifier, QString(C));
            QApplication::sendEvent(Edit, &Press);
            QKeyEvent Release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(C));
            QApplication::sendEvent(Edit, &Release);
        }
    }
    // The window active and the control focused, as a user's click leaves them.
    void Focus(QWidget* Control) {
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window));
        Control->setFocus();
    }
    std::string Stored(const char* Key) {
        return Rows("SELECT [" + std::string(Key) + "] FROM Settings_General").front();
    }
    // The rooms as "RoomNo:SortNo" in SortNo order.
    QStringList RoomOrder() {
        QStringList Order;
        for (const std::string& Row : Rows("SELECT RoomNo, SortNo FROM Settings_Rooms ORDER BY "
                                           "SortNo"))
            Order << Q(Row).replace(',', ':');
        return Order;
    }
    // A travel agent renamed "New Name" whose stay still shows "Old Name"; answers its ID. The
    // database correction carries the new name to the stay.
    std::string AddRenamedAgentsStay() {
        Sql("INSERT INTO Settings_TravelAgents (TravelAgentName) VALUES ('New Name')");
        const std::string Agent = Rows("SELECT MAX(ID) FROM Settings_TravelAgents").front();
        Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, TravelAgentID, TravelAgent) "
            "VALUES ('000001', '101', :a, 'Old Name')",
            {{"a", Agent}});
        return Agent;
    }
    TShownRows AgentNameOfStay(const std::string& Agent) {
        return Rows("SELECT TravelAgent FROM GuestReservations WHERE TravelAgentID = :a",
                    {{"a", Agent}});
    }
    void ReverseRoomOrder() { Sql("UPDATE Settings_Rooms SET SortNo = 100 - SortNo"); }
    // The window made again, as at start-up, so that it reads the template list anew.
    void RecreateWindow() {
        Settings.Free();
        Window = &Settings.Create();
    }

    TSettings* Window = nullptr;
    TNotingDialogs* Noting = nullptr;

private:
    std::unique_ptr<IDialogService> FScripted;
};

}  // namespace

// ---- Showing -----------------------------------------------------------------------------

TEST_F(TSettingsWindowTest, TheMenuShowsThePageOverADisabledMainWindowWithoutTabs) {
    Open(TSettings::pgRooms);
    EXPECT_EQ(Window->AdvOfficePager1->ActivePageIndex(), TSettings::pgRooms);
    EXPECT_EQ(Window->Caption(), QString::fromUtf8("Settings ➟ Page"));
    EXPECT_LE(Window->AdvOfficePager1->TabHeight(), 0);
    EXPECT_FALSE(Main->isEnabled());
    Window->Button12->click();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(Main->isEnabled());
    EXPECT_EQ(Window->Caption(), "Settings");
    // The sign-in of the start hid the payment types' tab.
    EXPECT_FALSE(Window->AdvOfficePager1->TabVisible(TSettings::pgPaymentTypes));
}

// The caption is the window's own and the item that opened it: an item opening the window again
// before it was closed (hidden by the window system, or still open) does not add its tail to
// the last one's.
TEST_F(TSettingsWindowTest, TheCaptionNamesOnlyTheItemThatOpenedTheWindow) {
    const auto Choose = [this](const char* Name) {
        QAction* Item = Main->PopupMenuSettings->findChild<QAction*>(QString::fromLatin1(Name));
        ASSERT_NE(Item, nullptr) << Name;
        Item->trigger();
        ASSERT_TRUE(Window->isVisible());
    };
    Choose("General1");
    EXPECT_EQ(Window->Caption(), QString::fromUtf8("Settings ➟ General"));
    Choose("Rooms1");
    EXPECT_EQ(Window->Caption(), QString::fromUtf8("Settings ➟ Rooms"));
    Window->hide();
    Choose("Rooms1");
    EXPECT_EQ(Window->Caption(), QString::fromUtf8("Settings ➟ Rooms"));
    Window->Button12->click();
    EXPECT_EQ(Window->Caption(), "Settings");
}

// A list shows what is stored when the window is shown: a room changed while the window stood
// closed (by another window, a correction or another program) shows as stored, and an edit left
// pending when the window went without its close shows nowhere and is not stored.
TEST_F(TSettingsWindowTest, TheListsShowTheStoredRowsEachTimeTheWindowIsShown) {
    const auto RowOf = [this](const char* Room) {
        TDBGrid& Grid = *Find<TDBGrid>("DBAdvGrid5");
        for (int Row = 1; Row < Grid.RowCount(); ++Row) {
            QStringList Cells;
            for (int Col = 0; Col < Grid.ColCount(); ++Col) Cells << Grid.Cell(Col, Row);
            if (Cells.contains(QString::fromLatin1(Room))) return Cells.join('|');
        }
        return QString();
    };
    Open(TSettings::pgRooms);
    EXPECT_TRUE(RowOf("304").contains("Triple Room")) << RowOf("304").toStdString();
    Window->Button12->click();
    Sql("UPDATE Settings_Rooms SET Description = 'Studio' WHERE RoomNo = '304'");
    Open(TSettings::pgRooms);
    EXPECT_TRUE(RowOf("304").contains("Studio")) << RowOf("304").toStdString();

    // An edit that was never saved, the window hidden without its close.
    TSKNQuery& Rooms = *Data->SKNRooms;
    ASSERT_TRUE(Rooms.Locate("RoomNo", Variant::FromUTF8("304"), {}));
    Rooms.Edit();
    Rooms.FieldByName("Description")->SetAsString("Unsaved");
    Window->hide();
    Open(TSettings::pgRooms);
    EXPECT_EQ(Rooms.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(RowOf("304").contains("Studio")) << RowOf("304").toStdString();
    EXPECT_EQ(Rows("SELECT Description FROM Settings_Rooms WHERE RoomNo = '304'"),
              TShownRows{"Studio"});
}

// A settings row without a backup date gets today + the backup days when the window is made.
TEST_F(TSettingsWindowTest, AMissingBackupDateIsSetWhenTheWindowIsMade) {
    Sql("UPDATE Settings_General SET [BackUp.Date] = NULL, [BackUp.Days] = '3'");
    Data->SKNQueryConfig->Close();
    RecreateWindow();
    EXPECT_EQ(Stored("BackUp.Date"), DateToStr(Today + 3));
}

// The General page's groups lie side by side, none over another, so every box takes a click.
TEST_F(TSettingsWindowTest, TheGeneralPagesGroupsDoNotOverlap) {
    Open(TSettings::pgGeneral);
    ShowAndWait(*Window);
    QWidget* Page = Window->AdvOfficePager1->Page(TSettings::pgGeneral);
    const QList<QGroupBox*> Groups = Page->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(Groups.size(), 5);
    for (int i = 0; i < Groups.size(); ++i)
        for (int j = i + 1; j < Groups.size(); ++j)
            EXPECT_FALSE(Groups[i]->geometry().intersects(Groups[j]->geometry()))
                << S(Groups[i]->objectName()) << " " << S(Groups[j]->objectName());
    QComboBox* Language = Find<QComboBox>("ComboLanguage");
    const QPoint Centre = Page->mapFromGlobal(Language->mapToGlobal(Language->rect().center()));
    QWidget* Hit = Page->childAt(Centre);
    EXPECT_TRUE(Hit == Language || Language->isAncestorOf(Hit))
        << (Hit ? S(Hit->objectName()) : "");
}

// ---- Users ---------------------------------------------------------------------------------

TEST_F(TSettingsWindowTest, UsersInsertGivesEveryRightAndSavesTheNewUser) {
    Open(TSettings::pgUsers);
    Click("UsersInsert");
    TSKNQuery& Users = *Data->SKNUsers;
    ASSERT_EQ(Users.State(), TDataSetState::dsInsert);
    EXPECT_EQ(Users.FieldByName("Permissions")->AsString(), std::string(27, '1'));
    ASSERT_TRUE(Settings_EditForm.Assigned());
    EXPECT_EQ(Settings_EditForm->ActivePage(), sepUsers);
    EXPECT_EQ(Settings_EditForm->Caption(), QString::fromUtf8("Settings ➟ Page ➟ Insert"));
    Users.FieldByName("UserName")->SetAsString("maria");
    Window->Button19Click();
    EXPECT_EQ(Rows("SELECT Permissions FROM Settings_Users WHERE UserName = 'maria'"),
              TShownRows{std::string(27, '1')});
}

// Through the record editor as a user does it: the new user signs in with what was typed.
TEST_F(TSettingsWindowTest, ANewUserSavedInTheEditorHasEveryRightAndItsPassword) {
    Open(TSettings::pgUsers);
    Click("UsersInsert");
    ASSERT_TRUE(Settings_EditForm.Assigned());
    TSettings_EditForm& Editor = *Settings_EditForm;
    EXPECT_FALSE(Window->isEnabled());
    TypeText(Editor.DBEditUserName, "maria");
    TypeText(Editor.EditNewPassword, "Πάσο-1");
    TypeText(Editor.EditNewPasswordAgain, "Πάσο-1");
    Editor.SaveButton->click();
    EXPECT_FALSE(Settings_EditForm.Assigned() && Settings_EditForm->isVisible());
    EXPECT_TRUE(Window->isEnabled());
    Window->Button19->click();
    EXPECT_EQ(Rows("SELECT Permissions FROM Settings_Users WHERE UserName = 'maria'"),
              TShownRows{std::string(27, '1')});
    const std::string Scrambled =
        Rows("SELECT [Password] FROM Settings_Users WHERE UserName = 'maria'").front();
    EXPECT_EQ(TFormMain::DecryptStr(Q(Scrambled), PasswordKey), QString::fromUtf8("Πάσο-1"));
}

// Editing a room or a guarantee gives the editor's colour box the row's colour; inserting one
// gives white ("clWhite") or red ("clred").
TEST_F(TSettingsWindowTest, TheEditorsColourBoxStartsFromTheRowOrTheDefault) {
    struct TCase {
        int Page;
        const char* Button;
        const char* Color;
    };
    for (const TCase& Case :
         {TCase{TSettings::pgRooms, "RoomsEdit", "clWhite"},
          TCase{TSettings::pgRooms, "RoomsInsert", "clWhite"},
          TCase{TSettings::pgGuaranteeTypes, "GuaranteeTypesEdit", "$00F0CAA6"},
          TCase{TSettings::pgGuaranteeTypes, "GuaranteeTypesInsert", "clred"}}) {
        Open(Case.Page);
        Window->PageQuery(Case.Page)->First();
        Click(Case.Button);
        ASSERT_TRUE(Settings_EditForm.Assigned()) << Case.Button;
        TDBEdit* Box = Case.Page == TSettings::pgRooms ? Settings_EditForm->DBEditRoomColor
                                                       : Settings_EditForm->DBEditGuaranteeColor;
        EXPECT_EQ(Box->text(), Case.Color) << Case.Button;
        Settings_EditForm->CancelButton->click();
        Window->Button12->click();
    }
}

TEST_F(TSettingsWindowTest, UsersEditCaptionsTheRightsWindowWithTheUsersNameAndRights) {
    Sql("UPDATE Settings_Users SET Permissions = :p", {{"p", "1010" + std::string(23, '0')}});
    Open(TSettings::pgUsers);
    Click("UsersEdit");
    EXPECT_EQ(Data->SKNUsers->State(), TDataSetState::dsEdit);
    ASSERT_TRUE(UserRights.Assigned());
    EXPECT_EQ(UserRights->Caption(), "For User: admin");
    EXPECT_TRUE(UserRights->Checks[0]->isChecked());
    EXPECT_FALSE(UserRights->Checks[1]->isChecked());
    EXPECT_TRUE(UserRights->Checks[2]->isChecked());
    EXPECT_FALSE(UserRights->Checks[26]->isChecked());
}

// The users' list shows names only: the scrambled password is in no column and no cell.
TEST_F(TSettingsWindowTest, TheUsersGridShowsNamesOnly) {
    Sql("UPDATE Settings_Users SET [Password] = 'A1B2C3D4'");
    Open(TSettings::pgUsers);
    TDBGrid& Grid = *Find<TDBGrid>("DBGridUsers");
    ASSERT_EQ(Grid.Columns().size(), 1u);
    EXPECT_EQ(Grid.Columns()[0].FieldName, "UserName");
    EXPECT_EQ(Grid.Model().columnCount(), 1);
    for (int Row = 0; Row < Grid.RowCount(); ++Row)
        for (int Col = 0; Col < Grid.ColCount(); ++Col)
            EXPECT_FALSE(Grid.Cell(Col, Row).contains("A1B2")) << Row << "," << Col;
    EXPECT_EQ(Grid.Cell(0, 1), "admin");
}

// Security is ticked after the last user went (deleting the last user is refused while it is on).
TEST_F(TSettingsWindowTest, SavingUsersWithNoUserLeftTurnsSecurityOff) {
    Open(TSettings::pgUsers);
    Dialogs->AnswerMessage(mrYes);
    Click("UsersDelete");
    EXPECT_EQ(Messages().back(), "Delete :  admin ?");
    Find<QCheckBox>("CheckUseSecurity")->click();
    ASSERT_EQ(Data->SKNQueryConfig->FieldByName("Screen.UseSecurity")->AsString(), "True");
    Window->Button19->click();
    EXPECT_EQ(CountOf("Settings_Users"), 0);
    EXPECT_EQ(Stored("Screen.UseSecurity"), "False");
    EXPECT_FALSE(Main->SignOut1->isVisible());
}

// A user row is stored only through the editor's checks: an editor closed by Esc or its close
// box (also after the rights window's "Apply") drops its row, and "Save and Close" stores none.
TEST_F(TSettingsWindowTest, AUserRefusedByTheEditorIsNotStoredWhenTheEditorIsClosed) {
    enum TWay { ByEsc, ByCloseBox, ApplyThenEsc };
    for (const TWay Way : {ByEsc, ByCloseBox, ApplyThenEsc}) {
        Open(TSettings::pgUsers);
        Click("UsersInsert");
        ASSERT_TRUE(Settings_EditForm.Assigned());
        TSettings_EditForm& Editor = *Settings_EditForm;
        TypeText(Editor.DBEditUserName, "maria");
        TypeText(Editor.EditNewPassword, "one");
        TypeText(Editor.EditNewPasswordAgain, "two");
        Editor.SaveButton->click();
        EXPECT_EQ(Messages().back(), "Password not match!") << Way;
        if (Way == ApplyThenEsc) {
            Editor.UserRightsButton->click();
            ASSERT_TRUE(UserRights.Assigned() && UserRights->isVisible());
            UserRights->ApplyButton->click();
        }
        if (Way == ByCloseBox)
            Editor.close();
        else
            QTest::keyClick(&Editor, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(Settings_EditForm.Assigned()) << Way;
        EXPECT_EQ(Data->SKNUsers->State(), TDataSetState::dsBrowse) << Way;
        Window->Button19->click();
        EXPECT_EQ(CountOf("Settings_Users WHERE UserName = 'maria'"), 0) << Way;
    }
}

// Security stored on, its box unticked but not saved, the last user deleted and the window
// closed without saving: no user is left, so security is off in the file, and nobody is locked out.
TEST_F(TSettingsWindowTest, DeletingTheLastUserTurnsTheStoredSecurityOffWhateverTheBoxShows) {
    Setting("Screen.UseSecurity", "True");
    Open(TSettings::pgUsers);
    Find<QCheckBox>("CheckUseSecurity")->click();
    ASSERT_FALSE(Find<QCheckBox>("CheckUseSecurity")->isChecked());
    Dialogs->AnswerMessage(mrYes);
    Click("UsersDelete");
    Window->Button12->click();
    EXPECT_EQ(CountOf("Settings_Users"), 0);
    EXPECT_EQ(Stored("Screen.UseSecurity"), "False");
}

TEST_F(TSettingsWindowTest, TheLastUserIsNotDeletedWhileSecurityIsOn) {
    Setting("Screen.UseSecurity", "True");
    Open(TSettings::pgUsers);
    Dialogs->AnswerMessage(mrYes);
    Click("UsersDelete");
    EXPECT_EQ(Messages().back(), "The last user cannot be deleted while security is on.");
    Window->Button12->click();
    EXPECT_EQ(Rows("SELECT UserName FROM Settings_Users"), TShownRows{"admin"});
}

// Security switched on while a user has no password is refused, naming the user; once every
// user has one it is stored. A new user without a password is refused while security is on.
TEST_F(TSettingsWindowTest, SecurityNeedsAPasswordForEveryUser) {
    Open(TSettings::pgUsers);
    Find<QCheckBox>("CheckUseSecurity")->click();
    Window->Button19->click();
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_EQ(Messages().back(),
              "Security needs a password for every user. Users without one: admin");
    EXPECT_TRUE(Window->isVisible());
    Window->Button12->click();
    EXPECT_EQ(Stored("Screen.UseSecurity"), "False");

    Sql("UPDATE Settings_Users SET [Password] = :p",
        {{"p", TFormMain::EncryptStr("Πάσο-1", PasswordKey)}});
    Open(TSettings::pgUsers);
    Find<QCheckBox>("CheckUseSecurity")->click();
    Window->Button19->click();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Stored("Screen.UseSecurity"), "True");

    Open(TSettings::pgUsers);
    Click("UsersInsert");
    ASSERT_TRUE(Settings_EditForm.Assigned());
    TypeText(Settings_EditForm->DBEditUserName, "maria");
    Settings_EditForm->SaveButton->click();
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_EQ(Messages().back(), "A user needs a password while security is on.");
    Settings_EditForm->CancelButton->click();
    Window->Button19->click();
    EXPECT_EQ(CountOf("Settings_Users WHERE UserName = 'maria'"), 0);
}

// A tax rate takes only a number from 0 to 100 where it is typed, with a plain message.
TEST_F(TSettingsWindowTest, ATaxRateTakesOnlyANumberFrom0To100) {
    Open(TSettings::pgTaxCodes);
    const QString Refusal =
        "A tax rate is a number from 0 to 100, with at most 3 decimals after "
        "the comma.";
    TypeInto("BasicBRate", "5,5");
    EXPECT_FALSE(QToolTip::isVisible());
    for (const char* Edit : {"BasicARate", "BasicCRate"}) {
        TypeInto(Edit, Edit == std::string("BasicARate") ? "13%" : "1000");
        EXPECT_TRUE(QToolTip::isVisible()) << Edit;
        EXPECT_EQ(QToolTip::text(), Refusal) << Edit;
        QToolTip::hideText();
    }
    Window->Button19->click();
    EXPECT_EQ(Rows("SELECT BasicARate, BasicBRate, BasicCRate FROM Settings_TaxProfile"),
              TShownRows{"13,5,5,100"});
}

// ---- Closing: what was not saved, the sheet rebuilt ---------------------------------------

// An edit left pending would be stored by the next post of any window (here the zoom bar's).
TEST_F(TSettingsWindowTest, CloseAndEscDropTheEditsThatWereNotSaved) {
    for (const bool ByEsc : {false, true}) {
        Open(TSettings::pgGeneral);
        TypeInto("EditCompanyName", ByEsc ? "Esc Hotel" : "Closed Hotel");
        ASSERT_EQ(Data->SKNQueryConfig->State(), TDataSetState::dsEdit);
        if (ByEsc)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            Window->Button12->click();
        EXPECT_FALSE(Window->isVisible());
        EXPECT_EQ(Data->SKNQueryConfig->State(), TDataSetState::dsBrowse);
        Main->StoreConfig("Main.TrackBarChange", "5");
        EXPECT_EQ(Stored("Company.Name"), "Quorvane Hotel") << ByEsc;
    }
}

TEST_F(TSettingsWindowTest, ChangingOnlyTaxRatesRunsNoCorrection) {
    const std::string Agent = AddRenamedAgentsStay();
    Open(TSettings::pgTaxCodes);
    TypeInto("BasicARate", "17");
    Window->Button19->click();
    EXPECT_EQ(Rows("SELECT BasicARate FROM Settings_TaxProfile"), TShownRows{"17"});
    EXPECT_FALSE(SheetSettingsChanged);
    EXPECT_EQ(AgentNameOfStay(Agent), TShownRows{"Old Name"});
}

// The colour is posted by its chooser, so "Close" keeps it and the sheet is rebuilt with it
// (the correction runs too: the stays take the agents' names).
TEST_F(TSettingsWindowTest, AColourChosenThenCloseRebuildsTheSheet) {
    const std::string Agent = AddRenamedAgentsStay();
    Open(TSettings::pgGeneral);
    Dialogs->AnswerColor(clRed);
    Click("ColorWeekendButton");
    QLineEdit& Edit = *Find<QLineEdit>("ColorWeekend");
    EXPECT_EQ(Edit.text(), "clRed");
    ShowAndWait(*Window);
    const QImage Picture = GrabAndSave(Edit, "settings_weekend_colour");
    const QColor Shown = PixelAt(Picture, QPoint(Edit.width() - 6, Edit.height() / 2));
    EXPECT_TRUE(SameColor(Shown, QColor(255, 0, 0), 8)) << S(Shown.name());
    EXPECT_EQ(Stored("Colors.Weekend"), "clRed");
    Window->Button12->click();
    // The first Saturday of the sheet's year, on the first room's row.
    TDateTime Saturday = EncodeDate(SheetYear, 1, 1);
    while (DayOfWeek(Saturday) != 7) Saturday += 1;
    const int Col = FirstDayCol + static_cast<int>(Saturday - EncodeDate(SheetYear, 1, 1));
    EXPECT_EQ(Main->AdvStringGrid1->CellColor(Col, Main->AdvStringGrid1->FixedRows()), clRed);
    EXPECT_EQ(AgentNameOfStay(Agent), TShownRows{"New Name"});
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_TRUE(Window->isEnabled());
}

TEST_F(TSettingsWindowTest, AnErrorInTheRebuildRollsBackAndGivesBothWindowsBack) {
    Setting("Colors.Weekend", "not a colour");
    const std::string Agent = AddRenamedAgentsStay();
    Open(TSettings::pgGeneral);
    Noting->Note = [this] {
        return QString("%1%2").arg(Main->isEnabled()).arg(Window->isEnabled());
    };
    Find<QCheckBox>("CheckRequirements")->click();
    ASSERT_TRUE(SheetSettingsChanged);
    Window->Button12->click();
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_TRUE(Messages().back().contains("not a valid colour")) << S(Messages().back());
    // Both windows were enabled when the error was told.
    EXPECT_EQ(Noting->Notes.back(), "11");
    EXPECT_FALSE(ProgressForm->isVisible());
    // The correction made inside the transaction went with it.
    EXPECT_EQ(AgentNameOfStay(Agent), TShownRows{"Old Name"});
}

// ---- Tax template -------------------------------------------------------------------------

TEST_F(TSettingsWindowTest, ATemplateReplacesTheTaxRowAndAFailedCopyKeepsTheOldOne) {
    Sql("INSERT INTO EU_TaxProfile (Country, BasicACode, BasicARate, BasicBRate) VALUES "
        "('Italy', 'IT', '22', '10')");
    Sql("INSERT INTO EU_TaxProfile (Country, BasicACode, BasicARate, BasicBRate) VALUES "
        "('Ελλάδα \"x\"', 'GR', '24', '13')");
    RecreateWindow();
    QComboBox& Countries = *Find<QComboBox>("ComboTemplateCountry");
    ASSERT_EQ(Countries.count(), 3);
    EXPECT_EQ(Countries.itemText(0), "Select Country");
    Open(TSettings::pgTaxCodes);
    Click("LoadFromTemplateButton");
    EXPECT_FALSE(Find<QPushButton>("LoadFromTemplateButton")->isVisible());
    // The first item applies nothing.
    Countries.setCurrentIndex(0);
    Click("ApplyTemplateButton");
    EXPECT_EQ(Rows("SELECT BasicACode, BasicARate FROM Settings_TaxProfile"), TShownRows{"A,13"});
    // A country with a quote in its name is a value, not SQL.
    Countries.setCurrentIndex(Countries.findText(QString::fromUtf8("Ελλάδα \"x\"")));
    Click("ApplyTemplateButton");
    EXPECT_EQ(Rows("SELECT Country, BasicACode, BasicARate, BasicBRate FROM "
                   "Settings_TaxProfile"),
              TShownRows{"Ελλάδα \"x\",GR,24,13"});
    EXPECT_EQ(Data->SKNTaxProfile->FieldByName("BasicACode")->AsString(), "GR");
    // The copy fails after the delete (its source is gone): the row stays as it was.
    Sql("DROP TABLE EU_TaxProfile");
    Countries.setCurrentIndex(Countries.findText("Italy"));
    EXPECT_THROW(Window->ApplyTemplateClick(), ESKNException);
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(Rows("SELECT BasicACode, BasicARate, BasicBRate FROM Settings_TaxProfile"),
              TShownRows{"GR,24,13"});
}

// The three ways to count a fixed VAT write their flags and set what may still be chosen.
TEST_F(TSettingsWindowTest, TheFixedVatWaysSetTheirFlagsAndTheChoicesLeft) {
    Sql("UPDATE Settings_TaxProfile SET FixedAEnable = 'True', FixedAisPercent = 'True'");
    Data->SKNTaxProfile->Close();
    CurrencySymbol = QString::fromUtf8("€");
    Open(TSettings::pgTaxCodes);
    struct TCase {
        const char* Radio;
        const char* Flags;  // perNight, perStay, perPerson, isPercent after saving
        bool PercentEnabled;
        bool AdultsOnlyEnabled;
    };
    for (const TCase& Case :
         {TCase{"FixedAPerStayRadio", "False,True,False,True", true, false},
          TCase{"FixedAPerPersonRadio", "False,False,True,True", true, true},
          TCase{"FixedAPerNightRadio", "True,False,False,False", false, false}}) {
        Find<QRadioButton>(Case.Radio)->click();
        EXPECT_EQ(Find<QCheckBox>("FixedAisPercent")->isEnabled(), Case.PercentEnabled)
            << Case.Radio;
        EXPECT_EQ(Find<QCheckBox>("FixedA_AdultsOnly")->isEnabled(), Case.AdultsOnlyEnabled)
            << Case.Radio;
        Window->Button19->click();
        EXPECT_EQ(Rows("SELECT FixedA_perNight, FixedA_perStay, FixedA_perPerson, "
                       "FixedAisPercent FROM Settings_TaxProfile"),
                  TShownRows{Case.Flags})
            << Case.Radio;
        Open(TSettings::pgTaxCodes);
        EXPECT_TRUE(Find<QRadioButton>(Case.Radio)->isChecked()) << Case.Radio;
    }
    // Per night counts money, never a percentage.
    EXPECT_EQ(Find<QLabel>("FixedASuffix")->text(), QString::fromUtf8("€"));
    // Without "Enable" nothing of the row can be changed.
    Find<QCheckBox>("FixedAEnable")->click();
    EXPECT_FALSE(Find<QLineEdit>("FixedARate")->isEnabled());
    EXPECT_FALSE(Find<QRadioButton>("FixedAPerStayRadio")->isEnabled());
}

// ---- Rooms ---------------------------------------------------------------------------------

TEST_F(TSettingsWindowTest, SortByRoomNumbersTheRoomsOneToN) {
    ReverseRoomOrder();
    Open(TSettings::pgRooms);
    QAction* SortByRoom = Window->findChild<QAction*>("SortByRoom");
    ASSERT_NE(SortByRoom, nullptr);
    SortByRoom->trigger();
    EXPECT_EQ(RoomOrder(), (QStringList{"101:1", "102:2", "103:3", "104:4", "201:5", "202:6",
                                        "203:7", "204:8", "301:9", "302:10", "303:11", "304:12"}));
    EXPECT_EQ(Window->DBAdvGrid5->Cell(1, 1), "101");
}

TEST_F(TSettingsWindowTest, MoveUpAndMoveDownSwapNeighboursAndRenumber) {
    Sql("UPDATE Settings_Rooms SET SortNo = SortNo * 10");
    Open(TSettings::pgRooms);
    TSKNQuery& Rooms = *Data->SKNRooms;
    Rooms.First();
    Rooms.MoveBy(2);
    ASSERT_EQ(Rooms.FieldByName("RoomNo")->AsString(), "103");
    Click("MoveUpButton");
    EXPECT_EQ(RoomOrder().mid(0, 4), (QStringList{"101:1", "103:2", "102:3", "104:4"}));
    EXPECT_EQ(RoomOrder().back(), "304:12");
    EXPECT_EQ(Rooms.FieldByName("RoomNo")->AsString(), "103");
    EXPECT_EQ(Rooms.RecNo(), 2);
    Click("MoveDownButton");
    Click("MoveDownButton");
    EXPECT_EQ(RoomOrder().mid(0, 4), (QStringList{"101:1", "102:2", "104:3", "103:4"}));
    EXPECT_EQ(Rooms.FieldByName("RoomNo")->AsString(), "103");
    // The first room cannot go up, the last not down.
    Rooms.First();
    Click("MoveUpButton");
    Rooms.Last();
    Click("MoveDownButton");
    EXPECT_EQ(RoomOrder().front(), "101:1");
    EXPECT_EQ(RoomOrder().back(), "304:12");
}

// Renumbering reads the rooms' order first: rooms whose new numbers move them within that
// order (all numbered below zero here) are each numbered once.
TEST_F(TSettingsWindowTest, MovingARoomNumbersEveryRoomOnce) {
    Sql("UPDATE Settings_Rooms SET SortNo = SortNo - 20");
    Open(TSettings::pgRooms);
    Data->SKNRooms->First();
    Click("MoveDownButton");
    EXPECT_EQ(RoomOrder(), (QStringList{"102:1", "101:2", "103:3", "104:4", "201:5", "202:6",
                                        "203:7", "204:8", "301:9", "302:10", "303:11", "304:12"}));
}

TEST_F(TSettingsWindowTest, DeleteAsksWithTheRoomNumber) {
    Open(TSettings::pgRooms);
    Data->SKNRooms->First();
    Dialogs->AnswerMessage(mrNo);
    Click("RoomsDelete");
    EXPECT_EQ(Messages().back(), "Delete :  101 ?");
    EXPECT_EQ(CountOf("Settings_Rooms WHERE RoomNo = '101'"), 1);
    Dialogs->AnswerMessage(mrYes);
    Click("RoomsDelete");
    EXPECT_EQ(CountOf("Settings_Rooms WHERE RoomNo = '101'"), 0);
}

TEST_F(TSettingsWindowTest, ANewRoomComesLastAndSavingItMarksTheSheet) {
    Open(TSettings::pgRooms);
    Click("RoomsInsert");
    TSKNQuery& Rooms = *Data->SKNRooms;
    ASSERT_EQ(Rooms.State(), TDataSetState::dsInsert);
    EXPECT_EQ(Rooms.FieldByName("SortNo")->AsInteger(), 13);
    ASSERT_TRUE(Settings_EditForm.Assigned());
    EXPECT_EQ(Settings_EditForm->ActivePage(), sepRooms);
    Rooms.FieldByName("RoomNo")->SetAsString("401");
    Window->Button19Click();
    EXPECT_EQ(RoomOrder().back(), "401:13");
    EXPECT_EQ(Main->AdvStringGrid1->RowCount() - Main->AdvStringGrid1->FixedRows(), 13);
}

// Rooms that were never numbered are numbered by room when the page is saved.
TEST_F(TSettingsWindowTest, SavingRoomsWithAnUnnumberedRoomNumbersThemByRoom) {
    ReverseRoomOrder();
    Sql("UPDATE Settings_Rooms SET SortNo = NULL WHERE RoomNo = '203'");
    Open(TSettings::pgRooms);
    Window->Button19->click();
    EXPECT_EQ(RoomOrder().mid(0, 3), (QStringList{"101:1", "102:2", "103:3"}));
    EXPECT_EQ(RoomOrder()[6], "203:7");
}

// ---- General page ---------------------------------------------------------------------------

TEST_F(TSettingsWindowTest, ALogoIsLoadedFromAPictureAndAnythingElseChangesNothing) {
    const QString Picture = Root + "/logo.png";
    QImage Logo(40, 20, QImage::Format_RGB32);
    Logo.fill(Qt::blue);
    ASSERT_TRUE(Logo.save(Picture));
    const QString NotAPicture = Root + "/logo.txt";
    {
        QFile File(NotAPicture);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write("not a picture");
    }
    Open(TSettings::pgGeneral);
    Dialogs->AnswerFile(Picture);
    Click("LoadLogoButton");
    EXPECT_EQ(Q(Stored("Company.Logo")), Picture);
    EXPECT_FALSE(Window->Image1->pixmap().isNull());
    // A file that is no picture changes nothing, and drops no other edit of the page.
    TypeInto("EditCompanyName", "Pending Name");
    Dialogs->AnswerFile(NotAPicture);
    Click("LoadLogoButton");
    EXPECT_EQ(Q(Stored("Company.Logo")), Picture);
    EXPECT_EQ(Data->SKNQueryConfig->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Find<QLineEdit>("EditCompanyName")->text(), "Pending Name");
    Click("ClearLogoButton");
    EXPECT_EQ(Stored("Company.Logo"), "");
    EXPECT_TRUE(Window->Image1->pixmap().isNull());
    // A stored logo whose file is gone is cleared when the window is shown.
    Window->Button12->click();
    Setting("Company.Logo", Root + "/gone.png");
    Open(TSettings::pgGeneral);
    EXPECT_EQ(Stored("Company.Logo"), "");
}

TEST_F(TSettingsWindowTest, SavingWithALayoutPictureBuildsTheLayoutIcons) {
    const QString Plan = Root + "/plan.png";
    QImage Floor(200, 100, QImage::Format_RGB32);
    Floor.fill(Qt::white);
    ASSERT_TRUE(Floor.save(Plan));
    Open(TSettings::pgGeneral);
    Dialogs->AnswerFile(Plan);
    Click("MarkersPathButton");
    EXPECT_EQ(Q(Stored("Markers.Path")), Plan);
    Window->Button19->click();
    EXPECT_TRUE(LayoutIconsCreated);
    EXPECT_TRUE(Main->AdvOfficePager1->TabVisible(pgLayoutView));
    EXPECT_NE(Main->Panel7->findChild<QWidget*>("Room_101"), nullptr);
    // Without the picture the tab goes.
    Open(TSettings::pgGeneral);
    Data->SKNQueryConfig->Edit();
    Data->SKNQueryConfig->FieldByName("Markers.Path")->SetAsString("");
    Window->Button19->click();
    EXPECT_FALSE(Main->AdvOfficePager1->TabVisible(pgLayoutView));
}

TEST_F(TSettingsWindowTest, BackupDaysOfNothingOrZeroBecomeOneAndMoveTheDate) {
    Open(TSettings::pgGeneral);
    EXPECT_FALSE(Window->EditBackupDays->isEnabled());
    Find<QCheckBox>("CheckBackupEnabled")->click();
    ASSERT_TRUE(Window->EditBackupDays->isEnabled());
    struct TCase {
        QString Typed;
        const char* Days;
        int Offset;
    };
    for (const TCase& Case : {TCase{"", "1", 1}, TCase{"0", "1", 1}, TCase{"5", "5", 5}}) {
        TypeInto("EditBackupDays", Case.Typed);
        EXPECT_EQ(Stored("BackUp.Days"), Case.Days) << S(Case.Typed);
        EXPECT_EQ(Stored("BackUp.Date"), DateToStr(Today + Case.Offset)) << S(Case.Typed);
    }
}

TEST_F(TSettingsWindowTest, ResetButtonsPutsEveryIconAtZero) {
    ASSERT_GT(CountOf("Settings_Rooms WHERE [X.Pos] <> '0'"), 0);
    Open(TSettings::pgGeneral);
    Click("ResetButtons");
    EXPECT_EQ(Messages().back(), "ok");
    EXPECT_EQ(CountOf("Settings_Rooms WHERE [X.Pos] <> '0' OR [Y.Pos] <> '0'"), 0);
}

TEST_F(TSettingsWindowTest, SavingGreekTurnsEveryOpenWindowGreek) {
    Open(TSettings::pgGeneral);
    TDBComboBox& Language = *Find<TDBComboBox>("ComboLanguage");
    EXPECT_FALSE(Language.isEditable());
    Focus(&Language);
    QTest::keyClick(&Language, Qt::Key_Down);
    ASSERT_EQ(Language.currentText(), QString::fromUtf8("Ελληνικά"));
    Window->Button19->click();
    EXPECT_EQ(Stored("Language"), "Ελληνικά");
    EXPECT_EQ(Window->Button19->text(), QString::fromUtf8("Αποθήκευση και Κλείσιμο"));
    EXPECT_EQ(Main->AdvOfficePager1->Page(pgBookingSheet)->Caption(),
              QString::fromUtf8("Πλάνο Κρατήσεων"));
    EXPECT_EQ(TLanguageDispatcher::Instance().ActiveLanguage(), lnGreek);
}

// The captions beside the settings, the pages' tabs and the lists' column heads speak Greek.
TEST_F(TSettingsWindowTest, GreekShowsTheSettingsCaptionsPagesAndColumnHeads) {
    SetProgramLanguage(lnGreek);
    Open(TSettings::pgGeneral);
    const struct {
        const char* Label;
        const char* Greek;
    } Captions[] = {
        {"EditCompanyTaxIDLabel", "ΑΦΜ"},        {"ComboLanguageLabel", "Γλώσσα"},
        {"ColorWeekendLabel", "Σαββατοκύριακο"}, {"EditBackupDaysUnit", "ημέρες"},
        {"EditMailPasswordLabel", "Κωδικός"},    {"ExtraBCaption", "Επιπλέον ΦΠΑ 2"},
    };
    for (const auto& Caption : Captions)
        EXPECT_EQ(Find<QLabel>(Caption.Label)->text(), QString::fromUtf8(Caption.Greek));
    EXPECT_EQ(Find<QRadioButton>("FixedAPerStayRadio")->text(), "Σταθερός ΦΠΑ ανά διαμονή");
    EXPECT_EQ(Window->AdvOfficePager1->Page(TSettings::pgRooms)->Caption(), "Δωμάτια");
    EXPECT_EQ(Find<TDBGrid>("DBGridTravelAgents")->Cell(4, 0), "Χώρα");
}

TEST_F(TSettingsWindowTest, SavingTheGeneralPageSetsTheCurrencyAndTheSheetsCorner) {
    Open(TSettings::pgGeneral);
    TypeInto("EditCompanyName", "Hotel Ωμέγα");
    Find<QComboBox>("ComboCurrencySymbol")->setEditText("$");
    TSKNQuery& Config = *Data->SKNQueryConfig;
    Config.FieldByName("General.CurencySymbol")->SetAsString("$");
    Window->Button19->click();
    EXPECT_EQ(Stored("Company.Name"), "Hotel Ωμέγα");
    EXPECT_EQ(FormatSettings().CurrencyString, "$");
    EXPECT_EQ(CurrencySymbol, "$");
    EXPECT_EQ(Main->AdvStringGrid1->Cell(0, 0), QString::fromUtf8("Hotel Ωμέγα"));
}

// ---- Guarantee legend ------------------------------------------------------------------------

TEST_F(TSettingsWindowTest, SavingTheGuaranteesRefillsTheLegend) {
    Sql("INSERT INTO Settings_Guarantee (GuaranteeType, Color) VALUES ('Agency', 'clBlue')");
    Open(TSettings::pgGuaranteeTypes);
    Window->Button19->click();
    TColorListBox& Legend = *Main->LegendList;
    const int Agency = Legend.IndexOf("Agency");
    ASSERT_GE(Agency, 0);
    EXPECT_EQ(Legend.Colors(Agency), clBlue);
    EXPECT_EQ(Legend.ItemCount(), CountOf("Settings_Guarantee"));
}

// ---- Letters and the test mail --------------------------------------------------------------

TEST_F(TSettingsWindowTest, TheInvoiceTemplateArrowsChooseOneOfTwo) {
    Sql("UPDATE settings_Email SET TemplateInvID = '1', UseCustomInvoice = 'False'");
    Data->SKNEMAIL->Close();
    Open(TSettings::pgLetters);
    EXPECT_TRUE(Window->TemplateUpButton->isEnabled());
    EXPECT_FALSE(Window->TemplateDownButton->isEnabled());
    EXPECT_FALSE(Window->EditCustomInvoice->isEnabled());
    Window->TemplateUpButton->click();
    EXPECT_TRUE(Window->TemplateDownButton->isEnabled());
    EXPECT_FALSE(Window->TemplateUpButton->isEnabled());
    Window->Button19->click();
    EXPECT_EQ(Rows("SELECT TemplateInvID FROM settings_Email"), TShownRows{"2"});
    Open(TSettings::pgLetters);
    Find<QCheckBox>("CheckUseCustomInvoice")->click();
    EXPECT_TRUE(Window->EditCustomInvoice->isEnabled());
    EXPECT_FALSE(Window->TemplateUpButton->isEnabled());
    EXPECT_FALSE(Window->TemplateDownButton->isEnabled());
}

TEST_F(TSettingsWindowTest, TheMailPasswordIsMaskedAndKeptOnlyWhenRemembered) {
    Open(TSettings::pgLetters);
    EXPECT_EQ(Find<QLineEdit>("EditMailPassword")->echoMode(), QLineEdit::Password);
    TypeInto("EditMailPassword", "s3cret");
    Window->Button19->click();
    EXPECT_EQ(Rows("SELECT [Password] FROM settings_Email"), TShownRows{""});
    Open(TSettings::pgLetters);
    Find<QCheckBox>("CheckRememberPass")->click();
    TypeInto("EditMailPassword", "s3cret");
    EXPECT_EQ(Data->SKNEMAIL->FieldByName("RememberPass")->AsString(), "True");
    Window->Button19->click();
    EXPECT_EQ(Rows("SELECT [Password], RememberPass FROM settings_Email"),
              TShownRows{"s3cret,True"});
}

class TSettingsMailTest : public TSettingsWindowTest {
protected:
    TSettingsMailTest() {
        Noting->Note = [] { return Settings->Button4->text(); };
    }
    void MailRow(const QString& Server) {
        Sql("UPDATE settings_Email SET SMTP = :s, Email = 'front@hotel.example', Username = "
            "'front', SSL = 'False'",
            {{"s", Server}});
        Data->SKNEMAIL->Close();
        Data->SKNEMAIL->Open();
    }
};

TEST_F(TSettingsMailTest, TheTestMailGoesToTheHotelItself) {
    TSmtpServer Server({.OfferLogin = true});
    MailRow(Q(Server.Address()));
    Open(TSettings::pgLetters);
    TypeInto("EditMailPassword", "typed-pw");
    Click("Button4");
    const TConversation Conversation = Server.Conversation();
    ASSERT_EQ(Noting->Notes.size(), 1);
    EXPECT_EQ(Noting->Notes[0], "Please wait...");
    EXPECT_EQ(Noting->RequestsOf(TDialogKind::Message).back().Text, "Email was sent successfully!");
    EXPECT_EQ(Window->Button4->text(), "Test Email Settings...");
    const TMimePart Mail = ParsePart(Conversation.Data);
    EXPECT_EQ(Mail.Header("from"), "front@hotel.example");
    EXPECT_EQ(Mail.Header("to"), "front@hotel.example");
    EXPECT_EQ(DecodeHeaderText(Mail.Header("subject")), "Email Configuration Test Email");
    bool LoggedIn = false;
    for (const std::string& Command : Conversation.Commands)
        if (Command.rfind("AUTH PLAIN ", 0) == 0) {
            const std::string Plain = DecodeBase64(Command.substr(11));
            EXPECT_EQ(Plain.substr(Plain.rfind('\0') + 1), "typed-pw");
            LoggedIn = true;
        }
    EXPECT_TRUE(LoggedIn);
}

TEST_F(TSettingsMailTest, AWrongPasswordTellsTheMailersReason) {
    TSmtpServer Server({.OfferLogin = true, .AcceptLogin = false});
    MailRow(Q(Server.Address()));
    Open(TSettings::pgLetters);
    TypeInto("EditMailPassword", "wrong");
    Click("Button4");
    Server.Conversation();
    const QString Told = Noting->RequestsOf(TDialogKind::Message).back().Text;
    const QString Prefix = "Failed to send email with the following error: ";
    EXPECT_TRUE(Told.startsWith(Prefix)) << S(Told);
    EXPECT_GT(Told.size(), Prefix.size());
    EXPECT_FALSE(Told.contains("wrong"));
    EXPECT_EQ(Noting->Notes, QStringList{"Please wait..."});
    EXPECT_EQ(Window->Button4->text(), "Test Email Settings...");
}
