/*
 * Runs the settings windows' statements through the queries the caller passes in, with every value
 * bound. Reads go through two helpers: FirstColumn collects one column of every row and AnyRow
 * tests whether a row exists. Both close the query before returning, as do TypeOfRoomType and
 * FirstRoomOfType, so the caller can pass the same query to the next call. Writes that belong
 * together run inside RunInTransaction on the given database: replacing the tax profile, and
 * renumbering the rooms. Column names that end up in a statement's text come from
 * TaxProfileColumns or from the caller.
 */
#include "app/hotel/settings_statements.h"

#include "app/hotel/data_module_sql.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"

namespace {

// The columns a tax template gives the tax profile, named so that the copy never depends on the
// two tables' column order.
const char* const TaxProfileColumns =
    "BasicACode, BasicADescription, BasicALabel, BasicARate, BasicBCode, BasicBDescription, "
    "BasicBLabel, BasicBRate, BasicCCode, BasicCDescription, BasicCLabel, BasicCRate, "
    "ExtraACode, ExtraADescription, ExtraAEnable, ExtraALabel, ExtraARate, ExtraBCode, "
    "ExtraBDescription, ExtraBEnable, ExtraBLabel, ExtraBRate, FixedACode, FixedADescription, "
    "FixedAEnable, FixedALabel, FixedARate, FixedAisPercent, FixedA_perNight, FixedA_perStay, "
    "FixedA_perPerson, FixedA_AdultsOnly, FixedA_ApplyTravelAgents, FixedBCode, "
    "FixedBDescription, FixedBEnable, FixedBLabel, FixedBRate, FixedBisPercent, "
    "FixedB_perNight, FixedB_perStay, FixedB_perPerson, FixedB_AdultsOnly, "
    "FixedB_ApplyTravelAgents";

// The first column of every row of Statement's result, read through Query.
QStringList FirstColumn(TSKNQuery& Query, const std::string& Statement, const char* Column,
                        const TSQLBindings& Values = {}) {
    OpenSQL(Query, Statement, Values);
    QStringList Result;
    for (Query.First(); !Query.Eof(); Query.Next())
        Result << Q(Query.FieldByName(Column)->AsString());
    // The query is closed before the list is returned, so the caller can reuse it for the next
    // statement. When no row matches, the list is empty.
    Query.Close();
    return Result;
}

// Whether Statement's result holds a row.
bool AnyRow(TSKNQuery& Query, const std::string& Statement, const TSQLBindings& Values = {}) {
    OpenSQL(Query, Statement, Values);
    // The answer is taken before Close, because only the open query holds the result.
    const bool Found = !Query.IsEmpty();
    Query.Close();
    return Found;
}

// Numbers the rooms 1, 2, .. in the order of Statement's rows, through Sort.
void RenumberRooms(TSKNDatabase& Database, TSKNQuery& Sort, const std::string& Statement) {
    // Sort may still be open from an earlier use, so it is closed before its text is replaced and
    // it is opened again.
    Sort.Close();
    Sort.SQL().SetText(Statement);
    Sort.Open();
    // The order is read whole first: a room renumbered while the ordered result is walked
    // would move in it, and rooms would be skipped or numbered twice.
    std::vector<int32_t> IDs;
    for (Sort.First(); !Sort.Eof(); Sort.Next()) IDs.push_back(Sort.FieldByName("ID")->AsInteger());
    Sort.Close();
    RunInTransaction(Database, [&Sort, &IDs] {
        // The numbers follow the order of IDs. For example, IDs read as 7, 3, 9 get SortNo 1, 2, 3
        // in that order, because Number++ hands out the next number after each use.
        int32_t Number = 1;
        for (const int32_t ID : IDs)
            ExecuteSQL(Sort, "UPDATE Settings_Rooms SET SortNo = :s where ID = :id",
                       {{"s", Number++}, {"id", ID}});
    });
}

}  // namespace

// ---- The tax profile ----

QStringList TaxTemplateCountries(TSKNQuery& Query) {
    return FirstColumn(Query, "SELECT * FROM EU_TAXProfile order by Country", "Country");
}

void CopyTaxTemplate(TSKNDatabase& Database, TSKNQuery& Purge, TSKNQuery& Copy,
                     const QString& Country, bool WithCountry) {
    // With WithCountry the list begins with Country, and the same list is named on both sides of
    // INSERT ... SELECT, so each column lands in the column of the same name.
    const std::string Columns = std::string(WithCountry ? "Country, " : "") + TaxProfileColumns;
    RunInTransaction(Database, [&] {
        // The old profile is deleted first. If EU_TaxProfile has no row for Country, the insert
        // adds nothing and the profile is left empty.
        ExecuteSQL(Purge, "DELETE FROM Settings_TaxProfile");
        ExecuteSQL(Copy,
                   "INSERT INTO Settings_TaxProfile (" + Columns + ") SELECT " + Columns +
                       " FROM EU_TaxProfile where Country = :country",
                   {{"country", Country}});
    });
}

// ---- The users ----

QStringList UsersWithoutPassword(TSKNQuery& Query) {
    // A NULL password and an empty password both count as having none.
    return FirstColumn(Query,
                       "select UserName from Settings_Users where [Password] IS NULL or "
                       "[Password] = '' order by UserName",
                       "UserName");
}

bool UserNameTaken(TSKNQuery& Query, const QString& Name, std::optional<int32_t> ExceptID) {
    // Without ExceptID, any user of that name counts, as when adding a user. With ExceptID, the
    // row of that ID is left out, so a user saved under its own unchanged name is not reported as
    // taken.
    if (!ExceptID)
        return AnyRow(Query, "Select Username from Settings_Users where Username = :Username",
                      {{"Username", Name}});
    return AnyRow(Query,
                  "Select Username from Settings_Users where Username = :Username and ID <> :ID",
                  {{"Username", Name}, {"ID", *ExceptID}});
}

void StoreSecurityOff(TSKNQuery& Query) {
    ExecuteSQL(Query, "UPDATE Settings_General SET [Screen.UseSecurity] = 'False'");
}

// ---- The rooms' order ----

bool HasUnnumberedRooms(TSKNQuery& Query) {
    return AnyRow(Query, "select ID from Settings_Rooms where SortNo IS NULL");
}

void SortRoomsBy(TSKNDatabase& Database, TSKNQuery& Sort, const std::string& Column) {
    // Column goes into the ORDER BY as text rather than as a bound value, because a column name
    // cannot be bound.
    RenumberRooms(Database, Sort, "SELECT * FROM Settings_Rooms order by " + Column);
}

void RenumberRoomsInOrder(TSKNDatabase& Database, TSKNQuery& Sort) {
    // Ordering by the current SortNo and numbering from 1 closes the gaps. For example, 2, 5, 5, 9
    // become 1, 2, 3, 4, and the two rooms that shared 5 take the order the query returns them in.
    RenumberRooms(Database, Sort, "select * from Settings_Rooms order by SortNo");
}

void SetRoomSortNumber(TSKNQuery& Query, const QString& ID, int32_t SortNo) {
    ExecuteSQL(Query, "UPDATE Settings_Rooms SET SortNo = :s where ID = :id",
               {{"s", SortNo}, {"id", ID}});
}

// ---- The room types ----

QStringList RoomTypeDescriptions(TSKNQuery& Query) {
    QStringList Descriptions;
    for (const QString& Description : FirstColumn(
             Query, "select Description from Settings_RoomGroups order by ID", "Description"))
        if (!Description.isEmpty() && !Descriptions.contains(Description))
            Descriptions << Description;
    return Descriptions;
}

std::optional<std::string> TypeOfRoomType(TSKNQuery& Query, const QString& RoomType) {
    OpenSQL(Query, "select Type from Settings_RoomGroups where Roomtype = :RoomType",
            {{"RoomType", RoomType}});
    std::optional<std::string> Type;
    // Only the current row's Type is read, so when several room types share RoomType, the first
    // row returned wins.
    if (!Query.IsEmpty()) Type = Query.FieldByName("Type")->AsString();
    Query.Close();
    return Type;
}

std::vector<QString> StoredTypeNames(TSKNQuery& Query) {
    const QStringList Names = FirstColumn(Query, "select [TYPE] from Settings_RoomGroups", "TYPE");
    // Repeated and empty TYPE values are kept as they come, one per row.
    return std::vector<QString>(Names.begin(), Names.end());
}

std::optional<QString> FirstRoomOfType(TSKNQuery& Query, const QString& Type) {
    // Ordering by SortNo makes the first row, the one read below, the lowest-numbered room of the
    // type.
    OpenSQL(Query, "select RoomNo from Settings_Rooms where [TYPE] = :Type order by SortNo",
            {{"Type", Type}});
    std::optional<QString> Room;
    if (!Query.IsEmpty()) Room = Q(Query.FieldByName("RoomNo")->AsString());
    Query.Close();
    return Room;
}
