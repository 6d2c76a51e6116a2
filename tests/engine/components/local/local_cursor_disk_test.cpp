// The local cursor's record changes on a table of a database file shared by two multi-user
// sessions of different names (so each has its own database object and the two meet only in
// the file's table and record locks), with a virtual clock that runs the lock waits at once.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/local/local_blob_stream.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/local/local_session.h"
#include "local_cursor_tables.h"
#include "platform/os/os_env.h"
#include "temp_dir.h"

namespace {

using TRows = std::vector<std::string>;

class LocalCursorOnDisk : public TLocalCursorTables {
protected:
    LocalCursorOnDisk() : Clock(Env) {
        FileSession("")->CreateDatabase();
        Front = FileSession("Front");
        Back = FileSession("Back");
        Front->SetConnected(true);
        TLocalTableSpec Spec;
        Spec.Fields = {{"ID", aftInteger}, {"NAME", aftString, 20}, {"NOTES", aftMemo}};
        Spec.CheckColumn = "ID";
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
    TOSEnvironmentScope Clock;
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

}  // namespace
