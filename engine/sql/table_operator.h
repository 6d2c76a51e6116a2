// The table operator: the leaf of every operator tree, one stored table of a FROM clause. Its
// result dataset is the table component itself, so it never copies a row: ordering, the
// filter, DISTINCT and the column projection are set on the component and its cursor, and a
// live result over it edits the stored rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kept_tables.h"
#include "engine/sql/relational_operator.h"

class TSKNCursor;
class TSKNDatabase;
class TSKNFieldDefs;
class TStringList;

// A copy of an operator's ORDER BY lists, which a run uses up, for a kept statement's next runs.
struct TSKNKeptOrderBy {
    std::unique_ptr<TStringList> Fields;
    std::unique_ptr<TStringList> AscDesc;
    std::unique_ptr<TStringList> CaseIns;

    TSKNKeptOrderBy();
    ~TSKNKeptOrderBy();
    // Copies the lists; nothing is kept when Fields is nil or empty.
    void Keep(const TStringList* FieldsNow, const TStringList* AscDescNow,
              const TStringList* CaseInsNow);
    // The kept lists copied back (left as they are when nothing was kept).
    void Restore(std::unique_ptr<TStringList>& FieldsNow, std::unique_ptr<TStringList>& AscDescNow,
                 std::unique_ptr<TStringList>& CaseInsNow) const;
    bool Kept() const { return Fields != nullptr; }
};

class TSKNAOTable : public TSKNAO {
public:
    // Takes Table over and opens it: 10303 when it cannot be opened. DB may be nullptr.
    TSKNAOTable(const std::string& TableName, const std::string& TableAlias, TSKNDatabase* DB,
                std::unique_ptr<TSKNTable> Table);
    ~TSKNAOTable() override;
    TSKNAOTable(const TSKNAOTable&) = delete;
    TSKNAOTable& operator=(const TSKNAOTable&) = delete;

    // An ORDER BY that no index of the table serves, over a filter that a record's own values
    // decide, orders through an index made for the rows the filter keeps (a partial index,
    // deleted at the next run or when the table closes), not through one over every row.
    void Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    bool CloseTables() override;
    // Refused with an ORDER BY (the base rule), the count is still noted: the order's index
    // then need hold only the first rows the TOP above takes.
    void SetTopRowCount(int32_t FirstRowNo, int32_t TopRowCount) override;
    // The name of the index made for the last run's filtered order; empty when none stands.
    const std::string& ViewIndexName() const { return FViewIndex; }
    // For a parent that reads this table, after it has run, in the order of the columns Names
    // (with those directions and case rules) while its filter, decided by each record alone,
    // restricts it and no index range serves that filter: the records the filter keeps are
    // found in the order they are stored, and an index over Names made for them alone, which
    // the table then reads with the filter done with (deleted as the filtered order's index
    // is). Answers the number of rows it holds, or -1 where none was made.
    int64_t IndexFilteredRows(TStringList& Names, TStringList& AscDesc, TStringList& CaseIns);
    // Undoes IndexFilteredRows: the table is read in its stored order under its filter again.
    void DropFilteredRowsIndex();
    // 30327 for an item of another table; a star keeps every field.
    void SetResultFields(std::vector<TSKNSelectListItem>& FieldRefs, bool bDistinct) override;
    // Hands the ORDER BY lists to the caller instead of indexing the stored table, when no
    // index serves them and none is current; false otherwise. With KeepsBackwardOrder, an
    // order an index gives read backwards keeps them too (a caller that reads only the first
    // rows).
    bool TransferIndexToParentIfNeeded(std::unique_ptr<TStringList>& FieldNames,
                                       std::unique_ptr<TStringList>& AscDesc,
                                       std::unique_ptr<TStringList>& CaseIns,
                                       bool KeepsBackwardOrder = false);
    TSKNDatabase* Database() const { return FDatabase; }

    // Opens the table again, as the first open did, with the projection the select list set;
    // false (the table closed) when it cannot be opened or its definition (columns and
    // indexes) is no longer the one this operator was built over, so that the statement must
    // be built anew.
    bool ReopenAsRemembered();
    // ---- Running again as a statement's root (a live result, or the table's own rows) ----
    // Kept where no TOP, DISTINCT or parent reads it: the ORDER BY lists are copied for the
    // next runs. The next run opens the table again where it was closed meanwhile (its
    // definition checked, as ReopenAsRemembered checks it) and filters and orders it anew
    // with the run's values; nothing is parsed or planned again.
    bool KeepForRunAgain() override;
    bool CanRunAgain() const override { return FKeptAsRoot; }
    bool ReadyToRunAgain() override;
    void LetGoOfKept() override { FKeptAsRoot = false; }
    // The result shown no more (the statement set aside): parked as after a run, so that a
    // change that needs the table may close it.
    void ParkKeptRoot() {
        if (FKeptAsRoot) ParkAfterRun();
    }
    // The result closed, the table still open: the index made for the last run's rows goes
    // now, not at the next run, which makes its own. Never raises.
    void ResultClosed() noexcept;

    // After a run of a kept statement: the statement's locks go, and the table stays open for
    // the next run where no other process can open its database (one opened for a single
    // user, or memory), in the kept tables' list that lets any change needing the table close
    // it first; elsewhere it is closed.
    void ParkAfterRun();
    // Before the first run of a kept statement: a copy of the ORDER BY lists the run uses up.
    void KeepOrderBy();
    // Before a later run: the ORDER BY lists as built.
    void RestoreOrderBy();

private:
    void ApplyDistinctToTable();
    // Whether no index of the table gives the ORDER BY but one gives its reverse (every
    // direction turned), so that the rows are read through that index backwards; Turned then
    // holds the turned directions.
    bool OrdersBackward(TStringList& Turned);
    // Whether the ORDER BY is to be served by an index made for the filtered rows alone.
    bool OrdersThroughViewIndex(TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor, bool TopOrder);
    // Deletes the index made for the last run's filtered order, if one stands. With TableGoes
    // the table is closed next and shows no row again: its cursor leaves the index without
    // the table finding its place on another (a read of the table's rows for nothing).
    void DropViewIndex(bool TableGoes = false);
    // A fingerprint of the open table's columns and indexes.
    uint64_t DefinitionPrint();

    TSKNDatabase* FDatabase = nullptr;
    uint64_t FBuiltPrint = 0;
    // The table as kept open between runs; nil while it is not.
    std::unique_ptr<TSKNKeptTable> FKeptOpen;
    TSKNKeptOrderBy FKeptOrderBy;
    // The projection the select list set on the table; empty without one.
    std::vector<std::string> FProjectionNames;
    std::vector<std::string> FProjectionAliases;
    // The cursor and definitions the filter's fields were bound to by the last run; the next
    // run binds them again in full unless it finds the table kept open since
    // (FFilterBoundStands, set by ReopenAsRemembered and used up by Execute).
    const TSKNCursor* FFilterCursor = nullptr;
    const TSKNFieldDefs* FFilterDefs = nullptr;
    bool FFilterBoundStands = false;
    // The last run read the columns of an outer query's row.
    bool FReadsOuterRow = false;
    std::string FViewIndex;
    // Whether an index made for a run's order was deleted since the table's lists were read.
    bool FViewIndexDefsStale = false;
    // The rows a TOP above takes from this ordered operator; -1 without one.
    int64_t FOrderedTopRows = -1;
    // Kept to run again as a statement's root (KeepForRunAgain).
    bool FKeptAsRoot = false;
};

// Whether an ORDER BY that no index of the table gives, but whose reverse one gives, is read
// through that index backwards (on, the default), or ordered as any other order no index gives
// (the plain way, kept for comparing the two). SKNOrderedReadsBackwardRuns counts the runs that
// read backwards.
extern std::atomic<bool> SKNOrderedReadsBackward;
extern std::atomic<int64_t> SKNOrderedReadsBackwardRuns;

// Whether a kept statement's run over a table kept open since its last run keeps the binding
// of its filter's fields to the table's columns and only points them at the current record
// again (on, the default), or binds them by name anew (the plain way, kept for comparing the
// two).
void SKNSetKeptFilterBindingKept(bool Value);
// How many runs kept the binding so (engine/sql/fast_paths.h).
int64_t SKNKeptFilterBindingKeptRuns();

// Whether a kept statement's run, deleting the index its last run made for a live result's
// order, reads the table's index definitions again before comparing them with those it was
// built over (on, the default), so that the index gone is not taken for a change of the table
// and the statement runs again as kept; off, the statement is built anew each run (the plain
// way, kept for comparing the two). SKNViewIndexDefsReadAgainRuns counts the runs so kept.
extern std::atomic<bool> SKNViewIndexDefsReadAgain;
extern std::atomic<int64_t> SKNViewIndexDefsReadAgainRuns;
