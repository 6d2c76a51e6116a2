// The statements of the database's upkeep: the purges and the settings put back of the database
// manager, the tables' rows a CSV file is written from and read into, and the fixed work of the
// service window (its sample data and its calendar tables). Table and column names reach these
// texts only from the program's own lists, never from what a user types; every value is bound.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/os/format.h"

class TSKNDatabase;
class TSKNQuery;

// ---- The purges ----

// Every purge keeps a stay that holds an invoice number: its number is given, and the next one
// is counted from the numbers stored. Each answers the rows it changed, through Query.

// Deletes the live stays (neither cancelled nor numbered); with a range, only those arriving
// from First to Last, both days included. A range with an empty bound (none) deletes nothing.
struct TArrivalRange {
    std::optional<TDateTime> First, Last;
};
int32_t PurgeReservations(TSKNQuery& Query, const std::optional<TArrivalRange>& Range = {});
// Deletes the cancelled stays without a number.
int32_t PurgeCancellations(TSKNQuery& Query);
// Clears the card data (number, expiry, security code) of the guests who have left: a
// checked-out stay, and no stay that is still to come or under way.
int32_t ClearCheckedOutCards(TSKNQuery& Query);

// Puts the general settings back to their defaults, in one transaction of Database through
// Query (a live query: RequestLive): the row goes, Deleted runs (inside the transaction), and a
// new row takes every column's default.
void RestoreDefaultSettings(TSKNDatabase& Database, TSKNQuery& Query,
                            const std::function<void()>& Deleted = {});

// ---- The tables a CSV file is written from and read into ----

// Every row of Table, its columns in the table's order.
std::string TableRowsStatement(const std::string& Table);
// No row of Table: the columns alone.
std::string TableColumnsStatement(const std::string& Table);
// The one column Column of every row of Table.
std::string ColumnValuesStatement(const std::string& Table, const std::string& Column);
// "INSERT INTO <Table> VALUES (:v1, .. :vN)" for ColumnCount columns.
std::string InsertRowStatement(const std::string& Table, size_t ColumnCount);

// ---- The service window ----

// Whether Table holds a row, read through Query.
bool TableHasRows(TSKNQuery& Query, const std::string& Table);
// Empties the calendar table Table (Settings_DailyRoomRates or Report_DailyOccupancy) and writes
// an empty row for every day from First to Last, in one transaction of Database through Query:
// a failure on any day leaves the table as it was. Written is told each row (its number from 1
// and its day) as it is written.
void ResetCalendarTable(TSKNDatabase& Database, TSKNQuery& Query, const std::string& Table,
                        TDateTime First, TDateTime Last,
                        const std::function<void(int Row, TDateTime Day)>& Written = {});

// A made-up guest of the sample data.
struct TSampleGuest {
    QString FirstName, LastName, Country, CardNumber, CardExpiry, GuestCode;
};
// Adds Guest through Query; the card's security code is never stored.
void AddSampleGuest(TSKNQuery& Query, const TSampleGuest& Guest);
// Adds the sample room ID (room number ID + 500, sort number ID) through Query.
void AddSampleRoom(TSKNQuery& Query, int32_t ID);

// The room of the sort number SortNo: its description and number; none when no room has it.
struct TSampleRoom {
    QString Description, RoomNo;
};
std::optional<TSampleRoom> RoomOfSortNumber(TSKNQuery& Query, int32_t SortNo);

// A made-up stay of the sample data: five nights, not checked in.
struct TSampleStay {
    QString GuestCode;
    TDateTime Arrival = 0, Departure = 0;
    QString SourceID, Guarantee, GuaranteeID, TravelAgent, TravelAgentID;
    int32_t RoomID = 0;
    QString RoomNumber, Rate, RoomDescription;
    TDateTime BookedIn = 0;
    QString BookedInTime, Color;
};
void AddSampleStay(TSKNQuery& Query, const TSampleStay& Stay);
