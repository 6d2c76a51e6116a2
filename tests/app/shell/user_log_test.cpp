// The main window's logs: the user log's rows, and the error handler that shows an error and
// appends its record to the error log file.

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "app/shell/main_window.h"
#include "engine/storage/core/errors.h"
#include "platform/ui/application.h"
#include "program_test_support.h"

namespace {

class TUserLogTest : public TProgramTest {
protected:
    ~TUserLogTest() override {
        FormMain.Free();
        CurrentUser.clear();
    }

    QString ErrorLog() const {
        QFile Log(TFormMain::ErrorLogPath());
        return Log.open(QIODevice::ReadOnly) ? QString::fromUtf8(Log.readAll()) : QString();
    }

    static QString Record(const QString& User, const QString& Message) {
        return "13/12/2026 | 12:00:00 | " + User + " | SessionID: #9109\nException: " + Message +
               "\n\n" + QString(77, '-') + "\n\n";
    }

    TSKNQuery LogQuery{nullptr};
};

TEST_F(TUserLogTest, AddUserLogWritesTodayTheTimeTheUserAndTheAction) {
    TFormMain& Main = FormMain.Create();
    CurrentUser = "JANE";
    Main.AddUserLog("New Reservation", "101 / 17");
    // A quote or Greek letters in an action are logged as they stand.
    Main.AddUserLog("Guest Deleted", "GuestCode: Ο\"Brien Παπαδοπούλου");
    CurrentUser.clear();
    Main.AddUserLog("Software Started", "");

    LogQuery.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
    OpenSQL(LogQuery, "select MyDate, [Time], Username, Type, [Action] from User_Log");
    EXPECT_EQ(ShownRows(LogQuery),
              (TShownRows{"13/12/2026,12:00:00,JANE,New Reservation,101 / 17",
                          "13/12/2026,12:00:00,JANE,Guest Deleted,GuestCode: Ο\"Brien Παπαδοπούλου",
                          "13/12/2026,12:00:00,,Software Started,"}));
}

TEST_F(TUserLogTest, AnErrorIsShownAndAppendedToANewLogFolder) {
    TFormMain& Main = FormMain.Create();
    CurrentUser = "jane";
    ASSERT_FALSE(QDir(TFormMain::ErrorLogFolder()).exists());
    Main.ApplicationEvents1Exception(ESKNException(10110, "Field not found"));
    EXPECT_EQ(Messages(), QStringList{ShownError("Field not found.")});
    EXPECT_EQ(TFormMain::ErrorLogPath(), Docs() + "/Quorvane/LOG/error.log");
    // The user upper-cased; with nobody signed in the place stays empty. Records append.
    CurrentUser.clear();
    Main.ApplicationEvents1Exception(EConvertError("'x' is not a valid integer value"));
    EXPECT_EQ(ErrorLog(), Record("JANE",
                                 "ESKNException error raised, with message : Field not found - "
                                 "Native error: 10110") +
                              Record("",
                                     "EConvertError error raised, with message : 'x' is not a "
                                     "valid integer value"));
    EXPECT_EQ(Messages().last(), ShownError("'x' is not a valid integer value."));
}

// Damage of the database met while the program runs is told once, naming the file and what to
// do; each time it goes to the error log. Other errors are shown as before.
TEST_F(TUserLogTest, DamageMetWhileRunningIsToldOnceByName) {
    TFormMain& Main = FormMain.Create();
    const QString File = QString::fromStdString(Data->SKNDatabase1->DatabaseFileName());
    for (int Time = 0; Time < 2; ++Time)
        Main.ApplicationEvents1Exception(ESKNException(20153, "Page type mismatch"));
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages().front().startsWith("The hotel's database " + File + " is damaged"))
        << Messages().front().toStdString();
    EXPECT_EQ(ErrorLog().count("Native error: 20153"), 2);
    Main.ApplicationEvents1Exception(ESKNException(10110, "Field not found"));
    EXPECT_EQ(Messages().last(), ShownError("Field not found."));
}

// The receptionist reads a plain sentence and what to do; the class, the message and the engine's
// code go to the error log only.
TEST_F(TUserLogTest, ShownErrorsHoldNoClassNameOrCodeWhileTheLogHoldsThem) {
    TFormMain& Main = FormMain.Create();
    struct TCase {
        std::function<void()> Raise;
        QString Class;
        QString Shown;
    };
    const std::vector<TCase> Cases = {
        {[] { throw ESKNException(10387, "Table is locked"); }, "ESKNException",
         ShownError("Table is locked.")},
        {[] { throw EReadError("Stream read error"); }, "EReadError",
         ShownError("Stream read error.")},
        {[] { throw std::runtime_error("EGridOutputError: no printer"); }, "std::runtime_error",
         ShownError("")},
        {[] { throw std::bad_alloc(); }, "std::bad_alloc", ShownError("")},
    };
    for (const TCase& Case : Cases) {
        try {
            Case.Raise();
        } catch (const std::exception& Error) {
            Main.ApplicationEvents1Exception(Error);
        }
        EXPECT_EQ(Messages().last(), Case.Shown);
        EXPECT_FALSE(
            Messages().last().contains(QRegularExpression("E[A-Z]\\w+Error|Exception|::")));
        EXPECT_FALSE(Messages().last().contains("Native error"));
        EXPECT_TRUE(ErrorLog().contains(Case.Class + " error raised, with message : "))
            << Case.Class.toStdString();
    }
    EXPECT_TRUE(ErrorLog().contains("Table is locked - Native error: 10387"));
    // In Greek the sentence is Greek.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    Main.ApplicationEvents1Exception(EConvertError("x"));
    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    EXPECT_TRUE(Messages().last().startsWith("Το τελευταίο βήμα δεν μπόρεσε να ολοκληρωθεί."));
}

// A log that cannot be written (a file stands where its folder should be) costs the user
// nothing more than the message.
TEST_F(TUserLogTest, ALogThatCannotBeWrittenStillShowsTheError) {
    TFormMain& Main = FormMain.Create();
    QDir().mkpath(Docs() + "/Quorvane");
    WriteWholeFile((Docs() + "/Quorvane/LOG").toStdString(), "not a folder");
    EXPECT_NO_THROW(Main.ApplicationEvents1Exception(EConvertError("bad date")));
    EXPECT_EQ(Messages(), QStringList{ShownError("bad date.")});
}

// While the main window exists, an error an event handler lets escape reaches its handler.
TEST_F(TUserLogTest, TheMainWindowIsTheApplicationsErrorHandler) {
    FormMain.Create();
    CurrentUser = "Ann";
    QTimer::singleShot(0, [] { throw EConvertError("from an event"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(Messages(), QStringList{ShownError("from an event.")});
    EXPECT_EQ(ErrorLog(),
              Record("ANN", "EConvertError error raised, with message : from an event"));
}

}  // namespace
