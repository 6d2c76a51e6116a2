// The free-room search: the rooms free on every night of a period, in booking-sheet order, and
// the window that lists them and hands the one picked to the window that asked (the reservation
// dialog's details or group page, the room-move, block or split window).
// A room is taken on a night by every stay not cancelled that covers the night (arrival on or
// before it, departure after it), room blocks included; a split stay holds its own room before
// its split date and its second room (SplittedTo, a room ID) from that date on. Every value of
// the search's statements is bound.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/os/format.h"
#include "platform/ui/window.h"

class QPushButton;
class QRadioButton;
class TStringGrid;

class TAvailableRooms : public TForm {
    Q_OBJECT
public:
    TAvailableRooms();

    // Fills the result grid with the rooms free on every night from arrivalDate up to the night
    // before departureDate (none when arrivalDate is not before departureDate) and selects its
    // first data row when there is one. Does not show the window.
    void CalculateEmtyRooms(TDateTime arrivalDate, TDateTime departureDate);
    // The search, then the window shown for Caller (disabled until the window closes), which
    // receives the room picked.
    void ShowAvailableRooms(QWidget* Caller, TDateTime arrivalDate, TDateTime departureDate);

    // The room numbers the result grid lists, top down.
    QStringList ListedRooms() const;

    // A pick on a result row: hands the row's room to the caller window and closes. Ignored on
    // the header row or a row without a room.
    void AdvStringGrid6DblClickCell(int ACol, int ARow);
    // "Select": a pick on the selected row.
    void Button1Click();
    // "Show Available Rooms": the last search again. "Show All Rooms": every room of the
    // booking sheet.
    void RadioButton1Click();
    void RadioButton2Click();

    // Receives a pick when the window was shown for a caller other than the reservation
    // dialog and the room-move, block and split windows (room number, description).
    std::function<void(const QString& RoomNo, const QString& Description)> OnRoomPicked;

    // The work grid (never shown): one column per night, a row per room by SortNo holding "x",
    // "sp1", "sp2" or nothing.
    TStringGrid* AdvStringGrid5 = nullptr;
    // The result: a header row, then room number and description of each room listed.
    TStringGrid* AdvStringGrid6 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;

private:
    void ClearResult();
    void AddResultRow(const QString& RoomNo, const QString& Description);
    int ResultRows() const;
    void ShowCount();
    void HandOver(const QString& RoomNo, const QString& Description);
    void HandToDialog(const QString& RoomNo, const QString& Description);
    void HandToGroupRow(const QString& RoomNo, const QString& Description);

    TDateTime FArrival = 0;
    TDateTime FDeparture = 0;
};

inline TFormHolder<TAvailableRooms> AvailableRooms;
