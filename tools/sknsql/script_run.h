// Running one SQL script on a database file as the SQL shell does, its output and its error
// line written to the streams given: the shell's main and the run of every SQL script test in
// one process (tests/sql/fast_paths_both_ways.cpp) share it. The query engine must be up.
#pragma once

#include <iosfwd>
#include <string>

// Runs Script on FileName (made first with Create where it does not exist) and answers the
// shell's exit status. When the script's last command is a query, its result goes to Out: a
// header of column names, one line per row (fields separated by a tab), then "rows: N";
// otherwise "affected: N". An error writes "error CODE: MESSAGE" to Err and answers 1. A
// password, where the file needs one, is Password (empty: none). A transaction the script
// leaves open is rolled back. With RunsAgain above 0 the last command of a query script that
// ran without error is prepared alone on a query of its own and run that many times more, the
// runs after its first as a kept statement, each result printed as the first; with LastLive
// the last of them asks for a live result.
int SKNSQLRunScript(const std::string& FileName, bool Create, std::string Script,
                    const std::string& Password, std::ostream& Out, std::ostream& Err,
                    int RunsAgain = 0, bool LastLive = false);
