// The stays' operations over the demo database: a member stay stored from its columns, one
// room of a group taken out with its line on the head's bill, the stays the overlap check reads
// on a night, and the values the windows look up in the settings.

#include "app/hotel/stay_statements.h"

#include <algorithm>
#include <functional>

#include "app/hotel/sheet_statements.h"
#include "tests/app/shell/hotel_test_support.h"

namespace {

class TStayStatementsTest : public TDemoDatabaseTest {
protected:
    // A stay from Arrival for Nights nights (days after Today), in RoomID, of GroupID.
    QString AddStay(const char* Guest, const char* Room, int32_t RoomID, int Arrival, int Nights,
                    const QString& GroupID = "", const char* IsGroup = "False") {
        InsertStayRow(Query, {{"GuestCode", Guest},
                              {"RoomNumber", Room},
                              {"RoomID", RoomID},
                              {"ArrivalDate", TSQLValue::Date(Today + Arrival)},
                              {"DepartureDate", TSQLValue::Date(Today + Arrival + Nights)},
                              {"GroupID", GroupID},
                              {"IsGroup", IsGroup},
                              {"Cancelled", "False"}});
        return QString::fromStdString(Select("SELECT MAX(ID) FROM GuestReservations").front());
    }
    void AddRoomLine(const QString& Stay, const char* Guest, const char* Room) {
        ExecuteSQL(Query,
                   "INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, IsRoom) VALUES "
                   "(:id, :g, :r, 'True')",
                   {{"id", Stay.toInt()}, {"g", Guest}, {"r", Room}});
    }
    // Each night held as "night:room ID/hold".
    static TShownRows Shown(const std::vector<TNightHeld>& Nights) {
        TShownRows Rows;
        for (const TNightHeld& N : Nights)
            Rows.push_back(std::to_string(N.Night) + ":" + N.Held.RoomID + "/" +
                           std::to_string(static_cast<int>(N.Held.Hold)));
        return Rows;
    }
};

TEST_F(TStayStatementsTest, AStayIsStoredWithTheColumnsGivenAndTheTablesDefaults) {
    const QString ID = AddStay("G1", "101", 1, 2, 3, "", "True");
    EXPECT_EQ(Select("SELECT GuestCode, RoomNumber, RoomID, NoNights, IsGroup, Cancelled FROM "
                     "GuestReservations WHERE ID = :id",
                     {{"id", ID.toInt()}}),
              TShownRows{"G1,101,1,0,True,False"});
    // A quote in a value is a value.
    AddStay("O'Brien", "102", 2, 0, 1);
    EXPECT_EQ(Select("SELECT GuestCode FROM GuestReservations WHERE RoomNumber = '102'"),
              TShownRows{"O'Brien"});
}

TEST_F(TStayStatementsTest, OneRoomOfAGroupLeavesWithItsLineOnTheHeadsBill) {
    const QString Head = AddStay("H", "201", 5, 0, 3, "", "True");
    AddStay("M1", "202", 6, 0, 3, Head);
    AddStay("M1", "203", 7, 0, 3, Head);
    AddStay("M2", "204", 8, 0, 3, Head);
    AddRoomLine(Head, "H", "201");
    AddRoomLine(Head, "M1", "202");
    AddRoomLine(Head, "M1", "203");
    AddRoomLine(Head, "M2", "204");
    auto Stays = [this] {
        return Select(
            "SELECT GuestCode, RoomNumber, Cancelled, CancelledDate, CancelledTime, "
            "CancelledUser FROM GuestReservations ORDER BY ID");
    };
    auto Lines = [this] { return Select("SELECT GuestCode, RoomNo FROM RoomInvoice ORDER BY ID"); };

    EXPECT_EQ(CancelGroupMemberRoom(Database, Query, Head, "M1", "203", Today, "10:15:00", "ann"),
              1);
    EXPECT_EQ(Stays(), (TShownRows{"H,201,False,,,", "M1,202,False,,,",
                                   "M1,203,True,13/12/2026,10:15:00,ann", "M2,204,False,,,"}));
    EXPECT_EQ(Lines(), (TShownRows{"H,201", "M1,202", "M2,204"}));
    // Gone once: a second time finds no live stay and no line.
    EXPECT_EQ(
        CancelGroupMemberRoom(Database, Query, Head, "M1", "203", Today + 1, "11:00:00", "bo"), 0);
    EXPECT_EQ(Stays()[2], "M1,203,True,13/12/2026,10:15:00,ann");
    EXPECT_EQ(Lines(), (TShownRows{"H,201", "M1,202", "M2,204"}));
}

TEST_F(TStayStatementsTest, TheOverlapCheckReadsTheNightsLiveStaysLeavingOutWhatItIsAskedTo) {
    const QString Head = AddStay("H", "201", 5, 0, 3, "", "True");
    AddStay("M1", "202", 6, 0, 3, Head);
    const QString Other = AddStay("O", "101", 1, 1, 2);
    const QString Cancelled = AddStay("C", "102", 2, 1, 2);
    ExecuteSQL(Query, "UPDATE GuestReservations SET Cancelled = 'True' WHERE ID = :id",
               {{"id", Cancelled.toInt()}});
    AddStay("L", "103", 3, 3, 1);  // arrives the day the night after the one asked

    const struct {
        const char* Name;
        bool LeavesGroupOut, LeavesOwnOut;
        TShownRows Guests;  // by room ID
    } Cases[] = {
        {"every live stay of the night", false, false, {"O", "H", "M1"}},
        {"the group's members left out", true, false, {"O", "H"}},
        {"the stay itself left out", false, true, {"O", "M1"}},
        {"both", true, true, {"O"}},
    };
    for (const auto& Case : Cases) {
        TSQLBindings Values;
        if (Case.LeavesGroupOut) Values.push_back({"GroupID", Head});
        if (Case.LeavesOwnOut) Values.push_back({"ID", Head.toInt()});
        Values.push_back({"Night", TSQLValue::Date(Today + 2)});
        OpenSQL(Query, OverlapStaysStatement(Case.LeavesGroupOut, Case.LeavesOwnOut), Values);
        TShownRows Guests;
        for (Query.First(); !Query.Eof(); Query.Next())
            Guests.push_back(Query.FieldByName("GuestCode")->AsString());
        Query.Close();
        EXPECT_EQ(Guests, Case.Guests) << Case.Name;
    }
    (void)Other;
}

TEST_F(TStayStatementsTest, TheNightsHeldAreReadAsTheFreeRoomSearchAndTheOverlapCheckReadThem) {
    // Night 0 is Today + 1. A group head (room 5) and its member (6) for nights 0 to 2; a stay
    // in room 1 from night 1; a cancelled one; a stay split from room 2 to room 3 on night 1; a
    // stay whose split flag is neither "True" nor "False" in room 4; a stay leaving on night 0 (its
    // departure is free).
    const QString Head = AddStay("H", "201", 5, 1, 3, "", "True");
    AddStay("M1", "202", 6, 1, 3, Head);
    AddStay("O", "101", 1, 2, 2);
    const QString Cancelled = AddStay("C", "102", 2, 1, 2);
    ExecuteSQL(Query, "UPDATE GuestReservations SET Cancelled = 'True' WHERE ID = :id",
               {{"id", Cancelled.toInt()}});
    const QString Split = AddStay("S", "102", 2, 1, 2);
    ExecuteSQL(Query,
               "UPDATE GuestReservations SET Splitted = 'True', SplittedTo = '3', SplittedFrom = "
               ":from WHERE ID = :id",
               {{"from", TSQLValue::Date(Today + 2)}, {"id", Split.toInt()}});
    const QString Unmarked = AddStay("U", "104", 4, 0, 2);
    ExecuteSQL(Query, "UPDATE GuestReservations SET Splitted = 'maybe' WHERE ID = :id",
               {{"id", Unmarked.toInt()}});
    AddStay("L", "103", 7, 0, 1);

    // Hold: 0 none, 1 whole, 2 first part, 3 second part; by night, then by room ID.
    EXPECT_EQ(Shown(FreeRoomSearchNights(Query, Today + 1.7, 2)),
              (TShownRows{"0:2/2", "0:4/1", "0:5/1", "0:6/1", "1:1/1", "1:3/3", "1:5/1", "1:6/1"}));
    const struct {
        const char* Name;
        QString StayID;
        bool IsGroup, IsNew;
        TShownRows Nights;
    } Cases[] = {
        {"a stay being edited leaves itself out",
         Split,
         false,
         false,
         {"0:/0", "0:5/1", "0:6/1", "1:1/1", "1:5/1", "1:6/1"}},
        {"a new single stay with an ID not yet stored",
         Split,
         false,
         true,
         {"0:2/2", "0:/0", "0:5/1", "0:6/1", "1:1/1", "1:3/3", "1:5/1", "1:6/1"}},
        {"a group head leaves itself and its members out",
         Head,
         true,
         false,
         {"0:2/2", "0:/0", "1:1/1", "1:3/3"}},
        {"a stay without an ID",
         "",
         false,
         false,
         {"0:2/2", "0:/0", "0:5/1", "0:6/1", "1:1/1", "1:3/3", "1:5/1", "1:6/1"}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Shown(OverlapNights(Query, Today + 1, 2, Case.StayID, Case.IsGroup, Case.IsNew)),
                  Case.Nights)
            << Case.Name;
    EXPECT_TRUE(FreeRoomSearchNights(Query, Today + 1, 0).empty());
    EXPECT_FALSE(Query.Active());
}

// The nights read by one statement over them are those the statement of each night reads, in
// the same order: stays sharing a room on a night (stored so), a split stay whose second room is
// another stay's, stays reaching past either end of the nights, one of no nights.
TEST_F(TStayStatementsTest, TheNightsReadTogetherAreThoseReadNightByNight) {
    const QString Head = AddStay("H", "201", 5, 0, 6, "", "True");
    AddStay("M1", "202", 6, 2, 2, Head);
    const QString First = AddStay("A", "101", 1, -3, 5);
    AddStay("B", "101", 1, 1, 3);  // the same room on nights 1 and 2
    AddStay("C", "101", 1, 2, 9);
    const QString Split = AddStay("S", "102", 2, 0, 5);
    ExecuteSQL(Query,
               "UPDATE GuestReservations SET Splitted = 'True', SplittedTo = '1', SplittedFrom = "
               ":from WHERE ID = :id",
               {{"from", TSQLValue::Date(Today + 2)}, {"id", Split.toInt()}});
    AddStay("N", "103", 3, 2, 0);  // arrives and leaves on one day
    AddStay("L", "104", 4, 5, 1);  // the night after the last one asked

    const struct {
        const char* Name;
        std::function<std::vector<TNightHeld>(int Nights)> Read;
    } Reads[] = {
        {"free-room search", [&](int N) { return FreeRoomSearchNights(Query, Today, N); }},
        {"overlap of a stay edited",
         [&](int N) { return OverlapNights(Query, Today, N, First, false, false); }},
        {"overlap of a new stay",
         [&](int N) { return OverlapNights(Query, Today, N, "", false, true); }},
        {"overlap of a group head",
         [&](int N) { return OverlapNights(Query, Today, N, Head, true, false); }},
    };
    for (const auto& Read : Reads) {
        for (int Nights : {1, 2, 5}) {
            SCOPED_TRACE(std::string(Read.Name) + ", nights " + std::to_string(Nights));
            SetNightsReadTogether(false);
            const int64_t Before = NightsReadTogetherRuns();
            const TShownRows NightByNight = Shown(Read.Read(Nights));
            EXPECT_EQ(NightsReadTogetherRuns(), Before);
            SetNightsReadTogether(true);
            const TShownRows Together = Shown(Read.Read(Nights));
            EXPECT_EQ(NightsReadTogetherRuns(), Before + (Nights > 1 ? 1 : 0));
            EXPECT_EQ(Together, NightByNight);
            EXPECT_FALSE(NightByNight.empty());
            EXPECT_FALSE(Query.Active());
        }
    }
    // Room 1 is held twice on nights 1 and 2, and the split stay's second room on night 2.
    SetNightsReadTogether(true);
    const TShownRows Search = Shown(FreeRoomSearchNights(Query, Today, 5));
    EXPECT_EQ(std::count(Search.begin(), Search.end(), "1:1/1"), 2);
    EXPECT_EQ(std::count(Search.begin(), Search.end(), "2:1/1"), 2);
    EXPECT_EQ(std::count(Search.begin(), Search.end(), "2:1/3"), 1);
}

TEST_F(TStayStatementsTest, ARoomIsPricedByItsTypesRateColumnOnly) {
    // A room type named after the rates' date column, and a room of it: no rate column.
    ExecuteSQL(Query,
               "INSERT INTO Settings_RoomGroups ([TYPE], Adults, Children) VALUES ('Date1', '4', "
               "'2')");
    ExecuteSQL(Query,
               "INSERT INTO Settings_Rooms (RoomNo, SortNo, [TYPE]) VALUES ('501', 13, "
               "'Date1')");
    const double Far = EncodeDate(2035, 6, 1);  // no daily rate rows
    const struct {
        const char* Name;
        QString Room;
        double From;
        int Nights;
        std::string Guests;  // type, adults, children; "-" for none
        std::string Price;   // average, total; "-" for none
        std::optional<std::string> Column;
    } Cases[] = {
        {"a double", "102", Today, 3, "TYPE2,2,1", "70,210", "TYPE2"},
        {"a triple", "104", Today + 10, 1, "TYPE3,3,1", "90,90", "TYPE3"},
        {"no nights", "102", Today, 0, "TYPE2,2,1", "-", "TYPE2"},
        {"no rate rows", "101", Far, 2, "TYPE1,1,0", "-", "TYPE1"},
        {"a type of no rate column", "501", Today, 2, "Date1,4,2", "-", std::nullopt},
        {"an unknown room", "999", Today, 2, "-", "-", std::nullopt},
    };
    for (const auto& Case : Cases) {
        const TRoomTypePrice Priced =
            RoomTypePrice(Query, Case.Room, Case.From, Case.From + Case.Nights, Case.Nights);
        EXPECT_EQ(Priced.Guests ? Priced.Guests->Type + "," + Priced.Guests->Adults + "," +
                                      Priced.Guests->Children
                                : "-",
                  Case.Guests)
            << Case.Name;
        EXPECT_EQ(Priced.Price ? FormatFixed(Priced.Price->Average, 0, false) + "," +
                                     FormatFixed(Priced.Price->Total, 0, false)
                               : "-",
                  Case.Price)
            << Case.Name;
        EXPECT_EQ(RateColumnOfRoom(Query, Case.Room), Case.Column) << Case.Name;
        EXPECT_FALSE(Query.Active()) << Case.Name;
    }
    EXPECT_FALSE(IsDailyRateColumn(Query, "TYPE1] FROM GuestDetails --"));
    EXPECT_TRUE(IsDailyRateColumn(Query, "type1"));
}

TEST_F(TStayStatementsTest, TheSettingsLookUpsAnswerTheStoredValueOrNothing) {
    EXPECT_EQ(WorkRoomNumberOfID(Query, 6), "202");
    EXPECT_EQ(WorkRoomNumberOfID(Query, 99), "");
    EXPECT_EQ(RoomTypeOfRoom(Query, "304"), std::optional<std::string>("TYPE3"));
    EXPECT_EQ(RoomTypeOfRoom(Query, "999"), std::nullopt);
    const std::optional<TRoomTypeGuests> Double = RoomTypeGuests(Query, "102");
    ASSERT_TRUE(Double);
    EXPECT_EQ(Double->Type + "," + Double->Adults + "," + Double->Children, "TYPE2,2,1");
    EXPECT_FALSE(RoomTypeGuests(Query, "999"));
    EXPECT_EQ(GuaranteeIDOf(Query, "Credit Card"), "2");
    EXPECT_EQ(GuaranteeIDOf(Query, "Credit Card' OR '1'='1"), "");
    EXPECT_EQ(TravelAgentIDOf(Query, "Nobody"), "");
    EXPECT_EQ(RoomNumbers(Query).size(), 12);
    EXPECT_FALSE(Query.Active());
}

}  // namespace
