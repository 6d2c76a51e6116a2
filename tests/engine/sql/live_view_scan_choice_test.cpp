// A live result steps through its view row by row with the way to scan its first step chose:
// walked forward and backward, with rows changed between steps through the result itself, by
// this connection and by another one, and an index made and dropped on the table, it shows
// what it shows when every step weighs the ways to scan anew.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "engine/sql/fast_paths.h"
#include "engine/storage/core/cursor.h"
#include "sql_test_support.h"

namespace {

// LINES holds 240 rows: STAY (indexed) runs through 0 to 11, AMOUNT (not indexed) is
// sometimes null and repeats.
class LiveViewScanChoice : public TSQLFileTest {
protected:
    LiveViewScanChoice() { MultiUser = true; }
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table LINES (ID integer, STAY integer, NOTE varchar(20), AMOUNT integer, "
            "primary key (ID))");
        Run("create index BYSTAY on LINES (STAY)");
    }
    void Fill() {
        Run("delete from LINES");
        Run("start transaction");
        for (int i = 1; i <= 240; ++i) {
            const std::string Amount = i % 7 == 0 ? "NULL" : std::to_string(i * 13 % 40);
            Run("insert into LINES values (" + std::to_string(i) + ", " + std::to_string(i % 12) +
                ", 'n" + std::to_string(i % 5) + "', " + Amount + ")");
        }
        Run("commit");
    }

    // A change between two steps of the walk: Step counts the rows shown so far, both ways.
    void ChangeAt(int Step, TDataSet& Live) {
        switch (Step) {
            case 3:
                ChangeElsewhere("update LINES set STAY = 5 where ID = 11");
                break;
            case 6:
                Run("delete from LINES where ID = 40");
                break;
            case 9:
                Live.Edit();
                Live.FieldByName("AMOUNT")->SetAsString("3");
                Live.Post();
                break;
            case 12:
                ChangeElsewhere("insert into LINES values (1000, 4, 'x', 5)");
                break;
            case 15:
                Run("create index BYAMOUNT on LINES (AMOUNT)");
                break;
            case 40:
                ChangeElsewhere("update LINES set STAY = 9 where STAY = 6 and ID < 100");
                break;
            case 70:
                Run("drop index LINES.BYAMOUNT");
                break;
            case 90:
                ChangeElsewhere("delete from LINES where STAY = 5 and ID > 150");
                break;
            default:
                break;
        }
    }

    // The rows the live result of Text for stays 3 to 6 shows, forward then backward, with
    // the changes made between its steps.
    Rows Walked(const std::string& Text) {
        Fill();
        auto Live = PreparedQuery("Hotel", Text, true);
        BindParams(*Live, {3, 6});
        Live->Open();
        Rows Shown;
        int Step = 0;
        for (Live->First(); !Live->Eof(); Live->Next()) {
            Shown.push_back(ShownRow(*Live, "null"));
            ChangeAt(++Step, *Live);
        }
        for (Live->Last(); !Live->Bof(); Live->Prior()) {
            Shown.push_back("back " + ShownRow(*Live, "null"));
            ChangeAt(++Step, *Live);
        }
        Live->Close();
        if (Step < 70) Run("drop index LINES.BYAMOUNT");
        return Shown;
    }

    // The rows the live result of Text shows over three opens with other values, each walked
    // a part forward, back and forward again (the second counted first), with changes between opens
    // and between steps, and an index made and dropped between them.
    Rows Reopened(const std::string& Text) {
        Fill();
        auto Live = PreparedQuery("Hotel", Text, true);
        Rows Shown;
        const int Bounds[][2] = {{3, 6}, {5, 9}, {2, 4}};
        int Open = 0;
        for (const auto& Bound : Bounds) {
            BindParams(*Live, {Bound[0], Bound[1]});
            Live->Open();
            // Counted, the view's records are marked in a bitmap its steps then go through.
            if (Open == 1) Shown.push_back("count " + std::to_string(Live->RecordCount()));
            int Step = 0;
            for (Live->First(); !Live->Eof() && Step < 30; Live->Next()) {
                Shown.push_back(std::to_string(Open) + " " + ShownRow(*Live, "null"));
                if (++Step == 10) ChangeElsewhere("update LINES set STAY = 4 where ID = 31");
                if (Step == 20) Run("update LINES set STAY = 8 where ID = 45");
            }
            for (Step = 0; !Live->Bof() && Step < 12; Live->Prior(), ++Step)
                Shown.push_back(std::to_string(Open) + " back " + ShownRow(*Live, "null"));
            // The last steps go forward, as the next open's first search does.
            for (Step = 0; !Live->Eof() && Step < 5; Live->Next(), ++Step)
                Shown.push_back(std::to_string(Open) + " on " + ShownRow(*Live, "null"));
            Live->Close();
            if (Open == 0) Run("create index BYAMOUNT on LINES (AMOUNT)");
            if (Open == 1) Run("drop index LINES.BYAMOUNT");
            ChangeElsewhere("insert into LINES values (" + std::to_string(2000 + Open) + ", " +
                            std::to_string(Bound[1]) + ", 'y', 7)");
            ++Open;
        }
        return Shown;
    }
};

// On a database of one user the statement's table stays open between opens, with its filter
// bound as it was: only the values change. The parameter: the fast path compared, and whether
// the database has several users.
class LiveViewStepPaths : public LiveViewScanChoice,
                          public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
protected:
    LiveViewStepPaths() { MultiUser = std::get<1>(GetParam()); }
};

// The steps of a view take the search conditions its earlier search made rather than making
// them anew from the filter, place the records they find in the view's bitmap where their scan
// stands rather than seeking each one's place, and go on through their index's range from where
// the last step stood rather than searching for its ends and the record's entry: the same rows
// either way.
TEST_P(LiveViewStepPaths, StepsShowTheSameRowsWithThePathOnAndOff) {
    const TSKNFastPath* Path = SKNFindFastPath(std::get<0>(GetParam()));
    ASSERT_NE(Path, nullptr);
    const char* const Texts[] = {
        "select * from LINES where STAY >= :p1 and STAY <= :p2 order by STAY desc",
        "select * from LINES where STAY >= :p1 and STAY <= :p2 order by STAY, ID",
        "select * from LINES where STAY between :p1 and :p2 and NOTE <> 'n2' order by STAY desc",
        "select * from LINES where STAY > :p1 and STAY < :p2 + 3 and AMOUNT >= 10 order by STAY",
    };
    int64_t Taken = 0;
    for (const char* Text : Texts) {
        SCOPED_TRACE(Text);
        for (const bool Walk : {true, false}) {
            const int64_t Before = Path->Runs();
            const Rows Quick = Walk ? Walked(Text) : Reopened(Text);
            Taken += Path->Runs() - Before;
            EXPECT_GT(Quick.size(), 40u);
            Path->Set(false);
            const int64_t Off = Path->Runs();
            const Rows Plain = Walk ? Walked(Text) : Reopened(Text);
            const int64_t OffAfter = Path->Runs();
            Path->Set(true);
            EXPECT_EQ(Plain, Quick);
            EXPECT_EQ(OffAfter, Off);
        }
    }
    EXPECT_GT(Taken, 100);
}

INSTANTIATE_TEST_SUITE_P(Paths, LiveViewStepPaths,
                         ::testing::Combine(::testing::Values("ViewStepsKeepSearchConditions",
                                                              "ScansPlaceWhereTheyStand",
                                                              "RangeStepsKeepPlace"),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& Info) {
                             return std::string(std::get<0>(Info.param)) +
                                    (std::get<1>(Info.param) ? "_MultiUser" : "_SingleUser");
                         });

TEST_F(LiveViewScanChoice, StepsShowTheSameRowsEitherWay) {
    const char* const Texts[] = {
        "select * from LINES where STAY >= :p1 and STAY <= :p2 order by STAY desc",
        "select * from LINES where STAY >= :p1 and STAY <= :p2 order by STAY desc, ID",
        "select * from LINES where STAY >= :p1 and STAY <= :p2 order by AMOUNT desc, ID",
        "select * from LINES where STAY between :p1 and :p2 and NOTE <> 'n2' order by NOTE, ID",
        "select * from LINES where STAY >= :p1 and STAY <= :p2 and AMOUNT >= 10 order by ID desc",
        "select * from LINES where AMOUNT between :p1 and :p2 + 20 order by STAY desc, ID",
    };
    for (const char* Text : Texts) {
        SCOPED_TRACE(Text);
        const int64_t Before = TSKNKeptScanChoice::ViewStepReusesInAll;
        const Rows Kept = Walked(Text);
        EXPECT_GT(TSKNKeptScanChoice::ViewStepReusesInAll, Before);
        EXPECT_GT(Kept.size(), 60u);
        const TSwitchedOff Off(TSKNKeptScanChoice::KeepForViewSteps);
        const int64_t Weighed = TSKNKeptScanChoice::ViewStepReusesInAll;
        EXPECT_EQ(Walked(Text), Kept);
        EXPECT_EQ(TSKNKeptScanChoice::ViewStepReusesInAll, Weighed);
    }
}

}  // namespace
