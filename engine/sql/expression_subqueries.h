// The subquery node of expression trees: a SELECT inside an expression, as a scalar value, a
// row value, the right side of IN and of a quantified comparison (ANY, SOME, ALL), or under
// EXISTS. The node keeps its own copy of the query's tokens, parses the query again whenever
// it needs it and runs it through the statement layer with the outer query's operator,
// cursor and current row. A subquery that refers to the outer query (correlated) runs again
// for every evaluation; any other runs once and its result is kept for every later read, its
// values for IN read once and ordered, so that each outer row costs one binary search. A
// correlated query over one table that shows the table's rows as they are (no DISTINCT, TOP,
// ORDER BY or grouping) is parsed and built once: every later evaluation runs the same tree
// with the outer row of the moment, and the table's index serves the outer values; the build
// that found out whether the query's conditions all apply beside the outer operator is that
// one build. Such a
// query under EXISTS whose WHERE ties a column of its table to a value of the outer row by
// equality (beside conditions on the table alone), once asked for more outer rows than a read
// of its table costs, reads the column's values where the other conditions hold once, orders
// them and answers each later outer row by a binary search; a change of the table (by this
// statement or another) makes it read them again. Where the outer rows are those of a walk of
// their whole table, the walk tells how many will be asked about, and the read comes at the
// first of them when they would cost more.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/sql/expression_nodes.h"

class TDataSet;
class TSKNDataSet;
class TSKNLexer;
class TSKNSQLUnion;
class TSKNTable;

// How deep subqueries may nest inside each other (30989 past it): running a subquery builds
// the operators of those inside it again, so the work grows faster than the nesting.
inline constexpr int32_t SKNMaxSubqueryNesting = 16;

class TSKNExprNodeSubquery : public TSKNExprNodeSubqueryBase {
public:
    // Parses the query at the lexer's current token (SELECT), leaving the lexer after it.
    // Dataset is the query component (may be nullptr).
    TSKNExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow, TSKNDataSet* Dataset,
                         TSKNLexer& Lexer);
    ~TSKNExprNodeSubquery() override;

    std::unique_ptr<TSKNExprNode> Clone() const override;
    // The first row's first column; null without rows. 20246 when the result must have one
    // column and has another count; 20249 / 20247 when it must have one row and has none /
    // more.
    TSKNVariant& GetDataValue() override;
    void ResetSubqueryFieldValues() override;
    TSKNVariant* GetSubqueryFieldValue(int32_t FieldNo) override;
    bool HasRows() override;
    // A null value is in no result; a null row holds no value.
    bool ContainsValue(const TSKNVariant& Value, bool CaseInsensitive) override;
    // False over no rows, for ALL as for ANY.
    bool CompareQuantified(const TSKNVariant& Left, TSKNDataOperator Op, TSKNQuantifier Quantifier,
                           bool TrueFalseNullLogic, bool CaseInsensitive, bool PartialKey) override;

    void AssignAO(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    void AssignCursor(TSKNCursor* Cursor, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    void AssignCursorBuffer(uint8_t* Buffer, bool ApplyToParentQueryFields) override;
    // Whether the query applies all its own conditions with AO as its outer operator.
    bool CanBeAssigned(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                       bool ForHavingClause) override;
    // Of the query's first visible column.
    TSKNAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;

    // Found out on first need and kept: checking builds the query's operators, which check the
    // subqueries inside it, so a check at every parse would cost twice per level of nesting.
    // A query that names a column by a table its FROM does not give is known correlated
    // without building it.
    bool Correlated();
    // How many times the query has run.
    int64_t RunCount() const { return FRunCount; }
    // How many times the query has been parsed and built for a run.
    int64_t BuildCount() const { return FBuildCount; }
    // The cursor over the table a kept tree reads as it is; nil without one.
    TSKNCursor* KeptTableCursor() const;
    // How many times EXISTS was answered from values read once on this thread, and how many
    // times such values were read (for tests).
    static int64_t LookupAnswersOnThread();
    static int64_t LookupBuildsOnThread();
    // How many times the query was built on this thread to find out whether it is correlated
    // (for tests).
    static int64_t CorrelationBuildsOnThread();
    // How many outer rows EXISTS asks about the kept tree before it reads the values once: the
    // table's rows divided by this (process-wide; tests set 0 to read them at the first row,
    // or a negative value to never read them).
    static void SetLookupRowsPerProbe(int64_t Rows);
    static int64_t LookupRowsPerProbe();
    // Whether a correlated query read as it is keeps the tree CanBeAssigned built for its
    // first run (process-wide, on by default; tests turn it off to build the query anew).
    static void SetKeepAssignBuild(bool Keep);
    // How many first runs on this thread ran the tree CanBeAssigned had built, and how many
    // operator trees subqueries built on this thread, for any purpose (for tests).
    static int64_t AssignBuildsRunOnThread();
    static int64_t QueryBuildsOnThread();

protected:
    std::string NodeText() const override;

private:
    // A node over Tokens (a copy of another node's).
    TSKNExprNodeSubquery(const TSKNExprNodeSubquery& Source, int);
    std::unique_ptr<TSKNSQLUnion> ParseQuery();
    // Whether the query (one SELECT over tables only) names a column as Table.Column by a
    // table none of its FROM's names gives: such a column can only be the outer query's.
    bool NamesTableOutsideItsFrom();
    bool NamesTableOutsideItsFrom(const TSKNSQLUnion& Statement) const;
    // Runs the query when it must run (correlated, or not run yet) and checks its shape.
    TDataSet& Result();
    // After a read: a correlated query's statement goes, so the next read runs it again;
    // one that reads its table as it is stays, and the next read runs its tree again.
    void Release();
    // Drops the statement and its tree: the next read parses and builds the query anew.
    void ForgetQuery();
    template <class TReader>
    auto Read(TReader&& Reader);
    // Whether the result of an uncorrelated query holds Checked (not null): found in the
    // query's values, read from Data and ordered at the first question after a run.
    bool ValueSetContains(TDataSet& Data, const TSKNVariant& Checked, bool CaseInsensitive);
    // The first column of the result's current row.
    void ReadFirstColumn(TDataSet& Data, TSKNVariant& Into);
    // EXISTS answered from the values of the correlated column read once: false when the
    // query has no such shape, the values are not read yet or the outer value is of another
    // type than theirs; then the query runs for the row.
    bool LookupAnswers(bool& Found);
    struct TLookup;
    struct TAssignBuild;
    std::unique_ptr<TLookup> MakeLookup();
    // Reads the values once: Lookup's, and in the same read those of the other EXISTS of the
    // outer WHERE over the same table whose shape is known and whose values are not read.
    void BuildLookup(TLookup& Lookup);
    void CollectLookupsOverTheSameTable(std::vector<TLookup*>& Lookups);
    // The record read, when Lookup's conditions hold, adds its column's value (a value of
    // another type makes the lookup unusable); then the values are put in order.
    static void TakeRecordValue(TLookup& Lookup);
    static void OrderLookupValues(TLookup& Lookup);

    bool FMustHaveOneField = false;
    bool FMustHaveOneRow = false;
    TSKNVariant FValue;
    std::vector<std::unique_ptr<TSKNVariant>> FFieldValues;
    TSKNDataSet* LDataset = nullptr;
    // The query's tokens from SELECT on, in a lexer of the node's own.
    std::unique_ptr<TSKNLexer> FLexer;
    TSKNAO* LAO = nullptr;
    TSKNCursor* LCursor = nullptr;
    uint8_t* LCursorRecordBuffer = nullptr;
    std::unique_ptr<TSKNSQLUnion> FSubquery;
    // An uncorrelated query's values for IN, read once per run of the query and sorted when
    // they are of one type (FValueSetUniform); FValueSetRun is the run they were read from.
    std::vector<std::unique_ptr<TSKNVariant>> FValueSet;
    bool FValueSetUniform = true;
    bool FValueSetCaseInsensitive = false;
    int64_t FValueSetRun = -1;
    std::optional<bool> FCorrelated;
    // FSubquery is a correlated query over one table read as it is, kept from row to row.
    bool FReadsTableAsItIs = false;
    int64_t FRunCount = 0;
    int64_t FBuildCount = 0;
    TSKNVariant FRowValue;
    // The shape of an EXISTS that may be answered from values read once, found at the first
    // question the kept tree could answer; dropped with the tree.
    std::unique_ptr<TLookup> FLookup;
    // The tree CanBeAssigned built for an outer operator, with the arguments the first run
    // builds it with: that run executes it instead of building it again.
    std::unique_ptr<TAssignBuild> FAssignBuild;
};

// Whether an EXISTS of that shape may be answered from the values read once (on by default);
// off, its query runs for every outer row. The counter is of the outer rows so answered on the
// calling thread.
void SKNSetExistsFromValuesReadOnce(bool On);
int64_t SKNExistsFromValuesReadOnceRuns();
// Whether the conditions such values are read under take a single-byte text constant compared
// with a wide text column widened once, when they are made (on by default); off, it is widened
// for each row compared. The counter is of the constants so widened on the calling thread.
void SKNSetValueSetTextsWidenedOnce(bool On);
int64_t SKNValueSetTextsWidenedOnceRuns();
// Whether the values of several such EXISTS of one WHERE over the same table are read in one
// read of the table (on by default); off, each reads the table for its own. The counter is of
// the values so read beside another's on the calling thread.
void SKNSetValueSetsReadTogether(bool On);
int64_t SKNValueSetsReadTogetherRuns();
// Whether such values, wide texts of ASCII characters alone under a collation that orders them
// by its table, are put in order and looked up by their collation keys compared as bytes (on
// by default); off, the collation compares the texts themselves. The counter is of the values
// so ordered on the calling thread.
void SKNSetLookupTextsByKeys(bool On);
int64_t SKNLookupTextsByKeysRuns();

// Lets the expression parser make subquery nodes; the query engine's start-up calls them.
// A second table component, open, over the stored table a query result shows (in the same
// session and database).
std::unique_ptr<TSKNTable> SKNOpenTableBeside(TSKNTable& Result);

void InstallSubqueryServices();
void RemoveSubqueryServices();
