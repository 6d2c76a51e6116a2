// The booking sheet's grid: the empty sheet of a year, rooms and dates turned into rows and
// columns and back, the occupancy row, and the lines painted over the grid.

#include <QAction>
#include <QPainter>
#include <QTabBar>
#include <cmath>

#include "app/hotel/data_module.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/yes_no.h"
#include "app/shell/main_window.h"
#include "app/shell/sheet_grid.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

namespace {

// The sheet's fixed rows sit above the room rows: row 0 holds the month heads, row 1 the day heads
// and row 2 the occupancy counts. The first room is therefore on row 3.
constexpr int SheetFixedRows = 3;
constexpr TColor Silver = 0xC0C0C0;
constexpr TColor LightGrey = 0xCDCDCD;

int DaysInYear(int Year) { return IsLeapYear(Year) ? 366 : 365; }

TDateTime FirstOfYear() { return EncodeDate(SheetYear, 1, 1); }

// Day of the year (1 for 1 January) of a date.
int DayOfYear(TDateTime Value) {
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Value, Year, Month, Day);
    // Taking the floor drops any time of day before the difference is taken. For example, 1
    // February at 15:00 gives 31 + 1 = 32.
    return static_cast<int>(std::floor(Value) - EncodeDate(Year, 1, 1)) + 1;
}

// Whether a day of the year is the last of a month other than December.
bool IsMonthEnd(int Year, int DayOfTheYear) {
    // Month lengths from January through November are added up, and the total is compared with the
    // day after each month. Day 31 matches January's end, and day 59 matches February's end in a
    // common year. The year's last day never matches because the loop stops before December.
    int Days = 0;
    for (int Month = 1; Month < 12; ++Month) {
        Days += static_cast<int>(EncodeDate(Year, Month + 1, 1) - EncodeDate(Year, Month, 1));
        if (Days == DayOfTheYear) return true;
    }
    return false;
}

QString ConfigText(const char* Key) {
    return Q(DATAForm->SKNQueryConfig->FieldByName(Key)->AsString());
}

// The occupancy cell's colour for a rounded percentage.
TColor OccupancyColor(long Percent) {
    // The percentage is on a 0 to 100 scale, and each band's upper bound is exclusive. For
    // example, 25 falls in the "< 50" band, and anything of 100 or more gets the last colour.
    if (Percent <= 0) return 0xFFFFFF;
    if (Percent < 25) return 0x9DFF9D;
    if (Percent < 50) return 0x80FFFF;
    if (Percent < 75) return 0x6F9DFF;
    if (Percent < 100) return 0x8080FF;
    return 0x0000FF;
}

void LineAt(QPainter& Canvas, const QColor& Color, int Width, QPoint From, QPoint To) {
    // The line is drawn as Width one-pixel lines. A vertical line steps left and a horizontal one
    // steps up, so a thicker edge grows into the cell from its right or bottom border.
    Canvas.setPen(QPen(Color, 1));
    for (int i = 0; i < Width; ++i) {
        const QPoint Step = From.x() == To.x() ? QPoint(-i, 0) : QPoint(0, -i);
        Canvas.drawLine(From + Step, To + Step);
    }
}

void RightEdge(QPainter& Canvas, const QRect& R, TColor Color, int Width = 1) {
    LineAt(Canvas, ToQColor(Color), Width, R.topRight(), R.bottomRight());
}

void BottomEdge(QPainter& Canvas, const QRect& R, TColor Color, int Width = 1) {
    LineAt(Canvas, ToQColor(Color), Width, R.bottomLeft(), R.bottomRight());
}

}  // namespace

namespace {

// A month's tab over the sheet ("JUN '26") and its head over the days ("  June '2026"), in the
// language's month names.
QString MonthTabText(int Month) {
    // The year keeps its last two digits, padded with a zero, so 2005 shows as "'05". Month is 1
    // to 12 and indexes the zero-based name array.
    return Q(FormatSettings().ShortMonthNames[size_t(Month - 1)]).toUpper() + " '" +
           QString::number(SheetYear % 100).rightJustified(2, '0');
}

QString MonthHeadText(int Month) {
    return "  " + Q(FormatSettings().LongMonthNames[size_t(Month - 1)]) + " '" +
           QString::number(SheetYear);
}

}  // namespace

void TFormMain::CreateSheet() {
    while (TabControl1->count() > 0) TabControl1->removeTab(0);
    // The tab order is one message tab, then the twelve months at indexes 1 to 12, then another
    // message tab, making 14 in all. RetranslateSheet relies on this layout.
    TabControl1->addTab(Message("IDS_81"));
    for (int Month = 1; Month <= 12; ++Month) TabControl1->addTab(MonthTabText(Month));
    TabControl1->addTab(Message("IDS_82"));
    BuildSheetGrid(*AdvStringGrid1, AdvTrackBar1->Position());
}

void TFormMain::RetranslateSheet() {
    // Month tab texts are rewritten only when the tab bar has exactly the 14 tabs that CreateSheet
    // adds, so that tab index Month is that month's tab.
    if (TabControl1->count() == 14)
        for (int Month = 1; Month <= 12; ++Month)
            TabControl1->setTabText(Month, MonthTabText(Month));
    TStringGrid& Grid = *AdvStringGrid1;
    // The header rows are rewritten only after the data module exists and the grid already has a
    // column for every day of SheetYear. Otherwise the month columns would fall outside the grid.
    if (!DATAForm.Assigned() || Grid.ColCount() < FirstDayCol + DaysInYear(SheetYear)) return;
    WriteMonthHeaders(Grid);
    WriteDayHeaders(Grid, AdvTrackBar1->Position() > 9);
}

void WriteMonthHeaders(TStringGrid& Grid) {
    const TDateTime First = FirstOfYear();
    // A month's head goes in the column of its first day, which is FirstDayCol plus the days since
    // 1 January. In a common year, March's head lands 59 columns past FirstDayCol.
    for (int Month = 1; Month <= 12; ++Month)
        Grid.SetCell(FirstDayCol + static_cast<int>(EncodeDate(SheetYear, Month, 1) - First), 0,
                     MonthHeadText(Month));
}

void BuildSheetGrid(TStringGrid& Grid, int Zoom) {
    TDATAForm& Data = *DATAForm;
    Grid.ClearAll();
    const int Days = DaysInYear(SheetYear);
    // There is one column per day after the room columns, so a leap year adds one column.
    Grid.SetColCount(FirstDayCol + Days);

    OpenSheetRooms(*Data.SKNRooms);
    TSKNQuery& Rooms = *Data.SKNRooms;
    if (!Rooms.IsEmpty()) {
        // Row count is set only when there are rooms. Each room takes one row under the three
        // fixed rows, in the order the query returns them.
        Grid.SetRowCount(Rooms.RecordCount() + SheetFixedRows);
        int Row = SheetFixedRows;
        for (Rooms.First(); !Rooms.Eof(); Rooms.Next(), ++Row) {
            Grid.SetCell(0, Row, Q(Rooms.FieldByName("RoomNo")->AsString()));
            Grid.SetCell(1, Row, Q(Rooms.FieldByName("Description")->AsString()));
            Grid.SetPicture(2, Row, NamedPicture(Q(Rooms.FieldByName("RoomStatus")->AsString())));
            // Every day cell of the room's row is painted in the room's own colour, which comes
            // from the colour text stored with the room.
            const TColor RoomColor = StringToColor(Rooms.FieldByName("Color")->AsString());
            for (int Col = FirstDayCol; Col < Grid.ColCount(); ++Col)
                Grid.SetCellColor(Col, Row, RoomColor);
        }
        // The query is rewound to its first record after the walk.
        Rooms.First();
    }

    for (int Col = FirstDayCol; Col < Grid.ColCount(); ++Col) {
        // Row 1 wraps its day heads over two lines. Row 2, the occupancy row, starts white until
        // CountSheetOccupancy colours it.
        Grid.SetWordWrap(Col, 1, true);
        Grid.SetCellColor(Col, 2, 0xFFFFFF);
    }
    // The day headers with short day names, and the weekends marked.
    WriteDayHeaders(Grid, false);
    // This is the height of row 1, which holds the wrapped two-line day heads.
    Grid.SetRowHeight(1, 33);

    const TDateTime First = FirstOfYear();
    for (int Month = 1; Month <= 12; ++Month) {
        const TDateTime Start = EncodeDate(SheetYear, Month, 1);
        const TDateTime End =
            Month == 12 ? EncodeDate(SheetYear + 1, 1, 1) : EncodeDate(SheetYear, Month + 1, 1);
        const int Col = FirstDayCol + static_cast<int>(Start - First);
        Grid.MergeCells(Col, 0, static_cast<int>(End - Start), 1);
        Grid.SetFontBold(Col, 0, true);
        Grid.SetCellColor(Col, 0, 0xFFFFFF);
    }

    WriteMonthHeaders(Grid);

    // The corner over the room columns and the three fixed rows becomes one merged cell holding
    // the company name.
    Grid.MergeCells(0, 0, FirstDayCol, SheetFixedRows);
    Grid.SetCell(0, 0, ConfigText("Company.Name"));
    Grid.SetFontSize(0, 0, 14);
    Grid.SetFontBold(0, 0, true);

    // The header rows follow the column-width zoom.
    SizeSheetHeaders(Grid, Zoom);
    FitSheetRoomColumns(Grid);
}

void FitSheetRoomColumns(TStringGrid& Grid) {
    // Every room column except the last before the day columns is widened to its widest room text.
    // A column is never narrowed below its current width.
    for (int Col = 0; Col < FirstDayCol - 1; ++Col) {
        int Width = Grid.ColWidth(Col);
        for (int Row = SheetFixedRows; Row < Grid.RowCount(); ++Row)
            Width = std::max(Width, Grid.CellTextSize(Col, Row).width());
        Grid.SetColWidth(Col, Width);
    }
    int Corner = 0;
    for (int Col = 0; Col < FirstDayCol; ++Col) Corner += Grid.ColWidth(Col);
    const int Name = Grid.CellTextSize(0, 0).width();
    // If the company name is wider than the corner, column 1 takes up the difference. For example,
    // a 200-pixel corner and a 260-pixel name widen column 1 by 60.
    if (Name > Corner) Grid.SetColWidth(1, Grid.ColWidth(1) + Name - Corner);
}

QString TFormMain::RetrieveSortNo_RoomID(const QString& RoomID) {
    TSKNQuery& Rooms = *DATAForm->ReportArrivalsDepartures;
    int32_t ID = 0;
    // An ID that is not an integer answers an empty string, and so does an ID with no matching
    // room.
    if (!TryStrToInt(S(RoomID), ID)) return QString();
    OpenRoomOfID(Rooms, ID);
    return Rooms.IsEmpty() ? QString() : Q(Rooms.FieldByName("SortNo")->AsString());
}

QString TFormMain::RetrieveRoomID_SortNo(const QString& SortNo) {
    TSKNQuery& Rooms = *DATAForm->ReportArrivalsDepartures;
    int32_t Number = 0;
    // A sort number that is not an integer, or one that matches no room, answers an empty string.
    if (!TryStrToInt(S(SortNo), Number)) return QString();
    OpenRoomOfSortNo(Rooms, Number);
    return Rooms.IsEmpty() ? QString() : Q(Rooms.FieldByName("ID")->AsString());
}

// Column FirstDayCol is 1 January, and each later column is one day after the previous.
TDateTime TFormMain::ColumnDate(int Col) { return FirstOfYear() + (Col - FirstDayCol); }

QString TFormMain::RowRoomID(int Row) {
    // A row maps to a room by sort number, so row 3 is the room with sort number 1. RoomRow is the
    // inverse mapping.
    return RetrieveRoomID_SortNo(QString::number(Row - SheetFixedRows + 1));
}

bool TFormMain::RoomDayCellSelected() const {
    const TStringGrid& Grid = *AdvStringGrid1;
    // The current cell must be a day column on a room row and within the grid's bounds.
    return Grid.Col() >= FirstDayCol && Grid.Row() >= Grid.FixedRows() &&
           Grid.Col() < Grid.ColCount() && Grid.Row() < Grid.RowCount();
}

int TFormMain::RoomRow(const QString& RoomID) {
    return StrToInt(S(RetrieveSortNo_RoomID(RoomID))) + SheetFixedRows - 1;
}

// A day count of 0 gives 1 January of SheetYear.
void TFormMain::daysToDate(int days) { DateText = Q(DateToStr(FirstOfYear() + days)); }

void TFormMain::CalculateSheetOccLevels() {
    // The two menu checks reflect which form the occupancy row was written in.
    const bool ShowPercent = CountSheetOccupancy(*AdvStringGrid1);
    ShowOccupancyLevels->setChecked(ShowPercent);
    ShowAvailableRooms->setChecked(!ShowPercent);
}

bool CountSheetOccupancy(TStringGrid& Grid) {
    const bool ShowPercent = StrToBool(S(ConfigText("Screen.OccPrecent")));
    // Every non-fixed row is counted as a room. A cell whose text is exactly one space counts as
    // taken.
    const int Rooms = Grid.RowCount() - SheetFixedRows;
    for (int Col = FirstDayCol; Col < Grid.ColCount(); ++Col) {
        int Taken = 0;
        for (int Row = SheetFixedRows; Row < Grid.RowCount(); ++Row)
            Taken += Grid.Cell(Col, Row) == QLatin1String(" ");
        // With no rooms the percentage is 0, which avoids dividing by zero. For example, 20 rooms
        // with 5 taken gives 25%, shown as "25%" or as "15" available, and coloured with the "<
        // 50" band.
        const double Percent = Rooms > 0 ? 100.0 * Taken / Rooms : 0;
        if (ShowPercent)
            Grid.SetCell(Col, 2, Q(FormatFixed(Percent, 0, true)) + "%");
        else
            Grid.SetCell(Col, 2, QString::number(Rooms - Taken));
        Grid.SetCellColor(Col, 2, OccupancyColor(std::lround(Percent)));
    }
    return ShowPercent;
}

void TFormMain::AdvStringGrid1DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& R) {
    DrawSheetCellLines(*AdvStringGrid1, Canvas, ACol, ARow, R);
}

void DrawSheetCellLines(const TStringGrid& Grid, QPainter& Canvas, int ACol, int ARow,
                        const QRect& R) {
    const int LastCol = Grid.ColCount() - 1;
    const int LastRow = Grid.RowCount() - 1;
    const bool DayColumn = ACol >= FirstDayCol;
    // Row 1 gets a silver bottom edge. Column 2 and the corner cell get a 2-pixel silver right
    // edge that separates the room columns from the days.
    if (ARow == 1) BottomEdge(Canvas, R, Silver);
    if (ACol == 2 || (ACol == 0 && ARow == 0)) RightEdge(Canvas, R, Silver, 2);
    if (DayColumn) {
        const int DayOfTheYear = ACol - FirstDayCol + 1;
        // A day column's right edge is 2 pixels wide at the end of a month other than December and
        // on the month-head row, and 1 pixel elsewhere.
        RightEdge(Canvas, R, Silver, IsMonthEnd(SheetYear, DayOfTheYear) || ARow == 0 ? 2 : 1);
        if (ARow >= SheetFixedRows)
            LineAt(Canvas, ToQColor(LightGrey), 1, R.topLeft(), R.topRight());
    }
    if (ARow == 2) BottomEdge(Canvas, R, LightGrey);
    // The last row and the last column get a 2-pixel grey border that closes the grid.
    if (ARow == LastRow) BottomEdge(Canvas, R, LightGrey, 2);
    if (ACol == LastCol) RightEdge(Canvas, R, LightGrey, 2);

    int Year = 0, Month = 0, Day = 0;
    const TDateTime Today = Date();
    DecodeDate(Today, Year, Month, Day);
    // Today's column is marked only when the sheet shows the current year. The column is
    // FirstDayCol plus today's day of the year minus one.
    if (Year == SheetYear && ACol == FirstDayCol + DayOfYear(Today) - 1) {
        Canvas.setBrush(Qt::NoBrush);
        if (ARow == 1) {
            Canvas.setPen(QPen(Qt::black, 2));
            // Today's day head in row 1 gets a black box. Rows from 2 down get a 2-pixel black
            // line just inside the cell's left edge.
            Canvas.drawRect(R.adjusted(1, 1, -1, -1));
        } else if (ARow >= 2) {
            LineAt(Canvas, Qt::black, 2, R.topLeft() + QPoint(1, 0), R.bottomLeft() + QPoint(1, 0));
        }
    }
}

void TFormMain::AdvStringGrid1GetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign) {
    SheetCellAlignment(ACol, ARow, HAlign, VAlign);
}

void SheetCellAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign) {
    // Row 0 of the day columns matches no branch, so the caller's alignment is left unchanged
    // there. Day cells on room rows align to the top left.
    if (ACol < FirstDayCol && ARow < SheetFixedRows) {
        HAlign = THAlign::Center;
        VAlign = TVAlign::Center;
    } else if (ACol >= FirstDayCol && (ARow == 1 || ARow == 2)) {
        HAlign = THAlign::Center;
        VAlign = TVAlign::Center;
    } else if (ARow >= SheetFixedRows && ACol == 0) {
        HAlign = THAlign::Center;
        VAlign = TVAlign::Center;
    } else if (ARow >= SheetFixedRows && ACol < FirstDayCol) {
        HAlign = THAlign::Left;
        VAlign = TVAlign::Center;
    } else if (ARow >= SheetFixedRows) {
        HAlign = THAlign::Left;
        VAlign = TVAlign::Top;
    }
}
