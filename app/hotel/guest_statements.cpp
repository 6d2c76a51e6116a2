// The statements over the guests.

#include "app/hotel/guest_statements.h"

#include <initializer_list>

namespace {

// Whether one of Columns, upper-cased, holds the bound :Text upper-cased: the tests joined by
// Or.
std::string AnyColumnHolds(std::initializer_list<const char*> Columns, const char* Or) {
    std::string Tests;
    for (const char* Column : Columns) {
        if (!Tests.empty()) Tests += Or;
        Tests += std::string("(upper(") + Column + ") like upper(:Text))";
    }
    return Tests;
}

}  // namespace

std::string AllGuestsStatement() { return "select * from GuestDetails"; }

std::string AllGuestsByCodeStatement() { return "select * from GuestDetails order by GuestCode"; }

std::string GuestCardStatement() {
    return "select * from GuestDetails where GuestCode = :GuestCode";
}

std::string DialogGuestStatement() {
    return "Select * from GuestDetails where GuestCode = :GuestCode";
}

std::string GuestHistoryStatement() {
    return "SELECT GuestReservations.* FROM GuestReservations  INNER JOIN GuestDetails  ON "
           "GuestReservations.GuestCode=GuestDetails.GuestCode  WHERE "
           "GuestReservations.GuestCode = :GuestCode ORDER BY GuestReservations.ID";
}

// Any text holds the empty one, so an empty search asks only for a value in a column, which
// the guests' indexes tell without reading every guest.
std::string GuestSearchStatement(bool ListsBlocked, bool Empty) {
    const std::initializer_list<const char*> Columns = {
        "GuestCode", "FirstName", "LastName", "Phone",    "Mobile", "Fax",
        "CompName",  "email",     "City",     "PostCode", "country"};
    std::string Tests;
    if (Empty) {
        for (const char* Column : Columns)
            Tests += (Tests.empty() ? "(" : " or (") + std::string(Column) + " is not null)";
    } else {
        Tests = AnyColumnHolds(Columns, " or ");
    }
    const std::string Where = ListsBlocked ? Tests
                              : Empty      ? std::string("GuestCode <> 'BLOCKED'")
                                           : "GuestCode <> 'BLOCKED' and (" + Tests + ")";
    return "select * from GuestDetails where " + Where + " order by GuestCode";
}

// The grid's columns are named one by one, as both tables have an ID and a GuestCode.
std::string TransferTargetSearchStatement() {
    const std::string Tests = AnyColumnHolds(
        {"GuestReservations.GuestCode", "GuestDetails.FirstName", "GuestDetails.LastName",
         "GuestDetails.Phone", "GuestDetails.Mobile", "GuestDetails.CompName", "GuestDetails.email",
         "GuestDetails.City", "GuestReservations.RoomNumber"},
        " OR ");
    return "select GuestReservations.ID AS ID, GuestReservations.RoomNumber AS RoomNumber, "
           "GuestReservations.ArrivalDate AS ArrivalDate, GuestReservations.DepartureDate AS "
           "DepartureDate, GuestDetails.CompName AS CompName, GuestDetails.FirstName AS "
           "FirstName, GuestDetails.LastName AS LastName from GuestReservations INNER JOIN "
           "GuestDetails on GuestDetails.GuestCode = GuestReservations.GuestCode WHERE (" +
           Tests + ") AND (GuestReservations.Cancelled = 'False') order by GuestReservations.ID";
}
