// Internal files: the transacted file over the page cache (round trips across page borders,
// sessions, compression, damage) and the direct-access file (byte places, locks, damage).

#include "engine/storage/file/internal_files.h"

#include <string>
#include <vector>

#include "page_store_fixture.h"

namespace {

// Bytes of a page left after its 40-byte page header, so 4056; the first page of a transacted file
// also spends 10 of these on the file header, which leaves 4046 for content.
constexpr int32_t DataSize = 4096 - 40;

// Builds Size bytes that differ from their neighbours and do not repeat every 256 positions,
// because the i / 251 term shifts each later stretch. For example, Seed 0 gives 0, 31, 62 for the
// first three bytes. A misplaced page or offset then shows up as a mismatch.
std::vector<uint8_t> Pattern(int32_t Size, uint8_t Seed) {
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    for (int32_t i = 0; i < Size; ++i)
        Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(Seed + i * 31 + i / 251);
    return Bytes;
}

// Text that compresses well.
std::vector<uint8_t> Compressible(int32_t Size) {
    // The line is repeated cyclically to fill Size bytes, so a compressor finds long repeats and
    // the stored size stays far below Size.
    const std::string Line = "Room 101, double, sea view; arrival 12/05/2024, two nights. ";
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    for (int32_t i = 0; i < Size; ++i)
        Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(Line[i % Line.size()]);
    return Bytes;
}

// Overwrites bytes of the database file on disk, outside any page manager, to simulate damage.
// Offset plus Bytes.size() must lie within the file, because std::string indexing here is
// unchecked.
void PatchFile(const std::string& Name, int64_t Offset, const std::vector<uint8_t>& Bytes) {
    std::string Content = ReadWholeFile(Name);
    for (size_t i = 0; i < Bytes.size(); ++i)
        Content[static_cast<size_t>(Offset) + i] = static_cast<char>(Bytes[i]);
    WriteWholeFile(Name, Content);
}

// Page PageNo starts at 380 + PageNo * 4096 in the database file, so page 2 starts at 8572. Tests
// add 8 to reach the page type, 10 to reach the next-page link and 40 to reach the data.
int64_t PageOffset(int32_t PageNo) { return 380 + int64_t{PageNo} * 4096; }

// Encodes Value as 4 bytes with EncodeFixed32, ready for PatchFile to write over a next-page link
// or a stored size.
std::vector<uint8_t> Int32Bytes(int32_t Value) {
    std::vector<uint8_t> Bytes(4);
    EncodeFixed32(Bytes.data(), static_cast<uint32_t>(Value));
    return Bytes;
}

}  // namespace

// Each test gets a fresh database named db.skn in the fixture directory and a manager opened on
// it. Tests reach the database through Manager and through the raw file bytes.
class InternalFileTest : public PageStoreTest {
protected:
    void SetUp() override {
        PageStoreTest::SetUp();
        Name = Dir.File("db.skn");
        Manager = Create(Name);
    }

    // The page numbers of a chain, read through the page cache under Session.
    std::vector<int32_t> Chain(int32_t Session, int32_t FirstPageNo, uint16_t PageType) {
        // The walk stops at the -1 link or after 100 pages, so a looping chain ends the test
        // instead of hanging it.
        std::vector<int32_t> Pages;
        for (int32_t PageNo = FirstPageNo; PageNo != -1 && Pages.size() < 100;) {
            Pages.push_back(PageNo);
            // Each page is held only for one loop step. Its next link is read before the holder
            // goes out of scope.
            TSKNPageHolder Page(*Manager, Manager->GetPage(Session, PageNo, PageType, false));
            PageNo = Page->NextPageNo();
        }
        return Pages;
    }

    std::vector<uint8_t> ReadAll(TSKNInternalDBTransactedAccessFile& File, int32_t Session) {
        // Sized from GetSize under the same session, so the read asks for exactly the file's
        // length and never goes past its end.
        std::vector<uint8_t> Bytes(static_cast<size_t>(File.GetSize(Session)));
        File.ReadFile(Session, Bytes.data(), static_cast<int32_t>(Bytes.size()), true);
        return Bytes;
    }

    // Changes the file header of a committed first page.
    void ChangeHeader(int32_t PageNo, uint16_t PageType,
                      const std::function<void(TSKNInternalFileHeader&)>& Edit) {
        // The edit runs under session 0 and is committed at once, so later reads in any session
        // decode the edited header.
        TSKNPageHolder Page(*Manager, Manager->GetPage(0, PageNo, PageType, false));
        TSKNInternalFileHeader Header = TSKNInternalFileHeader::Decode(Page->PageData());
        Edit(Header);
        // The header is encoded back into the page data, and the page is marked dirty so the
        // change is written out.
        Header.Encode(Page->PageData());
        Page->SetIsDirty(true);
        // The holder is released before ApplyChanges, so the test no longer holds the page when
        // session 0 commits.
        Page.Release();
        Manager->ApplyChanges(0);
    }

    // A committed transacted file holding Content; answers its first page.
    int32_t NewCommittedFile(uint16_t PageType, const std::string& Content) {
        // The handle is local. Only the page number survives, and callers open a new handle on it
        // with OpenFile.
        TSKNInternalDBTransactedAccessFile File(Manager.get(), PageType);
        File.CreateFile(0);
        File.WriteFile(0, Content.data(), static_cast<int32_t>(Content.size()), acaNone, 0);
        Manager->ApplyChanges(0);
        return File.StartPageNo();
    }

    void Reopen() {
        // The old manager is destroyed before Open, so the database file is closed before a new
        // manager reads it back from disk.
        Manager.reset();
        Manager = Open(Name);
    }

    std::string Name;
    std::unique_ptr<TSKNDiskPageManager> Manager;
};

TEST(InternalFileHeader, EncodesTenBytesLittleEndian) {
    // The header is written as a length byte of 10, then Size and DecompressedSize as 4-byte
    // little-endian integers, then one algorithm byte. Here -2 encodes as FE FF FF FF, and acaPPM
    // is the byte 3.
    TSKNInternalFileHeader Header;
    Header.Size = 0x11223344;
    Header.DecompressedSize = -2;
    Header.CompressionAlgorithm = acaPPM;
    uint8_t Bytes[10] = {};
    Header.Encode(Bytes);
    const uint8_t Expected[10] = {10, 0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF, 3};
    EXPECT_EQ(0, std::memcmp(Bytes, Expected, 10));
    const TSKNInternalFileHeader Back = TSKNInternalFileHeader::Decode(Bytes);
    EXPECT_EQ(Back.Size, 0x11223344);
    EXPECT_EQ(Back.DecompressedSize, -2);
    EXPECT_EQ(Back.CompressionAlgorithm, acaPPM);
}

TEST(InternalFileHeader, PageCountCountsTheHeader) {
    // The first page holds 4046 content bytes and every later page holds 4056. So 4047 bytes need
    // 2 pages, 8102 still fit in 2, and 8103 need 3. Even 0 bytes take one page, for the header.
    EXPECT_EQ(InternalFilePageCount(0, DataSize), 1);
    EXPECT_EQ(InternalFilePageCount(4046, DataSize), 1);
    EXPECT_EQ(InternalFilePageCount(4047, DataSize), 2);
    EXPECT_EQ(InternalFilePageCount(4046 + 4056, DataSize), 2);
    EXPECT_EQ(InternalFilePageCount(4047 + 4056, DataSize), 3);
}

// Transacted file -------------------------------------------------------------

TEST_F(InternalFileTest, TransactedFileRoundTripsAcrossPageBorders) {
    struct TCase {
        int32_t Size;
        size_t Pages;
    };
    // Sizes sit on both sides of each page border. For 20000 bytes, 4046 go in the first page and
    // 15954 remain, which need 4 more pages of 4056, so 5 pages in all.
    for (const TCase& Case : {TCase{0, 1}, TCase{1, 1}, TCase{4046, 1}, TCase{4047, 2},
                              TCase{8102, 2}, TCase{8103, 3}, TCase{20000, 5}}) {
        SCOPED_TRACE(Case.Size);
        const std::vector<uint8_t> Data = Pattern(Case.Size, static_cast<uint8_t>(Case.Size));
        int32_t FirstPageNo = -1;
        {
            TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
            File.CreateFile(0);
            File.WriteFile(0, Data.data(), Case.Size, acaNone, 0);
            FirstPageNo = File.StartPageNo();
            // The chain is counted after the commit, under session 0, and the manager is reopened
            // afterwards so the read-back comes from disk.
            Manager->ApplyChanges(0);
            EXPECT_EQ(Chain(0, FirstPageNo, ptTableMetaData).size(), Case.Pages);
        }
        Reopen();
        TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
        File.OpenFile(FirstPageNo);
        // Outputs start at values the call must overwrite, so a call that left them alone would
        // fail the checks.
        int32_t Size = -1, Decompressed = -1;
        TSKNCompressionAlgorithm Algorithm = acaZLIB;
        bool Changed = false;
        File.GetFileSize(0, Size, Decompressed, Algorithm, Changed, true);
        EXPECT_EQ(Size, Case.Size);
        EXPECT_EQ(Decompressed, Case.Size);
        EXPECT_EQ(Algorithm, acaNone);
        EXPECT_EQ(ReadAll(File, 0), Data);
    }
}

TEST_F(InternalFileTest, TransactedFileFollowsCommitAndCancel) {
    const std::vector<uint8_t> Old = Pattern(100, 1);
    const std::vector<uint8_t> New = Pattern(5000, 2);
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMostUpdated);
    // The file is created and committed under session -2. Sessions 1 and 2 then start from the
    // same committed 100 bytes.
    File.CreateFile(-2);
    File.WriteFile(-2, Old.data(), 100, acaNone, 0);
    Manager->ApplyChanges(-2);

    // Writing 5000 bytes under session 1 grows the chain to two pages, but only inside session 1's
    // uncommitted changes.
    File.WriteFile(1, New.data(), 5000, acaNone, 0);
    EXPECT_EQ(ReadAll(File, 1), New);  // the writer sees its own change
    EXPECT_EQ(ReadAll(File, 2), Old);  // nobody else does yet

    // Cancelling drops session 1's uncommitted pages, so the same handle reads the committed 100
    // bytes again.
    Manager->CancelChanges(1);
    EXPECT_EQ(ReadAll(File, 1), Old);

    File.WriteFile(1, New.data(), 5000, acaNone, 0);
    Manager->ApplyChanges(1);
    EXPECT_EQ(ReadAll(File, 2), New);
    // After commit and reopen, a new handle on the same first page reads the new content from
    // disk.
    Reopen();
    TSKNInternalDBTransactedAccessFile Again(Manager.get(), ptTableMostUpdated);
    Again.OpenFile(File.StartPageNo());
    EXPECT_EQ(ReadAll(Again, 0), New);
}

TEST_F(InternalFileTest, TransactedFileCompresses) {
    const std::vector<uint8_t> Data = Compressible(50000);
    for (TSKNCompressionAlgorithm Algorithm : {acaZLIB, acaBZIP, acaPPM}) {
        SCOPED_TRACE(static_cast<int>(Algorithm));
        TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
        File.CreateFile(0);
        // BZIP is asked for level 9 and the other algorithms for level 6. Each algorithm must
        // reproduce the 50000 bytes exactly.
        File.WriteFile(0, Data.data(), 50000, Algorithm, Algorithm == acaBZIP ? 9 : 6);
        Manager->ApplyChanges(0);
        int32_t Size = 0, Decompressed = 0;
        TSKNCompressionAlgorithm Stored = acaNone;
        bool Changed = false;
        File.GetFileSize(0, Size, Decompressed, Stored, Changed, true);
        // Size is the stored, compressed length. Staying under 4046 means the data fits in the
        // first page beside the header.
        EXPECT_LT(Size, 4046);  // one page is enough
        EXPECT_EQ(Decompressed, 50000);
        EXPECT_EQ(Stored, Algorithm);
        EXPECT_EQ(ReadAll(File, 0), Data);
        std::vector<uint8_t> Head(10);
        // A read shorter than the file still returns the first bytes of the decompressed content.
        File.ReadFile(0, Head.data(), 10, true);
        EXPECT_EQ(Head, std::vector<uint8_t>(Data.begin(), Data.begin() + 10));
    }
}

TEST_F(InternalFileTest, EmptyContentIsStoredUncompressed) {
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    File.CreateFile(0);
    // A null buffer with length 0 is accepted. Although zlib is requested, empty content is
    // recorded as uncompressed.
    File.WriteFile(0, nullptr, 0, acaZLIB, 6);
    int32_t Size = -1, Decompressed = -1;
    TSKNCompressionAlgorithm Stored = acaPPM;
    bool Changed = false;
    File.GetFileSize(0, Size, Decompressed, Stored, Changed, true);
    EXPECT_EQ(Size, 0);
    EXPECT_EQ(Stored, acaNone);
    // Reading 0 bytes into a null buffer must not raise.
    File.ReadFile(0, nullptr, 0, true);
}

TEST_F(InternalFileTest, ReadingPastTheEndRaises30387) {
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    File.CreateFile(0);
    File.WriteFile(0, "abcdef", 6, acaNone, 0);
    char Buffer[16] = {};
    std::string Message;
    EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer, 10, true); }, &Message),
              ecInternalFileReadBeyondEnd);
    // The message gives the file's size and the requested size.
    EXPECT_NE(Message.find("FileSize=6. ReadSize=10"), std::string::npos) << Message;
    // A negative length is refused with the same code as an overlong read.
    EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer, -1, true); }), ecInternalFileReadBeyondEnd);
    // A read of exactly the file's length is allowed and fills the buffer.
    EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer, 6, true); }), 0);
    EXPECT_EQ(std::string(Buffer, 6), "abcdef");
}

TEST_F(InternalFileTest, AChainShorterThanItsHeaderRaises30388) {
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    File.CreateFile(0);
    const std::vector<uint8_t> Data = Pattern(100, 3);
    File.WriteFile(0, Data.data(), 100, acaNone, 0);
    Manager->ApplyChanges(0);
    // The real chain is one page, holding 100 bytes. A header claiming 5000 needs a second page
    // that does not exist.
    ChangeHeader(File.StartPageNo(), ptTableMetaData, [](TSKNInternalFileHeader& H) {
        H.Size = 5000;
        H.DecompressedSize = 5000;
    });
    std::vector<uint8_t> Buffer(5000);
    EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer.data(), 5000, true); }),
              ecInternalFileChainTooShort);
    // A compressed file whose stored bytes run past the chain.
    ChangeHeader(File.StartPageNo(), ptTableMetaData, [](TSKNInternalFileHeader& H) {
        // DecompressedSize keeps 5000 from the first edit. A compressed file must read all 9000
        // stored bytes, about three pages, before any byte is returned, so even a 10-byte read
        // fails.
        H.Size = 9000;
        H.CompressionAlgorithm = acaZLIB;
    });
    EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer.data(), 10, true); }),
              ecInternalFileChainTooShort);
}

// A compressed file's stored size was trusted: a header that claimed 2 GiB had that much
// allocated before the chain was read.
TEST_F(InternalFileTest, ACompressedFilesStoredSizeIsCheckedBeforeAnythingIsTaken) {
    const std::vector<uint8_t> Data = Compressible(30000);
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    File.CreateFile(0);
    File.WriteFile(0, Data.data(), 30000, acaZLIB, 6);
    Manager->ApplyChanges(0);
    // Each value is refused: 0x7FFFFFF0 is near the int32 maximum, the next value is one past
    // SKNMaxInternalFileSize, and -1 is negative. 20 << 20 is 20971520 bytes, which would need
    // about 5171 pages in this small database.
    for (const int32_t Stored : {0x7FFFFFF0, SKNMaxInternalFileSize + 1, 20 << 20, -1}) {
        SCOPED_TRACE(Stored);
        // Each pass overwrites only Size, so the algorithm stays zlib and the stored size is what
        // gets checked.
        ChangeHeader(File.StartPageNo(), ptTableMetaData,
                     [&](TSKNInternalFileHeader& H) { H.Size = Stored; });
        std::vector<uint8_t> Buffer(100);
        EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer.data(), 100, true); }),
                  ecInternalFileSizeInvalid);
        // GetSize applies the same check to a compressed file as ReadFile does.
        EXPECT_EQ(CodeOf([&] { File.GetSize(0); }), ecInternalFileSizeInvalid);
    }
}

// A file may hold what the pages another connection added hold: the bound is the database
// file's size, not only the page count this connection last read.
TEST_F(InternalFileTest, AFileAnotherConnectionGrewPastTheKnownPageCountIsRead) {
    Manager.reset();
    // Two managers open the same database file with the true flag; each test in this fixture that
    // opens two managers does so with it.
    auto Mine = Open(Name, true);
    auto Theirs = Open(Name, true);
    // Mine's page limit is read before Theirs writes, so Mine has not seen the pages Theirs adds.
    const int32_t Known = Mine->PageNoLimit();
    const std::vector<uint8_t> Data = Pattern(200000, 5);
    TSKNInternalDBTransactedAccessFile Written(Theirs.get(), ptTableMetaData);
    Written.CreateFile(0);
    // 200000 bytes need 1 page plus ceil(195954 / 4056) = 49 more pages, so 50 pages.
    Written.WriteFile(0, Data.data(), 200000, acaNone, 0);
    Theirs->ApplyChanges(0);
    // This guards the test's premise: the file is longer than Known pages could hold, so the read
    // depends on the database file's real size.
    ASSERT_LT(int64_t{Known} * Mine->PageDataSize(), 200000);
    TSKNInternalDBTransactedAccessFile File(Mine.get(), ptTableMetaData);
    File.OpenFile(Written.StartPageNo());
    std::vector<uint8_t> Read(200000);
    EXPECT_EQ(File.GetSize(0), 200000);
    File.ReadFile(0, Read.data(), 200000, true);
    EXPECT_EQ(Read, Data);
}

TEST_F(InternalFileTest, DamagedCompressedDataRaises20189) {
    const std::vector<uint8_t> Data = Compressible(30000);
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    File.CreateFile(0);
    File.WriteFile(0, Data.data(), 30000, acaZLIB, 6);
    Manager->ApplyChanges(0);
    {
        TSKNPageHolder Page(*Manager,
                            Manager->GetPage(0, File.StartPageNo(), ptTableMetaData, false));
        // Page data bytes 0..9 hold the file header, so bytes 10..59 are the first 50 bytes of the
        // zlib stream. The header stays valid and only decompression can fail.
        for (int i = 10; i < 60; ++i) Page->PageData()[i] ^= 0x5A;
        Page->SetIsDirty(true);
    }
    Manager->ApplyChanges(0);
    std::vector<uint8_t> Buffer(30000);
    EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer.data(), 30000, true); }),
              ecInternalFileDecompressionFailed);
    // An unknown algorithm byte does not decompress either.
    ChangeHeader(File.StartPageNo(), ptTableMetaData,
                 [](TSKNInternalFileHeader& H) { H.CompressionAlgorithm = 7; });
    EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer.data(), 10, true); }),
              ecInternalFileDecompressionFailed);
}

TEST_F(InternalFileTest, ClosedTransactedFileRefusesEveryOperation) {
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    char Buffer[4] = {};
    int32_t Size = 0, Decompressed = 0;
    TSKNCompressionAlgorithm Algorithm = acaNone;
    bool Changed = false;
    std::string Message;
    // The message names the operation, in parentheses.
    EXPECT_EQ(CodeOf([&] { File.GetSize(0); }, &Message), ecInternalFileClosed);
    EXPECT_NE(Message.find("(GetSize)"), std::string::npos) << Message;
    EXPECT_EQ(CodeOf([&] { File.SetFileSize(0, 1, 1, acaNone); }), ecInternalFileClosed);
    EXPECT_EQ(CodeOf([&] { File.GetFileSize(0, Size, Decompressed, Algorithm, Changed, true); }),
              ecInternalFileClosed);
    EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer, 1, true); }), ecInternalFileClosed);
    EXPECT_EQ(CodeOf([&] { File.WriteFile(0, Buffer, 1, acaNone, 0); }), ecInternalFileClosed);
    EXPECT_EQ(CodeOf([&] { File.LockFile(); }), ecInternalFileClosed);
    EXPECT_EQ(CodeOf([&] { File.UnlockFile(); }), ecInternalFileClosed);
    // On a handle with no page, InitFileHeader raises its own code rather than the closed-file
    // code.
    EXPECT_EQ(CodeOf([&] { File.InitFileHeader(0); }), ecInternalFileHeaderWithoutPage);
    File.CreateFile(0);
    EXPECT_EQ(CodeOf([&] { File.CreateFile(0); }, &Message), ecInternalFileExists);
    // The message names the page the file already starts at.
    EXPECT_NE(Message.find("StartPageNo=" + std::to_string(File.StartPageNo())), std::string::npos);
}

TEST_F(InternalFileTest, AShrunkFileKeepsItsPagesAndReusesThemWhenItGrows) {
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    File.CreateFile(0);
    const std::vector<uint8_t> Big = Pattern(5000, 4);
    File.WriteFile(0, Big.data(), 5000, acaNone, 0);
    const std::vector<int32_t> TwoPages = Chain(0, File.StartPageNo(), ptTableMetaData);
    ASSERT_EQ(TwoPages.size(), 2u);

    const std::vector<uint8_t> Small = Pattern(100, 5);
    // The 100 bytes fit in the first page, but the chain still lists both pages. Only the size in
    // the header shrinks.
    File.WriteFile(0, Small.data(), 100, acaNone, 0);
    EXPECT_EQ(Chain(0, File.StartPageNo(), ptTableMetaData), TwoPages);
    EXPECT_EQ(ReadAll(File, 0), Small);

    const std::vector<uint8_t> Bigger = Pattern(9000, 6);
    // 9000 bytes need three pages. The second page kept from before is reused and only the third
    // is new.
    File.WriteFile(0, Bigger.data(), 9000, acaNone, 0);
    const std::vector<int32_t> ThreePages = Chain(0, File.StartPageNo(), ptTableMetaData);
    ASSERT_EQ(ThreePages.size(), 3u);
    EXPECT_EQ(ThreePages[1], TwoPages[1]);  // the page left behind is taken again
    EXPECT_EQ(ReadAll(File, 0), Bigger);
    Manager->ApplyChanges(0);
    // After commit, the database's maps must agree that exactly these three pages are in use.
    EXPECT_TRUE(MapsAreConsistent(Name, {ThreePages.begin(), ThreePages.end()}));

    // Deleting gives back every page of the chain, those past the end included.
    File.WriteFile(0, Small.data(), 100, acaNone, 0);
    File.DeleteFile(0);
    EXPECT_EQ(File.StartPageNo(), -1);
    Manager->ApplyChanges(0);
    // With the file deleted, the maps must show no page in use.
    EXPECT_TRUE(MapsAreConsistent(Name, {}));
}

TEST_F(InternalFileTest, GrowingOverABrokenChainRaises20300) {
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    File.CreateFile(0);
    const std::vector<uint8_t> Data = Pattern(5000, 7);
    File.WriteFile(0, Data.data(), 5000, acaNone, 0);
    Manager->ApplyChanges(0);
    {
        TSKNPageHolder Page(*Manager,
                            Manager->GetPage(0, File.StartPageNo(), ptTableMetaData, false));
        // The first page's link is cut while the header still says 5000 bytes, so the chain is
        // shorter than its content.
        Page->SetNextPageNo(-1);
        Page->SetIsDirty(true);
    }
    Manager->ApplyChanges(0);
    const std::vector<uint8_t> More = Pattern(9000, 8);
    std::string Message;
    // Growing to 9000 bytes walks the existing chain. The missing second page raises, and the
    // message says which page it was looking for.
    EXPECT_EQ(CodeOf([&] { File.WriteFile(0, More.data(), 9000, acaNone, 0); }, &Message),
              ecInternalFilePageMissing);
    EXPECT_NE(Message.find("Error getting 0-th table file page"), std::string::npos) << Message;
    // Cancelling drops whatever the failed write changed in session 0.
    Manager->CancelChanges(0);
}

TEST_F(InternalFileTest, AChainLinkToAPageOfAnotherTypeIsRefused) {
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    File.CreateFile(0);
    const std::vector<uint8_t> Data = Pattern(5000, 9);
    File.WriteFile(0, Data.data(), 5000, acaNone, 0);
    // A page of a different type, filled with 1s, is added and committed. The file's first page is
    // then linked to it.
    const int32_t Foreign = AddFilledPage(*Manager, 0, 1, ptTableRecord);
    Manager->ApplyChanges(0);
    {
        TSKNPageHolder Page(*Manager,
                            Manager->GetPage(0, File.StartPageNo(), ptTableMetaData, false));
        Page->SetNextPageNo(Foreign);
        Page->SetIsDirty(true);
    }
    Manager->ApplyChanges(0);
    std::vector<uint8_t> Buffer(5000);
    // The foreign page is cached, so the page cache's own type check does not see it.
    EXPECT_EQ(CodeOf([&] { File.ReadFile(0, Buffer.data(), 5000, true); }), ecPageTypeMismatch);
    // Delete also refuses the chain, so it does not free or overwrite the foreign page.
    EXPECT_EQ(CodeOf([&] { File.DeleteFile(0); }), ecPageTypeMismatch);
    Manager->CancelChanges(0);
    // After cancelling, the foreign page still holds its 1s.
    EXPECT_TRUE(PageHasFill(*Manager, Foreign, 1));
}

TEST_F(InternalFileTest, InitFileHeaderResetsADamagedFirstPage) {
    const int32_t FirstPageNo = NewCommittedFile(ptTableMostUpdated, "0123456789");
    Manager.reset();
    // Writes the 2-byte page type at offset 8 on disk, little-endian with a high byte of 0, so the
    // first page now reports ptTableRecord.
    PatchFile(Name, PageOffset(FirstPageNo) + 8, {ptTableRecord, 0});
    Manager = Open(Name);
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMostUpdated);
    File.OpenFile(FirstPageNo);
    // Opening succeeds, but the first access checks the page type and raises.
    EXPECT_EQ(CodeOf([&] { File.GetSize(0); }), ecPageTypeMismatch);
    File.InitFileHeader(0);
    // After the reset, the manager is not left ignoring CRC errors.
    EXPECT_FALSE(Manager->IgnoreCRCErrors());
    // The reset header describes an empty file, uncompressed.
    EXPECT_EQ(File.GetSize(0), 0);
    int32_t Size = -1, Decompressed = -1;
    TSKNCompressionAlgorithm Algorithm = acaZLIB;
    bool Changed = false;
    File.GetFileSize(0, Size, Decompressed, Algorithm, Changed, true);
    EXPECT_EQ(Size, 0);
    EXPECT_EQ(Algorithm, acaNone);
    // Not flagged dirty: nothing to commit.
    EXPECT_EQ(Manager->FindSessionInfo(0)->DirtyPages->Count(), 0);
}

TEST_F(InternalFileTest, FileWasChangedTellsAReadFromTheFile) {
    const int32_t FirstPageNo = NewCommittedFile(ptTableMostUpdated, "xy");
    Reopen();
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMostUpdated);
    File.OpenFile(FirstPageNo);
    int32_t Size = 0, Decompressed = 0;
    TSKNCompressionAlgorithm Algorithm = acaNone;
    bool Changed = false;
    File.GetFileSize(0, Size, Decompressed, Algorithm, Changed, true);
    // The first size query after opening reports a change. A second query with nothing written in
    // between reports none.
    EXPECT_TRUE(Changed);
    File.GetFileSize(0, Size, Decompressed, Algorithm, Changed, true);
    EXPECT_FALSE(Changed);
}

TEST_F(InternalFileTest, TransactedLockFileIsTheFirstPageByte) {
    TSKNInternalDBTransactedAccessFile File(Manager.get(), ptTableMetaData);
    File.CreateFile(0);
    Manager->ApplyChanges(0);
    // Both calls report success. The manager records the lock on byte 0 of the first page and
    // drops it on unlock.
    EXPECT_TRUE(File.LockFile());
    EXPECT_TRUE(Manager->IsPageByteLocked(File.StartPageNo(), 0));
    EXPECT_TRUE(File.UnlockFile());
    EXPECT_FALSE(Manager->IsPageByteLocked(File.StartPageNo(), 0));
}

// Direct-access file ----------------------------------------------------------

class DirectFileTest : public InternalFileTest {
protected:
    // A committed direct-access file of Size bytes; answers its first page.
    int32_t NewDirectFile(int32_t Size, uint16_t PageType = ptActiveSessionList) {
        // A direct-access file is given its size at creation and takes no session. Its pages are
        // committed under session -2.
        TSKNInternalDBDirectAccessFile File(Manager.get(), PageType);
        File.CreateFile(Size);
        Manager->ApplyChanges(-2);
        return File.StartPageNo();
    }
};

TEST_F(DirectFileTest, CreateAddsTheChainAndOpenLoadsIt) {
    const int32_t First = NewDirectFile(5000);
    TSKNInternalDBDirectAccessFile File(Manager.get(), ptActiveSessionList);
    File.OpenFile(First);
    // GetSize returns the size stored in the header. FileSize returns the byte range the handle
    // will address, which for a two-page file equals the size.
    EXPECT_EQ(File.GetSize(), 5000);
    EXPECT_EQ(File.FileSize(), 5000);
    // 5000 bytes take the first page's 4046 bytes plus part of a second page, so two pages. The
    // list starts at the first page.
    ASSERT_EQ(File.FilePages().ItemCount, 2);
    EXPECT_EQ(File.FilePages()[0], First);
    // The stored header: 10, Size, then zeros; the pages chained.
    const std::string Bytes = ReadWholeFile(Name);
    const auto* Page = reinterpret_cast<const uint8_t*>(Bytes.data()) + PageOffset(First);
    EXPECT_EQ(Page[40], 10);
    EXPECT_EQ(DecodeInt32(Page + 41), 5000);
    EXPECT_EQ(DecodeInt32(Page + 45), 0);
    EXPECT_EQ(Page[49], 0);
    // The first page's link at offset 10 names the second page, and the 2-byte type at offset 8
    // names the file's page type.
    EXPECT_EQ(DecodeInt32(Page + 10), File.FilePages()[1]);
    EXPECT_EQ(DecodeFixed16(Page + 8), ptActiveSessionList);
}

TEST_F(DirectFileTest, ByteOfTheSecondPageLiesAtItsDataStart) {
    TSKNInternalDBDirectAccessFile File(Manager.get(), ptActiveSessionList);
    File.OpenFile(NewDirectFile(5000));
    // Positions 0..4045 lie in the first page, so position 4046 is the second page's first data
    // byte, at page offset 40. The write reaches disk without ApplyChanges.
    File.WriteBuffer("\xAB", 1, 4046);
    const std::string Bytes = ReadWholeFile(Name);
    EXPECT_EQ(
        static_cast<uint8_t>(Bytes[static_cast<size_t>(PageOffset(File.FilePages()[1]) + 40)]),
        0xAB);
    // A transfer across the border round-trips.
    const std::vector<uint8_t> Data = Pattern(300, 11);
    // Bytes 3900..4199 cover the last 146 bytes of the first page and the first 154 of the second.
    File.WriteBuffer(Data.data(), 300, 3900);
    std::vector<uint8_t> Back(300);
    File.ReadBuffer(Back.data(), 300, 3900);
    EXPECT_EQ(Back, Data);
}

TEST_F(DirectFileTest, AOnePageFileUsesTheWholePage) {
    TSKNInternalDBDirectAccessFile File(Manager.get(), ptTableLocks);
    File.OpenFile(NewDirectFile(12, ptTableLocks));
    EXPECT_EQ(File.GetSize(), 12);
    // A one-page file addresses all 4046 data bytes of its page, although its stored size is 12.
    EXPECT_EQ(File.FileSize(), 4046);
    uint8_t Byte = 0;
    // Reads and locks may use any place below 4046, even past the stored size.
    EXPECT_EQ(CodeOf([&] { File.ReadBuffer(&Byte, 1, 4045); }), 0);
    EXPECT_TRUE(File.LockByte(4045));
    EXPECT_TRUE(File.UnlockByte(4045));
    EXPECT_EQ(CodeOf([&] { File.LockByte(4046); }), ecDirectAccessPositionBeyondEnd);
    EXPECT_EQ(CodeOf([&] { File.ReadBuffer(&Byte, 2, 4045); }), ecDirectAccessReadBeyondEnd);
    std::string Message;
    // Writes are bounded by the stored size, 12, not by the page. The message gives the size, the
    // position and the count.
    EXPECT_EQ(CodeOf([&] { File.WriteBuffer(&Byte, 1, 12); }, &Message),
              ecDirectAccessWriteBeyondEnd);
    EXPECT_NE(Message.find("FileSize=12. Position=12, Count=1"), std::string::npos) << Message;
    EXPECT_EQ(CodeOf([&] { File.WriteBuffer(&Byte, 1, 11); }), 0);
    // A negative position is refused as beyond the end.
    EXPECT_EQ(CodeOf([&] { File.ReadBuffer(&Byte, 1, -1); }), ecDirectAccessPositionBeyondEnd);
}

TEST_F(DirectFileTest, ClosedDirectFileRefusesEveryOperation) {
    TSKNInternalDBDirectAccessFile File(Manager.get(), ptTableLocks);
    uint8_t Byte = 0;
    const std::vector<std::pair<const char*, std::function<void()>>> Operations = {
        {"GetSize", [&] { File.GetSize(); }},
        {"DirectReadBuffer", [&] { File.ReadBuffer(&Byte, 1, 0); }},
        {"DirectWriteBuffer", [&] { File.WriteBuffer(&Byte, 1, 0); }},
        {"LockFile", [&] { File.LockFile(); }},
        {"UnlockFile", [&] { File.UnlockFile(); }},
        {"LockByte", [&] { File.LockByte(0); }},
        {"UnlockByte", [&] { File.UnlockByte(0); }},
        {"IsByteLocked", [&] { File.IsByteLocked(0); }},
        {"IsRegionLocked", [&] { File.IsRegionLocked(0, 2); }},
    };
    // Each operation raises the closed-file code, and its message names the operation in
    // parentheses.
    for (const auto& [Operation, Action] : Operations) {
        std::string Message;
        EXPECT_EQ(CodeOf(Action, &Message), ecDirectAccessFileClosed) << Operation;
        EXPECT_NE(Message.find(std::string("(") + Operation + ")"), std::string::npos) << Message;
    }
    // Creating twice on one handle raises. The created file is then committed under session -2,
    // like other direct files.
    File.CreateFile(10);
    EXPECT_EQ(CodeOf([&] { File.CreateFile(10); }), ecDirectAccessFileExists);
    Manager->ApplyChanges(-2);
}

TEST_F(DirectFileTest, DamagedChainsAreRefused) {
    // A page of another type.
    const int32_t Sessions = NewDirectFile(100, ptActiveSessionList);
    TSKNInternalDBDirectAccessFile Locks(Manager.get(), ptTableLocks);
    std::string Message;
    // The message gives the page type found and the type expected, by number.
    EXPECT_EQ(CodeOf([&] { Locks.OpenFile(Sessions); }, &Message), ecDirectAccessPageTypeMismatch);
    EXPECT_NE(Message.find("Invalid PageType found: 5 but expecting: 7"), std::string::npos)
        << Message;

    // A chain that ends after its second page while the size needs three.
    const int32_t Long = NewDirectFile(9000);
    TSKNInternalDBDirectAccessFile Probe(Manager.get(), ptActiveSessionList);
    Probe.OpenFile(Long);
    const int32_t Second = Probe.FilePages()[1];
    // Ends the chain after its second page by writing -1 over the second page's link on disk.
    PatchFile(Name, PageOffset(Second) + 10, Int32Bytes(-1));
    TSKNInternalDBDirectAccessFile Cut(Manager.get(), ptActiveSessionList);
    EXPECT_EQ(CodeOf([&] { Cut.OpenFile(Long); }), ecPageNumberInvalid);

    // A chain that loops.
    PatchFile(Name, PageOffset(Second) + 10, Int32Bytes(Long));
    TSKNInternalDBDirectAccessFile Loop(Manager.get(), ptActiveSessionList);
    EXPECT_EQ(CodeOf([&] { Loop.OpenFile(Long); }), ecPageNumberInvalid);

    // A first page without a next page takes one page's capacity, whatever its size says.
    PatchFile(Name, PageOffset(Long) + 10, Int32Bytes(-1));
    TSKNInternalDBDirectAccessFile Single(Manager.get(), ptActiveSessionList);
    Single.OpenFile(Long);
    EXPECT_EQ(Single.FileSize(), 4046);
    EXPECT_EQ(Single.FilePages().ItemCount, 1);

    // A negative size.
    PatchFile(Name, PageOffset(Long) + 41, Int32Bytes(-5));
    TSKNInternalDBDirectAccessFile Negative(Manager.get(), ptActiveSessionList);
    EXPECT_EQ(CodeOf([&] { Negative.OpenFile(Long); }), ecDirectAccessFileSizeInvalid);
}

TEST_F(DirectFileTest, DeleteGivesEveryPageBack) {
    const int32_t Kept = NewDirectFile(100);
    const int32_t First = NewDirectFile(9000);
    TSKNInternalDBDirectAccessFile File(Manager.get(), ptActiveSessionList);
    // DeleteFile gets the first page as an argument. The handle is not opened first, and
    // afterwards it holds no page.
    File.DeleteFile(First);
    EXPECT_EQ(File.StartPageNo(), -1);
    Manager->ApplyChanges(-2);
    // Only the kept file's single page is still in use, so every page of the three-page file was
    // freed.
    EXPECT_TRUE(MapsAreConsistent(Name, {Kept}));
}

TEST_F(DirectFileTest, RegionTestsSeeLocksOfOtherHandles) {
    const int32_t First = NewDirectFile(9000);
    Manager.reset();
    auto Mine = Open(Name, true);
    auto Theirs = Open(Name, true);
    TSKNInternalDBDirectAccessFile File(Mine.get(), ptActiveSessionList);
    TSKNInternalDBDirectAccessFile Other(Theirs.get(), ptActiveSessionList);
    File.OpenFile(First);
    Other.OpenFile(First);

    // Region 4000 .. 4099 spans the first two pages; only its last byte is locked.
    ASSERT_TRUE(Other.LockByte(4099));
    // Positions 4000..4045 are in the first page and 4046..4099 in the second. A 100-byte region
    // ends at 4099, which is locked, but a 99-byte region ends at 4098.
    EXPECT_TRUE(File.IsRegionLocked(4000, 100));
    EXPECT_FALSE(File.IsRegionLocked(4000, 99));
    EXPECT_TRUE(File.IsByteLocked(4099));
    // The byte held through the other manager cannot be locked from this handle.
    EXPECT_FALSE(File.LockByte(4099));
    // Across three pages, a byte in the middle page.
    ASSERT_TRUE(Other.UnlockByte(4099));
    ASSERT_TRUE(Other.LockByte(6000));
    // 6000 lies in the second page, which covers 4046..8101. The region 4000..8999 reaches into
    // the third page.
    EXPECT_TRUE(File.IsRegionLocked(4000, 5000));
    // An empty region is never reported as locked.
    EXPECT_FALSE(File.IsRegionLocked(4000, 0));
    // A byte this handle holds counts as locked for its own probes too.
    ASSERT_TRUE(File.LockByte(10));
    EXPECT_TRUE(File.IsByteLocked(10));
    EXPECT_TRUE(Other.IsByteLocked(10));
    // The whole-file lock is the first byte of the first page.
    ASSERT_TRUE(File.LockFile());
    // The whole-file lock is byte 0 of the first page, so both managers see the same byte and only
    // one can hold it at a time.
    EXPECT_FALSE(Other.LockFile());
    EXPECT_TRUE(Theirs->IsPageByteLocked(First, 0));
    EXPECT_TRUE(File.UnlockFile());
    EXPECT_TRUE(Other.LockFile());
    EXPECT_TRUE(Other.UnlockFile());
}

namespace {

// A stand-in cipher: XOR with the password's first byte.
class TXorPageEncryption : public TSKNPageEncryption {
public:
    bool EncryptBuffer(TSKNCryptoAlgorithm, uint8_t* Buffer, int32_t Size,
                       const std::string& Password) override {
        // Every byte is XORed with the password's first byte, so the password must not be empty.
        for (int32_t i = 0; i < Size; ++i) Buffer[i] ^= static_cast<uint8_t>(Password[0]);
        return true;
    }
    bool DecryptBuffer(TSKNCryptoAlgorithm Algorithm, uint8_t* Buffer, int32_t Size,
                       const std::string& Password) override {
        // Applying the same XOR twice gives the original bytes back, so decrypting is the same as
        // encrypting.
        return EncryptBuffer(Algorithm, Buffer, Size, Password);
    }
};

}  // namespace

TEST_F(DirectFileTest, DirectPagesStayPlainInAnEncryptedFile) {
    TXorPageEncryption Cipher;
    SetSKNPageEncryption(&Cipher);
    // Its destructor removes the cipher when the test ends, including on an early return from a
    // failed ASSERT, so later tests run without it.
    struct TUninstall {
        ~TUninstall() { SetSKNPageEncryption(nullptr); }
    } Uninstall;
    // The fixture's unencrypted manager is closed, and a new database is created with password K.
    Manager.reset();
    const std::string Encrypted = Dir.File("secret.skn");
    Manager = std::make_unique<TSKNDiskPageManager>(&Options);
    Manager->CreateAndOpenDatabase(Encrypted, TSKNPassword{"K", craRijndael_128}, 4096, 8);
    TSKNInternalDBDirectAccessFile Direct(Manager.get(), ptTableLocks);
    Direct.CreateFile(48);
    TSKNInternalDBTransactedAccessFile Transacted(Manager.get(), ptTableMetaData);
    Transacted.CreateFile(-2);
    Transacted.WriteFile(-2, "plain", 5, acaNone, 0);
    Manager->ApplyChanges(-2);

    const std::string Bytes = ReadWholeFile(Encrypted);
    const auto* DirectPage =
        reinterpret_cast<const uint8_t*>(Bytes.data()) + PageOffset(Direct.StartPageNo());
    const auto* TransactedPage =
        reinterpret_cast<const uint8_t*>(Bytes.data()) + PageOffset(Transacted.StartPageNo());
    // The direct page's header bytes are stored as written, unencrypted.
    EXPECT_EQ(DirectPage[40], 10);
    EXPECT_EQ(DecodeInt32(DirectPage + 41), 48);
    // The transacted page's header byte went through the cipher, so it reads as 10 XOR 'K'.
    EXPECT_EQ(TransactedPage[40], 10 ^ 'K');
    // Both read back through their own paths.
    Direct.OpenFile(-1);
    EXPECT_EQ(Direct.GetSize(), 48);
    char Back[5] = {};
    // The transacted file reads back through the page manager's decryption.
    Transacted.ReadFile(-2, Back, 5, true);
    EXPECT_EQ(std::string(Back, 5), "plain");
}
