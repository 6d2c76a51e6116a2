#include "engine/storage/btree/record_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/record_bitmap.h"
#include "error_codes.h"
#include "page_store_fixture.h"
#include "platform/db/string_list.h"
#include "switch_scope.h"
#include "test_table.h"

namespace {

using TAge = std::optional<int32_t>;
using TName = std::optional<std::string>;
using TIDs = std::vector<TSKNPageItemID>;

constexpr int32_t SessionID = 7;

struct TRow {
    TName Name;
    TAge Age;
};

// A test table (ID, NAME, AGE) whose indexes are B-trees in a database file of small pages, so
// a few hundred records make trees of several levels. The test keeps its own copy of the live
// rows, from which the orders the indexes must give are worked out.
class RecordIndexTest : public PageStoreTest {
protected:
    void SetUp() override {
        Pages = Create(Dir.File("index.skn"), 512);
        T = std::make_unique<TTestTable>(
            std::vector<std::pair<std::string, TSKNAdvancedFieldType>>{
                {"ID", aftInteger}, {"NAME", aftString}, {"AGE", aftInteger}},
            Pages.get());
    }

    TSKNIndexDef* AddIndex(const std::string& Name, const std::vector<std::string>& Columns,
                           bool Unique = false) {
        return T->AddIndexDef(Name, Columns, Unique);
    }

    TSKNBTreeRecordIndex& Index(const std::string& Name) {
        const TSKNIndexDef* Def = T->Table->IndexManager()->IndexDefs().GetIndexDefByName(Name);
        return dynamic_cast<TSKNBTreeRecordIndex&>(
            *T->Table->IndexManager()->OpenIndex(Def->ObjectID()));
    }

    TSKNPageItemID Insert(TName Name, TAge Age) {
        const TSKNPageItemID ID = T->Insert(T->Row(0, Name, Age));
        Rows[ID] = TRow{Name, Age};
        return ID;
    }
    void Update(const TSKNPageItemID& ID, TName Name, TAge Age) {
        T->Update(ID, T->Row(0, Name, Age));
        Rows[ID] = TRow{Name, Age};
    }
    void Delete(const TSKNPageItemID& ID) {
        EXPECT_TRUE(T->Delete(ID));
        Rows.erase(ID);
    }

    std::vector<uint8_t> Stored(const TSKNPageItemID& ID) {
        return *T->Table->Records().Stored(ID);
    }
    int32_t TableState() { return T->Table->Records().TableState(); }

    // The live records ordered by a key, then by record ID, as an index holds them.
    template <typename TKeyOf>
    TIDs Expected(TKeyOf KeyOf) const {
        std::vector<std::pair<decltype(KeyOf(TRow{})), TSKNPageItemID>> Keys;
        for (const auto& [ID, Row] : Rows) Keys.emplace_back(KeyOf(Row), ID);
        std::stable_sort(Keys.begin(), Keys.end(),
                         [](const auto& A, const auto& B) { return A.first < B.first; });
        TIDs IDs;
        for (const auto& Key : Keys) IDs.push_back(Key.second);
        return IDs;
    }
    TIDs AgeOrder() const {
        return Expected([](const TRow& Row) { return Row.Age; });
    }

    // The records read by stepping through the index from one end to the other, in index
    // order; every record read must arrive whole in the buffer.
    TIDs Walk(TSKNBTreeRecordIndex& Tree, bool Forward, TSKNIndexPositionCache* Cache = nullptr) {
        std::vector<uint8_t> Buffer(static_cast<size_t>(T->Table->RecordBufferSize()));
        TSKNNavigationInfo Info;
        Info.IndexID = Tree.IndexDef()->ObjectID();
        Info.RecordBuffer = Buffer.data();
        Info.GetRecordMode = Forward ? grmNext : grmPrior;
        (Forward ? Info.FirstPosition : Info.LastPosition) = true;
        TIDs IDs;
        for (size_t Guard = 0; Guard <= Rows.size(); ++Guard) {
            Tree.GetRecordBuffer(SessionID, Info, Cache, TableState());
            if (Info.GetRecordResult != grrOK) break;
            EXPECT_EQ(Buffer, Stored(Info.RecordID));
            IDs.push_back(Info.RecordID);
        }
        EXPECT_EQ(Info.GetRecordResult, Forward ? grrEOF : grrBOF);
        EXPECT_EQ(Info.LastPosition, Forward);
        EXPECT_EQ(Info.FirstPosition, !Forward);
        if (!Forward) std::reverse(IDs.begin(), IDs.end());
        return IDs;
    }

    // A key condition on the first KeyFieldCount columns, its key values in a row of its own.
    TSKNScanSearchCondition& Condition(TSKNSearchCondition Kind, TName Name, TAge Age,
                                       int32_t KeyFieldCount = 1) {
        KeyRows.push_back(T->Row(0, Name, Age));
        Conditions.push_back(std::make_unique<TSKNScanSearchCondition>(true));
        TSKNScanSearchCondition& Made = *Conditions.back();
        Made.Condition = Kind;
        Made.KeyRecordBuffer = KeyRows.back().data();
        Made.KeyRecordBufferSize = static_cast<int32_t>(KeyRows.back().size());
        Made.KeyFieldCount = KeyFieldCount;
        return Made;
    }

    // Every record of a range scan, from a restart to the end of the range.
    TIDs Scan(TSKNBTreeRecordIndex& Tree, const TSKNScanSearchCondition* Start,
              const TSKNScanSearchCondition* End, bool Forward) {
        // Given back however the scan ends: a damaged tree stops it with an exception.
        const auto FreeInfo = [&Tree](void* Held) { Tree.FreeSearchInfo(Held); };
        const std::unique_ptr<void, decltype(FreeInfo)> Info(Tree.CreateSearchInfo(), FreeInfo);
        TIDs IDs;
        TSKNPageItemID ID;
        std::vector<uint8_t> Buffer(static_cast<size_t>(T->Table->RecordBufferSize()));
        for (bool Restart = true;; Restart = false) {
            if (!Restart) Buffer = Stored(ID);
            if (!Tree.FindRecord(SessionID, Restart, Forward, Start, End, Buffer.data(), ID,
                                 Info.get()))
                break;
            IDs.push_back(ID);
            if (IDs.size() > Rows.size()) break;
        }
        return IDs;
    }

    std::unique_ptr<TSKNDiskPageManager> Pages;
    std::unique_ptr<TTestTable> T;
    std::map<TSKNPageItemID, TRow> Rows;
    std::deque<std::vector<uint8_t>> KeyRows;
    std::vector<std::unique_ptr<TSKNScanSearchCondition>> Conditions;
};

TEST_F(RecordIndexTest, StepsThroughKeysBothWaysWithEqualKeysInRecordOrder) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    std::mt19937 Random(11);
    for (int i = 0; i < 300; ++i)
        Insert("n", i % 17 == 0 ? TAge() : TAge(static_cast<int32_t>(Random() % 20)));
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    ASSERT_GT(Index("ByAge").GetMaxEntriesPerPage(), 0);
    EXPECT_EQ(Walk(ByAge, true), AgeOrder());
    EXPECT_EQ(Walk(ByAge, false), AgeOrder());
    TSKNIndexPositionCache Cache;
    EXPECT_EQ(Walk(ByAge, true, &Cache), AgeOrder());
    EXPECT_EQ(Cache.IndexID, ByAge.IndexDef()->ObjectID());
    EXPECT_NO_THROW(ByAge.CheckIntegrity(SessionID));

    // From either end, both directions give the record at that end.
    std::vector<uint8_t> Buffer(static_cast<size_t>(T->Table->RecordBufferSize()));
    for (TSKNGetRecordMode Mode : {grmNext, grmPrior})
        for (bool AtFirst : {true, false}) {
            TSKNNavigationInfo Info;
            Info.RecordBuffer = Buffer.data();
            Info.GetRecordMode = Mode;
            (AtFirst ? Info.FirstPosition : Info.LastPosition) = true;
            ByAge.GetRecordBuffer(SessionID, Info, nullptr, TableState());
            ASSERT_EQ(Info.GetRecordResult, grrOK);
            EXPECT_EQ(Info.RecordID, AtFirst ? AgeOrder().front() : AgeOrder().back());
            EXPECT_FALSE(Info.FirstPosition || Info.LastPosition);
        }
}

TEST_F(RecordIndexTest, NoPositionToStartFromAnswersErrorAndChangesNothing) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    std::vector<uint8_t> Buffer = T->Row(0, "a", 5);
    TSKNNavigationInfo Info;
    Info.RecordBuffer = Buffer.data();
    Info.GetRecordMode = grmNext;
    Info.FirstPosition = true;
    ByAge.GetRecordBuffer(SessionID, Info, nullptr, TableState());
    EXPECT_EQ(Info.GetRecordResult, grrError);
    EXPECT_TRUE(Info.FirstPosition);

    Insert("a", 5);
    Info.FirstPosition = false;
    Info.RecordID = TSKNPageItemID{99, 0};
    ByAge.GetRecordBuffer(SessionID, Info, nullptr, TableState());
    EXPECT_EQ(Info.GetRecordResult, grrError);
    EXPECT_EQ(Info.RecordID, (TSKNPageItemID{99, 0}));

    Info.GetRecordMode = grmCurrent;
    EXPECT_EQ(CodeOf([&] { ByAge.GetRecordBuffer(SessionID, Info, nullptr, 0); }),
              ecIndexCurrentModeInvalid);
}

TEST_F(RecordIndexTest, RecordNumbersAreExactAcrossLeaves) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    EXPECT_EQ(CodeOf([&] { ByAge.GetRecordIDByRecNo(SessionID, 1); }), ecIndexRecNoOfEmptyIndex);
    for (int i = 0; i < 400; ++i) Insert("n", (i * 7919) % 37);
    const TIDs Order = AgeOrder();
    for (size_t i = 0; i < Order.size(); ++i) {
        ASSERT_EQ(ByAge.GetRecNoByRecordID(SessionID, Order[i], Stored(Order[i]).data()),
                  static_cast<int64_t>(i + 1));
        ASSERT_EQ(ByAge.GetRecordIDByRecNo(SessionID, static_cast<int64_t>(i + 1)), Order[i]);
    }
    const std::vector<uint8_t> Stranger = T->Row(0, "n", 3);
    EXPECT_EQ(ByAge.GetRecNoByRecordID(SessionID, TSKNPageItemID{999, 0}, Stranger.data()), -1);
    EXPECT_EQ(CodeOf([&] { ByAge.GetRecordIDByRecNo(SessionID, 401); }), ecIndexRecNoBeyondCount);
    EXPECT_EQ(CodeOf([&] { ByAge.GetRecordIDByRecNo(SessionID, 0); }), ecIndexRecNoBelowOne);
}

TEST_F(RecordIndexTest, UniqueIndexRefusesASecondKeyWithCutValuesSettledByTheRecords) {
    TSKNIndexDef* Unique = AddIndex("UniqueName", {"NAME"}, true);
    Unique->GetIndexColumn(0)->SetMaxIndexedSize(4);
    AddIndex("ByAge", {"AGE"});
    T->Create();
    TSKNBTreeRecordIndex& ByName = Index("UniqueName");
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    const TSKNPageItemID Anna = Insert("annabel", 30);
    auto CanInsert = [&](TSKNBTreeRecordIndex& Index, TName Name, TAge Age) {
        return Index.CanInsertRecord(SessionID, T->Row(0, Name, Age).data());
    };
    EXPECT_FALSE(CanInsert(ByName, "annabel", 1));
    // The same four indexed characters: the stored record tells the two apart.
    EXPECT_TRUE(CanInsert(ByName, "annaliese", 1));
    EXPECT_TRUE(CanInsert(ByName, "bert", 30));
    EXPECT_TRUE(CanInsert(ByAge, "bert", 30));

    // Two nulls are equal keys.
    EXPECT_TRUE(CanInsert(ByName, TName(), 1));
    Insert(TName(), 1);
    EXPECT_FALSE(CanInsert(ByName, TName(), 2));

    const std::vector<uint8_t> Stored = this->Stored(Anna);
    EXPECT_TRUE(ByName.CanUpdateRecord(SessionID, Stored.data(), T->Row(0, "annabel", 31).data()));
    EXPECT_FALSE(ByName.CanUpdateRecord(SessionID, T->Row(0, "bert", 2).data(), Stored.data()));
}

TEST_F(RecordIndexTest, RangeScansGiveTheRangeInBothDirections) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    std::mt19937 Random(5);
    for (int i = 0; i < 250; ++i) Insert("n", static_cast<int32_t>(Random() % 50));
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    struct TCase {
        TSKNSearchCondition StartKind;
        int32_t StartAge;
        std::optional<std::pair<TSKNSearchCondition, int32_t>> End;
        bool Forward;
        std::function<bool(int32_t)> InRange;
    };
    const std::vector<TCase> Cases = {
        {scEqual, 10, {}, true, [](int32_t A) { return A == 10; }},
        {scEqual, 10, {}, false, [](int32_t A) { return A == 10; }},
        {scGreaterEqual,
         10,
         {{scLowerEqual, 20}},
         true,
         [](int32_t A) { return A >= 10 && A <= 20; }},
        {scGreater, 10, {{scLower, 20}}, true, [](int32_t A) { return A > 10 && A < 20; }},
        {scLowerEqual,
         20,
         {{scGreaterEqual, 10}},
         false,
         [](int32_t A) { return A >= 10 && A <= 20; }},
        {scLower, 20, {{scGreater, 10}}, false, [](int32_t A) { return A > 10 && A < 20; }},
        {scGreaterEqual, 45, {}, true, [](int32_t A) { return A >= 45; }},
        {scLower, 5, {}, false, [](int32_t A) { return A < 5; }},
        {scEqual, 77, {}, true, [](int32_t) { return false; }},
    };
    for (const TCase& Case : Cases) {
        const TSKNScanSearchCondition& Start = Condition(Case.StartKind, "n", Case.StartAge);
        const TSKNScanSearchCondition* End =
            Case.End ? &Condition(Case.End->first, "n", Case.End->second) : nullptr;
        TIDs Expected;
        for (const TSKNPageItemID& ID : AgeOrder())
            if (Case.InRange(*Rows[ID].Age)) Expected.push_back(ID);
        if (!Case.Forward) std::reverse(Expected.begin(), Expected.end());
        EXPECT_EQ(Scan(ByAge, &Start, End, Case.Forward), Expected)
            << "start " << int(Case.StartKind) << " " << Case.StartAge << " forward "
            << Case.Forward;
    }
    // Without a start condition a scan runs over the whole index.
    EXPECT_EQ(Scan(ByAge, nullptr, nullptr, true), AgeOrder());
}

// A search state given back in the middle of a range (started, its end found, its position far
// into the index) and given out again serves a new search as one made new does; two held at
// once are two. Both ways: kept by the index and made for each search.
TEST_F(RecordIndexTest, ASearchStateGivenBackMidRangeStartsTheNextSearchAfresh) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int i = 0; i < 300; ++i) Insert("n", i % 40);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    const TSKNScanSearchCondition& From = Condition(scGreaterEqual, "n", 5);
    const TSKNScanSearchCondition& To = Condition(scLowerEqual, "n", 30);
    const TSKNScanSearchCondition& Seven = Condition(scEqual, "n", 7);
    TIDs Sevens;
    for (const TSKNPageItemID& ID : AgeOrder())
        if (*Rows[ID].Age == 7) Sevens.push_back(ID);
    for (const bool Kept : {true, false}) {
        SCOPED_TRACE(Kept ? "kept" : "made each time");
        TSwitchScope<SKNSetKeptSearchInfos> Keep(Kept);
        for (const bool Forward : {true, false}) {
            void* Held = ByAge.CreateSearchInfo();
            void* Other = ByAge.CreateSearchInfo();
            EXPECT_NE(Held, Other);
            TSKNPageItemID ID;
            std::vector<uint8_t> Buffer(static_cast<size_t>(T->Table->RecordBufferSize()));
            for (int Step = 0; Step < 20; ++Step) {
                if (Step > 0) Buffer = Stored(ID);
                ASSERT_TRUE(ByAge.FindRecord(SessionID, Step == 0, Forward, &From, &To,
                                             Buffer.data(), ID, Held));
            }
            ByAge.FreeSearchInfo(Held);
            ByAge.FreeSearchInfo(Other);
            TIDs Expected = Sevens;
            if (!Forward) std::reverse(Expected.begin(), Expected.end());
            EXPECT_EQ(Scan(ByAge, &Seven, nullptr, Forward), Expected);
            EXPECT_EQ(Scan(ByAge, nullptr, nullptr, true), AgeOrder());
        }
    }
}

// An equality's range ends where its run of equal keys ends: whether that end is found in the
// start's leaf or by a second descent from the root, the scan gives the records a second
// descent gives, in both directions, for runs of every length (longer than a leaf too), for
// nulls, for keys before the first and after the last, for the leading part of a two-column
// key, a whole two-column key, a text prefix, and on a descending index.
TEST_F(RecordIndexTest, AnEqualityEndsWhereASecondDescentEndsIt) {
    AddIndex("ByAge", {"AGE"});
    AddIndex("ByNameAge", {"NAME", "AGE"});
    AddIndex("ByAgeDown", {"AGE"})->GetIndexColumn(0)->SetDescending(true);
    T->Create();
    const TName Names[] = {"al", "bo", "alf", std::nullopt, "cy"};
    int n = 0;
    // Runs of 1 to 4 equal ages, and of 40 for every fifth age; nulls among them.
    for (int32_t Age = 0; Age < 40; ++Age)
        for (int32_t k = 0; k < (Age % 5 == 0 ? 40 : 1 + Age % 4); ++k, ++n)
            Insert(Names[n % 5], n % 13 == 0 ? TAge() : TAge(Age));
    struct TCase {
        const char* Index;
        TName Name;
        TAge Age;
        int32_t KeyFieldCount;
        bool Partial;
        std::function<bool(const TRow&)> Holds;
    };
    std::vector<TCase> Cases;
    for (const char* Index : {"ByAge", "ByAgeDown"})
        for (const TAge Age :
             {TAge(), TAge(-1), TAge(0), TAge(1), TAge(3), TAge(10), TAge(38), TAge(39), TAge(40)})
            Cases.push_back(
                {Index, "al", Age, 1, false, [Age](const TRow& Row) { return Row.Age == Age; }});
    for (const TName& Name : {TName(), TName("a"), TName("al"), TName("bo"), TName("zz")})
        Cases.push_back(
            {"ByNameAge", Name, 3, 1, false, [Name](const TRow& Row) { return Row.Name == Name; }});
    for (const TAge Age : {TAge(), TAge(0), TAge(3), TAge(7)})
        Cases.push_back({"ByNameAge", "cy", Age, 2, false, [Age](const TRow& Row) {
                             return Row.Name == TName("cy") && Row.Age == Age;
                         }});
    Cases.push_back({"ByNameAge", "al", 0, 1, true, [](const TRow& Row) {
                         return Row.Name && Row.Name->compare(0, 2, "al") == 0;
                     }});
    for (const TCase& Case : Cases) {
        TSKNBTreeRecordIndex& Tree = Index(Case.Index);
        TSKNScanSearchCondition& Key = Condition(scEqual, Case.Name, Case.Age, Case.KeyFieldCount);
        TSKNScanSearchCondition& SameKey =
            Condition(scEqual, Case.Name, Case.Age, Case.KeyFieldCount);
        Key.PartialCompare = SameKey.PartialCompare = Case.Partial;
        std::set<TSKNPageItemID> Expected;
        for (const auto& [ID, Row] : Rows)
            if (Case.Holds(Row)) Expected.insert(ID);
        for (const bool Forward : {true, false}) {
            // The start's own condition as its end: the end is sought from the start.
            const TIDs OneDescent = Scan(Tree, &Key, nullptr, Forward);
            EXPECT_EQ(OneDescent, Scan(Tree, &Key, &Key, Forward));
            // Another condition of the same key: the end is sought from the root.
            EXPECT_EQ(OneDescent, Scan(Tree, &Key, &SameKey, Forward))
                << Case.Index << " " << Case.Name.value_or("null") << " "
                << (Case.Age ? std::to_string(*Case.Age) : "null") << " forward " << Forward;
            EXPECT_EQ(std::set<TSKNPageItemID>(OneDescent.begin(), OneDescent.end()), Expected);
            EXPECT_EQ(OneDescent.size(), Expected.size());
        }
    }
}

TEST_F(RecordIndexTest, AScanGoingOnFromARecordStartsAtTheRangeOrAfterTheRecord) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int32_t Age = 0; Age < 60; ++Age) Insert("n", Age);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    const TIDs Order = AgeOrder();
    const TSKNScanSearchCondition& Start = Condition(scGreaterEqual, "n", 20);
    const TSKNScanSearchCondition& End = Condition(scLowerEqual, "n", 30);
    for (auto [From, First] : {std::pair{5, 20}, std::pair{25, 26}}) {
        void* Info = ByAge.CreateSearchInfo();
        TSKNPageItemID ID = Order[static_cast<size_t>(From)];
        std::vector<uint8_t> Buffer = Stored(ID);
        ASSERT_TRUE(
            ByAge.FindRecord(SessionID, false, true, &Start, &End, Buffer.data(), ID, Info));
        EXPECT_EQ(ID, Order[static_cast<size_t>(First)]);
        EXPECT_EQ(CodeOf([&] {
                      ByAge.FindRecord(SessionID, true, true, &Start, &End, Buffer.data(), ID,
                                       Info);
                  }),
                  ecIndexSearchRestarted);
        ByAge.FreeSearchInfo(Info);
    }
    TSKNPageItemID ID;
    EXPECT_EQ(CodeOf([&] {
                  ByAge.FindRecord(SessionID, true, true, &Start, &End, nullptr, ID, nullptr);
              }),
              ecIndexSearchInfoMissing);
    TSKNScanSearchCondition& TooWide = Condition(scEqual, "n", 1, 2);
    void* Info = ByAge.CreateSearchInfo();
    EXPECT_EQ(CodeOf([&] {
                  ByAge.FindRecord(SessionID, true, true, &TooWide, nullptr, nullptr, ID, Info);
              }),
              ecScanConditionKeyInvalid);
    ByAge.FreeSearchInfo(Info);
}

TEST_F(RecordIndexTest, RangeEstimatesStayWithinTheTableAndFollowTheRange) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int i = 0; i < 1000; ++i) Insert("n", i % 100);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    struct TCase {
        TSKNSearchCondition LowKind;
        int32_t Low;
        TSKNSearchCondition HighKind;
        int32_t High;
        int64_t Truth;
    };
    for (const TCase& Case : std::vector<TCase>{{scGreaterEqual, 0, scLowerEqual, 99, 1000},
                                                {scGreaterEqual, 20, scLowerEqual, 59, 400},
                                                {scGreater, 50, scLower, 60, 90},
                                                {scGreaterEqual, 90, scLowerEqual, 500, 100},
                                                {scGreater, 200, scLowerEqual, 300, 0},
                                                {scGreaterEqual, 60, scLowerEqual, 20, 0}}) {
        // The bounds may come in either order.
        const TSKNScanSearchCondition& Low = Condition(Case.LowKind, "n", Case.Low);
        const TSKNScanSearchCondition& High = Condition(Case.HighKind, "n", Case.High);
        for (bool Swapped : {false, true}) {
            const int64_t Estimate = ByAge.GetApproxRangeRecordCount(
                SessionID, 1000, Swapped ? &High : &Low, Swapped ? &Low : &High);
            EXPECT_GE(Estimate, 0);
            EXPECT_LE(Estimate, 1000);
            EXPECT_NEAR(static_cast<double>(Estimate), static_cast<double>(Case.Truth), 60.0)
                << Case.Low << ".." << Case.High;
        }
    }
}

TEST_F(RecordIndexTest, ThePositionCacheIsTrustedOnlyWhenIndexRecordAndTableStateMatch) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int32_t Age = 0; Age < 50; ++Age) Insert("n", Age);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    const TIDs Order = AgeOrder();
    std::vector<uint8_t> Buffer(static_cast<size_t>(T->Table->RecordBufferSize()));
    // A cache that names the first record but holds the tenth one's position: where the next
    // step lands tells whether it was believed.
    TSKNKeyPath Tenth;
    ASSERT_TRUE(ByAge.GetIndexPosition(SessionID, Order[9], Stored(Order[9]).data(), &Tenth));
    const int32_t IndexID = ByAge.IndexDef()->ObjectID();
    struct TCase {
        int32_t IndexID;
        TSKNPageItemID RecordID;
        int32_t TableState;
        TSKNPageItemID Next;
    };
    for (const TCase& Case : std::vector<TCase>{{IndexID, Order[0], TableState(), Order[10]},
                                                {IndexID + 1, Order[0], TableState(), Order[1]},
                                                {IndexID, Order[5], TableState(), Order[1]},
                                                {IndexID, Order[0], TableState() - 1, Order[1]}}) {
        TSKNIndexPositionCache Cache;
        Cache.Remember(Case.IndexID, Case.RecordID, Case.TableState, Tenth);
        TSKNNavigationInfo Info;
        Info.RecordID = Order[0];
        Buffer = Stored(Order[0]);
        Info.RecordBuffer = Buffer.data();
        Info.GetRecordMode = grmNext;
        ByAge.GetRecordBuffer(SessionID, Info, &Cache, TableState());
        ASSERT_EQ(Info.GetRecordResult, grrOK);
        EXPECT_EQ(Info.RecordID, Case.Next);
        // The cache now holds where the record read stands.
        EXPECT_TRUE(Cache.Matches(IndexID, Case.Next, TableState()));
    }
}

// Inserts, updates and deletes at random, with many equal keys, on two indexes at once; after
// every batch each index's walk is checked against a multiset of its keys.
TEST_F(RecordIndexTest, IndexesStayInStepWithRandomChanges) {
    AddIndex("ByAge", {"AGE"});
    AddIndex("ByNameDown", {"NAME"})->GetIndexColumn(0)->SetDescending(true);
    T->Create();
    // Descending, nulls last.
    auto NameDown = [](const TRow& Row) {
        return std::make_pair(!Row.Name.has_value(), std::string(Row.Name.value_or("")));
    };
    std::mt19937 Random(23);
    auto RandomName = [&]() -> TName {
        if (Random() % 13 == 0) return {};
        return std::string(1 + Random() % 3, static_cast<char>('a' + Random() % 4));
    };
    auto RandomAge = [&]() -> TAge {
        if (Random() % 11 == 0) return {};
        return static_cast<int32_t>(Random() % 30);
    };
    std::multiset<std::pair<TAge, TSKNPageItemID>> AgeModel;
    for (int Batch = 0; Batch < 30; ++Batch) {
        for (int i = 0; i < 100; ++i) {
            const uint32_t Choice = Random() % 10;
            if (Rows.empty() || Choice < 5) {
                Insert(RandomName(), RandomAge());
            } else {
                auto It = Rows.begin();
                std::advance(It, Random() % Rows.size());
                if (Choice < 8)
                    Update(It->first, Choice == 5 ? It->second.Name : RandomName(), RandomAge());
                else
                    Delete(It->first);
            }
        }
        Pages->ApplyChanges(SessionID);
        AgeModel.clear();
        for (const auto& [ID, Row] : Rows) AgeModel.emplace(Row.Age, ID);
        TIDs FromModel;
        for (const auto& Entry : AgeModel) FromModel.push_back(Entry.second);
        ASSERT_EQ(Walk(Index("ByAge"), true), FromModel) << "batch " << Batch;
        std::vector<std::pair<std::pair<bool, std::string>, TSKNPageItemID>> Names;
        for (const auto& [ID, Row] : Rows) Names.emplace_back(NameDown(Row), ID);
        std::sort(Names.begin(), Names.end(), [](const auto& A, const auto& B) {
            if (A.first.first != B.first.first) return B.first.first;
            if (A.first.second != B.first.second) return A.first.second > B.first.second;
            return A.second < B.second;
        });
        TIDs NameOrder;
        for (const auto& Entry : Names) NameOrder.push_back(Entry.second);
        ASSERT_EQ(Walk(Index("ByNameDown"), false), NameOrder) << "batch " << Batch;
        ASSERT_NO_THROW(Index("ByAge").CheckIntegrity(SessionID));
        ASSERT_NO_THROW(Index("ByNameDown").CheckIntegrity(SessionID));
    }
}

TEST_F(RecordIndexTest, DistinctKeepsTheFirstVisibleRecordOfEachKey) {
    AddIndex("ByAgeName", {"AGE", "NAME"});
    T->Create();
    for (int i = 0; i < 200; ++i) Insert(i % 3 == 0 ? "a" : "b", i % 10);
    TSKNBTreeRecordIndex& Tree = Index("ByAgeName");
    const int32_t IndexID = Tree.IndexDef()->ObjectID();
    const TIDs Order = Expected([](const TRow& Row) { return std::make_pair(Row.Age, Row.Name); });
    // Every position of the index in order.
    std::vector<TSKNKeyPath> Positions;
    TSKNKeyPath Path;
    for (bool More = Tree.GetFirstPosition(SessionID, Path); More;
         More = Tree.GoNext(SessionID, Path))
        Positions.push_back(Path);
    ASSERT_EQ(Positions.size(), Order.size());

    for (int32_t FieldCount : {1, 2}) {
        TSKNRecordBitmap Bitmap(T->Table);
        Bitmap.SetIndexBased(true);
        for (const TSKNKeyPath& Position : Positions) Bitmap.ShowRecord(IndexID, Position);
        // The first record of age 0 is hidden already: the next one of its group is kept.
        Bitmap.HideRecord(IndexID, Positions[0]);
        Tree.ApplyDistinctToRecordBitmap(SessionID, Bitmap, FieldCount);
        std::set<std::pair<TAge, TName>> Seen;
        for (size_t i = 0; i < Positions.size(); ++i) {
            const TRow& Row = Rows[Order[i]];
            const auto Key = std::make_pair(Row.Age, FieldCount == 2 ? Row.Name : TName());
            const bool KeepFirst = i != 0 && Seen.insert(Key).second;
            EXPECT_EQ(Bitmap.IsRecordVisible(IndexID, Positions[i]), KeepFirst)
                << "position " << i << " fields " << FieldCount;
        }
        // The key reference compares every column again afterwards.
        EXPECT_EQ(Tree.KeyRef().CompareFieldCount(), 2);
    }
}

TEST_F(RecordIndexTest, BitmapNumbersOfPositionsLeadBackToTheirRecords) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int i = 0; i < 120; ++i) Insert("n", i % 40);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    const int32_t Base = ByAge.GetMaxEntriesPerPage();
    const TIDs Order = AgeOrder();
    TSKNKeyPath Path;
    size_t i = 0;
    for (bool More = ByAge.GetFirstPosition(SessionID, Path); More;
         More = ByAge.GoNext(SessionID, Path), ++i) {
        TSKNKeyPath FromNumber;
        FromNumber.FillItemsByBitmapRecNo(Path.GetBitmapRecNoByIndexPosition(Base), Base);
        TSKNPageItemID ID;
        ByAge.GetRecordIDByIndexPosition(SessionID, &FromNumber, ID);
        ASSERT_EQ(ID, Order.at(i));
        EXPECT_EQ(ByAge.GetReferenceAtPosition(SessionID, Path), Order[i]);
    }
    EXPECT_EQ(i, Order.size());
    // Entry numbers past a page, or a path shorter than the tree, lead nowhere.
    ASSERT_GT(Path.Count, 1);
    TSKNPageItemID ID;
    TSKNKeyPath Beyond;
    Beyond.FillItemsByBitmapRecNo(static_cast<int64_t>(Base + 1) * (Base + 1) - 1, Base);
    Beyond.Count = Path.Count;
    EXPECT_EQ(CodeOf([&] { ByAge.GetRecordIDByIndexPosition(SessionID, &Beyond, ID); }),
              ecIndexPositionOutsideTree);
    TSKNKeyPath Short;
    Short.FillItemsByBitmapRecNo(1, Base);
    EXPECT_EQ(CodeOf([&] { ByAge.GetRecordIDByIndexPosition(SessionID, &Short, ID); }),
              ecIndexPositionOutsideTree);
}

TEST_F(RecordIndexTest, AForgedPositionGivesAnErrorAndNeverAReadPastAPage) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int i = 0; i < 100; ++i) Insert("n", i);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    TSKNKeyPath Last;
    ASSERT_TRUE(ByAge.GetLastPosition(SessionID, Last));
    ASSERT_GT(Last.Count, 1);
    TSKNKeyPath Forged = Last;
    Forged.Items[Forged.Count - 1].EntryNo += 1;
    EXPECT_EQ(CodeOf([&] { ByAge.GetReferenceAtPosition(SessionID, Forged); }),
              ecIndexPathLeafInvalid);
    Forged = Last;
    Forged.Items[Forged.Count - 1].PageNo = 1 << 20;
    EXPECT_EQ(CodeOf([&] { ByAge.GetReferenceAtPosition(SessionID, Forged); }),
              ecIndexPathLeafInvalid);
    // A node page is no leaf.
    Forged = Last;
    Forged.Count -= 1;
    EXPECT_EQ(CodeOf([&] { ByAge.GetReferenceAtPosition(SessionID, Forged); }),
              ecIndexPathLeafInvalid);
}

TEST_F(RecordIndexTest, AnIndexIsBuiltFromTheStoredRecordsAndAKeyTooLongIsRefused) {
    T->Create();
    for (int i = 0; i < 150; ++i) Insert("n", (i * 31) % 23);
    std::unique_ptr<TSKNIndexDef> DefHolder = MakeIndexDef("ByAge", {"AGE"});
    TSKNIndexDef& Def = *DefHolder;
    T->Table->IndexManager()->CreateIndex(T->Cursor.get(), Def);
    EXPECT_NE(Def.RootPageNo(), -1);
    EXPECT_EQ(Walk(Index("ByAge"), true), AgeOrder());

    // Updates and deletes after the build find the entries the build made.
    Update(AgeOrder().front(), "n", 99);
    Delete(AgeOrder()[3]);
    EXPECT_EQ(Walk(Index("ByAge"), true), AgeOrder());

    std::unique_ptr<TSKNIndexDef> ByNameHolder = MakeIndexDef("ByName", {"NAME"});
    TSKNIndexDef& ByName = *ByNameHolder;
    ByName.GetIndexColumn(0)->SetMaxIndexedSize(600);
    T->Table->FieldManager()->FieldDefs().GetFieldDef(1)->SetFieldDefDataType(aftString, 600);
    T->Table->FieldManager()->FieldDefs().RecalcFieldOffsets();
    EXPECT_EQ(CodeOf([&] { T->Table->IndexManager()->CreateIndex(T->Cursor.get(), ByName); }),
              ecIndexKeyTooLongForPage);
    EXPECT_EQ(T->Table->IndexManager()->IndexDefs().GetCount(), 1);
}

// An index made over records already stored is built from their sorted entries: at every
// size (an empty table, a root alone, one entry past a page, several levels) it must give the
// order of the records, pass the integrity check, serve range scans and stay in step with the
// changes that follow, on one and on two columns (the second descending, with nulls), and
// over values cut short (letters that differ in case, the records settling ties; a text cut
// two bytes short of its whole size, whose short part then takes as many bytes as the whole
// value, alone and before a number): the order of the same index kept up record by record
// from the start.
TEST_F(RecordIndexTest, AnIndexBuiltOverStoredRecordsHoldsTheirOrderAtEverySize) {
    for (const int Size : {0, 1, 2, 40, 41, 42, 47, 48, 300, 2600}) {
        SCOPED_TRACE("size " + std::to_string(Size));
        T.reset();
        Pages.reset();
        Rows.clear();
        Pages = Create(Dir.File("built" + std::to_string(Size) + ".skn"), 512);
        T = std::make_unique<TTestTable>(
            std::vector<std::pair<std::string, TSKNAdvancedFieldType>>{
                {"ID", aftInteger}, {"NAME", aftString}, {"AGE", aftInteger}},
            Pages.get());
        T->AddIndexDef("CutNameKept", {"NAME"})->GetIndexColumn(0)->SetMaxIndexedSize(2);
        T->AddIndexDef("ByAgeNameDownKept", {"AGE", "NAME"})
            ->GetIndexColumn(1)
            ->SetDescending(true);
        const int32_t EvenCut = T->FieldDefs.GetFieldDef(1)->MemoryDataSize() - 2;
        T->AddIndexDef("EvenCutNameKept", {"NAME"})->GetIndexColumn(0)->SetMaxIndexedSize(EvenCut);
        T->AddIndexDef("EvenCutNameAgeKept", {"NAME", "AGE"})
            ->GetIndexColumn(0)
            ->SetMaxIndexedSize(EvenCut);
        T->Create();
        std::mt19937 Random(static_cast<uint32_t>(Size) + 3);
        auto RandomRow = [&] {
            TName Name;
            if (Random() % 9 != 0) {
                Name = std::string(1 + Random() % 4, 'a');
                for (char& Letter : *Name) Letter = "aAbBc"[Random() % 5];
                // Some fill the column, or nearly, and differ only past the even cut.
                if (Random() % 3 == 0)
                    Name = std::string(static_cast<size_t>(EvenCut) - 2, 'a') +
                           Name->substr(0, 1 + Random() % 3);
            }
            TAge Age;
            if (Random() % 7 != 0) Age = static_cast<int32_t>(Random() % 40);
            return TRow{Name, Age};
        };
        for (int i = 0; i < Size; ++i) {
            const TRow Row = RandomRow();
            Insert(Row.Name, Row.Age);
        }
        auto ByAgeDef = MakeIndexDef("ByAge", {"AGE"});
        auto ByAgeNameDef = MakeIndexDef("ByAgeNameDown", {"AGE", "NAME"});
        ByAgeNameDef->GetIndexColumn(1)->SetDescending(true);
        T->Table->IndexManager()->CreateIndex(T->Cursor.get(), *ByAgeDef);
        T->Table->IndexManager()->CreateIndex(T->Cursor.get(), *ByAgeNameDef);
        auto CutNameDef = MakeIndexDef("CutNameBuilt", {"NAME"});
        CutNameDef->GetIndexColumn(0)->SetMaxIndexedSize(2);
        T->Table->IndexManager()->CreateIndex(T->Cursor.get(), *CutNameDef);
        auto EvenCutNameDef = MakeIndexDef("EvenCutNameBuilt", {"NAME"});
        EvenCutNameDef->GetIndexColumn(0)->SetMaxIndexedSize(EvenCut);
        T->Table->IndexManager()->CreateIndex(T->Cursor.get(), *EvenCutNameDef);
        auto EvenCutNameAgeDef = MakeIndexDef("EvenCutNameAgeBuilt", {"NAME", "AGE"});
        EvenCutNameAgeDef->GetIndexColumn(0)->SetMaxIndexedSize(EvenCut);
        T->Table->IndexManager()->CreateIndex(T->Cursor.get(), *EvenCutNameAgeDef);
        auto Check = [&](const char* When) {
            SCOPED_TRACE(When);
            // A walk over an empty index answers its own end marks, which the walk helper
            // does not expect; the scans below see that it holds nothing.
            if (!Rows.empty()) {
                ASSERT_EQ(Walk(Index("ByAge"), true), AgeOrder());
                ASSERT_EQ(Walk(Index("ByAge"), false), AgeOrder());
                ASSERT_EQ(Walk(Index("ByAgeNameDown"), true),
                          Walk(Index("ByAgeNameDownKept"), true));
                ASSERT_EQ(Walk(Index("ByAgeNameDown"), false),
                          Walk(Index("ByAgeNameDownKept"), false));
                ASSERT_EQ(Walk(Index("CutNameBuilt"), true), Walk(Index("CutNameKept"), true));
                ASSERT_EQ(Walk(Index("CutNameBuilt"), false), Walk(Index("CutNameKept"), false));
                for (const std::string Even : {"EvenCutName", "EvenCutNameAge"}) {
                    ASSERT_EQ(Walk(Index(Even + "Built"), true), Walk(Index(Even + "Kept"), true))
                        << Even;
                    ASSERT_EQ(Walk(Index(Even + "Built"), false), Walk(Index(Even + "Kept"), false))
                        << Even;
                }
            }
            for (const char* Even : {"EvenCutNameKept", "EvenCutNameBuilt", "EvenCutNameAgeKept",
                                     "EvenCutNameAgeBuilt"})
                ASSERT_NO_THROW(Index(Even).CheckIntegrity(SessionID)) << Even;
            ASSERT_NO_THROW(Index("CutNameBuilt").CheckIntegrity(SessionID));
            ASSERT_NO_THROW(Index("ByAge").CheckIntegrity(SessionID));
            ASSERT_NO_THROW(Index("ByAgeNameDown").CheckIntegrity(SessionID));
            for (const int32_t Age : {0, 17, 39}) {
                TIDs Expected;
                for (const TSKNPageItemID& ID : AgeOrder())
                    if (Rows[ID].Age == Age) Expected.push_back(ID);
                ASSERT_EQ(Scan(Index("ByAge"), &Condition(scEqual, "n", Age), nullptr, true),
                          Expected);
            }
        };
        Check("after the build");
        for (int i = 0; i < 300; ++i) {
            if (Rows.empty() || Random() % 3 != 0) {
                const TRow Row = RandomRow();
                Insert(Row.Name, Row.Age);
            } else {
                auto It = Rows.begin();
                std::advance(It, Random() % Rows.size());
                Delete(It->first);
            }
        }
        Pages->ApplyChanges(SessionID);
        Check("after changes");
    }
}

// A build gathers its entries in blocks and holds, at its most, the entries, one block more
// and one sort word an entry; the blocks go back as the leaves are written. Over block sizes
// that split the entries anywhere (one entry a block, a few, more than there are), for keys
// leading with a number, with a text, cut short and of two columns, the index built again
// from the records holds the order of the same index kept up record by record, and a unique
// index still refuses two equal keys.
TEST_F(RecordIndexTest, ABuildHoldsItsEntriesAndOneBlockAndGivesTheBlocksBack) {
    AddIndex("AgeKept", {"AGE"});
    AddIndex("NameKept", {"NAME"});
    AddIndex("CutNameKept", {"NAME"})->GetIndexColumn(0)->SetMaxIndexedSize(2);
    AddIndex("AgeNameKept", {"AGE", "NAME"})->GetIndexColumn(1)->SetDescending(true);
    AddIndex("AgeDownNameKept", {"AGE", "NAME"})->GetIndexColumn(0)->SetDescending(true);
    T->Create();
    std::mt19937 Random(11);
    // The ends of the numbers' range and nulls too: a null under a descending order takes the
    // highest rank there is.
    const std::vector<TAge> Ends = {INT32_MIN, INT32_MAX, std::nullopt};
    for (int i = 0; i < 1500; ++i)
        Insert(std::string(Random() % 3, 'X') + std::to_string(i),
               Random() % 4 != 0 ? TAge(static_cast<int32_t>(Random() % 60))
                                 : Ends[Random() % Ends.size()]);
    // Last, nulls whose names come in the reverse of their order: their entries trade places
    // among themselves alone.
    for (int i = 40; i > 0; --i) Insert("Z" + std::to_string(100 + i), std::nullopt);
    struct TCase {
        const char* Built;
        const char* Kept;
        std::vector<std::string> Columns;
        int CutTo;
        int DownColumn;
    };
    const std::vector<TCase> Cases = {{"Age", "AgeKept", {"AGE"}, 0, -1},
                                      {"Name", "NameKept", {"NAME"}, 0, -1},
                                      {"CutName", "CutNameKept", {"NAME"}, 2, -1},
                                      {"AgeName", "AgeNameKept", {"AGE", "NAME"}, 0, 1},
                                      {"AgeDownName", "AgeDownNameKept", {"AGE", "NAME"}, 0, 0}};
    for (const TCase& Case : Cases) {
        auto Def = MakeIndexDef(Case.Built, Case.Columns);
        if (Case.CutTo > 0) Def->GetIndexColumn(0)->SetMaxIndexedSize(Case.CutTo);
        if (Case.DownColumn >= 0) Def->GetIndexColumn(Case.DownColumn)->SetDescending(true);
        T->Table->IndexManager()->CreateIndex(T->Cursor.get(), *Def);
        TSKNBTreeRecordIndex& Built = Index(Case.Built);
        for (const size_t BlockBytes : {size_t{1}, size_t{100}, size_t{4096}, size_t{1} << 20}) {
            SCOPED_TRACE(std::string(Case.Built) + ", blocks of " + std::to_string(BlockBytes));
            Built.EmptyIndex(SessionID);
            Built.SetBuildBlockBytes(BlockBytes);
            ASSERT_TRUE(Built.FillFromStoredRecords(SessionID));
            const auto& Footprint = Built.LastBuild();
            ASSERT_EQ(Footprint.Entries, static_cast<int64_t>(Rows.size()));
            const int64_t Block =
                std::max<int64_t>(static_cast<int64_t>(BlockBytes), Footprint.EntryBytes);
            EXPECT_LE(Footprint.PeakBytes, Footprint.Entries * (Footprint.EntryBytes + 8) + Block);
            EXPECT_EQ(Footprint.LeftAfterBuild, 0);
            ASSERT_EQ(Walk(Built, true), Walk(Index(Case.Kept), true));
            ASSERT_EQ(Walk(Built, false), Walk(Index(Case.Kept), false));
            ASSERT_NO_THROW(Built.CheckIntegrity(SessionID));
        }
    }
    // A unique index built again over equal keys takes no entry; over distinct ones, all.
    for (const auto& [Column, Distinct] :
         {std::pair<std::string, bool>{"AGE", false}, std::pair<std::string, bool>{"NAME", true}}) {
        SCOPED_TRACE("unique on " + Column);
        T->Table->IndexManager()->CreateIndex(T->Cursor.get(),
                                              *MakeIndexDef("Unique" + Column, {Column}, true));
        TSKNBTreeRecordIndex& Unique = Index("Unique" + Column);
        Unique.EmptyIndex(SessionID);
        Unique.SetBuildBlockBytes(64);
        EXPECT_EQ(Unique.FillFromStoredRecords(SessionID), Distinct);
        if (Distinct) {
            EXPECT_EQ(Walk(Unique, true), Walk(Index("NameKept"), true));
        }
    }
}

// A unique index made over stored records whose keys repeat takes them as they stand, built
// from the sorted entries or, past the gathering limit, one by one: either way it is marked as
// repeating, holds the records in key order, and a seek of a key finds every record of it.
// Keys that hold a null repeat without making the index repeat.
TEST_F(RecordIndexTest, AUniqueIndexBuiltOverRepeatedKeysIsMarkedSoBothWays) {
    T->Create();
    for (int i = 0; i < 400; ++i)
        Insert("n" + std::to_string(i), i % 9 == 0 ? TAge() : TAge(i % 97 == 5 ? 5 : i));
    struct TWay {
        const char* Name;
        size_t GatherLimit;
    };
    const std::vector<TWay> Ways = {{"sorted", size_t{64} << 20}, {"one by one", 1}};
    struct TCase {
        const char* Column;
        bool Repeats;
    };
    const std::vector<TCase> Cases = {{"AGE", true}, {"NAME", false}};
    int Made = 0;
    for (const TWay& Way : Ways) {
        const TSettingScope<size_t, SKNIndexBuildGatherLimit, SKNSetIndexBuildGatherLimit> Limit(
            Way.GatherLimit);
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Way.Name) + ", unique on " + Case.Column);
            const std::string Name = "Unique" + std::to_string(++Made);
            auto Def = MakeIndexDef(Name, {Case.Column}, true);
            T->Table->IndexManager()->CreateIndex(T->Cursor.get(), *Def);
            TSKNBTreeRecordIndex& Unique = Index(Name);
            EXPECT_EQ(Unique.IndexDef()->KeysRepeat(), Case.Repeats);
            EXPECT_EQ(Def->KeysRepeat(), Case.Repeats);
            ASSERT_NO_THROW(Unique.CheckIntegrity(SessionID));
            if (!Case.Repeats) continue;
            EXPECT_EQ(Walk(Unique, true), AgeOrder());
            EXPECT_EQ(Walk(Unique, false), AgeOrder());
            for (const int32_t Age : {5, 6, 96, 399, 1000}) {
                TIDs Expected;
                for (const TSKNPageItemID& ID : AgeOrder())
                    if (Rows[ID].Age == Age) Expected.push_back(ID);
                EXPECT_EQ(Scan(Unique, &Condition(scEqual, "n", Age), nullptr, true), Expected)
                    << "age " << Age;
                EXPECT_EQ(Scan(Unique, &Condition(scEqual, "n", Age), nullptr, false).size(),
                          Expected.size())
                    << "age " << Age;
            }
        }
    }
}

// An index built over stored records whose key is one 32-bit column orders by that column's
// value alone and settles equal values by the records' references, also at the ends of the
// range, with nulls, descending, and after records were deleted and others inserted.
TEST_F(RecordIndexTest, AnIndexBuiltOnOneWholeNumberColumnOrdersByValueThenReference) {
    T->Create();
    const std::vector<TAge> Ages = {INT32_MIN, INT32_MIN + 1, -1,        0,
                                    1,         INT32_MAX - 1, INT32_MAX, std::nullopt};
    std::mt19937 Random(5);
    std::vector<TSKNPageItemID> IDs;
    for (int i = 0; i < 900; ++i)
        IDs.push_back(Insert(std::string(1 + Random() % 20, 'x'), Ages[Random() % Ages.size()]));
    for (size_t i = 0; i < IDs.size(); i += i < 400 ? 1 : 2 + Random() % 3) Delete(IDs[i]);
    for (int i = 0; i < 300; ++i)
        Insert(std::string(1 + Random() % 30, 'y'), Ages[Random() % Ages.size()]);
    auto Up = MakeIndexDef("Up", {"AGE"});
    auto Down = MakeIndexDef("Down", {"AGE"});
    Down->GetIndexColumn(0)->SetDescending(true);
    T->Table->IndexManager()->CreateIndex(T->Cursor.get(), *Up);
    T->Table->IndexManager()->CreateIndex(T->Cursor.get(), *Down);
    const TIDs UpOrder = AgeOrder();
    const TIDs DownOrder = Expected([](const TRow& Row) {
        return std::make_pair(!Row.Age.has_value(), -static_cast<int64_t>(Row.Age.value_or(0)));
    });
    EXPECT_EQ(Walk(Index("Up"), true), UpOrder);
    EXPECT_EQ(Walk(Index("Down"), true), DownOrder);
    EXPECT_EQ(Walk(Index("Down"), false), DownOrder);
    EXPECT_NO_THROW(Index("Up").CheckIntegrity(SessionID));
    EXPECT_NO_THROW(Index("Down").CheckIntegrity(SessionID));
}

TEST_F(RecordIndexTest, ATemporaryIndexBehindTheTableIsBuiltAgainFromItsRecords) {
    T->Create();
    for (int i = 0; i < 120; ++i) Insert("n", (i * 13) % 29);
    TSKNBaseIndexManager& Manager = *T->Table->IndexManager();
    TStringList Names, Orders, Cases;
    Names.Add("AGE");
    Orders.Add("ASC");
    Cases.Add("CASE");
    const int32_t ID = Manager.CreateTemporaryIndex(T->Cursor.get(), Names, Orders, Cases);
    auto& Temporary = dynamic_cast<TSKNBTreeRecordIndex&>(*Manager.OpenIndex(ID));
    EXPECT_EQ(Walk(Temporary, true), AgeOrder());

    // The index loses an entry behind the table's back; only a build from the records
    // brings it back.
    std::vector<uint8_t> Buffer = Stored(AgeOrder()[7]);
    T->Cursor->SetCurrentRecordBuffer(Buffer.data());
    T->Cursor->CurrentRecordID = AgeOrder()[7];
    Temporary.DeleteRecord(T->Cursor.get());
    ASSERT_EQ(Walk(Temporary, true).size(), Rows.size() - 1);
    auto* Def = static_cast<TSKNIndexDef*>(Manager.IndexDefs().GetDefByObjectId(ID));
    Def->SetTableState(Def->TableState() - 1);
    bool IsChanged = false;
    Manager.SynchronizeTemporaryIndexes(T->Cursor.get(), IsChanged);
    EXPECT_TRUE(IsChanged);
    EXPECT_EQ(Def->RootPageNo(), Temporary.RootPageNo());
    EXPECT_EQ(Walk(Temporary, true), AgeOrder());
    EXPECT_NO_THROW(Temporary.CheckIntegrity(SessionID));
}

TEST_F(RecordIndexTest, EmptyingKeepsTheRootAndDroppingLeavesNoTree) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int i = 0; i < 200; ++i) Insert("n", i);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    const int32_t Root = ByAge.RootPageNo();
    ByAge.EmptyIndex(SessionID);
    EXPECT_EQ(ByAge.RootPageNo(), Root);
    TSKNKeyPath Path;
    EXPECT_FALSE(ByAge.GetFirstPosition(SessionID, Path));
    EXPECT_NO_THROW(ByAge.CheckIntegrity(SessionID));
    ByAge.DropIndex(SessionID);
    EXPECT_EQ(ByAge.RootPageNo(), -1);
    EXPECT_EQ(CodeOf([&] { ByAge.DropIndex(SessionID); }), ecIndexDropWithoutTree);
}

TEST_F(RecordIndexTest, EveryOperationWithoutATreeRaisesItsOwnCode) {
    T->Create();
    const TSKNPageItemID ID = Insert("n", 1);
    std::unique_ptr<TSKNIndexDef> DefHolder = MakeIndexDef("NoTree", {"AGE"}, true);
    TSKNIndexDef& Def = *DefHolder;
    TSKNBTreeRecordIndex NoTree(T->Table->IndexManager());
    NoTree.OpenIndex(Def);
    std::vector<uint8_t> Buffer = Stored(ID);
    T->Cursor->SetCurrentRecordBuffer(Buffer.data());
    T->Cursor->SetEditRecordBuffer(KeyRows.emplace_back(T->Row(0, "n", 2)).data());
    T->Cursor->CurrentRecordID = ID;
    TSKNNavigationInfo Info;
    Info.RecordID = ID;
    Info.RecordBuffer = Buffer.data();
    Info.GetRecordMode = grmNext;
    TSKNKeyPath Path;
    TSKNPageItemID Found;
    void* Search = NoTree.CreateSearchInfo();
    const TSKNScanSearchCondition& Equal = Condition(scEqual, "n", 1);
    const std::vector<std::pair<int32_t, std::function<void()>>> Cases = {
        {ecIndexDropWithoutTree, [&] { NoTree.DropIndex(SessionID); }},
        {ecIndexEmptyWithoutTree, [&] { NoTree.EmptyIndex(SessionID); }},
        {ecIndexFirstWithoutTree, [&] { NoTree.GetFirstPosition(SessionID, Path); }},
        {ecIndexLastWithoutTree, [&] { NoTree.GetLastPosition(SessionID, Path); }},
        {ecIndexNavigateWithoutTree, [&] { NoTree.GetRecordBuffer(SessionID, Info, nullptr, 0); }},
        {ecIndexPositionWithoutTree,
         [&] { NoTree.GetIndexPosition(SessionID, ID, Buffer.data(), &Path); }},
        {ecIndexRangeCountWithoutTree,
         [&] { NoTree.GetApproxRangeRecordCount(SessionID, 1, &Equal, nullptr); }},
        {ecIndexUniqueTestWithoutTree, [&] { NoTree.CanInsertRecord(SessionID, Buffer.data()); }},
        {ecIndexInsertWithoutTree, [&] { NoTree.InsertRecord(T->Cursor.get()); }},
        {ecIndexClosestWithoutTree,
         [&] { NoTree.GetClosestRecordBuffer(SessionID, Info, nullptr, 0); }},
        {ecIndexEntryNotDeleted, [&] { NoTree.DeleteRecord(T->Cursor.get()); }},
        {ecIndexEntryNotMoved, [&] { NoTree.UpdateRecord(T->Cursor.get(), true); }},
        {ecIndexUpdateWithoutTree, [&] { NoTree.UpdateRecord(T->Cursor.get(), false); }},
        {ecIndexFindWithoutTree,
         [&] {
             NoTree.FindRecord(SessionID, true, true, &Equal, nullptr, nullptr, Found, Search);
         }},
        {ecIndexPositionReadWithoutTree,
         [&] { NoTree.GetRecordIDByIndexPosition(SessionID, &Path, Found); }},
        // These need no tree to fail.
        {ecIndexStepPathEmpty, [&] { NoTree.GoNext(SessionID, Path); }},
        {ecIndexReferencePathEmpty, [&] { NoTree.GetReferenceAtPosition(SessionID, Path); }},
        {ecIndexPosition1Missing, [&] { NoTree.CompareRecordPositionsInIndex(nullptr, &Path); }},
        {ecIndexPosition2Missing, [&] { NoTree.CompareRecordPositionsInIndex(&Path, nullptr); }},
    };
    for (const auto& [Code, Action] : Cases) EXPECT_EQ(CodeOf(Action), Code);
    NoTree.FreeSearchInfo(Search);
}

TEST_F(RecordIndexTest, EntriesMissingFromTheTreeAreReportedOnDeleteAndUpdate) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    const TSKNPageItemID ID = Insert("n", 4);
    Insert("n", 5);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    std::vector<uint8_t> Buffer = Stored(ID);
    std::vector<uint8_t> Changed = T->Row(0, "n", 8);
    T->Cursor->SetCurrentRecordBuffer(Buffer.data());
    T->Cursor->CurrentRecordID = ID;
    ByAge.DeleteRecord(T->Cursor.get());
    EXPECT_EQ(CodeOf([&] { ByAge.DeleteRecord(T->Cursor.get()); }), ecIndexEntryNotDeleted);
    T->Cursor->SetEditRecordBuffer(Buffer.data());
    T->Cursor->SetCurrentRecordBuffer(Changed.data());
    EXPECT_EQ(CodeOf([&] { ByAge.UpdateRecord(T->Cursor.get(), true); }), ecIndexEntryNotMoved);
    // An unchanged key asks nothing of the tree.
    T->Cursor->SetCurrentRecordBuffer(Buffer.data());
    EXPECT_NO_THROW(ByAge.UpdateRecord(T->Cursor.get(), true));
}

TEST_F(RecordIndexTest, NavigationFromADeletedRecordGoesOnFromItsKey) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int32_t Age = 0; Age < 40; ++Age) Insert("n", Age * 2);
    const TIDs Order = AgeOrder();
    const std::vector<uint8_t> Gone = Stored(Order[20]);
    Delete(Order[20]);
    for (TSKNGetRecordMode Mode : {grmNext, grmPrior}) {
        std::vector<uint8_t> Buffer = Gone;
        TSKNNavigationInfo Info;
        Info.IndexID = Index("ByAge").IndexDef()->ObjectID();
        Info.RecordID = Order[20];
        Info.RecordBuffer = Buffer.data();
        Info.GetRecordMode = Mode;
        T->Table->IndexManager()->GetRecordBuffer(SessionID, Info, nullptr, TableState());
        ASSERT_EQ(Info.GetRecordResult, grrOK);
        EXPECT_EQ(Info.RecordID, Order[Mode == grmNext ? 21 : 19]);
    }
}

// A step through the manager from a record whose position the cache holds for the table's
// present state goes on from that position without reading the record first; a position held
// for an earlier state (the record deleted since) is not trusted, and the step goes on from
// the record's key. At either end the buffer holds the record stepped from, as reading it
// first leaves it. Each case runs with the walk's place kept and without.
TEST_F(RecordIndexTest, AStepTrustsTheCachedPositionOnlyAtThePresentTableState) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int32_t Age = 0; Age < 40; ++Age) Insert("n", Age * 2);
    const TIDs Order = AgeOrder();
    const std::vector<uint8_t> Garbage(static_cast<size_t>(T->Table->RecordBufferSize()), 0xAB);
    struct TCase {
        const char* Name;
        size_t From;        // the record stepped from, by its place in age order
        size_t Remembered;  // the record read just before it, so the earlier entry
        TSKNGetRecordMode Mode;
        bool DeleteFrom;  // the record stepped from is deleted after its position was cached
        TSKNGetRecordResult Result;
        size_t To;
    };
    const std::vector<TCase> Cases = {
        {"on from the last entry", 10, 9, grmNext, false, grrOK, 11},
        {"back from the last entry", 10, 9, grmPrior, false, grrOK, 9},
        {"on from the earlier entry", 9, 10, grmNext, false, grrOK, 10},
        {"past the end", 39, 38, grmNext, false, grrEOF, 39},
        {"before the start", 0, 1, grmPrior, false, grrBOF, 0},
        {"from a record deleted since", 20, 19, grmNext, true, grrOK, 21},
        {"back from a record deleted since", 30, 31, grmPrior, true, grrOK, 29},
    };
    for (const bool KeepsPlace : {true, false})
        for (TCase Case : Cases) {
            SKNIndexWalkKeepsPlace = KeepsPlace;
            // Each pass deletes records of its own.
            if (Case.DeleteFrom && !KeepsPlace) {
                Case.From += 4;
                Case.Remembered += 4;
                Case.To += 4;
            }
            std::vector<uint8_t> Buffer = Stored(Order[Case.Remembered]);
            TSKNIndexPositionCache Cache;
            TSKNNavigationInfo Info;
            Info.IndexID = Index("ByAge").IndexDef()->ObjectID();
            Info.RecordBuffer = Buffer.data();
            auto Step = [&](size_t From, TSKNGetRecordMode Mode) {
                Info.RecordID = Order[From];
                Info.GetRecordMode = Mode;
                Info.FirstPosition = Info.LastPosition = false;
                T->Table->IndexManager()->GetRecordBuffer(SessionID, Info, &Cache, TableState());
            };
            // The two records are read through the index, the remembered one first.
            const bool Below = Case.Remembered < Case.From;
            Step(Below ? Case.Remembered - 1 : Case.Remembered + 1, Below ? grmNext : grmPrior);
            ASSERT_EQ(Info.RecordID, Order[Case.Remembered]) << Case.Name;
            Step(Case.Remembered, Below ? grmNext : grmPrior);
            ASSERT_EQ(Info.RecordID, Order[Case.From]) << Case.Name;
            std::optional<std::vector<uint8_t>> Gone;
            if (Case.DeleteFrom) {
                Gone = Stored(Order[Case.From]);
                Delete(Order[Case.From]);
            }
            Buffer = Gone ? *Gone : Garbage;
            Step(Case.From, Case.Mode);
            EXPECT_EQ(Info.GetRecordResult, Case.Result) << Case.Name << KeepsPlace;
            if (Case.Result == grrOK) {
                EXPECT_EQ(Info.RecordID, Order[Case.To]) << Case.Name;
            }
            EXPECT_EQ(Buffer, Stored(Order[Case.To])) << Case.Name << KeepsPlace;
        }
    SKNIndexWalkKeepsPlace = true;
}

// The same table with its indexes in a page store held in memory, whose pages every page object
// works on in place: a step reads a leaf it read before straight from the store's block.
class ResidentLeafTest : public RecordIndexTest {
protected:
    void SetUp() override {
        MemoryPages = std::make_unique<TSKNMemoryPageManager>();
        T = std::make_unique<TTestTable>(
            std::vector<std::pair<std::string, TSKNAdvancedFieldType>>{
                {"ID", aftInteger}, {"NAME", aftString}, {"AGE", aftInteger}},
            MemoryPages.get());
    }
    void TearDown() override {
        SKNSetResidentLeafReads(true);
        T.reset();
        MemoryPages.reset();
    }

    // Steps from the record Info names (its buffer as the step was given it) to the end of
    // the index, with the leaf reads in place on or off.
    TIDs StepOn(bool Resident, TSKNNavigationInfo Info, std::vector<uint8_t> Buffer,
                TSKNIndexPositionCache* Cache) {
        SKNSetResidentLeafReads(Resident);
        Info.RecordBuffer = Buffer.data();
        TIDs IDs;
        for (size_t Guard = 0; Guard <= Rows.size() + 1; ++Guard) {
            Index("ByAge").GetRecordBuffer(SessionID, Info, Cache, TableState());
            if (Info.GetRecordResult != grrOK) break;
            EXPECT_EQ(Buffer, Stored(Info.RecordID));
            IDs.push_back(Info.RecordID);
        }
        SKNSetResidentLeafReads(true);
        return IDs;
    }

    std::unique_ptr<TSKNMemoryPageManager> MemoryPages;
};

TEST_F(ResidentLeafTest, StepsOverChangedLeavesReadWhatFetchedLeavesGive) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    // Several leaves of repeated ages, some records without one.
    for (int32_t n = 0; n < 1500; ++n) Insert("n", n % 37 == 0 ? TAge() : TAge((n * 7) % 500));
    ASSERT_GT(AgeOrder().size(), 1000u);
    struct TCase {
        const char* Name;
        std::function<void()> Change;
    };
    std::mt19937 Random(43);
    auto SomeLive = [&](size_t Count) {
        std::vector<TSKNPageItemID> IDs;
        for (const auto& Entry : Rows) IDs.push_back(Entry.first);
        std::shuffle(IDs.begin(), IDs.end(), Random);
        IDs.resize(std::min(Count, IDs.size()));
        return IDs;
    };
    const std::vector<TCase> Cases = {
        {"nothing changed", [] {}},
        {"a few inserts among the keys",
         [&] {
             for (int32_t Age : {0, 120, 250, 251, 499}) Insert("i", Age);
         }},
        {"deletes here and there",
         [&] {
             for (const TSKNPageItemID& ID : SomeLive(40)) Delete(ID);
         }},
        {"updates moving keys",
         [&] {
             for (const TSKNPageItemID& ID : SomeLive(40))
                 Update(ID, "u", Rows[ID].Age ? TAge(499 - *Rows[ID].Age) : TAge(3));
         }},
        {"splits",
         [&] {
             for (int32_t n = 0; n < 900; ++n) Insert("s", (n * 11) % 500);
         }},
        {"merges",
         [&] {
             for (const TSKNPageItemID& ID : SomeLive(Rows.size() - 60)) Delete(ID);
         }},
        {"emptied",
         [&] {
             for (const TSKNPageItemID& ID : SomeLive(Rows.size())) Delete(ID);
         }},
        {"filled again", [&] {
             for (int32_t n = 0; n < 1200; ++n) Insert("f", n % 41 == 0 ? TAge() : TAge(n % 300));
         }}};
    for (const TCase& Case : Cases)
        for (const bool Forward : {true, false}) {
            SCOPED_TRACE(std::string(Case.Name) + (Forward ? " forward" : " backward"));
            // Part of the way with the reads in place, the position kept by the cache.
            std::vector<uint8_t> Buffer(static_cast<size_t>(T->Table->RecordBufferSize()));
            TSKNIndexPositionCache Cache;
            TSKNNavigationInfo Info;
            Info.IndexID = Index("ByAge").IndexDef()->ObjectID();
            Info.RecordBuffer = Buffer.data();
            Info.GetRecordMode = Forward ? grmNext : grmPrior;
            (Forward ? Info.FirstPosition : Info.LastPosition) = true;
            const size_t Before = Rows.size() / 2;
            for (size_t Step = 0; Step < Before; ++Step) {
                Index("ByAge").GetRecordBuffer(SessionID, Info, &Cache, TableState());
                ASSERT_EQ(Info.GetRecordResult, grrOK);
            }
            TIDs Order = AgeOrder();
            if (!Forward) std::reverse(Order.begin(), Order.end());
            if (Before > 0) {
                EXPECT_EQ(Info.RecordID, Order[Before - 1]);
            }
            Case.Change();
            // On from there: as the steps that fetch every leaf, searching for the record, go.
            const TIDs Resident = StepOn(true, Info, Buffer, &Cache);
            TSKNIndexPositionCache Fresh;
            EXPECT_EQ(Resident, StepOn(false, Info, Buffer, &Fresh));
            // And a walk of the whole index, kept place and all, as the plain one (an empty
            // index has no first position to walk from: the steps above showed it).
            if (Rows.empty()) continue;
            const TIDs Whole = Walk(Index("ByAge"), Forward, &Cache);
            SKNSetResidentLeafReads(false);
            TSKNIndexPositionCache Plain;
            EXPECT_EQ(Whole, Walk(Index("ByAge"), Forward, &Plain));
            SKNSetResidentLeafReads(true);
            EXPECT_EQ(Whole, AgeOrder());
            for (TAge From : {TAge(0), TAge(200), TAge(480)})
                for (const bool Ahead : {true, false}) {
                    const TIDs Range = Scan(Index("ByAge"), &Condition(scGreaterEqual, {}, From),
                                            &Condition(scLowerEqual, {}, *From + 30), Ahead);
                    SKNSetResidentLeafReads(false);
                    EXPECT_EQ(Range, Scan(Index("ByAge"), &Condition(scGreaterEqual, {}, From),
                                          &Condition(scLowerEqual, {}, *From + 30), Ahead));
                    SKNSetResidentLeafReads(true);
                }
        }
}

// In a store whose page objects all work on its blocks in place, a head damaged between two
// searches is met by the second with its own code, whichever page it is (root or leaf), and a
// head set right again is searched through as before.
TEST_F(ResidentLeafTest, AHeadDamagedAfterACleanSearchStopsTheNextWithItsCode) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int32_t Age = 0; Age < 1500; ++Age) Insert("n", Age);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    const TSKNScanSearchCondition& Key = Condition(scEqual, {}, 700);
    const TIDs Found = Scan(ByAge, &Key, nullptr, true);
    ASSERT_EQ(Found.size(), 1u);
    TSKNKeyPath Path;
    ASSERT_TRUE(ByAge.GetIndexPosition(SessionID, Found[0], Stored(Found[0]).data(), &Path));
    ASSERT_EQ(Path.Count, 2);
    const int32_t Root = Path.Items[0].PageNo;
    const int32_t Leaf = Path.Items[1].PageNo;
    // Edits the head of a page of the tree through the page store and commits it.
    auto EditHead = [&](int32_t PageNo, const std::function<void(uint8_t*)>& Edit) {
        TSKNPage* Page = MemoryPages->GetPage(SessionID, PageNo, ptTableIndex, false);
        Edit(Page->PageData());
        Page->SetIsDirty(true);
        MemoryPages->PutPage(Page);
        MemoryPages->ApplyChanges(SessionID);
    };
    struct TCase {
        const char* What;
        int32_t PageNo;
        std::function<void(uint8_t*)> Edit;
        int32_t Code;
    };
    const std::vector<TCase> Cases = {
        {"leaf flag 2", Leaf, [](uint8_t* D) { D[SKNBTreeIsLeafOffset] = 2; },
         ecIndexPageFlagsInvalid},
        {"suffix flag 2", Root, [](uint8_t* D) { D[SKNBTreeHasSuffixesOffset] = 2; },
         ecIndexPageFlagsInvalid},
        {"root flag on the leaf", Leaf, [](uint8_t* D) { D[SKNBTreeIsRootOffset] = 1; },
         ecIndexPageRootFlagInvalid},
        {"root flag cleared", Root, [](uint8_t* D) { D[SKNBTreeIsRootOffset] = 0; },
         ecIndexPageRootFlagInvalid},
        {"key size", Leaf, [](uint8_t* D) { EncodeFixed16(D + SKNBTreeKeyPrefixSizeOffset, 9); },
         ecIndexPageKeySizeInvalid},
        {"entry count", Leaf, [](uint8_t* D) { EncodeFixed16(D + SKNBTreeEntryCountOffset, 9999); },
         ecIndexPageEntriesOverrun},
        {"page prefix", Root,
         [](uint8_t* D) { EncodeFixed16(D + SKNBTreePagePrefixSizeOffset, 60000); },
         ecIndexPageEntriesOverrun},
        {"empty node", Root, [](uint8_t* D) { EncodeFixed16(D + SKNBTreeEntryCountOffset, 0); },
         ecIndexNodePageWithoutEntries},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        std::vector<uint8_t> Head;
        EditHead(Case.PageNo, [&](uint8_t* D) {
            Head.assign(D, D + SKNBTreePageHeadSize);
            Case.Edit(D);
        });
        EXPECT_EQ(CodeOf([&] { Scan(ByAge, &Key, nullptr, true); }), Case.Code);
        EditHead(Case.PageNo, [&](uint8_t* D) { std::copy(Head.begin(), Head.end(), D); });
        EXPECT_EQ(Scan(ByAge, &Key, nullptr, true), Found);
    }
}

TEST_F(ResidentLeafTest, AScanGoingOnOverALeafThatLostEntriesReadsNothingStale) {
    // One leaf, the root: a range scan stands far into it when most entries before it go.
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (const bool Resident : {true, false}) {
        SCOPED_TRACE(Resident ? "leaf read in place" : "leaf fetched");
        for (int32_t Age = 0; Rows.size() < 200; ++Age) Insert("n", Age);
        const TIDs Order = AgeOrder();
        SKNSetResidentLeafReads(Resident);
        TSKNBTreeRecordIndex& Tree = Index("ByAge");
        const TSKNScanSearchCondition& Start = Condition(scGreaterEqual, {}, 0);
        void* Info = Tree.CreateSearchInfo();
        TSKNPageItemID ID;
        std::vector<uint8_t> Buffer = Stored(Order[0]);
        for (bool Restart = true; ID != Order[150]; Restart = false) {
            ASSERT_TRUE(Tree.FindRecord(SessionID, Restart, true, &Start, nullptr, Buffer.data(),
                                        ID, Info));
            Buffer = Stored(ID);
        }
        // The records with the lowest ages go: the leaf keeps fewer entries than the place the
        // scan stands at, with the store's pages as they were.
        const uint64_t Stamp = MemoryPages->PageListStamp();
        for (size_t Gone = 0; Gone < 60; ++Gone) Delete(Order[Gone]);
        EXPECT_EQ(MemoryPages->PageListStamp(), Stamp);
        EXPECT_EQ(CodeOf([&] {
                      Tree.FindRecord(SessionID, false, true, &Start, nullptr, Buffer.data(), ID,
                                      Info);
                  }),
                  ecIndexPathLeafInvalid);
        Tree.FreeSearchInfo(Info);
    }
}

}  // namespace

// A seek that starts from the leaf of a position it was given (a cursor's last, as a join's
// next key is sought) lands on the entry, and gives the path, that a seek from the root gives:
// for every key around and between the stored ones, nulls, runs of equal keys, keys before the
// first and after the last, at and after the key, from near positions in every leaf; on an
// index whose root is its one leaf, and on trees of several levels; on one column, a descending
// one, a case-blind text and the leading column of two.
TEST_F(RecordIndexTest, ASeekFromANearLeafLandsWhereASeekFromTheRootLands) {
    AddIndex("ByAge", {"AGE"});
    AddIndex("ByAgeDown", {"AGE"})->GetIndexColumn(0)->SetDescending(true);
    AddIndex("ByNameBlind", {"NAME"})->GetIndexColumn(0)->SetCaseInsensitive(true);
    AddIndex("ByAgeName", {"AGE", "NAME"});
    AddIndex("ByName", {"NAME"});
    T->Create();
    const std::vector<std::string> Names = {"ann", "Ann", "BOB", "bob", "carl", "Dora", "dora"};
    struct TKey {
        TName Name;
        TAge Age;
    };
    std::vector<TKey> Keys;
    for (int32_t Age = -2; Age <= 62; ++Age) Keys.push_back({"n", Age});
    Keys.push_back({"n", std::nullopt});
    for (const char* Name : {"", "a", "ANN", "ann", "b", "Bob", "c", "carl", "carla", "DORA", "z"})
        Keys.push_back({Name, 0});
    struct TCase {
        const char* Index;
        int32_t KeyFieldCount;
    };
    const std::vector<TCase> Cases = {{"ByAge", 1},       {"ByAgeDown", 1}, {"ByName", 1},
                                      {"ByNameBlind", 1}, {"ByAgeName", 1}, {"ByAgeName", 2}};
    auto CheckAll = [&](const char* Stage) {
        for (const TCase& Case : Cases) {
            TSKNBTreeRecordIndex& Tree = Index(Case.Index);
            // Near positions: where seeks of every key from the root land.
            std::vector<TSKNKeyPath> Nears;
            for (const TKey& Key : Keys) {
                const std::vector<uint8_t> Row = T->Row(0, Key.Name, Key.Age);
                TSKNKeyPath Path;
                TSKNPageItemID ID;
                if (Tree.SeekKey(SessionID, Row.data(), Case.KeyFieldCount, scGreaterEqual, Path,
                                 ID, nullptr) == TSKNIndexSeek::Found)
                    Nears.push_back(Path);
            }
            ASSERT_FALSE(Nears.empty());
            for (const TSKNSearchCondition Kind : {scGreaterEqual, scGreater})
                for (const TKey& Key : Keys) {
                    const std::vector<uint8_t> Row = T->Row(0, Key.Name, Key.Age);
                    TSKNKeyPath FromRoot;
                    TSKNPageItemID RootID;
                    const TSKNIndexSeek Expected = Tree.SeekKey(
                        SessionID, Row.data(), Case.KeyFieldCount, Kind, FromRoot, RootID, nullptr);
                    for (size_t n = 0; n < Nears.size(); n += 3)
                        for (const bool FarEnd : {true, false}) {
                            // Each near position with the leaf's far end tested first, and without.
                            SKNSetLeafSeeksTestFarEnd(FarEnd);
                            TSKNKeyPath FromNear;
                            TSKNPageItemID NearID;
                            const TSKNIndexSeek Sought =
                                Tree.SeekKey(SessionID, Row.data(), Case.KeyFieldCount, Kind,
                                             FromNear, NearID, &Nears[n]);
                            SKNSetLeafSeeksTestFarEnd(true);
                            const std::string Where =
                                std::string(Stage) + " " + Case.Index + " fields " +
                                std::to_string(Case.KeyFieldCount) + " kind " +
                                std::to_string(int(Kind)) + " key " + Key.Name.value_or("-") + "/" +
                                (Key.Age ? std::to_string(*Key.Age) : "null") + " near " +
                                std::to_string(n) + (FarEnd ? " far end first" : " halved");
                            ASSERT_EQ(Sought, Expected) << Where;
                            if (Expected != TSKNIndexSeek::Found) continue;
                            ASSERT_EQ(NearID, RootID) << Where;
                            ASSERT_EQ(FromNear.Count, FromRoot.Count) << Where;
                            for (int32_t Level = 0; Level < FromRoot.Count; ++Level) {
                                ASSERT_EQ(FromNear.Items[Level].PageNo,
                                          FromRoot.Items[Level].PageNo)
                                    << Where << " level " << Level;
                                ASSERT_EQ(FromNear.Items[Level].EntryNo,
                                          FromRoot.Items[Level].EntryNo)
                                    << Where << " level " << Level;
                            }
                        }
                }
        }
    };
    // A few rows: each index is one leaf, its root.
    std::mt19937 Random(11);
    auto AddRows = [&](int Count) {
        for (int i = 0; i < Count; ++i) {
            const int32_t Pick = static_cast<int32_t>(Random() % 70);
            Insert(Names[Pick % Names.size()],
                   Pick >= 60 ? TAge() : TAge(static_cast<int32_t>(Random() % 60)));
        }
    };
    AddRows(6);
    CheckAll("one leaf");
    // Many rows on small pages: trees of several levels, with runs of equal keys across leaves.
    AddRows(400);
    const int64_t LeftEarly = SKNLeafSeeksTestFarEndRuns();
    CheckAll("several levels");
    EXPECT_GT(SKNLeafSeeksTestFarEndRuns(), LeftEarly);
}

// A range opened by a strict bound (after a key, or before it going backwards) on a text whose
// indexed bytes cannot tell the stored values apart starts where the values do: the tree's
// separators compare equal to the key there, and the records decide.
TEST_F(RecordIndexTest, AStrictBoundOnCutTextsStartsWhereTheRecordsSay) {
    AddIndex("ByName", {"NAME"})->GetIndexColumn(0)->SetMaxIndexedSize(2);
    T->Create();
    std::mt19937 Random(3);
    const std::vector<std::string> Stems = {"xxann", "xxbob", "xxcarl", "xxdora", "xxed"};
    for (int i = 0; i < 400; ++i)
        Insert(Stems[Random() % Stems.size()] + std::to_string(Random() % 10), 1);
    TSKNBTreeRecordIndex& ByName = Index("ByName");
    const TIDs Order = Expected([](const TRow& Row) { return *Row.Name; });
    struct TCase {
        TSKNSearchCondition Kind;
        bool Forward;
    };
    const std::vector<TCase> Cases = {
        {scGreater, true}, {scGreaterEqual, true}, {scLower, false}, {scLowerEqual, false}};
    for (const TCase& Case : Cases)
        for (const std::string Key :
             {"a", "xx", "xxann5", "xxbob", "xxbob0", "xxc", "xxcarl9", "xxed9", "xxf", "z"}) {
            TIDs Wanted;
            for (const TSKNPageItemID& ID : Order) {
                const std::string& Name = *Rows[ID].Name;
                const bool In = Case.Kind == scGreater        ? Name > Key
                                : Case.Kind == scGreaterEqual ? Name >= Key
                                : Case.Kind == scLower        ? Name < Key
                                                              : Name <= Key;
                if (In) Wanted.push_back(ID);
            }
            if (!Case.Forward) std::reverse(Wanted.begin(), Wanted.end());
            EXPECT_EQ(Scan(ByName, &Condition(Case.Kind, Key, 1), nullptr, Case.Forward), Wanted)
                << "kind " << int(Case.Kind) << " key " << Key;
        }
}

// A search by condition goes down to its first leaf level by level and halves a page of one
// whole-number key by its values; with both off it goes through the page controllers and the
// key reference's comparison. Both must start every scan and every seek on the same record, for
// every kind of condition, both ways, at the ends of leaves and of the index, over runs of equal
// keys longer than a leaf, nulls, a descending key, keys of several parts (a whole number
// before a text and after one), texts with and without case, before and after deletes that
// merge leaves.
TEST_F(RecordIndexTest, ASearchByConditionLandsWhereThePlainSearchLands) {
    AddIndex("ByAge", {"AGE"});
    AddIndex("ByAgeDown", {"AGE"})->GetIndexColumn(0)->SetDescending(true);
    AddIndex("ByAgeName", {"AGE", "NAME"});
    AddIndex("ByNameAge", {"NAME", "AGE"});
    AddIndex("ByNameBlind", {"NAME"})->GetIndexColumn(0)->SetCaseInsensitive(true);
    T->Create();
    const TName Names[] = {"al", "Al", "bo", std::nullopt, "cy", "BO"};
    TIDs IDs;
    int n = 0;
    // Runs of 1 to 4 equal ages, and of 40 for every fifth age; nulls among them.
    for (int32_t Age = 0; Age < 40; ++Age)
        for (int32_t k = 0; k < (Age % 5 == 0 ? 40 : 1 + Age % 4); ++k, ++n)
            IDs.push_back(Insert(Names[n % 6], n % 13 == 0 ? TAge() : TAge(Age)));
    struct TCase {
        const char* Index;
        int32_t KeyFieldCount;
    };
    const std::vector<TCase> Cases = {{"ByAge", 1},      {"ByAgeDown", 1}, {"ByAgeName", 1},
                                      {"ByAgeName", 2},  {"ByNameAge", 1}, {"ByNameAge", 2},
                                      {"ByNameBlind", 1}};
    // Every age, so that every leaf's first and last key is sought, and the ends of the index.
    std::vector<TAge> Ages = {TAge()};
    for (int32_t Age = -1; Age <= 40; ++Age) Ages.push_back(Age);
    const std::vector<TName> KeyNames = {TName(), TName("al"), TName("AL"), TName("b"),
                                         TName("zz")};
    struct TLanding {
        TIDs Scan;
        TSKNIndexSeek Seek;
        TSKNPageItemID SeekID;
        TSKNKeyPath SeekPath;
    };
    auto Land = [&](TSKNBTreeRecordIndex& Tree, const TSKNScanSearchCondition& Start,
                    bool Forward) {
        TLanding Landing;
        // The first few records of the scan: the start and the steps from it.
        void* Info = Tree.CreateSearchInfo();
        TSKNPageItemID ID;
        std::vector<uint8_t> Buffer(static_cast<size_t>(T->Table->RecordBufferSize()));
        for (bool Restart = true; Landing.Scan.size() < 3; Restart = false) {
            if (!Restart) Buffer = Stored(ID);
            if (!Tree.FindRecord(SessionID, Restart, Forward, &Start, nullptr, Buffer.data(), ID,
                                 Info))
                break;
            Landing.Scan.push_back(ID);
        }
        Tree.FreeSearchInfo(Info);
        Landing.Seek = Tree.SeekKey(SessionID, Start.KeyRecordBuffer, Start.KeyFieldCount,
                                    Start.Condition, Landing.SeekPath, Landing.SeekID, nullptr);
        return Landing;
    };
    auto CheckAll = [&](const char* Stage) {
        for (const TCase& Case : Cases) {
            TSKNBTreeRecordIndex& Tree = Index(Case.Index);
            for (const TName& Name : KeyNames)
                for (const TAge& Age : Ages) {
                    // A key that starts with the age compares no name in a one-column search.
                    if (std::string(Case.Index).rfind("ByAge", 0) == 0 && Case.KeyFieldCount == 1 &&
                        Name != KeyNames[1])
                        continue;
                    for (const TSKNSearchCondition Kind :
                         {scEqual, scLower, scLowerEqual, scGreater, scGreaterEqual})
                        for (const bool Forward : {true, false}) {
                            const TSKNScanSearchCondition& Start =
                                Condition(Kind, Name, Age, Case.KeyFieldCount);
                            SKNSetDirectIndexDescents(false);
                            SKNSetWholeNumberKeySearch(false);
                            const TLanding Plain = Land(Tree, Start, Forward);
                            for (const int Mode : {1, 2, 3}) {
                                SKNSetDirectIndexDescents((Mode & 1) != 0);
                                SKNSetWholeNumberKeySearch((Mode & 2) != 0);
                                const TLanding Fast = Land(Tree, Start, Forward);
                                const std::string Where = std::string(Stage) + " " + Case.Index +
                                                          " " + std::to_string(Case.KeyFieldCount) +
                                                          " " + Name.value_or("null") + " " +
                                                          (Age ? std::to_string(*Age) : "null") +
                                                          " kind " + std::to_string(int(Kind)) +
                                                          " forward " + std::to_string(Forward) +
                                                          " mode " + std::to_string(Mode);
                                EXPECT_EQ(Fast.Scan, Plain.Scan) << Where;
                                ASSERT_EQ(Fast.Seek, Plain.Seek) << Where;
                                if (Plain.Seek != TSKNIndexSeek::Found) continue;
                                EXPECT_EQ(Fast.SeekID, Plain.SeekID) << Where;
                                EXPECT_EQ(Fast.SeekPath.Compare(Plain.SeekPath), 0) << Where;
                            }
                            SKNSetDirectIndexDescents(true);
                            SKNSetWholeNumberKeySearch(true);
                        }
                }
        }
    };
    CheckAll("built");
    // Deletes that empty whole leaves and thin out others, so leaves merge.
    for (size_t i = 0; i < IDs.size(); ++i)
        if ((i / 30) % 3 == 1 || i % 4 == 0) Delete(IDs[i]);
    CheckAll("after deletes");
}

// The way down checks every child link as the plain search does: a link back up the tree or
// past the file gives the same error both ways, never a loop or a read past the file.
TEST_F(RecordIndexTest, ADamagedChildLinkStopsTheSearchWithItsCodeBothWays) {
    AddIndex("ByAge", {"AGE"});
    T->Create();
    for (int i = 0; i < 300; ++i) Insert("n", i);
    TSKNBTreeRecordIndex& ByAge = Index("ByAge");
    const int32_t Root = ByAge.RootPageNo();
    auto LinkEveryChildTo = [&](int32_t PageNo) {
        TSKNBTreePage Page(Pages.get(), &ByAge.KeyRef());
        Page.GetIndexPage(SessionID, Root);
        ASSERT_FALSE(Page.IsLeaf());
        for (int32_t i = 0; i < Page.EntryCount(); ++i)
            EncodeFixed32(Page.GetPReference(i), static_cast<uint32_t>(PageNo));
        Page.SetIsDirty(true);
    };
    const TSKNScanSearchCondition& Key = Condition(scEqual, "n", 150);
    for (const auto& [Link, Code] :
         std::vector<std::pair<int32_t, int32_t>>{{Root, ecIndexTreeTooDeep},
                                                  {1 << 20, ecIndexChildLinkInvalid},
                                                  {-5, ecIndexChildLinkInvalid}}) {
        LinkEveryChildTo(Link);
        for (const bool Direct : {true, false}) {
            SKNSetDirectIndexDescents(Direct);
            EXPECT_EQ(CodeOf([&] { Scan(ByAge, &Key, nullptr, true); }), Code)
                << Link << " direct " << Direct;
        }
        SKNSetDirectIndexDescents(true);
    }
}
