// Check-out without a window: the end a check-out gives a stay, the booked end an early
// check-out keeps for its undo, and the one path of the single and the multiple check-out with
// the room status each changes.

#include "app/hotel/check_out.h"

#include "app/hotel/check_in_out.h"
#include "tests/app/shell/hotel_test_support.h"

namespace {

class TCheckOutTest : public TDemoDatabaseTest {};

// Base day as a date serial. The cases give days as offsets from it.
constexpr double FirstDay = 46000;

// Books room 12 from From to Until. A nonzero SplitFrom splits the stay into room 20 from that
// day, so 0 means no split.
TStayNights Booking(int From, int Until, int SplitFrom = 0) {
    TStayNights S;
    S.RoomID = "12";
    S.Arrival = FirstDay + From;
    S.Departure = FirstDay + Until;
    if (SplitFrom != 0) {
        S.Split = TSplitFlag::Split;
        S.SplittedFrom = FirstDay + SplitFrom;
        S.SplittedTo = "20";
    }
    return S;
}

TEST_F(TCheckOutTest, AnEarlyCheckOutEndsTheStayTodayAndDropsASecondRoomNotReached) {
    struct TCase {
        const char* Name;
        TStayNights Stay;
        bool Early;
        int Departure;  // from FirstDay
        int Nights;
        bool DropsSplit;
    };
    // Today is FirstDay + 2.
    const TCase Cases[] = {
        {"on the booked day", Booking(0, 2), false, 2, 2, false},
        {"after the booked day", Booking(-2, 1), false, 1, 3, false},
        {"on the day of arrival", Booking(2, 5), false, 5, 3, false},
        {"before the arrival", Booking(3, 5), false, 5, 2, false},
        {"early", Booking(0, 5), true, 2, 2, false},
        {"early, in the second room", Booking(0, 5, 1), true, 2, 2, false},
        {"early, on the split date", Booking(0, 5, 2), true, 2, 2, true},
        {"early, before the split date", Booking(0, 5, 4), true, 2, 2, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Booked nights come from the stay's own dates, for example 5 for Booking(0, 5).
        const int Booked = static_cast<int>(Case.Stay.Departure - Case.Stay.Arrival);
        // With today at +2, a stay is early only when it arrived before today and is booked past
        // today. It then ends today with today − arrival nights, for example 2 and 2 for
        // Booking(0, 5). An early end drops the split when the split day is today or later. Every
        // other stay keeps its booked departure and nights.
        const TStayEnd End = EndOnCheckOut(Case.Stay, Booked, FirstDay + 2);
        EXPECT_EQ(End.Early, Case.Early);
        EXPECT_EQ(End.Departure, FirstDay + Case.Departure);
        EXPECT_EQ(End.Nights, Case.Nights);
        EXPECT_EQ(End.DropsSplit, Case.DropsSplit);
    }
}

TEST_F(TCheckOutTest, TheBookedEndIsKeptPerStayUntilItIsGivenBack) {
    // A file that never kept one.
    EXPECT_FALSE(KeptBookedEnd(Database, Query, 7).has_value());
    ForgetBookedEnd(Database, Query, 7);

    EnsureBookedEndsTable(Database, Query);
    EnsureBookedEndsTable(Database, Query);  // once is enough
    KeepBookedEnd(Query, 7, {FirstDay + 5, 5, false, 0, ""});
    // A second keep for the same stay replaces the first, as the count of one row below shows.
    KeepBookedEnd(Query, 7, {FirstDay + 6, 6, true, FirstDay + 3, "20"});  // in place of the first
    KeepBookedEnd(Query, 8, {FirstDay + 4, 2, false, 0, ""});
    const std::optional<TBookedEnd> Kept = KeptBookedEnd(Database, Query, 7);
    ASSERT_TRUE(Kept.has_value());
    EXPECT_EQ(Kept->Departure, FirstDay + 6);
    EXPECT_EQ(Kept->Nights, 6);
    EXPECT_TRUE(Kept->Split);
    EXPECT_EQ(Kept->SplittedFrom, FirstDay + 3);
    EXPECT_EQ(Kept->SplittedTo, "20");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM Program_BookedEnds WHERE ReservationID = 7"),
              TShownRows{"1"});

    // The stay as the undone check-out has it again.
    const TStayNights Again = WithBookedEnd(Booking(0, 2), *Kept);
    EXPECT_EQ(Again.Departure, FirstDay + 6);
    EXPECT_EQ(Again.Split, TSplitFlag::Split);
    EXPECT_EQ(RoomLeft(Again), "20");

    // Forgetting removes stay 7 only; stay 8's kept end is still there.
    ForgetBookedEnd(Database, Query, 7);
    EXPECT_FALSE(KeptBookedEnd(Database, Query, 7).has_value());
    const std::optional<TBookedEnd> Other = KeptBookedEnd(Database, Query, 8);
    ASSERT_TRUE(Other.has_value());
    EXPECT_FALSE(Other->Split);
    EXPECT_EQ(Other->SplittedTo, "");
}

// A stay of room 12 from 11/12/2026 (today is 13/12), its nights and split into room 20 from
// Split (0: no split), checked out today and undone, through the one path with each window's
// rule on the room's status.
TEST_F(TCheckOutTest, TheOnePathOfACheckOutAndItsUndoWithEachRoomStatusRule) {
    // Arrival is two days before today, so 2 nights end today and 4 nights are cut short by
    // today's check-out.
    struct TCase {
        const char* Name;
        int Nights;
        int Split;  // the split date, in days from today; 0 for none
        TRoomStatusRule Rule;
        const char* Departure;  // after the check-out
        const char* Left;       // the room marked, "" for none
    };
    const TCase Cases[] = {
        {"single, booked day", 2, 0, TRoomStatusRule::MarkRoomLeft, "13/12/2026", "12"},
        {"single, split reached", 2, -1, TRoomStatusRule::MarkRoomLeft, "13/12/2026", "20"},
        {"single, early in the second room", 4, -1, TRoomStatusRule::MarkRoomLeft, "13/12/2026",
         "20"},
        {"single, early before the split", 4, 1, TRoomStatusRule::MarkRoomLeft, "13/12/2026", "12"},
        {"multiple, split reached", 2, -1, TRoomStatusRule::LeaveRoomStatus, "13/12/2026", ""},
        {"multiple, early", 4, 1, TRoomStatusRule::LeaveRoomStatus, "13/12/2026", ""},
    };
    // One live query over the stay row, opened again in each case and closed at the end of it.
    TSKNQuery Stay{nullptr};
    Stay.SetDatabaseName("Hotel");
    Stay.SetRequestLive(true);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Clears every stay so that ID 5 is the only row.
        ExecuteSQL(Query, "DELETE FROM GuestReservations");
        ExecuteSQL(Query,
                   "INSERT INTO GuestReservations (ID, GuestCode, RoomID, RoomNumber, ArrivalDate, "
                   "DepartureDate, NoNights, CheckedIn, Splitted, SplittedFrom, SplittedTo) "
                   "VALUES (5, 'G1', '12', '12', :a, :d, :n, 'True', :split, :from, :to)",
                   {{"a", TSQLValue::Date(Today - 2)},
                    {"d", TSQLValue::Date(Today - 2 + Case.Nights)},
                    {"n", Case.Nights},
                    {"split", Case.Split ? "True" : "False"},
                    {"from", Case.Split ? TSQLValue::Date(Today + Case.Split) : TSQLValue::Null()},
                    {"to", Case.Split ? "20" : ""}});
        // Snapshot of the booked end, which the undo must restore exactly.
        const TShownRows Booked = Select(
            "SELECT DepartureDate, NoNights, Splitted, SplittedFrom, SplittedTo FROM "
            "GuestReservations WHERE ID = 5");
        OpenSQL(Stay, "SELECT * FROM GuestReservations WHERE ID = 5");
        // CheckOutStay is handed the stay already in edit.
        Stay.Edit();
        // 0.75 of a day is the check-out time, 0.75 × 24 = 18:00:00 as the row below shows, and
        // sam is recorded as the user.
        const TCheckedOut Done = CheckOutStay(Database, Query, Stay, 0.75, Today, "sam", Case.Rule);
        EXPECT_EQ(Select("SELECT CheckedOut, CheckOutDate, CheckOutTime, CheckOutUser, "
                         "DepartureDate FROM GuestReservations WHERE ID = 5"),
                  TShownRows{std::string("True,13/12/2026,18:00:00,sam,") + Case.Departure});
        // A room status is returned only when a room is named. LeaveRoomStatus never names one;
        // MarkRoomLeft names 12, or 20 once the split is reached.
        EXPECT_EQ(Done.Status.has_value(), *Case.Left != 0);
        if (Done.Status) {
            EXPECT_EQ(Done.Status->RoomID, Case.Left);
            EXPECT_EQ(Done.Status->Status, "dirty");
        }

        // The undo clears the check-out and its user, restores the booked columns from the
        // snapshot, and marks the same room clean.
        const TCheckOutUndone Undone = UndoCheckOut(Database, Query, Stay, Case.Rule);
        EXPECT_TRUE(Undone.Undone);
        EXPECT_EQ(Select("SELECT CheckedOut, CheckOutUser FROM GuestReservations WHERE ID = 5"),
                  TShownRows{"False,"});
        EXPECT_EQ(Select("SELECT DepartureDate, NoNights, Splitted, SplittedFrom, SplittedTo "
                         "FROM GuestReservations WHERE ID = 5"),
                  Booked);
        EXPECT_EQ(Undone.Status.has_value(), *Case.Left != 0);
        if (Undone.Status) {
            EXPECT_EQ(Undone.Status->RoomID, Case.Left);
            EXPECT_EQ(Undone.Status->Status, "clean");
        }
        Stay.Close();
    }
}

}  // namespace
