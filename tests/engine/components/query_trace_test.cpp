// The statement trace: with QUORVANE_QUERY_TRACE naming a file, each run of a query writes one
// line (its time, open or exec, live or not, rows, text and parameters, secrets masked); without
// it nothing is written.

#include "engine/components/query_trace.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/sql/query_engine_startup.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"
#include "temp_dir.h"

namespace {

// Goes through a string list so the query gets its text as lines; the second case expects that
// text back unchanged, CR LF included, once the trace line is unescaped.
void SetText(TSKNQuery& Query, const std::string& Text) {
    TStringList Lines;
    Lines.SetText(Text);
    Query.SetSQL(Lines);
}

// The trace's lines without the comments, each split at its tabs.
std::vector<std::vector<std::string>> TraceLines(const std::string& File) {
    // Blank lines and lines starting with '#' are skipped, so only statement lines are counted,
    // such as the three written during set-up.
    std::vector<std::vector<std::string>> Lines;
    std::istringstream Text(ReadWholeFile(File));
    for (std::string Line; std::getline(Text, Line);) {
        if (Line.empty() || Line[0] == '#') continue;
        std::vector<std::string> Fields;
        std::istringstream Split(Line);
        // Tabs inside values reach the file escaped as backslash-t, so each raw tab here separates
        // fields; getline drops a trailing empty field, so a line ending in a tab yields no last
        // empty string.
        for (std::string Field; std::getline(Split, Field, '\t');) Fields.push_back(Field);
        Lines.push_back(Fields);
    }
    return Lines;
}

// Points the trace at a file for the test's time, and off again at its end.
class QueryTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable must be set before the restart, which reads it again; the three statements
        // below then become the first three lines of the trace.
        setenv(SKNQueryTraceVariable, File.c_str(), 1);
        SKNQueryTraceRestart();
        Run("create table ROOMS (STOREY integer, NAME varchar(20))", true);
        Run("create table CARDS (GUEST integer, CCardNumber varchar(20))", true);
        Run("insert into ROOMS values (1, 'Aspen'), (2, 'Birch'), (3, 'Cedar')", true);
    }
    void TearDown() override {
        // The trace is switched off before the drops, so the tables' removal leaves no lines in
        // the file.
        unsetenv(SKNQueryTraceVariable);
        SKNQueryTraceRestart();
        Run("drop table ROOMS", true);
        Run("drop table CARDS", true);
    }
    // Exec picks ExecSQL for statements without a result set and Open for selects, which the trace
    // records as exec or open.
    void Run(const std::string& SQL, bool Exec) {
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("MEMORY");
        SetText(Query, SQL);
        if (Exec)
            Query.ExecSQL();
        else
            Query.Open();
    }

    // Members are built in declaration order, so Folder exists before File asks it for a path.
    TSKNQueryEngineScope Engine;
    TTempDir Folder;
    std::string File = Folder.File("trace.tsv");
};

TEST_F(QueryTraceTest, EachRunWritesItsTextParametersLiveFlagAndRows) {
    const size_t Before = TraceLines(File).size();
    // Any change to the statements in SetUp changes this count.
    EXPECT_EQ(Before, 3u) << "the set-up's three statements";

    struct TCase {
        std::string SQL;
        bool Exec;
        bool Live;
        // Name and value; an empty value is an integer null.
        std::vector<std::pair<std::string, std::string>> Params;
        // Worked rows: the first case adds storey 4, so STOREY > 1 opens 2, 3 and 4, giving "3";
        // the later select over all rooms gives "4"; the live parameterised open expects "-"
        // instead of a count.
        std::string Kind, LiveFlag, Rows, TracedSQL;
        std::vector<std::string> TracedParams;
    };
    const std::vector<TCase> Cases = {
        {"insert into ROOMS values (:S, :N)",
         true,
         false,
         {{"S", "4"}, {"N", "Tab\there"}},
         "exec",
         "0",
         "1",
         "insert into ROOMS values (:S, :N)",
         {"S:Integer:4", "N:String:Tab\\there"}},
        {"select NAME\r\nfrom ROOMS where STOREY > :Low",
         false,
         false,
         {{"Low", "1"}},
         "open",
         "0",
         "3",
         "select NAME\\r\\nfrom ROOMS where STOREY > :Low",
         {"Low:Integer:1"}},
        {"select * from ROOMS where STOREY >= :Low",
         false,
         true,
         {{"Low", "2"}},
         "open",
         "1",
         "-",
         "select * from ROOMS where STOREY >= :Low",
         {"Low:Integer:2"}},
        {"select STOREY * 10 as TEN from ROOMS",
         false,
         true,
         {},
         "open",
         "r",
         "4",
         "select STOREY * 10 as TEN from ROOMS",
         {}},
        {"update ROOMS set NAME = :Password where STOREY = :S",
         true,
         false,
         {{"Password", "hunter2"}, {"S", "4"}},
         "exec",
         "0",
         "1",
         "update ROOMS set NAME = :Password where STOREY = :S",
         {"Password:String:\\S", "S:Integer:4"}},
        {"insert into CARDS (GUEST, CCardNumber) values (:G, :N)",
         true,
         false,
         {{"G", "7"}, {"N", "4111111111111111"}},
         "exec",
         "0",
         "1",
         "insert into CARDS (GUEST, CCardNumber) values (:G, :N)",
         {"G:Integer:7", "N:String:\\S"}},
        {"select * from CARDS where [CCardNumber] = :Number or GUEST = :G",
         false,
         false,
         {{"Number", "4111111111111111"}, {"G", ""}},
         "open",
         "0",
         "1",
         "select * from CARDS where [CCardNumber] = :Number or GUEST = :G",
         {"Number:String:\\S", "G:Integer:\\N"}},
    };
    // The cases run in order and share the tables, so each case's row counts depend on the rows
    // left by the cases before it.
    for (const TCase& Case : Cases) {
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("MEMORY");
        Query.SetRequestLive(Case.Live);
        SetText(Query, Case.SQL);
        for (const auto& [Name, Value] : Case.Params) {
            TParam* Param = Query.ParamByName(Name);
            // An empty value needs an explicit integer type before Clear, so the null is traced as
            // "G:Integer:\N".
            if (Value.empty()) {
                Param->SetDataType(TFieldType::ftInteger);
                Param->Clear();
            } else if (std::isdigit(static_cast<unsigned char>(Value[0])) && Value.size() < 9) {
                Param->SetAsInteger(std::stoi(Value));
            } else {
                Param->SetAsString(Value);
            }
        }
        if (Case.Exec)
            Query.ExecSQL();
        else
            Query.Open();
    }
    const auto Lines = TraceLines(File);
    ASSERT_EQ(Lines.size(), Before + Cases.size());
    for (size_t i = 0; i < Cases.size(); ++i) {
        const TCase& Case = Cases[i];
        const std::vector<std::string>& Line = Lines[Before + i];
        SCOPED_TRACE(Case.SQL);
        // Five fixed fields (microseconds, kind, live flag, rows, escaped text) come before one
        // name:type:value field per parameter.
        ASSERT_EQ(Line.size(), 5 + Case.TracedParams.size());
        EXPECT_GE(std::stoll(Line[0]), 0) << "the run's microseconds";
        EXPECT_EQ(Line[1], Case.Kind);
        EXPECT_EQ(Line[2], Case.LiveFlag);
        EXPECT_EQ(Line[3], Case.Rows);
        EXPECT_EQ(Line[4], Case.TracedSQL);
        // Checks that unescaping the traced text gives back the exact SQL, e.g. "\r\n" written as
        // backslash-r backslash-n.
        EXPECT_EQ(SKNTraceUnescape(Line[4]), Case.SQL);
        for (size_t p = 0; p < Case.TracedParams.size(); ++p)
            EXPECT_EQ(Line[5 + p], Case.TracedParams[p]);
    }
    const std::string Text = ReadWholeFile(File);
    // The masked values appear as "\S", so the raw secrets must be absent from the whole file, not
    // only from their own fields.
    EXPECT_EQ(Text.find("hunter2"), std::string::npos);
    EXPECT_EQ(Text.find("4111111111111111"), std::string::npos);

    // Without the variable the runs write nothing.
    unsetenv(SKNQueryTraceVariable);
    // Restarting makes the trace read the now-unset variable again, after which the select must
    // leave the file byte for byte as before.
    SKNQueryTraceRestart();
    EXPECT_FALSE(SKNQueryTraceOn());
    Run("select * from ROOMS", false);
    EXPECT_EQ(ReadWholeFile(File), Text);
}

TEST(QueryTraceText, SecretParametersByTheirNameOrTheirColumn) {
    struct TCase {
        const char* SQL;
        const char* Name;
        bool Secret;
    };
    const TCase Cases[] = {
        {"select * from Settings_Users where UserName = :User and [Password] = :P", "P", true},
        {"select * from Settings_Users where UserName = :User and [Password] = :P", "User", false},
        {"update GuestDetails set CCardCVV=:v where ID = :id", "v", true},
        {"update GuestDetails set CCardCVV=:v where ID = :id", "id", false},
        {"insert into GuestDetails (Firstname, CCardExpiry, GuestCode) values (:a, :b, :c)", "b",
         true},
        {"insert into GuestDetails (Firstname, CCardExpiry, GuestCode) values (:a, :b, :c)", "c",
         false},
        {"insert into T (A, B) values (lower(:x), :y)", "y", false},
        {"select * from T where A = :NewPassword", "NewPassword", true},
        {"select * from T where Card <> :c2", "c2", true},
        {"select * from T where Name = :c", "c", false},
    };
    // A parameter counts as secret by its own name (NewPassword) or by the column it is compared
    // with or assigned to: P matches [Password], b falls at CCardExpiry's position in the insert
    // list, c2 is compared with Card, while c compared with Name and y at column B stay plain.
    for (const TCase& Case : Cases)
        EXPECT_EQ(SKNTraceSecretParam(Case.SQL, Case.Name), Case.Secret)
            << Case.SQL << " :" << Case.Name;
}

TEST(QueryTraceText, FieldsEscapeTabsLineBreaksAndBackslashesBothWays) {
    const std::pair<std::string, std::string> Cases[] = {
        {"plain", "plain"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"back\\slash\\N", "back\\\\slash\\\\N"},
        {"", ""},
    };
    // Backslashes are doubled, so text containing "\N" cannot be read back as the null marker; the
    // empty string maps to itself both ways.
    for (const auto& [Text, Escaped] : Cases) {
        EXPECT_EQ(SKNTraceEscape(Text), Escaped);
        EXPECT_EQ(SKNTraceUnescape(Escaped), Text);
    }
}

}  // namespace
