// Reading and writing one field of a record buffer, and comparing buffers.

#include "engine/storage/core/record_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"

namespace {

int32_t FieldCountOf(const TSKNFieldDefs* FieldDefs) {
    // A missing definitions list counts as no fields, so every field number is refused as invalid.
    return FieldDefs ? FieldDefs->GetCount() : 0;
}

// The bytes a column type that crosses in another form must take in the record; 0 for the
// column types that cross as their memory bytes.
int32_t ConvertedFieldSize(TSKNAdvancedFieldType Type) {
    // The record sizes of the types converted on the way in and out: Shortint 1 byte crosses as 2,
    // Cardinal 4 as 8, Single 4 as a double, and Extended 10 as a double.
    switch (Type) {
        case aftShortint:
            return 1;
        case aftCardinal:
            return 4;
        case aftSingle:
            return 4;
        case aftExtended:
            return 10;
        default:
            return 0;
    }
}

// The field's definition, after checking that its bytes lie inside the record and suit its
// column type (a damaged definition raises NativeError instead of reaching past the field).
const TSKNFieldDef& CheckedField(int32_t FieldNo, const TSKNFieldDefs& FieldDefs,
                                 int32_t NativeError, const char* Message) {
    const TSKNFieldDef& Def = *FieldDefs.GetFieldDef(FieldNo);
    if (!FieldDefFitsRecord(Def, FieldDefs))
        throw ESKNException(NativeError, Message,
                            {FieldNo, Def.MemoryOffset(), Def.MemoryDataSize()});
    return Def;
}

constexpr const char* GetFieldDataError =
    "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d";
constexpr const char* SetFieldDataError =
    "Error setting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d";

}  // namespace

bool FieldDefFitsRecord(const TSKNFieldDef& Def, const TSKNFieldDefs& FieldDefs) {
    // The end is summed in 64 bits so an offset near the int32 maximum cannot wrap and pass the
    // check.
    const int64_t End = static_cast<int64_t>(Def.MemoryOffset()) + Def.MemoryDataSize();
    const int32_t Expected = ConvertedFieldSize(Def.AdvancedFieldType());
    // The field must start after the null bitmap and end inside the record, and a converted type
    // must have exactly its size: a Shortint with MemoryDataSize 2 is refused.
    return Def.MemoryOffset() >= FieldDefs.NullBitmapSize() && Def.MemoryDataSize() >= 0 &&
           End <= FieldDefs.GetMemoryRecordBufferSize() &&
           (Expected == 0 || Def.MemoryDataSize() == Expected);
}

bool GetRecordBufferFieldData(int32_t FieldNo, const TSKNFieldDefs* FieldDefs, void* Buffer,
                              const uint8_t* RecordBuffer) {
    const int32_t FieldCount = FieldCountOf(FieldDefs);
    if (FieldNo < 0 || FieldNo >= FieldCount)
        throw ESKNException(ecRecordFieldReadNumberInvalid,
                            "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {FieldNo, FieldCount});
    if (RecordBuffer == nullptr)
        throw ESKNException(ecRecordFieldReadBufferMissing, SKNNilPointerMessage);
    // A null field answers false before its definition is checked, and Buffer is left untouched.
    if (IsFieldNull(FieldNo, RecordBuffer)) return false;
    const TSKNFieldDef& Def =
        CheckedField(FieldNo, *FieldDefs, ecRecordFieldReadDefinitionInvalid, GetFieldDataError);
    // A nullptr Buffer lets the caller ask only whether the field holds a value.
    if (Buffer != nullptr) CopyFieldValueOut(Def, Buffer, RecordBuffer);
    return true;
}

void CopyFieldValueOut(const TSKNFieldDef& Def, void* Buffer, const uint8_t* RecordBuffer) {
    // Blob types report true but write nothing into Buffer.
    if (IsBlobAdvancedFieldType(Def.AdvancedFieldType())) return;
    const uint8_t* Data = RecordBuffer + Def.MemoryOffset();
    auto* Dest = static_cast<uint8_t*>(Buffer);
    switch (Def.AdvancedFieldType()) {
        case aftShortint:
            // The byte is sign-extended: 0xFF becomes int8 -1, then int16 -1, written as 0xFFFF.
            EncodeFixed16(Dest, static_cast<uint16_t>(
                                    static_cast<int16_t>(static_cast<int8_t>(DecodeFixed8(Data)))));
            break;
        case aftCardinal:
            // The value is zero-extended: 0xFFFFFFFF becomes 4294967295 in eight bytes.
            EncodeFixed64(Dest, DecodeFixed32(Data));
            break;
        case aftSingle:
            EncodeDouble(Dest, DecodeSingle(Data));
            break;
        case aftExtended:
            // The value is narrowed to double, so precision past a double's is lost.
            EncodeDouble(Dest, static_cast<double>(DecodeExtended(Data)));
            break;
        case aftVarBytes:
            VarBytesRecordToCounted(Data, Def.MemoryDataSize(), Dest);
            break;
        default:
            // Other types are copied raw, so Buffer must hold MemoryDataSize bytes.
            std::memcpy(Dest, Data, static_cast<size_t>(Def.MemoryDataSize()));
            break;
    }
}

void SetRecordBufferFieldData(int32_t FieldNo, const TSKNFieldDefs* FieldDefs, const void* Buffer,
                              uint8_t* RecordBuffer) {
    const int32_t FieldCount = FieldCountOf(FieldDefs);
    if (FieldNo < 0 || FieldNo >= FieldCount)
        throw ESKNException(ecRecordFieldWriteNumberInvalid,
                            "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {FieldNo, FieldCount});
    if (RecordBuffer == nullptr)
        throw ESKNException(ecRecordFieldWriteBufferMissing, SKNNilPointerMessage);
    // The definition is checked before the null test, so a damaged definition raises even when the
    // caller writes a null.
    const TSKNFieldDef& Def =
        CheckedField(FieldNo, *FieldDefs, ecRecordFieldWriteDefinitionInvalid, SetFieldDataError);
    const auto* Source = static_cast<const uint8_t*>(Buffer);
    const TSKNAdvancedFieldType Type = Def.AdvancedFieldType();
    const bool NarrowText = Type == aftChar || Type == aftString || Type == aftGuid;
    const bool WideText = Type == aftWideChar || Type == aftWideString;
    // The field is marked null, with its bytes left as they were, for a missing source, a narrow
    // text whose first byte is 0, or a wide text whose first 16-bit character is 0.
    if (Source == nullptr || (NarrowText && Source[0] == 0) ||
        (WideText && DecodeFixed16(Source) == 0)) {
        SetFieldNull(true, FieldNo, RecordBuffer);
        return;
    }
    uint8_t* Data = RecordBuffer + Def.MemoryOffset();
    switch (Type) {
        case aftShortint:
            // Only the low 8 bits are kept: 300 is stored as 44.
            EncodeFixed8(Data, static_cast<uint8_t>(DecodeFixed16(Source)));
            break;
        case aftCardinal:
            EncodeFixed32(Data, static_cast<uint32_t>(DecodeFixed64(Source)));
            break;
        case aftSingle:
            EncodeSingle(Data, static_cast<float>(DecodeDouble(Source)));
            break;
        case aftExtended:
            EncodeExtended(Data, static_cast<long double>(DecodeDouble(Source)));
            break;
        case aftVarBytes:
            VarBytesCountedToRecord(Source, Data, Def.MemoryDataSize());
            break;
        default:
            std::memcpy(Data, Source, static_cast<size_t>(Def.MemoryDataSize()));
            break;
    }
    // The null flag is cleared only after the value is in place, so a throw above leaves the flag
    // unchanged.
    SetFieldNull(false, FieldNo, RecordBuffer);
}

namespace {

constexpr uint8_t VarBytesFullMark = 0xFF;

}  // namespace

// A field of DataSize bytes holds at most Size = DataSize - 1 value bytes. A value that fills them
// is kept as its first byte, the 0xFF mark, then the rest; any other value is kept as a 16-bit
// length and then its bytes. Present limits the counts to the bytes actually available: with
// DataSize 6, a full value reports Length 5, Head 1 byte, Tail 4 bytes.
TVarBytesHeld VarBytesHeldIn(const uint8_t* Data, int32_t DataSize, int32_t Present) {
    const int32_t Size = std::max(DataSize - 1, 0);
    Present = std::clamp(Present, 0, DataSize);
    TVarBytesHeld Held;
    // The mark is honoured only while Size is below VarBytesMarkLimit; in a longer field byte 1 is
    // always part of the length.
    if (Size >= 1 && Size < VarBytesMarkLimit && Present >= 2 && Data[1] == VarBytesFullMark) {
        Held.Length = Size;
        Held.Head = Data;
        Held.HeadCount = 1;
        Held.Tail = Data + 2;
        Held.TailCount = Present - 2;
        return Held;
    }
    // A one-byte field keeps its length in that byte; an empty field has length 0.
    const int32_t Stored = DataSize >= 2 ? DecodeFixed16(Data) : (DataSize == 1 ? Data[0] : 0);
    // The length and the bytes share the record's Size + 1 bytes: at most Size - 1 of them.
    Held.Length = std::min(Stored, std::max(Size - 1, 0));
    Held.Head = Data + std::min(DataSize, 2);
    // With DataSize 6 and a stored length of 3, Head starts at byte 2 and HeadCount is clamp(6 -
    // 2, 0, 3) = 3.
    Held.HeadCount = std::clamp(Present - 2, 0, Held.Length);
    return Held;
}

// Counted must hold 2 length bytes plus Length value bytes; a full value's two parts are joined
// into one run.
void VarBytesRecordToCounted(const uint8_t* Data, int32_t DataSize, uint8_t* Counted) {
    const TVarBytesHeld Held = VarBytesHeldIn(Data, DataSize, DataSize);
    EncodeFixed16(Counted, static_cast<uint16_t>(Held.Length));
    std::memcpy(Counted + 2, Held.Head, static_cast<size_t>(Held.HeadCount));
    if (Held.TailCount > 0)
        std::memcpy(Counted + 2 + Held.HeadCount, Held.Tail, static_cast<size_t>(Held.TailCount));
}

void VarBytesCountedToRecord(const uint8_t* Counted, uint8_t* Data, int32_t DataSize) {
    const int32_t Size = std::max(DataSize - 1, 0);
    // A longer counted value is cut to Size bytes.
    const int32_t Length = std::min(VarBytesCountedLength(Counted), Size);
    if (Length >= 1 && Length == Size) {
        if (Size >= VarBytesMarkLimit)
            throw ESKNException(ecVarBytesFullValueUnmarkable,
                                "Var bytes value of %d bytes fills its field, which is too long "
                                "to hold it",
                                {Length});
        // With DataSize 6 and a length of 5: byte 0 takes value byte 0, byte 1 takes the mark, and
        // bytes 2 to 5 take value bytes 1 to 4.
        Data[0] = Counted[2];
        Data[1] = VarBytesFullMark;
        std::memcpy(Data + 2, Counted + 3, static_cast<size_t>(Size - 1));
        return;
    }
    // Zero-filling first keeps no leftovers of an earlier value past the new one, which
    // BuffersEqual's byte comparison would otherwise see.
    std::memset(Data, 0, static_cast<size_t>(DataSize));
    if (DataSize >= 2) EncodeFixed16(Data, static_cast<uint16_t>(Length));
    // Here Length is below Size, so it fits in the DataSize - 2 bytes after the length.
    std::memcpy(Data + 2, Counted + 2, static_cast<size_t>(Length));
}

bool BuffersEqual(const void* Buffer1, const void* Buffer2, int32_t Size) {
    if (Buffer1 == nullptr) throw ESKNException(ecComparedFirstBufferMissing, SKNNilPointerMessage);
    if (Buffer2 == nullptr)
        throw ESKNException(ecComparedSecondBufferMissing, SKNNilPointerMessage);
    // Both pointers are checked even for Size 0; a size of 0 or less always compares equal.
    return Size <= 0 || std::memcmp(Buffer1, Buffer2, static_cast<size_t>(Size)) == 0;
}
