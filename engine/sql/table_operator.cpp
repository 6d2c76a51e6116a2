#include "engine/sql/table_operator.h"

#include <atomic>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/dataset.h"
#include "engine/components/table.h"
#include "engine/sql/expression_aggregates.h"
#include "engine/sql/expression_functions.h"
#include "engine/sql/expression_nodes.h"
#include "engine/sql/sql_cursor_command.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "platform/db/string_list.h"
#include "platform/os/text.h"

TSKNAOTable::TSKNAOTable(const std::string& TableName, const std::string& TableAlias,
                         TSKNDatabase* DB, std::unique_ptr<TSKNTable> Table)
    : TSKNAO(nullptr, nullptr, TableAlias, TableName), FDatabase(DB) {
    FResultDataset = std::move(Table);
    FDisableTempFiles = DB && DB->DisableTempFiles();
    FIsAOTable = true;
    // The shared lock is waited for as the statement waits for its table locks, before the
    // table's first read: that read would otherwise wait on its own, far longer.
    bool Opened = false;
    try {
        Opened = FResultDataset->OpenUnderSharedLock(TSKNSQLCursorCommand::LockAttempts(),
                                                     TSKNSQLCursorCommand::LockPauseMs());
    } catch (const ESKNException& E) {
        if (E.NativeError != ecTableLockedAtOpen && E.NativeError != ecTableOpenByAnotherUser) {
            ESKNException Failed(ecAOTableOpenFailed,
                                 "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                                 {TableName, FResultDataset->InMemory() ? 1 : 0, E.Message()});
            // The program tells a damaged file by the code of what failed underneath.
            Failed.CauseNativeError = E.CauseNativeError != 0 ? E.CauseNativeError : E.NativeError;
            throw Failed;
        }
    } catch (const Exception& E) {
        throw ESKNException(ecAOTableOpenFailed,
                            "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                            {TableName, FResultDataset->InMemory() ? 1 : 0, E.Message()});
    }
    if (!Opened) throw ESKNException(ecSQLTableLocked, "Table is locked");
    // The definition this operator is built over, before a projection narrows the columns.
    FBuiltPrint = DefinitionPrint();
    const TSKNAdvFieldDefs& Defs = FResultDataset->AdvFieldDefs();
    for (int32_t FieldNo = 0; FieldNo < Defs.Count(); ++FieldNo) {
        const TSKNAdvFieldDef& Def = *Defs.GetDef(FieldNo);
        TSKNFieldLink& Link = FFieldLinks.emplace_back();
        Link.FieldName = Def.Name;
        Link.FieldType = Def.DataType;
        Link.FieldSize = Def.Size;
        Link.BLOBCompressionAlgorithm = static_cast<uint8_t>(Def.BLOBCompressionAlgorithm);
        Link.BLOBCompressionMode = Def.BLOBCompressionMode;
        Link.BLOBBlockSize = Def.BLOBBlockSize;
        Link.Dataset = FResultDataset.get();
        Link.FieldNo = FieldNo;
        Link.IsHidden = true;
    }
}

namespace {

std::atomic<bool> KeepFilterBinding{true};
thread_local int64_t KeptFilterBindings = 0;

// The most rows a TOP above may take for the order's index to hold only those.
constexpr int64_t SMostTopRowsIndexed = 100000;

}  // namespace

void SKNSetKeptFilterBindingKept(bool Value) { KeepFilterBinding.store(Value); }

int64_t SKNKeptFilterBindingKeptRuns() { return KeptFilterBindings; }

std::atomic<bool> SKNViewIndexDefsReadAgain{true};
std::atomic<int64_t> SKNViewIndexDefsReadAgainRuns{0};

std::atomic<bool> SKNOrderedReadsBackward{true};
std::atomic<int64_t> SKNOrderedReadsBackwardRuns{0};

TSKNAOTable::~TSKNAOTable() {
    try {
        DropViewIndex(true);
    } catch (...) {
        // The index goes with the table's objects at the latest.
    }
}

namespace {

// Whether a node's value over a record is decided by that record's stored values (and the
// statement's constants) alone: no subquery, aggregate, system value or argument-less date
// function (the clock).
bool DecidedByRecord(const TSKNExprNode* Node) {
    if (Node == nullptr) return true;
    if (dynamic_cast<const TSKNExprNodeSubqueryBase*>(Node) ||
        dynamic_cast<const TSKNExprNodeAggregated*>(Node) ||
        dynamic_cast<const TSKNExprNodeSystem*>(Node) ||
        (dynamic_cast<const TSKNExprNodeDateFunction*>(Node) && Node->ChildCount() == 0))
        return false;
    for (int32_t i = 0; i < Node->ChildCount(); ++i)
        if (!DecidedByRecord(Node->Child(i))) return false;
    return true;
}

}  // namespace

bool TSKNAOTable::OrdersThroughViewIndex(TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                                         bool TopOrder) {
    if (!FResultIndexFieldsList || FResultIndexFieldsList->Count() == 0 || FDistinctApplied ||
        ParentQueryAO || ParentCursor)
        return false;
    const bool Filtered = FFilterExpr && !FFilterExpr->IsEmpty();
    if (Filtered ? !DecidedByRecord(FFilterExpr->RootNode()) : !TopOrder) return false;
    if (!FResultDataset->IndexName().empty() || !FResultDataset->IndexFieldNames().empty())
        return false;
    return !FResultDataset->IndexExists(*FResultIndexFieldsList, *FResultIndexAscDescFieldsList,
                                        *FResultIndexCaseInsFieldsList);
}

bool TSKNAOTable::OrdersBackward(TStringList& Turned) {
    if (!SKNOrderedReadsBackward.load(std::memory_order_relaxed) || !FResultIndexFieldsList ||
        FResultIndexFieldsList->Count() == 0 || FDistinctApplied)
        return false;
    if (FResultDataset->IndexExists(*FResultIndexFieldsList, *FResultIndexAscDescFieldsList,
                                    *FResultIndexCaseInsFieldsList))
        return false;
    Turned.Clear();
    for (int i = 0; i < FResultIndexAscDescFieldsList->Count(); ++i) {
        const std::string& Order = FResultIndexAscDescFieldsList->Strings(i);
        // Only a named direction can be turned; an entry without one takes any.
        if (Order != "ASC" && Order != "DESC") return false;
        Turned.Add(Order == "ASC" ? "DESC" : "ASC");
    }
    // The index found for the turned lists gives, read backwards, what a sort by the lists
    // gives: the same columns with the same case rule, ties in either order.
    return FResultDataset->IndexExists(*FResultIndexFieldsList, Turned,
                                       *FResultIndexCaseInsFieldsList);
}

void TSKNAOTable::DropViewIndex(bool TableGoes) {
    if (FViewIndex.empty()) return;
    const std::string Name = std::exchange(FViewIndex, std::string());
    TSKNCursor* Cursor = FResultDataset ? FResultDataset->Handle() : nullptr;
    if (!Cursor) return;
    if (TableGoes) {
        if (SameText(Cursor->IndexName(), Name)) Cursor->SetIndexName("");
    } else if (SameText(FResultDataset->IndexName(), Name)) {
        FResultDataset->SetIndexName("");
    }
    // A table closed and opened again since has lost it with its table's objects.
    const TSKNIndexDefs* Defs = SKNIndexDefsForNames(*Cursor);
    if (!Defs || !Defs->GetIndexDefByName(Name)) return;
    Cursor->DeleteIndex(Name);
    // The table's own lists still name it until they are read again.
    FViewIndexDefsStale = true;
}

void TSKNAOTable::ResultClosed() noexcept {
    try {
        DropViewIndex();
    } catch (...) {
        // The next run drops it, or the table's objects take it with them.
    }
}

bool TSKNAOTable::CloseTables() {
    try {
        DropViewIndex();
    } catch (...) {
        // The index goes with the table's objects at the latest.
    }
    return TSKNAO::CloseTables();
}

void TSKNAOTable::SetTopRowCount(int32_t FirstRowNo, int32_t TopRowCount) {
    TSKNAO::SetTopRowCount(FirstRowNo, TopRowCount);
    const bool Ordered = FResultIndexFieldsList && FResultIndexFieldsList->Count() > 0;
    FOrderedTopRows = -1;
    if (Ordered && !FDistinctApplied && TopRowCount >= 0)
        FOrderedTopRows = static_cast<int64_t>(FirstRowNo > 1 ? FirstRowNo - 1 : 0) + TopRowCount;
}

void TSKNAOTable::Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    // The index made for the last run's rows holds the rows of its filter values.
    DropViewIndex();
    FReadsOuterRow = ParentQueryAO != nullptr || ParentCursor != nullptr;
    // Below a TOP the rows are read once, in order, up to the count: an index of the first
    // rows the filter keeps serves, and the filter is done with once it is made.
    const bool TopOrder = FOrderedTopRows >= 0 && FOrderedTopRows <= SMostTopRowsIndexed;
    TStringList Turned;
    const bool Backward = OrdersBackward(Turned);
    if (Backward) {
        // The index of the reverse order is found for the turned lists, and read backwards.
        FResultIndexAscDescFieldsList->Clear();
        for (int i = 0; i < Turned.Count(); ++i)
            FResultIndexAscDescFieldsList->Add(Turned.Strings(i));
    }
    const bool ViewOrder =
        !Backward && OrdersThroughViewIndex(ParentQueryAO, ParentCursor, TopOrder);
    if (!ViewOrder && FResultIndexFieldsList && FResultIndexFieldsList->Count() > 0)
        ApplyResultIndex(!FDistinctApplied);
    if (Backward) SKNOrderedReadsBackwardRuns.fetch_add(1, std::memory_order_relaxed);
    if (TSKNCursor* Cursor = FResultDataset->Handle()) Cursor->ReadsBackward = Backward;
    if (FDistinctApplied) {
        ApplyDistinctToTable();
        FreeIndexLists();
    }
    // A table kept open since the last run has the same cursor and definition (a change of it
    // would have closed the table first): the filter's fields stand on the same columns, and
    // only the record they read may have moved.
    const bool BoundStands = std::exchange(FFilterBoundStands, false);
    TSKNCursor* Cursor = FResultDataset->Handle();
    if (BoundStands && FFilterExpr && Cursor && !ParentQueryAO && !ParentCursor &&
        KeepFilterBinding.load(std::memory_order_relaxed) && Cursor == FFilterCursor &&
        Cursor->FieldDefs() == FFilterDefs && Cursor->SQLFilterExpression() == FFilterExpr.get()) {
        ++KeptFilterBindings;
        FFilterExpr->AssignCursorBufferAgain(Cursor->CurrentRecordBuffer());
    } else {
        FFilterCursor = nullptr;
        FResultDataset->SetSQLFilter(FFilterExpr.get(), ParentQueryAO, ParentCursor);
        if (Cursor && !ParentQueryAO && !ParentCursor) {
            FFilterCursor = Cursor;
            FFilterDefs = Cursor->FieldDefs();
        }
    }
    if (ViewOrder) {
        // The filter is set: the index takes the rows it keeps.
        std::string Name;
        try {
            Name = FResultDataset->CreateViewIndex(
                *FResultIndexFieldsList, *FResultIndexAscDescFieldsList,
                *FResultIndexCaseInsFieldsList, TopOrder ? FOrderedTopRows : -1);
        } catch (...) {
            FreeIndexLists();
            throw;
        }
        FreeIndexLists();
        // The table stands on a row the view shows, which the new index holds, before it
        // takes the index and finds that row's place there.
        FResultDataset->First();
        FResultDataset->SetIndexName(Name);
        TSKNCursor* Made = FResultDataset->Handle();
        if (const TSKNIndexDefs* Defs = Made ? SKNIndexDefsForNames(*Made) : nullptr) {
            const TSKNIndexDef* Def = Defs->GetIndexDefByName(Name);
            if (Def && Def->Partial()) FViewIndex = Name;
        }
        if (TopOrder && !FViewIndex.empty() && FFilterExpr) {
            // The index holds the rows the filter keeps, and only the first of them: no row
            // is to be tested again, and one it lacks is not to be looked for.
            FResultDataset->SetSQLFilter(nullptr, nullptr, nullptr);
            FFilterCursor = nullptr;
        }
    }
    TSKNAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

int64_t TSKNAOTable::IndexFilteredRows(TStringList& Names, TStringList& AscDesc,
                                       TStringList& CaseIns) {
    TSKNCursor* Cursor = FResultDataset ? FResultDataset->Handle() : nullptr;
    if (!Cursor || !FResultDataset->Active() || FReadsOuterRow || FDistinctApplied ||
        !FFilterExpr || FFilterExpr->IsEmpty() || !DecidedByRecord(FFilterExpr->RootNode()) ||
        Cursor->SQLFilterExpression() != FFilterExpr.get() || !Cursor->IsViewRestricted() ||
        !FResultDataset->IndexName().empty() || !FResultDataset->IndexFieldNames().empty())
        return -1;
    int32_t ScanIndexID = -1;
    Cursor->EstimateRecordCount(ScanIndexID);
    if (ScanIndexID != -1) return -1;
    int64_t Held = -1;
    const std::string Name = FResultDataset->CreateViewIndex(Names, AscDesc, CaseIns, -1, &Held);
    const TSKNIndexDefs* Defs = SKNIndexDefsForNames(*FResultDataset->Handle());
    const TSKNIndexDef* Def = Defs ? Defs->GetIndexDefByName(Name) : nullptr;
    if (!Def || !Def->Partial() || Held < 0) return -1;
    FViewIndex = Name;
    if (Held == 0) {
        // No row kept: the table stands on its first stored record, which the empty index
        // then leaves, rather than on a row its filter would first search every record for.
        FResultDataset->SetSQLFilter(nullptr, nullptr, nullptr);
        FResultDataset->First();
        FResultDataset->SetIndexName(Name);
    } else {
        // The table stands on a row the view shows, which the new index holds, before it
        // takes the index and finds that row's place there.
        FResultDataset->First();
        FResultDataset->SetIndexName(Name);
        FResultDataset->SetSQLFilter(nullptr, nullptr, nullptr);
    }
    FFilterCursor = nullptr;
    return Held;
}

void TSKNAOTable::DropFilteredRowsIndex() {
    DropViewIndex();
    TSKNCursor* Cursor = FResultDataset ? FResultDataset->Handle() : nullptr;
    if (!Cursor || !FFilterExpr) return;
    FResultDataset->SetSQLFilter(FFilterExpr.get(), nullptr, nullptr);
    FFilterCursor = Cursor;
    FFilterDefs = Cursor->FieldDefs();
}

void TSKNAOTable::ApplyDistinctToTable() {
    TStringList Names, AscDesc, CaseIns;
    if (FResultIndexFieldsList)
        for (int i = 0; i < FResultIndexFieldsList->Count(); ++i) {
            Names.Add(FResultIndexFieldsList->Strings(i));
            AscDesc.Add(FResultIndexAscDescFieldsList->Strings(i));
            CaseIns.Add(FResultIndexCaseInsFieldsList->Strings(i));
        }
    for (const std::string& Name : SplitNameList(FDistinctFields)) {
        bool Present = false;
        for (int i = 0; i < Names.Count() && !Present; ++i)
            Present = SameText(Names.Strings(i), Name);
        if (Present) continue;
        Names.Add(Name);
        AscDesc.Add("ASC");
        CaseIns.Add("CASE");
    }
    FResultDataset->ApplyDistinct(Names, AscDesc, CaseIns);
}

void TSKNAOTable::SetResultFields(std::vector<TSKNSelectListItem>& FieldRefs, bool bDistinct) {
    if (FieldRefs.empty()) {
        TSKNAO::SetResultFields(FieldRefs, bDistinct);
        return;
    }
    for (const TSKNSelectListItem& Item : FieldRefs) {
        if (!Item.TableName.empty() && !SameText(Item.TableName, FTableName) &&
            !SameText(Item.TableName, FTableAlias))
            throw ESKNException(
                ecAOTableNameInvalid,
                "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                {AnsiUpperCase(FTableName), AnsiUpperCase(FTableAlias),
                 AnsiUpperCase(Item.TableName)});
        // The table keeps all its fields for a star.
        if (Item.AllFields) return;
    }
    TSKNAO::SetResultFields(FieldRefs, bDistinct);
    TStringList Names, Aliases;
    FProjectionNames.clear();
    FProjectionAliases.clear();
    for (const TSKNSelectListItem& Item : FieldRefs) {
        Names.Add(Item.FieldName);
        Aliases.Add(Item.Pseudonym);
        FProjectionNames.push_back(Item.FieldName);
        FProjectionAliases.push_back(Item.Pseudonym);
    }
    FResultDataset->ApplyProjection(Names, Aliases);
}

namespace {

// FNV-1a over the bytes of a text and of numbers.
void PrintInto(uint64_t& Print, const void* Data, size_t Size) {
    const auto* Bytes = static_cast<const unsigned char*>(Data);
    for (size_t i = 0; i < Size; ++i) {
        Print ^= Bytes[i];
        Print *= 1099511628211ull;
    }
}

void PrintText(uint64_t& Print, const std::string& Text) {
    PrintInto(Print, Text.data(), Text.size());
    const char End = 0;
    PrintInto(Print, &End, 1);
}

template <typename T>
void PrintNumber(uint64_t& Print, T Number) {
    PrintInto(Print, &Number, sizeof Number);
}

}  // namespace

uint64_t TSKNAOTable::DefinitionPrint() {
    uint64_t Print = 14695981039346656037ull;
    const TSKNAdvFieldDefs& Fields = FResultDataset->AdvFieldDefs();
    PrintNumber(Print, Fields.Count());
    for (int32_t i = 0; i < Fields.Count(); ++i) {
        const TSKNAdvFieldDef& Def = *Fields.GetDef(i);
        PrintText(Print, AnsiUpperCase(Def.Name));
        PrintNumber(Print, static_cast<int32_t>(Def.DataType));
        PrintNumber(Print, Def.Size);
    }
    const TSKNAdvIndexDefs& Indexes = FResultDataset->AdvIndexDefs();
    PrintNumber(Print, Indexes.Count());
    for (int32_t i = 0; i < Indexes.Count(); ++i) {
        const TSKNAdvIndexDef& Def = *Indexes.GetDef(i);
        PrintText(Print, AnsiUpperCase(Def.Name));
        PrintText(Print, AnsiUpperCase(Def.Fields));
        PrintText(Print, AnsiUpperCase(Def.DescFields));
        PrintText(Print, AnsiUpperCase(Def.CaseInsFields));
    }
    return Print;
}

bool TSKNAOTable::ReopenAsRemembered() {
    // From here to ParkAfterRun no change elsewhere closes the table.
    FFilterBoundStands = false;
    if (FKeptOpen) FKeptOpen->BeginRun();
    // The index the last run's search left selected goes: the projection may leave out its
    // fields, and the next search chooses its own. The index definitions the last open read
    // go too: a table in memory would otherwise take them for the projected columns' own.
    try {
        if (FResultDataset->Active() && FKeptOpen) {
            // Kept open since the last run: its definition is the same, as a change of it
            // would have closed the table first; the rows the last run marked go.
            if (TSKNCursor* Cursor = FResultDataset->Handle()) {
                Cursor->DisableRecordBitmap();
                // Each run searches with the same conditions and new values: the way to scan
                // is weighed again only when they change shape or the table its size.
                Cursor->KeptScanChoice.Enabled = true;
            }
            FFilterBoundStands = true;
            return true;
        }
        if (!FResultDataset->Active()) {
            FResultDataset->SetIndexName("");
            FResultDataset->IndexDefs().Clear();
            FResultDataset->AdvIndexDefs().Clear();
            if (!FResultDataset->OpenUnderSharedLock(TSKNSQLCursorCommand::LockAttempts(),
                                                     TSKNSQLCursorCommand::LockPauseMs()))
                return false;
        }
        // The index the last run made for its rows is not the table's: it would fail the
        // definition's check below, and a table in memory, which outlives its cursors, would
        // keep it, and keep it up to date through every later change, for as long as it lives.
        // The table opened again read the definitions with that index among them.
        DropViewIndex();
        const bool ReadAgain =
            FViewIndexDefsStale && SKNViewIndexDefsReadAgain.load(std::memory_order_relaxed);
        FViewIndexDefsStale = false;
        if (ReadAgain) {
            FResultDataset->IndexDefs().SetUpdated(false);
            FResultDataset->IndexDefs().Update();
        }
        if (DefinitionPrint() != FBuiltPrint) {
            FResultDataset->Close();
            return false;
        }
        if (!FProjectionNames.empty()) {
            TStringList Names, Aliases;
            for (size_t i = 0; i < FProjectionNames.size(); ++i) {
                Names.Add(FProjectionNames[i]);
                Aliases.Add(FProjectionAliases[i]);
            }
            FResultDataset->ApplyProjection(Names, Aliases);
        }
        if (ReadAgain) SKNViewIndexDefsReadAgainRuns.fetch_add(1, std::memory_order_relaxed);
        return true;
    } catch (...) {
        return ResultOpenFailed();
    }
}

bool TSKNAOTable::KeepForRunAgain() {
    if (FLeftAO || FRightAO || FTopRowCount >= 0 || FFirstRowNo >= 0 || FOrderedTopRows >= 0 ||
        FDistinctApplied || !FResultDataset || !FResultDataset->Active())
        return false;
    KeepOrderBy();
    FKeptAsRoot = true;
    return true;
}

bool TSKNAOTable::ReadyToRunAgain() {
    if (!FKeptAsRoot || !ReopenAsRemembered()) return false;
    RestoreOrderBy();
    return true;
}

void TSKNAOTable::ParkAfterRun() {
    UnlockTables();
    if (!SKNTableMayStayOpen(*FResultDataset)) {
        FKeptOpen.reset();
        CloseTables();
        return;
    }
    if (FKeptOpen)
        FKeptOpen->EndRun();
    else
        FKeptOpen = std::make_unique<TSKNKeptTable>(*FResultDataset);
}

// ---- ORDER BY lists kept for the next runs ----

TSKNKeptOrderBy::TSKNKeptOrderBy() = default;
TSKNKeptOrderBy::~TSKNKeptOrderBy() = default;

namespace {

std::unique_ptr<TStringList> CopyOfList(const TStringList* Source) {
    auto Copy = std::make_unique<TStringList>();
    if (Source)
        for (int i = 0; i < Source->Count(); ++i) Copy->Add(Source->Strings(i));
    return Copy;
}

}  // namespace

void TSKNKeptOrderBy::Keep(const TStringList* FieldsNow, const TStringList* AscDescNow,
                           const TStringList* CaseInsNow) {
    Fields.reset();
    AscDesc.reset();
    CaseIns.reset();
    if (!FieldsNow || FieldsNow->Count() == 0) return;
    Fields = CopyOfList(FieldsNow);
    AscDesc = CopyOfList(AscDescNow);
    CaseIns = CopyOfList(CaseInsNow);
}

void TSKNKeptOrderBy::Restore(std::unique_ptr<TStringList>& FieldsNow,
                              std::unique_ptr<TStringList>& AscDescNow,
                              std::unique_ptr<TStringList>& CaseInsNow) const {
    if (!Fields) return;
    FieldsNow = CopyOfList(Fields.get());
    AscDescNow = CopyOfList(AscDesc.get());
    CaseInsNow = CopyOfList(CaseIns.get());
}

void TSKNAOTable::KeepOrderBy() {
    FKeptOrderBy.Keep(FResultIndexFieldsList.get(), FResultIndexAscDescFieldsList.get(),
                      FResultIndexCaseInsFieldsList.get());
}

void TSKNAOTable::RestoreOrderBy() {
    if (!FKeptOrderBy.Kept()) return;
    FKeptOrderBy.Restore(FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                         FResultIndexCaseInsFieldsList);
    // Only the ORDER BY selects an index on the table of such a tree: a table kept open still
    // has the index the order wants (or none, where the copy is sorted), and a table opened
    // again has none, as at the first run.
}

bool TSKNAOTable::TransferIndexToParentIfNeeded(std::unique_ptr<TStringList>& FieldNames,
                                                std::unique_ptr<TStringList>& AscDesc,
                                                std::unique_ptr<TStringList>& CaseIns,
                                                bool KeepsBackwardOrder) {
    if (!FResultDataset) throw ESKNException(ecAOTransferIndexTableMissing, "Nil pointer occured");
    if (!FResultIndexFieldsList || FResultIndexFieldsList->Count() == 0) return false;
    if (!FResultDataset->IndexName().empty() || !FResultDataset->IndexFieldNames().empty())
        return false;
    if (FResultDataset->IndexExists(*FResultIndexFieldsList, *FResultIndexAscDescFieldsList,
                                    *FResultIndexCaseInsFieldsList))
        return false;
    TStringList Turned;
    if (KeepsBackwardOrder && OrdersBackward(Turned)) return false;
    FieldNames = std::move(FResultIndexFieldsList);
    AscDesc = std::move(FResultIndexAscDescFieldsList);
    CaseIns = std::move(FResultIndexCaseInsFieldsList);
    return true;
}
