// Memory tables for the transfer tests: made through a local cursor, filled and read through
// table components.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_constraints.h"
#include "engine/storage/core/index_defs.h"
#include "test_fields.h"
#include "test_index_defs.h"

// Guests: ID (integer), NAME (string 20); Index: a list of (name, fields, unique, primary).
class TransferFixture : public ::testing::Test {
protected:
    // One index to create: its fields in order, and whether it is unique and whether it is the
    // primary key; both flags are false unless set.
    struct IndexSpec {
        std::string Name;
        std::vector<std::string> Fields;
        bool Unique = false;
        bool Primary = false;
    };

    // Each test opens its own "MEMORY" database from the default session, and TearDown closes it,
    // so tables made in one test stay in that test.
    void SetUp() override { Memory = DefaultSession()->OpenDatabase("MEMORY"); }
    void TearDown() override { DefaultSession()->CloseDatabase(Memory); }

    // Adjust, when given, changes the engine definitions before the table is made.
    void MakeTable(const std::string& Name, const std::vector<TTestField>& Fields,
                   const std::vector<IndexSpec>& Indexes = {},
                   const std::function<void(TSKNFieldDefs&)>& Adjust = nullptr) {
        auto FieldDefs = MakeFieldDefs(Fields);
        // Adjust runs after the field definitions are built from Fields and before CreateTable, so
        // what it changes is what the table is created with.
        if (Adjust) Adjust(*FieldDefs);
        TSKNIndexDefs IndexDefs;
        TSKNConstraintDefs Constraints;
        for (const IndexSpec& Index : Indexes) {
            auto Def = MakeIndexDef(Index.Name, Index.Fields, Index.Unique, Index.Primary);
            // Each index also gives a constraint definition, so Def is read here before it is
            // moved into IndexDefs.
            IndexDefToConstraintDef(*Def, Constraints);
            IndexDefs.InternalAdd(std::move(Def));
        }
        // The cursor only creates the table, in memory, in the session of Memory; records are
        // written and read later through components from NewTable.
        TSKNLocalCursor Maker;
        Maker.SetSession(Memory->Handle());
        Maker.SetTableName(Name);
        Maker.SetInMemory(true);
        Maker.CreateTable(FieldDefs.get(), &IndexDefs, &Constraints);
    }

    void MakeGuests(const std::string& Name, const std::vector<IndexSpec>& Indexes = {}) {
        MakeTable(Name, {{"ID", aftInteger}, {"NAME", aftString, 20}}, Indexes);
    }

    std::unique_ptr<TSKNTable> NewTable(const std::string& TableName) {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        // The counter gives each component its own name, "T1" for the first and "T2" for the
        // second, so several components in one test never share a name.
        Table->SetName("T" + std::to_string(++Made));
        Table->SetDatabaseName("MEMORY");
        Table->SetTableName(TableName);
        return Table;
    }

    // Guests with the IDs given, named "G<id>".
    void AddGuests(const std::string& TableName, const std::vector<int>& IDs) {
        auto Table = NewTable(TableName);
        Table->Open();
        for (int ID : IDs) {
            Table->Append();
            Table->FieldByName("ID")->SetAsInteger(ID);
            Table->FieldByName("NAME")->SetAsString("G" + std::to_string(ID));
            Table->Post();
        }
    }

    // (ID, NAME) of every record in the order of the field list Order (none: as stored).
    std::vector<std::pair<int, std::string>> Guests(const std::string& TableName,
                                                    const std::string& Order = "") {
        auto Table = NewTable(TableName);
        // An empty Order gives the records in stored order, while "ID" would give them sorted by
        // ID.
        Table->SetIndexFieldNames(Order);
        Table->Open();
        std::vector<std::pair<int, std::string>> Result;
        for (Table->First(); !Table->Eof(); Table->Next())
            Result.emplace_back(Table->FieldByName("ID")->AsInteger(),
                                Table->FieldByName("NAME")->AsString());
        return Result;
    }

    // Gives the pairs that Guests returns for guests added by AddGuests: {3, 7} gives (3, "G3")
    // and (7, "G7").
    static std::vector<std::pair<int, std::string>> Named(const std::vector<int>& IDs) {
        std::vector<std::pair<int, std::string>> Result;
        for (int ID : IDs) Result.emplace_back(ID, "G" + std::to_string(ID));
        return Result;
    }

    TSKNComponentsScope Components;
    TSKNSessionDatabase* Memory = nullptr;
    // Counts the components NewTable has made, and is used only for their names.
    int Made = 0;
};
