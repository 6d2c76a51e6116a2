// The index manager of one table: the table's index definitions and the index objects open on
// them. It creates, builds, opens, closes, empties and drops indexes, makes temporary indexes
// on demand, keeps every index in step with inserted, changed and deleted records and
// rebuilds temporary indexes that fell behind the table.
// Invariants: a definition stays only when its index was built (a failed build removes it);
// at most one open index object per definition; the manager has no lock of its own, every
// caller holds the table object's Lock. The manager is also the table as its indexes' keys see
// it: the fields, the record size and the stored records of its table object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/index.h"
#include "engine/storage/btree/keys.h"

class TSKNCursor;
class TSKNFieldDefs;
class TSKNIndexDef;
class TSKNIndexDefs;
class TSKNIndexPositionCache;
class TSKNPageManager;
class TSKNTableData;
class TStream;
class TStrings;

// The prefix of a temporary index's name; a braced GUID follows it.
inline constexpr const char* SKNTemporaryIndexPrefix = "TEMPORARY_INDEX_";

// Whether a temporary index whose first columns a stored index of the table already orders
// (the same columns, case rules and indexed sizes, of numbers, dates or times, every direction
// the same or every one turned) is filled along that index, a run of records of equal values
// of those columns at a time, as far as its reader has come (on by default): a reader of the
// first rows reads those rows, not the table. Anything else done with such an index (a search,
// a record number, the last row, a change of the table) fills it whole first. Off, the index
// is built from every record at once; the tests compare the two.
// SKNTemporaryIndexesGrownAlongPrefix counts the indexes made the first way.
void SKNSetTemporaryIndexesGrowAlongPrefix(bool Value);
int64_t SKNTemporaryIndexesGrownAlongPrefix();

class TSKNBaseIndexManager : public TSKNIndexOwner, public TSKNKeyTable {
public:
    // The page store is the table object's; TempPageManager serves temporary indexes.
    TSKNBaseIndexManager(TSKNTableData* TableData, TSKNPageManager* TempPageManager);
    // Closes every open index, then frees the definitions.
    ~TSKNBaseIndexManager() override;

    virtual void LoadMetadata(TStream& Stream);
    virtual void SaveMetadata(TStream& Stream);
    // The definitions become a copy of aIndexDefs.
    virtual void CreateIndexDefs(const TSKNIndexDefs& aIndexDefs);

    TSKNPageManager* GetPageManager(const TSKNIndex& Index) override;
    TSKNKeyTable* GetKeyTable() override { return this; }

    // The table object's field definitions (nullptr without a field manager), its memory record
    // size, and a record read from its record store (grrError without one).
    const TSKNFieldDefs* KeyFieldDefs() const override;
    int32_t KeyRecordBufferSize() const override;
    void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo) override;
    bool KeyTableState(int32_t& State) const override;

    // The open index of that object ID, nullptr when it is not open. An index filled along
    // another one is filled whole first.
    TSKNIndex* FindOpenIndex(int32_t IndexID);
    // The open index, opened from its definition when needed: 20018 for an unknown ID. An index
    // filled along another one is filled whole first.
    TSKNIndex* OpenIndex(int32_t IndexID);
    // Frees the open index; nothing when it is not open.
    void CloseIndex(int32_t IndexID);
    // Gives IndexDef a new object ID, keeps a copy of it and builds the index; answers the ID.
    // With Only, the index takes the records of those IDs alone; with a Limit (not below 0),
    // the first Limit of the records in its order.
    int32_t CreateIndex(TSKNCursor* Cursor, TSKNIndexDef& IndexDef,
                        const std::vector<TSKNPageItemID>* Only = nullptr, int64_t Limit = -1);
    // Builds every defined index in order (empty with a nil cursor). A build that fails takes
    // its definition out and the others are still built; the first failure goes on after.
    void CreateIndexesByIndexDefs(TSKNCursor* Cursor);
    // Gives back the index's pages, then forgets its definition.
    void DropIndex(int32_t SessionID, int32_t IndexID);
    void DropAllIndexes(int32_t SessionID);
    void DropTemporaryIndexes(int32_t SessionID);
    // Removes every entry; the index is closed afterwards.
    void EmptyIndex(int32_t SessionID, int32_t IndexID);
    void EmptyAllIndexes(int32_t SessionID);
    // The definitions' search for an index over exactly those fields, orders and case options.
    bool IsIndexExists(const TStrings& FieldNames, const TStrings& AscDescList,
                       const TStrings& CaseSensitivityList, int32_t SessionID,
                       const TSKNFieldDefs* FieldDefs) const;
    int32_t FindIndex(const TStrings& FieldNames, const TStrings& AscDescList,
                      const TStrings& CaseSensitivityList, int32_t SessionID,
                      const TSKNFieldDefs* FieldDefs) const;
    // A new temporary index of the cursor's session over the fields, named after a new GUID,
    // built from the table's records; answers its object ID.
    int32_t CreateTemporaryIndex(TSKNCursor* Cursor, const TStrings& FieldNamesList,
                                 const TStrings& AscDescList, const TStrings& CaseSensitivityList);
    // The same as a partial index (TSKNIndexDef::Partial) holding the records of RecordIDs
    // (every record when nullptr), or with a Limit (not below 0) the first Limit of them in
    // the index's order.
    int32_t CreatePartialIndex(TSKNCursor* Cursor, const TStrings& FieldNamesList,
                               const TStrings& AscDescList, const TStrings& CaseSensitivityList,
                               const std::vector<TSKNPageItemID>* RecordIDs, int64_t Limit);
    // FindIndex's answer when there is one (IsCreated false), else a new temporary index.
    int32_t FindOrCreateIndex(TSKNCursor* Cursor, const TStrings& FieldNamesList,
                              const TStrings& AscDescList, const TStrings& CaseSensitivityList,
                              bool& IsCreated);
    // Moves in the order of the navigation's index. A record that is gone (its ID no longer
    // reads) is left from where its key in the navigation's buffer would stand.
    void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                         TSKNIndexPositionCache* IndexPositionCache, int32_t TableState);
    // Every index takes the cursor's current record; each definition's table state grows.
    // When one index fails, the entries the others took are removed again before the failure
    // goes on: every index takes the record or none does. While index builds are deferred,
    // only the table states grow.
    void InsertRecord(TSKNCursor* Cursor);
    // Inserted records stop going into the indexes, which stay empty, until
    // BuildDeferredIndexes fills them from the stored records at once. For a table that holds
    // no record and that nobody else reads until then (the caller sees to both): a unique
    // check against an empty index passes, and a read through an index finds nothing.
    void DeferIndexBuilds() { FIndexBuildsDeferred = true; }
    bool IndexBuildsDeferred() const { return FIndexBuildsDeferred; }
    // Ends the deferral and fills every index from the table's stored records, sorted and
    // built bottom up. A unique or primary index over two records of equal keys without a
    // null raises the unique violation (30320) and leaves the indexes as they stand; the
    // caller discards the table then. Keys that hold a null may repeat.
    void BuildDeferredIndexes(TSKNCursor* Cursor);
    // Around the storing of a changed record: before (true) every index gives up the entry of
    // the old values (the cursor's edit buffer), after (false) every index takes the entry of
    // the new ones; the table states grow after. Each step is done by every index or by none.
    void UpdateRecord(TSKNCursor* Cursor, bool BeforeNewRecordIsStored);
    // After an update that failed once the old entries were given up, and once the record
    // store holds the old record again: every index takes the old values' entry back.
    void RestoreUpdatedEntries(TSKNCursor* Cursor);
    // Re-reads the stored record by the cursor's CurrentRecordID into its current record
    // buffer, so the entries go with their stored keys; nothing when it cannot be read. A
    // cursor whose buffer holds the stored record (BufferAsStored) is not read again.
    void DeleteRecord(TSKNCursor* Cursor);
    // Rebuilds every temporary index whose table state lags the record manager's; IsChanged
    // tells whether any was. Nothing while a synchronisation is already running.
    void SynchronizeTemporaryIndexes(TSKNCursor* Cursor, bool& IsChanged);
    // Every temporary index is taken as lagging the record manager, so the next
    // synchronisation rebuilds it whatever the table state reads.
    void OutdateTemporaryIndexes();
    // Every stored unique or primary index (only IndexID's, unless -1) is read through for
    // keys without a null that repeat (a unique index built over stored records takes them as
    // they stand), and its definition and its open index's note what was found, so no seek
    // takes such an index for one that finds one record a key. For a table opened from its
    // file. Known answers for an index what an earlier read found (true: known, Repeat set),
    // and is not read then; Found hears each answer read. ReadUnknown false reads nothing: an
    // index Known does not answer for is marked unknown (TSKNIndexDef::KeysRepeatKnown), to be
    // read when a seek first asks.
    using TKnownKeysRepeat = std::function<bool(const TSKNIndexDef& Def, bool& Repeat)>;
    using TFoundKeysRepeat = std::function<void(const TSKNIndexDef& Def, bool Repeat)>;
    void FindRepeatedKeys(int32_t SessionID, const TKnownKeysRepeat& Known = nullptr,
                          const TFoundKeysRepeat& Found = nullptr, int32_t IndexID = -1,
                          bool ReadUnknown = true);
    // Every index column of the field (compared lower-cased) takes the new name.
    void RenameField(const std::string& FieldName, const std::string& NewFieldName);

    TSKNTableData* TableData() const { return FTableData; }
    TSKNIndexDefs& IndexDefs() const { return *FIndexDefs; }
    TSKNPageManager* PageManager() const { return FPageManager; }
    TSKNPageManager* TemporaryPageManager() const { return FTemporaryPageManager; }
    int32_t OpenIndexCount() const { return static_cast<int32_t>(FOpenIndexList.size()); }

protected:
    // A new index object of the definition's kind: a B-tree record index for itBTree, 30642
    // for any other type.
    virtual std::unique_ptr<TSKNIndex> CreateIndexObject(const TSKNIndexDef& IndexDef);

private:
    // Builds the index of Def through a transient index object and copies the definition,
    // now holding its root page, over the stored one. On failure the stored definition is
    // removed and the error goes on.
    // With Only or a Limit, as CreateIndex.
    void BuildIndex(TSKNCursor* Cursor, TSKNIndexDef& Def,
                    const std::vector<TSKNPageItemID>* Only = nullptr, int64_t Limit = -1);
    // A temporary index's definition over the fields for the cursor's session.
    void MakeTemporaryDef(TSKNIndexDef& Def, TSKNCursor* Cursor, const TStrings& FieldNamesList,
                          const TStrings& AscDescList, const TStrings& CaseSensitivityList);
    void DeleteIndexDef(int32_t IndexID);
    // Change on the open index of every definition, in order; then, when the table changed,
    // one more table state for the definition, and the index's root page in any case. When a
    // change fails, Undo runs on the indexes already changed, last first, and the failure
    // goes on.
    template <typename TChange, typename TUndo>
    void ChangeEveryIndex(bool TableChanged, TChange Change, TUndo Undo);
    // The stored definition takes the root page the open index now has.
    void TakeRootPage(TSKNIndexDef& Def, const TSKNIndex& Index);
    int32_t RecordTableState() const;

    // A temporary index filled along a stored one (see SKNSetTemporaryIndexesGrowAlongPrefix):
    // the stored index is walked (backwards when Backward) from the record Last it took last.
    struct TGrowth {
        int32_t AlongID = -1;
        int32_t KeyColumns = 0;
        bool Backward = false;
        bool Started = false;
        int32_t SessionID = 0;
        TSKNPageItemID Last;
        int64_t Taken = 0;
        int64_t NextBatch = 0;
    };
    // The stored index along which a temporary index of Def can be filled, or -1.
    int32_t IndexToGrowAlong(const TSKNIndexDef& Def, bool& Backward, int32_t& KeyColumns) const;
    // The growing index takes the next whole runs of records, at least AtLeast records (every
    // record left when negative); answers whether any record was left to take. The index
    // filled whole is no longer growing.
    bool Grow(int32_t IndexID, int64_t AtLeast);
    // The index, when it is growing, is built whole from the stored records; every growing
    // index.
    void FinishGrowth(int32_t IndexID);
    void FinishEveryGrowth();
    // The growing index is dropped or made again: no record is to be added to it.
    void ForgetGrowth(int32_t IndexID) { FGrowths.erase(IndexID); }
    // The open index as it stands, growing or not.
    TSKNIndex* OpenIndexAsItStands(int32_t IndexID);
    // GetRecordBuffer's step through the index as it stands.
    void StepThroughIndex(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                          TSKNIndexPositionCache* IndexPositionCache, int32_t TableState);

    TSKNTableData* FTableData = nullptr;
    std::unique_ptr<TSKNIndexDefs> FIndexDefs;
    std::vector<std::unique_ptr<TSKNIndex>> FOpenIndexList;
    TSKNPageManager* FPageManager = nullptr;
    TSKNPageManager* FTemporaryPageManager = nullptr;
    bool FSynchronizingTemporaryIndexes = false;
    bool FIndexBuildsDeferred = false;
    std::map<int32_t, TGrowth> FGrowths;
};
