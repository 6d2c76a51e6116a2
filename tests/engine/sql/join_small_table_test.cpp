// A join of another join with a small stored table that has no index over its keys makes one
// and seeks that table's rows for each row the other join gives, rather than copying the other
// join's wide rows into a table ordered by the keys to merge them. Every such join shows the
// rows the copy and merge show: inner, left and right joins, keys found once, twice and never,
// nulls on both sides, a filter that keeps no row, grouped and counted, and a statement kept
// across rows changed here and by another connection (the small table's rows too).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/join_operator.h"
#include "sql_test_support.h"

namespace {

constexpr int SmallJoinStayCount = 600;

const std::vector<std::string> SmallTableJoinTexts = {
    // Every column of the three tables, ordered by the small table's key and more.
    "select * from SJSTAYS S join SJGUESTS G on G.CODE = S.GUEST join SJPACKS P on S.PACK = "
    "P.NAME order by P.NAME, S.ID, P.PRICE",
    // No stay joins a package: the filter keeps none.
    "select S.ID, G.NAME, P.PRICE from SJSTAYS S join SJGUESTS G on G.CODE = S.GUEST join "
    "SJPACKS P on S.PACK = P.NAME where P.PRICE > 1000 order by S.ID",
    // A left join keeps the stays no package matches, a right join the packages no stay has.
    "select S.ID, G.NAME, P.NAME, P.PRICE from SJSTAYS S join SJGUESTS G on G.CODE = S.GUEST "
    "left join SJPACKS P on S.PACK = P.NAME order by S.ID, P.PRICE",
    "select P.NAME, P.PRICE, S.ID from SJSTAYS S join SJGUESTS G on G.CODE = S.GUEST right join "
    "SJPACKS P on P.NAME = S.PACK order by P.NAME, P.PRICE, S.ID",
    // The small table named before the join, and two keys.
    "select S.ID, P.PRICE from SJPACKS P join SJGUESTS G on G.GRADE = P.GRADE join SJSTAYS S on "
    "S.GUEST = G.CODE and S.PACK = P.NAME order by S.ID, P.PRICE",
    // Grouped and counted over the joins.
    "select P.NAME, count(*), sum(S.TOTAL), max(G.NAME) from SJSTAYS S join SJGUESTS G on G.CODE "
    "= S.GUEST join SJPACKS P on P.NAME = S.PACK group by P.NAME",
    // A small table with an index over its keys: sought as before, no index made.
    "select S.ID, G.NAME, R.KIND from SJSTAYS S join SJGUESTS G on G.CODE = S.GUEST join SJROOMS "
    "R on R.NO = S.ROOM order by S.ID",
};

class SmallTableJoin : public TShortcutCompareTest {
protected:
    SmallTableJoin() : TShortcutCompareTest(SKNJoinIndexesSmallTable, SmallTableJoinTexts) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table SJSTAYS (ID integer, GUEST integer, ROOM integer, PACK varchar(20), "
            "TOTAL float, NOTE varchar(2000))");
        Run("create index SJBYID on SJSTAYS (ID)");
        Run("create table SJGUESTS (CODE integer, NAME varchar(30), GRADE integer)");
        Run("create index SJBYCODE on SJGUESTS (CODE)");
        Run("create table SJPACKS (NAME varchar(20), PRICE integer, GRADE integer)");
        Run("create table SJROOMS (NO integer, KIND varchar(10))");
        Run("create index SJBYNO on SJROOMS (NO)");
        const std::vector<std::string> Packs = {"'Bed'", "'Half'", "'Full'", "'None'", "NULL"};
        for (int First = 0; First < SmallJoinStayCount; First += 100) {
            std::string Values;
            for (int ID = First; ID < First + 100; ++ID)
                Values += std::string(ID > First ? ", " : "") + "(" + std::to_string(ID) + ", " +
                          (ID % 29 == 0 ? "NULL" : std::to_string((ID * 7) % 97)) + ", " +
                          std::to_string(ID % 9) + ", " + Packs[static_cast<size_t>(ID % 5)] +
                          ", " + std::to_string(ID % 13 * 10) + ", 'stay " + std::to_string(ID) +
                          "')";
            Run("insert into SJSTAYS values " + Values);
        }
        std::string Guests;
        for (int Code = 0; Code < 97; ++Code)
            Guests += std::string(Code ? ", " : "") + "(" + std::to_string(Code) + ", 'Guest " +
                      std::to_string(Code) + "', " + std::to_string(Code % 3) + ")";
        Run("insert into SJGUESTS values " + Guests + ", (NULL, 'Nobody', 1)");
        // 'Half' twice, 'Extra' never stayed on, and a package without a name.
        Run("insert into SJPACKS values ('Bed', 10, 0), ('Half', 20, 1), ('Half', 25, 2), "
            "('Full', 40, 1), ('Extra', 5, 0), (NULL, 1, 2)");
        Run("insert into SJROOMS values (0, 'single'), (1, 'double'), (2, 'twin'), (3, 'suite'), "
            "(4, 'single'), (5, 'double'), (6, 'twin'), (7, 'suite')");
    }

    int64_t MadeFor(const std::string& Text) {
        const int64_t Before = SKNJoinSmallTablesIndexed.load();
        Quick(Text);
        return SKNJoinSmallTablesIndexed.load() - Before;
    }
};

TEST_P(SmallTableJoin, ShowsTheRowsOfTheCopiedAndMergedJoin) {
    // The index is made where the small table has none over its keys (asked first: with one
    // user, an index a join made stays with the table), and not where it has one.
    EXPECT_EQ(MadeFor(SmallTableJoinTexts[0]), 1);
    EXPECT_EQ(MadeFor(SmallTableJoinTexts[6]), 0);
    CompareAll("first");
    // What it shows, spelled out for one statement: each package's stays, 'Half' twice over.
    EXPECT_EQ(Quick("select P.NAME, P.PRICE, count(*) from SJSTAYS S join SJGUESTS G on G.CODE = "
                    "S.GUEST join SJPACKS P on S.PACK = P.NAME group by P.NAME, P.PRICE"),
              (Rows{"Bed,10,115", "Full,40,116", "Half,20,116", "Half,25,116"}));
    Run("update SJSTAYS set PACK = 'Extra' where ID between 10 and 20");
    CompareAll("stays moved to another package");
}

TEST_P(SmallTableJoin, AKeptStatementShowsChangedRowsAsTheCopiedAndMergedJoinDoes) {
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    CompareKept(Kept, "first");
    Run("update SJSTAYS set PACK = 'Full' where ID between 100 and 140");
    Run("insert into SJPACKS values ('None', 0, 1)");
    CompareKept(Kept, "rows changed here");
    for (const char* Change :
         {"delete from SJPACKS where NAME = 'Bed'", "insert into SJPACKS values ('Bed', 12, 2)",
          "update SJSTAYS set PACK = 'Half' where ID between 200 and 230"})
        ChangeElsewhere(Change);
    CompareKept(Kept, "rows changed by another connection");
}

INSTANTIATE_TEST_SUITE_P(Users, SmallTableJoin, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
