// The daily rate grid: one month at a time, the active room types (by ID) down and the month's
// days across, each cell the type's nightly rate of that day, typed or copied by the user and
// written back to Settings_DailyRoomRates. Stays are priced from these rates.
// Invariants: a type row reads and writes only its own rate column (its TYPE, when that names a
// number column of the daily rates; a row without one is shown and never edited or saved); a
// rate row belongs to the day of its Date1, never to its place in the month; the shown month
// lies between January 2015 and December 2026, the span of the month lists.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/grid.h"
#include "platform/ui/window.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class TTimer;

// The rate grid: reports every move of the current cell the user makes (a click, a key), and
// edits only the day cells of types that have a rate column.
class TRateGrid : public TStringGrid {
    Q_OBJECT
public:
    using TStringGrid::TStringGrid;
    // Whether the row (1 for the first type) may be edited.
    std::function<bool(int Row)> RowEditable;
    // The user moved the current cell to another cell.
    std::function<void()> OnUserMovedCell;
    bool CanEditCell(int Col, int Row) const override;

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void ReportMove(const QPoint& Before);
};

class TRoomPriceList : public TForm {
    Q_OBJECT
public:
    TRoomPriceList();
    ~TRoomPriceList() override;

    // ---- The month lists ----
    // Entry 0 "Select Date:", then entry k (1 to 144) for month ((k - 1) mod 12) + 1 of year
    // 2015 + (k - 1) div 12.
    static constexpr int FirstYear = 2015;
    static constexpr int LastYear = 2026;
    static constexpr int MonthEntries = (LastYear - FirstYear + 1) * 12;
    // The entry of a month; a month before the lists gives the first entry, one after them
    // the last.
    static int EntryOfMonth(int Year, int Month);
    // "JAN 2015" for entry 1 (the short month name in capitals, a blank, the year).
    static QString EntryText(int Entry);

    // ---- State ----
    // The shown month (today's when the window is made) and whether the grid may hold changes
    // not yet saved (set when the user moves the current cell or changes a cell).
    int RateMonth = 0;
    int RateYear = 0;
    bool RatesEdited = false;

    // ---- Commands ----
    // A month chosen in ComboBox1 (ComboBox2's choice is copied there first): asks to save
    // changes, then shows the month of the entry (entry 0 shows entry 1).
    void ComboBox1Change();
    void ComboBox2Change();
    // "◀" and "▶": one entry back or on in ComboBox2, then the choice as above; nothing on
    // the first (last) entry.
    void PrevMonthClick();
    void NextMonthClick();
    // The selected day cell's text into every day cell right of it ("Copy Across") or below it
    // ("Copy Down"); nothing outside the day cells of types with a rate column.
    void CopyAcrossClick();
    void CopyDownClick();
    // "Save Changes": writes the shown month, then shows "Update Successful" for 1300 ms.
    void SaveChangesClick();

    // A picture of the whole grid of the shown month: the sum of the column widths + 1 by the
    // sum of the row heights + 1, every column drawn whatever is in view; the window need not
    // be shown. False, with Picture unchanged, when the grid is too large for a picture.
    bool WindowSnap(QImage& Picture);

    // ---- Controls ----
    TRateGrid* AdvStringGrid1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QPushButton* ButtonPrevMonth = nullptr;
    QPushButton* ButtonNextMonth = nullptr;
    QPushButton* ButtonCopyAcross = nullptr;
    QPushButton* ButtonCopyDown = nullptr;
    QPushButton* ButtonSaveChanges = nullptr;
    QPushButton* ButtonClose = nullptr;
    QLabel* LabelUpdateSuccessful = nullptr;
    // Hides LabelUpdateSuccessful 1300 ms after a save.
    TTimer* Timer1 = nullptr;
    // The grid's menu on day cells: "Copy Across", "Copy Down".
    QMenu* PopupMenu1 = nullptr;
    QAction* CopyAcross1 = nullptr;
    QAction* CopyDown1 = nullptr;

    // The widths and heights of the grid's cells.
    static constexpr int LabelColWidth = 230;
    static constexpr int DayColWidth = 40;
    static constexpr int RateFontSize = 7;
    static constexpr int HeaderRowHeight = 50;
    static constexpr int TypeRowHeight = 25;
    static constexpr int LabelShownFor = 1300;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // One row of the grid: an active room type.
    struct TRateType {
        QString Label;
        std::string Column;  // its TYPE
        bool HasColumn = false;
    };

    void FillMonthLists();
    // Builds the grid's rows and columns for the shown month.
    void LoadRateRoomTypes();
    // Reads the shown month's rates into the grid, each row into the column of its date.
    void LoadDailyRates();
    // Writes the grid into the shown month's rows, adding the rows of days that have none.
    void SaveDailyRates();
    // Shows the month of an entry (1 to 144) in the lists, the caption and the grid.
    void ShowEntry(int Entry);
    // The entry both lists show.
    void SelectEntry(int Entry);
    int DaysShown() const;
    // Whether (Col, Row) is a day cell of a type with a rate column.
    bool IsRateCell(int Col, int Row) const;
    void GridRightClickCell(int Col, int Row);

    std::vector<TRateType> FTypes;
};

inline TFormHolder<TRoomPriceList> RoomPriceList;
