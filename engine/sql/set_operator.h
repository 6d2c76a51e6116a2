// The set operator: UNION, INTERSECT and EXCEPT of two query blocks, each with or without ALL,
// the columns paired by position or by name (CORRESPONDING, optionally with a column list).
// Where rows must be compared both children are read sorted by all paired columns and merged;
// two nulls count as equal and a null as below every value. The result is materialised like
// every operator with children; without ALL it holds each row once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/relational_operator.h"
#include "engine/storage/core/containers.h"

class TSKNCursor;

class TSKNAOUnion : public TSKNAO {
public:
    // Runs both children so that their result columns are known, then pairs them. 10337 for
    // an empty FieldList, 10339 when no pair remains.
    TSKNAOUnion(std::unique_ptr<TSKNAO> LeftChild, std::unique_ptr<TSKNAO> RightChild,
                TSKNUnionType UnionType, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                bool IsCorresponding, bool bDistinct, const TSKNFields* FieldList);

    TSKNUnionType UnionType() const { return FUnionType; }
    // Column LinkNo's name as the left block's select list wrote it (its alias, or the column
    // name in the letter case written); the column's own name is the left child's stored one.
    const std::string& WrittenName(int32_t LinkNo) const {
        return FWrittenNames.at(static_cast<size_t>(LinkNo));
    }

protected:
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override { return FEof; }

private:
    // One shown column of a child's result: its name and number among the shown columns, the
    // stored field it reads and that field's stored name.
    struct TChildColumn {
        std::string Name;
        int32_t ShownNo = -1;
        int32_t FieldNo = -1;
        std::string StoredName;
        std::string WrittenName;
    };
    static std::vector<TChildColumn> ChildColumns(TSKNAO& Child);
    void AddUnionFieldPair(TSKNAO& Left, const TChildColumn& LeftColumn, TSKNAO& Right,
                           const TChildColumn& RightColumn);
    bool CompareRows() const { return FUnionType != autUnion || FDistinct; }
    // Each child is read sorted by its paired columns.
    void SortChildren();
    // Points every link at the left or the right child's current row.
    void ShowSide(bool Left);
    TSKNCompareResult CompareUnionRows();

    void NextUnionAll();
    void NextUnionDistinct();
    void NextIntersect();
    void NextExcept();

    bool FEof = false;
    TSKNUnionType FUnionType = autUnion;
    // Without ALL: each row once.
    bool FDistinct = false;
    TSKNIntegerArray FFields1;
    TSKNIntegerArray FFields2;
    // Per pair: its values can be ordered and compared.
    std::vector<bool> FComparable;
    std::vector<std::string> FWrittenNames;
    std::string FLeftNames;
    std::string FRightNames;
    TSKNCompareResult FCompareResult = cmprEqual;
    bool FFirstTimeCalled = false;
    bool FShowLeft = true;
    bool FChildrenSorted = false;
    TSKNVariant FLeftValue;
    TSKNVariant FRightValue;
};
