// Printing prepared reports on a printer (Qt Print Support): the print dialog of the dialog
// service, the printer's own margins and copies, and the viewer that gives every report of the
// program its printing.
#pragma once

#include <QString>

#include "platform/report/prepared_report.h"

class QPrinter;
class TReport;

// Prints every page on the printer as it is set up (paper, orientation, copies). Raises
// EReportError when the printer cannot be opened, and EReportCancelled when the events cancel
// it: the print job is aborted, and a file printed into is removed.
void PrintPreparedReportTo(const TPreparedReport& Report, QPrinter& Printer,
                           const TReportOutputEvents& Events = {});
// Prints with the options as the print job Title: the first page's paper and orientation, the
// dialog service's print dialog when asked, then PrintPreparedReportTo. False when there is
// nothing to print or the dialog was cancelled.
bool PrintPreparedReport(const TPreparedReport& Report, const QString& Title,
                         const TReportPrintOptions& Options,
                         const TReportOutputEvents& Events = {});
// Prints the report's prepared pages on a printer the caller has set up, as the report's
// printing work (refused while it works, with its progress events and cancel).
void PrintReportTo(TReport& Report, QPrinter& Printer);

// Registers the printing above with the report layer, so that TReport::Print prints through
// it. Called once where the program starts, and by the test programs' main.
void InstallReportViewer();
