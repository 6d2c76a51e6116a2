// Filters and Locate through the table object, each case run on a table with indexes and on
// the same records without any: both must give the same rows, and the indexed table must get
// there reading fewer records. The indexes are the tests' small index, or the engine's B-trees
// in a database file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/tables/record_bitmap.h"
#include "error_codes.h"
#include "page_store_fixture.h"
#include "test_table.h"

namespace {

using IDs = std::vector<int32_t>;

// Sixty records: ID 1..60, X = ID % 10, Y = ID % 7; X is null for IDs 57..60, Y for 60. The
// cursor keeps a record bitmap, as the engine's cursors do. With IndexPages the indexes are
// B-trees there.
class TSearchTable {
public:
    explicit TSearchTable(bool WithIndexes, TSKNPageManager* IndexPages = nullptr)
        : T({{"ID", aftInteger}, {"X", aftInteger}, {"Y", aftInteger}}, IndexPages) {
        if (WithIndexes) {
            T.AddIndexDef("ByX", {"X"});
            T.AddIndexDef("ByXY", {"X", "Y"});
            T.AddIndexDef("ByY", {"Y"});
        }
        T.Create();
        for (int32_t ID = 1; ID <= 60; ++ID)
            T.Insert(Row(ID, ID <= 56 ? std::optional<int32_t>(ID % 10) : std::nullopt,
                         ID < 60 ? std::optional<int32_t>(ID % 7) : std::nullopt));
        Current.resize(static_cast<size_t>(T.Cursor->RecordBufferSize()));
        T.Cursor->SetCurrentRecordBuffer(Current.data());
        T.Cursor->SetRecordBitmap(&Bitmap);
    }
    ~TSearchTable() {
        T.Cursor->SetFilterExpressionForTest(nullptr);
        T.Cursor->SetRecordBitmap(nullptr);
    }

    std::vector<uint8_t> Row(std::optional<int32_t> ID, std::optional<int32_t> X,
                             std::optional<int32_t> Y) const {
        const TSKNFieldDefs& Fields = T.Table->FieldManager()->FieldDefs();
        std::vector<uint8_t> Record(static_cast<size_t>(T.Table->RecordBufferSize()), 0);
        int32_t FieldNo = 0;
        for (const std::optional<int32_t>& Value : {ID, X, Y}) {
            SetFieldNull(!Value, FieldNo, Record.data());
            if (Value)
                std::memcpy(Record.data() + Fields.GetFieldDef(FieldNo)->MemoryOffset(), &*Value,
                            sizeof(int32_t));
            ++FieldNo;
        }
        return Record;
    }
    int32_t Field(int32_t FieldNo) const {
        int32_t Value = 0;
        std::memcpy(&Value,
                    Current.data() +
                        T.Table->FieldManager()->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset(),
                    sizeof Value);
        return Value;
    }
    void OrderBy(const std::string& IndexName) {
        const TSKNIndexDef* Def = T.Table->IndexManager()->IndexDefs().GetIndexDefByName(IndexName);
        T.Cursor->SetIndexID(Def ? Def->ObjectID() : -1);
        T.Cursor->DisableRecordBitmap();
    }
    void Filter(const std::string& Text) {
        FilterExpression = std::make_unique<TSKNExpression>();
        FilterExpression->ParseForFilter(T.Cursor.get(), Text, false, false);
        T.Cursor->SetFilterExpressionForTest(FilterExpression.get());
        T.Cursor->DisableRecordBitmap();
    }
    // The IDs the cursor reads walking its view forward.
    IDs Walk() {
        T.Cursor->FirstPosition = true;
        T.Cursor->LastPosition = false;
        IDs Found;
        while (T.Table->GetRecordBuffer(T.Cursor.get(), grmNext) == grrOK && Found.size() <= 60)
            Found.push_back(Field(0));
        return Found;
    }
    // The ID Locate finds for the text, 0 for none.
    int32_t Locate(const std::string& Text) {
        TSKNExpression Search;
        Search.ParseForFilter(T.Cursor.get(), Text, false, false);
        return T.Table->Locate(T.Cursor.get(), &Search) ? Field(0) : 0;
    }
    int64_t Reads() { return T.Table->Records().Reads; }
    // The walk made again without the record bitmap: every step searches on from the record
    // before.
    IDs WalkWithoutBitmap() {
        T.Cursor->SetRecordBitmap(nullptr);
        const IDs Found = Walk();
        T.Cursor->SetRecordBitmap(&Bitmap);
        return Found;
    }

    TTestTable T;
    TSKNRecordBitmap Bitmap{T.Table};
    std::vector<uint8_t> Current;
    std::unique_ptr<TSKNExpression> FilterExpression;
};

class FilteredSearch : public PageStoreTest {
protected:
    FilteredSearch() { InstallExpressionServices(); }
    ~FilteredSearch() override { RemoveExpressionServices(); }
    // A database file of small pages for B-tree indexes, so sixty records make trees of
    // several levels.
    TSKNPageManager* BTreePages() {
        if (!Pages) Pages = Create(Dir.File("indexes.skn"), 512);
        return Pages.get();
    }

    std::unique_ptr<TSKNDiskPageManager> Pages;
};

IDs Sorted(IDs Values) {
    std::sort(Values.begin(), Values.end());
    return Values;
}

struct TFilterCase {
    const char* Filter;
    bool ReadsFewer;  // an index range serves it
};

constexpr TFilterCase FilterCases[] = {
    {"X = 3", true},
    {"X > 7", true},
    {"X <= 2 AND Y = 4", true},
    {"X >= 5 AND Y >= 3", true},
    {"X = 4 AND Y < 2", true},
    {"X < 5 AND X < 3", true},
    {"X >= 5 AND X <= 5", true},
    {"X = 2.5", false},
    {"X IS NULL", true},
    {"Y IS NULL OR X = 1", false},
    {"X = 3 OR Y = 2", false},
    {"ID > 50", false},
};

TEST_F(FilteredSearch, FiltersFindTheSameRowsWithAndWithoutIndexes) {
    for (const TFilterCase& C : FilterCases)
        for (bool BTrees : {false, true}) {
            SCOPED_TRACE(std::string(C.Filter) + (BTrees ? " (B-trees)" : " (test index)"));
            TSearchTable Plain(false), Indexed(true, BTrees ? BTreePages() : nullptr);
            const int32_t ByXID =
                Indexed.T.Table->IndexManager()->IndexDefs().GetIndexDefByName("ByX")->ObjectID();
            EXPECT_EQ(dynamic_cast<TSKNBTreeRecordIndex*>(
                          Indexed.T.Table->IndexManager()->OpenIndex(ByXID)) != nullptr,
                      BTrees);
            Plain.Filter(C.Filter);
            Indexed.Filter(C.Filter);
            const int64_t PlainBefore = Plain.Reads(), IndexedBefore = Indexed.Reads();
            const IDs Expected = Plain.Walk();
            EXPECT_EQ(Indexed.Walk(), Expected) << "physical order";
            const int64_t PlainReads = Plain.Reads() - PlainBefore;
            const int64_t IndexedReads = Indexed.Reads() - IndexedBefore;
            if (C.ReadsFewer)
                EXPECT_LT(IndexedReads, PlainReads);
            else
                EXPECT_LE(IndexedReads, PlainReads);
            EXPECT_EQ(Indexed.T.Table->GetRecordCount(Indexed.T.Cursor.get()),
                      static_cast<int64_t>(Expected.size()));
            EXPECT_EQ(Plain.T.Table->GetRecordCount(Plain.T.Cursor.get()),
                      static_cast<int64_t>(Expected.size()));
            EXPECT_EQ(Indexed.WalkWithoutBitmap(), Expected);

            // In the order of an index the filter may not use: the same rows, in Y order (nulls
            // first), whether the bitmap is being built or read.
            Indexed.OrderBy("ByY");
            const IDs ByY = Indexed.Walk();
            EXPECT_EQ(Sorted(ByY), Sorted(Expected));
            EXPECT_EQ(Indexed.WalkWithoutBitmap(), ByY);
            EXPECT_TRUE(std::is_sorted(ByY.begin(), ByY.end(), [](int32_t A, int32_t B) {
                return (A < 60 ? A % 7 : -1) < (B < 60 ? B % 7 : -1);
            }));
            EXPECT_EQ(Indexed.T.Table->GetRecordCount(Indexed.T.Cursor.get()),
                      static_cast<int64_t>(Expected.size()));
            EXPECT_TRUE(Indexed.Bitmap.Active());
            EXPECT_EQ(Indexed.Walk(), ByY);
        }
}

TEST_F(FilteredSearch, ContradictoryConditionsReadNoRecord) {
    for (bool BTrees : {false, true}) {
        SCOPED_TRACE(BTrees ? "B-trees" : "test index");
        TSearchTable Indexed(true, BTrees ? BTreePages() : nullptr);
        Indexed.Filter("X < 5 AND X > 7");
        const int64_t Before = Indexed.Reads();
        EXPECT_EQ(Indexed.Walk(), IDs{});
        EXPECT_EQ(Indexed.T.Table->GetRecordCount(Indexed.T.Cursor.get()), 0);
        EXPECT_EQ(Indexed.Locate("ID = 3"), 0);
        EXPECT_EQ(Indexed.Reads(), Before);
    }
}

TEST_F(FilteredSearch, ASecondColumnBoundDoesNotWidenToRowsBelowIt) {
    // On (X, Y) the range from (5, 3) up would take (6, 1); the filter must not.
    for (bool BTrees : {false, true})
        for (const char* Order : {"", "ByXY", "ByY"}) {
            SCOPED_TRACE(std::string(Order) + (BTrees ? " (B-trees)" : " (test index)"));
            TSearchTable Indexed(true, BTrees ? BTreePages() : nullptr);
            Indexed.Filter("X >= 5 AND Y >= 3");
            Indexed.OrderBy(Order);
            Indexed.T.Cursor->FirstPosition = true;
            int Rows = 0;
            while (Indexed.T.Table->GetRecordBuffer(Indexed.T.Cursor.get(), grmNext) == grrOK) {
                EXPECT_GE(Indexed.Field(1), 5);
                EXPECT_GE(Indexed.Field(2), 3) << "ID " << Indexed.Field(0);
                ++Rows;
            }
            EXPECT_GT(Rows, 0);
        }
}

TEST_F(FilteredSearch, LocateFindsTheSameRecordWithAndWithoutIndexes) {
    for (bool BTrees : {false, true})
        for (const char* Search : {"X = 3", "Y = 6 AND X > 4", "X = 9 AND Y = 9", "X IS NULL"}) {
            SCOPED_TRACE(std::string(Search) + (BTrees ? " (B-trees)" : " (test index)"));
            TSearchTable Plain(false), Indexed(true, BTrees ? BTreePages() : nullptr);
            Plain.T.Cursor->CurrentRecordID = Indexed.T.Cursor->CurrentRecordID = {20, 0};
            const int32_t Found = Plain.Locate(Search);
            EXPECT_EQ(Indexed.Locate(Search), Found);
            if (Found == 0) {
                // The cursor stays where it was.
                EXPECT_EQ(Indexed.T.Cursor->CurrentRecordID, (TSKNPageItemID{20, 0}));
                continue;
            }
            EXPECT_EQ(Indexed.T.Cursor->CurrentRecordID, (TSKNPageItemID{Found, 0}));
            // Under a filter Locate finds only what the view holds; in an index order the first
            // record in that order.
            Plain.Filter("ID > 30");
            Indexed.Filter("ID > 30");
            Indexed.OrderBy("ByY");
            const int32_t InView = Plain.Locate(Search);
            const int32_t InViewByY = Indexed.Locate(Search);
            EXPECT_TRUE(InView == 0 || InView > 30);
            EXPECT_EQ(InView == 0, InViewByY == 0);
        }
}

TEST_F(FilteredSearch, ARangeWithAFilterHoldsWhatBothAccept) {
    TSearchTable Plain(false), Indexed(true);
    Indexed.OrderBy("ByX");
    std::vector<uint8_t> From = Indexed.Row(std::nullopt, 3, std::nullopt);
    std::vector<uint8_t> To = Indexed.Row(std::nullopt, 6, std::nullopt);
    From.resize(static_cast<size_t>(Indexed.T.Cursor->KeyBufferSize()));
    To.resize(static_cast<size_t>(Indexed.T.Cursor->KeyBufferSize()));
    Indexed.T.Cursor->ApplyRange(From.data(), To.data(), 1, 1, false, true);
    Indexed.Filter("Y > 2");
    Plain.Filter("X >= 3 AND X < 6 AND Y > 2");
    const IDs InRange = Indexed.Walk();
    EXPECT_EQ(Sorted(InRange), Sorted(Plain.Walk()));
    EXPECT_TRUE(std::is_sorted(InRange.begin(), InRange.end(),
                               [&](int32_t A, int32_t B) { return A % 10 < B % 10; }));
}

}  // namespace

namespace {

TEST_F(FilteredSearch, SearchingOnInAnotherIndexOrderFromARecordThatIsGoneGoesOnFromItsPlace) {
    // X = 3 is served by ByX while the cursor walks ByY (43, 23, 3, 53, 33, 13): a record
    // deleted since the cursor read it has no entry in ByY, and the search goes on from where
    // the values the cursor holds put it.
    TSearchTable Indexed(true);
    Indexed.Filter("X = 3");
    Indexed.OrderBy("ByY");
    Indexed.T.Cursor->SetRecordBitmap(nullptr);
    ASSERT_EQ(Indexed.Walk(), (IDs{43, 23, 3, 53, 33, 13}));
    Indexed.T.Cursor->FirstPosition = true;
    while (Indexed.T.Table->GetRecordBuffer(Indexed.T.Cursor.get(), grmNext) == grrOK &&
           Indexed.Field(0) != 23) {
    }
    ASSERT_EQ(Indexed.Field(0), 23);
    const TSKNPageItemID Gone = Indexed.T.Cursor->CurrentRecordID;
    const std::vector<uint8_t> Held = Indexed.Current;
    ASSERT_TRUE(Indexed.T.Delete(Gone));
    for (const auto& [Mode, Expected] : {std::pair{grmNext, 3}, std::pair{grmPrior, 43}}) {
        Indexed.Current = Held;
        Indexed.T.Cursor->SetCurrentRecordBuffer(Indexed.Current.data());
        Indexed.T.Cursor->CurrentRecordID = Gone;
        EXPECT_EQ(Indexed.T.Table->GetRecordBuffer(Indexed.T.Cursor.get(), Mode), grrOK);
        EXPECT_EQ(Indexed.Field(0), Expected);
        EXPECT_NE(Indexed.T.Cursor->CurrentRecordID, Gone);
    }
}

}  // namespace

namespace {

TEST_F(FilteredSearch, AfterASearchTheFilterReadsTheCursorsRecordAgain) {
    // The scan tests records in a buffer of its own, last the record of ID 60 (X null); the
    // filter must not be left pointing there.
    TSearchTable Plain(false);
    Plain.Filter("X = 3");
    Plain.T.Cursor->SetRecordBitmap(nullptr);
    EXPECT_EQ(Plain.Walk().back(), 53);
    EXPECT_EQ(Plain.Field(0), 53);
    EXPECT_TRUE(Plain.FilterExpression->GetResult());
}

}  // namespace
