// Running SQL text in the query engine's tests: a statement processor for a query component of
// one database, the rows a result shows, and a database file made for a test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/sql_processor.h"
#include "error_codes.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "switch_scope.h"
#include "temp_dir.h"

using Rows = std::vector<std::string>;

// A query of its own over the named database, prepared from Text.
inline std::unique_ptr<TSKNQuery> PreparedQuery(const std::string& DatabaseName,
                                                const std::string& Text, bool Live = false) {
    auto Query = std::make_unique<TSKNQuery>(nullptr);
    Query->SetDatabaseName(DatabaseName);
    Query->SetRequestLive(Live);
    TStringList Lines;
    Lines.SetText(Text);
    Query->SetSQL(Lines);
    Query->Prepare();
    return Query;
}

// Every row Data shows from its first on (at most Most), its fields joined by ",", a null field
// shown as Null when given, else as its text.
// The current row's fields as texts, comma-separated (a null as Null where given).
inline std::string ShownRow(TDataSet& Data, const char* Null = nullptr) {
    std::string Row;
    for (int i = 0; i < Data.FieldCount(); ++i) {
        TField* Field = Data.Fields()[i];
        Row += (i ? "," : "") + (Null && Field->IsNull() ? std::string(Null) : Field->AsString());
    }
    return Row;
}

inline Rows ShownRows(TDataSet& Data, const char* Null = nullptr, size_t Most = 1000) {
    Rows Result;
    for (Data.First(); !Data.Eof() && Result.size() < Most; Data.Next())
        Result.push_back(ShownRow(Data, Null));
    return Result;
}

// The result's field names and types: "name:type " each.
inline std::string ShownFields(TDataSet& Data) {
    std::string Fields;
    for (int i = 0; i < Data.FieldCount(); ++i)
        Fields += Data.Fields()[i]->FieldName() + ":" +
                  std::to_string(static_cast<int>(Data.Fields()[i]->DataType())) + " ";
    return Fields;
}

// Adds the rows forward, each with its record number ("2: a,b"), then backward ("back a,b"),
// a null shown as "null".
inline void AddRowsBothWays(TDataSet& Data, Rows& Shown) {
    for (Data.First(); !Data.Eof(); Data.Next())
        Shown.push_back(std::to_string(Data.RecNo()) + ": " + ShownRow(Data, "null"));
    for (Data.Last(); !Data.Bof(); Data.Prior()) Shown.push_back("back " + ShownRow(Data, "null"));
}

// A parameter's value: null, a whole number, a floating number or a text; a case gives one
// to each of a statement's parameters p1, p2, ... in turn.
using TParamValue = std::variant<std::monostate, int, double, std::string>;
using TParamCase = std::vector<TParamValue>;

inline void BindParams(TSKNQuery& Query, const TParamCase& Values) {
    for (size_t i = 0; i < Values.size(); ++i) {
        TParam* Param = Query.ParamByName("p" + std::to_string(i + 1));
        if (const auto* Number = std::get_if<int>(&Values[i]))
            Param->SetAsInteger(*Number);
        else if (const auto* Floating = std::get_if<double>(&Values[i]))
            Param->SetAsFloat(*Floating);
        else if (const auto* Text = std::get_if<std::string>(&Values[i]))
            Param->SetAsString(*Text);
        else
            Param->Clear();
    }
}

// The rows a prepared query shows for one case of its parameters (null fields as "null").
inline Rows OpenWithParams(TSKNQuery& Query, const TParamCase& Values) {
    BindParams(Query, Values);
    Query.Open();
    Rows Shown = ShownRows(Query, "null");
    Query.Close();
    return Shown;
}

// Turns the result table refill off for a scope, and back on at its end: a query then fills a
// result table of its own on every run, as the plain path does.
using TPlainResultTables = TSetOff<SKNSetResultTableRefill>;

// One run of a prepared query with its first parameter set to Value: field names and types,
// the row count, then the rows (ShownRows, a null shown as "null"). The result table's name
// goes to TableName.
inline Rows PortraitOfRun(TSKNQuery& Query, int Value, std::string& TableName) {
    Query.Params()[0]->SetAsInteger(Value);
    Query.Open();
    TableName = Query.Handle() ? Query.Handle()->TableName() : std::string();
    Rows Shown;
    Shown.push_back(ShownFields(Query));
    Shown.push_back("count " + std::to_string(Query.RecordCount()));
    for (const std::string& Row : ShownRows(Query, "null")) Shown.push_back(Row);
    Query.Close();
    return Shown;
}

// A value for a kept statement's parameter p1: null, a 32-bit or 64-bit whole number, a
// floating number, a text or a wide text.
struct TWideKey {
    std::string Text;
};
using TKeyValue = std::variant<std::monostate, int32_t, int64_t, double, std::string, TWideKey>;

inline void BindKey(TParam& Param, const TKeyValue& Key) {
    if (const auto* Number = std::get_if<int32_t>(&Key))
        Param.SetAsInteger(*Number);
    else if (const auto* Large = std::get_if<int64_t>(&Key))
        Param.SetAsLargeInt(*Large);
    else if (const auto* Floating = std::get_if<double>(&Key))
        Param.SetAsFloat(*Floating);
    else if (const auto* Text = std::get_if<std::string>(&Key))
        Param.SetAsString(*Text);
    else if (const auto* Wide = std::get_if<TWideKey>(&Key))
        Param.SetAsWideString(Wide->Text);
    else
        Param.Clear();
}

// The rows one run shows with p1 set to Key, or the error it gave.
inline Rows ShownWithKey(TSKNQuery& Query, const TKeyValue& Key) {
    Rows Result;
    try {
        BindKey(*Query.ParamByName("p1"), Key);
        Query.Open();
        Result = ShownRows(Query, "null");
    } catch (const std::exception& Error) {
        Result.push_back(std::string("error ") + Error.what());
    }
    Query.Close();
    return Result;
}

// Every kept statement run with every key in turn, against its text prepared anew and run with
// the switches TOff turn off; answers how many rows were shown in all.
template <typename... TOff>
size_t CompareKeptWithFresh(std::vector<std::unique_ptr<TSKNQuery>>& Kept,
                            const std::vector<std::string>& Texts, std::span<const TKeyValue> Keys,
                            const std::string& Step) {
    size_t Count = 0;
    for (size_t i = 0; i < Kept.size(); ++i)
        for (size_t k = 0; k < Keys.size(); ++k) {
            const Rows Quick = ShownWithKey(*Kept[i], Keys[k]);
            Rows Plain;
            {
                const std::tuple<TOff...> Off;
                auto Fresh = PreparedQuery("Hotel", Texts[i]);
                Plain = ShownWithKey(*Fresh, Keys[k]);
            }
            EXPECT_EQ(Quick, Plain) << Step << ", key " << k << ": " << Texts[i];
            Count += Plain.size();
        }
    return Count;
}

// Runs SQL text through a statement processor for the query component of one database.
class TSQLRunner {
public:
    explicit TSQLRunner(const std::string& DatabaseName) { Query.SetDatabaseName(DatabaseName); }

    // Prepares and runs Text; answers the rows it affected.
    int64_t Exec(const std::string& Text) {
        Processor.PrepareStatement(Text);
        Processor.ExecuteQuery();
        return Processor.RowsAffected();
    }
    // Prepares Text and answers the native code its run raises (0: none).
    int32_t ExecCode(const std::string& Text, std::string* Message = nullptr) {
        Processor.PrepareStatement(Text);
        return CodeOf([&] { Processor.ExecuteQuery(); }, Message);
    }
    // The last statement's result dataset; a failed expectation when it has none.
    TDataSet* Result() {
        TSKNSQLCommand* Statement = Processor.Statement();
        TDataSet* Data = Statement ? Statement->GetResultDataset() : nullptr;
        EXPECT_NE(Data, nullptr);
        return Data;
    }
    // Runs Text and answers the rows of its result (ShownRows).
    Rows Select(const std::string& Text, const char* Null = nullptr) {
        Exec(Text);
        TDataSet* Data = Result();
        return Data ? ShownRows(*Data, Null) : Rows{};
    }

    // The query component the statements run for.
    TSKNTable Query{nullptr};
    TSKNSQLProcessor Processor{&Query};
};

// A second connection of this process to a database file, as another workstation has it: a
// session "Other" and a multi-user database object "Elsewhere" of its own, with SQL run there.
struct TOtherConnection {
    explicit TOtherConnection(const std::string& FileName, bool MultiUser = true) {
        Session.SetSessionName("Other");
        Database.SetSessionName("Other");
        Database.SetDatabaseName("Elsewhere");
        Database.SetDatabaseFileName(FileName);
        Database.SetMultiUser(MultiUser);
        Database.Open();
        SQL.Query.SetSessionName("Other");
    }
    ~TOtherConnection() { Database.Close(); }
    TOtherConnection(const TOtherConnection&) = delete;
    TOtherConnection& operator=(const TOtherConnection&) = delete;
    TSKNSession Session{nullptr};
    TSKNDatabase Database{nullptr};
    TSQLRunner SQL{"Elsewhere"};
};

// A database "Hotel" in a file of a folder of the test's own, made and opened by SetUp (multi-user
// when MultiUser is set first), with an SQL runner on it that is freed before the database
// closes.
class TSQLFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Database.SetDatabaseName("Hotel");
        Database.SetDatabaseFileName(Dir.File("hotel.skn"));
        Database.SetMultiUser(MultiUser);
        Database.CreateDatabase();
        Database.Open();
        SQL = std::make_unique<TSQLRunner>("Hotel");
    }
    void TearDown() override {
        SQL.reset();
        Database.Close();
    }

    int64_t Run(const std::string& Text) { return SQL->Exec(Text); }
    int32_t RunCode(const std::string& Text, std::string* Message = nullptr) {
        return SQL->ExecCode(Text, Message);
    }
    // Runs Change here, or through another connection where the database is shared.
    void ChangeElsewhere(const std::string& Change) {
        if (!MultiUser) {
            Run(Change);
            return;
        }
        TOtherConnection Other(Dir.File("hotel.skn"));
        EXPECT_EQ(Other.SQL.ExecCode(Change), 0) << Change;
    }

    bool MultiUser = false;
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    TSKNDatabase Database{nullptr};
    std::unique_ptr<TSQLRunner> SQL;
};

// Turns a shortcut's switch off for a scope, and back on at its end.
class TSwitchedOff {
public:
    explicit TSwitchedOff(std::atomic<bool>& Shortcut) : FShortcut(Shortcut) { FShortcut = false; }
    ~TSwitchedOff() { FShortcut = true; }
    TSwitchedOff(const TSwitchedOff&) = delete;
    TSwitchedOff& operator=(const TSwitchedOff&) = delete;

private:
    std::atomic<bool>& FShortcut;
};

// Statements shown with a shortcut of the engine's on, against the same statements shown with
// the shortcut's switch turned off, for one user of the file and for several (the parameter).
class TShortcutCompareTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    TShortcutCompareTest(std::atomic<bool>& Shortcut, const std::vector<std::string>& Texts)
        : FShortcut(Shortcut), FTexts(Texts) {
        MultiUser = GetParam();
    }

    // The rows of Text with the shortcut and without it, prepared anew.
    Rows Quick(const std::string& Text) { return SQL->Select(Text, "null"); }
    Rows Plain(const std::string& Text) {
        const TSwitchedOff Off(FShortcut);
        return SQL->Select(Text, "null");
    }
    void CompareAll(const std::string& Step) {
        for (const std::string& Text : FTexts)
            EXPECT_EQ(Quick(Text), Plain(Text)) << Step << ": " << Text;
    }

    // Every text prepared once, to be run again across changes.
    std::vector<std::unique_ptr<TSKNQuery>> KeepAll() {
        std::vector<std::unique_ptr<TSKNQuery>> Kept;
        for (const std::string& Text : FTexts) Kept.push_back(PreparedQuery("Hotel", Text));
        return Kept;
    }
    // What each kept statement shows now, against the text prepared anew without the shortcut.
    void CompareKept(std::vector<std::unique_ptr<TSKNQuery>>& Kept, const std::string& Step) {
        for (size_t i = 0; i < Kept.size(); ++i) {
            Kept[i]->Open();
            const Rows Shown = ShownRows(*Kept[i], "null");
            Kept[i]->Close();
            EXPECT_EQ(Shown, Plain(FTexts[i])) << Step << ": " << FTexts[i];
        }
    }

public:
    static std::string UsersName(const ::testing::TestParamInfo<bool>& Info) {
        return Info.param ? "ManyUsers" : "OneUser";
    }

private:
    std::atomic<bool>& FShortcut;
    const std::vector<std::string>& FTexts;
};

// A statement kept across runs, with the values of its parameters for each run.
struct TKeptStatement {
    const char* Text;
    std::vector<TParamCase> Cases;
};

// The row of guest ID in the GUESTS tables of the kept statements' tests: every column but the
// key null on some rows, names and rooms repeated; More ends the row with further columns.
inline std::string GuestRow(int ID, const std::string& More = "") {
    auto Shown = [ID](int Every, const std::string& Value) {
        return ID % Every == 0 ? std::string("NULL") : Value;
    };
    return "(" + std::to_string(ID) + ", " + Shown(13, "'Guest " + std::to_string(ID % 40) + "'") +
           ", " + Shown(17, std::to_string(ID % 8)) + ", " + Shown(11, std::to_string(ID % 9)) +
           More + ")";
}

// The row of ID in the GROUP BY tests' tables (ID, N, S[, B], TXT, WTXT, F, D): nulls beside
// zeros, -0.0 beside 0.0, texts that differ in case and length, repeated dates; B, a largeint
// past 32 bits, only WithLargeint.
inline std::string GroupsRow(int ID, bool WithLargeint) {
    static const char* const Texts[] = {"'pear'", "'Pear'", "''",      "NULL",
                                        "'pea'",  "'pear'", "'apple'", "'pears'"};
    const std::string N = ID % 6 == 0 ? "NULL" : std::to_string(ID * 7 % 5 - 2);
    const std::string S = ID % 9 == 0 ? "NULL" : std::to_string(ID % 3);
    const std::string B = ID % 5 == 0 ? "NULL" : std::to_string((ID % 4) * 4294967296LL - 1);
    const char* Text = Texts[ID % 8];
    const std::string F = ID % 8 == 0 ? "NULL" : ID % 3 == 0 ? "-0.0" : ID % 3 == 1 ? "0.0" : "2.5";
    const std::string D =
        ID % 10 == 0 ? "NULL"
                     : "'2026-0" + std::to_string(ID % 2 + 1) + "-1" + std::to_string(ID % 3) + "'";
    return "(" + std::to_string(ID) + ", " + N + ", " + S + ", " + (WithLargeint ? B + ", " : "") +
           Text + ", " + Text + ", " + F + ", " + D + ")";
}

// Kept statements with parameters, each beside a twin of its own text run with a shortcut's
// switch turned off, for one user of the file or for several; TParam is the tests' parameter.
template <typename TParam>
class TKeptTwinsTestOf : public TSQLFileTest, public ::testing::WithParamInterface<TParam> {
protected:
    // Rounds: how many times CompareAll runs every statement through its cases.
    TKeptTwinsTestOf(std::atomic<bool>& Shortcut, const std::vector<TKeptStatement>& Statements,
                     bool SeveralUsers, int Rounds)
        : FShortcut(Shortcut), FStatements(Statements), FRounds(Rounds) {
        MultiUser = SeveralUsers;
    }

    // Prepares every statement and its twin, once the tables they read are made.
    void PrepareTwins() {
        for (const TKeptStatement& Statement : FStatements) {
            FKept.push_back(PreparedQuery("Hotel", Statement.Text));
            FTwins.push_back(PreparedQuery("Hotel", Statement.Text));
        }
    }
    void TearDown() override {
        FKept.clear();
        FTwins.clear();
        TSQLFileTest::TearDown();
    }

    // Every statement through its cases, each case shown by the kept statement and by its
    // twin with the shortcut off; answers the rows shown in all.
    size_t CompareAll(const std::string& Step) {
        size_t Shown = 0;
        for (int Round = 0; Round < FRounds; ++Round) {
            for (size_t s = 0; s < FStatements.size(); ++s) {
                for (size_t c = 0; c < FStatements[s].Cases.size(); ++c) {
                    const TParamCase& Values = FStatements[s].Cases[c];
                    const Rows Quick = OpenWithParams(*FKept[s], Values);
                    Rows Plain;
                    {
                        const TSwitchedOff Off(FShortcut);
                        Plain = OpenWithParams(*FTwins[s], Values);
                    }
                    EXPECT_EQ(Quick, Plain)
                        << Step << ": " << FStatements[s].Text << " / case " << c;
                    Shown += Plain.size();
                }
            }
        }
        return Shown;
    }

    // Over the GUESTS table of GuestRow's rows: every statement compared in a transaction
    // that deletes and renames guests, after its rollback, and with the table emptied;
    // answers the rows shown over the empty table.
    size_t CompareThroughRollbackAndEmptying() {
        Database.StartTransaction();
        Run("delete from GUESTS where ROOM = 4");
        Run("update GUESTS set NAME = 'Guest 12' where ID < 150");
        CompareAll("in the transaction");
        Database.Rollback();
        CompareAll("rolled back");
        Run("delete from GUESTS");
        return CompareAll("empty table");
    }

private:
    std::atomic<bool>& FShortcut;
    const std::vector<TKeptStatement>& FStatements;
    const int FRounds;
    std::vector<std::unique_ptr<TSKNQuery>> FKept;
    std::vector<std::unique_ptr<TSKNQuery>> FTwins;
};

// The same for one user of the file and for several (the parameter).
class TKeptTwinsTest : public TKeptTwinsTestOf<bool> {
protected:
    TKeptTwinsTest(std::atomic<bool>& Shortcut, const std::vector<TKeptStatement>& Statements,
                   int Rounds = 1)
        : TKeptTwinsTestOf<bool>(Shortcut, Statements, GetParam(), Rounds) {}
};
