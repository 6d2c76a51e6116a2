/*
 * Combines the rows of two child operators into one stream for UNION, INTERSECT and EXCEPT. The
 * constructor executes both children and pairs their shown columns by an explicit name list, by
 * name, or by position. For each pair it records the left and right stored field numbers and
 * whether the values can be ordered, and where rows must be compared it indexes both children by
 * the comparable pairs. InternalFirst sorts the children once and rewinds both, then InternalNext
 * sends each step to one merge routine per set operation. Each routine advances the children, uses
 * CompareUnionRows to compare the two current rows pair by pair, and uses ShowSide to point every
 * field link at the side whose row is the output.
 */
#include "engine/sql/set_operator.h"

#include <algorithm>
#include <utility>

#include "engine/components/table.h"
#include "engine/sql/select_operators.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/result_codes.h"
#include "platform/db/string_list.h"
#include "platform/os/exception.h"

namespace {

// Types whose values the merge cannot order.
bool IsComparableType(TSKNAdvancedFieldType Type) {
    // Any type not listed here falls to the default branch and counts as comparable.
    switch (Type) {
        case aftUnknown:
        case aftBytes:
        case aftVarBytes:
        case aftBlob:
        case aftGraphic:
        case aftGuid:
            return false;
        default:
            return true;
    }
}

}  // namespace

// The children go to the base operator with empty names and are executed here, before pairing, so
// that ChildColumns can read their result datasets' field definitions.
TSKNAOUnion::TSKNAOUnion(std::unique_ptr<TSKNAO> LeftChild, std::unique_ptr<TSKNAO> RightChild,
                         TSKNUnionType UnionType, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                         bool IsCorresponding, bool bDistinct, const TSKNFields* FieldList)
    : TSKNAO(std::move(LeftChild), std::move(RightChild), "", "") {
    FIsMaterialized = false;
    FUnionType = UnionType;
    // FDistinct must be set before the pairing loops, because AddUnionFieldPair keeps a
    // non-comparable pair only for a UNION with FDistinct set.
    FDistinct = bDistinct;
    // Each child runs as a non-root, with the outer query's operator and cursor passed through
    // unchanged.
    FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
    FRightAO->Execute(false, ParentQueryAO, ParentCursor);
    const std::vector<TChildColumn> Left = ChildColumns(*FLeftAO);
    const std::vector<TChildColumn> Right = ChildColumns(*FRightAO);
    // Names are matched with SameText and the first match wins, so a name repeated within one
    // child only ever pairs its first occurrence.
    auto FindColumn = [](const std::vector<TChildColumn>& Columns, const std::string& Name) {
        return std::find_if(Columns.begin(), Columns.end(), [&](const TChildColumn& Column) {
            return SameText(Column.Name, Name);
        });
    };
    // With an explicit list, pairs follow the list's order; a listed name missing from either
    // child is skipped without an error, and only the emptiness checks below catch a list where
    // nothing matched.
    if (FieldList) {
        if (FieldList->ItemCount() == 0)
            throw ESKNException(ecUnionFieldListEmpty, "Empty field list, item count = %d",
                                {FieldList->ItemCount()});
        for (const TSKNSelectListItem& Item : FieldList->Items) {
            const auto L = FindColumn(Left, Item.FieldName);
            const auto R = FindColumn(Right, Item.FieldName);
            if (L != Left.end() && R != Right.end()) AddUnionFieldPair(*FLeftAO, *L, *FRightAO, *R);
        }
    } else if (IsCorresponding) {
        // CORRESPONDING without a list pairs in the left child's column order; right columns whose
        // names have no left match are ignored.
        for (const TChildColumn& Column : Left) {
            const auto R = FindColumn(Right, Column.Name);
            if (R != Right.end()) AddUnionFieldPair(*FLeftAO, Column, *FRightAO, *R);
        }
    } else {
        // Positional pairing stops at the shorter side: 3 left and 5 right columns give 3 pairs,
        // and the extra right columns are dropped.
        for (size_t i = 0; i < Left.size() && i < Right.size(); ++i)
            AddUnionFieldPair(*FLeftAO, Left[i], *FRightAO, Right[i]);
    }
    if (FFields1.ItemCount != FFields2.ItemCount)
        throw ESKNException(ecUnionPairListLengthsDiffer,
                            "Error - different list lengths. L1 = %d, L2 = %d",
                            {FFields1.ItemCount, FFields2.ItemCount});
    // Zero pairs arise when no name is common, or when every pair was dropped as non-comparable
    // for anything but UNION without ALL.
    if (FFields1.ItemCount == 0)
        throw ESKNException(ecUnionNoFieldPair, "Empty field list, item count = %d",
                            {FFields1.ItemCount});
    // Both children are indexed on their comparable stored names only when rows are compared and
    // at least one pair is comparable; UNION ALL never indexes.
    if (CompareRows() && !FLeftNames.empty()) {
        FLeftAO->SetIndex(FLeftNames, "", "");
        FRightAO->SetIndex(FRightNames, "", "");
    }
    // Only comparable links take part in duplicate removal: pairs (id INT, pic BLOB) pass just
    // "id" to ApplyDistinct, and the name used is the left column's.
    if (bDistinct) {
        std::string Names;
        for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo)
            if (FComparable[static_cast<size_t>(LinkNo)])
                Names += (Names.empty() ? "" : ";") + FieldLink(LinkNo).FieldName;
        ApplyDistinct(Names);
    }
    // Without a column to compare, a UNION keeps every row.
    if (FLeftNames.empty()) FDistinct = false;
}

// Walks the visible field definitions up to the shorter of the visible and shown counts, and
// returns an empty list when the child's dataset has no cursor. Each column reads the stored field
// given by FieldNoReference, or the stored field at its own index when that reference is negative.
// A column whose stored number is beyond the stored count is left out, so ShownNo values may have
// gaps.
std::vector<TSKNAOUnion::TChildColumn> TSKNAOUnion::ChildColumns(TSKNAO& Child) {
    // The field definitions of the dataset follow its shown columns; each shown column names
    // the stored field it reads.
    std::vector<TSKNAOUnion::TChildColumn> Columns;
    const TSKNCursor* Cursor = Child.ResultDataset()->Handle();
    const TSKNFieldDefs* Visible = Cursor ? Cursor->VisibleFieldDefs() : nullptr;
    const TSKNFieldDefs* Stored = Cursor ? Cursor->FieldDefs() : nullptr;
    const TSKNAdvFieldDefs& Shown = Child.ResultDataset()->AdvFieldDefs();
    // A child with a select list shows its columns in the list's order, each under the name
    // the list wrote.
    const TSKNIntegerArray& Order = Child.ResultFieldsOrder();
    // The select list's order is used only when it has exactly one entry per visible field;
    // otherwise the written name is the definition's own name.
    const bool Listed =
        Child.HasSetResultFields() && Visible && Order.ItemCount == Visible->GetCount();
    for (int32_t i = 0; Visible && Stored && i < Visible->GetCount() && i < Shown.Count(); ++i) {
        const TSKNFieldDef& Def = *Visible->GetFieldDef(i);
        const int32_t FieldNo = Def.FieldNoReference() >= 0 ? Def.FieldNoReference() : i;
        if (FieldNo >= Stored->GetCount()) continue;
        // Order[i] picks the child's field link for the i-th shown column; an empty display name
        // falls back to the definition's name.
        const std::string& Written = Listed ? Child.FieldLink(Order[i]).DisplayName : Def.Name();
        Columns.push_back({Def.Name(), i, FieldNo, Stored->GetFieldDef(FieldNo)->Name(),
                           Written.empty() ? Def.Name() : Written});
    }
    return Columns;
}

// FComparable, FWrittenNames, FFieldLinks, FFields1 and FFields2 grow together, so index i means
// the same pair in each. The link takes the left column's name, type and BLOB settings, the larger
// of the two sizes (sizes 20 and 30 give 30), and starts out pointing at the left dataset's stored
// field.
void TSKNAOUnion::AddUnionFieldPair(TSKNAO& Left, const TChildColumn& LeftColumn, TSKNAO& Right,
                                    const TChildColumn& RightColumn) {
    const TSKNAdvFieldDef& LeftDef =
        *Left.ResultDataset()->AdvFieldDefs().GetDef(LeftColumn.ShownNo);
    const TSKNAdvFieldDef& RightDef =
        *Right.ResultDataset()->AdvFieldDefs().GetDef(RightColumn.ShownNo);
    // Only UNION without ALL keeps a pair that cannot be compared; it is carried along, but
    // neither sorted, nor compared, nor part of the unique index.
    const bool Comparable =
        IsComparableType(LeftDef.DataType) && IsComparableType(RightDef.DataType);
    // UNION ALL, INTERSECT and EXCEPT drop a non-comparable pair entirely, so such a column does
    // not appear in their result.
    if (!Comparable && !(FUnionType == autUnion && FDistinct)) return;
    FComparable.push_back(Comparable);
    FWrittenNames.push_back(LeftColumn.WrittenName);
    TSKNFieldLink& Link = FFieldLinks.emplace_back();
    Link.FieldName = LeftColumn.Name;
    Link.DisplayName = LeftColumn.Name;
    Link.FieldType = LeftDef.DataType;
    Link.FieldSize = std::max(LeftDef.Size, RightDef.Size);
    Link.BLOBCompressionAlgorithm = static_cast<uint8_t>(LeftDef.BLOBCompressionAlgorithm);
    Link.BLOBCompressionMode = LeftDef.BLOBCompressionMode;
    Link.BLOBBlockSize = LeftDef.BLOBBlockSize;
    Link.Dataset = Left.ResultDataset();
    Link.FieldNo = LeftColumn.FieldNo;
    FFields1.Append(LeftColumn.FieldNo);
    FFields2.Append(RightColumn.FieldNo);
    // Only comparable pairs extend the ';'-joined name lists that the indexing and sorting use.
    if (!Comparable) return;
    FLeftNames += (FLeftNames.empty() ? "" : ";") + LeftColumn.StoredName;
    FRightNames += (FRightNames.empty() ? "" : ";") + RightColumn.StoredName;
}

// FChildrenSorted makes this run at most once per operator, and it does nothing when rows are not
// compared. Each child gets an index on its comparable stored names, all ascending, so both merge
// inputs share one order.
void TSKNAOUnion::SortChildren() {
    // A child's own ORDER BY (a parenthesised block's) must not leave it in another order.
    if (FChildrenSorted || !CompareRows()) return;
    FChildrenSorted = true;
    for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()}) {
        if (Child->IsAOTable() && Child->DistinctApplied()) continue;  // Ordered by SetIndex.
        TStringList Names, AscDesc, CaseIns;
        for (const std::string& Name :
             SplitNameList(Child == FLeftAO.get() ? FLeftNames : FRightNames)) {
            Names.Add(Name);
            AscDesc.Add("ASC");
            CaseIns.Add("CASE");
        }
        bool IsCreated = false;
        TSKNTable& Table = *Child->ResultDataset();
        // IsCreated is filled by the call but not read here; the returned index becomes the
        // table's current order.
        Table.SetIndexName(Table.FindOrCreateIndex(Names, AscDesc, CaseIns, IsCreated));
    }
}

// Returns at once when the side is already shown, so the merge routines can call it on every row.
// Otherwise each link gets that side's dataset and its field number from FFields1 or FFields2,
// while the link's name and type stay the left column's.
void TSKNAOUnion::ShowSide(bool Left) {
    if (FShowLeft == Left) return;
    FShowLeft = Left;
    TSKNTable* Dataset = (Left ? FLeftAO : FRightAO)->ResultDataset();
    const TSKNIntegerArray& Fields = Left ? FFields1 : FFields2;
    for (int32_t i = 0; i < FieldCount(); ++i) {
        FFieldLinks[static_cast<size_t>(i)].Dataset = Dataset;
        FFieldLinks[static_cast<size_t>(i)].FieldNo = Fields[i];
    }
}

// Pairs are compared in order, skipping non-comparable ones, until the first difference; with no
// comparable pair the rows are equal. Left (1,'a') against right (1,'b') is equal on the first
// pair and lower on the second, giving cmprLower. The result is also kept in FCompareResult, which
// NextUnionDistinct reads after its skipping loop.
TSKNCompareResult TSKNAOUnion::CompareUnionRows() {
    TSKNTable& Left = *FLeftAO->ResultDataset();
    TSKNTable& Right = *FRightAO->ResultDataset();
    FCompareResult = cmprEqual;
    for (int32_t i = 0; i < FFields1.ItemCount && FCompareResult == cmprEqual; ++i) {
        if (!FComparable[static_cast<size_t>(i)]) continue;
        try {
            Left.GetFieldValue(FLeftValue, FFields1[i], true);
            Right.GetFieldValue(FRightValue, FFields2[i], true);
            // Without three-valued logic two nulls are equal and a null is the lowest value.
            FCompareResult = FLeftValue.Compare(FRightValue, false, false, false);
        } catch (const Exception& E) {
            // A read or compare failure is re-raised as a set-operation error naming both stored
            // fields and carrying the original message.
            throw ESKNException(
                ecUnionValuesNotComparable, "Cannot compare values for fields: %s, %s. Error: %s",
                {Left.Handle()->FieldDefs()->GetFieldDef(FFields1[i])->Name(),
                 Right.Handle()->FieldDefs()->GetFieldDef(FFields2[i])->Name(), E.Message()});
        }
    }
    return FCompareResult;
}

// ---- Streaming ----

void TSKNAOUnion::InternalFirst() {
    // Sorting comes before First so both children are read in index order. While FFirstTimeCalled
    // is set, the merge routines treat the current rows as unread instead of advancing first.
    SortChildren();
    ShowSide(true);
    FLeftAO->First();
    FRightAO->First();
    FEof = false;
    FFirstTimeCalled = true;
    InternalNext();
    FFirstTimeCalled = false;
}

void TSKNAOUnion::InternalNext() {
    // Once the end is reached, further Next calls leave every position as it is.
    if (FEof) return;
    switch (FUnionType) {
        case autUnion:
            if (FDistinct)
                NextUnionDistinct();
            else
                NextUnionAll();
            return;
        case autIntersect:
            NextIntersect();
            return;
        case autExcept:
            NextExcept();
            return;
    }
    // Reached only for a value outside the three handled operations.
    throw ESKNException(ecUnionTypeInvalid, "Invalid union type = %d",
                        {static_cast<int32_t>(FUnionType)});
}

// The right side is never advanced while the left is shown, so after the switch it is still on its
// first row: left rows L1, L2 and right row R1 give L1, L2, R1, then the end.
void TSKNAOUnion::NextUnionAll() {
    // Every left row, then every right row.
    if (!FFirstTimeCalled) (FShowLeft ? FLeftAO : FRightAO)->Next();
    if (FShowLeft && FLeftAO->Eof()) ShowSide(false);
    FEof = !FShowLeft && FRightAO->Eof();
}

// Left {1,3} and right {1,2} give this trace. First, 1 equals 1 and right moves to 2, then 1 is
// lower and left 1 is shown. Next, left moves to 3, and against 2 it is greater, so right 2 is
// shown. Next, right ends and left 3 is shown. Next, both sides end. The output is 1, 2, 3.
void TSKNAOUnion::NextUnionDistinct() {
    // A merge of the two sorted children; a right row equal to the left row is skipped.
    if (!FFirstTimeCalled) (FShowLeft ? FLeftAO : FRightAO)->Next();
    TSKNAO& Left = *FLeftAO;
    TSKNAO& Right = *FRightAO;
    if (Left.Eof() && Right.Eof()) {
        FEof = true;
        return;
    }
    // When one side has run out, the other is shown for each of its remaining rows without
    // comparison.
    if (Left.Eof() || Right.Eof()) {
        ShowSide(!Left.Eof());
        return;
    }
    while (!Right.Eof() && CompareUnionRows() == cmprEqual) Right.Next();
    // The left row is shown when the right has run out or the left is lower; otherwise the right
    // row is shown, and the left stays for the next step.
    ShowSide(Right.Eof() || FCompareResult == cmprLower);
}

// Links stay on the left side set by InternalFirst, and only the left advances after a match. Left
// {1,1,2} and right {1,3} emit 1, 1: after that, 2 against 1 moves the right to 3, 2 against 3
// moves the left to its end, and the stream ends.
void TSKNAOUnion::NextIntersect() {
    // Every left row that has an equal right row; the right side stays on an equal row.
    TSKNAO& Left = *FLeftAO;
    TSKNAO& Right = *FRightAO;
    if (!FFirstTimeCalled) Left.Next();
    for (;;) {
        if (Left.Eof() || Right.Eof()) {
            FEof = true;
            return;
        }
        switch (CompareUnionRows()) {
            case cmprLower:
                Left.Next();
                break;
            case cmprGreater:
                Right.Next();
                break;
            default:
                return;
        }
    }
}

// Left {1,2,4} and right {2,3} give this trace. 1 is lower than 2 and is emitted. Then 2 equals 2,
// so the left moves to 4. 4 is greater than 2 and then than 3, so the right ends, and 4 is emitted
// because the right has run out. The output is 1, 4.
void TSKNAOUnion::NextExcept() {
    // Every left row that no right row equals.
    TSKNAO& Left = *FLeftAO;
    TSKNAO& Right = *FRightAO;
    if (!FFirstTimeCalled) Left.Next();
    for (;;) {
        if (Left.Eof()) {
            FEof = true;
            return;
        }
        if (Right.Eof()) return;
        switch (CompareUnionRows()) {
            case cmprLower:
                return;
            case cmprGreater:
                Right.Next();
                break;
            default:
                Left.Next();
                break;
        }
    }
}

// FieldList is only read by the constructor and is destroyed when this function returns.
std::unique_ptr<TSKNAO> SKNMakeSetAO(std::unique_ptr<TSKNAO> LeftChild,
                                     std::unique_ptr<TSKNAO> RightChild, TSKNUnionType UnionType,
                                     TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                     bool IsCorresponding, bool bDistinct,
                                     std::unique_ptr<TSKNFields> FieldList) {
    return std::make_unique<TSKNAOUnion>(std::move(LeftChild), std::move(RightChild), UnionType,
                                         ParentQueryAO, ParentCursor, IsCorresponding, bDistinct,
                                         FieldList.get());
}
