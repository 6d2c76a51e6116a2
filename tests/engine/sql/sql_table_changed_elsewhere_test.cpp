// Statements over a table that another connection to the file changed between two statements of
// this one (multi-user): dropped and made again, with the same or another definition, altered,
// indexed. The next statement here reads the table as the file holds it now, also when the
// table is read inside the read of another one (a subquery).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql_test_support.h"

namespace {

class SQLTableChangedElsewhere : public TSQLFileTest {
protected:
    void SetUp() override {
        MultiUser = true;
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, ROOM integer)");
        for (int i = 1; i <= Count; i += 2)
            Run("insert into STAYS values (" + std::to_string(i) + ", " + std::to_string(100 + i) +
                ")");
    }

    // Count rows into T through Runner: ID i and the text Tag-i, in the columns ID and NAME.
    static void Fill(TSQLRunner& Runner, const std::string& Tag) {
        for (int i = 1; i <= Count; ++i)
            Runner.Exec("insert into T (ID, NAME) values (" + std::to_string(i) + ", '" + Tag +
                        "-" + std::to_string(i) + "')");
    }
    static Rows Expected(const std::string& Tag) {
        Rows Result;
        for (int i = 1; i <= Count; ++i)
            Result.push_back(std::to_string(i) + "," + Tag + "-" + std::to_string(i));
        return Result;
    }
    // The rows of STAYS whose ID T holds, read with T inside the read of STAYS.
    static Rows ExpectedStays() {
        Rows Result;
        for (int i = 1; i <= Count; i += 2)
            Result.push_back(std::to_string(i) + "," + std::to_string(100 + i));
        return Result;
    }

    static constexpr int Count = 30;
};

}  // namespace

TEST_F(SQLTableChangedElsewhere, TheNextStatementReadsTheTableAsTheOtherConnectionLeftIt) {
    struct TCase {
        const char* Name;
        // What the other connection runs on T (ID integer, NAME varchar(20), Count rows "old");
        // afterwards it fills T again with Count rows "new".
        std::vector<std::string> Change;
    };
    const std::vector<TCase> Cases = {
        {"dropped and made again alike",
         {"drop table T", "create table T (ID integer, NAME varchar(20))"}},
        {"dropped and made again with another definition and indexes",
         {"drop table T",
          "create table T (NOTE memo, ID integer primary key, NAME varchar(30), NIGHTS integer)",
          "create index T_NAME on T (NAME)"}},
        {"emptied", {"delete from T"}},
        {"altered", {"delete from T", "alter table T add (NIGHTS integer)"}},
        {"indexed", {"delete from T", "create index T_ID on T (ID)"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Run("create table T (ID integer, NAME varchar(20))");
        Fill(*SQL, "old");
        EXPECT_EQ(SQL->Select("select ID, NAME from T"), Expected("old"));
        EXPECT_EQ(SQL->Select("select * from STAYS where exists (select * from T where T.ID = "
                              "STAYS.ID) order by ID"),
                  ExpectedStays());
        {
            TOtherConnection Other(Dir.File("hotel.skn"));
            for (const std::string& Text : Case.Change) Other.SQL.Exec(Text);
            Fill(Other.SQL, "new");
        }
        EXPECT_EQ(SQL->Select("select ID, NAME from T"), Expected("new"));
        EXPECT_EQ(SQL->Select("select * from STAYS where exists (select * from T where T.ID = "
                              "STAYS.ID) order by ID"),
                  ExpectedStays());
        EXPECT_EQ(SQL->Select("select count(*) from T"), Rows{std::to_string(Count)});
        Run("drop table T");
    }
}
