// The pieces of the main window's reservation commands that other commands on stays share:
// opening the stay in the reservation dialog, the user log's text of a cancelled stay, the one
// transaction a cancellation runs in, the cancellation of a whole group and the views' Cancel.
// Invariant: a cancellation is stored whole or not at all; after a failure the booking sheet
// shows what is stored.
#pragma once

#include <QString>
#include <functional>

class TDataSet;
class TFormMain;
class TSKNQuery;

// The user log's action text of a cancelled stay: "ID: " + ID + "Room: " + room + two blanks +
// arrival + two blanks + departure.
QString CancelLogText(TDataSet& Stay);
// Runs Work in one transaction. When it fails, nothing of it is stored: the record Query was
// editing is dropped, the sheet is drawn again from what is stored, and the error goes on.
void CancelInTransaction(TFormMain& Main, TSKNQuery& Query, const std::function<void()>& Work);
// Cancels the group whose head has the ID GroupID: refused while any of its stays is checked
// in or out; otherwise, after the group question, every stay of it in one transaction, with
// AlsoWrite (when given) run last inside that transaction. No user-log row is written.
void CancelGroup(TFormMain& Main, const QString& GroupID,
                 const std::function<void()>& AlsoWrite = {});
// Opens the stay SKNQueryReservations stands on in the reservation dialog on Page; a group
// member is refused by the dialog, a room block is offered for unblocking instead (Yes cancels
// the block and frees its cells).
void EditStay(TFormMain& Main, int Page);
// The views' Cancel on the stay SKNQueryReservations stands on: refused when it has arrived;
// a group head goes with its group, a member or a single stay alone after "Cancel
// Reservation?" (logged). AlsoWrite, when given, runs inside the cancellation's transaction.
void CancelStayFromView(TFormMain& Main, const std::function<void()>& AlsoWrite = {});
