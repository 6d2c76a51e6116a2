#include "engine/components/kept_tables.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/tables/pending_rows.h"

namespace {

// The kept tables of the process. The lock is taken when a table is kept or let go and by a
// release, never by a run.
struct TKeptTables {
    std::mutex Lock;
    std::vector<TSKNKeptTable*> Tables;
    std::atomic<int> Count{0};
};

TKeptTables& KeptTables() {
    static TKeptTables Kept;
    return Kept;
}

}  // namespace

TSKNKeptTable::TSKNKeptTable(TSKNTable& Table) : FTable(Table) {
    TKeptTables& Kept = KeptTables();
    std::lock_guard Guard(Kept.Lock);
    Kept.Tables.push_back(this);
    Kept.Count.fetch_add(1);
}

TSKNKeptTable::~TSKNKeptTable() {
    TKeptTables& Kept = KeptTables();
    std::lock_guard Guard(Kept.Lock);
    std::erase(Kept.Tables, this);
    Kept.Count.fetch_sub(1);
}

void TSKNKeptTable::BeginRun() {
    for (;;) {
        int Expected = Idle;
        if (FState.compare_exchange_weak(Expected, Running, std::memory_order_acquire)) return;
        // A release is closing the table.
        std::this_thread::yield();
    }
}

void TSKNKeptTable::EndRun() { FState.store(Idle, std::memory_order_release); }

bool TSKNKeptTable::CloseIfIdle() {
    if (FOwner != std::this_thread::get_id()) return false;
    int Expected = Idle;
    if (!FState.compare_exchange_strong(Expected, Closing, std::memory_order_acquire)) return false;
    try {
        FTable.Close();
    } catch (...) {
        // A table that cannot be closed is left as it is: the change that needs it then
        // meets it as it meets any open table.
    }
    FState.store(Idle, std::memory_order_release);
    return true;
}

void SKNReleaseKeptTables() {
    // A result copying a table's rows as they are read takes them all before the table goes.
    SKNFinishPendingRows(nullptr);
    TKeptTables& Kept = KeptTables();
    if (Kept.Count.load() == 0) return;
    std::lock_guard Guard(Kept.Lock);
    for (TSKNKeptTable* Table : Kept.Tables) Table->CloseIfIdle();
}

bool SKNTableMayStayOpen(TSKNTable& Table) {
    if (!Table.Active()) return false;
    if (Table.InMemory()) return true;
    const TSKNDatabase* Database = Table.Database();
    const TSKNBaseSession* Session = Database ? Database->Handle() : nullptr;
    return Session != nullptr && !Session->MultiUser();
}
