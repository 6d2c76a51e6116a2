#include "tools/sknsql/script_run.h"

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/engine_error.h"
#include "engine/components/query.h"
#include "engine/sql/sql_processor.h"
#include "engine/storage/core/errors.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"
#include "tools/sknsql/value_text.h"

namespace {

constexpr const char* SDatabaseName = "SKNSQL";

int64_t PrintResult(TSKNQuery& Query, std::ostream& Out) {
    std::string Line;
    for (int i = 0; i < Query.FieldCount(); ++i) {
        if (i > 0) Line += '\t';
        Line += Query.Fields()[i]->FieldName();
    }
    Out << Line << '\n';
    int64_t Rows = 0;
    for (Query.First(); !Query.Eof(); Query.Next()) {
        Line.clear();
        for (int i = 0; i < Query.FieldCount(); ++i) {
            if (i > 0) Line += '\t';
            Line += SKNSQLValueText(*Query.Fields()[i]);
        }
        Out << Line << '\n';
        ++Rows;
    }
    Out << "rows: " << Rows << '\n';
    return Rows;
}

// The engine's message without the code it appends.
std::string BareMessage(const std::string& Message) {
    const size_t Suffix = Message.rfind(" - Native error:");
    return Suffix == std::string::npos ? Message : Message.substr(0, Suffix);
}

int ReportError(std::ostream& Out, std::ostream& Err, int32_t Code, const std::string& Message) {
    Out.flush();
    Err << "error " << Code << ": " << BareMessage(Message) << '\n';
    return 1;
}

}  // namespace

int SKNSQLRunScript(const std::string& FileName, bool Create, std::string Script,
                    const std::string& Password, std::ostream& Out, std::ostream& Err,
                    int RunsAgain, bool LastLive) {
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName(SDatabaseName);
    Database.SetDatabaseFileName(FileName);
    Database.SetSilentMode(true);
    if (!Password.empty()) Database.SetPassword(Password);
    TSKNQuery Query(nullptr);
    TSKNQuery Again(nullptr);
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
        if (IsQuery && RunsAgain > 0) {
            TStringList Lines;
            Lines.Add(SKNLastCommandText(Script));
            Again.SetDatabaseName(SDatabaseName);
            Again.SetRequestLive(false);
            Again.SetParamCheck(false);
            Again.SetSQL(Lines);
        }
        {
            TStringList Lines;
            if (!Script.empty()) Lines.Add(Script);
            std::string().swap(Script);
            Query.SetSQL(Lines);
        }
        if (IsQuery) {
            Query.Open();
            PrintResult(Query, Out);
            Query.Close();
            for (int Run = 0; Run < RunsAgain; ++Run) {
                const bool Live = LastLive && Run == RunsAgain - 1;
                if (Live) Again.SetRequestLive(true);
                Again.Open();
                const int64_t Rows = PrintResult(Again, Out);
                // A live result counts the rows it shows.
                if (Live && Again.RecordCount() != Rows)
                    Status = ReportError(
                        Out, Err, 0,
                        "the live result counts " + std::to_string(Again.RecordCount()) + " rows");
                Again.Close();
            }
        } else {
            Query.ExecSQL();
            Out << "affected: " << Query.RowsAffected() << '\n';
        }
    } catch (const ESKNException& E) {
        Status = ReportError(Out, Err, E.NativeError, E.Message());
    } catch (const ESKNEngineError& E) {
        Status = ReportError(Out, Err, E.ErrorCode(), E.Message());
    } catch (const std::exception& E) {
        Status = ReportError(Out, Err, 0, E.what());
    }
    try {
        Query.Close();
        Again.Close();
        if (Database.Connected() && Database.InTransaction()) Database.Rollback();
        Database.Close();
    } catch (const ESKNException& E) {
        if (Status == 0) Status = ReportError(Out, Err, E.NativeError, E.Message());
    } catch (const std::exception& E) {
        if (Status == 0) Status = ReportError(Out, Err, 0, E.what());
    }
    return Status;
}
