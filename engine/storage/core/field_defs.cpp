// Field definitions, their saved form and the record layout of a list of them.

#include "engine/storage/core/field_defs.h"

#include <cassert>
#include <limits>

#include "engine/storage/core/errors.h"

namespace {

// Base types whose data size follows the declared size.
bool IsSizedBaseFieldType(TSKNBaseFieldType DataType) {
    // The string types, bftBytes and bftVarBytes are the only base types whose declared size
    // bounds their data, so every other base type passes CheckFieldSize whatever size it is given.
    return IsStringBaseFieldType(DataType) || DataType == bftBytes || DataType == bftVarBytes;
}

}  // namespace

// ---- TSKNFieldDef ----------------------------------------------------------------------------

TSKNFieldDef::TSKNFieldDef() = default;
TSKNFieldDef::~TSKNFieldDef() = default;

void TSKNFieldDef::CheckFieldSize(TSKNBaseFieldType BaseFieldType, int32_t Size,
                                  int32_t NativeError) {
    // A size of 0 and SKNMaxFieldSize itself are both accepted. For a type that is not sized, such
    // as a BLOB, even a negative size passes here. The caller's NativeError is what tells a
    // definition change apart from a stored definition that fails.
    if (IsSizedBaseFieldType(BaseFieldType) && (Size < 0 || Size > SKNMaxFieldSize))
        throw ESKNException(NativeError, "Invalid size %d for data type '%s'",
                            {Size, BaseFieldTypeName(BaseFieldType)});
}

void TSKNFieldDef::SetFieldDefDataType(TSKNAdvancedFieldType AdvancedFieldType, int32_t FieldSize) {
    TSKNBaseFieldType Base = AdvancedToBaseFieldType(AdvancedFieldType);
    // bftUnknown from the mapping marks a column type that has no base type. It is refused before
    // the size check, so the message names the column type, and both failures carry
    // ecColumnTypeOrSizeInvalid.
    if (Base == bftUnknown)
        throw ESKNException(ecColumnTypeOrSizeInvalid, "Unsupported data type '%s'",
                            {AdvancedFieldTypeName(AdvancedFieldType)});
    CheckFieldSize(Base, FieldSize, ecColumnTypeOrSizeInvalid);
    SetTypesAndSize(Base, AdvancedFieldType, FieldSize);
}

void TSKNFieldDef::SetFieldDefDataType(TSKNBaseFieldType BaseFieldType, int32_t FieldSize) {
    TSKNAdvancedFieldType Advanced = BaseToAdvancedFieldType(BaseFieldType);
    // This mirrors the overload above: aftUnknown marks a base type that has no column type, and
    // both this case and a size that does not suit raise ecBaseTypeOrSizeInvalid.
    if (Advanced == aftUnknown)
        throw ESKNException(ecBaseTypeOrSizeInvalid, "Unsupported data type '%s'",
                            {BaseFieldTypeName(BaseFieldType)});
    CheckFieldSize(BaseFieldType, FieldSize, ecBaseTypeOrSizeInvalid);
    SetTypesAndSize(BaseFieldType, Advanced, FieldSize);
}

void TSKNFieldDef::SetTypesAndSize(TSKNBaseFieldType BaseFieldType,
                                   TSKNAdvancedFieldType AdvancedFieldType, int32_t FieldSize) {
    // The sizes are computed first, so that a type without a size changes nothing.
    TSKNBaseFieldType OldBase = FBaseFieldType;
    int32_t OldSize = FFieldSize;
    FBaseFieldType = BaseFieldType;
    FFieldSize = FieldSize;
    // The base type and size are written before RecalcDataSizes because it reads them from the
    // members. On any exception they are put back and the exception is rethrown. The column type
    // is set only on success, so a failed call leaves the type pair and the size as they were.
    try {
        RecalcDataSizes();
    } catch (...) {
        FBaseFieldType = OldBase;
        FFieldSize = OldSize;
        throw;
    }
    FAdvancedFieldType = AdvancedFieldType;
}

void TSKNFieldDef::RecalcDataSizes() {
    // An unknown base type has no data: both sizes become 0, so such a field adds only its bit in
    // the null bitmap to a record.
    if (FBaseFieldType == bftUnknown) {
        FMemoryDataSize = 0;
        FDiskDataSize = 0;
        SizesChanged();
        return;
    }
    int32_t MemorySize = GetBaseFieldTypeDataSize(FBaseFieldType, FFieldSize);
    FMemoryDataSize = MemorySize;
    // On disk a BLOB holds a fixed SKNBLOBDiskDataSize reference whatever its memory size. Every
    // other type takes the same bytes in both layouts, which is what LayoutsAlike looks for.
    FDiskDataSize = IsBlobBaseFieldType(FBaseFieldType) ? SKNBLOBDiskDataSize : MemorySize;
    SizesChanged();
}

void TSKNFieldDef::RebuildDefaultValueExpr() {
    // The old expression is released before the new one is built, so if building throws, the field
    // has no expression rather than one parsed from the previous default value.
    FDefaultValueExpr.reset();
    FDefaultValueExpr = CreateDefaultValueExpression(FDefaultValue);
}

void TSKNFieldDef::Assign(const TSKNMetaObjectDef& Source) {
    TSKNMetaObjectDef::Assign(Source);
    const auto* Field = dynamic_cast<const TSKNFieldDef*>(&Source);
    // A source that is not a field definition, or is the field itself, has only the shared
    // metadata copied by the base Assign. Data sizes and offsets are copied as they stand, not
    // recomputed, so the copy keeps the source's layout until its own list recalculates offsets.
    if (Field == nullptr || Field == this) return;
    FBaseFieldType = Field->FBaseFieldType;
    FAdvancedFieldType = Field->FAdvancedFieldType;
    FFieldSize = Field->FFieldSize;
    FDiskDataSize = Field->FDiskDataSize;
    FMemoryDataSize = Field->FMemoryDataSize;
    FDiskOffset = Field->FDiskOffset;
    FMemoryOffset = Field->FMemoryOffset;
    FDefaultValue.Assign(Field->FDefaultValue, true);
    // The expression sits in a unique_ptr and cannot be shared, so the copy parses its own from
    // the default value just assigned.
    RebuildDefaultValueExpr();
    FBLOBCompressionAlgorithm = Field->FBLOBCompressionAlgorithm;
    FBLOBCompressionMode = Field->FBLOBCompressionMode;
    FBLOBBlockSize = Field->FBLOBBlockSize;
    FAutoincIncrement = Field->FAutoincIncrement;
    FAutoincInitialValue = Field->FAutoincInitialValue;
    FAutoincMinValue = Field->FAutoincMinValue;
    FAutoincMaxValue = Field->FAutoincMaxValue;
    FAutoincCycled = Field->FAutoincCycled;
    SizesChanged();
}

void TSKNFieldDef::SaveToStream(TStream& Stream) const {
    TSKNMetaObjectDef::SaveToStream(Stream);
    // The writes follow the order in which LoadFromStream reads, and the base type and column type
    // take one byte each.
    WriteStreamInt8(Stream, FBaseFieldType, ecFieldBaseTypeNotWritten);
    WriteStreamInt8(Stream, FAdvancedFieldType, ecFieldColumnTypeNotWritten);
    WriteStreamInt32(Stream, FFieldSize, ecFieldSizeNotWritten);
    // The compression settings and block size are written only for a BLOB base type, and
    // LoadFromStream reads them only then, so the length of a stored field depends on its base
    // type.
    if (IsBlobBaseFieldType(FBaseFieldType)) {
        WriteStreamInt8(Stream, FBLOBCompressionAlgorithm, ecFieldCompressionNotWritten);
        WriteStreamInt8(Stream, FBLOBCompressionMode, ecFieldCompressionModeNotWritten);
        WriteStreamInt32(Stream, FBLOBBlockSize, ecFieldBLOBBlockSizeNotWritten);
    }
    WriteStreamInt64(Stream, FAutoincIncrement, ecFieldAutoincIncrementNotWritten);
    WriteStreamInt64(Stream, FAutoincInitialValue, ecFieldAutoincInitialValueNotWritten);
    WriteStreamInt64(Stream, FAutoincMinValue, ecFieldAutoincMinValueNotWritten);
    WriteStreamInt64(Stream, FAutoincMaxValue, ecFieldAutoincMaxValueNotWritten);
    WriteStreamBoolean(Stream, FAutoincCycled, ecFieldAutoincCycledNotWritten);
    FDefaultValue.SaveToStream(Stream);
}

void TSKNFieldDef::LoadFromStream(TStream& Stream) {
    TSKNMetaObjectDef::LoadFromStream(Stream);
    uint8_t Base = ReadStreamInt8(Stream, ecStoredFieldBaseTypeInvalid);
    // The raw byte is checked against the type count before it is cast, so no out-of-range value
    // reaches the enum.
    if (Base >= SKNBaseFieldTypeCount)
        throw ESKNException(ecStoredFieldBaseTypeInvalid,
                            "Stored field '%s' has an unknown data type %d",
                            {FName, static_cast<int>(Base)});
    uint8_t Advanced = ReadStreamInt8(Stream, ecStoredFieldColumnTypeInvalid);
    if (Advanced >= SKNAdvancedFieldTypeCount)
        throw ESKNException(ecStoredFieldColumnTypeInvalid,
                            "Stored field '%s' has an unknown column type %d",
                            {FName, static_cast<int>(Advanced)});
    int32_t Size = ReadStreamInt32(Stream, ecStoredFieldSizeInvalid);
    // The types and size are checked against each other before any member is set, so a bad stored
    // size leaves the old types and size in place.
    CheckFieldSize(static_cast<TSKNBaseFieldType>(Base), Size, ecStoredFieldSizeInvalid);
    FBaseFieldType = static_cast<TSKNBaseFieldType>(Base);
    FAdvancedFieldType = static_cast<TSKNAdvancedFieldType>(Advanced);
    FFieldSize = Size;
    if (IsBlobBaseFieldType(FBaseFieldType)) {
        uint8_t Algorithm = ReadStreamInt8(Stream, ecStoredFieldCompressionInvalid);
        // A stored byte above acaPPM is refused. From here on, members are set as they are read,
        // so a failure past this point leaves the definition partly replaced.
        if (Algorithm > acaPPM)
            throw ESKNException(ecStoredFieldCompressionInvalid,
                                "Stored field '%s' has an unknown compression %d",
                                {FName, static_cast<int>(Algorithm)});
        FBLOBCompressionAlgorithm = static_cast<TSKNCompressionAlgorithm>(Algorithm);
        FBLOBCompressionMode = ReadStreamInt8(Stream, ecStoredFieldCompressionModeInvalid);
        // Modes 0 to 9 are accepted: 9 passes, while 10 raises
        // ecStoredFieldCompressionModeInvalid.
        if (FBLOBCompressionMode > 9)
            throw ESKNException(ecStoredFieldCompressionModeInvalid,
                                "Stored field '%s' has an invalid compression mode %d",
                                {FName, static_cast<int>(FBLOBCompressionMode)});
        FBLOBBlockSize = ReadStreamInt32(Stream, ecStoredFieldBLOBBlockSizeInvalid);
        // A block size of 0 passes; only a negative one is refused.
        if (FBLOBBlockSize < 0)
            throw ESKNException(ecStoredFieldBLOBBlockSizeInvalid,
                                "Stored field '%s' has an invalid BLOB block size %d",
                                {FName, FBLOBBlockSize});
    }
    FAutoincIncrement = ReadStreamInt64(Stream, ecStoredFieldAutoincIncrementNotRead);
    FAutoincInitialValue = ReadStreamInt64(Stream, ecStoredFieldAutoincInitialValueNotRead);
    FAutoincMinValue = ReadStreamInt64(Stream, ecStoredFieldAutoincMinValueNotRead);
    FAutoincMaxValue = ReadStreamInt64(Stream, ecStoredFieldAutoincMaxValueNotRead);
    FAutoincCycled = ReadStreamBoolean(Stream, ecStoredFieldAutoincCycledInvalid);
    FDefaultValue.LoadFromStream(Stream);
    RebuildDefaultValueExpr();
    // Data sizes are not part of the stored form, so they are derived again from the loaded base
    // type and size.
    RecalcDataSizes();
}

// ---- TSKNFieldDefs ---------------------------------------------------------------------------

std::unique_ptr<TSKNMetaObjectDef> TSKNFieldDefs::CreateDef() const {
    return std::make_unique<TSKNFieldDef>();
}

bool TSKNFieldDefs::IsOwnKind(const TSKNMetaObjectDef& Def) const {
    // dynamic_cast also accepts a class derived from TSKNFieldDef, so such definitions count as
    // this list's kind.
    return dynamic_cast<const TSKNFieldDef*>(&Def) != nullptr;
}

void TSKNFieldDefs::RecalcFieldOffsets() {
    // Checked before anything changes, so that a record too large leaves the offsets alone.
    KeepRecordBufferSize(true);
    KeepRecordBufferSize(false);
    int32_t DiskOffset = NullBitmapSize();
    int32_t MemoryOffset = DiskOffset;
    // Each field starts where the one before it ends in its own layout. For a 4-byte field, a BLOB
    // and another 4-byte field after a 1-byte bitmap, disk offsets are 1, 5, 11 and memory offsets
    // are 1, 5, 15, since the BLOB takes 6 bytes on disk and 10 in memory.
    for (int32_t i = 0; i < GetCount(); ++i) {
        TSKNFieldDef* Field = GetFieldDef(i);
        Field->SetDiskOffset(DiskOffset);
        Field->SetMemoryOffset(MemoryOffset);
        DiskOffset += Field->DiskDataSize();
        MemoryOffset += Field->MemoryDataSize();
    }
    // The kept LayoutsAlike answer depends on the offsets, so it is dropped once they move. The
    // record sizes stay kept, because offsets do not change them.
    FLayoutsAlike.store(-1, std::memory_order_relaxed);
}

void TSKNFieldDefs::DefsChanged() {
    // A change to the list or to a definition's data sizes drops all three kept values, and -1
    // makes the next getter recompute. Relaxed stores are used because each is a single value that
    // any reader can recompute from the definitions.
    FMemoryRecordSize.store(-1, std::memory_order_relaxed);
    FDiskRecordSize.store(-1, std::memory_order_relaxed);
    FLayoutsAlike.store(-1, std::memory_order_relaxed);
}

bool TSKNFieldDefs::KeepLayoutsAlike() const {
    bool Alike = true;
    int64_t Offset = NullBitmapSize();
    // The loop stops at the first field that breaks the match. Offset is int64, so adding data
    // sizes cannot wrap. With a BLOB, the disk size 6 differs from the memory size 10, and the
    // answer is false.
    for (int32_t i = 0; Alike && i < GetCount(); ++i) {
        const TSKNFieldDef* Field = GetFieldDef(i);
        Alike = Field->DiskOffset() == Offset && Field->MemoryOffset() == Offset &&
                Field->DiskDataSize() == Field->MemoryDataSize();
        Offset += Field->DiskDataSize();
    }
    FLayoutsAlike.store(Alike ? 1 : 0, std::memory_order_relaxed);
    return Alike;
}

int32_t TSKNFieldDefs::KeepRecordBufferSize(bool Memory) const {
    // RecordBufferSize throws before anything is stored, so a record that is too large never
    // leaves a size in the cache.
    const int32_t Size = RecordBufferSize(Memory);
    (Memory ? FMemoryRecordSize : FDiskRecordSize).store(Size, std::memory_order_relaxed);
    return Size;
}

int32_t TSKNFieldDefs::RecordBufferSize(bool Memory) const {
    // The sum is kept in 64 bits so it can pass the int32 limit without wrapping before the check,
    // and the exception names the first field whose end crosses it. An empty list gives a bitmap
    // of 0 bytes and a size of 0.
    int64_t Size = NullBitmapSize();
    const int32_t Count = GetCount();
    for (int32_t i = 0; i < Count; ++i) {
        const TSKNFieldDef* Field = GetFieldDef(i);
        Size += Memory ? Field->MemoryDataSize() : Field->DiskDataSize();
        if (Size > std::numeric_limits<int32_t>::max())
            throw ESKNException(ecRecordTooLarge,
                                "Record of the table is too large: field %s ends past %d bytes",
                                {Field->Name(), std::numeric_limits<int32_t>::max()});
    }
    return static_cast<int32_t>(Size);
}
