// B-tree keys and key paths. A key reference tells a B-tree how long its keys and references
// are and how two keys compare; the record key reference builds keys from an index's columns
// out of record buffers, the page key reference is one signed 32-bit number. A key path is a
// position in a tree: the (page, entry) pairs from the root down to a leaf.
// Record keys hold, per column, one flag byte (1: null, value bytes left zero) and the value in
// its memory form; a short key cuts a text or byte value at the column's indexed size and adds
// two zero bytes, so the cut value stays terminated. Only short keys live in the pages; when
// two cut values agree over their whole indexed length the records' full values decide.
// A key path never holds more than SKNMaxKeyPathLevels items.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/data_types.h"
#include "platform/os/text.h"

class TSKNFieldDefs;
class TSKNIndexDef;

// One index column inside a key.
#pragma pack(push, 1)
struct TSKNKeyPart {
    int32_t OffsetInShortKeyBuffer = 0;
    int32_t OffsetInFullKeyBuffer = 0;
    // The field's offset in the table's memory record buffer.
    int32_t OffsetInRecordBuffer = 0;
    // The field's number: its bit in the record's null bitmap.
    int32_t FieldNo = 0;
    int32_t ShortSize = 0;
    int32_t FullSize = 0;
    // 2 when the short part is cut, else 0.
    int32_t AddedSize = 0;
    TSKNBaseFieldType DataType = bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
    uint8_t Reserved = 0;
};
#pragma pack(pop)
static_assert(sizeof(TSKNKeyPart) == 32, "a key part is 32 bytes");

// Whether a key part is a whole 32-bit value (a number, a date or a time, indexed whole): a
// number of its own then gives its order.
inline bool IsWholeWordKeyPart(const TSKNKeyPart& Part) {
    return (Part.DataType == bftSignedInt32 || Part.DataType == bftDate ||
            Part.DataType == bftTime) &&
           Part.ShortSize >= 5 && Part.AddedSize == 0;
}

// The rank of such a part's value in a short key: a null first (0), then the values in their
// order (1 to 2^32), the other way round for a descending part. Two keys' parts compare as
// their ranks do, so a rank fits in 33 bits.
// Value is the part's flag byte, its value after it.
inline uint64_t WholeWordRank(const uint8_t* Value, bool Descending) {
    constexpr uint64_t Top = uint64_t{1} << 32;
    const uint64_t Rank = Value[0] == 1
                              ? 0
                              : static_cast<uint64_t>(static_cast<int64_t>(DecodeInt32(Value + 1)) +
                                                      (int64_t{1} << 31)) +
                                    1;
    return Descending ? Top - Rank : Rank;
}
inline uint64_t WholeWordKeyRank(const TSKNKeyPart& Part, const uint8_t* ShortKey) {
    return WholeWordRank(ShortKey + Part.OffsetInShortKeyBuffer, Part.Descending);
}

// The bytes a B-tree page spends before its entries, and on the page number of a node entry.
inline constexpr int32_t SKNBTreePageHeadSize = 18;
inline constexpr int32_t SKNBTreeNodeReferenceSize = 4;

class TSKNBTreeKeyRef {
public:
    TSKNBTreeKeyRef() = default;
    virtual ~TSKNBTreeKeyRef() = default;
    TSKNBTreeKeyRef(const TSKNBTreeKeyRef&) = delete;
    TSKNBTreeKeyRef& operator=(const TSKNBTreeKeyRef&) = delete;

    virtual void SetPartCount(int32_t Value);
    // Negative, 0 or positive as key 1 sorts before, with or after key 2.
    virtual int32_t CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2,
                                     bool MayUseFullKeys, int32_t SessionID, const void* Reference1,
                                     const void* Reference2) = 0;
    virtual int32_t CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) = 0;

    // Zero-filled key buffers of GlobalMemoryManager; FreeAndNilKeyBuffer gives one back.
    uint8_t* AllocShortKeyBuffer() const;
    uint8_t* AllocFullKeyBuffer() const;
    static void FreeAndNilKeyBuffer(uint8_t*& Buffer);

    // Six-byte references are record identifiers (page number signed, then item number);
    // references of any other size compare byte by byte, unsigned.
    static int32_t CompareReferences(const void* Reference1, const void* Reference2, int32_t Size);

    // How many entries of this key fit one page whose data area holds PageDataSize bytes: the
    // wider of a leaf entry (key and reference) and a node entry (key and child page number).
    int32_t EntriesPerPage(int32_t PageDataSize) const;
    // An index is refused when its short key leaves no room for two entries in a page (the
    // tree could never split), or when the key is longer than a page records (16 bits):
    // 30600. Index creation calls it with the data size of the index's pages.
    void CheckFitsPage(int32_t PageDataSize) const;
    // What CheckFitsPage refuses, as an answer.
    bool FitsPage(int32_t PageDataSize) const;

    int32_t ShortKeySize() const { return FShortKeySize; }
    int32_t FullKeySize() const { return FFullKeySize; }
    uint16_t ReferenceSize() const { return FReferenceSize; }
    void SetReferenceSize(uint16_t Value) { FReferenceSize = Value; }
    bool KeyIsReference() const { return FKeyIsReference; }
    int32_t CompareFieldCount() const { return FCompareFieldCount; }
    // REQUIRES: 0 <= Value <= PartCount().
    void SetCompareFieldCount(int32_t Value) { FCompareFieldCount = Value; }
    int32_t PartCount() const { return static_cast<int32_t>(Parts.size()); }
    // Whether a part holds only the first bytes of its values in a short key, so that two
    // short keys may compare equal where their records' keys differ. The sizes alone do not
    // tell: a part cut to its indexed bytes may take as many as a whole value of one more.
    bool HasCutParts() const {
        for (const TSKNKeyPart& Part : Parts)
            if (Part.AddedSize > 0) return true;
        return false;
    }
    // The one part a search compares when it is a whole 32-bit value (IsWholeWordKeyPart):
    // CompareShortKeys then orders two short keys as their WholeWordKeyRank do. nullptr for any
    // other search and for a key that is not made of parts.
    const TSKNKeyPart* SingleWholeWordPart() const {
        if (!FComparesParts || FCompareFieldCount != 1 || Parts.empty()) return nullptr;
        return IsWholeWordKeyPart(Parts.front()) ? &Parts.front() : nullptr;
    }

    std::vector<TSKNKeyPart> Parts;

protected:
    // Whether CompareShortKeys compares the parts, as the record key reference does.
    bool FComparesParts = false;
    int32_t FShortKeySize = 0;
    int32_t FFullKeySize = 0;
    uint16_t FReferenceSize = 0;
    bool FKeyIsReference = false;
    int32_t FCompareFieldCount = 0;
};

// What a record key reference needs of the table whose records it keys. The table layer
// implements it; a B-tree unit never reaches the table object itself.
class TSKNKeyTable {
public:
    virtual ~TSKNKeyTable() = default;
    // The table's field definitions; nullptr when it has none.
    virtual const TSKNFieldDefs* KeyFieldDefs() const = 0;
    // Bytes of the table's memory record buffer.
    virtual int32_t KeyRecordBufferSize() const = 0;
    // Reads a stored record as the record store does: NavigationInfo names the record, the mode
    // and the buffer (KeyRecordBufferSize bytes) and receives the result.
    virtual void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo) = 0;
    // The count of the stored records' changes (it moves with every add, update and delete);
    // false when the table keeps none.
    virtual bool KeyTableState(int32_t& State) const {
        (void)State;
        return false;
    }
};

class TSKNRecordKeyRef : public TSKNBTreeKeyRef {
public:
    // No parts, every size 0.
    TSKNRecordKeyRef() { FComparesParts = true; }

    // Resizes the parts and the compare lengths; every compare length becomes -1.
    void SetPartCount(int32_t Value) override;
    // Lays out one part per index column. 20044 without a table, 20045 when the table has no
    // field definitions, 20043 for a column whose field does not exist, 20295 for a BLOB
    // field, 30601 for a key longer than 32 bits count. Nothing is changed on failure.
    void Assign(const TSKNIndexDef& IndexDef, TSKNKeyTable* aTableData);

    // REQUIRES: RecordBuffer is a memory record of the table; KeyBuffer holds ShortKeySize
    // (FullKeySize) bytes.
    void MakeShortKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer);
    void MakeFullKeyFromRecordBuffer(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const;
    // Whether the two records hold the same bytes in every key column (the same null state,
    // and the bytes a full key takes of a column that is not null): their full keys are then
    // the same bytes and compare equal. False says nothing of their order.
    bool SameKeyBytes(const uint8_t* RecordBuffer1, const uint8_t* RecordBuffer2) const;
    // The memory record a short key stands for, as far as it holds it: each key column's
    // value (or null) from its part, its bytes past the value zero, and every other field null
    // (its bytes left as they were, which no reader of a null field looks at). False,
    // with RecordBuffer untouched, when a field Shown names (by its FieldNoReference) is no
    // key column or its part cuts the value before its end, or the table has no definitions.
    // REQUIRES: RecordBuffer holds the table's KeyRecordBufferSize bytes.
    bool MakeRecordFromShortKey(const uint8_t* ShortKey, const TSKNFieldDefs& Shown,
                                uint8_t* RecordBuffer) const;
    // The same for the fields FieldNos names by their numbers.
    bool MakeRecordFromShortKey(const uint8_t* ShortKey, std::span<const int32_t> FieldNos,
                                uint8_t* RecordBuffer) const;
    // Whether every field FieldNos names is a column of the key.
    bool HoldsFields(std::span<const int32_t> FieldNos) const;
    // Whether the short key holds field FieldNo's whole value.
    bool HoldsWhole(const uint8_t* ShortKey, int32_t FieldNo) const;
    // The full key of a stored record; 20170 when the record cannot be read.
    void LoadFullKeyByRecordID(const TSKNPageItemID& RecordID, uint8_t* KeyBuffer,
                               int32_t SessionID) const;
    // With PartialCompare, each text column compares at most as many characters as the text
    // in RecordBuffer has (a null or non-text column compares whole); without, all compare whole.
    void SetPartialCompare(const uint8_t* RecordBuffer, bool PartialCompare);

    // Column by column over the first CompareFieldCount parts: nulls first, descending columns
    // reversed. When two cut values agree, the short keys answer 0 unless MayUseFullKeys and
    // Reference2 allow the full values to decide (Reference1 nullptr: key 1 was made from the
    // last record buffer given to MakeShortKeyFromRecordBuffer). References are record
    // identifiers in their 6-byte form.
    int32_t CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2,
                             bool MayUseFullKeys, int32_t SessionID, const void* Reference1,
                             const void* Reference2) override;
    int32_t CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) override;

    const std::vector<int32_t>& CompareLengths() const { return FCompareLengths; }
    TSKNKeyTable* TableData() const { return LTableData; }

private:
    // Writes the record the short key stands for (see MakeRecordFromShortKey); Fields are the
    // table's key field definitions.
    void WriteRecordOfShortKey(const uint8_t* ShortKey, const TSKNFieldDefs& Fields,
                               uint8_t* RecordBuffer) const;
    // The order of part PartNo in two keys whose value bytes hold ValueSize bytes each,
    // compared over at most PartialLength characters (-1: whole values), texts at Strength;
    // not yet reversed for a descending column.
    int32_t ComparePart(const TSKNKeyPart& Part, const uint8_t* Value1, bool Null1,
                        const uint8_t* Value2, bool Null2, int32_t ValueSize, int32_t PartialLength,
                        TCollationStrength Strength) const;
    // Whether the cut value of Part in a short key fills its whole indexed length, so that
    // more of it may follow in the record.
    bool ValueFillsIndexedLength(const TSKNKeyPart& Part, const uint8_t* Value,
                                 int32_t PartialLength) const;
    // CompareShortKeys from part FirstPart on, the parts before it being equal.
    [[gnu::noinline]] int32_t CompareShortKeyParts(int32_t FirstPart, const uint8_t* KeyBuffer1,
                                                   const uint8_t* KeyBuffer2, bool MayUseFullKeys,
                                                   int32_t SessionID, const void* Reference1,
                                                   const void* Reference2);
    // CompareFullKeys, which compares nothing but the two buffers.
    int32_t CompareFullKeyParts(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) const;
    // The full keys of both sides decide a tie of two cut values.
    int32_t CompareByFullKeys(int32_t SessionID, const void* Reference1,
                              const void* Reference2) const;

    const uint8_t* LRecordBuffer = nullptr;
    TSKNKeyTable* LTableData = nullptr;
    std::vector<int32_t> FCompareLengths;
    // Whether SetPartialCompare last set partial lengths: else every length is -1.
    bool FPartialSet = false;
};

// The key of the record-page and BLOB-page indexes: one signed 32-bit number.
class TSKNPageKeyRef : public TSKNBTreeKeyRef {
public:
    TSKNPageKeyRef();

    int32_t CompareShortKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2,
                             bool MayUseFullKeys, int32_t SessionID, const void* Reference1,
                             const void* Reference2) override;
    int32_t CompareFullKeys(const uint8_t* KeyBuffer1, const uint8_t* KeyBuffer2) override;
};

enum TSKNKeyPathPosition : uint8_t {
    kppUnknown = 0,
    kppOnKey = 1,
    kppBeforeKey = 2,
    kppAfterKey = 3,
    kppBOF = 4,
    kppEOF = 5
};

inline constexpr int32_t SKNMaxKeyPathLevels = 32;

struct TSKNKeyPathItem {
    int32_t PageNo = 0;
    int32_t EntryNo = 0;
    // The page's entry count when the item was taken.
    int32_t EntryCount = 0;
};

class TSKNKeyPath {
public:
    TSKNKeyPath() = default;

    // Count and ItemNo 0.
    void Clear();
    // The levels in use (and the one ItemNo writes next) are copied; the rest hold nothing of
    // meaning. Inline: a seek through a cursor's position cache copies a path every time.
    void Assign(const TSKNKeyPath& KeyPath) {
        if (&KeyPath == this) return;
        int32_t Used = KeyPath.Count > KeyPath.ItemNo + 1 ? KeyPath.Count : KeyPath.ItemNo + 1;
        if (Used > SKNMaxKeyPathLevels) Used = SKNMaxKeyPathLevels;
        CopyItems(KeyPath, Used);
        Count = KeyPath.Count;
        ItemNo = KeyPath.ItemNo;
        PositionType = KeyPath.PositionType;
        IndexState = KeyPath.IndexState;
    }
    // The first Levels items of KeyPath as a path of its own (Levels 0 to 32, and at most
    // KeyPath's Count); ItemNo then stands on the level after them.
    void AssignLevels(const TSKNKeyPath& KeyPath, int32_t Levels);
    // Writes item ItemNo and steps one level down; 30602 when the path would grow past its
    // 32 levels.
    void AddItem(int32_t aPageNo, int32_t aEntryNo, int32_t aEntryCount) {
        if (ItemNo < 0 || ItemNo >= SKNMaxKeyPathLevels) [[unlikely]]
            RefuseLevel();
        Items[ItemNo] = {aPageNo, aEntryNo, aEntryCount};
        ++ItemNo;
        ++Count;
    }
    // Nothing on an empty path.
    void DeleteLastItem();
    void IncLevel() { ++ItemNo; }
    void DecLevel() { --ItemNo; }
    bool PageExists(int32_t aPageNo) const;
    // Orders two positions in one tree: 20051 for paths of different length, 20052 when they
    // run through different pages. Inline: a range scan compares its position with its end at
    // every step.
    int32_t Compare(const TSKNKeyPath& aKeyPath) const {
        if (Count != aKeyPath.Count) [[unlikely]]
            RefuseCompareLengths();
        const int32_t Levels = Count < SKNMaxKeyPathLevels ? Count : SKNMaxKeyPathLevels;
        for (int32_t i = 0; i < Levels; ++i) {
            if (Items[i].PageNo != aKeyPath.Items[i].PageNo) [[unlikely]]
                RefuseCompare();
            if (Items[i].EntryNo != aKeyPath.Items[i].EntryNo)
                return Items[i].EntryNo < aKeyPath.Items[i].EntryNo ? -1 : 1;
        }
        return 0;
    }
    // The position as a fraction of the index, in [0, 1); 0 when a level's entry count is not
    // known.
    double GetApproxRecNoInPercents() const;
    // The path read as a number in base MaxEntriesPerPage + 1, the root's digit the most
    // significant, each digit EntryNo + 1: different positions give different numbers in index
    // order. 30606 for MaxEntriesPerPage below 1 or an entry number outside the page, 30607
    // when the number does not fit 64 bits.
    int64_t GetBitmapRecNoByIndexPosition(int32_t MaxEntriesPerPage) const;
    // The reverse: entry numbers from the digits, page numbers -1 and entry counts 0 (the
    // index fills them in as it walks down). 30605 for a number below 1 or MaxEntriesPerPage
    // below 1, 30603 for a number of more than 32 digits.
    void FillItemsByBitmapRecNo(int64_t RecordNo, int32_t MaxEntriesPerPage);

    // PageNo of item ItemNo; 30604 when ItemNo is no level of the path's items.
    int32_t CurrentPageNo() const;
    void SetCurrentPageNo(int32_t Value);

    TSKNKeyPathItem Items[SKNMaxKeyPathLevels];
    int32_t Count = 0;
    int32_t ItemNo = 0;
    TSKNKeyPathPosition PositionType = kppUnknown;
    int32_t IndexState = 0;

private:
    // Items 0 to Used - 1 of KeyPath (Used at most 32). A path of a few levels, as most are, is
    // copied whole in a few moves of fixed size, without a call.
    void CopyItems(const TSKNKeyPath& KeyPath, int32_t Used) {
        constexpr int32_t Short = 4;
        if (Used <= 0) return;
        if (Used <= Short) {
            // Distinct paths (the callers see to it): the bytes never overlap.
            std::memcpy(Items, KeyPath.Items, sizeof(TSKNKeyPathItem) * Short);
            return;
        }
        for (int32_t i = 0; i < Used; ++i) Items[i] = KeyPath.Items[i];
    }
    // 30602 for a level past the path's 32.
    [[noreturn, gnu::cold]] void RefuseLevel() const;
    // Compare's errors: 20052 (the paths run through different pages), 20051 (lengths).
    [[noreturn, gnu::cold]] static void RefuseCompare();
    [[noreturn, gnu::cold]] static void RefuseCompareLengths();
};
