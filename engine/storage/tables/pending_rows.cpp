/*
 * Holds one process-wide list of results still copying rows, each entry pairing the source table
 * data object, the result's store and the object that copies. Adding and removing run under one
 * mutex and then store the new item count in an atomic, which both lookups read first so that an
 * empty list costs no lock. Finishing takes one matching entry at a time and calls its All with
 * the lock released.
 */
#include "engine/storage/tables/pending_rows.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct TPending {
    const void* Source;
    const void* Store;
    TSKNPendingRows* Rows;
};

struct TPendingList {
    std::mutex Lock;
    std::vector<TPending> Items;
    // Read without the lock it may lag a concurrent add or remove; it is used only to skip the
    // lock when it reads 0.
    std::atomic<int> Count{0};
};

TPendingList& PendingList() {
    static TPendingList List;
    return List;
}

}  // namespace

void SKNAddPendingRows(const void* Source, const void* Store, TSKNPendingRows* Rows) {
    TPendingList& List = PendingList();
    std::lock_guard Guard(List.Lock);
    List.Items.push_back({Source, Store, Rows});
    List.Count.store(static_cast<int>(List.Items.size()));
}

void SKNRemovePendingRows(TSKNPendingRows* Rows) {
    TPendingList& List = PendingList();
    std::lock_guard Guard(List.Lock);
    std::erase_if(List.Items, [Rows](const TPending& Item) { return Item.Rows == Rows; });
    List.Count.store(static_cast<int>(List.Items.size()));
}

TSKNPendingRows* SKNPendingRowsOf(const void* Store) {
    TPendingList& List = PendingList();
    if (List.Count.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard Guard(List.Lock);
    for (const TPending& Item : List.Items)
        if (Item.Store == Store) return Item.Rows;
    return nullptr;
}

void SKNFinishPendingRows(const void* Source) {
    TPendingList& List = PendingList();
    if (List.Count.load(std::memory_order_relaxed) == 0) return;
    // Each result finishing unregisters itself, so the list is looked at again after each.
    for (;;) {
        TSKNPendingRows* Next = nullptr;
        {
            std::lock_guard Guard(List.Lock);
            for (const TPending& Item : List.Items)
                if (Source == nullptr || Item.Source == Source) {
                    Next = Item.Rows;
                    break;
                }
        }
        if (Next == nullptr) return;
        Next->All();
    }
}
