// Check-in and check-out of the stay a dataset stands on, with what they do to the room's
// status: one path for the single and the multiple window, for a stay in one room and a split
// one. Each window keeps its own rule on the room's status: the single check-out marks the room
// the guest leaves dirty and its undo marks that room clean again; a check-in, and the multiple
// check-out, leave every room's status as it was. The caller applies the change answered (the
// booking sheet shows the status too) and redraws the stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/hotel/check_out.h"

class TDataSet;
class TSKNDatabase;
class TSKNQuery;

enum class TCheckInOutMode { CheckIn, CheckOut };

// Whether a check-out touches the room's status.
enum class TRoomStatusRule { MarkRoomLeft, LeaveRoomStatus };

// A room's new status ("clean" or "dirty").
struct TRoomStatusChange {
    std::string RoomID;
    std::string Status;
};

// Writes one step of the stay Stay stands on (in edit or insert mode): its flag "True" with
// the time At, the day Today and the user User, or with Done false its flag "False" and those
// three emptied.
void StampCheckInOut(TDataSet& Stay, TCheckInOutMode Step, bool Done, double At, double Today,
                     const std::string& User);

// The check-out of the stay Stay stands on (in edit mode), on Today at At by User, posted: a
// guest who leaves after the first night and before the booked departure ends the stay today
// (a second room not reached any more dropped), its booked end kept for the undo, in one
// transaction of Database. Scratch is a query over Database.
struct TCheckedOut {
    TStayNights Booked;  // the stay as it was booked
    TStayEnd End;
    std::optional<TRoomStatusChange> Status;
};
TCheckedOut CheckOutStay(TSKNDatabase& Database, TSKNQuery& Scratch, TDataSet& Stay, double At,
                         double Today, const std::string& User, TRoomStatusRule Rule);

// The undo of the check-out of the stay Stay stands on (in browse mode), posted: its stamps
// emptied and the booked end an early check-out gave up given back, unless a night of it has
// been sold again meanwhile (then nothing changes and that night is answered).
struct TCheckOutUndone {
    bool Undone = false;
    std::optional<double> SoldNight;
    std::optional<TRoomStatusChange> Status;
};
TCheckOutUndone UndoCheckOut(TSKNDatabase& Database, TSKNQuery& Scratch, TDataSet& Stay,
                             TRoomStatusRule Rule);
