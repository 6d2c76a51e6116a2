// The components' extended field and index definitions, which carry everything a user of the
// table component may set (engine types, sizes, defaults, ranges, autoincrement settings, BLOB
// storage, per-field index order and case, indexed sizes), and the conversions between them, the
// dataset layer's definitions (TFieldDefs, TIndexDefs) and the engine's (TSKNFieldDefs,
// TSKNIndexDefs, TSKNConstraintDefs).
// Names in the extended and the dataset layer's definitions are the dataset layer's UTF-8 text;
// the engine's are ANSI text of at most 255 characters. The conversions change the encoding at
// that boundary, so a name that is plain ASCII passes unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/core/compression_settings.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_constraints.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/db_types.h"

class TFieldDefs;
class TIndexDefs;
class TStrings;
class TSKNIndexDef;
class TSKNIndexDefs;
class TSKNConstraintDefs;

// The BLOB compression a component offers; the numbers are the engine's.
enum TCompressionAlgorithm : uint8_t { caNone = 0, caZLIB = 1, caBZIP = 2, caPPM = 3 };

class TSKNAdvFieldDef {
public:
    TSKNAdvFieldDef() = default;
    TSKNAdvFieldDef(const TSKNAdvFieldDef&) = delete;
    TSKNAdvFieldDef& operator=(const TSKNAdvFieldDef&) = delete;

    // Copies every member; the three values become copies of their own.
    void Assign(const TSKNAdvFieldDef& Source);

    std::string Name;
    // The engine field's object ID once read from a table, else -1.
    int32_t ObjectID = -1;
    TSKNAdvancedFieldType DataType = aftUnknown;
    bool Required = false;
    int32_t Size = 0;
    TSKNVariant DefaultValue;
    TSKNVariant MinValue;
    TSKNVariant MaxValue;
    int64_t AutoincIncrement = 1;
    int64_t AutoincInitialValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
    TCompressionAlgorithm BLOBCompressionAlgorithm = caNone;
    uint8_t BLOBCompressionMode = 0;
    int32_t BLOBBlockSize = SKNDefaultBLOBBlockSize;
};

class TSKNAdvIndexDef {
public:
    TSKNAdvIndexDef() = default;
    TSKNAdvIndexDef(const TSKNAdvIndexDef&) = delete;
    TSKNAdvIndexDef& operator=(const TSKNAdvIndexDef&) = delete;

    void Assign(const TSKNAdvIndexDef& ASource);

    std::string Name;
    // Field lists: names separated by ";" or ",".
    std::string Fields;
    std::string DescFields;
    std::string CaseInsFields;
    TIndexOptions Options;
    // One indexed size per field of Fields, separated like the fields; empty: 20 each.
    std::string MaxIndexedSizes;
    bool Temporary = false;
};

// An ordered list that owns its definitions.
template <class TDef>
class TSKNAdvDefList {
public:
    TSKNAdvDefList() = default;
    TSKNAdvDefList(const TSKNAdvDefList&) = delete;
    TSKNAdvDefList& operator=(const TSKNAdvDefList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FDefsList.size()); }
    // REQUIRES: 0 <= Index < Count().
    TDef* GetDef(int32_t Index) const { return FDefsList.at(static_cast<size_t>(Index)).get(); }
    // Frees the definition at Index and puts Value in its place.
    // REQUIRES: 0 <= Index < Count(); Value is not nullptr.
    void SetDef(int32_t Index, std::unique_ptr<TDef> Value) {
        FDefsList.at(static_cast<size_t>(Index)) = std::move(Value);
    }
    void Clear() { FDefsList.clear(); }

protected:
    TDef* Append() { return FDefsList.emplace_back(std::make_unique<TDef>()).get(); }
    // The position of the first definition whose name Matches accepts, -1 when none.
    template <class TMatches>
    int32_t IndexOfName(TMatches Matches) const {
        for (size_t i = 0; i < FDefsList.size(); ++i)
            if (Matches(FDefsList[i]->Name)) return static_cast<int32_t>(i);
        return -1;
    }
    void Delete(int32_t Index) { FDefsList.erase(FDefsList.begin() + Index); }

    std::vector<std::unique_ptr<TDef>> FDefsList;
};

class TSKNAdvFieldDefs : public TSKNAdvDefList<TSKNAdvFieldDef> {
public:
    // Appends a new definition and answers it.
    TSKNAdvFieldDef* AddFieldDef() { return Append(); }
    TSKNAdvFieldDef* Add(const std::string& Name, TSKNAdvancedFieldType DataType, int32_t Size = 0,
                         bool Required = false,
                         TCompressionAlgorithm BLOBCompressionAlgorithm = caNone,
                         uint8_t BLOBCompressionMode = 0);
    // Names compared ignoring case as the ANSI code page has it (both converted to it first);
    // 30349 "Field '%s' not found" when absent.
    void DeleteFieldDef(const std::string& FieldName);
    // Names compared ignoring the case of ASCII letters only; nullptr when absent.
    TSKNAdvFieldDef* Find(const std::string& Name) const;
    // Clears the list, then appends a copy of each source definition.
    void Assign(const TSKNAdvFieldDefs& Source);
};

// How the extended index definitions reach their dataset: the dataset component implements it.
class TSKNAdvIndexDefsDataSet {
public:
    // Fills the dataset's index definitions when they are out of date.
    virtual void UpdateIndexDefs() = 0;

protected:
    ~TSKNAdvIndexDefsDataSet() = default;
};

class TSKNAdvIndexDefs : public TSKNAdvDefList<TSKNAdvIndexDef> {
public:
    // ADataSet, the owning dataset, may be nullptr; it outlives the list.
    explicit TSKNAdvIndexDefs(TSKNAdvIndexDefsDataSet* ADataSet = nullptr) : FDataset(ADataSet) {}

    TSKNAdvIndexDef* AddIndexDef() { return Append(); }
    TSKNAdvIndexDef* Add(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                         bool Temporary = false, const std::string& DescFields = "",
                         const std::string& CaseInsFields = "",
                         const std::string& MaxIndexedSizes = "");
    // Names compared ignoring case by the locale's case mapping; 20190 "Index '%s' not found"
    // when absent.
    void DeleteIndexDef(const std::string& IndexName);
    TSKNAdvIndexDef* Find(const std::string& Name) const;
    // Asks the owning dataset to update its index definitions (nothing without one).
    void Update();
    // Clears the list, then appends a copy of each source definition; SkipTemporaryIndexes
    // leaves out those flagged Temporary and those whose upper-cased name contains "TEMPORARY".
    void Assign(const TSKNAdvIndexDefs& Source, bool SkipTemporaryIndexes);

    TSKNAdvIndexDefsDataSet* DataSet() const { return FDataset; }

private:
    TSKNAdvIndexDefsDataSet* FDataset;
};

// ---- Names -----------------------------------------------------------------------------------

// A name of the dataset layer (UTF-8) as the engine keeps it: in the code page, at most 255
// characters.
std::string EngineName(const std::string& Name);
// Whether Name is all ASCII, so the engine keeps it as written.
bool IsAsciiName(std::string_view Name);
// Raises 20003 when Name (UTF-8) holds a character the code page lacks: the engine keeps a
// column's or an index's name in the code page, where the character would read as "?", so the
// name would be kept as another one.
void CheckNameFitsCodePage(const std::string& Name);
// A column's or an index's name as the engine keeps it (ANSI, at most 255 characters), once
// CheckNameFitsCodePage passed it.
std::string CheckedEngineName(const std::string& Name);

// ---- Field definitions ----------------------------------------------------------------------

// Engine definitions with each dataset definition's name, type and size; 30289 for a dataset
// type the engine has no column type for.
void FieldDefsToEngineFieldDefs(const TFieldDefs& FieldDefs, TSKNFieldDefs& EngineFieldDefs);
void AdvFieldDefsToFieldDefs(const TSKNAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs);
void FieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TSKNAdvFieldDefs& AdvFieldDefs);
// The engine field definitions and constraints of a table to be made: every field with its
// settings (a block size of 0 or less: the default); unless the table is Temporary, a
// not-null constraint per required field and a check constraint per field with a range; then
// the constraint of each primary or unique index of EngineIndexDefs (IndexDefToConstraintDef,
// which the engine's constraint manager uses too).
void AdvFieldDefsToEngineDefs(const TSKNAdvFieldDefs& AdvFieldDefs, TSKNFieldDefs& EngineFieldDefs,
                              const TSKNIndexDefs& EngineIndexDefs, bool Temporary,
                              TSKNConstraintDefs& ConstraintDefs);
// The extended definitions of a table that was read: one per visible field, with Required and
// the ranges from the not-null and check constraints, whose columns are looked up by object ID
// among all the table's fields (FieldDefs): 30032 or 30031 "Field #%d not found" when absent.
// A foreign key raises 30039.
void EngineDefsToAdvFieldDefs(const TSKNFieldDefs& VisibleFieldDefs, const TSKNFieldDefs& FieldDefs,
                              const TSKNConstraintDefs& ConstraintDefs,
                              TSKNAdvFieldDefs& AdvFieldDefs);
// One dataset definition per visible field, sized for string and bytes types; a not-null
// constraint on a visible field makes it required unless it is an autoincrement.
void EngineFieldDefsToFieldDefs(const TSKNFieldDefs& VisibleFieldDefs,
                                const TSKNConstraintDefs& ConstraintDefs, TFieldDefs& FieldDefs);
// Whether FieldDefs are what EngineFieldDefsToFieldDefs would make of these definitions: the
// same names, types, sizes, numbers and required flags, in the same order.
bool FieldDefsShowEngineFieldDefs(const TSKNFieldDefs& VisibleFieldDefs,
                                  const TSKNConstraintDefs& ConstraintDefs,
                                  const TFieldDefs& FieldDefs);
// Whether FieldDefs holds a definition of that name, compared after the locale's upper-casing.
bool FieldDefExists(const TFieldDefs& FieldDefs, const std::string& Name);
TCompressionAlgorithm EngineToComponentCompression(TSKNCompressionAlgorithm Algorithm);

// ---- Index definitions ----------------------------------------------------------------------

// Clears List and fills it with the names of a field list separated by ";" or ",".
void SplitFieldList(TStrings& List, const std::string& Text);
// Makes IndexDef a B-tree index over Fields, each a field of FieldDefs (ignoring case):
// 20048 for an empty name, 20049 for an empty field list, 20050 for an unknown field. A column
// is descending when DescFields lists it, or when Options holds ixDescending and DescFields is
// empty; case-insensitive likewise with CaseInsFields and ixCaseInsensitive; its indexed size
// is the entry of MaxIndexedSizes at its position when there is a non-empty one (30810 when it
// is no number), else 20.
void BuildIndexDef(TSKNIndexDef& IndexDef, const std::string& Name, const std::string& Fields,
                   const TFieldDefs& FieldDefs, const std::string& MaxIndexedSizes,
                   const std::string& CaseInsFields, const std::string& DescFields, bool Temporary,
                   TIndexOptions Options);
void AdvIndexDefToIndexDef(const TSKNAdvIndexDef& AdvIndexDef, TSKNIndexDef& IndexDef,
                           const TFieldDefs& FieldDefs);
// Dataset definitions; ixDescending is added when the descending list is the field list itself
// (both trimmed, ignoring case), ixCaseInsensitive likewise.
void AdvIndexDefsToIndexDefs(const TSKNAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs);
void IndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TSKNAdvIndexDefs& AdvIndexDefs);
void AdvIndexDefsToEngineIndexDefs(const TSKNAdvIndexDefs& AdvIndexDefs,
                                   TSKNIndexDefs& EngineIndexDefs, const TFieldDefs& FieldDefs);
void EngineIndexDefToAdvIndexDef(const TSKNIndexDef& IndexDef, TSKNAdvIndexDef& AdvIndexDef);
void EngineIndexDefsToAdvIndexDefs(const TSKNIndexDefs& IndexDefs, TSKNAdvIndexDefs& AdvIndexDefs);
