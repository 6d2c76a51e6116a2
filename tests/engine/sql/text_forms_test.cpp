// SELECT texts whose compared literals differ share a form: the statement built for one is kept
// and serves the next text of the form with that text's values. Whatever runs between them
// (rows changed, columns added, an index made, the table made again with other types, a
// transaction rolled back, a failing text), each text shows exactly what it shows built as
// written.

#include "engine/sql/text_forms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/engine_error.h"
#include "engine/components/query.h"
#include "platform/os/os_env.h"
#include "platform/os/text.h"
#include "sql_test_support.h"

namespace {

// ---- The form of a text ----

struct TFormCase {
    const char* Text;
    const char* Form;  // empty: the text has none
    // The values taken out: each as "type:text".
    std::vector<std::string> Values;
};

std::string ShownParam(const TSKNSQLParam& Value) {
    const char* Type = Value.DataType() == bftSignedInt32   ? "int32"
                       : Value.DataType() == bftSignedInt64 ? "int64"
                       : Value.DataType() == bftDouble      ? "double"
                       : Value.DataType() == bftVarchar     ? "text"
                       : Value.DataType() == bftWideVarchar ? "wide"
                                                            : "other";
    return std::string(Type) + ":" + WideToUtf8(Value.AsWideString());
}

// Each case's text has the form and values it gives, plain forms asked for or not.
void ExpectForms(const std::vector<TFormCase>& Cases, bool Plain) {
    for (const TFormCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        const TSKNTextForm Form = SKNTextForm(Case.Text, Plain);
        EXPECT_EQ(Form.Form, Case.Form);
        std::vector<std::string> Values;
        for (const auto& Value : Form.Values) Values.push_back(ShownParam(*Value));
        EXPECT_EQ(Values, Case.Values);
    }
}

TEST(TextFormTest, OnlyLiteralsComparedInTheWhereClauseOfALoneSelectAreTakenOut) {
    const std::vector<TFormCase> Cases = {
        {"select NAME from T where ID = 5", "select NAME from T where ID = ?", {"int32:5"}},
        {"SELECT * FROM t WHERE a='x''y' AND b>=2.50 AND c<>3000000000 and d<2147483647",
         "SELECT * FROM t WHERE a=? AND b>=? AND c<>? and d<?",
         {"text:x'y", "double:2.5", "int64:3000000000", "int64:2147483647"}},
        {"select * from T where W = \"Ωμέγα\" and V != ''",
         "select * from T where W = ? and V != ?",
         {"wide:Ωμέγα", "wide:"}},
        {"select * from T where (a = 1 or b > 2) order by c", "", {}},
        {"select * from T where a = 1 order by b",
         "select * from T where a = ? order by b",
         {"int32:1"}},
        // Literals read otherwise stay.
        {"select 5, 'x' from T where a = b", "", {}},
        {"select * from T where a like 'x%' and b in (1, 2) and c between 1 and 3", "", {}},
        {"select * from T where a = -5 and d = date '2020-01-01' and e = 1e5 and f = 5.", "", {}},
        {"select * from T join U on U.a = 5 where T.b = U.c", "", {}},
        {"select * from T group by a having count(*) = 2", "", {}},
        {"select * from T where a = 99999999999999999999", "", {}},
        {"select top 3 * from T where a = 1", "select top 3 * from T where a = ?", {"int32:1"}},
        // FormTexts without a form.
        {"select * from T where a = :p", "", {}},
        {"select * from T where a = ?", "", {}},
        {"select * from T where a = 1; select 2", "", {}},
        {"select * from T where a = 1 -- note", "", {}},
        {"select * from T where a = (select max(b) from U where c = 1)", "", {}},
        {"select * into U from T where a = 1", "", {}},
        {"insert into T values (1)", "", {}},
        {"update T set a = 1 where b = 2", "", {}},
        {"select * from T where a = 'open", "", {}},
        // Words longer than any keyword, or outside ASCII, and keywords in any letters.
        {"SeLeCt ReservationsArchiveOfTheYear from GuestsOfTheHotelAndMore wHeRe Ünïcödé = 7 "
         "OrDeR by x",
         "SeLeCt ReservationsArchiveOfTheYear from GuestsOfTheHotelAndMore wHeRe Ünïcödé = ? "
         "OrDeR by x",
         {"int32:7"}},
        {"select * from T where a = 1 intersect select * from U", "", {}},
        {"select * from T where a = 1 IntErsecTion = 2",
         "select * from T where a = ? IntErsecTion = ?",
         {"int32:1", "int32:2"}},
        {"selectall * from T where a = 1", "", {}},
    };
    ExpectForms(Cases, false);
}

// Asked for plain forms, a lone SELECT with no literal to take out is its own form, without
// values; texts with literals to take out have their forms as before, and texts without a
// form still have none.
TEST(TextFormTest, ALoneSelectWithoutLiteralsToTakeOutIsItsOwnPlainForm) {
    const std::vector<TFormCase> Cases = {
        {"select count(*), sum(d.x) from t join d on d.id = t.dkey",
         "select count(*), sum(d.x) from t join d on d.id = t.dkey",
         {}},
        {"select 5, 'x' from T where a = b", "select 5, 'x' from T where a = b", {}},
        {"select * from T join U on U.a = 5 where T.b = U.c",
         "select * from T join U on U.a = 5 where T.b = U.c",
         {}},
        {"SELECT  *  FROM t\norder by  a", "SELECT  *  FROM t\norder by  a", {}},
        {"select * from T where a = 1 order by b",
         "select * from T where a = ? order by b",
         {"int32:1"}},
        {"select * from T where a = :p", "", {}},
        {"select * from T where a = (select max(b) from U)", "", {}},
        {"select * from T; select 2", "", {}},
        {"select * from T -- note", "", {}},
        {"select * into U from T", "", {}},
        {"insert into T values (1)", "", {}},
        {"delete from T", "", {}},
        {"select * from T where a = 'open", "", {}},
    };
    ExpectForms(Cases, true);
    // Not asked for, a text without a literal to take out has no form.
    for (const TFormCase& Case : Cases)
        if (Case.Values.empty()) {
            EXPECT_EQ(SKNTextForm(Case.Text).Form, "") << Case.Text;
        }
}

// ---- Kept forms give what texts built as written give ----

// Runs Text and shows its outcome: the code it raised, then its rows.
std::string FormOutcome(TSQLRunner& Runner, const std::string& Text) {
    const int32_t Code = Runner.ExecCode(Text);
    std::string ShownParam = std::to_string(Code) + ":";
    if (Code != 0) return ShownParam;
    TSKNSQLCommand* Statement = Runner.Processor.Statement();
    TDataSet* Data = Statement ? Statement->GetResultDataset() : nullptr;
    if (!Data) return ShownParam + "no result";
    for (const std::string& Row : ShownRows(*Data, "null")) ShownParam += Row + ";";
    return ShownParam;
}

// Keeps forms on for the test, whatever the one before it left.
struct TFormsOn {
    TFormsOn() { TSKNSQLProcessor::SetTextFormsKept(true); }
    ~TFormsOn() { TSKNSQLProcessor::SetTextFormsKept(true); }
};

class TextFormsKeptTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    std::string FormsDatabaseName() const { return GetParam() ? "MEMORY" : "Hotel"; }

    // What Text gives built as written by a processor of its own.
    std::string AsWritten(const std::string& Text) {
        TSKNSQLProcessor::SetTextFormsKept(false);
        TSQLRunner Once(FormsDatabaseName());
        std::string Result = FormOutcome(Once, Text);
        TSKNSQLProcessor::SetTextFormsKept(true);
        return Result;
    }

    TFormsOn On;
};

const std::vector<std::string>& FormTexts() {
    static const std::vector<std::string> List = {
        "select NAME, AMOUNT from T where ID = 3",
        "select NAME, AMOUNT from T where ID = 4",
        "select NAME, AMOUNT from T where ID = 99",
        "select NAME, AMOUNT from T where ID = 3000000000",
        "select NAME, AMOUNT from T where ID = 2.0",
        "select NAME, AMOUNT from T where ID = 'abc'",
        "select NAME, AMOUNT from T where ID = 1",
        "SELECT name , amount FROM t WHERE id=2",
        "select   NAME,AMOUNT from T where ID   =   5",
        "select * from T where NAME = 'bee'",
        "select * from T where NAME = 'a much longer name!'",
        "select * from T where NAME = ''",
        "select * from T where NAME = 'Bee'",
        "select * from T where NAME = 'it''s'",
        "select * from T where NAME = 'Ωμέγα'",
        "select * from T where NAME = 'bee'",
        "select ID from T where DAY = '2024-02-29'",
        "select ID from T where DAY = '1999-12-31'",
        "select ID from T where DAY = 'no date'",
        "select ID from T where DAY >= '2000-01-01' and AMOUNT < 10.5",
        "select ID from T where DAY >= '2024-01-01' and AMOUNT < 2",
        "select ID from T where NAME = null",
        "select ID from T where NAME <> 'bee' and ID <= 5 order by ID desc",
        "select ID from T where NAME <> 'cee' and ID <= 3 order by ID desc",
        "select count(*), sum(AMOUNT) from T where AMOUNT > 1",
        "select count(*), sum(AMOUNT) from T where AMOUNT > 100",
        "select NOSUCH from T where ID = 3",
        "select * from T where NAME = 'bee' or NAME = 'cee'",
        "select * from T where NAME = 'dee' or NAME = 'bee'",
        "select W from T where W = 'ωμέγα' or ID = 6",
        "select NAME, AMOUNT from T where ID = 6",
    };
    return List;
}

// The texts run by one processor one after another, in rounds with changes made between them
// by another processor; each text shows what it shows built as written.
TEST_P(TextFormsKeptTest, EachTextShowsWhatItShowsBuiltAsWritten) {
    TSQLRunner Control(FormsDatabaseName());
    Control.Exec(
        "create table T (ID integer, NAME varchar(20), AMOUNT float, DAY date, "
        "W widestring(10), primary key (ID), index ByName (NAME))");
    Control.Exec(
        "insert into T values (1, 'bee', 1.5, '2024-02-29', 'ωμέγα'), (2, 'cee', 2.25, null, "
        "null), (3, null, 100.5, '1999-12-31', 'x'), (4, 'Ωμέγα', null, '2000-06-01', ''), "
        "(5, 'it''s', 0, '2024-03-01', 'ΩΜΈΓΑ')");
    struct TRound {
        const char* Name;
        std::vector<std::string> Change;
    };
    const std::vector<TRound> Rounds = {
        {"as made", {}},
        {"rows added and changed",
         {"insert into T values (6, 'bee', 7, '2024-02-29', 'w')",
          "update T set AMOUNT = 50 where ID = 3"}},
        {"a column added", {"alter table T add (EXTRA integer default 7)"}},
        {"an index made", {"create index ByAmount on T (AMOUNT)"}},
        {"rows deleted", {"delete from T where ID = 1"}},
        {"made again with other types",
         {"drop table T",
          "create table T (ID varchar(5), NAME integer, AMOUNT integer, DAY varchar(10), "
          "W varchar(10))",
          "insert into T values ('3', 7, 5, '2024-02-29', 'x'), ('4', 0, 200, 'late', null)"}},
        {"in a transaction", {"start transaction", "insert into T values ('5', 1, 2, 'a', 'b')"}},
        {"rolled back", {"rollback"}},
        {"emptied", {"delete from T"}},
    };
    TSQLRunner Kept(FormsDatabaseName());
    for (const TRound& Round : Rounds) {
        for (const std::string& Text : Round.Change) Control.Exec(Text);
        for (int Pass = 0; Pass < 2; ++Pass)
            for (const std::string& Text : FormTexts()) {
                SCOPED_TRACE(std::string(Round.Name) + " / " + Text);
                EXPECT_EQ(FormOutcome(Kept, Text), AsWritten(Text));
            }
    }
    Control.Exec("drop table T");
}

// FormTexts of two tables by turns share forms per table; dropping one table between texts lets
// the other's kept statements serve on, and the dropped one's texts fail as written texts do.
TEST_P(TextFormsKeptTest, TablesDroppedAndMadeAgainBetweenTextsAreMetAsWrittenTextsMeetThem) {
    TSQLRunner Control(FormsDatabaseName());
    Control.Exec("create table A (ID integer, V varchar(10))");
    Control.Exec("create table B (ID integer, V varchar(10))");
    Control.Exec("insert into A values (1, 'a1'), (2, 'a2')");
    Control.Exec("insert into B values (1, 'b1'), (2, 'b2')");
    TSQLRunner Kept(FormsDatabaseName());
    auto Check = [&](const std::string& Text) {
        SCOPED_TRACE(Text);
        EXPECT_EQ(FormOutcome(Kept, Text), AsWritten(Text));
    };
    for (int Id = 1; Id <= 2; ++Id) {
        Check("select V from A where ID = " + std::to_string(Id));
        Check("select V from B where ID = " + std::to_string(Id));
    }
    Control.Exec("drop table A");
    Check("select V from A where ID = 1");
    Check("select V from B where ID = 2");
    Control.Exec("create table A (V varchar(10), ID integer)");
    Control.Exec("insert into A values ('new', 1)");
    Check("select V from A where ID = 1");
    Check("select V from A where ID = 2");
    Check("select V from B where ID = 1");
    Control.Exec("drop table A");
    Control.Exec("drop table B");
}

// A statement kept for its form and set aside for another text holds no rows of its last
// result until its next run, which shows its rows again.
TEST_P(TextFormsKeptTest, AStatementSetAsideForAnotherTextHoldsNoRows) {
    TSQLRunner Control(FormsDatabaseName());
    Control.Exec("create table A (ID integer, V integer, primary key (ID))");
    Control.Exec("create table B (ID integer, W integer, primary key (ID))");
    Control.Exec("insert into A values (1, 10), (2, 20), (3, null)");
    Control.Exec("insert into B values (10, 1), (20, 2), (30, 3)");
    TSQLRunner Kept(FormsDatabaseName());
    for (const std::string& Text :
         {std::string("select count(*), sum(W) from A join B on B.ID = A.V"),
          std::string("select count(*), sum(W) from A join B on B.ID = A.V where A.ID < 3")}) {
        SCOPED_TRACE(Text);
        const std::string ShownParam = AsWritten(Text);
        EXPECT_EQ(FormOutcome(Kept, Text), ShownParam);
        TDataSet* Result = Kept.Result();
        ASSERT_NE(Result, nullptr);
        EXPECT_EQ(Result->RecordCount(), 1);
        EXPECT_EQ(FormOutcome(Kept, "select V from A where ID = 1"), "0:10;");
        EXPECT_EQ(Result->RecordCount(), 0);
        EXPECT_EQ(FormOutcome(Kept, Text), ShownParam);
        EXPECT_EQ(Kept.Result(), Result);
    }
    Control.Exec("drop table A");
    Control.Exec("drop table B");
}

INSTANTIATE_TEST_SUITE_P(FileOrMemory, TextFormsKeptTest, ::testing::Bool());

// ---- Through the query component ----

// A query component run with one new text after another keeps its statements for forms from
// one processor to the next; each open shows what a text built as written shows, and another
// connection changes the table's definition between the texts undisturbed.
class TextFormsQueryTest : public TSQLFileTest {
protected:
    TextFormsQueryTest() { MultiUser = true; }
    TFormsOn On;
};

TEST_F(TextFormsQueryTest, AQueryRunningNewTextsShowsWhatTextsBuiltAsWrittenShow) {
    Run("create table T (ID integer, NAME varchar(20), primary key (ID))");
    Run("insert into T values (1, 'one'), (2, 'two'), (3, 'three')");
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("Hotel");
    auto Shows = [&](const std::string& Text, bool Forms) {
        TSKNSQLProcessor::SetTextFormsKept(Forms);
        TStringList Lines;
        Lines.SetText(Text);
        std::string Result;
        if (Forms) {
            Query.SetSQL(Lines);
            Result = std::to_string(CodeOf([&] { Query.Open(); })) + ":";
            if (Query.Active())
                for (const std::string& Row : ShownRows(Query, "null")) Result += Row + ";";
            Query.Close();
        } else {
            TSKNQuery Once(nullptr);
            Once.SetDatabaseName("Hotel");
            Once.SetSQL(Lines);
            Result = std::to_string(CodeOf([&] { Once.Open(); })) + ":";
            if (Once.Active())
                for (const std::string& Row : ShownRows(Once, "null")) Result += Row + ";";
        }
        TSKNSQLProcessor::SetTextFormsKept(true);
        return Result;
    };
    TOtherConnection Other(Dir.File("hotel.skn"));
    const std::vector<std::string> Changes = {"",
                                              "alter table T add (EXTRA integer default 4)",
                                              "create index ByName on T (NAME)",
                                              "drop table T",
                                              "create table T (ID varchar(3), NAME integer)",
                                              "insert into T values ('2', 22)"};
    for (const std::string& Change : Changes) {
        if (!Change.empty()) {
            EXPECT_EQ(Other.SQL.ExecCode(Change), 0) << Change;
        }
        for (int Id = 1; Id <= 3; ++Id) {
            for (const std::string& Text :
                 {"select * from T where ID = " + std::to_string(Id),
                  "select NAME from T where NAME = 'two' or ID = " + std::to_string(Id)}) {
                SCOPED_TRACE(Change + " / " + Text);
                EXPECT_EQ(Shows(Text, true), Shows(Text, false));
            }
        }
    }
}

// ---- Plain forms through the query component ----

// FormTexts without a literal to take out, each set again on a query component of its own and
// opened again and again (a screen showing its rows anew), keep their statements from one open
// to the next; one query taking such texts by turns tells them apart. Each open shows what the
// text built as written shows, whatever changed between the opens here or in another
// connection, and a kept join fills the result table of its first open again.
class PlainFormsQueryTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    PlainFormsQueryTest() { MultiUser = GetParam(); }
    TFormsOn On;
};

// Sets Text on Query and opens it: the code the open raised, then the rows; the result table's
// name goes to TableName.
std::string OpenShown(TSKNQuery& Query, const std::string& Text, std::string& TableName) {
    TStringList Lines;
    Lines.SetText(Text);
    Query.SetSQL(Lines);
    std::string Result = std::to_string(CodeOf([&] { Query.Open(); })) + ":";
    if (Query.Active()) {
        TableName = Query.Handle() ? Query.Handle()->TableName() : std::string();
        for (const std::string& Row : ShownRows(Query, "null")) Result += Row + ";";
    }
    Query.Close();
    return Result;
}

TEST_P(PlainFormsQueryTest, TextsOpenedAgainShowWhatTextsBuiltAsWrittenShow) {
    Run("create table T (ID integer, DKEY integer, AMOUNT integer, NAME varchar(20), "
        "primary key (ID))");
    Run("create table D (ID integer, X integer, primary key (ID))");
    Run("insert into D values (1, 10), (2, null), (3, 30)");
    // A key met twice, a null key, a key without a partner, null values.
    Run("insert into T values (1, 1, 5, 'a'), (2, 2, null, 'b'), (3, 1, 7, null), "
        "(4, null, 1, 'd'), (5, 9, 2, 'e')");
    const std::vector<std::string> FormTexts = {
        "select count(*), sum(D.X) from T join D on D.ID = T.DKEY",
        "select count(*), count(D.X), max(T.NAME) from T left join D on D.ID = T.DKEY",
        "select * from T join D on D.ID = T.DKEY",
        "select T.ID, D.X from T join D on D.ID = T.DKEY order by T.ID",
        "select count(*), sum(AMOUNT) from T",
        "select DKEY, count(*) from T group by DKEY",
        "select NAME, AMOUNT from T order by AMOUNT, ID",
        "select * from T",
        "select NOSUCH from T",
    };
    // The joins above fill the result table of their first open again.
    const size_t KeptJoins = 3;
    std::vector<std::unique_ptr<TSKNQuery>> Queries;
    for (size_t i = 0; i < FormTexts.size(); ++i) {
        Queries.push_back(std::make_unique<TSKNQuery>(nullptr));
        Queries.back()->SetDatabaseName("Hotel");
    }
    TSKNQuery ByTurns(nullptr);
    ByTurns.SetDatabaseName("Hotel");
    auto AsWritten = [&](const std::string& Text) {
        const TSetOff<TSKNSQLProcessor::SetPlainFormsKept> Off;
        TSKNQuery Once(nullptr);
        Once.SetDatabaseName("Hotel");
        std::string Name;
        return OpenShown(Once, Text, Name);
    };
    // "!": through another connection where the database is shared; "begin", "rollback" and
    // "commit": a transaction of this connection.
    const std::vector<std::string> Changes = {
        "",
        "insert into D values (9, 90)",
        "!update T set DKEY = 3, AMOUNT = null where ID = 4",
        "!alter table D add (Y integer default 4)",
        "alter table T drop NAME",
        "alter table T add (NAME varchar(20))",
        "!create index ByKey on T (DKEY)",
        "begin",
        "insert into T (ID, DKEY, AMOUNT) values (6, 3, 8)",
        "rollback",
        "!delete from D",
        "!drop table D",
        "!create table D (X float, ID integer)",
        "insert into D values (1.5, 1), (null, 2), (2.5, 1)",
        "begin",
        "delete from T where ID < 3",
        "commit",
        "delete from T",
    };
    for (const std::string& Change : Changes) {
        if (Change == "begin") {
            Database.StartTransaction();
        } else if (Change == "rollback") {
            Database.Rollback();
        } else if (Change == "commit") {
            Database.Commit(false);
        } else if (!Change.empty() && Change[0] == '!') {
            ChangeElsewhere(Change.substr(1));
        } else if (!Change.empty()) {
            Run(Change);
        }
        std::vector<std::string> First(FormTexts.size());
        for (int Pass = 0; Pass < 2; ++Pass) {
            for (size_t i = 0; i < FormTexts.size(); ++i) {
                SCOPED_TRACE(Change + " / " + FormTexts[i]);
                const std::string Expected = AsWritten(FormTexts[i]);
                std::string Name;
                EXPECT_EQ(OpenShown(*Queries[i], FormTexts[i], Name), Expected);
                if (Pass == 0) First[i] = Name;
                if (Change.empty() && i < KeptJoins) {
                    EXPECT_EQ(Name, First[i]) << "the statement is kept";
                }
                EXPECT_EQ(OpenShown(ByTurns, FormTexts[i % 2 ? i : 0], Name),
                          AsWritten(FormTexts[i % 2 ? i : 0]));
            }
        }
    }
}

// FormTexts reading the calendar clock, opened again on query components of their own as the date
// moves on, show the rows of each open's date, as the texts built as written show them.
TEST_P(PlainFormsQueryTest, TextsReadingTheClockShowTheRowsOfEachOpensDate) {
    TOSVirtualClockEnvironment Clock;
    const TOSEnvironmentScope Scope(Clock);
    const double Day = 36526;  // 2000-01-01
    Run("create table U (ID integer, X integer, primary key (ID))");
    Run("create table T (ID integer, UID integer, D date, primary key (ID))");
    Run("create index ByDay on T (D)");
    Run("insert into U values (1, 10), (2, 20), (3, null)");
    Run("insert into T values (1, 1, '2000-01-01'), (2, 2, '2000-01-02'), (3, 3, '2000-01-02'), "
        "(4, 1, '2000-01-03'), (5, null, null)");
    const std::vector<std::string> FormTexts = {
        "select count(*) from T where D = current_date",
        "select count(*), sum(X) from T join U on U.ID = T.UID where T.D = current_date",
        "select count(*), max(X) from T join U on U.ID = T.UID where T.D >= current_date",
        "select T.ID, X from T join U on U.ID = T.UID where D <= current_date order by T.ID",
    };
    std::vector<std::unique_ptr<TSKNQuery>> Queries;
    for (size_t i = 0; i < FormTexts.size(); ++i) {
        Queries.push_back(std::make_unique<TSKNQuery>(nullptr));
        Queries.back()->SetDatabaseName("Hotel");
    }
    for (const double Offset : {0.0, 1.0, 1.5, 2.0, 0.0, 3.0}) {
        Clock.SetLocalDateTime(Day + Offset);
        for (int Pass = 0; Pass < 2; ++Pass)
            for (size_t i = 0; i < FormTexts.size(); ++i) {
                SCOPED_TRACE(std::to_string(Offset) + " / " + FormTexts[i]);
                std::string Name;
                std::string Expected;
                {
                    const TSetOff<TSKNSQLProcessor::SetPlainFormsKept> Off;
                    TSKNQuery Once(nullptr);
                    Once.SetDatabaseName("Hotel");
                    Expected = OpenShown(Once, FormTexts[i], Name);
                }
                EXPECT_EQ(OpenShown(*Queries[i], FormTexts[i], Name), Expected);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Users, PlainFormsQueryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "MultiUser" : "SingleUser";
                         });

}  // namespace

// A query component running INSERT texts one after another on a database no other process
// can open passes the table it keeps open from one text to the next; another query's change
// of the table's definition and a compaction of the file go through between the texts, and
// the rows are those queries of their own write.
class TextsQueryInsertTest : public TSQLFileTest {};

TEST_F(TextsQueryInsertTest, InsertTextsOfOneQueryWriteWhatQueriesOfTheirOwnWrite) {
    const std::vector<std::string> Steps = {
        "create table T (ID integer, NAME varchar(10))",
        "insert into T values (1, 'a')",
        "insert into T values (2, 'bb')",
        "!alter table T add (X integer default 5)",
        "insert into T values (3, 'c', 6)",
        "insert into T values (4)",
        "!create unique index ByName on T (NAME)",
        "insert into T values (5, 'a', 7)",
        "insert into T values (6, 'f', 8)",
        "!compact",
        "insert into T values (7, 'g', 9)",
        "!drop table T",
        "!create table T (NAME varchar(10), ID integer)",
        "insert into T values ('h', 8)",
        "!start transaction",
        "insert into T values ('i', 9)",
        "!rollback",
        "insert into T values ('j', 10)",
    };
    auto RunAll = [&](bool OneQuery) {
        std::string Seen;
        TSKNQuery Kept(nullptr);
        Kept.SetDatabaseName("Hotel");
        auto Exec = [&](TSKNQuery& Query, const std::string& Text) {
            TStringList Lines;
            Lines.SetText(Text);
            Query.SetSQL(Lines);
            try {
                Query.ExecSQL();
            } catch (const ESKNEngineError& E) {
                return E.ErrorCode();
            } catch (const ESKNException& E) {
                return E.NativeError;
            }
            return 0;
        };
        for (const std::string& Step : Steps) {
            if (Step == "!compact") {
                Database.Close();
                EXPECT_TRUE(Database.CompactDatabase());
                Database.Open();
                continue;
            }
            TSKNQuery Own(nullptr);
            Own.SetDatabaseName("Hotel");
            const bool Other = Step[0] == '!';
            TSKNQuery& Query = Other || !OneQuery ? Own : Kept;
            Seen += std::to_string(Exec(Query, Other ? Step.substr(1) : Step)) + ";";
        }
        for (const std::string& Row : SQL->Select("select * from T order by ID", "null"))
            Seen += Row + ";";
        Run("drop table T");
        return Seen;
    };
    const std::string Own = RunAll(false);
    EXPECT_NE(Own.find("select"), 0u);
    EXPECT_EQ(RunAll(true), Own);
}

// A statement kept for a form serves only the database it was built on: after the query is
// moved to another database, a text of the form reads that database's table.
TEST_F(TextsQueryInsertTest, AKeptFormServesOnlyTheDatabaseItWasBuiltOn) {
    TFormsOn On;
    TSQLRunner File("Hotel");
    TSQLRunner Memory("MEMORY");
    for (TSQLRunner* Runner : {&File, &Memory})
        Runner->Exec("create table T (ID integer, V varchar(10), primary key (ID))");
    File.Exec("insert into T values (1, 'file 1'), (2, 'file 2')");
    Memory.Exec("insert into T values (1, 'memory 1'), (2, 'memory 2')");
    TSQLRunner Kept("Hotel");
    const std::vector<std::pair<std::string, std::string>> Steps = {
        {"Hotel", "select V from T where ID = 1"},  {"Hotel", "select V from T where ID = 2"},
        {"MEMORY", "select V from T where ID = 1"}, {"MEMORY", "select V from T where ID = 2"},
        {"Hotel", "select V from T where ID = 2"},
    };
    for (const auto& [Name, Text] : Steps) {
        SCOPED_TRACE(Name + " / " + Text);
        Kept.Query.SetDatabaseName(Name);
        TSQLRunner& Own = Name == "Hotel" ? File : Memory;
        TSKNSQLProcessor::SetTextFormsKept(false);
        const std::string Expected = FormOutcome(Own, Text);
        TSKNSQLProcessor::SetTextFormsKept(true);
        EXPECT_NE(Expected.find(Name == "Hotel" ? "file" : "memory"), std::string::npos);
        EXPECT_EQ(FormOutcome(Kept, Text), Expected);
    }
    Memory.Exec("drop table T");
    File.Exec("drop table T");
}
