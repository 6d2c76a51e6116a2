// What the booking sheet's commands write.

#include "app/hotel/stay_commands.h"

#include "app/hotel/data_module_sql.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"

namespace {

int32_t CountOf(TSKNQuery& Query) {
    // Reads the single count row of column N and closes Query, so a following OpenSQL on the same
    // query starts fresh; HeadsActiveGroup's loop depends on this.
    const int32_t Count = Query.FieldByName("N")->AsInteger();
    Query.Close();
    return Count;
}

}  // namespace

void MarkStayWhole(TDataSet& Stay) {
    Stay.FieldByName("Splitted")->SetAsString("False");
    Stay.FieldByName("SplittedFrom")->Clear();
    Stay.FieldByName("SplittedTo")->Clear();
}

void UndoStaySplit(TDataSet& Stay) {
    try {
        // Edit is called only from browse; a stay already in edit or insert keeps its pending
        // changes, and the marks join them.
        if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
        MarkStayWhole(Stay);
        Stay.Post();
    } catch (...) {
        // Only a pending edit is cancelled, and the error is rethrown so the caller still sees the
        // failure.
        if (Stay.State() != TDataSetState::dsBrowse) Stay.Cancel();
        throw;
    }
}

bool MarkRoomStatus(TSKNQuery& Rooms, int32_t SortNo, const QString& Status) {
    OpenRoomToMark(Rooms, SortNo);
    const bool Found = !Rooms.IsEmpty();
    if (Found) {
        Rooms.Edit();
        Rooms.FieldByName("RoomStatus")->SetAsString(S(Status));
        Rooms.Post();
    }
    // Closed whether or not a room was found, so Rooms never stays open on this place.
    Rooms.Close();
    return Found;
}

TGroupStays ReadGroupStays(TSKNQuery& Query, const QString& GroupID) {
    OpenSQL(Query,
            "Select * from GuestReservations where (GroupID = :GroupID or ID = :ID) and "
            "Cancelled = 'False'",
            {{"GroupID", GroupID}, {"ID", StayNumber(GroupID)}});
    TGroupStays Group;
    for (Query.First(); !Query.Eof(); Query.Next()) {
        // The flags are OR-ed across the rows, so a single arrived stay marks the whole group as
        // arrived.
        Group.Arrived =
            Group.Arrived || FieldIsTrue(Query, "CheckedIn") || FieldIsTrue(Query, "CheckedOut");
        Group.IDs.push_back(Query.FieldByName("ID")->AsInteger());
    }
    Query.Close();
    return Group;
}

void OpenStayToCancel(TSKNQuery& Stay, int32_t ID) {
    OpenSQL(Stay, "Select * from GuestReservations where ID = :ID", {{"ID", ID}});
}

int32_t CancelStayChargeLines(TSKNQuery& Lines, const QString& ID, const QString& GuestCode) {
    const int32_t Count =
        ExecuteSQL(Lines,
                   "UPDATE RoomInvoice SET Cancelled = 'True' WHERE ReservationID = :ID AND "
                   "GuestCode = :Guest AND Cancelled = 'False' AND IsPayment = 'False'",
                   {{"ID", StayNumber(ID)}, {"Guest", GuestCode}});
    Lines.Close();
    return Count;
}

QString NextFreeGuestCode(TSKNQuery& Query) {
    OpenSQL(Query, "select max(ID) as MaxID from GuestDetails");
    int32_t Largest = 0;
    if (!Query.IsEmpty() && !Query.FieldByName("MaxID")->IsNull())
        Largest = Query.FieldByName("MaxID")->AsInteger();
    Query.Close();
    // Widened to 64 bits so the +1 cannot overflow, e.g. a highest ID of 41 gives "000042";
    // rightJustified pads but does not truncate, so a code past 999999 has seven digits.
    return QString::number(static_cast<int64_t>(Largest) + 1).rightJustified(6, '0');
}

bool HeadsActiveGroup(TSKNQuery& Query, const QString& Code) {
    OpenSQL(Query, "select ID from GuestReservations where GuestCode = :GuestCode",
            {{"GuestCode", Code}});
    QStringList HeadIDs;
    // The IDs are collected and Query is closed first, because the loop reopens the same Query
    // once per ID.
    for (Query.First(); !Query.Eof(); Query.Next()) HeadIDs << FieldText(Query, "ID");
    Query.Close();
    for (const QString& ID : HeadIDs) {
        OpenSQL(Query,
                "select count(*) as N from GuestReservations where GroupID = :GroupID and "
                "Cancelled = 'False' and GuestCode <> :GuestCode",
                {{"GroupID", ID}, {"GuestCode", Code}});
        // Stops at the first head ID with a live member of another guest; CountOf has already
        // closed Query.
        if (CountOf(Query) > 0) return true;
    }
    return false;
}

bool HasInvoicedStay(TSKNQuery& Query, const QString& Code) {
    OpenSQL(Query,
            "select count(*) as N from GuestReservations where GuestCode = :GuestCode and "
            "InvNo <> ''",
            {{"GuestCode", Code}});
    return CountOf(Query) > 0;
}

int32_t GuestStayCount(TSKNQuery& Query, const QString& Code) {
    OpenSQL(Query, "select count(*) as N from GuestReservations where GuestCode = :GuestCode",
            {{"GuestCode", Code}});
    return CountOf(Query);
}

void DeleteGuestStays(TSKNQuery& Stays, const QString& Code) {
    OpenSQL(Stays, "SELECT * FROM GuestReservations where GuestCode = :GuestCode",
            {{"GuestCode", Code}});
    // Each Delete removes the current row; First repositions before the next one, and the loop
    // ends only on an empty result.
    while (!Stays.IsEmpty()) {
        Stays.First();
        Stays.Delete();
    }
}
