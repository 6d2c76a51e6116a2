// An OR chain of equalities of one column with fixed values, answered by one search of the
// values, answers what the ORs evaluated one by one answer: whole numbers of several widths,
// floats, texts with Greek and case, dates, null columns, null values, duplicates, under NOT,
// beside other terms, and parameters given new values between runs of a kept statement.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "code_page_scope.h"
#include "engine/sql/expression_or_chain.h"
#include "expression_test_support.h"
#include "sql_test_support.h"

namespace {

using TChainSetsScope = TSwitchScope<SKNSetEqualityChainsAsSets>;
using TOneLoopScope = TSwitchScope<SKNSetOrChainsAnsweredInOneLoop>;

// The rows of the table: N integer, S smallint, B largeint, F float, T text, W wide text,
// D date (UTF-8 texts; nullptr a null).
const std::vector<std::vector<const char*>> ChainRows = {
    {"1", "1", "1", "1", "abc", "abc", "16/12/2026"},
    {"2", "3", "1099511627776", "2.5", "ABC", "ABC", "01/01/2026"},
    {"3", nullptr, "-7", "3", "\xce\xa3\xcf\x80\xcf\x8d", "\xce\xa3\xcf\x80\xcf\x8d", nullptr},
    {"40", "40", "40", "40", "\xcf\x83\xcf\x80\xcf\x8d", "\xcf\x83\xcf\x80\xcf\x8d", "31/12/2026"},
    {"41", "-2", "0", "0.1", "x", "x", "01/01/2027"},
    {nullptr, "2", nullptr, nullptr, nullptr, nullptr, "16/12/2026"},
    {"-5", "0", "2", "-5", "", "", "16/12/2026"},
    {"0", "7", "3", "2", "abc ", "abc ", "30/06/2026"},
};

// A table of ChainRows.
std::unique_ptr<TMemoryTable> ChainTable() {
    auto Table = std::make_unique<TMemoryTable>(std::vector<TTestField>{{"N", aftInteger},
                                                                        {"S", aftSmallint},
                                                                        {"B", aftLargeint},
                                                                        {"F", aftDouble},
                                                                        {"T", aftString, 20},
                                                                        {"W", aftWideString, 20},
                                                                        {"D", aftDate}});
    for (const auto& Row : ChainRows) Table->Add(Row);
    return Table;
}

// Column OR Column = v1 OR ... for the values given, each term in parentheses.
std::string ChainOf(const std::string& Column, int From, int To) {
    std::string Text;
    for (int Value = From; Value <= To; ++Value)
        Text += (Text.empty() ? "(" : " OR\r\n(") + Column + " = " + std::to_string(Value) + ")";
    return Text;
}

struct TChainCase {
    std::string Condition;
    // Whether the rows of a non-null column are answered by one search of the values.
    bool Searched;
};

// The three-valued answer (-1 null, 0 false, 1 true) for each row, and the searches made.
std::vector<int> ChainAnswers(TMemoryTable& Table, const std::string& Condition,
                              bool CaseInsensitive, int64_t& Searches) {
    const int64_t Before = EqualityChainSetAnswers();
    TSKNExpression Expression;
    Expression.ParseForFilter(&Table.Cursor(), Condition, CaseInsensitive, false);
    std::vector<int> Answers;
    // Twice over the rows: what the first pass kept serves the second.
    for (int Pass = 0; Pass < 2; ++Pass) {
        for (size_t Row = 0; Row < Table.Count(); ++Row) {
            Table.Select(Row);
            Expression.AssignCursor(&Table.Cursor(), nullptr, nullptr);
            const TSKNVariant* Value = Expression.GetValue(true);
            Answers.push_back(Value->IsNull() ? -1 : (Value->AsBoolean() ? 1 : 0));
        }
    }
    Searches = EqualityChainSetAnswers() - Before;
    return Answers;
}

}  // namespace

TEST(EqualityChainSets, ChainsAnswerAsTheOrsOneByOne) {
    const std::vector<TChainCase> Cases = {
        {"N = 1 OR N = 2", true},
        {"N = 1 OR N = 3 OR N = 41", true},
        {ChainOf("N", 1, 40), true},
        {"(" + ChainOf("N", 13, 52) + ")", true},
        {"1 = N OR N = 2 OR 40 = N", true},
        {"(N = 1 OR N = 2) OR (N = 3 OR (N = -5 OR N = 0))", true},
        {"NOT (N = 1 OR N = 2 OR N = 3)", true},
        {"NOT (" + ChainOf("N", 1, 40) + ")", true},
        {"N = 2 OR N = 2 OR N = 2", true},
        {"N = 1 OR N = NULL OR N = 3", false},
        {"NOT (N = NULL OR N = 1)", false},
        {"N = 1.0 OR N = 2 OR N = 3", false},
        {"N = 2.5 OR N = 3", false},
        {"N = '2' OR N = 3 OR N = '40'", false},
        {"S = 1 OR S = 2 OR S = 3 OR S = 40", true},
        {"B = 1099511627776 OR B = 1 OR B = 3", true},
        // A negative number is a minus over a constant, evaluated as it stands.
        {"B = -7 OR B = 2 OR N = -5 OR N = 0", false},
        {"B = 1 OR N = 2 OR B = 3", false},
        {"N = 1 OR S = 2 OR N = 3 OR S = 40", false},
        {"N = 1 OR N = 2 OR N IS NULL", true},
        {"N IS NULL OR N = 40 OR N = 41", true},
        {"T = 'x' AND (N = 1 OR N = 2 OR N = 41)", true},
        {"(N = 1 OR N = 2) AND (S = 3 OR S = 40)", true},
        {"T LIKE 'a%' OR N = 2 OR N = 3 OR T = 'x' OR N = 40 OR N = 0", true},
        {"N = 1 OR T = 'x' OR N = 3", false},
        {"F = 1 OR F = 2.5 OR F = 3 OR F = -5", false},
        {"F = 0.1 OR F = 2", false},
        {"T = 'abc' OR T = '\xce\xa3\xcf\x80\xcf\x8d' OR T = ''", false},
        {"T = 'ABC' OR T = '\xcf\x83\xcf\x80\xcf\x8d' OR T = NULL", false},
        {"W = 'abc' OR W = '\xce\xa3\xcf\x80\xcf\x8d' OR W = 'x'", false},
        {"D = '16/12/2026' OR D = '01/01/2026' OR D = '01/01/2027'", false},
        {"NOT (D = '16/12/2026' OR D = '31/12/2026')", false},
    };
    for (const char* Page : {"windows-1253", "UTF-8"}) {
        const TCodePageScope CodePage(Page);
        const std::unique_ptr<TMemoryTable> Made = ChainTable();
        TMemoryTable& Table = *Made;
        for (const TChainCase& Case : Cases) {
            for (bool CaseInsensitive : {false, true}) {
                int64_t Searched = 0;
                int64_t SearchedOff = 0;
                std::vector<int> Sets;
                std::vector<int> OneByOne;
                {
                    const TChainSetsScope On(true);
                    Sets = ChainAnswers(Table, Case.Condition, CaseInsensitive, Searched);
                }
                {
                    const TChainSetsScope Off(false);
                    const TOneLoopScope OneLoopOff(false);
                    OneByOne = ChainAnswers(Table, Case.Condition, CaseInsensitive, SearchedOff);
                }
                const std::string Label =
                    std::string(Page) + " " + Case.Condition + (CaseInsensitive ? " nocase" : "");
                EXPECT_EQ(Sets, OneByOne) << Label;
                EXPECT_EQ(Searched > 0, Case.Searched) << Label;
                EXPECT_EQ(SearchedOff, 0) << Label;
            }
        }
    }
}

// A chain of three disjuncts or more answered in one loop, its LIKEs asked for their answers
// alone, answers what the ORs one by one answer: nulls on either side of a LIKE, LIKE beside
// equalities, IS NULL, NOT LIKE, ANDs and NOTs inside and around, wide texts upper-cased with
// Greek final sigma and accents, an empty pattern and a null one.
TEST(EqualityChainSets, ChainsAnsweredInOneLoopAnswerAsTheOrsOneByOne) {
    struct TLoopCase {
        std::string Condition;
        bool OneLoop;
    };
    const std::vector<TLoopCase> Cases = {
        {"T LIKE 'a%' OR T LIKE '%x%' OR W LIKE '%\xce\xa3%'", true},
        {"upper(W) LIKE upper('%\xcf\x82%') OR upper(T) LIKE upper('%b%') OR "
         "upper(W) LIKE upper('%\xcf\x80\xcf\x8d%')",
         true},
        {"upper(T) LIKE '%\xce\xa3%' OR upper(W) LIKE '%ABC %' OR lower(W) LIKE '%\xcf\x83%'",
         true},
        {"T LIKE NULL OR W LIKE '%q%' OR T LIKE '%z%'", true},
        {"T LIKE '' OR W LIKE '' OR T LIKE '%%'", true},
        {"T NOT LIKE 'a%' OR W LIKE 'x' OR N = 3", true},
        {"(T LIKE 'a%' OR N = 2) OR (W LIKE '%x%' OR (N = 40 OR T IS NULL))", true},
        {"N = 1 OR N = 2 OR T LIKE '%\xcf\x80%' OR N = 41", true},
        {"NOT (T LIKE '%b%' OR W LIKE '%c%' OR N = NULL)", true},
        {"(W LIKE '%b%' OR T LIKE '%\xcf\x8d%' OR N IS NULL) AND T = 'x'", true},
        // The AND stops at its first operand on every row but one.
        {"T = 'x' AND (W LIKE '%b%' OR T LIKE '%\xcf\x8d%' OR N IS NULL)", false},
        {"(T LIKE 'A%' AND N = 2) OR W LIKE '%x%' OR (N > 1 AND W LIKE '%\xcf\x8d')", true},
        {"T LIKE '%b%' OR W LIKE '%x%'", false},
        {"T LIKE '%b%' OR (W LIKE '%x%' AND N = 41)", false},
    };
    for (const char* Page : {"windows-1253", "UTF-8"}) {
        const TCodePageScope CodePage(Page);
        const std::unique_ptr<TMemoryTable> Made = ChainTable();
        TMemoryTable& Table = *Made;
        for (const TLoopCase& Case : Cases) {
            for (bool CaseInsensitive : {false, true}) {
                const std::string Label =
                    std::string(Page) + " " + Case.Condition + (CaseInsensitive ? " nocase" : "");
                int64_t Searches = 0;
                std::vector<int> Loop;
                std::vector<int> OneByOne;
                const int64_t Before = SKNOrChainsAnsweredInOneLoopRuns();
                Loop = ChainAnswers(Table, Case.Condition, CaseInsensitive, Searches);
                const int64_t Loops = SKNOrChainsAnsweredInOneLoopRuns() - Before;
                {
                    const TChainSetsScope SetsOff(false);
                    const TOneLoopScope Off(false);
                    OneByOne = ChainAnswers(Table, Case.Condition, CaseInsensitive, Searches);
                    EXPECT_EQ(SKNOrChainsAnsweredInOneLoopRuns() - Before, Loops) << Label;
                }
                EXPECT_EQ(Loop, OneByOne) << Label;
                // Each row of both passes was answered in one loop where the chain is long.
                EXPECT_EQ(Loops >= static_cast<int64_t>(2 * Table.Count()), Case.OneLoop) << Label;
            }
        }
    }
}

namespace {

class EqualityChainSetsSQLTest : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ROOM integer, NAME varchar(20))");
        Run("insert into STAYS values (1, 'Aspen'), (2, 'Birch'), (3, 'Cedar'), (40, 'Daphne'), "
            "(null, 'Elm'), (2, 'Fir')");
    }
};

}  // namespace

// A kept statement whose chain holds parameters reads their new values at each run, once per
// run, and answers what the ORs one by one answer for them.
TEST_F(EqualityChainSetsSQLTest, ParametersGivenNewValuesBetweenRunsAnswerAsTheOrsOneByOne) {
    const std::string Text =
        "select NAME from STAYS where ROOM = :A or :B = ROOM or ROOM = :C or ROOM = 40 "
        "order by NAME";
    using TSet = std::function<void(TParam&)>;
    auto Int = [](int Value) { return TSet([=](TParam& P) { P.SetAsInteger(Value); }); };
    const TSet Null = [](TParam& P) { P.Clear(); };
    const TSet Float = [](TParam& P) { P.SetAsFloat(2.0); };
    const TSet Text3 = [](TParam& P) { P.SetAsString("3"); };
    struct TStep {
        TSet A, B, C;
        bool Searched;
    };
    const std::vector<TStep> Steps = {
        {Int(1), Int(2), Int(3), true},   {Int(3), Int(3), Int(5), true},
        {Int(2), Null, Int(1), false},    {Int(7), Int(8), Int(9), true},
        {Float, Int(1), Int(1), false},   {Text3, Int(1), Int(2), false},
        {Int(40), Int(40), Int(2), true},
    };
    auto Kept = PreparedQuery("Hotel", Text);
    for (size_t Step = 0; Step < Steps.size(); ++Step) {
        const int64_t SearchesBefore = EqualityChainSetAnswers();
        const int64_t MadeBefore = EqualityChainSetsMade();
        Steps[Step].A(*Kept->ParamByName("A"));
        Steps[Step].B(*Kept->ParamByName("B"));
        Steps[Step].C(*Kept->ParamByName("C"));
        Kept->Open();
        const Rows Shown = ShownRows(*Kept);
        Kept->Close();
        const int64_t Searches = EqualityChainSetAnswers() - SearchesBefore;
        const int64_t Made = EqualityChainSetsMade() - MadeBefore;
        Rows OneByOne;
        {
            const TChainSetsScope Off(false);
            auto Fresh = PreparedQuery("Hotel", Text);
            Steps[Step].A(*Fresh->ParamByName("A"));
            Steps[Step].B(*Fresh->ParamByName("B"));
            Steps[Step].C(*Fresh->ParamByName("C"));
            Fresh->Open();
            OneByOne = ShownRows(*Fresh);
            Fresh->Close();
        }
        EXPECT_EQ(Shown, OneByOne) << "step " << Step;
        EXPECT_EQ(Searches > 0, Steps[Step].Searched) << "step " << Step;
        EXPECT_EQ(Made, 1) << "step " << Step;
        if (Step == 0) {
            EXPECT_EQ(Shown, (Rows{"Aspen", "Birch", "Cedar", "Daphne", "Fir"}));
        }
    }
}

// A chain whose tree is edited after its values were kept (a value replaced, a term taken out)
// answers for the tree as it is then.
TEST(EqualityChainSets, AnEditedChainAnswersForTheTreeAsItIsNow) {
    TMemoryTable Table({{"N", aftInteger}});
    for (const char* Value : {"1", "2", "3", "41"}) Table.Add({Value});
    TSKNExpression Expression;
    Expression.ParseForFilter(&Table.Cursor(), "N = 1 OR N = 2 OR N = 3", false, false);
    EXPECT_EQ(Table.Matching(Expression), (std::vector<int>{0, 1, 2}));
    // ((N = 1 OR N = 2) OR N = 3): the last term's value becomes 41.
    TSKNExprNode* Last = Expression.RootNode()->Child(1);
    auto Value = std::make_unique<TSKNExprNodeConst>();
    Value->Value.SetAsInteger(41);
    Last->ReplaceChild(1, std::move(Value));
    EXPECT_EQ(Table.Matching(Expression), (std::vector<int>{0, 1, 3}));
    // The first pair loses its second term.
    Expression.RootNode()->Child(0)->ExtractChild(1);
    EXPECT_EQ(Table.Matching(Expression), (std::vector<int>{0, 3}));
}
