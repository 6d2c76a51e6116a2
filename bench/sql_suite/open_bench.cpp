// open_first_query_bench: the time from opening a database file to the first answer, ours
// beside SQLite. For each size a table t (a primary key and a unique index) is written once by
// both engines; then, several rounds, each engine opens its file, runs one point query by the
// primary key and closes it again, with the file in the page cache (warm) and dropped from it
// first (cold, through posix_fadvise). Ours runs twice: with every unique index read through
// for repeated keys when its table opens (SKNSetKeysRepeatReadAtOpen(true)) and with an index
// read only when a seek that trusts one record a key first asks. The hotel's database (the
// generated ten years) is measured the same way: its open and a point query on each table, and
// its open and the month report. The middle of the rounds is printed.
//   open_first_query_bench [--sizes N,N,...] [--rounds R] [--no-hotel]

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/storage/tables/disk_table_data.h"
#include "hotel_data.h"
#include "platform/db/string_list.h"
#include "suite_engines.h"

namespace {

constexpr const char* SDatabaseName = "OPENBENCH";

// Drops the file's pages from the operating system's page cache.
void DropFromPageCache(const std::string& File) {
    if (!std::filesystem::exists(File)) return;
    const int Handle = open(File.c_str(), O_RDONLY);
    if (Handle < 0) return;
    fdatasync(Handle);
    posix_fadvise(Handle, 0, 0, POSIX_FADV_DONTNEED);
    close(Handle);
}

// Opens our file, runs each query once (reading every row), closes it; answers the seconds
// from the open to the last answer.
double OurOpenAndQuery(const std::string& File, const std::vector<std::string>& Queries) {
    const auto Start = std::chrono::steady_clock::now();
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName(SDatabaseName);
    Database.SetDatabaseFileName(File);
    Database.SetSilentMode(true);
    Database.Open();
    int64_t Rows = 0;
    {
        TSKNQuery Query(nullptr);
        for (const std::string& SQL : Queries) {
            Query.Close();
            Query.SetDatabaseName(SDatabaseName);
            Query.SetRequestLive(false);
            TStringList Lines;
            Lines.Add(SQL);
            Query.SetSQL(Lines);
            Query.Open();
            for (Query.First(); !Query.Eof(); Query.Next()) ++Rows;
        }
        Query.Close();
    }
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Database.Close();
    if (Rows == 0) throw std::runtime_error("ours answered no rows");
    return Seconds;
}

double SQLiteOpenAndQuery(const std::string& File, const std::vector<std::string>& Queries) {
    const auto Start = std::chrono::steady_clock::now();
    sqlite3* Database = nullptr;
    if (sqlite3_open_v2(File.c_str(), &Database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("sqlite3_open " + File);
    int64_t Rows = 0;
    for (const std::string& SQL : Queries) {
        sqlite3_stmt* Statement = nullptr;
        if (sqlite3_prepare_v2(Database, SQL.c_str(), -1, &Statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(Database));
        while (sqlite3_step(Statement) == SQLITE_ROW) ++Rows;
        sqlite3_finalize(Statement);
    }
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    sqlite3_close(Database);
    if (Rows == 0) throw std::runtime_error("SQLite answered no rows");
    return Seconds;
}

void WriteTable(TSuiteEngine& Engine, int64_t Size) {
    Engine.Execute(
        "create table t (id integer, u integer, name varchar(20), amount integer, "
        "primary key (id))");
    Engine.Execute("create unique index t_u on t (u)");
    Engine.Begin();
    auto Insert = Engine.Prepare("insert into t values (:p1, :p2, :p3, :p4)");
    TSuiteRandom Random(7);
    for (int64_t i = 1; i <= Size; ++i) {
        Insert->BindInt(1, i);
        // Every number once, in another order than the primary key's.
        Insert->BindInt(2, (i * 7919) % Size);
        Insert->BindText(3, "name " + std::to_string(Random.Below(100000)));
        Insert->BindInt(4, Random.Below(1000));
        Insert->Execute();
    }
    Engine.Commit();
}

std::string Ms(double Seconds) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.2f ms", Seconds * 1000);
    return Text;
}

// Prints one line: the middle of Rounds runs of each way, warm and cold.
void Measure(const std::string& Label, const std::string& Folder,
             const std::vector<std::string>& Queries, int Rounds) {
    const std::string Ours = Folder + "/ours.db";
    const std::string SQLite = Folder + "/sqlite.db";
    struct TWay {
        const char* Name;
        std::function<double()> Run;
        std::string File;
    };
    const TWay Ways[] = {
        {"ours, read at open",
         [&] {
             SKNSetKeysRepeatReadAtOpen(true);
             return OurOpenAndQuery(Ours, Queries);
         },
         Ours},
        {"ours, read when asked",
         [&] {
             SKNSetKeysRepeatReadAtOpen(false);
             return OurOpenAndQuery(Ours, Queries);
         },
         Ours},
        {"SQLite", [&] { return SQLiteOpenAndQuery(SQLite, Queries); }, SQLite},
    };
    for (const bool Cold : {false, true}) {
        std::printf("%-34s %-5s", Label.c_str(), Cold ? "cold" : "warm");
        for (const TWay& Way : Ways) {
            std::vector<double> Times;
            Way.Run();  // the code and, warm, the file in memory
            for (int r = 0; r < Rounds; ++r) {
                if (Cold) DropFromPageCache(Way.File);
                Times.push_back(Way.Run());
            }
            std::sort(Times.begin(), Times.end());
            std::printf("  %s %10s", Way.Name, Ms(Times[Times.size() / 2]).c_str());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    SKNSetKeysRepeatReadAtOpen(false);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        TSKNQueryEngineScope Engine;
        std::vector<int64_t> Sizes = {100000, 1000000};
        int Rounds = 5;
        bool Hotel = true;
        const std::vector<std::string> Args(argv + 1, argv + argc);
        for (size_t i = 0; i < Args.size(); ++i) {
            if (Args[i] == "--sizes" && i + 1 < Args.size())
                Sizes = ParseSuiteSizes(Args[++i]);
            else if (Args[i] == "--rounds" && i + 1 < Args.size())
                Rounds = std::max(1, std::atoi(Args[++i].c_str()));
            else if (Args[i] == "--no-hotel")
                Hotel = false;
            else {
                std::fprintf(stderr,
                             "usage: open_first_query_bench [--sizes N,N,...] [--rounds R] "
                             "[--no-hotel]\n");
                return 2;
            }
        }
        const std::string Root = (std::filesystem::temp_directory_path() /
                                  ("quorvane_open_bench_" + std::to_string(getpid())))
                                     .string();
        auto Write = [&](const std::string& Folder,
                         const std::function<void(TSuiteEngine&)>& Fill) {
            std::filesystem::create_directories(Folder);
            for (const char* Name : {"ours", "sqlite"}) {
                auto Database = OpenSuiteEngine(Name, TSuiteStorage::DiskRelaxed, Folder);
                Fill(*Database);
            }
        };
        std::printf("open, first query, close (the middle of %d rounds):\n", Rounds);
        for (const int64_t Size : Sizes) {
            const std::string Folder = Root + "/" + std::to_string(Size);
            Write(Folder, [&](TSuiteEngine& Database) { WriteTable(Database, Size); });
            Measure("t, point query, " + std::to_string(Size), Folder,
                    {"select name, amount from t where id = " + std::to_string(Size / 2 + 1)},
                    Rounds);
            std::filesystem::remove_all(Folder);
        }
        if (Hotel) {
            const std::string Folder = Root + "/hotel";
            Write(Folder, [](TSuiteEngine& Database) { WriteHotelData(Database, {}, 42); });
            Measure("hotel, a point query a table", Folder,
                    {"select storey, rate from rooms where id = 17",
                     "select name, city from guests where id = 12345",
                     "select guest_id, arrival from reservations where id = 40000",
                     "select kind, amount from invoice_lines where id = 100000"},
                    Rounds);
            Measure("hotel, the month report", Folder, {HotelReportQuery()}, Rounds);
        }
        std::filesystem::remove_all(Root);
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "open_first_query_bench: %s\n", E.what());
        return 1;
    }
}
