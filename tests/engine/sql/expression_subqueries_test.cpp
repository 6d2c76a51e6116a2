// Aggregates and subqueries through SELECT statements: grouping with HAVING, the ungrouped
// column checks, IN, EXISTS, ANY / SOME / ALL and scalar subqueries, correlated and not, and
// how often each kind runs.

#include "engine/sql/expression_subqueries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_select.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "relational_operator_test_support.h"
#include "sql_test_support.h"

namespace {

// ROOMS (ID, STOREY, NAME): 1,2,Cedar 2,1,Aspen 3,2,Birch 4,1,Aspen 5,3,Elm, and STAYS
// (ROOM, NIGHTS): 1,3 1,1 3,2 9,4.
class SQLSubquery : public TRoomsTest {
protected:
    void SetUp() override {
        TRoomsTest::SetUp();
        CreateMemoryTable(Memory->Handle(), "STAYS",
                          {{"ROOM", aftInteger}, {"NIGHTS", aftInteger}});
        TSKNTable Filler(nullptr);
        Filler.SetDatabaseName("MEMORY");
        Filler.SetTableName("STAYS");
        Filler.Open();
        for (const auto& [Room, Nights] :
             std::vector<std::pair<int, int>>{{1, 3}, {1, 1}, {3, 2}, {9, 4}}) {
            Filler.Append();
            Filler.FieldByName("ROOM")->SetAsInteger(Room);
            Filler.FieldByName("NIGHTS")->SetAsInteger(Nights);
            Filler.Post();
        }
    }

    Rows Run(const std::string& Text) { return SQL.Select(Text); }
    int32_t RunCode(const std::string& Text, std::string* Message = nullptr) {
        return SQL.ExecCode(Text, Message);
    }

    // Parses Text into Condition and answers its first subquery node, looking at a node
    // before its children and at children in their order (null when there is none).
    TSKNExprNodeSubquery* ParseCondition(const char* Text, TSKNExpression& Condition) {
        Lexers.push_back(std::make_unique<TSKNLexer>(Text, nullptr, true));
        Lexers.back()->GetNextCommand();
        Condition.ParseForBooleanExpression(&SQL.Query, Lexers.back().get());
        std::vector<TSKNExprNode*> Pending{Condition.RootNode()};
        while (!Pending.empty()) {
            TSKNExprNode* Next = Pending.back();
            Pending.pop_back();
            if (auto* Node = dynamic_cast<TSKNExprNodeSubquery*>(Next)) return Node;
            for (int32_t i = Next->ChildCount() - 1; i >= 0; --i) Pending.push_back(Next->Child(i));
        }
        return nullptr;
    }

    TSQLRunner SQL{"MEMORY"};
};

TEST_F(SQLSubquery, AggregatesWithAndWithoutGroupsAndHaving) {
    EXPECT_EQ(Run("select count(*) from rooms where storey > 5"), (Rows{"0"}));
    EXPECT_EQ(Run("select storey, count(*) from rooms where storey > 5 group by storey"), (Rows{}));
    EXPECT_EQ(Run("select storey, count(*), sum(id), avg(id), min(name), max(name), "
                  "count(distinct name) from rooms group by storey"),
              (Rows{"1,2,6,3,Aspen,Aspen,1", "2,2,4,2,Birch,Cedar,2", "3,1,5,5,Elm,Elm,1"}));
    EXPECT_EQ(Run("select storey, count(*) as n from rooms group by storey having count(*) > 1"),
              (Rows{"1,2", "2,2"}));
    EXPECT_EQ(Run("select storey from rooms group by storey having sum(id) > 4"), (Rows{"1", "3"}));
    EXPECT_EQ(Run("select sum(nights) * 2 as twice, count(room) from stays where room < 5"),
              (Rows{"12,3"}));
    EXPECT_EQ(Run("select room, sum(nights) as total from stays group by room order by total "
                  "desc"),
              (Rows{"1,4", "9,4", "3,2"}));
}

TEST_F(SQLSubquery, DistinctOverGroupsShowsEqualGroupRowsOnce) {
    EXPECT_EQ(Run("select distinct storey from rooms group by storey, id"), (Rows{"1", "2", "3"}));
    EXPECT_EQ(Run("select distinct count(*) from rooms group by storey order by 1"),
              (Rows{"1", "2"}));
}

TEST_F(SQLSubquery, UngroupedColumnsAreRefused) {
    EXPECT_EQ(RunCode("select name, count(*) from rooms group by storey"),
              ecGroupBySelectedFieldNotGrouped);
    EXPECT_EQ(RunCode("select name, count(*) from rooms"), ecGroupBySelectedFieldNotGrouped);
    EXPECT_EQ(RunCode("select id + 1, count(*) from rooms group by storey"),
              ecGroupByExpressionInvalid);
    EXPECT_EQ(RunCode("select storey from rooms group by nothing"), ecGroupByFieldInvalid);
}

TEST_F(SQLSubquery, InExistsAndQuantifiedComparisons) {
    EXPECT_EQ(Run("select id from rooms where id in (select room from stays)"), (Rows{"1", "3"}));
    EXPECT_EQ(Run("select id from rooms where id not in (select room from stays)"),
              (Rows{"2", "4", "5"}));
    EXPECT_EQ(Run("select id from rooms r where exists (select * from stays s where s.room = "
                  "r.id)"),
              (Rows{"1", "3"}));
    EXPECT_EQ(Run("select id from rooms where exists (select * from stays where nights > 9)"),
              (Rows{}));
    EXPECT_EQ(Run("select id from rooms where id > all (select room from stays where room < 9)"),
              (Rows{"4", "5"}));
    EXPECT_EQ(Run("select id from rooms where id < any (select room from stays where room < 9)"),
              (Rows{"1", "2"}));
    EXPECT_EQ(Run("select id from rooms where id = some (select room from stays)"),
              (Rows{"1", "3"}));
    // Over no rows both quantifiers answer false.
    EXPECT_EQ(Run("select id from rooms where id > all (select room from stays where room > 99)"),
              (Rows{}));
    EXPECT_EQ(Run("select id from rooms where id > any (select room from stays where room > 99)"),
              (Rows{}));
    // A correlated IN and a correlated quantified comparison.
    EXPECT_EQ(Run("select id from rooms r where 3 in (select nights from stays s where s.room = "
                  "r.id)"),
              (Rows{"1"}));
    EXPECT_EQ(Run("select id from rooms r where id >= all (select room from stays s where "
                  "s.nights = r.storey)"),
              (Rows{"2", "3", "4", "5"}));
}

TEST_F(SQLSubquery, ScalarSubqueriesAndTheirShape) {
    EXPECT_EQ(Run("select id, (select max(nights) from stays) as m from rooms where id < 3"),
              (Rows{"1,4", "2,4"}));
    EXPECT_EQ(Run("select id, (select sum(nights) from stays s where s.room = r.id) as n from "
                  "rooms r"),
              (Rows{"1,4", "2,", "3,2", "4,", "5,"}));
    EXPECT_EQ(Run("select id from rooms where id = (select max(room) from stays where room < 9)"),
              (Rows{"3"}));
    // Inside a value expression any number of rows will do: the first one counts.
    EXPECT_EQ(Run("select id from rooms where id = 1 + (select room from stays)"), (Rows{"2"}));
    std::string Message;
    EXPECT_EQ(RunCode("select id from rooms where id = (select room from stays)", &Message),
              ecSubqueryRowsTooMany);
    EXPECT_NE(Message.find("Subquery must have only one row"), std::string::npos) << Message;
    EXPECT_EQ(RunCode("select id from rooms where id = (select room from stays where room > 99)",
                      &Message),
              ecSubqueryRowMissing);
    EXPECT_NE(Message.find("Subquery must have one row, but it contains 0 rows"), std::string::npos)
        << Message;
    EXPECT_EQ(
        RunCode("select id from rooms where id in (select room, nights from stays)", &Message),
        ecSubqueryFieldCountInvalid);
    EXPECT_NE(Message.find("Subquery must have only one result field, but subquery's "
                           "FieldCount=2"),
              std::string::npos)
        << Message;
}

// IN finds no null; ANY and ALL compare two-valued, a null lower than every value.
TEST_F(SQLSubquery, ANullMatchesNothingInInAndIsTheLowestValueInAQuantifiedComparison) {
    TSKNTable Filler(nullptr);
    Filler.SetDatabaseName("MEMORY");
    Filler.SetTableName("STAYS");
    Filler.Open();
    Filler.Append();
    Filler.FieldByName("NIGHTS")->SetAsInteger(5);
    Filler.Post();
    EXPECT_EQ(Run("select nights from stays where room in (select room from stays)"),
              (Rows{"3", "1", "2", "4"}));
    EXPECT_EQ(Run("select nights from stays where room < any (select room from stays)"),
              (Rows{"3", "1", "2", "5"}));
    EXPECT_EQ(Run("select nights from stays where room <= all (select room from stays)"),
              (Rows{"5"}));
}

TEST_F(SQLSubquery, ACorrelatedExistsRunsForEveryOuterRowAnotherOnlyOnce) {
    struct {
        const char* Text;
        bool Correlated;
        int64_t Runs;
        int Matches;
    } Cases[] = {
        {"exists (select * from stays s where s.room = r.id)", true, 5, 2},
        {"exists (select * from stays s where s.nights > 3)", false, 1, 5},
        {"r.id in (select room from stays)", false, 1, 2},
    };
    for (const auto& Case : Cases) {
        auto Rooms = RoomsAO("R");
        TSKNExpression Condition;
        TSKNExprNodeSubquery* Node = ParseCondition(Case.Text, Condition);
        ASSERT_NE(Node, nullptr) << Case.Text;
        EXPECT_EQ(Node->Correlated(), Case.Correlated) << Case.Text;
        Condition.AssignAO(Rooms.get(), nullptr, nullptr);
        int Matches = 0;
        for (Rooms->First(); !Rooms->Eof(); Rooms->Next()) Matches += Condition.GetResult();
        EXPECT_EQ(Matches, Case.Matches) << Case.Text;
        EXPECT_EQ(Node->RunCount(), Case.Runs) << Case.Text;
    }
}

// A query naming a column by a table its FROM does not give is known correlated without being
// built; any other is built once to find out, and answers as before either way.
TEST_F(SQLSubquery, AColumnOfATableOutsideTheFromMakesAQueryCorrelatedWithoutABuild) {
    struct {
        const char* Text;
        bool Correlated;
        bool Built;
    } Cases[] = {
        {"exists (select * from stays s where s.room = r.id)", true, false},
        {"exists (select * from stays s where r.storey = 2 and s.room = r.id)", true, false},
        {"exists (select * from stays s where s.nights > 3)", false, true},
        {"exists (select * from stays where stays.room = 1)", false, true},
        {"exists (select * from stays S where s.room = 1)", false, true},
        {"exists (select * from stays s join rooms q on q.id = s.room where q.storey = "
         "r.storey)",
         true, false},
        {"exists (select * from stays s join rooms q on q.id = s.room where q.storey = 2)", false,
         true},
        // A query inside names tables of its own: built to find out.
        {"exists (select * from stays s where exists (select * from rooms q where q.id = "
         "s.room))",
         false, true},
        {"exists (select * from stays s where s.room = r.id and exists (select * from rooms q "
         "where q.id = s.room))",
         true, true},
        {"r.id in (select room from stays)", false, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        auto Rooms = RoomsAO("R");
        TSKNExpression Condition;
        TSKNExprNodeSubquery* Node = ParseCondition(Case.Text, Condition);
        ASSERT_NE(Node, nullptr) << Case.Text;
        const int64_t Builds = TSKNExprNodeSubquery::CorrelationBuildsOnThread();
        EXPECT_EQ(Node->Correlated(), Case.Correlated) << Case.Text;
        EXPECT_EQ(TSKNExprNodeSubquery::CorrelationBuildsOnThread() - Builds, Case.Built ? 1 : 0)
            << Case.Text;
        // The same condition over the rooms, with the query run for each row, answers alike.
        const std::string Plain = std::string("select id from rooms r where ") + Case.Text;
        std::string Inner = Case.Text;
        for (size_t At = Inner.find("select "); At != std::string::npos;
             At = Inner.find("select ", At + 16))
            Inner.replace(At, 7, "select distinct ");
        const std::string Distinct = std::string("select id from rooms r where ") + Inner;
        EXPECT_EQ(Run(Plain + " order by id"), Run(Distinct + " order by id")) << Case.Text;
    }
}

// Each case: the IDs of the rooms the condition holds for ("!" after one whose row raised an
// error) and how often the subquery was built for its five runs.
TEST_F(SQLSubquery, ACorrelatedQueryOverOneTableIsBuiltOnceAndRunWithEachOuterRow) {
    struct {
        const char* Text;
        const char* Matches;
        int64_t Builds;
    } Cases[] = {
        {"exists (select * from stays s where s.room = r.id)", "1 3", 1},
        {"exists (select room from stays s where s.room = r.id and s.nights > r.storey)", "1", 1},
        {"r.id in (select s.room from stays s where s.nights = r.storey + 1)", "1", 1},
        {"not exists (select nights from stays where stays.room = r.id)", "2 4 5", 1},
        // A scalar query must give one row: the rooms with none or two stays fail, and every
        // row after a failed one is still answered with its own values.
        {"(select nights from stays s where s.room = r.id) > 1", "1! 2! 3 4! 5!", 1},
        // The same questions through queries that do not read the table as it is are built
        // again for every row and answer the same.
        {"exists (select distinct * from stays s where s.room = r.id)", "1 3", 5},
        {"exists (select room from stays s where s.room = r.id and s.nights > r.storey "
         "order by nights)",
         "1", 5},
        {"(select count(*) from stays s where s.room = r.id) = 2", "1", 5},
    };
    for (const auto& Case : Cases) {
        auto Rooms = RoomsAO("R");
        TSKNExpression Condition;
        TSKNExprNodeSubquery* Node = ParseCondition(Case.Text, Condition);
        ASSERT_NE(Node, nullptr) << Case.Text;
        Condition.AssignAO(Rooms.get(), nullptr, nullptr);
        std::string Matches;
        for (Rooms->First(); !Rooms->Eof(); Rooms->Next()) {
            TSKNVariant ID;
            Rooms->GetFieldValue(ID, 0, false, true);
            try {
                if (Condition.GetResult())
                    Matches += (Matches.empty() ? "" : " ") + ID.AsAnsiString();
            } catch (const ESKNException& E) {
                EXPECT_TRUE(E.NativeError == ecSubqueryRowsTooMany ||
                            E.NativeError == ecSubqueryRowMissing)
                    << Case.Text;
                Matches += (Matches.empty() ? "" : " ") + ID.AsAnsiString() + "!";
            }
        }
        EXPECT_EQ(Matches, Case.Matches) << Case.Text;
        EXPECT_EQ(Node->RunCount(), 5) << Case.Text;
        EXPECT_EQ(Node->BuildCount(), Case.Builds) << Case.Text;
    }
}

}  // namespace

// IDs of ROOMS through Levels subqueries, each inside the one before.
std::string NestedSubqueries(int32_t Levels) {
    std::string Text = "select id from rooms";
    for (int32_t i = 0; i < Levels; ++i) Text += " where id in (select id from rooms";
    Text += " where id = 2";
    return Text + std::string(static_cast<size_t>(Levels), ')');
}

TEST_F(SQLSubquery, DeeplyNestedSubqueriesRunOrAreRefusedWithoutExponentialWork) {
    // Each level used to check whether its query is correlated by building it again, with every
    // level inside it: twice the work per level, so a few dozen levels never finished.
    EXPECT_EQ(Run(NestedSubqueries(SKNMaxSubqueryNesting)), (Rows{"2"}));
    EXPECT_EQ(Run("select name from rooms where exists (select * from stays where room = id and "
                  "nights in (" +
                  NestedSubqueries(SKNMaxSubqueryNesting - 2).replace(0, 9, "select 1 +") + "))"),
              (Rows{"Cedar"}))
        << "a correlated query over a deep uncorrelated one";
    std::string Message;
    EXPECT_EQ(RunCode(NestedSubqueries(SKNMaxSubqueryNesting + 1), &Message),
              ecSubqueriesNestedTooDeeply);
    EXPECT_NE(Message.find("more than 16 levels"), std::string::npos) << Message;
    EXPECT_EQ(RunCode(NestedSubqueries(120)), ecSubqueriesNestedTooDeeply);
}
