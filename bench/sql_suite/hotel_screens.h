// The hotel screens: the statements the program ran, read from a statement trace (written by
// the query component when QUORVANE_QUERY_TRACE names a file; bench/sql_suite/hotel_trace.tsv
// is the one kept here, scripts/make-hotel-trace.sh makes it again), replayed as the program
// ran them (text, parameter values and types, live or not) on our engine over a copy of a
// database of the program, and, translated, on SQLite over the same rows and indexes copied
// into it. Each statement's time is printed beside SQLite's with the ratio, worst first, and
// the results are compared (rows and a checksum of their values, in any order).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct THotelTraceParam {
    std::string Name;
    std::string Type;  // the dataset's type name ("String", "Integer", "Date", ...)
    std::string Value;
    bool Null = false;
    bool Secret = false;  // masked in the trace: a stand-in value is bound
};

struct THotelTraceStatement {
    int64_t Line = 0;  // in the trace file
    int64_t Micros = 0;
    bool Open = false;
    bool RequestLive = false;
    std::string Rows;
    std::string SQL;
    std::vector<THotelTraceParam> Params;
};

// The runs of a trace file, in order; throws with the line's number on a malformed line.
std::vector<THotelTraceStatement> ReadHotelTrace(const std::string& FileName);

// The program's database file: File itself, or the one database file (*.skn) found in the
// folder File names (its subfolders searched too); throws when there is none.
std::string FindHotelDatabase(const std::string& File);

// The columns of each table, names in lower case.
using THotelSchema = std::map<std::string, std::vector<std::string>>;

// The statement's text for SQLite, or empty with Reason saying what cannot be translated. With
// the tables' columns, a name two joined tables have is given the table our engine takes it from.
std::string TranslateForSQLite(const std::string& SQL, std::string& Reason,
                               const THotelSchema* Schema = nullptr);

struct THotelReplayOptions {
    std::string Trace;
    std::string Database;  // a database file of the program, or a folder holding one
    std::string Folder;    // a work folder for the copies, removed by the caller
    std::string Only;      // when not empty: only statements whose text holds it
    // Each reading statement runs up to this many times (the best time kept), fewer once its
    // runs took half a second; a changing one runs once.
    int Runs = 3;
    bool OursOnly = false;  // for a profiler: no SQLite
    bool Print = true;      // the table of statements, worst first, on stdout
};

struct THotelReplayResult {
    int64_t Statements = 0;                  // runs of the trace replayed on both engines
    int64_t Distinct = 0;                    // distinct texts among them
    int64_t Failed = 0;                      // runs that failed on either engine
    int64_t Differing = 0;                   // runs whose results differ
    std::map<std::string, int64_t> Skipped;  // runs not replayed, by reason
    double Seconds[2] = {0, 0};              // ours, SQLite
    int64_t Checksum[2] = {0, 0};
    int64_t Tables = 0;
    int64_t Rows = 0;  // rows copied into SQLite
};

THotelReplayResult ReplayHotelTrace(const THotelReplayOptions& Options);
