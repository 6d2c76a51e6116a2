#include "engine/storage/file/free_space_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "page_store_fixture.h"

namespace {

using FreeSpaceMapsTest = PageStoreTest;

// The smallest page there is: 472 data bytes, so a PFS page maps 3776 pages and an EAM page
// 1888 extents. With 2 pages an extent the EAM group is 3776 pages too, and the maps sit at 0, 1,
// 3776, 3777, 7552, 7553, ...
constexpr uint16_t SmallPage = SKNMinPageSize;
constexpr int32_t SmallPFSGroup = 3776;

// Hands out pages straight from the maps until page Last is in use; the page numbers in order,
// and every page count the file had on the way.
std::vector<int32_t> TakePagesUpTo(TSKNDatabaseFreeSpaceManager& Maps, std::set<int32_t>& InUse,
                                   int32_t Last, std::vector<int32_t>* Totals = nullptr) {
    std::vector<int32_t> Pages;
    while (Pages.empty() || Pages.back() < Last) {
        Pages.push_back(Maps.GetPage());
        InUse.insert(Pages.back());
        if (Totals && (Totals->empty() || Totals->back() != Maps.TotalPageCount()))
            Totals->push_back(Maps.TotalPageCount());
    }
    return Pages;
}

int32_t Allocate(TSKNDiskPageManager& Manager, std::set<int32_t>& InUse) {
    TSKNPage* Page = Manager.AddPage(0, ptTableRecord);
    const int32_t PageNo = Page->PageNo();
    Manager.PutPage(Page);
    Manager.ApplyChanges(0);
    InUse.insert(PageNo);
    return PageNo;
}

void Release(TSKNDiskPageManager& Manager, std::set<int32_t>& InUse, int32_t PageNo) {
    Manager.RemovePage(0, PageNo);
    Manager.ApplyChanges(0);
    InUse.erase(PageNo);
}

// The calls of the file made through the OS seam since a moment.
struct TFileCalls {
    TFileCalls()
        : Read(OSFileCallCount(TOSFileOperation::Read)),
          Write(OSFileCallCount(TOSFileOperation::Write)),
          Size(OSFileCallCount(TOSFileOperation::Size)),
          Lock(OSFileCallCount(TOSFileOperation::Lock)),
          Unlock(OSFileCallCount(TOSFileOperation::Unlock)) {}
    TFileCalls Since() const {
        TFileCalls Now;
        Now.Read -= Read;
        Now.Write -= Write;
        Now.Size -= Size;
        Now.Lock -= Lock;
        Now.Unlock -= Unlock;
        return Now;
    }
    uint64_t Read, Write, Size, Lock, Unlock;
};

}  // namespace

TEST_F(FreeSpaceMapsTest, AnAllocationReadsEachMapPageOnceAndNeverAsksTheSize) {
    for (bool MultiUser : {false, true}) {
        SCOPED_TRACE(MultiUser ? "multi-user" : "single-user");
        const std::string Name = Dir.File(MultiUser ? "shared.skn" : "own.skn");
        Create(Name).reset();
        auto Manager = Open(Name, MultiUser);
        TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
        for (int i = 0; i < 10; ++i) Maps.GetPage();
        const TFileCalls Before;
        constexpr uint64_t Count = 40;
        for (uint64_t i = 0; i < Count; ++i) Maps.GetPage();
        const TFileCalls Made = Before.Since();
        EXPECT_EQ(Made.Size, 0u);
        EXPECT_EQ(Made.Lock, Count) << "the header lock";
        EXPECT_EQ(Made.Unlock, Count);
        // The header; in multi-user mode also the EAM and the PFS page, each once, because
        // another process may have changed them since the header lock was last held.
        if (MultiUser)
            EXPECT_LE(Made.Read, 3 * Count);
        else
            EXPECT_EQ(Made.Read, Count);
        // The PFS bit and the header's last used page; the EAM pair when an extent starts or
        // fills.
        EXPECT_LE(Made.Write, 3 * Count);
        std::set<int32_t> InUse;
        for (int32_t PageNo = 2; PageNo < 52; ++PageNo) InUse.insert(PageNo);
        Manager.reset();
        EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    }
}

TEST_F(FreeSpaceMapsTest, ProcessesSharingAFileSeeEachOthersMaps) {
    const std::string Name = Dir.File("two.skn");
    Create(Name).reset();
    auto A = Open(Name, true);
    auto B = Open(Name, true);
    std::set<int32_t> InUse;
    for (int Round = 0; Round < 30; ++Round) {
        TSKNDiskPageManager& Manager = Round % 3 == 0 ? *B : *A;
        const int32_t PageNo = Manager.FreeSpaceManager()->GetPage();
        EXPECT_TRUE(InUse.insert(PageNo).second) << "page " << PageNo << " handed out twice";
    }
    // A page freed by one is the next the other hands out, though the header did not change
    // in between.
    InUse.insert(B->FreeSpaceManager()->GetPage());
    A->FreeSpaceManager()->FreePage(5);
    InUse.erase(5);
    EXPECT_EQ(B->FreeSpaceManager()->GetPage(), 5);
    InUse.insert(5);
    A.reset();
    B.reset();
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
}

TEST_F(FreeSpaceMapsTest, KeptMapsAreReadAgainWhenTheFileIsOpenedAgain) {
    const std::string Name = Dir.File("reopened.skn");
    auto Manager = Create(Name);
    TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
    ASSERT_EQ(Maps.GetPage(), 2);
    ASSERT_EQ(Maps.GetPage(), 3);
    EXPECT_EQ(Maps.CachedMapPageCount(), 2u);
    // Page 4 is marked in use in the file, by nothing this object did.
    std::string Bytes = ReadWholeFile(Name);
    Bytes[380 + 40] = static_cast<char>(Bytes[380 + 40] | 0x10);
    WriteWholeFile(Name, Bytes);
    // A page read finds the handle no longer answering, so the file is opened again (with no
    // lock held meanwhile).
    OSInjectFault(TOSFileOperation::Read, EIO, 1);
    OSInjectFault(TOSFileOperation::Size, EIO, 1);
    TSKNPage Page(Manager.get());
    Page.SetPageNo(2);
    ASSERT_TRUE(Manager->InternalReadPage(Page));
    EXPECT_EQ(Maps.GetPage(), 5);
    Manager.reset();
    EXPECT_TRUE(MapsAreConsistent(Name, {2, 3, 4, 5}));
}

TEST_F(FreeSpaceMapsTest, TheFirstPageOfANewFileIsTwo) {
    std::string Name = Dir.File("first.skn");
    auto Manager = Create(Name);
    TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
    EXPECT_EQ(Maps.AddPagesStep(), 6);
    EXPECT_EQ(Maps.GetPage(), 2);
    EXPECT_EQ(Maps.TotalPageCount(), 6);
    EXPECT_EQ(Maps.LastUsedPageNo(), 2);
    EXPECT_EQ(Maps.GetPage(), 3);
    EXPECT_EQ(Maps.GetPage(), 4);
    EXPECT_EQ(Maps.GetPage(), 5);
    EXPECT_EQ(Maps.TotalPageCount(), 6);
    // Full: the larger of 6 div 10 and the extent size.
    EXPECT_EQ(Maps.AddPagesStep(), 8);
    EXPECT_EQ(Maps.GetPage(), 6);
    EXPECT_EQ(Maps.TotalPageCount(), 14);
    EXPECT_TRUE(MapsAreConsistent(Name, {2, 3, 4, 5, 6}));
}

TEST_F(FreeSpaceMapsTest, MapPositionsFor4096BytePagesAnd8PagesAnExtent) {
    auto Manager = Create(Dir.File("positions.skn"));
    const TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
    EXPECT_EQ(Maps.PFSPagesAddressed(), 32448);
    EXPECT_EQ(Maps.EAMExtentsAddressed(), 16224);
    EXPECT_EQ(Maps.EAMPagesAddressed(), 129792);
    const struct {
        int32_t PageNo;
        bool IsMap;
    } Cases[] = {{0, true},       {1, true},      {2, false},      {32447, false}, {32448, true},
                 {32449, false},  {64896, true},  {129791, false}, {129792, true}, {129793, true},
                 {129794, false}, {162240, true}, {259584, true},  {259585, true}, {-1, false}};
    for (const auto& Case : Cases)
        EXPECT_EQ(Maps.IsMapPage(Case.PageNo), Case.IsMap) << Case.PageNo;
    EXPECT_EQ(Maps.PFSPageNo(1), 32448);
    EXPECT_EQ(Maps.EAMPageNo(0), 1);
    EXPECT_EQ(Maps.EAMPageNo(1), 129793);
    Maps.CheckPageNoForSystemPages(2);
    EXPECT_EQ(CodeOf([&] { Maps.CheckPageNoForSystemPages(1); }), ecMapPageNotRemovable);
}

TEST_F(FreeSpaceMapsTest, OddExtentsPutEAMPagesBetweenPFSPages) {
    auto Manager = Create(Dir.File("odd.skn"), SmallPage, 1);
    const TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
    // 3776 pages a PFS page, 1888 pages an EAM page: EAM pages at 1, 1888, 3777, 5664, ...
    EXPECT_EQ(Maps.EAMPageNo(0), 1);
    EXPECT_EQ(Maps.EAMPageNo(1), 1888);
    EXPECT_EQ(Maps.EAMPageNo(2), 3777);
    EXPECT_EQ(Maps.EAMPageNo(3), 5664);
    EXPECT_TRUE(Maps.IsMapPage(1888));
    EXPECT_FALSE(Maps.IsMapPage(1889));
    EXPECT_FALSE(Maps.IsMapPage(2));
    EXPECT_TRUE(Maps.IsMapPage(3776));
    EXPECT_TRUE(Maps.IsMapPage(3777));
    EXPECT_FALSE(Maps.IsMapPage(3778));
}

TEST_F(FreeSpaceMapsTest, GrowthStepsOverMapPagesAndNeverEndsOnOne) {
    struct TCase {
        uint16_t Extent;
        std::vector<int32_t> MapPages;  // of the second group
        int32_t Before;                 // the page count the growth over them starts from
        int32_t After;
    };
    const TCase Cases[] = {
        // The step of 367 holds the second group's PFS and EAM pages.
        {2, {3776, 3777}, 3679, 4046},
        // 10 pages an extent put the second EAM page far away; 3434 + 343 would end on PFS
        // page 3776, so the file grows by one page more.
        {10, {3776}, 3434, 3778},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Extent);
        const std::string Name = Dir.File("grow" + std::to_string(Case.Extent) + ".skn");
        auto Manager = Create(Name, SmallPage, Case.Extent);
        TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
        std::set<int32_t> InUse;
        std::vector<int32_t> Totals;
        TakePagesUpTo(Maps, InUse, Case.Before - 1, &Totals);
        ASSERT_EQ(Totals.back(), Case.Before);
        size_t HandedOut = InUse.size();
        while (Totals.back() <= Case.After) {
            const size_t Growths = Totals.size();
            const int32_t PageNo = Maps.GetPage();
            ASSERT_TRUE(InUse.insert(PageNo).second) << "page " << PageNo << " handed out twice";
            ASSERT_EQ(++HandedOut, InUse.size());
            for (int32_t MapPage : {0, 1}) ASSERT_NE(PageNo, MapPage);
            for (int32_t MapPage : Case.MapPages) ASSERT_NE(PageNo, MapPage);
            if (Totals.back() != Maps.TotalPageCount()) Totals.push_back(Maps.TotalPageCount());
            if (Totals.size() > Growths) {
                ASSERT_TRUE(MapsAreConsistent(Name, InUse)) << "after page " << PageNo;
            }
        }
        const auto From = std::find(Totals.begin(), Totals.end(), Case.Before);
        ASSERT_TRUE(From != Totals.end() && From + 1 != Totals.end());
        EXPECT_EQ(*(From + 1), Case.After);
        for (int32_t Total : Totals)
            EXPECT_TRUE(std::find(Case.MapPages.begin(), Case.MapPages.end(), Total - 1) ==
                        Case.MapPages.end())
                << Total;
    }
}

TEST_F(FreeSpaceMapsTest, FreedPagesAreReusedAndFreeingTwiceIsRefused) {
    std::string Name = Dir.File("reuse.skn");
    auto Manager = Create(Name);
    std::set<int32_t> InUse;
    for (int i = 0; i < 3; ++i) Allocate(*Manager, InUse);
    Release(*Manager, InUse, 3);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Manager->FreeSpaceManager()->FreePage(3); }, &Message),
              ecPageAlreadyFree);
    EXPECT_NE(Message.find("Page: 3 already free"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Manager->FreeSpaceManager()->FreePage(1); }), ecMapPageNotRemovable);
    EXPECT_EQ(Allocate(*Manager, InUse), 3);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    EXPECT_TRUE(Manager->FreeSpaceManager()->GetPageUsageFromPFS(3));
    EXPECT_FALSE(Manager->FreeSpaceManager()->GetPageUsageFromPFS(5));
}

TEST_F(FreeSpaceMapsTest, FreeingTheOnlyPageKeepsASmallFile) {
    std::string Name = Dir.File("only.skn");
    auto Manager = Create(Name);
    std::set<int32_t> InUse;
    Allocate(*Manager, InUse);
    Release(*Manager, InUse, 2);
    // Six free pages at the end are fewer than the step of 8.
    EXPECT_EQ(FileHeader(Name).LastUsedPageNo, -1);
    EXPECT_EQ(FileHeader(Name).TotalPageCount, 6);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    EXPECT_EQ(Allocate(*Manager, InUse), 2);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
}

TEST_F(FreeSpaceMapsTest, TheTailShrinksByTheStep) {
    std::string Name = Dir.File("shrink.skn");
    auto Manager = Create(Name);
    std::set<int32_t> InUse;
    for (int i = 0; i < 40; ++i) Allocate(*Manager, InUse);
    const int32_t Total = FileHeader(Name).TotalPageCount;
    ASSERT_EQ(Total, 46);  // 6, 14, 22, 30, 38, 46
    for (int32_t PageNo = 41; PageNo >= 25; --PageNo) Release(*Manager, InUse, PageNo);
    // Each time 8 free pages gather at the end they are cut: 46 -> 38 -> 30.
    EXPECT_EQ(FileHeader(Name).TotalPageCount, 30);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
}

TEST_F(FreeSpaceMapsTest, ShrinkingNeverEndsTheFileOnAMapPage) {
    // 215 pages an extent put no EAM page near PFS page 3776. With 4196 pages the step is 419:
    // cutting 419 would leave PFS page 3776 last, so only 418 go and free page 3777 stays.
    // Pages 3655 to 3775 are never handed out here: their extent reaches into PFS page 3776's
    // group, and the search answers the lowest free page of that later PFS page.
    const std::string Name = Dir.File("split.skn");
    auto Manager = Create(Name, SmallPage, 215);
    TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
    std::set<int32_t> InUse;
    TakePagesUpTo(Maps, InUse, 4195);
    ASSERT_EQ(Maps.TotalPageCount(), 4196);
    for (int32_t PageNo = 4195; PageNo >= 3778; --PageNo) {
        Maps.FreePage(PageNo);
        InUse.erase(PageNo);
    }
    EXPECT_EQ(FileHeader(Name).TotalPageCount, 4196) << "418 free pages are fewer than a step";
    Maps.FreePage(3777);
    InUse.erase(3777);
    EXPECT_EQ(FileHeader(Name).TotalPageCount, 3778);
    EXPECT_EQ(FileHeader(Name).LastUsedPageNo, 3654);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    EXPECT_EQ(Maps.GetPage(), 3777);
    InUse.insert(3777);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
}

TEST_F(FreeSpaceMapsTest, DamagedMapsAndHeadersAreReported) {
    std::string Name = Dir.File("damaged.skn");
    auto Manager = Create(Name);
    std::set<int32_t> InUse;
    for (int i = 0; i < 4; ++i) Allocate(*Manager, InUse);

    std::string Message;
    uint8_t RecordType[2] = {ptTableRecord, 0};
    Manager->WritePageRegion(RecordType, 1, 8, 2);
    EXPECT_EQ(CodeOf([&] { Manager->AddPage(0, ptTableRecord); }, &Message),
              ecFreePageSearchMapNotRead);
    EXPECT_NE(Message.find("Found 'TableRecord Page', but expecting: 'EAM Page'"),
              std::string::npos);
    Manager->WritePageRegion(RecordType, 0, 8, 2);
    EXPECT_EQ(CodeOf([&] { Manager->FreeSpaceManager()->FreePage(2); }),
              ecPageUsageUpdateMapNotRead);

    ChangeFileHeader(Name, [](TSKNDBHeader& H) { H.LastUsedPageNo = H.TotalPageCount; });
    EXPECT_EQ(CodeOf([&] { Manager->AddPage(0, ptTableRecord); }), ecDatabaseFormatInvalid);
}

TEST_F(FreeSpaceMapsTest, APageMarkedUsedByDamageIsNotHandedOutTwice) {
    std::string Name = Dir.File("twice.skn");
    auto Manager = Create(Name);
    std::set<int32_t> InUse;
    Allocate(*Manager, InUse);  // page 2 of 6
    uint8_t Bits = 0x3F;        // pages 3, 4 and 5 marked in use by damage
    Manager->WritePageRegion(&Bits, 0, 40, 1);
    // Growth passes the marked pages by and counts them as used: the last used page is the
    // one handed out after them.
    EXPECT_EQ(Allocate(*Manager, InUse), 6);
    Manager.reset();
    EXPECT_TRUE(MapsAreConsistent(Name, {2, 3, 4, 5, 6}));
}

// An allocation writes the header (its last used page) and then the page's bit, with no flush
// between: after a power loss the bit may be on the disk and the header not. The next writer
// neither fails nor hands the page out again.
TEST_F(FreeSpaceMapsTest, AnAllocationWhoseHeaderWasLostToAPowerLossMisleadsNoLaterOne) {
    std::string Name = Dir.File("power.skn");
    std::set<int32_t> InUse;
    std::string HeaderBefore;
    {
        auto Manager = Create(Name);
        for (int i = 0; i < 3; ++i) Allocate(*Manager, InUse);  // pages 2, 3 and 4 of 6
        HeaderBefore = ReadWholeFile(Name).substr(0, SKNDatabaseHeaderSize);
        EXPECT_EQ(Allocate(*Manager, InUse), 5);  // the file's last page: its extent is full
    }
    // The header as it was before the last allocation, its bit as written.
    std::string Bytes = ReadWholeFile(Name);
    Bytes.replace(0, HeaderBefore.size(), HeaderBefore);
    WriteWholeFile(Name, Bytes);
    ASSERT_EQ(FileHeader(Name).LastUsedPageNo, 4);
    {
        auto Manager = Open(Name);
        EXPECT_EQ(Allocate(*Manager, InUse), 6);
    }
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
}

// The same when that allocation grew the file: the header and the file's new end may both be
// lost while the bit past the old end, in a map page the file holds, is on the disk. Growth
// passes such a bit by as it passes one below the old end. A file marked as changed by a writer
// that never closed it cleanly (as every writer's file is from its first change) has the bit
// cleared by its opener instead, since nothing is held there: the page is handed out again.
TEST_F(FreeSpaceMapsTest, AGrowthWhoseHeaderWasLostToAPowerLossMisleadsNoLaterOne) {
    for (const bool Marked : {false, true}) {
        SCOPED_TRACE(Marked ? "marked" : "not marked");
        std::string Name = Dir.File(Marked ? "grown-marked.skn" : "grown.skn");
        std::set<int32_t> InUse;
        std::string HeaderBefore;
        int64_t SizeBefore = 0;
        {
            auto Manager = Create(Name);
            for (int i = 0; i < 4; ++i) Allocate(*Manager, InUse);  // pages 2 to 5 of 6
            HeaderBefore = ReadWholeFile(Name).substr(0, SKNDatabaseHeaderSize);
            SizeBefore = static_cast<int64_t>(ReadWholeFile(Name).size());
            EXPECT_EQ(Allocate(*Manager, InUse), 6);  // past the old end: the file grows
        }
        std::string Bytes = ReadWholeFile(Name);
        Bytes.replace(0, HeaderBefore.size(), HeaderBefore);
        Bytes.resize(static_cast<size_t>(SizeBefore));
        WriteWholeFile(Name, Bytes);
        ChangeFileHeader(Name, [&](TSKNDBHeader& Header) {
            Header.Reserved[SKNChangesUnderWayByte] = Marked ? SKNChangesUnderWayMark : 0;
        });
        ASSERT_EQ(FileHeader(Name).TotalPageCount, 6);
        {
            auto Manager = Open(Name);
            EXPECT_EQ(CodeOf([&] { EXPECT_EQ(Allocate(*Manager, InUse), Marked ? 6 : 7); }), 0);
        }
        EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    }
}

TEST_F(FreeSpaceMapsTest, RegrowingOverACutEAMPageBetweenPFSPages) {
    // One page an extent: EAM pages at 1, 1888, 3777, 5664, 7552 + 1, 9440, ... With 10488 pages
    // the step is 1048, and freeing every page after 9439 at once cuts exactly one step: EAM
    // page 9440 goes with the end of the file, and its PFS bit stays set in PFS page 7552.
    const std::string Name = Dir.File("regrow.skn");
    auto Manager = Create(Name, SmallPage, 1);
    TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
    std::set<int32_t> InUse;
    TakePagesUpTo(Maps, InUse, 10487);
    ASSERT_EQ(Maps.TotalPageCount(), 10488);
    ASSERT_EQ(Maps.EAMPageNo(5), 9440);
    for (int32_t PageNo = 9441; PageNo <= 10487; ++PageNo) {
        Maps.FreePage(PageNo);
        InUse.erase(PageNo);
    }
    ASSERT_EQ(FileHeader(Name).TotalPageCount, 9440);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    EXPECT_EQ(Maps.GetPage(), 9441);
    InUse.insert(9441);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
}

TEST_F(FreeSpaceMapsTest, AHeaderThatCallsAFileInUseEmptyIsRefused) {
    // With no page in use the maps start over; a damaged header saying so over pages in use
    // would have their bits wiped and page 2 handed out a second time.
    std::string Name = Dir.File("claim.skn");
    auto Manager = Create(Name);
    std::set<int32_t> InUse;
    for (int i = 0; i < 3; ++i) Allocate(*Manager, InUse);
    ChangeFileHeader(Name, [](TSKNDBHeader& H) { H.LastUsedPageNo = -1; });
    const std::string Before = ReadWholeFile(Name);
    EXPECT_EQ(CodeOf([&] { Manager->FreeSpaceManager()->GetPage(); }), ecDatabaseFormatInvalid);
    EXPECT_TRUE(ReadWholeFile(Name) == Before) << "the file is left as it was";
    // Truly empty, the file grows from its maps again.
    ChangeFileHeader(Name, [](TSKNDBHeader& H) { H.LastUsedPageNo = 4; });
    for (int32_t PageNo : {4, 3, 2}) Release(*Manager, InUse, PageNo);
    EXPECT_EQ(FileHeader(Name).LastUsedPageNo, -1);
    EXPECT_EQ(Allocate(*Manager, InUse), 2);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
}

// A writer killed at any write of taking a page (the file growing or not) or of giving back
// one it took: the next writer, in another process, takes its page without 30425, and the maps
// then hold exactly the pages in use, plus at most the dead writer's page when its bit reached
// the file before the kill. Before the header was written first, a kill between a page's bit
// and the header left that page in use above the last used page, and the next growth handed
// it out again.
TEST_F(FreeSpaceMapsTest, AWriterKilledWhileTakingOrGivingBackAPageLeavesTheNextOneSound) {
    const struct {
        const char* Name;
        int Committed;  // pages committed before
        bool GiveBack;
    } Cases[] = {{"growing a new file", 0, false},
                 {"a free page above the last used one", 1, false},
                 {"growing a full file", 4, false},
                 {"giving back a page taken", 2, true}};
    const std::string Name = Dir.File("taking.skn");
    const std::string Copy = Dir.File("copy.skn");
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::set<int32_t> Committed;
        {
            auto Manager = Create(Name);
            for (int i = 0; i < Case.Committed; ++i) Allocate(*Manager, Committed);
        }
        const std::string Before = ReadWholeFile(Name);
        // The page the writer takes, found on a copy.
        WriteWholeFile(Copy, Before);
        const int32_t Taken = [&] {
            auto Manager = Open(Copy);
            TSKNPage* Page = Manager->AddPage(0, ptTableRecord);
            const int32_t PageNo = Page->PageNo();
            Manager->PutPage(Page);
            Manager->CancelChanges(0);
            return PageNo;
        }();
        for (const int64_t Partial : {int64_t{0}, int64_t{2048}}) {
            bool Completed = false;
            for (int Skip = 0; !Completed; ++Skip) {
                SCOPED_TRACE(Skip);
                WriteWholeFile(Name, Before);
                TChildProcess Writer([&](TChildProcess& Parent) {
                    auto Manager = Open(Name);
                    if (Case.GiveBack) {
                        TSKNPage* Page = Manager->AddPage(0, ptTableRecord);
                        Manager->PutPage(Page);
                        OSInjectKill(TOSFileOperation::Write, Skip, Partial);
                        Manager->CancelChanges(0);
                    } else {
                        OSInjectKill(TOSFileOperation::Write, Skip, Partial);
                        TSKNPage* Page = Manager->AddPage(0, ptTableRecord);
                        Manager->PutPage(Page);
                    }
                    Parent.Send('d');
                    OSClearFaults();
                    Manager->CancelChanges(0);
                });
                Completed = Writer.Receive() == 'd';
                Writer.Wait();
                std::set<int32_t> InUse = Committed;
                {
                    auto Manager = Open(Name);
                    ASSERT_EQ(CodeOf([&] { Allocate(*Manager, InUse); }), 0);
                }
                std::set<int32_t> WithTaken = InUse;
                WithTaken.insert(Taken);
                EXPECT_TRUE(MapsAreConsistent(Name, InUse) || MapsAreConsistent(Name, WithTaken))
                    << MapsAreConsistent(Name, InUse).message();
                ASSERT_FALSE(HasFailure());
                ASSERT_LT(Skip, 50);
            }
        }
    }
}
