// Opening a database file: the input is written as a file in the scratch folder and opened
// (header, page size, free-space maps, system files, table metadata), then every table is
// opened and every record read field by field, BLOBs included, in the primary order and in the
// order of every index, with a count of the records by SQL.

#include <exception>
#include <filesystem>
#include <fstream>

#include "engine/components/database.h"
#include "engine/components/table.h"
#include "fuzz/fuzz_engine.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"

namespace {

void ReadRecords(TSKNTable& Table) {
    int Rows = 0;
    for (Table.First(); !Table.Eof() && Rows < 2000; Table.Next(), ++Rows)
        for (int i = 0; i < Table.FieldCount(); ++i) (void)Table.Fields()[i]->AsString();
}

void ReadTable(const std::string& Name) {
    TSKNTable Table(nullptr);
    try {
        Table.SetDatabaseName("FUZZED");
        Table.SetTableName(Name);
        Table.Open();
        ReadRecords(Table);
        Table.UpdateIndexDefs();
        for (int32_t i = 0; i < Table.IndexDefs().Count() && i < 8; ++i) {
            Table.SetIndexName(Table.IndexDefs().Items(i)->Name());
            ReadRecords(Table);
        }
    } catch (const std::exception&) {
    }
    try {
        Table.Close();
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > 1 << 20) return 0;
    FuzzEngineUp();
    // Nothing an earlier input left (a journal beside the file) may change this one's run.
    std::error_code Ignored;
    for (const auto& Entry : std::filesystem::directory_iterator(FuzzScratchFolder(), Ignored))
        std::filesystem::remove_all(Entry.path(), Ignored);
    const std::string FileName = FuzzScratchFolder() + "/fuzzed.skn";
    {
        std::ofstream Out(FileName, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    }
    TSKNDatabase Database(nullptr);
    try {
        Database.SetDatabaseName("FUZZED");
        Database.SetDatabaseFileName(FileName);
        Database.SetSilentMode(true);
        Database.OnNeedRepair = [](TObject*, bool& DoRepair) { DoRepair = false; };
        Database.Open();
        TStringList Tables;
        Database.GetTablesList(Tables);
        for (int i = 0; i < Tables.Count() && i < 16; ++i) ReadTable(Tables.Strings(i));
        for (int i = 0; i < Tables.Count() && i < 4; ++i)
            FuzzRunSQL("FUZZED", "select count(*) from \"" + Tables.Strings(i) + "\"");
    } catch (const std::exception&) {
    }
    try {
        Database.Close();
    } catch (const std::exception&) {
    }
    return 0;
}
