// A table emptied and filled again with as many rows as it had counts as many changes as it did
// before it was emptied. Statements kept across the emptying, and statements prepared anew, show
// the rows the table holds now, never rows or places remembered from before: for one user of
// the file and for several, whether the table is emptied here or by another connection.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "sql_test_support.h"

namespace {

constexpr int EmptiedRowCount = 24;

// The row I of T in a filling: Tag "old" puts the keys in rising order, "new" in falling
// order, so that the same record places hold other keys; CODE repeats and is null on some rows.
std::string EmptiedRow(int I, const std::string& Tag) {
    const int ID = Tag == "old" ? I : EmptiedRowCount + 1 - I;
    const std::string Code = ID % 5 == 0 ? "NULL" : std::to_string(ID % 4);
    return "(" + std::to_string(ID) + ", '" + Tag + "-" + std::to_string(ID) + "', " + Code + ")";
}

void FillEmptied(TSQLRunner& Runner, const std::string& Tag) {
    for (int I = 1; I <= EmptiedRowCount; ++I)
        Runner.Exec("insert into T values " + EmptiedRow(I, Tag));
}

// Statements that read T through its index, through a join, through a subquery and in the
// order its records lie.
const std::vector<std::string> EmptiedTexts = {
    "select ID, NAME from T where ID >= 3 and ID <= 20",
    "select ID, NAME from T where ID = 7",
    "select ID, NAME from T where CODE = 2",
    "select ID, NAME, CODE from T",
    "select S.ID, T.NAME from S join T on T.ID = S.TID",
    "select S.ID from S where exists (select * from T where T.CODE = S.TID)",
    "select count(*), min(NAME), max(NAME) from T",
};

class EmptiedTableTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MultiUser = GetParam();
        TSQLFileTest::SetUp();
        Run("create table T (ID integer, NAME varchar(12), CODE integer)");
        Run("create unique index T_ID on T (ID)");
        Run("create index T_CODE on T (CODE)");
        Run("create table S (ID integer, TID integer)");
        for (int I = 1; I <= 10; ++I)
            Run("insert into S values (" + std::to_string(I) + ", " + std::to_string(I * 3 % 26) +
                ")");
        FillEmptied(*SQL, "old");
    }

    // Each kept statement's rows now against the same text prepared anew.
    void CompareKept(std::vector<std::unique_ptr<TSKNQuery>>& Kept, const std::string& Step) {
        for (size_t i = 0; i < Kept.size(); ++i) {
            Kept[i]->Open();
            const Rows Shown = ShownRows(*Kept[i], "null");
            Kept[i]->Close();
            EXPECT_EQ(Shown, SQL->Select(EmptiedTexts[i], "null"))
                << Step << ": " << EmptiedTexts[i];
        }
    }
};

}  // namespace

TEST_P(EmptiedTableTest, KeptStatementsShowTheRowsOfTheRefilledTable) {
    struct TCase {
        const char* Name;
        const char* Empty;
        bool Elsewhere;
    };
    const std::vector<TCase> Cases = {
        {"truncated here", "truncate table T", false},
        {"truncated by another connection", "truncate table T", true},
        {"all rows deleted here", "delete from T", false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::vector<std::unique_ptr<TSKNQuery>> Kept;
        for (const std::string& Text : EmptiedTexts) Kept.push_back(PreparedQuery("Hotel", Text));
        CompareKept(Kept, "before");
        const Rows Before = SQL->Select("select ID, NAME from T where ID >= 3 and ID <= 20");
        for (const char* Tag : {"new", "old"}) {
            if (Case.Elsewhere && GetParam()) {
                TOtherConnection Other(Dir.File("hotel.skn"));
                Other.SQL.Exec(Case.Empty);
                FillEmptied(Other.SQL, Tag);
            } else {
                Run(Case.Empty);
                FillEmptied(*SQL, Tag);
            }
            CompareKept(Kept, std::string("refilled ") + Tag);
        }
        EXPECT_EQ(SQL->Select("select ID, NAME from T where ID >= 3 and ID <= 20"), Before);
    }
}

INSTANTIATE_TEST_SUITE_P(Users, EmptiedTableTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? std::string("ManyUsers") : std::string("OneUser");
                         });
