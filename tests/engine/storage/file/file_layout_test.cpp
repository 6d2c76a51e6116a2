/*
 * Pins the on-disk byte layout of the database file: where each area starts, the exact
 * little-endian bytes each encoder writes, and the values each decoder reads back. The database
 * header, crypto header, locked-bytes area and page header are each encoded into a raw buffer,
 * compared as hex, then decoded again. Page-type codes are checked against their display names,
 * and GetPageTypeName and CheckPageType are checked to throw ESKNException with the expected
 * native error and message text.
 */
#include "engine/storage/file/file_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/storage/core/errors.h"
#include "hex.h"

TEST(FileLayoutTest, AreasSitWhereTheFormatSays) {
    // The areas follow one another: the 76-byte database header, the 280-byte crypto header (76 +
    // 280 = 356), the 20 locked bytes (356 + 20 = 376), then a 4-byte last object ID (376 + 4 =
    // 380).
    EXPECT_EQ(SKNCryptoHeaderOffset, 76);
    EXPECT_EQ(SKNLockedBytesOffset, 356);
    EXPECT_EQ(SKNLastObjectIDOffset, 376);
    EXPECT_EQ(SKNFirstPageOffset, 380);
}

TEST(FileLayoutTest, DatabaseHeaderBytesArePinned) {
    TSKNDBHeader Header = TSKNDBHeader::NewHeader();
    Header.PageSize = 4096;
    Header.PageCountInExtent = 8;
    Header.TotalPageCount = 0x01020304;
    Header.LastUsedPageNo = -1;
    Header.State = 7;
    Header.Encrypted = 255;
    Header.Reserved[31] = 0xAB;
    uint8_t Bytes[76];
    // Filling with 0xEE makes any byte the encoder skips show up as "ee" in the hex checks below.
    std::memset(Bytes, 0xEE, sizeof Bytes);
    EncodeDBHeader(Header, Bytes);
    // WriteChangesState is never set here yet reads back as 2, so that value comes from NewHeader;
    // TotalPageCount 0x01020304 appears as "04030201", showing the little-endian order.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes), 16), "SKARNEL0DATABASE");
    // HeaderSize 76, Version 7.7, 4096, 8, total, -1, 7, WriteChangesState 2, Encrypted 255.
    EXPECT_EQ(Hex(Bytes + 16, 28),
              "4c00"
              "cdcccccccccc1e40"
              "0010"
              "0800"
              "04030201"
              "ffffffff"
              "07000000"
              "02"
              "ff");
    // The 32 Reserved bytes fill offsets 44 to 75, so the header ends exactly at 76; only
    // Reserved[31] is nonzero.
    EXPECT_EQ(Hex(Bytes + 44, 32), std::string(62, '0') + "ab");

    TSKNDBHeader Back = DecodeDBHeader(Bytes);
    EXPECT_TRUE(Back.HasSignature());
    EXPECT_EQ(Back.HeaderSize, 76);
    EXPECT_DOUBLE_EQ(Back.Version, 7.7);
    EXPECT_EQ(Back.PageSize, 4096);
    EXPECT_EQ(Back.PageCountInExtent, 8);
    EXPECT_EQ(Back.TotalPageCount, 0x01020304);
    EXPECT_EQ(Back.LastUsedPageNo, -1);
    EXPECT_EQ(Back.State, 7);
    EXPECT_EQ(Back.WriteChangesState, 2);
    EXPECT_EQ(Back.Encrypted, 255);
    EXPECT_EQ(Back.Reserved[31], 0xAB);
}

TEST(FileLayoutTest, SignatureTextStopsAtTheFirstZeroByte) {
    TSKNDBHeader Header;
    // Copies 15 bytes with a zero byte after "WRONG", so the text past it must be ignored.
    std::memcpy(Header.Signature.data(), "WRONG\0SIGNATURE", 15);
    EXPECT_FALSE(Header.HasSignature());
    EXPECT_EQ(Header.SignatureText(), "WRONG");
}

TEST(FileLayoutTest, CryptoHeaderAndLockedBytesArePinned) {
    TSKNCryptoHeader Crypto;
    Crypto.CryptoAlgorithm = craDES_Triple;
    Crypto.ControlBlock[0] = 0x11;
    Crypto.ControlBlock[255] = 0x22;
    Crypto.ControlBlockCRC = 0xA1B2C3D4;
    uint8_t Bytes[280];
    EncodeCryptoHeader(Crypto, Bytes);
    // The size 280 is written as "1801" and the algorithm takes two bytes; the control block
    // starts at offset 4, so its byte 255 lands at 259, followed by the CRC at 260 and 16 zero
    // bytes up to 280.
    EXPECT_EQ(Hex(Bytes, 5), "1801030011");
    EXPECT_EQ(Bytes[259], 0x22);
    EXPECT_EQ(Hex(Bytes + 260, 4), "d4c3b2a1");
    EXPECT_EQ(Hex(Bytes + 264, 16), std::string(32, '0'));
    TSKNCryptoHeader Back = DecodeCryptoHeader(Bytes);
    EXPECT_EQ(Back.CryptoHeaderSize, 280);
    EXPECT_EQ(Back.CryptoAlgorithm, craDES_Triple);
    EXPECT_EQ(Back.ControlBlock, Crypto.ControlBlock);
    EXPECT_EQ(Back.ControlBlockCRC, 0xA1B2C3D4u);

    TSKNLockedBytes Area;
    Area.TablesByte = 3;
    uint8_t AreaBytes[20];
    EncodeLockedBytes(Area, AreaBytes);
    // Size 20 as "1400", one zero byte, TablesByte at offset 3, and zeros for the rest.
    EXPECT_EQ(Hex(AreaBytes, 20),
              "1400"
              "00"
              "03"
              "00" +
                  std::string(30, '0'));
    EXPECT_EQ(DecodeLockedBytes(AreaBytes).LockedByteSize, 20);
    EXPECT_EQ(DecodeLockedBytes(AreaBytes).TablesByte, 3);
}

TEST(FileLayoutTest, PageHeaderBytesArePinned) {
    TSKNDiskPageHeader Header;
    uint8_t Bytes[40];
    EncodePageHeader(Header, Bytes);
    // Defaults of a new page image.
    EXPECT_EQ(Hex(Bytes, 40),
              "534b4e50"
              "00000000"
              "0000"
              "ffffffff"
              "00000000"
              "00000000"
              "ffffffff"
              "ffffffff0000"
              "0000000000000000");

    Header.State = 0x7FFFFFFC;
    Header.PageType = ptTableIndex;
    Header.NextPageNo = 513;
    Header.CRC32 = 0xDEADBEEF;
    Header.Cipherype = craSquare;
    Header.ObjectID = 42;
    Header.RecordID = {77, 3};
    EncodePageHeader(Header, Bytes);
    // NextPageNo 513 appears as "01020000"; the cipher type sits in the third byte of its 4-byte
    // group; RecordID packs as a 4-byte number then a 2-byte one (77 as "4d000000", 3 as "0300");
    // the last 8 bytes stay zero.
    EXPECT_EQ(Hex(Bytes, 40),
              "534b4e50"
              "fcffff7f"
              "0c00"
              "01020000"
              "efbeadde"
              "00000700"
              "2a000000"
              "4d0000000300"
              "0000000000000000");
    TSKNDiskPageHeader Back = DecodePageHeader(Bytes);
    EXPECT_EQ(Back.State, 0x7FFFFFFC);
    EXPECT_EQ(Back.PageType, ptTableIndex);
    EXPECT_EQ(Back.NextPageNo, 513);
    EXPECT_EQ(Back.CRC32, 0xDEADBEEFu);
    EXPECT_EQ(Back.Cipherype, craSquare);
    EXPECT_EQ(Back.ObjectID, 42);
    EXPECT_EQ(Back.RecordID, (TSKNPageItemID{77, 3}));
}

TEST(FileLayoutTest, PageTypeNames) {
    const struct {
        uint16_t Type;
        const char* Name;
    } Cases[] = {{ptUnknown, "Unknown Page"},
                 {ptEmpty, "Empty Page"},
                 {ptEAM, "EAM Page"},
                 {ptPFS, "PFS Page"},
                 {ptFileSystemDirectory, "FileSystemDirectory Page"},
                 {ptActiveSessionList, "ActiveSessionList Page"},
                 {ptTableList, "TableList Page"},
                 {ptTableLocks, "TableLocks Page"},
                 {ptTableMetaData, "TableMetaData Page"},
                 {ptTableMostUpdated, "TableMostUpdated Page"},
                 {ptTableRecord, "TableRecord Page"},
                 {ptTableBlob, "TableBlob Page"},
                 {ptTableIndex, "TableIndex Page"}};
    for (const auto& Case : Cases) EXPECT_STREQ(GetPageTypeName(Case.Type), Case.Name);
    try {
        // ptTableIndex is 12 (the "0c00" above), so 13 is the first code past the named types and
        // must throw, not return a name.
        GetPageTypeName(13);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, ecPageTypeUnknown);
        EXPECT_NE(E.Message().find("Unknown Page Type: (13)"), std::string::npos);
    }
}

TEST(FileLayoutTest, CheckPageTypeNamesBothTypes) {
    // Matching types return without throwing; the third argument is the native error used only on
    // a mismatch.
    CheckPageType(ptPFS, ptPFS, 30423);
    try {
        CheckPageType(ptTableRecord, ptEAM, 30428);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, 30428);
        EXPECT_NE(E.Message().find(
                      "Wrong page type. Found 'TableRecord Page', but expecting: 'EAM Page'"),
                  std::string::npos);
    }
    // A damaged type value still gives the page-type error, not the unknown-type one.
    try {
        CheckPageType(999, ptPFS, 30424);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, 30424);
    }
}
