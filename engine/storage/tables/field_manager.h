// The field manager of one table: its field definitions and everything that depends on them
// and not on the storage kind: the memory and disk record layouts and the conversion between
// them, the comparison of record buffers, default values for new records and the
// autoincrement counters with each session's last values. One class serves every table kind.
// Invariants: both layouts start with the same null bitmap (a set bit means null); a field's
// disk bytes are the first DiskDataSize bytes of its memory bytes; the last-values array has
// one entry per field once InitLastAutoIncValues has run; DefinitionsStamp is never 0 and no
// two managers, nor one manager before and after a change of its definitions, share a stamp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TSKNBaseSession;
class TSKNFieldDef;
class TSKNFieldDefs;
class TSKNTableData;
class TSKNVariant;
class TStream;

// Whether a record whose disk and memory layouts are alike is read, written and compared as one
// run of bytes (true, the default); false walks its fields as for any other layout, the way to
// check that both give the same bytes.
extern std::atomic<bool> SKNRecordsAlikeCopiedWhole;
// How many records this thread read or wrote so (engine/sql/fast_paths.h).
int64_t SKNRecordsAlikeCopiedWholeRuns();

// Bytes of the most-updated block for N fields: a 32-bit count, then N 64-bit values.
inline constexpr int32_t MostUpdatedBlockSize(int32_t FieldCount) { return 4 + 8 * FieldCount; }

class TSKNBaseFieldManager {
public:
    // An empty field definition list.
    explicit TSKNBaseFieldManager(TSKNTableData* TableData);
    virtual ~TSKNBaseFieldManager();
    TSKNBaseFieldManager(const TSKNBaseFieldManager&) = delete;
    TSKNBaseFieldManager& operator=(const TSKNBaseFieldManager&) = delete;

    // Advances the field's last value by its increment (0 counts as 1) and returns it: 30402
    // / 30403 for a field number beyond the definitions / the last values. Past the field's
    // largest value (AutoincMaxValue, and never beyond what the field's type holds) the value
    // starts over at AutoincMinValue when the field cycles, else 20160 (the counter keeps the
    // increased number).
    virtual int64_t IncrementAutoinc(int32_t FieldNo);
    // Writes the default value of every non-BLOB field that has one and clears its null bit;
    // texts are cut to the field, keeping their terminating zero.
    virtual void ApplyDefaultValuesToRecordBuffer(TSKNBaseSession* Session, uint8_t* RecordBuffer);
    // Gives every null autoincrement field its next value; an explicit value moves the counter
    // when it is above it.
    virtual void ApplyAutoincsToRecordBuffer(TSKNBaseSession* Session, uint8_t* RecordBuffer);
    // IncrementAutoinc, remembered in the session as the field's last value.
    virtual int64_t GetNextAutoinc(TSKNBaseSession* Session, int32_t FieldNo);
    // The session's last value of the field; without one: 30012 in a multi-user session, else
    // the table's counter (0 for a field that is not an autoincrement field).
    virtual int64_t GetLastAutoinc(TSKNBaseSession* Session, int32_t FieldNo);

    // Whether a record's disk bytes are its memory bytes as they stand, read and written as one
    // run (SKNRecordsAlikeCopiedWhole).
    bool StoredAsInMemory() const;

    // The definitions read themselves from Stream; offsets and last values are recomputed.
    void LoadMetadata(TStream& Stream);
    void SaveMetadata(TStream& Stream);
    // The most-updated block at Offset of a buffer of BufferSize bytes, Offset advanced past
    // it. Loading checks the stored count against the bytes there and against the field count
    // (10020 when either disagrees; nothing is taken then).
    void LoadMostUpdated(const uint8_t* Buffer, int32_t BufferSize, int32_t& Offset);
    void SaveMostUpdated(uint8_t* Buffer, int32_t BufferSize, int32_t& Offset) const;
    int32_t MostUpdatedSize() const;
    void RecalcFieldOffsets();
    // One entry per field: AutoincInitialValue for an autoincrement field, 0 otherwise. The
    // fields are walked only when the definitions changed since they were last found without
    // autoincrement fields.
    void InitLastAutoIncValues();

    // REQUIRES: both buffers hold their layout's full record size.
    void DiskRecordBufferToMemRecordBuffer(const uint8_t* DiskRecordBuffer,
                                           uint8_t* MemRecordBuffer) const;
    void MemRecordBufferToDiskRecordBuffer(const uint8_t* MemRecordBuffer,
                                           uint8_t* DiskRecordBuffer) const;
    // Same null bitmap and, field by field, the same stored (disk-size) bytes.
    bool CompareRecordBuffers(const uint8_t* RecordBuffer1, const uint8_t* RecordBuffer2) const;
    // Whether any field has a BLOB type; 10421 when the first such field has no block size.
    // Definitions once found without one answer so while their stamp stays.
    bool BlobFieldsPresent() const;
    // Moves the counter to InsertedValue when it is above it (signed), remembered in the
    // session; 30403 for a field without a counter.
    void UpdateLastAutoinc(TSKNBaseSession* Session, int32_t FieldNo, int64_t InsertedValue);

    // For reading. The engine changes the definitions only through ChangeFieldDefs (a change
    // made here keeps the stamp, and cursors keep their copies).
    TSKNFieldDefs& FieldDefs() const { return *FFieldDefs; }
    // The definitions to be changed: the stamp moves on first, so that a cursor holding a copy
    // made under the old stamp copies them again.
    TSKNFieldDefs& ChangeFieldDefs();
    // Names the definitions as they are now, process-wide: equal stamps mean the same
    // definitions of the same manager.
    uint64_t DefinitionsStamp() const { return FDefinitionsStamp; }
    TSKNTableData* TableData() const { return FTableData; }
    const std::vector<int64_t>& LastAutoIncValues() const { return FLastAutoIncValues; }

private:
    const TSKNFieldDef& Field(int32_t FieldNo) const;
    void RememberInSession(TSKNBaseSession* Session, int32_t FieldNo, int64_t Value) const;
    // Writes Value into the field's memory bytes, cutting a text to the field.
    void WriteDefaultValue(const TSKNFieldDef& Def, const TSKNVariant& Value,
                           uint8_t* RecordBuffer) const;

    std::unique_ptr<TSKNFieldDefs> FFieldDefs;
    TSKNTableData* FTableData = nullptr;
    std::vector<int64_t> FLastAutoIncValues;
    uint64_t FDefinitionsStamp;
    // The definitions stamp last found without autoincrement fields; 0 (no stamp) when none.
    uint64_t FStampWithoutAutoincs = 0;
    // The definitions stamp last found without BLOB fields (asked at every step of a search);
    // 0 when none. Atomic, as readers sharing the table ask from a const call.
    mutable std::atomic<uint64_t> FStampWithoutBlobs{0};
};
