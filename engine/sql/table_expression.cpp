#include "engine/sql/table_expression.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/core/cursor.h"
#include "platform/db/string_list.h"

// ---- Columns from the child ----

TSKNAOChildColumns::TSKNAOChildColumns(std::unique_ptr<TSKNAO> Child)
    : TSKNAO(std::move(Child), nullptr, "", "") {
    FIsMaterialized = false;
    if (FLeftAO->HasSetResultFields()) {
        const TSKNIntegerArray& Order = FLeftAO->ResultFieldsOrder();
        for (int32_t i = 0; i < Order.ItemCount; ++i) AddChildFieldLink(Order[i], true);
    } else {
        for (int32_t LinkNo = 0; LinkNo < FLeftAO->FieldCount(); ++LinkNo)
            AddChildFieldLink(LinkNo, false);
    }
}

void TSKNAOChildColumns::AddChildFieldLink(int32_t ChildLinkNo, bool SkipHidden) {
    const TSKNFieldLink& Source = FLeftAO->FieldLink(ChildLinkNo);
    const bool ChildHasResultFields = FLeftAO->HasSetResultFields();
    if (SkipHidden && ChildHasResultFields && Source.IsHidden) return;
    TSKNFieldLink& Link = FFieldLinks.emplace_back();
    Link.AO = FLeftAO.get();
    Link.FieldNo = ChildLinkNo;
    Link.IsHidden = Source.IsHidden;
    Link.FieldName =
        ChildHasResultFields && !Source.DisplayName.empty() ? Source.DisplayName : Source.FieldName;
    Link.CopyColumnType(Source);
}

void TSKNAOChildColumns::HandTopRowCountToChild(int32_t FirstRowNo, int32_t TopRowCount) {
    if (!FLeftAO) return;
    // This operator skips the leading rows itself, so the child, where it keeps the count,
    // keeps every row up to the last one wanted here; skipping in both would lose rows.
    const int64_t Skipped = FirstRowNo > 1 ? FirstRowNo - 1 : 0;
    const int64_t Wanted = TopRowCount < 0 ? TopRowCount : Skipped + TopRowCount;
    FLeftAO->SetTopRowCount(1, static_cast<int32_t>(std::min<int64_t>(Wanted, INT32_MAX)));
}

bool TSKNAOChildColumns::KeepsTopRowCount() const {
    return !FDistinctApplied && !(FResultIndexFieldsList && FResultIndexFieldsList->Count() > 0);
}

// ---- Table expression ----

TSKNAOTableExpr::TSKNAOTableExpr(std::unique_ptr<TSKNAO> Child)
    : TSKNAOChildColumns(std::move(Child)) {}

void TSKNAOTableExpr::SetTopRowCount(int32_t FirstRowNo, int32_t TopRowCount) {
    if (!KeepsTopRowCount()) return;
    TSKNAO::SetTopRowCount(FirstRowNo, TopRowCount);
    HandTopRowCountToChild(FirstRowNo, TopRowCount);
}

void TSKNAOTableExpr::Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    bool TookOrderBy = false;
    if (auto* Table = SKNCastTo<TSKNAOTable>(FLeftAO.get())) {
        std::unique_ptr<TStringList> Names, AscDesc, CaseIns;
        if (Table->TransferIndexToParentIfNeeded(Names, AscDesc, CaseIns)) {
            FResultIndexFieldsList = std::move(Names);
            FResultIndexAscDescFieldsList = std::move(AscDesc);
            FResultIndexCaseInsFieldsList = std::move(CaseIns);
            TookOrderBy = true;
        }
    }
    std::vector<int32_t> Carried;
    if (FResultIndexFieldsList && FLeftAO) ResolveOrderByNames(Carried);
    // A count kept before the ORDER BY arrived would cut the rows in the stored table's order,
    // and ordering the stored table is what taking the ORDER BY over avoids: the whole copy is
    // sorted, and the TOP step above keeps its first rows.
    if (TookOrderBy) {
        FTopRowCount = -1;
        FFirstRowNo = -1;
    }
    TSKNAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
    if (!Carried.empty() && FResultFieldsOrder.ItemCount == 0) HideCarriedColumns(Carried);
    // A kept table operator gives back its locks after the copy; its table stays open only
    // where nothing that needs it waits on it (TSKNAOTable::ParkAfterRun).
    if (FKeepsChildren && FIsMaterialized && FLeftAO)
        static_cast<TSKNAOTable*>(FLeftAO.get())->ParkAfterRun();
}

void TSKNAOTableExpr::ResolveOrderByNames(std::vector<int32_t>& Carried) {
    for (int i = 0; i < FResultIndexFieldsList->Count(); ++i) {
        std::string Entry = FResultIndexFieldsList->Strings(i);
        int32_t LinkNo = -1;
        if (FindFieldInFieldLinks(Entry, LinkNo)) continue;
        int32_t ChildLinkNo = -1;
        if (!FLeftAO->FindFieldInFieldLinks(Entry, ChildLinkNo)) continue;
        const std::string& DisplayName = FLeftAO->FieldLink(ChildLinkNo).DisplayName;
        if (!DisplayName.empty()) {
            Entry = DisplayName;
            FResultIndexFieldsList->SetStrings(i, Entry);
            if (FindFieldInFieldLinks(Entry, LinkNo)) continue;
        }
        // The copy must hold the column to be sorted by it, so the link is visible whatever
        // the child's link is; the result's projection leaves it out.
        AddChildFieldLink(ChildLinkNo, false);
        FFieldLinks.back().IsHidden = false;
        Carried.push_back(FieldCount() - 1);
    }
}

void TSKNAOTableExpr::HideCarriedColumns(const std::vector<int32_t>& Carried) {
    TStringList Names, Aliases;
    for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) {
        const TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(LinkNo)];
        if (Link.IsHidden) continue;
        bool IsCarried = false;
        for (int32_t Number : Carried) IsCarried = IsCarried || Number == LinkNo;
        if (IsCarried) continue;
        Names.Add(Link.FieldName);
        Aliases.Add("");
    }
    FResultDataset->ApplyProjection(Names, Aliases);
}

// ---- Running again ----

bool TSKNAOTableExpr::KeepForRunAgain() {
    auto* Table = dynamic_cast<TSKNAOTable*>(FLeftAO.get());
    if (FIsMaterialized || FRightAO || FFilterExpr || FTopRowCount >= 0 || FFirstRowNo >= 0 ||
        !Table)
        return false;
    // DISTINCT reads the ORDER BY lists too: an ordered DISTINCT is built anew each run.
    const bool Ordered = FResultIndexFieldsList || FLeftAO->HasOrderBy();
    if (Ordered && (FDistinctApplied || FLeftAO->DistinctApplied())) return false;
    for (const TSKNFieldLink& Link : FFieldLinks)
        if (Link.IsExpression || Link.Expr || Link.IsAggregate) return false;
    FBuiltLinks.clear();
    for (const TSKNFieldLink& Link : FFieldLinks) FBuiltLinks.push_back(Link.PlainCopy());
    // The ORDER BY lists, this operator's and the table's, are used up by a run (the copy is
    // sorted by them, or the table takes the index they name): each run starts from copies.
    FKeptOrderBy.Keep(FResultIndexFieldsList.get(), FResultIndexAscDescFieldsList.get(),
                      FResultIndexCaseInsFieldsList.get());
    Table->KeepOrderBy();
    FKeepsChildren = true;
    return true;
}

bool TSKNAOTableExpr::ReadyToRunAgain() {
    if (!FKeepsChildren || !FLeftAO || !FIsMaterialized || FFieldLinks.size() < FBuiltLinks.size())
        return false;
    auto* Table = static_cast<TSKNAOTable*>(FLeftAO.get());
    // The table is opened as the operator was built over it, or the statement is built anew.
    if (!Table->ReopenAsRemembered()) return false;
    Table->RestoreOrderBy();
    FKeptOrderBy.Restore(FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                         FResultIndexCaseInsFieldsList);
    // The columns the last run carried for sorting are carried again as the ORDER BY is read.
    FFieldLinks.erase(FFieldLinks.begin() + static_cast<std::ptrdiff_t>(FBuiltLinks.size()),
                      FFieldLinks.end());
    LetGoOfLastCopy();
    for (size_t i = 0; i < FBuiltLinks.size(); ++i) FFieldLinks[i].TakePlain(FBuiltLinks[i]);
    FIsMaterialized = false;
    return true;
}

void TSKNAOTableExpr::LetGoOfKept() {
    FKeepsChildren = false;
    FBuiltLinks.clear();
    FKeptOrderBy.Keep(nullptr, nullptr, nullptr);
    if (!FIsMaterialized) return;
    FLeftAO.reset();
    FRightAO.reset();
}

// ---- TOP ----

TSKNAOSQLTopRowCount::TSKNAOSQLTopRowCount(std::unique_ptr<TSKNAO> Child)
    : TSKNAOChildColumns(std::move(Child)) {}

void TSKNAOSQLTopRowCount::SetTopRowCount(int32_t FirstRowNo, int32_t TopRowCount) {
    TSKNAO::SetTopRowCount(FirstRowNo, TopRowCount);
    HandTopRowCountToChild(FirstRowNo, TopRowCount);
}
