// The statements over the stays and what they take from the settings.

#include "app/hotel/stay_statements.h"

#include <cmath>

#include "app/hotel/stay_rows.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"

namespace {

// The first field of the one row Text (bound to Values) finds, as stored; "" when none does.
// Query is closed again.
std::string FirstValue(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Values) {
    // Only the first field of the current row after opening is read; further matching rows are
    // ignored. An ID stored empty also gives "", just as no match does.
    OpenSQL(Query, Text, Values);
    const std::string Value = Query.IsEmpty() ? std::string() : Query.Fields()[0]->AsString();
    Query.Close();
    return Value;
}

}  // namespace

// ---- Stays -----------------------------------------------------------------------------------

std::string AllStaysStatement() { return "Select * from GuestReservations"; }

std::string AllStaysByIDStatement() { return "Select * from GuestReservations order by ID"; }

std::string StayByIDStatement() { return "SELECT * FROM GuestReservations WHERE ID = :ID"; }

// Finds the same row as StayByIDStatement; the two texts differ only in letter case.
std::string MovedStayStatement() { return "Select * from GuestReservations where ID = :ID"; }

namespace {

// The stays found on the night :Night, or on any night from :First to :Last.
enum class TNightsAsked { One, Range };

// A stay is on night N when it arrives on or before N and departs after it, so its departure night
// is not held. Range widens this to any overlap with First..Last: a stay from 10 to 12, asked over
// 11 to 13, passes because 10 <= 13 and 12 > 11.
std::string StaysOnNightsStatement(TNightsAsked Asked) {
    return std::string("Select * from GuestReservations where ") +
           (Asked == TNightsAsked::One ? "ArrivalDate <= :Night and DepartureDate > :Night"
                                       : "ArrivalDate <= :Last and DepartureDate > :First") +
           " and Cancelled = 'False' order by RoomID";
}

// The pieces end in spaces because each later piece is appended straight after them. The One and
// Range texts take the same optional filters, so one set of bindings serves both.
std::string OverlapStaysStatement(TNightsAsked Asked, bool LeavesGroupOut, bool LeavesOwnOut) {
    std::string Text =
        std::string("Select * from GuestReservations where ") +
        (Asked == TNightsAsked::One ? "ArrivalDate <= :Night and DepartureDate > :Night "
                                    : "ArrivalDate <= :Last and DepartureDate > :First ") +
        "and Cancelled = 'False' ";
    // GroupID IS NULL is needed because in SQL a null GroupID compared with <> is not true, so
    // without it every stay with no group would drop out.
    if (LeavesGroupOut) Text += "and (GroupID IS NULL OR GroupID <> :GroupID) ";
    if (LeavesOwnOut) Text += "and ID <> :ID ";
    return Text + "order by RoomId";
}

// These are process-wide. SetNightsReadTogether changes the path every later NightsHeld call
// takes, and the counter only grows, once per call that takes the combined statement.
bool GNightsReadTogether = true;
int64_t GNightsReadTogetherRuns = 0;

// Which of Nights nights from FirstDay the statement of a night finds the stay Row on: those it
// arrives on or before and leaves after; none when a date is missing.
std::vector<bool> NightsFound(TDataSet& Row, double FirstDay, int Nights) {
    // On starts with Nights false entries. A null date returns it unchanged, so the stay is found
    // on no night, as the SQL comparison with a null does not pass either.
    std::vector<bool> On(static_cast<size_t>(Nights));
    TField* Arrival = Row.FieldByName("ArrivalDate");
    TField* Departure = Row.FieldByName("DepartureDate");
    if (Arrival->IsNull() || Departure->IsNull()) return On;
    const double Arrives = Arrival->AsDateTime();
    const double Leaves = Departure->AsDateTime();
    // Raw datetimes are compared here, as the statement compares stored values. Arrival 10,
    // departure 13, FirstDay 11, Nights 3 gives {true, true, false}: night 13 fails because 13 >
    // 13 is false.
    for (int Night = 0; Night < Nights; ++Night)
        On[static_cast<size_t>(Night)] = Arrives <= FirstDay + Night && Leaves > FirstDay + Night;
    return On;
}

// Each stay the statement of a night (Statement of One, bound to Values and :Night) finds on
// each of Nights nights from First; Range is the same statement over :First to :Last.
std::vector<TNightHeld> NightsHeld(TSKNQuery& Stays, const std::string& One,
                                   const std::string& Range, TSQLBindings Values, double First,
                                   int Nights, TUnmarkedStay Unmarked) {
    std::vector<TNightHeld> Found;
    // Flooring makes both the bound dates and each FirstDay + Night whole days, whatever time of
    // day First carries.
    const double FirstDay = std::floor(First);
    // One night, or none, always takes the per-night statement below.
    if (GNightsReadTogether && Nights > 1) {
        ++GNightsReadTogetherRuns;
        // Values is a copy, so these bindings do not reach the caller. With FirstDay 100 and
        // Nights 3, Last is 102, which covers nights 100, 101 and 102.
        Values.push_back({"First", TSQLValue::Date(FirstDay)});
        Values.push_back({"Last", TSQLValue::Date(FirstDay + Nights - 1)});
        OpenSQL(Stays, Range, Values);
        // Each stay once, with the nights it is found on; night by night they keep its order.
        struct TRead {
            TStayNights Stay;
            std::vector<bool> On;
        };
        std::vector<TRead> Read;
        // Rows are read once into Read, both parts from the same current row, because the answer
        // is ordered night by night while the statement yields each stay only once.
        for (Stays.First(); !Stays.Eof(); Stays.Next())
            Read.push_back({StayNightsOf(Stays), NightsFound(Stays, FirstDay, Nights)});
        // Nights form the outer loop and stays the inner one, in statement order (by room). That
        // reproduces the per-night path's order: all of night 0 by room, then night 1. A stay
        // whose RoomHeldOn answer is None is still pushed.
        for (int Night = 0; Night < Nights; ++Night)
            for (const TRead& Stay : Read)
                if (Stay.On[static_cast<size_t>(Night)])
                    Found.push_back({Night, RoomHeldOn(Stay.Stay, FirstDay + Night, Unmarked)});
        Stays.Close();
        return Found;
    }
    // The Night binding is pushed once as null. Each pass then rewrites it through back(), which
    // relies on it being the last binding.
    Values.push_back({"Night", TSQLValue::Null()});
    for (int Night = 0; Night < Nights; ++Night) {
        const double Day = FirstDay + Night;
        Values.back().Value = TSQLValue::Date(Day);
        // Stays is opened again for every night and is closed only after the last one.
        OpenSQL(Stays, One, Values);
        for (Stays.First(); !Stays.Eof(); Stays.Next())
            Found.push_back({Night, RoomHeldOn(StayNightsOf(Stays), Day, Unmarked)});
    }
    // With Nights 0 or less no statement runs and Found is empty.
    Stays.Close();
    return Found;
}

}  // namespace

std::string StaysOnNightStatement() { return StaysOnNightsStatement(TNightsAsked::One); }

std::string OverlapStaysStatement(bool LeavesGroupOut, bool LeavesOwnOut) {
    return OverlapStaysStatement(TNightsAsked::One, LeavesGroupOut, LeavesOwnOut);
}

void SetNightsReadTogether(bool On) { GNightsReadTogether = On; }
bool NightsReadTogether() { return GNightsReadTogether; }
int64_t NightsReadTogetherRuns() { return GNightsReadTogetherRuns; }

// There are no bindings beyond the dates, and an unmarked stay counts as holding its room.
std::vector<TNightHeld> FreeRoomSearchNights(TSKNQuery& Stays, double First, int Nights) {
    return NightsHeld(Stays, StaysOnNightStatement(), StaysOnNightsStatement(TNightsAsked::Range),
                      {}, First, Nights, TUnmarkedStay::HoldsItsRoom);
}

std::vector<TNightHeld> OverlapNights(TSKNQuery& Stays, double First, int Nights,
                                      const QString& StayID, bool IsGroup, bool IsNewStay) {
    // OwnID stays 0 unless the trimmed StayID parses as a number; for example, " 42 " gives 42,
    // while "" or "A7" leaves HasOwnID false.
    int32_t OwnID = 0;
    const bool HasOwnID = TryStrToInt(StayID.trimmed().toStdString(), OwnID);
    TSQLBindings Values;
    // The stay itself, and a group head's own members, hold the nights being checked.
    const bool LeavesGroupOut = IsGroup && !StayID.isEmpty();
    if (LeavesGroupOut) Values.push_back({"GroupID", StayID});
    // The own-ID filter is off only for a new single stay, or when there is no numeric ID. A
    // stored single stay "17" leaves stay 17 out with no group filter; a group "17" leaves out
    // both its members and itself.
    const bool LeavesOwnOut = (IsGroup || !IsNewStay) && HasOwnID;
    if (LeavesOwnOut) Values.push_back({"ID", OwnID});
    // Both texts are built from the same two flags, so every binding in Values has its parameter
    // in whichever text runs. An unmarked stay holds nothing here.
    return NightsHeld(Stays, OverlapStaysStatement(LeavesGroupOut, LeavesOwnOut),
                      OverlapStaysStatement(TNightsAsked::Range, LeavesGroupOut, LeavesOwnOut),
                      Values, First, Nights, TUnmarkedStay::HoldsNothing);
}

// Only stays lying wholly within First..Last are found, so a stay crossing either end is missed.
// Ordering by arrival and then ID puts the earliest first.
std::string GuestStayOfYearStatement() {
    return "Select * from GuestReservations where (GuestCode = :GuestCode) and "
           "(ArrivalDate >= :First) and (DepartureDate <= :Last) and (Cancelled = 'False') "
           "order by ArrivalDate, ID";
}

// Day chooses the compared column: Arrival compares ArrivalDate and Departure compares
// DepartureDate, each with :Day.
std::string GuestStayOnDayStatement(TStayDay Day) {
    return std::string("Select * from GuestReservations where (GuestCode = :GuestCode) and (") +
           (Day == TStayDay::Arrival ? "ArrivalDate" : "DepartureDate") +
           " = :Day) and (Cancelled = 'False')";
}

// SplittedFrom is the first day of the second room, so :Day finds the split stays that change
// rooms on it.
std::string GuestSplitStayOnDayStatement() {
    return "Select * from GuestReservations where (GuestCode = :GuestCode) and "
           "(SplittedFrom = :Day) and (Cancelled = 'False')";
}

// Check-in lists stays arriving on :Day that are not checked in. Check-out lists stays departing
// on :Day that are checked in and not yet out. Cancelled stays are left out of both.
std::string CheckInOutListStatement(TCheckInOutMode Mode) {
    const std::string Condition =
        Mode == TCheckInOutMode::CheckIn
            ? "r.ArrivalDate = :Day AND r.CheckedIn = 'False' AND r.Cancelled = 'False'"
            : "r.DepartureDate = :Day AND r.CheckedIn = 'True' AND r.CheckedOut = 'False' AND "
              "r.Cancelled = 'False'";
    // The literal joins Condition through std::string's operator+, because Condition is a
    // std::string.
    return "SELECT r.RoomNumber, g.LastName, g.FirstName FROM GuestReservations r INNER JOIN "
           "GuestDetails g ON r.GuestCode = g.GuestCode WHERE " +
           Condition + " ORDER BY r.RoomNumber";
}

// Only the compared date column follows Mode; the room and live-stay filter is the same for both.
std::string CheckInOutStayStatement(TCheckInOutMode Mode) {
    return std::string("SELECT * FROM GuestReservations WHERE ") +
           (Mode == TCheckInOutMode::CheckIn ? "ArrivalDate" : "DepartureDate") +
           " = :Day AND RoomNumber = :RoomNo AND Cancelled = 'False'";
}

// ---- Groups ----------------------------------------------------------------------------------

std::string GroupMembersStatement() {
    // The columns are listed by name, so the group page reads exactly these fields, ordered by
    // room number.
    return "SELECT r.GuestCode, g.FirstName, g.LastName, r.RoomNumber, r.ArrivalDate, "
           "r.DepartureDate, r.NoAdults, r.NoChildren, r.Rate, r.Requirements, r.GroupID, "
           "r.RoomDescription, r.RoomID, r.SplittedTo, r.SplittedFrom FROM GuestReservations r "
           "INNER JOIN GuestDetails g ON r.GuestCode = g.GuestCode WHERE r.GroupID = :GroupID "
           "AND r.Cancelled = 'False' ORDER BY r.RoomNumber";
}

std::string GroupMemberRoomStatement() {
    return "SELECT * FROM GuestReservations WHERE GroupID = :GroupID AND GuestCode = "
           ":GuestCode AND RoomNumber = :Room AND Cancelled = 'False'";
}

// The lists follow the order of Values. Bindings {GuestCode, RoomID} give "INSERT INTO
// GuestReservations (GuestCode, RoomID) VALUES (:GuestCode, :RoomID)". Each name goes into the
// text as is.
void InsertStayRow(TSKNQuery& Query, const TSQLBindings& Values) {
    std::string Columns, Parameters;
    for (const TSQLBinding& Binding : Values) {
        Columns += (Columns.empty() ? "" : ", ") + Binding.Name;
        Parameters += (Parameters.empty() ? ":" : ", :") + Binding.Name;
    }
    ExecuteSQL(Query, "INSERT INTO GuestReservations (" + Columns + ") VALUES (" + Parameters + ")",
               Values);
}

int32_t CancelGroupMemberRoom(TSKNDatabase& Database, TSKNQuery& Query, const QString& GroupID,
                              const QString& GuestCode, const QString& Room, double Today,
                              const std::string& Now, const QString& User) {
    int32_t Cancelled = 0;
    // Cancelled is captured by reference and set inside the lambda. The answer is the update's row
    // count; the delete's count is dropped.
    RunInTransaction(Database, [&] {
        Cancelled =
            ExecuteSQL(Query,
                       "UPDATE GuestReservations SET Cancelled = 'True', CancelledDate = :Today, "
                       "CancelledTime = :Now, CancelledUser = :User WHERE GroupID = :GroupID AND "
                       "GuestCode = :GuestCode AND RoomNumber = :Room AND Cancelled = 'False'",
                       {{"Today", TSQLValue::Date(Today)},
                        {"Now", Now},
                        {"User", User},
                        {"GroupID", GroupID},
                        {"GuestCode", GuestCode},
                        {"Room", Room}});
        // The invoice line is deleted even when no member stay was live to cancel.
        ExecuteSQL(Query,
                   "DELETE FROM RoomInvoice WHERE ReservationID = :GroupID AND GuestCode = "
                   ":GuestCode AND RoomNo = :Room AND IsRoom = 'True'",
                   {{"GroupID", StayNumber(GroupID)}, {"GuestCode", GuestCode}, {"Room", Room}});
    });
    return Cancelled;
}

// ---- Rooms, room types, rates and packages ---------------------------------------------------

std::string SheetRoomsStatement() {
    return "SELECT ID, RoomNo, Description FROM Settings_Rooms ORDER BY SortNo";
}

QStringList RoomNumbers(TSKNQuery& Query) {
    // There is no ORDER BY, so the numbers come in whatever order the table yields.
    OpenSQL(Query, "SELECT RoomNo FROM Settings_Rooms");
    QStringList Numbers;
    for (Query.First(); !Query.Eof(); Query.Next()) Numbers << FieldText(Query, "RoomNo");
    Query.Close();
    return Numbers;
}

std::string RoomIDByNumberStatement() {
    return "SELECT ID FROM Settings_Rooms WHERE RoomNo = :RoomNo";
}

std::string RoomByNumberStatement() {
    return "SELECT * FROM Settings_Rooms WHERE RoomNo = :RoomNo";
}

std::string SearchedRoomStatement() {
    return "Select * from Settings_Rooms where RoomNo = :RoomNo";
}

std::string PricedRoomStatement() { return "SELECT * FROM Settings_Rooms where RoomNo = :Room"; }

std::string SavedRoomStatement() { return "SELECT * FROM Settings_Rooms WHERE RoomNo = :Room"; }

std::string RoomBySortNoStatement() {
    return "SELECT * FROM Settings_Rooms WHERE SortNo = :SortNo";
}

std::optional<std::string> RoomTypeOfRoom(TSKNQuery& Query, const QString& Room) {
    TClosedAtEnd Closing(Query);
    OpenSQL(Query, "SELECT TYPE FROM Settings_Rooms WHERE RoomNo = :Room", {{"Room", Room}});
    if (Query.IsEmpty()) return std::nullopt;
    // Trimming goes through QString, so " Deluxe " becomes "Deluxe" before the type is used as a
    // rate column name.
    return QString::fromStdString(Query.Fields()[0]->AsString()).trimmed().toStdString();
}

std::optional<TRoomTypeGuests> RoomTypeGuests(TSKNQuery& Query, const QString& Room) {
    TClosedAtEnd Closing(Query);
    OpenSQL(Query,
            "SELECT Settings_RoomGroups.TYPE AS myType, Adults, Children FROM Settings_Rooms "
            "INNER JOIN Settings_RoomGroups ON Settings_Rooms.Type = Settings_RoomGroups.Type "
            "WHERE RoomNo = :Room",
            {{"Room", Room}});
    if (Query.IsEmpty()) return std::nullopt;
    // Type is the room group's TYPE read through the alias myType, without trimming. Adults and
    // Children stay text.
    return TRoomTypeGuests{Query.FieldByName("myType")->AsString(),
                           Query.FieldByName("Adults")->AsString(),
                           Query.FieldByName("Children")->AsString()};
}

std::string RoomTypeGuestsByRoomStatement() {
    return "select Adults,Children from Settings_RoomGroups where Settings_RoomGroups.Type = "
           "(select Type from Settings_Rooms where RoomNo = :RoomNo)";
}

std::string ActiveRoomTypesStatement() {
    return "SELECT * FROM Settings_RoomGroups WHERE Active = 'True' ORDER BY ID";
}

std::string DailyRatesOfDaysStatement() {
    return "SELECT * FROM Settings_DailyRoomRates WHERE Date1 >= :First AND Date1 <= :Last "
           "ORDER BY Date1";
}

std::string DailyRateColumnsStatement() {
    // Date1 IS NULL is meant to match no dated row, so only the columns of the result are used.
    return "SELECT * FROM Settings_DailyRoomRates WHERE Date1 IS NULL";
}

bool IsDailyRateField(const TField* Field) {
    if (!Field) return false;
    // Integer, float, BCD and currency kinds count as rates; dates, text, booleans and a null
    // Field do not.
    switch (Field->DataType()) {
        case ftCurrency:
        case ftFloat:
        case ftInteger:
        case ftBCD:
        case ftSmallint:
        case ftLargeint:
        case ftWord:
            return true;
        default:
            return false;
    }
}

bool IsDailyRateColumn(TSKNQuery& Scratch, const std::string& Column) {
    // An empty name, or one holding ']', is refused before any query opens. Any other name must
    // still match an actual column through FindField.
    if (Column.empty() || Column.find(']') != std::string::npos) return false;
    OpenSQL(Scratch, DailyRateColumnsStatement());
    // The field kind is read before Close, while the column list is still open.
    const bool Numeric = IsDailyRateField(Scratch.FindField(Column));
    Scratch.Close();
    return Numeric;
}

std::optional<std::string> RateColumnOfRoom(TSKNQuery& Scratch, const QString& Room) {
    // Both calls reuse Scratch; each closes it before the next opens it.
    const std::optional<std::string> Type = RoomTypeOfRoom(Scratch, Room);
    if (!Type || !IsDailyRateColumn(Scratch, *Type)) return std::nullopt;
    return Type;
}

TRoomTypePrice RoomTypePrice(TSKNQuery& Scratch, const QString& Room, double From, double To,
                             int Nights) {
    TRoomTypePrice Result;
    Result.Guests = RoomTypeGuests(Scratch, Room);
    // Price is sought only for a known room whose type names a number column and for at least one
    // night. Nights 0 gives Guests but no Price.
    if (Result.Guests && IsDailyRateColumn(Scratch, Result.Guests->Type) && Nights > 0)
        Result.Price = PriceOfNights(Scratch, Result.Guests->Type, From, To, Nights);
    return Result;
}

std::string ActivePackagesStatement() {
    return "select * from Settings_Packages WHERE Active = :Active";
}

std::string PackageByNameStatement() {
    return "select * from Settings_Packages WHERE PackageName = :Package";
}

// ---- A stay's choices ------------------------------------------------------------------------

std::string GuaranteeIDOf(TSKNQuery& Query, const QString& Type) {
    return FirstValue(Query, "SELECT ID FROM Settings_Guarantee WHERE GuaranteeType = :Type",
                      {{"Type", Type}});
}

std::string TravelAgentIDOf(TSKNQuery& Query, const QString& Name) {
    // As with GuaranteeIDOf, "" stands both for no such name and for an empty stored ID.
    return FirstValue(Query, "SELECT ID FROM SETTINGS_TRAVELAGENTS WHERE TravelAgentName = :Name",
                      {{"Name", Name}});
}

std::string BookingSourcesStatement() {
    return "select * from GuestReservations_Source order by Source";
}

std::string ReservationRequirementsStatement() {
    return "select * from Reservation_ReservationRequirements order by ReservationRequirements";
}
