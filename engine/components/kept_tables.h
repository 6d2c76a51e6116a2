// Tables a kept statement holds open between its runs. Nothing that needs a table to itself
// waits on them: before a table's deletion, emptying, renaming, a change of its columns or
// indexes, an exclusive open, and before a copy of the whole database (compaction, repair),
// every idle kept table of the thread is closed (such changes are rare); the statement opens
// its table again on its next run and checks its definition then. A table is never closed
// while its statement runs, and only tables of a database no other process can open (one
// opened for a single user, or memory) are kept. A kept table is closed only by the thread
// that kept it: its components are that thread's, and a change made in another thread meets
// it as it meets any table that thread has open.
#pragma once

#include <atomic>
#include <thread>

class TSKNTable;

class TSKNKeptTable {
public:
    // Registers Table (not owned: it outlives this object), idle, for the calling thread.
    explicit TSKNKeptTable(TSKNTable& Table);
    // Unregisters; a release that is closing the table is waited for.
    ~TSKNKeptTable();
    TSKNKeptTable(const TSKNKeptTable&) = delete;
    TSKNKeptTable& operator=(const TSKNKeptTable&) = delete;

    // Before a run: no release closes the table until EndRun (one closing it now is waited
    // for). After it, the table is open only when nothing closed it since the last run.
    void BeginRun();
    // After a run: the table may be closed by a release again.
    void EndRun();

    // Closes the table when it is idle and the calling thread kept it; answers whether it
    // closed it.
    bool CloseIfIdle();
    TSKNTable& Table() const { return FTable; }

private:
    enum : int { Idle, Running, Closing };
    TSKNTable& FTable;
    const std::thread::id FOwner = std::this_thread::get_id();
    std::atomic<int> FState{Idle};
};

// Closes every idle kept table of the calling thread. Cheap when no table is kept: no lock is
// taken then.
void SKNReleaseKeptTables();

// Whether Table, open, may stay open between runs: its database is one no other process can
// open (in memory, or opened for a single user).
bool SKNTableMayStayOpen(TSKNTable& Table);
