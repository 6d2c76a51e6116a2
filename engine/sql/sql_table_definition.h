// The statements that create, change and remove tables and indexes: CREATE TABLE, DROP TABLE,
// TRUNCATE, ALTER TABLE, RENAME, CREATE [UNIQUE] INDEX and DROP INDEX. Each parses its command
// when made and carries the work out through a table component of its own, which it frees on
// every path; none of them affects rows.
// A parsed column definition marks each property the statement gave (the "new..." flags): only
// those reach the table, so ALTER TABLE ... MODIFY changes nothing it was not told to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/definitions.h"
#include "engine/sql/sql_processor.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/string_list.h"

class TSKNAdvFieldDef;
class TSKNAdvIndexDefs;

// One column definition of CREATE TABLE or ALTER TABLE ... ADD / MODIFY.
class TSQLFieldDef {
public:
    TSQLFieldDef() = default;
    TSQLFieldDef(const TSQLFieldDef&) = delete;
    TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

    // Copies the name and every property given into Def; the others stay as they are.
    void CopyTo(TSKNAdvFieldDef& Def) const;

    std::string FieldName;
    bool CreateIfNotExists = false;
    TSKNAdvancedFieldType FieldType = aftUnknown;
    int32_t Length = 0;
    bool Required = false;
    int64_t AutoincIncrement = 1;
    int64_t AutoincLastValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
    int32_t BlobBlockSize = 0;
    TCompressionAlgorithm BlobCompressionAlgorithm = caNone;
    uint8_t BlobCompressionMode = 0;
    TSKNVariant DefaultValue;
    TSKNVariant MinValue;
    TSKNVariant MaxValue;

    bool newFieldType = false;
    bool newLength = false;
    bool newRequired = false;
    bool newAutoincIncrement = false;
    bool newAutoincLastValue = false;
    bool newAutoincMinValue = false;
    bool newAutoincMaxValue = false;
    bool newAutoincCycled = false;
    bool newBlobBlockSize = false;
    bool newBlobCompressionAlgorithm = false;
    bool newBlobCompressionMode = false;
    bool newDefaultValue = false;
    bool newMinValue = false;
    bool newMaxValue = false;
};

class TSQLFieldDefs {
public:
    TSQLFieldDef* AddCreated() {
        return FDefs.emplace_back(std::make_unique<TSQLFieldDef>()).get();
    }
    int32_t GetCount() const { return static_cast<int32_t>(FDefs.size()); }
    // REQUIRES: 0 <= Index < GetCount().
    TSQLFieldDef* GetDef(int32_t Index) const { return FDefs.at(static_cast<size_t>(Index)).get(); }

private:
    std::vector<std::unique_ptr<TSQLFieldDef>> FDefs;
};

struct TSKNIndexField {
    std::string FieldName;
    bool desc = false;
    bool nocase = false;
};

// One index definition of CREATE TABLE or ALTER TABLE; IndexName is empty when not written.
struct TSKNDDLIndex {
    std::string IndexName;
    bool Unique = false;
    bool Primary = false;
    std::vector<TSKNIndexField> IndexFields;
};

// The base of the table statements: the table name with its options, the column and index
// definitions, and the table component they work through.
class TSKNDDLTableManipulation : public TSKNSQLCommand {
public:
    std::string Password;
    std::string DatabaseName;
    std::string TableName;
    std::string TableAlias;
    TSQLFieldDefs SQLFieldDefs;
    std::vector<TSKNDDLIndex> Indexes;

protected:
    using TSKNSQLCommand::TSKNSQLCommand;

    // The table name with its options, from the current token.
    void ParseTableNameOfStatement();
    // '(' element { ',' element } ')', from the current token; the lexer is left on its ')'.
    void ParseElementList();
    // The next token must be the keyword Word (30161 at the end, Code "Token 'Wanted'
    // expected..." for another token).
    void ExpectNextWord(TReservedWord Word, const char* Wanted, int32_t Code);
    // 30246 for any token after the current one.
    void CheckTrailingTokens();
    // The table component of the statement; with FillFields its extended field definitions
    // are the parsed columns.
    void OpenDDLTable(TSKNDataSet* Query, std::unique_ptr<TSKNTable>& Table, bool FillFields,
                      std::unique_ptr<TSKNDatabase>& Database);
    // Work on the statement's table component (without the parsed columns); its failures are
    // raised as Code with Message over their text.
    void RunOnDDLTable(TSKNDataSet* Query, int32_t Code, const char* Message,
                       const std::function<void(TSKNTable&)>& Work);
    // Each parsed index as an extended index definition of Defs (an index of the same name
    // is replaced).
    void AddIndexDefs(TSKNAdvIndexDefs& Defs) const;

private:
    void ParseElement();
    // PRIMARY [KEY] [name] (columns) or [UNIQUE] INDEX [name] (columns); the current token is
    // PRIMARY, UNIQUE or INDEX.
    void ParseIndexElement();
    // '(' column [ASC|DESC|CASE|NOCASE]... { ',' ... } ')' from the current '('; the lexer is
    // left after the ')'.
    void ParseIndexColumns(std::vector<TSKNIndexField>& Fields);
    void ParseColumn();
    void ParseColumnType(TSQLFieldDef& Def);
    void ParseAutoincOptions(TSQLFieldDef& Def);
    void ParseColumnOptions(TSQLFieldDef& Def);
    void ParseDefault(TSQLFieldDef& Def, bool& DefaultByExpression);
    // A MINVALUE or MAXVALUE value at the token after the current one.
    void ParseRangeValue(TSKNVariant& Value);
    // An integer for an option at the token after the current one; Code when there is none or
    // it lies outside Min..Max.
    int64_t ParseOptionInteger(int32_t Code, int64_t Min, int64_t Max);
    // A single-column index element for PRIMARY KEY or UNIQUE written after a column.
    void AddColumnIndex(const std::string& FieldName, bool Primary);
};

class TSKNDDLCreateTable : public TSKNDDLTableManipulation {
public:
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

protected:
    using TSKNDDLTableManipulation::TSKNDDLTableManipulation;
    void Parse() override;

private:
    bool FCreateIfNotExists = false;
};

class TSKNDDLDropTable : public TSKNDDLTableManipulation {
public:
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

protected:
    using TSKNDDLTableManipulation::TSKNDDLTableManipulation;
    void Parse() override;
};

class TSKNDDLTruncateTable : public TSKNDDLTableManipulation {
public:
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

protected:
    using TSKNDDLTableManipulation::TSKNDDLTableManipulation;
    void Parse() override;
};

enum TAlterType : uint8_t { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TSKNDDLAlterTable : public TSKNDDLTableManipulation {
public:
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

    TAlterType AlterType = atAdd;
    std::unique_ptr<TStringList> DropColumnNamesList;
    std::unique_ptr<TStringList> RenameColumnOldNamesList;
    std::unique_ptr<TStringList> RenameColumnNewNamesList;
    std::string NewTableName;

protected:
    using TSKNDDLTableManipulation::TSKNDDLTableManipulation;
    void Parse() override;

private:
    void ParseRename();
    // The steps of the change on the loaded table.
    void AlterLoadedTable(TSKNTable& Table);
    void AddColumns(TSKNTable& Table);
    void DropColumns(TSKNTable& Table);
    void ModifyColumns(TSKNTable& Table);
};

// RENAME [TABLE] name TO new-name: runs as ALTER TABLE name RENAME TO new-name.
class TSKNDDLRenameTable : public TSKNDDLAlterTable {
protected:
    using TSKNDDLAlterTable::TSKNDDLAlterTable;
    void Parse() override;
};

class TSKNDDLCreateIndex : public TSKNSQLCommand {
public:
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

    bool Unique = false;
    std::string IndexName;
    std::string DatabaseFileName;
    std::string TableName;
    std::string TableAlias;
    std::string Password;
    bool InMemory = false;
    std::vector<TSKNIndexField> SKNIndexFields;

protected:
    using TSKNSQLCommand::TSKNSQLCommand;
    void Parse() override;

private:
    void ParseColumns();
};

class TSKNDDLDropIndex : public TSKNSQLCommand {
public:
    void ExecSQL(TSKNDataSet* Query, bool IsRoot, bool RequestLive, bool& ReadOnly,
                 TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;

    std::string IndexName;
    std::string DatabaseFileName;
    std::string TableName;
    std::string TableAlias;
    std::string Password;
    bool InMemory = false;

protected:
    using TSKNSQLCommand::TSKNSQLCommand;
    void Parse() override;
};
