// Check-out of a stay, one path for the single and the multiple window and for a split stay:
// the end a check-out gives the stay, the room whose status it touches, and the booked end an
// early check-out gives up, kept so that its undo gives it back.
// The rule on the room's status stays each window's own: the single check-out marks the room the
// guest leaves dirty (and its undo marks that room clean again); the multiple check-out leaves
// every room's status as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/hotel/taken_nights.h"

class TSKNDatabase;
class TSKNQuery;

// The end of a stay checked out on Today. A guest who leaves after the first night and before
// the booked departure frees the room from today: the stay ends today, and a split stay whose
// second room is not reached any more (its split date today or later) becomes a stay in its first
// room. Any other check-out keeps the stay as booked.
struct TStayEnd {
    bool Early = false;
    double Departure = 0;  // the stay's departure after the check-out
    int32_t Nights = 0;    // its nights after the check-out
    bool DropsSplit = false;
};
TStayEnd EndOnCheckOut(const TStayNights& Stay, int32_t BookedNights, double Today);

// What an early check-out changed, as it was booked: the departure, the nights, and the split it
// ended (Split false when it ended none).
struct TBookedEnd {
    double Departure = 0;
    int32_t Nights = 0;
    bool Split = false;
    double SplittedFrom = 0;
    std::string SplittedTo;
};

// The stay as its undone check-out has it again: the booked departure and split.
TStayNights WithBookedEnd(TStayNights Stay, const TBookedEnd& Booked);

// The first night the booked end would give back that another stay holds meanwhile (in the room
// the stay holds that night once given back); none when every one is free. Stay is the stay as
// it is stored now (StayID its ID); the stays are read through Query.
std::optional<double> FirstNightSoldMeanwhile(TSKNQuery& Query, int32_t StayID,
                                              const TStayNights& Stay, const TBookedEnd& Booked);

// Makes the table that keeps the booked ends when the file lacks it (a file made before it was
// needed); run it outside a transaction. Runs through Query, a query over Database.
void EnsureBookedEndsTable(TSKNDatabase& Database, TSKNQuery& Query);
// Keeps the booked end of the stay StayID that an early check-out gave up, in place of one kept
// before. REQUIRES: EnsureBookedEndsTable has run on the database.
void KeepBookedEnd(TSKNQuery& Query, int32_t StayID, const TBookedEnd& Booked);
// The booked end kept for StayID, if any (none in a file that never kept one).
std::optional<TBookedEnd> KeptBookedEnd(TSKNDatabase& Database, TSKNQuery& Query, int32_t StayID);
// Forgets the booked ends kept for StayID.
void ForgetBookedEnd(TSKNDatabase& Database, TSKNQuery& Query, int32_t StayID);
