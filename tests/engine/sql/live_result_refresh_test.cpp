// A live result standing on a row that another query deletes, or deletes and inserts again,
// shows the table as it is after a refresh, and steps on from where its row was; and a
// statement that fails inside a transaction leaves the connection as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/file/commit_journal.h"
#include "sql_test_support.h"

namespace {

struct TLiveOrderCase {
    const char* Name;
    const char* Text;
};

// Ordered by a stored index or by one the engine makes for the result, with a WHERE an index
// serves, one no index serves, or none.
const std::vector<TLiveOrderCase> LiveOrderCases = {
    {"stored order, indexed where",
     "select * from LINES where STAY = 7 order by DAY desc, NOTE desc, ID"},
    {"temporary order, indexed where", "select * from LINES where STAY = 7 order by DAY"},
    {"temporary order on two columns, indexed where",
     "select * from LINES where STAY = 7 order by KIND, DAY desc"},
    {"temporary order, where without index",
     "select * from LINES where KIND <> 'payment' order by DAY"},
    {"temporary order, no where", "select * from LINES order by DAY, NOTE"},
    {"stored order, no where", "select * from LINES order by DAY desc, NOTE desc, ID"},
};

// What happens to the row the result stands on.
struct TChangeCase {
    const char* Name;
    std::vector<const char*> Statements;
};

const std::vector<TChangeCase> ChangeCases = {
    {"deleted", {"delete from LINES where NOTE = 'Room: 12'"}},
    {"deleted and inserted again",
     {"delete from LINES where NOTE = 'Room: 12'",
      "insert into LINES (STAY, DAY, NOTE, KIND) values (7, '2026-05-06', 'Room: 12', 'room')"}},
    {"every row of its stay deleted", {"delete from LINES where STAY = 7"}},
};

class LiveResultRefreshTest : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table LINES (ID autoinc, STAY integer, DAY date, NOTE varchar(30), "
            "KIND varchar(10), primary key (ID))");
        Run("create index BYSTAY on LINES (STAY)");
        Run("create index BYDAYNOTE on LINES (DAY desc, NOTE desc, ID)");
        Fill();
    }
    void Fill() {
        Run("delete from LINES");
        Run("insert into LINES (STAY, DAY, NOTE, KIND) values "
            "(7, '2026-05-04', 'Minibar', 'extra'), (8, '2026-05-06', 'Room: 20', 'room'), "
            "(7, '2026-05-06', 'Room: 12', 'room'), (7, '2026-05-04', 'Phone', 'extra'), "
            "(7, '2026-05-05', 'Cash', 'payment'), (8, '2026-05-03', 'Cash', 'payment'), "
            "(7, '2026-05-07', 'Laundry', 'extra')");
    }
    // The rows the text shows now, both ways, read by a result of its own.
    static Rows Fresh(const char* Text) {
        auto Query = PreparedQuery("Hotel", Text, true);
        Query->Open();
        Rows Shown;
        AddRowsBothWays(*Query, Shown);
        Query->Close();
        return Shown;
    }
    static bool StandOn(TSKNQuery& Query, const std::string& Note) {
        for (Query.First(); !Query.Eof(); Query.Next())
            if (Query.FieldByName("NOTE")->AsString() == Note) return true;
        return false;
    }
};

TEST_F(LiveResultRefreshTest, ARowDeletedUnderTheResultIsLeftByRefreshAndSteps) {
    for (const TLiveOrderCase& Order : LiveOrderCases) {
        for (const TChangeCase& Change : ChangeCases) {
            SCOPED_TRACE(std::string(Order.Name) + ", " + Change.Name);
            Fill();
            auto Live = PreparedQuery("Hotel", Order.Text, true);
            Live->Open();
            // The rows after the one it stands on, nearest first, then those before it.
            Rows After;
            Rows Before;
            ASSERT_TRUE(StandOn(*Live, "Room: 12"));
            for (Live->Next(); !Live->Eof(); Live->Next()) After.push_back(ShownRow(*Live));
            ASSERT_TRUE(StandOn(*Live, "Room: 12"));
            for (Live->Prior(); !Live->Bof(); Live->Prior()) Before.push_back(ShownRow(*Live));
            ASSERT_TRUE(StandOn(*Live, "Room: 12"));
            for (const char* Statement : Change.Statements) Run(Statement);
            const Rows Expected = Fresh(Order.Text);
            // It goes on from where its row stood: to the row inserted in its place, else to a
            // row that followed it, else to one before it.
            Rows Landings;
            for (const Rows* Side : {&After, &Before}) {
                for (const std::string& Row : *Side)
                    if (std::find(Expected.begin(), Expected.end(), "back " + Row) !=
                        Expected.end())
                        Landings.push_back(Row);
                if (!Landings.empty()) break;
            }
            Rows Shown;
            try {
                Live->Refresh();
                if (!Live->IsEmpty()) {
                    const std::string Landing = ShownRow(*Live);
                    EXPECT_TRUE(Live->FieldByName("NOTE")->AsString() == "Room: 12" ||
                                std::find(Landings.begin(), Landings.end(), Landing) !=
                                    Landings.end())
                        << Landing;
                    Live->Next();
                    Live->Prior();
                }
                AddRowsBothWays(*Live, Shown);
            } catch (const std::exception& Error) {
                ADD_FAILURE() << Error.what();
            }
            EXPECT_EQ(Shown, Expected);
            Live->Close();
        }
    }
}

}  // namespace

namespace {

// Inside a transaction: a live result's refresh over a row deleted under it, and a statement
// the table refuses; each failure or not, the transaction then ends as asked, leaves no journal
// and the next statements run.
TEST_F(LiveResultRefreshTest, AFailureInsideATransactionLeavesTheConnectionUsable) {
    for (bool Commit : {false, true}) {
        SCOPED_TRACE(Commit ? "commit" : "rollback");
        Fill();
        auto Live = PreparedQuery("Hotel", "select * from LINES where STAY = 7 order by DAY", true);
        Live->Open();
        ASSERT_TRUE(StandOn(*Live, "Room: 12"));
        const Rows Before = Fresh("select * from LINES order by ID");
        Database.StartTransaction();
        Run("delete from LINES where NOTE = 'Room: 12'");
        try {
            Live->Refresh();
        } catch (const std::exception& Error) {
            ADD_FAILURE() << Error.what();
        }
        // A key the table already holds.
        EXPECT_NE(RunCode("insert into LINES (ID, STAY) select ID, STAY from LINES where "
                          "NOTE = 'Minibar'"),
                  0);
        if (Commit)
            Database.Commit(true);
        else
            Database.Rollback();
        EXPECT_FALSE(Database.InTransaction());
        EXPECT_TRUE(TSKNCommitJournal(Dir.File("hotel.skn")).IsCleared());
        if (!Commit) {
            EXPECT_EQ(Fresh("select * from LINES order by ID"), Before);
        }
        EXPECT_EQ(RunCode("insert into LINES (STAY, NOTE) values (9, 'Next')"), 0);
        Live->Refresh();
        EXPECT_EQ(Fresh("select * from LINES where STAY = 7 order by DAY").size(),
                  Commit ? 8u : 10u);
        Live->Close();
    }
}

}  // namespace
