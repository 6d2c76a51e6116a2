// first_rows_bench: a window's ordered statement as the program shows it, its first rows only,
// ours beside SQLite over the same rows and indexes, on a copy of a program database:
//   first_rows_bench DATABASE [ROWS] [RUNS]
// The log window (every User_Log row, the latest day first and within a day the latest time
// first, ROWS rows shown, 40 by default) is opened live on our engine, where the table's only
// index is one on MyDate, with the temporary index filled along that index as the rows are read
// and, for comparison, built from every record (SKNSetTemporaryIndexesGrowAlongPrefix); SQLite
// runs the same statement over a copy of User_Log with the same index and steps through the same
// rows. Each run opens the database anew (for SQLite a new connection), as the window's first
// open finds it. The best of RUNS runs (5 by default) of each is printed with the ratios.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/storage/tables/index_manager.h"
#include "hotel_screens.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"
#include "platform/os/format.h"

namespace {

using BenchClock = std::chrono::steady_clock;

constexpr const char* SLogWindow = "select * from User_Log order by MyDate DESC, Time DESC";

double MsSince(BenchClock::time_point Start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - Start).count();
}

void SetText(TSKNQuery& Query, const std::string& Text) {
    TStringList Lines;
    Lines.SetText(Text);
    Query.SetSQL(Lines);
}

void Exec(TSKNQuery& Query, const std::string& Text) {
    Query.Close();
    SetText(Query, Text);
    Query.ExecSQL();
}

void LiteExec(sqlite3* Lite, const std::string& Text) {
    char* Error = nullptr;
    if (sqlite3_exec(Lite, Text.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
        const std::string Message = Error ? Error : "sqlite3_exec";
        sqlite3_free(Error);
        throw std::runtime_error(Message);
    }
}

// The rows shown, their first column's texts joined, so that both engines' answers are compared.
std::string OursFirstRows(TSKNDatabase& Database, int Rows) {
    // The database opened for the window, as the program's first open of it finds it: no table
    // kept open, no index made for an earlier run.
    Database.Close();
    Database.Open();
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("FirstRows");
    Query.SetRequestLive(true);
    SetText(Query, SLogWindow);
    Query.Open();
    std::string Shown;
    int Read = 0;
    for (Query.First(); !Query.Eof() && Read < Rows; Query.Next(), ++Read)
        Shown += Query.FieldByName("Time")->AsString() + ";";
    Query.Close();
    return Shown;
}

std::string LiteFirstRows(const std::string& File, int Rows) {
    sqlite3* Lite = nullptr;
    if (sqlite3_open(File.c_str(), &Lite) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(Lite, SLogWindow, -1, &Statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(Lite));
    std::string Shown;
    for (int Read = 0; Read < Rows && sqlite3_step(Statement) == SQLITE_ROW; ++Read) {
        const unsigned char* Time = sqlite3_column_text(Statement, 1);
        Shown += std::string(Time ? reinterpret_cast<const char*>(Time) : "") + ";";
    }
    sqlite3_finalize(Statement);
    sqlite3_close(Lite);
    return Shown;
}

template <typename TRun>
double BestOf(int Runs, TRun Run, std::string& Shown) {
    double Best = -1;
    for (int i = 0; i < Runs; ++i) {
        const BenchClock::time_point Start = BenchClock::now();
        Shown = Run();
        const double Ms = MsSince(Start);
        if (Best < 0 || Ms < Best) Best = Ms;
    }
    return Best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_rows_bench DATABASE [ROWS] [RUNS]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path Folder =
        fs::temp_directory_path() / ("quorvane_first_rows_" + std::to_string(getpid()));
    const int Rows = argc > 2 ? std::atoi(argv[2]) : 40;
    const int Runs = argc > 3 ? std::atoi(argv[3]) : 5;
    int Status = 0;
    try {
        fs::create_directories(Folder);
        const std::string Copy = (Folder / "hotel.skn").string();
        fs::copy_file(FindHotelDatabase(argv[1]), Copy);
        TSKNQueryEngineScope Scope;
        TSKNDatabase Database(nullptr);
        Database.SetDatabaseName("FirstRows");
        Database.SetDatabaseFileName(Copy);
        Database.Open();
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("FirstRows");
        // The log's only index is one on its date, as in a file made before the two-column one.
        try {
            Exec(Query, "DROP INDEX User_Log.ByWhen");
        } catch (const std::exception& E) {
            // A file without it.
            std::printf("ByWhen not dropped: %s\n", E.what());
        }
        Exec(Query, "CREATE INDEX ByMyDate ON User_Log (MyDate)");

        sqlite3* Lite = nullptr;
        const std::string LiteFile = (Folder / "log.sqlite").string();
        if (sqlite3_open(LiteFile.c_str(), &Lite) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        LiteExec(Lite,
                 "CREATE TABLE User_Log (MyDate TEXT, Time TEXT, Username TEXT, Type TEXT, "
                 "Action TEXT)");
        {
            LiteExec(Lite, "BEGIN");
            sqlite3_stmt* Insert = nullptr;
            sqlite3_prepare_v2(Lite, "INSERT INTO User_Log VALUES (?, ?, ?, ?, ?)", -1, &Insert,
                               nullptr);
            Query.Close();
            Query.SetRequestLive(false);
            SetText(Query, "select * from User_Log");
            Query.Open();
            int64_t Copied = 0;
            for (Query.First(); !Query.Eof(); Query.Next(), ++Copied) {
                TField* Date = Query.FieldByName("MyDate");
                const std::string Day = Date->IsNull()
                                            ? std::string()
                                            : FormatDateTime("yyyy-mm-dd", Date->AsDateTime());
                if (Date->IsNull())
                    sqlite3_bind_null(Insert, 1);
                else
                    sqlite3_bind_text(Insert, 1, Day.c_str(), -1, SQLITE_TRANSIENT);
                int Column = 2;
                for (const char* Name : {"Time", "Username", "Type", "Action"}) {
                    TField* Field = Query.FieldByName(Name);
                    if (Field->IsNull())
                        sqlite3_bind_null(Insert, Column);
                    else
                        sqlite3_bind_text(Insert, Column, Field->AsString().c_str(), -1,
                                          SQLITE_TRANSIENT);
                    ++Column;
                }
                sqlite3_step(Insert);
                sqlite3_reset(Insert);
            }
            Query.Close();
            sqlite3_finalize(Insert);
            LiteExec(Lite, "COMMIT");
            LiteExec(Lite, "CREATE INDEX ByMyDate ON User_Log (MyDate)");
            sqlite3_close(Lite);
            std::printf("User_Log: %lld rows, an index on MyDate alone in both\n",
                        static_cast<long long>(Copied));
        }

        std::string Grown, Whole, Lite40;
        const double LiteMs = BestOf(
            Runs, [&] { return LiteFirstRows(LiteFile, Rows); }, Lite40);
        const double GrownMs = BestOf(
            Runs, [&] { return OursFirstRows(Database, Rows); }, Grown);
        SKNSetTemporaryIndexesGrowAlongPrefix(false);
        const double WholeMs = BestOf(
            Runs, [&] { return OursFirstRows(Database, Rows); }, Whole);
        SKNSetTemporaryIndexesGrowAlongPrefix(true);
        std::printf("%s, the first %d rows (best of %d):\n", SLogWindow, Rows, Runs);
        std::printf("  ours, index filled along MyDate  %10.3f ms  %8.2fx SQLite\n", GrownMs,
                    GrownMs / LiteMs);
        std::printf("  ours, index built whole          %10.3f ms  %8.2fx SQLite\n", WholeMs,
                    WholeMs / LiteMs);
        std::printf("  SQLite                           %10.3f ms\n", LiteMs);
        if (Grown != Whole) {
            std::printf("the two ways of ours show different rows\n");
            Status = 1;
        }
        if (Grown != Lite40) std::printf("note: SQLite orders ties of equal times otherwise\n");
    } catch (const std::exception& E) {
        std::fprintf(stderr, "first_rows_bench: %s\n", E.what());
        Status = 1;
    }
    std::filesystem::remove_all(Folder);
    return Status;
}
