// Field definitions: a column's types, declared size, BLOB storage, auto-increment sequence
// and default value, and the record layout the list of them fixes. Every record buffer opens
// with a null bitmap of ceil(N / 8) bytes for N fields; the fields follow in definition order.
// A field's data sizes always follow its base type and size (a BLOB takes a 10-byte reference
// in memory and a 6-byte one on disk); offsets are set only by RecalcFieldOffsets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/storage/core/compression_settings.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/metadata.h"
#include "engine/storage/core/typed_value.h"

inline constexpr int32_t SKNDefaultBLOBBlockSize = 102400;
// The largest declared size of a text or byte column: its data size still fits 32 bits.
inline constexpr int32_t SKNMaxFieldSize = 1073741822;
// The bytes of a BLOB reference in a disk record.
inline constexpr int32_t SKNBLOBDiskDataSize = 6;

// The bytes of the null bitmap that opens a record buffer of FieldCount fields.
inline int32_t NullBitmapSize(int32_t FieldCount) { return (FieldCount + 7) / 8; }

class TSKNFieldDef : public TSKNMetaObjectDef {
public:
    TSKNFieldDef();
    ~TSKNFieldDef() override;

    // Copies everything but FieldNoReference, and rebuilds the default-value expression.
    void Assign(const TSKNMetaObjectDef& Source) override;
    // Loading replaces the default value, rebuilds its expression and recomputes the data
    // sizes; offsets are not stored and stay as they were.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;

    // Sets the column type, the base type the SQL type table gives it and the size; 30007 for
    // a column type without a base type or a size that does not suit it.
    void SetFieldDefDataType(TSKNAdvancedFieldType AdvancedFieldType, int32_t FieldSize);
    // Sets the base type, the column type the table gives it and the size; 30008 likewise.
    void SetFieldDefDataType(TSKNBaseFieldType BaseFieldType, int32_t FieldSize);

    TSKNBaseFieldType BaseFieldType() const { return FBaseFieldType; }
    TSKNAdvancedFieldType AdvancedFieldType() const { return FAdvancedFieldType; }
    int32_t FieldSize() const { return FFieldSize; }
    int32_t DiskDataSize() const { return FDiskDataSize; }
    int32_t MemoryDataSize() const { return FMemoryDataSize; }
    int32_t DiskOffset() const { return FDiskOffset; }
    void SetDiskOffset(int32_t Value) { FDiskOffset = Value; }
    int32_t MemoryOffset() const { return FMemoryOffset; }
    void SetMemoryOffset(int32_t Value) { FMemoryOffset = Value; }
    // In a cursor's visible field list: the number of the table field this one shows.
    int32_t FieldNoReference() const { return FFieldNoReference; }
    void SetFieldNoReference(int32_t Value) { FFieldNoReference = Value; }

    TSKNVariant& DefaultValue() { return FDefaultValue; }
    const TSKNVariant& DefaultValue() const { return FDefaultValue; }
    // The parsed default value when it is an expression (built by Assign and loading).
    TSKNBaseExpression* DefaultValueExpr() const { return FDefaultValueExpr.get(); }

    TSKNCompressionAlgorithm BLOBCompressionAlgorithm() const { return FBLOBCompressionAlgorithm; }
    void SetBLOBCompressionAlgorithm(TSKNCompressionAlgorithm Value) {
        FBLOBCompressionAlgorithm = Value;
    }
    uint8_t BLOBCompressionMode() const { return FBLOBCompressionMode; }
    void SetBLOBCompressionMode(uint8_t Value) { FBLOBCompressionMode = Value; }
    int32_t BLOBBlockSize() const { return FBLOBBlockSize; }
    void SetBLOBBlockSize(int32_t Value) { FBLOBBlockSize = Value; }

    int64_t AutoincIncrement() const { return FAutoincIncrement; }
    void SetAutoincIncrement(int64_t Value) { FAutoincIncrement = Value; }
    int64_t AutoincInitialValue() const { return FAutoincInitialValue; }
    void SetAutoincInitialValue(int64_t Value) { FAutoincInitialValue = Value; }
    int64_t AutoincMinValue() const { return FAutoincMinValue; }
    void SetAutoincMinValue(int64_t Value) { FAutoincMinValue = Value; }
    int64_t AutoincMaxValue() const { return FAutoincMaxValue; }
    void SetAutoincMaxValue(int64_t Value) { FAutoincMaxValue = Value; }
    bool AutoincCycled() const { return FAutoincCycled; }
    void SetAutoincCycled(bool Value) { FAutoincCycled = Value; }

    // The fewest bytes a saved field definition takes.
    static constexpr int32_t MinStoredSize = TSKNMetaObjectDef::MinStoredSize + 6 + 33 + 2;

private:
    // Raises NativeError when Size does not suit the base type.
    static void CheckFieldSize(TSKNBaseFieldType BaseFieldType, int32_t Size, int32_t NativeError);
    void SetTypesAndSize(TSKNBaseFieldType BaseFieldType, TSKNAdvancedFieldType AdvancedFieldType,
                         int32_t FieldSize);
    void RecalcDataSizes();
    void RebuildDefaultValueExpr();

    TSKNBaseFieldType FBaseFieldType = bftUnknown;
    TSKNAdvancedFieldType FAdvancedFieldType = aftUnknown;
    int32_t FFieldSize = 0;
    int32_t FDiskDataSize = 0;
    int32_t FMemoryDataSize = 0;
    int32_t FDiskOffset = 0;
    int32_t FMemoryOffset = 0;
    int32_t FFieldNoReference = 0;
    TSKNVariant FDefaultValue;
    std::unique_ptr<TSKNBaseExpression> FDefaultValueExpr;
    TSKNCompressionAlgorithm FBLOBCompressionAlgorithm = acaNone;
    uint8_t FBLOBCompressionMode = 0;
    int32_t FBLOBBlockSize = SKNDefaultBLOBBlockSize;
    int64_t FAutoincIncrement = 1;
    int64_t FAutoincInitialValue = 0;
    int64_t FAutoincMinValue = 0;
    int64_t FAutoincMaxValue = INT64_MAX;
    bool FAutoincCycled = false;
};

class TSKNFieldDefs : public TSKNMetaObjectDefs {
public:
    // Appends a new field definition and answers it.
    TSKNFieldDef* AddCreated() { return static_cast<TSKNFieldDef*>(InternalAddCreated()); }
    TSKNFieldDef* GetFieldDef(int32_t Index) const {
        return static_cast<TSKNFieldDef*>(GetDef(Index));
    }
    TSKNFieldDef* GetFieldDefByName(std::string_view Name) const {
        return static_cast<TSKNFieldDef*>(GetDefByName(Name));
    }

    // Sets each field's offsets to the bitmap size plus the data sizes of the fields before
    // it. 30507 when the record would not fit 32 bits.
    void RecalcFieldOffsets();
    // The bitmap size plus every field's memory (disk) data size; 30507 as above. Each is
    // added up once and kept until the list or a held definition's data sizes change: a field
    // read checks its bytes against the record size.
    int32_t GetMemoryRecordBufferSize() const {
        const int32_t Kept = FMemoryRecordSize.load(std::memory_order_relaxed);
        return Kept >= 0 ? Kept : KeepRecordBufferSize(true);
    }
    int32_t GetDiskRecordBufferSize() const {
        const int32_t Kept = FDiskRecordSize.load(std::memory_order_relaxed);
        return Kept >= 0 ? Kept : KeepRecordBufferSize(false);
    }
    int32_t NullBitmapSize() const { return ::NullBitmapSize(GetCount()); }
    // Whether a record's disk bytes and memory bytes are the same: every field lies at the
    // bitmap size plus the data sizes of the fields before it in both layouts, and none keeps
    // memory bytes past its disk bytes (no BLOB). Worked out once and kept as the record
    // sizes are, and again after RecalcFieldOffsets.
    bool LayoutsAlike() const {
        const int8_t Kept = FLayoutsAlike.load(std::memory_order_relaxed);
        return Kept >= 0 ? Kept != 0 : KeepLayoutsAlike();
    }

    const char* ClassName() const override { return "TSKNFieldDefs"; }

protected:
    std::unique_ptr<TSKNMetaObjectDef> CreateDef() const override;
    bool IsOwnKind(const TSKNMetaObjectDef& Def) const override;
    int32_t MinStoredDefSize() const override { return TSKNFieldDef::MinStoredSize; }
    void DefsChanged() override;

private:
    int32_t RecordBufferSize(bool Memory) const;
    int32_t KeepRecordBufferSize(bool Memory) const;
    bool KeepLayoutsAlike() const;

    // The record sizes added up since the last change; -1 when not known. Atomic, as lists
    // shared between readers fill them from a const call.
    mutable std::atomic<int32_t> FMemoryRecordSize{-1};
    mutable std::atomic<int32_t> FDiskRecordSize{-1};
    // LayoutsAlike since the last change: 1, 0, or -1 when not known.
    mutable std::atomic<int8_t> FLayoutsAlike{-1};
};
