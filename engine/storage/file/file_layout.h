// The database file's fixed structures: the database header, the crypto header, the
// locked-bytes area and the 40-byte page header, with the page types and their names.
// Every structure has one encode and one decode function that write and read it field by
// field at fixed offsets, little-endian; nothing is ever cast onto a buffer. A written page
// never carries a State of 2147483645 to 2147483647; 2147483647 in the file marks a page
// that was given back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/core/containers.h"
#include "engine/storage/core/password.h"
#include "engine/storage/file/database_file.h"

// Sizes and values of the header areas. A new file holds the areas and no pages: its first
// page starts at SKNFirstPageOffset from the signature.
inline constexpr int SKNCryptoHeaderSize = 280;
inline constexpr int SKNLockedBytesSize = 20;
inline constexpr int SKNLastObjectIDSize = 4;
inline constexpr int64_t SKNCryptoHeaderOffset = SKNDatabaseHeaderSize;                       // 76
inline constexpr int64_t SKNLockedBytesOffset = SKNCryptoHeaderOffset + SKNCryptoHeaderSize;  // 356
inline constexpr int64_t SKNLastObjectIDOffset = SKNLockedBytesOffset + SKNLockedBytesSize;   // 376
inline constexpr int64_t SKNFirstPageOffset = SKNLastObjectIDOffset + SKNLastObjectIDSize;    // 380
inline constexpr double SKNDatabaseVersion = 7.7;
// Files of an older version than this need a repair before use.
inline constexpr double SKNOldestSoundVersion = 2.99;
inline constexpr uint8_t SKNNoCommitInProgress = 2;
inline constexpr uint8_t SKNCommitInProgress = 1;
inline constexpr uint8_t SKNEncryptedMark = 255;
// The first reserved byte of the database header holds SKNChangesUnderWayMark from the first
// change a writer makes to the free-space maps until the last writer closes the file cleanly: a
// file that opens with the mark may hold pages in use that belong to nothing (a power loss kept
// a page's taking and lost the record of who took it), which the opener gives back. Every other
// value, the zero of older files included, means no change is under way.
inline constexpr size_t SKNChangesUnderWayByte = 0;
inline constexpr uint8_t SKNChangesUnderWayMark = 1;

// Positions of the lock bytes inside the locked-bytes area.
inline constexpr int SKNFreeSpaceLockByte = 2;
inline constexpr int SKNTablesLockByte = 3;
inline constexpr int SKNDBHeaderLockByte = 4;

// The page header.
inline constexpr int SKNPageHeaderSize = 40;
inline constexpr char SKNPageSignature[] = "SKNP";
inline constexpr char SKNEmptyPageSignature[] = "SKN1";
inline constexpr int32_t SKNReleasedPageState = 2147483647;
// A page version at or above this wraps to 0 when the page is written.
inline constexpr int32_t SKNPageStateLimit = 2147483645;
// Asking for this page type accepts a page of any type.
inline constexpr uint16_t SKNAnyPageType = 255;

// The smallest page a database file may have. Every page structure fits in it with room: the
// page header and the largest fixed head of a page's data (a large BLOB's first page, 32
// bytes, and its page list), an internal file's header with a whole table-list item after it,
// and a B-tree page of the record-page and BLOB-page indexes with enough entries to split.
inline constexpr int SKNMinPageSize = 512;

// Field offsets of the page header, for reading and changing single fields in place.
inline constexpr int PageHeaderSignatureOffset = 0;
inline constexpr int PageHeaderStateOffset = 4;
inline constexpr int PageHeaderPageTypeOffset = 8;
inline constexpr int PageHeaderNextPageNoOffset = 10;
inline constexpr int PageHeaderCRC32Offset = 14;
inline constexpr int PageHeaderCRCTypeOffset = 18;
inline constexpr int PageHeaderHashTypeOffset = 19;
inline constexpr int PageHeaderCiphertypeOffset = 20;
inline constexpr int PageHeaderMACTypeOffset = 21;
inline constexpr int PageHeaderObjectIDOffset = 22;
inline constexpr int PageHeaderRecordIDOffset = 26;
inline constexpr int PageHeaderReservedOffset = 32;

enum TSKNPageType : uint16_t {
    ptUnknown = 0,
    ptEmpty = 1,
    ptEAM = 2,
    ptPFS = 3,
    ptFileSystemDirectory = 4,
    ptActiveSessionList = 5,
    ptTableList = 6,
    ptTableLocks = 7,
    ptTableMetaData = 8,
    ptTableMostUpdated = 9,
    ptTableRecord = 10,
    ptTableBlob = 11,
    ptTableIndex = 12,
};
inline constexpr int SKNPageTypeCount = 13;

// The name of a page type; 30382 for a value outside the table.
const char* GetPageTypeName(uint16_t PageType);
// Nothing when Found equals Expected; otherwise NativeErrorCode naming both types.
void CheckPageType(uint16_t Found, uint16_t Expected, int32_t NativeErrorCode);

// The database header at the start of the database image (76 bytes).
struct TSKNDBHeader {
    std::array<uint8_t, 16> Signature{};
    int16_t HeaderSize = SKNDatabaseHeaderSize;
    double Version = SKNDatabaseVersion;
    uint16_t PageSize = 0;
    uint16_t PageCountInExtent = 0;
    int32_t TotalPageCount = 0;
    int32_t LastUsedPageNo = -1;
    int32_t State = 0;
    uint8_t WriteChangesState = SKNNoCommitInProgress;
    uint8_t Encrypted = 0;
    std::array<uint8_t, 32> Reserved{};

    // A header as a new file gets it: the signature and the defaults above.
    static TSKNDBHeader NewHeader();
    bool HasSignature() const;
    // The signature bytes up to the first zero byte.
    std::string SignatureText() const;
};
void EncodeDBHeader(const TSKNDBHeader& Header, uint8_t* Dest);
TSKNDBHeader DecodeDBHeader(const uint8_t* Src);
// Whether pages of PageSize bytes in extents of PageCountInExtent pages can hold every page
// structure and be addressed by the free-space maps with 32-bit page numbers.
bool IsPageLayoutValid(uint16_t PageSize, uint16_t PageCountInExtent);
// Whether the header's page counts can describe a file: no negative count, and the last used
// page inside the file (-1 when none is used).
bool AreHeaderPageCountsValid(const TSKNDBHeader& Header);

// The crypto header that follows the database header (280 bytes). In a plain file
// everything after CryptoHeaderSize is zero.
struct TSKNCryptoHeader {
    int16_t CryptoHeaderSize = SKNCryptoHeaderSize;
    uint8_t CryptoAlgorithm = 0;
    uint8_t CryptoMode = 0;
    std::array<uint8_t, 256> ControlBlock{};
    uint32_t ControlBlockCRC = 0;
    std::array<uint8_t, 16> Reserverd{};
};
void EncodeCryptoHeader(const TSKNCryptoHeader& Header, uint8_t* Dest);
TSKNCryptoHeader DecodeCryptoHeader(const uint8_t* Src);

// The locked-bytes area (20 bytes). Its bytes after the size are lock targets only; the
// area is written once, when the file is created.
struct TSKNLockedBytes {
    int16_t LockedByteSize = SKNLockedBytesSize;
    uint8_t FSMByte = 0;
    uint8_t TablesByte = 0;
    uint8_t DBHeaderByte = 0;
    std::array<uint8_t, 15> Reserved{};
};
void EncodeLockedBytes(const TSKNLockedBytes& Area, uint8_t* Dest);
TSKNLockedBytes DecodeLockedBytes(const uint8_t* Src);

// The header at the start of every page (40 bytes).
struct TSKNDiskPageHeader {
    std::array<uint8_t, 4> Signature{'S', 'K', 'N', 'P'};
    int32_t State = 0;
    uint16_t PageType = ptUnknown;
    int32_t NextPageNo = -1;
    uint32_t CRC32 = 0;
    uint8_t CRCType = 0;
    uint8_t HashType = 0;
    uint8_t Cipherype = 0;
    uint8_t MACType = 0;
    int32_t ObjectID = -1;
    TSKNPageItemID RecordID{-1, 0};
    std::array<uint8_t, 8> Reserved{};
};
void EncodePageHeader(const TSKNDiskPageHeader& Header, uint8_t* Dest);
TSKNDiskPageHeader DecodePageHeader(const uint8_t* Src);
