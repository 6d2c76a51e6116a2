// The statements over the invoice lines.

#include "app/hotel/invoice_statements.h"

#include "app/hotel/data_module_sql.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"

namespace {

// Shared by RoomLineDescription and IsGroupRoomLineDescription, so the text written and the text
// tested always agree.
constexpr const char* GroupRoomPrefix = "GROUP Room: ";

}  // namespace

std::string RoomLineDescription(const std::string& Room, bool GroupMember) {
    return (GroupMember ? GroupRoomPrefix : "Room: ") + Room;
}

bool IsGroupRoomLineDescription(const std::string& Description) {
    // A contains test, not a prefix test: the marker anywhere in the Description makes it a group
    // member's line.
    return QString::fromStdString(Description).contains(GroupRoomPrefix);
}

// ---- Lines a window shows or edits -----------------------------------------------------------

std::string NoLinesStatement() { return "SELECT * FROM RoomInvoice WHERE ID IS NULL"; }

// IsRoom is compared with the text 'True', as the flags in every statement here are.
std::string RoomLinesStatement() {
    return "SELECT * FROM RoomInvoice WHERE ReservationID = :ID AND IsRoom = 'True'";
}

std::string StayLinesNewestFirstStatement() {
    // Within one day the lines sort by Description, descending, then by ID, so lines with equal
    // day and description keep a fixed order.
    return "SELECT * FROM RoomInvoice WHERE ReservationID = :ID "
           "ORDER BY [Date] DESC, Description DESC, ID";
}

std::string DialogLinesStatement() {
    // :ID is matched against ReservationID and :TextID against TranferReservID, so a caller binds
    // the same stay twice, once as its number and once as its text.
    return "SELECT * FROM RoomInvoice WHERE ReservationID = :ID OR (TranferReservID = :TextID "
           "AND IsTransferred = 'True') ORDER BY [Date]";
}

std::string TransferLinesStatement() {
    // IsDiscount DESC puts the 'True' discount lines before the 'False' ones.
    return "SELECT * FROM RoomInvoice WHERE ReservationID = :ID order by IsDiscount DESC, ID";
}

std::string MemberRoomLineStatement() {
    return "SELECT * FROM RoomInvoice WHERE ReservationID = :ID AND GuestCode = :GuestCode "
           "AND RoomNo = :Room AND IsRoom = 'True' AND Cancelled = 'False'";
}

// ---- Reads -----------------------------------------------------------------------------------

bool HasRoomLine(TSKNQuery& Query, const QString& StayID) {
    // StayNumber turns the text ID into the bound value; any row found answers true.
    OpenSQL(Query, "SELECT ID FROM RoomInvoice WHERE ReservationID = :ID AND IsRoom = 'True'",
            {{"ID", StayNumber(StayID)}});
    const bool Found = !Query.IsEmpty();
    Query.Close();
    return Found;
}

bool HasOwnRoomLine(TSKNQuery& Query, const QString& StayID) {
    OpenSQL(Query,
            "SELECT Description FROM RoomInvoice WHERE ReservationID = :ID AND IsRoom = 'True'",
            {{"ID", StayNumber(StayID)}});
    bool Own = false;
    // Stops at the first room line not described as a group member's, so a head whose room lines
    // all carry the group marker answers false.
    for (Query.First(); !Query.Eof() && !Own; Query.Next())
        Own = !IsGroupRoomLineDescription(Query.FieldByName("Description")->AsString());
    Query.Close();
    return Own;
}

std::map<std::string, std::string> RoomLineDiscounts(TSKNQuery& Query, const QString& StayID) {
    std::map<std::string, std::string> Discounts;
    OpenSQL(Query,
            "SELECT ID, Discount FROM RoomInvoice WHERE ReservationID = :ID AND "
            "IsRoom = 'True'",
            {{"ID", StayNumber(StayID)}});
    for (Query.First(); !Query.Eof(); Query.Next())
        Discounts[Query.FieldByName("ID")->AsString()] = Query.FieldByName("Discount")->AsString();
    Query.Close();
    return Discounts;
}

double LinesTotal(TSKNQuery& Query, const QString& StayID) {
    OpenSQL(Query,
            "SELECT SUM(Net_SumTotal + Tax + ExtraTaxes) AS Total FROM RoomInvoice WHERE "
            "ReservationID = :ID",
            {{"ID", StayNumber(StayID)}});
    TField* Total = Query.FieldByName("Total");
    // SUM over no rows still gives one row with a null Total, so both a null Total and an empty
    // result answer 0.
    const double Value = Query.IsEmpty() || Total->IsNull() ? 0.0 : Total->AsFloat();
    Query.Close();
    return Value;
}

QStringList PaymentTypeNames(TSKNQuery& Query) {
    OpenSQL(Query, "SELECT * FROM Settings_PaymentTypes order by PaymentType");
    QStringList Names;
    for (Query.First(); !Query.Eof(); Query.Next())
        Names << QString::fromStdString(Query.FieldByName("PaymentType")->AsString());
    Query.Close();
    return Names;
}

TStoredInvoice ReadStoredInvoice(TSKNQuery& Query, const QString& StayID) {
    TStoredInvoice Stored;
    OpenSQL(Query, "SELECT InvNo, InvDate FROM GuestReservations WHERE ID = :ID",
            {{"ID", StayNumber(StayID)}});
    if (!Query.IsEmpty()) {
        Stored.Found = true;
        // InvNo goes through FieldText into a QString while InvDate keeps the field's own text.
        Stored.InvNo = FieldText(Query, "InvNo");
        Stored.InvDate = Query.FieldByName("InvDate")->AsString();
    }
    Query.Close();
    return Stored;
}

std::vector<TGroupMemberName> GroupMemberNames(TSKNQuery& Query, const QString& HeadID) {
    // Members are matched by GroupID holding the head's ID as text, and the head's own row is left
    // out by its numeric ID; the LEFT JOIN keeps a member whose guest code has no GuestDetails
    // row, with empty names.
    OpenSQL(Query,
            "SELECT r.RoomNumber, g.Title, g.FirstName, g.LastName FROM GuestReservations r "
            "LEFT JOIN GuestDetails g ON r.GuestCode = g.GuestCode WHERE r.GroupID = :ID AND "
            "r.ID <> :Head AND r.Cancelled = 'False' ORDER BY r.RoomNumber",
            {{"ID", HeadID.toStdString()}, {"Head", StayNumber(HeadID)}});
    std::vector<TGroupMemberName> Members;
    for (Query.First(); !Query.Eof(); Query.Next())
        Members.push_back({FieldText(Query, "RoomNumber"), FieldText(Query, "Title"),
                           FieldText(Query, "FirstName"), FieldText(Query, "LastName")});
    Query.Close();
    return Members;
}

std::vector<TKeptLine> ReadRoomLines(TSKNQuery& Query, const QString& StayID) {
    std::vector<TKeptLine> Kept;
    OpenSQL(Query, RoomLinesStatement(), {{"ID", StayNumber(StayID)}});
    for (Query.First(); !Query.Eof(); Query.Next()) {
        TKeptLine Line;
        // Copies every column of the result as text, in the result's order, read-only ones
        // included; RestoreRoomLines decides which of them it writes back.
        for (int i = 0; i < Query.FieldCount(); ++i)
            Line.emplace_back(Query.Fields()[i]->FieldName(), Query.Fields()[i]->AsString());
        Kept.push_back(std::move(Line));
    }
    Query.Close();
    return Kept;
}

// ---- Writes ----------------------------------------------------------------------------------

void RestoreRoomLines(TSKNDatabase& Database, TSKNQuery& Lines, TSKNQuery& Scratch,
                      const QString& StayID, const std::vector<TKeptLine>& Kept) {
    RunInTransaction(Database, [&] {
        // Discounts are read before the delete, so a discount given since Kept was read replaces
        // the kept one for a line that still exists.
        const std::map<std::string, std::string> Discounts = RoomLineDiscounts(Lines, StayID);
        // The delete runs through Scratch so Lines can be reopened on the same stay's room lines
        // for appending.
        DeleteRoomLines(Scratch, StayID);
        OpenSQL(Lines, RoomLinesStatement(), {{"ID", StayNumber(StayID)}});
        for (const TKeptLine& Line : Kept) {
            Lines.Append();
            std::string ID;
            for (const auto& [Name, Text] : Line) {
                // Remembers the kept line's ID to look up its current discount; the ID is written
                // back too when that column is not read-only.
                if (Name == "ID") ID = Text;
                TField* Field = Lines.FindField(Name);
                // A kept column that the current result lacks, or that is read-only, is skipped.
                if (Field && !Field->ReadOnly()) SetFieldText(*Field, Text);
            }
            const auto Now = Discounts.find(ID);
            // A kept line whose ID has no room line now keeps the discount it was read with.
            if (Now != Discounts.end()) SetFieldText(*Lines.FieldByName("Discount"), Now->second);
            Lines.Post();
        }
        Lines.Close();
    });
}

void DeleteRoomLines(TSKNQuery& Query, const QString& StayID) {
    ExecuteSQL(Query, "DELETE FROM RoomInvoice WHERE ReservationID = :ID AND IsRoom = 'True'",
               {{"ID", StayNumber(StayID)}});
    Query.Close();
}

void DeleteStayLines(TSKNQuery& Query, const QString& StayID) {
    ExecuteSQL(Query, "DELETE FROM RoomInvoice WHERE ReservationID = :ID",
               {{"ID", StayNumber(StayID)}});
    Query.Close();
}

void DeleteMemberRoomLine(TSKNQuery& Query, const QString& HeadID, const QString& GuestCode,
                          const QString& Room) {
    ExecuteSQL(Query,
               "DELETE FROM RoomInvoice WHERE ReservationID = :Head AND GuestCode = :Guest AND "
               "RoomNo = :Room AND IsRoom = 'True'",
               {{"Head", StayNumber(HeadID)}, {"Guest", GuestCode}, {"Room", Room}});
    Query.Close();
}

void MoveRoomLines(TSKNQuery& Query, const QString& StayID, const QString& GroupID,
                   const QString& GuestCode, const QString& OldRoom, const QString& NewRoom,
                   const std::function<void()>& AfterFirstUpdate) {
    // A group member's lines live on its head's invoice, so they are found under GroupID instead
    // of the stay's own ID.
    const bool Member = !GroupID.isEmpty();
    const TSQLValue Owner = StayNumber(Member ? GroupID : StayID);
    // Extras keep their description.
    const std::string Description = RoomLineDescription(NewRoom.toStdString(), Member);
    // Every line of the guest naming the old room moves, extras included; only the room line gets
    // the new description afterwards.
    ExecuteSQL(
        Query,
        "UPDATE RoomInvoice SET RoomNo = :NewRoom WHERE ReservationID = :Owner AND "
        "GuestCode = :GuestCode AND RoomNo = :OldRoom",
        {{"NewRoom", NewRoom}, {"Owner", Owner}, {"GuestCode", GuestCode}, {"OldRoom", OldRoom}});
    if (AfterFirstUpdate) AfterFirstUpdate();
    // Matches on NewRoom, so it finds the room line only after the first update has renamed its
    // room.
    ExecuteSQL(Query,
               "UPDATE RoomInvoice SET Description = :Description WHERE ReservationID = :Owner "
               "AND GuestCode = :GuestCode AND RoomNo = :NewRoom AND IsRoom = 'True'",
               {{"Description", Description},
                {"Owner", Owner},
                {"GuestCode", GuestCode},
                {"NewRoom", NewRoom}});
    Query.Close();
}
