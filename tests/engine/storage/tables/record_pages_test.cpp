/*
 * Tests the view over one record page that stores fixed-size records, with a bitmap of used slots
 * at the start of the data area and the slots after it. The fixture creates a database file and
 * adds a record page. Teardown puts the page back and cancels the changes, so nothing is
 * committed. The tests check the capacity formula, reuse of the lowest free slot, out-of-range
 * slots treated as free, walks over used slots, and that bitmap bits past the last slot are
 * ignored.
 */
#include "engine/storage/tables/record_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "page_store_fixture.h"

namespace {

// One record page of a real database file (4096-byte pages: 4056 bytes of data), held for the
// test and given back uncommitted.
class RecordPageTest : public PageStoreTest {
protected:
    void SetUp() override {
        Manager = Create(Dir.File("records.db"));
        Page = Manager->AddPage(0, ptTableRecord);
    }
    // Gives the page back first, then drops the uncommitted changes.
    void TearDown() override {
        Manager->PutPage(Page);
        Manager->CancelChanges(0);
    }

    // Fills the bytes Seed, Seed + 1, … wrapping at 256, so records with different seeds differ.
    static std::vector<uint8_t> Record(int32_t Size, uint8_t Seed) {
        std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
        for (size_t i = 0; i < Bytes.size(); ++i) Bytes[i] = static_cast<uint8_t>(Seed + i);
        return Bytes;
    }

    std::unique_ptr<TSKNDiskPageManager> Manager;
    TSKNPage* Page = nullptr;
};

// The bitmap's (Max + 7) / 8 bytes plus Max slots must fit into DataSize − 1 bytes. For 4056/100
// that is 5 + 4000 ≤ 4055, while 41 slots need 6 + 4100. For 4056/1 it is 451 + 3604 = 4055
// exactly.
TEST(RecordPageCapacity, SlotsAndTheirBitmapBitsFitTheDataArea) {
    struct TCase {
        int32_t DataSize, RecordSize, Expected;
    };
    for (const TCase& Case : {TCase{4056, 100, 40}, TCase{4056, 4054, 1}, TCase{4056, 4055, 0},
                              TCase{4056, 1, 3604}, TCase{4056, 8, 499}, TCase{1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << Case.DataSize << "/" << Case.RecordSize);
        const int32_t Max = MaxRecordsOnRecordPage(Case.DataSize, Case.RecordSize);
        EXPECT_EQ(Max, Case.Expected);
        // The bitmap and the slots fit, and one more slot would not.
        EXPECT_LE((Max + 7) / 8 + int64_t{Max} * Case.RecordSize, Case.DataSize - 1);
        EXPECT_GT((Max + 8) / 8 + int64_t{Max + 1} * Case.RecordSize, Case.DataSize - 1);
    }
}

TEST_F(RecordPageTest, LayoutIsBitmapThenSlots) {
    // With 40 slots the bitmap takes (40 + 7) / 8 = 5 bytes, so slot n starts at 5 + n × 100.
    TSKNSmallRecordPage View(Page, 100, 40);
    EXPECT_EQ(View.RecordDataOffset(), 5);
    TSKNPageItemID ID;
    for (int i = 0; i < 10; ++i) View.AddRecord(Record(100, static_cast<uint8_t>(i)).data(), ID);
    EXPECT_EQ(ID.PageNo, Page->PageNo());
    EXPECT_EQ(ID.PageItemNo, 9);
    // Slots 0 to 9 used: bits 0-7 of byte 0 and bits 0-1 of byte 1.
    EXPECT_EQ(Page->PageData()[0], 0xFF);
    EXPECT_EQ(Page->PageData()[1], 0x03);
    // Slot 9 starts at 5 + 900.
    EXPECT_EQ(std::memcmp(Page->PageData() + 5 + 9 * 100, Record(100, 9).data(), 100), 0);
    EXPECT_TRUE(Page->IsDirty());
}

TEST_F(RecordPageTest, FillsLowestFreeSlotAndRefusesWhenFull) {
    TSKNSmallRecordPage View(Page, 100, 40);
    TSKNPageItemID ID;
    for (int i = 0; i < 40; ++i) View.AddRecord(Record(100, 1).data(), ID);
    EXPECT_EQ(CodeOf([&] { View.AddRecord(Record(100, 1).data(), ID); }), ecRecordPageFull);
    // A second delete of the same slot returns false, and the next add reuses slot 17, the lowest
    // free one.
    EXPECT_TRUE(View.DeleteRecord({Page->PageNo(), 17}));
    EXPECT_FALSE(View.DeleteRecord({Page->PageNo(), 17}));
    EXPECT_EQ(View.GetRecordCount(), 39);
    View.AddRecord(Record(100, 2).data(), ID);
    EXPECT_EQ(ID.PageItemNo, 17);

    std::vector<uint8_t> Out(100);
    EXPECT_TRUE(View.UpdateRecord(Record(100, 9).data(), {Page->PageNo(), 17}));
    ASSERT_TRUE(View.GetRecordBuffer({Page->PageNo(), 17}, Out.data()));
    EXPECT_EQ(Out, Record(100, 9));
    // Slot numbers past the page are free slots, never bytes outside it.
    EXPECT_FALSE(View.UpdateRecord(Record(100, 9).data(), {Page->PageNo(), 40}));
    EXPECT_FALSE(View.GetRecordBuffer({Page->PageNo(), 65535}, Out.data()));
    EXPECT_FALSE(View.DeleteRecord({Page->PageNo(), 40}));
}

TEST_F(RecordPageTest, WalksUsedSlotsInBothDirections) {
    // 300 slots of 10 bytes each. An empty page has no first or last slot, and asking for either
    // raises an error.
    TSKNSmallRecordPage View(Page, 10, 300);
    TSKNPageItemID ID;
    EXPECT_EQ(CodeOf([&] { View.GetFirstRecordID(ID); }), ecRecordPageFirstNotFound);
    EXPECT_EQ(CodeOf([&] { View.GetLastRecordID(ID); }), ecRecordPageLastNotFound);
    for (int i = 0; i < 300; ++i) View.AddRecord(Record(10, 0).data(), ID);
    const std::vector<int> Kept = {3, 4, 150, 299};
    for (int Slot = 0; Slot < 300; ++Slot)
        if (std::find(Kept.begin(), Kept.end(), Slot) == Kept.end())
            View.DeleteRecord({Page->PageNo(), static_cast<uint16_t>(Slot)});

    View.GetFirstRecordID(ID);
    std::vector<int> Forward{ID.PageItemNo};
    while (View.GetNextRecordID(ID)) Forward.push_back(ID.PageItemNo);
    EXPECT_EQ(Forward, Kept);
    View.GetLastRecordID(ID);
    std::vector<int> Backward{ID.PageItemNo};
    while (View.GetPriorRecordID(ID)) Backward.push_back(ID.PageItemNo);
    EXPECT_EQ(Backward, std::vector<int>(Kept.rbegin(), Kept.rend()));

    // GetRecordID takes a 0-based rank among the used slots, and GetRecNoOnPage maps a slot back
    // to that rank.
    for (int RecNo = 0; RecNo < 4; ++RecNo) {
        View.GetRecordID(RecNo, ID);
        EXPECT_EQ(ID.PageItemNo, Kept[static_cast<size_t>(RecNo)]);
        EXPECT_EQ(ID.PageNo, Page->PageNo());
        int32_t Back = -1;
        View.GetRecNoOnPage(ID, Back);
        EXPECT_EQ(Back, RecNo);
    }
    EXPECT_EQ(CodeOf([&] { View.GetRecordID(4, ID); }), ecRecordSlotNotFound);
    int32_t Below = -1;
    // Unused slot 200 gives 3, the count of used slots before it (3, 4 and 150).
    View.GetRecNoOnPage({Page->PageNo(), 200}, Below);
    EXPECT_EQ(Below, 3);
}

TEST_F(RecordPageTest, BitsPastTheLastSlotOfADamagedPageAreIgnored) {
    // With 37 slots the bitmap has 5 bytes. Byte 4 covers slots 32 to 39 from its low bit, so 0xE0
    // sets only bits for slots 37 to 39, which do not exist.
    TSKNSmallRecordPage View(Page, 100, 37);
    // Bits 37 to 39 share the last bitmap byte with slots 32 to 36.
    Page->PageData()[4] = 0xE0;
    EXPECT_EQ(View.GetRecordCount(), 0);
    TSKNPageItemID ID;
    EXPECT_EQ(CodeOf([&] { View.GetLastRecordID(ID); }), ecRecordPageLastNotFound);
    ID = {Page->PageNo(), 36};
    EXPECT_FALSE(View.GetNextRecordID(ID));
    Page->PageData()[4] = 0xFF;
    // 0xFF counts only slots 32 to 36.
    EXPECT_EQ(View.GetRecordCount(), 5);
    View.GetLastRecordID(ID);
    EXPECT_EQ(ID.PageItemNo, 36);
    // Searching backward from a slot far past the page finds the last real slot.
    ID = {Page->PageNo(), 60000};
    ASSERT_TRUE(View.GetPriorRecordID(ID));
    EXPECT_EQ(ID.PageItemNo, 36);
}

// 4054/1 just fits. 4056 bytes exceeds the data area, 41 slots of 100 exceed the 40 that fit, and
// 70000 slots of 1 byte exceed the 3604 that fit. A zero size or a zero count is refused.
TEST_F(RecordPageTest, RefusesSlotsThatDoNotFitThePage) {
    EXPECT_NO_THROW(TSKNSmallRecordPage(Page, 4054, 1));
    for (auto [Size, Max] : {std::pair{4056, 1}, std::pair{100, 41}, std::pair{100, 0},
                             std::pair{0, 10}, std::pair{1, 70000}})
        EXPECT_EQ(CodeOf([&] { TSKNSmallRecordPage View(Page, Size, Max); }),
                  ecRecordPageCapacityInvalid)
            << Size << "/" << Max;
}

}  // namespace
