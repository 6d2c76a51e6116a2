// Every SQL script test and every seed of the SQL and filter fuzz targets, run in one process
// once with every fast path of the engine on and once with every one off (engine/sql/
// fast_paths.h): a script must give its expected output both ways, a seed the same rows both
// ways. A query script's last command runs again, alone, kept and live, and on the file
// compacted, and must show its expected rows each time. Each fast path's counter must move in the
// run with the paths on (the run reaches it) and stay still in the run with them off (its switch
// does turn it off); the report names every fast path either way.
//   fast_paths_both_ways SCRIPT_FOLDER FUZZ_CORPUS_FOLDER [--each]
// --each also names, for each script and seed, the fast paths it reached with them on.
// Exit status 0 when all held, 1 otherwise (each fault on a line of its own).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/sql/fast_paths.h"
#include "engine/sql/sql_processor.h"
#include "fuzz/fuzz_engine.h"
#include "tools/sknsql/script_run.h"

namespace fs = std::filesystem;

namespace {

// The fast paths no script or seed reaches yet, each with why.
const std::map<std::string, std::string> NotReached = {
    {"DefinitionsKnownBySource",
     "taken by a dataset opened again on a new result cursor made from the definitions it "
     "showed, which only a query whose text is set again before each run gives; "
     "tests/engine/components/query_test.cpp runs it both ways"},
    {"NarrowedViewsTestKeptValues",
     "taken by a view narrowed to the records a wider one kept, which only a dataset asks for; "
     "tests/engine/sql/index_ordered_views_test.cpp and the guest search's test run it both "
     "ways"},
    {"JoinNarrowsToKeptRows",
     "taken by a join run again narrowed to the rows its last run kept, which only a dataset "
     "asks for; tests/engine/sql/join_kept_rows_test.cpp and the invoice transfer's test run it "
     "both ways"},
    {"JoinNarrowsFromKeptBytes",
     "taken by a join run again narrowed to the rows its last run kept, which only a dataset "
     "asks for; tests/engine/sql/join_kept_rows_test.cpp and the invoice transfer's test run it "
     "both ways"},
    {"JoinRowsFromKeptBytes",
     "taken by a join run again narrowed to the rows its last run kept, which only a dataset "
     "asks for; tests/engine/sql/join_kept_rows_test.cpp and the invoice transfer's test run it "
     "both ways"},
    {"SearchConditionsKept",
     "taken by a statement kept open and run again with new parameter values, which a script "
     "does not give; tests/engine/sql/kept_search_conditions_test.cpp runs it both ways"},
    {"WalkRecordsReadAhead",
     "taken by a live result counted and walked far in an index's order over a table larger "
     "than half the page cache, where a script's result is read through its copy; "
     "tests/engine/sql/walk_records_read_ahead_test.cpp runs it both ways"},
    {"ViewIndexDefsReadAgain",
     "taken by a kept statement's live result opened again, where a script opens one live "
     "result once; tests/engine/sql/live_ordered_results_test.cpp runs it both ways"},
    {"WalkRecordsPackedFromPages",
     "taken by a walk that reads records ahead (WalkRecordsReadAhead), which a script does not "
     "give; tests/engine/sql/walk_records_read_ahead_test.cpp runs it both ways"},
};

std::string ReadFile(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> FilesIn(const fs::path& Folder, const std::string& Extension = "") {
    std::vector<fs::path> Found;
    if (!fs::is_directory(Folder)) return Found;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        if (Entry.is_regular_file() && (Extension.empty() || Entry.path().extension() == Extension))
            Found.push_back(Entry.path());
    std::sort(Found.begin(), Found.end());
    return Found;
}

// A folder of the run's own, removed at its end: in memory where the system has a folder there
// (the run compares rows; the durable writes of some hundred statements would otherwise wait
// for the disk most of its time), else in the temporary folder.
struct TScratch {
    TScratch() {
        std::error_code Ignored;
        const fs::path Memory = "/dev/shm";
        const fs::path Base = fs::is_directory(Memory, Ignored) && access(Memory.c_str(), W_OK) == 0
                                  ? Memory
                                  : fs::temp_directory_path();
        std::string Template = (Base / "quorvane-both-ways-XXXXXX").string();
        if (mkdtemp(Template.data()) == nullptr) throw std::runtime_error("no scratch folder");
        Path = Template;
    }
    ~TScratch() {
        std::error_code Ignored;
        fs::remove_all(Path, Ignored);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    fs::path Path;
};

// A query script's last command is run four times more, prepared alone, kept twice, then for a
// live result, so that the shortcuts of statements run again and of live views are taken too.
constexpr int RunsAgain = 4;

// What the SQL shell's script test compares (run_sql_script.cmake): the output, the error
// lines after "## stderr", the exit status.
std::string RunScript(const fs::path& Script, const fs::path& Folder) {
    const std::string Text = ReadFile(Script);
    const bool Create = Text.find("-- sknsql-no-create") == std::string::npos;
    fs::create_directories(Folder);
    std::ostringstream Out, Err;
    const std::string File = (Folder / "test.skn").string();
    int Status = SKNSQLRunScript(File, Create, Text, "", Out, Err, RunsAgain, true);
    // The file compacted (a copy of every table into a new file) answers the last query again.
    if (Status == 0 && SKNLastCommandIsQuery(Text)) {
        try {
            TSKNDatabase Database(nullptr);
            Database.SetDatabaseName("SKNSQLCOMPACT");
            Database.SetDatabaseFileName(File);
            Database.SetSilentMode(true);
            if (!Database.CompactDatabase()) Err << "the compaction failed\n";
        } catch (const std::exception& E) {
            Err << "the compaction failed: " << E.what() << "\n";
        }
        Status = SKNSQLRunScript(File, false, SKNLastCommandText(Text), "", Out, Err);
    }
    std::error_code Ignored;
    fs::remove_all(Folder, Ignored);
    std::string Shown = Out.str();
    if (!Err.str().empty()) Shown += "## stderr\n" + Err.str();
    return Shown + "## exit " + std::to_string(Status) + "\n";
}

struct TRun {
    std::map<std::string, std::string> Shown;
    std::vector<int64_t> Counts;
    double Seconds = 0;
};

std::vector<int64_t> Counts() {
    std::vector<int64_t> Taken;
    for (const TSKNFastPath& Path : SKNFastPaths()) Taken.push_back(Path.Runs());
    return Taken;
}

// Names, after Input ran, the fast paths whose counters moved since Before.
void NameReached(const std::string& Input, const std::vector<int64_t>& Before) {
    const std::vector<int64_t> After = Counts();
    std::string Names;
    for (size_t i = 0; i < After.size(); ++i)
        if (After[i] != Before[i]) Names += std::string(" ") + SKNFastPaths()[i].Name;
    std::cout << Input << ":" << Names << "\n";
}

TRun RunAll(bool On, const std::vector<fs::path>& Scripts, const std::vector<fs::path>& SQLSeeds,
            const std::vector<fs::path>& FilterSeeds, const fs::path& Scratch, bool Each) {
    const auto Start = std::chrono::steady_clock::now();
    SKNSetEveryFastPath(On);
    TRun Run;
    const std::vector<int64_t> Before = Counts();
    for (const fs::path& Script : Scripts) {
        // Each script starts as in a process of its own: no tables in memory.
        FuzzDropMemoryTables();
        const std::vector<int64_t> Was = Counts();
        const std::string Name = "script " + Script.stem().string();
        Run.Shown[Name] = RunScript(Script, Scratch / Script.stem());
        if (Each) NameReached(Name, Was);
    }
    for (const fs::path& Seed : SQLSeeds) {
        FuzzResetMemoryTables();
        const std::vector<int64_t> Was = Counts();
        std::string Shown;
        FuzzRunSQL("MEMORY", ReadFile(Seed), nullptr, &Shown);
        const std::string Name = "fuzz_sql seed " + Seed.filename().string();
        Run.Shown[Name] = Shown;
        if (Each) NameReached(Name, Was);
    }
    FuzzResetMemoryTables();
    for (const fs::path& Seed : FilterSeeds) {
        const std::string Data = ReadFile(Seed);
        std::string Shown;
        FuzzRunFilter(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(), &Shown);
        Run.Shown["fuzz_filter seed " + Seed.filename().string()] = Shown;
    }
    const std::vector<int64_t> After = Counts();
    for (size_t i = 0; i < After.size(); ++i) Run.Counts.push_back(After[i] - Before[i]);
    SKNSetEveryFastPath(true);
    Run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    return Run;
}

// The first line where two outputs part, for the report.
std::string FirstDifference(const std::string& Expected, const std::string& Actual) {
    std::istringstream A(Expected), B(Actual);
    std::string LineA, LineB;
    for (int Line = 1;; ++Line) {
        const bool MoreA = static_cast<bool>(std::getline(A, LineA));
        const bool MoreB = static_cast<bool>(std::getline(B, LineB));
        if (!MoreA && !MoreB) return "(equal)";
        if (!MoreA || !MoreB || LineA != LineB)
            return "line " + std::to_string(Line) + " of\n" + Actual + "\n: expected '" +
                   (MoreA ? LineA : "<end>") + "', got '" + (MoreB ? LineB : "<end>") + "'";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool Each = argc == 4 && std::string(argv[3]) == "--each";
    if (argc != 3 && !Each) {
        std::cerr << "usage: fast_paths_both_ways SCRIPT_FOLDER FUZZ_CORPUS_FOLDER [--each]\n";
        return 2;
    }
    const fs::path ScriptFolder = argv[1];
    const fs::path Corpus = argv[2];
    std::vector<fs::path> Scripts;
    for (const fs::path& Script : FilesIn(ScriptFolder, ".sql")) {
        // A script that sets its own environment is left to its own test.
        if (ReadFile(Script).find("-- sknsql-env:") != std::string::npos) continue;
        Scripts.push_back(Script);
    }
    const std::vector<fs::path> SQLSeeds = FilesIn(Corpus / "fuzz_sql");
    const std::vector<fs::path> FilterSeeds = FilesIn(Corpus / "fuzz_filter");
    if (Scripts.empty() || SQLSeeds.empty() || FilterSeeds.empty()) {
        std::cerr << "no scripts or no seeds found under " << ScriptFolder << " and " << Corpus
                  << "\n";
        return 1;
    }
    int Faults = 0;
    try {
        FuzzEngineUp();
        TScratch Scratch;
        const TRun On = RunAll(true, Scripts, SQLSeeds, FilterSeeds, Scratch.Path / "on", Each);
        const TRun Off = RunAll(false, Scripts, SQLSeeds, FilterSeeds, Scratch.Path / "off", false);
        for (const fs::path& Script : Scripts) {
            const std::string Name = "script " + Script.stem().string();
            fs::path Expected = Script;
            Expected.replace_extension(".out");
            std::string Wanted = ReadFile(Expected);
            // A query script that ran without error shows its result once a run.
            const std::string Ended = "## exit 0\n";
            if (SKNLastCommandIsQuery(ReadFile(Script)) &&
                Wanted.find("## stderr") == std::string::npos && Wanted.size() >= Ended.size() &&
                Wanted.compare(Wanted.size() - Ended.size(), Ended.size(), Ended) == 0) {
                const std::string Result = Wanted.substr(0, Wanted.size() - Ended.size());
                Wanted.clear();
                // (Once more on the compacted file.)
                for (int Run = 0; Run <= RunsAgain + 1; ++Run) Wanted += Result;
                Wanted += Ended;
            }
            for (const TRun* Run : {&On, &Off})
                if (Run->Shown.at(Name) != Wanted) {
                    ++Faults;
                    std::cout << "FAULT " << Name << " with every fast path "
                              << (Run == &On ? "on" : "off") << ": "
                              << FirstDifference(Wanted, Run->Shown.at(Name)) << "\n";
                }
        }
        for (const auto& [Name, Shown] : On.Shown)
            if (Name.rfind("script ", 0) != 0 && Off.Shown.at(Name) != Shown) {
                ++Faults;
                std::cout << "FAULT " << Name << " shows other rows with every fast path off: "
                          << FirstDifference(Shown, Off.Shown.at(Name)) << "\n";
            }
        std::set<std::string> Registered;
        size_t No = 0;
        for (const TSKNFastPath& Path : SKNFastPaths()) {
            Registered.insert(Path.Name);
            const int64_t Taken = On.Counts[No];
            const int64_t TakenOff = Off.Counts[No++];
            const auto Excused = NotReached.find(Path.Name);
            std::string Verdict = "reached";
            if (TakenOff != 0) {
                ++Faults;
                Verdict = "FAULT: taken with its switch off";
            } else if (Taken == 0 && Excused == NotReached.end()) {
                ++Faults;
                Verdict = "FAULT: not reached";
            } else if (Taken == 0) {
                Verdict = "not reached: " + Excused->second;
            } else if (Excused != NotReached.end()) {
                ++Faults;
                Verdict = "FAULT: reached, but listed as not reached";
            }
            std::cout << Path.Name << ": " << Taken << " on, " << TakenOff << " off; " << Verdict
                      << "\n";
        }
        for (const auto& [Name, Why] : NotReached)
            if (!Registered.count(Name)) {
                ++Faults;
                std::cout << "FAULT " << Name << " is listed as not reached but not registered\n";
            }
        std::cout << Scripts.size() << " scripts, " << SQLSeeds.size() << " SQL seeds, "
                  << FilterSeeds.size() << " filter seeds; " << SKNFastPaths().size()
                  << " fast paths; " << On.Seconds << " s on, " << Off.Seconds << " s off\n";
    } catch (const std::exception& E) {
        std::cout << "FAULT the run stopped: " << E.what() << "\n";
        return 1;
    }
    std::cout << (Faults == 0 ? "every fast path held" : std::to_string(Faults) + " faults")
              << "\n";
    return Faults == 0 ? 0 : 1;
}
