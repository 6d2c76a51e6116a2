// Check-out of a stay and the booked end an early check-out gives up.

#include "app/hotel/check_out.h"

#include <vector>

#include "app/hotel/data_module_sql.h"
#include "app/hotel/stay_rows.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"

namespace {

// The table name that TableExists checks. The SQL texts below spell the same name out in full, so
// a rename must change every one of them together.
const char* const BookedEndsTable = "Program_BookedEnds";

}  // namespace

// Keeps the stay as booked unless the guest leaves between the arrival day and the booked
// departure. In that case the stay now ends today.
TStayEnd EndOnCheckOut(const TStayNights& Stay, int32_t BookedNights, double Today) {
    TStayEnd End;
    End.Departure = Stay.Departure;
    End.Nights = BookedNights;
    // With no arrival set, a check-out on the arrival day itself, or one on or after the booked
    // departure, the stay keeps its booked departure and BookedNights unchanged.
    if (Stay.Arrival == 0 || Today <= Stay.Arrival || Today >= Stay.Departure) return End;
    End.Early = true;
    End.Departure = Today;
    // Arrival 100, booked departure 105, check-out on 102: the stay now ends on 102 with 2 nights.
    End.Nights = static_cast<int32_t>(Today - Stay.Arrival);
    // The split is dropped only when the second room starts today or later. A split from 103 with
    // Today 102 is dropped; a split from 101 is kept.
    End.DropsSplit = Stay.Split == TSplitFlag::Split && Stay.SplittedFrom >= Today;
    return End;
}

TStayNights WithBookedEnd(TStayNights Stay, const TBookedEnd& Booked) {
    Stay.Departure = Booked.Departure;
    // A booked end that ended no split leaves the stay's present split fields as they are.
    if (Booked.Split) {
        Stay.Split = TSplitFlag::Split;
        Stay.SplittedFrom = Booked.SplittedFrom;
        Stay.SplittedTo = Booked.SplittedTo;
    }
    return Stay;
}

std::optional<double> FirstNightSoldMeanwhile(TSKNQuery& Query, int32_t StayID,
                                              const TStayNights& Stay, const TBookedEnd& Booked) {
    // Nothing comes back when the booked departure is not after the stored one, so no stay is
    // read.
    if (Booked.Departure <= Stay.Departure) return std::nullopt;
    // Reads every other stay, not cancelled, that overlaps the nights from the stored departure up
    // to the booked one.
    OpenSQL(Query,
            "SELECT RoomID, SplittedTo, Splitted, ArrivalDate, DepartureDate, SplittedFrom FROM "
            "GuestReservations WHERE ArrivalDate < :until AND DepartureDate > :from AND "
            "Cancelled = 'False' AND ID <> :id",
            {{"until", TSQLValue::Date(Booked.Departure)},
             {"from", TSQLValue::Date(Stay.Departure)},
             {"id", StayID}});
    std::vector<TStayNights> Others;
    for (Query.First(); !Query.Eof(); Query.Next()) Others.push_back(StayNightsOf(Query));
    // All rows are copied out first, so the query can be closed before the nights are checked.
    Query.Close();
    // The stay with its booked departure and split given back, so each night is checked in the
    // room the stay would hold then.
    const TStayNights Again = WithBookedEnd(Stay, Booked);
    // Stored departure 102, booked departure 105: nights 102, 103 and 104 are checked in that
    // order, and the first one taken is answered.
    for (double Night = Stay.Departure; Night < Booked.Departure; Night += 1) {
        const TRoomNight Held = RoomHeldOn(Again, Night, TUnmarkedStay::HoldsItsRoom);
        if (NightTaken(Others, Night, Held.RoomID, TUnmarkedStay::HoldsItsRoom)) return Night;
    }
    return std::nullopt;
}

void EnsureBookedEndsTable(TSKNDatabase& Database, TSKNQuery& Query) {
    // Checking first lets every early check-out call this; the CREATE runs only in a file that
    // lacks the table.
    if (Database.TableExists(BookedEndsTable)) return;
    ExecuteSQL(Query,
               "CREATE TABLE Program_BookedEnds (ReservationID INTEGER, DepartureDate DATE, "
               "NoNights INTEGER, Splitted WIDESTRING(5), SplittedFrom DATE, "
               "SplittedTo WIDESTRING(10))");
}

void KeepBookedEnd(TSKNQuery& Query, int32_t StayID, const TBookedEnd& Booked) {
    // Removes any earlier row for the stay, so only the row written below is kept for it.
    ExecuteSQL(Query, "DELETE FROM Program_BookedEnds WHERE ReservationID = :id", {{"id", StayID}});
    ExecuteSQL(Query,
               "INSERT INTO Program_BookedEnds (ReservationID, DepartureDate, NoNights, Splitted, "
               "SplittedFrom, SplittedTo) VALUES (:id, :departure, :nights, :splitted, :from, :to)",
               {{"id", StayID},
                {"departure", TSQLValue::Date(Booked.Departure)},
                {"nights", Booked.Nights},
                {"splitted", Booked.Split ? "True" : "False"},
                {"from", Booked.Split ? TSQLValue::Date(Booked.SplittedFrom) : TSQLValue::Null()},
                {"to", Booked.Split ? TSQLValue(Booked.SplittedTo) : TSQLValue::Null()}});
}

std::optional<TBookedEnd> KeptBookedEnd(TSKNDatabase& Database, TSKNQuery& Query, int32_t StayID) {
    if (!Database.TableExists(BookedEndsTable)) return std::nullopt;
    OpenSQL(Query,
            "SELECT DepartureDate, NoNights, Splitted, SplittedFrom, SplittedTo FROM "
            "Program_BookedEnds WHERE ReservationID = :id",
            {{"id", StayID}});
    std::optional<TBookedEnd> Kept;
    // An empty result, or a row whose departure is null, counts as no booked end kept.
    if (!Query.IsEmpty() && !Query.FieldByName("DepartureDate")->IsNull()) {
        TBookedEnd Booked;
        Booked.Departure = Query.FieldByName("DepartureDate")->AsDateTime();
        Booked.Nights = Query.FieldByName("NoNights")->AsInteger();
        Booked.Split = Query.FieldByName("Splitted")->AsString() == "True";
        if (Booked.Split) {
            TField* From = Query.FieldByName("SplittedFrom");
            // A null split start reads as 0.
            Booked.SplittedFrom = From->IsNull() ? 0 : From->AsDateTime();
            Booked.SplittedTo = Query.FieldByName("SplittedTo")->AsString();
        }
        Kept = Booked;
    }
    // Closed on both paths, so the scratch query is free for the caller's next statement.
    Query.Close();
    return Kept;
}

void ForgetBookedEnd(TSKNDatabase& Database, TSKNQuery& Query, int32_t StayID) {
    // A file without the table has nothing to forget, so no DELETE runs against a missing table.
    if (!Database.TableExists(BookedEndsTable)) return;
    ExecuteSQL(Query, "DELETE FROM Program_BookedEnds WHERE ReservationID = :id", {{"id", StayID}});
}
