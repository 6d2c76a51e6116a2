// The cancellation write.

#include "app/frontdesk/reservation_cancellation.h"

#include "app/backoffice/main_window_host.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/invoice_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/grid.h"

namespace {

QString Text(TSKNQuery& Stay, const char* Name) { return FieldText(Stay, Name); }

// A stay without GroupID is a single stay or a group head, whose room lines go by its own ID.
void DeleteOwnRoomLine(TSKNQuery& Stay) {
    const QString Head = Text(Stay, "GroupID");
    if (Head.isEmpty()) {
        TNewReservation::CancelInv(Text(Stay, "ID"));
        return;
    }
    // A member's room line lives on the head's invoice.
    DeleteMemberRoomLine(*DATAForm->SKNUniversal2, Head, Text(Stay, "GuestCode"),
                         Text(Stay, "RoomNumber"));
}

}  // namespace

void CancelReservationRecord(TSKNQuery& Stay) {
    // Read before the write and captured by value, so the sheet update after the commit does not
    // depend on where Stay stands by then.
    const QString RoomID = Text(Stay, "RoomID");
    const TDateTime Arrival = Stay.FieldByName("ArrivalDate")->AsDateTime();
    const TDateTime Departure = Stay.FieldByName("DepartureDate")->AsDateTime();
    const bool Split = Text(Stay, "Splitted") == "True";
    const QString SecondRoom = Text(Stay, "SplittedTo");
    // 0 stands for no split date: an unsplit stay, or a split one whose SplittedFrom is null.
    const TDateTime SplitFrom = Split && !Stay.FieldByName("SplittedFrom")->IsNull()
                                    ? Stay.FieldByName("SplittedFrom")->AsDateTime()
                                    : 0;
    RunInTransaction(*DATAForm->SKNDatabase1, [&Stay] {
        // Edit only from browse; a record already being edited or inserted keeps its state and its
        // pending changes.
        if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
        try {
            Stay.FieldByName("Cancelled")->SetAsString("True");
            Stay.FieldByName("CancelledDate")->SetAsDateTime(Date());
            Stay.FieldByName("CancelledTime")->SetAsString(TimeToStr(Time()));
            Stay.FieldByName("CancelledUser")->SetAsString(S(CurrentUser));
            DeleteOwnRoomLine(Stay);
            Stay.Post();
        } catch (...) {
            // The record's pending changes are dropped and the error goes on, so RunInTransaction
            // sees the failure.
            Stay.Cancel();
            throw;
        }
    });
    // Inside a larger transaction the cells go with its commit: undone, the stay stays drawn.
    AfterCommit(*DATAForm->SKNDatabase1,
                [RoomID, Arrival, Departure, Split, SecondRoom, SplitFrom] {
                    if (!MainWindowHost) return;
                    // A split stay is cleared in two parts: arriving on the 1st, split on the 4th
                    // and leaving on the 7th, the first room is cleared from the 1st to the 4th
                    // and SplittedTo from the 4th to the 7th.
                    const bool InTwoRooms = Split && SplitFrom != 0;
                    ClearStayCellOnSheet(RoomID, Arrival, InTwoRooms ? SplitFrom : Departure);
                    if (InTwoRooms) ClearStayCellOnSheet(SecondRoom, SplitFrom, Departure);
                    // The occupancy counts are taken again after the cells are cleared.
                    MainWindowHost->CalculateSheetOccLevels();
                });
}
