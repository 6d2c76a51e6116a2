// Filter expressions: the text parsed by the expression engine as a table's filter and
// evaluated on every record of ROOMS of the in-memory database, with and without case.

#include "fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > 4096 || Size == 0) return 0;
    static bool Made = [] {
        FuzzResetMemoryTables();
        return true;
    }();
    (void)Made;
    FuzzRunFilter(Data, Size);
    return 0;
}
