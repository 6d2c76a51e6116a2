// Internal files: the transacted file over the page cache and the direct-access file.

#include "engine/storage/file/internal_files.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/file/disk_page_manager.h"

namespace {

constexpr const char* ClosedFileMessage =
    "Cannot perform this operation (%s) on closed internal file";
constexpr const char* FileExistsMessage =
    "Cannot create Internal file. File already exists. StartPageNo=%d";
constexpr const char* SeekMessage = "Seek position bigger then file size. FileSize=%d. Position=%d";
constexpr const char* InvalidPageNoMessage = "Invalid PageNo = %d";
constexpr const char* InvalidSizesMessage =
    "Invalid internal file sizes. StartPageNo=%d, stored size=%d, size=%d. Possible data "
    "corruption";
constexpr int32_t EngineSessionID = -2;

}  // namespace

// Writes the header fields at fixed offsets: HeaderSize in byte 0, Size in bytes 1 to 4,
// DecompressedSize in bytes 5 to 8 and the compression algorithm in byte 9. Decode reads the same
// layout back.
void TSKNInternalFileHeader::Encode(void* Dest) const {
    auto* p = static_cast<uint8_t*>(Dest);
    EncodeFixed8(p, HeaderSize);
    EncodeFixed32(p + 1, static_cast<uint32_t>(Size));
    EncodeFixed32(p + 5, static_cast<uint32_t>(DecompressedSize));
    EncodeFixed8(p + 9, CompressionAlgorithm);
}

TSKNInternalFileHeader TSKNInternalFileHeader::Decode(const void* Src) {
    const auto* p = static_cast<const uint8_t*>(Src);
    TSKNInternalFileHeader Header;
    Header.HeaderSize = DecodeFixed8(p);
    // Size and DecompressedSize are decoded as signed values, so a damaged negative size reaches
    // CheckHeaderSizes as a negative number and is refused there.
    Header.Size = DecodeInt32(p + 1);
    Header.DecompressedSize = DecodeInt32(p + 5);
    Header.CompressionAlgorithm = DecodeFixed8(p + 9);
    return Header;
}

// Counts the pages a chain needs for the header plus StoredSize data bytes, rounding up. A
// negative size counts as zero, so an empty file still needs one page. With a 10-byte header and
// 100 data bytes per page, for example, a size of 90 fits in 1 page and a size of 91 needs 2.
int32_t InternalFilePageCount(int64_t StoredSize, int32_t PageDataSize) {
    assert(PageDataSize > SKNInternalFileHeaderSize);
    const int64_t Bytes = std::max<int64_t>(StoredSize, 0) + SKNInternalFileHeaderSize;
    return static_cast<int32_t>((Bytes + PageDataSize - 1) / PageDataSize);
}

// TSKNInternalDBTransactedAccessFile -----------------------------------------------------------

TSKNInternalDBTransactedAccessFile::TSKNInternalDBTransactedAccessFile(
    TSKNDiskPageManager* PageManager, uint16_t PageTypeID)
    : LPageManager(PageManager), FPageTypeID(PageTypeID) {
    assert(PageManager != nullptr);
}

// A start page of -1 marks the file as closed. The Operation name only appears in the error text.
void TSKNInternalDBTransactedAccessFile::CheckOpened(const char* Operation) const {
    if (FStartPageNo == -1)
        throw ESKNException(ecInternalFileClosed, ClosedFileMessage, {Operation});
}

// Rejects a header with a negative size, a size above SKNMaxInternalFileSize, or a size the page
// store cannot hold. An uncompressed file must also have equal stored and decompressed sizes.
void TSKNInternalDBTransactedAccessFile::CheckHeaderSizes(
    const TSKNInternalFileHeader& Header) const {
    const bool Sound =
        Header.Size >= 0 && Header.DecompressedSize >= 0 && Header.Size <= SKNMaxInternalFileSize &&
        Header.DecompressedSize <= SKNMaxInternalFileSize &&
        (Header.CompressionAlgorithm != acaNone || Header.Size == Header.DecompressedSize) &&
        LPageManager->CanHoldPageData(Header.Size);
    if (!Sound)
        throw ESKNException(ecInternalFileSizeInvalid, InvalidSizesMessage,
                            {FStartPageNo, Header.Size, Header.DecompressedSize});
}

// Fetches a page of the chain and checks its type, unless the page store ignores CRC errors. On a
// mismatch the page is handed back with PutPage before the throw, so no page stays out.
TSKNPage* TSKNInternalDBTransactedAccessFile::GetChainPage(int32_t SessionID, int32_t PageNo,
                                                           bool SynchronizeAllowed) {
    TSKNPage* Page = LPageManager->GetPage(SessionID, PageNo, FPageTypeID, SynchronizeAllowed);
    if (!LPageManager->IgnoreCRCErrors() && Page->HeaderPageType() != FPageTypeID) {
        const int Found = Page->HeaderPageType();
        LPageManager->PutPage(Page);
        throw ESKNException(
            ecPageTypeMismatch,
            "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
            {static_cast<int>(FPageTypeID), Found});
    }
    return Page;
}

// A new file is one page whose header encodes default values. Its number becomes the start page,
// which is what later OpenFile calls are given.
void TSKNInternalDBTransactedAccessFile::CreateFile(int32_t SessionID) {
    if (FStartPageNo != -1)
        throw ESKNException(ecInternalFileExists, FileExistsMessage, {FStartPageNo});
    TSKNPageHolder First(*LPageManager, LPageManager->AddPage(SessionID, FPageTypeID));
    TSKNInternalFileHeader{}.Encode(First->PageData());
    First->SetIsDirty(true);
    FStartPageNo = First->PageNo();
}

// Passing -1 keeps the start page already set.
void TSKNInternalDBTransactedAccessFile::OpenFile(int32_t StartPageNo) {
    if (StartPageNo != -1) FStartPageNo = StartPageNo;
}

// Walks the chain from the start page and removes each page. The next link is read and the page
// holder released before RemovePage, because the link cannot be read after the page is gone.
void TSKNInternalDBTransactedAccessFile::DeleteFile(int32_t SessionID, int32_t StartPageNo) {
    if (StartPageNo != -1) FStartPageNo = StartPageNo;
    if (FStartPageNo == -1) return;
    // A damaged chain that loops back is cut where it meets a page it already gave back.
    std::set<int32_t> Removed;
    int32_t PageNo = FStartPageNo;
    while (PageNo != -1 && Removed.insert(PageNo).second) {
        int32_t Next = -1;
        {
            TSKNPageHolder Page(*LPageManager, GetChainPage(SessionID, PageNo, true));
            Next = Page->NextPageNo();
        }
        LPageManager->RemovePage(SessionID, PageNo);
        PageNo = Next;
    }
    FStartPageNo = -1;
}

// Resets the start page in place: a fresh page header, the file's page type and an empty file
// header. The chain links after it are not followed.
void TSKNInternalDBTransactedAccessFile::InitFileHeader(int32_t SessionID) {
    if (FStartPageNo == -1)
        throw ESKNException(ecInternalFileHeaderWithoutPage, "Invalid page number");
    // The page is damaged by assumption: neither its type nor its checksum may stop the reset.
    const bool SavedIgnore = LPageManager->IgnoreCRCErrors();
    LPageManager->SetIgnoreCRCErrors(true);
    // Restores the previous IgnoreCRCErrors value when the scope ends, including when GetPage
    // throws.
    struct TRestore {
        TSKNDiskPageManager* Manager;
        bool Value;
        ~TRestore() { Manager->SetIgnoreCRCErrors(Value); }
    } Restore{LPageManager, SavedIgnore};
    // GetPage is called directly rather than through GetChainPage, so a wrong page type does not
    // stop the reset.
    TSKNPageHolder First(*LPageManager,
                         LPageManager->GetPage(SessionID, FStartPageNo, FPageTypeID, true));
    First->InitHeader();
    First->SetHeaderPageType(FPageTypeID);
    // An empty file: the logical size is cleared too, so nothing stale is ever read back.
    TSKNInternalFileHeader{}.Encode(First->PageData());
}

// Grows the chain when NewSize needs more pages than the stored size did, then records the new
// sizes and algorithm in the first page. The data bytes themselves are not touched here.
void TSKNInternalDBTransactedAccessFile::SetFileSize(
    int32_t SessionID, int32_t NewSize, int32_t DecompressedSize,
    TSKNCompressionAlgorithm CompressionAlgorithm) {
    CheckOpened("SetSize");
    assert(NewSize >= 0);
    const int32_t DataSize = LPageManager->PageDataSize();
    TSKNPageHolder First(*LPageManager, GetChainPage(SessionID, FStartPageNo, true));
    TSKNInternalFileHeader Header = TSKNInternalFileHeader::Decode(First->PageData());
    // A negative stored size is taken as equal to NewSize. OldPages then equals NewPages and no
    // page is walked or added.
    const int32_t OldSize = Header.Size < 0 ? NewSize : Header.Size;
    const int32_t OldPages = InternalFilePageCount(OldSize, DataSize);
    const int32_t NewPages = InternalFilePageCount(NewSize, DataSize);

    if (NewPages > OldPages) {
        std::optional<TSKNPageHolder> Current;
        Current.emplace(*LPageManager, GetChainPage(SessionID, FStartPageNo, true));
        // Moves to the last page the old size used, following OldPages - 1 links. A link that ends
        // early means the chain is shorter than its header claims.
        for (int32_t Links = 0; Links < OldPages - 1; ++Links) {
            const int32_t Next = (*Current)->NextPageNo();
            if (Next == -1)
                throw ESKNException(
                    ecInternalFilePageMissing,
                    "Error getting %d-th table file page. Probably database is corrupted "
                    "and needs repair.",
                    {Links});
            TSKNPage* NextPage = GetChainPage(SessionID, Next, true);
            // Emplacing replaces the previous holder, so only one page of the walk is held at a
            // time.
            Current.emplace(*LPageManager, NextPage);
        }
        // Pages still linked after the last one in use (the file shrank earlier) are taken
        // again before any new page is added, so none of them is lost.
        for (int32_t Added = 0; Added < NewPages - OldPages; ++Added) {
            const int32_t Next = (*Current)->NextPageNo();
            TSKNPage* NextPage = nullptr;
            if (Next != -1) {
                NextPage = GetChainPage(SessionID, Next, true);
            } else {
                // Only at the real end of the chain is a page added and linked from the current
                // one. The current page is marked dirty because its next link changed.
                NextPage = LPageManager->AddPage(SessionID, FPageTypeID);
                (*Current)->SetNextPageNo(NextPage->PageNo());
                (*Current)->SetIsDirty(true);
            }
            Current.emplace(*LPageManager, NextPage);
        }
    }
    // A file that shrinks keeps its whole chain: the pages past its new end stay linked and
    // are used again when it grows.

    Header.HeaderSize = SKNInternalFileHeaderSize;
    Header.Size = NewSize;
    Header.DecompressedSize = DecompressedSize;
    Header.CompressionAlgorithm = CompressionAlgorithm;
    Header.Encode(First->PageData());
    First->SetIsDirty(true);
}

void TSKNInternalDBTransactedAccessFile::GetFileSize(int32_t SessionID, int32_t& Size,
                                                     int32_t& DecompressedSize,
                                                     TSKNCompressionAlgorithm& CompressionAlgorithm,
                                                     bool& FileWasChanged,
                                                     bool SynchronizeAllowed) {
    CheckOpened("GetSize");
    TSKNPageHolder First(*LPageManager, GetChainPage(SessionID, FStartPageNo, SynchronizeAllowed));
    const TSKNInternalFileHeader Header = TSKNInternalFileHeader::Decode(First->PageData());
    CheckHeaderSizes(Header);
    Size = Header.Size;
    DecompressedSize = Header.DecompressedSize;
    CompressionAlgorithm = static_cast<TSKNCompressionAlgorithm>(Header.CompressionAlgorithm);
    FileWasChanged = First->Reloaded();
}

int32_t TSKNInternalDBTransactedAccessFile::GetSize(int32_t SessionID) {
    int32_t Size = 0;
    int32_t DecompressedSize = 0;
    TSKNCompressionAlgorithm Algorithm = acaNone;
    bool FileWasChanged = false;
    GetFileSize(SessionID, Size, DecompressedSize, Algorithm, FileWasChanged, true);
    return DecompressedSize;
}

// Moves Count bytes between Buffer and the chain. On the first page the data starts after the file
// header; on later pages it starts at 0. It returns the bytes actually moved, which is less than
// Count when the chain ends first. For example, with 100 data bytes per page, a 10-byte header and
// Count 250, the moves are 90, 100 and 60.
int32_t TSKNInternalDBTransactedAccessFile::TransferChain(int32_t SessionID, uint8_t* Buffer,
                                                          int32_t Count, bool Write,
                                                          bool SynchronizeAllowed) {
    int32_t Done = 0;
    int32_t PageNo = FStartPageNo;
    int32_t DataOffset = SKNInternalFileHeaderSize;
    // The smallest page size leaves room for the header: no move is ever negative.
    assert(LPageManager->PageDataSize() > SKNInternalFileHeaderSize);
    while (Done < Count) {
        TSKNPageHolder Page(*LPageManager, GetChainPage(SessionID, PageNo, SynchronizeAllowed));
        const int32_t Moved = std::min<int32_t>(Page->PageDataSize() - DataOffset, Count - Done);
        if (Write) {
            std::memcpy(Page->PageData() + DataOffset, Buffer + Done, static_cast<size_t>(Moved));
            Page->SetIsDirty(true);
        } else {
            std::memcpy(Buffer + Done, Page->PageData() + DataOffset, static_cast<size_t>(Moved));
        }
        Done += Moved;
        DataOffset = 0;
        PageNo = Page->NextPageNo();
        if (PageNo == -1) break;
    }
    return Done;
}

// An empty write is never compressed. For a compressed write, StoredSize is the length recorded as
// stored and written to the chain, while Count is recorded as the decompressed size.
void TSKNInternalDBTransactedAccessFile::WriteFile(int32_t SessionID, const void* Buffer,
                                                   int32_t Count,
                                                   TSKNCompressionAlgorithm Algorithm,
                                                   uint8_t CompressionMode) {
    CheckOpened("WriteFile");
    assert(Count >= 0);
    const uint8_t* Data = static_cast<const uint8_t*>(Buffer);
    int32_t StoredSize = Count;
    TSKNMemoryBlock Compressed;
    if (Count == 0) Algorithm = acaNone;
    if (Algorithm != acaNone) {
        if (!CompressBuffer(Algorithm, CompressionMode, Buffer, StoredSize, Compressed, Count))
            throw ESKNException(ecInternalFileCompressionFailed, "Table file compression error");
        Data = Compressed.Bytes();
    }
    // The sizes are set first so the chain already has enough pages when TransferChain writes into
    // it.
    SetFileSize(SessionID, StoredSize, Count, Algorithm);
    const int32_t Written =
        TransferChain(SessionID, const_cast<uint8_t*>(Data), StoredSize, true, true);
    // A short write means the chain ended early. The message reports how many pages the written
    // bytes filled.
    if (Written < StoredSize)
        throw ESKNException(
            ecInternalFilePageMissing,
            "Error getting %d-th table file page. Probably database is corrupted and "
            "needs repair.",
            {InternalFilePageCount(Written, LPageManager->PageDataSize())});
}

// Reads the first Count bytes of the file's decompressed content. Count may be less than the file
// size, but not more.
void TSKNInternalDBTransactedAccessFile::ReadFile(int32_t SessionID, void* Buffer, int32_t Count,
                                                  bool SynchronizeAllowed) {
    CheckOpened("ReadFile");
    int32_t Size = 0;
    int32_t DecompressedSize = 0;
    TSKNCompressionAlgorithm Algorithm = acaNone;
    bool FileWasChanged = false;
    GetFileSize(SessionID, Size, DecompressedSize, Algorithm, FileWasChanged, SynchronizeAllowed);
    if (Count < 0 || DecompressedSize < Count)
        throw ESKNException(ecInternalFileReadBeyondEnd,
                            "Cannot Read internal file. FileSize=%d. ReadSize=%d",
                            {DecompressedSize, Count});
    if (Count == 0) return;

    auto CheckRead = [&](int32_t Read, int32_t Asked) {
        if (Read < Asked)
            throw ESKNException(
                ecInternalFileChainTooShort,
                "Cannot Read internal file. The page chain holds %d of %d bytes asked. "
                "Stored size=%d",
                {Read, Asked, Size});
    };
    // Uncompressed content is copied straight from the chain into Buffer.
    if (Algorithm == acaNone) {
        CheckRead(TransferChain(SessionID, static_cast<uint8_t*>(Buffer), Count, false,
                                SynchronizeAllowed),
                  Count);
        return;
    }
    if (Size <= 0)
        throw ESKNException(ecInternalFileDecompressionFailed,
                            "Table file decompression error. Possible table corruption (%s)",
                            {"no stored bytes"});
    // Compressed content is read whole, all Size stored bytes, then decompressed to
    // DecompressedSize, and only the first Count bytes are copied out.
    TSKNMemoryBlock Stored(Size);
    CheckRead(TransferChain(SessionID, Stored.Bytes(), Size, false, SynchronizeAllowed), Size);
    int32_t OutSize = DecompressedSize;
    TSKNMemoryBlock Decompressed;
    if (!DecompressBuffer(Algorithm, Stored.Bytes(), Size, OutSize, Decompressed, DecompressedSize))
        throw ESKNException(ecInternalFileDecompressionFailed,
                            "Table file decompression error. Possible table corruption (%s)",
                            {GetLastCompressionError()});
    if (OutSize < Count)
        throw ESKNException(ecInternalFileDecompressionFailed,
                            "Table file decompression error. Possible table corruption (%s)",
                            {Format("%d of %d bytes decompressed", {OutSize, Count})});
    std::memcpy(Buffer, Decompressed.Data(), static_cast<size_t>(Count));
}

// The lock on byte 0 of the start page stands for the whole file.
bool TSKNInternalDBTransactedAccessFile::LockFile() {
    CheckOpened("LockFile");
    return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TSKNInternalDBTransactedAccessFile::UnlockFile() {
    CheckOpened("UnlockFile");
    return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

// TSKNInternalDBDirectAccessFile ---------------------------------------------------------------

TSKNInternalDBDirectAccessFile::TSKNInternalDBDirectAccessFile(TSKNDiskPageManager* PageManager,
                                                               uint16_t PageTypeID)
    : LPageManager(PageManager), FPageTypeID(PageTypeID) {
    assert(PageManager != nullptr);
}

void TSKNInternalDBDirectAccessFile::CheckOpened(const char* Operation) const {
    if (FStartPageNo == -1)
        throw ESKNException(ecDirectAccessFileClosed, ClosedFileMessage, {Operation});
}

// Builds a chain with enough pages for Size bytes after the header and records only Size in the
// header. Its pages have encryption turned off, since this file later reads and writes them as raw
// page regions. The page list is left empty here; OpenFile fills it.
void TSKNInternalDBDirectAccessFile::CreateFile(int32_t Size) {
    if (FStartPageNo != -1)
        throw ESKNException(ecDirectAccessFileExists, FileExistsMessage, {FStartPageNo});
    assert(Size >= 0);
    const int32_t PageCount = InternalFilePageCount(Size, LPageManager->PageDataSize());
    std::optional<TSKNPageHolder> Current;
    Current.emplace(*LPageManager, LPageManager->AddPage(EngineSessionID, FPageTypeID));
    const int32_t FirstPageNo = (*Current)->PageNo();
    (*Current)->SetEncryptionEnabled(false);
    TSKNInternalFileHeader Header;
    Header.Size = Size;
    Header.Encode((*Current)->PageData());
    for (int32_t i = 1; i < PageCount; ++i) {
        TSKNPage* Page = LPageManager->AddPage(EngineSessionID, FPageTypeID);
        Page->SetEncryptionEnabled(false);
        (*Current)->SetNextPageNo(Page->PageNo());
        // Each new page is linked from the one before it before that earlier page's holder is
        // replaced.
        Current.emplace(*LPageManager, Page);
    }
    FStartPageNo = FirstPageNo;
    FFileSize = Size;
    FFilePages.SetSize(0);
}

// Reads only the page header from the file, skipping byte 0, which is set to the signature's first
// character before decoding. It returns the page's next link after checking that the page type
// matches this file's type.
int32_t TSKNInternalDBDirectAccessFile::ReadNextPageNo(int32_t PageNo) {
    uint8_t Buffer[SKNPageHeaderSize] = {};
    Buffer[0] = static_cast<uint8_t>(SKNPageSignature[0]);
    LPageManager->ReadPageRegion(Buffer + 1, PageNo, 1, SKNPageHeaderSize - 1);
    const TSKNDiskPageHeader Header = DecodePageHeader(Buffer);
    if (Header.PageType != FPageTypeID)
        throw ESKNException(ecDirectAccessPageTypeMismatch,
                            "Invalid PageType found: %d but expecting: %d",
                            {static_cast<int>(Header.PageType), static_cast<int>(FPageTypeID)});
    return Header.NextPageNo;
}

// Reads the stored size and checks it, then walks the chain to record the page numbers that Locate
// uses. A missing link, or a page met twice, is refused.
void TSKNInternalDBDirectAccessFile::OpenFile(int32_t StartPageNo) {
    if (StartPageNo != -1) FStartPageNo = StartPageNo;
    FFilePages.SetSize(0);
    const int32_t StoredSize = GetSize();
    if (StoredSize < 0 || StoredSize > SKNMaxInternalFileSize ||
        !LPageManager->CanHoldPageData(StoredSize))
        throw ESKNException(ecDirectAccessFileSizeInvalid, "Invalid internal file size: %d",
                            {StoredSize});
    const int32_t DataSize = LPageManager->PageDataSize();
    const int32_t PageCount = InternalFilePageCount(StoredSize, DataSize);
    FFileSize = StoredSize;
    std::set<int32_t> Seen;
    int32_t PageNo = FStartPageNo;
    for (int32_t i = 0; i < PageCount; ++i) {
        if (PageNo == -1 || !Seen.insert(PageNo).second)
            throw ESKNException(ecPageNumberInvalid, InvalidPageNoMessage, {PageNo});
        const int32_t Next = ReadNextPageNo(PageNo);
        FFilePages.Append(PageNo);
        // When the first page has no next link, the file is taken to fill that whole page,
        // whatever size its header records.
        if (i == 0 && Next == -1) {
            // A one-page file may use the whole page, whatever its header says.
            FFileSize = DataSize - SKNInternalFileHeaderSize;
            break;
        }
        PageNo = Next;
    }
}

// Takes over another open file's start page, size and page list without reading the file.
void TSKNInternalDBDirectAccessFile::OpenFileAs(const TSKNInternalDBDirectAccessFile& Known) {
    FStartPageNo = Known.FStartPageNo;
    FFileSize = Known.FFileSize;
    FFilePages.Assign(Known.FFilePages);
}

// Removes the chain page by page, reading each next link before its page is removed. A link back
// to a page already removed ends the walk.
void TSKNInternalDBDirectAccessFile::DeleteFile(int32_t StartPageNo) {
    if (StartPageNo != -1) FStartPageNo = StartPageNo;
    if (FStartPageNo == -1) return;
    std::set<int32_t> Removed;
    int32_t PageNo = FStartPageNo;
    while (PageNo != -1 && Removed.insert(PageNo).second) {
        const int32_t Next = ReadNextPageNo(PageNo);
        LPageManager->RemovePage(EngineSessionID, PageNo);
        PageNo = Next;
    }
    FStartPageNo = -1;
    FFileSize = 0;
    FFilePages.SetSize(0);
}

// Reads the file header straight from the start page's data area, so it reflects the file as it is
// on disk.
int32_t TSKNInternalDBDirectAccessFile::GetSize() {
    CheckOpened("GetSize");
    uint8_t Buffer[TSKNInternalFileHeader::StoredSize] = {};
    LPageManager->ReadPageRegion(Buffer, FStartPageNo, SKNPageHeaderSize,
                                 TSKNInternalFileHeader::StoredSize);
    return TSKNInternalFileHeader::Decode(Buffer).Size;
}

// Maps a byte position to its place in the chain: the index in the page list, the page number and
// the offset within the raw page. With a 10-byte header and 100 data bytes per page, for example,
// position 95 is data position 105, which is page index 1 at offset SKNPageHeaderSize + 5. A
// position equal to the size is accepted if a page holds it.
TSKNInternalDBDirectAccessFile::TBytePlace TSKNInternalDBDirectAccessFile::Locate(
    int32_t Position) const {
    const int32_t DataSize = LPageManager->PageDataSize();
    const int64_t DataPosition = int64_t{Position} + SKNInternalFileHeaderSize;
    const int64_t PageIndex = DataPosition / DataSize;
    if (Position < 0 || Position > FFileSize || PageIndex >= FFilePages.ItemCount)
        throw ESKNException(ecDirectAccessPositionBeyondEnd, SeekMessage, {FFileSize, Position});
    return {static_cast<int32_t>(PageIndex), FFilePages[static_cast<int32_t>(PageIndex)],
            static_cast<uint16_t>(SKNPageHeaderSize + DataPosition % DataSize)};
}

// Follows the links stored on disk from the located page, not the page list. Each move is clipped
// to the end of the page, and later pages start right after their page header.
void TSKNInternalDBDirectAccessFile::Transfer(uint8_t* Buffer, int32_t Count, int32_t Position,
                                              bool Write) {
    const TBytePlace Place = Locate(Position);
    int32_t PageNo = Place.PageNo;
    uint16_t Offset = Place.Offset;
    int32_t Done = 0;
    while (Done < Count) {
        // The next link is read before the move so the walk can go on after this page. A missing
        // link only fails if bytes are still left to move.
        const int32_t Next = ReadNextPageNo(PageNo);
        const auto Moved = static_cast<uint16_t>(
            std::min<int32_t>(LPageManager->PageSize() - Offset, Count - Done));
        if (Write)
            LPageManager->WritePageRegion(Buffer + Done, PageNo, Offset, Moved);
        else
            LPageManager->ReadPageRegion(Buffer + Done, PageNo, Offset, Moved);
        Done += Moved;
        if (Done == Count) break;
        if (Next == -1) throw ESKNException(ecPageNumberInvalid, InvalidPageNoMessage, {Next});
        PageNo = Next;
        Offset = SKNPageHeaderSize;
    }
}

// A position at the end of the file is accepted, but any byte past FFileSize makes the whole read
// fail before anything is copied.
void TSKNInternalDBDirectAccessFile::ReadBuffer(void* Buffer, int32_t Count, int32_t Position) {
    CheckOpened("DirectReadBuffer");
    if (Position < 0 || Position > FFileSize)
        throw ESKNException(ecDirectAccessPositionBeyondEnd, SeekMessage, {FFileSize, Position});
    if (Count <= 0) return;
    // The bytes past the size are not the file's: they are refused, never half read.
    if (int64_t{Position} + Count > FFileSize)
        throw ESKNException(ecDirectAccessReadBeyondEnd,
                            "Cannot read after end of file. FileSize=%d. Position=%d, Count=%d",
                            {FFileSize, Position, Count});
    Transfer(static_cast<uint8_t*>(Buffer), Count, Position, false);
}

void TSKNInternalDBDirectAccessFile::WriteBuffer(const void* Buffer, int32_t Count,
                                                 int32_t Position) {
    CheckOpened("DirectWriteBuffer");
    // The end of a write is bounded by the size stored on disk, read again on each call, while the
    // start position is bounded by the size kept at open.
    const int32_t Size = GetSize();
    if (int64_t{Position} + Count > Size)
        throw ESKNException(ecDirectAccessWriteBeyondEnd,
                            "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                            {Size, Position, Count});
    if (Position < 0 || Position > FFileSize)
        throw ESKNException(ecDirectAccessPositionBeyondEnd, SeekMessage, {FFileSize, Position});
    if (Count <= 0) return;
    Transfer(static_cast<uint8_t*>(const_cast<void*>(Buffer)), Count, Position, true);
}

bool TSKNInternalDBDirectAccessFile::LockFile() {
    CheckOpened("LockFile");
    return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TSKNInternalDBDirectAccessFile::UnlockFile() {
    CheckOpened("UnlockFile");
    return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

bool TSKNInternalDBDirectAccessFile::IsFileLocked() {
    CheckOpened("IsFileLocked");
    return LPageManager->IsPageByteLocked(FStartPageNo, 0);
}

bool TSKNInternalDBDirectAccessFile::LockByte(int32_t ByteNo) {
    CheckOpened("LockByte");
    const TBytePlace Place = Locate(ByteNo);
    return LPageManager->LockPageByte(Place.PageNo, Place.Offset);
}

bool TSKNInternalDBDirectAccessFile::UnlockByte(int32_t ByteNo) {
    CheckOpened("UnlockByte");
    const TBytePlace Place = Locate(ByteNo);
    return LPageManager->UnlockPageByte(Place.PageNo, Place.Offset);
}

bool TSKNInternalDBDirectAccessFile::IsByteLocked(int32_t ByteNo) {
    CheckOpened("IsByteLocked");
    const TBytePlace Place = Locate(ByteNo);
    return LPageManager->IsPageByteLocked(Place.PageNo, Place.Offset);
}

// Splits the byte range into one part per page. The first part runs from its offset to the page
// end, middle pages contribute their whole data area, and the last part runs from the data start
// through the last byte. Part is called on each in turn, and the first true answer stops the walk
// and is returned.
template <typename TPart>
bool TSKNInternalDBDirectAccessFile::AnyPagePart(int32_t ByteNo, int32_t ByteCount, TPart Part) {
    const int64_t LastByte = int64_t{ByteNo} + ByteCount - 1;
    if (LastByte > FFileSize)
        throw ESKNException(ecDirectAccessPositionBeyondEnd, SeekMessage, {FFileSize, LastByte});
    const TBytePlace First = Locate(ByteNo);
    const TBytePlace Last = Locate(static_cast<int32_t>(LastByte));
    const int32_t PageSize = LPageManager->PageSize();
    if (First.PageIndex == Last.PageIndex) return Part(First.PageNo, First.Offset, ByteCount);
    if (Part(First.PageNo, First.Offset, PageSize - First.Offset)) return true;
    for (int32_t Index = First.PageIndex + 1; Index < Last.PageIndex; ++Index)
        if (Part(FFilePages[Index], SKNPageHeaderSize, PageSize - SKNPageHeaderSize)) return true;
    // Last.Offset points at the last byte itself, so one is added to count it. An offset of
    // SKNPageHeaderSize + 4, for example, gives a 5-byte part.
    return Part(Last.PageNo, SKNPageHeaderSize, Last.Offset - SKNPageHeaderSize + 1);
}

// A region with no bytes is never locked. Otherwise the answer is true as soon as any part of the
// region is locked.
bool TSKNInternalDBDirectAccessFile::IsRegionLocked(int32_t ByteNo, int32_t ByteCount) {
    CheckOpened("IsRegionLocked");
    if (ByteCount <= 0) return false;
    return AnyPagePart(ByteNo, ByteCount, [&](int32_t PageNo, int32_t Offset, int32_t Count) {
        return LPageManager->IsPageRegionLocked(PageNo, Offset, Count);
    });
}

// Locks the parts in order. When one is refused, the parts already taken are unlocked again, so a
// failed call holds none of the region.
bool TSKNInternalDBDirectAccessFile::LockRegion(int32_t ByteNo, int32_t ByteCount) {
    CheckOpened("LockRegion");
    if (ByteCount <= 0) return true;
    // The parts taken so far, given back when a later one cannot be had.
    struct TTaken {
        int32_t PageNo, Offset, Count;
    };
    std::vector<TTaken> Taken;
    const bool Refused =
        AnyPagePart(ByteNo, ByteCount, [&](int32_t PageNo, int32_t Offset, int32_t Count) {
            if (!LPageManager->LockPageRegion(PageNo, Offset, Count)) return true;
            Taken.push_back({PageNo, Offset, Count});
            return false;
        });
    if (!Refused) return true;
    for (const TTaken& Part : Taken)
        LPageManager->UnlockPageRegion(Part.PageNo, Part.Offset, Part.Count);
    return false;
}

// Each part is unlocked even after one fails, because the lambda never stops the walk. The result
// is false if any unlock failed.
bool TSKNInternalDBDirectAccessFile::UnlockRegion(int32_t ByteNo, int32_t ByteCount) {
    CheckOpened("UnlockRegion");
    if (ByteCount <= 0) return true;
    bool AllHeld = true;
    AnyPagePart(ByteNo, ByteCount, [&](int32_t PageNo, int32_t Offset, int32_t Count) {
        if (!LPageManager->UnlockPageRegion(PageNo, Offset, Count)) AllHeld = false;
        return false;
    });
    return AllHeld;
}
