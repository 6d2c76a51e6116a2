// The log window: the purge at its creation, the newest-first list, the filters by user and by
// kind, and the way to the error log.

#include "app/shell/log_window.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/shell/main_window.h"
#include "platform/ui/db_controls.h"
#include "program_test_support.h"

namespace {

// A main form is created before each test. Teardown frees the log window first, then the main
// form, and clears the signed-in user.
class TLogWindowTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        Main = &FormMain.Create();
    }
    ~TLogWindowTest() override {
        LogForm.Free();
        FormMain.Free();
        CurrentUser.clear();
    }

    // A row of the user log written on a day (days before today) at a time.
    void LogRow(int DaysAgo, const char* Time, const char* User, const char* Type) {
        // Action is left empty. The day is bound as a date value, today minus DaysAgo, and the
        // time is bound as text.
        ExecuteSQL(*Data->SKNUniversal,
                   "INSERT INTO User_Log (MyDate, Time, Username, Type, Action) "
                   "VALUES (:d, :t, :u, :y, :a)",
                   {{"d", TSQLValue::Date(Today - DaysAgo)},
                    {"t", Time},
                    {"u", User},
                    {"y", Type},
                    {"a", ""}});
    }
    // What the grid's query shows: date, time, user and kind of each row.
    TShownRows Shown() {
        // Walks SKNLOG from the first row to the end, so it reflects the grid's current filter and
        // order. It leaves the cursor past the last row.
        TShownRows Rows;
        TSKNQuery& Log = *Data->SKNLOG;
        for (Log.First(); !Log.Eof(); Log.Next())
            Rows.push_back(Log.FieldByName("MyDate")->AsString() + " " +
                           Log.FieldByName("Time")->AsString() + " " +
                           Log.FieldByName("Username")->AsString() + " " +
                           Log.FieldByName("Type")->AsString());
        return Rows;
    }
    void SetKeptDays(const char* Days) {
        ExecuteSQL(*Data->SKNUniversal, "UPDATE Settings_General SET User_Log_Clear = :d",
                   {{"d", Days}});
        // Reopened so the config query holds the new User_Log_Clear value rather than the one it
        // read before.
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
    }
    void Pick(QComboBox& List, int Index) {
        List.setCurrentIndex(Index);
        // setCurrentIndex does not emit activated, so the signal is sent by hand to run the filter
        // as a user's pick would.
        emit List.activated(Index);
    }

    TFormMain* Main = nullptr;
};

// Rows of 30 days ago and older go when 30 days are kept, 29 days ago stay, also across the
// turn of a year; the rest is newest first, the time deciding within a day.
TEST_F(TLogWindowTest, CreationPurgesTheOldDaysAndListsNewestFirst) {
    SetKeptDays("30");
    LogRow(400, "08:00:00", "ANN", "Software Started");  // the year before
    LogRow(30, "23:59:59", "ANN", "Software Started");
    LogRow(29, "00:00:01", "ANN", "Software Started");
    LogRow(0, "09:05:00", "BOB", "New Reservation");
    LogRow(0, "10:00:00", "ANN", "Reservation Canceled");
    // With 30 days kept, the rows from 400 and 30 days ago are removed at creation and the one
    // from 29 days ago stays. Of today's two rows, 10:00 comes before 09:05.
    TLogForm& Window = LogForm.Create();
    EXPECT_EQ(Shown(), (TShownRows{"13/12/2026 10:00:00 ANN Reservation Canceled",
                                   "13/12/2026 09:05:00 BOB New Reservation",
                                   "14/11/2026 00:00:01 ANN Software Started"}));
    ASSERT_EQ(Window.DBGrid1->Columns().size(), 6u);
    std::vector<int> Widths;
    for (const TDBGridColumn& Column : Window.DBGrid1->Columns()) Widths.push_back(Column.Width);
    // All six column widths are checked in order, the first being a narrow one of 20.
    EXPECT_EQ(Widths, (std::vector<int>{20, 110, 110, 130, 240, 350}));
    EXPECT_EQ(Window.Caption(), "Software Log");
}

TEST_F(TLogWindowTest, TheListsFilterByUserAndByKind) {
    // A user with a non-Latin name is added. The user list then reads "All Users", then admin,
    // then that user.
    ExecuteSQL(*Data->SKNUniversal,
               "INSERT INTO Settings_Users (UserName, Permissions) VALUES (:u, :p)",
               {{"u", "Μαρία"}, {"p", "1"}});
    LogRow(1, "09:00:00", "Μαρία", "Reservation Canceled");
    LogRow(0, "11:00:00", "admin", "Reservation Canceled");
    LogRow(0, "12:00:00", "admin", "New Reservation");
    TLogForm& Window = LogForm.Create();
    QStringList Users;
    for (int i = 0; i < Window.AdvComboBox1->count(); ++i)
        Users << Window.AdvComboBox1->itemText(i);
    EXPECT_EQ(Users, (QStringList{"All Users", "admin", "Μαρία"}));
    EXPECT_EQ(Window.AdvComboBox1->currentIndex(), 0);
    QStringList Types;
    for (int i = 0; i < Window.AdvComboBox2->count(); ++i)
        Types << Window.AdvComboBox2->itemText(i);
    EXPECT_EQ(Types,
              (QStringList{"All Types", "Software Started", "Software Terminated",
                           "New Reservation", "Reservation Edited", "Reservation Canceled",
                           "Invoice Created", "Guest Deleted", "SQL Console", "Report Shown"}));

    // Index 2 is the added user, leaving only that user's row from yesterday.
    Pick(*Window.AdvComboBox1, 2);
    EXPECT_EQ(Shown(), TShownRows{"12/12/2026 09:00:00 Μαρία Reservation Canceled"});
    // Index 5 is "Reservation Canceled". Both canceled rows show, admin's included, so picking a
    // kind drops the user filter instead of narrowing it further.
    Pick(*Window.AdvComboBox2, 5);
    EXPECT_EQ(Shown(), (TShownRows{"13/12/2026 11:00:00 admin Reservation Canceled",
                                   "12/12/2026 09:00:00 Μαρία Reservation Canceled"}));
    // "All Types" brings back all three rows.
    Pick(*Window.AdvComboBox2, 0);
    EXPECT_EQ(Shown().size(), 3u);
}

TEST_F(TLogWindowTest, ShowErrorLogShowsTheLogReadOnlyAndSaysWhenItIsEmpty) {
    TLogForm& Window = LogForm.Create();
    // The log is still empty at the first click, so the viewer shows the fixed empty-log sentence.
    Window.ShowErrorLogButton->click();
    auto* Viewer = Window.findChild<QWidget*>("ErrorLogViewer");
    ASSERT_NE(Viewer, nullptr);
    auto* Text = Viewer->findChild<QPlainTextEdit*>("ErrorLogText");
    ASSERT_NE(Text, nullptr);
    EXPECT_TRUE(Viewer->isVisible());
    EXPECT_TRUE(Text->isReadOnly());
    EXPECT_EQ(Text->toPlainText(), "The error log is empty: no error has been recorded.");
    Main->WriteLog("first error");
    // The second click reloads the same viewer, now starting with the entry WriteLog added.
    Window.ShowErrorLogButton->click();
    EXPECT_TRUE(Text->toPlainText().startsWith("Exception: first error"));
    // No open-document dialog was requested, so the log is shown inside the program.
    EXPECT_TRUE(Dialogs->RequestsOf(TDialogKind::OpenDocument).empty());
}

}  // namespace

namespace {

// In Greek the window's own texts change; the kinds of action stay as the log stores them.
TEST_F(TLogWindowTest, InGreekTheWindowsTextsChangeButNotTheKindsOfAction) {
    LogRow(0, "10:00:00", "ANN", "New Reservation");
    TLogForm& Window = LogForm.Create();
    // The texts are captured while Greek is active, and English is set back at once, so the later
    // checks and later tests see English.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    const QString Caption = Window.Caption();
    const QString Button = Window.ShowErrorLogButton->text();
    const QString Header = Window.DBGrid1->Cell(1, 0);
    // Item 3 is a stored kind of action, which stays in English in either language.
    const QString Kind = Window.AdvComboBox2->itemText(3);
    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    EXPECT_EQ(Caption, "Αρχείο Καταγραφής");
    EXPECT_EQ(Button, "Αρχείο Σφαλμάτων");
    EXPECT_EQ(Header, "Ημερομηνία");
    EXPECT_EQ(Kind, "New Reservation");
    // Once English is back, the grid's header is English again.
    EXPECT_EQ(Window.DBGrid1->Cell(1, 0), "Date");
}

}  // namespace
