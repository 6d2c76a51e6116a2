// A table kind of the tests over the shared table object: records in the test record store,
// indexes as sorted entry lists kept by "root page" in a store that outlives the index
// objects (as pages outlive them), a database kind that counts object IDs. The fake index
// keys a record by its columns' null flags (nulls first) and values (whole numbers in numeric
// order, other fields by their memory bytes), so it orders and finds duplicates as an index
// must; it scans key ranges, names positions as three-level key paths of 16 entries a page
// (4096 entries at most) and logs what it is asked to do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/btree/index.h"
#include "engine/storage/btree/keys.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/table_data.h"
#include "test_cursor.h"
#include "test_index_defs.h"
#include "test_record_manager.h"
#include "test_session.h"

using TIndexKey = std::vector<uint8_t>;

struct TIndexEntry {
    TIndexKey Key;
    TSKNPageItemID RecordID;
};

// What the fake indexes keep between their objects, and what the tests set and read.
struct TFakeIndexStore {
    std::map<int32_t, std::vector<TIndexEntry>> Trees;  // by root page
    int32_t LastRootPageNo = 0;
    std::vector<std::string> Log;
    // The next build fails after its first page was taken.
    bool FailNextBuild = false;
    // Every entry added moves the index to a new root page, as a split root does.
    bool MoveRootOnAdd = false;
    // The index of this name refuses every entry it is given (code 4).
    std::string RefusingIndex;
    int Rebuilds = 0;
    // Entries range scans have given back.
    int64_t RangeHits = 0;
};

class TFakeIndex : public TSKNIndex {
public:
    TFakeIndex(TSKNBaseIndexManager* Manager, TFakeIndexStore& Store)
        : TSKNIndex(Manager), FManager(*Manager), FStore(Store) {}

    void CreateIndex(TSKNCursor* Cursor, TSKNIndexDef& aIndexDef) override {
        TSKNIndex::CreateIndex(Cursor, aIndexDef);
        const int32_t Root = ++FStore.LastRootPageNo;
        FStore.Trees[Root];
        FIndexDef->SetRootPageNo(Root);
        aIndexDef.SetRootPageNo(Root);
        FStore.Log.push_back("create " + aIndexDef.Name());
        if (FStore.FailNextBuild) {
            FStore.FailNextBuild = false;
            throw ESKNException(1, "build failed");
        }
        if (Cursor) Fill();
    }
    void DropIndex(int32_t) override {
        FStore.Trees.erase(FIndexDef->RootPageNo());
        FStore.Log.push_back("drop " + FIndexDef->Name());
    }
    void EmptyIndex(int32_t) override {
        Entries().clear();
        FStore.Log.push_back("empty " + FIndexDef->Name());
    }
    void RebuildTemporaryIndex(TSKNCursor*) override {
        Entries().clear();
        Fill();
        ++FStore.Rebuilds;
    }
    void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& Info, TSKNIndexPositionCache*,
                         int32_t) override {
        auto& List = Entries();
        int64_t At = -1;
        if (Info.FirstPosition)
            At = Info.GetRecordMode == grmNext ? 0 : -1;
        else if (Info.LastPosition)
            At = Info.GetRecordMode == grmPrior ? static_cast<int64_t>(List.size()) - 1 : -1;
        else {
            const int64_t Here = PlaceOf(Info.RecordID);
            At = Info.GetRecordMode == grmNext ? Here + 1 : Here - 1;
        }
        MoveTo(SessionID, Info, At);
    }
    void GetClosestRecordBuffer(int32_t SessionID, TSKNNavigationInfo& Info,
                                TSKNIndexPositionCache*, int32_t) override {
        FStore.Log.push_back("closest " + FIndexDef->Name());
        const TIndexKey Key = KeyOf(Info.RecordBuffer, FIndexDef->ColumnCount());
        auto& List = Entries();
        int64_t At = 0;
        while (At < static_cast<int64_t>(List.size()) && List[static_cast<size_t>(At)].Key <= Key)
            ++At;
        MoveTo(SessionID, Info, Info.GetRecordMode == grmNext ? At : At - 1);
    }
    TSKNKeyPath* CreateIndexPosition() override { return new TSKNKeyPath(); }
    void FreeIndexPosition(TSKNKeyPath*& IndexPosition) override {
        delete IndexPosition;
        IndexPosition = nullptr;
    }
    bool GetIndexPosition(int32_t, const TSKNPageItemID& RecordID, const uint8_t* RecordBuffer,
                          TSKNKeyPath* IndexPosition) override {
        const int64_t Place = PlaceOf(RecordID);
        if (Place < 0 || Entries()[static_cast<size_t>(Place)].Key !=
                             KeyOf(RecordBuffer, FIndexDef->ColumnCount()))
            return false;
        IndexPosition->Clear();
        for (int64_t Level = PathLevels - 1; Level >= 0; --Level)
            IndexPosition->AddItem(
                0, static_cast<int32_t>(Place / PowerOfPage(Level) % PageEntries), PageEntries);
        return true;
    }
    int32_t CompareRecordPositionsInIndex(const TSKNKeyPath* RecordPosition1,
                                          const TSKNKeyPath* RecordPosition2) override {
        const int64_t Place1 = PlaceOfPath(*RecordPosition1);
        const int64_t Place2 = PlaceOfPath(*RecordPosition2);
        return Place1 < Place2 ? -1 : Place1 == Place2 ? 0 : 1;
    }
    int64_t GetRecNoByRecordID(int32_t, const TSKNPageItemID& RecordID,
                               const uint8_t* RecordBuffer) override {
        const int64_t Place = PlaceOf(RecordID);
        // The place is found by the record's key, which must be the stored one.
        if (Place < 0 || Entries()[static_cast<size_t>(Place)].Key !=
                             KeyOf(RecordBuffer, FIndexDef->ColumnCount()))
            throw ESKNException(2, "index entry not found by its key");
        return Place + 1;
    }
    TSKNPageItemID GetRecordIDByRecNo(int32_t, int64_t RecNo) override {
        return Entries().at(static_cast<size_t>(RecNo - 1)).RecordID;
    }
    void ApplyDistinctToRecordBitmap(int32_t SessionID, TSKNIndexPositionBitmap& Bitmap,
                                     int32_t DistinctFieldCount) override {
        const int32_t IndexID = FIndexDef->ObjectID();
        std::optional<TIndexKey> Kept;
        TSKNKeyPath Position;
        for (const TIndexEntry& Entry : std::vector<TIndexEntry>(Entries())) {
            const std::vector<uint8_t>& Record = StoredRecord(Entry.RecordID);
            GetIndexPosition(SessionID, Entry.RecordID, Record.data(), &Position);
            if (!Bitmap.IsRecordVisible(IndexID, Position)) continue;
            TIndexKey Distinct = KeyOf(Record.data(), DistinctFieldCount);
            if (Kept && *Kept == Distinct)
                Bitmap.HideRecord(IndexID, Position);
            else
                Kept = std::move(Distinct);
        }
    }
    void* CreateSearchInfo() override { return new int64_t(-2); }
    void FreeSearchInfo(void* SearchInfo) override { delete static_cast<int64_t*>(SearchInfo); }
    // Steps through the entries in the given direction, from the range's end (Restart), from
    // the record named (the first call without Restart) or from the last hit, to the next one
    // both conditions accept; the record buffer gets the entry's key columns.
    bool FindRecord(int32_t, bool Restart, bool GoForward, const TSKNScanSearchCondition* Start,
                    const TSKNScanSearchCondition* End, uint8_t* RecordBuffer,
                    TSKNPageItemID& RecordID, void* SearchInfo) override {
        auto& List = Entries();
        int64_t& Place = *static_cast<int64_t*>(SearchInfo);
        if (Restart) {
            Place = GoForward ? -1 : static_cast<int64_t>(List.size());
        } else if (Place == -2) {
            Place = PlaceOf(RecordID);
            if (Place < 0) return Place = -2, false;
        }
        for (Place += GoForward ? 1 : -1; Place >= 0 && Place < static_cast<int64_t>(List.size());
             Place += GoForward ? 1 : -1) {
            const TIndexEntry& Entry = List[static_cast<size_t>(Place)];
            if (!EntryPasses(Entry, Start) || !EntryPasses(Entry, End)) continue;
            ++FStore.RangeHits;
            RecordID = Entry.RecordID;
            CopyKeyColumns(StoredRecord(RecordID).data(), RecordBuffer);
            return true;
        }
        return false;
    }
    int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                        int32_t IndexFieldCount) override {
        const TIndexKey Key1 = KeyOf(Buffer1, IndexFieldCount);
        const TIndexKey Key2 = KeyOf(Buffer2, IndexFieldCount);
        return Key1 < Key2 ? -1 : Key1 == Key2 ? 0 : 1;
    }
    int32_t CompareConditions(const TSKNScanSearchCondition& Condition1,
                              const TSKNScanSearchCondition& Condition2) override {
        auto Side = [](TSKNSearchCondition C) {
            return C == scGreater || C == scGreaterEqual ? -1 : C == scEqual ? 0 : 1;
        };
        return Side(Condition1.Condition) - Side(Condition2.Condition);
    }
    // The exact number of entries both conditions accept.
    int64_t GetApproxRangeRecordCount(int32_t, int64_t, const TSKNScanSearchCondition* Condition1,
                                      const TSKNScanSearchCondition* Condition2) override {
        int64_t Count = 0;
        for (const TIndexEntry& Entry : Entries())
            if (EntryPasses(Entry, Condition1) && EntryPasses(Entry, Condition2)) ++Count;
        return Count;
    }
    bool CanInsertRecord(int32_t, const uint8_t* RecordBuffer) override {
        if (!FIndexDef->Unique() && !FIndexDef->Primary()) return true;
        const TIndexKey Key = KeyOf(RecordBuffer, FIndexDef->ColumnCount());
        for (const auto& Entry : Entries())
            if (Entry.Key == Key) return false;
        return true;
    }
    bool CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                         const uint8_t* NewRecordBuffer) override {
        const int32_t Columns = FIndexDef->ColumnCount();
        if (KeyOf(OldRecordBuffer, Columns) == KeyOf(NewRecordBuffer, Columns)) return true;
        return CanInsertRecord(SessionID, NewRecordBuffer);
    }
    void InsertRecord(TSKNCursor* Cursor) override {
        RefuseWhenAsked();
        Add(KeyOf(Cursor->CurrentRecordBuffer(), FIndexDef->ColumnCount()),
            Cursor->CurrentRecordID);
    }
    void DeleteRecord(TSKNCursor* Cursor) override {
        const TIndexKey Key = KeyOf(Cursor->CurrentRecordBuffer(), FIndexDef->ColumnCount());
        auto& List = Entries();
        auto It = std::find_if(List.begin(), List.end(), [&](const TIndexEntry& Entry) {
            return Entry.RecordID == Cursor->CurrentRecordID && Entry.Key == Key;
        });
        // An entry is found only by the key it was stored with.
        if (It == List.end()) throw ESKNException(2, "index entry not found by its key");
        List.erase(It);
    }
    void UpdateRecord(TSKNCursor* Cursor, bool BeforeNewRecordIsStored) override {
        auto& List = Entries();
        if (BeforeNewRecordIsStored) {
            std::erase_if(List, [&](const TIndexEntry& Entry) {
                return Entry.RecordID == Cursor->CurrentRecordID;
            });
        } else {
            RefuseWhenAsked();
            Add(KeyOf(Cursor->CurrentRecordBuffer(), FIndexDef->ColumnCount()),
                Cursor->CurrentRecordID);
        }
    }
    void RefuseWhenAsked() const {
        if (FStore.RefusingIndex == FIndexDef->Name()) throw ESKNException(4, "entry refused");
    }
    int32_t GetMaxEntriesPerPage() override { return 16; }
    void GetRecordIDByIndexPosition(int32_t, const TSKNKeyPath* IndexPos,
                                    TSKNPageItemID& RecordID) override {
        RecordID = Entries().at(static_cast<size_t>(PlaceOfPath(*IndexPos))).RecordID;
    }

    // The key of a record over the first Columns columns: per column its null flag and, when
    // set, its memory bytes. 20043-like failure when a column names no field.
    TIndexKey KeyOf(const uint8_t* RecordBuffer, int32_t Columns) const {
        const TSKNFieldDefs& Fields = FManager.TableData()->FieldManager()->FieldDefs();
        TIndexKey Key;
        for (int32_t c = 0; c < Columns && c < FIndexDef->ColumnCount(); ++c) {
            const std::string& Name = FIndexDef->GetIndexColumn(c)->FieldName();
            const int32_t FieldNo = Fields.GetDefNumberByName(Name);
            if (FieldNo < 0) throw ESKNException(3, "index column names no field: " + Name);
            const TSKNFieldDef& Def = *Fields.GetFieldDef(FieldNo);
            const bool Null = IsFieldNull(FieldNo, RecordBuffer);
            Key.push_back(Null ? 0 : 1);
            if (Null) continue;
            const uint8_t* Value = RecordBuffer + Def.MemoryOffset();
            const TSKNBaseFieldType Type = Def.BaseFieldType();
            if (Type == bftSignedInt16 || Type == bftSignedInt32 || Type == bftSignedInt64) {
                // Most significant byte first with the sign bit turned: numeric order.
                const int32_t Size = Def.MemoryDataSize();
                for (int32_t b = Size - 1; b >= 0; --b)
                    Key.push_back(static_cast<uint8_t>(Value[b] ^ (b == Size - 1 ? 0x80 : 0)));
            } else {
                Key.insert(Key.end(), Value, Value + Def.MemoryDataSize());
            }
        }
        return Key;
    }
    std::vector<TIndexEntry>& Entries() { return FStore.Trees.at(FIndexDef->RootPageNo()); }

private:
    static constexpr int32_t PageEntries = 16;
    static constexpr int64_t PathLevels = 3;
    static int64_t PowerOfPage(int64_t Level) {
        int64_t Power = 1;
        for (int64_t i = 0; i < Level; ++i) Power *= PageEntries;
        return Power;
    }
    static int64_t PlaceOfPath(const TSKNKeyPath& Path) {
        if (Path.Count != PathLevels) throw std::logic_error("not a position of the fake index");
        int64_t Place = 0;
        for (int32_t i = 0; i < Path.Count; ++i)
            Place = Place * PageEntries + Path.Items[i].EntryNo;
        return Place;
    }
    const std::vector<uint8_t>& StoredRecord(const TSKNPageItemID& RecordID) const {
        auto* Records = static_cast<TTestRecordManager*>(FManager.TableData()->RecordManager());
        const std::vector<uint8_t>* Record = Records->Stored(RecordID);
        if (!Record) throw std::logic_error("index entry of a record that is gone");
        return *Record;
    }
    // The entry's key over the condition's columns stands in its relation to the condition's
    // key; no condition accepts every entry.
    bool EntryPasses(const TIndexEntry& Entry, const TSKNScanSearchCondition* Condition) const {
        if (!Condition) return true;
        const TIndexKey Key = KeyOf(StoredRecord(Entry.RecordID).data(), Condition->KeyFieldCount);
        const TIndexKey Bound = KeyOf(Condition->KeyRecordBuffer, Condition->KeyFieldCount);
        return SearchConditionHolds(Condition->Condition, Key < Bound ? -1 : Key == Bound ? 0 : 1);
    }
    // The index columns' null flags and values of a record, as the index itself holds them.
    void CopyKeyColumns(const uint8_t* From, uint8_t* To) const {
        const TSKNFieldDefs& Fields = FManager.TableData()->FieldManager()->FieldDefs();
        for (int32_t c = 0; c < FIndexDef->ColumnCount(); ++c) {
            const int32_t FieldNo =
                Fields.GetDefNumberByName(FIndexDef->GetIndexColumn(c)->FieldName());
            const TSKNFieldDef& Def = *Fields.GetFieldDef(FieldNo);
            SetFieldNull(IsFieldNull(FieldNo, From), FieldNo, To);
            std::memcpy(To + Def.MemoryOffset(), From + Def.MemoryOffset(),
                        static_cast<size_t>(Def.MemoryDataSize()));
        }
    }
    void Add(TIndexKey Key, const TSKNPageItemID& RecordID) {
        auto& List = Entries();
        auto It = std::upper_bound(
            List.begin(), List.end(), Key,
            [](const TIndexKey& K, const TIndexEntry& Entry) { return K < Entry.Key; });
        List.insert(It, TIndexEntry{std::move(Key), RecordID});
        if (FStore.MoveRootOnAdd) MoveRoot();
    }
    void MoveRoot() {
        const int32_t Root = ++FStore.LastRootPageNo;
        FStore.Trees[Root] = std::move(Entries());
        FStore.Trees.erase(FIndexDef->RootPageNo());
        FIndexDef->SetRootPageNo(Root);
    }
    // Enters every live record of the table.
    void Fill() {
        auto* Records = static_cast<TTestRecordManager*>(FManager.TableData()->RecordManager());
        if (Records == nullptr) return;
        for (const TSKNPageItemID& ID : Records->LiveIDs())
            Add(KeyOf(Records->Stored(ID)->data(), FIndexDef->ColumnCount()), ID);
    }
    int64_t PlaceOf(const TSKNPageItemID& RecordID) {
        auto& List = Entries();
        for (size_t i = 0; i < List.size(); ++i)
            if (List[i].RecordID == RecordID) return static_cast<int64_t>(i);
        return -1;
    }
    void MoveTo(int32_t SessionID, TSKNNavigationInfo& Info, int64_t At) {
        auto& List = Entries();
        if (At < 0 || At >= static_cast<int64_t>(List.size())) {
            Info.GetRecordResult = Info.GetRecordMode == grmPrior ? grrBOF : grrEOF;
            return;
        }
        TSKNNavigationInfo Read = Info;
        Read.GetRecordMode = grmCurrent;
        Read.FirstPosition = Read.LastPosition = false;
        Read.RecordID = List[static_cast<size_t>(At)].RecordID;
        FManager.TableData()->RecordManager()->GetRecordBuffer(SessionID, Read);
        Info.RecordID = Read.RecordID;
        Info.FirstPosition = Info.LastPosition = false;
        Info.GetRecordResult = Read.GetRecordResult;
    }

    TSKNBaseIndexManager& FManager;
    TFakeIndexStore& FStore;
};

class TFakeIndexManager : public TSKNBaseIndexManager {
public:
    TFakeIndexManager(TSKNTableData* TableData, TFakeIndexStore& Store)
        : TSKNBaseIndexManager(TableData, nullptr), FStore(Store) {}

protected:
    std::unique_ptr<TSKNIndex> CreateIndexObject(const TSKNIndexDef&) override {
        return std::make_unique<TFakeIndex>(this, FStore);
    }

private:
    TFakeIndexStore& FStore;
};

// The table kind of the tests: the memory kind's order of work, without BLOBs. Its indexes are
// the fake ones, or the engine's own B-trees when a page store is given for them.
class TTestTableData : public TSKNTableData {
public:
    TTestTableData(TSKNDatabaseData* Database, const std::string& Name,
                   TSKNPageManager* IndexPages = nullptr)
        : TSKNTableData(Database) {
        SetTableName(Name);
        FPageManager = IndexPages;
        FFieldManager = std::make_unique<TSKNBaseFieldManager>(this);
        if (IndexPages)
            FIndexManager = std::make_unique<TSKNBaseIndexManager>(this, IndexPages);
        else
            FIndexManager = std::make_unique<TFakeIndexManager>(this, Indexes);
        FConstraintManager = std::make_unique<TSKNBaseConstraintManager>(this);
    }

    void CreateRecordManager() override {
        FRecordManager = std::make_unique<TTestRecordManager>(RecordBufferSize());
    }
    void CreateTable(TSKNCursor* Cursor, TSKNFieldDefs& FieldDefs, TSKNIndexDefs& IndexDefs,
                     TSKNConstraintDefs& ConstraintDefs) override {
        CreateFieldManager(FieldDefs);
        CreateIndexManager(IndexDefs);
        CreateConstraintManager(ConstraintDefs);
        CreateRecordManager();
        FIndexManager->CreateIndexesByIndexDefs(Cursor);
    }
    int64_t GetRecordBitmapSize(int32_t) override {
        return static_cast<int64_t>(Records().LiveIDs().size());
    }
    int64_t RecordIDToBitNo(const TSKNPageItemID& RecordID) override { return RecordID.PageNo - 1; }
    TSKNPageItemID BitNoToRecordID(int64_t BitNo) override {
        return TTestRecordManager::IDOf(BitNo);
    }
    void WriteBLOBFieldToRecordBuffer(TSKNCursor*, int32_t, TSKNStream*) override { NoBLOBs(); }
    TSKNStream* InternalCreateBlobStream(TSKNCursor*, bool, int32_t, TSKNBLOBOpenMode) override {
        return NoBLOBs(), nullptr;
    }
    void GetDirectBlobData(TSKNCursor*, int32_t, uint8_t*, void*&, void*&) override { NoBLOBs(); }
    void SetDirectBlobData(TSKNCursor*, int32_t, uint8_t*, void*&, void*&) override { NoBLOBs(); }
    void FreeDirectBlobData(TSKNCursor*, int32_t, uint8_t*, void*&, void*&) override { NoBLOBs(); }
    bool InsertRecord(TSKNCursor*& Cursor) override {
        TSKNPageItemID ID;
        if (!Records().AddRecord(SessionIDOf(Cursor), Cursor->CurrentRecordBuffer(), ID))
            return false;
        Cursor->CurrentRecordID = ID;
        FIndexManager->InsertRecord(Cursor);
        return true;
    }
    bool DeleteRecord(TSKNCursor* Cursor) override {
        FIndexManager->DeleteRecord(Cursor);
        return Records().DeleteRecord(SessionIDOf(Cursor), Cursor->CurrentRecordID);
    }
    bool UpdateRecord(TSKNCursor* Cursor) override {
        FIndexManager->UpdateRecord(Cursor, true);
        const bool Stored = Records().UpdateRecord(
            SessionIDOf(Cursor), Cursor->CurrentRecordBuffer(), Cursor->CurrentRecordID);
        FIndexManager->UpdateRecord(Cursor, false);
        return Stored;
    }
    void InternalSetRecNo(TSKNCursor* Cursor, int64_t RecNo) override {
        Cursor->CurrentRecordID = Records().LiveIDs().at(static_cast<size_t>(RecNo - 1));
    }
    int64_t InternalGetRecNo(TSKNCursor* Cursor) override {
        const auto IDs = Records().LiveIDs();
        auto It = std::find(IDs.begin(), IDs.end(), Cursor->CurrentRecordID);
        return It == IDs.end() ? -1 : (It - IDs.begin()) + 1;
    }
    int64_t InternalGetRecordCount(TSKNCursor*) override { return Records().RecordCount(); }
    // As the data area of a page of a disk table.
    int32_t ScanCostPageDataSize() const override { return 4056; }

    TTestRecordManager& Records() { return static_cast<TTestRecordManager&>(*FRecordManager); }

    TFakeIndexStore Indexes;

private:
    [[noreturn]] static void NoBLOBs() {
        throw std::logic_error("the test table kind holds no BLOBs");
    }
};

// The database kind of the tests: test table objects, object IDs counted from 1.
class TTestTableDatabase : public TSKNDatabaseData {
public:
    TSKNTableData* CreateTableData(TSKNCursor* Cursor) override {
        return AddTableData(std::make_unique<TTestTableData>(this, Cursor->TableName()));
    }
    int32_t GetNewObjectId() override { return ++FLastObjectID; }

private:
    int32_t FLastObjectID = 0;
};

// One test table with a session and a cursor over it: fields ID (integer), NAME (string 20)
// and AGE (integer) unless others are given. Definitions are gathered, then Create makes the
// table; rows are built as memory record buffers. With IndexPages its indexes are B-trees there.
class TTestTable {
public:
    explicit TTestTable(std::vector<std::pair<std::string, TSKNAdvancedFieldType>> Fields =
                            {{"ID", aftInteger}, {"NAME", aftString}, {"AGE", aftInteger}},
                        TSKNPageManager* IndexPages = nullptr) {
        for (const auto& [Name, Type] : Fields) {
            TSKNFieldDef* Def = FieldDefs.AddCreated();
            Def->SetName(Name);
            Def->SetFieldDefDataType(Type, Type == aftString ? 20 : 0);
        }
        FieldDefs.RecalcFieldOffsets();
        Session.SetSessionID(7);
        Table = static_cast<TTestTableData*>(Database.AddTableData(
            std::make_unique<TTestTableData>(&Database, "People", IndexPages)));
    }

    TSKNIndexDef* AddIndexDef(const std::string& Name, const std::vector<std::string>& Columns,
                              bool Unique = false, bool Primary = false) {
        return static_cast<TSKNIndexDef*>(
            IndexDefs.InternalAdd(MakeIndexDef(Name, Columns, Unique, Primary)));
    }
    TSKNConstraintDefNotNull* AddNotNull(const std::string& Column, const std::string& Name = "") {
        TSKNConstraintDefNotNull* Def = ConstraintDefs.AddNotNull();
        Def->SetName(Name);
        Def->SetColumnName(Column);
        return Def;
    }
    TSKNConstraintDefCheck* AddCheck(const std::string& Column) {
        TSKNConstraintDefCheck* Def = ConstraintDefs.AddCheck();
        Def->SetColumnName(Column);
        return Def;
    }

    // Creates the table and a cursor over it (not yet in the table's cursor list).
    void Create() {
        Cursor = NewCursor();
        Table->CreateTable(Cursor.get(), FieldDefs, IndexDefs, ConstraintDefs);
    }
    std::unique_ptr<TTestCursor> NewCursor() {
        auto New = std::make_unique<TTestCursor>(&FieldDefs);
        New->SetSession(&Session);
        New->SetTableName(Table->TableName());
        return New;
    }

    // A record: ID, NAME and AGE, each null when not given.
    std::vector<uint8_t> Row(std::optional<int32_t> ID, std::optional<std::string> Name = {},
                             std::optional<int32_t> Age = {}) const {
        const TSKNFieldDefs& Fields = Table->FieldManager()->FieldDefs();
        std::vector<uint8_t> Record(static_cast<size_t>(Table->RecordBufferSize()), 0);
        for (int32_t i = 0; i < Fields.GetCount(); ++i) SetFieldNull(true, i, Record.data());
        auto Put = [&](int32_t FieldNo, const void* Data, size_t Size) {
            if (FieldNo >= Fields.GetCount()) return;
            const TSKNFieldDef& Def = *Fields.GetFieldDef(FieldNo);
            std::memcpy(Record.data() + Def.MemoryOffset(), Data,
                        std::min(Size, static_cast<size_t>(Def.MemoryDataSize())));
            SetFieldNull(false, FieldNo, Record.data());
        };
        if (ID) Put(0, &*ID, 4);
        if (Name) Put(1, Name->c_str(), Name->size() + 1);
        if (Age) Put(2, &*Age, 4);
        return Record;
    }

    // Stores the row through the table object; answers its ID.
    TSKNPageItemID Insert(std::vector<uint8_t> Record) {
        FRows.push_back(std::move(Record));
        Cursor->SetCurrentRecordBuffer(FRows.back().data());
        TSKNCursor* Inserting = Cursor.get();
        EXPECT_TRUE(Table->InsertRecord(Inserting));
        return Cursor->CurrentRecordID;
    }
    // The cursor's edit buffer holds the record as stored, its current buffer the new values.
    void Update(const TSKNPageItemID& ID, std::vector<uint8_t> Record) {
        const std::vector<uint8_t>* Stored = Table->Records().Stored(ID);
        FRows.push_back(Stored ? *Stored : Record);
        Cursor->SetEditRecordBuffer(FRows.back().data());
        FRows.push_back(std::move(Record));
        Cursor->SetCurrentRecordBuffer(FRows.back().data());
        Cursor->CurrentRecordID = ID;
        EXPECT_TRUE(Table->UpdateRecord(Cursor.get()));
    }
    bool Delete(const TSKNPageItemID& ID) {
        FRows.push_back(std::vector<uint8_t>(static_cast<size_t>(Table->RecordBufferSize()), 0));
        Cursor->SetCurrentRecordBuffer(FRows.back().data());
        Cursor->CurrentRecordID = ID;
        return Table->DeleteRecord(Cursor.get());
    }

    // The record IDs of an index's entries, in key order.
    std::vector<TSKNPageItemID> IndexOrder(const std::string& IndexName) {
        const TSKNIndexDef* Def = Table->IndexManager()->IndexDefs().GetIndexDefByName(IndexName);
        std::vector<TSKNPageItemID> IDs;
        for (const TIndexEntry& Entry : Table->Indexes.Trees.at(Def->RootPageNo()))
            IDs.push_back(Entry.RecordID);
        return IDs;
    }

    TTestTableDatabase Database;
    TTestTableData* Table = nullptr;
    TTestSession Session;
    TSKNFieldDefs FieldDefs;
    TSKNIndexDefs IndexDefs;
    TSKNConstraintDefs ConstraintDefs;
    std::unique_ptr<TTestCursor> Cursor;

private:
    // Record buffers stay alive while the cursor may point at them.
    std::deque<std::vector<uint8_t>> FRows;
};
