// The statement processor: blank texts, dispatch by the first words and its errors, the run of
// ";"-separated commands through the statement maker (rows summed, a failing command ending
// the run), the table-name and column-list syntax all statements share, the statement's own
// table component, and START TRANSACTION / COMMIT / ROLLBACK on a database file.

#include "engine/sql/sql_processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/relational_operator.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"
#include "temp_dir.h"

namespace {

// What the test statement maker saw: one line per statement built and run.
std::vector<std::string> Journal;
// Counts the recording statements now alive: each constructor adds one and each destructor takes
// one away, so ExecSQL can check that the processor destroyed the previous command's statement
// before it built the next one.
int LiveStatements = 0;

// A statement standing for those the processor does not build itself: it records its kind
// and the word it starts from, counts the command's tokens as its rows, and fails when the
// command holds the word FAIL; it stops before the word LEFT.
class TRecordingStatement : public TSKNSQLCommand {
public:
    TRecordingStatement(TSKNLexer* Lexer, TSKNDataSet* Query, TSKNSQLStatementKind Kind)
        : TSKNSQLCommand(Lexer, Query), FKind(Kind) {
        ++LiveStatements;
    }
    ~TRecordingStatement() override { --LiveStatements; }
    // Throws before writing to the journal, so a failing command leaves no line there. Because of
    // this, the journal lists exactly the commands that ran to the end.
    void ExecSQL(TSKNDataSet*, bool IsRoot, bool, bool&, TSKNAO*, TSKNCursor*) override {
        EXPECT_TRUE(IsRoot);
        EXPECT_EQ(LiveStatements, 1) << "one statement at a time";
        if (FFails) throw ESKNException(ecSQLStatementNotAvailable, "failed");
        Journal.push_back(std::to_string(static_cast<int>(FKind)) + ":" + FStart);
    }

protected:
    // The first token seen is whatever the processor left after its dispatch words. For "create
    // table x (a integer)" this is "table", so the rows count table x ( a integer, which is 6.
    // Returning at LEFT leaves that token current, so the processor finds unused input after the
    // statement.
    void Parse() override {
        FStart = Token.Text;
        do {
            if (Token.Text == "LEFT") return;
            ++RowsAffected;
            if (Token.Text == "FAIL") FFails = true;
        } while (NextToken());
    }

private:
    TSKNSQLStatementKind FKind;
    std::string FStart;
    // Set while parsing and read only in ExecSQL, so a FAIL anywhere before LEFT makes the run
    // throw.
    bool FFails = false;
};

// Installed through SetStatementFactory. It receives the kind the processor chose and the lexer
// already positioned past the dispatch words.
std::unique_ptr<TSKNSQLCommand> RecordingFactory(TSKNSQLStatementKind Kind, TSKNLexer* Lexer,
                                                 TSKNDataSet* Query) {
    return TSKNSQLCommand::Make<TRecordingStatement>(Lexer, Query, Kind);
}

// Reads the shared syntax from the whole command and keeps what it read.
class TSyntaxStatement : public TSKNSQLCommand {
public:
    // Chooses which one of the shared parsers Parse calls.
    enum class TWhat { TableName, FieldNames, FieldReferences };
    TSyntaxStatement(TSKNLexer* Lexer, TSKNDataSet* Query, TWhat What)
        : TSKNSQLCommand(Lexer, Query), FWhat(What) {}
    void ExecSQL(TSKNDataSet*, bool, bool, bool&, TSKNAO*, TSKNCursor*) override {}

    // Public so the tests can read what was parsed. Rest is the token that is current once parsing
    // has stopped, and it is empty at the end of the command.
    std::string DatabaseName, TableName, Password, Pseudonym, Rest;
    bool InMemory = false;
    std::unique_ptr<TStringList> Names;
    TSKNFields Fields;

protected:
    void Parse() override {
        if (FWhat == TWhat::TableName)
            ParseTableName(DatabaseName, TableName, InMemory, Password, Pseudonym);
        else if (FWhat == TWhat::FieldNames)
            ParseFieldNameList(Names);
        else
            ParseFieldReferenceList(Fields);
        // Shows where the shared parser stopped. For example, "Rooms set" leaves "set" and "'d' x"
        // leaves "x".
        Rest = Token.Text;
    }

private:
    TWhat FWhat;
};

class SQLProcessor : public ::testing::Test {
protected:
    // Journal and LiveStatements live at file scope, so each test must reset them.
    void SetUp() override {
        Journal.clear();
        LiveStatements = 0;
    }
    // Clears the factory so that one installed by a test never reaches the next test.
    void TearDown() override { TSKNSQLProcessor::SetStatementFactory(nullptr); }

    // The syntax statement over Text (the lexer lives with the test).
    std::unique_ptr<TSyntaxStatement> Syntax(const std::string& Text, TSyntaxStatement::TWhat What,
                                             TSKNSQLParams* Params = nullptr) {
        // The statement keeps a raw pointer to its lexer, so the lexer is held by the fixture and
        // outlives the statement. Params lets names such as :n be replaced while parsing. The
        // lexer must be moved onto its first command before Make, because Make's parse errors
        // surface from this call.
        Lexers.push_back(std::make_unique<TSKNLexer>(Text, Params, false));
        Lexers.back()->GetNextCommand();
        return TSKNSQLCommand::Make<TSyntaxStatement>(Lexers.back().get(), nullptr, What);
    }

    // Prepares Text and returns the code CodeOf reports for ExecuteQuery, putting the message into
    // Message when one is asked for.
    static int32_t RunCode(TSKNSQLProcessor& Processor, const std::string& Text,
                           std::string* Message = nullptr) {
        Processor.PrepareStatement(Text);
        return CodeOf([&] { Processor.ExecuteQuery(); }, Message);
    }

    // These scopes stand for the whole test. They are declared before Lexers, so they are
    // destroyed after the lexers.
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    std::vector<std::unique_ptr<TSKNLexer>> Lexers;
};

}  // namespace

TEST_F(SQLProcessor, DispatchErrorsNameTheTokenAndItsPosition) {
    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;  // the start of the message; nullptr: not checked
    };
    // Columns are 1-based. In "create view v", 'view' starts at column 8 after the seven
    // characters of "create ". In "select a from t x y", 'y' is character 19. Comments alone give
    // a blank command, just as an empty text does.
    const TCase Cases[] = {
        {"", ecSQLBlankCommand, "Blank SQL command"},
        {"  /* nothing */ -- here\n", ecSQLBlankCommand, "Blank SQL command"},
        {"create view v", ecSQLCreateObjectTypeExpected,
         "Object type keyword expected, but 'view' found at line 1, column 8"},
        {"create", ecSQLCreateUnexpectedEnd, "Unexpected end of SQL command found at line 1"},
        {"drop", ecSQLDropUnexpectedEnd, "Unexpected end of SQL command found at line 1"},
        {"drop view v", ecSQLDropObjectTypeExpected, nullptr},
        {"alter", ecSQLAlterUnexpectedEnd, nullptr},
        {"alter index i", ecSQLAlterObjectTypeExpected, nullptr},
        {"rename", ecSQLRenameUnexpectedEnd, nullptr},
        {"rename table", ecSQLRenameUnexpectedEnd, nullptr},
        {"\n  from t", ecSQLUnknownStatementKeyword,
         "SQL token expected, but 'from' found at line 2, column 3"},
        {"guests", ecSQLStatementTokenExpected,
         "SQL token expected, but 'guests' found at line 1, column 1"},
        {"start", ecSQLStartUnexpectedEnd, "Unexpected end of SQL command found at line 1"},
        {"start work", ecSQLTransactionKeywordExpected,
         "Token 'TRANSACTION' expected, but 'work' found at line 1, column 7"},
        {"select a from t x y", ecSQLEndOfCommandExpected,
         "End of SQL command expected, but 'y' found at line 1, column 19"},
        {"(select a from t) union (select a from u) intersect", ecSQLQueryPrimaryExpected,
         "Token 'SELECT' expected, but '' found at line 1"},
        {"insert t values (1)", ecSQLInsertIntoExpected,
         "Token 'INTO' expected, but 't' found at line 1, column 8"},
        {"create unique index i on t", ecSQLUnexpectedEndOfCommand,
         "Unexpected end of SQL command found at line 1"},
    };
    // One processor serves every case, so each failed run must also leave no statement behind.
    TSKNSQLProcessor Processor(nullptr);
    for (const TCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(RunCode(Processor, Case.Text, &Message), Case.Code) << Case.Text;
        if (Case.Message) {
            EXPECT_EQ(Message.rfind(Case.Message, 0), 0u) << Case.Text << " gave " << Message;
        }
        EXPECT_EQ(Processor.Statement(), nullptr) << Case.Text;
    }
}

TEST_F(SQLProcessor, RunsEachCommandInTurnAndSumsTheRowsTheyAffected) {
    TSKNSQLProcessor::SetStatementFactory(&RecordingFactory);
    TSKNSQLProcessor Processor(nullptr);
    // "rename table a to b" and "rename a to b" both reach the statement at "a". "drop index"
    // reaches it at "index", and a parenthesised query reaches it at "(".
    Processor.PrepareStatement(
        "select 1 from t; delete from t; create table x (a integer); rename table a to b;"
        "rename a to b; drop index t.i; (select a from t)");
    // OpenQuery runs every command as well, which is why the journal below is already filled.
    EXPECT_EQ(Processor.OpenQuery(), nullptr) << "no statement here gives a result cursor";
    using K = TSKNSQLStatementKind;
    auto Line = [](K Kind, const char* Start) {
        return std::to_string(static_cast<int>(Kind)) + ":" + Start;
    };
    EXPECT_EQ(Journal, (std::vector<std::string>{
                           Line(K::QueryExpression, "select"), Line(K::Delete, "delete"),
                           Line(K::CreateTable, "table"), Line(K::RenameTable, "a"),
                           Line(K::RenameTable, "a"), Line(K::DropIndex, "index"),
                           Line(K::QueryExpression, "(")}));
    // Tokens from each statement's first one: 4 + 3 + 6 + 3 + 3 + 4 + 6.
    EXPECT_EQ(Processor.RowsAffected(), 29);
    // The earlier statements were destroyed one by one as the run moved on. Only the last one is
    // still alive.
    EXPECT_EQ(LiveStatements, 1) << "the last statement lives until the next run";

    // A run starts afresh; a failing command keeps the earlier ones' effects and stops the rest.
    Journal.clear();
    // "update FAIL" throws, so "delete from u" is never built. RowsAffected is then only the 3
    // tokens of "delete from t", which shows the sum restarted with this run.
    EXPECT_EQ(RunCode(Processor, "delete from t; update FAIL; delete from u"),
              ecSQLStatementNotAvailable);
    EXPECT_EQ(Journal, (std::vector<std::string>{Line(K::Delete, "delete")}));
    EXPECT_EQ(Processor.RowsAffected(), 3);

    // Only a query expression must use up its command.
    Journal.clear();
    std::string Message;
    // The delete stops at LEFT without any complaint, but the query expression must reach the end
    // of its command. "delete from t LEFT; " takes 20 characters and "select a from t where a=1 "
    // takes 26 more, which puts 'LEFT' at column 47. The select is never run.
    EXPECT_EQ(RunCode(Processor, "delete from t LEFT; select a from t where a=1 LEFT", &Message),
              ecSQLEndOfCommandExpected);
    EXPECT_EQ(
        Message.rfind("End of SQL command expected, but 'LEFT' found at line 1, column 47", 0), 0u)
        << Message;
    EXPECT_EQ(Journal, (std::vector<std::string>{Line(K::Delete, "delete")}));
    EXPECT_EQ(Processor.Statement(), nullptr);
}

TEST_F(SQLProcessor, AScriptWithAnErrorHalfWayReportsItsLineAndRunsNothingIfTheErrorIsLexical) {
    // Each command's tokens are made as the script reaches it: a long script no longer holds
    // every token at once, and still runs nothing when any command cannot be lexed.
    TSKNSQLProcessor::SetStatementFactory(&RecordingFactory);
    TSKNSQLProcessor Processor(nullptr);
    std::string Script;
    for (int i = 0; i < 200; ++i) Script += "delete from t" + std::to_string(i) + ";\n";
    using K = TSKNSQLStatementKind;
    const std::string Delete = std::to_string(static_cast<int>(K::Delete)) + ":delete";
    std::string Message;
    // "  create view v" puts 'view' at column 10, after two spaces and "create ". The 200 deletes
    // before it have already run, as the journal shows.
    EXPECT_EQ(RunCode(Processor, Script + "  create view v;\ndelete from u", &Message),
              ecSQLCreateObjectTypeExpected);
    EXPECT_EQ(
        Message.rfind("Object type keyword expected, but 'view' found at line 201, column 10", 0),
        0u)
        << Message;
    EXPECT_EQ(Journal, std::vector<std::string>(200, Delete));
    EXPECT_EQ(Processor.RowsAffected(), 600);

    Journal.clear();
    // The quote at column 25 opens a string that swallows the ";", so the text never closes. The
    // 200 well-formed deletes before it still leave the journal empty.
    EXPECT_EQ(
        RunCode(Processor, Script + "delete from u where a = 'open;\ndelete from w", &Message),
        ecStringUnterminated);
    EXPECT_EQ(Message.rfind("Unterminated string at line 201, column 25", 0), 0u) << Message;
    EXPECT_EQ(Journal, std::vector<std::string>{}) << "a lexical error runs nothing";

    Journal.clear();
    EXPECT_EQ(RunCode(Processor, Script + "\n  update FAIL x;\ndelete from w"),
              ecSQLStatementNotAvailable);
    EXPECT_EQ(Journal, std::vector<std::string>(200, Delete));
}

TEST_F(SQLProcessor, ParametersAreTakenAfreshOnEveryRun) {
    TSKNSQLProcessor::SetStatementFactory(&RecordingFactory);
    TSKNSQLProcessor Processor(nullptr);
    // Preparing again in RunCode with no parameters set makes the run fail on the missing values.
    Processor.PrepareStatement("select :a, ? from t");
    EXPECT_EQ(RunCode(Processor, "select :a, ? from t"), ecParameterValueMissing);
    TSKNSQLParam* Named = Processor.SQLParams().AddCreated();
    Named->Name = "a";
    Named->SetAsInteger(1);
    // The parameters are added after preparing and still reach the next ExecuteQuery. The 6 rows
    // are select :a , ? from t, which shows that each parameter counts as a single token.
    Processor.SQLParams().AddCreated()->SetAsInteger(2);
    Processor.ExecuteQuery();
    EXPECT_EQ(Processor.RowsAffected(), 6);
}

TEST_F(SQLProcessor, TableNamesWithTheirOptions) {
    // The one parameter "n" supplies both the table name and the password in the last case.
    TSKNSQLParams Params;
    TSKNSQLParam* Name = Params.AddCreated();
    Name->Name = "n";
    Name->SetAsAnsiString("Guests");
    struct TCase {
        const char* Text;
        const char* Database;
        const char* Table;
        bool InMemory;
        const char* Alias;
        const char* Password;
        const char* Rest;
    };
    // A quoted or bracketed database name comes before the dot, and brackets allow spaces in
    // names. The words "set" and "values" are not taken as aliases, so they remain in Rest.
    const TCase Cases[] = {
        {"Rooms set", "", "Rooms", false, "", "", "set"},
        {"memory Rooms as r", "", "Rooms", true, "r", "", ""},
        {"'archive.skn'.Guests g password 'pw' values", "archive.skn", "Guests", false, "g", "pw",
         "values"},
        {"[my file].[the table] AS \"T\" values", "my file", "the table", false, "T", "", "values"},
        {"memory :n password :n", "", "Guests", true, "", "Guests", ""},
    };
    for (const TCase& Case : Cases) {
        auto Statement = Syntax(Case.Text, TSyntaxStatement::TWhat::TableName, &Params);
        EXPECT_EQ(Statement->DatabaseName, Case.Database) << Case.Text;
        EXPECT_EQ(Statement->TableName, Case.Table) << Case.Text;
        EXPECT_EQ(Statement->InMemory, Case.InMemory) << Case.Text;
        EXPECT_EQ(Statement->Pseudonym, Case.Alias) << Case.Text;
        EXPECT_EQ(Statement->Password, Case.Password) << Case.Text;
        EXPECT_EQ(Statement->Rest, Case.Rest) << Case.Text;
    }
    // These run without parameters. "db." ends right after the dot, and the password after
    // PASSWORD has to be a quoted string.
    const std::pair<const char*, int32_t> Errors[] = {
        {",", ecSQLTableNameExpected},           {"memory ,", ecSQLTableNameAfterMemoryExpected},
        {"memory", ecSQLUnexpectedEndOfCommand}, {"db.", ecSQLUnexpectedEndOfCommand},
        {"t as ,", ecSQLPseudonymExpected},      {"t password pw", ecSQLQuotedPasswordExpected},
    };
    for (const auto& [Text, Code] : Errors)
        EXPECT_EQ(CodeOf([&] { Syntax(Text, TSyntaxStatement::TWhat::TableName); }), Code) << Text;
}

TEST_F(SQLProcessor, ColumnNameAndColumnReferenceLists) {
    auto Names = Syntax("a, [b c], 'd' x", TSyntaxStatement::TWhat::FieldNames);
    ASSERT_TRUE(Names->Names);
    // The list text puts "\r\n" after every name, the last one included. Quotes and brackets are
    // removed from the names.
    EXPECT_EQ(Names->Names->Text(), "a\r\nb c\r\nd\r\n");
    EXPECT_EQ(Names->Rest, "x");

    // "g.name" keeps its table qualifier, and "order" is not read as a reference.
    auto Refs = Syntax("g.name, room order", TSyntaxStatement::TWhat::FieldReferences);
    ASSERT_EQ(Refs->Fields.ItemCount(), 2);
    EXPECT_EQ(Refs->Fields.Items[0].TableName, "g");
    EXPECT_EQ(Refs->Fields.Items[0].FieldName, "name");
    EXPECT_EQ(Refs->Fields.Items[1].TableName, "");
    EXPECT_EQ(Refs->Fields.Items[1].FieldName, "room");
    EXPECT_FALSE(Refs->Fields.Items[1].IsExpression);
    EXPECT_EQ(Refs->Rest, "order");

    using W = TSyntaxStatement::TWhat;
    // A number where a name belongs is reported differently at the start of the list than after a
    // comma.
    const std::tuple<const char*, W, int32_t> Errors[] = {
        {"1", W::FieldNames, ecSQLFieldNameListNameExpected},
        {"a, 1", W::FieldNames, ecSQLFieldNameListTokenUnexpected},
        {"a,", W::FieldNames, ecSQLUnexpectedEndOfCommand},
        {"a + 1", W::FieldReferences, ecSQLFieldReferenceExpected},
        {"a, 2", W::FieldReferences, ecSQLFieldReferenceListTokenUnexpected},
    };
    for (const auto& [Text, What, Code] : Errors)
        EXPECT_EQ(CodeOf([&] { Syntax(Text, What); }), Code) << Text;
}

TEST_F(SQLProcessor, AStatementTableOfAnotherFileHasADatabaseComponentOfItsOwn) {
    TSKNTable Query(nullptr);
    Query.SetDatabaseName("Hotel");
    auto Statement = Syntax("t", TSyntaxStatement::TWhat::TableName);
    std::unique_ptr<TSKNDatabase> Database;
    std::unique_ptr<TSKNTable> Table;

    // With a file name given, a database component of its own is made. Its name starts with
    // "TEMP_DB", and it holds the file and password, is silent and is not connected. The table is
    // bound to it and has not been opened.
    Statement->OpenStatementTable(&Query, "archive.skn", Database, Table, false, "pw", "Guests");
    ASSERT_TRUE(Database && Table);
    EXPECT_EQ(Database->DatabaseName().rfind("TEMP_DB", 0), 0u) << Database->DatabaseName();
    EXPECT_EQ(Database->DatabaseFileName(), "archive.skn");
    EXPECT_EQ(Database->Password(), "pw");
    EXPECT_TRUE(Database->SilentMode());
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(Table->DatabaseName(), Database->DatabaseName());
    EXPECT_EQ(Table->TableName(), "Guests");
    EXPECT_FALSE(Table->Active());
    const std::string FirstName = Database->DatabaseName();
    // Closing resets both pointers.
    TSKNSQLCommand::CloseStatementTable(Table, Database);
    EXPECT_FALSE(Table || Database);

    // With no file name, a fresh database component is still made, under a new name, while the
    // table uses the query's database.
    Statement->OpenStatementTable(&Query, "", Database, Table, false, "", "Rooms");
    EXPECT_NE(Database->DatabaseName(), FirstName);
    EXPECT_EQ(Table->DatabaseName(), "Hotel") << "no file: the query's database";
    EXPECT_FALSE(Table->InMemory());
    Statement->OpenStatementTable(&Query, "", Database, Table, true, "", "Rooms");
    EXPECT_TRUE(Table->InMemory());
    TSKNSQLCommand::CloseStatementTable(Table, Database);
}

TEST_F(SQLProcessor, TransactionStatementsRunOnTheQuerysDatabase) {
    TTempDir Dir;
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("Hotel");
    Database.SetDatabaseFileName(Dir.File("hotel.skn"));
    // The file is created and opened in a temporary folder. The processor below reaches the
    // database only through the name "Hotel" that its query carries.
    Database.CreateDatabase();
    Database.Open();
    TSKNTable Query(nullptr);
    Query.SetDatabaseName("Hotel");
    TSKNSQLProcessor Processor(&Query);

    Processor.PrepareStatement("start transaction");
    // OpenQuery runs "start transaction" on the Hotel database and gives no cursor.
    EXPECT_EQ(Processor.OpenQuery(), nullptr);
    EXPECT_TRUE(Database.InTransaction());
    // "work" and "flush" are both accepted after COMMIT, and "flush" is what sets Flush.
    Processor.PrepareStatement("commit work flush");
    Processor.ExecuteQuery();
    EXPECT_FALSE(Database.InTransaction());
    auto* Commit = dynamic_cast<TSKNSQLCommit*>(Processor.Statement());
    ASSERT_NE(Commit, nullptr);
    EXPECT_TRUE(Commit->Flush());

    // ROLLBACK accepts the words that follow it. The last command opens a new transaction, and
    // none of these commands reports any rows.
    Processor.PrepareStatement("START TRANSACTION; ROLLBACK anything here; start transaction");
    Processor.ExecuteQuery();
    EXPECT_TRUE(Database.InTransaction());
    EXPECT_EQ(Processor.RowsAffected(), 0);
    Processor.PrepareStatement("commit");
    Processor.ExecuteQuery();
    EXPECT_FALSE(dynamic_cast<TSKNSQLCommit&>(*Processor.Statement()).Flush());
    EXPECT_FALSE(Database.InTransaction());

    // The database component's own errors reach the caller as it raised them; earlier commands
    // keep their effect.
    EXPECT_NE(RunCode(Processor, "commit"), 0);
    // The second start throws EDatabaseError as the database raised it, not as an SQL code, and
    // the transaction opened by the first start stays open.
    Processor.PrepareStatement("start transaction; start transaction");
    EXPECT_THROW(Processor.ExecuteQuery(), EDatabaseError);
    EXPECT_TRUE(Database.InTransaction());
    Processor.PrepareStatement("rollback");
    Processor.ExecuteQuery();
    EXPECT_FALSE(Database.InTransaction());

    TSKNTable Elsewhere(nullptr);
    Elsewhere.SetDatabaseName("Nowhere");
    TSKNSQLProcessor Lost(&Elsewhere);
    // No open database is named "Nowhere", so the transaction statement reports its own SQL code.
    EXPECT_EQ(RunCode(Lost, "start transaction"), ecSQLTransactionDatabaseMissing);
    Database.Close();
}
