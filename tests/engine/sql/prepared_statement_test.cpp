// A prepared query keeps its statement across runs with new parameter values: each run gives
// what a statement built anew would give, whatever changed between the runs (the rows, the
// parameter types, the table's definition, a transaction rolled back, another connection).

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/expression_nodes.h"
#include "engine/storage/tables/table_data.h"
#include "platform/os/format.h"
#include "sql_test_support.h"

namespace {

class PreparedStatementTest : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table ROOMS (STOREY integer, NAME varchar(20))");
        Run("create index BYSTOREY on ROOMS (STOREY)");
        Run("insert into ROOMS values (1, 'Aspen'), (2, 'Birch'), (3, 'Cedar')");
    }

    // A prepared query of its own over the database.
    std::unique_ptr<TSKNQuery> Prepared(const std::string& Text, bool Live = false,
                                        const std::string& DatabaseName = "Hotel") {
        return PreparedQuery(DatabaseName, Text, Live);
    }
    static Rows Open(TSKNQuery& Query) {
        Query.Open();
        Rows Shown = ShownRows(Query, "null");
        Query.Close();
        return Shown;
    }
};

// A text compared with a date or a time is read in that type once and again only when a run
// gives it other bytes: each run shows the rows of its own texts, as the text read on every row
// shows them, in either order of the comparison, in two date forms, with a null, with a text
// that stays a text, and a text that reads as no date (the same error both ways).
TEST_F(PreparedStatementTest, TextsComparedAsDatesAndTimesAreReadAgainForEachRunsValues) {
    Run("create table VISITS (ID integer, D date, T time, C varchar(10))");
    Run("insert into VISITS values (1, '01/03/2026', '08:00:00', 'a'), (2, '04/03/2026', "
        "'12:30:00', 'b'), (3, '09/03/2026', '18:00:00', 'c'), (4, null, null, null), (5, "
        "'20/03/2026', '23:59:00', 'k')");
    auto Query = Prepared(
        "select ID from VISITS where D >= :p1 and :p2 >= D and T > :p3 and C < :p4 order by ID");
    const auto Texts = [](TParamValue From, const char* To, const char* After, const char* Below) {
        return TParamCase{std::move(From), std::string(To), std::string(After), std::string(Below)};
    };
    const std::vector<std::pair<TParamCase, Rows>> Cases = {
        {Texts(std::string("01/03/2026"), "09/03/2026", "00:00:00", "z"), {"1", "2", "3"}},
        {Texts(std::string("02/03/2026"), "09/03/2026", "00:00:00", "z"), {"2", "3"}},
        {Texts(std::string("2026-03-04"), "2026-03-20", "12:30:00", "z"), {"3", "5"}},
        {Texts(std::string("2026-03-04"), "2026-03-20", "12:29:00", "c"), {"2"}},
        {Texts(std::string("10/03/2026"), "01/03/2026", "00:00:00", "z"), {}},
        {Texts(std::monostate{}, "20/03/2026", "00:00:00", "z"), {"1", "2", "3", "5"}},
    };
    for (const auto& [Values, Expected] : Cases) {
        Rows Plain;
        {
            const TSetOff<SKNSetComparisonConstantsConvertedOnce> Off;
            const int64_t Before = SKNComparisonConstantsConvertedOnceRuns();
            Plain = OpenWithParams(*Query, Values);
            EXPECT_EQ(SKNComparisonConstantsConvertedOnceRuns(), Before);
        }
        const int64_t Before = SKNComparisonConstantsConvertedOnceRuns();
        EXPECT_EQ(OpenWithParams(*Query, Values), Plain);
        EXPECT_EQ(Plain, Expected);
        EXPECT_GT(SKNComparisonConstantsConvertedOnceRuns(), Before);
    }
    const TParamCase NoDate = Texts(std::string("soon"), "09/03/2026", "00:00:00", "z");
    std::string Message, PlainMessage;
    try {
        OpenWithParams(*Query, NoDate);
    } catch (const std::exception& E) {
        Message = E.what();
    }
    {
        const TSetOff<SKNSetComparisonConstantsConvertedOnce> Off;
        try {
            OpenWithParams(*Query, NoDate);
        } catch (const std::exception& E) {
            PlainMessage = E.what();
        }
    }
    EXPECT_FALSE(PlainMessage.empty());
    EXPECT_EQ(Message, PlainMessage);
}

// Each run of a kept statement reads the rows as they are then, with that run's value.
TEST_F(PreparedStatementTest, EachRunReadsTheRowsOfItsOwnValue) {
    auto Query = Prepared("select NAME, STOREY from ROOMS where STOREY = :S");
    struct TCase {
        const char* Change;  // run before the query, or empty
        int Storey;
        Rows Expected;
    };
    const std::vector<TCase> Cases = {
        {"", 2, {"Birch,2"}},
        {"", 3, {"Cedar,3"}},
        {"insert into ROOMS values (3, 'Cherry')", 3, {"Cedar,3", "Cherry,3"}},
        {"delete from ROOMS where NAME = 'Cedar'", 3, {"Cherry,3"}},
        {"update ROOMS set NAME = 'Beech' where STOREY = 2", 2, {"Beech,2"}},
        {"", 9, {}},
    };
    for (const TCase& Case : Cases) {
        if (*Case.Change) Run(Case.Change);
        Query->ParamByName("S")->SetAsInteger(Case.Storey);
        EXPECT_EQ(Open(*Query), Case.Expected) << Case.Change << " / " << Case.Storey;
    }
}

// A parameter whose type or nullness changes between runs gives what a statement built for
// that value gives.
TEST_F(PreparedStatementTest, AParameterOfAnotherTypeOrNullIsReadAsANewStatementReadsIt) {
    const std::string Text = "select NAME from ROOMS where STOREY >= :S";
    auto Query = Prepared(Text);
    const std::vector<std::function<void(TParam&)>> Values = {
        [](TParam& S) { S.SetAsInteger(2); },  [](TParam& S) { S.Clear(); },
        [](TParam& S) { S.SetAsInteger(3); },  [](TParam& S) { S.SetAsFloat(1.5); },
        [](TParam& S) { S.SetAsString("3"); }, [](TParam& S) { S.SetAsLargeInt(1); },
        [](TParam& S) { S.SetAsInteger(9); },
    };
    for (size_t Step = 0; Step < Values.size(); ++Step) {
        Values[Step](*Query->ParamByName("S"));
        const Rows Kept = Open(*Query);
        TSKNQuery Fresh(nullptr);
        Fresh.SetDatabaseName("Hotel");
        TStringList Lines;
        Lines.SetText(Text);
        Fresh.SetSQL(Lines);
        Values[Step](*Fresh.ParamByName("S"));
        EXPECT_EQ(Kept, Open(Fresh)) << "step " << Step;
        if (Step == 0) {
            EXPECT_EQ(Kept, (Rows{"Birch", "Cedar"}));
        }
    }
}

// A parameter's value never changes what the statement reads as: a null in arithmetic is a
// null (no row compares with it), a negative number after a minus is a number, a text that
// holds quotes, minus signs or keywords is one text; kept and built anew alike.
TEST_F(PreparedStatementTest, ANullOrSignedOrQuotedValueIsOneValueKeptAndFresh) {
    using TSet = std::function<void(TParam&)>;
    auto Int = [](int Value) { return TSet([=](TParam& P) { P.SetAsInteger(Value); }); };
    auto Text = [](std::string Value) { return TSet([=](TParam& P) { P.SetAsString(Value); }); };
    const TSet Null = [](TParam& P) { P.Clear(); };
    auto NullOf = [](TSet Typed) {
        return TSet([=](TParam& P) {
            Typed(P);
            P.Clear();
        });
    };
    const TSet Date = [](TParam& P) { P.SetAsDate(EncodeDate(2024, 1, 2)); };
    struct TStep {
        TSet Value;
        Rows Expected;
    };
    struct TCase {
        const char* Text;
        std::vector<TStep> Steps;  // run in turn on one kept statement
    };
    const Rows None;
    const std::vector<TCase> Cases = {
        {"select NAME from ROOMS where STOREY >= :p1 - 1 and STOREY <= :p1 + 1",
         {{Int(3), {"Birch", "Cedar"}},
          {Null, None},
          {Int(-5), None},
          {NullOf(Int(1)), None},
          {NullOf(Date), None},
          {Int(1), {"Aspen", "Birch"}}}},
        {"select NAME from ROOMS where STOREY = :p1 * 2 - 1", {{Int(2), {"Cedar"}}, {Null, None}}},
        {"select NAME from ROOMS where STOREY >= NULL - 1 or STOREY = :p1", {{Int(2), {"Birch"}}}},
        {"select NAME from ROOMS where STOREY = 1 - :p1",
         {{Int(-1), {"Birch"}}, {Int(-2), {"Cedar"}}}},
        {"select NAME from ROOMS where STOREY = - :p1", {{Int(-3), {"Cedar"}}, {Null, None}}},
        {"select NAME from ROOMS where STOREY = -:p1 + 4", {{Int(1), {"Cedar"}}, {Int(-5), None}}},
        {"select :p1 - 1, NAME from ROOMS where STOREY = 1",
         {{Int(-5), {"-6,Aspen"}}, {Null, {"null,Aspen"}}, {Int(7), {"6,Aspen"}}}},
        {"select NAME from ROOMS where NAME = :p1 or STOREY = 3",
         {{Text("Birch"), {"Birch", "Cedar"}},
          {Text("x' or NAME <> 'x"), {"Cedar"}},
          {Text("- 1"), {"Cedar"}},
          {Text("select"), {"Cedar"}},
          {Text(":p1"), {"Cedar"}},
          {Null, {"Cedar"}}}},
        {"select NAME from ROOMS where NAME like :p1",
         {{Text("B%"), {"Birch"}}, {Text("%' or NAME like '%"), None}}},
        {"select NAME from ROOMS where :p1 || NAME = 'xAspen'",
         {{Text("x"), {"Aspen"}}, {Text("'"), None}, {Text("x' || '"), None}}},
        {"select NAME from ROOMS where STOREY = 2 and :p1 < DATE '2030-01-01'",
         {{Date, {"Birch"}}, {NullOf(Date), None}}},
    };
    auto Outcome = [](TSKNQuery& Query) {
        std::string Message;
        Rows Shown;
        const int32_t Code = CodeOf([&] { Shown = Open(Query); }, &Message);
        if (Code != 0) return Rows{"error " + std::to_string(Code) + " " + Message};
        return Shown;
    };
    for (const TCase& Case : Cases) {
        auto Query = Prepared(Case.Text);
        for (size_t Step = 0; Step < Case.Steps.size(); ++Step) {
            SCOPED_TRACE(std::string(Case.Text) + " / step " + std::to_string(Step));
            Case.Steps[Step].Value(*Query->ParamByName("p1"));
            EXPECT_EQ(Outcome(*Query), Case.Steps[Step].Expected) << "kept";
            TSKNQuery Fresh(nullptr);
            Fresh.SetDatabaseName("Hotel");
            TStringList Lines;
            Lines.SetText(Case.Text);
            Fresh.SetSQL(Lines);
            Case.Steps[Step].Value(*Fresh.ParamByName("p1"));
            EXPECT_EQ(Outcome(Fresh), Case.Steps[Step].Expected) << "fresh";
        }
    }
}

// A column without a name of its own (an expression, an aggregate) is named as a statement
// built anew names it, and a query prepared once gives it the same name on every run, so a
// caller may read it by name across runs whatever changed between them.
TEST_F(PreparedStatementTest, UnnamedColumnsKeepTheirNamesAcrossRuns) {
    Run("create table GUESTS (ID integer, NAME varchar(20), STOREY integer)");
    Run("insert into GUESTS values (1, 'Nikos', 1), (2, 'Anna', 2), (3, 'Eleni', 2)");
    const std::vector<std::string> Texts = {
        "select STOREY + :p1, NAME, upper(NAME) from ROOMS where STOREY >= :p1",
        "select STOREY, count(*), max(NAME) from ROOMS where STOREY >= :p1 group by STOREY",
        "select R.NAME, G.ID * 2, G.NAME from ROOMS R join GUESTS G on G.STOREY = R.STOREY "
        "where R.STOREY >= :p1",
        "select distinct STOREY - 1 from ROOMS where STOREY >= :p1 order by 1",
        "select NAME, (select count(*) from GUESTS where GUESTS.STOREY = ROOMS.STOREY) "
        "from ROOMS where STOREY >= :p1",
    };
    // The names with every generated part written alike, as runs built anew give them.
    auto Shape = [](std::string Fields) {
        for (size_t At = Fields.find("Expr{"); At != std::string::npos;
             At = Fields.find("Expr{", At + 1))
            Fields.replace(At, Fields.find('}', At) - At + 1, "Expr{}");
        return Fields;
    };
    for (const std::string& Text : Texts) {
        SCOPED_TRACE(Text);
        auto Query = Prepared(Text);
        std::string First;
        for (int Run = 0; Run < 3; ++Run) {
            if (Run == 2) this->Run("insert into ROOMS values (4, 'Dune')");
            Query->ParamByName("p1")->SetAsInteger(Run == 1 ? 2 : 1);
            Query->Open();
            const std::string Names = ShownFields(*Query);
            Query->Close();
            auto Fresh = Prepared(Text);
            Fresh->ParamByName("p1")->SetAsInteger(Run == 1 ? 2 : 1);
            Fresh->Open();
            EXPECT_EQ(Shape(Names), Shape(ShownFields(*Fresh))) << "run " << Run;
            Fresh->Close();
            if (Run == 0) First = Names;
            EXPECT_EQ(Names, First) << "run " << Run;
        }
        EXPECT_NE(First.find("Expr{"), std::string::npos) << First;
    }
}

// Texts as parameter values: each run of a kept statement gives what the statement built anew
// for that run's value gives, whatever the text (longer than the column, empty, null, Greek,
// of another case, with trailing blanks or a wildcard) and wherever it stands (a key searched,
// a range, a case-insensitive comparison, a LIKE pattern the build reads, a row inserted).
TEST_F(PreparedStatementTest, TextValuesOfEachRunGiveWhatAStatementBuiltForThemGives) {
    Run("create table GUESTS (CODE varchar(6), NAME varchar(20), CITY char(8), ARRIVAL date)");
    Run("create index BYCODE on GUESTS (CODE)");
    Run("create index BYNAME on GUESTS (NAME)");
    Run("create index BYCITY on GUESTS (CITY nocase)");
    Run("insert into GUESTS values ('000001', 'Nikos', 'Athens', '2024-01-02'), "
        "('000002', 'Greek', 'Volos', '2024-01-05'), "
        "('000003', 'anna', '', '2024-02-01'), ('000004', 'Anna', null, null), "
        "('', 'Empty', 'Chania', '2024-03-01')");
    // Greek written through the parameter as a wide text, and as the code page's bytes.
    const std::string Greek = "\xce\x91\xce\xbd\xce\xbd\xce\xb1";
    Run("update GUESTS set NAME = '" + Greek + "' where CODE = '000002'");
    using TSet = std::function<void(TParam&)>;
    auto Text = [](std::string Value) { return TSet([=](TParam& P) { P.SetAsString(Value); }); };
    auto Wide = [](std::string Value) {
        return TSet([=](TParam& P) { P.SetAsWideString(Value); });
    };
    const TSet Null = [](TParam& P) {
        P.SetAsString("");
        P.Clear();
    };
    const std::vector<TSet> Values = {
        Text("000002"),
        Text("000001"),
        Text(""),
        Text("000001 and a longer text than the column"),
        Null,
        Text("Anna"),
        Text("anna"),
        Wide(Greek),
        Text(Greek),
        Wide("Nikos"),
        Text("Nik%"),
        Text("%n%"),
        Text("Athens  "),
        Text("ATHENS"),
        Text("athens"),
        Text("VOLOS"),
        Text("2024-01-05"),
        Text("2024-01-01"),
        Text("000002"),
    };
    const std::vector<std::string> Texts = {
        "select NAME from GUESTS where CODE = :P",
        "select CODE from GUESTS where NAME = :P",
        "select CODE, NAME from GUESTS where NAME >= :P and CODE <> :P",
        "select CODE from GUESTS where upper(NAME) = :P",
        "select CODE from GUESTS where NAME like :P",
        "select CODE from GUESTS where CITY = :P",
        "select CODE from GUESTS where upper(CITY) = :P",
        "select CODE from GUESTS where ARRIVAL >= :P",
        "select * from GUESTS where CODE = :P",
        "select NAME, CODE from GUESTS where CODE = :P or NAME = :P",
    };
    auto Outcome = [](TSKNQuery& Query) {
        std::string Message;
        Rows Shown;
        const int32_t Code = CodeOf([&] { Shown = Open(Query); }, &Message);
        if (Code != 0) return Rows{"error " + std::to_string(Code)};
        return Shown;
    };
    for (const std::string& Statement : Texts) {
        auto Query = Prepared(Statement);
        for (size_t Step = 0; Step < Values.size(); ++Step) {
            Values[Step](*Query->ParamByName("P"));
            const Rows Kept = Outcome(*Query);
            auto Fresh = Prepared(Statement);
            Values[Step](*Fresh->ParamByName("P"));
            EXPECT_EQ(Kept, Outcome(*Fresh)) << Statement << " / step " << Step;
        }
    }

    // A row inserted by a kept statement holds that run's text.
    auto Insert = Prepared("insert into GUESTS (CODE, NAME) values ('9', :P)");
    auto Read = Prepared("select NAME from GUESTS where CODE = '9'");
    for (size_t Step = 0; Step < Values.size(); ++Step) {
        Values[Step](*Insert->ParamByName("P"));
        Insert->ExecSQL();
        const Rows Kept = Outcome(*Read);
        Run("delete from GUESTS where CODE = '9'");
        auto Fresh = Prepared("insert into GUESTS (CODE, NAME) values ('9', :P)");
        Values[Step](*Fresh->ParamByName("P"));
        Fresh->ExecSQL();
        EXPECT_EQ(Kept, Outcome(*Read)) << "insert / step " << Step;
        Run("delete from GUESTS where CODE = '9'");
    }
}

// Kept statements with ORDER BY give each run's rows in the order a statement built anew gives
// them: an order an index serves, a sorted copy, a sort by a column not shown, over rows and
// indexes changed between the runs here and through another connection.
TEST_F(PreparedStatementTest, OrderedRunsGiveTheOrderOfAStatementBuiltAnew) {
    Run("create table LINES (RES integer, D date, DESCR varchar(20), ID integer)");
    Run("create index BYRES on LINES (RES)");
    Run("create index BYID on LINES (ID)");
    Run("insert into LINES values (1, '2024-01-03', 'Room', 5), (1, '2024-01-01', 'Bar', 9), "
        "(2, '2024-01-02', 'Room', 2), (1, '2024-01-03', 'Bar', 1), (2, null, 'Spa', 7), "
        "(3, '2024-01-01', null, 4)");
    const std::vector<std::string> Texts = {
        "select * from LINES where RES = :R order by D desc, DESCR desc, ID",
        "select DESCR, ID from LINES where RES = :R order by D, ID desc",
        "select * from LINES where RES >= :R order by ID",
        "select ID, RES from LINES where RES <= :R order by DESCR desc, ID",
        "select * from LINES where ID > :R order by RES desc, ID",
    };
    struct TStep {
        std::vector<std::string> Change;  // here, then through another connection
        std::vector<std::string> ChangeElsewhere;
        int R;
    };
    const std::vector<TStep> Steps = {
        {{}, {}, 1},
        {{}, {}, 2},
        {{"insert into LINES values (1, '2023-12-31', 'Tax', 3), (2, '2024-01-02', 'Bar', 0)"},
         {},
         1},
        {{"create index BYDATE on LINES (D desc, DESCR desc, ID)"}, {}, 1},
        {{}, {"create index BYDESCR on LINES (DESCR desc)", "delete from LINES where ID = 5"}, 0},
        {{"drop index LINES.BYID"}, {"update LINES set ID = 10 - ID"}, 1},
        {{}, {"drop index LINES.BYRES"}, 2},
        {{}, {}, 3},
    };
    std::vector<std::unique_ptr<TSKNQuery>> Kept;
    for (const std::string& Text : Texts) Kept.push_back(Prepared(Text));
    for (size_t Step = 0; Step < Steps.size(); ++Step) {
        for (const std::string& Text : Steps[Step].Change) Run(Text);
        if (!Steps[Step].ChangeElsewhere.empty()) {
            TOtherConnection Other(Dir.File("hotel.skn"), MultiUser);
            for (const std::string& Text : Steps[Step].ChangeElsewhere)
                EXPECT_EQ(Other.SQL.ExecCode(Text), 0) << Text;
        }
        for (size_t i = 0; i < Texts.size(); ++i) {
            Kept[i]->ParamByName("R")->SetAsInteger(Steps[Step].R);
            auto Fresh = Prepared(Texts[i]);
            Fresh->ParamByName("R")->SetAsInteger(Steps[Step].R);
            const Rows Expected = Open(*Fresh);
            // Twice: the second run finds what the first one left selected.
            EXPECT_EQ(Open(*Kept[i]), Expected) << Texts[i] << " / step " << Step;
            EXPECT_EQ(Open(*Kept[i]), Expected) << Texts[i] << " / step " << Step;
        }
    }
}

// A definition changed between runs, by this connection or another one, is met as a new
// statement meets it; the prepared query stands in the way of none of the changes.
TEST_F(PreparedStatementTest, DefinitionsChangedBetweenRunsAreSeenAndNotHeldUp) {
    auto Select = Prepared("select * from ROOMS where STOREY = :S");
    auto Insert = Prepared("insert into ROOMS (STOREY, NAME) values (:S, 'Elm')");
    Select->ParamByName("S")->SetAsInteger(1);
    Insert->ParamByName("S")->SetAsInteger(4);
    EXPECT_EQ(Open(*Select), (Rows{"1,Aspen"}));
    Insert->ExecSQL();

    // Another connection to the same file; its statements are freed once run.
    TSKNDatabase Other(nullptr);
    Other.SetDatabaseName("Other");
    Other.SetDatabaseFileName(Dir.File("hotel.skn"));
    Other.Open();
    auto OnOther = [](const std::string& Text) { TSQLRunner("Other").Exec(Text); };
    OnOther("alter table ROOMS add (BEDS integer)");
    OnOther("update ROOMS set BEDS = STOREY * 2");
    EXPECT_EQ(Open(*Select), (Rows{"1,Aspen,2"}));
    Insert->ParamByName("S")->SetAsInteger(5);
    Insert->ExecSQL();
    Select->ParamByName("S")->SetAsInteger(5);
    EXPECT_EQ(Open(*Select), (Rows{"5,Elm,null"}));

    OnOther("drop index ROOMS.BYSTOREY");
    OnOther("alter table ROOMS drop column NAME");
    Select->ParamByName("S")->SetAsInteger(4);
    EXPECT_EQ(Open(*Select), (Rows{"4,8"}));
    EXPECT_EQ(CodeOf([&] { Insert->ExecSQL(); }), ecSQLColumnNotFound)
        << "the insert names a column the table no longer has";

    OnOther("drop table ROOMS");
    OnOther("create table ROOMS (STOREY integer, WING char(1))");
    OnOther("insert into ROOMS values (4, 'N')");
    EXPECT_EQ(Open(*Select), (Rows{"4,N"}));
}

// The kept statements over one table, in a database opened for one user or for several (the
// parameter) or in memory, and what each of them gives: its rows, or the code of the error it
// raises. An insert gives the table's rows as it left them, and its row goes again.
class PreparedStatementDefinitionTest : public PreparedStatementTest,
                                        public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MultiUser = GetParam();
        PreparedStatementTest::SetUp();
    }

    static constexpr const char* Texts[] = {
        "select * from ROOMS where STOREY = :S",
        "select NAME, STOREY from ROOMS where STOREY = :S",
        "insert into ROOMS (STOREY, NAME) values (:S, 'Elm')",
    };

    static std::string Outcome(TSKNQuery& Query, bool Insert) {
        std::string Message;
        Rows Shown;
        int32_t Code = 0;
        if (Insert) {
            Code = CodeOf([&] { Query.ExecSQL(); }, &Message);
            if (Code == 0) {
                // A runner of its own: its statements let go of the table when it goes.
                TSQLRunner Reader(Query.DatabaseName());
                Shown = Reader.Select("select * from ROOMS order by STOREY", "null");
                Reader.Exec("delete from ROOMS where NAME = 'Elm'");
            }
        } else {
            Code = CodeOf([&] { Shown = Open(Query); }, &Message);
        }
        if (Code != 0) return "error " + std::to_string(Code);
        std::string Text;
        for (const std::string& Row : Shown) Text += Row + ";";
        return Text;
    }
};

// A change of the table's definition (or only of its rows) between two runs, made here,
// through another connection or in memory while the statements are kept, goes through, and
// each statement's next run gives what the same statement built anew gives.
TEST_P(PreparedStatementDefinitionTest, ADefinitionChangedBetweenRunsIsMetAsANewStatementMeetsIt) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Change;
    };
    const std::vector<TCase> Cases = {
        {"rows changed only",
         {"insert into ROOMS values (2, 'Ivy')", "delete from ROOMS where NAME = 'Birch'"}},
        {"a column added", {"alter table ROOMS add (BEDS integer)", "update ROOMS set BEDS = 7"}},
        {"a column dropped", {"alter table ROOMS drop column NAME"}},
        {"the index dropped", {"drop index ROOMS.BYSTOREY", "insert into ROOMS values (2, 'Ash')"}},
        {"an index made", {"create index BYNAME on ROOMS (NAME desc)"}},
        {"made again with the columns in another order",
         {"drop table ROOMS", "create table ROOMS (NAME varchar(20), STOREY integer)",
          "insert into ROOMS values ('Pine', 2)"}},
        {"made again with a column of another type",
         {"drop table ROOMS", "create table ROOMS (STOREY integer, NAME integer)",
          "insert into ROOMS values (2, 22)"}},
        {"made again without the column read",
         {"drop table ROOMS", "create table ROOMS (STOREY integer, WING char(1))",
          "insert into ROOMS values (2, 'N')"}},
        {"emptied", {"truncate table ROOMS", "insert into ROOMS values (2, 'Oak')"}},
        {"renamed, and another made under its name",
         {"rename table ROOMS to SUITES", "create table ROOMS (NAME varchar(9), STOREY integer)",
          "insert into ROOMS values ('Fir', 2)", "drop table SUITES"}},
    };
    enum TWhere { Here, Elsewhere, InMemory };
    TSQLRunner Memory("MEMORY");
    for (const TWhere Where : {Here, Elsewhere, InMemory})
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Name) + " / " +
                         (Where == Here        ? "here"
                          : Where == Elsewhere ? "elsewhere"
                                               : "in memory"));
            const std::string DatabaseName = Where == InMemory ? "MEMORY" : "Hotel";
            TSQLRunner& Runner = Where == InMemory ? Memory : *SQL;
            if (Where == InMemory) {
                Runner.Exec("create table ROOMS (STOREY integer, NAME varchar(20))");
                Runner.Exec("create index BYSTOREY on ROOMS (STOREY)");
                Runner.Exec("insert into ROOMS values (1, 'Aspen'), (2, 'Birch'), (3, 'Cedar')");
            }
            std::vector<std::unique_ptr<TSKNQuery>> Kept;
            for (size_t i = 0; i < std::size(Texts); ++i) {
                Kept.push_back(Prepared(Texts[i], false, DatabaseName));
                Kept.back()->ParamByName("S")->SetAsInteger(2);
                // Two runs: the second one is the kept statement's.
                for (int Pass = 0; Pass < 2; ++Pass)
                    EXPECT_NE(Outcome(*Kept.back(), i == 2).rfind("error", 0), 0u) << Texts[i];
            }
            if (Where == Elsewhere) {
                TOtherConnection Other(Dir.File("hotel.skn"), MultiUser);
                for (const std::string& Text : Case.Change)
                    EXPECT_EQ(Other.SQL.ExecCode(Text), 0) << Text;
            } else {
                for (const std::string& Text : Case.Change)
                    EXPECT_EQ(Runner.ExecCode(Text), 0) << Text;
            }
            for (size_t i = 0; i < Kept.size(); ++i) {
                auto Fresh = Prepared(Texts[i], false, DatabaseName);
                Fresh->ParamByName("S")->SetAsInteger(2);
                const std::string Expected = Outcome(*Fresh, i == 2);
                EXPECT_EQ(Outcome(*Kept[i], i == 2), Expected) << Texts[i];
                // And once more, kept again over the new definition.
                EXPECT_EQ(Outcome(*Kept[i], i == 2), Expected) << Texts[i];
            }
            Kept.clear();
            Runner.Exec("drop table ROOMS");
            if (Where != InMemory) {
                Run("create table ROOMS (STOREY integer, NAME varchar(20))");
                Run("create index BYSTOREY on ROOMS (STOREY)");
                Run("insert into ROOMS values (1, 'Aspen'), (2, 'Birch'), (3, 'Cedar')");
            }
        }
}

INSTANTIATE_TEST_SUITE_P(OneUserOrSeveral, PreparedStatementDefinitionTest, ::testing::Bool());

// A statement kept over a database closed, compacted and opened again between its runs reads
// the rows as they are then.
TEST_F(PreparedStatementTest, AKeptStatementOutlivesItsDatabaseClosedAndCompacted) {
    auto Select = Prepared("select NAME from ROOMS where STOREY = :S");
    Select->ParamByName("S")->SetAsInteger(2);
    EXPECT_EQ(Open(*Select), (Rows{"Birch"}));
    EXPECT_EQ(Open(*Select), (Rows{"Birch"}));
    SQL.reset();
    Database.Close();
    Database.CompactDatabase();
    Database.Open();
    SQL = std::make_unique<TSQLRunner>("Hotel");
    Run("update ROOMS set NAME = 'Beech' where STOREY = 2");
    EXPECT_EQ(Open(*Select), (Rows{"Beech"}));
    Run("drop table ROOMS");
    EXPECT_EQ(CodeOf([&] { Open(*Select); }), CodeOf([&] {
                  auto Fresh = Prepared("select NAME from ROOMS where STOREY = 2");
                  Open(*Fresh);
              }));
}

// Rows a rolled-back transaction added are gone from the next run, and a query closed and
// prepared again runs as before.
TEST_F(PreparedStatementTest, ARolledBackTransactionAndAPrepareAgainLeaveNoTrace) {
    auto Select = Prepared("select NAME from ROOMS where STOREY = :S");
    auto Insert = Prepared("insert into ROOMS values (:S, 'Fir')");
    Select->ParamByName("S")->SetAsInteger(6);
    Insert->ParamByName("S")->SetAsInteger(6);
    EXPECT_EQ(Open(*Select), Rows{});
    Database.StartTransaction();
    Insert->ExecSQL();
    EXPECT_EQ(Open(*Select), (Rows{"Fir"}));
    Database.Rollback();
    EXPECT_EQ(Open(*Select), Rows{});

    Select->UnPrepare();
    Select->Prepare();
    Insert->ExecSQL();
    EXPECT_EQ(Open(*Select), (Rows{"Fir"}));
}

// A subquery, a value that names something and a live result each run as a new statement.
TEST_F(PreparedStatementTest, SubqueriesNamesAndLiveResultsFollowEachRun) {
    auto Sub = Prepared(
        "select NAME from ROOMS where STOREY in (select STOREY from ROOMS where STOREY > :S)");
    Sub->ParamByName("S")->SetAsInteger(2);
    EXPECT_EQ(Open(*Sub), (Rows{"Cedar"}));
    Run("insert into ROOMS values (4, 'Elm')");
    Sub->ParamByName("S")->SetAsInteger(1);
    EXPECT_EQ(Open(*Sub), (Rows{"Birch", "Cedar", "Elm"}));

    auto Top = Prepared("select top :N NAME from ROOMS order by STOREY");
    Top->ParamByName("N")->SetAsInteger(1);
    EXPECT_EQ(Open(*Top), (Rows{"Aspen"}));
    Top->ParamByName("N")->SetAsInteger(2);
    EXPECT_EQ(Open(*Top), (Rows{"Aspen", "Birch"}));

    auto Live = Prepared("select * from ROOMS where STOREY = :S", true);
    Live->ParamByName("S")->SetAsInteger(1);
    Live->Open();
    EXPECT_FALSE(Live->ReadOnly());
    Live->Edit();
    Live->FieldByName("NAME")->SetAsString("Ash");
    Live->Post();
    Live->Close();
    Live->ParamByName("S")->SetAsInteger(4);
    EXPECT_EQ(Open(*Live), (Rows{"4,Elm"}));
    EXPECT_EQ(SQL->Select("select NAME from ROOMS where STOREY = 1"), (Rows{"Ash"}));
}

}  // namespace

// A kept lookup by the whole key of a unique index stops at the first row it finds; each run
// gives what the scan that looks on for a second row gives (the switch off) and what a
// statement built anew gives, over keys of a primary key, a unique index and an index with
// repeats, with rows changed here, through another connection and inside a transaction, an
// index made and dropped, nulls and values of other types.
class UniqueKeyScanTest : public PreparedStatementTest {
protected:
    void SetUp() override {
        MultiUser = true;
        PreparedStatementTest::SetUp();
        Run("create table STAYS (ID integer, CODE varchar(8), ROOM integer, NIGHTS integer, "
            "primary key (ID))");
        Run("create unique index BYCODE on STAYS (CODE)");
        Run("create index BYROOM on STAYS (ROOM)");
        Run("insert into STAYS values (1, 'a1', 10, 2), (2, 'b2', 10, null), (3, null, 20, 1), "
            "(4, 'd4', null, 5), (5, 'e5', 30, 3)");
    }

    Rows Fresh(const std::string& Text, const TParamCase& Values) {
        auto Query = Prepared(Text);
        return OpenWithParams(*Query, Values);
    }
};

TEST_F(UniqueKeyScanTest, ALookupThatStopsAtTheFirstRowGivesWhatTheFullScanGives) {
    const std::vector<std::string> Texts = {
        "select NIGHTS, CODE from STAYS where ID = :p1",
        "select ID, NIGHTS from STAYS where CODE = :p1",
        "select ID from STAYS where ROOM = :p1",
        "select ID, ROOM from STAYS where ID = :p1 and NIGHTS > 1",
    };
    std::vector<std::unique_ptr<TSKNQuery>> Kept;
    for (const std::string& Text : Texts) Kept.push_back(Prepared(Text));
    struct TCase {
        const char* Change;  // run before the lookups, or empty
        bool Elsewhere;      // through another connection
        TParamCase Values;   // of p1
    };
    const std::vector<TCase> Cases = {
        {"", false, {1}},
        {"", false, {10}},
        {"", false, {std::string("b2")}},
        {"", false, {std::monostate{}}},
        {"", false, {std::string("2")}},
        {"", false, {2.0}},
        {"", false, {2.5}},
        {"", false, {99}},
        {"insert into STAYS values (6, 'f6', 10, 4)", false, {10}},
        {"update STAYS set ID = 7, CODE = 'a1x' where ID = 1", false, {7}},
        {"", false, {1}},
        {"delete from STAYS where ID = 2", true, {2}},
        {"insert into STAYS values (2, 'b2', 20, 6)", true, {2}},
        {"update STAYS set NIGHTS = 9 where CODE = 'b2'", true, {std::string("b2")}},
        {"start transaction", false, {5}},
        {"delete from STAYS where ID = 5", false, {5}},
        {"insert into STAYS values (5, 'e5', 10, 8)", false, {5}},
        {"rollback", false, {5}},
        {"drop index STAYS.BYCODE", true, {std::string("d4")}},
        {"create index BYCODE on STAYS (CODE)", true, {std::string("d4")}},
        {"insert into STAYS values (8, 'd4', 10, 1)", false, {std::string("d4")}},
        {"", false, {20}},
    };
    int Stopped = 0;
    for (const TCase& Case : Cases) {
        if (*Case.Change) {
            if (Case.Elsewhere)
                ChangeElsewhere(Case.Change);
            else
                Run(Case.Change);
        }
        for (size_t t = 0; t < Texts.size(); ++t) {
            SCOPED_TRACE(std::string(Case.Change) + " / " + Texts[t]);
            const Rows Quick = OpenWithParams(*Kept[t], Case.Values);
            Rows Plain;
            {
                const TSetOff<SKNSetUniqueKeyScanStops> Off;
                Plain = OpenWithParams(*Kept[t], Case.Values);
            }
            EXPECT_EQ(Quick, Plain);
            EXPECT_EQ(Quick, Fresh(Texts[t], Case.Values));
            if (t != 2 && Quick.size() == 1) ++Stopped;
        }
    }
    EXPECT_GT(Stopped, 10);
    // Two rows of one room, and the rows of the unique keys the changes left.
    EXPECT_EQ(OpenWithParams(*Kept[2], {20}), (Rows{"2", "3"}));
    EXPECT_EQ(OpenWithParams(*Kept[0], {2}), (Rows{"9,b2"}));
    EXPECT_EQ(OpenWithParams(*Kept[1], {std::string("d4")}), (Rows{"4,5", "8,1"}));
}
