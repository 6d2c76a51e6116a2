// The report object the program works with (the data module's frxMAIN, the printed sheet's
// frxReport1): it loads a template file, lets the program find memos and pictures by name and
// change them, prepares the pages from the report datasets registered with it, shows them in
// its preview, prints them through the registered viewer (report_viewer.h) and writes them as
// PDF. Preparing drops the pages of the last run; the pages already handed to a preview stay
// there until that preview gets others.
// The progress events bracket every preparation, printing and PDF writing: start, progress (0
// to 100), and stop, which also comes when the work fails. Between pages the report handles
// the application's pending events, so that a cancel (Cancel, or closing the window named by
// SetCancelWindow) stops the work cleanly before its next page and raises EReportCancelled.
// While the report works it refuses to start other work or to drop its template.
#pragma once

#include <QPageSize>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/report/prepared_report.h"
#include "platform/report/report_datasets.h"
#include "platform/report/report_model.h"
#include "platform/report/report_viewer.h"

class QObject;

// What a report is doing.
enum class TReportWork { rwNone, rwPreparing, rwPrinting, rwExporting };

class TReport {
public:
    explicit TReport(QString Name);
    ~TReport();
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    // The instance's name ("frxMAIN").
    const QString& Name() const { return FName; }

    // Drops the template, the prepared pages and the report name; the report is empty. Raises
    // EReportError while the report works.
    void Clear();
    // Clears the report (raising while it works) and loads a template. A missing file raises
    // EReportError when
    // ExceptionIfNotFound, otherwise answers false and leaves the report empty. A damaged
    // template always raises, naming the file and the line, and leaves the report empty.
    bool LoadFromFile(const QString& FileName, bool ExceptionIfNotFound = true);
    // The template loaded; none while the report is empty.
    const TReportTemplate* Template() const { return FTemplate.get(); }

    // The object, memo, picture or page of that name, the case of letters aside; none when the
    // loaded template has none (or nothing is loaded).
    TReportObject* FindObject(const QString& Name) const;
    TReportMemo* FindMemo(const QString& Name) const;
    TReportPicture* FindPicture(const QString& Name) const;
    TReportPage* FindPage(const QString& Name) const;

    // The name of the report's print job and PDF title: the one set here, else the template's.
    QString ReportName() const;
    void SetReportName(const QString& Name) { FReportName = Name; }

    // REQUIRES: DataSet outlives the report or is removed first. Both raise EReportError while
    // the report works.
    void AddDataSet(TReportDataSet* DataSet);
    void RemoveDataSet(TReportDataSet* DataSet);
    const std::vector<TReportDataSet*>& DataSets() const { return FDataSets; }

    // Where prepared pages are shown; none: nowhere.
    void SetPreview(TReportPageView* Preview);
    TReportPageView* Preview() const;

    // Lays the template out from the datasets (an empty report gives no pages) and hands the
    // pages to the preview. Raises EReportError for a report that cannot be laid out (see
    // PrepareReportPages) and EReportCancelled for a cancel; the last pages are gone either way.
    void PrepareReport();
    const TPreparedReport& PreparedReport() const { return *FPrepared; }
    int PreparedPageCount() const { return int(FPrepared->Pages.size()); }

    TReportPrintOptions& PrintOptions() { return FPrintOptions; }
    // Prints the prepared pages with the print options through the registered viewer; false
    // when there is nothing to print or the print dialog was cancelled. Raises EReportError
    // when no viewer is registered.
    bool Print();
    // Runs Output over the prepared pages as the report's work of that kind (an output the
    // layers above make, such as printing on a printer set up by the caller): refused while
    // the report works, with the report's progress events and cancel.
    void RunOutput(TReportWork Work,
                   const std::function<void(const TPreparedReport& Pages,
                                            const TReportOutputEvents& Events)>& Output);
    // Writes the prepared pages into a PDF file, on their own paper or on Paper.
    void ExportToPdf(const QString& FileName, const std::optional<QPageSize>& Paper = std::nullopt);

    // What the report is doing now (rwNone when idle).
    TReportWork Work() const { return FWork; }
    // Asks the work under way to stop before its next page; nothing when the report is idle.
    void Cancel();
    // Closing this window (its close button, Esc) while the report works cancels the work and
    // leaves the window open for the stop event to hide; none: no window cancels.
    void SetCancelWindow(QObject* Window);

    std::function<void(TReport& Sender)> OnProgressStart;
    std::function<void(TReport& Sender, int Progress)> OnProgress;
    std::function<void(TReport& Sender)> OnProgressStop;

private:
    class TWorkScope;
    void CheckIdle() const;
    // Between pages: handles pending events and answers whether to go on.
    bool ContinueWork();
    TReportOutputEvents OutputEvents();

    QString FName;
    QString FReportName;
    std::unique_ptr<TReportTemplate> FTemplate;
    std::shared_ptr<const TPreparedReport> FPrepared;
    std::vector<TReportDataSet*> FDataSets;
    TReportPageView* FPreview = nullptr;
    QPointer<QObject> FPreviewObject;
    TReportPrintOptions FPrintOptions;
    TReportWork FWork = TReportWork::rwNone;
    bool FCancelRequested = false;
    QPointer<QObject> FCancelWindow;
    std::unique_ptr<QObject> FCancelFilter;
};
