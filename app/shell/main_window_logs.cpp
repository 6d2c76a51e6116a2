// The main window's two logs: the user log's rows and the error handler with its log file.

#include <QDir>
#include <QFile>

#include "app/hotel/data_module.h"
#include "app/hotel/documents_folder.h"
#include "app/shell/main_window.h"
#include "engine/components/database.h"
#include "engine/storage/core/errors.h"
#include "platform/os/format.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

void TFormMain::ApplicationEvents1Exception(const std::exception& Error) {
    // Damage met in the course of the day is told in plain words once, with what to do, instead
    // of a message about what was typed; every time it goes to the error log.
    if (SKNFileDamageOf(Error) == TSKNFileDamage::Damaged && DATAForm.Assigned()) {
        if (!FDamageTold) {
            FDamageTold = true;
            MessageDlg(Message(QStringLiteral("IDS_1535"))
                           .arg(QString::fromStdString(DATAForm->SKNDatabase1->DatabaseFileName())),
                       TMsgDlgType::mtError, mbOK);
        }
        LogError(Error);
        return;
    }
    MessageDlg(QString::fromStdString(ExceptionDisplayText(Error)), TMsgDlgType::mtError, mbOK);
    LogError(Error);
}

void TFormMain::ReportSkippedStep(const std::exception& Error) {
    LogError(Error);
    MessageDlg(Message(QStringLiteral("IDS_1530")), TMsgDlgType::mtError, mbOK);
}

bool TFormMain::AskRepairOfDamagedDatabase(bool NotADatabase, const QString& File) {
    if (NotADatabase) {
        MessageDlg(Message(QStringLiteral("IDS_1532")).arg(File), TMsgDlgType::mtError, mbOK);
        return false;
    }
    return MessageDlg(Message(QStringLiteral("IDS_1531")).arg(File), TMsgDlgType::mtError,
                      mbYesNo) == mrYes;
}

void TFormMain::ReportCopyNotMade(const QString& File) {
    MessageDlg(Message(QStringLiteral("IDS_1533")).arg(File), TMsgDlgType::mtError, mbOK);
}

void TFormMain::ReportRepairFailed(const QString& File, const QString& Copy) {
    MessageDlg(Message(QStringLiteral("IDS_1534")).arg(File, Copy), TMsgDlgType::mtError, mbOK);
}

void TFormMain::LogError(const std::exception& Error) {
    // The first line is tried on its own: when it cannot be written the message still is.
    try {
        const std::string FirstLine =
            Format("%s | %s | %s | %s", {DateToStr(Date()), TimeToStr(Time()),
                                         CurrentUser.toUpper().toStdString(), "SessionID: #9109"});
        AppendToErrorLog(QString::fromStdString(FirstLine) + "\n");
    } catch (const std::exception&) {
    }
    // The log keeps the technical text the user is spared: the error's class, message and code.
    WriteLog(QString::fromStdString(ExceptionTechnicalText(Error)));
}
