// A filter evaluated row by row over record buffers, and the parse of that filter, each beside
// SQLite doing the same work in the same run (its scan step over an in-memory table with the
// same rows, and sqlite3_prepare_v2), as a ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/storage/tables/startup.h"
#include "test_cursor.h"
#include "test_fields.h"

namespace {

using TClock = std::chrono::steady_clock;

const char* const FilterText = "(A > 100 AND B LIKE 'x%') OR C IS NULL";
constexpr int RowCount = 4096;

// Row i's values: A cycles 0..199, B starts with "x" on every third row, C is null on every
// fifth.
struct TRowValues {
    int32_t A;
    std::string B;
    bool CIsNull;
    int32_t C;
};

// Worked example: for i = 3, A = 111 % 200 = 111 and B = "x" + "23757" (3 * 7919 = 23757), and C
// is set because 3 % 5 != 0, so the row matches through its first clause. For i = 0, A = 0 and B =
// "x0", and C is null, so the row matches through IS NULL.
TRowValues RowValues(int i) {
    TRowValues Row;
    Row.A = (i * 37) % 200;
    Row.B = (i % 3 == 0 ? "x" : "y") + std::to_string(i * 7919 % 100000);
    Row.CIsNull = i % 5 == 0;
    Row.C = i;
    return Row;
}

// Restates FilterText in C++ so that both engines' counts can be checked. LIKE 'x%' becomes a test
// of B's first letter, which RowValues always sets.
bool Expected(const TRowValues& Row) { return (Row.A > 100 && Row.B[0] == 'x') || Row.CIsNull; }

// The rows as record buffers of a test cursor over (A INTEGER, B VARCHAR(20), C INTEGER).
class TRecordRows {
public:
    TRecordRows()
        : FDefs(MakeFieldDefs({{"A", aftInteger}, {"B", aftString, 20}, {"C", aftInteger}})),
          FCursor(std::make_unique<TTestCursor>(FDefs.get())) {
        for (int i = 0; i < RowCount; ++i) {
            const TRowValues Row = RowValues(i);
            // Each buffer is zero-filled to the cursor's record size and initialised by the cursor
            // before any field is written.
            std::vector<uint8_t> Record(static_cast<size_t>(FCursor->RecordBufferSize()), 0);
            FCursor->InternalInitRecord(Record.data(), true);
            // One variant serves both A and C, since both are signed 32-bit integers.
            TSKNVariant Value(bftSignedInt32);
            Value.SetAsInteger(Row.A);
            FCursor->SetFieldValue(Value, 0, true, Record.data());
            TSKNVariant Text(bftVarchar);
            Text.SetAsAnsiString(Row.B);
            FCursor->SetFieldValue(Text, 1, true, Record.data());
            // On null rows C is never written, so the field keeps its initialised state.
            // ExpectedCount counts these rows as matches.
            if (!Row.CIsNull) {
                Value.SetAsInteger(Row.C);
                FCursor->SetFieldValue(Value, 2, true, Record.data());
            }
            FRecords.push_back(std::move(Record));
        }
    }
    TTestCursor& Cursor() { return *FCursor; }
    uint8_t* Record(int i) { return FRecords[static_cast<size_t>(i)].data(); }

private:
    std::unique_ptr<TSKNFieldDefs> FDefs;
    std::unique_ptr<TTestCursor> FCursor;
    std::vector<std::vector<uint8_t>> FRecords;
};

// The same rows in an in-memory SQLite table, and the same filter prepared over it.
class TSqliteRows {
public:
    TSqliteRows() {
        sqlite3_open(":memory:", &FDatabase);
        sqlite3_exec(FDatabase, "CREATE TABLE t(A INTEGER, B VARCHAR(20), C INTEGER)", nullptr,
                     nullptr, nullptr);
        // All inserts share one transaction, committed once after the last row.
        sqlite3_exec(FDatabase, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* Insert = nullptr;
        // The statement is prepared once, then bound, stepped and reset for each row. The reset
        // lets it run again with the next bindings.
        sqlite3_prepare_v2(FDatabase, "INSERT INTO t VALUES(?, ?, ?)", -1, &Insert, nullptr);
        for (int i = 0; i < RowCount; ++i) {
            const TRowValues Row = RowValues(i);
            sqlite3_bind_int(Insert, 1, Row.A);
            // SQLITE_TRANSIENT makes SQLite copy the text, because Row is replaced on the next
            // pass of the loop.
            sqlite3_bind_text(Insert, 2, Row.B.c_str(), -1, SQLITE_TRANSIENT);
            if (Row.CIsNull)
                sqlite3_bind_null(Insert, 3);
            else
                sqlite3_bind_int(Insert, 3, Row.C);
            sqlite3_step(Insert);
            sqlite3_reset(Insert);
        }
        sqlite3_finalize(Insert);
        sqlite3_exec(FDatabase, "COMMIT", nullptr, nullptr, nullptr);
        // LIKE is case-insensitive in SQLite by default; ours is case-sensitive here.
        sqlite3_exec(FDatabase, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(FDatabase,
                           (std::string("SELECT count(*) FROM t WHERE ") + FilterText).c_str(), -1,
                           &FSelect, nullptr);
    }
    ~TSqliteRows() {
        sqlite3_finalize(FSelect);
        sqlite3_close(FDatabase);
    }
    // The destructor finalizes and closes the handles, so a copy would release them twice.
    TSqliteRows(const TSqliteRows&) = delete;
    TSqliteRows& operator=(const TSqliteRows&) = delete;

    // If the step gives no row, -1 is returned. That never equals ExpectedCount, so the benchmark
    // stops with an error.
    int CountMatching() {
        int Count = -1;
        if (sqlite3_step(FSelect) == SQLITE_ROW) Count = sqlite3_column_int(FSelect, 0);
        sqlite3_reset(FSelect);
        return Count;
    }
    sqlite3* Database() { return FDatabase; }

private:
    sqlite3* FDatabase = nullptr;
    sqlite3_stmt* FSelect = nullptr;
};

// Shows ours and SQLite's time per item in Unit (Scale per second) and their ratio.
void Report(benchmark::State& State, TClock::duration OursTime, TClock::duration ReferenceTime,
            double Items, const std::string& Unit, double Scale, const char* Label) {
    // Example: 10 iterations of 4096 rows taking 20 ms in all give 0.02 * 1e9 / 40960 ≈ 488 ns per
    // row.
    const double Ours = std::chrono::duration<double>(OursTime).count() * Scale / Items;
    State.counters["ours_" + Unit] = Ours;
    const double Reference = std::chrono::duration<double>(ReferenceTime).count() * Scale / Items;
    State.counters["sqlite_" + Unit] = Reference;
    // A ratio above 1 means ours is slower than SQLite.
    State.counters["ratio"] = Ours / Reference;
    State.SetLabel(Label);
}

void BM_FilterRow(benchmark::State& State) {
    TSKNEngineScope Engine;
    TRecordRows Rows;
    int ExpectedCount = 0;
    for (int i = 0; i < RowCount; ++i) ExpectedCount += Expected(RowValues(i)) ? 1 : 0;
    TSKNExpression Filter;
    // The filter is parsed once, outside the loop, so only its evaluation is timed.
    Filter.ParseForFilter(&Rows.Cursor(), FilterText, false, false);
    TSqliteRows Reference;
    TClock::duration OursTime{};
    TClock::duration ReferenceTime{};
    // Each half is timed on its own with steady_clock. The benchmark's own timer covers both
    // halves and the checks.
    for (auto _ : State) {
        auto Start = TClock::now();
        int Count = 0;
        for (int i = 0; i < RowCount; ++i) {
            // The filter is pointed at row i's buffer and then evaluated against it.
            Filter.AssignCursorBuffer(Rows.Record(i), false);
            Count += Filter.GetResult() ? 1 : 0;
        }
        auto Middle = TClock::now();
        OursTime += Middle - Start;
        // The check runs after our half's clock has stopped. A mismatch ends the run with the
        // counters gathered so far.
        if (Count != ExpectedCount) {
            State.SkipWithError("the filter matched other rows");
            break;
        }
        // A single step of count(*) scans all RowCount rows, so both times are divided by the same
        // number of items.
        const int ReferenceCount = Reference.CountMatching();
        ReferenceTime += TClock::now() - Middle;
        if (ReferenceCount != ExpectedCount) {
            State.SkipWithError("SQLite matched other rows");
            break;
        }
    }
    Report(State, OursTime, ReferenceTime, static_cast<double>(State.iterations()) * RowCount,
           "ns_per_row", 1e9, "per row, ours / SQLite scan step");
}
BENCHMARK(BM_FilterRow)->Unit(benchmark::kMillisecond);

void BM_ParseForFilter(benchmark::State& State) {
    TSKNEngineScope Engine;
    TRecordRows Rows;
    TSqliteRows Reference;
    // The SELECT text is built once, so string building stays out of SQLite's time.
    const std::string Select = std::string("SELECT count(*) FROM t WHERE ") + FilterText;
    TClock::duration OursTime{};
    TClock::duration ReferenceTime{};
    for (auto _ : State) {
        auto Start = TClock::now();
        {
            TSKNExpression Filter;
            Filter.ParseForFilter(&Rows.Cursor(), FilterText, false, false);
            // Using the root node keeps the parse from being optimized away.
            benchmark::DoNotOptimize(Filter.RootNode());
        }
        auto Middle = TClock::now();
        OursTime += Middle - Start;
        sqlite3_stmt* Statement = nullptr;
        // The statement is prepared against the database that holds table t, so SQLite resolves
        // the same names on every pass.
        sqlite3_prepare_v2(Reference.Database(), Select.c_str(), -1, &Statement, nullptr);
        sqlite3_finalize(Statement);
        ReferenceTime += TClock::now() - Middle;
    }
    Report(State, OursTime, ReferenceTime, static_cast<double>(State.iterations()), "us", 1e6,
           "ours / sqlite3_prepare_v2 + finalize");
}
BENCHMARK(BM_ParseForFilter)->Unit(benchmark::kMicrosecond);

}  // namespace
