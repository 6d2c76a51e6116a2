#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "btree_test_tree.h"
#include "heavy_rounds.h"
#include "page_store_fixture.h"

namespace {

class BTreeHeavyTest : public PageStoreTest {};

// Hundreds of thousands of inserts and deletes with many equal keys on a database file, in
// phases of growth and shrinking; after every batch the tree is committed, checked, walked both
// ways and compared with the model, and searched by every condition. The long form runs 120
// batches of 2,500 changes in four phases, growing and shrinking in turn; under the test command
// it runs the share of the batches the machine affords (heavy_rounds.h), never fewer than twelve,
// in the same four phases.
TEST_F(BTreeHeavyTest, MatchesAMultisetOverHundredsOfThousandsOfChanges) {
    const std::string Name = Dir.File("heavy.skn");
    auto Manager = Create(Name, 512);
    TTestTree Tree(*Manager);
    Tree.Create();
    TModel Model;
    std::mt19937 Random(20231);
    const int32_t KeyRange = 20000;
    int32_t MaxHeight = 0;
    int64_t Changes = 0;
    constexpr int32_t ChangesPerBatch = 2500;
    const int32_t Batches = std::max(HeavyRounds(120), 12);
    const int32_t Phase = Batches / 4;
    for (int32_t Batch = 0; Batch < Batches; ++Batch) {
        const bool Growing = (Batch / Phase) % 2 == 0;
        for (int32_t i = 0; i < ChangesPerBatch; ++i) {
            if (Model.empty() || Random() % 100 < (Growing ? 80u : 20u)) {
                TEntry Entry{static_cast<int32_t>(Random() % KeyRange) - KeyRange / 2,
                             static_cast<uint16_t>(Random())};
                if (Model.count(Entry)) continue;
                Tree.Insert(Entry.first, Entry.second);
                Model.insert(Entry);
            } else {
                auto It = Model.begin();
                std::advance(It, Random() % Model.size());
                ASSERT_TRUE(Tree.Delete(It->first, It->second));
                Model.erase(It);
            }
            ++Changes;
        }
        Manager->ApplyChanges(0);
        ASSERT_TRUE(TreeMatches(Tree, Model)) << "batch " << Batch;
        MaxHeight = std::max(MaxHeight, Tree.Height());
        const int32_t Key = static_cast<int32_t>(Random() % KeyRange) - KeyRange / 2;
        for (TSKNSearchCondition Condition :
             {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual})
            for (bool First : {true, false}) {
                TEntry Expected;
                const bool Exists = ModelFind(Model, First, Key, Condition, Expected);
                TSKNKeyPath Path;
                ASSERT_EQ(Tree.FindByCondition(First, Key, Condition, Path), Exists);
                if (Exists) {
                    ASSERT_EQ(Tree.EntryAt(Path), Expected);
                }
            }
    }
    // Five in six attempted changes made at least: 250,000 in the long form.
    EXPECT_GE(Changes, int64_t{Batches} * ChangesPerBatch * 5 / 6);
    EXPECT_GE(MaxHeight, 3);
}

}  // namespace
