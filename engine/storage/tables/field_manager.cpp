// The field manager of one table.

#include "engine/storage/tables/field_manager.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <limits>

#include "engine/storage/core/base_session.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/typed_value.h"
#include "engine/storage/core/value_conversion.h"

namespace {

// The largest value an autoincrement field can hold: its own maximum (0 = none) and never
// more than its storage type takes.
int64_t LargestAutoincValue(const TSKNFieldDef& Def) {
    const TSKNBaseFieldType Type = Def.BaseFieldType();
    int64_t Largest = IsIntegerBaseFieldType(Type) ? IntegerImageOf(Type)->Max
                                                   : std::numeric_limits<int64_t>::max();
    if (Def.AutoincMaxValue() != 0) Largest = std::min(Largest, Def.AutoincMaxValue());
    return Largest;
}

// An autoincrement value as the field holds it: integer kinds with their own width and
// signedness (a signed field sign-extends); a field of another storage type, which only a
// damaged definition has, by its low bytes.
int64_t ReadAutoincValue(const TSKNFieldDef& Def, const uint8_t* Data) {
    if (IsIntegerBaseFieldType(Def.BaseFieldType()))
        return DecodeIntegerValue(Data, Def.BaseFieldType());
    uint64_t Value = 0;
    for (int32_t i = 0; i < std::min(Def.MemoryDataSize(), 8); ++i)
        Value |= static_cast<uint64_t>(Data[i]) << (8 * i);
    return static_cast<int64_t>(Value);
}

// Each manager and each change of definitions takes the next stamp.
uint64_t NewDefinitionsStamp() {
    static std::atomic<uint64_t> LastStamp{0};
    return LastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TSKNBaseFieldManager::TSKNBaseFieldManager(TSKNTableData* TableData)
    : FFieldDefs(std::make_unique<TSKNFieldDefs>()),
      FTableData(TableData),
      FDefinitionsStamp(NewDefinitionsStamp()) {}

TSKNFieldDefs& TSKNBaseFieldManager::ChangeFieldDefs() {
    FDefinitionsStamp = NewDefinitionsStamp();
    return *FFieldDefs;
}

TSKNBaseFieldManager::~TSKNBaseFieldManager() = default;

const TSKNFieldDef& TSKNBaseFieldManager::Field(int32_t FieldNo) const {
    return *FFieldDefs->GetFieldDef(FieldNo);
}

// ---- Autoincrement counters ----

int64_t TSKNBaseFieldManager::IncrementAutoinc(int32_t FieldNo) {
    if (FieldNo < 0 || FieldNo >= FFieldDefs->GetCount())
        throw ESKNException(ecAutoincFieldNotDefined, "Field #%d not found", {FieldNo});
    if (FieldNo >= static_cast<int32_t>(FLastAutoIncValues.size()))
        throw ESKNException(ecAutoincFieldWithoutValue, "Field #%d not found", {FieldNo});
    const TSKNFieldDef& Def = Field(FieldNo);
    const int64_t Increment = Def.AutoincIncrement() == 0 ? 1 : Def.AutoincIncrement();
    int64_t& Last = FLastAutoIncValues[static_cast<size_t>(FieldNo)];
    // The counter wraps like a machine integer; the maximum check below catches a wrap only
    // through the type's range.
    Last = static_cast<int64_t>(static_cast<uint64_t>(Last) + static_cast<uint64_t>(Increment));
    if (Last > LargestAutoincValue(Def)) {
        if (!Def.AutoincCycled())
            throw ESKNException(ecAutoincMaxValueExceeded,
                                "Autoinc max value exceeded for field '%s'", {Def.Name()});
        Last = Def.AutoincMinValue();
    }
    return Last;
}

void TSKNBaseFieldManager::RememberInSession(TSKNBaseSession* Session, int32_t FieldNo,
                                             int64_t Value) const {
    if (Session == nullptr) return;
    Session->SetObject(
        std::make_unique<TSKNSessionNamedObjectSequenceValue>(Field(FieldNo).ObjectID(), Value));
}

int64_t TSKNBaseFieldManager::GetNextAutoinc(TSKNBaseSession* Session, int32_t FieldNo) {
    const int64_t Value = IncrementAutoinc(FieldNo);
    RememberInSession(Session, FieldNo, Value);
    return Value;
}

int64_t TSKNBaseFieldManager::GetLastAutoinc(TSKNBaseSession* Session, int32_t FieldNo) {
    if (FieldNo < 0 || FieldNo >= FFieldDefs->GetCount())
        throw ESKNException(ecLastAutoincFieldNotDefined, "Field #%d not found", {FieldNo});
    const TSKNFieldDef& Def = Field(FieldNo);
    if (Session) {
        if (auto* Remembered = dynamic_cast<TSKNSessionNamedObjectSequenceValue*>(
                Session->GetObjectByID(Def.ObjectID())))
            return Remembered->Value();
        if (Session->MultiUser())
            throw ESKNException(
                ecLastAutoincNotTaken,
                "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                {Def.Name()});
    }
    if (!IsAutoincAdvancedFieldType(Def.AdvancedFieldType()) ||
        FieldNo >= static_cast<int32_t>(FLastAutoIncValues.size()))
        return 0;
    return FLastAutoIncValues[static_cast<size_t>(FieldNo)];
}

void TSKNBaseFieldManager::UpdateLastAutoinc(TSKNBaseSession* Session, int32_t FieldNo,
                                             int64_t InsertedValue) {
    if (FieldNo < 0 || FieldNo >= static_cast<int32_t>(FLastAutoIncValues.size()))
        throw ESKNException(ecAutoincFieldWithoutValue, "Field #%d not found", {FieldNo});
    int64_t& Last = FLastAutoIncValues[static_cast<size_t>(FieldNo)];
    if (InsertedValue <= Last) return;
    Last = InsertedValue;
    RememberInSession(Session, FieldNo, InsertedValue);
}

void TSKNBaseFieldManager::ApplyAutoincsToRecordBuffer(TSKNBaseSession* Session,
                                                       uint8_t* RecordBuffer) {
    for (int32_t FieldNo = 0; FieldNo < FFieldDefs->GetCount(); ++FieldNo) {
        const TSKNFieldDef& Def = Field(FieldNo);
        if (!IsAutoincAdvancedFieldType(Def.AdvancedFieldType())) continue;
        uint8_t* Data = RecordBuffer + Def.MemoryOffset();
        if (IsFieldNull(FieldNo, RecordBuffer)) {
            const uint64_t Value = static_cast<uint64_t>(GetNextAutoinc(Session, FieldNo));
            for (int32_t i = 0; i < Def.MemoryDataSize(); ++i)
                Data[i] = i < 8 ? static_cast<uint8_t>(Value >> (8 * i)) : 0;
            SetFieldNull(false, FieldNo, RecordBuffer);
        } else {
            // The value as the field's type holds it: signed kinds sign-extend, so -1 in a
            // 32-bit field stays -1 and does not move the counter.
            UpdateLastAutoinc(Session, FieldNo, ReadAutoincValue(Def, Data));
        }
    }
}

// ---- Default values ----

void TSKNBaseFieldManager::WriteDefaultValue(const TSKNFieldDef& Def, const TSKNVariant& Value,
                                             uint8_t* RecordBuffer) const {
    uint8_t* Data = RecordBuffer + Def.MemoryOffset();
    const int32_t FieldSize = Def.MemoryDataSize();
    const int32_t Count = std::min(Value.DataSize(), FieldSize);
    std::memset(Data, 0, static_cast<size_t>(FieldSize));
    if (Count > 0) std::memcpy(Data, Value.pData(), static_cast<size_t>(Count));
    // A text longer than the field is cut, and the field's last character is its terminator.
    if (IsWideStringBaseFieldType(Def.BaseFieldType())) {
        if (FieldSize >= 2) EncodeFixed16(Data + (FieldSize / 2 - 1) * 2, 0);
    } else if (IsStringBaseFieldType(Def.BaseFieldType())) {
        if (FieldSize >= 1) Data[FieldSize - 1] = 0;
    }
}

void TSKNBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TSKNBaseSession*,
                                                            uint8_t* RecordBuffer) {
    for (int32_t FieldNo = 0; FieldNo < FFieldDefs->GetCount(); ++FieldNo) {
        const TSKNFieldDef& Def = Field(FieldNo);
        if (IsBlobBaseFieldType(Def.BaseFieldType()) || Def.DefaultValue().IsNull()) continue;
        // An expression (such as the current date) is evaluated now, as the record is made.
        const TSKNVariant* Value = &Def.DefaultValue();
        if (Def.DefaultValueExpr() != nullptr) Value = Def.DefaultValueExpr()->GetValue(true);
        // A default that evaluates to null leaves the field null.
        if (Value == nullptr || Value->IsNull()) continue;
        if (Value->DataType() == Def.BaseFieldType()) {
            WriteDefaultValue(Def, *Value, RecordBuffer);
        } else {
            // Written in the field's type, never as the raw bytes of another type.
            TSKNVariant Converted(Value->DataType());
            Converted.Assign(*Value, true);
            Converted.Cast(Def.BaseFieldType());
            WriteDefaultValue(Def, Converted, RecordBuffer);
        }
        SetFieldNull(false, FieldNo, RecordBuffer);
    }
}

// ---- Metadata and the most-updated block ----

void TSKNBaseFieldManager::LoadMetadata(TStream& Stream) {
    ChangeFieldDefs().LoadFromStream(Stream);
    RecalcFieldOffsets();
    InitLastAutoIncValues();
}

void TSKNBaseFieldManager::SaveMetadata(TStream& Stream) { FFieldDefs->SaveToStream(Stream); }

int32_t TSKNBaseFieldManager::MostUpdatedSize() const {
    return MostUpdatedBlockSize(static_cast<int32_t>(FLastAutoIncValues.size()));
}

void TSKNBaseFieldManager::LoadMostUpdated(const uint8_t* Buffer, int32_t BufferSize,
                                           int32_t& Offset) {
    const int64_t Available = static_cast<int64_t>(BufferSize) - Offset;
    if (Buffer == nullptr || Offset < 0 || Available < 4)
        throw ESKNException(ecStoredAutoincBlockInvalid,
                            "Damaged autoincrement values block - Offset = %d, Size = %d",
                            {Offset, BufferSize});
    const int32_t Count = DecodeInt32(Buffer + Offset);
    // One value per field, no more and no fewer: the counters are addressed by field number.
    if (Count < 0 || (Available - 4) / 8 < Count || Count != FFieldDefs->GetCount())
        throw ESKNException(ecStoredAutoincBlockInvalid,
                            "Damaged autoincrement values block - Offset = %d, Size = %d",
                            {Offset, BufferSize});
    std::vector<int64_t> Values(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i)
        Values[static_cast<size_t>(i)] = DecodeInt64(Buffer + Offset + 4 + 8 * i);
    FLastAutoIncValues = std::move(Values);
    Offset += MostUpdatedBlockSize(Count);
}

void TSKNBaseFieldManager::SaveMostUpdated(uint8_t* Buffer, int32_t BufferSize,
                                           int32_t& Offset) const {
    const int32_t Count = static_cast<int32_t>(FLastAutoIncValues.size());
    // REQUIRES: the caller sized the buffer with MostUpdatedSize.
    assert(Offset >= 0 && static_cast<int64_t>(BufferSize) - Offset >= MostUpdatedBlockSize(Count));
    (void)BufferSize;
    uint8_t* Block = Buffer + Offset;
    EncodeFixed32(Block, static_cast<uint32_t>(Count));
    for (int32_t i = 0; i < Count; ++i)
        EncodeFixed64(Block + 4 + 8 * i,
                      static_cast<uint64_t>(FLastAutoIncValues[static_cast<size_t>(i)]));
    Offset += MostUpdatedBlockSize(Count);
}

void TSKNBaseFieldManager::RecalcFieldOffsets() { ChangeFieldDefs().RecalcFieldOffsets(); }

void TSKNBaseFieldManager::InitLastAutoIncValues() {
    const int32_t Count = FFieldDefs->GetCount();
    FLastAutoIncValues.assign(static_cast<size_t>(Count), 0);
    // Definitions once found without autoincrement fields give all zeros while their stamp
    // stays (a kept statement's result table is emptied, and its counters reset, every run).
    if (FDefinitionsStamp == FStampWithoutAutoincs) return;
    bool Autoincs = false;
    for (int32_t FieldNo = 0; FieldNo < Count; ++FieldNo) {
        const TSKNFieldDef& Def = Field(FieldNo);
        if (!IsAutoincAdvancedFieldType(Def.AdvancedFieldType())) continue;
        FLastAutoIncValues[static_cast<size_t>(FieldNo)] = Def.AutoincInitialValue();
        Autoincs = true;
    }
    if (!Autoincs) FStampWithoutAutoincs = FDefinitionsStamp;
}

// ---- Record layouts ----

std::atomic<bool> SKNRecordsAlikeCopiedWhole{true};

namespace {
// Counted per thread: a record is copied so once per row of every scan and seek.
thread_local int64_t RecordsCopiedWhole = 0;
}  // namespace

int64_t SKNRecordsAlikeCopiedWholeRuns() { return RecordsCopiedWhole; }

bool TSKNBaseFieldManager::StoredAsInMemory() const {
    return FFieldDefs->LayoutsAlike() && SKNRecordsAlikeCopiedWhole.load(std::memory_order_relaxed);
}

void TSKNBaseFieldManager::DiskRecordBufferToMemRecordBuffer(const uint8_t* DiskRecordBuffer,
                                                             uint8_t* MemRecordBuffer) const {
    // Without BLOBs both layouts are the same bytes (the record is read once per row of every
    // scan and seek): one copy, with no walk over the fields.
    if (StoredAsInMemory()) {
        ++RecordsCopiedWhole;
        std::memcpy(MemRecordBuffer, DiskRecordBuffer,
                    static_cast<size_t>(FFieldDefs->GetDiskRecordBufferSize()));
        return;
    }
    // Both layouts hold the bitmap and then every field in turn, each at the end of the one
    // before: bytes that lie side by side in both go in one copy, and only a field's memory
    // bytes past its disk bytes are cleared (the record is read once per row of every scan).
    const int32_t Count = FFieldDefs->GetCount();
    int32_t DiskFrom = 0;
    int32_t MemoryFrom = 0;
    int32_t Run = NullBitmapSize(Count);
    int32_t MemoryEnd = Run;
    for (int32_t FieldNo = 0; FieldNo < Count; ++FieldNo) {
        const TSKNFieldDef& Def = Field(FieldNo);
        const int32_t DiskSize = Def.DiskDataSize();
        const int32_t MemorySize = Def.MemoryDataSize();
        if (Def.DiskOffset() != DiskFrom + Run || Def.MemoryOffset() != MemoryFrom + Run) {
            std::memcpy(MemRecordBuffer + MemoryFrom, DiskRecordBuffer + DiskFrom,
                        static_cast<size_t>(Run));
            if (Def.MemoryOffset() > MemoryEnd)
                std::memset(MemRecordBuffer + MemoryEnd, 0,
                            static_cast<size_t>(Def.MemoryOffset() - MemoryEnd));
            DiskFrom = Def.DiskOffset();
            MemoryFrom = Def.MemoryOffset();
            Run = 0;
        }
        Run += DiskSize;
        MemoryEnd = std::max(MemoryEnd, Def.MemoryOffset() + MemorySize);
        if (MemorySize <= DiskSize) continue;
        std::memcpy(MemRecordBuffer + MemoryFrom, DiskRecordBuffer + DiskFrom,
                    static_cast<size_t>(Run));
        std::memset(MemRecordBuffer + Def.MemoryOffset() + DiskSize, 0,
                    static_cast<size_t>(MemorySize - DiskSize));
        DiskFrom = Def.DiskOffset() + DiskSize;
        MemoryFrom = Def.MemoryOffset() + MemorySize;
        Run = 0;
    }
    std::memcpy(MemRecordBuffer + MemoryFrom, DiskRecordBuffer + DiskFrom,
                static_cast<size_t>(Run));
}

void TSKNBaseFieldManager::MemRecordBufferToDiskRecordBuffer(const uint8_t* MemRecordBuffer,
                                                             uint8_t* DiskRecordBuffer) const {
    if (StoredAsInMemory()) {
        ++RecordsCopiedWhole;
        std::memcpy(DiskRecordBuffer, MemRecordBuffer,
                    static_cast<size_t>(FFieldDefs->GetDiskRecordBufferSize()));
        return;
    }
    const int32_t Count = FFieldDefs->GetCount();
    std::memset(DiskRecordBuffer, 0, static_cast<size_t>(FFieldDefs->GetDiskRecordBufferSize()));
    std::memcpy(DiskRecordBuffer, MemRecordBuffer, static_cast<size_t>(NullBitmapSize(Count)));
    for (int32_t FieldNo = 0; FieldNo < Count; ++FieldNo) {
        const TSKNFieldDef& Def = Field(FieldNo);
        std::memcpy(DiskRecordBuffer + Def.DiskOffset(), MemRecordBuffer + Def.MemoryOffset(),
                    static_cast<size_t>(Def.DiskDataSize()));
    }
}

bool TSKNBaseFieldManager::CompareRecordBuffers(const uint8_t* RecordBuffer1,
                                                const uint8_t* RecordBuffer2) const {
    if (StoredAsInMemory())
        return std::memcmp(RecordBuffer1, RecordBuffer2,
                           static_cast<size_t>(FFieldDefs->GetDiskRecordBufferSize())) == 0;
    const int32_t Count = FFieldDefs->GetCount();
    if (std::memcmp(RecordBuffer1, RecordBuffer2, static_cast<size_t>(NullBitmapSize(Count))) != 0)
        return false;
    for (int32_t FieldNo = 0; FieldNo < Count; ++FieldNo) {
        const TSKNFieldDef& Def = Field(FieldNo);
        if (std::memcmp(RecordBuffer1 + Def.MemoryOffset(), RecordBuffer2 + Def.MemoryOffset(),
                        static_cast<size_t>(Def.DiskDataSize())) != 0)
            return false;
    }
    return true;
}

bool TSKNBaseFieldManager::BlobFieldsPresent() const {
    const uint64_t Stamp = FDefinitionsStamp;
    if (Stamp != 0 && FStampWithoutBlobs.load(std::memory_order_relaxed) == Stamp) return false;
    for (int32_t FieldNo = 0; FieldNo < FFieldDefs->GetCount(); ++FieldNo) {
        const TSKNFieldDef& Def = Field(FieldNo);
        if (!IsBlobBaseFieldType(Def.BaseFieldType())) continue;
        if (Def.BLOBBlockSize() == 0)
            throw ESKNException(ecBLOBBlockSizeZero, "BLOB block size should be > 0 for field %s",
                                {Def.Name()});
        return true;
    }
    FStampWithoutBlobs.store(Stamp, std::memory_order_relaxed);
    return false;
}
