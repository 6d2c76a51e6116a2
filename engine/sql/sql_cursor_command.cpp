/*
 * Runs a result-set statement's operator tree. ExecSQL discards the previous tree and has the
 * subclass build a new one, ExecBuiltTree executes it, and ExecuteAgain and RunAgain execute the
 * kept tree again without building. Every run passes through LockAndExecute, which opens and locks
 * all tables of the tree with a bounded, process-wide retry setting and unlocks them afterwards. A
 * top-level run goes through RunKeepingRows so that a join root can keep rows or be narrowed to
 * kept ones. ExecBuiltTree also fixes the result cursor's read-only state and copies a SELECT ...
 * INTO result into its named table.
 */
#include "engine/sql/sql_cursor_command.h"

#include <atomic>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/join_operator.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "platform/os/os_env.h"

namespace {

// Atomics let SetLockWait change the setting while other queries read it; the defaults give up to
// 900 tries with 899 pauses of 100 ms, about 90 seconds.
std::atomic<int32_t> LockAttemptCount{900};
std::atomic<int32_t> LockPause{100};

// Accepts one to nine ASCII digits only, so std::stoi cannot overflow; "-1", "1.5" and a ten-digit
// number are not positions.
bool IsPosition(const std::string& Text) {
    if (Text.empty() || Text.size() > 9) return false;
    for (char C : Text)
        if (C < '0' || C > '9') return false;
    return true;
}

// Restores the database component's silent mode when the copy ends.
class TSilentScope {
public:
    // A null database makes the scope do nothing; otherwise the earlier mode is restored exactly
    // once, since copying is deleted.
    explicit TSilentScope(TSKNDatabase* Database) : FDatabase(Database) {
        if (FDatabase) {
            FWas = FDatabase->SilentMode();
            FDatabase->SetSilentMode(true);
        }
    }
    ~TSilentScope() {
        if (FDatabase) FDatabase->SetSilentMode(FWas);
    }
    TSilentScope(const TSilentScope&) = delete;
    TSilentScope& operator=(const TSilentScope&) = delete;

private:
    TSKNDatabase* FDatabase;
    bool FWas = false;
};

}  // namespace

TSKNSQLCursorCommand::~TSKNSQLCursorCommand() = default;

void TSKNSQLCursorCommand::SetLockWait(int32_t Attempts, int32_t PauseMs) {
    // Values are clamped: SetLockWait(0, -5) stores 1 attempt and a 0 ms pause.
    LockAttemptCount.store(Attempts < 1 ? 1 : Attempts);
    LockPause.store(PauseMs < 0 ? 0 : PauseMs);
}

int32_t TSKNSQLCursorCommand::LockAttempts() { return LockAttemptCount.load(); }
int32_t TSKNSQLCursorCommand::LockPauseMs() { return LockPause.load(); }

// Null when there is no tree or the root has no result dataset.
TSKNCursor* TSKNSQLCursorCommand::GetResultCursor() {
    return FRootAO && FRootAO->ResultDataset() ? FRootAO->ResultDataset()->Handle() : nullptr;
}

TDataSet* TSKNSQLCursorCommand::GetResultDataset() {
    return FRootAO ? FRootAO->ResultDataset() : nullptr;
}

void TSKNSQLCursorCommand::ParseOrderBy() {
    // The current token is ORDER.
    if (!NextToken() || !IsReservedWord(Token, rwBY))
        throw ESKNException(ecSQLOrderByKeywordExpected,
                            "Token '%s' expected, but '%s' found at line %d, column %d",
                            {"BY", Token.Text, Token.LineNum, Token.ColumnNum});
    NextToken();
    if (!TTokenTypes{tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord,
                     tktParameter}
             .Contains(Token.TokenType))
        RaiseAtToken(ecSQLOrderByFieldExpected, FieldNameExpectedMsg);
    for (;;) {
        TSKNSortSpecification Spec;
        Spec.ColumnName = TokenValueText();
        NextToken();
        if (Token.TokenType == tktDot) {
            Spec.TableName = Spec.ColumnName;
            ExpectNextToken(
                {tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter},
                ecSQLOrderByColumnUnexpected, UnexpectedTokenMsg);
            Spec.ColumnName = TokenValueText();
            NextToken();
        }
        if (IsReservedWord(Token, rwASC)) {
            NextToken();
        } else if (IsReservedWord(Token, rwDESC)) {
            Spec.Descending = true;
            NextToken();
        }
        OrderBySpecs.push_back(std::move(Spec));
        if (Token.TokenType != tktComma) return;
        // After a comma a parameter token is not accepted, unlike the first item.
        ExpectNextToken({tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord},
                        ecSQLOrderByNextUnexpected, UnexpectedTokenMsg);
    }
}

// Each spec becomes one name in a ';'-joined list, and descending ones also in a second list. An
// unqualified position is 1-based, so "2" looks up visible column index 1. Specs a and 2 DESC,
// with b as the second visible column, give Fields "a;b" and DescFields "b".
void TSKNSQLCursorCommand::ApplyOrderBy(TSKNAO& AO, const std::vector<TSKNSortSpecification>& Specs,
                                        bool IsGroupBy) {
    if (Specs.empty()) return;
    std::string Fields, DescFields;
    for (const TSKNSortSpecification& Spec : Specs) {
        std::string Column = Spec.ColumnName;
        if (Spec.TableName.empty() && IsPosition(Column))
            Column = AO.GetFieldNameByVisibleNumber(std::stoi(Column) - 1);
        TSKNIntegerArray Found;
        // The error reports the name as written, so a position shows as its number rather than the
        // mapped column name.
        if (AO.FieldExists(Column, Spec.TableName, !IsGroupBy, &Found, false, false) == 0 ||
            Found.ItemCount == 0)
            throw ESKNException(ecSQLOrderByColumnNotFound,
                                "Column '%s' from ORDER BY clause not found", {Spec.ColumnName});
        const std::string Name = AO.GetFieldName(Found[0], true);
        Fields += (Fields.empty() ? "" : ";") + Name;
        if (Spec.Descending) DescFields += (DescFields.empty() ? "" : ";") + Name;
    }
    AO.SetIndex(Fields, DescFields, "");
}

// When OpenTables fails no attempt is made and the tables are not closed. The pause is skipped
// after the last attempt, and an unlock failure while waiting aborts at once. An exception from
// Execute unlocks before it is re-raised, and an unlock failure after a successful run raises its
// own error.
void TSKNSQLCursorCommand::LockAndExecute(TSKNAO& Root, bool IsRoot, TSKNAO* ParentQueryAO,
                                          TSKNCursor* ParentCursor) {
    // Every table of the tree is locked at once; between attempts all locks taken so far are
    // released, so two queries waiting for each other's tables never hold each other up.
    bool Locked = false;
    const bool Opened = Root.OpenTables();
    if (Opened) {
        const int32_t Attempts = LockAttempts();
        for (int32_t Attempt = 0; Attempt < Attempts; ++Attempt) {
            if (Root.LockTables()) {
                Locked = true;
                break;
            }
            if (!Root.UnlockTables())
                throw ESKNException(ecSQLUnlockWhileWaitingFailed, "Cannot unlock table");
            if (Attempt + 1 < Attempts) OSEnvironment().Sleep(static_cast<uint32_t>(LockPauseMs()));
        }
    }
    if (!Locked) {
        // Nothing of the failed query keeps the tables open for others to wait on.
        if (Opened) Root.CloseTables();
        throw ESKNException(ecSQLTableLocked, "Table is locked");
    }

    try {
        Root.Execute(IsRoot, ParentQueryAO, ParentCursor);
    } catch (...) {
        Root.UnlockTables();
        throw;
    }
    if (!Root.UnlockTables()) throw ESKNException(ecSQLUnlockAfterRunFailed, "Cannot unlock table");
}

// Only a join root run for a TSKNQuery gets the keep or narrow request; every other root just
// runs.
void TSKNSQLCursorCommand::RunKeepingRows(TSKNAO& Root, TSKNDataSet* Query) {
    auto* Join = dynamic_cast<TSKNAOJoin*>(&Root);
    auto* Asking = dynamic_cast<TSKNQuery*>(Query);
    if (!Join || !Asking) {
        LockAndExecute(Root, true, nullptr, nullptr);
        return;
    }
    // A join's rows are its own result: it keeps them, or is narrowed to those kept, as the
    // query asks of the view a table would make.
    Join->KeepOrNarrowNextRun(&Asking->NextOpenNarrowedTo(), Asking->KeepsViewRecords());
    try {
        LockAndExecute(Root, true, nullptr, nullptr);
    } catch (...) {
        // The request is cleared and the kept rows taken on failure too, so nothing from this run
        // carries into the next one.
        Join->KeepOrNarrowNextRun(nullptr, false);
        Join->TakeKeptRows();
        throw;
    }
    Join->KeepOrNarrowNextRun(nullptr, false);
    TSKNViewRecords Kept = Join->TakeKeptRows();
    // Kept rows reach the result cursor only when they name a table.
    if (TSKNCursor* Cursor = GetResultCursor(); Cursor && Kept.Table)
        Cursor->KeptViewRecords() = std::move(Kept);
}

// Resets the count, turns off the record bitmap of a table root's cursor, and runs as a non-root
// with the outer query's operator and cursor.
void TSKNSQLCursorCommand::ExecuteAgain(TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    RowsAffected = 0;
    TSKNAO& Root = *FRootAO;
    // A table read as it is keeps the rows of the last run marked: they are found again.
    if (TSKNTable* Table = Root.IsAOTable() ? Root.ResultDataset() : nullptr)
        if (TSKNCursor* Cursor = Table->Handle()) Cursor->DisableRecordBitmap();
    LockAndExecute(Root, false, ParentQueryAO, ParentCursor);
}

// Releases whatever the root kept when it cannot run again; with no tree it returns false.
bool TSKNSQLCursorCommand::KeepForNextRun() {
    if (FRootAO && FRootAO->CanRunAgain()) return true;
    LetGoOfKept();
    return false;
}

void TSKNSQLCursorCommand::LetGoOfKept() {
    if (FRootAO) FRootAO->LetGoOfKept();
}

void TSKNSQLCursorCommand::SetAside() {
    if (!FRootAO) return;
    // A stored table whose own rows were the result holds no copy: it is idle until the next
    // run.
    if (FRootAO->IsAOTable())
        static_cast<TSKNAOTable*>(FRootAO.get())->ParkKeptRoot();
    else
        FRootAO->LetGoOfRows();
}

void TSKNSQLCursorCommand::ResultClosed() {
    if (FRootAO && FRootAO->IsAOTable()) static_cast<TSKNAOTable*>(FRootAO.get())->ResultClosed();
}

// Returns false when there is no tree or it is not ready. Otherwise it runs through RunKeepingRows
// and applies the same read-only rule as ExecBuiltTree.
bool TSKNSQLCursorCommand::RunAgain(TSKNDataSet* Query, bool RequestLive, bool& ReadOnly) {
    if (!FRootAO || !FRootAO->ReadyToRunAgain()) return false;
    RowsAffected = 0;
    TSKNAO& Root = *FRootAO;
    RunKeepingRows(Root, Query);
    // The result is editable only when live results were requested and either the root is a table
    // or INTO is set; a live request on a join without INTO stays read-only.
    ReadOnly = !RequestLive || (!Root.IsAOTable() && IntoTable.empty());
    if (TSKNCursor* Cursor = GetResultCursor()) Cursor->SetReadOnly(ReadOnly);
    return true;
}

void TSKNSQLCursorCommand::ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive,
                                   bool& ReadOnly, TSKNAO* ParentQueryAO,
                                   TSKNCursor* ParentCursor) {
    // The last tree goes before the next is built: its tables are closed first.
    FRootAO.reset();
    ExecBuiltTree(BuildAOTree(Query, RequestLive, ParentQueryAO, ParentCursor, false), Query,
                  IsRoot, RequestLive, ReadOnly, ParentQueryAO, ParentCursor);
}

void TSKNSQLCursorCommand::ExecBuiltTree(std::unique_ptr<TSKNAO> Tree, TSKNDataSet* Query,
                                         bool IsRoot, bool RequestLive, bool& ReadOnly,
                                         TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    RowsAffected = 0;
    FRootAO = std::move(Tree);
    TSKNAO& Root = *FRootAO;
    const bool QueryInMemory = Query && Query->InMemory();

    // A non-table root writes its result straight into the INTO table; the database defaults to
    // the query's when neither memory nor a database was given.
    if (!IntoTable.empty() && !Root.IsAOTable()) {
        if (!IntoMemory && IntoDatabase.empty() && Query) IntoDatabase = Query->DatabaseName();
        Root.SetResultTable(IntoMemory || QueryInMemory, IntoImmediate, IntoTable, IntoDatabase);
    }

    // Only the statement of a one-command text, run as the processor's root, may keep its tree.
    if (MayKeep && IsRoot && !ParentQueryAO && IntoTable.empty()) MayKeep = Root.KeepForRunAgain();

    // Only a top-level run with no outer operator or cursor goes through RunKeepingRows; subquery
    // runs lock and execute directly.
    if (IsRoot && !ParentQueryAO && !ParentCursor)
        RunKeepingRows(Root, Query);
    else
        LockAndExecute(Root, IsRoot, ParentQueryAO, ParentCursor);

    if (IsRoot) {
        ReadOnly = !RequestLive || (!Root.IsAOTable() && IntoTable.empty());
        if (TSKNCursor* Cursor = GetResultCursor()) Cursor->SetReadOnly(ReadOnly);
    }

    if (IntoTable.empty()) return;
    TSKNTable* Result = Root.ResultDataset();
    // The copy is skipped only for a non-table root whose result is already the non-temporary
    // table named by INTO; a table root, or a temporary or differently named result, is imported.
    const bool GaveUpItsTable = Result->Temporary() || Result->TableName() != IntoTable;
    if (!Root.IsAOTable() && !GaveUpItsTable) return;
    const bool InMemory = IntoMemory || QueryInMemory;
    TSKNTable Target(nullptr);
    if (Query) Target.SetSessionName(Query->SessionName());
    // An in-memory target uses the database name "MEMORY"; otherwise it takes the query's
    // database, or an empty name without a query.
    Target.SetDatabaseName(InMemory ? std::string("MEMORY")
                                    : (Query ? Query->DatabaseName() : std::string()));
    Target.SetInMemory(InMemory);
    Target.SetTableName(IntoTable);
    Result->AdvIndexDefs().Clear();
    // Silent mode covers the import and is restored when the scope ends, including when the import
    // throws.
    TSilentScope Silent(Query ? Query->Database() : nullptr);
    std::string Log;
    // The import's log text goes into the error message.
    if (!Target.ImportTable(Result, Log, nullptr))
        throw ESKNException(ecSQLIntoCopyFailed,
                            "Error importing table. Cannot copy data due to error: %s\r\n", {Log});
}
