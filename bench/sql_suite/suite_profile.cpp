// suite_profile: one statement of the SQL suite on its loaded tables, for a profiler:
//   suite_profile SIZE memory|disk SQL [RUNS] [ENGINE]
// loads the suite's tables for SIZE rows, runs SQL once to warm it, then RUNS times (3 by
// default) inside ProfiledStatementRuns, the function a profiler is told to collect
// (valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
// --toggle-collect='ProfiledStatementRuns*', with --cache-sim=yes for the processor's caches;
// the load runs uninstrumented). A statement with the parameter :p1 is prepared once and run
// 1000 times a round, each time with a key drawn from 1..SIZE; one written after "prepared " is
// prepared once and run 1000 times a round as it stands; one written after "live " is prepared
// for a live result; one written after "program " is run as the program's windows run it (live,
// its text set again before each run). A statement with :p2 as well takes the key nine on from
// :p1's for it, a range of ten keys. One written after "once " is prepared live once a round and
// run for the suite's ten ranges, each run's time printed. ENGINE is "ours" (the default) or
// "sqlite". "loaded" is printed when the tables are loaded, for a profiler attached by process ID
// (perf record -p).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>

#include "engine/sql/query_engine_startup.h"
#include "hotel_data.h"
#include "workloads.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

__attribute__((noinline)) int64_t ProfiledStatementRuns(TSuiteEngine& Engine,
                                                        const std::string& SQL, int Runs,
                                                        int64_t Size) {
    int64_t Sum = 0;
    if (SQL == "compact") {
        for (int r = 0; r < Runs; ++r) Engine.Compact();
        return Sum;
    }
    // A statement prepared for a live result, then run for the ten key ranges the suite's
    // ordered workloads ask for, each run's time printed: the first run after a prepare costs
    // what the later ones do not.
    static const std::string Once = "once ";
    if (SQL.compare(0, Once.size(), Once) == 0) {
        using TClock = std::chrono::steady_clock;
        const auto Micros = [](TClock::time_point From) {
            return std::chrono::duration<double>(TClock::now() - From).count() * 1e6;
        };
        for (int r = 0; r < Runs; ++r) {
            const TClock::time_point Prepare = TClock::now();
            auto Query = Engine.PrepareLive(SQL.substr(Once.size()));
            std::printf("prepare %.1f us\n", Micros(Prepare));
            for (int64_t Range = 0; Range < 10; ++Range) {
                const int64_t From = 1 + Range * Size / 10;
                Query->BindInt(1, From);
                Query->BindInt(2, From + 9);
                const TClock::time_point Start = TClock::now();
                Sum += Query->Fetch();
                std::printf("run %lld %.1f us\n", static_cast<long long>(Range), Micros(Start));
            }
        }
        return Sum;
    }
    static const std::string Prepared = "prepared ";
    if (SQL.compare(0, Prepared.size(), Prepared) == 0) {
        auto Query = Engine.Prepare(SQL.substr(Prepared.size()));
        for (int r = 0; r < Runs * 1000; ++r) Sum += Query->Fetch();
        return Sum;
    }
    if (SQL.find(":p1") == std::string::npos) {
        for (int r = 0; r < Runs; ++r) Sum += Engine.Fetch(SQL);
        return Sum;
    }
    // A statement with a parameter: 1000 runs a round, each with a key drawn from 1..Size
    // (and :p2 ten keys on, for a range).
    static const std::string Live = "live ";
    static const std::string Program = "program ";
    const bool IsLive = SQL.compare(0, Live.size(), Live) == 0;
    const bool IsProgram = SQL.compare(0, Program.size(), Program) == 0;
    auto Query = IsLive      ? Engine.PrepareLive(SQL.substr(Live.size()))
                 : IsProgram ? Engine.PrepareAsTheProgram(SQL.substr(Program.size()))
                             : Engine.Prepare(SQL);
    const bool Range = SQL.find(":p2") != std::string::npos;
    TSuiteRandom Random(35);
    for (int r = 0; r < Runs * 1000; ++r) {
        const int64_t Key = 1 + Random.Below(Size);
        Query->BindInt(1, Key);
        if (Range) Query->BindInt(2, Key + 9);
        Sum += Query->Fetch();
    }
    return Sum;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: suite_profile SIZE memory|disk SQL [RUNS] [ENGINE]\n");
        return 2;
    }
    const int64_t Size = std::atoll(argv[1]);
    const TSuiteStorage Storage =
        std::string(argv[2]) == "memory" ? TSuiteStorage::Memory : TSuiteStorage::DiskDurable;
    const std::string SQL = argv[3];
    const int Runs = argc > 4 ? std::atoi(argv[4]) : 3;
    const std::string EngineName = argc > 5 ? argv[5] : "ours";
    const std::string Folder = (std::filesystem::temp_directory_path() /
                                ("quorvane_suite_profile_" + std::to_string(getpid())))
                                   .string();
    int Status = 0;
    try {
        TSKNQueryEngineScope Scope;
        std::filesystem::create_directories(Folder);
        {
            auto Engine = OpenSuiteEngine(EngineName, Storage, Folder);
            RunSuiteOnce(*Engine, Size, "-");
            std::printf("loaded\n");
            std::fflush(stdout);
            CALLGRIND_START_INSTRUMENTATION;
            const int64_t Warm = ProfiledStatementRuns(*Engine, SQL, 1, Size);
            const auto Start = std::chrono::steady_clock::now();
            const std::clock_t CPUStart = std::clock();
            const int64_t Sum = ProfiledStatementRuns(*Engine, SQL, Runs, Size);
            const std::chrono::duration<double> Spent = std::chrono::steady_clock::now() - Start;
            CALLGRIND_STOP_INSTRUMENTATION;
            const double CPUSeconds = static_cast<double>(std::clock() - CPUStart) / CLOCKS_PER_SEC;
            std::printf("%lld, %lld over %d runs, %.1f ns a row a run (processor time %.1f)\n",
                        static_cast<long long>(Warm), static_cast<long long>(Sum), Runs,
                        Spent.count() * 1e9 / static_cast<double>(Size) / Runs,
                        CPUSeconds * 1e9 / static_cast<double>(Size) / Runs);
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "suite_profile: %s\n", E.what());
        Status = 1;
    }
    std::filesystem::remove_all(Folder);
    return Status;
}
