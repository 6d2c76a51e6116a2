// The two single-child operators that pass their child's visible columns through and copy
// them into a result table of their own: the table expression (the projection step over a
// select list that needs computing, which also sorts its copy where the stored table under it
// has no index for the ORDER BY, rather than index the stored table) and the TOP step on top
// of a finished tree. Both stream the child's rows until they materialise.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/sql/relational_operator.h"
#include "engine/sql/table_operator.h"

// The links of both operators come from their child: its result columns in select-list order
// when it has a select list, else every child column (hidden ones kept hidden).
class TSKNAOChildColumns : public TSKNAO {
protected:
    explicit TSKNAOChildColumns(std::unique_ptr<TSKNAO> Child);

    // Appends a link reading column ChildLinkNo of the child; with SkipHidden, a hidden column
    // of a child with a select list is left out.
    void AddChildFieldLink(int32_t ChildLinkNo, bool SkipHidden);
    // Hands a count this operator kept on to the child: the child keeps (where the base rules
    // let it) every row up to the last one this operator keeps, and this operator skips the
    // leading ones.
    void HandTopRowCountToChild(int32_t FirstRowNo, int32_t TopRowCount);
    // Whether the base rules let this operator keep a TOP count (no DISTINCT, no ORDER BY).
    bool KeepsTopRowCount() const;

    void InternalFirst() override { FLeftAO->First(); }
    void InternalNext() override { FLeftAO->Next(); }
    bool InternalGetEof() override { return FLeftAO->Eof(); }
    int64_t InternalGetRecordCount() override { return FLeftAO->RecordCount(); }
};

class TSKNAOTableExpr : public TSKNAOChildColumns {
public:
    explicit TSKNAOTableExpr(std::unique_ptr<TSKNAO> Child);

    // The child gets the count too when this operator keeps it.
    void SetTopRowCount(int32_t FirstRowNo, int32_t TopRowCount) override;
    // Takes over the ORDER BY of a table child that no index serves, so that the copy is
    // sorted instead of the stored table getting an index. A TOP count is then dropped: the
    // whole copy is sorted and the TOP step above it keeps the first rows.
    // As the root of a result that is not live over one stored table's columns, where it may
    // (SKNResultRowsAsRead), it copies only the first rows and the others as they are asked.
    void Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

    // A copy of one stored table's columns (no computed column, no filter, count or DISTINCT of
    // its own) keeps its table operator, its links and the ORDER BY lists as first built, and
    // runs again by copying anew, sorted as the first copy was.
    bool KeepForRunAgain() override;
    bool CanRunAgain() const override { return FKeepsChildren; }
    bool ReadyToRunAgain() override;
    void LetGoOfKept() override;

protected:
    // With rows to copy as they are read: where each column of the result is read from in
    // the child, and only the first rows copied now.
    void ChildrenExecuted() override;

private:
    // Whether this root may copy its rows as they are read, its ORDER BY aside (an index of
    // the table must give it, which the caller sees to).
    bool MayCopyRowsAsRead(bool IsRootAO) const;
    // After the copy of the first rows: the others copied as they are read where any are left.
    void StartRowsAsRead();

    // Each ORDER BY name becomes a name of this operator's columns: a child column's own name
    // becomes its alias, and a child column not carried yet is carried for sorting.
    void ResolveOrderByNames(std::vector<int32_t>& Carried);
    // Shows every visible column but the Carried ones (for a result without a select list).
    void HideCarriedColumns(const std::vector<int32_t>& Carried);

    // The links as built, before a copy pointed them at its result table.
    std::vector<TSKNFieldLink> FBuiltLinks;
    // This operator's ORDER BY lists as built.
    TSKNKeptOrderBy FKeptOrderBy;
    // This run copies its rows as they are read (decided before the children run).
    bool FCopiesRowsAsRead = false;
    // Where each column of the result is read from in the child, for a copy as rows are read.
    std::vector<std::pair<TSKNDataSet*, int32_t>> FRowSources;
};

// The TOP step: it always keeps the count and hands it on to its child, which keeps it only
// where that is safe (no DISTINCT, no ORDER BY); otherwise this operator cuts the child's rows.
class TSKNAOSQLTopRowCount : public TSKNAOChildColumns {
public:
    explicit TSKNAOSQLTopRowCount(std::unique_ptr<TSKNAO> Child);

    void SetTopRowCount(int32_t FirstRowNo, int32_t TopRowCount) override;
};
