/*
 * Exercises TSKNDiskPageManager against real files: creating and opening, the on-disk layout of
 * the 380-byte header block and the pages behind it, page allocation and release through the PFS
 * and EAM map pages, commits and their undo, locking between connections and processes, encryption
 * through the page-encryption hook, and what a killed creation leaves behind. Tests build files in
 * the fixture's directory with Create and Open, change them through the manager or by rewriting
 * bytes directly, and check both the manager's answers and the bytes on disk. Injected faults and
 * kills on OS file calls, child processes, byte locks and shared memory simulate failing disks,
 * dying processes and rival connections.
 */
#include "engine/storage/file/disk_page_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "child_process.h"
#include "engine/storage/core/crc32.h"
#include "engine/storage/core/engine_state.h"
#include "page_store_fixture.h"

namespace {

// Page size of files Create makes with its defaults, as the first test checks in the header. Page
// n of such a file starts at 380 + n * Page4K.
constexpr int64_t Page4K = 4096;

// Reads the whole file, so the size is what is on disk rather than what the manager believes.
int64_t FileSize(const std::string& Name) {
    return static_cast<int64_t>(ReadWholeFile(Name).size());
}

// Reads a page's 32-bit header state straight from the file. Pages start 380 bytes past the
// database header at Base, and the state follows the 4-byte page signature: for page 2 of a plain
// 4K file that is 380 + 2 * 4096 + 4 = 8576.
int32_t StoredState(const std::string& Name, int32_t PageNo, int64_t Base = 0,
                    int64_t PageSize = Page4K) {
    std::string Bytes = ReadWholeFile(Name);
    return DecodeInt32(Bytes.data() + Base + 380 + PageNo * PageSize + 4);
}

// Sets the global DesignTimeMode for its lifetime and clears it at the end; it does not restore an
// earlier value, so a nested scope would switch the mode off before the outer one ends.
class TDesignTimeScope {
public:
    TDesignTimeScope() { DesignTimeMode = true; }
    ~TDesignTimeScope() { DesignTimeMode = false; }
};

using DiskPageManagerTest = PageStoreTest;

}  // namespace

// The header block adds up to 380 bytes: 76 for the database header, 280 for the crypto header (76
// + 280 = 356), 20 for the locked bytes (376), then 4 for the last object ID. Page data is 4096 -
// 40 = 4056 bytes after the 40-byte page header.
TEST_F(DiskPageManagerTest, NewFileHoldsOnlyTheHeaderAreas) {
    std::string Name = Dir.File("new.skn");
    auto Manager = Create(Name);
    std::string Bytes = ReadWholeFile(Name);
    ASSERT_EQ(Bytes.size(), 380u);
    TSKNDBHeader Header = DecodeDBHeader(reinterpret_cast<const uint8_t*>(Bytes.data()));
    EXPECT_TRUE(Header.HasSignature());
    EXPECT_EQ(Header.HeaderSize, 76);
    EXPECT_DOUBLE_EQ(Header.Version, 7.7);
    EXPECT_EQ(Header.PageSize, 4096);
    EXPECT_EQ(Header.PageCountInExtent, 8);
    EXPECT_EQ(Header.TotalPageCount, 0);
    EXPECT_EQ(Header.LastUsedPageNo, -1);
    EXPECT_EQ(Header.State, 0);
    EXPECT_EQ(Header.WriteChangesState, 2);
    EXPECT_EQ(Header.Encrypted, 0);
    // Crypto header size 280 then zeros, locked-bytes size 20 then zeros, last object ID 0.
    EXPECT_EQ(DecodeFixed16(Bytes.data() + 76), 280);
    EXPECT_EQ(Bytes.substr(78, 278), std::string(278, '\0'));
    EXPECT_EQ(DecodeFixed16(Bytes.data() + 356), 20);
    EXPECT_EQ(Bytes.substr(358, 22), std::string(22, '\0'));
    EXPECT_EQ(Manager->PageHeaderSize(), 40);
    EXPECT_EQ(Manager->PageDataSize(), 4056);
    EXPECT_EQ(Manager->GetPageCount(), 0);
}

// The first data page is number 2 because pages 0 and 1 hold the PFS and EAM maps. The file grows
// by six pages at once: 380 + 6 * 4096 = 24956 bytes.
TEST_F(DiskPageManagerTest, FirstPageGrowsTheFileAndSurvivesReopening) {
    std::string Name = Dir.File("grow.skn");
    {
        auto Manager = Create(Name);
        EXPECT_EQ(AddFilledPage(*Manager, 0, 11), 2);
        EXPECT_EQ(FileSize(Name), 380 + 6 * Page4K);
        EXPECT_EQ(Manager->GetPageCount(), 6);
        // Only the commit puts the new counts in the header: State goes from 0 to 1, and
        // WriteChangesState is again 2, the value a finished commit leaves.
        Manager->ApplyChanges(0);
        TSKNDBHeader Header = FileHeader(Name);
        EXPECT_EQ(Header.TotalPageCount, 6);
        EXPECT_EQ(Header.LastUsedPageNo, 2);
        EXPECT_EQ(Header.State, 1);
        EXPECT_EQ(Header.WriteChangesState, 2);
    }
    std::string Bytes = ReadWholeFile(Name);
    // The page type sits at offset 8 of each page header, and the map bitmaps start at page offset
    // 40, just after the page header; in the PFS byte, bit n stands for page n.
    EXPECT_EQ(DecodeFixed16(Bytes.data() + 380 + 8), ptPFS);
    EXPECT_EQ(static_cast<uint8_t>(Bytes[380 + 40]), 0x07);  // pages 0, 1 and 2 in use
    EXPECT_EQ(DecodeFixed16(Bytes.data() + 380 + Page4K + 8), ptEAM);
    EXPECT_EQ(static_cast<uint8_t>(Bytes[380 + Page4K + 40]), 0x01);  // extent 0 has free pages

    // A fresh manager reads page 2 back from the file, so the fill came from disk and not from a
    // cache.
    auto Manager = Open(Name);
    EXPECT_TRUE(PageHasFill(*Manager, 2, 11));
}

// Overwrites the 16-byte signature at the start of the file. The failed open must name both
// signatures and must let go of the header lock: another handle then takes byte 360, the
// locked-bytes area at 356 plus 4.
TEST_F(DiskPageManagerTest, ABadSignatureNamesBothAndReleasesTheHeaderLock) {
    std::string Name = Dir.File("bad.skn");
    Create(Name);
    std::string Bytes = ReadWholeFile(Name);
    Bytes.replace(0, 16, "NOTADATABASEFILE");
    WriteWholeFile(Name, Bytes);
    auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
    bool ReadOnly = false, Repair = false, MultiUser = true;
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Manager->OpenDatabase(Name, {}, ReadOnly, Repair, false, MultiUser); },
                     &Message),
              ecDatabaseSignatureInvalid);
    EXPECT_NE(Message.find("Found signature: 'NOTADATABASEFILE', expected: 'SKARNEL0DATABASE'"),
              std::string::npos);
    TSKNDatabaseFile Other;
    Other.OpenFile(Name, amReadWrite, smShareDenyNone);
    EXPECT_TRUE(Other.LockByte(356 + 4, 1));
}

// 2.5 needs repair while 2.99 does not; at 7.7 a WriteChangesState of 1, a commit that did not
// finish, needs it; a NaN version needs it as well.
TEST_F(DiskPageManagerTest, OldVersionsAndInterruptedCommitsNeedRepair) {
    const struct {
        double Version;
        uint8_t WriteChangesState;
        bool RepairNeeded;
    } Cases[] = {{7.7, 2, false},
                 {2.5, 2, true},
                 {2.99, 2, false},
                 {7.7, 1, true},
                 {std::numeric_limits<double>::quiet_NaN(), 2, true}};
    for (const auto& Case : Cases) {
        // The same name every round; Create replaces the previous round's closed file.
        std::string Name = Dir.File("repair.skn");
        Create(Name);
        ChangeFileHeader(Name, [&](TSKNDBHeader& H) {
            H.Version = Case.Version;
            H.WriteChangesState = Case.WriteChangesState;
        });
        TOpenResult Result;
        Open(Name, false, &Result);
        EXPECT_EQ(Result.RepairNeeded, Case.RepairNeeded) << Case.Version;
    }
}

// The database header need not start the file. With 20000 bytes of other data in front, every
// offset moves by that much: 20000 + 356 = 20356 for the locked bytes and 20000 + 380 = 20380 for
// page 0.
TEST_F(DiskPageManagerTest, HeaderAfterOtherDataOpensAtItsOffset) {
    std::string Plain = Dir.File("plain.skn");
    {
        auto Manager = Create(Plain);
        AddFilledPage(*Manager, 0, 21);
        Manager->ApplyChanges(0);
    }
    std::string Name = Dir.File("prefixed.skn");
    const std::string Prefix(20000, 'x');
    WriteWholeFile(Name, Prefix + ReadWholeFile(Plain));
    {
        auto Manager = Open(Name);
        EXPECT_EQ(Manager->OffsetToDBHeader(), 20000);
        EXPECT_EQ(Manager->OffsetToLockedBytes(), 20356);
        EXPECT_EQ(Manager->OffsetToFirstPage(), 20380);
        EXPECT_TRUE(PageHasFill(*Manager, 2, 21));
        // Page 3 fits in the six pages already there, so the file keeps its size of 20000 + 380 +
        // 6 * 4096 = 44956 bytes.
        EXPECT_EQ(AddFilledPage(*Manager, 0, 22), 3);
        Manager->ApplyChanges(0);
        EXPECT_EQ(Manager->GetNextObjectID(0, 0), 1);
    }
    std::string Bytes = ReadWholeFile(Name);
    // Writing through the manager leaves the prefix as it was. State 2 counts the second commit,
    // and the last object ID at 20000 + 376 holds the 1 just handed out.
    EXPECT_EQ(Bytes.substr(0, 20000), Prefix);
    EXPECT_EQ(Bytes.size(), 20000u + 380 + 6 * Page4K);
    TSKNDBHeader Header = FileHeader(Name, 20000);
    EXPECT_EQ(Header.LastUsedPageNo, 3);
    EXPECT_EQ(Header.State, 2);
    EXPECT_EQ(DecodeInt32(Bytes.data() + 20376), 1);
    auto Manager = Open(Name);
    EXPECT_TRUE(PageHasFill(*Manager, 3, 22));
}

// Reads and writes of part of a page stay within the page size: offset 4090 with 10 bytes ends at
// 4100, past 4096, while 6 bytes end exactly at 4096 and pass.
TEST_F(DiskPageManagerTest, PageRegionsStayInsideTheirPage) {
    std::string Name = Dir.File("region.skn");
    auto Manager = Create(Name);
    AddFilledPage(*Manager, 0, 1);
    Manager->ApplyChanges(0);
    uint8_t Buffer[16] = {};
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Manager->ReadPageRegion(Buffer, 2, 4090, 10); }, &Message),
              ecPageRegionReadBeyondPage);
    EXPECT_NE(Message.find("invalid page offset = 4100, page size = 4096"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Manager->WritePageRegion(Buffer, 2, 4090, 10); }),
              ecPageRegionWriteBeyondPage);

    const uint8_t Data[6] = {1, 2, 3, 4, 5, 6};
    Manager->WritePageRegion(Data, 2, 4090, 6);
    Manager->ReadPageRegion(Buffer, 2, 4090, 6);
    EXPECT_EQ(std::memcmp(Buffer, Data, 6), 0);
    std::string Bytes = ReadWholeFile(Name);
    // The region lands at 380 + 2 * 4096 + 4090 in the file, the last six bytes of page 2.
    EXPECT_EQ(std::memcmp(Bytes.data() + 380 + 2 * Page4K + 4090, Data, 6), 0);
    // Past the end of the file the region reads as zeros, never as left-over bytes.
    std::memset(Buffer, 0xEE, sizeof Buffer);
    // Page 40 starts at 380 + 40 * 4096, far past the six pages the file holds; the 0xEE filling
    // shows whether the read touched the buffer at all.
    Manager->ReadPageRegion(Buffer, 40, 0, 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), 16), std::string(16, '\0'));
}

// Each case damages one field of a freshly created file in place and expects the open to refuse:
// page size at offset 26, pages per extent at 28, header size at 16, crypto header size at 76 and
// locked-bytes size at 356.
TEST_F(DiskPageManagerTest, DamagedHeaderValuesAreRefused) {
    const struct {
        const char* What;
        std::function<void(std::string&)> Damage;
    } Cases[] = {
        {"page size 40", [](std::string& B) { EncodeFixed16(B.data() + 26, 40); }},
        // Too small for the internal file header, for its copy, for the smallest page.
        {"page size 41", [](std::string& B) { EncodeFixed16(B.data() + 26, 41); }},
        {"page size 49", [](std::string& B) { EncodeFixed16(B.data() + 26, 49); }},
        {"page size 511", [](std::string& B) { EncodeFixed16(B.data() + 26, 511); }},
        {"no pages per extent", [](std::string& B) { EncodeFixed16(B.data() + 28, 0); }},
        {"an EAM group past 2^31 pages",
         [](std::string& B) {
             // 65535 pages per extent of 65535 bytes each gives a group of about 4.29e9 pages,
             // past 2^31 = 2147483648, which a signed 32-bit page number cannot reach.
             EncodeFixed16(B.data() + 26, 65535);
             EncodeFixed16(B.data() + 28, 65535);
         }},
        {"header size 75", [](std::string& B) { EncodeFixed16(B.data() + 16, 75); }},
        {"crypto header size 281", [](std::string& B) { EncodeFixed16(B.data() + 76, 281); }},
        {"locked area of 4 bytes", [](std::string& B) { EncodeFixed16(B.data() + 356, 4); }},
    };
    for (const auto& Case : Cases) {
        std::string Name = Dir.File("damaged.skn");
        Create(Name);
        std::string Bytes = ReadWholeFile(Name);
        Case.Damage(Bytes);
        WriteWholeFile(Name, Bytes);
        EXPECT_EQ(CodeOf([&] { Open(Name); }), ecDatabaseFormatInvalid) << Case.What;
    }
}

// Creation applies the same limits, and checks them before it makes any file, so a refused size
// leaves nothing at the name.
TEST_F(DiskPageManagerTest, PagesTooSmallForThePageStructuresAreRefusedBeforeAnyFileIsMade) {
    for (uint16_t PageSize : {0, 40, 41, 48, 49, 50, 511}) {
        SCOPED_TRACE(PageSize);
        const std::string Name = Dir.File("small.skn");
        EXPECT_EQ(CodeOf([&] { Create(Name, PageSize, 8); }), ecDatabaseFormatInvalid);
        EXPECT_FALSE(OSFileExists(Name));
    }
    EXPECT_EQ(CodeOf([&] { Create(Dir.File("wide.skn"), 65535, 65535); }), ecDatabaseFormatInvalid);
    EXPECT_FALSE(OSFileExists(Dir.File("wide.skn")));
    // The smallest page holds everything a page holds.
    const std::string Name = Dir.File("smallest.skn");
    {
        // SKNMinPageSize is accepted: both map pages and a data page fit, so the first data page
        // is still 2 and its fill survives reopening.
        auto Manager = Create(Name, SKNMinPageSize, 8);
        EXPECT_EQ(AddFilledPage(*Manager, 0, 3), 2);
        Manager->ApplyChanges(0);
    }
    auto Manager = Open(Name);
    EXPECT_EQ(Manager->PageSize(), SKNMinPageSize);
    EXPECT_TRUE(PageHasFill(*Manager, 2, 3));
}

// The counts are damaged on disk under a manager that opened the file while they were sound. Each
// call that counts with them refuses, and the file keeps its size, so nothing was grown or cut on
// the strength of a bad count.
TEST_F(DiskPageManagerTest, DamagedPageCountsAreRefusedBeforeAnythingCountsWithThem) {
    const struct {
        const char* What;
        int32_t TotalPageCount;
        int32_t LastUsedPageNo;
    } Cases[] = {
        {"the lowest last used page", 6, std::numeric_limits<int32_t>::min()},
        {"a last used page below -1", 6, -5},
        {"a negative page count", -1, -1},
        {"the last used page past the end", 6, 6},
    };
    // Cases: the lowest int32 and -5 as last used page, both below the -1 of an empty file; a
    // negative total; and last used page 6 when six pages are numbered 0 to 5.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        const std::string Name = Dir.File("counts.skn");
        auto Manager = Create(Name);
        AddFilledPage(*Manager, 0, 1);
        Manager->ApplyChanges(0);
        ChangeFileHeader(Name, [&](TSKNDBHeader& H) {
            H.TotalPageCount = Case.TotalPageCount;
            H.LastUsedPageNo = Case.LastUsedPageNo;
        });
        const int64_t Size = FileSize(Name);
        EXPECT_EQ(CodeOf([&] { Manager->TruncateDatabase(); }), ecDatabaseFormatInvalid);
        EXPECT_EQ(CodeOf([&] { Manager->GetPageCount(); }), ecDatabaseFormatInvalid);
        EXPECT_EQ(CodeOf([&] { Manager->AddPage(0, ptTableRecord); }), ecDatabaseFormatInvalid);
        EXPECT_EQ(FileSize(Name), Size);
        // The pages can still be read: what they hold can be rescued.
        Manager->CloseDatabase();
        auto Reopened = Open(Name);
        EXPECT_TRUE(PageHasFill(*Reopened, 2, 1));
    }
}

// Pages 0 and 1 hold the PFS and EAM maps. Taking one through GetPage is refused with the same
// code as removing it, and the message names the page; -1 is no page number at all.
TEST_F(DiskPageManagerTest, MapPagesCannotBeTakenOrRemoved) {
    std::string Name = Dir.File("maps.skn");
    auto Manager = Create(Name);
    AddFilledPage(*Manager, 0, 1);
    Manager->ApplyChanges(0);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Manager->GetPage(0, 0, SKNAnyPageType, false); }, &Message),
              ecMapPageNotRemovable);
    EXPECT_NE(Message.find("Cannot delete PFS or EAM page. PageNo=0"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Manager->GetPage(0, 1, SKNAnyPageType, false); }),
              ecMapPageNotRemovable);
    EXPECT_EQ(CodeOf([&] { Manager->RemovePage(0, 1); }), ecMapPageNotRemovable);
    EXPECT_EQ(CodeOf([&] { Manager->RemovePage(0, -1); }), ecPageNumberInvalid);
}

// Object IDs start at 1 and go up by one per call.
TEST_F(DiskPageManagerTest, ObjectIDsCountUpAndAReadOnlyFileIsLeftAlone) {
    std::string Name = Dir.File("ids.skn");
    {
        auto Manager = Create(Name);
        EXPECT_EQ(Manager->GetNextObjectID(0, 0), 1);
        EXPECT_EQ(Manager->GetNextObjectID(0, 0), 2);
    }
    // With the file made read-only by its mode, the open itself turns read-only and single-user
    // even though multi-user was asked for.
    ASSERT_EQ(chmod(Name.c_str(), 0444), 0);
    const std::string Before = ReadWholeFile(Name);
    TOpenResult Result;
    Result.MultiUser = true;
    auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
    Manager->OpenDatabase(Name, {}, Result.ReadOnly, Result.RepairNeeded, false, Result.MultiUser);
    EXPECT_TRUE(Result.ReadOnly);
    EXPECT_FALSE(Result.MultiUser);
    // Two IDs were handed out, so the next would be 3; the read-only manager answers 3 + 9999 =
    // 10002 and writes none of it to the file.
    EXPECT_EQ(Manager->GetNextObjectID(0, 0), 3 + 9999);
    EXPECT_EQ(ReadWholeFile(Name), Before);
    // Gives write permission back, which the 0444 mode would otherwise keep from the file.
    chmod(Name.c_str(), 0644);
}

TEST_F(DiskPageManagerTest, PageVersionsAdvanceAndNeverReachTheReservedValues) {
    std::string Name = Dir.File("state.skn");
    auto Manager = Create(Name);
    const int32_t PageNo = AddFilledPage(*Manager, 0, 1);
    Manager->ApplyChanges(0);
    const int32_t First = StoredState(Name, PageNo);
    EXPECT_EQ(First, 1073741822 + 1);  // the fixed random start, advanced by the write

    // Each round forces a state and commits: 5 becomes 6, while 2147483644 and 2147483646 both
    // become 0. The counter wraps before the top values; 2147483647 is the state of a released
    // page.
    for (int32_t Start : {5, 2147483644, 2147483646}) {
        TSKNPage* Page = Manager->GetPage(0, PageNo, ptTableRecord, false);
        Page->SetHeaderState(Start);
        Page->SetIsDirty(true);
        Manager->PutPage(Page);
        Manager->ApplyChanges(0);
        EXPECT_EQ(StoredState(Name, PageNo), Start == 5 ? 6 : 0) << Start;
    }
}

// Seeds 2 to 5 go to pages 2 to 5, the last of six pages.
TEST_F(DiskPageManagerTest, AShortPageReadFailsAndIsNotCached) {
    std::string Name = Dir.File("short.skn");
    {
        auto Manager = Create(Name);
        for (uint8_t Seed = 2; Seed <= 5; ++Seed) AddFilledPage(*Manager, 0, Seed);
        Manager->ApplyChanges(0);
    }
    std::string Bytes = ReadWholeFile(Name);
    // Cutting the last 100 bytes leaves page 5 short by 100 bytes.
    WriteWholeFile(Name, Bytes.substr(0, Bytes.size() - 100));
    auto Manager = Open(Name);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Manager->GetPage(0, 5, ptTableRecord, false); }, &Message),
              ecPageNotRead);
    EXPECT_NE(Message.find("Page No: 5, type 10"), std::string::npos);
    // The failed read leaves no half-filled image of page 5 in the shared cache, and page 4,
    // wholly inside the file, still reads.
    EXPECT_EQ(Manager->SharedPages().Find(5), nullptr);
    EXPECT_TRUE(PageHasFill(*Manager, 4, 4));
}

TEST_F(DiskPageManagerTest, ACommitThatFailsHalfwayIsUndoneAndRefusesLaterCommits) {
    std::string Name = Dir.File("halfway.skn");
    // Declared outside the block so the reopened file can be checked for the same page.
    int32_t Kept = -1;
    {
        auto Manager = Create(Name);
        Kept = AddFilledPage(*Manager, 0, 1);
        Manager->ApplyChanges(0);
        // The file after the first commit, kept to compare its size after the undo.
        const std::string Committed = ReadWholeFile(Name);
        {
            // Refills the committed page with 3 and then adds a page, so the failing commit has
            // both a rewrite and growth to undo.
            TSKNPage* Page = Manager->GetPage(0, Kept, ptTableRecord, false);
            Fill(*Page, 3);
            Manager->PutPage(Page);
        }
        AddFilledPage(*Manager, 0, 2);
        Manager->RemovePage(0, 999);  // outside the file: the release fails inside the commit
        EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(0); }), ecPageNotAddressable);
        // Undone at once from its journal: the file is as the last commit left it.
        EXPECT_EQ(FileHeader(Name).WriteChangesState, 2);
        EXPECT_FALSE(OSFileExists(Name + "-journal"));
        EXPECT_TRUE(Manager->RepairMarked());
        Manager->CancelChanges(0);
        // Growth undone too: the file is back to the committed size, and page Kept reads the 1 of
        // the last good commit.
        EXPECT_EQ(ReadWholeFile(Name).size(), Committed.size());
        EXPECT_TRUE(PageHasFill(*Manager, Kept, 1)) << "no cached image of the undone commit";
        // No later commit passes the failure off as a clean file.
        AddFilledPage(*Manager, 0, 4);
        EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(0); }), ecDatabaseNeedsReopen);
        // Session 1 is refused as well, so the refusal belongs to the manager and not to the
        // session that failed.
        EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(1); }), ecDatabaseNeedsReopen);
        Manager->CancelChanges(0);
    }
    // A fresh open finds a clean file: the undo left WriteChangesState at 2, so no repair is asked
    // for, the map check passes with Kept as its page list, and commits work again.
    TOpenResult Result;
    auto Manager = Open(Name, false, &Result);
    EXPECT_FALSE(Result.RepairNeeded);
    EXPECT_FALSE(Manager->RepairMarked()) << "opening the file again clears the mark";
    EXPECT_TRUE(PageHasFill(*Manager, Kept, 1));
    EXPECT_TRUE(MapsAreConsistent(Name, {Kept}));
    AddFilledPage(*Manager, 0, 5);
    Manager->ApplyChanges(0);
}

// Holding a page from GetPage while committing is refused before anything is written:
// WriteChangesState stays 2 and State 1. After PutPage the same changes commit and State becomes
// 2.
TEST_F(DiskPageManagerTest, ARefusedCommitDoesNotMarkTheFile) {
    std::string Name = Dir.File("refused.skn");
    auto Manager = Create(Name);
    AddFilledPage(*Manager, 0, 1);
    Manager->ApplyChanges(0);
    AddFilledPage(*Manager, 0, 2);
    TSKNPage* Held = Manager->GetPage(0, 2, ptTableRecord, false);
    EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(0); }), ecSessionPagesNotReleased);
    EXPECT_EQ(FileHeader(Name).WriteChangesState, 2);
    EXPECT_EQ(FileHeader(Name).State, 1);
    Manager->PutPage(Held);
    Manager->ApplyChanges(0);
    EXPECT_EQ(FileHeader(Name).State, 2);
}

// A multi-user connection with the header lock held by another handle on the same file. Each step
// that needs the lock reports a code of its own: commit, page count, page allocation, release of
// pages and open.
TEST_F(DiskPageManagerTest, HeaderLockHeldElsewhereGivesEachStepItsCode) {
    std::string Name = Dir.File("locked.skn");
    {
        auto Manager = Create(Name);
        AddFilledPage(*Manager, 0, 1);
        Manager->ApplyChanges(0);
    }
    auto Manager = Open(Name, true);
    AddFilledPage(*Manager, 0, 2);
    TSKNDatabaseFile Other;
    Other.OpenFile(Name, amReadWrite, smShareDenyNone);
    ASSERT_TRUE(Other.LockByte(356 + 4, 1));
    // The retry sleeps are counted through the fixture's Clock.
    const uint64_t SleepsBefore = Clock.FSleepCount;
    EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(0); }), ecDatabaseLockedForCommit);
    EXPECT_EQ(Clock.FSleepCount - SleepsBefore, 3u);  // each try, the last one too
    EXPECT_EQ(CodeOf([&] { Manager->GetPageCount(); }), ecDatabaseLockedForPageCount);
    EXPECT_EQ(CodeOf([&] { Manager->AddPage(0, ptTableRecord); }),
              ecDatabaseLockedForPageAllocation);
    EXPECT_EQ(CodeOf([&] { Manager->CancelChanges(0); }), ecDatabaseLockedForPageRelease);
    EXPECT_EQ(CodeOf([&] { Open(Name, true); }), ecDatabaseLockedForOpen);
    ASSERT_TRUE(Other.UnlockByte(356 + 4, 1));
    // Once the lock is free, CancelChanges drops the page added before, and the count is back to
    // the six pages the file holds.
    Manager->CancelChanges(0);
    EXPECT_EQ(Manager->GetPageCount(), 6);
}

// The bound on page numbers read from pages: the file's page count, including pages this
// manager has just taken; in multi-user mode what other connections added too, and no bound
// while the header lock is held elsewhere.
TEST_F(DiskPageManagerTest, PageNoLimitIsTheFilesPageCount) {
    std::string Name = Dir.File("limit.skn");
    {
        auto Manager = Create(Name);
        const int32_t PageNo = AddFilledPage(*Manager, 0, 1);
        // Before the commit the limit already covers the page just taken and equals the manager's
        // own TotalPageCount.
        EXPECT_GT(Manager->PageNoLimit(), PageNo);
        EXPECT_EQ(Manager->PageNoLimit(), Manager->DBHeader().TotalPageCount);
        Manager->ApplyChanges(0);
    }
    auto First = Open(Name, true);
    auto Second = Open(Name, true);
    // CurrentPageNoLimit reads the count from the file's header.
    EXPECT_EQ(Second->CurrentPageNoLimit(), FileHeader(Name).TotalPageCount);
    const int32_t Known = Second->PageNoLimit();
    int32_t Last = 0;
    // Twenty pages take the file past the six pages it had.
    for (int i = 0; i < 20; ++i) Last = AddFilledPage(*First, 0, static_cast<uint8_t>(i));
    First->ApplyChanges(0);
    EXPECT_EQ(Second->PageNoLimit(), Known) << "what it knew, with no read";
    EXPECT_GT(Second->CurrentPageNoLimit(), Last);
    // Once CurrentPageNoLimit has read the file, PageNoLimit answers with that newer count too.
    EXPECT_GT(Second->PageNoLimit(), Last);
    TSKNDatabaseFile Other;
    Other.OpenFile(Name, amReadWrite, smShareDenyNone);
    ASSERT_TRUE(Other.LockByte(356 + 4, 1));
    // While another handle holds the header lock the count cannot be trusted, so no bound applies:
    // the largest int32.
    EXPECT_EQ(Second->CurrentPageNoLimit(), std::numeric_limits<int32_t>::max());
    ASSERT_TRUE(Other.UnlockByte(356 + 4, 1));
}

TEST_F(DiskPageManagerTest, AnotherProcessHoldingTheHeaderLockBlocksCommits) {
    std::string Name = Dir.File("process.skn");
    {
        auto Manager = Create(Name);
        AddFilledPage(*Manager, 0, 1);
        Manager->ApplyChanges(0);
    }
    auto Manager = Open(Name, true);
    // Runs in a child process: opens its own handle, takes the header lock, reports 'L' for taken
    // or 'F' for failed, then waits for any message before ending.
    TChildProcess Child([&](TChildProcess& Parent) {
        TSKNDatabaseFile File;
        File.OpenFile(Name, amReadWrite, smShareDenyNone);
        Parent.Send(File.LockByte(356 + 4, 1) ? 'L' : 'F');
        Parent.Receive();  // hold the header lock until told to go
    });
    ASSERT_EQ(Child.Receive(), 'L');
    {
        // A dirty page gives the commit something to write.
        TSKNPage* Page = Manager->GetPage(0, 2, ptTableRecord, false);
        Page->PageData()[0] = 99;
        Page->SetIsDirty(true);
        Manager->PutPage(Page);
    }
    EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(0); }), ecDatabaseLockedForCommit);
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    // With the child gone its lock is gone, and the same pending change commits; State 2 is the
    // file's second commit.
    Manager->ApplyChanges(0);
    EXPECT_EQ(FileHeader(Name).State, 2);
}

TEST_F(DiskPageManagerTest, APageReadOrCheckedTakesOneReadAndNoSizeQuery) {
    std::string Name = Dir.File("reads.skn");
    {
        auto Manager = Create(Name);
        AddFilledPage(*Manager, 0, 1);
        AddFilledPage(*Manager, 0, 2);
        Manager->ApplyChanges(0);
    }
    for (bool MultiUser : {false, true}) {
        SCOPED_TRACE(MultiUser ? "multi-user" : "single-user");
        auto Manager = Open(Name, MultiUser);
        // The counters are running totals of OS file calls, so each check takes the difference
        // from these values.
        const uint64_t Reads = OSFileCallCount(TOSFileOperation::Read);
        const uint64_t Sizes = OSFileCallCount(TOSFileOperation::Size);
        // In multi-user mode every read from the file first reads the header's mid-commit
        // mark: no page of another process's commit that died is read before it is undone.
        const uint64_t PerRead = MultiUser ? 2u : 1u;
        EXPECT_TRUE(PageHasFill(*Manager, 3, 2));
        EXPECT_EQ(OSFileCallCount(TOSFileOperation::Read) - Reads, PerRead);
        // Read again with synchronisation: in multi-user mode nothing vouches for the cached
        // image, so its version is read from the file (alone: a version that stands needs no
        // look at the mark); a single user trusts it.
        TSKNPageHolder(*Manager, Manager->GetPage(0, 3, ptTableRecord, true));
        EXPECT_EQ(OSFileCallCount(TOSFileOperation::Read) - Reads, MultiUser ? PerRead + 1 : 1u);
        EXPECT_EQ(OSFileCallCount(TOSFileOperation::Size) - Sizes, 0u);
    }
}

TEST_F(DiskPageManagerTest, MultiUserCachedPagesAreCheckedAgainstTheFile) {
    std::string Name = Dir.File("shared.skn");
    {
        auto Manager = Create(Name);
        AddFilledPage(*Manager, 0, 1);
        Manager->ApplyChanges(0);
    }
    // Two connections in one process on the same file, both multi-user.
    auto A = Open(Name, true);
    auto B = Open(Name, true);
    ASSERT_TRUE(A->MultiUser());
    {
        // A reads page 2 and keeps its image in its cache.
        TSKNPageHolder Page(*A, A->GetPage(0, 2, ptTableRecord, true));
        EXPECT_TRUE(HasFill(*Page.Page(), 1));
    }
    {
        // B changes the page and commits, without A knowing.
        TSKNPage* Page = B->GetPage(0, 2, ptTableRecord, true);
        Fill(*Page, 50);
        B->PutPage(Page);
        B->ApplyChanges(0);
    }
    {
        EXPECT_TRUE(PageHasFill(*A, 2, 1));  // the cached image, unchecked
    }
    // With synchronisation A checks its image against the file and rereads the page B changed.
    TSKNPageHolder Page(*A, A->GetPage(0, 2, ptTableRecord, true));
    EXPECT_TRUE(HasFill(*Page.Page(), 50));
    // Until table states are kept, a multi-user cache never trusts a page; a single user
    // always does.
    TSKNPage Probe(A.get());
    EXPECT_FALSE(A->IsPageTableStateValid(0, Probe));
    auto Single = Create(Dir.File("single.skn"));
    EXPECT_TRUE(Single->IsPageTableStateValid(0, Probe));
}

TEST_F(DiskPageManagerTest, RemovedPagesAreMarkedReleasedInTheFile) {
    std::string Name = Dir.File("removed.skn");
    auto Manager = Create(Name);
    AddFilledPage(*Manager, 0, 1);
    const int32_t Third = AddFilledPage(*Manager, 0, 2);
    Manager->ApplyChanges(0);
    Manager->RemovePage(0, Third);
    Manager->ApplyChanges(0);
    // 2147483647, the largest int32, is the state a released page carries in the file. Page 3 was
    // the last used, so LastUsedPageNo falls back to 2 and the next page taken is 3 again.
    EXPECT_EQ(StoredState(Name, Third), 2147483647);
    EXPECT_EQ(FileHeader(Name).LastUsedPageNo, 2);
    EXPECT_EQ(AddFilledPage(*Manager, 0, 3), Third);  // reused
}

TEST_F(DiskPageManagerTest, EmptyPageImage) {
    std::string Name = Dir.File("empty.skn");
    auto Manager = Create(Name);
    AddFilledPage(*Manager, 0, 1);
    Manager->ApplyChanges(0);
    // Writes straight into page 3 of the file, without a commit.
    Manager->WriteEmptyPage(3);
    std::string Bytes = ReadWholeFile(Name);
    TSKNDiskPageHeader Header =
        DecodePageHeader(reinterpret_cast<const uint8_t*>(Bytes.data()) + 380 + 3 * Page4K);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Header.Signature.data()), 4), "SKN1");
    EXPECT_EQ(Header.PageType, ptEmpty);
    EXPECT_EQ(Header.State, 1);
    EXPECT_EQ(Header.NextPageNo, -1);
    EXPECT_EQ(Header.ObjectID, -1);
}

TEST_F(DiskPageManagerTest, TruncateDatabaseCutsThePagesAfterTheLastUsedOne) {
    std::string Name = Dir.File("truncate.skn");
    auto Manager = Create(Name);
    AddFilledPage(*Manager, 0, 1);
    Manager->ApplyChanges(0);
    // Last used page 2 keeps pages 0 to 2: 380 + 3 * 4096 = 12668 bytes, and TotalPageCount drops
    // from 6 to 3. The next page added grows the file again from page 3.
    Manager->TruncateDatabase();
    EXPECT_EQ(FileSize(Name), 380 + 3 * Page4K);
    EXPECT_EQ(FileHeader(Name).TotalPageCount, 3);
    EXPECT_EQ(AddFilledPage(*Manager, 0, 2), 3);
    Manager->ApplyChanges(0);
}

// The header goes first when the file shrinks: when it cannot be written nothing is cut, and
// when the cut fails the file is only longer than its header says, never shorter.
TEST_F(DiskPageManagerTest, ShrinkingWritesTheHeaderBeforeCuttingTheFile) {
    std::string Name = Dir.File("shrink.skn");
    auto Manager = Create(Name);
    AddFilledPage(*Manager, 0, 1);
    Manager->ApplyChanges(0);
    OSInjectFault(TOSFileOperation::Write, EIO, 2);  // the header write and its one retry
    // Without the header written the truncate gives up before cutting: the header still says 6 and
    // the file still holds 6 pages.
    EXPECT_EQ(CodeOf([&] { Manager->TruncateDatabase(); }), ecDatabaseInUseOrHeaderNotWritten);
    EXPECT_EQ(FileHeader(Name).TotalPageCount, 6);
    EXPECT_EQ(FileSize(Name), 380 + 6 * Page4K) << "nothing cut behind the header's back";
    // This time the header is written, now saying 3 pages, and then the cut fails, leaving three
    // pages past the header's count at the end of the file.
    OSInjectFault(TOSFileOperation::Truncate, EIO, 2);
    EXPECT_EQ(CodeOf([&] { Manager->TruncateDatabase(); }), ecFileNotTruncated);
    EXPECT_EQ(FileHeader(Name).TotalPageCount, 3);
    EXPECT_EQ(FileSize(Name), 380 + 6 * Page4K);
    // Such a file opens without repair; page 3 is handed out again over the bytes left past the
    // count, and the maps agree with pages 2 and 3.
    TOpenResult Result;
    Manager.reset();
    Manager = Open(Name, false, &Result);
    EXPECT_FALSE(Result.RepairNeeded);
    EXPECT_TRUE(PageHasFill(*Manager, 2, 1));
    EXPECT_EQ(AddFilledPage(*Manager, 0, 2), 3);
    Manager->ApplyChanges(0);
    EXPECT_TRUE(MapsAreConsistent(Name, {2, 3}));
}

// Creating replaces a file only when nobody has it open, and never leaves a part of a file at
// the name: the new file is built beside it and moved into place whole.
TEST_F(DiskPageManagerTest, CreatingLeavesAnOpenFileAloneAndReplacesAClosedOneWhole) {
    std::string Name = Dir.File("replace.skn");
    {
        auto Manager = Create(Name);
        AddFilledPage(*Manager, 0, 1);
        Manager->ApplyChanges(0);
    }
    // Another connection, multi-user and then single-user, has the file open while Create is tried
    // at the same name.
    for (const bool MultiUser : {true, false}) {
        auto Other = Open(Name, MultiUser);
        std::string Message;
        EXPECT_EQ(CodeOf([&] { Create(Name); }, &Message), ecDatabaseInUse);
        EXPECT_NE(Message.find(Name), std::string::npos);
        // The other connection goes on in the file everybody sees.
        TSKNPage* Page = Other->GetPage(0, 2, ptTableRecord, false);
        // 7 + MultiUser is 8 in the multi-user round and 7 in the single-user one, so each round's
        // write can be told apart.
        Fill(*Page, 7 + MultiUser);
        Other->PutPage(Page);
        Other->ApplyChanges(0);
        Other.reset();
        EXPECT_TRUE(PageHasFill(*Open(Name), 2, 7 + MultiUser));
    }
    // Sorted so the directory's contents compare without regard to order.
    auto Listing = [&] {
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
            Names.push_back(Entry.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    };
    // A failed creation leaves the old file and nothing beside it.
    OSInjectFault(TOSFileOperation::Rename, EIO);
    // The rename fails, and the directory holds only the database with its old contents: fill 7
    // from the last round.
    EXPECT_EQ(CodeOf([&] { Create(Name); }), ecFileNotRenamed);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"replace.skn"}));
    EXPECT_TRUE(PageHasFill(*Open(Name), 2, 7));
    auto Manager = Create(Name);
    // The manager's file is the one at the database's name, with no page yet: exactly the 380-byte
    // header block.
    EXPECT_EQ(Manager->DatabaseFile().FileName(), Name);
    EXPECT_EQ(FileSize(Name), 380);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"replace.skn"}));
    EXPECT_EQ(AddFilledPage(*Manager, 0, 3), 2) << "the manager works on the file at its name";
    Manager->ApplyChanges(0);
    Manager.reset();
    EXPECT_TRUE(PageHasFill(*Open(Name), 2, 3));
}

// For each of write, flush and rename, a child creates the database and is killed at the Skip-th
// such call, with Skip rising until a run gets through and sends 'c'. After every run the name
// holds either the old bytes or a complete new 380-byte file with no pages that opens without
// repair.
TEST_F(DiskPageManagerTest, ACreationKilledAnywhereLeavesTheOldFileOrTheNewOne) {
    std::string Name = Dir.File("killed.skn");
    {
        auto Manager = Create(Name);
        AddFilledPage(*Manager, 0, 1);
        Manager->ApplyChanges(0);
    }
    const std::string Old = ReadWholeFile(Name);
    for (const TOSFileOperation Operation :
         {TOSFileOperation::Write, TOSFileOperation::Flush, TOSFileOperation::Rename}) {
        bool Completed = false;
        for (int Skip = 0; !Completed; ++Skip) {
            SCOPED_TRACE(Skip);
            // Each run starts from the old file, whatever the previous run left.
            WriteWholeFile(Name, Old);
            TChildProcess Creator([&](TChildProcess& Parent) {
                OSInjectKill(Operation, Skip, 100);
                Create(Name);
                Parent.Send('c');
            });
            // 'c' comes only from a child that got past Create; a killed child sends nothing.
            Completed = Creator.Receive() == 'c';
            Creator.Wait();
            const std::string Now = ReadWholeFile(Name);
            if (Now != Old) {
                EXPECT_EQ(Now.size(), 380u);
                TOpenResult Result;
                auto Manager = Open(Name, false, &Result);
                EXPECT_FALSE(Result.RepairNeeded);
                EXPECT_EQ(Manager->GetPageCount(), 0);
            }
            // Stops at the first failure instead of going on through more kill points.
            ASSERT_FALSE(HasFailure());
            // Bounds the loop in case no run ever completes.
            ASSERT_LT(Skip, 20);
        }
    }
}

TEST_F(DiskPageManagerTest, OpenAndClosedStatesAreChecked) {
    std::string Name = Dir.File("states.skn");
    // Never opened: page and header access report the database not open, and object IDs have a
    // code of their own.
    TSKNDiskPageManager Closed(&Options);
    EXPECT_EQ(CodeOf([&] { Closed.GetPage(0, 2, ptTableRecord, false); }), ecDatabaseNotOpen);
    EXPECT_EQ(CodeOf([&] { Closed.ReadDBHeader(); }), ecDatabaseNotOpen);
    EXPECT_EQ(CodeOf([&] { Closed.GetNextObjectID(0, 0); }), ecDatabaseClosedForObjectID);
    auto Manager = Create(Name);
    std::string Message;
    // Creating over a file this manager itself holds open is refused like any file in use, and the
    // message names it.
    EXPECT_EQ(CodeOf([&] { Manager->CreateAndOpenDatabase(Name, {}, 4096, 8); }, &Message),
              ecDatabaseInUse);
    EXPECT_NE(Message.find("states.skn is in use."), std::string::npos);
    bool ReadOnly = false, Repair = false, MultiUser = false;
    // An exclusive open on a file the manager already has open is refused.
    EXPECT_EQ(CodeOf([&] { Manager->OpenDatabase(Name, {}, ReadOnly, Repair, true, MultiUser); }),
              ecDatabaseInUseOrHeaderNotWritten);
    EXPECT_EQ(CodeOf([&] {
                  // A page size of 40 is refused at creation.
                  TSKNDiskPageManager(&Options).CreateAndOpenDatabase(Dir.File("x.skn"), {}, 40, 8);
              }),
              ecDatabaseFormatInvalid);
    // After closing, the manager reports itself closed and has no free-space manager.
    Manager->CloseDatabase();
    EXPECT_FALSE(Manager->IsOpened());
    EXPECT_EQ(Manager->FreeSpaceManager(), nullptr);
}

TEST_F(DiskPageManagerTest, EncryptedFilesThroughTheEncryptionHook) {
    std::string Name = Dir.File("secret.skn");
    // The password asks for triple DES.
    TSKNPassword Password("open sesame", craDES_Triple);
    // Without an installed hook the engine's own cipher is in force.
    EXPECT_NE(dynamic_cast<TSKNCipherPageEncryption*>(&SKNPageEncryption()), nullptr);

    // The scope installs this hook in place of the engine's cipher while it lives.
    TAddingEncryption Encryption;
    TEncryptionScope Scope(&Encryption);
    int32_t Plain = 0;
    {
        TSKNDiskPageManager Manager(&Options);
        Manager.CreateAndOpenDatabase(Name, Password, 4096, 8);
        EXPECT_TRUE(Manager.Encrypted());
        AddFilledPage(Manager, 0, 5);
        // A page with encryption switched off is written in the clear, beside the encrypted page
        // 2.
        TSKNPage* Page = Manager.AddPage(0, ptActiveSessionList);
        Page->SetEncryptionEnabled(false);
        Fill(*Page, 6);
        Plain = Page->PageNo();
        Manager.PutPage(Page);
        Manager.ApplyChanges(0);
        TSKNPageHolder Cached(Manager, Manager.GetPage(0, 2, ptTableRecord, false));
        // Encryption happens on the way to disk; the page held in memory keeps its plain bytes.
        EXPECT_TRUE(HasFill(*Cached.Page(), 5));  // the cached image stays plain
    }
    std::string Bytes = ReadWholeFile(Name);
    // 255 marks the file encrypted, and the algorithm is stored in the crypto header just after
    // its 16-bit size, at offset 78.
    EXPECT_EQ(FileHeader(Name).Encrypted, 255);
    EXPECT_EQ(static_cast<uint8_t>(Bytes[76 + 2]), craDES_Triple);
    const char* Page2 = Bytes.data() + 380 + 2 * Page4K;
    TSKNDiskPageHeader Header = DecodePageHeader(reinterpret_cast<const uint8_t*>(Page2));
    EXPECT_EQ(Header.Cipherype, craDES_Triple);
    // The plain data of page 2: byte i holds 5 + 7 * i, cut to a byte. The data on disk must
    // differ from it, while the page header's CRC32 is taken over this plain data.
    std::string Expected(4056, '\0');
    for (int i = 0; i < 4056; ++i) Expected[i] = static_cast<char>(5 + i * 7);
    EXPECT_NE(std::string(Page2 + 40, 4056), Expected);
    EXPECT_EQ(Header.CRC32, ComputeCRC32(0, Expected.data(), 4056));
    // 0x0F: pages 0 to 3 in use, read from the PFS page as it is stored, without decryption.
    EXPECT_EQ(static_cast<uint8_t>(Bytes[380 + 40]), 0x0F);  // the PFS map stays readable
    const char* PlainPage = Bytes.data() + 380 + Plain * Page4K;
    // The unencrypted page holds 6 and 6 + 7 = 13 in its first data bytes, exactly as written.
    EXPECT_EQ(static_cast<uint8_t>(PlainPage[40]), 6);
    EXPECT_EQ(static_cast<uint8_t>(PlainPage[41]), 13);

    EXPECT_EQ(CodeOf([&] { Open(Name, false, nullptr, TSKNPassword("wrong", craDES_Triple)); }),
              ecPasswordIncorrect);
    {
        // The algorithm stored in the file wins over the one in the password.
        auto Manager = Open(Name, false, nullptr, TSKNPassword("open sesame", craRijndael_128));
        EXPECT_EQ(Manager->Password().CryptoAlgorithm, craDES_Triple);
        EXPECT_TRUE(PageHasFill(*Manager, 2, 5));
    }
    // Flips one bit 100 bytes into page 2, inside the data area that starts at 40, so the
    // decrypted data no longer matches its CRC.
    Bytes[380 + 2 * Page4K + 100] ^= 1;
    WriteWholeFile(Name, Bytes);
    auto Manager = Open(Name, false, nullptr, Password);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Manager->GetPage(0, 2, ptTableRecord, false); }, &Message),
              ecPageDecryptionFailed);
    EXPECT_NE(Message.find("Check CRC failed. PageNo: 2"), std::string::npos);
    // With CRC errors ignored the page is handed out; its first data byte, 60 bytes before the
    // flipped one, still reads 5.
    Manager->SetIgnoreCRCErrors(true);
    TSKNPageHolder Page(*Manager, Manager->GetPage(0, 2, ptTableRecord, false));
    EXPECT_EQ(Page->PageData()[0], 5);
    Page.Release();
    Manager->CloseDatabase();

    // Clearing the hook brings back the engine's own cipher, which cannot read pages the hook
    // wrote; the open reports that as a wrong password.
    SetSKNPageEncryption(nullptr);
    EXPECT_EQ(CodeOf([&] { Open(Name, false, nullptr, Password); }), ecPasswordIncorrect);
}

TEST_F(DiskPageManagerTest, DesignTimeOpensTheFileOnlyAroundEachAccess) {
    std::string Name = Dir.File("design.skn");
    Create(Name);
    // Design-time mode holds until the end of the test.
    TDesignTimeScope DesignTime;
    auto Manager = Open(Name, true);
    EXPECT_FALSE(Manager->IsOpened());
    EXPECT_EQ(AddFilledPage(*Manager, 0, 9), 2);
    EXPECT_FALSE(Manager->IsOpened());
    Manager->ApplyChanges(0);
    EXPECT_FALSE(Manager->IsOpened());
    // The commit reached the file even though the manager never kept it open.
    EXPECT_EQ(FileHeader(Name).State, 1);
    EXPECT_EQ(Manager->GetPageCount(), 6);

    // A header changed by someone else between reading and writing is not overwritten.
    Manager->ReadDBHeader();
    ChangeFileHeader(Name, [](TSKNDBHeader& H) {
        H.State = 99;
        H.WriteChangesState = 1;
    });
    EXPECT_EQ(CodeOf([&] { Manager->WriteDBHeader(true); }), ecDatabaseChangedOutside);
    EXPECT_EQ(FileHeader(Name).State, 99);
    Manager->WriteDBHeader(false);
    EXPECT_EQ(FileHeader(Name).State, 1);
}

// An open that only reads changes nothing in the file: not a byte, not its modification time,
// whatever the modes and whether the file may be written or not.
TEST_F(DiskPageManagerTest, AnOpenThatOnlyReadsWritesNothing) {
    const std::string Name = Dir.File("read.skn");
    {
        auto Manager = Create(Name);
        AddFilledPage(*Manager, 0, 5);
        Manager->ApplyChanges(0);
    }
    // AskedReadOnly is what the caller requests; ReadOnly is the mode the open must end in.
    struct TCase {
        const char* Name;
        mode_t Mode;
        bool AskedReadOnly;
        bool MultiUser;
        bool Exclusive;
        bool ReadOnly;  // how the file is opened
    };
    // Only two cases end read-only: one asks for it, the other meets a file with mode 0444.
    const TCase Cases[] = {
        {"single-user", 0644, false, false, false, false},
        {"multi-user", 0644, false, true, false, false},
        {"exclusive", 0644, false, false, true, false},
        {"read-only asked for", 0644, true, true, false, true},
        {"a read-only file", 0444, false, true, false, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ASSERT_EQ(chmod(Name.c_str(), Case.Mode), 0);
        // A modification time long past, so that any write shows.
        const struct timespec Past[2] = {{978307200, 0}, {978307200, 0}};
        // Sets both access and modification times to the same moment.
        ASSERT_EQ(utimensat(AT_FDCWD, Name.c_str(), Past, 0), 0);
        const std::string Before = ReadWholeFile(Name);
        const uint64_t Writes = OSFileCallCount(TOSFileOperation::Write);
        {
            TOpenResult Result;
            Result.ReadOnly = Case.AskedReadOnly;
            Result.MultiUser = Case.MultiUser;
            auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
            Manager->OpenDatabase(Name, {}, Result.ReadOnly, Result.RepairNeeded, Case.Exclusive,
                                  Result.MultiUser);
            EXPECT_EQ(Result.ReadOnly, Case.ReadOnly);
            EXPECT_TRUE(PageHasFill(*Manager, 2, 5));
        }
        // No write call at all during the open, the page read or the close, and the file's bytes
        // and modification time are unchanged.
        EXPECT_EQ(OSFileCallCount(TOSFileOperation::Write), Writes);
        EXPECT_EQ(ReadWholeFile(Name), Before);
        struct stat Status;
        ASSERT_EQ(stat(Name.c_str(), &Status), 0);
        EXPECT_EQ(Status.st_mtim.tv_sec, Past[1].tv_sec);
    }
    chmod(Name.c_str(), 0644);
}

// Two processes open one file exclusively at the same moment, many times: one of them gets it
// for writing and the other is refused. Neither comes out read-only because it met the other
// while that one was only finding out whether the file can be written. Both start each round
// from a flag in shared memory, so they meet within a fraction of a microsecond.
TEST_F(DiskPageManagerTest, OfTwoRacingExclusiveOpenersOneGetsInAndTheOtherIsRefused) {
    const std::string Name = Dir.File("race.skn");
    Create(Name).reset();
    // A thousand rounds, each a fresh exclusive open by both processes at once.
    constexpr int Rounds = 1000;
    // Lives in shared memory: Go starts rounds, Opened and Closed count arrivals, Outcome holds
    // each side's result per round.
    struct TShared {
        std::atomic<int> Go{-1};
        std::atomic<int> Opened{0};
        std::atomic<int> Closed{0};
        // 'w' opened for writing, 'r' opened read-only, 'x' refused.
        char Outcome[Rounds][2];
    };
    // Anonymous memory mapped MAP_SHARED stays common to this process and any child forked from
    // it, so both sides see the same counters and outcomes.
    void* Memory =
        mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(Memory, MAP_FAILED);
    // Builds the atomics in the mapped memory with placement new; the explicit destructor call
    // matches it at the end.
    auto* Shared = new (Memory) TShared;
    // Waits until Reached answers True; False after ten seconds (the other side is gone).
    auto Await = [](const std::function<bool()>& Reached) {
        const auto Start = std::chrono::steady_clock::now();
        while (!Reached())
            if (std::chrono::steady_clock::now() - Start > std::chrono::seconds(10)) return false;
        return true;
    };
    // Side 0 starts each round by raising Go; both sides then open, record the outcome and pass
    // two barriers. Each barrier is complete when both sides have added one, so round r waits for
    // 2 * (r + 1).
    auto Race = [&](int Side) {
        for (int Round = 0; Round < Rounds; ++Round) {
            if (Side == 0) Shared->Go.store(Round);
            if (!Await([&] { return Shared->Go.load() >= Round; })) return false;
            auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
            bool ReadOnly = false, RepairNeeded = false, MultiUser = false;
            const int32_t Code = CodeOf(
                [&] { Manager->OpenDatabase(Name, {}, ReadOnly, RepairNeeded, true, MultiUser); });
            // A nonzero code is a refusal; otherwise ReadOnly tells whether the open fell back to
            // read-only.
            Shared->Outcome[Round][Side] = Code != 0 ? 'x' : ReadOnly ? 'r' : 'w';
            // Held open until both have opened, closed before either starts the next round.
            Shared->Opened.fetch_add(1);
            if (!Await([&] { return Shared->Opened.load() >= 2 * (Round + 1); })) return false;
            Manager.reset();
            Shared->Closed.fetch_add(1);
            if (!Await([&] { return Shared->Closed.load() >= 2 * (Round + 1); })) return false;
        }
        return true;
    };
    // The child runs side 1 and exits 1 if any wait timed out.
    TChildProcess Child([&] { return Race(1) ? 0 : 1; });
    ASSERT_TRUE(Child.Started());
    EXPECT_TRUE(Race(0));
    EXPECT_EQ(Child.Wait(), 0);
    int ReadOnlyOutcomes = 0, Unexpected = 0;
    for (int Round = 0; Round < Rounds; ++Round) {
        const char A = Shared->Outcome[Round][0], B = Shared->Outcome[Round][1];
        ReadOnlyOutcomes += (A == 'r') + (B == 'r');
        // min and max put the pair in order, so only one 'w' and one 'x', in either order, make
        // "wx".
        Unexpected += std::string{std::min(A, B), std::max(A, B)} != "wx";
    }
    EXPECT_EQ(ReadOnlyOutcomes, 0);
    EXPECT_EQ(Unexpected, 0);
    Shared->~TShared();
    munmap(Memory, sizeof(TShared));
}

// A creation killed before its file took its place leaves that file beside the database; the
// next open for writing or the next creation of the database removes it. Nothing else goes: not
// the file of a creation still under way in another process, not a file whose name only looks
// alike or belongs to another database, not a link.
TEST_F(DiskPageManagerTest, WhatAKilledCreationLeftIsRemovedByTheNextOpenOrCreation) {
    // Live stands for another process's creation still under way; Kept are names that must
    // survive: one character short, a letter g, a suffix after the name, and another database's
    // name.
    const std::string Name = Dir.File("left.skn");
    Create(Name).reset();
    const std::string Live = Name + "-creating-" + std::string(32, 'a');
    const std::vector<std::string> Kept = {
        "left.skn-creating-" + std::string(31, 'b'),
        "left.skn-creating-" + std::string(32, 'g'),
        "left.skn-creating-" + std::string(32, 'c') + ".tmp",
        "other.skn-creating-" + std::string(32, 'd'),
    };
    for (const std::string& File : Kept) WriteWholeFile(Dir.File(File), "x");
    WriteWholeFile(Dir.File("target"), "x");
    // A symbolic link whose name fits the leftover pattern; it must stay, and so must its target.
    const std::string Link = Name + "-creating-" + std::string(32, 'e');
    ASSERT_EQ(symlink(Dir.File("target").c_str(), Link.c_str()), 0);
    // The leftovers a creation makes, other than those above.
    auto Leftovers = [&] {
        std::vector<std::string> Found;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path())) {
            const std::string File = Entry.path().string();
            if (File.rfind(Name + "-creating-", 0) == 0 && File != Live && File != Link &&
                std::find(Kept.begin(), Kept.end(), Entry.path().filename().string()) == Kept.end())
                Found.push_back(File);
        }
        return Found;
    };
    // The leftover is removed once by an open and once by a creation.
    for (const bool ByCreation : {false, true}) {
        SCOPED_TRACE(ByCreation ? "creation" : "open");
        // A creation under way: its creator holds its file exclusively.
        TChildProcess Creator([&](TChildProcess& Parent) {
            const int Handle = OSOpenFile(Live, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                                          TOSFileDisposition::CreateAlways);
            Parent.Send(Handle >= 0 ? 'h' : 'n');
            Parent.Receive();
            return 0;
        });
        ASSERT_EQ(Creator.Receive(), 'h');
        // Killed at its first write, the creation dies after making its file beside the database
        // and before moving it into place, and the child has no exit status.
        TChildProcess Killed([&] {
            OSInjectKill(TOSFileOperation::Write, 1);
            Create(Name);
        });
        EXPECT_EQ(Killed.Wait(), TChildProcess::NoExitStatus);
        // Exactly one new leftover, the file of the killed creation.
        ASSERT_EQ(Leftovers().size(), 1u);
        if (ByCreation)
            Create(Name).reset();
        else
            Open(Name).reset();
        EXPECT_TRUE(Leftovers().empty());
        // Every name that is not the killed creation's file survives the clean-up: the live
        // creation's file, the look-alikes, the link and its target's contents.
        EXPECT_TRUE(OSFileExists(Live)) << "a creation under way lost its file";
        for (const std::string& File : Kept) EXPECT_TRUE(OSFileExists(Dir.File(File))) << File;
        struct stat Info;
        EXPECT_EQ(lstat(Link.c_str(), &Info), 0);
        EXPECT_EQ(ReadWholeFile(Dir.File("target")), "x");
        Creator.Send('q');
        EXPECT_EQ(Creator.Wait(), 0);
    }
    // A file only read from removes nothing.
    TChildProcess Killed([&] {
        OSInjectKill(TOSFileOperation::Write, 1);
        Create(Name);
    });
    Killed.Wait();
    TOpenResult Result;
    Result.ReadOnly = true;
    auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
    // An open asked to be read-only does not remove the leftover the killed creation just made.
    Manager->OpenDatabase(Name, {}, Result.ReadOnly, Result.RepairNeeded, false, Result.MultiUser);
    Manager.reset();
    EXPECT_EQ(Leftovers().size(), 1u);
}
