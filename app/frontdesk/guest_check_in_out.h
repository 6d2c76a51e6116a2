// The single check-in and check-out window over the current reservation (the data module's
// SKNQueryReservations): the time of the arrival or departure, an action button and an undo
// button. The main window's command sets the window's mode, captions and state before it is
// shown; the buttons act by the mode, never by a caption, so every language works alike.
// Invariants: a stay moves one step at a time (not arrived, checked in, checked out) and undo
// takes it one step back: a check-in is never undone while the stay is checked out; a
// check-out marks the room the guest leaves dirty and its undo marks it clean again; the undo
// of a check-out that ended a stay early gives back its booked departure and split.
#pragma once

#include <optional>

#include "app/hotel/check_in_out.h"
#include "platform/ui/window.h"

class QLabel;
class QPushButton;
class TTimePicker;

class TGuest_Checkin_out : public TForm {
    Q_OBJECT
public:
    TGuest_Checkin_out();

    // What the buttons do: check in (and undo it) or check out (and undo it).
    TCheckInOutMode Mode = TCheckInOutMode::CheckIn;
    // Enables the buttons and the time for the current reservation in the window's mode: a
    // step not taken yet offers the action at the time now, a step taken shows its stored
    // time and offers the undo (a check-in only while the stay is not checked out).
    void ShowStayState();

    // The action: the current reservation checked in, or checked out (after the question
    // when payments are due), stamped with the time shown, today and the signed-in user. A
    // check-out after the first night and before the booked departure ends the stay today.
    void BitBtn2Click();
    // The undo, after the question: the step's flag "False" and its stamps emptied.
    void BitBtn1Click();

    QLabel* Label1 = nullptr;
    TTimePicker* DateTimePicker1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

private:
    // Redraws the stay and closes the window.
    void Finish();
};

inline TFormHolder<TGuest_Checkin_out> Guest_Checkin_out;

// Shows a room's new status on the booking sheet and stores it (none: nothing changes).
void ShowRoomStatus(const std::optional<TRoomStatusChange>& Change);
// Shows a check-out on the booking sheet: a second room no longer reached is cleared.
void ShowCheckOut(const TCheckedOut& Done);
