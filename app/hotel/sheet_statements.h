// The statements the main window's pages run to show the hotel: the booking sheet and its rooms,
// the stays a click, a menu or a list row stands for, the Calendar and Layout views, the
// Arrivals and Departures lists, the Info Center, the Customers list and the day's housekeeping
// work list. Each opens the query it is given on one fixed text with its values bound (dates as
// whole days, IDs as numbers), so the statement trace shows the same texts whichever page runs
// them; what a page picks (a column list, a day-list part, a sort column) chooses among fixed
// pieces and never carries typed text into a statement.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/os/format.h"

class TSKNQuery;

// ---- Rooms -----------------------------------------------------------------------------------

// Every room in the sheet's order (SortNo), one sheet row each.
void OpenSheetRooms(TSKNQuery& Rooms);
// The room with the ID, or the one in sheet place SortNo, for the booking sheet's lookups.
void OpenRoomOfID(TSKNQuery& Rooms, int32_t ID);
void OpenRoomOfSortNo(TSKNQuery& Rooms, int32_t SortNo);
// The room of a sheet row a new stay is dragged over.
void OpenRoomOfDraggedRow(TSKNQuery& Rooms, int32_t SortNo);
// The room whose status a sheet row's menu sets.
void OpenRoomToMark(TSKNQuery& Rooms, int32_t SortNo);
// The room number of the room with the ID (a split stay's second room) as the lists show it,
// "" when there is no such room; the query is closed again. The housekeeping list reads it with
// a statement of its own.
QString RoomNumberOfID(TSKNQuery& Rooms, int32_t ID);
std::string WorkRoomNumberOfID(TSKNQuery& Rooms, int32_t ID);
// Each room's SortNo (as stored) by its ID, read once for a drawing of many stays.
std::unordered_map<int32_t, std::string> ReadRoomSortNumbers(TSKNQuery& Rooms);
// The condition that holds for the stays of the rooms stored now: "(RoomID = n)" for each room
// joined by OR; "(1 = 0)" without a room. Only the stored whole-number IDs go into it.
QString ReadRoomIdFilter(TSKNQuery& Rooms);
// Whether a room type is active (rooms can only be set up under one).
bool HasActiveRoomTypes(TSKNQuery& Query);

// ---- Settings and users ----------------------------------------------------------------------

// Opens the general settings' row; a file without one gets one first, read back with the
// defaults the database gave it.
void OpenGeneralSettings(TSKNQuery& General);
// Every user, for the login page's list.
void OpenUsers(TSKNQuery& Users);
// The user Name signs in as (none when it has no row).
void OpenUserNamed(TSKNQuery& Users, const QString& Name);

// ---- The booking sheet's stays ---------------------------------------------------------------

// The stays of Year not cancelled in the rooms of RoomFilter (ReadRoomIdFilter), each joined
// to its guest: with every column a drawing shows, in the order of arrival and room; or only
// the columns whose stored text the drawing converts, in no order (a check that every stay
// can be drawn).
void OpenYearStaysToDraw(TSKNQuery& Stays, int Year, const QString& RoomFilter);
void OpenYearStaysToCheck(TSKNQuery& Stays, int Year, const QString& RoomFilter);
// The stays of the group GroupID not cancelled, with their guests, in room order.
void OpenGroupStaysToDraw(TSKNQuery& Stays, const QString& GroupID);
// The guest with the code, for a stay's cell and the resized stay's dialog.
void OpenGuestOfStay(TSKNQuery& Guest, const QString& Code);
// The guest with the code, for the guest card of Guest History.
void OpenGuestCard(TSKNQuery& Guest, const QString& Code);
// The stay with the ID.
void OpenStayOfID(TSKNQuery& Stay, int32_t ID);

// The stay (not cancelled) a selection of the sheet stands on: arriving on First or leaving on
// After, in the row's room (by number, or as a split stay's second room by ID); WithGuest adds
// its guest's columns.
struct TSheetSelection {
    TDateTime First = 0;
    TDateTime After = 0;
    QString RoomNo;
    QString RoomID;
};
void OpenSelectedStay(TSKNQuery& Stay, const TSheetSelection& Selection, bool WithGuest);

// Whether a night from First to Last (both included) is taken in the room RoomID, as the
// sheet's drag reads a stay (one neither split nor whole holds its room); the stays covering
// any of them are read once through Query.
bool SheetNightsTaken(TSKNQuery& Query, TDateTime First, TDateTime Last, const QString& RoomID);

// ---- The stay a command is for ---------------------------------------------------------------

// The stay not cancelled in the room numbered RoomNo arriving on Day; with NotArrived only one
// neither checked in nor out. Answers whether there is one.
bool OpenStayArrivingInRoom(TSKNQuery& Stay, const QString& RoomNo, TDateTime Day,
                            bool NotArrived = false);
// The stay not cancelled in the room numbered RoomNo over the night of Day.
bool OpenStayInRoomOnNight(TSKNQuery& Stay, const QString& RoomNo, TDateTime Day);
// The stay of a Calendar day-list row of the kind Kind ("Arrival", "InHouse", "Departure") in
// the room numbered RoomNo on Day; false when there is none or the kind is none of these.
bool OpenStayOfDayListRow(TSKNQuery& Stay, const QString& Kind, const QString& RoomNo,
                          TDateTime Day);
// The stay not cancelled in the room RoomID (a number; none matches otherwise) arriving on Day:
// for the sheet's Invoice command, the Layout View's actions, and Guest History and the letters
// (WithGuest joins the guest's columns).
bool OpenStayForInvoice(TSKNQuery& Stay, const QString& RoomID, TDateTime Day);
bool OpenStayForLayoutAction(TSKNQuery& Stay, const QString& RoomID, TDateTime Day);
bool OpenStayForGuestCommand(TSKNQuery& Stay, const QString& RoomID, TDateTime Day, bool WithGuest);
// The stay of an Info Center message: in the room numbered RoomNo arriving on Day.
bool OpenStayOfMessage(TSKNQuery& Stay, const QString& RoomNo, TDateTime Day);
// Whether the stay ID is stored and not cancelled.
bool StayStillLive(TSKNQuery& Query, int32_t ID);

// ---- Pages' lists ----------------------------------------------------------------------------

// The stays not cancelled over the night of Day, by room (the Layout View's pick list).
void OpenLayoutStays(TSKNQuery& Stays, TDateTime Day);
// At most ten stays of Year (the Info Center's messages).
void OpenInfoCenterStays(TSKNQuery& Stays, int Year);
// The Arrivals and Departures lists: the stays (not room blocks) with their guests whose Day
// is arrival, departure or split day, and the count of those arriving or leaving.
enum class TMovementDay { Arrival, Departure, SplitDay };
void OpenMovementList(TSKNQuery& Stays, TMovementDay Kind, TDateTime Day);
void OpenMovementCount(TSKNQuery& Counts, TMovementDay Kind, TDateTime Day);
// The Calendar View: the occupancy rows of Year in date order and their sums, and a part of the
// day list of Day (stays and room blocks excluded, by room number).
void OpenYearOccupancy(TSKNQuery& Occupancy, int Year);
void OpenYearOccupancySums(TSKNQuery& Sums, int Year);
enum class TDayListPart { Arriving, ArrivingInSecondRoom, InHouse, Leaving, LeavingFirstRoom };
void OpenDayList(TSKNQuery& Stays, TDayListPart Part, TDateTime Day);
// Every guest but "BLOCKED", ordered by the grid's column Field (bracketed when it holds a
// blank), descending unless Ascending.
void OpenCustomersOrdered(TSKNQuery& Customers, const std::string& Field, bool Ascending);

// ---- The housekeeping work list --------------------------------------------------------------

// One row of the day's work list.
struct TWorkRow {
    std::string Room;
    TDateTime Day = 0;
    std::string GuestName;
    TDateTime Arrival = 0;
    TDateTime Departure = 0;
    QString Status;
};
// Empties the list (it holds only the last day computed).
void ClearWorkList(TSKNQuery& Query);
void AddWorkRow(TSKNQuery& Query, const TWorkRow& Row);
// The stays with their guests leaving a room on Day (departure or split day), and those in
// house over it; room blocks and cancelled stays left out.
void OpenStaysLeavingOn(TSKNQuery& Stays, TDateTime Day);
void OpenStaysInHouseOver(TSKNQuery& Stays, TDateTime Day);
// The list of Day as the report shows it (by room and status), and as the print command checks
// it has rows.
void OpenWorkList(TSKNQuery& List, TDateTime Day);
void OpenWorkListToPrint(TSKNQuery& List, TDateTime Day);
