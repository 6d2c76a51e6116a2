// Index definitions: an index's kind, flags, B-tree root and columns (field name, order,
// case setting, indexed size of a text), the list of them and the search for an index that
// serves a requested key. A session's temporary index lives in the list but is never saved;
// a loaded index is never temporary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/core/metadata.h"

class TStrings;
class TSKNFieldDefs;

enum TSKNIndexType : uint8_t { itBTree = 0, itAnotherOne = 1 };

// The indexed size of a text column that AssignByNames gives.
inline constexpr int32_t SKNDefaultMaxIndexedSize = 20;

class TSKNIndexColumn {
public:
    // Name length byte, the name, Descending, CaseInsensitive, MaxIndexedSize. A name longer
    // than 255 characters does not fit and raises 10354; a negative indexed size raises 20169
    // (and 20168 when read).
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream);

    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(std::string_view Value) { FFieldName = std::string(Value); }
    bool Descending() const { return FDescending; }
    void SetDescending(bool Value) { FDescending = Value; }
    bool CaseInsensitive() const { return FCaseInsensitive; }
    void SetCaseInsensitive(bool Value) { FCaseInsensitive = Value; }
    int32_t MaxIndexedSize() const { return FMaxIndexedSize; }
    void SetMaxIndexedSize(int32_t Value) { FMaxIndexedSize = Value; }

    static constexpr int32_t MinStoredSize = 7;

private:
    std::string FFieldName;
    bool FDescending = false;
    bool FCaseInsensitive = false;
    int32_t FMaxIndexedSize = 0;
};

class TSKNIndexDef : public TSKNMetaObjectDef {
public:
    // Copies the head, the type, flags, root page, temporary state, session, table state,
    // rebuild flag and every column.
    void Assign(const TSKNMetaObjectDef& Source) override;
    // Loading clears Temporary; session, table state and rebuild flag are not stored.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;

    // One column per name: descending when its order entry is "DESC", case-insensitive when
    // its case entry is "NO_CASE", indexed size 20. Lists of different lengths raise 10278
    // (names against orders) or 10279 (names against case entries).
    void AssignByNames(const TStrings& FieldNames, const TStrings& AscDescList,
                       const TStrings& CaseSensitivityList);

    TSKNIndexType IndexType() const { return FIndexType; }
    void SetIndexType(TSKNIndexType Value) { FIndexType = Value; }
    int32_t ColumnCount() const { return static_cast<int32_t>(FIndexColumns.size()); }
    // New columns are empty and go at the end; surplus ones are freed.
    // REQUIRES: Value >= 0.
    void SetColumnCount(int32_t Value);
    // REQUIRES: 0 <= Index < ColumnCount().
    TSKNIndexColumn* GetIndexColumn(int32_t Index) const;
    bool Unique() const { return FUnique; }
    void SetUnique(bool Value) { FUnique = Value; }
    bool Primary() const { return FPrimary; }
    void SetPrimary(bool Value) { FPrimary = Value; }
    // The B-tree's root page; -1 when there is none.
    int32_t RootPageNo() const { return FRootPageNo; }
    void SetRootPageNo(int32_t Value) { FRootPageNo = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    // The session of a temporary index; -1 when none.
    int32_t SessionID() const { return FSessionID; }
    void SetSessionID(int32_t Value) { FSessionID = Value; }
    int32_t TableState() const { return FTableState; }
    void SetTableState(int32_t Value) { FTableState = Value; }
    bool NeedRebuild() const { return FNeedRebuild; }
    void SetNeedRebuild(bool Value) { FNeedRebuild = Value; }
    // A temporary index made for one view of the table: it holds the records the view showed
    // when it was made and every record added or changed since, not necessarily the others.
    // Only the view it was made for reads it (no search for an index takes it), and a change
    // of a record it does not hold adds the record rather than failing.
    bool Partial() const { return FPartial; }
    void SetPartial(bool Value) { FPartial = Value; }
    // Whether two entries of this unique or primary index hold one whole key without a null:
    // a unique index built over stored records takes them as they stand. Found when the index
    // is built, and for a table opened from its file when a seek that trusts one record a key
    // first asks (KeysRepeatKnown false until then); never stored.
    bool KeysRepeat() const { return FKeysRepeat; }
    bool KeysRepeatKnown() const { return FKeysRepeatKnown; }
    void SetKeysRepeat(bool Value) {
        FKeysRepeat = Value;
        FKeysRepeatKnown = true;
    }
    void ForgetKeysRepeat() {
        FKeysRepeat = false;
        FKeysRepeatKnown = false;
    }
    // Whether a seek of a whole key without a null finds one record at most: a unique or
    // primary index whose keys were read and not found repeating.
    bool OneRecordPerKey() const {
        return (FUnique || FPrimary) && FKeysRepeatKnown && !FKeysRepeat;
    }
    // Whether a seek asks whether this index's keys repeat before it trusts one record a key.
    bool KeysRepeatUnknown() const {
        return (FUnique || FPrimary) && !FKeysRepeatKnown && !FTemporary;
    }

    static constexpr int32_t MinStoredSize = TSKNMetaObjectDef::MinStoredSize + 11;

private:
    TSKNIndexType FIndexType = itBTree;
    std::vector<std::unique_ptr<TSKNIndexColumn>> FIndexColumns;
    bool FUnique = false;
    bool FPrimary = false;
    int32_t FRootPageNo = -1;
    bool FTemporary = false;
    int32_t FSessionID = -1;
    int32_t FTableState = 0;
    bool FNeedRebuild = false;
    bool FPartial = false;
    bool FKeysRepeat = false;
    bool FKeysRepeatKnown = true;
};

class TSKNIndexDefs : public TSKNMetaObjectDefs {
public:
    // Saves the count of the indexes that are not temporary, then each of them in order.
    void SaveToStream(TStream& Stream) const override;

    TSKNIndexDef* AddCreated() { return static_cast<TSKNIndexDef*>(InternalAddCreated()); }
    TSKNIndexDef* GetIndexDef(int32_t Index) const {
        return static_cast<TSKNIndexDef*>(GetDef(Index));
    }
    // Frees the definition at Index and puts Value in its place.
    void SetIndexDef(int32_t Index, std::unique_ptr<TSKNIndexDef> Value) {
        SetDef(Index, std::move(Value));
    }
    TSKNIndexDef* GetIndexDefByName(std::string_view Name) const {
        return static_cast<TSKNIndexDef*>(GetDefByName(Name));
    }

    // The object ID of the first index (in list order) whose leading columns serve the
    // requested key, -1 when there is none. An index with fewer columns than names, or a
    // temporary index of another session, never serves. Per position: the names are equal
    // ignoring case; an order entry "ASC" needs an ascending column and "DESC" a descending
    // one; a case entry "CASE" needs a case-sensitive column when the field (looked up in
    // FieldDefs) is a text, and "NO_CASE" a case-insensitive one. A missing list raises 10389,
    // 10390 or 10391; lists of different lengths 10276 or 10277.
    int32_t FindIndex(const TStrings* FieldNames, const TStrings* AscDescList,
                      const TStrings* CaseSensitivityList, int32_t SessionID,
                      const TSKNFieldDefs* FieldDefs) const;
    bool IsIndexExists(const TStrings* FieldNames, const TStrings* AscDescList,
                       const TStrings* CaseSensitivityList, int32_t SessionID,
                       const TSKNFieldDefs* FieldDefs) const {
        return FindIndex(FieldNames, AscDescList, CaseSensitivityList, SessionID, FieldDefs) >= 0;
    }

    const char* ClassName() const override { return "TSKNIndexDefs"; }

protected:
    std::unique_ptr<TSKNMetaObjectDef> CreateDef() const override;
    bool IsOwnKind(const TSKNMetaObjectDef& Def) const override;
    int32_t MinStoredDefSize() const override { return TSKNIndexDef::MinStoredSize; }
};
