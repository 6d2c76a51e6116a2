// SELECT texts with parameters, set again on a query component before each open and run with
// new values (as the program's windows run theirs), keep their statements and plans from one
// open to the next: nothing is parsed, built or planned again. Each open shows what the text
// built as written shows with the same values, live or not, whatever changed between the opens:
// rows, columns added and dropped, an index made or dropped, the table dropped and made again
// with other columns, in a file or in memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/text_forms.h"
#include "sql_test_support.h"

namespace {

TEST(ParamTextFormTest, ALoneSelectWithNamedParametersIsItsOwnFormAsWritten) {
    const struct {
        const char* Text;
        bool Form;
    } Cases[] = {
        {"select * from T where ID = :ID", true},
        {"SELECT * FROM T WHERE A = :a AND B = 5 AND C = 'x' ORDER BY D", true},
        {"select A, B from T where A = :a or (B = :b and C = 'True') order by A", true},
        {"select count(*) from T where D >= :from and D < :to", true},
        {"select * from T where A = ?", false},
        {"select * from T where A = :a; select 2", false},
        {"select * from T where A = :a -- note", false},
        {"select * from T where A = (select max(B) from U where C = :c)", false},
        {"select * into U from T where A = :a", false},
        {"update T set A = :a", false},
        {"insert into T values (:a)", false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        const TSKNTextForm Form = SKNTextForm(Case.Text, true, true);
        EXPECT_EQ(Form.Form, Case.Form ? std::string(Case.Text) : std::string());
        EXPECT_TRUE(Form.Values.empty());
        EXPECT_EQ(Form.ReadsParams, Case.Form);
        // Not asked for, such a text has no form of its own.
        EXPECT_EQ(SKNTextForm(Case.Text, true, false).Form, "");
    }
}

// The table T of each case, in a file or in memory (the parameter).
class ParamFormsQueryTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    std::string DatabaseName() const { return GetParam() ? "MEMORY" : "Hotel"; }
    void TearDown() override {
        TSQLRunner(DatabaseName()).ExecCode("drop table T");
        TSQLFileTest::TearDown();
    }
};

struct TParamRun {
    int ID;
    const char* Name;
};

// Sets Text on Query again, binds the run's values by name and opens it: the code the open
// raised, then its rows.
std::string ParamOpenShown(TSKNQuery& Query, const std::string& Text, const TParamRun& Values) {
    Query.Close();
    Query.SQL().SetText(Text);
    if (TParam* ID = Query.Params().FindParam("ID")) ID->SetAsInteger(Values.ID);
    if (TParam* Name = Query.Params().FindParam("NAME")) Name->SetAsString(Values.Name);
    std::string Result = std::to_string(CodeOf([&] { Query.Open(); })) + ":";
    if (Query.Active())
        for (const std::string& Row : ShownRows(Query, "null")) Result += Row + ";";
    Query.Close();
    return Result;
}

TEST_P(ParamFormsQueryTest, TextsSetAgainWithNewValuesShowWhatTextsBuiltAsWrittenShow) {
    TSQLRunner Control(DatabaseName());
    Control.Exec("create table T (ID integer, NAME varchar(20), AMOUNT float, primary key (ID))");
    Control.Exec(
        "insert into T values (1, 'bee', 1.5), (2, 'cee', null), (3, null, 3.5), "
        "(4, 'bee', 0.5)");
    const std::vector<std::string> Texts = {
        "select * from T where ID = :ID",
        "select NAME, AMOUNT from T where ID >= :ID order by AMOUNT desc, ID",
        "select ID from T where NAME = :NAME or ID = :ID",
        "select count(*), sum(AMOUNT) from T where ID <= :ID",
    };
    const TParamRun Runs[] = {{1, "bee"}, {3, "cee"}, {2, ""}, {99, "Bee"}, {4, "bee"}};
    // Each text on a query of its own, live and not.
    std::vector<std::unique_ptr<TSKNQuery>> Queries;
    for (size_t i = 0; i < 2 * Texts.size(); ++i) {
        Queries.push_back(std::make_unique<TSKNQuery>(nullptr));
        Queries.back()->SetDatabaseName(DatabaseName());
        Queries.back()->SetRequestLive(i % 2 == 1);
    }
    const auto AsWritten = [&](const std::string& Text, const TParamRun& Values, bool Live) {
        const TSetOff<TSKNSQLProcessor::SetPlainFormsKept> Off;
        TSKNQuery Once(nullptr);
        Once.SetDatabaseName(DatabaseName());
        Once.SetRequestLive(Live);
        return ParamOpenShown(Once, Text, Values);
    };
    const std::vector<std::string> Changes = {
        "",
        "insert into T values (5, 'bee', 5.5)",
        "alter table T add (EXTRA integer default 4)",
        "create index ByName on T (NAME)",
        "update T set NAME = 'cee' where ID = 1",
        "drop index T.ByName",
        "alter table T drop AMOUNT",
        "alter table T add (AMOUNT integer default 7)",
        "delete from T where ID = 2",
        "drop table T",
        "create table T (NAME varchar(5), ID integer, AMOUNT integer, OTHER varchar(3))",
        "insert into T values ('bee', 1, 10, 'x'), ('cee', 3, null, 'y'), (null, 4, 40, 'z')",
        "drop table T",
        "create table T (ID integer, AMOUNT float)",
        "insert into T values (1, 2.5), (2, 3.5)",
    };
    for (const std::string& Change : Changes) {
        if (!Change.empty()) Control.Exec(Change);
        for (size_t i = 0; i < Queries.size(); ++i) {
            const std::string& Text = Texts[i / 2];
            const bool Live = i % 2 == 1;
            for (const TParamRun& Values : Runs) {
                SCOPED_TRACE(Change + " / " + Text + (Live ? " (live) / " : " / ") +
                             std::to_string(Values.ID) + " " + Values.Name);
                const std::string Expected = AsWritten(Text, Values, Live);
                const int64_t Kept = TSKNSQLProcessor::KeptRuns();
                EXPECT_EQ(ParamOpenShown(*Queries[i], Text, Values), Expected);
                // With nothing changed since its last open, the statement of a key lookup is
                // the one kept from that open.
                if (Change.empty() && &Values != &Runs[0] && i < 2) {
                    EXPECT_EQ(TSKNSQLProcessor::KeptRuns(), Kept + 1);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileOrMemory, ParamFormsQueryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "Memory" : "File";
                         });

}  // namespace
