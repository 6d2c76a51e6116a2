#include "engine/sql/groupby_operator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "engine/components/table.h"
#include "engine/sql/expression_aggregates.h"
#include "engine/sql/expression_field.h"
#include "engine/sql/expression_functions.h"
#include "engine/sql/expression_nodes.h"
#include "engine/sql/join_operator.h"
#include "engine/sql/select_operators.h"
#include "engine/sql/table_expression.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/value_conversion.h"
#include "platform/db/db_types.h"
#include "platform/db/string_list.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

std::atomic<bool> SKNAggregatesKeepJoins{true};
std::atomic<bool> SKNAggregatesReadRecords{true};
std::atomic<bool> SKNMinMaxFromIndexEnds{true};
std::atomic<int64_t> SKNMinMaxFromIndexEndsRuns{0};
std::atomic<bool> SKNMinMaxFromIndexEntries{true};
std::atomic<int64_t> SKNMinMaxFromIndexEntriesRuns{0};
std::atomic<bool> SKNGroupKeysByBytes{true};
std::atomic<int64_t> SKNGroupsInMemoryCopyBytes{SKNGroupsInMemoryCopyBytesDefault};
std::atomic<bool> SKNGroupsGathered{true};
std::atomic<int64_t> SKNGroupsGatheredLimit{SKNGroupsGatheredLimitDefault};
std::atomic<bool> SKNGroupsGatheredOverJoins{true};
std::atomic<int64_t> SKNGroupsGatheredOverJoinsRuns{0};
std::atomic<bool> SKNJoinKeysHashed{true};
std::atomic<int64_t> SKNJoinKeysHashedRuns{0};
std::atomic<bool> SKNJoinKeysFromIndexEntries{true};
constinit thread_local int64_t SKNJoinKeysFromIndexEntriesRuns = 0;
std::atomic<bool> SKNYearRowsFromIndexEntries{true};
constinit thread_local int64_t SKNYearRowsFromIndexEntriesRuns = 0;
std::atomic<bool> SKNRangeRowsFromIndexEntries{true};
constinit thread_local int64_t SKNRangeRowsFromIndexEntriesRuns = 0;
std::atomic<bool> SKNSummedKeysFromIndexEntries{true};
constinit thread_local int64_t SKNSummedKeysFromIndexEntriesRuns = 0;
std::atomic<bool> SKNGroupColumnsFromIndexEntries{true};
constinit thread_local int64_t SKNGroupColumnsFromIndexEntriesRuns = 0;
constinit thread_local int64_t SKNAggregatesKeepJoinsRuns = 0;
constinit thread_local int64_t SKNAggregatesReadRecordsRuns = 0;
constinit thread_local int64_t SKNGroupKeysByBytesRuns = 0;
constinit thread_local int64_t SKNGroupsGatheredRuns = 0;

TSKNAOGroupBy::TSKNAOGroupBy(std::unique_ptr<TSKNAO> Child,
                             const std::vector<TSKNSelectListItem>& SelectList,
                             const TSKNFields* FieldList, bool Gathers, bool GathersOverJoin)
    : TSKNAO(std::move(Child), nullptr, "", ""), FKeyValue(bftUnknown) {
    FIsAOGroupBy = true;
    FIsMaterialized = false;
    FAllFields = !FieldList || FieldList->ItemCount() == 0;
    TSKNAO& Source = *FLeftAO;
    for (int32_t FieldNo = 0; FieldNo < Source.FieldCount(); ++FieldNo) {
        const TSKNFieldLink& ChildLink = Source.FieldLink(FieldNo);
        TSKNFieldLink& Link = FFieldLinks.emplace_back();
        Link.FieldName = ChildLink.FieldName;
        Link.CopyColumnType(ChildLink);
        Link.AO = &Source;
        Link.FieldNo = FieldNo;
        Link.IsHidden = true;
    }
    if (FAllFields) return;
    for (int32_t ItemNo = 0; ItemNo < FieldList->ItemCount(); ++ItemNo)
        AddGroupColumn(FieldList->Items[static_cast<size_t>(ItemNo)], SelectList, ItemNo);
    FPriorKeys.resize(static_cast<size_t>(FFields.ItemCount));
    for (auto& Key : FPriorKeys) Key = std::make_unique<TSKNVariant>(bftUnknown);
    FGathersWhenRun = Gathers;
    FGathersOverJoinWhenRun = GathersOverJoin;
    // Equal keys must be neighbours: the child delivers its rows in group order.
    Source.SetIndex(FGroupByFields, "", "");
}

void TSKNAOGroupBy::AddGroupColumn(const TSKNSelectListItem& Item,
                                   const std::vector<TSKNSelectListItem>& SelectList,
                                   int32_t ItemNo) {
    int32_t Found = FieldExists(Item.FieldName, Item.TableName, true, &FFields, false, false);
    if (Found == 0) {
        // A group item may name a select-list alias, unless the alias is an aggregate's.
        for (const TSKNSelectListItem& Selected : SelectList) {
            if (Selected.Pseudonym.empty() || !SameText(Selected.Pseudonym, Item.FieldName))
                continue;
            const bool Aggregate =
                Selected.IsExpression && Selected.ValueExpr && Selected.ValueExpr->IsAggregated();
            if (!Aggregate && !Selected.FieldName.empty())
                Found = FieldExists(Selected.FieldName, Selected.TableName, true, &FFields, false,
                                    false);
            break;
        }
    }
    if (Found == 0)
        throw ESKNException(
            ecGroupByFieldInvalid,
            "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = "
            "%d, FieldExists = %d",
            {Item.TableName, Item.FieldName, ItemNo, Found});
    const std::string& Name = FieldLink(FFields[FFields.ItemCount - 1]).FieldName;
    FGroupByFields += (FGroupByFields.empty() ? "" : ";") + Name;
}

void TSKNAOGroupBy::CheckSelectListItem(const TSKNSelectListItem& Item) {
    const std::string Name = Item.AllFields ? std::string("*") : Item.FieldName;
    TSKNIntegerArray Found;
    // Without unhiding, the lookup leaves the links as they are.
    FieldExists(Name, Item.TableName, false, &Found, false, false);
    if (Found.ItemCount == 0)
        throw ESKNException(ecGroupBySelectedFieldNotFound, "Cannot find field %s in table %s",
                            {Name, Item.TableName});
    for (int32_t i = 0; i < Found.ItemCount; ++i)
        if (!FFields.IsValueExists(Found[i]))
            throw ESKNException(ecGroupBySelectedFieldNotGrouped,
                                "Field is not included in GROUP BY list. Table name = '%s', Field "
                                "name = '%s', FieldNo = %d, Found field name = '%s'",
                                {Item.TableName, Name, Found[i], FieldLink(Found[i]).FieldName});
}

void TSKNAOGroupBy::SetResultFields(std::vector<TSKNSelectListItem>& FieldRefs, bool bDistinct) {
    for (const TSKNSelectListItem& Item : FieldRefs)
        if (!(Item.IsExpression && Item.ValueExpr)) CheckSelectListItem(Item);
    // SELECT DISTINCT over groups keeps one of equal group rows, as over any other rows: the
    // result table's unique index turns the repeats away.
    TSKNAO::SetResultFields(FieldRefs, bDistinct);
    for (const TSKNFieldLink& Link : FFieldLinks)
        if (Link.IsExpression && !Link.IsHidden && Link.Expr &&
            !Link.Expr->CanBeUsedInGroupBy(FGroupByFields))
            throw ESKNException(
                ecGroupByExpressionInvalid,
                "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. "
                "Possibly expression is not aggregate, but it uses fields not included into "
                "group fields",
                {Link.FieldName, Link.DisplayName});
}

int64_t TSKNAOGroupBy::InternalGetRecordCount() { return FLeftAO ? FLeftAO->RecordCount() : 0; }

// ---- Aggregation ----

void TSKNAOGroupBy::InitAggregates() {
    if (FFilterExpr) FFilterExpr->Init();
    for (TSKNFieldLink& Link : FFieldLinks)
        if (Link.IsAggregate && Link.Expr) Link.Expr->Init();
}

void TSKNAOGroupBy::PlanAccumulator(TAccumulator& Item, TSKNExprNodeAggregated* Node,
                                    bool FromRecords) {
    Item.Node = nullptr;
    Item.WholeNumbers = false;
    // An aggregate straight over a column of this query, which the field node would read
    // through the operators' links.
    if (!FromRecords || !Node || Node->Operator == doCOUNTALL || Node->ChildCount() != 1) return;
    const TSKNExprNodeField* Field = Node->Child(0)->AsField();
    if (!Field || Field->LRecordBuffer || Field->FGetFromParent || !Field->LAO ||
        Field->FFieldNo < 0)
        return;
    // A gathering reads the stored table under the copy, which is not made, or the join's
    // tables, the join not run.
    TSKNExpression* Computed = nullptr;
    if (FGathers ? !FindGatheredColumn(*Field->LAO, Field->FFieldNo, Item.Column)
        : FGathersOverJoin
            ? !FindJoinColumn(*Field->LAO, Field->FFieldNo, Item.Column, Computed) || Computed
            : !TSKNAOJoin::FindRecordColumn(*Field->LAO, Field->FFieldNo, true, Item.Column))
        return;
    ++SKNAggregatesReadRecordsRuns;
    Item.Node = Node;
    if (!Item.Argument) Item.Argument = std::make_unique<TSKNVariant>(bftUnknown);
    Item.WholeNumbers = !Node->distinct && (Node->Operator == doCOUNT || Node->Operator == doSUM) &&
                        IsIntegerBaseFieldType(Item.Column.Def->BaseFieldType());
}

void TSKNAOGroupBy::PlanAccumulation() {
    // The entries and their room are kept from one run to the next.
    size_t Count = 0;
    const bool FromRecords = SKNAggregatesReadRecords.load(std::memory_order_relaxed);
    for (TSKNFieldLink& Link : FFieldLinks) {
        if (!Link.IsAggregate || !Link.Expr) continue;
        if (Count == FAccumulators.size()) FAccumulators.emplace_back();
        TAccumulator& Item = FAccumulators[Count++];
        Item.Expr = Link.Expr.get();
        PlanAccumulator(Item, dynamic_cast<TSKNExprNodeAggregated*>(Link.Expr->RootNode()),
                        FromRecords);
    }
    FAccumulators.resize(Count);
}

bool TSKNAOGroupBy::AccumulateFromRecord(TAccumulator& Item,
                                         TSKNExprNodeAggregated::TGroupState* State) {
    bool SideNull = false;
    const uint8_t* Record = TSKNAOJoin::RecordOfColumn(Item.Column, SideNull);
    if (!Record && !SideNull) return false;
    const TSKNFieldDef& Def = *Item.Column.Def;
    if (Record && Item.WholeNumbers) {
        // A null adds nothing to a count or a sum.
        if (IsFieldNull(Item.Column.FieldNo, Record)) return true;
        const int64_t Number = DecodeIntegerValue(Record + Def.MemoryOffset(), Def.BaseFieldType());
        if (State ? Item.Node->AccumulateWholeNumberInto(*State, Number)
                  : Item.Node->AccumulateWholeNumber(Number))
            return true;
    }
    TSKNVariant& Argument = *Item.Argument;
    Argument.ClearKeepingStorage(bftUnknown);
    if (Record) TSKNCursor::ReadFieldValue(Argument, Item.Column.FieldNo, Def, Record);
    if (State)
        Item.Node->AccumulateArgumentInto(*State, Argument);
    else
        Item.Node->AccumulateArgument(Argument);
    return true;
}

void TSKNAOGroupBy::AccumulateRow() {
    if (FFilterExpr) FFilterExpr->Accumulate();
    for (TAccumulator& Item : FAccumulators)
        if (!Item.Node || !AccumulateFromRecord(Item)) Item.Expr->Accumulate();
}

bool TSKNAOGroupBy::CountsWithoutReading() const {
    // A HAVING aggregate needs the rows, and so does any aggregate but COUNT(*).
    if (FFilterExpr && FFilterExpr->IsAggregated()) return false;
    bool AnyAggregate = false;
    for (const TSKNFieldLink& Link : FFieldLinks) {
        if (!Link.IsAggregate || !Link.Expr) continue;
        if (!Link.Expr->IsAggregatedCountAll()) return false;
        AnyAggregate = true;
    }
    return AnyAggregate;
}

namespace {

// Whether an index orders a column of this type as MIN and MAX compare its values: numbers,
// dates and times, truth values and money. A text key may be cut to its indexed size or
// ignore case, so MIN and MAX of a text read every row.
bool IndexOrdersAsCompared(TSKNBaseFieldType Type) {
    return IsNumericBaseFieldType(Type) || IsDateTimeBaseFieldType(Type) || Type == bftLogical;
}

// The first index of Indexes, not a temporary one, that leads with the column Name.
const TSKNIndexDef* IndexLeadingWith(const TSKNIndexDefs& Indexes, const std::string& Name) {
    for (int32_t i = 0; i < Indexes.GetCount(); ++i) {
        const TSKNIndexDef* Def = Indexes.GetIndexDef(i);
        if (Def && !Def->Temporary() && !Def->NeedRebuild() && Def->ColumnCount() > 0 &&
            SameText(Def->GetIndexColumn(0)->FieldName(), Name))
            return Def;
    }
    return nullptr;
}

}  // namespace

bool TSKNAOGroupBy::MinMaxFromIndexEnds() {
    if (!SKNMinMaxFromIndexEnds.load(std::memory_order_relaxed) || FFilterExpr ||
        FAccumulators.empty() || !FLeftAO || !FLeftAO->IsAOTable() || FLeftAO->DistinctApplied())
        return false;
    TSKNTable* Table = FLeftAO->ResultDataset();
    TSKNCursor* Cursor = Table ? Table->Handle() : nullptr;
    if (!Cursor || Cursor->IsViewRestricted() || Table->GeneralFieldReads()) return false;
    // The indexes found by an earlier run stand while the table's definitions do: a kept
    // statement's run copies none.
    const uint64_t Stamp = Cursor->IndexDefsSourceStamp();
    const bool Found = Stamp != 0 && Stamp == FIndexEndsStamp && Table == FIndexEndsTable &&
                       FIndexEnds.size() == FAccumulators.size();
    FIndexEndsStamp = 0;
    if (!Found && !Cursor->IndexDefs()) return false;
    // Every aggregate's index is found before the table moves.
    FIndexEnds.resize(FAccumulators.size());
    for (size_t i = 0; i < FAccumulators.size(); ++i) {
        const TAccumulator& Item = FAccumulators[i];
        if (!Item.Node || Item.Column.Dataset != Table || !Item.Column.NullSides.empty() ||
            (Item.Node->Operator != doMIN && Item.Node->Operator != doMAX) ||
            !IndexOrdersAsCompared(Item.Column.Def->BaseFieldType()))
            return false;
        if (Found) continue;
        const TSKNIndexDef* Index = IndexLeadingWith(*Cursor->IndexDefs(), Item.Column.Def->Name());
        if (!Index) return false;
        FIndexEnds[i].IndexName = Index->Name();
        FIndexEnds[i].IndexID = Index->ObjectID();
        // The largest value is the last key of an ascending column and the first of a
        // descending one.
        FIndexEnds[i].FromLast =
            (Item.Node->Operator == doMAX) != Index->GetIndexColumn(0)->Descending();
    }
    FIndexEndsStamp = Stamp;
    FIndexEndsTable = Table;
    // Where every end is read from the index's entries, the table keeps its index and place.
    std::vector<size_t> Moved;
    for (size_t i = 0; i < FAccumulators.size(); ++i)
        if (!MinMaxFromIndexEntries(*Cursor, i)) Moved.push_back(i);
    if (Moved.empty()) {
        FIndexEndsMovedTable = false;
        SKNMinMaxFromIndexEndsRuns.fetch_add(1, std::memory_order_relaxed);
        SKNMinMaxFromIndexEntriesRuns.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    const std::string OldIndexName = Table->IndexName();
    const std::string OldIndexFields = Table->IndexFieldNames();
    for (const size_t i : Moved) {
        TAccumulator& Item = FAccumulators[i];
        TSKNVariant& Value = *Item.Argument;
        Table->SetIndexName(FIndexEnds[i].IndexName);
        // Nulls are passed over from the end read, wherever the index puts them.
        if (FIndexEnds[i].FromLast)
            Table->Last();
        else
            Table->First();
        while (!(Table->Bof() && Table->Eof())) {
            if (!TSKNAOJoin::ReadRecordColumn(Item.Column, Value)) break;
            if (!Value.IsNull()) {
                Item.Node->AccumulateArgument(Value);
                break;
            }
            if (FIndexEnds[i].FromLast) {
                Table->Prior();
                if (Table->Bof()) break;
            } else {
                Table->Next();
                if (Table->Eof()) break;
            }
        }
    }
    if (!OldIndexFields.empty())
        Table->SetIndexFieldNames(OldIndexFields);
    else
        Table->SetIndexName(OldIndexName);
    SKNMinMaxFromIndexEndsRuns.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool TSKNAOGroupBy::MinMaxFromIndexEntries(TSKNCursor& Cursor, size_t Accumulator) {
    const TIndexEnd& End = FIndexEnds[Accumulator];
    TAccumulator& Item = FAccumulators[Accumulator];
    if (!SKNMinMaxFromIndexEntries.load(std::memory_order_relaxed) || End.IndexID < 0 ||
        !Item.Column.Def || Item.Column.FieldNo < 0)
        return false;
    TSKNVariant& Value = *Item.Argument;
    const int32_t FieldNos[] = {Item.Column.FieldNo};
    bool Accumulated = false;
    // Nulls are passed over from the end read, wherever the index puts them.
    const bool Read = Cursor.ReadFieldsFromIndexEntries(
        End.IndexID, FieldNos, End.FromLast,
        [&](const uint8_t* Record, const TSKNPageItemID&) {
            Value.ClearKeepingStorage(bftUnknown);
            TSKNCursor::ReadFieldValue(Value, Item.Column.FieldNo, *Item.Column.Def, Record);
            if (Value.IsNull()) return true;
            Item.Node->AccumulateArgument(Value);
            Accumulated = true;
            return false;
        },
        false);
    // An index that cannot say, having said nothing, leaves the end to the table's records; one
    // that stopped short after a value said what it had to.
    return Read || Accumulated;
}

// ---- Group keys ----

void TSKNAOGroupBy::FindKeyBytes() {
    FKeyByteFields.assign(static_cast<size_t>(FFields.ItemCount), -1);
    FKeyRows = nullptr;
    if (!SKNGroupKeysByBytes.load(std::memory_order_relaxed) || !FLeftAO) return;
    TSKNDataSet* Rows = FLeftAO->ResultDataset();
    TSKNCursor* Cursor = Rows ? Rows->Handle() : nullptr;
    const TSKNFieldDefs* Stored = Cursor ? Cursor->FieldDefs() : nullptr;
    // The copy of a record holds the stored fields, all within the dataset's record buffers.
    if (Stored == nullptr || Cursor->RecordBufferSize() < Stored->GetMemoryRecordBufferSize())
        return;
    for (int32_t i = 0; i < FFields.ItemCount; ++i) {
        // Only a column the child reads as it is from its own rows: the bytes in its current
        // record are then the value the compare would read.
        const TSKNFieldLink& Link = FieldLink(FFields[i]);
        if (Link.IsExpression || Link.Dataset || Link.AO != FLeftAO.get()) continue;
        if (Link.FieldNo < 0 || Link.FieldNo >= FLeftAO->FieldCount()) continue;
        const TSKNFieldLink& Source = FLeftAO->FieldLink(Link.FieldNo);
        if (Source.IsExpression || Source.Dataset != Rows || Source.FieldNo < 0 ||
            Source.FieldNo >= Stored->GetCount())
            continue;
        // Equal bytes are equal values for whole numbers and texts; fractions (a zero of
        // either sign, a value that equals nothing) and BLOBs are compared as values.
        const TSKNBaseFieldType Type = Stored->GetFieldDef(Source.FieldNo)->BaseFieldType();
        if (!IsIntegerBaseFieldType(Type) && !IsStringBaseFieldType(Type)) continue;
        FKeyByteFields[static_cast<size_t>(i)] = Source.FieldNo;
        FKeyRows = Rows;
    }
    if (!FKeyRows) return;
    ++SKNGroupKeysByBytesRuns;
    FPriorRecord.assign(static_cast<size_t>(Stored->GetMemoryRecordBufferSize()), 0);
}

void TSKNAOGroupBy::RememberKeys() {
    for (int32_t i = 0; i < FFields.ItemCount; ++i)
        GetFieldValue(*FPriorKeys[static_cast<size_t>(i)], FFields[i], false, true);
    if (!FKeyRows) return;
    const uint8_t* Record = FKeyRows->GetActiveRecordBuffer();
    if (Record == nullptr) {
        FKeyRows = nullptr;
        return;
    }
    std::memcpy(FPriorRecord.data(), Record, FPriorRecord.size());
}

int TSKNAOGroupBy::CompareWithPriorKeys() {
    const uint8_t* Record = FKeyRows ? FKeyRows->GetActiveRecordBuffer() : nullptr;
    for (int32_t i = 0; i < FFields.ItemCount; ++i) {
        const int32_t ByteField = Record ? FKeyByteFields[static_cast<size_t>(i)] : -1;
        if (ByteField >= 0 &&
            FKeyRows->Handle()->SameFieldBytes(ByteField, Record, FPriorRecord.data()))
            continue;
        const std::string& Name = FieldLink(FFields[i]).FieldName;
        TSKNCompareResult Result = cmprEqual;
        try {
            GetFieldValue(FKeyValue, FFields[i], false, true);
            Result = FKeyValue.Compare(*FPriorKeys[static_cast<size_t>(i)], false, false, false);
        } catch (const Exception& E) {
            throw ESKNException(ecGroupByKeyCompareFailed,
                                "Cannot compare values for fields: %s, %s. Error: %s",
                                {Name, Name, E.Message()});
        }
        switch (Result) {
            case cmprEqual:
            case cmprBothNull:
                continue;
            case cmprLower:
            case cmprLeftNull:
                return -1;
            default:
                return 1;
        }
    }
    return 0;
}

// ---- Streaming ----

void TSKNAOGroupBy::InternalFirst() {
    FEOF = false;
    FShowsGathered = false;
    if (FGathers) {
        TSKNAO& Rows = *FLeftAO->LeftAO();
        Rows.First();
        if (GatherGroups(Rows)) {
            ++SKNGroupsGatheredRuns;
            FShowsGathered = true;
            FNextGroup = 0;
            ShowGatheredGroup();
            return;
        }
        FallBackToSortedCopy();
    }
    if (FGathersOverJoin) {
        if (GatherJoinGroups()) {
            SKNGroupsGatheredOverJoinsRuns.fetch_add(1, std::memory_order_relaxed);
            FShowsGathered = true;
            FNextGroup = 0;
            ShowGatheredGroup();
            return;
        }
        FallBackToJoin();
    }
    FLeftAO->First();
    PlanAccumulation();
    FFirstTimeCalled = true;
    if (!FAllFields) FindKeyBytes();
    InternalNext();
}

void TSKNAOGroupBy::InternalNext() {
    if (FShowsGathered)
        ShowGatheredGroup();
    else if (FAllFields)
        NextAllRows();
    else
        NextGrouped();
}

// ---- Groups gathered in memory ----

namespace {

void CollectAggregates(TSKNExprNode* Node, std::vector<TSKNExprNodeAggregated*>& Found) {
    if (!Node) return;
    if (auto* Aggregate = dynamic_cast<TSKNExprNodeAggregated*>(Node)) {
        Found.push_back(Aggregate);
        return;
    }
    for (int32_t i = 0; i < Node->ChildCount(); ++i) CollectAggregates(Node->Child(i), Found);
}

}  // namespace

bool TSKNAOGroupBy::FindGatheredColumn(TSKNAO& From, int32_t LinkNo,
                                       TSKNAOJoin::TRecordColumn& Column) {
    TSKNAO* Table = FLeftAO ? FLeftAO->LeftAO() : nullptr;
    TSKNAO* AO = &From;
    int32_t No = LinkNo;
    // Plain links only, from this operator down through the copy to the stored table.
    while (AO != Table) {
        if ((AO != this && AO != FLeftAO.get()) || No < 0 || No >= AO->FieldCount()) return false;
        const TSKNFieldLink& Link = AO->FieldLink(No);
        if (Link.IsExpression || Link.Expr || Link.Dataset || !Link.AO) return false;
        AO = Link.AO;
        No = Link.FieldNo;
    }
    return Table && TSKNAOJoin::FindRecordColumn(*Table, No, true, Column);
}

bool TSKNAOGroupBy::TKeyOrder::operator()(const TSKNVariant* Left, const TSKNVariant* Right) const {
    for (int32_t i = 0; i < KeyCount; ++i) {
        const TSKNBaseFieldType Type = Left[i].DataType();
        if (Type == Right[i].DataType() && IsIntegerBaseFieldType(Type) && !Left[i].IsNull() &&
            !Right[i].IsNull()) {
            // Two whole numbers of one type compare as their values.
            const int64_t LeftNumber = DecodeIntegerValue(Left[i].pData(), Type);
            const int64_t RightNumber = DecodeIntegerValue(Right[i].pData(), Type);
            if (LeftNumber == RightNumber) continue;
            return LeftNumber < RightNumber;
        }
        switch (Left[i].Compare(Right[i], false, false, false)) {
            case cmprEqual:
            case cmprBothNull:
                continue;
            case cmprLower:
            case cmprLeftNull:
                return true;
            default:
                return false;
        }
    }
    return false;
}

bool TSKNAOGroupBy::GatherGroups(TSKNAO& Rows) {
    FGroups.clear();
    FGroupOrder.clear();
    FGroupIndex = std::map<const TSKNVariant*, TGroup*, TKeyOrder>(TKeyOrder{FFields.ItemCount});
    TSKNTable* Table = Rows.ResultDataset();
    if (!Table || !Table->Active() || Table->BookmarkSize() <= 0) return false;
    // Every aggregate node of the select list and HAVING: each group keeps their states.
    std::vector<TSKNExprNodeAggregated*> Nodes;
    for (TSKNFieldLink& Link : FFieldLinks)
        if (Link.IsAggregate && Link.Expr) CollectAggregates(Link.Expr->RootNode(), Nodes);
    if (FFilterExpr) CollectAggregates(FFilterExpr->RootNode(), Nodes);
    const bool FromRecords = SKNAggregatesReadRecords.load(std::memory_order_relaxed);
    FGroupAggregates.resize(Nodes.size());
    for (size_t i = 0; i < Nodes.size(); ++i) {
        if (Nodes[i]->Operator != doCOUNTALL && Nodes[i]->ChildCount() != 1) return false;
        PlanAccumulator(FGroupAggregates[i], Nodes[i], FromRecords);
    }
    FGroupNodes = std::move(Nodes);
    const auto KeyCount = static_cast<size_t>(FFields.ItemCount);
    if (!FRowKeys) FRowKeys = std::make_unique<TSKNVariant[]>(KeyCount);
    FKeyColumns.resize(KeyCount);
    for (size_t i = 0; i < KeyCount; ++i)
        if (!FindGatheredColumn(*this, FFields[static_cast<int32_t>(i)], FKeyColumns[i]))
            FKeyColumns[i].Dataset = nullptr;
    FWholeIndex.clear();
    bool Whole = KeyCount <= WholeKeysMost;
    for (size_t i = 0; i < KeyCount && Whole; ++i)
        Whole =
            FKeyColumns[i].Dataset && IsIntegerBaseFieldType(FKeyColumns[i].Def->BaseFieldType());
    TWholeKeys RowWholeKeys;
    for (; !Rows.Eof(); Rows.Next()) {
        TGroup* Group = nullptr;
        if (Whole && ReadWholeKeys(RowWholeKeys)) {
            auto Found = FWholeIndex.find(RowWholeKeys);
            if (Found != FWholeIndex.end()) {
                Group = Found->second;
            } else {
                for (size_t i = 0; i < KeyCount; ++i)
                    if (!TSKNAOJoin::ReadRecordColumn(FKeyColumns[i], FRowKeys[i])) return false;
                Group = GroupOfRowKeys(*Table, false);
                if (!Group) return false;
                FWholeIndex.emplace(RowWholeKeys, Group);
            }
        } else {
            // A row the hashed keys cannot take leaves them for the ordered map.
            if (Whole && !FWholeIndex.empty()) return false;
            Whole = false;
            for (size_t i = 0; i < KeyCount; ++i) {
                TSKNVariant& Key = FRowKeys[i];
                if (!FKeyColumns[i].Dataset || !TSKNAOJoin::ReadRecordColumn(FKeyColumns[i], Key))
                    GetFieldValue(Key, FFields[static_cast<int32_t>(i)], false, true);
                // Whole numbers and texts only: the sorted copy compares other types
                // (fractions, dates) in ways this map does not promise to follow.
                const TSKNBaseFieldType Type = Key.DataType();
                if (!Key.IsNull() && !IsIntegerBaseFieldType(Type) && !IsStringBaseFieldType(Type))
                    return false;
            }
            Group = GroupOfRowKeys(*Table, true);
            if (!Group) return false;
        }
        // The group shows its keys as the sorted copy's last row of the group would: the copy
        // keeps equal keys in stored order.
        const uint8_t* Record = Table->GetActiveRecordBuffer();
        if (Record == nullptr) return false;
        Table->ReadBookmarkData(const_cast<uint8_t*>(Record), Group->Row.data());
        AccumulateIntoGroup(Group->States.get());
    }
    OrderGatheredGroups();
    return true;
}

void TSKNAOGroupBy::OrderGatheredGroups() {
    FGroupOrder.reserve(FGroups.size());
    for (auto& Group : FGroups) FGroupOrder.push_back(Group.get());
    // The groups come out in the order the sorted copy gives them.
    const TKeyOrder Order{FFields.ItemCount};
    std::sort(FGroupOrder.begin(), FGroupOrder.end(),
              [&Order](const TGroup* Left, const TGroup* Right) {
                  return Order(Left->Keys.get(), Right->Keys.get());
              });
}

bool TSKNAOGroupBy::TWholeKeys::operator==(const TWholeKeys& Other) const {
    return Nulls == Other.Nulls &&
           std::equal(std::begin(Numbers), std::end(Numbers), std::begin(Other.Numbers));
}

size_t TSKNAOGroupBy::TWholeKeysHash::operator()(const TWholeKeys& Keys) const {
    uint64_t Hash = Keys.Nulls;
    for (const int64_t Number : Keys.Numbers)
        Hash = (Hash ^ static_cast<uint64_t>(Number)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(Hash ^ (Hash >> 29));
}

bool TSKNAOGroupBy::ReadWholeKeys(TWholeKeys& Keys) const {
    Keys.Nulls = 0;
    for (size_t i = 0; i < FKeyColumns.size(); ++i) {
        const TSKNAOJoin::TRecordColumn& Column = FKeyColumns[i];
        bool SideNull = false;
        const uint8_t* Record = TSKNAOJoin::RecordOfColumn(Column, SideNull);
        if (!Record) return false;
        if (IsFieldNull(Column.FieldNo, Record)) {
            Keys.Nulls |= 1u << i;
            Keys.Numbers[i] = 0;
            continue;
        }
        Keys.Numbers[i] =
            DecodeIntegerValue(Record + Column.Def->MemoryOffset(), Column.Def->BaseFieldType());
    }
    return true;
}

TSKNAOGroupBy::TGroup* TSKNAOGroupBy::GroupOfRowKeys(TSKNTable& Table, bool Indexed) {
    const auto KeyCount = static_cast<size_t>(FFields.ItemCount);
    if (Indexed) {
        try {
            auto Found = FGroupIndex.find(FRowKeys.get());
            if (Found != FGroupIndex.end()) return Found->second;
        } catch (const Exception& E) {
            throw ESKNException(ecGroupByKeyCompareFailed,
                                "Cannot compare values for fields: %s, %s. Error: %s",
                                {FGroupByFields, FGroupByFields, E.Message()});
        }
    }
    if (static_cast<int64_t>(FGroups.size()) >=
        SKNGroupsGatheredLimit.load(std::memory_order_relaxed))
        return nullptr;
    auto Made = std::make_unique<TGroup>();
    Made->Keys = std::make_unique<TSKNVariant[]>(KeyCount);
    for (size_t i = 0; i < KeyCount; ++i) Made->Keys[i].Assign(FRowKeys[i], true);
    Made->States = std::make_unique<TSKNExprNodeAggregated::TGroupState[]>(FGroupNodes.size());
    Made->Row.resize(static_cast<size_t>(Table.BookmarkSize()));
    TGroup* Group = Made.get();
    if (Indexed) FGroupIndex.emplace(Group->Keys.get(), Group);
    FGroups.push_back(std::move(Made));
    return Group;
}
void TSKNAOGroupBy::AccumulateIntoGroup(TSKNExprNodeAggregated::TGroupState* States) {
    for (size_t i = 0; i < FGroupNodes.size(); ++i) {
        TSKNExprNodeAggregated& Node = *FGroupNodes[i];
        TSKNExprNodeAggregated::TGroupState& State = States[i];
        if (Node.Operator == doCOUNTALL) {
            ++State.Count;
            continue;
        }
        // Read straight from the record where planned so, else through the links.
        TAccumulator& Item = FGroupAggregates[i];
        if (Item.Node && AccumulateFromRecord(Item, &State)) continue;
        Node.AccumulateArgumentInto(State, Node.ArgumentValue());
    }
}

void TSKNAOGroupBy::ShowGatheredGroup() {
    if (FNextGroup >= FGroupOrder.size()) {
        FEOF = true;
        return;
    }
    TGroup& Group = *FGroupOrder[FNextGroup++];
    if (FGathersOverJoin) {
        // Both tables of the join stand on a row of the group, which the join's links read.
        FOtherTable->GotoBookmark(Group.Row);
        FSummedTable->GotoBookmark(Group.SummedRow);
    } else {
        // The stored table under the copy stands on a row of the group: the group columns
        // read its values through the copy's links.
        FLeftAO->LeftAO()->ResultDataset()->GotoBookmark(Group.Row);
    }
    for (size_t i = 0; i < FGroupNodes.size(); ++i) FGroupNodes[i]->LoadState(Group.States[i]);
}

void TSKNAOGroupBy::FallBackToSortedCopy() {
    FGroupIndex.clear();
    FWholeIndex.clear();
    FGroupOrder.clear();
    FGroups.clear();
    FGathers = false;
    InitAggregates();
    // The copy reads the table anew, from its first row.
    FLeftAO->Execute(false, FParentQueryAO, FParentCursor);
}

void TSKNAOGroupBy::NextGrouped() {
    if (FFirstTimeCalled)
        FFirstTimeCalled = false;
    else
        FLeftAO->Next();
    InitAggregates();
    if (FLeftAO->Eof()) {
        FEOF = true;
        return;
    }
    ReadGroup();
}

void TSKNAOGroupBy::ReadGroup() {
    // The child's rows come from its result table (it has run), which can step back.
    TSKNTable& Rows = *FLeftAO->ResultDataset();
    RememberKeys();
    for (;;) {
        AccumulateRow();
        FLeftAO->Next();
        // At the end the cursor stays on the last row: the group's.
        if (FLeftAO->Eof()) return;
        if (CompareWithPriorKeys() != 0) {
            Rows.Prior();
            return;
        }
    }
}

void TSKNAOGroupBy::NextAllRows() {
    if (!FFirstTimeCalled) {
        FEOF = true;
        return;
    }
    FFirstTimeCalled = false;
    if (CountsWithoutReading()) {
        const int64_t Count = std::min<int64_t>(FLeftAO->RecordCount(), INT32_MAX);
        for (TSKNFieldLink& Link : FFieldLinks)
            if (Link.IsAggregate && Link.Expr) Link.Expr->SetCountAll(static_cast<int32_t>(Count));
        return;
    }
    InitAggregates();
    FIndexEndsMovedTable = true;
    if (!MinMaxFromIndexEnds())
        for (; !FLeftAO->Eof(); FLeftAO->Next()) AccumulateRow();
    // Ends read from the index's entries alone left the table on the first row InternalFirst
    // put it on.
    if (FIndexEndsMovedTable) FLeftAO->First();
}

// ---- Groups gathered over a join ----

namespace {

// Whether a key column of this type finds its equals by the order of TKeyOrder.
bool OrderedKeyType(TSKNBaseFieldType Type) {
    return IsIntegerBaseFieldType(Type) || IsStringBaseFieldType(Type);
}

// The characters of a text key found by its bytes.
bool PlainCharacter(uint32_t Character) {
    return (Character >= '0' && Character <= '9') || (Character >= 'A' && Character <= 'Z') ||
           (Character >= 'a' && Character <= 'z');
}

// Whether this thread's collation orders two texts of ASCII letters and digits alone as equal
// only where their characters are the same: no rule joins or splits ASCII characters and
// numbers are not read as such (the collation orders ASCII texts by its table), each of the
// code page's letters and digits is itself in both kinds of text, and no such character is
// ignored or equal to another. Worked out again whenever the code page or locale changes.
bool PlainTextsCollateApart() {
    thread_local uint64_t Generation = 0;
    thread_local bool Apart = false;
    const uint64_t Now = TextSettingsGeneration();
    if (Generation == Now) return Apart;
    Generation = Now;
    Apart = false;
    if (!CollationOrdersAsciiByTable(false)) return false;
    std::vector<char> Characters;
    for (uint32_t c = 0; c < 0x80; ++c)
        if (PlainCharacter(c)) Characters.push_back(static_cast<char>(c));
    // Two texts of one character each (or of none: index i past the end), ANSI and wide.
    auto Differ = [&](size_t i, size_t j) {
        const std::string_view Left(Characters.data() + i, i < Characters.size() ? 1 : 0);
        const std::string_view Right(Characters.data() + j, 1);
        const std::u16string WideLeft(Left.begin(), Left.end());
        const std::u16string WideRight(Right.begin(), Right.end());
        int Ansi = 0, Wide = 0;
        return TryCompareAnsiText(Left, Right, TCollationStrength::Tertiary, Ansi) &&
               TryCompareWideText(WideLeft, WideRight, TCollationStrength::Tertiary, Wide) &&
               Ansi != 0 && Wide != 0;
    };
    for (size_t j = 0; j < Characters.size(); ++j) {
        char16_t Wide = 0;
        if (!TryAnsiByteToWide(Characters[j], Wide) ||
            Wide != static_cast<char16_t>(Characters[j]) || !Differ(Characters.size(), j))
            return false;
        for (size_t i = 0; i < j; ++i)
            if (!Differ(i, j)) return false;
    }
    Apart = true;
    return true;
}

}  // namespace

TSKNAOJoin* TSKNAOGroupBy::GatheredJoin() const {
    if (auto* Join = dynamic_cast<TSKNAOJoin*>(FLeftAO.get())) return Join;
    if (!dynamic_cast<const TSKNAOTableExpr*>(FLeftAO.get())) return nullptr;
    return dynamic_cast<TSKNAOJoin*>(FLeftAO->LeftAO());
}

bool TSKNAOGroupBy::JoinFitsGathering() const {
    const TSKNAOJoin* Join = GatheredJoin();
    if (Join && FLeftAO.get() != Join &&
        (FLeftAO->IsMaterialized() || FLeftAO->DistinctApplied() || FLeftAO->TopRowCount() >= 0 ||
         FLeftAO->RightAO()))
        return false;
    if (!Join || FAllFields || Join->JoinType() != ajtInner || Join->HasOwnCondition() ||
        Join->IsMaterialized() || Join->DistinctApplied() || Join->TopRowCount() >= 0 ||
        Join->LeftKeyFields().ItemCount == 0 ||
        Join->LeftKeyFields().ItemCount != Join->RightKeyFields().ItemCount)
        return false;
    return dynamic_cast<const TSKNAOTable*>(Join->LeftAO()) &&
           dynamic_cast<const TSKNAOTable*>(Join->RightAO());
}

bool TSKNAOGroupBy::FindJoinColumn(TSKNAO& From, int32_t LinkNo, TSKNAOJoin::TRecordColumn& Column,
                                   TSKNExpression*& Expr) {
    Expr = nullptr;
    Column.Dataset = nullptr;
    TSKNAO* Join = GatheredJoin();
    TSKNAO* AO = &From;
    int32_t No = LinkNo;
    while (AO == this || (AO == FLeftAO.get() && AO != Join)) {
        if (No < 0 || No >= AO->FieldCount()) return false;
        const TSKNFieldLink& Link = AO->FieldLink(No);
        if (Link.IsExpression || Link.Expr) {
            if (AO == this || !Link.IsExpression || !Link.Expr) return false;
            Expr = Link.Expr.get();
            return true;
        }
        if (Link.Dataset || !Link.AO) return false;
        AO = Link.AO;
        No = Link.FieldNo;
    }
    return TSKNAOJoin::FindRecordColumn(*AO, No, true, Column);
}

bool TSKNAOGroupBy::ReadsOneTable(TSKNExprNode* Node, TSKNTable* Left, TSKNTable* Right,
                                  TSKNTable*& Summed) {
    if (!Node || dynamic_cast<TSKNExprNodeSubqueryBase*>(Node)) return false;
    if (const TSKNExprNodeField* Field = Node->AsField()) {
        TSKNAOJoin::TRecordColumn Column;
        TSKNExpression* Computed = nullptr;
        if (Field->LRecordBuffer || Field->FGetFromParent || !Field->LAO || Field->FFieldNo < 0 ||
            !FindJoinColumn(*Field->LAO, Field->FFieldNo, Column, Computed))
            return false;
        // A column the table expression computes reads the columns its expression reads.
        if (Computed) return ReadsOneTable(Computed->RootNode(), Left, Right, Summed);
        TSKNTable* Table = Column.Dataset == Left    ? Left
                           : Column.Dataset == Right ? Right
                                                     : nullptr;
        if (!Table || (Summed && Summed != Table)) return false;
        Summed = Table;
        return true;
    }
    for (int32_t i = 0; i < Node->ChildCount(); ++i)
        if (!ReadsOneTable(Node->Child(i), Left, Right, Summed)) return false;
    return true;
}

bool TSKNAOGroupBy::ReadJoinGroupKey(size_t KeyNo, TSKNVariant& Value) {
    if (!FKeyExprs[KeyNo]) return TSKNAOJoin::ReadRecordColumn(FKeyColumns[KeyNo], Value);
    GetFieldValue(Value, FFields[static_cast<int32_t>(KeyNo)], false, true);
    // Whole numbers and texts only, as the sorted copy orders them.
    const TSKNBaseFieldType Type = Value.DataType();
    return Value.IsNull() || IsIntegerBaseFieldType(Type) || IsStringBaseFieldType(Type);
}

bool TSKNAOGroupBy::GatherJoinGroups() {
    FGroups.clear();
    FGroupOrder.clear();
    FWholeIndex.clear();
    FGroupIndex = std::map<const TSKNVariant*, TGroup*, TKeyOrder>(TKeyOrder{FFields.ItemCount});
    ClearJoinKeys();
    FKeySumCount = 0;
    TSKNAOJoin& Join = *GatheredJoin();
    TSKNAO& LeftRows = *Join.LeftAO();
    TSKNAO& RightRows = *Join.RightAO();
    TSKNTable* Left = LeftRows.ResultDataset();
    TSKNTable* Right = RightRows.ResultDataset();
    if (!Left || !Right || Left == Right || !Left->Active() || !Right->Active() ||
        Left->BookmarkSize() <= 0 || Right->BookmarkSize() <= 0)
        return false;
    // The aggregates: each summed up over one table's rows, all over the same one.
    std::vector<TSKNExprNodeAggregated*> Nodes;
    for (TSKNFieldLink& Link : FFieldLinks)
        if (Link.IsAggregate && Link.Expr) CollectAggregates(Link.Expr->RootNode(), Nodes);
    if (FFilterExpr) CollectAggregates(FFilterExpr->RootNode(), Nodes);
    TSKNTable* Summed = nullptr;
    TSKNAOJoin::TRecordColumn Column;
    for (TSKNExprNodeAggregated* Node : Nodes) {
        if (Node->distinct) return false;
        if (Node->Operator == doCOUNTALL) continue;
        if ((Node->Operator != doCOUNT && Node->Operator != doSUM && Node->Operator != doMIN &&
             Node->Operator != doMAX) ||
            Node->ChildCount() != 1 || !ReadsOneTable(Node->Child(0), Left, Right, Summed))
            return false;
    }
    // The table expression's filter, over the columns of the summed table (or of none).
    FRowFilter = FLeftAO.get() != &Join ? FLeftAO->Filter() : nullptr;
    if (FRowFilter) {
        TSKNTable* Filtered = Summed;
        if (!ReadsOneTable(FRowFilter->RootNode(), Left, Right, Filtered)) return false;
        Summed = Filtered;
    }
    // The group columns, each a whole number or a text of one of the tables, or computed from
    // the columns of one of them (or of none).
    const auto KeyCount = static_cast<size_t>(FFields.ItemCount);
    FKeyColumns.resize(KeyCount);
    FKeyExprs.assign(KeyCount, nullptr);
    std::vector<TSKNTable*> KeyTables(KeyCount, nullptr);
    size_t LeftKeys = 0;
    size_t RightKeys = 0;
    for (size_t i = 0; i < KeyCount; ++i) {
        TSKNAOJoin::TRecordColumn& Key = FKeyColumns[i];
        if (!FindJoinColumn(*this, FFields[static_cast<int32_t>(i)], Key, FKeyExprs[i]))
            return false;
        if (FKeyExprs[i]) {
            if (!ReadsOneTable(FKeyExprs[i]->RootNode(), Left, Right, KeyTables[i])) return false;
        } else {
            if ((Key.Dataset != Left && Key.Dataset != Right) ||
                !OrderedKeyType(Key.Def->BaseFieldType()))
                return false;
            KeyTables[i] = Key.Dataset == Left ? Left : Right;
        }
        LeftKeys += KeyTables[i] == Left;
        RightKeys += KeyTables[i] == Right;
    }
    // Without a column to sum up, the table with fewer group columns is summed.
    if (!Summed) Summed = LeftKeys <= RightKeys ? Left : Right;
    FSummedTable = Summed;
    FOtherTable = Summed == Left ? Right : Left;
    FKeySummed.assign(KeyCount, false);
    FSummedGroupColumns.clear();
    // A group column computed from no column is read with the summed table's rows.
    for (size_t i = 0; i < KeyCount; ++i)
        if (KeyTables[i] != FOtherTable) {
            FKeySummed[i] = true;
            FSummedGroupColumns.push_back(i);
        }
    // The join's key pairs; a pair of two types compares in their common type, which both
    // sides' keys take.
    const TSKNIntegerArray& Keys1 = Join.LeftKeyFields();
    const TSKNIntegerArray& Keys2 = Join.RightKeyFields();
    const auto PairCount = static_cast<size_t>(Keys1.ItemCount);
    FSummedKeys.resize(PairCount);
    FOtherKeys.resize(PairCount);
    FKeyCastTypes.assign(PairCount, bftUnknown);
    TSKNAOJoin::TRecordColumn Other;
    for (size_t i = 0; i < PairCount; ++i) {
        const auto No = static_cast<int32_t>(i);
        if (!TSKNAOJoin::FindRecordColumn(Join, Keys1[No], false, Column) ||
            !TSKNAOJoin::FindRecordColumn(Join, Keys2[No], false, Other))
            return false;
        if (Column.Dataset != Summed) std::swap(Column, Other);
        if (Column.Dataset != Summed || Other.Dataset != FOtherTable) return false;
        const TSKNBaseFieldType Type = Column.Def->BaseFieldType();
        const TSKNBaseFieldType OtherType = Other.Def->BaseFieldType();
        if (Type != OtherType) FKeyCastTypes[i] = GetResultBaseFieldType(Type, OtherType, true);
        if (!OrderedKeyType(Type == OtherType ? Type : FKeyCastTypes[i])) return false;
        FSummedKeys[i] = Column;
        FOtherKeys[i] = Other;
    }
    // Each aggregate read straight from the summed table's records where it can be.
    const bool FromRecords = SKNAggregatesReadRecords.load(std::memory_order_relaxed);
    FGroupAggregates.resize(Nodes.size());
    for (size_t i = 0; i < Nodes.size(); ++i) {
        PlanAccumulator(FGroupAggregates[i], Nodes[i], FromRecords);
        if (FGroupAggregates[i].Node && FGroupAggregates[i].Column.Dataset != Summed)
            FGroupAggregates[i].Node = nullptr;
    }
    FGroupNodes = std::move(Nodes);
    if (!FRowKeys) FRowKeys = std::make_unique<TSKNVariant[]>(KeyCount);
    FJoinKeyValues = std::make_unique<TSKNVariant[]>(PairCount);
    FSummedGroupValues = std::make_unique<TSKNVariant[]>(FSummedGroupColumns.size());
    if (!SumJoinKeys(Summed == Left ? LeftRows : RightRows, *Summed) ||
        !AddSumsToGroups(Summed == Left ? RightRows : LeftRows, *FOtherTable))
        return false;
    ClearJoinKeys();
    // The groups come out in the order the join's copy sorted by the group columns gives.
    OrderGatheredGroups();
    return true;
}

bool TSKNAOGroupBy::ReadJoinKeys(const std::vector<TSKNAOJoin::TRecordColumn>& Columns,
                                 bool& NullKey, const uint8_t* Record) {
    for (size_t k = 0; k < Columns.size(); ++k) {
        TSKNVariant& Key = FJoinKeyValues[k];
        if (Record) {
            Key.ClearKeepingStorage(bftUnknown);
            TSKNCursor::ReadFieldValue(Key, Columns[k].FieldNo, *Columns[k].Def, Record);
        } else if (!TSKNAOJoin::ReadRecordColumn(Columns[k], Key)) {
            return false;
        }
        // A row whose key holds a null has no partner.
        NullKey = NullKey || Key.IsNull();
        if (Key.IsNull() || FKeyCastTypes[k] == bftUnknown || Key.DataType() == FKeyCastTypes[k])
            continue;
        try {
            Key.Cast(FKeyCastTypes[k]);
        } catch (const Exception&) {
            // A key that does not convert is left to the join, which tells it where it meets
            // it.
            return false;
        }
    }
    return true;
}

bool TSKNAOGroupBy::SumJoinKeys(TSKNAO& Rows, TSKNTable& Table) {
    const auto PairCount = FSummedKeys.size();
    const auto GroupCount = FSummedGroupColumns.size();
    const auto Start = [&] {
        ClearJoinKeys();
        FKeySumCount = 0;
        FJoinKeyIndex = std::map<const TSKNVariant*, TJoinKey*, TKeyOrder>(
            TKeyOrder{static_cast<int32_t>(PairCount)});
        FHashesJoinKeys =
            SKNJoinKeysHashed.load(std::memory_order_relaxed) && PlainTextsCollateApart();
        FIndexHoldsJoinKeys = !FHashesJoinKeys;
    };
    Start();
    const TKeyOrder GroupOrder{static_cast<int32_t>(GroupCount)};
    const int64_t Limit = SKNJoinKeySumsLimit;
    // Sums a row up: the table's current one, or the one an index's entry made into Record
    // (only its join keys read), its ID given; false where the gathering is to be dropped.
    const auto SumRow = [&](const uint8_t* Record, const TSKNPageItemID* ID) -> bool {
        bool NullKey = false;
        if (!ReadJoinKeys(FSummedKeys, NullKey, Record)) return false;
        if (NullKey || (FRowFilter && !FRowFilter->GetResult())) return true;
        for (size_t j = 0; j < GroupCount; ++j)
            if (!ReadJoinGroupKey(FSummedGroupColumns[j], FSummedGroupValues[j])) return false;
        TJoinKey* Entry = FindJoinKey();
        if (FHashesJoinKeys && !FJoinKeyPlain) {
            // A key the hash cannot take: from now on every key goes to the ordered map, which
            // holds the keys hashed so far (told apart by their bytes, so by the collation too).
            FJoinKeyHash.Clear();
            FHashesJoinKeys = false;
        }
        if (!Entry) {
            Entry = FJoinKeyItems.Take(1);
            Entry->Keys = FKeyValues.Take(PairCount);
            for (size_t k = 0; k < PairCount; ++k) Entry->Keys[k].Assign(FJoinKeyValues[k], true);
            if (FHashesJoinKeys) {
                char* Bytes = FJoinKeyText.Take(FJoinKeyBytes.size());
                std::memcpy(Bytes, FJoinKeyBytes.data(), FJoinKeyBytes.size());
                FJoinKeyHash.Add(std::string_view(Bytes, FJoinKeyBytes.size()), Entry);
            } else {
                FJoinKeyIndex.emplace(Entry->Keys, Entry);
            }
            FJoinKeys.push_back(Entry);
        }
        TKeySum* Sum = Entry->FirstSum;
        while (Sum && (GroupOrder(Sum->GroupKeys, FSummedGroupValues.get()) ||
                       GroupOrder(FSummedGroupValues.get(), Sum->GroupKeys)))
            Sum = Sum->Next;
        if (!Sum) {
            if (++FKeySumCount > Limit) return false;
            Sum = FKeySumItems.Take(1);
            Sum->GroupKeys = FKeyValues.Take(GroupCount);
            for (size_t j = 0; j < GroupCount; ++j)
                Sum->GroupKeys[j].Assign(FSummedGroupValues[j], true);
            Sum->States = FSumStates.Take(FGroupNodes.size());
            // Any row of the sum shows its group columns.
            Sum->RowAt = FSumRows.size();
            FSumRows.resize(Sum->RowAt + static_cast<size_t>(Table.BookmarkSize()));
            if (ID) {
                ID->Encode(FSumRows.data() + Sum->RowAt);
            } else {
                const uint8_t* Current = Table.GetActiveRecordBuffer();
                if (Current == nullptr) return false;
                Table.ReadBookmarkData(const_cast<uint8_t*>(Current), FSumRows.data() + Sum->RowAt);
            }
            (Entry->LastSum ? Entry->LastSum->Next : Entry->FirstSum) = Sum;
            Entry->LastSum = Sum;
        }
        AccumulateIntoGroup(Sum->States);
        return true;
    };
    std::vector<TSKNPageItemID> Picked;
    const bool OfYear = PickRowsOfYear(Rows, Table, Picked);
    const bool InRange = !OfYear && PickRowsInRange(Rows, Table, Picked);
    if (OfYear || InRange) {
        ++(OfYear ? SKNYearRowsFromIndexEntriesRuns : SKNRangeRowsFromIndexEntriesRuns);
        for (const TSKNPageItemID& ID : Picked) {
            bool Shown = false;
            if (!Table.ShowRecordQuietly(ID, Shown)) return false;
            if (Shown && !SumRow(nullptr, nullptr)) return false;
        }
    } else {
        // Where every aggregate counts rows and the sums need nothing of a row but its join
        // key, the keys are read from an index's entries; an index found to cut a key on its
        // way leaves sums that are dropped, and the records are read after all.
        const TIndexRead Read = SumsNeedOnlyJoinKeys(Rows)
                                    ? ReadJoinKeysFromIndexEntries(
                                          Rows, Table, FSummedKeys,
                                          [&](const uint8_t* Record, const TSKNPageItemID& ID) {
                                              return SumRow(Record, &ID);
                                          },
                                          false)
                                    : TIndexRead::NotRead;
        if (Read == TIndexRead::Done) {
            ++SKNSummedKeysFromIndexEntriesRuns;
        } else {
            if (Read == TIndexRead::Failed) Start();
            for (Rows.First(); !Rows.Eof(); Rows.Next())
                if (!SumRow(nullptr, nullptr)) return false;
        }
    }
    if (FHashesJoinKeys) SKNJoinKeysHashedRuns.fetch_add(1, std::memory_order_relaxed);
    return true;
}

TSKNCursor* TSKNAOGroupBy::CursorToPickRows(TSKNAO& Rows, TSKNTable& Table) {
    TSKNCursor* Cursor = Table.Handle();
    // The records are shown one by one through the table's cursor, whose filter (the table's
    // own part of the condition) still decides which of them the view holds.
    if (!Cursor || Cursor->IndexID() != -1 || Cursor->IsRangeApplied() ||
        Cursor->IsDistinctApplied() || !Table.SeeksQuietly() ||
        (Rows.Filter() && Cursor->SQLFilterExpression() != Rows.Filter()) ||
        (!Rows.Filter() && Cursor->IsFilterApplied()))
        return nullptr;
    return Cursor;
}

void TSKNAOGroupBy::AddConditionParts(TSKNExpression* Condition,
                                      std::vector<TSKNExprNode*>& Parts) {
    // The parts of a condition every row must meet: the condition, or each part of its AND.
    TSKNExprNode* Root = Condition ? Condition->RootNode() : nullptr;
    if (!Root) return;
    if (Root->Operator == doAND && dynamic_cast<TSKNExprNodeBoolean*>(Root))
        for (int32_t i = 0; i < Root->ChildCount(); ++i) Parts.push_back(Root->Child(i));
    else
        Parts.push_back(Root);
}

bool TSKNAOGroupBy::PickRowsFromIndexEntries(TSKNCursor& Cursor,
                                             const TSKNAOJoin::TRecordColumn& Column,
                                             const std::function<TPick(const TSKNVariant&)>& Keep,
                                             std::vector<TSKNPageItemID>& Picked,
                                             int32_t OnlyIndexID, bool Backward) {
    const TSKNIndexDefs* Defs = Cursor.IndexDefs();
    if (!Defs) return false;
    const std::vector<int32_t> FieldNos{Column.FieldNo};
    TSKNVariant Value;
    for (int32_t i = 0; i < Defs->GetCount(); ++i) {
        const TSKNIndexDef* Index = Defs->GetIndexDef(i);
        if (!Index || (OnlyIndexID >= 0 && Index->ObjectID() != OnlyIndexID)) continue;
        Picked.clear();
        const bool Read = Cursor.ReadFieldsFromIndexEntries(
            Index->ObjectID(), FieldNos, Backward,
            [&](const uint8_t* Record, const TSKNPageItemID& ID) {
                Value.ClearKeepingStorage(bftUnknown);
                TSKNCursor::ReadFieldValue(Value, Column.FieldNo, *Column.Def, Record);
                if (Value.IsNull()) return true;
                const TPick Pick = Keep(Value);
                if (Pick == TPick::Take) Picked.push_back(ID);
                return Pick != TPick::Stop;
            },
            false);
        if (!Read) continue;
        std::sort(Picked.begin(), Picked.end());
        return true;
    }
    Picked.clear();
    return false;
}

bool TSKNAOGroupBy::PickRowsOfYear(TSKNAO& Rows, TSKNTable& Table,
                                   std::vector<TSKNPageItemID>& Picked) {
    TSKNCursor* Cursor = SKNYearRowsFromIndexEntries.load(std::memory_order_relaxed) && FRowFilter
                             ? CursorToPickRows(Rows, Table)
                             : nullptr;
    if (!Cursor) return false;
    std::vector<TSKNExprNode*> Parts;
    AddConditionParts(FRowFilter, Parts);
    // A column the table expression computes, or the expression itself.
    const auto ComputedOf = [this](TSKNExprNode* Node) -> TSKNExprNode* {
        const TSKNExprNodeField* Field = Node->AsField();
        if (!Field) return Node;
        TSKNAOJoin::TRecordColumn Column;
        TSKNExpression* Computed = nullptr;
        if (Field->LRecordBuffer || Field->FGetFromParent || !Field->LAO || Field->FFieldNo < 0 ||
            !FindJoinColumn(*Field->LAO, Field->FFieldNo, Column, Computed) || !Computed)
            return nullptr;
        return Computed->RootNode();
    };
    TSKNAOJoin::TRecordColumn DateColumn;
    int64_t Year = -1;
    for (TSKNExprNode* Part : Parts) {
        const auto* Equal = dynamic_cast<TSKNExprNodeComparison*>(Part);
        if (!Equal || Part->Operator != doEQ || Equal->FQuantifier != qUNDEFINED ||
            Part->ChildCount() != 2)
            continue;
        for (int32_t Side = 0; Side < 2 && Year < 0; ++Side) {
            auto* Const = dynamic_cast<TSKNExprNodeConst*>(Part->Child(1 - Side));
            TSKNExprNode* Computed = ComputedOf(Part->Child(Side));
            const auto* Extract = dynamic_cast<TSKNExprNodeDateFunction*>(Computed);
            if (!Const || !Extract || Extract->Operator != doEXTRACT ||
                Extract->ExtractDateTimeField != dtefYear || Extract->ChildCount() != 1)
                continue;
            const TSKNExprNodeField* Source = Extract->Child(0)->AsField();
            TSKNExpression* SourceComputed = nullptr;
            if (!Source || Source->LRecordBuffer || Source->FGetFromParent || !Source->LAO ||
                Source->FFieldNo < 0 ||
                !FindJoinColumn(*Source->LAO, Source->FFieldNo, DateColumn, SourceComputed) ||
                SourceComputed || DateColumn.Dataset != &Table || !DateColumn.Def ||
                DateColumn.FieldNo < 0 || !DateColumn.NullSides.empty() ||
                DateColumn.Def->BaseFieldType() != bftDate)
                continue;
            // Only a year no comparison can read otherwise: a whole number, or a text of
            // digits alone (equal to a year's number only where it names that year).
            const TSKNVariant& Value = Const->GetDataValue();
            if (Value.IsNull()) continue;
            int64_t Number = -1;
            if (IsIntegerBaseFieldType(Value.DataType())) {
                Number = Value.AsInt64();
            } else if (Value.DataType() == bftWideChar || Value.DataType() == bftWideVarchar ||
                       Value.DataType() == bftChar || Value.DataType() == bftVarchar) {
                const std::u16string Text = IsWideStringBaseFieldType(Value.DataType())
                                                ? Value.AsWideString()
                                                : std::u16string();
                const std::string Narrow = Text.empty() ? Value.AsAnsiString() : std::string();
                const size_t Length = Text.empty() ? Narrow.size() : Text.size();
                if (Length == 0 || Length > 6) continue;
                Number = 0;
                for (size_t c = 0; c < Length && Number >= 0; ++c) {
                    const char32_t Digit = Text.empty() ? static_cast<unsigned char>(Narrow[c])
                                                        : static_cast<char32_t>(Text[c]);
                    Number = Digit >= U'0' && Digit <= U'9' ? Number * 10 + (Digit - U'0') : -1;
                }
            }
            if (Number >= 0) Year = Number;
        }
        if (Year >= 0) break;
    }
    if (Year < 0) return false;
    return PickRowsFromIndexEntries(
        *Cursor, DateColumn,
        [Year](const TSKNVariant& Date) {
            // The year as EXTRACT gives it.
            int Y = 0, M = 0, D = 0;
            DecodeDate(Date.AsTDate(), Y, M, D);
            return static_cast<uint16_t>(Y) == Year ? TPick::Take : TPick::Skip;
        },
        Picked);
}

bool TSKNAOGroupBy::PickRowsInRange(TSKNAO& Rows, TSKNTable& Table,
                                    std::vector<TSKNPageItemID>& Picked) {
    TSKNCursor* Cursor = SKNRangeRowsFromIndexEntries.load(std::memory_order_relaxed)
                             ? CursorToPickRows(Rows, Table)
                             : nullptr;
    if (!Cursor) return false;
    // The conditions the table expression between tests and those the table's view tests.
    std::vector<TSKNExprNode*> Parts;
    AddConditionParts(FRowFilter, Parts);
    AddConditionParts(Rows.Filter(), Parts);
    // The bounds the parts set to the first column of the table compared with a constant: a
    // date or a whole number, the constant read in the column's type as the comparison reads
    // it. Each bound is taken a step wider and as if it were met by its equal too, so the
    // records picked hold every row the condition keeps; the condition still decides each.
    // Comparisons of other columns are left to the condition alone.
    TSKNAOJoin::TRecordColumn Column;
    double Low = -std::numeric_limits<double>::infinity();
    double High = std::numeric_limits<double>::infinity();
    bool Bounded = false;
    const auto NumberOf = [](const TSKNVariant& Value) {
        return Value.DataType() == bftDate ? Value.AsTDate() : static_cast<double>(Value.AsInt64());
    };
    for (TSKNExprNode* Part : Parts) {
        const auto* Comparison = dynamic_cast<TSKNExprNodeComparison*>(Part);
        if (!Comparison || Comparison->FQuantifier != qUNDEFINED || Part->ChildCount() != 2)
            continue;
        TSKNDataOperator Operator = Part->Operator;
        if (Operator != doEQ && Operator != doGE && Operator != doGT && Operator != doLE &&
            Operator != doLT)
            continue;
        for (int32_t Side = 0; Side < 2; ++Side) {
            auto* Const = dynamic_cast<TSKNExprNodeConst*>(Part->Child(1 - Side));
            const TSKNExprNodeField* Field = Part->Child(Side)->AsField();
            if (!Const || !Field || Field->FGetFromParent || Field->FFieldNo < 0) continue;
            TSKNAOJoin::TRecordColumn Found;
            if (Field->LCursor == Cursor && !Field->LAO) {
                // A column of the view's own filter, bound to the table's cursor.
                Found.Dataset = &Table;
                Found.FieldNo = Field->FFieldNo;
                Found.Def =
                    Cursor->FieldDefs() ? Cursor->FieldDefs()->GetFieldDef(Found.FieldNo) : nullptr;
            } else {
                TSKNExpression* Computed = nullptr;
                if (Field->LRecordBuffer || !Field->LAO ||
                    !FindJoinColumn(*Field->LAO, Field->FFieldNo, Found, Computed) || Computed ||
                    Found.Dataset != &Table || !Found.NullSides.empty())
                    continue;
            }
            if (!Found.Def || Found.FieldNo < 0) continue;
            const TSKNBaseFieldType Type = Found.Def->BaseFieldType();
            if (Type != bftDate && !IsIntegerBaseFieldType(Type)) continue;
            if (Bounded && Found.FieldNo != Column.FieldNo) continue;
            TSKNVariant Value;
            Value.Assign(Const->GetDataValue(), true);
            if (Value.IsNull()) continue;
            // Two whole numbers compare by value, whatever their widths; anything else in the
            // column's type alone.
            if (!IsIntegerBaseFieldType(Type) || !IsIntegerBaseFieldType(Value.DataType())) {
                if (GetResultBaseFieldType(Type, Value.DataType(), true) != Type) continue;
                try {
                    if (Value.DataType() != Type) Value.Cast(Type);
                } catch (const Exception&) {
                    continue;
                }
            }
            if (Value.IsNull()) continue;
            // The column on the right reads the operator the other way round.
            if (Side == 1) Operator = SwappedComparison(Operator);
            const double Bound = NumberOf(Value);
            // Whole numbers beyond a double's exact ones are left to the plain reading.
            if (std::abs(Bound) > 0x1p52) continue;
            if (Operator != doLE && Operator != doLT) Low = std::max(Low, Bound - 1);
            if (Operator != doGE && Operator != doGT) High = std::min(High, Bound + 1);
            Column = Found;
            Bounded = true;
            break;
        }
    }
    // A null is below every value where a comparison does not leave it unknown, so only a
    // lower bound keeps every null out, and the walk may then pass them by.
    if (!Bounded || !std::isfinite(Low)) return false;
    // An index that orders the records by the column first: its entries come in the order of
    // the column's values, so a walk from either end stops past the range.
    const TSKNIndexDefs* Defs = Cursor->IndexDefs();
    int32_t IndexID = -1;
    for (int32_t i = 0; Defs && i < Defs->GetCount() && IndexID < 0; ++i) {
        const TSKNIndexDef* Each = Defs->GetIndexDef(i);
        if (Each && Each->ColumnCount() > 0 &&
            SameText(Each->GetIndexColumn(0)->FieldName(), Column.Def->Name()))
            IndexID = Each->ObjectID();
    }
    if (IndexID < 0) return false;
    // The values at the two ends of the index, which tell which way its entries go and which
    // end lies nearer the range.
    double Ends[2] = {0, 0};
    for (int Backward = 0; Backward < 2; ++Backward) {
        bool Met = false;
        if (!PickRowsFromIndexEntries(
                *Cursor, Column,
                [&](const TSKNVariant& Value) {
                    Ends[Backward] = NumberOf(Value);
                    Met = true;
                    return TPick::Stop;
                },
                Picked, IndexID, Backward == 1) ||
            !Met)
            return false;
    }
    const double Least = std::min(Ends[0], Ends[1]);
    const double Most = std::max(Ends[0], Ends[1]);
    // A range that holds most of the values is read faster in stored order, page after page.
    if (std::min(High, Most) - std::max(Low, Least) > (Most - Least) / 2) return false;
    // Each way's walk, from its end to the far side of the range: the shorter is taken.
    const bool Rising = Ends[0] <= Ends[1];
    const double ForwardSpan = Rising ? High - Ends[0] : Ends[0] - Low;
    const double BackwardSpan = Rising ? Ends[1] - Low : High - Ends[1];
    const bool Backward = BackwardSpan < ForwardSpan;
    // The values the walk meets go up or down: past the far bound it is over.
    const bool Up = Rising != Backward;
    return PickRowsFromIndexEntries(
        *Cursor, Column,
        [&](const TSKNVariant& Value) {
            const double Number = NumberOf(Value);
            if (Number >= Low && Number <= High) return TPick::Take;
            return (Up ? Number > High : Number < Low) ? TPick::Stop : TPick::Skip;
        },
        Picked, IndexID, Backward);
}

bool TSKNAOGroupBy::PlainKeyBytes(std::string& Bytes) const {
    Bytes.clear();
    for (size_t k = 0; k < FSummedKeys.size(); ++k) {
        const TSKNVariant& Key = FJoinKeyValues[k];
        const TSKNBaseFieldType Type = Key.DataType();
        const auto* Data = static_cast<const uint8_t*>(Key.pData());
        if (Key.IsNull() || !Data) return false;
        Bytes.push_back(static_cast<char>(Type));
        if (IsIntegerBaseFieldType(Type)) {
            // Two whole numbers of one type are equal keys where their values are.
            const int64_t Number = DecodeIntegerValue(Data, Type);
            char Raw[sizeof Number];
            std::memcpy(Raw, &Number, sizeof Number);
            Bytes.append(Raw, sizeof Raw);
            continue;
        }
        const bool Wide = Type == bftWideChar || Type == bftWideVarchar;
        if (!Wide && Type != bftChar && Type != bftVarchar) return false;
        // The text's characters up to its zero or its end, as the comparison reads them.
        const size_t Units = static_cast<size_t>(std::max(Key.DataSize(), 0)) / (Wide ? 2 : 1);
        const size_t Start = Bytes.size();
        Bytes.resize(Start + Units + 1);
        char* Text = Bytes.data() + Start;
        size_t Length = 0;
        for (; Length < Units; ++Length) {
            const uint32_t Character = Wide ? DecodeFixed16(Data + 2 * Length) : Data[Length];
            if (Character == 0) break;
            if (!PlainCharacter(Character)) return false;
            Text[Length] = static_cast<char>(Character);
        }
        // No plain character is a zero: it ends the text.
        Text[Length] = '\0';
        Bytes.resize(Start + Length + 1);
    }
    return true;
}

TSKNAOGroupBy::TJoinKey* TSKNAOGroupBy::FindJoinKey() {
    FJoinKeyPlain = FHashesJoinKeys && PlainKeyBytes(FJoinKeyBytes);
    if (FJoinKeyPlain) {
        // Every summed key is hashed and this one can be: a key not found by its bytes equals
        // none by the collation either.
        return FJoinKeyHash.Find(FJoinKeyBytes);
    }
    // A key the hash cannot take may still equal a hashed one by the collation.
    if (!FIndexHoldsJoinKeys) FillJoinKeyIndex();
    const auto Found = FJoinKeyIndex.find(FJoinKeyValues.get());
    return Found == FJoinKeyIndex.end() ? nullptr : Found->second;
}

void TSKNAOGroupBy::FillJoinKeyIndex() {
    for (TJoinKey* Key : FJoinKeys) FJoinKeyIndex.emplace(Key->Keys, Key);
    FIndexHoldsJoinKeys = true;
}

void TSKNAOGroupBy::ClearJoinKeys() {
    FJoinKeyIndex.clear();
    FJoinKeyHash.Clear();
    FJoinKeys.clear();
    FJoinKeyItems.Clear();
    FKeySumItems.Clear();
    FKeyValues.Clear();
    FSumStates.Clear();
    FJoinKeyText.Clear();
    FSumRows.clear();
}

bool TSKNAOGroupBy::AddSumsToGroups(TSKNAO& Rows, TSKNTable& Table) {
    const auto KeyCount = static_cast<size_t>(FFields.ItemCount);
    // Where each group column of the summed table lies among a sum's group keys.
    std::vector<size_t> SummedAt(KeyCount, 0);
    for (size_t j = 0; j < FSummedGroupColumns.size(); ++j) SummedAt[FSummedGroupColumns[j]] = j;
    switch (AddSumsFromIndexEntries(Rows, Table, SummedAt)) {
        case TIndexRead::Done:
            return true;
        case TIndexRead::Failed:
            return false;
        case TIndexRead::NotRead:
            break;
    }
    for (Rows.First(); !Rows.Eof(); Rows.Next())
        if (!AddSumsOfRow(Table, nullptr, nullptr, SummedAt)) return false;
    return true;
}

namespace {

// Whether two values are the same down to their bytes (two nulls are).
bool SameBytes(const TSKNVariant& Left, const TSKNVariant& Right) {
    if (Left.IsNull() || Right.IsNull()) return Left.IsNull() && Right.IsNull();
    return Left.DataType() == Right.DataType() && Left.DataSize() == Right.DataSize() &&
           std::memcmp(Left.pData(), Right.pData(), static_cast<size_t>(Left.DataSize())) == 0;
}

}  // namespace

bool TSKNAOGroupBy::AddSumsOfRow(TSKNTable& Table, const uint8_t* Record, const TSKNPageItemID* ID,
                                 const std::vector<size_t>& SummedAt, const TSKNVariant* Given) {
    const auto KeyCount = static_cast<size_t>(FFields.ItemCount);
    bool NullKey = false;
    if (!ReadJoinKeys(FOtherKeys, NullKey, Record)) return false;
    if (NullKey) return true;
    const TJoinKey* Found = FindJoinKey();
    if (!Found) return true;
    // This table's group columns: read from its row, from Record where they are read from an
    // index's entries, or given in their order.
    const bool FromEntries = Record && ID;
    for (size_t i = 0, j = 0; i < KeyCount; ++i) {
        if (FKeySummed[i]) continue;
        if (Given) {
            FRowKeys[i].Assign(Given[j++], true);
        } else if (FromEntries) {
            FRowKeys[i].ClearKeepingStorage(bftUnknown);
            TSKNCursor::ReadFieldValue(FRowKeys[i], FKeyColumns[i].FieldNo, *FKeyColumns[i].Def,
                                       Record);
        } else if (!ReadJoinGroupKey(i, FRowKeys[i])) {
            return false;
        }
    }
    for (const TKeySum* Sum = Found->FirstSum; Sum; Sum = Sum->Next) {
        for (size_t i = 0; i < KeyCount; ++i)
            if (FKeySummed[i]) FRowKeys[i].Assign(Sum->GroupKeys[SummedAt[i]], true);
        TGroup* Group = GroupOfRowKeys(Table, true);
        if (!Group) return false;
        if (Group->SummedRow.empty()) {
            // The group's row: this one and a row of the sum.
            if (ID) {
                ID->Encode(Group->Row.data());
            } else {
                const uint8_t* Current = Table.GetActiveRecordBuffer();
                if (Current == nullptr) return false;
                Table.ReadBookmarkData(const_cast<uint8_t*>(Current), Group->Row.data());
            }
            const auto Row = FSumRows.begin() + static_cast<std::ptrdiff_t>(Sum->RowAt);
            Group->SummedRow.assign(Row, Row + FSummedTable->BookmarkSize());
        } else if (FromEntries || Given) {
            // Rows read in another order than stored would show another of two group values
            // that differ only where the collation does not tell them apart: such a group is
            // left to the join.
            for (size_t i = 0; i < KeyCount; ++i)
                if (!FKeySummed[i] && !SameBytes(Group->Keys[i], FRowKeys[i])) return false;
        }
        for (size_t i = 0; i < FGroupNodes.size(); ++i)
            if (!FGroupNodes[i]->MergeStateInto(Group->States[i], Sum->States[i])) return false;
    }
    return true;
}

TSKNAOGroupBy::TIndexRead TSKNAOGroupBy::AddSumsFromIndexEntries(
    TSKNAO& Rows, TSKNTable& Table, const std::vector<size_t>& SummedAt) {
    if (!SKNJoinKeysFromIndexEntries.load(std::memory_order_relaxed)) return TIndexRead::NotRead;
    // This table's group columns are read from index entries too where each is a column of
    // its own.
    std::vector<TSKNAOJoin::TRecordColumn> GroupColumns;
    for (size_t i = 0; i < FKeySummed.size(); ++i) {
        if (FKeySummed[i]) continue;
        const TSKNAOJoin::TRecordColumn& Column = FKeyColumns[i];
        if (!SKNGroupColumnsFromIndexEntries.load(std::memory_order_relaxed) || FKeyExprs[i] ||
            Column.Dataset != &Table || !Column.Def || Column.FieldNo < 0 ||
            !Column.NullSides.empty())
            return TIndexRead::NotRead;
        GroupColumns.push_back(Column);
    }
    // One index holding the join keys and the group columns.
    std::vector<TSKNAOJoin::TRecordColumn> Columns = FOtherKeys;
    Columns.insert(Columns.end(), GroupColumns.begin(), GroupColumns.end());
    TIndexRead Read = ReadJoinKeysFromIndexEntries(
        Rows, Table, Columns,
        [&](const uint8_t* Record, const TSKNPageItemID& ID) {
            return AddSumsOfRow(Table, Record, &ID, SummedAt);
        },
        false);
    if (Read == TIndexRead::Done) {
        ++SKNJoinKeysFromIndexEntriesRuns;
        if (!GroupColumns.empty()) ++SKNGroupColumnsFromIndexEntriesRuns;
    }
    if (Read != TIndexRead::NotRead || GroupColumns.empty()) return Read;
    // Else the group columns from one index's entries and the join keys from another's, paired
    // by record ID: the group columns are gathered first, so that nothing is changed where they
    // cannot be. A value an entry cuts is read from its record, in the order they are stored.
    const size_t Width = GroupColumns.size();
    TChunks<TSKNVariant> Values;
    std::vector<std::pair<TSKNPageItemID, TSKNVariant*>> ByID;
    std::vector<std::pair<TSKNPageItemID, TSKNVariant*>> Cut;
    Read = ReadJoinKeysFromIndexEntries(
        Rows, Table, GroupColumns,
        [&](const uint8_t* Record, const TSKNPageItemID& ID) {
            TSKNVariant* Row = Values.Take(Width);
            ByID.emplace_back(ID, Row);
            if (!Record) {
                Cut.emplace_back(ID, Row);
                return true;
            }
            for (size_t j = 0; j < Width; ++j)
                TSKNCursor::ReadFieldValue(Row[j], GroupColumns[j].FieldNo, *GroupColumns[j].Def,
                                           Record);
            return true;
        },
        true);
    if (Read != TIndexRead::Done) return TIndexRead::NotRead;
    std::sort(Cut.begin(), Cut.end(),
              [](const auto& Left, const auto& Right) { return Left.first < Right.first; });
    for (const auto& [ID, Row] : Cut) {
        bool Shown = false;
        if (!Table.ShowRecordQuietly(ID, Shown) || !Shown) return TIndexRead::NotRead;
        for (size_t j = 0; j < Width; ++j)
            if (!TSKNAOJoin::ReadRecordColumn(GroupColumns[j], Row[j])) return TIndexRead::NotRead;
    }
    std::sort(ByID.begin(), ByID.end(),
              [](const auto& Left, const auto& Right) { return Left.first < Right.first; });
    Read = ReadJoinKeysFromIndexEntries(
        Rows, Table, FOtherKeys,
        [&](const uint8_t* Record, const TSKNPageItemID& ID) {
            const auto At = std::lower_bound(ByID.begin(), ByID.end(), ID,
                                             [](const auto& Entry, const TSKNPageItemID& Sought) {
                                                 return Entry.first < Sought;
                                             });
            return At != ByID.end() && At->first == ID &&
                   AddSumsOfRow(Table, Record, &ID, SummedAt, At->second);
        },
        false);
    if (Read == TIndexRead::Done) {
        ++SKNJoinKeysFromIndexEntriesRuns;
        ++SKNGroupColumnsFromIndexEntriesRuns;
    }
    return Read;
}

bool TSKNAOGroupBy::SumsNeedOnlyJoinKeys(const TSKNAO& Rows) const {
    if (!SKNSummedKeysFromIndexEntries.load(std::memory_order_relaxed) || FRowFilter ||
        Rows.Filter() || !FSummedGroupColumns.empty())
        return false;
    return std::all_of(FGroupNodes.begin(), FGroupNodes.end(),
                       [](const TSKNExprNodeAggregated* Node) {
                           return Node->Operator == doCOUNTALL && !Node->distinct;
                       });
}

TSKNAOGroupBy::TIndexRead TSKNAOGroupBy::ReadJoinKeysFromIndexEntries(
    const TSKNAO& Rows, TSKNTable& Table, const std::vector<TSKNAOJoin::TRecordColumn>& Keys,
    const std::function<bool(const uint8_t* Record, const TSKNPageItemID& ID)>& Each, bool CutToo) {
    // Every one of the table's records counts: nothing may narrow its rows.
    TSKNCursor* Cursor = Table.Handle();
    if (!Cursor || Rows.Filter() || Cursor->IsViewRestricted() ||
        Table.BookmarkSize() < TSKNPageItemID::StoredSize)
        return TIndexRead::NotRead;
    std::vector<int32_t> FieldNos;
    for (const TSKNAOJoin::TRecordColumn& Key : Keys) {
        if (Key.Dataset != &Table || !Key.Def || Key.FieldNo < 0 || !Key.NullSides.empty())
            return TIndexRead::NotRead;
        FieldNos.push_back(Key.FieldNo);
    }
    const TSKNIndexDefs* Defs = Cursor->IndexDefs();
    if (!Defs) return TIndexRead::NotRead;
    std::vector<int32_t> IndexIDs;
    for (int32_t i = 0; i < Defs->GetCount(); ++i)
        if (const TSKNIndexDef* Index = Defs->GetIndexDef(i)) IndexIDs.push_back(Index->ObjectID());
    for (const int32_t IndexID : IndexIDs) {
        bool Visited = false;
        bool Failed = false;
        const bool Read = Cursor->ReadFieldsFromIndexEntries(
            IndexID, FieldNos, false,
            [&](const uint8_t* Record, const TSKNPageItemID& ID) {
                Visited = true;
                Failed = !Each(Record, ID);
                return !Failed;
            },
            CutToo);
        if (Read && !Failed) return TIndexRead::Done;
        // An index that cuts a key's value is found out only on its way: what Each made of
        // the entries before is the caller's to drop.
        if (Visited) return TIndexRead::Failed;
    }
    return TIndexRead::NotRead;
}

void TSKNAOGroupBy::FallBackToJoin() {
    FGroupIndex.clear();
    FGroupOrder.clear();
    FGroups.clear();
    ClearJoinKeys();
    FGathersOverJoin = false;
    InitAggregates();
    // The join reads its tables anew and copies its rows in group order.
    FLeftAO->Execute(false, FParentQueryAO, FParentCursor);
}

// ---- Running again ----

void TSKNAOGroupBy::Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) {
    // A TOP count with an ORDER BY orders the child's result before the fill: the copy is
    // made then.
    FGathers = FGathersWhenRun && !FIsMaterialized && FLeftAO && FLeftAO->LeftAO() &&
               FLeftAO->LeftAO()->IsAOTable() && !(FTopRowCount > 0 && FResultIndexFieldsList) &&
               SKNGroupsGathered.load(std::memory_order_relaxed);
    FGathersOverJoin = !FGathers && FGathersOverJoinWhenRun && !FIsMaterialized &&
                       !(FTopRowCount > 0 && FResultIndexFieldsList) &&
                       SKNGroupsGatheredOverJoins.load(std::memory_order_relaxed) &&
                       JoinFitsGathering();
    if (FGathersOverJoin) {
        // As the operator runs, but with the join's two tables run in the join's place: the
        // join runs only where the gathering falls back to it.
        FIsRootAO = IsRootAO;
        FParentQueryAO = ParentQueryAO;
        FParentCursor = ParentCursor;
        if (FFilterExpr) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
        TSKNAOJoin& Join = *GatheredJoin();
        // The table expression's filter is tested on the rows of the table it reads.
        if (FLeftAO.get() != &Join && FLeftAO->Filter())
            FLeftAO->Filter()->AssignAO(FLeftAO.get(), ParentQueryAO, ParentCursor);
        Join.LeftAO()->Execute(false, ParentQueryAO, ParentCursor);
        Join.RightAO()->Execute(false, ParentQueryAO, ParentCursor);
        Materialize();
        if (FResultIndexFieldsList) ApplyResultIndex(true);
        return;
    }
    if (FGathers) {
        // As the operator runs, but with the stored table under the copy run in its place:
        // the copy is made only where the gathering falls back to it.
        FIsRootAO = IsRootAO;
        FParentQueryAO = ParentQueryAO;
        FParentCursor = ParentCursor;
        if (FFilterExpr) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
        FLeftAO->LeftAO()->Execute(false, ParentQueryAO, ParentCursor);
        Materialize();
        if (FResultIndexFieldsList) ApplyResultIndex(true);
        return;
    }
    TSKNAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
    if (!FKeepsChildren || !FIsMaterialized || !FLeftAO) return;
    if (auto* Join = dynamic_cast<TSKNAOJoin*>(FLeftAO.get()))
        Join->ParkAfterStreaming();
    else
        static_cast<TSKNAOTable*>(FLeftAO.get())->ParkAfterRun();
}

bool TSKNAOGroupBy::KeepForRunAgain() {
    auto* Table = dynamic_cast<TSKNAOTable*>(FLeftAO.get());
    auto* Join = SKNAggregatesKeepJoins.load(std::memory_order_relaxed)
                     ? dynamic_cast<TSKNAOJoin*>(FLeftAO.get())
                     : nullptr;
    if (!FAllFields || FIsMaterialized || FRightAO || FFilterExpr || FTopRowCount >= 0 ||
        FFirstRowNo >= 0 || FDistinctApplied || FResultIndexFieldsList || (!Table && !Join) ||
        FLeftAO->HasOrderBy())
        return false;
    // Every computed column is an aggregate: each run starts it anew.
    for (const TSKNFieldLink& Link : FFieldLinks)
        if ((Link.IsExpression || Link.Expr) && !(Link.IsAggregate && Link.Expr)) return false;
    // A join keeps its children, links and key pairs as built; one that cannot is built anew
    // with this operator each run.
    if (Join && !Join->KeepForRunAgain()) return false;
    FBuiltLinks.clear();
    for (const TSKNFieldLink& Link : FFieldLinks) FBuiltLinks.push_back(Link.PlainCopy());
    FKeptLinkExprs.clear();
    if (Table) Table->KeepOrderBy();
    if (Join) ++SKNAggregatesKeepJoinsRuns;
    FKeepsChildren = true;
    return true;
}

bool TSKNAOGroupBy::ReadyToRunAgain() {
    if (!FKeepsChildren || !FLeftAO || !FIsMaterialized || FFieldLinks.size() != FBuiltLinks.size())
        return false;
    // Every aggregate's expression was kept from the last copy.
    for (size_t i = 0; i < FBuiltLinks.size(); ++i)
        if (FBuiltLinks[i].IsAggregate && (i >= FKeptLinkExprs.size() || !FKeptLinkExprs[i]))
            return false;
    if (auto* Join = dynamic_cast<TSKNAOJoin*>(FLeftAO.get())) {
        // The join is put back as built, its tables opened as remembered, and plans anew as
        // it runs; or the statement is built anew.
        if (!Join->ReadyToStreamAgain()) return false;
    } else {
        auto* Table = static_cast<TSKNAOTable*>(FLeftAO.get());
        // The table is opened as the operator was built over it, or the statement is built
        // anew.
        if (!Table->ReopenAsRemembered()) return false;
        Table->RestoreOrderBy();
        // The rows the last run's WHERE marked go: a COUNT(*) answered without reading counts
        // the marks this run's values make.
        if (TSKNCursor* Cursor = Table->ResultDataset()->Handle()) Cursor->DisableRecordBitmap();
    }
    LetGoOfLastCopy();
    for (size_t i = 0; i < FBuiltLinks.size(); ++i) {
        // In place: the names go into the strings the links hold already.
        FFieldLinks[i].TakePlain(FBuiltLinks[i]);
        if (FBuiltLinks[i].IsAggregate) FFieldLinks[i].Expr = std::move(FKeptLinkExprs[i]);
    }
    // Whether COUNT(*) is answered without reading is asked again as the run reads the row;
    // every aggregate starts from nothing.
    InitAggregates();
    FEOF = false;
    FFirstTimeCalled = false;
    FIsMaterialized = false;
    return true;
}

void TSKNAOGroupBy::LetGoOfKept() {
    FKeepsChildren = false;
    FBuiltLinks.clear();
    FKeptLinkExprs.clear();
    if (FLeftAO) FLeftAO->LetGoOfKept();
    if (!FIsMaterialized) return;
    FLeftAO.reset();
    FRightAO.reset();
}

namespace {

// Whether the groups of a stored table are better read from a sorted copy of the rows the
// WHERE kept: the table has no index for the group columns, so ordering the table itself would
// index every stored row and then read the records in key order, one scattered read each (in
// a file a page read, in memory a miss of the processor's caches once the table outgrows
// them); the copy reads them in stored order and holds only the columns the grouping reads.
bool GroupsFromSortedCopy(TSKNAO& Child, const TSKNFields* FieldList) {
    TSKNTable* Table = Child.ResultDataset();
    if (!Child.IsAOTable() || !Table || !FieldList || FieldList->ItemCount() == 0) return false;
    if (Table->InMemory()) {
        // A table the caches hold is read in key order at little cost.
        const TSKNCursor* Cursor = Table->Handle();
        const int64_t Least = SKNGroupsInMemoryCopyBytes.load(std::memory_order_relaxed);
        if (!Cursor || Least < 0 ||
            Table->RecordCount() * std::max<int64_t>(Cursor->RecordBufferSize(), 1) < Least)
            return false;
    }
    if (!Table->IndexName().empty() || !Table->IndexFieldNames().empty()) return false;
    TStringList Names, AscDesc, CaseIns;
    for (const TSKNSelectListItem& Item : FieldList->Items) {
        if (Item.IsExpression || Item.FieldName.empty()) return false;
        Names.Add(Item.FieldName);
        AscDesc.Add("ASC");
        CaseIns.Add("CASE");
    }
    return !Table->IndexExists(Names, AscDesc, CaseIns);
}

}  // namespace

std::unique_ptr<TSKNAO> SKNMakeGroupByAO(std::unique_ptr<TSKNAO> Child,
                                         const std::vector<TSKNSelectListItem>& SelectList,
                                         std::unique_ptr<TSKNFields> FieldList) {
    const bool Copies = GroupsFromSortedCopy(*Child, FieldList.get());
    if (Copies) {
        Child = std::make_unique<TSKNAOTableExpr>(std::move(Child));
        // The copy is read once, from first to last: its records are put in group order.
        Child->SortResultInPlace();
    }
    // The groups of the copy are first gathered from the stored table's rows; those of a join
    // from its tables' rows.
    const bool OverJoin =
        !Copies && FieldList && FieldList->ItemCount() > 0 &&
        (dynamic_cast<TSKNAOJoin*>(Child.get()) || (dynamic_cast<TSKNAOTableExpr*>(Child.get()) &&
                                                    dynamic_cast<TSKNAOJoin*>(Child->LeftAO())));
    return std::make_unique<TSKNAOGroupBy>(std::move(Child), SelectList, FieldList.get(), Copies,
                                           OverJoin);
}
