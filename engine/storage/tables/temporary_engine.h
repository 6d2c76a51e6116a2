// The temporary engine: the process-wide "TEMP" database whose tables hold SQL results and
// other scratch data. Its tables are append-only. Records, index pages and BLOB values stay in
// memory up to a tenth of the free memory and spill into private temporary files beyond it,
// unless the table's DisableTempFiles keeps everything in memory.
// Invariants: record n (0 for the first added) is in memory below MaxCachedRecordCount and in
// the spill file at (n - MaxCachedRecordCount) x RecordBufferSize otherwise, except for the
// last ones waiting in the spill page buffer; a table with BLOB fields always has a BLOB file.
// A result table a fill appends to keeps its records compact instead while they fit in
// memory (every record in memory then, none spilled); past that they are widened and the
// invariant above holds again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/codecs/spill_seal.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/process_table_data.h"
#include "engine/storage/tables/table_data.h"

class TSKNMemoryPageManager;

inline constexpr int32_t SKNTemporaryRecordsPerPage = 10;
inline constexpr int32_t SKNTemporaryAllocRecordsBy = 1000;
// The bytes of records a temporary table's store takes first; it doubles from there.
inline constexpr int64_t SKNTemporaryFirstGrowthBytes = int64_t{64} << 10;
// The bytes in front of a stored temporary BLOB value: NumBlocks (4), UncompressedSize (8) and
// CompressedSize (8), little-endian.
inline constexpr int64_t SKNTemporaryBLOBHeaderSize = 20;
// What a BLOB file made in memory allocates up front.
inline constexpr int32_t SKNTemporaryBLOBFileAllocatedSize = 1048576;
// The bytes of records a temporary table without indexes keeps in memory by default before
// the rest spill (never more than the tenth of the free memory every store may take): such a
// table is a result that is read once from first to last or sorted, and a sort of more
// records works on runs of this size in a side file.
inline constexpr int64_t SKNTemporarySortMemoryDefault = int64_t{2} << 20;
// The bytes ordering a sort's run takes beside each of its records (the ranks of its key and
// its place in the order).
inline constexpr int64_t SKNTemporarySortBytesPerRecord = 20;
// The fewest records a sort's run takes, however few the memory block holds.
inline constexpr int64_t SKNTemporaryShortestRun = 16;
// The bytes a spilled record store reads ahead when a record of its spill file is wanted.
inline constexpr int32_t SKNTemporaryReadAheadBytes = 32 << 10;
// The bytes of records a temporary table's spill page gathers before they are written out
// together (never fewer than SKNTemporaryRecordsPerPage records): a result that spills
// writes a large block at a time, not a few records.
inline constexpr int32_t SKNTemporarySpillPageBytes = 32 << 10;

// The bytes of records a temporary table without indexes keeps in memory, for the tables made
// from now on (tests set a small one to make every sort spill).
void SKNSetTemporarySortMemory(int64_t Bytes);
int64_t SKNTemporarySortMemory();

// Whether a result table a fill appends its rows to keeps them in memory compact (runs of
// zero bytes left out, so a text takes the bytes it holds rather than its declared width) while
// they fit, its memory then bounded by the bytes they take (on, the default), or at full record
// width from the first row (the plain way, kept for comparing the two).
void SKNSetTemporaryCompactRecords(bool Value);
bool SKNTemporaryCompactRecords();
// How many fills kept their records compact, and how many stores went from compact records to
// full-width ones because their records no longer fitted in memory (counted since the start;
// tests read them).
int64_t SKNTemporaryCompactRecordsKept();
int64_t SKNTemporaryCompactRecordsWidened();
// The bytes of compact records a result table keeps in memory before they spill at full width
// (never fewer than its full-width records would keep, nor more than twice the sort memory),
// for the tables filled from now on; tests set a small one to make the records widen and
// spill. A result past it is sorted in runs of the sort memory anyway: more compact records
// would only raise the memory a large result holds while it is filled.
inline constexpr int64_t SKNTemporaryCompactMemoryDefault = int64_t{4} << 20;
void SKNSetTemporaryCompactMemory(int64_t Bytes);
// The shortest record a result table keeps compact: a shorter one has no run of zero words
// long enough to pay for the counts around it.
inline constexpr int32_t SKNTemporaryShortestCompactRecord = 32;
int64_t SKNTemporaryCompactMemory();

class TSKNRecordKeyRef;
class TSKNSortRunMerge;

// A stream over another that XORs everything it reads and writes with an AES keystream of the
// process's temporary-file key, counted from the stream's first byte under a nonce of its own:
// the bytes of a temporary file of an encrypted database never reach the disk in the clear.
// The key is made from the system's random source on first use and wiped at exit. A place
// written twice would take the same keystream twice: it serves only files that are written
// once from first to last (the BLOB file); spill files that write a place again seal every
// write on its own (TSKNSpillSeal).
class TSKNEncryptedTemporaryStream : public TSKNStream {
public:
    explicit TSKNEncryptedTemporaryStream(std::unique_ptr<TSKNStream> Inner);
    ~TSKNEncryptedTemporaryStream() override;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t GetSize() override;

    TSKNStream& Inner() const { return *FInner; }

private:
    // XORs Count bytes that sit at Position of the stream with the keystream.
    void Apply(uint8_t* Bytes, int64_t Count, int64_t Position) const;

    std::unique_ptr<TSKNStream> FInner;
    uint8_t FNonce[8] = {};
};

// The record store of a temporary table: records in one growing memory block up to
// MaxCachedRecordCount, the rest in a spill file through a page-sized write buffer. A record's
// ID is its number as a 48-bit value (page number the low 32 bits, item number the high 16).
// Every write to the spill file is sealed on its own (encrypted when the table's files are)
// and its stamp kept in memory: the writes cover the spilled records from the first to the
// last written without gap or overlap, and a read checks every write it touches whole.
class TSKNTemporaryRecordManager : public TSKNBaseRecordManager {
public:
    // 10124 for a record size of 0; RecordsPerPage 0 means 1. The memory block first takes
    // AllocRecordsBy records and then doubles (up to the memory limit), and the spill page
    // holds RecordsPerPage, each cut to what SKNMemoryMaxGrowthBytes hold (one record at
    // least), as a memory table's store grows. The spill page takes its room when the first
    // record spills.
    TSKNTemporaryRecordManager(int32_t RecordBufferSize, int32_t RecordsPerPage,
                               int32_t AllocRecordsBy, bool DisableTempFiles);
    ~TSKNTemporaryRecordManager() override;

    // No records and no spill file; a memory block of no more than the first growth stays
    // for the next records, a larger one is freed.
    void Empty(int32_t SessionID) override;
    // Any failure answers False and leaves the store as it was.
    bool AddRecord(int32_t SessionID, const uint8_t* RecordBuffer,
                   TSKNPageItemID& RecordID) override;
    // Takes the last record added out again (the table's undo of an insert no index took);
    // the store is otherwise append-only.
    void RemoveLastRecord();
    bool UpdateRecord(int32_t, const uint8_t*, const TSKNPageItemID&) override { return false; }
    bool DeleteRecord(int32_t, TSKNPageItemID&) override { return false; }
    // 10127, 10129 or 10130 when a record found cannot be read.
    void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo) override;
    int32_t CompareRecordID(const TSKNPageItemID& RecordID1,
                            const TSKNPageItemID& RecordID2) override;
    int64_t GetApproximateRecNo(int32_t SessionID, const TSKNPageItemID& RecordID) override;

    static int64_t RecordNoOf(const TSKNPageItemID& RecordID);
    static TSKNPageItemID RecordIDOf(int64_t RecordNo);

    // Whether every record lies in the memory block, none in the spill file.
    bool AllInMemory() const { return FCachedRecordCount == FRecordCount; }
    // The memory block of full-width records (not while the records are compact).
    const uint8_t* CachedRecords() const { return FCache.Bytes(); }
    // From the next record on, while the store is empty: records are kept compact in memory
    // (runs of eight or more zero words left out) up to Bytes of them; the record that would
    // pass that, or a record that must spill, first widens every record to full width as if
    // they had been added so. The store stays compact through Empty. Ignored once a record is
    // in.
    void KeepCompact(int64_t Bytes);
    // Whether the records are held compact now.
    bool Compact() const { return FCompact; }
    // The bytes the compact records take (0 when not compact).
    int64_t CompactBytes() const { return FCompact ? FPackedUsed : 0; }
    // The numbers 0 .. RecordCount-1 of the records, all in memory, in KeyRef's order (records
    // of equal keys in their own order).
    void OrderCachedRecords(TSKNRecordKeyRef& KeyRef, std::vector<uint32_t>& Order);
    // Puts the records of the memory block in the order given (every number of a record in
    // memory once): the record at number n is then the one Order[n] was. The records move in
    // place; 10127 for an order that names a record twice, none or one not in memory, before
    // any record moves.
    void ReorderCachedRecords(const std::vector<uint32_t>& Order);
    // Puts every record in KeyRef's order, equal keys in the order they were added, when
    // records spilled: the memory block's worth at a time is sorted and written to a side file
    // as a run, and the runs are merged as the records are read. A read of the next record in
    // order takes it from the merge (the memory block keeps the first ones); any other read
    // of a record the merge has not left in memory, an added or a removed record first merges
    // every run into the store, as a sort without that shortcut does. A failure (the side
    // file's 30996 or 30997, a store's read or write error), while sorting or while merging
    // for a read, empties the store before it is raised. The side file goes once the merge
    // is in the store, the store is emptied or the sort failed.
    void SortSpilledRecords(std::unique_ptr<TSKNRecordKeyRef> KeyRef);
    // Whether the sorted records are still merged as they are read (not yet in the store).
    bool MergesOnRead() const { return FMerge != nullptr; }
    // The side file of the runs merged on read (inside the encryption), or null.
    const TSKNFileStream* SortRunsFile() const { return FRunsFile; }
    // Merges at once into the store when set (tests compare both ways); off by default.
    static void SetMergeIntoStore(bool Value);

    // The memory limit in records. Tests set a small one; it never falls below the records
    // already in memory and stays once a record has spilled.
    int32_t MaxCachedRecordCount() const { return FMaxCachedRecordCount; }
    // The memory limit of the free memory alone (what SetMaxCachedRecordCount may come back
    // to).
    int32_t FreeMemoryRecordCount() const { return FFreeMemoryRecordCount; }
    void SetMaxCachedRecordCount(int32_t Value) {
        if (FRecordCount > FCachedRecordCount) return;
        FMaxCachedRecordCount = Value > FCachedRecordCount ? Value : FCachedRecordCount;
        // Compact records keep at least the bytes the full-width ones would take.
        FCompactLimit = std::max(FCompactLimit,
                                 static_cast<int64_t>(FMaxCachedRecordCount) * FRecordBufferSize);
    }
    int32_t CachedRecordCount() const { return FCachedRecordCount; }
    int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
    int32_t RecordsPerSpillPage() const { return FRecordsPerPage; }
    const TSKNFileStream* SpillFile() const { return FSpillFile; }
    // Spilled records are encrypted (set before the first record).
    void SetEncrypted(bool Value) { FEncrypted = Value; }

private:
    bool SpillAllowed() const { return !FDisableTempFiles; }
    // Adds a record at full width (memory block or spill file).
    void AddWide(const uint8_t* RecordBuffer);
    // Adds a record compact; false when it does not fit (nothing added).
    bool AddCompact(const uint8_t* RecordBuffer);
    // Makes every compact record a full-width one, as if added so: the ones past the memory
    // block's records straight into the spill file first, then the others into a memory block
    // taken once at its size, each block of compact records given up once its records are
    // wide where they lie in order. A failure before the first block goes leaves the store as
    // it was; one after it empties the store (Widen answers whether the records are still
    // there) before it is raised.
    void Widen();
    // Writes compact record RecordNo out at full width into Buffer.
    void UnpackRecord(int64_t RecordNo, uint8_t* Buffer) const;
    // Writes the records waiting in the spill page buffer to their place in the spill file.
    void FlushTempPage();
    // Makes room for more records in the memory block, by its size again where the limits
    // allow it; throws when no room can be had.
    void GrowCache();
    // Copies record RecordNo into Buffer.
    void ReadRecord(int64_t RecordNo, uint8_t* Buffer);
    // Reads Count spilled records from RecordNo on into Buffer (the waiting ones flushed);
    // 30998 when the bytes read are not what was written there.
    void ReadSpilled(int64_t RecordNo, int64_t Count, uint8_t* Buffer);
    // Seals Count records and writes them at record First's place in the spill file, as the
    // last write (a write from First on before is forgotten).
    void WriteSpilled(int64_t First, int32_t Count, const uint8_t* Records);
    // The write that holds spilled record RecordNo; 10127 when none does.
    size_t SpilledWriteOf(int64_t RecordNo) const;
    // Reads Count spilled records from First on as they lie in the file (10129, 10130).
    void ReadSpilledBytes(int64_t First, int64_t Count, uint8_t* Into);
    // Checks the bytes of write Write read into Image and makes them plain (30998).
    void OpenSpilledWrite(size_t Write, uint8_t* Image);
    // Takes the last record out of the spill file (none waits in the spill page buffer); the
    // store is emptied when that fails.
    void TakeBackLastSpilledRecord();
    // Record RecordNo of a sort still merged on read into Buffer, where the merge gives it
    // (the next one, the last one given, one in the memory block); False where the store must
    // first hold the merge.
    bool ReadMerged(int64_t RecordNo, uint8_t* Buffer);
    // Merges every run from its first record into the store and ends merging on read; the
    // store is emptied when that fails.
    void MergeIntoStore();

    int32_t FRecordsPerPage = 1;
    int32_t FPageSize = 0;
    int32_t FCachedRecordCount = 0;
    TSKNMemoryBlock FCache;
    int32_t FAllocatedRecordCount = 0;
    std::vector<uint8_t> FTempPage;
    int32_t FTempPageRecordCount = 0;
    std::unique_ptr<TSKNStream> FTempPageFile;
    TSKNFileStream* FSpillFile = nullptr;
    bool FEncrypted = false;
    // The writes to the spill file, in the order of their records.
    struct TSpilledWrite {
        int64_t First;
        int32_t Count;
        TSKNSpillStamp Stamp;
    };
    std::vector<TSpilledWrite> FSpilledWrites;
    std::unique_ptr<TSKNSpillSeal> FSeal;
    // A write read whole for a part of it.
    std::vector<uint8_t> FSpilledAside;
    int32_t FMaxCachedRecordCount = 0;
    int32_t FFreeMemoryRecordCount = 0;
    // Spilled records read ahead: FReadCount records from FReadFirst on.
    std::vector<uint8_t> FReadAhead;
    int64_t FReadFirst = 0;
    int32_t FReadCount = 0;
    int32_t FAllocRecordsBy = SKNTemporaryAllocRecordsBy;
    bool FDisableTempFiles = false;
    // A sort merged on read: FMerged records given so far, the last of them at FMergedLast
    // (inside the merge's buffers).
    std::unique_ptr<TSKNSortRunMerge> FMerge;
    TSKNFileStream* FRunsFile = nullptr;
    int64_t FMerged = 0;
    const uint8_t* FMergedLast = nullptr;
    // Compact records: their bytes one after another in blocks of FChunkBytes (a record never
    // crosses from one block to the next, and no block is ever copied to grow), and where each
    // starts (in record number order), as a place in 32 bits counted over the blocks end to
    // end: the records widen before their places pass that. A compact record tells its own
    // length. FCompactWanted survives Empty; FCompact holds while the records are compact;
    // FPackedInOrder while record n's bytes lie after record n-1's (no reorder since the
    // first record), when a widening gives each block up as soon as its records are wide.
    bool FCompactWanted = false;
    bool FCompact = false;
    bool FPackedInOrder = true;
    int64_t FCompactLimit = 0;
    int64_t FChunkBytes = 0;
    std::vector<TSKNMemoryBlock> FChunks;
    // The bytes used in the last block.
    int64_t FChunkUsed = 0;
    // The bytes the compact records take, their places aside.
    int64_t FPackedUsed = 0;
    // The places, PlacesPerBlock to a block.
    std::vector<TSKNMemoryBlock> FPlaces;
    uint32_t PlaceOf(int64_t RecordNo) const;
    void SetPlace(int64_t RecordNo, uint32_t Place);
    // The bytes of compact record RecordNo and the bytes from there to the end of its block.
    const uint8_t* PackedBytesOf(int64_t RecordNo, size_t& Available) const;
    // Gives up every block of compact records and places but the first of each.
    void DropPacked();
};

// The page store of temporary indexes: 4096-byte pages without header, in a memory page store
// below MaxMemoryPageCount and in a spill file at page number x 4096 from there on. Spilled
// numbers are not given again. Every write of a spilled page is sealed on its own (encrypted
// when the table's files are) and its stamp kept in memory; a read checks it.
class TSKNTemporaryPageManager : public TSKNPageManager {
public:
    // Encrypted: spilled pages are encrypted.
    TSKNTemporaryPageManager(bool DisableTempFiles, bool Encrypted = false);
    ~TSKNTemporaryPageManager() override;

    void InternalAddPage(TSKNPage& aPage) override;
    void InternalRemovePage(int32_t PageNo) override;
    // 10396 for a number not in use, 30482 for a spilled page without a spill file, 30998
    // for a spilled page that is not what was written there. A spilled page never written
    // reads as zeros.
    bool InternalReadPage(TSKNPage& aPage) override;
    // 10397 for a number not in use, 30791 when a spilled page cannot be written.
    void InternalWritePage(TSKNPage& aPage) override;

    int32_t MaxMemoryPageCount() const { return FMaxMemoryPageCount; }
    // Tests set a small limit; it never falls below the pages already given.
    void SetMaxMemoryPageCount(int32_t Value) {
        FMaxMemoryPageCount = Value > FAllocatedPageCount ? Value : FAllocatedPageCount;
    }
    int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
    const TSKNFileStream* SpillFile() const { return FSpillFile; }
    bool IsPageAllocated(int32_t PageNo) const;

private:
    bool IsSpilled(int32_t PageNo) const;
    TSKNStream& NeededSpillFile();
    // The stamp of spilled page PageNo's last write (none written: a stamp of write 0).
    TSKNSpillStamp& StampOf(int32_t PageNo);

    TSKNBitsArray FAllocatedPageMap;
    int32_t FAllocatedPageCount = 0;
    std::unique_ptr<TSKNStream> FTempPageFile;
    TSKNFileStream* FSpillFile = nullptr;
    bool FEncrypted = false;
    // Every spilled page's last write, from the first spilled page number on.
    TSKNSpillSeal FSeal;
    std::vector<TSKNSpillStamp> FPageStamps;
    int32_t FFirstStampedPage = -1;
    int32_t FMaxMemoryPageCount = 0;
    std::unique_ptr<TSKNMemoryPageManager> FMemoryPageManager;
    bool FDisableTempFiles = false;
};

class TSKNTemporaryTableData : public TSKNProcessTableData {
public:
    TSKNTemporaryTableData(TSKNDatabaseData* aDatabaseData, int32_t RecordsPerPage,
                           int32_t AllocRecordsBy);
    // Empties the table, drops its indexes and frees its pages; never raises.
    ~TSKNTemporaryTableData() override;

    void CreateRecordManager() override;
    void CreateConstraintManager(TSKNConstraintDefs& ConstraintDefs) override;
    // 10132 without fields.
    void CreateTable(TSKNCursor* Cursor, TSKNFieldDefs& FieldDefs, TSKNIndexDefs& IndexDefs,
                     TSKNConstraintDefs& ConstraintDefs) override;
    // Every record goes; a table with BLOB fields gets a new, empty BLOB file.
    void EmptyTable(TSKNCursor* Cursor) override;
    // EmptyTable for a caller that holds the database's lock already.
    // REQUIRES: the caller holds DatabaseData()'s lock.
    void EmptyTableLocked(TSKNCursor* Cursor);

    int64_t RecordIDToBitNo(const TSKNPageItemID& RecordID) override {
        return TSKNTemporaryRecordManager::RecordNoOf(RecordID);
    }
    TSKNPageItemID BitNoToRecordID(int64_t BitNo) override {
        return TSKNTemporaryRecordManager::RecordIDOf(BitNo);
    }

    // Appends the value to the BLOB file (old values stay there) and points the field of the
    // cursor's current record buffer at it. 10144 without a BLOB file.
    void WriteBLOBFieldToRecordBuffer(TSKNCursor* Cursor, int32_t FieldNo,
                                      TSKNStream* BLOBStream) override;
    // Values are never freed one by one: the field just becomes null.
    void ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) override;
    // 10140 without a BLOB file; 10141, 10142 or 30790 when the stored value cannot be read.
    TSKNStream* InternalCreateBlobStream(TSKNCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                         TSKNBLOBOpenMode OpenMode) override;
    // BLOBDescriptor points at a TSKNBLOBDescriptor whose StartPosition carries the compressed
    // size; pBlobData gets (or gives) the compressed bytes.
    void GetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                           void*& BLOBDescriptor, void*& pBlobData) override;
    // 10506 without a BLOB file.
    void SetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                           void*& BLOBDescriptor, void*& pBlobData) override;
    void FreeDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                            void*& BLOBDescriptor, void*& pBlobData) override;

    // 10134 without a record manager, 10135 without a current record buffer.
    bool InsertRecord(TSKNCursor*& Cursor) override;
    // A table with an index keeps its records in memory up to the free memory's limit again
    // (while none has spilled): they are read in the index's order.
    void AddIndex(TSKNIndexDef& IndexDef, TSKNCursor* Cursor) override;
    // Whether AppendRecord may take Cursor's new records: the table has a store, no index and
    // no autoincrement field, Cursor is the only one open on it and shows every record.
    bool AppendsRecords(const TSKNCursor* Cursor) const;
    // Adds the record in RecordBuffer as InsertRecord adds Cursor's current one, for a table
    // AppendsRecords answers True for: there is no index, bitmap or counter to keep up. False
    // when the store refuses it (nothing added).
    bool AppendRecord(TSKNCursor* Cursor, const uint8_t* RecordBuffer);
    // While the table is empty and SKNTemporaryCompactRecords holds: its records are kept
    // compact in memory from now on (TSKNTemporaryRecordManager::KeepCompact), up to the
    // compact memory or the tenth of the free memory. A table with indexes keeps full-width
    // records.
    void KeepRecordsCompact();
    bool DeleteRecord(TSKNCursor*) override { return false; }
    // The last record only: the store cannot delete.
    void RemoveRefusedRecord(int32_t SessionID, const TSKNPageItemID& RecordID) override;
    bool UpdateRecord(TSKNCursor*) override { return false; }
    void InternalSetRecNo(TSKNCursor* Cursor, int64_t RecNo) override;
    int64_t InternalGetRecNo(TSKNCursor* Cursor) override;
    int64_t InternalGetRecordCount(TSKNCursor* Cursor) override;
    int32_t ScanCostPageDataSize() const override;
    // A table without indexes puts its records in the key's order: in place when they all
    // lie in memory, through sorted runs in a side file when some spilled.
    bool SortRecords(const TSKNIndexDef& Key, TSKNCursor* Cursor) override;

    // ---- A result still copying its rows in as it is read (pending_rows.h) ----
    // A step forward in stored order past the last record copied copies the next rows first,
    // and a record number set the rows up to it; a count the result cannot know without its
    // rows, any read of a restricted, indexed or backward view, a search, an index or a sort
    // copies every row left first.
    TSKNGetRecordResult GetRecordBuffer(TSKNCursor* Cursor,
                                        TSKNGetRecordMode GetRecordMode) override;
    int64_t GetRecNo(TSKNCursor* Cursor) override;
    bool Locate(TSKNCursor* Cursor, TSKNExpression* SearchExpression) override;
    bool FindKey(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition) override;
    bool FindKeyRecord(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition,
                       TSKNGetRecordResult& Read) override;
    int64_t CountRecordsInView(TSKNCursor* Cursor) override;
    TSKNPageItemID RecordIDInView(TSKNCursor* Cursor, int64_t RecNo) override;
    int64_t RecNoInView(TSKNCursor* Cursor, const uint8_t* RecordBuffer) override;

    TSKNTemporaryRecordManager* TemporaryRecordManager() const {
        return static_cast<TSKNTemporaryRecordManager*>(FRecordManager.get());
    }
    TSKNTemporaryPageManager* TemporaryPageManager() const { return FTemporaryPageManager.get(); }
    TSKNStream* BLOBFile() const { return FBLOBFile.get(); }
    int32_t RecordsPerPage() const { return FRecordsPerPage; }
    // Whether the table's temporary files are encrypted: taken at creation from the cursor
    // (a cursor with a password serves an encrypted database).
    bool EncryptTempFiles() const { return FEncryptTempFiles; }
    int32_t AllocRecordsBy() const { return FAllocRecordsBy; }

private:
    // Every row a result still copies into this table copied first.
    void TakeAllPendingRows();
    // A new, empty BLOB file when the table has BLOB fields, none otherwise. Definitions once
    // found without BLOB fields are not walked again while their stamp stays (a result table is
    // emptied before every run of a kept statement).
    void MakeBLOBFile();
    // The stored position of a non-null BLOB field; -1 when null.
    int64_t BLOBPositionOf(const uint8_t* RecordBuffer, int32_t FieldNo) const;
    void SetBLOBPosition(uint8_t* RecordBuffer, int32_t FieldNo, int64_t Position);
    // Appends the header and CompressedSize bytes from Source (a stream or a memory block)
    // and answers the header's position.
    int64_t AppendBLOB(int32_t NumBlocks, int64_t UncompressedSize, int64_t CompressedSize,
                       TStream* Source, const void* Block, int32_t PositionCode, int32_t WriteCode);
    // Reads the stored header at Position; the file is left just behind it.
    void ReadBLOBHeader(int64_t Position, int32_t& NumBlocks, int64_t& UncompressedSize,
                        int64_t& CompressedSize, int32_t PositionCode, int32_t ReadCode);

    std::unique_ptr<TSKNStream> FBLOBFile;
    // The definitions stamp last found without BLOB fields; 0 (no stamp) when none was.
    uint64_t FStampWithoutBLOBFields = 0;
    // The definitions stamp AppendsRecords last found without autoincrement fields; 0 when
    // none was.
    mutable uint64_t FStampWithoutAutoincs = 0;
    bool FEncryptTempFiles = false;
    int32_t FRecordsPerPage = SKNTemporaryRecordsPerPage;
    int32_t FAllocRecordsBy = SKNTemporaryAllocRecordsBy;
    std::unique_ptr<TSKNTemporaryPageManager> FTemporaryPageManager;
};

// The "TEMP" database: temporary tables, object IDs counted from 1 under the lock.
class TSKNTemporaryDatabaseData : public TSKNProcessDatabaseData {
public:
    TSKNTemporaryDatabaseData();

    TSKNTableData* CreateTableData(TSKNCursor* Cursor) override;
};
