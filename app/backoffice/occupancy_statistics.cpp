// The occupancy statistics window and its matrices.

#include "app/backoffice/occupancy_statistics.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/report_launch.h"
#include "app/hotel/data_module.h"
#include "app/hotel/report_statements.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/db/db_errors.h"
#include "platform/db/definitions.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/ui/progress_windows.h"

namespace {

// The program's text of a cell index outside a grid.
[[noreturn]] void GridIndexError(int Col, int Row) {
    // SetCells reaches here for any cell outside the grid, and Group reaches it for a column it
    // cannot group; reading an out-of-range cell never throws.
    throw Exception("Grid index out of range (" + std::to_string(Col) + ", " + std::to_string(Row) +
                    ")");
}

// 1 January of Year = 1.
int DayOfTheYear(TDateTime Value) {
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Value, Year, Month, Day);
    // Counts from 1 January of the value's own year and drops the time of day: 3 February 10:00 is
    // 33 whole days after 1 January, so it gives 34; 31 December gives 365 or 366.
    return static_cast<int>(std::floor(Value) - EncodeDate(Year, 1, 1)) + 1;
}

// The bound first and last day of a year, as the statements of the year name them.
TSQLBindings YearBindings(int Year) {
    // Both ends are bound as dates. The same pair serves the statements for the year's stays, for
    // clearing the daily rows and for the yearly occupancy.
    return {{"DateFrom", TSQLValue::Date(EncodeDate(Year, 1, 1))},
            {"DateTo", TSQLValue::Date(EncodeDate(Year, 12, 31))}};
}

// The column of Report_DailyOccupancy a room type's count goes to (1 .. 15); 0 for a type that
// names no such column.
int TypeColumn(const QString& Type) {
    // The prefix is matched case-insensitively, so "type3" and "TYPE3" both give 3.
    if (!Type.startsWith(QLatin1String("TYPE"), Qt::CaseInsensitive)) return 0;
    const QString Digits = Type.mid(4);
    // Only one or two digits without a leading zero are accepted, so "TYPE", "TYPE03" and
    // "TYPE100" give 0. "TYPE16" passes this check but fails the range check below.
    if (Digits.isEmpty() || Digits.size() > 2 || Digits.front() == QLatin1Char('0')) return 0;
    bool Ok = false;
    const int Number = Digits.toInt(&Ok);
    return Ok && Number >= 1 && Number <= 15 ? Number : 0;
}

// The text goes through the platform's float conversion. Text that does not convert throws
// EConvertError naming it, instead of yielding 0.
long double CellNumber(const QString& Text) {
    long double Value = 0;
    if (!TryStrToFloat(S(Text), Value))
        throw EConvertError("'" + S(Text) + "' is not a valid floating point value");
    return Value;
}

// The same rule for 32-bit integers. AdvStringGrid3GroupCalc uses this, so a non-integer cell
// stops the group sums.
int CellInteger(const QString& Text) {
    int32_t Value = 0;
    if (!TryStrToInt(S(Text), Value))
        throw EConvertError("'" + S(Text) + "' is not a valid integer value");
    return Value;
}

// The main window disabled for one piece of work and enabled again however the work ends.
class TMainWindowDisabled {
public:
    // The main window is taken once, at construction. Without a host there is nothing to disable
    // or enable.
    TMainWindowDisabled() : LWindow(MainWindowWidget()) {
        if (LWindow) LWindow->setEnabled(false);
    }
    ~TMainWindowDisabled() {
        if (LWindow) LWindow->setEnabled(true);
    }
    TMainWindowDisabled(const TMainWindowDisabled&) = delete;
    TMainWindowDisabled& operator=(const TMainWindowDisabled&) = delete;

private:
    // This is a guarded pointer: if the main window is destroyed during the work, the destructor
    // sees null and does nothing.
    QPointer<QWidget> LWindow;
};

// The window's message in the active language.
QString CalculatingCaption(TForm2& Window) { return Window.Message(QStringLiteral("IDS_10")); }

}  // namespace

// A leap year has 366 days, any other 365. This sizes the grids' day columns and every day loop
// below.
int DaysInYear(int Year) { return IsLeapYear(Year) ? 366 : 365; }

// ---- TWorkGrid ----

void TWorkGrid::SetColCount(int Value) {
    // A negative count becomes 0. Every existing row is cut or padded with empty cells to the new
    // width.
    FColCount = std::max(Value, 0);
    for (TRow& Row : FRows) Row.Cells.resize(static_cast<size_t>(FColCount));
}

void TWorkGrid::SetRowCount(int Value) {
    const size_t Old = FRows.size();
    // Only the rows added here are given cells, at the current width. Because of this, SetColCount
    // and SetRowCount leave every row the same width in either order.
    FRows.resize(static_cast<size_t>(std::max(Value, 0)));
    for (size_t i = Old; i < FRows.size(); ++i)
        FRows[i].Cells.resize(static_cast<size_t>(FColCount));
}

QString TWorkGrid::Cells(int Col, int Row) const {
    // Reading outside the grid gives empty text rather than an error. A copy from columns past the
    // end therefore yields empty cells.
    if (Col < 0 || Row < 0 || Col >= FColCount || Row >= RowCount()) return {};
    return FRows[static_cast<size_t>(Row)].Cells[static_cast<size_t>(Col)];
}

void TWorkGrid::SetCells(int Col, int Row, const QString& Text) {
    // Writing, unlike reading, throws for a cell outside the grid.
    if (Col < 0 || Row < 0 || Col >= FColCount || Row >= RowCount()) GridIndexError(Col, Row);
    FRows[static_cast<size_t>(Row)].Cells[static_cast<size_t>(Col)] = Text;
}

void TWorkGrid::Clear() {
    // The grid's size and its node and summary rows stay; only the texts are emptied.
    for (TRow& Row : FRows)
        for (QString& Cell : Row.Cells) Cell.clear();
}

void TWorkGrid::Group(int Column) {
    // Any earlier grouping is undone first, so Column counts in the flat layout. If the check
    // below then throws, the grid is left ungrouped.
    UnGroup();
    if (Column < 1 || Column >= FColCount) GridIndexError(Column, 0);
    const auto Index = static_cast<size_t>(Column);
    std::vector<TRow> Data;
    for (size_t r = 0; r < FRows.size(); ++r) {
        TRow& Row = FRows[r];
        // Each row loses the grouped column. Row 0's value becomes the group header; every other
        // row keeps its value in Removed, which is used for sorting and for UnGroup.
        QString Value = Row.Cells[Index];
        Row.Cells.erase(Row.Cells.begin() + Column);
        if (r == 0) {
            FGroupHeader = std::move(Value);
            continue;
        }
        Row.Removed = std::move(Value);
        Data.push_back(std::move(Row));
    }
    --FColCount;
    // The sort is stable, so rows that share a value keep their earlier order inside their group.
    std::stable_sort(Data.begin(), Data.end(),
                     [](const TRow& A, const TRow& B) { return A.Removed < B.Removed; });
    // Only the header row is kept (none for an empty grid) before the groups are appended.
    FRows.resize(std::min<size_t>(FRows.size(), 1));
    const auto Width = static_cast<size_t>(FColCount);
    // Example: for grouped values A, B, A the rows become header, node A, first row, third row,
    // summary, node B, second row, summary.
    for (size_t i = 0; i < Data.size();) {
        const QString Value = Data[i].Removed;
        TRow Node;
        Node.Kind = TRowKind::Node;
        Node.Cells.resize(Width);
        // The node row shows its value in column 1, which after the removal is the column that
        // followed the grouped one. A grid only one column wide gets an empty node row.
        if (Width > 1) Node.Cells[1] = Value;
        FRows.push_back(std::move(Node));
        size_t j = i;
        // Every consecutive row with the same value is moved into the group; the sort made such
        // rows consecutive.
        for (; j < Data.size() && Data[j].Removed == Value; ++j)
            FRows.push_back(std::move(Data[j]));
        // The summary row starts empty. GroupCustomCalc fills it one column at a time.
        if (GroupingSummary) {
            TRow Summary;
            Summary.Kind = TRowKind::Summary;
            Summary.Cells.resize(Width);
            FRows.push_back(std::move(Summary));
        }
        i = j;
    }
    // The column is remembered so UnGroup can put the values back at the same index.
    FGroupColumn = Column;
}

void TWorkGrid::UnGroup() {
    // A grid that is not grouped is left as it is.
    if (FGroupColumn < 0) return;
    std::vector<TRow> Rows;
    for (size_t r = 0; r < FRows.size(); ++r) {
        TRow& Row = FRows[r];
        // Node and summary rows are dropped. Each data row gets its value back at the grouped
        // column, and row 0 gets the header. The rows stay in their grouped, sorted order, not the
        // order they had before Group.
        if (Row.Kind != TRowKind::Normal) continue;
        Row.Cells.insert(Row.Cells.begin() + FGroupColumn, r == 0 ? FGroupHeader : Row.Removed);
        Row.Removed.clear();
        Rows.push_back(std::move(Row));
    }
    FRows = std::move(Rows);
    ++FColCount;
    FGroupColumn = -1;
    FGroupHeader.clear();
    // Ungrouping also clears the contracted state, since no groups remain.
    FContracted = false;
}

bool TWorkGrid::IsNode(int Row) const {
    return Row >= 0 && Row < RowCount() && FRows[static_cast<size_t>(Row)].Kind == TRowKind::Node;
}

bool TWorkGrid::IsSummary(int Row) const {
    return Row >= 0 && Row < RowCount() &&
           FRows[static_cast<size_t>(Row)].Kind == TRowKind::Summary;
}

void TWorkGrid::GroupCustomCalc(int Column) {
    // Nothing happens without a handler or on a grid that is not grouped.
    if (!OnGroupCalc || FGroupColumn < 0) return;
    int First = -1;
    // First marks the first data row after the latest node. At each summary row the handler gets
    // the rows First to the row above it, and its result is written into the summary row at
    // Column.
    for (int r = 1; r < RowCount(); ++r) {
        if (IsNode(r)) {
            First = r + 1;
        } else if (IsSummary(r) && First > 0) {
            double Result = 0;
            OnGroupCalc(Column, First, r - 1, Result);
            SetCells(Column, r, Q(FloatToStr(Result)));
        }
    }
}

// ---- The rooms and the stays of a year ----

std::vector<TOccupancyRoom> OccupancyRooms() {
    // The shared rooms query is closed and opened again so that it reads the rooms as they are
    // now. The rooms' order becomes the grids' row order: room i goes to row i + 1.
    TSKNQuery& Rooms = *DATAForm->SKNRooms;
    Rooms.Close();
    Rooms.Open();
    std::vector<TOccupancyRoom> Result;
    QStringList Untyped;
    for (Rooms.First(); !Rooms.Eof(); Rooms.Next()) {
        TOccupancyRoom Room{Q(Rooms.FieldByName("ID")->AsString()),
                            Q(Rooms.FieldByName("RoomNo")->AsString()),
                            Q(Rooms.FieldByName("TYPE")->AsString())};
        // A room without a room type has no column to be counted in: it is left out of the
        // counts, and the error log says which.
        if (Room.Type.trimmed().isEmpty())
            Untyped << Room.RoomNo;
        else
            Result.push_back(std::move(Room));
    }
    // The untyped rooms are logged by room number, and only when there is a main window.
    if (!Untyped.isEmpty() && MainWindowHost)
        MainWindowHost->LogError(
            Exception("Rooms without a room type are left out of the occupancy: " +
                      S(Untyped.join(QStringLiteral(", ")))));
    return Result;
}

void ForEachOccupiedNight(int Year, const std::vector<TOccupancyRoom>& Rooms,
                          const std::function<void(int Row, int Day, const QString& Rate,
                                                   const QString& GuestCode)>& Night) {
    // Room IDs are matched trimmed, so padding on either side does not lose a stay. For a
    // duplicate ID, insert keeps the last room's row.
    QHash<QString, int> RowOfRoom;
    for (size_t i = 0; i < Rooms.size(); ++i)
        RowOfRoom.insert(Rooms[i].ID.trimmed(), static_cast<int>(i) + 1);
    const int Days = DaysInYear(Year);
    TSKNQuery& Stays = *DATAForm->SKNUniversal5;
    // Every stay with a night in the year, also one that began the year before or runs on
    // into the next.
    OpenSQL(Stays, OccupancyStaysStatement(), YearBindings(Year));
    // A date as a day of the year (1 January = 1; before the year below 1, after it above
    // Days).
    const TDateTime NewYear = EncodeDate(Year, 1, 1);
    // The last day of the year before gives 0, and 1 January of the next year gives Days + 1.
    const auto DayInYear = [NewYear](TDateTime Value) {
        return static_cast<int>(std::floor(Value) - NewYear) + 1;
    };
    // The nights From .. To - 1 (days of the year, kept inside the year) in the room RoomID.
    const auto Nights = [&](const QString& RoomID, int From, int To, const QString& Rate,
                            const QString& GuestCode) {
        // Nights in a room not in the list are skipped. The loop clips the nights to 1 .. Days and
        // stops before To, the departure day. Arriving on day 10 and leaving on day 13 counts
        // nights 10, 11 and 12.
        const auto Row = RowOfRoom.constFind(RoomID.trimmed());
        if (Row == RowOfRoom.constEnd()) return;
        for (int Day = std::max(From, 1); Day < To && Day <= Days; ++Day)
            Night(*Row, Day, Rate, GuestCode);
    };
    for (Stays.First(); !Stays.Eof(); Stays.Next()) {
        const std::string Splitted = Stays.FieldByName("Splitted")->AsString();
        // Only rows whose Splitted is exactly "False" or "True" are counted. Any other value, an
        // empty one included, skips the stay.
        if (Splitted != "False" && Splitted != "True") continue;
        const QString Rate = Q(Stays.FieldByName("Rate")->AsString());
        const QString GuestCode = Q(Stays.FieldByName("GuestCode")->AsString());
        const QString RoomID = Q(Stays.FieldByName("RoomID")->AsString());
        const int Arrival = DayInYear(Stays.FieldByName("ArrivalDate")->AsDateTime());
        const int Departure = DayInYear(Stays.FieldByName("DepartureDate")->AsDateTime());
        if (Splitted == "False") {
            Nights(RoomID, Arrival, Departure, Rate, GuestCode);
            continue;
        }
        // The split date kept inside the stay: the first room up to the night before it, the
        // second room from it.
        TField* From = Stays.FieldByName("SplittedFrom");
        // With no split date, Split equals Arrival, so the first range is empty and the whole stay
        // goes to SplittedTo's room. A split date outside the stay is pulled to the nearest end.
        // Example: arrival day 10, departure 15, split 12 gives RoomID nights 10 and 11, and
        // SplittedTo nights 12, 13 and 14.
        const int Split = From->IsNull()
                              ? Arrival
                              : std::clamp(DayInYear(From->AsDateTime()), Arrival, Departure);
        Nights(RoomID, Arrival, Split, Rate, GuestCode);
        Nights(Q(Stays.FieldByName("SplittedTo")->AsString()), Split, Departure, Rate, GuestCode);
    }
    Stays.Close();
}

int OccupancyYear(const QString& MyYear) {
    // Only one to four ASCII digits are accepted, and the value must also be at least 1. So "0"
    // and "0000" throw EConvertError, as do " 2024", "-1" and "20245".
    bool Digits = !MyYear.isEmpty() && MyYear.size() <= 4;
    for (const QChar C : MyYear) Digits = Digits && C >= QLatin1Char('0') && C <= QLatin1Char('9');
    const int Year = Digits ? MyYear.toInt() : 0;
    if (Year < 1) throw EConvertError("'" + S(MyYear) + "' is not a valid year");
    return Year;
}

// ---- TForm2 ----

TForm2::TForm2() : TForm(QStringLiteral("TForm2"), QStringLiteral("Form2")) {
    setObjectName(QStringLiteral("Form2"));
    // The daily table is made without a parent; the unique_ptr owns it for the window's life.
    SKNTable1 = std::make_unique<TSKNTable>(nullptr);
    // The summary rows of AdvStringGrid3 are filled through this handler whenever GroupCustomCalc
    // runs.
    AdvStringGrid3.OnGroupCalc = [this](int Col, int FromRow, int ToRow, double& Result) {
        AdvStringGrid3GroupCalc(Col, FromRow, ToRow, Result);
    };
}

TForm2::~TForm2() = default;

void TForm2::AdvStringGrid3GroupCalc(int Col, int FromRow, int ToRow, double& Result) {
    // The rows are summed as integers in 64 bits: cells 1, 0, 2 give 3. A cell that is not an
    // integer throws and stops the calculation.
    long long Sum = 0;
    for (int Row = FromRow; Row <= ToRow; ++Row) Sum += CellInteger(AdvStringGrid3.Cells(Col, Row));
    Result = static_cast<double>(Sum);
}

void TForm2::FillCalendarGrids(const QString& MyYear) {
    const int Year = OccupancyYear(MyYear);
    const int Days = DaysInYear(Year);
    const std::vector<TOccupancyRoom> Rooms = OccupancyRooms();
    const int Count = static_cast<int>(Rooms.size());
    // The grid is ungrouped first, because the row and column counts below describe the flat
    // layout; Group at the end rebuilds the groups.
    AdvStringGrid3.UnGroup();
    for (TWorkGrid* Grid : {&AdvStringGrid2, &AdvStringGrid3}) {
        Grid->SetRowCount(Count + 1);
        Grid->Clear();
    }
    // In AdvStringGrid2, column 0 holds the room number and column d holds day d. In
    // AdvStringGrid3, column 1 holds the room type and column d + 1 holds day d, which makes 367
    // and 368 columns in a leap year.
    AdvStringGrid2.SetColCount(Days + 1);
    AdvStringGrid3.SetColCount(Days + 2);
    // There is one counter per room and day, stored room by room: room row r, day d sits at (r -
    // 1) * Days + d - 1. Overlapping stays in one room count more than 1.
    std::vector<int> Nights(static_cast<size_t>(Count) * static_cast<size_t>(Days), 0);
    ForEachOccupiedNight(Year, Rooms, [&](int Row, int Day, const QString&, const QString&) {
        ++Nights[static_cast<size_t>(Row - 1) * static_cast<size_t>(Days) +
                 static_cast<size_t>(Day - 1)];
    });
    const TDateTime First = EncodeDate(Year, 1, 1);
    for (int Day = 1; Day <= Days; ++Day) {
        AdvStringGrid2.SetCells(Day, 0, DateText(DateTimeToQDate(First + Day - 1)));
        AdvStringGrid3.SetCells(Day + 1, 0, QString::number(Day));
    }
    for (int Row = 1; Row <= Count; ++Row) {
        AdvStringGrid2.SetCells(0, Row, Rooms[static_cast<size_t>(Row - 1)].RoomNo);
        AdvStringGrid3.SetCells(1, Row, Rooms[static_cast<size_t>(Row - 1)].Type);
        for (int Day = 1; Day <= Days; ++Day) {
            const QString Text =
                QString::number(Nights[static_cast<size_t>(Row - 1) * static_cast<size_t>(Days) +
                                       static_cast<size_t>(Day - 1)]);
            AdvStringGrid2.SetCells(Day, Row, Text);
            AdvStringGrid3.SetCells(Day + 1, Row, Text);
        }
    }
    // Grouping by column 1, the room type, removes that column, so day d then sits in column d.
    // Each type gets a node row holding its name, its rooms, and a summary row. GroupCustomCalc
    // then sums every day column per type.
    AdvStringGrid3.GroupingSummary = true;
    AdvStringGrid3.GroupingMergeHeader = true;
    AdvStringGrid3.Group(1);
    for (int Col = 1; Col < AdvStringGrid3.ColCount(); ++Col) AdvStringGrid3.GroupCustomCalc(Col);
    AdvStringGrid3.ContractAll();
}

void TForm2::CalculateOcc(TDateTime DateFrom, TDateTime DateTo) {
    TDATAForm& Data = *DATAForm;
    // Only the day of the year of each end is used, so the period is read in the grids' year. The
    // end is clipped to AdvStringGrid2's last day column.
    const int From = DayOfTheYear(DateFrom);
    const int To = std::min(DayOfTheYear(DateTo), AdvStringGrid2.ColCount() - 1);
    const int Rooms = std::max(AdvStringGrid2.RowCount() - 1, 0);
    TProgressShown Progress(CalculatingCaption(*this), Rooms);
    TSKNTable& Table = *SKNTable1;
    Table.Close();
    Table.SetDatabaseName(Data.SKNDatabase1->DatabaseName());
    Table.SetTableName("DailyOccTable");
    // DailyOccTable is dropped and made again on every run, so it holds only this period.
    if (Table.Exists()) Table.DeleteTable();
    // The columns as wide as the columns they are copied from, so no room number or country
    // is cut.
    TFieldDefs& Defs = Table.FieldDefs();
    Defs.Clear();
    Defs.Add("MyDate", TFieldType::ftDate);
    Defs.Add("Room", TFieldType::ftWideString, 20);
    Defs.Add("Country", TFieldType::ftWideString, 50);
    Defs.Add("Ammount", TFieldType::ftCurrency);
    Defs.Add("MyDays", TFieldType::ftInteger);
    Table.CreateTable();
    Table.Open();
    TClosedAtEnd TableClosed(Table);
    TSKNQuery& Lookup = *Data.SKNUniversal5;
    QHash<QString, std::string> Countries;
    QStringList Parts;
    TField* MyDate = Table.FieldByName("MyDate");
    TField* Room = Table.FieldByName("Room");
    TField* Country = Table.FieldByName("Country");
    TField* Ammount = Table.FieldByName("Ammount");
    TField* MyDays = Table.FieldByName("MyDays");
    std::vector<TDateTime> Dates;
    // Each column's date is parsed from the header text. A header that does not parse stops the
    // work before any row is written.
    for (int Col = std::max(From, 1); Col <= To; ++Col) {
        const QDate Day = TextToDate(AdvStringGrid2.Cells(Col, 0));
        if (!Day.isValid())
            throw EConvertError("'" + S(AdvStringGrid2.Cells(Col, 0)) + "' is not a valid date");
        Dates.push_back(QDateToDateTime(Day));
    }
    // The countries of the guests of every stay with a night in the period, read at once; a
    // guest not among them is looked up alone below.
    if (!Dates.empty()) {
        OpenSQL(Lookup, OccupancyCountriesStatement(),
                {{"DateFrom", TSQLValue::Date(Dates.front())},
                 {"DateTo", TSQLValue::Date(Dates.back())}});
        TField* Code = Lookup.FieldByName("GuestCode");
        TField* Of = Lookup.FieldByName("Country");
        for (Lookup.First(); !Lookup.Eof(); Lookup.Next())
            Countries.insert(Q(Code->AsString()), Of->AsString());
        Lookup.Close();
    }
    // Every row in one transaction: one commit for the period, and a failure part-way leaves
    // the new table empty rather than holding part of the period.
    RunInTransaction(*Data.SKNDatabase1, [&] {
        for (int Row = 1; Row <= Rooms; ++Row) {
            Progress.SetPosition(Row);
            const std::string RoomNo = S(AdvStringGrid2.Cells(0, Row));
            for (int Col = std::max(From, 1); Col <= To; ++Col) {
                Table.Append();
                // Dates starts at the first column of the period, so column Col maps to index Col
                // minus that column.
                MyDate->SetAsDateTime(Dates[static_cast<size_t>(Col - std::max(From, 1))]);
                Room->SetAsString(RoomNo);
                const QString Cell = AdvStringGrid2.Cells(Col, Row);
                // A "0" cell gets amount 0, MyDays 0 and no country. Any other cell is read as
                // amount, then ':' and the guest code; a cell without ':' gives an empty guest
                // code.
                if (Cell != QLatin1String("0")) {
                    Parts = Cell.split(QLatin1Char(':'));
                    const QString GuestCode = Parts.value(1);
                    Ammount->SetAsString(S(Parts.value(0)));
                    auto Known = Countries.constFind(GuestCode);
                    // A code missing from the batch is queried once and cached, with an empty
                    // country when the guest is not found. Each missing code therefore costs one
                    // query for the whole period.
                    if (Known == Countries.constEnd()) {
                        OpenSQL(Lookup, GuestCountryStatement(), {{"code", GuestCode}});
                        Known = Countries.insert(GuestCode,
                                                 Lookup.IsEmpty()
                                                     ? std::string()
                                                     : Lookup.FieldByName("Country")->AsString());
                        Lookup.Close();
                    }
                    Country->SetAsString(*Known);
                    MyDays->SetAsInteger(1);
                } else {
                    Ammount->SetAsFloat(0);
                    MyDays->SetAsInteger(0);
                }
                Table.Post();
            }
        }
    });
    // Parts still holds the split of the last non-"0" cell written, and only that goes to the main
    // window. When every cell was "0", nothing is sent.
    if (MainWindowHost && !Parts.isEmpty()) MainWindowHost->SetOccupancyParts(Parts);
}

void TForm2::CalculateDailyOccupancy(const QString& MyYear) {
    const int Year = OccupancyYear(MyYear);
    TDATAForm& Data = *DATAForm;
    // The main window stays disabled until the method returns or throws.
    TMainWindowDisabled Disabled;
    // The room count is read afresh, untyped rooms excluded. It becomes TotalRooms and the base of
    // AvailableRooms and Precent.
    const int Rooms = static_cast<int>(OccupancyRooms().size());
    // The grid's groups: the Report_DailyOccupancy column of each summary row (checked before
    // anything is written), the last summary row closing the day.
    struct TSummary {
        int Row;
        int Column;
    };
    std::vector<TSummary> Summaries;
    QString Type;
    // Each summary row takes the type of the nearest node above it. A type with no TYPE1 .. TYPE15
    // column, such as "Suite" or "TYPE16", raises a database error before anything is written.
    for (int Row = 1; Row < AdvStringGrid3.RowCount(); ++Row) {
        if (AdvStringGrid3.IsNode(Row)) {
            Type = AdvStringGrid3.Cells(1, Row);
        } else if (AdvStringGrid3.IsSummary(Row)) {
            const int Column = TypeColumn(Type);
            if (Column == 0) DatabaseErrorFmt("Field '%s' not found", {S(Type)});
            Summaries.push_back({Row, Column});
        }
    }
    TSKNQuery& Occupancy = *Data.SKNOccupancy;
    // The writes go through a scratch query: the shared one keeps a SELECT as its text, which
    // whoever opens it again may run.
    TSKNQuery& Writes = *Data.SKNUniversal;
    const TSQLBindings Period = YearBindings(Year);
    const std::string Select = DailyOccupancyRowsStatement();
    try {
        RunInTransaction(*Data.SKNDatabase1, [&] {
            // The year's rows are cleared inside the transaction, so a failure later on brings
            // them back.
            ExecuteSQL(Writes, ClearDailyOccupancyStatement(), Period);
            // With no rooms nothing is counted.
            if (Summaries.empty() || Rooms == 0) return;
            const int Days = DaysInYear(Year);
            // Every day of the year gets its row first.
            OpenSQL(Occupancy, Select, Period);
            // Present is indexed by the day of the year, 1 .. Days; index 0 is unused. Only days
            // that still lack a row after the clearing get one added.
            std::vector<bool> Present(static_cast<size_t>(Days) + 1, false);
            for (Occupancy.First(); !Occupancy.Eof(); Occupancy.Next())
                Present[static_cast<size_t>(
                    DayOfTheYear(Occupancy.FieldByName("Date1")->AsDateTime()))] = true;
            const TDateTime First = EncodeDate(Year, 1, 1);
            for (int Day = 1; Day <= Days; ++Day)
                if (!Present[static_cast<size_t>(Day)])
                    ExecuteSQL(Writes, AddDailyOccupancyDayStatement(),
                               {{"day", TSQLValue::Date(First + Day - 1)}});
            // The query is opened again so that the rows just added are among those edited.
            OpenSQL(Occupancy, Select, Period);
            TProgressShown Progress(CalculatingCaption(*this), Occupancy.RecordCount());
            // Index 0 is unused, so the field TYPEn sits at index n.
            std::array<TField*, 16> TypeFields{};
            for (int Column = 1; Column <= 15; ++Column)
                TypeFields[static_cast<size_t>(Column)] =
                    Occupancy.FieldByName("TYPE" + std::to_string(Column));
            TField* Date1 = Occupancy.FieldByName("Date1");
            int Position = 0;
            // Each row takes the counts of its own day (grid column = day of the year).
            for (Occupancy.First(); !Occupancy.Eof(); Occupancy.Next()) {
                Progress.SetPosition(++Position);
                const int Day = DayOfTheYear(Date1->AsDateTime());
                std::array<int64_t, 16> Sold{};
                int64_t Total = 0;
                for (const TSummary& Summary : Summaries) {
                    // The summary cell holds the type's occupied room-nights for that day (the
                    // grid column is the day of the year), rounded to a whole number.
                    const long double Value = CellNumber(AdvStringGrid3.Cells(Day, Summary.Row));
                    const auto Count = static_cast<int64_t>(std::llround(Value));
                    // Two summaries for the same type column are added together.
                    Sold[static_cast<size_t>(Summary.Column)] += Count;
                    Total += Count;
                }
                Occupancy.Edit();
                // Only the columns of the types present in the grid are written; the other TYPE
                // columns keep what the row had.
                for (const TSummary& Summary : Summaries) {
                    const auto Column = static_cast<size_t>(Summary.Column);
                    TypeFields[Column]->SetAsInteger(static_cast<int32_t>(Sold[Column]));
                }
                // Example: 40 rooms with 12 sold gives AvailableRooms 28, SoldOutRooms 12,
                // TotalRooms 40 and Precent 0.3. Precent is a fraction, not a percentage.
                Occupancy.FieldByName("AvailableRooms")
                    ->SetAsInteger(static_cast<int32_t>(Rooms - Total));
                Occupancy.FieldByName("SoldOutRooms")->SetAsInteger(static_cast<int32_t>(Total));
                Occupancy.FieldByName("TotalRooms")->SetAsInteger(Rooms);
                Occupancy.FieldByName("Precent")->SetAsFloat(static_cast<double>(Total) /
                                                             static_cast<double>(Rooms));
                Occupancy.Post();
                // The handler hears about each day after its row is posted, while the transaction
                // is still open.
                if (OnDayWritten) OnDayWritten(Day);
            }
        });
    } catch (...) {
        // The result of the undone work is not shown.
        try {
            // Closing is attempted with its own error ignored, so the error that ended the work is
            // the one thrown on.
            Occupancy.Close();
        } catch (...) {
        }
        throw;
    }
    Occupancy.Close();
}

void TForm2::CalculateYearlyOccupancy() {
    // Without a main window the year is 0.
    const int Year = MainWindowHost ? MainWindowHost->ShownCalendarYear() : 0;
    OpenSQL(*DATAForm->SKNOccupancy, YearlyOccupancyStatement(), YearBindings(Year));
}

void TForm2::ShowEmtyRooms(const QString& arrivalDate, const QString& departureDate) {
    const QDate Arrival = TextToDate(arrivalDate);
    const QDate Departure = TextToDate(departureDate);
    if (!Arrival.isValid()) throw EConvertError("'" + S(arrivalDate) + "' is not a valid date");
    if (!Departure.isValid()) throw EConvertError("'" + S(departureDate) + "' is not a valid date");
    // Nights is the number of days from arrival to departure, or 0 when departure is not after
    // arrival. Column n of AdvStringGrid1 holds the night n - 1 days after arrival.
    const int Nights = static_cast<int>(std::max<qint64>(Arrival.daysTo(Departure), 0));
    AdvStringGrid1.SetRowCount(AdvStringGrid2.RowCount());
    AdvStringGrid1.SetColCount(Nights + 1);
    AdvStringGrid1.Clear();
    // The copy comes from AdvStringGrid2 by day of the year only. Arriving on day 100 for 3 nights
    // copies columns 100 to 102, and columns past that grid's end read as empty.
    const int First = Arrival.dayOfYear();
    for (int Row = 1; Row < AdvStringGrid2.RowCount(); ++Row)
        for (int Col = 1; Col <= Nights; ++Col)
            AdvStringGrid1.SetCells(Col, Row, AdvStringGrid2.Cells(First + Col - 1, Row));
}
