// The program's two logs: the user log's rows in the database and the error log's file.

#include "app/hotel/hotel_logs.h"

#include <QDir>
#include <QFile>

#include "app/hotel/data_module.h"
#include "app/hotel/documents_folder.h"
#include "app/hotel/hotel_state.h"
#include "platform/os/format.h"

void AddUserLog(const QString& mytype, const QString& action) {
    // The date and the time of day are read in separate calls.
    const TDateTime Today = Date();
    ExecuteSQL(*DATAForm->SKNLOG,
               "INSERT INTO User_Log (MyDate, Time, Username, Type, Action) "
               "VALUES (:MyDate, :Time, :Username, :Type, :Action)",
               {{"MyDate", TSQLValue::Date(Today)},
                {"Time", TimeToStr(Time())},
                {"Username", CurrentUser},
                {"Type", mytype},
                {"Action", action}});
}

void ClearUserLogBefore(int KeptDays) {
    // Uses <=, so with KeptDays 30 the rows dated exactly 30 days ago are deleted too.
    ExecuteSQL(*DATAForm->SKNLOG, "DELETE FROM User_Log where MyDate <= :Oldest",
               {{"Oldest", TSQLValue::Date(Date() - KeptDays)}});
}

void OpenUserLog() {
    OpenSQL(*DATAForm->SKNLOG, "select * from User_Log order by MyDate DESC, Time DESC");
}

// Column is written into the statement text, while Value is always bound as a parameter.
void OpenUserLogWhere(const char* Column, const QString& Value) {
    OpenSQL(*DATAForm->SKNLOG,
            std::string("select * from User_Log where ") + Column +
                " = :Value order by MyDate DESC, Time DESC",
            {{"Value", Value}});
}

void OpenUserList() { OpenSQL(*DATAForm->SKNUsers, "select * from Settings_Users"); }

QString ErrorLogFolder() { return DocumentsFolder() + "/Quorvane/LOG"; }

QString ErrorLogPath() { return ErrorLogFolder() + "/error.log"; }

bool AppendToErrorLog(const QString& Text) {
    // Each failing step returns false instead of raising.
    if (!QDir().mkpath(ErrorLogFolder())) return false;
    QFile Log(ErrorLogPath());
    if (!Log.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const QByteArray Bytes = Text.toUtf8();
    // A partial write also counts as a failure.
    return Log.write(Bytes) == Bytes.size();
}

void WriteLog(const QString& Message) {
    // Each record ends with a rule of 77 dashes, with a blank line on each side.
    AppendToErrorLog("Exception: " + Message + "\n\n" + QString(77, '-') + "\n\n");
}
