// A live result read to its end in an index's order that is not the order its records are
// stored in, over a table larger than the page cache: the guests of a hotel's database sorted
// by last name, as the Customers page leaves them and the Customers report then reads them.
// The walk is timed with the records read ahead in their stored order (WalkRecordsReadAhead)
// and with each step reading its own record, in alternating rounds on one database copy, and
// the ratio printed; both walks must read the same rows. Another fast path named instead is
// timed on and off the same way (WalkRecordsPackedFromPages: the records read ahead packed
// straight from their pages, or copied out first). READ_BYTES sets the most bytes of pages the
// walk reads at once (SKNSetWalkRecordsAheadReadBytes): runs with two values, alternated, compare
// them.
//
//   ordered_walk_bench DATABASE_FILE [ROUNDS] [FAST_PATH] [READ_BYTES]   (a copy: the file is
//   opened for writing)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/sql/fast_paths.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/dataset.h"

namespace {

using TClock = std::chrono::steady_clock;

const char* const Orders[] = {
    "select * from GuestDetails where guestcode <> \"BLOCKED\" ORDER BY LastName\nDESC",
    "select * from GuestDetails where guestcode <> \"BLOCKED\" ORDER BY LastName",
};

struct TWalk {
    double Ms = 0;
    // The processor time of the walk's thread, the kernel's part included: the wall time moves
    // with what else the machine runs.
    double CpuMs = 0;
    uint64_t Print = 14695981039346656037ull;
    int64_t Rows = 0;
};

double ThreadCpuMs() {
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) * 1e3 + static_cast<double>(Now.tv_nsec) / 1e6;
}

// Every row read to the end, each one's guest code and last name taken, as a report takes them:
// counted first, then walked from the first.
TWalk Walk(TSKNQuery& Query) {
    TWalk Done;
    Query.RecordCount();
    const TClock::time_point Start = TClock::now();
    const double CpuStart = ThreadCpuMs();
    TField* Code = Query.FieldByName("GuestCode");
    TField* Last = Query.FieldByName("LastName");
    for (Query.First(); !Query.Eof(); Query.Next()) {
        for (const std::string& Text : {Code->AsString(), Last->AsString()})
            for (const char C : Text) {
                Done.Print ^= static_cast<unsigned char>(C);
                Done.Print *= 1099511628211ull;
            }
        ++Done.Rows;
    }
    Done.Ms = std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
    Done.CpuMs = ThreadCpuMs() - CpuStart;
    return Done;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ordered_walk_bench DATABASE_FILE [ROUNDS]\n");
        return 2;
    }
    const int Rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    SKNInitializeQueryEngine();
    const TSKNFastPath* Path = SKNFindFastPath(argc > 3 ? argv[3] : "WalkRecordsReadAhead");
    if (argc > 4) SKNSetWalkRecordsAheadReadBytes(std::atoll(argv[4]));
    if (!Path) {
        std::fprintf(stderr, "no fast path %s\n", argv[3]);
        return 2;
    }
    TSKNDatabase Database(nullptr);
    Database.SetName("Bench");
    Database.SetDatabaseName("BENCH");
    Database.SetDatabaseFileName(argv[1]);
    Database.SetExclusive(false);
    Database.SetMultiUser(false);
    Database.SetSilentMode(true);
    Database.Open();
    int Failed = 0;
    for (const char* Text : Orders) {
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("BENCH");
        Query.SetRequestLive(true);
        Query.SQL().SetText(Text);
        Query.Open();
        const int64_t RunsBefore = Path->Runs();
        std::vector<double> Times[2];
        std::vector<double> CpuTimes[2];
        TWalk Last[2];
        for (int Round = 0; Round < Rounds; ++Round)
            for (const int On : {0, 1}) {
                Path->Set(On == 1);
                Last[On] = Walk(Query);
                Times[On].push_back(Last[On].Ms);
                CpuTimes[On].push_back(Last[On].CpuMs);
            }
        Path->Set(true);
        Query.Close();
        const bool Same = Last[0].Print == Last[1].Print && Last[0].Rows == Last[1].Rows;
        if (!Same) ++Failed;
        const double Plain = Median(Times[0]);
        const double Fast = Median(Times[1]);
        const double PlainCpu = Median(CpuTimes[0]);
        const double FastCpu = Median(CpuTimes[1]);
        std::string Shown = Text;
        std::replace(Shown.begin(), Shown.end(), '\n', ' ');
        std::printf(
            "%s\n  %s: rows %lld, medians of %d rounds: off %.1f ms (processor %.1f ms), on "
            "%.1f ms (processor %.1f ms), ratio %.2f (processor %.2f)%s\n",
            Shown.c_str(), Path->Name, static_cast<long long>(Last[1].Rows), Rounds, Plain,
            PlainCpu, Fast, FastCpu, Fast / Plain, FastCpu / PlainCpu, Same ? "" : "  ROWS DIFFER");
        std::printf("  times the fast path was taken: %lld\n",
                    static_cast<long long>(Path->Runs() - RunsBefore));
    }
    Database.Close();
    return Failed == 0 ? 0 : 1;
}
