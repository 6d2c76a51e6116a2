// How the SELECT tree builder makes the operators that combine other operators: joins, the
// set operations (UNION, INTERSECT, EXCEPT) and grouping. The builder reaches them only
// through these three makers, so each operator lives in its own file and the builder does not
// depend on how one is made. Every maker takes its children over and gives the new operator
// to the caller, who owns the tree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/relational_operator.h"
#include "engine/storage/core/containers.h"

class TSKNCursor;

// TSKNJoinType (ajtCross .. ajtFullOuter) and TSKNUnionType (autUnion, autIntersect,
// autExcept) are the engine's own, in containers.h.

// A join of LeftChild and RightChild. FieldList1 and FieldList2 are the key columns, pairwise
// (nil or empty without key pairs); JoinCondition is the further condition of an outer join
// (nil: none). A natural join pairs the columns of equal names itself and gets no lists.
std::unique_ptr<TSKNAO> SKNMakeJoinAO(std::unique_ptr<TSKNAO> LeftChild,
                                      std::unique_ptr<TSKNAO> RightChild, TSKNJoinType JoinType,
                                      bool IsNatural, std::unique_ptr<TSKNFields> FieldList1,
                                      std::unique_ptr<TSKNFields> FieldList2,
                                      std::unique_ptr<TSKNExpression> JoinCondition);

// UNION, INTERSECT or EXCEPT of the two blocks' trees; bDistinct is true without ALL.
// FieldList holds the CORRESPONDING BY column names (nil without BY). ParentQueryAO and
// ParentCursor are the outer query's when the expression is a subquery (nil otherwise).
std::unique_ptr<TSKNAO> SKNMakeSetAO(std::unique_ptr<TSKNAO> LeftChild,
                                     std::unique_ptr<TSKNAO> RightChild, TSKNUnionType UnionType,
                                     TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                     bool IsCorresponding, bool bDistinct,
                                     std::unique_ptr<TSKNFields> FieldList);

// The grouping step over Child: the GROUP BY columns in FieldList (nil or empty: one group
// over all rows). SelectList is the block's select list, read here (its aliases name group
// columns); the builder sets it on the new operator afterwards with SetResultFields.
std::unique_ptr<TSKNAO> SKNMakeGroupByAO(std::unique_ptr<TSKNAO> Child,
                                         const std::vector<TSKNSelectListItem>& SelectList,
                                         std::unique_ptr<TSKNFields> FieldList);
