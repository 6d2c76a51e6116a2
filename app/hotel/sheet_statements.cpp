// The statements of the main window's pages.

#include "app/hotel/sheet_statements.h"

#include <QStringList>
#include <vector>

#include "app/hotel/data_module_sql.h"
#include "app/hotel/stay_rows.h"
#include "app/hotel/stay_values.h"
#include "app/hotel/taken_nights.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"

namespace {

// Binds :First and :Last to the first and last day of Year. For example, 2024 gives 1 Jan 2024 and
// 31 Dec 2024, and the statements test both ends with >= and <=, so both end days count.
TSQLBindings YearBindings(int Year) {
    return {{"First", TSQLValue::Date(EncodeDate(Year, 1, 1))},
            {"Last", TSQLValue::Date(EncodeDate(Year, 12, 31))}};
}

// The same, named as the Calendar View and the Info Center name them.
TSQLBindings LowerYearBindings(int Year) {
    // Only the bound names differ from YearBindings. They match the lower-case :first and :last
    // that the statements using them spell.
    return {{"first", TSQLValue::Date(EncodeDate(Year, 1, 1))},
            {"last", TSQLValue::Date(EncodeDate(Year, 12, 31))}};
}

// The RoomNo of the one room of Rooms' result, "" without one; closes Rooms.
std::string RoomNoOfResult(TSKNQuery& Rooms) {
    // Reads the RoomNo of the current (first) row. An empty result gives "", the same as a room
    // whose number is empty.
    const std::string Room =
        Rooms.IsEmpty() ? std::string() : Rooms.FieldByName("RoomNo")->AsString();
    Rooms.Close();
    return Room;
}

// Called right after an open. It leaves the query open on its rows so the caller can read the
// stay.
bool OpenedAny(TSKNQuery& Query) { return !Query.IsEmpty(); }

void OpenYearStays(TSKNQuery& Stays, int Year, const char* Columns, const QString& RoomFilter,
                   const char* Order) {
    // A stay is read for the year when it arrives or departs within it. For example, 20 Dec 2023
    // to 5 Jan 2024 is read for both 2023 and 2024, while a stay that arrives before the year and
    // leaves after it is read for neither. RoomFilter must be a whole condition, such as the one
    // ReadRoomIdFilter builds, because "and" comes before it and Order after it.
    OpenSQL(Stays,
            std::string("select ") + Columns +
                " from GuestReservations r join GuestDetails g on r.GuestCode = g.GuestCode "
                "where ((r.ArrivalDate >= :First and r.ArrivalDate <= :Last) or "
                "(r.DepartureDate >= :First and r.DepartureDate <= :Last)) "
                "and r.Cancelled = 'False' and " +
                S(RoomFilter) + Order,
            YearBindings(Year));
}

// The stays of the Arrivals and Departures lists: the columns a list needs, from the stay and
// its guest (both tables have an ID).
const char* const MovementColumns =
    "SELECT GuestReservations.ID AS StayID, GuestReservations.GuestCode AS StayGuestCode, "
    "GuestDetails.CompName, GuestDetails.FirstName, GuestDetails.LastName, "
    "GuestReservations.ArrivalDate, GuestReservations.DepartureDate, "
    "GuestReservations.RoomNumber, GuestReservations.SplittedTo, GuestReservations.Gurantee, "
    "GuestReservations.CustomColor FROM GuestReservations INNER JOIN GuestDetails ON "
    "GuestReservations.GuestCode = GuestDetails.GuestCode WHERE ";
// Joined after a column opener such as "(GuestReservations.ArrivalDate". Its leading " = :day)"
// closes that bracket. It leaves out cancelled and blocked stays, and the rows come ordered by the
// guest's first name.
const char* const MovementFilter =
    " = :day) and (GuestReservations.Cancelled = 'False') and (GuestReservations.Blocked = "
    "'False') ORDER BY GuestDetails.FirstName";

// The stays and guests the Calendar's day list shows, joined; a part's condition ends the
// WHERE clause.
const char* const DayListSelect =
    "SELECT GuestReservations.RoomNumber, GuestReservations.SplittedFrom, "
    "GuestReservations.SplittedTo, GuestDetails.LastName, GuestDetails.FirstName FROM "
    "GuestReservations INNER JOIN GuestDetails ON GuestReservations.GuestCode = "
    "GuestDetails.GuestCode WHERE ";
// Follows each part's condition. It leaves out cancelled and blocked stays and orders the rows by
// room number.
const char* const DayListTail =
    " and GuestReservations.Cancelled = 'False' and GuestReservations.Blocked = 'False' ORDER BY "
    "GuestReservations.RoomNumber";

// ArrivingInSecondRoom and LeavingFirstRoom share one condition and therefore read the same rows:
// the stays split on that day.
const char* DayListCondition(TDayListPart Part) {
    switch (Part) {
        case TDayListPart::Arriving:
            return "GuestReservations.ArrivalDate = :day";
        case TDayListPart::ArrivingInSecondRoom:
        case TDayListPart::LeavingFirstRoom:
            return "GuestReservations.SplittedFrom = :day";
        case TDayListPart::InHouse:
            // A stay is in house when one of its nights falls on :day: it arrived on or before
            // that day and departs after it. For example, arrival on the 3rd and departure on the
            // 5th is in house on the 3rd and the 4th, but not on the 5th.
            return "GuestReservations.ArrivalDate <= :day and "
                   "GuestReservations.DepartureDate > :day";
        case TDayListPart::Leaving:
            return "GuestReservations.DepartureDate = :day";
    }
    // Reached only for a value outside the cases above. The condition is never true, so the list
    // comes back empty rather than the statement being left without a condition.
    return "1 = 0";
}

// Every guest except the rows stored under the guest code BLOCKED.
const char* const CustomersText = "select * from GuestDetails where guestcode <> \"BLOCKED\"";

// A field name as the ORDER BY of the dialect reads it: bracketed when it holds a blank.
std::string OrderByName(const std::string& Field) {
    // Only blanks are checked. For example, "Last Name" becomes "[Last Name]", while "LastName"
    // stays as it is.
    return Field.find(' ') == std::string::npos ? Field : "[" + Field + "]";
}

}  // namespace

// ---- Rooms -----------------------------------------------------------------------------------

void OpenSheetRooms(TSKNQuery& Rooms) {
    OpenSQL(Rooms, "select * from Settings_Rooms order by SortNo");
}

void OpenRoomOfID(TSKNQuery& Rooms, int32_t ID) {
    OpenSQL(Rooms, "SELECT * FROM Settings_Rooms WHERE ID = :ID", {{"ID", ID}});
}

void OpenRoomOfSortNo(TSKNQuery& Rooms, int32_t SortNo) {
    OpenSQL(Rooms, "SELECT * FROM Settings_Rooms WHERE SortNo = :SortNo", {{"SortNo", SortNo}});
}

void OpenRoomOfDraggedRow(TSKNQuery& Rooms, int32_t SortNo) {
    OpenSQL(Rooms, "select * from Settings_Rooms where SortNo = :SortNo", {{"SortNo", SortNo}});
}

void OpenRoomToMark(TSKNQuery& Rooms, int32_t SortNo) {
    OpenSQL(Rooms, "Select * from Settings_Rooms where SortNo = :SortNo", {{"SortNo", SortNo}});
}

QString RoomNumberOfID(TSKNQuery& Rooms, int32_t ID) {
    OpenSQL(Rooms, "SELECT RoomNo FROM Settings_Rooms WHERE ID = :id", {{"id", ID}});
    // Q converts the std::string the helper returns. Both lookups by ID close Rooms before
    // returning.
    return Q(RoomNoOfResult(Rooms));
}

std::string WorkRoomNumberOfID(TSKNQuery& Rooms, int32_t ID) {
    OpenSQL(Rooms, "SELECT RoomNo FROM Settings_Rooms WHERE ID = :ID", {{"ID", ID}});
    return RoomNoOfResult(Rooms);
}

std::unordered_map<int32_t, std::string> ReadRoomSortNumbers(TSKNQuery& Rooms) {
    OpenSQL(Rooms, "select ID, SortNo from Settings_Rooms");
    std::unordered_map<int32_t, std::string> SortNos;
    // The fields are looked up once, before the loop, and then read for every row.
    TField* ID = Rooms.FieldByName("ID");
    TField* SortNo = Rooms.FieldByName("SortNo");
    for (Rooms.First(); !Rooms.Eof(); Rooms.Next())
        SortNos.emplace(ID->AsInteger(), SortNo->AsString());
    Rooms.Close();
    return SortNos;
}

QString ReadRoomIdFilter(TSKNQuery& Rooms) {
    OpenSQL(Rooms, "Select * From Settings_Rooms");
    QStringList Conditions;
    for (Rooms.First(); !Rooms.Eof(); Rooms.Next())
        Conditions << "(RoomID = " + QString::number(Rooms.FieldByName("ID")->AsInteger()) + ")";
    Rooms.Close();
    // With no rooms, the filter is (1 = 0), so a statement that joins it after "and" still has a
    // condition, and that condition selects nothing.
    return Conditions.isEmpty() ? QStringLiteral("(1 = 0)")
                                : "(\n" + Conditions.join(" OR\n") + ")";
}

bool HasActiveRoomTypes(TSKNQuery& Query) {
    // The active flag is stored as the text "True" and is bound as a value.
    OpenSQL(Query, "Select * from Settings_RoomGroups where active = :Active",
            {{"Active", "True"}});
    const bool HasTypes = !Query.IsEmpty();
    Query.Close();
    return HasTypes;
}

// ---- Settings and users ----------------------------------------------------------------------

void OpenGeneralSettings(TSKNQuery& General) {
    OpenSQL(General, "select * from Settings_General");
    // Makes sure Settings_General has a row. When it is empty, one blank row is appended and
    // posted, and the statement is opened again, so General is left open on the row the table now
    // holds.
    if (!General.IsEmpty()) return;
    General.Append();
    General.Post();
    OpenSQL(General, "select * from Settings_General");
}

void OpenUsers(TSKNQuery& Users) { OpenSQL(Users, "SELECT * FROM Settings_Users  "); }

void OpenUserNamed(TSKNQuery& Users, const QString& Name) {
    OpenSQL(Users, "SELECT * FROM Settings_Users  WHERE Username = :Username",
            {{"Username", Name}});
}

// ---- The booking sheet's stays ---------------------------------------------------------------

void OpenYearStaysToDraw(TSKNQuery& Stays, int Year, const QString& RoomFilter) {
    // Includes the guest's name and phone from the join. The rows come ordered by arrival and then
    // by room.
    OpenYearStays(Stays, Year,
                  "r.CheckedIn, r.CheckedOut, r.Splitted, r.RoomID, r.ArrivalDate, r.NoNights, "
                  "r.IsGroup, r.GroupID, r.TravelAgent, g.Phone, r.Requirements, r.Balance, "
                  "g.LastName, g.FirstName, r.CustomColor, r.SplittedFrom, r.SplittedTo, "
                  "r.Blocked",
                  RoomFilter, " order by r.ArrivalDate, r.RoomID");
}

void OpenYearStaysToCheck(TSKNQuery& Stays, int Year, const QString& RoomFilter) {
    // The texts a drawing shows as they are cannot fail, and the wide ones would make the
    // reading slow.
    OpenYearStays(Stays, Year,
                  "r.CheckedIn, r.CheckedOut, r.Splitted, r.ArrivalDate, r.NoNights, r.IsGroup, "
                  "r.Balance, r.SplittedFrom, r.Blocked",
                  RoomFilter, "");
}

void OpenGroupStaysToDraw(TSKNQuery& Stays, const QString& GroupID) {
    // Cancelled stays of the group are left out, and the rest come ordered by room number.
    OpenSQL(Stays,
            "select r.*, g.LastName, g.FirstName, g.Phone from GuestReservations r "
            "join GuestDetails g on r.GuestCode = g.GuestCode "
            "where r.GroupID = :Group and r.Cancelled = 'False' order by r.RoomNumber",
            {{"Group", GroupID}});
}

void OpenGuestOfStay(TSKNQuery& Guest, const QString& Code) {
    OpenSQL(Guest, "select * from GuestDetails where GuestCode = :Code", {{"Code", Code}});
}

void OpenGuestCard(TSKNQuery& Guest, const QString& Code) {
    OpenSQL(Guest, "Select * from GuestDetails where GuestCode = :GuestCode",
            {{"GuestCode", Code}});
}

void OpenStayOfID(TSKNQuery& Stay, int32_t ID) {
    OpenSQL(Stay, "SELECT * FROM GuestReservations WHERE ID = :ID", {{"ID", ID}});
}

void OpenSelectedStay(TSKNQuery& Stay, const TSheetSelection& Selection, bool WithGuest) {
    // A stay matches the selection when it arrives on Selection.First or departs on
    // Selection.After, and it is in the selected room by number or was split to the selected room
    // by ID.
    const std::string Condition =
        "(r.ArrivalDate = :First or r.DepartureDate = :After) and r.Cancelled = 'False' and "
        "(r.RoomNumber = :RoomNo or r.SplittedTo = :RoomID)";
    // Both texts share Condition and the alias r it uses. WithGuest also returns the guest's names
    // through the join.
    const std::string Text =
        WithGuest ? "select r.*, g.LastName, g.FirstName from GuestReservations r join "
                    "GuestDetails g on r.GuestCode = g.GuestCode where " +
                        Condition
                  : "select * from GuestReservations r where " + Condition;
    OpenSQL(Stay, Text,
            {{"First", TSQLValue::Date(Selection.First)},
             {"After", TSQLValue::Date(Selection.After)},
             {"RoomNo", Selection.RoomNo},
             {"RoomID", Selection.RoomID}});
}

bool SheetNightsTaken(TSKNQuery& Query, TDateTime First, TDateTime Last, const QString& RoomID) {
    // Reads only the stays that could overlap: arrival on or before Last and departure after
    // First. For example, with First on the 10th and Last on the 12th, a stay from the 12th to the
    // 14th is read, but a stay leaving on the 10th is not.
    OpenSQL(Query,
            "select RoomID, SplittedTo, Splitted, ArrivalDate, DepartureDate, SplittedFrom "
            "from GuestReservations where ArrivalDate <= :Last and DepartureDate > :First and "
            "Cancelled = 'False'",
            {{"First", TSQLValue::Date(First)}, {"Last", TSQLValue::Date(Last)}});
    std::vector<TStayNights> Stays;
    // The stays are copied into plain values and Query is closed, so the night test runs without
    // the query.
    for (Query.First(); !Query.Eof(); Query.Next()) Stays.push_back(StayNightsOf(Query));
    Query.Close();
    // Last + 1 gives FirstTakenNight a range that ends after the last night. A negative result
    // means no night of the range is taken in RoomID.
    return FirstTakenNight(Stays, First, Last + 1, S(RoomID), TUnmarkedStay::HoldsItsRoom) >= 0;
}

// ---- The stay a command is for ---------------------------------------------------------------

bool OpenStayArrivingInRoom(TSKNQuery& Stay, const QString& RoomNo, TDateTime Day,
                            bool NotArrived) {
    const std::string Found =
        "Select * from GuestReservations where (RoomNumber = :RoomNo) and (ArrivalDate = :Day) "
        "and ";
    // With NotArrived, only a stay that is neither checked in nor checked out is found. Otherwise
    // any live stay arriving in the room that day is found.
    OpenSQL(Stay,
            Found + (NotArrived ? "(CheckedIn = 'False') and (CheckedOut = 'False') and "
                                  "(Cancelled = 'False')"
                                : "(Cancelled = 'False')"),
            {{"RoomNo", RoomNo}, {"Day", TSQLValue::Date(Day)}});
    // Stay is left open whether or not a row was found.
    return OpenedAny(Stay);
}

bool OpenStayInRoomOnNight(TSKNQuery& Stay, const QString& RoomNo, TDateTime Day) {
    OpenSQL(Stay,
            "Select * from GuestReservations where (RoomNumber = :RoomNo) and "
            "(ArrivalDate <= :Day) and (DepartureDate > :Day) and (Cancelled = 'False')",
            {{"RoomNo", RoomNo}, {"Day", TSQLValue::Date(Day)}});
    return OpenedAny(Stay);
}

bool OpenStayOfDayListRow(TSKNQuery& Stay, const QString& Kind, const QString& RoomNo,
                          TDateTime Day) {
    // InHouse uses the night test. Any Kind other than InHouse, Arrival or Departure opens nothing
    // and returns false.
    if (Kind == "InHouse") return OpenStayInRoomOnNight(Stay, RoomNo, Day);
    std::string Condition;
    if (Kind == "Arrival")
        Condition = "(ArrivalDate = :Day)";
    else if (Kind == "Departure")
        Condition = "(DepartureDate = :Day)";
    else
        return false;
    OpenSQL(Stay,
            "Select * from GuestReservations where (RoomNumber = :RoomNo) and " + Condition +
                " and (Cancelled = 'False')",
            {{"RoomNo", RoomNo}, {"Day", TSQLValue::Date(Day)}});
    return OpenedAny(Stay);
}

bool OpenStayForInvoice(TSKNQuery& Stay, const QString& RoomID, TDateTime Day) {
    OpenSQL(Stay,
            "Select * from GuestReservations where (RoomID = :RoomID) and (ArrivalDate = :Day) "
            "and (Cancelled = 'False')",
            {{"RoomID", StayNumber(RoomID)}, {"Day", TSQLValue::Date(Day)}});
    return OpenedAny(Stay);
}

bool OpenStayForLayoutAction(TSKNQuery& Stay, const QString& RoomID, TDateTime Day) {
    OpenSQL(Stay,
            "Select * from GuestReservations where (RoomID = :RoomID) and (ArrivalDate = "
            ":Arrival) and (Cancelled = 'False')",
            {{"RoomID", StayNumber(RoomID)}, {"Arrival", TSQLValue::Date(Day)}});
    return OpenedAny(Stay);
}

bool OpenStayForGuestCommand(TSKNQuery& Stay, const QString& RoomID, TDateTime Day,
                             bool WithGuest) {
    // Both statements use the same bindings. The joined statement also returns the guest's columns
    // alongside the stay's.
    const TSQLBindings Values = {{"RoomID", StayNumber(RoomID)}, {"Day", TSQLValue::Date(Day)}};
    if (WithGuest)
        OpenSQL(Stay,
                "SELECT * FROM GuestReservations  INNER JOIN GuestDetails  ON "
                "GuestReservations.GuestCode=GuestDetails.GuestCode  WHERE "
                "GuestReservations.Arrivaldate = :Day AND RoomID = :RoomID AND cancelled = 'False'",
                Values);
    else
        OpenSQL(Stay,
                "Select * from GuestReservations where (RoomID = :RoomID) and "
                "(ArrivalDate = :Day) and (cancelled = 'False')",
                Values);
    return OpenedAny(Stay);
}

bool OpenStayOfMessage(TSKNQuery& Stay, const QString& RoomNo, TDateTime Day) {
    OpenSQL(Stay,
            "Select * from GuestReservations where (RoomNumber = :room) and (ArrivalDate = "
            ":arrival) and (cancelled = 'False')",
            {{"room", RoomNo}, {"arrival", TSQLValue::Date(Day)}});
    return OpenedAny(Stay);
}

bool StayStillLive(TSKNQuery& Query, int32_t ID) {
    // Unlike the Open functions, this one closes Query and keeps only the answer.
    OpenSQL(Query, "SELECT ID FROM GuestReservations WHERE ID = :id AND Cancelled = 'False'",
            {{"id", ID}});
    const bool Found = !Query.IsEmpty();
    Query.Close();
    return Found;
}

// ---- Pages' lists ----------------------------------------------------------------------------

void OpenLayoutStays(TSKNQuery& Stays, TDateTime Day) {
    // The same night test as OpenStayInRoomOnNight, applied to every room: the stays that have a
    // night on Day.
    OpenSQL(Stays,
            "Select * from GuestReservations where ArrivalDate <= :Day and DepartureDate > :Day "
            "and Cancelled = 'False' order by RoomNumber",
            {{"Day", TSQLValue::Date(Day)}});
}

void OpenInfoCenterStays(TSKNQuery& Stays, int Year) {
    // At most ten live, unblocked stays that both arrive and depart within Year.
    OpenSQL(Stays,
            "SELECT TOP 10 * FROM GuestReservations where Cancelled = 'False' and Blocked = "
            "'False' and ArrivalDate >= :first and DepartureDate <= :last",
            LowerYearBindings(Year));
}

void OpenMovementList(TSKNQuery& Stays, TMovementDay Kind, TDateTime Day) {
    // The column text opens the bracket that MovementFilter closes. Any Kind other than Arrival or
    // Departure lists the stays split on Day.
    const char* Column = Kind == TMovementDay::Arrival     ? "(GuestReservations.ArrivalDate"
                         : Kind == TMovementDay::Departure ? "(GuestReservations.DepartureDate"
                                                           : "(GuestReservations.SplittedFrom";
    OpenSQL(Stays, std::string(MovementColumns) + Column + MovementFilter,
            {{"day", TSQLValue::Date(Day)}});
}

void OpenMovementCount(TSKNQuery& Counts, TMovementDay Kind, TDateTime Day) {
    const char* Column = Kind == TMovementDay::Arrival     ? "ArrivalDate"
                         : Kind == TMovementDay::Departure ? "DepartureDate"
                                                           : "SplittedFrom";
    // Counts the stays the matching OpenMovementList would list, in the single column MYC.
    OpenSQL(Counts,
            std::string("SELECT Count(*) AS MYC FROM GuestReservations WHERE ") + Column +
                " = :day AND Cancelled = 'False' AND Blocked = 'False'",
            {{"day", TSQLValue::Date(Day)}});
}

void OpenYearOccupancy(TSKNQuery& Occupancy, int Year) {
    // Reads the Report_DailyOccupancy rows dated within Year, in date order.
    OpenSQL(Occupancy,
            "SELECT * FROM Report_DailyOccupancy WHERE Date1 >= :first AND Date1 <= :last "
            "ORDER BY Date1",
            LowerYearBindings(Year));
}

void OpenYearOccupancySums(TSKNQuery& Sums, int Year) {
    // Sums over the same days. Because there is no GROUP BY, one row always comes back, with null
    // sums when no day is stored.
    OpenSQL(Sums,
            "SELECT Sum(SoldOutRooms) As SoldOut , Sum(TotalRooms) As Total FROM "
            "Report_DailyOccupancy where Date1 >= :first and Date1 <= :last",
            LowerYearBindings(Year));
}

void OpenDayList(TSKNQuery& Stays, TDayListPart Part, TDateTime Day) {
    OpenSQL(Stays, std::string(DayListSelect) + DayListCondition(Part) + DayListTail,
            {{"day", TSQLValue::Date(Day)}});
}

void OpenCustomersOrdered(TSKNQuery& Customers, const std::string& Field, bool Ascending) {
    // Field is bracketed when it holds a blank. For example, "Last Name" with Ascending false
    // gives ORDER BY [Last Name] followed by DESC on a new line.
    std::string Text = std::string(CustomersText) + " ORDER BY " + OrderByName(Field);
    if (!Ascending) Text += "\n DESC";
    OpenSQL(Customers, Text);
}

// ---- The housekeeping work list --------------------------------------------------------------

void ClearWorkList(TSKNQuery& Query) { ExecuteSQL(Query, "DELETE FROM Report_HouseKeeping "); }

void AddWorkRow(TSKNQuery& Query, const TWorkRow& Row) {
    // Each call adds one row to Report_HouseKeeping, and ClearWorkList deletes every row of it.
    ExecuteSQL(Query,
               "INSERT INTO Report_HouseKeeping (Room, DATE1, GuestName, Arrival, Departure, "
               "status) VALUES (:Room, :Day, :GuestName, :Arrival, :Departure, :Status)",
               {{"Room", Row.Room},
                {"Day", TSQLValue::Date(Row.Day)},
                {"GuestName", Row.GuestName},
                {"Arrival", TSQLValue::Date(Row.Arrival)},
                {"Departure", TSQLValue::Date(Row.Departure)},
                {"Status", Row.Status}});
}

void OpenStaysLeavingOn(TSKNQuery& Stays, TDateTime Day) {
    // Stays that leave a room on Day, either by departing or by moving out of it on a split.
    OpenSQL(Stays,
            "SELECT RoomNumber,FirstName,LastName,ArrivalDate,DepartureDate,Splitted,"
            "SplittedTo,SplittedFrom FROM GuestReservations  INNER JOIN GuestDetails  ON "
            "GuestReservations.GuestCode=GuestDetails.GuestCode  WHERE (DepartureDate = "
            ":Day OR SplittedFrom = :Day) AND cancelled = \"False\" AND Blocked = \"False\" "
            "ORDER BY RoomNumber",
            {{"Day", TSQLValue::Date(Day)}});
}

void OpenStaysInHouseOver(TSKNQuery& Stays, TDateTime Day) {
    // Both tests are strict, so these are the stays in the middle of their visit on Day, neither
    // arriving nor departing that day.
    OpenSQL(Stays,
            "SELECT * FROM GuestReservations  INNER JOIN GuestDetails  ON "
            "GuestReservations.GuestCode=GuestDetails.GuestCode  WHERE ArrivalDate <  :Day "
            "AND DepartureDate > :Day AND cancelled = \"False\" AND Blocked = \"False\" "
            "ORDER BY RoomNumber",
            {{"Day", TSQLValue::Date(Day)}});
}

void OpenWorkList(TSKNQuery& List, TDateTime Day) {
    OpenSQL(List, "SELECT * FROM  Report_HouseKeeping WHERE DATE1 = :Day order by Room, Status",
            {{"Day", TSQLValue::Date(Day)}});
}

void OpenWorkListToPrint(TSKNQuery& List, TDateTime Day) {
    // The same rows as OpenWorkList, but without its ordering by room and status.
    OpenSQL(List, "SELECT * FROM  Report_HouseKeeping WHERE DATE1 = :Day",
            {{"Day", TSQLValue::Date(Day)}});
}
