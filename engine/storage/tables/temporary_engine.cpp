// The temporary engine: the "TEMP" database, its append-only tables, record stores that spill
// into temporary files and the page store of temporary indexes.

#include "engine/storage/tables/temporary_engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/storage/btree/record_index.h"
#include "engine/storage/codecs/block_cipher_cores.h"
#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/pending_rows.h"
#include "engine/storage/tables/sort_run_file.h"
#include "platform/os/os_env.h"

namespace {

// The index page store's page size: a spilled index page numbered N lies at byte N * 4096 of its
// spill file. The page number, not its byte position, is what seals and checks the page.
constexpr uint16_t TemporaryPageSize = 4096;
// Bytes a sort's in-memory run may take. CreateRecordManager divides it among records to cap how
// many stay in memory, and KeepRecordsCompact scales the compact records' memory by it. The setter
// keeps it at one or more.
std::atomic<int64_t> SortMemory{SKNTemporarySortMemoryDefault};
// When set, SortSpilledRecords writes the sorted order back into the store at once instead of
// handing records out of the merge as they are read.
std::atomic<bool> MergeIntoStoreSwitch{false};
// Whether KeepRecordsCompact may switch a table to compact records; read with relaxed ordering
// since only its latest value matters.
std::atomic<bool> CompactRecordsSwitch{true};
// Counters for process-wide statistics only: tables switched to compact records and tables widened
// back to full width. Nothing in the storage path reads them.
std::atomic<int64_t> CompactRecordsWidened{0};
std::atomic<int64_t> CompactRecordsKept{0};
// Upper bound on the bytes compact records may take before a table widens and spills; the setter
// clamps negatives to zero.
std::atomic<int64_t> CompactMemory{SKNTemporaryCompactMemoryDefault};
constexpr const char* PositionMessage =
    "Cannot set stream position to %d. Position = %d, Size = %d";

// A tenth of the free memory in units of UnitSize, kept within Int32.
int32_t MemoryLimitIn(int64_t UnitSize) {
    // Worked example: 1,000,000 free bytes and UnitSize 100 give 1,000,000 / 10 / 100 = 1000
    // units. A negative free size counts as 0, a UnitSize under 1 counts as 1, and the answer is
    // capped at Int32's maximum.
    const int64_t Free = std::max<int64_t>(GlobalMemoryManager->GetFreeMemorySize(), 0);
    return static_cast<int32_t>(std::min<int64_t>(Free / 10 / std::max<int64_t>(UnitSize, 1),
                                                  std::numeric_limits<int32_t>::max()));
}

// A spill file: a new temporary file, unlinked as soon as it is open; File names it. What is
// written to it is sealed (and encrypted where needed) write by write.
std::unique_ptr<TSKNStream> NewSpillFile(TSKNFileStream*& File) {
    auto Made = std::make_unique<TSKNFileStream>(GetTemporaryFileName(), fmCreate, true);
    // File is only a borrowed pointer: it stays valid as long as the returned owner, so callers
    // reset both together.
    File = Made.get();
    return Made;
}

// Place is a byte position for spilled records and a page number for index pages, whichever the
// failed seal was keyed by.
[[noreturn]] void RaiseSpillCheckFailed(const char* What, int64_t Place) {
    throw ESKNException(ecTempSpillCheckFailed,
                        "Cannot read back the temporary table's spilled %s at %d: the bytes "
                        "are not what was written there",
                        {std::string(What), Place});
}

// The process's key for temporary files: random, made once, its schedule wiped at exit.
const TRijndaelCore& TemporaryFileCipher() {
    // The lambda runs once: function-local static initialisation is thread-safe in C++, so
    // concurrent first callers share one key.
    static const TRijndaelCore* Cipher = [] {
        static TRijndaelCore Core;
        uint8_t Key[32];
        OSEnvironment().RandomBytes(Key, sizeof Key);
        Core.Init(Key, sizeof Key);
        // The stack copy of the key is cleared through a volatile pointer so the compiler cannot
        // drop the stores as dead; only the cipher's schedule holds the key afterwards.
        volatile uint8_t* Wipe = Key;
        for (size_t i = 0; i < sizeof Key; ++i) Wipe[i] = 0;
        return &Core;
    }();
    return *Cipher;
}

// Any stream that cannot reach Position raises Code, with the wanted position, the current
// position and the stream size in the message.
void Seek(TStream& Stream, int64_t Position, int32_t Code) {
    if (Stream.Seek(Position, TSeekOrigin::soBeginning) != Position)
        throw ESKNException(Code, PositionMessage, {Position, Stream.Position(), Stream.Size()});
}

// A compact record: words of eight bytes, a run of at least PackedZeroRunWords zero words left
// out. It is a list of steps, each the count of words written out (4 bytes), those words, and
// the count of zero words after them (4 bytes); the last step takes the bytes after the last
// whole word too, written out.
constexpr size_t PackedZeroRunWords = 2;

// memcpy reads the word without assuming the record is eight-byte aligned and without breaking
// aliasing rules.
uint64_t WordAt(const uint8_t* Bytes) {
    uint64_t Word;
    std::memcpy(&Word, Bytes, sizeof Word);
    return Word;
}

// The most bytes a record of Size bytes takes compact.
size_t PackedSizeLimit(size_t Size) { return Size + 8 * (Size / 8 / PackedZeroRunWords + 2); }

// Packs Size bytes from Record into Into (PackedSizeLimit(Size) bytes); answers the bytes used.
size_t PackRecord(const uint8_t* Record, size_t Size, uint8_t* Into) {
    // Worked example with five words A, 0, 0, B, C and no tail. The first step writes count 1,
    // word A, then count 2 for the two zero words left out. The second step writes count 2, words
    // B and C, then count 0. That is 40 bytes, as many as the record itself; the saving comes from
    // longer zero runs.
    const size_t Words = Size / 8;
    size_t Used = 0;
    size_t At = 0;
    auto Put32 = [&](size_t Value) {
        const auto Count = static_cast<uint32_t>(Value);
        std::memcpy(Into + Used, &Count, sizeof Count);
        Used += sizeof Count;
    };
    while (At < Words) {
        // The words written out: up to a run of zero words long enough to leave out.
        size_t LiteralEnd = At;
        size_t ZeroRun = 0;
        while (LiteralEnd < Words) {
            size_t Zeros = 0;
            // Counts the zero words starting at LiteralEnd. A single zero word, shorter than
            // PackedZeroRunWords, is kept in the literal part: LiteralEnd moves past it and the
            // nonzero word after it.
            while (LiteralEnd + Zeros < Words && WordAt(Record + (LiteralEnd + Zeros) * 8) == 0)
                ++Zeros;
            // A step also ends at the record's last word, with whatever zero words end the record
            // as its run, so the outer loop always finishes at Words.
            if (Zeros >= PackedZeroRunWords || LiteralEnd + Zeros == Words) {
                ZeroRun = Zeros;
                break;
            }
            LiteralEnd += Zeros + 1;
        }
        const size_t Literal = LiteralEnd - At;
        Put32(Literal);
        std::memcpy(Into + Used, Record + At * 8, Literal * 8);
        Used += Literal * 8;
        Put32(ZeroRun);
        // At jumps past both the literal words and the zero words left out; each step moves it
        // forward by at least one word, so the loop ends.
        At = LiteralEnd + ZeroRun;
    }
    const size_t Tail = Size - Words * 8;
    // A record under eight bytes still writes the zero mark, so every packed record takes at least
    // four bytes. That is why UnpackRecordBytes can answer 0 for bad bytes.
    if (Tail > 0 || Words == 0) {
        Put32(0);
        std::memcpy(Into + Used, Record + Words * 8, Tail);
        Used += Tail;
    }
    return Used;
}

// Writes a record packed by PackRecord out at its Size bytes into Buffer (only reads it
// without one) and answers the packed bytes it took; 0 when the bytes, of which Available may
// be read, do not begin a record of that size.
size_t UnpackRecordBytes(const uint8_t* Packed, size_t Available, size_t Size, uint8_t* Buffer) {
    // Each count is checked against the words still to fill and the bytes still readable, so
    // damaged or foreign bytes give 0 rather than writing past Buffer or reading past Available.
    const size_t Words = Size / 8;
    size_t In = 0;
    size_t At = 0;
    auto Get32 = [&](size_t& Value) {
        // In never passes Available, since every advance is checked first, so the subtraction
        // cannot wrap.
        if (Available - In < sizeof(uint32_t)) return false;
        uint32_t Count;
        std::memcpy(&Count, Packed + In, sizeof Count);
        In += sizeof Count;
        Value = Count;
        return true;
    };
    while (At < Words) {
        size_t Literal = 0;
        size_t Zeros = 0;
        if (!Get32(Literal) || Literal > Words - At || Available - In < Literal * 8) return 0;
        if (Buffer) std::memcpy(Buffer + At * 8, Packed + In, Literal * 8);
        In += Literal * 8;
        At += Literal;
        if (!Get32(Zeros) || Zeros > Words - At) return 0;
        if (Buffer) std::memset(Buffer + At * 8, 0, Zeros * 8);
        At += Zeros;
    }
    const size_t Tail = Size - Words * 8;
    if (Tail > 0 || Words == 0) {
        size_t Mark = 1;
        // The mark before the tail must be 0, matching PackRecord's last step; anything else means
        // the bytes do not begin a record of this size.
        if (!Get32(Mark) || Mark != 0 || Available - In < Tail) return 0;
        if (Buffer) std::memcpy(Buffer + Words * 8, Packed + In, Tail);
        In += Tail;
    }
    return In;
}

// The places of compact records a block of them holds.
constexpr int64_t PlacesPerBlock = 16384;

}  // namespace

void SKNSetTemporaryCompactRecords(bool Value) { CompactRecordsSwitch.store(Value); }

bool SKNTemporaryCompactRecords() { return CompactRecordsSwitch.load(std::memory_order_relaxed); }

void SKNSetTemporaryCompactMemory(int64_t Bytes) {
    // Negative byte counts are stored as zero.
    CompactMemory.store(std::max<int64_t>(Bytes, 0));
}

int64_t SKNTemporaryCompactMemory() { return CompactMemory.load(std::memory_order_relaxed); }

int64_t SKNTemporaryCompactRecordsKept() {
    return CompactRecordsKept.load(std::memory_order_relaxed);
}

int64_t SKNTemporaryCompactRecordsWidened() {
    return CompactRecordsWidened.load(std::memory_order_relaxed);
}

// At least one byte, so a sort always has some memory to divide among records.
void SKNSetTemporarySortMemory(int64_t Bytes) { SortMemory.store(std::max<int64_t>(Bytes, 1)); }

int64_t SKNTemporarySortMemory() { return SortMemory.load(std::memory_order_relaxed); }

// Process-wide switch, read by every store's SortSpilledRecords.
void TSKNTemporaryRecordManager::SetMergeIntoStore(bool Value) {
    MergeIntoStoreSwitch.store(Value);
}

// ---- TSKNEncryptedTemporaryStream -----------------------------------------------------------

TSKNEncryptedTemporaryStream::TSKNEncryptedTemporaryStream(std::unique_ptr<TSKNStream> Inner)
    : FInner(std::move(Inner)) {
    // Each stream draws its own nonce, so two streams under the one process key never share a key
    // stream.
    OSEnvironment().RandomBytes(FNonce, sizeof FNonce);
    // Makes the process key up front instead of on the first read or write.
    TemporaryFileCipher();
}

TSKNEncryptedTemporaryStream::~TSKNEncryptedTemporaryStream() {
    volatile uint8_t* Wipe = FNonce;
    for (size_t i = 0; i < sizeof FNonce; ++i) Wipe[i] = 0;
}

// Counter mode: the nonce fills the counter block's first eight bytes and the 16-byte block index
// of the byte position fills the last eight. The encrypted counter is XORed over the bytes, so the
// same call encrypts and decrypts. Worked example: Position 20 and Count 30 take bytes 4 to 15 of
// block 1, all of block 2, then bytes 0 and 1 of block 3.
void TSKNEncryptedTemporaryStream::Apply(uint8_t* Bytes, int64_t Count, int64_t Position) const {
    const TRijndaelCore& Cipher = TemporaryFileCipher();
    uint8_t Counter[16];
    uint8_t Key[16];
    std::memcpy(Counter, FNonce, 8);
    int64_t Done = 0;
    while (Done < Count) {
        const int64_t At = Position + Done;
        EncodeFixed64(Counter + 8, static_cast<uint64_t>(At / 16));
        Cipher.EncodeBlock(Counter, Key);
        const int64_t Skip = At % 16;
        const int64_t Take = std::min<int64_t>(16 - Skip, Count - Done);
        for (int64_t i = 0; i < Take; ++i) Bytes[Done + i] ^= Key[Skip + i];
        Done += Take;
    }
    // The key stream block is cleared so none of it stays on the stack.
    std::memset(Key, 0, sizeof Key);
}

int32_t TSKNEncryptedTemporaryStream::Read(void* Buffer, int32_t Count) {
    // The position is taken before reading, since the key stream depends on where the bytes lie,
    // not on the read itself.
    const int64_t Position = FInner->Position();
    const int32_t Got = FInner->Read(Buffer, Count);
    if (Got > 0) Apply(static_cast<uint8_t*>(Buffer), Got, Position);
    return Got;
}

int32_t TSKNEncryptedTemporaryStream::Write(const void* Buffer, int32_t Count) {
    const auto* Bytes = static_cast<const uint8_t*>(Buffer);
    // The caller's buffer is const and stays plain: each piece is copied into Chunk and encrypted
    // there, at most 4096 bytes at a time.
    uint8_t Chunk[4096];
    int32_t Done = 0;
    while (Done < Count) {
        const int32_t Take = std::min<int32_t>(Count - Done, static_cast<int32_t>(sizeof Chunk));
        std::memcpy(Chunk, Bytes + Done, static_cast<size_t>(Take));
        // Encrypts by the inner stream's position right before each piece, so a Seek between
        // writes still pairs each byte with its own key stream.
        Apply(Chunk, Take, FInner->Position());
        const int32_t Written = FInner->Write(Chunk, Take);
        Done += std::max(Written, 0);
        // A short write stops the loop and answers only the bytes the inner stream took.
        if (Written != Take) break;
    }
    return Done;
}

int64_t TSKNEncryptedTemporaryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    // Positions pass straight through: encrypted and plain bytes lie at the same offsets, which
    // Apply relies on.
    return FInner->Seek(Offset, Origin);
}

void TSKNEncryptedTemporaryStream::SetSize(int64_t NewSize) { FInner->SetSize(NewSize); }

int64_t TSKNEncryptedTemporaryStream::GetSize() { return FInner->GetSize(); }

// ---- TSKNTemporaryRecordManager -------------------------------------------------------------

TSKNTemporaryRecordManager::TSKNTemporaryRecordManager(int32_t RecordBufferSize,
                                                       int32_t RecordsPerPage,
                                                       int32_t AllocRecordsBy,
                                                       bool DisableTempFiles)
    : TSKNBaseRecordManager(RecordBufferSize),
      // Both the memory block and the spill page grow by bytes: a table of large records takes
      // fewer of them at a time, so its first record never costs room for a thousand.
      FRecordsPerPage(SKNGrowthRecordCount(RecordsPerPage, RecordBufferSize)),
      FAllocRecordsBy(SKNGrowthRecordCount(AllocRecordsBy, RecordBufferSize)),
      FDisableTempFiles(DisableTempFiles) {
    // A zero or negative record size would make every page and block size below meaningless.
    if (RecordBufferSize <= 0)
        throw ESKNException(ecTempRecordSizeZero, "Invalid record size = %d",
                            {static_cast<int64_t>(RecordBufferSize)});
    // Worked example: 1000 records per page at 4,000,000 bytes each is 4e9 bytes, past Int32, and
    // raises rather than truncating.
    const int64_t PageSize = static_cast<int64_t>(FRecordsPerPage) * RecordBufferSize;
    if (PageSize > std::numeric_limits<int32_t>::max())
        throw ESKNException(ecMemoryLimitExceeded, "Memory limit exceeded");
    FPageSize = static_cast<int32_t>(PageSize);
    // Starts as every record the free memory could hold; CreateRecordManager and AddIndex later
    // set the real cap through SetMaxCachedRecordCount.
    FFreeMemoryRecordCount = MemoryLimitIn(RecordBufferSize);
    FMaxCachedRecordCount = FFreeMemoryRecordCount;
}

TSKNTemporaryRecordManager::~TSKNTemporaryRecordManager() {
    // Empty can raise, and a destructor must not.
    try {
        Empty(-2);
    } catch (...) {
        // Whatever is left goes with the members.
    }
}

// Resets the store to no records. Worked example: with FAllocRecordsBy 64, a block of 64 records
// stays for the next fill, but one of 128 is freed.
void TSKNTemporaryRecordManager::Empty(int32_t) {
    FRecordCount = 0;
    FTempPageRecordCount = 0;
    FCachedRecordCount = 0;
    // A block no larger than the first growth stays for the records that come next (a kept
    // query's result filled again each run); a larger one goes.
    if (FAllocatedRecordCount > FAllocRecordsBy) {
        FAllocatedRecordCount = 0;
        FCache = TSKNMemoryBlock();
    }
    // Any pending merge, its run file, the spill file and the read-ahead window all go. FSpillFile
    // is cleared with the stream that owned it.
    FMerge.reset();
    FRunsFile = nullptr;
    FMerged = 0;
    FMergedLast = nullptr;
    FTempPageFile.reset();
    FSpillFile = nullptr;
    FSpilledWrites.clear();
    FSeal.reset();
    FSpilledAside = {};
    FReadCount = 0;
    FReadAhead = {};
    // The first block of compact records and of their places stay for the next ones.
    FCompact = FCompactWanted;
    DropPacked();
    TableChanged();
}

// The record number is 48 bits: PageNo carries the low 32 and PageItemNo the next 16. Worked
// example: record 4294967301 (2^32 + 5) has PageNo 5 and PageItemNo 1. Going through uint32 undoes
// the sign of PageNo values at or above 2^31.
int64_t TSKNTemporaryRecordManager::RecordNoOf(const TSKNPageItemID& RecordID) {
    return static_cast<int64_t>(static_cast<uint32_t>(RecordID.PageNo)) |
           (static_cast<int64_t>(RecordID.PageItemNo) << 32);
}

// The inverse of RecordNoOf; bits above 48 are dropped, which is why AddRecord refuses record
// numbers from 2^48 - 1 on.
TSKNPageItemID TSKNTemporaryRecordManager::RecordIDOf(int64_t RecordNo) {
    return TSKNPageItemID{static_cast<int32_t>(static_cast<uint32_t>(RecordNo & 0xFFFFFFFF)),
                          static_cast<uint16_t>((RecordNo >> 32) & 0xFFFF)};
}

void TSKNTemporaryRecordManager::FlushTempPage() {
    // The waiting records are the last FTempPageRecordCount ones: worked example, 1250 records
    // with 50 waiting are written as records 1200 to 1249.
    if (FTempPageRecordCount == 0) return;
    if (FTempPageRecordCount > FRecordsPerPage)
        throw ESKNException(
            ecTempSpillRecordCountInvalid, "Invalid record count = %d. Limit is %d",
            {static_cast<int64_t>(FTempPageRecordCount), static_cast<int64_t>(FRecordsPerPage)});
    // Records read ahead may be the ones these take the places of.
    FReadCount = 0;
    WriteSpilled(FRecordCount - FTempPageRecordCount, FTempPageRecordCount, FTempPage.data());
    FTempPageRecordCount = 0;
}

// Spilled records go out as whole writes, each sealed and stamped on its own, at byte (First -
// FMaxCachedRecordCount) * FRecordBufferSize. Worked example: a cap of 1000 records of 64 bytes
// puts record 1200 at byte 12800. Each write's stamp is kept so ReadSpilled can check it.
void TSKNTemporaryRecordManager::WriteSpilled(int64_t First, int32_t Count,
                                              const uint8_t* Records) {
    if (!FTempPageFile || First < FMaxCachedRecordCount)
        throw ESKNException(ecTempSpillNotWritten, "Error writing to stream");
    // The seal is made on the first spilled write, so stores that never spill skip it.
    if (!FSeal) FSeal = std::make_unique<TSKNSpillSeal>(FEncrypted);
    // A write starting at or before an earlier write's first record replaces it and every write
    // after it. TakeBackLastSpilledRecord writes anew over the write it just took back.
    while (!FSpilledWrites.empty() && FSpilledWrites.back().First >= First)
        FSpilledWrites.pop_back();
    const int64_t Written = FSpilledWrites.empty()
                                ? FMaxCachedRecordCount
                                : FSpilledWrites.back().First + FSpilledWrites.back().Count;
    // The writes follow one another: one that left a gap or cut into the last would leave
    // records no write holds whole.
    if (Written != First) throw ESKNException(ecTempSpillNotWritten, "Error writing to stream");
    const int64_t Position = (First - FMaxCachedRecordCount) * FRecordBufferSize;
    const int32_t Bytes = Count * FRecordBufferSize;
    TSKNSpillStamp Stamp;
    // Sealing happens before the seek; the stamp is kept only once the bytes are written in full.
    const uint8_t* Sealed = FSeal->Seal(Records, Bytes, Position, Stamp);
    Seek(*FTempPageFile, Position, ecTempSpillWritePositionNotSet);
    if (FTempPageFile->Write(Sealed, Bytes) != Bytes)
        throw ESKNException(ecTempSpillNotWritten, "Error writing to stream");
    FSpilledWrites.push_back({First, Count, Stamp});
}

size_t TSKNTemporaryRecordManager::SpilledWriteOf(int64_t RecordNo) const {
    // Writes are in order of First and follow one another. Worked example: writes covering
    // 1000–1049 and 1050–1099 put record 1060 in the second, at index 1. A number before the first
    // write or past the last raises.
    const auto After =
        std::upper_bound(FSpilledWrites.begin(), FSpilledWrites.end(), RecordNo,
                         [](int64_t No, const TSpilledWrite& Write) { return No < Write.First; });
    if (After == FSpilledWrites.begin() ||
        RecordNo >= std::prev(After)->First + std::prev(After)->Count)
        throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    return static_cast<size_t>(std::prev(After) - FSpilledWrites.begin());
}

// Reads raw sealed bytes only; the caller must Open each write they span before using them.
void TSKNTemporaryRecordManager::ReadSpilledBytes(int64_t First, int64_t Count, uint8_t* Into) {
    const int64_t Position = (First - FMaxCachedRecordCount) * FRecordBufferSize;
    const int64_t Bytes = Count * FRecordBufferSize;
    // Count times the record size must fit an Int32, the stream Read's count type.
    if (!FTempPageFile || First < FMaxCachedRecordCount || Count < 0 || Bytes > INT32_MAX)
        throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    Seek(*FTempPageFile, Position, ecTempSpillReadPositionNotSet);
    const int32_t Got = FTempPageFile->Read(Into, static_cast<int32_t>(Bytes));
    if (Got != Bytes)
        throw ESKNException(ecTempSpillNotRead,
                            "Cannot read from stream. Position = %d, Stream size = %d, "
                            "Block size = %d, Bytes Read = %d",
                            {Position, FTempPageFile->Size(), Bytes, static_cast<int64_t>(Got)});
}

void TSKNTemporaryRecordManager::OpenSpilledWrite(size_t Write, uint8_t* Image) {
    const TSpilledWrite& Spilled = FSpilledWrites[Write];
    const int64_t Position = (Spilled.First - FMaxCachedRecordCount) * FRecordBufferSize;
    // Image must hold exactly the bytes of that one write, read from its position: the seal checks
    // and opens them in place.
    if (!FSeal || !FSeal->Open(Image, Spilled.Count * FRecordBufferSize, Position, Spilled.Stamp))
        RaiseSpillCheckFailed("records", Position);
}

// Takes back the newest record, as RemoveRefusedRecord does when an index refused it. A pending
// merge goes into the store first, so "last" means the last record of the sorted order.
void TSKNTemporaryRecordManager::RemoveLastRecord() {
    if (FRecordCount == 0) return;
    if (FMerge) MergeIntoStore();
    // The read-ahead window may hold the record being dropped.
    FReadCount = 0;
    // The memory block holds the first records; the last of the others may still wait in the
    // spill page buffer, or lie in the spill file, where the next record overwrites it.
    if (FCompact) {
        // A sort may have left other records' bytes behind the last record's.
        const int64_t Last = FRecordCount - 1;
        size_t Available = 0;
        const uint8_t* Bytes = PackedBytesOf(Last, Available);
        const auto Size = static_cast<int64_t>(
            UnpackRecordBytes(Bytes, Available, static_cast<size_t>(FRecordBufferSize), nullptr));
        const int64_t Place = PlaceOf(Last);
        // The packed bytes are reclaimed only when they end exactly at FChunkUsed in the last
        // chunk. Otherwise they stay behind as dead bytes, but FPackedUsed still drops, since it
        // counts against the compact limit.
        if (Size > 0 && Place % FChunkBytes + Size == FChunkUsed &&
            Place / FChunkBytes + 1 == static_cast<int64_t>(FChunks.size()))
            FChunkUsed -= Size;
        FPackedUsed -= Size;
        // Compact stores hold every record in memory, so the cached count falls with the record
        // count.
        --FCachedRecordCount;
    } else if (FRecordCount - 1 < FCachedRecordCount)
        --FCachedRecordCount;
    else if (FTempPageRecordCount > 0)
        --FTempPageRecordCount;
    else if (!FSpilledWrites.empty())
        TakeBackLastSpilledRecord();
    --FRecordCount;
    TableChanged();
}

void TSKNTemporaryRecordManager::TakeBackLastSpilledRecord() {
    // The last write goes whole: the records before the last one wait in the spill page buffer
    // again where they fit, or are written anew (a write is never cut into).
    const TSpilledWrite Last = FSpilledWrites.back();
    const auto Size = static_cast<size_t>(FRecordBufferSize);
    try {
        // The whole write is read aside: its seal checks only the write as a whole.
        FSpilledAside.resize(static_cast<size_t>(Last.Count) * Size);
        ReadSpilledBytes(Last.First, Last.Count, FSpilledAside.data());
        OpenSpilledWrite(FSpilledWrites.size() - 1, FSpilledAside.data());
        FSpilledWrites.pop_back();
        const int32_t Kept = Last.Count - 1;
        // Worked example: a write of 5 records from 2000 with 100 records per page puts records
        // 2000 to 2003 back in the page buffer; record 2004 goes when the caller lowers
        // FRecordCount. Writes longer than a page, from Widen or MergeIntoStore, are written anew
        // one record shorter.
        if (Kept <= FRecordsPerPage) {
            // The page buffer may never have been made when the records came from Widen or a
            // merge.
            if (FTempPage.size() < static_cast<size_t>(FPageSize))
                FTempPage.resize(static_cast<size_t>(FPageSize));
            std::memcpy(FTempPage.data(), FSpilledAside.data(), static_cast<size_t>(Kept) * Size);
            FTempPageRecordCount = Kept;
        } else {
            WriteSpilled(Last.First, Kept, FSpilledAside.data());
        }
    } catch (...) {
        // Records no write holds any more: the store cannot answer for them.
        Empty(-2);
        throw;
    }
}

void TSKNTemporaryRecordManager::AddWide(const uint8_t* RecordBuffer) {
    // A record goes to memory while spilling is off or the count is still under the cap. Worked
    // example: with a cap of 1000, records 0 to 999 go to the memory block and record 1000 onward
    // to the page buffer. Past Int32's maximum, records spill even when below the cap.
    const bool ToMemory = FRecordCount < std::numeric_limits<int32_t>::max() &&
                          (!SpillAllowed() || FRecordCount < FMaxCachedRecordCount);
    if (ToMemory) {
        // The memory block grows before it fills; GrowCache raises when no growth is possible.
        if (FCachedRecordCount >= FAllocatedRecordCount) GrowCache();
        std::memcpy(FCache.Bytes() + static_cast<int64_t>(FCachedRecordCount) * FRecordBufferSize,
                    RecordBuffer, static_cast<size_t>(FRecordBufferSize));
        ++FCachedRecordCount;
    } else {
        if (FTempPage.empty()) FTempPage.resize(static_cast<size_t>(FPageSize));
        if (!FTempPageFile) FTempPageFile = NewSpillFile(FSpillFile);
        // A full page is written out before the new record takes the first slot of the emptied
        // buffer.
        if (FTempPageRecordCount >= FRecordsPerPage) FlushTempPage();
        std::memcpy(
            FTempPage.data() + static_cast<int64_t>(FTempPageRecordCount) * FRecordBufferSize,
            RecordBuffer, static_cast<size_t>(FRecordBufferSize));
        ++FTempPageRecordCount;
    }
    ++FRecordCount;
}

void TSKNTemporaryRecordManager::KeepCompact(int64_t Bytes) {
    // Only an empty store can switch, since packed and full-width records never mix.
    if (FRecordCount > 0) return;
    FCompactWanted = true;
    FCompact = true;
    // The compact records may take at least as many bytes as the records kept in memory would at
    // full width.
    FCompactLimit =
        std::max(Bytes, static_cast<int64_t>(FMaxCachedRecordCount) * FRecordBufferSize);
    const auto Most = static_cast<int64_t>(PackedSizeLimit(static_cast<size_t>(FRecordBufferSize)));
    // Chunks too small for the longest packed record are dropped; larger ones kept from earlier
    // use stay.
    if (FChunkBytes < Most) {
        FChunks.clear();
        FChunkUsed = 0;
    }
    // Every chunk holds at least one record of the longest packed size, so a fresh chunk always
    // takes the next record.
    FChunkBytes = std::max(SKNTemporaryFirstGrowthBytes, Most);
}

// A place is the chunk number times FChunkBytes plus the offset in that chunk. Worked example:
// with 65536-byte chunks, place 131172 is offset 100 of chunk 2.
uint32_t TSKNTemporaryRecordManager::PlaceOf(int64_t RecordNo) const {
    const auto* Block = static_cast<const uint32_t*>(
        FPlaces[static_cast<size_t>(RecordNo / PlacesPerBlock)].Data());
    return Block[RecordNo % PlacesPerBlock];
}

void TSKNTemporaryRecordManager::SetPlace(int64_t RecordNo, uint32_t Place) {
    const auto Block = static_cast<size_t>(RecordNo / PlacesPerBlock);
    // Records get places in order, so a block missing here is the next one after the last.
    if (Block == FPlaces.size())
        FPlaces.emplace_back(PlacesPerBlock * static_cast<int64_t>(sizeof(uint32_t)), false);
    static_cast<uint32_t*>(FPlaces[Block].Data())[RecordNo % PlacesPerBlock] = Place;
}

const uint8_t* TSKNTemporaryRecordManager::PackedBytesOf(int64_t RecordNo,
                                                         size_t& Available) const {
    if (RecordNo < 0 || RecordNo >= FCachedRecordCount)
        throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    const int64_t Place = PlaceOf(RecordNo);
    const auto Chunk = static_cast<size_t>(Place / FChunkBytes);
    const int64_t Offset = Place % FChunkBytes;
    // Only the last chunk is filled up to FChunkUsed; earlier ones count as full up to
    // FChunkBytes.
    const int64_t End = Chunk + 1 == FChunks.size() ? FChunkUsed : FChunkBytes;
    // A null chunk is one Widen released; reading from it raises instead of reading freed memory.
    if (Chunk >= FChunks.size() || FChunks[Chunk].Data() == nullptr || Offset >= End)
        throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    // Available bounds what UnpackRecordBytes may read: the bytes from the place to the end of its
    // chunk's used part.
    Available = static_cast<size_t>(End - Offset);
    return FChunks[Chunk].Bytes() + Offset;
}

void TSKNTemporaryRecordManager::DropPacked() {
    // The first chunk and first places block stay allocated for the next records; the rest go.
    if (FChunks.size() > 1) FChunks.resize(1);
    // A first chunk Widen released is dropped as well.
    if (!FChunks.empty() && FChunks[0].Data() == nullptr) FChunks.clear();
    FChunkUsed = 0;
    FPackedUsed = 0;
    // Nothing is reordered while there are no records, so later widening may release chunks again.
    FPackedInOrder = true;
    if (FPlaces.size() > 1) FPlaces.resize(1);
}

// Returns false when a record does not fit the compact limits, telling AddRecord to widen instead
// of failing.
bool TSKNTemporaryRecordManager::AddCompact(const uint8_t* RecordBuffer) {
    const auto Size = static_cast<size_t>(FRecordBufferSize);
    if (FRecordCount >= std::numeric_limits<int32_t>::max()) return false;
    // Packed straight into the room behind the last record, or at the start of a new block
    // where the room left is too short for the longest a record can take.
    const auto Most = static_cast<int64_t>(PackedSizeLimit(Size));
    // Worked example: with 65536-byte chunks, a longest packed size of 164 and 65400 bytes used,
    // only 136 bytes remain, so the record starts a new chunk at place (chunks so far) * 65536.
    const bool NewChunk = FChunks.empty() || FChunkBytes - FChunkUsed < Most;
    const auto Chunk = static_cast<int64_t>(FChunks.size()) - (NewChunk ? 0 : 1);
    const int64_t Place = Chunk * FChunkBytes + (NewChunk ? 0 : FChunkUsed);
    // A place must fit the four-byte entry in the places blocks.
    if (Place + Most > int64_t{std::numeric_limits<uint32_t>::max()}) return false;
    // Applies only while spilling is allowed; the chunks may reach the limit plus one chunk.
    // Worked example: a limit of 1048576 with 65536-byte chunks allows chunk index 16 (17 * 65536
    // = 1114112, not more than 1114112) but refuses index 17.
    if (NewChunk && SpillAllowed() && (Chunk + 1) * FChunkBytes > FCompactLimit + FChunkBytes)
        return false;
    if (NewChunk) {
        FChunks.emplace_back(FChunkBytes, false);
        FChunkUsed = 0;
    }
    uint8_t* Into = FChunks.back().Bytes() + FChunkUsed;
    // The record is packed before the limit check, because its packed size is not known until
    // then. A refusal leaves the bytes beyond FChunkUsed, where the next pack overwrites them.
    const auto Packed = static_cast<int64_t>(PackRecord(RecordBuffer, Size, Into));
    // The limit counts packed bytes plus four bytes of place per record.
    if (SpillAllowed() &&
        FPackedUsed + Packed + (FRecordCount + 1) * static_cast<int64_t>(sizeof(uint32_t)) >
            FCompactLimit)
        return false;
    SetPlace(FRecordCount, static_cast<uint32_t>(Place));
    FChunkUsed += Packed;
    FPackedUsed += Packed;
    ++FCachedRecordCount;
    ++FRecordCount;
    return true;
}

// Turns every compact record into a full-width one, laid out as if each had been added with
// AddWide: the first InMemory records in a new memory block and the rest in the spill file. The
// spilled part goes first so its chunks can be freed before the memory block is allocated.
void TSKNTemporaryRecordManager::Widen() {
    const int64_t Count = FRecordCount;
    const auto Size = static_cast<size_t>(FRecordBufferSize);
    // The first InMemory records go to the memory block, the others to the spill file.
    const int64_t InMemory =
        SpillAllowed() ? std::min<int64_t>(Count, FMaxCachedRecordCount) : Count;
    auto Unpack = [&](int64_t RecordNo, uint8_t* Buffer) {
        size_t Available = 0;
        const uint8_t* Bytes = PackedBytesOf(RecordNo, Available);
        if (UnpackRecordBytes(Bytes, Available, Size, Buffer) == 0)
            throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    };
    auto ChunkOf = [&](int64_t RecordNo) { return PlaceOf(RecordNo) / FChunkBytes; };
    // Every record's block is given up once its records are wide, where they lie in order and
    // the block holds none of the other part's.
    const bool Release = FPackedInOrder;
    bool Released = false;
    // A record's chunk is freed once the next record lies in a later chunk, unless it is Keep.
    // KeepChunk holds the last in-memory record, still needed in the second pass.
    auto Done = [&](int64_t RecordNo, int64_t Next, int64_t Keep) {
        if (!Release) return;
        const int64_t Chunk = ChunkOf(RecordNo);
        if ((Next < Count && ChunkOf(Next) == Chunk) || Chunk == Keep) return;
        FChunks[static_cast<size_t>(Chunk)] = TSKNMemoryBlock();
        Released = true;
    };
    TSKNMemoryBlock Cache;
    // One record of room at least, so the memory block is never empty.
    const int64_t Allocated = std::max<int64_t>(InMemory, 1);
    try {
        TSKNFileStream* SpillFile = nullptr;
        std::unique_ptr<TSKNStream> Spill;
        std::vector<uint8_t> Page;
        if (InMemory < Count) {
            Spill = NewSpillFile(SpillFile);
            Page.resize(static_cast<size_t>(FPageSize));
        }
        const int64_t KeepChunk = InMemory > 0 ? ChunkOf(InMemory - 1) : -1;
        // The spilled part first, in spill pages as added one by one; the last page waits.
        FTempPageFile = std::move(Spill);
        FSpillFile = SpillFile;
        int32_t Waiting = 0;
        // Worked example: with 100 records per page, records InMemory to InMemory + 99 fill Page
        // and are written when the next record comes; the last page stays as the waiting buffer.
        for (int64_t RecordNo = InMemory; RecordNo < Count; ++RecordNo) {
            if (Waiting == FRecordsPerPage) {
                WriteSpilled(RecordNo - Waiting, Waiting, Page.data());
                Waiting = 0;
            }
            Unpack(RecordNo, Page.data() + static_cast<size_t>(Waiting) * Size);
            ++Waiting;
            Done(RecordNo, RecordNo + 1, KeepChunk);
        }
        // The memory block at its size at once (no copy of it while the records come), taken
        // once the spilled part's compact records are gone.
        Cache = TSKNMemoryBlock(Allocated * FRecordBufferSize, false);
        for (int64_t RecordNo = 0; RecordNo < InMemory; ++RecordNo) {
            Unpack(RecordNo, Cache.Bytes() + static_cast<size_t>(RecordNo) * Size);
            // The last in-memory record is followed by Count, so its chunk is freed too.
            Done(RecordNo, RecordNo + 1 < InMemory ? RecordNo + 1 : Count, -1);
        }
        FCache = std::move(Cache);
        FAllocatedRecordCount = static_cast<int32_t>(Allocated);
        FCachedRecordCount = static_cast<int32_t>(InMemory);
        if (!Page.empty()) FTempPage = std::move(Page);
        FTempPageRecordCount = Waiting;
    } catch (...) {
        // Back to the compact records where none was given up, the full-width ones made so
        // far gone; otherwise nothing is left to go back to.
        const bool Wanted = FCompactWanted;
        // The spill file and its writes from this attempt go. Without any freed chunk, FCompact is
        // still true and the compact records remain readable.
        FTempPageFile.reset();
        FSpillFile = nullptr;
        FSpilledWrites.clear();
        FSeal.reset();
        if (Released) {
            Empty(-2);
            // Empty keeps FCompact in step with FCompactWanted; the wish is set again here after
            // the store is emptied.
            FCompactWanted = Wanted;
        }
        throw;
    }
    // From here AddRecord continues with AddWide; the compact chunks and places beyond the first
    // go.
    FCompact = false;
    DropPacked();
    CompactRecordsWidened.fetch_add(1, std::memory_order_relaxed);
}

void TSKNTemporaryRecordManager::UnpackRecord(int64_t RecordNo, uint8_t* Buffer) const {
    if (Buffer == nullptr) throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    size_t Available = 0;
    const uint8_t* Bytes = PackedBytesOf(RecordNo, Available);
    if (UnpackRecordBytes(Bytes, Available, static_cast<size_t>(FRecordBufferSize), Buffer) == 0)
        throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
}

// Records must all be in memory. Full-width records are ordered straight in the memory block.
void TSKNTemporaryRecordManager::OrderCachedRecords(TSKNRecordKeyRef& KeyRef,
                                                    std::vector<uint32_t>& Order) {
    if (!AllInMemory()) throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    const auto Count = static_cast<uint32_t>(FRecordCount);
    if (!FCompact) {
        TSKNBTreeRecordIndex::OrderRecords(KeyRef, FCache.Bytes(),
                                           static_cast<size_t>(FRecordBufferSize), Count, Order);
        return;
    }
    // Compact records are unpacked one at a time into a single reused buffer for the key
    // comparisons.
    std::vector<uint8_t> Record(static_cast<size_t>(FRecordBufferSize));
    TSKNBTreeRecordIndex::OrderRecords(
        KeyRef,
        [&](uint32_t No) -> const uint8_t* {
            UnpackRecord(No, Record.data());
            return Record.data();
        },
        Count, Order);
}

bool TSKNTemporaryRecordManager::AddRecord(int32_t, const uint8_t* RecordBuffer,
                                           TSKNPageItemID& RecordID) {
    // A record goes after the sorted ones, which the store must hold first (a failure of that
    // raises: the store is empty then).
    if (FMerge) MergeIntoStore();
    // The count before the attempt tells a refused record apart from a store Widen has emptied.
    const int64_t Held = FRecordCount;
    try {
        // Record numbers must fit the 48 bits RecordIDOf keeps.
        if (RecordBuffer == nullptr || FRecordCount >= (int64_t{1} << 48) - 1) return false;
        if (FCompact && !AddCompact(RecordBuffer)) {
            // Past the compact records' memory the records spill at full width, the first
            // ones widened in memory as if added so.
            Widen();
        }
        if (!FCompact) AddWide(RecordBuffer);
        // The new record is the last one; its number becomes the ID the cursor keeps.
        RecordID = RecordIDOf(FRecordCount - 1);
        TableChanged();
        return true;
    } catch (...) {
        // A widening that gave records up has emptied the store: that is no refusal of this
        // record alone.
        if (Held > 0 && FRecordCount == 0) throw;
        return false;
    }
}

// Order[To] names the record that moves to slot To.
void TSKNTemporaryRecordManager::ReorderCachedRecords(const std::vector<uint32_t>& Order) {
    // Every record number once, checked before a record moves: a bad order leaves the
    // records as they were.
    const size_t Count = Order.size();
    if (Count != static_cast<size_t>(FCachedRecordCount))
        throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    // Placed starts as the check that every record appears once. Afterwards it marks the records
    // still to move, cleared as each is placed.
    std::vector<bool> Placed(Count, false);
    for (const uint32_t From : Order) {
        if (From >= Count || Placed[From])
            throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
        Placed[From] = true;
    }
    if (FCompact) {
        // Compact records stay where they lie: only their places in the order move.
        std::vector<uint32_t> Moved(Count);
        for (size_t To = 0; To < Count; ++To) Moved[To] = PlaceOf(Order[To]);
        for (size_t To = 0; To < Count; ++To) SetPlace(static_cast<int64_t>(To), Moved[To]);
        // The packed bytes stay in order only when the order is the identity. Otherwise chunks
        // hold records out of order, and Widen must not free a chunk before all its records are
        // wide.
        for (size_t To = 0; To < Count && FPackedInOrder; ++To) FPackedInOrder = Order[To] == To;
        TableChanged();
        return;
    }
    // The records move where they lie, each cycle of the order followed once with one record
    // aside, so sorting a large result costs no second copy of it.
    const auto Size = static_cast<size_t>(FRecordBufferSize);
    uint8_t* Base = FCache.Bytes();
    std::vector<uint8_t> Aside(Size);
    // Worked example: Order 2, 0, 1. Starting at slot 0, record 0 goes aside; record 2 moves to
    // slot 0, record 1 to slot 2, and the record aside lands in slot 1. The block then holds 2, 0,
    // 1.
    for (size_t Start = 0; Start < Count; ++Start) {
        if (!Placed[Start]) continue;
        std::memcpy(Aside.data(), Base + Start * Size, Size);
        size_t To = Start;
        for (;;) {
            Placed[To] = false;
            const size_t From = Order[To];
            if (From == Start) {
                std::memcpy(Base + To * Size, Aside.data(), Size);
                break;
            }
            std::memcpy(Base + To * Size, Base + From * Size, Size);
            To = From;
        }
    }
    TableChanged();
}

// Worked example: with FAllocRecordsBy 16, the block grows 0 → 16 → 32 → 64 records, each step
// capped by Limit. If Wanted cannot be allocated, the smaller step of Allocated + 16 is tried
// before raising.
void TSKNTemporaryRecordManager::GrowCache() {
    // The block grows by as many bytes as it holds (the first growth by the records one
    // growth takes), so that copying it on each growth costs a constant share per record; a
    // growth the memory limits refuse falls back to the smallest one.
    const int64_t Allocated = FAllocatedRecordCount;
    int64_t Limit = std::numeric_limits<int32_t>::max();
    if (SpillAllowed()) Limit = std::min<int64_t>(Limit, FMaxCachedRecordCount);
    // A memory block's size is an Int32.
    Limit = std::min<int64_t>(
        Limit, (std::numeric_limits<int32_t>::max() - 64) / std::max(FRecordBufferSize, 1));
    const int64_t Smallest = std::min<int64_t>(Allocated + FAllocRecordsBy, Limit);
    const int64_t Wanted =
        std::min<int64_t>(Allocated + std::max<int64_t>(FAllocRecordsBy, Allocated), Limit);
    // At the cap no growth is possible, and AddWide cannot add to memory.
    if (Smallest <= Allocated) throw ESKNException(ecMemoryLimitExceeded, "Memory limit exceeded");
    for (const int64_t NewCount : {Wanted, Smallest}) {
        try {
            const int64_t Bytes = NewCount * FRecordBufferSize;
            if (FCache.Data() == nullptr)
                FCache = TSKNMemoryBlock(Bytes, false);
            else
                FCache.Resize(Bytes);
            FAllocatedRecordCount = static_cast<int32_t>(NewCount);
            return;
        } catch (...) {
            if (NewCount == Smallest) throw;
        }
    }
}

// Four paths in turn. A pending merge answers sequential reads; any other read merges everything
// into the store first. Then compact records are unpacked, spilled records come from the page
// buffer or the file, and the rest from the memory block.
void TSKNTemporaryRecordManager::ReadRecord(int64_t RecordNo, uint8_t* Buffer) {
    if (FMerge) {
        if (ReadMerged(RecordNo, Buffer)) return;
        MergeIntoStore();
    }
    if (FCompact) {
        UnpackRecord(RecordNo, Buffer);
        return;
    }
    if (SpillAllowed() && RecordNo >= FMaxCachedRecordCount) {
        // Records from FirstWaiting on are still in the page buffer, not yet written.
        const int64_t FirstWaiting = FRecordCount - FTempPageRecordCount;
        if (RecordNo >= FirstWaiting) {
            // Still in the write buffer: no need to touch the file.
            std::memcpy(Buffer, FTempPage.data() + (RecordNo - FirstWaiting) * FRecordBufferSize,
                        static_cast<size_t>(FRecordBufferSize));
            return;
        }
        // A spilled store is mostly read from first to last: the records behind this one
        // come with it, from the start of the write that holds it (each write is checked
        // whole) to the end of the write a read-ahead's worth on.
        if (RecordNo < FReadFirst || RecordNo >= FReadFirst + FReadCount) {
            const int64_t Ahead = std::max(SKNTemporaryReadAheadBytes / FRecordBufferSize, 1);
            const TSpilledWrite& From = FSpilledWrites[SpilledWriteOf(RecordNo)];
            const int64_t Until =
                std::min(std::max(From.First + Ahead, RecordNo + 1), FirstWaiting);
            const TSpilledWrite& To = FSpilledWrites[SpilledWriteOf(Until - 1)];
            const int64_t First = From.First;
            const int64_t Count = To.First + To.Count - First;
            if (FReadAhead.size() < static_cast<size_t>(Count * FRecordBufferSize))
                FReadAhead.resize(static_cast<size_t>(Count * FRecordBufferSize));
            // The window is cleared before reading, so a failed read leaves no half-filled window
            // to be trusted.
            FReadCount = 0;
            ReadSpilled(First, Count, FReadAhead.data());
            FReadFirst = First;
            FReadCount = static_cast<int32_t>(Count);
        }
        std::memcpy(Buffer, FReadAhead.data() + (RecordNo - FReadFirst) * FRecordBufferSize,
                    static_cast<size_t>(FRecordBufferSize));
        return;
    }
    if (RecordNo < 0 || RecordNo >= FCachedRecordCount || Buffer == nullptr)
        throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    std::memcpy(Buffer, FCache.Bytes() + RecordNo * FRecordBufferSize,
                static_cast<size_t>(FRecordBufferSize));
}

// Reads Count spilled records from RecordNo on, checking every write they touch. Runs of writes
// wanted whole are read in one go; a write wanted only in part is read whole aside, since its seal
// covers the whole write.
void TSKNTemporaryRecordManager::ReadSpilled(int64_t RecordNo, int64_t Count, uint8_t* Buffer) {
    if (!FTempPageFile || RecordNo < FMaxCachedRecordCount || Count < 0 ||
        Count * FRecordBufferSize > INT32_MAX)
        throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    const auto Size = static_cast<size_t>(FRecordBufferSize);
    const int64_t End = RecordNo + Count;
    int64_t At = RecordNo;
    size_t Write = At < End ? SpilledWriteOf(At) : 0;
    while (At < End) {
        // The writes follow one another from the first found, so a gap means the records were
        // never written.
        if (Write >= FSpilledWrites.size() || FSpilledWrites[Write].First > At)
            throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
        const TSpilledWrite& Spilled = FSpilledWrites[Write];
        const int64_t WriteEnd = Spilled.First + Spilled.Count;
        if (Spilled.First == At && WriteEnd <= End) {
            // The writes wanted whole are read straight into place at once, then checked.
            size_t Last = Write;
            while (Last + 1 < FSpilledWrites.size() &&
                   FSpilledWrites[Last + 1].First + FSpilledWrites[Last + 1].Count <= End)
                ++Last;
            const int64_t Until = FSpilledWrites[Last].First + FSpilledWrites[Last].Count;
            uint8_t* Into = Buffer + static_cast<size_t>(At - RecordNo) * Size;
            ReadSpilledBytes(At, Until - At, Into);
            for (size_t Each = Write; Each <= Last; ++Each)
                OpenSpilledWrite(
                    Each, Into + static_cast<size_t>(FSpilledWrites[Each].First - At) * Size);
            At = Until;
            Write = Last + 1;
            continue;
        }
        // A write wanted in part is read whole aside.
        FSpilledAside.resize(
            std::max(FSpilledAside.size(), static_cast<size_t>(Spilled.Count) * Size));
        ReadSpilledBytes(Spilled.First, Spilled.Count, FSpilledAside.data());
        OpenSpilledWrite(Write, FSpilledAside.data());
        const int64_t Until = std::min(WriteEnd, End);
        std::memcpy(Buffer + static_cast<size_t>(At - RecordNo) * Size,
                    FSpilledAside.data() + static_cast<size_t>(At - Spilled.First) * Size,
                    static_cast<size_t>(Until - At) * Size);
        At = Until;
        ++Write;
    }
}

// External sort. Runs of up to the memory block's worth are sorted and written to a run file, and
// a merge of them becomes the store's order. ReadMerged then hands out records in that order until
// a read out of sequence makes MergeIntoStore write it back.
void TSKNTemporaryRecordManager::SortSpilledRecords(std::unique_ptr<TSKNRecordKeyRef> KeyRef) {
    if (FMerge) MergeIntoStore();
    if (AllInMemory()) return;
    // Runs are built from full-width records, so a compact store widens first.
    if (FCompact) Widen();
    // Every spilled record must be in the file, none in the page buffer, before runs read them.
    FlushTempPage();
    FReadCount = 0;
    const auto Size = static_cast<size_t>(FRecordBufferSize);
    const int64_t InMemory = FMaxCachedRecordCount;
    try {
        TSKNFileStream* RunsFile = nullptr;
        auto Runs = std::make_unique<TSKNSortRunFile>(NewSpillFile(RunsFile), FRecordBufferSize,
                                                      FEncrypted);
        {
            // The runs: the memory block's worth of records at a time (the block itself first,
            // then the spilled records read into it), sorted and written out. A block too
            // small for a run of some length gives way to one of its own.
            const int64_t Chunk = std::max<int64_t>(InMemory, SKNTemporaryShortestRun);
            std::vector<uint8_t> Own;
            uint8_t* Work = FCache.Bytes();
            if (InMemory < Chunk) {
                Own.resize(static_cast<size_t>(Chunk) * Size);
                Work = Own.data();
            }
            std::vector<uint32_t> Order;
            for (int64_t First = 0; First < FRecordCount; First += Chunk) {
                const int64_t Count = std::min(Chunk, FRecordCount - First);
                // Worked example: with 100 records in memory and runs of 400, the first run copies
                // the 100 into Work and reads spilled records 100 to 399 behind them. Later runs
                // read straight from the file, overwriting the memory block when Work is that
                // block.
                if (First >= InMemory)
                    ReadSpilled(First, Count, Work);
                else if (Work != FCache.Bytes())
                    std::memcpy(Work, FCache.Bytes(), static_cast<size_t>(InMemory) * Size);
                // A run the memory block does not begin reads its spilled rest.
                if (First < InMemory && First + Count > InMemory) {
                    ReadSpilled(InMemory, First + Count - InMemory,
                                Work + static_cast<size_t>(InMemory - First) * Size);
                }
                TSKNBTreeRecordIndex::OrderRecords(*KeyRef, Work, Size,
                                                   static_cast<uint32_t>(Count), Order);
                // Records go into the run in key order; Order lists their positions in Work.
                Runs->AddRun(Work, Order.data(), Count);
            }
        }
        FMerge = std::make_unique<TSKNSortRunMerge>(std::move(Runs), std::move(KeyRef));
        FRunsFile = RunsFile;
        // The runs hold every record now: the spill file's room goes until a merge into the
        // store writes it again from its start.
        FTempPageFile->SetSize(0);
        FMerged = 0;
        FMergedLast = nullptr;
    } catch (...) {
        // The memory block holds the records of some other run by now.
        Empty(-2);
        throw;
    }
    TableChanged();
    // With the switch set the sorted order goes into the store now, and later reads use the plain
    // paths.
    if (MergeIntoStoreSwitch.load(std::memory_order_relaxed)) MergeIntoStore();
}

// Answers false when the merge cannot give RecordNo in sequence, which sends ReadRecord to
// MergeIntoStore.
bool TSKNTemporaryRecordManager::ReadMerged(int64_t RecordNo, uint8_t* Buffer) {
    const auto Size = static_cast<size_t>(FRecordBufferSize);
    // Only the next record in merged order comes from the merge; any failure there leaves the
    // merge part-used and empties the store.
    if (RecordNo == FMerged && RecordNo < FRecordCount) {
        const uint8_t* Record = nullptr;
        try {
            Record = FMerge->Next();
            if (!Record) throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
        } catch (...) {
            Empty(-2);
            throw;
        }
        // The first records stay in the memory block, where a read finds them again.
        if (RecordNo < FCachedRecordCount)
            std::memcpy(FCache.Bytes() + RecordNo * FRecordBufferSize, Record, Size);
        FMergedLast = Record;
        ++FMerged;
        std::memcpy(Buffer, Record, Size);
        return true;
    }
    if (RecordNo >= 0 && RecordNo < FMerged && RecordNo < FCachedRecordCount) {
        std::memcpy(Buffer, FCache.Bytes() + RecordNo * FRecordBufferSize, Size);
        return true;
    }
    // The record just given can be read again from the merge's pointer even past the memory block.
    if (RecordNo == FMerged - 1 && FMergedLast) {
        std::memcpy(Buffer, FMergedLast, Size);
        return true;
    }
    return false;
}

void TSKNTemporaryRecordManager::MergeIntoStore() {
    // The records given so far were not kept past the memory block: the merge starts again.
    const std::unique_ptr<TSKNSortRunMerge> Merge = std::move(FMerge);
    FRunsFile = nullptr;
    FMerged = 0;
    FMergedLast = nullptr;
    FReadCount = 0;
    // The spilled records are written from scratch, so the first write must start at the cap
    // again, as WriteSpilled requires.
    FSpilledWrites.clear();
    const auto Size = static_cast<size_t>(FRecordBufferSize);
    const int64_t InMemory = FMaxCachedRecordCount;
    try {
        // Records already handed out by ReadMerged were not written past the memory block, so the
        // merge starts from its first record.
        Merge->Restart();
        // Spilled records go out a read-ahead's worth at a time, in their places' order.
        const int64_t OutRecords = std::max(SKNTemporaryReadAheadBytes / FRecordBufferSize, 1);
        std::vector<uint8_t> Out(static_cast<size_t>(OutRecords) * Size);
        int64_t OutCount = 0;
        int64_t OutFirst = 0;
        auto FlushOut = [&] {
            if (OutCount == 0) return;
            WriteSpilled(OutFirst, static_cast<int32_t>(OutCount), Out.data());
            OutFirst += OutCount;
            OutCount = 0;
        };
        int64_t RecordNo = 0;
        for (const uint8_t* Record = Merge->Next(); Record; Record = Merge->Next(), ++RecordNo) {
            if (RecordNo >= FRecordCount)
                throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
            if (RecordNo < InMemory) {
                std::memcpy(FCache.Bytes() + RecordNo * FRecordBufferSize, Record, Size);
                // OutFirst follows the in-memory records, so the first spilled write starts at the
                // cap.
                OutFirst = RecordNo + 1;
            } else {
                std::memcpy(Out.data() + OutCount * FRecordBufferSize, Record, Size);
                if (++OutCount == OutRecords) FlushOut();
            }
        }
        FlushOut();
        // The merge must give exactly FRecordCount records, and all past the cap must be written.
        if (RecordNo != FRecordCount || OutFirst != FRecordCount)
            throw ESKNException(ecTempRecordNotRetrieved, "Error retrieving record");
    } catch (...) {
        // Half merged, the store holds some records twice and others not at all.
        Empty(-2);
        throw;
    }
}

void TSKNTemporaryRecordManager::GetRecordBuffer(int32_t, TSKNNavigationInfo& Info) {
    // An empty store answers end of file for every mode.
    if (FRecordCount == 0) {
        Info.GetRecordResult = grrEOF;
        return;
    }
    int64_t Found = -1;
    // From before the first record, only next finds one (record 0); prior is the beginning of
    // file, any other mode an error.
    if (Info.FirstPosition) {
        if (Info.GetRecordMode == grmNext)
            Found = 0;
        else
            Info.GetRecordResult = Info.GetRecordMode == grmPrior ? grrBOF : grrError;
    } else if (Info.LastPosition) {
        if (Info.GetRecordMode == grmPrior)
            Found = FRecordCount - 1;
        else
            Info.GetRecordResult = Info.GetRecordMode == grmNext ? grrEOF : grrError;
    } else {
        const int64_t Current = RecordNoOf(Info.RecordID);
        switch (Info.GetRecordMode) {
            case grmNext:
                // Worked example: with 3 records and the cursor on record 2, next is end of file
                // and prior finds record 1.
                if (Current + 1 < FRecordCount)
                    Found = Current + 1;
                else
                    Info.GetRecordResult = grrEOF;
                break;
            case grmPrior:
                // A cursor one past the last record, as after the last record was removed, still
                // finds the last on prior.
                if (Current > 0 && Current <= FRecordCount)
                    Found = Current - 1;
                else
                    Info.GetRecordResult = grrBOF;
                break;
            default:
                // Any other mode rereads the current record, which must still exist.
                if (Current < FRecordCount)
                    Found = Current;
                else
                    Info.GetRecordResult = grrError;
                break;
        }
    }
    // The cursor keeps its ID and flags when nothing was found.
    if (Found < 0) return;
    ReadRecord(Found, Info.RecordBuffer);
    Info.RecordID = RecordIDOf(Found);
    Info.FirstPosition = false;
    Info.LastPosition = false;
    Info.GetRecordResult = grrOK;
}

int32_t TSKNTemporaryRecordManager::CompareRecordID(const TSKNPageItemID& RecordID1,
                                                    const TSKNPageItemID& RecordID2) {
    // IDs compare by record number, which is the order records were added or sorted into.
    const int64_t A = RecordNoOf(RecordID1);
    const int64_t B = RecordNoOf(RecordID2);
    return A < B ? -1 : (A > B ? 1 : 0);
}

int64_t TSKNTemporaryRecordManager::GetApproximateRecNo(int32_t, const TSKNPageItemID& RecordID) {
    const int64_t RecordNo = RecordNoOf(RecordID);
    // Record numbers are 1-based here: record 0 is number 1; an ID past the last gives -1.
    return RecordNo < FRecordCount ? RecordNo + 1 : -1;
}

// ---- TSKNTemporaryPageManager ---------------------------------------------------------------

TSKNTemporaryPageManager::TSKNTemporaryPageManager(bool DisableTempFiles, bool Encrypted)
    : FEncrypted(Encrypted),
      FSeal(Encrypted),
      FMaxMemoryPageCount(MemoryLimitIn(TemporaryPageSize)),
      FMemoryPageManager(std::make_unique<TSKNMemoryPageManager>()),
      FDisableTempFiles(DisableTempFiles) {
    // Index pages are read and written as whole pages of TemporaryPageSize.
    SetPageSizes(TemporaryPageSize, 0);
}

TSKNTemporaryPageManager::~TSKNTemporaryPageManager() {
    // Cached pages may point into the memory store's blocks: they go first.
    for (auto& Info : FSessions) Info->DirtyPages->Clear();
    FSharedPages->Clear();
}

bool TSKNTemporaryPageManager::IsPageAllocated(int32_t PageNo) const {
    // Numbers outside the map count as not allocated instead of reading past its end.
    return PageNo >= 0 && PageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(PageNo);
}

bool TSKNTemporaryPageManager::IsSpilled(int32_t PageNo) const {
    // Index page numbers below the memory page limit are the memory store's; those from the limit
    // on are in the spill file.
    return !FDisableTempFiles && PageNo >= FMaxMemoryPageCount;
}

TSKNStream& TSKNTemporaryPageManager::NeededSpillFile() {
    if (!FTempPageFile) FTempPageFile = NewSpillFile(FSpillFile);
    return *FTempPageFile;
}

// The stamps cover page numbers from the first one stamped, growing at either end. Worked example:
// stamps starting at page 5000, then page 4990, insert 10 empty stamps in front. Growth at the
// back doubles the vector.
TSKNSpillStamp& TSKNTemporaryPageManager::StampOf(int32_t PageNo) {
    if (FFirstStampedPage < 0) FFirstStampedPage = PageNo;
    if (PageNo < FFirstStampedPage) {
        FPageStamps.insert(FPageStamps.begin(), static_cast<size_t>(FFirstStampedPage - PageNo),
                           TSKNSpillStamp{});
        FFirstStampedPage = PageNo;
    }
    const auto At = static_cast<size_t>(PageNo - FFirstStampedPage);
    if (At >= FPageStamps.size()) FPageStamps.resize(std::max(At + 1, FPageStamps.size() * 2));
    return FPageStamps[At];
}

void TSKNTemporaryPageManager::InternalAddPage(TSKNPage& aPage) {
    int32_t PageNo = -1;
    // Past the memory page limit, pages are numbered in order from FAllocatedPageCount. A removed
    // spilled page's number is not given out again, since the count never falls.
    if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
        if (FAllocatedPageCount == std::numeric_limits<int32_t>::max())
            throw ESKNException(ecMemoryLimitExceeded, "Memory limit exceeded");
        PageNo = FAllocatedPageCount;
        TSKNStream& File = NeededSpillFile();
        const int64_t Needed = static_cast<int64_t>(PageNo + 1) * TemporaryPageSize;
        // Worked example: page 1000 needs 1001 * 4096 = 4100096 bytes, and the file grows to half
        // as much again, 6150144, so later pages seldom resize it.
        if (File.Size() < Needed) File.SetSize(Needed + Needed / 2);
        aPage.SetPageNo(PageNo);
        aPage.AllocPageBuffer();
    } else {
        FMemoryPageManager->InternalAddPage(aPage);
        PageNo = aPage.PageNo();
    }
    FAllocatedPageCount = std::max(FAllocatedPageCount, PageNo + 1);
    if (PageNo >= FAllocatedPageMap.Size())
        FAllocatedPageMap.SetSize(std::max(PageNo + 1, FAllocatedPageMap.Size() + 64));
    FAllocatedPageMap.SetBit(PageNo, true);
    ++FPageCount;
}

void TSKNTemporaryPageManager::InternalRemovePage(int32_t PageNo) {
    if (!IsPageAllocated(PageNo)) return;
    FAllocatedPageMap.SetBit(PageNo, false);
    --FPageCount;
    if (!IsSpilled(PageNo))
        FMemoryPageManager->InternalRemovePage(PageNo);
    else
        StampOf(PageNo) = {};
}

bool TSKNTemporaryPageManager::InternalReadPage(TSKNPage& aPage) {
    const int32_t PageNo = aPage.PageNo();
    if (!IsPageAllocated(PageNo))
        throw ESKNException(ecTempPageReadNotAllocated, "Page allocation not released");
    if (!IsSpilled(PageNo)) return FMemoryPageManager->InternalReadPage(aPage);
    if (!FTempPageFile) throw ESKNException(ecTempPageSpillFileMissing, "Invalid pointer");
    if (!aPage.OwnBuffer() || aPage.PageBuffer() == nullptr) aPage.AllocPageBuffer();
    const TSKNSpillStamp Stamp = StampOf(PageNo);
    // Added and never written: what the file grew by.
    if (Stamp.Write == 0) {
        // Added and never written: what the file grew by.
        std::memset(aPage.PageBuffer(), 0, TemporaryPageSize);
        return true;
    }
    const int64_t Position = static_cast<int64_t>(PageNo) * TemporaryPageSize;
    // A short seek or read answers false; bytes read but failing the seal raise instead.
    if (FTempPageFile->Seek(Position, TSeekOrigin::soBeginning) != Position) return false;
    if (FTempPageFile->Read(aPage.PageBuffer(), TemporaryPageSize) != TemporaryPageSize)
        return false;
    if (!FSeal.Open(aPage.PageBuffer(), TemporaryPageSize, PageNo, Stamp))
        RaiseSpillCheckFailed("index page", PageNo);
    return true;
}

void TSKNTemporaryPageManager::InternalWritePage(TSKNPage& aPage) {
    const int32_t PageNo = aPage.PageNo();
    if (!IsPageAllocated(PageNo))
        throw ESKNException(ecTempPageWriteNotAllocated, "Page allocation not released");
    if (!IsSpilled(PageNo)) {
        FMemoryPageManager->InternalWritePage(aPage);
        return;
    }
    TSKNStream& File = NeededSpillFile();
    const int64_t Position = static_cast<int64_t>(PageNo) * TemporaryPageSize;
    // The stamp is replaced only after the whole sealed page is written, so a failed write leaves
    // the old stamp matching the old bytes.
    TSKNSpillStamp& Kept = StampOf(PageNo);
    TSKNSpillStamp Stamp;
    const uint8_t* Sealed = FSeal.Seal(aPage.PageBuffer(), TemporaryPageSize, PageNo, Stamp);
    SetStreamPosition(File, ecTempPageSpillNotWritten, Position);
    WriteStreamBuffer(Sealed, TemporaryPageSize, File, ecTempPageSpillNotWritten);
    Kept = Stamp;
}

// ---- TSKNTemporaryTableData -----------------------------------------------------------------

TSKNTemporaryTableData::TSKNTemporaryTableData(TSKNDatabaseData* aDatabaseData,
                                               int32_t RecordsPerPage, int32_t AllocRecordsBy)
    : TSKNProcessTableData(aDatabaseData),
      FRecordsPerPage(RecordsPerPage),
      FAllocRecordsBy(AllocRecordsBy) {}

TSKNTemporaryTableData::~TSKNTemporaryTableData() {
    try {
        // Each step has its own try, so a failure emptying the table still lets the indexes go.
        EmptyTable(nullptr);
    } catch (...) {
    }
    try {
        DeleteAllIndexes(nullptr);
        if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(-2);
    } catch (...) {
    }
    // The managers go before the page store their indexes point into.
    FFieldManager.reset();
    FIndexManager.reset();
    FConstraintManager.reset();
    FRecordManager.reset();
    FBLOBFile.reset();
    FPageManager = nullptr;
    FTemporaryPageManager.reset();
}

void TSKNTemporaryTableData::CreateRecordManager() {
    FRecordManager.reset();
    // A result of a few rows takes room for a few: the store starts with what
    // SKNTemporaryFirstGrowthBytes hold (never more than AllocRecordsBy records, one at least)
    // and doubles from there.
    const auto FirstGrowth = static_cast<int32_t>(
        std::clamp<int64_t>(SKNTemporaryFirstGrowthBytes / std::max(RecordBufferSize(), 1), 1,
                            std::max(FAllocRecordsBy, 1)));
    // A table without indexes, read from first to last or sorted, writes its spilled records
    // a large block at a time.
    const bool Indexed = FIndexManager && FIndexManager->IndexDefs().GetCount() > 0;
    // Indexed tables keep the configured page of records; unindexed ones take at least
    // SKNTemporarySpillPageBytes per write.
    const auto SpillPage = static_cast<int32_t>(
        Indexed ? FRecordsPerPage
                : std::max<int64_t>(FRecordsPerPage,
                                    SKNTemporarySpillPageBytes / std::max(RecordBufferSize(), 1)));
    auto Records = std::make_unique<TSKNTemporaryRecordManager>(RecordBufferSize(), SpillPage,
                                                                FirstGrowth, FDisableTempFiles);
    Records->SetEncrypted(FEncryptTempFiles);
    // Until an index comes, the table is read from first to last or sorted: it keeps what a
    // sort's run takes in memory, the order of the run's records made beside them counted.
    if (!FDisableTempFiles) {
        // Worked example: a sort memory of 67108864 bytes, 200-byte records and 8 bytes per record
        // for the order give 67108864 / 208 = 322638 records. The free memory limit lowers that
        // further.
        const int64_t Kept =
            std::max<int64_t>(SKNTemporarySortMemory() / (std::max(RecordBufferSize(), 1) +
                                                          SKNTemporarySortBytesPerRecord),
                              1);
        Records->SetMaxCachedRecordCount(
            static_cast<int32_t>(std::min<int64_t>(Kept, Records->FreeMemoryRecordCount())));
    }
    FRecordManager = std::move(Records);
}

void TSKNTemporaryTableData::AddIndex(TSKNIndexDef& IndexDef, TSKNCursor* Cursor) {
    // Pending rows come in before an index is built, so it covers every record.
    TakeAllPendingRows();
    TSKNProcessTableData::AddIndex(IndexDef, Cursor);
    // Indexed tables are read at random, not sorted, so they keep as many records in memory as
    // free memory allows.
    if (TSKNTemporaryRecordManager* Records = TemporaryRecordManager())
        Records->SetMaxCachedRecordCount(Records->FreeMemoryRecordCount());
}

void TSKNTemporaryTableData::CreateConstraintManager(TSKNConstraintDefs& ConstraintDefs) {
    FConstraintManager.reset();
    // Temporary tables check constraints with the base manager, given this table.
    FConstraintManager = std::make_unique<TSKNBaseConstraintManager>(this);
    TSKNTableData::CreateConstraintManager(ConstraintDefs);
}

void TSKNTemporaryTableData::MakeBLOBFile() {
    FBLOBFile.reset();
    if (!FFieldManager) return;
    // Definitions once found without BLOB fields keep their stamp, so the check is skipped until
    // they change.
    const uint64_t Stamp = FFieldManager->DefinitionsStamp();
    if (Stamp == FStampWithoutBLOBFields) return;
    if (!FFieldManager->BlobFieldsPresent()) {
        FStampWithoutBLOBFields = Stamp;
        return;
    }
    // Without temp files BLOB values stay in memory; with a password they go through an encrypted
    // stream.
    if (FDisableTempFiles)
        FBLOBFile = std::make_unique<TSKNMemoryStream>(nullptr, SKNTemporaryBLOBFileAllocatedSize);
    else if (FEncryptTempFiles)
        FBLOBFile = std::make_unique<TSKNEncryptedTemporaryStream>(
            std::make_unique<TSKNTemporaryStream>(false));
    else
        FBLOBFile = std::make_unique<TSKNTemporaryStream>(false);
}

void TSKNTemporaryTableData::CreateTable(TSKNCursor* Cursor, TSKNFieldDefs& FieldDefs,
                                         TSKNIndexDefs& IndexDefs,
                                         TSKNConstraintDefs& ConstraintDefs) {
    // The database lock covers the whole rebuild of the table's managers.
    std::lock_guard Guard(FDatabaseData->CSect());
    if (FieldDefs.GetCount() == 0)
        throw ESKNException(ecTempTableWithoutFields,
                            "Error creating table - no fields were specified");
    SetTableName(Cursor->TableName());
    SetDisableTempFiles(Cursor->DisableTempFiles());
    // A cursor with a non-empty password makes every spill of this table encrypted: records, index
    // pages and BLOB values.
    FEncryptTempFiles = !Cursor->Password().Password.empty();
    // The managers below point at the page store: it is replaced only once they are gone.
    FIndexManager.reset();
    FPageManager = nullptr;
    FTemporaryPageManager =
        std::make_unique<TSKNTemporaryPageManager>(FDisableTempFiles, FEncryptTempFiles);
    FPageManager = FTemporaryPageManager.get();
    // The field manager comes first: the record size the record manager takes depends on it.
    CreateFieldManager(FieldDefs);
    CreateIndexManager(IndexDefs);
    CreateConstraintManager(ConstraintDefs);
    CreateRecordManager();
    InitCursorRecordLayout(Cursor);
    MakeBLOBFile();
    FIndexManager->CreateIndexesByIndexDefs(Cursor);
    // Tables created with indexes lift the memory cap at once, as AddIndex does for indexes added
    // later.
    if (IndexDefs.GetCount() > 0)
        TemporaryRecordManager()->SetMaxCachedRecordCount(
            TemporaryRecordManager()->FreeMemoryRecordCount());
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
}

void TSKNTemporaryTableData::EmptyTable(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    // Callers already holding the lock use EmptyTableLocked.
    EmptyTableLocked(Cursor);
}

void TSKNTemporaryTableData::EmptyTableLocked(TSKNCursor* Cursor) {
    // Old values go with the old file; a table with BLOB fields keeps a file to write to.
    MakeBLOBFile();
    TSKNTableData::EmptyTable(Cursor);
    if (FRecordManager) FRecordManager->Empty(-2);
    if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(-2);
}

bool TSKNTemporaryTableData::SortRecords(const TSKNIndexDef& Key, TSKNCursor*) {
    // Pending rows are taken before the lock, since they are read from another table.
    TakeAllPendingRows();
    std::lock_guard Guard(FDatabaseData->CSect());
    TSKNTemporaryRecordManager* Records = TemporaryRecordManager();
    // Index entries name records by their numbers, which the sorting gives to other records.
    if (!Records || !FIndexManager || FIndexManager->IndexDefs().GetCount() > 0 ||
        Records->RecordCount() > std::numeric_limits<int32_t>::max())
        return false;
    auto KeyRef = std::make_unique<TSKNRecordKeyRef>();
    KeyRef->Assign(Key, FIndexManager->GetKeyTable());
    // A key no index could take is left to the index, which tells why.
    if (!FPageManager || !KeyRef->FitsPage(FPageManager->PageDataSize())) return false;
    // Records past memory go through the external sort; records all in memory are ordered and
    // moved in place.
    if (!Records->AllInMemory()) {
        Records->SortSpilledRecords(std::move(KeyRef));
        return true;
    }
    std::vector<uint32_t> Order;
    Records->OrderCachedRecords(*KeyRef, Order);
    Records->ReorderCachedRecords(Order);
    return true;
}

int32_t TSKNTemporaryTableData::ScanCostPageDataSize() const {
    return FPageManager ? FPageManager->PageDataSize() : 0;
}

// ---- BLOB values ----------------------------------------------------------------------------

int64_t TSKNTemporaryTableData::BLOBPositionOf(const uint8_t* RecordBuffer, int32_t FieldNo) const {
    // A null field, or no record, has no value: -1.
    if (RecordBuffer == nullptr || IsFieldNull(FieldNo, RecordBuffer)) return -1;
    return static_cast<int64_t>(DecodeFixed64(
        RecordBuffer + FFieldManager->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset()));
}

void TSKNTemporaryTableData::SetBLOBPosition(uint8_t* RecordBuffer, int32_t FieldNo,
                                             int64_t Position) {
    // A negative position is stored as 0 with the field marked null, so BLOBPositionOf answers -1
    // for it.
    EncodeFixed64(RecordBuffer + FFieldManager->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset(),
                  static_cast<uint64_t>(std::max<int64_t>(Position, 0)));
    SetFieldNull(Position < 0, FieldNo, RecordBuffer);
}

void TSKNTemporaryTableData::ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) {
    if (RecordBuffer == nullptr || !FFieldManager) return;
    SetBLOBPosition(RecordBuffer, FieldNo, -1);
}

// Appends a value at the end of the BLOB file and answers where it starts. A header gives the
// block count (4 bytes at 0), the uncompressed size (8 at 4) and the compressed size (8 at 12);
// the compressed bytes follow.
int64_t TSKNTemporaryTableData::AppendBLOB(int32_t NumBlocks, int64_t UncompressedSize,
                                           int64_t CompressedSize, TStream* Source,
                                           const void* Block, int32_t PositionCode,
                                           int32_t WriteCode) {
    TSKNStream& File = *FBLOBFile;
    const int64_t Position = File.Size();
    Seek(File, Position, PositionCode);
    uint8_t Header[SKNTemporaryBLOBHeaderSize];
    EncodeFixed32(Header, static_cast<uint32_t>(NumBlocks));
    EncodeFixed64(Header + 4, static_cast<uint64_t>(UncompressedSize));
    EncodeFixed64(Header + 12, static_cast<uint64_t>(CompressedSize));
    try {
        WriteStreamBuffer(Header, SKNTemporaryBLOBHeaderSize, File, WriteCode);
        if (Source != nullptr) {
            Source->SetPosition(0);
            // A source stream is copied through a buffer of at most 1048576 bytes.
            std::vector<uint8_t> Chunk(
                static_cast<size_t>(std::min<int64_t>(CompressedSize, 1048576)));
            for (int64_t Done = 0; Done < CompressedSize;) {
                const auto Count = static_cast<int32_t>(
                    std::min<int64_t>(CompressedSize - Done, static_cast<int64_t>(Chunk.size())));
                ReadStreamBuffer(Chunk.data(), Count, *Source, WriteCode);
                WriteStreamBuffer(Chunk.data(), Count, File, WriteCode);
                Done += Count;
            }
        } else {
            const auto* Bytes = static_cast<const uint8_t*>(Block);
            // An in-memory block is written in pieces of at most Int32's maximum, the stream's
            // count type.
            for (int64_t Done = 0; Done < CompressedSize;) {
                const auto Count = static_cast<int32_t>(
                    std::min<int64_t>(CompressedSize - Done, std::numeric_limits<int32_t>::max()));
                WriteStreamBuffer(Bytes + Done, Count, File, WriteCode);
                Done += Count;
            }
        }
    } catch (...) {
        // A value half written is cut off again, so later values keep their places.
        try {
            File.SetSize(Position);
        } catch (...) {
        }
        throw;
    }
    return Position;
}

void TSKNTemporaryTableData::ReadBLOBHeader(int64_t Position, int32_t& NumBlocks,
                                            int64_t& UncompressedSize, int64_t& CompressedSize,
                                            int32_t PositionCode, int32_t ReadCode) {
    TSKNStream& File = *FBLOBFile;
    Seek(File, Position, PositionCode);
    uint8_t Header[SKNTemporaryBLOBHeaderSize];
    ReadStreamBuffer(Header, SKNTemporaryBLOBHeaderSize, File, ReadCode);
    NumBlocks = static_cast<int32_t>(DecodeFixed32(Header));
    UncompressedSize = static_cast<int64_t>(DecodeFixed64(Header + 4));
    CompressedSize = static_cast<int64_t>(DecodeFixed64(Header + 12));
    // The compressed bytes must fit in what follows the header, so a bad position raises instead
    // of reading past the file.
    if (NumBlocks < 0 || UncompressedSize < 0 || CompressedSize < 0 ||
        CompressedSize > File.Size() - File.Position())
        throw ESKNException(ecTempBLOBValueInvalid, "Invalid temporary BLOB value at position %d",
                            {Position});
}

void TSKNTemporaryTableData::WriteBLOBFieldToRecordBuffer(TSKNCursor* Cursor, int32_t FieldNo,
                                                          TSKNStream* BLOBStream) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FBLOBFile) throw ESKNException(ecTempBLOBWriteFileMissing, SKNNilPointerMessage);
    // An unmodified stream leaves the field as it was; an empty one makes it null.
    if (BLOBStream == nullptr || !BLOBStream->Modified()) return;
    uint8_t* Buffer = Cursor->CurrentRecordBuffer();
    if (BLOBStream->Size() == 0) {
        SetBLOBPosition(Buffer, FieldNo, -1);
        return;
    }
    std::unique_ptr<TSKNStream> Converted;
    TSKNCompressedBLOBStream& Value =
        CompressedValueOf(*BLOBStream, *FFieldManager->FieldDefs().GetFieldDef(FieldNo),
                          FDisableTempFiles, Converted);
    TStream& Compressed = *Value.CompressedStream();
    // Every new value is appended: a value replaced leaves its old bytes in the file until the
    // table is emptied.
    const int64_t Position =
        AppendBLOB(static_cast<int32_t>(Value.Headers().ItemCount), Value.Size(), Compressed.Size(),
                   &Compressed, nullptr, ecTempBLOBWritePositionNotSet, ecTempBLOBNotWritten);
    SetBLOBPosition(Buffer, FieldNo, Position);
}

TSKNStream* TSKNTemporaryTableData::InternalCreateBlobStream(TSKNCursor* Cursor, bool ToInsert,
                                                             int32_t FieldNo,
                                                             TSKNBLOBOpenMode OpenMode) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FBLOBFile) throw ESKNException(ecTempBLOBStreamFileMissing, SKNNilPointerMessage);
    TSKNBLOBDescriptor Descriptor =
        BLOBDescriptorOfField(*FFieldManager->FieldDefs().GetFieldDef(FieldNo));
    const int64_t Position = BLOBPositionOf(Cursor->CurrentRecordBuffer(), FieldNo);
    // A new record, a write-only open or a null field starts from an empty value stream.
    if (ToInsert || OpenMode == bomWrite || Position < 0)
        return NewOwnedBLOBValueStream(FDisableTempFiles, Descriptor, nullptr, 0);
    int32_t NumBlocks = 0;
    int64_t CompressedSize = 0;
    ReadBLOBHeader(Position, NumBlocks, Descriptor.UncompressedSize, CompressedSize,
                   ecTempBLOBStreamPositionNotSet, ecTempBLOBStreamNotRead);
    Descriptor.NumBlocks = NumBlocks;
    // At least one byte, so the block exists even for an empty compressed value.
    TSKNMemoryBlock Content(std::max<int64_t>(CompressedSize, 1), false);
    for (int64_t Done = 0; Done < CompressedSize;) {
        const auto Count = static_cast<int32_t>(
            std::min<int64_t>(CompressedSize - Done, std::numeric_limits<int32_t>::max()));
        ReadStreamBuffer(Content.Bytes() + Done, Count, *FBLOBFile, ecTempBLOBStreamNotRead);
        Done += Count;
    }
    return NewOwnedBLOBValueStream(FDisableTempFiles, Descriptor, Content.Bytes(), CompressedSize);
}

void TSKNTemporaryTableData::GetDirectBlobData(TSKNCursor*, int32_t FieldNo, uint8_t* RecordBuffer,
                                               void*& BLOBDescriptor, void*& pBlobData) {
    std::lock_guard Guard(FDatabaseData->CSect());
    auto& Descriptor = *static_cast<TSKNBLOBDescriptor*>(BLOBDescriptor);
    Descriptor = TSKNBLOBDescriptor();
    pBlobData = nullptr;
    const int64_t Position = BLOBPositionOf(RecordBuffer, FieldNo);
    if (Position < 0 || !FBLOBFile) return;
    // The file's position is put back after the read.
    const int64_t Restore = FBLOBFile->Position();
    int32_t NumBlocks = 0;
    int64_t CompressedSize = 0;
    ReadBLOBHeader(Position, NumBlocks, Descriptor.UncompressedSize, CompressedSize,
                   ecTempDirectBLOBReadPositionNotSet, ecTempDirectBLOBNotRead);
    Descriptor.NumBlocks = NumBlocks;
    // The descriptor's start position carries the compressed size.
    Descriptor.StartPosition = CompressedSize;
    if (CompressedSize > 0) {
        if (CompressedSize > std::numeric_limits<int32_t>::max())
            throw ESKNException(ecMemoryLimitExceeded, "Memory limit exceeded");
        TSKNMemoryBlock Block(CompressedSize, false);
        ReadStreamBuffer(Block.Data(), static_cast<int32_t>(CompressedSize), *FBLOBFile,
                         ecTempDirectBLOBNotRead);
        // The caller owns the detached block and gives it back through FreeDirectBlobData.
        pBlobData = Block.Detach();
    }
    FBLOBFile->SetPosition(Restore);
}

void TSKNTemporaryTableData::SetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo,
                                               uint8_t* RecordBuffer, void*& BLOBDescriptor,
                                               void*& pBlobData) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FBLOBFile) throw ESKNException(ecTempDirectBLOBFileMissing, SKNNilPointerMessage);
    const auto& Descriptor = *static_cast<const TSKNBLOBDescriptor*>(BLOBDescriptor);
    uint8_t* Buffer = RecordBuffer;
    // The cursor's own record buffer takes precedence over the one passed in.
    if (Cursor != nullptr && Cursor->CurrentRecordBuffer() != nullptr)
        Buffer = Cursor->CurrentRecordBuffer();
    if (Descriptor.UncompressedSize == 0 || pBlobData == nullptr) {
        SetBLOBPosition(Buffer, FieldNo, -1);
        return;
    }
    const int64_t Position =
        AppendBLOB(static_cast<int32_t>(Descriptor.NumBlocks), Descriptor.UncompressedSize,
                   std::max<int64_t>(Descriptor.StartPosition, 0), nullptr, pBlobData,
                   ecTempDirectBLOBPositionNotSet, ecTempDirectBLOBNotWritten);
    SetBLOBPosition(Buffer, FieldNo, Position);
}

void TSKNTemporaryTableData::FreeDirectBlobData(TSKNCursor*, int32_t, uint8_t*, void*&,
                                                void*& pBlobData) {
    if (pBlobData != nullptr) GlobalMemoryManager->FreeAndNillMem(pBlobData);
}

// ---- Records --------------------------------------------------------------------------------

bool TSKNTemporaryTableData::InsertRecord(TSKNCursor*& Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecTempInsertManagerMissing, SKNNilPointerMessage);
    if (Cursor->CurrentRecordBuffer() == nullptr)
        throw ESKNException(ecTempInsertBufferMissing, SKNNilPointerMessage);
    TSKNPageItemID ID;
    if (!FRecordManager->AddRecord(SessionIDOf(Cursor), Cursor->CurrentRecordBuffer(), ID))
        return false;
    Cursor->CurrentRecordID = ID;
    // An active record bitmap learns whether the new record passes the cursor's filter.
    if (TSKNRecordBitmap* Bitmap = Cursor->RecordBitmap(); Bitmap && Bitmap->Active()) {
        if (IsRecordAccepted(Cursor))
            Bitmap->ShowRecord(ID);
        else
            Bitmap->HideRecord(ID);
    }
    try {
        FIndexManager->InsertRecord(Cursor);
    } catch (...) {
        // The record is already in the store: ForgetRefusedInsert takes it back before the index
        // failure goes on.
        ForgetRefusedInsert(Cursor);
        throw;
    }
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
    return true;
}

// True when rows may be added with AppendRecord, skipping index, bitmap and autoincrement work.
// That needs no indexes, this cursor as the table's only one, no active bitmap and no
// autoincrement fields.
bool TSKNTemporaryTableData::AppendsRecords(const TSKNCursor* Cursor) const {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager || !FFieldManager || !FIndexManager || Cursor == nullptr ||
        FIndexManager->IndexDefs().GetCount() > 0 || FCursorList.size() != 1 ||
        FCursorList.front() != Cursor)
        return false;
    // An active bitmap would need each row checked against the filter, as InsertRecord does.
    if (const TSKNRecordBitmap* Bitmap = Cursor->RecordBitmap(); Bitmap && Bitmap->Active())
        return false;
    // Definitions once found without autoincrement fields have none while their stamp stays
    // (a kept statement's result table takes rows this way every run).
    const uint64_t Stamp = FFieldManager->DefinitionsStamp();
    if (Stamp == FStampWithoutAutoincs) return true;
    const TSKNFieldDefs& Fields = FFieldManager->FieldDefs();
    for (int32_t FieldNo = 0; FieldNo < Fields.GetCount(); ++FieldNo)
        if (IsAutoincAdvancedFieldType(Fields.GetFieldDef(FieldNo)->AdvancedFieldType()))
            return false;
    FStampWithoutAutoincs = Stamp;
    return true;
}

void TSKNTemporaryTableData::KeepRecordsCompact() {
    std::lock_guard Guard(FDatabaseData->CSect());
    TSKNTemporaryRecordManager* Records = TemporaryRecordManager();
    // Records of a few words take as many bytes compact as at full width, or more.
    if (!SKNTemporaryCompactRecords() || !Records || Records->RecordCount() > 0 ||
        Records->RecordBufferSize() < SKNTemporaryShortestCompactRecord ||
        (FIndexManager && FIndexManager->IndexDefs().GetCount() > 0))
        return;
    // The compact limit is the smallest of the configured compact memory, the sort memory scaled
    // by the defaults' ratio, and the free memory's worth of full-width records. Without temp
    // files it is 0, and the limits in AddCompact do not apply.
    Records->KeepCompact(
        FDisableTempFiles
            ? 0
            : std::min({SKNTemporaryCompactMemory(),
                        // A smaller sort memory (tests make sorts spill so) keeps fewer.
                        SKNTemporarySortMemory() *
                            (SKNTemporaryCompactMemoryDefault / SKNTemporarySortMemoryDefault),
                        static_cast<int64_t>(Records->FreeMemoryRecordCount()) *
                            Records->RecordBufferSize()}));
    CompactRecordsKept.fetch_add(1, std::memory_order_relaxed);
}

bool TSKNTemporaryTableData::AppendRecord(TSKNCursor* Cursor, const uint8_t* RecordBuffer) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecTempInsertManagerMissing, SKNNilPointerMessage);
    if (RecordBuffer == nullptr)
        throw ESKNException(ecTempInsertBufferMissing, SKNNilPointerMessage);
    TSKNPageItemID ID;
    // No index, bitmap or autoincrement work: AppendsRecords has ruled them out for this cursor.
    if (!FRecordManager->AddRecord(SessionIDOf(Cursor), RecordBuffer, ID)) return false;
    Cursor->CurrentRecordID = ID;
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
    return true;
}

void TSKNTemporaryTableData::RemoveRefusedRecord(int32_t, const TSKNPageItemID& RecordID) {
    auto& Records = static_cast<TSKNTemporaryRecordManager&>(*FRecordManager);
    // Only the last record can be taken back; a refusal of any other record leaves the store as it
    // is.
    if (TSKNTemporaryRecordManager::RecordNoOf(RecordID) == Records.RecordCount() - 1)
        Records.RemoveLastRecord();
}

void TSKNTemporaryTableData::InternalSetRecNo(TSKNCursor* Cursor, int64_t RecNo) {
    // The rows up to the one numbered are copied first.
    if (TSKNPendingRows* Rows = SKNPendingRowsOf(this))
        while (FRecordManager && FRecordManager->RecordCount() < RecNo && Rows->More()) {
        }
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecTempSetRecNoManagerMissing, SKNNilPointerMessage);
    // RecNo is 1-based: 5 names record 4, and anything under 2 names record 0.
    Cursor->CurrentRecordID = TSKNTemporaryRecordManager::RecordIDOf(RecNo < 2 ? 0 : RecNo - 1);
}

int64_t TSKNTemporaryTableData::InternalGetRecNo(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecTempGetRecNoManagerMissing, SKNNilPointerMessage);
    // Answers the 1-based number: record 0 is 1.
    return TSKNTemporaryRecordManager::RecordNoOf(Cursor->CurrentRecordID) + 1;
}

int64_t TSKNTemporaryTableData::InternalGetRecordCount(TSKNCursor*) {
    if (TSKNPendingRows* Rows = SKNPendingRowsOf(this)) {
        // A known pending count answers without copying; otherwise every row is copied and the
        // store counts them.
        const int64_t Known = Rows->KnownCount();
        if (Known >= 0) return Known;
        Rows->All();
    }
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecTempRecordCountManagerMissing, SKNNilPointerMessage);
    return FRecordManager->RecordCount();
}

// ---- Rows copied in as they are read ----------------------------------------------------------

void TSKNTemporaryTableData::TakeAllPendingRows() {
    if (TSKNPendingRows* Rows = SKNPendingRowsOf(this)) Rows->All();
}

TSKNGetRecordResult TSKNTemporaryTableData::GetRecordBuffer(TSKNCursor* Cursor,
                                                            TSKNGetRecordMode GetRecordMode) {
    if (TSKNPendingRows* Rows = SKNPendingRowsOf(this)) {
        bool AtLastCopied = false;
        bool Plain = false;
        {
            std::lock_guard Guard(FDatabaseData->CSect());
            const int64_t Count = FRecordManager ? FRecordManager->RecordCount() : 0;
            // A cursor without a view, index or last-position jump reads in order: it pulls one
            // more batch only when moving next from the last row copied.
            Plain =
                !Cursor->IsViewRestricted() && !Cursor->IsIndexApplied() && !Cursor->LastPosition;
            AtLastCopied =
                Cursor->FirstPosition
                    ? Count == 0
                    : TSKNTemporaryRecordManager::RecordNoOf(Cursor->CurrentRecordID) + 1 >= Count;
        }
        // The rows are copied without the store's lock held: they are read from another table.
        if (!Plain)
            Rows->All();
        else if (GetRecordMode == grmNext && AtLastCopied)
            Rows->More();
    }
    return TSKNProcessTableData::GetRecordBuffer(Cursor, GetRecordMode);
}

int64_t TSKNTemporaryTableData::GetRecNo(TSKNCursor* Cursor) {
    // A row copied keeps its number: it is numbered without the others being counted.
    if (SKNPendingRowsOf(this) && !Cursor->IsViewRestricted() && Cursor->IndexID() == -1) {
        std::lock_guard Guard(FDatabaseData->CSect());
        if (Cursor->FirstPosition || Cursor->LastPosition || !FRecordManager ||
            FRecordManager->RecordCount() <= 0)
            return -1;
        return InternalGetRecNo(Cursor);
    }
    return TSKNProcessTableData::GetRecNo(Cursor);
}

bool TSKNTemporaryTableData::Locate(TSKNCursor* Cursor, TSKNExpression* SearchExpression) {
    // A search must see every row, so pending rows are copied first; the same holds for the other
    // searches and counts below.
    TakeAllPendingRows();
    return TSKNProcessTableData::Locate(Cursor, SearchExpression);
}

bool TSKNTemporaryTableData::FindKey(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition) {
    TakeAllPendingRows();
    return TSKNProcessTableData::FindKey(Cursor, SearchCondition);
}

bool TSKNTemporaryTableData::FindKeyRecord(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition,
                                           TSKNGetRecordResult& Read) {
    TakeAllPendingRows();
    return TSKNProcessTableData::FindKeyRecord(Cursor, SearchCondition, Read);
}

int64_t TSKNTemporaryTableData::CountRecordsInView(TSKNCursor* Cursor) {
    TakeAllPendingRows();
    return TSKNProcessTableData::CountRecordsInView(Cursor);
}

TSKNPageItemID TSKNTemporaryTableData::RecordIDInView(TSKNCursor* Cursor, int64_t RecNo) {
    TakeAllPendingRows();
    return TSKNProcessTableData::RecordIDInView(Cursor, RecNo);
}

int64_t TSKNTemporaryTableData::RecNoInView(TSKNCursor* Cursor, const uint8_t* RecordBuffer) {
    TakeAllPendingRows();
    return TSKNProcessTableData::RecNoInView(Cursor, RecordBuffer);
}

// ---- TSKNTemporaryDatabaseData --------------------------------------------------------------

TSKNTemporaryDatabaseData::TSKNTemporaryDatabaseData() { SetDatabaseName("TEMP"); }

TSKNTableData* TSKNTemporaryDatabaseData::CreateTableData(TSKNCursor* Cursor) {
    // Each table gets the default records per page and growth; its record manager comes later with
    // CreateTable.
    std::lock_guard Guard(FCSect);
    auto Table = std::make_unique<TSKNTemporaryTableData>(this, SKNTemporaryRecordsPerPage,
                                                          SKNTemporaryAllocRecordsBy);
    Table->SetTableName(Cursor->TableName());
    return AddTableData(std::move(Table));
}
