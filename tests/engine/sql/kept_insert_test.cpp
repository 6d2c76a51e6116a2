// An INSERT of VALUES keeps its table open from one run to the next and from one INSERT into
// it to the next the same processor runs (a script, texts run one after another), where no
// other process can open the database. The rows it writes are the rows a statement that opens
// the table for itself writes, whatever runs between them (a failed row, a transaction rolled
// back), and a change of the table's definition closes the kept table first and is met as a
// new statement meets it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "code_page_scope.h"
#include "engine/components/engine_error.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "sql_test_support.h"

namespace {

constexpr const char* Definition =
    " (id autoinc(integer, increment 1), i integer, b largeint, s smallint, f float, "
    "c currency, d date, tm time, dt timestamp, l boolean, v varchar(20), m memo, "
    "w widestring(20), k varchar(10) default 'single', primary key (id), "
    "unique index ByI (i), index ByV (v))";
constexpr const char* Columns = " (i, b, s, f, c, d, tm, dt, l, v, m, w)";

// One step of a sequence: a row of values for Columns, or a transaction statement.
struct TStep {
    std::string Values;
    bool Control = false;
};

std::vector<TStep> Steps() {
    const std::string Full(20, 'x');
    const std::string Greek = "Ωμέγα αβγ δεζηθικλμν";  // 20 characters
    const std::string LongMemo(5000, 'm');
    return {
        {"(1, 9000000000, -3, 1.5, 2.25, '2024-02-29', '13:45:07', '2024-02-29 23:59:58', true, "
         "'" +
         Full + "', 'line', '" + Greek + "')"},
        {"(2, null, null, null, null, null, null, null, null, null, null, null)"},
        {"(3, -1, 32767, -0.25, 0, '1999-12-31', '00:00:00', '2000-01-01 00:00:00', false, '" +
         Greek + "', '" + LongMemo + "', '')"},
        // A duplicate of the unique column: refused, and nothing of it stays.
        {"(1, 5, 5, 5, 5, '2020-01-01', '01:01:01', '2020-01-01 01:01:01', true, 'dup', 'dup', "
         "'dup')"},
        {"(4, 0, 0, 0, 0, '2020-01-02', '23:59:59', '2020-01-02 12:00:00', true, '', '', 'καλή')"},
        {"start transaction", true},
        {"(5, 1, 1, 1, 1, '2020-01-03', '10:00:00', '2020-01-03 10:00:00', false, 'gone', 'gone', "
         "'gone')"},
        {"rollback", true},
        {"(6, 2, 2, 2, 2, '2020-01-04', '11:00:00', '2020-01-04 11:00:00', true, 'kept', null, "
         "'kept')"},
        {"start transaction", true},
        {"(7, 3, 3, 3, 3, '2020-01-05', '12:00:00', '2020-01-05 12:00:00', false, 'in', 'in', "
         "'in')"},
        {"commit", true},
        {"(8, 4, 4, 4, 4, '2020-01-06', '13:00:00', '2020-01-06 13:00:00', null, 'last', 'last', "
         "'last')"},
    };
}

// The code Action raises, an engine error's or a statement's (0 when it raises none).
int32_t RaisedCode(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ESKNEngineError& E) {
        return E.ErrorCode();
    } catch (const ESKNException& E) {
        return E.NativeError;
    }
    return 0;
}

int32_t ExecCodeOf(TSQLRunner& Runner, const std::string& Text) {
    return RaisedCode([&] { Runner.Exec(Text); });
}

class KeptInsertTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    std::string DatabaseName() const { return GetParam() ? "MEMORY" : "Hotel"; }

    // Every row of Table with every column, nulls shown.
    Rows RowsOf(const std::string& Table) {
        TSQLRunner Reader(DatabaseName());
        return Reader.Select("select * from " + Table + " order by id", "null");
    }
    // The codes each row's statement raised, in order, as text.
    static std::string Codes(const std::vector<int32_t>& Codes) {
        std::string Text;
        for (int32_t Code : Codes) Text += std::to_string(Code) + ";";
        return Text;
    }
};

// The same rows, transactions and failed row go into tables of one definition by a statement
// of its own for each row (each opens and closes the table), by one processor running the texts
// one after another and as scripts, and by one prepared query run with each row's parameters;
// every table ends with the same rows, autoincrement values included, and every failure with
// the same code.
TEST_P(KeptInsertTest, KeptTablesGetTheRowsAPlainInsertWrites) {
    TSQLRunner Control(DatabaseName());
    for (const char* Table : {"PLAIN", "TEXTS", "SCRIPT", "PREPARED"})
        Control.Exec(std::string("create table ") + Table + Definition);

    std::vector<int32_t> PlainCodes, TextCodes, ScriptCodes;
    TSQLRunner Texts(DatabaseName());
    std::string Script;
    auto RunScript = [&] {
        if (Script.empty()) return;
        TSQLRunner Runner(DatabaseName());
        ScriptCodes.push_back(ExecCodeOf(Runner, Script));
        Script.clear();
    };
    for (const TStep& Step : Steps()) {
        if (Step.Control) {
            // The script ends before a transaction statement, which the others run apart.
            RunScript();
            Control.Exec(Step.Values);
            continue;
        }
        const std::string Into = Columns + std::string(" values ") + Step.Values;
        {
            TSQLRunner Once(DatabaseName());
            PlainCodes.push_back(ExecCodeOf(Once, "insert into PLAIN" + Into));
        }
        TextCodes.push_back(ExecCodeOf(Texts, "insert into TEXTS" + Into));
        Script += "insert into SCRIPT" + Into + ";\n";
        // A failing command ends its script: the script is cut after it.
        if (PlainCodes.back() != 0) RunScript();
    }
    RunScript();

    // Seven rows, and in memory, where a rollback takes nothing back, the rolled-back one too.
    ASSERT_GE(RowsOf("PLAIN").size(), 7u);
    EXPECT_EQ(RowsOf("TEXTS"), RowsOf("PLAIN"));
    EXPECT_EQ(RowsOf("SCRIPT"), RowsOf("PLAIN"));
    EXPECT_EQ(Codes(TextCodes), Codes(PlainCodes));
    EXPECT_NE(Codes(PlainCodes), Codes(std::vector<int32_t>(PlainCodes.size(), 0)));
    EXPECT_NE(Codes(ScriptCodes), Codes(std::vector<int32_t>(ScriptCodes.size(), 0)));

    // The prepared query: each row bound as parameters of the types the plain path reads the
    // literals as, through the rows of PLAIN themselves.
    TSKNQuery Prepared(nullptr);
    Prepared.SetDatabaseName(DatabaseName());
    TStringList Lines;
    Lines.SetText(std::string("insert into PREPARED") + Columns +
                  " values (:i, :b, :s, :f, :c, :d, :tm, :dt, :l, :v, :m, :w)");
    Prepared.SetSQL(Lines);
    Prepared.Prepare();
    TSKNTable Plain(nullptr);
    Plain.SetDatabaseName(DatabaseName());
    Plain.SetTableName("PLAIN");
    Plain.Open();
    std::vector<int32_t> PreparedCodes;
    for (int Pass = 0; Pass < 2; ++Pass)
        for (Plain.First(); !Plain.Eof(); Plain.Next()) {
            for (int i = 0; i < Prepared.Params().Count(); ++i) {
                TParam* Param = Prepared.Params().Items(i);
                TField* Field = Plain.FieldByName(Param->Name());
                Param->SetDataType(Field->DataType());
                if (Field->IsNull())
                    Param->Clear();
                else
                    Param->SetValue(Field->Value());
            }
            // The second pass repeats every unique value: each run is refused.
            PreparedCodes.push_back(RaisedCode([&] { Prepared.ExecSQL(); }));
            if (Pass == 1) {
                EXPECT_NE(PreparedCodes.back(), 0);
            }
        }
    Plain.Close();
    Rows Expected = RowsOf("PLAIN");
    Rows Got = RowsOf("PREPARED");
    ASSERT_EQ(Got.size(), Expected.size());
    // The autoincrement values are PREPARED's own, counted from one.
    for (size_t i = 0; i < Got.size(); ++i) {
        EXPECT_EQ(Got[i].substr(Got[i].find(',')), Expected[i].substr(Expected[i].find(',')));
        EXPECT_EQ(Got[i].substr(0, Got[i].find(',')), std::to_string(i + 1));
    }

    Control.Exec("drop table PLAIN");
    Control.Exec("drop table TEXTS");
    Control.Exec("drop table SCRIPT");
    Control.Exec("drop table PREPARED");
}

// A table kept open by INSERTs run one after another is closed before a change of its
// definition, made by another processor between two of them or by a statement of the same
// script; the change goes through, and the next INSERT meets it as a new statement meets it.
TEST_P(KeptInsertTest, AChangeOfTheDefinitionClosesTheKeptTableFirst) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Change;
        const char* Insert;  // after the change
    };
    const std::vector<TCase> Cases = {
        {"a column added",
         {"alter table T add (BEDS integer default 7)"},
         "insert into T values (2, 'b', 3)"},
        {"a column dropped", {"alter table T drop column NAME"}, "insert into T values (2)"},
        {"made again with other columns",
         {"drop table T", "create table T (NAME varchar(5), ID integer)"},
         "insert into T values ('b', 2)"},
        {"emptied", {"truncate table T"}, "insert into T values (2, 'b')"},
        {"renamed, another made under its name",
         {"rename table T to U", "create table T (ID integer, NAME varchar(9), X integer)",
          "drop table U"},
         "insert into T values (2, 'b', 1)"},
        {"an index made",
         {"create unique index BYNAME on T (NAME)"},
         "insert into T values (2, 'a')"},
    };
    for (const bool InScript : {false, true})
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Name) + (InScript ? " / in one script" : ""));
            TSQLRunner Control(DatabaseName());
            Control.Exec("create table T (ID integer, NAME varchar(20))");
            TSQLRunner Kept(DatabaseName());
            std::string Expected;
            {
                // What statements of their own give.
                TSQLRunner Once(DatabaseName());
                EXPECT_EQ(ExecCodeOf(Once, "insert into T values (1, 'a')"), 0);
            }
            for (const std::string& Text : Case.Change) EXPECT_EQ(ExecCodeOf(Control, Text), 0);
            {
                TSQLRunner Once(DatabaseName());
                Expected = std::to_string(ExecCodeOf(Once, Case.Insert)) + ":";
            }
            for (const std::string& Row : RowsOf("T")) Expected += Row + ";";
            Control.Exec("drop table T");

            Control.Exec("create table T (ID integer, NAME varchar(20))");
            std::string Got;
            if (InScript) {
                std::string Script = "insert into T values (1, 'a');\n";
                for (const std::string& Text : Case.Change) Script += Text + ";\n";
                Script += Case.Insert;
                Got = std::to_string(ExecCodeOf(Kept, Script)) + ":";
            } else {
                EXPECT_EQ(ExecCodeOf(Kept, "insert into T values (1, 'a')"), 0);
                for (const std::string& Text : Case.Change) EXPECT_EQ(ExecCodeOf(Control, Text), 0);
                Got = std::to_string(ExecCodeOf(Kept, Case.Insert)) + ":";
            }
            for (const std::string& Row : RowsOf("T")) Got += Row + ";";
            EXPECT_EQ(Got, Expected);
            Control.Exec("drop table T");
        }
}

// A prepared INSERT whose parameters are whole values keeps serving texts and bytes of any
// length: each run writes its own values, as a query prepared for that run alone writes them.
TEST_P(KeptInsertTest, APreparedInsertServesTextsAndBytesOfAnyLength) {
    TSQLRunner Control(DatabaseName());
    Control.Exec("create table KEPT (id integer, v varchar(20), m memo, w widestring(20), b blob)");
    Control.Exec("create table ONCE (id integer, v varchar(20), m memo, w widestring(20), b blob)");
    const std::string Greek = "Ωμέγα αβγ δεζηθικλμν";
    struct TRow {
        std::string V, M, W;
        size_t Bytes;
    };
    const std::vector<TRow> Values = {
        {"a", "short", "α", 3},
        {std::string(20, 'v'), std::string(3000, 'm'), Greek, 200},
        {"", "", "", 1},
        {"mid size", "line\nbreak", Greek.substr(0, 10), 17},
        {std::string(20, 'z'), "m", "ω", 0},
    };
    auto Prepare = [&](const std::string& Table) {
        return PreparedQuery(DatabaseName(),
                             "insert into " + Table + " values (:id, :v, :m, :w, :b)");
    };
    auto Bind = [&](TSKNQuery& Query, size_t i, int Pass) {
        const TRow& Row = Values[i];
        Query.ParamByName("id")->SetAsInteger(Pass * 100 + static_cast<int32_t>(i));
        Query.ParamByName("v")->SetAsString(Row.V);
        Query.ParamByName("m")->SetAsMemo(Row.M);
        Query.ParamByName("w")->SetAsWideString(Row.W);
        std::vector<uint8_t> Bytes(Row.Bytes);
        for (size_t j = 0; j < Bytes.size(); ++j) Bytes[j] = static_cast<uint8_t>(j * 7 + i);
        Query.ParamByName("b")->SetAsBlob(Bytes);
    };
    auto Kept = Prepare("KEPT");
    for (int Pass = 0; Pass < 2; ++Pass)
        for (size_t i = 0; i < Values.size(); ++i) {
            Bind(*Kept, i, Pass);
            Kept->ExecSQL();
            auto Once = Prepare("ONCE");
            Bind(*Once, i, Pass);
            Once->ExecSQL();
        }
    const Rows Expected = RowsOf("ONCE");
    ASSERT_EQ(Expected.size(), 2 * Values.size());
    EXPECT_EQ(RowsOf("KEPT"), Expected);
    Kept.reset();
    Control.Exec("drop table KEPT");
    Control.Exec("drop table ONCE");
}

// A prepared INSERT run with values that turn null and back, column by column (an empty text
// is null too), writes what a query prepared for each run alone writes: a whole value goes in
// as null or as the value, a default or an autoincrement is left to the table as the plain path
// leaves it, and a parameter inside an expression gives its result for this run's value.
TEST_P(KeptInsertTest, APreparedInsertServesValuesTurningNullAndBack) {
    TSQLRunner Control(DatabaseName());
    const std::string Shape =
        " (id autoinc(integer, increment 1), i integer, f float, v varchar(20), m memo, "
        "d date, l boolean, b blob, e integer, c varchar(20), k varchar(10) default 'single', "
        "primary key (id), index ByV (v), index ByI (i))";
    Control.Exec("create table KEPT" + Shape);
    Control.Exec("create table ONCE" + Shape);
    const std::string Into =
        " (i, f, v, m, d, l, b, e, c) values (:i, :f, :v, :m, :d, :l, :b, :x + 1, "
        "coalesce(:y, 'none'))";
    auto Prepare = [&](const std::string& Table) {
        return PreparedQuery(DatabaseName(), "insert into " + Table + Into);
    };
    // Row r makes column c null where bit c of Nulls[r] is set; the patterns turn each column
    // null after a value, a value after null, and all at once.
    const std::vector<unsigned> Nulls = {0u,     0x1FFu, 0u, 0x155u, 0x0AAu, 0x1FFu,
                                         0x003u, 0x100u, 0u, 0x0F0u, 0x00Fu, 0u};
    auto Bind = [&](TSKNQuery& Query, size_t r) {
        const unsigned Null = Nulls[r];
        const auto Row = static_cast<int32_t>(r);
        auto Set = [&](const char* Name, int Bit, const std::function<void(TParam&)>& Value) {
            TParam& Param = *Query.ParamByName(Name);
            if (Null & (1u << Bit)) {
                // The type stays; only the value goes, as a caller clearing it leaves it.
                Param.Clear();
            } else {
                Value(Param);
            }
        };
        Set("i", 0, [&](TParam& P) { P.SetAsInteger(Row * 3); });
        Set("f", 1, [&](TParam& P) { P.SetAsFloat(Row + 0.5); });
        // An empty text is null: rows 2 and 8 give one instead of clearing.
        Set("v", 2,
            [&](TParam& P) { P.SetAsString(Row % 6 == 2 ? "" : "v" + std::to_string(Row)); });
        Set("m", 3,
            [&](TParam& P) { P.SetAsMemo(std::string(static_cast<size_t>(Row) * 100, 'm')); });
        Set("d", 4, [&](TParam& P) { P.SetAsDate(45000.0 + Row); });
        Set("l", 5, [&](TParam& P) { P.SetAsBoolean(Row % 2 == 0); });
        Set("b", 6, [&](TParam& P) {
            P.SetAsBlob(
                std::vector<uint8_t>(static_cast<size_t>(Row) + 1, static_cast<uint8_t>(Row)));
        });
        Set("x", 7, [&](TParam& P) { P.SetAsInteger(Row * 10); });
        Set("y", 8, [&](TParam& P) { P.SetAsString("y" + std::to_string(Row)); });
    };
    auto Kept = Prepare("KEPT");
    // The types are set once, by a first run with every value given.
    for (size_t r = 0; r < Nulls.size(); ++r) {
        Bind(*Kept, r);
        Kept->ExecSQL();
        auto Once = Prepare("ONCE");
        Bind(*Once, r);
        Once->ExecSQL();
    }
    const Rows Expected = RowsOf("ONCE");
    ASSERT_EQ(Expected.size(), Nulls.size());
    EXPECT_EQ(RowsOf("KEPT"), Expected);
    // Nulls went in where asked: the all-null row has the default and "none" only.
    EXPECT_NE(Expected[1].find("null"), std::string::npos);
    EXPECT_NE(Expected[1].find("none"), std::string::npos);
    EXPECT_NE(Expected[1].find("single"), std::string::npos);
    // The same order through each index.
    for (const char* Order : {"v", "i", "e"}) {
        TSQLRunner Reader(DatabaseName());
        const std::string Tail = std::string(" order by ") + Order + ", id";
        EXPECT_EQ(Reader.Select("select i, v, e from KEPT" + Tail, "null"),
                  Reader.Select("select i, v, e from ONCE" + Tail, "null"))
            << Order;
    }
    Kept.reset();
    Control.Exec("drop table KEPT");
    Control.Exec("drop table ONCE");
}

// A text parameter is stored as the same text given as a literal is stored, and finds the rows
// a literal finds, under single-byte code pages and a multi-byte one, for ASCII texts, texts
// the code page lacks characters of, and the empty text.
TEST_P(KeptInsertTest, ATextParameterIsStoredAsTheSameLiteralIs) {
    const std::vector<std::string> Texts = {
        "Room 12", "a",         "~\x7f",  "caf\xC3\xA9", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
        "",        "tab\there", "O'Brien"};
    for (const char* Page : {"windows-1252", "windows-1253", "UTF-8"}) {
        SCOPED_TRACE(Page);
        const TCodePageScope CodePage(Page);
        TSQLRunner Control(DatabaseName());
        Control.Exec("create table BYPARAM (n integer, v varchar(20), w widestring(20))");
        Control.Exec("create table BYTEXT (n integer, v varchar(20), w widestring(20))");
        auto Insert = PreparedQuery(DatabaseName(), "insert into BYPARAM values (:n, :v, :w)");
        auto Find = PreparedQuery(DatabaseName(),
                                  "select n from BYPARAM where v = :v and w = :w order by n");
        std::vector<std::string> Found;
        for (size_t i = 0; i < Texts.size(); ++i) {
            std::string Quoted;
            for (char C : Texts[i]) Quoted += C == '\'' ? std::string("''") : std::string(1, C);
            Control.Exec("insert into BYTEXT values (" + std::to_string(i) + ", '" + Quoted +
                         "', '" + Quoted + "')");
            Insert->ParamByName("n")->SetAsInteger(static_cast<int32_t>(i));
            Insert->ParamByName("v")->SetAsString(Texts[i]);
            Insert->ParamByName("w")->SetAsString(Texts[i]);
            Insert->ExecSQL();
        }
        for (size_t i = 0; i < Texts.size(); ++i) {
            Find->ParamByName("v")->SetAsString(Texts[i]);
            Find->ParamByName("w")->SetAsString(Texts[i]);
            Find->Open();
            std::string Numbers;
            for (Find->First(); !Find->Eof(); Find->Next())
                Numbers += Find->Fields()[0]->AsString() + ",";
            Find->Close();
            Found.push_back(Numbers);
        }
        const Rows Stored = Control.Select("select n, v, w from BYTEXT order by n", "null");
        EXPECT_EQ(Control.Select("select n, v, w from BYPARAM order by n", "null"), Stored);
        // Each text finds the rows the same text as a literal finds.
        for (size_t i = 0; i < Texts.size(); ++i) {
            std::string Quoted;
            for (char C : Texts[i]) Quoted += C == '\'' ? std::string("''") : std::string(1, C);
            std::string Numbers;
            for (const std::string& Row :
                 Control.Select("select n from BYTEXT where v = '" + Quoted + "' and w = '" +
                                Quoted + "' order by n"))
                Numbers += Row + ",";
            EXPECT_EQ(Found[i], Numbers) << i;
        }
        Insert.reset();
        Find.reset();
        Control.Exec("drop table BYPARAM");
        Control.Exec("drop table BYTEXT");
    }
}

INSTANTIATE_TEST_SUITE_P(FileOrMemory, KeptInsertTest, ::testing::Bool());

}  // namespace
