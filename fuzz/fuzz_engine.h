// What every fuzz target shares: the whole engine up once per process, a scratch folder of the
// process, the in-memory database as an open component, and the run of one SQL text. A target
// treats every exception the engine raises as a correct answer to bad input; a crash, a
// sanitizer report, a leak or a hang is what the fuzzer looks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TSKNDatabase;

// Brings the storage engine, its components and the query engine up (once; they stay up until
// the process ends).
void FuzzEngineUp();
// A folder of this process, made on first use and removed when the process exits.
const std::string& FuzzScratchFolder();
// The "MEMORY" database, open in the default session; its tables are dropped and made again
// from SQL, so that every input starts from the same small data: ROOMS (ID, STOREY, NAME,
// PRICE, SEEN, NOTE) with five rows, and STAYS (ROOM, NIGHTS, PAID) with four.
TSKNDatabase& FuzzMemoryDatabase();
void FuzzResetMemoryTables();
// Drops every table of the "MEMORY" database (and rolls back a transaction left open there).
void FuzzDropMemoryTables();
// Runs Text as a whole script through the statement processor of a query on DatabaseName and
// reads every row of a result (at most 10,000); engine errors are swallowed. True when it ran
// without one; otherwise the error's text goes to Error when given. Shown, when given, receives
// what the run showed: each row's fields as texts, or the rows affected, then the error.
bool FuzzRunSQL(const std::string& DatabaseName, const std::string& Text,
                std::string* Error = nullptr, std::string* Shown = nullptr);
// Sets the text after the first byte of Data as a filter of ROOMS of the in-memory database
// (the first byte's bits: 1 without case, 2 no partial compare, 4 stepped back from the last
// row too) and steps through the rows it keeps (at most 100); engine errors are swallowed.
// Shown, when given, receives the rows' fields as texts, then the error.
void FuzzRunFilter(const uint8_t* Data, size_t Size, std::string* Shown = nullptr);
// The input as text.
inline std::string FuzzText(const uint8_t* Data, size_t Size) {
    return std::string(reinterpret_cast<const char*>(Data), Size);
}
