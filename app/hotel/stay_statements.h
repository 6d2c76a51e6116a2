// The statements the front desk's windows run over the stays (GuestReservations) and what a stay
// takes from the settings: its room, its room type's guests and daily rates, its package, its
// guarantee, travel agent, booking source and requirements. A statement a window binds to a
// query it shows or edits is answered as its text, every value left to a bound parameter; a
// write, and a read whose answer is a value, runs here. The texts are the program's own, kept
// as they stand: the statement trace and its replay match them.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/hotel/check_in_out.h"
#include "app/hotel/data_module_sql.h"
#include "app/hotel/stay_pricing.h"
#include "app/hotel/taken_nights.h"

class TField;
class TSKNDatabase;
class TSKNQuery;

// ---- Stays -----------------------------------------------------------------------------------

// Every stay (to append a room block to); every stay by ID (the new stay's dialog).
std::string AllStaysStatement();
std::string AllStaysByIDStatement();
// The stay :ID (the dialog opening a stay, a stay checked out read again).
std::string StayByIDStatement();
// The stay :ID read again after a room move.
std::string MovedStayStatement();
// The live stays holding a night of :Night, by room, for the free-room search.
std::string StaysOnNightStatement();
// The live stays holding a night of :Night, by room, for the overlap check of a stay being
// saved: without the members of the group :GroupID when LeavesGroupOut, without the stay :ID
// itself when LeavesOwnOut.
std::string OverlapStaysStatement(bool LeavesGroupOut, bool LeavesOwnOut);

// How a live stay found on a night (Night counted from the first night asked, 0 on) holds a
// room then: a stay found on a night it does not hold (Hold None) is answered too, as the
// free-room search dates its column by any stay found.
struct TNightHeld {
    int Night = 0;
    TRoomNight Held;
};
// Each live stay on each of Nights nights from the day First, as the free-room search reads
// them (a stay without a split flag holds its own room), night by night and by room.
//
// The nights of more than one night are read by one statement over all of them, each stay then
// answered on each night it holds, in the order the statement of the night gives (by room);
// switched off, the statement of each night runs on its own. The counter says how many reads
// took the one statement.
void SetNightsReadTogether(bool On);
bool NightsReadTogether();
int64_t NightsReadTogetherRuns();
std::vector<TNightHeld> FreeRoomSearchNights(TSKNQuery& Stays, double First, int Nights);
// The same as the overlap check of the stay StayID (its ID as text; empty or no number for a
// stay not stored) reads them: a stay without a split flag holds nothing; a group head's own
// members are left out, and so is the stay itself unless it is a new single stay.
std::vector<TNightHeld> OverlapNights(TSKNQuery& Stays, double First, int Nights,
                                      const QString& StayID, bool IsGroup, bool IsNewStay);

// A guest's stays the search opens: the first live one of the year (:First to :Last), the live
// one arriving or departing on :Day, or the live split one whose second room begins on :Day.
enum class TStayDay { Arrival, Departure };
std::string GuestStayOfYearStatement();
std::string GuestStayOnDayStatement(TStayDay Day);
std::string GuestSplitStayOnDayStatement();

// The multiple check-in and check-out: the rooms and guests listed for :Day (arriving and not
// in, or in and departing and not out), and the live stay of room :RoomNo arriving or departing
// on :Day.
std::string CheckInOutListStatement(TCheckInOutMode Mode);
std::string CheckInOutStayStatement(TCheckInOutMode Mode);

// ---- Groups ----------------------------------------------------------------------------------

// The live members of the group :GroupID with their guests' names, by room, in the columns the
// dialog's group page shows.
std::string GroupMembersStatement();
// The live member stay of the group :GroupID of guest :GuestCode in room :Room.
std::string GroupMemberRoomStatement();

// Stores a new stay whose columns are the names of Values, each bound to its value, through
// Query. REQUIRES: every name is a column of GuestReservations (the caller's own list).
void InsertStayRow(TSKNQuery& Query, const TSQLBindings& Values);

// Takes one room of one guest out of the group GroupID as a whole: the live member stay of
// GuestCode in Room cancelled on Today at Now by User, and its room line on the head's invoice
// (the head is the stay GroupID) deleted, in one transaction of Database; Query is over it.
// Answers the member stays cancelled.
int32_t CancelGroupMemberRoom(TSKNDatabase& Database, TSKNQuery& Query, const QString& GroupID,
                              const QString& GuestCode, const QString& Room, double Today,
                              const std::string& Now, const QString& User);

// ---- Rooms, room types, rates and packages ---------------------------------------------------

// Every room in the sheet's order: ID, RoomNo, Description.
std::string SheetRoomsStatement();
// Every room number, as stored.
QStringList RoomNumbers(TSKNQuery& Query);
// The room numbered :RoomNo: its ID alone, or its whole row.
std::string RoomIDByNumberStatement();
std::string RoomByNumberStatement();
// The whole row of the room :RoomNo as the guest search and the block read it, and of the room
// :Room as the availability-and-prices check and the dialog's save read it.
std::string SearchedRoomStatement();
std::string PricedRoomStatement();
std::string SavedRoomStatement();
// The room at the sheet's row :SortNo.
std::string RoomBySortNoStatement();
// The room type (TYPE) of the room Room, trimmed; none when no room has that number.
std::optional<std::string> RoomTypeOfRoom(TSKNQuery& Query, const QString& Room);
// The type of the room Room joined to its room type's guests; none for an unknown room or one
// whose type names no room type.
struct TRoomTypeGuests {
    std::string Type;  // the room type's TYPE
    std::string Adults;
    std::string Children;
};
std::optional<TRoomTypeGuests> RoomTypeGuests(TSKNQuery& Query, const QString& Room);
// The guests of the room type of the room :RoomNo (Adults, Children).
std::string RoomTypeGuestsByRoomStatement();
// The active room types by ID; the daily rates of the days :First to :Last by day; no daily
// rate row (the rates' columns alone).
std::string ActiveRoomTypesStatement();
std::string DailyRatesOfDaysStatement();
std::string DailyRateColumnsStatement();

// The daily rates' columns: Settings_DailyRoomRates holds one row per date (Date1) and one
// number column per room type, named by the type's TYPE in Settings_RoomGroups. A type's name
// is read from a table the users edit, so it picks a column only when it names a number column
// of the daily rates; the date column and anything else price nothing.
// Whether Field (possibly none) is a rate column of the daily rates: a number column.
bool IsDailyRateField(const TField* Field);
// Whether Column names a rate column of Settings_DailyRoomRates (any letter case), read on the
// scratch query Scratch (closed again). The name becomes part of a statement, so nothing else
// passes: no text with a closing bracket, no other column.
bool IsDailyRateColumn(TSKNQuery& Scratch, const std::string& Column);
// The rate column of the room Room: its type (TYPE) when that names a rate column; none
// otherwise (an unknown room too). Read on Scratch (closed again).
std::optional<std::string> RateColumnOfRoom(TSKNQuery& Scratch, const QString& Room);
// The price of the room Room over the nights From to To, Nights of them, by its room type's
// daily rates, with its room type's guests; Guests none for an unknown room or one of no room
// type, Price none besides when the type names no rate column, over no nights, or when no
// daily rate row covers them. Read on Scratch (closed again).
struct TRoomTypePrice {
    std::optional<TRoomTypeGuests> Guests;
    std::optional<TNightsPrice> Price;
};
TRoomTypePrice RoomTypePrice(TSKNQuery& Scratch, const QString& Room, double From, double To,
                             int Nights);
// The packages whose Active is :Active; the package named :Package.
std::string ActivePackagesStatement();
std::string PackageByNameStatement();

// ---- A stay's choices ------------------------------------------------------------------------

// The ID of the guarantee named Type, of the travel agent named Name; "" when there is none.
std::string GuaranteeIDOf(TSKNQuery& Query, const QString& Type);
std::string TravelAgentIDOf(TSKNQuery& Query, const QString& Name);
// The booking sources by name; the reservation requirements by text.
std::string BookingSourcesStatement();
std::string ReservationRequirementsStatement();
