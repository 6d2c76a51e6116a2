// Counting the rows of a stored table that a condition selects, beside SQLite doing the same in
// the same run: 100,000 rows (A integer, B text, C a nullable integer) in a database file of a
// temporary folder, the same rows in an SQLite file beside it, and
// select count(*) from t where (A > 100 and B like 'x%') or C is null.
// The first line runs the whole statement on both sides (parsed, run and read each time); the
// second steps through a table component filtered by the condition, which reads every record
// and evaluates the condition on it, beside SQLite's prepared statement. The two sides run in
// turns; each line shows the median time of each side and the median of the rounds' ratios.
// Then a guest search: 50,000 guests of eleven wide text columns, counted where any column
// upper-cased holds a typed text upper-cased, with its fast paths, and with the wide search of
// a pattern's middle (WideLikeMiddleScansText) or the ORs' one loop
// (OrChainsAnsweredInOneLoop) off, each beside SQLite's count.

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/expression_nodes.h"
#include "engine/sql/expression_or_chain.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/sql_processor.h"
#include "reference_sqlite.h"
#include "temp_dir.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int RowCount = 100000;
// Rounds of each measurement; the first argument sets another number (more for a profile).
int Rounds = 7;
const char* const Condition = "(A > 100 AND B LIKE 'x%') OR C IS NULL";

// One row: A from 0 to 999 (about nine in ten above 100), B a text of which about one in three
// starts with "x", C null about one time in twelve.
struct TRow {
    int32_t A = 0;
    std::string B;
    bool CIsNull = false;
    int32_t C = 0;
};

TRow RowOf(int i) {
    uint32_t Seed = static_cast<uint32_t>(i) * 2654435761u + 12345u;
    auto Next = [&Seed] {
        Seed = Seed * 1103515245u + 12345u;
        return Seed >> 8;
    };
    TRow Row;
    Row.A = static_cast<int32_t>(Next() % 1000);
    static const char* const Starts[] = {"x", "y", "z"};
    Row.B = std::string(Starts[Next() % 3]) + "room-" + std::to_string(Next() % 100000);
    Row.CIsNull = Next() % 12 == 0;
    Row.C = static_cast<int32_t>(Next() % 500);
    return Row;
}

int ExpectedCount() {
    int Count = 0;
    for (int i = 0; i < RowCount; ++i) {
        const TRow Row = RowOf(i);
        if ((Row.A > 100 && Row.B[0] == 'x') || Row.CIsNull) ++Count;
    }
    return Count;
}

void Check(bool Holds, const char* What) {
    if (Holds) return;
    std::fprintf(stderr, "failed: %s\n", What);
    std::exit(1);
}

// ---- Our side -----------------------------------------------------------------------------

// ---- The guest search ---------------------------------------------------------------------

constexpr int GuestCount = 50000;
const char* const GuestColumns[] = {"Code",   "FirstName", "LastName", "Phone",
                                    "Mobile", "Fax",       "CompName", "Email",
                                    "City",   "PostCode",  "Country"};
constexpr int GuestColumnCount = 11;

// The columns of guest i, ASCII texts as a desk writes them (no fax but for one in ten).
std::vector<std::string> GuestOf(int i) {
    uint32_t Seed = static_cast<uint32_t>(i) * 2246822519u + 977u;
    auto Next = [&Seed] {
        Seed = Seed * 1103515245u + 12345u;
        return Seed >> 8;
    };
    static const char* const First[] = {"Maria", "Giorgos", "Eleni", "Nikos", "Anna", "John"};
    static const char* const Last[] = {"Papadopoulos", "Nikolaou", "Georgiou", "Smith", "Ioannou"};
    static const char* const Cities[] = {"Athens", "Thessaloniki", "Patras", "London", "Berlin"};
    static const char* const Countries[] = {"Greece", "United Kingdom", "Germany", "France"};
    const std::string Name = Last[Next() % 5];
    return {"G" + std::to_string(i),
            First[Next() % 6],
            Name,
            "+30 210 " + std::to_string(1000000 + Next() % 9000000),
            "+30 69" + std::to_string(10000000 + Next() % 90000000),
            Next() % 10 == 0 ? "+30 210 " + std::to_string(Next() % 9000000) : std::string(),
            Next() % 4 == 0 ? Name + " Travel Ltd" : std::string(),
            Name + std::to_string(Next() % 1000) + "@example.com",
            Cities[Next() % 5],
            std::to_string(10000 + Next() % 80000),
            Countries[Next() % 4]};
}

// The search as the desk sends it, the typed text bound to :Text, or as SQLite takes it.
std::string GuestSearchCondition(const std::string& Typed, bool Bound) {
    const std::string Pattern = Bound ? ":Text" : "'%" + Typed + "%'";
    std::string Tests;
    for (const char* Column : GuestColumns)
        Tests += std::string(Tests.empty() ? "" : " or ") + "upper(" + Column + ") like upper(" +
                 Pattern + ")";
    return Tests;
}

// Whether Text holds Typed, both upper-cased (ASCII).
bool HoldsUpper(std::string Text, std::string Typed) {
    for (char& C : Text) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    for (char& C : Typed) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Text.find(Typed) != std::string::npos;
}

int ExpectedGuests(const std::string& Typed) {
    int Count = 0;
    for (int i = 0; i < GuestCount; ++i) {
        const std::vector<std::string> Guest = GuestOf(i);
        if (std::any_of(Guest.begin(), Guest.end(),
                        [&](const std::string& Text) { return HoldsUpper(Text, Typed); }))
            ++Count;
    }
    return Count;
}

class TOurDatabase {
public:
    explicit TOurDatabase(const std::string& FileName) {
        FDatabase = std::make_unique<TSKNDatabase>(nullptr);
        FDatabase->SetName("Bench");
        FDatabase->SetDatabaseName("BENCH");
        FDatabase->SetDatabaseFileName(FileName);
        FDatabase->SetSilentMode(true);
        FDatabase->CreateDatabase();
        FDatabase->Open();
        FQuery.SetDatabaseName("BENCH");
    }
    ~TOurDatabase() {
        FTable.reset();
        FDatabase->Close();
    }
    TOurDatabase(const TOurDatabase&) = delete;
    TOurDatabase& operator=(const TOurDatabase&) = delete;

    void Fill() {
        auto Table = NewTable();
        Table->FieldDefs().Add("A", TFieldType::ftInteger, 0, false);
        Table->FieldDefs().Add("B", TFieldType::ftString, 20);
        Table->FieldDefs().Add("C", TFieldType::ftInteger, 0, false);
        Table->CreateTable();
        Table->Open();
        TField* A = Table->FieldByName("A");
        TField* B = Table->FieldByName("B");
        TField* C = Table->FieldByName("C");
        FDatabase->StartTransaction();
        for (int i = 0; i < RowCount; ++i) {
            const TRow Row = RowOf(i);
            Table->Append();
            A->SetAsInteger(Row.A);
            B->SetAsString(Row.B);
            if (!Row.CIsNull) C->SetAsInteger(Row.C);
            Table->Post();
        }
        FDatabase->Commit(true);
        Table->Close();
    }

    void FillGuests() {
        // Made by SQL, as the program makes its tables: its WIDESTRING columns are the wide
        // texts the search reads.
        std::string Create = "create table G (";
        for (int Column = 0; Column < GuestColumnCount; ++Column)
            Create +=
                std::string(Column == 0 ? "" : ", ") + GuestColumns[Column] + " widestring(40)";
        TSKNQuery Made(nullptr);
        Made.SetDatabaseName("BENCH");
        TStringList Lines;
        Lines.SetText(Create + ")");
        Made.SetSQL(Lines);
        Made.ExecSQL();
        auto Table = NewTable("G");
        Table->Open();
        FDatabase->StartTransaction();
        for (int i = 0; i < GuestCount; ++i) {
            const std::vector<std::string> Guest = GuestOf(i);
            Table->Append();
            for (int Column = 0; Column < GuestColumnCount; ++Column)
                if (!Guest[Column].empty())
                    Table->FieldByName(GuestColumns[Column])->SetAsString(Guest[Column]);
            Table->Post();
        }
        FDatabase->Commit(true);
        Table->Close();
    }

    // Opens the reading table once, filtered by the condition.
    void OpenFiltered() {
        FTable = NewTable();
        FTable->SetFilterText(Condition);
        FTable->SetFiltered(true);
        FTable->Open();
    }

    // The count by the SQL statement, parsed and run afresh.
    int CountBySQL(const std::string& Text) {
        FProcessor.PrepareStatement(Text);
        FProcessor.ExecuteQuery();
        TDataSet* Result = FProcessor.Statement()->GetResultDataset();
        Check(Result != nullptr, "a result of the SELECT");
        Result->First();
        Check(!Result->Eof() && Result->FieldCount() == 1, "one row of one column");
        return Result->Fields()[0]->AsInteger();
    }

    // The guests a search for Typed counts, its statement prepared once and opened again.
    int CountGuests(const std::string& Typed) {
        if (!FGuestSearch) {
            FGuestSearch = std::make_unique<TSKNQuery>(nullptr);
            FGuestSearch->SetDatabaseName("BENCH");
            TStringList Lines;
            Lines.SetText("select count(*) from G where " + GuestSearchCondition(Typed, true));
            FGuestSearch->SetSQL(Lines);
            FGuestSearch->Prepare();
        }
        FGuestSearch->ParamByName("Text")->SetAsWideString("%" + Typed + "%");
        FGuestSearch->Open();
        const int Count = FGuestSearch->Fields()[0]->AsInteger();
        FGuestSearch->Close();
        return Count;
    }

    int CountFiltered() {
        int Count = 0;
        for (FTable->First(); !FTable->Eof(); FTable->Next()) ++Count;
        return Count;
    }

private:
    std::unique_ptr<TSKNTable> NewTable(const char* Name = "T") {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetDatabaseName("BENCH");
        Table->SetTableName(Name);
        return Table;
    }

    std::unique_ptr<TSKNDatabase> FDatabase;
    std::unique_ptr<TSKNTable> FTable;
    std::unique_ptr<TSKNQuery> FGuestSearch;
    // The query's owner, as the query component is for its processor.
    TSKNTable FQuery{nullptr};
    TSKNSQLProcessor FProcessor{&FQuery};
};

// ---- SQLite's side ------------------------------------------------------------------------

TStatement Prepare(sqlite3* Database, const std::string& Text) {
    sqlite3_stmt* Raw = nullptr;
    Check(sqlite3_prepare_v2(Database, Text.c_str(), -1, &Raw, nullptr) == SQLITE_OK,
          "sqlite3_prepare_v2");
    return TStatement(Raw);
}

void SQLiteFillGuests(sqlite3* Database) {
    std::string Create = "CREATE TABLE G(";
    for (int Column = 0; Column < GuestColumnCount; ++Column)
        Create += std::string(Column == 0 ? "" : ", ") + GuestColumns[Column] + " TEXT";
    Check(sqlite3_exec(Database, (Create + "); BEGIN").c_str(), nullptr, nullptr, nullptr) ==
              SQLITE_OK,
          "CREATE TABLE G");
    TStatement Insert = Prepare(Database, "INSERT INTO G VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < GuestCount; ++i) {
        const std::vector<std::string> Guest = GuestOf(i);
        for (int Column = 0; Column < GuestColumnCount; ++Column) {
            if (Guest[Column].empty())
                sqlite3_bind_null(Insert.get(), Column + 1);
            else
                sqlite3_bind_text(Insert.get(), Column + 1, Guest[Column].c_str(), -1,
                                  SQLITE_TRANSIENT);
        }
        Check(sqlite3_step(Insert.get()) == SQLITE_DONE, "INSERT step");
        sqlite3_reset(Insert.get());
    }
    Check(sqlite3_exec(Database, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "COMMIT");
}

TSQLite SQLiteDatabase(const std::string& FileName) {
    sqlite3* Raw = nullptr;
    Check(sqlite3_open(FileName.c_str(), &Raw) == SQLITE_OK, "sqlite3_open");
    TSQLite Database(Raw);
    Check(sqlite3_exec(Raw, "CREATE TABLE t(A INTEGER, B VARCHAR(20), C INTEGER); BEGIN", nullptr,
                       nullptr, nullptr) == SQLITE_OK,
          "CREATE TABLE");
    TStatement Insert = Prepare(Raw, "INSERT INTO t VALUES (?, ?, ?)");
    for (int i = 0; i < RowCount; ++i) {
        const TRow Row = RowOf(i);
        sqlite3_bind_int(Insert.get(), 1, Row.A);
        sqlite3_bind_text(Insert.get(), 2, Row.B.c_str(), -1, SQLITE_TRANSIENT);
        if (Row.CIsNull)
            sqlite3_bind_null(Insert.get(), 3);
        else
            sqlite3_bind_int(Insert.get(), 3, Row.C);
        Check(sqlite3_step(Insert.get()) == SQLITE_DONE, "INSERT step");
        sqlite3_reset(Insert.get());
    }
    Check(sqlite3_exec(Raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "COMMIT");
    return Database;
}

// The whole statement: prepared, stepped and finalised.
int SQLiteCountBySQL(sqlite3* Database, const std::string& Text) {
    TStatement Query = Prepare(Database, Text);
    Check(sqlite3_step(Query.get()) == SQLITE_ROW, "SELECT step");
    return sqlite3_column_int(Query.get(), 0);
}

int SQLiteCount(sqlite3_stmt* Query) {
    Check(sqlite3_step(Query) == SQLITE_ROW, "SELECT step");
    const int Count = sqlite3_column_int(Query, 0);
    sqlite3_reset(Query);
    return Count;
}

// ---- Measuring ----------------------------------------------------------------------------

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

template <typename TBody>
double MillisecondsOf(TBody Body) {
    const auto Start = TClock::now();
    Body();
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// Runs both sides Rounds times in turns; each must count Expected rows.
template <typename TOurs, typename TReference>
void Measure(const char* Path, int Expected, TOurs Ours, TReference Reference) {
    std::vector<double> OursTimes, ReferenceTimes, Ratios;
    for (int Round = 0; Round < Rounds; ++Round) {
        int OursCount = 0, ReferenceCount = 0;
        OursTimes.push_back(MillisecondsOf([&] { OursCount = Ours(); }));
        ReferenceTimes.push_back(MillisecondsOf([&] { ReferenceCount = Reference(); }));
        Ratios.push_back(OursTimes.back() / ReferenceTimes.back());
        if (OursCount != Expected || ReferenceCount != Expected) {
            std::fprintf(stderr, "%s: counted %d here and %d in SQLite, %d expected\n", Path,
                         OursCount, ReferenceCount, Expected);
            std::exit(1);
        }
    }
    std::printf("%-44s %10.2f ms %10.2f ms %8.2fx\n", Path, Median(OursTimes),
                Median(ReferenceTimes), Median(Ratios));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) Rounds = std::max(1, std::atoi(argv[1]));
    TSKNQueryEngineScope Engine;
    TTempDir Folder;
    const int Expected = ExpectedCount();
    std::printf("%d rows, %d selected by %s\n", RowCount, Expected, Condition);

    TOurDatabase Ours(Folder.File("bench.db"));
    Ours.Fill();
    TSQLite Reference = SQLiteDatabase(Folder.File("bench.sqlite"));
    const std::string Text = std::string("select count(*) from t where ") + Condition;
    TStatement Query = Prepare(Reference.get(), Text);

    std::printf("%-44s %13s %13s %9s\n", "", "ours", "SQLite", "ratio");
    Measure(
        "select count(*) ... (the whole statement)", Expected,
        [&] { return Ours.CountBySQL(Text); },
        [&] { return SQLiteCountBySQL(Reference.get(), Text); });
    Ours.OpenFiltered();
    Measure(
        "filtered table, counted by stepping", Expected, [&] { return Ours.CountFiltered(); },
        [&] { return SQLiteCount(Query.get()); });

    Ours.FillGuests();
    SQLiteFillGuests(Reference.get());
    for (const char* Typed : {"a", "nik", "x"}) {
        const int Guests = ExpectedGuests(Typed);
        std::printf("guests holding \"%s\": %d of %d\n", Typed, Guests, GuestCount);
        TStatement GuestQuery = Prepare(
            Reference.get(), "select count(*) from G where " + GuestSearchCondition(Typed, false));
        // Both fast paths, then each one off.
        for (const int Way : {0, 1, 2}) {
            SKNSetWideLikeMiddleScansText(Way != 1);
            SKNSetOrChainsAnsweredInOneLoop(Way != 2);
            Measure(
                Way == 0   ? "guest search"
                : Way == 1 ? "guest search, middle among units copied"
                           : "guest search, ORs one by one",
                Guests, [&] { return Ours.CountGuests(Typed); },
                [&] { return SQLiteCount(GuestQuery.get()); });
        }
        SKNSetWideLikeMiddleScansText(true);
        SKNSetOrChainsAnsweredInOneLoop(true);
    }
    return 0;
}
