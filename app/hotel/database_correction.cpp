// Keeping stored data in step with the settings: the copies of names, colours and tax codes
// that stays keep beside the IDs they refer to, and the rows the program needs from its first
// start on (the "BLOCKED" guest, the e-mail settings row, the one-row-per-day tables), and the
// indexes the program's statements need in a file made before they were part of the tables.

#include "app/hotel/database_correction.h"

#include "app/hotel/data_module.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/db/definitions.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"

namespace {

QString FieldText(TDataSet& Data, const char* Name) {
    return Q(Data.FieldByName(Name)->AsString());
}

// Reopens a shared query on Text (its rows are walked from the first).
void ReopenOn(TSKNQuery& Query, const std::string& Text) { OpenSQL(Query, Text); }

// Every stay of an agent shows its current name, cancelled ones too.
void CarryTravelAgentNames(TDATAForm& Data) {
    TSKNQuery& Agents = *Data.SKN_TravelAgents;
    ReopenOn(Agents, "Select * from Settings_TravelAgents order by ID");
    for (Agents.First(); !Agents.Eof(); Agents.Next())
        ExecuteSQL(
            *Data.SKNUniversal,
            "Update GuestReservations SET TravelAgent = :name where TravelAgentID = :id",
            {{"name", FieldText(Agents, "TravelAgentName")}, {"id", FieldText(Agents, "ID")}});
}

// Every stay of a guarantee type shows its current name and colour.
void CarryGuarantees(TDATAForm& Data) {
    TSKNQuery& Guarantees = *Data.SKNGuarantee;
    ReopenOn(Guarantees, "Select * from Settings_Guarantee order by ID");
    for (Guarantees.First(); !Guarantees.Eof(); Guarantees.Next())
        ExecuteSQL(*Data.SKNUniversal,
                   "Update GuestReservations SET Customcolor = :color, Gurantee = :name where "
                   "GuranteeID = :id",
                   {{"color", FieldText(Guarantees, "Color")},
                    {"name", FieldText(Guarantees, "GuaranteeType")},
                    {"id", FieldText(Guarantees, "ID")}});
}

// A basic rate changed since the tax page opened becomes the default tax of the rooms and
// room extras coded with its letter; an unchanged one leaves hand-edited taxes alone.
void CarryChangedBasicRate(TDATAForm& Data, const char* Letter, const QString& Previous) {
    TSKNQuery& Profile = *Data.SKNTaxProfile;
    if (!Profile.Active()) Profile.Open();
    const std::string RateField = std::string("Basic") + Letter + "Rate";
    const QString Rate = Profile.IsEmpty() ? QString() : FieldText(Profile, RateField.c_str());
    if (Rate == Previous) return;
    ExecuteSQL(*Data.SKNUniversal,
               "Update Settings_Rooms SET DefaultTax = :rate where DefaultTaxCode = :code",
               {{"rate", Rate}, {"code", Letter}});
    ExecuteSQL(*Data.SKNUniversal,
               "Update Settings_RoomExtras SET Tax = :rate where TaxCode = :code",
               {{"rate", Rate}, {"code", Letter}});
}

// The stays of each room take the room's tax code, except those already invoiced or checked
// out: their invoice was made with the code they hold.
void CarryRoomTaxCodes(TDATAForm& Data) {
    TSKNQuery& Rooms = *Data.SKNUniversal;
    OpenSQL(Rooms, "Select * from Settings_Rooms order by RoomNo");
    for (Rooms.First(); !Rooms.Eof(); Rooms.Next())
        ExecuteSQL(
            *Data.SKNUniversal3,
            "Update GuestReservations SET RoomTaxCode = :code where RoomNumber = :room "
            "and (CheckedOut IS NULL or CheckedOut <> 'True') and (InvNo IS NULL or "
            "InvNo = '')",
            {{"code", FieldText(Rooms, "DefaultTaxCode")}, {"room", FieldText(Rooms, "RoomNo")}});
    Rooms.Close();
}

void RefreshShared(TSKNQuery& Query) {
    if (Query.Active())
        Query.Refresh();
    else
        Query.Open();
}

// The rows of the pseudo-guest that owns the blocked rooms: one is made where none is, the
// second of two goes; more are left for someone to look at.
void EnsureOneBlockedGuestRow(TDATAForm& Data) {
    TSKNQuery& Query = *Data.SKNUniversal;
    OpenSQL(Query, "Select * from GuestDetails where guestcode = :code", {{"code", "BLOCKED"}});
    int Count = 0;
    QString SecondID;
    for (Query.First(); !Query.Eof(); Query.Next()) {
        ++Count;
        if (Count == 2) SecondID = FieldText(Query, "ID");
    }
    Query.Close();
    if (Count == 0)
        ExecuteSQL(Query, "INSERT INTO GuestDetails (LastName, GuestCode) VALUES (:name, :code)",
                   {{"name", "BLOCKED ROOM"}, {"code", "BLOCKED"}});
    else if (Count == 2)
        ExecuteSQL(Query, "DELETE FROM GuestDetails where ID = :id", {{"id", SecondID}});
}

// Whether the shared query over a table, read again now, shows no row.
bool IsEmptyTable(TSKNQuery& Query) {
    RefreshShared(Query);
    return Query.IsEmpty();
}

// An index the program's statements need, over one column of a table.
struct TStatementIndex {
    const char* Table;
    const char* Name;
    const char* Column;
};

// The indexes a file made by an earlier version lacks: the split stays that change rooms on a
// day (Arrivals, Departures, the calendar's day list, housekeeping), the stays of a room, the
// days the daily reports look for, the invoice lines transferred to a stay (the reservation
// dialog's lines), and the guests in the order of each column the Customers page sorts by
// (read forwards or backwards, as a header click turns the order).
constexpr TStatementIndex StatementIndexes[] = {
    {"GuestReservations", "BySplittedFrom", "SplittedFrom"},
    {"GuestReservations", "ByRoomNumber", "RoomNumber"},
    {"GuestReservations", "ByCheckInDate", "CheckInDate"},
    {"GuestReservations", "ByCheckOutDate", "CheckOutDate"},
    {"GuestReservations", "ByBookedInDate", "BookedInDate"},
    {"GuestReservations", "ByCancelledDate", "CancelledDate"},
    {"RoomInvoice", "ByTransferReservation", "TranferReservID"},
    {"GuestDetails", "ByTitle", "Title"},
    {"GuestDetails", "ByFirstName", "FirstName"},
    {"GuestDetails", "ByLastName", "LastName"},
    {"GuestDetails", "ByCompName", "CompName"},
    {"GuestDetails", "ByAddress1", "Address1"},
    {"GuestDetails", "ByCity", "City"},
    {"GuestDetails", "ByCountry", "Country"},
    {"GuestDetails", "ByPhone", "Phone"},
    {"GuestDetails", "ByMobile", "Mobile"},
    {"GuestDetails", "ByEmail", "Email"},
    {"GuestDetails", "ByBlacklist", "Blacklist"},
};

// Whether the table has the index by its name, or another that leads with its column.
bool HasStatementIndex(const TDATAForm& Data, const TStatementIndex& Wanted) {
    TSKNTable Table(nullptr);
    Table.SetDatabaseName(Data.SKNDatabase1->DatabaseName());
    Table.SetTableName(Wanted.Table);
    TIndexDefs& Indexes = Table.IndexDefs();
    Indexes.Update();
    return Indexes.IndexOf(Wanted.Name) >= 0 ||
           Indexes.GetIndexForFields(Wanted.Column, false) != nullptr;
}

}  // namespace

void EnsureStatementIndexes() {
    TDATAForm& Data = *DATAForm;
    for (const TStatementIndex& Wanted : StatementIndexes)
        if (!HasStatementIndex(Data, Wanted))
            ExecuteSQL(*Data.SKNUniversal, std::string("CREATE INDEX ") + Wanted.Name + " ON " +
                                               Wanted.Table + " (" + Wanted.Column + ")");
}

void DatabaseCorrection(const QString& PrevBasicRateA, const QString& PrevBasicRateB,
                        const QString& PrevBasicRateC) {
    TDATAForm& Data = *DATAForm;
    RunInTransaction(*Data.SKNDatabase1, [&] {
        CarryTravelAgentNames(Data);
        CarryGuarantees(Data);
        CarryChangedBasicRate(Data, "A", PrevBasicRateA);
        CarryChangedBasicRate(Data, "B", PrevBasicRateB);
        CarryChangedBasicRate(Data, "C", PrevBasicRateC);
        CarryRoomTaxCodes(Data);
        RefreshShared(*Data.SKNRooms);
        RefreshShared(*Data.SKNRoomExtras);
    });
}

TMissingDailyTables EnsureStartUpRows() {
    TDATAForm& Data = *DATAForm;
    EnsureOneBlockedGuestRow(Data);
    MarkNewUnflaggedStaysLive(*Data.SKNDatabase1, *Data.SKNUniversal);
    if (IsEmptyTable(*Data.SKNEMAIL)) {
        Data.SKNEMAIL->Append();
        Data.SKNEMAIL->Post();
    }
    return {IsEmptyTable(*Data.SKNDailyRates), IsEmptyTable(*Data.SKNOccupancy)};
}
