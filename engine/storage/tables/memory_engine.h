// The memory engine: tables held entirely in process memory. One database object of this kind,
// "MEMORY", lives from start-up to shut-down; its tables keep their records in one growing
// block of fixed-size slots, their BLOB values in engine memory blocks and their B-tree index
// pages in a page store of their own. Nothing is written to files.
// Invariants: a live record's slot lies within first..last and its delete flag is clear;
// every slot beyond the last record is flagged deleted; a non-null BLOB field of a stored
// record points at a block only that record owns; every page number whose bit is set in the
// page map has a block.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/storage/core/containers.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/process_table_data.h"
#include "engine/storage/tables/table_data.h"

// How many record slots a memory table's record store adds when it grows.
inline constexpr int32_t SKNMemoryAllocRecordsBy = 1000;
// The most bytes one growth of a memory table's records takes: a table of large records grows
// by fewer records at a time (one at least), so its first record never costs a thousand.
inline constexpr int64_t SKNMemoryMaxGrowthBytes = int64_t{64} << 20;
// The records one growth of a store of RecordBufferSize-byte records adds: AllocRecordsBy, but
// no more than SKNMemoryMaxGrowthBytes hold, and one at least. Memory and temporary tables both
// grow by it.
int32_t SKNGrowthRecordCount(int32_t AllocRecordsBy, int32_t RecordBufferSize);
// The bytes in front of the compressed bytes of a memory BLOB block: NumBlocks (4) and
// UncompressedSize (8).
inline constexpr int64_t SKNMemoryBLOBHeaderSize = 12;

struct TSKNBLOBDescriptor;
class TSKNCompressedBLOBStream;
class TSKNFieldDef;

// An empty value's descriptor in the field's form: block size, compression algorithm and mode.
TSKNBLOBDescriptor BLOBDescriptorOfField(const TSKNFieldDef& Def);
// A compressed BLOB value over a temporary stream of its own (in memory only with
// DisableTempFiles) that starts with ContentSize compressed bytes of Content (nullptr: a new,
// empty value). Any write marks it modified. The caller frees it.
TSKNStream* NewOwnedBLOBValueStream(bool DisableTempFiles, const TSKNBLOBDescriptor& Descriptor,
                                    const uint8_t* Content, int64_t ContentSize);
// The compressed value to store for a BLOB stream: the stream itself when it is one, else a
// copy in the field's form held by Converted.
TSKNCompressedBLOBStream& CompressedValueOf(TSKNStream& BLOBStream, const TSKNFieldDef& Def,
                                            bool DisableTempFiles,
                                            std::unique_ptr<TSKNStream>& Converted);

// The record store of a memory table: slot n at n x RecordBufferSize in one block, a delete
// flag per slot (set: no live record). A record's ID is (slot, 0). New records go after the
// last one; slots freed before it are used again only once the table is empty.
class TSKNMemoryRecordManager : public TSKNBaseRecordManager {
public:
    // 10011 for a record size of 0 (except in design-time mode).
    TSKNMemoryRecordManager(int32_t RecordBufferSize, int32_t AllocRecordsBy);

    void Empty(int32_t SessionID) override;
    bool AddRecord(int32_t SessionID, const uint8_t* RecordBuffer,
                   TSKNPageItemID& RecordID) override;
    bool UpdateRecord(int32_t SessionID, const uint8_t* RecordBuffer,
                      const TSKNPageItemID& RecordID) override;
    bool DeleteRecord(int32_t SessionID, TSKNPageItemID& RecordID) override;
    // 10019 when the record cannot be copied out.
    void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo) override;
    // By slot only: -1, 0 or 1.
    int32_t CompareRecordID(const TSKNPageItemID& RecordID1,
                            const TSKNPageItemID& RecordID2) override;
    // (slot - first) / (last - first) x (RecordCount - 1) + 1, rounded half to even and kept
    // within 1..RecordCount; 1 for a single record; -1 when empty or outside first..last.
    int64_t GetApproximateRecNo(int32_t SessionID, const TSKNPageItemID& RecordID) override;

    // The number of live slots up to and including Slot; -1 at or beyond the allocated slots.
    int64_t RecNoOfSlot(int64_t Slot) const;
    // The live slot with RecNo - 1 live slots before it; -1 outside 1..RecordCount.
    int64_t SlotOfRecNo(int64_t RecNo) const;
    bool IsSlotLive(int64_t Slot) const;
    // The stored record of a live slot, nullptr for any other.
    const uint8_t* StoredRecord(const TSKNPageItemID& RecordID) const;

    int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
    int32_t FirstRecordID() const { return FFirstRecordID; }
    int32_t LastRecordID() const { return FLastRecordID; }

private:
    // Adds a block of FAllocRecordsBy slots and grows the flags to match, the new slots
    // flagged deleted. The records stay where they are: growing copies none of them.
    void Grow();
    void SetDeleted(int64_t Slot, bool Deleted);
    uint8_t* SlotPtr(int64_t Slot) const {
        return FRecordBlocks[static_cast<size_t>(Slot / FAllocRecordsBy)].Bytes() +
               Slot % FAllocRecordsBy * static_cast<int64_t>(FRecordBufferSize);
    }

    // The slots, FAllocRecordsBy to a block.
    std::vector<TSKNMemoryBlock> FRecordBlocks;
    TSKNMemoryBlock FDeleteFlagBuffer;
    int32_t FAllocatedRecordCount = 0;
    int32_t FAllocRecordsBy = SKNMemoryAllocRecordsBy;
    int32_t FFirstRecordID = 0;
    int32_t FLastRecordID = 0;
    // For every byte of flags, how many of its bits are clear: live slots among the eight.
    uint8_t FBitsTable[256];
    bool FNoRecordsDeleted = true;
};

// The page store of a memory table's indexes: 4096-byte pages without header, one engine
// memory block per page number, kept for reuse when the number is released. Pages work on
// the blocks directly. Free numbers are given out again lowest first.
class TSKNMemoryPageManager : public TSKNPageManager {
public:
    TSKNMemoryPageManager();
    ~TSKNMemoryPageManager() override;

    // The stream form: allocated page count, last allocated page number, growth step, page
    // size, header size, page count (little-endian), the page map, then every allocated
    // page's image in page-number order. Loading checks every count and number against the
    // others and the stream before anything changes (30760); the store is replaced whole.
    void SaveToStream(TSKNStream& Stream) override;
    void LoadFromStream(TSKNStream& Stream) override;
    // 20037 when the lowest free number's bit is already set.
    void InternalAddPage(TSKNPage& aPage) override;
    void InternalRemovePage(int32_t PageNo) override;
    // 10392 for a number not in use.
    bool InternalReadPage(TSKNPage& aPage) override;
    // 10393 for a number not in use. A page with a buffer of its own is copied into the block
    // and works on the block from then on.
    void InternalWritePage(TSKNPage& aPage) override;

    // The page's block, which every page object of the number uses in place; nullptr for a
    // number not in use, or while a session's changed pages wait in the side file.
    const uint8_t* ResidentImage(int32_t PageNo) const override {
        if (!IsPageAllocated(PageNo) || static_cast<size_t>(PageNo) >= FDataPtrs.size() ||
            SpillFile() != nullptr)
            return nullptr;
        return FDataPtrs[static_cast<size_t>(PageNo)];
    }

    int32_t AllocatedPageCount() const { return static_cast<int32_t>(FDataPtrs.size()); }
    int32_t LastAllocatedPageNo() const { return FLastAllocatedPageNo; }
    bool IsPageAllocated(int32_t PageNo) const;

private:
    void FreeBlocks() noexcept;

    TSKNBitsArray FAllocatedPageMap;
    int32_t FAllocateBy = 50;
    int32_t FLastAllocatedPageNo = -1;
    std::vector<uint8_t*> FDataPtrs;
};

class TSKNMemoryTableData : public TSKNProcessTableData {
public:
    TSKNMemoryTableData(TSKNDatabaseData* aDatabaseData, int32_t AllocRecordsBy);
    // Empties the table, drops its indexes and frees its pages; never raises.
    ~TSKNMemoryTableData() override;

    void CreateRecordManager() override;
    // 30040 for a foreign key or an unknown kind.
    void CreateConstraintManager(TSKNConstraintDefs& ConstraintDefs) override;
    // 10025 without fields (except in design-time mode).
    void CreateTable(TSKNCursor* Cursor, TSKNFieldDefs& FieldDefs, TSKNIndexDefs& IndexDefs,
                     TSKNConstraintDefs& ConstraintDefs) override;
    // Frees every record's BLOB values, then every record.
    void EmptyTable(TSKNCursor* Cursor) override;

    int64_t RecordIDToBitNo(const TSKNPageItemID& RecordID) override { return RecordID.PageNo; }
    TSKNPageItemID BitNoToRecordID(int64_t BitNo) override {
        return TSKNPageItemID{static_cast<int32_t>(BitNo), 0};
    }

    // A BLOB value of the cursor's current record buffer: the old block goes only when the
    // stored record does not use it (an edit keeps the stored value until the update
    // succeeds). Nothing when the stream is not modified; an empty stream makes the field
    // null. 10117 when the value's bytes cannot all be read.
    void WriteBLOBFieldToRecordBuffer(TSKNCursor* Cursor, int32_t FieldNo,
                                      TSKNStream* BLOBStream) override;
    // 10118 for a non-null field without a block.
    void ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) override;
    // A stream over the field's value of the cursor's current record buffer (a new empty
    // value for bomWrite or a null field); the caller frees it. 10420 for a block size of 0,
    // 10112 for a non-null field without a block.
    TSKNStream* InternalCreateBlobStream(TSKNCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                         TSKNBLOBOpenMode OpenMode) override;
    // BLOBDescriptor points at a TSKNBLOBDescriptor; pBlobData gets (or gives) the compressed
    // bytes. 10511 for a non-null field without a block.
    void GetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                           void*& BLOBDescriptor, void*& pBlobData) override;
    void SetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                           void*& BLOBDescriptor, void*& pBlobData) override;
    void FreeDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                            void*& BLOBDescriptor, void*& pBlobData) override;
    // An edit or insert given up: frees the BLOB blocks of the cursor's current record buffer
    // that the stored record (none when inserting) does not use, and makes those fields null.
    void DiscardEditedBLOBs(TSKNCursor* Cursor, bool ToInsert);

    bool InsertRecord(TSKNCursor*& Cursor) override;
    // The stored record's BLOB blocks are freed only once the store has deleted it.
    bool DeleteRecord(TSKNCursor* Cursor) override;
    // The old BLOB blocks the new record no longer uses are freed when the update succeeds;
    // when it is refused, the new blocks the stored record does not use are.
    bool UpdateRecord(TSKNCursor* Cursor) override;
    void InternalSetRecNo(TSKNCursor* Cursor, int64_t RecNo) override;
    int64_t InternalGetRecNo(TSKNCursor* Cursor) override;
    int64_t InternalGetRecordCount(TSKNCursor* Cursor) override;
    int64_t LastAutoincValue(int32_t FieldNo, TSKNBaseSession* Session) override;
    int32_t ScanCostPageDataSize() const override;

    TSKNMemoryRecordManager* MemoryRecordManager() const {
        return static_cast<TSKNMemoryRecordManager*>(FRecordManager.get());
    }
    TSKNMemoryPageManager* MemoryPageManager() const { return FMemoryPageManager.get(); }
    int32_t AllocRecordsBy() const { return FAllocRecordsBy; }

private:
    // The block pointer a BLOB field holds (nullptr when null).
    void* BLOBBlockOf(const uint8_t* RecordBuffer, int32_t FieldNo) const;
    // The block of a BLOB field to be read; 30882 when the table no longer holds it (another
    // cursor changed or deleted the record since this buffer was read).
    const uint8_t* LiveBLOBBlockOf(const uint8_t* RecordBuffer, int32_t FieldNo,
                                   int32_t MissingCode) const;
    // Hands a new value block to a record buffer field, counting it among the table's blocks.
    void AdoptBLOBBlock(uint8_t* RecordBuffer, int32_t FieldNo, TSKNMemoryBlock& Block);
    void SetBLOBBlock(uint8_t* RecordBuffer, int32_t FieldNo, void* Block);
    // Frees the field's block unless Kept (a stored record's buffer, or nullptr) holds the
    // same one; the field becomes null either way.
    void ReleaseBLOBUnlessKept(uint8_t* RecordBuffer, int32_t FieldNo, const uint8_t* Kept);
    // Frees every block of Buffer that Other does not hold at the same field.
    void FreeBLOBsNotIn(uint8_t* Buffer, const uint8_t* Other);
    bool IsBLOBField(int32_t FieldNo) const;

    int32_t FAllocRecordsBy = SKNMemoryAllocRecordsBy;
    std::unique_ptr<TSKNMemoryPageManager> FMemoryPageManager;
    // Every BLOB value block a record or a cursor's buffer of this table holds. A buffer read
    // before another cursor changed or deleted its record may still name a freed block: it is
    // neither read nor freed again.
    std::unordered_set<const void*> FLiveBLOBBlocks;
};

// The "MEMORY" database: memory tables, object IDs counted from 1 under the lock.
class TSKNMemoryDatabaseData : public TSKNProcessDatabaseData {
public:
    TSKNMemoryDatabaseData();

    // The session's ID becomes 0.
    void ConnectSession(TSKNBaseSession* Session) override;
    TSKNTableData* CreateTableData(TSKNCursor* Cursor) override;
    // A transaction's end, committed or rolled back, settles the index pages its changes left
    // in the tables' page stores: the records changed stay changed either way (a memory table
    // keeps no older image of them), and the pages go on agreeing with them.
    void Commit(int32_t SessionID, bool DoFlushBuffers) override;
    void Rollback(int32_t SessionID) override;

private:
    void SettleTablePages(int32_t SessionID);
};
