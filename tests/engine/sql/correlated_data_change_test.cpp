// Correlated subqueries in the WHERE of SELECT, UPDATE and DELETE over a database file: a query
// run again with each outer row answers as the same query built anew for every row, with and
// without an index on the column it is correlated by, over NULLs, repeated values, an empty
// inner table and a subquery inside another; UPDATE and DELETE change exactly the rows such a
// WHERE finds in the table as it was before the statement, and an error undoes the whole change.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/sql/expression_subqueries.h"
#include "engine/sql/sql_processor.h"
#include "engine/storage/tables/table_data.h"
#include "sql_test_support.h"

namespace {

// GUESTS (ID, CODE, CARD) with a unique index on ID and STAYS (ID, CODE, STATE); CODE of STAYS
// indexed or not. Some guests have several stays, some none; some codes are null on either side.
class SQLCorrelatedChange : public TSQLFileTest {
protected:
    void Fill(bool IndexedStays, bool WithStays = true) {
        Run("create table GUESTS (ID integer, CODE varchar(10), CARD varchar(20))");
        Run("create unique index GUESTS_ID on GUESTS (ID)");
        Run("create table STAYS (ID integer, CODE varchar(10), STATE varchar(5))");
        if (IndexedStays) Run("create index STAYS_CODE on STAYS (CODE)");
        for (int Id = 1; Id <= 40; ++Id) {
            // Every seventh guest has no code; codes repeat for guests 1 and 21, 2 and 22, ...
            const std::string Code = Id % 7 == 0 ? "null" : "'G" + std::to_string(Id % 20) + "'";
            Run("insert into GUESTS values (" + std::to_string(Id) + ", " + Code + ", 'card" +
                std::to_string(Id) + "')");
        }
        if (!WithStays) return;
        int Stay = 0;
        for (int Id = 1; Id <= 60; ++Id) {
            // Codes G0..G14 only, several stays for most of them, one null code in ten.
            const int CodeNo = Id * 7 % 15;
            const std::string Code = Id % 10 == 0 ? "null" : "'G" + std::to_string(CodeNo) + "'";
            Run("insert into STAYS values (" + std::to_string(++Stay) + ", " + Code + ", '" +
                (Id % 3 == 0 ? "out" : "in") + "')");
        }
    }

    // The IDs of GUESTS a WHERE keeps, in ID order.
    std::string Ids(const std::string& Where) {
        std::string Text;
        for (const std::string& Row :
             SQL->Select("select id from guests g where " + Where + " order by id"))
            Text += Row + " ";
        return Text;
    }

    // The rows of GUESTS as "ID,CODE,CARD" ("-" for null), in ID order.
    Rows Guests() { return SQL->Select("select * from guests order by id", "-"); }
};

// Each condition beside the same one over SELECT DISTINCT, which is built anew for every outer
// row: DISTINCT changes nothing an EXISTS, IN, ANY or ALL answers.
const char* const Conditions[][2] = {
    {"exists (select * from stays s where s.code = g.code)",
     "exists (select distinct * from stays s where s.code = g.code)"},
    {"not exists (select id from stays s where s.code = g.code and s.state = 'out')",
     "not exists (select distinct id from stays s where s.code = g.code and s.state = 'out')"},
    {"g.code in (select s.code from stays s where s.code = g.code)",
     "g.code in (select distinct s.code from stays s where s.code = g.code)"},
    {"g.id > any (select s.id from stays s where s.code = g.code)",
     "g.id > any (select distinct s.id from stays s where s.code = g.code)"},
    {"g.id > all (select s.id from stays s where s.code = g.code)",
     "g.id > all (select distinct s.id from stays s where s.code = g.code)"},
    {"exists (select * from stays s where s.code = g.code and exists (select * from guests g2 "
     "where g2.code = s.code and g2.id > s.id))",
     "exists (select distinct * from stays s where s.code = g.code and exists (select distinct "
     "* from guests g2 where g2.code = s.code and g2.id > s.id))"},
};

TEST_F(SQLCorrelatedChange, ACorrelatedQueryAnswersAsTheQueryBuiltAnewForEveryRow) {
    struct TAnswers {
        std::vector<std::string> Kept;
        std::vector<std::string> Rebuilt;
    };
    auto Answer = [&](bool Indexed, bool WithStays) {
        Run("drop table if exists GUESTS");
        Run("drop table if exists STAYS");
        Fill(Indexed, WithStays);
        TAnswers Answers;
        for (const auto& Condition : Conditions) {
            Answers.Kept.push_back(Ids(Condition[0]));
            Answers.Rebuilt.push_back(Ids(Condition[1]));
        }
        return Answers;
    };
    const TAnswers Indexed = Answer(true, true);
    const TAnswers Plain = Answer(false, true);
    const TAnswers Empty = Answer(true, false);
    for (size_t i = 0; i < std::size(Conditions); ++i) {
        SCOPED_TRACE(Conditions[i][0]);
        EXPECT_EQ(Indexed.Kept[i], Indexed.Rebuilt[i]);
        EXPECT_EQ(Plain.Kept[i], Plain.Rebuilt[i]);
        EXPECT_EQ(Indexed.Kept[i], Plain.Kept[i]);
        EXPECT_EQ(Empty.Kept[i], Empty.Rebuilt[i]);
    }
    // The data tells the conditions apart: neither every guest nor none is kept by the first.
    EXPECT_NE(Indexed.Kept[0], "");
    EXPECT_NE(Indexed.Kept[0], Ids("g.id > 0"));
    // Over no stays nothing exists, every guest passes NOT EXISTS, and ALL, as ANY, is false.
    EXPECT_EQ(Empty.Kept[0], "");
    EXPECT_EQ(Empty.Kept[1], Ids("g.id > 0"));
    EXPECT_EQ(Empty.Kept[4], "");
}

TEST_F(SQLCorrelatedChange, UpdateAndDeleteChangeTheRowsTheirCorrelatedWhereFinds) {
    for (const bool Indexed : {true, false}) {
        SCOPED_TRACE(Indexed ? "indexed" : "not indexed");
        Run("drop table if exists GUESTS");
        Run("drop table if exists STAYS");
        Fill(Indexed);
        for (const auto& Condition : Conditions) {
            SCOPED_TRACE(Condition[0]);
            const std::string Found = Ids(Condition[1]);
            Run("update guests set card = 'x'");
            EXPECT_EQ(Run(std::string("update guests g set card = '' where ") + Condition[0]),
                      std::count(Found.begin(), Found.end(), ' '));
            EXPECT_EQ(Ids("g.card = ''"), Found);
        }
        // A statement whose subquery reads the table it changes sees it as it was: no guest had
        // the new card before, so every guest of a repeated code gets it, not only the first.
        Run("update guests set card = 'old'");
        const std::string All = Ids("g.code is not null");
        Run("update guests set card = 'new' where code is not null and not exists (select * "
            "from guests g2 where g2.code = guests.code and g2.card = 'new')");
        EXPECT_EQ(Ids("g.card = 'new'"), All);

        // DELETE removes the rows the WHERE found, read as they were before the first removal.
        const Rows Before = Guests();
        const std::string Kept = Ids(std::string("not (") + Conditions[0][1] + ")");
        const std::string Gone = Ids(Conditions[0][1]);
        EXPECT_EQ(Run(std::string("delete from guests where exists (select * from stays s where "
                                  "s.code = guests.code)")),
                  std::count(Gone.begin(), Gone.end(), ' '));
        EXPECT_EQ(Ids("g.id > 0"), Kept);
        EXPECT_NE(Guests(), Before);
    }
}

// An uncorrelated IN reads its query's values once and looks each outer value up among them:
// it answers as the correlated EXISTS asking for the same value, over repeated values, NULLs on
// either side, a value of another type than the column's, and no rows.
TEST_F(SQLCorrelatedChange, AnUncorrelatedInAnswersAsTheEqualCorrelatedExists) {
    const char* const Cases[][2] = {
        {"g.code in (select code from stays)",
         "exists (select * from stays s where s.code = g.code)"},
        {"g.code in (select code from stays where state = 'out')",
         "exists (select * from stays s where s.code = g.code and s.state = 'out')"},
        {"g.id in (select id from stays)", "exists (select * from stays s where s.id = g.id)"},
        {"g.id * 1.5 in (select id from stays)",
         "exists (select * from stays s where s.id = g.id * 1.5)"},
        {"not (g.code in (select code from stays)) and g.code is not null",
         "not exists (select * from stays s where s.code = g.code) and g.code is not null"},
    };
    Fill(false);
    EXPECT_NE(Ids(Cases[0][0]), "");
    for (const bool Empty : {false, true}) {
        if (Empty) Run("delete from stays");
        for (const auto& Case : Cases) {
            SCOPED_TRACE(Case[0]);
            EXPECT_EQ(Ids(Case[0]), Ids(Case[1]));
        }
    }
}

// The outer rows give ranges of stay IDs: most have two ends, some one ID (the two ends merge
// into one condition), some none (the ends contradict each other). The kept way of scanning is
// taken only by searches whose conditions have the shape it was chosen for.
TEST_F(SQLCorrelatedChange, AKeptWayToScanServesOnlyConditionsOfItsShape) {
    Fill(true);
    Run("create unique index STAYS_ID on STAYS (ID)");
    Run("create table SPANS (ID integer, LO integer, HI integer)");
    int Id = 0;
    for (const auto& [Lo, Hi] : std::vector<std::pair<int, int>>{
             {1, 3}, {2, 2}, {5, 4}, {7, 9}, {70, 80}, {11, 11}, {12, 20}, {30, 30}, {61, 61}})
        Run("insert into SPANS values (" + std::to_string(++Id) + ", " + std::to_string(Lo) + ", " +
            std::to_string(Hi) + ")");
    Run("delete from STAYS where ID in (8, 11)");
    auto Spans = [&](const std::string& Where) {
        std::string Text;
        for (const std::string& Row :
             SQL->Select("select id from spans r where " + Where + " order by id"))
            Text += Row + " ";
        return Text;
    };
    const std::string Kept = "exists (select * from stays s where s.id >= r.lo and s.id <= r.hi)";
    const std::string Rebuilt =
        "exists (select distinct * from stays s where s.id >= r.lo and s.id <= r.hi)";
    EXPECT_EQ(Spans(Kept), Spans(Rebuilt));
    EXPECT_EQ(Spans("not " + Kept), Spans("not " + Rebuilt));
    EXPECT_NE(Spans(Kept), "");
    EXPECT_NE(Spans("not " + Kept), "");
}

// Sets how many inner rows an outer row stands for before EXISTS reads the correlated column's
// values once (0: at the first row after the query's first run; negative: never), for a scope.
class TLookupSetting {
public:
    explicit TLookupSetting(int64_t RowsPerProbe)
        : FSaved(TSKNExprNodeSubquery::LookupRowsPerProbe()) {
        TSKNExprNodeSubquery::SetLookupRowsPerProbe(RowsPerProbe);
    }
    ~TLookupSetting() { TSKNExprNodeSubquery::SetLookupRowsPerProbe(FSaved); }
    TLookupSetting(const TLookupSetting&) = delete;
    TLookupSetting& operator=(const TLookupSetting&) = delete;

private:
    int64_t FSaved;
};

// An EXISTS whose WHERE ties a column of its table to the outer row by equality is answered from
// the column's values read once: each case answers as the query run for every outer row, over
// NULLs on either side, repeated values, texts that differ only in case, an integer column tied
// to a real one, no inner rows, NOT EXISTS and NOT IN, and statements whose subquery reads the
// table they change, before and while they change it. Lookup: whether the values read once
// answer it.
TEST_F(SQLCorrelatedChange, AnExistsAnsweredFromValuesReadOnceAnswersAsTheQueryRunForEveryRow) {
    Fill(true);
    Run("insert into GUESTS values (41, 'g1', 'lower')");
    Run("insert into GUESTS values (42, 'G3', 'again')");
    Run("create table RATES (ID integer, N integer, R double, T varchar(10))");
    Run("insert into RATES values (1, 1, 1.0, 'a'), (2, 2, 2.5, 'B'), (3, null, 3.0, null), "
        "(4, 4, null, 'b'), (5, 2, 2.0, 'a'), (6, 3, 4.0, 'c')");
    Run("create table NONE (ID integer, CODE varchar(10))");
    struct {
        const char* Select;
        const char* Where;
        bool Lookup;
    } Cases[] = {
        {"select g.id from guests g", "exists (select * from stays s where s.code = g.code)", true},
        {"select g.id from guests g", "exists (select id from stays s where g.code = s.code)",
         true},
        {"select g.id from guests g",
         "not exists (select id from stays s where s.code = g.code and s.state = 'out')", true},
        {"select g.id from guests g",
         "exists (select * from stays s where s.state <> 'in' and s.code = g.code and s.id > 20)",
         true},
        {"select g.id from guests g",
         "exists (select * from guests g2 where g2.code = g.code and g2.id > 20)", true},
        {"select g.id from guests g", "exists (select * from none n where n.code = g.code)", true},
        {"select g.id from guests g", "not exists (select * from none n where n.code = g.code)",
         true},
        {"select r.id from rates r", "exists (select * from rates r2 where r2.r = r.r)", true},
        {"select r.id from rates r",
         "exists (select * from rates r2 where r2.t = r.t and r2.n > 1)", true},
        {"select r.id from rates r",
         "not exists (select * from rates r2 where r.n = r2.n and r2.id <> 1)", true},
        // The outer rows of a join.
        {"select g.id, t.id from guests g join stays t on t.id = g.id + 5",
         "exists (select * from stays s where s.code = g.code and s.state = 'in')", true},
        // An integer tied to a real, a second tie to the outer row and IN go row by row.
        {"select r.id from rates r", "exists (select * from rates r2 where r2.n = r.r)", false},
        {"select r.id from rates r",
         "exists (select * from rates r2 where r2.r = r.r and r2.id <> r.id)", false},
        {"select r.id from rates r", "r.n not in (select r2.n from rates r2 where r2.t = r.t)",
         false},
        // A tie through an expression of the outer row or of the column goes row by row.
        {"select g.id from guests g", "exists (select * from stays s where s.code = upper(g.code))",
         false},
        {"select g.id from guests g",
         "not exists (select * from stays s where lower(s.code) = g.code)", false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Where);
        const std::string Text = std::string(Case.Select) + " where " + Case.Where + " order by 1";
        Rows RowByRow, ReadOnce;
        {
            TLookupSetting Never(-1);
            const int64_t Answers = TSKNExprNodeSubquery::LookupAnswersOnThread();
            RowByRow = SQL->Select(Text);
            EXPECT_EQ(TSKNExprNodeSubquery::LookupAnswersOnThread(), Answers);
        }
        {
            TLookupSetting AtOnce(0);
            const int64_t Answers = TSKNExprNodeSubquery::LookupAnswersOnThread();
            ReadOnce = SQL->Select(Text);
            EXPECT_EQ(TSKNExprNodeSubquery::LookupAnswersOnThread() > Answers, Case.Lookup);
        }
        EXPECT_EQ(ReadOnce, RowByRow);
    }
    // The data tells the answers apart: 'g1' is no 'G1', a null code has no stay.
    EXPECT_EQ(SQL->Select("select id from guests g where id > 38 and exists (select * from stays "
                          "s where s.code = g.code) order by id"),
              (Rows{"40", "42"}));

    // Statements that change the table their subquery reads, each on the same rows with the
    // values read once and row by row: the WHERE reads the table as it was, a SET reads it as
    // the rows before changed it.
    const char* const Changes[] = {
        "update guests g set card = 'new' where g.code is not null and not exists (select * "
        "from guests g2 where g2.code = g.code and g2.card = 'new')",
        "update guests g set card = case when exists (select * from guests g2 where g2.card = "
        "g.code) then 'seen' else g.code end",
        "delete from guests g where not exists (select * from guests g2 where g2.card = g.code) "
        "and g.id > 10",
    };
    for (const char* Change : Changes) {
        SCOPED_TRACE(Change);
        Rows After[2];
        int64_t Affected[2] = {0, 0};
        for (const int64_t Setting : {-1, 0}) {
            Run("drop table if exists GUESTS");
            Run("drop table if exists STAYS");
            Fill(Setting == 0);
            Run("update guests set card = 'G' || cast(id - 1 as varchar(10)) where id < 30");
            TLookupSetting Lookup(Setting);
            const int64_t Answers = TSKNExprNodeSubquery::LookupAnswersOnThread();
            Affected[Setting + 1] = Run(Change);
            After[Setting + 1] = Guests();
            EXPECT_EQ(TSKNExprNodeSubquery::LookupAnswersOnThread() > Answers, Setting == 0);
        }
        EXPECT_EQ(Affected[1], Affected[0]);
        EXPECT_EQ(After[1], After[0]);
    }
}

// A statement that walks its whole table asks about every row: where those rows cost more
// asked one by one than a read of the inner table, the values are read at the second row (the
// first runs the query, which gives the shape); a few outer rows, or an inner table too large
// for them, are asked row by row. The rows changed are those of the query run for every row.
TEST_F(SQLCorrelatedChange, AWalkOfTheWholeTableReadsTheValuesAtOnceWhereItsRowsCostMore) {
    struct {
        const char* Narrowing;
        int ExtraStays;
        bool AtOnce;
    } Cases[] = {
        {"", 0, true},
        {"delete from guests where id > 10", 0, false},
        {"", 200, false},
    };
    const char* const Change =
        "update guests g set card = 'gone' where exists (select code from stays s where s.code = "
        "g.code and s.state = 'out') and not exists (select code from stays s where s.code = "
        "g.code and s.state <> 'out')";
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Narrowing) + " / " + std::to_string(Case.ExtraStays));
        Rows After[2];
        for (const bool On : {false, true}) {
            Run("drop table if exists GUESTS");
            Run("drop table if exists STAYS");
            Fill(true);
            if (*Case.Narrowing) Run(Case.Narrowing);
            for (int i = 0; i < Case.ExtraStays; ++i)
                Run("insert into STAYS values (" + std::to_string(1000 + i) + ", 'X" +
                    std::to_string(i) + "', 'out')");
            const int64_t Outer = std::stoll(SQL->Select("select count(*) from guests")[0]);
            const int64_t FirstKept = std::stoll(
                SQL->Select("select count(*) from guests g where exists (select distinct code "
                            "from stays s where s.code = g.code and s.state = 'out')")[0]);
            const int64_t Answers = SKNExistsFromValuesReadOnceRuns();
            const int64_t Builds = TSKNExprNodeSubquery::LookupBuildsOnThread();
            {
                struct TSwitch {
                    explicit TSwitch(bool On) { SKNSetExistsFromValuesReadOnce(On); }
                    ~TSwitch() { SKNSetExistsFromValuesReadOnce(true); }
                } Switch(On);
                Run(Change);
            }
            After[On] = Guests();
            const int64_t Answered = SKNExistsFromValuesReadOnceRuns() - Answers;
            if (!On || !Case.AtOnce) {
                EXPECT_EQ(Answered, 0);
                EXPECT_EQ(TSKNExprNodeSubquery::LookupBuildsOnThread(), Builds);
                continue;
            }
            // The first EXISTS asks of every row, the second of the rows the first kept; each
            // answers all but its first row from its values, read once.
            EXPECT_EQ(Answered, Outer - 1 + FirstKept - 1);
            EXPECT_EQ(TSKNExprNodeSubquery::LookupBuildsOnThread() - Builds, 2);
        }
        EXPECT_EQ(After[1], After[0]);
        EXPECT_NE(std::count_if(After[0].begin(), After[0].end(),
                                [](const std::string& Row) { return Row.ends_with(",gone"); }),
                  0);
    }
}

// The outer values asked about come in any order: rising (as rows written in the order of their
// keys), falling, jumping across the values and past both ends, repeated and null. Each is
// answered from the values read once as the query run for the row answers it.
TEST_F(SQLCorrelatedChange, AnExistsAnsweredFromValuesReadOnceTakesOuterValuesInAnyOrder) {
    Run("create table VALS (ID integer, V integer)");
    Run("create table ASKS (ID integer, V integer)");
    // The even numbers 0..198, 40 of them twice.
    for (int i = 0; i < 140; ++i)
        Run("insert into VALS values (" + std::to_string(i) + ", " + std::to_string(i % 100 * 2) +
            ")");
    std::vector<std::string> Asked;
    for (int v = -3; v <= 203; ++v) Asked.push_back(std::to_string(v));
    for (int v = 203; v >= -3; v -= 3) Asked.push_back(std::to_string(v));
    for (int k = 0; k < 60; ++k) Asked.push_back(std::to_string(k % 2 ? 198 - k * 3 : k * 3));
    for (const char* v : {"null", "500", "500", "-7", "0", "198", "null", "199", "1"})
        Asked.push_back(v);
    size_t Expected = 0;
    for (size_t i = 0; i < Asked.size(); ++i) {
        Run("insert into ASKS values (" + std::to_string(i) + ", " + Asked[i] + ")");
        if (Asked[i] == "null") continue;
        const int v = std::stoi(Asked[i]);
        if (v >= 0 && v <= 198 && v % 2 == 0) ++Expected;
    }
    const std::string Text =
        "select a.id from asks a where exists (select * from vals v where v.v = a.v) order by 1";
    Rows RowByRow, ReadOnce;
    {
        TLookupSetting Never(-1);
        RowByRow = SQL->Select(Text);
    }
    {
        TLookupSetting AtOnce(0);
        const int64_t Answers = TSKNExprNodeSubquery::LookupAnswersOnThread();
        ReadOnce = SQL->Select(Text);
        EXPECT_GT(TSKNExprNodeSubquery::LookupAnswersOnThread(), Answers);
    }
    EXPECT_EQ(ReadOnce, RowByRow);
    EXPECT_EQ(ReadOnce.size(), Expected);
}

// A fast path set one way for a scope and on again after it.
class TFastPathSwitch {
public:
    TFastPathSwitch(void (*Set)(bool), bool On) : FSet(Set) { FSet(On); }
    ~TFastPathSwitch() { FSet(true); }
    TFastPathSwitch(const TFastPathSwitch&) = delete;
    TFastPathSwitch& operator=(const TFastPathSwitch&) = delete;

private:
    void (*FSet)(bool);
};

// Text constants compared with a wide text column under the values read once are widened once,
// not for each row: the same rows as with them widened for each row and as the query run for
// every row, over equal and unequal texts, case, an accented letter, ranges and a null.
TEST_F(SQLCorrelatedChange, TextConstantsWidenedOnceFindTheRowsOfTextsWidenedPerRow) {
    Run("create table PEOPLE (ID integer, CODE widestring(10))");
    Run("create table VISITS (ID integer, CODE widestring(10), STATE widestring(8))");
    const char* const States[] = {"True", "true", "False", "café", "CAFÉ", "Zulu", "null"};
    for (int Id = 1; Id <= 30; ++Id) {
        Run("insert into PEOPLE values (" + std::to_string(Id) + ", 'P" + std::to_string(Id % 12) +
            "')");
        const std::string State = States[Id % 7];
        Run("insert into VISITS values (" + std::to_string(Id) + ", 'P" +
            std::to_string(Id * 5 % 14) + "', " + (State == "null" ? State : "'" + State + "'") +
            ")");
    }
    const struct {
        const char* Where;
        bool Widened;
    } Cases[] = {
        {"exists (select * from visits v where v.code = p.code and v.state = 'True')", true},
        {"exists (select * from visits v where v.code = p.code and 'True' = v.state)", true},
        {"not exists (select * from visits v where v.code = p.code and (v.state is null or "
         "v.state <> 'True'))",
         true},
        {"exists (select * from visits v where v.code = p.code and v.state = 'café')", true},
        {"exists (select * from visits v where v.code = p.code and v.state > 'D' and "
         "v.state <= 'true')",
         true},
        {"exists (select * from visits v where v.code = p.code and upper(v.state) = 'TRUE')",
         false},
        {"exists (select * from visits v where v.code = p.code and v.state = null)", false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Where);
        const std::string Text =
            std::string("select p.id from people p where ") + Case.Where + " order by 1";
        Rows RowByRow, PerRow, Once;
        {
            TLookupSetting Never(-1);
            RowByRow = SQL->Select(Text);
        }
        TLookupSetting AtOnce(0);
        for (const bool On : {false, true}) {
            TFastPathSwitch Switch(SKNSetValueSetTextsWidenedOnce, On);
            const int64_t Widened = SKNValueSetTextsWidenedOnceRuns();
            const int64_t Answers = TSKNExprNodeSubquery::LookupAnswersOnThread();
            (On ? Once : PerRow) = SQL->Select(Text);
            EXPECT_GT(TSKNExprNodeSubquery::LookupAnswersOnThread(), Answers);
            EXPECT_EQ(SKNValueSetTextsWidenedOnceRuns() > Widened, On && Case.Widened);
        }
        EXPECT_EQ(PerRow, RowByRow);
        EXPECT_EQ(Once, RowByRow);
    }
}

// Several EXISTS of one WHERE over the same table whose values are read once take them from
// one read of the table: the same rows as with a read for each and as the queries run for every
// row. EXISTS over another table, or one whose query has not run when the first values are read,
// reads for its own.
TEST_F(SQLCorrelatedChange, ExistsOverOneTableReadTheirValuesInOneRead) {
    const struct {
        const char* Change;
        // Values read beside another's, with the switch on.
        int64_t Together;
    } Cases[] = {
        {"update people p set card = null where exists (select * from visits v where v.code = "
         "p.code and v.state = 'out') and not exists (select * from visits v where v.code = p.code "
         "and (v.state is null or v.state <> 'out'))",
         1},
        {"update people p set card = null where exists (select * from visits v where v.code = "
         "p.code and v.state = 'out') and exists (select * from visits v where p.code = v.code) "
         "and not exists (select * from visits v where v.code = p.code and v.state = 'in')",
         2},
        {"delete from people p where not exists (select * from visits v where v.code = p.code "
         "and v.state = 'out') or exists (select * from visits v where v.code = p.code and v.id > "
         "20)",
         1},
        {"update people p set card = null where exists (select * from visits v where v.code = "
         "p.code and v.state = 'out') and exists (select * from notes n where n.code = p.code)",
         0},
        // The first person has no stay out: the second query has not run at the first read.
        {"update people p set card = null where exists (select * from visits v where v.code = "
         "p.code and v.state = 'in') and not exists (select * from visits v where v.code = "
         "p.code and v.state = 'out')",
         0},
    };
    auto Fill = [this] {
        Run("drop table if exists PEOPLE");
        Run("drop table if exists VISITS");
        Run("drop table if exists NOTES");
        Run("create table PEOPLE (ID integer, CODE varchar(10), CARD varchar(10))");
        Run("create table VISITS (ID integer, CODE varchar(10), STATE varchar(5))");
        Run("create table NOTES (ID integer, CODE varchar(10))");
        for (int Id = 1; Id <= 40; ++Id) {
            const std::string Code = Id % 9 == 0 ? "null" : "'P" + std::to_string(Id % 25) + "'";
            Run("insert into PEOPLE values (" + std::to_string(Id) + ", " + Code + ", 'card')");
            const char* State =
                Id == 1 ? "'out'" : (Id % 4 == 0 ? "null" : (Id % 3 ? "'out'" : "'in'"));
            Run("insert into VISITS values (" + std::to_string(Id) + ", 'P" +
                std::to_string(Id * 7 % 30) + "', " + State + ")");
            if (Id % 5 == 0)
                Run("insert into NOTES values (" + std::to_string(Id) + ", 'P" +
                    std::to_string(Id % 25) + "')");
        }
        Run("insert into VISITS values (41, 'P1', 'out')");
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Change);
        Rows After[3];
        int64_t Affected[3] = {0, 0, 0};
        for (int Way = 0; Way < 3; ++Way) {
            Fill();
            // Row by row, each read for its own, read together.
            TLookupSetting Lookup(Way == 0 ? -1 : 0);
            TFastPathSwitch Switch(SKNSetValueSetsReadTogether, Way == 2);
            const int64_t Together = SKNValueSetsReadTogetherRuns();
            Affected[Way] = Run(Case.Change);
            After[Way] = SQL->Select("select * from people order by id", "-");
            EXPECT_EQ(SKNValueSetsReadTogetherRuns() - Together, Way == 2 ? Case.Together : 0);
        }
        EXPECT_EQ(Affected[1], Affected[0]);
        EXPECT_EQ(Affected[2], Affected[0]);
        EXPECT_EQ(After[1], After[0]);
        EXPECT_EQ(After[2], After[0]);
        EXPECT_GT(Affected[0], 0);
    }
}

// UPDATE and DELETE take the rows to change from the marks their WHERE left, without reading
// a row: the same rows, in the same order, as a walk through the filtered view reads. A view
// the marks do not hold (no filter, a change since they were made) is walked instead.
TEST_F(SQLCorrelatedChange, TheMarksOfAFilteredViewGiveTheRowsAWalkReads) {
    Fill(true);
    Run("delete from guests where id in (3, 4, 17)");
    Run("insert into guests values (43, 'G9', 'late'), (44, null, 'late'), (45, 'G9', 'x')");
    TSKNTable Table(nullptr);
    Table.SetDatabaseName("Hotel");
    Table.SetTableName("GUESTS");
    Table.Open();
    auto* Cursor = dynamic_cast<TSKNLocalCursor*>(Table.Handle());
    ASSERT_NE(Cursor, nullptr);
    ASSERT_NE(Cursor->TableData(), nullptr);
    std::vector<TSKNPageItemID> Marked;
    EXPECT_EQ(Table.RecordCount(), 40);
    EXPECT_FALSE(Cursor->TableData()->RecordIDsOfBitmapView(Cursor, Marked)) << "no filter";
    for (const char* Filter : {"CODE = 'G9' OR ID > 30", "CARD = 'late'", "ID < 0", "ID > 0"}) {
        SCOPED_TRACE(Filter);
        Table.SetFilterText(Filter);
        Table.SetFiltered(true);
        const int64_t Count = Table.RecordCount();
        ASSERT_TRUE(Cursor->TableData()->RecordIDsOfBitmapView(Cursor, Marked));
        std::vector<TSKNPageItemID> Walked;
        for (Table.First(); !Table.Eof(); Table.Next())
            Walked.push_back(TSKNPageItemID::Decode(Table.GetBookmark().data()));
        EXPECT_EQ(Marked, Walked);
        EXPECT_EQ(static_cast<int64_t>(Marked.size()), Count);
    }
    // A change of the table leaves the marks behind.
    Run("update guests set card = 'y' where id = 40");
    EXPECT_FALSE(Cursor->TableData()->RecordIDsOfBitmapView(Cursor, Marked));
    EXPECT_TRUE(Marked.empty());
}

// Whether a correlated query read as it is runs, at its first outer row, the tree built to find
// out where its conditions apply, for a scope.
class TKeepAssignBuild {
public:
    explicit TKeepAssignBuild(bool Keep) { TSKNExprNodeSubquery::SetKeepAssignBuild(Keep); }
    ~TKeepAssignBuild() { TSKNExprNodeSubquery::SetKeepAssignBuild(true); }
    TKeepAssignBuild(const TKeepAssignBuild&) = delete;
    TKeepAssignBuild& operator=(const TKeepAssignBuild&) = delete;
};

// A correlated subquery is built once per statement: the build that finds out whether its
// conditions apply beside the outer table is the tree its first outer row runs. Each statement
// (the card purge's UPDATE, SELECTs and a DELETE; outer rows with and without stays, null and
// repeated codes, an empty inner table, conditions on the inner table alone, a join's outer
// rows, a query inside the query) gives the same rows, counts and table as the query built
// again for its first row. Kept: whether the first run takes the tree already built.
TEST_F(SQLCorrelatedChange, TheBuildPlacingACorrelatedQueryIsTheTreeItsFirstRowRuns) {
    struct {
        const char* Text;
        bool Kept;
    } Cases[] = {
        {"update guests set card = '' where id <= 20 and exists (select code from stays where "
         "stays.code = guests.code)",
         true},
        {"update guests set card = '' where exists (select code from stays where stays.code = "
         "guests.code)",
         true},
        {"update guests g set card = 'none' where not exists (select * from stays s where "
         "s.code = g.code and s.state = 'out')",
         true},
        {"update guests g set card = 'x' where exists (select * from nostays n where n.code = "
         "g.code)",
         true},
        {"update guests g set card = 'y' where g.id > 30 or exists (select * from stays s where "
         "s.code = g.code and s.id > 40)",
         true},
        {"select g.id, g.code from guests g where exists (select * from stays s where s.code = "
         "g.code and s.state = 'in') order by g.id",
         true},
        {"select g.id, t.id from guests g join stays t on t.id = g.id where exists (select * "
         "from stays s where s.code = g.code and s.id <> t.id) order by g.id",
         true},
        {"select g.id from guests g where exists (select * from stays s where s.code = g.code and "
         "exists (select * from guests g2 where g2.code = s.code and g2.id > s.id)) order by 1",
         true},
        {"delete from guests where exists (select * from stays s where s.code = guests.code and "
         "s.state = 'out')",
         true},
        // Not correlated: the query runs once, built as before.
        {"select g.id from guests g where exists (select * from stays s where s.state = 'gone') "
         "order by 1",
         false},
    };
    std::vector<std::string> Found;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        Rows Results[2];
        Rows Tables[2];
        int64_t Builds[2] = {0, 0};
        for (const bool Keep : {false, true}) {
            Run("drop table if exists GUESTS");
            Run("drop table if exists STAYS");
            Run("drop table if exists NOSTAYS");
            Fill(Keep);
            Run("create table NOSTAYS (ID integer, CODE varchar(10))");
            TKeepAssignBuild Setting(Keep);
            TLookupSetting Never(-1);
            const int64_t Before = TSKNExprNodeSubquery::QueryBuildsOnThread();
            const int64_t Runs = TSKNExprNodeSubquery::AssignBuildsRunOnThread();
            if (std::string(Case.Text).rfind("select", 0) == 0)
                Results[Keep] = SQL->Select(Case.Text, "-");
            else
                Results[Keep] = {std::to_string(Run(Case.Text))};
            Builds[Keep] = TSKNExprNodeSubquery::QueryBuildsOnThread() - Before;
            EXPECT_EQ(TSKNExprNodeSubquery::AssignBuildsRunOnThread() > Runs, Keep && Case.Kept);
            Tables[Keep] = Guests();
        }
        EXPECT_EQ(Results[1], Results[0]);
        EXPECT_EQ(Tables[1], Tables[0]);
        if (Case.Kept) {
            EXPECT_LT(Builds[1], Builds[0]);
        }
        Found.push_back(Results[1].empty() ? std::string() : Results[1][0]);
    }
    // The data tells the guests apart: of the first 20, some have a stay and some not; an empty
    // inner table finds none.
    EXPECT_NE(Found[0], "0");
    EXPECT_NE(Found[0], "20");
    EXPECT_EQ(Found[3], "0");
}

TEST_F(SQLCorrelatedChange, AnUpdateOrDeleteFailingPartWayLeavesTheTableAsItWas) {
    Fill(true);
    const Rows Before = Guests();
    // Guest 1 would take ID 2 while guest 2 still has it: the whole change is undone.
    EXPECT_ANY_THROW(
        Run("update guests g set id = id + 1, card = 'x' where exists (select * "
            "from stays s where s.code = g.code)"));
    EXPECT_EQ(Guests(), Before);
    // Inside a transaction the rollback takes back what the statement did.
    Run("start transaction");
    EXPECT_GT(Run("delete from guests where exists (select * from stays s where s.code = "
                  "guests.code)"),
              0);
    EXPECT_NE(Guests(), Before);
    Run("rollback");
    EXPECT_EQ(Guests(), Before);
}

}  // namespace

// Wide texts of ASCII alone read once for EXISTS are put in order and looked for by their
// collation keys: the same rows change as when the collation compares the texts and as when
// the query runs for every row, over codes differing in case, in blanks and punctuation, a
// prefix of another, nulls, an outer code of other letters (looked for by the collation among
// the keyed texts) and, in the last case, inner codes of other letters (no keys made).
TEST_F(SQLCorrelatedChange, WideAsciiTextsReadOnceAreOrderedByTheirCollationKeys) {
    const struct {
        const char* Change;
        // Value sets ordered by their keys, with the switch on.
        int64_t Keyed;
        bool OtherLetters;
    } Cases[] = {
        {"update people p set card = null where exists (select * from visits v where v.code = "
         "p.code and v.state = 'out') and not exists (select * from visits v where v.code = p.code "
         "and (v.state is null or v.state <> 'out'))",
         2, false},
        {"update people p set card = 'x' where exists (select * from visits v where upper(v.code) "
         "= upper(p.code))",
         0, false},
        {"delete from people p where not exists (select * from visits v where v.code = p.code)", 1,
         false},
        {"update people p set card = null where exists (select * from visits v where v.code = "
         "p.code and v.state = 'out')",
         0, true},
    };
    const char* const Codes[] = {"P1", "p1", "P 1", "P-1", "P1a", "P", "p-1", "Q9", "q9", "Q.9"};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Change);
        Rows After[3];
        int64_t Affected[3] = {0, 0, 0};
        for (int Way = 0; Way < 3; ++Way) {
            Run("drop table if exists PEOPLE");
            Run("drop table if exists VISITS");
            Run("create table PEOPLE (ID integer, CODE widestring(10), CARD varchar(10))");
            Run("create table VISITS (ID integer, CODE widestring(10), STATE varchar(5))");
            for (int Id = 1; Id <= 30; ++Id) {
                const std::string Code =
                    Id % 11 == 0 ? "null" : std::string("'") + Codes[Id % 10] + "'";
                Run("insert into PEOPLE values (" + std::to_string(Id) + ", " +
                    (Id == 13 ? std::string("'Pé1'") : Code) + ", 'card')");
                // Every other code has visits: its neighbour in case or punctuation has none.
                const int Visited = Id * 3 % 5 * 2;
                const bool Out = Visited < 6 || Id % 3 != 0;
                Run("insert into VISITS values (" + std::to_string(Id) + ", '" + Codes[Visited] +
                    "', " +
                    (Id % 7 == 0 ? "null"
                     : Out       ? "'out'"
                                 : "'in'") +
                    ")");
            }
            if (Case.OtherLetters) Run("insert into VISITS values (31, 'Pé1', 'out')");
            // Row by row, ordered by the collation, ordered by keys.
            TLookupSetting Lookup(Way == 0 ? -1 : 0);
            TFastPathSwitch Switch(SKNSetLookupTextsByKeys, Way == 2);
            const int64_t Keyed = SKNLookupTextsByKeysRuns();
            Affected[Way] = Run(Case.Change);
            After[Way] = SQL->Select("select * from people order by id", "-");
            EXPECT_EQ(SKNLookupTextsByKeysRuns() - Keyed, Way == 2 ? Case.Keyed : 0);
        }
        EXPECT_EQ(Affected[1], Affected[0]);
        EXPECT_EQ(Affected[2], Affected[0]);
        EXPECT_EQ(After[1], After[0]);
        EXPECT_EQ(After[2], After[0]);
        EXPECT_GT(Affected[0], 0);
    }
}
