// SQL text through the lexer, the parser and the statement processor of a query on the
// in-memory database, whose two small tables every input finds as they were made.

#include "fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > 8192) return 0;
    FuzzResetMemoryTables();
    FuzzRunSQL("MEMORY", FuzzText(Data, Size));
    return 0;
}
