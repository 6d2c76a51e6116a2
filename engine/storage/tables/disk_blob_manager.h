// The BLOB manager of one open disk table: stores, reads and deletes the table's BLOB values in
// its BLOB pages, keeps the BLOB-page index of its shared pages, and caches the values that
// cursors read or change, hung on their record buffers.
// A BLOB field's slot in a memory record buffer holds the value's location (6 bytes: page and
// item; page 0 or -1 when nothing is stored) and then a 4-byte reference to its cache entry (0
// for none). A reference counts only while the manager still lists its entry, so a stale or
// copied reference reads as no entry and never reaches freed memory.
// Invariants: small values go to shared pages and large ones to pages of their own by one rule
// (data size + 24 below the page's data size); after a stored value is deleted its location
// reads (-1, 65535).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/storage/core/containers.h"
#include "engine/storage/tables/blob_pages.h"
#include "engine/storage/tables/table_data.h"

class TSKNBaseFieldManager;
class TSKNBaseRecordManager;
class TSKNBTreeBlobPageIndex;
class TSKNPageManager;
class TSKNStream;
class TStream;
struct TSKNBLOBDescriptor;

// The bytes of a BLOB field's slot in a memory record buffer: location, then cache reference.
inline constexpr int32_t SKNBlobCacheReferenceOffset = TSKNPageItemID::StoredSize;
// A stored value goes to its own pages once its data size plus this reaches the page's data size.
inline constexpr int32_t SKNSmallBlobMargin = 24;

class TSKNDiskBlobManager {
public:
    // The three links are not owned and must outlive the manager. The BLOB-page index has no
    // tree until CreateBlobPageIndex or LoadMetadata.
    TSKNDiskBlobManager(TSKNPageManager* PageManager, TSKNBaseFieldManager* FieldManager,
                        TSKNBaseRecordManager* RecordManager);
    // Frees any cache entries left without raising; the owner calls CheckBlobCacheReleased first.
    ~TSKNDiskBlobManager();
    TSKNDiskBlobManager(const TSKNDiskBlobManager&) = delete;
    TSKNDiskBlobManager& operator=(const TSKNDiskBlobManager&) = delete;

    // 20150 "Blob cache not released" while any cache entry remains.
    void CheckBlobCacheReleased() const;

    // The metadata: the BLOB-page index's root page number (-1 without an index), 4 bytes.
    // 30866 when it cannot be read or names no possible page; 30865 when it cannot be written.
    void LoadMetadata(TStream& Stream);
    void SaveMetadata(TStream& Stream);
    // A new, empty BLOB-page index (session -2).
    void CreateBlobPageIndex();

    // When the table has BLOB fields: deletes the stored values of every record, then empties
    // the BLOB-page index. Delete also drops the index. A value that cannot be deleted (its
    // record or its pages damaged) is passed over and the others are deleted all the same; the
    // answer counts what could not be, whose pages stay taken.
    TSKNDamageReport Empty(int32_t SessionID);
    TSKNDamageReport Delete(int32_t SessionID);

    // Every operation on a field raises 30869 for a field number that names no BLOB field.
    // Reads the stored value into a new cache entry when the field has none.
    void ReadBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
    // Stores a changed cached value (deleting the old one first), writes the new location into
    // the record buffer and frees the cache entry. Nothing without a changed entry.
    void WriteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
    void WriteBlobs(int32_t SessionID, uint8_t* RecordBuffer);
    // Deletes the stored value of a field that is not null; a cache entry stays, not modified.
    void DeleteBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
    void DeleteBlobs(int32_t SessionID, uint8_t* RecordBuffer);

    // Writes the field's stored form to Stream and its block count and uncompressed size into
    // the descriptor (both 0, nothing written, for a null field). 20162 when the value cannot be
    // read into the cache.
    void CopyBlobFromRecordBufferToStream(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                          TSKNBLOBDescriptor& BLOBDescriptor, TStream& Stream);
    // A cursor's BLOB stream (or any stream) that was modified becomes the field's changed
    // cache entry; the field is null when the stream is empty. The old entry is replaced only
    // once the new value has been read whole.
    void CopyBlobFromStreamToRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo,
                                          TSKNStream& Stream);
    // A record buffer copied from another gets a cache entry of its own for each cached field, a
    // copy of the one it shared, so freeing either buffer's leaves the other's.
    void OwnBlobCaches(uint8_t* RecordBuffer);
    // Frees the field's cache entry, unless it is changed and ForceClear is false.
    void ClearBlobInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo, bool ForceClear);
    // The descriptor's StartPosition carries the size of the stored form, as for every table
    // kind. pBlobData points at the cached bytes (no copy; nullptr for a null field). 20291 when
    // the value cannot be read into the cache.
    void GetDirectBlobInfoFromRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer,
                                           int32_t FieldNo, TSKNBLOBDescriptor& BLOBDescriptor,
                                           void*& pBlobData);
    // The field gets a new changed cache entry with a copy of StartPosition bytes of pBlobData;
    // without bytes the field is null.
    void SetDirectBlobInfoFromRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer,
                                           int32_t FieldNo,
                                           const TSKNBLOBDescriptor& BLOBDescriptor,
                                           const void* pBlobData);

    // Writes the cache's stored form to Stream; 20161 for a missing cache entry.
    static void SaveBlobCacheToStream(const TSKNDiskBLOBCache* BlobCache, TStream& Stream);

    // The field's location and cache entry in a record buffer (nullptr: none listed).
    TSKNPageItemID GetBlobLocation(const uint8_t* RecordBuffer, int32_t FieldNo) const;
    void SetBlobLocation(uint8_t* RecordBuffer, int32_t FieldNo,
                         const TSKNPageItemID& Location) const;
    TSKNDiskBLOBCache* GetBlobCache(const uint8_t* RecordBuffer, int32_t FieldNo) const;
    size_t BlobCacheCount() const { return FBlobCacheList.size(); }
    TSKNBTreeBlobPageIndex& BlobPageIndex() const { return *FBlobPageIndex; }

    // Whether a value of DataSize stored bytes goes to a shared page.
    bool IsSmallBlob(int64_t DataSize) const;

private:
    uint8_t* FieldSlot(const uint8_t* RecordBuffer, int32_t FieldNo) const;
    void CheckBlobField(int32_t FieldNo) const;
    // A location whose page number is neither 0 nor -1; 30863 for one that names no page.
    bool HasStoredValue(const TSKNPageItemID& Location) const;
    // A new entry for the field (any old one freed) and the reference to it in the buffer.
    TSKNDiskBLOBCache& NewBlobCache(uint8_t* RecordBuffer, int32_t FieldNo);
    void FreeBlobCache(uint8_t* RecordBuffer, int32_t FieldNo);

    void ReadStoredValue(int32_t SessionID, const TSKNPageItemID& Location,
                         TSKNDiskBLOBCache& BlobCache);
    void ReadSmallValue(int32_t SessionID, const TSKNPageItemID& Location,
                        TSKNDiskBLOBCache& BlobCache);
    // Deletes the value; the location then reads (-1, 65535).
    void DeleteStoredValue(int32_t SessionID, TSKNPageItemID& Location);
    void DeleteSmallValue(int32_t SessionID, const TSKNPageItemID& Location);
    TSKNPageItemID StoreValue(int32_t SessionID, const TSKNDiskBLOBCache& BlobCache);
    TSKNPageItemID StoreSmallValue(int32_t SessionID, const TSKNDiskBLOBCache& BlobCache);
    // Runs the small or the large way by the location's item number; for item 255 the page
    // decides which way goes first, and a failure that way tries the other.
    template <typename TSmall, typename TLarge>
    void ByValueKind(int32_t SessionID, const TSKNPageItemID& Location, TSmall Small, TLarge Large);

    TSKNPageManager* LPageManager;
    TSKNBaseFieldManager* LFieldManager;
    TSKNBaseRecordManager* LRecordManager;
    std::unordered_map<uint32_t, std::unique_ptr<TSKNDiskBLOBCache>> FBlobCacheList;
    uint32_t FLastCacheReference = 0;
    std::unique_ptr<TSKNBTreeBlobPageIndex> FBlobPageIndex;
};
