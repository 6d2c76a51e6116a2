// The routines that read and write one field of a record buffer (null bitmap first, then the
// fields at their memory offsets) for the cursor layer, and a checked buffer comparison.
// A field's bytes are checked against its definitions before they are touched, so a damaged
// definition raises an engine error instead of reaching past the record.
#pragma once

#include <cstdint>

class TSKNFieldDef;
class TSKNFieldDefs;

// Values cross in the dataset layer's form: a 1-byte integer column as a 16-bit integer, a
// 32-bit unsigned column as a 64-bit integer, 4-byte and 10-byte floats as doubles, a var bytes
// column in its counted form (below), every other column as its memory bytes. A missing
// definitions list counts as no fields.

// Whether field FieldNo of RecordBuffer has a value, and that value copied to Buffer (nothing
// when Buffer is nullptr, nor for a BLOB field, which is read through a BLOB stream). 10000 for
// a bad field number and 10003 for a missing record buffer, both checked before the null bit;
// 10002 when the field's bytes lie outside the definitions' record or do not suit its type.
// REQUIRES: Buffer, when given, holds the field's value in the dataset layer's form.
bool GetRecordBufferFieldData(int32_t FieldNo, const TSKNFieldDefs* FieldDefs, void* Buffer,
                              const uint8_t* RecordBuffer);
// Whether a field's bytes lie inside the record of its definitions and suit its column type:
// what GetRecordBufferFieldData checks of a field before it reads its value (10002 when not).
bool FieldDefFitsRecord(const TSKNFieldDef& Def, const TSKNFieldDefs& FieldDefs);
// The value of a field with a value copied from RecordBuffer to Buffer as
// GetRecordBufferFieldData copies it (nothing for a BLOB field).
// REQUIRES: FieldDefFitsRecord(Def, the definitions of RecordBuffer); Buffer as there.
void CopyFieldValueOut(const TSKNFieldDef& Def, void* Buffer, const uint8_t* RecordBuffer);
// Stores Buffer's value into field FieldNo, clearing its null bit. A nullptr Buffer, or an
// empty text (first character 0), makes the field null and leaves its bytes. 10004 for a bad
// field number, 10001 for a missing record buffer, 10021 for a field as in 10002 above.
// REQUIRES: Buffer, when given, holds the value in the dataset layer's form (a text: the
// field's full memory size).
void SetRecordBufferFieldData(int32_t FieldNo, const TSKNFieldDefs* FieldDefs, const void* Buffer,
                              uint8_t* RecordBuffer);
// A var bytes column of Size bytes crosses to the dataset layer in the counted form: a 16-bit
// length, then the bytes (Size + 2 bytes at most). Its record keeps Size + 1 bytes: the 16-bit
// length and the bytes, zeros after them; a value of the full Size bytes, which leaves no room
// for the length, keeps its first byte, the mark 0xFF, then its other bytes (no length up to
// Size has 0xFF as its high byte while Size is below VarBytesMarkLimit). Without the mark the
// record has room for Size - 1 bytes: a larger length (a full value written before the mark
// existed, which lost its last byte, or a damaged length) reads as the Size - 1 bytes held.
// Only the counted form's 2 + length bytes are read or written.
inline constexpr int32_t VarBytesMarkLimit = 0xFF00;
// The value held by the record bytes Data of a var bytes column of DataSize (Size + 1) bytes,
// of which only the first Present are at hand (all of them in a record; fewer in a cut index
// key): its whole length and the bytes at hand, in two runs around the full-value mark.
// REQUIRES: Present is DataSize, or at least 2 (the length or the mark at hand).
struct TVarBytesHeld {
    int32_t Length = 0;
    const uint8_t* Head = nullptr;
    int32_t HeadCount = 0;
    const uint8_t* Tail = nullptr;
    int32_t TailCount = 0;

    int32_t AtHand() const { return HeadCount + TailCount; }
    uint8_t operator[](int32_t i) const { return i < HeadCount ? Head[i] : Tail[i - HeadCount]; }
};
TVarBytesHeld VarBytesHeldIn(const uint8_t* Data, int32_t DataSize, int32_t Present);
// The counted form of the record bytes Data of DataSize (Size + 1) bytes.
void VarBytesRecordToCounted(const uint8_t* Data, int32_t DataSize, uint8_t* Counted);
// Stores the counted value into the record bytes Data of DataSize bytes; a value longer than
// the column is cut to it. 30985 for a full value of a column of VarBytesMarkLimit bytes or
// more, which has no room for the mark.
void VarBytesCountedToRecord(const uint8_t* Counted, uint8_t* Data, int32_t DataSize);
// The length of the counted value.
inline int32_t VarBytesCountedLength(const uint8_t* Counted) {
    return Counted[0] | (Counted[1] << 8);
}

// Byte-wise equality of Size bytes; 10122 / 10123 for a missing first / second buffer.
bool BuffersEqual(const void* Buffer1, const void* Buffer2, int32_t Size);
