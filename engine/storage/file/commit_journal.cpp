// The commit journal: writing it, checking it whole and reading its images back.

#include "engine/storage/file/commit_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/crc32.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/retry.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {

// Records gather in memory and go to the file in pieces of about this size.
constexpr size_t WriteChunk = 1 << 20;

constexpr int HeadChecksumOffset = SKNJournalHeadSize - 4;

}  // namespace

// The journal's name is the database's name with SKNJournalSuffix appended: "data.skn" gives
// "data.skn-journal".
std::string SKNJournalFileName(const std::string& DatabaseFileName) {
    return DatabaseFileName + SKNJournalSuffix;
}

// Writes the fixed head into Dest, which must hold SKNJournalHeadSize bytes. Zeroing first leaves
// the unused bytes 14 and 15 after the 16-bit page size at zero, so equal headers always give
// equal checksums.
void EncodeJournalHead(const TSKNJournalHeader& Header, int32_t AllocatedCount, uint8_t* Dest) {
    std::memset(Dest, 0, SKNJournalHeadSize);
    std::memcpy(Dest, SKNJournalSignature, SKNJournalSignatureLength);
    EncodeFixed32(Dest + 8, SKNJournalFormatVersion);
    EncodeFixed16(Dest + 12, Header.PageSize);
    EncodeFixed32(Dest + 16, static_cast<uint32_t>(Header.TotalPageCount));
    EncodeFixed32(Dest + 20, static_cast<uint32_t>(Header.State));
    EncodeFixed32(Dest + 24, static_cast<uint32_t>(Header.ImageCount));
    EncodeFixed32(Dest + 28, static_cast<uint32_t>(AllocatedCount));
    EncodeFixed32(Dest + 32, Header.Salt);
    std::memcpy(Dest + 36, Header.DBHeader.data(), Header.DBHeader.size());
    // The head's checksum starts at 0 rather than at the salt, because the salt is itself a head
    // field and must be read before any salted checksum can be checked.
    EncodeFixed32(Dest + HeadChecksumOffset, ComputeCRC32(0, Dest, HeadChecksumOffset));
}

// Signature, format version and head checksum are all checked before any field is decoded. When
// the final sign test fails, the decoded fields are still left in Header and AllocatedCount.
bool DecodeJournalHead(const uint8_t* Src, TSKNJournalHeader& Header, int32_t& AllocatedCount) {
    if (std::memcmp(Src, SKNJournalSignature, SKNJournalSignatureLength) != 0 ||
        DecodeFixed32(Src + 8) != SKNJournalFormatVersion ||
        DecodeFixed32(Src + HeadChecksumOffset) != ComputeCRC32(0, Src, HeadChecksumOffset))
        return false;
    Header.PageSize = DecodeFixed16(Src + 12);
    Header.TotalPageCount = DecodeInt32(Src + 16);
    Header.State = DecodeInt32(Src + 20);
    Header.ImageCount = DecodeInt32(Src + 24);
    AllocatedCount = DecodeInt32(Src + 28);
    Header.Salt = DecodeFixed32(Src + 32);
    std::memcpy(Header.DBHeader.data(), Src + 36, Header.DBHeader.size());
    // Counts are decoded as signed, so a stored value with its top bit set reads as negative and
    // the head is refused rather than sized later as a huge journal.
    return Header.TotalPageCount >= 0 && Header.ImageCount >= 0 && AllocatedCount >= 0;
}

// The layout is the head, a four-byte number per allocated page, the numbers' checksum, then one
// record per image. For 4096-byte pages, 3 images and 2 allocated pages: 116 + 8 + 4 + 3 × 4104 =
// 12440 bytes. Widening to int64_t before multiplying keeps large counts from overflowing 32 bits.
int64_t JournalSize(uint16_t PageSize, int32_t ImageCount, int32_t AllocatedCount) {
    return SKNJournalHeadSize + int64_t{AllocatedCount} * 4 + 4 +
           int64_t{ImageCount} * (int64_t{PageSize} + SKNJournalRecordOverhead);
}

TSKNCommitJournal::TSKNCommitJournal(const std::string& DatabaseFileName)
    : FFileName(SKNJournalFileName(DatabaseFileName)) {}

TSKNCommitJournal::~TSKNCommitJournal() { Close(); }

bool TSKNCommitJournal::Exists() const { return OSFileExists(FFileName); }

// With no handle this does nothing; afterwards FHandle is -1 either way.
void TSKNCommitJournal::Close() noexcept {
    if (FHandle >= 0) OSCloseFile(FHandle);
    FHandle = -1;
}

// This is the reopen step given to RetryOnceAfterReopen. With no handle, or a handle that still
// answers for its size, it just lets the second attempt run. Only a handle that no longer answers
// is replaced, opened with the access of the last OpenHandle, so a reopened journal keeps its read
// or write access.
template <typename TAttempt>
bool TSKNCommitJournal::WithOneRetry(TAttempt Attempt) {
    return RetryOnceAfterReopen(Attempt, [this] {
        // A step without a handle (an open) is simply made again.
        if (FHandle < 0 || OSFileSize(FHandle) >= 0) return true;
        OSCloseFile(FHandle);
        FHandle = OSOpenFile(FFileName, FHandleAccess, TOSFileShare::DenyNone,
                             TOSFileDisposition::OpenExisting);
        return FHandle >= 0;
    });
}

bool TSKNCommitJournal::OpenHandle(TOSFileAccess Access, TOSFileDisposition Disposition) {
    Close();
    FHandleAccess = Access;
    // A journal that is not there is an answer, not a failure.
    WithOneRetry([&] {
        FHandle = OSOpenFile(FFileName, Access, TOSFileShare::DenyNone, Disposition);
        // Counting ENOENT as an answer keeps the retry from trying again. The errno it leaves is
        // what Create, Clear and Load test after a false return.
        return FHandle >= 0 || errno == ENOENT;
    });
    return FHandle >= 0;
}

void TSKNCommitJournal::RaiseNotWritten(const char* Step, int Error) const {
    throw ESKNException(ecJournalNotWritten,
                        "Cannot %s the commit journal '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {Step, FFileName, Error, OSErrorMessage(Error)});
}

void TSKNCommitJournal::RaiseNotRead(int Error) const {
    throw ESKNException(ecJournalNotRead,
                        "Cannot read the commit journal '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, Error, OSErrorMessage(Error)});
}

// Writing ------------------------------------------------------------------------------------

void TSKNCommitJournal::Create(const TSKNJournalHeader& Header,
                               const std::vector<int32_t>& AllocatedPages) {
    // The file an earlier commit cleared is written over: it keeps the blocks it has.
    FNewFile =
        !OpenHandle(TOSFileAccess::ReadWrite, TOSFileDisposition::OpenExisting) && errno == ENOENT;
    // A missing file is created here. Any other open failure leaves FHandle at -1 and raises with
    // that errno just below.
    if (FNewFile) OpenHandle(TOSFileAccess::ReadWrite, TOSFileDisposition::CreateAlways);
    if (FHandle < 0) RaiseNotWritten("create", errno);
    FHeader = Header;
    // The salt passed in Header is replaced by fresh random bytes. Numbers and records left in the
    // same file by an earlier, longer journal then fail this journal's salted checksums.
    OSEnvironment().RandomBytes(&FHeader.Salt, sizeof FHeader.Salt);
    FAllocatedPages = AllocatedPages;
    FWritten = 0;
    FImagesAdded = 0;
    FLastImagePageNo = -1;
    const auto AllocatedCount = static_cast<int32_t>(AllocatedPages.size());
    FBuffer.clear();
    // Reserves the whole journal when it is small, otherwise one chunk plus one image record. That
    // is about as far as AddImage lets the buffer grow before writing it out.
    FBuffer.reserve(static_cast<size_t>(
        std::min<int64_t>(JournalSize(Header.PageSize, Header.ImageCount, AllocatedCount),
                          WriteChunk + Header.PageSize + SKNJournalRecordOverhead)));
    // Nothing reaches the file yet: the head, the allocated page numbers and their checksum wait
    // in the buffer. They go out with the first full chunk or at Complete.
    FBuffer.resize(SKNJournalHeadSize + AllocatedPages.size() * 4 + 4);
    EncodeJournalHead(FHeader, AllocatedCount, FBuffer.data());
    uint8_t* Numbers = FBuffer.data() + SKNJournalHeadSize;
    for (size_t i = 0; i < AllocatedPages.size(); ++i)
        EncodeFixed32(Numbers + i * 4, static_cast<uint32_t>(AllocatedPages[i]));
    // The numbers' checksum is salted. With no allocated pages it is the checksum of zero bytes,
    // still stored, so the layout JournalSize and Load expect holds.
    EncodeFixed32(Numbers + AllocatedCount * 4,
                  ComputeCRC32(FHeader.Salt, Numbers, AllocatedCount * 4));
}

void TSKNCommitJournal::AddImage(int32_t PageNo, const uint8_t* Image) {
    // Create must have run, at most Header.ImageCount images may be added, and page numbers must
    // rise strictly. So the first page number must be at least 0 and a repeated one is refused.
    // WalkImages applies the same rising test on reading.
    if (FHandle < 0 || FImagesAdded >= FHeader.ImageCount || PageNo <= FLastImagePageNo)
        RaiseNotWritten("add an image to", EINVAL);
    // Appended, not made room for and copied in: room is cleared before it is written.
    const size_t At = FBuffer.size();
    uint8_t Number[4];
    EncodeFixed32(Number, static_cast<uint32_t>(PageNo));
    FBuffer.insert(FBuffer.end(), Number, Number + 4);
    FBuffer.insert(FBuffer.end(), Image, Image + FHeader.PageSize);
    uint8_t Checksum[4];
    // The salted checksum covers the page number and the image together, so an image paired with
    // another page number fails.
    EncodeFixed32(Checksum, ComputeCRC32(FHeader.Salt, FBuffer.data() + At, 4 + FHeader.PageSize));
    FBuffer.insert(FBuffer.end(), Checksum, Checksum + 4);
    ++FImagesAdded;
    FLastImagePageNo = PageNo;
    // Writing once the buffer reaches WriteChunk keeps memory near one chunk plus one record,
    // however many images a commit adds.
    if (FBuffer.size() >= WriteChunk) WriteBuffered();
}

// Each write lands at FWritten, the bytes already written, so the file fills in order from offset
// 0. The file is never truncated; whatever lies beyond the new journal is left to the salt to
// reject.
void TSKNCommitJournal::WriteBuffered() {
    if (FBuffer.empty()) return;
    const auto Count = static_cast<int64_t>(FBuffer.size());
    if (!WithOneRetry([&] { return OSWriteAt(FHandle, FBuffer.data(), Count, FWritten) == Count; }))
        RaiseNotWritten("write", errno);
    FWritten += Count;
    FBuffer.clear();
}

void TSKNCommitJournal::Complete(bool Flush) {
    // A journal with fewer images than its head announces is refused before anything more is
    // written; Load would find it shorter than JournalSize.
    if (FHandle < 0 || FImagesAdded != FHeader.ImageCount) RaiseNotWritten("complete", EINVAL);
    WriteBuffered();
    // Without Flush the bytes are handed to the OS but are not made durable here.
    if (!Flush) return;
    if (!WithOneRetry([&] { return OSFlush(FHandle); })) RaiseNotWritten("flush", errno);
    // A journal whose name a crash of the system loses is no journal.
    if (FNewFile && !WithOneRetry([&] { return OSFlushFolder(FFileName); }))
        RaiseNotWritten("flush the folder of", errno);
    // After one durable Complete the name is on disk, so later flushes of the same file skip the
    // folder.
    FNewFile = false;
}

// Only the head is zeroed. The signature no longer matches, so Load and IsCleared treat the file
// as no journal, and its blocks stay for the next Create to write over.
bool TSKNCommitJournal::Clear() {
    FBuffer.clear();
    // A read-only handle, as Load leaves, cannot write the zeros, so the journal is opened
    // read-write. A file that is not there already counts as cleared.
    if ((FHandle < 0 || !OSHandleCanWrite(FHandle)) &&
        !OpenHandle(TOSFileAccess::ReadWrite, TOSFileDisposition::OpenExisting))
        return errno == ENOENT;
    const uint8_t Cleared[SKNJournalHeadSize] = {};
    const bool Done = WithOneRetry(
        [&] { return OSWriteAt(FHandle, Cleared, SKNJournalHeadSize, 0) == SKNJournalHeadSize; });
    // The handle is closed whether or not the write took.
    Close();
    return Done;
}

// Uses its own short-lived handle, leaving FHandle untouched. A file shorter than the signature
// leaves zeros in Signature, which fail to match and so count as cleared. A read error counts as
// not cleared.
bool TSKNCommitJournal::IsCleared() const {
    const int Handle = OSOpenFile(FFileName, TOSFileAccess::Read, TOSFileShare::DenyNone,
                                  TOSFileDisposition::OpenExisting);
    if (Handle < 0) return errno == ENOENT;
    uint8_t Signature[SKNJournalSignatureLength] = {};
    const int64_t Read = OSReadAt(Handle, Signature, SKNJournalSignatureLength, 0);
    OSCloseFile(Handle);
    return Read >= 0 && std::memcmp(Signature, SKNJournalSignature, SKNJournalSignatureLength) != 0;
}

// Frees the buffer's memory as well as emptying it. A file already gone counts as removed.
bool TSKNCommitJournal::Remove() {
    Close();
    FBuffer.clear();
    FBuffer.shrink_to_fit();
    return WithOneRetry([this] { return OSDeleteFile(FFileName) || errno == ENOENT; });
}

// Reading ------------------------------------------------------------------------------------

bool TSKNCommitJournal::ReadExactly(void* Buffer, int64_t Count, int64_t Position) {
    int64_t Read = -1;
    // Only an error from the read retries and raises. A read returning fewer than Count bytes
    // answers false, which callers treat as a journal that is not whole.
    if (!WithOneRetry([&] { return (Read = OSReadAt(FHandle, Buffer, Count, Position)) >= 0; }))
        RaiseNotRead(errno);
    return Read == Count;
}

bool TSKNCommitJournal::Load(uint16_t PageSize) {
    // Emptied first, so a journal that fails the checks below leaves no allocated pages from an
    // earlier Load. FHeader may still hold what a failed check decoded.
    FAllocatedPages.clear();
    if (!OpenHandle(TOSFileAccess::Read, TOSFileDisposition::OpenExisting)) {
        if (errno == ENOENT) return false;
        RaiseNotRead(errno);
    }
    int64_t Size = -1;
    if (!WithOneRetry([&] { return (Size = OSFileSize(FHandle)) >= 0; })) RaiseNotRead(errno);
    uint8_t Head[SKNJournalHeadSize];
    int32_t AllocatedCount = 0;
    // The size test rejects a journal cut short before any record is read. The file must hold at
    // least everything its head announces, and may hold more.
    if (Size < SKNJournalHeadSize || !ReadExactly(Head, SKNJournalHeadSize, 0) ||
        !DecodeJournalHead(Head, FHeader, AllocatedCount) || FHeader.PageSize != PageSize ||
        JournalSize(PageSize, FHeader.ImageCount, AllocatedCount) > Size)
        return false;
    // Numbers holds the page numbers followed by their checksum, as Create laid them out.
    std::vector<uint8_t> Numbers(static_cast<size_t>(AllocatedCount) * 4 + 4);
    if (!ReadExactly(Numbers.data(), static_cast<int64_t>(Numbers.size()), SKNJournalHeadSize))
        return false;
    const auto NumbersSize = static_cast<int32_t>(AllocatedCount * 4);
    if (DecodeFixed32(Numbers.data() + NumbersSize) !=
        ComputeCRC32(FHeader.Salt, Numbers.data(), NumbersSize))
        return false;
    FAllocatedPages.resize(static_cast<size_t>(AllocatedCount));
    for (int32_t i = 0; i < AllocatedCount; ++i) {
        FAllocatedPages[static_cast<size_t>(i)] = DecodeInt32(Numbers.data() + i * 4);
        if (FAllocatedPages[static_cast<size_t>(i)] < 0) return false;
    }
    // Every image record is read and checked now, with an action that does nothing. The read
    // handle stays open for ForEachImage.
    return WalkImages([](int32_t, const uint8_t*) {});
}

bool TSKNCommitJournal::WalkImages(
    const std::function<void(int32_t PageNo, const uint8_t* Image)>& Action) {
    // A record is page number, image and checksum: 4104 bytes for 4096-byte pages.
    const int64_t RecordSize = int64_t{FHeader.PageSize} + SKNJournalRecordOverhead;
    std::vector<uint8_t> Record(static_cast<size_t>(RecordSize));
    // Records begin right after the head, the allocated numbers and their checksum, at 116 + 4 ×
    // count + 4.
    int64_t Position = SKNJournalHeadSize + static_cast<int64_t>(FAllocatedPages.size()) * 4 + 4;
    int32_t Previous = -1;
    for (int32_t i = 0; i < FHeader.ImageCount; ++i, Position += RecordSize) {
        if (!ReadExactly(Record.data(), RecordSize, Position)) return false;
        const int32_t PageNo = DecodeInt32(Record.data());
        // Page numbers must rise from record to record and stay below the TotalPageCount the head
        // records. The salted checksum rejects records of any other journal.
        if (PageNo <= Previous || PageNo >= FHeader.TotalPageCount ||
            DecodeFixed32(Record.data() + 4 + FHeader.PageSize) !=
                ComputeCRC32(FHeader.Salt, Record.data(), 4 + FHeader.PageSize))
            return false;
        Previous = PageNo;
        // Image points into Record, which the next iteration overwrites, so Action must copy what
        // it keeps.
        Action(PageNo, Record.data() + 4);
    }
    return true;
}

void TSKNCommitJournal::ForEachImage(
    const std::function<void(int32_t PageNo, const uint8_t* Image)>& Action) {
    // Relies on the handle Load left open. A journal that fails now, after passing Load, raises
    // with EIO instead of answering false; Action has by then seen every image before the bad one.
    if (FHandle < 0 || !WalkImages(Action)) RaiseNotRead(EIO);
}
