// LASTAUTOINC's table through the table component.

#include "engine/sql/last_autoinc_table.h"

#include <memory>
#include <string>

#include "engine/components/table.h"
#include "engine/sql/expression_functions.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/field_defs.h"

namespace {

class TTableLastAutoinc : public TSKNLastAutoincTable {
public:
    // Takes ownership of the table, which OpenLastAutoincTable opens before passing it in.
    explicit TTableLastAutoinc(std::unique_ptr<TSKNTable> Table) : FTable(std::move(Table)) {}

    // Scans the table's field definitions in order and returns the type of the first one
    // SameDefName matches; a column the table lacks gives aftUnknown.
    TSKNAdvancedFieldType FieldType(const std::string& ColumnName) override {
        const TSKNFieldDefs* Defs = FTable->Handle()->FieldDefs();
        for (int32_t i = 0; i < Defs->GetCount(); ++i)
            if (SameDefName(Defs->GetFieldDef(i)->Name(), ColumnName))
                return Defs->GetFieldDef(i)->AdvancedFieldType();
        return aftUnknown;
    }

    // Delegates to the table component, keyed by the column's name.
    int64_t LastAutoincValue(const std::string& ColumnName) override {
        return FTable->LastAutoincValue(ColumnName);
    }

private:
    std::unique_ptr<TSKNTable> FTable;
};

// Session, storage and table name are all set before Open, which reads them; with InMemory,
// DatabaseName goes unused. The table is opened read-only and then owned by the returned wrapper.
std::unique_ptr<TSKNLastAutoincTable> OpenLastAutoincTable(const std::string& SessionName,
                                                           const std::string& DatabaseName,
                                                           const std::string& TableName,
                                                           bool InMemory) {
    auto Table = std::make_unique<TSKNTable>(nullptr);
    Table->SetSessionName(SessionName);
    if (InMemory)
        Table->SetInMemory(true);
    else
        Table->SetDatabaseName(DatabaseName);
    Table->SetTableName(TableName);
    Table->SetReadOnly(true);
    Table->Open();
    return std::make_unique<TTableLastAutoinc>(std::move(Table));
}

}  // namespace

void InstallLastAutoincServices() { LastAutoincServices.OpenTable = OpenLastAutoincTable; }

// Undoes InstallLastAutoincServices by clearing the same OpenTable hook.
void RemoveLastAutoincServices() { LastAutoincServices.OpenTable = nullptr; }
