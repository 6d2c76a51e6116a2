#include "engine/sql/join_operator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "engine/components/dataset.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/sql/expression_field.h"
#include "engine/sql/select_operators.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/value_conversion.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/string_list.h"
#include "platform/os/exception.h"

namespace {

const char* const SDifferentListLengths = "Error - different list lengths. L1 = %d, L2 = %d";
const char* const SInvalidJoinField =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists "
    "= %d";

int32_t ItemCount(const TSKNFields* List) { return List ? List->ItemCount() : 0; }

}  // namespace

std::atomic<bool> SKNJoinQuickSteps{true};
std::atomic<bool> SKNJoinQuickSeeks{true};
std::atomic<bool> SKNJoinKeysFromRecords{true};
std::atomic<bool> SKNJoinGoesOn{true};
std::atomic<bool> SKNJoinIndexesFilteredRows{true};
std::atomic<int64_t> SKNJoinFilteredRowsIndexed{0};
std::atomic<bool> SKNJoinReadsFilteredSideInStoredOrder{true};
constinit thread_local int64_t SKNJoinFilteredSideInStoredOrderRuns = 0;
std::atomic<bool> SKNJoinWeighsFilteredSideBySample{true};
constinit thread_local int64_t SKNJoinFilteredSideWeighedBySampleRuns = 0;
std::atomic<bool> SKNJoinNarrowsToKeptRows{true};
constinit thread_local int64_t SKNJoinNarrowedToKeptRowsRuns = 0;
std::atomic<bool> SKNJoinNarrowsFromKeptBytes{true};
constinit thread_local int64_t SKNJoinNarrowedFromKeptBytesRuns = 0;
std::atomic<bool> SKNJoinRowsFromKeptBytes{true};
constinit thread_local int64_t SKNJoinRowsFromKeptBytesRuns = 0;
std::atomic<bool> SKNJoinIndexesSmallTable{true};
std::atomic<int64_t> SKNJoinSmallTablesIndexed{0};
constinit thread_local int64_t SKNJoinQuickStepsRuns = 0;
constinit thread_local int64_t SKNJoinQuickSeeksRuns = 0;
constinit thread_local int64_t SKNJoinKeysFromRecordsRuns = 0;
constinit thread_local int64_t SKNJoinGoesOnRuns = 0;

TSKNAOJoin::TSKNAOJoin(std::unique_ptr<TSKNAO> LeftChild, std::unique_ptr<TSKNAO> RightChild,
                       TSKNJoinType JoinType, bool IsNatural, const TSKNFields* FieldList1,
                       const TSKNFields* FieldList2, std::unique_ptr<TSKNExpression> JoinCondition)
    : TSKNAO(std::move(LeftChild), std::move(RightChild), "", "") {
    FIsMaterialized = false;
    // A natural join finds its key pairs itself, so it never turns into a cross join here.
    if (JoinType == ajtInner && !JoinCondition && !IsNatural && ItemCount(FieldList1) == 0 &&
        ItemCount(FieldList2) == 0)
        JoinType = ajtCross;
    FJoinType = JoinType;
    FJoinCondition = std::move(JoinCondition);
    FInnerJoin = JoinType == ajtInner;
    FDekart = JoinType == ajtCross;
    FOuterJoin = JoinType == ajtLeftOuter || JoinType == ajtRightOuter || JoinType == ajtFullOuter;
    if (!FDekart && !IsNatural && ItemCount(FieldList1) != ItemCount(FieldList2))
        throw ESKNException(ecJoinListLengthsDiffer, SDifferentListLengths,
                            {ItemCount(FieldList1), ItemCount(FieldList2)});
    // The left child's columns, then the right child's.
    for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()})
        for (int32_t No = 0; No < Child->FieldCount(); ++No) {
            const TSKNFieldLink& Source = Child->FieldLink(No);
            TSKNFieldLink& Link = FFieldLinks.emplace_back();
            Link.FieldName = Source.FieldName;
            Link.CopyColumnType(Source);
            Link.AO = Child;
            Link.FieldNo = No;
            Link.IsHidden = Source.IsHidden;
        }
    if (IsNatural)
        PairNaturalColumns();
    else if (!FDekart)
        ResolveKeyLists(FieldList1, FieldList2);
    FFieldsLink = FFields1.ItemCount > 0;
    // A child that is not a stored table is read in key order (ascending, case-sensitive):
    // it orders its rows as it runs. A stored table is ordered (or not, when it is the outer
    // side of a seek) once the children have run and the plan is chosen.
    // A join child is ordered, or streamed, once this join runs.
    if (FFieldsLink)
        for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()})
            if (!Child->IsAOTable() && !dynamic_cast<TSKNAOJoin*>(Child))
                Child->SetIndex(KeyNames(*Child, Child == FLeftAO.get() ? FFields1 : FFields2), "",
                                "");
    MakeFieldNamesUnique();
}

void TSKNAOJoin::PairNaturalColumns() {
    const int32_t LeftCount = FLeftAO->FieldCount();
    for (int32_t Right = LeftCount; Right < FieldCount(); ++Right)
        for (int32_t Left = 0; Left < LeftCount; ++Left) {
            const std::string Name = FFieldLinks[static_cast<size_t>(Right)].FieldName;
            if (!SameText(FFieldLinks[static_cast<size_t>(Left)].FieldName, Name)) continue;
            FFields1.Append(Left);
            FFields2.Append(Right);
            FFieldLinks[static_cast<size_t>(Left)].IsHidden = false;
            FFieldLinks[static_cast<size_t>(Right)].IsHidden = false;
            FLeftAO->FieldExists(Name, "", true, nullptr, false, false);
            FRightAO->FieldExists(Name, "", true, nullptr, false, false);
            break;
        }
}

void TSKNAOJoin::ResolveKeyLists(const TSKNFields* FieldList1, const TSKNFields* FieldList2) {
    auto Resolve = [&](const TSKNFields* List, TSKNIntegerArray& Keys, int32_t Code) {
        for (int32_t i = 0; i < ItemCount(List); ++i) {
            const TSKNSelectListItem& Item = List->Items[static_cast<size_t>(i)];
            TSKNIntegerArray Found;
            const int32_t Count =
                FieldExists(Item.FieldName, Item.TableName, true, &Found, false, false);
            if (Count != 1 || Found.ItemCount != 1)
                throw ESKNException(Code, SInvalidJoinField,
                                    {Item.TableName, Item.FieldName, i, Count});
            Keys.Append(Found[0]);
        }
    };
    Resolve(FieldList1, FFields1, ecJoinFirstFieldInvalid);
    Resolve(FieldList2, FFields2, ecJoinSecondFieldInvalid);
    if (FFields1.ItemCount != FFields2.ItemCount)
        throw ESKNException(ecJoinKeyListLengthsDiffer, SDifferentListLengths,
                            {FFields1.ItemCount, FFields2.ItemCount});
    for (int32_t i = 0; i < FFields1.ItemCount; ++i) {
        if (IsLeftLink(FFields1[i]) == IsLeftLink(FFields2[i]))
            throw ESKNException(ecJoinFieldsFromOneTable,
                                "Both join fields are from the same table. Field1 = '%s', Field2 "
                                "= '%s', No1 = %d, No2 = %d.",
                                {FieldLink(FFields1[i]).FieldName, FieldLink(FFields2[i]).FieldName,
                                 FFields1[i], FFields2[i]});
        // A pair written the other way round: the first list holds the left child's columns.
        if (!IsLeftLink(FFields1[i])) std::swap(FFields1[i], FFields2[i]);
    }
}

namespace {

// The most records a stored table may hold for a join to make an index over its keys rather
// than copy and order the join it is joined with: a lookup table's, which costs little to index.
constexpr int64_t SJoinIndexedTableRows = 4096;

bool SmallEnoughToIndex(TSKNAO& Child) {
    TSKNTable* Table = Child.ResultDataset();
    if (!SKNJoinIndexesSmallTable.load(std::memory_order_relaxed) || !Table || !Table->Active() ||
        !Table->Handle())
        return false;
    int32_t ScanIndexID = -1;
    return Table->Handle()->EstimateRecordCount(ScanIndexID) <= SJoinIndexedTableRows;
}

}  // namespace

void TSKNAOJoin::PrepareJoinChildren() {
    if (FChildrenPrepared) return;
    FChildrenPrepared = true;
    auto* LeftJoin = dynamic_cast<TSKNAOJoin*>(FLeftAO.get());
    auto* RightJoin = dynamic_cast<TSKNAOJoin*>(FRightAO.get());
    if (!FFieldsLink) return;
    // A join child whose partners a stored table's index finds is read once as the outer side
    // of seeks into that table: it streams its rows, neither copied nor ordered.
    const bool Keyed =
        FJoinType == ajtInner || FJoinType == ajtLeftOuter || FJoinType == ajtRightOuter;
    // A small stored table with no index over its keys gets one made for the join: the
    // join child is then read once as well, not copied whole and ordered to be merged with it.
    bool MakesIndex = false;
    auto Seekable = [&](TSKNAO& Table, const TSKNIntegerArray& Keys) {
        if (!Table.IsAOTable()) return false;
        if (KeyOrderExists(Table, Keys, false)) return true;
        MakesIndex = SmallEnoughToIndex(Table);
        return MakesIndex;
    };
    const bool LeftOuter =
        Keyed && LeftJoin && FJoinType != ajtRightOuter && Seekable(*FRightAO, FFields2);
    const bool RightOuter = Keyed && RightJoin && FJoinType != ajtLeftOuter && !LeftOuter &&
                            Seekable(*FLeftAO, FFields1);
    if (LeftOuter || RightOuter) {
        if (MakesIndex) SKNJoinSmallTablesIndexed.fetch_add(1, std::memory_order_relaxed);
        if (!LeftOuter && FJoinType == ajtInner) {
            // An inner join reads its outer side left.
            std::swap(FLeftAO, FRightAO);
            std::swap(FFields1, FFields2);
            std::swap(LeftJoin, RightJoin);
        }
        (FJoinType == ajtRightOuter ? RightJoin : LeftJoin)->StreamIntoParent();
        FStreamOuter = true;
        return;
    }
    for (TSKNAOJoin* Child : {LeftJoin, RightJoin})
        if (Child)
            Child->SetIndex(KeyNames(*Child, Child == FLeftAO.get() ? FFields1 : FFields2), "", "");
}

void TSKNAOJoin::Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    if (FJoinCondition) FJoinCondition->AssignAO(this, ParentQueryAO, ParentCursor);
    PrepareJoinChildren();
    if (FKeepsChildren && !FBuiltTaken) TakeBuiltState();
    if (!FStreamRequested || IsRootAO || FHasSetResultFields || FResultIndexFieldsList ||
        FDistinctApplied || FTopRowCount >= 0 || FFirstRowNo >= 0) {
        TSKNAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
        // A kept statement's tables give back their locks after the copy; they stay open only
        // where nothing that needs them waits on them (TSKNAOTable::ParkAfterRun).
        if (FKeepsChildren && IsRootAO && FIsMaterialized) ParkTables();
        return;
    }
    // What the base runs before it fills a result table; the parent reads the rows instead.
    FIsRootAO = false;
    if (FFilterExpr) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
    FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
    FRightAO->Execute(false, ParentQueryAO, ParentCursor);
    ChildrenExecuted();
    FStreaming = true;
}

namespace {

// About the rows of a child that has run: a stored table's view is estimated without reading
// its rows; any other child's rows are already in its result table.
// ScanIndexID is told the index whose range a search of a stored table's view walks
// (TSKNCursor::EstimateRecordCount); -1 for any other child.
int64_t EstimatedRows(TSKNAO& Child, int32_t& ScanIndexID) {
    ScanIndexID = -1;
    TSKNTable* Table = Child.ResultDataset();
    if (Child.IsAOTable() && Table && Table->Active() && Table->Handle())
        return Table->Handle()->EstimateRecordCount(ScanIndexID);
    return Child.RecordCount();
}

// What reading a stored table in a file through an index made for the join costs against
// making it, measured: every record is then a scattered read.
constexpr double SFileOrderingCost = 3;
// The records of a filtered table tested to weigh how many rows its filter keeps, and how far
// (in standard errors of that share) the weighed number must lie from the number a plan needs
// for the sample to decide alone.
constexpr int32_t SFilteredSideSamples = 64;
constexpr double SSampleDoubt = 3;

// Rows written to an index to order a child that no index serves: each costs about one
// path down the index.
double OrderingCost(int64_t Rows, bool Ordered, bool InFile) {
    if (Ordered) return 0;
    const double N = static_cast<double>(std::max<int64_t>(Rows, 0));
    return N * (1 + std::log2(N + 1)) * (InFile ? SFileOrderingCost : 1);
}

// Whether Child is a stored table in a file.
bool InFile(TSKNAO& Child) {
    TSKNTable* Table = Child.ResultDataset();
    return Child.IsAOTable() && Table && !Table->InMemory();
}

// The bytes of records past which those read out of the order they lie in miss the
// processor's caches nearly every row.
constexpr int64_t SCachedRecordBytes = int64_t{4} << 20;

// What a row read that way costs against one read in order, measured in memory with a
// million rows (150 MB of records) read through an index of a key that repeats every tenth
// of the table, against a tenth as many that fit.
constexpr double SScatteredReadCost = 1.5;

// Whether the records of Child, a stored table, outgrow the processor's caches.
bool RecordsOutgrowCaches(TSKNAO& Child, int64_t Rows) {
    TSKNTable* Table = Child.ResultDataset();
    if (!Child.IsAOTable() || !Table || !Table->Active() || !Table->Handle()) return false;
    const auto RecordBytes = static_cast<int64_t>(std::max(Table->Handle()->RecordSize(), 1));
    return Rows > SCachedRecordBytes / RecordBytes;
}

// Whether reading Child (a stored table) in the order of Keys reads its records scattered:
// its records outgrow the caches and Keys do not lead its primary index, the one order its
// records are stored in as the rows are added.
bool ReadsScattered(TSKNAO& Child, const std::vector<std::string>& Keys, int64_t Rows) {
    if (!RecordsOutgrowCaches(Child, Rows)) return false;
    const TSKNIndexDefs* Defs = Child.ResultDataset()->Handle()->IndexDefs();
    if (!Defs) return true;
    for (int32_t i = 0; i < Defs->GetCount(); ++i) {
        const TSKNIndexDef* Index = Defs->GetIndexDef(i);
        if (!Index || !Index->Primary() || Index->ColumnCount() < static_cast<int32_t>(Keys.size()))
            continue;
        bool Leads = true;
        for (size_t k = 0; k < Keys.size() && Leads; ++k)
            Leads = SameText(Index->GetIndexColumn(static_cast<int32_t>(k))->FieldName(), Keys[k]);
        if (Leads) return false;
    }
    return true;
}

// Whether a seek of the whole key of the cursor's index IndexID finds one record at most
// (TSKNIndexDef::OneRecordPerKey), the table asked first to read the index through where it
// does not know yet whether its keys repeat.
bool IndexHoldsOneRecordPerKey(TSKNCursor& Cursor, int32_t IndexID) {
    auto DefOf = [&] {
        const TSKNIndexDefs* Defs = Cursor.IndexDefs();
        return Defs ? static_cast<const TSKNIndexDef*>(Defs->GetDefByObjectId(IndexID)) : nullptr;
    };
    const TSKNIndexDef* Def = DefOf();
    if (Def && Def->KeysRepeatUnknown()) {
        Cursor.AskKeysRepeat(IndexID);
        Def = DefOf();
    }
    return Def && Def->OneRecordPerKey();
}

// Whether Index begins with the columns Keys, in ascending order and case-sensitive (as a
// seek of the keys reads it).
bool LeadsWith(const TSKNIndexDef& Index, const std::vector<std::string>& Keys) {
    if (Index.ColumnCount() < static_cast<int32_t>(Keys.size())) return false;
    for (size_t k = 0; k < Keys.size(); ++k) {
        const TSKNIndexColumn& Column = *Index.GetIndexColumn(static_cast<int32_t>(k));
        if (Column.Descending() || Column.CaseInsensitive() ||
            !SameText(Column.FieldName(), Keys[k]))
            return false;
    }
    return true;
}

// Whether the cursor's index IndexID begins with the columns Keys; false for no index (-2:
// several).
bool IndexLeadsWith(TSKNCursor& Cursor, int32_t IndexID, const std::vector<std::string>& Keys) {
    const TSKNIndexDefs* Defs = Cursor.IndexDefs();
    const auto* Index = Defs && IndexID >= 0
                            ? static_cast<const TSKNIndexDef*>(Defs->GetDefByObjectId(IndexID))
                            : nullptr;
    return Index && LeadsWith(*Index, Keys);
}

// Whether Child (a stored table) has a unique index over exactly Keys in ascending order,
// one a seek for the key finds one record at most in.
bool UniqueIndexOver(TSKNAO& Child, const std::vector<std::string>& Keys) {
    TSKNCursor& Cursor = *Child.ResultDataset()->Handle();
    const TSKNIndexDefs* Defs = Cursor.IndexDefs();
    if (!Defs) return false;
    for (int32_t i = 0; i < Defs->GetCount(); ++i) {
        const TSKNIndexDef* Index = Defs->GetIndexDef(i);
        if (!Index || !(Index->Unique() || Index->Primary()) ||
            Index->ColumnCount() != static_cast<int32_t>(Keys.size()))
            continue;
        // The ask may refresh the cursor's definitions: Index is not used after it.
        if (LeadsWith(*Index, Keys) && IndexHoldsOneRecordPerKey(Cursor, Index->ObjectID()))
            return true;
    }
    return false;
}

// Rows a merge reads from a child in key order: a stored table in a file read through an
// index reads its records scattered, each as dear as a record of an index made for the join;
// in memory, only records that outgrow the processor's caches read out of their order are.
double MergeReadCost(int64_t Rows, bool InFile, bool Scattered) {
    return static_cast<double>(std::max<int64_t>(Rows, 0)) * (InFile      ? SFileOrderingCost
                                                              : Scattered ? SScatteredReadCost
                                                                          : 1);
}

// What one seek costs against one row written while ordering a child, measured: a seek goes
// down the inner side's index straight to the key (no search set-up) and resynchronises onto
// the row; a unique key is not stepped past.
constexpr double SSeekRowCost = 1.5;

// What a seek answered by the join's key cache costs against one row read in key order,
// measured: a hash of the key and a copy of the record kept.
constexpr double SHeldSeekCost = 1;

// A side of the join: its rows, whether an index serves its key order, whether it is a table
// in a file, whether reading it in key order reads its records scattered, and (as the inner
// side of a seek) how many of its keys the
// join's key cache holds in a run (0: none, its key not unique).
struct TSeekInner {
    int64_t Rows = 0;
    bool Ordered = false;
    bool InFile = false;
    bool Scattered = false;
    int64_t KeysHeld = 0;
    // Rows each seek walks before it finds the key: a view whose records a range of another
    // index than the key's finds is searched through that whole range for every key, each row
    // then placed in the key's order.
    int64_t WalkedPerSeek = 0;
};

// Reading Outer rows in any order and seeking each one's partners in the inner side's index.
// The key cache answers the keys sought before while it holds them: every inner key is sought
// once at most, and of the seeks past the first of each key, those of the keys held are
// answered.
double SeekCost(int64_t Outer, const TSeekInner& Inner) {
    const double O = static_cast<double>(std::max<int64_t>(Outer, 0));
    const double I = static_cast<double>(std::max<int64_t>(Inner.Rows, 0));
    double Sought = O;
    if (Inner.KeysHeld > 0 && I > 0) {
        const double Held = std::min(static_cast<double>(Inner.KeysHeld), I) / I;
        Sought = std::min(O, I) + std::max(O - I, 0.0) * (1 - Held);
    }
    const double PathCost = SSeekRowCost * (1 + std::log2(I + 1));
    const double Walked = static_cast<double>(std::max<int64_t>(Inner.WalkedPerSeek, 0));
    return OrderingCost(Inner.Rows, Inner.Ordered, Inner.InFile) + Sought * PathCost +
           Sought * Walked * PathCost + (O - Sought) * SHeldSeekCost;
}

}  // namespace

std::string TSKNAOJoin::KeyNames(TSKNAO& Child, const TSKNIntegerArray& Keys) {
    std::string Names;
    for (int32_t i = 0; i < Keys.ItemCount; ++i)
        Names += (i ? ";" : "") + Child.GetFieldName(FieldLink(Keys[i]).FieldNo, true);
    return Names;
}

bool TSKNAOJoin::KeyOrderExists(TSKNAO& Child, const TSKNIntegerArray& Keys, bool Apply) {
    // A child that is not a stored table ordered itself by its keys as it ran.
    TSKNTable* Table = Child.ResultDataset();
    if (!Child.IsAOTable() || !Table || !Table->Active()) return true;
    if (FilteredIndexedOf(Child) != FFilteredIndexed.end()) return true;
    TStringList Names, AscDesc, CaseIns;
    for (const std::string& Name : SplitNameList(KeyNames(Child, Keys))) {
        Names.Add(Name);
        AscDesc.Add("ASC");
        CaseIns.Add("CASE");
    }
    if (!Apply) return Table->IndexExists(Names, AscDesc, CaseIns);
    bool IsCreated = false;
    Table->SetIndexName(Table->FindOrCreateIndex(Names, AscDesc, CaseIns, IsCreated));
    return true;
}

bool TSKNAOJoin::FilteredRowsReadScattered(TSKNAO& Child, const TSKNIntegerArray& Keys,
                                           int64_t Rows, int32_t ScanIndexID) {
    if (!dynamic_cast<TSKNAOTable*>(&Child) || ScanIndexID != -1 || !InFile(Child)) return false;
    TSKNTable* Stored = Child.ResultDataset();
    if (!Stored || !Stored->Active() || !Stored->Handle() || !Stored->Handle()->IsViewRestricted())
        return false;
    // Read in key order through an index of every row, the records would be read scattered.
    return ReadsScattered(Child, SplitNameList(KeyNames(Child, Keys)), Rows);
}

bool TSKNAOJoin::SeekFromFilteredSide(int64_t LeftRows, int32_t LeftScanIndexID, int64_t RightRows,
                                      int32_t RightScanIndexID) {
    if (FJoinType != ajtInner ||
        !SKNJoinReadsFilteredSideInStoredOrder.load(std::memory_order_relaxed))
        return false;
    // The side sought is read only at its partners' places: a filter of its own or a range
    // of another index would be walked at every seek.
    auto Sought = [this](TSKNAO& Child, const TSKNIntegerArray& Keys, int32_t ScanIndexID) {
        TSKNTable* Table = Child.ResultDataset();
        if (!Child.IsAOTable() || !Table || !Table->Active() || !Table->Handle() ||
            ScanIndexID != -1 || Table->Handle()->IsViewRestricted() || !KeysOfOneType())
            return false;
        return UniqueIndexOver(Child, SplitNameList(KeyNames(Child, Keys)));
    };
    // Few rows kept are found once and read scattered for less than every record read as
    // stored. A sample of the table's records tells where it leaves no doubt, as counting the
    // view reads every record once more before the read as stored; else the count of the view
    // tells, and its search serves the index then made.
    auto ManyKept = [](TSKNAO& Child, int64_t Records) {
        TSKNCursor& Cursor = *Child.ResultDataset()->Handle();
        const double Needed = static_cast<double>(Records) / SFileOrderingCost;
        if (SKNJoinWeighsFilteredSideBySample.load(std::memory_order_relaxed)) {
            const int64_t Weighed = Cursor.SampleRecordCount(SFilteredSideSamples);
            const double Share = 1 / SFileOrderingCost;
            const double Doubt = SSampleDoubt *
                                 std::sqrt(Share * (1 - Share) / SFilteredSideSamples) *
                                 static_cast<double>(Records);
            if (Weighed >= 0 && std::abs(static_cast<double>(Weighed) - Needed) > Doubt) {
                ++SKNJoinFilteredSideWeighedBySampleRuns;
                return static_cast<double>(Weighed) > Needed;
            }
        }
        return static_cast<double>(Cursor.GetRecordCount()) > Needed;
    };
    const bool LeftFiltered =
        FilteredRowsReadScattered(*FLeftAO, FFields1, LeftRows, LeftScanIndexID) &&
        Sought(*FRightAO, FFields2, RightScanIndexID) && ManyKept(*FLeftAO, LeftRows);
    if (!LeftFiltered) {
        if (!FilteredRowsReadScattered(*FRightAO, FFields2, RightRows, RightScanIndexID) ||
            !Sought(*FLeftAO, FFields1, LeftScanIndexID) || !ManyKept(*FRightAO, RightRows))
            return false;
        // The outer side of a seek is read left.
        std::swap(FLeftAO, FRightAO);
        std::swap(FFields1, FFields2);
    }
    FSeekInner = true;
    ++SKNJoinFilteredSideInStoredOrderRuns;
    return true;
}

bool TSKNAOJoin::KeysOfOneType() const {
    for (int32_t i = 0; i < FFields1.ItemCount; ++i)
        if (FieldLink(FFields1[i]).FieldType != FieldLink(FFields2[i]).FieldType) return false;
    return true;
}

bool TSKNAOJoin::IndexFilteredRows(TSKNAO& Child, const TSKNIntegerArray& Keys, int64_t& Rows,
                                   int32_t ScanIndexID) {
    auto* Table = dynamic_cast<TSKNAOTable*>(&Child);
    if (!SKNJoinIndexesFilteredRows.load(std::memory_order_relaxed) ||
        !FilteredRowsReadScattered(Child, Keys, Rows, ScanIndexID))
        return false;
    const std::vector<std::string> Names = SplitNameList(KeyNames(Child, Keys));
    TStringList KeyList, AscDesc, CaseIns;
    for (const std::string& Name : Names) {
        KeyList.Add(Name);
        AscDesc.Add("ASC");
        CaseIns.Add("CASE");
    }
    const int64_t Held = Table->IndexFilteredRows(KeyList, AscDesc, CaseIns);
    if (Held < 0) return false;
    FFilteredIndexed.push_back({&Child, Held, Rows});
    Rows = Held;
    return true;
}

std::vector<TSKNAOJoin::TFilteredIndexed>::iterator TSKNAOJoin::FilteredIndexedOf(
    const TSKNAO& Child) {
    return std::find_if(FFilteredIndexed.begin(), FFilteredIndexed.end(),
                        [&](const TFilteredIndexed& Entry) { return Entry.Child == &Child; });
}

namespace {

// The most rows a run keeps for a narrower one: past them it keeps none; and the most bytes of
// their fields: past them it keeps their records alone.
constexpr size_t SMostKeptJoinRows = size_t{4} << 20;
constexpr size_t SMostKeptJoinBytes = size_t{64} << 20;

// Tells the runs that kept rows apart, whichever join kept them.
std::atomic<uint32_t> KeptRowsStamps{0};

// The stored table of Child, a table operator whose table is stored by us, and its data.
TSKNTableData* StoredTableData(TSKNAO& Child, TSKNTable*& Table) {
    Table = nullptr;
    if (!dynamic_cast<TSKNAOTable*>(&Child)) return nullptr;
    TSKNTable* Stored = Child.ResultDataset();
    if (!Stored || !Stored->Active()) return nullptr;
    auto* Local = dynamic_cast<TSKNLocalCursor*>(Stored->Handle());
    if (!Local || !Local->TableData()) return nullptr;
    Table = Stored;
    return Local->TableData();
}

}  // namespace

void TSKNAOJoin::ChildrenExecuted() {
    FNarrowed = NarrowToKeptRows();
    FNarrowTo = nullptr;
    StartKeepingRows();
    if (!FNarrowed) {
        PlanChildren();
        return;
    }
    // The kept rows are read by their records: no order or index is chosen for them.
    FChildrenOrdered = true;
    ++SKNJoinNarrowedToKeptRowsRuns;
    if (FNarrowFromBytes) ++SKNJoinNarrowedFromKeptBytesRuns;
    if (FRowsFromBytes) ++SKNJoinRowsFromKeptBytesRuns;
}

bool TSKNAOJoin::FilterSlices(TSKNTable* const (&Tables)[2],
                              std::vector<TSKNRecordSlice> (&Slices)[2], bool WholeRow) {
    Slices[0].clear();
    Slices[1].clear();
    if (!FFilterExpr || !FFilterExpr->RootNode() || FJoinCondition ||
        !SKNJoinNarrowsFromKeptBytes.load(std::memory_order_relaxed))
        return false;
    auto SliceOf = [&](int32_t LinkNo) {
        TRecordColumn Column;
        if (!FindRecordColumn(*this, LinkNo, false, Column)) return false;
        for (size_t Side = 0; Side < 2; ++Side)
            if (Column.Dataset == Tables[Side]) {
                Slices[Side].push_back({Column.Def->MemoryOffset(), Column.Def->MemoryDataSize()});
                return true;
            }
        return false;
    };
    auto Sliced = [&](const TSKNExprNodeField& Field) {
        return Field.LAO == this && !Field.LCursor && !Field.FGetFromParent &&
               SliceOf(Field.FFieldNo);
    };
    if (!SKNEachFieldDecides(*FFilterExpr->RootNode(), Sliced)) return false;
    // The row itself: the keys compared and every column the result shows.
    if (WholeRow) {
        for (int32_t i = 0; i < FFields1.ItemCount; ++i)
            if (!SliceOf(FFields1[i]) || !SliceOf(FFields2[i])) return false;
        for (int32_t LinkNo = 0; LinkNo < FieldCount(); ++LinkNo)
            if (!FieldLink(LinkNo).IsHidden && !SliceOf(LinkNo)) return false;
    }
    for (size_t Side = 0; Side < 2; ++Side) {
        std::vector<TSKNRecordSlice>& Parts = Slices[Side];
        std::sort(Parts.begin(), Parts.end());
        Parts.erase(std::unique(Parts.begin(), Parts.end()), Parts.end());
        TSKNCursor& Cursor = *Tables[Side]->Handle();
        // Each part lies whole among the record's fields, past its null flags, apart from the
        // others, and its length fits the two bytes it is kept with.
        int32_t End = Cursor.FieldDefs()->NullBitmapSize();
        for (const TSKNRecordSlice& Part : Parts) {
            if (Part.Offset < End || Part.Size <= 0 || Part.Size > UINT16_MAX ||
                Part.Size > Cursor.BookmarkOffset() - Part.Offset)
                return false;
            End = Part.Offset + Part.Size;
        }
    }
    return true;
}

void TSKNAOJoin::StartKeepingRows() {
    FKeepingRows = false;
    FKeepingBytes = false;
    FKeptRows = TSKNViewRecords{};
    FKeptStamp = -1;
    if (!FKeepRows || FJoinType != ajtInner ||
        !SKNJoinNarrowsToKeptRows.load(std::memory_order_relaxed))
        return;
    TSKNAO* Children[2] = {FLeftAO.get(), FRightAO.get()};
    TSKNTable* Tables[2] = {nullptr, nullptr};
    for (size_t Side = 0; Side < 2; ++Side) {
        TSKNTableData* Data = StoredTableData(*Children[Side], Tables[Side]);
        if (!Data) return;
        FKeptSides[Side].Table = Tables[Side];
        FKeptSides[Side].Data = Data;
        FKeptSides[Side].State = Data->RecordTableState();
        FKeptSides[Side].NullFlagBytes = Tables[Side]->Handle()->FieldDefs()->NullBitmapSize();
    }
    // A table joined with itself could not tell its sides apart on the next run.
    if (FKeptSides[0].Data == FKeptSides[1].Data) return;
    std::vector<TSKNRecordSlice> Slices[2];
    FKeptWholeRows = SKNJoinRowsFromKeptBytes.load(std::memory_order_relaxed) &&
                     FilterSlices(Tables, Slices, true);
    FKeepingBytes = FKeptWholeRows || FilterSlices(Tables, Slices, false);
    for (size_t Side = 0; Side < 2; ++Side) FKeptSides[Side].Slices = std::move(Slices[Side]);
    FKeptRows.Table = this;
    FKeptRows.TableState =
        static_cast<int32_t>(KeptRowsStamps.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu);
    FKeptStamp = FKeptRows.TableState;
    FKeepingRows = true;
}

void TSKNAOJoin::RowFilled() {
    if (!FKeepingRows) return;
    const uint8_t* Records[2] = {nullptr, nullptr};
    for (size_t Side = 0; Side < 2; ++Side) {
        TSKNTable& Table = *FKeptSides[Side].Table;
        Records[Side] = Table.GetActiveRecordBuffer();
        if (!Records[Side] || !Table.Handle()) {
            FKeepingRows = false;
            FKeptRows = TSKNViewRecords{};
            return;
        }
        FKeptRows.IDs.push_back(
            TSKNPageItemID::Decode(Records[Side] + Table.Handle()->BookmarkOffset()));
    }
    if (FKeptRows.IDs.size() > 2 * SMostKeptJoinRows) {
        FKeepingRows = false;
        FKeptRows = TSKNViewRecords{};
        return;
    }
    if (!FKeepingBytes) return;
    // Each side's null flags, then each part's length (2 bytes) and bytes up to its last
    // non-zero one.
    std::string& Values = FKeptRows.Values;
    FKeptRows.ValueStarts.push_back(static_cast<uint32_t>(Values.size()));
    for (size_t Side = 0; Side < 2; ++Side)
        SKNAppendKeptBytes(Values, Records[Side], FKeptSides[Side].NullFlagBytes,
                           FKeptSides[Side].Slices);
    if (Values.size() <= SMostKeptJoinBytes) return;
    FKeepingBytes = false;
    FKeptRows.ValueStarts = {};
    FKeptRows.Values = {};
}

bool TSKNAOJoin::NarrowToKeptRows() {
    const TSKNViewRecords* Kept = FNarrowTo;
    FNarrowFromBytes = false;
    FRowsFromBytes = false;
    // Only the rows of this join's last run that kept rows, each a record of either side.
    if (!Kept || Kept->Table != this || Kept->TableState != FKeptStamp ||
        Kept->IDs.size() % 2 != 0 || FJoinType != ajtInner || FJoinCondition ||
        !SKNJoinNarrowsToKeptRows.load(std::memory_order_relaxed))
        return false;
    TSKNAO* Children[2] = {FLeftAO.get(), FRightAO.get()};
    TSKNTable* Tables[2] = {nullptr, nullptr};
    for (size_t i = 0; i < 2; ++i) {
        TSKNTableData* Data = StoredTableData(*Children[i], Tables[i]);
        // Each record is read by its ID straight into the active record, under the table's
        // own filter (TSKNTable::ShowRecordQuietly).
        if (!Data || !Tables[i]->SeeksQuietly() || Tables[i]->Handle()->IndexID() != -1 ||
            Tables[i]->Handle()->IsRangeApplied() || Tables[i]->Handle()->IsDistinctApplied())
            return false;
        const size_t Side = FKeptSides[0].Data == Data ? 0 : 1;
        if (FKeptSides[Side].Data != Data || FKeptSides[Side].State != Data->RecordTableState())
            return false;
        FNarrowSide[i] = Side;
    }
    if (FNarrowSide[0] == FNarrowSide[1]) return false;
    FNarrowRows = Kept;
    // The filter is tested on the kept bytes where it reads no field of either side but those
    // kept.
    auto KeptHold = [&](const std::vector<TSKNRecordSlice>(&Slices)[2]) {
        for (size_t i = 0; i < 2; ++i) {
            const TKeptSide& Side = FKeptSides[FNarrowSide[i]];
            if (Side.NullFlagBytes != Tables[i]->Handle()->FieldDefs()->NullBitmapSize() ||
                !std::includes(Side.Slices.begin(), Side.Slices.end(), Slices[i].begin(),
                               Slices[i].end()))
                return false;
        }
        return true;
    };
    std::vector<TSKNRecordSlice> Slices[2];
    FNarrowFromBytes = Kept->ValueStarts.size() * 2 == Kept->IDs.size() &&
                       FilterSlices(Tables, Slices, false) && KeptHold(Slices);
    // The rows that pass are made from the bytes kept alone where those hold every column of
    // the row, and neither table's own filter reads a parameter: with the tables unchanged,
    // a row kept passes it still.
    auto Fixed = [](const TSKNExprNodeConst& Constant) { return !Constant.IsBoundToParam(); };
    auto Unread = [](const TSKNExprNodeField&) { return true; };
    FRowsFromBytes = FNarrowFromBytes && FKeptWholeRows &&
                     SKNJoinRowsFromKeptBytes.load(std::memory_order_relaxed) &&
                     FilterSlices(Tables, Slices, true) && KeptHold(Slices);
    for (size_t i = 0; i < 2 && FRowsFromBytes; ++i) {
        const TSKNExpression* Own = Children[i]->OwnFilter();
        FRowsFromBytes =
            !Own || !Own->RootNode() || SKNEachFieldDecides(*Own->RootNode(), Unread, Fixed);
    }
    if (FNarrowFromBytes)
        for (size_t Side = 0; Side < 2; ++Side) {
            FNarrowSlices[Side] = FKeptSides[Side].Slices;
            FNarrowNullFlagBytes[Side] = FKeptSides[Side].NullFlagBytes;
        }
    for (size_t i = 0; i < 2; ++i)
        FShownCopy[i].assign(static_cast<size_t>(Tables[i]->SoughtRecordSize()), 0);
    return true;
}

bool TSKNAOJoin::KeptBytesPass(size_t Row) {
    TSKNTable* Tables[2] = {FLeftAO->ResultDataset(), FRightAO->ResultDataset()};
    size_t Read = FNarrowRows->ValueStarts[Row];
    for (size_t Side = 0; Side < 2; ++Side) {
        const size_t Child = FNarrowSide[0] == Side ? 0 : 1;
        std::vector<uint8_t>& Copy = FShownCopy[Child];
        Read = SKNRestoreKeptBytes(FNarrowRows->Values, Read, Copy.data(),
                                   FNarrowNullFlagBytes[Side], FNarrowSlices[Side]);
        if (Read == SIZE_MAX) return true;
        FNarrowRows->IDs[2 * Row + Side].Encode(Copy.data() +
                                                Tables[Child]->Handle()->BookmarkOffset());
        if (!Tables[Child]->ShowSoughtRecord(Copy.data()))
            throw ESKNException(ecDataSetRecordNotRetrieved,
                                "A row kept by the join's last run could not be shown");
    }
    return FFilterExpr->GetResult();
}

void TSKNAOJoin::NextNarrowedRow() {
    TSKNTable* Tables[2] = {FLeftAO->ResultDataset(), FRightAO->ResultDataset()};
    const std::vector<TSKNPageItemID>& IDs = FNarrowRows->IDs;
    while (FNarrowAt + 1 < IDs.size()) {
        const size_t At = FNarrowAt;
        FNarrowAt += 2;
        // A row whose kept bytes the filter turns down is not read.
        if (FNarrowFromBytes && !KeptBytesPass(At / 2)) continue;
        if (FRowsFromBytes) {
            if (CompareJoinKeys() == cmprEqual) return;
            continue;
        }
        bool BothShown = true;
        for (size_t i = 0; i < 2 && BothShown; ++i) {
            bool Shown = false;
            if (!Tables[i]->ShowRecordQuietly(IDs[At + FNarrowSide[i]], Shown))
                throw ESKNException(ecDataSetRecordNotRetrieved,
                                    "A row kept by the join's last run could not be read");
            BothShown = Shown;
        }
        if (BothShown && CompareJoinKeys() == cmprEqual) return;
    }
    FEof = true;
}

void TSKNAOJoin::PlanStreamedOuter() {
    // The outer side streams in its own order: its partners can only be sought.
    TSKNAO& Inner = FJoinType == ajtRightOuter ? *FLeftAO : *FRightAO;
    const TSKNIntegerArray& InnerKeys = FJoinType == ajtRightOuter ? FFields1 : FFields2;
    KeyOrderExists(Inner, InnerKeys, true);
    FInnerSeekable = CanSeek(Inner, InnerKeys);
    FSeekInner = FInnerSeekable;
    FOuterOrdered = false;
    FInnerUnique = FSeekInner && SeekFindsOneRow(Inner, InnerKeys);
    if (FInnerSeekable)
        FSeekKey = std::vector<TSKNVariant>(static_cast<size_t>(FFields1.ItemCount));
}

void TSKNAOJoin::PlanChildren() {
    // The links keep pointing at their child, so exchanging the children does not change the
    // result's column order.
    if (FChildrenOrdered) return;
    FChildrenOrdered = true;
    if (FJoinType == ajtCross) return;
    if (FStreamOuter) {
        PlanStreamedOuter();
        return;
    }
    int32_t LeftScanIndexID = -1;
    int32_t RightScanIndexID = -1;
    int64_t LeftRows = EstimatedRows(*FLeftAO, LeftScanIndexID);
    int64_t RightRows = EstimatedRows(*FRightAO, RightScanIndexID);
    FFilteredIndexed.clear();
    auto Exchange = [&] {
        std::swap(FLeftAO, FRightAO);
        std::swap(FFields1, FFields2);
        std::swap(LeftRows, RightRows);
        std::swap(LeftScanIndexID, RightScanIndexID);
    };
    if (!FFieldsLink) {
        if ((FJoinType == ajtInner || FJoinType == ajtFullOuter) && RightRows < LeftRows)
            Exchange();
        return;
    }
    // What the plan knows of each side as the inner side of a seek.
    auto SeekInnerOf = [this](TSKNAO& Child, const TSKNIntegerArray& Keys, int64_t Rows,
                              int32_t ScanIndexID) {
        TSeekInner Inner;
        Inner.Rows = Rows;
        Inner.Ordered = KeyOrderExists(Child, Keys, false);
        Inner.InFile = InFile(Child);
        TSKNTable* Table = Child.ResultDataset();
        if (!Child.IsAOTable() || !Table || !Table->Active() || !Table->Handle()) return Inner;
        const std::vector<std::string> Names = SplitNameList(KeyNames(Child, Keys));
        Inner.Scattered = ReadsScattered(Child, Names, Rows);
        if (ScanIndexID != -1 && !IndexLeadsWith(*Table->Handle(), ScanIndexID, Names))
            Inner.WalkedPerSeek = Rows;
        // The key cache serves a seek on an index where a key finds one record at most, the
        // keys of both sides of one type (as SeekFindsOneRow asks).
        const TSKNIntegerArray& OtherKeys = &Keys == &FFields1 ? FFields2 : FFields1;
        for (int32_t i = 0; i < Keys.ItemCount; ++i)
            if (FieldLink(Keys[i]).FieldType != FieldLink(OtherKeys[i]).FieldType) return Inner;
        if (UniqueIndexOver(Child, Names))
            Inner.KeysHeld = TSKNJoinInnerCache::KeysHeld(*Table->Handle());
        return Inner;
    };
    auto Choose = [&] {
        const TSeekInner Left = SeekInnerOf(*FLeftAO, FFields1, LeftRows, LeftScanIndexID);
        const TSeekInner Right = SeekInnerOf(*FRightAO, FFields2, RightRows, RightScanIndexID);
        // A merge reads both sides once in key order, after ordering those no index serves; a
        // seek reads the outer side in any order and seeks each row's partners in the inner
        // side.
        const double Merge = OrderingCost(LeftRows, Left.Ordered, Left.InFile) +
                             OrderingCost(RightRows, Right.Ordered, Right.InFile) +
                             MergeReadCost(LeftRows, Left.InFile, Left.Scattered) +
                             MergeReadCost(RightRows, Right.InFile, Right.Scattered);
        const double SeekRight = SeekCost(LeftRows, Right);
        const double SeekLeft = SeekCost(RightRows, Left);
        FSeekInner = false;
        switch (FJoinType) {
            case ajtInner:
                // The outer side of a seek is read left.
                if (std::min(SeekLeft, SeekRight) < Merge) {
                    FSeekInner = true;
                    if (SeekLeft < SeekRight) Exchange();
                } else if (RightRows < LeftRows) {
                    Exchange();
                }
                break;
            case ajtLeftOuter:
                FSeekInner = SeekRight < Merge;
                break;
            case ajtRightOuter:
                FSeekInner = SeekLeft < Merge;
                break;
            default:
                // A full outer join reads every row of both sides in key order.
                if (RightRows < LeftRows) Exchange();
                break;
        }
    };
    Choose();
    // A merge reads both sides in key order: a side whose filter needs every record read gets
    // the rows it keeps in an index of their own, and the plan is chosen again from their
    // number. Those rows read in key order are read scattered, a page read again for many of
    // them: where the other side's unique index finds each row's partner, the filtered side is
    // rather read as stored, each page once, and the partners sought.
    if (!FSeekInner &&
        !SeekFromFilteredSide(LeftRows, LeftScanIndexID, RightRows, RightScanIndexID)) {
        const bool LeftIndexed = IndexFilteredRows(*FLeftAO, FFields1, LeftRows, LeftScanIndexID);
        const bool RightIndexed =
            IndexFilteredRows(*FRightAO, FFields2, RightRows, RightScanIndexID);
        if (LeftIndexed || RightIndexed) Choose();
    }
    const bool OuterIsLeft = FJoinType != ajtRightOuter;
    TSKNAO& Outer = OuterIsLeft ? *FLeftAO : *FRightAO;
    TSKNAO& Inner = OuterIsLeft ? *FRightAO : *FLeftAO;
    const TSKNIntegerArray& OuterKeys = OuterIsLeft ? FFields1 : FFields2;
    const TSKNIntegerArray& InnerKeys = OuterIsLeft ? FFields2 : FFields1;
    KeyOrderExists(Inner, InnerKeys, true);
    FInnerSeekable = FJoinType != ajtFullOuter && CanSeek(Inner, InnerKeys);
    // Only a merge needs the outer side in key order.
    if (!FInnerSeekable) FSeekInner = false;
    // The outer side of seeks is read in any order: where its kept rows are many, read
    // scattered through their index they would cost more than every record read in the order
    // they are stored in.
    if (const auto Found = FilteredIndexedOf(Outer);
        FSeekInner && Found != FFilteredIndexed.end() &&
        static_cast<double>(Found->Held) * SFileOrderingCost >
            static_cast<double>(Found->Records)) {
        FFilteredIndexed.erase(Found);
        static_cast<TSKNAOTable&>(Outer).DropFilteredRowsIndex();
    }
    SKNJoinFilteredRowsIndexed.fetch_add(static_cast<int64_t>(FFilteredIndexed.size()),
                                         std::memory_order_relaxed);
    if (!FSeekInner) KeyOrderExists(Outer, OuterKeys, true);
    FOuterOrdered = !FSeekInner;
    FInnerUnique = FSeekInner && SeekFindsOneRow(Inner, InnerKeys);
    if (FInnerSeekable)
        FSeekKey = std::vector<TSKNVariant>(static_cast<size_t>(FFields1.ItemCount));
}

bool TSKNAOJoin::SeekFindsOneRow(TSKNAO& Inner, const TSKNIntegerArray& InnerKeys) const {
    TSKNCursor& Cursor = *Inner.ResultDataset()->Handle();
    const TSKNIndexDef* Index = Cursor.IndexDefs()->GetIndexDefByName(Cursor.IndexName());
    if (!Index || Index->ColumnCount() != InnerKeys.ItemCount ||
        !IndexHoldsOneRecordPerKey(Cursor, Index->ObjectID()))
        return false;
    // Keys of one type compare as the index orders them, so no two rows of a unique index
    // meet one outer key; across types (a number against a text) two could.
    const TSKNIntegerArray& OuterKeys = &InnerKeys == &FFields1 ? FFields2 : FFields1;
    for (int32_t i = 0; i < InnerKeys.ItemCount; ++i)
        if (FieldLink(InnerKeys[i]).FieldType != FieldLink(OuterKeys[i]).FieldType) return false;
    return true;
}

bool TSKNAOJoin::CanSeek(TSKNAO& Child, const TSKNIntegerArray& Keys) const {
    TSKNTable* Table = Child.ResultDataset();
    if (!Child.IsMaterialized() || !Table || !Table->Active() || !Table->Handle()) return false;
    TSKNCursor& Cursor = *Table->Handle();
    if (Cursor.IndexID() == -1 || !Cursor.IndexDefs()) return false;
    const TSKNIndexDef* Index = Cursor.IndexDefs()->GetIndexDefByName(Cursor.IndexName());
    if (!Index || Index->ColumnCount() < Keys.ItemCount) return false;
    for (int32_t i = 0; i < Keys.ItemCount; ++i) {
        const TSKNFieldLink& Link = FieldLink(Keys[i]);
        const TSKNIndexColumn& Column = *Index->GetIndexColumn(i);
        if (Link.AO != &Child || Column.Descending() || Column.CaseInsensitive() ||
            !SameText(Column.FieldName(), Child.GetFieldName(Link.FieldNo, true)))
            return false;
    }
    return true;
}

TSKNAOJoin::TSeekResult TSKNAOJoin::SeekInner(bool OuterIsLeft) {
    HoldOuterKey(OuterIsLeft);
    TSKNAO& Inner = OuterIsLeft ? *FRightAO : *FLeftAO;
    const bool KeysRan = FKeysRan;
    FKeysRan = FLastSeekKept && LastSeekStillHolds(*Inner.ResultDataset());
    if (FKeysRan) {
        ++SKNJoinGoesOnRuns;
        return FLastSeek;
    }
    FLastSeekKept = false;
    TSeekResult Sought = FInnerCacheOn ? KeptSeek() : TSeekResult::NotSought;
    // A key shown from the cache is held as the last one only where keys come in runs.
    const bool Remember = KeysRan || Sought == TSeekResult::NotSought;
    if (Sought == TSeekResult::NotSought) {
        bool KeyEqual = false;
        if (FQuickSeeks) ++SKNJoinQuickSeeksRuns;
        const TSKNKeySeek Result =
            Inner.ResultDataset()->SeekNearestKey(FSeekKey, FQuickSeeks, &KeyEqual);
        if (Result == TSKNKeySeek::NotSought) return TSeekResult::NotSought;
        Sought = Result != TSKNKeySeek::Found ? TSeekResult::PastEnd
                 : KeyEqual                   ? TSeekResult::FoundEqual
                                              : TSeekResult::Found;
        if (FInnerCacheOn) KeepSeek(Sought);
    }
    ++FRowsRead;
    // Only a seek no one is told of is left out: one that others see is made every time.
    if (Remember && FGoesOn && FQuickSeeks && FInnerUnique && FInnerRecords &&
        Inner.ResultDataset()->SeeksQuietly()) {
        FLastSeek = Sought;
        FLastSeekState = FInnerRecords->RecordTableState();
        if (FLastSeekKey.size() != FSeekKey.size())
            FLastSeekKey = std::vector<TSKNVariant>(FSeekKey.size());
        // Copies into room kept from one seek to the next (a key sought is never null).
        for (size_t i = 0; i < FSeekKey.size(); ++i) {
            const TSKNVariant& Key = FSeekKey[i];
            FLastSeekKey[i].CopyData(Key.pData(), Key.DataSize(), Key.DataType(),
                                     std::max<int32_t>(Key.DataSize(), 32));
        }
        FLastSeekKept = true;
    }
    return Sought;
}

TSKNAOJoin::TSeekResult TSKNAOJoin::KeptSeek() {
    using TFound = TSKNJoinInnerCache::TFound;
    TFound Found = TFound::Nothing;
    if (!FInnerCache.Show(FSeekKey, Found)) return TSeekResult::NotSought;
    return Found == TFound::Nothing            ? TSeekResult::PastEnd
           : Found == TFound::RecordHoldingKey ? TSeekResult::FoundEqual
                                               : TSeekResult::Found;
}

void TSKNAOJoin::KeepSeek(TSeekResult Sought) {
    using TFound = TSKNJoinInnerCache::TFound;
    FInnerCache.Keep(Sought == TSeekResult::PastEnd      ? TFound::Nothing
                     : Sought == TSeekResult::FoundEqual ? TFound::RecordHoldingKey
                                                         : TFound::Record);
}

bool TSKNAOJoin::LastSeekStillHolds(const TSKNTable& Inner) const {
    if (!Inner.SeeksQuietly() || FInnerRecords->RecordTableState() != FLastSeekState ||
        FLastSeekKey.size() != FSeekKey.size())
        return false;
    for (size_t i = 0; i < FSeekKey.size(); ++i) {
        const TSKNVariant& Now = FSeekKey[i];
        const TSKNVariant& Then = FLastSeekKey[i];
        if (Now.IsNull() || Then.IsNull() || Now.DataType() != Then.DataType() ||
            Now.DataSize() != Then.DataSize())
            return false;
        // Integers of one type and size are equal exactly where their bytes are.
        const bool Same =
            IsIntegerBaseFieldType(Now.DataType())
                ? std::memcmp(Now.pData(), Then.pData(), static_cast<size_t>(Now.DataSize())) == 0
                : Now.Compare(Then, true, false, false) == cmprEqual;
        if (!Same) return false;
    }
    return true;
}

bool TSKNAOJoin::OuterKeyMovedOn(bool OuterIsLeft) {
    if (!FRunScanned) return false;
    FRunScanned = false;
    // FSeekKey still holds the last outer row's key.
    std::swap(FPriorOuterKey, FSeekKey);
    HoldOuterKey(OuterIsLeft);
    for (size_t i = 0; i < FSeekKey.size(); ++i) {
        if (i >= FPriorOuterKey.size() || FSeekKey[i].IsNull() || FPriorOuterKey[i].IsNull())
            return false;
        TSKNCompareResult Result = cmprEqual;
        try {
            Result = FSeekKey[i].Compare(FPriorOuterKey[i], true, false, false);
        } catch (const Exception&) {
            // Compared the general way, which raises the join's own error.
            return false;
        }
        if (Result == cmprGreater) {
            ++SKNJoinGoesOnRuns;
            return true;
        }
        if (Result != cmprEqual) return false;
    }
    return false;
}

// ---- Reading the children ----

void TSKNAOJoin::Move(TSKNAO& Child) {
    if (&Child != (FJoinType == ajtRightOuter ? FLeftAO : FRightAO).get())
        FOuterKeyHeld = false;
    else
        FLastSeekKept = false;
    // A stored table's step (which TSKNAO::Next makes its result table's Next) runs without
    // the scroll notifications no one receives.
    TSKNTable* Table = &Child == FLeftAO.get() ? FLeftStepTable : FRightStepTable;
    if (Table && Child.IsMaterialized() && Child.ResultDataset() == Table) {
        ++SKNJoinQuickStepsRuns;
        Table->StepNext();
    } else
        Child.Next();
    ++FRowsRead;
}

void TSKNAOJoin::FindStepTables() {
    auto StepTable = [](TSKNAO& Child) -> TSKNTable* {
        if (!SKNJoinQuickSteps.load(std::memory_order_relaxed) ||
            !dynamic_cast<TSKNAOTable*>(&Child) || !Child.IsMaterialized())
            return nullptr;
        return Child.ResultDataset();
    };
    FLeftStepTable = StepTable(*FLeftAO);
    FRightStepTable = StepTable(*FRightAO);
    FQuickSeeks = SKNJoinQuickSeeks.load(std::memory_order_relaxed);
    FGoesOn = SKNJoinGoesOn.load(std::memory_order_relaxed);
    FLastSeekKept = false;
    FKeysRan = false;
    FRunScanned = false;
    FInnerRecords = nullptr;
    if (FGoesOn && FInnerSeekable) {
        TSKNTable* Inner = (FJoinType == ajtRightOuter ? FLeftAO : FRightAO)->ResultDataset();
        if (auto* Local = Inner ? dynamic_cast<TSKNLocalCursor*>(Inner->Handle()) : nullptr)
            FInnerRecords = Local->TableData();
    }
    FindKeySources();
    TSKNTable* InnerTable = (FJoinType == ajtRightOuter ? FLeftAO : FRightAO)->ResultDataset();
    FInnerCacheOn =
        FQuickSeeks && FSeekInner && FInnerUnique && InnerTable && FInnerCache.Start(*InnerTable);
}

void TSKNAOJoin::FindKeySources() {
    FLeftKeySources.clear();
    FRightKeySources.clear();
    for (int32_t i = 0; i < FFields1.ItemCount; ++i) {
        FLeftKeySources.push_back(KeySourceOf(FFields1[i]));
        FRightKeySources.push_back(KeySourceOf(FFields2[i]));
    }
}

TSKNAOJoin::TKeySource TSKNAOJoin::KeySourceOf(int32_t LinkNo) {
    TKeySource Source;
    // A key link the general read refuses (hidden, out of range) raises its error that way.
    if (!SKNJoinKeysFromRecords.load(std::memory_order_relaxed) || LinkNo < 0 ||
        LinkNo >= FieldCount() || FieldLink(LinkNo).IsHidden)
        return Source;
    // The key is read where this join stands on a row of its side: only joins below it count,
    // and those may not make a side null.
    const TSKNFieldLink& Link = FieldLink(LinkNo);
    if (Link.IsExpression || Link.Expr || Link.Dataset || !Link.AO || Link.AO == this)
        return Source;
    auto* Join = dynamic_cast<TSKNAOJoin*>(Link.AO);
    if (Join ? Join->OuterJoin() : !dynamic_cast<TSKNAOTable*>(Link.AO)) return Source;
    if (FindRecordColumn(*Link.AO, Link.FieldNo, false, Source)) ++SKNJoinKeysFromRecordsRuns;
    return Source;
}

bool TSKNAOJoin::FindRecordColumn(TSKNAO& From, int32_t LinkNo, bool NullSides,
                                  TRecordColumn& Column) {
    // The room of the joins on the way is kept from one run to the next.
    Column.Dataset = nullptr;
    Column.FieldNo = -1;
    Column.Def = nullptr;
    Column.NullSides.clear();
    TSKNAO* AO = &From;
    int32_t No = LinkNo;
    // The links down to the stored table's dataset, as GetFieldValue follows them: no computed
    // column on the way, and only joins and table operators (a join's side may be null).
    for (;;) {
        if (No < 0 || No >= AO->FieldCount()) return false;
        const TSKNFieldLink& Link = AO->FieldLink(No);
        if (Link.IsExpression || Link.Expr) return false;
        if (Link.Dataset) break;
        if (!Link.AO || Link.AO == AO) return false;
        auto* Join = dynamic_cast<TSKNAOJoin*>(Link.AO);
        if (!Join && !dynamic_cast<TSKNAOTable*>(Link.AO)) return false;
        if (Join && Join->OuterJoin() && !NullSides) return false;
        // Only an outer join makes a side null; an operator other than a join is passed
        // only where the read starts (its sides are never null).
        if (auto* Over = dynamic_cast<TSKNAOJoin*>(AO)) {
            if (Over->OuterJoin()) Column.NullSides.emplace_back(Over, Link.AO);
        } else if (AO != &From || !NullSides) {
            return false;
        }
        AO = Link.AO;
        No = Link.FieldNo;
    }
    // The dataset reads such a field straight from its record too (a plain physical field).
    TSKNDataSet* Dataset = AO->FieldLink(No).Dataset;
    const int32_t FieldNo = AO->FieldLink(No).FieldNo;
    TSKNCursor* Cursor = Dataset->Handle();
    const TSKNFieldDefs* Defs = Cursor ? Cursor->FieldDefs() : nullptr;
    if (!Defs || Dataset->GeneralFieldReads() || FieldNo < 0 || FieldNo >= Defs->GetCount())
        return false;
    const TSKNFieldDef* Def = Defs->GetFieldDef(FieldNo);
    if (!Def || IsBlobBaseFieldType(Def->BaseFieldType())) return false;
    Column.Dataset = Dataset;
    Column.FieldNo = FieldNo;
    Column.Def = Def;
    return true;
}

namespace {

// A column of a join's rows read straight from the record that holds it.
class TJoinRecordPlace : public TSKNAORecordPlace {
public:
    const uint8_t* Record(bool& Null) const override {
        Null = false;
        return TSKNAOJoin::RecordOfColumn(Column, Null);
    }
    TSKNAOJoin::TRecordColumn Column;
};

}  // namespace

std::unique_ptr<TSKNAORecordPlace> SKNJoinRecordPlace(TSKNAO& AO, int32_t FieldNo) {
    if (!dynamic_cast<TSKNAOJoin*>(&AO)) return nullptr;
    auto Place = std::make_unique<TJoinRecordPlace>();
    if (!TSKNAOJoin::FindRecordColumn(AO, FieldNo, true, Place->Column)) return nullptr;
    const TSKNFieldDef& Def = *Place->Column.Def;
    Place->FieldNo = Place->Column.FieldNo;
    Place->Offset = Def.MemoryOffset();
    Place->Size = Def.MemoryDataSize();
    Place->Type = Def.BaseFieldType();
    return Place;
}

const uint8_t* TSKNAOJoin::KeyRecord(const TKeySource& Source) {
    TSKNDataSet& Dataset = *Source.Dataset;
    // An empty table's field reads as null the general way.
    if (Dataset.Bof() && Dataset.Eof()) return nullptr;
    uint8_t* Record = Dataset.GetActiveRecordBuffer();
    // The cursor is left on the record read, as the dataset's own read leaves it.
    if (Record) Dataset.Handle()->SetCurrentRecordBuffer(Record);
    return Record;
}

const uint8_t* TSKNAOJoin::RecordOfColumn(const TRecordColumn& Column, bool& SideNull) {
    for (const auto& [Join, Child] : Column.NullSides)
        if (Join->ReadsNull(Child)) {
            SideNull = true;
            return nullptr;
        }
    if (Column.Dataset->GeneralFieldReads()) return nullptr;
    return KeyRecord(Column);
}

bool TSKNAOJoin::ReadRecordColumn(const TRecordColumn& Column, TSKNVariant& Value) {
    bool SideNull = false;
    const uint8_t* Record = RecordOfColumn(Column, SideNull);
    if (!Record && !SideNull) return false;
    Value.ClearKeepingStorage(bftUnknown);
    if (Record) TSKNCursor::ReadFieldValue(Value, Column.FieldNo, *Column.Def, Record);
    return true;
}

void TSKNAOJoin::ReadKey(TSKNVariant& Value, int32_t LinkNo, const TKeySource& Source) {
    if (!Source.Dataset || !ReadRecordColumn(Source, Value))
        GetFieldValue(Value, LinkNo, false, false);
}

void TSKNAOJoin::Rewind(TSKNAO& Child, const TBookmark& Bookmark) {
    if (&Child != (FJoinType == ajtRightOuter ? FLeftAO : FRightAO).get())
        FOuterKeyHeld = false;
    else
        FLastSeekKept = false;
    if (Bookmark.empty())
        Child.First();
    else
        Child.ResultDataset()->GotoBookmark(Bookmark);
    ++FRowsRead;
}

TBookmark TSKNAOJoin::BookmarkOf(TSKNAO& Child) { return Child.ResultDataset()->GetBookmark(); }

void TSKNAOJoin::KeysNotComparable(int32_t KeyNo, const Exception& E) const {
    throw ESKNException(
        ecJoinKeysNotComparable, "Cannot compare values for fields: %s, %s. Error: %s",
        {FieldLink(FFields1[KeyNo]).FieldName, FieldLink(FFields2[KeyNo]).FieldName, E.Message()});
}

TSKNCompareResult TSKNAOJoin::CompareJoinKeys() {
    FCompareResult = cmprEqual;
    for (int32_t i = 0; i < FFields1.ItemCount; ++i) {
        try {
            GetFieldValue(FLeftKey, FFields1[i], false, false);
            GetFieldValue(FRightKey, FFields2[i], false, false);
            FCompareResult = FLeftKey.Compare(FRightKey, true, false, false);
        } catch (const Exception& E) {
            KeysNotComparable(i, E);
        }
        if (FCompareResult != cmprEqual) break;
    }
    return FCompareResult;
}

void TSKNAOJoin::HoldOuterKey(bool OuterIsLeft) {
    if (FOuterKeyHeld) return;
    const TSKNIntegerArray& OuterKeys = OuterIsLeft ? FFields1 : FFields2;
    if (FSeekKey.size() != static_cast<size_t>(OuterKeys.ItemCount))
        FSeekKey = std::vector<TSKNVariant>(static_cast<size_t>(OuterKeys.ItemCount));
    const std::vector<TKeySource>& Sources = OuterIsLeft ? FLeftKeySources : FRightKeySources;
    for (int32_t i = 0; i < OuterKeys.ItemCount; ++i) {
        const auto No = static_cast<size_t>(i);
        if (No >= Sources.size()) {
            GetFieldValue(FSeekKey[No], OuterKeys[i], false, false);
            continue;
        }
        if (!HoldIntegerKey(FSeekKey[No], Sources[No]))
            ReadKey(FSeekKey[No], OuterKeys[i], Sources[No]);
    }
    FOuterKeyHeld = true;
}

bool TSKNAOJoin::HoldIntegerKey(TSKNVariant& Value, const TKeySource& Source) {
    // Only a value that holds an integer of the column's type and width already, in room of
    // its own: the key of the row before, read as ReadKey reads it. Then only its bytes
    // change, and ReadKey would leave it just so.
    const TSKNFieldDef* Def = Source.Def;
    if (!Source.Dataset || !Source.NullSides.empty() || Value.IsNull() || Value.IsDataLinked() ||
        Value.DataType() != Def->BaseFieldType() || Value.DataSize() != Def->MemoryDataSize() ||
        !IsIntegerBaseFieldType(Def->BaseFieldType()) || Source.Dataset->GeneralFieldReads())
        return false;
    const uint8_t* Record = KeyRecord(Source);
    if (!Record || IsFieldNull(Source.FieldNo, Record)) return false;
    const uint8_t* Data = Record + Def->MemoryOffset();
    if (Value.DataSize() == 4)
        std::memcpy(Value.pData(), Data, 4);
    else if (Value.DataSize() == 8)
        std::memcpy(Value.pData(), Data, 8);
    else
        std::memcpy(Value.pData(), Data, static_cast<size_t>(Value.DataSize()));
    return true;
}

TSKNCompareResult TSKNAOJoin::CompareWithOuterKey(bool OuterIsLeft) {
    FCompareResult = cmprEqual;
    for (int32_t i = 0; i < FFields1.ItemCount; ++i) {
        try {
            HoldOuterKey(OuterIsLeft);
            const TSKNVariant& Outer = FSeekKey[static_cast<size_t>(i)];
            const std::vector<TKeySource>& Sources =
                OuterIsLeft ? FRightKeySources : FLeftKeySources;
            const auto No = static_cast<size_t>(i);
            const TKeySource* Source = No < Sources.size() ? &Sources[No] : nullptr;
            const uint8_t* Record = Source && Source->Dataset ? KeyRecord(*Source) : nullptr;
            if (Record && IsIntegerBaseFieldType(Source->Def->BaseFieldType()) &&
                !IsFieldNull(Source->FieldNo, Record)) {
                // An integer compared where it lies in the record, as its value would compare
                // once read (left against right, as CompareJoinKeys orders them).
                const void* Data = Record + Source->Def->MemoryOffset();
                const TSKNBaseFieldType Type = Source->Def->BaseFieldType();
                const int32_t Size = Source->Def->MemoryDataSize();
                FCompareResult =
                    OuterIsLeft ? CompareValues(Outer.pData(), Data, Outer.DataType(),
                                                SKNUserDefaultLocale, false, -1, false,
                                                Outer.IsNull(), Type, Outer.DataSize(), Size)
                                : CompareValues(Data, Outer.pData(), Type, SKNUserDefaultLocale,
                                                false, -1, Outer.IsNull(), false, Outer.DataType(),
                                                Size, Outer.DataSize());
            } else {
                // Left against right, as CompareJoinKeys orders them.
                TSKNVariant& Inner = OuterIsLeft ? FRightKey : FLeftKey;
                const int32_t LinkNo = OuterIsLeft ? FFields2[i] : FFields1[i];
                if (Source)
                    ReadKey(Inner, LinkNo, *Source);
                else
                    GetFieldValue(Inner, LinkNo, false, false);
                FCompareResult = OuterIsLeft ? Outer.Compare(FRightKey, true, false, false)
                                             : FLeftKey.Compare(Outer, true, false, false);
            }
        } catch (const Exception& E) {
            KeysNotComparable(i, E);
        }
        if (FCompareResult != cmprEqual) break;
    }
    return FCompareResult;
}

bool TSKNAOJoin::JoinConditionHolds() {
    if (!FJoinCondition) return true;
    const bool LeftNull = FLeftAONull;
    const bool RightNull = FRightAONull;
    FLeftAONull = false;
    FRightAONull = false;
    const bool Holds = FJoinCondition->GetResult();
    FLeftAONull = LeftNull;
    FRightAONull = RightNull;
    return Holds;
}

// ---- Streaming ----

void TSKNAOJoin::InternalFirst() {
    if (FNarrowed) {
        FLeftAONull = false;
        FRightAONull = false;
        FEof = false;
        FNarrowAt = 0;
        NextNarrowedRow();
        return;
    }
    PlanChildren();
    FindStepTables();
    FLeftAO->First();
    FRightAO->First();
    FRightBeginBookmark.clear();
    FScanState = TScanState::StartOuterRow;
    FFullState = TFullState::Merge;
    FGiven = TGiven::None;
    FInnerExhausted = false;
    FFirstOuterRow = true;
    FOuterKeyHeld = false;
    FLinkCount = 0;
    switch (FJoinType) {
        case ajtCross:
            FEof = FLeftAO->Eof() || FRightAO->Eof();
            break;
        case ajtLeftOuter:
            FEof = FLeftAO->Eof();
            break;
        case ajtRightOuter:
            FEof = FRightAO->Eof();
            break;
        case ajtFullOuter:
            FEof = FLeftAO->Eof() && FRightAO->Eof();
            break;
        case ajtInner:
            FEof = FLeftAO->Eof() || FRightAO->Eof();
            break;
    }
    if (FEof) return;
    FFirstTimeCalled = true;
    InternalNext();
    FFirstTimeCalled = false;
}

void TSKNAOJoin::InternalNext() {
    if (FNarrowed) {
        if (!FEof) NextNarrowedRow();
        return;
    }
    NextRow();
    // A streamed join applies its own filter (a materialised one applies it as it fills its
    // result table).
    if (!FStreaming || !FFilterExpr) return;
    const bool First = FFirstTimeCalled;
    FFirstTimeCalled = false;
    while (!InternalGetEof() && !FFilterExpr->GetResult()) NextRow();
    FFirstTimeCalled = First;
}

void TSKNAOJoin::NextRow() {
    FLeftAONull = false;
    FRightAONull = false;
    if (FEof) return;
    switch (FJoinType) {
        case ajtCross:
            NextCross();
            break;
        case ajtFullOuter:
            NextFullOuter();
            break;
        default:
            NextKeyed();
            break;
    }
}

bool TSKNAOJoin::InternalGetEof() {
    return FEof || (!FNarrowed && FLeftAO->Eof() && FRightAO->Eof());
}

int64_t TSKNAOJoin::InternalGetRecordCount() {
    if (FIsMaterialized) return FResultDataset->RecordCount();
    if (FStreaming) {
        // Counted by running the join once; the parent reads the rows from the first again.
        if (FStreamedCount < 0) {
            int64_t Count = 0;
            for (InternalFirst(); !InternalGetEof(); InternalNext()) ++Count;
            FStreamedCount = Count;
        }
        return FStreamedCount;
    }
    if (FDekart && FLeftAO && FRightAO) return FLeftAO->RecordCount() * FRightAO->RecordCount();
    return 0;
}

void TSKNAOJoin::NextCross() {
    TSKNAO& Left = *FLeftAO;
    TSKNAO& Right = *FRightAO;
    bool Step = !FFirstTimeCalled;
    for (;;) {
        if (Step) {
            Move(Right);
            if (Right.Eof()) {
                Move(Left);
                if (Left.Eof()) {
                    FEof = true;
                    return;
                }
                Rewind(Right, {});
            }
        }
        Step = true;
        if (JoinConditionHolds()) return;
    }
}

void TSKNAOJoin::NextKeyed() {
    // The outer side gives every row its turn; the inner side is scanned for its partners.
    const bool OuterIsLeft = FJoinType != ajtRightOuter;
    TSKNAO& Outer = OuterIsLeft ? *FLeftAO : *FRightAO;
    TSKNAO& Inner = OuterIsLeft ? *FRightAO : *FLeftAO;
    // The inner key is below the outer key (an inner null key is below every outer key): no
    // later outer row can meet that inner row. The inner key has passed the outer key, or the
    // outer key is null: the outer row has no further partner.
    auto InnerBelow = [&](TSKNCompareResult R) {
        return OuterIsLeft ? (R == cmprGreater || R == cmprRightNull)
                           : (R == cmprLower || R == cmprLeftNull);
    };
    for (;;) {
        bool Skipping = false;
        bool Skipped = false;
        bool NoPartner = false;
        // The inner row a seek stood on, known to hold the outer key: no compare needed.
        bool KnownEqual = false;
        switch (FScanState) {
            case TScanState::AfterOuterRow:
                Move(Outer);
                FScanState = TScanState::StartOuterRow;
                [[fallthrough]];
            case TScanState::StartOuterRow:
                if (Outer.Eof()) {
                    FEof = true;
                    return;
                }
                FLinkCount = 0;
                if (!FInnerExhausted) {
                    // The skipping below starts where a seek left the inner side too: it finds
                    // exactly the rows it would have stepped to.
                    const TSeekResult Sought = FInnerSeekable && (FSeekInner || FFirstOuterRow)
                                                   ? SeekInner(OuterIsLeft)
                                                   : TSeekResult::NotSought;
                    FFirstOuterRow = false;
                    KnownEqual = Sought == TSeekResult::FoundEqual;
                    if (Sought == TSeekResult::PastEnd) {
                        // Outer rows in key order: no later one has a partner either.
                        if (FOuterOrdered)
                            FInnerExhausted = true;
                        else
                            NoPartner = true;
                    } else {
                        if (Sought != TSeekResult::NotSought) {
                            // A merge goes on from the first key it needed.
                            if (!FSeekInner) FRightBeginBookmark = BookmarkOf(Inner);
                        } else if (OuterKeyMovedOn(OuterIsLeft)) {
                            // Every inner row before this one lies below the last outer key,
                            // and so below this one: skipping from the run's start would
                            // pass them all. The run of this key starts here or later.
                            Skipped = true;
                        } else {
                            Rewind(Inner, FRightBeginBookmark);
                        }
                        Skipping = FFieldsLink;
                    }
                }
                FRunScanned = false;
                break;
            case TScanState::InPair:
                // A unique key has met its one partner.
                if (FInnerUnique)
                    NoPartner = true;
                else
                    Move(Inner);
                break;
        }
        while (!NoPartner && !FInnerExhausted && !Inner.Eof()) {
            if (FFieldsLink) {
                const TSKNCompareResult Result =
                    KnownEqual ? cmprEqual : CompareWithOuterKey(OuterIsLeft);
                KnownEqual = false;
                if (Skipping && InnerBelow(Result)) {
                    Skipped = true;
                    Move(Inner);
                    continue;
                }
                if (Skipping) {
                    // Later outer rows start their scan here.
                    Skipping = false;
                    if (Skipped && FOuterOrdered) FRightBeginBookmark = BookmarkOf(Inner);
                }
                if (Result != cmprEqual) break;
            }
            if (JoinConditionHolds()) {
                ++FLinkCount;
                FScanState = TScanState::InPair;
                return;
            }
            Move(Inner);
        }
        if (Skipping && Inner.Eof() && FOuterOrdered) FInnerExhausted = true;
        // A merge's outer row whose inner rows were read to past its key.
        FRunScanned = FGoesOn && FOuterOrdered && !FSeekInner && FFieldsLink && !NoPartner &&
                      !FInnerExhausted && FOuterKeyHeld;
        if (FLinkCount == 0 && FOuterJoin) {
            (OuterIsLeft ? FRightAONull : FLeftAONull) = true;
            FScanState = TScanState::AfterOuterRow;
            return;
        }
        if (FInnerJoin && FInnerExhausted) {
            FEof = true;
            return;
        }
        FScanState = TScanState::AfterOuterRow;
    }
}

void TSKNAOJoin::NextFullOuter() {
    TSKNAO& Left = *FLeftAO;
    TSKNAO& Right = *FRightAO;
    // The row given last is stepped past first.
    if (!FFirstTimeCalled) switch (FGiven) {
            case TGiven::LeftOnly:
                Move(Left);
                break;
            case TGiven::RightOnly:
                Move(Right);
                break;
            case TGiven::RunPair:
            case TGiven::RunRightOnly:
                Move(Right);
                ++FRunPosition;
                break;
            case TGiven::None:
            case TGiven::RunLeftOnly:
                break;
        }
    FGiven = TGiven::None;
    for (;;) {
        if (FFullState != TFullState::Merge) {
            if (NextInRun()) return;
            continue;
        }
        if (Left.Eof() && Right.Eof()) {
            FEof = true;
            return;
        }
        TSKNCompareResult Result = cmprEqual;
        if (Left.Eof())
            Result = cmprGreater;
        else if (Right.Eof())
            Result = cmprLower;
        else if (FFieldsLink)
            Result = CompareJoinKeys();
        switch (Result) {
            case cmprLower:
            case cmprLeftNull:
            case cmprBothNull:
                // Two null keys: the left row now, the right one once the left side moved on.
                FRightAONull = true;
                FGiven = TGiven::LeftOnly;
                return;
            case cmprGreater:
            case cmprRightNull:
                FLeftAONull = true;
                FGiven = TGiven::RightOnly;
                return;
            case cmprEqual:
                // A run of equal keys starts on the right side.
                FRightBeginBookmark = BookmarkOf(Right);
                FRunMatched.clear();
                FRunLengthKnown = false;
                FRunPosition = 0;
                FLinkCount = 0;
                FFullState = TFullState::RunPairs;
                break;
        }
    }
}

bool TSKNAOJoin::NextInRun() {
    TSKNAO& Left = *FLeftAO;
    TSKNAO& Right = *FRightAO;
    switch (FFullState) {
        case TFullState::RunPairs:
            // The current left row against the run's right rows, from FRunPosition on.
            for (;;) {
                const bool InRun =
                    FRunLengthKnown
                        ? FRunPosition < FRunLength
                        : !Right.Eof() && (!FFieldsLink || CompareJoinKeys() == cmprEqual);
                if (!InRun) break;
                if (static_cast<int64_t>(FRunMatched.size()) <= FRunPosition)
                    FRunMatched.push_back(false);
                if (JoinConditionHolds()) {
                    FRunMatched[static_cast<size_t>(FRunPosition)] = true;
                    ++FLinkCount;
                    FGiven = TGiven::RunPair;
                    return true;
                }
                Move(Right);
                ++FRunPosition;
            }
            if (!FRunLengthKnown) {
                FRunLength = FRunPosition;
                FRunLengthKnown = true;
            }
            FFullState = TFullState::RunLeftDone;
            if (FLinkCount == 0) {
                // A left row of the run's key that met no right row.
                FRightAONull = true;
                FGiven = TGiven::RunLeftOnly;
                return true;
            }
            return false;
        case TFullState::RunLeftDone:
            // The next left row replays the run when it has the run's key.
            Move(Left);
            Rewind(Right, FRightBeginBookmark);
            FRunPosition = 0;
            FLinkCount = 0;
            FFullState = !Left.Eof() && (!FFieldsLink || CompareJoinKeys() == cmprEqual)
                             ? TFullState::RunPairs
                             : TFullState::RunUnmatched;
            return false;
        case TFullState::RunUnmatched:
            // Right rows of the run that no left row met, each with the left side null.
            while (FRunPosition < FRunLength && FRunMatched[static_cast<size_t>(FRunPosition)]) {
                Move(Right);
                ++FRunPosition;
            }
            if (FRunPosition < FRunLength) {
                FLeftAONull = true;
                FGiven = TGiven::RunRightOnly;
                return true;
            }
            // The right side now stands on the first row after the run.
            FFullState = TFullState::Merge;
            return false;
        case TFullState::Merge:
            break;
    }
    return false;
}

// ---- Running again ----

bool TSKNAOJoin::KeepForRunAgain() {
    bool Keeps = !FIsMaterialized && FLeftAO && FRightAO && !FDistinctApplied && FTopRowCount < 0 &&
                 FFirstRowNo < 0;
    // A computed column would have to be computed anew: such a join is built anew each run.
    for (const TSKNFieldLink& Link : FFieldLinks)
        Keeps = Keeps && !Link.IsExpression && !Link.Expr && !Link.IsAggregate;
    std::vector<TSKNAO*> KeptJoins;
    for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()}) {
        if (!Keeps) break;
        if (dynamic_cast<TSKNAOTable*>(Child)) {
            Keeps = !Child->HasOrderBy() && !Child->DistinctApplied();
        } else if (dynamic_cast<TSKNAOJoin*>(Child) && Child->KeepForRunAgain()) {
            KeptJoins.push_back(Child);
        } else {
            Keeps = false;
        }
    }
    if (!Keeps) {
        for (TSKNAO* Join : KeptJoins) Join->LetGoOfKept();
        return false;
    }
    FKeepsChildren = true;
    FBuiltTaken = false;
    return true;
}

void TSKNAOJoin::TakeBuiltState() {
    FBuiltTaken = true;
    FBuiltLinks.clear();
    for (const TSKNFieldLink& Link : FFieldLinks) FBuiltLinks.push_back(Link.PlainCopy());
    FBuiltOrderBy.Keep(FResultIndexFieldsList.get(), FResultIndexAscDescFieldsList.get(),
                       FResultIndexCaseInsFieldsList.get());
    FBuiltLeft = FLeftAO.get();
    FBuiltFields1.Assign(FFields1);
    FBuiltFields2.Assign(FFields2);
}

bool TSKNAOJoin::RestoreBuiltState() {
    if (!FKeepsChildren || !FBuiltTaken || !FLeftAO || !FRightAO ||
        FFieldLinks.size() < FBuiltLinks.size())
        return false;
    for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()}) {
        if (auto* Table = dynamic_cast<TSKNAOTable*>(Child)) {
            // The table is opened as the join was built over it, or the statement is built
            // anew. It is read as at its first open: the index the last plan put it in goes,
            // so that the plan and the order the rows come in are the first run's.
            if (!Table->ReopenAsRemembered()) return false;
            TSKNTable& Stored = *Table->ResultDataset();
            if (!Stored.IndexName().empty()) Stored.SetIndexName({});
        } else if (!static_cast<TSKNAOJoin*>(Child)->RestoreBuiltState()) {
            return false;
        }
    }
    if (FLeftAO.get() != FBuiltLeft) std::swap(FLeftAO, FRightAO);
    FFields1.Assign(FBuiltFields1);
    FFields2.Assign(FBuiltFields2);
    FBuiltOrderBy.Restore(FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                          FResultIndexCaseInsFieldsList);
    if (FIsMaterialized) LetGoOfLastCopy();
    FFieldLinks.erase(FFieldLinks.begin() + static_cast<std::ptrdiff_t>(FBuiltLinks.size()),
                      FFieldLinks.end());
    for (size_t i = 0; i < FBuiltLinks.size(); ++i) FFieldLinks[i].TakePlain(FBuiltLinks[i]);
    // The plan is chosen again from this run's estimates.
    FIsMaterialized = false;
    FChildrenOrdered = false;
    FSeekInner = false;
    FInnerSeekable = false;
    FOuterOrdered = true;
    FInnerUnique = false;
    FStreaming = false;
    FStreamedCount = -1;
    FRowsRead = 0;
    FEof = false;
    FLeftAONull = false;
    FRightAONull = false;
    return true;
}

bool TSKNAOJoin::ReadyToRunAgain() { return FIsMaterialized && RestoreBuiltState(); }

void TSKNAOJoin::ParkTables() {
    FInnerCacheOn = false;
    FInnerCache.Stop();
    for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()}) {
        if (auto* Table = dynamic_cast<TSKNAOTable*>(Child))
            Table->ParkAfterRun();
        else if (auto* Join = dynamic_cast<TSKNAOJoin*>(Child))
            Join->ParkTables();
    }
}

void TSKNAOJoin::LetGoOfKept() {
    FInnerCacheOn = false;
    FInnerCache.Release();
    FKeepsChildren = false;
    FBuiltTaken = false;
    FBuiltLinks.clear();
    FBuiltOrderBy.Keep(nullptr, nullptr, nullptr);
    FBuiltLeft = nullptr;
    for (TSKNAO* Child : {FLeftAO.get(), FRightAO.get()})
        if (Child) Child->LetGoOfKept();
    if (!FIsMaterialized) return;
    FLeftAO.reset();
    FRightAO.reset();
}

std::unique_ptr<TSKNAO> SKNMakeJoinAO(std::unique_ptr<TSKNAO> LeftChild,
                                      std::unique_ptr<TSKNAO> RightChild, TSKNJoinType JoinType,
                                      bool IsNatural, std::unique_ptr<TSKNFields> FieldList1,
                                      std::unique_ptr<TSKNFields> FieldList2,
                                      std::unique_ptr<TSKNExpression> JoinCondition) {
    return std::make_unique<TSKNAOJoin>(std::move(LeftChild), std::move(RightChild), JoinType,
                                        IsNatural, FieldList1.get(), FieldList2.get(),
                                        std::move(JoinCondition));
}
