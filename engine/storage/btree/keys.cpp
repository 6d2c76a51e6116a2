// B-tree keys and key paths.

#include "engine/storage/btree/keys.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/record_buffer.h"
#include "engine/storage/core/value_conversion.h"

namespace {

// Text and byte values: the only ones an indexed size cuts. A fixed-size value is indexed
// whole, since a part of a number does not compare as anything.
bool IsCuttableType(TSKNBaseFieldType Type) {
    switch (Type) {
        case bftChar:
        case bftWideChar:
        case bftVarchar:
        case bftWideVarchar:
        case bftBytes:
        case bftVarBytes:
            return true;
        default:
            return false;
    }
}

bool IsWideTextType(TSKNBaseFieldType Type) {
    return Type == bftWideChar || Type == bftWideVarchar;
}

bool IsTextType(TSKNBaseFieldType Type) {
    return Type == bftChar || Type == bftVarchar || IsWideTextType(Type);
}

// The bytes a cut value keeps of its indexed size: a wide text keeps whole characters.
int32_t CutValueBytes(const TSKNKeyPart& Part) {
    int32_t Bytes = Part.ShortSize - Part.AddedSize - 1;
    // Assign makes a cut part's ShortSize the indexed size plus 3, so this yields the indexed size
    // itself. For example, an indexed size of 9 gives ShortSize 12 and 9 bytes for narrow text,
    // but 8 bytes for wide text, so no half character is kept.
    return IsWideTextType(Part.DataType) ? Bytes & ~1 : Bytes;
}

// Characters of the text at Value within Size bytes, up to its terminator.
int32_t TextLength(const uint8_t* Value, int32_t Size, bool Wide) {
    return static_cast<int32_t>(StoredTextLength(Value, Size, Wide));
}

// Writes one part of a key: the flag byte, then ValueBytes of the field's memory bytes; the
// bytes from there to the end of the part (PartSize) are zero.
void WriteKeyPart(const TSKNKeyPart& Part, const uint8_t* RecordBuffer, uint8_t* Dest,
                  int32_t PartSize, int32_t ValueBytes) {
    // A 32-bit number, most keys' part, in moves of fixed size.
    if (PartSize == 5 && ValueBytes == 4) {
        // The flag byte and the value are built together in a local buffer and stored with one
        // fixed copy. A null value keeps four zero bytes after the flag of 1.
        uint8_t Bytes[5] = {};
        if (IsFieldNull(Part.FieldNo, RecordBuffer))
            Bytes[0] = 1;
        else
            std::memcpy(Bytes + 1, RecordBuffer + Part.OffsetInRecordBuffer, 4);
        std::memcpy(Dest, Bytes, sizeof(Bytes));
        return;
    }
    // Zeroing the whole part first leaves defined bytes after a cut value (the AddedSize bytes)
    // and after a null flag. Two keys of null values are then byte-equal.
    std::memset(Dest, 0, static_cast<size_t>(PartSize));
    if (IsFieldNull(Part.FieldNo, RecordBuffer)) {
        Dest[0] = 1;
        return;
    }
    std::memcpy(Dest + 1, RecordBuffer + Part.OffsetInRecordBuffer,
                static_cast<size_t>(ValueBytes));
}

}  // namespace

// ---- TSKNBTreeKeyRef ---------------------------------------------------------------------

void TSKNBTreeKeyRef::SetPartCount(int32_t Value) {
    // A negative count leaves an empty part list instead of failing.
    Parts.resize(static_cast<size_t>(std::max(Value, 0)));
}

uint8_t* TSKNBTreeKeyRef::AllocShortKeyBuffer() const {
    return GlobalMemoryManager->AllocMemAs<uint8_t>(FShortKeySize);
}

uint8_t* TSKNBTreeKeyRef::AllocFullKeyBuffer() const {
    return GlobalMemoryManager->AllocMemAs<uint8_t>(FFullKeySize);
}

void TSKNBTreeKeyRef::FreeAndNilKeyBuffer(uint8_t*& Buffer) {
    // A null buffer is accepted and left as it is.
    if (Buffer) GlobalMemoryManager->FreeAndNil(Buffer);
}

int32_t TSKNBTreeKeyRef::CompareReferences(const void* Reference1, const void* Reference2,
                                           int32_t Size) {
    // References of an item ID's stored size are ordered as decoded IDs, by their own order rather
    // than by their encoded bytes. Any other size is compared byte by byte, with a negative size
    // taken as 0; the result is always -1, 0 or 1.
    if (Size == TSKNPageItemID::StoredSize) {
        TSKNPageItemID ID1 = TSKNPageItemID::Decode(Reference1);
        TSKNPageItemID ID2 = TSKNPageItemID::Decode(Reference2);
        if (ID1 == ID2) return 0;
        return ID1 < ID2 ? -1 : 1;
    }
    int Result = std::memcmp(Reference1, Reference2, static_cast<size_t>(std::max(Size, 0)));
    return Result < 0 ? -1 : (Result > 0 ? 1 : 0);
}

int32_t TSKNBTreeKeyRef::EntriesPerPage(int32_t PageDataSize) const {
    // Each entry is counted at the larger of the record reference and the node reference, so a
    // page holds the same number of entries at every level. The sums are in 64 bits so that large
    // keys cannot overflow. For example, 100 bytes of room with 9-byte keys and 3-byte references
    // gives 8 entries.
    int64_t EntrySize = static_cast<int64_t>(FShortKeySize) +
                        std::max<int64_t>(FReferenceSize, SKNBTreeNodeReferenceSize);
    int64_t Room = static_cast<int64_t>(PageDataSize) - SKNBTreePageHeadSize;
    // A page whose head takes all its data size holds no entries, and then FitsPage fails.
    return Room <= 0 ? 0 : static_cast<int32_t>(Room / EntrySize);
}

bool TSKNBTreeKeyRef::FitsPage(int32_t PageDataSize) const {
    // A key fits only when a page holds at least two entries and the short key size fits in 16
    // bits. Both conditions are checked by CheckFitsPage before the index is used.
    return EntriesPerPage(PageDataSize) >= 2 &&
           FShortKeySize <= std::numeric_limits<uint16_t>::max();
}

void TSKNBTreeKeyRef::CheckFitsPage(int32_t PageDataSize) const {
    if (!FitsPage(PageDataSize))
        throw ESKNException(ecIndexKeyTooLongForPage,
                            "Index key of %d bytes is too long: a page of %d bytes must hold at "
                            "least two index entries",
                            {FShortKeySize, PageDataSize});
}

// ---- TSKNRecordKeyRef --------------------------------------------------------------------

void TSKNRecordKeyRef::SetPartCount(int32_t Value) {
    TSKNBTreeKeyRef::SetPartCount(Value);
    // Changing the part count resets every part to a whole compare (-1) and clears the partial
    // flag, since the old lengths no longer line up with the parts.
    FCompareLengths.assign(Parts.size(), -1);
    FPartialSet = false;
}

void TSKNRecordKeyRef::Assign(const TSKNIndexDef& IndexDef, TSKNKeyTable* aTableData) {
    if (!aTableData) throw ESKNException(ecKeyTableWithoutFieldManager, "Pointer is nil");
    const TSKNFieldDefs* FieldDefs = aTableData->KeyFieldDefs();
    if (!FieldDefs) throw ESKNException(ecKeyTableWithoutFieldDefs, "Pointer is nil");

    // The parts and the running sizes are built in locals, so an exception thrown for a missing
    // field, a BLOB column or an oversized key leaves the current parts, sizes and table
    // untouched.
    std::vector<TSKNKeyPart> NewParts(static_cast<size_t>(IndexDef.ColumnCount()));
    int64_t ShortSize = 0;
    int64_t FullSize = 0;
    for (int32_t i = 0; i < IndexDef.ColumnCount(); ++i) {
        const TSKNIndexColumn& Column = *IndexDef.GetIndexColumn(i);
        int32_t FieldNo = FieldDefs->GetDefNumberByName(Column.FieldName());
        // A negative number means the field name is not among the key table's fields.
        if (FieldNo < 0)
            throw ESKNException(ecIndexFieldNotFound, "Cannot find index field '%s'",
                                {Column.FieldName()});
        const TSKNFieldDef& Field = *FieldDefs->GetFieldDef(FieldNo);
        if (IsBlobBaseFieldType(Field.BaseFieldType()))
            throw ESKNException(
                ecBlobFieldNotIndexable,
                "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported "
                "yet, please use CAST(blob_field, string) function to convert BLOB field to a "
                "string expression before indexing.",
                {Column.FieldName()});
        TSKNKeyPart& Part = NewParts[static_cast<size_t>(i)];
        // Parts lie end to end in both layouts: each offset is the sum of the earlier parts'
        // sizes.
        Part.OffsetInShortKeyBuffer = static_cast<int32_t>(ShortSize);
        Part.OffsetInFullKeyBuffer = static_cast<int32_t>(FullSize);
        Part.OffsetInRecordBuffer = Field.MemoryOffset();
        Part.FieldNo = FieldNo;
        int32_t DataSize = Field.MemoryDataSize();
        int32_t Indexed = Column.MaxIndexedSize();
        // A cut var bytes value keeps at least its length or its full-value mark.
        const int32_t Least = Field.BaseFieldType() == bftVarBytes ? 2 : 0;
        // Only text and byte types are cut, and only when the indexed size is at least Least and
        // smaller than the field's memory size. For example, a varchar of memory size 50 with
        // indexed size 20 is cut, giving ShortSize 23 and FullSize 51. An indexed size of 50 or
        // more, or a negative one, keeps it whole, giving ShortSize 51. A var bytes column with
        // indexed size 1 is never cut.
        bool Cut = IsCuttableType(Field.BaseFieldType()) && Indexed >= Least && Indexed < DataSize;
        Part.AddedSize = Cut ? 2 : 0;
        // A cut part holds the flag byte, the indexed bytes and AddedSize bytes that WriteKeyPart
        // leaves zero. A whole part holds the flag byte and the field's full memory size.
        Part.ShortSize = Cut ? Indexed + 3 : DataSize + 1;
        Part.FullSize = DataSize + 1;
        Part.DataType = Field.BaseFieldType();
        Part.Descending = Column.Descending();
        Part.CaseInsensitive = Column.CaseInsensitive();
        ShortSize += Part.ShortSize;
        FullSize += Part.FullSize;
        // The full size is checked after every column, so a key whose columns pass the int32 range
        // throws before any member changes.
        if (FullSize > std::numeric_limits<int32_t>::max())
            throw ESKNException(ecIndexKeySizeOverflow,
                                "Index key is too long: its columns take more than %d bytes",
                                {std::numeric_limits<int32_t>::max()});
    }
    Parts = std::move(NewParts);
    FCompareLengths.assign(Parts.size(), -1);
    FPartialSet = false;
    FShortKeySize = static_cast<int32_t>(ShortSize);
    FFullKeySize = static_cast<int32_t>(FullSize);
    // By default comparisons cover every part. Callers may lower FCompareFieldCount to compare a
    // leading subset of the parts.
    FCompareFieldCount = PartCount();
    // The table is kept for later record loads (LoadFullKeyByRecordID) and for rebuilding records
    // from keys.
    LTableData = aTableData;
}

void TSKNRecordKeyRef::MakeShortKeyFromRecordBuffer(const uint8_t* RecordBuffer,
                                                    uint8_t* KeyBuffer) {
    // Only the pointer is remembered. CompareByFullKeys builds the first full key from this buffer
    // when it gets no first reference, so the buffer must stay valid across those comparisons.
    LRecordBuffer = RecordBuffer;
    for (const TSKNKeyPart& Part : Parts)
        WriteKeyPart(Part, RecordBuffer, KeyBuffer + Part.OffsetInShortKeyBuffer, Part.ShortSize,
                     Part.AddedSize > 0 ? CutValueBytes(Part) : Part.ShortSize - 1);
}

void TSKNRecordKeyRef::MakeFullKeyFromRecordBuffer(const uint8_t* RecordBuffer,
                                                   uint8_t* KeyBuffer) const {
    // Full keys never cut: each part takes its field's whole memory bytes, so comparing them needs
    // no record reads.
    for (const TSKNKeyPart& Part : Parts)
        WriteKeyPart(Part, RecordBuffer, KeyBuffer + Part.OffsetInFullKeyBuffer, Part.FullSize,
                     Part.FullSize - 1);
}

namespace {

// Whether a key part holds its column's whole value: a part that is not cut does; a cut text
// does when its terminator lies within the bytes the part keeps.
bool PartHoldsWholeValue(const TSKNKeyPart& Part, const uint8_t* ShortKey) {
    const uint8_t* Value = ShortKey + Part.OffsetInShortKeyBuffer;
    // An uncut part and a null value are always whole.
    if (Part.AddedSize == 0 || Value[0] == 1) return true;
    // A cut non-text value (bytes or var bytes) has no terminator to look for, so it is never
    // taken as whole.
    if (!IsTextType(Part.DataType)) return false;
    const bool Wide = IsWideTextType(Part.DataType);
    const int32_t Kept = CutValueBytes(Part);
    const size_t Units = StoredTextLength(Value + 1, Kept, Wide);
    // The terminator must fit among the kept bytes as well. For example, with 10 kept bytes a
    // narrow "abc" gives (3+1)*1 = 4 ≤ 10 and is whole. A 10-character text gives 11 > 10 and is
    // not. A wide 4-character text gives (4+1)*2 = 10 ≤ 10 and is whole.
    return static_cast<int64_t>(Units + 1) * (Wide ? 2 : 1) <= Kept;
}

}  // namespace

bool TSKNRecordKeyRef::HoldsWhole(const uint8_t* ShortKey, int32_t FieldNo) const {
    // The first part keyed on the field is checked. A field that is not in the key makes the
    // answer false.
    const auto Part = std::find_if(Parts.begin(), Parts.end(), [&](const TSKNKeyPart& Item) {
        return Item.FieldNo == FieldNo;
    });
    return Part != Parts.end() && PartHoldsWholeValue(*Part, ShortKey);
}

bool TSKNRecordKeyRef::HoldsFields(std::span<const int32_t> FieldNos) const {
    // Every listed field must appear among the parts. An empty list is held trivially.
    return std::all_of(FieldNos.begin(), FieldNos.end(), [&](int32_t FieldNo) {
        return std::any_of(Parts.begin(), Parts.end(),
                           [&](const TSKNKeyPart& Part) { return Part.FieldNo == FieldNo; });
    });
}

bool TSKNRecordKeyRef::MakeRecordFromShortKey(const uint8_t* ShortKey, const TSKNFieldDefs& Shown,
                                              uint8_t* RecordBuffer) const {
    // Without the table's field definitions no record layout is known, so nothing is written.
    const TSKNFieldDefs* Fields = LTableData ? LTableData->KeyFieldDefs() : nullptr;
    if (Fields == nullptr) return false;
    for (int32_t i = 0; i < Shown.GetCount(); ++i)
        if (!HoldsWhole(ShortKey, Shown.GetFieldDef(i)->FieldNoReference())) return false;
    WriteRecordOfShortKey(ShortKey, *Fields, RecordBuffer);
    return true;
}

bool TSKNRecordKeyRef::MakeRecordFromShortKey(const uint8_t* ShortKey,
                                              std::span<const int32_t> FieldNos,
                                              uint8_t* RecordBuffer) const {
    const TSKNFieldDefs* Fields = LTableData ? LTableData->KeyFieldDefs() : nullptr;
    if (Fields == nullptr) return false;
    for (const int32_t FieldNo : FieldNos)
        if (!HoldsWhole(ShortKey, FieldNo)) return false;
    WriteRecordOfShortKey(ShortKey, *Fields, RecordBuffer);
    return true;
}

void TSKNRecordKeyRef::WriteRecordOfShortKey(const uint8_t* ShortKey, const TSKNFieldDefs& Fields,
                                             uint8_t* RecordBuffer) const {
    // Every field null (the bits past the last field clear), then the key's columns.
    const int32_t Count = Fields.GetCount();
    // A set bit marks a null field, as SetFieldNull(false) below clears it for each key column. In
    // the last byte only the bits of existing fields are set: for 10 fields, 10 % 8 = 2 gives (1
    // << 2) - 1 = 0b11.
    const int32_t BitmapBytes = NullBitmapSize(Count);
    if (BitmapBytes > 0) {
        std::memset(RecordBuffer, 0xFF, static_cast<size_t>(BitmapBytes));
        if (Count % 8 != 0)
            RecordBuffer[BitmapBytes - 1] = static_cast<uint8_t>((1u << (Count % 8)) - 1);
    }
    for (const TSKNKeyPart& Part : Parts) {
        const uint8_t* Value = ShortKey + Part.OffsetInShortKeyBuffer;
        uint8_t* Field = RecordBuffer + Part.OffsetInRecordBuffer;
        const int32_t Whole = Part.FullSize - 1;
        // A null key value leaves its field null, with zero bytes.
        if (Value[0] == 1) {
            std::memset(Field, 0, static_cast<size_t>(Whole));
            continue;
        }
        SetFieldNull(false, Part.FieldNo, RecordBuffer);
        // A cut value restores only its kept bytes, and the rest of the field is zero. Callers
        // therefore first check with HoldsWhole that a text's terminator lies among those bytes.
        const int32_t Bytes = Part.AddedSize > 0 ? CutValueBytes(Part) : Whole;
        std::memcpy(Field, Value + 1, static_cast<size_t>(Bytes));
        std::memset(Field + Bytes, 0, static_cast<size_t>(Whole - Bytes));
    }
}

bool TSKNRecordKeyRef::SameKeyBytes(const uint8_t* RecordBuffer1,
                                    const uint8_t* RecordBuffer2) const {
    // Compares the raw memory bytes of each key column, with no collation, so "abc" and "ABC"
    // differ even in a case-insensitive index. Two nulls count as equal whatever bytes lie behind
    // them.
    for (const TSKNKeyPart& Part : Parts) {
        const bool Null = IsFieldNull(Part.FieldNo, RecordBuffer1);
        if (Null != IsFieldNull(Part.FieldNo, RecordBuffer2)) return false;
        if (!Null && std::memcmp(RecordBuffer1 + Part.OffsetInRecordBuffer,
                                 RecordBuffer2 + Part.OffsetInRecordBuffer,
                                 static_cast<size_t>(Part.FullSize - 1)) != 0)
            return false;
    }
    return true;
}

void TSKNRecordKeyRef::LoadFullKeyByRecordID(const TSKNPageItemID& RecordID, uint8_t* KeyBuffer,
                                             int32_t SessionID) const {
    if (!LTableData) throw ESKNException(ecKeyTableWithoutFieldManager, "Pointer is nil");
    // The buffer is sized for the key table's records, because GetRecordBuffer fills a whole
    // record before the key is taken from it.
    TSKNMemoryBlock RecordBuffer(LTableData->KeyRecordBufferSize(), true);
    TSKNNavigationInfo Info;
    Info.GetRecordMode = grmCurrent;
    Info.RecordID = RecordID;
    Info.RecordBuffer = RecordBuffer.Bytes();
    // The result starts at grrError, so a read that never sets it counts as failed and throws
    // below.
    Info.GetRecordResult = grrError;
    LTableData->GetRecordBuffer(SessionID, Info);
    if (Info.GetRecordResult != grrOK)
        throw ESKNException(ecIndexRecordNotRetrieved, "Cannot retrieve record for index");
    MakeFullKeyFromRecordBuffer(RecordBuffer.Bytes(), KeyBuffer);
}

void TSKNRecordKeyRef::SetPartialCompare(const uint8_t* RecordBuffer, bool PartialCompare) {
    // Whole compares stand already unless a partial one was set since.
    if (!PartialCompare && !FPartialSet && FCompareLengths.size() == Parts.size()) return;
    FPartialSet = PartialCompare;
    FCompareLengths.resize(Parts.size());
    for (size_t i = 0; i < Parts.size(); ++i) {
        const TSKNKeyPart& Part = Parts[i];
        FCompareLengths[i] = -1;
        // Only non-null text columns of RecordBuffer get a length: their character count, which
        // the comparisons pass on as PartialLength. Every other column stays at -1, a whole
        // compare.
        if (PartialCompare && IsTextType(Part.DataType) && !IsFieldNull(Part.FieldNo, RecordBuffer))
            FCompareLengths[i] = TextLength(RecordBuffer + Part.OffsetInRecordBuffer,
                                            Part.FullSize - 1, IsWideTextType(Part.DataType));
    }
}

namespace {

// The strength at which a column's texts compare.
TCollationStrength StrengthOf(const TSKNKeyPart& Part) {
    // Secondary strength weighs base letters and accents but not case, while tertiary also weighs
    // case. This gives case-insensitive and case-sensitive columns their own orders.
    return Part.CaseInsensitive ? TCollationStrength::Secondary : TCollationStrength::Tertiary;
}

template <typename T>
[[gnu::always_inline]] inline int32_t OrderOf(T Left, T Right) {
    // Without a branch, whose guess random keys would defeat; values without an order (NaN)
    // are equal.
    return static_cast<int32_t>(Right < Left) - static_cast<int32_t>(Left < Right);
}

// Var bytes values order byte by byte, unsigned, a value before every longer one it begins;
// 0 when the bytes at hand of a cut value end before the order is known.
int32_t CompareVarBytes(const TVarBytesHeld& Value1, const TVarBytesHeld& Value2) {
    const int32_t Common = std::min(Value1.Length, Value2.Length);
    const int32_t AtHand = std::min({Common, Value1.AtHand(), Value2.AtHand()});
    for (int32_t i = 0; i < AtHand; ++i)
        if (Value1[i] != Value2[i]) return Value1[i] < Value2[i] ? -1 : 1;
    // For example, "ab" (length 2) and "abc" (length 3), both fully at hand, agree on 2 bytes and
    // then order by length: -1. Two 10-byte values with only 4 bytes at hand that match in those 4
    // give 0, because AtHand 4 < Common 10.
    return AtHand < Common ? 0 : OrderOf(Value1.Length, Value2.Length);
}

}  // namespace

// The types of most keys are read and ordered here where the two values lie; texts go
// straight to the collation, and every other type takes the way of CompareValues.
[[gnu::always_inline]] inline int32_t TSKNRecordKeyRef::ComparePart(
    const TSKNKeyPart& Part, const uint8_t* Value1, bool Null1, const uint8_t* Value2, bool Null2,
    int32_t ValueSize, int32_t PartialLength, TCollationStrength Strength) const {
    // A null orders before every value: a null only on the left gives 0 - 1 = -1. Two nulls give
    // 0.
    if (Null1 || Null2) return static_cast<int32_t>(Null2) - static_cast<int32_t>(Null1);
    // The key of most indexes, ahead of the choice among the types.
    if (Part.DataType == bftSignedInt32 && ValueSize >= 4)
        return OrderOf(DecodeInt32(Value1), DecodeInt32(Value2));
    switch (Part.DataType) {
        case bftSignedInt32:
        case bftDate:
        case bftTime:
            // A value smaller than its type's size cannot be decoded here. Each such break leaves
            // it to CompareValuesToInteger below.
            if (ValueSize < 4) break;
            return OrderOf(DecodeInt32(Value1), DecodeInt32(Value2));
        case bftSignedInt64:
            if (ValueSize < 8) break;
            return OrderOf(DecodeInt64(Value1), DecodeInt64(Value2));
        case bftSignedInt16:
            if (ValueSize < 2) break;
            return OrderOf(DecodeInt16(Value1), DecodeInt16(Value2));
        case bftUnsignedInt16:
            if (ValueSize < 2) break;
            return OrderOf(DecodeFixed16(Value1), DecodeFixed16(Value2));
        case bftUnsignedInt32:
            if (ValueSize < 4) break;
            return OrderOf(DecodeFixed32(Value1), DecodeFixed32(Value2));
        case bftSignedInt8:
            if (ValueSize < 1) break;
            return OrderOf(static_cast<int8_t>(Value1[0]), static_cast<int8_t>(Value2[0]));
        case bftUnsignedInt8:
            if (ValueSize < 1) break;
            return OrderOf(Value1[0], Value2[0]);
        case bftDouble:
            if (ValueSize < 8) break;
            return OrderOf(DecodeDouble(Value1), DecodeDouble(Value2));
        case bftChar:
        case bftVarchar:
        case bftBytes:
        case bftWideChar:
        case bftWideVarchar:
            // Texts pass PartialLength on to the collation. No other type uses it.
            return CompareTextValues(Value1, ValueSize, Value2, ValueSize, Part.DataType, Strength,
                                     PartialLength);
        case bftVarBytes:
            // ValueSize is what the key holds of the column's record bytes.
            return CompareVarBytes(VarBytesHeldIn(Value1, Part.FullSize - 1, ValueSize),
                                   VarBytesHeldIn(Value2, Part.FullSize - 1, ValueSize));
        default:
            break;
    }
    // The fallback also receives the case setting and the partial length, with ValueSize as the
    // size of both values.
    return CompareValuesToInteger(Value1, Value2, Part.DataType, SKNUserDefaultLocale,
                                  Part.CaseInsensitive, PartialLength, false, false, Part.DataType,
                                  ValueSize, ValueSize);
}

bool TSKNRecordKeyRef::ValueFillsIndexedLength(const TSKNKeyPart& Part, const uint8_t* Value,
                                               int32_t PartialLength) const {
    if (Part.DataType == bftVarBytes) {
        const TVarBytesHeld Held = VarBytesHeldIn(Value, Part.FullSize - 1, CutValueBytes(Part));
        // A var bytes value goes on past the key when its stored length exceeds the bytes the key
        // holds.
        return Held.Length > Held.AtHand();
    }
    bool Wide = IsWideTextType(Part.DataType);
    int32_t Bytes = CutValueBytes(Part);
    int32_t Characters = Wide ? Bytes / 2 : Bytes;
    // A text that ends before filling its kept characters is complete in the key. For example,
    // with 10 narrow bytes, a 6-character text returns false, while a 10-character text passes on
    // to the partial check.
    if (TextLength(Value, Bytes, Wide) < Characters) return false;
    // A partial comparison that stops within the cut value has seen all it asks for.
    return PartialLength < 0 || PartialLength > Characters;
}

int32_t TSKNRecordKeyRef::CompareByFullKeys(int32_t SessionID, const void* Reference1,
                                            const void* Reference2) const {
    TSKNMemoryBlock FullKey1(FFullKeySize, true);
    TSKNMemoryBlock FullKey2(FFullKeySize, true);
    // A null first reference stands for the record last keyed by MakeShortKeyFromRecordBuffer. The
    // second reference is always read from the table, so each call costs one or two record reads.
    if (Reference1) {
        LoadFullKeyByRecordID(TSKNPageItemID::Decode(Reference1), FullKey1.Bytes(), SessionID);
    } else {
        if (!LRecordBuffer) throw ESKNException(ecKeyRecordBufferMissing, SKNNilPointerMessage);
        MakeFullKeyFromRecordBuffer(LRecordBuffer, FullKey1.Bytes());
    }
    LoadFullKeyByRecordID(TSKNPageItemID::Decode(Reference2), FullKey2.Bytes(), SessionID);
    // Full keys hold whole values, so this order is final, with no further fallback.
    return CompareFullKeyParts(FullKey1.Bytes(), FullKey2.Bytes());
}

int32_t TSKNRecordKeyRef::CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2,
                                           bool MayUseFullKeys, int32_t SessionID,
                                           const void* Reference1, const void* Reference2) {
    int32_t i = 0;
    // Most keys start with a 32-bit number: two of them are ordered here, ahead of the loop.
    if (FCompareFieldCount > 0) {
        const TSKNKeyPart& First = Parts.front();
        const uint8_t* Part1 = KeyBuffer1 + First.OffsetInShortKeyBuffer;
        const uint8_t* Part2 = KeyBuffer2 + First.OffsetInShortKeyBuffer;
        // The fast path needs a signed 32-bit first part with all 4 value bytes and neither flag
        // marking null. The bitwise | tests both flags without a branch. Any other case starts the
        // loop at part 0.
        if (First.DataType == bftSignedInt32 && First.ShortSize >= 5 &&
            ((Part1[0] == 1) | (Part2[0] == 1)) == 0) {
            int32_t Result = OrderOf(DecodeInt32(Part1 + 1), DecodeInt32(Part2 + 1));
            // Negated for a descending column without a branch: (R ^ -1) + 1 is -R.
            const int32_t Descending = First.Descending;
            // For example, with Descending 1: Result 1 gives (1 ^ -1) + 1 = -2 + 1 = -1, and
            // Result -1 gives 0 + 1 = 1. With Descending 0 the result passes unchanged.
            if (Result != 0) return (Result ^ -Descending) + Descending;
            // A key of that one part is settled.
            if (FCompareFieldCount == 1) return 0;
            i = 1;
        }
    }
    return CompareShortKeyParts(i, KeyBuffer1, KeyBuffer2, MayUseFullKeys, SessionID, Reference1,
                                Reference2);
}

int32_t TSKNRecordKeyRef::CompareShortKeyParts(int32_t FirstPart, const uint8_t* KeyBuffer1,
                                               const uint8_t* KeyBuffer2, bool MayUseFullKeys,
                                               int32_t SessionID, const void* Reference1,
                                               const void* Reference2) {
    for (int32_t i = FirstPart; i < FCompareFieldCount; ++i) {
        const TSKNKeyPart& Part = Parts[static_cast<size_t>(i)];
        const uint8_t* Part1 = KeyBuffer1 + Part.OffsetInShortKeyBuffer;
        const uint8_t* Part2 = KeyBuffer2 + Part.OffsetInShortKeyBuffer;
        bool Null1 = Part1[0] == 1;
        bool Null2 = Part2[0] == 1;
        // For text, the partial length is capped at the part's ShortSize less AddedSize. Every
        // other type compares whole, with -1.
        int32_t PartialLength =
            IsTextType(Part.DataType)
                ? std::min(FCompareLengths[static_cast<size_t>(i)], Part.ShortSize - Part.AddedSize)
                : -1;
        const int32_t ValueSize = Part.ShortSize - 1;
        int32_t Result = 0;
        bool Fills1 = false;
        // The cut-aware path runs only when both values are present: a null orders against a value
        // without looking at its bytes.
        if (Part.AddedSize > 0 && !Null1 && !Null2) {
            // A cut var bytes value holds its cut bytes only, not the zeros added after them.
            const int32_t CutSize =
                Part.DataType == bftVarBytes ? ValueSize - Part.AddedSize : ValueSize;
            // A cut value may go on past its indexed length. Cut values that differ in their
            // base letters order as the whole values do; a difference of case or accents alone
            // can be outweighed by a letter further on ("Hote|l" sorts before "hote|z"), so the
            // records decide then, unless neither value goes on.
            Result = ComparePart(Part, Part1 + 1, false, Part2 + 1, false, CutSize, PartialLength,
                                 TCollationStrength::Primary);
            if (Result == 0) {
                Result = ComparePart(Part, Part1 + 1, false, Part2 + 1, false, CutSize,
                                     PartialLength, StrengthOf(Part));
                // Fills1 is kept for the equal-result case below, where it decides whether the
                // first value might still differ past the cut.
                Fills1 = ValueFillsIndexedLength(Part, Part1 + 1, PartialLength);
                if (Result != 0 &&
                    (Fills1 || ValueFillsIndexedLength(Part, Part2 + 1, PartialLength))) {
                    // Without full keys the short keys cannot order these values, so they count as
                    // equal.
                    if (!MayUseFullKeys) return 0;
                    if (Reference2) return CompareByFullKeys(SessionID, Reference1, Reference2);
                    // Without the second record the cut values' own order stands.
                }
            }
        } else {
            Result = ComparePart(Part, Part1 + 1, Null1, Part2 + 1, Null2, ValueSize, PartialLength,
                                 StrengthOf(Part));
        }
        // Two nulls are whole in any key: the next column decides for them.
        if (Result == 0 && Part.AddedSize > 0 && !(Null1 && Null2)) {
            // The short keys cannot tell two cut values apart.
            if (!MayUseFullKeys) return 0;
            // The full records decide only when the first value runs past its cut. Otherwise the
            // next column decides.
            if (Reference2 && Fills1) return CompareByFullKeys(SessionID, Reference1, Reference2);
            continue;
        }
        // Negating after the null rule also moves nulls after every value in a descending column.
        if (Part.Descending) Result = -Result;
        if (Result != 0) return Result;
    }
    // All compared columns are equal. Columns past FCompareFieldCount are not looked at.
    return 0;
}

int32_t TSKNRecordKeyRef::CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) {
    return CompareFullKeyParts(KeyBuffer1, KeyBuffer2);
}

int32_t TSKNRecordKeyRef::CompareFullKeyParts(const uint8_t* KeyBuffer1,
                                              const uint8_t* KeyBuffer2) const {
    // Compares the same way as the short-key loop, but every value is whole, so no cut case
    // arises. The partial lengths from SetPartialCompare still apply to text columns.
    for (int32_t i = 0; i < FCompareFieldCount; ++i) {
        const TSKNKeyPart& Part = Parts[static_cast<size_t>(i)];
        const uint8_t* Part1 = KeyBuffer1 + Part.OffsetInFullKeyBuffer;
        const uint8_t* Part2 = KeyBuffer2 + Part.OffsetInFullKeyBuffer;
        int32_t Result =
            ComparePart(Part, Part1 + 1, Part1[0] == 1, Part2 + 1, Part2[0] == 1, Part.FullSize - 1,
                        IsTextType(Part.DataType) ? FCompareLengths[static_cast<size_t>(i)] : -1,
                        StrengthOf(Part));
        if (Part.Descending) Result = -Result;
        if (Result != 0) return Result;
    }
    return 0;
}

// ---- TSKNPageKeyRef ----------------------------------------------------------------------

TSKNPageKeyRef::TSKNPageKeyRef() {
    SetPartCount(1);
    // Page keys are a bare 32-bit page number with no flag byte, which is why ShortSize and
    // FullSize are 4 rather than 5. The references are 2 bytes.
    TSKNKeyPart& Part = Parts[0];
    Part.ShortSize = 4;
    Part.FullSize = 4;
    Part.DataType = bftSignedInt32;
    FShortKeySize = 4;
    FFullKeySize = 4;
    FReferenceSize = 2;
    FCompareFieldCount = 1;
}

int32_t TSKNPageKeyRef::CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2, bool,
                                         int32_t, const void*, const void*) {
    // The key is read at offset 0, since a page key has no flag byte. Page keys are never cut, so
    // the full-key and reference arguments are unused.
    int32_t Key1 = DecodeInt32(KeyBuffer1);
    int32_t Key2 = DecodeInt32(KeyBuffer2);
    return Key1 < Key2 ? -1 : (Key1 > Key2 ? 1 : 0);
}

int32_t TSKNPageKeyRef::CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) {
    return CompareShortKeys(KeyBuffer1, KeyBuffer2, false, 0, nullptr, nullptr);
}

// ---- TSKNKeyPath -------------------------------------------------------------------------

void TSKNKeyPath::Clear() {
    // Only the counters are reset. The items, the position type and the index state keep their
    // values.
    Count = 0;
    ItemNo = 0;
}

void TSKNKeyPath::AssignLevels(const TSKNKeyPath& KeyPath, int32_t Levels) {
    // At most the source path's own levels, and at most SKNMaxKeyPathLevels, can be kept.
    if (Levels < 0 || Levels > SKNMaxKeyPathLevels || Levels > KeyPath.Count)
        throw ESKNException(ecKeyPathLevelInvalid, "Invalid index key path level %d", {Levels});
    // Assigning a path to itself skips the copy and only cuts it to Levels.
    if (&KeyPath != this) CopyItems(KeyPath, Levels);
    Count = Levels;
    // ItemNo is set one past the last kept level, where the next level would go.
    ItemNo = Levels;
    PositionType = KeyPath.PositionType;
    IndexState = KeyPath.IndexState;
}

void TSKNKeyPath::RefuseLevel() const {
    throw ESKNException(ecKeyPathTooDeep,
                        "Index key path cannot hold level %d: an index has at most %d levels",
                        {ItemNo + 1, SKNMaxKeyPathLevels});
}

void TSKNKeyPath::DeleteLastItem() {
    // An empty path is left unchanged rather than going negative.
    if (Count <= 0) return;
    --ItemNo;
    --Count;
}

bool TSKNKeyPath::PageExists(int32_t aPageNo) const {
    // Count is capped so the loop never reads past Items.
    for (int32_t i = 0; i < std::min(Count, SKNMaxKeyPathLevels); ++i)
        if (Items[i].PageNo == aPageNo) return true;
    return false;
}

void TSKNKeyPath::RefuseCompare() {
    throw ESKNException(ecKeyPathPagesDiffer, "Invalid index key path");
}

void TSKNKeyPath::RefuseCompareLengths() {
    throw ESKNException(ecKeyPathLengthsDiffer, "Invalid index key path");
}

double TSKNKeyPath::GetApproxRecNoInPercents() const {
    // In floating point: the product of the entry counts of a deep tree leaves 64 bits.
    double Scale = 1;
    double Position = 0;
    for (int32_t i = std::min(Count, SKNMaxKeyPathLevels) - 1; i >= 0; --i) {
        // Each level is a digit in a mixed base of the entry counts below it. For example, with
        // root entry 1 of 4 and leaf entry 2 of 10, Position = 2 + 1 * 10 = 12 and Scale = 40,
        // giving 0.3.
        Position += Items[i].EntryNo * Scale;
        Scale *= Items[i].EntryCount;
    }
    // An empty path, or a level with no entries (Scale 0), gives 0.
    return Scale > 0 ? Position / Scale : 0;
}

int64_t TSKNKeyPath::GetBitmapRecNoByIndexPosition(int32_t MaxEntriesPerPage) const {
    if (MaxEntriesPerPage < 1)
        throw ESKNException(ecKeyPathEntryOutOfBase,
                            "Invalid index key path: entry %d outside a page of %d entries",
                            {0, MaxEntriesPerPage});
    // Digits are EntryNo + 1 in base MaxEntriesPerPage + 1, so no digit is 0 and paths of
    // different depths get different numbers. For example, with 3 entries per page (base 4),
    // entries (1, 2) give 0 * 4 + 2 = 2, then 2 * 4 + 3 = 11. An empty path gives 0.
    const int64_t Base = static_cast<int64_t>(MaxEntriesPerPage) + 1;
    int64_t Number = 0;
    for (int32_t i = 0; i < std::min(Count, SKNMaxKeyPathLevels); ++i) {
        int32_t EntryNo = Items[i].EntryNo;
        if (EntryNo < 0 || EntryNo >= MaxEntriesPerPage)
            throw ESKNException(ecKeyPathEntryOutOfBase,
                                "Invalid index key path: entry %d outside a page of %d entries",
                                {EntryNo, MaxEntriesPerPage});
        // A path too deep for 64 bits throws instead of wrapping into another position's number.
        if (__builtin_mul_overflow(Number, Base, &Number) ||
            __builtin_add_overflow(Number, static_cast<int64_t>(EntryNo) + 1, &Number))
            throw ESKNException(ecKeyPathBitmapNumberOverflow,
                                "Index position of %d levels has no 64-bit bitmap number", {Count});
    }
    return Number;
}

void TSKNKeyPath::FillItemsByBitmapRecNo(int64_t RecordNo, int32_t MaxEntriesPerPage) {
    if (RecordNo < 1 || MaxEntriesPerPage < 1)
        throw ESKNException(ecKeyPathBitmapNumberInvalid,
                            "Invalid index bitmap number %d for pages of %d entries",
                            {RecordNo, MaxEntriesPerPage});
    const int64_t Base = static_cast<int64_t>(MaxEntriesPerPage) + 1;
    int32_t Digits = 0;
    // Counts the base-(MaxEntriesPerPage + 1) digits of the number, one per level. For example, 11
    // in base 4 gives 11, then 2, then 0: two levels.
    for (int64_t Rest = RecordNo; Rest > 0; Rest /= Base) ++Digits;
    if (Digits > SKNMaxKeyPathLevels)
        throw ESKNException(ecKeyPathNumberTooDeep,
                            "Index bitmap number %d stands for more than %d levels",
                            {RecordNo, SKNMaxKeyPathLevels});
    Clear();
    Count = Digits;
    int64_t Rest = RecordNo;
    // Digits are read from the lowest up, each less one giving the level's entry number. In the
    // example, 11 % 4 - 1 = 2 for level 1 and 2 % 4 - 1 = 1 for level 0, which reverses
    // GetBitmapRecNoByIndexPosition.
    for (int32_t i = Digits - 1; i >= 0; --i, Rest /= Base)
        Items[i] = {-1, static_cast<int32_t>(Rest % Base) - 1, 0};
}

int32_t TSKNKeyPath::CurrentPageNo() const {
    // ItemNo must name a stored level, or the path's page cannot be read.
    if (ItemNo < 0 || ItemNo >= SKNMaxKeyPathLevels)
        throw ESKNException(ecKeyPathLevelInvalid, "Invalid index key path level %d", {ItemNo});
    return Items[ItemNo].PageNo;
}

void TSKNKeyPath::SetCurrentPageNo(int32_t Value) {
    // Called for its level check alone: the throw comes before any write.
    CurrentPageNo();  // checks the level
    Items[ItemNo].PageNo = Value;
}
