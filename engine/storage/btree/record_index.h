// The B-tree record index: the index kind of every index definition of a table. Its tree's leaf
// entries pair the short key of a record with the record's 6-byte identifier, ordered by key and
// then by identifier, so equal keys stand in ascending identifier order. Record numbers count
// entries in that order from 1. The root page number lives in the index's definition (-1: no
// tree yet); pages come from the page store the owner gives for the index and are held only for
// the length of one call. The key reference's search state (compared column count, partial
// compare lengths) is set for one search and always set back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/storage/btree/index.h"
#include "engine/storage/btree/keys.h"

class TSKNBTreePage;
class TSKNPageManager;

// Whether a removal takes its entry from the leaf of the index's last removal, where that is
// sound (on by default). Off, every removal descends from the root; the tests compare the two.
void SKNSetRememberedLeafRemovals(bool Value);
// How many removals taken from the remembered leaf (engine/sql/fast_paths.h).
int64_t SKNRememberedLeafRemovalsRuns();
// Whether an INSERT's key past every key of the tree is checked for uniqueness and entered in
// the last leaf of the index's last insert, where that is sound (on by default). Off, both
// descend from the root; the tests compare the two.
void SKNSetRememberedLeafInserts(bool Value);
// How many inserts entered in the remembered leaf (engine/sql/fast_paths.h).
int64_t SKNRememberedLeafInsertsRuns();
// Whether a step through an index of a store held in memory reads the entry of a leaf it read
// before straight from the store's block, while neither the store's pages nor the table's
// records changed since (on by default). Off, every step fetches and checks its leaf again;
// the tests compare the two.
void SKNSetResidentLeafReads(bool Value);
// How many entries read straight from the store's block (engine/sql/fast_paths.h).
int64_t SKNResidentLeafReadsRuns();
// Whether a step through an index whose navigation asks for it (TSKNNavigationInfo's
// KeyReadFields) makes the record from the entry's key when the key holds whole every field
// asked for, instead of reading the stored record (on by default). Off, the record is always
// read; the tests compare the two. SKNRecordsMadeFromIndexKeys counts the records made so.
void SKNSetRecordsReadFromIndexKeys(bool Value);
int64_t SKNRecordsMadeFromIndexKeys();
// Whether a search by a condition goes down the tree level by level to the first leaf its
// nodes offer and reads the record found from that leaf while it holds it (on by default).
// Off, the search goes through the page controllers, level by level in calls, and the record
// is read from the leaf fetched again; the tests compare the two.
void SKNSetDirectIndexDescents(bool Value);
// How many searches that went down directly (engine/sql/fast_paths.h).
int64_t SKNDirectIndexDescentsRuns();
// Whether the index keeps the search state of its last finished search for the next one
// rather than freeing it and making another (on by default). Off, every search makes its own;
// the tests compare the two.
void SKNSetKeptSearchInfos(bool Value);
// How many searches that took the kept search state (engine/sql/fast_paths.h).
int64_t SKNKeptSearchInfosRuns();

// The most bytes the entries of one index build from stored records are gathered in before
// they are sorted and built into the tree bottom up (64 MiB by default); a table with more
// entries has them go into the tree one by one. Tests set a small one to take that way.
void SKNSetIndexBuildGatherLimit(size_t Bytes);
size_t SKNIndexBuildGatherLimit();
// How many entries the builds of indexes from stored records have put in their trees so far in
// this process (for tests).
int64_t SKNIndexBuildEntries();
// The most bytes the gathered entries of indexes filled together from one walk over a table's
// records take (32 MiB by default): the deferred builds of a new table's indexes fill those that
// follow one another together while their entries fit. Tests set a small one.
void SKNSetIndexBuildsTogetherLimit(size_t Bytes);
size_t SKNIndexBuildsTogetherLimit();
// Whether indexes filled together (FillTogetherFromStoredRecords) gather, for a key cut short,
// each entry's full key apart from the entry with each text only as long as it is (on by
// default): a text indexed by its first letters then takes about its own length, not its
// field's size.
// Off, each entry holds its full key whole; the tests compare the two.
void SKNSetIndexBuildFullKeysApart(bool Apart);
bool SKNIndexBuildFullKeysApart();
// How many builds that gathered full keys apart (engine/sql/fast_paths.h).
int64_t SKNIndexBuildFullKeysApartRuns();
// How many parts the sort of a build's gathered entries is split into, each part sorted on a
// thread of its own before they are merged: 0 (the default) is as many as the processors the
// process may run on (at most 8) for a build of 16384 entries or more, else one; a number above
// 0 is used for every build (tests). SKNIndexBuildSortsInParts counts the sorts so split.
void SKNSetIndexBuildSortParts(int Parts);
int SKNIndexBuildSortParts();
int64_t SKNIndexBuildSortsInParts();
// How many walks over every stored record of a table those builds have taken so far in this
// process (for tests): indexes filled together share one.
int64_t SKNIndexBuildRecordPasses();

// Whether the first step of a range that is the whole key of a unique index leaves the search
// for the range's last position to a second step (on by default): the one entry such a key
// finds is the first, and most such searches stop there. Off, the end is always found first;
// the tests compare the two.
extern std::atomic<bool> SKNUniqueKeyEndDeferred;
// How many first steps that left the end to the next (engine/sql/fast_paths.h).
int64_t SKNUniqueKeyEndDeferredRuns();
// Whether a seek begun in the leaf of a cursor's last position, where the entry next to that
// position on the key's side does not settle it, first tests the leaf's entry at the far end on
// that side (on by default): a key that lies beyond it lies in another leaf, which the seek then
// goes down from the root to find without halving this one first. Off, the leaf is halved before
// the seek finds out; the tests compare the two.
void SKNSetLeafSeeksTestFarEnd(bool Value);
// How many seeks that left a leaf on its far end's test (engine/sql/fast_paths.h).
int64_t SKNLeafSeeksTestFarEndRuns();

// The state of a series of FindRecord calls: the direction of its first step, whether it has
// made one, the last position of its range (once known, or EndPending while the first step
// left it to the next) and the current position.
struct TSKNBTreeSearchInfo {
    bool Direction = true;
    bool Started = false;
    bool HasEndPosition = false;
    bool EndPending = false;
    TSKNKeyPath EndPosition;
    TSKNKeyPath Position;
    // Back to the state of one made new: no step made, both paths empty.
    void Reset();
};

class TSKNBTreeRecordIndex : public TSKNIndex {
public:
    explicit TSKNBTreeRecordIndex(TSKNIndexOwner* IndexManager);

    // Refuses (30600) a key that leaves no room for two entries in a page, takes a new root
    // page and, with a cursor, enters every stored record of the table.
    void CreateIndex(TSKNCursor* Cursor, TSKNIndexDef& aIndexDef) override;
    // The same, entering only the stored records of RecordIDs (every one when nullptr), and
    // with a Limit (not below 0) only the first Limit of those in the index's order: a
    // partial index's first entries.
    void CreateIndexOver(TSKNCursor* Cursor, TSKNIndexDef& aIndexDef,
                         const std::vector<TSKNPageItemID>* RecordIDs, int64_t Limit);
    // 20119 without a tree; afterwards there is none.
    void DropIndex(int32_t SessionID) override;
    // 20120 without a tree.
    void EmptyIndex(int32_t SessionID) override;
    void OpenIndex(const TSKNIndexDef& aIndexDef) override;
    void RebuildTemporaryIndex(TSKNCursor* Cursor) override;
    // The numbers 0 .. Count-1 of Count records in memory layout, RecordSize bytes apart from
    // Records, in the order an index of KeyRef's key keeps them: records of equal keys in
    // their own order, as the index's references order them.
    static void OrderRecords(TSKNRecordKeyRef& KeyRef, const uint8_t* Records, size_t RecordSize,
                             uint32_t Count, std::vector<uint32_t>& Order);
    // The same for records RecordAt gives by their numbers, each read once (what it answers
    // may be overwritten by its next call).
    static void OrderRecords(TSKNRecordKeyRef& KeyRef,
                             const std::function<const uint8_t*(uint32_t)>& RecordAt,
                             uint32_t Count, std::vector<uint32_t>& Order);
    // How many of the first compared parts of KeyRef's full keys, up to Most, are whole 32-bit
    // values. Two full keys compare over those parts as their FullKeyPartRank do, part by part;
    // the parts after them (if compared) settle equal ranks as CompareFullKeys does.
    static int32_t RankedFullKeyParts(const TSKNRecordKeyRef& KeyRef, int32_t Most);
    // The rank of part Part (one RankedFullKeyParts counts) of a full key: a null first (0),
    // then the values in their order, the other way round for a descending part (33 bits).
    static uint64_t FullKeyPartRank(const TSKNRecordKeyRef& KeyRef, int32_t Part,
                                    const uint8_t* FullKey);
    // 20053 for grmCurrent, 20123 without a tree. The cache is used only when its index,
    // record and table state all match; an empty index or a record without an entry answers
    // grrError and changes nothing else.
    void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                         TSKNIndexPositionCache* IndexPositionCache, int32_t TableState) override;
    // 20293 without a tree.
    void GetClosestRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                TSKNIndexPositionCache* IndexPositionCache,
                                int32_t TableState) override;
    TSKNKeyPath* CreateIndexPosition() override;
    void FreeIndexPosition(TSKNKeyPath*& IndexPosition) override;
    // 20124 without a tree.
    // REQUIRES: IndexPosition is not nullptr.
    bool GetIndexPosition(int32_t SessionID, const TSKNPageItemID& RecordID,
                          const uint8_t* RecordBuffer, TSKNKeyPath* IndexPosition) override;
    // 10384 / 10385 for a nil first / second position.
    int32_t CompareRecordPositionsInIndex(const TSKNKeyPath* RecordPosition1,
                                          const TSKNKeyPath* RecordPosition2) override;
    // Exact: walks the leaves left of the record. -1 when the record has no entry.
    int64_t GetRecNoByRecordID(int32_t SessionID, const TSKNPageItemID& RecordID,
                               const uint8_t* RecordBuffer) override;
    // 20074 on an empty index, 20075 past the last record, 30740 below 1.
    TSKNPageItemID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) override;
    void ApplyDistinctToRecordBitmap(int32_t SessionID, TSKNIndexPositionBitmap& Bitmap,
                                     int32_t DistinctFieldCount) override;
    // A TSKNBTreeSearchInfo, as made new. The one freed last is kept and given out again, so
    // a search allocates nothing (see SKNSetKeptSearchInfos).
    void* CreateSearchInfo() override;
    void FreeSearchInfo(void* SearchInfo) override;
    // 20077 without search info, 20078 for a restart of a started search, 30742 without a
    // tree, 30741 for a condition without a key record or with a key column count outside the
    // index. RecordBuffer holds the current record's values when the search goes on from it.
    TSKNIndexSeek SeekKey(int32_t SessionID, const uint8_t* KeyRecordBuffer, int32_t KeyFieldCount,
                          TSKNSearchCondition Condition, TSKNKeyPath& Position,
                          TSKNPageItemID& RecordID, const TSKNKeyPath* Near) override;
    bool FindRecord(int32_t SessionID, bool Restart, bool GoForward,
                    const TSKNScanSearchCondition* StartScanCondition,
                    const TSKNScanSearchCondition* EndScanCondition, uint8_t* RecordBuffer,
                    TSKNPageItemID& RecordID, void* SearchInfo) override;
    // IndexFieldCount is held to 0 .. the index's columns.
    int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                        int32_t IndexFieldCount) override;
    // -1 for a lower bound, 1 for an upper bound, 0 otherwise; Condition2 is not looked at.
    int32_t CompareConditions(const TSKNScanSearchCondition& Condition1,
                              const TSKNScanSearchCondition& Condition2) override;
    // 20125 without a tree. Held to 0 .. TableRecordCount; a missing bound leaves that end of
    // the index open.
    int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                      const TSKNScanSearchCondition* RangeCondition1,
                                      const TSKNScanSearchCondition* RangeCondition2) override;
    // 20126 without a tree (for a unique or primary index). Two null keys are equal.
    bool CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) override;
    bool CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                         const uint8_t* NewRecordBuffer) override;
    // 20127 without a tree.
    // REQUIRES (these three): Cursor is not nullptr.
    void InsertRecord(TSKNCursor* Cursor) override;
    // The entry of a stored record, read into RecordBuffer, goes in, where no change of the
    // table's records comes with it (an index filled as it is read).
    void AddEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TSKNPageItemID& RecordID);
    // Every entry goes and the index takes every stored record again, sorted and built bottom
    // up, as a new index does.
    void RefillFromStoredRecords(int32_t SessionID);
    // 20027 when the entry is not in the tree.
    void DeleteRecord(TSKNCursor* Cursor) override;
    // The entry moves only when the key changes (EditRecordBuffer: as stored,
    // CurrentRecordBuffer: as written): removed before the new record is stored (20250 when it
    // is not in the tree), added after (30743 without a tree).
    void UpdateRecord(TSKNCursor* Cursor, bool BeforeNewRecordIsStored) override;
    int32_t GetMaxEntriesPerPage() override;
    // Follows the entry numbers alone from the root, so a path made from a bitmap number
    // works: 30744 without a tree, 30746 for an entry outside its page or a path whose length
    // is not the tree's height.
    // REQUIRES: IndexPos is not nullptr.
    void GetRecordIDByIndexPosition(int32_t SessionID, const TSKNKeyPath* IndexPos,
                                    TSKNPageItemID& RecordID) override;

    // The first or last position of the index; false when it is empty. 20121 / 20122 without
    // a tree.
    bool GetFirstPosition(int32_t SessionID, TSKNKeyPath& Path);
    bool GetLastPosition(int32_t SessionID, TSKNKeyPath& Path);
    // The step of the path within its leaf, as StepPath takes it; false, with the path
    // unchanged, where the step leaves the leaf (StepPath then walks the tree).
    static bool StepWithinLeaf(TSKNKeyPath& Path, bool Forward);
    // One entry on; false at the end. 20069 for an empty path, 20070 / 20071 for a missing
    // sibling.
    bool GoNext(int32_t SessionID, TSKNKeyPath& Path);
    bool GoPrior(int32_t SessionID, TSKNKeyPath& Path);
    // The first or last position with Restart, else one step from Path.
    bool MovePosition(int32_t SessionID, bool Restart, bool GoForward, TSKNKeyPath& Path);
    // The record identifier at the path: 20068 for an empty path, 30745 for a path whose last
    // item is no entry of a leaf.
    TSKNPageItemID GetReferenceAtPosition(int32_t SessionID, const TSKNKeyPath& Path);
    // Walks the whole tree and raises on the first fault it finds; nothing without a tree.
    void CheckIntegrity(int32_t SessionID);
    // Enters every stored record of the table into the index, which holds no entry yet: the
    // entries are gathered, sorted and built into the tree bottom up, as a new index's are.
    // A unique or primary index answers false, having taken no entry, when two records have
    // equal keys without a null (keys that hold one may repeat). 20127 without a tree.
    bool FillFromStoredRecords(int32_t SessionID);
    // Fills every one of Indexes, each holding no entry yet, as FillFromStoredRecords does,
    // from one walk over the stored records: the entries of all of them are gathered side by
    // side, then each is sorted and built in turn, its gathering given back before the next.
    // An index whose entries outgrow the gathering limit is filled on its own after the walk.
    // False, with Refused the position of the first unique or primary index whose keys
    // repeat, when one does (the indexes after it are not built); else Refused is the count.
    // REQUIRES: the indexes are of one table.
    static bool FillTogetherFromStoredRecords(int32_t SessionID,
                                              const std::vector<TSKNBTreeRecordIndex*>& Indexes,
                                              size_t& Refused);
    // The bytes the gathered entries of a build over Records records take; -1 where the
    // entries are not gathered (a key of no bytes).
    int64_t GatheredBytesFor(int64_t Records) const;
    // Whether two entries of this unique or primary index hold the same key without a null
    // (false for another index); the definition keeps the answer (KeysRepeat). Reads every
    // leaf, and the records where cut keys agree.
    bool FindRepeatedKeys(int32_t SessionID);
    // Whether a search of the range from Start to End seeks one whole key: an equality on
    // every part of the key, with no other end.
    bool SeeksOneWholeKey(const TSKNScanSearchCondition* Start,
                          const TSKNScanSearchCondition* End) const;
    // What the last build from stored records held: the entries it gathered and sorted, the
    // bytes of one gathered entry, the most bytes the gathering and its order held at once
    // and what the gathering still held when the tree was built (all 0 when it gathered
    // nothing). Entries are gathered in blocks of BuildBlockBytes; tests set a small one.
    struct TBuildFootprint {
        int64_t Entries = 0;
        int64_t EntryBytes = 0;
        int64_t PeakBytes = 0;
        int64_t LeftAfterBuild = 0;
    };
    const TBuildFootprint& LastBuild() const { return FLastBuild; }
    size_t BuildBlockBytes() const { return FBuildBlockBytes; }
    void SetBuildBlockBytes(size_t Value) { FBuildBlockBytes = Value; }

    int32_t RootPageNo() const;
    TSKNRecordKeyRef& KeyRef() { return FKeyRef; }

    // The fields FieldNos names, of the record of the entry at Path (a position a search of
    // this index reached), written into RecordBuffer from the entry's key alone as
    // TSKNRecordKeyRef::MakeRecordFromShortKey writes them, and the record's ID; false where
    // the key does not hold them whole.
    bool MakeRecordFromEntryAt(int32_t SessionID, const TSKNKeyPath& Path,
                               std::span<const int32_t> FieldNos, uint8_t* RecordBuffer,
                               TSKNPageItemID& RecordID);
    // Whether the key holds every field FieldNos names (whole or cut).
    bool KeyHoldsFields(std::span<const int32_t> FieldNos) const {
        return FKeyRef.HoldsFields(FieldNos);
    }

private:
    // Sets the key reference's search state for one search and sets it back when it goes.
    class TSearchState;
    // The entries of one build from stored records, gathered to be sorted.
    class TGathering;
    // What every build from stored records starts with: no resident leaf, no footprint, and
    // keys not yet known to repeat.
    void StartBuildFromStoredRecords();
    // Sorts the gathered entries and builds the tree (which holds no entry) from them bottom
    // up; false, with no entry taken, for a unique or primary index whose keys repeat when
    // RefuseDuplicates, else the definition notes it.
    bool BuildGathered(int32_t SessionID, TGathering& Gathering, bool RefuseDuplicates);

    TSKNPageManager* IndexPageManager();
    // Raises NativeErrorCode when the index has no tree.
    void CheckTree(int32_t NativeErrorCode) const;
    void LoadRoot(TSKNBTreePage& Root, int32_t SessionID);
    bool GetEdgePosition(int32_t SessionID, TSKNKeyPath& Path, bool First);
    // The leaf the path ends in, checked to hold the path's entry.
    void LoadPathLeaf(TSKNBTreePage& Leaf, int32_t SessionID, const TSKNKeyPath& Path);
    // A new key reference for the definition, and key buffers of its size.
    void AssignKeyRef();
    // Makes the short key of RecordBuffer into FSearchKey.
    const uint8_t* SearchKeyOf(const uint8_t* RecordBuffer);
    // Adds the record's entry (Insert) or removes it; false when there was none to remove.
    bool ChangeEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TSKNPageItemID& RecordID,
                     bool Insert);
    // Removes the entry from the leaf of the last removal, without a descent: only while the
    // store's page lists stand as they stood then (its stamp unchanged, the same session, a
    // store no other process changes), the leaf holds the entry and keeps enough entries not
    // to need a rebalance. False, with nothing changed, otherwise.
    bool RemoveInRememberedLeaf(TSKNPageManager& Store, int32_t SessionID, const uint8_t* Key,
                                const void* Reference);
    // The entry of Key and Reference in Leaf, looked for first at Guess and just before it;
    // -1 when the leaf has none.
    int32_t RemovalEntryNo(TSKNBTreePage& Leaf, int32_t SessionID, const uint8_t* Key,
                           const void* Reference, int32_t Guess);
    // Every stored record of the table, in its natural order. Keys that hold a null may
    // repeat; where two records without one have equal keys, a unique or primary index
    // answers false with RefuseDuplicates, else its definition notes that its keys repeat.
    // A refusal after the sort comes before any entry is taken.
    // With Only, the records of those IDs alone; with a Limit (not below 0), the first Limit
    // of the records in the index's order, where they can be gathered (else every one).
    bool InsertStoredRecords(int32_t SessionID, bool RefuseDuplicates,
                             const std::vector<TSKNPageItemID>* Only = nullptr, int64_t Limit = -1);
    void CreateIndexOf(TSKNCursor* Cursor, TSKNIndexDef& aIndexDef,
                       const std::vector<TSKNPageItemID>* Only, int64_t Limit);
    // Whether the index holds only some records (TSKNIndexDef::Partial).
    bool IsPartial() const;
    // Whether a column of the key is null: in a short key (its flag byte), in a record.
    bool ShortKeyHoldsNull(const uint8_t* Key) const;
    // Walks the leaves' entries in key order; of those Counts(Path, Key) takes, tells Visit(Path,
    // Repeats) whether each holds the key of the one taken before it, until Visit answers false.
    // The last key taken is kept in FKeptKey.
    template <typename TCounts, typename TVisit>
    void WalkEqualKeys(int32_t SessionID, TCounts Counts, TVisit Visit);
    bool RecordKeyHoldsNull(const uint8_t* RecordBuffer) const;
    void NoteBuildPeak(size_t Entries, size_t EntryBytes, size_t Bytes);
    // SeekKey within the leaf Near ends in, when the entry sought lies in that leaf after one
    // that does not pass (or anywhere in it, when the leaf is the root); false, with nothing
    // set, otherwise.
    bool SeekInLeafOf(int32_t SessionID, const TSKNKeyPath& Near, const uint8_t* Key,
                      TSKNSearchCondition Condition, TSKNKeyPath& Position,
                      TSKNPageItemID& RecordID);
    // The first (or last) entry of the tree that passes the condition on the key of
    // KeyRecordBuffer; false when none does.
    // With RecordID, the record of the entry found is read into it, and its leaf noted for the
    // steps after it when NoteLeaf (see ReadResidentReference).
    bool FindByCondition(int32_t SessionID, bool First, const uint8_t* KeyRecordBuffer,
                         TSKNSearchCondition Condition, TSKNKeyPath& Path,
                         TSKNPageItemID* RecordID = nullptr, bool NoteLeaf = true);
    // 30741 for a condition that cannot be searched for.
    void CheckCondition(const TSKNScanSearchCondition& Condition) const;
    bool FindScanStart(int32_t SessionID, bool Restart, bool GoForward,
                       const TSKNScanSearchCondition* StartScanCondition,
                       const uint8_t* RecordBuffer, const TSKNPageItemID& RecordID,
                       TSKNBTreeSearchInfo& Info, TSKNPageItemID* StartID, bool NoteLeaf);
    // Whether a restarted search of the range leaves finding its end to its second step: an
    // equality on the whole key (SeeksOneWholeKey) of a unique index whose keys are known not
    // to repeat (see SKNUniqueKeyEndDeferred).
    bool EndFoundOnlyPastTheFirst(const TSKNScanSearchCondition* Start,
                                  const TSKNScanSearchCondition* End) const;
    // StartIsPosition: Info.Position is where the start condition put it (a restarted search).
    bool FindScanEnd(int32_t SessionID, bool GoForward, bool StartIsPosition,
                     const TSKNScanSearchCondition* StartScanCondition,
                     const TSKNScanSearchCondition* EndScanCondition, TSKNBTreeSearchInfo& Info);
    // The last entry of the run of entries equal to Key (compared as the search state says)
    // that begins at Info.Position, in the scan's direction, when the entry after the run lies
    // in the same leaf: then Info.EndPosition is set and true answered.
    bool FindEqualRunEndInLeaf(int32_t SessionID, bool GoForward, const uint8_t* Key,
                               TSKNBTreeSearchInfo& Info);
    // The reference at the path's entry read from the leaf noted last, when the path ends in
    // it and it still stands as it stood then; false otherwise.
    bool ReadResidentReference(int32_t SessionID, const TSKNKeyPath& Path,
                               TSKNPageItemID& RecordID);
    // Notes Leaf, just fetched and checked for the path, when its store keeps it in place.
    void NoteResidentLeaf(int32_t SessionID, const TSKNKeyPath& Path, const TSKNBTreePage& Leaf);
    // Where the navigation asks for it (KeyReadFields), the record at the path made from its
    // entry's key alone (see TSKNRecordKeyRef::MakeRecordFromShortKey), RecordID its
    // reference; false when the key does not hold the fields asked for.
    bool ReadRecordFromKeyAt(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                             const TSKNKeyPath& Path, TSKNPageItemID& RecordID);
    // The key of the entry at the path and its record's ID, read from the leaf noted last or
    // into Leaf.
    const uint8_t* EntryKeyAt(int32_t SessionID, const TSKNKeyPath& Path, TSKNPageItemID& RecordID,
                              std::optional<TSKNBTreePage>& Leaf);
    // The record at the path read into the navigation, which the cache then remembers.
    void ReadRecordAt(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                      const TSKNKeyPath& Path, TSKNIndexPositionCache* IndexPositionCache,
                      int32_t TableState);
    static void SetEndOfIndex(TSKNNavigationInfo& NavigationInfo, bool AtEnd);
    // The remembered insert leaf into Leaf, when it is still the last leaf of the tree as the
    // store's stamp proves and Key (a short key) lies above every key in it; false otherwise
    // (nothing read when Key is not above the leaf's key remembered).
    bool OpenInsertLeafBelow(TSKNBTreePage& Leaf, int32_t SessionID, const uint8_t* Key);
    // The entry put at the end of the remembered insert leaf, where it has room and the entry
    // stands after every entry of the tree; false (nothing changed) otherwise.
    bool AppendInInsertLeaf(int32_t SessionID, const uint8_t* Key, const void* Reference);
    // Remembers the leaf of the path when the insert put its entry there as the last one and
    // gave no page a new use (the stamp as before the insert).
    void NoteInsertLeaf(int32_t SessionID, const TSKNKeyPath& Path, uint64_t Stamp,
                        const uint8_t* Key);
    // Whether the two buffers' keys agree over every column.
    bool KeysEqual(const uint8_t* Buffer1, const uint8_t* Buffer2);
    int32_t IndexID() const;

    TSKNRecordKeyRef FKeyRef;
    // A leaf as a session found it in a store, with the store's serial and stamp then; PageNo
    // -1: none. The leaf is as it was while the store is the same and its stamp unchanged.
    struct TLeafSeen {
        const TSKNPageManager* Store = nullptr;
        uint64_t Serial = 0;
        uint64_t Stamp = 0;
        int32_t SessionID = 0;
        int32_t PageNo = -1;
        // Whether the session reads the leaf in Store as it was seen.
        bool SeenAsNow(const TSKNPageManager* aStore, int32_t aSessionID) const;
    };
    // The leaf of the last removal that gave no page a new use; PageNo -1: none.
    struct TRemovalLeaf : TLeafSeen {
        // Where the last removal from the leaf without a descent took its entry: the entry
        // after it stands there now, and the one before it just before, which a run of
        // removals in the index's order (either way) asks for next; -1: not known.
        int32_t Entry = -1;
    };
    TRemovalLeaf FRemovalLeaf;
    // The leaf an insert last put its entry in as the leaf's last one, without a split, and
    // the key of that entry; PageNo -1: none. Only a key above that one looks at the leaf.
    TRemovalLeaf FInsertLeaf;
    std::vector<uint8_t> FInsertLeafKey;
    // The leaf whose entry a step last read, as its store holds it in place: what it was read
    // under (the store, its stamp, the table's change count, the session, the level) and the
    // layout its head, checked then, gave; PageNo -1: none. It is trusted only while the
    // store's stamp and the table's count read the same: every change of a leaf comes with a
    // change of the table's records or of the store's pages.
    struct TResidentLeaf : TLeafSeen {
        int32_t TableState = 0;
        int32_t Levels = 0;
        const uint8_t* Entries = nullptr;
        int32_t EntryCount = 0;
        int32_t EntrySize = 0;
        int32_t KeySize = 0;
    };
    TResidentLeaf FResidentLeaf;
    // The path a step through the index works on; it holds nothing of meaning between calls.
    TSKNKeyPath FStepPath;
    // The search state freed last, given out again by the next CreateSearchInfo.
    std::unique_ptr<TSKNBTreeSearchInfo> FSpareSearchInfo;
    // That leaf's first and last short keys when the removal found it.
    std::vector<uint8_t> FRemovalLeafKeys;
    // Scratch room of the key sizes, so that no search allocates.
    std::vector<uint8_t> FSearchKey;
    std::vector<uint8_t> FKeptKey;
    std::vector<uint8_t> FFullKey1;
    std::vector<uint8_t> FFullKey2;
    TBuildFootprint FLastBuild;
    size_t FBuildBlockBytes = size_t{1} << 20;
};
