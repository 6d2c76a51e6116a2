// The shared object of one open database.

#include "engine/storage/tables/database_data.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/core/base_session.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/string_list.h"

TSKNDatabaseDataList* DatabaseDataList = nullptr;

TSKNDatabaseData::TSKNDatabaseData() = default;

TSKNDatabaseData::~TSKNDatabaseData() {
    // Always the first table object: each one takes itself out of the list as it goes.
    while (!FTableDataList.empty()) {
        std::unique_ptr<TSKNTableData> First = std::move(FTableDataList.front());
        FTableDataList.erase(FTableDataList.begin());
        First.reset();
    }
    if (DatabaseDataList) {
        std::lock_guard<std::recursive_mutex> ListGuard(DatabaseDataList->CSect());
        DatabaseDataList->Remove(this);
    }
}

void TSKNDatabaseData::ConnectSession(TSKNBaseSession* Session) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    FSessionList.push_back(Session);
    Session->SetSessionID(0);
}

void TSKNDatabaseData::DisconnectSession(TSKNBaseSession* Session) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    auto It = std::find(FSessionList.begin(), FSessionList.end(), Session);
    if (It != FSessionList.end()) FSessionList.erase(It);
}

void TSKNDatabaseData::FreeIfNoSessionsConnected() {
    if (FSessionList.empty()) delete this;
}

void TSKNDatabaseData::GetTablesList(TStrings& List) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    for (const auto& TableData : FTableDataList) List.Add(TableData->TableName());
}

TSKNTableData* TSKNDatabaseData::FindTableData(TSKNCursor* Cursor) {
    return FindTableDataByName(Cursor->TableName());
}

TSKNTableData* TSKNDatabaseData::FindOrCreateTableData(TSKNCursor* Cursor) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    TSKNTableData* Found = FindTableData(Cursor);
    return Found ? Found : CreateTableData(Cursor);
}

TSKNTableData* TSKNDatabaseData::FindTableDataByName(const std::string& TableName) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    for (const auto& TableData : FTableDataList)
        if (SameDefName(TableData->TableName(), TableName)) return TableData.get();
    return nullptr;
}

void TSKNDatabaseData::Commit(int32_t SessionID, bool) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    if (FPageManager) FPageManager->ApplyChanges(SessionID);
}

void TSKNDatabaseData::Rollback(int32_t SessionID) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    if (FPageManager) FPageManager->CancelChanges(SessionID);
    for (size_t i = 0; i < FTableDataList.size(); ++i) FTableDataList[i]->Rollback(SessionID);
}

bool TSKNDatabaseData::TableExists(const std::string& TableName) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    TStringList List;
    GetTablesList(List);
    return List.IndexOf(TableName) >= 0;
}

TSKNTableData* TSKNDatabaseData::AddTableData(std::unique_ptr<TSKNTableData> TableData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    FTableDataList.push_back(std::move(TableData));
    return FTableDataList.back().get();
}

void TSKNDatabaseData::RemoveTableData(TSKNTableData* TableData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    auto It = std::find_if(FTableDataList.begin(), FTableDataList.end(),
                           [TableData](const auto& Item) { return Item.get() == TableData; });
    if (It == FTableDataList.end()) return;
    // The object is being destroyed by its own destructor: give up ownership only.
    (void)It->release();
    FTableDataList.erase(It);
}

int32_t TSKNDatabaseData::TableDataCount() {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    return static_cast<int32_t>(FTableDataList.size());
}

TSKNTableData* TSKNDatabaseData::TableDataItem(int32_t Index) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    return FTableDataList.at(static_cast<size_t>(Index)).get();
}

// ---- TSKNDatabaseDataList ----

void TSKNDatabaseDataList::Add(TSKNDatabaseData* DatabaseData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    FList.push_back(DatabaseData);
}

void TSKNDatabaseDataList::Remove(TSKNDatabaseData* DatabaseData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    auto It = std::find(FList.begin(), FList.end(), DatabaseData);
    if (It != FList.end()) FList.erase(It);
}

int32_t TSKNDatabaseDataList::Count() {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    return static_cast<int32_t>(FList.size());
}

TSKNDatabaseData* TSKNDatabaseDataList::Items(int32_t Index) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    return FList.at(static_cast<size_t>(Index));
}

int32_t TSKNDatabaseDataList::IndexOf(const TSKNDatabaseData* DatabaseData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    auto It = std::find(FList.begin(), FList.end(), DatabaseData);
    return It == FList.end() ? -1 : static_cast<int32_t>(It - FList.begin());
}

// ---- Record-buffer field routines ----

namespace {

int32_t FieldCountOf(const TSKNFieldDefs* FieldDefs) {
    return FieldDefs ? FieldDefs->GetCount() : 0;
}

// The bytes a column type that crosses in another form must take in the record; 0 for the
// column types that cross as their memory bytes.
int32_t ConvertedFieldSize(TSKNAdvancedFieldType Type) {
    switch (Type) {
        case aftShortint:
            return 1;
        case aftCardinal:
            return 4;
        case aftSingle:
            return 4;
        case aftExtended:
            return 10;
        default:
            return 0;
    }
}

// The field's definition, after checking that its bytes lie inside the record and suit its
// column type (a damaged definition raises NativeError instead of reaching past the field).
const TSKNFieldDef& CheckedField(int32_t FieldNo, const TSKNFieldDefs& FieldDefs,
                                 int32_t NativeError, const char* Message) {
    const TSKNFieldDef& Def = *FieldDefs.GetFieldDef(FieldNo);
    const int64_t End = static_cast<int64_t>(Def.MemoryOffset()) + Def.MemoryDataSize();
    const int32_t Expected = ConvertedFieldSize(Def.AdvancedFieldType());
    if (Def.MemoryOffset() < FieldDefs.NullBitmapSize() || Def.MemoryDataSize() < 0 ||
        End > FieldDefs.GetMemoryRecordBufferSize() ||
        (Expected != 0 && Def.MemoryDataSize() != Expected))
        throw ESKNException(NativeError, Message,
                            {FieldNo, Def.MemoryOffset(), Def.MemoryDataSize()});
    return Def;
}

constexpr const char* GetFieldDataError =
    "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d";
constexpr const char* SetFieldDataError =
    "Error setting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d";

}  // namespace

bool GetRecordBufferFieldData(int32_t FieldNo, const TSKNFieldDefs* FieldDefs, void* Buffer,
                              const uint8_t* RecordBuffer) {
    const int32_t FieldCount = FieldCountOf(FieldDefs);
    if (FieldNo < 0 || FieldNo >= FieldCount)
        throw ESKNException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {FieldNo, FieldCount});
    if (RecordBuffer == nullptr) throw ESKNException(10003, SKNNilPointerMessage);
    if (IsFieldNull(FieldNo, RecordBuffer)) return false;
    const TSKNFieldDef& Def = CheckedField(FieldNo, *FieldDefs, 10002, GetFieldDataError);
    if (Buffer == nullptr || IsBlobAdvancedFieldType(Def.AdvancedFieldType())) return true;
    const uint8_t* Data = RecordBuffer + Def.MemoryOffset();
    auto* Dest = static_cast<uint8_t*>(Buffer);
    switch (Def.AdvancedFieldType()) {
        case aftShortint:
            EncodeFixed16(Dest, static_cast<uint16_t>(
                                    static_cast<int16_t>(static_cast<int8_t>(DecodeFixed8(Data)))));
            break;
        case aftCardinal:
            EncodeFixed64(Dest, DecodeFixed32(Data));
            break;
        case aftSingle:
            EncodeDouble(Dest, DecodeSingle(Data));
            break;
        case aftExtended:
            EncodeDouble(Dest, static_cast<double>(DecodeExtended(Data)));
            break;
        default:
            std::memcpy(Dest, Data, static_cast<size_t>(Def.MemoryDataSize()));
            break;
    }
    return true;
}

void SetRecordBufferFieldData(int32_t FieldNo, const TSKNFieldDefs* FieldDefs, const void* Buffer,
                              uint8_t* RecordBuffer) {
    const int32_t FieldCount = FieldCountOf(FieldDefs);
    if (FieldNo < 0 || FieldNo >= FieldCount)
        throw ESKNException(10004, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {FieldNo, FieldCount});
    if (RecordBuffer == nullptr) throw ESKNException(10001, SKNNilPointerMessage);
    const TSKNFieldDef& Def = CheckedField(FieldNo, *FieldDefs, 10021, SetFieldDataError);
    const auto* Source = static_cast<const uint8_t*>(Buffer);
    const TSKNAdvancedFieldType Type = Def.AdvancedFieldType();
    const bool NarrowText = Type == aftChar || Type == aftString || Type == aftGuid;
    const bool WideText = Type == aftWideChar || Type == aftWideString;
    if (Source == nullptr || (NarrowText && Source[0] == 0) ||
        (WideText && DecodeFixed16(Source) == 0)) {
        SetFieldNull(true, FieldNo, RecordBuffer);
        return;
    }
    uint8_t* Data = RecordBuffer + Def.MemoryOffset();
    switch (Type) {
        case aftShortint:
            EncodeFixed8(Data, static_cast<uint8_t>(DecodeFixed16(Source)));
            break;
        case aftCardinal:
            EncodeFixed32(Data, static_cast<uint32_t>(DecodeFixed64(Source)));
            break;
        case aftSingle:
            EncodeSingle(Data, static_cast<float>(DecodeDouble(Source)));
            break;
        case aftExtended:
            EncodeExtended(Data, static_cast<long double>(DecodeDouble(Source)));
            break;
        default:
            std::memcpy(Data, Source, static_cast<size_t>(Def.MemoryDataSize()));
            break;
    }
    SetFieldNull(false, FieldNo, RecordBuffer);
}

bool BuffersEqual(const void* Buffer1, const void* Buffer2, int32_t Size) {
    if (Buffer1 == nullptr) throw ESKNException(10122, SKNNilPointerMessage);
    if (Buffer2 == nullptr) throw ESKNException(10123, SKNNilPointerMessage);
    return Size <= 0 || std::memcmp(Buffer1, Buffer2, static_cast<size_t>(Size)) == 0;
}
