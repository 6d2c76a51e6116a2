// A statement that indexes a stored table for its run (a join key, an ORDER BY column or a GROUP
// BY column no index serves) inside a transaction: the rollback succeeds and leaves the rows and
// the indexes as they were before the transaction, the temporary index answers the rows as they
// are after it, and a commit keeps the transaction's changes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sql_test_support.h"

namespace {

struct TIndexingCase {
    const char* Name;
    // A statement that orders a stored table's rows by columns no index serves.
    const char* Text;
};

const std::vector<TIndexingCase> IndexingCases = {
    {"join key without an index",
     "select STAYS.ID, KIND from STAYS inner join ROOMS on STAYS.ROOM = ROOMS.NO "
     "order by STAYS.ID, KIND"},
    {"join key without an index, outer rows sought",
     "select STAYS.ID, KIND from STAYS inner join ROOMS on STAYS.ROOM = ROOMS.NO "
     "where STAYS.ID = 1 order by STAYS.ID, KIND"},
    {"order by with top", "select top 3 ID, ROOM from STAYS order by ROOM desc, ID"},
    {"order by a column without an index", "select ID, ROOM from STAYS order by ROOM desc, ID"},
    {"group by a column without an index",
     "select ROOM, count(*), sum(ID) from STAYS group by ROOM"},
};

class TransactionTemporaryIndexTest : public TSQLFileTest,
                                      public ::testing::WithParamInterface<bool> {
protected:
    TransactionTemporaryIndexTest() { MultiUser = GetParam(); }

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, ROOM integer, NOTE varchar(20), primary key (ID))");
        Run("create table ROOMS (NO integer, KIND varchar(10))");
        Run("create index BYKIND on ROOMS (KIND)");
        Run("insert into STAYS values (1, 101, 'a'), (2, 102, null), (3, null, 'c'), "
            "(4, 101, 'd'), (5, 104, 'e')");
        Run("insert into ROOMS values (101, 'single'), (102, 'double'), (103, 'suite'), "
            "(101, 'twin'), (null, 'none')");
    }

    // The rows of both tables read through each of their indexes and in stored order.
    Rows Stored() {
        Rows Shown;
        for (const char* Text :
             {"select * from STAYS order by ID", "select * from STAYS where ID >= 2",
              "select * from ROOMS order by KIND", "select count(*) from STAYS",
              "select count(*) from ROOMS"}) {
            Shown.push_back(Text);
            for (const std::string& Row : SQL->Select(Text, "null")) Shown.push_back(Row);
        }
        return Shown;
    }

    // The rows a query component shows for Text.
    static Rows Shown(const char* Text) {
        auto Query = PreparedQuery("Hotel", Text);
        Query->Open();
        Rows Result = ShownRows(*Query, "null");
        Query->Close();
        return Result;
    }

    // Changes in both tables, as a transaction makes them.
    void Change() {
        Run("insert into STAYS values (6, 103, 'f'), (7, 101, 'g')");
        Run("delete from STAYS where ID = 2");
        Run("update STAYS set ROOM = 102 where ID = 5");
        Run("insert into ROOMS values (104, 'loft')");
        Run("delete from ROOMS where KIND = 'twin'");
    }
};

// The statements run before, inside and after a rolled back transaction (each statement made
// before the transaction and each first made inside it), and after a committed one, show what
// the same rows changed outside any transaction show.
TEST_P(TransactionTemporaryIndexTest, RollbackAfterATemporaryIndexLeavesTheTablesAsBefore) {
    for (const TIndexingCase& Case : IndexingCases) {
        for (bool MadeBefore : {true, false}) {
            SCOPED_TRACE(std::string(Case.Name) + (MadeBefore ? ", made before" : ", made inside"));
            const Rows StoredBefore = Stored();
            const Rows Before = Shown(Case.Text);
            ASSERT_FALSE(Before.empty());
            // A statement kept prepared across the transaction.
            auto Kept = PreparedQuery("Hotel", Case.Text);

            Database.StartTransaction();
            if (!MadeBefore) {
                EXPECT_EQ(Shown(Case.Text), Before);
            }
            Change();
            const Rows Changed = Shown(Case.Text);
            EXPECT_NE(Changed, Before);
            Kept->Open();
            EXPECT_EQ(ShownRows(*Kept, "null"), Changed);
            Kept->Close();
            ASSERT_NO_THROW(Database.Rollback());

            EXPECT_EQ(Stored(), StoredBefore);
            EXPECT_EQ(Shown(Case.Text), Before);
            EXPECT_EQ(SQL->Select(Case.Text, "null"), Before);
            Kept->Open();
            EXPECT_EQ(ShownRows(*Kept, "null"), Before);
            Kept->Close();

            // A committed transaction keeps its changes, and the statement shows them.
            Database.StartTransaction();
            Change();
            EXPECT_EQ(Shown(Case.Text), Changed);
            ASSERT_NO_THROW(Database.Commit(false));
            EXPECT_EQ(Shown(Case.Text), Changed);
            Kept->Open();
            EXPECT_EQ(ShownRows(*Kept, "null"), Changed);
            Kept->Close();
            Kept.reset();
            const Rows StoredCommitted = Stored();

            // The file after both holds what it shows: compacted (every table copied with its
            // indexes) and opened again, the rows are the committed ones and the statement
            // shows the same.
            SQL.reset();
            Database.Close();
            Database.CompactDatabase();
            Database.Open();
            SQL = std::make_unique<TSQLRunner>("Hotel");
            EXPECT_EQ(Stored(), StoredCommitted);
            EXPECT_EQ(Shown(Case.Text), Changed);

            // Back to the rows of the start for the next case.
            Run("delete from STAYS");
            Run("delete from ROOMS");
            Run("insert into STAYS values (1, 101, 'a'), (2, 102, null), (3, null, 'c'), "
                "(4, 101, 'd'), (5, 104, 'e')");
            Run("insert into ROOMS values (101, 'single'), (102, 'double'), (103, 'suite'), "
                "(101, 'twin'), (null, 'none')");
            EXPECT_EQ(Stored(), StoredBefore);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Users, TransactionTemporaryIndexTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "MultiUser" : "SingleUser";
                         });

}  // namespace
