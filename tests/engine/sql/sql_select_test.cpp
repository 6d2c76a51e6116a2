// SELECT over one stored table, run through the statement processor: the select list and its
// column names, WHERE, ORDER BY by name, alias and position, TOP, DISTINCT, live results and
// copies, SELECT ... INTO, and the syntax errors of a SELECT.

#include "engine/sql/sql_select.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "relational_operator_test_support.h"
#include "sql_test_support.h"

namespace {

using TSelectNames = std::vector<std::string>;

// ROOMS (ID, STOREY, NAME): 1,2,Cedar 2,1,Aspen 3,2,Birch 4,1,Aspen 5,3,Elm.
class SQLSelect : public TRoomsTest {
protected:
    // Runs Text and answers the rows of its result.
    Rows Run(const std::string& Text, bool Live = false) {
        SQL.Processor.SetRequestLive(Live);
        return SQL.Select(Text);
    }
    int32_t RunCode(const std::string& Text, std::string* Message = nullptr) {
        return SQL.ExecCode(Text, Message);
    }
    TDataSet& Result() { return *SQL.Result(); }
    TSKNAO* Root() {
        return dynamic_cast<TSKNSQLCursorCommand&>(*SQL.Processor.Statement()).RootAO();
    }

    TSQLRunner SQL{"MEMORY"};
};

TEST_F(SQLSelect, SelectsColumnsRowsAndNamesFromOneTable) {
    EXPECT_EQ(Run("select * from rooms"),
              (Rows{"1,2,Cedar", "2,1,Aspen", "3,2,Birch", "4,1,Aspen", "5,3,Elm"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"ID", "STOREY", "NAME"}));

    EXPECT_EQ(Run("select name, id from rooms where storey = 1 and id > 2"), (Rows{"Aspen,4"}));
    // Columns are named as the select list writes them.
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"name", "id"}));

    // A repeated column gets the first free name of its own with a number.
    EXPECT_EQ(Run("select id, id, name, id from rooms where id = 5"), (Rows{"5,5,Elm,5"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"id", "id_1", "name", "id_2"}));
    Run("select id, id as x, id from rooms");
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"id", "x", "id_1"}));

    EXPECT_EQ(Run("select id * 10 as big, name n from rooms where id < 3"),
              (Rows{"10,Cedar", "20,Aspen"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"big", "n"}));
    EXPECT_EQ(Run("select r.name from rooms r where r.id = 3"), (Rows{"Birch"}));
}

TEST_F(SQLSelect, OrdersByNameAliasAndPositionEitherWay) {
    EXPECT_EQ(Run("select name, id from rooms order by name, id desc"),
              (Rows{"Aspen,4", "Aspen,2", "Birch,3", "Cedar,1", "Elm,5"}));
    EXPECT_EQ(Run("select id as room from rooms order by room desc"),
              (Rows{"5", "4", "3", "2", "1"}));
    EXPECT_EQ(Run("select * from rooms order by 2 desc, 1 asc"),
              (Rows{"5,3,Elm", "1,2,Cedar", "3,2,Birch", "2,1,Aspen", "4,1,Aspen"}));
    // A sort column outside the select list.
    EXPECT_EQ(Run("select name from rooms order by storey, id"),
              (Rows{"Aspen", "Aspen", "Cedar", "Birch", "Elm"}));
    EXPECT_EQ(Run("select id from rooms order by rooms.name desc, id"),
              (Rows{"5", "1", "3", "2", "4"}));
    // The ORDER BY after a parenthesised query orders the whole statement.
    EXPECT_EQ(Run("(select id, name from rooms where id < 4) order by name desc"),
              (Rows{"1,Cedar", "3,Birch", "2,Aspen"}));

    std::string Message;
    EXPECT_EQ(RunCode("select id from rooms order by nothing", &Message),
              ecSQLOrderByColumnNotFound);
    EXPECT_EQ(Message.rfind("Column 'nothing' from ORDER BY clause not found", 0), 0u) << Message;
    EXPECT_EQ(RunCode("select id, name from rooms order by 3"), ecAOOrderByFieldNumberInvalid);
    EXPECT_EQ(RunCode("select id from rooms order by 0"), ecAOOrderByFieldNumberInvalid);
}

TEST_F(SQLSelect, TopWithAndWithoutOrderAndDistinct) {
    EXPECT_EQ(Run("select top 2 id from rooms"), (Rows{"1", "2"}));
    EXPECT_EQ(Run("select top 2 name from rooms order by name desc"), (Rows{"Elm", "Cedar"}));
    EXPECT_EQ(Run("select distinct top 3 name from rooms order by name"),
              (Rows{"Aspen", "Birch", "Cedar"}));
    EXPECT_EQ(Run("select distinct storey from rooms order by storey desc"), (Rows{"3", "2", "1"}));
    EXPECT_EQ(Run("select top 2, 3 id from rooms"), (Rows{"3", "4"}));
    EXPECT_EQ(Run("select top 0 id from rooms"), (Rows{}));
    EXPECT_EQ(Run("select top 9 id from rooms where storey = 1"), (Rows{"2", "4"}));
}

// A select-list alias stands for its column in WHERE only where the table has no column of
// that name: it never hides a real column.
TEST_F(SQLSelect, AnAliasInWhereNeverHidesARealColumn) {
    EXPECT_EQ(Run("select id as num from rooms where num > 3"), (Rows{"4", "5"}));
    // ROOMS has a column STOREY: the condition reads it, not the aliased ID.
    EXPECT_EQ(Run("select id as storey from rooms where storey = 3"), (Rows{"5"}));
    EXPECT_EQ(Run("select id as storey from rooms where storey = 2"), (Rows{"1", "3"}));
}

TEST_F(SQLSelect, ALiveRequestOverOneTableGivesTheStoredTableItself) {
    Run("select * from rooms where storey = 2", true);
    ASSERT_TRUE(Root()->IsAOTable());
    EXPECT_FALSE(SQL.Processor.ReadOnly());
    EXPECT_FALSE(SQL.Processor.Statement()->GetResultCursor()->ReadOnly());
    auto& Live = dynamic_cast<TSKNTable&>(Result());
    Live.First();
    Live.Edit();
    Live.FieldByName("NAME")->SetAsString("Oak");
    Live.Post();
    SQL.Processor.SetRequestLive(false);
    EXPECT_EQ(Run("select name from rooms where id = 1"), (Rows{"Oak"}));

    // Without the request the result is a copy: editing is refused and the table unchanged.
    EXPECT_FALSE(Root()->IsAOTable());
    EXPECT_TRUE(SQL.Processor.ReadOnly());
    EXPECT_TRUE(SQL.Processor.Statement()->GetResultCursor()->ReadOnly());

    // A computed column, or TOP, makes even a live request read-only.
    Run("select id + 1 from rooms", true);
    EXPECT_FALSE(Root()->IsAOTable());
    EXPECT_TRUE(SQL.Processor.ReadOnly());
    Run("select top 1 * from rooms", true);
    EXPECT_TRUE(SQL.Processor.ReadOnly());
    Run("select distinct name from rooms", true);
    EXPECT_TRUE(Root()->IsAOTable());
    EXPECT_FALSE(SQL.Processor.ReadOnly());
    EXPECT_EQ(Shown(Result()).size(), 4u);
}

TEST_F(SQLSelect, IntoMemoryCopiesTheResultIntoANewTable) {
    EXPECT_EQ(Run("select * into memory copy1 from rooms where storey = 1"),
              (Rows{"2,1,Aspen", "4,1,Aspen"}));
    TSKNTable Copy(nullptr);
    Copy.SetDatabaseName("MEMORY");
    Copy.SetTableName("copy1");
    Copy.Open();
    EXPECT_EQ(Shown(Copy), (Rows{"2,1,Aspen", "4,1,Aspen"}));
    EXPECT_EQ(FieldNames(Copy), (TSelectNames{"ID", "STOREY", "NAME"}));
    Copy.Close();

    EXPECT_EQ(Run("select name, id * 2 as twice into memory immediate copy2 from rooms "
                  "where id > 3"),
              (Rows{"Aspen,8", "Elm,10"}));
    Copy.SetTableName("copy2");
    Copy.Open();
    Rows Stored;
    for (Copy.First(); !Copy.Eof(); Copy.Next())
        Stored.push_back(Copy.FieldByName("name")->AsString() + "," +
                         Copy.FieldByName("twice")->AsString());
    EXPECT_EQ(Stored, (Rows{"Aspen,8", "Elm,10"}));
    Copy.Close();

    // A result without a select list of its own (TOP over the table) is the named table.
    EXPECT_EQ(Run("select top 2 * into memory copy3 from rooms order by id desc"),
              (Rows{"5,3,Elm", "4,1,Aspen"}));
    Copy.SetTableName("copy3");
    Copy.Open();
    EXPECT_EQ(Copy.RecordCount(), 2);
    Copy.Close();
}

// The target of INTO holds exactly the columns of the select list, also when a computed
// column reads a column that is not selected.
TEST_F(SQLSelect, IntoHoldsOnlyTheSelectedColumns) {
    for (const std::string Into : {"into memory immediate twice_i", "into memory twice_c"}) {
        SCOPED_TRACE(Into);
        const std::string Target = Into.substr(Into.rfind(' ') + 1);
        EXPECT_EQ(Run("select id * 2 as d " + Into + " from rooms where id < 3"), (Rows{"2", "4"}));
        TSKNTable Copy(nullptr);
        Copy.SetDatabaseName("MEMORY");
        Copy.SetTableName(Target);
        Copy.Open();
        EXPECT_EQ(Shown(Copy), (Rows{"2", "4"}));
        EXPECT_EQ(FieldNames(Copy), (TSelectNames{"d"}));
        Copy.Close();
    }
}

TEST_F(SQLSelect, SyntaxErrorsNameTheTokenAndPosition) {
    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;
    };
    const TCase Cases[] = {
        {"select id rooms", ecSQLFromKeywordExpected,
         "Token 'FROM' expected, but '' found at line 1"},
        {"select id from", ecSQLFromTableNameExpected, nullptr},
        {"select id from rooms, ,", ecSQLFromNextTableNameExpected, nullptr},
        {"select top x id from rooms", ecSQLTopCountExpected,
         "Integer expected, but 'x' found at line 1, column 12"},
        {"select top 1, y id from rooms", ecSQLTopFirstRowExpected, nullptr},
        {"select id as 5 from rooms", ecSQLSelectPseudonymExpected,
         "Field pseudonym expected, but '5' found at line 1, column 14"},
        {"select , from rooms", ecSQLSelectExpressionExpected, nullptr},
        {"select id from rooms group name", ecSQLGroupByKeywordExpected,
         "Token 'BY' expected, but 'name' found at line 1, column 28"},
        {"select id from rooms order name", ecSQLOrderByKeywordExpected, nullptr},
        {"select id from rooms order by ,", ecSQLOrderByFieldExpected, nullptr},
        {"select id from rooms order by id, 5.5", ecSQLOrderByNextUnexpected, nullptr},
        {"select id from rooms order by rooms.,", ecSQLOrderByColumnUnexpected, nullptr},
        {"select id into 5 from rooms", ecSQLIntoTableNameExpected, nullptr},
        {"select id into db.(5) from rooms", ecSQLIntoTableNameAfterDotExpected, nullptr},
        {"select id from rooms cross on", ecSQLJoinKeywordExpected,
         "Token 'JOIN' expected, but 'on' found at line 1, column 28"},
        {"select id from rooms cross x", ecSQLCrossJoinTokenUnexpected,
         "Unexpected token 'x' found at line 1, column 28"},
        {"select id from rooms natural 1", ecSQLNaturalJoinTokenUnexpected, nullptr},
        {"select id from rooms left x", ecSQLLeftJoinTokenUnexpected, nullptr},
        {"select id from rooms full outer x", ecSQLOuterJoinTokenUnexpected, nullptr},
        {"select id from rooms left join", ecSQLJoinTableNameExpected, nullptr},
        {"select id from rooms left", ecSQLUnexpectedEndOfCommand, nullptr},
        {"select id from rooms join ,", ecSQLJoinTableNameExpected, nullptr},
        {"select id from rooms a join rooms b using id", ecSQLUsingParenthesisExpected, nullptr},
        {"select a from t union select b from u corresponding by x", ecSQLEndOfCommandExpected,
         nullptr},
        {"select id from rooms union all corresponding by id",
         ecSQLCorrespondingParenthesisExpected, nullptr},
        {"select id from rooms union from", ecSQLQueryPrimaryExpected,
         "Token 'SELECT' expected, but 'from' found at line 1, column 28"},
        {"select id into x from rooms union select id from rooms", ecSQLUnionWithInto, nullptr},
        {"select id from rooms where", ecConditionMissingAtEnd, nullptr},
        {"  /* only a comment */", ecSQLBlankCommand, "Blank SQL command"},
        {"select id from rooms id id", ecSQLEndOfCommandExpected, nullptr},
        {"create view v as select * from rooms", ecSQLCreateObjectTypeExpected, nullptr},
        {"start work", ecSQLTransactionKeywordExpected, nullptr},
    };
    for (const TCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(RunCode(Case.Text, &Message), Case.Code) << Case.Text << ": " << Message;
        if (Case.Message) {
            EXPECT_EQ(Message.rfind(Case.Message, 0), 0u) << Case.Text << " gave " << Message;
        }
    }
}

TEST_F(SQLSelect, ParametersByNameAndPositionAndSummedRows) {
    SQL.Processor.SQLParams().AddCreated()->SetAsInteger(2);
    TSKNSQLParam* Named = SQL.Processor.SQLParams().AddCreated();
    Named->Name = "floor";
    Named->SetAsInteger(1);
    EXPECT_EQ(Run("select id from rooms where id > ? and storey = :floor"), (Rows{"4"}));
}

TEST_F(SQLSelect, SubqueriesInFromAndStarsOfOneTable) {
    EXPECT_EQ(Run("select * from (select id, name from rooms where storey = 1) x order by 1 desc"),
              (Rows{"4,Aspen", "2,Aspen"}));
    EXPECT_EQ(Run("select x.name from (select name, id from rooms order by id desc) x "
                  "where x.id < 3"),
              (Rows{"Aspen", "Cedar"}));
    EXPECT_EQ(Run("select top 1 * from (select * from rooms where storey = 2) order by name"),
              (Rows{"3,2,Birch"}));
    EXPECT_EQ(Run("select rooms.* from rooms where id = 5"), (Rows{"5,3,Elm"}));
    EXPECT_EQ(Run("select r.* from rooms r where r.id = 4"), (Rows{"4,1,Aspen"}));
    // A live request of the outer query gives a copy of a subquery.
    Run("select * from (select * from rooms) s", true);
    EXPECT_TRUE(SQL.Processor.ReadOnly());
}

// A column that a star repeats stays a column of its own, named like a repeated column.
TEST_F(SQLSelect, AColumnRepeatedByAStarKeepsItsPlace) {
    EXPECT_EQ(Run("select r.name, r.* from rooms r where r.id = 3"), (Rows{"Birch,3,2,Birch"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"name", "ID", "STOREY", "NAME_1"}));
    EXPECT_EQ(Run("select rooms.*, id from rooms where id = 2"), (Rows{"2,1,Aspen,2"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"ID", "STOREY", "NAME", "ID_1"}));
    EXPECT_EQ(Run("select id as name_1, name, rooms.* from rooms where id = 5"),
              (Rows{"5,Elm,5,3,Elm"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"name_1", "name", "ID_1", "STOREY", "NAME_2"}));
}

// A FROM subquery shows its select list under its alias: the list's names, only the selected
// columns, also as one side of a join.
TEST_F(SQLSelect, ASubqueryInFromShowsItsSelectListUnderItsAlias) {
    EXPECT_EQ(Run("select * from (select id, name as n from rooms where id = 2) s"),
              (Rows{"2,Aspen"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"id", "n"}));
    EXPECT_EQ(Run("select s.*, s.n from (select id, name as n from rooms where id = 2) s"),
              (Rows{"2,Aspen,Aspen"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"id", "n", "n_1"}));
    EXPECT_EQ(Run("select d, s.d + 1 from (select id * 2 as d from rooms) s where d > 7"),
              (Rows{"8,9", "10,11"}));
    EXPECT_EQ(Run("select * from rooms r join (select id as k, storey from rooms where id < 3) s "
                  "on r.id = s.k order by r.id"),
              (Rows{"1,2,Cedar,1,2", "2,1,Aspen,2,1"}));
    EXPECT_EQ(Run("select s.*, r.name from rooms r join (select id as k from rooms where id < 3) s "
                  "on r.id = s.k order by r.id"),
              (Rows{"1,Cedar", "2,Aspen"}));
}

// A FROM subquery's column joined with another table keeps the name its select list gave it,
// and a join side's column renamed by an alias never borrows the other side's names.
TEST_F(SQLSelect, ASubqueryColumnInAJoinKeepsItsAlias) {
    EXPECT_EQ(Run("select * from rooms r join (select id as k, storey from rooms where id < 3) s "
                  "on r.id = s.k order by r.id"),
              (Rows{"1,2,Cedar,1,2", "2,1,Aspen,2,1"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"ID", "STOREY", "NAME", "k", "storey_1"}));
    EXPECT_EQ(Run("select s.k, r.name from rooms r join (select id as k from rooms where id < 3) "
                  "s on r.id = s.k order by s.k"),
              (Rows{"1,Cedar", "2,Aspen"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"k", "name"}));
    // The alias equals a column of the other side: the subquery's column becomes NAME_1.
    EXPECT_EQ(Run("select * from rooms r join (select id as name from rooms where id < 3) s "
                  "on r.id = s.name order by r.id"),
              (Rows{"1,2,Cedar,1", "2,1,Aspen,2"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"ID", "STOREY", "NAME", "name_1"}));
    EXPECT_EQ(Run("select s.name, r.name from rooms r join (select id as name from rooms) s "
                  "on r.id = s.name where r.id = 3"),
              (Rows{"3,Birch"}));
    // Three tables: the subquery's alias survives a second join on top of the first.
    EXPECT_EQ(Run("select * from rooms a join (select id as k, name as label from rooms) s "
                  "on a.id = s.k join rooms b on b.id = s.k where a.id < 3 order by a.id"),
              (Rows{"1,2,Cedar,1,Cedar,1,2,Cedar", "2,1,Aspen,2,Aspen,2,1,Aspen"}));
    EXPECT_EQ(FieldNames(Result()),
              (TSelectNames{"ID", "STOREY", "NAME", "k", "label", "ID_1", "STOREY_1", "NAME_1"}));
    EXPECT_EQ(Run("select s.label, b.storey from rooms a join (select id as k, name as label "
                  "from rooms) s on a.id = s.k join rooms b on b.id = s.k where s.k = 5"),
              (Rows{"Elm,3"}));
}

// A star over a join of a join shows the inner join's columns that are not keys too.
TEST_F(SQLSelect, AStarOverThreeJoinedTablesShowsEveryColumn) {
    EXPECT_EQ(Run("select * from rooms a join rooms b on a.id = b.id join rooms c on c.id = b.id "
                  "where a.id = 2"),
              (Rows{"2,1,Aspen,2,1,Aspen,2,1,Aspen"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"ID", "STOREY", "NAME", "ID_1", "STOREY_1",
                                                  "NAME_1", "ID_12", "STOREY_12", "NAME_12"}));
    EXPECT_EQ(Run("select top 1 * from rooms a join rooms b on a.id = b.id join rooms c "
                  "on c.id = b.id order by a.id desc"),
              (Rows{"5,3,Elm,5,3,Elm,5,3,Elm"}));
    // The inner join is an outer join whose right side is null.
    EXPECT_EQ(SQL.Select("select * from rooms a left join rooms b on a.id = b.storey join rooms c "
                         "on c.id = a.id where a.id > 3 order by a.id",
                         "NULL"),
              (Rows{"4,1,Aspen,NULL,NULL,NULL,4,1,Aspen", "5,3,Elm,NULL,NULL,NULL,5,3,Elm"}));
}

TEST_F(SQLSelect, JoinsAndSetOperationsRunThroughTheirOperators) {
    EXPECT_EQ(Run("select * from rooms a, rooms b").size(), 25u);
    EXPECT_EQ(Run("select a.id, b.name from rooms a join rooms b on a.id = b.id where a.id < 3"),
              (Rows{"1,Cedar", "2,Aspen"}));
    EXPECT_EQ(Run("select name from rooms union select name from rooms order by 1"),
              (Rows{"Aspen", "Birch", "Cedar", "Elm"}));
}

// How the tree builder takes a join's key columns from ON, USING, NATURAL and WHERE, keeps the
// rest of an outer join's ON as its join condition, and orders a set operation as a whole.
TEST_F(SQLSelect, JoinKeysConditionsAndSetOperationsFromTheStatement) {
    EXPECT_EQ(Run("select a.id, b.id from rooms a left join rooms b "
                  "on a.storey = b.storey and b.name = 'Aspen' order by a.id, b.id"),
              (Rows{"1,", "2,2", "2,4", "3,", "4,2", "4,4", "5,"}));
    EXPECT_EQ(Run("select a.id, b.name from rooms a join rooms b using (storey) where a.id = 5"),
              (Rows{"5,Elm"}));
    EXPECT_EQ(Run("select count(*) from rooms a natural join rooms b"), (Rows{"5"}));
    EXPECT_EQ(Run("select a.id, b.id from rooms a, rooms b where a.id = b.storey and "
                  "b.name = 'Elm'"),
              (Rows{"3,5"}));
    // An alias in ON stands for its column where neither side has a column of that name.
    EXPECT_EQ(Run("select a.id as k, b.name from rooms a join rooms b on k = b.id where k = 3"),
              (Rows{"3,Birch"}));
    EXPECT_EQ(RunCode("select * from rooms a join rooms b on a.id = c.id"),
              ecSQLOnConditionNotApplicable);

    EXPECT_EQ(Run("select id from rooms where storey = 1 union all "
                  "select id from rooms where storey = 1")
                  .size(),
              4u);
    EXPECT_EQ(Run("select id from rooms except select id from rooms where storey = 2 "
                  "order by id desc"),
              (Rows{"5", "4", "2"}));
    EXPECT_EQ(Run("select name from rooms where storey = 1 intersect "
                  "select name from rooms where id > 3"),
              (Rows{"Aspen"}));
}

// A WHERE over a FROM subquery that is a set operation filters the set operation's rows.
TEST_F(SQLSelect, AWhereOverASetOperationInFromFiltersItsRows) {
    EXPECT_EQ(Run("select * from (select id, name from rooms union select id, name from rooms) u "
                  "where id = 2"),
              (Rows{"2,Aspen"}));
    EXPECT_EQ(Run("select u.name from (select id, name from rooms union all "
                  "select id, name from rooms) u where u.id > 3 order by 1"),
              (Rows{"Aspen", "Aspen", "Elm", "Elm"}));
    EXPECT_EQ(Run("select * from (select id + 0 as k from rooms intersect select id from rooms "
                  "where storey < 3) u where k <> 1 order by k"),
              (Rows{"2", "3", "4"}));
    EXPECT_EQ(Run("select * from (select id + 0 as k from rooms except select id from rooms "
                  "where storey = 1) u where k > 1 order by k"),
              (Rows{"3", "5"}));
    // A set operation joined to a table, with conditions on both sides and across them.
    EXPECT_EQ(Run("select r.id, u.name from rooms r, (select id, name from rooms union "
                  "select id, name from rooms) u where r.id = u.id and r.storey = 1 and "
                  "u.name = 'Aspen' order by r.id"),
              (Rows{"2,Aspen", "4,Aspen"}));
    EXPECT_EQ(Run("select r.id, u.id from rooms r join (select id from rooms union "
                  "select storey from rooms) u on r.storey = u.id where u.id < 3 and r.id > 2 "
                  "order by r.id"),
              (Rows{"3,2", "4,1"}));
}

// A set operation in FROM shows its columns under the names its first block's select list
// wrote, as a single block does.
TEST_F(SQLSelect, ASetOperationInFromShowsTheNamesItsFirstBlockWrote) {
    EXPECT_EQ(Run("select * from (select id, name from rooms union select id, name from rooms) u "
                  "where id = 2"),
              (Rows{"2,Aspen"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"id", "name"}));
    EXPECT_EQ(Run("select * from (select Id, name as Label from rooms where id = 1 union all "
                  "select storey, name from rooms where id = 5) u order by 1"),
              (Rows{"1,Cedar", "3,Elm"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"Id", "Label"}));
    EXPECT_EQ(Run("select u.k from (select id + 1 as k from rooms except select id from rooms) u"),
              (Rows{"6"}));
    EXPECT_EQ(FieldNames(Result()), (TSelectNames{"k"}));
}

// A WHERE over a grouped FROM subquery filters the groups it sees.
TEST_F(SQLSelect, AWhereOverAGroupedSubqueryFiltersItsGroups) {
    EXPECT_EQ(Run("select * from (select storey, count(*) as n from rooms group by storey) g "
                  "where n = 2 order by storey"),
              (Rows{"1,2", "2,2"}));
    EXPECT_EQ(Run("select g.storey from (select storey, max(name) as m from rooms "
                  "group by storey) g where g.m = 'Elm'"),
              (Rows{"3"}));
    EXPECT_EQ(Run("select storey from (select storey from rooms group by storey) g "
                  "where storey > 1 order by 1"),
              (Rows{"2", "3"}));
}

TEST_F(SQLSelect, GroupsAggregatesAndHaving) {
    EXPECT_EQ(Run("select storey, count(*) from rooms group by storey order by storey"),
              (Rows{"1,2", "2,2", "3,1"}));
    EXPECT_EQ(Run("select count(*) as n, max(name) from rooms where storey = 2"),
              (Rows{"2,Cedar"}));
    EXPECT_EQ(Run("select storey, sum(id) as total from rooms group by storey "
                  "having sum(id) > 4 order by total desc"),
              (Rows{"1,6", "3,5"}));
    EXPECT_EQ(Run("select storey as s from rooms group by storey order by s desc"),
              (Rows{"3", "2", "1"}));
}

TEST_F(SQLSelect, GroupingRunsThroughTheGroupingOperator) {
    EXPECT_EQ(Run("select storey from rooms group by storey"), (Rows{"1", "2", "3"}));
}

}  // namespace
