// Whether a room is taken on a night: the one rule the booking sheet's drag, the overlap check
// of a stay being saved and the free-room search share, and the room a stay leaves when the
// guest checks out. Plain values in, plain values out: the callers run their own statements
// (which stays cover the nights they ask about) and hand each row over as a TStayNights.
// Days are whole day numbers (a date without its time); a stay holds the nights from its
// arrival up to the night before its departure (the departure day is free).
#pragma once

#include <string>
#include <vector>

// How a stay's Splitted column reads: "True", "False", or anything else (empty, missing).
enum class TSplitFlag { Whole, Split, Unmarked };

// The flag of a Splitted text: "True" and "False" (in any case) are the program's own values.
TSplitFlag SplitFlagOf(const std::string& Splitted);

// A stay as the rule reads it.
struct TStayNights {
    std::string RoomID;  // its own room (the room ID, as text)
    double Arrival = 0;
    double Departure = 0;
    TSplitFlag Split = TSplitFlag::Whole;
    // Of a split stay: the first night in the second room (0 when missing: the whole stay is
    // then in the second room) and the second room's ID.
    double SplittedFrom = 0;
    std::string SplittedTo;
    bool Cancelled = false;
};

// Where the callers read a stay differently. A stay whose Splitted is neither "True" nor
// "False" holds its own room on the sheet's drag and in the free-room search; the overlap check
// leaves it out (such a stay is not in the way of a stay being saved).
enum class TUnmarkedStay { HoldsItsRoom, HoldsNothing };

// How a stay holds a room on a night.
enum class TNightHold { None, Whole, FirstPart, SecondPart };

struct TRoomNight {
    TNightHold Hold = TNightHold::None;
    std::string RoomID;  // empty when Hold is None
};

// The room the stay holds on Night, and how: none when the night is not one of its nights
// (before the arrival, on or after the departure) or the stay is cancelled; a split stay holds
// its own room before SplittedFrom and its second room from SplittedFrom on.
TRoomNight RoomHeldOn(const TStayNights& Stay, double Night, TUnmarkedStay Unmarked);

// Whether two room IDs name one room: as numbers when both are numbers (" 12" is 12), else as
// texts; an empty ID names no room.
bool SameRoom(const std::string& A, const std::string& B);

// Whether one of the stays holds the room RoomID on Night.
bool NightTaken(const std::vector<TStayNights>& Stays, double Night, const std::string& RoomID,
                TUnmarkedStay Unmarked);

// The first night from First up to (not including) End that one of the stays holds in the room
// RoomID; -1 when every one is free.
double FirstTakenNight(const std::vector<TStayNights>& Stays, double First, double End,
                       const std::string& RoomID, TUnmarkedStay Unmarked);

// The room the guest leaves at the departure: the one the stay holds on its last night (a
// split stay's second room once its split date is before the departure); its own room for a
// stay of no nights.
std::string RoomLeft(const TStayNights& Stay);
