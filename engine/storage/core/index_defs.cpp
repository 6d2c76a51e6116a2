// Index definitions, their saved form and the search for a serving index.

#include "engine/storage/core/index_defs.h"

#include <cassert>

#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "platform/db/string_list.h"

namespace {

// Raises NativeError when two lists that go together differ in length.
void CheckSameLength(const TStrings& First, const TStrings& Second, int32_t NativeError) {
    // Only the counts are compared, and the message gives both, for example "L1 = 3, L2 = 2".
    if (First.Count() != Second.Count())
        throw ESKNException(NativeError, "Error - different list lengths. L1 = %d, L2 = %d",
                            {First.Count(), Second.Count()});
}

}  // namespace

// ---- TSKNIndexColumn -------------------------------------------------------------------------

void TSKNIndexColumn::SaveToStream(TStream& Stream) const {
    // Both checks run before anything is written, so a name over SKNMaxShortStringLength or a
    // negative size writes none of this column.
    if (FFieldName.size() > SKNMaxShortStringLength)
        throw ESKNException(ecIndexColumnNameLengthNotWritten,
                            "Indexed field name is longer than 255 characters: %s", {FFieldName});
    // A negative size would be refused when read back, so it is never written.
    if (FMaxIndexedSize < 0)
        throw ESKNException(ecIndexColumnSizeNotWritten, "Indexed size of field %s is negative: %d",
                            {FFieldName, FMaxIndexedSize});
    // The columns are written as name, descending, case and size, which is the order
    // LoadFromStream reads them in.
    WriteStreamShortString(Stream, FFieldName, ecIndexColumnNameLengthNotWritten,
                           ecIndexColumnNameNotWritten);
    WriteStreamBoolean(Stream, FDescending, ecIndexColumnDescendingNotWritten);
    WriteStreamBoolean(Stream, FCaseInsensitive, ecIndexColumnCaseNotWritten);
    WriteStreamInt32(Stream, FMaxIndexedSize, ecIndexColumnSizeNotWritten);
}

// Members are set as each value is read, so a failed read leaves the column partly loaded.
// TSKNIndexDef::LoadFromStream loads into fresh columns, so such a column never replaces a
// definition's own.
void TSKNIndexColumn::LoadFromStream(TStream& Stream) {
    FFieldName = ReadStreamShortString(Stream, ecStoredIndexColumnNameLengthNotRead,
                                       ecStoredIndexColumnNameNotRead);
    FDescending = ReadStreamBoolean(Stream, ecStoredIndexColumnDescendingInvalid);
    FCaseInsensitive = ReadStreamBoolean(Stream, ecStoredIndexColumnCaseInvalid);
    FMaxIndexedSize = ReadStreamInt32(Stream, ecStoredIndexColumnSizeInvalid);
    if (FMaxIndexedSize < 0)
        throw ESKNException(ecStoredIndexColumnSizeInvalid,
                            "Stored indexed size of field %s is negative: %d",
                            {FFieldName, FMaxIndexedSize});
}

// ---- TSKNIndexDef ----------------------------------------------------------------------------

void TSKNIndexDef::SetColumnCount(int32_t Value) {
    // resize keeps the first Value columns with their settings and drops the rest, and only the
    // new empty slots get fresh columns. Going from 2 to 3 keeps columns 0 and 1 and adds one
    // default column.
    assert(Value >= 0);
    FIndexColumns.resize(static_cast<size_t>(Value));
    for (auto& Column : FIndexColumns)
        if (!Column) Column = std::make_unique<TSKNIndexColumn>();
}

TSKNIndexColumn* TSKNIndexDef::GetIndexColumn(int32_t Index) const {
    assert(Index >= 0 && Index < ColumnCount());
    return FIndexColumns[static_cast<size_t>(Index)].get();
}

void TSKNIndexDef::Assign(const TSKNMetaObjectDef& Source) {
    TSKNMetaObjectDef::Assign(Source);
    const auto* Index = dynamic_cast<const TSKNIndexDef*>(&Source);
    if (Index == nullptr || Index == this) return;
    FIndexType = Index->FIndexType;
    FUnique = Index->FUnique;
    FPrimary = Index->FPrimary;
    FRootPageNo = Index->FRootPageNo;
    // Columns are copied by value into this definition's own column objects after SetColumnCount
    // has sized the list, so two definitions never share a column. Temporary, session and rebuild
    // state are copied too, though SaveToStream does not write them.
    SetColumnCount(Index->ColumnCount());
    FTemporary = Index->FTemporary;
    FSessionID = Index->FSessionID;
    FTableState = Index->FTableState;
    FNeedRebuild = Index->FNeedRebuild;
    FPartial = Index->FPartial;
    FKeysRepeat = Index->FKeysRepeat;
    FKeysRepeatKnown = Index->FKeysRepeatKnown;
    for (int32_t i = 0; i < ColumnCount(); ++i) *FIndexColumns[i] = *Index->FIndexColumns[i];
}

void TSKNIndexDef::AssignByNames(const TStrings& FieldNames, const TStrings& AscDescList,
                                 const TStrings& CaseSensitivityList) {
    // Both lengths are checked before the column list is resized, so a mismatch leaves the columns
    // as they were.
    CheckSameLength(FieldNames, AscDescList, ecIndexOrdersCountMismatch);
    CheckSameLength(FieldNames, CaseSensitivityList, ecIndexCasesCountMismatch);
    SetColumnCount(FieldNames.Count());
    for (int32_t i = 0; i < ColumnCount(); ++i) {
        TSKNIndexColumn* Column = GetIndexColumn(i);
        Column->SetFieldName(FieldNames.Strings(i));
        // An entry that is not "DESC" gives an ascending column, and one that is not "NO_CASE"
        // gives a case-sensitive one. Every column gets SKNDefaultMaxIndexedSize whatever its
        // field.
        Column->SetDescending(AscDescList.Strings(i) == "DESC");
        Column->SetCaseInsensitive(CaseSensitivityList.Strings(i) == "NO_CASE");
        Column->SetMaxIndexedSize(SKNDefaultMaxIndexedSize);
    }
}

void TSKNIndexDef::SaveToStream(TStream& Stream) const {
    TSKNMetaObjectDef::SaveToStream(Stream);
    WriteStreamInt8(Stream, FIndexType, ecIndexTypeNotWritten);
    WriteStreamBoolean(Stream, FUnique, ecIndexUniqueNotWritten);
    WriteStreamBoolean(Stream, FPrimary, ecIndexPrimaryNotWritten);
    // The column count is written before the root page, LoadFromStream reads them in that order,
    // and the columns follow, each in TSKNIndexColumn's own form.
    WriteStreamInt32(Stream, ColumnCount(), ecIndexColumnCountNotWritten);
    WriteStreamInt32(Stream, FRootPageNo, ecIndexRootPageNotWritten);
    for (const auto& Column : FIndexColumns) Column->SaveToStream(Stream);
}

void TSKNIndexDef::LoadFromStream(TStream& Stream) {
    TSKNMetaObjectDef::LoadFromStream(Stream);
    uint8_t Type = ReadStreamInt8(Stream, ecStoredIndexTypeInvalid);
    if (Type > itAnotherOne)
        throw ESKNException(ecStoredIndexTypeInvalid,
                            "Stored index '%s' has an unknown index type %d",
                            {FName, static_cast<int>(Type)});
    FIndexType = static_cast<TSKNIndexType>(Type);
    FUnique = ReadStreamBoolean(Stream, ecStoredIndexUniqueInvalid);
    FPrimary = ReadStreamBoolean(Stream, ecStoredIndexPrimaryInvalid);
    int32_t Count = ReadStreamInt32(Stream, ecStoredIndexColumnCountInvalid);
    FRootPageNo = ReadStreamInt32(Stream, ecStoredIndexRootPageNotRead);
    // The count is checked only after the root page is read, against the stream and the fewest
    // bytes a stored column takes, before any column is built.
    CheckStoredCount(Stream, Count, TSKNIndexColumn::MinStoredSize, ecStoredIndexColumnCountInvalid,
                     "index columns");
    // Columns load into a local list that replaces FIndexColumns only once all have loaded, so a
    // failure partway keeps the old columns.
    std::vector<std::unique_ptr<TSKNIndexColumn>> Columns;
    for (int32_t i = 0; i < Count; ++i) {
        Columns.push_back(std::make_unique<TSKNIndexColumn>());
        Columns.back()->LoadFromStream(Stream);
    }
    FIndexColumns = std::move(Columns);
    // A loaded index is never temporary, which matches TSKNIndexDefs::SaveToStream skipping
    // temporary ones.
    FTemporary = false;
}

// ---- TSKNIndexDefs ---------------------------------------------------------------------------

std::unique_ptr<TSKNMetaObjectDef> TSKNIndexDefs::CreateDef() const {
    return std::make_unique<TSKNIndexDef>();
}

bool TSKNIndexDefs::IsOwnKind(const TSKNMetaObjectDef& Def) const {
    return dynamic_cast<const TSKNIndexDef*>(&Def) != nullptr;
}

void TSKNIndexDefs::SaveToStream(TStream& Stream) const {
    // The count covers only non-temporary indexes, and the loop below skips the same ones, so the
    // count matches the definitions that follow it.
    int32_t Stored = 0;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (!GetIndexDef(i)->Temporary()) ++Stored;
    WriteStreamInt32(Stream, Stored, ecIndexCountNotWritten);
    for (int32_t i = 0; i < GetCount(); ++i)
        if (!GetIndexDef(i)->Temporary()) GetIndexDef(i)->SaveToStream(Stream);
}

namespace {

// Whether Column can serve position Position of the requested key.
bool ColumnServes(const TSKNIndexColumn& Column, const std::string& FieldName,
                  const std::string& Order, const std::string& CaseEntry,
                  const TSKNFieldDefs* FieldDefs) {
    if (!SameDefName(Column.FieldName(), FieldName)) return false;
    // An order entry other than "ASC" or "DESC" accepts a column of either direction.
    if (Order == "ASC" && Column.Descending()) return false;
    if (Order == "DESC" && !Column.Descending()) return false;
    if (CaseEntry == "NO_CASE") return Column.CaseInsensitive();
    // A case-insensitive column serves a "CASE" request only where case cannot matter: the field
    // is found and is not a string type, or it cannot be found at all. Any case entry other than
    // "NO_CASE" or "CASE" accepts either kind of column.
    if (CaseEntry == "CASE" && Column.CaseInsensitive()) {
        const TSKNFieldDef* Field = FieldDefs ? FieldDefs->GetFieldDefByName(FieldName) : nullptr;
        return Field == nullptr || !IsStringBaseFieldType(Field->BaseFieldType());
    }
    return true;
}

}  // namespace

int32_t TSKNIndexDefs::FindIndex(const TStrings* FieldNames, const TStrings* AscDescList,
                                 const TStrings* CaseSensitivityList, int32_t SessionID,
                                 const TSKNFieldDefs* FieldDefs) const {
    // Each missing list has its own code, and all three are checked before their lengths are
    // compared.
    if (FieldNames == nullptr)
        throw ESKNException(ecSearchedIndexNamesMissing, SKNNilPointerMessage);
    if (AscDescList == nullptr)
        throw ESKNException(ecSearchedIndexOrdersMissing, SKNNilPointerMessage);
    if (CaseSensitivityList == nullptr)
        throw ESKNException(ecSearchedIndexCasesMissing, SKNNilPointerMessage);
    CheckSameLength(*FieldNames, *AscDescList, ecSearchedIndexOrdersCountMismatch);
    CheckSameLength(*FieldNames, *CaseSensitivityList, ecSearchedIndexCasesCountMismatch);
    const int32_t KeyLength = FieldNames->Count();
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TSKNIndexDef* Index = GetIndexDef(i);
        // Only the first KeyLength columns are compared, so a key on A is served by an index on
        // (A, B) but not the reverse. An empty key is served by the first index that is neither
        // partial nor another session's temporary one.
        if (Index->ColumnCount() < KeyLength) continue;
        if (Index->Temporary() && Index->SessionID() != SessionID) continue;
        if (Index->Partial()) continue;
        bool Serves = true;
        for (int32_t k = 0; k < KeyLength && Serves; ++k)
            Serves =
                ColumnServes(*Index->GetIndexColumn(k), FieldNames->Strings(k),
                             AscDescList->Strings(k), CaseSensitivityList->Strings(k), FieldDefs);
        // The first serving index in list order wins, even when a later one fits the key more
        // closely, and its ObjectID is answered rather than its position.
        if (Serves) return Index->ObjectID();
    }
    return -1;
}
