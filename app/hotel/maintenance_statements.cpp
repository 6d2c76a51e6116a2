/*
 * Runs the back office's maintenance statements through a TSKNQuery: purging stays and
 * cancellations that carry no invoice number, clearing the card details of guests with nothing
 * open, restoring the general settings and refilling a calendar table, building the texts that
 * write and read a table as CSV, and inserting sample guests, rooms and stays. Work that must
 * happen whole runs inside RunInTransaction on the given database, with an optional callback
 * called partway through. The purges and the card clearing return what ExecuteSQL returns.
 */
#include "app/hotel/maintenance_statements.h"

#include "app/hotel/data_module_sql.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"

// ---- The purges ----

int32_t PurgeReservations(TSKNQuery& Query, const std::optional<TArrivalRange>& Range) {
    // Without a range every uncancelled stay with a null or empty invoice number is deleted; a
    // stay with a number is kept either way.
    if (!Range)
        return ExecuteSQL(Query,
                          "DELETE FROM GuestReservations WHERE Cancelled = 'False' AND (InvNo IS "
                          "NULL OR InvNo = '')");
    // A null bound would not bound: the engine holds a date above null, so an empty first day
    // would delete every stay up to the last.
    if (!Range->First || !Range->Last) return 0;
    return ExecuteSQL(
        Query,
        "DELETE FROM GuestReservations WHERE ArrivalDate >= :first AND Cancelled = "
        "'False' AND ArrivalDate <= :last AND (InvNo IS NULL OR InvNo = '')",
        {{"first", TSQLValue::Date(*Range->First)}, {"last", TSQLValue::Date(*Range->Last)}});
}

int32_t PurgeCancellations(TSKNQuery& Query) {
    return ExecuteSQL(
        Query,
        "DELETE FROM GuestReservations WHERE Cancelled = 'True' AND (InvNo IS NULL OR InvNo = '')");
}

// Clears the card number, expiry and CVV of a guest who has a checked-out stay and no stay that is
// neither cancelled nor checked out; a null Cancelled or CheckedOut counts as not 'True', so such
// a stay keeps the card.
int32_t ClearCheckedOutCards(TSKNQuery& Query) {
    return ExecuteSQL(Query,
                      "UPDATE GuestDetails SET CCardNumber = NULL, CCardExpiry = NULL, CCardCVV = "
                      "NULL WHERE EXISTS (SELECT GuestCode FROM GuestReservations "
                      "WHERE GuestReservations.GuestCode = GuestDetails.GuestCode "
                      "AND GuestReservations.CheckedOut = 'True') "
                      "AND NOT EXISTS (SELECT GuestCode FROM GuestReservations "
                      "WHERE GuestReservations.GuestCode = GuestDetails.GuestCode "
                      "AND (GuestReservations.Cancelled IS NULL OR GuestReservations.Cancelled "
                      "<> 'True') AND (GuestReservations.CheckedOut IS NULL OR "
                      "GuestReservations.CheckedOut <> 'True'))");
}

void RestoreDefaultSettings(TSKNDatabase& Database, TSKNQuery& Query,
                            const std::function<void()>& Deleted) {
    RunInTransaction(Database, [&] {
        ExecuteSQL(Query, "DELETE FROM Settings_General");
        // Called after the delete and before the new row, inside the transaction.
        if (Deleted) Deleted();
        // Every column of the new row takes its default.
        OpenSQL(Query, "SELECT * FROM Settings_General");
        // Append then Post writes a single row of defaults, so the table ends with one row.
        Query.Append();
        Query.Post();
        Query.Close();
    });
}

// ---- The tables a CSV file is written from and read into ----

std::string TableRowsStatement(const std::string& Table) { return "SELECT * FROM " + Table; }

std::string TableColumnsStatement(const std::string& Table) {
    // WHERE 1 = 0 gives no rows but the table's columns, for reading their names and types.
    return "SELECT * FROM " + Table + " WHERE 1 = 0";
}

std::string ColumnValuesStatement(const std::string& Table, const std::string& Column) {
    // Brackets keep a column name that has spaces or is a reserved word, such as Date, usable.
    return "SELECT [" + Column + "] FROM " + Table;
}

std::string InsertRowStatement(const std::string& Table, size_t ColumnCount) {
    std::string Text = "INSERT INTO " + Table + " VALUES (";
    for (size_t i = 0; i < ColumnCount; ++i) {
        if (i > 0) Text += ", ";
        // Placeholders are numbered from 1: three columns give "INSERT INTO T VALUES (:v1, :v2,
        // :v3)", bound in the table's column order.
        Text += ":v" + std::to_string(i + 1);
    }
    return Text + ")";
}

// ---- The service window ----

bool TableHasRows(TSKNQuery& Query, const std::string& Table) {
    // TOP 1 reads at most one row, enough to test for any.
    OpenSQL(Query, "SELECT TOP 1 * FROM " + Table);
    const bool HasRows = !Query.IsEmpty();
    Query.Close();
    return HasRows;
}

void ResetCalendarTable(TSKNDatabase& Database, TSKNQuery& Query, const std::string& Table,
                        TDateTime First, TDateTime Last,
                        const std::function<void(int Row, TDateTime Day)>& Written) {
    RunInTransaction(Database, [&] {
        ExecuteSQL(Query, "DELETE FROM " + Table);
        const std::string Insert = "INSERT INTO " + Table + " (Date1) VALUES (:day)";
        int Row = 0;
        // One row a day with both ends included; a First after Last empties the table and writes
        // nothing. Written gets the 1-based row count and that day.
        for (TDateTime Day = First; Day <= Last; Day += 1) {
            ExecuteSQL(Query, Insert, {{"day", TSQLValue::Date(Day)}});
            ++Row;
            if (Written) Written(Row, Day);
        }
    });
}

void AddSampleGuest(TSKNQuery& Query, const TSampleGuest& Guest) {
    ExecuteSQL(Query,
               "INSERT INTO GuestDetails (Firstname, LastName, Country, CCardNumber, "
               "CCardExpiry, CCardCVV, GuestCode) VALUES (:first, :last, :country, :card, "
               ":expiry, :cvv, :code)",
               {{"first", Guest.FirstName},
                {"last", Guest.LastName},
                {"country", Guest.Country},
                {"card", Guest.CardNumber},
                {"expiry", Guest.CardExpiry},
                {"cvv", TSQLValue::Null()},
                {"code", Guest.GuestCode}});
}

void AddSampleRoom(TSKNQuery& Query, int32_t ID) {
    // The room number is the ID plus 500 as text and SortNo is the ID, so ID 3 gives room "503"
    // sorted third; tax, tax code and types are fixed.
    ExecuteSQL(Query,
               "INSERT INTO Settings_Rooms (ID, RoomNo, SortNo, Description, DefaultTax, "
               "DefaultTaxCode, RoomType, [Type]) VALUES (:id, :room, :sort, :description, "
               "'13', 'A', 'QUAD', 'TYPE1')",
               {{"id", ID},
                {"room", QString::number(ID + 500)},
                {"sort", ID},
                {"description", "SUPERIOR TRIPLE"}});
}

std::optional<TSampleRoom> RoomOfSortNumber(TSKNQuery& Query, int32_t SortNo) {
    OpenSQL(Query, "SELECT * FROM Settings_Rooms where SortNo = :sort", {{"sort", SortNo}});
    std::optional<TSampleRoom> Room;
    // No room answers none; the first row found fills Description and RoomNo.
    if (!Query.IsEmpty())
        Room = TSampleRoom{Q(Query.FieldByName("Description")->AsString()),
                           Q(Query.FieldByName("RoomNo")->AsString())};
    Query.Close();
    return Room;
}

void AddSampleStay(TSKNQuery& Query, const TSampleStay& Stay) {
    // The tax code, tax, five nights, arrival time and the checked-in and checked-out flags are
    // fixed in the statement; every other value comes from Stay.
    ExecuteSQL(Query,
               "INSERT INTO GuestReservations (GuestCode, ArrivalDate, Departuredate, "
               "SourceID, Gurantee, GuranteeID, RoomTaxCode, RoomTax, TravelAgent, "
               "TravelAgentID, RoomID, RoomNumber, \"Rate\", RoomDescription, NoNights, "
               "BookedInDate, BookedInTime, EstimatedArrivalTime, CheckedIn, CheckedOut, "
               "CustomColor) VALUES (:guest, :arrival, :departure, :source, :guarantee, "
               ":guaranteeid, 'A', '13', :agent, :agentid, :roomid, :room, :rate, "
               ":description, 5, :booked, :bookedtime, '14:00:00', 'False', 'False', :color)",
               {{"guest", Stay.GuestCode},
                {"arrival", TSQLValue::Date(Stay.Arrival)},
                {"departure", TSQLValue::Date(Stay.Departure)},
                {"source", Stay.SourceID},
                {"guarantee", Stay.Guarantee},
                {"guaranteeid", Stay.GuaranteeID},
                {"agent", Stay.TravelAgent},
                {"agentid", Stay.TravelAgentID},
                {"roomid", Stay.RoomID},
                {"room", Stay.RoomNumber},
                {"rate", Stay.Rate},
                {"description", Stay.RoomDescription},
                {"booked", TSQLValue::Date(Stay.BookedIn)},
                {"bookedtime", Stay.BookedInTime},
                {"color", Stay.Color}});
}
