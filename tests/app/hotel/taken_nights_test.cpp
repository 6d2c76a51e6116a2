// Whether a room is taken on a night, as the sheet's drag, the overlap check and the free-room
// search read it, over blocks, cancellations, splits and check-outs, and the room a guest
// leaves at check-out.

#include "app/hotel/taken_nights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/hotel/check_out.h"

namespace {

constexpr double FirstDay = 46000;  // any day: the nights below count from it

TStayNights StayOf(const char* Room, int From, int Until, TSplitFlag Split = TSplitFlag::Whole,
                   int SplitFrom = 0, const char* SecondRoom = "") {
    TStayNights S;
    S.RoomID = Room;
    S.Arrival = FirstDay + From;
    S.Departure = FirstDay + Until;
    S.Split = Split;
    S.SplittedFrom = SplitFrom == 0 ? 0 : FirstDay + SplitFrom;
    S.SplittedTo = SecondRoom;
    return S;
}

// The stays of one small hotel: nights counted from FirstDay.
std::vector<TStayNights> Hotel() {
    std::vector<TStayNights> Stays;
    Stays.push_back(StayOf("12", 0, 3));                              // nights 0, 1, 2
    Stays.push_back(StayOf("14", 0, 4, TSplitFlag::Split, 2, "20"));  // 14 on 0-1, 20 on 2-3
    TStayNights Cancelled = StayOf("16", 0, 3);
    Cancelled.Cancelled = true;
    Stays.push_back(Cancelled);
    Stays.push_back(StayOf("18", 1, 3, TSplitFlag::Unmarked));
    Stays.push_back(StayOf("22", 5, 7));                              // a room block
    Stays.push_back(StayOf("24", 0, 2, TSplitFlag::Split, 0, "26"));  // no split date: all in 26
    Stays.push_back(StayOf("12", 3, 5));                              // arrives as the first leaves
    // Checked out early on night 2 of 5: the stay ends that day.
    TStayNights Left = StayOf("28", 0, 5);
    Left.Departure = EndOnCheckOut(Left, 5, FirstDay + 2).Departure;
    Stays.push_back(Left);
    // Checked out early on night 1, before its split date 3: in its first room only.
    TStayNights LeftBeforeSplit = StayOf("30", 0, 5, TSplitFlag::Split, 3, "32");
    const TStayEnd End = EndOnCheckOut(LeftBeforeSplit, 5, FirstDay + 1);
    LeftBeforeSplit.Departure = End.Departure;
    if (End.DropsSplit) LeftBeforeSplit.Split = TSplitFlag::Whole;
    Stays.push_back(LeftBeforeSplit);
    return Stays;
}

TEST(TakenNights, EachNightOfEachRoomAsTheCallersReadIt) {
    struct TCase {
        const char* Room;
        int Night;
        bool ForDragAndSearch;  // an unmarked stay holds its room
        bool ForOverlapCheck;   // an unmarked stay holds nothing
    };
    const TCase Cases[] = {
        {"12", -1, false, false},  // the day before the arrival
        {"12", 0, true, true},     // the arrival day's night
        {"12", 2, true, true},     // the last night
        {"12", 3, true, true},     // the departure day: taken by the stay arriving that day
        {"12", 5, false, false},   // the second stay's departure day
        {"14", 1, true, true},     // the split's first room before the split date
        {"14", 2, false, false},   // ... and free from the split date on
        {"20", 1, false, false},   // the second room before the split date
        {"20", 2, true, true},     // ... taken from the split date on
        {"20", 3, true, true},     // ... up to the last night
        {"20", 4, false, false},   // the split's departure day
        {"16", 1, false, false},   // cancelled
        {"18", 1, true, false},    // the stay of neither "True" nor "False"
        {"18", 3, false, false},   // ... its departure day
        {"22", 5, true, true},     // a block
        {"22", 4, false, false},
        {"24", 0, false, false},  // a split without its date is in its second room
        {"26", 0, true, true},
        {" 26", 1, true, true},   // a room ID is a number
        {"28", 1, true, true},    // checked out early: its nights before the check-out day
        {"28", 2, false, false},  // ... and none from it on
        {"28", 4, false, false},
        {"30", 0, true, true},  // checked out before its split date
        {"30", 3, false, false},
        {"32", 3, false, false},  // ... its second room never reached
        {"", 0, false, false},    // no room
        {"99", 0, false, false},  // a room without stays
    };
    const std::vector<TStayNights> Stays = Hotel();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Room) + " night " + std::to_string(Case.Night));
        EXPECT_EQ(NightTaken(Stays, FirstDay + Case.Night, Case.Room, TUnmarkedStay::HoldsItsRoom),
                  Case.ForDragAndSearch);
        EXPECT_EQ(NightTaken(Stays, FirstDay + Case.Night, Case.Room, TUnmarkedStay::HoldsNothing),
                  Case.ForOverlapCheck);
    }
}

TEST(TakenNights, HowAStayHoldsItsRoomsAndTheFirstTakenNight) {
    const TStayNights Split = StayOf("14", 0, 4, TSplitFlag::Split, 2, "20");
    struct TCase {
        int Night;
        TNightHold Hold;
        const char* Room;
    };
    for (const TCase& Case : {TCase{-1, TNightHold::None, ""},
                              {0, TNightHold::FirstPart, "14"},
                              {1, TNightHold::FirstPart, "14"},
                              {2, TNightHold::SecondPart, "20"},
                              {3, TNightHold::SecondPart, "20"},
                              {4, TNightHold::None, ""}}) {
        SCOPED_TRACE(Case.Night);
        const TRoomNight Held =
            RoomHeldOn(Split, FirstDay + Case.Night, TUnmarkedStay::HoldsNothing);
        EXPECT_EQ(Held.Hold, Case.Hold);
        EXPECT_EQ(Held.RoomID, Case.Room);
    }
    EXPECT_EQ(RoomHeldOn(StayOf("12", 0, 2), FirstDay, TUnmarkedStay::HoldsNothing).Hold,
              TNightHold::Whole);

    const std::vector<TStayNights> Stays = Hotel();
    const auto First = [&Stays](const char* Room, int From, int End) {
        const double Night = FirstTakenNight(Stays, FirstDay + From, FirstDay + End, Room,
                                             TUnmarkedStay::HoldsItsRoom);
        return Night < 0 ? -1 : static_cast<int>(Night - FirstDay);
    };
    EXPECT_EQ(First("20", 0, 4), 2);
    EXPECT_EQ(First("14", 2, 9), -1);
    EXPECT_EQ(First("22", 0, 5), -1);  // up to, not including, the block's arrival
    EXPECT_EQ(First("22", 0, 6), 5);
    EXPECT_EQ(First("12", 5, 5), -1);  // no nights
}

TEST(TakenNights, TheRoomAGuestLeaves) {
    struct TCase {
        const char* Name;
        TStayNights Stay;
        const char* Left;
    };
    const TCase Cases[] = {
        {"one room", StayOf("12", 0, 3), "12"},
        {"split from the second night", StayOf("14", 0, 3, TSplitFlag::Split, 1, "20"), "20"},
        {"split for the last night", StayOf("14", 0, 3, TSplitFlag::Split, 2, "20"), "20"},
        {"split on the departure day", StayOf("14", 0, 3, TSplitFlag::Split, 3, "20"), "14"},
        {"split without its date", StayOf("14", 0, 3, TSplitFlag::Split, 0, "20"), "20"},
        {"unmarked", StayOf("18", 0, 2, TSplitFlag::Unmarked), "18"},
        {"no nights", StayOf("12", 2, 2, TSplitFlag::Split, 1, "20"), "12"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(RoomLeft(Case.Stay), Case.Left);
        TStayNights Cancelled = Case.Stay;
        Cancelled.Cancelled = true;
        EXPECT_EQ(RoomLeft(Cancelled), Case.Left);
    }
}

TEST(TakenNights, TheSplitFlagsTexts) {
    EXPECT_EQ(SplitFlagOf("True"), TSplitFlag::Split);
    EXPECT_EQ(SplitFlagOf("False"), TSplitFlag::Whole);
    EXPECT_EQ(SplitFlagOf("true"), TSplitFlag::Split);
    EXPECT_EQ(SplitFlagOf(""), TSplitFlag::Unmarked);
    EXPECT_EQ(SplitFlagOf("Yes"), TSplitFlag::Unmarked);
    EXPECT_TRUE(SameRoom("12", " 12 "));
    EXPECT_FALSE(SameRoom("12", "120"));
    EXPECT_FALSE(SameRoom("", ""));
    EXPECT_TRUE(SameRoom("A", "A"));
    EXPECT_FALSE(SameRoom("12", "A"));
}

}  // namespace
