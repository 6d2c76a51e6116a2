// sknsql: runs one SQL script, read from standard input, on a database file, for tests,
// benchmarks and anyone checking the engine by hand.
//   sknsql [--create] [--plain] DATABASE_FILE
// --create makes the file first when it does not exist. --plain (or the environment variable
// SKNSQL_FAST_PATHS=off) turns every fast path of the engine off (engine/sql/fast_paths.h), so
// that the plain paths answer. A password, when the file needs one, comes from the environment
// variable SKNSQL_PASSWORD. When the script's last command is a query (it starts with SELECT or
// "("), the whole script runs with Open and the result is printed: a header of column names,
// one line per row (fields separated by a tab), then "rows: N"; otherwise it runs with ExecSQL
// and prints "affected: N". An error prints "error CODE: MESSAGE" to standard error and the
// exit status is 1. A transaction the script leaves open is rolled back.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

#include "engine/sql/fast_paths.h"
#include "engine/sql/query_engine_startup.h"
#include "tools/sknsql/script_run.h"

namespace {

int Usage() {
    std::cerr << "usage: sknsql [--create] [--plain] DATABASE_FILE < script.sql\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool Create = false;
    const char* FastPaths = std::getenv("SKNSQL_FAST_PATHS");
    bool Plain = FastPaths && std::string(FastPaths) == "off";
    std::string FileName;
    for (int i = 1; i < argc; ++i) {
        const std::string Arg = argv[i];
        if (Arg == "--create")
            Create = true;
        else if (Arg == "--plain")
            Plain = true;
        else if (FileName.empty() && !Arg.empty() && Arg[0] != '-')
            FileName = Arg;
        else
            return Usage();
    }
    if (FileName.empty()) return Usage();
    std::string Script((std::istreambuf_iterator<char>(std::cin)),
                       std::istreambuf_iterator<char>());
    const char* Password = std::getenv("SKNSQL_PASSWORD");
    try {
        TSKNQueryEngineScope Engine;
        if (Plain) SKNSetEveryFastPath(false);
        return SKNSQLRunScript(FileName, Create, std::move(Script), Password ? Password : "",
                               std::cout, std::cerr);
    } catch (const std::exception& E) {
        std::cout.flush();
        std::cerr << "error 0: " << E.what() << '\n';
        return 1;
    }
}
