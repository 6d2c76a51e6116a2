// The data-changing statements INSERT, UPDATE and DELETE, and the writing of an engine value
// into a dataset field that INSERT and UPDATE share. INSERT appends rows given by value lists
// or by a query; UPDATE and DELETE find their rows with an inner SELECT over the same table and
// change or remove them by bookmark, all bookmarks taken before the first change, so a row
// changes once however the change moves it; a row another session changed after the statement
// read it is read again under its lock and changed only when it still meets the WHERE. A value
// is only ever written into the column it was given for. Outside a transaction the statements wait
// for table locks in bounded loops and group their changes into one batch, which an error cancels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/sql_processor.h"
#include "platform/db/db_types.h"
#include "platform/db/string_list.h"

class TField;
class TSKNChangeRows;
class TSKNSQLSelect;
class TSKNVariant;

// How long the statements wait for table locks and how often UPDATE tries its whole change.
struct TSKNDataChangeWaits {
    // Tries of the table lock and the pause after each refused one.
    int32_t LockTries = 1125;
    uint32_t LockDelayMS = 80;
    // Attempts of a whole UPDATE outside a transaction and the pause after a failed one. Only a
    // lock conflict with another session is tried again; any other error is raised at once.
    int32_t UpdateAttempts = 15;
    uint32_t UpdateAttemptPauseMS = 100;
    // How long a row that other sessions keep changing after the statement read it is read
    // again: as long as an edit waits for its record lock (15 tries 100 ms apart).
    uint32_t ChangedRowWaitMS = 1500;
};

// Whether DELETE and UPDATE change their rows through the table's cursor itself, each row read
// once by its ID and no row around it read after, where the table and the SET columns allow it
// (on by default), and whether a disk table's counters are written once a statement rather than
// once a row, and whether a whole number goes into a whole-number field as it is held. Off,
// every row goes through the table component's delete or edit and post, writes the counters,
// and every value takes the general conversion, as it always may; the tests compare the two.
void SKNSetDirectRowChanges(bool Value);
// How many rows UPDATE has changed through the table's cursor itself since the process began
// (for tests: which way the rows went).
int64_t SKNDirectlyUpdatedRows();

// Whether UPDATE, changing its rows through the table's cursor itself, leaves a row that holds
// every value its SET gives already as it is stored (on by default): the row counts as changed,
// its edit is cancelled instead of posted, and none of its pages is written. Off, such a row is
// posted as any other. The counter: how many rows were left so since the process began.
void SKNSetUnchangedRowsLeft(bool Value);
int64_t SKNUnchangedRowsLeftRuns();

// Whether UPDATE, leaving such rows as they are, passes over unread those of a SET of nulls
// that the walk counting its rows saw holding null in every SET column (on by default; only
// where the rows' edits take no lock, a session of one user). Off, each is read again by its
// ID first. The counter: how many rows were passed over so since the process began.
void SKNSetUnchangedRowsSeenBySearch(bool Value);
int64_t SKNUnchangedRowsSeenBySearchRuns();

// Writes Value into Field by the field's type: 30359 for no value, a null value clears the
// field.
void AssignVariantToField(TSKNVariant* Value, TField* Field);

// INSERT INTO [MEMORY] [file.]table [PASSWORD pw] [(columns)] VALUES (...), ... | SELECT ...
class TSKNSQLInsert : public TSKNSQLCommand {
public:
    ~TSKNSQLInsert() override;
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    // VALUES rows are kept parsed. Each run reads the columns anew from its table, which
    // stays open between runs only where no other process can open the database and which a
    // change of its definition closes first, so such a change is met as a new statement
    // would meet it.
    bool KeepForNextRun() override { return !InternalSelecter; }
    bool RunAgain(TSKNDataSet* Query, bool RequestLive, bool& ReadOnly) override {
        ExecSQL(Query, true, RequestLive, ReadOnly, nullptr, nullptr);
        return true;
    }

    // One row of VALUES and where it starts.
    struct TValueRow {
        std::vector<std::unique_ptr<TSKNExpression>> Values;
        int32_t LineNum = 0;
        int32_t ColumnNum = 0;
    };

    std::string TableName;
    std::string DatabaseFileName;
    std::string Password;
    // The column list; nil when none was given.
    std::unique_ptr<TStringList> FieldNames;
    std::vector<TValueRow> FieldValues;
    // The inner query; nil with VALUES.
    std::unique_ptr<TSKNSQLSelect> InternalSelecter;
    TSKNDataChangeWaits Waits;

protected:
    using TSKNSQLCommand::TSKNSQLCommand;
    void Parse() override;

private:
    void ParseTarget();
    void ParseColumnList();
    void ParseValueRows();
    void ParseInnerQuery();
    // The command must end here: tokens left over are refused.
    void CheckCommandEnd();
    void InsertValueRows(TSKNTable& Table);
    void InsertQueryRows(TSKNDataSet* Query, bool IsRoot, bool& ReadOnly, TSKNTable& Table);
    // Copies every row of Source into Table.
    void CopyRows(TSKNTable& Source, TSKNTable& Table);

    // Where the inner query starts.
    int32_t FQueryLineNum = 0;
    int32_t FQueryColumnNum = 0;
    // The fields the values of a row go into, filled anew by each run.
    std::vector<TField*> FTargets;
};

// UPDATE table [alias] SET column = value, ... | SET (columns) = (subquery) [WHERE ...]
class TSKNSQLUpdate : public TSKNSQLCommand {
public:
    ~TSKNSQLUpdate() override;
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

    std::string DatabaseFileName;
    std::string TableName;
    std::string Password;
    std::unique_ptr<TStringList> FieldNames;
    // One value per column of the value-list form.
    std::vector<std::unique_ptr<TSKNExpression>> FieldValues;
    bool IsFieldValuesSubquery = false;
    std::unique_ptr<TSKNExpression> FieldValuesSubqueryExpr;
    std::unique_ptr<TSKNSQLSelect> InternalSelecter;
    TSKNDataChangeWaits Waits;

protected:
    using TSKNSQLCommand::TSKNSQLCommand;
    void Parse() override;

private:
    // A SET column, read from the current token: a name qualified by the table name loses it.
    std::string ParseSetColumn();
    void ParseValueList();
    void ParseRowForm();
    void BuildInnerQuery();
    // One pass over the rows: each result row's bookmark positions the edit table.
    void UpdatePass(TSKNTable& Result, TSKNChangeRows& Rows, TSKNTable& EditTable,
                    const std::vector<TField*>& Columns);
    // The new values of the row Cursor's current record buffer holds, copied.
    void ReadRowValues(TSKNCursor& Cursor, std::vector<std::unique_ptr<TSKNVariant>>& Values);

    // The tokens of the inner query.
    std::unique_ptr<TSKNLexer> FSelectLexer;
    std::string FTablePseudonym;
    // The cursor the values were last bound to in this pass; nil before its first row.
    TSKNCursor* FValuesCursor = nullptr;
};

// DELETE FROM table [alias] [WHERE ...]
class TSKNSQLDelete : public TSKNSQLCommand {
public:
    ~TSKNSQLDelete() override;
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

    std::unique_ptr<TSKNSQLSelect> InternalSelecter;
    TSKNDataChangeWaits Waits;

protected:
    using TSKNSQLCommand::TSKNSQLCommand;
    void Parse() override;

private:
    std::unique_ptr<TSKNLexer> FSelectLexer;
};
