// Printing prepared reports on a printer.

#include "platform/report_view/report_printing.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

#include "platform/report/report.h"
#include "platform/report/report_viewer.h"
#include "platform/ui/dialogs.h"

namespace {

// Marked noreturn so the calls below end their path; it always throws EReportError carrying the
// message.
[[noreturn]] void Fail(const QString& Message) { throw EReportError(S(Message)); }

// Output goes to FileName as PDF, and the job takes Title as its document name.
void SetUpPdf(QPrinter& Printer, const QString& FileName, const QString& Title) {
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(FileName);
    Printer.setDocName(Title);
    Printer.setCreator(QStringLiteral("Quorvane"));
}

// The printing every report of the program goes through.
class TPrinterViewer : public TReportViewer {
public:
    // A report printed through the registered viewer takes the same path as a direct call, with
    // the options and events passed on unchanged.
    bool Print(const TPreparedReport& Report, const QString& Title,
               const TReportPrintOptions& Options, const TReportOutputEvents& Events) override {
        return PrintPreparedReport(Report, Title, Options, Events);
    }
};

}  // namespace

void PrintPreparedReportTo(const TPreparedReport& Report, QPrinter& Printer,
                           const TReportOutputEvents& Events) {
    // An empty report opens no painter, so no print job or file is started.
    if (Report.Pages.empty()) return;
    QPainter Painter;
    if (!Painter.begin(&Printer)) {
        // The error names the output file when there is one, otherwise the printer; with neither,
        // it says there is no printer.
        const QString Target =
            Printer.outputFileName().isEmpty() ? Printer.printerName() : Printer.outputFileName();
        Fail(Target.isEmpty() ? QStringLiteral("Cannot print: there is no printer")
                              : QStringLiteral("Cannot print to \"%1\"").arg(Target));
    }
    // A printer that makes copies itself gets each page once.
    const int Copies = Printer.supportsMultipleCopies() ? 1 : std::max(1, Printer.copyCount());
    // The run counts every page of every copy: 3 copies of 4 pages on a printer that cannot copy
    // by itself gives 12.
    TReportOutputRun Run(Events, Copies * int(Report.Pages.size()));
    bool First = true;
    for (int Copy = 0; Copy < Copies; ++Copy)
        for (const TPreparedPage& Page : Report.Pages) {
            // Cancel is asked between pages, never before the first, and the job is aborted and
            // its file removed before EReportCancelled leaves, so no part-written file stays.
            if (!First && !Run.Continue()) {
                Printer.abort();
                if (Painter.isActive()) Painter.end();
                if (!Printer.outputFileName().isEmpty()) QFile::remove(Printer.outputFileName());
                const QString Name = Printer.docName().isEmpty() ? Report.Name : Printer.docName();
                throw EReportCancelled(S(QStringLiteral("Report \"%1\": printing was cancelled %2")
                                             .arg(Name, Run.Done())));
            }
            // The first page is the one begin() opened; every later page needs a new sheet.
            if (!First && !Printer.newPage()) Fail(QStringLiteral("The printer refused a page"));
            First = false;
            // Each page is fitted on its own into the printable area at the printer's resolution,
            // so pages of different sizes each get their own fit.
            PaintPreparedPage(Painter, Page,
                              FitPage(Page.Size(), PageArea(Printer, Printer.resolution())));
            Run.PageDone();
        }
    if (!Painter.end()) Fail(QStringLiteral("The printer could not finish the report"));
}

bool PrintPreparedReport(const TPreparedReport& Report, const QString& Title,
                         const TReportPrintOptions& Options, const TReportOutputEvents& Events) {
    // Nothing is set up and no dialog is shown for an empty report.
    if (Report.Pages.empty()) return false;
    QPrinter Printer(QPrinter::HighResolution);
    if (!Options.Printer.isEmpty()) Printer.setPrinterName(Options.Printer);
    if (!Options.FileName.isEmpty())
        SetUpPdf(Printer, Options.FileName, Title);
    else
        Printer.setDocName(Title);
    // A copy count of 0 or less is asked for as 1.
    Printer.setCopyCount(std::max(1, Options.Copies));
    // A printer that cannot print to the edge keeps its own margins; the page is fitted inside.
    const QPageLayout Layout = PreparedPageLayout(Report.Pages.front());
    // When the printer rejects the whole layout, only the paper size and orientation are set.
    if (!Printer.setPageLayout(Layout)) {
        Printer.setPageSize(Layout.pageSize());
        Printer.setPageOrientation(Layout.orientation());
    }
    // The dialog may change the printer and its settings; cancelling it prints nothing.
    if (Options.ShowDialog && !DialogService().PrintDialog(Printer)) return false;
    PrintPreparedReportTo(Report, Printer, Events);
    return true;
}

void PrintReportTo(TReport& Report, QPrinter& Printer) {
    Report.RunOutput(TReportWork::rwPrinting,
                     [&Printer](const TPreparedReport& Pages, const TReportOutputEvents& Events) {
                         PrintPreparedReportTo(Pages, Printer, Events);
                     });
}

void InstallReportViewer() {
    // The static viewer lives as long as the program, so the registered pointer stays valid;
    // calling again registers the same object.
    static TPrinterViewer Viewer;
    SetReportViewer(&Viewer);
}
