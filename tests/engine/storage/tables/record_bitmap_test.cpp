/*
 * Tests the record bitmap against a small table that maps a record ID to the bit page × 10 + item
 * and reports 9 entries per index page. A visible record is a set bit, and its record number is
 * its 1-based rank among the set bits. Showing or hiding past the end grows the bit count. In
 * index mode the bits come from key paths, and any call made with a plain record ID drops every
 * bit and deactivates the bitmap. The tests also check range errors and that a cursor clears its
 * bitmap through the installed cursor services.
 */
#include "engine/storage/tables/record_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/btree/keys.h"
#include "error_codes.h"
#include "test_cursor.h"

namespace {

// A table of the tests numbering its records as a disk table does: page number x 10 + item
// number; its index pages hold 9 entries.
class TBitmapTestTable : public TSKNRecordBitmapTable {
public:
    // For example {100, 0} gives bit 1000 and {150, 3} gives bit 1503.
    int64_t RecordIDToBitNo(const TSKNPageItemID& RecordID) override {
        return static_cast<int64_t>(RecordID.PageNo) * 10 + RecordID.PageItemNo;
    }
    // Inverse of RecordIDToBitNo: bit 1503 gives {150, 3}.
    TSKNPageItemID BitNoToRecordID(int64_t BitNo) override {
        return {static_cast<int32_t>(BitNo / 10), static_cast<uint16_t>(BitNo % 10)};
    }
    // Every index call in these tests passes index 4, so any other ID reaching the table fails the
    // running test.
    int32_t IndexMaxEntriesPerPage(int32_t IndexID) override {
        EXPECT_EQ(IndexID, 4) << "the bitmap asks about the cursor's index";
        return 9;
    }
    int32_t RecordTableState() override { return TableState; }

    // Outdated compares the bitmap's stored state with this value, and tests change it to simulate
    // a table change.
    int32_t TableState = 0;
};

TSKNKeyPath PathOf(int32_t RootEntry, int32_t LeafEntry) {
    TSKNKeyPath Path;
    Path.AddItem(2, RootEntry, 4);
    Path.AddItem(3, LeafEntry, 10);
    return Path;
}

// Each test gets a fresh table and a bitmap bound to it.
class RecordBitmapTest : public ::testing::Test {
protected:
    TBitmapTestTable Table;
    TSKNRecordBitmap Bitmap{&Table};
};

TEST_F(RecordBitmapTest, StartsEmptyInactiveAndNeedsATable) {
    // CodeOf gives the error code raised inside the lambda, so a null table is refused at
    // construction.
    EXPECT_EQ(CodeOf([] { TSKNRecordBitmap Orphan(nullptr); }), ecRecordBitmapTableMissing);
    EXPECT_FALSE(Bitmap.Active());
    EXPECT_FALSE(Bitmap.IndexBased());
    // The starting state of -1 matches no table state, so a new bitmap counts as outdated until
    // SetTableState is called.
    EXPECT_EQ(Bitmap.TableState(), -1);
    EXPECT_EQ(Bitmap.Size(), 0);
    EXPECT_EQ(Bitmap.GetRecordCount(), 0);
    EXPECT_EQ(Bitmap.TableData(), &Table);
    EXPECT_TRUE(Bitmap.Outdated());
    Bitmap.SetTableState(0);
    EXPECT_FALSE(Bitmap.Outdated());
    Table.TableState = 1;
    EXPECT_TRUE(Bitmap.Outdated()) << "a change to the table outdates the bits";
}

TEST_F(RecordBitmapTest, ShowingARecordPastTheEndGrowsTheBitsToIt) {
    const TSKNPageItemID Record{100, 0};  // bit 1000
    EXPECT_FALSE(Bitmap.IsRecordVisible(Record));
    EXPECT_EQ(Bitmap.GetRecNoByRecordID(Record), -1);
    Bitmap.ShowRecord(Record);
    // Bit 1000 needs 1001 bits, and record numbers start at 1.
    EXPECT_EQ(Bitmap.Size(), 1001);
    EXPECT_EQ(Bitmap.GetRecordCount(), 1);
    EXPECT_TRUE(Bitmap.IsRecordVisible(Record));
    EXPECT_EQ(Bitmap.GetRecNoByRecordID(Record), 1);
    EXPECT_EQ(Bitmap.GetRecordIDByRecNo(1), Record);
    // Hiding past the end grows too and sets nothing.
    Bitmap.HideRecord({150, 3});
    // Bit 1503 gives size 1504, and the bit itself stays clear.
    EXPECT_EQ(Bitmap.Size(), 1504);
    EXPECT_EQ(Bitmap.GetRecordCount(), 1);
}

// Records are shown out of order, and bit 20 is hidden again, which leaves bits 15, 42 and 99 as
// records 1, 2 and 3.
TEST_F(RecordBitmapTest, RecordsAreNumberedByTheirRankAmongTheVisibleOnes) {
    for (TSKNPageItemID Record :
         {TSKNPageItemID{4, 2}, TSKNPageItemID{1, 5}, TSKNPageItemID{9, 9}, TSKNPageItemID{2, 0}})
        Bitmap.ShowRecord(Record);
    Bitmap.HideRecord({2, 0});
    EXPECT_EQ(Bitmap.GetRecordCount(), 3);
    EXPECT_EQ(Bitmap.GetRecNoByRecordID({1, 5}), 1);
    EXPECT_EQ(Bitmap.GetRecNoByRecordID({4, 2}), 2);
    EXPECT_EQ(Bitmap.GetRecNoByRecordID({9, 9}), 3);
    EXPECT_EQ(Bitmap.GetRecNoByRecordID({3, 0}), 2) << "a hidden record: visible ones before + 1";
    // Bit 100 equals the size of 100 (last bit 99 + 1).
    EXPECT_EQ(Bitmap.GetRecNoByRecordID({10, 0}), -1) << "past the size";
    EXPECT_EQ(Bitmap.GetRecordIDByRecNo(1), (TSKNPageItemID{1, 5}));
    EXPECT_EQ(Bitmap.GetRecordIDByRecNo(3), (TSKNPageItemID{9, 9}));

    std::string Message;
    // Numbers below 1 and numbers above the visible count fail with different codes, including
    // 2^40.
    EXPECT_EQ(CodeOf([&] { Bitmap.GetRecordIDByRecNo(0); }, &Message), ecRecordBitmapRecNoBelowOne);
    EXPECT_NE(Message.find("Invalid record number 0"), std::string::npos) << Message;
    EXPECT_EQ(CodeOf([&] { Bitmap.GetRecordIDByRecNo(-5); }), ecRecordBitmapRecNoBelowOne);
    EXPECT_EQ(CodeOf([&] { Bitmap.GetRecordIDByRecNo(4); }), ecSetBitPositionInvalid);
    EXPECT_EQ(CodeOf([&] { Bitmap.GetRecordIDByRecNo(int64_t{1} << 40); }),
              ecSetBitPositionInvalid);

    // Moving through the visible records.
    TSKNPageItemID Found;
    // The first flag restarts from an end and the second chooses forward. Without a restart the
    // search starts next to the given record and skips it.
    ASSERT_TRUE(Bitmap.FindRecord(true, false, {}, Found));
    EXPECT_EQ(Found, (TSKNPageItemID{9, 9})) << "restart backward: the last visible record";
    ASSERT_TRUE(Bitmap.FindRecord(true, true, {}, Found));
    EXPECT_EQ(Found, (TSKNPageItemID{1, 5}));
    ASSERT_TRUE(Bitmap.FindRecord(false, true, Found, Found));
    EXPECT_EQ(Found, (TSKNPageItemID{4, 2}));
    ASSERT_TRUE(Bitmap.FindRecord(false, false, {9, 9}, Found));
    EXPECT_EQ(Found, (TSKNPageItemID{4, 2}));
    // Nothing follows the last visible record and nothing precedes the first.
    EXPECT_FALSE(Bitmap.FindRecord(false, true, {9, 9}, Found));
    EXPECT_FALSE(Bitmap.FindRecord(false, false, {1, 5}, Found));
    ASSERT_TRUE(Bitmap.FindRecord(false, false, {500, 0}, Found))
        << "backward from a record past the size";
    EXPECT_EQ(Found, (TSKNPageItemID{9, 9}));

    // Every bit below the size becomes visible. Clear then empties the bitmap and turns it
    // inactive.
    Bitmap.SetAllBits();
    EXPECT_EQ(Bitmap.GetRecordCount(), Bitmap.Size());
    Bitmap.SetActive(true);
    Bitmap.Clear();
    EXPECT_FALSE(Bitmap.Active());
    EXPECT_EQ(Bitmap.Size(), 0);
    EXPECT_FALSE(Bitmap.FindRecord(true, true, {}, Found));
}

TEST_F(RecordBitmapTest, IndexPositionsAreNumberedByTheirKeyPaths) {
    Bitmap.SetIndexBased(true);
    Bitmap.SetActive(true);
    Bitmap.ShowRecord(4, PathOf(1, 2));  // bit 23
    Bitmap.ShowRecord(4, PathOf(0, 7));  // bit 18
    Bitmap.ShowRecord(4, PathOf(3, 0));  // bit 41
    // With 9 entries per page the three paths give bits 23, 18 and 41, so the size is 41 + 1.
    EXPECT_EQ(Bitmap.Size(), 42);
    EXPECT_TRUE(Bitmap.IsRecordVisible(4, PathOf(1, 2)));
    EXPECT_FALSE(Bitmap.IsRecordVisible(4, PathOf(1, 3)));
    // Bit 23 ranks after bit 18.
    EXPECT_EQ(Bitmap.GetRecNoByIndexPos(4, PathOf(1, 2)), 2);
    EXPECT_EQ(Bitmap.GetRecNoByIndexPos(4, PathOf(3, 8)), -1);

    TSKNKeyPath Position;
    // The path of record number 2 is rebuilt entry by entry: root 1, leaf 2.
    Bitmap.GetIndexPosByRecNo(4, Position, 2);
    ASSERT_EQ(Position.Count, 2);
    EXPECT_EQ(Position.Items[0].EntryNo, 1);
    EXPECT_EQ(Position.Items[1].EntryNo, 2);
    EXPECT_EQ(CodeOf([&] { Bitmap.GetIndexPosByRecNo(4, Position, 0); }),
              ecRecordBitmapIndexRecNoBelowOne);

    TSKNKeyPath Found;
    ASSERT_TRUE(Bitmap.FindRecord(true, false, TSKNKeyPath(), Found, 4));
    EXPECT_EQ(Found.Items[0].EntryNo, 3);
    // The record before path (1, 2) is path (0, 7), whose bit is recomputed here from 9 entries
    // per page.
    ASSERT_TRUE(Bitmap.FindRecord(false, false, PathOf(1, 2), Found, 4));
    EXPECT_EQ(Found.GetBitmapRecNoByIndexPosition(9), 18);

    // Hiding by key path keeps the bitmap active.
    Bitmap.HideRecord(4, PathOf(0, 7));
    EXPECT_EQ(Bitmap.GetRecordCount(), 2);
    EXPECT_TRUE(Bitmap.Active());
    // A record ID does not tell where the record stands in the index: the bits go.
    Bitmap.HideRecord(TSKNPageItemID{1, 1});
    EXPECT_FALSE(Bitmap.Active());
    EXPECT_EQ(Bitmap.Size(), 0);
    // Showing by record ID also drops the bits, even right after they were shown by path and the
    // bitmap was reactivated.
    Bitmap.ShowRecord(4, PathOf(1, 2));
    Bitmap.SetActive(true);
    Bitmap.ShowRecord(TSKNPageItemID{1, 1});
    EXPECT_FALSE(Bitmap.Active());
    EXPECT_EQ(Bitmap.Size(), 0);
}

// Page 300000000 gives bit 3e9, beyond 2^31 − 1, and page -1 gives a negative bit. Both fail when
// showing a record.
TEST_F(RecordBitmapTest, BitNumbersStayWithinThe32BitCount) {
    EXPECT_EQ(CodeOf([&] {
                  Bitmap.ShowRecord(TSKNPageItemID{300000000, 0});
              }),
              ecRecordBitmapBitNoInvalid);
    EXPECT_EQ(CodeOf([&] {
                  Bitmap.ShowRecord(TSKNPageItemID{-1, 0});
              }),
              ecRecordBitmapBitNoInvalid);
    EXPECT_EQ(CodeOf([&] {
                  Bitmap.IsRecordVisible(TSKNPageItemID{-1, 0});
              }),
              ecRecordBitmapBitNoInvalid);
    // A read beyond the size reports the record as hidden instead of failing, and leaves the size
    // at 0.
    EXPECT_FALSE(Bitmap.IsRecordVisible(TSKNPageItemID{300000000, 0})) << "past the size";
    EXPECT_EQ(Bitmap.Size(), 0);
    // SetSize accepts only 0 through 2^31 − 1.
    EXPECT_EQ(CodeOf([&] { Bitmap.SetSize(int64_t{1} << 31); }), ecRecordBitmapSizeInvalid);
    EXPECT_EQ(CodeOf([&] { Bitmap.SetSize(-1); }), ecRecordBitmapSizeInvalid);
    Bitmap.SetSize(20);
    EXPECT_EQ(Bitmap.Size(), 20);
}

// After the cursor disables the bitmap and detaches it, the bitmap is inactive and empty.
TEST_F(RecordBitmapTest, TheCursorClearsItsBitmapThroughTheTableLayer) {
    ASSERT_NE(CursorServices.ClearRecordBitmap, nullptr) << "the engine's start-up installs it";
    Bitmap.ShowRecord(TSKNPageItemID{1, 1});
    Bitmap.SetActive(true);
    TTestCursor Cursor;
    Cursor.SetRecordBitmap(&Bitmap);
    Cursor.DisableRecordBitmap();
    Cursor.SetRecordBitmap(nullptr);
    EXPECT_FALSE(Bitmap.Active());
    EXPECT_EQ(Bitmap.Size(), 0);
}

}  // namespace
