// The main window's logs: the user log's rows, and the error handler that shows an error and
// appends its record to the error log file.

#include <QFile>
#include <QTimer>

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
    EXPECT_EQ(Messages(), QStringList{"ESKNException error raised, with message : Field not "
                                      "found - Native error: 10110"});
    EXPECT_EQ(TFormMain::ErrorLogPath(), Docs() + "/Quorvane/LOG/error.log");
    // The user upper-cased; with nobody signed in the place stays empty. Records append.
    CurrentUser.clear();
    Main.ApplicationEvents1Exception(EConvertError("'x' is not a valid integer value"));
    EXPECT_EQ(ErrorLog(), Record("JANE", "Field not found - Native error: 10110") +
                              Record("", "'x' is not a valid integer value"));
    EXPECT_EQ(Messages().last(),
              "EConvertError error raised, with message : 'x' is not a valid integer value");
}

// A log that cannot be written (a file stands where its folder should be) costs the user
// nothing more than the message.
TEST_F(TUserLogTest, ALogThatCannotBeWrittenStillShowsTheError) {
    TFormMain& Main = FormMain.Create();
    QDir().mkpath(Docs() + "/Quorvane");
    WriteWholeFile((Docs() + "/Quorvane/LOG").toStdString(), "not a folder");
    EXPECT_NO_THROW(Main.ApplicationEvents1Exception(EConvertError("bad date")));
    EXPECT_EQ(Messages(), QStringList{"EConvertError error raised, with message : bad date"});
}

// While the main window exists, an error an event handler lets escape reaches its handler.
TEST_F(TUserLogTest, TheMainWindowIsTheApplicationsErrorHandler) {
    FormMain.Create();
    CurrentUser = "Ann";
    QTimer::singleShot(0, [] { throw EConvertError("from an event"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(Messages(), QStringList{"EConvertError error raised, with message : from an event"});
    EXPECT_EQ(ErrorLog(), Record("ANN", "from an event"));
}

}  // namespace
