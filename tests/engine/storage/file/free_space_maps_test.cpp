#include "engine/storage/file/free_space_maps.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "child_process.h"
#include "page_store_fixture.h"

namespace {

using FreeSpaceMapsTest = PageStoreTest;

// The smallest page there is: one data byte, so a PFS page maps 8 pages and, with 2 pages an
// extent, an EAM page maps 4 extents (8 pages). The maps sit at 0, 1, 8, 9, 16, 17, ...
constexpr uint16_t TinyPage = 41;
constexpr uint16_t TinyExtent = 2;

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
    auto Manager = Create(Dir.File("odd.skn"), TinyPage, 1);
    const TSKNDatabaseFreeSpaceManager& Maps = *Manager->FreeSpaceManager();
    // 8 pages a PFS page, 4 pages an EAM page: EAM pages at 1, 4, 9, 12, 17, ...
    EXPECT_EQ(Maps.EAMPageNo(0), 1);
    EXPECT_EQ(Maps.EAMPageNo(1), 4);
    EXPECT_EQ(Maps.EAMPageNo(2), 9);
    EXPECT_TRUE(Maps.IsMapPage(4));
    EXPECT_FALSE(Maps.IsMapPage(5));
    EXPECT_FALSE(Maps.IsMapPage(2));
}

TEST_F(FreeSpaceMapsTest, GrowthStepsOverMapPagesAndNeverEndsOnOne) {
    std::string Name = Dir.File("tiny.skn");
    auto Manager = Create(Name, TinyPage, TinyExtent);
    std::set<int32_t> InUse;
    std::vector<int32_t> Pages;
    std::vector<int32_t> Totals;
    for (int i = 0; i < 13; ++i) {
        Pages.push_back(Allocate(*Manager, InUse));
        const int32_t Total = FileHeader(Name).TotalPageCount;
        if (Totals.empty() || Totals.back() != Total) Totals.push_back(Total);
        ASSERT_TRUE(MapsAreConsistent(Name, InUse)) << "after page " << Pages.back();
    }
    EXPECT_EQ(Pages, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18}));
    // 15 + 2 would end on PFS page 16, 15 + 3 on its EAM page 17: the file grows by 4.
    EXPECT_EQ(Totals, (std::vector<int32_t>{6, 8, 11, 13, 15, 19}));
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

TEST_F(FreeSpaceMapsTest, ShrinkingNeverCutsAGroupsMapsApart) {
    std::string Name = Dir.File("split.skn");
    auto Manager = Create(Name, TinyPage, TinyExtent);
    std::set<int32_t> InUse;
    for (int i = 0; i < 13; ++i) Allocate(*Manager, InUse);
    ASSERT_EQ(FileHeader(Name).TotalPageCount, 19);
    for (int32_t PageNo : {10, 11, 12, 13, 14, 15}) Release(*Manager, InUse, PageNo);
    EXPECT_EQ(FileHeader(Name).TotalPageCount, 19);
    // Now 11 pages after page 7 are free; cutting 10 would leave PFS page 8 without its EAM
    // page 9, so the file keeps 11 pages.
    Release(*Manager, InUse, 18);
    EXPECT_EQ(FileHeader(Name).TotalPageCount, 11);
    EXPECT_TRUE(MapsAreConsistent(Name, InUse));
    EXPECT_EQ(Allocate(*Manager, InUse), 10);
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
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Manager->AddPage(0, ptTableRecord); }, &Message), ecPageAlreadyUsed);
    EXPECT_NE(Message.find("Page: 3 already used"), std::string::npos);
}

TEST_F(FreeSpaceMapsTest, RegrowingOverACutEAMPageBetweenPFSPages) {
    // One page an extent: EAM pages at 1, 4, 9, 12, ... Page 4 is cut off when the file
    // shrinks to 4 pages, and its PFS bit stays set in PFS page 0.
    std::string Name = Dir.File("regrow.skn");
    auto Manager = Create(Name, TinyPage, 1);
    std::set<int32_t> InUse;
    std::vector<int32_t> Pages;
    for (int i = 0; i < 6; ++i) Pages.push_back(Allocate(*Manager, InUse));
    ASSERT_EQ(Pages, (std::vector<int32_t>{2, 3, 5, 6, 7, 10}));
    for (int32_t PageNo : {10, 7, 6, 5}) Release(*Manager, InUse, PageNo);
    ASSERT_EQ(FileHeader(Name).TotalPageCount, 4);
    EXPECT_EQ(Allocate(*Manager, InUse), 5);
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
