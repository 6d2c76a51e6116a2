// Taking a WHERE, HAVING or ON condition apart while the operator tree of a SELECT is built:
// the parts each operator can evaluate go to its filter (as deep in the tree as they fit),
// equalities between the columns of two operators become join columns, and select-list
// aliases in the condition become the columns they name. All of these work on the top level
// of the tree: the root, or the direct children of an AND root.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/relational_operator.h"

// Moves every top-level part of Expr that AO can evaluate into AO's filter; with AllowRecurse
// AO's children are offered their parts first (not those of an outer join). An AND root left
// without parts is freed.
void ApplyFilterParts(TSKNExpression& Expr, TSKNAO* AO, TSKNAO* ParentQueryAO,
                      TSKNCursor* ParentCursor, bool AllowRecurse, bool ForHavingClause);

// Takes the top-level equalities of two plain fields, one a column of AO1 and the other of
// AO2, out of Expr (freeing them); each one's first field goes to FieldList1 and its second
// to FieldList2. Answers the number of pairs taken. 10404 / 10405 when the first / second
// field of an equality is found more than once in the two operators.
int32_t ExtractJoinConditions(TSKNExpression& Expr, TSKNAO* AO1, TSKNAO* AO2,
                              TSKNFields& FieldList1, TSKNFields& FieldList2);

// Every field of Expr named by a select-list alias (of the same table when the field names
// one) becomes the column the alias stands for, unless the item is computed. With SourceAO, a
// field that names a real column of SourceAO keeps its name: an alias never hides a column.
void ReplacePseudonyms(TSKNExpression& Expr, const std::vector<TSKNSelectListItem>& SelectList,
                       TSKNAO* SourceAO = nullptr);
