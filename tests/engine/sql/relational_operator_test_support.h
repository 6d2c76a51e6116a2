// The relational operators' test fixture: a table ROOMS of five rows (ID, STOREY, NAME) in the
// memory database, table operators over it, select-list items, value expressions parsed from
// text, and the rows and field names a dataset shows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dataset_tables.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/sql/expression.h"
#include "engine/sql/lexer.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/index_defs.h"
#include "sql_test_support.h"
#include "test_fields.h"

// Builds a plain select-list item; an empty Alias or Table leaves the column under its own name
// and without a qualifier.
inline TSKNSelectListItem Field(const std::string& Name, const std::string& Alias = "",
                                const std::string& Table = "") {
    TSKNSelectListItem Item;
    Item.FieldName = Name;
    Item.Pseudonym = Alias;
    Item.TableName = Table;
    return Item;
}

// The item for *, which gives every column of the table, as ID, STOREY, NAME in the star test.
inline TSKNSelectListItem Star() {
    TSKNSelectListItem Item;
    Item.AllFields = true;
    return Item;
}

// Each test gets a fresh ROOMS table of five rows in the MEMORY database. Aspen repeats and
// storeys 1 and 2 each occur twice, which the order, DISTINCT and filter tests depend on.
class TRoomsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // DefaultSession is available here because the Engine member is constructed with the
        // fixture, before SetUp runs.
        Memory = DefaultSession()->OpenDatabase("MEMORY");
        CreateMemoryTable(Memory->Handle(), "ROOMS",
                          {{"ID", aftInteger}, {"STOREY", aftInteger}, {"NAME", aftString, 20}});
        TSKNTable Filler(nullptr);
        Filler.SetDatabaseName("MEMORY");
        Filler.SetTableName("ROOMS");
        Filler.Open();
        // Rows are appended in ID order, which is the order the tests expect when they read
        // without an index.
        const std::vector<std::tuple<int, int, const char*>> Values = {
            {1, 2, "Cedar"}, {2, 1, "Aspen"}, {3, 2, "Birch"}, {4, 1, "Aspen"}, {5, 3, "Elm"}};
        for (const auto& [ID, Floor, Name] : Values) {
            Filler.Append();
            Filler.FieldByName("ID")->SetAsInteger(ID);
            Filler.FieldByName("STOREY")->SetAsInteger(Floor);
            Filler.FieldByName("NAME")->SetAsString(Name);
            Filler.Post();
        }
    }
    void TearDown() override { DefaultSession()->CloseDatabase(Memory); }

    static std::unique_ptr<TSKNTable> RoomsTable() {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetDatabaseName("MEMORY");
        Table->SetTableName("ROOMS");
        return Table;
    }
    // Each call makes a new operator over a new ROOMS component, so one test can build several
    // operators without sharing a cursor.
    static std::unique_ptr<TSKNAOTable> RoomsAO(const std::string& Alias = "") {
        return std::make_unique<TSKNAOTable>("ROOMS", Alias, nullptr, RoomsTable());
    }

    // Every row the dataset shows, its fields joined by ",".
    static Rows Shown(TDataSet& Data) { return ShownRows(Data); }
    static std::vector<std::string> FieldNames(TDataSet& Data) {
        std::vector<std::string> Names;
        for (int i = 0; i < Data.FieldCount(); ++i) Names.push_back(Data.Fields()[i]->FieldName());
        return Names;
    }

    // Parses Text as a value expression (the lexer stays alive with the test).
    std::unique_ptr<TSKNExpression> Parse(const std::string& Text, bool Condition = false) {
        Lexers.push_back(std::make_unique<TSKNLexer>(Text, nullptr, true));
        // The lexer is advanced once before the expression parser reads from it.
        Lexers.back()->GetNextCommand();
        auto Expr = std::make_unique<TSKNExpression>();
        // Condition selects boolean parsing for filters such as STOREY < 3, and otherwise value
        // parsing for computed columns such as ID * 10.
        if (Condition)
            Expr->ParseForBooleanExpression(nullptr, Lexers.back().get());
        else
            Expr->ParseForValueExpression(nullptr, Lexers.back().get());
        return Expr;
    }

    // A computed select-list item over Text.
    TSKNSelectListItem ComputedItem(const std::string& Text, const std::string& Alias = "") {
        TSKNSelectListItem Item;
        Item.IsExpression = true;
        Item.ValueExpr = Parse(Text);
        Item.Pseudonym = Alias;
        return Item;
    }

    // Engine is declared first, so the query engine starts before SetUp and is shut down only
    // after TearDown and after the later members are destroyed.
    TSKNQueryEngineScope Engine;
    TSKNSessionDatabase* Memory = nullptr;
    // Lexers is declared after Engine, so the lexers are destroyed before the engine scope ends.
    std::vector<std::unique_ptr<TSKNLexer>> Lexers;
};
