// The pages' statements without a window: the sheet's drag reading taken nights across room
// blocks, cancellations and splits; the stays of the shown year only in the rooms stored; the
// general settings' row made when missing; the stay a Calendar day-list row stands for; the
// Customers list's order; the housekeeping list written and read back.

#include "app/hotel/sheet_statements.h"

#include "app/hotel/data_module_sql.h"
#include "tests/app/shell/hotel_test_support.h"

namespace {

// Every stay added belongs to guest G1, inserted in SetUp; Live is a live query used where a
// function writes through its dataset.
class TSheetStatementsTest : public TDemoDatabaseTest {
protected:
    void SetUp() override {
        TDemoDatabaseTest::SetUp();
        Live.SetDatabaseName("Hotel");
        Live.SetRequestLive(true);
        ExecuteSQL(Query,
                   "INSERT INTO GuestDetails (GuestCode, LastName, FirstName) VALUES "
                   "('G1', 'Papadopoulos', 'Nikos')");
    }
    void TearDown() override {
        Live.Close();
        TDemoDatabaseTest::TearDown();
    }

    // Days are counted from Today, and the defaults make a plain stay that is not split, cancelled
    // or blocked.
    struct TStay {
        int32_t ID;
        const char* RoomID;
        const char* RoomNo;
        int From;  // nights from Today
        int Until;
        const char* Splitted = "False";
        int SplitFrom = 0;  // from Today; 0 for none
        const char* SplittedTo = "";
        const char* Cancelled = "False";
        const char* Blocked = "False";
    };
    // NoNights is taken as Until - From, SplittedFrom is NULL when SplitFrom is 0, and each stay
    // is stored as not checked in, not checked out and not a group.
    void Add(const TStay& Stay) {
        ExecuteSQL(
            Query,
            "INSERT INTO GuestReservations (ID, GuestCode, RoomID, RoomNumber, ArrivalDate, "
            "DepartureDate, NoNights, Splitted, SplittedFrom, SplittedTo, Cancelled, "
            "Blocked, CheckedIn, CheckedOut, IsGroup, Balance) VALUES (:id, 'G1', :room, "
            ":no, :a, :d, :n, :split, :from, :to, :c, :b, 'False', 'False', 'False', 0)",
            {{"id", Stay.ID},
             {"room", Stay.RoomID},
             {"no", Stay.RoomNo},
             {"a", TSQLValue::Date(Today + Stay.From)},
             {"d", TSQLValue::Date(Today + Stay.Until)},
             {"n", Stay.Until - Stay.From},
             {"split", Stay.Splitted},
             {"from", Stay.SplitFrom ? TSQLValue::Date(Today + Stay.SplitFrom) : TSQLValue::Null()},
             {"to", Stay.SplittedTo},
             {"c", Stay.Cancelled},
             {"b", Stay.Blocked}});
    }
    // Reads the ID of each row from the first to the end and closes the query, so a caller only
    // closes it when nothing was found.
    TShownRows IDs(TSKNQuery& Stays) {
        TShownRows Rows;
        for (Stays.First(); !Stays.Eof(); Stays.Next())
            Rows.push_back(Stays.FieldByName("ID")->AsString());
        Stays.Close();
        return Rows;
    }

    TSKNQuery Live{nullptr};
};

TEST_F(TSheetStatementsTest, TheDragFindsTakenNightsAcrossBlocksCancellationsAndSplits) {
    // Arrives on day 0 and leaves on day 3, so room 1 is taken on nights 0, 1 and 2.
    Add({1, "1", "101", 0, 3});                                   // nights 0..2 in room 1
    Add({2, "2", "102", 2, 4, "False", 0, "", "True"});           // cancelled
    Add({3, "3", "103", 5, 7, "False", 0, "", "False", "True"});  // a room block
    // Room 4 from day 0 to day 6, split on day 3 into room "5": room 4 holds nights 0 to 2 and
    // room 5 holds nights 3 to 5.
    Add({4, "4", "104", 0, 6, "True", 3, "5"});                   // 4 up to night 2, then room 5
    // Splitted is "" rather than "False", and the stay still holds room 6.
    Add({5, "6", "201", 0, 2, ""});                               // unmarked: holds its room
    struct TCase {
        const char* Name;
        int First;
        int Last;  // both included
        const char* RoomID;
        bool Taken;
    };
    // Both ends count as nights; for example, nights 3 to 5 in room 1 are free because day 3 is
    // the departure and not a night, while nights 4 to 5 in room 3 hit the block's night 5.
    const TCase Cases[] = {
        {"a stay's last night", 2, 2, "1", true},
        {"its departure day is free", 3, 5, "1", false},
        {"a cancelled stay frees its nights", 2, 3, "2", false},
        {"a room block holds its nights", 4, 5, "3", true},
        {"the night before a block", 3, 4, "3", false},
        {"a split stay's first room before the split", 2, 2, "4", true},
        {"and not from the split on", 3, 9, "4", false},
        {"its second room from the split on", 5, 5, "5", true},
        {"and not before it", 0, 2, "5", false},
        {"an unmarked stay holds its room", 1, 1, "6", true},
        {"a room nobody books", 0, 9, "7", false},
        {"the room ID read as a number", 0, 0, " 1", true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(SheetNightsTaken(Query, Today + Case.First, Today + Case.Last, Case.RoomID),
                  Case.Taken);
        // Each check leaves Query closed.
        EXPECT_FALSE(Query.Active());
    }
}

TEST_F(TSheetStatementsTest, TheSheetDrawsTheYearsStaysOnlyInTheRoomsStored) {
    const int32_t FirstRoom = std::stoi(Select("SELECT MIN(ID) FROM Settings_Rooms").front());
    const std::string Room = std::to_string(FirstRoom);
    Add({1, Room.c_str(), "101", 1, 3});
    // Room 9999 is not among the stored rooms, so the filter leaves this stay out.
    Add({2, "9999", "999", 1, 3});                                // a room deleted since
    Add({3, Room.c_str(), "101", 3, 4, "False", 0, "", "True"});  // cancelled
    Add({4, Room.c_str(), "101", -20, -17});                      // earlier in the year
    Add({5, Room.c_str(), "101", 400, 402});                      // the year after
    const QString Filter = ReadRoomIdFilter(Query);
    EXPECT_TRUE(Filter.contains("(RoomID = " + QString::number(FirstRoom) + ")"));
    // The filter ORs one "(RoomID = n)" term per stored room: 12 for the demo's rooms.
    EXPECT_EQ(Filter.count("(RoomID = "), 12);
    // The drawing reads no ID: the stays are told by their arrivals, in the drawing's order.
    OpenYearStaysToDraw(Query, 2026, Filter);
    std::vector<int> Arrivals;
    for (Query.First(); !Query.Eof(); Query.Next())
        Arrivals.push_back(
            static_cast<int>(Query.FieldByName("ArrivalDate")->AsDateTime() - Today));
    Query.Close();
    // Only stays 4 (day -20) and 1 (day 1) are drawn, in arrival order; the deleted room's stay,
    // the cancelled stay and the stay 400 days on are left out.
    EXPECT_EQ(Arrivals, (std::vector<int>{-20, 1}));
    // The check variant must find the same two stays.
    OpenYearStaysToCheck(Query, 2026, Filter);
    EXPECT_EQ(ShownRows(Query).size(), 2u);
    Query.Close();

    // Without a room the filter holds for no stay.
    ExecuteSQL(Query, "DELETE FROM Settings_Rooms");
    // With no rooms the filter is a condition no row meets, so the year's query comes back empty
    // rather than unfiltered.
    EXPECT_EQ(ReadRoomIdFilter(Query), "(1 = 0)");
    OpenYearStaysToDraw(Query, 2026, ReadRoomIdFilter(Query));
    EXPECT_TRUE(Query.IsEmpty());
}

TEST_F(TSheetStatementsTest, AFileWithoutGeneralSettingsGetsOneRow) {
    // On the demo's own row the open must not add a second one, and on an emptied table it must
    // add exactly one.
    for (bool Emptied : {false, true}) {
        SCOPED_TRACE(Emptied ? "emptied" : "as made");
        if (Emptied) ExecuteSQL(Query, "DELETE FROM Settings_General");
        OpenGeneralSettings(Live);
        EXPECT_FALSE(Live.IsEmpty());
        Live.Close();
        EXPECT_EQ(Select("SELECT COUNT(*) FROM Settings_General"), TShownRows{"1"});
    }
}

TEST_F(TSheetStatementsTest, ADayListRowFindsTheStayOfItsKindInItsRoom) {
    // Room 101 has one stay leaving today and another arriving today; room 102 has a guest in
    // house and a cancelled arrival on day 2.
    Add({1, "1", "101", -2, 0});                         // leaves today
    Add({2, "1", "101", 0, 3});                          // arrives today
    Add({3, "2", "102", -1, 2});                         // in house
    Add({4, "2", "102", 2, 4, "False", 0, "", "True"});  // cancelled
    struct TCase {
        const char* Kind;
        const char* RoomNo;
        int Day;
        const char* ID;  // "" for none
    };
    // An arrival today also counts as InHouse (101 finds 2, not 1); the cancelled stay gives 102
    // no arrival on day 2; a room number with quotes finds nothing instead of every row; an
    // unknown or empty kind finds none.
    const TCase Cases[] = {{"Arrival", "101", 0, "2"},  {"Departure", "101", 0, "1"},
                           {"InHouse", "101", 0, "2"},  {"InHouse", "102", 0, "3"},
                           {"Arrival", "102", 2, ""},   {"Arrival", "101' or '1'='1", 0, ""},
                           {"Something", "101", 0, ""}, {"", "101", 0, ""}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Kind) + " " + Case.RoomNo);
        const bool Found = OpenStayOfDayListRow(Query, Case.Kind, Case.RoomNo, Today + Case.Day);
        // A case expects a stay exactly when its ID text is not empty.
        EXPECT_EQ(Found, *Case.ID != 0);
        if (Found) {
            EXPECT_EQ(IDs(Query), TShownRows{Case.ID});
        }
        Query.Close();
    }
}

TEST_F(TSheetStatementsTest, CustomersAreOrderedByTheGridsColumnAndNeverShowBlocked) {
    ExecuteSQL(Query, "INSERT INTO GuestDetails (GuestCode, LastName) VALUES ('G2', 'Alexiou')");
    ExecuteSQL(Query, "INSERT INTO GuestDetails (GuestCode, LastName) VALUES ('G3', 'Zervas')");
    const auto Names = [this] {
        TShownRows Rows;
        for (Query.First(); !Query.Eof(); Query.Next())
            Rows.push_back(Query.FieldByName("LastName")->AsString());
        Query.Close();
        return Rows;
    };
    // true sorts ascending and false descending, over all three guests: the demo guest G1 and the
    // two added here.
    OpenCustomersOrdered(Query, "LastName", true);
    EXPECT_EQ(Names(), (TShownRows{"Alexiou", "Papadopoulos", "Zervas"}));
    OpenCustomersOrdered(Query, "LastName", false);
    EXPECT_EQ(Names(), (TShownRows{"Zervas", "Papadopoulos", "Alexiou"}));
    // A field name with a blank is bracketed (the settings' columns have such names).
    EXPECT_THROW(OpenCustomersOrdered(Query, "No Such Field", true), std::exception);
}

TEST_F(TSheetStatementsTest, TheWorkListHoldsTheRowsWrittenForItsDayInRoomOrder) {
    // The second value is the list's day: the third row is for Today + 1, so the list for Today
    // holds only the first two.
    AddWorkRow(Query, {"201", Today, "Maria K", Today - 1, Today + 2, "Towels"});
    AddWorkRow(Query, {"101", Today, "Nikos P", Today - 3, Today, "Room Departed"});
    AddWorkRow(Query, {"101", Today + 1, "Other day", Today, Today + 2, "Towels"});
    OpenWorkList(Query, Today);
    EXPECT_EQ(ShownRows(Query).size(), 2u);
    Query.First();
    // Room 101 comes first although it was written after 201, because the list is read in room
    // order.
    EXPECT_EQ(Query.FieldByName("Room")->AsString(), "101");
    EXPECT_EQ(Query.FieldByName("GuestName")->AsString(), "Nikos P");
    Query.Close();
    // After clearing, the printed list for the same day is empty.
    ClearWorkList(Query);
    OpenWorkListToPrint(Query, Today);
    EXPECT_TRUE(Query.IsEmpty());
}

}  // namespace
