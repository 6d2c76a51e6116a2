// Index definitions for the tests: a B-tree index of a name over field names in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/core/index_defs.h"

inline std::unique_ptr<TSKNIndexDef> MakeIndexDef(const std::string& Name,
                                                  const std::vector<std::string>& Columns,
                                                  bool Unique = false, bool Primary = false) {
    auto Def = std::make_unique<TSKNIndexDef>();
    Def->SetName(Name);
    Def->SetUnique(Unique);
    Def->SetPrimary(Primary);
    Def->SetColumnCount(static_cast<int32_t>(Columns.size()));
    for (size_t i = 0; i < Columns.size(); ++i)
        Def->GetIndexColumn(static_cast<int32_t>(i))->SetFieldName(Columns[i]);
    return Def;
}
