// The disk table kind: the shared object of one table kept in a database file. Besides its
// record and BLOB pages and its index pages, a table has three internal files: its table-locks
// file, its metadata file (the definitions of fields, indexes and constraints and the roots of
// its two page indexes, compressed) and its most-updated file (autoincrement counters, table
// state and record count, which other sessions and processes read to see that it changed). The
// table list names the table with its ID and the first pages of the three files.
// Invariants: the managers and the three file objects exist exactly while a cursor has the table
// open (or while create, delete or empty runs); the table list changes only under the
// database's table-list lock, and session -2's page changes are applied (or cancelled) before
// that lock goes; a record change that fails leaves the counters as they were.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/core/lock_types.h"
#include "engine/storage/tables/table_data.h"

class TSKNDiskBlobManager;
class TSKNDiskDatabaseData;
class TSKNDiskPageManager;
class TSKNDiskRecordManager;
class TSKNInternalDBTransactedAccessFile;
class TSKNTableLocksFile;
class TSKNTemporaryPageManager;

// Tries and pauses of a cursor's table lock at open, and of a read's short ltS lock.
inline constexpr int32_t SKNOpenTableLockTryCount = 50;
inline constexpr int32_t SKNOpenTableLockDelayMS = 100;
inline constexpr int32_t SKNReadLockTryCount = 2250;
inline constexpr int32_t SKNReadLockDelayMS = 40;

// Seeks that ask whether a unique index's keys repeat (TSKNTableData::AskKeysRepeat) before
// it is read through: one for this many records of its table. A read costs some tens of
// instructions an entry, a trusted seek saves a search for the end of its range (some
// hundreds to thousands), so the seeks made untrusted cost at most about what the read does.
inline constexpr int64_t SKNRecordsPerKeysRepeatAsk = 16;

// Whether a table opened from its file reads every unique index through for repeated keys at
// once (true), or each when a seek that trusts one record a key first asks (false, the
// default). For tests and benchmarks that compare both ways.
void SKNSetKeysRepeatReadAtOpen(bool Value);
// How many tables were opened leaving the reads to the seeks that ask (engine/sql/fast_paths.h).
int64_t SKNKeysRepeatReadWhenAskedRuns();

class TSKNDiskTableData : public TSKNTableData {
public:
    // Closed: no managers, no files, no table ID.
    explicit TSKNDiskTableData(TSKNDiskDatabaseData* DatabaseData);
    // Frees the managers, the temporary index pages and the file objects; never raises.
    ~TSKNDiskTableData() override;

    // ---- Managers ----
    // 20142 without fields.
    void CreateRecordManager() override;
    void CreateFieldManager(TSKNFieldDefs& FieldDefs) override;
    // Temporary indexes go to a new temporary page store of the table.
    void CreateIndexManager(TSKNIndexDefs& IndexDefs) override;
    // 30040 for a foreign key or an unknown kind, before anything is taken over.
    void CreateConstraintManager(TSKNConstraintDefs& ConstraintDefs) override;
    // The base step, then the same for the temporary page store (outside a transaction).
    void ApplyChanges(int32_t SessionID, bool InTransaction) override;
    void CancelChanges(int32_t SessionID, bool InTransaction) override;

    // ---- Table maintenance ----
    // 20128 without fields (nothing is written then). The table's files, page indexes and
    // indexes are made for session -2 under the table-list lock and applied at once; a failure
    // cancels all of it.
    void CreateTable(TSKNCursor* Cursor, TSKNFieldDefs& FieldDefs, TSKNIndexDefs& IndexDefs,
                     TSKNConstraintDefs& ConstraintDefs) override;
    // Removes the table's pages and files and then its table-list entry. A table whose pages are
    // damaged still goes from the list; a table that another cursor or user has open, or a
    // table list that cannot be locked, stops the delete with that error and the table stays.
    void DeleteTable(TSKNCursor* Cursor, bool DesignMode) override;
    // Every record and BLOB value gone, counters reset; the cursor must be able to open the
    // table exclusively.
    void EmptyTable(TSKNCursor* Cursor) override;
    // The cursor must be able to open the table exclusively; the new name must be free.
    void RenameTable(const std::string& NewTableName, TSKNCursor* Cursor) override;
    // 20242 when the cursor asks for exclusive access while other cursors have the table open;
    // 20208 / 20209 when its table lock (ltX / ltIS) cannot be had. A failure leaves the cursor
    // in the cursor list: the caller closes it.
    void OpenTable(TSKNCursor* Cursor) override;
    // The last cursor tears the object down to the closed state.
    void CloseTable(TSKNCursor* Cursor) override;
    void RenameField(const std::string& FieldName, const std::string& NewFieldName) override;
    void AddIndex(TSKNIndexDef& IndexDef, TSKNCursor* Cursor) override;
    void DeleteIndex(int32_t IndexID, TSKNCursor* Cursor) override;
    bool DeferIndexBuilds(TSKNCursor* Cursor) override;
    bool TakePagesInRuns(int32_t Pages) override;
    void BuildDeferredIndexes(TSKNCursor* Cursor) override;
    void AskKeysRepeat(TSKNCursor* Cursor, int32_t IndexID, bool AtOnce, bool InRead) override;

    // ---- Record bitmaps: bit PageNo x MaxRecordsOnPage + PageItemNo ----
    // (last record page + 1) x MaxRecordsOnPage; 1 for a table without record pages.
    int64_t GetRecordBitmapSize(int32_t SessionID) override;
    int64_t RecordIDToBitNo(const TSKNPageItemID& RecordID) override;
    TSKNPageItemID BitNoToRecordID(int64_t BitNo) override;

    // ---- BLOBs ----
    void ClearBlobsCacheInRecordBuffer(uint8_t* Buffer) override;
    void OwnBLOBsOfCopy(uint8_t* Copy) override;
    void WriteBLOBFieldToRecordBuffer(TSKNCursor* Cursor, int32_t FieldNo,
                                      TSKNStream* BLOBStream) override;
    // A changed value keeps its cache entry.
    void ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) override;
    // Every BLOB field's cache entry goes, changed or not (an edit given up).
    void ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer) override;
    // A new value for bomWrite, a cursor without a record or a null field; else the stored
    // value. 20149 for a block size of 0, 20248 for a negative size.
    TSKNStream* InternalCreateBlobStream(TSKNCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                         TSKNBLOBOpenMode OpenMode) override;
    // BLOBDescriptor points at a TSKNBLOBDescriptor whose StartPosition carries the size of the
    // stored form; pBlobData points at the cached bytes (no copy).
    void GetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                           void*& BLOBDescriptor, void*& pBlobData) override;
    void SetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                           void*& BLOBDescriptor, void*& pBlobData) override;
    void FreeDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                            void*& BLOBDescriptor, void*& pBlobData) override;

    // ---- Records ----
    // A record that cannot be stored answers False; a failure of the file (I/O, damage) is
    // raised, and outside a transaction the session's page changes are cancelled first, so a
    // half-done change never reaches the file.
    bool InsertRecord(TSKNCursor*& Cursor) override;
    // Afterwards the cursor stands on the next record of its view, else the prior one, else
    // at its first position.
    bool DeleteRecord(TSKNCursor* Cursor) override;
    bool UpdateRecord(TSKNCursor* Cursor) override;
    // In multi-user mode each read runs under a short ltS lock with the most-updated
    // information reloaded: grrError from GetRecordBuffer, and 20214, 20215, 20216, 20217,
    // 20218, 20219, 20220 from the others, when the lock cannot be had.
    TSKNGetRecordResult GetRecordBuffer(TSKNCursor* Cursor,
                                        TSKNGetRecordMode GetRecordMode) override;
    bool Locate(TSKNCursor* Cursor, TSKNExpression* SearchExpression) override;
    bool FindKey(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition) override;
    bool FindKeyRecord(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition,
                       TSKNGetRecordResult& Read) override;
    bool ReadFieldsFromIndexEntries(TSKNCursor* Cursor, int32_t IndexID,
                                    std::span<const int32_t> FieldNos, bool Backward,
                                    const TIndexEntryVisit& Each, bool CutToo) override;
    void SetRecNo(TSKNCursor* Cursor, int64_t RecNo) override;
    int64_t GetRecNo(TSKNCursor* Cursor) override;
    void InternalSetRecNo(TSKNCursor* Cursor, int64_t RecNo) override;
    int64_t InternalGetRecNo(TSKNCursor* Cursor) override;
    int64_t InternalGetRecordCount(TSKNCursor* Cursor) override;
    int64_t LastAutoincValue(int32_t FieldNo, TSKNBaseSession* Session) override;
    void Rollback(int32_t SessionID) override;
    int32_t ScanCostPageDataSize() const override;

    // ---- Locks of the table (in multi-user mode only; otherwise True at once) ----
    bool LockTable(int32_t SessionID, TSKNLockType LockType, int32_t TryCount, int32_t DelayMS,
                   bool AllowXIRWAfterSIRW) override;
    bool UnlockTable(int32_t SessionID, TSKNLockType LockType, bool IgnoreIfNoLock) override;
    bool LockRecord(int32_t SessionID, const TSKNPageItemID& RecordID, int32_t TryCount,
                    int32_t DelayMS) override;
    bool UnlockRecord(int32_t SessionID, const TSKNPageItemID& RecordID) override;
    // True outside multi-user mode.
    bool IsRecordLocked(int32_t SessionID, const TSKNPageItemID& RecordID) override;

    // ---- Most-updated information ----
    // Reads it when the session has not read it under its current locks. 20176 when the
    // most-updated file is not open.
    void LoadMostUpdated(int32_t SessionID) override;
    void SaveMostUpdated(int32_t SessionID);
    // While held (nested holds count), a record change outside multi-user mode whose pages wait
    // for its batch or transaction leaves the most-updated information in memory rather than
    // writing it for every record; the last release writes it once. Nothing reaches the file
    // before the batch or transaction applies its pages, and the information is written before
    // they are applied (ApplyChanges), so the file never holds records without their counters.
    // A read of the information from the file (LoadMostUpdated) writes it first; a cancel of
    // the session's pages drops it with them.
    void HoldCounters();
    // Raises what the write raises; the hold ends all the same.
    void ReleaseCounters();
    // Whether a record change left the most-updated information unwritten.
    bool CountersUnsaved() const { return FCountersUnsaved; }

    // Frees the object when no cursor has it open.
    // REQUIRES: the object is owned by its database object's table list; nothing uses it after.
    void FreeIfNoCursorsConnected();

    int32_t TableID() const { return FTableID; }
    bool Exclusive() const { return FExclusive; }
    int32_t LastUsedTableState() const { return FLastUsedTableState; }
    TSKNDiskRecordManager* DiskRecordManager() const;
    TSKNDiskBlobManager* BlobManager() const { return FBlobManager.get(); }
    TSKNTemporaryPageManager* TemporaryPageManager() const { return FTemporaryPageManager.get(); }
    TSKNTableLocksFile* TableLocksFile() const { return FTableLocksFile.get(); }
    // First pages of the three internal files; -1 while closed.
    int32_t LocksFilePageNo() const;
    int32_t MetadataFilePageNo() const;
    int32_t MostUpdatedFilePageNo() const;

private:
    class TTableListLock;
    class TExclusiveCursor;
    class TGuardedRead;
    class TWorkWithTable;

    TSKNDiskDatabaseData& DiskDatabase() const;
    // 30700 while the table is closed.
    TSKNDiskBlobManager& OpenBlobManager() const;
    TSKNDiskPageManager& DiskPageManager() const;
    bool IsMultiUser() const;
    // The database's page store becomes the table's.
    void TakePageManager();
    void LoadMetadata(int32_t SessionID);
    void SaveMetadata(int32_t SessionID);
    void CreateBlobManager();
    // The first cursor's open: the table's entry, files and managers.
    void LoadTable(TSKNCursor* Cursor);
    void RepairLoad(int32_t SessionID);
    // Raises 30704 naming what FBlobsNotFreed counts, and clears it; nothing when it is empty.
    void RaiseBlobsNotFreed(const char* Done);
    void TakeCursorTableLock(TSKNCursor* Cursor);
    // Frees the managers, the temporary page store and the file objects; never raises.
    void FreeTableObjects() noexcept;
    void FreeFileObjects() noexcept;
    // The three file objects, closed, over the database's page store.
    void MakeFileObjects();
    // Deletes the table's contents, indexes and files for the delete.
    void DeleteTableContents(TSKNCursor* Cursor);
    // After a record change that failed: the counters take the values Counters holds (as
    // AssembleMostUpdated gave them before the change), and outside a transaction the session's
    // page changes go (a batch's earlier ones too, so the counters are then read again).
    void CancelAfterFailure(TSKNCursor* Cursor, const std::vector<uint8_t>& Counters) noexcept;
    // After an update whose new entries no index took: the record as it was (the cursor's
    // edit buffer) is stored again and every index takes its entry back.
    void RestoreRefusedUpdate(TSKNCursor* Cursor) noexcept;
    // The most-updated information as the managers hold it now, and the reverse.
    std::vector<uint8_t> AssembleMostUpdated() const;
    // The same into Buffer, whose room is kept for the next record change.
    void AssembleMostUpdatedInto(std::vector<uint8_t>& Buffer) const;
    void TakeMostUpdated(const uint8_t* Buffer, int32_t Size);
    // A record change of the cursor: the checks of the record manager and the cursor's buffer
    // (each code raised when missing), in multi-user mode the most-updated information
    // reloaded (ReloadFirst) and the temporary indexes synchronised, then Change (SessionID,
    // Buffer), and when it answers True the most-updated information saved and, outside a
    // batch, the changes applied. A failure on the way is passed on after CancelAfterFailure.
    template <typename TChange>
    bool ChangeRecord(TSKNCursor* Cursor, int32_t ManagerMissingCode, int32_t BufferMissingCode,
                      bool ReloadFirst, TChange Change);
    // Steps of every guarded read in multi-user mode.
    void SynchronizeTemporaryIndexes(TSKNCursor* Cursor);
    // FIndexManager->FindRepeatedKeys for the index IndexID (every one for -1), through what
    // the database knows from earlier opens (not while repairing); ReadUnknown false reads
    // nothing and leaves an index not known marked so.
    void FindRepeatedKeys(int32_t SessionID, int32_t IndexID, bool ReadUnknown);

    int32_t FTableID = 0;
    // The room of the most-updated information a record change saves and the counters it
    // keeps to go back to: one allocation for the table, not two per record.
    std::vector<uint8_t> FMostUpdatedRoom;
    std::vector<uint8_t> FCountersRoom;
    std::unique_ptr<TSKNTableLocksFile> FTableLocksFile;
    std::unique_ptr<TSKNInternalDBTransactedAccessFile> FTableMetadataFile;
    std::unique_ptr<TSKNInternalDBTransactedAccessFile> FTableMostUpdatedFile;
    std::unique_ptr<TSKNDiskBlobManager> FBlobManager;
    // What the last emptying or deletion could not free, until it is reported.
    TSKNDamageReport FBlobsNotFreed;
    std::unique_ptr<TSKNTemporaryPageManager> FTemporaryPageManager;
    bool FExclusive = false;
    bool FIsChangingTableList = false;
    int32_t FLastUsedTableState = -1;
    // The seeks that asked whether a unique index's keys repeat before it was read through,
    // by index ID (AskKeysRepeat); from the table's load.
    std::map<int32_t, int64_t> FKeysRepeatAsks;
    // Holds of the most-updated information (HoldCounters) and whether a change left it
    // unwritten, for which session.
    int32_t FCountersHeld = 0;
    bool FCountersUnsaved = false;
    int32_t FUnsavedCountersSessionID = 0;
    // The multi-user page cache's number for this load of the table's definitions: a table
    // another connection changed while nothing here had it open is a new load, so no page
    // stamped under the old one is taken unread.
    uint64_t FTableLoad = 0;
};
