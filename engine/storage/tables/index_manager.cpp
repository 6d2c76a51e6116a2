// The index manager of one table.

#include "engine/storage/tables/index_manager.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "engine/storage/btree/record_index.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/table_data.h"
#include "platform/os/text.h"

namespace {

std::atomic<bool> GrowAlongPrefix{true};
std::atomic<int64_t> GrownAlongPrefix{0};

// The records the first step of a growing index takes at least; each later step takes twice
// what the one before did, up to the most.
constexpr int64_t FirstGrowth = 64;
constexpr int64_t LargestGrowth = 1024;
// Once a growing index holds more than this share of the table's records (one in so many), the
// rest comes as a whole index's build does.
constexpr int64_t GrowthShareOfTable = 32;

// Whether a column of the type orders by its value as an index key holds it whole.
bool KeyHoldsWholeValue(TSKNBaseFieldType Type) {
    return IsNumericBaseFieldType(Type) || IsDateTimeBaseFieldType(Type) || Type == bftLogical;
}

}  // namespace

void SKNSetTemporaryIndexesGrowAlongPrefix(bool Value) { GrowAlongPrefix.store(Value); }

int64_t SKNTemporaryIndexesGrownAlongPrefix() { return GrownAlongPrefix.load(); }

TSKNBaseIndexManager::TSKNBaseIndexManager(TSKNTableData* TableData,
                                           TSKNPageManager* TempPageManager)
    : FTableData(TableData),
      FIndexDefs(std::make_unique<TSKNIndexDefs>()),
      FPageManager(TableData ? TableData->PageManager() : nullptr),
      FTemporaryPageManager(TempPageManager) {}

TSKNBaseIndexManager::~TSKNBaseIndexManager() {
    // Close the first open index until none is left, as a closing index may look at the list.
    while (!FOpenIndexList.empty()) FOpenIndexList.erase(FOpenIndexList.begin());
}

void TSKNBaseIndexManager::LoadMetadata(TStream& Stream) { FIndexDefs->LoadFromStream(Stream); }

void TSKNBaseIndexManager::SaveMetadata(TStream& Stream) { FIndexDefs->SaveToStream(Stream); }

void TSKNBaseIndexManager::CreateIndexDefs(const TSKNIndexDefs& aIndexDefs) {
    FIndexDefs->Assign(aIndexDefs);
}

TSKNPageManager* TSKNBaseIndexManager::GetPageManager(const TSKNIndex& Index) {
    const TSKNIndexDef* Def = Index.IndexDef();
    return Def && Def->Temporary() ? FTemporaryPageManager : FPageManager;
}

const TSKNFieldDefs* TSKNBaseIndexManager::KeyFieldDefs() const {
    const TSKNBaseFieldManager* Fields = FTableData ? FTableData->FieldManager() : nullptr;
    return Fields ? &Fields->FieldDefs() : nullptr;
}

int32_t TSKNBaseIndexManager::KeyRecordBufferSize() const { return FTableData->RecordBufferSize(); }

void TSKNBaseIndexManager::GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo) {
    TSKNBaseRecordManager* Records = FTableData ? FTableData->RecordManager() : nullptr;
    if (Records == nullptr) {
        NavigationInfo.GetRecordResult = grrError;
        return;
    }
    Records->GetRecordBuffer(SessionID, NavigationInfo);
}

bool TSKNBaseIndexManager::KeyTableState(int32_t& State) const {
    const TSKNBaseRecordManager* Records = FTableData ? FTableData->RecordManager() : nullptr;
    if (Records == nullptr) return false;
    State = Records->TableState();
    return true;
}

std::unique_ptr<TSKNIndex> TSKNBaseIndexManager::CreateIndexObject(const TSKNIndexDef& IndexDef) {
    if (IndexDef.IndexType() == itBTree) return std::make_unique<TSKNBTreeRecordIndex>(this);
    throw ESKNException(ecIndexKindMissing, "No index kind serves index '%s' of type %d",
                        {IndexDef.Name(), static_cast<int>(IndexDef.IndexType())});
}

TSKNIndex* TSKNBaseIndexManager::FindOpenIndex(int32_t IndexID) {
    if (!FGrowths.empty()) FinishGrowth(IndexID);
    for (const auto& Index : FOpenIndexList)
        if (Index->IndexDef() && Index->IndexDef()->ObjectID() == IndexID) return Index.get();
    return nullptr;
}

TSKNIndex* TSKNBaseIndexManager::OpenIndex(int32_t IndexID) {
    if (!FGrowths.empty()) FinishGrowth(IndexID);
    return OpenIndexAsItStands(IndexID);
}

TSKNIndex* TSKNBaseIndexManager::OpenIndexAsItStands(int32_t IndexID) {
    for (const auto& Index : FOpenIndexList)
        if (Index->IndexDef() && Index->IndexDef()->ObjectID() == IndexID) return Index.get();
    auto* Def = static_cast<TSKNIndexDef*>(FIndexDefs->GetDefByObjectId(IndexID));
    if (Def == nullptr) throw ESKNException(ecIndexNotFound, "Index not found");
    std::unique_ptr<TSKNIndex> Index = CreateIndexObject(*Def);
    Index->OpenIndex(*Def);
    FOpenIndexList.push_back(std::move(Index));
    return FOpenIndexList.back().get();
}

void TSKNBaseIndexManager::CloseIndex(int32_t IndexID) {
    auto It = std::find_if(FOpenIndexList.begin(), FOpenIndexList.end(), [&](const auto& Index) {
        return Index->IndexDef() && Index->IndexDef()->ObjectID() == IndexID;
    });
    if (It != FOpenIndexList.end()) FOpenIndexList.erase(It);
}

void TSKNBaseIndexManager::DeleteIndexDef(int32_t IndexID) {
    const int32_t Number = FIndexDefs->GetDefNumberByObjectId(IndexID);
    if (Number >= 0) FIndexDefs->Delete(Number);
}

void TSKNBaseIndexManager::BuildIndex(TSKNCursor* Cursor, TSKNIndexDef& Def,
                                      const std::vector<TSKNPageItemID>* Only, int64_t Limit) {
    const int32_t IndexID = Def.ObjectID();
    try {
        std::unique_ptr<TSKNIndex> Transient = CreateIndexObject(Def);
        auto* BTree =
            Only || Limit >= 0 ? dynamic_cast<TSKNBTreeRecordIndex*>(Transient.get()) : nullptr;
        if (BTree)
            BTree->CreateIndexOver(Cursor, Def, Only, Limit);
        else
            Transient->CreateIndex(Cursor, Def);
        auto* Stored = static_cast<TSKNIndexDef*>(FIndexDefs->GetDefByObjectId(IndexID));
        if (Stored && Stored != &Def) Stored->Assign(Def);
    } catch (...) {
        CloseIndex(IndexID);
        DeleteIndexDef(IndexID);
        throw;
    }
}

int32_t TSKNBaseIndexManager::CreateIndex(TSKNCursor* Cursor, TSKNIndexDef& IndexDef,
                                          const std::vector<TSKNPageItemID>* Only, int64_t Limit) {
    IndexDef.SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
    auto Copy = std::make_unique<TSKNIndexDef>();
    Copy->Assign(IndexDef);
    FIndexDefs->InternalAdd(std::move(Copy));
    BuildIndex(Cursor, IndexDef, Only, Limit);
    return IndexDef.ObjectID();
}

void TSKNBaseIndexManager::CreateIndexesByIndexDefs(TSKNCursor* Cursor) {
    // By object ID, since a failed build takes its definition out of the list.
    std::vector<int32_t> IDs;
    for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i)
        IDs.push_back(FIndexDefs->GetDef(i)->ObjectID());
    // A failed build does not stop the later ones: no definition stays without its index.
    std::exception_ptr FirstFailure;
    for (int32_t ID : IDs) {
        auto* Def = static_cast<TSKNIndexDef*>(FIndexDefs->GetDefByObjectId(ID));
        if (Def == nullptr) continue;
        try {
            BuildIndex(Cursor, *Def);
        } catch (...) {
            if (!FirstFailure) FirstFailure = std::current_exception();
        }
    }
    if (FirstFailure) std::rethrow_exception(FirstFailure);
}

void TSKNBaseIndexManager::DropIndex(int32_t SessionID, int32_t IndexID) {
    ForgetGrowth(IndexID);
    // An index growing along this one takes the rest of its records while it can.
    std::vector<int32_t> Along;
    for (const auto& [ID, Growth] : FGrowths)
        if (Growth.AlongID == IndexID) Along.push_back(ID);
    for (const int32_t ID : Along) FinishGrowth(ID);
    OpenIndex(IndexID)->DropIndex(SessionID);
    CloseIndex(IndexID);
    DeleteIndexDef(IndexID);
}

void TSKNBaseIndexManager::DropAllIndexes(int32_t SessionID) {
    while (FIndexDefs->GetCount() > 0) DropIndex(SessionID, FIndexDefs->GetDef(0)->ObjectID());
}

void TSKNBaseIndexManager::DropTemporaryIndexes(int32_t SessionID) {
    for (int32_t i = FIndexDefs->GetCount() - 1; i >= 0; --i)
        if (i < FIndexDefs->GetCount() && FIndexDefs->GetIndexDef(i)->Temporary())
            DropIndex(SessionID, FIndexDefs->GetIndexDef(i)->ObjectID());
}

void TSKNBaseIndexManager::EmptyIndex(int32_t SessionID, int32_t IndexID) {
    ForgetGrowth(IndexID);
    OpenIndex(IndexID)->EmptyIndex(SessionID);
    CloseIndex(IndexID);
}

void TSKNBaseIndexManager::EmptyAllIndexes(int32_t SessionID) {
    for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i)
        EmptyIndex(SessionID, FIndexDefs->GetDef(i)->ObjectID());
}

bool TSKNBaseIndexManager::IsIndexExists(const TStrings& FieldNames, const TStrings& AscDescList,
                                         const TStrings& CaseSensitivityList, int32_t SessionID,
                                         const TSKNFieldDefs* FieldDefs) const {
    return FIndexDefs->IsIndexExists(&FieldNames, &AscDescList, &CaseSensitivityList, SessionID,
                                     FieldDefs);
}

int32_t TSKNBaseIndexManager::FindIndex(const TStrings& FieldNames, const TStrings& AscDescList,
                                        const TStrings& CaseSensitivityList, int32_t SessionID,
                                        const TSKNFieldDefs* FieldDefs) const {
    return FIndexDefs->FindIndex(&FieldNames, &AscDescList, &CaseSensitivityList, SessionID,
                                 FieldDefs);
}

int32_t TSKNBaseIndexManager::RecordTableState() const {
    const TSKNBaseRecordManager* Records = FTableData ? FTableData->RecordManager() : nullptr;
    return Records ? Records->TableState() : 0;
}

int32_t TSKNBaseIndexManager::CreateTemporaryIndex(TSKNCursor* Cursor,
                                                   const TStrings& FieldNamesList,
                                                   const TStrings& AscDescList,
                                                   const TStrings& CaseSensitivityList) {
    TSKNIndexDef Def;
    MakeTemporaryDef(Def, Cursor, FieldNamesList, AscDescList, CaseSensitivityList);
    TGrowth Growth;
    const int32_t Along = GrowAlongPrefix.load(std::memory_order_relaxed) &&
                                  !FIndexBuildsDeferred && Cursor != nullptr
                              ? IndexToGrowAlong(Def, Growth.Backward, Growth.KeyColumns)
                              : -1;
    if (Along < 0) return CreateIndex(Cursor, Def);
    // Made empty; its reader's steps fill it.
    const std::vector<TSKNPageItemID> None;
    const int32_t IndexID = CreateIndex(Cursor, Def, &None);
    Growth.AlongID = Along;
    Growth.SessionID = TSKNTableData::SessionIDOf(Cursor);
    Growth.NextBatch = FirstGrowth;
    FGrowths[IndexID] = Growth;
    GrownAlongPrefix.fetch_add(1, std::memory_order_relaxed);
    return IndexID;
}

int32_t TSKNBaseIndexManager::IndexToGrowAlong(const TSKNIndexDef& Def, bool& Backward,
                                               int32_t& KeyColumns) const {
    const TSKNFieldDefs* Fields = KeyFieldDefs();
    if (Fields == nullptr || FTableData == nullptr || FTableData->RecordManager() == nullptr)
        return -1;
    // Records are read into plain buffers, which hold no BLOB of their own.
    for (int32_t i = 0; i < Fields->GetCount(); ++i)
        if (IsBlobBaseFieldType(Fields->GetFieldDef(i)->BaseFieldType()) ||
            Fields->GetFieldDef(i)->BaseFieldType() == bftBFile)
            return -1;
    for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
        const TSKNIndexDef& Stored = *FIndexDefs->GetIndexDef(i);
        const int32_t Count = Stored.ColumnCount();
        if (Stored.Temporary() || Stored.Partial() || Stored.IndexType() != itBTree || Count == 0 ||
            Count >= Def.ColumnCount() || FGrowths.count(Stored.ObjectID()) > 0)
            continue;
        bool Same = true;
        bool Turned = true;
        bool Fits = true;
        for (int32_t c = 0; c < Count && Fits; ++c) {
            const TSKNIndexColumn& Have = *Stored.GetIndexColumn(c);
            const TSKNIndexColumn& Want = *Def.GetIndexColumn(c);
            const TSKNFieldDef* Field = Fields->GetFieldDefByName(Have.FieldName());
            Fits = AnsiLowerCase(Have.FieldName()) == AnsiLowerCase(Want.FieldName()) &&
                   Have.CaseInsensitive() == Want.CaseInsensitive() && Field != nullptr &&
                   KeyHoldsWholeValue(Field->BaseFieldType());
            Same = Same && Have.Descending() == Want.Descending();
            Turned = Turned && Have.Descending() != Want.Descending();
        }
        if (!Fits || !(Same || Turned)) continue;
        Backward = !Same;
        KeyColumns = Count;
        return Stored.ObjectID();
    }
    return -1;
}

bool TSKNBaseIndexManager::Grow(int32_t IndexID, int64_t AtLeast) {
    const auto Found = FGrowths.find(IndexID);
    if (Found == FGrowths.end()) return false;
    TGrowth Growth = Found->second;
    // While it grows, whatever opens it takes it as it stands.
    FGrowths.erase(Found);
    auto* Def = static_cast<TSKNIndexDef*>(FIndexDefs->GetDefByObjectId(IndexID));
    auto* Index = dynamic_cast<TSKNBTreeRecordIndex*>(OpenIndexAsItStands(IndexID));
    TSKNIndex* Along = OpenIndexAsItStands(Growth.AlongID);
    if (Def == nullptr || Index == nullptr) throw ESKNException(ecIndexNotFound, "Index not found");
    const size_t Size = static_cast<size_t>(KeyRecordBufferSize());
    std::vector<uint8_t> Buffer(Size), Taken(Size);
    int64_t Count = 0;
    bool Left = true;
    try {
        for (;;) {
            TSKNNavigationInfo Step;
            Step.IndexID = Growth.AlongID;
            Step.GetRecordMode = Growth.Backward ? grmPrior : grmNext;
            Step.RecordBuffer = Buffer.data();
            if (Growth.Started) {
                Step.RecordID = Growth.Last;
            } else {
                Step.FirstPosition = !Growth.Backward;
                Step.LastPosition = Growth.Backward;
            }
            GetRecordBuffer(Growth.SessionID, Step, nullptr, RecordTableState());
            if (Step.GetRecordResult == grrError)
                throw ESKNException(ecRecordSlotNotFound, "Record not found");
            if (Step.GetRecordResult != grrOK) {
                Left = false;
                break;
            }
            // Only whole runs of equal leading values go in: a record the index lacks then
            // sorts after every one it holds.
            if (AtLeast >= 0 && Count >= AtLeast &&
                Along->CompareRecordBuffersByIndex(Taken.data(), Buffer.data(),
                                                   Growth.KeyColumns) != 0)
                break;
            Index->AddEntry(Growth.SessionID, Buffer.data(), Step.RecordID);
            std::swap(Taken, Buffer);
            Growth.Last = Step.RecordID;
            Growth.Started = true;
            ++Growth.Taken;
            ++Count;
        }
    } catch (...) {
        // Still growing from the last record it took: a later step tries again.
        TakeRootPage(*Def, *Index);
        FGrowths[IndexID] = Growth;
        throw;
    }
    TakeRootPage(*Def, *Index);
    if (Left) {
        Growth.NextBatch = std::min(Growth.NextBatch * 2, LargestGrowth);
        FGrowths[IndexID] = Growth;
    }
    return Count > 0;
}

void TSKNBaseIndexManager::FinishGrowth(int32_t IndexID) {
    const auto Found = FGrowths.find(IndexID);
    if (Found == FGrowths.end()) return;
    TGrowth Growth = Found->second;
    const int32_t SessionID = Growth.SessionID;
    FGrowths.erase(Found);
    // The rest is taken the way an index over every record is built: the stored records in
    // their order, sorted, rather than each read along the other index and placed alone.
    auto* Def = static_cast<TSKNIndexDef*>(FIndexDefs->GetDefByObjectId(IndexID));
    auto* Index = dynamic_cast<TSKNBTreeRecordIndex*>(OpenIndexAsItStands(IndexID));
    if (Def == nullptr || Index == nullptr) throw ESKNException(ecIndexNotFound, "Index not found");
    try {
        Index->RefillFromStoredRecords(SessionID);
    } catch (...) {
        // Nothing half-built is read as whole: it grows again from its first record.
        try {
            Index->EmptyIndex(SessionID);
            Growth = {Growth.AlongID, Growth.KeyColumns, Growth.Backward, false, SessionID, {}, 0,
                      FirstGrowth};
            FGrowths[IndexID] = Growth;
        } catch (...) {
        }
        TakeRootPage(*Def, *Index);
        throw;
    }
    TakeRootPage(*Def, *Index);
}

void TSKNBaseIndexManager::FinishEveryGrowth() {
    while (!FGrowths.empty()) FinishGrowth(FGrowths.begin()->first);
}

int32_t TSKNBaseIndexManager::CreatePartialIndex(TSKNCursor* Cursor, const TStrings& FieldNamesList,
                                                 const TStrings& AscDescList,
                                                 const TStrings& CaseSensitivityList,
                                                 const std::vector<TSKNPageItemID>* RecordIDs,
                                                 int64_t Limit) {
    TSKNIndexDef Def;
    MakeTemporaryDef(Def, Cursor, FieldNamesList, AscDescList, CaseSensitivityList);
    Def.SetPartial(true);
    return CreateIndex(Cursor, Def, RecordIDs, Limit);
}

void TSKNBaseIndexManager::MakeTemporaryDef(TSKNIndexDef& Def, TSKNCursor* Cursor,
                                            const TStrings& FieldNamesList,
                                            const TStrings& AscDescList,
                                            const TStrings& CaseSensitivityList) {
    std::string Name;
    do {
        Name = MakeUniqueName(SKNTemporaryIndexPrefix);
    } while (FIndexDefs->GetDefByName(Name) != nullptr);
    Def.SetName(Name);
    Def.SetTemporary(true);
    Def.SetIndexType(itBTree);
    Def.SetUnique(false);
    Def.SetPrimary(false);
    Def.AssignByNames(FieldNamesList, AscDescList, CaseSensitivityList);
    Def.SetSessionID(TSKNTableData::SessionIDOf(Cursor));
    Def.SetTableState(RecordTableState());
}

int32_t TSKNBaseIndexManager::FindOrCreateIndex(TSKNCursor* Cursor, const TStrings& FieldNamesList,
                                                const TStrings& AscDescList,
                                                const TStrings& CaseSensitivityList,
                                                bool& IsCreated) {
    const int32_t Found =
        FindIndex(FieldNamesList, AscDescList, CaseSensitivityList,
                  TSKNTableData::SessionIDOf(Cursor), Cursor ? Cursor->FieldDefs() : nullptr);
    IsCreated = Found < 0;
    if (!IsCreated) return Found;
    return CreateTemporaryIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList);
}

void TSKNBaseIndexManager::GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                           TSKNIndexPositionCache* IndexPositionCache,
                                           int32_t TableState) {
    const int32_t IndexID = NavigationInfo.IndexID;
    const auto Growing = FGrowths.find(IndexID);
    if (Growing != FGrowths.end()) {
        // A step forward takes what the index holds, and the next runs when it holds no more;
        // a step back from a record it holds finds every record before it there; the last
        // record is found once every record is in.
        if (NavigationInfo.LastPosition) {
            FinishGrowth(IndexID);
        } else if (NavigationInfo.GetRecordMode == grmNext) {
            if (!Growing->second.Started) Grow(IndexID, Growing->second.NextBatch);
            const TSKNNavigationInfo From = NavigationInfo;
            for (;;) {
                StepThroughIndex(SessionID, NavigationInfo, IndexPositionCache, TableState);
                const auto Still = FGrowths.find(IndexID);
                if (NavigationInfo.GetRecordResult != grrEOF || Still == FGrowths.end()) return;
                // Paths kept into the index may no longer hold once it took more entries.
                if (IndexPositionCache) IndexPositionCache->Clear();
                // A reader that came far reads on through the index built whole.
                const TSKNBaseRecordManager* Records = FTableData->RecordManager();
                if (Records != nullptr &&
                    Still->second.Taken * GrowthShareOfTable > Records->RecordCount())
                    FinishGrowth(IndexID);
                else if (!Grow(IndexID, Still->second.NextBatch))
                    return;
                NavigationInfo = From;
            }
        }
    }
    StepThroughIndex(SessionID, NavigationInfo, IndexPositionCache, TableState);
}

void TSKNBaseIndexManager::StepThroughIndex(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                            TSKNIndexPositionCache* IndexPositionCache,
                                            int32_t TableState) {
    TSKNIndex* Index = OpenIndexAsItStands(NavigationInfo.IndexID);
    const bool FromRecord = !NavigationInfo.FirstPosition && !NavigationInfo.LastPosition;
    // A record whose position the cache holds for the table's present state was read at that
    // state: it is stored as it was then, and the step goes from it without reading it first.
    const bool Held =
        FromRecord && IndexPositionCache &&
        IndexPositionCache->Holds(NavigationInfo.IndexID, NavigationInfo.RecordID, TableState);
    TSKNNavigationInfo Current = NavigationInfo;
    Current.GetRecordMode = grmCurrent;
    if (FromRecord && !Held) {
        FTableData->RecordManager()->GetRecordBuffer(SessionID, Current);
        if (Current.GetRecordResult == grrError) {
            Index->GetClosestRecordBuffer(SessionID, NavigationInfo, IndexPositionCache,
                                          TableState);
            return;
        }
    }
    Index->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
    // At either end the buffer holds the record stepped from, read again, as the read first
    // would have left it.
    if (Held && NavigationInfo.GetRecordResult != grrOK)
        FTableData->RecordManager()->GetRecordBuffer(SessionID, Current);
}

void TSKNBaseIndexManager::TakeRootPage(TSKNIndexDef& Def, const TSKNIndex& Index) {
    if (Index.IndexDef() && Index.IndexDef()->RootPageNo() != Def.RootPageNo())
        Def.SetRootPageNo(Index.IndexDef()->RootPageNo());
}

namespace {

// Exchanges a cursor's current and edit record buffers for its lifetime: the index operations
// that take the new values from the one and the old values from the other then work the other
// way round, which undoes what they did.
class TExchangedBuffers {
public:
    explicit TExchangedBuffers(TSKNCursor* Cursor) : FCursor(Cursor) { Exchange(); }
    ~TExchangedBuffers() { Exchange(); }
    TExchangedBuffers(const TExchangedBuffers&) = delete;
    TExchangedBuffers& operator=(const TExchangedBuffers&) = delete;

private:
    void Exchange() {
        uint8_t* Current = FCursor->CurrentRecordBuffer();
        FCursor->SetCurrentRecordBuffer(FCursor->EditRecordBuffer());
        FCursor->SetEditRecordBuffer(Current);
    }
    TSKNCursor* FCursor;
};

}  // namespace

template <typename TChange, typename TUndo>
void TSKNBaseIndexManager::ChangeEveryIndex(bool TableChanged, TChange Change, TUndo Undo) {
    int32_t Changed = 0;
    try {
        for (; Changed < FIndexDefs->GetCount(); ++Changed) {
            TSKNIndexDef& Def = *FIndexDefs->GetIndexDef(Changed);
            TSKNIndex* Index = OpenIndex(Def.ObjectID());
            Change(*Index);
            if (TableChanged)
                Def.SetTableState(TSKNBaseRecordManager::NextTableState(Def.TableState()));
            // Adding, moving or removing an entry may split or shrink the tree's root.
            TakeRootPage(Def, *Index);
        }
    } catch (...) {
        // Every index changes or none: the ones changed before the failure are put back.
        for (int32_t i = Changed - 1; i >= 0; --i) {
            try {
                TSKNIndexDef& Def = *FIndexDefs->GetIndexDef(i);
                TSKNIndex* Index = OpenIndex(Def.ObjectID());
                Undo(*Index);
                TakeRootPage(Def, *Index);
            } catch (...) {
                // The first failure is the one told.
            }
        }
        throw;
    }
}

void TSKNBaseIndexManager::InsertRecord(TSKNCursor* Cursor) {
    // A growing index walks a stored index that this change is about to change too.
    FinishEveryGrowth();
    if (FIndexBuildsDeferred) {
        for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
            TSKNIndexDef& Def = *FIndexDefs->GetIndexDef(i);
            Def.SetTableState(TSKNBaseRecordManager::NextTableState(Def.TableState()));
        }
        return;
    }
    ChangeEveryIndex(
        true, [Cursor](TSKNIndex& Index) { Index.InsertRecord(Cursor); },
        [Cursor](TSKNIndex& Index) { Index.DeleteRecord(Cursor); });
}

void TSKNBaseIndexManager::BuildDeferredIndexes(TSKNCursor* Cursor) {
    if (!FIndexBuildsDeferred) return;
    FIndexBuildsDeferred = false;
    const int32_t SessionID = TSKNTableData::SessionIDOf(Cursor);
    const int64_t Records = FTableData != nullptr && FTableData->RecordManager() != nullptr
                                ? FTableData->RecordManager()->RecordCount()
                                : -1;
    const int64_t Budget = static_cast<int64_t>(SKNIndexBuildsTogetherLimit());
    // Indexes that follow one another are filled together from one walk over the records while
    // their entries fit the budget: a wide table is read once for several of its indexes, not
    // once for each. One whose entries alone pass the budget is filled on its own.
    std::vector<TSKNBTreeRecordIndex*> Together;
    std::vector<TSKNIndexDef*> TogetherDefs;
    int64_t TogetherBytes = 0;
    auto FillTogether = [&] {
        size_t Refused = 0;
        if (!TSKNBTreeRecordIndex::FillTogetherFromStoredRecords(SessionID, Together, Refused))
            throw ESKNException(ecKeyColumnIDNotWrittenOrUniqueKeyViolated,
                                "Constraint unique '%s' violated. Duplicate found.",
                                {AnsiToUtf8(TogetherDefs[Refused]->Name())});
        for (size_t i = 0; i < Together.size(); ++i) TakeRootPage(*TogetherDefs[i], *Together[i]);
        Together.clear();
        TogetherDefs.clear();
        TogetherBytes = 0;
    };
    for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
        TSKNIndexDef& Def = *FIndexDefs->GetIndexDef(i);
        auto* Index = dynamic_cast<TSKNBTreeRecordIndex*>(OpenIndex(Def.ObjectID()));
        if (Index == nullptr)
            throw ESKNException(ecIndexKindMissing, "No index kind serves index '%s' of type %d",
                                {Def.Name(), static_cast<int>(Def.IndexType())});
        const int64_t Bytes = Index->GatheredBytesFor(Records);
        if (Bytes >= 0 && Bytes <= Budget) {
            if (TogetherBytes + Bytes > Budget) FillTogether();
            Together.push_back(Index);
            TogetherDefs.push_back(&Def);
            TogetherBytes += Bytes;
            continue;
        }
        FillTogether();
        Together.push_back(Index);
        TogetherDefs.push_back(&Def);
        FillTogether();
    }
    FillTogether();
}

void TSKNBaseIndexManager::UpdateRecord(TSKNCursor* Cursor, bool BeforeNewRecordIsStored) {
    FinishEveryGrowth();
    // Either step is undone by the other one with the buffers exchanged: an old entry taken
    // out goes back in, a new entry put in comes out.
    ChangeEveryIndex(
        !BeforeNewRecordIsStored,
        [=](TSKNIndex& Index) { Index.UpdateRecord(Cursor, BeforeNewRecordIsStored); },
        [=](TSKNIndex& Index) {
            TExchangedBuffers Exchanged(Cursor);
            Index.UpdateRecord(Cursor, !BeforeNewRecordIsStored);
        });
}

void TSKNBaseIndexManager::RestoreUpdatedEntries(TSKNCursor* Cursor) {
    FinishEveryGrowth();
    TExchangedBuffers Exchanged(Cursor);
    // Itself the repair of a failure: what it cannot put back stays as it is.
    ChangeEveryIndex(
        false, [Cursor](TSKNIndex& Index) { Index.UpdateRecord(Cursor, false); },
        [](TSKNIndex&) {});
}

void TSKNBaseIndexManager::DeleteRecord(TSKNCursor* Cursor) {
    FinishEveryGrowth();
    if (!Cursor->BufferAsStored) {
        TSKNNavigationInfo Stored;
        Stored.GetRecordMode = grmCurrent;
        Stored.IndexID = -1;
        Stored.RecordID = Cursor->CurrentRecordID;
        Stored.RecordBuffer = Cursor->CurrentRecordBuffer();
        FTableData->RecordManager()->GetRecordBuffer(TSKNTableData::SessionIDOf(Cursor), Stored);
        if (Stored.GetRecordResult == grrError) return;
    }
    ChangeEveryIndex(
        true, [Cursor](TSKNIndex& Index) { Index.DeleteRecord(Cursor); },
        [Cursor](TSKNIndex& Index) { Index.InsertRecord(Cursor); });
}

void TSKNBaseIndexManager::SynchronizeTemporaryIndexes(TSKNCursor* Cursor, bool& IsChanged) {
    IsChanged = false;
    if (FSynchronizingTemporaryIndexes) return;
    FSynchronizingTemporaryIndexes = true;
    try {
        const int32_t TableState = RecordTableState();
        for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
            TSKNIndexDef& Def = *FIndexDefs->GetIndexDef(i);
            if (!Def.Temporary() || Def.TableState() == TableState) continue;
            // Made again whole from the stored records.
            ForgetGrowth(Def.ObjectID());
            TSKNIndex* Index = OpenIndex(Def.ObjectID());
            Index->RebuildTemporaryIndex(Cursor);
            TakeRootPage(Def, *Index);
            Def.SetTableState(TableState);
            IsChanged = true;
        }
    } catch (...) {
        FSynchronizingTemporaryIndexes = false;
        throw;
    }
    FSynchronizingTemporaryIndexes = false;
}

void TSKNBaseIndexManager::OutdateTemporaryIndexes() {
    // The state before the current one comes back only once the counter wraps.
    const int32_t Lagging = static_cast<int32_t>(static_cast<uint32_t>(RecordTableState()) - 1u);
    for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
        TSKNIndexDef& Def = *FIndexDefs->GetIndexDef(i);
        if (Def.Temporary()) Def.SetTableState(Lagging);
    }
}

void TSKNBaseIndexManager::FindRepeatedKeys(int32_t SessionID, const TKnownKeysRepeat& Known,
                                            const TFoundKeysRepeat& Found, int32_t IndexID,
                                            bool ReadUnknown) {
    for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
        TSKNIndexDef& Def = *FIndexDefs->GetIndexDef(i);
        if (!(Def.Unique() || Def.Primary()) || Def.Temporary() || Def.RootPageNo() == -1 ||
            (IndexID != -1 && Def.ObjectID() != IndexID))
            continue;
        TSKNIndex* Open = FindOpenIndex(Def.ObjectID());
        TSKNIndexDef* OpenDef = Open ? Open->IndexDef() : nullptr;
        bool Repeat = false;
        if (!Known || !Known(Def, Repeat)) {
            if (!ReadUnknown) {
                Def.ForgetKeysRepeat();
                if (OpenDef) OpenDef->ForgetKeysRepeat();
                continue;
            }
            auto* Index = dynamic_cast<TSKNBTreeRecordIndex*>(OpenIndex(Def.ObjectID()));
            Repeat = Index == nullptr || Index->FindRepeatedKeys(SessionID);
            if (Found) Found(Def, Repeat);
            OpenDef = Index ? Index->IndexDef() : nullptr;
        }
        Def.SetKeysRepeat(Repeat);
        if (OpenDef) OpenDef->SetKeysRepeat(Repeat);
    }
    // What was worked out from the definitions is worked out again with what was found.
    if (IndexID != -1) FIndexDefs->NoteChange();
}

void TSKNBaseIndexManager::RenameField(const std::string& FieldName,
                                       const std::string& NewFieldName) {
    const std::string Old = AnsiLowerCase(FieldName);
    auto RenameIn = [&](TSKNIndexDef& Def) {
        for (int32_t c = 0; c < Def.ColumnCount(); ++c) {
            TSKNIndexColumn* Column = Def.GetIndexColumn(c);
            if (AnsiLowerCase(Column->FieldName()) == Old) Column->SetFieldName(NewFieldName);
        }
    };
    for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) RenameIn(*FIndexDefs->GetIndexDef(i));
    // What was worked out from the index definitions (kept scan conditions) is worked out again.
    FIndexDefs->NoteChange();
    // An open index works from its own copy, which must name the field as the table does.
    for (const auto& Index : FOpenIndexList)
        if (Index->IndexDef()) RenameIn(*Index->IndexDef());
}
