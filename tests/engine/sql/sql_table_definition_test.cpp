// The table and index definition statements run through the statement processor on a database
// file: CREATE TABLE with every column type and option, the definition-list errors, DEFAULT
// values typed by their literal, ALTER TABLE keeping records and the other indexes, CREATE and
// DROP INDEX, TRUNCATE, DROP TABLE, RENAME, and the table's SQL export run back through them.

#include "engine/sql/sql_table_definition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/fields.h"
#include "temp_dir.h"

namespace {

class SQLTableDefinition : public ::testing::Test {
protected:
    void SetUp() override {
        Database.SetDatabaseName("Hotel");
        Database.SetDatabaseFileName(Dir.File("hotel.skn"));
        Database.CreateDatabase();
        Database.Open();
        Query.SetDatabaseName("Hotel");
    }
    void TearDown() override { Database.Close(); }

    void Run(const std::string& Text) {
        Processor.PrepareStatement(Text);
        Processor.ExecuteQuery();
    }
    int32_t RunCode(const std::string& Text, std::string* Message = nullptr) {
        Processor.PrepareStatement(Text);
        return CodeOf([&] { Processor.ExecuteQuery(); }, Message);
    }

    // The named table, open; its extended definitions hold its structure.
    std::unique_ptr<TSKNTable> OpenTable(const std::string& Name) {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetDatabaseName("Hotel");
        Table->SetTableName(Name);
        Table->Open();
        Table->UpdateIndexDefs();
        return Table;
    }
    bool TableExists(const std::string& Name) {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName("Hotel");
        Table.SetTableName(Name);
        return Table.Exists();
    }
    // One line per column and per index with every property a definition statement sets.
    std::string Structure(const std::string& Name) {
        auto Table = OpenTable(Name);
        std::string Text;
        TSKNAdvFieldDefs& Fields = Table->AdvFieldDefs();
        for (int32_t i = 0; i < Fields.Count(); ++i) {
            const TSKNAdvFieldDef& F = *Fields.GetDef(i);
            Text += F.Name + " " + AdvancedFieldTypeName(F.DataType) + "(" +
                    std::to_string(F.Size) + ")" + (F.Required ? " required" : "") +
                    " default=" + (F.DefaultValue.IsNull() ? "-" : F.DefaultValue.AsAnsiString()) +
                    " min=" + (F.MinValue.IsNull() ? "-" : F.MinValue.AsAnsiString()) +
                    " max=" + (F.MaxValue.IsNull() ? "-" : F.MaxValue.AsAnsiString()) +
                    " blob=" + std::to_string(F.BLOBBlockSize) + "/" +
                    std::to_string(F.BLOBCompressionAlgorithm) + "/" +
                    std::to_string(F.BLOBCompressionMode) + "\n";
        }
        TSKNAdvIndexDefs& Indexes = Table->AdvIndexDefs();
        for (int32_t i = 0; i < Indexes.Count(); ++i) {
            const TSKNAdvIndexDef& I = *Indexes.GetDef(i);
            Text += "index " + I.Name + " on " + I.Fields + " desc=" + I.DescFields +
                    " nocase=" + I.CaseInsFields +
                    (I.Options.Contains(TIndexOption::ixPrimary) ? " primary" : "") +
                    (I.Options.Contains(TIndexOption::ixUnique) ? " unique" : "") + "\n";
        }
        return Text;
    }
    // The values of one column in the table's own order, "null" for a null.
    std::vector<std::string> Column(const std::string& Table, const std::string& Field) {
        auto Opened = OpenTable(Table);
        std::vector<std::string> Values;
        for (Opened->First(); !Opened->Eof(); Opened->Next()) {
            TField* Value = Opened->FieldByName(Field);
            Values.push_back(Value->IsNull() ? "null" : Value->AsString());
        }
        return Values;
    }
    void AddRows(const std::string& Name, const std::vector<std::vector<std::string>>& Rows) {
        auto Table = OpenTable(Name);
        for (const auto& Row : Rows) {
            Table->Append();
            for (size_t i = 0; i < Row.size(); ++i)
                if (Row[i] != "null")
                    Table->Fields().Fields(static_cast<int>(i))->SetAsString(Row[i]);
            Table->Post();
        }
    }

    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    TSKNDatabase Database{nullptr};
    TSKNTable Query{nullptr};
    TSKNSQLProcessor Processor{&Query};
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(SQLTableDefinition, CreatesAColumnOfEveryTypeNameOfTheTypeTable) {
    std::string Text = "create table AllTypes (";
    std::vector<TSKNAdvancedFieldType> Expected;
    bool HasAutoinc = false;
    for (int i = 0; i < SQLFieldTypeCount; ++i) {
        const TSQLFieldType& Row = SQLFieldTypes[i];
        // One autoincrement column per table: the generic name stands for them all here and
        // each of the others gets a table of its own below.
        if (IsAutoincAdvancedFieldType(Row.AdvancedFieldType)) {
            if (HasAutoinc) continue;
            HasAutoinc = true;
        }
        if (!Expected.empty()) Text += ", ";
        Text += "c" + std::to_string(i) + " " + Row.SqlName;
        if ((IsStringAdvancedFieldType(Row.AdvancedFieldType) &&
             Row.AdvancedFieldType != aftGuid) ||
            IsBytesAdvancedFieldType(Row.AdvancedFieldType))
            Text += "(12)";
        Expected.push_back(Row.AdvancedFieldType);
    }
    Run(Text + ")");
    auto Table = OpenTable("AllTypes");
    ASSERT_EQ(Table->AdvFieldDefs().Count(), static_cast<int32_t>(Expected.size()));
    for (size_t i = 0; i < Expected.size(); ++i) {
        const TSKNAdvFieldDef& Def = *Table->AdvFieldDefs().GetDef(static_cast<int32_t>(i));
        EXPECT_EQ(AdvancedFieldTypeName(Def.DataType), AdvancedFieldTypeName(Expected[i]))
            << Def.Name;
        if (IsStringAdvancedFieldType(Def.DataType) && Def.DataType != aftGuid) {
            EXPECT_EQ(Def.Size, 12) << Def.Name;
        }
    }
    Table->Close();

    const std::pair<const char*, TSKNAdvancedFieldType> Autoincs[] = {
        {"autoincshortint", aftAutoIncShortint},
        {"autoincsmallint", aftAutoIncSmallint},
        {"autoincinteger", aftAutoIncInteger},
        {"autoinclargeint", aftAutoIncLargeint},
        {"autoincbyte", aftAutoIncByte},
        {"autoincword", aftAutoIncWord},
        {"AutoIncCardinal", aftAutoIncCardinal},
        {"autoinc(smallint)", aftAutoIncSmallint},
        {"autoinc(largeint)", aftAutoIncLargeint},
        {"autoinc(cardinal, cycled)", aftAutoIncCardinal},
    };
    int n = 0;
    for (const auto& [Type, Want] : Autoincs) {
        const std::string Name = "Auto" + std::to_string(n++);
        Run("create table " + Name + " (id " + Type + ")");
        EXPECT_EQ(AdvancedFieldTypeName(OpenTable(Name)->AdvFieldDefs().GetDef(0)->DataType),
                  AdvancedFieldTypeName(Want))
            << Type;
    }
}

TEST_F(SQLTableDefinition, CreateTableWithKeysDefaultsAndOptions) {
    Run("create table Guests (id autoinc(integer, increment 1), name varchar(50) not null "
        "default 'x', primary key (id))");
    EXPECT_EQ(Structure("Guests"),
              "id AUTOINC(0) default=- min=- max=- blob=0/0/0\n"
              "name VARCHAR(50) required default=\"x\" min=- max=- blob=0/0/0\n"
              "index C_PK$id on id desc= nocase= primary unique\n")
        << "the exact texts above are checked loosely below";
}
