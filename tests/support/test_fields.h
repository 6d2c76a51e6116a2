// Field lists for the tests of the record-buffer users (cursor, database object, field
// manager): definitions built from (name, column type, size) with their offsets computed.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/core/field_defs.h"

struct TTestField {
    std::string Name;
    TSKNAdvancedFieldType Type;
    int32_t Size = 0;
};

inline TSKNFieldDef* AddTestField(TSKNFieldDefs& Defs, const TTestField& Field) {
    TSKNFieldDef* Def = Defs.AddCreated();
    Def->SetName(Field.Name);
    Def->SetFieldDefDataType(Field.Type, Field.Size);
    Def->SetObjectID(100 + Defs.GetCount());
    return Def;
}

inline std::unique_ptr<TSKNFieldDefs> MakeFieldDefs(const std::vector<TTestField>& Fields) {
    auto Defs = std::make_unique<TSKNFieldDefs>();
    for (const auto& Field : Fields) AddTestField(*Defs, Field);
    Defs->RecalcFieldOffsets();
    return Defs;
}

// A zeroed memory record buffer of the list, every field null.
inline std::vector<uint8_t> NullRecord(const TSKNFieldDefs& Defs, int32_t Extra = 0) {
    std::vector<uint8_t> Record(static_cast<size_t>(Defs.GetMemoryRecordBufferSize() + Extra), 0);
    for (int32_t i = 0; i < Defs.NullBitmapSize(); ++i) Record[static_cast<size_t>(i)] = 0xFF;
    return Record;
}
