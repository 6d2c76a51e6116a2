// Shared records and containers of the storage engine: the 6-byte record identifier, the
// navigation record of every get-a-record call, the enumerations the query engine shares,
// a growable integer array, a bit array with rank and select, the null-bitmap routines of
// record buffers, unique object names and byte vectors whose growth is left uncleared.
// Bit n of a bit array or null bitmap lives in byte n div 8 under mask 1 shl (n mod 8); a
// bit array's non-zero count always equals the number of set bits below its size.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/os/stream.h"

// A record's identity: the page that holds it and its item number on that page.
struct TSKNPageItemID {
    int32_t PageNo = 0;
    uint16_t PageItemNo = 0;

    static constexpr int StoredSize = 6;
    void Encode(void* Dest) const;
    static TSKNPageItemID Decode(const void* Src);

    friend bool operator==(const TSKNPageItemID&, const TSKNPageItemID&) = default;
    friend auto operator<=>(const TSKNPageItemID& a, const TSKNPageItemID& b) {
        if (a.PageNo != b.PageNo) return a.PageNo <=> b.PageNo;
        return a.PageItemNo <=> b.PageItemNo;
    }
};

// An allocator whose vectors leave the elements a resize adds as they come, for bytes that are
// written over at once: records packed one after another take a record's room at a time and give
// back what the record did not fill, which would otherwise be cleared every time.
template <class T>
struct TSKNUnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TSKNUnclearedAllocator<U>;
    };
    TSKNUnclearedAllocator() = default;
    template <class U>
    TSKNUnclearedAllocator(const TSKNUnclearedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* At) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(At)) U;
    }
    template <class U, class... TArgs>
    void construct(U* At, TArgs&&... Args) {
        ::new (static_cast<void*>(At)) U(std::forward<TArgs>(Args)...);
    }
};
using TSKNPackedBytes = std::vector<uint8_t, TSKNUnclearedAllocator<uint8_t>>;

enum TSKNSearchCondition : uint8_t {
    scNone = 0,
    scEqual = 1,
    scLower = 2,
    scGreater = 3,
    scLowerEqual = 4,
    scGreaterEqual = 5
};
enum TSKNGetRecordMode : uint8_t { grmCurrent = 0, grmNext = 1, grmPrior = 2 };
enum TSKNGetRecordResult : uint8_t { grrOK = 0, grrBOF = 1, grrEOF = 2, grrError = 3 };

class TSKNBoundRecordPretest;
struct TSKNRecordSlice;
class TSKNFieldDefs;

// In/out argument of every get-a-record operation of the record managers and indexes.

struct TSKNNavigationInfo {
    TSKNGetRecordMode GetRecordMode = grmCurrent;
    int32_t IndexID = 0;
    TSKNPageItemID RecordID;
    uint8_t* RecordBuffer = nullptr;
    bool FirstPosition = false;  // before the first record
    bool LastPosition = false;   // after the last record
    TSKNGetRecordResult GetRecordResult = grrOK;
    // A step forward in physical order may pass over the stored records that fail the
    // pretest, unread, where the record store tests them (nullptr tests nothing).
    const TSKNBoundRecordPretest* Pretest = nullptr;
    // A step through an index may make the record from the index entry alone when the entry
    // holds whole the value of every field these definitions show (by their FieldNoReference);
    // the record's other fields then read null (nullptr: the record is always read).
    const TSKNFieldDefs* KeyReadFields = nullptr;
    // Set by such a step when it made the record so.
    bool ReadFromIndexKey = false;
    // A read of the current record may copy only these parts of it (sorted and apart, past its
    // null flags), with its null flags, where its stored and memory layouts are alike; the
    // rest of the buffer is left as it was (nullptr: the whole record is read).
    const std::vector<TSKNRecordSlice>* ReadParts = nullptr;
    // Set by such a read when it copied only those parts.
    bool PartsRead = false;
};

enum TSKNDataOperator : uint8_t {
    doUNDEFINED,
    doEQ,
    doNE,
    doGT,
    doLT,
    doGE,
    doLE,
    doNOT,
    doAND,
    doOR,
    doIN,
    doNOTIN,
    doEXISTS,
    doBETWEEN,
    doNOTBETWEEN,
    doLIKE,
    doNOTLIKE,
    doISNULL,
    doISNOTNULL,
    doTRUE,
    doFALSE,
    doADD,
    doSUB,
    doMUL,
    doDIV,
    doCONCAT,
    doUPPER,
    doLOWER,
    doTRIM,
    doLTRIM,
    doRTRIM,
    doLENGTH,
    doPOS,
    doSUBSTRING,
    doSUM,
    doAVG,
    doMIN,
    doMAX,
    doCOUNT,
    doCOUNTALL,
    doSYSDATE,
    doCURRENT_DATE,
    doCURRENT_TIME,
    doTODATE,
    doTOSTRING,
    doEXTRACT,
    doCAST,
    doLASTAUTOINC,
    doMIMETOBIN,
    doROWNUM,
    doABS,
    doACOS,
    doASIN,
    doATAN,
    doCEIL,
    doCOS,
    doEXP,
    doFLOOR,
    doLOG,
    doPOWER,
    doRAND,
    doROUND,
    doSIGN,
    doSIN,
    doSQR,
    doSQRT
};
static_assert(doSQRT == 65, "66 data operators");

enum TSKNJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };
enum TSKNUnionType : uint8_t { autUnion, autIntersect, autExcept };
enum TSKNTableType : uint8_t { attTable, attJoinedTable, attSubQuery };
enum TSKNQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };
enum TSKNDateTimeExtractField : uint8_t {
    dtefYear,
    dtefMonth,
    dtefDay,
    dtefHour,
    dtefMinute,
    dtefSecond
};

// A growable array of 32-bit integers that grows and shrinks in doubling steps.
// REQUIRES: item numbers passed in are valid; nothing here checks them.
class TSKNIntegerArray {
public:
    TSKNIntegerArray(int32_t Size = 0, int32_t DefaultAllocBy = 10, int32_t MaximumAllocBy = 100);

    void SetSize(int32_t NewSize);
    void Append(int32_t Value);
    void Insert(int32_t ItemNo, int32_t Value);
    void Delete(int32_t ItemNo);
    void Assign(const TSKNIntegerArray& Source);
    bool IsValueExists(int32_t Value) const { return IndexOf(Value) >= 0; }
    int32_t IndexOf(int32_t Value) const;
    // Moves one item to NewItemNo, the items between shifting by one.
    void MoveTo(int32_t ItemNo, int32_t NewItemNo);
    // Copies Count items from ItemNo into Dest.
    void CopyTo(int32_t* Dest, int32_t ItemNo, int32_t Count) const;

    int32_t& operator[](int32_t i) { return Items[static_cast<size_t>(i)]; }
    int32_t operator[](int32_t i) const { return Items[static_cast<size_t>(i)]; }

    std::vector<int32_t> Items;
    int32_t ItemCount = 0;
    int32_t AllocBy;
    int32_t deAllocBy;
    int32_t MaxAllocBy;
    int32_t AllocItemCount = 0;
};

class TSKNBitsArray {
public:
    TSKNBitsArray();
    ~TSKNBitsArray();
    TSKNBitsArray(const TSKNBitsArray&) = delete;
    TSKNBitsArray& operator=(const TSKNBitsArray&) = delete;

    // Bits added by growth read 0; shrinking clears the bits past the new size.
    void SetSize(int32_t Value);
    int32_t Size() const { return FBitCount; }
    int32_t NonZeroBitCount() const { return FNonZeroBitCount; }
    bool GetBit(int32_t BitNo) const;
    void SetBit(int32_t BitNo, bool Value);
    void SetAllBits();
    bool FindBit(bool Value, int32_t& BitNo) const;
    // The next set bit from CurBitNo (or from an end with Restart) in the direction.
    bool Find(bool Restart, bool GoForward, int32_t CurBitNo, int32_t& FoundBitNo) const;
    // Select: the number of the BitPosition-th set bit (from 0).
    int32_t GetBitNoByBitPosition(int32_t BitPosition) const;
    // Rank: the place of bit BitNo among the set bits, counting from 0.
    int32_t GetBitPositionByBitNo(int32_t BitNo) const;
    int32_t CountSetBits() const;
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream);

private:
    int32_t ByteCount() const { return (FBitCount + 7) / 8; }
    // Bits WordNo * 64 to WordNo * 64 + 63, bit n of the array as bit n % 64 of the word; the
    // bits past the size read 0.
    uint64_t WordAt(int32_t WordNo) const;
    // The same, read in place where the word lies wholly within the size: the walks over many
    // clear words take them at a few instructions each.
    uint64_t WholeWordAt(int32_t WordNo) const {
        if (std::endian::native != std::endian::little || WordNo >= FBitCount / 64)
            return WordAt(WordNo);
        uint64_t Word;
        std::memcpy(&Word, FBits + static_cast<size_t>(WordNo) * 8, sizeof Word);
        return Word;
    }
    // Zeroes the bytes from From on that may hold a set bit.
    void ClearWritten(int32_t From);
    // The set bits of the bytes that may hold one.
    int32_t CountWrittenSetBits() const;

    // Takes the bytes From..To (past the end) in among those that may hold a set bit.
    void MarkWritten(int32_t From, int32_t To) {
        FWrittenFrom = std::min(FWrittenFrom, From);
        FWrittenTo = std::max(FWrittenTo, To);
    }

    uint8_t* FBits = nullptr;
    // Bytes allocated for FBits; those past ByteCount are always 0.
    int32_t FCapacity = 0;
    int32_t FBitCount = 0;
    int32_t FNonZeroBitCount = 0;
    // Every byte outside FWrittenFrom..FWrittenTo (past the end) is 0, so that emptying or
    // shrinking clears only the bytes a bit was set in: a bitmap of a large table showing one
    // record is emptied at the cost of that record's byte, not of the table's.
    int32_t FWrittenFrom = INT32_MAX;
    int32_t FWrittenTo = 0;
};

// Bit FieldNo of the null bitmap that opens a record buffer; a set bit means null.
bool IsFieldNull(int32_t FieldNo, const uint8_t* RecordBuffer);
void SetFieldNull(bool IsNull, int32_t FieldNo, uint8_t* RecordBuffer);

// Prefix followed by a new GUID in braced text; two calls never give the same name.
std::string MakeUniqueName(const std::string& Prefix);
