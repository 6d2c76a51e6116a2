#include "engine/storage/tables/disk_record_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/tables/field_manager.h"
#include "error_codes.h"
#include "page_store_fixture.h"
#include "test_fields.h"

namespace {

constexpr int32_t Session = 0;

// A table of a database file: an integer field and a text field sized so that a record takes
// the asked number of bytes on disk.
struct TTable {
    std::unique_ptr<TSKNBaseFieldManager> Fields;
    std::unique_ptr<TSKNDiskRecordManager> Records;

    std::vector<uint8_t> Make(int32_t Value) const {
        std::vector<uint8_t> Record = NullRecord(Fields->FieldDefs());
        const TSKNFieldDef& Number = *Fields->FieldDefs().GetFieldDef(0);
        const TSKNFieldDef& Text = *Fields->FieldDefs().GetFieldDef(1);
        SetFieldNull(false, 0, Record.data());
        SetFieldNull(false, 1, Record.data());
        EncodeFixed32(Record.data() + Number.MemoryOffset(), static_cast<uint32_t>(Value));
        const std::string Content = "r" + std::to_string(Value);
        std::memcpy(Record.data() + Text.MemoryOffset(), Content.c_str(),
                    std::min<size_t>(Content.size() + 1, static_cast<size_t>(Text.DiskDataSize())));
        return Record;
    }
    int32_t ValueOf(const std::vector<uint8_t>& Record) const {
        return DecodeInt32(Record.data() + Fields->FieldDefs().GetFieldDef(0)->MemoryOffset());
    }
    std::vector<uint8_t> Blank() const {
        return std::vector<uint8_t>(
            static_cast<size_t>(Fields->FieldDefs().GetMemoryRecordBufferSize()), 0);
    }
    TSKNDiskRecordManager& operator*() const { return *Records; }
    TSKNDiskRecordManager* operator->() const { return Records.get(); }
};

std::unique_ptr<TSKNBaseFieldManager> FieldsOfDiskSize(int32_t DiskSize) {
    auto Probe = MakeFieldDefs({{"ID", aftInteger, 0}, {"NAME", aftString, 1}});
    const int32_t TextSize = 1 + DiskSize - Probe->GetDiskRecordBufferSize();
    auto Fields = std::make_unique<TSKNBaseFieldManager>(nullptr);
    AddTestField(Fields->FieldDefs(), {"ID", aftInteger, 0});
    AddTestField(Fields->FieldDefs(), {"NAME", aftString, TextSize});
    Fields->RecalcFieldOffsets();
    Fields->InitLastAutoIncValues();
    EXPECT_EQ(Fields->FieldDefs().GetDiskRecordBufferSize(), DiskSize);
    return Fields;
}

struct TPosition {
    TSKNGetRecordMode Mode;
    bool First = false;
    bool Last = false;
    TSKNPageItemID RecordID;
};

class DiskRecordManagerTest : public PageStoreTest {
protected:
    void SetUp() override {
        FileName = Dir.File("table.db");
        Store = Create(FileName);
    }

    // A table on the store without its record-page index.
    TTable OpenTable(int32_t DiskSize, int32_t TableID) {
        TTable Table;
        Table.Fields = FieldsOfDiskSize(DiskSize);
        Table.Records = std::make_unique<TSKNDiskRecordManager>(Store.get(), Table.Fields.get(),
                                                                nullptr, nullptr, TableID);
        Table.Records->Init(Table.Fields->FieldDefs().GetMemoryRecordBufferSize(), DiskSize, 2);
        return Table;
    }

    // A new table with an empty record-page index, committed.
    TTable NewTable(int32_t DiskSize = 100, int32_t TableID = 7) {
        TTable Table = OpenTable(DiskSize, TableID);
        Table->CreateRecordPageIndex();
        Store->ApplyChanges(-2);
        return Table;
    }

    // The table's metadata and most-updated information, as the table object keeps them.
    struct TSaved {
        std::string Metadata;
        std::vector<uint8_t> MostUpdated = std::vector<uint8_t>(8);
    };
    static TSaved Save(const TTable& Table) {
        TSaved Saved;
        TSKNMemoryStream Stream;
        Table->SaveMetadata(Stream);
        Saved.Metadata.resize(static_cast<size_t>(Stream.Size()));
        Stream.SetPosition(0);
        Stream.ReadBuffer(Saved.Metadata.data(), static_cast<int32_t>(Saved.Metadata.size()));
        int32_t Offset = 0;
        Table->SaveMostUpdated(Saved.MostUpdated.data(), 8, Offset);
        return Saved;
    }
    TTable Load(const TSaved& Saved, int32_t DiskSize = 100, int32_t TableID = 7) {
        TTable Table = OpenTable(DiskSize, TableID);
        TSKNMemoryStream Stream;
        Stream.WriteBuffer(Saved.Metadata.data(), static_cast<int32_t>(Saved.Metadata.size()));
        Stream.SetPosition(0);
        Table->LoadMetadata(Stream);
        int32_t Offset = 0;
        Table->LoadMostUpdated(Saved.MostUpdated.data(), 8, Offset);
        return Table;
    }
    // Commits, closes the file and opens the table again on a store with a cold cache.
    TTable Reopen(TTable& Table) {
        Store->ApplyChanges(Session);
        const TSaved Saved = Save(Table);
        Table.Records.reset();
        Store.reset();
        Store = Open(FileName);
        return Load(Saved);
    }

    static std::vector<TSKNPageItemID> Add(TTable& Table, int32_t Count, int32_t First = 0) {
        std::vector<TSKNPageItemID> IDs;
        for (int32_t i = 0; i < Count; ++i) {
            TSKNPageItemID ID;
            EXPECT_TRUE(Table->AddRecord(Session, Table.Make(First + i).data(), ID));
            IDs.push_back(ID);
        }
        return IDs;
    }

    static TSKNGetRecordResult Read(TTable& Table, TPosition Position, int32_t* Value = nullptr,
                                    TSKNPageItemID* RecordID = nullptr) {
        std::vector<uint8_t> Record = Table.Blank();
        TSKNNavigationInfo Info;
        Info.GetRecordMode = Position.Mode;
        Info.FirstPosition = Position.First;
        Info.LastPosition = Position.Last;
        Info.RecordID = Position.RecordID;
        Info.RecordBuffer = Record.data();
        Table->GetRecordBuffer(Session, Info);
        if (Info.GetRecordResult == grrOK) {
            EXPECT_FALSE(Info.FirstPosition || Info.LastPosition);
            if (Value) *Value = Table.ValueOf(Record);
            if (RecordID) *RecordID = Info.RecordID;
        }
        return Info.GetRecordResult;
    }

    // The values of the table in physical order (Forward) or backwards, with their IDs.
    static std::vector<int32_t> Walk(TTable& Table, bool Forward,
                                     std::vector<TSKNPageItemID>* IDs = nullptr) {
        std::vector<int32_t> Values;
        TPosition Position{Forward ? grmNext : grmPrior, Forward, !Forward, {}};
        int32_t Value = 0;
        while (Read(Table, Position, &Value, &Position.RecordID) == grrOK) {
            Values.push_back(Value);
            if (IDs) IDs->push_back(Position.RecordID);
            Position.First = Position.Last = false;
        }
        return Values;
    }

    static std::vector<int32_t> Range(int32_t From, int32_t To) {
        std::vector<int32_t> Values;
        for (int32_t i = From; i < To; ++i) Values.push_back(i);
        return Values;
    }

    bool PageInUse(int32_t PageNo) {
        return Store->FreeSpaceManager()->GetPageUsageFromPFS(PageNo);
    }

    std::string FileName;
    std::unique_ptr<TSKNDiskPageManager> Store;
};

TEST_F(DiskRecordManagerTest, CapacityFollowsTheOnDiskRecordSize) {
    TTable Small = NewTable(100);
    EXPECT_EQ(Small->MaxRecordsOnPage(), 40);
    const auto IDs = Add(Small, 41);
    for (int32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(IDs[static_cast<size_t>(i)].PageNo, IDs[0].PageNo);
        EXPECT_EQ(IDs[static_cast<size_t>(i)].PageItemNo, i);
    }
    EXPECT_NE(IDs[40].PageNo, IDs[0].PageNo);
    EXPECT_EQ(IDs[40].PageItemNo, 0);

    TTable Large = NewTable(4054, 8);
    EXPECT_EQ(Large->MaxRecordsOnPage(), 1);
    const auto LargeIDs = Add(Large, 2);
    EXPECT_NE(LargeIDs[0].PageNo, LargeIDs[1].PageNo);
    EXPECT_EQ(Walk(Large, true), Range(0, 2));

    auto Fields = FieldsOfDiskSize(4055);
    TSKNDiskRecordManager TooLarge(Store.get(), Fields.get(), nullptr, nullptr, 9);
    EXPECT_EQ(CodeOf([&] { TooLarge.Init(4100, 4055, 2); }), ecRecordTooLargeForPage);
    EXPECT_EQ(CodeOf([&] { TooLarge.Init(4100, 0, 2); }), ecRecordSizeInvalid);
}

TEST_F(DiskRecordManagerTest, RecordsReadBackInPhysicalOrderAfterReopening) {
    TTable Table = NewTable();
    Add(Table, 100);
    Table = Reopen(Table);
    EXPECT_EQ(Table->RecordCount(), 100);
    EXPECT_EQ(Table->TableState(), 100);
    EXPECT_NO_THROW(Table->ValidateRecordPageIndex(Session));

    std::vector<TSKNPageItemID> IDs;
    EXPECT_EQ(Walk(Table, true, &IDs), Range(0, 100));
    for (size_t i = 1; i < IDs.size(); ++i) {
        EXPECT_EQ(Table->CompareRecordID(IDs[i - 1], IDs[i]), -1);
        EXPECT_EQ(Table->CompareRecordID(IDs[i], IDs[i - 1]), 1);
    }
    EXPECT_EQ(Table->CompareRecordID(IDs[5], IDs[5]), 0);
    const std::vector<int32_t> Forward = Range(0, 100);
    EXPECT_EQ(Walk(Table, false), std::vector<int32_t>(Forward.rbegin(), Forward.rend()));
}

// A walk over more record pages than the cache holds lets each page go first once it has
// passed it: the pages the first walk began with are still cached after every walk, in either
// direction, for the next one, and every walk gives the records as before. A page the session
// changed stays its own.
TEST_F(DiskRecordManagerTest, AWalkLargerThanTheCacheKeepsThePagesTheFirstBeganWith) {
    TTable Table = NewTable();
    const auto IDs = Add(Table, 800);
    Table = Reopen(Table);
    Store->SetCacheCapacity(8);
    const std::vector<int32_t> Forward = Range(0, 800);
    const std::vector<int32_t> Backward(Forward.rbegin(), Forward.rend());
    // The first of the table's 20 pages, and one in the middle.
    const int32_t Kept = IDs.front().PageNo;
    const int32_t Gone = IDs[400].PageNo;
    struct TCase {
        const char* Name;
        bool Forward;
        bool Changed;
    };
    for (const TCase& Case :
         {TCase{"forward", true, false}, TCase{"forward again", true, false},
          TCase{"backward", false, false}, TCase{"forward over a changed page", true, true}}) {
        SCOPED_TRACE(Case.Name);
        if (Case.Changed) {
            std::vector<uint8_t> Record = Table.Make(0);
            ASSERT_TRUE(Table->UpdateRecord(Session, Record.data(), IDs.front()));
        }
        EXPECT_EQ(Walk(Table, Case.Forward), Case.Forward ? Forward : Backward);
        if (!Case.Changed) {
            EXPECT_NE(Store->SharedPages().Find(Kept), nullptr) << "the first walk's first page";
            EXPECT_EQ(Store->SharedPages().Find(Gone), nullptr) << "a page passed in the middle";
        }
        EXPECT_LE(Store->SharedPages().Count(), 8);
    }
    EXPECT_GT(Store->FindSessionInfo(Session)->DirtyPages->Count(), 0);
    Store->CancelChanges(Session);
    EXPECT_EQ(Walk(Table, true), Forward);
}

// A walk forward over pages the cache lacks reads them ahead, a few in one read of the file,
// and gives the same records as a walk that reads each page on its own, from a cold cache and
// with the cache too small for the table; a walk backward, and read ahead switched off, read
// every page on its own.
TEST_F(DiskRecordManagerTest, AWalkForwardReadsPagesAheadAndGivesTheSameRecords) {
    TTable Table = NewTable();
    Add(Table, 800);
    const std::vector<int32_t> Forward = Range(0, 800);
    struct TCase {
        const char* Name;
        int32_t ReadAhead;
        int32_t Capacity;
        uint64_t MostReads;
    };
    // The table's 20 record pages (and its index's root, read on its own).
    for (const TCase& Case : {TCase{"on", SKNRecordPageReadAheadDefault, 1000, 5},
                              TCase{"on, small cache", SKNRecordPageReadAheadDefault, 12, 10},
                              TCase{"off", 0, 1000, 21}}) {
        SCOPED_TRACE(Case.Name);
        SKNSetRecordPageReadAhead(Case.ReadAhead);
        Table = Reopen(Table);
        Store->SetCacheCapacity(Case.Capacity);
        const uint64_t Before = OSFileCallCount(TOSFileOperation::Read);
        EXPECT_EQ(Walk(Table, true), Forward);
        const uint64_t Reads = OSFileCallCount(TOSFileOperation::Read) - Before;
        EXPECT_LE(Reads, Case.MostReads);
        if (Case.ReadAhead == 0) {
            EXPECT_GE(Reads, 20u);
        }
        EXPECT_LE(Store->SharedPages().Count(), Case.Capacity);
    }
    SKNSetRecordPageReadAhead(SKNRecordPageReadAheadDefault);
    Table = Reopen(Table);
    const uint64_t Before = OSFileCallCount(TOSFileOperation::Read);
    EXPECT_EQ(Walk(Table, false), std::vector<int32_t>(Forward.rbegin(), Forward.rend()));
    EXPECT_GE(OSFileCallCount(TOSFileOperation::Read) - Before, 20u);
}

// Records read one by one by their IDs (as an index walked in its order reads them) that go
// from each page to the next the table lists read the pages ahead as a walk forward does, and
// give the same records; reads that jump about the table, backwards, or with read ahead off read
// every page on its own.
TEST_F(DiskRecordManagerTest, ReadsByIDInTheTablesPageOrderReadPagesAhead) {
    TTable Table = NewTable();
    const std::vector<TSKNPageItemID> IDs = Add(Table, 800);
    const auto InOrder = [](size_t k) { return k; };
    const auto Backward = [](size_t k) { return 799 - k; };
    // Page by page, every other page first and the rest after.
    const auto Jumping = [](size_t k) {
        const size_t Page = k / 40, Item = k % 40;
        return (Page < 10 ? Page * 2 : (Page - 10) * 2 + 1) * 40 + Item;
    };
    struct TCase {
        const char* Name;
        std::function<size_t(size_t)> Order;
        int32_t ReadAhead;
        uint64_t FewestReads;
        uint64_t MostReads;
    };
    // The table's 20 record pages (and its page list's, read on its own).
    for (const TCase& Case : {TCase{"in order", InOrder, SKNRecordPageReadAheadDefault, 1, 6},
                              TCase{"in order, off", InOrder, 0, 20, 22},
                              TCase{"backward", Backward, SKNRecordPageReadAheadDefault, 20, 22},
                              TCase{"jumping", Jumping, SKNRecordPageReadAheadDefault, 20, 22}}) {
        SCOPED_TRACE(Case.Name);
        SKNSetRecordPageReadAhead(Case.ReadAhead);
        Table = Reopen(Table);
        const uint64_t Before = OSFileCallCount(TOSFileOperation::Read);
        for (size_t k = 0; k < IDs.size(); ++k) {
            const size_t Item = Case.Order(k);
            int32_t Value = -1;
            ASSERT_EQ(Read(Table, {grmCurrent, false, false, IDs[Item]}, &Value), grrOK);
            EXPECT_EQ(Value, static_cast<int32_t>(Item));
        }
        const uint64_t Reads = OSFileCallCount(TOSFileOperation::Read) - Before;
        EXPECT_GE(Reads, Case.FewestReads);
        EXPECT_LE(Reads, Case.MostReads);
    }
    SKNSetRecordPageReadAhead(SKNRecordPageReadAheadDefault);
}

TEST_F(DiskRecordManagerTest, UpdatesKeepTheRecordIDAndDeletesFreeEmptiedPages) {
    TTable Table = NewTable();
    auto IDs = Add(Table, 80);
    const int32_t SecondPage = IDs[40].PageNo;

    EXPECT_TRUE(Table->UpdateRecord(Session, Table.Make(1003).data(), IDs[3]));
    int32_t Value = 0;
    TSKNPageItemID ReadID;
    ASSERT_EQ(Read(Table, {grmCurrent, false, false, IDs[3]}, &Value, &ReadID), grrOK);
    EXPECT_EQ(Value, 1003);
    EXPECT_EQ(ReadID, IDs[3]);

    for (size_t i = 40; i < 80; ++i) EXPECT_TRUE(Table->DeleteRecord(Session, IDs[i]));
    EXPECT_EQ(Table->RecordCount(), 40);
    EXPECT_EQ(Table->TableState(), 80 + 1 + 40);
    Store->ApplyChanges(Session);
    EXPECT_FALSE(PageInUse(SecondPage));

    // The lowest free slot of a page that the index offers takes the next record.
    EXPECT_TRUE(Table->DeleteRecord(Session, IDs[7]));
    TSKNPageItemID Again;
    ASSERT_TRUE(Table->AddRecord(Session, Table.Make(500).data(), Again));
    EXPECT_EQ(Again, IDs[7]);

    // IDs that name no live record of the table change nothing.
    const int64_t Count = Table->RecordCount();
    const int32_t State = Table->TableState();
    TSKNPageItemID Unknown[] = {IDs[40],
                                {IDs[0].PageNo, 40},
                                {IDs[0].PageNo, 65535},
                                {Table->RecordPageIndex().RootPageNo(), 0},
                                {0, 0},
                                {-5, 0},
                                {1 << 30, 0}};
    for (TSKNPageItemID& ID : Unknown) {
        EXPECT_FALSE(Table->UpdateRecord(Session, Table.Make(1).data(), ID)) << ID.PageNo;
        EXPECT_FALSE(Table->DeleteRecord(Session, ID)) << ID.PageNo;
        EXPECT_EQ(Read(Table, {grmCurrent, false, false, ID}), grrError) << ID.PageNo;
    }
    EXPECT_EQ(Table->RecordCount(), Count);
    EXPECT_EQ(Table->TableState(), State);
    Table = Reopen(Table);
    std::vector<int32_t> Expected = Range(0, 40);
    Expected[3] = 1003;
    Expected[7] = 500;
    EXPECT_EQ(Walk(Table, true), Expected);
}

TEST_F(DiskRecordManagerTest, NavigationAtTheEnds) {
    TTable Table = NewTable();
    for (TSKNGetRecordMode Mode : {grmNext, grmPrior, grmCurrent}) {
        EXPECT_EQ(Read(Table, {Mode, true, false, {}}), grrEOF);
        EXPECT_EQ(Read(Table, {Mode, false, true, {}}), grrEOF);
    }
    const auto IDs = Add(Table, 45);
    EXPECT_EQ(Read(Table, {grmPrior, true, false, {}}), grrBOF);
    EXPECT_EQ(Read(Table, {grmCurrent, true, false, {}}), grrError);
    EXPECT_EQ(Read(Table, {grmNext, false, true, {}}), grrEOF);
    EXPECT_EQ(Read(Table, {grmCurrent, false, true, {}}), grrError);
    EXPECT_EQ(Read(Table, {grmNext, false, false, IDs[44]}), grrEOF);
    EXPECT_EQ(Read(Table, {grmPrior, false, false, IDs[0]}), grrBOF);

    int32_t Value = -1;
    EXPECT_EQ(Read(Table, {grmNext, false, false, IDs[39]}, &Value), grrOK);
    EXPECT_EQ(Value, 40);
    EXPECT_EQ(Read(Table, {grmPrior, false, false, IDs[40]}, &Value), grrOK);
    EXPECT_EQ(Value, 39);

    // Without a record buffer only the position moves.
    TSKNNavigationInfo Info;
    Info.GetRecordMode = grmPrior;
    Info.LastPosition = true;
    Table->GetRecordBuffer(Session, Info);
    EXPECT_EQ(Info.GetRecordResult, grrOK);
    EXPECT_EQ(Info.RecordID, IDs[44]);

    TSKNPageItemID Deleted = IDs[10];
    ASSERT_TRUE(Table->DeleteRecord(Session, Deleted));
    EXPECT_EQ(Read(Table, {grmCurrent, false, false, IDs[10]}), grrError);
    EXPECT_EQ(Read(Table, {grmNext, false, false, IDs[10]}, &Value), grrOK);
    EXPECT_EQ(Value, 11);
    EXPECT_EQ(Table->GetApproximateRecNo(Session, IDs[0]), 22);
}

TEST_F(DiskRecordManagerTest, NavigationFromARecordWhosePageLeftTheTable) {
    TTable Table = NewTable();
    const auto IDs = Add(Table, 120);
    Store->ApplyChanges(Session);
    const TSKNPageItemID Gone = IDs[45];
    for (size_t i = 40; i < 80; ++i) {
        TSKNPageItemID ID = IDs[i];
        ASSERT_TRUE(Table->DeleteRecord(Session, ID));
    }
    // Emptied but not yet given back: the neighbouring pages are found by number.
    int32_t Value = -1;
    EXPECT_EQ(Read(Table, {grmNext, false, false, Gone}, &Value), grrOK);
    EXPECT_EQ(Value, 80);
    EXPECT_EQ(Read(Table, {grmPrior, false, false, Gone}, &Value), grrOK);
    EXPECT_EQ(Value, 39);

    Store->ApplyChanges(Session);
    ASSERT_FALSE(PageInUse(Gone.PageNo));
    EXPECT_EQ(Read(Table, {grmNext, false, false, Gone}), grrEOF);
    EXPECT_EQ(Read(Table, {grmPrior, false, false, Gone}, &Value), grrOK);
    EXPECT_EQ(Value, 119);
}

TEST_F(DiskRecordManagerTest, NeighboursOfEmptiedPagesAcrossIndexLeaves) {
    // One record a page: enough pages for the record-page index to need more than one leaf.
    TTable Table = NewTable(4054);
    const auto IDs = Add(Table, 1500);
    std::vector<TSKNPageItemID> Gone;
    for (size_t i = 1; i < IDs.size(); i += 2) {
        TSKNPageItemID ID = IDs[i];
        ASSERT_TRUE(Table->DeleteRecord(Session, ID));
        Gone.push_back(ID);
    }
    for (size_t k = 0; k < Gone.size(); ++k) {
        int32_t Value = -1;
        ASSERT_EQ(Read(Table, {grmPrior, false, false, Gone[k]}, &Value), grrOK);
        EXPECT_EQ(Value, static_cast<int32_t>(2 * k));
        if (k + 1 < Gone.size()) {
            ASSERT_EQ(Read(Table, {grmNext, false, false, Gone[k]}, &Value), grrOK);
            EXPECT_EQ(Value, static_cast<int32_t>(2 * k + 2));
        } else {
            EXPECT_EQ(Read(Table, {grmNext, false, false, Gone[k]}), grrEOF);
        }
    }
    EXPECT_EQ(Walk(Table, false).size(), 750u);
}

TEST_F(DiskRecordManagerTest, RecordNumbersCountInPhysicalOrder) {
    TTable Table = NewTable();
    auto IDs = Add(Table, 100);
    for (size_t i = 0; i < IDs.size(); i += 3) ASSERT_TRUE(Table->DeleteRecord(Session, IDs[i]));
    std::vector<TSKNPageItemID> Order;
    Walk(Table, true, &Order);
    ASSERT_EQ(static_cast<int64_t>(Order.size()), Table->RecordCount());
    for (int64_t RecNo = 1; RecNo <= Table->RecordCount(); ++RecNo) {
        TSKNPageItemID ID;
        Table->SetRecNo(Session, RecNo, ID);
        EXPECT_EQ(ID, Order[static_cast<size_t>(RecNo - 1)]) << RecNo;
        int64_t Back = 0;
        Table->GetRecNo(Session, ID, Back);
        EXPECT_EQ(Back, RecNo);
    }
    TSKNPageItemID ID;
    EXPECT_EQ(CodeOf([&] { Table->SetRecNo(Session, Table->RecordCount() + 1, ID); }),
              ecPageIndexRecNoBeyondCount);
    EXPECT_EQ(CodeOf([&] { Table->SetRecNo(Session, 0, ID); }), ecPageIndexRecNoBeyondCount);
}

TEST_F(DiskRecordManagerTest, MostUpdatedPartHoldsStateAndA32BitCount) {
    TTable Table = NewTable();
    const std::vector<uint8_t> Stored = {0xAA, 0xAA, 0xFB, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA};
    int32_t Offset = 2;
    Table->LoadMostUpdated(Stored.data(), 12, Offset);
    EXPECT_EQ(Offset, 10);
    EXPECT_EQ(Table->TableState(), -5);
    EXPECT_EQ(Table->RecordCount(), 4294967295LL);
    std::vector<uint8_t> Saved(12, 0xAA);
    Offset = 2;
    Table->SaveMostUpdated(Saved.data(), 12, Offset);
    EXPECT_EQ(Saved, Stored);

    for (int32_t Start : {5, -1, 12}) {
        Offset = Start;
        EXPECT_EQ(CodeOf([&] { Table->LoadMostUpdated(Stored.data(), 12, Offset); }),
                  ecRecordMostUpdatedInvalid);
        EXPECT_EQ(CodeOf([&] { Table->SaveMostUpdated(Saved.data(), 12, Offset); }),
                  ecRecordMostUpdatedInvalid);
        EXPECT_EQ(Offset, Start);
    }
    EXPECT_EQ(Table->RecordCount(), 4294967295LL);
}

TEST_F(DiskRecordManagerTest, MetadataHoldsTheIndexRoot) {
    TTable Table = NewTable();
    const TSaved Saved = Save(Table);
    ASSERT_EQ(Saved.Metadata.size(), 4u);
    EXPECT_EQ(DecodeInt32(Saved.Metadata.data()), Table->RecordPageIndex().RootPageNo());
    EXPECT_EQ(Load(Saved)->RecordPageIndex().RootPageNo(), Table->RecordPageIndex().RootPageNo());

    for (int32_t Root : {0, -1, Store->PageCount() + 100}) {
        TSaved Damaged = Saved;
        EncodeFixed32(Damaged.Metadata.data(), static_cast<uint32_t>(Root));
        EXPECT_EQ(CodeOf([&] { Load(Damaged); }), ecRecordPageIndexRootInvalid) << Root;
    }
    TSaved Short = Saved;
    Short.Metadata.resize(2);
    EXPECT_ANY_THROW(Load(Short));
}

TEST_F(DiskRecordManagerTest, FailedReadsArePassedOnWithTheCountersUnchanged) {
    TTable Table = NewTable();
    auto IDs = Add(Table, 50);

    // Nothing of the table is cached: the index cannot be read.
    Table = Reopen(Table);
    auto CountersUnchanged = [&] {
        EXPECT_EQ(Table->RecordCount(), 50);
        EXPECT_EQ(Table->TableState(), 50);
    };
    TSKNPageItemID ID;
    OSInjectFault(TOSFileOperation::Read, EIO, 1000);
    EXPECT_EQ(CodeOf([&] { Table->AddRecord(Session, Table.Make(99).data(), ID); }), ecPageNotRead);
    EXPECT_EQ(CodeOf([&] { Table->UpdateRecord(Session, Table.Make(99).data(), IDs[1]); }),
              ecPageNotRead);
    EXPECT_EQ(CodeOf([&] { Table->DeleteRecord(Session, IDs[1]); }), ecPageNotRead);
    CountersUnchanged();
    OSClearFaults();

    // The index is cached, the page it offers is not.
    Table = Reopen(Table);
    Table->ValidateRecordPageIndex(Session);
    OSInjectFault(TOSFileOperation::Read, EIO, 1000);
    EXPECT_EQ(CodeOf([&] { Table->AddRecord(Session, Table.Make(99).data(), ID); }), ecPageNotRead);
    CountersUnchanged();
    OSClearFaults();

    // The record's page is cached, the index is not: the slot is given back.
    Table = Reopen(Table);
    ASSERT_EQ(Read(Table, {grmCurrent, false, false, IDs[5]}), grrOK);
    OSInjectFault(TOSFileOperation::Read, EIO, 1000);
    TSKNPageItemID Victim = IDs[5];
    EXPECT_EQ(CodeOf([&] { Table->DeleteRecord(Session, Victim); }), ecPageNotRead);
    CountersUnchanged();
    OSClearFaults();
    EXPECT_EQ(Read(Table, {grmCurrent, false, false, IDs[5]}), grrOK);
    EXPECT_NO_THROW(Table->ValidateRecordPageIndex(Session));

    ASSERT_TRUE(Table->AddRecord(Session, Table.Make(50).data(), ID));
    EXPECT_EQ(Table->RecordCount(), 51);
    EXPECT_EQ(Walk(Table, true), Range(0, 51));
}

class DamagedRecordPageTest : public DiskRecordManagerTest {
protected:
    // Changes a committed page of the table as damage would, through the cache.
    void Damage(int32_t PageNo, const std::function<void(TSKNPage&)>& Edit) {
        TSKNPageHolder Page(*Store, Store->GetPage(Session, PageNo, SKNAnyPageType, false));
        Edit(*Page.Page());
        Page->SetIsDirty(true);
        Page.Release();
        Store->ApplyChanges(Session);
    }
};

TEST_F(DamagedRecordPageTest, APageOfAnotherOwnerIsNeverTakenForARecordPage) {
    TTable Table = NewTable();
    auto IDs = Add(Table, 80);
    TSKNPageItemID Last = IDs[79];
    ASSERT_TRUE(Table->DeleteRecord(Session, Last));
    Store->ApplyChanges(Session);
    Damage(IDs[40].PageNo, [](TSKNPage& Page) { Page.SetObjectID(99); });

    int32_t Value = -1;
    EXPECT_EQ(Read(Table, {grmNext, true, false, {}}, &Value), grrOK);
    EXPECT_EQ(Value, 0);
    EXPECT_EQ(Read(Table, {grmNext, false, false, IDs[39]}), grrError);
    EXPECT_EQ(Read(Table, {grmPrior, false, true, {}}), grrError);
    EXPECT_EQ(Read(Table, {grmCurrent, false, false, IDs[41]}), grrError);
    TSKNPageItemID ID;
    EXPECT_EQ(CodeOf([&] { Table->SetRecNo(Session, 50, ID); }), ecRecordPageNotOfTable);
    EXPECT_FALSE(Table->UpdateRecord(Session, Table.Make(1).data(), IDs[41]));
    EXPECT_FALSE(Table->DeleteRecord(Session, IDs[41]));
    // The index offers the page with a free slot: the add fails loudly, nothing counted.
    EXPECT_EQ(CodeOf([&] { Table->AddRecord(Session, Table.Make(1).data(), ID); }),
              ecRecordPageNotOfTable);
    EXPECT_EQ(Table->RecordCount(), 79);
    EXPECT_EQ(Table->TableState(), 81);
    // Emptying the table leaves the other owner's page alone.
    Table->Empty(Session);
    Store->ApplyChanges(Session);
    EXPECT_TRUE(PageInUse(IDs[40].PageNo));
    EXPECT_FALSE(PageInUse(IDs[0].PageNo));
}

TEST_F(DamagedRecordPageTest, AnIndexThatDisagreesWithItsPagesGivesErrors) {
    TTable Table = NewTable();
    auto IDs = Add(Table, 45);
    Store->ApplyChanges(Session);
    // The first page's bitmap cleared: the index still counts 40 records there.
    Damage(IDs[0].PageNo, [](TSKNPage& Page) { std::memset(Page.PageData(), 0, 5); });
    EXPECT_EQ(CodeOf([&] { Read(Table, {grmNext, true, false, {}}); }), ecRecordPageFirstNotFound);
    EXPECT_EQ(CodeOf([&] {
                  Read(Table, {grmPrior, false, false, IDs[40]});
              }),
              ecRecordPageLastNotFound);
    TSKNPageItemID ID;
    EXPECT_EQ(CodeOf([&] { Table->SetRecNo(Session, 3, ID); }), ecRecordSlotNotFound);
    // A rebuild counts what the pages hold.
    Table->RebuildRecordPageIndex(Session);
    EXPECT_EQ(Table->RecordCount(), 5);
    EXPECT_EQ(Walk(Table, true), Range(40, 45));
}

TEST_F(DiskRecordManagerTest, RebuildFindsThePagesOfItsTableOnly) {
    TTable Mine = NewTable(100, 7);
    TTable Other = NewTable(100, 8);
    std::vector<TSKNPageItemID> IDs;
    for (int32_t i = 0; i < 200; ++i) {
        auto ID = Add(Mine, 1, i);
        IDs.push_back(ID[0]);
        Add(Other, 1, 1000 + i);
    }
    for (size_t i = 0; i < 40; ++i) ASSERT_TRUE(Mine->DeleteRecord(Session, IDs[i]));
    Store->ApplyChanges(Session);

    int32_t Offset = 0;
    const std::vector<uint8_t> WrongCount = {0, 0, 0, 0, 5, 0, 0, 0};
    Mine->LoadMostUpdated(WrongCount.data(), 8, Offset);
    EXPECT_EQ(CodeOf([&] { Mine->ValidateRecordPageIndex(Session); }),
              ecPageIndexRecordCountMismatch);

    Mine->RebuildRecordPageIndex(Session);
    Store->ApplyChanges(Session);
    EXPECT_EQ(Mine->RecordCount(), 160);
    EXPECT_NO_THROW(Mine->ValidateRecordPageIndex(Session));
    EXPECT_EQ(Walk(Mine, true), Range(40, 200));
    EXPECT_EQ(Walk(Other, true), Range(1000, 1200));
}

// A walk over every record used to end at the first page it could not read (a navigation finds
// the next record only from the last one): the walk over the listed pages goes on past it and
// reports it.
TEST_F(DiskRecordManagerTest, AWalkOverEveryRecordGoesOnPastAPageItCannotRead) {
    TTable Table = NewTable(1000);
    const auto IDs = Add(Table, 12);
    Store->ApplyChanges(Session);
    ASSERT_NE(IDs[0].PageNo, IDs[4].PageNo);
    // The page of records 4 to 7 now says it belongs to another table.
    const int32_t Damaged = IDs[4].PageNo;
    {
        TSKNPageHolder Page(*Store, Store->GetPage(Session, Damaged, ptTableRecord, false));
        Page->SetObjectID(99);
        Page->SetIsDirty(true);
    }
    Store->ApplyChanges(Session);
    std::vector<int32_t> Visited;
    std::vector<uint8_t> Record = Table.Blank();
    TSKNDamageReport Report;
    Table->ForEachRecord(
        Session, Record.data(),
        [&](const TSKNPageItemID& ID) {
            EXPECT_NE(ID.PageNo, Damaged);
            Visited.push_back(Table.ValueOf(Record));
        },
        Report);
    std::vector<int32_t> Expected;
    for (size_t i = 0; i < IDs.size(); ++i)
        if (IDs[i].PageNo != Damaged) Expected.push_back(static_cast<int32_t>(i));
    EXPECT_EQ(Visited, Expected);
    EXPECT_EQ(Report.Count, 1);
    EXPECT_NE(Report.First.find("Page " + std::to_string(Damaged) + " is no record page"),
              std::string::npos)
        << Report.First;
    // A navigation stops there.
    EXPECT_LT(Walk(Table, true).size(), Expected.size());
}

TEST_F(DiskRecordManagerTest, EmptyAndDeleteGiveEveryPageBack) {
    TTable Table = NewTable();
    const auto IDs = Add(Table, 100);
    Store->ApplyChanges(Session);
    Table->Empty(Session);
    EXPECT_EQ(Table->RecordCount(), 0);
    EXPECT_EQ(Table->TableState(), 0);
    EXPECT_TRUE(Walk(Table, true).empty());
    Store->ApplyChanges(Session);
    for (const TSKNPageItemID& ID : IDs) EXPECT_FALSE(PageInUse(ID.PageNo)) << ID.PageNo;

    Add(Table, 3, 7);
    EXPECT_EQ(Walk(Table, true), Range(7, 10));
    const int32_t Root = Table->RecordPageIndex().RootPageNo();
    Table->Delete(Session);
    EXPECT_EQ(Table->RecordPageIndex().RootPageNo(), -1);
    Store->ApplyChanges(Session);
    EXPECT_FALSE(PageInUse(Root));
}

// A walk that steps through a position cache (which reads a step within a page from the copy
// of the page the cache keeps) shows at every step what a read of the page shows at that
// moment, whatever changed between two steps: this session's updates, deletes and inserts, a
// cancel of its changes that takes the pages back to their committed image, a commit, the
// table emptied and filled again, and the walk carried on by another session, which does not
// see this one's changes. Forward and backward, with the change made in the middle of a page,
// on its last record and on the first record of the next page.
TEST_F(DiskRecordManagerTest, StepsThroughAPositionCacheShowWhatReadingThePageShows) {
    struct TWalk {
        TTable& Table;
        std::vector<TSKNPageItemID> IDs;
        TSKNPageItemID Here;
        int32_t SessionID = Session;
        // Where a seek puts the walk before its next step.
        std::optional<TSKNPageItemID> MoveTo;
    };
    struct TCase {
        const char* Name;
        // Before the walk (its records committed), and between two of its steps.
        std::function<void(TWalk&)> Before;
        std::function<void(TWalk&)> Change;
    };
    auto Nothing = [](TWalk&) {};
    // The walk's neighbour in physical order (its last record when there is none).
    auto NextID = [](const TWalk& Walk) {
        auto It = std::upper_bound(Walk.IDs.begin(), Walk.IDs.end(), Walk.Here);
        return It == Walk.IDs.end() ? Walk.IDs.back() : *It;
    };
    auto UpdateEvery = [](TWalk& Walk) {
        for (const TSKNPageItemID& ID : Walk.IDs)
            ASSERT_TRUE(Walk.Table->UpdateRecord(Session,
                                                 Walk.Table.Make(5000 + ID.PageItemNo).data(), ID));
    };
    const std::vector<TCase> Cases = {
        {"nothing changes", Nothing, Nothing},
        {"the records of the page are updated", Nothing,
         [](TWalk& Walk) {
             for (const TSKNPageItemID& ID : Walk.IDs) {
                 if (ID.PageNo != Walk.Here.PageNo) continue;
                 ASSERT_TRUE(Walk.Table->UpdateRecord(Session, Walk.Table.Make(900).data(), ID));
             }
         }},
        {"the record the walk stands on is deleted", Nothing,
         [](TWalk& Walk) {
             TSKNPageItemID ID = Walk.Here;
             ASSERT_TRUE(Walk.Table->DeleteRecord(Session, ID));
         }},
        {"the next record is deleted, another takes its slot", Nothing,
         [&](TWalk& Walk) {
             TSKNPageItemID ID = NextID(Walk);
             ASSERT_TRUE(Walk.Table->DeleteRecord(Session, ID));
             TSKNPageItemID Added;
             ASSERT_TRUE(Walk.Table->AddRecord(Session, Walk.Table.Make(777).data(), Added));
         }},
        {"the session's changes are cancelled", UpdateEvery,
         [this](TWalk&) { Store->CancelChanges(Session); }},
        {"the session's changes are committed", UpdateEvery,
         [this](TWalk&) { Store->ApplyChanges(Session); }},
        {"the table is emptied and filled again", Nothing,
         [](TWalk& Walk) {
             Walk.Table->Empty(Session);
             Walk.IDs = Add(Walk.Table, 100, 3000);
         }},
        {"the walk is put on a record of another page", Nothing,
         [](TWalk& Walk) {
             const auto Here = std::find(Walk.IDs.begin(), Walk.IDs.end(), Walk.Here);
             Walk.MoveTo =
                 Walk.IDs[static_cast<size_t>(Here - Walk.IDs.begin() + 45) % Walk.IDs.size()];
         }},
        {"another session walks on", UpdateEvery,
         [](TWalk& Walk) { Walk.SessionID = Session + 1; }},
    };
    int32_t TableID = 20;
    for (const TCase& Case : Cases) {
        for (const bool Forward : {true, false}) {
            // 40 records a page: the change comes within the first page the walk reads, on its
            // last record, or on the first record of the next page.
            for (const int32_t At : {15, 40, 41}) {
                SCOPED_TRACE(std::string(Case.Name) + (Forward ? ", forward" : ", backward") +
                             ", after step " + std::to_string(At));
                TTable Table = NewTable(100, TableID++);
                TWalk Walk{Table, Add(Table, 120), {}, Session, std::nullopt};
                Store->ApplyChanges(Session);
                Case.Before(Walk);
                TSKNIndexPositionCache Cache;
                std::vector<uint8_t> Record = Table.Blank();
                std::vector<uint8_t> Expected = Table.Blank();
                TSKNNavigationInfo Info;
                Info.GetRecordMode = Forward ? grmNext : grmPrior;
                Info.FirstPosition = Forward;
                Info.LastPosition = !Forward;
                Info.RecordBuffer = Record.data();
                int32_t Steps = 0;
                for (;;) {
                    TSKNNavigationInfo Plain = Info;
                    Plain.RecordBuffer = Expected.data();
                    Table->GetRecordBuffer(Walk.SessionID, Plain);
                    Table->StepRecord(Walk.SessionID, Info, &Cache);
                    ASSERT_EQ(Info.GetRecordResult, Plain.GetRecordResult) << "step " << Steps;
                    if (Info.GetRecordResult != grrOK) break;
                    ASSERT_EQ(Info.RecordID, Plain.RecordID) << "step " << Steps;
                    ASSERT_EQ(Table.ValueOf(Record), Table.ValueOf(Expected)) << "step " << Steps;
                    ASSERT_EQ(Record, Expected) << "step " << Steps;
                    Walk.Here = Info.RecordID;
                    if (++Steps == At) Case.Change(Walk);
                    if (Walk.MoveTo) Info.RecordID = *std::exchange(Walk.MoveTo, std::nullopt);
                    ASSERT_LT(Steps, 1000);
                }
                EXPECT_GE(Steps, At);
                Store->CancelChanges(Session);
            }
        }
    }
    // An empty table ends every walk at once.
    TTable Empty = NewTable(100, TableID);
    TSKNIndexPositionCache Cache;
    for (const TSKNGetRecordMode Mode : {grmNext, grmPrior}) {
        TSKNNavigationInfo Info;
        Info.GetRecordMode = Mode;
        Info.FirstPosition = Mode == grmNext;
        Info.LastPosition = Mode == grmPrior;
        Empty->StepRecord(Session, Info, &Cache);
        EXPECT_EQ(Info.GetRecordResult, grrEOF);
    }
}

}  // namespace
