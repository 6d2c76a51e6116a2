// Printing and exporting the grid.

#include "platform/ui/grid_output.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "platform/ui/grid.h"

namespace {

// The columns that are shown, in order.
std::vector<int> ShownColumns(const TStringGrid& Grid) {
    std::vector<int> Columns;
    for (int Col = 0; Col < Grid.ColCount(); ++Col)
        if (!Grid.IsHiddenColumn(Col)) Columns.push_back(Col);
    return Columns;
}

// What one output cell is: the base of a range (or a plain cell) and its size in shown columns.
struct TOutputCell {
    int Col, Row;  // grid position of the base
    int OutCol;    // index among the shown columns
    int SpanCols, SpanRows;
};

// Every cell to write, once per merged range, from the range's first shown column.
std::vector<TOutputCell> OutputCells(const TStringGrid& Grid, const std::vector<int>& Shown) {
    // OutIndex maps each grid column to its place among the shown columns, or -1 when hidden; the
    // loop below then walks shown columns only, row by row, so the cells come out ordered by row
    // and then by output column.
    std::vector<int> OutIndex(static_cast<size_t>(Grid.ColCount()), -1);
    for (size_t I = 0; I < Shown.size(); ++I) OutIndex[Shown[I]] = static_cast<int>(I);
    std::vector<TOutputCell> Cells;
    for (int Row = 0; Row < Grid.RowCount(); ++Row)
        for (int Col : Shown) {
            const TGridRect Range = Grid.CellRange(Col, Row);
            int FirstShown = Range.Left;
            while (FirstShown <= Range.Right && OutIndex[FirstShown] < 0) ++FirstShown;
            // A merged range is written once, at its top row and its first shown column. For
            // example, a range over columns 2 to 4 with column 2 hidden is taken at column 3, with
            // a span of 2.
            if (Col != FirstShown || Row != Range.Top) continue;
            int Span = 0;
            for (int C = Range.Left; C <= Range.Right; ++C) Span += OutIndex[C] >= 0 ? 1 : 0;
            // Col and Row keep the range's base, which may be a hidden column, while OutCol is
            // where the cell lands in the output.
            Cells.push_back({Range.Left, Range.Top, OutIndex[Col], Span, Range.RowCount()});
        }
    return Cells;
}

// Swaps the lowest and third bytes and drops the top one, giving the 0xRRGGBB form used by
// libxlsxwriter and the HTML colours; for example, 0x00336699 becomes 0x996633.
uint32_t RgbOf(TColor Color) {
    return ((Color & 0xFF) << 16) | (Color & 0xFF00) | ((Color >> 16) & 0xFF);
}

// Hands out one lxw_format per distinct combination of the cell's look, so cells that look alike
// share a format in the workbook instead of each adding one.
class TXlsxFormats {
public:
    explicit TXlsxFormats(lxw_workbook* Workbook) : FWorkbook(Workbook) {}

    lxw_format* For(const TStringGrid& Grid, int Col, int Row) {
        const TColor Background = Grid.CellColor(Col, Row);
        const TColor Font = Grid.FontColor(Col, Row);
        THAlign H;
        TVAlign V;
        Grid.CellAlignment(Col, Row, H, V);
        const auto Key =
            std::make_tuple(Background, Font, Grid.FontSize(Col, Row), Grid.FontBold(Col, Row),
                            Grid.WordWrap(Col, Row), static_cast<int>(H), static_cast<int>(V));
        auto Found = FFormats.find(Key);
        if (Found != FFormats.end()) return Found->second;
        lxw_format* Format = workbook_add_format(FWorkbook);
        // clNone, and any colour with a bit set in the top byte, get no fill, so such cells keep
        // the sheet's default background.
        if (Background != clNone && !(Background & 0xFF000000u)) {
            format_set_pattern(Format, LXW_PATTERN_SOLID);
            format_set_bg_color(Format, RgbOf(Background));
        }
        if (Font != clNone && !(Font & 0xFF000000u)) format_set_font_color(Format, RgbOf(Font));
        if (Grid.FontSize(Col, Row) > 0) format_set_font_size(Format, Grid.FontSize(Col, Row));
        if (Grid.FontBold(Col, Row)) format_set_bold(Format);
        if (Grid.WordWrap(Col, Row) || Grid.Cell(Col, Row).contains('\n'))
            format_set_text_wrap(Format);
        format_set_align(Format, H == THAlign::Left    ? LXW_ALIGN_LEFT
                                 : H == THAlign::Right ? LXW_ALIGN_RIGHT
                                                       : LXW_ALIGN_CENTER);
        format_set_align(Format, V == TVAlign::Top      ? LXW_ALIGN_VERTICAL_TOP
                                 : V == TVAlign::Bottom ? LXW_ALIGN_VERTICAL_BOTTOM
                                                        : LXW_ALIGN_VERTICAL_CENTER);
        FFormats.emplace(Key, Format);
        return Format;
    }

private:
    lxw_workbook* FWorkbook;
    std::map<std::tuple<TColor, TColor, int, bool, bool, int, int>, lxw_format*> FFormats;
};

// The message is What followed by the quoted name, for example: Cannot create the file "a.xlsx".
[[noreturn]] void Fail(const QString& What, const QString& FileName) {
    throw EGridOutputError(S(QStringLiteral("%1 \"%2\"").arg(What, FileName)));
}

// Pads to six lowercase hex digits, so RgbOf 0x0000FF gives "#0000ff".
QString HtmlColor(TColor Color) {
    return QStringLiteral("#%1").arg(RgbOf(Color), 6, 16, QLatin1Char('0'));
}

}  // namespace

QString GridSaveToXLS(TStringGrid& Grid, const QString& FileName, const QString& SheetName) {
    // LoadRows is called for every row after the fixed ones before any cell is read.
    Grid.LoadRows(Grid.FixedRows(), INT_MAX);
    QString Target = FileName;
    // Only the extension's case is kept, so "a.XLS" becomes "a.XLSx".
    if (Target.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive)) Target += 'x';
    const QByteArray Path = Target.toUtf8();
    // libxlsxwriter returns NULL here when it cannot set up the workbook; the file itself is only
    // written by workbook_close.
    lxw_workbook* Workbook = workbook_new(Path.constData());
    if (!Workbook) Fail(QStringLiteral("Cannot create the file"), Target);
    lxw_worksheet* Sheet = workbook_add_worksheet(Workbook, SheetName.toUtf8().constData());
    TXlsxFormats Formats(Workbook);
    const std::vector<int> Shown = ShownColumns(Grid);
    // Only shown columns get a sheet column, numbered by output position; pixel widths become
    // character units at 7 pixels each, so 70 pixels give 10.
    for (size_t I = 0; I < Shown.size(); ++I)
        worksheet_set_column(Sheet, static_cast<lxw_col_t>(I), static_cast<lxw_col_t>(I),
                             Grid.ColWidth(Shown[I]) / 7.0, nullptr);
    // Rows are not filtered, so grid row N is sheet row N; pixel heights become points at 0.75
    // each, so 20 pixels give 15 points.
    for (int Row = 0; Row < Grid.RowCount(); ++Row)
        worksheet_set_row(Sheet, static_cast<lxw_row_t>(Row), Grid.RowHeight(Row) * 0.75, nullptr);
    for (const TOutputCell& Cell : OutputCells(Grid, Shown)) {
        const QByteArray Text = Grid.Cell(Cell.Col, Cell.Row).toUtf8();
        lxw_format* Format = Formats.For(Grid, Cell.Col, Cell.Row);
        const auto Row = static_cast<lxw_row_t>(Cell.Row);
        const auto Col = static_cast<lxw_col_t>(Cell.OutCol);
        // A merged range carries its text and format in one call. A plain cell is written only
        // when it has text, or as a blank when it has a colour, so that the format still paints
        // it; other cells are left out of the sheet.
        if (Cell.SpanCols > 1 || Cell.SpanRows > 1)
            worksheet_merge_range(Sheet, Row, Col, static_cast<lxw_row_t>(Row + Cell.SpanRows - 1),
                                  static_cast<lxw_col_t>(Col + Cell.SpanCols - 1), Text.constData(),
                                  Format);
        else if (!Text.isEmpty())
            worksheet_write_string(Sheet, Row, Col, Text.constData(), Format);
        else if (Grid.CellColor(Cell.Col, Cell.Row) != clNone)
            worksheet_write_blank(Sheet, Row, Col, Format);
    }
    // Errors while writing surface only here, as EGridOutputError naming the xlsx name actually
    // used.
    if (workbook_close(Workbook) != LXW_NO_ERROR)
        Fail(QStringLiteral("Cannot write the file"), Target);
    return Target;
}

void GridSaveToHTML(TStringGrid& Grid, const QString& FileName, const QString& Title) {
    Grid.LoadRows(Grid.FixedRows(), INT_MAX);
    QString Html;
    Html += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
    Html += Title.toHtmlEscaped();
    Html += QStringLiteral(
        "</title>\n</head>\n<body>\n<table border=\"1\" cellspacing=\"0\" "
        "cellpadding=\"2\" style=\"border-collapse:collapse\">\n");
    const std::vector<int> Shown = ShownColumns(Grid);
    const std::vector<TOutputCell> Cells = OutputCells(Grid, Shown);
    // Next walks the cell list in step with the rows, which relies on OutputCells ordering it by
    // row. A row covered by a rowspan still gets its tr element, holding only the cells that start
    // in it.
    size_t Next = 0;
    for (int Row = 0; Row < Grid.RowCount(); ++Row) {
        Html += QStringLiteral("<tr style=\"height:%1px\">").arg(Grid.RowHeight(Row));
        for (; Next < Cells.size() && Cells[Next].Row == Row; ++Next) {
            const TOutputCell& Cell = Cells[Next];
            Html += QStringLiteral("<td");
            if (Cell.SpanCols > 1) Html += QStringLiteral(" colspan=\"%1\"").arg(Cell.SpanCols);
            if (Cell.SpanRows > 1) Html += QStringLiteral(" rowspan=\"%1\"").arg(Cell.SpanRows);
            QStringList Style;
            // Only single-column cells get a width; a spanned cell takes its width from the
            // columns it covers.
            if (Cell.SpanCols == 1)
                Style << QStringLiteral("width:%1px").arg(Grid.ColWidth(Cell.Col));
            const TColor Background = Grid.CellColor(Cell.Col, Cell.Row);
            // The same colour rule as in the xlsx formats: clNone and top-byte colours add no
            // style.
            if (Background != clNone && !(Background & 0xFF000000u))
                Style << QStringLiteral("background-color:") + HtmlColor(Background);
            const TColor Font = Grid.FontColor(Cell.Col, Cell.Row);
            if (Font != clNone && !(Font & 0xFF000000u))
                Style << QStringLiteral("color:") + HtmlColor(Font);
            if (Grid.FontBold(Cell.Col, Cell.Row)) Style << QStringLiteral("font-weight:bold");
            if (Grid.FontSize(Cell.Col, Cell.Row) > 0)
                Style << QStringLiteral("font-size:%1pt").arg(Grid.FontSize(Cell.Col, Cell.Row));
            THAlign H;
            TVAlign V;
            Grid.CellAlignment(Cell.Col, Cell.Row, H, V);
            Style << (H == THAlign::Left    ? QStringLiteral("text-align:left")
                      : H == THAlign::Right ? QStringLiteral("text-align:right")
                                            : QStringLiteral("text-align:center"));
            Style << (V == TVAlign::Top      ? QStringLiteral("vertical-align:top")
                      : V == TVAlign::Bottom ? QStringLiteral("vertical-align:bottom")
                                             : QStringLiteral("vertical-align:middle"));
            Html += QStringLiteral(" style=\"%1\">").arg(Style.join(';'));
            // Escaping comes first, so the inserted br tags are not escaped themselves.
            Html +=
                Grid.Cell(Cell.Col, Cell.Row).toHtmlEscaped().replace('\n', QStringLiteral("<br>"));
            Html += QStringLiteral("</td>");
        }
        Html += QStringLiteral("</tr>\n");
    }
    Html += QStringLiteral("</table>\n</body>\n</html>\n");
    QFile File(FileName);
    // Truncate drops any older, longer content; the page is built fully in memory before the file
    // is opened.
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail(QStringLiteral("Cannot create the file"), FileName);
    const QByteArray Bytes = Html.toUtf8();
    if (File.write(Bytes) != Bytes.size()) Fail(QStringLiteral("Cannot write the file"), FileName);
}

namespace {

// Below this share of the screen size a grid is printed across more pages instead: 9-point
// cell text stays near 7 points on paper.
constexpr double MinPrintFactor = 0.75;

// Splits Count items (from First) into runs whose sizes add up to at most Room each; every
// run holds at least one item.
std::vector<std::pair<int, int>> Bands(int First, int Count, int Room,
                                       const std::function<int(int)>& SizeOf) {
    // Runs are inclusive (first, last) pairs. Sizes 30, 40 and 50 with Room 80 give (0,1) and
    // (2,2). An item larger than Room still gets a run of its own, items of size 0 join the
    // current run, and First at or beyond Count gives no runs.
    std::vector<std::pair<int, int>> Result;
    int Start = First;
    while (Start < Count) {
        int End = Start, Used = SizeOf(Start);
        while (End + 1 < Count && Used + SizeOf(End + 1) <= Room) Used += SizeOf(++End);
        Result.emplace_back(Start, End);
        Start = End + 1;
    }
    return Result;
}

}  // namespace

void GridPrint(TStringGrid& Grid, QPrinter& Printer, const QString& Title, const QString& JobName) {
    Grid.LoadRows(Grid.FixedRows(), INT_MAX);
    Printer.setDocName(JobName);
    // For example, 1200 dots per inch gives 12.5 device pixels per screen pixel.
    const double Screen = Printer.resolution() / 96.0;  // device pixels per screen pixel
    // At least 1, since Width is a divisor in Factor below.
    const int Width = std::max(1, Grid.TotalWidth());
    // A grid wider than the page goes on landscape paper.
    if (Printer.pageLayout().orientation() == QPageLayout::Portrait &&
        Width > Printer.pageLayout().paintRectPixels(96).width())
        Printer.setPageOrientation(QPageLayout::Landscape);
    QPainter Painter;
    if (!Painter.begin(&Printer)) Fail(QStringLiteral("Cannot print to"), Printer.outputFileName());
    const QRect Page = Printer.pageLayout().paintRectPixels(Printer.resolution());
    // Screen-sized cells when they fit, otherwise scaled down to the page width, but never
    // below a legible size: what is still too wide is printed across several pages.
    const double Factor =
        std::clamp(Page.width() / (Screen * Width), std::min(1.0, MinPrintFactor), 1.0);
    const double Scale = Screen * Factor;
    // After Painter.scale, all drawing is in grid pixels, so the page is measured in them: 9000 /
    // (12.5 × 0.75) gives 960.
    const int PageWidth = static_cast<int>(Page.width() / Scale);
    const int PageHeight = static_cast<int>(Page.height() / Scale);
    Painter.scale(Scale, Scale);

    // The fixed parts are measured once and subtracted from each band's room, since they are
    // repeated on every page; hidden fixed columns count 0.
    int FixedWidth = 0, FixedHeight = 0;
    for (int Col = 0; Col < Grid.FixedCols(); ++Col)
        FixedWidth += Grid.IsHiddenColumn(Col) ? 0 : Grid.ColWidth(Col);
    for (int Row = 0; Row < Grid.FixedRows(); ++Row) FixedHeight += Grid.RowHeight(Row);
    int TitleHeight = 0;
    QFont TitleFont = Grid.font();
    if (!Title.isEmpty()) {
        TitleFont.setBold(true);
        // The title is 1.4 times the grid font's point size, in 96-dots-per-inch pixels, with room
        // for two lines of it.
        TitleFont.setPixelSize(static_cast<int>(TitleFont.pointSizeF() * 1.4 * 96.0 / 72.0));
        TitleHeight = QFontMetrics(TitleFont).height() * 2;
    }
    // The day columns across, the rooms down; the fixed columns and rows on every page.
    const auto Columns =
        Bands(Grid.FixedCols(), Grid.ColCount(), PageWidth - FixedWidth,
              [&](int Col) { return Grid.IsHiddenColumn(Col) ? 0 : Grid.ColWidth(Col); });
    const auto Rows =
        Bands(Grid.FixedRows(), Grid.RowCount(), PageHeight - TitleHeight - FixedHeight,
              [&](int Row) { return Grid.RowHeight(Row); });
    bool FirstPage = true;
    // Each page paints four blocks, each at its own offset below the title: the fixed corner, the
    // fixed rows over the page's columns, the fixed columns beside the page's rows, then the body.
    // newPage comes before every page except the first.
    auto PrintPage = [&](std::pair<int, int> Cols, std::pair<int, int> RowBand) {
        if (!FirstPage) Printer.newPage();
        FirstPage = false;
        if (!Title.isEmpty()) {
            Painter.setFont(TitleFont);
            Painter.setPen(Qt::black);
            Painter.drawText(QRect(0, 0, PageWidth, TitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             Title);
        }
        const int Top = TitleHeight;
        const int LastFixedCol = Grid.FixedCols() - 1, LastFixedRow = Grid.FixedRows() - 1;
        Grid.PaintBlock(Painter, TGridRect{0, 0, LastFixedCol, LastFixedRow}, QPoint(0, Top));
        Grid.PaintBlock(Painter, TGridRect{Cols.first, 0, Cols.second, LastFixedRow},
                        QPoint(FixedWidth, Top));
        Grid.PaintBlock(Painter, TGridRect{0, RowBand.first, LastFixedCol, RowBand.second},
                        QPoint(0, Top + FixedHeight));
        Grid.PaintBlock(Painter, TGridRect{Cols.first, RowBand.first, Cols.second, RowBand.second},
                        QPoint(FixedWidth, Top + FixedHeight));
    };
    // An empty band (first 0, last -1) stands in when there are no non-fixed columns or rows, so
    // at least one page is printed, holding the title and the fixed parts.
    const std::pair<int, int> None{0, -1};
    for (const auto& Cols : Columns.empty() ? std::vector{None} : Columns)
        for (const auto& RowBand : Rows.empty() ? std::vector{None} : Rows)
            PrintPage(Cols, RowBand);
    // Ending the painter finishes the print job or the file.
    Painter.end();
}

void GridPrintToPdf(TStringGrid& Grid, const QString& FileName, const QString& Title,
                    const QString& JobName) {
    // High resolution sets the printer's resolution that GridPrint scales to; the PDF then gets
    // the same layout, orientation and paging as paper.
    QPrinter Printer(QPrinter::HighResolution);
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(FileName);
    GridPrint(Grid, Printer, Title, JobName);
}
