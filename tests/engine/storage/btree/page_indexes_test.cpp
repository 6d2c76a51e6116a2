/*
 * Tests two page indexes kept as B-trees in a disk page store: a blob index holding the bytes
 * allocated on each blob page, and a record index holding each page's record count. Each test
 * opens an index on the fixture's 4096-byte-page manager and calls CreateIndex before any other
 * step, except where it checks the error codes of an index without a tree. Results and engine
 * error codes are read back through CodeOf. Record numbers count over pages in page-number order,
 * and a page whose value reaches zero loses its entry. The last two tests grow trees past one
 * leaf, and one of them rewrites leaf links directly on the pages.
 */
#include "engine/storage/btree/page_indexes.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "error_codes.h"
#include "page_store_fixture.h"

namespace {

class PageIndexesTest : public PageStoreTest {
protected:
    // Name is declared before Manager, so it is initialised first and Create can read it; swapping
    // the two declarations would hand Create an unconstructed string.
    PageIndexesTest() : Manager(Create(Name, 4096)) {}

    std::string Name = Dir.File("pages.skn");
    std::unique_ptr<TSKNDiskPageManager> Manager;
};

TEST_F(PageIndexesTest, ABlobPageTakesAValueOnlyWhileItStaysBelowItsArea) {
    TSKNBTreeBlobPageIndex Index(Manager.get());
    Index.CreateIndex(0);
    // Of each 4096-byte page, 4056 bytes are data; the room checks below are measured against that
    // area.
    ASSERT_EQ(Manager->PageDataSize(), 4056);
    Index.AddBlob(0, 4000, 33);
    EXPECT_EQ(Index.GetBlobPageAllocatedSpace(0, 33), 4000);
    // 4000 + 53 = 4053 is accepted and 4000 + 54 = 4054 is refused, so the limit lies between
    // those totals.
    EXPECT_TRUE(Index.CanAddToPage(4000, 53));
    EXPECT_FALSE(Index.CanAddToPage(4000, 54));
    int32_t PageNo = -1;
    EXPECT_TRUE(Index.FindPageForNewBlob(0, 53, PageNo));
    EXPECT_EQ(PageNo, 33);
    EXPECT_FALSE(Index.FindPageForNewBlob(0, 54, PageNo));
    // A refused add raises ecPageIndexPageFull, and the unused page 34 still answers -1, the value
    // for a page with no entry.
    EXPECT_EQ(CodeOf([&] { Index.AddBlob(0, 54, 33); }), ecPageIndexPageFull);
    EXPECT_EQ(Index.GetBlobPageAllocatedSpace(0, 34), -1);

    Index.DeleteBlob(0, 3990, 33);
    EXPECT_EQ(Index.GetBlobPageAllocatedSpace(0, 33), 10);
    Index.DeleteBlob(0, 10, 33);
    // 4000 - 3990 - 10 = 0, so the entry is removed, and the next delete from page 33 fails as a
    // take from an unknown page.
    EXPECT_EQ(Index.GetBlobPageAllocatedSpace(0, 33), -1) << "a page at 0 bytes has no entry";
    EXPECT_EQ(CodeOf([&] { Index.DeleteBlob(0, 10, 33); }), ecPageIndexTakeFromUnknownPage);
    EXPECT_FALSE(Index.FindPageForNewBlob(0, 1, PageNo)) << "an empty index";
}

TEST_F(PageIndexesTest, RecordNumbersCountOverThePagesInPageNumberOrder) {
    TSKNBTreeRecordPageIndex Index(Manager.get());
    Index.SetMaxRecordsOnPage(10);
    Index.CreateIndex(0);
    Index.AddRecord(0, 12, 2);
    Index.AddRecord(0, 7, 3);
    int32_t PageNo = 0;
    int32_t RecNoOnPage = 0;
    // Page 7 (3 records) sorts before page 12 (2 records): record numbers 0 to 2 fall on page 7
    // and 3 to 4 on page 12. So number 4 is page 12 slot 1, and number 5 is past the total of 5.
    Index.GetRecordByRecNo(0, 4, PageNo, RecNoOnPage);
    EXPECT_EQ(PageNo, 12);
    EXPECT_EQ(RecNoOnPage, 1);
    Index.GetRecordByRecNo(0, 2, PageNo, RecNoOnPage);
    EXPECT_EQ(PageNo, 7);
    EXPECT_EQ(RecNoOnPage, 2);
    int64_t RecNo = 0;
    Index.GetRecNoByRecord(0, 12, 1, RecNo);
    EXPECT_EQ(RecNo, 4);
    Index.GetRecNoByRecord(0, 7, 0, RecNo);
    EXPECT_EQ(RecNo, 0);
    EXPECT_EQ(CodeOf([&] { Index.GetRecordByRecNo(0, 5, PageNo, RecNoOnPage); }),
              ecPageIndexRecNoBeyondCount);
    EXPECT_EQ(CodeOf([&] { Index.GetRecNoByRecord(0, 8, 0, RecNo); }),
              ecPageIndexRecNoOfUnknownPage);

    // Validate compares the index's total of 5 with the count it is given; for 6 it raises a
    // mismatch whose message names both counts.
    EXPECT_EQ(CodeOf([&] { Index.Validate(0, 5); }), 0);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Index.Validate(0, 6); }, &Message), ecPageIndexRecordCountMismatch);
    EXPECT_NE(Message.find("RecordPageIndex.RecordCount=5, MostUpdated.RecordCount=6"),
              std::string::npos)
        << Message;
}

TEST_F(PageIndexesTest, RecordPagesAreFoundWhileTheyHaveRoomAndLeaveAtZero) {
    TSKNBTreeRecordPageIndex Index(Manager.get());
    // With at most 3 records a page, page 20 has room at 1 record, is full at 3, and refuses a
    // fourth.
    Index.SetMaxRecordsOnPage(3);
    Index.CreateIndex(0);
    int32_t PageNo = -1;
    EXPECT_FALSE(Index.FindPageForNewRecord(0, PageNo));
    Index.AddRecord(0, 20, 1);
    EXPECT_TRUE(Index.FindPageForNewRecord(0, PageNo));
    EXPECT_EQ(PageNo, 20);
    Index.AddRecord(0, 20, 2);
    EXPECT_FALSE(Index.FindPageForNewRecord(0, PageNo)) << "the one page is full";
    EXPECT_EQ(CodeOf([&] { Index.AddRecord(0, 20, 1); }), ecPageIndexPageFull);

    Index.AddRecord(0, 30, 1);
    Index.AddRecord(0, 40, 1);
    int32_t Next = 0;
    ASSERT_TRUE(Index.GetNextRecordPage(0, 20, Next));
    EXPECT_EQ(Next, 30);
    Index.DeleteRecord(0, 30, 0);
    ASSERT_TRUE(Index.GetNextRecordPage(0, 20, Next));
    // Page 30 left the index with the delete above, so stepping from 20 lands on 40.
    EXPECT_EQ(Next, 40) << "the emptied page is skipped";
    EXPECT_FALSE(Index.GetNextRecordPage(0, 40, Next));
    int32_t Prior = 0;
    ASSERT_TRUE(Index.GetPriorRecordPage(0, 40, Prior));
    EXPECT_EQ(Prior, 20);
    EXPECT_FALSE(Index.GetPriorRecordPage(0, 20, Prior));
    // Steps from a page the index does not hold (30 left, 31 never added) raise their own codes
    // instead of returning false.
    EXPECT_EQ(CodeOf([&] { Index.GetNextRecordPage(0, 30, Next); }), ecPageIndexNextPageUnknown);
    EXPECT_EQ(CodeOf([&] { Index.GetPriorRecordPage(0, 31, Prior); }), ecPageIndexPriorPageUnknown);
    Index.DeleteRecord(0, 20, 2);
    int32_t First = 0;
    int32_t Last = 0;
    ASSERT_TRUE(Index.GetFirstRecordPage(0, First));
    ASSERT_TRUE(Index.GetLastRecordPage(0, Last));
    EXPECT_EQ(First, 20);
    EXPECT_EQ(Last, 40);
    EXPECT_EQ(CodeOf([&] { Index.DeleteRecord(0, 30, 0); }), ecPageIndexTakeFromUnknownPage);
}

TEST_F(PageIndexesTest, AnIndexWithoutATreeRefusesEveryStep) {
    TSKNBTreeRecordPageIndex Records(Manager.get());
    TSKNBTreeBlobPageIndex Blobs(Manager.get());
    int32_t PageNo = 0;
    int32_t OnPage = 0;
    int64_t RecNo = 0;
    // An index never created has root -1, and each call raises a code naming the step that needed
    // the tree.
    EXPECT_EQ(Records.RootPageNo(), -1);
    EXPECT_EQ(CodeOf([&] { Records.GetFirstRecordPage(0, PageNo); }), ecPageIndexFirstWithoutTree);
    EXPECT_EQ(CodeOf([&] { Records.GetLastRecordPage(0, PageNo); }), ecPageIndexLastWithoutTree);
    EXPECT_EQ(CodeOf([&] { Blobs.GetBlobPageAllocatedSpace(0, 3); }), ecPageIndexFindWithoutTree);
    EXPECT_EQ(CodeOf([&] { Records.AddRecord(0, 3, 1); }), ecPageIndexAddWithoutTree);
    EXPECT_EQ(CodeOf([&] { Blobs.DeleteBlob(0, 1, 3); }), ecPageIndexTakeWithoutTree);
    // Next and record-number lookups report an unknown page here, not a missing tree.
    EXPECT_EQ(CodeOf([&] { Records.GetNextRecordPage(0, 3, PageNo); }), ecPageIndexNextPageUnknown);
    EXPECT_EQ(CodeOf([&] { Records.GetRecNoByRecord(0, 3, 0, RecNo); }),
              ecPageIndexRecNoOfUnknownPage);
    EXPECT_EQ(CodeOf([&] { Records.GetRecordByRecNo(0, 0, PageNo, OnPage); }),
              ecPageIndexFirstWithoutTree);
}

TEST_F(PageIndexesTest, ValuesStayWithinTheirTwoBytes) {
    TSKNBTreeBlobPageIndex Blobs(Manager.get());
    Blobs.CreateIndex(0);
    Blobs.AddBlob(0, 100, 5);
    // Taking 101 from 100 would go negative: the call is refused and the stored 100 is kept.
    EXPECT_EQ(CodeOf([&] { Blobs.DeleteBlob(0, 101, 5); }), ecPageIndexValueNegative);
    EXPECT_EQ(Blobs.GetBlobPageAllocatedSpace(0, 5), 100);
    TSKNBTreeRecordPageIndex Records(Manager.get());
    Records.SetMaxRecordsOnPage(70000);
    Records.CreateIndex(0);
    // The value must fit two bytes: 70000 is refused even though the page maximum allows it, 65535
    // fits, and one more overflows.
    EXPECT_EQ(CodeOf([&] { Records.AddRecord(0, 5, 70000); }), ecPageIndexValueOverflow);
    Records.AddRecord(0, 5, 65535);
    EXPECT_EQ(CodeOf([&] { Records.AddRecord(0, 5, 1); }), ecPageIndexValueOverflow);
}

// An index of many pages spans several leaves: stepping, record numbers, the two-leaf search
// for room and dropping the index all work across them.
TEST_F(PageIndexesTest, AnIndexOfManyPagesWorksAcrossItsLeaves) {
    TSKNBTreeRecordPageIndex Index(Manager.get());
    Index.SetMaxRecordsOnPage(50);
    Index.CreateIndex(0);
    std::map<int32_t, int32_t> Counts;
    std::mt19937 Random(5);
    for (int32_t i = 0; i < 3000; ++i) {
        // The fixed seed makes the same pages each run. Page numbers come from 0 to 19999 and
        // counts from 1 to 40.
        const int32_t PageNo = static_cast<int32_t>(Random() % 20000);
        const int32_t Count = 1 + static_cast<int32_t>(Random() % 40);
        // Pages drawn twice are skipped, so Counts holds exactly what the index was given per
        // page.
        if (Counts.count(PageNo)) continue;
        Index.AddRecord(0, PageNo, Count);
        Counts[PageNo] = Count;
    }
    // Pages in the middle fill up or leave.
    int Step = 0;
    for (auto It = Counts.begin(); It != Counts.end();) {
        // Every third page in page order is removed, and the rest are filled to the maximum of 50,
        // so no page is left with room.
        if (++Step % 3 == 0) {
            Index.DeleteRecord(0, It->first, 0);
            It = Counts.erase(It);
        } else {
            Index.AddRecord(0, It->first, 50 - It->second);
            It->second = 50;
            ++It;
        }
    }
    // Changes are applied before the integrity check.
    Manager->ApplyChanges(0);
    EXPECT_NO_THROW(Index.CheckIntegrity(0));

    int64_t Total = 0;
    int32_t PageNo = 0;
    ASSERT_TRUE(Index.GetFirstRecordPage(0, PageNo));
    // Pages must come back in ascending page order. Record 7 of a page is numbered Total + 7, and
    // number Total + Count - 1 is the last slot of that page.
    for (const auto& [Expected, Count] : Counts) {
        ASSERT_EQ(PageNo, Expected);
        int64_t RecNo = 0;
        Index.GetRecNoByRecord(0, PageNo, 7, RecNo);
        ASSERT_EQ(RecNo, Total + 7);
        int32_t Found = 0;
        int32_t OnPage = 0;
        Index.GetRecordByRecNo(0, Total + Count - 1, Found, OnPage);
        ASSERT_EQ(Found, PageNo);
        ASSERT_EQ(OnPage, Count - 1);
        Total += Count;
        int32_t Next = 0;
        // On the last page there is no next page; PageNo stays, and the loop ends with the map.
        if (Index.GetNextRecordPage(0, PageNo, Next)) PageNo = Next;
    }
    EXPECT_NO_THROW(Index.Validate(0, Total));
    int32_t WithRoom = 0;
    EXPECT_FALSE(Index.FindPageForNewRecord(0, WithRoom)) << "every page is full";
    // After this delete the highest page is the one with room, as the next two checks require.
    Index.DeleteRecord(0, Counts.rbegin()->first, 49);
    ASSERT_TRUE(Index.FindPageForNewRecord(0, WithRoom));
    EXPECT_EQ(WithRoom, Counts.rbegin()->first);

    const int32_t RootNo = Index.RootPageNo();
    // Emptying keeps the root page; dropping frees it, and RootPageNo goes back to -1.
    Index.EmptyIndex(0);
    EXPECT_FALSE(Index.GetFirstRecordPage(0, PageNo));
    EXPECT_EQ(Index.RootPageNo(), RootNo);
    Manager->ApplyChanges(0);
    Index.DropIndex(0);
    EXPECT_EQ(Index.RootPageNo(), -1);
    Manager->ApplyChanges(0);
    // Once the manager is closed, the file's page maps are checked with an empty list.
    Manager.reset();
    EXPECT_TRUE(MapsAreConsistent(Name, {}));
}

// Leaves whose links run in a circle that answers back both ways: a walk over all pages ends
// with an engine error where the page numbers fall.
TEST_F(PageIndexesTest, AWalkAlongLeavesInACircleEnds) {
    TSKNBTreeRecordPageIndex Index(Manager.get());
    Index.SetMaxRecordsOnPage(50);
    Index.CreateIndex(0);
    // 2000 pages of one record each need several leaves, so the root is a node page.
    for (int32_t PageNo = 0; PageNo < 2000; ++PageNo) Index.AddRecord(0, PageNo, 1);
    Manager->ApplyChanges(0);
    // The last leaf's right link goes back to the first leaf, whose left link answers it.
    TSKNBTreePage Root(Manager.get(), &Index.KeyRef());
    Root.GetIndexPage(0, Index.RootPageNo());
    ASSERT_FALSE(Root.IsLeaf());
    TSKNKeyPath First;
    TSKNKeyPath Last;
    Root.GetFirstPosition(0, First);
    Root.GetLastPosition(0, Last);
    Root.PutIndexPage();
    // The last item of a key path is its leaf, giving the first and last leaves.
    const int32_t FirstLeaf = First.Items[First.Count - 1].PageNo;
    const int32_t LastLeaf = Last.Items[Last.Count - 1].PageNo;
    // Writes a 32-bit page number at a link offset in the page data and marks the page dirty, so
    // ApplyChanges stores it.
    auto Relink = [&](int32_t PageNo, int32_t Offset, int32_t Target) {
        TSKNPage* Page = Manager->GetPage(0, PageNo, ptTableIndex, false);
        EncodeFixed32(Page->PageData() + Offset, static_cast<uint32_t>(Target));
        Page->SetIsDirty(true);
        Manager->PutPage(Page);
    };
    Relink(LastLeaf, SKNBTreeRightPageNoOffset, FirstLeaf);
    Relink(FirstLeaf, SKNBTreeLeftPageNoOffset, LastLeaf);
    Manager->ApplyChanges(0);
    // Once the walk comes back to the first leaf, it stops with ecIndexSiblingKeysOutOfOrder
    // instead of looping. Looking up number 5000, beyond the 2000 records, stops the same way.
    EXPECT_EQ(CodeOf([&] { Index.Validate(0, 2000); }), ecIndexSiblingKeysOutOfOrder);
    int32_t PageNo = 0;
    int32_t OnPage = 0;
    EXPECT_EQ(CodeOf([&] { Index.GetRecordByRecNo(0, 5000, PageNo, OnPage); }),
              ecIndexSiblingKeysOutOfOrder);
}

}  // namespace
