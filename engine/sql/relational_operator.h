// The relational operators a SELECT runs as: TSKNAO is the base of every operator of the tree.
// It owns its result dataset, the links that describe its columns, the optional filter, the
// DISTINCT, ORDER BY and TOP settings and its two optional children. An operator with children
// reads them row by row and copies the rows into a temporary table (it materialises); from
// then on every column link reads that table. Expression field nodes read operator columns
// through the services installed by InstallRelationalOperatorServices.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/exact_cast.h"
#include "engine/storage/core/metadata.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/string_list.h"

class TSKNAO;
class TSKNCursor;
class TSKNDataSet;
class TSKNIndexDef;
class TSKNPendingRows;
class TSKNTable;

// One column of an operator. It reads from exactly one source: Expr when IsExpression, else
// field FieldNo of Dataset when Dataset is set, else column FieldNo of operator AO.
struct TSKNFieldLink {
    std::string FieldName;
    // The name shown to the user; empty: not selected under a name.
    std::string DisplayName;
    TSKNAdvancedFieldType FieldType = aftUnknown;
    int32_t FieldPrecision = 0;
    int32_t FieldSize = 0;
    uint8_t BLOBCompressionAlgorithm = 0;
    uint8_t BLOBCompressionMode = 0;
    int32_t BLOBBlockSize = 0;
    TSKNAO* AO = nullptr;
    TSKNDataSet* Dataset = nullptr;
    bool IsHidden = false;
    int32_t FieldNo = -1;
    bool IsExpression = false;
    bool IsAggregate = false;
    std::unique_ptr<TSKNExpression> Expr;

    // Takes Source's type, size, precision and BLOB settings (not its name or source).
    void CopyColumnType(const TSKNFieldLink& Source) {
        FieldType = Source.FieldType;
        FieldPrecision = Source.FieldPrecision;
        FieldSize = Source.FieldSize;
        BLOBCompressionAlgorithm = Source.BLOBCompressionAlgorithm;
        BLOBCompressionMode = Source.BLOBCompressionMode;
        BLOBBlockSize = Source.BLOBBlockSize;
    }
    // Everything but the expression: what a kept statement's next run starts from.
    TSKNFieldLink PlainCopy() const {
        TSKNFieldLink Copy;
        Copy.TakePlain(*this);
        return Copy;
    }
    // Becomes a plain copy of Source where it stands, its expression dropped (the names are
    // assigned into the strings this link holds, not made anew).
    void TakePlain(const TSKNFieldLink& Source) {
        FieldName = Source.FieldName;
        DisplayName = Source.DisplayName;
        CopyColumnType(Source);
        AO = Source.AO;
        Dataset = Source.Dataset;
        IsHidden = Source.IsHidden;
        FieldNo = Source.FieldNo;
        IsExpression = Source.IsExpression;
        IsAggregate = Source.IsAggregate;
        Expr.reset();
    }
};

// One entry of a select list.
struct TSKNSelectListItem {
    std::string TableName;
    // A star, alone or after a table name and a dot.
    bool AllFields = false;
    std::string FieldName;
    bool IsExpression = false;
    bool IsDuplicatedField = false;
    std::unique_ptr<TSKNExpression> ValueExpr;
    // The alias; empty when none.
    std::string Pseudonym;
};

// The names the unnamed result columns of one prepared text took ("Expr{...}", made as
// MakeUniqueName makes them), in the order its build asked for them: every later build of the
// text gives its columns the names the first build gave, so a query prepared once shows the
// same names on every run. A processor holds one for its text.
class TSKNResultColumnNames {
public:
    // Forgets the names: the next build takes new ones, as a text prepared anew does.
    void Clear() {
        FNames.clear();
        FNext = 0;
    }
    // Starts a build: the names are given again from the first.
    void Restart() { FNext = 0; }
    // The name an earlier build took at this point of its build, or a new one.
    std::string Next();

private:
    std::vector<std::string> FNames;
    size_t FNext = 0;
};

// While it lives, the unnamed result columns built on this thread take their names from Names,
// restarted; without one, each takes a new name. An inner scope stands for its life in place
// of the outer one.
class TSKNResultColumnNamesScope {
public:
    explicit TSKNResultColumnNamesScope(TSKNResultColumnNames& Names);
    ~TSKNResultColumnNamesScope();
    TSKNResultColumnNamesScope(const TSKNResultColumnNamesScope&) = delete;
    TSKNResultColumnNamesScope& operator=(const TSKNResultColumnNamesScope&) = delete;

private:
    TSKNResultColumnNames* FOuter;
};

// The column lists of joins, unions and GROUP BY.
class TSKNFields {
public:
    // Appends a copy of Item (its expression cloned).
    void Append(const TSKNSelectListItem& Item);
    int32_t ItemCount() const { return static_cast<int32_t>(Items.size()); }

    std::vector<TSKNSelectListItem> Items;
};

class TSKNAO {
public:
    virtual ~TSKNAO();
    TSKNAO(const TSKNAO&) = delete;
    TSKNAO& operator=(const TSKNAO&) = delete;

    // ---- Navigation: the result dataset once materialised, else the streaming versions ----
    virtual void First();
    virtual void Next();
    virtual bool GetEof();
    virtual int64_t GetRecordCount();
    bool Eof() { return GetEof(); }
    int64_t RecordCount() { return GetRecordCount(); }

    // ---- Set-up and execution ----
    // Builds the result bottom-up; ParentQueryAO and ParentCursor are the outer query's when
    // the tree is a correlated subquery.
    virtual void Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor);
    // Takes Expr, or conjoins it into the filter already set.
    void SetFilter(std::unique_ptr<TSKNExpression> Expr);
    void SetResultTable(bool InMemory, bool Immediate, const std::string& TableName,
                        const std::string& DatabaseName);
    // Ignored while DISTINCT is in force or ORDER BY has entries; a negative FirstRowNo is 1.
    virtual void SetTopRowCount(int32_t FirstRowNo, int32_t TopRowCount);
    // Each argument a ";"-separated name list.
    virtual void SetIndex(const std::string& IndexFieldNames, const std::string& DescFields,
                          const std::string& CaseInsensitiveFields);
    // The result table, once filled, is put in the SetIndex order itself where it can, not
    // read through an index made for that order (a copy that is only read from first to last).
    void SortResultInPlace() { FSortsResultInPlace = true; }
    // Defines the output columns; the items' expressions are taken over.
    virtual void SetResultFields(std::vector<TSKNSelectListItem>& FieldRefs, bool bDistinct);
    void ApplyDistinct(const std::string& DistinctFields);
    virtual void MakeFieldNamesUnique();
    virtual bool LockTables();
    virtual bool UnlockTables();
    virtual bool OpenTables();
    virtual bool CloseTables();

    // ---- Running again (a kept statement's next run) ----
    // Before the first Execute: an operator that can copy its rows anew keeps its children
    // and what its copy consumes; false when it cannot (nothing is kept then).
    virtual bool KeepForRunAgain() { return false; }
    // After a run: whether KeepForRunAgain held, so that ReadyToRunAgain may be asked.
    virtual bool CanRunAgain() const { return false; }
    // Before a later Execute: the last copy deleted and the operator as before its first run;
    // false when what it relied on is gone (its stored table closed).
    virtual bool ReadyToRunAgain() { return false; }
    // Lets go of what KeepForRunAgain kept: the children go, as after any copy.
    virtual void LetGoOfKept() {}
    // A kept operator that has run, set aside until its next run: the rows of its last copy
    // go now rather than before that run (ReadyToRunAgain then finds the copy gone).
    void LetGoOfRows() {
        if (CanRunAgain() && FIsMaterialized) LetGoOfLastCopy();
    }

    // ---- Field access ----
    // The number of links matching FieldName (of TableName when given; "*" for all), their
    // numbers appended to FieldNumbers when given.
    virtual int32_t FieldExists(const std::string& FieldName, const std::string& TableName,
                                bool Unhide, TSKNIntegerArray* FieldNumbers,
                                bool UnhideChildrenOnly, bool ScanOnlyVisibleFields);
    bool FindFieldInFieldLinks(const std::string& Name, int32_t& LinkNo) const;
    std::string GetFieldName(int32_t FieldNo, bool ApplyOrderBy);
    std::string GetFieldNameByColumnName(const std::string& ColumnName) const;
    std::string GetFieldNameByColumnNo(int32_t ColumnNo) const;
    // 0-based positions of the select list (of the visible columns without one); 20243
    // (1-based in the message) beyond it.
    std::string GetFieldNameByVisibleNumber(int32_t Position) const;
    int32_t GetFieldNoByVisibleNumber(int32_t Position) const;
    void GetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden);
    TSKNAdvancedFieldType GetFieldType(int32_t FieldNo) const;
    int32_t GetFieldSize(int32_t FieldNo) const;
    int32_t GetFieldPrecision(int32_t FieldNo) const;
    // Copies column SrcFieldNo of the current row into field DestFieldNo of the result.
    void CopyFieldValue(int32_t SrcFieldNo, int32_t DestFieldNo);

    // ---- Properties ----
    TSKNTable* ResultDataset() const { return FResultDataset.get(); }
    bool IsMaterialized() const { return FIsMaterialized; }
    bool HasSetResultFields() const { return FHasSetResultFields; }
    bool IsAOTable() const { return FIsAOTable; }
    // The filter this operator applies itself (a table's, set on its cursor); nullptr for none.
    const TSKNExpression* OwnFilter() const { return FFilterExpr.get(); }
    const std::string& TableAlias() const { return FTableAlias; }
    const std::string& TableName() const { return FTableName; }
    int32_t FieldCount() const { return static_cast<int32_t>(FFieldLinks.size()); }
    const TSKNFieldLink& FieldLink(int32_t LinkNo) const {
        return FFieldLinks.at(static_cast<size_t>(LinkNo));
    }
    const TSKNIntegerArray& ResultFieldsOrder() const { return FResultFieldsOrder; }
    bool DistinctApplied() const { return FDistinctApplied; }
    int64_t TopRowCount() const { return FTopRowCount; }
    bool HasOrderBy() const { return FResultIndexFieldsList != nullptr; }
    TSKNExpression* Filter() const { return FFilterExpr.get(); }
    TSKNAO* LeftAO() const { return FLeftAO.get(); }
    TSKNAO* RightAO() const { return FRightAO.get(); }

protected:
    // The common set-up every operator runs first.
    TSKNAO(std::unique_ptr<TSKNAO> LeftAO, std::unique_ptr<TSKNAO> RightAO,
           const std::string& TableAlias, const std::string& TableName);

    // Closes the result dataset after a failed open, whatever the close throws; answers false.
    bool ResultOpenFailed() noexcept;

    virtual void InternalFirst() {}
    virtual void InternalNext() {}
    virtual bool InternalGetEof() { return false; }
    virtual int64_t InternalGetRecordCount();
    // Called once the children have run, before this operator reads them.
    virtual void ChildrenExecuted() {}
    // Called for each row the fill puts into the result table, this operator standing on it.
    virtual void RowFilled() {}

    void Materialize();
    // Before a kept operator's next run: the last copy's rows go. A temporary result table
    // that only this operator's cursor reads, and that shows its rows whole, is emptied where
    // it stands and filled again (its definitions and projection kept); any other is deleted
    // and a new table object takes its place, created as for the first run.
    void LetGoOfLastCopy();
    // Makes the first link visible when every link is hidden: the rows count even where no
    // column of them is read, and a table must have a column.
    void ShowOneColumnWhenAllHidden();
    void CreateResultTable(TStringList& Names, TStringList& Aliases);
    // Leaves the dataset on the last row appended straight to the store, as after inserting
    // it, unless ShowsFirstNext (the projection applied next puts it on the first row anyway).
    void FillResultTable(bool ShowsFirstNext = false);
    // Copies the visible columns of the current row into Record, a record buffer of Dest (the
    // result table's cursor), as the dataset's insert would. False where a value must be
    // written through a BLOB stream, which only the dataset's insert does.
    bool CopyRowToRecord(TSKNCursor& Dest, uint8_t* Record);
    void FinishMaterialization(TStringList& Names, TStringList& Aliases);
    void ApplyResultIndex(bool FreeLists);
    void FreeIndexLists();
    // Every ORDER BY entry that names a column alias which is not itself a field name of the
    // result table becomes that column's field name.
    void ResolveOrderByAliases(const TStringList& Names, const TStringList& Aliases);
    // The ";"-separated ORDER BY names ordered descending and those ordered ignoring case.
    // REQUIRES: the ORDER BY lists exist.
    void OrderByFieldLists(std::string& DescFields, std::string& CaseInsFields) const;
    // The first link (skipping hidden ones when asked) whose field name, or with
    // ByDisplayName whose shown name, is Name; -1 when none.
    int32_t FirstLinkNamed(const std::string& Name, bool ByDisplayName, bool SkipHidden) const;
    // Whether the link's operator names fit TableName (always when it is empty).
    bool TableNameFits(const std::string& TableName) const;
    // A visible copy of link LinkNo, reading the same column, named like a repeated column
    // (its name, "_" and the smallest number no link uses); answers the new link's number.
    int32_t RepeatLink(int32_t LinkNo);
    // Base followed by "_" and the smallest number no link uses as a name.
    std::string UnusedLinkName(const std::string& Base) const;
    // The dataset and field a plain link's chain ends at; false through a null side.
    bool GetFieldDatasetAndFieldNo(int32_t LinkNo, TSKNDataSet*& Dataset, int32_t& FieldNo);

    bool FIsRootAO = false;
    bool FIsAOTable = false;
    bool FIsAOGroupBy = false;
    std::unique_ptr<TSKNExpression> FFilterExpr;
    int64_t FTopRowCount = -1;
    int64_t FFirstRowNo = -1;
    bool FHasSetResultFields = false;
    std::string FResultTableName;
    bool FResultInMemory = false;
    bool FResultImmediate = false;
    std::string FResultDatabaseName;
    std::string FTableName;
    std::string FTableAlias;
    bool FIsMaterialized = true;
    std::unique_ptr<TSKNTable> FResultDataset;
    TSKNIntegerArray FResultFieldsOrder{0, 100, 100};
    bool FLeftAONull = false;
    bool FRightAONull = false;
    bool FDistinctApplied = false;
    std::string FDistinctFields;
    int32_t FDistinctFieldCount = 0;
    std::vector<int32_t> FDistinctFieldsMap;
    std::unique_ptr<TStringList> FResultIndexFieldsList;
    std::unique_ptr<TStringList> FResultIndexAscDescFieldsList;
    std::unique_ptr<TStringList> FResultIndexCaseInsFieldsList;
    bool FExpressionsExists = false;
    bool FIsLocked = false;
    bool FDisableTempFiles = false;
    // The children stay after the copy, for running again.
    bool FKeepsChildren = false;
    // With the children kept: the computed links' expressions, by link number, taken from the
    // links the copy pointed at its result table, for the next run.
    std::vector<std::unique_ptr<TSKNExpression>> FKeptLinkExprs;
    // The next copy fills the result table left open and emptied by LetGoOfLastCopy, and
    // shows it under the names and aliases the last copy showed (kept here from its making).
    bool FRefillsResult = false;
    TStringList FKeptNames;
    TStringList FKeptAliases;
    // The projection the last copy applied asked for the result table's stored fields as they
    // are, in their order under their own names.
    bool FKeptProjectionAsStored = false;
    // The result cursor's DefinitionsStamp when LetGoOfLastCopy last found it showing its
    // stored fields in place, and when FinishMaterialization last found it showing FKeptNames
    // as stored: each answer stands while the stamp does (0: none found).
    uint64_t FInPlaceStamp = 0;
    uint64_t FNamesAsStoredStamp = 0;
    // The ORDER BY index FinishMaterialization added to the result table; a refill keeps it.
    std::string FKeptSortIndex;
    bool FSortsResultInPlace = false;
    // The key the last copy was sorted by; a refill of the same table sorts by it again.
    std::unique_ptr<TSKNIndexDef> FKeptSortKey;
    // The last copy's records were put in the SetIndex order: no index is made for it.
    bool FResultSortedInPlace = false;
    // The record the last fill built its rows in, for the next fill to build them in again.
    std::vector<uint8_t> FFillRecord;
    // Per column CopyRowToRecord writes (in the result's order), how it copied that column
    // from the source it read it from last; kept while the result's cursor and definitions stay
    // those of FRowCopiesDest / FRowCopiesDestStamp, each entry while its source's stay.
    struct TRowFieldCopy;
    std::vector<TRowFieldCopy> FRowCopies;
    const TSKNCursor* FRowCopiesDest = nullptr;
    uint64_t FRowCopiesDestStamp = 0;
    TSKNVariant FValue;
    std::vector<TSKNFieldLink> FFieldLinks;
    std::unique_ptr<TSKNAO> FLeftAO;
    std::unique_ptr<TSKNAO> FRightAO;
    // The rows of the left child still copied into the result as it is read. It goes before
    // the result is emptied or closed.
    std::unique_ptr<TSKNPendingRows> FRowsAsRead;
    // The children stay after this copy: it may go on copying the left child's rows.
    bool FKeepsChildForRows = false;
};

// Whether a kept statement's result table is emptied and filled again on its next run (on,
// the default) or deleted and made anew each run (the plain way, kept for comparing the two).
void SKNSetResultTableRefill(bool Value);
bool SKNResultTableRefill();

// Whether a fill followed by a projection that puts the result's dataset on its first row
// leaves out the move to its last row, and a table expression's result emptied for a refill is
// read again by the fill where it must be rather than when it is emptied (on, the default);
// off, the dataset moves to the first row when emptied and to the last after the fill (kept for
// comparing the two).
void SKNSetResultLastRowSkipped(bool Value);
bool SKNResultLastRowSkipped();

// Whether a refilled result table whose projection changes nothing, and which still shows
// what that projection asked for, is put on its first row without the projection's names
// being looked up again (on, the default), or has the projection applied again (the plain way,
// kept for comparing the two).
void SKNSetResultProjectionKept(bool Value);
bool SKNResultProjectionKept();

// Whether a fill appends its rows straight to the store of a temporary result table with no
// index, counter or other reader (on, the default), or inserts each through the result
// table's dataset (the plain way, kept for comparing the two).
void SKNSetResultAppend(bool Value);
bool SKNResultAppend();

// Whether a temporary result table filled for an ORDER BY has its records put in that order
// themselves where its store can (on, the default: all in memory, no index), or is read
// through an index made for the order (the plain way, kept for comparing the two).
void SKNSetResultSortInPlace(bool Value);
bool SKNResultSortInPlace();

// Whether an operator stepping through a materialized result steps its dataset without the
// notifications nobody can hear (no data source, no scroll event) (on, the default), or
// through the dataset's Next (the plain way, kept for comparing the two).
void SKNSetResultStepsQuiet(bool Value);
bool SKNResultStepsQuiet();

// Whether a fill that appends its rows straight to the store keeps the record it builds them
// in for the next fill of the same table (on, the default), or makes and frees one each fill
// (the plain way, kept for comparing the two).
void SKNSetResultFillRecordKept(bool Value);
bool SKNResultFillRecordKept();

// Whether a fill that appends its rows straight to the store copies a column stored alike
// in its source and in the result (one type and size, no BLOB) as bytes, by where the column
// lies in both records as found for the last row from the same source with the same
// definitions (on, the default), or works that out again for each row through the source's
// cursor (the plain way, kept for comparing the two).
void SKNSetResultRowCopyKept(bool Value);
bool SKNResultRowCopyKept();

// Whether a refill takes what the last run found of the result table's shape (its stored
// fields shown in place, the kept names shown as stored) from that run while the result
// cursor's definitions stamp stays (on, the default), or looks at the definitions again each
// run (the plain way, kept for comparing the two).
void SKNSetResultShapeKept(bool Value);
bool SKNResultShapeKept();

// How many times each of those shortcuts was taken (engine/sql/fast_paths.h).
int64_t SKNResultTableRefillRuns();
int64_t SKNResultLastRowSkippedRuns();
int64_t SKNResultProjectionKeptRuns();
int64_t SKNResultAppendRuns();
int64_t SKNResultSortInPlaceRuns();
int64_t SKNResultStepsQuietRuns();
int64_t SKNResultFillRecordKeptRuns();
int64_t SKNResultRowCopyKeptRuns();
int64_t SKNResultShapeKeptRuns();
// Whether a result that is not live, copying one stored table's own columns in an order an
// index of it gives (or none), copies only the rows it is asked for, as they stood at its open,
// and the rest before anything changes the table (on, the default, for a table no other process
// can change: in memory or in a database opened for a single user), or copies every row when it
// opens (the plain way, kept for comparing the two). SKNResultRowsAsReadRuns counts the runs
// that copied so; SKNResultRowsAsReadFinished the results that copied their rest at once, for a
// change of their table or a read that needs every row.
void SKNSetResultRowsAsRead(bool Value);
bool SKNResultRowsAsRead();
extern std::atomic<int64_t> SKNResultRowsAsReadRuns;
extern std::atomic<int64_t> SKNResultRowsAsReadFinished;

// Lets expression field nodes bind to and read operator columns; the query engine's start-up
// installs and removes them.
void InstallRelationalOperatorServices();
void RemoveRelationalOperatorServices();
