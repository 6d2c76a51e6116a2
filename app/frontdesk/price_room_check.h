// The price check: for the period [AvailabilityFrom, AvailabilityTo) of the main window, the
// rooms free over it (or every room) with the nights, the average nightly rate and the total of
// the stay from the daily rates of each room's type, and a "BOOK" button per free room that
// starts a new stay for that room and period in the reservation dialog.
// Invariants: nothing is written to any stay; a room's type names a rate column only when it is
// a number column of Settings_DailyRoomRates; a period of no nights prices nothing (its figures
// stay empty, nothing is divided); the cache of prices lives for one run only.
#pragma once

#include <QString>
#include <array>
#include <map>
#include <vector>

#include "platform/os/format.h"
#include "platform/ui/window.h"

class QPushButton;
class QRadioButton;
class TStringGrid;

// The prices one run has computed, one row per rate column (by its name in upper case): the
// average (column 0) and the total (column 1) as shown.
class TPriceCache {
public:
    bool HasRow(const QString& RateColumn) const { return FRows.count(RateColumn.toUpper()) > 0; }
    QString Cell(int Col, const QString& RateColumn) const;
    void SetRow(const QString& RateColumn, const QString& Average, const QString& Total);
    int RowCount() const { return static_cast<int>(FRows.size()); }
    void Clear() { FRows.clear(); }

private:
    std::map<QString, std::array<QString, 2>> FRows;
};

class TPriceRoomCheck : public TForm {
    Q_OBJECT
public:
    // The price grid's columns.
    enum TPriceColumn : int { pcRoom, pcDays = 2, pcAverage, pcTotal, pcBook };

    TPriceRoomCheck();

    // The price grid back to its headers: Columns 6 (with "Book") or 5, one empty row.
    void ResetGrid(int Columns);
    // Lists the rooms free on every night of [From, To) priced, a "BOOK" button captioned
    // BookCaption on each; with a progress caption the shared progress window counts the rooms.
    // Over no nights no room is taken: every room of the booking sheet is listed, priced at
    // nothing and without a button (no stay of no nights can be booked). Answers the number of
    // rooms listed.
    int ListAvailableRooms(TDateTime From, TDateTime To, const QString& BookCaption,
                           const QString& ProgressCaption = QString());
    // Lists every room of the booking sheet priced for [From, To), without buttons.
    void ListAllRooms(TDateTime From, TDateTime To);
    // Prices the room Room for the nights from arr up to Dep into row MyRow of the price grid:
    // Days, and the average and total of its type's daily rates with two decimals. Over no
    // nights, for a room without a rate column or without rates, the figures stay empty. A
    // type priced before in this run takes the cached figures.
    void CalculateRoomPrice(TDateTime arr, TDateTime Dep, const QString& Room, int MyRow);

    // "Available Rooms" and "All Rooms" for the main window's period; the cache emptied after.
    void RadioButton1Click();
    void RadioButton2Click();
    // "BOOK" on a row: the price window closes and the main window's New Reservation opens a
    // stay of the row's room over the period, priced by the dialog.
    void AdvStringGrid1ButtonClick(int ACol, int ARow);

    TStringGrid* AdvStringGrid1 = nullptr;
    TPriceCache AdvStringGrid2;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QPushButton* Button1 = nullptr;

private:
    struct TListedRoom {
        QString RoomNo;
        QString Description;
    };
    std::vector<TListedRoom> FreeRooms(TDateTime From, TDateTime To) const;
    std::vector<TListedRoom> SheetRooms() const;
    void FillRows(const std::vector<TListedRoom>& Rooms, TDateTime From, TDateTime To,
                  const QString& BookCaption, const QString& ProgressCaption);
    // The rate column of the room Room, "" when its type names none.
    static QString RateColumnOf(const QString& Room);
};

inline TFormHolder<TPriceRoomCheck> PriceRoomCheck;
