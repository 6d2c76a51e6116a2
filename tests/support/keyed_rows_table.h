// A table ROWS of two columns, K (an integer) and NAME (a text), opened through its index
// BYK, as the tests of seeks by key read it: the table opened in a database (a session of that
// name, except for "MEMORY") and the row it stands on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/components/table.h"
#include "platform/db/fields.h"

// (K, NAME) of a row; K empty where it is null.
using TKeyedRow = std::pair<std::optional<int>, std::string>;

inline std::unique_ptr<TSKNTable> OpenKeyedRows(const std::string& Database,
                                                const std::string& Name) {
    auto Table = std::make_unique<TSKNTable>(nullptr);
    Table->SetName(Name);
    if (Database != "MEMORY") Table->SetSessionName(Database);
    Table->SetDatabaseName(Database);
    Table->SetTableName("ROWS");
    Table->SetIndexName("BYK");
    Table->Open();
    return Table;
}

inline TKeyedRow KeyedRowHere(TSKNTable& Table) {
    TField* K = Table.FieldByName("K");
    return {K->IsNull() ? std::nullopt : std::optional<int>(K->AsInteger()),
            Table.FieldByName("NAME")->AsString()};
}
