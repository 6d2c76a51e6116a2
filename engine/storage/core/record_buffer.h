// The routines that read and write one field of a record buffer (null bitmap first, then the
// fields at their memory offsets) for the cursor layer, and a checked buffer comparison.
// A field's bytes are checked against its definitions before they are touched, so a damaged
// definition raises an engine error instead of reaching past the record.
#pragma once

#include <cstdint>

class TSKNFieldDefs;

// Values cross in the dataset layer's form: a 1-byte integer column as a 16-bit integer, a
// 32-bit unsigned column as a 64-bit integer, 4-byte and 10-byte floats as doubles, every other
// column as its memory bytes. A missing definitions list counts as no fields.

// Whether field FieldNo of RecordBuffer has a value, and that value copied to Buffer (nothing
// when Buffer is nullptr, nor for a BLOB field, which is read through a BLOB stream). 10000 for
// a bad field number and 10003 for a missing record buffer, both checked before the null bit;
// 10002 when the field's bytes lie outside the definitions' record or do not suit its type.
// REQUIRES: Buffer, when given, holds the field's value in the dataset layer's form.
bool GetRecordBufferFieldData(int32_t FieldNo, const TSKNFieldDefs* FieldDefs, void* Buffer,
                              const uint8_t* RecordBuffer);
// Stores Buffer's value into field FieldNo, clearing its null bit. A nullptr Buffer, or an
// empty text (first character 0), makes the field null and leaves its bytes. 10004 for a bad
// field number, 10001 for a missing record buffer, 10021 for a field as in 10002 above.
// REQUIRES: Buffer, when given, holds the value in the dataset layer's form (a text: the
// field's full memory size).
void SetRecordBufferFieldData(int32_t FieldNo, const TSKNFieldDefs* FieldDefs, const void* Buffer,
                              uint8_t* RecordBuffer);
// Byte-wise equality of Size bytes; 10122 / 10123 for a missing first / second buffer.
bool BuffersEqual(const void* Buffer1, const void* Buffer2, int32_t Size);
