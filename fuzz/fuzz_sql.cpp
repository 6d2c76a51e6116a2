// SQL text through the lexer, the parser and the statement processor of a query on the
// in-memory database, whose two small tables every input finds as they were made.

#include <algorithm>
#include <cctype>
#include <string>

#include "fuzz/fuzz_engine.h"

namespace {

// Whether Text may have changed the tables: any word of a statement that writes, anywhere
// (a false alarm costs one more reset, never a wrong run).
bool MayChangeTables(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    for (const char* Word :
         {"INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "RENAME", "TRUNCATE", "INTO",
          "START", "COMMIT", "ROLLBACK", "SET", "EMPTY", "REPAIR", "OPTIMIZE"})
        if (Text.find(Word) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > 8192) return 0;
    // Made again only after an input that may have changed them: queries alone run twice as
    // many per second.
    static bool Changed = true;
    const std::string Text = FuzzText(Data, Size);
    if (Changed) FuzzResetMemoryTables();
    Changed = MayChangeTables(Text);
    FuzzRunSQL("MEMORY", Text);
    return 0;
}
