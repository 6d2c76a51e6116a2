// hotel_screen_profile: the hotel screens on our engine alone, for profiling one of them:
//   hotel_screen_profile TEXT [RUNS]
// writes the hotel's data once, runs each screen whose name holds TEXT once to warm it, then
// RUNS times (3 by default) inside ProfiledScreenRuns, the function a profiler is told to
// collect (valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='ProfiledScreenRuns*'); under callgrind, with --instr-atstart=no, the
// writing of the data runs uninstrumented.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/sql/query_engine_startup.h"
#include "hotel_screens.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

__attribute__((noinline)) int64_t ProfiledScreenRuns(const THotelScreen& Screen,
                                                     TSuiteEngine& Engine, int Runs) {
    int64_t Sum = 0;
    for (int r = 0; r < Runs; ++r) Sum += Screen.Run(Engine);
    return Sum;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hotel_screen_profile TEXT [RUNS]\n");
        return 2;
    }
    const std::string Only = argv[1];
    const int Runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string Folder = (std::filesystem::temp_directory_path() /
                                ("quorvane_hotel_profile_" + std::to_string(getpid())))
                                   .string();
    int Status = 0;
    try {
        TSKNQueryEngineScope Scope;
        std::filesystem::create_directories(Folder);
        {
            auto Engine = OpenSuiteEngine("ours", TSuiteStorage::DiskDurable, Folder);
            WriteHotelScreenData(*Engine, 35);
            for (const THotelScreen& Screen : HotelScreens(35)) {
                if (Screen.Name.find(Only) == std::string::npos) continue;
                CALLGRIND_START_INSTRUMENTATION;
                const int64_t Warm = Screen.Run(*Engine);
                const int64_t Sum = ProfiledScreenRuns(Screen, *Engine, Runs);
                CALLGRIND_STOP_INSTRUMENTATION;
                std::printf("%s: %lld, %lld over %d runs\n", Screen.Name.c_str(),
                            static_cast<long long>(Warm), static_cast<long long>(Sum), Runs);
            }
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "hotel_screen_profile: %s\n", E.what());
        Status = 1;
    }
    std::filesystem::remove_all(Folder);
    return Status;
}
