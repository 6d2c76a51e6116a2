// Filter expressions: the text parsed by the expression engine as a table's filter and
// evaluated on every record of ROOMS of the in-memory database, with and without case.

#include <exception>

#include "engine/components/table.h"
#include "fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > 4096 || Size == 0) return 0;
    static bool Made = [] {
        FuzzResetMemoryTables();
        return true;
    }();
    (void)Made;
    // The first byte picks the options; the rest is the filter.
    const uint8_t Options = Data[0];
    TSKNTable Table(nullptr);
    try {
        Table.SetDatabaseName("MEMORY");
        Table.SetTableName("ROOMS");
        Table.Open();
        TFilterOptions FilterOptions;
        if (Options & 1) FilterOptions.Include(TFilterOption::foCaseInsensitive);
        if (Options & 2) FilterOptions.Include(TFilterOption::foNoPartialCompare);
        Table.SetFilterOptions(FilterOptions);
        Table.SetFilter(FuzzText(Data + 1, Size - 1));
        Table.SetFiltered(true);
        int Rows = 0;
        for (Table.First(); !Table.Eof() && Rows < 100; Table.Next(), ++Rows) {
        }
        if (Options & 4) {
            Table.Last();
            while (!Table.Bof() && Rows-- > 0) Table.Prior();
        }
    } catch (const std::exception&) {
    }
    try {
        Table.Close();
    } catch (const std::exception&) {
    }
    return 0;
}
