// The dataset component's filters, searches and projections: the filter text the cursor
// parses and its table evaluates, the OnFilterRecord handler the cursor calls back for each
// record, searches with the filter while the dataset is not filtered (FindFirst ...), Locate
// and Lookup by key values, the WHERE condition of a query and the projection of its fields.

#include <string>
#include <string_view>

#include "engine/components/dataset.h"
#include "engine/components/definitions.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/metadata.h"
#include "engine/storage/core/result_codes.h"
#include "platform/db/string_list.h"

namespace {

// The flag that holds the database open while a projection reopens the dataset.
constexpr int SKNDBFlagProjection = 6;

// Enters a temporary state, and puts it back when it goes.
class TTempStateScope {
public:
    TTempStateScope(TSKNDataSet& DataSet, TDataSetState State)
        : FDataSet(DataSet), FSaved(DataSet.SetTempState(State)) {}
    ~TTempStateScope() { FDataSet.RestoreState(FSaved); }
    TTempStateScope(const TTempStateScope&) = delete;
    TTempStateScope& operator=(const TTempStateScope&) = delete;

private:
    TSKNDataSet& FDataSet;
    TDataSetState FSaved;
};

// Enters dsFilter over Buffer, and puts the state and the former filter buffer back.
class TFilterStateScope : public TTempStateScope {
public:
    TFilterStateScope(TSKNDataSet& DataSet, TRecordBuffer Buffer)
        : TTempStateScope(DataSet, TDataSetState::dsFilter),
          FDataSet(DataSet),
          FSaved(DataSet.FilterBuffer()) {
        DataSet.SetFilterBuffer(Buffer);
    }
    ~TFilterStateScope() { FDataSet.SetFilterBuffer(FSaved); }
    TFilterStateScope(const TFilterStateScope&) = delete;
    TFilterStateScope& operator=(const TFilterStateScope&) = delete;

private:
    TSKNDataSet& FDataSet;
    TRecordBuffer FSaved;
};

// Keeps the buffer the cursor reads into and links it again when it goes.
class TCursorBufferScope {
public:
    explicit TCursorBufferScope(TSKNCursor& Cursor)
        : FCursor(Cursor), FSaved(Cursor.CurrentRecordBuffer()) {}
    ~TCursorBufferScope() { FCursor.SetCurrentRecordBuffer(FSaved); }
    TCursorBufferScope(const TCursorBufferScope&) = delete;
    TCursorBufferScope& operator=(const TCursorBufferScope&) = delete;

private:
    TSKNCursor& FCursor;
    uint8_t* FSaved;
};

// Whether a line of the list holds a byte beyond ASCII, so the engine keeps it otherwise.
bool HoldsNonAscii(const TStrings& List) {
    std::string Copy;
    for (int i = 0; i < List.Count(); ++i) {
        const std::string* Held = List.HeldLine(i);
        if (Held == nullptr) Held = &(Copy = List.Strings(i));
        if (!IsAsciiName(*Held)) return true;
    }
    return false;
}

// Whether the cursor shows already just what the projection asks for: the named fields in
// that order under their own names (no alias, or each field's own name as its alias).
bool ShowsProjection(const TSKNCursor& Cursor, TStrings& FieldNamesList, TStrings& AliasList) {
    const TSKNFieldDefs* Physical = Cursor.FieldDefs();
    const TSKNFieldDefs* Visible = Cursor.VisibleFieldDefs();
    if (Physical == nullptr || Visible == nullptr || FieldNamesList.Count() == 0 ||
        FieldNamesList.Count() != AliasList.Count() ||
        Visible->GetCount() != FieldNamesList.Count())
        return false;
    // The lines are read where the lists hold them, copied only from lists that do not.
    std::string NameCopy, AliasCopy;
    auto Line = [](const TStrings& List, int Index, std::string& Copy) -> std::string_view {
        if (const std::string* Held = List.HeldLine(Index)) return *Held;
        Copy = List.Strings(Index);
        return Copy;
    };
    for (int i = 0; i < FieldNamesList.Count(); ++i) {
        const int32_t PhysicalNo = Physical->GetDefNumberByName(Line(FieldNamesList, i, NameCopy));
        const TSKNFieldDef& Shown = *Visible->GetFieldDef(i);
        if (PhysicalNo < 0 || Shown.FieldNoReference() != PhysicalNo ||
            Shown.Name() != Physical->GetFieldDef(PhysicalNo)->Name())
            return false;
        const std::string_view Alias = Line(AliasList, i, AliasCopy);
        if (!Alias.empty() && Alias.substr(0, SKNMaxShortStringLength) != Shown.Name())
            return false;
    }
    return true;
}

}  // namespace

// ---- The record filter ---------------------------------------------------------------------

bool TSKNDataSet::HasFilterEvent() const { return Filtered() && FOnFilterRecord != nullptr; }

bool TSKNDataSet::InternalFilterRecord(TRecordBuffer Buffer) {
    if (!HasFilterEvent()) return true;
    TFilterStateScope Scope(*this, Buffer);
    bool Accept = true;
    try {
        // A copy: the handler may replace itself.
        TFilterRecordEvent Handler = FOnFilterRecord;
        Handler(this, Accept);
    } catch (...) {
        // The scan goes on; the record keeps the answer it had.
        HandleDatasetException();
    }
    return Accept;
}

bool TSKNDataSet::FilterRecord(uint8_t* Buffer, void* Dataset) {
    return static_cast<TSKNDataSet*>(Dataset)->InternalFilterRecord(Buffer);
}

void TSKNDataSet::ActivateFilters() {
    TSKNCursor& Cursor = RequireHandle(ecDataSetActivateFiltersCursorMissing);
    if (FFilterText.empty())
        Cursor.DeactivateFilters();
    else
        Cursor.ActivateFilters(FFilterText,
                               FFilterOptions.Contains(TFilterOption::foCaseInsensitive),
                               !FFilterOptions.Contains(TFilterOption::foNoPartialCompare));
    Cursor.FilterRecord =
        FOnFilterRecord ? reinterpret_cast<void*>(&TSKNDataSet::FilterRecord) : nullptr;
}

// The record filter stays: with Filtered off it accepts every record.
void TSKNDataSet::DeactivateFilters() {
    RequireHandle(ecDataSetDeactivateFiltersCursorMissing).DeactivateFilters();
}

// ---- Changing the filter -------------------------------------------------------------------

void TSKNDataSet::SetFilterData(const std::string& Text, TFilterOptions Options) {
    if (Active()) {
        RequireHandle(ecDataSetSetFilterDataCursorMissing);
        CheckBrowseMode();
    }
    const std::string OldText = FFilterText;
    const TFilterOptions OldOptions = FFilterOptions;
    TDataSet::SetFilterText(Text);
    TDataSet::SetFilterOptions(Options);
    if (!Active() || !Filtered()) return;
    try {
        ActivateFilters();
    } catch (...) {
        // The cursor lost its filter with the text it refused: the former one comes back, so
        // that the records shown are those the dataset's filter names.
        TDataSet::SetFilterText(OldText);
        TDataSet::SetFilterOptions(OldOptions);
        ActivateFilters();
        throw;
    }
    First();
}

void TSKNDataSet::SetFilterText(const std::string& Value) {
    if (Active()) RequireHandle(ecDataSetSetFilterCursorMissing);
    SetFilterData(Value, FFilterOptions);
}

void TSKNDataSet::SetFilterOptions(TFilterOptions Value) {
    if (Active()) RequireHandle(ecDataSetSetFilterCursorMissing);
    SetFilterData(FFilterText, Value);
}

void TSKNDataSet::SetFiltered(bool Value) {
    if (!Active()) {
        TDataSet::SetFiltered(Value);
        return;
    }
    RequireHandle(ecDataSetSetFilterCursorMissing);
    CheckBrowseMode();
    if (Filtered() != Value) {
        if (Value)
            ActivateFilters();
        else
            DeactivateFilters();
        TDataSet::SetFiltered(Value);
    }
    if (Value)
        First();
    else
        Refresh();
}

void TSKNDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
    if (!Active()) {
        TDataSet::SetOnFilterRecord(std::move(Value));
        return;
    }
    RequireHandle(ecDataSetSetOnFilterRecordCursorMissing);
    CheckBrowseMode();
    const bool WasAssigned = FOnFilterRecord != nullptr;
    TDataSet::SetOnFilterRecord(std::move(Value));
    if (WasAssigned != (FOnFilterRecord != nullptr)) {
        if (Filtered())
            ActivateFilters();
        else
            DeactivateFilters();
    }
    if (Filtered()) {
        // A handler replaced by another decides afresh too.
        FHandle->DisableRecordBitmap();
        First();
    }
}

void TSKNDataSet::RefreshRecords() {
    if (Active() && FHandle != nullptr && HasFilterEvent()) FHandle->DisableRecordBitmap();
}

// ---- Searches ------------------------------------------------------------------------------

bool TSKNDataSet::FindRecord(bool Restart, bool GoForward) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetFindRecordCursorMissing);
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    UpdateCursorPos();
    CursorPosChanged();
    const bool SearchFilter = !Filtered();
    if (SearchFilter) ActivateFilters();
    bool Fetched = false;
    {
        TCursorBufferScope BufferScope(Cursor);
        TRecordBuffer Buffer = NewRecordBuffer();
        try {
            if (GoForward) {
                if (Restart) MoveToFirst();
                Fetched = LoadRecordBuffer(Buffer, TGetMode::gmNext, false) == TGetResult::grOK;
            } else {
                if (Restart) MoveToLast();
                Fetched = LoadRecordBuffer(Buffer, TGetMode::gmPrior, false) == TGetResult::grOK;
            }
        } catch (...) {
            DisposeRecordBuffer(Buffer);
            if (SearchFilter) DeactivateFilters();
            throw;
        }
        DisposeRecordBuffer(Buffer);
    }
    if (SearchFilter) DeactivateFilters();
    if (Fetched) {
        Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
        SetFound(true);
    }
    if (Found()) DoAfterScroll();
    return Found();
}

bool TSKNDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues,
                               TLocateOptions Options) {
    if (FHandle == nullptr)
        throw ESKNException(ecDataSetLocateOnClosedDataSet,
                            "Cannot perform LOCATE on a closed dataset");
    CheckBrowseMode();
    CursorPosChanged();
    TFilterStateScope Scope(*this, TempBuffer());
    FHandle->SetCurrentRecordBuffer(TempBuffer());
    return FHandle->Locate(KeyFields, KeyValues, Options.Contains(TLocateOption::loCaseInsensitive),
                           Options.Contains(TLocateOption::loPartialKey));
}

bool TSKNDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues,
                         TLocateOptions Options) {
    DoBeforeScroll();
    const bool Result = LocateRecord(KeyFields, KeyValues, Options);
    if (Result) {
        Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
        DoAfterScroll();
    }
    return Result;
}

Variant TSKNDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                            const std::string& ResultFields) {
    Variant Result = Variant::Null();
    if (!LocateRecord(KeyFields, KeyValues, {})) return Result;
    TTempStateScope Scope(*this, TDataSetState::dsCalcFields);
    // Nothing of an earlier record's calculated fields stays in the buffer.
    ClearCalculatedFields(TempBuffer());
    CalculateFields(TempBuffer());
    Result = FieldValues(ResultFields);
    return Result;
}

// ---- Queries -------------------------------------------------------------------------------

void TSKNDataSet::SetSQLFilter(TSKNExpression* FilterExpr, void* ParentQueryAO,
                               TSKNCursor* ParentCursor) {
    RequireHandle(ecDataSetSetSQLFilterCursorMissing)
        .SetSQLFilter(FilterExpr, ParentQueryAO, ParentCursor);
}

bool TSKNDataSet::IsDistinctApplied() {
    return RequireHandle(ecDataSetIsDistinctAppliedCursorMissing).DistinctFieldCount() > 0;
}

void TSKNDataSet::ApplyProjection(TStrings& FieldNamesList, TStrings& AliasList) {
    // The names come in UTF-8 and the engine keeps its field names in the code page: names
    // beyond ASCII are handed on as it keeps them (names in ASCII are the same in both).
    if (HoldsNonAscii(FieldNamesList) || HoldsNonAscii(AliasList)) {
        TStringList EngineNames, EngineAliases;
        for (int i = 0; i < FieldNamesList.Count(); ++i)
            EngineNames.Add(EngineName(FieldNamesList.Strings(i)));
        for (int i = 0; i < AliasList.Count(); ++i)
            EngineAliases.Add(EngineName(AliasList.Strings(i)));
        ProjectEngineNames(EngineNames, EngineAliases);
        return;
    }
    ProjectEngineNames(FieldNamesList, AliasList);
}

void TSKNDataSet::ProjectEngineNames(TStrings& FieldNamesList, TStrings& AliasList) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetApplyProjectionCursorMissing);
    // A projection that changes nothing (a result table's own fields, in their order) does
    // not reopen the dataset; it is back on its first row as a reopen leaves it.
    if (Active() && State() == TDataSetState::dsBrowse &&
        ShowsProjection(Cursor, FieldNamesList, AliasList)) {
        First();
        return;
    }
    // Definitions still to be filled are those of the cursor as it was opened.
    SettleEngineFieldDefs();
    Cursor.ApplyProjection(FieldNamesList, AliasList);
    // The database stays open across the reopen, so the cursor's session outlives it.
    const bool HoldDatabase = Active();
    if (HoldDatabase) SetDBFlag(SKNDBFlagProjection, true);
    // A cursor lent to the dataset (a query's result, which the statement frees) stays lent;
    // one the dataset owned is its own again, whatever happens below.
    const bool Lent = FExternalHandle == &Cursor;
    struct TRelease {
        TSKNDataSet& DataSet;
        TSKNCursor& Cursor;
        bool HoldDatabase;
        bool Lent;
        ~TRelease() {
            Cursor.SetSettingProjection(false);
            if (DataSet.FExternalHandle == &Cursor && !Lent) DataSet.FExternalHandle = nullptr;
            if (HoldDatabase) {
                try {
                    DataSet.SetDBFlag(SKNDBFlagProjection, false);
                } catch (...) {
                    // Letting the database go cannot fail in a way worth more than the
                    // failure being passed on.
                }
            }
        }
    } Release{*this, Cursor, HoldDatabase, Lent};
    Cursor.SetSettingProjection(true);
    SetExternalHandle(&Cursor);
    Cursor.FirstPosition = true;
    try {
        Close();
        // Closing lets go of an external cursor without freeing it; the reopen takes it again.
        SetExternalHandle(&Cursor);
        Open();
        if (FDatabase != nullptr) Cursor.SetSession(FDatabase->Handle());
    } catch (...) {
        Close();
        Cursor.SetSettingProjection(false);
        SetExternalHandle(&Cursor);
        if (!Lent) FExternalHandle = nullptr;
        Open();
        throw;
    }
}
