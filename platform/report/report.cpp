// The report object.

#include "platform/report/report.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <algorithm>

#include "platform/report/report_engine.h"
#include "platform/report/template_reader.h"

namespace {

// The viewer set by SetReportViewer is one for the whole process and shared by every report. Print
// refuses to run while it is null.
TReportViewer* RegisteredViewer = nullptr;

// Turns the closing of a progress window into a cancel while the report works.
class TCancelFilter : public QObject {
public:
    explicit TCancelFilter(TReport& Report) : LReport(Report) {}

protected:
    // Only a Close that arrives during work is swallowed. The report is asked to cancel and the
    // event is ignored, so the window stays open until the work reads the cancel through
    // ContinueWork. Any other event, or a close while the report is idle, passes on.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Close || LReport.Work() == TReportWork::rwNone)
            return QObject::eventFilter(Watched, Event);
        LReport.Cancel();
        Event->ignore();
        return true;
    }

private:
    TReport& LReport;
};

}  // namespace

// Marks the report busy with one kind of work for as long as it lives.
class TReport::TWorkScope {
public:
    // CheckIdle throws before FWork is overwritten, so starting work while other work runs fails
    // and leaves the running work marked. A cancel left over from before is cleared.
    TWorkScope(TReport& Report, TReportWork Work) : FReport(Report) {
        FReport.CheckIdle();
        FReport.FWork = Work;
        FReport.FCancelRequested = false;
    }
    // This runs however the work ends, exceptions included. The report goes back to idle, and a
    // cancel asked for during this work does not reach the next one.
    ~TWorkScope() {
        FReport.FWork = TReportWork::rwNone;
        FReport.FCancelRequested = false;
    }
    TWorkScope(const TWorkScope&) = delete;
    TWorkScope& operator=(const TWorkScope&) = delete;

private:
    TReport& FReport;
};

// A new report holds an empty prepared report, so printing or writing before PrepareReport handles
// no pages.
TReport::TReport(QString Name)
    : FName(std::move(Name)), FPrepared(std::make_shared<TPreparedReport>()) {}

TReport::~TReport() = default;

// Returns when idle. Otherwise it throws an EReportError naming the report and its work, for
// example: Report "Sales" is being printed.
void TReport::CheckIdle() const {
    const char* Doing = nullptr;
    switch (FWork) {
        case TReportWork::rwNone:
            return;
        case TReportWork::rwPreparing:
            Doing = "is being prepared already";
            break;
        case TReportWork::rwPrinting:
            Doing = "is being printed";
            break;
        case TReportWork::rwExporting:
            Doing = "is being written to a PDF file";
            break;
    }
    throw EReportError(S("Report \"" + FName + "\" ") + Doing);
}

// A cancel asked for while idle is dropped, so it cannot stop work started later.
void TReport::Cancel() {
    if (FWork != TReportWork::rwNone) FCancelRequested = true;
}

void SetReportViewer(TReportViewer* Viewer) { RegisteredViewer = Viewer; }

TReportViewer* ReportViewer() { return RegisteredViewer; }

// The filter is moved from the old window to the new one. It is made on first use and reused after
// that, and a null Window only detaches it.
void TReport::SetCancelWindow(QObject* Window) {
    if (FCancelWindow && FCancelFilter) FCancelWindow->removeEventFilter(FCancelFilter.get());
    FCancelWindow = Window;
    if (!Window) return;
    if (!FCancelFilter) FCancelFilter = std::make_unique<TCancelFilter>(*this);
    Window->installEventFilter(FCancelFilter.get());
}

bool TReport::ContinueWork() {
    // The progress window's close button and Esc arrive here.
    QCoreApplication::processEvents();
    // This answers false once Cancel was called during this work, which stops the output between
    // pages.
    return !FCancelRequested;
}

// Each event looks up its handler when it is called, so a handler set or cleared during work takes
// effect. The lambdas capture this, so the events must not outlive the report.
TReportOutputEvents TReport::OutputEvents() {
    TReportOutputEvents Events;
    Events.Start = [this] {
        if (OnProgressStart) OnProgressStart(*this);
    };
    Events.Progress = [this](int Percent) {
        if (OnProgress) OnProgress(*this, Percent);
    };
    Events.Continue = [this] { return ContinueWork(); };
    Events.Stop = [this] {
        if (OnProgressStop) OnProgressStop(*this);
    };
    return Events;
}

// The prepared report is replaced, not emptied, so anything still holding the old shared pointer
// keeps its pages.
void TReport::Clear() {
    CheckIdle();
    FTemplate.reset();
    FPrepared = std::make_shared<TPreparedReport>();
    FReportName.clear();
}

// Clear runs first, so a missing file still leaves the report without a template.
// ExceptionIfNotFound then chooses between returning false and throwing.
bool TReport::LoadFromFile(const QString& FileName, bool ExceptionIfNotFound) {
    Clear();
    if (!QFileInfo(FileName).isFile()) {
        if (!ExceptionIfNotFound) return false;
        throw EReportError(S(QStringLiteral("Report template \"%1\" not found").arg(FileName)));
    }
    FTemplate = ReadReportTemplate(FileName);
    return true;
}

TReportObject* TReport::FindObject(const QString& Name) const {
    return FTemplate ? FTemplate->FindObject(Name) : nullptr;
}

// The kind is checked before the cast. An object of another kind gives null, just as a missing
// name does.
TReportMemo* TReport::FindMemo(const QString& Name) const {
    TReportObject* Object = FindObject(Name);
    return Object != nullptr && Object->Kind() == TReportObjectKind::Memo
               ? static_cast<TReportMemo*>(Object)
               : nullptr;
}

TReportPicture* TReport::FindPicture(const QString& Name) const {
    TReportObject* Object = FindObject(Name);
    return Object != nullptr && Object->Kind() == TReportObjectKind::Picture
               ? static_cast<TReportPicture*>(Object)
               : nullptr;
}

TReportPage* TReport::FindPage(const QString& Name) const {
    return FTemplate ? FTemplate->FindPage(Name) : nullptr;
}

// A name set in FReportName wins over the template's title; with neither, the name is empty.
QString TReport::ReportName() const {
    if (!FReportName.isEmpty()) return FReportName;
    return FTemplate ? FTemplate->Title : QString();
}

// Null and a data set already listed are ignored, so each data set appears once.
void TReport::AddDataSet(TReportDataSet* DataSet) {
    CheckIdle();
    if (DataSet != nullptr &&
        std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end())
        FDataSets.push_back(DataSet);
}

void TReport::RemoveDataSet(TReportDataSet* DataSet) {
    CheckIdle();
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
}

void TReport::SetPreview(TReportPageView* Preview) {
    FPreview = Preview;
    FPreviewObject = Preview ? Preview->PageViewObject() : nullptr;
}

// The view is returned only while FPreviewObject, taken from the view in SetPreview, is not null.
TReportPageView* TReport::Preview() const { return FPreviewObject ? FPreview : nullptr; }

void TReport::PrepareReport() {
    TWorkScope Working(*this, TReportWork::rwPreparing);
    // The old pages are dropped before preparing starts, so a failed or cancelled run leaves an
    // empty report and not the previous one.
    FPrepared = std::make_shared<TPreparedReport>();
    const TReportOutputEvents Output = OutputEvents();
    TReportEngineEvents Events;
    Events.Start = Output.Start;
    Events.Progress = Output.Progress;
    Events.Continue = Output.Continue;
    Events.Stop = Output.Stop;
    try {
        if (FTemplate) {
            FPrepared = PrepareReportPages(*FTemplate, FDataSets, ReportName(), Events);
        } else {
            // Without a template, Start and Stop still come as a pair, so progress handlers see a
            // whole run.
            Events.Start();
            Events.Stop();
        }
    } catch (...) {
        // The preview is refreshed even on failure, showing whatever FPrepared holds, before the
        // exception goes on.
        if (TReportPageView* View = Preview()) View->ShowReport(FPrepared);
        throw;
    }
    if (TReportPageView* View = Preview()) View->ShowReport(FPrepared);
}

bool TReport::Print() {
    // The missing viewer is reported before the report is marked busy. Print returns whatever the
    // viewer answers.
    TReportViewer* Viewer = ReportViewer();
    if (!Viewer)
        throw EReportError(S("Report \"" + FName + "\" cannot be printed: no printing is set up"));
    bool Printed = false;
    RunOutput(TReportWork::rwPrinting,
              [&](const TPreparedReport& Pages, const TReportOutputEvents& Events) {
                  Printed = Viewer->Print(Pages, ReportName(), FPrintOptions, Events);
              });
    return Printed;
}

void TReport::RunOutput(TReportWork Work,
                        const std::function<void(const TPreparedReport& Pages,
                                                 const TReportOutputEvents& Events)>& Output) {
    TWorkScope Working(*this, Work);
    // The output keeps its own reference to the pages for as long as it runs.
    const std::shared_ptr<const TPreparedReport> Pages = FPrepared;
    Output(*Pages, OutputEvents());
}

void TReport::ExportToPdf(const QString& FileName, const std::optional<QPageSize>& Paper) {
    RunOutput(TReportWork::rwExporting,
              [&](const TPreparedReport& Pages, const TReportOutputEvents& Events) {
                  ExportPreparedReportToPdf(Pages, ReportName(), FileName, Paper, Events);
              });
}
