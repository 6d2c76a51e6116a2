// The page store of an open database file: creates and opens the file, keeps in-memory
// copies of its header areas, reads and writes whole pages (advancing each page's version
// counter) and regions of pages, takes the byte-range locks through which processes share
// the file, hands out object IDs and grows and shrinks the file. Page numbers come from the
// free-space maps. The file's WriteChangesState is 1 exactly while a commit writes its pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/file/database_file.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/file/page_encryption.h"
#include "engine/storage/file/storage_options.h"
#include "engine/storage/file/table_pages_cache.h"

class TSKNDatabaseFreeSpaceManager;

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
    bool IsPageTableStateValid(int32_t SessionID, TSKNPage& Page) override;
    void SetPageTableState(int32_t SessionID, TSKNPage& Page) override;
    void InternalAddPage(TSKNPage& Page) override;
    void InternalRemovePage(int32_t PageNo) override;
    // False (State set to released, image cleared) when the whole page cannot be read.
    bool InternalReadPage(TSKNPage& Page) override;
    void InternalWritePage(TSKNPage& Page) override;
    int32_t InternalReadPageState(int32_t PageNo) override;
    void RemovePage(int32_t SessionID, int32_t PageNo) override;
    TSKNPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType,
                      bool SynchronizeAllowed) override;
    void ApplyChanges(int32_t SessionID) override;

    void CreateAndOpenDatabase(const std::string& DatabaseFileName, const TSKNPassword& Password,
                               uint16_t PageSize, uint16_t ExtentPageCount);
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
    // Cuts the pages after the last used one.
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
    // Bytes of a table's waiting room (the table named by the first page of its locks file),
    // which sessions hold while they wait for one of the table's locks. The rooms lie far past
    // the end of any database file and nothing is ever stored there: they are lock targets only.
    // REQUIRES: LocksFilePageNo >= 0, 0 <= ByteNo and ByteNo + Count <= SKNWaitingRoomSize.
    bool LockWaitingRoomByte(int32_t LocksFilePageNo, int32_t ByteNo);
    bool UnlockWaitingRoomByte(int32_t LocksFilePageNo, int32_t ByteNo);
    bool IsWaitingRoomRegionLocked(int32_t LocksFilePageNo, int32_t ByteNo, int32_t Count);

    void ReadDBHeader();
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
    TSKNPassword& Password() { return FPassword; }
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
    // Proves the password with the control block; the file's algorithm becomes the password's.
    void CheckPassword();
    bool IsMapPage(int32_t PageNo) const;
    bool IsEncryptedPage(const TSKNPage& Page) const;
    bool ReadOnlyProbe(const std::string& FileName, bool& MultiUser);
    void SetFileSizeForPages(int32_t TotalPageCount);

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
    // Nesting of operations while the file is opened only around each access.
    int32_t FDesignAccessDepth = 0;
    bool FDesignAccessOpened = false;
};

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
