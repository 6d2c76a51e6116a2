// Every fast path of the engine, beside the plain path it stands for: one entry a switch, with
// the switch's name, what its fast path does, the one way to set it and how often the fast path
// was taken. Each switch is on (its fast path taken where it fits) unless a test or a tool turns
// it off; both paths give the same rows, which the SQL scripts and the fuzz seeds run both ways
// check (tests/sql/fast_paths_both_ways.cpp, "bash scripts/test.sh").
//
// The names here are the switches' own: a setter SKNSet<Name>(bool) or a flag SKN<Name>. The
// counters end in "Runs" (or are named in the entry), so a counter is never read for a switch:
// list and set switches through this registry, read counters through its Runs.
//
// A new switch is registered so:
//   1. Its header says what the fast path does and what the plain path is, and declares a
//      counter the fast path moves where it is taken (int64_t SKN<Name>Runs(), or a
//      thread_local int64_t SKN<Name>Runs beside an std::atomic<bool> flag); a counter of the
//      plain path is no counter of the fast path.
//   2. An entry goes into the list in fast_paths.cpp, in its layer's place.
//   3. A SQL script under tests/sql (on disk) or a seed under fuzz/corpus/fuzz_sql (in memory)
//      reaches the fast path, so that the run both ways finds its counter moved; the run names
//      every fast path it did not reach.
// A switch retired keeps no entry: its plain path goes with it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct TSKNFastPath {
    // The switch's name (SKNSet<Name> or SKN<Name>).
    const char* Name;
    // What the fast path does, in a few words.
    const char* Does;
    // Turns the fast path on (its default) or off, the plain path then taken.
    void (*Set)(bool On);
    // How many times the fast path was taken so far: on the calling thread for the counters
    // made with the registry (thread_local, as most of their paths are taken once a row, a step
    // or a search, where a locked increment would cost), in the process for the older atomic
    // ones.
    int64_t (*Runs)();
};

// Every registered fast path, in the order of the layers.
std::span<const TSKNFastPath> SKNFastPaths();
// The fast path of that name; nullptr for none.
const TSKNFastPath* SKNFindFastPath(std::string_view Name);
// Turns every fast path on or off.
void SKNSetEveryFastPath(bool On);
