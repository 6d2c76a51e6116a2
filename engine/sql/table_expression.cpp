#include "engine/sql/table_expression.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/components/engine_error.h"
#include "engine/components/kept_tables.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/pending_rows.h"
#include "engine/storage/tables/temporary_engine.h"
#include "platform/db/string_list.h"

namespace {

// The rows a result copies at its open when it copies them as they are read: a grid's first
// page. Each later step past the rows copied copies more, four times as many each time up to
// the last count.
constexpr int64_t SFirstRowsAsRead = 64;
constexpr int64_t SMostRowsAsRead = 16384;

// The rows of a table expression's child, a table operator standing on the first row not
// copied yet, copied into the expression's result table as the result is read. The child's
// table stays open meanwhile; it is closed once the last row is copied unless the statement
// keeps it.
class TRowsAsRead final : public TSKNPendingRows {
public:
    using TSources = std::vector<std::pair<TSKNDataSet*, int32_t>>;

    TRowsAsRead(TSKNAO& Child, TSKNTable& Result, const void* Stored, TSources Sources,
                bool ClosesChild)
        : FChild(Child),
          FResult(Result),
          FStored(Stored),
          FSources(std::move(Sources)),
          FClosesChild(ClosesChild) {}
    ~TRowsAsRead() override { SKNRemovePendingRows(this); }
    TRowsAsRead(const TRowsAsRead&) = delete;
    TRowsAsRead& operator=(const TRowsAsRead&) = delete;

    // After the first rows are copied, some left.
    void Start() {
        auto* Cursor = SKNCastTo<TSKNLocalCursor>(FResult.Handle());
        FStore = Cursor ? SKNCastTo<TSKNTemporaryTableData>(Cursor->TableData()) : nullptr;
        // A result table is always a temporary one; a copy that cannot go on is refused
        // rather than shown short.
        if (FStore == nullptr)
            throw ESKNException(ecAOResultIndexDatasetMissing, "Nil pointer occured");
        // Without a view of its own the child shows every row of its table: the result's count
        // is known without copying them.
        if (TSKNCursor* Stored = FChild.ResultDataset()->Handle(); !Stored->IsViewRestricted())
            FKnownCount = FChild.ResultDataset()->RecordCount();
        SKNAddPendingRows(FStored, FStore, this);
    }

    int64_t KnownCount() const override { return FKnownCount; }

    bool More() override {
        std::lock_guard Guard(FLock);
        if (FDone) return false;
        auto* Cursor = SKNCastTo<TSKNLocalCursor>(FResult.Handle());
        if (!FResult.Active() || Cursor == nullptr || Cursor->TableData() != FStore) {
            // The result is closed: nobody reads what is left.
            Finish();
            return false;
        }
        TSKNCursor& Dest = *Cursor;
        // The reader's place and record stay as they were.
        const TSKNPageItemID PlaceID = Dest.CurrentRecordID;
        const bool AtFirst = Dest.FirstPosition;
        const bool AtLast = Dest.LastPosition;
        uint8_t* Shown = Dest.CurrentRecordBuffer();
        auto PutBack = [&] {
            Dest.SetCurrentRecordBuffer(Shown);
            Dest.CurrentRecordID = PlaceID;
            Dest.FirstPosition = AtFirst;
            Dest.LastPosition = AtLast;
        };
        FRecord.assign(static_cast<size_t>(Dest.RecordBufferSize()), 0);
        int64_t Copied = 0;
        try {
            for (; Copied < FBatch && !FChild.Eof(); ++Copied, FChild.Next()) {
                Dest.InternalInitRecord(FRecord.data(), true);
                Dest.SetCurrentRecordBuffer(FRecord.data());
                for (size_t DestNo = 0; DestNo < FSources.size(); ++DestNo) {
                    auto [Source, SourceFieldNo] = FSources[DestNo];
                    TSKNCursor* SourceCursor = Source->Handle();
                    SourceCursor->SetCurrentRecordBuffer(Source->GetActiveRecordBuffer());
                    SourceCursor->CopyFieldValue(SourceFieldNo, true, static_cast<int32_t>(DestNo),
                                                 &Dest);
                }
                if (!FStore->AppendRecord(&Dest, FRecord.data()))
                    RaiseEngineError(cecInsertRefused, {});
            }
        } catch (...) {
            PutBack();
            Finish();
            throw;
        }
        PutBack();
        FBatch = std::min(FBatch * 4, SMostRowsAsRead);
        if (FChild.Eof()) Finish();
        return Copied > 0;
    }

    // The statement no longer keeps the child: its table closes once the last row is copied.
    void CloseChildWhenDone() {
        std::lock_guard Guard(FLock);
        FClosesChild = true;
    }

    void All() override {
        std::lock_guard Guard(FLock);
        if (FDone) return;
        SKNResultRowsAsReadFinished.fetch_add(1, std::memory_order_relaxed);
        FBatch = SMostRowsAsRead;
        while (More()) {
        }
        Finish();
    }

private:
    void Finish() {
        if (FDone) return;
        FDone = true;
        SKNRemovePendingRows(this);
        if (!FClosesChild) return;
        try {
            FChild.CloseTables();
        } catch (...) {
            // The rows are all copied; the table closes with the statement at the latest.
        }
    }

    TSKNAO& FChild;
    TSKNTable& FResult;
    const void* FStored;
    TSources FSources;
    bool FClosesChild;
    TSKNTemporaryTableData* FStore = nullptr;
    std::vector<uint8_t> FRecord;
    int64_t FBatch = SFirstRowsAsRead * 4;
    bool FDone = false;
    int64_t FKnownCount = -1;
    std::recursive_mutex FLock;
};

}  // namespace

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

bool TSKNAOTableExpr::MayCopyRowsAsRead(bool IsRootAO) const {
    auto* Table = SKNCastTo<TSKNAOTable>(FLeftAO.get());
    if (!IsRootAO || !SKNResultRowsAsRead() || !SKNResultAppend() || Table == nullptr || FRightAO ||
        FFilterExpr || FTopRowCount >= 0 || FFirstRowNo >= 0 || FDistinctApplied ||
        Table->DistinctApplied() || !FResultTableName.empty() ||
        Table->ResultDataset() == nullptr || !SKNTableMayStayOpen(*Table->ResultDataset()))
        return false;
    // Only what a record holds in place is copied so: no computed column, no BLOB.
    for (const TSKNFieldLink& Link : FFieldLinks)
        if (!Link.IsHidden && (Link.IsExpression || Link.Expr || Link.IsAggregate ||
                               IsBlobAdvancedFieldType(Link.FieldType)))
            return false;
    auto* Cursor = SKNCastTo<TSKNLocalCursor>(Table->ResultDataset()->Handle());
    return Cursor != nullptr && Cursor->TableData() != nullptr &&
           SKNCastTo<TSKNTemporaryTableData>(Cursor->TableData()) == nullptr;
}

void TSKNAOTableExpr::ChildrenExecuted() {
    if (!FCopiesRowsAsRead) return;
    FRowSources.clear();
    for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) {
        if (FFieldLinks[static_cast<size_t>(LinkNo)].IsHidden) continue;
        TSKNDataSet* Source = nullptr;
        int32_t SourceFieldNo = -1;
        // An empty view is copied at once, as any other.
        if (!GetFieldDatasetAndFieldNo(LinkNo, Source, SourceFieldNo) || !Source->Handle()) return;
        FRowSources.emplace_back(Source, SourceFieldNo);
    }
    // The fill stops after the first rows, the child standing on the next one.
    FKeepsChildForRows = true;
    FTopRowCount = SFirstRowsAsRead;
}

// Once the first rows are copied: the others are copied as they are read where there are any.
void TSKNAOTableExpr::StartRowsAsRead() {
    if (!std::exchange(FKeepsChildForRows, false)) return;
    auto* Stored = SKNCastTo<TSKNLocalCursor>(FLeftAO->ResultDataset()->Handle());
    if (!FLeftAO->Eof() && Stored != nullptr && Stored->TableData() != nullptr) {
        auto Rows = std::make_unique<TRowsAsRead>(*FLeftAO, *FResultDataset, Stored->TableData(),
                                                  FRowSources, !FKeepsChildren);
        Rows->Start();
        FRowsAsRead = std::move(Rows);
        SKNResultRowsAsReadRuns.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Every row is copied already.
    if (!FKeepsChildren) FLeftAO.reset();
}

void TSKNAOTableExpr::Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    FRowsAsRead.reset();
    const bool MayCopyAsRead = MayCopyRowsAsRead(IsRootAO);
    bool TookOrderBy = false;
    if (auto* Table = SKNCastTo<TSKNAOTable>(FLeftAO.get())) {
        std::unique_ptr<TStringList> Names, AscDesc, CaseIns;
        if (Table->TransferIndexToParentIfNeeded(Names, AscDesc, CaseIns, MayCopyAsRead)) {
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
    // Rows are copied as they are read only in an order the table itself gives.
    FCopiesRowsAsRead = MayCopyAsRead && !TookOrderBy &&
                        !(FResultIndexFieldsList && FResultIndexFieldsList->Count() > 0);
    try {
        TSKNAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
    } catch (...) {
        FCopiesRowsAsRead = false;
        FKeepsChildForRows = false;
        throw;
    }
    FCopiesRowsAsRead = false;
    StartRowsAsRead();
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
    // A child still read for the rows left stays until they are copied; its table closes then.
    if (FRowsAsRead) {
        static_cast<TRowsAsRead&>(*FRowsAsRead).CloseChildWhenDone();
        return;
    }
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
