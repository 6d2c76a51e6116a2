// The system directory, the table list, the active-sessions file and the table-locks file.

#include "engine/storage/file/system_files.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/retry.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/file_layout.h"
#include "platform/os/text.h"

namespace {

// The session ID that every transacted-file call in this file passes, so that the engine reads and
// writes its own internal files apart from any user session's.
constexpr int32_t EngineSessionID = -2;
// The table-locks file is made with this many bytes per session, and OpenFile divides the file's
// size by it to get the session count. Example: 100 sessions give a 1200-byte file, and a file of
// 1205 bytes gives 100 sessions again.
constexpr int32_t TableLocksBytesPerSession = 12;

// Reads the whole of a transacted file under the engine's session into a new block.
TSKNMemoryBlock ReadWholeInternalFile(TSKNInternalDBTransactedAccessFile& File, int32_t& Size) {
    // An empty file gets no block, and ReadFile is still called with a size of 0. Callers divide
    // Size by their item size, so a partial trailing item is never decoded.
    Size = File.GetSize(EngineSessionID);
    TSKNMemoryBlock Buffer;
    if (Size > 0) Buffer = TSKNMemoryBlock(Size);
    File.ReadFile(EngineSessionID, Buffer.Data(), Size, true);
    return Buffer;
}

// Every name is cut the same way before it is stored or compared. A name longer than
// SKNMaxTableNameLength then finds the shorter form it was saved under; shorter names pass
// unchanged.
std::string CutTableName(const std::string& Name) { return Name.substr(0, SKNMaxTableNameLength); }

}  // namespace

// Items ------------------------------------------------------------------------------------------

void TSKNSystemDirectoryListItem::Encode(void* Dest) const {
    // The type goes in byte 0 and the first page number in bytes 1 to 4, the layout Decode reads
    // back.
    auto* p = static_cast<uint8_t*>(Dest);
    EncodeFixed8(p, FileID);
    EncodeFixed32(p + 1, static_cast<uint32_t>(FirstPageNo));
}

TSKNSystemDirectoryListItem TSKNSystemDirectoryListItem::Decode(const void* Src) {
    const auto* p = static_cast<const uint8_t*>(Src);
    return {static_cast<TSKNDBFileType>(DecodeFixed8(p)), DecodeInt32(p + 1)};
}

void TSKNTableListItem::Encode(void* Dest) const {
    auto* p = static_cast<uint8_t*>(Dest);
    // The whole name area is zeroed first, so the bytes after a short name are always zero. The
    // name is kept as a one-byte length at 0 followed by its characters; the four page and ID
    // fields follow at 256, 260, 264 and 268.
    std::memset(p, 0, 256);
    const std::string Name = CutTableName(TableName);
    EncodeFixed8(p, static_cast<uint8_t>(Name.size()));
    std::memcpy(p + 1, Name.data(), Name.size());
    EncodeFixed32(p + 256, static_cast<uint32_t>(TableID));
    EncodeFixed32(p + 260, static_cast<uint32_t>(MetaDataFilePageNo));
    EncodeFixed32(p + 264, static_cast<uint32_t>(MostUpdatedFilePageNo));
    EncodeFixed32(p + 268, static_cast<uint32_t>(LocksFilePageNo));
}

TSKNTableListItem TSKNTableListItem::Decode(const void* Src) {
    const auto* p = static_cast<const uint8_t*>(Src);
    TSKNTableListItem Item;
    // Exactly the number of characters the length byte gives are taken from offset 1; the rest of
    // the zeroed area is ignored.
    Item.TableName.assign(reinterpret_cast<const char*>(p + 1), DecodeFixed8(p));
    Item.TableID = DecodeInt32(p + 256);
    Item.MetaDataFilePageNo = DecodeInt32(p + 260);
    Item.MostUpdatedFilePageNo = DecodeInt32(p + 264);
    Item.LocksFilePageNo = DecodeInt32(p + 268);
    return Item;
}

// Finds the first page of every chain of PageType pages by scanning each page header. A page of
// the type that no other such page names as its next page is a start. Example: pages 3→5→7 give
// Named {5,7} and Pages {3,5,7}, so Starts is {3}.
std::vector<int32_t> SKNFindInternalFileStarts(TSKNDiskPageManager& Manager, uint16_t PageType) {
    const int64_t PageSize = Manager.PageSize();
    // Counts only whole pages after the first page's offset; a partial page at the end of the file
    // is dropped by the division.
    const int64_t Held =
        (Manager.DatabaseFile().GetSize() - Manager.OffsetToFirstPage()) / PageSize;
    // The scan stops at the smaller of the pages the file holds and the header's TotalPageCount,
    // and never goes below 0. Example: a file holding 10 pages with a TotalPageCount of 8 scans
    // pages 0 to 7.
    const auto Count = static_cast<int32_t>(
        std::clamp<int64_t>(Held, 0, std::max<int32_t>(Manager.DBHeader().TotalPageCount, 0)));
    std::vector<int32_t> Pages;
    std::vector<int32_t> Named;
    uint8_t Head[SKNPageHeaderSize];
    for (int32_t PageNo = 0; PageNo < Count; ++PageNo) {
        Manager.ReadPageRegion(Head, PageNo, 0, SKNPageHeaderSize);
        const TSKNDiskPageHeader Header = DecodePageHeader(Head);
        // Pages without the signature, released pages and pages of other types take no part,
        // neither as starts nor as links.
        if (std::memcmp(Header.Signature.data(), SKNPageSignature, 4) != 0 ||
            Header.State == SKNReleasedPageState || Header.PageType != PageType)
            continue;
        Pages.push_back(PageNo);
        // Only links inside the scanned range count, and a page naming itself is not hidden as a
        // start.
        if (Header.NextPageNo >= 0 && Header.NextPageNo < Count && Header.NextPageNo != PageNo)
            Named.push_back(Header.NextPageNo);
    }
    // Sorted so that each page can be tested by binary search; the same page named twice changes
    // nothing.
    std::sort(Named.begin(), Named.end());
    std::vector<int32_t> Starts;
    for (const int32_t PageNo : Pages)
        if (!std::binary_search(Named.begin(), Named.end(), PageNo)) Starts.push_back(PageNo);
    return Starts;
}

// TSKNSystemDirectory ----------------------------------------------------------------------------

TSKNSystemDirectory::TSKNSystemDirectory(TSKNDiskPageManager* PageManager)
    : LPageManager(PageManager),
      FHandle(std::make_unique<TSKNInternalDBTransactedAccessFile>(PageManager,
                                                                   ptFileSystemDirectory)) {}

void TSKNSystemDirectory::CreateDirectory() {
    FHandle->CreateFile(EngineSessionID);
    // LoadDirectory always opens the directory at SKNSystemDirectoryPageNo, so a directory made
    // anywhere else could never be found again.
    if (FHandle->StartPageNo() != SKNSystemDirectoryPageNo)
        throw ESKNException(
            ecSystemDirectoryMisplaced,
            "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
            {FHandle->StartPageNo(), SKNSystemDirectoryPageNo});
}

void TSKNSystemDirectory::CreateFile(TSKNDBFileType FileType, int32_t FirstPageNo) {
    // Changes only the list in memory, which reaches the file when SaveDirectory is called. A type
    // may be listed twice; GetFileFirstPageNo answers the first entry.
    FFileList.push_back({FileType, FirstPageNo});
}

void TSKNSystemDirectory::SaveDirectory() {
    // The items are written back to back. An empty list writes a size of 0 with no block.
    const auto Size =
        static_cast<int32_t>(FFileList.size()) * TSKNSystemDirectoryListItem::StoredSize;
    TSKNMemoryBlock Buffer;
    if (Size > 0) Buffer = TSKNMemoryBlock(Size);
    for (size_t i = 0; i < FFileList.size(); ++i)
        FFileList[i].Encode(Buffer.Bytes() + i * TSKNSystemDirectoryListItem::StoredSize);
    FHandle->WriteFile(EngineSessionID, Buffer.Data(), Size, acaNone, 0);
}

void TSKNSystemDirectory::LoadDirectory() {
    // The directory replaces the list in memory; it is read from the fixed page, not from a page
    // the caller gives.
    FHandle->OpenFile(SKNSystemDirectoryPageNo);
    int32_t Size = 0;
    TSKNMemoryBlock Buffer = ReadWholeInternalFile(*FHandle, Size);
    FFileList.clear();
    for (int32_t i = 0; i < Size / TSKNSystemDirectoryListItem::StoredSize; ++i)
        FFileList.push_back(TSKNSystemDirectoryListItem::Decode(
            Buffer.Bytes() + i * TSKNSystemDirectoryListItem::StoredSize));
}

int32_t TSKNSystemDirectory::GetFileFirstPageNo(TSKNDBFileType FileType) const {
    // A linear search that answers the first item of the type, or -1 when there is none.
    for (const auto& Item : FFileList)
        if (Item.FileID == FileType) return Item.FirstPageNo;
    return -1;
}

// TSKNTableListFile ------------------------------------------------------------------------------

TSKNTableListFile::TSKNTableListFile(TSKNDiskPageManager* PageManager)
    : LPageManager(PageManager) {}

TSKNInternalDBTransactedAccessFile& TSKNTableListFile::Handle(const char* Operation) const {
    // Every table-list operation comes through here, so a closed list fails with the operation's
    // name in the message rather than through a null handle.
    if (!FHandle)
        throw ESKNException(ecInternalFileClosed,
                            "Cannot perform this operation (%s) on closed internal file",
                            {Operation});
    return *FHandle;
}

int32_t TSKNTableListFile::CreateFile() {
    // Any handle already open is replaced and then dropped. The new file is closed again right
    // away, so the caller must use OpenFile with the returned page to work in it.
    FHandle = std::make_unique<TSKNInternalDBTransactedAccessFile>(LPageManager, ptTableList);
    FHandle->CreateFile(EngineSessionID);
    const int32_t StartPageNo = FHandle->StartPageNo();
    FHandle.reset();
    return StartPageNo;
}

void TSKNTableListFile::OpenFile(int32_t StartPageNo) {
    // A second open is refused rather than silently replacing the open handle.
    if (FHandle) throw ESKNException(ecTableListAlreadyOpen, "Table list file already opened.");
    FHandle = std::make_unique<TSKNInternalDBTransactedAccessFile>(LPageManager, ptTableList);
    FHandle->OpenFile(StartPageNo);
}

void TSKNTableListFile::CloseFile() { FHandle.reset(); }

void TSKNTableListFile::Load() {
    int32_t Size = 0;
    TSKNMemoryBlock Buffer = ReadWholeInternalFile(Handle("GetSize"), Size);
    // The file's contents replace every change made in memory since the last Save.
    FTableList.clear();
    for (int32_t i = 0; i < Size / TSKNTableListItem::StoredSize; ++i)
        FTableList.push_back(
            TSKNTableListItem::Decode(Buffer.Bytes() + i * TSKNTableListItem::StoredSize));
}

void TSKNTableListFile::Save() {
    TSKNInternalDBTransactedAccessFile& File = Handle("WriteFile");
    // The whole list is rewritten at once. Add, Remove and Rename only change memory until this
    // runs.
    const auto Size = static_cast<int32_t>(FTableList.size()) * TSKNTableListItem::StoredSize;
    TSKNMemoryBlock Buffer;
    if (Size > 0) Buffer = TSKNMemoryBlock(Size);
    for (size_t i = 0; i < FTableList.size(); ++i)
        FTableList[i].Encode(Buffer.Bytes() + i * TSKNTableListItem::StoredSize);
    File.WriteFile(EngineSessionID, Buffer.Data(), Size, acaNone, 0);
}

int32_t TSKNTableListFile::FindTable(const std::string& TableName) const {
    // The comparison ignores letter case on both sides. Example: "orders" finds a stored "Orders",
    // so two tables can never differ only in case.
    const std::string Wanted = AnsiUpperCase(CutTableName(TableName));
    for (size_t i = 0; i < FTableList.size(); ++i)
        if (AnsiUpperCase(FTableList[i].TableName) == Wanted) return static_cast<int32_t>(i);
    return -1;
}

void TSKNTableListFile::AddTable(int32_t TableID, const std::string& TableName,
                                 int32_t MetadataFilePageNo, int32_t MostUpdatedFilePageNo,
                                 int32_t LocksFilePageNo) {
    // This duplicate test also ignores letter case, and the stored name is the cut one.
    if (FindTable(TableName) >= 0)
        throw ESKNException(ecTableAlreadyListed, "Cannot create table. Table '%s' already exists",
                            {TableName});
    FTableList.push_back({CutTableName(TableName), TableID, MetadataFilePageNo,
                          MostUpdatedFilePageNo, LocksFilePageNo});
}

void TSKNTableListFile::OpenTable(const std::string& TableName, int32_t& TableID,
                                  int32_t& MetadataFilePageNo, int32_t& MostUpdatedFilePageNo,
                                  int32_t& LocksFilePageNo) const {
    const int32_t Index = FindTable(TableName);
    if (Index < 0)
        throw ESKNException(ecOpenedTableNotListed, "Table '%s' not exists.", {TableName});
    const TSKNTableListItem& Item = FTableList[static_cast<size_t>(Index)];
    TableID = Item.TableID;
    MetadataFilePageNo = Item.MetaDataFilePageNo;
    MostUpdatedFilePageNo = Item.MostUpdatedFilePageNo;
    LocksFilePageNo = Item.LocksFilePageNo;
}

void TSKNTableListFile::RemoveTable(const std::string& TableName) {
    const int32_t Index = FindTable(TableName);
    if (Index < 0)
        throw ESKNException(ecRemovedTableNotListed, "Table '%s' not exists.", {TableName});
    // Erasing shifts every later item down by one, so an index taken from FindTable before a
    // removal is no longer valid.
    FTableList.erase(FTableList.begin() + Index);
}

void TSKNTableListFile::RenameTable(const std::string& TableName, const std::string& NewTableName) {
    const int32_t Index = FindTable(TableName);
    if (Index < 0)
        throw ESKNException(ecRenamedTableNotListed, "Table '%s' not exists.", {TableName});
    // Two items of one name would make the second unreachable; a change of letter case of the
    // same table finds the table itself.
    const int32_t Holder = FindTable(NewTableName);
    if (Holder >= 0 && Holder != Index)
        throw ESKNException(ecRenamedTableNameTaken, "Table %s already exists", {NewTableName});
    // Stored cut, like AddTable, so that FindTable keeps finding it.
    FTableList[static_cast<size_t>(Index)].TableName = CutTableName(NewTableName);
}

bool TSKNTableListFile::TableExists(const std::string& TableName) const {
    return FindTable(TableName) >= 0;
}

void TSKNTableListFile::GetTablesList(std::vector<std::string>& List) {
    // Reloads first, so a table added or removed in memory but not yet saved is not in the answer.
    Load();
    List.clear();
    for (const auto& Item : FTableList) List.push_back(Item.TableName);
}

// TSKNActiveSessionsFile -------------------------------------------------------------------------

// Holds the sessions file's whole-file lock: taken with the file's wait or failing with the
// operation's own code; released on every path, before any error of the operation leaves it.
class TSKNActiveSessionsFile::TSessionsFileLock {
public:
    TSessionsFileLock(TSKNInternalDBDirectAccessFile& File, const TSKNStorageOptions& Options,
                      int32_t LockFailureCode)
        : FFile(File) {
        // The lock is tried up to SessionsFileLockTryCount times, pausing SessionsFileLockDelayMS
        // between tries. Only after it succeeds is FHeld set, so the destructor never unlocks a
        // lock it did not take.
        if (!RetryCall(Options.SessionsFileLockTryCount, Options.SessionsFileLockDelayMS,
                       [this] { return FFile.LockFile(); }))
            throw ESKNException(LockFailureCode, "Cannot lock sessions file");
        FHeld = true;
    }
    ~TSessionsFileLock() {
        // Only a lock still held after an error gets here. An unlock failure is swallowed, so that
        // unwinding is never stopped by a second exception.
        if (!FHeld) return;
        try {
            FFile.UnlockFile();
        } catch (...) {
        }
    }
    TSessionsFileLock(const TSessionsFileLock&) = delete;
    TSessionsFileLock& operator=(const TSessionsFileLock&) = delete;

    // The release at the end of an operation, which must succeed.
    void Release(int32_t UnlockFailureCode) {
        // FHeld is cleared first, so that a failed unlock here is reported once and is not tried
        // again by the destructor.
        FHeld = false;
        if (!FFile.UnlockFile())
            throw ESKNException(UnlockFailureCode, "Cannot unlock sessions file");
    }

private:
    TSKNInternalDBDirectAccessFile& FFile;
    bool FHeld = false;
};

TSKNActiveSessionsFile::TSKNActiveSessionsFile(TSKNDiskPageManager* PageManager,
                                               const TSKNStorageOptions* Options)
    : LPageManager(PageManager),
      LOptions(Options != nullptr ? Options : &SKNDefaultStorageOptions) {}

TSKNInternalDBDirectAccessFile& TSKNActiveSessionsFile::Handle(const char* Operation) const {
    if (!FHandle)
        throw ESKNException(ecDirectAccessFileClosed,
                            "Cannot perform this operation (%s) on closed internal file",
                            {Operation});
    return *FHandle;
}

int32_t TSKNActiveSessionsFile::CreateFile(int32_t MaxSessionCount) {
    // The file is made with one byte per session slot, through a local object. Any open handle is
    // dropped, so OpenFile must be called with the returned page before the sessions can be used.
    TSKNInternalDBDirectAccessFile File(LPageManager, ptActiveSessionList);
    File.CreateFile(MaxSessionCount);
    FHandle.reset();
    return File.StartPageNo();
}

void TSKNActiveSessionsFile::OpenFile(int32_t StartPageNo) {
    auto File = std::make_unique<TSKNInternalDBDirectAccessFile>(LPageManager, ptActiveSessionList);
    File->OpenFile(StartPageNo);
    // The smaller of the two sizes the file reports bounds every slot loop, so no slot lies
    // outside either.
    FMaxSessionCount = std::min(File->GetSize(), File->FileSize());
    FHandle = std::move(File);
}

void TSKNActiveSessionsFile::CloseFile() {
    FHandle.reset();
    FMaxSessionCount = 0;
}

int32_t TSKNActiveSessionsFile::MultiUserConnect() {
    // In single-user mode the file is not touched, and the connection always gets session 0.
    if (!LPageManager->MultiUser()) return 0;
    TSKNInternalDBDirectAccessFile& File = Handle("MultiUserConnect");
    TSessionsFileLock Lock(File, *LOptions, ecMultiUserConnectLockFailed);
    // A connection is marked by holding its slot's byte, and the slot number becomes the session
    // ID. Example: if slots 0 and 1 are held by others, both LockByte calls fail and the answer is
    // 2.
    for (int32_t Slot = 0; Slot < FMaxSessionCount; ++Slot) {
        if (!File.LockByte(Slot)) continue;
        try {
            // The file lock goes before the slot is answered. If that release fails, the slot's
            // byte is let go again and the error passes on.
            Lock.Release(ecMultiUserConnectUnlockFailed);
        } catch (...) {
            // The connection fails, so it must not keep a slot.
            File.UnlockByte(Slot);
            throw;
        }
        return Slot;
    }
    // No slot could be taken: the file lock is released before the error so that no other
    // connection is kept waiting on it.
    Lock.Release(ecMultiUserConnectUnlockFailed);
    throw ESKNException(
        ecNoFreeSessionSlot,
        "Cannot connect session. Maximum connections quantity exceeded or database is open "
        "in single-user mode");
}

void TSKNActiveSessionsFile::MultiUserDisconnect(int32_t SessionID) {
    if (!LPageManager->MultiUser()) return;
    TSKNInternalDBDirectAccessFile& File = Handle("MultiUserDisconnect");
    TSessionsFileLock Lock(File, *LOptions, ecMultiUserDisconnectLockFailed);
    // The slot's byte is released under the file lock. The file lock is always let go before a
    // failed release is reported.
    const bool Released = File.UnlockByte(SessionID);
    Lock.Release(ecMultiUserDisconnectUnlockFailed);
    if (!Released) throw ESKNException(ecSessionNotDisconnected, "Cannot disconnect session");
}

bool TSKNActiveSessionsFile::SingleUserConnect() {
    TSKNInternalDBDirectAccessFile& File = Handle("SingleUserConnect");
    TSessionsFileLock Lock(File, *LOptions, ecSingleUserConnectLockFailed);
    // Every slot at once, one lock per page the slots lie on: a connection holding any slot
    // refuses it, and nothing stays locked then.
    const bool Connected = File.LockRegion(0, FMaxSessionCount);
    // The file lock is released whether or not the region could be taken.
    Lock.Release(ecSingleUserConnectUnlockFailed);
    return Connected;
}

void TSKNActiveSessionsFile::SingleUserDisconnect() {
    TSKNInternalDBDirectAccessFile& File = Handle("SingleUserDisconnect");
    TSessionsFileLock Lock(File, *LOptions, ecSingleUserDisconnectLockFailed);
    // Lets go every slot's byte at once, the region SingleUserConnect took.
    File.UnlockRegion(0, FMaxSessionCount);
    Lock.Release(ecSingleUserDisconnectUnlockFailed);
}

int32_t TSKNActiveSessionsFile::GetDBFileConnectionsCount() {
    TSKNInternalDBDirectAccessFile& File = Handle("GetDBFileConnectionsCount");
    TSessionsFileLock Lock(File, *LOptions, ecConnectionCountLockFailed);
    int32_t Count = 0;
    // Counts every slot whose byte is held now, read under the file lock so that no connection
    // comes or goes during the count.
    for (int32_t Slot = 0; Slot < FMaxSessionCount; ++Slot)
        if (File.IsByteLocked(Slot)) ++Count;
    Lock.Release(ecConnectionCountUnlockFailed);
    return Count;
}

// TSKNTableLocksFile -----------------------------------------------------------------------------

TSKNTableLocksFile::TSKNTableLocksFile(TSKNDiskPageManager* PageManager)
    : LPageManager(PageManager) {}

TSKNInternalDBDirectAccessFile& TSKNTableLocksFile::Handle(int32_t NativeErrorCode) const {
    // A handle that was never given a start page counts as closed, and the caller's own error code
    // is raised.
    if (!FHandle || FHandle->StartPageNo() == -1)
        throw ESKNException(NativeErrorCode, SKNNilPointerMessage);
    return *FHandle;
}

void TSKNTableLocksFile::CheckSessionID(int32_t SessionID) const {
    // Valid sessions run from 0 to FMaxSessionCount - 1.
    if (SessionID < 0 || SessionID >= FMaxSessionCount)
        throw ESKNException(ecLocksFileSessionInvalid,
                            "Invalid session ID: %d. The table locks file holds %d sessions",
                            {SessionID, FMaxSessionCount});
}

int32_t TSKNTableLocksFile::StartPageNo() const {
    return Handle(ecLocksFileClosedForStartPage).StartPageNo();
}

int32_t TSKNTableLocksFile::CreateFile(int32_t MaxSessionCount) {
    // An existing handle object is reused for the new file; the session count is set here, not
    // read back from the file.
    if (!FHandle)
        FHandle = std::make_unique<TSKNInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
    FHandle->CreateFile(TableLocksBytesPerSession * MaxSessionCount);
    FMaxSessionCount = MaxSessionCount;
    return FHandle->StartPageNo();
}

void TSKNTableLocksFile::DeleteFile() {
    // After deleting, the handle is closed, and the session count falls to 0.
    Handle(ecLocksFileClosedForDelete).DeleteFile();
    CloseFile();
}

void TSKNTableLocksFile::OpenFile(int32_t StartPageNo) {
    auto File = std::make_unique<TSKNInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
    File->OpenFile(StartPageNo);
    // Every byte of the layout must lie inside the file, whatever the header claims.
    FMaxSessionCount = std::min(File->GetSize(), File->FileSize()) / TableLocksBytesPerSession;
    FHandle = std::move(File);
}

void TSKNTableLocksFile::OpenFileAs(const TSKNTableLocksFile& Known) {
    auto File = std::make_unique<TSKNInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
    // The same file is opened as Known has it, and Known's session count is taken rather than read
    // from the sizes again.
    File->OpenFileAs(Known.Handle(ecLocksFileClosedForStartPage));
    FMaxSessionCount = Known.FMaxSessionCount;
    FHandle = std::move(File);
}

void TSKNTableLocksFile::CloseFile() {
    FHandle.reset();
    FMaxSessionCount = 0;
}

bool TSKNTableLocksFile::LockTable(int32_t SessionID, TSKNLockType LockType) {
    TSKNInternalDBDirectAccessFile& File = Handle(ecLocksFileClosedForTableLock);
    if (SessionID < 0 || SessionID >= FMaxSessionCount)
        throw ESKNException(
            ecTableLockSessionInvalid,
            "Cannot set table lock. Try to repair database or to increase number of allowed "
            "connections");
    // ltX has no byte of its own, so asking for it always answers false without touching the file.
    if (LockType == ltX) return false;
    return File.LockByte(LockByteNo(LockType, SessionID));
}

bool TSKNTableLocksFile::UnlockTable(int32_t SessionID, TSKNLockType LockType) {
    TSKNInternalDBDirectAccessFile& File = Handle(ecLocksFileClosedForTableUnlock);
    CheckSessionID(SessionID);
    if (LockType == ltX) return false;
    return File.UnlockByte(LockByteNo(LockType, SessionID));
}

bool TSKNTableLocksFile::IsTableLockedByAnyOtherSession(int32_t SessionID, TSKNLockType LockType) {
    TSKNInternalDBDirectAccessFile& File = Handle(ecLocksFileClosedForTableLockTest);
    CheckSessionID(SessionID);
    if (LockType == ltX) return false;
    // Row is the first byte of LockType's row, and Row + SessionID is the session's own byte. Two
    // ranges cover every other session. Example: with 8 sessions, session 3 tests Row..Row+2 and
    // Row+4..Row+7; for session 0 the first range is empty.
    const int32_t Row = LockByteNo(LockType, 0);
    return File.IsRegionLocked(Row, SessionID) ||
           File.IsRegionLocked(Row + SessionID + 1, FMaxSessionCount - SessionID - 1);
}

bool TSKNTableLocksFile::IsTableLockAllowed(int32_t SessionID, TSKNLockType LockType,
                                            bool AllowXIRWAfterSIRW, uint8_t OwnBytesHeld,
                                            uint8_t RowsKnownFree) {
    TSKNInternalDBDirectAccessFile& File = Handle(ecLocksFileClosedForTableLockTest);
    CheckSessionID(SessionID);
    // The types with a byte of their own (ltX has none: it shows as the whole-file lock) that
    // cannot be held beside LockType.
    auto Excludes = [&](int Type) {
        // Types from ltX on have no row. Compatible types never exclude.
        if (Type >= ltX || TableLockCompatibility[LockType][Type]) return false;
        // The caller already knows no other session holds this row, so it is not read.
        if ((RowsKnownFree & (1u << Type)) != 0) return false;
        // With the allowance set, a held ltSIRW does not stop an ltXIRW.
        return !(AllowXIRWAfterSIRW && LockType == ltXIRW && Type == ltSIRW);
    };
    // Each run of such rows side by side is one range, cut only at the session's own bytes that
    // it may hold.
    for (int Type = ltIS; Type < ltX;) {
        // Compatible rows are stepped over one at a time; each run of excluding rows is then
        // tested as few ranges as possible.
        if (!Excludes(Type)) {
            ++Type;
            continue;
        }
        // This relies on each type's row starting right where the previous type's row ends, so a
        // run of rows is one span of bytes.
        int32_t From = LockByteNo(static_cast<TSKNLockType>(Type), 0);
        for (; Type < ltX && Excludes(Type); ++Type) {
            // Only the session's own bytes that it holds are cut out of the range; any other held
            // byte in the run refuses the lock.
            if ((OwnBytesHeld & (1u << Type)) == 0) continue;
            const int32_t Own = LockByteNo(static_cast<TSKNLockType>(Type), SessionID);
            // Example: with 4 sessions, session 2 holding its byte in the run's second row B after
            // row A: the range from the start of A to B's byte 2 is tested, then From becomes B+3.
            if (File.IsRegionLocked(From, Own - From)) return false;
            From = Own + 1;
        }
        // Type now is the first type after the run (or ltX), so To is where the run's last row
        // ends.
        const int32_t To = LockByteNo(static_cast<TSKNLockType>(Type), 0);
        if (File.IsRegionLocked(From, To - From)) return false;
    }
    return true;
}

bool TSKNTableLocksFile::LockRecord(int32_t SessionID, const TSKNPageItemID& RecordID) {
    TSKNInternalDBDirectAccessFile& File = Handle(ecLocksFileClosedForRecordLock);
    CheckSessionID(SessionID);
    // The record is stored before the byte is taken, so whoever sees the byte held reads the
    // record it locks, never one an earlier lock of the session left. The slot is the session's
    // own, and what it holds counts for nothing while the byte is free.
    uint8_t Stored[TSKNPageItemID::StoredSize];
    RecordID.Encode(Stored);
    File.WriteBuffer(Stored, TSKNPageItemID::StoredSize, RecordIDByteNo(SessionID));
    // The ltU row serves as the record-lock row. A session has one stored record slot, so a second
    // lock of the session replaces the stored record.
    return File.LockByte(LockByteNo(ltU, SessionID));
}

// The record is not needed: a session holds at most one record byte, and releasing it ends the
// session's record lock.
bool TSKNTableLocksFile::UnlockRecord(int32_t SessionID, const TSKNPageItemID&) {
    TSKNInternalDBDirectAccessFile& File = Handle(ecLocksFileClosedForRecordUnlock);
    CheckSessionID(SessionID);
    return File.UnlockByte(LockByteNo(ltU, SessionID));
}

bool TSKNTableLocksFile::IsRecordLockedByAnyOtherSession(int32_t SessionID,
                                                         const TSKNPageItemID& RecordID) {
    TSKNInternalDBDirectAccessFile& File = Handle(ecLocksFileClosedForRecordLockTest);
    CheckSessionID(SessionID);
    const int32_t Row = LockByteNo(ltU, 0);
    // A quick test over the other sessions' bytes; only when one is held are stored records read.
    if (!File.IsRegionLocked(Row, SessionID) &&
        !File.IsRegionLocked(Row + SessionID + 1, FMaxSessionCount - SessionID - 1))
        return false;
    for (int32_t Other = 0; Other < FMaxSessionCount; ++Other) {
        // The session's own lock and free bytes are skipped; a free byte's stored record means
        // nothing.
        if (Other == SessionID || !File.IsByteLocked(Row + Other)) continue;
        uint8_t Stored[TSKNPageItemID::StoredSize];
        File.ReadBuffer(Stored, TSKNPageItemID::StoredSize, RecordIDByteNo(Other));
        if (TSKNPageItemID::Decode(Stored) == RecordID) return true;
    }
    return false;
}

bool TSKNTableLocksFile::LockFile() { return Handle(ecLocksFileClosedForFileLock).LockFile(); }

bool TSKNTableLocksFile::UnlockFile() {
    return Handle(ecLocksFileClosedForFileUnlock).UnlockFile();
}

bool TSKNTableLocksFile::IsFileLocked() {
    // The whole-file lock is where an ltX shows, as LockTable's ltX case implies.
    return Handle(ecLocksFileClosedForTableLockTest).IsFileLocked();
}

// The waiting room ------------------------------------------------------------------------------

namespace {
// The waiting room has one row of FMaxSessionCount bytes for each type from ltS to ltRW, in enum
// order.
constexpr TSKNLockType FirstWaitingRoomType = ltS;
constexpr TSKNLockType LastWaitingRoomType = ltRW;
constexpr int32_t WaitingRoomRows = LastWaitingRoomType - FirstWaitingRoomType + 1;
}  // namespace

int32_t TSKNTableLocksFile::WaitingRoomByteNo(TSKNLockType LockType, int32_t SessionID) const {
    if (LockType < FirstWaitingRoomType || LockType > LastWaitingRoomType) return -1;
    // The product is taken in 64 bits so that a large session count cannot overflow. When all rows
    // do not fit in SKNWaitingRoomSize, no type has a byte at all.
    if (int64_t{WaitingRoomRows} * FMaxSessionCount > SKNWaitingRoomSize) return -1;
    // Example: for the second type of the room, with 50 sessions, session 7 gets byte 1 * 50 + 7 =
    // 57.
    return (LockType - FirstWaitingRoomType) * FMaxSessionCount + SessionID;
}

bool TSKNTableLocksFile::EnterWaitingRoom(int32_t SessionID, TSKNLockType LockType) {
    const int32_t StartPageNo = Handle(ecLocksFileClosedForTableLock).StartPageNo();
    CheckSessionID(SessionID);
    const int32_t ByteNo = WaitingRoomByteNo(LockType, SessionID);
    // A type with no byte cannot wait, and the answer is false without a call to the page manager.
    return ByteNo >= 0 && LPageManager->LockWaitingRoomByte(StartPageNo, ByteNo);
}

bool TSKNTableLocksFile::LeaveWaitingRoom(int32_t SessionID, TSKNLockType LockType) {
    const int32_t StartPageNo = Handle(ecLocksFileClosedForTableUnlock).StartPageNo();
    CheckSessionID(SessionID);
    const int32_t ByteNo = WaitingRoomByteNo(LockType, SessionID);
    return ByteNo >= 0 && LPageManager->UnlockWaitingRoomByte(StartPageNo, ByteNo);
}

bool TSKNTableLocksFile::IsIncompatibleLockAwaited(TSKNLockType LockType) {
    const int32_t StartPageNo = Handle(ecLocksFileClosedForTableLockTest).StartPageNo();
    // When the room does not fit, or the file holds no sessions, nobody can be waiting.
    if (WaitingRoomByteNo(FirstWaitingRoomType, 0) < 0 || FMaxSessionCount == 0) return false;
    // Rooms of neighbouring types lie side by side: each run of them is one test.
    for (int Type = FirstWaitingRoomType; Type <= LastWaitingRoomType;) {
        if (TableLockCompatibility[LockType][Type]) {
            ++Type;
            continue;
        }
        int Last = Type;
        while (Last < LastWaitingRoomType && !TableLockCompatibility[LockType][Last + 1]) ++Last;
        const int32_t First = WaitingRoomByteNo(static_cast<TSKNLockType>(Type), 0);
        if (LPageManager->IsWaitingRoomRegionLocked(StartPageNo, First,
                                                    (Last - Type + 1) * FMaxSessionCount))
            return true;
        Type = Last + 1;
    }
    return false;
}
