// ordered_probe: a list page's statement as a grid reads it, on a copy of a program database:
//   ordered_probe DATABASE LIVE ROWS TEXT [RUNS] [FIRST]
// runs the statement FIRST once when given (an index to try, say), then opens TEXT (live when
// LIVE is 1), reads the first ROWS rows and the row count, as a grid showing the result does,
// and prints the time of each step of each run.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/sql/query_engine_startup.h"
#include "hotel_screens.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"

namespace {

using ProbeClock = std::chrono::steady_clock;

double MsSince(ProbeClock::time_point Start) {
    return std::chrono::duration<double, std::milli>(ProbeClock::now() - Start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: ordered_probe DATABASE LIVE ROWS TEXT [RUNS]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path Folder =
        fs::temp_directory_path() / ("quorvane_ordered_probe_" + std::to_string(getpid()));
    int Status = 0;
    try {
        fs::create_directories(Folder);
        const std::string Copy = (Folder / "hotel.skn").string();
        fs::copy_file(FindHotelDatabase(argv[1]), Copy);
        TSKNQueryEngineScope Scope;
        TSKNDatabase Database(nullptr);
        Database.SetDatabaseName("Probe");
        Database.SetDatabaseFileName(Copy);
        Database.Open();
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("Probe");
        const int Rows = std::atoi(argv[3]);
        const int Runs = argc > 5 ? std::atoi(argv[5]) : 3;
        if (argc > 6) {
            TStringList First;
            First.SetText(argv[6]);
            Query.SetSQL(First);
            const ProbeClock::time_point Start = ProbeClock::now();
            Query.ExecSQL();
            std::printf("first statement %.1f ms\n", MsSince(Start));
        }
        for (int Run = 0; Run < Runs; ++Run) {
            const ProbeClock::time_point Start = ProbeClock::now();
            Query.Close();
            Query.SetRequestLive(std::atoi(argv[2]) != 0);
            TStringList Lines;
            Lines.SetText(argv[4]);
            Query.SetSQL(Lines);
            Query.Open();
            const double Opened = MsSince(Start);
            std::string Shown;
            int Read = 0;
            for (Query.First(); !Query.Eof() && Read < Rows; Query.Next(), ++Read)
                if (Read < 3) Shown += Query.Fields()[0]->AsString() + " ";
            const double FirstRows = MsSince(Start);
            const int64_t Count = Query.RecordCount();
            const double Counted = MsSince(Start);
            Query.Last();
            const double Last = MsSince(Start);
            std::printf(
                "open %.1f ms, first %d rows %.1f ms, count %lld %.1f ms, last %.1f ms [%s]\n",
                Opened, Read, FirstRows, static_cast<long long>(Count), Counted, Last,
                Shown.c_str());
        }
        Query.Close();
        Database.Close();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "ordered_probe: %s\n", E.what());
        Status = 1;
    }
    fs::remove_all(Folder);
    return Status;
}
