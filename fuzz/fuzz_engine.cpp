#include "fuzz/fuzz_engine.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/sql_processor.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"

namespace {

// Removes the scratch folder when the process ends normally.
struct TScratchFolder {
    TScratchFolder() {
        std::string Template =
            (std::filesystem::temp_directory_path() / "quorvane-fuzz-XXXXXX").string();
        if (mkdtemp(Template.data()) == nullptr) std::abort();
        Path = Template;
    }
    ~TScratchFolder() {
        std::error_code Ignored;
        std::filesystem::remove_all(Path, Ignored);
    }
    std::string Path;
};

const char* const SeedTables =
    "create table ROOMS (ID integer not null, STOREY integer, NAME varchar(20), "
    "PRICE money, SEEN date, NOTE memo, primary key (ID), index ByName (NAME nocase));"
    "insert into ROOMS (ID, STOREY, NAME, PRICE, SEEN, NOTE) values "
    "(1, 2, 'Cedar', 120.5, '2024-01-31', 'sea view'), (2, 1, 'Aspen', 80, null, null), "
    "(3, 2, 'Birch', null, '2023-12-01', 'quiet'), (4, 1, 'aspen', 95.25, null, ''), "
    "(5, 3, 'Elm', 200, '2025-06-15', 'suite');"
    "create table STAYS (ROOM integer, NIGHTS integer, PAID boolean);"
    "insert into STAYS (ROOM, NIGHTS, PAID) values (1, 3, true), (2, 1, false), "
    "(1, 7, null), (9, 2, true)";

}  // namespace

void FuzzEngineUp() {
    // Never shut down: the engine stays up until the process ends, as the fuzzer never
    // returns from its loop. The pointer is kept where the leak check of a process that does
    // end (the run of every seed both ways) finds it: a pointer read nowhere is not stored.
    static TSKNQueryEngineScope* volatile Engine = new TSKNQueryEngineScope;
    (void)Engine;
}

const std::string& FuzzScratchFolder() {
    static TScratchFolder Folder;
    return Folder.Path;
}

TSKNDatabase& FuzzMemoryDatabase() {
    FuzzEngineUp();
    static TSKNDatabase* Memory = [] {
        auto* Database = new TSKNDatabase(nullptr);
        Database->SetDatabaseName("MEMORY");
        Database->SetTemporary(true);
        Database->Open();
        return Database;
    }();
    return *Memory;
}

void FuzzDropMemoryTables() {
    TSKNDatabase& Memory = FuzzMemoryDatabase();
    // An input may leave a transaction open.
    try {
        if (Memory.InTransaction()) Memory.Rollback();
    } catch (const std::exception&) {
    }
    TStringList Tables;
    Memory.GetTablesList(Tables);
    std::string Drops;
    for (int i = 0; i < Tables.Count(); ++i) Drops += "drop table \"" + Tables.Strings(i) + "\";";
    if (!Drops.empty()) FuzzRunSQL("MEMORY", Drops);
}

void FuzzResetMemoryTables() {
    FuzzDropMemoryTables();
    // The fuzzer learns nothing from inputs that all meet a missing table.
    std::string Error;
    if (!FuzzRunSQL("MEMORY", SeedTables, &Error)) {
        std::fprintf(stderr, "the tables of the memory database were not made: %s\n",
                     Error.c_str());
        std::abort();
    }
}

namespace {

// Adds the current row's fields to Shown, when given, as a line of texts.
void ShowRow(TDataSet& Data, std::string* Shown) {
    std::string Line;
    for (int i = 0; i < Data.FieldCount(); ++i) {
        TField& Field = *Data.Fields()[i];
        const std::string Text = Field.IsNull() ? "NULL" : Field.AsString();
        if (Shown) Line += (i ? "|" : "") + Text;
    }
    if (Shown) *Shown += Line + "\n";
}

}  // namespace

bool FuzzRunSQL(const std::string& DatabaseName, const std::string& Text, std::string* Error,
                std::string* Shown) {
    TSKNQuery Query(nullptr);
    bool Done = false;
    try {
        Query.SetDatabaseName(DatabaseName);
        Query.SetRequestLive(false);
        Query.SetParamCheck(false);
        TStringList Lines;
        Lines.Add(Text);
        Query.SetSQL(Lines);
        if (!SKNLastCommandIsQuery(Text)) {
            Query.ExecSQL();
            if (Shown) *Shown += "affected: " + std::to_string(Query.RowsAffected()) + "\n";
        } else {
            Query.Open();
            int64_t Rows = 0;
            for (Query.First(); !Query.Eof() && Rows < 10000; Query.Next(), ++Rows)
                ShowRow(Query, Shown);
        }
        Done = true;
    } catch (const std::exception& E) {
        if (Error) *Error = E.what();
        if (Shown) *Shown += std::string("error: ") + E.what() + "\n";
    }
    try {
        Query.Close();
    } catch (const std::exception&) {
    }
    return Done;
}

void FuzzRunFilter(const uint8_t* Data, size_t Size, std::string* Shown) {
    if (Size == 0) return;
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
        for (Table.First(); !Table.Eof() && Rows < 100; Table.Next(), ++Rows) ShowRow(Table, Shown);
        if (Options & 4) {
            Table.Last();
            while (!Table.Bof() && Rows-- > 0) {
                ShowRow(Table, Shown);
                Table.Prior();
            }
        }
    } catch (const std::exception& E) {
        if (Shown) *Shown += std::string("error: ") + E.what() + "\n";
    }
    try {
        Table.Close();
    } catch (const std::exception&) {
    }
}
