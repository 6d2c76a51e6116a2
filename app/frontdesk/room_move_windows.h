// The windows that change which room a stay holds, all over the current record of the data
// module's SKNQueryReservations: the move of a whole stay to another free room (its invoice
// lines follow), the split of a stay into a second room from a date inside it, and the block
// that takes a room out of sale for a period. Each "▼" opens the free-room search for its
// period, whose pick comes back into the window.
// A move writes the invoice lines, the stay and its rebuilt room line in one transaction: an
// error leaves all of them as they were. A block row is written only by OK; closing the block
// window otherwise drops the new record.
#pragma once

#include <QString>
#include <functional>

#include "platform/os/format.h"
#include "platform/ui/window.h"

class QLineEdit;
class QPushButton;
class TDatePicker;
class TDBDatePicker;
class TDBEdit;

// "ChangeRoom": the move of the current stay.
class TChangeRoom : public TForm {
    Q_OBJECT
public:
    TChangeRoom();

    // Shows the window for the current stay: "From Room" its room and description, "To Room"
    // empty.
    void ShowMove(QWidget* Caller);
    // "▼": the free rooms of the stay's nights (of its first part when it is split).
    void SpeedButton1Click();
    // "Change Room": moves the stay into the room of Edit1; without one shows IDS_1.
    void BitBtn1Click();

    // "From Room": room number and description of the stay.
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    // "To Room": room number and description (filled by the free-room search only).
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Runs inside the move's transaction right after its first invoice update: the place where
    // a test makes the move fail half-way.
    std::function<void()> OnInvoiceLinesUpdated;

private:
    // The invoice lines, the stay's new room and its room line, in one transaction.
    void MoveStay(const QString& RoomNo, const QString& Description);
};

// "Split Reservation": the split of the current stay.
class TSplittRoom : public TForm {
    Q_OBJECT
public:
    TSplittRoom();

    // Shows the window for the current stay; the split date starts at the day after arrival.
    void ShowSplit(QWidget* Caller);
    // The split date changed: the room is emptied; a date outside the stay's inner days is
    // refused and reset to the day after arrival.
    void DateTimePicker1Change();
    // "▼": the free rooms from the split date up to departure.
    void SpeedButton1Click();
    // "Splitt Room": splits the stay into the room of Edit1 (ID in Edit2).
    void BitBtn1Click();

    // The stay shown: room, description, arrival and departure.
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    TDatePicker* DateTimePicker2 = nullptr;
    TDatePicker* DateTimePicker3 = nullptr;
    // The split date, the second room's number and its ID.
    TDatePicker* DateTimePicker1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

private:
    TDateTime FArrival = 0;
    TDateTime FDeparture = 0;
    bool FResetting = false;
};

// "Block Room": a new block row of the pseudo-guest "BLOCKED".
class TBlockedRoom : public TForm {
    Q_OBJECT
public:
    TBlockedRoom();

    // Starts a new record on SKNQueryReservations from From to the next day and shows the
    // window for Caller.
    void ShowBlock(QWidget* Caller, TDateTime From);
    void FromDateChange();
    void ToDateChange();
    // "▼": the free rooms from "From Date" up to "To Date".
    void SpeedButton1Click();
    // OK: writes the block; without a room shows IDS_1.
    void BitBtn1Click();

    // "From Date", "To Date" (the record's ArrivalDate and DepartureDate), room and description.
    TDBDatePicker* DBDatePicker1 = nullptr;
    TDBDatePicker* DBDatePicker2 = nullptr;
    TDBEdit* DBEdit1 = nullptr;
    TDBEdit* DBEdit2 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    void FormClose(TCloseAction& Action) override;

private:
    void EmptyRoom();
    bool FAdjusting = false;
};

inline TFormHolder<TChangeRoom> ChangeRoom;
inline TFormHolder<TSplittRoom> SplittRoom;
inline TFormHolder<TBlockedRoom> BlockedRoom;
