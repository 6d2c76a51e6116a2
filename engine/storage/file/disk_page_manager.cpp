// The disk page store: file layout, header areas, page I/O, locks, object IDs, file size.

#include "engine/storage/file/disk_page_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/crc32.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/retry.h"
#include "engine/storage/file/commit_journal.h"
#include "engine/storage/file/free_space_maps.h"
#include "engine/storage/file/taken_pages.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {

constexpr const char* NotOpenedMessage = "Error - database file is not opened.";
constexpr const char* InUseMessage = "Error - database file %s is in use.";

// Raised out of line, so that the page fetch it guards keeps no room for it.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseNotOpened() {
    throw ESKNException(ecDatabaseNotOpen, NotOpenedMessage);
}
constexpr const char* LockedMessage = "Database is locked";
constexpr const char* InvalidFormatMessage = "Invalid database format";
constexpr const char* PageOffsetMessage = "Error - invalid page offset = %d, page size = %d";
constexpr const char* NeedsReopenMessage =
    "Cannot commit changes. A commit of database file %s failed or was interrupted: the file "
    "must be opened again";
constexpr uint32_t ReadOnlyObjectIDSpread = 10000;
// Prior images are read in runs of consecutive pages of at most this many.
constexpr int32_t JournalReadRun = 64;

int32_t NextVersion(int32_t State) {
    int64_t Next = int64_t{State} + 1;
    return Next >= SKNPageStateLimit ? 0 : static_cast<int32_t>(Next);
}

// The version a prior image is put back with when a dead commit is undone. The versions a page
// carries in the file only ever move on, so the one it carries now (Current) is the highest it
// has had: the restored image takes the next. A page the commit marked released (or cut off)
// had no image of that commit's, and the prior version is the highest it had.
int32_t RestoredVersion(int32_t Prior, int32_t Current) {
    return NextVersion(Current == SKNReleasedPageState ? Prior : Current);
}

std::atomic<int64_t>& UnownedPagesGivenBack() {
    static std::atomic<int64_t> Pages{0};
    return Pages;
}

// Runs an action when the scope ends, on error paths too; its own errors are swallowed.
template <typename TAction>
class TAtScopeExit {
public:
    explicit TAtScopeExit(TAction Action) : FAction(std::move(Action)) {}
    ~TAtScopeExit() {
        try {
            FAction();
        } catch (...) {
        }
    }
    TAtScopeExit(const TAtScopeExit&) = delete;
    TAtScopeExit& operator=(const TAtScopeExit&) = delete;

private:
    TAction FAction;
};

// Whether the file carries the read-only attribute (no write permission for anyone).
bool HasReadOnlyAttribute(const std::string& FileName) {
    struct stat Status;
    if (::stat(FileName.c_str(), &Status) != 0) return false;
    return (Status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A new database is built under its own name beside the one it becomes: the database's name,
// CreatingInfix and the 32 hexadecimal digits of a new GUID, unique among its creators.
constexpr char CreatingInfix[] = "-creating-";
constexpr size_t CreatingUniqueLength = 32;

std::string CreatingFileName(const std::string& DatabaseFileName) {
    std::string Unique;
    for (char C : OSNewGUIDText())
        if (std::isxdigit(static_cast<unsigned char>(C))) Unique += C;
    return DatabaseFileName + CreatingInfix + Unique;
}

bool IsCreatingFileOf(const std::string& DatabaseFileName, const std::string& FileName) {
    const std::string Prefix = DatabaseFileName + CreatingInfix;
    return FileName.size() == Prefix.size() + CreatingUniqueLength &&
           FileName.compare(0, Prefix.size(), Prefix) == 0 &&
           std::all_of(FileName.begin() + static_cast<std::ptrdiff_t>(Prefix.size()),
                       FileName.end(),
                       [](char C) { return std::isxdigit(static_cast<unsigned char>(C)); });
}

// A whole-file copy's temporary file: the database's name, CopyInfix, CopyUniqueLength letters
// or digits (as mkstemps makes them) and CopySuffix.
constexpr char CopyInfix[] = ".";
constexpr char CopySuffix[] = ".tmp";
constexpr size_t CopyUniqueLength = 6;

bool IsCopyFileOf(const std::string& DatabaseFileName, const std::string& FileName) {
    const std::string Prefix = DatabaseFileName + CopyInfix;
    const size_t SuffixLength = std::strlen(CopySuffix);
    if (FileName.size() != Prefix.size() + CopyUniqueLength + SuffixLength ||
        FileName.compare(0, Prefix.size(), Prefix) != 0 ||
        FileName.compare(FileName.size() - SuffixLength, SuffixLength, CopySuffix) != 0)
        return false;
    const auto Unique = FileName.begin() + static_cast<std::ptrdiff_t>(Prefix.size());
    return std::all_of(Unique, Unique + CopyUniqueLength,
                       [](char C) { return std::isalnum(static_cast<unsigned char>(C)); });
}

// The file a copy's journal or record of taken pages belongs to, "" for any other name.
std::string CopyOfBelonging(const std::string& Name) {
    const size_t JournalLength = std::strlen(SKNJournalSuffix);
    if (Name.size() > JournalLength &&
        Name.compare(Name.size() - JournalLength, JournalLength, SKNJournalSuffix) == 0)
        return Name.substr(0, Name.size() - JournalLength);
    const size_t Taken = Name.rfind(SKNTakenPagesInfix);
    if (Taken != std::string::npos && Taken + std::strlen(SKNTakenPagesInfix) < Name.size() &&
        std::all_of(
            Name.begin() + static_cast<std::ptrdiff_t>(Taken + std::strlen(SKNTakenPagesInfix)),
            Name.end(), [](char C) { return std::isxdigit(static_cast<unsigned char>(C)); }))
        return Name.substr(0, Taken);
    return {};
}

// Whether the open file is empty or begins as a database file does.
bool IsEmptyOrDatabase(int Handle) {
    const int64_t Size = OSFileSize(Handle);
    if (Size == 0) return true;
    uint8_t Buffer[SKNDatabaseHeaderSize] = {};
    return Size >= SKNDatabaseHeaderSize &&
           OSReadAt(Handle, Buffer, SKNDatabaseHeaderSize, 0) == SKNDatabaseHeaderSize &&
           DecodeDBHeader(Buffer).HasSignature();
}

// Deletes FileName when no handle holds it, held meanwhile so that no opener comes between.
void DeleteUnheld(const std::string& FileName) {
    const int Handle = OSOpenFile(FileName, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                                  TOSFileDisposition::OpenExisting);
    if (Handle < 0) return;
    OSDeleteFile(FileName);
    OSCloseFile(Handle);
}

}  // namespace

std::atomic<bool> SKNReadAheadIntoPages{true};
constinit thread_local int64_t SKNReadAheadIntoPagesRuns = 0;
std::atomic<bool> SKNCopyWaitsOnceForDisk{true};

namespace {

std::atomic<int64_t> CopyDiskWaitsLeftOut{0};

// The copies flushed whole by their makers, by name; a name may be given twice (nested scopes).
struct TCopiesFlushedWhole {
    std::mutex Guard;
    std::multiset<std::string> Names;
};

TCopiesFlushedWhole& CopiesFlushedWhole() {
    static TCopiesFlushedWhole Copies;
    return Copies;
}

// Whether a wait for the disk on FileName may be left out, its maker flushing it whole later;
// counts the wait left out.
bool DiskWaitLeftOut(const std::string& FileName) {
    if (!SKNCopyWaitsOnceForDisk.load(std::memory_order_relaxed)) return false;
    TCopiesFlushedWhole& Copies = CopiesFlushedWhole();
    std::lock_guard<std::mutex> Lock(Copies.Guard);
    if (Copies.Names.count(FileName) == 0) return false;
    CopyDiskWaitsLeftOut.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace

int64_t SKNCopyDiskWaitsLeftOut() { return CopyDiskWaitsLeftOut.load(); }

TSKNCopyFlushedWhole::TSKNCopyFlushedWhole(std::string FileName) : FFileName(std::move(FileName)) {
    TCopiesFlushedWhole& Copies = CopiesFlushedWhole();
    std::lock_guard<std::mutex> Lock(Copies.Guard);
    Copies.Names.insert(FFileName);
}

TSKNCopyFlushedWhole::~TSKNCopyFlushedWhole() {
    TCopiesFlushedWhole& Copies = CopiesFlushedWhole();
    std::lock_guard<std::mutex> Lock(Copies.Guard);
    const auto Found = Copies.Names.find(FFileName);
    if (Found != Copies.Names.end()) Copies.Names.erase(Found);
}

std::string SKNMakeDatabaseCopyFileName(const std::string& DatabaseFileName) {
    std::string Template =
        DatabaseFileName + CopyInfix + std::string(CopyUniqueLength, 'X') + CopySuffix;
    const int Handle = mkstemps(Template.data(), static_cast<int>(std::strlen(CopySuffix)));
    if (Handle < 0)
        throw ESKNException(ecCopyTemporaryFileFailed,
                            "Cannot make a temporary file beside '%s': %s",
                            {DatabaseFileName, OSErrorMessage(errno)});
    close(Handle);
    return Template;
}

// Guards ---------------------------------------------------------------------------------------

TSKNDBHeaderLock::TSKNDBHeaderLock(TSKNDiskPageManager& Manager, int32_t NativeErrorCode)
    : FManager(Manager) {
    const TSKNStorageOptions& Options = FManager.Options();
    if (!RetryCall(Options.HeaderLockTryCount, Options.HeaderLockDelayMS,
                   [&] { return FManager.LockDBHeader(); }))
        throw ESKNException(NativeErrorCode, LockedMessage);
}

TSKNDBHeaderLock::~TSKNDBHeaderLock() {
    try {
        FManager.UnlockDBHeader();
    } catch (...) {
    }
}

TSKNDesignTimeAccess::TSKNDesignTimeAccess(TSKNDiskPageManager& Manager) : FManager(Manager) {
    if (!DesignTimeMode) return;
    TSKNDatabaseFile& File = *FManager.FDatabaseFile;
    if (FManager.FDesignAccessDepth == 0 && !File.IsOpened() && !File.FileName().empty()) {
        File.OpenFileForDesignTime();
        FManager.FDesignAccessOpened = true;
    }
    ++FManager.FDesignAccessDepth;
    FActive = true;
}

TSKNDesignTimeAccess::~TSKNDesignTimeAccess() {
    if (!FActive) return;
    if (--FManager.FDesignAccessDepth > 0 || !FManager.FDesignAccessOpened) return;
    FManager.FDesignAccessOpened = false;
    // The header lock dies with the handle.
    FManager.FLockDBHeaderCount = 0;
    try {
        FManager.FDatabaseFile->CloseFileForDesignTime();
    } catch (...) {
    }
}

// Construction -------------------------------------------------------------------------------

TSKNDiskPageManager::TSKNDiskPageManager(const TSKNStorageOptions* Options)
    : LOptions(Options != nullptr ? Options : &SKNDefaultStorageOptions),
      FDatabaseFile(std::make_unique<TSKNDatabaseFile>(LOptions)),
      FDBHeader(TSKNDBHeader::NewHeader()),
      FTablePagesCacheManager(std::make_unique<TSKNDiskTablePagesCacheManager>()) {}

TSKNDiskPageManager::~TSKNDiskPageManager() {
    try {
        CloseDatabase();
    } catch (...) {
    }
}

void TSKNDiskPageManager::ResetOffsets(int64_t BaseOffset) {
    FOffsetToDBHeader = BaseOffset;
    FOffsetToCryptoHeader = BaseOffset + SKNCryptoHeaderOffset;
    FOffsetToLockedBytes = BaseOffset + SKNLockedBytesOffset;
    FOffsetToLastObjectID = BaseOffset + SKNLastObjectIDOffset;
    FOffsetToFirstPage = BaseOffset + SKNFirstPageOffset;
}

void TSKNDiskPageManager::CheckOpenedFor(int32_t NativeErrorCode) const {
    if (!FDatabaseFile->IsOpened()) throw ESKNException(NativeErrorCode, NotOpenedMessage);
}

// Values the page structures and the map arithmetic are built on: a damaged header must not
// reach them.
void TSKNDiskPageManager::CheckHeaderValues() const {
    if (FDBHeader.HeaderSize != SKNDatabaseHeaderSize ||
        !IsPageLayoutValid(FDBHeader.PageSize, FDBHeader.PageCountInExtent))
        throw ESKNException(ecDatabaseFormatInvalid, InvalidFormatMessage);
}

// The page counts as the header read last holds them, before anything counts with them. A file
// with damaged counts still opens (its pages can be read and rescued); what needs the counts
// is refused.
void TSKNDiskPageManager::CheckHeaderPageCounts() const {
    if (!AreHeaderPageCountsValid(FDBHeader))
        throw ESKNException(ecDatabaseFormatInvalid, InvalidFormatMessage);
}

bool TSKNDiskPageManager::IsMapPage(int32_t PageNo) const {
    return FDatabaseFreeSpaceManager != nullptr && FDatabaseFreeSpaceManager->IsMapPage(PageNo);
}

void TSKNDiskPageManager::ForgetKeptMapPage(int32_t PageNo) {
    if (IsMapPage(PageNo)) FDatabaseFreeSpaceManager->ForgetMapPage(PageNo);
}

bool TSKNDiskPageManager::IsEncryptedPage(const TSKNPage& Page) const {
    return Encrypted() && !IsMapPage(Page.PageNo());
}

// Creating and opening -----------------------------------------------------------------------

void TSKNDiskPageManager::CreateAndOpenDatabase(const std::string& DatabaseFileName,
                                                const TSKNPassword& Password, uint16_t PageSize,
                                                uint16_t ExtentPageCount) {
    BeginCreateDatabase(DatabaseFileName, Password, PageSize, ExtentPageCount);
    FinishCreateDatabase();
}

void TSKNDiskPageManager::BeginCreateDatabase(const std::string& DatabaseFileName,
                                              const TSKNPassword& Password, uint16_t PageSize,
                                              uint16_t ExtentPageCount) {
    if (FDatabaseFile->IsOpened())
        throw ESKNException(ecDatabaseInUse, InUseMessage, {FDatabaseFile->FileName()});
    if (!IsPageLayoutValid(PageSize, ExtentPageCount))
        throw ESKNException(ecDatabaseFormatInvalid, InvalidFormatMessage);
    if (DatabaseFileName.empty())
        throw ESKNException(ecFileNameBlank, "Cannot create file with blank FileName");
    // The check block is made before the file: a password that cannot be used leaves no file.
    TSKNCryptoHeader CryptoHeader;
    if (!Password.Password.empty()) MakeControlBlock(CryptoHeader, Password);
    SetPageSizes(PageSize, SKNPageHeaderSize);
    LimitTransactionMemory();
    SetPassword(Password);
    DropUnusedSharedPages();
    ResetOffsets(0);
    FLockDBHeaderCount = 0;
    FRepairMarked = false;
    FUnsettledState = -1;
    FDBHeader = TSKNDBHeader::NewHeader();
    FCryptoHeader = CryptoHeader;
    FLockedBytes = TSKNLockedBytes{};

    HoldFileToReplace(DatabaseFileName);
    RemoveDeadCreations(DatabaseFileName);
    try {
        FDatabaseFile->CreateAndOpenFile(CreatingFileName(DatabaseFileName));
    } catch (...) {
        ReleaseFileToReplace();
        throw;
    }
    FCreatedFileName = DatabaseFileName;
    TSKNDesignTimeAccess Access(*this);
    FDBHeader.Encrypted = Password.Password.empty() ? 0 : SKNEncryptedMark;
    FDBHeader.PageSize = PageSize;
    FDBHeader.PageCountInExtent = ExtentPageCount;
    WriteDBHeader(true);
    WriteCryptoHeader();
    WriteLockedBytes();
    InitObjectID(LOptions->HeaderLockTryCount, static_cast<int32_t>(LOptions->HeaderLockDelayMS));
    FDatabaseFreeSpaceManager = std::make_unique<TSKNDatabaseFreeSpaceManager>(this);
}

void TSKNDiskPageManager::FinishCreateDatabase() {
    if (FCreatedFileName.empty()) return;
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseNotOpen);
    // The content is on the disk before the name points at it.
    const bool FlushedLater = DiskWaitLeftOut(FCreatedFileName);
    if (!FlushedLater) FDatabaseFile->FlushFileBuffers();
    FDatabaseFile->ReplaceFile(FCreatedFileName);
    FCreatedFileName.clear();
    ReleaseFileToReplace();
    // A journal the replaced file left belongs to no commit of this one.
    TSKNCommitJournal(FDatabaseFile->FileName()).Remove();
    if (!FlushedLater) FDatabaseFile->FlushFolder();
}

void TSKNDiskPageManager::RemoveEmptyJournal() noexcept {
    if (!FJournalMade || !FDatabaseFile->IsOpened() || !FCreatedFileName.empty()) return;
    FJournalMade = false;
    try {
        // Under the header lock only: another process's commit may be filling it. One try:
        // a busy file keeps it for whoever closes or opens it next.
        if (!LockDBHeader()) return;
        TAtScopeExit Unlock([this] { UnlockDBHeader(); });
        TSKNCommitJournal Journal(FDatabaseFile->FileName());
        if (Journal.IsCleared()) Journal.Remove();
    } catch (...) {
    }
}

void TSKNDiskPageManager::RemoveDeadCreations(const std::string& DatabaseFileName) noexcept {
    try {
        for (const std::string& Name : OSOwnFilesStartingWith(DatabaseFileName + CreatingInfix)) {
            if (!IsCreatingFileOf(DatabaseFileName, Name)) continue;
            // A creator holds its file exclusively until it is in place: one that can be had so
            // is a dead creator's. Held while it goes, so no creator comes between.
            const int Handle = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                                          TOSFileDisposition::OpenExisting);
            if (Handle < 0) continue;
            OSDeleteFile(Name);
            OSCloseFile(Handle);
        }
    } catch (...) {
    }
}

void TSKNDiskPageManager::RemoveDeadCopies(const std::string& DatabaseFileName) noexcept {
    try {
        for (const std::string& Name : OSOwnFilesStartingWith(DatabaseFileName + CopyInfix)) {
            if (!IsCopyFileOf(DatabaseFileName, Name)) continue;
            // A copy in progress holds its file open; one that can be had exclusively, and
            // holds nothing but a database, is a dead copy's. Held while it and what belongs
            // to it go, so no copy comes between.
            const int Handle = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                                          TOSFileDisposition::OpenExisting);
            if (Handle < 0) continue;
            if (IsEmptyOrDatabase(Handle)) {
                RemoveDeadCreations(Name);
                DeleteUnheld(SKNJournalFileName(Name));
                OSDeleteFile(Name);
            }
            OSCloseFile(Handle);
        }
        // A journal or a record of taken pages whose copy is gone belongs to nothing: the pages
        // it names went with the copy.
        for (const std::string& Name : OSOwnFilesStartingWith(DatabaseFileName + CopyInfix)) {
            const std::string Copy = CopyOfBelonging(Name);
            if (!Copy.empty() && IsCopyFileOf(DatabaseFileName, Copy) && !OSFileExists(Copy))
                DeleteUnheld(Name);
        }
    } catch (...) {
    }
}

void TSKNDiskPageManager::HoldFileToReplace(const std::string& FileName) {
    ReleaseFileToReplace();
    if (!OSFileExists(FileName)) return;
    // Every opener of the file, whatever its own modes, conflicts with a handle that denies
    // both reading and writing: the check fails exactly when another handle has it open.
    FReplacedFileHandle = OSOpenFile(FileName, TOSFileAccess::Read, TOSFileShare::Exclusive,
                                     TOSFileDisposition::OpenExisting);
    if (FReplacedFileHandle < 0 && errno == EBUSY)
        throw ESKNException(ecDatabaseInUse, InUseMessage, {FileName});
}

void TSKNDiskPageManager::ReleaseFileToReplace() noexcept {
    if (FReplacedFileHandle >= 0) OSCloseFile(FReplacedFileHandle);
    FReplacedFileHandle = -1;
}

void TSKNDiskPageManager::SetPassword(const TSKNPassword& Value) {
    ForgetPageCipher();
    FPassword = Value;
}

TSKNPageCipher* TSKNDiskPageManager::PageCipher() {
    TSKNPageEncryption& Encryption = SKNPageEncryption();
    if (FPageCipher == nullptr || LPageCipherSource != &Encryption) {
        ForgetPageCipher();
        FPageCipher = Encryption.CreatePageCipher(FPassword.CryptoAlgorithm, FPassword.Password);
        LPageCipherSource = &Encryption;
    }
    return FPageCipher.get();
}

void TSKNDiskPageManager::LimitTransactionMemory() {
    const int64_t Bytes = LOptions->TransactionPageMemory;
    SetDirtyPageLimit(Bytes <= 0 || FPageSize == 0
                          ? NoDirtyPageLimit
                          : static_cast<int32_t>(
                                std::clamp<int64_t>(Bytes / FPageSize, 1, NoDirtyPageLimit - 1)));
}

// A page of an encrypted file leaves for the side file encrypted, as it would reach the file.
const uint8_t* TSKNDiskPageManager::SealSpilledImage(TSKNPage& Page, bool& Sealed) {
    Sealed = false;
    if (!Encrypted()) return Page.PageBuffer();
    if (FEncryptedImage.Data() == nullptr || FEncryptedImage.Size() != FPageSize)
        FEncryptedImage = TSKNMemoryBlock(FPageSize);
    uint8_t* Image = FEncryptedImage.Bytes();
    std::memcpy(Image, Page.PageBuffer(), FPageSize);
    TSKNPageCipher* Cipher = PageCipher();
    if (Cipher == nullptr || !Cipher->EncryptBuffer(Image + FPageHeaderSize, Page.PageDataSize()))
        throw ESKNException(ecPageEncryptionFailed, "Encrypt page error. PageNo: %d",
                            {Page.PageNo()});
    Sealed = true;
    return Image;
}

void TSKNDiskPageManager::UnsealSpilledImage(TSKNPage& Page) {
    TSKNPageCipher* Cipher = PageCipher();
    if (Cipher == nullptr || !Cipher->DecryptBuffer(Page.PageData(), Page.PageDataSize()))
        throw ESKNException(ecPageDecryptionFailed, "Decrypt page error. PageNo: %d",
                            {Page.PageNo()});
}

void TSKNDiskPageManager::ForgetPageCipher() {
    FPageCipher.reset();
    LPageCipherSource = nullptr;
}

void TSKNDiskPageManager::CheckPassword() {
    ForgetPageCipher();
    FPassword.CryptoAlgorithm = static_cast<TSKNCryptoAlgorithm>(FCryptoHeader.CryptoAlgorithm);
    if (!ControlBlockMatches(FCryptoHeader, FPassword.Password))
        throw ESKNException(ecPasswordIncorrect, "Cannot open database - incorrect password");
}

bool TSKNDiskPageManager::ReadOnlyProbe(const std::string& FileName, bool& MultiUser) {
    if (HasReadOnlyAttribute(FileName)) {
        MultiUser = false;
        return true;
    }
    // Whether the file may be written is what an open for writing answers, so nothing is
    // written: an open that only reads leaves the file and its modification time alone. The
    // question leaves nothing another opener could meet, so two openers at once never take
    // each other's question for a connection.
    return !OSCanOpenFile(FileName, TOSFileAccess::ReadWrite,
                          MultiUser ? TOSFileShare::DenyNone : TOSFileShare::DenyRead);
}

void TSKNDiskPageManager::OpenDatabase(const std::string& DatabaseFileName,
                                       const TSKNPassword& Password, bool& ReadOnly,
                                       bool& RepairNeeded, bool Exclusive, bool& MultiUser) {
    if (FDatabaseFile->IsOpened())
        throw ESKNException(ecDatabaseInUseOrHeaderNotWritten, InUseMessage,
                            {FDatabaseFile->FileName()});
    SetPassword(Password);
    if (!ReadOnly && OSFileExists(DatabaseFileName))
        ReadOnly = ReadOnlyProbe(DatabaseFileName, MultiUser);
    SetMultiUser(MultiUser);
    FExclusive = Exclusive;
    TSKNAccessMode AccessMode = amReadOnly;
    TSKNShareMode ShareMode = smShareDenyNone;
    if (!ReadOnly) {
        AccessMode = amReadWrite;
        if (Exclusive) {
            ShareMode = smExclusive;
            SetMultiUser(false);
        }
    }
    DropUnusedSharedPages();
    FDatabaseFreeSpaceManager.reset();
    FLockDBHeaderCount = 0;
    FRepairMarked = false;
    FUnsettledState = -1;
    FDatabaseFile->OpenFile(DatabaseFileName, AccessMode, ShareMode);
    if (DesignTimeMode) {
        // Held open only around each access from now on.
        FDatabaseFile->CloseFile();
    }
    TSKNDesignTimeAccess Access(*this);

    // The header may follow other data. Its position is found before the header lock is
    // taken, so the lock byte is the one every other user of the file locks.
    int64_t BaseOffset = 0;
    if (!FDatabaseFile->FindSignature(BaseOffset)) BaseOffset = 0;
    ResetOffsets(BaseOffset);
    {
        TSKNDBHeaderLock Lock(*this, ecDatabaseLockedForOpen);
        ReadDBHeader();
        // A version that is no number at all is as unsound as an old one.
        RepairNeeded = FDBHeader.WriteChangesState != SKNNoCommitInProgress ||
                       !(FDBHeader.Version >= SKNOldestSoundVersion);
    }
    if (!FDBHeader.HasSignature())
        throw ESKNException(ecDatabaseSignatureInvalid,
                            "Invalid file format. Found signature: '%s', expected: '%s'",
                            {FDBHeader.SignatureText(), SKNDatabaseSignature});
    CheckHeaderValues();
    SetPageSizes(FDBHeader.PageSize, SKNPageHeaderSize);
    LimitTransactionMemory();
    FOffsetToCryptoHeader = BaseOffset + FDBHeader.HeaderSize;
    FOffsetToLockedBytes = FOffsetToCryptoHeader + SKNCryptoHeaderSize;
    ReadCryptoHeader();
    if (Encrypted()) CheckPassword();
    if (FOffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FOffsetToLockedBytes)
        throw ESKNException(ecDatabaseFormatInvalid, InvalidFormatMessage);
    ReadLockedBytes();
    // A smaller area would put the object-ID field over the lock bytes.
    if (FLockedBytes.LockedByteSize < SKNLockedBytesSize)
        throw ESKNException(ecDatabaseFormatInvalid, InvalidFormatMessage);
    FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
    FOffsetToFirstPage = FOffsetToLastObjectID + SKNLastObjectIDSize;
    FDatabaseFreeSpaceManager = std::make_unique<TSKNDatabaseFreeSpaceManager>(this);
    if (AccessMode == amReadWrite) {
        RecoverAtOpen(RepairNeeded);
        RemoveDeadCreations(DatabaseFileName);
        RemoveDeadCopies(DatabaseFileName);
    }
}

void TSKNDiskPageManager::RecoverAtOpen(bool& RepairNeeded) {
    TSKNCommitJournal Journal(FDatabaseFile->FileName());
    // Under the lock no commit is live: a header still marked mid-commit is a dead one's.
    TSKNDBHeaderLock Lock(*this, ecDatabaseLockedForOpen);
    ReadDBHeader();
    // The header a dead commit is undone to may be older than the mark.
    bool ChangesUnderWay = FDBHeader.Reserved[SKNChangesUnderWayByte] == SKNChangesUnderWayMark;
    if (FDBHeader.WriteChangesState == SKNCommitInProgress) {
        if (!RollBackInterruptedCommit()) return;
        // Its working copies came from the header of the commit that was undone.
        FDatabaseFreeSpaceManager = std::make_unique<TSKNDatabaseFreeSpaceManager>(this);
        RepairNeeded = FDBHeader.WriteChangesState != SKNNoCommitInProgress ||
                       !(FDBHeader.Version >= SKNOldestSoundVersion);
        ChangesUnderWay =
            ChangesUnderWay || FDBHeader.Reserved[SKNChangesUnderWayByte] == SKNChangesUnderWayMark;
    } else if (Journal.Exists()) {
        Journal.Remove();
    }
    // A file that needs repair is changed by nothing but the repair.
    if (RepairNeeded) return;
    GiveBackDeadTransactionsPages();
    if (ChangesUnderWay) GiveBackUnownedPages();
}

TSKNTakenPages* TSKNDiskPageManager::TakenPages() {
    if (FTakenPages) return FTakenPages.get();
    if (!FCreatedFileName.empty() || !FDatabaseFile->IsOpened() ||
        FDatabaseFile->AccessMode() != amReadWrite)
        return nullptr;
    uint64_t Device = 0, Inode = 0;
    if (!FDatabaseFile->Identity(Device, Inode)) return nullptr;
    FTakenPages = std::make_unique<TSKNTakenPages>(FDatabaseFile->FileName(), Device, Inode);
    return FTakenPages.get();
}

void TSKNDiskPageManager::GiveBackTakenPages() noexcept {
    if (!FTakenPages || FTakenPages->TakenCount() == 0 || FDatabaseFreeSpaceManager == nullptr ||
        !FDatabaseFile->IsOpened())
        return;
    try {
        // No longer this connection's before they are free, as every page given back.
        const std::vector<int32_t> Pages = FTakenPages->TakenPages();
        FTakenPages->Drop(Pages);
        FDatabaseFreeSpaceManager->GiveBackPages(Pages);
    } catch (...) {
        // A file that cannot be written now may be deleted before anybody opens it again: the
        // record goes with the connection, and its pages stay taken (lost to the free space,
        // never to the data) until an opener finds the file marked and gives them back.
        FTakenPages->Abandon();
        FPagesLeftTaken = true;
    }
}

void TSKNDiskPageManager::GiveBackDeadTransactionsPages() {
    if (FDatabaseFreeSpaceManager == nullptr || !FCreatedFileName.empty() ||
        FDatabaseFile->AccessMode() != amReadWrite)
        return;
    uint64_t Device = 0, Inode = 0;
    if (!FDatabaseFile->Identity(Device, Inode)) return;
    TSKNTakenPages::CollectDead(
        FDatabaseFile->FileName(), Device, Inode, [this](const std::vector<int32_t>& Pages) {
            FDatabaseFreeSpaceManager->GiveBackPages(PagesNoCommitWrote(Pages));
        });
}

void TSKNDiskPageManager::GiveBackUnownedPages() {
    if (FDatabaseFreeSpaceManager == nullptr || !FCreatedFileName.empty() ||
        FDatabaseFile->AccessMode() != amReadWrite || !AreHeaderPageCountsValid(FDBHeader))
        return;
    uint64_t Device = 0, Inode = 0;
    if (!FDatabaseFile->Identity(Device, Inode)) return;
    // A page a live connection has taken (this one's and its run's among them) is not written
    // before its commit: it holds no page in use, and it is not free.
    const std::set<int32_t> Held =
        TSKNTakenPages::LivePages(FDatabaseFile->FileName(), Device, Inode);
    std::vector<int32_t> Unowned;
    for (const int32_t PageNo : FDatabaseFreeSpaceManager->PagesInUse())
        if (Held.count(PageNo) == 0 && !HoldsPageInUse(PageNo)) Unowned.push_back(PageNo);
    if (Unowned.empty()) return;
    FDatabaseFreeSpaceManager->GiveBackPages(Unowned);
    UnownedPagesGivenBack().fetch_add(static_cast<int64_t>(Unowned.size()),
                                      std::memory_order_relaxed);
}

void TSKNDiskPageManager::MarkChangesUnderWay() {
    if (!FCreatedFileName.empty() || DesignTimeMode || !FDatabaseFile->IsOpened() ||
        FDatabaseFile->AccessMode() != amReadWrite)
        return;
    TakeWriterByte();
    uint8_t& Mark = FDBHeader.Reserved[SKNChangesUnderWayByte];
    if (Mark == SKNChangesUnderWayMark) return;
    Mark = SKNChangesUnderWayMark;
    WriteDBHeader(false);
    // On the disk before any change it answers for: a power loss may keep what follows and
    // lose the records that say who took a page.
    if (!DiskWaitLeftOut(FDatabaseFile->FileName())) FDatabaseFile->FlushFileBuffers();
}

void TSKNDiskPageManager::ClearChangesUnderWay() noexcept {
    const bool Sound = !DesignTimeMode && FDatabaseFreeSpaceManager != nullptr &&
                       FCreatedFileName.empty() && !FRepairMarked && !FPagesLeftTaken;
    try {
        // One try, as the journal's removal: a busy file keeps the mark for whoever opens it
        // next.
        if (Sound && FDatabaseFile->IsOpened() && FDatabaseFile->AccessMode() == amReadWrite &&
            LockDBHeader()) {
            TAtScopeExit Unlock([this] { UnlockDBHeader(); });
            ReadDBHeader();
            if (FDBHeader.Reserved[SKNChangesUnderWayByte] == SKNChangesUnderWayMark &&
                FDBHeader.WriteChangesState == SKNNoCommitInProgress && !OtherWritersPresent()) {
                // What the writers changed is on the disk before the mark that vouches for it
                // goes.
                if (!DiskWaitLeftOut(FDatabaseFile->FileName())) FDatabaseFile->FlushFileBuffers();
                FDBHeader.Reserved[SKNChangesUnderWayByte] = 0;
                WriteDBHeader(false);
            }
        }
    } catch (...) {
    }
    ReleaseWriterByte();
}

bool TSKNDiskPageManager::HoldsPageInUse(int32_t PageNo) {
    if (PageNo < 0 || PageNo >= FDBHeader.TotalPageCount) return false;
    uint8_t Head[PageHeaderStateOffset + 4] = {};
    FDatabaseFile->ReadAvailable(Head, sizeof Head, GetPageOffset(PageNo));
    return (std::memcmp(Head + PageHeaderSignatureOffset, SKNPageSignature, 4) == 0 ||
            std::memcmp(Head + PageHeaderSignatureOffset, SKNEmptyPageSignature, 4) == 0) &&
           DecodeInt32(Head + PageHeaderStateOffset) != SKNReleasedPageState;
}

// A page a transaction takes reaches the file only with its commit: until then the file holds
// what it held while free. So a page that the file holds as a page in use was committed since
// the record named it: a power loss may have kept the record's entry and lost the one that said
// so.
std::vector<int32_t> TSKNDiskPageManager::PagesNoCommitWrote(const std::vector<int32_t>& Pages) {
    std::vector<int32_t> Result;
    for (const int32_t PageNo : Pages)
        if (!HoldsPageInUse(PageNo)) Result.push_back(PageNo);
    return Result;
}

void TSKNDiskPageManager::CloseDatabase() {
    FJournal.reset();
    GiveBackRun();
    FPageRunLength = 1;
    GiveBackTakenPages();
    FTakenPages.reset();
    FJournalledPages.clear();
    FCommitRunning = false;
    RemoveEmptyJournal();
    ClearChangesUnderWay();
    FPagesLeftTaken = false;
    if (FDatabaseFile->IsOpened()) {
        try {
            FDatabaseFile->CloseFile();
        } catch (...) {
            // A handle that cannot be closed is given up: the object starts closed again.
            const std::string Name = FDatabaseFile->FileName();
            FDatabaseFile = std::make_unique<TSKNDatabaseFile>(LOptions);
            if (!FCreatedFileName.empty()) OSDeleteFile(Name);
        }
    }
    // A file that never took its place is not kept; the file it was to replace stays.
    if (!FCreatedFileName.empty()) {
        OSDeleteFile(FDatabaseFile->FileName());
        FCreatedFileName.clear();
    }
    ReleaseFileToReplace();
    FDatabaseFreeSpaceManager.reset();
    FLockDBHeaderCount = 0;
    ForgetPageCipher();
    DropUnusedSharedPages();
}

// Header areas -------------------------------------------------------------------------------

void TSKNDiskPageManager::ReadDBHeader() {
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseNotOpen);
    uint8_t Buffer[SKNDatabaseHeaderSize] = {};
    FDatabaseFile->ReadBuffer(Buffer, SKNDatabaseHeaderSize, FOffsetToDBHeader,
                              ecDatabaseHeaderNotRead);
    FDBHeader = DecodeDBHeader(Buffer);
}

void TSKNDiskPageManager::ReadDBHeaderForChange() {
    ReadDBHeader();
    if (FDBHeader.WriteChangesState != SKNCommitInProgress || CommitInProgress() ||
        FDatabaseFreeSpaceManager == nullptr || FDatabaseFile->AccessMode() != amReadWrite)
        return;
    // Another process's commit that died: undone here, once, for every process. Nothing this
    // process read can be of it (SettleInterruptedCommit runs before any table's pages are
    // read), so it goes on committing; only its cached images may be older than the pages put
    // back, and they go. The transactions of other dead connections (the same crash may have
    // taken several) give back what they took in the same step.
    if (!RollBackInterruptedCommit()) return;
    DropUnusedSharedPages();
    GiveBackDeadTransactionsPages();
}

bool TSKNDiskPageManager::HeaderMarkedMidCommit() {
    uint8_t Buffer[SKNDatabaseHeaderSize] = {};
    FDatabaseFile->ReadBuffer(Buffer, SKNDatabaseHeaderSize, FOffsetToDBHeader,
                              ecDatabaseHeaderNotRead);
    return DecodeDBHeader(Buffer).WriteChangesState == SKNCommitInProgress;
}

void TSKNDiskPageManager::SettleInterruptedCommit() {
    if (!FMultiUser || CommitInProgress() || FDatabaseFreeSpaceManager == nullptr) return;
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseNotOpen);
    if (!HeaderMarkedMidCommit()) return;
    // A live commit holds the header lock until its committed mark is written: waited out. Once
    // the lock is had, a mark still there is a dead commit's, undone before anything is read.
    TSKNDBHeaderLock Lock(*this, ecDatabaseLockedForPageCount);
    ReadDBHeaderForChange();
}

void TSKNDiskPageManager::WriteDBHeader(bool CheckState) {
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseClosedForHeaderWrite);
    uint8_t Buffer[SKNDatabaseHeaderSize] = {};
    if (DesignTimeMode) {
        FDatabaseFile->ReadBuffer(Buffer, SKNDatabaseHeaderSize, FOffsetToDBHeader,
                                  ecDesignTimeHeaderNotRead);
        TSKNDBHeader OnDisk = DecodeDBHeader(Buffer);
        if (CheckState && OnDisk.State != FDBHeader.State &&
            OnDisk.WriteChangesState == SKNCommitInProgress)
            throw ESKNException(
                ecDatabaseChangedOutside,
                "Cannot write changes. Database file was modified by external application");
    }
    EncodeDBHeader(FDBHeader, Buffer);
    FDatabaseFile->WriteBuffer(Buffer, SKNDatabaseHeaderSize, FOffsetToDBHeader,
                               ecDatabaseInUseOrHeaderNotWritten);
}

void TSKNDiskPageManager::ReadCryptoHeader() {
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseClosedForCryptoHeaderRead);
    uint8_t Buffer[SKNCryptoHeaderSize] = {};
    FDatabaseFile->ReadBuffer(Buffer, SKNCryptoHeaderSize, FOffsetToCryptoHeader,
                              ecCryptoHeaderNotRead);
    FCryptoHeader = DecodeCryptoHeader(Buffer);
}

void TSKNDiskPageManager::WriteCryptoHeader() {
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseClosedForCryptoHeaderWrite);
    uint8_t Buffer[SKNCryptoHeaderSize] = {};
    EncodeCryptoHeader(FCryptoHeader, Buffer);
    FDatabaseFile->WriteBuffer(Buffer, SKNCryptoHeaderSize, FOffsetToCryptoHeader,
                               ecCryptoHeaderNotWritten);
}

void TSKNDiskPageManager::ReadLockedBytes() {
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseClosedForLockedBytesRead);
    // Only the size: other processes may hold locks on the bytes after it.
    uint8_t Buffer[2] = {};
    FDatabaseFile->ReadBuffer(Buffer, 2, FOffsetToLockedBytes, ecLockedBytesNotRead);
    FLockedBytes.LockedByteSize = DecodeInt16(Buffer);
}

void TSKNDiskPageManager::WriteLockedBytes() {
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseClosedForLockedBytesWrite);
    uint8_t Buffer[SKNLockedBytesSize] = {};
    EncodeLockedBytes(FLockedBytes, Buffer);
    FDatabaseFile->WriteBuffer(Buffer, SKNLockedBytesSize, FOffsetToLockedBytes,
                               ecLockedBytesNotWritten);
}

int64_t TSKNDiskPageManager::GetPageOffset(int32_t PageNo) const {
    if (PageNo < 0) throw ESKNException(ecPageNumberInvalid, "Invalid PageNo = %d", {PageNo});
    return FOffsetToFirstPage + int64_t{PageNo} * FPageSize;
}

// Page store ---------------------------------------------------------------------------------

int32_t TSKNDiskPageManager::GetPageCount() {
    TSKNDesignTimeAccess Access(*this);
    if (!LockDBHeader()) throw ESKNException(ecDatabaseLockedForPageCount, LockedMessage);
    TAtScopeExit Unlock([this] { UnlockDBHeader(); });
    ReadDBHeader();
    CheckHeaderPageCounts();
    return FDBHeader.TotalPageCount;
}

int32_t TSKNDiskPageManager::PageNoLimit() {
    if (FDatabaseFreeSpaceManager == nullptr)
        throw ESKNException(ecDatabaseNotOpen, NotOpenedMessage);
    return FDBHeader.TotalPageCount;
}

int32_t TSKNDiskPageManager::CurrentPageNoLimit() {
    if (FDatabaseFreeSpaceManager == nullptr)
        throw ESKNException(ecDatabaseNotOpen, NotOpenedMessage);
    if (!FMultiUser) return FDBHeader.TotalPageCount;
    TSKNDesignTimeAccess Access(*this);
    if (!LockDBHeader()) return std::numeric_limits<int32_t>::max();
    TAtScopeExit Unlock([this] { UnlockDBHeader(); });
    ReadDBHeader();
    return FDBHeader.TotalPageCount;
}

bool TSKNDiskPageManager::CanHoldPageData(int64_t Bytes) {
    const int64_t PerPage = PageDataSize();
    if (Bytes <= 0) return true;
    if (FDatabaseFreeSpaceManager != nullptr &&
        Bytes <= int64_t{FDBHeader.TotalPageCount} * PerPage)
        return true;
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseNotOpen);
    const int64_t PageBytes = FDatabaseFile->GetSize() - FOffsetToFirstPage;
    return PageBytes > 0 && Bytes <= (PageBytes + PageSize() - 1) / PageSize() * PerPage;
}

// A cached page is trusted only under the very load of the table's definitions and the table
// state it was stamped with: a table made again (or restructured, emptied, renamed) by another
// connection may count its state through the same numbers, over pages the old table had.
bool TSKNDiskPageManager::IsPageTableStateValid(int32_t SessionID, TSKNPage& Page) {
    if (!FMultiUser) return true;
    uint64_t WorkTableLoad = 0;
    int32_t WorkTableState = 0;
    uint64_t PageTableLoad = 0;
    int32_t PageTableState = 0;
    return FTablePagesCacheManager->GetWorkTableStamp(SessionID, WorkTableLoad, WorkTableState) &&
           Page.GetTableStamp(SessionID, PageTableLoad, PageTableState) &&
           PageTableState == WorkTableState && PageTableLoad == WorkTableLoad;
}

void TSKNDiskPageManager::SetPageTableState(int32_t SessionID, TSKNPage& Page) {
    if (!FMultiUser) return;
    uint64_t WorkTableLoad = 0;
    int32_t WorkTableState = 0;
    if (FTablePagesCacheManager->GetWorkTableStamp(SessionID, WorkTableLoad, WorkTableState))
        Page.SetTableStamp(SessionID, WorkTableLoad, WorkTableState);
}

void TSKNDiskPageManager::InternalAddPage(TSKNPage& Page) {
    if (FDatabaseFreeSpaceManager == nullptr)
        throw ESKNException(ecDatabaseNotOpen, NotOpenedMessage);
    Page.SetPageNo(-1);
    Page.AllocPageBuffer();
    if (FPageRunLength > 1 && !FMultiUser) {
        Page.SetPageNo(TakeFromRun());
        return;
    }
    TSKNTakenPages* Taken = TakenPages();
    int32_t Recorded = -1;
    try {
        // The record names the page before the maps hand it out: a death in between leaves a
        // record of a page that is still free, never a page in use that nothing names.
        Page.SetPageNo(FDatabaseFreeSpaceManager->GetPage(-1, [&](int32_t PageNo) {
            if (Taken == nullptr) return;
            Taken->Take(PageNo);
            Recorded = PageNo;
        }));
    } catch (...) {
        // The page stayed free (or the maps failed half-way): no longer claimed.
        if (Recorded >= 0) {
            try {
                Taken->Drop({Recorded});
            } catch (...) {
                Taken->Abandon();
            }
        }
        throw;
    }
}

namespace {

std::atomic<int64_t>& PagesTakenInRuns() {
    static std::atomic<int64_t> Pages{0};
    return Pages;
}

std::atomic<int64_t>& PagesWrittenTogether() {
    static std::atomic<int64_t> Pages{0};
    return Pages;
}

}  // namespace

int64_t SKNPagesTakenInRuns() { return PagesTakenInRuns().load(); }

int64_t SKNPagesWrittenTogether() { return PagesWrittenTogether().load(); }

int64_t SKNUnownedPagesGivenBack() { return UnownedPagesGivenBack().load(); }

int32_t TSKNDiskPageManager::TakeFromRun() {
    if (FRunStale && !FCommitRunning) GiveBackRun();
    if (FRunNext < FRunPages.size()) {
        PagesTakenInRuns().fetch_add(1, std::memory_order_relaxed);
        return FRunPages[FRunNext++];
    }
    FRunPages.clear();
    FRunNext = 0;
    TSKNTakenPages* Taken = TakenPages();
    bool Recorded = false;
    std::vector<int32_t> Pages;
    try {
        // Recorded before the maps hand them out, as a single page is.
        Pages = FDatabaseFreeSpaceManager->GetPages(FPageRunLength,
                                                    [&](const std::vector<int32_t>& Run) {
                                                        if (Taken == nullptr) return;
                                                        Taken->Take(Run);
                                                        Pages = Run;
                                                        Recorded = true;
                                                    });
    } catch (...) {
        if (Recorded) {
            try {
                Taken->Drop(Pages);
            } catch (...) {
                Taken->Abandon();
            }
        }
        throw;
    }
    FRunPages = std::move(Pages);
    FRunNext = 1;
    PagesTakenInRuns().fetch_add(1, std::memory_order_relaxed);
    return FRunPages.front();
}

void TSKNDiskPageManager::GiveBackRun() noexcept {
    try {
        ReturnRun();
    } catch (...) {
        FPagesLeftTaken = true;
    }
}

void TSKNDiskPageManager::ReturnRun() {
    FRunStale = false;
    if (FRunNext >= FRunPages.size()) {
        FRunPages.clear();
        FRunNext = 0;
        return;
    }
    const std::vector<int32_t> Left(FRunPages.begin() + static_cast<std::ptrdiff_t>(FRunNext),
                                    FRunPages.end());
    FRunPages.clear();
    FRunNext = 0;
    // A file whose commit failed is changed by nothing but its repair: the pages stay taken
    // (lost to the free space, never to the data) and recorded for whoever finds them.
    if (FDatabaseFreeSpaceManager == nullptr || !FDatabaseFile->IsOpened() || FRepairMarked) {
        FPagesLeftTaken = true;
        return;
    }
    try {
        // No longer this connection's before they are free.
        if (FTakenPages) FTakenPages->Drop(Left);
        FDatabaseFreeSpaceManager->GiveBackPages(Left);
    } catch (...) {
        if (FTakenPages) FTakenPages->Abandon();
        throw;
    }
}

void TSKNDiskPageManager::SetPageRunLength(int32_t Pages) {
    FPageRunLength = std::max(Pages, 1);
    if (FPageRunLength == 1) ReturnRun();
}

void TSKNDiskPageManager::InternalRemovePage(int32_t PageNo) {
    if (FDatabaseFreeSpaceManager == nullptr)
        throw ESKNException(ecDatabaseNotOpen, NotOpenedMessage);
    // A page set free goes before the pages left in a run, as single takings would find it:
    // they go back before the next taking (not here, where a commit may be writing).
    if (FRunNext < FRunPages.size()) FRunStale = true;
    TSKNDesignTimeAccess Access(*this);
    TSKNDBHeaderLock Lock(*this, ecDatabaseLockedForPageRelease);
    // A number outside the file must not make the state write below grow the file.
    ReadDBHeaderForChange();
    if (PageNo < 0 || PageNo >= FDBHeader.TotalPageCount)
        throw ESKNException(ecPageNotAddressable, "Page: %d cannot be addressed. TotalPageCount=%d",
                            {PageNo, FDBHeader.TotalPageCount});
    // No longer this connection's before it is free: another may take it at once.
    if (FTakenPages) FTakenPages->Drop({PageNo});
    InternalWritePageState(PageNo, SKNReleasedPageState);
    FDatabaseFreeSpaceManager->FreePage(PageNo);
}

void TSKNDiskPageManager::SettleBeforeRead() {
    // A commit of this manager that failed leaves the file to the next open, as it commits
    // nothing more.
    if (!FMultiUser || FRepairMarked || CommitInProgress() || FLockDBHeaderCount > 0 ||
        FDatabaseFreeSpaceManager == nullptr || FDatabaseFile->AccessMode() != amReadWrite)
        return;
    TSKNDesignTimeAccess Access(*this);
    if (!FDatabaseFile->IsOpened()) return;
    uint8_t Buffer[SKNDatabaseHeaderSize] = {};
    FDatabaseFile->ReadBuffer(Buffer, SKNDatabaseHeaderSize, FOffsetToDBHeader,
                              ecDatabaseHeaderNotRead);
    const TSKNDBHeader OnDisk = DecodeDBHeader(Buffer);
    // A mark that could not be undone (no whole journal: the file needs repair) is not tried
    // again at every read.
    if (OnDisk.WriteChangesState != SKNCommitInProgress || OnDisk.State == FUnsettledState) return;
    // A live commit holds the header lock to its end: waited out. A mark still there once the
    // lock is had is a dead commit's, undone before its pages are read. The pages this process
    // keeps were all read before that commit began (every read settles first): they hold what
    // the undo puts back.
    TSKNDBHeaderLock Lock(*this, ecDatabaseLockedForPageCount);
    ReadDBHeader();
    if (FDBHeader.WriteChangesState != SKNCommitInProgress) return;
    if (RollBackInterruptedCommit())
        GiveBackDeadTransactionsPages();
    else
        FUnsettledState = FDBHeader.State;
}

bool TSKNDiskPageManager::InternalReadPage(TSKNPage& Page) {
    SettleBeforeRead();
    if (Page.PageBuffer() == nullptr) Page.AllocPageBuffer();
    TSKNDesignTimeAccess Access(*this);
    const int64_t Offset = GetPageOffset(Page.PageNo());
    bool Ok = false;
    try {
        // A page must be there whole: a read that the end of the file cuts short fails.
        Ok = FDatabaseFile->ReadWholeBuffer(Page.PageBuffer(), FPageSize, Offset);
    } catch (const ESKNException&) {
        Ok = false;
    }
    Page.SetReloaded(true);
    if (!Ok) {
        Page.SetHeaderState(SKNReleasedPageState);
        return false;
    }
    DecodeReadPage(Page);
    return true;
}

void TSKNDiskPageManager::InternalReadPages(TSKNPage* const* Pages, int32_t Count, bool* Read) {
    for (int32_t i = 0; i < Count; ++i) Read[i] = false;
    if (Count < 1 || FDatabaseFreeSpaceManager == nullptr) return;
    SettleBeforeRead();
    TSKNDesignTimeAccess Access(*this);
    const int32_t First = Pages[0]->PageNo();
    const int32_t Last = Pages[Count - 1]->PageNo();
    if (First < 0 || Last < First || Last - First >= MaxReadAheadSpan) return;
    if (SKNReadAheadIntoPages.load(std::memory_order_relaxed))
        ReadPagesInPlace(Pages, Count, Read);
    else
        ReadPagesThroughSpan(Pages, Count, Read);
}

bool TSKNDiskPageManager::ReadAheadTakes(int32_t PageNo, int32_t Limit) const {
    // A page past the header's count (as a page number read from a page is checked before it
    // is followed) and a map page (the maps keep their own copies) stay with a read of their
    // own.
    return PageNo < Limit && !FDatabaseFreeSpaceManager->IsMapPage(PageNo);
}

void TSKNDiskPageManager::SettleReadAheadPage(TSKNPage& Page, bool& Read) {
    Page.SetReloaded(true);
    try {
        DecodeReadPage(Page);
    } catch (const ESKNException&) {
        return;
    }
    Read = true;
}

void TSKNDiskPageManager::ReadPagesInPlace(TSKNPage* const* Pages, int32_t Count, bool* Read) {
    const int32_t Limit = PageNoLimit();
    const int64_t ScratchBytes = int64_t{MaxPagesSkippedInARead} * FPageSize;
    if (ScratchBytes > 0 &&
        (FReadAheadSpan.Data() == nullptr || FReadAheadSpan.Size() < ScratchBytes))
        FReadAheadSpan = TSKNMemoryBlock(ScratchBytes);
    // Each read covers a run of the pages with few pages between them; those go to the scratch
    // block. Every page comes to its own buffer, so a page the file's end cuts short or that
    // fails its check is left out alone.
    std::array<TOSReadPlace, 2 * MaxReadAheadSpan> Places;
    int32_t Next = 0;
    while (Next < Count) {
        const int32_t Start = Next;
        int32_t FirstNo = -1;
        int32_t PriorNo = -1;
        int Used = 0;
        for (; Next < Count; ++Next) {
            TSKNPage& Page = *Pages[Next];
            const int32_t PageNo = Page.PageNo();
            if (!ReadAheadTakes(PageNo, Limit)) continue;
            if (static_cast<size_t>(Used) + 2 > Places.size()) break;
            if (FirstNo >= 0) {
                // A number out of order starts a read of its own, as a wide gap does.
                const int32_t Between = PageNo - PriorNo - 1;
                if (Between < 0 || Between > MaxPagesSkippedInARead) break;
                if (Between > 0)
                    Places[static_cast<size_t>(Used++)] = {FReadAheadSpan.Bytes(),
                                                           int64_t{Between} * FPageSize};
            } else {
                FirstNo = PageNo;
            }
            if (Page.PageBuffer() == nullptr) Page.AllocPageBuffer();
            Places[static_cast<size_t>(Used++)] = {Page.PageBuffer(), FPageSize};
            PriorNo = PageNo;
        }
        if (Used == 0) continue;
        const int64_t Got =
            FDatabaseFile->ReadAvailableInto(Places.data(), Used, GetPageOffset(FirstNo));
        for (int32_t i = Start; i < Next; ++i) {
            TSKNPage& Page = *Pages[i];
            const int32_t PageNo = Page.PageNo();
            if (!ReadAheadTakes(PageNo, Limit) || (int64_t{PageNo} - FirstNo + 1) * FPageSize > Got)
                continue;
            SettleReadAheadPage(Page, Read[i]);
            if (Read[i]) ++SKNReadAheadIntoPagesRuns;
        }
    }
}

void TSKNDiskPageManager::ReadPagesThroughSpan(TSKNPage* const* Pages, int32_t Count, bool* Read) {
    const int32_t First = Pages[0]->PageNo();
    const int32_t Last = Pages[Count - 1]->PageNo();
    const int64_t SpanBytes = (int64_t{Last} - First + 1) * FPageSize;
    if (FReadAheadSpan.Data() == nullptr || FReadAheadSpan.Size() < SpanBytes)
        FReadAheadSpan =
            TSKNMemoryBlock(std::max<int64_t>(SpanBytes, int64_t{MaxReadAheadSpan} * FPageSize));
    uint8_t* Span = FReadAheadSpan.Bytes();
    const int64_t Got = FDatabaseFile->ReadAvailable(Span, SpanBytes, GetPageOffset(First));
    if (Got <= 0) return;
    const int32_t Limit = PageNoLimit();
    for (int32_t i = 0; i < Count; ++i) {
        TSKNPage& Page = *Pages[i];
        const int32_t PageNo = Page.PageNo();
        const int64_t At = (int64_t{PageNo} - First) * FPageSize;
        // One that the end of the file cuts short stays with a read of its own too.
        if (!ReadAheadTakes(PageNo, Limit) || At + FPageSize > Got) continue;
        if (Page.PageBuffer() == nullptr) Page.AllocPageBuffer();
        std::memcpy(Page.PageBuffer(), Span + At, FPageSize);
        SettleReadAheadPage(Page, Read[i]);
    }
}

void TSKNDiskPageManager::DecodeReadPage(TSKNPage& Page) {
    if (!IsEncryptedPage(Page)) return;
    // A failed decryption shows as a CRC mismatch, like any other damage. Pages are written
    // with the file's cipher; a page that names another is decrypted with that one.
    // The data is decrypted in a scratch buffer and copied in only once it checks out, so a
    // page that fails never holds a plain-looking image.
    TSKNDiskPageHeader Header = Page.PageHeader();
    const auto Algorithm = static_cast<TSKNCryptoAlgorithm>(Header.Cipherype);
    const int32_t DataSize = Page.PageDataSize();
    if (FDecryptedData.Data() == nullptr || FDecryptedData.Size() != DataSize)
        FDecryptedData = TSKNMemoryBlock(DataSize);
    uint8_t* Data = FDecryptedData.Bytes();
    std::memcpy(Data, Page.PageData(), static_cast<size_t>(DataSize));
    if (Algorithm == FPassword.CryptoAlgorithm) {
        if (TSKNPageCipher* Cipher = PageCipher()) Cipher->DecryptBuffer(Data, DataSize);
    } else {
        SKNPageEncryption().DecryptBuffer(Algorithm, Data, DataSize, FPassword.Password);
    }
    if (!FIgnoreCRCErrors && ComputeCRC32(0, Data, DataSize) != Header.CRC32) {
        Page.SetHeaderState(SKNReleasedPageState);
        throw ESKNException(ecPageDecryptionFailed,
                            "Decrypt page error. Check CRC failed. PageNo: %d", {Page.PageNo()});
    }
    std::memcpy(Page.PageData(), Data, static_cast<size_t>(DataSize));
}

void TSKNDiskPageManager::InternalWritePage(TSKNPage& Page) {
    TSKNDesignTimeAccess Access(*this);
    assert(Page.PageBuffer() != nullptr);
    const int64_t Offset = GetPageOffset(Page.PageNo());
    CheckJournalled(Page.PageNo());
    if (!IsEncryptedPage(Page) || !Page.EncryptionEnabled()) {
        Page.SetHeaderState(NextVersion(Page.HeaderState()));
        FDatabaseFile->WriteBuffer(Page.PageBuffer(), FPageSize, Offset, ecPageNotWritten);
        return;
    }
    // Encrypted in a copy: the cached image is never anything but plain, and a page that
    // cannot be encrypted is not written at all (nor is its cached header changed).
    TSKNDiskPageHeader Header = Page.PageHeader();
    Header.State = NextVersion(Header.State);
    Header.Cipherype = FPassword.CryptoAlgorithm;
    Header.CRC32 = ComputeCRC32(0, Page.PageData(), Page.PageDataSize());
    if (FEncryptedImage.Data() == nullptr || FEncryptedImage.Size() != FPageSize)
        FEncryptedImage = TSKNMemoryBlock(FPageSize);
    uint8_t* Image = FEncryptedImage.Bytes();
    EncodePageHeader(Header, Image);
    std::memcpy(Image + FPageHeaderSize, Page.PageData(), static_cast<size_t>(Page.PageDataSize()));
    TSKNPageCipher* Cipher = PageCipher();
    if (Cipher == nullptr || !Cipher->EncryptBuffer(Image + FPageHeaderSize, Page.PageDataSize()))
        throw ESKNException(ecPageEncryptionFailed, "Encrypt page error. PageNo: %d",
                            {Page.PageNo()});
    Page.SetPageHeader(Header);
    FDatabaseFile->WriteBuffer(Image, FPageSize, Offset, ecPageNotWritten);
}

void TSKNDiskPageManager::InternalWritePages(TSKNPage* const* Pages, int32_t Count,
                                             int32_t& Written) {
    bool InTheClear = Count > 1 && FPageRunLength > 1 && !FMultiUser;
    for (int32_t i = 0; i < Count && InTheClear; ++i)
        InTheClear = (!IsEncryptedPage(*Pages[i]) || !Pages[i]->EncryptionEnabled()) &&
                     Pages[i]->PageBuffer() != nullptr &&
                     Pages[i]->PageNo() == Pages[0]->PageNo() + i;
    if (!InTheClear) {
        TSKNPageManager::InternalWritePages(Pages, Count, Written);
        return;
    }
    TSKNDesignTimeAccess Access(*this);
    const int64_t Bytes = int64_t{Count} * FPageSize;
    if (FWriteSpanImages.Data() == nullptr || FWriteSpanImages.Size() < Bytes)
        FWriteSpanImages = TSKNMemoryBlock(int64_t{MaxWriteSpan} * FPageSize);
    uint8_t* Images = FWriteSpanImages.Bytes();
    for (int32_t i = 0; i < Count; ++i) {
        TSKNPage& Page = *Pages[i];
        CheckJournalled(Page.PageNo());
        Page.SetHeaderState(NextVersion(Page.HeaderState()));
        std::memcpy(Images + int64_t{i} * FPageSize, Page.PageBuffer(), FPageSize);
    }
    FDatabaseFile->WriteBuffer(Images, Bytes, GetPageOffset(Pages[0]->PageNo()), ecPageNotWritten);
    Written += Count;
    PagesWrittenTogether().fetch_add(Count, std::memory_order_relaxed);
}

// No commit that died is settled here: a version that stands is the one the cached image was
// read with, so that image is the page as it was before any commit since (what undoing a dead
// one puts back); a version that moved on sends the caller to InternalReadPage, which settles
// before it takes a byte of the page. A write that a death cuts short wrote a start of the page,
// and the version lies in its first eight bytes. So the check of a cached page stays one read.
int32_t TSKNDiskPageManager::InternalReadPageState(int32_t PageNo) {
    try {
        TSKNDesignTimeAccess Access(*this);
        const int64_t Offset = GetPageOffset(PageNo) + PageHeaderStateOffset;
        uint8_t Buffer[4] = {};
        // Past the end of the file the page is gone, as a released one.
        if (!FDatabaseFile->ReadWholeBuffer(Buffer, 4, Offset)) return SKNReleasedPageState;
        return DecodeInt32(Buffer);
    } catch (...) {
        return SKNReleasedPageState;
    }
}

int32_t TSKNDiskPageManager::ReadStoredPageState(int32_t PageNo) {
    uint8_t Buffer[4] = {};
    FDatabaseFile->ReadBuffer(Buffer, 4, GetPageOffset(PageNo) + PageHeaderStateOffset,
                              ecPageRegionNotRead);
    return DecodeInt32(Buffer);
}

void TSKNDiskPageManager::InternalWritePageState(int32_t PageNo, int32_t PageState) {
    TSKNDesignTimeAccess Access(*this);
    CheckJournalled(PageNo);
    ForgetKeptMapPage(PageNo);
    uint8_t Buffer[4];
    EncodeFixed32(Buffer, static_cast<uint32_t>(PageState));
    FDatabaseFile->WriteBuffer(Buffer, 4, GetPageOffset(PageNo) + PageHeaderStateOffset,
                               ecPageStateNotWritten);
}

void TSKNDiskPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
    if (FDatabaseFreeSpaceManager == nullptr)
        throw ESKNException(ecDatabaseNotOpen, NotOpenedMessage);
    if (PageNo < 0) throw ESKNException(ecPageNumberInvalid, "Invalid PageNo = %d", {PageNo});
    FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
    TSKNPageManager::RemovePage(SessionID, PageNo);
}

TSKNPage* TSKNDiskPageManager::GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType,
                                       bool SynchronizeAllowed) {
    if (FDatabaseFreeSpaceManager == nullptr) RaiseNotOpened();
    FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
    return TSKNPageManager::GetPage(SessionID, PageNo, PageType, SynchronizeAllowed);
}

void TSKNDiskPageManager::ApplyChanges(int32_t SessionID) { ApplyChanges(SessionID, false); }

bool TSKNDiskPageManager::ApplyChanges(int32_t SessionID, bool Durable) {
    CheckCommitsAllowed();
    if (!HasSessionChanges(SessionID)) return false;
    AdvancePageListStamp();
    // A refused commit must not leave the file marked as half-written.
    CheckSessionPagesReleased(SessionID);
    TSKNDesignTimeAccess Access(*this);
    TSKNDBHeaderLock Lock(*this, ecDatabaseLockedForCommit);
    ReadDBHeaderForChange();
    CheckCommitsAllowed();
    FDurableCommit = Durable;
    WriteCommitJournal(SessionID);
    try {
        MarkCommitInProgress();
        // From the mark on the journal answers for the pages the transaction took (undoing the
        // commit gives them back), so they are no longer this connection's: before its commit
        // point, never after it. Whoever undoes a commit that died gives back what dead
        // connections took in the same step, so a death in between gives back nothing twice.
        DropTakenPages(SessionID);
        TSKNPageManager::ApplyChanges(SessionID);
        FinishCommit();
    } catch (...) {
        AbandonCommit(SessionID);
        throw;
    }
    return true;
}

void TSKNDiskPageManager::CheckCommitsAllowed() const {
    if (FRepairMarked)
        throw ESKNException(ecDatabaseNeedsReopen, NeedsReopenMessage, {FDatabaseFile->FileName()});
}

// Commit steps ---------------------------------------------------------------------------------

void TSKNDiskPageManager::WriteCommitJournal(int32_t SessionID) {
    FJournal.reset();
    FJournalledPages.clear();
    // A file not yet in its place needs none: a crash leaves the file it was to replace.
    if (!FCreatedFileName.empty()) return;
    const TSKNSessionPageInfo* Info = FindSessionInfo(SessionID);
    assert(Info != nullptr);
    std::vector<int32_t> Allocated(
        Info->AddedPageNumbers.Items.begin(),
        Info->AddedPageNumbers.Items.begin() + Info->AddedPageNumbers.ItemCount);
    std::sort(Allocated.begin(), Allocated.end());
    Allocated.erase(std::unique(Allocated.begin(), Allocated.end()), Allocated.end());
    const std::vector<int32_t> Images = PagesToJournal(*Info, Allocated);

    TSKNJournalHeader Header;
    Header.PageSize = FPageSize;
    Header.TotalPageCount = FDBHeader.TotalPageCount;
    Header.State = FDBHeader.State;
    Header.ImageCount = static_cast<int32_t>(Images.size());
    EncodeDBHeader(FDBHeader, Header.DBHeader.data());
    FJournal = std::make_unique<TSKNCommitJournal>(FDatabaseFile->FileName());
    FJournalMade = true;
    try {
        FJournal->Create(Header, Allocated);
        JournalPriorImages(Images);
    } catch (...) {
        FJournal->Clear();
        FJournal.reset();
        throw;
    }
    FJournalledPages = Images;
    FJournalledPages.insert(FJournalledPages.end(), Allocated.begin(), Allocated.end());
    std::sort(FJournalledPages.begin(), FJournalledPages.end());
}

std::vector<int32_t> TSKNDiskPageManager::PagesToJournal(
    const TSKNSessionPageInfo& Info, const std::vector<int32_t>& Allocated) const {
    std::vector<int32_t> Pages;
    for (int32_t i = 0; i < Info.DirtyPages->Count(); ++i)
        Pages.push_back(Info.DirtyPages->Item(i)->PageNo());
    for (int32_t PageNo : SpilledPageNumbers(Info)) Pages.push_back(PageNo);
    for (int32_t i = 0; i < Info.RemovedPageNumbers.ItemCount; ++i) {
        const int32_t PageNo = Info.RemovedPageNumbers[i];
        if (PageNo < 0 || PageNo >= FDBHeader.TotalPageCount) continue;
        // Its State is marked released, and its bits in the maps change.
        Pages.push_back(PageNo);
        int32_t PFSNo = -1, EAMNo = -1;
        FDatabaseFreeSpaceManager->MapPagesOf(PageNo, PFSNo, EAMNo);
        Pages.push_back(PFSNo);
        Pages.push_back(EAMNo);
    }
    std::sort(Pages.begin(), Pages.end());
    Pages.erase(std::unique(Pages.begin(), Pages.end()), Pages.end());
    // A page the transaction took held nothing anybody needs back: it only goes back free.
    std::erase_if(Pages, [&](int32_t PageNo) {
        return PageNo < 0 || PageNo >= FDBHeader.TotalPageCount ||
               std::binary_search(Allocated.begin(), Allocated.end(), PageNo);
    });
    return Pages;
}

void TSKNDiskPageManager::JournalPriorImages(const std::vector<int32_t>& Pages) {
    const auto RunPages =
        static_cast<int32_t>(std::min<size_t>(Pages.size(), static_cast<size_t>(JournalReadRun)));
    TSKNMemoryBlock Run(std::max<int64_t>(int64_t{RunPages} * FPageSize, 1));
    for (size_t First = 0; First < Pages.size();) {
        size_t Last = First;
        while (Last + 1 < Pages.size() && Pages[Last + 1] == Pages[Last] + 1 &&
               Last + 1 - First < static_cast<size_t>(JournalReadRun))
            ++Last;
        const int64_t Count = static_cast<int64_t>(Last - First + 1) * FPageSize;
        std::memset(Run.Bytes(), 0, static_cast<size_t>(Count));
        FDatabaseFile->ReadBuffer(Run.Bytes(), Count, GetPageOffset(Pages[First]),
                                  ecJournalNotWritten);
        for (size_t i = First; i <= Last; ++i)
            FJournal->AddImage(Pages[i], Run.Bytes() + (i - First) * FPageSize);
        First = Last + 1;
    }
    FJournal->Complete(FDurableCommit);
}

void TSKNDiskPageManager::MarkCommitInProgress() {
    FCommitRunning = true;
    FDBHeader.WriteChangesState = SKNCommitInProgress;
    WriteDBHeader(true);
    // No page may reach the disk before the mark that sends a reader to the journal.
    if (FDurableCommit) FDatabaseFile->FlushFileBuffers();
}

void TSKNDiskPageManager::FinishCommit() {
    // No committed mark may reach the disk before the pages it vouches for.
    if (FDurableCommit) FDatabaseFile->FlushFileBuffers();
    FDBHeader.State = static_cast<int32_t>(static_cast<uint32_t>(FDBHeader.State) + 1);
    FDBHeader.WriteChangesState = SKNNoCommitInProgress;
    WriteDBHeader(false);
    if (FDurableCommit) FDatabaseFile->FlushFileBuffers();
    FCommitRunning = false;
    FJournalledPages.clear();
    // Once the header says committed, the journal is stale whether or not it is cleared now.
    if (FJournal) FJournal->Clear();
    FJournal.reset();
}

void TSKNDiskPageManager::DropTakenPages(int32_t SessionID) {
    const TSKNSessionPageInfo* Info = FindSessionInfo(SessionID);
    if (!FTakenPages || Info == nullptr) return;
    FTakenPages->Drop(std::vector<int32_t>(
        Info->AddedPageNumbers.Items.begin(),
        Info->AddedPageNumbers.Items.begin() + Info->AddedPageNumbers.ItemCount));
}

void TSKNDiskPageManager::AbandonCommit(int32_t SessionID) noexcept {
    FCommitRunning = false;
    // An undo may put back map images from before the run: its pages are handed out no more
    // and stay recorded as this connection's, as any page of a transaction still open.
    FRunPages.clear();
    FRunNext = 0;
    FRunStale = false;
    FRepairMarked = true;
    FJournalledPages.clear();
    std::vector<int32_t> Taken;
    // The journal answers for the pages the transaction took now: undoing the commit gives
    // them back, so the session must not give them back a second time.
    for (auto& Info : FSessions) {
        if (Info->SessionID != SessionID) continue;
        const TSKNIntegerArray& Added = Info->AddedPageNumbers;
        Taken.assign(Added.Items.begin(), Added.Items.begin() + Added.ItemCount);
        Info->AddedPageNumbers.SetSize(0);
    }
    bool Undone = false;
    if (FJournal) {
        FJournal.reset();
        try {
            // Still under the commit's header lock.
            ReadDBHeader();
            Undone = RollBackInterruptedCommit(true);
        } catch (...) {
            // The journal stays for the next open (or commit, or allocation) to undo it.
        }
    }
    if (FTakenPages && FTakenPages->TakenCount() > 0) {
        // Given back by the undo here, or by whoever undoes the journal next when the file is
        // marked mid-commit: then no record of this connection may go on claiming them (one that
        // cannot be kept true goes). A mark that never reached the file leaves the journal to
        // nobody, and the record keeps them for whoever finds this connection dead.
        bool JournalAnswers = Undone;
        if (!JournalAnswers) {
            try {
                ReadDBHeader();
                JournalAnswers = FDBHeader.WriteChangesState == SKNCommitInProgress;
            } catch (...) {
                JournalAnswers = true;
            }
        }
        if (JournalAnswers) {
            try {
                FTakenPages->Drop(Taken);
            } catch (...) {
                FTakenPages->Abandon();
            }
        }
    }
    // Cached images may be ones the commit wrote and the undo took back.
    DropUnusedSharedPages();
}

void TSKNDiskPageManager::CheckJournalled(int32_t PageNo) const {
    if (!FCommitRunning || !FJournal) return;
    if (!std::binary_search(FJournalledPages.begin(), FJournalledPages.end(), PageNo))
        throw ESKNException(ecCommitPageNotJournalled,
                            "Page %d would be overwritten without its prior image in the commit "
                            "journal",
                            {PageNo});
}

bool TSKNDiskPageManager::RollBackInterruptedCommit(bool OwnCommit) {
    TSKNCommitJournal Journal(FDatabaseFile->FileName());
    if (!Journal.Load(FPageSize)) return false;
    const TSKNJournalHeader& Saved = Journal.Header();
    const TSKNDBHeader Prior = DecodeDBHeader(Saved.DBHeader.data());
    // A journal of another commit, or of another file, is stale. The commit that failed here
    // may have written its committed header already: it is undone all the same.
    const bool SameCommit =
        Saved.State == FDBHeader.State ||
        (OwnCommit &&
         FDBHeader.State == static_cast<int32_t>(static_cast<uint32_t>(Saved.State) + 1));
    if (!SameCommit || Prior.State != Saved.State || Prior.TotalPageCount != Saved.TotalPageCount ||
        Prior.PageSize != FPageSize || Prior.PageCountInExtent != FDBHeader.PageCountInExtent)
        return false;
    FRollingBack = true;
    TAtScopeExit Done([this] { FRollingBack = false; });
    // The prior images of a commit whose writer died go back with versions of their own, past
    // every version each page had: a process that read the dead commit's image of a page must
    // find its version changed, and the next write of the page must not issue that image's
    // version again. A commit that failed in this process still holds its tables' locks, so
    // nobody else read what it wrote: its pages go back byte for byte.
    const bool NewVersions = !OwnCommit;
    const int64_t FileBytes = NewVersions ? FDatabaseFile->GetSize() : 0;
    TSKNMemoryBlock Restored(FPageSize);
    // A commit only ever shortens the file.
    SetFileSizeForPages(Saved.TotalPageCount);
    Journal.ForEachImage([&](int32_t PageNo, const uint8_t* Image) {
        std::memcpy(Restored.Bytes(), Image, FPageSize);
        const int32_t PriorState = DecodeInt32(Image + PageHeaderStateOffset);
        if (NewVersions && PriorState != SKNReleasedPageState) {
            // A page the commit cut off the file last carried the released mark there.
            const int32_t Current = GetPageOffset(PageNo) + FPageSize <= FileBytes
                                        ? ReadStoredPageState(PageNo)
                                        : SKNReleasedPageState;
            EncodeFixed32(Restored.Bytes() + PageHeaderStateOffset,
                          static_cast<uint32_t>(RestoredVersion(PriorState, Current)));
        }
        FDatabaseFile->WriteBuffer(Restored.Bytes(), FPageSize, GetPageOffset(PageNo),
                                   ecPageNotWritten);
    });
    // The images put back may be map pages that the free-space maps keep.
    if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->ForgetMapPages();
    // Still marked mid-commit until the pages the transaction took are free again too: a crash
    // before that finds the journal whole and starts over.
    FDBHeader = Prior;
    FDBHeader.WriteChangesState = SKNCommitInProgress;
    WriteDBHeader(false);
    if (!Journal.AllocatedPages().empty())
        FDatabaseFreeSpaceManager->GiveBackPages(Journal.AllocatedPages());
    FDatabaseFile->FlushFileBuffers();
    ReadDBHeader();
    FDBHeader.WriteChangesState = Prior.WriteChangesState;
    WriteDBHeader(false);
    FDatabaseFile->FlushFileBuffers();
    Journal.Remove();
    return true;
}

// Direct page access -------------------------------------------------------------------------

void TSKNDiskPageManager::ReadPageRegion(void* Buffer, int32_t PageNo, uint16_t Offset,
                                         uint16_t Count) {
    if (int32_t{Offset} + Count > FPageSize)
        throw ESKNException(ecPageRegionReadBeyondPage, PageOffsetMessage,
                            {int32_t{Offset} + Count, int32_t{FPageSize}});
    TSKNDesignTimeAccess Access(*this);
    std::memset(Buffer, 0, Count);
    FDatabaseFile->ReadBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset, ecPageRegionNotRead);
}

void TSKNDiskPageManager::WritePageRegion(const void* Buffer, int32_t PageNo, uint16_t Offset,
                                          uint16_t Count) {
    if (int32_t{Offset} + Count > FPageSize)
        throw ESKNException(ecPageRegionWriteBeyondPage, PageOffsetMessage,
                            {int32_t{Offset} + Count, int32_t{FPageSize}});
    TSKNDesignTimeAccess Access(*this);
    ForgetKeptMapPage(PageNo);
    FDatabaseFile->WriteBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset,
                               ecPageRegionNotWritten);
}

void TSKNDiskPageManager::WriteEmptyPage(int32_t PageNo) {
    TSKNPage Page(this);
    Page.SetPageNo(PageNo);
    Page.AllocPageBuffer();
    TSKNDiskPageHeader Header;
    std::memcpy(Header.Signature.data(), SKNEmptyPageSignature, 4);
    Header.PageType = ptEmpty;
    Header.State = 0;
    Page.SetPageHeader(Header);
    ForgetKeptMapPage(PageNo);
    InternalWritePage(Page);
}

// Object IDs ---------------------------------------------------------------------------------

int32_t TSKNDiskPageManager::GetNextObjectID(int32_t, int32_t) {
    TSKNDesignTimeAccess Access(*this);
    CheckOpenedFor(ecDatabaseClosedForObjectID);
    if (!RetryCall(LOptions->HeaderLockTryCount, LOptions->HeaderLockDelayMS,
                   [&] { return LockLastObjectID(); }))
        throw ESKNException(ecObjectIDAreaLocked, "Cannot get NextObjectID. File area is Locked.");
    TAtScopeExit Unlock([this] { UnlockLastObjectID(); });
    uint8_t Buffer[4] = {};
    FDatabaseFile->ReadBuffer(Buffer, 4, FOffsetToLastObjectID, ecLastObjectIDNotRead);
    const int32_t Value = static_cast<int32_t>(DecodeFixed32(Buffer) + 1);
    if (FDatabaseFile->AccessMode() == amReadWrite) {
        EncodeFixed32(Buffer, static_cast<uint32_t>(Value));
        FDatabaseFile->WriteBuffer(Buffer, 4, FOffsetToLastObjectID, ecNextObjectIDNotWritten);
        return Value;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(Value) +
                                OSEnvironment().Random(ReadOnlyObjectIDSpread));
}

void TSKNDiskPageManager::InitObjectID(int32_t, int32_t) {
    TSKNDesignTimeAccess Access(*this);
    if (!RetryCall(LOptions->HeaderLockTryCount, LOptions->HeaderLockDelayMS,
                   [&] { return LockLastObjectID(); }))
        return;
    TAtScopeExit Unlock([this] { UnlockLastObjectID(); });
    if (FDatabaseFile->AccessMode() != amReadWrite) return;
    uint8_t Buffer[4] = {};
    FDatabaseFile->WriteBuffer(Buffer, 4, FOffsetToLastObjectID, ecObjectIDResetNotWritten);
}

// File size ----------------------------------------------------------------------------------

// The file always ends right after its last page, whatever it held before.
void TSKNDiskPageManager::SetFileSizeForPages(int32_t TotalPageCount) {
    FDatabaseFile->SetSize(FOffsetToFirstPage + int64_t{TotalPageCount} * FPageSize);
}

void TSKNDiskPageManager::ExtendFile(int32_t PageCount) {
    if (PageCount < 1) return;
    TSKNDesignTimeAccess Access(*this);
    const int64_t NewTotal = int64_t{FDBHeader.TotalPageCount} + PageCount;
    if (NewTotal > std::numeric_limits<int32_t>::max())
        throw ESKNException(ecPageNotAddressable, "Page: %d cannot be addressed. TotalPageCount=%d",
                            {NewTotal - 1, FDBHeader.TotalPageCount});
    SetFileSizeForPages(static_cast<int32_t>(NewTotal));
    FDBHeader.TotalPageCount = static_cast<int32_t>(NewTotal);
}

void TSKNDiskPageManager::TruncateFile(int32_t PageCount) {
    if (PageCount < 1 || PageCount > FDBHeader.TotalPageCount) return;
    TSKNDesignTimeAccess Access(*this);
    // The header first: a file longer than its header says loses nothing, a header that
    // counts pages past the end of the file points at nothing.
    const int32_t OldTotal = FDBHeader.TotalPageCount;
    FDBHeader.TotalPageCount = OldTotal - PageCount;
    try {
        WriteDBHeader(true);
    } catch (...) {
        FDBHeader.TotalPageCount = OldTotal;
        throw;
    }
    SetFileSizeForPages(FDBHeader.TotalPageCount);
}

void TSKNDiskPageManager::TruncateDatabase() {
    TSKNDesignTimeAccess Access(*this);
    TSKNDBHeaderLock Lock(*this, ecDatabaseLockedForPageCount);
    ReadDBHeaderForChange();
    CheckHeaderPageCounts();
    const int64_t FreeAtEnd =
        int64_t{FDBHeader.TotalPageCount} - 1 - int64_t{FDBHeader.LastUsedPageNo};
    if (FreeAtEnd > 0) TruncateFile(static_cast<int32_t>(FreeAtEnd));
}

// Locks --------------------------------------------------------------------------------------

bool TSKNDiskPageManager::LockDBHeader() {
    if (FLockDBHeaderCount > 0) {
        ++FLockDBHeaderCount;
        return true;
    }
    if (!FDatabaseFile->LockByte(FOffsetToLockedBytes + SKNDBHeaderLockByte, 1)) return false;
    FLockDBHeaderCount = 1;
    return true;
}

bool TSKNDiskPageManager::UnlockDBHeader() {
    if (FLockDBHeaderCount <= 0) return false;
    if (--FLockDBHeaderCount > 0) return true;
    return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + SKNDBHeaderLockByte, 1);
}

bool TSKNDiskPageManager::LockTables() {
    return FDatabaseFile->LockByte(FOffsetToLockedBytes + SKNTablesLockByte, 1);
}

bool TSKNDiskPageManager::UnlockTables() {
    return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + SKNTablesLockByte, 1);
}

bool TSKNDiskPageManager::LockFreeSpaceManager() {
    return FDatabaseFile->LockByte(FOffsetToLockedBytes + SKNFreeSpaceLockByte, 1);
}

bool TSKNDiskPageManager::UnlockFreeSpaceManager() {
    return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + SKNFreeSpaceLockByte, 1);
}

bool TSKNDiskPageManager::LockLastObjectID() {
    return FDatabaseFile->LockByte(FOffsetToLastObjectID, 1);
}

bool TSKNDiskPageManager::UnlockLastObjectID() {
    return FDatabaseFile->UnlockByte(FOffsetToLastObjectID, 1);
}

bool TSKNDiskPageManager::LockPageByte(int32_t PageNo, int32_t Offset) {
    return FDatabaseFile->LockByte(GetPageOffset(PageNo) + Offset, 1);
}

bool TSKNDiskPageManager::UnlockPageByte(int32_t PageNo, int32_t Offset) {
    return FDatabaseFile->UnlockByte(GetPageOffset(PageNo) + Offset, 1);
}

bool TSKNDiskPageManager::IsPageByteLocked(int32_t PageNo, int32_t Offset) {
    return FDatabaseFile->IsByteLocked(GetPageOffset(PageNo) + Offset);
}

bool TSKNDiskPageManager::IsPageRegionLocked(int32_t PageNo, int32_t Offset, int32_t Count) {
    return FDatabaseFile->IsRegionLocked(GetPageOffset(PageNo) + Offset, Count);
}

bool TSKNDiskPageManager::LockPageRegion(int32_t PageNo, int32_t Offset, int32_t Count) {
    return FDatabaseFile->LockByte(GetPageOffset(PageNo) + Offset, Count);
}

bool TSKNDiskPageManager::UnlockPageRegion(int32_t PageNo, int32_t Offset, int32_t Count) {
    return FDatabaseFile->UnlockByte(GetPageOffset(PageNo) + Offset, Count);
}

namespace {
// The first waiting room: past any file of 2^31 pages of 64 KiB, below the share-mode bytes.
constexpr int64_t WaitingRoomsOffset = int64_t{1} << 60;

int64_t WaitingRoomOffset(int32_t LocksFilePageNo, int32_t ByteNo) {
    assert(LocksFilePageNo >= 0 && ByteNo >= 0 && ByteNo < SKNWaitingRoomSize);
    return WaitingRoomsOffset + int64_t{LocksFilePageNo} * SKNWaitingRoomSize + ByteNo;
}
}  // namespace

bool TSKNDiskPageManager::LockWaitingRoomByte(int32_t LocksFilePageNo, int32_t ByteNo) {
    return FDatabaseFile->LockByte(WaitingRoomOffset(LocksFilePageNo, ByteNo), 1);
}

bool TSKNDiskPageManager::UnlockWaitingRoomByte(int32_t LocksFilePageNo, int32_t ByteNo) {
    return FDatabaseFile->UnlockByte(WaitingRoomOffset(LocksFilePageNo, ByteNo), 1);
}

bool TSKNDiskPageManager::IsWaitingRoomRegionLocked(int32_t LocksFilePageNo, int32_t ByteNo,
                                                    int32_t Count) {
    return FDatabaseFile->IsRegionLocked(WaitingRoomOffset(LocksFilePageNo, ByteNo), Count);
}

namespace {
// The writers' range: one byte held by each manager that changed the free-space maps since it
// opened the file, below the waiting rooms. Like them, a lock target only.
constexpr int32_t WriterByteCount = 4096;
constexpr int64_t WriterBytesOffset = WaitingRoomsOffset - 2 * int64_t{WriterByteCount};
}  // namespace

void TSKNDiskPageManager::TakeWriterByte() {
    // Without other users no other writer can be under way. A handle that holds no lock can
    // also be opened again after a fault (a lock held would be lost with the old handle).
    if (FWriterByte >= 0 || !FMultiUser) return;
    // From a place of its own, so writers seldom try a byte another holds.
    const auto Start = static_cast<int32_t>(OSEnvironment().Random(WriterByteCount));
    for (int32_t i = 0; i < WriterByteCount; ++i) {
        const int32_t ByteNo = (Start + i) % WriterByteCount;
        if (FDatabaseFile->LockByte(WriterBytesOffset + ByteNo, 1)) {
            FWriterByte = ByteNo;
            return;
        }
    }
}

void TSKNDiskPageManager::ReleaseWriterByte() noexcept {
    if (FWriterByte < 0) return;
    try {
        if (FDatabaseFile->IsOpened())
            FDatabaseFile->UnlockByte(WriterBytesOffset + FWriterByte, 1);
    } catch (...) {
    }
    FWriterByte = -1;
}

bool TSKNDiskPageManager::OtherWritersPresent() {
    if (FWriterByte < 0) return FDatabaseFile->IsRegionLocked(WriterBytesOffset, WriterByteCount);
    return FDatabaseFile->IsRegionLocked(WriterBytesOffset, FWriterByte) ||
           FDatabaseFile->IsRegionLocked(WriterBytesOffset + FWriterByte + 1,
                                         WriterByteCount - FWriterByte - 1);
}
