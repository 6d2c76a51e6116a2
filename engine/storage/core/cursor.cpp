// The engine's abstract cursor: the operations the base implements.

#include "engine/storage/core/cursor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/core/base_session.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/record_buffer.h"
#include "platform/db/string_list.h"

// Every entry starts as nullptr and stays so until its unit fills it in, which is why
// DisableRecordBitmap and SetSQLFilter test an entry before calling it.
TSKNCursorServices CursorServices;

namespace {

// How many of Bytes' Size bytes come before the zeros that end them. A text field is mostly the
// zeros past its text: they are tested a block of words at a time.
size_t WithoutTrailingZeros(const uint8_t* Bytes, size_t Size) {
    // Works from the end of the bytes toward the start, in three passes that get finer: 64-byte
    // blocks, then 8-byte words, then single bytes.
    constexpr size_t Words = 8, Block = Words * sizeof(uint64_t);
    // Drops each trailing block that is all zero and stops at the first block that holds a
    // non-zero byte; that block is left for the finer passes.
    for (; Size >= Block; Size -= Block) {
        uint64_t Any = 0;
        for (size_t k = 0; k < Words; ++k) {
            uint64_t Word = 0;
            // memcpy reads a word at any alignment, since field offsets in a record need not be
            // multiples of 8.
            std::memcpy(&Word, Bytes + Size - Block + k * sizeof(Word), sizeof(Word));
            Any |= Word;
        }
        if (Any != 0) break;
    }
    // Example: 70 bytes where only byte 2 is non-zero. The block pass takes Size to 6, no 8-byte
    // word fits in 6, and the byte loop stops at 3, so the answer is 3.
    for (uint64_t Word = 0; Size >= sizeof(Word); Size -= sizeof(Word)) {
        std::memcpy(&Word, Bytes + Size - sizeof(Word), sizeof(Word));
        if (Word != 0) break;
    }
    while (Size > 0 && Bytes[Size - 1] == 0) --Size;
    return Size;
}

}  // namespace

// Each record appended here is read back by SKNRestoreKeptBytes with the same NullFlagBytes and
// Slices; the layout is only as good as that match.
void SKNAppendKeptBytes(std::string& Values, const uint8_t* Record, int32_t NullFlagBytes,
                        const std::vector<TSKNRecordSlice>& Slices) {
    Values.append(reinterpret_cast<const char*>(Record), static_cast<size_t>(NullFlagBytes));
    for (const TSKNRecordSlice& Slice : Slices) {
        const uint8_t* Bytes = Record + Slice.Offset;
        const size_t Length = WithoutTrailingZeros(Bytes, static_cast<size_t>(Slice.Size));
        // The length is written low byte first. A 10-byte slice holding "ab" and eight zeros
        // becomes 02 00 'a' 'b'.
        const char Size[2] = {static_cast<char>(Length & 0xFFu), static_cast<char>(Length >> 8)};
        Values.append(Size, 2);
        Values.append(reinterpret_cast<const char*>(Bytes), Length);
    }
}

size_t SKNRestoreKeptBytes(const std::string& Values, size_t From, uint8_t* Record,
                           int32_t NullFlagBytes, const std::vector<TSKNRecordSlice>& Slices) {
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Values.data());
    const auto Flags = static_cast<size_t>(NullFlagBytes);
    // Fails before writing anything when From is past the end or too few bytes remain for the null
    // flags. Comparing against Values.size() - From keeps From + Flags from overflowing.
    if (From > Values.size() || Flags > Values.size() - From) return SIZE_MAX;
    std::memcpy(Record, Bytes + From, Flags);
    size_t Read = From + Flags;
    for (const TSKNRecordSlice& Slice : Slices) {
        // Each slice needs its two length bytes. A failure here or below leaves the earlier slices
        // already written into Record.
        if (Values.size() - Read < 2) return SIZE_MAX;
        const size_t Length = Bytes[Read] | (size_t{Bytes[Read + 1]} << 8);
        Read += 2;
        // A length longer than its slice, or than the bytes left in Values, fails.
        if (Length > static_cast<size_t>(Slice.Size) || Length > Values.size() - Read)
            return SIZE_MAX;
        uint8_t* Field = Record + Slice.Offset;
        std::memcpy(Field, Bytes + Read, Length);
        // Zeroes the rest of the slice, putting back the trailing zeros SKNAppendKeptBytes
        // dropped, so the slice ends up as it was when kept.
        std::memset(Field + Length, 0, static_cast<size_t>(Slice.Size) - Length);
        Read += Length;
    }
    // The offset just past this record's bytes, where the next kept record starts.
    return Read;
}

TSKNCursor::TSKNCursor() = default;

TSKNCursor::~TSKNCursor() = default;

std::atomic<bool> SKNDefinitionsKnownBySource{true};
constinit thread_local int64_t SKNDefinitionsKnownBySourceRuns = 0;

void TSKNCursor::DefinitionsChanged() {
    // A single counter shared by every cursor, so a stamp is unique across the process. Relaxed
    // ordering is enough because only distinct values matter.
    static std::atomic<uint64_t> LastStamp{0};
    // fetch_add returns the old value. Adding 1 makes the first stamp 1, so 0 still means no list
    // was ever set.
    FDefinitionsStamp = LastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    // The lists no longer match any known source. A caller that builds them from the table's
    // definitions names the source with SetDefinitionsSource only after setting every list, since
    // each set clears it.
    FDefinitionsSource = {};
}

void TSKNCursor::SetFieldDefs(std::unique_ptr<TSKNFieldDefs> Value) {
    FFieldDefs = std::move(Value);
    DefinitionsChanged();
}
void TSKNCursor::SetVisibleFieldDefs(std::unique_ptr<TSKNFieldDefs> Value) {
    FVisibleFieldDefs = std::move(Value);
    DefinitionsChanged();
}
// Index definitions are not among the stamped lists, so the stamp and the source stay as they are.
void TSKNCursor::SetIndexDefs(std::unique_ptr<TSKNIndexDefs> Value) {
    FIndexDefs = std::move(Value);
}
void TSKNCursor::SetConstraintDefs(std::unique_ptr<TSKNConstraintDefs> Value) {
    FConstraintDefs = std::move(Value);
    DefinitionsChanged();
}

// ---- Definitions ----

void TSKNCursor::SetIndexName(const std::string& Value) {
    FIndexName = Value;
    const TSKNIndexDef* Def = FIndexDefs ? FIndexDefs->GetIndexDefByName(Value) : nullptr;
    // With no index definitions, or no index of that name, the ID is -1 and IsIndexApplied answers
    // false.
    FIndexID = Def ? Def->ObjectID() : -1;
}

TSKNIndexDefs* TSKNCursor::GetIndexDefs() { return FIndexDefs.get(); }

void TSKNCursor::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
    TSKNFieldDef* Def = FFieldDefs ? FFieldDefs->GetFieldDefByName(FieldName) : nullptr;
    if (Def == nullptr)
        throw ESKNException(ecRenamedFieldNotFound, "Field '%s' not found", {FieldName});
    // Both names are checked before anything changes. Renaming a field to its own name finds that
    // field here and raises the taken-name error.
    if (FFieldDefs->GetFieldDefByName(NewFieldName) != nullptr)
        throw ESKNException(ecRenamedFieldNameTaken,
                            "Cannot rename field '%s'. Field '%s' already exists",
                            {FieldName, NewFieldName});
    // The stamp moves before the name does, so the old stamp never stands for the renamed list.
    DefinitionsChanged();
    Def->SetName(NewFieldName);
}

void TSKNCursor::ApplyProjection(TStrings& FieldNamesList, TStrings& AliasList) {
    if (FieldNamesList.Count() != AliasList.Count())
        throw ESKNException(ecProjectionListsCountMismatch,
                            "Error - different list lengths. L1 = %d, L2 = %d",
                            {FieldNamesList.Count(), AliasList.Count()});
    if (FieldNamesList.Count() == 0)
        throw ESKNException(ecProjectionEmpty, "No fields were specified while setting projection");
    // Applied to lists of a known source (no projection yet), the projection's names and
    // aliases name the new visible list's source with it.
    TSKNDefinitionsSource Source = FDefinitionsSource;
    // Only lists with a known source and no earlier projection keep a source. A second projection
    // leaves the source forgotten.
    const bool SourceKept = Source.Known() && Source.Projection.empty();
    if (SourceKept)
        for (int i = 0; i < FieldNamesList.Count(); ++i) {
            // Each name and alias is written as its length, a colon, then its text. Fields
            // "id","nm" with aliases "","x" give "2:id0:2:nm1:x". The length prefixes keep
            // different lists from making the same text.
            for (const std::string& Part : {FieldNamesList.Strings(i), AliasList.Strings(i)}) {
                Source.Projection += std::to_string(Part.size());
                Source.Projection += ':';
                Source.Projection += Part;
            }
        }
    // DefinitionsChanged clears FDefinitionsSource. That is why the source was copied before this
    // call and is only put back at the end.
    DefinitionsChanged();
    if (!FVisibleFieldDefs) FVisibleFieldDefs = std::make_unique<TSKNFieldDefs>();
    FVisibleFieldDefs->Clear();
    for (int i = 0; i < FieldNamesList.Count(); ++i) {
        const std::string Name = FieldNamesList.Strings(i);
        const int32_t PhysicalNo = FFieldDefs ? FFieldDefs->GetDefNumberByName(Name) : -1;
        // A missing name raises with the visible list holding only the fields before it and the
        // source forgotten.
        if (PhysicalNo < 0)
            throw ESKNException(ecProjectionFieldNotFound, "Cannot find field %s", {Name});
        TSKNFieldDef* Visible = FVisibleFieldDefs->AddCreated();
        Visible->Assign(*FFieldDefs->GetFieldDef(PhysicalNo));
        // The visible definition records its physical number, which PhysicalFieldNo uses to map
        // visible numbers onto record offsets.
        Visible->SetFieldNoReference(PhysicalNo);
        const std::string Alias = AliasList.Strings(i);
        if (Alias.empty()) continue;
        // The alias, or the alias with the smallest free "_n", among the other visible fields.
        auto Taken = [&](const std::string& Candidate) {
            const int32_t Found = FVisibleFieldDefs->GetDefNumberByName(Candidate);
            // The entry just added still carries its physical name, so it does not count as taking
            // the alias.
            return Found >= 0 && Found != FVisibleFieldDefs->GetCount() - 1;
        };
        std::string NewName = CutToShortString(Alias);
        // The suffix is added before the cut. Alias "X" with "X" and "X_1" already visible becomes
        // "X_2".
        for (int n = 1; Taken(NewName); ++n)
            NewName = CutToShortString(Alias + "_" + std::to_string(n));
        Visible->SetName(NewName);
    }
    // When the source was not kept, it stays empty as DefinitionsChanged left it.
    if (SourceKept) FDefinitionsSource = std::move(Source);
}

// ---- Field access ----

int32_t TSKNCursor::PhysicalFieldNo(int32_t FieldNo, bool DirectAccess,
                                    int32_t BadNumberCode) const {
    const TSKNFieldDefs* List = DirectAccess ? FFieldDefs.get() : FVisibleFieldDefs.get();
    // A missing list counts as empty, so every field number raises.
    const int32_t Count = List ? List->GetCount() : 0;
    if (FieldNo < 0 || FieldNo >= Count)
        throw ESKNException(BadNumberCode, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {FieldNo, Count});
    return DirectAccess ? FieldNo : List->GetFieldDef(FieldNo)->FieldNoReference();
}

bool TSKNCursor::GetFieldData(int32_t FieldNo, void* Buffer, const uint8_t* RecordBuffer) {
    // Visible numbering maps to a physical field whose layout is read from FFieldDefs.
    return GetRecordBufferFieldData(PhysicalFieldNo(FieldNo, false, ecFieldDataReadNumberInvalid),
                                    FFieldDefs.get(), Buffer, RecordBuffer);
}

void TSKNCursor::SetFieldData(int32_t FieldNo, const void* Buffer, uint8_t* RecordBuffer) {
    SetRecordBufferFieldData(PhysicalFieldNo(FieldNo, false, ecFieldDataWriteNumberInvalid),
                             FFieldDefs.get(), Buffer, RecordBuffer);
}

void TSKNCursor::GetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool DirectAccess) {
    const int32_t PhysicalNo = PhysicalFieldNo(
        FieldNo, DirectAccess,
        DirectAccess ? ecPhysicalFieldValueReadNumberInvalid : ecFieldValueReadNumberInvalid);
    // The field number is checked first, so a bad number raises its own code even when no current
    // record is set.
    if (FCurrentRecordBuffer == nullptr)
        throw ESKNException(ecFieldValueReadRecordMissing, SKNNilPointerMessage);
    ReadFieldValue(Value, PhysicalNo, *FFieldDefs->GetFieldDef(PhysicalNo), FCurrentRecordBuffer);
}

void TSKNCursor::ReadFieldValue(TSKNVariant& Value, int32_t PhysicalNo, const TSKNFieldDef& Def,
                                const uint8_t* RecordBuffer) {
    if (IsFieldNull(PhysicalNo, RecordBuffer)) {
        // A null keeps the field's type, so the caller still sees which kind of value is missing.
        Value.SetNull(Def.BaseFieldType());
        return;
    }
    Value.SetData(RecordBuffer + Def.MemoryOffset(), Def.MemoryDataSize(), Def.BaseFieldType(),
                  true);
}

void TSKNCursor::SetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool DirectAccess,
                               uint8_t* RecordBuffer) {
    const int32_t PhysicalNo = PhysicalFieldNo(
        FieldNo, DirectAccess,
        DirectAccess ? ecPhysicalFieldValueWriteNumberInvalid : ecFieldValueWriteNumberInvalid);
    // A buffer given by the caller wins; the current record buffer serves only when none is given.
    if (RecordBuffer == nullptr) RecordBuffer = FCurrentRecordBuffer;
    if (RecordBuffer == nullptr)
        throw ESKNException(ecFieldValueWriteRecordMissing, SKNNilPointerMessage);
    const TSKNFieldDef& Def = *FFieldDefs->GetFieldDef(PhysicalNo);
    if (Value.IsNull()) {
        // A null sets only the null flag; the field's bytes stay as they were.
        SetFieldNull(true, PhysicalNo, RecordBuffer);
        return;
    }
    // Cast and size check first: a value that does not fit leaves the record as it was.
    Value.Cast(Def.BaseFieldType());
    // A var bytes value sized for another column goes through the counted form, which has 2 bytes
    // more than the data. Its length is checked before anything is written to the record.
    if (Def.BaseFieldType() == bftVarBytes && Value.DataSize() != Def.MemoryDataSize()) {
        // A var bytes value of another column size is laid out for that size: store its bytes.
        std::vector<uint8_t> Counted(static_cast<size_t>(std::max(Value.DataSize(), 0)) + 2);
        VarBytesRecordToCounted(static_cast<const uint8_t*>(Value.pData()), Value.DataSize(),
                                Counted.data());
        if (VarBytesCountedLength(Counted.data()) > Def.MemoryDataSize() - 1)
            throw ESKNException(ecValueExceedsBuffer, "Buffer size exceeded");
        VarBytesCountedToRecord(Counted.data(), RecordBuffer + Def.MemoryOffset(),
                                Def.MemoryDataSize());
        SetFieldNull(false, PhysicalNo, RecordBuffer);
        return;
    }
    if (Value.DataSize() > Def.MemoryDataSize())
        throw ESKNException(ecValueExceedsBuffer, "Buffer size exceeded");
    std::memcpy(RecordBuffer + Def.MemoryOffset(), Value.pData(),
                static_cast<size_t>(Value.DataSize()));
    // The null flag is cleared only after the data is in place.
    SetFieldNull(false, PhysicalNo, RecordBuffer);
}

bool TSKNCursor::SameFieldBytes(int32_t FieldNo, const uint8_t* Record1,
                                const uint8_t* Record2) const {
    const int32_t PhysicalNo =
        PhysicalFieldNo(FieldNo, true, ecPhysicalFieldValueWriteNumberInvalid);
    // A null on either side answers false, even when both are null.
    if (IsFieldNull(PhysicalNo, Record1) || IsFieldNull(PhysicalNo, Record2)) return false;
    const TSKNFieldDef& Def = *FFieldDefs->GetFieldDef(PhysicalNo);
    // Every byte of the field is compared, including any past a text terminator.
    return std::memcmp(Record1 + Def.MemoryOffset(), Record2 + Def.MemoryOffset(),
                       static_cast<size_t>(Def.MemoryDataSize())) == 0;
}

void TSKNCursor::ClearStringFieldsGarbage(uint8_t* RecordBuffer) {
    if (!FFieldDefs) return;
    for (int32_t FieldNo = 0; FieldNo < FFieldDefs->GetCount(); ++FieldNo) {
        const TSKNFieldDef& Def = *FFieldDefs->GetFieldDef(FieldNo);
        if (!IsStringBaseFieldType(Def.BaseFieldType())) continue;
        uint8_t* Data = RecordBuffer + Def.MemoryOffset();
        const int32_t Size = Def.MemoryDataSize();
        int32_t From = 0;
        // For a null field From stays 0, so the whole field is zeroed.
        if (!IsFieldNull(FieldNo, RecordBuffer)) {
            const int32_t Unit = IsWideStringBaseFieldType(Def.BaseFieldType()) ? 2 : 1;
            // Stops at the first zero unit. In a narrow 8-byte field holding "abc", From ends at 3
            // and bytes 3 to 7 are zeroed. In a wide field with an odd size, a leftover last byte
            // is always zeroed.
            while (From + Unit <= Size &&
                   (Unit == 1 ? Data[From] != 0 : DecodeFixed16(Data + From) != 0))
                From += Unit;
        }
        if (From < Size) std::memset(Data + From, 0, static_cast<size_t>(Size - From));
    }
}

// ---- Buffers and positions ----

void TSKNCursor::FreeRecordBuffer(uint8_t*& Buffer) { GlobalMemoryManager->FreeAndNil(Buffer); }

void TSKNCursor::CopyRecordBuffer(const uint8_t* Source, uint8_t* Dest) {
    // Copies FRecordSize bytes, not the FRecordBufferSize the buffers are allocated with.
    std::memcpy(Dest, Source, static_cast<size_t>(FRecordSize));
}

uint8_t* TSKNCursor::AllocateRecordBuffer() {
    return GlobalMemoryManager->AllocMemAs<uint8_t>(FRecordBufferSize);
}

uint8_t* TSKNCursor::AllocateKeyRecordBuffer() {
    return GlobalMemoryManager->GetMemAs<uint8_t>(FKeyBufferSize);
}

void TSKNCursor::InternalInitKeyBuffer(uint8_t* RecordBuffer) {
    // The bytes the record's initialisation writes in full are not cleared before it: a seek's
    // key buffer is as large as a record.
    const int32_t Written = std::clamp(InitRecordBytes(), 0, std::max(FKeyBufferSize, 0));
    // The clear comes before the init, so anything InternalInitRecord writes past those bytes is
    // kept.
    std::memset(RecordBuffer + Written, 0, static_cast<size_t>(FKeyBufferSize - Written));
    InternalInitRecord(RecordBuffer, false);
}

void* TSKNCursor::SavePosition() {
    auto* Pos = GlobalMemoryManager->GetMemAs<uint8_t>(SKNSavedPositionSize);
    EncodeFixed8(Pos, FirstPosition ? 1 : 0);
    EncodeFixed8(Pos + 1, LastPosition ? 1 : 0);
    // The page number is stored as unsigned and read back by DecodeInt32, so a negative page
    // number round-trips.
    EncodeFixed32(Pos + 2, static_cast<uint32_t>(CurrentRecordID.PageNo));
    EncodeFixed16(Pos + 6, CurrentRecordID.PageItemNo);
    return Pos;
}

void TSKNCursor::RestorePosition(const void* Pos) {
    const auto* Bytes = static_cast<const uint8_t*>(Pos);
    FirstPosition = DecodeFixed8(Bytes) != 0;
    LastPosition = DecodeFixed8(Bytes + 1) != 0;
    CurrentRecordID.PageNo = DecodeInt32(Bytes + 2);
    CurrentRecordID.PageItemNo = DecodeFixed16(Bytes + 6);
}

void TSKNCursor::FreePosition(void*& Pos) { GlobalMemoryManager->FreeAndNillMem(Pos); }

void TSKNCursor::DisableRecordBitmap() {
    // Does nothing without a bitmap or without the table layer's entry.
    if (FRecordBitmap && CursorServices.ClearRecordBitmap)
        CursorServices.ClearRecordBitmap(*FRecordBitmap);
}

// ---- Ranges and the filter state ----

void TSKNCursor::ApplyRange(uint8_t* StartBuffer, uint8_t* EndBuffer, int32_t StartKeyFieldCount,
                            int32_t EndKeyFieldCount, bool StartExclusive, bool EndExclusive) {
    // The buffers are linked, not copied, so the caller keeps them alive while the range stands.
    FRangeStartBuffer = StartBuffer;
    FRangeEndBuffer = EndBuffer;
    FRangeStartKeyFieldCount = StartKeyFieldCount;
    FRangeEndKeyFieldCount = EndKeyFieldCount;
    FRangeStartExclusive = StartExclusive;
    FRangeEndExclusive = EndExclusive;
    // A new stamp voids any scan choice kept for the view under the old range.
    ++FRangeStamp;
    // The set of records the view shows has changed, so the bitmap is rebuilt on the next
    // navigation.
    DisableRecordBitmap();
}

void TSKNCursor::ResetRange() {
    // Only the buffers are cleared. The key counts and exclusive flags stay, but IsRangeApplied
    // reads only the buffers.
    FRangeStartBuffer = nullptr;
    FRangeEndBuffer = nullptr;
    ++FRangeStamp;
    DisableRecordBitmap();
}

void TSKNCursor::SetSQLFilter(TSKNExpression* FilterExpr, void* ParentQueryAO,
                              TSKNCursor* ParentCursor) {
    FSQLFilterExpression = FilterExpr;
    // A new stamp even for the same expression pointer, so what was kept for the old filter no
    // longer holds.
    ++FSQLFilterStamp;
    // Records narrowed, kept or read ahead under the old filter are dropped with it.
    FViewNarrowedTo = TSKNViewRecords{};
    FKeptViewRecords = TSKNViewRecords{};
    WalkRecordsAhead = TSKNWalkRecordsAhead{};
    // A null filter, or no query engine, binds nothing.
    if (FilterExpr && CursorServices.AssignCursor)
        CursorServices.AssignCursor(*FilterExpr, this, ParentQueryAO, ParentCursor);
}
