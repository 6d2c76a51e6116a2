// The dialog service's print-file call, as the scripted service records it and as the real
// one hands a file to the printing system (a stand-in spooler on the path), and the service of
// end-to-end tests that shows real message boxes while it scripts every other dialog.

#include "platform/ui/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include "gui_test_support.h"
#include "temp_dir.h"

namespace {

QString Q8(const std::string& Text) { return QString::fromStdString(Text); }

// A folder of stand-in printing programs (lp and soffice) put first on the path: each writes
// its arguments, one a line, into a log and ends with the exit code it is given.
struct TFakeSpooler {
    TTempDir Folder;
    std::string Log = Folder.File("spool.log");
    TScopedEnvironmentVariable Path{"PATH",
                                    Q8(Folder.File("bin")) + ':' + qEnvironmentVariable("PATH")};
    TScopedEnvironmentVariable LogName{"QUORVANE_FAKE_SPOOL_LOG", Q8(Log)};

    TFakeSpooler() {
        QDir().mkpath(Q8(Folder.File("bin")));
        for (const char* Program : {"lp", "soffice"}) {
            const std::string Script = Folder.File(std::string("bin/") + Program);
            WriteWholeFile(
                Script,
                "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$QUORVANE_FAKE_SPOOL_LOG\"\n"
                "exit ${QUORVANE_FAKE_SPOOL_EXIT:-0}\n");
            QFile::setPermissions(Q8(Script),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    // The program run and its arguments, one a line, the program's own name first.
    std::string Spooled() const {
        if (!QFile::exists(Q8(Log))) return "";
        std::string Lines = ReadWholeFile(Log);
        const size_t Slash = Lines.find_last_of('/', Lines.find('\n'));
        return Lines.substr(Slash + 1);
    }
};

}  // namespace

TEST(PrintFile, TheSpoolerPrintsWhatItCanAndTheOfficeSuiteTheRest) {
    const struct {
        const char* File;
        const char* Printer;
        const char* Program;
        QStringList Arguments;
    } Cases[] = {
        {"/docs/Invoice0007.pdf", "", "lp", {"/docs/Invoice0007.pdf"}},
        {"/docs/Invoice0007.pdf",
         "Front Desk",
         "lp",
         {"-d", "Front Desk", "/docs/Invoice0007.pdf"}},
        {"/docs/List.TXT", "HP", "lp", {"-d", "HP", "/docs/List.TXT"}},
        {"/docs/Invoice0007.doc", "", "soffice", {"--headless", "-p", "/docs/Invoice0007.doc"}},
        {"/docs/Invoice0007.doc",
         "HP",
         "soffice",
         {"--headless", "--pt", "HP", "/docs/Invoice0007.doc"}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.File);
        const TPrintFileCommand Command = PrintFileCommand(Case.File, Case.Printer);
        EXPECT_EQ(Command.Program, Case.Program);
        EXPECT_EQ(Command.Arguments, Case.Arguments);
    }
    // A name that looks like an option is passed as a full path.
    const TPrintFileCommand Dashed = PrintFileCommand("-o.pdf", "");
    EXPECT_EQ(Dashed.Arguments.last(), QDir::current().absoluteFilePath("-o.pdf"));
}

TEST(PrintFile, TheQtServiceHandsTheFileToThePrintingSystem) {
    TFakeSpooler Spooler;
    TTempDir Documents;
    const std::string Invoice = Documents.File("Invoice0007.pdf");
    const std::string Letter = Documents.File("Invoice0007.doc");
    WriteWholeFile(Invoice, "%PDF-1.4\n");
    WriteWholeFile(Letter, "document");
    TQtDialogService Service;

    EXPECT_TRUE(Service.PrintFile(Q8(Invoice), "Front Desk"));
    EXPECT_EQ(Spooler.Spooled(), "lp\n-d\nFront Desk\n" + Invoice + "\n");
    EXPECT_TRUE(Service.PrintFile(Q8(Letter), ""));
    EXPECT_EQ(Spooler.Spooled(), "soffice\n--headless\n-p\n" + Letter + "\n");

    {
        TScopedEnvironmentVariable Refusing("QUORVANE_FAKE_SPOOL_EXIT", "1");
        EXPECT_FALSE(Service.PrintFile(Q8(Invoice), "Front Desk"));
    }
    QFile::remove(Q8(Spooler.Log));
    EXPECT_FALSE(Service.PrintFile(Q8(Documents.File("missing.pdf")), ""));
    EXPECT_EQ(Spooler.Spooled(), "") << "a missing file reached the spooler";
    TScopedEnvironmentVariable NoPrinting("PATH", Q8(Documents.Path()));
    EXPECT_FALSE(Service.PrintFile(Q8(Invoice), ""));
}

TEST(PrintFile, TheScriptedServiceRecordsTheFileAndThePrinter) {
    TScriptedDialogScope Dialogs;
    EXPECT_TRUE(DialogService().PrintFile("/docs/Invoice0007.doc", ""));
    Dialogs->AnswerPrintFile(false);
    EXPECT_FALSE(DialogService().PrintFile("/docs/Invoice0008.pdf", "Front Desk"));
    EXPECT_TRUE(DialogService().PrintFile("/docs/Invoice0009.pdf", "Front Desk"));
    const std::vector<TDialogRequest> Printed = Dialogs->RequestsOf(TDialogKind::PrintFile);
    ASSERT_EQ(Printed.size(), 3u);
    EXPECT_EQ(Printed[0].FileName, "/docs/Invoice0007.doc");
    EXPECT_EQ(Printed[0].Text, "");
    EXPECT_EQ(Printed[1].FileName, "/docs/Invoice0008.pdf");
    EXPECT_EQ(Printed[1].Text, "Front Desk");
}

TEST(RealMessageDialogs, MessageBoxesAreShownAndAnsweredOnTheScreenOtherDialogsScripted) {
    TRealMessageDialogScope Dialogs;
    // The user on the virtual display: waits for the box, reads it, clicks No.
    QString Shown;
    QStringList ButtonTexts;
    QTimer User;
    User.setInterval(5);
    QObject::connect(&User, &QTimer::timeout, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box) return;
        User.stop();
        Shown = Box->text();
        for (QAbstractButton* Button : Box->buttons()) ButtonTexts << Button->text();
        ButtonTexts.sort();
        EXPECT_EQ(Box->defaultButton(), Box->button(QMessageBox::No));
        Box->button(QMessageBox::No)->click();
    });
    User.start();
    const TModalResult Answer =
        MessageDlg("Delete Invoice Record?", TMsgDlgType::mtConfirmation, mbYesNo, mrNo);
    EXPECT_EQ(Answer, mrNo);
    EXPECT_EQ(Shown, "Delete Invoice Record?");
    EXPECT_EQ(ButtonTexts, (QStringList{"&No", "&Yes"}));
    ASSERT_EQ(Dialogs->Requests().size(), 1u);
    EXPECT_EQ(Dialogs->Requests()[0].Text, "Delete Invoice Record?");
    EXPECT_EQ(Dialogs->MessageAnswers(), (std::vector<TModalResult>{mrNo}));

    // File and print dialogs take their scripted answers without a window.
    Dialogs->AnswerFile(QString("/docs/Arrivals List 01-03-2024.xlsx"));
    EXPECT_EQ(DialogService().SaveFile("Export", "Excel|*.xlsx", "Arrivals List"),
              std::optional<QString>("/docs/Arrivals List 01-03-2024.xlsx"));
    QPrinter Printer;
    Dialogs->AnswerPrint(false);
    EXPECT_FALSE(DialogService().PrintDialog(Printer));
    EXPECT_TRUE(DialogService().PrintFile("/docs/Invoice0007.doc", ""));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Dialogs->Requests().size(), 4u);
}
