// The dialog service: Qt's standard dialogs, and the scripted stand-in for tests.

#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QUrl>
#include <array>

namespace {

std::unique_ptr<IDialogService>& InstalledService() {
    // A function-local static, holding the Qt service until SetDialogService replaces it. A
    // reference to the owning pointer is returned so that it can be swapped.
    static std::unique_ptr<IDialogService> Service = std::make_unique<TQtDialogService>();
    return Service;
}

// One row ties a button flag to its Qt standard button and to the result it answers.
struct TButtonMap {
    TMsgDlgButton Button;
    QMessageBox::StandardButton Standard;
    TModalResult Result;
};

// The order counts: DefaultAnswer takes the first button present. OK and Cancel give mrOk; Yes and
// No give mrYes.
constexpr std::array<TButtonMap, 7> ButtonMaps = {{
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
}};

// The answer a box gives when the user just presses Enter.
TModalResult DefaultAnswer(TMsgDlgButtons Buttons, TModalResult DefaultButton) {
    // A given default wins even when its button is not in the box.
    if (DefaultButton != mrNone) return DefaultButton;
    for (const TButtonMap& Map : ButtonMaps)
        if (Buttons & Map.Button) return Map.Result;
    return mrNone;
}

}  // namespace

// Pairs "name|pattern" become Qt's form: "Text|*.txt;*.csv|All|*.*" gives "Text (*.txt *.csv);;All
// (*.*)". A name that already shows its patterns in parentheses, such as "Text (*.txt)", is kept
// as it is. An unpaired last part is dropped.
QString FilterToQt(const QString& Filter) {
    const QStringList Parts = Filter.split('|');
    QStringList Entries;
    for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
        QString Name = Parts[I].trimmed();
        QString Pattern = Parts[I + 1].trimmed();
        QString Patterns = QString(Pattern).replace(';', ' ');
        if (Name.contains('(' + Pattern + ')') || Name.contains('(' + Patterns + ')'))
            Entries << Name;
        else
            Entries << QStringLiteral("%1 (%2)").arg(Name, Patterns);
    }
    return Entries.join(QStringLiteral(";;"));
}

// The reference stays valid only until SetDialogService replaces the service.
IDialogService& DialogService() { return *InstalledService(); }

// nullptr puts the Qt service back. The previous service is returned, so a caller, such as a test,
// can restore it.
std::unique_ptr<IDialogService> SetDialogService(std::unique_ptr<IDialogService> Service) {
    std::unique_ptr<IDialogService> Previous = std::move(InstalledService());
    InstalledService() = Service ? std::move(Service) : std::make_unique<TQtDialogService>();
    return Previous;
}

void ShowMessage(const QString& Text) {
    DialogService().MessageDlg(Text, TMsgDlgType::mtCustom, mbOK, mrOk);
}

TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                        TModalResult DefaultButton) {
    return DialogService().MessageDlg(Text, Type, Buttons, DefaultButton);
}

// ---- Qt ------------------------------------------------------------------------------------

TModalResult TQtDialogService::MessageDlg(const QString& Text, TMsgDlgType Type,
                                          TMsgDlgButtons Buttons, TModalResult DefaultButton) {
    // The box belongs to the active window, and takes the application's display name as its title.
    QMessageBox Box(QApplication::activeWindow());
    Box.setWindowTitle(QApplication::applicationDisplayName());
    Box.setText(Text);
    switch (Type) {
        case TMsgDlgType::mtWarning:
            Box.setIcon(QMessageBox::Warning);
            break;
        case TMsgDlgType::mtError:
            Box.setIcon(QMessageBox::Critical);
            break;
        case TMsgDlgType::mtInformation:
            Box.setIcon(QMessageBox::Information);
            break;
        case TMsgDlgType::mtConfirmation:
            Box.setIcon(QMessageBox::Question);
            break;
        case TMsgDlgType::mtCustom:
            Box.setIcon(QMessageBox::NoIcon);
            break;
    }
    QMessageBox::StandardButtons Standard;
    for (const TButtonMap& Map : ButtonMaps)
        if (Buttons & Map.Button) Standard |= Map.Standard;
    Box.setStandardButtons(Standard);
    // When no map entry has the default's result, no default button is set.
    const TModalResult Default = DefaultAnswer(Buttons, DefaultButton);
    for (const TButtonMap& Map : ButtonMaps)
        if (Map.Result == Default) Box.setDefaultButton(Map.Standard);
    const int Clicked = Box.exec();
    // exec answers the standard button pressed; a value outside the map gives mrCancel.
    for (const TButtonMap& Map : ButtonMaps)
        if (Map.Standard == Clicked) return Map.Result;
    return mrCancel;
}

std::optional<QString> TQtDialogService::OpenFile(const QString& Title, const QString& Filter,
                                                  const QString& FileName) {
    QString Chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), Title, FileName,
                                                  FilterToQt(Filter));
    // An empty name means the user cancelled.
    if (Chosen.isEmpty()) return std::nullopt;
    return Chosen;
}

std::optional<QString> TQtDialogService::SaveFile(const QString& Title, const QString& Filter,
                                                  const QString& FileName) {
    QString Chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), Title, FileName,
                                                  FilterToQt(Filter));
    if (Chosen.isEmpty()) return std::nullopt;
    return Chosen;
}

std::optional<QString> TQtDialogService::SelectFolder(const QString& Title, const QString& Folder) {
    QString Chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), Title, Folder);
    if (Chosen.isEmpty()) return std::nullopt;
    return Chosen;
}

bool TQtDialogService::PrintDialog(QPrinter& Printer) {
    QPrintDialog Dialog(&Printer, QApplication::activeWindow());
    return Dialog.exec() == QDialog::Accepted;
}

bool TQtDialogService::PrinterSetup(QPrinter& Printer) {
    QPageSetupDialog Dialog(&Printer, QApplication::activeWindow());
    return Dialog.exec() == QDialog::Accepted;
}

std::optional<TColor> TQtDialogService::ColorDialog(TColor Initial) {
    QColor Chosen = QColorDialog::getColor(ToQColor(Initial), QApplication::activeWindow());
    // An invalid colour means the user cancelled.
    if (!Chosen.isValid()) return std::nullopt;
    return FromQColor(Chosen);
}

bool TQtDialogService::OpenDocument(const QString& FileOrAddress) {
    QUrl Url = QUrl::fromUserInput(FileOrAddress);
    // An existing path is always opened as a local file, not as whatever fromUserInput reads it
    // as.
    if (QFileInfo::exists(FileOrAddress)) Url = QUrl::fromLocalFile(FileOrAddress);
    return QDesktopServices::openUrl(Url);
}

TPrintFileCommand PrintFileCommand(const QString& FileName, const QString& PrinterName) {
    // What CUPS prints without help; any other document goes through the office suite.
    static const QStringList SpoolerKinds = {
        QStringLiteral("pdf"), QStringLiteral("ps"),  QStringLiteral("txt"),
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff")};
    // The kind is chosen by the lower-cased suffix: "Report.PDF" goes to lp, with -d only when a
    // printer is named. Any other kind goes to soffice, with -p for the default printer or --pt
    // with the printer's name.
    const QFileInfo File(FileName);
    // A full path never starts with "-", so no program reads the name as an option.
    const QString Path = File.absoluteFilePath();
    if (SpoolerKinds.contains(File.suffix().toLower())) {
        QStringList Arguments;
        if (!PrinterName.isEmpty()) Arguments << QStringLiteral("-d") << PrinterName;
        Arguments << Path;
        return {QStringLiteral("lp"), Arguments};
    }
    if (PrinterName.isEmpty())
        return {QStringLiteral("soffice"),
                {QStringLiteral("--headless"), QStringLiteral("-p"), Path}};
    return {QStringLiteral("soffice"),
            {QStringLiteral("--headless"), QStringLiteral("--pt"), PrinterName, Path}};
}

bool TQtDialogService::PrintFile(const QString& FileName, const QString& PrinterName) {
    // A name that is not an existing regular file fails without starting anything.
    if (!QFileInfo(FileName).isFile()) return false;
    const TPrintFileCommand Command = PrintFileCommand(FileName, PrinterName);
    QProcess Process;
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(Command.Program, Command.Arguments);
    // The process has 10 seconds to start and 120 to finish. On a timeout it is killed and given 5
    // seconds to end, and the print counts as failed. Only a normal exit with code 0 counts as
    // printed.
    if (!Process.waitForStarted(10000)) return false;
    // The office suite needs a while to start; the spooler answers at once.
    if (!Process.waitForFinished(120000)) {
        Process.kill();
        Process.waitForFinished(5000);
        return false;
    }
    return Process.exitStatus() == QProcess::NormalExit && Process.exitCode() == 0;
}

// ---- Scripted ------------------------------------------------------------------------------

std::vector<TDialogRequest> TScriptedDialogService::RequestsOf(TDialogKind Kind) const {
    // The requests come in the order they were made.
    std::vector<TDialogRequest> Found;
    for (const TDialogRequest& Request : FRequests)
        if (Request.Kind == Kind) Found.push_back(Request);
    return Found;
}

void TScriptedDialogService::RecordMessage(const QString& Text, TMsgDlgType Type,
                                           TMsgDlgButtons Buttons, TModalResult DefaultButton) {
    FRequests.push_back({TDialogKind::Message, Text, Type, Buttons, DefaultButton, {}, {}});
}

TModalResult TScriptedDialogService::MessageDlg(const QString& Text, TMsgDlgType Type,
                                                TMsgDlgButtons Buttons,
                                                TModalResult DefaultButton) {
    RecordMessage(Text, Type, Buttons, DefaultButton);
    // Answers are used first in, first out. With none left, the box answers as Enter would: OK and
    // Cancel with default mrCancel gives mrCancel.
    if (FMessageAnswers.empty()) return DefaultAnswer(Buttons, DefaultButton);
    TModalResult Answer = FMessageAnswers.front();
    FMessageAnswers.pop_front();
    return Answer;
}

std::optional<QString> TScriptedDialogService::NextFile(TDialogKind Kind, const QString& Title,
                                                        const QString& Filter,
                                                        const QString& FileName) {
    // An empty queue, or an entry without a value, scripts a cancel. For SelectFolder, the folder
    // is recorded as the file name.
    FRequests.push_back({Kind, Title, TMsgDlgType::mtCustom, 0, mrNone, Filter, FileName});
    if (FFileAnswers.empty()) return std::nullopt;
    const bool Chosen = FFileAnswers.front().has_value();
    const QString Name = Chosen ? *FFileAnswers.front() : QString();
    FFileAnswers.pop_front();
    if (!Chosen) return std::nullopt;
    return Name;
}

std::optional<QString> TScriptedDialogService::OpenFile(const QString& Title, const QString& Filter,
                                                        const QString& FileName) {
    return NextFile(TDialogKind::OpenFile, Title, Filter, FileName);
}

std::optional<QString> TScriptedDialogService::SaveFile(const QString& Title, const QString& Filter,
                                                        const QString& FileName) {
    return NextFile(TDialogKind::SaveFile, Title, Filter, FileName);
}

std::optional<QString> TScriptedDialogService::SelectFolder(const QString& Title,
                                                            const QString& Folder) {
    return NextFile(TDialogKind::SelectFolder, Title, {}, Folder);
}

bool TScriptedDialogService::NextPrint(TDialogKind Kind, QPrinter& Printer) {
    FRequests.push_back({Kind, {}, TMsgDlgType::mtCustom, 0, mrNone, {}, {}});
    // An empty queue confirms. When confirmed and a PDF name is set, the printer writes to that
    // file, so a test can print without a printer. A cancel leaves the printer as it was.
    bool Confirm = true;
    if (!FPrintAnswers.empty()) {
        Confirm = FPrintAnswers.front();
        FPrintAnswers.pop_front();
    }
    if (Confirm && !FPdfFileName.isEmpty()) {
        Printer.setOutputFormat(QPrinter::PdfFormat);
        Printer.setOutputFileName(FPdfFileName);
    }
    return Confirm;
}

bool TScriptedDialogService::PrintDialog(QPrinter& Printer) {
    return NextPrint(TDialogKind::Print, Printer);
}

bool TScriptedDialogService::PrinterSetup(QPrinter& Printer) {
    return NextPrint(TDialogKind::PrinterSetup, Printer);
}

std::optional<TColor> TScriptedDialogService::ColorDialog(TColor Initial) {
    // The initial colour is recorded as text; an empty queue answers a cancel.
    FRequests.push_back(
        {TDialogKind::Color, Q(ColorToString(Initial)), TMsgDlgType::mtCustom, 0, mrNone, {}, {}});
    if (FColorAnswers.empty()) return std::nullopt;
    std::optional<TColor> Answer = FColorAnswers.front();
    FColorAnswers.pop_front();
    return Answer;
}

bool TScriptedDialogService::OpenDocument(const QString& FileOrAddress) {
    FRequests.push_back(
        {TDialogKind::OpenDocument, FileOrAddress, TMsgDlgType::mtCustom, 0, mrNone, {}, {}});
    // Nothing is opened; the request is only recorded, and always succeeds.
    return true;
}

bool TScriptedDialogService::PrintFile(const QString& FileName, const QString& PrinterName) {
    // The printer's name takes the text slot and the file the file-name slot. An empty queue
    // answers printed.
    FRequests.push_back(
        {TDialogKind::PrintFile, PrinterName, TMsgDlgType::mtCustom, 0, mrNone, {}, FileName});
    if (FPrintFileAnswers.empty()) return true;
    const bool Printed = FPrintFileAnswers.front();
    FPrintFileAnswers.pop_front();
    return Printed;
}

// ---- Real message boxes, other dialogs scripted ---------------------------------------------

TModalResult TRealMessageDialogService::MessageDlg(const QString& Text, TMsgDlgType Type,
                                                   TMsgDlgButtons Buttons,
                                                   TModalResult DefaultButton) {
    // Recorded like a scripted box, but answered on the screen.
    RecordMessage(Text, Type, Buttons, DefaultButton);
    // Each answer given on the screen is kept in FAnswers, in order.
    const TModalResult Answer = FScreen.MessageDlg(Text, Type, Buttons, DefaultButton);
    FAnswers.push_back(Answer);
    return Answer;
}
