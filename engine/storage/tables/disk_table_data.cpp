/*
 * Keeps a table of the database file on disk: its three internal files (locks, metadata,
 * most-updated counters), the field, index, constraint, record and BLOB managers built over them,
 * and the table's entry in the database's table list. Opening runs in a fixed order: the file
 * objects first, then empty managers, then the metadata that fills them, then the record manager's
 * Init, then the counters, because each step needs what the one before it set up. Every public
 * entry takes the database's recursive critical section. In multi-user mode, reads run inside
 * TGuardedRead and changes go through ChangeRecord. Both reload or snapshot the counters, so that
 * a failed change puts them back as they were. The counters can be held back in memory
 * (FCountersHeld, FCountersUnsaved) and are then written by ApplyChanges, ReleaseCounters or
 * LoadMostUpdated.
 */
#include "engine/storage/tables/disk_table_data.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/internal_files.h"
#include "engine/storage/file/system_files.h"
#include "engine/storage/file/table_pages_cache.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/disk_blob_manager.h"
#include "engine/storage/tables/disk_database.h"
#include "engine/storage/tables/disk_record_manager.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/locks.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/temporary_engine.h"

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// The engine's own session, under which the table's files and the table list change.
constexpr int32_t EngineSessionID = -2;

// Metadata is written compressed (zlib, mode 1); the most-updated information as it is.
constexpr uint8_t MetadataCompressionMode = 1;

// The most bytes zlib makes of one stored byte.
constexpr int64_t MaxZLIBExpansion = 1032;

// The bytes kept for the most-updated information of a table with FieldCount fields.
int32_t MostUpdatedBufferSize(int32_t FieldCount) { return (FieldCount * 8 + 8) * 4; }

// Whether a failure means that someone else has the table (or the table list) and the delete
// must stop, rather than damage that the delete goes past.
bool IsLockConflict(int32_t NativeError) {
    // The first three are the codes that OpenTable and TakeCursorTableLock raise in this file when
    // another cursor or user has the table; DeleteTable uses the test to decide between giving up
    // whole and going on past damage.
    return NativeError == ecTableOpenByAnotherUser || NativeError == ecTableLockedAtOpen ||
           NativeError == ecTableOpenByAnotherCursor || NativeError == ecDatabaseTablesLocked;
}

// Sets a flag for a scope and puts the old value back on every way out.
class TScopedFlag {
public:
    // The old value is restored rather than false, so scopes nest: a flag that was already true
    // before the scope is still true after it.
    TScopedFlag(bool& Flag, bool Value) : FFlag(Flag), FOld(Flag) { Flag = Value; }
    ~TScopedFlag() { FFlag = FOld; }
    TScopedFlag(const TScopedFlag&) = delete;
    TScopedFlag& operator=(const TScopedFlag&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

}  // namespace

// The database's table-list lock for a scope (or nothing when not taken). Release gives it up
// and reports a failure; leaving the scope otherwise gives it up silently.
class TSKNDiskTableData::TTableListLock {
public:
    // Take false leaves FDatabase null, so neither the destructor nor Release unlocks anything.
    // OpenTable passes !FIsChangingTableList, so it does not lock the list a second time when
    // DeleteTable or RenameTable already holds it.
    TTableListLock(TSKNDiskDatabaseData& Database, bool Take)
        : FDatabase(Take ? &Database : nullptr) {
        if (FDatabase) FDatabase->LockTables();
    }
    ~TTableListLock() {
        if (FDatabase == nullptr) return;
        try {
            FDatabase->UnlockTables();
        } catch (...) {
            // Already failing: the first error is the one to report.
        }
    }
    // The pointer is cleared before UnlockTables runs, so the destructor never unlocks a second
    // time, even when this unlock raises and the raise reaches the caller.
    void Release() {
        if (TSKNDiskDatabaseData* Database = std::exchange(FDatabase, nullptr))
            Database->UnlockTables();
    }
    TTableListLock(const TTableListLock&) = delete;
    TTableListLock& operator=(const TTableListLock&) = delete;

private:
    TSKNDiskDatabaseData* FDatabase;
};

// The cursor asks for exclusive access for a scope.
class TSKNDiskTableData::TExclusiveCursor {
public:
    // DeleteTable, EmptyTable and RenameTable open the table through this, so OpenTable refuses
    // when other cursors have the table and TakeCursorTableLock asks for ltX; the cursor's own
    // setting comes back on every way out.
    explicit TExclusiveCursor(TSKNCursor* Cursor) : FCursor(Cursor), FOld(Cursor->Exclusive()) {
        Cursor->SetExclusive(true);
    }
    ~TExclusiveCursor() { FCursor->SetExclusive(FOld); }
    TExclusiveCursor(const TExclusiveCursor&) = delete;
    TExclusiveCursor& operator=(const TExclusiveCursor&) = delete;

private:
    TSKNCursor* FCursor;
    bool FOld;
};

// The session works with the table for a scope in the multi-user page cache, so that pages read
// meanwhile are judged by this table's state, never by the state of a table whose read this
// one is nested in (its pages say nothing about this table's).
class TSKNDiskTableData::TWorkWithTable {
public:
    // FCache stays null outside multi-user mode, so both Begin and End are skipped; the pair
    // always matches because the destructor ends what the constructor began.
    TWorkWithTable(TSKNDiskTableData& Table, int32_t SessionID)
        : FCache(Table.IsMultiUser() ? &Table.DiskPageManager().TablePagesCacheManager() : nullptr),
          FSessionID(SessionID),
          FTableID(Table.FTableID) {
        if (FCache) FCache->BeginWorkWithTable(FSessionID, FTableID);
    }
    ~TWorkWithTable() {
        if (FCache) FCache->EndWorkWithTable(FSessionID, FTableID);
    }
    TWorkWithTable(const TWorkWithTable&) = delete;
    TWorkWithTable& operator=(const TWorkWithTable&) = delete;

private:
    TSKNDiskTablePagesCacheManager* FCache;
    int32_t FSessionID;
    int32_t FTableID;
};

namespace {

// Shared by the whole process; LoadTable reads it to decide whether the repeated-keys check of
// unique indexes runs at open or waits until AskKeysRepeat asks.
std::atomic<bool> KeysRepeatReadAtOpen{false};
// Counted per thread: each open on this thread that left the repeated-keys read for later adds
// one.
thread_local int64_t KeysRepeatDeferredOpens = 0;

}  // namespace

void SKNSetKeysRepeatReadAtOpen(bool Value) { KeysRepeatReadAtOpen.store(Value); }

// Returns only the calling thread's count, since the counter is thread_local.
int64_t SKNKeysRepeatReadWhenAskedRuns() { return KeysRepeatDeferredOpens; }

TSKNDiskTableData::TSKNDiskTableData(TSKNDiskDatabaseData* DatabaseData)
    : TSKNTableData(DatabaseData) {}

// FreeTableObjects releases the managers before the files they link, so destruction keeps the same
// order as closing.
TSKNDiskTableData::~TSKNDiskTableData() { FreeTableObjects(); }

TSKNDiskDatabaseData& TSKNDiskTableData::DiskDatabase() const {
    // The constructor accepts only a disk database, so the downcast holds for the base class's
    // FDatabaseData.
    return *static_cast<TSKNDiskDatabaseData*>(FDatabaseData);
}

TSKNDiskPageManager& TSKNDiskTableData::DiskPageManager() const {
    // This is valid only once TakePageManager has set FPageManager; before that the pointer is
    // null.
    return *static_cast<TSKNDiskPageManager*>(FPageManager);
}

TSKNDiskRecordManager* TSKNDiskTableData::DiskRecordManager() const {
    return static_cast<TSKNDiskRecordManager*>(FRecordManager.get());
}

bool TSKNDiskTableData::IsMultiUser() const {
    // False both before the page manager is taken and after it is lost, so code that checks it
    // never touches a page manager that is missing.
    return FPageManager != nullptr && FPageManager->MultiUser();
}

void TSKNDiskTableData::TakePageManager() {
    TSKNDiskPageManager* Manager = DiskDatabase().DiskPageManager();
    // The database gives no page manager once it is closed; the table then refuses to open or to
    // be created.
    if (Manager == nullptr)
        throw ESKNException(ecDiskTableNotOpen, "Table '%s' is not open: the database is closed",
                            {FTableName});
    FPageManager = Manager;
}

int32_t TSKNDiskTableData::LocksFilePageNo() const {
    // -1 when the file object does not exist, that is, before MakeFileObjects or after
    // FreeFileObjects.
    return FTableLocksFile ? FTableLocksFile->StartPageNo() : -1;
}

int32_t TSKNDiskTableData::MetadataFilePageNo() const {
    return FTableMetadataFile ? FTableMetadataFile->StartPageNo() : -1;
}

int32_t TSKNDiskTableData::MostUpdatedFilePageNo() const {
    return FTableMostUpdatedFile ? FTableMostUpdatedFile->StartPageNo() : -1;
}

// ---- Managers ------------------------------------------------------------------------------

void TSKNDiskTableData::CreateRecordManager() {
    // The BLOB manager links the record manager: it goes first.
    FBlobManager.reset();
    // The record manager links the most-updated file object, so CreateTable calls this only after
    // MakeFileObjects.
    FRecordManager.reset();
    const TSKNFieldDefs& Fields = FFieldManager->FieldDefs();
    // A table with no fields has no record layout to size, so it is refused before anything is
    // built.
    if (Fields.GetCount() == 0)
        throw ESKNException(ecDiskRecordManagerWithoutFields,
                            "Error creating table - no fields were specified");
    auto Manager = std::make_unique<TSKNDiskRecordManager>(
        &DiskPageManager(), FFieldManager.get(), FTableMostUpdatedFile.get(), this, FTableID);
    // Both the in-memory record size and the on-disk size from the field definitions are passed
    // in; Init works out the slots per page and sets the counters to zero.
    Manager->Init(RecordBufferSize(), Fields.GetDiskRecordBufferSize(), Fields.GetCount());
    // The manager is stored only after Init succeeds, so a failing Init leaves FRecordManager
    // empty rather than half set up.
    FRecordManager = std::move(Manager);
}

void TSKNDiskTableData::CreateFieldManager(TSKNFieldDefs& FieldDefs) {
    // The field manager must exist before the base class can fill it from the definitions.
    FFieldManager = std::make_unique<TSKNBaseFieldManager>(this);
    TSKNTableData::CreateFieldManager(FieldDefs);
}

void TSKNDiskTableData::CreateIndexManager(TSKNIndexDefs& IndexDefs) {
    // The index manager links the temporary page store, so it is released first and built again
    // after the new store.
    FIndexManager.reset();
    FTemporaryPageManager.reset();
    FTemporaryPageManager =
        std::make_unique<TSKNTemporaryPageManager>(FDisableTempFiles, DiskDatabase().Encrypted());
    FIndexManager = std::make_unique<TSKNBaseIndexManager>(this, FTemporaryPageManager.get());
    TSKNTableData::CreateIndexManager(IndexDefs);
}

void TSKNDiskTableData::CreateConstraintManager(TSKNConstraintDefs& ConstraintDefs) {
    FConstraintManager.reset();
    // Unknown constraint kinds are refused before the new manager replaces anything.
    RefuseUnknownConstraintKinds(ConstraintDefs, ecStoredConstraintKindNotImplemented);
    FConstraintManager = std::make_unique<TSKNBaseConstraintManager>(this);
    TSKNTableData::CreateConstraintManager(ConstraintDefs);
}

void TSKNDiskTableData::CreateBlobManager() {
    // The BLOB manager links the field and record managers, so both must already exist:
    // CreateTable calls this after CreateRecordManager, and LoadTable after constructing the
    // record manager.
    FBlobManager = std::make_unique<TSKNDiskBlobManager>(FPageManager, FFieldManager.get(),
                                                         FRecordManager.get());
}

void TSKNDiskTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
    // Only the session that left the counters unwritten saves them, and only when its work ends
    // outside a transaction; the write lands among the page changes that the base ApplyChanges
    // then applies.
    if (!InTransaction && FCountersUnsaved && FUnsavedCountersSessionID == SessionID) {
        TGuard Guard(FDatabaseData->CSect());
        SaveMostUpdated(SessionID);
    }
    TSKNTableData::ApplyChanges(SessionID, InTransaction);
    // The temporary store is applied only outside a transaction, so a rollback can still find what
    // the transaction did to it.
    if (!InTransaction && FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionID);
}

void TSKNDiskTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
    // The counters left unwritten belong to the changes that go.
    if (!InTransaction && FUnsavedCountersSessionID == SessionID) FCountersUnsaved = false;
    TSKNTableData::CancelChanges(SessionID, InTransaction);
    if (!InTransaction && FTemporaryPageManager) FTemporaryPageManager->CancelChanges(SessionID);
}

// ---- Metadata and most-updated information ---------------------------------------------------

void TSKNDiskTableData::SaveMetadata(int32_t SessionID) {
    TSKNMemoryStream Stream;
    // The five managers write in this order, and LoadMetadata must read them back in exactly the
    // same order.
    FFieldManager->SaveMetadata(Stream);
    FIndexManager->SaveMetadata(Stream);
    FConstraintManager->SaveMetadata(Stream);
    DiskRecordManager()->SaveMetadata(Stream);
    FBlobManager->SaveMetadata(Stream);
    // The metadata is stored zlib-compressed (mode 1).
    FTableMetadataFile->WriteFile(SessionID, Stream.Buffer(), static_cast<int32_t>(Stream.Size()),
                                  acaZLIB, MetadataCompressionMode);
}

void TSKNDiskTableData::LoadMetadata(int32_t SessionID) {
    int32_t StoredSize = 0;
    int32_t Size = 0;
    TSKNCompressionAlgorithm Algorithm = acaNone;
    bool Changed = false;
    try {
        FTableMetadataFile->GetFileSize(SessionID, StoredSize, Size, Algorithm, Changed, true);
    } catch (const ESKNException& Error) {
        // Only an invalid internal-file size becomes ecTableMetadataInvalid; every other failure
        // passes through unchanged.
        if (Error.NativeError != ecInternalFileSizeInvalid) throw;
        throw ESKNException(ecTableMetadataInvalid, "Invalid metadata of table '%s'", {FTableName});
    }
    // The sizes come from the file: the internal file took no more than its pages can hold
    // and a fixed limit (whoever holds the header lock meanwhile), and no more is taken here
    // than zlib can expand the stored bytes to.
    if (Size <= 0 || Size > int64_t{StoredSize} * MaxZLIBExpansion + MaxZLIBExpansion)
        throw ESKNException(ecTableMetadataInvalid, "Invalid metadata of table '%s'", {FTableName});
    TSKNMemoryStream Stream;
    // Example: with 100 stored bytes the limit is 100 × 1032 + 1032 = 104 232 bytes, so a larger
    // uncompressed size is refused before this allocation.
    Stream.SetSize(Size);
    FTableMetadataFile->ReadFile(SessionID, Stream.Buffer(), Size, true);
    Stream.SetPosition(0);
    FFieldManager->LoadMetadata(Stream);
    FIndexManager->LoadMetadata(Stream);
    FConstraintManager->LoadMetadata(Stream);
    DiskRecordManager()->LoadMetadata(Stream);
    FBlobManager->LoadMetadata(Stream);
    // Bytes that no manager read mean the file is not what its definitions say.
    if (Stream.Position() != Stream.Size())
        throw ESKNException(ecTableMetadataInvalid, "Invalid metadata of table '%s'", {FTableName});
}

std::vector<uint8_t> TSKNDiskTableData::AssembleMostUpdated() const {
    std::vector<uint8_t> Buffer;
    AssembleMostUpdatedInto(Buffer);
    return Buffer;
}

void TSKNDiskTableData::AssembleMostUpdatedInto(std::vector<uint8_t>& Buffer) const {
    // Example: 3 fields give (3 × 8 + 8) × 4 = 128 bytes of room.
    const int32_t BufferSize = MostUpdatedBufferSize(FFieldManager->FieldDefs().GetCount());
    // The field manager's part plus the record manager's 8 bytes (state and count) must fit the
    // room, or nothing is written.
    if (FFieldManager->MostUpdatedSize() + SKNRecordManagerMostUpdatedSize > BufferSize)
        throw ESKNException(ecTableMostUpdatedInvalid, "Invalid table header data");
    // The buffer is zero-filled, so any byte that no manager writes is zero.
    Buffer.assign(static_cast<size_t>(BufferSize), 0);
    int32_t Offset = 0;
    try {
        FFieldManager->SaveMostUpdated(Buffer.data(), BufferSize, Offset);
        DiskRecordManager()->SaveMostUpdated(Buffer.data(), BufferSize, Offset);
    } catch (...) {
        // Nothing half assembled is taken for the counters.
        Buffer.clear();
        throw;
    }
    // The buffer is trimmed to the bytes actually written, which is what the most-updated file
    // stores.
    Buffer.resize(static_cast<size_t>(Offset));
}

void TSKNDiskTableData::TakeMostUpdated(const uint8_t* Buffer, int32_t Size) {
    int32_t Offset = 0;
    // The fields are read first and the record manager second, the same order
    // AssembleMostUpdatedInto writes them in; the record manager raises 30841 when its 8 bytes run
    // past Size.
    FFieldManager->LoadMostUpdated(Buffer, Size, Offset);
    DiskRecordManager()->LoadMostUpdated(Buffer, Size, Offset);
    // The state now in memory is noted as the one the counters were last taken at.
    FLastUsedTableState = FRecordManager->TableState();
}

void TSKNDiskTableData::SaveMostUpdated(int32_t SessionID) {
    // The room kept from the last save is reused to save an allocation. If the write raises, the
    // room is dropped and the next save starts from an empty vector.
    std::vector<uint8_t> Buffer = std::move(FMostUpdatedRoom);
    AssembleMostUpdatedInto(Buffer);
    FTableMostUpdatedFile->WriteFile(SessionID, Buffer.data(), static_cast<int32_t>(Buffer.size()),
                                     acaNone, 0);
    FMostUpdatedRoom = std::move(Buffer);
    FLastUsedTableState = FRecordManager->TableState();
    // The flag clears only when the unwritten counters were this session's; another session's stay
    // pending.
    if (FUnsavedCountersSessionID == SessionID) FCountersUnsaved = false;
}

void TSKNDiskTableData::HoldCounters() {
    TGuard Guard(FDatabaseData->CSect());
    // While any hold is open, ChangeRecord may leave counters unwritten (single-user, in a batch
    // or transaction).
    ++FCountersHeld;
}

void TSKNDiskTableData::ReleaseCounters() {
    TGuard Guard(FDatabaseData->CSect());
    // The count never goes below zero, even on a release that has no matching hold.
    if (FCountersHeld > 0) --FCountersHeld;
    // The last release writes any counters left pending, under the session that left them.
    if (FCountersHeld == 0 && FCountersUnsaved && FRecordManager)
        SaveMostUpdated(FUnsavedCountersSessionID);
}

void TSKNDiskTableData::LoadMostUpdated(int32_t SessionID) {
    TGuard Guard(FDatabaseData->CSect());
    if (!FTableMostUpdatedFile || !FRecordManager)
        throw ESKNException(ecTableMostUpdatedFileMissing, "Pointer is nil");
    // What the file would give is older than what a held change left in memory.
    if (FCountersUnsaved) SaveMostUpdated(FUnsavedCountersSessionID);
    TSKNDiskTablePagesCacheManager& Cache = DiskPageManager().TablePagesCacheManager();
    TWorkWithTable Work(*this, SessionID);
    const bool Loaded = Cache.GetIsMostUpdatedLoaded(SessionID, FTableID);
    int32_t StoredSize = 0;
    int32_t Size = 0;
    TSKNCompressionAlgorithm Algorithm = acaNone;
    bool Changed = false;
    FTableMostUpdatedFile->GetFileSize(SessionID, StoredSize, Size, Algorithm, Changed, !Loaded);
    const int32_t BufferSize = MostUpdatedBufferSize(FFieldManager->FieldDefs().GetCount());
    // A size past the room the field count allows means the file does not match the definitions.
    if (Size < 0 || Size > BufferSize)
        throw ESKNException(ecTableMostUpdatedInvalid, "Invalid table header data");
    // The buffer is zero-initialised, but only Size bytes are read, and TakeMostUpdated gets Size
    // so that each loader checks its own bounds.
    std::vector<uint8_t> Buffer(static_cast<size_t>(BufferSize));
    FTableMostUpdatedFile->ReadFile(SessionID, Buffer.data(), Size, Changed);
    TakeMostUpdated(Buffer.data(), Size);
    // The cache records the state and the load stamp that the counters were read under.
    Cache.SetIsMostUpdatedLoaded(SessionID, FTableID, FLastUsedTableState, FTableLoad);
}

// ---- Create, open and close -----------------------------------------------------------------

void TSKNDiskTableData::CreateTable(TSKNCursor* Cursor, TSKNFieldDefs& FieldDefs,
                                    TSKNIndexDefs& IndexDefs, TSKNConstraintDefs& ConstraintDefs) {
    TGuard Guard(FDatabaseData->CSect());
    // A table without fields is refused before a name, an ID or any page is taken.
    if (FieldDefs.GetCount() == 0)
        throw ESKNException(ecDiskTableWithoutFields,
                            "Error creating table - no fields were specified");
    SetTableName(Cursor->TableName());
    FDisableTempFiles = Cursor->DisableTempFiles();
    TakePageManager();
    // The new object ID is the ObjectID that the table's record pages will carry in their header.
    FTableID = FDatabaseData->GetNewObjectId();
    // The table list stays locked to the end; on a raise the destructor unlocks it silently and
    // the original error goes out.
    TTableListLock ListLock(DiskDatabase(), true);
    TSKNDiskPageManager& Manager = DiskPageManager();
    bool Listed = false;
    try {
        MakeFileObjects();
        // The locks file is sized for the database's maximum number of sessions, and its start
        // page goes into the table list.
        const int32_t LocksPageNo = FTableLocksFile->CreateFile(DiskDatabase().MaxSessionCount());
        FTableMetadataFile->CreateFile(EngineSessionID);
        FTableMostUpdatedFile->CreateFile(EngineSessionID);

        CreateFieldManager(FieldDefs);
        CreateIndexManager(IndexDefs);
        CreateConstraintManager(ConstraintDefs);
        CreateRecordManager();
        CreateBlobManager();
        // The counters that Init set to zero are written before the indexes are built.
        SaveMostUpdated(EngineSessionID);
        DiskRecordManager()->CreateRecordPageIndex();
        if (FFieldManager->BlobFieldsPresent()) FBlobManager->CreateBlobPageIndex();
        FIndexManager->CreateIndexesByIndexDefs(nullptr);
        // The metadata is saved after the record-page index and the indexes exist, because it
        // holds their root pages.
        SaveMetadata(EngineSessionID);
        // The table is listed with the start pages of its three files, which is how LoadTable
        // finds them again.
        DiskDatabase().AddTableToList(FTableID, FTableName, FTableMetadataFile->StartPageNo(),
                                      FTableMostUpdatedFile->StartPageNo(), LocksPageNo);
        // Set only once the table is listed, so the cleanup below removes from the list only a
        // table that is in it.
        Listed = true;
        // The new table is not left open; the first OpenTable loads it from the file.
        FreeTableObjects();
        // Every page the create took under the engine session is applied in one step.
        Manager.ApplyChanges(EngineSessionID);
    } catch (...) {
        if (Listed) {
            try {
                DiskDatabase().RemoveTableFromList(FTableName);
            } catch (...) {
                // The list's changes are cancelled below with everything else.
            }
        }
        // Cancelling the engine session's changes also undoes the three files and every page the
        // managers took.
        Manager.CancelChanges(EngineSessionID);
        FreeTableObjects();
        throw;
    }
    ListLock.Release();
}

void TSKNDiskTableData::OpenTable(TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    TTableListLock ListLock(DiskDatabase(), !FIsChangingTableList);
    // An exclusive open is refused while other cursors have the table, unless the table was opened
    // exclusively in the first place.
    if (!FCursorList.empty() && Cursor->Exclusive() && !FExclusive)
        throw ESKNException(ecTableOpenByAnotherCursor,
                            "Cannot access table '%s' in exclusive mode. Table is open by "
                            "another cursors",
                            {FTableName});
    // Only the first cursor loads the table; later cursors share what it loaded.
    if (FCursorList.empty()) {
        try {
            LoadTable(Cursor);
        } catch (...) {
            // Nothing of a half-loaded table stays: a rollback or the next open would take
            // its empty definitions for the table's.
            FreeTableObjects();
            throw;
        }
    }
    TSKNTableData::OpenTable(Cursor);
    // The table lock is taken after the base open.
    TakeCursorTableLock(Cursor);
    ListLock.Release();
}

void TSKNDiskTableData::LoadTable(TSKNCursor* Cursor) {
    // The session of the opening cursor reads the files, so whatever its transaction has changed
    // is seen.
    const int32_t SessionID = SessionIDOf(Cursor);
    FDisableTempFiles = Cursor->DisableTempFiles();
    TakePageManager();
    TSKNDiskPageManager& Manager = DiskPageManager();
    int32_t MetadataPageNo = -1;
    int32_t MostUpdatedPageNo = -1;
    int32_t LocksPageNo = -1;
    // The table list gives the table's ID and the start pages of its three files, or raises when
    // the name is unknown.
    DiskDatabase().OpenTableFromList(FTableName, FTableID, MetadataPageNo, MostUpdatedPageNo,
                                     LocksPageNo);
    // Whatever another connection did to the table while nothing here had it open, this is a
    // new load: no cached page is taken for it on an old stamp, and its files are read under
    // its own work, not under a table whose read this open is nested in.
    FTableLoad = Manager.TablePagesCacheManager().NewTableLoad();
    TWorkWithTable Work(*this, SessionID);
    MakeFileObjects();
    // A table opened before keeps the locks file it had (a repair reads it again).
    const TSKNTableLocksFile* KnownLocks =
        FIsRepairing ? nullptr : DiskDatabase().KnownLocksFile(FTableID, LocksPageNo);
    if (KnownLocks != nullptr) {
        FTableLocksFile->OpenFileAs(*KnownLocks);
    } else {
        FTableLocksFile->OpenFile(LocksPageNo);
        if (!FIsRepairing) DiskDatabase().RememberLocksFile(FTableID, *FTableLocksFile);
    }
    FTableMetadataFile->OpenFile(MetadataPageNo);
    FTableMostUpdatedFile->OpenFile(MostUpdatedPageNo);

    // The managers start empty; LoadMetadata fills them, and each is built after the ones it
    // links.
    FFieldManager = std::make_unique<TSKNBaseFieldManager>(this);
    FTemporaryPageManager =
        std::make_unique<TSKNTemporaryPageManager>(FDisableTempFiles, DiskDatabase().Encrypted());
    FIndexManager = std::make_unique<TSKNBaseIndexManager>(this, FTemporaryPageManager.get());
    FConstraintManager = std::make_unique<TSKNBaseConstraintManager>(this);
    FRecordManager = std::make_unique<TSKNDiskRecordManager>(
        &Manager, FFieldManager.get(), FTableMostUpdatedFile.get(), this, FTableID);
    CreateBlobManager();
    LoadMetadata(SessionID);
    const TSKNFieldDefs& Fields = FFieldManager->FieldDefs();
    // A load that yields no fields means the metadata is not that of a table.
    if (Fields.GetCount() == 0)
        throw ESKNException(ecTableMetadataInvalid, "Invalid metadata of table '%s'", {FTableName});
    // Init needs the sizes taken from the loaded field definitions, and it sets the counters to
    // zero, so the counters can only be loaded after it.
    DiskRecordManager()->Init(RecordBufferSize(), Fields.GetDiskRecordBufferSize(),
                              Fields.GetCount());
    if (FIsRepairing)
        RepairLoad(SessionID);
    else
        LoadMostUpdated(SessionID);
    // The file does not tell whether a unique index's keys repeat: its build may have taken
    // stored records as they stood. What a read found is kept while the file is open here.
    FKeysRepeatAsks.clear();
    // Repair always reads the keys at open; otherwise the process-wide switch decides.
    const bool AtOpen = FIsRepairing || KeysRepeatReadAtOpen.load();
    if (!AtOpen) ++KeysRepeatDeferredOpens;
    FindRepeatedKeys(SessionID, -1, AtOpen);
    // FExclusive is set only once the whole load has succeeded.
    FExclusive = Cursor->Exclusive();
}

void TSKNDiskTableData::FindRepeatedKeys(int32_t SessionID, int32_t IndexID, bool ReadUnknown) {
    TSKNDiskDatabaseData& Database = DiskDatabase();
    // The first callback answers from what the database remembers for an index (object ID and root
    // page); the second stores what a read found. Repair bypasses both, so it always reads and
    // shares nothing.
    FIndexManager->FindRepeatedKeys(
        SessionID,
        [&](const TSKNIndexDef& Def, bool& Repeat) {
            return !FIsRepairing &&
                   Database.KnownKeysRepeat(Def.ObjectID(), Def.RootPageNo(), Repeat);
        },
        [&](const TSKNIndexDef& Def, bool Repeat) {
            if (!FIsRepairing)
                Database.RememberKeysRepeat(Def.ObjectID(), Def.RootPageNo(), Repeat);
        },
        IndexID, ReadUnknown);
}

void TSKNDiskTableData::RepairLoad(int32_t SessionID) {
    // When the counters load and the index's counts add up, the table needs no rebuild.
    try {
        LoadMostUpdated(SessionID);
        DiskRecordManager()->ValidateRecordPageIndex(SessionID);
        return;
    } catch (const std::exception&) {
        // Rebuilt below from the pages themselves.
    }
    // The rebuild counts records per page, which is refused when one disk record fills a page or
    // more.
    if (DiskRecordManager()->DiskRecordBufferSize() >= FPageManager->PageDataSize())
        throw ESKNException(ecLargeTablePageIndexNotRepaired,
                            "Cannot repair page index for large table. Table name: \"%s\"",
                            {FTableName});
    // After the rebuild, the metadata gets the new index root, the most-updated file gets a fresh
    // header and the rebuilt count, and all of it is applied outside a transaction.
    DiskRecordManager()->RebuildRecordPageIndex(SessionID);
    SaveMetadata(SessionID);
    FTableMostUpdatedFile->InitFileHeader(SessionID);
    SaveMostUpdated(SessionID);
    ApplyChanges(SessionID, false);
}

void TSKNDiskTableData::TakeCursorTableLock(TSKNCursor* Cursor) {
    const bool Exclusive = Cursor->Exclusive();
    // Exclusive cursors ask for ltX and others for ltIS, with the open's retry count and delay.
    if (!LockTable(SessionIDOf(Cursor), Exclusive ? ltX : ltIS, SKNOpenTableLockTryCount,
                   SKNOpenTableLockDelayMS, true)) {
        if (Exclusive)
            throw ESKNException(ecTableOpenByAnotherUser,
                                "Cannot access table '%s' in exclusive mode. Table is open by "
                                "another user",
                                {FTableName});
        throw ESKNException(ecTableLockedAtOpen, "Cannot open table '%s'. Table is locked",
                            {FTableName});
    }
    // The flag tells CloseTable and DeleteTableContents that this cursor has a lock to give up.
    Cursor->SetTableLockedByCursor(true);
}

void TSKNDiskTableData::CloseTable(TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    // Only a cursor that is in the table's list gives up a lock here.
    const bool Listed = std::ranges::find(FCursorList, Cursor) != FCursorList.end();
    if (Listed && FTableLocksFile && Cursor->TableLockedByCursor()) {
        // A lock that cannot be given up stays with the session's other locks, which its
        // commit or disconnect clears.
        UnlockTable(SessionIDOf(Cursor), Cursor->Exclusive() ? ltX : ltIS, true);
        Cursor->SetTableLockedByCursor(false);
    }
    TSKNTableData::CloseTable(Cursor);
    // When the last cursor closes, everything is freed, and the next open loads the table from the
    // file again.
    if (FCursorList.empty()) FreeTableObjects();
}

void TSKNDiskTableData::FreeIfNoCursorsConnected() {
    {
        TGuard Guard(FDatabaseData->CSect());
        // The check runs under the critical section, which is released before the delete; after it
        // nothing of this object may be used.
        if (!FCursorList.empty()) return;
    }
    // The database object's list owns the table: the destructor takes it out of there.
    delete this;
}

void TSKNDiskTableData::MakeFileObjects() {
    TSKNDiskPageManager& Manager = DiskPageManager();
    // Each call replaces the previous file objects; their pages are untouched until CreateFile or
    // OpenFile.
    FTableLocksFile = std::make_unique<TSKNTableLocksFile>(&Manager);
    FTableMetadataFile =
        std::make_unique<TSKNInternalDBTransactedAccessFile>(&Manager, ptTableMetaData);
    FTableMostUpdatedFile =
        std::make_unique<TSKNInternalDBTransactedAccessFile>(&Manager, ptTableMostUpdated);
}

void TSKNDiskTableData::FreeFileObjects() noexcept {
    FTableLocksFile.reset();
    FTableMetadataFile.reset();
    FTableMostUpdatedFile.reset();
}

void TSKNDiskTableData::FreeTableObjects() noexcept {
    // The BLOB manager links the record and field managers, the record manager the
    // most-updated file, the index manager the temporary page store.
    FBlobManager.reset();
    FRecordManager.reset();
    FConstraintManager.reset();
    FIndexManager.reset();
    FFieldManager.reset();
    FTemporaryPageManager.reset();
    // The files go last, since the managers released above link them.
    FreeFileObjects();
}

// ---- Delete, empty and rename ---------------------------------------------------------------

void TSKNDiskTableData::DeleteTable(TSKNCursor* Cursor, bool DesignMode) {
    TGuard Guard(FDatabaseData->CSect());
    // The base class's checks run before the table list is locked.
    TSKNTableData::DeleteTable(Cursor, DesignMode);
    // The list is locked here, so the nested OpenTable (FIsChangingTableList) does not lock it
    // again.
    TTableListLock ListLock(DiskDatabase(), true);
    TSKNDiskPageManager* Manager = nullptr;
    // Holds a failure that does not stop the delete; it is raised only after the table has left
    // the list.
    std::exception_ptr Damage;
    {
        TScopedFlag Changing(FIsChangingTableList, true);
        TExclusiveCursor Exclusive(Cursor);
        try {
            OpenTable(Cursor);
            // Set only once the open has succeeded, so a conflict during the open has no page
            // changes to cancel.
            Manager = &DiskPageManager();
            DeleteTableContents(Cursor);
        } catch (const ESKNException& Error) {
            if (!IsLockConflict(Error.NativeError)) {
                Damage = std::current_exception();
            } else {
                // Someone else has the table: it stays, whole and listed.
                if (Manager) Manager->CancelChanges(EngineSessionID);
                // On a lock conflict the table is closed and the ListLock destructor unlocks the
                // list, so the table stays whole and listed.
                CloseTable(Cursor);
                throw;
            }
        } catch (...) {
            Damage = std::current_exception();
        }
        // Also reached after damage was recorded: the table is closed either way before it is
        // unlisted.
        CloseTable(Cursor);
    }
    // A damaged table goes from the list all the same, so that it can be made again.
    TSKNDiskPageManager& Engine = *DiskDatabase().DiskPageManager();
    try {
        DiskDatabase().RemoveTableFromList(FTableName);
        Engine.ApplyChanges(EngineSessionID);
    } catch (...) {
        Engine.CancelChanges(EngineSessionID);
        throw;
    }
    ListLock.Release();
    if (Damage) {
        // With damage the BLOB report is dropped, so that only the damage is raised.
        FBlobsNotFreed = {};
        std::rethrow_exception(Damage);
    }
    RaiseBlobsNotFreed("deleted");
}

void TSKNDiskTableData::RaiseBlobsNotFreed(const char* Done) {
    // Exchanging empties the report, so it is raised at most once.
    const TSKNDamageReport Report = std::exchange(FBlobsNotFreed, {});
    if (Report.Count == 0) return;
    // Example: a report with Count 3 gives "... but 3 of its BLOB values or records could not be
    // freed", followed by the first entry.
    throw ESKNException(ecBlobValuesNotFreed,
                        "Table '%s' was %s, but %d of its BLOB values or records could not be "
                        "freed and their pages stay taken: %s",
                        {FTableName, Done, Report.Count, Report.First});
}

void TSKNDiskTableData::DeleteTableContents(TSKNCursor* Cursor) {
    // Indexes go first, then BLOBs, then records; the record manager's Delete empties the table
    // and then drops its record-page index.
    FIndexManager->DropAllIndexes(EngineSessionID);
    FBlobsNotFreed = FBlobManager->Delete(EngineSessionID);
    DiskRecordManager()->Delete(EngineSessionID);
    // The cursor's ltX lock lives in the locks file, so it is given up before that file is
    // deleted.
    if (Cursor->TableLockedByCursor()) {
        UnlockTable(SessionIDOf(Cursor), ltX, true);
        Cursor->SetTableLockedByCursor(false);
    }
    FTableLocksFile->DeleteFile();
    // The database forgets the locks file it remembered under this ID, so a later open reads it
    // rather than reusing the deleted one.
    DiskDatabase().ForgetLocksFile(FTableID);
    FTableMetadataFile->DeleteFile(EngineSessionID);
    FTableMostUpdatedFile->DeleteFile(EngineSessionID);
    // The managers link the files: all of it goes.
    FreeTableObjects();
}

void TSKNDiskTableData::EmptyTable(TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    const int32_t SessionID = SessionIDOf(Cursor);
    const bool InTransaction = InTransactionOf(Cursor);
    TExclusiveCursor Exclusive(Cursor);
    try {
        OpenTable(Cursor);
        TSKNTableData::EmptyTable(Cursor);
        // BLOBs are freed first, while the record manager they link still lists the records.
        FBlobsNotFreed = FBlobManager->Empty(SessionID);
        FRecordManager->Empty(SessionID);
        // The counters that Empty set are written before the changes are applied.
        SaveMostUpdated(SessionID);
        ApplyChanges(SessionID, InTransaction);
    } catch (...) {
        // A half-emptied table never reaches the file outside a transaction.
        FBlobsNotFreed = {};
        // The open can fail before a page manager is taken, and then there is nothing to cancel.
        if (FPageManager) CancelChanges(SessionID, InTransaction);
        CloseTable(Cursor);
        throw;
    }
    CloseTable(Cursor);
    // The table is empty; what damage kept from being freed is reported now.
    RaiseBlobsNotFreed("emptied");
}

void TSKNDiskTableData::RenameTable(const std::string& NewTableName, TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    TTableListLock ListLock(DiskDatabase(), true);
    {
        TScopedFlag Changing(FIsChangingTableList, true);
        TExclusiveCursor Exclusive(Cursor);
        // Opening exclusively proves that no other cursor or user has the table.
        try {
            // The open serves only as a check and is closed at once; the rename touches only the
            // table list.
            OpenTable(Cursor);
        } catch (...) {
            CloseTable(Cursor);
            throw;
        }
        CloseTable(Cursor);
    }
    TSKNDiskPageManager& Manager = *DiskDatabase().DiskPageManager();
    try {
        DiskDatabase().RenameTableInList(FTableName, NewTableName);
        Manager.ApplyChanges(EngineSessionID);
    } catch (...) {
        Manager.CancelChanges(EngineSessionID);
        throw;
    }
    // The name in memory changes only after the list change has been applied.
    SetTableName(NewTableName);
    ListLock.Release();
}

// ---- Definitions ----------------------------------------------------------------------------

void TSKNDiskTableData::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
    TGuard Guard(FDatabaseData->CSect());
    // A closed table has no field manager whose metadata could be saved.
    if (!FFieldManager)
        throw ESKNException(ecDiskTableNotOpen, "Table '%s' is not open", {FTableName});
    TSKNTableData::RenameField(FieldName, NewFieldName);
    // The new definitions are written and applied at once under the engine session.
    SaveMetadata(EngineSessionID);
    FPageManager->ApplyChanges(EngineSessionID);
}

void TSKNDiskTableData::AddIndex(TSKNIndexDef& IndexDef, TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    if (!FIndexManager)
        throw ESKNException(ecDiskTableNotOpen, "Table '%s' is not open", {FTableName});
    const int32_t SessionID = SessionIDOf(Cursor);
    TSKNTableData::AddIndex(IndexDef, Cursor);
    // The metadata saved here holds the new index's definition and root, and is applied with the
    // cursor's session.
    SaveMetadata(SessionID);
    ApplyChanges(SessionID, InTransactionOf(Cursor));
}

bool TSKNDiskTableData::DeferIndexBuilds(TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    // Builds are deferred only for an empty, non-temporary table with indexes whose only open
    // cursor is the caller; in every other case nothing changes and false is returned.
    if (Cursor == nullptr || Cursor->Temporary() || !FIndexManager || !FRecordManager ||
        FIndexManager->IndexDefs().GetCount() == 0 || FRecordManager->RecordCount() != 0 ||
        FCursorList.size() != 1 || FCursorList.front() != Cursor)
        return false;
    FIndexManager->DeferIndexBuilds();
    return true;
}

bool TSKNDiskTableData::TakePagesInRuns(int32_t Pages) {
    TGuard Guard(FDatabaseData->CSect());
    // A scratch table's pages come from a manager of its own.
    auto* Manager = dynamic_cast<TSKNDiskPageManager*>(FPageManager);
    // A multi-user file, or a page manager that is not the disk one, keeps its usual page
    // allocation.
    if (Manager == nullptr || Manager->MultiUser()) return false;
    Manager->SetPageRunLength(Pages);
    return true;
}

void TSKNDiskTableData::BuildDeferredIndexes(TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    // Nothing was deferred, so there is nothing to build.
    if (!FIndexManager || !FIndexManager->IndexBuildsDeferred()) return;
    const int32_t SessionID = SessionIDOf(Cursor);
    const bool InTransaction = InTransactionOf(Cursor);
    try {
        FIndexManager->BuildDeferredIndexes(Cursor);
        SaveMetadata(SessionID);
        ApplyChanges(SessionID, InTransaction);
    } catch (...) {
        // A build that fails leaves no half-built index behind outside a transaction.
        CancelChanges(SessionID, InTransaction);
        throw;
    }
}

void TSKNDiskTableData::DeleteIndex(int32_t IndexID, TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    if (!FIndexManager)
        throw ESKNException(ecDiskTableNotOpen, "Table '%s' is not open", {FTableName});
    // The definition is looked up before the base delete removes it.
    const auto* Def =
        static_cast<const TSKNIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(IndexID));
    const bool Temporary = Def != nullptr && Def->Temporary();
    TSKNTableData::DeleteIndex(IndexID, Cursor);
    // Without a cursor there is no session to save or apply under.
    if (Cursor == nullptr) return;
    const int32_t SessionID = SessionIDOf(Cursor);
    // Temporary indexes are not kept in the metadata, so only a stored index's removal is saved.
    if (!Temporary) SaveMetadata(SessionID);
    ApplyChanges(SessionID, InTransactionOf(Cursor));
}

// ---- Record bitmaps -------------------------------------------------------------------------

int64_t TSKNDiskTableData::GetRecordBitmapSize(int32_t SessionID) {
    TGuard Guard(FDatabaseData->CSect());
    TSKNDiskRecordManager* Manager = DiskRecordManager();
    int32_t LastPageNo = -1;
    // An empty table or a closed one gives a size of 1.
    if (Manager == nullptr || !Manager->RecordPageIndex().GetLastRecordPage(SessionID, LastPageNo))
        return 1;
    // Example: a last record page of 9 with 50 slots per page gives (9 + 1) × 50 = 500 bits.
    return (static_cast<int64_t>(LastPageNo) + 1) * Manager->MaxRecordsOnPage();
}

int64_t TSKNDiskTableData::RecordIDToBitNo(const TSKNPageItemID& RecordID) {
    const int64_t PerPage = FRecordManager ? DiskRecordManager()->MaxRecordsOnPage() : 0;
    // Example: page 3, slot 7, 50 slots per page: 3 × 50 + 7 = 157.
    return static_cast<int64_t>(RecordID.PageNo) * PerPage + RecordID.PageItemNo;
}

TSKNPageItemID TSKNDiskTableData::BitNoToRecordID(int64_t BitNo) {
    const int64_t PerPage = FRecordManager ? DiskRecordManager()->MaxRecordsOnPage() : 0;
    // Without slots per page, no bit maps back to a record; page -1 names none.
    if (PerPage <= 0) return TSKNPageItemID{-1, 0};
    // Example: bit 157 with 50 per page is page 3, slot 7, the reverse of RecordIDToBitNo.
    return TSKNPageItemID{static_cast<int32_t>(BitNo / PerPage),
                          static_cast<uint16_t>(BitNo % PerPage)};
}

// ---- Locks ----------------------------------------------------------------------------------

bool TSKNDiskTableData::LockTable(int32_t SessionID, TSKNLockType LockType, int32_t TryCount,
                                  int32_t DelayMS, bool AllowXIRWAfterSIRW) {
    // In single-user mode, or before the locks file exists, every lock counts as granted without
    // being taken.
    if (!FDatabaseData->MultiUser() || !FTableLocksFile) return true;
    // False once the tries run out without the lock.
    if (!DiskDatabase().TableLockManager()->LockTable(SessionID, LockType, *FTableLocksFile,
                                                      TryCount, DelayMS, false, AllowXIRWAfterSIRW))
        return false;
    // A writer that died inside a commit left its locks behind with its pages half written:
    // the commit is undone before this lock lets anything of the table be read.
    try {
        DiskPageManager().SettleInterruptedCommit();
    } catch (...) {
        try {
            // The lock just granted is given up before the failure goes on; a failure to unlock is
            // swallowed so that the first one is raised.
            DiskDatabase().TableLockManager()->UnlockTable(SessionID, LockType, *FTableLocksFile,
                                                           true, false);
        } catch (...) {
        }
        throw;
    }
    TSKNDiskTablePagesCacheManager& Cache = DiskPageManager().TablePagesCacheManager();
    // Only ltS and ltRW locks are reported to the page cache.
    if (LockType == ltS) Cache.TableIsSLocked(SessionID, FTableID);
    if (LockType == ltRW) Cache.TableIsRWLocked(SessionID, FTableID);
    return true;
}

bool TSKNDiskTableData::UnlockTable(int32_t SessionID, TSKNLockType LockType, bool IgnoreIfNoLock) {
    if (!FDatabaseData->MultiUser() || !FTableLocksFile) return true;
    // False when the unlock fails; the cache is then left as it was.
    if (!DiskDatabase().TableLockManager()->UnlockTable(SessionID, LockType, *FTableLocksFile,
                                                        IgnoreIfNoLock, false))
        return false;
    TSKNDiskTablePagesCacheManager& Cache = DiskPageManager().TablePagesCacheManager();
    if (LockType == ltS) Cache.TableIsSUnlocked(SessionID, FTableID);
    if (LockType == ltRW) Cache.TableIsRWUnlocked(SessionID, FTableID);
    return true;
}

bool TSKNDiskTableData::LockRecord(int32_t SessionID, const TSKNPageItemID& RecordID,
                                   int32_t TryCount, int32_t DelayMS) {
    if (!FDatabaseData->MultiUser() || !FTableLocksFile) return true;
    return DiskDatabase().TableLockManager()->LockRecord(SessionID, *FTableLocksFile, RecordID,
                                                         TryCount, DelayMS);
}

bool TSKNDiskTableData::UnlockRecord(int32_t SessionID, const TSKNPageItemID& RecordID) {
    if (!FDatabaseData->MultiUser() || !FTableLocksFile) return true;
    return DiskDatabase().TableLockManager()->UnlockRecord(SessionID, *FTableLocksFile, RecordID);
}

bool TSKNDiskTableData::IsRecordLocked(int32_t SessionID, const TSKNPageItemID& RecordID) {
    if (!FDatabaseData->MultiUser() || !FTableLocksFile) return true;
    return DiskDatabase().TableLockManager()->IsRecordLocked(SessionID, *FTableLocksFile, RecordID);
}

// ---- Guarded reads --------------------------------------------------------------------------

// In multi-user mode a read runs under a short ltS lock on the table, with the most-updated
// information reloaded and, unless told otherwise, the table entered as the session's work table
// and the session's temporary indexes brought in line. Outside it the read runs as it is.
class TSKNDiskTableData::TGuardedRead {
public:
    // By default a read both enters the work table and synchronises the temporary indexes.
    struct TSteps {
        bool WorkWithTable = true;
        bool SynchronizeIndexes = true;
    };

    // LockFailureCode: raised when the ltS lock cannot be had; 0: Locked() tells instead.
    TGuardedRead(TSKNDiskTableData& Table, TSKNCursor* Cursor, int32_t LockFailureCode,
                 TSteps Steps)
        : FTable(Table), FActive(Table.IsMultiUser()) {
        // A file nobody shares is read as it is: not even the session is looked up.
        if (!FActive) return;
        // The session is looked up only in multi-user mode.
        FSessionID = SessionIDOf(Cursor);
        FLocked = Table.LockTable(FSessionID, ltS, SKNReadLockTryCount, SKNReadLockDelayMS, true);
        if (!FLocked) {
            // With code 0 the object stays unlocked and Locked() returns false, so the caller
            // decides what to do.
            if (LockFailureCode == 0) return;
            throw ESKNException(LockFailureCode, "Table is locked");
        }
        // A constructor that raises runs no destructor: what it took goes here.
        try {
            // The counters are reloaded under the ltS lock, so the read sees the state that other
            // processes committed.
            Table.LoadMostUpdated(FSessionID);
            if (!Steps.WorkWithTable) return;
            Table.DiskPageManager().TablePagesCacheManager().BeginWorkWithTable(FSessionID,
                                                                                Table.FTableID);
            // Set only after the work has begun, so Release ends only what was begun.
            FWorking = true;
            if (Steps.SynchronizeIndexes) Table.SynchronizeTemporaryIndexes(Cursor);
        } catch (...) {
            Release();
            throw;
        }
    }
    ~TGuardedRead() { Release(); }
    // Without multi-user mode there is no lock to have, so the read always counts as locked.
    bool Locked() const { return !FActive || FLocked; }
    TGuardedRead(const TGuardedRead&) = delete;
    TGuardedRead& operator=(const TGuardedRead&) = delete;

private:
    // Release ends the work before the lock is given up, and it clears both flags, so a second
    // call does nothing.
    void Release() noexcept {
        try {
            if (FWorking)
                FTable.DiskPageManager().TablePagesCacheManager().EndWorkWithTable(FSessionID,
                                                                                   FTable.FTableID);
            if (FLocked) FTable.UnlockTable(FSessionID, ltS, true);
        } catch (...) {
            // Nothing may leave here; the session's locks go with its transaction.
        }
        FWorking = false;
        FLocked = false;
    }

    TSKNDiskTableData& FTable;
    int32_t FSessionID = -2;
    bool FActive;
    bool FLocked = false;
    bool FWorking = false;
};

void TSKNDiskTableData::AskKeysRepeat(TSKNCursor* Cursor, int32_t IndexID, bool AtOnce,
                                      bool InRead) {
    TGuard Guard(FDatabaseData->CSect());
    if (!FIndexManager || !FRecordManager || Cursor == nullptr) return;
    const auto* Def =
        static_cast<const TSKNIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(IndexID));
    // Only an index whose keys are not yet known to repeat or not is read.
    if (Def == nullptr || !Def->KeysRepeatUnknown()) return;
    if (!AtOnce) {
        // Asks are counted per index until they reach the record count divided by
        // SKNRecordsPerKeysRepeatAsk; when the table has fewer records than that constant, the
        // quotient is 0 and the first ask reads.
        const int64_t Asks = ++FKeysRepeatAsks[IndexID];
        if (Asks < FRecordManager->RecordCount() / SKNRecordsPerKeysRepeatAsk) return;
    }
    std::optional<TGuardedRead> Read;
    if (!InRead) {
        // Unread, the index is only not trusted: a lock not had leaves it so.
        Read.emplace(*this, Cursor, 0, TGuardedRead::TSteps{true, false});
        if (!Read->Locked()) return;
    }
    FindRepeatedKeys(SessionIDOf(Cursor), IndexID, true);
    // The count restarts after the read.
    FKeysRepeatAsks.erase(IndexID);
}

void TSKNDiskTableData::SynchronizeTemporaryIndexes(TSKNCursor* Cursor) {
    bool Changed = false;
    FIndexManager->SynchronizeTemporaryIndexes(Cursor, Changed);
    // Index changes made here go into the temporary store at once.
    if (Changed) FTemporaryPageManager->ApplyChanges(SessionIDOf(Cursor));
}

TSKNGetRecordResult TSKNDiskTableData::GetRecordBuffer(TSKNCursor* Cursor,
                                                       TSKNGetRecordMode GetRecordMode) {
    TGuard Guard(FDatabaseData->CSect());
    TGuardedRead Read(*this, Cursor, 0, {});
    // A lock that cannot be had is reported as grrError rather than raised.
    if (!Read.Locked()) return grrError;
    return GetRecordBufferLocked(Cursor, GetRecordMode);
}

bool TSKNDiskTableData::Locate(TSKNCursor* Cursor, TSKNExpression* SearchExpression) {
    TGuard Guard(FDatabaseData->CSect());
    // A lock that cannot be had raises ecTableLockedForLocate.
    TGuardedRead Read(*this, Cursor, ecTableLockedForLocate, {});
    return TSKNTableData::Locate(Cursor, SearchExpression);
}

bool TSKNDiskTableData::FindKey(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition) {
    TGuard Guard(FDatabaseData->CSect());
    TGuardedRead Read(*this, Cursor, ecTableLockedForFindKey, {});
    return FindKeyLocked(Cursor, SearchCondition);
}

bool TSKNDiskTableData::FindKeyRecord(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition,
                                      TSKNGetRecordResult& Read) {
    TGuard Guard(FDatabaseData->CSect());
    TGuardedRead Guarded(*this, Cursor, ecTableLockedForFindKey, {});
    return FindKeyRecordLocked(Cursor, SearchCondition, Read);
}

bool TSKNDiskTableData::ReadFieldsFromIndexEntries(TSKNCursor* Cursor, int32_t IndexID,
                                                   std::span<const int32_t> FieldNos, bool Backward,
                                                   const TIndexEntryVisit& Each, bool CutToo) {
    TGuard Guard(FDatabaseData->CSect());
    TGuardedRead Guarded(*this, Cursor, ecTableLockedForFindKey, {});
    return ReadFieldsFromIndexEntriesLocked(Cursor, IndexID, FieldNos, Backward, Each, CutToo);
}

void TSKNDiskTableData::SetRecNo(TSKNCursor* Cursor, int64_t RecNo) {
    TGuard Guard(FDatabaseData->CSect());
    TGuardedRead Read(*this, Cursor, ecTableLockedForSetRecNo, {});
    TSKNTableData::SetRecNo(Cursor, RecNo);
}

int64_t TSKNDiskTableData::GetRecNo(TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    TGuardedRead Read(*this, Cursor, ecTableLockedForGetRecNo, {});
    return TSKNTableData::GetRecNo(Cursor);
}

int64_t TSKNDiskTableData::InternalGetRecordCount(TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    // The record count needs only the reloaded counters, so the work table and the index sync are
    // skipped.
    TGuardedRead Read(*this, Cursor, ecTableLockedForRecordCount,
                      {.WorkWithTable = false, .SynchronizeIndexes = false});
    return FRecordManager->RecordCount();
}

void TSKNDiskTableData::InternalSetRecNo(TSKNCursor* Cursor, int64_t RecNo) {
    TGuard Guard(FDatabaseData->CSect());
    TGuardedRead Read(*this, Cursor, ecTableLockedForInternalSetRecNo,
                      {.SynchronizeIndexes = false});
    // The record ID found is written straight into the cursor.
    DiskRecordManager()->SetRecNo(SessionIDOf(Cursor), RecNo, Cursor->CurrentRecordID);
}

int64_t TSKNDiskTableData::InternalGetRecNo(TSKNCursor* Cursor) {
    TGuard Guard(FDatabaseData->CSect());
    TGuardedRead Read(*this, Cursor, ecTableLockedForInternalGetRecNo,
                      {.SynchronizeIndexes = false});
    // Stays -1 when GetRecNo leaves it unset.
    int64_t RecNo = -1;
    DiskRecordManager()->GetRecNo(SessionIDOf(Cursor), Cursor->CurrentRecordID, RecNo);
    return RecNo;
}

int64_t TSKNDiskTableData::LastAutoincValue(int32_t FieldNo, TSKNBaseSession* Session) {
    TGuard Guard(FDatabaseData->CSect());
    // The value comes from the field manager, which exists only while the table is open.
    if (!FFieldManager)
        throw ESKNException(ecDiskTableNotOpen, "Table '%s' is not open", {FTableName});
    return FFieldManager->GetLastAutoinc(Session, FieldNo);
}

void TSKNDiskTableData::Rollback(int32_t SessionID) {
    TGuard Guard(FDatabaseData->CSect());
    // Only an open table has anything of the session's to roll back.
    if (!FRecordManager || !FTableMostUpdatedFile) return;
    // Counters a change left unwritten go with the transaction's pages.
    if (FUnsavedCountersSessionID == SessionID) FCountersUnsaved = false;
    // The counters are read back from the file under the session.
    LoadMostUpdated(SessionID);
    // The temporary indexes live in this process only and nothing of them is in the file. Their
    // pages are kept as the transaction left them, so each tree stays whole (an index built in
    // the transaction has pages only the transaction took; giving those back would leave its
    // definition pointing at released pages), and every temporary index is built again from the
    // rows as they are now rather than trusting the table state read back from the file.
    FTemporaryPageManager->ApplyChanges(SessionID);
    FIndexManager->OutdateTemporaryIndexes();
    TSKNTableData::Rollback(SessionID);
    FTemporaryPageManager->ApplyChanges(SessionID);
}

int32_t TSKNDiskTableData::ScanCostPageDataSize() const {
    // 0 when no page manager has been taken.
    return FPageManager ? FPageManager->PageDataSize() : 0;
}

// ---- Records --------------------------------------------------------------------------------

void TSKNDiskTableData::CancelAfterFailure(TSKNCursor* Cursor,
                                           const std::vector<uint8_t>& Counters) noexcept {
    try {
        // The counters go back to what they were before the change, whatever the file can
        // still give.
        TakeMostUpdated(Counters.data(), static_cast<int32_t>(Counters.size()));
        // Inside a transaction the pages stay for the transaction's own commit or rollback to
        // decide.
        if (InTransactionOf(Cursor)) return;
        CancelChanges(SessionIDOf(Cursor), false);
        // A batch's earlier changes went too: the counters are the file's again.
        if (Cursor->InBatchUpdate()) LoadMostUpdated(SessionIDOf(Cursor));
    } catch (...) {
        // The first failure is the one the caller hears of.
    }
}

template <typename TChange>
bool TSKNDiskTableData::ChangeRecord(TSKNCursor* Cursor, int32_t ManagerMissingCode,
                                     int32_t BufferMissingCode, bool ReloadFirst, TChange Change) {
    TGuard Guard(FDatabaseData->CSect());
    // Each caller passes its own codes for a missing manager or buffer.
    if (!FRecordManager) throw ESKNException(ManagerMissingCode, SKNNilPointerMessage);
    uint8_t* Buffer = Cursor->CurrentRecordBuffer();
    if (Buffer == nullptr) throw ESKNException(BufferMissingCode, SKNNilPointerMessage);
    const int32_t SessionID = SessionIDOf(Cursor);
    // The kept room, handed back when the change is done (a change nested in this one finds
    // none and makes its own).
    std::vector<uint8_t> Counters = std::move(FCountersRoom);
    Counters.clear();
    // On every way out, including a raise, the vector goes back to FCountersRoom for the next
    // change to reuse.
    struct TGiveBack {
        std::vector<uint8_t>& Counters;
        std::vector<uint8_t>& Room;
        ~TGiveBack() { Room = std::move(Counters); }
    } GiveBack{Counters, FCountersRoom};
    try {
        if (IsMultiUser()) {
            // Insert passes false: only update and delete reload the counters before the change in
            // multi-user mode.
            if (ReloadFirst) LoadMostUpdated(SessionID);
            SynchronizeTemporaryIndexes(Cursor);
        }
        // The snapshot taken before the change; from here on Counters is non-empty, which is how
        // the catch knows it has something to restore.
        AssembleMostUpdatedInto(Counters);
        if (!Change(SessionID, Buffer)) {
            // Whatever the change stored on the way belongs to no record.
            CancelAfterFailure(Cursor, Counters);
            return false;
        }
        // A batch or a transaction applies the pages later.
        const bool Waiting = Cursor->InBatchUpdate() || InTransactionOf(Cursor);
        // The write is put off only while the counters are held, in a batch or transaction, in
        // single-user mode, and when no other session has counters pending; otherwise they are
        // written now.
        if (FCountersHeld > 0 && Waiting && !IsMultiUser() &&
            (!FCountersUnsaved || FUnsavedCountersSessionID == SessionID)) {
            FCountersUnsaved = true;
            FUnsavedCountersSessionID = SessionID;
        } else {
            SaveMostUpdated(SessionID);
        }
        // Outside a batch the page changes are applied now; a batch applies them when it ends.
        if (!Cursor->InBatchUpdate()) ApplyChanges(SessionID, InTransactionOf(Cursor));
        return true;
    } catch (...) {
        // A failure before the snapshot has nothing to put back.
        if (!Counters.empty()) CancelAfterFailure(Cursor, Counters);
        throw;
    }
}

bool TSKNDiskTableData::InsertRecord(TSKNCursor*& Cursor) {
    // The lambda uses this copy of the pointer, taken at entry.
    TSKNCursor* Inserting = Cursor;
    return ChangeRecord(Inserting, ecDiskInsertManagerMissing, ecDiskInsertBufferMissing, false,
                        [&](int32_t SessionID, uint8_t* Buffer) {
                            // BLOBs are written before the record is added.
                            FBlobManager->WriteBlobs(SessionID, Buffer);
                            TSKNPageItemID RecordID;
                            // False from the record manager goes back to ChangeRecord, which
                            // restores the counters.
                            if (!FRecordManager->AddRecord(SessionID, Buffer, RecordID))
                                return false;
                            Inserting->CurrentRecordID = RecordID;
                            ShowInBitmap(Inserting);
                            try {
                                // Index entries are added only once the record is stored; a
                                // refusal takes the record back through ForgetRefusedInsert.
                                FIndexManager->InsertRecord(Inserting);
                            } catch (...) {
                                // Inside a transaction nothing else takes the record back.
                                ForgetRefusedInsert(Inserting);
                                throw;
                            }
                            Inserting->FirstPosition = false;
                            Inserting->LastPosition = false;
                            return true;
                        });
}

bool TSKNDiskTableData::UpdateRecord(TSKNCursor* Cursor) {
    return ChangeRecord(Cursor, ecDiskUpdateManagerMissing, ecDiskUpdateBufferMissing, true,
                        [&](int32_t SessionID, uint8_t* Buffer) {
                            // The first pass (true) handles the index entries before the record is
                            // stored, so that a store that fails can be undone with
                            // RestoreUpdatedEntries.
                            FIndexManager->UpdateRecord(Cursor, true);
                            FBlobManager->WriteBlobs(SessionID, Buffer);
                            const bool Stored = FRecordManager->UpdateRecord(
                                SessionID, Buffer, Cursor->CurrentRecordID);
                            if (!Stored) {
                                FIndexManager->RestoreUpdatedEntries(Cursor);
                                return false;
                            }
                            try {
                                // The second pass (false) runs after the store; if it raises, the
                                // old record and its entries are put back.
                                FIndexManager->UpdateRecord(Cursor, false);
                            } catch (...) {
                                RestoreRefusedUpdate(Cursor);
                                throw;
                            }
                            ShowInBitmap(Cursor);
                            return true;
                        });
}

void TSKNDiskTableData::RestoreRefusedUpdate(TSKNCursor* Cursor) noexcept {
    try {
        // The edit buffer holds the record as stored when the edit began, which the post
        // checked it still was.
        if (FRecordManager->UpdateRecord(SessionIDOf(Cursor), Cursor->EditRecordBuffer(),
                                         Cursor->CurrentRecordID))
            FIndexManager->RestoreUpdatedEntries(Cursor);
    } catch (...) {
        // The first failure is the one told.
    }
}

bool TSKNDiskTableData::DeleteRecord(TSKNCursor* Cursor) {
    // Starts from the cursor's position; the lambda reads it again before the delete.
    TSKNPageItemID RecordID = Cursor->CurrentRecordID;
    TSKNPageItemID Neighbour;
    bool HasNeighbour = false;
    int32_t NotedState = 0;
    const bool Deleted = ChangeRecord(Cursor, ecDiskDeleteManagerMissing, ecDiskDeleteBufferMissing,
                                      true, [&](int32_t SessionID, uint8_t* Buffer) {
                                          // The position that follows is found before anything is
                                          // removed.
                                          HasNeighbour = FindPositionAfterDelete(Cursor, Neighbour);
                                          if (FFieldManager->BlobFieldsPresent()) {
                                              // The BLOB fields are cleared in the buffer before
                                              // the stored values are freed.
                                              ClearBLOBFieldsInRecordBuffer(Buffer);
                                              FBlobManager->DeleteBlobs(SessionID, Buffer);
                                          }
                                          FIndexManager->DeleteRecord(Cursor);
                                          // The table state before the delete, which
                                          // PlaceCursorAfterDelete gets.
                                          NotedState = FRecordManager->TableState();
                                          RecordID = Cursor->CurrentRecordID;
                                          // The ID is passed by reference, so what the record
                                          // manager leaves in RecordID is what positions the
                                          // cursor.
                                          return FRecordManager->DeleteRecord(SessionID, RecordID);
                                      });
    if (Deleted) {
        TGuard Guard(FDatabaseData->CSect());
        // ChangeRecord has released the critical section by now, so it is taken again to move the
        // cursor.
        PlaceCursorAfterDelete(Cursor, RecordID, NotedState, HasNeighbour, Neighbour);
    }
    return Deleted;
}

// ---- BLOBs ----------------------------------------------------------------------------------

TSKNDiskBlobManager& TSKNDiskTableData::OpenBlobManager() const {
    // Every BLOB access needs an open table.
    if (!FBlobManager)
        throw ESKNException(ecDiskTableNotOpen, "Table '%s' is not open", {FTableName});
    return *FBlobManager;
}

void TSKNDiskTableData::ClearBlobsCacheInRecordBuffer(uint8_t* Buffer) {
    TGuard Guard(FDatabaseData->CSect());
    TSKNTableData::ClearBLOBFieldsInRecordBuffer(Buffer);
}

void TSKNDiskTableData::OwnBLOBsOfCopy(uint8_t* Copy) {
    TGuard Guard(FDatabaseData->CSect());
    // Nothing is done without a BLOB manager or a copy.
    if (FBlobManager && Copy) FBlobManager->OwnBlobCaches(Copy);
}

void TSKNDiskTableData::WriteBLOBFieldToRecordBuffer(TSKNCursor* Cursor, int32_t FieldNo,
                                                     TSKNStream* BLOBStream) {
    TGuard Guard(FDatabaseData->CSect());
    OpenBlobManager().CopyBlobFromStreamToRecordBuffer(Cursor->CurrentRecordBuffer(), FieldNo,
                                                       *BLOBStream);
}

void TSKNDiskTableData::ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) {
    TGuard Guard(FDatabaseData->CSect());
    if (FBlobManager && RecordBuffer)
        FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
}

void TSKNDiskTableData::ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer) {
    TGuard Guard(FDatabaseData->CSect());
    if (!FBlobManager || RecordBuffer == nullptr || !FFieldManager->BlobFieldsPresent()) return;
    const TSKNFieldDefs& Fields = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < Fields.GetCount(); ++i) {
        const TSKNBaseFieldType Type = Fields.GetFieldDef(i)->BaseFieldType();
        // Only BLOB, CLOB and wide CLOB fields have cached values to clear.
        if (Type == bftBlob || Type == bftClob || Type == bftWideClob)
            FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, i, true);
    }
}

TSKNStream* TSKNDiskTableData::InternalCreateBlobStream(TSKNCursor* Cursor, bool, int32_t FieldNo,
                                                        TSKNBLOBOpenMode OpenMode) {
    TGuard Guard(FDatabaseData->CSect());
    TSKNDiskBlobManager& Blobs = OpenBlobManager();
    const TSKNFieldDef& Def = *FFieldManager->FieldDefs().GetFieldDef(FieldNo);
    // A block size of 0 cannot make a stream, so it is refused first.
    if (Def.BLOBBlockSize() == 0)
        throw ESKNException(ecDiskBLOBBlockSizeZero, "Stream block size = %d is not allowed",
                            {static_cast<int64_t>(0)});
    TSKNBLOBDescriptor Descriptor = BLOBDescriptorOfField(Def);
    uint8_t* Buffer = Cursor->CurrentRecordBuffer();
    // Writing starts a new value: the stored one is never read for it.
    if (OpenMode == bomWrite || Buffer == nullptr || IsFieldNull(FieldNo, Buffer))
        return NewOwnedBLOBValueStream(FDisableTempFiles, Descriptor, nullptr, 0);
    try {
        TSKNMemoryStream Stored;
        // The stored value is copied into memory, and the descriptor is filled on the way.
        Blobs.CopyBlobFromRecordBufferToStream(SessionIDOf(Cursor), Buffer, FieldNo, Descriptor,
                                               Stored);
        // A negative size taken from the stored value means it cannot be read.
        if (Descriptor.UncompressedSize < 0)
            throw ESKNException(ecDiskBLOBSizeInvalid, "Invalid blob field size");
        return NewOwnedBLOBValueStream(FDisableTempFiles, Descriptor, Stored.Buffer(),
                                       Stored.Size());
    } catch (...) {
        // On failure the field's cached value in the buffer is cleared before the error goes on.
        Blobs.ClearBlobInRecordBuffer(Buffer, FieldNo, true);
        throw;
    }
}

void TSKNDiskTableData::GetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo,
                                          uint8_t* RecordBuffer, void*& BLOBDescriptor,
                                          void*& pBlobData) {
    TGuard Guard(FDatabaseData->CSect());
    // The caller's untyped descriptor pointer is taken as a TSKNBLOBDescriptor.
    OpenBlobManager().GetDirectBlobInfoFromRecordBuffer(
        SessionIDOf(Cursor), RecordBuffer, FieldNo,
        *static_cast<TSKNBLOBDescriptor*>(BLOBDescriptor), pBlobData);
}

void TSKNDiskTableData::SetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo,
                                          uint8_t* RecordBuffer, void*& BLOBDescriptor,
                                          void*& pBlobData) {
    TGuard Guard(FDatabaseData->CSect());
    OpenBlobManager().SetDirectBlobInfoFromRecordBuffer(
        SessionIDOf(Cursor), RecordBuffer, FieldNo,
        *static_cast<const TSKNBLOBDescriptor*>(BLOBDescriptor), pBlobData);
}

void TSKNDiskTableData::FreeDirectBlobData(TSKNCursor*, int32_t FieldNo, uint8_t* RecordBuffer,
                                           void*&, void*&) {
    TGuard Guard(FDatabaseData->CSect());
    // Only the field's cached value in the record buffer is cleared; the stored value stays.
    OpenBlobManager().ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
}
