#include "engine/storage/file/page_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "page_store_fixture.h"
#include "switch_scope.h"

namespace {

// A page store in memory that counts what the cache asks of it.
class TTestStore : public TSKNPageManager {
public:
    explicit TTestStore(uint16_t PageSize = 128) { SetPageSizes(PageSize, SKNPageHeaderSize); }

    void InternalAddPage(TSKNPage& Page) override {
        int32_t No = 1;
        while (Used.count(No)) ++No;
        Used.insert(No);
        Page.SetPageNo(No);
        Page.AllocPageBuffer();
    }
    void InternalRemovePage(int32_t PageNo) override {
        if (FailRemovalOf == PageNo) throw ESKNException(ecPageNotAddressable, "removal failed");
        Removed.push_back(PageNo);
        Used.erase(PageNo);
        Images.erase(PageNo);
    }
    bool InternalReadPage(TSKNPage& Page) override {
        ++Reads;
        auto It = Images.find(Page.PageNo());
        if (ThrowingReads) throw ESKNException(ecPageDecryptionFailed, "read refused");
        if (FailReads || It == Images.end()) return false;
        if (SharedBuffer != nullptr)
            Page.SetPageBuffer(SharedBuffer, false);
        else if (Page.PageBuffer() == nullptr)
            Page.AllocPageBuffer();
        std::memcpy(Page.PageBuffer(), It->second.data(), PageSize());
        Page.SetReloaded(true);
        return true;
    }
    void InternalWritePage(TSKNPage& Page) override {
        if (Writes == FailingWrite) throw ESKNException(ecPageNotWritten, "write refused");
        ++Writes;
        WriteOrder.push_back(Page.PageNo());
        Images[Page.PageNo()].assign(Page.PageBuffer(), Page.PageBuffer() + PageSize());
    }
    int32_t InternalReadPageState(int32_t PageNo) override {
        ++StateReads;
        auto It = Images.find(PageNo);
        return It == Images.end() ? SKNReleasedPageState
                                  : DecodeInt32(It->second.data() + PageHeaderStateOffset);
    }

    // A committed page of the given type whose data bytes all hold Fill.
    void Seed(int32_t PageNo, uint16_t PageType, uint8_t Fill, int32_t State = 1) {
        std::vector<uint8_t> Image(PageSize(), Fill);
        TSKNDiskPageHeader Header;
        Header.PageType = PageType;
        Header.State = State;
        EncodePageHeader(Header, Image.data());
        Images[PageNo] = Image;
        Used.insert(PageNo);
    }
    uint8_t StoredByte(int32_t PageNo) { return Images.at(PageNo)[SKNPageHeaderSize]; }
    // The numbers of the cached pages, least recently used first.
    std::vector<int32_t> CachedByUse() {
        std::vector<int32_t> Numbers;
        for (TSKNPage* Page = FSharedPages->FirstByLRU(); Page != nullptr;
             Page = FSharedPages->NextByLRU())
            Numbers.push_back(Page->PageNo());
        return Numbers;
    }

    std::map<int32_t, std::vector<uint8_t>> Images;
    std::set<int32_t> Used;
    std::vector<int32_t> Removed;
    std::vector<int32_t> WriteOrder;
    int Reads = 0;
    int Writes = 0;
    int StateReads = 0;
    bool FailReads = false;
    bool ThrowingReads = false;
    // Where every page read is shown, as a store that keeps its pages in memory shows them.
    uint8_t* SharedBuffer = nullptr;
    int32_t FailRemovalOf = -1;
    // The write that fails (counted from 0); -1 for none.
    int FailingWrite = -1;
};

void SetReleaseCheckByHeldCount(bool On) { SKNReleaseCheckByHeldCount.store(On); }

// Takes a page, changes its first data byte and gives it back dirty.
void Change(TSKNPageManager& Manager, int32_t SessionID, int32_t PageNo, uint8_t Value) {
    TSKNPage* Page = Manager.GetPage(SessionID, PageNo, SKNAnyPageType, false);
    Page->PageData()[0] = Value;
    Page->SetIsDirty(true);
    Manager.PutPage(Page);
}

uint8_t Look(TSKNPageManager& Manager, int32_t SessionID, int32_t PageNo,
             bool Synchronize = false) {
    TSKNPageHolder Page(Manager, Manager.GetPage(SessionID, PageNo, SKNAnyPageType, Synchronize));
    return Page->PageData()[0];
}

// The clean pages giving way to the changed pages in memory switched on or off for a scope.
struct TGiveWay {
    explicit TGiveWay(bool On) : Saved(SKNCleanPagesGiveWay.load()) { SKNCleanPagesGiveWay = On; }
    ~TGiveWay() { SKNCleanPagesGiveWay = Saved; }
    TGiveWay(const TGiveWay&) = delete;
    TGiveWay& operator=(const TGiveWay&) = delete;
    bool Saved;
};

}  // namespace

// Pages ---------------------------------------------------------------------------------------

TEST(PageTest, NewBufferCarriesTheHeaderDefaults) {
    TTestStore Store;
    TSKNPage Page(&Store);
    EXPECT_EQ(Page.PageNo(), -1);
    EXPECT_TRUE(Page.OwnBuffer());
    EXPECT_TRUE(Page.EncryptionEnabled());
    Page.AllocPageBuffer();
    TSKNDiskPageHeader Header = Page.PageHeader();
    EXPECT_EQ(std::memcmp(Header.Signature.data(), "SKNP", 4), 0);
    EXPECT_EQ(Header.State, 0);
    EXPECT_EQ(Header.PageType, ptUnknown);
    EXPECT_EQ(Header.NextPageNo, -1);
    EXPECT_EQ(Header.ObjectID, -1);
    EXPECT_EQ(Header.RecordID, (TSKNPageItemID{-1, 0}));
    EXPECT_EQ(Page.PageDataSize(), 128 - 40);
    EXPECT_EQ(Page.PageData(), Page.PageBuffer() + 40);
    for (int i = 0; i < Page.PageDataSize(); ++i) ASSERT_EQ(Page.PageData()[i], 0);
}

TEST(PageTest, EnlargePageBuffer) {
    TTestStore Store;
    TSKNPage Page(&Store);
    EXPECT_EQ(CodeOf([&] { Page.EnlargePageBuffer(200); }), ecPageBufferMissing);
    Page.AllocPageBuffer();
    Page.PageData()[0] = 0x5A;
    EXPECT_EQ(CodeOf([&] { Page.EnlargePageBuffer(127); }), ecPageBufferShrunk);
    Page.EnlargePageBuffer(200);
    EXPECT_EQ(Page.PageData()[0], 0x5A);
    EXPECT_EQ(GlobalMemoryManager->GetMemoryBufferSize(Page.PageBuffer()), 200);

    // A buffer the page does not own is copied into one it owns.
    uint8_t Foreign[128] = {};
    Foreign[50] = 9;
    TSKNPage Borrowing(&Store);
    Borrowing.SetPageBuffer(Foreign, false);
    Borrowing.EnlargePageBuffer(300);
    EXPECT_TRUE(Borrowing.OwnBuffer());
    EXPECT_NE(Borrowing.PageBuffer(), Foreign);
    EXPECT_EQ(Borrowing.PageBuffer()[50], 9);
}

TEST(PageTest, TableStatesPerSession) {
    TTestStore Store;
    TSKNPage Page(&Store);
    int32_t State = 0;
    EXPECT_FALSE(Page.GetTableState(-2, State));
    Page.SetTableState(3, 44);
    EXPECT_TRUE(Page.GetTableState(3, State));
    EXPECT_EQ(State, 44);
    EXPECT_FALSE(Page.GetTableState(1, State));  // grown, not assigned
    Page.SetTableState(-2, 5);
    EXPECT_TRUE(Page.GetTableState(-2, State));
    EXPECT_EQ(State, 5);
}

// Sorted page list ----------------------------------------------------------------------------

TEST(SortedPageListTest, KeepsPageNumberOrderAndReportsMisuse) {
    TTestStore Store;
    TSKNSortedPageList List;
    EXPECT_EQ(CodeOf([&] { List.Delete(5); }), ecSortedPageListEmpty);
    for (int32_t No : {9, 3, 7, 1}) {
        auto Page = std::make_unique<TSKNPage>(&Store);
        Page->SetPageNo(No);
        List.Insert(std::move(Page));
    }
    ASSERT_EQ(List.Count(), 4);
    EXPECT_EQ(List.Item(0)->PageNo(), 1);
    EXPECT_EQ(List.Item(3)->PageNo(), 9);
    EXPECT_EQ(List.Find(7)->PageNo(), 7);
    EXPECT_EQ(List.Find(8), nullptr);
    EXPECT_EQ(List.AllocBy, 2000);
    EXPECT_EQ(List.AllocItemCount, 2000);

    std::string Message;
    EXPECT_EQ(CodeOf([&] { List.Delete(5); }, &Message), ecSortedPageNotFound);
    EXPECT_NE(Message.find("element not found, key = 5, itemCount = 4"), std::string::npos);
    std::unique_ptr<TSKNPage> Taken = List.Delete(3);
    EXPECT_EQ(Taken->PageNo(), 3);
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(CodeOf([&] { List.UpdateLRU(Taken.get()); }), ecRecentPageNotFound);

    // Least recently used: 9 was inserted first, then 7, then 1; touching 9 makes 7 oldest.
    List.UpdateLRU(List.Find(9));
    EXPECT_EQ(List.FirstByLRU()->PageNo(), 7);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 1);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 9);
    EXPECT_EQ(List.NextByLRU(), nullptr);
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.FirstByLRU(), nullptr);
}

TEST(SortedPageListTest, TheWalkByUseSurvivesPagesTouchedAndTakenOutOnTheWay) {
    TTestStore Store;
    TSKNSortedPageList List;
    for (int32_t No : {5, 1, 4, 2, 3}) {
        auto Page = std::make_unique<TSKNPage>(&Store);
        Page->SetPageNo(No);
        List.Insert(std::move(Page));
    }
    // In order of use: 5 1 4 2 3.
    EXPECT_EQ(List.FirstByLRU()->PageNo(), 5);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 1);
    // The page just answered is taken out: the walk goes on after it.
    List.Delete(1);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 4);
    // The page just answered is touched: it becomes the most recently used, and the walk
    // still goes on with the pages used after it, then meets it again at the end.
    List.UpdateLRU(List.Find(4));
    EXPECT_EQ(List.NextByLRU()->PageNo(), 2);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 3);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 4);
    EXPECT_EQ(List.NextByLRU(), nullptr);
    EXPECT_EQ(List.FirstByLRU()->PageNo(), 5);
    // A list cut short frees the pages at its end and forgets them in the order of use too.
    List.SetSize(2);  // pages 2 and 3 remain
    EXPECT_EQ(List.FirstByLRU()->PageNo(), 2);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 3);
    EXPECT_EQ(List.NextByLRU(), nullptr);
}

// A page made the oldest is met first by the walk in order of use, the one made oldest last
// before the others; a page made oldest while the walk stands on it is not met again.
TEST(SortedPageListTest, APageMadeOldestIsMetFirstByTheWalkByUse) {
    TTestStore Store;
    TSKNSortedPageList List;
    for (int32_t No : {1, 2, 3, 4}) {
        auto Page = std::make_unique<TSKNPage>(&Store);
        Page->SetPageNo(No);
        List.Insert(std::move(Page));
    }
    auto ByUse = [&] {
        std::vector<int32_t> Numbers;
        for (TSKNPage* Page = List.FirstByLRU(); Page != nullptr; Page = List.NextByLRU())
            Numbers.push_back(Page->PageNo());
        return Numbers;
    };
    List.MakeOldest(List.Find(3));
    EXPECT_EQ(ByUse(), (std::vector<int32_t>{3, 1, 2, 4}));
    List.MakeOldest(List.Find(4));
    EXPECT_EQ(ByUse(), (std::vector<int32_t>{4, 3, 1, 2}));
    List.MakeOldest(List.Find(4));
    EXPECT_EQ(ByUse(), (std::vector<int32_t>{4, 3, 1, 2}));
    List.UpdateLRU(List.Find(4));
    EXPECT_EQ(ByUse(), (std::vector<int32_t>{3, 1, 2, 4}));
    EXPECT_EQ(List.FirstByLRU()->PageNo(), 3);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 1);
    List.MakeOldest(List.Find(1));
    EXPECT_EQ(List.NextByLRU()->PageNo(), 2);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 4);
    EXPECT_EQ(List.NextByLRU(), nullptr);
    EXPECT_EQ(ByUse(), (std::vector<int32_t>{1, 3, 2, 4}));
    // The only page of a list is its oldest already.
    List.SetSize(1);
    List.MakeOldest(List.Find(1));
    EXPECT_EQ(ByUse(), (std::vector<int32_t>{1}));
}

// A dirty list empties at every commit; its places must survive for the next one, and the
// emptied list must work as a new one.
TEST(SortedPageListTest, EmptyingKeepsThePlacesForTheNextFill) {
    TTestStore Store;
    TSKNSortedPageList List;
    auto Fill = [&](std::initializer_list<int32_t> Numbers) {
        for (int32_t No : Numbers) {
            auto Page = std::make_unique<TSKNPage>(&Store);
            Page->SetPageNo(No);
            List.Insert(std::move(Page));
        }
    };
    Fill({8, 2, 6});
    const int32_t* Keys = List.KeyItems.data();
    const int32_t Places = List.AllocItemCount;
    for (int32_t i = 0; i < List.Count(); ++i) List.TakeAt(i);
    List.RemoveFirst(List.Count());
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.FirstByLRU(), nullptr);
    EXPECT_EQ(List.Find(2), nullptr);

    Fill({5, 1});
    List.SetSize(0);  // pages still held are freed and forgotten
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.FirstByLRU(), nullptr);

    Fill({9, 3, 7});
    EXPECT_EQ(List.AllocItemCount, Places);
    EXPECT_EQ(List.KeyItems.data(), Keys) << "the places were released and built again";
    ASSERT_EQ(List.Count(), 3);
    EXPECT_EQ(List.Item(0)->PageNo(), 3);
    EXPECT_EQ(List.Item(2)->PageNo(), 9);
    EXPECT_EQ(List.Find(2), nullptr);
    EXPECT_EQ(List.FirstByLRU()->PageNo(), 9);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 3);
    EXPECT_EQ(List.NextByLRU()->PageNo(), 7);
    EXPECT_EQ(List.NextByLRU(), nullptr);
}

namespace {

void SetCachedPagesHashed(bool On) { SKNCachedPagesHashed.store(On); }

void RandomRunAgreesWithAPlainModel() {
    TTestStore Store;
    TSKNSortedPageList List;
    std::map<int32_t, bool> Keys;
    std::list<int32_t> ByUse;  // least recently used first
    std::mt19937 Random(43);
    auto Pick = [&](int32_t Bound) {
        return static_cast<int32_t>(Random() % static_cast<uint32_t>(Bound));
    };
    auto Forget = [&](int32_t No) {
        Keys.erase(No);
        ByUse.remove(No);
    };
    for (int Step = 0; Step < 6000; ++Step) {
        const int32_t No = 1 + Pick(400);
        const int32_t Op = Pick(100);
        if (Op < 50) {
            if (Keys.count(No) == 0) {
                auto Page = std::make_unique<TSKNPage>(&Store);
                Page->SetPageNo(No);
                List.Insert(std::move(Page));
                Keys[No] = true;
                ByUse.push_back(No);
            } else {
                std::unique_ptr<TSKNPage> Taken = List.Delete(No);
                ASSERT_NE(Taken, nullptr);
                ASSERT_EQ(Taken->PageNo(), No);
                Forget(No);
            }
        } else if (Op < 80) {
            if (Keys.count(No) != 0) {
                List.UpdateLRU(List.Find(No));
                ByUse.remove(No);
                ByUse.push_back(No);
            } else {
                ASSERT_EQ(CodeOf([&] { List.Delete(No); }),
                          Keys.empty() ? ecSortedPageListEmpty : ecSortedPageNotFound);
            }
        } else if (Op < 92 && !Keys.empty()) {
            // The first pages leave in page-number order, as a commit settles them.
            const int32_t Count = 1 + Pick(std::min<int32_t>(static_cast<int32_t>(Keys.size()), 5));
            for (int32_t i = 0; i < Count; ++i) {
                std::unique_ptr<TSKNPage> Taken = List.TakeAt(i);
                ASSERT_EQ(Taken->PageNo(), Keys.begin()->first);
                Forget(Keys.begin()->first);
            }
            List.RemoveFirst(Count);
        } else if (Op < 98 && !Keys.empty()) {
            const int32_t Keep = Pick(static_cast<int32_t>(Keys.size()));
            List.SetSize(Keep);
            while (static_cast<int32_t>(Keys.size()) > Keep) Forget(std::prev(Keys.end())->first);
        } else if (Op == 99) {
            List.Clear();
            Keys.clear();
            ByUse.clear();
        }

        ASSERT_EQ(List.Count(), static_cast<int32_t>(Keys.size())) << "step " << Step;
        int32_t Index = 0;
        for (const auto& Entry : Keys) {
            ASSERT_EQ(List.Item(Index)->PageNo(), Entry.first) << "step " << Step;
            ++Index;
        }
        for (int32_t Probe : {No - 1, No, No + 1}) {
            TSKNPage* Found = List.Find(Probe);
            if (Keys.count(Probe) != 0) {
                ASSERT_NE(Found, nullptr) << "step " << Step << " page " << Probe;
                ASSERT_EQ(Found->PageNo(), Probe);
            } else {
                ASSERT_EQ(Found, nullptr) << "step " << Step << " page " << Probe;
            }
        }
        std::vector<int32_t> Walk;
        for (TSKNPage* Page = List.FirstByLRU(); Page != nullptr; Page = List.NextByLRU())
            Walk.push_back(Page->PageNo());
        ASSERT_EQ(Walk, std::vector<int32_t>(ByUse.begin(), ByUse.end())) << "step " << Step;
    }
}

}  // namespace

// A long random run of inserts, deletes, touches, cuts and emptyings, checked after every step
// against a plain ordered map (page-number order, lookups) and a plain list (order of use),
// once with pages found through the hash of their numbers and once by the search of the sorted
// ones.
TEST(SortedPageListTest, ARandomRunAgreesWithAPlainModel) {
    for (const bool Hashed : {true, false}) {
        SCOPED_TRACE(Hashed ? "found through the hash" : "found by the search");
        const TSwitchScope<SetCachedPagesHashed> Switch(Hashed);
        const int64_t HashedBefore = SKNCachedPagesHashedRuns;
        RandomRunAgreesWithAPlainModel();
        EXPECT_EQ(SKNCachedPagesHashedRuns > HashedBefore, Hashed);
    }
}

// The page cache ------------------------------------------------------------------------------

TEST(PageCacheTest, SessionMinusOneIsRefusedBeforeAnyLookup) {
    TTestStore Store;
    EXPECT_EQ(CodeOf([&] { Store.GetPage(-1, 7, SKNAnyPageType, false); }), ecPageSessionInvalid);
    EXPECT_EQ(Store.Reads, 0);
}

TEST(PageCacheTest, SessionsSeeTheirOwnChangesAndOthersCommittedOnes) {
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a');
    Change(Store, 1, 7, 'b');
    EXPECT_EQ(Look(Store, 1, 7), 'b');
    EXPECT_EQ(Look(Store, 2, 7), 'a');
    EXPECT_EQ(Store.StoredByte(7), 'a');

    Store.ApplyChanges(1);
    EXPECT_EQ(Store.StoredByte(7), 'b');
    // The copy session 2 had read is retired by the commit.
    EXPECT_EQ(Look(Store, 2, 7), 'b');
    EXPECT_EQ(Look(Store, 1, 7), 'b');
}

TEST(PageCacheTest, CancelRestoresTheCommittedImage) {
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a');
    Change(Store, 1, 7, 'b');
    TSKNPage* Added = Store.AddPage(1, ptTableBlob);
    const int32_t AddedNo = Added->PageNo();
    Store.PutPage(Added);
    ASSERT_EQ(Store.FindSessionInfo(1)->AddedPageNumbers.ItemCount, 1);

    const int ReadsBefore = Store.Reads;
    Store.CancelChanges(1);
    EXPECT_EQ(Store.Removed, std::vector<int32_t>{AddedNo});
    EXPECT_EQ(Store.FindSessionInfo(1)->DirtyPages->Count(), 0);
    EXPECT_EQ(Store.FindSessionInfo(1)->AddedPageNumbers.ItemCount, 0);
    EXPECT_EQ(Look(Store, 1, 7), 'a');
    EXPECT_EQ(Store.Reads, ReadsBefore + 1);
    EXPECT_EQ(Store.Writes, 0);
}

TEST(PageCacheTest, AddPageSetsTypeAndARandomVersion) {
    TTestStore Store;
    TSKNPage* Page = Store.AddPage(4, ptTableIndex);
    EXPECT_TRUE(Page->IsDirty());
    EXPECT_EQ(Page->UseCount(), 1);
    EXPECT_EQ(Page->HeaderPageType(), ptTableIndex);
    EXPECT_GE(Page->HeaderState(), 0);
    EXPECT_LE(Page->HeaderState(), 1073741822);
    EXPECT_EQ(Page->ParentList(), Store.FindSessionInfo(4)->DirtyPages.get());
    Store.PutPage(Page);
    Store.ApplyChanges(4);
    EXPECT_EQ(Store.Images.count(Page->PageNo()), 1u);
}

TEST(PageCacheTest, APageHeldByOneSessionIsRefusedToAnother) {
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a');
    TSKNPage* Held = Store.GetPage(1, 7, ptTableRecord, false);
    EXPECT_EQ(CodeOf([&] { Store.GetPage(2, 7, ptTableRecord, false); }), ecPageUsedByOtherSession);
    // The same session may take it again.
    TSKNPage* Again = Store.GetPage(1, 7, ptTableRecord, false);
    EXPECT_EQ(Again, Held);
    EXPECT_EQ(Held->UseCount(), 2);
    Store.PutPage(Again);
    Store.PutPage(Held);
    EXPECT_EQ(Look(Store, 2, 7), 'a');
}

TEST(PageCacheTest, PageTypeIsCheckedOnRead) {
    TTestStore Store;
    Store.Seed(7, ptActiveSessionList, 'a');
    Store.Seed(8, ptActiveSessionList, 'a');
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Store.GetPage(1, 7, ptPFS, false); }, &Message), ecPageTypeMismatch);
    EXPECT_NE(Message.find("Expecting type 3, but found 5"), std::string::npos);
    EXPECT_EQ(Look(Store, 1, 7), 'a');  // any type
    Store.SetIgnoreCRCErrors(true);
    TSKNPageHolder Page(Store, Store.GetPage(1, 8, ptPFS, false));
    EXPECT_EQ(Page->HeaderPageType(), ptActiveSessionList);
}

TEST(PageCacheTest, AFailedReadNeverEntersTheCache) {
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a');
    Store.FailReads = true;
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Store.GetPage(1, 7, ptTableRecord, false); }, &Message), ecPageNotRead);
    EXPECT_NE(Message.find("Page No: 7, type 10"), std::string::npos);
    EXPECT_EQ(Store.SharedPages().Count(), 0);
    Store.FailReads = false;
    EXPECT_EQ(Look(Store, 1, 7), 'a');
    EXPECT_EQ(Store.Reads, 2);
}

TEST(PageCacheTest, CommitIsRefusedWhileTheSessionHoldsPages) {
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a');
    Store.Seed(8, ptTableRecord, 'a');
    Change(Store, 1, 7, 'b');
    TSKNPage* Held = Store.GetPage(1, 8, ptTableRecord, false);
    EXPECT_EQ(CodeOf([&] { Store.ApplyChanges(1); }), ecSessionPagesNotReleased);
    EXPECT_EQ(Store.Writes, 0);
    Store.PutPage(Held);

    TSKNPage* Added = Store.AddPage(1, ptTableRecord);
    EXPECT_EQ(CodeOf([&] { Store.ApplyChanges(1); }), ecPageWrittenWhileUsed);
    EXPECT_EQ(CodeOf([&] { Store.CancelChanges(1); }), ecPageDroppedWhileUsed);
    EXPECT_EQ(Store.Writes, 0);
    Store.PutPage(Added);
    Store.ApplyChanges(1);
    EXPECT_EQ(Store.Writes, 2);
    EXPECT_EQ(Store.StoredByte(7), 'b');
}

// The check that a committing session holds no page gives the same answer whether it passes at
// once while no page is held or looks at every page: pages held by the session (cached, its
// own added, taken twice and put back once, taken by a whole-way read), by another session
// only, or by nobody.
TEST(PageCacheTest, TheReleaseCheckAnswersAlikeByItsCountAndPageByPage) {
    struct TCase {
        const char* Name;
        // What session 1 (or 2) takes and keeps before session 1 commits; the held pages.
        std::function<std::vector<TSKNPage*>(TTestStore&)> Hold;
        int32_t Code;
    };
    const std::vector<TCase> Cases = {
        {"nothing held", [](TTestStore&) { return std::vector<TSKNPage*>{}; }, 0},
        {"a cached page held",
         [](TTestStore& Store) {
             return std::vector<TSKNPage*>{Store.GetPage(1, 8, ptTableRecord, false)};
         },
         ecSessionPagesNotReleased},
        {"an added page held",
         [](TTestStore& Store) { return std::vector<TSKNPage*>{Store.AddPage(1, ptTableRecord)}; },
         ecPageWrittenWhileUsed},
        {"taken twice, put back once",
         [](TTestStore& Store) {
             TSKNPage* Page = Store.GetPage(1, 8, ptTableRecord, false);
             Store.PutPage(Store.GetPage(1, 8, ptTableRecord, false));
             return std::vector<TSKNPage*>{Page};
         },
         ecSessionPagesNotReleased},
        {"its changed page held",
         [](TTestStore& Store) {
             return std::vector<TSKNPage*>{Store.GetPage(1, 7, ptTableRecord, true)};
         },
         ecPageWrittenWhileUsed},
        {"held by another session only",
         [](TTestStore& Store) {
             return std::vector<TSKNPage*>{Store.GetPage(2, 8, ptTableRecord, true)};
         },
         0},
    };
    for (const TCase& Case : Cases) {
        std::vector<int32_t> Codes;
        std::vector<int64_t> Passed;
        bool NoneHeld = false;
        for (bool On : {true, false}) {
            const TSwitchScope<SetReleaseCheckByHeldCount> Scope(On);
            TTestStore Store;
            Store.Seed(7, ptTableRecord, 'a');
            Store.Seed(8, ptTableRecord, 'a');
            Change(Store, 1, 7, 'b');
            const std::vector<TSKNPage*> Held = Case.Hold(Store);
            NoneHeld = Held.empty();
            const int64_t Before = SKNReleaseCheckByHeldCountRuns;
            Codes.push_back(CodeOf([&] { Store.ApplyChanges(1); }));
            Passed.push_back(SKNReleaseCheckByHeldCountRuns - Before);
            // Put back, every page lets the commit through.
            for (TSKNPage* Page : Held) Store.PutPage(Page);
            const int64_t Again = SKNReleaseCheckByHeldCountRuns;
            Store.ApplyChanges(1);
            EXPECT_EQ(Store.StoredByte(7), 'b') << Case.Name;
            EXPECT_EQ(SKNReleaseCheckByHeldCountRuns - Again, On ? 1 : 0) << Case.Name;
        }
        EXPECT_EQ(Codes[0], Case.Code) << Case.Name;
        EXPECT_EQ(Codes[1], Case.Code) << Case.Name;
        EXPECT_EQ(Passed[0], NoneHeld ? 1 : 0) << Case.Name;
        EXPECT_EQ(Passed[1], 0) << Case.Name;
    }
}

TEST(PageCacheTest, RemovedPagesAreReleasedAtCommit) {
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a');
    Store.Seed(8, ptTableRecord, 'a');
    EXPECT_EQ(Look(Store, 2, 7), 'a');  // cached
    Change(Store, 1, 8, 'b');
    Store.RemovePage(1, 7);
    Store.RemovePage(1, 8);
    Store.RemovePage(1, 8);  // a second removal of the same number is one removal
    EXPECT_TRUE(Store.Images.count(7));
    Store.ApplyChanges(1);
    EXPECT_EQ(Store.Removed, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(Store.Writes, 0);  // the changed page 8 was removed, not written
    EXPECT_EQ(Store.SharedPages().Find(7), nullptr);
    EXPECT_EQ(CodeOf([&] { Store.GetPage(2, 7, SKNAnyPageType, false); }), ecPageNotRead);
}

// A commit that fails while it releases numbers keeps only those it has not released: tried
// again it never releases one a second time (by then it may be another session's page).
TEST(PageCacheTest, ARetriedCommitReleasesEachRemovedNumberOnce) {
    TTestStore Store;
    for (int32_t PageNo = 1; PageNo <= 9; ++PageNo) Store.Seed(PageNo, ptTableRecord, 'a');
    for (int32_t PageNo : {7, 8, 9}) Store.RemovePage(1, PageNo);
    Store.FailRemovalOf = 8;
    EXPECT_EQ(CodeOf([&] { Store.ApplyChanges(1); }), ecPageNotAddressable);
    EXPECT_EQ(Store.Removed, (std::vector<int32_t>{7}));
    const TSKNIntegerArray& Left = Store.FindSessionInfo(1)->RemovedPageNumbers;
    EXPECT_EQ(std::vector<int32_t>(Left.Items.begin(), Left.Items.begin() + Left.ItemCount),
              (std::vector<int32_t>{8, 9}));
    // Meanwhile another session is given number 7.
    TSKNPage* Page = Store.AddPage(2, ptTableRecord);
    EXPECT_EQ(Page->PageNo(), 7);
    Store.PutPage(Page);
    Store.FailRemovalOf = -1;
    Store.ApplyChanges(1);
    EXPECT_EQ(Store.Removed, (std::vector<int32_t>{7, 8, 9}));
    EXPECT_TRUE(Store.Used.count(7)) << "the other session keeps its page";
    // Released, a number no longer counts as removed: given again and removed, it is released
    // again.
    TSKNPage* Given = Store.AddPage(1, ptTableRecord);
    const int32_t GivenNo = Given->PageNo();
    EXPECT_EQ(GivenNo, 8);
    Store.PutPage(Given);
    Store.ApplyChanges(1);
    Store.RemovePage(1, GivenNo);
    Store.ApplyChanges(1);
    EXPECT_EQ(Store.Removed, (std::vector<int32_t>{7, 8, 9, 8}));
}

TEST(PageCacheTest, PinnedOlderCopyStaysValidUntilReleased) {
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a');
    Change(Store, 1, 7, 'b');
    TSKNPage* Old = Store.GetPage(2, 7, ptTableRecord, false);
    Store.ApplyChanges(1);
    EXPECT_EQ(Store.RetiredPageCount(), 1u);
    EXPECT_EQ(Old->PageData()[0], 'a');
    EXPECT_EQ(Look(Store, 3, 7), 'b');
    Store.PutPage(Old);
    EXPECT_EQ(Store.RetiredPageCount(), 0u);
    EXPECT_EQ(Look(Store, 2, 7), 'b');
}

TEST(PageCacheTest, ACommittedPageThatIsNotCachedStillRetiresTheOldCopy) {
    TTestStore Store;
    Store.SetCacheCapacity(0);
    Store.Seed(7, ptTableRecord, 'a');
    Change(Store, 1, 7, 'b');
    TSKNPage* Old = Store.GetPage(2, 7, ptTableRecord, false);
    Store.ApplyChanges(1);
    EXPECT_EQ(Store.SharedPages().Find(7), nullptr);
    Store.PutPage(Old);
    EXPECT_EQ(Look(Store, 2, 7), 'b');
}

TEST(PageCacheTest, CacheFreesTheLeastRecentlyUsedUnpinnedPage) {
    TTestStore Store;
    Store.SetCacheCapacity(3);
    for (int32_t No = 1; No <= 5; ++No) Store.Seed(No, ptTableRecord, static_cast<uint8_t>(No));
    for (int32_t No = 1; No <= 3; ++No) Look(Store, 1, No);
    EXPECT_EQ(Store.SharedPages().Count(), 3);
    Look(Store, 1, 1);  // 2 is now the least recently used
    Look(Store, 1, 4);
    EXPECT_EQ(Store.SharedPages().Count(), 3);
    EXPECT_EQ(Store.SharedPages().Find(2), nullptr);

    // A held page is stepped over: the next least recently used one goes instead, so a page
    // held for long does not let the cache grow without bound.
    TSKNPage* Held = Store.GetPage(1, 3, ptTableRecord, false);
    Look(Store, 1, 5);
    EXPECT_EQ(Store.SharedPages().Count(), 3);
    EXPECT_NE(Store.SharedPages().Find(3), nullptr);
    EXPECT_EQ(Store.SharedPages().Find(1), nullptr);
    Store.PutPage(Held);
}

namespace {

// The order of use a cache of Capacity pages should keep, least recently used first, as a
// plain list: a page taken joins the end if it is not there, a page given back by its last
// holder moves to the end, a page passed by nobody's hold moves to the front, and the oldest
// pages nobody holds go while the list is over the capacity (less the pages changed, down to
// a quarter of it, where the clean pages give way to them).
class TUseOrderModel {
public:
    explicit TUseOrderModel(int32_t Capacity) : FCapacity(Capacity) {}

    void Take(int32_t No) {
        if (!Cached(No)) FOrder.push_back(No);
        ++FPins[No];
    }
    void GiveBack(int32_t No) {
        if (--FPins[No] == 0) {
            FOrder.remove(No);
            FOrder.push_back(No);
        }
        const int32_t Room =
            SKNCleanPagesGiveWay.load() ? std::max(FCapacity - FChanged, FCapacity / 4) : FCapacity;
        for (auto It = FOrder.begin();
             It != FOrder.end() && static_cast<int32_t>(FOrder.size()) > Room;)
            It = FPins[*It] == 0 ? FOrder.erase(It) : std::next(It);
    }
    void Pass(int32_t No) {
        if (Cached(No) && FPins[No] == 0) {
            FOrder.remove(No);
            FOrder.push_front(No);
        }
    }
    // The page is changed: the session's own now, out of the shared list.
    void Change(int32_t No) {
        FOrder.remove(No);
        ++FChanged;
    }
    std::vector<int32_t> Order() const { return {FOrder.begin(), FOrder.end()}; }

private:
    bool Cached(int32_t No) const {
        return std::find(FOrder.begin(), FOrder.end(), No) != FOrder.end();
    }

    int32_t FCapacity;
    int32_t FChanged = 0;
    std::list<int32_t> FOrder;
    std::map<int32_t, int32_t> FPins;
};

// A cache of three pages over a store of five seeded pages, with the model beside it: each
// take and give-back is done to both.
struct TUseOrderRig {
    static constexpr int32_t Capacity = 3;
    TTestStore Store;
    TUseOrderModel Model{Capacity};
    std::map<int32_t, std::vector<TSKNPage*>> Held;

    TUseOrderRig() {
        Store.SetCacheCapacity(Capacity);
        for (int32_t No = 1; No <= 5; ++No) Store.Seed(No, ptTableRecord, static_cast<uint8_t>(No));
    }
    void Take(int32_t SessionID, int32_t No) {
        Model.Take(No);
        Held[No].push_back(Store.GetPage(SessionID, No, ptTableRecord, false));
    }
    void GiveBack(int32_t No) {
        Store.PutPage(Held[No].back());
        Held[No].pop_back();
        Model.GiveBack(No);
    }
};

}  // namespace

// A page given back moves to the newest end of the order of use without a search, and stays
// where it is when it stands there already. Each script of takes (+N) and give-backs (-N) runs
// through a cache of three pages; after every step the order of use, and so what is evicted,
// is the one a plain list moving each page given back to its end would have.
TEST(PageCacheTest, APageGivenBackTakesTheNewestPlaceInTheOrderOfUse) {
    struct TCase {
        const char* Name;
        std::vector<int32_t> Script;
    };
    const std::vector<TCase> Cases = {
        {"the newest page read again", {+1, -1, +2, -2, +2, -2, +2, -2, +3, -3, +4, -4}},
        {"the oldest page read again", {+1, -1, +2, -2, +3, -3, +1, -1, +4, -4}},
        {"a page held twice", {+1, -1, +2, +2, -2, -2, +3, -3, +2, -2, +4, -4}},
        {"the newest given back while another is held",
         {+1, -1, +2, -2, +3, +1, -1, +1, -1, +4, -4, -3, +5, -5}},
        {"one page alone", {+1, -1, +1, -1, +1, +1, -1, -1}},
        {"every page in turn", {+1, -1, +2, -2, +3, -3, +4, -4, +5, -5, +1, -1, +5, -5}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TUseOrderRig Rig;
        for (size_t Step = 0; Step < Case.Script.size(); ++Step) {
            const int32_t No = std::abs(Case.Script[Step]);
            if (Case.Script[Step] > 0)
                Rig.Take(1, No);
            else
                Rig.GiveBack(No);
            ASSERT_EQ(Rig.Store.CachedByUse(), Rig.Model.Order()) << "step " << Step;
        }
    }
}

// A page passed (PassPage) becomes the least recently used one, the most recently passed
// first, unless it is held, changed or not cached. Each script of takes (+N), give-backs (-N),
// passes (P, as 100 + N) and changes (C, as 200 + N, by session 1) runs through a cache of
// three pages; after every step the order of use is the one a plain list gives that moves a
// page given back to its end and a page passed to its front, with the clean pages giving way
// to the changed ones and without.
TEST(PageCacheTest, APagePassedIsTheFirstTheCacheLetsGo) {
    struct TCase {
        const char* Name;
        std::vector<int32_t> Script;
        // The numbers of the store's reads after the script.
        int Reads;
    };
    constexpr int32_t P = 100;
    constexpr int32_t C = 200;
    const std::vector<TCase> Cases = {
        {"the newest page passed goes first", {+1, -1, +2, -2, +3, -3, P + 3, +4, -4, +3, -3}, 5},
        {"the most recently passed goes first",
         {+1, -1, +2, -2, +3, -3, P + 1, P + 2, +4, -4, +2, -2, +1, -1},
         6},
        {"the oldest passed stays oldest", {+1, -1, +2, -2, P + 1, +3, -3, +4, -4}, 4},
        {"a held page is not moved", {+1, -1, +2, -2, +3, P + 3, -3, +4, -4, +1, -1}, 5},
        {"a page not cached is not read", {+1, -1, P + 5, +2, -2}, 2},
        {"a page changed is not moved", {+1, -1, +2, -2, C + 2, P + 2, +3, -3, +4, -4}, 4},
        {"a scan passing every page leaves the others",
         {+1, -1, +2, -2, +3, -3, P + 3, +4, -4, P + 4, +5, -5, P + 5, +1, -1, +2, -2},
         5},
    };
    for (const bool GiveWay : {true, false})
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Name) + (GiveWay ? ", giving way" : ""));
            const TGiveWay Way(GiveWay);
            TUseOrderRig Rig;
            for (size_t Step = 0; Step < Case.Script.size(); ++Step) {
                const int32_t Code = Case.Script[Step];
                const int32_t No = std::abs(Code) % P;
                if (Code > C) {
                    Change(Rig.Store, 1, No, 'x');
                    Rig.Model.Change(No);
                } else if (Code > P) {
                    Rig.Store.PassPage(No);
                    Rig.Model.Pass(No);
                } else if (Code > 0) {
                    Rig.Take(2, No);
                } else {
                    Rig.GiveBack(No);
                }
                ASSERT_EQ(Rig.Store.CachedByUse(), Rig.Model.Order()) << "step " << Step;
            }
            EXPECT_EQ(Rig.Store.Reads, Case.Reads);
            Rig.Store.CancelChanges(1);
        }
}

TEST(PageCacheTest, AnEvictedPageServesTheNextReadWithNothingOfItsOwn) {
    TTestStore Store;
    Store.SetCacheCapacity(1);
    Store.Seed(1, ptTableRecord, 'a');
    Store.Seed(2, ptTableRecord, 'b');
    uint8_t* Buffer = nullptr;
    {
        TSKNPageHolder Page(Store, Store.GetPage(3, 1, ptTableRecord, false));
        Page->SetTableState(3, 77);
        Page->SetEncryptionEnabled(false);
        Buffer = Page->PageBuffer();
    }
    EXPECT_EQ(Store.SparePageCount(), 0u);
    {
        // Reading page 2 makes the cache drop page 1, whose object and buffer are kept.
        TSKNPageHolder Page(Store, Store.GetPage(3, 2, ptTableRecord, false));
        EXPECT_EQ(Page->PageData()[0], 'b');
    }
    EXPECT_EQ(Store.SharedPages().Find(1), nullptr);
    ASSERT_EQ(Store.SparePageCount(), 1u);
    TSKNPageHolder Page(Store, Store.GetPage(3, 1, ptTableRecord, false));
    EXPECT_EQ(Page->PageBuffer(), Buffer) << "the buffer of the page dropped before";
    EXPECT_EQ(Store.SparePageCount(), 0u);
    EXPECT_EQ(Page->PageData()[0], 'a');
    int32_t State = 0;
    EXPECT_FALSE(Page->GetTableState(3, State)) << "a table state it was never stamped with";
    EXPECT_TRUE(Page->EncryptionEnabled());
    EXPECT_FALSE(Page->IsDirty());
    EXPECT_EQ(Page->UseCount(), 1);
}

TEST(PageCacheTest, ACommitThatFailsPartWayKeepsThePagesNotWritten) {
    TTestStore Store;
    for (int32_t No = 1; No <= 6; ++No) Store.Seed(No, ptTableRecord, 'a');
    for (int32_t No : {6, 2, 4, 1, 5, 3}) Change(Store, 1, No, static_cast<uint8_t>('0' + No));
    Store.FailingWrite = 3;  // pages 1, 2 and 3 are written, page 4 is not
    EXPECT_EQ(CodeOf([&] { Store.ApplyChanges(1); }), ecPageNotWritten);
    const TSKNSortedPageList& Dirty = *Store.FindSessionInfo(1)->DirtyPages;
    ASSERT_EQ(Dirty.Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Dirty.Item(i)->PageNo(), 4 + i);
        EXPECT_TRUE(Dirty.Item(i)->IsDirty());
    }
    for (int32_t No = 1; No <= 3; ++No) {
        const TSKNPage* Cached = Store.SharedPages().Find(No);
        ASSERT_NE(Cached, nullptr) << No;
        EXPECT_FALSE(Cached->IsDirty());
        EXPECT_EQ(Store.StoredByte(No), '0' + No);
    }
    EXPECT_EQ(Store.StoredByte(4), 'a');
    EXPECT_EQ(Look(Store, 2, 2), '2') << "another session sees what was written";
    EXPECT_EQ(Look(Store, 2, 5), 'a') << "and not what was not";

    Store.FailingWrite = -1;
    Store.ApplyChanges(1);
    EXPECT_EQ(Store.FindSessionInfo(1)->DirtyPages->Count(), 0);
    for (int32_t No = 1; No <= 6; ++No) EXPECT_EQ(Store.StoredByte(No), '0' + No);
    EXPECT_EQ(Store.Writes, 6);
}

TEST(PageCacheTest, ALargeCommitCachesWhatFitsAndKeepsFewSpares) {
    TTestStore Store;
    Store.SetCacheCapacity(100);
    std::vector<int32_t> Added;
    for (int i = 0; i < 5000; ++i) {
        TSKNPage* Page = Store.AddPage(1, ptTableRecord);
        Page->PageData()[0] = static_cast<uint8_t>(i);
        Added.push_back(Page->PageNo());
        Store.PutPage(Page);
    }
    Store.ApplyChanges(1);
    EXPECT_EQ(Store.Writes, 5000);
    EXPECT_EQ(Store.FindSessionInfo(1)->DirtyPages->Count(), 0);
    EXPECT_EQ(Store.SharedPages().Count(), 100);
    EXPECT_LE(Store.SparePageCount(), 16u);
    // The pages cached are the first written; the others read back from the store.
    EXPECT_NE(Store.SharedPages().Find(Added[99]), nullptr);
    EXPECT_EQ(Store.SharedPages().Find(Added[100]), nullptr);
    EXPECT_EQ(Look(Store, 2, Added[4999]), static_cast<uint8_t>(4999));
}

TEST(PageCacheTest, SynchronizeReadsAgainOnlyWhenTheStoredVersionMoved) {
    TTestStore Store;
    Store.SetMultiUser(true);
    Store.Seed(7, ptTableRecord, 'a', 10);
    EXPECT_EQ(Look(Store, 1, 7, true), 'a');
    EXPECT_EQ(Store.Reads, 1);
    EXPECT_EQ(Look(Store, 1, 7, true), 'a');  // same version: no read
    EXPECT_EQ(Store.Reads, 1);
    EXPECT_EQ(Store.StateReads, 1);

    Store.Seed(7, ptTableRecord, 'z', 11);  // another process wrote the page
    EXPECT_EQ(Look(Store, 1, 7, false), 'a');
    EXPECT_EQ(Look(Store, 1, 7, true), 'z');
    EXPECT_EQ(Store.Reads, 2);
}

TEST(PageCacheTest, AFailedReReadDropsTheCachedCopy) {
    // A read that answers False, then one that raises: neither may leave the page in the cache
    // for the next access to take without an error.
    for (bool Throwing : {false, true}) {
        SCOPED_TRACE(Throwing ? "raising read" : "failing read");
        TTestStore Store;
        Store.SetMultiUser(true);
        Store.Seed(7, ptTableRecord, 'a', 10);
        EXPECT_EQ(Look(Store, 1, 7, true), 'a');
        Store.Seed(7, ptTableRecord, 'z', 11);
        (Throwing ? Store.ThrowingReads : Store.FailReads) = true;
        EXPECT_EQ(CodeOf([&] { Look(Store, 1, 7, true); }),
                  Throwing ? ecPageDecryptionFailed : ecPageNotRead);
        EXPECT_EQ(Store.SharedPages().Find(7), nullptr);
        EXPECT_EQ(CodeOf([&] { Look(Store, 1, 7, false); }),
                  Throwing ? ecPageDecryptionFailed : ecPageNotRead);
        Store.ThrowingReads = Store.FailReads = false;
        EXPECT_EQ(Look(Store, 1, 7, true), 'z');
    }
}

TEST(PageCacheTest, AFailedReReadOfAHeldPageLeavesTheHolderItsCopy) {
    TTestStore Store;
    Store.SetMultiUser(true);
    Store.Seed(7, ptTableRecord, 'a', 10);
    TSKNPageHolder Held(Store, Store.GetPage(1, 7, SKNAnyPageType, true));
    Store.Seed(7, ptTableRecord, 'z', 11);
    Store.FailReads = true;
    EXPECT_EQ(CodeOf([&] { Look(Store, 1, 7, true); }), ecPageNotRead);
    EXPECT_EQ(Store.SharedPages().Find(7), nullptr);
    EXPECT_EQ(Store.RetiredPageCount(), 1u);
    Store.FailReads = false;
    EXPECT_EQ(Look(Store, 1, 7, true), 'z');
}

TEST(PageCacheTest, UncommittedPagesAreReported) {
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a');
    Store.CheckCommitted();
    Change(Store, 1, 7, 'b');
    EXPECT_EQ(CodeOf([&] { Store.CheckCommitted(); }), ecUncommittedPagesFreed);
    Store.ApplyChanges(1);
    Store.CheckCommitted();
}

TEST(PageCacheTest, HolderGivesThePageBack) {
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a');
    TSKNPage* Raw = nullptr;
    {
        TSKNPageHolder Page(Store, Store.GetPage(1, 7, ptTableRecord, false));
        Raw = Page.Page();
        EXPECT_EQ(Raw->UseCount(), 1);
    }
    EXPECT_EQ(Raw->UseCount(), 0);
    EXPECT_EQ(CodeOf([&] { Store.PutPage(Raw); }), ecPageStateInvalid);
}

namespace {

// A long random run of reads, holds, changes and commits through a cache of 8 pages, each step
// checked against a plain model of the cache (its clean pages giving way or not, as GiveWay).
void RunAgainstAPlainModelOfTheCache(bool GiveWay) {
    TTestStore Store;
    constexpr int32_t Capacity = 8;
    constexpr int32_t Pages = 40;
    Store.SetCacheCapacity(Capacity);
    std::map<int32_t, uint8_t> Value;  // what session 1 sees
    for (int32_t No = 1; No <= Pages; ++No) {
        Store.Seed(No, ptTableRecord, static_cast<uint8_t>(No));
        Value[No] = static_cast<uint8_t>(No);
    }
    std::list<int32_t> Cached;  // least recently used first
    std::map<int32_t, int32_t> Pins;
    std::set<int32_t> Dirty;
    std::vector<TSKNPage*> Held;
    int Reads = 0;
    auto InCache = [&](int32_t No) {
        return std::find(Cached.begin(), Cached.end(), No) != Cached.end();
    };
    // The clean pages' room: what the session's changed pages leave of the capacity.
    auto Room = [&] {
        return GiveWay ? std::max(Capacity - static_cast<int32_t>(Dirty.size()), Capacity / 4)
                       : Capacity;
    };
    auto Evict = [&] {
        for (auto It = Cached.begin();
             It != Cached.end() && static_cast<int32_t>(Cached.size()) > Room();) {
            It = Pins[*It] == 0 ? Cached.erase(It) : std::next(It);
        }
    };
    auto Get = [&](int32_t No) {
        if (Dirty.count(No) == 0 && !InCache(No)) {
            ++Reads;
            Cached.push_back(No);
        }
        ++Pins[No];
        return Store.GetPage(1, No, ptTableRecord, false);
    };
    auto Put = [&](TSKNPage* Page) {
        const int32_t No = Page->PageNo();
        Store.PutPage(Page);
        --Pins[No];
        if (Dirty.count(No) != 0) return;
        if (Pins[No] == 0) {
            Cached.remove(No);
            Cached.push_back(No);
        }
        Evict();
    };
    std::mt19937 Random(44);
    auto Pick = [&](int32_t Bound) {
        return static_cast<int32_t>(Random() % static_cast<uint32_t>(Bound));
    };
    for (int Step = 0; Step < 4000; ++Step) {
        const int32_t No = 1 + Pick(Pages);
        const int32_t Op = Pick(100);
        if (Op < 45) {
            TSKNPage* Page = Get(No);
            ASSERT_EQ(Page->PageData()[0], Value[No]) << "step " << Step;
            Put(Page);
        } else if (Op < 60 && Held.size() < 3) {
            Held.push_back(Get(No));
        } else if (Op < 75 && !Held.empty()) {
            Put(Held.back());
            Held.pop_back();
        } else if (Op < 95 && Pins[No] == 0) {
            TSKNPage* Page = Get(No);
            const auto NewValue = static_cast<uint8_t>(Random());
            Page->PageData()[0] = NewValue;
            Page->SetIsDirty(true);
            Value[No] = NewValue;
            Cached.remove(No);
            Dirty.insert(No);
            Put(Page);
        } else if (Held.empty()) {
            Store.WriteOrder.clear();
            Store.ApplyChanges(1);
            ASSERT_EQ(Store.WriteOrder, std::vector<int32_t>(Dirty.begin(), Dirty.end()))
                << "step " << Step;
            for (int32_t Written : Dirty) {
                if (static_cast<int32_t>(Cached.size()) < Capacity) Cached.push_back(Written);
                ASSERT_EQ(Store.StoredByte(Written), Value[Written]);
            }
            Dirty.clear();
        }

        ASSERT_EQ(Store.Reads, Reads) << "step " << Step;
        std::vector<int32_t> Expected(Cached.begin(), Cached.end());
        std::sort(Expected.begin(), Expected.end());
        std::vector<int32_t> Actual;
        for (int32_t i = 0; i < Store.SharedPages().Count(); ++i)
            Actual.push_back(Store.SharedPages().Item(i)->PageNo());
        ASSERT_EQ(Actual, Expected) << "step " << Step;
        const TSKNSessionPageInfo* Info = Store.FindSessionInfo(1);
        ASSERT_EQ(Info->DirtyPages->Count(), static_cast<int32_t>(Dirty.size()));
    }
    for (TSKNPage* Page : Held) Store.PutPage(Page);
    Store.ApplyChanges(1);
}

}  // namespace

// A long random run of reads, holds, changes and commits through a small cache, checked after
// every step against a plain model of what the cache holds, in which order it was used, what
// the store is asked to read and in which order the commit writes; with the clean pages giving
// way to the session's changed pages in memory and without.
TEST(PageCacheTest, ARandomRunAgreesWithAPlainModelOfTheCache) {
    for (const bool GiveWay : {true, false}) {
        SCOPED_TRACE(GiveWay ? "clean pages give way" : "clean pages fill the capacity");
        const TGiveWay Way(GiveWay);
        const int64_t GaveWay = SKNCleanPagesGiveWayRuns;
        RunAgainstAPlainModelOfTheCache(GiveWay);
        EXPECT_EQ(SKNCleanPagesGiveWayRuns > GaveWay, GiveWay);
    }
}

// A session's changed pages in memory take their room out of the cache's capacity, never
// leaving the clean pages less than a quarter of it; off, the clean pages fill it whatever the
// session changed. Each case fills the cache with clean pages, then changes or adds pages, and
// reads the clean pages again.
TEST(PageCacheTest, ChangedPagesInMemoryLeaveTheCleanPagesTheRestOfTheCapacity) {
    struct TCase {
        int32_t Changed;
        int32_t Added;
        bool GiveWay;
        int32_t Clean;
    };
    constexpr int32_t Capacity = 8;
    const TCase Cases[] = {
        {0, 0, true, 8}, {3, 0, true, 5}, {0, 3, true, 5},  {2, 2, true, 4},  {6, 0, true, 2},
        {0, 7, true, 2}, {5, 5, true, 2}, {3, 0, false, 8}, {0, 3, false, 8}, {5, 5, false, 8},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Changed) + " changed, " + std::to_string(Case.Added) +
                     " added, " + (Case.GiveWay ? "giving way" : "not giving way"));
        const TGiveWay Way(Case.GiveWay);
        TTestStore Store;
        Store.SetCacheCapacity(Capacity);
        for (int32_t No = 1; No <= 30; ++No)
            Store.Seed(No, ptTableRecord, static_cast<uint8_t>(No));
        // The clean pages 11 .. 18 fill the cache.
        for (int32_t No = 11; No <= 18; ++No) Look(Store, 1, No);
        ASSERT_EQ(Store.SharedPages().Count(), Capacity);
        for (int32_t i = 0; i < Case.Changed; ++i) Change(Store, 1, 21 + i, 'c');
        for (int32_t i = 0; i < Case.Added; ++i) Store.PutPage(Store.AddPage(1, ptTableRecord));
        // The clean pages read again: the cache keeps to its room whatever is read.
        for (int32_t No = 11; No <= 18; ++No) Look(Store, 1, No);
        EXPECT_EQ(Store.SharedPages().Count(), Case.Clean);
        EXPECT_EQ(Store.SharedRoom(), Case.Clean);
        EXPECT_EQ(Store.FindSessionInfo(1)->DirtyPages->Count(), Case.Changed + Case.Added);
        // What the session changed reads back as it left it, and commits whole.
        for (int32_t i = 0; i < Case.Changed; ++i) {
            TSKNPageHolder Page(Store, Store.GetPage(1, 21 + i, ptTableRecord, false));
            EXPECT_EQ(Page.Page()->PageData()[0], 'c');
        }
        Store.ApplyChanges(1);
        for (int32_t i = 0; i < Case.Changed; ++i) EXPECT_EQ(Store.StoredByte(21 + i), 'c');
        // Committed, the changes give the whole capacity back.
        EXPECT_EQ(Store.SharedRoom(), Capacity);
        for (int32_t No = 1; No <= 10; ++No) Look(Store, 1, No);
        EXPECT_EQ(Store.SharedPages().Count(), Capacity);
    }
}

// A check a reader made of a cached image is vouched for on the next fetch only while that
// image is the one checked, clean, held by the asker alone and in a buffer of its own.
TEST(PageCacheTest, ACheckOfAnImageHoldsOnlyWhileTheImageStaysAsChecked) {
    constexpr uint32_t Token = 5;
    struct TCase {
        const char* What;
        // Done between the fetch that made the check and the fetch that asks for it.
        std::function<void(TTestStore&)> Between;
        uint32_t Asked;
        bool Vouched;
    };
    const std::vector<TCase> Cases = {
        {"nothing", [](TTestStore&) {}, Token, true},
        {"another check asked", [](TTestStore&) {}, Token + 1, false},
        {"the version read again unchanged", [](TTestStore& S) { Look(S, 1, 7, true); }, Token,
         true},
        {"another process wrote the page", [](TTestStore& S) { S.Seed(7, ptTableRecord, 'z', 11); },
         Token, false},
        {"changed by the session, not committed", [](TTestStore& S) { Change(S, 1, 7, 'q'); },
         Token, false},
        {"changed by the session and committed",
         [](TTestStore& S) {
             Change(S, 1, 7, 'q');
             S.ApplyChanges(1);
         },
         Token, false},
        {"changed by another session and committed",
         [](TTestStore& S) {
             Change(S, 2, 7, 'q');
             S.ApplyChanges(2);
         },
         Token, false},
        {"changed and cancelled",
         [](TTestStore& S) {
             Change(S, 1, 7, 'q');
             S.CancelChanges(1);
         },
         Token, false},
        {"marked changed and back while held",
         [](TTestStore& S) {
             TSKNPageHolder Held(S, S.GetPage(1, 7, SKNAnyPageType, false));
             Held->SetIsDirty(true);
             Held->SetIsDirty(false);
         },
         Token, false},
        {"evicted and read again",
         [](TTestStore& S) {
             S.SetCacheCapacity(1);
             Look(S, 1, 8);
             S.SetCacheCapacity(10);
         },
         Token, false},
        {"buffer cleared", [](TTestStore& S) { S.SharedPages().Find(7)->ClearPageBuffer(); }, Token,
         false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TTestStore Store;
        Store.SetMultiUser(true);
        Store.SetCacheCapacity(10);
        Store.Seed(7, ptTableRecord, 'a', 10);
        Store.Seed(8, ptTableRecord, 'b', 10);
        {
            TSKNPageHolder Page(Store, Store.GetPage(1, 7, SKNAnyPageType, true));
            EXPECT_FALSE(Page->CheckedAs(Token));
            Page->SetCheckedAs(Token);
            EXPECT_TRUE(Page->CheckedAs(Token));
        }
        Case.Between(Store);
        TSKNPageHolder Page(Store, Store.GetPage(1, 7, SKNAnyPageType, true));
        EXPECT_EQ(Page->CheckedAs(Case.Asked), Case.Vouched);
    }
}

TEST(PageCacheTest, ACheckIsNeverVouchedForTwoHoldersADirtyPageOrASharedBuffer) {
    TTestStore Store;
    Store.SetCacheCapacity(10);
    Store.Seed(7, ptTableRecord, 'a');
    TSKNPageHolder First(Store, Store.GetPage(1, 7, SKNAnyPageType, true));
    First->SetCheckedAs(3);
    {
        // A second holder may be a writer between its change and its mark.
        TSKNPageHolder Second(Store, Store.GetPage(1, 7, SKNAnyPageType, true));
        EXPECT_FALSE(Second->CheckedAs(3));
    }
    EXPECT_TRUE(First->CheckedAs(3));
    First->SetIsDirty(true);
    First->SetCheckedAs(3);  // a dirty page keeps no check
    EXPECT_FALSE(First->CheckedAs(3));
    First->SetIsDirty(false);
    EXPECT_FALSE(First->CheckedAs(3));
}

TEST(PageCacheTest, ACheckIsNeverVouchedForABufferTheStoreShares) {
    // A buffer that a store shares changes beneath every page object that shows it.
    std::vector<uint8_t> Shared(128);
    TTestStore Store;
    Store.SharedBuffer = Shared.data();
    Store.Seed(7, ptTableRecord, 'a');
    TSKNPageHolder Page(Store, Store.GetPage(1, 7, SKNAnyPageType, true));
    Page->SetCheckedAs(3);
    EXPECT_FALSE(Page->CheckedAs(3));
}

// A reader's short way to a cached page answers what the whole way answers: the session's own
// changed image before a cached copy another session read since, a refusal for a page another
// session holds, and the stored image once a shared file moved on.
TEST(PageCacheTest, TheShortWayToACachedPageAnswersAsTheWholeWay) {
    struct TCase {
        const char* What;
        bool MultiUser;
        // Done before session 1 reads page 7 (page 8 is there too).
        std::function<void(TTestStore&)> Before;
        bool Synchronize;
        uint8_t Seen;  // 0: refused with ecPageUsedByOtherSession
    };
    const std::vector<TCase> Cases = {
        {"nothing", false, [](TTestStore&) {}, true, 'a'},
        {"its own change, then another session read the page", false,
         [](TTestStore& S) {
             Change(S, 1, 7, 'q');
             EXPECT_EQ(Look(S, 2, 7), 'a');
         },
         true, 'q'},
        {"its own change of another page", false, [](TTestStore& S) { Change(S, 1, 8, 'q'); }, true,
         'a'},
        {"another session's uncommitted change", false, [](TTestStore& S) { Change(S, 2, 7, 'q'); },
         true, 'a'},
        {"another session's committed change", false,
         [](TTestStore& S) {
             Look(S, 1, 7);
             Change(S, 2, 7, 'q');
             S.ApplyChanges(2);
         },
         true, 'q'},
        {"another process wrote the page, read with synchronising", true,
         [](TTestStore& S) {
             Look(S, 1, 7);
             S.Seed(7, ptTableRecord, 'z', 11);
         },
         true, 'z'},
        {"another process wrote the page, read without", true,
         [](TTestStore& S) {
             Look(S, 1, 7);
             S.Seed(7, ptTableRecord, 'z', 11);
         },
         false, 'a'},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TTestStore Store;
        Store.SetMultiUser(Case.MultiUser);
        Store.Seed(7, ptTableRecord, 'a', 10);
        Store.Seed(8, ptTableRecord, 'b', 10);
        Case.Before(Store);
        for (int Round = 0; Round < 2; ++Round)
            EXPECT_EQ(Look(Store, 1, 7, Case.Synchronize), Case.Seen);
    }
    // A page another session holds is refused by either way.
    TTestStore Store;
    Store.Seed(7, ptTableRecord, 'a', 10);
    EXPECT_EQ(Look(Store, 1, 7), 'a');
    TSKNPageHolder Held(Store, Store.GetPage(2, 7, SKNAnyPageType, false));
    EXPECT_EQ(CodeOf([&] { Look(Store, 1, 7); }), ecPageUsedByOtherSession);
}
