// sql_suite_bench: the SQL workloads of a hotel program run on our engine and on SQLite in one
// run; prints one table of workload, size, both times and the ratio ours/SQLite, then the peak
// memory of each engine at the largest size, measured in a child process of its own.
//   sql_suite_bench [--quick] [--sizes N,N,...] [--no-hotel] [--limit SECONDS] [--only TEXT]
//                   [--hotel-db DATABASE] [--hotel-trace FILE]
// --hotel-db names a database of the program (its file, or a folder holding it, such as the
// ten-year hotel tenyear_hotel writes) over which the hotel screens replay the program's
// statement trace (--hotel-trace, bench/sql_suite/hotel_trace.tsv by default); without it they
// are not run. --quick runs the sizes 10^3 and 10^4 only. A run the smaller sizes say would take
// longer than the limit (25 s by default) is not made; its row says so. --only runs the workloads
// whose name holds TEXT, or one of the texts of "A|B" (the tables are still loaded), for
// profiling one of them or what one leaves to the next: for instance
// `--only "hotel screens" --sizes 1000 --hotel-db DIR` replays the front desk's statements
// over the program's database and little else (--no-hotel leaves them out). The exit
// status is 1 when the engines' results of a workload differ (a checksum over every value).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/query_engine_startup.h"
#include "workloads.h"

namespace {

std::string TimeText(double Seconds) {
    char Text[32];
    if (Seconds < 0) return "-";
    std::snprintf(Text, sizeof Text, "%.3f ms", Seconds * 1000);
    return Text;
}

// Prints the table and answers how many rows the two engines answered differently.
int PrintTable(const std::vector<TSuiteRow>& Rows) {
    int Differing = 0;
    std::printf("\n%-62s %-6s %14s %14s %9s  %s\n", "workload", "size", "ours", "SQLite", "ratio",
                "note");
    for (const TSuiteRow& R : Rows) {
        std::string Ratio = "-";
        if (R.Seconds[0] >= 0 && R.Seconds[1] > 0) {
            char Text[32];
            std::snprintf(Text, sizeof Text, "%.2f", R.Seconds[0] / R.Seconds[1]);
            Ratio = Text;
        }
        std::string Note = R.Note;
        if (R.Seconds[0] >= 0 && R.Seconds[1] >= 0 && R.Checksum[0] != R.Checksum[1]) {
            Note += (Note.empty() ? "" : "; ") + std::string("results differ");
            ++Differing;
        }
        std::printf("%-62s %-6s %14s %14s %9s  %s\n", R.Workload.c_str(), R.Size.c_str(),
                    TimeText(R.Seconds[0]).c_str(), TimeText(R.Seconds[1]).c_str(), Ratio.c_str(),
                    Note.c_str());
    }
    return Differing;
}

// The child's part: load Size rows on disk (relaxed), sort, group and join them (only those
// of them whose name holds Only, when it is given) or, for a script, run one script of Size
// one-row inserts; then report the peak memory.
int RunMemoryChild(const std::string& Engine, int64_t Size, const std::string& Folder, bool Script,
                   const std::string& Only) {
    std::filesystem::create_directories(Folder);
    {
        auto Database = OpenSuiteEngine(Engine, TSuiteStorage::DiskRelaxed, Folder);
        if (Script)
            RunInsertScriptOnce(*Database, Size);
        else
            RunSuiteOnce(*Database, Size, Only);
    }
    std::filesystem::remove_all(Folder);
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    std::printf("maxrss %ld\n", Usage.ru_maxrss);
    return 0;
}

// Runs this program as the child for Engine and answers its peak memory in KiB (-1 on failure).
long PeakMemory(const std::string& Self, const std::string& Engine, int64_t Size,
                const std::string& Folder, bool Script = false, const std::string& Only = {}) {
    const std::string Command =
        "'" + Self + (Script ? "' --memory-child-script " : "' --memory-child ") + Engine + " " +
        std::to_string(Size) + " '" + Folder + "'" + (Only.empty() ? "" : " '" + Only + "'");
    FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr) return -1;
    long KiB = -1;
    char Line[256];
    while (std::fgets(Line, sizeof Line, Pipe) != nullptr) std::sscanf(Line, "maxrss %ld", &KiB);
    return pclose(Pipe) == 0 ? KiB : -1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: sql_suite_bench [--quick] [--sizes N,N,...] [--no-hotel] "
                 "[--limit SECONDS]\n"
                 "                       [--only TEXT] [--hotel-db DATABASE] [--hotel-trace "
                 "FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        TSKNQueryEngineScope Engine;
        const std::string Folder = (std::filesystem::temp_directory_path() /
                                    ("quorvane_sql_suite_" + std::to_string(getpid())))
                                       .string();
        const std::vector<std::string> Args(argv + 1, argv + argc);
        if ((Args.size() == 4 || Args.size() == 5) &&
            (Args[0] == "--memory-child" || Args[0] == "--memory-child-script"))
            return RunMemoryChild(Args[1], std::atoll(Args[2].c_str()), Args[3],
                                  Args[0] == "--memory-child-script",
                                  Args.size() == 5 ? Args[4] : std::string());

        TSuiteOptions Options;
        Options.Sizes = {1000, 10000, 100000, 1000000};
        Options.Folder = Folder + "/run";
        Options.HotelTrace = QUORVANE_HOTEL_TRACE;
        for (size_t i = 0; i < Args.size(); ++i) {
            if (Args[i] == "--quick")
                Options.Sizes = {1000, 10000};
            else if (Args[i] == "--no-hotel")
                Options.Hotel = false;
            else if (Args[i] == "--sizes" && i + 1 < Args.size())
                Options.Sizes = ParseSuiteSizes(Args[++i]);
            else if (Args[i] == "--hotel-db" && i + 1 < Args.size())
                Options.HotelDatabase = Args[++i];
            else if (Args[i] == "--hotel-trace" && i + 1 < Args.size())
                Options.HotelTrace = Args[++i];
            else if (Args[i] == "--only" && i + 1 < Args.size())
                Options.Only = Args[++i];
            else if (Args[i] == "--limit" && i + 1 < Args.size())
                Options.RunLimitSeconds = std::atof(Args[++i].c_str());
            else
                return Usage();
        }
        std::fprintf(stderr, "progress (the table follows):\n");
        const std::vector<TSuiteRow> Rows = RunSuite(Options);
        std::filesystem::remove_all(Folder);
        const int Differing = PrintTable(Rows);

        const int64_t Largest = Options.Sizes.back();
        const std::string Self = std::filesystem::canonical("/proc/self/exe").string();
        std::printf(
            "\npeak memory (ru_maxrss) of a child process loading, sorting, grouping and joining "
            "%lld rows on disk:",
            static_cast<long long>(Largest));
        for (const char* Name : {"ours", "sqlite"}) {
            const long KiB = PeakMemory(Self, Name, Largest, Folder + "/" + Name);
            std::printf("  %s %.1f MiB", Name, KiB / 1024.0);
        }
        std::printf("\n");
        // The same, one statement a child after the load (or the load alone), to show which
        // statement holds the peak.
        const std::pair<const char*, const char*> Statements[] = {{"-", "load alone"},
                                                                  {"order by", "+ order by"},
                                                                  {"group by", "+ group by"},
                                                                  {"join 2", "+ keyed join"}};
        for (const auto& [Only, Label] : Statements) {
            std::printf("  %-14s", Label);
            for (const char* Name : {"ours", "sqlite"}) {
                const long KiB = PeakMemory(Self, Name, Largest, Folder + "/" + Name, false, Only);
                std::printf("  %s %.1f MiB", Name, KiB / 1024.0);
            }
            std::printf("\n");
        }
        // A script's memory should follow the statement being run, not the script's length:
        // at most 10^5 inserts (a longer script takes minutes), the script text itself aside.
        const int64_t ScriptRows = std::min<int64_t>(Largest, 100000);
        std::printf(
            "peak memory (ru_maxrss) of a child process running one script of %lld "
            "one-row inserts:",
            static_cast<long long>(ScriptRows));
        for (const char* Name : {"ours", "sqlite"}) {
            const long KiB = PeakMemory(Self, Name, ScriptRows, Folder + "/" + Name, true);
            std::printf("  %s %.1f MiB", Name, KiB / 1024.0);
        }
        std::printf("\n");
        std::filesystem::remove_all(Folder);
        if (Differing > 0) {
            std::fprintf(stderr, "sql_suite_bench: the engines answered %d workloads differently\n",
                         Differing);
            return 1;
        }
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "sql_suite_bench: %s\n", E.what());
        return 1;
    }
}
