// Moving through a restricted view of the test table: key ranges, distinct settings, the
// record-filter callback, FindKey, and counting and numbering a view by the record bitmap.
// Filters parsed from text are tried in the query engine's tests.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/table_data.h"
#include "error_codes.h"
#include "test_table.h"

namespace {

// Twelve guests: ID 1..12 in physical order, AGE = ID % 4 (0..3), NAME "G<ID>". ByAge orders
// by age (duplicates in insertion order), ByID is unique.
class TableSearch : public ::testing::Test {
protected:
    TableSearch() {
        T.AddIndexDef("ByAge", {"AGE"});
        T.AddIndexDef("ByID", {"ID"}, true);
        T.Create();
        for (int32_t ID = 1; ID <= 12; ++ID) T.Insert(T.Row(ID, "G" + std::to_string(ID), ID % 4));
        Current.resize(static_cast<size_t>(T.Cursor->RecordBufferSize()));
        T.Cursor->SetCurrentRecordBuffer(Current.data());
    }

    int32_t IndexID(const std::string& Name) {
        return T.Table->IndexManager()->IndexDefs().GetIndexDefByName(Name)->ObjectID();
    }
    int32_t FieldOf(const uint8_t* Record, int32_t FieldNo) {
        int32_t Value = 0;
        std::memcpy(
            &Value,
            Record + T.Table->FieldManager()->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset(),
            sizeof Value);
        return Value;
    }
    int32_t CurrentID() { return FieldOf(Current.data(), 0); }
    // The IDs the cursor reads walking its whole view one way.
    std::vector<int32_t> Walk(bool Forward) {
        TSKNCursor& C = *T.Cursor;
        C.FirstPosition = Forward;
        C.LastPosition = !Forward;
        std::vector<int32_t> IDs;
        while (T.Table->GetRecordBuffer(&C, Forward ? grmNext : grmPrior) == grrOK) {
            IDs.push_back(CurrentID());
            if (IDs.size() > 100) break;
        }
        return IDs;
    }
    // A key buffer of the cursor holding AGE (and ID when given).
    std::vector<uint8_t> Key(int32_t Age, std::optional<int32_t> ID = {}) {
        std::vector<uint8_t> Buffer = T.Row(ID, std::nullopt, Age);
        Buffer.resize(static_cast<size_t>(T.Cursor->KeyBufferSize()));
        return Buffer;
    }
    TTestRecordManager& Records() { return T.Table->Records(); }

    TTestTable T;
    std::vector<uint8_t> Current;
};

using IDs = std::vector<int32_t>;

TEST_F(TableSearch, ARangeKeepsNavigationInsideItBothWays) {
    T.Cursor->SetIndexID(IndexID("ByAge"));
    std::vector<uint8_t> From = Key(1), To = Key(2);
    struct TCase {
        bool StartExclusive, EndExclusive;
        IDs Forward;
    };
    for (const TCase& C : {TCase{false, false, {1, 5, 9, 2, 6, 10}}, TCase{true, false, {2, 6, 10}},
                           TCase{false, true, {1, 5, 9}}, TCase{true, true, {}}}) {
        SCOPED_TRACE(testing::Message() << C.StartExclusive << C.EndExclusive);
        T.Cursor->ApplyRange(From.data(), To.data(), 1, 1, C.StartExclusive, C.EndExclusive);
        EXPECT_EQ(Walk(true), C.Forward);
        EXPECT_EQ(Walk(false), IDs(C.Forward.rbegin(), C.Forward.rend()));
        EXPECT_EQ(T.Table->GetRecordCount(T.Cursor.get()), static_cast<int64_t>(C.Forward.size()));
    }
    // Only an end: from the table's first key up to it.
    T.Cursor->ApplyRange(nullptr, From.data(), 0, 1, false, true);
    EXPECT_EQ(Walk(true), (IDs{4, 8, 12}));
}

TEST_F(TableSearch, ARangeAndARecordFilterTogetherSkipWhatTheFilterRejects) {
    T.Cursor->SetIndexID(IndexID("ByAge"));
    std::vector<uint8_t> From = Key(1), To = Key(3);
    T.Cursor->ApplyRange(From.data(), To.data(), 1, 1, false, false);
    // Odd IDs only.
    bool (*OddIDs)(uint8_t*, void*) = [](uint8_t* Record, void* Dataset) {
        int32_t ID = 0;
        std::memcpy(&ID, Record + *static_cast<int32_t*>(Dataset), sizeof ID);
        return ID % 2 == 1;
    };
    int32_t IDOffset = T.Table->FieldManager()->FieldDefs().GetFieldDef(0)->MemoryOffset();
    T.Cursor->Dataset = &IDOffset;
    T.Cursor->SetFilterRecordForTest(reinterpret_cast<void*>(OddIDs));
    EXPECT_EQ(Walk(true), (IDs{1, 5, 9, 3, 7, 11}));
    EXPECT_EQ(Walk(false), (IDs{11, 7, 3, 9, 5, 1}));

    // Counting builds the record bitmap; navigation then reads the bitmap and agrees.
    TSKNRecordBitmap Bitmap(T.Table);
    T.Cursor->SetRecordBitmap(&Bitmap);
    EXPECT_EQ(T.Table->GetRecordCount(T.Cursor.get()), 6);
    EXPECT_TRUE(Bitmap.Active());
    EXPECT_TRUE(Bitmap.IndexBased());
    EXPECT_EQ(Walk(true), (IDs{1, 5, 9, 3, 7, 11}));
    EXPECT_EQ(Walk(false), (IDs{11, 7, 3, 9, 5, 1}));
    // Numbers in the view follow the cursor's order.
    T.Table->SetRecNo(T.Cursor.get(), 4);
    T.Table->GetRecordBuffer(T.Cursor.get(), grmCurrent);
    EXPECT_EQ(CurrentID(), 3);
    EXPECT_EQ(T.Table->GetRecNo(T.Cursor.get()), 4);
    T.Cursor->SetRecordBitmap(nullptr);
}

// A kept choice of scan serves the next search of the same shape while the table keeps about
// its size; one that has more than doubled weighs the ways to scan again. Either way the view
// gives its records.
TEST_F(TableSearch, AKeptChoiceOfScanIsWeighedAgainForATableOfAnotherSize) {
    T.Cursor->SetIndexID(IndexID("ByAge"));
    std::vector<uint8_t> From = Key(1), To = Key(2);
    T.Cursor->ApplyRange(From.data(), To.data(), 1, 1, false, false);
    TSKNKeptScanChoice& Kept = T.Cursor->KeptScanChoice;
    Kept.Enabled = true;
    TSKNCursor& C = *T.Cursor;
    C.FirstPosition = true;
    C.LastPosition = false;
    // The first step weighs (restarting), the second weighs for going on, the third reuses.
    for (int32_t Expected : {1, 5, 9}) {
        ASSERT_EQ(T.Table->GetRecordBuffer(&C, grmNext), grrOK);
        EXPECT_EQ(CurrentID(), Expected);
    }
    EXPECT_EQ(Kept.Reuses, 1);
    EXPECT_EQ(Kept.TableRecordCount, 12);
    struct TStep {
        int32_t Added;       // records added before the step (AGE 3, outside the range)
        int32_t ExpectedID;  // the record the step reads
        int64_t Reuses;      // the kept choice's reuses after it
        int64_t WeighedFor;  // the record count the kept choice was weighed for
    };
    const TStep Steps[] = {{1, 2, 2, 12}, {0, 6, 3, 12}, {20, 10, 3, 33}, {0, 0, 4, 33}};
    int32_t NextID = 100;
    for (const TStep& Step : Steps) {
        // The test table inserts through the cursor: its place is put back afterwards.
        const TSKNPageItemID At = C.CurrentRecordID;
        for (int32_t i = 0; i < Step.Added; ++i, ++NextID) T.Insert(T.Row(NextID, "N", 3));
        C.SetCurrentRecordBuffer(Current.data());
        C.CurrentRecordID = At;
        const TSKNGetRecordResult Result = T.Table->GetRecordBuffer(&C, grmNext);
        if (Step.ExpectedID) {
            ASSERT_EQ(Result, grrOK);
            EXPECT_EQ(CurrentID(), Step.ExpectedID);
        } else {
            EXPECT_NE(Result, grrOK);
        }
        EXPECT_EQ(Kept.Reuses, Step.Reuses) << "added " << Step.Added;
        EXPECT_EQ(Kept.TableRecordCount, Step.WeighedFor) << "added " << Step.Added;
    }
}

TEST_F(TableSearch, CountingBuildsTheBitmapOnceAndAgainAfterAChange) {
    // No index: the bitmap is by record ID. Ages 1 or 2 through a range needs an index, so a
    // record filter restricts the view here.
    bool (*AgeTwo)(uint8_t*, void*) = [](uint8_t* Record, void* Dataset) {
        int32_t Age = 0;
        std::memcpy(&Age, Record + *static_cast<int32_t*>(Dataset), sizeof Age);
        return !IsFieldNull(2, Record) && Age == 2;
    };
    int32_t AgeOffset = T.Table->FieldManager()->FieldDefs().GetFieldDef(2)->MemoryOffset();
    T.Cursor->Dataset = &AgeOffset;
    T.Cursor->SetFilterRecordForTest(reinterpret_cast<void*>(AgeTwo));
    TSKNRecordBitmap Bitmap(T.Table);
    T.Cursor->SetRecordBitmap(&Bitmap);

    EXPECT_EQ(T.Table->GetRecordCount(T.Cursor.get()), 3);
    EXPECT_FALSE(Bitmap.IndexBased());
    const int64_t ReadsAfterFirstCount = Records().Reads;
    EXPECT_EQ(T.Table->GetRecordCount(T.Cursor.get()), 3);
    EXPECT_EQ(Records().Reads, ReadsAfterFirstCount) << "the bitmap was built again";

    T.Insert(T.Row(14, "G14", 2));
    T.Cursor->SetCurrentRecordBuffer(Current.data());
    EXPECT_EQ(T.Table->GetRecordCount(T.Cursor.get()), 4);
    EXPECT_GT(Records().Reads, ReadsAfterFirstCount);
    EXPECT_EQ(Walk(true), (IDs{2, 6, 10, 14}));
    T.Cursor->CurrentRecordID = {10, 0};
    EXPECT_EQ(T.Table->GetRecNo(T.Cursor.get()), 3);
    // A record the view does not hold has no number in it.
    T.Cursor->CurrentRecordID = {3, 0};
    EXPECT_EQ(T.Table->GetRecNo(T.Cursor.get()), -1);
    T.Cursor->SetRecordBitmap(nullptr);
}

TEST_F(TableSearch, EstimatingAViewReadsNoRecordAndUsesACountedBitmap) {
    EXPECT_EQ(T.Table->EstimateRecordCount(T.Cursor.get()), 12) << "an unrestricted view";
    T.Cursor->SetIndexID(IndexID("ByAge"));
    std::vector<uint8_t> From = Key(1), To = Key(2);
    T.Cursor->ApplyRange(From.data(), To.data(), 1, 1, false, false);
    TSKNRecordBitmap Bitmap(T.Table);
    T.Cursor->SetRecordBitmap(&Bitmap);
    const int64_t Reads = Records().Reads;
    const int64_t Estimate = T.Table->EstimateRecordCount(T.Cursor.get());
    EXPECT_GT(Estimate, 0);
    EXPECT_LE(Estimate, 12);
    EXPECT_EQ(Records().Reads, Reads) << "the estimate read records";
    EXPECT_FALSE(Bitmap.Active()) << "the estimate counted the view";
    // A range no key lies in is empty; contradicting bounds find nothing at all.
    std::vector<uint8_t> Above = Key(7);
    T.Cursor->ApplyRange(Above.data(), nullptr, 1, 0, false, false);
    EXPECT_EQ(T.Table->EstimateRecordCount(T.Cursor.get()), 0);
    T.Cursor->ApplyRange(To.data(), From.data(), 1, 1, false, false);
    EXPECT_EQ(T.Table->EstimateRecordCount(T.Cursor.get()), 0);
    // Once counted, the bitmap answers exactly.
    T.Cursor->ApplyRange(From.data(), To.data(), 1, 1, false, false);
    EXPECT_EQ(T.Table->GetRecordCount(T.Cursor.get()), 6);
    EXPECT_TRUE(Bitmap.Active());
    EXPECT_EQ(T.Table->EstimateRecordCount(T.Cursor.get()), 6);
    T.Cursor->SetRecordBitmap(nullptr);
}

TEST_F(TableSearch, DistinctNavigationSkipsRecordsWithTheSameLeadingColumns) {
    T.Cursor->SetIndexID(IndexID("ByAge"));
    T.Cursor->SetDistinctFieldCount(1);
    EXPECT_EQ(Walk(true), (IDs{4, 1, 2, 3}));
    EXPECT_EQ(Walk(false), (IDs{11, 10, 9, 12}));
    // Through the bitmap the first record of each age stays, whichever way one walks.
    TSKNRecordBitmap Bitmap(T.Table);
    T.Cursor->SetRecordBitmap(&Bitmap);
    EXPECT_EQ(T.Table->GetRecordCount(T.Cursor.get()), 4);
    EXPECT_EQ(Walk(true), (IDs{4, 1, 2, 3}));
    EXPECT_EQ(Walk(false), (IDs{3, 2, 1, 4}));
    T.Cursor->SetRecordBitmap(nullptr);
}

TEST_F(TableSearch, NothingLiesBeforeTheFirstOrAfterTheLastPosition) {
    T.Cursor->SetIndexID(IndexID("ByAge"));
    std::vector<uint8_t> From = Key(1);
    T.Cursor->ApplyRange(From.data(), nullptr, 1, 0, false, false);
    T.Cursor->FirstPosition = true;
    T.Cursor->LastPosition = false;
    EXPECT_EQ(T.Table->GetRecordBuffer(T.Cursor.get(), grmPrior), grrBOF);
    EXPECT_TRUE(T.Cursor->FirstPosition);
    T.Cursor->FirstPosition = false;
    T.Cursor->LastPosition = true;
    EXPECT_EQ(T.Table->GetRecordBuffer(T.Cursor.get(), grmNext), grrEOF);
    EXPECT_TRUE(T.Cursor->LastPosition);
}

TEST_F(TableSearch, ReReadingARecordTheViewNoLongerHoldsFailsInPlace) {
    T.Cursor->SetIndexID(IndexID("ByAge"));
    std::vector<uint8_t> From = Key(2), To = Key(2);
    T.Cursor->ApplyRange(From.data(), To.data(), 1, 1, false, false);
    T.Cursor->FirstPosition = true;
    ASSERT_EQ(T.Table->GetRecordBuffer(T.Cursor.get(), grmNext), grrOK);
    const TSKNPageItemID Here = T.Cursor->CurrentRecordID;
    ASSERT_EQ(CurrentID(), 2);
    T.Update(Here, T.Row(2, "G2", 3));
    T.Cursor->SetCurrentRecordBuffer(Current.data());
    T.Cursor->CurrentRecordID = Here;
    EXPECT_EQ(T.Table->GetRecordBuffer(T.Cursor.get(), grmCurrent), grrError);
    EXPECT_EQ(T.Cursor->CurrentRecordID, Here);
    EXPECT_FALSE(T.Cursor->FirstPosition || T.Cursor->LastPosition);
}

TEST_F(TableSearch, FindKeyPositionsOnTheFirstMatchingKeyInTheCursorsOrder) {
    T.Cursor->SetIndexID(IndexID("ByAge"));
    std::vector<uint8_t> Buffer = Key(2);
    T.Cursor->SetKeyBuffer(Buffer.data());
    T.Cursor->SetKeyFieldCount(1);
    struct TCase {
        TSKNSearchCondition Condition;
        int32_t ID;  // 0: not found
    };
    for (const TCase& C : {TCase{scEqual, 2}, TCase{scGreater, 3}, TCase{scGreaterEqual, 2},
                           TCase{scLower, 4}, TCase{scLowerEqual, 4}}) {
        SCOPED_TRACE(C.Condition);
        T.Cursor->CurrentRecordID = {12, 0};
        ASSERT_TRUE(T.Table->FindKey(T.Cursor.get(), C.Condition));
        T.Table->GetRecordBuffer(T.Cursor.get(), grmCurrent);
        EXPECT_EQ(CurrentID(), C.ID);
    }
    // Not found: the cursor stays where it was.
    std::vector<uint8_t> Missing = Key(7);
    T.Cursor->SetKeyBuffer(Missing.data());
    T.Cursor->CurrentRecordID = {5, 0};
    EXPECT_FALSE(T.Table->FindKey(T.Cursor.get(), scEqual));
    EXPECT_EQ(T.Cursor->CurrentRecordID, (TSKNPageItemID{5, 0}));
    // Within a range only.
    std::vector<uint8_t> From = Key(3);
    T.Cursor->ApplyRange(From.data(), nullptr, 1, 0, false, false);
    T.Cursor->SetKeyBuffer(Buffer.data());
    EXPECT_FALSE(T.Table->FindKey(T.Cursor.get(), scEqual));
    EXPECT_TRUE(T.Table->FindKey(T.Cursor.get(), scGreater));
    EXPECT_EQ(T.Cursor->CurrentRecordID, (TSKNPageItemID{3, 0}));
}

// A seek with its read (one hold of the lock) finds and reads what FindKey and a read of the
// current record find and read, in either index, with and without a range, for keys that are
// there, between and beyond those stored; where nothing is found, the cursor stays put.
TEST_F(TableSearch, FindKeyRecordReadsWhatFindKeyAndAReadFind) {
    struct TCase {
        const char* Index;
        int32_t Age;                       // the key sought: an AGE in ByAge, an ID in ByID
        std::optional<int32_t> RangeFrom;  // ByAge: the AGE from which the view holds records
        TSKNSearchCondition Condition;
    };
    std::vector<TCase> Cases;
    for (const char* Index : {"ByAge", "ByID"})
        for (int32_t Age : {-1, 0, 2, 3, 9})
            for (std::optional<int32_t> From :
                 {std::optional<int32_t>(), std::optional<int32_t>(2)})
                if (!From || std::string(Index) == "ByAge")
                    for (TSKNSearchCondition Condition :
                         {scEqual, scGreater, scGreaterEqual, scLower, scLowerEqual})
                        Cases.push_back({Index, Age, From, Condition});
    std::vector<uint8_t> RangeBuffer = Key(2);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Index << " " << C.Age << " "
                                        << C.RangeFrom.value_or(-1) << " " << C.Condition);
        T.Cursor->SetIndexID(IndexID(C.Index));
        if (C.RangeFrom)
            T.Cursor->ApplyRange(RangeBuffer.data(), nullptr, 1, 0, false, false);
        else
            T.Cursor->ResetRange();
        std::vector<uint8_t> Buffer =
            std::string(C.Index) == "ByID" ? T.Row(C.Age, std::nullopt, 0) : Key(C.Age);
        Buffer.resize(static_cast<size_t>(T.Cursor->KeyBufferSize()));
        T.Cursor->SetKeyBuffer(Buffer.data());
        T.Cursor->SetKeyFieldCount(1);

        T.Cursor->CurrentRecordID = {5, 0};
        const bool Found = T.Table->FindKey(T.Cursor.get(), C.Condition);
        const TSKNPageItemID FoundID = T.Cursor->CurrentRecordID;
        const TSKNGetRecordResult Read =
            Found ? T.Table->GetRecordBuffer(T.Cursor.get(), grmCurrent) : grrError;
        const int32_t ReadID = Found ? CurrentID() : 0;

        T.Cursor->CurrentRecordID = {5, 0};
        std::fill(Current.begin(), Current.end(), uint8_t{0});
        TSKNGetRecordResult SeekRead = grrError;
        ASSERT_EQ(T.Table->FindKeyRecord(T.Cursor.get(), C.Condition, SeekRead), Found);
        EXPECT_EQ(T.Cursor->CurrentRecordID, FoundID);
        if (!Found) continue;
        EXPECT_EQ(SeekRead, Read);
        EXPECT_EQ(CurrentID(), ReadID);
    }
}

TEST_F(TableSearch, FindKeyByAUniqueKeyReadsOneRecordAtMost) {
    T.Cursor->SetIndexID(IndexID("ByID"));
    std::vector<uint8_t> Buffer = T.Row(9);
    Buffer.resize(static_cast<size_t>(T.Cursor->KeyBufferSize()));
    T.Cursor->SetKeyBuffer(Buffer.data());
    T.Cursor->SetKeyFieldCount(1);
    const int64_t Reads = Records().Reads;
    ASSERT_TRUE(T.Table->FindKey(T.Cursor.get(), scEqual));
    EXPECT_EQ(T.Cursor->CurrentRecordID, (TSKNPageItemID{9, 0}));
    EXPECT_LE(Records().Reads - Reads, 1);
}

TEST_F(TableSearch, SearchesWithoutWhatTheyNeedAreRefused) {
    std::vector<uint8_t> Buffer = Key(2);
    T.Cursor->SetKeyBuffer(Buffer.data());
    T.Cursor->SetKeyFieldCount(1);
    T.Cursor->CurrentRecordID = {5, 0};
    EXPECT_EQ(CodeOf([&] { T.Table->FindKey(T.Cursor.get(), scEqual); }), ecKeySearchWithoutIndex);
    EXPECT_EQ(T.Cursor->CurrentRecordID, (TSKNPageItemID{5, 0}));
    EXPECT_EQ(CodeOf([&] { T.Table->Locate(T.Cursor.get(), nullptr); }), ecLocateWithoutExpression);
    // A key condition on no index has no place in a condition list.
    TSKNScanSearchConditionArray Conditions;
    TSKNScanSearchCondition NoIndex;
    EXPECT_EQ(CodeOf([&] { Conditions.AddCondition(NoIndex); }), ecScanConditionInvalid);
    EXPECT_EQ(CodeOf([&] { Conditions.Delete(0); }), ecScanConditionNumberInvalid);
}

// A record packed for a walk's read ahead unpacks to its bytes exactly, whatever runs of zero and
// other words it holds, and packed bytes cut short or run long are refused rather than read.
TEST(WalkRecordPacking, EveryRecordUnpacksToItsBytesAndDamagedBytesAreRefused) {
    std::mt19937 Random(7);
    const auto Bytes = [&](size_t Size, int32_t ZeroPercent) {
        std::vector<uint8_t> Record(Size);
        for (size_t k = 0; k < Size; k += 8) {
            const bool Zero = static_cast<int32_t>(Random() % 100) < ZeroPercent;
            for (size_t b = k; b < std::min(Size, k + 8); ++b)
                Record[b] = Zero ? 0 : static_cast<uint8_t>(Random() % 4 == 0 ? 0 : Random());
        }
        return Record;
    };
    const auto Filled = [](size_t Size, uint8_t Value) {
        return std::vector<uint8_t>(Size, Value);
    };
    // Runs of 0xFFFF words and more, of zeros and of other words, then a word or a tail.
    std::vector<uint8_t> LongZeros(0x10000 * 8 + 8 * 3 + 5, 0);
    LongZeros[0x10000 * 8 + 1] = 9;
    LongZeros.back() = 1;
    std::vector<uint8_t> LongWritten = Filled(0x1FFFF * 8 + 3, 0xA5);
    LongWritten[0xFFFF * 8] = 0;
    const std::vector<std::vector<uint8_t>> Records = {
        {},
        Filled(5, 0),
        Filled(5, 7),
        Filled(8, 0),
        Filled(64, 0),
        Filled(64, 1),
        Filled(1000, 0),
        Filled(1003, 0xFF),
        Bytes(8, 50),
        Bytes(64 + 8 * 7 + 1, 50),
        Bytes(2048, 90),
        Bytes(2048, 10),
        Bytes(2051, 70),
        Bytes(4099, 97),
        LongZeros,
        LongWritten,
        Filled(0xFFFF * 8, 0),
        Filled(0xFFFF * 8 + 8, 3),
    };
    for (size_t n = 0; n < Records.size(); ++n) {
        const std::vector<uint8_t>& Record = Records[n];
        SCOPED_TRACE("record " + std::to_string(n) + ", " + std::to_string(Record.size()) +
                     " bytes");
        // Packed after another record, as the walk packs them one after another.
        TSKNPackedBytes Packed = {1, 2, 3};
        PackWalkRecord(Record.data(), Record.size(), Packed);
        ASSERT_EQ(std::vector<uint8_t>(Packed.begin(), Packed.begin() + 3),
                  (std::vector<uint8_t>{1, 2, 3}));
        const uint8_t* From = Packed.data() + 3;
        const uint8_t* End = Packed.data() + Packed.size();
        ASSERT_LE(Packed.size() - 3, Record.size() + 4 * (Record.size() / 8));
        std::vector<uint8_t> Unpacked(Record.size() + 1, 0xEE);
        ASSERT_TRUE(UnpackWalkRecord(From, End, Unpacked.data(), Record.size()));
        EXPECT_EQ(std::vector<uint8_t>(Unpacked.begin(), Unpacked.end() - 1), Record);
        EXPECT_EQ(Unpacked.back(), 0xEE);
        // Cut short, run long or told for another size: refused.
        if (End != From) {
            EXPECT_FALSE(UnpackWalkRecord(From, End - 1, Unpacked.data(), Record.size()));
        }
        std::vector<uint8_t> Longer(From, End);
        Longer.insert(Longer.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_FALSE(UnpackWalkRecord(Longer.data(), Longer.data() + Longer.size(), Unpacked.data(),
                                      Record.size()));
        EXPECT_FALSE(UnpackWalkRecord(From, End, Unpacked.data(), Record.size() + 8));
    }
}

}  // namespace
