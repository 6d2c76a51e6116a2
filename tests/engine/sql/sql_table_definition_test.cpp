// The table and index definition statements run through the statement processor on a database
// file: CREATE TABLE with every column type and option, the definition-list errors, DEFAULT
// values typed by their literal, ALTER TABLE keeping records and the other indexes, CREATE and
// DROP INDEX, TRUNCATE, DROP TABLE, RENAME, and the table's SQL export run back through them.

#include "engine/sql/sql_table_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "code_page_scope.h"
#include "engine/components/engine_error.h"
#include "engine/components/table.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/os/text.h"
#include "sql_test_support.h"

namespace {

// Fixture over a database file named Hotel. Tests send statements through the base class's Run and
// RunCode. They then check what the statements left behind by opening the named table again with
// the helpers below, rather than by reading what the statement answered.
class SQLTableDefinition : public TSQLFileTest {
protected:
    // The named table, open; its extended definitions hold its structure.
    std::unique_ptr<TSKNTable> OpenTable(const std::string& Name) {
        // The caller owns the returned table. Each helper opens a new one, so it sees the table as
        // the last statement left it and not as an earlier open saw it.
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetDatabaseName("Hotel");
        Table->SetTableName(Name);
        Table->Open();
        // Index definitions are updated after opening because Structure reads AdvIndexDefs, and
        // the indexes a statement made must be there.
        Table->UpdateIndexDefs();
        return Table;
    }
    // Checks by name without opening, so it can be asked about a table that a failing statement
    // must not have made.
    bool TableExists(const std::string& Name) {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName("Hotel");
        Table.SetTableName(Name);
        // Only the Hotel database is asked. Tables in memory or in another file need table objects
        // of their own, as StatementsOnATableOfAnotherFileOrOfMemory builds.
        return Table.Exists();
    }
    // One line per column and per index with every property a definition statement sets.
    std::string Structure(const std::string& Name) {
        // Example line: floor BYTE(0) required default=- min=0 max=12 blob=102400/0/0. A null
        // default, minimum or maximum prints as "-", and " required" appears only for a required
        // column.
        auto Table = OpenTable(Name);
        std::string Text;
        TSKNAdvFieldDefs& Fields = Table->AdvFieldDefs();
        // Columns are written in definition order, so comparing the whole string also checks where
        // a column stands.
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
        // Index lines follow all column lines. Fields and the desc and nocase lists print as the
        // definition holds them, for example "index ByCode on code;floor desc=code nocase=code
        // unique".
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
        // No index name is set, so the values come in the table's own record order, which the
        // tests rely on when they compare ordered lists.
        auto Opened = OpenTable(Table);
        std::vector<std::string> Values;
        for (Opened->First(); !Opened->Eof(); Opened->Next()) {
            TField* Value = Opened->FieldByName(Field);
            // IsNull is tested first so that a null reads "null" and stays apart from an empty
            // text.
            Values.push_back(Value->IsNull() ? "null" : Value->AsString());
        }
        return Values;
    }
    // Appends through the table component rather than SQL, so a record the column rules refuse
    // (required, range, unique) throws at Post. A value "null", or a row shorter than the table,
    // leaves those fields unset so their defaults apply. An empty row sets nothing.
    void AddRows(const std::string& Name, const std::vector<std::vector<std::string>>& Rows) {
        auto Table = OpenTable(Name);
        for (const auto& Row : Rows) {
            Table->Append();
            for (size_t i = 0; i < Row.size(); ++i)
                if (Row[i] != "null")
                    Table->Fields().Fields(static_cast<int>(i))->SetAsString(Row[i]);
            // A refused record throws here, and the rows after it in Rows are not added.
            Table->Post();
        }
    }
};

using TDefinitionLines = std::vector<std::string>;

}  // namespace

// Builds one CREATE TABLE with a column for each row of SQLFieldTypes. It then checks that each
// column came out with that row's advanced type, in the same order.
TEST_F(SQLTableDefinition, CreatesAColumnOfEveryTypeNameOfTheTypeTable) {
    std::string Text = "create table AllTypes (";
    std::vector<TSKNAdvancedFieldType> Expected;
    bool HasAutoinc = false;
    // Columns are named c plus the row index, so a skipped autoincrement row leaves a gap in the
    // names but not in Expected.
    for (int i = 0; i < SQLFieldTypeCount; ++i) {
        const TSQLFieldType& Row = SQLFieldTypes[i];
        // One autoincrement column per table: the generic name stands for them all here and
        // each of the others gets a table of its own below.
        if (IsAutoincAdvancedFieldType(Row.AdvancedFieldType)) {
            // Only the first autoincrement row of the type table goes into AllTypes. A second
            // autoincrement column in the same table would not be one of its types.
            if (HasAutoinc) continue;
            HasAutoinc = true;
        }
        // Expected also counts the columns already written, so the comma goes before every column
        // but the first.
        if (!Expected.empty()) Text += ", ";
        Text += "c" + std::to_string(i) + " " + Row.SqlName;
        // String types other than GUID, and byte types, take a length, so they get 12. GUID is
        // left without one.
        if ((IsStringAdvancedFieldType(Row.AdvancedFieldType) &&
             Row.AdvancedFieldType != aftGuid) ||
            IsBytesAdvancedFieldType(Row.AdvancedFieldType))
            Text += "(12)";
        // Expected stays in step with the columns written, which is what the assertion below
        // compares by index.
        Expected.push_back(Row.AdvancedFieldType);
    }
    Run(Text + ")");
    auto Table = OpenTable("AllTypes");
    // ASSERT rather than EXPECT stops the test before the loop indexes definitions that are not
    // there.
    ASSERT_EQ(Table->AdvFieldDefs().Count(), static_cast<int32_t>(Expected.size()));
    for (size_t i = 0; i < Expected.size(); ++i) {
        const TSKNAdvFieldDef& Def = *Table->AdvFieldDefs().GetDef(static_cast<int32_t>(i));
        EXPECT_EQ(AdvancedFieldTypeName(Def.DataType), AdvancedFieldTypeName(Expected[i]))
            << Def.Name;
        // The length is checked only for the string types written with (12). Byte types are
        // written with it but their size is not compared here.
        if (IsStringAdvancedFieldType(Def.DataType) && Def.DataType != aftGuid) {
            EXPECT_EQ(Def.Size, 12) << Def.Name;
        }
    }
    Table->Close();

    // Each autoincrement spelling gets a table of its own, from the fixed-size names to the
    // generic autoinc(type) with options such as cycled.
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
    // n makes the table names Auto0, Auto1 and so on, one per spelling, so no two CREATE
    // statements clash.
    int n = 0;
    for (const auto& [Type, Want] : Autoincs) {
        const std::string Name = "Auto" + std::to_string(n++);
        Run("create table " + Name + " (id " + Type + ")");
        EXPECT_EQ(AdvancedFieldTypeName(OpenTable(Name)->AdvFieldDefs().GetDef(0)->DataType),
                  AdvancedFieldTypeName(Want))
            << Type;
    }
}

// The key and NOT NULL are given as table elements and column options. Structure then shows them
// as the primary index and the required flag.
TEST_F(SQLTableDefinition, CreateTableWithKeysDefaultsAndOptions) {
    Run("create table Guests (id autoinc(integer, increment 1), name varchar(50) not null "
        "default 'x', primary key (id))");
    // Every column without blob options shows blob=102400/0/0, and columns of a type without a
    // length show size 0. The primary key index is named C_PK$ followed by the column.
    EXPECT_EQ(Structure("Guests"),
              "id AUTOINC(0) default=- min=- max=- blob=102400/0/0\n"
              "name STRING(50) required default=\"x\" min=- max=- blob=102400/0/0\n"
              "index C_PK$id on id desc= nocase= primary\n");
    // Both values are left unset: the autoincrement column fills itself and name takes its
    // default.
    AddRows("Guests", {{"null", "null"}});
    EXPECT_EQ(Column("Guests", "name"), TDefinitionLines{"x"})
        << "a quoted default is the text itself";

    // Mixes keys written on a column (primary key, unique), range options, blob options and two
    // index elements: one unnamed and one named unique with desc and nocase.
    Run("create table Rooms (no smallint primary key, floor byte not null minvalue 0 "
        "maxvalue 12, code char(4) unique, rate currency default 99 nominvalue, "
        "note memo blobblocksize 4096 blobcompressionalgorithm zlib blobcompressionmode 5, "
        "photo blob null, index (floor), unique index ByCode (code desc nocase, floor))");
    // Index order is the primary index, then the column's unique index (C_Unique$code), then the
    // elements in written order. The unnamed index on floor gets the name i$floor.
    EXPECT_EQ(Structure("Rooms"),
              "no SMALLINT(0) default=- min=- max=- blob=102400/0/0\n"
              "floor BYTE(0) required default=- min=0 max=12 blob=102400/0/0\n"
              "code CHAR(4) default=- min=- max=- blob=102400/0/0\n"
              "rate CURRENCY(0) default=99 min=- max=- blob=102400/0/0\n"
              "note MEMO(0) default=- min=- max=- blob=4096/1/5\n"
              "photo BLOB(0) default=- min=- max=- blob=102400/0/0\n"
              "index C_PK$no on no desc= nocase= primary\n"
              "index C_Unique$code on code desc= nocase= unique\n"
              "index i$floor on floor desc= nocase=\n"
              "index ByCode on code;floor desc=code nocase=code unique\n");
    // floor 12 equals MAXVALUE 12 and is accepted, so the bound is inclusive. This row must stand
    // for the refusals below to mean anything.
    AddRows("Rooms", {{"1", "12", "A1"}});
    EXPECT_ANY_THROW(AddRows("Rooms", {{"2", "13", "A2"}})) << "beyond MAXVALUE";
    EXPECT_ANY_THROW(AddRows("Rooms", {{"3", "null", "A3"}})) << "NOT NULL";
    // A1 already belongs to the first row, so the unique index over code refuses the fourth row.
    EXPECT_ANY_THROW(AddRows("Rooms", {{"4", "1", "A1"}})) << "UNIQUE";
    // Only the first row was stored. Its rate was not given, so the default 99 fills it.
    EXPECT_EQ(Column("Rooms", "rate"), TDefinitionLines{"99"});
}

TEST_F(SQLTableDefinition, ExistingTablesAndIfNotExists) {
    Run("create table t (a integer)");
    std::string Message;
    // Without IF NOT EXISTS, an existing table name fails with its own code and a message naming
    // the table.
    EXPECT_EQ(RunCode("create table t (b integer)", &Message), ecDDLTableExists);
    EXPECT_NE(Message.find("Cannot create table. Table 't' already exists"), std::string::npos);
    // IF NOT EXISTS leaves the existing table as it was: Structure still shows column a, not b.
    Run("create table if not exists t (b integer)");
    EXPECT_EQ(Structure("t"), "a INTEGER(0) default=- min=- max=- blob=102400/0/0\n");
    Run("create table if not exists u (b integer)");
    EXPECT_TRUE(TableExists("u"));

    // One text can carry several statements separated by ';'.
    Run("drop table nosuch; drop table if exists nosuch");
    Run("drop table u");
    EXPECT_FALSE(TableExists("u"));
    EXPECT_TRUE(TableExists("t"));
    // The parser accepts the repeated column, the table component refuses it, and the statement
    // answers with its own create-failed code.
    EXPECT_EQ(RunCode("create table v (a integer, a integer)"), ecDDLCreateTableFailed)
        << "a failure of the table component comes under the statement's code";
    // The refused create leaves no table behind.
    EXPECT_FALSE(TableExists("v"));
}

TEST_F(SQLTableDefinition, DefinitionErrorsNameTheirToken) {
    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;  // a part of the message; nullptr: not checked
    };
    // Messages are matched as a substring anywhere in the text, not as a prefix.
    const TCase Cases[] = {
        {"create table t (a int)", ecDDLFieldTypeUnknown, "Unknown field type 'int' at line 1"},
        {"create table t (a numeric)", ecDDLFieldTypeUnknown, nullptr},
        {"create table t (a integer) extra", ecDDLTrailingToken,
         "Unexpected token 'extra' found at line 1, column 28"},
        {"create table t (a integer collate nocase)", ecDDLColumnOptionUnexpected,
         "')' or ',' symbol expected, but 'collate' found"},
        {"create table t (a integer references u)", ecDDLColumnOptionUnexpected,
         "but 'references' found"},
        {"create table t (a integer autoincrement)", ecDDLColumnOptionUnexpected,
         "but 'autoincrement' found"},
        {"create table t (a integer not null 5)", ecDDLColumnOptionUnexpected, "but '5' found"},
        {"create table", ecDDLCreateTableBlank, "Blank SQL command"},
        {"create table t a integer", ecDDLListOpenExpected,
         "Token '(' expected, but 'integer' found at line 1, column 18"},
        {"create table if x t (a integer)", ecDDLCreateTableNotExpected, "Token 'NOT' expected"},
        {"create table if not x t (a integer)", ecDDLCreateTableExistsExpected, nullptr},
        {"create table t (5 integer)", ecDDLFieldNameExpected, nullptr},
        {"create table t (a 5)", ecDDLFieldTypeExpected, nullptr},
        {"create table t (a varchar)", ecDDLLengthOpenExpected, nullptr},
        {"create table t (a varchar(x))", ecDDLLengthExpected, nullptr},
        {"create table t (a varchar(99999999999))", ecDDLLengthExpected, nullptr},
        {"create table t (a varchar(5 x))", ecDDLLengthCloseExpected, nullptr},
        {"create table t (a integer not table)", ecDDLNullAfterNotExpected,
         "'NULL' expected (for NOT NULL), but 'table' found"},
        {"create table t (a integer not x)", ecDDLNotNullUnexpectedEnd, nullptr},
        {"create table t (a integer default)", ecDDLDefaultNotParsed, nullptr},
        {"create table t (a integer default 1 default 2)", ecDDLDefaultDeclaredTwice,
         "default value for column 'a' declared twice"},
        {"create table t (a integer default ,)", ecDDLDefaultNotParsed, nullptr},
        {"create table t (a autoinc(varchar))", ecDDLAutoincTypeUnsupported,
         "Unsupported Autoinc DataType (varchar)"},
        {"create table t (a autoincsmallint(integer))", ecDDLAutoincOptionUnexpected, nullptr},
        {"create table t (a autoinc(increment x))", ecDDLAutoincIntegerExpected, nullptr},
        {"create table t (a autoinc(increment 99999999999999999999))",
         ecDDLAutoincIntegerOutOfRange, nullptr},
        {"create table t (a memo blobcompressionalgorithm lzw)", ecDDLCompressionAlgorithmUnknown,
         nullptr},
        {"create table t (a memo blobblocksize x)", ecDDLBlobOptionIntegerExpected, nullptr},
        {"create table t (a integer minvalue x)", ecDDLRangeValueExpected, nullptr},
        {"create table t (a integer, unique x)", ecDDLIndexKeywordExpected, nullptr},
        {"create table t (a integer, unique key (a))", ecDDLIndexKeywordWrong, nullptr},
        {"create table t (a integer, index 5 (a))", ecDDLIndexNameExpected, nullptr},
        {"create table t (a integer, index (5))", ecDDLIndexFieldNameExpected, nullptr},
        {"create table t (a integer, index (a b))", ecDDLIndexFieldNameExpected, "but 'b' found"},
        {"create table t (a integer, primary key (a) b integer)", ecDDLElementEndExpected, nullptr},
        {"drop table", ecDDLDropTableBlank, nullptr},
        {"drop table if t", ecDDLDropTableExistsExpected, "Token 'EXISTS' expected, but 't'"},
        {"drop table t password 'p' x", ecDDLTrailingToken, nullptr},
        {"truncate", ecDDLTruncateBlank, nullptr},
        {"truncate table", ecDDLTruncateBlank, nullptr},
        {"alter table", ecDDLAlterTableBlank, nullptr},
        {"alter table t select", ecDDLAlterActionKeywordExpected,
         "ADD, DROP or MODIFY keyword expected, but 'select' found"},
        {"alter table t as x 5", ecDDLAlterActionExpected, nullptr},
        {"alter table t rename column a b", ecDDLRenameToExpected, "Token 'TO' expected"},
        {"alter table t add (if x a integer)", ecDDLColumnNotExpected, nullptr},
        {"alter table t add (if not x a integer)", ecDDLColumnExistsExpected, nullptr},
        {"rename t as x y", ecDDLRenameTableToExpected, "Token 'TO' expected, but 'y'"},
        {"create unique x", ecDDLIndexKeywordExpected, nullptr},
        {"create unique table", ecDDLIndexKeywordWrong, nullptr},
        {"create index 5 on t (a)", ecDDLIndexNameExpected, nullptr},
        {"create index ix 5", ecDDLOnKeywordExpected, nullptr},
        {"create index ix from t (a)", ecDDLOnKeywordWrong, nullptr},
        {"create index ix on t as x y", ecDDLIndexListOpenExpected, nullptr},
        {"create index ix on t (5)", ecDDLIndexFieldNameExpected, nullptr},
        {"create index ix on t (password x)", ecDDLIndexPasswordExpected, nullptr},
        {"create index ix on t (password 'p' x)", ecDDLIndexPasswordEndExpected, nullptr},
        {"drop index", ecDDLDropIndexUnexpectedEnd, nullptr},
        {"drop index f.t.", ecDDLDropIndexNameMissing, nullptr},
        {"drop index ix", ecDDLDropIndexTableMissing,
         "Table name expected, but 'ix' found at line 1"},
        {"drop index f.t.ix password x", ecDDLDropIndexPasswordExpected, nullptr},
    };
    // Each case runs on its own, and its code is compared exactly.
    for (const TCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(RunCode(Case.Text, &Message), Case.Code) << Case.Text << ": " << Message;
        if (Case.Message) {
            EXPECT_NE(Message.find(Case.Message), std::string::npos)
                << Case.Text << ": " << Message;
        }
    }
    // Every case names t, including one that is complete up to a trailing token. A table t here
    // would mean a statement made its table before failing.
    EXPECT_FALSE(TableExists("t")) << "no failing statement made its table";
}

// A DEFAULT literal keeps its own type; the token after it plays no part.
TEST_F(SQLTableDefinition, ADefaultLiteralKeepsItsOwnType) {
    // Each DEFAULT uses a different literal: a number for a text column, NULL, an integer, a
    // decimal, a quoted text with doubled and double quotes, CURRENT_DATE, and an expression.
    Run("create table d (a varchar(10) default 5 null, b integer default null, "
        "c largeint default 5, e double default 1.5, f varchar(10) default 'it''s \"so\"', "
        "g date default current_date, h integer default 2*3, k integer)");
    auto Table = OpenTable("d");
    TSKNAdvFieldDefs& Defs = Table->AdvFieldDefs();
    // The number 5 becomes the text "5". The NULL after it is read as the column's nullability,
    // not as a second default.
    EXPECT_EQ(Defs.Find("a")->DefaultValue.AsAnsiString(), "5") << "not the NULL after it";
    // That trailing NULL leaves the column optional.
    EXPECT_FALSE(Defs.Find("a")->Required);
    EXPECT_TRUE(Defs.Find("b")->DefaultValue.IsNull());
    EXPECT_EQ(Defs.Find("c")->DefaultValue.AsInt64(), 5);
    EXPECT_DOUBLE_EQ(Defs.Find("e")->DefaultValue.AsDouble(), 1.5);
    // The expression 2*3 is kept as its value 6, not as text.
    EXPECT_EQ(Defs.Find("h")->DefaultValue.AsInt64(), 6);
    Table->Close();

    // An empty row sets no field, so every column shows the default it was given.
    AddRows("d", {{}});
    EXPECT_EQ(Column("d", "a"), TDefinitionLines{"5"});
    EXPECT_EQ(Column("d", "b"), TDefinitionLines{"null"});
    EXPECT_EQ(Column("d", "e"), TDefinitionLines{"1.5"});
    // The doubled quote in the literal becomes one quote, and the double quotes are kept as
    // written.
    EXPECT_EQ(Column("d", "f"), TDefinitionLines{"it's \"so\""});
    // Only non-null is checked, because the value depends on the day the test runs.
    EXPECT_NE(Column("d", "g"), TDefinitionLines{"null"}) << "today";
    EXPECT_EQ(Column("d", "h"), TDefinitionLines{"6"});
}

TEST_F(SQLTableDefinition, AlterTableKeepsTheRecordsAndTheOtherIndexes) {
    Run("create table t (a integer, b varchar(10), c integer, primary key (a), index ib (b), "
        "unique index ic (c))");
    // Row 3 leaves b null, which the null entries of the later column checks depend on.
    AddRows("t", {{"1", "one", "10"}, {"2", "two", "20"}, {"3", "null", "30"}});

    // Adds a column with a default and a descending index in one list.
    Run("alter table t add (d integer default 7, index id (d desc))");
    EXPECT_EQ(Column("t", "b"), (TDefinitionLines{"one", "two", "null"}));
    EXPECT_EQ(Column("t", "d"), (TDefinitionLines{"7", "7", "7"}))
        << "the records take the new default";
    // The three original indexes are unchanged, and the new one shows desc=d for its descending
    // column.
    EXPECT_EQ(Structure("t"),
              "a INTEGER(0) default=- min=- max=- blob=102400/0/0\n"
              "b STRING(10) default=- min=- max=- blob=102400/0/0\n"
              "c INTEGER(0) default=- min=- max=- blob=102400/0/0\n"
              "d INTEGER(0) default=7 min=- max=- blob=102400/0/0\n"
              "index C_PK$a on a desc= nocase= primary\n"
              "index ib on b desc= nocase=\n"
              "index ic on c desc= nocase= unique\n"
              "index id on d desc=d nocase=\n");

    std::string Message;
    // Adding a column that exists fails with the alter code. The message wraps the component's own
    // refusal.
    EXPECT_EQ(RunCode("alter table t add (b varchar(10))", &Message), ecDDLAlterTableFailed);
    EXPECT_NE(Message.find("Error altering table: 'Field by name 'b' already exists"),
              std::string::npos)
        << Message;
    // IF NOT EXISTS skips b but still adds e from the same list, so the statement does not fail as
    // the one above did.
    Run("alter table t add (if not exists b varchar(10), e varchar(5))");
    EXPECT_EQ(Column("t", "e"), (TDefinitionLines{"null", "null", "null"}));

    // b is widened to 20 and given a default, and c becomes largeint. The checks below show the
    // records and index ib survive the change.
    Run("alter table t modify (b varchar(20) default 'n', c largeint)");
    const std::string Modified = Structure("t");
    EXPECT_NE(Modified.find("b STRING(20) default=\"n\""), std::string::npos) << Modified;
    EXPECT_NE(Modified.find("c LARGEINT(0)"), std::string::npos) << Modified;
    EXPECT_NE(Modified.find("index ib on b"), std::string::npos) << Modified;
    EXPECT_EQ(Column("t", "b"), (TDefinitionLines{"one", "two", "null"}));
    EXPECT_EQ(Column("t", "c"), (TDefinitionLines{"10", "20", "30"}));
    // Modifying a column the table lacks is refused with the same alter code.
    EXPECT_EQ(RunCode("alter table t modify (zz integer)", &Message), ecDDLAlterTableFailed);
    EXPECT_NE(Message.find("Field 'zz' not found"), std::string::npos) << Message;

    // Dropping c also drops the unique index ic built over it, while ib stays.
    Run("alter table t drop column c");
    const std::string Dropped = Structure("t");
    EXPECT_EQ(Dropped.find("c LARGEINT"), std::string::npos) << Dropped;
    EXPECT_EQ(Dropped.find("index ic"), std::string::npos) << "its index went with it";
    EXPECT_NE(Dropped.find("index ib on b"), std::string::npos) << Dropped;
    // A parenthesised list drops several columns.
    Run("alter table t drop (d, e)");
    // The rename reaches index ib, which afterwards shows "on name".
    Run("alter table t rename column b to name");
    EXPECT_EQ(Structure("t"),
              "a INTEGER(0) default=- min=- max=- blob=102400/0/0\n"
              "name STRING(20) default=\"n\" min=- max=- blob=102400/0/0\n"
              "index C_PK$a on a desc= nocase= primary\n"
              "index ib on name desc= nocase=\n");
    EXPECT_EQ(Column("t", "name"), (TDefinitionLines{"one", "two", "null"}));

    // Renames t to u by ALTER TABLE, then by both RENAME forms, u to v and v to w; w still holds
    // the three records.
    Run("alter table t rename to u");
    EXPECT_FALSE(TableExists("t"));
    Run("rename table u to v; rename v to w");
    EXPECT_EQ(Column("w", "a"), (TDefinitionLines{"1", "2", "3"}));
    // A missing table answers with the same alter code as a change the component refuses.
    EXPECT_EQ(RunCode("alter table nosuch add (x integer)"), ecDDLAlterTableFailed);
}

// Without COLUMN or '(' the first name after DROP is a column to drop, not a word passed over.
TEST_F(SQLTableDefinition, AlterTableDropWithoutColumnDropsEveryNamedColumn) {
    Run("create table t (a integer, b integer, c integer)");
    // Without COLUMN or parentheses, both b and c are taken as columns to drop. Structure shows
    // only a left.
    Run("alter table t drop b, c");
    EXPECT_EQ(Structure("t"), "a INTEGER(0) default=- min=- max=- blob=102400/0/0\n");
}

TEST_F(SQLTableDefinition, CreateAndDropIndexTruncateAndDrop) {
    Run("create table t (a integer, b varchar(10))");
    AddRows("t", {{"2", "Bea"}, {"1", "al"}, {"3", "Cy"}});
    // ix is unique over a descending and b case-insensitive. iy writes asc and case, which leave
    // its desc and nocase lists empty.
    Run("create unique index ix on t (a desc, b nocase); create index iy on t (b asc case)");
    // The substring from the first "index" skips the column lines and keeps only the index lines.
    EXPECT_EQ(Structure("t").substr(Structure("t").find("index")),
              "index ix on a;b desc=a nocase=b unique\n"
              "index iy on b desc= nocase=\n");
    // Rows were added as 2, 1, 3. Under ix, where a is descending, the first record is the one
    // with a = 3.
    auto Table = OpenTable("t");
    Table->SetIndexName("ix");
    Table->First();
    EXPECT_EQ(Table->FieldByName("a")->AsString(), "3") << "descending";
    Table->Close();

    // An index is named by its table: table.index.
    Run("drop index t.ix");
    EXPECT_EQ(Structure("t").substr(Structure("t").find("index")), "index iy on b desc= nocase=\n");
    // Dropping a missing index gives a nonzero code; which code is not checked.
    EXPECT_NE(RunCode("drop index t.nosuch"), 0);

    // TRUNCATE empties the table but keeps its columns and indexes. Both the TABLE and the short
    // form are tried.
    Run("truncate table t");
    EXPECT_TRUE(Column("t", "a").empty());
    EXPECT_NE(Structure("t").find("index iy"), std::string::npos) << "the structure stays";
    AddRows("t", {{"5", "e"}});
    Run("truncate t");
    EXPECT_TRUE(Column("t", "a").empty());
    // A missing table gives the truncate code.
    EXPECT_EQ(RunCode("truncate nosuch"), ecDDLTruncateFailed);

    Run("drop table t");
    EXPECT_FALSE(TableExists("t"));
}

TEST_F(SQLTableDefinition, StatementsOnATableOfAnotherFileOrOfMemory) {
    const std::string Other = Dir.File("archive.skn");
    {
        TSKNDatabase Archive(nullptr);
        Archive.SetDatabaseName("Archive");
        Archive.SetDatabaseFileName(Other);
        Archive.CreateDatabase();
    }
    // A quoted file path before the table name puts the table in that file, not in Hotel.
    Run("create table '" + Other + "'.Old (a integer)");
    Run("create index ia on '" + Other + "'.Old (a)");
    EXPECT_FALSE(TableExists("Old"));
    // A second database component named Archive points at the file, so a table object can open Old
    // through it.
    TSKNDatabase Archive(nullptr);
    Archive.SetDatabaseName("Archive");
    Archive.SetDatabaseFileName(Other);
    TSKNTable Table(nullptr);
    Table.SetDatabaseName("Archive");
    Table.SetTableName("Old");
    EXPECT_TRUE(Table.Exists());
    Table.Open();
    Table.UpdateIndexDefs();
    EXPECT_NE(Table.AdvIndexDefs().Find("ia"), nullptr);
    Table.Close();
    // A table in another file is addressed as 'path'.table, and its index as 'path'.table.index.
    Run("drop index '" + Other + "'.Old.ia; drop table '" + Other + "'.Old");
    EXPECT_FALSE(Table.Exists());

    // The memory keyword sends both the create and the alter to an in-memory table.
    Run("create table memory Scratch (a integer, index ia (a)); alter table memory Scratch add "
        "(b integer)");
    EXPECT_FALSE(TableExists("Scratch"));
    TSKNTable Memory(nullptr);
    // The memory table is opened by name with no database name set.
    Memory.SetInMemory(true);
    Memory.SetTableName("Scratch");
    Memory.Open();
    EXPECT_NE(Memory.FindField("b"), nullptr);
    Memory.Close();
    Run("drop table memory Scratch");
    EXPECT_FALSE(Memory.Exists());
}

// The table's SQL export, run back through the statements, makes the same table again.
TEST_F(SQLTableDefinition, ExportedStructureRecreatesTheSameTable) {
    // The table uses a quoted name with a space, a quoted keyword as a column, and each kind of
    // default, bound, blob option and index option that Structure prints.
    Run("create table \"Guest List\" (id autoinc primary key, name varchar(40) not null "
        "default 'it''s', wide widestring(8), code char(3) unique, floor byte minvalue 1 "
        "maxvalue 9, rate currency default 12.5, stay float default 1.5 minvalue -2 maxvalue 1e3, "
        "since date default current_date, born date default date '2000-01-31' minvalue date "
        "'1900-01-01' "
        "maxvalue date '2100-12-31', seen timestamp "
        "default timestamp '2026-12-13 01:02:03', at time default time '12:30:00', ok boolean "
        "default true, "
        "note memo blobcompressionalgorithm zlib blobcompressionmode 6 blobblocksize 2048, "
        "photo graphic, raw varbytes(16), tag guid, big largeint default -5, "
        "\"order\" integer, index ByName (name nocase, floor desc), index (\"order\"))");
    // Before is compared whole, so column order, types, defaults, bounds, blob settings and index
    // options all have to come back the same.
    const std::string Before = Structure("Guest List");
    TSKNTable Table(nullptr);
    Table.SetDatabaseName("Hotel");
    Table.SetTableName("Guest List");
    // Blob settings are switched on because the note column's block size, algorithm and mode are
    // part of Before.
    Table.ExportToSqlOptions().BlobSettings = true;
    const std::string Text = Table.ExportToSQL();
    // Date defaults and bounds must appear in the export as DATE literals.
    EXPECT_NE(Text.find("born DATE DEFAULT DATE '2000-01-31' MINVALUE DATE '1900-01-01' "
                        "MAXVALUE DATE '2100-12-31'"),
              std::string::npos)
        << Text;
    // The exported text is run over the table as it stands, and the structure afterwards is
    // compared with Before.
    Run(Text);
    EXPECT_EQ(Structure("Guest List"), Before) << Text;
}

// With its records: the export's INSERTs fill the recreated table with the same values.
TEST_F(SQLTableDefinition, ExportedStructureAndDataRecreateTheSameRecords) {
    Run("create table Stays (id integer primary key, guest varchar(20) default 'n', "
        "arrival date, at time, seen timestamp, paid boolean, rate currency, nights smallint, "
        "note memo, scan blob, code bytes(2))");
    // Row 1's guest holds a single quote that the export's INSERT must carry. Row 2 leaves guest
    // unset, so it takes the default 'n'.
    AddRows("Stays", {{"1", "Ann O'Neil"}, {"2", "null"}});
    {
        // Row 1 gets a value of every other type, so one record is full and one is mostly null.
        auto Table = OpenTable("Stays");
        Table->First();
        Table->Edit();
        Table->FieldByName("arrival")->SetAsDateTime(EncodeDate(2026, 3, 1));
        Table->FieldByName("at")->SetAsDateTime(EncodeTime(14, 30, 0, 0));
        Table->FieldByName("seen")->SetAsDateTime(EncodeDate(2026, 3, 1) + EncodeTime(9, 15, 7, 0));
        Table->FieldByName("paid")->SetAsBoolean(true);
        Table->FieldByName("rate")->SetAsCurrency(120.5);
        Table->FieldByName("nights")->SetAsInteger(3);
        // A newline and quotes in a memo, and zero and high bytes in the blob and bytes columns,
        // must all come back unchanged.
        Table->FieldByName("note")->SetAsString("first\nline 'q'");
        Table->FieldByName("scan")->SetAsBytes({0x00, 0xFF, 0x10});
        Table->FieldByName("code")->SetAsBytes({0xAB, 0xCD});
        Table->Post();
    }
    const std::string Before = Structure("Stays");
    std::vector<TDefinitionLines> Records;
    // The names of all eleven columns, in definition order, each read back as one list of values.
    const auto Fields = {"id",   "guest",  "arrival", "at",   "seen", "paid",
                         "rate", "nights", "note",    "scan", "code"};
    // The values are captured before the export runs. Records[i] belongs to Fields[i].
    for (const char* Field : Fields) Records.push_back(Column("Stays", Field));

    TSKNTable Table(nullptr);
    Table.SetDatabaseName("Hotel");
    Table.SetTableName("Stays");
    // Data adds the INSERT statements for the records to the exported structure.
    Table.ExportToSqlOptions().Data = true;
    const std::string Text = Table.ExportToSQL();
    Run(Text);
    EXPECT_EQ(Structure("Stays"), Before) << Text;
    // i walks Records in the same order as Fields, so each column is compared with its own
    // captured values.
    size_t i = 0;
    for (const char* Field : Fields)
        EXPECT_EQ(Column("Stays", Field), Records[i++]) << Field << "\n" << Text;
}

// A change the records cannot take is refused and leaves the table as it was.
TEST_F(SQLTableDefinition, AFailedAlterTableLeavesTheTableAsItWas) {
    Run("create table t (a integer, b varchar(10), index ib (b))");
    // Row 2 leaves b null, so b cannot become NOT NULL.
    AddRows("t", {{"1", "one"}, {"2", "null"}});
    const std::string Before = Structure("t");
    std::string Message;
    EXPECT_EQ(RunCode("alter table t modify (b varchar(10) not null)", &Message),
              ecDDLAlterTableFailed)
        << Message;
    // After the refusal, both the structure, including index ib, and the records are as before.
    EXPECT_EQ(Structure("t"), Before);
    EXPECT_EQ(Column("t", "b"), (TDefinitionLines{"one", "null"}));
    EXPECT_EQ(Column("t", "a"), (TDefinitionLines{"1", "2"}));
}

// A refusal names a column or key as the statement wrote it, in UTF-8, whatever code page the
// file stores names in: a Greek column of one letter is not one byte of the code page.
TEST_F(SQLTableDefinition, AFailedAlterTableNamesAGreekKeyInUTF8) {
    // Greek code page. Alpha holds the two UTF-8 bytes of one Greek letter, which the code page
    // stores in a single byte.
    const TCodePageScope CodePage("windows-1253");
    const std::string Alpha = "\xce\x91";
    struct TCase {
        const char* Alter;
        const char* Named;  // what the message names, Alpha standing for %s
    };
    // The unique index over Alpha is built over the repeated 5. Both alters are expected to fail
    // on it, and the expected text names the key as C_Unique$ with the column name in UTF-8.
    const std::vector<TCase> Cases = {
        {"alter table %T add (d integer)", "'C_Unique$%s'"},
        {"alter table %T modify (a largeint)", "'C_Unique$%s'"},
    };
    // The same cases run on a file table and on a memory table.
    for (const char* Kind : {"", "memory "}) {
        const std::string Table = std::string(Kind) + "t";
        Run("create table " + Table + " (a integer, " + Alpha + " integer)");
        Run("insert into " + Table + " values (1, 5), (2, 5), (3, 7)");
        Run("create unique index u" + Alpha + " on " + Table + " (" + Alpha + ")");
        for (const TCase& Case : Cases) {
            std::string Text = Case.Alter;
            // Each pattern holds %T once, so replacing the first occurrence is enough.
            Text.replace(Text.find("%T"), 2, Table);
            SCOPED_TRACE(Text);
            std::string Message;
            EXPECT_EQ(RunCode(Text, &Message), ecDDLAlterTableFailed);
            // The round trip through wide text is the check that the message is UTF-8.
            EXPECT_EQ(WideToUtf8(Utf8ToWide(Message)), Message) << "not UTF-8";
            // Format puts Alpha, as written in UTF-8, in place of %s.
            EXPECT_NE(Message.find(Format(Case.Named, {Alpha})), std::string::npos) << Message;
        }
    }
}

// A column or index name with a character the code page lacks would be kept as another name
// ("?" for the character), so two such names would be one: it is refused with an error of its
// own wherever a statement would keep it (a table made, a column or an index added or renamed),
// in a file and in memory, and nothing changes. A name the code page holds is kept as written,
// also by a rename; a table's name is kept as written under any code page.
TEST_F(SQLTableDefinition, ANameTheCodePageCannotHoldIsRefused) {
    // Western code page, which holds neither Alpha nor Beta.
    const TCodePageScope CodePage("windows-1252");
    const std::string Alpha = "\xce\x91";
    const std::string Beta = "\xce\x92";
    struct TCase {
        std::string Text;  // %T stands for the table
        int32_t Code;
    };
    // Creates use the table name tu, so a wrongly made table would be new and visible. The CREATE
    // INDEX case answers ecNameOutsideCodePage directly, not a create or alter code.
    const std::vector<TCase> Cases = {
        {"create table %Tu (" + Alpha + " integer)", ecDDLCreateTableFailed},
        {"create table %Tu (x integer, index " + Alpha + " (x))", ecDDLCreateTableFailed},
        {"alter table %T rename column b to " + Alpha, ecDDLAlterTableFailed},
        {"alter table %T add (" + Alpha + " integer)", ecDDLAlterTableFailed},
        {"alter table %T add (" + Beta + " integer)", ecDDLAlterTableFailed},
        {"alter table %T add (c integer, index " + Alpha + " (c))", ecDDLAlterTableFailed},
        {"create index " + Alpha + " on %T (a)", ecNameOutsideCodePage},
    };
    for (const char* Kind : {"", "memory "}) {
        SCOPED_TRACE(*Kind ? "memory" : "file");
        // Replaces every %T, so "%Tu" becomes tu or memory tu.
        auto Text = [&](std::string Pattern) {
            for (size_t At; (At = Pattern.find("%T")) != std::string::npos;)
                Pattern.replace(At, 2, std::string(Kind) + "t");
            return Pattern;
        };
        Run(Text("create table %T (a integer, b integer)"));
        Run(Text("create index ia on %T (a)"));
        Run(Text("insert into %T values (1, 2)"));
        // All rows, with nulls shown as "null", are compared before and after each refused
        // statement.
        auto Shown = [&] { return SQL->Select(Text("select * from %T"), "null"); };
        const TDefinitionLines Before = Shown();
        for (const TCase& Case : Cases) {
            const std::string Statement = Text(Case.Text);
            SCOPED_TRACE(Statement);
            std::string Message;
            EXPECT_EQ(RunCode(Statement, &Message), Case.Code) << Message;
            // The message quotes the refused name as written.
            EXPECT_NE(Message.find("Invalid name '\xce"), std::string::npos) << Message;
            EXPECT_EQ(Shown(), Before);
            // A query on a still finds the one row after each refusal.
            EXPECT_EQ(SQL->Select(Text("select a from %T where a = 1")), (TDefinitionLines{"1"}));
            // Structure and TableExists look only in the Hotel file, so they are checked for the
            // file table only.
            if (!*Kind) {
                EXPECT_EQ(Structure("t"),
                          "a INTEGER(0) default=- min=- max=- blob=102400/0/0\n"
                          "b INTEGER(0) default=- min=- max=- blob=102400/0/0\n"
                          "index ia on a desc= nocase=\n");
                EXPECT_FALSE(TableExists("tu"));
            }
        }
        // t is dropped so the next kind can make it again under the same name.
        Run(Text("drop table %T"));
    }
    // A table's name is not a name the code page holds: it is kept as written.
    Run("create table " + Alpha + " (a integer)");
    Run("insert into " + Alpha + " values (3)");
    Run("rename " + Alpha + " to " + Beta);
    EXPECT_EQ(SQL->Select("select a from " + Beta), (TDefinitionLines{"3"}));
    EXPECT_FALSE(TableExists(Alpha));
}

// A column renamed to a name of letters beyond ASCII that the code page holds keeps that name
// as written: the rename reads it in the code page, as a column made with it is, and the
// column is then changed and indexed by that name.
TEST_F(SQLTableDefinition, AColumnRenamedToANationalNameKeepsItAsWritten) {
    struct TCase {
        const char* CodePage;
        std::string Name;  // UTF-8
    };
    // Names are given in UTF-8: German letters under the Western code page, and Greek letters
    // under the Greek one.
    const std::vector<TCase> Cases = {
        {"windows-1252",
         "Gr\xc3\xb6\xc3\x9f"
         "e"},
        {"windows-1253", "\xce\x91\xce\xb2"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.CodePage);
        // Each case makes its own table under its own code page.
        const TCodePageScope CodePage(Case.CodePage);
        Run("create table t (a integer, b integer)");
        Run("insert into t values (1, 2)");
        Run("alter table t rename column b to " + Case.Name);
        // The renamed column shows its name exactly as the UTF-8 text wrote it.
        EXPECT_EQ(Structure("t"), "a INTEGER(0) default=- min=- max=- blob=102400/0/0\n" +
                                      Case.Name +
                                      " INTEGER(0) default=- min=- max=- blob=102400/0/0\n");
        EXPECT_EQ(Column("t", Case.Name), (TDefinitionLines{"2"}));
        // Modifying and indexing by the new name must find the column the rename produced.
        Run("alter table t modify (" + Case.Name + " largeint)");
        Run("create index i on t (" + Case.Name + ")");
        EXPECT_EQ(Structure("t"), "a INTEGER(0) default=- min=- max=- blob=102400/0/0\n" +
                                      Case.Name +
                                      " LARGEINT(0) default=- min=- max=- blob=102400/0/0\n" +
                                      "index i on " + Case.Name + " desc= nocase=\n");
        EXPECT_EQ(Column("t", Case.Name), (TDefinitionLines{"2"}));
        // Dropping t lets the next case create it again.
        Run("drop table t");
    }
}

// A unique index built over stored records lets keys that hold a null repeat, while an insert
// refuses a second one; altering the table carries such records over as they stand, in a file
// and in memory, and a key without nulls that repeats still makes the change fail.
TEST_F(SQLTableDefinition, AlterTableKeepsRecordsWhoseUniqueKeysHoldNulls) {
    struct TCase {
        const char* Name;
        // Made on t (a integer, b integer, c integer) holding the rows below.
        const char* Index;
        const char* Alter;
        bool Altered;
        // An insert the unique index refuses afterwards.
        const char* Refused;
    };
    // The first four cases repeat only keys holding a null, and the alter goes through. The last
    // repeats c = 5 without a null, and the alter fails. Each Refused insert repeats a key that is
    // already stored.
    const std::vector<TCase> Cases = {
        {"one column", "create unique index ub on %T (b)", "alter table %T add (d integer)", true,
         "insert into %T (a, b) values (5, NULL)"},
        {"two columns, one null", "create unique index ubc on %T (b, c)",
         "alter table %T add (d integer)", true, "insert into %T (a, b, c) values (5, NULL, 5)"},
        {"a column dropped", "create unique index ub on %T (b)", "alter table %T drop column c",
         true, "insert into %T (a, b) values (5, NULL)"},
        {"made by the alter", "create index ib on %T (b)",
         "alter table %T add (d integer, unique index ub (b))", true,
         "insert into %T (a, b) values (5, NULL)"},
        {"a repeated value", "create unique index uc on %T (c)", "alter table %T add (d integer)",
         false, "insert into %T (a, c) values (5, 6)"},
    };
    // b null twice, (b, c) = (null, 5) twice, c = 5 twice.
    const TDefinitionLines Stored = {"(1, NULL, 5)", "(2, NULL, 5)", "(3, 7, NULL)", "(4, 8, 6)"};
    // Every case runs on a fresh table, first in a file and then in memory.
    for (const char* Kind : {"", "memory "}) {
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Kind) + Case.Name);
            const std::string Table = std::string(Kind) + "t";
            // Each pattern holds %T once, so only the first occurrence is replaced.
            auto Text = [&](const std::string& Pattern) {
                std::string Result = Pattern;
                Result.replace(Result.find("%T"), 2, Table);
                return Result;
            };
            Run(Text("create table %T (a integer, b integer, c integer)"));
            // Each row text is appended after "values ".
            for (const std::string& Row : Stored) Run(Text("insert into %T values ") + Row);
            Run(Text(Case.Index));
            std::string Message;
            // A case that should succeed expects code 0; the last expects the alter code.
            EXPECT_EQ(RunCode(Text(Case.Alter), &Message), Case.Altered ? 0 : ecDDLAlterTableFailed)
                << Message;
            // Whether the alter succeeded or not, the four records stand as stored.
            EXPECT_EQ(SQL->Select(Text("select a, b from %T order by a"), "null"),
                      (TDefinitionLines{"1,null", "2,null", "3,7", "4,8"}));
            // Both records whose key is null are found, also through the unique index.
            TDefinitionLines Nulls = SQL->Select(Text("select a from %T where b is null"));
            // Sorted because the order depends on the path the query takes.
            std::sort(Nulls.begin(), Nulls.end());
            EXPECT_EQ(Nulls, (TDefinitionLines{"1", "2"}));
            std::string Refusal;
            // A refusal arrives as ESKNEngineError. If Run does not throw, Refusal stays empty and
            // the check below fails.
            try {
                Run(Text(Case.Refused));
            } catch (const ESKNEngineError& E) {
                Refusal = E.ErrorMessage();
            }
            EXPECT_NE(Refusal.find("Constraint unique"), std::string::npos) << Refusal;
            // Dropping t lets the next case rebuild it from scratch.
            Run(Text("drop table %T"));
        }
    }
}

// A unique index built over stored records takes them as they stand, also where a key without
// a null repeats; a seek of such a key then finds every record that holds it (a point query,
// the same statement run again, a join that seeks the index), in memory and in a file, also
// once the file is opened again, while new keys that are taken are still refused.
TEST_F(SQLTableDefinition, AUniqueIndexBuiltOverRepeatedKeysFindsEveryRecordOfAKey) {
    for (const char* Kind : {"", "memory "}) {
        SCOPED_TRACE(*Kind ? "memory" : "file");
        // %T and %K become t and k, with "memory " in front for the memory pass.
        auto Text = [&](std::string Pattern) {
            for (size_t At; (At = Pattern.find("%T")) != std::string::npos;)
                Pattern.replace(At, 2, std::string(Kind) + "t");
            for (size_t At; (At = Pattern.find("%K")) != std::string::npos;)
                Pattern.replace(At, 2, std::string(Kind) + "k");
            return Pattern;
        };
        Run(Text("create table %T (a integer, c integer, d varchar(10))"));
        // c = 5 is stored twice (a = 1 and 2), c = 6 once, and c is null twice. (c, d) = (5, 'x')
        // also repeats.
        Run(
            Text("insert into %T values (1, 5, 'x'), (2, 5, 'x'), (3, 6, 'y'), (4, NULL, 'x'), "
                 "(5, NULL, 'x')"));
        Run(Text("create table %K (k integer)"));
        Run(Text("insert into %K values (5), (6), (7)"));
        // Both unique indexes are built over those repeated keys without failing.
        Run(Text("create unique index uc on %T (c)"));
        Run(Text("create unique index ucd on %T (c, d)"));
        // Results are sorted so that only which rows were found is compared, not their order.
        auto Sorted = [&](const std::string& Query) {
            TDefinitionLines Found = SQL->Select(Text(Query), "null");
            std::sort(Found.begin(), Found.end());
            return Found;
        };
        auto Check = [&](const std::string& When) {
            SCOPED_TRACE(When);
            // Every query runs twice, so a second run of the same statement must find the same
            // rows.
            for (int Round = 0; Round < 2; ++Round) {
                EXPECT_EQ(Sorted("select a from %T where c = 5"), (TDefinitionLines{"1", "2"}));
                EXPECT_EQ(Sorted("select a from %T where c = 5 and d = 'x'"),
                          (TDefinitionLines{"1", "2"}));
                EXPECT_EQ(Sorted("select a from %T where c = 6"), (TDefinitionLines{"3"}));
                // k = 5 must meet both a = 1 and a = 2, and k = 7 meets nothing.
                EXPECT_EQ(Sorted("select x.k, y.a from %K x join %T y on x.k = y.c"),
                          (TDefinitionLines{"5,1", "5,2", "6,3"}));
                EXPECT_EQ(Sorted("select x.k, y.a from %K x join %T y on y.c = x.k and "
                                 "y.d = 'x'"),
                          (TDefinitionLines{"5,1", "5,2"}));
            }
            // c = 6 is taken by a = 3. (5, 'z') is new under ucd, but c = 5 is taken under uc, so
            // both inserts are refused.
            for (const char* Taken : {"insert into %T (a, c) values (6, 6)",
                                      "insert into %T (a, c, d) values (6, 5, 'z')"}) {
                std::string Refusal;
                try {
                    Run(Text(Taken));
                } catch (const ESKNEngineError& E) {
                    Refusal = E.ErrorMessage();
                }
                EXPECT_NE(Refusal.find("Constraint unique"), std::string::npos) << Taken;
            }
            // The refused inserts left no record.
            EXPECT_EQ(Sorted("select a from %T"), (TDefinitionLines{"1", "2", "3", "4", "5"}));
        };
        Check("built");
        // The file pass only: the database is closed and opened again.
        if (!*Kind) {
            // The runner is dropped before the database closes and a new one is made after it
            // reopens, so the second Check reads the indexes as stored in the file.
            SQL.reset();
            Database.Close();
            Database.Open();
            SQL = std::make_unique<TSQLRunner>("Hotel");
            Check("the file opened again");
        }
        Run(Text("drop table %T"));
        Run(Text("drop table %K"));
    }
}
