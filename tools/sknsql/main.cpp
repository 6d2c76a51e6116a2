// sknsql: runs one SQL script, read from standard input, on a database file, for tests,
// benchmarks and anyone checking the engine by hand.
//   sknsql [--create] DATABASE_FILE
// --create makes the file first when it does not exist. A password, when the file needs one,
// comes from the environment variable SKNSQL_PASSWORD. When the script's last command is a
// query (it starts with SELECT or "("), the whole script runs with Open and the result is
// printed: a header of column names, one line per row (fields separated by a tab), then
// "rows: N"; otherwise it runs with ExecSQL and prints "affected: N". An error prints
// "error CODE: MESSAGE" to standard error and the exit status is 1. A transaction the script
// leaves open is rolled back.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/engine_error.h"
#include "engine/components/query.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/sql_processor.h"
#include "engine/storage/core/errors.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"
#include "tools/sknsql/value_text.h"

namespace {

constexpr const char* SDatabaseName = "SKNSQL";

int Usage() {
    std::cerr << "usage: sknsql [--create] DATABASE_FILE < script.sql\n";
    return 2;
}

void PrintResult(TSKNQuery& Query) {
    std::string Line;
    for (int i = 0; i < Query.FieldCount(); ++i) {
        if (i > 0) Line += '\t';
        Line += Query.Fields()[i]->FieldName();
    }
    std::cout << Line << '\n';
    int64_t Rows = 0;
    for (Query.First(); !Query.Eof(); Query.Next()) {
        Line.clear();
        for (int i = 0; i < Query.FieldCount(); ++i) {
            if (i > 0) Line += '\t';
            Line += SKNSQLValueText(*Query.Fields()[i]);
        }
        std::cout << Line << '\n';
        ++Rows;
    }
    std::cout << "rows: " << Rows << '\n';
}

// The engine's message without the code it appends.
std::string BareMessage(const std::string& Message) {
    const size_t Suffix = Message.rfind(" - Native error:");
    return Suffix == std::string::npos ? Message : Message.substr(0, Suffix);
}

int ReportError(int32_t Code, const std::string& Message) {
    std::cout.flush();
    std::cerr << "error " << Code << ": " << BareMessage(Message) << '\n';
    return 1;
}

int Run(const std::string& FileName, bool Create, std::string Script) {
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName(SDatabaseName);
    Database.SetDatabaseFileName(FileName);
    Database.SetSilentMode(true);
    if (const char* Password = std::getenv("SKNSQL_PASSWORD")) Database.SetPassword(Password);
    TSKNQuery Query(nullptr);
    int Status = 0;
    try {
        if (Create && !Database.Exists()) Database.CreateDatabase();
        Database.Open();
        Query.SetDatabaseName(SDatabaseName);
        Query.SetRequestLive(false);
        // Parameters have no values here: ":name" is left to the engine to refuse.
        Query.SetParamCheck(false);
        // One line holding the whole script: the text reaches the engine as it was read
        // (a list of lines would end each of them with CR LF, also inside a quoted literal).
        // The copies on the way are let go as soon as the query holds the text, so a long
        // script is held no more often than the engine needs it.
        const bool IsQuery = SKNLastCommandIsQuery(Script);
        {
            TStringList Lines;
            if (!Script.empty()) Lines.Add(Script);
            std::string().swap(Script);
            Query.SetSQL(Lines);
        }
        if (IsQuery) {
            Query.Open();
            PrintResult(Query);
            Query.Close();
        } else {
            Query.ExecSQL();
            std::cout << "affected: " << Query.RowsAffected() << '\n';
        }
    } catch (const ESKNException& E) {
        Status = ReportError(E.NativeError, E.Message());
    } catch (const ESKNEngineError& E) {
        Status = ReportError(E.ErrorCode(), E.Message());
    } catch (const std::exception& E) {
        Status = ReportError(0, E.what());
    }
    try {
        Query.Close();
        if (Database.Connected() && Database.InTransaction()) Database.Rollback();
        Database.Close();
    } catch (const ESKNException& E) {
        if (Status == 0) Status = ReportError(E.NativeError, E.Message());
    } catch (const std::exception& E) {
        if (Status == 0) Status = ReportError(0, E.what());
    }
    return Status;
}

}  // namespace

int main(int argc, char** argv) {
    bool Create = false;
    std::string FileName;
    for (int i = 1; i < argc; ++i) {
        const std::string Arg = argv[i];
        if (Arg == "--create")
            Create = true;
        else if (FileName.empty() && !Arg.empty() && Arg[0] != '-')
            FileName = Arg;
        else
            return Usage();
    }
    if (FileName.empty()) return Usage();
    std::string Script((std::istreambuf_iterator<char>(std::cin)),
                       std::istreambuf_iterator<char>());
    try {
        TSKNQueryEngineScope Engine;
        return Run(FileName, Create, std::move(Script));
    } catch (const std::exception& E) {
        return ReportError(0, E.what());
    }
}
