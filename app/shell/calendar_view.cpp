// The Calendar View. The year grid has three bands of eight rows (month header, weekday header,
// six week rows) by four blocks of seven columns (Sunday first); band b, block k shows month
// 4b + k + 1. The day list shows, for the calendar's date, the stays arriving, in house and
// leaving, each row with its kind's picture over the kind's text (the calendar menu reads it).

#include "app/shell/calendar_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "app/backoffice/occupancy_statistics.h"
#include "app/backoffice/program_resources.h"
#include "app/hotel/data_module.h"
#include "app/hotel/data_module_sql.h"
#include "app/hotel/sheet_statements.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/translation.h"

namespace {

// ---- The year grid's geometry ---------------------------------------------------------------

constexpr int GridCols = 28;
constexpr int GridRows = 24;
constexpr int BandRows = 8;
constexpr int BlockCols = 7;
constexpr int WeekRows = 6;
constexpr int HeaderRowHeight = 22;
// The three month-header rows' share of the grid's height, and the rows left to share the rest.
constexpr int HeaderRowsHeight = 66;
constexpr int OtherRows = 21;

constexpr TColor MonthHeaderColor = 0xE6CCB9;
constexpr TColor WeekdayHeaderColor = 0xEDDBCD;
// A day without an occupancy row.
constexpr TColor NoOccupancyColor = 0xEDDBCD;
constexpr TColor LineColor = 0xC0C0C0;

bool IsMonthHeaderRow(int Row) { return Row % BandRows == 0; }
bool IsWeekdayHeaderRow(int Row) { return Row % BandRows == 1; }
int MonthOf(int Band, int Block) { return BandRows / 2 * Band + Block + 1; }

// ---- Texts ----------------------------------------------------------------------------------

// The day list's kinds: the text hidden under each row's picture, and the picture's name.
const QString ArrivalKind = QStringLiteral("Arrival");
const QString InHouseKind = QStringLiteral("InHouse");
const QString DepartureKind = QStringLiteral("Departure");

enum TDayListColumn : int { dlKind = 1, dlRoom = 2, dlGuest = 3, DayListColumns = 4 };
enum TDayListPanel : int { dpArrivals = 0, dpInHouse = 1, dpDepartures = 2 };
enum TDayListFilter : int { dfAll = 0, dfArrivals = 1, dfInHouse = 2, dfDepartures = 3 };
const QString LeftOut = QStringLiteral("-");

// A message of the split-room window, whose texts the year summary borrows.
QString SplitRoomText(const char* Key) {
    // The message is looked up in the split-room window's table for the active language. A key
    // that is missing there answers the key itself.
    const TTranslationTable& Table =
        TTranslationTable::ForWindow(ProgramWindowClass("TSplittRoom"));
    const auto Found = Table.Messages().constFind(QString::fromLatin1(Key));
    if (Found == Table.Messages().constEnd()) return QString::fromLatin1(Key);
    return Found->In(TLanguageDispatcher::Instance().ActiveLanguage());
}

QString FieldOf(TDataSet& Data, const char* Name) { return Q(Data.FieldByName(Name)->AsString()); }

// ---- Building the year grid -----------------------------------------------------------------

// Row heights share the grid's height (the month headers fixed at 22 pixels), columns its width.
void SizeCells(TStringGrid& Grid) {
    const int Height = Grid.viewport()->height();
    const int Width = Grid.viewport()->width();
    // The three month-head rows take 66 pixels, and the other 21 rows share what is left equally.
    // For example, a 500-pixel viewport gives (500 − 66) / 21 = 20 pixels each. Both sizes are
    // kept at 1 or more for very small viewports.
    const int RowHeight = std::max(1, (Height - HeaderRowsHeight) / OtherRows);
    const int ColWidth = std::max(1, Width / GridCols);
    for (int Row = 0; Row < Grid.RowCount(); ++Row)
        Grid.SetRowHeight(Row, IsMonthHeaderRow(Row) ? HeaderRowHeight : RowHeight);
    for (int Col = 0; Col < Grid.ColCount(); ++Col) Grid.SetColWidth(Col, ColWidth);
}

// Keeps the year grid's cells sized to it when the page or the window changes size.
class TCalendarSizer : public QObject {
public:
    // The sizer is parented to the grid, so the grid deletes it. It watches the viewport, whose
    // size is what SizeCells reads.
    explicit TCalendarSizer(TStringGrid& Grid) : QObject(&Grid), FGrid(Grid) {
        Grid.viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // Returning false lets the viewport handle the resize as usual after the cells are sized.
        if (Event->type() == QEvent::Resize && Watched == FGrid.viewport()) SizeCells(FGrid);
        return false;
    }

private:
    TStringGrid& FGrid;
};

void WriteHeaders(TStringGrid& Grid, int Year) {
    const TFormatSettings& Formats = FormatSettings();
    for (int Band = 0; Band < 3; ++Band) {
        const int HeaderRow = Band * BandRows;
        for (int Col = 0; Col < GridCols; ++Col) {
            Grid.SetFontBold(Col, HeaderRow, true);
            Grid.SetCellColor(Col, HeaderRow, MonthHeaderColor);
        }
        for (int Block = 0; Block < 4; ++Block) {
            // Each month head is merged over its block's seven columns. Row HeaderRow + 1 gets the
            // weekday names, starting with ShortDayNames[0].
            const int First = Block * BlockCols;
            Grid.MergeCells(First, HeaderRow, BlockCols, 1);
            Grid.SetCell(First, HeaderRow,
                         Q(Formats.LongMonthNames[size_t(MonthOf(Band, Block) - 1)]) + " " +
                             QString::number(Year));
            const QString Sunday = Q(Formats.ShortDayNames[0]);
            const QString Saturday = Q(Formats.ShortDayNames[6]);
            for (int WeekDay = 0; WeekDay < BlockCols; ++WeekDay) {
                const int Col = First + WeekDay;
                const QString Name = Q(Formats.ShortDayNames[size_t(WeekDay)]);
                Grid.SetCell(Col, HeaderRow + 1, Name);
                Grid.SetFontBold(Col, HeaderRow + 1, true);
                Grid.SetCellColor(Col, HeaderRow + 1, WeekdayHeaderColor);
                // Weekend columns are picked by matching the weekday name, so a column is red when
                // its name equals Sunday's or Saturday's name.
                if (Name == Sunday || Name == Saturday)
                    Grid.SetFontColor(Col, HeaderRow + 1, clRed);
            }
        }
    }
}

// The Precent of every day of the year that has an occupancy row.
std::map<int64_t, double> YearOccupancy(int Year) {
    TSKNQuery& Occupancy = *DATAForm->SKNOccupancy;
    OpenYearOccupancy(Occupancy, Year);
    std::map<int64_t, double> Days;
    for (Occupancy.First(); !Occupancy.Eof(); Occupancy.Next()) {
        // Days are keyed by whole day number, so a time of day in Date1 is ignored. Rows without a
        // date are skipped, and a null Precent counts as 0. When two rows share a day, the later
        // row's value wins.
        TField& Day = *Occupancy.FieldByName("Date1");
        TField& Precent = *Occupancy.FieldByName("Precent");
        if (Day.IsNull()) continue;
        Days[static_cast<int64_t>(std::floor(Day.AsDateTime()))] =
            Precent.IsNull() ? 0.0 : static_cast<double>(Precent.AsFloat());
    }
    return Days;
}

// Numbers the days of each month under their weekdays and colours them by the day's own row.
void PlaceDays(TStringGrid& Grid, int Year) {
    const TFormatSettings& Formats = FormatSettings();
    const std::map<int64_t, double> Occupancy = YearOccupancy(Year);
    for (int Band = 0; Band < 3; ++Band) {
        for (int Block = 0; Block < 4; ++Block) {
            const int Month = MonthOf(Band, Block);
            const int Days = DaysInMonth(Year, Month);
            const TDateTime First = EncodeDate(Year, Month, 1);
            // The month's first day goes under the column whose weekday head matches that day's
            // name. Both names come from the same ShortDayNames array indexed by DayOfWeek − 1.
            const QString FirstWeekDay = Q(Formats.ShortDayNames[size_t(DayOfWeek(First) - 1)]);
            const int WeekdayRow = Band * BandRows + 1;
            int Day = 0;
            // Filling stops after six week rows or once every day of the month is placed,
            // whichever comes first.
            for (int Row = WeekdayRow + 1; Row <= WeekdayRow + WeekRows && Day < Days; ++Row) {
                for (int Col = Block * BlockCols; Col < (Block + 1) * BlockCols && Day < Days;
                     ++Col) {
                    // Until the first day is placed, columns are skipped until the header cell
                    // holds that weekday's name.
                    if (Day == 0 && Grid.Cell(Col, WeekdayRow) != FirstWeekDay) continue;
                    ++Day;
                    Grid.SetCell(Col, Row, QString::number(Day));
                    // The key is the 1st's day number plus Day − 1, matching YearOccupancy's
                    // floored keys. A day with no row gets NoOccupancyColor. A found value outside
                    // 0 to 1 leaves the cell's colour unset, because OccupancyColor answers false
                    // for it.
                    const auto Found = Occupancy.find(static_cast<int64_t>(First) + Day - 1);
                    TColor Color = NoOccupancyColor;
                    if (Found == Occupancy.end() || OccupancyColor(Found->second, Color))
                        Grid.SetCellColor(Col, Row, Color);
                }
            }
        }
    }
}

// Four significant digits, at most two decimals, shown with two: "50,00".
QString PercentText(long double Value) {
    int IntegerDigits = 1;
    // This counts the digits before the decimal point, capped at 18. For example, 50 has 2 digits,
    // so it keeps 2 decimals, and 123.456 has 3 digits, so it rounds to 123.5. The result is
    // always written with two decimals, giving "123,50".
    for (long double Tens = 10; std::fabs(Value) >= Tens && IntegerDigits < 18; Tens *= 10)
        ++IntegerDigits;
    const int Decimals = std::clamp(4 - IntegerDigits, 0, 2);
    const long double Scale = std::pow(10.0L, Decimals);
    return NumberText(std::round(Value * Scale) / Scale, 2, true);
}

// The year's sold room nights and occupancy in panel 2 of the main status bar.
void ShowYearSummary(TFormMain& Main, int Year) {
    TSKNQuery& Sums = *DATAForm->SKNOccupancy;
    OpenYearOccupancySums(Sums, Year);
    TField& SoldOutField = *Sums.FieldByName("SoldOut");
    TField& TotalField = *Sums.FieldByName("Total");
    // Empty sums (no rows) do not convert; a year of no rooms has nothing to divide by.
    if (SoldOutField.IsNull() || TotalField.IsNull())
        throw EConvertError("'' is not a valid floating point value");
    const long double SoldOut = SoldOutField.AsFloat();
    const long double Total = TotalField.AsFloat();
    // A zero total throws instead of dividing. Because CreateCalendar calls this last, either
    // exception reaches its caller after the grid has been filled.
    if (Total == 0) throw EZeroDivide("Floating point division by zero");
    // The panel reads "▶", the sold room nights, the first split-room message, the year, the
    // second message, and then the occupancy in percent.
    Main.AdvOfficeStatusBar1->SetPanelText(
        2, QStringLiteral("  ▶ ") + Q(FloatToStr(SoldOut)) + SplitRoomText("IDS_20") +
               QString::number(Year) + SplitRoomText("IDS_21") +
               PercentText(SoldOut / Total * 100) + QStringLiteral("%"));
}

// ---- The day list ---------------------------------------------------------------------------

// The number of the room with this ID, or "" (no such room).
QString RoomNoOfID(const QString& RoomID) {
    int32_t ID = 0;
    // The ID is trimmed first. Text that is not an integer answers an empty room number.
    if (!TryStrToInt(S(RoomID.trimmed()), ID)) return {};
    return RoomNumberOfID(*DATAForm->SKNUniversal3, ID);
}

// Where a stay sleeps on the night of Day: a split stay in its second room from the split
// date on, in its first room before it.
QString RoomOnNight(TDataSet& Stay, TDateTime Day) {
    const QString SplittedTo = FieldOf(Stay, "SplittedTo");
    TField& SplittedFrom = *Stay.FieldByName("SplittedFrom");
    // Dates are compared as whole days, so a split dated the 10th sleeps in the second room from
    // the night of the 10th on. A stay with no second room, or no split date, always answers its
    // own room number.
    if (!SplittedTo.isEmpty() && !SplittedFrom.IsNull() &&
        std::floor(SplittedFrom.AsDateTime()) <= std::floor(Day))
        return RoomNoOfID(SplittedTo);
    return FieldOf(Stay, "RoomNumber");
}

void AppendRow(TFormMain& Main, const QString& Kind, const QString& Room, TDataSet& Stay) {
    TStringGrid& List = *Main.AdvStringGrid3;
    int Row = List.RowCount() - 1;
    // The blank row that ClearDayList leaves is filled first. After that, each stay adds one row
    // at the end.
    if (!List.Cell(dlKind, Row).isEmpty()) List.SetRowCount(++Row + 1);
    List.SetCell(dlKind, Row, Kind);
    // The kind's text is drawn in white beneath the picture. It stays in the cell for the calendar
    // menu to read.
    List.SetFontColor(dlKind, Row, clWhite);
    const QString Picture = Kind == ArrivalKind   ? QStringLiteral("arrival")
                            : Kind == InHouseKind ? QStringLiteral("inhouse")
                                                  : QStringLiteral("departure");
    List.SetPicture(dlKind, Row, Main.Pictures.value(Picture), THAlign::Center);
    List.SetCell(dlRoom, Row, Room);
    // The guest is shown as last name plus the first letter of the first name.
    List.SetCell(dlGuest, Row,
                 FieldOf(Stay, "LastName") + " " + FieldOf(Stay, "FirstName").left(1));
}

// Lists the stays of one statement; Room gives each one's room. Answers how many it listed.
template <class TRoomOf>
int ListStays(TFormMain& Main, const QString& Kind, TDayListPart Part, TDateTime Day,
              TRoomOf RoomOf) {
    TSKNQuery& Stays = *DATAForm->SKNUniversal2;
    // Every part reuses the same query and closes it afterwards, so one ListStays call must finish
    // before the next begins.
    OpenDayList(Stays, Part, Day);
    int Count = 0;
    for (Stays.First(); !Stays.Eof(); Stays.Next(), ++Count)
        AppendRow(Main, Kind, RoomOf(Stays), Stays);
    Stays.Close();
    return Count;
}

void ClearDayList(TStringGrid& List) {
    // The list shrinks to its header row plus one cleared row. AppendRow then fills that row
    // first.
    List.SetRowCount(List.FixedRows() + 1);
    for (int Col = 0; Col < List.ColCount(); ++Col) List.ClearCell(Col, List.FixedRows());
}

// ---- Wiring ---------------------------------------------------------------------------------

void WireYearGrid(TFormMain& Main) {
    TStringGrid& Grid = *Main.AdvStringGrid4;
    Grid.SetColCount(GridCols);
    Grid.SetRowCount(GridRows);
    Grid.SetFixedRows(0);
    Grid.SetFixedCols(0);
    Grid.SetDefaultAlignment(THAlign::Center, TVAlign::Center);
    Grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid reports cells as column then row, and the handler takes row then column, so the
    // lambda swaps them.
    Grid.OnClickCell = [&Main](int Col, int Row) { AdvStringGrid4ClickCell(Main, Row, Col); };
    Grid.OnDrawCell = AdvStringGrid4DrawCell;
    Grid.OnGetAlignment = AdvStringGrid4GetAlignment;
    // The sizer is owned by the grid through its Qt parent.
    new TCalendarSizer(Grid);
}

void WireDayList(TFormMain& Main) {
    TStringGrid& List = *Main.AdvStringGrid3;
    List.SetColCount(DayListColumns);
    List.SetFixedRows(1);
    List.SetFixedCols(0);
    List.SetRowSelect(true);
    const char* const Headers[DayListColumns] = {"", "Status", "Room", "Guest Name"};
    for (int Col = 0; Col < DayListColumns; ++Col)
        List.SetCell(Col, 0, QString::fromLatin1(Headers[Col]));
    // Column 0 stays a narrow, empty margin. The Status column holds the kind's picture, and a
    // click on column 0 or the header row does nothing.
    List.SetColWidth(0, 12);
    List.SetColWidth(dlKind, 60);
    List.SetColWidth(dlRoom, 70);
    List.SetColWidth(dlGuest, 300);
    ClearDayList(List);
    List.OnDblClickCell = [&Main](int Col, int Row) { AdvStringGrid3DblClickCell(Main, Row, Col); };
    List.OnRightClickCell = [&Main](int Col, int Row) {
        AdvStringGrid3RightClickCell(Main, Row, Col);
    };
    List.OnGetAlignment = AdvStringGrid3GetAlignment;

    Main.AdvPopupMenuCalender = new QMenu(&Main);
    Main.AdvPopupMenuCalender->setObjectName(QStringLiteral("AdvPopupMenuCalender"));
    const struct {
        const char* Name;
        const char* Caption;
        void (TFormMain::*Command)();
    } Items[] = {{"NewReservation3", "New Reservation", &TFormMain::NewReservation3Click},
                 {"EditReservation2", "Edit Reservation", &TFormMain::EditReservation2Click},
                 {"CancelReservation2", "Cancel Reservation", &TFormMain::CancelReservation2Click},
                 {"Invoice2", "Room Invoice", &TFormMain::Invoice2Click}};
    for (const auto& Item : Items) {
        QAction* Action = Main.AdvPopupMenuCalender->addAction(QString::fromLatin1(Item.Caption));
        Action->setObjectName(QString::fromLatin1(Item.Name));
        // Each action calls its own TFormMain member through a pointer to member, captured per
        // item.
        const auto Command = Item.Command;
        QObject::connect(Action, &QAction::triggered, &Main,
                         [&Main, Command] { (Main.*Command)(); });
    }

    TStatusBar& Bar = *Main.StatusBar1;
    // Three panels are appended, in the order that TDayListPanel numbers them: arrivals, in house,
    // departures.
    for (const char* Caption : {"Arrivals", "In House", "Departures"})
        Bar.AddPanel({TStatusPanelStyle::psText, QString::fromLatin1(Caption), 110, -1, false});
}

// The colour boxes and their captions under the year grid.
void BuildLegend(TFormMain& Main) {
    QFrame* Legend = Main.CalendarLegend;
    auto* Row = new QHBoxLayout(Legend);
    Row->setContentsMargins(4, 2, 4, 2);
    const struct {
        const char* Caption;
        TColor Color;
    } Entries[] = {{"EMTY", clWhite},   {"< 25%", 0x9DFF9D},  {"< 50%", 0x80FFFF},
                   {"< 75%", 0x6F9DFF}, {"< 100%", 0x8080FF}, {"SOLD OUT", clRed}};
    int Index = 0;
    for (const auto& Entry : Entries) {
        auto* Box = new QFrame(Legend);
        Box->setObjectName(QStringLiteral("CalendarLegendBox%1").arg(Index));
        Box->setFixedSize(18, 18);
        Box->setFrameShape(QFrame::Box);
        Box->setAutoFillBackground(true);
        QPalette Colours = Box->palette();
        Colours.setColor(QPalette::Window, ToQColor(Entry.Color));
        Box->setPalette(Colours);
        auto* Caption = new QLabel(QString::fromLatin1(Entry.Caption), Legend);
        Caption->setObjectName(QStringLiteral("CalendarLegendLabel%1").arg(Index));
        Row->addWidget(Box);
        Row->addWidget(Caption);
        Row->addSpacing(12);
        ++Index;
    }
    Row->addStretch(1);
}

}  // namespace

bool OccupancyColor(double Precent, TColor& Color) {
    // Precent is a fraction from 0 to 1. Any value outside that range, including NaN, which fails
    // both comparisons, answers false and leaves Color unchanged. Each band's upper bound is
    // exclusive.
    if (!(Precent >= 0 && Precent <= 1)) return false;
    if (Precent == 0)
        Color = clWhite;
    else if (Precent < 0.25)
        Color = 0x9DFF9D;
    else if (Precent < 0.5)
        Color = 0x80FFFF;
    else if (Precent < 0.75)
        Color = 0x6F9DFF;
    else if (Precent < 1)
        Color = 0x8080FF;
    else
        Color = clRed;
    return true;
}

void WireCalendarView(TFormMain& Main) {
    WireYearGrid(Main);
    WireDayList(Main);
    BuildLegend(Main);
    // The hooks let other code refresh the whole calendar or only its day list through this main
    // window.
    MainWindowHooks.RefreshCalendar = [&Main] { RefreshCalendar(Main); };
    MainWindowHooks.RedrawCalendarDayList = [&Main] { RedrawCalendarDayList(Main); };
}

void CreateCalendarOccupancy(const QString& Year) {
    // The statistics window builds both grids; the reports share its walk over the stays.
    Form2.Create().FillCalendarGrids(Year);
}

void CreateCalendar(TFormMain& Main) {
    TStringGrid& Grid = *Main.AdvStringGrid4;
    const int Year = Main.CalendarYear;
    // Cells are cleared and sized before the heads are written. PlaceDays depends on the weekday
    // heads being present, because it finds each month's first column by name.
    Grid.ClearAll();
    SizeCells(Grid);
    WriteHeaders(Grid, Year);
    PlaceDays(Grid, Year);
    // On a screen under 900 pixels high the grid uses a 6-point font.
    if (const QScreen* Screen = QGuiApplication::primaryScreen();
        Screen && Screen->geometry().height() < 900)
        Grid.SetGridFontSize(6);
    ShowYearSummary(Main, Year);
}

void ShowCalendarDayList(TFormMain& Main, bool Arrivals, bool InHouse, bool Departures,
                         TDateTime Day) {
    // Day is reduced to a whole day, so every part is queried by date alone.
    Day = std::floor(Day);
    ClearDayList(*Main.AdvStringGrid3);
    TStatusBar& Bar = *Main.StatusBar1;
    // Each part chooses how a stay's room is named. Arrivals use the booked room, or the second
    // room for split stays starting there. In-house stays use the room slept in that night.
    const auto RoomNumber = [](TDataSet& Stay) { return FieldOf(Stay, "RoomNumber"); };
    const auto SecondRoom = [](TDataSet& Stay) { return RoomNoOfID(FieldOf(Stay, "SplittedTo")); };
    const auto Sleeps = [Day](TDataSet& Stay) { return RoomOnNight(Stay, Day); };
    if (Arrivals) {
        // Arrivals, and the split stays whose second part begins that day.
        int Count = ListStays(Main, ArrivalKind, TDayListPart::Arriving, Day, RoomNumber);
        Count += ListStays(Main, ArrivalKind, TDayListPart::ArrivingInSecondRoom, Day, SecondRoom);
        // Each panel shows its message followed by the total from both of its parts. Panels for
        // kinds that are not requested keep their current text.
        Bar.SetPanelText(dpArrivals, Main.Message(48) + QString::number(Count));
    }
    if (InHouse) {
        const int Count = ListStays(Main, InHouseKind, TDayListPart::InHouse, Day, Sleeps);
        Bar.SetPanelText(dpInHouse, Main.Message(49) + QString::number(Count));
    }
    if (Departures) {
        // Departures, and the split stays that leave their first room that day.
        int Count = ListStays(Main, DepartureKind, TDayListPart::Leaving, Day, Sleeps);
        Count += ListStays(Main, DepartureKind, TDayListPart::LeavingFirstRoom, Day, RoomNumber);
        Bar.SetPanelText(dpDepartures, Main.Message(50) + QString::number(Count));
    }
}

void RedrawCalendarDayList(TFormMain& Main) {
    // CalendarDate stays 0 until a day cell is clicked.
    if (Main.CalendarDate <= 0) return;  // no day chosen yet
    TStatusBar& Bar = *Main.StatusBar1;
    const int Filter = Main.AdvComboBox3->currentIndex();
    // Each kind the filter leaves out shows "-" in its panel, and only the kinds left in are
    // listed. Index 0 lists all three.
    if (Filter != dfAll && Filter != dfArrivals) Bar.SetPanelText(dpArrivals, LeftOut);
    if (Filter != dfAll && Filter != dfInHouse) Bar.SetPanelText(dpInHouse, LeftOut);
    if (Filter != dfAll && Filter != dfDepartures) Bar.SetPanelText(dpDepartures, LeftOut);
    ShowCalendarDayList(Main, Filter == dfAll || Filter == dfArrivals,
                        Filter == dfAll || Filter == dfInHouse,
                        Filter == dfAll || Filter == dfDepartures, Main.CalendarDate);
}

void RefreshCalendar(TFormMain& Main) {
    // The day list is redrawn first. The statistics window then fills its data for the year, and
    // the year grid is rebuilt last.
    RedrawCalendarDayList(Main);
    const QString Year = QString::number(Main.CalendarYear);
    CreateCalendarOccupancy(Year);
    Form2->CalculateDailyOccupancy(Year);
    CreateCalendar(Main);
}

// ---- The year grid's events -----------------------------------------------------------------

void AdvStringGrid4ClickCell(TFormMain& Main, int ARow, int ACol) {
    TStringGrid& Grid = *Main.AdvStringGrid4;
    // Clicks on month or weekday heads hide the selection and choose no date.
    const bool Header = IsMonthHeaderRow(ARow) || IsWeekdayHeaderRow(ARow);
    Grid.SetShowSelection(!Header);
    try {
        if (!Header && ARow >= 0 && ARow < GridRows && ACol >= 0 && ACol < GridCols) {
            bool IsDay = false;
            // Cells without a number, such as blanks before or after a month, fail the conversion
            // and leave CalendarDate as it was. The month comes from the band and block, so row
            // 10, column 15 is band 1, block 2, which is July.
            const int Day = Grid.Cell(ACol, ARow).toInt(&IsDay);
            const int Month = MonthOf(ARow / BandRows, ACol / BlockCols);
            TDateTime Clicked = 0;
            if (IsDay && TryEncodeDate(Main.CalendarYear, Month, Day, Clicked))
                Main.CalendarDate = Clicked;
        }
        // The label shows the chosen date, or nothing if no day has been chosen yet.
        Main.Label19->setText(Main.CalendarDate > 0 ? Q(DateToStr(Main.CalendarDate)) : QString());
        RedrawCalendarDayList(Main);
    } catch (const std::exception&) {
        // A day list that cannot be made now leaves the page as it is, without a message.
    }
}

void AdvStringGrid4DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& Rect) {
    // Lines are 2-pixel silver. A right edge is drawn after columns 6, 13 and 20, between month
    // blocks but not after the grid's last column. In month-head rows it is also drawn at columns
    // 0, 7 and 14.
    Canvas.setPen(QPen(ToQColor(LineColor), 2));
    const int Right = Rect.left() + Rect.width() - 1;
    const int Bottom = Rect.top() + Rect.height() - 1;
    const bool BlockEnd = ACol % BlockCols == BlockCols - 1 && ACol < GridCols - 1;
    // The merged month headers end where their block ends.
    const bool MergedHeader = IsMonthHeaderRow(ARow) && ACol % BlockCols == 0 && ACol < 21;
    if (BlockEnd || MergedHeader) Canvas.drawLine(Right, Rect.top(), Right, Bottom);
    const int BandRow = ARow % BandRows;
    // A bottom line is drawn under each band's month-head and weekday-head rows, and under row 7.
    if (BandRow == 0 || BandRow == 1 || ARow == BandRows - 1)
        Canvas.drawLine(Rect.left() - 1, Bottom, Right, Bottom);
}

void AdvStringGrid4GetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign) {
    (void)ACol;
    (void)ARow;
    HAlign = THAlign::Center;
    VAlign = TVAlign::Center;
}

// ---- The day list's events -------------------------------------------------------------------

void AdvStringGrid3DblClickCell(TFormMain& Main, int ARow, int ACol) {
    // A double-click on a data row edits the reservation of the current row. The header row and
    // column 0 are ignored.
    if (ARow > 0 && ACol > 0) Main.EditReservation2Click();
}

void AdvStringGrid3RightClickCell(TFormMain& Main, int ARow, int ACol) {
    TStringGrid& List = *Main.AdvStringGrid3;
    if (ARow > 0 && ACol > 0) {
        // The menu's commands act on the row clicked.
        List.SetCurrentCell(ACol, ARow);
        List.SetPopupMenu(Main.AdvPopupMenuCalender);
    } else {
        // Outside the data rows and columns, a right click shows no menu.
        List.SetPopupMenu(nullptr);
    }
}

void AdvStringGrid3GetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign) {
    (void)ARow;
    (void)VAlign;
    // Only the room column is centered. Other cells keep the alignment they were given.
    if (ACol == dlRoom) HAlign = THAlign::Center;
}
