// The page store of an open database file: creates and opens the file, keeps in-memory
// copies of its header areas, reads and writes whole pages (advancing each page's version
// counter) and regions of pages, takes the byte-range locks through which processes share
// the file, hands out object IDs and grows and shrinks the file. Page numbers come from the
// free-space maps. The file's WriteChangesState is 1 exactly while a commit writes its pages,
// and a commit overwrites no page before the commit journal holds that page's prior image: a
// commit that never finished is undone from its journal under the header lock (at the next
// open, commit or allocation, or before another process reads), so the file is again exactly as
// after the last commit. The pages a transaction takes are recorded beside the file until its
// commit's journal answers for them, so a process that dies with a transaction open leaks none.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/core/memory.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/file/page_encryption.h"
#include "engine/storage/file/storage_options.h"
#include "engine/storage/file/table_pages_cache.h"

class TSKNCommitJournal;
class TSKNDatabaseFreeSpaceManager;
class TSKNTakenPages;

// Pages handed out from runs taken together, since the process started (every manager).
int64_t SKNPagesTakenInRuns();
// Pages a commit wrote in one write with others, since the process started (every manager).
int64_t SKNPagesWrittenTogether();
// Pages given back at an open because the maps had them in use and nothing held them (after a
// close that was not clean), since the process started (every manager).
int64_t SKNUnownedPagesGivenBack();

// Whether a read ahead reads each page asked for straight into its page's buffer, one read a
// run of pages with few pages between them, those few into a scratch block and the rest left
// unread (on by default); off, the whole span of page numbers is read into one block and each
// page copied from it. The pages read ahead so, on the calling thread.
extern std::atomic<bool> SKNReadAheadIntoPages;
extern constinit thread_local int64_t SKNReadAheadIntoPagesRuns;

// Whether a whole-file copy that takes a database file's place waits for the disk once, for the
// whole file before it takes the name (and for the folder after), leaving out the waits its
// creation and its writers' marks make on the way (on by default); off, every one of those waits
// too. The waits left out so, since the process started (every manager).
extern std::atomic<bool> SKNCopyWaitsOnceForDisk;
int64_t SKNCopyDiskWaitsLeftOut();

// While it lives, the file named FileName (as the managers that write it are given it) is such a
// copy: its maker brings it to the disk whole before it takes a database file's place, and a
// crash before that leaves a file that is removed and never read. Its managers then leave out
// their own waits for the disk (see SKNCopyWaitsOnceForDisk).
class TSKNCopyFlushedWhole {
public:
    explicit TSKNCopyFlushedWhole(std::string FileName);
    ~TSKNCopyFlushedWhole();
    TSKNCopyFlushedWhole(const TSKNCopyFlushedWhole&) = delete;
    TSKNCopyFlushedWhole& operator=(const TSKNCopyFlushedWhole&) = delete;

private:
    std::string FFileName;
};

// The bytes of one table's waiting room.
inline constexpr int32_t SKNWaitingRoomSize = 1 << 28;

class TSKNDiskPageManager : public TSKNPageManager {
public:
    // The lock waits come from Options (not owned; it must outlive this object), which the
    // database file gets too; the defaults when it is nullptr.
    explicit TSKNDiskPageManager(const TSKNStorageOptions* Options = nullptr);
    // Closes the file; never raises.
    ~TSKNDiskPageManager() override;

    int32_t GetPageCount() override;
    // The file's page count in the in-memory header, to which this manager's allocations are
    // written. CurrentPageNoLimit reads the header again in multi-user mode (other connections
    // grow the file), and answers INT32_MAX when its lock cannot be had at once.
    int32_t PageNoLimit() override;
    int32_t CurrentPageNoLimit() override;
    // Whether the file's pages could hold Bytes bytes of page data: the in-memory header's page
    // count answers first, the file's own size (other connections grow it) when that is too
    // small. Takes no lock, so it answers the same while another connection holds the header.
    bool CanHoldPageData(int64_t Bytes);
    bool IsPageTableStateValid(int32_t SessionID, TSKNPage& Page) override;
    void SetPageTableState(int32_t SessionID, TSKNPage& Page) override;
    void InternalAddPage(TSKNPage& Page) override;
    void InternalRemovePage(int32_t PageNo) override;
    // New pages taken from the maps Pages at a time (one header lock, header write and map
    // write a run) and handed out one by one in the order single takings give (1: one by one,
    // the default). Runs are only taken while the file has one user; the pages of a run not
    // handed out yet go back when the file closes, a page is removed or runs end (raising what
    // giving them back raises), and stay recorded as this connection's until then, so a death
    // leaks none of them.
    void SetPageRunLength(int32_t Pages);
    int32_t PageRunLength() const { return FPageRunLength; }
    // Pages taken in runs and not handed out yet.
    size_t PagesLeftInRun() const { return FRunPages.size() - FRunNext; }
    // False (State set to released, image cleared) when the whole page cannot be read.
    bool InternalReadPage(TSKNPage& Page) override;
    // One read of the file for the span of the pages; a page outside the file's pages, a map
    // page, or one the file's end cuts short is not read.
    void InternalReadPages(TSKNPage* const* Pages, int32_t Count, bool* Read) override;
    void InternalWritePage(TSKNPage& Page) override;
    // While pages are taken in runs (a file filled by one user), pages written in the clear go
    // in one write, through a copy of their images side by side; else, and encrypted pages,
    // one by one.
    void InternalWritePages(TSKNPage* const* Pages, int32_t Count, int32_t& Written) override;
    int32_t InternalReadPageState(int32_t PageNo) override;
    void RemovePage(int32_t SessionID, int32_t PageNo) override;
    TSKNPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType,
                      bool SynchronizeAllowed) override;
    // A commit that is not durable.
    void ApplyChanges(int32_t SessionID) override;
    // Writes the session's changes: the journal, the header marked mid-commit, the pages, the
    // header marked committed, then the journal goes. Durable: the journal, the mid-commit
    // header and the pages each reach the disk before what follows them is written, and the
    // committed header before this returns, so the commit outlives a crash of the system and not
    // only one of the process. A failure before the mid-commit header changes nothing; one after
    // it undoes the commit from the journal where it can and sets the repair-needed mark.
    // Answers whether the session had anything to write (and so, with Durable, whether its
    // changes are on the disk now).
    bool ApplyChanges(int32_t SessionID, bool Durable);
    // 30560 once the mark is set: a commit of this open file failed, so pages this process
    // holds may be ahead of the file. Only opening the file again clears it. A commit of
    // another process that died is undone without it: the others go on.
    void CheckCommitsAllowed() const;
    bool RepairMarked() const { return FRepairMarked; }

    // Creates the file as a whole: it is built under a name of its own in the same folder and
    // takes its place, flushed, in one step, so a crash leaves the old file or the new one,
    // never a part. A file of that name that another handle has open is left as it is (10461).
    // 20237, before any file is made, for a page size below SKNMinPageSize or an extent size
    // the maps cannot address; opening refuses such a file with the same code.
    void CreateAndOpenDatabase(const std::string& DatabaseFileName, const TSKNPassword& Password,
                               uint16_t PageSize, uint16_t ExtentPageCount);
    // The two halves of CreateAndOpenDatabase, for a creator that commits the file's first
    // contents before it takes its place: Begin leaves the manager open on the file under its
    // temporary name; Finish flushes it and moves it into place. Closing before Finish deletes
    // it and leaves the old file as it was.
    void BeginCreateDatabase(const std::string& DatabaseFileName, const TSKNPassword& Password,
                             uint16_t PageSize, uint16_t ExtentPageCount);
    void FinishCreateDatabase();
    void OpenDatabase(const std::string& DatabaseFileName, const TSKNPassword& Password,
                      bool& ReadOnly, bool& RepairNeeded, bool Exclusive, bool& MultiUser);
    void CloseDatabase();

    // Count bytes at Offset of a page, straight to or from the file: no cache, no CRC, no
    // encryption. 10476 / 10477 when the region runs past the page. Bytes past the end of
    // the file read as zeros.
    void ReadPageRegion(void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count);
    void WritePageRegion(const void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count);
    void InternalWritePageState(int32_t PageNo, int32_t PageState);
    void WriteEmptyPage(int32_t PageNo);

    // The arguments are accepted and not used: the waits are the options' header-lock waits.
    int32_t GetNextObjectID(int32_t TryCount, int32_t DelayMS);
    void InitObjectID(int32_t TryCount, int32_t DelayMS);

    // Grows the file and the in-memory page count (the caller writes the header).
    void ExtendFile(int32_t PageCount);
    // Shrinks the file and writes the header.
    void TruncateFile(int32_t PageCount);
    // Cuts the pages after the last used one; 20237 when the header's page counts are damaged.
    void TruncateDatabase();

    bool LockDBHeader();
    bool UnlockDBHeader();
    bool LockTables();
    bool UnlockTables();
    bool LockFreeSpaceManager();
    bool UnlockFreeSpaceManager();
    bool LockLastObjectID();
    bool UnlockLastObjectID();
    bool LockPageByte(int32_t PageNo, int32_t Offset);
    bool UnlockPageByte(int32_t PageNo, int32_t Offset);
    bool IsPageByteLocked(int32_t PageNo, int32_t Offset);
    bool IsPageRegionLocked(int32_t PageNo, int32_t Offset, int32_t Count);
    // Count bytes of a page from Offset, locked or unlocked in one step.
    bool LockPageRegion(int32_t PageNo, int32_t Offset, int32_t Count);
    bool UnlockPageRegion(int32_t PageNo, int32_t Offset, int32_t Count);
    // Bytes of a table's waiting room (the table named by the first page of its locks file),
    // which sessions hold while they wait for one of the table's locks. The rooms lie far past
    // the end of any database file and nothing is ever stored there: they are lock targets only.
    // REQUIRES: LocksFilePageNo >= 0, 0 <= ByteNo and ByteNo + Count <= SKNWaitingRoomSize.
    bool LockWaitingRoomByte(int32_t LocksFilePageNo, int32_t ByteNo);
    bool UnlockWaitingRoomByte(int32_t LocksFilePageNo, int32_t ByteNo);
    bool IsWaitingRoomRegionLocked(int32_t LocksFilePageNo, int32_t ByteNo, int32_t Count);

    void ReadDBHeader();
    // The header read before the file is changed, under the header lock: a header marked
    // mid-commit outside this manager's own commit belongs to a commit that died (a live one
    // holds the lock), and when its journal is whole the commit is undone first and this
    // process's cached pages dropped. Without a whole journal the header is left as it is.
    void ReadDBHeaderForChange();
    // In multi-user mode, before pages that another process's commit may have written are read
    // (a table lock was just granted): while the header is marked mid-commit, the header lock
    // is waited for (a live commit holds it to its end) and a commit whose writer died is then
    // undone, so no process ever reads a page of a commit that did not finish. One read of the
    // header when no commit is under way. "Database is locked" (20236) when the wait runs out.
    void SettleInterruptedCommit();
    // Under the header lock, with the header just read, before the free-space maps change: the
    // file is marked as changed by a writer that has not closed it cleanly (the mark reaches
    // the disk before the change does), and this manager counts among the file's writers until
    // it closes. The last writer to close clears the mark once its changes are on the disk.
    // Nothing for a file opened for reading, one not yet in its place, or in design-time mode.
    void MarkChangesUnderWay();
    // Whether the file holds a page in use at that number: one with a page's signature that is
    // not marked released. Every page set free is marked released first (or cut off the file),
    // so a page the maps call free never is one. Reads the file straight.
    bool HoldsPageInUse(int32_t PageNo);
    // Whether this manager is writing a commit (or undoing one) right now.
    bool CommitInProgress() const { return FCommitRunning || FRollingBack; }
    void WriteDBHeader(bool CheckState);
    void ReadCryptoHeader();
    void WriteCryptoHeader();
    void ReadLockedBytes();
    void WriteLockedBytes();
    // The file position of a page (10471 for a negative number).
    int64_t GetPageOffset(int32_t PageNo) const;

    TSKNDatabaseFile& DatabaseFile() { return *FDatabaseFile; }
    const TSKNDatabaseFile& DatabaseFile() const { return *FDatabaseFile; }
    TSKNDBHeader& DBHeader() { return FDBHeader; }
    const TSKNCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
    const TSKNLockedBytes& LockedBytes() const { return FLockedBytes; }
    const TSKNPassword& Password() const { return FPassword; }
    // Another password (or cipher) for the pages written and read from now on; the page cipher
    // keyed with the old one is wiped.
    void SetPassword(const TSKNPassword& Value);
    bool IsOpened() const { return FDatabaseFile->IsOpened(); }
    int64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
    int64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }
    int64_t OffsetToLockedBytes() const { return FOffsetToLockedBytes; }
    int64_t OffsetToLastObjectID() const { return FOffsetToLastObjectID; }
    TSKNDatabaseFreeSpaceManager* FreeSpaceManager() const {
        return FDatabaseFreeSpaceManager.get();
    }
    // Decides, in multi-user mode, whether a cached page of a table may be reused as it is.
    TSKNDiskTablePagesCacheManager& TablePagesCacheManager() { return *FTablePagesCacheManager; }
    bool Exclusive() const { return FExclusive; }
    bool Encrypted() const { return FDBHeader.Encrypted != 0; }
    const TSKNStorageOptions& Options() const { return *LOptions; }

private:
    friend class TSKNDesignTimeAccess;

    void ResetOffsets(int64_t BaseOffset);
    void CheckOpenedFor(int32_t NativeErrorCode) const;
    void CheckHeaderValues() const;
    void CheckHeaderPageCounts() const;
    // Proves the password with the control block; the file's algorithm becomes the password's.
    void CheckPassword();
    bool IsMapPage(int32_t PageNo) const;
    // The read ahead's two ways (SKNReadAheadIntoPages), each setting Read[i] for a page that
    // now holds what InternalReadPage would give it; and what both ways share.
    void ReadPagesInPlace(TSKNPage* const* Pages, int32_t Count, bool* Read);
    void ReadPagesThroughSpan(TSKNPage* const* Pages, int32_t Count, bool* Read);
    bool ReadAheadTakes(int32_t PageNo, int32_t Limit) const;
    void SettleReadAheadPage(TSKNPage& Page, bool& Read);
    // Pages between two pages asked for that one read takes along rather than the two pages
    // being read apart: a call of the system costs about what copying a page does. (A table
    // whose indexes grew with it has its record pages every second or third page.)
    static constexpr int32_t MaxPagesSkippedInARead = 1;
    // A write into a map page that does not come from the free-space maps themselves.
    void ForgetKeptMapPage(int32_t PageNo);
    bool IsEncryptedPage(const TSKNPage& Page) const;
    // What a page read whole from the file goes through before it is used: an encrypted page
    // is decrypted and its CRC checked (30446, with State set to released, when it fails).
    void DecodeReadPage(TSKNPage& Page);
    // In multi-user mode, before a page is read from the file outside this manager's own header
    // lock: a commit of another process that died is undone first (SettleInterruptedCommit's
    // rule, kept by the page store itself), so no caller builds on a page of it.
    void SettleBeforeRead();
    // The header's mid-commit mark as the file holds it now, read without the header lock.
    bool HeaderMarkedMidCommit();
    // The version a page carries in the file (raising when it cannot be read).
    int32_t ReadStoredPageState(int32_t PageNo);
    bool ReadOnlyProbe(const std::string& FileName, bool& MultiUser);
    // The open file's page cipher, keyed with the password on first use and kept until the
    // file closes or the password changes; nullptr when the key cannot be set up.
    TSKNPageCipher* PageCipher();
    void ForgetPageCipher();
    // The limit of the changed pages a session keeps in memory, from the options' memory.
    void LimitTransactionMemory();
    void SetFileSizeForPages(int32_t TotalPageCount);

protected:
    const uint8_t* SealSpilledImage(TSKNPage& Page, bool& Sealed) override;
    void UnsealSpilledImage(TSKNPage& Page) override;

private:
    // The commit's steps, in the order a commit takes them.
    void WriteCommitJournal(int32_t SessionID);
    std::vector<int32_t> PagesToJournal(const TSKNSessionPageInfo& Info,
                                        const std::vector<int32_t>& Allocated) const;
    void JournalPriorImages(const std::vector<int32_t>& Pages);
    void MarkCommitInProgress();
    void FinishCommit();
    // Records the pages the session's transaction took as no longer this connection's.
    void DropTakenPages(int32_t SessionID);
    void AbandonCommit(int32_t SessionID) noexcept;
    // Raises 30563 for a page the running commit may not overwrite: one whose prior image is
    // not in the journal and that the transaction did not take itself.
    void CheckJournalled(int32_t PageNo) const;
    // Under the header lock, with the header just read: puts back the prior images of a whole
    // journal that belongs to the commit the header says was interrupted, with the header as
    // it was, gives back the pages that transaction took, clears the mark in the header and
    // deletes the journal. False, with nothing done, when there is no such journal. OwnCommit:
    // the commit that failed in this manager, whose committed header may be written already.
    bool RollBackInterruptedCommit(bool OwnCommit = false);
    // At open, for a file opened for writing: the interrupted commit undone, or a stale journal
    // deleted.
    void RecoverAtOpen(bool& RepairNeeded);
    // Keeps the file that a new one replaces from every other opener until it is replaced;
    // 10461 when another handle has it open already.
    void HoldFileToReplace(const std::string& FileName);
    // Removes what creations of the database that were killed before their file took its place
    // left beside it: files named as a creation names its file, this user's own, that no creator
    // holds open. Anything else stays. Never raises.
    static void RemoveDeadCreations(const std::string& DatabaseFileName) noexcept;
    // Removes what whole-file copies of the database (compaction, repair, password and settings
    // changes) that were killed left beside it: files named as SKNMakeDatabaseCopyFileName
    // names them, this user's own, no handle holds, empty or a database file, with the journal
    // and the unfinished creations of each. Anything else stays. Never raises.
    static void RemoveDeadCopies(const std::string& DatabaseFileName) noexcept;
    void ReleaseFileToReplace() noexcept;
    // At close: deletes the journal this manager's commits left cleared.
    void RemoveEmptyJournal() noexcept;
    // The record of the pages this connection took for transactions not yet committed, made on
    // first use; nullptr for a file not written through this manager or not yet in its place.
    TSKNTakenPages* TakenPages();
    // Under the header lock: gives back the pages that the transactions of dead connections
    // took and never committed.
    void GiveBackDeadTransactionsPages();
    // Those of the pages whose place in the file holds no page in use.
    std::vector<int32_t> PagesNoCommitWrote(const std::vector<int32_t>& Pages);
    // At close: gives back what transactions of this connection took and never committed (or,
    // when that fails, forgets the record and leaves them taken).
    void GiveBackTakenPages() noexcept;
    // Under the header lock, for a file marked as changed by a writer that never closed it
    // cleanly: gives back every page the maps have in use whose place in the file holds no page
    // in use and that no live connection's record of taken pages names (this one's and its
    // run's included). Such a page belongs to no table, index, BLOB chain or internal file: a
    // page reaches the file only with the commit that links it, and a page set free is marked
    // released first.
    void GiveBackUnownedPages();
    // A lock byte of the writers' range held for as long as this manager counts among the
    // file's writers (MarkChangesUnderWay), and whether another handle holds one.
    void TakeWriterByte();
    void ReleaseWriterByte() noexcept;
    bool OtherWritersPresent();
    // At close: the mark cleared when this is the last writer and the file is sound, after a
    // flush of everything written. Never raises: a mark left costs the next opener a search.
    void ClearChangesUnderWay() noexcept;
    // The next page of the run, taking a new run when it is used up.
    int32_t TakeFromRun();
    // Gives back the pages of the run not handed out yet (as GiveBackTakenPages, a failure
    // forgets the record and leaves them taken); ReturnRun raises the failure then.
    void GiveBackRun() noexcept;
    void ReturnRun();

    const TSKNStorageOptions* LOptions;
    std::unique_ptr<TSKNDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
    std::unique_ptr<TSKNDatabaseFile> FDatabaseFile;
    TSKNDBHeader FDBHeader;
    TSKNCryptoHeader FCryptoHeader;
    TSKNPassword FPassword;
    TSKNLockedBytes FLockedBytes;
    int32_t FLockDBHeaderCount = 0;
    bool FExclusive = false;
    std::unique_ptr<TSKNDiskTablePagesCacheManager> FTablePagesCacheManager;
    int64_t FOffsetToDBHeader = 0;
    int64_t FOffsetToCryptoHeader = SKNCryptoHeaderOffset;
    int64_t FOffsetToLockedBytes = SKNLockedBytesOffset;
    int64_t FOffsetToLastObjectID = SKNLastObjectIDOffset;
    int64_t FOffsetToFirstPage = SKNFirstPageOffset;
    std::unique_ptr<TSKNPageCipher> FPageCipher;
    // The encryption that made FPageCipher: a page cipher of another one is never used.
    TSKNPageEncryption* LPageCipherSource = nullptr;
    // An encrypted page is built here before it is written, so the cached image stays plain.
    TSKNMemoryBlock FEncryptedImage;
    // Where a page read from the file is decrypted and checked before the page gets it.
    TSKNMemoryBlock FDecryptedData;
    // Where InternalReadPages reads a span of pages before each is copied to its page, or the
    // pages between the pages asked for that a read takes along.
    TSKNMemoryBlock FReadAheadSpan;
    // Where InternalWritePages puts the images of a span of pages for its one write.
    TSKNMemoryBlock FWriteSpanImages;
    // Nesting of operations while the file is opened only around each access.
    int32_t FDesignAccessDepth = 0;
    bool FDesignAccessOpened = false;
    // The repair-needed mark (CheckCommitsAllowed).
    bool FRepairMarked = false;
    // The State of a mid-commit mark that SettleBeforeRead found no journal to undo.
    int32_t FUnsettledState = -1;
    bool FDurableCommit = false;
    // From the mid-commit header to the committed one; while undoing a commit.
    bool FCommitRunning = false;
    bool FRollingBack = false;
    // The running commit's journal, and the pages it may overwrite (sorted).
    std::unique_ptr<TSKNCommitJournal> FJournal;
    std::unique_ptr<TSKNTakenPages> FTakenPages;
    std::vector<int32_t> FJournalledPages;
    // The pages of the last run taken; those from FRunNext on are not handed out yet.
    int32_t FPageRunLength = 1;
    std::vector<int32_t> FRunPages;
    size_t FRunNext = 0;
    // A page was set free since the run was taken: the run goes back before the next taking.
    bool FRunStale = false;
    bool FJournalMade = false;
    // The byte of the writers' range this manager holds, -1 for none.
    int32_t FWriterByte = -1;
    // Pages this connection took stayed taken with no record of them (a give-back that failed):
    // the mark stays for an opener to give them back.
    bool FPagesLeftTaken = false;
    // While a new file is built under its temporary name: the name it takes, and a handle that
    // holds the file it replaces.
    std::string FCreatedFileName;
    int FReplacedFileHandle = -1;
};

// A new temporary copy of a database file beside it, made empty so that the name is the
// caller's alone: compaction, repair and the other whole-file copies build their new file under
// such a name, and a repair its working copy of the old one. The name is the database's, a dot,
// six letters or digits and ".tmp". 30973 when it cannot be made.
std::string SKNMakeDatabaseCopyFileName(const std::string& DatabaseFileName);

// Holds the database header lock for its lifetime: taken with the manager's header-lock wait,
// raising NativeErrorCode ("Database is locked") when it cannot be had, released on every path.
class TSKNDBHeaderLock {
public:
    TSKNDBHeaderLock(TSKNDiskPageManager& Manager, int32_t NativeErrorCode);
    ~TSKNDBHeaderLock();
    TSKNDBHeaderLock(const TSKNDBHeaderLock&) = delete;
    TSKNDBHeaderLock& operator=(const TSKNDBHeaderLock&) = delete;

private:
    TSKNDiskPageManager& FManager;
};

// While the engine runs in design-time mode the database file is open only around each
// access: the outermost operation opens it and closes it again. Otherwise nothing.
class TSKNDesignTimeAccess {
public:
    explicit TSKNDesignTimeAccess(TSKNDiskPageManager& Manager);
    ~TSKNDesignTimeAccess();
    TSKNDesignTimeAccess(const TSKNDesignTimeAccess&) = delete;
    TSKNDesignTimeAccess& operator=(const TSKNDesignTimeAccess&) = delete;

private:
    TSKNDiskPageManager& FManager;
    bool FActive = false;
};
