// What the reservation dialog's guest search keeps for the guest cards: the guest code the dialog
// showed before a new guest was started (put back when that guest is cancelled), and the code
// made for a new member of a group. Empty until the search sets them.
#pragma once

#include <QString>

inline QString PrevGuestCode;
inline QString NewGroupGuestCode;
