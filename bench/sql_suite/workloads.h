// The workloads of the SQL suite and the table of their results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "suite_engines.h"

struct TSuiteOptions {
    std::vector<int64_t> Sizes;
    // The longest one timed run may be expected to take; a run whose estimate (from the
    // smaller sizes) is longer is not made and the table says so.
    double RunLimitSeconds = 25;
    // The same for loading the tables the reading and changing workloads share (one load
    // serves a dozen workloads).
    double LoadLimitSeconds = 60;
    // Nor is a run the estimate says would end after this many seconds from the start (the
    // peak-memory children come after).
    double TotalSeconds = 480;
    bool Hotel = true;
    // The hotel screens: the statement trace to replay and the program's database (a file or
    // a folder holding it) to replay it over; without a database the replay is not run.
    std::string HotelTrace;
    std::string HotelDatabase;
    // When not empty, only the workloads whose name holds this text (for profiling one).
    std::string Only;
    std::string Folder;  // where the database files are made
};

struct TSuiteRow {
    std::string Workload;
    std::string Size;
    double Seconds[2] = {-1, -1};  // ours, SQLite; negative when not run
    int64_t Checksum[2] = {0, 0};
    std::string Note;
};

// Runs every workload at every size on both engines and answers one row per measurement.
std::vector<TSuiteRow> RunSuite(const TSuiteOptions& Options);

// Loads the suite's tables for Size rows and runs the sort, the grouping and the keyed join
// once: what the peak-memory child process does. Only not empty: those of them whose name
// holds it ("-" for none, the tables loaded alone).
void RunSuiteOnce(TSuiteEngine& Engine, int64_t Size, const std::string& Only = {});

// Runs one script of Size one-row inserts into a new table once: what the peak-memory child
// process of a long script does.
void RunInsertScriptOnce(TSuiteEngine& Engine, int64_t Size);
