// The record store of a table in a database file. Records live in record pages (record_pages.h)
// whose page header names the table (ObjectID) and type ptTableRecord; a record's ID is its
// page number and slot and never changes while the record exists. The record-page index lists
// every record page of the table with its record count, so physical order is page-number order,
// then slot order. Records are kept in the on-disk layout of the field manager and converted on
// the way in and out.
// Invariants: a page is in the index exactly while it holds a record of the table; the record
// count and the table state change only when a change has reached both the page and the index,
// so a failed add, update or delete leaves them as they were.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/page_indexes.h"
#include "engine/storage/tables/table_data.h"

class TSKNBaseFieldManager;
class TSKNDiskPageManager;
class TSKNInternalDBTransactedAccessFile;
class TSKNPage;
class TSKNSmallRecordPage;
struct TSKNRecordPageCopy;
class TStream;

// Bytes of the record manager's part of the most-updated information: the table state and the
// record count, 32 bits each.
inline constexpr int32_t SKNRecordManagerMostUpdatedSize = 8;

// The record-page index with the neighbour look-ups navigation needs: the record pages just
// after or before a page number, whether or not that page is still listed (its last record may
// have gone).
class TSKNDiskRecordPageIndex : public TSKNBTreeRecordPageIndex {
public:
    using TSKNBTreeRecordPageIndex::TSKNBTreeRecordPageIndex;

    // False when no listed page lies above / below PageNo.
    bool GetRecordPageAfter(int32_t SessionID, int32_t PageNo, int32_t& NextPageNo);
    bool GetRecordPageBefore(int32_t SessionID, int32_t PageNo, int32_t& PriorPageNo);

private:
    bool FindNeighbour(int32_t SessionID, int32_t PageNo, bool After, int32_t& FoundPageNo);
};

class TSKNDiskRecordManager : public TSKNBaseRecordManager {
public:
    // The links are not owned and must outlive the object. TableID is the ObjectID that the
    // table's record pages carry in their header.
    TSKNDiskRecordManager(TSKNDiskPageManager* PageManager, TSKNBaseFieldManager* FieldManager,
                          TSKNInternalDBTransactedAccessFile* MostUpdatedFile,
                          TSKNTableData* TableData, int32_t TableID);
    ~TSKNDiskRecordManager() override;

    // Keeps both record sizes and works out the slots a page holds: 20174 when not one record
    // fits a page, 30843 for an on-disk size below 1. Record count and table state become 0,
    // the last autoincrement values FieldCount zeros.
    void Init(int32_t RecordBufferSize, int32_t DiskRecordBufferSize, int32_t FieldCount);

    // The index's root page number, 4 bytes. Loading refuses a number outside the file (30842).
    void LoadMetadata(TStream& Stream);
    void SaveMetadata(TStream& Stream) const;
    // A new, empty record-page index for the engine's session.
    void CreateRecordPageIndex();
    // The table state and the record count (32 bits, read back with a zero high part) at
    // Offset of a buffer of BufferSize bytes, Offset advanced past them; 30841 when they run
    // past the buffer (nothing is taken then).
    void LoadMostUpdated(const uint8_t* Buffer, int32_t BufferSize, int32_t& Offset);
    void SaveMostUpdated(uint8_t* Buffer, int32_t BufferSize, int32_t& Offset) const;

    // Removes every record page the index lists that is a record page of this table.
    void Empty(int32_t SessionID) override;
    // A failure to read or write a page or the index (I/O, damage) is raised, with the record
    // count and the table state unchanged and the page changed back where the failure left it
    // held; the caller cancels the session's page changes when it is not in a transaction.
    bool AddRecord(int32_t SessionID, const uint8_t* RecordBuffer,
                   TSKNPageItemID& RecordID) override;
    // False when the ID names no live record of the table; failures are raised as for adding.
    bool UpdateRecord(int32_t SessionID, const uint8_t* RecordBuffer,
                      const TSKNPageItemID& RecordID) override;
    // A page left without records goes back to free space.
    bool DeleteRecord(int32_t SessionID, TSKNPageItemID& RecordID) override;
    void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo) override;
    // The record's bytes in its held page, where its disk layout is its memory layout.
    bool ShowStoredRecord(int32_t SessionID, const TSKNPageItemID& RecordID,
                          const std::function<void(const uint8_t*)>& Take) override;
    // A step of a walk keeps a copy of the page it read in the position cache: the next step
    // within that page reads the copy, while the page store's lists (every page added,
    // removed, committed or cancelled), the table state (every change of a record of the
    // table), the session and the store are as they were when the copy was taken. A store
    // shared with other processes, and a step past a pretest, always read the page.
    void StepRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                    TSKNIndexPositionCache* Place) override;
    bool StoresDiskLayout() const override { return true; }
    // Walks the pages the record-page index lists, each record of each: a page that cannot be
    // read, or is no record page of this table, is added to Report and passed over, and so is
    // the rest of a listing that breaks off.
    void ForEachRecord(int32_t SessionID, uint8_t* RecordBuffer,
                       const std::function<void(const TSKNPageItemID&)>& Visit,
                       TSKNDamageReport& Report) override;
    int32_t CompareRecordID(const TSKNPageItemID& RecordID1,
                            const TSKNPageItemID& RecordID2) override;
    // Half the record count, whatever the record.
    int64_t GetApproximateRecNo(int32_t SessionID, const TSKNPageItemID& RecordID) override;

    // Empty, then the record-page index goes too.
    void Delete(int32_t SessionID);
    // Record numbers count from 1 in physical order.
    void SetRecNo(int32_t SessionID, int64_t RecNo, TSKNPageItemID& RecordID);
    void GetRecNo(int32_t SessionID, const TSKNPageItemID& RecordID, int64_t& RecNo);
    // Repair: a new index over every used page of the file that is a record page of this
    // table; the record count becomes the sum of their records. A page that cannot be read is
    // left out.
    void RebuildRecordPageIndex(int32_t SessionID);
    // 20292 when the index's counts do not add up to the record count.
    void ValidateRecordPageIndex(int32_t SessionID);

    // Whether a page fetched for this table is one of its record pages. In repair mode and in
    // files older than version 2.99 (whose pages name no owner) every page is.
    bool IsTableRecordPage(const TSKNPage& Page) const;

    int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
    int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
    int32_t TableID() const { return FTableID; }
    TSKNTableData* TableData() const { return LTableData; }
    TSKNInternalDBTransactedAccessFile* MostUpdatedFile() const { return LMostUpdatedFile; }
    TSKNDiskRecordPageIndex& RecordPageIndex() { return *FRecordPageIndex; }
    const std::vector<int64_t>& LastAutoIncValues() const { return FLastAutoIncValues; }

private:
    // The pages the record-page index lists, in order.
    std::vector<int32_t> ListedPages(int32_t SessionID);
    // The page of a record ID held for the operation, or nullptr when the ID cannot name a
    // record page of this table (a page number outside the file, a map page, a page of
    // another kind or owner).
    TSKNPage* GetTablePage(int32_t SessionID, int32_t PageNo);
    TSKNSmallRecordPage RecordPage(TSKNPage* Page) const;
    // A page that the index lists, held: 30840 when it is no record page of this table.
    TSKNPage* GetListedPage(int32_t SessionID, int32_t PageNo);
    // Copies the record into the navigation (converted, when it asks for the record) and marks
    // the read a success.
    void ReturnRecord(const TSKNSmallRecordPage& Page, const TSKNPageItemID& RecordID,
                      int32_t NotReadCode, TSKNNavigationInfo& NavigationInfo) const;
    // The first record of the first listed page / the last of the last one.
    // GetRecordBuffer: a page read on the way is copied into Copy (nullptr: none is).
    void Navigate(int32_t SessionID, TSKNNavigationInfo& NavigationInfo, TSKNRecordPageCopy* Copy);
    // The step to the next / prior record within the page Copy holds, read from the copy;
    // false, with nothing changed, where the copy does not hold or the step leaves the page.
    bool StepInPageCopy(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                        const TSKNRecordPageCopy& Copy) const;
    // Copies the data area of the page the session holds into Copy (nothing for nullptr),
    // with what it was read under.
    void KeepPageCopy(int32_t SessionID, const TSKNPage& Page, TSKNRecordPageCopy* Copy) const;
    void ReadFirstRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                         TSKNRecordPageCopy* Copy);
    // The first record from RecordID on (the first of PageNo when OnFirst), page after page,
    // whose stored bytes pass the navigation's pretest; grrEOF past the last page.
    void ReadPassingRecord(int32_t SessionID, int32_t PageNo, bool OnFirst, int32_t NotReadCode,
                           TSKNNavigationInfo& NavigationInfo);
    void ReadLastRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                        TSKNRecordPageCopy* Copy);
    void ReadNextRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                        TSKNRecordPageCopy* Copy);
    // A walk forward steps from PageNo to NextPageNo: where it walks on from page to page and
    // the cache lacks NextPageNo, the record pages listed next are read ahead in one read
    // (SKNSetRecordPageReadAhead).
    void ReadAheadFrom(int32_t SessionID, int32_t PageNo, int32_t NextPageNo);
    void ReadPriorRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                         TSKNRecordPageCopy* Copy);
    void ReadCurrentRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo);
    // Reads of records by their IDs (an index walked in its order) that come to PageNo, a
    // page the cache lacks, straight from the page the table lists before it, after coming to
    // that page the same way: the pages listed next are read ahead in one read, as a walk
    // forward reads them (SKNSetRecordPageReadAhead).
    void ReadAheadOfRecordAt(int32_t SessionID, int32_t PageNo);
    // The record page the table lists after PageNo, taken from the pages the last read ahead
    // listed where they still hold (SKNSetNextPagesFromReadAheadList), else asked of the index;
    // false past the last one.
    bool RecordPageAfter(int32_t SessionID, int32_t PageNo, int32_t& NextPageNo);
    // The first / last record of a page the index lists, held while it is read.
    void ReadEdgeRecordOfPage(int32_t SessionID, int32_t PageNo, bool First, int32_t NotReadCode,
                              TSKNNavigationInfo& NavigationInfo, TSKNRecordPageCopy* Copy);
    // One page for the rebuild: its record count when it is a used record page of this table.
    bool CountRecordsOfPage(int32_t SessionID, int32_t PageNo, int64_t& Count);

    std::unique_ptr<TSKNDiskRecordPageIndex> FRecordPageIndex;
    TSKNDiskPageManager* LPageManager;
    TSKNBaseFieldManager* LFieldManager;
    TSKNInternalDBTransactedAccessFile* LMostUpdatedFile;
    TSKNTableData* LTableData;
    int32_t FTableID;
    int32_t FMaxRecordsOnPage = 0;
    std::vector<int64_t> FLastAutoIncValues;
    int32_t FDiskRecordBufferSize = 0;
    std::vector<uint8_t> FTempDiskRecordBuffer;
    // The page the last step forward from page to page came to (-1: none).
    int32_t FForwardEnteredPageNo = -1;
    // The page of the last record read by its ID, and whether that read came to it from the
    // page the table lists before it.
    int32_t FCurrentPageNo = -1;
    bool FCurrentPageStepped = false;
    // The pages a read ahead listed, each the one the table lists after the one before it,
    // with what they were listed under: no page of the store added, removed, committed or
    // cancelled since, no record of the table changed, the same session.
    struct TListedAhead {
        std::array<int32_t, 64> Pages{};  // TSKNPageManager::MaxReadAheadPages
        int32_t Count = 0;
        // Where the last page taken from them stood.
        int32_t At = 0;
        int32_t SessionID = -1;
        int32_t TableState = 0;
        uint64_t PageListStamp = 0;
        uint64_t StoreSerial = 0;
    } FListedAhead;
};
