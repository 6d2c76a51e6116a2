// The report engine: lays a template out into prepared pages. Each design page starts a new
// page with its report title, then page header and column header; its master bands follow in
// order, each walking its dataset (header, groups' headers, a row per record that passes the
// row condition, groups' footers, footer); the summary closes the page's rows and the page
// footer sits at the bottom of every page. A band that does not fit above the page footer
// starts a new page, unless the page has nothing below its headers yet, so every page takes at
// least one band and the layout always ends. A growing memo makes its band as tall as its text
// needs, moving what lies below it down; a band taller than a page's room is cut at the foot
// of the page and goes on at the top of the next, so no line of a growing memo is lost.
// Aggregates count the rows printed before them: a group footer its group, a master's header,
// rows and footer that master, page headers and footers the page, title and summary the report.
// Every dataset a master band walks is disabled for controls while the engine runs and is put
// back on its record, with its controls enabled, however the engine ends.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/report/prepared_report.h"
#include "platform/report/report_datasets.h"
#include "platform/report/report_model.h"

// The most pages one report may have. Hotel reports run to hundreds of pages; a template or
// data that would make more is refused before it can exhaust time and memory.
inline constexpr int MaxPreparedPages = 10000;

struct TReportEngineEvents {
    std::function<void()> Start;
    std::function<void(int Percent)> Progress;  // in steps of five, then 100 at the end
    // Asked before every page but the first; false cancels preparing.
    std::function<bool()> Continue;
    std::function<void()> Stop;  // always, also after an error
};

// Raises EReportError naming the template, the band and the dataset or field at fault for an
// unknown dataset or field, a closed dataset, a text where a number belongs or a division by
// zero, and naming the template for more than MaxPreparedPages pages; EReportCancelled when
// Continue answers false. Errors raised by the datasets or the events pass through unchanged.
// How many looks the engine has made in this process: the objects printed from one template
// object share one look for as long as that object looks the same.
long long PreparedLookCount();

// Whether a report whose objects no row event changes makes each page's objects only when the
// page is first shown, printed or written (on by default); every row is still laid out, so the
// pages and their count are the same either way. Gives the setting before.
bool SetReportPagesMadeOnDemand(bool On);

// Whether a master band whose row condition names a text a field of its dataset must equal
// gives the dataset that condition as its filter while it walks it (on by default), and how
// many walks have been narrowed so. The band tests every record as before either way.
bool SetReportWalksNarrowedByFilters(bool On);
long long ReportWalksNarrowedByFilters();

std::shared_ptr<TPreparedReport> PrepareReportPages(const TReportTemplate& Template,
                                                    const std::vector<TReportDataSet*>& DataSets,
                                                    const QString& ReportName,
                                                    const TReportEngineEvents& Events);
