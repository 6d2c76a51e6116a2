// Shared records and containers of the storage engine.

#include "engine/storage/core/containers.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/streams.h"
#include "platform/os/os_env.h"

// ---- TSKNPageItemID ----

void TSKNPageItemID::Encode(void* Dest) const {
    auto* p = static_cast<uint8_t*>(Dest);
    EncodeFixed32(p, static_cast<uint32_t>(PageNo));
    EncodeFixed16(p + 4, PageItemNo);
}

TSKNPageItemID TSKNPageItemID::Decode(const void* Src) {
    const auto* p = static_cast<const uint8_t*>(Src);
    return TSKNPageItemID{DecodeInt32(p), DecodeFixed16(p + 4)};
}

// ---- TSKNIntegerArray ----

TSKNIntegerArray::TSKNIntegerArray(int32_t Size, int32_t DefaultAllocBy, int32_t MaximumAllocBy)
    : AllocBy(DefaultAllocBy), deAllocBy(DefaultAllocBy), MaxAllocBy(MaximumAllocBy) {
    SetSize(Size);
}

void TSKNIntegerArray::SetSize(int32_t NewSize) {
    if (NewSize <= 0) {
        ItemCount = AllocItemCount = 0;
        std::vector<int32_t>().swap(Items);
        return;
    }
    if (NewSize > AllocItemCount) {
        AllocBy = std::min(AllocBy * 2, MaxAllocBy);
        if (AllocItemCount + AllocBy > NewSize)
            AllocItemCount += AllocBy;
        else
            AllocItemCount = NewSize;
        Items.resize(static_cast<size_t>(AllocItemCount));
    } else if (NewSize < ItemCount && AllocItemCount - NewSize > deAllocBy) {
        deAllocBy = std::min(deAllocBy * 2, MaxAllocBy);
        Items.resize(static_cast<size_t>(NewSize));
        Items.shrink_to_fit();
        AllocItemCount = NewSize;
    }
    ItemCount = NewSize;
}

void TSKNIntegerArray::Append(int32_t Value) {
    SetSize(ItemCount + 1);
    Items[static_cast<size_t>(ItemCount - 1)] = Value;
}

void TSKNIntegerArray::Insert(int32_t ItemNo, int32_t Value) {
    int32_t OldCount = ItemCount;
    SetSize(ItemCount + 1);
    if (ItemNo >= OldCount) {
        Items[static_cast<size_t>(OldCount)] = Value;
        return;
    }
    std::memmove(&Items[static_cast<size_t>(ItemNo) + 1], &Items[static_cast<size_t>(ItemNo)],
                 static_cast<size_t>(OldCount - ItemNo) * sizeof(int32_t));
    Items[static_cast<size_t>(ItemNo)] = Value;
}

void TSKNIntegerArray::Delete(int32_t ItemNo) {
    if (ItemNo < ItemCount - 1)
        std::memmove(&Items[static_cast<size_t>(ItemNo)], &Items[static_cast<size_t>(ItemNo) + 1],
                     static_cast<size_t>(ItemCount - ItemNo - 1) * sizeof(int32_t));
    --ItemCount;
}

void TSKNIntegerArray::Assign(const TSKNIntegerArray& Source) {
    SetSize(Source.ItemCount);
    std::copy_n(Source.Items.begin(), Source.ItemCount, Items.begin());
}

int32_t TSKNIntegerArray::IndexOf(int32_t Value) const {
    for (int32_t i = 0; i < ItemCount; ++i)
        if (Items[static_cast<size_t>(i)] == Value) return i;
    return -1;
}

void TSKNIntegerArray::MoveTo(int32_t ItemNo, int32_t NewItemNo) {
    if (ItemNo == NewItemNo) return;
    int32_t Value = Items[static_cast<size_t>(ItemNo)];
    Delete(ItemNo);
    Insert(NewItemNo, Value);
}

void TSKNIntegerArray::CopyTo(int32_t* Dest, int32_t ItemNo, int32_t Count) const {
    std::copy_n(Items.begin() + ItemNo, Count, Dest);
}

// ---- TSKNBitsArray ----

namespace {

// The number of set bits of each byte value, made once when the program is built: a new bits
// array (a table's record bitmap at every open) no longer fills a table of its own.
constexpr std::array<uint8_t, 256> BitsTable = [] {
    std::array<uint8_t, 256> Table{};
    for (size_t b = 0; b < Table.size(); ++b)
        Table[b] = static_cast<uint8_t>((b & 1) + Table[b / 2]);
    return Table;
}();
static_assert(BitsTable[0] == 0 && BitsTable[0x5A] == 4 && BitsTable[255] == 8);

// The most room an emptied bits array keeps for its next bits: a bit for each record of a
// table of eight million, so that a kept statement's search showing one record in a large
// table neither frees nor clears the table's worth of bytes at every run.
constexpr int32_t SKeptBitsBytes = 1024 * 1024;

uint64_t WordIn(const uint8_t* Bits, int32_t WordNo) {
    uint64_t Word;
    std::memcpy(&Word, Bits + static_cast<size_t>(WordNo) * 8, sizeof Word);
    return Word;
}

// The first word of From..To (past the end) with a bit set, or To. A bitmap showing a few
// records of a large table is mostly clear words: four are tested together.
int32_t FirstNonZeroWord(const uint8_t* Bits, int32_t From, int32_t To) {
    while (From + 4 <= To && (WordIn(Bits, From) | WordIn(Bits, From + 1) | WordIn(Bits, From + 2) |
                              WordIn(Bits, From + 3)) == 0)
        From += 4;
    while (From < To && WordIn(Bits, From) == 0) ++From;
    return From;
}

// The last word of From..Last with a bit set, or From - 1.
int32_t LastNonZeroWord(const uint8_t* Bits, int32_t From, int32_t Last) {
    while (Last - 3 >= From && (WordIn(Bits, Last) | WordIn(Bits, Last - 1) |
                                WordIn(Bits, Last - 2) | WordIn(Bits, Last - 3)) == 0)
        Last -= 4;
    while (Last >= From && WordIn(Bits, Last) == 0) --Last;
    return Last;
}

}  // namespace

TSKNBitsArray::TSKNBitsArray() = default;

TSKNBitsArray::~TSKNBitsArray() {
    if (FBits) {
        try {
            GlobalMemoryManager->FreeAndNil(FBits);
        } catch (...) {
        }
    }
}

void TSKNBitsArray::SetSize(int32_t Value) {
    // Emptying an empty array (a cursor's bitmap is cleared several times over a kept run)
    // has nothing to clear: no bit can be set while the size is 0.
    if (Value <= 0 && FBitCount == 0 && FWrittenFrom == INT32_MAX) return;
    if (Value <= 0) {
        // An emptied bitmap that is filled again (a kept statement's search, run after run)
        // keeps its room, cleared; a large one lets it go.
        if (FBits && FCapacity <= SKeptBitsBytes) {
            ClearWritten(0);
        } else if (FBits) {
            GlobalMemoryManager->FreeAndNil(FBits);
            FCapacity = 0;
            FWrittenFrom = INT32_MAX;
            FWrittenTo = 0;
        }
        FBitCount = 0;
        FNonZeroBitCount = 0;
        return;
    }
    int32_t NewBytes = (Value + 7) / 8;
    const int32_t OldBytes = ByteCount();
    if (!FBits) {
        FBits = GlobalMemoryManager->AllocMemAs<uint8_t>(NewBytes);
        FCapacity = NewBytes;
    } else if (NewBytes > FCapacity) {
        // The room grows by half again at least: a bitmap filled bit by bit (a scan showing
        // its records) is then copied a few times, not once for every byte.
        const int64_t Wanted = std::min<int64_t>(
            std::max<int64_t>(NewBytes, int64_t{FCapacity} + FCapacity / 2), INT32_MAX);
        void* p = FBits;
        GlobalMemoryManager->ReallocMemAndClearTail(p, Wanted);
        FBits = static_cast<uint8_t*>(p);
        FCapacity = static_cast<int32_t>(Wanted);
    } else if (NewBytes < OldBytes) {
        // The room beyond the bytes in use stays zeroed, so that growing into it reads 0.
        ClearWritten(NewBytes);
    }
    bool Shrinks = Value < FBitCount;
    FBitCount = Value;
    if (Shrinks) {
        // Bits past the new size are cleared, so that growing again reads them as 0.
        if (Value % 8 != 0) FBits[NewBytes - 1] &= static_cast<uint8_t>((1u << (Value % 8)) - 1);
        FNonZeroBitCount = CountWrittenSetBits();
    }
}

void TSKNBitsArray::ClearWritten(int32_t From) {
    const int32_t Start = std::max(From, FWrittenFrom);
    if (Start < FWrittenTo) std::memset(FBits + Start, 0, static_cast<size_t>(FWrittenTo - Start));
    if (From <= FWrittenFrom) {
        FWrittenFrom = INT32_MAX;
        FWrittenTo = 0;
    } else {
        FWrittenTo = std::min(FWrittenTo, From);
    }
}

int32_t TSKNBitsArray::CountWrittenSetBits() const {
    int32_t Count = 0;
    for (int32_t Byte = FWrittenFrom; Byte < std::min(FWrittenTo, ByteCount()); ++Byte)
        Count += BitsTable[FBits[Byte]];
    return Count;
}

bool TSKNBitsArray::GetBit(int32_t BitNo) const {
    if (BitNo < 0 || BitNo >= FBitCount)
        throw ESKNException(ecBitReadNumberInvalid, "Invalid bit no = %d, number of bits = %d",
                            {BitNo, FBitCount});
    return (FBits[BitNo / 8] >> (BitNo % 8)) & 1;
}

void TSKNBitsArray::SetBit(int32_t BitNo, bool Value) {
    if (BitNo < 0 || BitNo >= FBitCount)
        throw ESKNException(ecBitWriteNumberInvalid, "Invalid bit no = %d, number of bits = %d",
                            {BitNo, FBitCount});
    uint8_t Mask = static_cast<uint8_t>(1u << (BitNo % 8));
    bool Current = FBits[BitNo / 8] & Mask;
    if (Current == Value) return;
    if (Value) {
        MarkWritten(BitNo / 8, BitNo / 8 + 1);
        FBits[BitNo / 8] |= Mask;
        ++FNonZeroBitCount;
    } else {
        FBits[BitNo / 8] &= static_cast<uint8_t>(~Mask);
        --FNonZeroBitCount;
    }
}

void TSKNBitsArray::SetAllBits() {
    if (FBitCount == 0) return;
    MarkWritten(0, ByteCount());
    std::memset(FBits, 0xFF, static_cast<size_t>(FBitCount / 8));
    if (FBitCount % 8 != 0)
        FBits[FBitCount / 8] = static_cast<uint8_t>((1u << (FBitCount % 8)) - 1);
    FNonZeroBitCount = FBitCount;
}

bool TSKNBitsArray::FindBit(bool Value, int32_t& BitNo) const {
    // A word at a step, as a memory store looking for its first free page among thousands
    // asks at every page it adds.
    const int32_t Words = (FBitCount + 63) / 64;
    for (int32_t WordNo = 0; WordNo < Words; ++WordNo) {
        uint64_t Word = Value ? WholeWordAt(WordNo) : ~WholeWordAt(WordNo);
        if (FBitCount - WordNo * 64 < 64) Word &= (uint64_t{1} << (FBitCount - WordNo * 64)) - 1;
        if (Word != 0) {
            BitNo = WordNo * 64 + std::countr_zero(Word);
            return true;
        }
    }
    return false;
}

uint64_t TSKNBitsArray::WordAt(int32_t WordNo) const {
    const int32_t First = WordNo * 8;
    const int32_t Bytes = std::min(8, ByteCount() - First);
    uint64_t Word = 0;
    if (Bytes == 8 && std::endian::native == std::endian::little)
        std::memcpy(&Word, FBits + First, sizeof Word);
    else
        for (int32_t b = 0; b < Bytes; ++b) Word |= uint64_t{FBits[First + b]} << (8 * b);
    // Bits past the size are clear already; the last word is cut there all the same.
    if (FBitCount - WordNo * 64 < 64) Word &= (uint64_t{1} << (FBitCount - WordNo * 64)) - 1;
    return Word;
}

bool TSKNBitsArray::Find(bool Restart, bool GoForward, int32_t CurBitNo,
                         int32_t& FoundBitNo) const {
    const int64_t Start = Restart ? (GoForward ? 0 : int64_t{FBitCount} - 1)
                                  : (GoForward ? int64_t{CurBitNo} + 1 : int64_t{CurBitNo} - 1);
    if (Start < 0 || Start >= FBitCount) return false;
    // Only the words over the bytes ever written may hold a set bit: a bitmap of a large table
    // showing a few records is searched at the cost of those records' words, not the table's.
    const int32_t WrittenTo = std::min(FWrittenTo, ByteCount());
    if (FWrittenFrom >= WrittenTo) return false;
    const int32_t FirstWrittenWord = FWrittenFrom / 8;
    const int32_t LastWrittenWord = (WrittenTo - 1) / 8;
    // A word at a step: the bits before the start (after it, going back) are masked away, and
    // the first set bit of the first word left with one is the one found.
    const auto i = static_cast<int32_t>(Start);
    int32_t WordNo = i / 64;
    if (GoForward) {
        if (WordNo > LastWrittenWord) return false;
        uint64_t Word = 0;
        if (WordNo < FirstWrittenWord)
            WordNo = FirstWrittenWord, Word = WordAt(WordNo);
        else
            Word = WordAt(WordNo) & (~uint64_t{0} << (i % 64));
        // The words wholly within the size are passed over in place while clear.
        const int32_t WholeEnd = std::min(LastWrittenWord + 1, FBitCount / 64);
        while (Word == 0) {
            if (++WordNo < WholeEnd) WordNo = FirstNonZeroWord(FBits, WordNo, WholeEnd);
            if (WordNo > LastWrittenWord) return false;
            Word = WordAt(WordNo);
        }
        FoundBitNo = WordNo * 64 + std::countr_zero(Word);
    } else {
        if (WordNo < FirstWrittenWord) return false;
        uint64_t Word = 0;
        if (WordNo > LastWrittenWord)
            WordNo = LastWrittenWord, Word = WordAt(WordNo);
        else
            Word = WordAt(WordNo) & (~uint64_t{0} >> (63 - i % 64));
        while (Word == 0) {
            if (--WordNo < FirstWrittenWord) return false;
            if (WordNo < FBitCount / 64) WordNo = LastNonZeroWord(FBits, FirstWrittenWord, WordNo);
            if (WordNo < FirstWrittenWord) return false;
            Word = WordAt(WordNo);
        }
        FoundBitNo = WordNo * 64 + 63 - std::countl_zero(Word);
    }
    return true;
}

int32_t TSKNBitsArray::GetBitNoByBitPosition(int32_t BitPosition) const {
    if (BitPosition < 0 || BitPosition >= FNonZeroBitCount)
        throw ESKNException(ecSetBitPositionInvalid, "Invalid bit no = %d, number of bits = %d",
                            {BitPosition, FNonZeroBitCount});
    if (FNonZeroBitCount == FBitCount) return BitPosition;
    int32_t Bytes = ByteCount();
    int32_t Sum = 0;
    int32_t Byte = 0;
    while (Byte < Bytes && Sum + BitsTable[FBits[Byte]] <= BitPosition)
        Sum += BitsTable[FBits[Byte++]];
    for (int32_t Bit = Byte * 8; Byte < Bytes && Bit < FBitCount && Bit < (Byte + 1) * 8; ++Bit) {
        if ((FBits[Byte] >> (Bit % 8)) & 1) {
            if (Sum == BitPosition) return Bit;
            ++Sum;
        }
    }
    // Only reachable when the non-zero count disagrees with the bits.
    throw ESKNException(ecSetBitPositionInvalid, "Invalid bit no = %d, number of bits = %d",
                        {BitPosition, FNonZeroBitCount});
}

int32_t TSKNBitsArray::GetBitPositionByBitNo(int32_t BitNo) const {
    if (BitNo < 0 || BitNo >= FBitCount)
        throw ESKNException(ecBitPositionNumberInvalid, "Invalid bit no = %d, number of bits = %d",
                            {BitNo, FBitCount});
    if (FNonZeroBitCount == FBitCount) return BitNo;
    int32_t Count = 0;
    for (int32_t Byte = 0; Byte < BitNo / 8; ++Byte) Count += BitsTable[FBits[Byte]];
    for (int32_t Bit = (BitNo / 8) * 8; Bit <= BitNo; ++Bit)
        Count += (FBits[Bit / 8] >> (Bit % 8)) & 1;
    return Count - 1;
}

int32_t TSKNBitsArray::CountSetBits() const {
    int32_t Count = 0;
    for (int32_t WordNo = 0; WordNo * 64 < FBitCount; ++WordNo)
        Count += std::popcount(WordAt(WordNo));
    return Count;
}

void TSKNBitsArray::SaveToStream(TStream& Stream) const {
    if (FBitCount > 0 && !FBits) throw ESKNException(ecBitArrayBufferMissing, SKNNilPointerMessage);
    uint8_t Counts[8];
    EncodeFixed32(Counts, static_cast<uint32_t>(FBitCount));
    EncodeFixed32(Counts + 4, static_cast<uint32_t>(FNonZeroBitCount));
    WriteStreamBuffer(Counts, 4, Stream, ecBitCountNotWritten);
    WriteStreamBuffer(Counts + 4, 4, Stream, ecSetBitCountNotWritten);
    if (FBitCount > 0) WriteStreamBuffer(FBits, ByteCount(), Stream, ecBitsNotWritten);
}

void TSKNBitsArray::LoadFromStream(TStream& Stream) {
    uint8_t Counts[8];
    ReadStreamBuffer(Counts, 4, Stream, ecStoredBitCountNotRead);
    ReadStreamBuffer(Counts + 4, 4, Stream, ecStoredBitCountsInvalid);
    int32_t BitCount = DecodeInt32(Counts);
    int32_t NonZero = DecodeInt32(Counts + 4);
    if (BitCount < 0 || NonZero < 0 || NonZero > BitCount)
        throw ESKNException(ecStoredBitCountsInvalid,
                            "Invalid bit counts in stream: bits = %d, set bits = %d",
                            {BitCount, NonZero});
    SetSize(0);
    SetSize(BitCount);
    if (BitCount > 0) {
        MarkWritten(0, ByteCount());
        ReadStreamBuffer(FBits, ByteCount(), Stream, ecStoredBitsInvalid);
        if (BitCount % 8 != 0)
            FBits[ByteCount() - 1] &= static_cast<uint8_t>((1u << (BitCount % 8)) - 1);
    }
    FNonZeroBitCount = NonZero;
    // The stored count is trusted only when it agrees with the bits: rank and select rely on it.
    if (CountSetBits() != NonZero) {
        SetSize(0);
        throw ESKNException(ecStoredBitsInvalid,
                            "Invalid bit counts in stream: bits = %d, set bits = %d",
                            {BitCount, NonZero});
    }
}

// ---- Unit routines ----

bool IsFieldNull(int32_t FieldNo, const uint8_t* RecordBuffer) {
    return (RecordBuffer[FieldNo / 8] >> (FieldNo % 8)) & 1;
}

void SetFieldNull(bool IsNull, int32_t FieldNo, uint8_t* RecordBuffer) {
    uint8_t Mask = static_cast<uint8_t>(1u << (FieldNo % 8));
    if (IsNull)
        RecordBuffer[FieldNo / 8] |= Mask;
    else
        RecordBuffer[FieldNo / 8] &= static_cast<uint8_t>(~Mask);
}

namespace {

// Raised in a child process as it starts, so that its names never repeat its parent's.
std::atomic<uint64_t> ForkGeneration{0};

// A thread's names: 128 random bits drawn once (again after a fork), the low half counted up
// for each name. So a name costs no system call, and two names of one thread never meet.
struct TNameSource {
    uint64_t High = 0;
    uint64_t Low = 0;
    uint64_t Generation = ~uint64_t{0};
};

}  // namespace

std::string MakeUniqueName(const std::string& Prefix) {
    static const bool WatchesForks = [] {
        pthread_atfork(nullptr, nullptr,
                       [] { ForkGeneration.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)WatchesForks;
    thread_local TNameSource Source;
    const uint64_t Generation = ForkGeneration.load(std::memory_order_relaxed);
    if (Source.Generation != Generation) {
        OSEnvironment().RandomBytes(&Source.High, sizeof Source.High);
        OSEnvironment().RandomBytes(&Source.Low, sizeof Source.Low);
        Source.Generation = Generation;
    }
    if (++Source.Low == 0) ++Source.High;
    uint8_t b[16];
    for (int i = 0; i < 8; ++i) {
        b[i] = static_cast<uint8_t>(Source.High >> (56 - 8 * i));
        b[8 + i] = static_cast<uint8_t>(Source.Low >> (56 - 8 * i));
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, as a GUID's text.
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Name;
    Name.reserve(Prefix.size() + 38);
    Name += Prefix;
    Name += '{';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) Name += '-';
        Name += Digits[b[i] >> 4];
        Name += Digits[b[i] & 0x0F];
    }
    Name += '}';
    return Name;
}
