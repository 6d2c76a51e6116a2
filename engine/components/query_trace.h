// The statement trace: when the environment variable QUORVANE_QUERY_TRACE names a file, every
// run of a query (an open or an ExecSQL) appends one line to it, so that the statements the
// program runs, as it runs them, can be replayed and measured elsewhere. The variable is read
// once, at the first run; without it a run costs one load of a flag.
//
// The file is text, one run a line; lines starting with "#" are comments (a header says the
// format). A line is fields split by tabs:
//   micros  kind  live  rows  sql  param...
// micros  the run's time in microseconds (binding the parameters and the open or execution);
// kind    "open" (a result was asked for) or "exec";
// live    "0" a result that was not asked to be live, "1" asked and live, "r" asked but
//         read-only (the engine could not give it live); "0" for an exec;
// rows    an exec's rows affected; an open's rows in its result where the engine holds them
//         counted (a result table made for the run); "-" where counting would read them;
// sql     the text as the query holds it (its lines joined by CR LF, the last line break left
//         out), parameters as ":Name";
// param   one field a parameter, in the query's order: Name:Type:Value, Type the dataset's
//         type name ("String", "Integer", "Date", ...). Values: numbers as C writes them
//         ("%.17g" for floating ones), True/False, dates yyyy-mm-dd, times hh:mm:ss.zzz,
//         date-times "yyyy-mm-dd hh:mm:ss.zzz", bytes as hex, text as it stands.
// In every field a backslash, tab, line feed and carriage return are written \\, \t, \n and
// \r; a null value is \N and a secret one (a password, a card's number, expiry or code: see
// SKNTraceSecretParam) is \S, its value never written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/db_types.h"

class TParams;

// The variable that names the trace file.
inline constexpr const char* SKNQueryTraceVariable = "QUORVANE_QUERY_TRACE";

// One run, as the query saw it.
struct TSKNQueryTraceRun {
    const std::string* SQL = nullptr;
    const TParams* Params = nullptr;
    bool Open = false;
    bool RequestLive = false;
    bool Live = false;
    int64_t Rows = -1;  // -1: not counted
    int64_t Micros = 0;
};

// Whether runs are traced; reads the variable at the first call.
bool SKNQueryTraceOn();
// Appends the run's line (nothing when the trace is off). Safe from any thread.
void SKNQueryTraceWrite(const TSKNQueryTraceRun& Run);
// Reads the variable again (closing the file of the last one): for a program, or a test, that
// sets it after queries have run.
void SKNQueryTraceRestart();

// Whether the parameter Name of SQLText holds a secret: its name, or the column it is compared
// with or inserted into, speaks of a password, a card or its expiry or code.
bool SKNTraceSecretParam(std::string_view SQLText, std::string_view Name);
// A date (yyyy-mm-dd), a time (hh:mm:ss.zzz) or, for any other type, a date-time as the trace
// writes them.
std::string SKNTraceDateTimeText(TFieldType DataType, double Value);
// A field's text escaped for the trace, and back.
std::string SKNTraceEscape(std::string_view Text);
std::string SKNTraceUnescape(std::string_view Text);
