// The local cursor's record changes with their locks in the file, its filters and searches,
// the BLOB streams of the current record, batches and the stand-alone constraint check.
// Lock order: the table object's lock (its database's), then a table lock in the file, then a
// record lock; the waits for a file lock let the table object's lock go while they pause.

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/components/local/local_blob_stream.h"
#include "engine/components/local/local_cursor.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/record_buffer.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/retry.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/pending_rows.h"
#include "engine/storage/tables/table_data.h"
#include "engine/storage/tables/temporary_engine.h"
#include "platform/db/string_list.h"

namespace {

// The waits for locks in the file: tries and the pause after each.
constexpr int32_t EditTableLockTries = 900;
constexpr int32_t EditTableLockDelayMS = 100;
constexpr int32_t RecordLockTries = 15;
constexpr int32_t RecordLockDelayMS = 100;
constexpr int32_t PostTableLockTries = 2250;
constexpr uint32_t PostTableLockPauseMS = 40;
constexpr int32_t DeleteTableLockTries = 900;
constexpr uint32_t DeleteTableLockPauseMS = 100;
constexpr int32_t BLOBReadLockTries = 2250;
constexpr int32_t BLOBReadLockDelayMS = 40;

using TTableObjectLock = std::unique_lock<std::recursive_mutex>;

TTableObjectLock HoldTableObject(TSKNTableData& Table) {
    return TTableObjectLock(Table.DatabaseData()->CSect());
}

// One try at a time for the table lock in the file, the table object's lock let go for each
// pause, so the process's other cursors can get on meanwhile.
bool TakeTableLockPausing(TSKNTableData& Table, int32_t SessionID, TSKNLockType LockType,
                          int32_t Tries, uint32_t PauseMS, TTableObjectLock& Held) {
    TSKNRetryPacing Pacing;
    Pacing.TryCount = Tries;
    Pacing.DelayMS = PauseMS;
    Pacing.PauseAfterLastTry = false;
    Pacing.LeftWhilePausing = &Held;
    return RetryCall(Pacing, [&] { return Table.LockTable(SessionID, LockType, 1, 0, true); });
}

// Runs Work; when it raises, Release runs before the failure goes on (a failure of Release
// itself is dropped then: the first one is the one told).
template <typename TWork, typename TRelease>
void RunReleasingOnFailure(const TWork& Work, const TRelease& Release) {
    try {
        Work();
    } catch (...) {
        try {
            Release();
        } catch (...) {
            // The first failure is the one told.
        }
        throw;
    }
}

// A copy of a record buffer from the engine's memory, put back on request.
class TRecordCopy {
public:
    TRecordCopy(const uint8_t* Source, int32_t Size)
        : FSize(Size), FBytes(GlobalMemoryManager->GetMemAs<uint8_t>(Size)) {
        std::memcpy(FBytes, Source, static_cast<size_t>(Size));
    }
    ~TRecordCopy() {
        try {
            GlobalMemoryManager->FreeAndNil(FBytes);
        } catch (...) {
            // A destructor never raises; the block goes back with the memory manager.
        }
    }
    TRecordCopy(const TRecordCopy&) = delete;
    TRecordCopy& operator=(const TRecordCopy&) = delete;

    const uint8_t* Bytes() const { return FBytes; }
    void PutBack(uint8_t* Target) const { std::memcpy(Target, FBytes, static_cast<size_t>(FSize)); }

private:
    int32_t FSize;
    uint8_t* FBytes;
};

// An expression of the query engine, freed through it.
struct TExpressionFree {
    void operator()(TSKNExpression* Expression) const {
        if (Expression && CursorServices.FreeExpression) CursorServices.FreeExpression(Expression);
    }
};
using TOwnedExpression = std::unique_ptr<TSKNExpression, TExpressionFree>;

void RequireExpressionServices() {
    if (!CursorServices.CreateFilterExpression || !CursorServices.CreateLocateExpression ||
        !CursorServices.CreateMatchConditionExpression || !CursorServices.FreeExpression)
        throw ESKNException(ecLocalExpressionsNotAvailable,
                            "Expressions cannot be parsed without the query engine");
}

}  // namespace

// ---- BLOB streams ---------------------------------------------------------------------------

void TSKNLocalCursor::CloseBLOBEntry(size_t Index) {
    TSKNStream* Entry = (*FBLOBStreams)[Index];
    FBLOBStreams->erase(FBLOBStreams->begin() + static_cast<std::ptrdiff_t>(Index));
    std::unique_ptr<TSKNStream> Owned(Entry);
    auto* Local = dynamic_cast<TSKNLocalBLOBStream*>(Entry);
    if (Local == nullptr) return;
    // A user stream still attached is freed detached, so it does not close the field again.
    if (TSKNStream* User = Local->UserBLOBStream()) {
        Local->SetUserBLOBStream(nullptr);
        delete User;
    }
    if (LTableData == nullptr) return;
    // What was written went to the value inside the stream.
    const bool Modified = Local->Modified() || Local->TemporaryStream()->Modified();
    Local->SetModified(Modified);
    if (Local->OpenMode() != bomRead)
        LTableData->WriteBLOBFieldToRecordBuffer(this, Local->FieldNo(), Local);
    // A disk table caches the values it read in the record buffer; the memory and temporary
    // tables keep the value itself there, which must stay.
    if (!Modified && !IsProcessTable(LTableData) && FCurrentRecordBuffer)
        LTableData->ClearBLOBFieldInRecordBuffer(FCurrentRecordBuffer, Local->FieldNo());
}

int32_t TSKNLocalCursor::PhysicalNoOfVisibleField(int32_t FieldNo, int32_t ErrorCode) const {
    const int32_t Count = FVisibleFieldDefs ? FVisibleFieldDefs->GetCount() : 0;
    if (FieldNo < 0 || FieldNo >= Count)
        throw ESKNException(ErrorCode, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {FieldNo, Count});
    const int32_t PhysicalNo = FVisibleFieldDefs->GetFieldDef(FieldNo)->FieldNoReference();
    CheckPhysicalFieldNo(PhysicalNo, ErrorCode);
    return PhysicalNo;
}

void TSKNLocalCursor::CheckPhysicalFieldNo(int32_t FieldNo, int32_t ErrorCode) const {
    const int32_t Count = FFieldDefs ? FFieldDefs->GetCount() : 0;
    if (FieldNo < 0 || FieldNo >= Count)
        throw ESKNException(ErrorCode, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {FieldNo, Count});
}

void TSKNLocalCursor::InternalCloseBLOB(int32_t FieldNo) {
    InternalClosePhysicalBLOB(
        PhysicalNoOfVisibleField(FieldNo, ecMemoryBLOBClearBlockMissingOrCloseBLOBFieldNoInvalid));
}

void TSKNLocalCursor::InternalClosePhysicalBLOB(int32_t PhysicalNo) {
    CheckPhysicalFieldNo(PhysicalNo, ecMemoryBLOBClearBlockMissingOrCloseBLOBFieldNoInvalid);
    if (!FBLOBStreams) throw ESKNException(ecLocalCloseBLOBListMissing, SKNNilPointerMessage);
    // Without a table object nothing can be written: the streams are only freed.
    TDatabaseLock Lock(LTableData ? LTableData->DatabaseData() : nullptr);
    size_t i = 0;
    while (i < FBLOBStreams->size()) {
        TSKNStream* Entry = (*FBLOBStreams)[i];
        if (Entry == nullptr)
            throw ESKNException(ecLocalCloseBLOBEntryMissing, SKNNilPointerMessage);
        auto* Local = dynamic_cast<TSKNLocalBLOBStream*>(Entry);
        if (Local != nullptr && Local->FieldNo() == PhysicalNo)
            CloseBLOBEntry(i);
        else
            ++i;
    }
}

void TSKNLocalCursor::ClearBLOBStreams(bool WriteOnly) {
    if (!FBLOBStreams) return;
    size_t i = 0;
    while (i < FBLOBStreams->size()) {
        TSKNStream* Entry = (*FBLOBStreams)[i];
        if (Entry == nullptr)
            throw ESKNException(ecLocalClearBLOBEntryMissing, SKNNilPointerMessage);
        auto* Local = dynamic_cast<TSKNLocalBLOBStream*>(Entry);
        const bool Writing = Local == nullptr || Local->OpenMode() != bomRead;
        if (WriteOnly && !Writing) {
            ++i;
            continue;
        }
        const size_t Before = FBLOBStreams->size();
        if (TSKNStream* User = Local ? Local->UserBLOBStream() : nullptr) {
            // The user stream detaches itself and closes the field through its dataset, which
            // closes every stream of the field, also ones passed over before: walk again.
            delete User;
            if (FBLOBStreams->size() < Before) {
                i = 0;
                continue;
            }
            // It let the field open: the entry goes here.
            Local->SetUserBLOBStream(nullptr);
        }
        TDatabaseLock Lock(LTableData ? LTableData->DatabaseData() : nullptr);
        CloseBLOBEntry(i);
    }
}

// ---- Helpers of the record changes --------------------------------------------------------

bool TSKNLocalCursor::LocksInFile(const TSKNTableData& Table) const {
    return FSession != nullptr && FSession->MultiUser() && !IsProcessTable(&Table);
}

bool TSKNLocalCursor::IsTemporaryTable(const TSKNTableData& Table) const {
    if (FTemporary) return true;
    // A disk or memory table's own data is none, told without a search of the class tree (a
    // failed cast costs a change of a row a few hundred instructions).
    static_assert(!std::is_base_of_v<TSKNTemporaryTableData, TSKNDiskTableData> &&
                  !std::is_base_of_v<TSKNTemporaryTableData, TSKNMemoryTableData>);
    const std::type_info& Type = typeid(Table);
    if (Type == typeid(TSKNDiskTableData) || Type == typeid(TSKNMemoryTableData)) return false;
    return dynamic_cast<const TSKNTemporaryTableData*>(&Table) != nullptr;
}

bool TSKNLocalCursor::SessionInTransaction() const {
    return FSession != nullptr && FSession->InTransaction();
}

TSKNPageItemID TSKNLocalCursor::BufferRecordID() const {
    return TSKNPageItemID::Decode(FCurrentRecordBuffer + FBookmarkOffset);
}

bool TSKNLocalCursor::ReReadCurrentRecord() {
    return RequireTableData(ecLocalGetRecordWithoutTable).GetRecordBuffer(this, grmCurrent) ==
           grrOK;
}

bool TSKNLocalCursor::LockRecordUnderTableLock(TSKNTableData& Table, int32_t SessionID,
                                               const TSKNPageItemID& RecordID,
                                               TSKNLockType TableLockType) {
    if (Table.LockRecord(SessionID, RecordID, RecordLockTries, RecordLockDelayMS)) return true;
    Table.UnlockTable(SessionID, TableLockType, false);
    FErrorCode = cecRecordLocked;
    return false;
}

// ---- Insert, edit, cancel -------------------------------------------------------------------

void TSKNLocalCursor::InternalInsert() {}

int32_t TSKNLocalCursor::CheckRecordUnchangedForEdit(TSKNTableData& Table) {
    TRecordCopy Shown(FCurrentRecordBuffer, FRecordSize);
    int32_t Code = cecOK;
    if (!ReReadCurrentRecord())
        Code = cecUpdateDeletedByOther;
    else if (!Table.FieldManager()->CompareRecordBuffers(FCurrentRecordBuffer, Shown.Bytes()))
        Code = cecUpdateModifiedByOther;
    // The user sees the record as shown until a refresh.
    if (Code != cecOK) Shown.PutBack(FCurrentRecordBuffer);
    return Code;
}

void TSKNLocalCursor::InternalEdit() {
    TSKNTableData& Table = RequireTableData(ecLocalEditWithoutTable);
    TTableObjectLock Held = HoldTableObject(Table);
    FErrorCode = cecOK;
    if (IsTemporaryTable(Table)) {
        FErrorCode = cecUpdateInTemporaryTable;
        return;
    }
    if (!LocksInFile(Table)) return;
    const int32_t SessionID = TSKNTableData::SessionIDOf(this);
    const TSKNLockType LockType = SessionInTransaction() ? ltXIRW : ltSIRW;
    if (!Table.LockTable(SessionID, LockType, EditTableLockTries, EditTableLockDelayMS, true)) {
        FErrorCode = cecTableLocked;
        return;
    }
    // The record edited is the one in the buffer (the cursor may have read others since).
    CurrentRecordID = BufferRecordID();
    const TSKNPageItemID RecordID = CurrentRecordID;
    if (!LockRecordUnderTableLock(Table, SessionID, RecordID, LockType)) return;
    auto Release = [&] {
        Table.UnlockRecord(SessionID, RecordID);
        Table.UnlockTable(SessionID, LockType, false);
    };
    RunReleasingOnFailure([&] { FErrorCode = CheckRecordUnchangedForEdit(Table); }, Release);
    // Both locks stay until the post or cancel only for an edit that goes on.
    if (FErrorCode != cecOK) Release();
}

void TSKNLocalCursor::InternalCancel(bool ToInsert) {
    FErrorCode = cecOK;
    if (LTableData == nullptr) {
        ClearBLOBStreams(true);
        return;
    }
    TSKNTableData& Table = *LTableData;
    TTableObjectLock Held = HoldTableObject(Table);
    ClearBLOBStreams(true);
    if (FCurrentRecordBuffer == nullptr) return;
    if (!ToInsert) CurrentRecordID = BufferRecordID();
    if (!IsProcessTable(&Table)) {
        Table.ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    } else if (auto* Memory = dynamic_cast<TSKNMemoryTableData*>(&Table)) {
        // Closing the streams put new values into the buffer; those the stored record does
        // not use would be lost memory.
        Memory->DiscardEditedBLOBs(this, ToInsert);
    }
    if (ToInsert) Table.ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    if (!ToInsert && LocksInFile(Table)) {
        const int32_t SessionID = TSKNTableData::SessionIDOf(this);
        Table.UnlockRecord(SessionID, CurrentRecordID);
        // Inside a transaction the table lock stays until the transaction ends.
        if (!SessionInTransaction()) Table.UnlockTable(SessionID, ltSIRW, true);
    }
}

// ---- Post -----------------------------------------------------------------------------------

void TSKNLocalCursor::InternalPost(bool ToInsert) {
    TSKNTableData& Table = RequireTableData(ecLocalPostWithoutTable);
    // An edited record is posted only against the record as its edit began.
    if (!ToInsert && FEditRecordBuffer == nullptr)
        throw ESKNException(ecDataSetPostNotEditing, SKNNotEditingMessage);
    // Results that copy the table's rows as they are read take the rows as they stand now.
    SKNFinishPendingRows(&Table);
    TTableObjectLock Held = HoldTableObject(Table);
    FErrorCode = cecOK;
    FErrorMessage.clear();
    if (!LocksInFile(Table)) {
        PostRecord(Table, ToInsert);
        return;
    }
    const int32_t SessionID = TSKNTableData::SessionIDOf(this);
    const bool InTransaction = SessionInTransaction();
    const TSKNLockType LockType = InTransaction ? ltXIRW : ltRW;
    if (!TakeTableLockPausing(Table, SessionID, LockType, PostTableLockTries, PostTableLockPauseMS,
                              Held)) {
        // Nothing written; an edit keeps its record lock.
        FErrorCode = cecTableLocked;
        return;
    }
    const TSKNPageItemID EditedID = ToInsert ? TSKNPageItemID() : BufferRecordID();
    auto Release = [&] {
        // After a failed constraint an edit keeps its locks, so the user can correct it.
        if (!ToInsert && FErrorCode != cecConstraintFailed) {
            Table.UnlockRecord(SessionID, EditedID);
            Table.UnlockTable(SessionID, ltSIRW, InTransaction);
        }
        if (!InTransaction) Table.UnlockTable(SessionID, ltRW, false);
    };
    RunReleasingOnFailure([&] { PostRecord(Table, ToInsert); }, Release);
    Release();
}

void TSKNLocalCursor::PostRecord(TSKNTableData& Table, bool ToInsert) {
    const int32_t SessionID = TSKNTableData::SessionIDOf(this);
    if (!ToInsert) CurrentRecordID = BufferRecordID();
    try {
        if (ToInsert) {
            if (LocksInFile(Table)) Table.LoadMostUpdated(SessionID);
            Table.FieldManager()->ApplyAutoincsToRecordBuffer(FSession, FCurrentRecordBuffer);
        }
        if (!IsTemporaryTable(Table))
            Table.ConstraintManager()->CheckConstraints(
                SessionID, FCurrentRecordBuffer, FEditRecordBuffer, ToInsert, CurrentRecordID, true,
                true, FCarriesRecordsOver);
    } catch (const ESKNException& E) {
        FErrorCode = cecConstraintFailed;
        FErrorMessage = E.Message();
        return;
    }
    // Closing a stream opened for writing puts its value into the buffer.
    ClearBLOBStreams(true);
    if (!ToInsert) {
        UpdateEditedRecord(Table);
        return;
    }
    TSKNCursor* Inserting = this;
    if (!Table.InsertRecord(Inserting)) {
        FErrorCode = cecInsertRefused;
        return;
    }
    CurrentRecordID.Encode(FCurrentRecordBuffer + FBookmarkOffset);
    FCurrentRecordBuffer[FBookmarkOffset + TSKNPageItemID::StoredSize] = SKNInsertedRecordFlag;
}

void TSKNLocalCursor::UpdateEditedRecord(TSKNTableData& Table) {
    int32_t Code = cecOK;
    // An edit that began on a record read just now began on the stored record as a read again
    // would give it.
    if (!std::exchange(BufferJustRead, false) || LocksInFile(Table)) {
        TRecordCopy Edited(FCurrentRecordBuffer, FRecordSize);
        if (!ReReadCurrentRecord())
            Code = cecUpdateDeletedByOther;
        else if (!Table.FieldManager()->CompareRecordBuffers(FCurrentRecordBuffer,
                                                             FEditRecordBuffer))
            Code = cecUpdateModifiedByOther;
        // The user keeps the edited values whatever happens.
        Edited.PutBack(FCurrentRecordBuffer);
    }
    if (Code == cecOK && !Table.UpdateRecord(this)) Code = cecUpdateRefused;
    FErrorCode = Code;
}

// ---- Delete ---------------------------------------------------------------------------------

void TSKNLocalCursor::InternalDelete() {
    TSKNTableData& Table = RequireTableData(ecLocalDeleteWithoutTable);
    SKNFinishPendingRows(&Table);
    TTableObjectLock Held = HoldTableObject(Table);
    FErrorCode = cecOK;
    if (!LocksInFile(Table)) {
        DeleteRecord(Table);
        return;
    }
    const int32_t SessionID = TSKNTableData::SessionIDOf(this);
    const bool InTransaction = SessionInTransaction();
    const TSKNLockType LockType = InTransaction ? ltXIRW : ltRW;
    if (!TakeTableLockPausing(Table, SessionID, LockType, DeleteTableLockTries,
                              DeleteTableLockPauseMS, Held)) {
        FErrorCode = cecTableLocked;
        return;
    }
    const TSKNPageItemID RecordID = BufferRecordID();
    if (!LockRecordUnderTableLock(Table, SessionID, RecordID, LockType)) return;
    auto Release = [&] {
        Table.UnlockRecord(SessionID, RecordID);
        if (!InTransaction) Table.UnlockTable(SessionID, ltRW, false);
    };
    RunReleasingOnFailure([&] { DeleteRecord(Table); }, Release);
    Release();
}

void TSKNLocalCursor::DeleteRecord(TSKNTableData& Table) {
    if (IsTemporaryTable(Table)) {
        FErrorCode = cecDeleteInTemporaryTable;
        return;
    }
    CurrentRecordID = BufferRecordID();
    int32_t Code = cecOK;
    // A buffer read just now is the stored record as a read again would give it.
    if (!std::exchange(BufferJustRead, false) || LocksInFile(Table)) {
        TRecordCopy Shown(FCurrentRecordBuffer, FRecordSize);
        if (!ReReadCurrentRecord())
            Code = cecDeleteDeletedByOther;
        else if (std::memcmp(FCurrentRecordBuffer, Shown.Bytes(), static_cast<size_t>(FRecordSize)))
            Code = cecDeleteModifiedByOther;
        Shown.PutBack(FCurrentRecordBuffer);
    }
    if (Code == cecOK) {
        // The buffer is the stored record, as just compared. BLOB fields a delete clears in it,
        // and a file other processes change, have the indexes read the record again.
        const bool Blobs = !Table.FieldManager() || Table.FieldManager()->BlobFieldsPresent();
        BufferAsStored = !LocksInFile(Table) && !Blobs;
        bool Deleted = false;
        try {
            Deleted = Table.DeleteRecord(this);
        } catch (...) {
            BufferAsStored = false;
            throw;
        }
        BufferAsStored = false;
        if (Deleted) {
            // Without BLOB fields there is nothing to forget.
            if (Blobs) ForgetDeletedBLOBs(Table);
        } else
            Code = cecDeleteRefused;
    }
    FErrorCode = Code;
}

void TSKNLocalCursor::ForgetDeletedBLOBs(TSKNTableData& Table) {
    if (dynamic_cast<TSKNMemoryTableData*>(&Table) == nullptr || !FFieldDefs) return;
    for (int32_t FieldNo = 0; FieldNo < FFieldDefs->GetCount(); ++FieldNo) {
        const TSKNFieldDef& Def = *FFieldDefs->GetFieldDef(FieldNo);
        if (!IsBlobBaseFieldType(Def.BaseFieldType())) continue;
        std::memset(FCurrentRecordBuffer + Def.MemoryOffset(), 0,
                    static_cast<size_t>(Def.MemoryDataSize()));
        SetFieldNull(true, FieldNo, FCurrentRecordBuffer);
    }
}

bool TSKNLocalCursor::IsRecordLocked() {
    TSKNTableData& Table = RequireTableData(ecLocalRecordLockedWithoutTable);
    TTableObjectLock Held = HoldTableObject(Table);
    if (FCurrentRecordBuffer) CurrentRecordID = BufferRecordID();
    if (!LocksInFile(Table)) return false;
    return Table.IsRecordLocked(TSKNTableData::SessionIDOf(this), CurrentRecordID);
}

bool TSKNLocalCursor::LockTable(TSKNLockType LockType, int32_t TryCount, int32_t Delay,
                                bool AllowXIRWAfterSIRW) {
    if (LTableData == nullptr) throw ESKNException(ecLocalLockTableWithoutTable, "Pointer is nil");
    return LTableData->LockTable(TSKNTableData::SessionIDOf(this), LockType, TryCount, Delay,
                                 AllowXIRWAfterSIRW);
}

bool TSKNLocalCursor::UnlockTable(TSKNLockType LockType, bool IgnoreIfNoLock) {
    if (LTableData == nullptr)
        throw ESKNException(ecLocalUnlockTableWithoutTable, "Pointer is nil");
    return LTableData->UnlockTable(TSKNTableData::SessionIDOf(this), LockType, IgnoreIfNoLock);
}

// ---- Views and searches ---------------------------------------------------------------------

void TSKNLocalCursor::FreeFilterExpression() {
    TOwnedExpression Freed(std::exchange(FFilterExpression, nullptr));
}

void TSKNLocalCursor::ApplyDistinct(TStrings& FieldNamesList, TStrings& AscDescList,
                                    TStrings& CaseSensitivityList) {
    TSKNTableData& Table = RequireTableData(ecLocalDistinctWithoutTable);
    TTableObjectLock Held = HoldTableObject(Table);
    bool IsCreated = false;
    const std::string Name =
        FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
    SetIndexName(Name);
    FDistinctFieldCount = FieldNamesList.Count();
    DisableRecordBitmap();
}

void TSKNLocalCursor::ActivateFilters(const std::string& FilterText, bool CaseInsensitive,
                                      bool PartialKey) {
    RequireTableData(ecLocalFilterWithoutTable);
    RequireExpressionServices();
    FreeFilterExpression();
    // The old filter is gone also when the new text does not parse.
    DisableRecordBitmap();
    FFilterExpression =
        CursorServices.CreateFilterExpression(this, FilterText, CaseInsensitive, PartialKey);
    DisableRecordBitmap();
}

void TSKNLocalCursor::DeactivateFilters() {
    FreeFilterExpression();
    DisableRecordBitmap();
}

bool TSKNLocalCursor::Locate(const std::string& KeyFields, const Variant& KeyValues,
                             bool CaseInsensitive, bool PartialKey) {
    TSKNTableData& Table = RequireTableData(ecLocalLocateWithoutTable);
    RequireExpressionServices();
    TOwnedExpression Search(CursorServices.CreateLocateExpression(this, KeyFields, KeyValues,
                                                                  CaseInsensitive, PartialKey));
    return Table.Locate(this, Search.get());
}

bool TSKNLocalCursor::FindKey(TSKNSearchCondition SearchCondition) {
    return RequireTableData(ecLocalFindKeyWithoutTable).FindKey(this, SearchCondition);
}

bool TSKNLocalCursor::ReadFieldsFromIndexEntries(
    int32_t IndexID, std::span<const int32_t> FieldNos, bool Backward,
    const std::function<bool(const uint8_t* Record, const TSKNPageItemID& ID)>& Each, bool CutToo) {
    if (LTableData == nullptr) return false;
    return LTableData->ReadFieldsFromIndexEntries(this, IndexID, FieldNos, Backward, Each, CutToo);
}

bool TSKNLocalCursor::FindKeyRecord(TSKNSearchCondition SearchCondition,
                                    TSKNGetRecordResult& Read) {
    return RequireTableData(ecLocalFindKeyWithoutTable).FindKeyRecord(this, SearchCondition, Read);
}

bool TSKNLocalCursor::IsAnyRecordMatchCondition(const std::string& FieldName,
                                                TSKNDataOperator Operator, TSKNVariant& Value) {
    TSKNTableData& Table = RequireTableData(ecLocalMatchConditionWithoutTable);
    RequireExpressionServices();
    TOwnedExpression Search(
        CursorServices.CreateMatchConditionExpression(this, FieldName, Operator, Value));
    return Table.Locate(this, Search.get());
}

// ---- BLOB streams of the current record -----------------------------------------------------

bool TSKNLocalCursor::CurrentRecordStillExists() {
    void* Position = SavePosition();
    auto Restore = [&] {
        RestorePosition(Position);
        FreePosition(Position);
    };
    bool Exists = false;
    RunReleasingOnFailure(
        [&] {
            FirstPosition = false;
            LastPosition = false;
            Exists = ReReadCurrentRecord();
        },
        Restore);
    Restore();
    return Exists;
}

TSKNStream* TSKNLocalCursor::InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo,
                                                      TSKNBLOBOpenMode OpenMode,
                                                      bool CanDoGetRecordBuffer) {
    return InternalCreatePhysicalBlobStream(
        ToInsert, ToEdit, PhysicalNoOfVisibleField(FieldNo, ecLocalBLOBStreamFieldNoInvalid),
        OpenMode, CanDoGetRecordBuffer);
}

TSKNStream* TSKNLocalCursor::InternalCreatePhysicalBlobStream(bool ToInsert, bool ToEdit,
                                                              int32_t FieldNo,
                                                              TSKNBLOBOpenMode OpenMode,
                                                              bool CanDoGetRecordBuffer) {
    CheckPhysicalFieldNo(FieldNo, ecLocalBLOBStreamFieldNoInvalid);
    if (LTableData == nullptr || !LocksInFile(*LTableData))
        return CreateBLOBStreamOfField(ToInsert, FieldNo, OpenMode);
    TSKNTableData& Table = *LTableData;
    TTableObjectLock Held = HoldTableObject(Table);
    const int32_t SessionID = TSKNTableData::SessionIDOf(this);
    if (!Table.LockTable(SessionID, ltS, BLOBReadLockTries, BLOBReadLockDelayMS, true))
        return nullptr;
    auto Release = [&] { Table.UnlockTable(SessionID, ltS, false); };
    TSKNStream* Stream = nullptr;
    RunReleasingOnFailure(
        [&] {
            // A record another process deleted meanwhile gets no stream.
            const bool Browsing = !ToInsert && !ToEdit && CanDoGetRecordBuffer;
            if (!(Browsing && FBLOBStreams && FBLOBStreams->empty() && !CurrentRecordStillExists()))
                Stream = CreateBLOBStreamOfField(ToInsert, FieldNo, OpenMode);
        },
        Release);
    Release();
    return Stream;
}

TSKNStream* TSKNLocalCursor::CreateBLOBStreamOfField(bool ToInsert, int32_t PhysicalNo,
                                                     TSKNBLOBOpenMode OpenMode) {
    // A cursor holds a stream list exactly while a table object is attached.
    if (!FBLOBStreams || LTableData == nullptr)
        throw ESKNException(ecLocalBLOBStreamListMissing, SKNNilPointerMessage);
    TTableObjectLock Held = HoldTableObject(*LTableData);
    for (TSKNStream* Entry : *FBLOBStreams) {
        if (Entry == nullptr)
            throw ESKNException(ecLocalBLOBStreamEntryMissing, SKNNilPointerMessage);
        auto* Open = dynamic_cast<TSKNLocalBLOBStream*>(Entry);
        if (OpenMode != bomRead && Open && Open->FieldNo() == PhysicalNo &&
            Open->OpenMode() != bomRead)
            throw ESKNException(ecReadOnlyStreamWriteOrBLOBFieldAlreadyOpened,
                                "BLOB field already opened. FieldNo = %d, FieldName = %s",
                                {PhysicalNo, FFieldDefs->GetFieldDef(PhysicalNo)->Name()});
    }
    std::unique_ptr<TSKNStream> Stream(
        LTableData->InternalCreateBlobStream(this, ToInsert, PhysicalNo, OpenMode));
    if (!Stream) return nullptr;
    // The memory and temporary tables answer the value stream itself: the list holds local
    // BLOB streams only.
    if (dynamic_cast<TSKNLocalBLOBStream*>(Stream.get()) == nullptr)
        Stream = std::make_unique<TSKNLocalBLOBStream>(std::move(Stream), nullptr, this, OpenMode,
                                                       PhysicalNo);
    FBLOBStreams->push_back(Stream.get());
    return Stream.release();
}

// ---- Batches and constraints ----------------------------------------------------------------

void TSKNLocalCursor::BeginBatchUpdate() {
    if (!SessionInTransaction()) FBatchUpdate = true;
}

void TSKNLocalCursor::EndBatchUpdate() {
    if (!FBatchUpdate || SessionInTransaction()) return;
    if (LTableData && !IsProcessTable(LTableData))
        LTableData->ApplyChanges(TSKNTableData::SessionIDOf(this), false);
    FBatchUpdate = false;
}

void TSKNLocalCursor::CancelBatchUpdate() {
    if (!FBatchUpdate || SessionInTransaction()) return;
    SKNFinishPendingRows(LTableData);
    if (LTableData && !IsProcessTable(LTableData))
        LTableData->CancelChanges(TSKNTableData::SessionIDOf(this), false);
    FBatchUpdate = false;
}

bool TSKNLocalCursor::CheckConstraints(bool ToInsert) {
    TSKNTableData& Table = RequireTableData(ecLocalCheckConstraintsWithoutTable);
    return Table.ConstraintManager()->CheckConstraints(TSKNTableData::SessionIDOf(this),
                                                       FCurrentRecordBuffer, FEditRecordBuffer,
                                                       ToInsert, CurrentRecordID, false, true);
}
