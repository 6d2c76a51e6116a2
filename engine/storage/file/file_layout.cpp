// The database file's fixed structures, byte by byte.

#include "engine/storage/file/file_layout.h"

#include <cstring>
#include <limits>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"

namespace {

// Indexed by page type number, so the order must follow the type numbering. SKNPageTypeCount sizes
// it, and a type at or above the count has no name here.
constexpr const char* PageTypeNames[SKNPageTypeCount] = {
    "Unknown Page",
    "Empty Page",
    "EAM Page",
    "PFS Page",
    "FileSystemDirectory Page",
    "ActiveSessionList Page",
    "TableList Page",
    "TableLocks Page",
    "TableMetaData Page",
    "TableMostUpdated Page",
    "TableRecord Page",
    "TableBlob Page",
    "TableIndex Page",
};

// Copies exactly the array's N bytes, so each fixed-width field's size in the file comes from its
// array type; Dest must have room for N bytes.
template <size_t N>
void PutBytes(uint8_t* Dest, const std::array<uint8_t, N>& Bytes) {
    std::memcpy(Dest, Bytes.data(), N);
}

// The reverse of PutBytes: fills the whole array from N bytes at Src.
template <size_t N>
void GetBytes(const uint8_t* Src, std::array<uint8_t, N>& Bytes) {
    std::memcpy(Bytes.data(), Src, N);
}

}  // namespace

const char* GetPageTypeName(uint16_t PageType) {
    // Raises ecPageTypeUnknown rather than reading past the end of the name table.
    if (PageType >= SKNPageTypeCount)
        throw ESKNException(ecPageTypeUnknown, "Unknown Page Type: (%d)",
                            {static_cast<int>(PageType)});
    return PageTypeNames[PageType];
}

// Returns quietly on a match; otherwise raises the caller's NativeErrorCode, naming both the found
// and the expected type.
void CheckPageType(uint16_t Found, uint16_t Expected, int32_t NativeErrorCode) {
    if (Found == Expected) return;
    // A damaged page may carry any value: name it without raising the unknown-type error.
    auto Name = [](uint16_t Type) -> std::string {
        return Type < SKNPageTypeCount
                   ? PageTypeNames[Type]
                   : Format("Unknown Page Type: (%d)", {static_cast<int>(Type)});
    };
    throw ESKNException(NativeErrorCode, "Wrong page type. Found '%s', but expecting: '%s'",
                        {Name(Found), Name(Expected)});
}

// Database header ---------------------------------------------------------------------------

TSKNDBHeader TSKNDBHeader::NewHeader() {
    TSKNDBHeader Header;
    // Only the signature is set; every other field keeps what a default-built header holds.
    std::memcpy(Header.Signature.data(), SKNDatabaseSignature, SKNDatabaseSignatureLength);
    return Header;
}

bool TSKNDBHeader::HasSignature() const {
    // Only the first SKNDatabaseSignatureLength bytes count, so bytes after them in the array do
    // not matter.
    return std::memcmp(Signature.data(), SKNDatabaseSignature, SKNDatabaseSignatureLength) == 0;
}

std::string TSKNDBHeader::SignatureText() const {
    std::string Text;
    // Stops at the first zero byte, so a signature padded with zeros gives its text without them;
    // one with no zero byte gives every byte.
    for (uint8_t Byte : Signature) {
        if (Byte == 0) break;
        Text.push_back(static_cast<char>(Byte));
    }
    return Text;
}

// The fields lie back to back at fixed offsets: the 2-byte size at 16, the 8-byte version from 18
// to 26, then page size and extent count, the three 4-byte counters from 30 to 42, the two single
// bytes at 42 and 43, and Reserved from 44. Dest must hold all of them.
void EncodeDBHeader(const TSKNDBHeader& Header, uint8_t* Dest) {
    PutBytes(Dest + 0, Header.Signature);
    EncodeFixed16(Dest + 16, static_cast<uint16_t>(Header.HeaderSize));
    EncodeDouble(Dest + 18, Header.Version);
    EncodeFixed16(Dest + 26, Header.PageSize);
    EncodeFixed16(Dest + 28, Header.PageCountInExtent);
    // The cast keeps the bit pattern, so a LastUsedPageNo of -1 is stored as four bytes of all
    // ones and is read back as -1 by DecodeInt32.
    EncodeFixed32(Dest + 30, static_cast<uint32_t>(Header.TotalPageCount));
    EncodeFixed32(Dest + 34, static_cast<uint32_t>(Header.LastUsedPageNo));
    EncodeFixed32(Dest + 38, static_cast<uint32_t>(Header.State));
    EncodeFixed8(Dest + 42, Header.WriteChangesState);
    EncodeFixed8(Dest + 43, Header.Encrypted);
    PutBytes(Dest + 44, Header.Reserved);
}

// Mirrors EncodeDBHeader offset for offset, so a change to one must be made in the other.
TSKNDBHeader DecodeDBHeader(const uint8_t* Src) {
    TSKNDBHeader Header;
    GetBytes(Src + 0, Header.Signature);
    Header.HeaderSize = DecodeInt16(Src + 16);
    Header.Version = DecodeDouble(Src + 18);
    Header.PageSize = DecodeFixed16(Src + 26);
    Header.PageCountInExtent = DecodeFixed16(Src + 28);
    Header.TotalPageCount = DecodeInt32(Src + 30);
    Header.LastUsedPageNo = DecodeInt32(Src + 34);
    Header.State = DecodeInt32(Src + 38);
    Header.WriteChangesState = DecodeFixed8(Src + 42);
    Header.Encrypted = DecodeFixed8(Src + 43);
    GetBytes(Src + 44, Header.Reserved);
    return Header;
}

bool IsPageLayoutValid(uint16_t PageSize, uint16_t PageCountInExtent) {
    if (PageSize < SKNMinPageSize || PageCountInExtent == 0) return false;
    // An EAM page's group in pages: four extents a data byte.
    const int64_t EAMGroupPages = (int64_t{PageSize} - SKNPageHeaderSize) * 4 * PageCountInExtent;
    return EAMGroupPages <= std::numeric_limits<int32_t>::max();
}

// LastUsedPageNo may be -1, so an empty header with TotalPageCount 0 passes. TotalPageCount 10
// with LastUsedPageNo 10 fails, because the last used page must lie below the count.
bool AreHeaderPageCountsValid(const TSKNDBHeader& Header) {
    return Header.TotalPageCount >= 0 && Header.LastUsedPageNo >= -1 &&
           Header.LastUsedPageNo < Header.TotalPageCount;
}

// Crypto header -----------------------------------------------------------------------------

void EncodeCryptoHeader(const TSKNCryptoHeader& Header, uint8_t* Dest) {
    // The control block fills bytes 4 up to 260, where its CRC's four bytes start, and the
    // reserved bytes follow from 264.
    EncodeFixed16(Dest + 0, static_cast<uint16_t>(Header.CryptoHeaderSize));
    EncodeFixed8(Dest + 2, Header.CryptoAlgorithm);
    EncodeFixed8(Dest + 3, Header.CryptoMode);
    PutBytes(Dest + 4, Header.ControlBlock);
    EncodeFixed32(Dest + 260, Header.ControlBlockCRC);
    PutBytes(Dest + 264, Header.Reserverd);
}

// Reads back at the same offsets that EncodeCryptoHeader writes.
TSKNCryptoHeader DecodeCryptoHeader(const uint8_t* Src) {
    TSKNCryptoHeader Header;
    Header.CryptoHeaderSize = DecodeInt16(Src + 0);
    Header.CryptoAlgorithm = DecodeFixed8(Src + 2);
    Header.CryptoMode = DecodeFixed8(Src + 3);
    GetBytes(Src + 4, Header.ControlBlock);
    Header.ControlBlockCRC = DecodeFixed32(Src + 260);
    GetBytes(Src + 264, Header.Reserverd);
    return Header;
}

// Locked-bytes area -------------------------------------------------------------------------

void EncodeLockedBytes(const TSKNLockedBytes& Area, uint8_t* Dest) {
    // The three lock bytes sit at the offsets the lock-byte constants name, after the 2-byte size
    // and before the reserved bytes at 5.
    EncodeFixed16(Dest + 0, static_cast<uint16_t>(Area.LockedByteSize));
    EncodeFixed8(Dest + SKNFreeSpaceLockByte, Area.FSMByte);
    EncodeFixed8(Dest + SKNTablesLockByte, Area.TablesByte);
    EncodeFixed8(Dest + SKNDBHeaderLockByte, Area.DBHeaderByte);
    PutBytes(Dest + 5, Area.Reserved);
}

TSKNLockedBytes DecodeLockedBytes(const uint8_t* Src) {
    TSKNLockedBytes Area;
    Area.LockedByteSize = DecodeInt16(Src + 0);
    Area.FSMByte = DecodeFixed8(Src + SKNFreeSpaceLockByte);
    Area.TablesByte = DecodeFixed8(Src + SKNTablesLockByte);
    Area.DBHeaderByte = DecodeFixed8(Src + SKNDBHeaderLockByte);
    GetBytes(Src + 5, Area.Reserved);
    return Area;
}

// Page header -------------------------------------------------------------------------------

void EncodePageHeader(const TSKNDiskPageHeader& Header, uint8_t* Dest) {
    // The offsets come from named constants, so encoder and decoder share one layout; the record
    // ID writes itself through its own Encode.
    PutBytes(Dest + PageHeaderSignatureOffset, Header.Signature);
    EncodeFixed32(Dest + PageHeaderStateOffset, static_cast<uint32_t>(Header.State));
    EncodeFixed16(Dest + PageHeaderPageTypeOffset, Header.PageType);
    EncodeFixed32(Dest + PageHeaderNextPageNoOffset, static_cast<uint32_t>(Header.NextPageNo));
    EncodeFixed32(Dest + PageHeaderCRC32Offset, Header.CRC32);
    EncodeFixed8(Dest + PageHeaderCRCTypeOffset, Header.CRCType);
    EncodeFixed8(Dest + PageHeaderHashTypeOffset, Header.HashType);
    EncodeFixed8(Dest + PageHeaderCiphertypeOffset, Header.Cipherype);
    EncodeFixed8(Dest + PageHeaderMACTypeOffset, Header.MACType);
    EncodeFixed32(Dest + PageHeaderObjectIDOffset, static_cast<uint32_t>(Header.ObjectID));
    Header.RecordID.Encode(Dest + PageHeaderRecordIDOffset);
    PutBytes(Dest + PageHeaderReservedOffset, Header.Reserved);
}

// Reads each field from the same constant offset that EncodePageHeader writes it to.
TSKNDiskPageHeader DecodePageHeader(const uint8_t* Src) {
    TSKNDiskPageHeader Header;
    GetBytes(Src + PageHeaderSignatureOffset, Header.Signature);
    Header.State = DecodeInt32(Src + PageHeaderStateOffset);
    Header.PageType = DecodeFixed16(Src + PageHeaderPageTypeOffset);
    Header.NextPageNo = DecodeInt32(Src + PageHeaderNextPageNoOffset);
    Header.CRC32 = DecodeFixed32(Src + PageHeaderCRC32Offset);
    Header.CRCType = DecodeFixed8(Src + PageHeaderCRCTypeOffset);
    Header.HashType = DecodeFixed8(Src + PageHeaderHashTypeOffset);
    Header.Cipherype = DecodeFixed8(Src + PageHeaderCiphertypeOffset);
    Header.MACType = DecodeFixed8(Src + PageHeaderMACTypeOffset);
    Header.ObjectID = DecodeInt32(Src + PageHeaderObjectIDOffset);
    Header.RecordID = TSKNPageItemID::Decode(Src + PageHeaderRecordIDOffset);
    GetBytes(Src + PageHeaderReservedOffset, Header.Reserved);
    return Header;
}
