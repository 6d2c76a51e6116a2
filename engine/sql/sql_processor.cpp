// The statement processor, the statement base and the transaction statements.

#include "engine/sql/sql_processor.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/dataset.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/sql/expression.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/sql_statements.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "platform/db/string_list.h"

namespace {

// Used when a command's first token is not a reserved word and when it is a reserved word that
// starts no known statement; it is filled with the token's text, line and column.
constexpr const char* SQLTokenExpectedMsg =
    "SQL token expected, but '%s' found at line %d, column %d";
constexpr const char* ObjectTypeExpectedMsg =
    "Object type keyword expected, but '%s' found at line %d, column %d";

// Tests every token kind from zero up to TokenTypeCount. ExpectNextToken reads an empty set as
// "any token type will do", so a caller passes {} to require only that a token follows.
bool IsEmptySet(TTokenTypes Types) {
    for (int Kind = 0; Kind < TokenTypeCount; ++Kind)
        if (Types.Contains(static_cast<TTokenType>(Kind))) return false;
    return true;
}

// Reports the line and column of the token last read, so the error points at where the command ran
// out.
[[noreturn]] void RaiseUnexpectedEnd(int32_t Code, const TToken& Token) {
    throw ESKNException(Code, UnexpectedEndMsg, {Token.LineNum, Token.ColumnNum});
}

// The database component the query component works on: its own when attached, else the one
// of its database name in its session.
TSKNDatabase* QueryDatabase(TSKNDataSet* Query) {
    // The query's own database component comes first. Only when it has none is the session
    // searched by the query's database name.
    TSKNDatabase* Database = nullptr;
    if (Query) {
        Database = Query->Database();
        if (!Database && Query->DBSession())
            Database = dynamic_cast<TSKNDatabase*>(
                Query->DBSession()->FindDatabase(Query->DatabaseName()));
    }
    // Reached with a null Query as well, so every transaction statement needs a database component
    // to act on.
    if (!Database)
        throw ESKNException(ecSQLTransactionDatabaseMissing,
                            "No database component found for the transaction statement");
    return Database;
}

// A statement no maker builds.
[[noreturn]] void RefuseStatement(TSKNSQLStatementKind Kind) {
    // Looked up by the kind's numeric value. A kind past the end of this table is named "?" rather
    // than read out of range.
    static constexpr const char* Names[] = {
        "SELECT",     "INSERT",     "UPDATE",      "DELETE",       "CREATE TABLE", "CREATE INDEX",
        "DROP TABLE", "DROP INDEX", "ALTER TABLE", "RENAME TABLE", "TRUNCATE"};
    const auto Index = static_cast<size_t>(Kind);
    const char* Name = Index < std::size(Names) ? Names[Index] : "?";
    throw ESKNException(ecSQLStatementNotAvailable, "The %s statement is not supported", {Name});
}

// Starts as SKNMakeSQLStatement. SetStatementFactory puts this default back when given null, so
// MakeStatement always has a factory to call.
std::atomic<TSKNSQLStatementFactory> StatementFactory{&SKNMakeSQLStatement};

}  // namespace

// ---- TSKNSQLCommand ----

TSKNSQLCommand::TSKNSQLCommand(TSKNLexer* Lexer, TSKNDataSet* Query) : LLex(Lexer), LQuery(Query) {
    // Parse starts from the command's first token, so it is read into Token as soon as the
    // statement is made.
    ReadCurrentToken();
}

TSKNSQLCommand::~TSKNSQLCommand() = default;

// At the end of the command the text is emptied, so checks and messages that read Token.Text see
// an empty word, not the last one.
bool TSKNSQLCommand::ReadCurrentToken() {
    const bool Found = LLex->GetCurrentToken(Token);
    if (!Found) Token.Text.clear();
    return Found;
}

// Returns false at the end of the command. Callers that need a token go through ExpectNextToken
// instead.
bool TSKNSQLCommand::NextToken() { return LLex->GetNextToken(Token); }

void TSKNSQLCommand::ExpectNextToken(TTokenTypes TokenTypes, int32_t ErrorCode,
                                     const std::string& ErrorMsg) {
    // Running out of tokens always raises ecSQLUnexpectedEndOfCommand, whatever ErrorCode the
    // caller gave; ErrorCode is used only for a token of the wrong type.
    if (!NextToken()) RaiseUnexpectedEnd(ecSQLUnexpectedEndOfCommand, Token);
    if (!IsEmptySet(TokenTypes) && !TokenTypes.Contains(Token.TokenType))
        RaiseAtToken(ErrorCode, ErrorMsg);
}

// The arguments are the token's text, line and column, in that order, matching the "'%s' found at
// line %d, column %d" messages passed in.
void TSKNSQLCommand::RaiseAtToken(int32_t Code, const std::string& ErrorMsg) const {
    throw ESKNException(Code, ErrorMsg, {Token.Text, Token.LineNum, Token.ColumnNum});
}

// For a parameter token, the parameter's value is used as the word (null gives an empty string).
// For any other token, its text is used as written.
std::string TSKNSQLCommand::TokenValueText() const {
    if (Token.TokenType == tktParameter && Token.ParamValue) {
        // A name, a count or a password taken from a parameter is fixed in the statement.
        NoteParamReadOtherwise(Token.ParamValue);
        return Token.ParamValue->IsNull() ? std::string() : Token.ParamValue->AsAnsiString();
    }
    return Token.Text;
}

// After AS the alias may also be a quoted string. Without AS, only a plain, bracketed or parameter
// token counts, so in "FROM T WHERE ..." the reserved word WHERE is not taken. On false, Token is
// left where it was.
bool TSKNSQLCommand::CheckPseudonym(std::string& Pseudonym) {
    if (IsReservedWord(Token, rwAS)) {
        ExpectNextToken({tktString, tktQuotedString, tktBracketedString, tktParameter},
                        ecSQLPseudonymExpected,
                        "Field pseudonym expected, but '%s' found at line %d, column %d");
    } else if (Token.TokenType != tktString && Token.TokenType != tktBracketedString &&
               Token.TokenType != tktParameter) {
        return false;
    }
    Pseudonym = TokenValueText();
    NextToken();
    return true;
}

void TSKNSQLCommand::ParseTableName(std::string& DatabaseName, std::string& TableName,
                                    bool& InMemory, std::string& Password, std::string& Pseudonym) {
    // Every output is reset first, so no value from an earlier call survives when a part is
    // absent.
    DatabaseName.clear();
    Password.clear();
    Pseudonym.clear();
    InMemory = false;
    if (!NameTokens.Contains(Token.TokenType))
        RaiseAtToken(ecSQLTableNameExpected, TableNameExpectedMsg);
    // MEMORY must be followed by a name. Without this, "MEMORY" would itself be read as the table
    // name.
    if (IsReservedWord(Token, rwMEMORY)) {
        InMemory = true;
        ExpectNextToken(NameTokens, ecSQLTableNameAfterMemoryExpected, TableNameExpectedMsg);
    }
    TableName = TokenValueText();
    NextToken();
    // With a dot, the first word was the database: "db.orders o" gives DatabaseName "db",
    // TableName "orders" and Pseudonym "o".
    if (Token.TokenType == tktDot) {
        DatabaseName = TableName;
        ExpectNextToken(NameTokens, ecSQLTableNameExpected, TableNameExpectedMsg);
        TableName = TokenValueText();
        NextToken();
    }
    CheckPseudonym(Pseudonym);
    // PASSWORD takes only a quoted string or a parameter, and it is read after any alias.
    if (IsReservedWord(Token, rwPASSWORD)) {
        ExpectNextToken({tktQuotedString, tktParameter}, ecSQLQuotedPasswordExpected,
                        "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                        "found at line %d, column %d");
        Password = TokenValueText();
        NextToken();
    }
}

// Names are added as their raw token text, so a parameter token adds its own text, not its value.
// An existing list is appended to, and a null one is created.
void TSKNSQLCommand::ParseFieldNameList(std::unique_ptr<TStringList>& List) {
    if (!WrittenNameTokens.Contains(Token.TokenType))
        RaiseAtToken(ecSQLFieldNameListNameExpected,
                     "Field name expected, but expression '%s...' found at line %d, column %d");
    if (!List) List = std::make_unique<TStringList>();
    for (;;) {
        List->Add(Token.Text);
        NextToken();
        // Stops at the first token that is not a comma and leaves it current. For "a, b) VALUES"
        // the list gets a and b, and Token is ")".
        if (Token.TokenType != tktComma) return;
        ExpectNextToken(WrittenNameTokens, ecSQLFieldNameListTokenUnexpected,
                        "Unexpected token '%s' found at line %d, column %d");
    }
}

void TSKNSQLCommand::ParseFieldReferenceList(TSKNFields& Fields) {
    for (;;) {
        TSKNExpression Expr;
        // Each item is parsed as a full value expression. Only afterwards is it refused unless it
        // is a plain field reference such as T.a.
        Expr.ParseForValueExpression(LQuery, LLex);
        // Parsing the expression moved the lexer but not Token, so Token is read again before the
        // field check and the comma test.
        ReadCurrentToken();
        if (!Expr.IsField())
            RaiseAtToken(ecSQLFieldReferenceExpected,
                         "Field name expected, but expression '%s...' found at line %d, "
                         "column %d");
        TSKNSelectListItem Item;
        Expr.GetFieldInfo(Item.TableName, Item.FieldName);
        Fields.Append(Item);
        if (Token.TokenType != tktComma) return;
        ExpectNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord},
                        ecSQLFieldReferenceListTokenUnexpected,
                        "Unexpected token '%s' found at line %d, column %d");
    }
}

void TSKNSQLCommand::OpenStatementTable(TSKNDataSet* Query, const std::string& DatabaseFileName,
                                        std::unique_ptr<TSKNDatabase>& Database,
                                        std::unique_ptr<TSKNTable>& Table, bool InMemory,
                                        const std::string& Password, const std::string& TableName) {
    // The statement gets its own database component instead of the query's. Only the multi-user
    // and temp-file settings are copied from the query's database.
    Database = std::make_unique<TSKNDatabase>(nullptr);
    if (Query && Query->Database()) {
        Database->SetMultiUser(Query->Database()->MultiUser());
        Database->SetDisableTempFiles(Query->Database()->DisableTempFiles());
    }
    Database->SetDatabaseFileName(DatabaseFileName);
    if (Query) Database->SetSessionName(Query->SessionName());
    // A GUID name is new in practice; a refused one is replaced, a bounded number of times.
    for (int Attempt = 0;; ++Attempt) {
        try {
            // Tries are numbered 0 to 15, and the error of try 15 is passed on. So the name is
            // tried at most 16 times.
            Database->SetDatabaseName(MakeUniqueName("TEMP_DB"));
            break;
        } catch (const Exception&) {
            if (Attempt >= 15) throw;
        }
    }
    Database->SetPassword(Password);
    Database->SetSilentMode(true);

    Table = std::make_unique<TSKNTable>(nullptr);
    if (Query) Table->SetSessionName(Query->SessionName());
    // The table is bound to the private database only when a file name was given; otherwise it
    // uses the query's database name.
    if (!DatabaseFileName.empty())
        Table->SetDatabaseName(Database->DatabaseName());
    else if (Query)
        Table->SetDatabaseName(Query->DatabaseName());
    Table->SetTableName(TableName);
    // Set when MEMORY was written or when the query itself works in memory.
    if (InMemory || (Query && Query->InMemory())) Table->SetInMemory(true);
}

void TSKNSQLCommand::CloseStatementTable(std::unique_ptr<TSKNTable>& Table,
                                         std::unique_ptr<TSKNDatabase>& Database) {
    // The table goes before the database component it may be bound to by name.
    Table.reset();
    Database.reset();
}

// ---- The transaction statements ----

void TSKNSQLStartTransaction::Parse() {
    // The current token is START.
    if (!NextToken()) RaiseUnexpectedEnd(ecSQLStartUnexpectedEnd, Token);
    // Only the word after START is checked. Any tokens after TRANSACTION are not read.
    if (!IsReservedWord(Token, rwTRANSACTION))
        throw ESKNException(ecSQLTransactionKeywordExpected,
                            "Token '%s' expected, but '%s' found at line %d, column %d",
                            {"TRANSACTION", Token.Text, Token.LineNum, Token.ColumnNum});
}

void TSKNSQLStartTransaction::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    // Of all the arguments, only the query is used, to find its database component.
    QueryDatabase(Query)->StartTransaction();
}

void TSKNSQLCommit::Parse() {
    // Every token left in the command is read. FLUSH anywhere among them asks for a flushed
    // commit, and other words are passed over unchecked.
    while (NextToken())
        if (IsReservedWord(Token, rwFLUSH)) FFlush = true;
}

void TSKNSQLCommit::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    QueryDatabase(Query)->Commit(FFlush);
}

// ROLLBACK reads nothing after its keyword.
void TSKNSQLRollback::Parse() {}

void TSKNSQLRollback::ExecSQL(TSKNDataSet* Query, bool, bool, bool&, TSKNAO*, TSKNCursor*) {
    QueryDatabase(Query)->Rollback();
}

// ---- TSKNSQLProcessor ----

namespace {

// Process-wide switches and a counter shared by every processor. They are read with relaxed
// ordering, so another thread sees a change at its next read, not at a fixed point.
std::atomic<bool> FormsKept{true};
std::atomic<bool> PlainFormsKeptToo{true};
std::atomic<int64_t> KeptRunCount{0};

}  // namespace

// What a processor leaves for the query's next processor: what its last statement left, and
// the statements it kept for forms.
class TSKNSQLProcessorLeftover final : public TSKNQueryProcessorLeftover {
public:
    // What the last statement left for a following INSERT. MakeStatement drops it for any other
    // statement.
    std::unique_ptr<TSKNStatementCarry> Carry;
    // Newest first, as StashForm orders them.
    std::vector<std::unique_ptr<TSKNSQLProcessor::TKeptForm>> Forms;
};

void TSKNSQLProcessor::SetTextFormsKept(bool Value) { FormsKept.store(Value); }
bool TSKNSQLProcessor::TextFormsKept() { return FormsKept.load(std::memory_order_relaxed); }
void TSKNSQLProcessor::SetPlainFormsKept(bool Value) { PlainFormsKeptToo.store(Value); }
bool TSKNSQLProcessor::PlainFormsKept() {
    return PlainFormsKeptToo.load(std::memory_order_relaxed);
}
int64_t TSKNSQLProcessor::KeptRuns() { return KeptRunCount.load(std::memory_order_relaxed); }

TSKNSQLProcessor::TSKNSQLProcessor(TSKNDataSet* Query) : SKNQuery(Query) {}

// Order matters here: the statement reads the lexer's tokens, and the lexer reads the form's
// parameters, so each goes before what it reads.
TSKNSQLProcessor::~TSKNSQLProcessor() {
    // The statement reads the lexer's tokens: it goes first.
    FStatement.reset();
    FLex.reset();
    FFormParams.reset();
    FForms.clear();
    FCarry.reset();
}

void TSKNSQLProcessor::TakeUpLeftover(std::unique_ptr<TSKNQueryProcessorLeftover> Leftover) {
    // A leftover of any other kind is ignored. This processor then starts with no carry and no
    // kept forms.
    auto* Left = dynamic_cast<TSKNSQLProcessorLeftover*>(Leftover.get());
    if (!Left) return;
    FCarry = std::move(Left->Carry);
    FForms = std::move(Left->Forms);
}

std::unique_ptr<TSKNQueryProcessorLeftover> TSKNSQLProcessor::Leave() {
    // The current statement is stashed first, so one kept for a form outlives the processor.
    // Everything not stashed is dropped.
    StashForm();
    FStatement.reset();
    FLex.reset();
    FFormParams.reset();
    // Null when there is nothing to hand over.
    if (!FCarry && FForms.empty()) return nullptr;
    auto Left = std::make_unique<TSKNSQLProcessorLeftover>();
    Left->Carry = std::move(FCarry);
    Left->Forms = std::move(FForms);
    return Left;
}

void TSKNSQLProcessor::StashForm() {
    // Only a statement kept for a non-empty form is stashed. SetAside is called on it before it is
    // moved into the list.
    if (FKept && FStatement && !FStatementForm.empty()) {
        auto Kept = std::make_unique<TKeptForm>();
        Kept->Form = std::move(FStatementForm);
        Kept->SessionName = std::move(FStatementSession);
        Kept->DatabaseName = std::move(FStatementDatabase);
        Kept->RequestLive = FRequestLive;
        Kept->InMemory = FInMemory;
        Kept->Params = std::move(FFormParams);
        Kept->Lex = std::move(FLex);
        FStatement->SetAside();
        Kept->Statement = std::move(FStatement);
        // Newest at the front. Past MaxKeptForms the oldest, at the back, is dropped.
        FForms.insert(FForms.begin(), std::move(Kept));
        if (FForms.size() > MaxKeptForms) FForms.pop_back();
    }
    // Reset on every call, so nothing is stashed twice.
    FStatementForm.clear();
    FKept = false;
}

void TSKNSQLProcessor::PrepareStatement(const std::string& SQLText) {
    // Wraps the text in a shared string and passes it on.
    PrepareStatement(std::make_shared<const std::string>(SQLText));
}

void TSKNSQLProcessor::PrepareStatement(std::shared_ptr<const std::string> SQLText) {
    // A statement kept from the last run served the old text only; one built from a form
    // serves later texts of the form.
    StashForm();
    // A null text becomes an empty one, so later code can always dereference FSqlText.
    FSqlText = SQLText ? std::move(SQLText) : std::make_shared<const std::string>();
    // The form is worked out again for the new text by RunForm, and the column names of the text's
    // first build are forgotten.
    FColumnNames.Clear();
    FFormRead = false;
    FForm = TSKNTextForm{};
}

bool TSKNSQLProcessor::Serves(const TKeptForm& Kept) const {
    // A kept statement matches only on the same form, live and in-memory flags, and the query's
    // current session and database names. With no query, both names must be empty.
    return Kept.Form == FForm.Form && Kept.RequestLive == FRequestLive &&
           Kept.InMemory == FInMemory &&
           Kept.SessionName == (SKNQuery ? SKNQuery->SessionName() : std::string()) &&
           Kept.DatabaseName == (SKNQuery ? SKNQuery->DatabaseName() : std::string());
}

bool TSKNSQLProcessor::RunForm(TSKNCursor*& Cursor) {
    // The form is worked out once per text, on its first run.
    if (!FFormRead) {
        FForm = SKNTextForm(*FSqlText, PlainFormsKept(), PlainFormsKept());
        FFormRead = true;
    }
    // An empty form means the text has no form to run by. OpenQuery then builds the text as
    // written.
    if (FForm.Form.empty()) return false;
    // A statement still held from the last run is stashed before the kept forms are searched.
    StashForm();
    FStatement.reset();
    FLex.reset();
    FFormParams.reset();
    // Drops every part of the current statement and clears its form, so StashForm will not keep
    // it.
    auto LetGo = [this]() {
        FKept = false;
        FStatement.reset();
        FLex.reset();
        FFormParams.reset();
        FStatementForm.clear();
    };
    // A statement kept for the form, with this text's values.
    for (auto It = FForms.begin(); It != FForms.end(); ++It) {
        TKeptForm& Kept = **It;
        if (!Serves(Kept)) continue;
        // A form that reads parameters takes this run's values by position and name. On a
        // mismatch, the kept statement is dropped and a new one is built from the form.
        if (FForm.ReadsParams) {
            if (!TakeRunParams(*Kept.Params)) {
                FForms.erase(It);
                break;
            }
        } else {
            // Otherwise the kept parameters hold the constants taken from the text. There must be
            // exactly one per value, and each is overwritten with this text's value.
            if (Kept.Params->Count() != static_cast<int32_t>(FForm.Values.size())) {
                FForms.erase(It);
                break;
            }
            for (int32_t i = 0; i < Kept.Params->Count(); ++i)
                Kept.Params->Value(i)->Assign(*FForm.Values[static_cast<size_t>(i)], true);
        }
        // The kept statement becomes the current one and leaves the list. StashForm puts it back
        // at the front if it stays kept.
        FFormParams = std::move(Kept.Params);
        FLex = std::move(Kept.Lex);
        FStatement = std::move(Kept.Statement);
        FStatementForm = std::move(Kept.Form);
        FStatementSession = std::move(Kept.SessionName);
        FStatementDatabase = std::move(Kept.DatabaseName);
        FForms.erase(It);
        FKept = true;
        bool Ran = false;
        // Any error from the kept run drops it and returns false. OpenQuery then builds the text
        // as written instead of from the form.
        try {
            Ran = RunKeptStatement();
        } catch (...) {
            LetGo();
            return false;
        }
        // A run that could not serve these values falls through to a new build from the form.
        if (!Ran) break;
        // RunKeptStatement cleared FKept when the statement let go of what it kept. The form is
        // then cleared so StashForm will not keep it.
        if (!FKept) FStatementForm.clear();
        Cursor = FStatement->GetResultCursor();
        if (Cursor) Cursor->InternalFirst();
        return true;
    }
    // Nothing kept served this text.
    LetGo();
    // A statement built from the form.
    FFormParams = std::make_unique<TSKNSQLParams>();
    if (FForm.ReadsParams) TakeRunParams(*FFormParams);
    for (const auto& Value : FForm.Values) FFormParams->AddCreated()->Assign(*Value, true);
    try {
        FLex = std::make_unique<TSKNLexer>(FForm.Form, FFormParams.get(), TSKNLexer::TAsRun{});
        // A form must be exactly one command. Anything else is built as written.
        if (FLex->NumCommands() != 1 || !FLex->GetNextCommand()) {
            LetGo();
            return false;
        }
        FStatement = MakeStatement();
        // Only a statement built this way may keep its state for the form's next text.
        FStatement->MayKeep = true;
        FStatement->Carry = &FCarry;
        FStatement->ExecSQL(SKNQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
    } catch (...) {
        LetGo();
        // A form without values is the text as written: it would fail again the same way.
        if (FForm.Values.empty()) throw;
        return false;
    }
    FRowsAffected = FStatement->RowsAffected;
    // Kept only where no subquery copied tokens and every parameter serves any later value of its
    // type.
    if (!FLex->TokensCopied() && FLex->ParamsServeAnyValues())
        FKept = FStatement->KeepForNextRun();
    else
        FStatement->LetGoOfKept();
    // The key Serves compares against when this statement is stashed.
    if (FKept) {
        FStatementForm = FForm.Form;
        FStatementSession = SKNQuery ? SKNQuery->SessionName() : std::string();
        FStatementDatabase = SKNQuery ? SKNQuery->DatabaseName() : std::string();
    }
    Cursor = FStatement->GetResultCursor();
    if (Cursor) Cursor->InternalFirst();
    return true;
}

void TSKNSQLProcessor::SetStatementFactory(TSKNSQLStatementFactory Factory) {
    // Null restores the default maker.
    StatementFactory.store(Factory ? Factory : &SKNMakeSQLStatement);
}

std::unique_ptr<TSKNSQLCommand> TSKNSQLProcessor::MakeStatement() {
    TToken First;
    // An empty command raises before any statement is made.
    if (!FLex->GetCurrentToken(First)) throw ESKNException(ecSQLBlankCommand, "Blank SQL command");
    // Only an INSERT takes up what the last statement left.
    if (!IsReservedWord(First, rwINSERT)) FCarry.reset();
    const TSKNSQLStatementFactory Factory = StatementFactory.load();
    auto Other = [&](TSKNSQLStatementKind Kind) {
        // The factory may return null for a kind it does not build. That kind is then refused by
        // name.
        auto Statement = Factory(Kind, FLex.get(), SKNQuery);
        if (!Statement) RefuseStatement(Kind);
        return Statement;
    };
    // A query expression must use up its command.
    auto QueryExpression = [&]() {
        auto Statement = Other(TSKNSQLStatementKind::QueryExpression);
        TToken Left;
        // The lexer must have no token left once the query statement is built; any token left is
        // reported as the place the command should have ended.
        if (FLex->GetCurrentToken(Left))
            throw ESKNException(ecSQLEndOfCommandExpected, EndOfCommandExpectedMsg,
                                {Left.Text, Left.LineNum, Left.ColumnNum});
        return Statement;
    };
    // Moves to the second word of a two-word form; EndCode when the command ends there.
    TToken Second = First;
    auto SecondWord = [&](int32_t EndCode) {
        // The position of the last token read is reported when the command ends after its first
        // word.
        if (!FLex->GetNextToken(Second)) RaiseUnexpectedEnd(EndCode, Second);
    };
    auto RaiseObjectType = [&](int32_t Code) -> std::unique_ptr<TSKNSQLCommand> {
        throw ESKNException(Code, ObjectTypeExpectedMsg,
                            {Second.Text, Second.LineNum, Second.ColumnNum});
    };

    // A command that starts with a parenthesis is a query expression, as SELECT is.
    if (First.TokenType == tktLeftParenthesis) return QueryExpression();
    if (First.TokenType != tktReservedWord)
        throw ESKNException(ecSQLStatementTokenExpected, SQLTokenExpectedMsg,
                            {First.Text, First.LineNum, First.ColumnNum});
    switch (First.ReservedWord) {
        case rwSELECT:
            return QueryExpression();
        case rwINSERT:
            return Other(TSKNSQLStatementKind::Insert);
        case rwUPDATE:
            return Other(TSKNSQLStatementKind::Update);
        case rwDELETE:
            return Other(TSKNSQLStatementKind::Delete);
        case rwCREATE:
            SecondWord(ecSQLCreateUnexpectedEnd);
            if (IsReservedWord(Second, rwTABLE)) return Other(TSKNSQLStatementKind::CreateTable);
            // CREATE UNIQUE and CREATE INDEX both build the index statement.
            if (IsReservedWord(Second, rwUNIQUE) || IsReservedWord(Second, rwINDEX))
                return Other(TSKNSQLStatementKind::CreateIndex);
            return RaiseObjectType(ecSQLCreateObjectTypeExpected);
        case rwDROP:
            SecondWord(ecSQLDropUnexpectedEnd);
            if (IsReservedWord(Second, rwTABLE)) return Other(TSKNSQLStatementKind::DropTable);
            if (IsReservedWord(Second, rwINDEX)) return Other(TSKNSQLStatementKind::DropIndex);
            return RaiseObjectType(ecSQLDropObjectTypeExpected);
        case rwALTER:
            SecondWord(ecSQLAlterUnexpectedEnd);
            if (IsReservedWord(Second, rwTABLE)) return Other(TSKNSQLStatementKind::AlterTable);
            return RaiseObjectType(ecSQLAlterObjectTypeExpected);
        case rwRENAME:
            SecondWord(ecSQLRenameUnexpectedEnd);
            // RENAME TABLE a TO b and RENAME a TO b: the statement starts at the table name.
            if (IsReservedWord(Second, rwTABLE)) SecondWord(ecSQLRenameUnexpectedEnd);
            return Other(TSKNSQLStatementKind::RenameTable);
        case rwTRUNCATE:
            return Other(TSKNSQLStatementKind::TruncateTable);
        case rwSTART:
            // The transaction statements are made here and never through the factory.
            return TSKNSQLCommand::Make<TSKNSQLStartTransaction>(FLex.get(), SKNQuery);
        case rwCOMMIT:
            return TSKNSQLCommand::Make<TSKNSQLCommit>(FLex.get(), SKNQuery);
        case rwROLLBACK:
            return TSKNSQLCommand::Make<TSKNSQLRollback>(FLex.get(), SKNQuery);
        default:
            throw ESKNException(ecSQLUnknownStatementKeyword, SQLTokenExpectedMsg,
                                {First.Text, First.LineNum, First.ColumnNum});
    }
}

bool TSKNSQLProcessor::TakeRunParams(TSKNSQLParams& Into) const {
    // An empty target gets one unnamed parameter for each of the run's parameters.
    if (Into.Count() == 0)
        for (int32_t i = 0; i < FSQLParams.Count(); ++i) Into.AddCreated();
    if (Into.Count() != FSQLParams.Count()) return false;
    for (int32_t i = 0; i < Into.Count(); ++i) {
        const TSKNSQLParam& Source = *FSQLParams.Value(i);
        TSKNSQLParam& Copy = *Into.Value(i);
        // An unnamed copy takes the source's name, and a named one must match it. With copies A, B
        // and run parameters A, C, the call returns false at the second.
        if (Copy.Name.empty())
            Copy.Name = Source.Name;
        else if (Copy.Name != Source.Name)
            return false;
        Copy.Assign(Source, true);
    }
    return true;
}

bool TSKNSQLProcessor::RunKeptStatement() {
    // Cleared first, so every failed or refused path leaves nothing kept.
    FKept = false;
    // A statement built from a form with parameters reads the run's values through its copies.
    if (FFormParams && !FStatementForm.empty() && FForm.ReadsParams && !TakeRunParams(*FFormParams))
        return false;
    // False when the lexer cannot take these parameter values into the kept statement.
    if (!FLex->TakeParamValues()) return false;
    try {
        if (!FStatement->RunAgain(SKNQuery, FRequestLive, FReadOnly)) return false;
    } catch (...) {
        // The failed statement goes with the tables it kept open.
        FStatement.reset();
        throw;
    }
    FRowsAffected = FStatement->RowsAffected;
    KeptRunCount.fetch_add(1, std::memory_order_relaxed);
    // A run that read a value as its build would (a text's case where a search weighed an
    // index) served that value; the next run builds anew.
    if (FLex->ParamsServeAnyValues())
        FKept = true;
    else
        FStatement->LetGoOfKept();
    return true;
}

TSKNCursor* TSKNSQLProcessor::OpenQuery() {
    FRowsAffected = 0;
    // A statement kept from the last run serves new values of the same types; a failure in
    // its run drops it, and anything else it cannot serve builds the statement anew.
    if (FKept && RunKeptStatement()) {
        TSKNCursor* Cursor = FStatement->GetResultCursor();
        if (Cursor) Cursor->InternalFirst();
        return Cursor;
    }
    // A statement built anew names its unnamed columns as the text's first build named them.
    const TSKNResultColumnNamesScope ColumnNames(FColumnNames);
    if (TextFormsKept()) {
        TSKNCursor* Cursor = nullptr;
        // A true result means the form path produced the result, kept or newly built.
        if (RunForm(Cursor)) return Cursor;
    }
    // What the form path left is dropped before the text as written is built.
    FKept = false;
    FStatementForm.clear();
    FStatement.reset();
    FLex.reset();
    FFormParams.reset();
    FLex = std::make_unique<TSKNLexer>(FSqlText, &FSQLParams, TSKNLexer::TAsRun{});
    // A text of only separators or comments gives zero commands and is refused as blank.
    if (FLex->NumCommands() == 0) throw ESKNException(ecSQLBlankCommand, "Blank SQL command");
    // Only a text of one command may keep its statement between runs.
    const bool OneCommand = FLex->NumCommands() == 1;
    // Each command runs in turn and replaces the previous statement. Their RowsAffected are
    // summed: three one-row INSERTs give 3. Only the last command's cursor is returned.
    while (FLex->GetNextCommand()) {
        FStatement.reset();
        FStatement = MakeStatement();
        FStatement->MayKeep = OneCommand;
        FStatement->Carry = &FCarry;
        FStatement->ExecSQL(SKNQuery, true, FRequestLive, FReadOnly, nullptr, nullptr);
        FRowsAffected += FStatement->RowsAffected;
    }
    // Kept only where every parameter was read as a constant whose value the build did not
    // read, of a type any later value of which it serves, and no subquery holds tokens of its
    // own.
    if (FStatement && FStatement->MayKeep) {
        if (!FLex->TokensCopied() && FLex->ParamsServeAnyValues())
            FKept = FStatement->KeepForNextRun();
        else
            FStatement->LetGoOfKept();
    }
    TSKNCursor* Cursor = FStatement ? FStatement->GetResultCursor() : nullptr;
    if (Cursor) Cursor->InternalFirst();
    return Cursor;
}

bool SKNLastCommandIsQuery(const std::string& Text) {
    // The script is checked, not tokenised: only the last command's first word is made.
    const TToken First = TSKNLexer::LastCommandFirstToken(Text);
    return First.TokenType == tktLeftParenthesis || IsReservedWord(First, rwSELECT);
}

std::string SKNLastCommandText(const std::string& Text) {
    const TToken First = TSKNLexer::LastCommandFirstToken(Text);
    if (First.TokenType == tktNone || First.LineNum < 1 || First.ColumnNum < 1) return {};
    // The lexer counts lines by line feeds and columns by characters, a carriage return none.
    size_t At = 0;
    for (int32_t Line = 1; Line < First.LineNum; ++Line) {
        At = Text.find('\n', At);
        if (At == std::string::npos) return {};
        ++At;
    }
    // Carriage returns are passed over without counting a column. For "  SELECT", column 3 stops
    // at index 2 and returns "SELECT". If the text ends first, At equals its size.
    for (int32_t Column = 1; At < Text.size(); ++At) {
        if (Text[At] == '\r') continue;
        if (Column++ == First.ColumnNum) break;
    }
    // min keeps substr within the text when the walk ran off the end.
    return Text.substr(std::min(At, Text.size()));
}
