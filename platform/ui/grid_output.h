// The grid on paper and in files: printing with a title and a job name (also to PDF), and
// export to Excel (xlsx, through libxlsxwriter) and to an HTML table. Each keeps the cells'
// texts, merged ranges, colours, bold and alignment, and leaves hidden columns out.
// A file that cannot be written raises EGridOutputError with the file's name.
#pragma once

#include <QString>

#include "platform/os/exception.h"

class QPrinter;
class TStringGrid;

QUORVANE_EXCEPTION_KIND(EGridOutputError, Exception);

// Writes the grid as an Excel workbook of one sheet. The workbook is always in the xlsx
// format, so a name ending in ".xls" gets the ending ".xlsx"; the name written is returned.
QString GridSaveToXLS(TStringGrid& Grid, const QString& FileName,
                      const QString& SheetName = QStringLiteral("Sheet1"));
// Writes the grid as a UTF-8 HTML page holding one table.
void GridSaveToHTML(TStringGrid& Grid, const QString& FileName, const QString& Title = {});
// Prints the grid at screen size, or scaled down to the page width but never below a legible
// size; what is still too wide or too long goes across more pages, each with the fixed columns
// and rows and the title above them. A grid wider than a portrait page is printed landscape.
// JobName names the print job.
void GridPrint(TStringGrid& Grid, QPrinter& Printer, const QString& Title, const QString& JobName);
// The same into a PDF file.
void GridPrintToPdf(TStringGrid& Grid, const QString& FileName, const QString& Title,
                    const QString& JobName);
