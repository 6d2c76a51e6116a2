// LASTAUTOINC through the table component: the last autoincrement value a table of "MEMORY"
// gave, the column's type, and an unknown table or column.

#include "engine/sql/last_autoinc_table.h"

#include <gtest/gtest.h>

#include "dataset_tables.h"
#include "engine/components/components_startup.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/sql/expression_functions.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "expression_test_support.h"

namespace {

// Each test gets a MEMORY database holding an empty GUESTS table with an autoincrement ID, and the
// LASTAUTOINC services installed; the destructor removes the services, then closes the database.
class LastAutoincTable : public ::testing::Test {
protected:
    LastAutoincTable() {
        Memory = DefaultSession()->OpenDatabase("MEMORY");
        CreateMemoryTable(Memory->Handle(), "GUESTS",
                          {{"ID", aftAutoIncInteger}, {"NAME", aftString, 20}});
        InstallLastAutoincServices();
    }
    ~LastAutoincTable() override {
        RemoveLastAutoincServices();
        DefaultSession()->CloseDatabase(Memory);
    }

    // Components is a member, so it is built before the constructor body opens the database and
    // destroyed only after the destructor body closes it.
    TSKNComponentsScope Components;
    TSKNSessionDatabase* Memory = nullptr;
};

TEST_F(LastAutoincTable, ReadsTheLastValueTheTableGaveThroughTheTableComponent) {
    TSKNTable Guests(nullptr);
    Guests.SetDatabaseName("MEMORY");
    Guests.SetTableName("GUESTS");
    Guests.Open();
    for (const char* Name : {"Ann", "Bob", "Cid"}) {
        Guests.Append();
        Guests.FieldByName("NAME")->SetAsString(Name);
        Guests.Post();
    }
    // Three rows posted to the empty table leave 3 as the last value it gave.
    EXPECT_EQ(Guests.LastAutoincValue("ID"), 3);

    // The table is named with its database after it, and "id" finds ID, so the column name matches
    // whatever its case; the expression takes the column's own autoincrement type.
    TParsedValue Parsed = ParseValue("LASTAUTOINC(GUESTS MEMORY, id)");
    EXPECT_EQ(Parsed.Expression->GetDataType(), aftAutoIncInteger);
    EXPECT_EQ(ValueText(*Parsed.Expression->GetValue(true)), "3");

    // An unknown column is refused at parse time with a code of its own; an unknown table only has
    // to give some nonzero code.
    EXPECT_EQ(CodeOf([] { ParseValue("LASTAUTOINC(GUESTS MEMORY, Nope)"); }),
              ecLastAutoincFieldNotFound);
    EXPECT_NE(CodeOf([] { ParseValue("LASTAUTOINC(NOSUCH MEMORY, ID)"); }), 0);
    RemoveLastAutoincServices();
    // With the services gone, parsing still succeeds; the error comes only when the value is asked
    // for.
    TParsedValue Late = ParseValue("LASTAUTOINC(GUESTS MEMORY, ID)");
    EXPECT_EQ(CodeOf([&] { Late.Expression->GetValue(true); }), ecLastAutoincTableNotOpened);
}

}  // namespace
