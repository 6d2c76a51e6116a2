#include "engine/storage/tables/database_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/table_data.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "tests/engine/storage/core/test_cursor.h"
#include "tests/engine/storage/core/test_fields.h"
#include "tests/engine/storage/core/test_session.h"

namespace {

// A table object of the tests: records its rollbacks and tells when it is freed.
class TTestTableData : public TSKNTableData {
public:
    TTestTableData(TSKNDatabaseData* Database, const std::string& Name,
                   std::vector<std::string>* Log)
        : TSKNTableData(Database), FLog(Log) {
        SetTableName(Name);
    }
    ~TTestTableData() override {
        if (FLog) FLog->push_back("free " + TableName());
    }
    void Rollback(int32_t SessionID) override {
        if (FLog) FLog->push_back("rollback " + TableName() + " " + std::to_string(SessionID));
    }

private:
    std::vector<std::string>* FLog;
};

// A page store in memory: enough for a database object's commit and rollback.
class TMemoryPageStore : public TSKNPageManager {
public:
    TMemoryPageStore() { SetPageSizes(256, SKNPageHeaderSize); }
    void InternalAddPage(TSKNPage& Page) override {
        Page.SetPageNo(++LastPageNo);
        Page.AllocPageBuffer();
    }
    void InternalRemovePage(int32_t PageNo) override { Images.erase(PageNo); }
    bool InternalReadPage(TSKNPage& Page) override {
        auto It = Images.find(Page.PageNo());
        if (It == Images.end()) return false;
        if (Page.PageBuffer() == nullptr) Page.AllocPageBuffer();
        std::memcpy(Page.PageBuffer(), It->second.data(), PageSize());
        return true;
    }
    void InternalWritePage(TSKNPage& Page) override {
        Images[Page.PageNo()].assign(Page.PageBuffer(), Page.PageBuffer() + PageSize());
    }
    std::map<int32_t, std::vector<uint8_t>> Images;
    int32_t LastPageNo = 0;
};

// The database kind of the tests: table objects by name, object IDs counted from 1.
class TTestDatabaseData : public TSKNDatabaseData {
public:
    TSKNTableData* CreateTableData(TSKNCursor* Cursor) override;
    int32_t GetNewObjectId() override { return ++FLastObjectID; }

    TSKNTableData* AddTable(const std::string& Name) {
        return AddTableData(std::make_unique<TTestTableData>(this, Name, Log));
    }
    void UsePageStore() { FPageManager = std::make_unique<TMemoryPageStore>(); }
    TMemoryPageStore& Store() { return static_cast<TMemoryPageStore&>(*FPageManager); }

    std::vector<std::string>* Log = nullptr;

private:
    int32_t FLastObjectID = 0;
};

}  // namespace

TSKNTableData* TTestDatabaseData::CreateTableData(TSKNCursor* Cursor) {
    return AddTable(Cursor->TableName());
}

TEST(DatabaseData, Defaults) {
    TTestDatabaseData Database;
    EXPECT_EQ(Database.TryCount(), 20);
    EXPECT_EQ(Database.DelayMS(), 50);
    EXPECT_FALSE(Database.MultiUser());
    EXPECT_FALSE(Database.ReadOnly());
    EXPECT_EQ(Database.PageManager(), nullptr);
    EXPECT_TRUE(Database.SessionList().empty());
    EXPECT_EQ(Database.TableDataCount(), 0);
    EXPECT_EQ(Database.DatabaseName(), "");
}

TEST(DatabaseData, SessionsConnectWithIdentifierZeroAndDisconnect) {
    TTestDatabaseData Database;
    TTestSession First, Second;
    EXPECT_EQ(First.SessionID(), -1);
    Database.ConnectSession(&First);
    Database.ConnectSession(&Second);
    EXPECT_EQ(First.SessionID(), 0);
    EXPECT_EQ(Second.SessionID(), 0) << "the memory and temporary kinds share one ID";
    EXPECT_EQ(Database.SessionList(), (std::vector<TSKNBaseSession*>{&First, &Second}));
    Database.DisconnectSession(&First);
    EXPECT_EQ(Database.SessionList(), (std::vector<TSKNBaseSession*>{&Second}));
    Database.DisconnectSession(&First);
    EXPECT_EQ(Database.SessionList().size(), 1u) << "an unknown session changes nothing";
}

TEST(DatabaseData, TablesAreFoundIgnoringLetterCase) {
    TTestDatabaseData Database;
    TSKNTableData* Guests = Database.AddTable("Guests");
    TSKNTableData* Rooms = Database.AddTable("Rooms");
    EXPECT_EQ(Database.FindTableDataByName("GUESTS"), Guests);
    EXPECT_EQ(Database.FindTableDataByName("rooms"), Rooms);
    EXPECT_EQ(Database.FindTableDataByName("Guest"), nullptr);
    EXPECT_TRUE(Database.TableExists("gUeStS"));
    EXPECT_FALSE(Database.TableExists("Rates"));

    TStringList List;
    Database.GetTablesList(List);
    EXPECT_EQ(List.Text(), "Guests\r\nRooms\r\n");
    EXPECT_EQ(Guests->DatabaseData(), &Database);
}

TEST(DatabaseData, CursorsFindTheirTableObjectIgnoringCaseAndCreateItOnce) {
    TTestDatabaseData Database;
    TTestCursor Cursor;
    Cursor.SetTableName("Guests");
    EXPECT_EQ(Database.FindTableData(&Cursor), nullptr);
    TSKNTableData* Created = Database.FindOrCreateTableData(&Cursor);
    ASSERT_NE(Created, nullptr);
    EXPECT_EQ(Created->TableName(), "Guests");
    Cursor.SetTableName("GUESTS");
    EXPECT_EQ(Database.FindTableData(&Cursor), Created);
    EXPECT_EQ(Database.FindOrCreateTableData(&Cursor), Created);
    EXPECT_EQ(Database.TableDataCount(), 1);
    Cursor.SetTableName("Rooms");
    EXPECT_NE(Database.FindOrCreateTableData(&Cursor), Created);
    EXPECT_EQ(Database.TableDataCount(), 2);
}

TEST(DatabaseData, TableObjectsShareTheDatabasesReentrantLock) {
    TTestDatabaseData Database;
    TSKNTableData* Table = Database.AddTable("A");
    auto OtherThreadGetsIt = [&] {
        bool Got = false;
        std::thread Other([&] {
            Got = Database.CSect().try_lock();
            if (Got) Database.CSect().unlock();
        });
        Other.join();
        return Got;
    };
    Table->Lock();
    Database.Lock();  // the same thread enters again
    EXPECT_TRUE(Database.TableExists("a")) << "the lists' own locking nests inside";
    Database.Unlock();
    EXPECT_FALSE(OtherThreadGetsIt()) << "the table's lock is the database's";
    Table->Unlock();
    EXPECT_TRUE(OtherThreadGetsIt());
}

TEST(DatabaseData, FreeingATableObjectTakesItOutOfTheList) {
    TTestDatabaseData Database;
    Database.AddTable("A");
    TSKNTableData* B = Database.AddTable("B");
    delete B;
    EXPECT_EQ(Database.TableDataCount(), 1);
    EXPECT_EQ(Database.FindTableDataByName("B"), nullptr);
    EXPECT_EQ(Database.TableDataItem(0)->TableName(), "A");
}

TEST(DatabaseData, RollbackWithoutPageStoreStillRollsEveryTableBack) {
    std::vector<std::string> Log;
    TTestDatabaseData Database;
    Database.Log = &Log;
    Database.AddTable("A");
    Database.AddTable("B");
    Database.Rollback(3);
    EXPECT_EQ(Log, (std::vector<std::string>{"rollback A 3", "rollback B 3"}));
    Log.clear();
    Database.Commit(3, true);
    EXPECT_TRUE(Log.empty()) << "commit without a page store does nothing";
}

TEST(DatabaseData, CommitAppliesAndRollbackCancelsTheSessionsPageChanges) {
    std::vector<std::string> Log;
    TTestDatabaseData Database;
    Database.Log = &Log;
    Database.UsePageStore();
    Database.AddTable("A");

    TSKNPage* Page = Database.PageManager()->AddPage(1, ptTableRecord);
    const int32_t Committed = Page->PageNo();
    Page->SetIsDirty(true);
    Database.PageManager()->PutPage(Page);
    Database.Commit(1, false);
    EXPECT_EQ(Database.Store().Images.count(Committed), 1u);

    Page = Database.PageManager()->AddPage(1, ptTableRecord);
    const int32_t RolledBack = Page->PageNo();
    Page->SetIsDirty(true);
    Database.PageManager()->PutPage(Page);
    Database.Rollback(1);
    Database.Commit(1, false);
    EXPECT_EQ(Database.Store().Images.count(RolledBack), 0u) << "the rolled-back page never lands";
    EXPECT_EQ(Log, (std::vector<std::string>{"rollback A 1"}));
}

TEST(DatabaseData, DestroyingFreesTablesAndLeavesTheProcessList) {
    std::vector<std::string> Log;
    TSKNDatabaseDataList List;
    TSKNDatabaseDataList* Saved = DatabaseDataList;
    DatabaseDataList = &List;
    auto* Database = new TTestDatabaseData;
    TTestDatabaseData Other;
    List.Add(Database);
    List.Add(&Other);
    Database->Log = &Log;
    Database->AddTable("A");
    Database->AddTable("B");

    TTestSession Session;
    Database->ConnectSession(&Session);
    Database->FreeIfNoSessionsConnected();
    EXPECT_EQ(List.Count(), 2) << "a connected session keeps the object";
    Database->DisconnectSession(&Session);
    Database->FreeIfNoSessionsConnected();
    EXPECT_EQ(Log, (std::vector<std::string>{"free A", "free B"}));
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(List.IndexOf(&Other), 0);
    DatabaseDataList = Saved;
}

// ---- Record-buffer field routines ----

namespace {

std::vector<uint8_t> Pattern(int32_t Size, uint8_t Seed) {
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    for (int32_t i = 0; i < Size; ++i)
        Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(Seed + 3 * i + 1);
    return Bytes;
}

bool IsConvertedType(TSKNAdvancedFieldType Type) {
    return Type == aftShortint || Type == aftCardinal || Type == aftSingle || Type == aftExtended;
}

}  // namespace

TEST(RecordBufferFields, EveryColumnTypeStoresItsBytesAndReadsThemBack) {
    // One field of each column type between two one-byte neighbours that must stay untouched.
    for (int t = aftChar; t < SKNAdvancedFieldTypeCount; ++t) {
        const auto Type = static_cast<TSKNAdvancedFieldType>(t);
        if (IsConvertedType(Type)) continue;
        SCOPED_TRACE(AdvancedFieldTypeName(Type));
        auto Defs = MakeFieldDefs({{"Before", aftByte}, {"F", Type, 5}, {"After", aftByte}});
        const TSKNFieldDef& Def = *Defs->GetFieldDef(1);
        auto Record = NullRecord(*Defs);
        Record[static_cast<size_t>(Defs->GetFieldDef(0)->MemoryOffset())] = 0xAA;
        Record[static_cast<size_t>(Defs->GetFieldDef(2)->MemoryOffset())] = 0xBB;

        const auto Value = Pattern(Def.MemoryDataSize(), static_cast<uint8_t>(t));
        SetRecordBufferFieldData(1, Defs.get(), Value.data(), Record.data());
        EXPECT_FALSE(IsFieldNull(1, Record.data()));
        EXPECT_TRUE(IsFieldNull(0, Record.data()));
        EXPECT_TRUE(IsFieldNull(2, Record.data()));
        EXPECT_EQ(std::vector<uint8_t>(Record.begin() + Def.MemoryOffset(),
                                       Record.begin() + Def.MemoryOffset() + Def.MemoryDataSize()),
                  Value);
        EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(0)->MemoryOffset())], 0xAA);
        EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(2)->MemoryOffset())], 0xBB);

        std::vector<uint8_t> Out(static_cast<size_t>(Def.MemoryDataSize()), 0);
        EXPECT_TRUE(GetRecordBufferFieldData(1, Defs.get(), Out.data(), Record.data()));
        if (IsBlobAdvancedFieldType(Type))
            EXPECT_EQ(Out, std::vector<uint8_t>(Out.size(), 0)) << "BLOBs are read through streams";
        else
            EXPECT_EQ(Out, Value);
        EXPECT_TRUE(GetRecordBufferFieldData(1, Defs.get(), nullptr, Record.data()));
    }
}

TEST(RecordBufferFields, NarrowColumnsCrossInTheDatasetLayersWiderForms) {
    auto Defs = MakeFieldDefs(
        {{"S", aftShortint}, {"C", aftCardinal}, {"F", aftSingle}, {"E", aftExtended}});
    auto Record = NullRecord(*Defs);
    uint8_t In[8], Out[8];

    EncodeFixed16(In, static_cast<uint16_t>(-5));
    SetRecordBufferFieldData(0, Defs.get(), In, Record.data());
    EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(0)->MemoryOffset())], 0xFB);
    std::memset(Out, 0x77, 8);
    ASSERT_TRUE(GetRecordBufferFieldData(0, Defs.get(), Out, Record.data()));
    EXPECT_EQ(DecodeInt16(Out), -5) << "sign-extended to 16 bits";
    EXPECT_EQ(Out[2], 0x77) << "two bytes written";

    EncodeFixed64(In, 4000000000u);
    SetRecordBufferFieldData(1, Defs.get(), In, Record.data());
    EXPECT_EQ(DecodeFixed32(Record.data() + Defs->GetFieldDef(1)->MemoryOffset()), 4000000000u);
    std::memset(Out, 0x77, 8);
    ASSERT_TRUE(GetRecordBufferFieldData(1, Defs.get(), Out, Record.data()));
    EXPECT_EQ(DecodeInt64(Out), 4000000000) << "the upper half is 0";

    EncodeDouble(In, 1.5);
    SetRecordBufferFieldData(2, Defs.get(), In, Record.data());
    EXPECT_EQ(DecodeSingle(Record.data() + Defs->GetFieldDef(2)->MemoryOffset()), 1.5f);
    ASSERT_TRUE(GetRecordBufferFieldData(2, Defs.get(), Out, Record.data()));
    EXPECT_EQ(DecodeDouble(Out), 1.5);

    EncodeDouble(In, -2.25);
    SetRecordBufferFieldData(3, Defs.get(), In, Record.data());
    EXPECT_EQ(DecodeExtended(Record.data() + Defs->GetFieldDef(3)->MemoryOffset()), -2.25L);
    ASSERT_TRUE(GetRecordBufferFieldData(3, Defs.get(), Out, Record.data()));
    EXPECT_EQ(DecodeDouble(Out), -2.25);
}

TEST(RecordBufferFields, EmptyTextsAndMissingValuesMakeTheFieldNull) {
    auto Defs = MakeFieldDefs(
        {{"A", aftString, 4}, {"W", aftWideString, 4}, {"G", aftGuid, 38}, {"I", aftInteger}});
    auto Record = NullRecord(*Defs);
    const uint8_t Text[5] = {'a', 'b', 0, 0, 0};
    uint8_t Wide[10] = {'x', 0, 0, 0};
    std::vector<uint8_t> Guid(39, 0);
    Guid[0] = '{';
    const uint8_t Number[4] = {1, 2, 3, 4};
    SetRecordBufferFieldData(0, Defs.get(), Text, Record.data());
    SetRecordBufferFieldData(1, Defs.get(), Wide, Record.data());
    SetRecordBufferFieldData(2, Defs.get(), Guid.data(), Record.data());
    SetRecordBufferFieldData(3, Defs.get(), Number, Record.data());
    EXPECT_EQ(Record[0], 0xF0) << "all four have values";
    const auto Stored = Record;

    const uint8_t Empty[10] = {};
    for (int32_t FieldNo = 0; FieldNo < 3; ++FieldNo)
        SetRecordBufferFieldData(FieldNo, Defs.get(), Empty, Record.data());
    SetRecordBufferFieldData(3, Defs.get(), nullptr, Record.data());
    EXPECT_EQ(Record[0], 0xFF) << "an empty text and a missing value make the field null";
    EXPECT_TRUE(std::equal(Record.begin() + 1, Record.end(), Stored.begin() + 1))
        << "the data bytes are left as they were";
    uint8_t Out[10] = {};
    EXPECT_FALSE(GetRecordBufferFieldData(0, Defs.get(), Out, Record.data()));
    EXPECT_EQ(Out[0], 0) << "nothing is copied for a null field";
}

TEST(RecordBufferFields, FieldNumberAndRecordBufferAreCheckedBeforeTheNullBit) {
    auto Defs = MakeFieldDefs({{"A", aftInteger}, {"B", aftInteger}});
    auto Record = NullRecord(*Defs);
    uint8_t Out[8];
    std::string Message;
    // Every bit of the bitmap is set, so reading the null bit first would answer false.
    EXPECT_EQ(
        CodeOf([&] { GetRecordBufferFieldData(2, Defs.get(), Out, Record.data()); }, &Message),
        10000);
    EXPECT_NE(Message.find("Invalid field number - FieldNo = 2, FieldCount = 2"),
              std::string::npos);
    EXPECT_EQ(CodeOf([&] { GetRecordBufferFieldData(-1, Defs.get(), Out, Record.data()); }), 10000);
    EXPECT_EQ(CodeOf([&] { GetRecordBufferFieldData(0, Defs.get(), Out, nullptr); }), 10003);
    EXPECT_EQ(CodeOf([&] { GetRecordBufferFieldData(0, nullptr, Out, Record.data()); }), 10000);

    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(2, Defs.get(), Out, Record.data()); }), 10004);
    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(0, Defs.get(), Out, nullptr); }), 10001);
    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(0, Defs.get(), nullptr, nullptr); }), 10001);
}

TEST(RecordBufferFields, DamagedDefinitionsNeverReachPastTheField) {
    // A stored definition whose column type (10-byte extended) disagrees with its storage type
    // (one byte), as only a damaged file gives.
    TSKNFieldDefs Valid;
    AddTestField(Valid, {"E", aftShortint});
    AddTestField(Valid, {"B", aftByte});
    TSKNMemoryStream Stream;
    Valid.SaveToStream(Stream);
    const int64_t AdvancedTypeAt = 4 + 1 + 1 + 4 + 1;  // count, name, object ID, base type
    ASSERT_EQ(Stream.Buffer()[AdvancedTypeAt], aftShortint);
    Stream.Buffer()[AdvancedTypeAt] = aftExtended;
    Stream.SetPosition(0);
    TSKNFieldDefs Damaged;
    Damaged.LoadFromStream(Stream);
    Damaged.RecalcFieldOffsets();
    ASSERT_EQ(Damaged.GetFieldDef(0)->MemoryDataSize(), 1);

    auto Record = NullRecord(Damaged);
    Record[0] = 0;
    uint8_t Value[16] = {1, 2, 3};
    std::string Message;
    EXPECT_EQ(
        CodeOf([&] { GetRecordBufferFieldData(0, &Damaged, Value, Record.data()); }, &Message),
        10002);
    EXPECT_NE(Message.find("Error getting field data - FieldNo = 0, MemoryOffset = 1, "
                           "MemoryDataSize = 1"),
              std::string::npos);
    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(0, &Damaged, Value, Record.data()); }), 10021);
}

TEST(RecordBufferFields, BuffersEqual) {
    const uint8_t A[3] = {1, 2, 3}, B[3] = {1, 2, 4};
    EXPECT_TRUE(BuffersEqual(A, B, 2));
    EXPECT_FALSE(BuffersEqual(A, B, 3));
    EXPECT_TRUE(BuffersEqual(A, B, 0)) << "a size of 0 compares equal";
    EXPECT_EQ(CodeOf([&] { BuffersEqual(nullptr, B, 1); }), 10122);
    EXPECT_EQ(CodeOf([&] { BuffersEqual(A, nullptr, 1); }), 10123);
}
