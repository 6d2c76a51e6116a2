// The overlap check: one fixture of stays, the stay under check described per case, the
// first failure's message or success expected.

#include <array>

#include "reservation_test_support.h"

namespace {

// Fixture for the overlap check: each test adds stays to the database, opens the stay under check
// in the dialog with NewStay or ExistingStay, then calls Check. Messages() holds what the checker
// showed during that call.
class TOverlapCheckTest : public TReservationTest {
protected:
    // The stay under check, from 03/05/2015 to 06/05/2015 unless a case says otherwise.
    const TDateTime Arrival = Day(2015, 5, 3);
    const TDateTime Departure = Day(2015, 5, 6);

    // A new stay in the dialog with a guarantee chosen.
    void NewStay(TDateTime From, TDateTime To, bool WithRoom = true) {
        // The night count is the day difference between the two dates, so 03/05 to 06/05 gives 3
        // nights. Choosing guarantee item 0 means the guarantee field check passes unless a case
        // clears it again.
        OpenNew(From, static_cast<int>(To - From), WithRoom);
        Dialog->ColorListBox1->SetItemIndex(0);
    }
    // An existing stay opened in the dialog (edit mode) with a guarantee chosen.
    void ExistingStay(int ID) {
        // An ASSERT in a helper only leaves the helper, so a stay that fails to open still lets
        // the calling test go on.
        ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(ID)),
                  TNewReservation::TOpenResult::Opened);
        Dialog->ColorListBox1->SetItemIndex(0);
    }
    bool Check(TDateTime From, TDateTime To, const QString& RoomNo, int RoomID) {
        // Clearing the recorded requests first makes Messages() show only what this call produced.
        Dialogs->ClearRequests();
        // A RoomID of 0 passes an empty ID rather than "0". The "no room" case of the field checks
        // relies on this.
        return Checker->ReservationValidCheck(From, To, RoomNo,
                                              RoomID ? QString::number(RoomID) : QString());
    }
    bool Check() { return Check(Arrival, Departure, "12", Room12); }
    // The period in the text is fixed to 03/05/2015 - 06/05/2015, so this only matches cases that
    // check the fixture's own dates.
    QString Overlap(const char* Code, const QString& Room) const {
        return QString(
                   "Reservation overlapped! (code#%1)\r\nPlease check if Room %2 is free for "
                   "the period 03/05/2015 - 06/05/2015")
            .arg(Code, Room);
    }
    // Compared character for character with the checker's message, including the two spaces before
    // the code.
    const QString E0 =
        "Splitted Reservations cannot be overlapped!  (code#E0)\r\n"
        "Please undo Split first";
    // Member rows of a group head in the dialog's group grid: room ID, second room, split day.
    void Members(const std::vector<std::array<QString, 3>>& Rows) {
        // Row 0 is left untouched and the member rows start at row 1, so the row count is one more
        // than the number of rows given.
        TStringGrid& Grid = *Dialog->AdvStringGrid1;
        Grid.SetRowCount(static_cast<int>(Rows.size()) + 1);
        for (size_t i = 0; i < Rows.size(); ++i)
            for (int Col = 0; Col < 3; ++Col)
                Grid.SetCell(12 + Col, static_cast<int>(i) + 1, Rows[i][size_t(Col)]);
    }
};

// A stay arriving 05/05 for 2 nights holds the night of 05/05, which is the last night of 03/05 to
// 06/05. The check fails with code E3, and no guarantee is written to the record.
TEST_F(TOverlapCheckTest, TheExampleConflictNamesTheRoomAndThePeriod) {
    AddStay(Room12, "12", Day(2015, 5, 5), 2);
    NewStay(Arrival, Departure);
    EXPECT_FALSE(Check());
    EXPECT_EQ(Messages(), QStringList{Overlap("E3", "12")});
    EXPECT_EQ(Checker->Caption(),
              "03/05/2015 - 06/05/2015 | Room: 12 (ID:" + QString::number(Room12) + ") + 3");
    EXPECT_EQ(Field("Gurantee"), "");
}

// A stay from From for Nights nights holds the nights From up to From + Nights - 1. So 01/05 for 2
// nights holds 01/05 and 02/05 and leaves on the arrival day, and 06/05 starts on the departure
// day. Both pass. A stay on 05/05 for 1 night holds the last night, and one on 02/05 for 2 nights
// holds 03/05, the first night; both fail. A cancelled stay over every night does not count.
TEST_F(TOverlapCheckTest, StaysThatMeetButDoNotShareANightPass) {
    struct TCase {
        const char* Name;
        TDateTime From;
        int Nights;
        bool Cancelled;
        bool Passes;
    };
    const TCase Cases[] = {
        {"departs the day the stay arrives", Day(2015, 5, 1), 2, false, true},
        {"arrives the day the stay departs", Day(2015, 5, 6), 2, false, true},
        {"holds the last night", Day(2015, 5, 5), 1, false, false},
        {"holds the first night", Day(2015, 5, 2), 2, false, false},
        {"a cancelled stay over every night", Day(2015, 5, 1), 9, true, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const int Other = AddStay(Room12, "12", Case.From, Case.Nights,
                                  {{"Cancelled", Case.Cancelled ? "True" : "False"}});
        NewStay(Arrival, Departure);
        EXPECT_EQ(Check(), Case.Passes);
        EXPECT_EQ(Messages(), Case.Passes ? QStringList{} : QStringList{Overlap("E3", "12")});
        // Pending edits on both queries are dropped and the case's other stay is deleted, so the
        // next case starts with an empty room 12.
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
        Sql("DELETE FROM GuestReservations WHERE ID = :id", {{"id", Other}});
    }
}

// The stay's own row must not count against itself, although it holds the same room and nights. A
// second stay on the night of 04/05 still fails with E3.
TEST_F(TOverlapCheckTest, EditingAStayWithoutChangingItsDatesPasses) {
    const int Own = AddStay(Room12, "12", Arrival, 3);
    ExistingStay(Own);
    EXPECT_TRUE(Check());
    // Another stay in the room still counts.
    AddStay(Room12, "12", Day(2015, 5, 4), 1);
    EXPECT_FALSE(Check());
    EXPECT_EQ(Messages(), QStringList{Overlap("E3", "12")});
}

// The head in room 12 passes although a member row in room 12 holds the same nights. The dialog's
// group grid lists only the member in room 20, which no other stay holds.
TEST_F(TOverlapCheckTest, AGroupHeadPassesAlthoughItsMembersHoldTheNights) {
    const int Head = AddStay(Room12, "12", Arrival, 3, {{"IsGroup", "True"}});
    AddStay(Room20, "20", Arrival, 3, {{"GroupID", std::to_string(Head)}});
    AddStay(Room12, "12", Arrival, 3, {{"GroupID", std::to_string(Head)}});
    ExistingStay(Head);
    Members({{QString::number(Room20), "", ""}});
    EXPECT_TRUE(Check());
    EXPECT_TRUE(Messages().isEmpty());
}

// Room 20 is taken only on 04/05. An unsplit member over 03/05 to 06/05 fails with E22. A member
// in room 20 until a split on 05/05 holds 03/05 and 04/05 there and fails with E33; split on
// 04/05, it holds only 03/05 and passes. A member reaching room 20 on 04/05 fails with E44;
// reaching it on 05/05, it passes. A split day on the arrival or the departure gives E0.
TEST_F(TOverlapCheckTest, MemberRoomsFailWithTheirOwnCodes) {
    const int Head = AddStay(Room12, "12", Arrival, 3, {{"IsGroup", "True"}});
    // Room 20 is taken by another guest's stay on the night of 04/05 only.
    AddStay(Room20, "20", Day(2015, 5, 4), 1);
    struct TCase {
        const char* Name;
        std::array<QString, 3> Row;  // member room, second room, split day
        QString Message;             // "" when it passes
    };
    const QString R20 = QString::number(Room20);
    const QString R14 = QString::number(Room14);
    const TCase Cases[] = {
        {"an unsplit member in the taken room", {R20, "", ""}, Overlap("E22", "20")},
        {"a split member whose first room is taken",
         {R20, R14, "05/05/2015"},
         Overlap("E33", "20")},
        {"a split member leaving the taken room in time", {R20, R14, "04/05/2015"}, ""},
        {"a split member whose second room is taken",
         {R14, R20, "04/05/2015"},
         Overlap("E44", "20")},
        {"a split member reaching the taken room after it", {R14, R20, "05/05/2015"}, ""},
        {"a split member split on the arrival", {R14, R20, "03/05/2015"}, E0},
        {"a split member split on the departure", {R14, R20, "06/05/2015"}, E0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The head is opened again in each case, because the previous case's edit was cancelled.
        ExistingStay(Head);
        Members({Case.Row});
        EXPECT_EQ(Check(), Case.Message.isEmpty());
        EXPECT_EQ(Messages(), Case.Message.isEmpty() ? QStringList{} : QStringList{Case.Message});
        Data->SKNQueryReservations->Cancel();
    }
}

// The stay is in room 20 and split into room 12. The first part always includes the arrival night
// 03/05, so another stay in room 20 on 03/05 gives E1 whether the split is on 04/05 or 05/05. With
// a split on 05/05, the second part holds 05/05 in room 12, so another stay there gives E2.
TEST_F(TOverlapCheckTest, OwnSplitMustFallInsideTheStayAndBothRoomsMustBeFree) {
    struct TCase {
        const char* Name;
        const char* SplitFrom;
        bool OtherInRoom20;  // another stay in room 20 on 03/05 only
        bool OtherInRoom12;  // another stay in room 12 on 05/05 only
        QString Message;
    };
    const QString E1 =
        "Reservation overlapped! (code#E1)\r\nPlease check if Room 20 is free from Date 03/05/2015";
    const QString E2 =
        "Reservation overlapped! (code#E2)\r\nPlease check if Room 12 is free "
        "until Date 06/05/2015";
    const TCase Cases[] = {
        {"split on its arrival", "03/05/2015", false, false, E0},
        {"split on its departure", "06/05/2015", false, false, E0},
        {"both rooms free", "05/05/2015", false, false, ""},
        {"first room taken before the split", "05/05/2015", true, false, E1},
        {"second room taken after the split", "05/05/2015", false, true, E2},
        {"first room taken, split before it", "04/05/2015", true, false, E1},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // SplittedTo holds the second room's ID, not its room number.
        const int Own = AddStay(Room20, "20", Arrival, 3,
                                {{"Splitted", "True"},
                                 {"SplittedFrom", Case.SplitFrom},
                                 {"SplittedTo", std::to_string(Room12)}});
        std::vector<int> Others;
        if (Case.OtherInRoom20) Others.push_back(AddStay(Room20, "20", Arrival, 1));
        if (Case.OtherInRoom12) Others.push_back(AddStay(Room12, "12", Day(2015, 5, 5), 1));
        ExistingStay(Own);
        EXPECT_EQ(Check(Arrival, Departure, "20", Room20), Case.Message.isEmpty());
        EXPECT_EQ(Messages(), Case.Message.isEmpty() ? QStringList{} : QStringList{Case.Message});
        Data->SKNQueryReservations->Cancel();
        // Each case adds its own stay, so it is deleted along with the others.
        Others.push_back(Own);
        for (int ID : Others) Sql("DELETE FROM GuestReservations WHERE ID = :id", {{"id", ID}});
    }
}

TEST_F(TOverlapCheckTest, AnotherSplitStayHoldsItsFirstRoomBeforeItsSplitAndItsSecondFromIt) {
    // Room 20 from 01/05 to 08/05, split into room 12 from 05/05. Room 12 comes after room 20
    // on the sheet although its ID is smaller: the second room is found by ID.
    AddStay(Room20, "20", Day(2015, 5, 1), 7,
            {{"Splitted", "True"},
             {"SplittedFrom", "05/05/2015"},
             {"SplittedTo", std::to_string(Room12)}});
    // If room 12 had the larger ID, the test could not show that the second room is looked up by
    // ID.
    ASSERT_LT(Room12, Room20);
    struct TCase {
        const char* Room;
        int RoomID;
        TDateTime From;
        TDateTime To;
        bool Passes;
    };
    // The other stay holds room 20 on the nights 01/05 to 04/05 and room 12 on 05/05 to 07/05.
    // Room 20 over 05/05 to 06/05 is free, but from 04/05 it clashes. Room 12 over 03/05 to 04/05
    // is free, but from 04/05 the night 05/05 clashes.
    const TCase Cases[] = {
        {"20", Room20, Day(2015, 5, 5), Day(2015, 5, 7), true},
        {"20", Room20, Day(2015, 5, 4), Day(2015, 5, 6), false},
        {"12", Room12, Day(2015, 5, 3), Day(2015, 5, 5), true},
        {"12", Room12, Day(2015, 5, 4), Day(2015, 5, 6), false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Room) + " from " + DateToStr(Case.From));
        NewStay(Case.From, Case.To);
        // The dialog's room number must match the room passed to Check.
        SetField("RoomNumber", Case.Room);
        EXPECT_EQ(Check(Case.From, Case.To, Case.Room, Case.RoomID), Case.Passes);
        EXPECT_EQ(Messages().size(), Case.Passes ? 0 : 1);
        if (!Case.Passes) {
            EXPECT_TRUE(Messages()[0].startsWith("Reservation overlapped! (code#E3)"));
        }
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
    }
    // The last case's table: 04/05 holds the first part in room 20, 05/05 the second in 12.
    const auto& Table = Checker->Occupancy();
    using TOccupancy = TReservationValidChecker::TOccupancy;
    // The table is keyed by the night's offset from the checked arrival and the room ID, and gives
    // the part of the split stay that holds that night.
    EXPECT_EQ(Table,
              (TReservationValidChecker::TOccupancyTable{{{0, Room20}, TOccupancy::FirstPart},
                                                         {{1, Room12}, TOccupancy::SecondPart}}));
}

// The checks run in this order: room, then guest names, then guarantee. Only the first failure is
// shown.
TEST_F(TOverlapCheckTest, TheFieldChecksComeAfterTheRooms) {
    struct TCase {
        const char* Name;
        bool Room;
        const char* FirstName;
        const char* LastName;
        bool Guarantee;
        QString Message;
    };
    const TCase Cases[] = {
        {"no room", false, "John", "Doe", true, "Room Number cannot be empty!"},
        {"no first name", true, "", "Doe", true, "Guest Lastname or Firstname cannot be empty!"},
        {"no last name", true, "John", "", true, "Guest Lastname or Firstname cannot be empty!"},
        {"no guarantee", true, "John", "Doe", false, "Please select a Guarantee Type "},
        {"everything given", true, "John", "Doe", true, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // With Case.Room false, the new stay is opened without a room.
        NewStay(Arrival, Departure, Case.Room);
        Data->SKNQueryEDITCustomer->FieldByName("FirstName")->SetAsString(Case.FirstName);
        Data->SKNQueryEDITCustomer->FieldByName("LastName")->SetAsString(Case.LastName);
        if (!Case.Guarantee) Dialog->ColorListBox1->SetItemIndex(-1);
        // Starting on the notes page shows whether a failure switches the dialog back to the
        // details page.
        Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::NotesPage);
        EXPECT_EQ(Check(Arrival, Departure, Case.Room ? "12" : "", Case.Room ? Room12 : 0),
                  Case.Message.isEmpty());
        EXPECT_EQ(Messages(), Case.Message.isEmpty() ? QStringList{} : QStringList{Case.Message});
        // A failure shows the first page; success writes the chosen guarantee.
        EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), Case.Message.isEmpty()
                                                                  ? TNewReservation::NotesPage
                                                                  : TNewReservation::DetailsPage);
        EXPECT_EQ(Field("Gurantee"),
                  Case.Message.isEmpty() ? Dialog->ColorListBox1->Items(0).toStdString() : "");
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
    }
}

// A stay of no nights shares no night with the stay over 01/05 to 09/05, so the room check passes.
// Only clearing the guarantee makes it fail.
TEST_F(TOverlapCheckTest, AStayOfNoNightsFailsOnlyOnTheFieldChecks) {
    AddStay(Room12, "12", Day(2015, 5, 1), 9);
    NewStay(Arrival, Arrival);
    EXPECT_EQ(Dialog->Edit1->text(), "0");
    EXPECT_TRUE(Check(Arrival, Arrival, "12", Room12));
    Dialog->ColorListBox1->SetItemIndex(-1);
    EXPECT_FALSE(Check(Arrival, Arrival, "12", Room12));
    EXPECT_EQ(Messages(), QStringList{"Please select a Guarantee Type "});
}

TEST_F(TOverlapCheckTest, AFailedCheckOfAResizedStayEndsTheResizeAndCancels) {
    bool SelectionResizeMode = true;
    // The checker writes through this pointer: a failure clears the flag and calls Cancel once.
    Checker->LSelectionResizeMode = &SelectionResizeMode;
    AddStay(Room12, "12", Day(2015, 5, 5), 2);
    NewStay(Arrival, Departure);
    EXPECT_FALSE(Check());
    EXPECT_FALSE(SelectionResizeMode);
    EXPECT_EQ(Called.count("Cancel"), 1);
    // Without a resize, a failure leaves Cancel to the user.
    Called.clear();
    // The flag is already false from the failed check above, so this failure calls no Cancel.
    EXPECT_FALSE(Check());
    EXPECT_EQ(Called.count("Cancel"), 0);
}

}  // namespace
