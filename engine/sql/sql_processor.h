// The SQL statement processor and the base of every statement. The processor lexes the text
// of one query component into ";"-separated commands, builds the statement for each command by
// its first keyword (the statement parses its command as it is made), runs it, adds up the
// rows the commands affected and hands the last command's result cursor back to the query.
// Only one statement lives at a time: the previous one is freed before the next is built, and
// the result set of the last one stays open until the next run or the processor's end.
// Also the three transaction statements (START TRANSACTION, COMMIT, ROLLBACK).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/lexer.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/text_forms.h"

class TDataSet;
class TSKNAO;
class TSKNCursor;
class TSKNDatabase;
class TSKNDataSet;
class TSKNFields;
class TSKNQueryProcessorLeftover;
class TSKNTable;
class TStringList;

// The texts of the syntax errors the statements share ("%s" the token found, then its line and
// column); each raise site passes a code of its own.
inline constexpr const char* UnexpectedEndMsg =
    "Unexpected end of SQL command found at line %d, column %d";
inline constexpr const char* UnexpectedTokenMsg =
    "Unexpected token '%s' found at line %d, column %d";
inline constexpr const char* TokenExpectedMsg =
    "Token '%s' expected, but '%s' found at line %d, column %d";
inline constexpr const char* TableNameExpectedMsg =
    "Table name expected, but '%s' found at line %d, column %d";
inline constexpr const char* FieldNameExpectedMsg =
    "Field name expected, but '%s' found at line %d, column %d";
inline constexpr const char* IntegerExpectedMsg =
    "Integer expected, but '%s' found at line %d, column %d";
inline constexpr const char* EndOfCommandExpectedMsg =
    "End of SQL command expected, but '%s' found at line %d, column %d";

// Tokens that name a table or a column (a parameter's value may stand for the name), and those
// that can only be a name written out.
inline constexpr TTokenTypes NameTokens{tktString, tktQuotedString, tktBracketedString,
                                        tktReservedWord, tktParameter};
inline constexpr TTokenTypes WrittenNameTokens{tktString, tktQuotedString, tktBracketedString};

// What a statement leaves for the next statement the same processor runs to take up (an
// INSERT's table, kept open for the next INSERT into it); a statement of another kind, or the
// processor's end, lets it go.
class TSKNStatementCarry {
public:
    virtual ~TSKNStatementCarry() = default;
};

class TSKNSQLCommand {
public:
    virtual ~TSKNSQLCommand();
    TSKNSQLCommand(const TSKNSQLCommand&) = delete;
    TSKNSQLCommand& operator=(const TSKNSQLCommand&) = delete;

    // Makes the statement T over the lexer's current command and parses it, starting at the
    // lexer's current token.
    template <class T, class... TArgs>
    static std::unique_ptr<T> Make(TSKNLexer* Lexer, TSKNDataSet* Query, TArgs&&... Args) {
        auto Command = std::unique_ptr<T>(new T(Lexer, Query, std::forward<TArgs>(Args)...));
        static_cast<TSKNSQLCommand*>(Command.get())->Parse();
        return Command;
    }

    virtual void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                         TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) = 0;
    // The result of a statement that gives a result set; nil for the others.
    virtual TSKNCursor* GetResultCursor() { return nullptr; }
    virtual TDataSet* GetResultDataset() { return nullptr; }

    int64_t RowsAffected = 0;
    // The statement's table was named with MEMORY.
    bool IntoMemory = false;

    // ---- Running again with the next run's parameter values ----
    // Set by the processor before the run of a text of one command: the statement may keep
    // what its next run needs instead of letting it go.
    bool MayKeep = false;
    // After a run with MayKeep: whether the statement can run again, nothing parsed or built
    // anew; a statement that cannot lets go of what it kept.
    virtual bool KeepForNextRun() { return false; }
    // Lets go of what the run kept for a next run that will not come.
    virtual void LetGoOfKept() {}
    // A kept statement set aside for a later text, its result shown no more: the rows of its
    // last result go, so that it holds what its build made until its next run and no more.
    virtual void SetAside() {}
    // The result of the last run is shown no more, the statement kept or not: what the run
    // made for showing its rows alone goes, so that no later statement pays for it (an index
    // made for the rows of a live result, which every change of its table keeps up to date).
    // Never raises.
    virtual void ResultClosed() {}
    // Runs the kept statement again, as ExecSQL runs it; false when what it relied on no
    // longer holds and nothing was run (the statement must then be built anew).
    // REQUIRES: KeepForNextRun answered true.
    virtual bool RunAgain(TSKNDataSet* /*Query*/, bool /*RequestLive*/, bool& /*ReadOnly*/) {
        return false;
    }
    // The processor's slot for what this statement may leave to the next; nil when the
    // statement runs outside a processor.
    std::unique_ptr<TSKNStatementCarry>* Carry = nullptr;

    // ---- The syntax every statement shares ----
    // Reads an alias: AS and a name (30177 for another token), or a bare name; false and
    // nothing read when neither is there.
    bool CheckPseudonym(std::string& Pseudonym);
    // [MEMORY] [database '.'] table [[AS] alias] [PASSWORD password], from the current token;
    // the lexer is left on the token after the last part read.
    void ParseTableName(std::string& DatabaseName, std::string& TableName, bool& InMemory,
                        std::string& Password, std::string& Pseudonym);
    // Column names separated by commas, from the current token; List is made when nil.
    void ParseFieldNameList(std::unique_ptr<TStringList>& List);
    // Column references separated by commas, from the current token.
    void ParseFieldReferenceList(TSKNFields& Fields);

    // The table component a statement works on, with a database component of its own that
    // opens DatabaseFileName when one is given; neither is opened here.
    void OpenStatementTable(TSKNDataSet* Query, const std::string& DatabaseFileName,
                            std::unique_ptr<TSKNDatabase>& Database,
                            std::unique_ptr<TSKNTable>& Table, bool InMemory,
                            const std::string& Password, const std::string& TableName);
    // Frees the table component and then the database component.
    static void CloseStatementTable(std::unique_ptr<TSKNTable>& Table,
                                    std::unique_ptr<TSKNDatabase>& Database);

protected:
    TSKNSQLCommand(TSKNLexer* Lexer, TSKNDataSet* Query);
    virtual void Parse() = 0;

    // ---- Token operations ----
    // The lexer's current token into Token; false at the end of the command.
    bool ReadCurrentToken();
    // The next token into Token (kind tktNone and empty text at the end); false at the end.
    bool NextToken();
    // NextToken; at the end 30161; with TokenTypes given, a token of another kind raises
    // ErrorCode with ErrorMsg over the token's text, line and column.
    void ExpectNextToken(TTokenTypes TokenTypes, int32_t ErrorCode, const std::string& ErrorMsg);
    // Raises Code with a message "...'%s'... line %d, column %d" over the current token.
    [[noreturn]] void RaiseAtToken(int32_t Code, const std::string& ErrorMsg) const;
    // The text of the current token: a parameter's value as text, else the token's text.
    std::string TokenValueText() const;

    TSKNLexer* LLex = nullptr;
    TToken Token;
    TSKNDataSet* LQuery = nullptr;
};

// The transaction statements run on the query component's database component.
class TSKNSQLStartTransaction : public TSKNSQLCommand {
public:
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

protected:
    using TSKNSQLCommand::TSKNSQLCommand;
    void Parse() override;
};

class TSKNSQLCommit : public TSKNSQLCommand {
public:
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    // The commit writes the page buffers to the file (COMMIT ... FLUSH).
    bool Flush() const { return FFlush; }

protected:
    using TSKNSQLCommand::TSKNSQLCommand;
    void Parse() override;

private:
    bool FFlush = false;
};

class TSKNSQLRollback : public TSKNSQLCommand {
public:
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

protected:
    using TSKNSQLCommand::TSKNSQLCommand;
    void Parse() override;
};

// Which statement a command's first tokens start.
enum class TSKNSQLStatementKind : uint8_t {
    QueryExpression,
    Insert,
    Update,
    Delete,
    CreateTable,
    CreateIndex,
    DropTable,
    DropIndex,
    AlterTable,
    RenameTable,
    TruncateTable,
    StartTransaction,
    Commit,
    Rollback
};

// Makes the statement of one kind; the processor's seam where each statement plugs in. The
// lexer stands on the token the statement starts from (the second of a two-word form). Nil
// means no statement of that kind is built, and the processor refuses the command.
using TSKNSQLStatementFactory = std::unique_ptr<TSKNSQLCommand> (*)(TSKNSQLStatementKind Kind,
                                                                    TSKNLexer* Lexer,
                                                                    TSKNDataSet* Query);

class TSKNSQLProcessor {
public:
    // Query is the owning query component (not owned); it may be nil for statements that
    // need none.
    explicit TSKNSQLProcessor(TSKNDataSet* Query);
    virtual ~TSKNSQLProcessor();
    TSKNSQLProcessor(const TSKNSQLProcessor&) = delete;
    TSKNSQLProcessor& operator=(const TSKNSQLProcessor&) = delete;

    // Stores the text for the next run; parses nothing.
    void PrepareStatement(const std::string& SQLText);
    // The same for a text the caller holds too: the processor and its lexers share it, so a
    // long script is not copied again. REQUIRES: SQLText is not null.
    void PrepareStatement(std::shared_ptr<const std::string> SQLText);
    // Runs every command of the text; the last command's result cursor on its first record,
    // or nil when it has none. A failing command ends the run; earlier ones keep their effect.
    // Its error reaches the caller as it was raised (the dataset layer's as that layer's own).
    TSKNCursor* OpenQuery();
    void ExecuteQuery() { OpenQuery(); }
    // The result cursor of the last run is shown no more (see TSKNSQLCommand::ResultClosed).
    void ResultClosed() {
        if (FStatement) FStatement->ResultClosed();
    }

    bool RequestLive() const { return FRequestLive; }
    // A change of either setting drops a statement kept from the last run.
    void SetRequestLive(bool Value) {
        if (Value != FRequestLive) FKept = false;
        FRequestLive = Value;
    }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value) {
        if (Value != FInMemory) FKept = false;
        FInMemory = Value;
    }
    bool ReadOnly() const { return FReadOnly; }
    int64_t RowsAffected() const { return FRowsAffected; }
    TSKNSQLParams& SQLParams() { return FSQLParams; }
    // The statement of the last command run (nil before a run and after a failed parse).
    TSKNSQLCommand* Statement() const { return FStatement.get(); }

    // What the query's last processor left (what its last statement left for the next one),
    // taken up before the first run; and what this one leaves for the query's next processor,
    // taken as it is freed (the statement and its result go first).
    void TakeUpLeftover(std::unique_ptr<TSKNQueryProcessorLeftover> Leftover);
    std::unique_ptr<TSKNQueryProcessorLeftover> Leave();

    // Whether statements built for a text's form are kept for later texts of the same form
    // (on by default); off, every text is built as written.
    static void SetTextFormsKept(bool Value);
    static bool TextFormsKept();
    // Whether a lone SELECT with no literal to take out is its own form, so that its
    // statement is kept for the same text run again (on by default); off, such a text is
    // built as written each run.
    static void SetPlainFormsKept(bool Value);
    static bool PlainFormsKept();

    // How many runs, in this process, a statement kept from an earlier run served (nothing
    // parsed, built or planned anew).
    static int64_t KeptRuns();

    // Replaces the maker of statements not built into the processor (SELECT, data changes,
    // table and index definitions); nil restores SKNMakeSQLStatement.
    static void SetStatementFactory(TSKNSQLStatementFactory Factory);

private:
    friend class TSKNSQLProcessorLeftover;
    // The kept statement run with the current parameter values; false when it cannot serve
    // them (nothing run then).
    bool RunKeptStatement();
    // Copies the run's parameters into Into, the copies a statement built from a form with
    // parameters reads (made on the first copy); false when Into holds other parameters.
    bool TakeRunParams(TSKNSQLParams& Into) const;
    // The statement of the lexer's current command.
    std::unique_ptr<TSKNSQLCommand> MakeStatement();
    // Runs the text through its form: a statement kept for the form with this text's
    // values, or one built from the form; false when the text has no form or its run failed
    // (nothing kept then: the text is run as written, which changes nothing twice as the
    // form is that of a lone SELECT).
    bool RunForm(TSKNCursor*& Cursor);
    // Moves a kept statement built from a form into the kept forms.
    void StashForm();

    // A statement built from a text's form, kept for a later text of the form.
    struct TKeptForm {
        std::string Form;
        // The query's session and database when the statement was built: a query moved to
        // another database does not find it.
        std::string SessionName;
        std::string DatabaseName;
        bool RequestLive = false;
        bool InMemory = false;
        std::unique_ptr<TSKNSQLParams> Params;
        std::unique_ptr<TSKNLexer> Lex;
        // Declared last, so freed first: it reads the lexer's tokens, and they read the values.
        std::unique_ptr<TSKNSQLCommand> Statement;
    };
    static constexpr size_t MaxKeptForms = 4;
    // Whether Kept was built for FForm by a query of these settings, session and database.
    bool Serves(const TKeptForm& Kept) const;

    TSKNDataSet* SKNQuery = nullptr;
    bool FReadOnly = false;
    bool FRequestLive = false;
    bool FInMemory = false;
    int64_t FRowsAffected = 0;
    std::unique_ptr<TSKNLexer> FLex;
    std::shared_ptr<const std::string> FSqlText = std::make_shared<const std::string>();
    TSKNSQLParams FSQLParams;
    std::unique_ptr<TSKNSQLCommand> FStatement;
    // FLex and FStatement serve the next run with new parameter values.
    bool FKept = false;
    // What the last statement left for the next one (see TSKNStatementCarry).
    std::unique_ptr<TSKNStatementCarry> FCarry;
    // The names the unnamed result columns of FSqlText took: each build gives the same.
    TSKNResultColumnNames FColumnNames;
    // The form of FSqlText, worked out at its first run.
    bool FFormRead = false;
    TSKNTextForm FForm;
    // Of FStatement built from a form: the form, the query's session and database it was
    // built on, and the hidden values its lexer reads.
    std::string FStatementForm;
    std::string FStatementSession;
    std::string FStatementDatabase;
    std::unique_ptr<TSKNSQLParams> FFormParams;
    // Statements kept for forms, the one used last first.
    std::vector<std::unique_ptr<TKeptForm>> FForms;
};

// Whether the last ";"-separated command of Text starts a query expression (SELECT or "("), so
// that running Text gives a result set; false for a text without commands.
bool SKNLastCommandIsQuery(const std::string& Text);
// The last ";"-separated command of Text, from its first word to the end of Text; empty for a
// text without commands.
std::string SKNLastCommandText(const std::string& Text);

// The query component's processor; it adds nothing.
class TSKNLocalSQLProcessor : public TSKNSQLProcessor {
public:
    using TSKNSQLProcessor::TSKNSQLProcessor;
};
