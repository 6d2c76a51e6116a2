// SQLite's handles owned as the engine's own objects are, for the benchmarks that measure the
// engine beside SQLite doing the same work: a database and a statement, each closed with its
// owner.
#pragma once

#include <sqlite3.h>

#include <memory>

struct TSQLiteCloser {
    void operator()(sqlite3* Database) const { sqlite3_close(Database); }
};
struct TStatementCloser {
    void operator()(sqlite3_stmt* Statement) const { sqlite3_finalize(Statement); }
};
using TSQLite = std::unique_ptr<sqlite3, TSQLiteCloser>;
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementCloser>;
