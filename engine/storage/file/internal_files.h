// The engine's own small files inside the database file: byte streams over a chain of pages
// of one page type, linked by NextPageNo (-1 ends the chain). File byte p is data byte p + 10
// of the chain; the first 10 data bytes of the first page are the file header. The transacted
// file goes through the page cache, so what a session writes stays its own until its changes
// are applied; the direct-access file reads, writes and locks its bytes straight in the file,
// and its pages stay plain in an encrypted database.
#pragma once

#include <cstdint>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/containers.h"

class TSKNDiskPageManager;
class TSKNPage;

inline constexpr int SKNInternalFileHeaderSize = 10;
// The most bytes an internal file holds, stored or decompressed. No table list, system directory
// or table definitions come near it: a header that claims more is damaged, and is refused
// before anything is allocated by it.
inline constexpr int32_t SKNMaxInternalFileSize = 64 << 20;

// The header at the start of an internal file (10 bytes).
struct TSKNInternalFileHeader {
    uint8_t HeaderSize = SKNInternalFileHeaderSize;
    int32_t Size = 0;              // bytes stored (after compression)
    int32_t DecompressedSize = 0;  // the logical size of a transacted file; 0 in direct files
    uint8_t CompressionAlgorithm = acaNone;

    static constexpr int StoredSize = SKNInternalFileHeaderSize;
    void Encode(void* Dest) const;
    static TSKNInternalFileHeader Decode(const void* Src);
};

// Pages a chain needs for StoredSize bytes with PageDataSize data bytes a page.
int32_t InternalFilePageCount(int64_t StoredSize, int32_t PageDataSize);

class TSKNInternalDBTransactedAccessFile {
public:
    TSKNInternalDBTransactedAccessFile(TSKNDiskPageManager* PageManager, uint16_t PageTypeID);
    TSKNInternalDBTransactedAccessFile(const TSKNInternalDBTransactedAccessFile&) = delete;
    TSKNInternalDBTransactedAccessFile& operator=(const TSKNInternalDBTransactedAccessFile&) =
        delete;

    // A new one-page file of the session (30383 when this object is open already).
    void CreateFile(int32_t SessionID);
    // Nothing is read; -1 keeps the start page the object has.
    void OpenFile(int32_t StartPageNo);
    // Gives every page of the chain back under the session and closes the object.
    void DeleteFile(int32_t SessionID, int32_t StartPageNo = -1);
    // Rewrites the first page's headers for an empty file, CRC and type checks off for the
    // read; the page is not flagged dirty (20301 when closed).
    void InitFileHeader(int32_t SessionID);
    // Grows the chain for NewSize stored bytes and records the sizes. A chain that shrank
    // keeps its pages linked, and growing again reuses them before adding new ones.
    void SetFileSize(int32_t SessionID, int32_t NewSize, int32_t DecompressedSize,
                     TSKNCompressionAlgorithm CompressionAlgorithm);
    // The sizes the header states, checked before anyone allocates by them (30384): neither
    // is negative nor above SKNMaxInternalFileSize, an uncompressed file's two sizes agree, and
    // the database file's pages can hold the stored bytes.
    void GetFileSize(int32_t SessionID, int32_t& Size, int32_t& DecompressedSize,
                     TSKNCompressionAlgorithm& CompressionAlgorithm, bool& FileWasChanged,
                     bool SynchronizeAllowed);
    // The logical size.
    int32_t GetSize(int32_t SessionID);
    // The first Count bytes of the file: 30387 when the file is smaller, 30388 when the chain
    // holds fewer bytes than its header says, 20189 when the data does not decompress.
    void ReadFile(int32_t SessionID, void* Buffer, int32_t Count, bool SynchronizeAllowed);
    // Replaces the content by Count bytes, compressed with Algorithm (acaNone: stored as they
    // are; 20187 when compression fails). An empty content is always stored uncompressed.
    void WriteFile(int32_t SessionID, const void* Buffer, int32_t Count,
                   TSKNCompressionAlgorithm Algorithm, uint8_t CompressionMode);
    bool LockFile();
    bool UnlockFile();

    TSKNDiskPageManager* PageManager() const { return LPageManager; }
    int32_t StartPageNo() const { return FStartPageNo; }
    uint16_t PageTypeID() const { return FPageTypeID; }

private:
    void CheckOpened(const char* Operation) const;
    void CheckHeaderSizes(const TSKNInternalFileHeader& Header) const;
    // A page of this file's chain: the page cache checks the type of pages it reads, this
    // checks cached ones too (20153).
    TSKNPage* GetChainPage(int32_t SessionID, int32_t PageNo, bool SynchronizeAllowed);
    // Copies Count bytes between Buffer and the chain, from file byte 0.
    int32_t TransferChain(int32_t SessionID, uint8_t* Buffer, int32_t Count, bool Write,
                          bool SynchronizeAllowed);

    TSKNDiskPageManager* LPageManager;
    int32_t FStartPageNo = -1;
    uint16_t FPageTypeID;
};

class TSKNInternalDBDirectAccessFile {
public:
    TSKNInternalDBDirectAccessFile(TSKNDiskPageManager* PageManager, uint16_t PageTypeID);
    TSKNInternalDBDirectAccessFile(const TSKNInternalDBDirectAccessFile&) = delete;
    TSKNInternalDBDirectAccessFile& operator=(const TSKNInternalDBDirectAccessFile&) = delete;

    // Adds the pages for Size bytes under session -2, never encrypted; the caller applies
    // session -2's changes and opens the file (20157 when this object is open already).
    // REQUIRES: Size >= 0.
    void CreateFile(int32_t Size);
    // Loads the list of the chain's pages; -1 keeps the start page the object has. 20253 for a
    // stored size that is negative, above SKNMaxInternalFileSize or more than the database
    // file's pages hold.
    void OpenFile(int32_t StartPageNo);
    // Opens the file Known has open (its start page, size and chain) without reading the file:
    // for a file whose chain cannot have changed since Known read it.
    void OpenFileAs(const TSKNInternalDBDirectAccessFile& Known);
    // Gives every page of the chain back under session -2 and closes the object.
    void DeleteFile(int32_t StartPageNo = -1);
    // The stored size, read from the file.
    int32_t GetSize();
    void ReadBuffer(void* Buffer, int32_t Count, int32_t Position);
    void WriteBuffer(const void* Buffer, int32_t Count, int32_t Position);
    // The whole-file lock: the first byte of the first page.
    bool LockFile();
    bool UnlockFile();
    // Whether any handle holds the whole-file lock, this one included.
    bool IsFileLocked();
    bool LockByte(int32_t ByteNo);
    bool UnlockByte(int32_t ByteNo);
    bool IsByteLocked(int32_t ByteNo);
    bool IsRegionLocked(int32_t ByteNo, int32_t ByteCount);
    // ByteCount bytes from ByteNo, locked with one lock per page the bytes lie on: False, with
    // nothing left locked, when another handle holds any of them. UnlockRegion gives up what
    // LockRegion took over the same bytes and answers whether every part was held.
    bool LockRegion(int32_t ByteNo, int32_t ByteCount);
    bool UnlockRegion(int32_t ByteNo, int32_t ByteCount);

    TSKNDiskPageManager* PageManager() const { return LPageManager; }
    int32_t StartPageNo() const { return FStartPageNo; }
    // The size position checks use (one page's capacity for a one-page chain).
    int32_t FileSize() const { return FFileSize; }
    const TSKNIntegerArray& FilePages() const { return FFilePages; }

private:
    struct TBytePlace {
        int32_t PageIndex;
        int32_t PageNo;
        uint16_t Offset;  // within the page, header included
    };

    void CheckOpened(const char* Operation) const;
    // Where file byte Position lies (20159 outside the file).
    TBytePlace Locate(int32_t Position) const;
    // Calls Part (PageNo, Offset, Count) for each page's part of the ByteCount bytes from
    // ByteNo, in file order, until it answers True; answers whether one did. 20240 when the
    // bytes reach past the file's end. REQUIRES: ByteCount > 0.
    template <typename TPart>
    bool AnyPagePart(int32_t ByteNo, int32_t ByteCount, TPart Part);
    // A page header read straight from the file, without its first byte (another process
    // may hold it as the whole-file lock); 20155 for a page of another type.
    int32_t ReadNextPageNo(int32_t PageNo);
    void Transfer(uint8_t* Buffer, int32_t Count, int32_t Position, bool Write);

    TSKNDiskPageManager* LPageManager;
    int32_t FStartPageNo = -1;
    uint16_t FPageTypeID;
    int32_t FFileSize = 0;
    TSKNIntegerArray FFilePages{0, 100, 10};
};
