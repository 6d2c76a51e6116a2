// hotel_screen_profile: the program's traced statements on our engine alone, for profiling
// some of them:
//   hotel_screen_profile DATABASE TEXT [RUNS] [TRACE] [--off NAME]...
// copies the program's database (its file, or a folder holding it), then replays each run of
// the trace (bench/sql_suite/hotel_trace.tsv by default) whose text holds TEXT once to warm it
// and RUNS times more (3 by default) inside ProfiledScreenRuns, the function a profiler is told
// to collect (valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='ProfiledScreenRuns*'); under callgrind, with --instr-atstart=no, the copy
// runs uninstrumented. --off NAME turns the engine's fast path NAME off for the run
// (repeatable), to profile its plain path.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/sql/fast_paths.h"
#include "engine/sql/query_engine_startup.h"
#include "hotel_screens.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

__attribute__((noinline)) THotelReplayResult ProfiledScreenRuns(
    const THotelReplayOptions& Options) {
    return ReplayHotelTrace(Options);
}

int main(int argc, char** argv) {
    std::vector<char*> Args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) != "--off" || i + 1 >= argc) {
            Args.push_back(argv[i]);
            continue;
        }
        const TSKNFastPath* Path = SKNFindFastPath(argv[++i]);
        if (Path == nullptr) {
            std::fprintf(stderr, "hotel_screen_profile: no fast path %s\n", argv[i]);
            return 2;
        }
        Path->Set(false);
    }
    argc = static_cast<int>(Args.size());
    argv = Args.data();
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: hotel_screen_profile DATABASE TEXT [RUNS] [TRACE] [--off NAME]...\n");
        return 2;
    }
    const std::string Folder = (std::filesystem::temp_directory_path() /
                                ("quorvane_hotel_profile_" + std::to_string(getpid())))
                                   .string();
    int Status = 0;
    try {
        TSKNQueryEngineScope Scope;
        THotelReplayOptions Options;
        Options.Database = argv[1];
        Options.Only = argv[2];
        Options.Runs = argc > 3 ? std::atoi(argv[3]) : 3;
        Options.Trace = argc > 4 ? argv[4] : QUORVANE_HOTEL_TRACE;
        Options.Folder = Folder;
        Options.OursOnly = true;
        CALLGRIND_START_INSTRUMENTATION;
        const THotelReplayResult Result = ProfiledScreenRuns(Options);
        CALLGRIND_STOP_INSTRUMENTATION;
        std::printf("%lld runs replayed, %lld failed, %.3f ms on our engine\n",
                    static_cast<long long>(Result.Statements),
                    static_cast<long long>(Result.Failed), Result.Seconds[0] * 1000);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "hotel_screen_profile: %s\n", E.what());
        Status = 1;
    }
    std::filesystem::remove_all(Folder);
    return Status;
}
