// The purge of the card data of guests who have left (the hotel's own statement), timed on a
// fresh copy of a hotel's database each run, with the named fast paths off and on in turn, so
// that the machine's load falls on both ways alike. The rows the purge leaves must be the same
// both ways; the times are printed, never checked.
//
//   purge_cards --database DIR|FILE   the hotel's database (its Quorvane.skn), copied first
//   --runs N          runs each way (default 2)
//   --switch NAME     a fast path turned off for the "off" runs (repeatable; default
//                     ExistsFromValuesReadOnce)
//   --scratch DIR     where the copies go (default the temporary folder)
//   --way on|off      runs one way only (for a profiler)

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/hotel/maintenance_statements.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/sql/fast_paths.h"
#include "engine/sql/query_engine_startup.h"

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

std::string DatabaseFileOf(const std::string& Given) {
    if (fs::is_directory(Given)) {
        for (const char* Inside :
             {"/Quorvane/Database/Quorvane.skn", "/Database/Quorvane.skn", "/Quorvane.skn"})
            if (fs::exists(Given + Inside)) return Given + Inside;
    }
    return Given;
}

// The processor time of the process so far, in milliseconds: on a machine other work shares,
// it moves less with that work than the time on the clock does.
double ProcessorMilliseconds() {
    timespec Now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) * 1e3 + static_cast<double>(Now.tv_nsec) / 1e6;
}

struct TRun {
    double Milliseconds = 0;
    double Processor = 0;
    int32_t Changed = 0;
    // The guests whose card data is left, as one text to compare.
    std::string Left;
};

TRun RunOnce(const fs::path& File) {
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("Purge");
    Database.SetDatabaseFileName(File.string());
    Database.SetSilentMode(true);
    Database.Open();
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("Purge");
    Query.SetRequestLive(false);
    TRun Run;
    const TClock::time_point Start = TClock::now();
    const double ProcessorStart = ProcessorMilliseconds();
    Run.Changed = ClearCheckedOutCards(Query);
    Run.Processor = ProcessorMilliseconds() - ProcessorStart;
    Run.Milliseconds = std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
    TStringList Lines;
    Lines.Add(
        "SELECT ID FROM GuestDetails WHERE CCardNumber IS NOT NULL OR CCardExpiry IS NOT "
        "NULL OR CCardCVV IS NOT NULL ORDER BY ID");
    Query.SetSQL(Lines);
    Query.Open();
    for (Query.First(); !Query.Eof(); Query.Next())
        Run.Left += Query.FieldByName("ID")->AsString() + ' ';
    Query.Close();
    Database.Close();
    return Run;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string Source;
    int Runs = 2;
    std::vector<std::string> Switches;
    fs::path Scratch = fs::temp_directory_path();
    std::string Way = "both";
    for (int i = 1; i < argc; ++i) {
        const std::string Arg = argv[i];
        auto Next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(Arg + " needs a value");
            return argv[++i];
        };
        if (Arg == "--database")
            Source = DatabaseFileOf(Next());
        else if (Arg == "--runs")
            Runs = std::max(1, std::atoi(Next().c_str()));
        else if (Arg == "--switch")
            Switches.push_back(Next());
        else if (Arg == "--scratch")
            Scratch = Next();
        else if (Arg == "--way")
            Way = Next();
        else {
            std::cerr << "usage: purge_cards --database DIR|FILE [--runs N] [--switch NAME]... "
                         "[--scratch DIR]\n";
            return 2;
        }
    }
    if (Source.empty() || !fs::exists(Source)) {
        std::cerr << "purge_cards: no database given (--database)\n";
        return 2;
    }
    if (Switches.empty()) Switches.push_back("ExistsFromValuesReadOnce");
    TSKNQueryEngineScope Engine;
    for (const std::string& Name : Switches)
        if (!SKNFindFastPath(Name)) {
            std::cerr << "purge_cards: no fast path " << Name << '\n';
            return 2;
        }
    std::string Template = (Scratch / "purge-cards-XXXXXX").string();
    if (mkdtemp(Template.data()) == nullptr) {
        std::cerr << "purge_cards: no scratch folder in " << Scratch << '\n';
        return 2;
    }
    const fs::path Folder = Template;
    const fs::path Copy = Folder / "Quorvane.skn";
    std::vector<double> Times[2];
    std::vector<double> Processor[2];
    std::string Left[2];
    int Status = 0;
    try {
        for (int Run = 0; Run < 2 * Runs; ++Run) {
            const int On = Run % 2;
            if ((Way == "on" && On == 0) || (Way == "off" && On == 1)) continue;
            for (const std::string& Name : Switches) SKNFindFastPath(Name)->Set(On == 1);
            fs::remove(Copy);
            fs::copy_file(Source, Copy);
            const TRun Done = RunOnce(Copy);
            Times[On].push_back(Done.Milliseconds);
            Processor[On].push_back(Done.Processor);
            std::printf("%-4s %9.1f ms (processor %7.1f ms)  %d rows changed\n", On ? "on" : "off",
                        Done.Milliseconds, Done.Processor, Done.Changed);
            if (Run < 2) Left[On] = Done.Left;
            if (Done.Left != Left[On]) Status = 1;
        }
        if (Way == "both" && Left[0] != Left[1]) Status = 1;
        if (Way == "both")
            std::printf(
                "median off %.1f ms, on %.1f ms, off/on %.2f; processor off %.1f ms, on "
                "%.1f ms, off/on %.2f%s\n",
                Median(Times[0]), Median(Times[1]), Median(Times[0]) / Median(Times[1]),
                Median(Processor[0]), Median(Processor[1]),
                Median(Processor[0]) / Median(Processor[1]),
                Status ? "  (THE ROWS LEFT DIFFER)" : "");
    } catch (const std::exception& E) {
        std::cerr << "purge_cards: " << E.what() << '\n';
        Status = 2;
    }
    std::error_code Ignored;
    fs::remove_all(Folder, Ignored);
    SKNSetEveryFastPath(true);
    return Status;
}
