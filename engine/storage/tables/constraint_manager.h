// The constraint manager of one table: its constraint definitions and the check of a new or
// changed record against them before it is stored. Not null and check constraints name one
// column; primary-key and unique constraints stand for a unique index and follow it. Columns
// and indexes are linked by object ID, so renaming a field leaves every constraint intact.
// Invariant: after linking, every definition's object IDs name a field or index of the table;
// foreign keys are never held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/core/containers.h"

class TSKNConstraintDef;
class TSKNConstraintDefs;
class TSKNFieldDef;
class TSKNIndexDef;
class TSKNTableData;
class TStream;

class TSKNBaseConstraintManager {
public:
    // An empty definition list.
    explicit TSKNBaseConstraintManager(TSKNTableData* TableData);
    ~TSKNBaseConstraintManager();
    TSKNBaseConstraintManager(const TSKNBaseConstraintManager&) = delete;
    TSKNBaseConstraintManager& operator=(const TSKNBaseConstraintManager&) = delete;

    void LoadMetadata(TStream& Stream);
    void SaveMetadata(TStream& Stream) const;

    // Checks the record in NewRecordBuffer (memory layout) against every constraint in list
    // order; true when all hold. The first violation raises its error with RaiseException,
    // else the answer is false; a broken definition (a missing field, a foreign key) always
    // raises. Primary-key and unique constraints, and unique indexes without a constraint, are
    // checked only with CheckUniqueIndexes. OldRecordBuffer is the record before an update.
    // With KeysWithNullsRepeat a record whose key of a primary or unique index holds a null
    // is never a duplicate: the records of a table carried into a new structure of it stand
    // as they stood, and building a unique index over stored records lets such keys repeat.
    bool CheckConstraints(int32_t SessionID, const uint8_t* NewRecordBuffer,
                          const uint8_t* OldRecordBuffer, bool ToInsert,
                          const TSKNPageItemID& CurrentRecordID, bool RaiseException,
                          bool CheckUniqueIndexes, bool KeysWithNullsRepeat = false);
    // Resolves the definition's index and column names to object IDs.
    void LinkObjectId(TSKNConstraintDef& ConstraintDef);
    void LinkObjectIds();
    // Names every unnamed not-null and check definition "$C_NotNull$Table$Column" (or
    // "$C_Check$..."), followed by a random number while that name is taken.
    void FillConstraintAutoNames();
    // Adds and links the primary-key or unique constraint a primary or unique index stands
    // for; nothing for another index. A constraint that cannot be linked is not kept.
    void AddConstraintFromIndex(const TSKNIndexDef& IndexDef);
    // Deletes the first primary-key or unique definition of that index.
    void DeleteConstraintForIndexID(int32_t IndexObjectID);

    TSKNConstraintDefs& ConstraintDefs() const { return *FConstraintDefs; }
    // The definitions become a copy of Value.
    void SetConstraintDefs(const TSKNConstraintDefs& Value);
    TSKNTableData* TableData() const { return FTableData; }

private:
    // The field of the table with that object ID and its number; NotFoundCode when none.
    const TSKNFieldDef& FieldByObjectID(int32_t ObjectID, int32_t NotFoundCode,
                                        int32_t& FieldNo) const;
    // The duplicate test of every unique or primary index no constraint stands for.
    bool CheckIndexesWithoutConstraint(int32_t SessionID, const uint8_t* NewRecordBuffer,
                                       const uint8_t* OldRecordBuffer, bool ToInsert,
                                       const TSKNPageItemID& CurrentRecordID, bool RaiseException,
                                       bool KeysWithNullsRepeat);
    // Whether a column of the key the index's definition names is null in RecordBuffer.
    bool IndexKeyHoldsNull(int32_t IndexObjectID, const uint8_t* RecordBuffer) const;

    std::unique_ptr<TSKNConstraintDefs> FConstraintDefs;
    TSKNTableData* FTableData = nullptr;
};
