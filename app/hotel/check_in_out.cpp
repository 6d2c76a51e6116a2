// Check-in and check-out with the room's status.

#include "app/hotel/check_in_out.h"

#include "app/hotel/data_module_sql.h"
#include "app/hotel/stay_commands.h"
#include "app/hotel/stay_rows.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"

namespace {

std::optional<TRoomStatusChange> StatusOf(TRoomStatusRule Rule, const TStayNights& Stay,
                                          const char* Status) {
    if (Rule != TRoomStatusRule::MarkRoomLeft) return std::nullopt;
    return TRoomStatusChange{RoomLeft(Stay), Status};
}

}  // namespace

void StampCheckInOut(TDataSet& Stay, TCheckInOutMode Step, bool Done, double At, double Today,
                     const std::string& User) {
    const bool CheckIn = Step == TCheckInOutMode::CheckIn;
    TField* TimeField = Stay.FieldByName(CheckIn ? "CheckInTime" : "CheckOutTime");
    TField* DateField = Stay.FieldByName(CheckIn ? "CheckInDate" : "CheckOutDate");
    TField* UserField = Stay.FieldByName(CheckIn ? "CheckInUser" : "CheckOutUser");
    Stay.FieldByName(CheckIn ? "CheckedIn" : "CheckedOut")->SetAsString(Done ? "True" : "False");
    if (Done) {
        TimeField->SetAsString(TimeToStr(At));
        DateField->SetAsDateTime(Today);
        UserField->SetAsString(User);
    } else {
        TimeField->Clear();
        DateField->Clear();
        UserField->Clear();
    }
}

TCheckedOut CheckOutStay(TSKNDatabase& Database, TSKNQuery& Scratch, TDataSet& Stay, double At,
                         double Today, const std::string& User, TRoomStatusRule Rule) {
    TCheckedOut Done;
    Done.Booked = StayNightsOf(Stay);
    const int32_t BookedNights = Stay.FieldByName("NoNights")->AsInteger();
    Done.End = EndOnCheckOut(Done.Booked, BookedNights, Today);
    const TStayEnd& End = Done.End;
    StampCheckInOut(Stay, TCheckInOutMode::CheckOut, true, At, Today, User);
    // A guest who leaves early frees the nights not used: on the sheet and in every count at
    // once. The booked end is kept for an undo of the check-out to give back.
    if (End.Early) {
        if (End.DropsSplit) MarkStayWhole(Stay);
        Stay.FieldByName("DepartureDate")->SetAsDateTime(End.Departure);
        Stay.FieldByName("NoNights")->SetAsInteger(End.Nights);
        EnsureBookedEndsTable(Database, Scratch);
    }
    const int32_t ID = Stay.FieldByName("ID")->AsInteger();
    RunInTransaction(Database, [&] {
        Stay.Post();
        if (End.Early)
            KeepBookedEnd(Scratch, ID,
                          {Done.Booked.Departure, BookedNights, End.DropsSplit,
                           Done.Booked.SplittedFrom, Done.Booked.SplittedTo});
    });
    // The room left is the one of the stay as it is stored now.
    Done.Status = StatusOf(Rule, StayNightsOf(Stay), "dirty");
    return Done;
}

TCheckOutUndone UndoCheckOut(TSKNDatabase& Database, TSKNQuery& Scratch, TDataSet& Stay,
                             TRoomStatusRule Rule) {
    TCheckOutUndone Result;
    const TStayNights Now = StayNightsOf(Stay);
    const int32_t ID = Stay.FieldByName("ID")->AsInteger();
    const std::optional<TBookedEnd> Booked = KeptBookedEnd(Database, Scratch, ID);
    // Nights sold again since the guest left are not taken back from their new guest.
    if (Booked) {
        Result.SoldNight = FirstNightSoldMeanwhile(Scratch, ID, Now, *Booked);
        if (Result.SoldNight) return Result;
    }
    if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
    StampCheckInOut(Stay, TCheckInOutMode::CheckOut, false, 0, 0, std::string());
    if (Booked) {
        Stay.FieldByName("DepartureDate")->SetAsDateTime(Booked->Departure);
        Stay.FieldByName("NoNights")->SetAsInteger(Booked->Nights);
        if (Booked->Split) {
            Stay.FieldByName("Splitted")->SetAsString("True");
            Stay.FieldByName("SplittedFrom")->SetAsDateTime(Booked->SplittedFrom);
            if (Booked->SplittedTo.empty())
                Stay.FieldByName("SplittedTo")->Clear();
            else
                Stay.FieldByName("SplittedTo")->SetAsString(Booked->SplittedTo);
        }
    }
    RunInTransaction(Database, [&] {
        Stay.Post();
        if (Booked) ForgetBookedEnd(Database, Scratch, ID);
    });
    Result.Undone = true;
    // The room the check-out marked: the one left by the stay as the check-out stored it.
    Result.Status = StatusOf(Rule, Now, "clean");
    return Result;
}
