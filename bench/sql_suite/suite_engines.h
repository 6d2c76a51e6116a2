// The two database engines the SQL suite measures, behind one small interface: ours (through
// the database and query components) and SQLite (through its C interface). Each runs SQL text,
// prepared statements with positional parameters, transactions and a compaction of its file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where a database lives and how its commits reach the disk.
enum class TSuiteStorage {
    DiskDurable,  // ours: commit with a flush; SQLite: its default settings
    DiskRelaxed,  // ours: commit without a flush; SQLite: synchronous=OFF, journal_mode=MEMORY
    Memory,       // ours: the "MEMORY" database; SQLite: ":memory:"
};

const char* SuiteStorageName(TSuiteStorage Storage);

// A statement prepared once and run many times with new parameter values (1-based).
class TSuiteStatement {
public:
    virtual ~TSuiteStatement() = default;
    virtual void BindInt(int Index, int64_t Value) = 0;
    virtual void BindText(int Index, const std::string& Value) = 0;
    // A text bound as wide text where the engine tells the two apart (as the program binds
    // what a receptionist types); SQLite's texts are all one kind.
    virtual void BindWideText(int Index, const std::string& Value) { BindText(Index, Value); }
    virtual void BindFloat(int Index, double Value) = 0;
    // Runs a statement that answers no rows.
    virtual void Execute() = 0;
    // Runs a query, reads every field of every row and answers a checksum of the values.
    virtual int64_t Fetch() = 0;
    // The same over the first Rows rows only, as a grid shows them: the query is opened, read
    // that far and closed.
    virtual int64_t FetchFirst(int64_t Rows) = 0;
};

class TSuiteEngine {
public:
    virtual ~TSuiteEngine() = default;
    virtual const char* Name() const = 0;
    // Runs statements that answer no rows (one statement per call).
    virtual void Execute(const std::string& SQL) = 0;
    // Runs a query and answers the checksum of its rows (see TSuiteStatement::Fetch).
    virtual int64_t Fetch(const std::string& SQL) = 0;
    // Parameters are written ":p1", ":p2", ... in the text.
    virtual std::unique_ptr<TSuiteStatement> Prepare(const std::string& SQL) = 0;
    // The same, asking for an editable (live) result where the engine has them; SQLite's
    // results are read alike either way.
    virtual std::unique_ptr<TSuiteStatement> PrepareLive(const std::string& SQL) {
        return Prepare(SQL);
    }
    // A statement run as the program's windows run theirs: before each run the query is
    // closed, its text set again and its values bound, and the result asked for live. SQLite's
    // is prepared once and bound again.
    virtual std::unique_ptr<TSuiteStatement> PrepareAsTheProgram(const std::string& SQL) {
        return Prepare(SQL);
    }
    virtual void Begin() = 0;
    // Commits the way the storage setting says (with or without a flush).
    virtual void Commit() = 0;
    // Rewrites the database file without its free space (disk storage only).
    virtual void Compact() = 0;
};

// Opens a new, empty database of the engine ("ours" or "sqlite") in Folder (unused in memory).
std::unique_ptr<TSuiteEngine> OpenSuiteEngine(const std::string& EngineName, TSuiteStorage Storage,
                                              const std::string& Folder);

// The checksum of one field's value, shared by both engines so their results compare.
int64_t SuiteValueSum(int64_t Number);
int64_t SuiteTextSum(const char* Text, size_t Length);

// The sizes of a comma-separated list ("1000,100000"); throws on a size below 1.
std::vector<int64_t> ParseSuiteSizes(const std::string& Text);
