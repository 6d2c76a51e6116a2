// A cursor of the tests: the abstract cursor over a table that is only a field list. It lays
// out its record buffers as the engine's cursors do (field image, record identifier, flag
// byte), counts the abstract operations it is asked for, and does nothing else.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "platform/db/string_list.h"

// Calls rises once for each overridden operation except RenameTable, InternalInitFieldDefs,
// InternalFirst, InternalLast and InternalInitRecord, which has its own counter. The answers are
// fixed (no records, EOF, nothing found, locks granted), so tests read the counters and layout
// rather than data.
class TTestCursor : public TSKNCursor {
public:
    // A cursor over a table with these fields (copied), opened and laid out.
    explicit TTestCursor(const TSKNFieldDefs* TableFields = nullptr) {
        // Without fields the table list stays empty and the layout gives a bookmark offset of 0
        // and a record size of 7.
        if (TableFields) {
            FTableFields.Assign(*TableFields);
            FTableFields.RecalcFieldOffsets();
        }
        // FTableFields must be filled before this call, which copies from it; FIsOpen is set
        // directly, not through OpenTableByFieldDefs, so a new cursor starts with Calls at 0.
        InternalInitFieldDefs();
        SetIndexDefs(std::make_unique<TSKNIndexDefs>());
        FIsOpen = true;
    }

    // Lays the cursor out again over new table fields, as for a table made again over them.
    void UseTableFields(const TSKNFieldDefs& TableFields) {
        // The new fields replace the old ones; the index defs and the open state are kept.
        FTableFields.Assign(TableFields);
        FTableFields.RecalcFieldOffsets();
        InternalInitFieldDefs();
    }

    void CreateTable(TSKNFieldDefs*, TSKNIndexDefs*, TSKNConstraintDefs*) override { ++Calls; }
    void DeleteTable() override { ++Calls; }
    void EmptyTable() override { ++Calls; }
    void RenameTable(const std::string& NewTableName) override { FTableName = NewTableName; }
    void InternalInitFieldDefs() override {
        auto Fields = std::make_unique<TSKNFieldDefs>();
        Fields->Assign(FTableFields);
        Fields->RecalcFieldOffsets();
        auto Visible = std::make_unique<TSKNFieldDefs>();
        Visible->Assign(*Fields);
        // Each visible field is numbered by its own position, so visible field i refers to field
        // i.
        for (int32_t i = 0; i < Visible->GetCount(); ++i)
            Visible->GetFieldDef(i)->SetFieldNoReference(i);
        const int32_t Count = Fields->GetCount();
        // Last points into Fields, so the offsets are read here, before Fields is moved into the
        // cursor below.
        const TSKNFieldDef* Last = Count ? Fields->GetFieldDef(Count - 1) : nullptr;
        FFieldValuesOffset = Count ? Fields->GetFieldDef(0)->MemoryOffset() : 0;
        // The record identifier follows the last field's data. For example, a last field at offset
        // 26 with 4 data bytes puts the bookmark and key offset at 30, the key buffer size at 36
        // (6 identifier bytes) and the record size at 37 (one flag byte).
        FBookmarkOffset = Last ? Last->MemoryOffset() + Last->MemoryDataSize() : 0;
        FKeyOffset = FBookmarkOffset;
        FKeyBufferSize = FBookmarkOffset + 6;
        // Record size, buffer size and calculated-fields offset are the same value, so no
        // calculated-field area follows the flag byte.
        FRecordSize = FRecordBufferSize = FCalculatedFieldsOffset = FBookmarkOffset + 7;
        SetFieldDefs(std::move(Fields));
        SetVisibleFieldDefs(std::move(Visible));
        SetConstraintDefs(std::make_unique<TSKNConstraintDefs>());
    }
    void OpenTableByFieldDefs(TSKNFieldDefs*, TSKNIndexDefs*, TSKNConstraintDefs*) override {
        ++Calls;
    }
    void CloseTable() override { ++Calls; }
    void LockTableData() override { ++Calls; }
    void UnlockTableData() override { ++Calls; }
    // The comma operator counts the call and then answers true, so every lock and unlock succeeds.
    bool LockTable(TSKNLockType, int32_t, int32_t, bool) override { return ++Calls, true; }
    bool UnlockTable(TSKNLockType, bool) override { return ++Calls, true; }
    void AddIndex(TSKNIndexDef*) override { ++Calls; }
    void DeleteIndex(const std::string&) override { ++Calls; }
    void DeleteAllIndexes() override { ++Calls; }
    // IsCreated is always false and the name is empty, so no index is ever found or made.
    std::string FindOrCreateIndex(TStrings&, TStrings&, TStrings&, bool& IsCreated) override {
        IsCreated = false;
        return ++Calls, "";
    }
    bool IndexExists(TStrings&, TStrings&, TStrings&) override { return ++Calls, false; }
    void CopyFieldValue(int32_t, bool, int32_t, TSKNCursor*) override { ++Calls; }
    // Every field null and every data byte zero, as the engine's cursors begin a record.
    void InternalInitRecord(uint8_t* RecordBuffer, bool) override {
        // The null bitmap bytes are set to 0xFF and the rest to zero, up to the field list's
        // memory buffer size; the caller's buffer must be at least that long.
        const int32_t Bitmap = FFieldDefs->NullBitmapSize();
        for (int32_t i = 0; i < Bitmap; ++i) RecordBuffer[i] = 0xFF;
        for (int32_t i = Bitmap; i < FFieldDefs->GetMemoryRecordBufferSize(); ++i)
            RecordBuffer[i] = 0;
        ++InitRecordCalls;
    }
    int64_t GetRecordCount() override { return ++Calls, 0; }
    // Every read answers grrEOF, so navigation through this cursor sees an empty table.
    TSKNGetRecordResult GetRecordBuffer(TSKNGetRecordMode) override { return ++Calls, grrEOF; }
    void SetRecNo(int64_t) override { ++Calls; }
    int64_t GetRecNo() override { return ++Calls, -1; }
    int32_t CompareRecordsOrder(const TSKNPageItemID&, const TSKNPageItemID&) override {
        return ++Calls, 0;
    }
    // Moving to either end only sets the position flags and is not counted in Calls.
    void InternalFirst() override {
        FirstPosition = true;
        LastPosition = false;
    }
    void InternalLast() override {
        FirstPosition = false;
        LastPosition = true;
    }
    void InternalInsert() override { ++Calls; }
    void InternalEdit() override { ++Calls; }
    void InternalCancel(bool) override { ++Calls; }
    void InternalPost(bool) override { ++Calls; }
    void InternalDelete() override { ++Calls; }
    bool IsRecordLocked() override { return ++Calls, false; }
    void ApplyDistinct(TStrings&, TStrings&, TStrings&) override { ++Calls; }
    void ActivateFilters(const std::string&, bool, bool) override { ++Calls; }
    void DeactivateFilters() override { ++Calls; }
    bool Locate(const std::string&, const Variant&, bool, bool) override { return ++Calls, false; }
    bool FindKey(TSKNSearchCondition) override { return ++Calls, false; }
    bool IsAnyRecordMatchCondition(const std::string&, TSKNDataOperator, TSKNVariant&) override {
        return ++Calls, false;
    }
    TSKNStream* InternalCreateBlobStream(bool, bool, int32_t, TSKNBLOBOpenMode, bool) override {
        return ++Calls, nullptr;
    }
    void InternalCloseBLOB(int32_t) override { ++Calls; }
    TSKNStream* InternalCreatePhysicalBlobStream(bool, bool, int32_t, TSKNBLOBOpenMode,
                                                 bool) override {
        return ++Calls, nullptr;
    }
    void InternalClosePhysicalBLOB(int32_t) override { ++Calls; }
    void ClearBLOBStreams(bool) override { ++Calls; }
    int64_t LastAutoincValue(int32_t) override { return ++Calls, 0; }
    void BeginBatchUpdate() override { ++Calls; }
    void EndBatchUpdate() override { ++Calls; }
    void CancelBatchUpdate() override { ++Calls; }
    bool CheckConstraints(bool) override { return ++Calls, true; }

    // The table's own index list, as the engine's cursors copy it at open.
    void UseIndexDefs(std::unique_ptr<TSKNIndexDefs> Defs) { SetIndexDefs(std::move(Defs)); }
    // The pointer is stored as given; the cursor takes no ownership of it.
    void SetFilterRecordForTest(void* Filter) { FilterRecord = Filter; }
    // The dataset filter's expression (the test keeps it).
    void SetFilterExpressionForTest(TSKNExpression* Expression) { FFilterExpression = Expression; }

    int Calls = 0;
    int InitRecordCalls = 0;

private:
    // The copy that every layout is rebuilt from.
    TSKNFieldDefs FTableFields;
};
