// Constraint definitions: NOT NULL and CHECK (a column of a table, CHECK with the allowed
// range), UNIQUE and primary key (an index and its columns), and the list of them, saved with
// each definition's type in front. The names of a NOT NULL or CHECK definition are stored
// with a one-byte length of L + 1, so they hold at most 254 characters: a longer name is
// refused when it is set, and the stored length never wraps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/core/metadata.h"
#include "engine/storage/core/typed_value.h"

enum TSKNConstraintType : uint8_t { ctPK = 0, ctFK = 1, ctUnique = 2, ctNotNull = 3, ctCheck = 4 };

// The longest name a NOT NULL or CHECK definition can store.
inline constexpr size_t SKNMaxColumnConstraintNameLength = 254;

class TSKNConstraintDef : public TSKNMetaObjectDef {
public:
    explicit TSKNConstraintDef(TSKNConstraintType ConstraintType)
        : FConstraintType(ConstraintType) {}
    TSKNConstraintType ConstraintType() const { return FConstraintType; }

protected:
    TSKNConstraintType FConstraintType;
};

// What NOT NULL and CHECK share: the constrained column, its table and the table's schema,
// by name and object ID. Each kind writes and reads them with codes of its own.
class TSKNColumnConstraintDef : public TSKNConstraintDef {
public:
    // Copies the head and, from a NOT NULL or CHECK definition, the names and IDs.
    void Assign(const TSKNMetaObjectDef& Source) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;

    // Sets the column and table names and the schema name of both the table and the
    // definition, each cut to 255 characters; a name that then does not fit the stored form
    // (255 characters) is refused with the write code of its length byte and nothing changes.
    void SetNames(std::string_view ColumnName, std::string_view TableName,
                  std::string_view SchemaName);

    const std::string& TableSchemaName() const { return FTableSchemaName; }
    void SetTableSchemaName(std::string_view Value);
    const std::string& TableName() const { return FTableName; }
    void SetTableName(std::string_view Value);
    const std::string& ColumnName() const { return FColumnName; }
    void SetColumnName(std::string_view Value);
    int32_t TableSchemaObjectID() const { return FTableSchemaObjectID; }
    void SetTableSchemaObjectID(int32_t Value) { FTableSchemaObjectID = Value; }
    int32_t TableObjectID() const { return FTableObjectID; }
    void SetTableObjectID(int32_t Value) { FTableObjectID = Value; }
    int32_t ColumnObjectID() const { return FColumnObjectID; }
    void SetColumnObjectID(int32_t Value) { FColumnObjectID = Value; }

    static constexpr int32_t MinStoredSize = TSKNMetaObjectDef::MinStoredSize + 12 + 3 * 2;

    // Native codes of the stored items, in stored order: schema, table, column.
    struct TCodes {
        int32_t WriteObjectID[3];
        int32_t ReadObjectID[3];
        int32_t WriteNameLength[3];
        int32_t WriteNameBytes[3];
        int32_t ReadNameLength[3];
        int32_t ReadNameBytes[3];
    };

protected:
    TSKNColumnConstraintDef(TSKNConstraintType ConstraintType, const TCodes& Codes);

private:
    // Raises when Value does not fit the stored form; Item is 0 (schema), 1 or 2.
    std::string CheckedName(std::string_view Value, int Item) const;

    const TCodes& FCodes;
    std::string FTableSchemaName;
    std::string FTableName;
    std::string FColumnName;
    int32_t FTableSchemaObjectID = 0;
    int32_t FTableObjectID = 0;
    int32_t FColumnObjectID = 0;
};

class TSKNConstraintDefNotNull : public TSKNColumnConstraintDef {
public:
    TSKNConstraintDefNotNull();
};

class TSKNConstraintDefCheck : public TSKNColumnConstraintDef {
public:
    TSKNConstraintDefCheck();

    // Also copies the range (as values of their own) from a CHECK definition.
    void Assign(const TSKNMetaObjectDef& Source) override;
    // The column part, then MinValue and MaxValue as typed values.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;

    TSKNVariant& MinValue() { return FMinValue; }
    const TSKNVariant& MinValue() const { return FMinValue; }
    TSKNVariant& MaxValue() { return FMaxValue; }
    const TSKNVariant& MaxValue() const { return FMaxValue; }

private:
    TSKNVariant FMinValue;
    TSKNVariant FMaxValue;
};

struct TSKNConstraintColumn {
    std::string ColumnName;
    int32_t ColumnObjectID = 0;
};

class TSKNConstraintDefUnique : public TSKNConstraintDef {
public:
    TSKNConstraintDefUnique() : TSKNConstraintDefUnique(ctUnique) {}

    // Copies the head and, from a UNIQUE or primary-key definition, everything else.
    void Assign(const TSKNMetaObjectDef& Source) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;

    const std::string& TableSchemaName() const { return FTableSchemaName; }
    void SetTableSchemaName(std::string_view Value) { FTableSchemaName = CutToShortString(Value); }
    const std::string& TableName() const { return FTableName; }
    void SetTableName(std::string_view Value) { FTableName = CutToShortString(Value); }
    const std::string& IndexName() const { return FIndexName; }
    void SetIndexName(std::string_view Value) { FIndexName = CutToShortString(Value); }
    int32_t TableSchemaObjectID() const { return FTableSchemaObjectID; }
    void SetTableSchemaObjectID(int32_t Value) { FTableSchemaObjectID = Value; }
    int32_t TableObjectID() const { return FTableObjectID; }
    void SetTableObjectID(int32_t Value) { FTableObjectID = Value; }
    int32_t IndexObjectID() const { return FIndexObjectID; }
    void SetIndexObjectID(int32_t Value) { FIndexObjectID = Value; }
    // Column names longer than 255 characters are cut when saved.
    std::vector<TSKNConstraintColumn> Columns;

    static constexpr int32_t MinStoredSize = TSKNMetaObjectDef::MinStoredSize + 12 + 3 * 5 + 4;

protected:
    explicit TSKNConstraintDefUnique(TSKNConstraintType ConstraintType)
        : TSKNConstraintDef(ConstraintType) {}

private:
    std::string FTableSchemaName;
    std::string FTableName;
    std::string FIndexName;
    int32_t FTableSchemaObjectID = 0;
    int32_t FTableObjectID = 0;
    int32_t FIndexObjectID = 0;
};

class TSKNConstraintDefPrimary : public TSKNConstraintDefUnique {
public:
    TSKNConstraintDefPrimary() : TSKNConstraintDefUnique(ctPK) {}
};

class TSKNConstraintDefs : public TSKNMetaObjectDefs {
public:
    // The count, then per definition its type byte and the definition. Loading makes each
    // definition by its type byte; a type without a stored form raises 30316.
    // A definition of a type without a stored form raises 10219 before anything is written.
    void SaveToStream(TStream& Stream) const override;
    // Clears the list and appends a copy of each source definition, made by its type; a
    // foreign key raises 30035.
    void Assign(const TSKNMetaObjectDefs& Source) override;

    TSKNConstraintDefNotNull* AddNotNull();
    TSKNConstraintDefCheck* AddCheck();
    TSKNConstraintDefPrimary* AddPK();
    TSKNConstraintDefUnique* AddUnique();
    TSKNConstraintDef* GetConstraintDef(int32_t Index) const {
        return static_cast<TSKNConstraintDef*>(GetDef(Index));
    }

    const char* ClassName() const override { return "TSKNConstraintDefs"; }

protected:
    bool IsOwnKind(const TSKNMetaObjectDef& Def) const override;
    std::unique_ptr<TSKNMetaObjectDef> LoadDef(TStream& Stream) const override;
    int32_t MinStoredDefSize() const override { return 1 + TSKNColumnConstraintDef::MinStoredSize; }
};
