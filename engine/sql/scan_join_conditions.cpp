#include "engine/sql/scan_join_conditions.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/sql/expression_field.h"
#include "engine/sql/join_operator.h"
#include "engine/sql/set_operator.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "platform/db/string_list.h"

namespace {

bool IsAndNode(const TSKNExprNode* Node) {
    return Node && Node->Operator == doAND && dynamic_cast<const TSKNExprNodeBoolean*>(Node);
}

// One part is a condition of its own; several are the children of one AND, in order.
std::unique_ptr<TSKNExprNode> Conjunction(std::vector<std::unique_ptr<TSKNExprNode>> Parts) {
    if (Parts.empty()) return nullptr;
    if (Parts.size() == 1) return std::move(Parts.front());
    auto And = std::make_unique<TSKNExprNodeBoolean>(doAND, true, false);
    for (auto& Part : Parts) And->AddChild(std::move(Part));
    return And;
}

// The number of columns of AO and AO2 that Field names; InFirst tells whether one is AO's.
int32_t CountColumns(const TSKNExprNodeField& Field, TSKNAO* AO, TSKNAO* AO2, bool& InFirst) {
    const int32_t First =
        AO->FieldExists(Field.FFieldName, Field.FTableName, true, nullptr, false, false);
    InFirst = First > 0;
    return First +
           AO2->FieldExists(Field.FFieldName, Field.FTableName, true, nullptr, false, false);
}

// An equality of two plain fields, each found once, one in each operator.
bool IsJoinCondition(const TSKNExprNode& Node, TSKNAO* AO1, TSKNAO* AO2) {
    if (Node.Operator != doEQ || !dynamic_cast<const TSKNExprNodeComparison*>(&Node) ||
        Node.ChildCount() != 2)
        return false;
    const TSKNExprNode* Left = Node.Child(0);
    const TSKNExprNode* Right = Node.Child(1);
    if (!TSKNExprNode::CanUseNodeAsField(Left) || !TSKNExprNode::CanUseNodeAsField(Right) ||
        !Left->AsField() || !Right->AsField())
        return false;
    bool LeftInFirst = false, RightInFirst = false;
    const int32_t LeftCount = CountColumns(*Left->AsField(), AO1, AO2, LeftInFirst);
    if (LeftCount > 1)
        throw ESKNException(ecJoinFirstFieldAmbiguous, "Ambiguous field reference to '%s'",
                            {Left->AsField()->FFieldName});
    const int32_t RightCount = CountColumns(*Right->AsField(), AO1, AO2, RightInFirst);
    if (RightCount > 1)
        throw ESKNException(ecJoinSecondFieldAmbiguous, "Ambiguous field reference to '%s'",
                            {Right->AsField()->FFieldName});
    return LeftCount == 1 && RightCount == 1 && LeftInFirst != RightInFirst;
}

void AppendJoinFields(const TSKNExprNode& Node, TSKNFields& FieldList1, TSKNFields& FieldList2) {
    for (int32_t i = 0; i < 2; ++i) {
        const TSKNExprNodeField& Field = *Node.Child(i)->AsField();
        TSKNSelectListItem Item;
        Item.TableName = Field.FTableName;
        Item.FieldName = Field.FFieldName;
        (i == 0 ? FieldList1 : FieldList2).Append(Item);
    }
}

void ReplaceInNode(TSKNExprNode& Node, const std::vector<TSKNSelectListItem>& SelectList,
                   TSKNAO* SourceAO) {
    for (int32_t i = 0; i < Node.ChildCount(); ++i)
        ReplaceInNode(*Node.Child(i), SelectList, SourceAO);
    TSKNExprNodeField* Field = Node.AsField();
    if (!Field) return;
    if (SourceAO && SourceAO->FieldExists(Field->FFieldName, Field->FTableName, false, nullptr,
                                          false, false) > 0)
        return;
    for (const TSKNSelectListItem& Item : SelectList) {
        if (Item.IsExpression || Item.Pseudonym.empty()) continue;
        if (!SameText(Item.Pseudonym, Field->FFieldName)) continue;
        if (!Field->FTableName.empty() && !SameText(Item.TableName, Field->FTableName)) continue;
        Field->FFieldName = Item.FieldName;
        Field->FTableName = Item.TableName;
    }
}

}  // namespace

void ApplyFilterParts(TSKNExpression& Expr, TSKNAO* AO, TSKNAO* ParentQueryAO,
                      TSKNCursor* ParentCursor, bool AllowRecurse, bool ForHavingClause) {
    // An operator whose rows are already built would never evaluate a filter handed to it.
    if (!AO || (AO->IsMaterialized() && !AO->IsAOTable())) return;
    // Parts go as deep as they fit before the rest is offered here, but never below an outer
    // join: a condition on the rows the join pads with nulls holds only after the join. Nor
    // below a set operation: its children are whole blocks, built before any condition over
    // the combined rows is known, and a condition on one side would not hold on the other.
    const auto* Join = dynamic_cast<const TSKNAOJoin*>(AO);
    const bool IsSetOperation = dynamic_cast<const TSKNAOUnion*>(AO) != nullptr;
    if (AllowRecurse && !(Join && Join->OuterJoin()) && !IsSetOperation)
        for (TSKNAO* Child : {AO->LeftAO(), AO->RightAO()})
            if (Child)
                ApplyFilterParts(Expr, Child, ParentQueryAO, ParentCursor, AllowRecurse,
                                 ForHavingClause);
    TSKNExprNode* Root = Expr.RootNode();
    if (!Root) return;
    std::vector<std::unique_ptr<TSKNExprNode>> Parts;
    if (IsAndNode(Root)) {
        for (int32_t i = 0; i < Root->ChildCount();) {
            if (Root->Child(i)->CanBeAssigned(AO, ParentQueryAO, ParentCursor, ForHavingClause))
                Parts.push_back(Root->ExtractChild(i));
            else
                ++i;
        }
        if (Root->ChildCount() == 0) Expr.ReleaseRootNode();
    } else if (Root->CanBeAssigned(AO, ParentQueryAO, ParentCursor, ForHavingClause)) {
        Parts.push_back(Expr.ReleaseRootNode());
    }
    if (!Parts.empty())
        AO->SetFilter(std::make_unique<TSKNExpression>(Conjunction(std::move(Parts))));
}

int32_t ExtractJoinConditions(TSKNExpression& Expr, TSKNAO* AO1, TSKNAO* AO2,
                              TSKNFields& FieldList1, TSKNFields& FieldList2) {
    TSKNExprNode* Root = Expr.RootNode();
    if (!Root || !AO1 || !AO2) return 0;
    if (!IsAndNode(Root)) {
        if (!IsJoinCondition(*Root, AO1, AO2)) return 0;
        AppendJoinFields(*Root, FieldList1, FieldList2);
        Expr.ReleaseRootNode();
        return 1;
    }
    std::vector<int32_t> Taken;
    for (int32_t i = 0; i < Root->ChildCount(); ++i)
        if (IsJoinCondition(*Root->Child(i), AO1, AO2)) {
            AppendJoinFields(*Root->Child(i), FieldList1, FieldList2);
            Taken.push_back(i);
        }
    for (auto It = Taken.rbegin(); It != Taken.rend(); ++It) Root->ExtractChild(*It);
    if (Root->ChildCount() == 0) Expr.ReleaseRootNode();
    return static_cast<int32_t>(Taken.size());
}

void ReplacePseudonyms(TSKNExpression& Expr, const std::vector<TSKNSelectListItem>& SelectList,
                       TSKNAO* SourceAO) {
    if (Expr.RootNode()) ReplaceInNode(*Expr.RootNode(), SelectList, SourceAO);
}
