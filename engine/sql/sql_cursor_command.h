// The base of the statements that give a result set (SELECT blocks and query expressions):
// the ORDER BY syntax and how a sort list orders an operator, and the run of a query: build
// the operator tree, open and lock its tables with a bounded wait, execute it, decide whether
// the result may be edited, write SELECT ... INTO results into their table, and hand the
// result cursor to the processor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/relational_operator.h"
#include "engine/sql/sql_processor.h"

// One entry of an ORDER BY list.
struct TSKNSortSpecification {
    // Empty when not written.
    std::string TableName;
    // A column name, an alias or a column position (1 = the first visible column).
    std::string ColumnName;
    bool Descending = false;
};

class TSKNSQLCursorCommand : public TSKNSQLCommand {
public:
    ~TSKNSQLCursorCommand() override;

    // Builds the tree, locks its tables, executes it and, with INTO, fills the named table.
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    // Runs Tree as ExecSQL runs the tree it builds: Tree is this statement's BuildAOTree with
    // the same arguments, made beforehand (a subquery's build that found out whether its
    // conditions all apply, run as it is instead of being built again).
    void ExecBuiltTree(std::unique_ptr<TSKNAO> Tree, TSKNDataSet* Query, bool IsRoot,
                       bool RequestLive, bool& ReadOnly, TSKNAO* ParentQueryAO,
                       TSKNCursor* ParentCursor);
    // Runs the tree the last ExecSQL built once more, as a subquery's run for the next outer
    // row: the tables are locked as ExecSQL locks them and the tree executed with the outer
    // query's operator and cursor; nothing is parsed or built again. REQUIRES: a tree.
    void ExecuteAgain(TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor);
    // A copy of one stored table's rows keeps its table operator open for the next run.
    bool KeepForNextRun() override;
    void LetGoOfKept() override;
    void SetAside() override;
    void ResultClosed() override;
    bool RunAgain(TSKNDataSet* Query, bool RequestLive, bool& ReadOnly) override;
    // The root's result cursor and dataset; nil before an execution.
    TSKNCursor* GetResultCursor() override;
    TDataSet* GetResultDataset() override;

    // Whether every WHERE and HAVING part was taken by an operator of the last build.
    virtual bool AllConditionsApplied() = 0;
    // A new operator tree for the statement (the caller owns it). ParentQueryAO and
    // ParentCursor are the outer query's for a subquery; without AllowNotAppliedConditions a
    // condition part no operator takes is an error.
    virtual std::unique_ptr<TSKNAO> BuildAOTree(TSKNDataSet* Query, bool RequestLive,
                                                TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                                bool AllowNotAppliedConditions) = 0;

    // Orders AO by the sort list: a number is a visible column's position, anything else a
    // column name or alias of AO (30195 when AO has none such). Found columns are unhidden
    // unless AO is a grouping operator (IsGroupBy). Nothing happens for an empty list.
    static void ApplyOrderBy(TSKNAO& AO, const std::vector<TSKNSortSpecification>& Specs,
                             bool IsGroupBy);

    // How long a query waits for its table locks: Attempts tries PauseMs milliseconds apart
    // (900 and 100 unless changed). Process-wide; for tests.
    static void SetLockWait(int32_t Attempts, int32_t PauseMs);
    static int32_t LockAttempts();
    static int32_t LockPauseMs();

    TSKNAO* RootAO() const { return FRootAO.get(); }

    // The query component while the tree is built.
    TSKNDataSet* ResultDataset = nullptr;
    std::string IntoDatabase;
    // Empty without INTO.
    std::string IntoTable;
    bool IntoImmediate = false;
    std::vector<TSKNSortSpecification> OrderBySpecs;

protected:
    using TSKNSQLCommand::TSKNSQLCommand;

    // ORDER BY spec {, spec} from the current token, which is ORDER; the lexer is left after it.
    void ParseOrderBy();
    // Frees the tree; a statement calls it first when freed, while the database components
    // its table references keep for the tree still live.
    void FreeRootAO() { FRootAO.reset(); }

private:
    // Runs Root as the processor's root for Query: a join keeps its rows, or is narrowed to
    // those kept, as the query asks (TSKNQuery::KeepsViewRecords, NextOpenNarrowedTo); the rows
    // kept go to the result cursor's KeptViewRecords.
    void RunKeepingRows(TSKNAO& Root, TSKNDataSet* Query);
    // Locks every table of Root with the bounded wait, executes it and unlocks them again.
    static void LockAndExecute(TSKNAO& Root, bool IsRoot, TSKNAO* ParentQueryAO,
                               TSKNCursor* ParentCursor);

    std::unique_ptr<TSKNAO> FRootAO;
};
