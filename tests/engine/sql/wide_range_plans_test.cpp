// A filter on an indexed column whose index range holds most of the table, read in another
// index's order (an ORDER BY, or a join's seeks of a key): the search walks the table in that
// order and tests the filter on every record rather than reading the range scattered and placing
// each record in the order; a range that holds few records is still read. Both give the same
// rows, live or not, forward and backward, over nulls, empty texts and Greek and Latin names.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/storage/tables/table_data.h"
#include "sql_test_support.h"

namespace {

// GUESTS holds 400 rows, each column but NOTE indexed: CODE unique ("BLOCKED" on one row),
// SURNAME null or empty on some, COUNTRY null on one row in twenty and "CY" on one in forty,
// CITY in either case. STAYS holds 1,200 stays of those guests, indexed by guest and by day.
class WideRangePlans : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table GUESTS (CODE widestring(10), SURNAME widestring(30), "
            "COUNTRY widestring(20), CITY widestring(20), NOTE widestring(200), "
            "primary key (CODE))");
        Run("create index GUESTS_SURNAME on GUESTS (SURNAME)");
        Run("create index GUESTS_COUNTRY on GUESTS (COUNTRY)");
        Run("create index GUESTS_CITY on GUESTS (CITY nocase)");
        Run("create table STAYS (ID integer, GUEST widestring(10), ARRIVAL integer, "
            "primary key (ID))");
        Run("create index STAYS_GUEST on STAYS (GUEST)");
        Run("create index STAYS_ARRIVAL on STAYS (ARRIVAL)");
        static const char* const Surnames[] = {"'Παπαδοπούλου'", "'Smith'", "''",       "'ΑΛΕΞΊΟΥ'",
                                               "NULL",           "'smith'", "'Élodie'", "'Zervas'"};
        static const char* const Countries[] = {"'GR'", "'DE'", "'Ελλάδα'", "'FR'", "'GB'"};
        static const char* const Cities[] = {"'Athens'", "'athens'", "'Βόλος'", "'Berlin'"};
        Run("start transaction");
        for (int i = 1; i <= 400; ++i) {
            const std::string Code = i == 9 ? "BLOCKED" : "G" + std::to_string(1000 + i * 7 % 400);
            const std::string Country = i % 20 == 0   ? "NULL"
                                        : i % 40 == 1 ? "'CY'"
                                                      : Countries[i % 5];
            Run("insert into GUESTS values ('" + Code + "', " + Surnames[i % 8] + ", " + Country +
                ", " + Cities[i % 4] + ", 'note " + std::to_string(i) + "')");
        }
        for (int i = 1; i <= 1200; ++i)
            Run("insert into STAYS values (" + std::to_string(i) + ", 'G" +
                std::to_string(1000 + i * 13 % 400) + "', " + std::to_string(i % 300) + ")");
        Run("commit");
    }
};

struct TWideRangeCase {
    const char* Text;
    // Whether a range of one index is read in another index's order.
    bool RangeReadInOtherOrder;
};

const TWideRangeCase WideRangeCases[] = {
    {"select SURNAME from GUESTS where CODE <> 'BLOCKED' and SURNAME <> '' order by CODE", false},
    {"select CODE, COUNTRY from GUESTS where COUNTRY <> '' order by CODE", false},
    {"select CODE, SURNAME from GUESTS where SURNAME > 'A' order by COUNTRY", false},
    {"select CODE from GUESTS where COUNTRY is not null and COUNTRY <> 'GR' order by CODE", false},
    {"select CODE, SURNAME from GUESTS where SURNAME like '%i%' and COUNTRY <> '' order by CODE",
     false},
    {"select CODE, SURNAME from GUESTS where COUNTRY = 'CY' and SURNAME like 'S%' order by CODE",
     true},
    {"select * from GUESTS where COUNTRY = 'CY' order by CODE", true},
    {"select CODE from GUESTS where COUNTRY = 'CY' and SURNAME <> '' order by CODE", true},
};

Rows WideRangeRows(const std::string& Text, bool Live) {
    auto Query = PreparedQuery("Hotel", Text, Live);
    Query->Open();
    Rows Shown = ShownRows(*Query, "null");
    // A live result read back from its end shows the same rows the other way round.
    if (Live) {
        Rows Back;
        for (Query->Last(); !Query->Bof(); Query->Prior()) Back.push_back(ShownRow(*Query, "null"));
        Shown.insert(Shown.end(), Back.rbegin(), Back.rend());
    }
    Query->Close();
    return Shown;
}

TEST_F(WideRangePlans, ARangeOfMostOfTheTableIsWalkedInTheOrderAsked) {
    for (const bool Live : {false, true})
        for (const TWideRangeCase& Case : WideRangeCases) {
            SCOPED_TRACE(std::string(Case.Text) + (Live ? " (live)" : ""));
            const int64_t Before = SKNOtherOrderRangeScans();
            const Rows Walked = WideRangeRows(Case.Text, Live);
            EXPECT_EQ(SKNOtherOrderRangeScans() > Before, Case.RangeReadInOtherOrder);
            EXPECT_FALSE(Walked.empty());
            const TSetOff<SKNSetOtherOrderRangesWeighedByRecord> ByShare;
            const int64_t Ranged = SKNOtherOrderRangeScans();
            EXPECT_EQ(WideRangeRows(Case.Text, Live), Walked);
            // Weighed at each record's share of a page, every such range was read.
            EXPECT_GT(SKNOtherOrderRangeScans(), Ranged);
        }
}

TEST_F(WideRangePlans, AJoinSeeksTheGuestsWhoseFilterHoldsMostOfThem) {
    const char* const Texts[] = {
        "select S.ID, G.CODE, G.COUNTRY from STAYS S join GUESTS G on S.GUEST = G.CODE "
        "where S.ARRIVAL between 100 and 104 and G.COUNTRY <> '' order by S.ID",
        "select S.ID, G.SURNAME from STAYS S join GUESTS G on S.GUEST = G.CODE "
        "where S.ARRIVAL >= 290 and G.SURNAME <> '' order by G.SURNAME desc, S.ID",
        "select S.ID, G.CITY from GUESTS G join STAYS S on G.CODE = S.GUEST "
        "where G.COUNTRY > 'A' and S.ARRIVAL = 7 order by S.ID",
    };
    for (const bool Live : {false, true})
        for (const char* Text : Texts) {
            SCOPED_TRACE(std::string(Text) + (Live ? " (live)" : ""));
            const int64_t Left = SKNRangesLeftToStoredOrder();
            const int64_t Before = SKNOtherOrderRangeScans();
            const Rows Sought = WideRangeRows(Text, Live);
            EXPECT_GT(SKNRangesLeftToStoredOrder(), Left);
            EXPECT_EQ(SKNOtherOrderRangeScans(), Before);
            EXPECT_FALSE(Sought.empty());
            const TSetOff<SKNSetOtherOrderRangesWeighedByRecord> ByShare;
            EXPECT_EQ(WideRangeRows(Text, Live), Sought);
        }
}

// Each step of a view walked in the cursor's order walks on from the last without weighing the
// view's conditions again, until the view, the table or its indexes change: the rows are those
// every step weighing them shows, also when rows change or an index is made part of the way. A
// view read through an index range weighs its conditions at every step as before.
TEST_F(WideRangePlans, StepsOfAWalkedViewWalkOnWithoutWeighingItsConditionsAgain) {
    struct TWalkCase {
        const char* Text;
        bool Walked;
    };
    const TWalkCase Cases[] = {
        {"select CODE, SURNAME from GUESTS where CODE <> 'BLOCKED' and SURNAME <> '' "
         "order by CODE",
         true},
        {"select CODE, COUNTRY from GUESTS where COUNTRY <> 'GR' order by SURNAME", true},
        {"select CODE, CITY from GUESTS where upper(CITY) like '%ΒΌ%' or SURNAME is null "
         "order by CODE",
         true},
        {"select CODE from GUESTS where NOTE like 'note 1%' order by COUNTRY desc", true},
        {"select CODE, NOTE from GUESTS where COUNTRY = 'CY' order by CODE", false},
    };
    Run("create index GUESTS_NOTE on GUESTS (NOTE)");
    for (const TWalkCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        // A result that is not live, run twice, then steps through a live result forward and
        // back, a row changed and an index made part of the way.
        bool RunAgainWalkedOn = false;
        auto StepsWithChanges = [&] {
            Run("update GUESTS set SURNAME = 'Walker', COUNTRY = 'CY' where CODE = 'G1003'");
            Run("drop index GUESTS.GUESTS_NOTE");
            Rows Shown;
            // A result that is not live, run again after a change: the statement kept for it
            // walks on as well.
            auto Copied = PreparedQuery("Hotel", Case.Text, false);
            for (int Round = 0; Round < 2; ++Round) {
                const int64_t Unweighed = SKNWalkStepsUnplanned();
                Copied->Open();
                for (const std::string& Row : ShownRows(*Copied, "null")) Shown.push_back(Row);
                Copied->Close();
                if (Round == 1) RunAgainWalkedOn = SKNWalkStepsUnplanned() > Unweighed;
                Run("update GUESTS set NOTE = 'note 1 again' where CODE = 'G1010'");
            }
            auto Query = PreparedQuery("Hotel", Case.Text, true);
            Query->Open();
            int Step = 0;
            for (Query->First(); !Query->Eof(); Query->Next(), ++Step) {
                Shown.push_back(ShownRow(*Query, "null"));
                if (Step == 3) Run("update GUESTS set SURNAME = '' where CODE = 'G1003'");
                if (Step == 6) Run("create index GUESTS_NOTE on GUESTS (NOTE)");
            }
            if (Step <= 6) Run("create index GUESTS_NOTE on GUESTS (NOTE)");
            for (Query->Last(); !Query->Bof(); Query->Prior())
                Shown.push_back(ShownRow(*Query, "null"));
            Query->Close();
            return Shown;
        };
        const int64_t Before = SKNWalkStepsUnplanned();
        const Rows Walked = StepsWithChanges();
        EXPECT_EQ(SKNWalkStepsUnplanned() > Before, Case.Walked);
        EXPECT_EQ(RunAgainWalkedOn, Case.Walked);
        EXPECT_GT(Walked.size(), 12u);
        const TSetOff<SKNSetWalkStepsPlannedOnce> Weighed;
        const int64_t Unplanned = SKNWalkStepsUnplanned();
        EXPECT_EQ(StepsWithChanges(), Walked);
        EXPECT_EQ(SKNWalkStepsUnplanned(), Unplanned);
    }
}

// A range of one index read in another's order tests the parts of each record its tests read
// before it reads the record whole, for those they keep alone: the rows, live or not, forward
// and back, with a row changed on the way, are those of reading every record whole.
TEST_F(WideRangePlans, TheTestedPartsOfEachRecordAreReadBeforeTheWholeRecord) {
    struct TPartsCase {
        const char* Text;
        // Whether the records are tested on their parts first.
        bool PartsFirst;
    };
    const TPartsCase Cases[] = {
        {"select CODE, SURNAME from GUESTS where COUNTRY = 'CY' and SURNAME like 'S%' "
         "order by CODE",
         true},
        {"select * from GUESTS where COUNTRY = 'CY' and (SURNAME is null or NOTE like '%1%') "
         "order by CODE desc",
         true},
        {"select CODE, CITY from GUESTS where COUNTRY = 'CY' and upper(CITY) = 'ATHENS' "
         "order by SURNAME",
         true},
        {"select * from GUESTS where COUNTRY = 'CY' order by CODE", false},
    };
    for (const TPartsCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        // Each run starts from the same guest G1007, changed on the way.
        auto Shown = [&] {
            Run("update GUESTS set COUNTRY = 'CY', SURNAME = NULL, CITY = 'Berlin', "
                "NOTE = 'note 0' where CODE = 'G1007'");
            Rows All = WideRangeRows(Case.Text, false);
            auto Query = PreparedQuery("Hotel", Case.Text, true);
            Query->Open();
            int Step = 0;
            for (Query->First(); !Query->Eof(); Query->Next(), ++Step) {
                All.push_back(ShownRow(*Query, "null"));
                if (Step == 1)
                    Run("update GUESTS set SURNAME = 'Sandy', CITY = 'athens', NOTE = "
                        "'note 1' where CODE = 'G1007'");
            }
            for (Query->Last(); !Query->Bof(); Query->Prior())
                All.push_back(ShownRow(*Query, "null"));
            Query->Close();
            return All;
        };
        const int64_t Before = SKNTestedPartsReadFirstRuns();
        const Rows PartsFirst = Shown();
        EXPECT_EQ(SKNTestedPartsReadFirstRuns() > Before, Case.PartsFirst);
        EXPECT_GT(PartsFirst.size(), 4u);
        const TSetOff<SKNSetTestedPartsReadFirst> Whole;
        const int64_t Off = SKNTestedPartsReadFirstRuns();
        EXPECT_EQ(Shown(), PartsFirst);
        EXPECT_EQ(SKNTestedPartsReadFirstRuns(), Off);
    }
}

}  // namespace
