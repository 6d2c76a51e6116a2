// The local cursor: the BLOB streams of the current record, and the editing, locking, filter,
// search and batch operations, which this cursor does not offer yet.

#include <cstddef>

#include "engine/components/local/local_blob_stream.h"
#include "engine/components/local/local_cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"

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

void TSKNLocalCursor::InternalCloseBLOB(int32_t FieldNo) {
    const int32_t Count = FVisibleFieldDefs ? FVisibleFieldDefs->GetCount() : 0;
    if (FieldNo < 0 || FieldNo >= Count)
        throw ESKNException(ecMemoryBLOBClearBlockMissingOrCloseBLOBFieldNoInvalid,
                            "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {FieldNo, Count});
    if (!FBLOBStreams) throw ESKNException(ecLocalCloseBLOBListMissing, SKNNilPointerMessage);
    // Without a table object nothing can be written: the streams are only freed.
    TDatabaseLock Lock(LTableData ? LTableData->DatabaseData() : nullptr);
    const int32_t PhysicalNo = FVisibleFieldDefs->GetFieldDef(FieldNo)->FieldNoReference();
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

// ---- Not offered yet ------------------------------------------------------------------------

bool TSKNLocalCursor::LockTable(TSKNLockType, int32_t, int32_t, bool) {
    RaiseNotAvailable("LockTable");
}
bool TSKNLocalCursor::UnlockTable(TSKNLockType, bool) { RaiseNotAvailable("UnlockTable"); }
void TSKNLocalCursor::InternalInsert() { RaiseNotAvailable("InternalInsert"); }
void TSKNLocalCursor::InternalEdit() { RaiseNotAvailable("InternalEdit"); }
void TSKNLocalCursor::InternalCancel(bool) { RaiseNotAvailable("InternalCancel"); }
void TSKNLocalCursor::InternalPost(bool) { RaiseNotAvailable("InternalPost"); }
void TSKNLocalCursor::InternalDelete() { RaiseNotAvailable("InternalDelete"); }
bool TSKNLocalCursor::IsRecordLocked() { RaiseNotAvailable("IsRecordLocked"); }
void TSKNLocalCursor::ApplyDistinct(TStrings&, TStrings&, TStrings&) {
    RaiseNotAvailable("ApplyDistinct");
}
void TSKNLocalCursor::ActivateFilters(const std::string&, bool, bool) {
    RaiseNotAvailable("ActivateFilters");
}
void TSKNLocalCursor::DeactivateFilters() { RaiseNotAvailable("DeactivateFilters"); }
bool TSKNLocalCursor::Locate(const std::string&, const Variant&, bool, bool) {
    RaiseNotAvailable("Locate");
}
bool TSKNLocalCursor::FindKey(TSKNSearchCondition) { RaiseNotAvailable("FindKey"); }
bool TSKNLocalCursor::IsAnyRecordMatchCondition(const std::string&, TSKNDataOperator,
                                                TSKNVariant&) {
    RaiseNotAvailable("IsAnyRecordMatchCondition");
}
TSKNStream* TSKNLocalCursor::InternalCreateBlobStream(bool, bool, int32_t, TSKNBLOBOpenMode, bool) {
    RaiseNotAvailable("InternalCreateBlobStream");
}
void TSKNLocalCursor::BeginBatchUpdate() { RaiseNotAvailable("BeginBatchUpdate"); }
void TSKNLocalCursor::EndBatchUpdate() { RaiseNotAvailable("EndBatchUpdate"); }
void TSKNLocalCursor::CancelBatchUpdate() { RaiseNotAvailable("CancelBatchUpdate"); }
bool TSKNLocalCursor::CheckConstraints(bool) { RaiseNotAvailable("CheckConstraints"); }
