// The local cursor's record changes on a table of a database file shared by two multi-user
// sessions of different names (so each has its own database object and the two meet only in
// the file's table and record locks), with a virtual clock that runs the lock waits at once.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/components/local/local_blob_stream.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/local/local_session.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/tables/disk_blob_manager.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/table_data.h"
#include "local_cursor_tables.h"
#include "platform/db/string_list.h"
#include "platform/os/os_env.h"
#include "temp_dir.h"

namespace {

using TRows = std::vector<std::string>;

class LocalCursorOnDisk : public TLocalCursorTables {
protected:
    // The waits run on a virtual clock unless two processes share the file for real.
    explicit LocalCursorOnDisk(bool VirtualClock = true) {
        if (VirtualClock) Clock.emplace(Env);
        FileSession("")->CreateDatabase();
        Front = FileSession("Front");
        Back = FileSession("Back");
        Front->SetConnected(true);
        TLocalTableSpec Spec;
        Spec.Fields = {{"ID", aftInteger}, {"NAME", aftString, 20}, {"NOTES", aftMemo}};
        Spec.CheckColumn = "ID";
        Spec.UniqueColumns = {"ID"};
        CreateIn(Front.get(), "GUESTS", Spec);
        Back->SetConnected(true);
        A = OpenIn(Front.get(), "GUESTS");
        B = OpenIn(Back.get(), "GUESTS");
        EXPECT_EQ(A.InsertRow(1, "Ann"), cecOK);
        EXPECT_EQ(A.InsertRow(2, "Bob"), cecOK);
    }

    std::unique_ptr<TSKNLocalSession> FileSession(const std::string& SessionName) {
        auto Session = std::make_unique<TSKNLocalSession>();
        Session->SetDatabaseName("Hotel");
        Session->SetDatabaseFileName(Dir.File("hotel.db"));
        Session->SetMaxSessionCount(10);
        Session->SetSessionName(SessionName);
        Session->SetMultiUser(true);
        return Session;
    }

    TOSVirtualClockEnvironment Env;
    std::optional<TOSEnvironmentScope> Clock;
    TTempDir Dir;
    std::unique_ptr<TSKNLocalSession> Front;
    std::unique_ptr<TSKNLocalSession> Back;
    TDatasetCursor A;
    TDatasetCursor B;
};

TEST_F(LocalCursorOnDisk, ASecondSessionWaitsForTheRecordLockAndThenSeesTheChange) {
    ASSERT_TRUE(A.MoveTo(1));
    ASSERT_EQ(A.BeginEdit(), cecOK);
    ASSERT_TRUE(B.MoveTo(1));
    const uint64_t Before = Env.FSleptMilliseconds;
    EXPECT_EQ(B.BeginEdit(), cecRecordLocked);
    // Fifteen tries 100 ms apart.
    EXPECT_GE(Env.FSleptMilliseconds - Before, 1400u);
    EXPECT_LT(Env.FSleptMilliseconds - Before, 10000u);

    A.SetText(1, "Anna");
    ASSERT_EQ(A.Post(), cecOK);
    // The record B shows is no longer the stored one: B keeps showing it until it reads again.
    EXPECT_EQ(B.BeginEdit(), cecUpdateModifiedByOther);
    EXPECT_EQ(B.Text(1), "Ann");
    ASSERT_TRUE(B.MoveTo(1));
    ASSERT_EQ(B.BeginEdit(), cecOK);
    B.SetText(1, "Annie");
    ASSERT_EQ(B.Post(), cecOK);
    EXPECT_EQ(A.Rows(), (TRows{"1:Annie", "2:Bob"}));
}

TEST_F(LocalCursorOnDisk, ARecordDeletedByTheOtherSessionCannotBeEditedOrDeleted) {
    ASSERT_TRUE(A.MoveTo(2));
    ASSERT_TRUE(B.MoveTo(2));
    ASSERT_EQ(A.Delete(), cecOK);
    EXPECT_EQ(B.BeginEdit(), cecUpdateDeletedByOther);
    EXPECT_EQ(B.Text(1), "Bob");
    EXPECT_EQ(B.Delete(), cecDeleteDeletedByOther);
    EXPECT_EQ(B.Rows(), (TRows{"1:Ann"}));
}

TEST_F(LocalCursorOnDisk, AFailedConstraintKeepsTheRecordLockUntilTheCancel) {
    ASSERT_TRUE(A.MoveTo(1));
    ASSERT_EQ(A.BeginEdit(), cecOK);
    A.SetInteger(0, 500);
    EXPECT_EQ(A.Post(), cecConstraintFailed);
    EXPECT_NE(A->ErrorMessage().find("cannot be greater than '100'"), std::string::npos);
    ASSERT_TRUE(B.MoveTo(1));
    EXPECT_EQ(B.BeginEdit(), cecRecordLocked);
    A->InternalCancel(false);
    ASSERT_EQ(B.BeginEdit(), cecOK);
    B->InternalCancel(false);
    EXPECT_EQ(A.Rows(), (TRows{"1:Ann", "2:Bob"}));
}

TEST_F(LocalCursorOnDisk, BLOBsWrittenByOneSessionAreReadByTheOther) {
    ASSERT_EQ(A.Insert([&] {
        A.SetInteger(0, 3);
        TSKNStream* Note = A->InternalCreateBlobStream(true, false, 2, bomWrite, true);
        ASSERT_NE(Note, nullptr);
        Note->WriteBuffer("late arrival", 12);
        EXPECT_NE(A->InternalCreateBlobStream(true, false, 2, bomRead, true), nullptr);
    }),
              cecOK);
    A->ClearBLOBStreams(false);

    ASSERT_TRUE(B.MoveTo(3));
    TSKNStream* Note = B->InternalCreateBlobStream(false, false, 2, bomRead, true);
    ASSERT_NE(Note, nullptr);
    EXPECT_EQ(StreamText(*Note), "late arrival");
    B->InternalCloseBLOB(2);

    // An edit of the value that is given up leaves the stored one.
    ASSERT_EQ(B.BeginEdit(), cecOK);
    B->InternalCreateBlobStream(false, true, 2, bomWrite, true)->WriteBuffer("gone", 4);
    B->InternalCancel(false);
    ASSERT_TRUE(A.MoveTo(3));
    Note = A->InternalCreateBlobStream(false, false, 2, bomRead, true);
    ASSERT_NE(Note, nullptr);
    EXPECT_EQ(StreamText(*Note), "late arrival");
    A->InternalCloseBLOB(2);
}

// A copy of a record buffer (as the dataset makes of the record an edit begins with) owns the
// BLOB values read into it: freeing the copy leaves the original's value, which is still the
// one read, and freeing the original leaves the copy's.
TEST_F(LocalCursorOnDisk, ACopiedRecordBufferOwnsItsBLOBValues) {
    ASSERT_EQ(A.Insert([&] {
        A.SetInteger(0, 3);
        A->InternalCreateBlobStream(true, false, 2, bomWrite, true)->WriteBuffer("late", 4);
    }),
              cecOK);
    A->ClearBLOBStreams(false);
    ASSERT_TRUE(A.MoveTo(3));
    auto& Table = dynamic_cast<TSKNDiskTableData&>(*A->TableData());
    const TSKNDiskBlobManager& BLOBs = *Table.BlobManager();
    const size_t Before = BLOBs.BlobCacheCount();
    // The value read into the record buffer's cache.
    TSKNBLOBDescriptor Descriptor;
    void* DescriptorPointer = &Descriptor;
    void* Read = nullptr;
    Table.GetDirectBlobData(A.Cursor.get(), 2, A.Buffer(), DescriptorPointer, Read);
    ASSERT_NE(Read, nullptr);
    const std::vector<uint8_t> Value(static_cast<const uint8_t*>(Read),
                                     static_cast<const uint8_t*>(Read) + Descriptor.StartPosition);
    ASSERT_EQ(BLOBs.BlobCacheCount(), Before + 1);

    uint8_t* Copy = A->AllocateRecordBuffer();
    A->CopyRecordBuffer(A.Buffer(), Copy);
    EXPECT_EQ(BLOBs.BlobCacheCount(), Before + 2);
    A->FreeRecordBuffer(Copy);
    ASSERT_EQ(BLOBs.BlobCacheCount(), Before + 1) << "the original's value went with the copy";
    void* Again = nullptr;
    Table.GetDirectBlobData(A.Cursor.get(), 2, A.Buffer(), DescriptorPointer, Again);
    EXPECT_EQ(Again, Read) << "read anew: the original's cached value was freed";
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(Again),
                                   static_cast<const uint8_t*>(Again) + Descriptor.StartPosition),
              Value);

    // The other way round: the copy keeps its value when the original lets go of its own.
    Copy = A->AllocateRecordBuffer();
    A->CopyRecordBuffer(A.Buffer(), Copy);
    Table.ClearBlobsCacheInRecordBuffer(A.Buffer());
    void* OfCopy = nullptr;
    Table.GetDirectBlobData(A.Cursor.get(), 2, Copy, DescriptorPointer, OfCopy);
    ASSERT_NE(OfCopy, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(OfCopy),
                                   static_cast<const uint8_t*>(OfCopy) + Descriptor.StartPosition),
              Value);
    A->FreeRecordBuffer(Copy);
    EXPECT_EQ(BLOBs.BlobCacheCount(), Before);
}

// Two processes, each through its own connection, insert and update rows of one table at the
// same time; a change that meets the other's lock is tried again, as a user would.
// Each connection reads the file's table list afresh: a table another connection created is
// opened, and tables two connections create one after the other are all kept.
TEST_F(LocalCursorOnDisk, TablesAnotherConnectionCreatedAreSeenAndNoneIsLost) {
    TLocalTableSpec Spec;
    CreateIn(Back.get(), "ROOMS", Spec);
    TDatasetCursor Rooms = OpenIn(Front.get(), "ROOMS");
    EXPECT_EQ(Rooms.InsertRow(7, "Suite"), cecOK);
    CreateIn(Front.get(), "RATES", Spec);
    CreateIn(Back.get(), "SEASONS", Spec);
    for (TSKNLocalSession* Session : {Front.get(), Back.get()}) {
        TStringList Names;
        Session->GetTablesList(Names);
        std::vector<std::string> Listed;
        for (int i = 0; i < Names.Count(); ++i) Listed.push_back(Names.Strings(i));
        EXPECT_EQ(Listed, (std::vector<std::string>{"GUESTS", "ROOMS", "RATES", "SEASONS"}));
    }
}

class LocalCursorTwoProcesses : public LocalCursorOnDisk {
protected:
    LocalCursorTwoProcesses() : LocalCursorOnDisk(false) {}

    static constexpr int32_t RowsEach = 20;

    // Repeats a change while it meets a lock; the last code (0 for success).
    static int32_t Retrying(const std::function<int32_t()>& Change) {
        int32_t Code = cecTableLocked;
        for (int Try = 0; Try < 200 && (Code == cecTableLocked || Code == cecRecordLocked); ++Try)
            Code = Change();
        return Code;
    }
    // Inserts IDs First .. First + RowsEach - 1 and renames every third one afterwards; what
    // went wrong, empty when nothing did.
    static std::string WriteRows(TDatasetCursor& C, int32_t First) {
        for (int32_t ID = First; ID < First + RowsEach; ++ID) {
            if (const int32_t Code = Retrying([&] { return C.InsertRow(ID, "new"); }))
                return "insert " + std::to_string(ID) + ": " + std::to_string(Code) + " " +
                       C->ErrorMessage();
            if ((ID - First) % 3 != 0) continue;
            const int32_t Code = Retrying([&] {
                if (!C.MoveTo(ID)) return int32_t(-100);
                const int32_t Edit = C.BeginEdit();
                if (Edit != cecOK) return Edit;
                C.SetText(1, "renamed");
                return C.Post();
            });
            if (Code) return "rename " + std::to_string(ID) + ": " + std::to_string(Code);
        }
        return "";
    }
};

TEST_F(LocalCursorTwoProcesses, BothInsertAndUpdateAndEveryRowIsThereOnce) {
    TChildProcess Child([&](TChildProcess& Parent) {
        auto Session = FileSession("Child");
        Session->SetConnected(true);
        TDatasetCursor C = OpenIn(Session.get(), "GUESTS");
        Parent.Send('r');
        const std::string Failure = WriteRows(C, 10);
        if (!Failure.empty()) std::fprintf(stderr, "child: %s\n", Failure.c_str());
        return Failure.empty() ? 0 : 1;
    });
    ASSERT_EQ(Child.Receive(), 'r');
    EXPECT_EQ(WriteRows(A, 50), "");
    ASSERT_EQ(Child.Wait(), 0);

    TDatasetCursor Check = OpenIn(Front.get(), "GUESTS");
    Check->SetIndexName("U_ID");
    TRows Expected = {"1:Ann", "2:Bob"};
    for (int32_t First : {10, 50})
        for (int32_t ID = First; ID < First + RowsEach; ++ID)
            Expected.push_back(std::to_string(ID) + ":" +
                               ((ID - First) % 3 == 0 ? "renamed" : "new"));
    TRows Shown;
    Check->InternalFirst();
    while (Check.Read(grmNext))
        Shown.push_back(std::to_string(Check.Integer(0)) + ":" + Check.Text(1));
    EXPECT_EQ(Shown, Expected);
    EXPECT_EQ(Check->GetRecordCount(), static_cast<int64_t>(Expected.size()));
    auto* Index = dynamic_cast<TSKNBTreeRecordIndex*>(
        Check->TableData()->IndexManager()->OpenIndex(Check->IndexID()));
    ASSERT_NE(Index, nullptr);
    EXPECT_NO_THROW(Index->CheckIntegrity(Front->SessionID()));
}

}  // namespace
