// The constraint manager of one table.

#include "engine/storage/tables/constraint_manager.h"

#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_constraints.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/typed_value.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/table_data.h"
#include "platform/os/os_env.h"
#include "platform/os/text.h"

namespace {

// Shared by the not-null check and by a primary key whose columns are all null; in that second use
// the field argument is the comma-joined column list.
constexpr const char* NotNullViolatedMessage =
    "Constraint '%s' violated. Value in field '%s' cannot be null";
constexpr const char* FieldNameNotFoundMessage = "Field '%s' not found";
constexpr const char* NotImplementedMessage = "Not implemented yet";

// A name or value held in the code page, as a message shows it (in UTF-8, as every message).
std::string Shown(const std::string& Stored) { return AnsiToUtf8(Stored); }

// A violation raises with RaiseException; otherwise the check answers false.
bool Violated(bool RaiseException, int32_t NativeError, const char* Message,
              std::initializer_list<TFormatArg> Args) {
    // Answering false lets CheckConstraints return this call's result as its own, so the first
    // violation ends the check whether or not it raises.
    if (RaiseException) throw ESKNException(NativeError, Message, Args);
    return false;
}

// Used for unique constraints under the constraint's name, and for unique indexes with no
// constraint under the index's name.
constexpr const char* UniqueViolatedMessage = "Constraint unique '%s' violated. Duplicate found.";

// The position of the primary-key or unique definition that stands for the index; -1 when none.
int32_t KeyConstraintOfIndex(const TSKNConstraintDefs& Defs, int32_t IndexObjectID) {
    // Scans in list order, so when two key definitions name the same index the first one is found;
    // DeleteConstraintForIndexID therefore removes only that one.
    for (int32_t i = 0; i < Defs.GetCount(); ++i) {
        const TSKNConstraintDef* Def = Defs.GetConstraintDef(i);
        // Only these two kinds carry an index object ID, so the cast below is reached only for
        // them.
        if (Def->ConstraintType() != ctPK && Def->ConstraintType() != ctUnique) continue;
        if (static_cast<const TSKNConstraintDefUnique*>(Def)->IndexObjectID() == IndexObjectID)
            return i;
    }
    return -1;
}

// The numbers an automatic name may carry behind its base: 0 to 65534.
constexpr uint32_t AutoNameNumberRange = 65535;
// Five digits hold any number up to 65534, so cutting the base by five characters leaves room for
// every number the random draw can give.
constexpr size_t AutoNameNumberDigits = 5;

}  // namespace

// FTableData is not owned; fields, indexes and the database object are all reached through it.
TSKNBaseConstraintManager::TSKNBaseConstraintManager(TSKNTableData* TableData)
    : FConstraintDefs(std::make_unique<TSKNConstraintDefs>()), FTableData(TableData) {}

TSKNBaseConstraintManager::~TSKNBaseConstraintManager() = default;

void TSKNBaseConstraintManager::LoadMetadata(TStream& Stream) {
    FConstraintDefs->LoadFromStream(Stream);
}

void TSKNBaseConstraintManager::SaveMetadata(TStream& Stream) const {
    FConstraintDefs->SaveToStream(Stream);
}

void TSKNBaseConstraintManager::SetConstraintDefs(const TSKNConstraintDefs& Value) {
    FConstraintDefs->Assign(Value);
}

const TSKNFieldDef& TSKNBaseConstraintManager::FieldByObjectID(int32_t ObjectID,
                                                               int32_t NotFoundCode,
                                                               int32_t& FieldNo) const {
    const TSKNFieldDefs& Fields = FTableData->FieldManager()->FieldDefs();
    FieldNo = Fields.GetDefNumberByObjectId(ObjectID);
    // The message shows the object ID, not a name; NotFoundCode lets each constraint kind report
    // its own error code.
    if (FieldNo < 0) throw ESKNException(NotFoundCode, "Field #%d not found", {ObjectID});
    return *Fields.GetFieldDef(FieldNo);
}

bool TSKNBaseConstraintManager::CheckConstraints(int32_t SessionID, const uint8_t* NewRecordBuffer,
                                                 const uint8_t* OldRecordBuffer, bool ToInsert,
                                                 const TSKNPageItemID& CurrentRecordID,
                                                 bool RaiseException, bool CheckUniqueIndexes,
                                                 bool KeysWithNullsRepeat) {
    // Shared by the primary-key and unique checks: with KeysWithNullsRepeat a key holding a null
    // skips the index lookup, so such a record is never a duplicate.
    auto IsDuplicate = [&](const TSKNConstraintDefUnique& Key) {
        if (KeysWithNullsRepeat && IndexKeyHoldsNull(Key.IndexObjectID(), NewRecordBuffer))
            return false;
        return FTableData->IsUniqueConstraintFailed(SessionID, Key.IndexObjectID(), NewRecordBuffer,
                                                    OldRecordBuffer, ToInsert, CurrentRecordID);
    };
    // The first violation returns, so a record breaking several constraints gets the error of
    // whichever comes first in the list.
    for (int32_t i = 0; i < FConstraintDefs->GetCount(); ++i) {
        TSKNConstraintDef* Def = FConstraintDefs->GetConstraintDef(i);
        // Set by FieldByObjectID for the null tests that follow it.
        int32_t FieldNo = -1;
        switch (Def->ConstraintType()) {
            case ctNotNull: {
                auto* NotNull = static_cast<TSKNConstraintDefNotNull*>(Def);
                const TSKNFieldDef* Field =
                    &FieldByObjectID(NotNull->ColumnObjectID(), ecNotNullFieldNotFound, FieldNo);
                if (IsFieldNull(FieldNo, NewRecordBuffer))
                    return Violated(RaiseException, ecNotNullViolated, NotNullViolatedMessage,
                                    {Shown(Def->Name()), Shown(Field->Name())});
                break;
            }
            case ctCheck: {
                auto* Check = static_cast<TSKNConstraintDefCheck*>(Def);
                const TSKNFieldDef* Field =
                    &FieldByObjectID(Check->ColumnObjectID(), ecCheckFieldNotFound, FieldNo);
                // A null passes a check constraint; only a not-null constraint rejects it.
                if (IsFieldNull(FieldNo, NewRecordBuffer)) break;
                TSKNVariant Value;
                // The field's bytes are read at its memory offset into a variant of its base type,
                // so the bounds are compared with the value as stored.
                Value.SetData(NewRecordBuffer + Field->MemoryOffset(), Field->MemoryDataSize(),
                              Field->BaseFieldType(), false);
                // A null bound means no limit on that side. The value fails only when the minimum
                // compares greater than it, so the bound itself passes: with minimum 10, a value
                // of 10 passes and 7 fails.
                if (!Check->MinValue().IsNull() &&
                    Check->MinValue().Compare(Value, false, false, false) == cmprGreater)
                    return Violated(
                        RaiseException, ecCheckMinimumViolated,
                        "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                        {Shown(Def->Name()), Shown(Field->Name()),
                         Shown(Check->MinValue().AsAnsiString())});
                // Mirror of the minimum test: only a maximum comparing lower than the value fails,
                // so with maximum 100, 100 passes and 101 fails.
                if (!Check->MaxValue().IsNull() &&
                    Check->MaxValue().Compare(Value, false, false, false) == cmprLower)
                    return Violated(
                        RaiseException, ecCheckMaximumViolated,
                        "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                        {Shown(Def->Name()), Shown(Field->Name()),
                         Shown(Check->MaxValue().AsAnsiString())});
                break;
            }
            case ctPK: {
                // Without CheckUniqueIndexes the primary key is skipped entirely, its null test
                // included.
                if (!CheckUniqueIndexes) break;
                auto* Key = static_cast<TSKNConstraintDefUnique*>(Def);
                std::string FieldNames;
                // The loop stops at the first non-null column, so FieldNames is shown only when
                // every column is null and then lists them all: key columns A and B, both null,
                // give 'A,B'.
                bool AllNull = true;
                for (const TSKNConstraintColumn& Column : Key->Columns) {
                    const TSKNFieldDef* Field =
                        &FieldByObjectID(Column.ColumnObjectID, ecPrimaryKeyFieldNotFound, FieldNo);
                    if (!FieldNames.empty()) FieldNames += ",";
                    FieldNames += Field->Name();
                    if (!IsFieldNull(FieldNo, NewRecordBuffer)) {
                        AllNull = false;
                        break;
                    }
                }
                // Only a key whose columns are all null is rejected here; a partly null key goes
                // on to the duplicate test.
                if (AllNull)
                    return Violated(RaiseException, ecPrimaryKeyNull, NotNullViolatedMessage,
                                    {Shown(Def->Name()), Shown(FieldNames)});
                if (IsDuplicate(*Key))
                    return Violated(RaiseException, ecKeyColumnCountNotWrittenOrPrimaryKeyViolated,
                                    "Primary Key constraint '%s' violated. Duplicate found.",
                                    {Shown(Def->Name())});
                break;
            }
            case ctUnique: {
                if (!CheckUniqueIndexes) break;
                auto* Key = static_cast<TSKNConstraintDefUnique*>(Def);
                // Unlike a primary key, a unique key may hold nulls; they matter only to the
                // duplicate test through KeysWithNullsRepeat.
                if (IsDuplicate(*Key))
                    return Violated(RaiseException, ecKeyColumnIDNotWrittenOrUniqueKeyViolated,
                                    UniqueViolatedMessage, {Shown(Def->Name())});
                break;
            }
            default:
                // Any other constraint type raises whatever RaiseException says.
                throw ESKNException(ecConstraintCheckNotImplemented, NotImplementedMessage);
        }
    }
    // Indexes with no constraint are tested last, and only after every constraint in the list
    // held.
    return !CheckUniqueIndexes ||
           CheckIndexesWithoutConstraint(SessionID, NewRecordBuffer, OldRecordBuffer, ToInsert,
                                         CurrentRecordID, RaiseException, KeysWithNullsRepeat);
}

// A unique index refuses a duplicate also where no constraint stands for it (one made with
// its table by a caller that gave no constraint for it, for one).
bool TSKNBaseConstraintManager::CheckIndexesWithoutConstraint(
    int32_t SessionID, const uint8_t* NewRecordBuffer, const uint8_t* OldRecordBuffer,
    bool ToInsert, const TSKNPageItemID& CurrentRecordID, bool RaiseException,
    bool KeysWithNullsRepeat) {
    // A table without an index manager has no indexes to test.
    if (FTableData->IndexManager() == nullptr) return true;
    const TSKNIndexDefs& Indexes = FTableData->IndexManager()->IndexDefs();
    for (int32_t i = 0; i < Indexes.GetCount(); ++i) {
        const TSKNIndexDef* Index = Indexes.GetIndexDef(i);
        // Passed over: indexes that are neither unique nor primary, temporary ones, and those a
        // key definition stands for, since the loop above already tested them.
        if (!(Index->Unique() || Index->Primary()) || Index->Temporary() ||
            KeyConstraintOfIndex(*FConstraintDefs, Index->ObjectID()) >= 0)
            continue;
        // The same null rule as IsDuplicate applies to these indexes.
        if (KeysWithNullsRepeat && IndexKeyHoldsNull(Index->ObjectID(), NewRecordBuffer)) continue;
        if (FTableData->IsUniqueConstraintFailed(SessionID, Index->ObjectID(), NewRecordBuffer,
                                                 OldRecordBuffer, ToInsert, CurrentRecordID))
            return Violated(RaiseException, ecKeyColumnIDNotWrittenOrUniqueKeyViolated,
                            UniqueViolatedMessage, {Shown(Index->Name())});
    }
    return true;
}

bool TSKNBaseConstraintManager::IndexKeyHoldsNull(int32_t IndexObjectID,
                                                  const uint8_t* RecordBuffer) const {
    const TSKNBaseIndexManager* Indexes = FTableData->IndexManager();
    // An unknown index object ID, or no index manager, answers false, so the duplicate test then
    // runs as usual.
    const auto* Index =
        Indexes
            ? static_cast<const TSKNIndexDef*>(Indexes->IndexDefs().GetDefByObjectId(IndexObjectID))
            : nullptr;
    if (Index == nullptr) return false;
    const TSKNFieldDefs& Fields = FTableData->FieldManager()->FieldDefs();
    for (int32_t c = 0; c < Index->ColumnCount(); ++c) {
        // Index columns are matched to fields by name, not by object ID; a column whose name finds
        // no field is passed over.
        const int32_t FieldNo = Fields.GetDefNumberByName(Index->GetIndexColumn(c)->FieldName());
        // One null column is enough: key (A, B) with only B null counts as holding a null.
        if (FieldNo >= 0 && IsFieldNull(FieldNo, RecordBuffer)) return true;
    }
    return false;
}

void TSKNBaseConstraintManager::LinkObjectId(TSKNConstraintDef& ConstraintDef) {
    const TSKNFieldDefs& Fields = FTableData->FieldManager()->FieldDefs();
    switch (ConstraintDef.ConstraintType()) {
        case ctPK:
        case ctUnique: {
            const bool Primary = ConstraintDef.ConstraintType() == ctPK;
            auto& Key = static_cast<TSKNConstraintDefUnique&>(ConstraintDef);
            // Needs an index manager: it is used here without the null test the checks make.
            const TSKNIndexDef* Index =
                FTableData->IndexManager()->IndexDefs().GetIndexDefByName(Key.IndexName());
            if (Index == nullptr)
                throw ESKNException(Primary ? ecPrimaryKeyIndexNotFound : ecUniqueIndexNotFound,
                                    "Index '%s' not found", {Key.IndexName()});
            // Each column's ID is written as soon as it resolves, so a throw part-way leaves
            // earlier columns linked and the index ID as it was.
            for (TSKNConstraintColumn& Column : Key.Columns) {
                const TSKNFieldDef* Field = Fields.GetFieldDefByName(Column.ColumnName);
                if (Field == nullptr)
                    throw ESKNException(
                        Primary ? ecPrimaryKeyColumnNotFound : ecUniqueColumnNotFound,
                        FieldNameNotFoundMessage, {Column.ColumnName});
                Column.ColumnObjectID = Field->ObjectID();
            }
            // The index ID is written only after every column resolved.
            Key.SetIndexObjectID(Index->ObjectID());
            break;
        }
        case ctNotNull:
        case ctCheck: {
            auto& Column = static_cast<TSKNColumnConstraintDef&>(ConstraintDef);
            const TSKNFieldDef* Field = Fields.GetFieldDefByName(Column.ColumnName());
            if (Field == nullptr)
                throw ESKNException(ecConstraintColumnNotFound, FieldNameNotFoundMessage,
                                    {Column.ColumnName()});
            Column.SetColumnObjectID(Field->ObjectID());
            break;
        }
        default:
            throw ESKNException(ecConstraintLinkNotImplemented, NotImplementedMessage);
    }
}

void TSKNBaseConstraintManager::LinkObjectIds() {
    // Stops at the first definition that fails to link; later definitions keep the IDs they had.
    for (int32_t i = 0; i < FConstraintDefs->GetCount(); ++i)
        LinkObjectId(*FConstraintDefs->GetConstraintDef(i));
}

void TSKNBaseConstraintManager::FillConstraintAutoNames() {
    for (int32_t i = 0; i < FConstraintDefs->GetCount(); ++i) {
        TSKNConstraintDef* Def = FConstraintDefs->GetConstraintDef(i);
        // Named definitions keep their names whatever their kind; only an unnamed definition of a
        // kind other than not-null or check raises.
        if (!Def->Name().empty()) continue;
        const char* Kind = nullptr;
        if (Def->ConstraintType() == ctNotNull)
            Kind = "C_NotNull";
        else if (Def->ConstraintType() == ctCheck)
            Kind = "C_Check";
        else
            throw ESKNException(ecConstraintNameNotImplemented, NotImplementedMessage);
        const auto* Column = static_cast<const TSKNColumnConstraintDef*>(Def);
        // A not-null constraint on column Id of table Orders gets "$C_NotNull$Orders$Id".
        const std::string BaseName =
            std::string("$") + Kind + "$" + Column->TableName() + "$" + Column->ColumnName();
        // A number behind a base that fills the whole name would be cut off again and the
        // search for a free name would never end: such a base leaves room for the number.
        const std::string NumberedBase =
            BaseName.substr(0, SKNMaxShortStringLength - AutoNameNumberDigits);
        // The first try is the unnumbered base, cut to short-string length; only when that name is
        // taken does a random number from 0 to 65534 follow the shortened base.
        std::string Candidate = CutToShortString(BaseName);
        while (FConstraintDefs->GetDefByName(Candidate) != nullptr)
            Candidate = NumberedBase + std::to_string(OSEnvironment().Random(AutoNameNumberRange));
        Def->SetName(Candidate);
    }
}

void TSKNBaseConstraintManager::AddConstraintFromIndex(const TSKNIndexDef& IndexDef) {
    // Answers nullptr for an index that is neither primary nor unique; otherwise the new
    // definition is the list's last, which the cleanup below deletes by position.
    TSKNConstraintDefUnique* Added = IndexDefToConstraintDef(IndexDef, *FConstraintDefs);
    if (Added == nullptr) return;
    try {
        // Object ID, table name and linking come in this order; a throw from any of them removes
        // the just-added definition and rethrows, so no half-linked key stays in the list.
        Added->SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
        Added->SetTableName(FTableData->TableName());
        LinkObjectId(*Added);
    } catch (...) {
        FConstraintDefs->Delete(FConstraintDefs->GetCount() - 1);
        throw;
    }
}

void TSKNBaseConstraintManager::DeleteConstraintForIndexID(int32_t IndexObjectID) {
    // Only the first key definition of that index is removed.
    const int32_t Found = KeyConstraintOfIndex(*FConstraintDefs, IndexObjectID);
    if (Found >= 0) FConstraintDefs->Delete(Found);
}
