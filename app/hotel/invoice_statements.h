// The statements the front desk's windows run over the invoice lines (RoomInvoice) and a stay's
// invoice: the lines a window shows or edits answered as their texts, every value left to a
// bound parameter; the writes and the reads whose answer is a value run here. The texts are
// the program's own, kept as they stand: the statement trace and its replay match them.
// A room line (IsRoom "True") of a group member lives on its head's invoice, described
// "GROUP Room: " and the room; a single stay's own room line is described "Room: " and the room.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TSKNDatabase;
class TSKNQuery;

// The Description of the room line of Room: a group member's on its head's bill, or a stay's
// own.
std::string RoomLineDescription(const std::string& Room, bool GroupMember);
// Whether a line's Description is that of a group member's room line.
bool IsGroupRoomLineDescription(const std::string& Description);

// ---- Lines a window shows or edits -----------------------------------------------------------

// No line: an empty live result to append lines to.
std::string NoLinesStatement();
// The room lines of the stay :ID (a group head's hold its members' too).
std::string RoomLinesStatement();
// The lines of the stay :ID newest first (the dialog after its room line is written); its lines
// with those transferred to it (:TextID, the stay's ID as text), by day (the dialog opening).
std::string StayLinesNewestFirstStatement();
std::string DialogLinesStatement();
// The lines of the stay :ID, the discount lines first (the invoice transfer).
std::string TransferLinesStatement();
// The live room line of guest :GuestCode in room :Room on the head's invoice :ID.
std::string MemberRoomLineStatement();

// ---- Reads -----------------------------------------------------------------------------------

// Whether the stay StayID (a stay's ID as text; none when not a number) has a room line.
bool HasRoomLine(TSKNQuery& Query, const QString& StayID);
// Whether the stay has a room line of its own, not a group member's.
bool HasOwnRoomLine(TSKNQuery& Query, const QString& StayID);
// The Discount of each room line of the stay, by the line's ID.
std::map<std::string, std::string> RoomLineDiscounts(TSKNQuery& Query, const QString& StayID);
// What the stay's lines add up to, net and taxes, as the invoice transfer shows it; 0 without
// lines.
double LinesTotal(TSKNQuery& Query, const QString& StayID);
// The names of the payment types, by name.
QStringList PaymentTypeNames(TSKNQuery& Query);

// The invoice number and day stored with the stay StayID; Found false when the stay has no
// stored row.
struct TStoredInvoice {
    bool Found = false;
    QString InvNo;
    std::string InvDate;
};
TStoredInvoice ReadStoredInvoice(TSKNQuery& Query, const QString& StayID);
// The live members of the group whose head is the stay HeadID (the head itself left out), by
// room: each one's room and its guest's title and names (empty for a guest not on file).
struct TGroupMemberName {
    QString Room;
    QString Title;
    QString FirstName;
    QString LastName;
};
std::vector<TGroupMemberName> GroupMemberNames(TSKNQuery& Query, const QString& HeadID);

// A line as read: each column's name and its value as text, in the table's order.
using TKeptLine = std::vector<std::pair<std::string, std::string>>;
// Every column of the room lines of the stay StayID (a group head's members' too).
std::vector<TKeptLine> ReadRoomLines(TSKNQuery& Query, const QString& StayID);

// ---- Writes ----------------------------------------------------------------------------------

// Puts the room lines of the stay StayID back as Kept holds them (read by ReadRoomLines), in
// one transaction of Database: the room lines it has now are deleted (through Scratch) and the
// kept ones written again through Lines, each with its ID and, while its line is still there,
// the discount that line has now (a discount given meanwhile stays). Lines and Scratch are queries
// over Database.
void RestoreRoomLines(TSKNDatabase& Database, TSKNQuery& Lines, TSKNQuery& Scratch,
                      const QString& StayID, const std::vector<TKeptLine>& Kept);

// Deletes the room lines of the stay StayID (its members' on a head's invoice too).
void DeleteRoomLines(TSKNQuery& Query, const QString& StayID);
// Deletes every line of the stay StayID, whatever guest it was written under.
void DeleteStayLines(TSKNQuery& Query, const QString& StayID);
// Deletes the room line of guest GuestCode in Room on the invoice of the head HeadID.
void DeleteMemberRoomLine(TSKNQuery& Query, const QString& HeadID, const QString& GuestCode,
                          const QString& Room);
// A stay moved from OldRoom to NewRoom: its lines naming OldRoom name NewRoom, and its room
// line is described by the new room. The lines of the stay StayID, or of a group member
// (GroupID not empty) on its head's invoice, of the guest GuestCode. AfterFirstUpdate (when
// given) runs between the two writes.
void MoveRoomLines(TSKNQuery& Query, const QString& StayID, const QString& GroupID,
                   const QString& GuestCode, const QString& OldRoom, const QString& NewRoom,
                   const std::function<void()>& AfterFirstUpdate = {});
