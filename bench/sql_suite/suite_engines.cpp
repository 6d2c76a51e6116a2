/*
 * Puts the suite's two engines behind TSuiteEngine and TSuiteStatement. Ours drives a TSKNDatabase
 * with one reused TSKNQuery, and each statement has its own query under the same database name;
 * SQLite drives one sqlite3 handle and prepared sqlite3_stmt objects. Both engines reduce a read
 * to the same checksum: one per row plus each field's SuiteValueSum or SuiteTextSum, so equal
 * results give equal sums. SQLite statements keep the engine's raw handle, so they are to be
 * released before their engine.
 */
#include "suite_engines.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"

namespace {

// Null adds 0. Text types add their bytes. Floating and decimal types are rounded to the nearest
// integer first (12.5 gives 13, llround going away from zero), matching the SQLITE_FLOAT branch of
// StepRows. Every other type is read as a large integer.
int64_t FieldSum(const TField& Field) {
    if (Field.IsNull()) return 0;
    switch (Field.DataType()) {
        case TFieldType::ftString:
        case TFieldType::ftWideString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftMemo:
        case TFieldType::ftWideMemo: {
            const std::string Text = Field.AsString();
            return SuiteTextSum(Text.data(), Text.size());
        }
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd:
        case TFieldType::ftExtended:
            return SuiteValueSum(std::llround(Field.AsFloat()));
        default:
            return SuiteValueSum(Field.AsLargeInt());
    }
}

// ---- Ours ----

constexpr const char* SDiskName = "SQLSUITE";

// Sets the text as the program does, through the query's lines (split at the text's breaks),
// with no list of lines copied in between; a one-line text the query holds already is left as
// it stands, as SetSQL leaves an equal text.
void SetText(TSKNQuery& Query, const std::string& SQL) {
    // A one-line list holds the text plus one break, so its size is compared first. With a
    // one-byte break, "select 1" (8 bytes) can only match a TextSize of 9. A text holding \r or \n
    // would split into several lines, so it is always set.
    TStrings& Lines = Query.SQL();
    const std::string_view Break(sLineBreak);
    if (Lines.Count() == 1 && Lines.TextSize() == SQL.size() + Break.size() &&
        SQL.find_first_of("\r\n") == std::string::npos && Lines.TextEquals(SQL + sLineBreak))
        return;
    Lines.SetText(SQL);
}

// Reads at most Rows rows (all for a negative count).
int64_t FetchRows(TSKNQuery& Query, int64_t Rows = -1) {
    int64_t Sum = 0;
    Query.Open();
    TFields& Fields = Query.Fields();
    const int Count = Query.FieldCount();
    // Rows counts down per row: a negative start never reaches 0, so every row is read. 0 reads
    // none, but the query is still opened and closed. An empty result answers 0.
    for (Query.First(); !Query.Eof() && Rows != 0; Query.Next(), --Rows) {
        ++Sum;
        for (int i = 0; i < Count; ++i) Sum += FieldSum(*Fields[i]);
    }
    Query.Close();
    return Sum;
}

// Each statement owns its query, separate from the engine's FQuery, so several statements can stay
// open on one database name.
class TOurStatement : public TSuiteStatement {
public:
    // AsTheProgram: not prepared; each bind of the first value closes the query and sets its
    // text again first.
    TOurStatement(const std::string& DatabaseName, const std::string& SQL, bool Live,
                  bool AsTheProgram = false)
        : FSQL(SQL), FAsTheProgram(AsTheProgram) {
        FQuery.SetDatabaseName(DatabaseName);
        FQuery.SetRequestLive(Live);
        SetText(FQuery, SQL);
        // Prepared once here, except in program mode, where SetTextAgain sets the text again
        // before each run.
        if (!AsTheProgram) FQuery.Prepare();
    }
    void BindInt(int Index, int64_t Value) override {
        SetTextAgain(Index);
        // Index is 1-based while Params() is 0-based, so :p1 is Params()[0].
        FQuery.Params()[Index - 1]->SetAsLargeInt(Value);
    }
    void BindText(int Index, const std::string& Value) override {
        SetTextAgain(Index);
        FQuery.Params()[Index - 1]->SetAsString(Value);
    }
    void BindWideText(int Index, const std::string& Value) override {
        FQuery.Params()[Index - 1]->SetAsWideString(Value);
    }
    void BindFloat(int Index, double Value) override {
        SetTextAgain(Index);
        FQuery.Params()[Index - 1]->SetAsFloat(Value);
    }
    void Execute() override { FQuery.ExecSQL(); }
    // FetchRows opens the query and closes it again, so new values can be bound and the statement
    // run once more.
    int64_t Fetch() override { return FetchRows(FQuery); }
    int64_t FetchFirst(int64_t Rows) override { return FetchRows(FQuery, Rows); }

private:
    // Acts only in program mode and only on index 1. A run binding :p1 to :p4 therefore closes the
    // query and resets its text once, before its first value.
    void SetTextAgain(int Index) {
        if (!FAsTheProgram || Index != 1) return;
        FQuery.Close();
        FQuery.SQL().SetText(FSQL);
    }

    std::string FSQL;
    bool FAsTheProgram;
    TSKNQuery FQuery{nullptr};
};

class TOurEngine : public TSuiteEngine {
public:
    // Memory uses the database named "MEMORY" and leaves FDatabase unopened. Disk creates ours.db
    // in Folder and opens it as SDiskName.
    TOurEngine(TSuiteStorage Storage, const std::string& Folder) : FStorage(Storage) {
        if (Storage == TSuiteStorage::Memory) {
            FName = "MEMORY";
            return;
        }
        FName = SDiskName;
        FDatabase.SetDatabaseName(SDiskName);
        FDatabase.SetDatabaseFileName((std::filesystem::path(Folder) / "ours.db").string());
        FDatabase.SetSilentMode(true);
        FDatabase.CreateDatabase();
        FDatabase.Open();
    }
    // An open transaction is rolled back before the file closes. Memory tables are dropped
    // instead, because that database stays after this object.
    ~TOurEngine() override {
        FQuery.Close();
        if (FStorage == TSuiteStorage::Memory) {
            DropMemoryTables();
            return;
        }
        if (FDatabase.InTransaction()) FDatabase.Rollback();
        FDatabase.Close();
    }
    const char* Name() const override { return "ours"; }
    void Execute(const std::string& SQL) override {
        // Only a statement that ran without throwing is remembered for dropping.
        Use(SQL);
        FQuery.ExecSQL();
        if (FStorage == TSuiteStorage::Memory) RememberTable(SQL);
    }
    int64_t Fetch(const std::string& SQL) override {
        Use(SQL);
        return FetchRows(FQuery);
    }
    std::unique_ptr<TSuiteStatement> Prepare(const std::string& SQL) override {
        return std::make_unique<TOurStatement>(FName, SQL, false);
    }
    std::unique_ptr<TSuiteStatement> PrepareLive(const std::string& SQL) override {
        return std::make_unique<TOurStatement>(FName, SQL, true);
    }
    std::unique_ptr<TSuiteStatement> PrepareAsTheProgram(const std::string& SQL) override {
        // Statements made this way are always asked for live.
        return std::make_unique<TOurStatement>(FName, SQL, true, true);
    }
    void Begin() override {
        // For memory, FDatabase was never opened, so transactions go through SQL text.
        if (FStorage == TSuiteStorage::Memory)
            Execute("start transaction");
        else
            FDatabase.StartTransaction();
    }
    void Commit() override {
        // Only DiskDurable passes true, which flushes; DiskRelaxed commits without a flush.
        if (FStorage == TSuiteStorage::Memory)
            Execute("commit");
        else
            FDatabase.Commit(FStorage == TSuiteStorage::DiskDurable);
    }
    void Compact() override {
        // The file is closed before compaction and opened again after it.
        FDatabase.Close();
        if (!FDatabase.CompactDatabase()) throw std::runtime_error("CompactDatabase failed");
        FDatabase.Open();
    }

private:
    void Use(const std::string& SQL) {
        // Closes whatever the engine's query ran last and returns it to a read-only result before
        // the new text is set.
        FQuery.Close();
        FQuery.SetDatabaseName(FName);
        FQuery.SetRequestLive(false);
        FQuery.SetParamCheck(false);
        SetText(FQuery, SQL);
    }
    // The memory database outlives this object: the tables it made go with it.
    void RememberTable(const std::string& SQL) {
        static const std::string Create = "create table ";
        // Only text starting exactly with lower-case "create table " counts. The name runs to the
        // first space or '(', so "create table t (id ...)" remembers "t".
        if (SQL.compare(0, Create.size(), Create) != 0) return;
        const size_t End = SQL.find_first_of(" (", Create.size());
        FTables.push_back(SQL.substr(Create.size(), End - Create.size()));
    }
    void DropMemoryTables() {
        // Each drop's failure is swallowed, so the rest are still dropped and the destructor never
        // throws.
        for (const std::string& Table : FTables) {
            try {
                Use("drop table " + Table);
                FQuery.ExecSQL();
            } catch (...) {
            }
        }
    }

    TSuiteStorage FStorage;
    std::string FName;
    TSKNDatabase FDatabase{nullptr};
    TSKNQuery FQuery{nullptr};
    std::vector<std::string> FTables;
};

// ---- SQLite ----

void Check(sqlite3* Database, int Code, const char* What) {
    // SQLITE_DONE and SQLITE_ROW pass as success, so step results can go through Check.
    if (Code != SQLITE_OK && Code != SQLITE_DONE && Code != SQLITE_ROW)
        throw std::runtime_error(std::string(What) + ": " + sqlite3_errmsg(Database));
}

// Steps through at most Rows rows (all for a negative count).
int64_t StepRows(sqlite3* Database, sqlite3_stmt* Statement, int64_t Rows = -1) {
    int64_t Sum = 0;
    const int Count = sqlite3_column_count(Statement);
    int Code = SQLITE_DONE;
    // Rows is tested before each step. With Rows 2 it steps twice, then stops on 0. Code starts as
    // SQLITE_DONE, so Rows 0 passes Check without a step. A stop at the limit leaves SQLITE_ROW,
    // which Check accepts.
    while (Rows-- != 0 && (Code = sqlite3_step(Statement)) == SQLITE_ROW) {
        ++Sum;
        for (int i = 0; i < Count; ++i) {
            switch (sqlite3_column_type(Statement, i)) {
                case SQLITE_INTEGER:
                    Sum += SuiteValueSum(sqlite3_column_int64(Statement, i));
                    break;
                case SQLITE_FLOAT:
                    Sum += SuiteValueSum(std::llround(sqlite3_column_double(Statement, i)));
                    break;
                case SQLITE_TEXT:
                    Sum += SuiteTextSum(
                        reinterpret_cast<const char*>(sqlite3_column_text(Statement, i)),
                        static_cast<size_t>(sqlite3_column_bytes(Statement, i)));
                    break;
                // NULL and BLOB values add nothing, as a null field does for ours.
                default:
                    break;
            }
        }
    }
    Check(Database, Code, "sqlite3_step");
    return Sum;
}

class TSQLiteStatement : public TSuiteStatement {
public:
    TSQLiteStatement(sqlite3* Database, const std::string& SQL) : FDatabase(Database) {
        Check(Database, sqlite3_prepare_v2(Database, SQL.c_str(), -1, &FStatement, nullptr),
              "sqlite3_prepare_v2");
    }
    ~TSQLiteStatement() override { sqlite3_finalize(FStatement); }
    TSQLiteStatement(const TSQLiteStatement&) = delete;
    TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;
    void BindInt(int Index, int64_t Value) override {
        sqlite3_bind_int64(FStatement, Index, Value);
    }
    void BindText(int Index, const std::string& Value) override {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so Value need not outlive the call.
        sqlite3_bind_text(FStatement, Index, Value.data(), static_cast<int>(Value.size()),
                          SQLITE_TRANSIENT);
    }
    void BindFloat(int Index, double Value) override {
        sqlite3_bind_double(FStatement, Index, Value);
    }
    // Each run ends with a reset, so that the next values may be bound.
    void Execute() override {
        const int Code = sqlite3_step(FStatement);
        // Reset comes before Check, so a failed statement is already reset when the error is
        // thrown.
        sqlite3_reset(FStatement);
        Check(FDatabase, Code, "sqlite3_step");
    }
    int64_t Fetch() override {
        const int64_t Sum = StepRows(FDatabase, FStatement);
        sqlite3_reset(FStatement);
        return Sum;
    }
    int64_t FetchFirst(int64_t Rows) override {
        const int64_t Sum = StepRows(FDatabase, FStatement, Rows);
        // A partial read leaves the statement mid-result; the reset lets it be bound and run
        // again.
        sqlite3_reset(FStatement);
        return Sum;
    }

private:
    sqlite3* FDatabase;
    sqlite3_stmt* FStatement = nullptr;
};

class TSQLiteEngine : public TSuiteEngine {
public:
    TSQLiteEngine(TSuiteStorage Storage, const std::string& Folder) {
        const std::string File = Storage == TSuiteStorage::Memory
                                     ? std::string(":memory:")
                                     : (std::filesystem::path(Folder) / "sqlite.db").string();
        // sqlite3_open can hand back a handle even when it fails, so that handle is closed before
        // throwing.
        if (sqlite3_open(File.c_str(), &FDatabase) != SQLITE_OK) {
            sqlite3_close(FDatabase);
            throw std::runtime_error("sqlite3_open " + File);
        }
        if (Storage == TSuiteStorage::DiskRelaxed)
            Execute("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY");
    }
    ~TSQLiteEngine() override { sqlite3_close(FDatabase); }
    TSQLiteEngine(const TSQLiteEngine&) = delete;
    TSQLiteEngine& operator=(const TSQLiteEngine&) = delete;
    const char* Name() const override { return "sqlite"; }
    void Execute(const std::string& SQL) override {
        // The error is labelled with at most the first 60 characters of the statement.
        Check(FDatabase, sqlite3_exec(FDatabase, SQL.c_str(), nullptr, nullptr, nullptr),
              SQL.substr(0, 60).c_str());
    }
    int64_t Fetch(const std::string& SQL) override {
        // The temporary statement is finalized at the end of this expression, after its rows are
        // read.
        return TSQLiteStatement(FDatabase, SQL).Fetch();
    }
    std::unique_ptr<TSuiteStatement> Prepare(const std::string& SQL) override {
        return std::make_unique<TSQLiteStatement>(FDatabase, SQL);
    }
    void Begin() override { Execute("BEGIN"); }
    void Commit() override { Execute("COMMIT"); }
    void Compact() override { Execute("VACUUM"); }

private:
    sqlite3* FDatabase = nullptr;
};

}  // namespace

const char* SuiteStorageName(TSuiteStorage Storage) {
    switch (Storage) {
        case TSuiteStorage::DiskDurable:
            return "disk, durable";
        case TSuiteStorage::DiskRelaxed:
            return "disk, relaxed";
        case TSuiteStorage::Memory:
            return "memory";
    }
    // Reached only for a value outside the three named ones.
    return "";
}

std::unique_ptr<TSuiteEngine> OpenSuiteEngine(const std::string& EngineName, TSuiteStorage Storage,
                                              const std::string& Folder) {
    // Any name other than "ours" gives SQLite.
    if (EngineName == "ours") return std::make_unique<TOurEngine>(Storage, Folder);
    return std::make_unique<TSQLiteEngine>(Storage, Folder);
}

int64_t SuiteValueSum(int64_t Number) { return Number; }

int64_t SuiteTextSum(const char* Text, size_t Length) {
    int64_t Sum = 0;
    // Bytes are added as unsigned, so a byte above 127 (say 200) adds 200 rather than a negative
    // number, whatever the sign of char.
    for (size_t i = 0; i < Length; ++i) Sum += static_cast<unsigned char>(Text[i]);
    return Sum;
}

std::vector<int64_t> ParseSuiteSizes(const std::string& Text) {
    std::vector<int64_t> Sizes;
    size_t Start = 0;
    // The loop runs while Start <= size, so an empty piece is parsed too. For example "100,2000"
    // yields 100 and 2000, and then Start is 9, past the end. An empty text, a trailing comma or a
    // non-number gives 0 and throws, while "12ab" gives 12.
    while (Start <= Text.size()) {
        const size_t End = std::min(Text.find(',', Start), Text.size());
        const int64_t Size = std::atoll(Text.substr(Start, End - Start).c_str());
        if (Size < 1) throw std::runtime_error("bad size list: " + Text);
        Sizes.push_back(Size);
        Start = End + 1;
    }
    return Sizes;
}
