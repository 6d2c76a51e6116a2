// What the reservation dialog's unit shares with the booking sheet: whether the stay being
// saved was opened by a new-reservation command, and the number of the reservation open in the
// dialog (for a group, the main reservation's ID, which is the group's GroupID).
#pragma once

#include <QString>

inline bool IsNewReservation = false;
inline QString ReservationID;
