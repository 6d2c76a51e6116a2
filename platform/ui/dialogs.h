// Every modal question the program asks goes through one dialog service: message boxes, file
// choosers, print and printer set-up, colours, opening a file or web address with its
// associated program, and printing a document file. The program installs the Qt service;
// tests install a scripted one that answers from a queue and records every request, so no test
// ever waits on a modal window. End-to-end tests under a virtual display may install one that
// shows real message boxes, to be answered there, while it scripts every other dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/formats/formats.h"

class QPrinter;
class QWidget;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons as a bit set.
enum TMsgDlgButton : unsigned {
    mbYes = 1,
    mbNo = 2,
    mbOK = 4,
    mbCancel = 8,
    mbAbort = 16,
    mbRetry = 32,
    mbIgnore = 64
};
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// The answer of a message box.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

// The kinds of request, as a scripted service records them.
enum class TDialogKind {
    Message,
    OpenFile,
    SaveFile,
    SelectFolder,
    Print,
    PrinterSetup,
    Color,
    OpenDocument,
    PrintFile
};

struct TDialogRequest {
    TDialogKind Kind;
    QString Text;  // message text, chooser title, document or address opened, printer
    TMsgDlgType Type = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons = 0;
    TModalResult DefaultButton = mrNone;
    QString Filter;    // "Excel|*.xlsx|Text File (*.txt)|*.txt"
    QString FileName;  // the proposed name, or the file printed
};

// Turns the program's filter list ("Name|pattern|Name|pattern") into Qt's
// ("Name (pattern);;Name (pattern)"); a name that already shows its pattern keeps it.
QString FilterToQt(const QString& Filter);

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // REQUIRES: Buttons is not empty; DefaultButton is one of them or mrNone.
    virtual TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                                    TModalResult DefaultButton) = 0;
    // The chosen file, or nothing when cancelled.
    virtual std::optional<QString> OpenFile(const QString& Title, const QString& Filter,
                                            const QString& FileName) = 0;
    virtual std::optional<QString> SaveFile(const QString& Title, const QString& Filter,
                                            const QString& FileName) = 0;
    virtual std::optional<QString> SelectFolder(const QString& Title, const QString& Folder) = 0;
    // True when the user confirmed; the printer then holds the user's choices.
    virtual bool PrintDialog(QPrinter& Printer) = 0;
    virtual bool PrinterSetup(QPrinter& Printer) = 0;
    virtual std::optional<TColor> ColorDialog(TColor Initial) = 0;
    // Opens a file with its associated program, or a web address in the browser.
    virtual bool OpenDocument(const QString& FileOrAddress) = 0;
    // Prints a document file (a PDF, a word-processor document) on the printer named, or on
    // the default printer when PrinterName is empty, without showing anything. True when
    // the printing system took the job.
    virtual bool PrintFile(const QString& FileName, const QString& PrinterName) = 0;
};

// The service in force. Never null: the Qt service until another is installed.
IDialogService& DialogService();
// Installs a service for the rest of the run (the previous one is returned).
std::unique_ptr<IDialogService> SetDialogService(std::unique_ptr<IDialogService> Service);

// Shortcuts the windows use.
void ShowMessage(const QString& Text);
TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                        TModalResult DefaultButton = mrNone);

// The program that prints a document file on a printer (empty: the default printer): the
// print spooler's lp for what the printing system prints itself (PDF, PostScript, plain text,
// pictures), the office suite without a window for every other document.
struct TPrintFileCommand {
    QString Program;
    QStringList Arguments;
};
TPrintFileCommand PrintFileCommand(const QString& FileName, const QString& PrinterName);

// The real service over Qt's standard dialogs.
class TQtDialogService : public IDialogService {
public:
    TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                            TModalResult DefaultButton) override;
    std::optional<QString> OpenFile(const QString& Title, const QString& Filter,
                                    const QString& FileName) override;
    std::optional<QString> SaveFile(const QString& Title, const QString& Filter,
                                    const QString& FileName) override;
    std::optional<QString> SelectFolder(const QString& Title, const QString& Folder) override;
    bool PrintDialog(QPrinter& Printer) override;
    bool PrinterSetup(QPrinter& Printer) override;
    std::optional<TColor> ColorDialog(TColor Initial) override;
    bool OpenDocument(const QString& FileOrAddress) override;
    // Runs PrintFileCommand and waits for it: false when the file does not exist, the
    // program cannot be started, or it fails.
    bool PrintFile(const QString& FileName, const QString& PrinterName) override;
};

// A service that answers from a script and records what was asked. A message box without a
// scripted answer takes its default button (or the first of OK, Yes, ...); a chooser without a
// scripted answer is cancelled; print dialogs confirm unless told otherwise; OpenDocument
// records the request and reports success; PrintFile records the file and the printer and
// reports success unless told otherwise.
class TScriptedDialogService : public IDialogService {
public:
    void AnswerMessage(TModalResult Answer) { FMessageAnswers.push_back(Answer); }
    void AnswerFile(std::optional<QString> FileName) {
        FFileAnswers.push_back(std::move(FileName));
    }
    void AnswerPrint(bool Confirm) { FPrintAnswers.push_back(Confirm); }
    void AnswerColor(std::optional<TColor> Color) { FColorAnswers.push_back(Color); }
    void AnswerPrintFile(bool Printed) { FPrintFileAnswers.push_back(Printed); }
    // Print and printer set-up answers that confirm also direct the printer to this PDF file.
    void SetPrintToPdf(const QString& FileName) { FPdfFileName = FileName; }

    const std::vector<TDialogRequest>& Requests() const { return FRequests; }
    // The requests of one kind, in order.
    std::vector<TDialogRequest> RequestsOf(TDialogKind Kind) const;
    void ClearRequests() { FRequests.clear(); }

    TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                            TModalResult DefaultButton) override;
    std::optional<QString> OpenFile(const QString& Title, const QString& Filter,
                                    const QString& FileName) override;
    std::optional<QString> SaveFile(const QString& Title, const QString& Filter,
                                    const QString& FileName) override;
    std::optional<QString> SelectFolder(const QString& Title, const QString& Folder) override;
    bool PrintDialog(QPrinter& Printer) override;
    bool PrinterSetup(QPrinter& Printer) override;
    std::optional<TColor> ColorDialog(TColor Initial) override;
    bool OpenDocument(const QString& FileOrAddress) override;
    bool PrintFile(const QString& FileName, const QString& PrinterName) override;

protected:
    // Records a message box as asked.
    void RecordMessage(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                       TModalResult DefaultButton);

private:
    std::optional<QString> NextFile(TDialogKind Kind, const QString& Title, const QString& Filter,
                                    const QString& FileName);
    bool NextPrint(TDialogKind Kind, QPrinter& Printer);

    std::deque<TModalResult> FMessageAnswers;
    std::deque<std::optional<QString>> FFileAnswers;
    std::deque<bool> FPrintAnswers;
    std::deque<std::optional<TColor>> FColorAnswers;
    std::deque<bool> FPrintFileAnswers;
    QString FPdfFileName;
    std::vector<TDialogRequest> FRequests;
};

// For end-to-end tests under a virtual display: message boxes are Qt's real ones, shown for
// the test to answer on the screen (and recorded, with the answer given); every other dialog
// is scripted as above.
class TRealMessageDialogService : public TScriptedDialogService {
public:
    TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                            TModalResult DefaultButton) override;
    // The answers the message boxes got, in order.
    const std::vector<TModalResult>& MessageAnswers() const { return FAnswers; }

private:
    TQtDialogService FScreen;
    std::vector<TModalResult> FAnswers;
};

// Installs a service for one scope and puts the previous one back afterwards.
template <class TService>
class TDialogServiceScope {
public:
    TDialogServiceScope() {
        auto Service = std::make_unique<TService>();
        FService = Service.get();
        FPrevious = SetDialogService(std::move(Service));
    }
    ~TDialogServiceScope() { SetDialogService(std::move(FPrevious)); }
    TDialogServiceScope(const TDialogServiceScope&) = delete;
    TDialogServiceScope& operator=(const TDialogServiceScope&) = delete;
    TService& operator*() { return *FService; }
    TService* operator->() { return FService; }

private:
    TService* FService;
    std::unique_ptr<IDialogService> FPrevious;
};
using TScriptedDialogScope = TDialogServiceScope<TScriptedDialogService>;
using TRealMessageDialogScope = TDialogServiceScope<TRealMessageDialogService>;
