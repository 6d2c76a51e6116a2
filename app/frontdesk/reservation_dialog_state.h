// What the reservation dialog's unit shares with the booking sheet: whether the stay being
// saved was opened by a new-reservation command, and the number of the reservation open in the
// dialog (for a group, the main reservation's ID, which is the group's GroupID).
#pragma once

#include <QString>

inline bool IsNewReservation = false;
inline QString ReservationID;
// Set when the dialog was opened by a drag over free nights of the booking sheet (the dialog
// then keeps the room, arrival and nights the sheet gave it).
inline bool NewFromSheetSelection = false;
// Set while a stay resized on the booking sheet is being saved, so that the overlap check
// tests its new dates.
inline bool SelectionResizeMode = false;
