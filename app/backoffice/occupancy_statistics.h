// The occupancy statistics: the work window Form2 (never shown) turns the stays of one year into
// room-by-day matrices and from them into the two work results the reports and the Calendar View
// read: the table DailyOccTable (one row per room and night of a period, with the night's amount
// and the guest's country) and the per-day rows of Report_DailyOccupancy (rooms sold per room
// type, available, sold and total rooms, the occupancy fraction).
// The grids AdvStringGrid1..3 are plain in-memory matrices of texts (no widget); the grouping of
// the room-type grid, with its node and summary rows, is computed here.
// Invariants: every value reaches SQL as a bound parameter; a room type becomes a column name of
// Report_DailyOccupancy only when it is one of TYPE1 .. TYPE15; each day's counts go to the row
// of that day (a missing day gets its row first). CalculateDailyOccupancy is all or nothing: an
// error rolls its transaction back and leaves the main window enabled and no progress shown.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/os/format.h"
#include "platform/ui/window.h"

class TSKNTable;

// A grid of texts addressed (column, row) with the grouping of a room-type grid: Group(Column)
// sorts the rows below the fixed row 0 by that column's text, removes the column and puts a node
// row (the group's value in column 1) before every group and, with GroupingSummary, a summary row
// after it. GroupCustomCalc(Column) fills that column's summary cells through OnGroupCalc. A
// cell outside the grid reads as "" and cannot be written.
class TWorkGrid {
public:
    int ColCount() const { return FColCount; }
    int RowCount() const { return static_cast<int>(FRows.size()); }
    // New cells are empty; cells cut off are gone.
    void SetColCount(int Value);
    void SetRowCount(int Value);
    QString Cells(int Col, int Row) const;
    // REQUIRES: (Col, Row) inside the grid (raises EListError otherwise).
    void SetCells(int Col, int Row, const QString& Text);
    // Every cell empty; the size stays.
    void Clear();

    // ---- Grouping ----
    bool GroupingSummary = false;
    bool GroupingMergeHeader = false;
    // REQUIRES: 1 <= Column < ColCount and not grouped.
    void Group(int Column);
    // Removes the node and summary rows and puts the grouped column back (rows keep the order of
    // the grouping). Nothing happens when the grid is not grouped.
    void UnGroup();
    bool Grouped() const { return FGroupColumn >= 0; }
    bool IsNode(int Row) const;
    bool IsSummary(int Row) const;
    // Every summary cell of Column := the result OnGroupCalc gives for the rows FromRow .. ToRow
    // of its group (written as a general number), when the handler is set.
    void GroupCustomCalc(int Column);
    std::function<void(int Col, int FromRow, int ToRow, double& Result)> OnGroupCalc;
    // The groups folded; only a shown grid hides rows, so every row stays in place.
    void ContractAll() { FContracted = true; }
    bool Contracted() const { return FContracted; }

private:
    enum class TRowKind : uint8_t { Normal, Node, Summary };
    struct TRow {
        std::vector<QString> Cells;
        TRowKind Kind = TRowKind::Normal;
        QString Removed;  // the grouped column's text of a normal row
    };
    int FColCount = 0;
    std::vector<TRow> FRows;
    int FGroupColumn = -1;
    QString FGroupHeader;  // row 0's text of the grouped column
    bool FContracted = false;
};

// A room of Settings_Rooms as the occupancy grids use it.
struct TOccupancyRoom {
    QString ID;
    QString RoomNo;
    QString Type;
};
// Opens the data module's SKNRooms (select * from Settings_Rooms order by SortNo) and gives its
// rooms in that order: room i is on grid row i + 1.
std::vector<TOccupancyRoom> OccupancyRooms();
// Walks, on SKNUniversal5, the stays that are not cancelled and lie wholly inside Year (arrival
// on or after 1 January, departure on or before 31 December), ordered by room number and
// arrival, and calls Night for every night spent: the grid row of its room (split stays: the
// first room before the split date, the room of SplittedTo from it), the night's day of the year
// (1 January = 1), the stay's Rate and GuestCode. Stays whose Splitted is neither "False" nor
// "True", and nights in a room that has no row, are left out.
void ForEachOccupiedNight(int Year, const std::vector<TOccupancyRoom>& Rooms,
                          const std::function<void(int Row, int Day, const QString& Rate,
                                                   const QString& GuestCode)>& Night);
// The days of a year: 366 in a leap year, else 365.
int DaysInYear(int Year);
// The year of a text of digits ("2026"); raises EConvertError for any other text.
int OccupancyYear(const QString& MyYear);

class TForm2 : public TForm {
    Q_OBJECT
public:
    TForm2();
    ~TForm2() override;

    // Rebuilds DailyOccTable for the days DateFrom .. DateTo (both in the year of AdvStringGrid2,
    // as CreateOccupancy built it): one row per room and day, in room order then date order.
    // Runs outside a transaction (creating and deleting a table is refused inside one). Its
    // progress window is closed also when an error ends it. DateTo before DateFrom: the table is
    // created empty.
    void CalculateOcc(TDateTime DateFrom, TDateTime DateTo);
    // Rewrites the Report_DailyOccupancy rows of MyYear from AdvStringGrid3 (grouped, holding
    // that year): per day the rooms sold per type, AvailableRooms, SoldOutRooms, TotalRooms and
    // Precent (sold / rooms, "0,75"). Runs in one transaction with the main window disabled; an
    // error rolls back (only while the transaction is open), closes the progress window, enables
    // the main window and passes on.
    void CalculateDailyOccupancy(const QString& MyYear);
    // SKNOccupancy := the year's (CalendarYear) sums: fields SoldOut and Total.
    void CalculateYearlyOccupancy();
    // AdvStringGrid1 := the room rows of AdvStringGrid2 over the nights arrivalDate (included) ..
    // departureDate (excluded), in its columns 1, 2, ...
    void ShowEmtyRooms(const QString& arrivalDate, const QString& departureDate);

    // The Calendar View's work grids for MyYear: AdvStringGrid2 with the nights per room and day
    // (column 0 the room numbers, row 0 the dates, columns 1..D), AdvStringGrid3 with the room
    // types in column 1 and the nights in columns 2..D + 1, then grouped by type with summary
    // rows summed by AdvStringGrid3GroupCalc, so that day d is column d.
    void FillCalendarGrids(const QString& MyYear);
    // The group sum of AdvStringGrid3: the sum of the integer values of Col in the rows.
    void AdvStringGrid3GroupCalc(int Col, int FromRow, int ToRow, double& Result);

    TWorkGrid AdvStringGrid1;
    TWorkGrid AdvStringGrid2;
    TWorkGrid AdvStringGrid3;
    // The table component on the hotel database that drops and creates DailyOccTable.
    std::unique_ptr<TSKNTable> SKNTable1;

    // Runs after each day CalculateDailyOccupancy wrote, with its day of the year (tests stop a
    // calculation here to see it undone).
    std::function<void(int Day)> OnDayWritten;
};

inline TFormHolder<TForm2> Form2;
