// A table kind whose B-tree indexes can be told to refuse entries, as a unique index refuses a
// duplicate, and the check that a table's records and every index agree. The refusal goes by
// the record the entry is made from, so the undo of a refused change (which enters the old
// values again) is not refused itself.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/btree/record_index.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/table_data.h"
#include "error_codes.h"
#include "test_cursor.h"
#include "test_index_defs.h"
#include "test_session.h"

// The index named IndexName refuses (code RefusedEntryCode) every entry of a record that
// Refuses accepts.
inline constexpr int32_t RefusedEntryCode = 4242;
struct TIndexRefusal {
    std::string IndexName;
    std::function<bool(const uint8_t* Record)> Refuses;
};

class TRefusingBTreeIndex : public TSKNBTreeRecordIndex {
public:
    TRefusingBTreeIndex(TSKNBaseIndexManager* Manager, const TIndexRefusal& Refusal)
        : TSKNBTreeRecordIndex(Manager), FRefusal(Refusal) {}

    void InsertRecord(TSKNCursor* Cursor) override {
        RefuseWhenAsked(Cursor->CurrentRecordBuffer());
        TSKNBTreeRecordIndex::InsertRecord(Cursor);
    }
    void UpdateRecord(TSKNCursor* Cursor, bool BeforeNewRecordIsStored) override {
        if (!BeforeNewRecordIsStored) RefuseWhenAsked(Cursor->CurrentRecordBuffer());
        TSKNBTreeRecordIndex::UpdateRecord(Cursor, BeforeNewRecordIsStored);
    }

private:
    void RefuseWhenAsked(const uint8_t* Record) const {
        if (IndexDef() && IndexDef()->Name() == FRefusal.IndexName && FRefusal.Refuses &&
            FRefusal.Refuses(Record))
            throw ESKNException(RefusedEntryCode, "entry refused by index '%s'",
                                {FRefusal.IndexName});
    }
    const TIndexRefusal& FRefusal;
};

class TRefusingIndexManager : public TSKNBaseIndexManager {
public:
    TRefusingIndexManager(TSKNTableData* Table, TSKNPageManager* TemporaryPages,
                          const TIndexRefusal& Refusal)
        : TSKNBaseIndexManager(Table, TemporaryPages), FRefusal(Refusal) {}

protected:
    std::unique_ptr<TSKNIndex> CreateIndexObject(const TSKNIndexDef&) override {
        return std::make_unique<TRefusingBTreeIndex>(this, FRefusal);
    }

private:
    const TIndexRefusal& FRefusal;
};

// A table of kind TKind whose index manager is a refusing one over the same definitions.
template <class TKind>
class TRefusingTable : public TKind {
public:
    using TKind::TKind;

    void CreateIndexManager(TSKNIndexDefs& IndexDefs) override {
        TKind::CreateIndexManager(IndexDefs);
        auto Refusing = std::make_unique<TRefusingIndexManager>(
            this, this->FIndexManager->TemporaryPageManager(), Refusal);
        Refusing->CreateIndexDefs(this->FIndexManager->IndexDefs());
        this->FIndexManager = std::move(Refusing);
    }

    TIndexRefusal Refusal;
};

// The record IDs of a table read in physical order, and read in the order of each index, each
// list sorted; "" when every index holds exactly the table's records, else what differs.
// Reads a table's records one by one into Buffer, in physical order (IndexID -1) or in the
// order of an index, and hands each one's ID to Visit; at most Limit records.
template <class TVisit>
void ReadRecordsInOrder(TSKNTableData& Table, int32_t SessionID, int32_t IndexID, uint8_t* Buffer,
                        size_t Limit, TVisit&& Visit) {
    TSKNNavigationInfo Info;
    Info.GetRecordMode = grmNext;
    Info.IndexID = IndexID;
    Info.FirstPosition = true;
    Info.RecordBuffer = Buffer;
    for (size_t Read = 0; Read < Limit; ++Read) {
        if (IndexID == -1)
            Table.RecordManager()->GetRecordBuffer(SessionID, Info);
        else
            Table.IndexManager()->GetRecordBuffer(SessionID, Info, nullptr,
                                                  Table.RecordManager()->TableState());
        if (Info.GetRecordResult != grrOK) break;
        Visit(Info.RecordID);
        Info.FirstPosition = false;
    }
}

inline std::string IndexesDisagreeWithRecords(TSKNTableData& Table, int32_t SessionID,
                                              int32_t RecordSize) {
    std::vector<uint8_t> Buffer(static_cast<size_t>(RecordSize));
    auto Read = [&](int32_t IndexID) {
        std::vector<TSKNPageItemID> IDs;
        ReadRecordsInOrder(Table, SessionID, IndexID, Buffer.data(), 100001,
                           [&](const TSKNPageItemID& ID) { IDs.push_back(ID); });
        std::sort(IDs.begin(), IDs.end());
        return IDs;
    };
    const std::vector<TSKNPageItemID> Records = Read(-1);
    std::ostringstream Out;
    if (Table.RecordManager()->RecordCount() != static_cast<int64_t>(Records.size()))
        Out << "record count " << Table.RecordManager()->RecordCount() << " for " << Records.size()
            << " records; ";
    const TSKNIndexDefs& Defs = Table.IndexManager()->IndexDefs();
    for (int32_t i = 0; i < Defs.GetCount(); ++i) {
        const std::vector<TSKNPageItemID> InIndex = Read(Defs.GetDef(i)->ObjectID());
        if (InIndex != Records)
            Out << "index " << Defs.GetDef(i)->Name() << " holds " << InIndex.size()
                << " entries for " << Records.size() << " records; ";
    }
    return Out.str();
}

// A table PEOPLE (ID integer, NAME string 20, AGE integer) with three indexes: ByID (unique),
// ByName and ByAge, made through a test cursor of the bench's own session: MakeTable
// gives the table object for the cursor (in its database's list), which the bench creates the
// table in and, with Open, opens the cursor on (until Close).
class TRefusalBench {
public:
    TRefusalBench(const std::function<TSKNTableData*(TSKNCursor&)>& MakeTable, bool Open) {
        for (const char* Name : {"ID", "NAME", "AGE"}) {
            TSKNFieldDef* Def = FFields.AddCreated();
            Def->SetName(Name);
            Def->SetFieldDefDataType(Name == std::string("NAME") ? aftString : aftInteger,
                                     Name == std::string("NAME") ? 20 : 0);
        }
        FFields.RecalcFieldOffsets();
        FIndexes.InternalAdd(MakeIndexDef("ByID", {"ID"}, true));
        FIndexes.InternalAdd(MakeIndexDef("ByName", {"NAME"}));
        FIndexes.InternalAdd(MakeIndexDef("ByAge", {"AGE"}));
        Session.SetSessionID(3);
        Cursor = std::make_unique<TTestCursor>(&FFields);
        Cursor->SetSession(&Session);
        Cursor->SetTableName("PEOPLE");
        Table = MakeTable(*Cursor);
        Table->CreateTable(Cursor.get(), FFields, FIndexes, FConstraints);
        if (Open) {
            Table->OpenTable(Cursor.get());
            FOpen = true;
        }
    }
    ~TRefusalBench() { Close(); }
    void Close() {
        if (FOpen) Table->CloseTable(Cursor.get());
        FOpen = false;
    }
    TRefusalBench(const TRefusalBench&) = delete;
    TRefusalBench& operator=(const TRefusalBench&) = delete;

    std::vector<uint8_t> Row(int32_t ID, const std::string& Name, int32_t Age) {
        std::vector<uint8_t> Record(static_cast<size_t>(Cursor->RecordBufferSize()), 0);
        Cursor->InternalInitRecord(Record.data(), true);
        const TSKNFieldDefs& Defs = Table->FieldManager()->FieldDefs();
        std::memcpy(Record.data() + Defs.GetFieldDef(0)->MemoryOffset(), &ID, 4);
        std::memcpy(Record.data() + Defs.GetFieldDef(1)->MemoryOffset(), Name.c_str(),
                    Name.size() + 1);
        std::memcpy(Record.data() + Defs.GetFieldDef(2)->MemoryOffset(), &Age, 4);
        for (int32_t FieldNo = 0; FieldNo < 3; ++FieldNo)
            SetFieldNull(false, FieldNo, Record.data());
        return Record;
    }
    int32_t IDOf(const uint8_t* Record) const {
        int32_t ID = 0;
        std::memcpy(&ID, Record + Table->FieldManager()->FieldDefs().GetFieldDef(0)->MemoryOffset(),
                    4);
        return ID;
    }
    // The table's insert of the row; the record ID it got in ID.
    bool Insert(std::vector<uint8_t> Record, TSKNPageItemID* ID = nullptr) {
        FRows.push_back(std::move(Record));
        Cursor->SetCurrentRecordBuffer(FRows.back().data());
        TSKNCursor* Inserting = Cursor.get();
        const bool Inserted = Table->InsertRecord(Inserting);
        if (ID) *ID = Cursor->CurrentRecordID;
        return Inserted;
    }
    // The table's update of record ID to the row, the stored record in the edit buffer.
    bool Update(const TSKNPageItemID& ID, std::vector<uint8_t> Record) {
        FRows.push_back(std::vector<uint8_t>(Record.size()));
        TSKNNavigationInfo Read;
        Read.GetRecordMode = grmCurrent;
        Read.IndexID = -1;
        Read.RecordID = ID;
        Read.RecordBuffer = FRows.back().data();
        Table->RecordManager()->GetRecordBuffer(Session.SessionID(), Read);
        Cursor->SetEditRecordBuffer(FRows.back().data());
        FRows.push_back(std::move(Record));
        Cursor->SetCurrentRecordBuffer(FRows.back().data());
        Cursor->CurrentRecordID = ID;
        return Table->UpdateRecord(Cursor.get());
    }
    // The stored records' IDs (the ID field), in physical order.
    std::vector<int32_t> StoredIDs() { return IDsInOrderOf(-1); }
    // The stored records' IDs (the ID field) in the order of the index of that name.
    std::vector<int32_t> IDsInOrderOf(const std::string& IndexName) {
        return IDsInOrderOf(
            Table->IndexManager()->IndexDefs().GetIndexDefByName(IndexName)->ObjectID());
    }
    std::string Disagreement() {
        return IndexesDisagreeWithRecords(*Table, Session.SessionID(), Cursor->RecordBufferSize());
    }

    TTestSession Session;
    std::unique_ptr<TTestCursor> Cursor;
    TSKNTableData* Table = nullptr;

private:
    std::vector<int32_t> IDsInOrderOf(int32_t IndexID) {
        std::vector<uint8_t> Buffer(static_cast<size_t>(Cursor->RecordBufferSize()));
        std::vector<int32_t> IDs;
        ReadRecordsInOrder(*Table, Session.SessionID(), IndexID, Buffer.data(), 1001,
                           [&](const TSKNPageItemID&) { IDs.push_back(IDOf(Buffer.data())); });
        return IDs;
    }

    TSKNFieldDefs FFields;
    TSKNIndexDefs FIndexes;
    TSKNConstraintDefs FConstraints;
    std::vector<std::vector<uint8_t>> FRows;
    bool FOpen = false;
};

// The refused changes every table kind is put through: over the records (1, Ann, 50) and
// (2, Bob, 20), each of the three indexes in turn refuses an insert of (13, Cid, 30) and, with
// Updates, an update of Ann to (11, Zed, 10); after each the records and every index are as
// they were. Then nothing refuses and both changes go through.
inline void ExpectRefusedChangesLeaveTheTableAsItWas(TRefusalBench& Bench, TIndexRefusal& Refusal,
                                                     bool Updates) {
    TSKNPageItemID Ann;
    ASSERT_TRUE(Bench.Insert(Bench.Row(1, "Ann", 50), &Ann));
    ASSERT_TRUE(Bench.Insert(Bench.Row(2, "Bob", 20)));
    Refusal.Refuses = [&](const uint8_t* Record) { return Bench.IDOf(Record) > 10; };
    auto ExpectAsBefore = [&] {
        EXPECT_EQ(Bench.StoredIDs(), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(Bench.Disagreement(), "");
        EXPECT_EQ(Bench.IDsInOrderOf("ByID"), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(Bench.IDsInOrderOf("ByName"), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(Bench.IDsInOrderOf("ByAge"), (std::vector<int32_t>{2, 1}));
    };
    ExpectAsBefore();
    // A refused definition: an index over a field the table lacks.
    auto NoField = MakeIndexDef("ByNothing", {"NOSUCH"});
    EXPECT_EQ(CodeOf([&] { Bench.Table->AddIndex(*NoField, Bench.Cursor.get()); }),
              ecIndexFieldNotFound);
    EXPECT_EQ(Bench.Table->IndexManager()->IndexDefs().GetCount(), 3);
    ExpectAsBefore();
    for (const char* Refusing : {"ByID", "ByName", "ByAge"}) {
        SCOPED_TRACE(Refusing);
        Refusal.IndexName = Refusing;
        EXPECT_EQ(CodeOf([&] { Bench.Insert(Bench.Row(13, "Cid", 30)); }), RefusedEntryCode)
            << "insert";
        ExpectAsBefore();
        if (!Updates) continue;
        EXPECT_EQ(CodeOf([&] { Bench.Update(Ann, Bench.Row(11, "Zed", 10)); }), RefusedEntryCode)
            << "update";
        ExpectAsBefore();
    }
    Refusal.IndexName.clear();
    ASSERT_TRUE(Bench.Insert(Bench.Row(13, "Cid", 30)));
    if (Updates) {
        ASSERT_TRUE(Bench.Update(Ann, Bench.Row(11, "Zed", 10)));
    }
    EXPECT_EQ(Bench.Disagreement(), "");
    EXPECT_EQ(Bench.IDsInOrderOf("ByAge"),
              Updates ? (std::vector<int32_t>{11, 2, 13}) : (std::vector<int32_t>{2, 13, 1}));
}
