// What the booking sheet's commands write, without a window: a room's status, the stays of a
// group and whether one has arrived, a cancelled stay's charge lines, the next guest code, and
// what keeps a guest from being deleted and the deletion of its stays.

#include "app/hotel/stay_commands.h"

#include "app/hotel/data_module_sql.h"
#include "tests/app/shell/hotel_test_support.h"

namespace {

// Stays are added with fixed IDs through Query; Live is the live query the commands edit or delete
// through.
class TStayCommandsTest : public TDemoDatabaseTest {
protected:
    void SetUp() override {
        TDemoDatabaseTest::SetUp();
        Live.SetDatabaseName("Hotel");
        Live.SetRequestLive(true);
    }
    void TearDown() override {
        Live.Close();
        TDemoDatabaseTest::TearDown();
    }

    // A stay with the ID, of the guest, in the group GroupID ("" for none).
    void AddStay(int32_t ID, const char* Guest, const std::string& GroupID = "",
                 const char* Cancelled = "False", const char* CheckedIn = "False",
                 const char* CheckedOut = "False", const char* InvNo = "") {
        // Every stay is in room ID '1' (number 101) for two nights from Today and is stored with
        // IsGroup 'False'.
        ExecuteSQL(Query,
                   "INSERT INTO GuestReservations (ID, GuestCode, RoomID, RoomNumber, ArrivalDate, "
                   "DepartureDate, NoNights, GroupID, IsGroup, Cancelled, CheckedIn, CheckedOut, "
                   "InvNo) VALUES (:id, :g, '1', '101', :a, :d, 2, :grp, 'False', :c, :in, :out, "
                   ":inv)",
                   {{"id", ID},
                    {"g", Guest},
                    {"a", TSQLValue::Date(Today)},
                    {"d", TSQLValue::Date(Today + 2)},
                    {"grp", GroupID},
                    {"c", Cancelled},
                    {"in", CheckedIn},
                    {"out", CheckedOut},
                    {"inv", InvNo}});
    }

    TSKNQuery Live{nullptr};
};

TEST_F(TStayCommandsTest, ARoomStatusIsStoredOnlyForARoomInThatPlace) {
    struct TCase {
        int32_t SortNo;
        const char* Status;
        bool Marked;
    };
    // Sort numbers 3 and 12 find a room, and marking 3 twice overwrites "dirty" with "clean"; 13
    // is past the demo's twelve rooms and 0 matches none, so both return false.
    const TCase Cases[] = {{3, "dirty", true},
                           {3, "clean", true},
                           {12, "dirty", true},
                           {13, "dirty", false},
                           {0, "dirty", false}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.SortNo) + " " + Case.Status);
        EXPECT_EQ(MarkRoomStatus(Live, Case.SortNo, Case.Status), Case.Marked);
        // Each call leaves Live closed whatever it returns.
        EXPECT_FALSE(Live.Active());
        if (Case.Marked) {
            EXPECT_EQ(Select("SELECT RoomStatus FROM Settings_Rooms WHERE SortNo = :s",
                             {{"s", Case.SortNo}}),
                      TShownRows{Case.Status});
        }
    }
    // A place without a room added none.
    EXPECT_EQ(Select("SELECT COUNT(*) FROM Settings_Rooms"), TShownRows{"12"});
}

TEST_F(TStayCommandsTest, AnUndoneSplitLeavesTheStayWholeInItsFirstRoom) {
    AddStay(10, "G1");
    // Stay 10 is split from Today + 1 into room 5.
    ExecuteSQL(Query,
               "UPDATE GuestReservations SET Splitted = 'True', SplittedFrom = :from, "
               "SplittedTo = '5' WHERE ID = 10",
               {{"from", TSQLValue::Date(Today + 1)}});
    OpenSQL(Live, "SELECT * FROM GuestReservations WHERE ID = 10");
    UndoStaySplit(Live);
    EXPECT_EQ(Live.State(), TDataSetState::dsBrowse);
    Live.Close();
    // Undoing puts Splitted back to False, clears SplittedFrom (NULL, shown empty) and SplittedTo,
    // and keeps room 1 and the two nights.
    EXPECT_EQ(Select("SELECT RoomID, Splitted, SplittedFrom, SplittedTo, NoNights FROM "
                     "GuestReservations WHERE ID = 10"),
              TShownRows{"1,False,,,2"});

    // A write that fails leaves the stay as stored and the dataset out of its edit.
    OpenSQL(Query, "SELECT ID, Splitted FROM GuestReservations WHERE ID = 10");
    // Query is not live and lacks the split columns, so the write throws and the dataset must be
    // back in browse, not left in edit.
    EXPECT_THROW(UndoStaySplit(Query), std::exception);  // a result without the split columns
    EXPECT_EQ(Query.State(), TDataSetState::dsBrowse);
    Query.Close();
}

TEST_F(TStayCommandsTest, AGroupIsItsHeadAndItsLiveMembersAndHasArrivedOnceOneOfThemHas) {
    struct TCase {
        const char* Name;
        const char* MemberIn;
        const char* MemberOut;
        const char* HeadIn;
        bool Arrived;
    };
    const TCase Cases[] = {{"nobody", "False", "False", "False", false},
                           {"a member in", "True", "False", "False", true},
                           {"a member out", "False", "True", "False", true},
                           {"the head in", "False", "False", "True", true}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ExecuteSQL(Query, "DELETE FROM GuestReservations");
        // Stay 10 has no group ID and is the head; stays 11 and 12 are members through GroupID
        // "10".
        AddStay(10, "G1", "", "False", Case.HeadIn);
        AddStay(11, "G2", "10", "False", Case.MemberIn, Case.MemberOut);
        AddStay(12, "G3", "10");
        // This member is checked in, but it is cancelled, so it is neither in the IDs nor makes
        // the group arrived in the "nobody" case.
        AddStay(13, "G4", "10", "True", "True");   // cancelled: no longer of the group
        // This stay is in group "20", so its check-in does not count for group "10".
        AddStay(14, "G5", "20", "False", "True");  // another group
        const TGroupStays Group = ReadGroupStays(Query, "10");
        // The head comes first, then the live members in ID order.
        EXPECT_EQ(Group.IDs, (std::vector<int32_t>{10, 11, 12}));
        EXPECT_EQ(Group.Arrived, Case.Arrived);
    }
    // A group ID that is not a stay's number finds its members only.
    EXPECT_EQ(ReadGroupStays(Query, "x").IDs, std::vector<int32_t>{});
}

TEST_F(TStayCommandsTest, OnlyTheStaysOwnChargeLinesOfTheGuestAreCancelled) {
    const auto AddLine = [this](int32_t Stay, const char* Guest, const char* Cancelled,
                                const char* IsPayment, const char* Text) {
        ExecuteSQL(Query,
                   "INSERT INTO RoomInvoice (ReservationID, GuestCode, Cancelled, IsPayment, "
                   "Description) VALUES (:id, :g, :c, :p, :t)",
                   {{"id", Stay}, {"g", Guest}, {"c", Cancelled}, {"p", IsPayment}, {"t", Text}});
    };
    // Only the two charge lines of G1 on stay 5 are cancelled; the payment, G2's line on the same
    // stay and stay 6's line stay as they are.
    AddLine(5, "G1", "False", "False", "room");
    AddLine(5, "G1", "False", "False", "extra");
    AddLine(5, "G1", "False", "True", "payment");
    AddLine(5, "G2", "False", "False", "member's room");
    AddLine(6, "G1", "False", "False", "other stay");
    // Returns the number of lines it cancelled.
    EXPECT_EQ(CancelStayChargeLines(Query, "5", "G1"), 2);
    EXPECT_EQ(Select("SELECT Description FROM RoomInvoice WHERE Cancelled = 'True' "
                     "ORDER BY Description"),
              (TShownRows{"extra", "room"}));
    // Lines already cancelled are not counted again.
    EXPECT_EQ(CancelStayChargeLines(Query, "5", "G1"), 0);  // once only
    // A stay ID that is not a number matches no line and gives 0 rather than an exception.
    EXPECT_EQ(CancelStayChargeLines(Query, "not a number", "G1"), 0);
}

TEST_F(TStayCommandsTest, ANewGuestTakesTheCodeAfterTheHighestGuestRow) {
    // The demo's one guest row is "BLOCKED".
    EXPECT_EQ(NextFreeGuestCode(Query), "000002");
    ExecuteSQL(Query, "INSERT INTO GuestDetails (ID, GuestCode) VALUES (41, '000041')");
    EXPECT_EQ(NextFreeGuestCode(Query), "000042");
    ExecuteSQL(Query, "INSERT INTO GuestDetails (ID, GuestCode) VALUES (1234567, 'X')");
    EXPECT_EQ(NextFreeGuestCode(Query), "1234568");
    ExecuteSQL(Query, "DELETE FROM GuestDetails");
    EXPECT_EQ(NextFreeGuestCode(Query), "000001");
    EXPECT_FALSE(Query.Active());
}

TEST_F(TStayCommandsTest, WhatKeepsAGuestAndTheDeletionOfItsStays) {
    AddStay(10, "G1");  // heads a group with a live member
    AddStay(11, "G2", "10");
    AddStay(20, "G3");  // heads a group whose member is cancelled
    AddStay(21, "G4", "20", "True");
    AddStay(30, "G5");  // its "member" is its own stay
    AddStay(31, "G5", "30");
    AddStay(40, "G6", "", "True", "False", "False", "17");  // cancelled, but invoiced
    struct TCase {
        const char* Guest;
        bool Heads;
        bool Invoiced;
        int32_t Stays;
    };
    // G1 heads group 10, whose member is live; G3's only member is cancelled, and G5's member is
    // its own stay, so neither heads a group; G6's cancelled stay still counts as invoiced by its
    // InvNo; G5 has two stays and G7 none.
    const TCase Cases[] = {{"G1", true, false, 1},  {"G2", false, false, 1},
                           {"G3", false, false, 1}, {"G4", false, false, 1},
                           {"G5", false, false, 2}, {"G6", false, true, 1},
                           {"G7", false, false, 0}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Guest);
        EXPECT_EQ(HeadsActiveGroup(Query, Case.Guest), Case.Heads);
        EXPECT_EQ(HasInvoicedStay(Query, Case.Guest), Case.Invoiced);
        EXPECT_EQ(GuestStayCount(Query, Case.Guest), Case.Stays);
    }
    // The deletion runs through Live inside a transaction; only G5's stays 30 and 31 are gone, and
    // Live is left open but empty.
    RunInTransaction(Database, [this] { DeleteGuestStays(Live, "G5"); });
    EXPECT_TRUE(Live.IsEmpty());
    Live.Close();
    EXPECT_EQ(Select("SELECT ID FROM GuestReservations ORDER BY ID"),
              (TShownRows{"10", "11", "20", "21", "40"}));
}

}  // namespace
