// Inserts and point lookups in a B-tree of 4-byte integer keys over a page store held in memory
// (4096-byte pages through the engine's page cache), beside the same work on a std::multiset
// in the same run. The argument is the number of keys (10^4, 10^5, 10^6); "insert_ratio" and
// "lookup_ratio" are the tree's time over the multiset's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/keys.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/startup.h"

namespace {

// Committed page images in memory, each page with a header as on disk.
class TMemoryPageStore : public TSKNPageManager {
public:
    // Each page is 4096 bytes, the engine's page header included, and the cache gets a capacity of
    // 1 << 20.
    TMemoryPageStore() {
        SetPageSizes(4096, SKNPageHeaderSize);
        SetCacheCapacity(1 << 20);
    }
    // Page numbers are dense: the new page gets the current image count as its number (0, 1, 2 …)
    // and a zeroed image of one page.
    void InternalAddPage(TSKNPage& Page) override {
        Page.SetPageNo(static_cast<int32_t>(FImages.size()));
        FImages.emplace_back(PageSize(), 0);
        Page.AllocPageBuffer();
    }
    // Removed pages keep their image, so numbers are never reused and PageNoLimit never shrinks.
    void InternalRemovePage(int32_t) override {}
    // A number outside the stored images reports failure instead of reading; otherwise the
    // committed image is copied into the page's buffer, which is allocated first if needed.
    bool InternalReadPage(TSKNPage& Page) override {
        if (Page.PageNo() < 0 || Page.PageNo() >= static_cast<int32_t>(FImages.size()))
            return false;
        if (Page.PageBuffer() == nullptr) Page.AllocPageBuffer();
        std::memcpy(Page.PageBuffer(), FImages[static_cast<size_t>(Page.PageNo())].data(),
                    PageSize());
        return true;
    }
    void InternalWritePage(TSKNPage& Page) override {
        std::memcpy(FImages[static_cast<size_t>(Page.PageNo())].data(), Page.PageBuffer(),
                    PageSize());
    }
    int32_t PageNoLimit() override { return static_cast<int32_t>(FImages.size()); }

private:
    std::vector<std::vector<uint8_t>> FImages;
};

// Seed 17 gives every run and every argument the same sequence, so tree and multiset get identical
// input; 32-bit values may repeat and may be negative after the cast.
std::vector<int32_t> RandomKeys(int64_t Count) {
    std::vector<int32_t> Keys(static_cast<size_t>(Count));
    std::mt19937 Random(17);
    for (int32_t& Key : Keys) Key = static_cast<int32_t>(Random());
    return Keys;
}

template <typename TWork>
double Seconds(TWork Work) {
    const auto Start = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Times accumulate over iterations; with Iterations(1) each counter below comes from a single
// pass.
void BM_BTreeBesideMultiset(benchmark::State& State) {
    TSKNEngineScope Engine;
    const int64_t Count = State.range(0);
    const std::vector<int32_t> Keys = RandomKeys(Count);
    double TreeInsert = 0;
    double TreeLookup = 0;
    double SetInsert = 0;
    double SetLookup = 0;
    int64_t Found = 0;
    for (auto _ : State) {
        // A fresh store per iteration, so every pass builds the tree from an empty root.
        TMemoryPageStore Store;
        TSKNPageKeyRef KeyRef;
        int32_t RootNo = -1;
        {
            TSKNBTreePage Root(&Store, &KeyRef);
            Root.AddIndexPage(0);
            Root.InitAsRoot();
            RootNo = Root.PageNo();
        }
        // Commits the empty root before any insert, so the first GetIndexPage finds it in the
        // store.
        Store.ApplyChanges(0);
        uint8_t Key[4];
        uint8_t Reference[2] = {0, 0};
        TSKNKeyPath Path;
        TreeInsert += Seconds([&] {
            for (size_t i = 0; i < Keys.size(); ++i) {
                EncodeFixed32(Key, static_cast<uint32_t>(Keys[i]));
                // The reference is the key's position cut to 16 bits, so with 10^6 keys position
                // 70000 stores 4464; the multiset pairs use the same cut value.
                EncodeFixed16(Reference, static_cast<uint16_t>(i));
                Path.Clear();
                TSKNBTreePage Root(&Store, &KeyRef);
                Root.GetIndexPage(0, RootNo);
                Root.InsertLeafEntry(0, Key, Reference, Path);
                // After every 10000th insert (i = 9999, 19999, …) the root is put back and the
                // changes committed, so uncommitted pages never span more than 10000 inserts.
                if (i % 10000 == 9999) {
                    Root.PutIndexPage();
                    Store.ApplyChanges(0);
                }
            }
        });
        // Commits the inserts after the last multiple of 10000 before the lookups start.
        Store.ApplyChanges(0);
        TreeLookup += Seconds([&] {
            for (int32_t Value : Keys) {
                EncodeFixed32(Key, static_cast<uint32_t>(Value));
                Path.Clear();
                TSKNBTreePage Root(&Store, &KeyRef);
                Root.GetIndexPage(0, RootNo);
                Found += Root.FindByCondition(0, true, Key, scEqual, Path);
            }
        });

        std::multiset<std::pair<int32_t, uint16_t>> Set;
        SetInsert += Seconds([&] {
            for (size_t i = 0; i < Keys.size(); ++i)
                Set.insert({Keys[i], static_cast<uint16_t>(i)});
        });
        SetLookup += Seconds([&] {
            // Reference 0 is the smallest second member, so lower_bound lands on the first pair
            // holding that key.
            for (int32_t Value : Keys) Found += Set.lower_bound({Value, 0}) != Set.end();
        });
    }
    benchmark::DoNotOptimize(Found);
    // Operations is iterations times keys; for 10^5 keys and 0.2 s of tree inserts,
    // tree_inserts_per_s is 500000.
    const double Operations = static_cast<double>(State.iterations()) * static_cast<double>(Count);
    State.counters["tree_inserts_per_s"] = Operations / TreeInsert;
    State.counters["tree_lookups_per_s"] = Operations / TreeLookup;
    State.counters["set_inserts_per_s"] = Operations / SetInsert;
    State.counters["set_lookups_per_s"] = Operations / SetLookup;
    // A ratio above 1 means the tree took longer than the multiset for the same work.
    State.counters["insert_ratio"] = TreeInsert / SetInsert;
    State.counters["lookup_ratio"] = TreeLookup / SetLookup;
}
BENCHMARK(BM_BTreeBesideMultiset)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
