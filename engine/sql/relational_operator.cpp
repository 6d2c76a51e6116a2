#include "engine/sql/relational_operator.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "engine/components/engine_error.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/sql/expression_field.h"
#include "engine/sql/join_operator.h"
#include "engine/sql/table_expression.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/pending_rows.h"
#include "engine/storage/tables/temporary_engine.h"
#include "platform/db/string_list.h"

namespace {

std::atomic<bool> RefillResultTables{true};
std::atomic<bool> AppendResultRows{true};
std::atomic<bool> SortResultsInPlace{true};
std::atomic<bool> KeepResultProjection{true};
std::atomic<bool> SkipResultLastRow{true};
std::atomic<bool> StepChildrenQuietly{true};
std::atomic<bool> KeepFillRecord{true};
std::atomic<bool> KeepRowCopy{true};
std::atomic<bool> KeepResultShape{true};
// How often each of those shortcuts was taken.
thread_local int64_t RefillRuns = 0;
thread_local int64_t AppendRuns = 0;
thread_local int64_t SortInPlaceRuns = 0;
thread_local int64_t ProjectionKeptRuns = 0;
thread_local int64_t LastRowSkippedRuns = 0;
thread_local int64_t QuietSteps = 0;
thread_local int64_t FillRecordKeptRuns = 0;
thread_local int64_t RowCopyKeptRuns = 0;
thread_local int64_t ShapeKeptRuns = 0;
std::atomic<bool> RowsAsRead{true};

const char* const SInvalidFieldNumber = "Invalid field number - FieldNo = %d, FieldCount = %d";
const char* const SHiddenField =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = "
    "%d";

bool ContainsName(const std::vector<std::string>& Names, const std::string& Name) {
    return std::any_of(Names.begin(), Names.end(),
                       [&](const std::string& Item) { return SameText(Item, Name); });
}

std::string JoinNames(const TStrings& List) {
    std::string Text;
    for (int i = 0; i < List.Count(); ++i) Text += (i ? ";" : "") + List.Strings(i);
    return Text;
}

// An auto-increment type becomes the plain integer of its width in a result table.
TSKNAdvancedFieldType ResultFieldType(TSKNAdvancedFieldType Type) {
    switch (Type) {
        case aftAutoInc:
            return aftInteger;
        case aftAutoIncSmallint:
            return aftSmallint;
        case aftAutoIncShortint:
            return aftShortint;
        case aftAutoIncInteger:
            return aftInteger;
        case aftAutoIncLargeint:
            return aftLargeint;
        case aftAutoIncByte:
            return aftByte;
        case aftAutoIncWord:
            return aftWord;
        case aftAutoIncCardinal:
            return aftCardinal;
        default:
            return Type;
    }
}

// The names the unnamed result columns of this thread's build take (nil: new ones).
thread_local TSKNResultColumnNames* BuildColumnNames = nullptr;

// The name of a result column without a name of its own.
std::string UnnamedColumnName() {
    return BuildColumnNames ? BuildColumnNames->Next() : MakeUniqueName("Expr");
}

}  // namespace

std::string TSKNResultColumnNames::Next() {
    if (FNext == FNames.size()) FNames.push_back(MakeUniqueName("Expr"));
    return FNames[FNext++];
}

TSKNResultColumnNamesScope::TSKNResultColumnNamesScope(TSKNResultColumnNames& Names)
    : FOuter(BuildColumnNames) {
    Names.Restart();
    BuildColumnNames = &Names;
}

TSKNResultColumnNamesScope::~TSKNResultColumnNamesScope() { BuildColumnNames = FOuter; }

void SKNSetResultTableRefill(bool Value) { RefillResultTables.store(Value); }

bool SKNResultTableRefill() { return RefillResultTables.load(std::memory_order_relaxed); }

void SKNSetResultLastRowSkipped(bool Value) { SkipResultLastRow.store(Value); }

bool SKNResultLastRowSkipped() { return SkipResultLastRow.load(std::memory_order_relaxed); }

void SKNSetResultAppend(bool Value) { AppendResultRows.store(Value); }

bool SKNResultAppend() { return AppendResultRows.load(std::memory_order_relaxed); }

void SKNSetResultSortInPlace(bool Value) { SortResultsInPlace.store(Value); }

bool SKNResultSortInPlace() { return SortResultsInPlace.load(std::memory_order_relaxed); }

void SKNSetResultProjectionKept(bool Value) { KeepResultProjection.store(Value); }

bool SKNResultProjectionKept() { return KeepResultProjection.load(std::memory_order_relaxed); }

void SKNSetResultStepsQuiet(bool Value) { StepChildrenQuietly.store(Value); }

bool SKNResultStepsQuiet() { return StepChildrenQuietly.load(std::memory_order_relaxed); }

void SKNSetResultFillRecordKept(bool Value) { KeepFillRecord.store(Value); }

bool SKNResultFillRecordKept() { return KeepFillRecord.load(std::memory_order_relaxed); }

void SKNSetResultRowCopyKept(bool Value) { KeepRowCopy.store(Value); }

bool SKNResultRowCopyKept() { return KeepRowCopy.load(std::memory_order_relaxed); }

void SKNSetResultShapeKept(bool Value) { KeepResultShape.store(Value); }

void SKNSetResultRowsAsRead(bool Value) { RowsAsRead.store(Value); }

bool SKNResultRowsAsRead() { return RowsAsRead.load(std::memory_order_relaxed); }

std::atomic<int64_t> SKNResultRowsAsReadRuns{0};
std::atomic<int64_t> SKNResultRowsAsReadFinished{0};

bool SKNResultShapeKept() { return KeepResultShape.load(std::memory_order_relaxed); }

int64_t SKNResultTableRefillRuns() { return RefillRuns; }
int64_t SKNResultLastRowSkippedRuns() { return LastRowSkippedRuns; }
int64_t SKNResultProjectionKeptRuns() { return ProjectionKeptRuns; }
int64_t SKNResultAppendRuns() { return AppendRuns; }
int64_t SKNResultSortInPlaceRuns() { return SortInPlaceRuns; }
int64_t SKNResultStepsQuietRuns() { return QuietSteps; }
int64_t SKNResultFillRecordKeptRuns() { return FillRecordKeptRuns; }
int64_t SKNResultRowCopyKeptRuns() { return RowCopyKeptRuns; }
int64_t SKNResultShapeKeptRuns() { return ShapeKeptRuns; }

// How CopyRowToRecord copied one column from a source cursor: as bytes where AsBytes, else
// through the cursor. It stands while the source is the same dataset and field, read through
// the same cursor whose definitions have the same stamp.
struct TSKNAO::TRowFieldCopy {
    const TSKNDataSet* Source = nullptr;
    int32_t SourceFieldNo = -1;
    const TSKNCursor* Cursor = nullptr;
    uint64_t Stamp = 0;
    bool AsBytes = false;
    TSKNFieldByteCopy Copy;

    bool Stands(const TSKNDataSet* Dataset, int32_t FieldNo, const TSKNCursor& Read) const {
        return Source == Dataset && SourceFieldNo == FieldNo && Cursor == &Read &&
               Stamp == Read.DefinitionsStamp();
    }
};

void TSKNFields::Append(const TSKNSelectListItem& Item) {
    TSKNSelectListItem& Copy = Items.emplace_back();
    Copy.TableName = Item.TableName;
    Copy.AllFields = Item.AllFields;
    Copy.FieldName = Item.FieldName;
    Copy.IsExpression = Item.IsExpression;
    Copy.IsDuplicatedField = Item.IsDuplicatedField;
    Copy.Pseudonym = Item.Pseudonym;
    if (Item.ValueExpr && Item.ValueExpr->RootNode())
        Copy.ValueExpr = std::make_unique<TSKNExpression>(Item.ValueExpr->RootNode()->Clone());
}

TSKNAO::TSKNAO(std::unique_ptr<TSKNAO> LeftAO, std::unique_ptr<TSKNAO> RightAO,
               const std::string& TableAlias, const std::string& TableName)
    : FTableName(TableName),
      FTableAlias(TableAlias),
      FResultDataset(std::make_unique<TSKNTable>(nullptr)),
      FLeftAO(std::move(LeftAO)),
      FRightAO(std::move(RightAO)) {
    for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()}) {
        if (!Child) continue;
        if (Child->FResultDataset && !Child->FResultDataset->SessionName().empty())
            FResultDataset->SetSessionName(Child->FResultDataset->SessionName());
        FDisableTempFiles = FDisableTempFiles || Child->FDisableTempFiles;
    }
}

TSKNAO::~TSKNAO() {
    FRowsAsRead.reset();
    if (FIsAOTable && FIsLocked && FResultDataset && FResultDataset->Active()) {
        try {
            FResultDataset->Handle()->UnlockTable(ltS, true);
        } catch (...) {
        }
    }
    for (TSKNFieldLink& Link : FFieldLinks) Link.Expr.reset();
    if (FResultDataset) {
        try {
            FResultDataset->Close();
            if (FResultDataset->Temporary() && !FResultDataset->TableName().empty())
                FResultDataset->DeleteTable();
        } catch (...) {
        }
    }
    FResultDataset.reset();
    FLeftAO.reset();
    FRightAO.reset();
}

// ---- Navigation ----

void TSKNAO::First() {
    if (FIsMaterialized)
        FResultDataset->First();
    else
        InternalFirst();
}

void TSKNAO::Next() {
    // A step nothing can see (no data source, no scroll event) goes without the dataset's
    // notifications, as a join steps its sides.
    if (FIsMaterialized && SKNResultStepsQuiet()) {
        ++QuietSteps;
        FResultDataset->StepNext();
    } else if (FIsMaterialized)
        FResultDataset->Next();
    else
        InternalNext();
}

bool TSKNAO::GetEof() { return FIsMaterialized ? FResultDataset->Eof() : InternalGetEof(); }

int64_t TSKNAO::GetRecordCount() {
    return FIsMaterialized ? FResultDataset->RecordCount() : InternalGetRecordCount();
}

int64_t TSKNAO::InternalGetRecordCount() {
    return FIsMaterialized && FResultDataset ? FResultDataset->RecordCount() : 0;
}

// ---- Set-up ----

void TSKNAO::SetFilter(std::unique_ptr<TSKNExpression> Expr) {
    if (!Expr) return;
    if (!FFilterExpr)
        FFilterExpr = std::move(Expr);
    else
        FFilterExpr->AddAndMoveNodesFromExpression(*Expr);
}

void TSKNAO::SetResultTable(bool InMemory, bool Immediate, const std::string& TableName,
                            const std::string& DatabaseName) {
    FResultInMemory = InMemory;
    FResultImmediate = Immediate;
    FResultTableName = TableName;
    FResultDatabaseName = DatabaseName;
}

void TSKNAO::SetTopRowCount(int32_t FirstRowNo, int32_t TopRowCount) {
    if (FDistinctApplied || (FResultIndexFieldsList && FResultIndexFieldsList->Count() > 0)) return;
    FTopRowCount = TopRowCount;
    FFirstRowNo = FirstRowNo < 0 ? 1 : FirstRowNo;
}

void TSKNAO::SetIndex(const std::string& IndexFieldNames, const std::string& DescFields,
                      const std::string& CaseInsensitiveFields) {
    FreeIndexLists();
    FResultIndexFieldsList = std::make_unique<TStringList>();
    FResultIndexAscDescFieldsList = std::make_unique<TStringList>();
    FResultIndexCaseInsFieldsList = std::make_unique<TStringList>();
    const std::vector<std::string> Desc = SplitNameList(DescFields);
    const std::vector<std::string> CaseIns = SplitNameList(CaseInsensitiveFields);
    for (const std::string& Name : SplitNameList(IndexFieldNames)) {
        FResultIndexFieldsList->Add(Name);
        FResultIndexAscDescFieldsList->Add(ContainsName(Desc, Name) ? "DESC" : "ASC");
        FResultIndexCaseInsFieldsList->Add(ContainsName(CaseIns, Name) ? "NO_CASE" : "CASE");
    }
    if (FDistinctApplied) ApplyDistinct(FDistinctFields);
}

void TSKNAO::OrderByFieldLists(std::string& DescFields, std::string& CaseInsFields) const {
    for (int i = 0; i < FResultIndexFieldsList->Count(); ++i) {
        const std::string Name = FResultIndexFieldsList->Strings(i);
        if (FResultIndexAscDescFieldsList->Strings(i) == "DESC")
            DescFields += (DescFields.empty() ? "" : ";") + Name;
        if (FResultIndexCaseInsFieldsList->Strings(i) == "NO_CASE")
            CaseInsFields += (CaseInsFields.empty() ? "" : ";") + Name;
    }
}

void TSKNAO::ResolveOrderByAliases(const TStringList& Names, const TStringList& Aliases) {
    for (int i = 0; i < FResultIndexFieldsList->Count(); ++i) {
        const std::string Entry = FResultIndexFieldsList->Strings(i);
        if (FResultDataset->AdvFieldDefs().Find(Entry)) continue;
        for (int j = 0; j < Aliases.Count(); ++j)
            if (SameText(Aliases.Strings(j), Entry)) {
                FResultIndexFieldsList->SetStrings(i, Names.Strings(j));
                break;
            }
    }
}

void TSKNAO::FreeIndexLists() {
    FResultIndexFieldsList.reset();
    FResultIndexAscDescFieldsList.reset();
    FResultIndexCaseInsFieldsList.reset();
}

void TSKNAO::SetResultFields(std::vector<TSKNSelectListItem>& FieldRefs, bool bDistinct) {
    if (FieldRefs.empty()) {
        FieldExists("*", "", true, &FResultFieldsOrder, false, false);
    } else {
        for (TSKNSelectListItem& Item : FieldRefs) {
            if (Item.IsExpression && Item.ValueExpr &&
                (FIsAOGroupBy || !Item.ValueExpr->IsAggregated())) {
                TSKNFieldLink Link;
                Item.ValueExpr->AssignAO(this, nullptr, nullptr);
                // The alias is the column's shown name; a column of the source that has the
                // same name (one the expression reads, say) keeps its own field name.
                Link.DisplayName = Item.Pseudonym.empty() ? UnnamedColumnName() : Item.Pseudonym;
                const bool Taken = std::any_of(
                    FFieldLinks.begin(), FFieldLinks.end(), [&](const TSKNFieldLink& Other) {
                        return SameText(Other.FieldName, Link.DisplayName);
                    });
                Link.FieldName = Taken ? UnusedLinkName(Link.DisplayName) : Link.DisplayName;
                Link.FieldType = Item.ValueExpr->GetDataType();
                Link.FieldSize = Item.ValueExpr->GetDataSize();
                Link.FieldPrecision = Item.ValueExpr->GetPrecision();
                Link.AO = this;
                Link.IsExpression = true;
                Link.IsAggregate = Item.ValueExpr->IsAggregated();
                Link.Expr = std::move(Item.ValueExpr);
                FExpressionsExists = true;
                if (!FIsAOGroupBy && !Link.IsAggregate) {
                    Item.IsExpression = false;
                    Item.FieldName = Link.FieldName;
                }
                FFieldLinks.push_back(std::move(Link));
                FResultFieldsOrder.Append(FieldCount() - 1);
                continue;
            }
            // An aggregate is computed by the grouping above this operator; it names no column
            // here (looked up by its empty name it would show an unrelated column).
            if (Item.IsExpression && Item.ValueExpr && !FIsAOGroupBy) continue;
            const std::string Name = Item.AllFields ? std::string("*") : Item.FieldName;
            TSKNIntegerArray Found;
            if (FieldExists(Name, Item.TableName, true, &Found, false, false) == 0)
                throw ESKNException(ecAOFieldNotFound, "Cannot find field %s", {Name});
            // Several matches for a name keep the first. A column the list already shows (a
            // star repeating a named column, or the other way round) comes out again as a
            // column of its own.
            const int32_t Kept = Name == "*" ? Found.ItemCount : std::min(Found.ItemCount, 1);
            bool Repeated = false;
            for (int32_t i = 0; i < Kept; ++i) {
                const bool Shown = FResultFieldsOrder.IsValueExists(Found[i]);
                Repeated = Repeated || Shown;
                FResultFieldsOrder.Append(Shown ? RepeatLink(Found[i]) : Found[i]);
            }
            if (Name != "*" && Kept > 0) {
                TSKNFieldLink& Last = FFieldLinks[static_cast<size_t>(
                    FResultFieldsOrder[FResultFieldsOrder.ItemCount - 1])];
                if (!Item.Pseudonym.empty())
                    Last.DisplayName = Item.Pseudonym;
                else if (!Repeated)
                    Last.DisplayName = Item.FieldName;
            }
        }
    }
    for (int32_t i = 0; i < FResultFieldsOrder.ItemCount; ++i) {
        TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(FResultFieldsOrder[i])];
        if (Link.DisplayName.empty()) Link.DisplayName = Link.FieldName;
    }
    if (bDistinct) {
        std::string Names;
        for (int32_t i = 0; i < FResultFieldsOrder.ItemCount; ++i)
            Names +=
                (i ? ";" : "") + FFieldLinks[static_cast<size_t>(FResultFieldsOrder[i])].FieldName;
        ApplyDistinct(Names);
    }
    FHasSetResultFields = true;
}

std::string TSKNAO::UnusedLinkName(const std::string& Base) const {
    std::string Name;
    for (int32_t Number = 1; Name.empty(); ++Number) {
        Name = Base + "_" + std::to_string(Number);
        for (const TSKNFieldLink& Other : FFieldLinks)
            if (SameText(Other.FieldName, Name) || SameText(Other.DisplayName, Name)) {
                Name.clear();
                break;
            }
    }
    return Name;
}

int32_t TSKNAO::RepeatLink(int32_t LinkNo) {
    const TSKNFieldLink& Source = FFieldLinks[static_cast<size_t>(LinkNo)];
    const std::string Name = UnusedLinkName(Source.FieldName);
    TSKNFieldLink Link;
    Link.CopyColumnType(Source);
    Link.FieldName = Name;
    Link.DisplayName = Name;
    Link.Dataset = Source.Dataset;
    Link.AO = Source.AO;
    Link.FieldNo = Source.FieldNo;
    Link.IsExpression = Source.IsExpression;
    Link.IsAggregate = Source.IsAggregate;
    if (Source.Expr && Source.Expr->RootNode()) {
        Link.Expr = std::make_unique<TSKNExpression>(Source.Expr->RootNode()->Clone());
        Link.Expr->AssignAO(this, nullptr, nullptr);
    }
    FFieldLinks.push_back(std::move(Link));
    return FieldCount() - 1;
}

void TSKNAO::ApplyDistinct(const std::string& DistinctFields) {
    const std::vector<std::string> Names = SplitNameList(DistinctFields);
    FDistinctApplied = !Names.empty();
    FDistinctFields = DistinctFields;
    FDistinctFieldCount = static_cast<int32_t>(Names.size());
    FDistinctFieldsMap.assign(Names.size(), -1);
    for (size_t i = 0; i < Names.size(); ++i)
        for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo)
            if (SameText(FFieldLinks[static_cast<size_t>(LinkNo)].FieldName, Names[i])) {
                FDistinctFieldsMap[i] = LinkNo;
                break;
            }
}

void TSKNAO::MakeFieldNamesUnique() {
    for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) {
        std::string Name = GetFieldName(LinkNo, false);
        FFieldLinks[static_cast<size_t>(LinkNo)].FieldName =
            Name.empty() ? UnnamedColumnName() : Name;
    }
    // Hidden links claim their names first, then the rest in link order.
    std::vector<int32_t> Order;
    for (int32_t Pass = 0; Pass < 2; ++Pass)
        for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo)
            if (FFieldLinks[static_cast<size_t>(LinkNo)].IsHidden == (Pass == 0))
                Order.push_back(LinkNo);
    for (size_t i = 1; i < Order.size(); ++i) {
        std::string& Name = FFieldLinks[static_cast<size_t>(Order[i])].FieldName;
        int32_t Counter = 0;
        auto Taken = [&] {
            for (size_t j = 0; j < i; ++j)
                if (SameText(FFieldLinks[static_cast<size_t>(Order[j])].FieldName, Name))
                    return true;
            return false;
        };
        while (Taken()) {
            ++Counter;
            Name += (Counter == 1 ? "_" : "") + std::to_string(Counter);
        }
    }
}

bool TSKNAO::LockTables() {
    if (FIsAOTable) {
        TSKNCursor* Cursor = FResultDataset ? FResultDataset->Handle() : nullptr;
        FIsLocked = FResultDataset && FResultDataset->Active() && Cursor &&
                    Cursor->LockTable(ltS, 2, 20, true);
        return FIsLocked;
    }
    bool Result = true;
    if (FLeftAO) Result = FLeftAO->LockTables();
    if (Result && FRightAO) Result = FRightAO->LockTables();
    return Result;
}

bool TSKNAO::UnlockTables() {
    if (FIsAOTable) {
        if (!FIsLocked) return true;
        if (!FResultDataset->Active()) return false;
        const bool Unlocked = FResultDataset->Handle()->UnlockTable(ltS, true);
        if (Unlocked) FIsLocked = false;
        return Unlocked;
    }
    bool Result = true;
    if (FLeftAO) Result = FLeftAO->UnlockTables();
    if (Result && FRightAO) Result = FRightAO->UnlockTables();
    return Result;
}

bool TSKNAO::ResultOpenFailed() noexcept {
    try {
        FResultDataset->Close();
    } catch (...) {
    }
    return false;
}

bool TSKNAO::OpenTables() {
    if (FIsAOTable) {
        try {
            FResultDataset->Open();
            return true;
        } catch (...) {
            return ResultOpenFailed();
        }
    }
    bool Result = true;
    if (FLeftAO) Result = FLeftAO->OpenTables();
    if (Result && FRightAO) Result = FRightAO->OpenTables();
    return Result;
}

bool TSKNAO::CloseTables() {
    if (FIsAOTable) {
        try {
            FResultDataset->Close();
            return true;
        } catch (...) {
            return false;
        }
    }
    bool Result = true;
    if (FLeftAO) Result = FLeftAO->CloseTables();
    if (Result && FRightAO) Result = FRightAO->CloseTables();
    return Result;
}

// ---- Field access ----

bool TSKNAO::TableNameFits(const std::string& TableName) const {
    return TableName.empty() || SameText(TableName, FTableName) || SameText(TableName, FTableAlias);
}

int32_t TSKNAO::FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                            TSKNIntegerArray* FieldNumbers, bool UnhideChildrenOnly,
                            bool ScanOnlyVisibleFields) {
    if (FIsAOTable && !TableNameFits(TableName)) return 0;
    std::vector<int32_t> Matches;
    auto Match = [&](int32_t LinkNo) {
        if (std::find(Matches.begin(), Matches.end(), LinkNo) == Matches.end())
            Matches.push_back(LinkNo);
    };
    if (FieldName != "*") {
        for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()}) {
            if (!Child) continue;
            TSKNIntegerArray ChildNumbers;
            if (Child->FieldExists(FieldName, TableName, Unhide, &ChildNumbers, false,
                                   ScanOnlyVisibleFields) == 0)
                continue;
            for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) {
                const TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(LinkNo)];
                if (Link.AO == Child && ChildNumbers.IsValueExists(Link.FieldNo) &&
                    !(ScanOnlyVisibleFields && Link.IsHidden))
                    Match(LinkNo);
            }
        }
        // A column's own name comes before the shown names: an alias given to one column
        // never hides a later column of that name.
        if (TableNameFits(TableName)) {
            const int32_t Own = FirstLinkNamed(FieldName, false, ScanOnlyVisibleFields);
            const int32_t Named =
                Own >= 0 ? Own : FirstLinkNamed(FieldName, true, ScanOnlyVisibleFields);
            if (Named >= 0) Match(Named);
        }
    } else if (FIsAOTable || TableName.empty() ||
               (!FTableAlias.empty() && SameText(TableName, FTableAlias))) {
        // An unqualified star is every column, computed ones included, in column order; so is
        // a star qualified with the alias of a subquery of FROM, which names this operator.
        // Shown columns must be carried by the children too (a child's result holds only its
        // visible columns); a child with a select list of its own already shows its columns.
        if (Unhide && !FIsAOTable && !FIsAOGroupBy)
            for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()})
                if (Child && !Child->FHasSetResultFields)
                    Child->FieldExists("*", "", true, nullptr, false, false);
        for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) Match(LinkNo);
    } else if (SameText(TableName, FTableName)) {
        for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo)
            if (FFieldLinks[static_cast<size_t>(LinkNo)].IsExpression) Match(LinkNo);
    } else {
        for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()}) {
            if (!Child) continue;
            TSKNIntegerArray ChildNumbers;
            Child->FieldExists("*", TableName, Unhide, &ChildNumbers, false, false);
            for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) {
                const TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(LinkNo)];
                if (Link.AO == Child && !Link.IsExpression &&
                    ChildNumbers.IsValueExists(Link.FieldNo))
                    Match(LinkNo);
            }
        }
    }
    const bool UnhideOwn = Unhide && !UnhideChildrenOnly && !(FIsAOGroupBy && FieldName == "*");
    for (int32_t LinkNo : Matches) {
        if (UnhideOwn) FFieldLinks[static_cast<size_t>(LinkNo)].IsHidden = false;
        if (FieldNumbers && !FieldNumbers->IsValueExists(LinkNo)) FieldNumbers->Append(LinkNo);
    }
    return static_cast<int32_t>(Matches.size());
}

int32_t TSKNAO::FirstLinkNamed(const std::string& Name, bool ByDisplayName, bool SkipHidden) const {
    for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) {
        const TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(LinkNo)];
        if (SkipHidden && Link.IsHidden) continue;
        if (SameText(ByDisplayName ? Link.DisplayName : Link.FieldName, Name)) return LinkNo;
    }
    return -1;
}

bool TSKNAO::FindFieldInFieldLinks(const std::string& Name, int32_t& LinkNo) const {
    for (LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) {
        const TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(LinkNo)];
        if (SameText(Link.FieldName, Name) || SameText(Link.DisplayName, Name)) return true;
    }
    LinkNo = -1;
    return false;
}

std::string TSKNAO::GetFieldName(int32_t FieldNo, bool ApplyOrderBy) {
    if (FieldNo < 0 || FieldNo >= FieldCount())
        throw ESKNException(ecAOGetFieldNameNumberInvalid, SInvalidFieldNumber,
                            {FieldNo, FieldCount()});
    const TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(FieldNo)];
    // A streaming operator's links into its children's datasets (a set operation's, which
    // follow the side the current row comes from) name columns of its own.
    if (Link.Dataset == FResultDataset.get() || Link.IsExpression ||
        (Link.Dataset && !FIsMaterialized))
        return Link.FieldName;
    if (Link.Dataset) {
        // Links carry stored field numbers; the dataset's definitions follow its shown columns.
        const TSKNCursor* Cursor = Link.Dataset->Handle();
        if (Cursor && Cursor->FieldDefs() && Link.FieldNo < Cursor->FieldDefs()->GetCount())
            return Cursor->FieldDefs()->GetFieldDef(Link.FieldNo)->Name();
        return Link.Dataset->AdvFieldDefs().GetDef(Link.FieldNo)->Name;
    }
    if (ApplyOrderBy || !Link.AO || Link.AO == this) return Link.FieldName;
    // A child with its own select list (a FROM subquery) shows the column under the name that
    // list gave it, not under its source's name.
    const TSKNFieldLink& ChildLink = Link.AO->FieldLink(Link.FieldNo);
    if (Link.AO->HasSetResultFields() && !ChildLink.DisplayName.empty())
        return ChildLink.DisplayName;
    return Link.AO->GetFieldName(Link.FieldNo, false);
}

std::string TSKNAO::GetFieldNameByColumnName(const std::string& ColumnName) const {
    int32_t LinkNo = -1;
    return FindFieldInFieldLinks(ColumnName, LinkNo)
               ? FFieldLinks[static_cast<size_t>(LinkNo)].FieldName
               : std::string();
}

std::string TSKNAO::GetFieldNameByColumnNo(int32_t ColumnNo) const {
    return FieldLink(ColumnNo).FieldName;
}

std::string TSKNAO::GetFieldNameByVisibleNumber(int32_t Position) const {
    // Without a select list of its own (a set operation) the visible columns count.
    int32_t LinkNo = -1;
    if (FResultFieldsOrder.ItemCount > 0) {
        if (Position >= 0 && Position < FResultFieldsOrder.ItemCount)
            LinkNo = FResultFieldsOrder[Position];
    } else {
        for (int32_t No = 0, Visible = 0; No < FieldCount() && LinkNo < 0; ++No)
            if (!FieldLink(No).IsHidden && Visible++ == Position) LinkNo = No;
    }
    if (Position < 0 || LinkNo < 0)
        throw ESKNException(ecAOOrderByFieldNumberInvalid,
                            "Invalid field number in ORDER BY clause: %d", {Position + 1});
    const TSKNFieldLink& Link = FieldLink(LinkNo);
    return Link.DisplayName.empty() ? Link.FieldName : Link.DisplayName;
}

int32_t TSKNAO::GetFieldNoByVisibleNumber(int32_t Position) const {
    if (FResultFieldsOrder.ItemCount == 0) return Position;
    return FResultFieldsOrder[Position];
}

void TSKNAO::GetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) {
    (void)bCopy;  // The value always receives a copy of its own (in the room it holds).
    Value.ClearKeepingStorage(bftUnknown);
    if (FieldNo < 0 || FieldNo >= FieldCount())
        throw ESKNException(ecAOGetFieldValueNumberInvalid, SInvalidFieldNumber,
                            {FieldNo, FieldCount()});
    TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(FieldNo)];
    if (!Link.IsExpression && !Link.Dataset && !Link.AO)
        throw ESKNException(ecAOFieldLinkSourceMissing,
                            "Invalid field link: table name = %s, FieldNo = %d",
                            {FTableName, FieldNo});
    if (Link.IsHidden && !AccessToHidden)
        throw ESKNException(ecAOHiddenFieldRead, SHiddenField,
                            {FTableName, Link.FieldName, Link.DisplayName, FieldNo});
    if (Link.IsExpression) {
        if (TSKNVariant* Result = Link.Expr->GetValue(true)) Value.Assign(*Result, true);
        return;
    }
    if (!Link.Dataset) {
        if ((Link.AO == FLeftAO.get() && FLeftAONull) ||
            (Link.AO == FRightAO.get() && FRightAONull))
            return;
        Link.AO->GetFieldValue(Value, Link.FieldNo, bCopy, true);
        return;
    }
    if (Link.Dataset->Bof() && Link.Dataset->Eof()) return;
    // Links carry physical field numbers, which a projection of the dataset does not move.
    Link.Dataset->GetFieldValue(Value, Link.FieldNo, true);
}

TSKNAdvancedFieldType TSKNAO::GetFieldType(int32_t FieldNo) const {
    if (FieldNo < 0 || FieldNo >= FieldCount())
        throw ESKNException(ecAOGetFieldTypeNumberInvalid, SInvalidFieldNumber,
                            {FieldNo, FieldCount()});
    return FieldLink(FieldNo).FieldType;
}

int32_t TSKNAO::GetFieldSize(int32_t FieldNo) const {
    if (FieldNo < 0 || FieldNo >= FieldCount())
        throw ESKNException(ecAOGetFieldSizeNumberInvalid, SInvalidFieldNumber,
                            {FieldNo, FieldCount()});
    return FieldLink(FieldNo).FieldSize;
}

int32_t TSKNAO::GetFieldPrecision(int32_t FieldNo) const {
    if (FieldNo < 0 || FieldNo >= FieldCount())
        throw ESKNException(ecAOGetFieldPrecisionNumberInvalid, SInvalidFieldNumber,
                            {FieldNo, FieldCount()});
    return FieldLink(FieldNo).FieldPrecision;
}

bool TSKNAO::GetFieldDatasetAndFieldNo(int32_t LinkNo, TSKNDataSet*& Dataset, int32_t& FieldNo) {
    const TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(LinkNo)];
    if (Link.IsExpression) return false;
    if (Link.Dataset) {
        Dataset = Link.Dataset;
        FieldNo = Link.FieldNo;
        return !(Dataset->Bof() && Dataset->Eof());
    }
    if (!Link.AO || Link.AO == this) return false;
    if ((Link.AO == FLeftAO.get() && FLeftAONull) || (Link.AO == FRightAO.get() && FRightAONull))
        return false;
    return Link.AO->GetFieldDatasetAndFieldNo(Link.FieldNo, Dataset, FieldNo);
}

void TSKNAO::CopyFieldValue(int32_t SrcFieldNo, int32_t DestFieldNo) {
    const TSKNFieldLink& Link = FieldLink(SrcFieldNo);
    TSKNDataSet* Source = nullptr;
    int32_t SourceFieldNo = -1;
    if (!Link.IsHidden && GetFieldDatasetAndFieldNo(SrcFieldNo, Source, SourceFieldNo)) {
        // A stored table's field numbers are its physical ones once a parent reads it.
        Source->CopyFieldValue(SourceFieldNo, true, DestFieldNo, FResultDataset.get());
        return;
    }
    GetFieldValue(FValue, SrcFieldNo, false, true);
    FResultDataset->SetFieldValue(FValue, DestFieldNo, true);
    FValue.Clear(bftUnknown);
}

// ---- Execution ----

void TSKNAO::Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    FIsRootAO = IsRootAO;
    // A finished operator (a block the set operator already ran) applied its filter while it
    // filled its rows; its result no longer has the columns the filter names.
    if (!FIsAOTable && FFilterExpr && !FIsMaterialized)
        FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
    if (FLeftAO) FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
    if (FRightAO) FRightAO->Execute(false, ParentQueryAO, ParentCursor);
    if (FLeftAO || FRightAO) ChildrenExecuted();
    if (FTopRowCount > 0 && FResultIndexFieldsList && FLeftAO && FLeftAO->FResultDataset) {
        // The fill stops after TOP rows, so the child's rows must arrive in ORDER BY order:
        // each entry under the child's own name. An entry the child has no column for (a
        // computed one) cannot be indexed there and fails rather than cut the wrong rows.
        TStringList ChildNames;
        for (int i = 0; i < FResultIndexFieldsList->Count(); ++i) {
            const std::string Entry = FResultIndexFieldsList->Strings(i);
            int32_t LinkNo = -1;
            const bool FromChild = FindFieldInFieldLinks(Entry, LinkNo) &&
                                   !FFieldLinks[static_cast<size_t>(LinkNo)].IsExpression &&
                                   FFieldLinks[static_cast<size_t>(LinkNo)].AO == FLeftAO.get();
            ChildNames.Add(FromChild ? FLeftAO->GetFieldName(
                                           FFieldLinks[static_cast<size_t>(LinkNo)].FieldNo, false)
                                     : Entry);
        }
        bool IsCreated = false;
        TSKNTable& ChildTable = *FLeftAO->FResultDataset;
        ChildTable.SetIndexName(ChildTable.FindOrCreateIndex(
            ChildNames, *FResultIndexAscDescFieldsList, *FResultIndexCaseInsFieldsList, IsCreated));
    }
    if (FLeftAO || FRightAO) Materialize();
    if (FResultIndexFieldsList) ApplyResultIndex(true);
}

void TSKNAO::Materialize() {
    if (FIsMaterialized) return;
    if (FRefillsResult) {
        ShowOneColumnWhenAllHidden();
    } else {
        // The lists stay with the operator: a refill finishes with what this copy showed.
        FKeptNames.Clear();
        FNamesAsStoredStamp = 0;
        FKeptAliases.Clear();
        CreateResultTable(FKeptNames, FKeptAliases);
    }
    // With no sort between them, the projection the finish applies leaves the dataset on its
    // first row (it moves there, or opens again), so the fill need not move to the last one.
    const bool SortsResult = FResultIndexFieldsList && !FDistinctApplied;
    const bool SkipsLastRow = FKeptNames.Count() > 0 && !SortsResult && SKNResultLastRowSkipped();
    if (SkipsLastRow) ++LastRowSkippedRuns;
    FillResultTable(SkipsLastRow);
    FinishMaterialization(FKeptNames, FKeptAliases);
}

namespace {

// Whether the table shows each stored field at its own number: a fill writes the fields by
// their shown numbers, so a projection hiding some (a column sorted by but not shown) or
// moving them cannot take a refill.
bool ShowsStoredFieldsInPlace(TSKNTable& Table) {
    const TSKNCursor* Cursor = Table.Handle();
    const TSKNFieldDefs* Stored = Cursor ? Cursor->FieldDefs() : nullptr;
    const TSKNFieldDefs* Shown = Cursor ? Cursor->VisibleFieldDefs() : nullptr;
    if (Stored == nullptr || Shown == nullptr || Shown->GetCount() != Stored->GetCount())
        return false;
    for (int32_t i = 0; i < Shown->GetCount(); ++i)
        if (Shown->GetFieldDef(i)->FieldNoReference() != i) return false;
    return true;
}

// Whether the table shows its stored fields as they are stored, each at its own number under
// its own name, and those names are Names, line by line: a projection of Names the table took
// before, when no alias renamed a field, still stands then.
bool ShowsNamesAsStored(TSKNTable& Table, const TStringList& Names) {
    const TSKNCursor* Cursor = Table.Handle();
    const TSKNFieldDefs* Stored = Cursor ? Cursor->FieldDefs() : nullptr;
    const TSKNFieldDefs* Shown = Cursor ? Cursor->VisibleFieldDefs() : nullptr;
    if (Stored == nullptr || Shown == nullptr || Shown->GetCount() != Stored->GetCount() ||
        Stored->GetCount() != Names.Count())
        return false;
    for (int32_t i = 0; i < Shown->GetCount(); ++i) {
        const TSKNFieldDef& Field = *Stored->GetFieldDef(i);
        const TSKNFieldDef& View = *Shown->GetFieldDef(i);
        const std::string* Name = Names.HeldLine(i);
        if (View.FieldNoReference() != i || Name == nullptr || View.Name() != Field.Name() ||
            Field.Name() != *Name)
            return false;
    }
    return true;
}

// Whether the projection of Names and Aliases, applied to the table, asks for nothing but its
// stored fields in their order under their own names (a name finds its own field first, an
// alias is that field's own name).
bool ProjectionKeepsStoredFields(TSKNTable& Table, const TStringList& Names,
                                 const TStringList& Aliases) {
    const TSKNCursor* Cursor = Table.Handle();
    const TSKNFieldDefs* Stored = Cursor ? Cursor->FieldDefs() : nullptr;
    if (Stored == nullptr || Stored->GetCount() != Names.Count() ||
        Aliases.Count() != Names.Count())
        return false;
    for (int32_t i = 0; i < Names.Count(); ++i) {
        const std::string* Name = Names.HeldLine(i);
        const std::string* Alias = Aliases.HeldLine(i);
        const std::string& Own = Stored->GetFieldDef(i)->Name();
        if (Name == nullptr || Alias == nullptr || *Name != Own ||
            Stored->GetDefNumberByName(*Name) != i ||
            (!Alias->empty() && std::string_view(*Alias).substr(0, SKNMaxShortStringLength) != Own))
            return false;
    }
    return true;
}

// Whether Shows holds for the table, answered from Stamp (the table cursor's definitions
// stamp when Shows held last) while that stamp stands; Stamp follows what is found.
template <typename TShows>
bool ShowsAsFoundBefore(TSKNTable& Table, uint64_t& Stamp, TShows Shows) {
    const TSKNCursor* Cursor = Table.Handle();
    const uint64_t Now = Cursor ? Cursor->DefinitionsStamp() : 0;
    if (Now != 0 && Now == Stamp && SKNResultShapeKept()) {
        ++ShapeKeptRuns;
        return true;
    }
    const bool Holds = Shows();
    Stamp = Holds ? Now : 0;
    return Holds;
}

// Whether the table an operator emptied for a refill is read again by the fill rather than
// when it is emptied: a table expression's, which every run fills (other operators may fill
// theirs their own ways, or stream their rows instead).
bool ReadAgainByFill(const TSKNAO& Operator) {
    return typeid(Operator) == typeid(TSKNAOTableExpr) && SKNResultLastRowSkipped();
}

}  // namespace

void TSKNAO::LetGoOfLastCopy() {
    // The rows still to be copied belong to the copy that goes.
    FRowsAsRead.reset();
    TSKNTable& Last = *FResultDataset;
    FRefillsResult = false;
    if (SKNResultTableRefill() && Last.Temporary() && Last.Active() &&
        Last.State() == TDataSetState::dsBrowse &&
        ShowsAsFoundBefore(Last, FInPlaceStamp, [&] { return ShowsStoredFieldsInPlace(Last); })) {
        if (auto* Cursor = SKNCastTo<TSKNLocalCursor>(Last.Handle())) {
            try {
                // The sort index this operator made stays with the table, kept up by the
                // inserts of the next fill and applied again once it is done.
                if (!FKeptSortIndex.empty() && Last.IndexName() == FKeptSortIndex)
                    Last.SetIndexName({});
                if (Cursor->EmptyOpenTemporaryTable()) {
                    // The dataset's buffers still hold the old rows: it reads the empty
                    // table again, as after an open, before the fill reads or moves it (the
                    // fill sees to that where it moves it anyway).
                    if (!ReadAgainByFill(*this)) Last.First();
                    FRefillsResult = true;
                    ++RefillRuns;
                    return;
                }
            } catch (...) {
                // The table goes below, as one that cannot be emptied.
            }
        }
    }
    FKeptSortIndex.clear();
    FKeptSortKey.reset();
    auto Fresh = std::make_unique<TSKNTable>(nullptr);
    Fresh->SetSessionName(Last.SessionName());
    Last.Close();
    if (Last.Temporary() && !Last.TableName().empty()) Last.DeleteTable();
    FResultDataset = std::move(Fresh);
}

void TSKNAO::ShowOneColumnWhenAllHidden() {
    if (!FFieldLinks.empty() &&
        std::all_of(FFieldLinks.begin(), FFieldLinks.end(),
                    [](const TSKNFieldLink& Link) { return Link.IsHidden; }))
        FFieldLinks.front().IsHidden = false;
}

void TSKNAO::CreateResultTable(TStringList& Names, TStringList& Aliases) {
    TSKNTable& Table = *FResultDataset;
    // The rows count even where no column of them is read (a count over a cross join): the
    // result then stores the first column, as a table must have one.
    ShowOneColumnWhenAllHidden();
    Table.AdvFieldDefs().Clear();
    Table.AdvIndexDefs().Clear();
    auto AddFieldDef = [&](const TSKNFieldLink& Link) {
        TSKNAdvFieldDef* Def = Table.AdvFieldDefs().Add(
            Link.FieldName, ResultFieldType(Link.FieldType), Link.FieldSize);
        Def->BLOBCompressionAlgorithm =
            static_cast<TCompressionAlgorithm>(Link.BLOBCompressionAlgorithm);
        Def->BLOBCompressionMode = Link.BLOBCompressionMode;
        if (Link.BLOBBlockSize > 0) Def->BLOBBlockSize = Link.BLOBBlockSize;
    };
    if (FResultFieldsOrder.ItemCount > 0) {
        // The named table is kept only by the root with IMMEDIATE, and only when it would hold
        // exactly the ordered columns: a column read only to compute another one is stored too,
        // so such a result is copied into the named table instead.
        bool OnlyOrdered = true;
        for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo)
            if (!FFieldLinks[static_cast<size_t>(LinkNo)].IsHidden &&
                !FResultFieldsOrder.IsValueExists(LinkNo))
                OnlyOrdered = false;
        if (!(FIsRootAO && FResultImmediate && OnlyOrdered)) {
            FResultTableName.clear();
            FResultDatabaseName.clear();
        }
        for (int32_t i = 0; i < FResultFieldsOrder.ItemCount; ++i) {
            const TSKNFieldLink& Link = FieldLink(FResultFieldsOrder[i]);
            if (Link.IsHidden)
                throw ESKNException(
                    ecAOHiddenFieldInResultTable, SHiddenField,
                    {FTableName, Link.FieldName, Link.DisplayName, FResultFieldsOrder[i]});
            if (!Link.DisplayName.empty()) {
                Names.Add(Link.FieldName);
                Aliases.Add(Link.DisplayName);
            }
        }
        for (const TSKNFieldLink& Link : FFieldLinks)
            if (!Link.IsHidden) AddFieldDef(Link);
    } else {
        for (const TSKNFieldLink& Link : FFieldLinks)
            if (!Link.IsHidden) {
                AddFieldDef(Link);
                Names.Add(Link.FieldName);
                Aliases.Add("");
            }
    }
    if (FTopRowCount >= 0 && FResultIndexFieldsList) {
        ResolveOrderByAliases(Names, Aliases);
        const std::string IndexName = MakeUniqueName("TEMPORARY_INDEX_");
        Table.AdvIndexDefs().Add(IndexName, JoinNames(*FResultIndexFieldsList), {}, true, "", "");
        std::string Desc, CaseIns;
        OrderByFieldLists(Desc, CaseIns);
        TSKNAdvIndexDef* Def = Table.AdvIndexDefs().GetDef(Table.AdvIndexDefs().Count() - 1);
        Def->DescFields = Desc;
        Def->CaseInsFields = CaseIns;
        Table.SetIndexName(IndexName);
    }
    if (!FResultTableName.empty()) {
        Table.SetTemporary(false);
        Table.SetDatabaseName(FResultDatabaseName);
        Table.SetTableName(FResultTableName);
        Table.SetInMemory(FResultInMemory);
    } else {
        Table.SetInMemory(false);
        Table.SetTemporary(true);
        Table.SetDisableTempFiles(FDisableTempFiles);
        do {
            Table.SetTableName(MakeUniqueName("TEMPORARY_TABLE_"));
        } while (Table.Exists());
    }
    if (FDistinctApplied)
        Table.AdvIndexDefs().Add(MakeUniqueName("TEMPORARY_INDEX_"), FDistinctFields,
                                 {TIndexOption::ixUnique}, true);
    Table.CreateTable();
    Table.Open();
}

namespace {

// The store of a temporary result table a fill may append its rows to: only the table's own
// dataset reads it, which browses it without an index, and the store has nothing but the
// records to keep up. Nullptr for any other table.
TSKNTemporaryTableData* AppendableStore(TSKNTable& Table) {
    if (!SKNResultAppend() || !Table.Temporary() || !Table.Active() ||
        Table.State() != TDataSetState::dsBrowse || !Table.IndexName().empty() ||
        !Table.IndexFieldNames().empty())
        return nullptr;
    auto* Cursor = SKNCastTo<TSKNLocalCursor>(Table.Handle());
    auto* Store = Cursor ? SKNCastTo<TSKNTemporaryTableData>(Cursor->TableData()) : nullptr;
    if (!Store || !Store->AppendsRecords(Cursor)) return nullptr;
    ++AppendRuns;
    return Store;
}

// The record a fill builds its rows in before it appends them, standing as the cursor's
// current record meanwhile; the cursor shows its own record again afterwards. Built in Kept
// (zeroed, as a new record is) where one is given, which outlives the fill, else made and freed
// through the cursor.
class TFillRecord {
public:
    TFillRecord(TSKNCursor& Cursor, std::vector<uint8_t>* Kept)
        : FCursor(Cursor), FShown(Cursor.CurrentRecordBuffer()), FKept(Kept) {
        if (FKept == nullptr) {
            FRecord = Cursor.AllocateRecordBuffer();
            return;
        }
        FKept->assign(static_cast<size_t>(Cursor.RecordBufferSize()), 0);
        FRecord = FKept->data();
    }
    ~TFillRecord() {
        FCursor.SetCurrentRecordBuffer(FShown);
        if (FKept == nullptr) FCursor.FreeRecordBuffer(FRecord);
    }
    TFillRecord(const TFillRecord&) = delete;
    TFillRecord& operator=(const TFillRecord&) = delete;

    uint8_t* Bytes() const { return FRecord; }

private:
    TSKNCursor& FCursor;
    uint8_t* FShown;
    std::vector<uint8_t>* FKept;
    uint8_t* FRecord = nullptr;
};

}  // namespace

bool TSKNAO::CopyRowToRecord(TSKNCursor& Dest, uint8_t* Record) {
    Dest.InternalInitRecord(Record, true);
    Dest.SetCurrentRecordBuffer(Record);
    const TSKNFieldDefs& Stored = *Dest.FieldDefs();
    // The copies found for earlier rows hold while the result's definitions stand.
    const bool KeepsCopies = SKNResultRowCopyKept();
    if (KeepsCopies) ++RowCopyKeptRuns;
    if (KeepsCopies &&
        (FRowCopiesDest != &Dest || FRowCopiesDestStamp != Dest.DefinitionsStamp())) {
        FRowCopies.clear();
        FRowCopiesDest = &Dest;
        FRowCopiesDestStamp = Dest.DefinitionsStamp();
    }
    int32_t DestFieldNo = 0;
    for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) {
        if (FFieldLinks[static_cast<size_t>(LinkNo)].IsHidden) continue;
        const int32_t DestNo = DestFieldNo++;
        TSKNDataSet* Source = nullptr;
        int32_t SourceFieldNo = -1;
        if (GetFieldDatasetAndFieldNo(LinkNo, Source, SourceFieldNo)) {
            TSKNCursor* SourceCursor = Source->Handle();
            if (SourceCursor == nullptr) return false;
            uint8_t* Row = Source->GetActiveRecordBuffer();
            SourceCursor->SetCurrentRecordBuffer(Row);
            if (KeepsCopies && Row != nullptr) {
                if (FRowCopies.size() <= static_cast<size_t>(DestNo))
                    FRowCopies.resize(static_cast<size_t>(DestNo) + 1);
                TRowFieldCopy& Copy = FRowCopies[static_cast<size_t>(DestNo)];
                if (!Copy.Stands(Source, SourceFieldNo, *SourceCursor)) {
                    auto* Local = SKNCastTo<TSKNLocalCursor>(SourceCursor);
                    Copy.Source = Source;
                    Copy.SourceFieldNo = SourceFieldNo;
                    Copy.Cursor = SourceCursor;
                    Copy.Stamp = SourceCursor->DefinitionsStamp();
                    Copy.AsBytes =
                        Local != nullptr &&
                        Local->FindFieldByteCopy(SourceFieldNo, true, DestNo, Dest, Copy.Copy);
                }
                if (Copy.AsBytes) {
                    Copy.Copy.Apply(Row, Record);
                    continue;
                }
            }
            SourceCursor->CopyFieldValue(SourceFieldNo, true, DestNo, &Dest);
            continue;
        }
        GetFieldValue(FValue, LinkNo, false, true);
        if (!FValue.IsNull() &&
            (DestNo >= Stored.GetCount() ||
             IsBlobBaseFieldType(Stored.GetFieldDef(DestNo)->BaseFieldType()))) {
            FValue.Clear(bftUnknown);
            return false;
        }
        Dest.SetFieldValue(FValue, DestNo, true, Record);
        FValue.Clear(bftUnknown);
    }
    return true;
}

void TSKNAO::FillResultTable(bool ShowsFirstNext) {
    TSKNTable& Table = *FResultDataset;
    // Rows go straight to the store while it takes them so; from a row that needs the
    // dataset's insert on, every row takes that way.
    TSKNTemporaryTableData* Store = AppendableStore(Table);
    // Rows appended so are kept compact while they fit in memory.
    if (Store) Store->KeepRecordsCompact();
    // A table emptied for a refill still shows its old rows until it is read again: the fill
    // reads it before it inserts through it, or before it is left so, unless the rows go
    // straight to the store and the projection after the fill reads it again anyway.
    bool Stale = FRefillsResult && ReadAgainByFill(*this);
    auto ReadAgain = [&] {
        if (Stale) Table.First();
        Stale = false;
    };
    if (!(Store && ShowsFirstNext)) ReadAgain();
    std::optional<TFillRecord> Record;
    const bool KeepsRecord = Store && SKNResultFillRecordKept();
    if (KeepsRecord) ++FillRecordKeptRuns;
    if (Store) Record.emplace(*Table.Handle(), KeepsRecord ? &FFillRecord : nullptr);
    int64_t Appended = 0;
    std::vector<TSKNVariant> Previous(static_cast<size_t>(FDistinctFieldCount));
    TSKNVariant Current;
    bool AnyRow = false;
    int64_t RowNo = 0;
    for (First(); !Eof(); Next()) {
        ++RowNo;
        if (FTopRowCount >= 0 && (Store ? Appended : Table.RecordCount()) >= FTopRowCount) break;
        if (FFirstRowNo >= 0 && RowNo < FFirstRowNo) continue;
        if (FFilterExpr && !FFilterExpr->GetResult()) continue;
        if (FDistinctApplied) {
            bool AllEqual = true;
            for (int32_t i = 0; i < FDistinctFieldCount; ++i) {
                const int32_t LinkNo = FDistinctFieldsMap[static_cast<size_t>(i)];
                if (LinkNo < 0) continue;
                GetFieldValue(Current, LinkNo, false, true);
                if (Current.Compare(Previous[static_cast<size_t>(i)], false, false, false) !=
                    cmprEqual)
                    AllEqual = false;
                Previous[static_cast<size_t>(i)].Assign(Current, true);
            }
            if (AnyRow && AllEqual) continue;
        }
        if (Store) {
            TSKNCursor& Cursor = *Table.Handle();
            if (CopyRowToRecord(Cursor, Record->Bytes())) {
                if (!Store->AppendRecord(&Cursor, Record->Bytes()))
                    RaiseEngineError(cecInsertRefused, {});
                ++Appended;
                AnyRow = true;
                RowFilled();
                continue;
            }
            // The dataset reads the rows appended so far before it inserts.
            Store = nullptr;
            Record.reset();
            if (Appended > 0)
                Table.Last();
            else
                ReadAgain();
        }
        Table.Insert();
        int32_t DestFieldNo = 0;
        for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo)
            if (!FFieldLinks[static_cast<size_t>(LinkNo)].IsHidden)
                CopyFieldValue(LinkNo, DestFieldNo++);
        if (FDistinctApplied && !Table.Handle()->CheckConstraints(true)) {
            Table.Cancel();
        } else {
            Table.Post();
            AnyRow = true;
            RowFilled();
        }
    }
    // The dataset stands on the last row, as after inserting it.
    if (Store) {
        Record.reset();
        if (Appended > 0 && !ShowsFirstNext) Table.Last();
    }
    if (FTopRowCount >= 0) FTopRowCount = -1;
}

void TSKNAO::FinishMaterialization(TStringList& Names, TStringList& Aliases) {
    TSKNTable& Table = *FResultDataset;
    if (FResultIndexFieldsList && !FDistinctApplied) {
        ResolveOrderByAliases(Names, Aliases);
        std::string Desc, CaseIns;
        OrderByFieldLists(Desc, CaseIns);
        // A refilled table that kept the index of a copy that could not be sorted so keeps
        // taking it.
        const bool MaySort = (FSortsResultInPlace || SKNResultSortInPlace()) &&
                             (!FRefillsResult || FKeptSortIndex.empty());
        FResultSortedInPlace = false;
        if (MaySort && Table.Temporary() && Table.Handle() != nullptr) {
            if (!FRefillsResult || !FKeptSortKey) {
                FKeptSortKey = std::make_unique<TSKNIndexDef>();
                Table.MakeSortKey(*FKeptSortKey, JoinNames(*FResultIndexFieldsList), Desc, CaseIns);
            }
            FResultSortedInPlace = Table.SortRecords(*FKeptSortKey);
            // (A copy a grouping asked to be sorted so is sorted so with the switch off too.)
            if (FResultSortedInPlace && !FSortsResultInPlace) ++SortInPlaceRuns;
        }
        if (!FResultSortedInPlace) {
            // A refilled table kept its sort index, emptied with its records and filled with
            // them.
            if (!FRefillsResult || FKeptSortIndex.empty()) {
                FKeptSortIndex = MakeUniqueName("TEMPORARY_INDEX_");
                Table.AddIndex(FKeptSortIndex, JoinNames(*FResultIndexFieldsList), {}, Desc,
                               CaseIns);
            }
            Table.SetIndexName(FKeptSortIndex);
        }
    }
    if (Names.Count() > 0) {
        // A refilled table whose projection asked for its stored fields as they are, and
        // which still shows just them, is put on its first row as that projection would put
        // it, without the names being looked up again.
        if (FRefillsResult && FKeptProjectionAsStored && SKNResultProjectionKept() &&
            Table.Active() && Table.State() == TDataSetState::dsBrowse &&
            ShowsAsFoundBefore(Table, FNamesAsStoredStamp,
                               [&] { return ShowsNamesAsStored(Table, Names); })) {
            ++ProjectionKeptRuns;
            Table.First();
        } else {
            Table.ApplyProjection(Names, Aliases);
            FKeptProjectionAsStored = ProjectionKeepsStoredFields(Table, Names, Aliases);
        }
    }
    auto RePoint = [&](int32_t LinkNo, int32_t Position) {
        TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(LinkNo)];
        Link.Dataset = &Table;
        Link.FieldNo = Position;
        Link.AO = nullptr;
        if (FKeepsChildren && Link.Expr) {
            if (FKeptLinkExprs.size() < FFieldLinks.size())
                FKeptLinkExprs.resize(FFieldLinks.size());
            FKeptLinkExprs[static_cast<size_t>(LinkNo)] = std::move(Link.Expr);
        }
        Link.Expr.reset();
        Link.IsExpression = false;
        Link.IsAggregate = false;
    };
    if (FIsRootAO)
        for (int32_t i = 0; i < FResultFieldsOrder.ItemCount; ++i) {
            const int32_t LinkNo = FResultFieldsOrder[i];
            const TSKNFieldLink& Link = FieldLink(LinkNo);
            if (Link.IsHidden)
                throw ESKNException(ecAOHiddenFieldInFinish, SHiddenField,
                                    {FTableName, Link.FieldName, Link.DisplayName, LinkNo});
        }
    // The children go now: every link reads the result table or nothing. A link the table
    // does not hold, left pointing into a child, would read freed memory when a parent (or
    // an expression of this operator) reads it later; detached, such a read fails cleanly.
    // The result table holds the visible links in link order, whatever order the projection
    // shows them in; a link reads its field there.
    int32_t Position = 0;
    for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo) {
        if (!FFieldLinks[static_cast<size_t>(LinkNo)].IsHidden) {
            RePoint(LinkNo, Position++);
            continue;
        }
        TSKNFieldLink& Link = FFieldLinks[static_cast<size_t>(LinkNo)];
        if (Link.IsExpression) continue;
        Link.Dataset = nullptr;
        Link.AO = nullptr;
    }
    FIsMaterialized = true;
    if (FKeepsChildren || FKeepsChildForRows) return;
    FLeftAO.reset();
    FRightAO.reset();
}

void TSKNAO::ApplyResultIndex(bool FreeLists) {
    if (!FResultDataset) throw ESKNException(ecAOResultIndexDatasetMissing, "Nil pointer occured");
    try {
        if (FResultIndexFieldsList && FResultIndexFieldsList->Count() > 0 &&
            !FResultSortedInPlace && FResultDataset->IndexName().empty() &&
            FResultDataset->IndexFieldNames().empty()) {
            bool IsCreated = false;
            FResultDataset->SetIndexName(FResultDataset->FindOrCreateIndex(
                *FResultIndexFieldsList, *FResultIndexAscDescFieldsList,
                *FResultIndexCaseInsFieldsList, IsCreated));
        }
    } catch (...) {
        if (FreeLists) FreeIndexLists();
        throw;
    }
    if (FreeLists) FreeIndexLists();
}

// ---- Services for expression field nodes ----

namespace {

std::vector<TSKNAOColumnInfo> AOFieldExists(TSKNAO& AO, const std::string& TableName,
                                            const std::string& FieldName, bool ScanOnlyVisible,
                                            bool UnhideHidden) {
    TSKNIntegerArray Numbers;
    AO.FieldExists(FieldName, TableName, UnhideHidden, &Numbers, UnhideHidden, ScanOnlyVisible);
    std::vector<TSKNAOColumnInfo> Columns;
    for (int32_t i = 0; i < Numbers.ItemCount; ++i) {
        const TSKNFieldLink& Link = AO.FieldLink(Numbers[i]);
        Columns.push_back(
            {Numbers[i], Link.FieldName, Link.FieldType, Link.FieldSize, Link.FieldPrecision});
    }
    return Columns;
}

void AOGetFieldValue(TSKNAO& AO, int32_t FieldNo, TSKNVariant& Value) {
    AO.GetFieldValue(Value, FieldNo, false, true);
}

}  // namespace

void InstallRelationalOperatorServices() {
    AOFieldServices.FieldExists = AOFieldExists;
    AOFieldServices.GetFieldValue = AOGetFieldValue;
    AOFieldServices.FindRecordPlace = SKNJoinRecordPlace;
}

void RemoveRelationalOperatorServices() { AOFieldServices = TSKNAOFieldServices(); }
