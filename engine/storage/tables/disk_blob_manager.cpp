// The disk table's BLOB manager.

#include "engine/storage/tables/disk_blob_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/btree/page_indexes.h"
#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/cursor_blob_streams.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/table_data.h"

namespace {

// Written back into a field's location once its stored value is deleted; its page -1 makes
// HasStoredValue report nothing stored, so reading or deleting the same slot again does nothing.
constexpr TSKNPageItemID DeletedLocation{-1, SKNLargeBlobItemNo};
// The most bytes one checked stream transfer moves.
constexpr int64_t StreamChunkSize = std::numeric_limits<int32_t>::max();

}  // namespace

// The index is built on the same page manager as the value pages, so its tree pages and the BLOB
// pages are allocated through one manager.
TSKNDiskBlobManager::TSKNDiskBlobManager(TSKNPageManager* PageManager,
                                         TSKNBaseFieldManager* FieldManager,
                                         TSKNBaseRecordManager* RecordManager)
    : LPageManager(PageManager),
      LFieldManager(FieldManager),
      LRecordManager(RecordManager),
      FBlobPageIndex(std::make_unique<TSKNBTreeBlobPageIndex>(PageManager)) {}

// The unique_ptrs in FBlobCacheList and FBlobPageIndex free any entries still listed and the index
// object, without raising.
TSKNDiskBlobManager::~TSKNDiskBlobManager() = default;

void TSKNDiskBlobManager::CheckBlobCacheReleased() const {
    // Any listed entry means some record buffer still holds its reference; raising here lets the
    // owner report it before the destructor frees the entries unseen.
    if (!FBlobCacheList.empty())
        throw ESKNException(ecBlobCacheNotReleased, "Blob cache not released");
}

// ---- Metadata and the whole table -----------------------------------------------------------

void TSKNDiskBlobManager::LoadMetadata(TStream& Stream) {
    uint8_t Bytes[4];
    ReadStreamBuffer(Bytes, 4, Stream, ecBlobMetadataNotRead);
    // Decoded as a signed number, so the four bytes SaveMetadata writes for -1 come back as -1.
    const int32_t RootPageNo = DecodeInt32(Bytes);
    // Only -1 and positive page numbers pass; 0 and every value below -1 are rejected before the
    // index tries to open them.
    if (RootPageNo < -1 || RootPageNo == 0)
        throw ESKNException(ecBlobMetadataNotRead, "Invalid blob page index root page %d",
                            {RootPageNo});
    FBlobPageIndex->OpenIndex(RootPageNo);
}

void TSKNDiskBlobManager::SaveMetadata(TStream& Stream) {
    uint8_t Bytes[4];
    // The signed root number is cast to uint32_t, so -1 is written as the same four bytes that
    // LoadMetadata decodes back to -1.
    EncodeFixed32(Bytes, static_cast<uint32_t>(FBlobPageIndex->RootPageNo()));
    WriteStreamBuffer(Bytes, 4, Stream, ecBlobMetadataNotWritten);
}

void TSKNDiskBlobManager::CreateBlobPageIndex() { FBlobPageIndex->CreateIndex(-2); }

TSKNDamageReport TSKNDiskBlobManager::Empty(int32_t SessionID) {
    TSKNDamageReport Report;
    // Without BLOB fields an empty report is returned and neither the records nor the index are
    // touched.
    if (!LFieldManager->BlobFieldsPresent()) return Report;
    // One scratch buffer of a memory record's size is passed to ForEachRecord, and the callback
    // reads each record's BLOB locations from it.
    TSKNMemoryBlock Buffer(LFieldManager->FieldDefs().GetMemoryRecordBufferSize(), true);
    const TSKNFieldDefs& Defs = LFieldManager->FieldDefs();
    LRecordManager->ForEachRecord(
        SessionID, Buffer.Bytes(),
        [&](const TSKNPageItemID&) {
            // Each value on its own: one that cannot be deleted keeps no other from it.
            for (int32_t FieldNo = 0; FieldNo < Defs.GetCount(); ++FieldNo) {
                if (!IsBlobBaseFieldType(Defs.GetFieldDef(FieldNo)->BaseFieldType())) continue;
                try {
                    // DeleteBlob itself passes over null fields and fields with nothing stored.
                    DeleteBlob(SessionID, Buffer.Bytes(), FieldNo);
                } catch (...) {
                    // The failure is counted and the loop goes on with the next field; records
                    // that ForEachRecord cannot read are counted into the same Report.
                    Report.AddCurrentException();
                }
            }
        },
        Report);
    // Emptied after all values, whatever failed during the loop.
    FBlobPageIndex->EmptyIndex(SessionID);
    return Report;
}

TSKNDamageReport TSKNDiskBlobManager::Delete(int32_t SessionID) {
    // Checked here as well, so a table without BLOB fields drops no index.
    if (!LFieldManager->BlobFieldsPresent()) return {};
    TSKNDamageReport Report = Empty(SessionID);
    // Dropped only after Empty, because deleting small values updates this index's counts.
    FBlobPageIndex->DropIndex(SessionID);
    return Report;
}

// ---- Record buffer slots and cache entries --------------------------------------------------

void TSKNDiskBlobManager::CheckBlobField(int32_t FieldNo) const {
    const TSKNFieldDefs& Defs = LFieldManager->FieldDefs();
    // Guards every slot access: an out-of-range number or a field of another type would otherwise
    // address some other field's bytes in the buffer.
    if (FieldNo < 0 || FieldNo >= Defs.GetCount() ||
        !IsBlobBaseFieldType(Defs.GetFieldDef(FieldNo)->BaseFieldType()))
        throw ESKNException(ecBlobFieldInvalid, "Field %d is not a BLOB field", {FieldNo});
}

uint8_t* TSKNDiskBlobManager::FieldSlot(const uint8_t* RecordBuffer, int32_t FieldNo) const {
    CheckBlobField(FieldNo);
    // The const_cast lets the const getters and the writers share one offset computation; only
    // methods taking a non-const buffer write through the result.
    return const_cast<uint8_t*>(RecordBuffer) +
           LFieldManager->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset();
}

TSKNPageItemID TSKNDiskBlobManager::GetBlobLocation(const uint8_t* RecordBuffer,
                                                    int32_t FieldNo) const {
    return TSKNPageItemID::Decode(FieldSlot(RecordBuffer, FieldNo));
}

void TSKNDiskBlobManager::SetBlobLocation(uint8_t* RecordBuffer, int32_t FieldNo,
                                          const TSKNPageItemID& Location) const {
    Location.Encode(FieldSlot(RecordBuffer, FieldNo));
}

TSKNDiskBLOBCache* TSKNDiskBlobManager::GetBlobCache(const uint8_t* RecordBuffer,
                                                     int32_t FieldNo) const {
    // The reference sits right after the stored location in the slot; 0 means the buffer was given
    // no entry.
    const uint32_t Reference =
        DecodeFixed32(FieldSlot(RecordBuffer, FieldNo) + SKNBlobCacheReferenceOffset);
    if (Reference == 0) return nullptr;
    // Looking the number up, rather than keeping a pointer in the buffer, is what turns a stale
    // reference into nullptr.
    const auto Found = FBlobCacheList.find(Reference);
    return Found == FBlobCacheList.end() ? nullptr : Found->second.get();
}

TSKNDiskBLOBCache& TSKNDiskBlobManager::NewBlobCache(uint8_t* RecordBuffer, int32_t FieldNo) {
    // Frees the field's old entry first, so a replaced value does not stay listed under its old
    // reference.
    FreeBlobCache(RecordBuffer, FieldNo);
    // References are not given again while their entry lives, and 0 never.
    do {
        // The counter wraps at 2^32; the loop skips 0 and every reference still listed, so after
        // 0xFFFFFFFF it lands on 1, or further if 1 is still in use.
        ++FLastCacheReference;
    } while (FLastCacheReference == 0 || FBlobCacheList.contains(FLastCacheReference));
    // Held by unique_ptr, so the returned reference survives rehashing when other entries are
    // added, until this entry is erased.
    auto& Entry = FBlobCacheList[FLastCacheReference];
    Entry = std::make_unique<TSKNDiskBLOBCache>();
    // Written only after the entry exists, so the buffer never names a reference that is not
    // listed.
    EncodeFixed32(FieldSlot(RecordBuffer, FieldNo) + SKNBlobCacheReferenceOffset,
                  FLastCacheReference);
    return *Entry;
}

void TSKNDiskBlobManager::FreeBlobCache(uint8_t* RecordBuffer, int32_t FieldNo) {
    uint8_t* Reference = FieldSlot(RecordBuffer, FieldNo) + SKNBlobCacheReferenceOffset;
    // Erasing 0 or an unlisted reference does nothing, so freeing a field without an entry only
    // zeroes the slot.
    FBlobCacheList.erase(DecodeFixed32(Reference));
    // Zeroed so the buffer no longer names a number that NewBlobCache may later give to another
    // buffer.
    EncodeFixed32(Reference, 0);
}

bool TSKNDiskBlobManager::HasStoredValue(const TSKNPageItemID& Location) const {
    const int32_t PageNo = Location.PageNo;
    if (PageNo == 0 || PageNo == -1) return false;
    // The cheap bound may lag behind pages other connections added: the store decides then.
    if (PageNo < -1 ||
        (PageNo >= LPageManager->PageNoLimit() && PageNo >= LPageManager->CurrentPageNoLimit()))
        throw ESKNException(ecBlobLocationInvalid, "Invalid blob location. PageNo=%d, ItemNo=%d",
                            {PageNo, static_cast<int>(Location.PageItemNo)});
    // Reached for a positive page below at least one limit: with PageNoLimit 100 and
    // CurrentPageNoLimit 120, page 110 passes and page 120 raises.
    return true;
}

bool TSKNDiskBlobManager::IsSmallBlob(int64_t DataSize) const {
    // Strict comparison: with a page data size of 4000, 3975 stored bytes are small (3975 + 24 =
    // 3999) and 3976 are large (4000 is not below 4000).
    return DataSize + SKNSmallBlobMargin < LPageManager->PageDataSize();
}

// ---- Stored values --------------------------------------------------------------------------

template <typename TSmall, typename TLarge>
void TSKNDiskBlobManager::ByValueKind(int32_t SessionID, const TSKNPageItemID& Location,
                                      TSmall Small, TLarge Large) {
    // Any item number other than the large and the ambiguous one means a slot on a shared page,
    // with no probing.
    if (Location.PageItemNo == SKNLargeBlobItemNo) return Large();
    if (Location.PageItemNo != SKNAmbiguousBlobItemNo) return Small();
    const bool LargeFirst =
        TSKNLargeBlobPages(*LPageManager, SessionID).LooksLikeFirstPage(Location.PageNo);
    // Only an ESKNException makes the other way be tried; any other exception, and an
    // ESKNException from the second way, goes to the caller.
    try {
        LargeFirst ? Large() : Small();
    } catch (const ESKNException&) {
        LargeFirst ? Small() : Large();
    }
}

void TSKNDiskBlobManager::ReadSmallValue(int32_t SessionID, const TSKNPageItemID& Location,
                                         TSKNDiskBLOBCache& BlobCache) {
    TSKNBlobPageHolder Page(*LPageManager, SessionID, Location.PageNo, true);
    // The page reports a missing item by returning false, so the not-found error is raised here;
    // under ByValueKind this exception lets the large way be tried.
    if (!TSKNSmallBlobPage(Page.Page()).ReadBlob(BlobCache, Location))
        throw ESKNException(ecBlobEntryNotFoundForRead,
                            "Cannot find blob field. PageNo=%d, ItemNo=%d",
                            {Location.PageNo, static_cast<int>(Location.PageItemNo)});
}

void TSKNDiskBlobManager::ReadStoredValue(int32_t SessionID, const TSKNPageItemID& Location,
                                          TSKNDiskBLOBCache& BlobCache) {
    ByValueKind(
        SessionID, Location, [&] { ReadSmallValue(SessionID, Location, BlobCache); },
        [&] { TSKNLargeBlobPages(*LPageManager, SessionID).ReadBlob(BlobCache, Location.PageNo); });
}

void TSKNDiskBlobManager::DeleteSmallValue(int32_t SessionID, const TSKNPageItemID& Location) {
    int32_t Size = 0;
    bool Emptied = false;
    {
        // The holder is released when this block ends, before RemovePage, so the page is no longer
        // held while it is removed.
        TSKNBlobPageHolder Page(*LPageManager, SessionID, Location.PageNo, true);
        TSKNSmallBlobPage SmallPage(Page.Page());
        // The returned entry size is what the index subtracts from the page's counted space below.
        Size = SmallPage.DeleteBlob(Location);
        Emptied = SmallPage.GetBlobCount() == 0;
    }
    if (Emptied) LPageManager->RemovePage(SessionID, Location.PageNo);
    // The index is updated even for a removed page, so its count drops by what was freed.
    FBlobPageIndex->DeleteBlob(SessionID, Size, Location.PageNo);
    // An index that counted more than the page held must not keep offering a page that is gone.
    if (Emptied) {
        // E.g. the index counted 300 bytes and the last entry freed 280: the 20 left are deleted
        // too, leaving 0 for a page that no longer exists.
        const int32_t Left = FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, Location.PageNo);
        if (Left > 0) FBlobPageIndex->DeleteBlob(SessionID, Left, Location.PageNo);
    }
}

void TSKNDiskBlobManager::DeleteStoredValue(int32_t SessionID, TSKNPageItemID& Location) {
    ByValueKind(
        SessionID, Location, [&] { DeleteSmallValue(SessionID, Location); },
        [&] { TSKNLargeBlobPages(*LPageManager, SessionID).DeleteBlob(Location.PageNo); });
    // Set only after a delete succeeded; if both ways raise, Location keeps the old value and
    // callers write nothing back into the record buffer.
    Location = DeletedLocation;
}

TSKNPageItemID TSKNDiskBlobManager::StoreSmallValue(int32_t SessionID,
                                                    const TSKNDiskBLOBCache& BlobCache) {
    // The index counts free space in these units: the entry head plus the value's stored bytes.
    const auto EntrySize = static_cast<int32_t>(SKNBlobEntryHeadSize + BlobCache.DataSize());
    int32_t PageNo = -1;
    // When no indexed shared page has room for EntrySize, a new table BLOB page is added below.
    const bool Found = FBlobPageIndex->FindPageForNewBlob(SessionID, EntrySize, PageNo);
    // An existing page takes a BLOB page holder, a new one a plain holder; either is released when
    // the function returns or raises.
    std::unique_ptr<TSKNBlobPageHolder> Shared;
    std::unique_ptr<TSKNPageHolder> Added;
    if (Found)
        Shared = std::make_unique<TSKNBlobPageHolder>(*LPageManager, SessionID, PageNo, true);
    else
        Added = std::make_unique<TSKNPageHolder>(*LPageManager,
                                                 LPageManager->AddPage(SessionID, ptTableBlob));
    TSKNPage* Page = Found ? Shared->Page() : Added->Page();
    // Taken from the page on both paths, so a new page's number is what the index records.
    PageNo = Page->PageNo();
    TSKNSmallBlobPage SmallPage(Page);
    const int32_t End = SmallPage.GetEntriesEnd();
    // Checked before adding, as the index's counted space can disagree with the page's contents;
    // the message carries both views.
    if (End + EntrySize > Page->PageDataSize())
        throw ESKNException(
            ecBlobPageFull,
            "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, "
            "BlobSize=%d, PageDataSize=%d, SizeInBlobPageIndex=%d",
            {static_cast<int>(SmallPage.GetBlobCount()), End, EntrySize, Page->PageDataSize(),
             FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, PageNo)});
    const TSKNPageItemID Location = SmallPage.AddBlob(BlobCache);
    // Recorded only after AddBlob returned, so an add that raises leaves the index unchanged.
    FBlobPageIndex->AddBlob(SessionID, EntrySize, PageNo);
    return Location;
}

TSKNPageItemID TSKNDiskBlobManager::StoreValue(int32_t SessionID,
                                               const TSKNDiskBLOBCache& BlobCache) {
    if (IsSmallBlob(BlobCache.DataSize())) return StoreSmallValue(SessionID, BlobCache);
    // Large values get pages of their own; the location carries the large item number, so
    // ByValueKind takes the large way without probing.
    const int32_t PageNo = TSKNLargeBlobPages(*LPageManager, SessionID).StoreBlob(BlobCache);
    return TSKNPageItemID{PageNo, SKNLargeBlobItemNo};
}

// ---- Fields of a record ---------------------------------------------------------------------

void TSKNDiskBlobManager::ReadBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
    // An existing entry is kept, changed or not, so reading never discards unsaved changes.
    if (GetBlobCache(RecordBuffer, FieldNo) != nullptr) return;
    const TSKNPageItemID Location = GetBlobLocation(RecordBuffer, FieldNo);
    // Nothing stored: no entry is made and GetBlobCache keeps returning nullptr for the field.
    if (!HasStoredValue(Location)) return;
    // The entry is made first so the value is read straight into it; a failed read frees it, so no
    // half-read value stays listed.
    TSKNDiskBLOBCache& BlobCache = NewBlobCache(RecordBuffer, FieldNo);
    try {
        ReadStoredValue(SessionID, Location, BlobCache);
    } catch (...) {
        FreeBlobCache(RecordBuffer, FieldNo);
        throw;
    }
}

void TSKNDiskBlobManager::WriteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
    TSKNDiskBLOBCache* BlobCache = GetBlobCache(RecordBuffer, FieldNo);
    // Without a changed entry the stored value and the buffer's location stay as they are.
    if (BlobCache == nullptr || !BlobCache->Modified) return;
    TSKNPageItemID Location = GetBlobLocation(RecordBuffer, FieldNo);
    // The old value is deleted first, so its space is already freed in the index when the new
    // value looks for room.
    if (HasStoredValue(Location)) DeleteStoredValue(SessionID, Location);
    // An empty value is not stored; Location then keeps DeletedLocation, or the unstored location
    // it had.
    if (BlobCache->UncompressedSize > 0) Location = StoreValue(SessionID, *BlobCache);
    SetBlobLocation(RecordBuffer, FieldNo, Location);
    // Freed only after the location is written, so a later ReadBlob fetches the value back from
    // its pages.
    FreeBlobCache(RecordBuffer, FieldNo);
}

void TSKNDiskBlobManager::WriteBlobs(int32_t SessionID, uint8_t* RecordBuffer) {
    const TSKNFieldDefs& Defs = LFieldManager->FieldDefs();
    // Fields are written in order; a raise stops the loop, and earlier fields keep their new
    // locations in the buffer.
    for (int32_t FieldNo = 0; FieldNo < Defs.GetCount(); ++FieldNo)
        if (IsBlobBaseFieldType(Defs.GetFieldDef(FieldNo)->BaseFieldType()))
            WriteBlob(SessionID, RecordBuffer, FieldNo);
}

void TSKNDiskBlobManager::OwnBlobCaches(uint8_t* RecordBuffer) {
    const TSKNFieldDefs& Defs = LFieldManager->FieldDefs();
    for (int32_t FieldNo = 0; FieldNo < Defs.GetCount(); ++FieldNo) {
        if (!IsBlobBaseFieldType(Defs.GetFieldDef(FieldNo)->BaseFieldType())) continue;
        const TSKNDiskBLOBCache* Shared = GetBlobCache(RecordBuffer, FieldNo);
        if (Shared == nullptr) continue;
        // The shared entry stays the original's: the copy lets go of it before taking its own.
        EncodeFixed32(FieldSlot(RecordBuffer, FieldNo) + SKNBlobCacheReferenceOffset, 0);
        // Without the zeroing above, NewBlobCache's FreeBlobCache would erase the original's entry
        // and Shared would dangle for the copying below.
        TSKNDiskBLOBCache& Own = NewBlobCache(RecordBuffer, FieldNo);
        Own.NumBlocks = Shared->NumBlocks;
        Own.UncompressedSize = Shared->UncompressedSize;
        Own.Modified = Shared->Modified;
        // A value with no stored bytes leaves the copy's block empty.
        if (Shared->DataSize() > 0) {
            Own.BlobData = TSKNMemoryBlock(Shared->DataSize(), false);
            std::memcpy(Own.BlobData.Bytes(), Shared->BlobData.Bytes(),
                        static_cast<size_t>(Shared->DataSize()));
        }
    }
}

void TSKNDiskBlobManager::DeleteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
    TSKNPageItemID Location = GetBlobLocation(RecordBuffer, FieldNo);
    // GetBlobLocation has already checked the field number, so an invalid field raises even when
    // the field is null.
    if (IsFieldNull(FieldNo, RecordBuffer) || !HasStoredValue(Location)) return;
    DeleteStoredValue(SessionID, Location);
    // The buffer gets DeletedLocation, so a second delete of the same field does nothing.
    SetBlobLocation(RecordBuffer, FieldNo, Location);
    // The cached value stays readable but no longer counts as changed, so a later WriteBlob will
    // not store it again.
    if (TSKNDiskBLOBCache* BlobCache = GetBlobCache(RecordBuffer, FieldNo))
        BlobCache->Modified = false;
}

void TSKNDiskBlobManager::DeleteBlobs(int32_t SessionID, uint8_t* RecordBuffer) {
    const TSKNFieldDefs& Defs = LFieldManager->FieldDefs();
    for (int32_t FieldNo = 0; FieldNo < Defs.GetCount(); ++FieldNo)
        if (IsBlobBaseFieldType(Defs.GetFieldDef(FieldNo)->BaseFieldType()))
            DeleteBlob(SessionID, RecordBuffer, FieldNo);
}

void TSKNDiskBlobManager::SaveBlobCacheToStream(const TSKNDiskBLOBCache* BlobCache,
                                                TStream& Stream) {
    if (BlobCache == nullptr) throw ESKNException(ecBlobCacheMissingForStream, "Pointer is nil");
    const int64_t Size = BlobCache->DataSize();
    // Moved in chunks of at most StreamChunkSize so each count fits int32_t; e.g. 5,000,000,000
    // bytes go as 2,147,483,647 + 2,147,483,647 + 705,032,706.
    for (int64_t Done = 0; Done < Size;) {
        const auto Count = static_cast<int32_t>(std::min(Size - Done, StreamChunkSize));
        WriteStreamBuffer(BlobCache->BlobData.Bytes() + Done, Count, Stream,
                          ecBlobStreamNotWritten);
        Done += Count;
    }
}

void TSKNDiskBlobManager::CopyBlobFromRecordBufferToStream(int32_t SessionID, uint8_t* RecordBuffer,
                                                           int32_t FieldNo,
                                                           TSKNBLOBDescriptor& BLOBDescriptor,
                                                           TStream& Stream) {
    CheckBlobField(FieldNo);
    // Zeroed first, so a null field leaves a descriptor that reads as empty.
    BLOBDescriptor.NumBlocks = 0;
    BLOBDescriptor.UncompressedSize = 0;
    if (IsFieldNull(FieldNo, RecordBuffer)) return;
    // ReadBlob keeps an existing, possibly changed entry, so what is copied is the buffer's
    // current value, not necessarily the one in the pages.
    ReadBlob(SessionID, RecordBuffer, FieldNo);
    const TSKNDiskBLOBCache* BlobCache = GetBlobCache(RecordBuffer, FieldNo);
    // A field that is not null but has nothing stored ends here too, since ReadBlob then makes no
    // entry.
    if (BlobCache == nullptr)
        throw ESKNException(ecBlobNotReadForStream, "Cannot read BLOB field value");
    SaveBlobCacheToStream(BlobCache, Stream);
    BLOBDescriptor.NumBlocks = BlobCache->NumBlocks;
    BLOBDescriptor.UncompressedSize = BlobCache->UncompressedSize;
}

void TSKNDiskBlobManager::CopyBlobFromStreamToRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo,
                                                           TSKNStream& Stream) {
    // An unmodified stream leaves the field's entry and location untouched.
    if (!Stream.Modified()) return;
    CheckBlobField(FieldNo);
    // A cursor's stream holds the value in a compressed stream of the field's form; any other
    // stream is converted into one.
    TSKNStream* Value = CursorBLOBTemporaryStream(Stream);
    // CursorBLOBTemporaryStream gives nullptr for a stream that is not a cursor's; the stream
    // itself is used then.
    if (Value == nullptr) Value = &Stream;
    const TSKNTableData* Table = LFieldManager->TableData();
    // Converted owns any stream CompressedValueOf had to build, keeping Compressed valid until
    // this method returns.
    std::unique_ptr<TSKNStream> Converted;
    TSKNCompressedBLOBStream& Compressed =
        CompressedValueOf(*Value, *LFieldManager->FieldDefs().GetFieldDef(FieldNo),
                          Table != nullptr && Table->DisableTempFiles(), Converted);
    const TSKNBLOBDescriptor& Descriptor = Compressed.BLOBDescriptor();
    // Checked before anything is allocated, because NumBlocks is narrowed to int32_t further down.
    if (Descriptor.NumBlocks > std::numeric_limits<int32_t>::max())
        throw ESKNException(ecBlobBlockCountTooLarge, "Too many blocks in a BLOB value: %d",
                            {Descriptor.NumBlocks});
    TStream& Stored = *Compressed.CompressedStream();
    const int64_t Size = Stored.Size();
    TSKNMemoryBlock Data;
    if (Size > 0) {
        Data = TSKNMemoryBlock(Size);
        // Rewound so the whole stored form is read, wherever the stream's position was left.
        Stored.SetPosition(0);
        // Read in int32_t-sized chunks, just as SaveBlobCacheToStream writes them.
        for (int64_t Done = 0; Done < Size;) {
            const auto Count = static_cast<int32_t>(std::min(Size - Done, StreamChunkSize));
            ReadStreamBuffer(Data.Bytes() + Done, Count, Stored, ecBlobStreamNotRead);
            Done += Count;
        }
    }
    TSKNDiskBLOBCache& BlobCache = NewBlobCache(RecordBuffer, FieldNo);
    BlobCache.NumBlocks = static_cast<int32_t>(Descriptor.NumBlocks);
    BlobCache.UncompressedSize = Descriptor.UncompressedSize;
    BlobCache.BlobData = std::move(Data);
    BlobCache.Modified = true;
    // Nullness follows the caller's stream size, so an empty stream makes the field null though a
    // changed entry is cached.
    SetFieldNull(Stream.Size() == 0, FieldNo, RecordBuffer);
}

void TSKNDiskBlobManager::ClearBlobInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo,
                                                  bool ForceClear) {
    // No buffer, nothing to clear.
    if (RecordBuffer == nullptr) return;
    const TSKNDiskBLOBCache* BlobCache = GetBlobCache(RecordBuffer, FieldNo);
    // A changed entry survives unless forced, so clearing after a read cannot drop unsaved
    // changes.
    if (BlobCache != nullptr && BlobCache->Modified && !ForceClear) return;
    // Also reached without an entry, when it only zeroes the reference.
    FreeBlobCache(RecordBuffer, FieldNo);
}

void TSKNDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(int32_t SessionID,
                                                            uint8_t* RecordBuffer, int32_t FieldNo,
                                                            TSKNBLOBDescriptor& BLOBDescriptor,
                                                            void*& pBlobData) {
    CheckBlobField(FieldNo);
    // Reset whole, so any descriptor field not set below reads as for an empty value.
    BLOBDescriptor = TSKNBLOBDescriptor();
    pBlobData = nullptr;
    if (IsFieldNull(FieldNo, RecordBuffer)) return;
    ReadBlob(SessionID, RecordBuffer, FieldNo);
    const TSKNDiskBLOBCache* BlobCache = GetBlobCache(RecordBuffer, FieldNo);
    if (BlobCache == nullptr)
        throw ESKNException(ecBlobNotReadForDirectAccess, "Cannot read BLOB field value");
    BLOBDescriptor.NumBlocks = BlobCache->NumBlocks;
    BLOBDescriptor.UncompressedSize = BlobCache->UncompressedSize;
    BLOBDescriptor.StartPosition = BlobCache->DataSize();
    // Valid only while the entry lives; WriteBlob, a forced ClearBlobInRecordBuffer or a new entry
    // for the field frees it.
    pBlobData = BlobCache->BlobData.Data();
}

void TSKNDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(
    int32_t, uint8_t* RecordBuffer, int32_t FieldNo, const TSKNBLOBDescriptor& BLOBDescriptor,
    const void* pBlobData) {
    CheckBlobField(FieldNo);
    // Negative counts are rejected too, since they would become a negative int32_t block count.
    if (BLOBDescriptor.NumBlocks < 0 ||
        BLOBDescriptor.NumBlocks > std::numeric_limits<int32_t>::max())
        throw ESKNException(ecBlobBlockCountTooLarge, "Too many blocks in a BLOB value: %d",
                            {BLOBDescriptor.NumBlocks});
    // A nullptr pBlobData means no bytes, whatever StartPosition says.
    const int64_t Size = pBlobData != nullptr ? BLOBDescriptor.StartPosition : 0;
    TSKNMemoryBlock Data;
    if (Size > 0) {
        Data = TSKNMemoryBlock(Size);
        std::memcpy(Data.Data(), pBlobData, static_cast<size_t>(Size));
    }
    TSKNDiskBLOBCache& BlobCache = NewBlobCache(RecordBuffer, FieldNo);
    BlobCache.NumBlocks = static_cast<int32_t>(BLOBDescriptor.NumBlocks);
    BlobCache.UncompressedSize = BLOBDescriptor.UncompressedSize;
    BlobCache.BlobData = std::move(Data);
    BlobCache.Modified = true;
    // Null without bytes, e.g. StartPosition 0 or pBlobData nullptr, although the entry is still
    // set and marked changed.
    SetFieldNull(Size <= 0, FieldNo, RecordBuffer);
}
