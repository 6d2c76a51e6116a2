// How a report reaches the windows over it: the place that shows its prepared pages (a
// preview) and the printing of them on a printer. Both live in the report view above the GUI
// layer; the report layer, which draws and writes pages without any widget or printer, knows
// them only through these interfaces. The printing is registered once where the program starts.
#pragma once

#include <memory>

class QObject;
class QString;
struct TPreparedReport;
struct TReportOutputEvents;
struct TReportPrintOptions;

// A place that shows prepared pages.
class TReportPageView {
public:
    virtual ~TReportPageView() = default;
    // Shows these pages from the first; none: shows no page.
    virtual void ShowReport(std::shared_ptr<const TPreparedReport> Report) = 0;
    // The object whose destruction ends the view: a report forgets a view that is gone.
    virtual QObject* PageViewObject() = 0;
};

// The printing of prepared pages.
class TReportViewer {
public:
    virtual ~TReportViewer() = default;
    // Prints the pages with the options as the print job Title (the print dialog when the
    // options ask for it). False when there is nothing to print or the dialog was cancelled.
    virtual bool Print(const TPreparedReport& Report, const QString& Title,
                       const TReportPrintOptions& Options, const TReportOutputEvents& Events) = 0;
};

// The viewer every report prints through; none until one is registered (a report then refuses
// to print). REQUIRES: Viewer outlives its registration.
void SetReportViewer(TReportViewer* Viewer);
TReportViewer* ReportViewer();
