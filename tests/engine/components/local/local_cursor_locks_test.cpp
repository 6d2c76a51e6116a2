// The local cursor's locks in the file, on a table object that several processes share (as a
// disk table is) opened by a multi-user session: which table and record locks each change
// takes and gives back, the codes a refused lock leaves, and the bounded waits (on a virtual
// clock). The table object logs the locks and refuses those a test asks it to.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/local/local_cursor.h"
#include "engine/storage/core/lock_types.h"
#include "local_cursor_tables.h"
#include "lock_type_names.h"
#include "platform/os/os_env.h"
#include "test_session.h"
#include "test_table.h"

namespace {

using TLog = std::vector<std::string>;

// Tests the local cursor's lock traffic against a table stub whose lock, unlock, reload and update
// calls each append a line to Log. Table locks are refused while TableRefusals is nonzero, record
// locks while RefuseRecord is set, and UpdateRecord throws when FailUpdate is set. The fixture
// builds a multi-user session with ID 7 and adds the table with ID and NAME fields and a check
// that ID is at most 100. It then opens one cursor, inserts records 1 and 2 and clears the log.
// Each test sets flags, drives the cursor, then compares Log and the virtual clock's sleep
// counters with expected values.
class TSharedTableData : public TTestTableData {
public:
    using TTestTableData::TTestTableData;

    bool LockTable(int32_t, TSKNLockType LockType, int32_t TryCount, int32_t DelayMS,
                   bool) override {
        Log.push_back(std::string("lock ") + LockTypeName(LockType) + " " +
                      std::to_string(TryCount) + "x" + std::to_string(DelayMS));
        // Zero accepts; a positive count drops by one per refused try; -1 is never decremented, so
        // every try is refused.
        if (TableRefusals == 0) return true;
        if (TableRefusals > 0) --TableRefusals;
        return false;
    }
    bool UnlockTable(int32_t, TSKNLockType LockType, bool IgnoreIfNoLock) override {
        Log.push_back(std::string("unlock ") + LockTypeName(LockType) +
                      (IgnoreIfNoLock ? " ignoring" : ""));
        return true;
    }
    bool LockRecord(int32_t, const TSKNPageItemID& RecordID, int32_t TryCount,
                    int32_t DelayMS) override {
        Log.push_back("lock record " + std::to_string(RecordID.PageNo) + " " +
                      std::to_string(TryCount) + "x" + std::to_string(DelayMS));
        return !RefuseRecord;
    }
    bool UnlockRecord(int32_t, const TSKNPageItemID& RecordID) override {
        Log.push_back("unlock record " + std::to_string(RecordID.PageNo));
        return true;
    }
    bool IsRecordLocked(int32_t, const TSKNPageItemID& RecordID) override {
        // Only PageNo is compared with LockedByOther, which starts at -1.
        return RecordID.PageNo == LockedByOther;
    }
    void LoadMostUpdated(int32_t) override { Log.push_back("reload"); }
    bool UpdateRecord(TSKNCursor* Cursor) override {
        // The throw comes before the base class writes anything, so a test sees how the cursor
        // gives its locks back after an exception from the table object.
        if (FailUpdate) throw std::runtime_error("disk full");
        return TTestTableData::UpdateRecord(Cursor);
    }

    TLog Log;
    int32_t TableRefusals = 0;  // -1: every try
    bool RefuseRecord = false;
    bool FailUpdate = false;
    int32_t LockedByOther = -1;
};

class LocalCursorLocks : public ::testing::Test {
protected:
    // The scope installs the virtual clock environment for the fixture's lifetime, and the retry
    // waits are counted in Env.FSleepCount and Env.FSleptMilliseconds.
    LocalCursorLocks() : Clock(Env) {
        Session.SetSessionID(7);
        Session.SetMultiUser(true);
        Table = static_cast<TSharedTableData*>(
            Database.AddTableData(std::make_unique<TSharedTableData>(&Database, "GUESTS")));
        auto Fields = MakeFieldDefs({{"ID", aftInteger}, {"NAME", aftString, 20}});
        TSKNIndexDefs Indexes;
        TSKNConstraintDefs Constraints;
        TSKNConstraintDefCheck* Check = Constraints.AddCheck();
        Check->SetColumnName("ID");
        Check->MaxValue().SetAsInteger(100);
        C.Cursor = std::make_unique<TSKNLocalCursor>();
        C->SetSession(&Session);
        C->SetTableName("GUESTS");
        Table->CreateTable(C.Cursor.get(), *Fields, Indexes, Constraints);
        C->OpenTable(Table);
        // The zeroed buffer must be the current record buffer before the inserts below write into
        // it.
        C.Current.assign(static_cast<size_t>(C->RecordBufferSize()), 0);
        C->SetCurrentRecordBuffer(C.Buffer());
        for (int32_t ID = 1; ID <= 2; ++ID) EXPECT_EQ(C.InsertRow(ID, "N"), cecOK);
        // Setup inserts are logged too; clearing here leaves each test only its own calls.
        Table->Log.clear();
    }
    // The cursor is released in the destructor body, before any member is destroyed.
    ~LocalCursorLocks() override { C.Cursor.reset(); }

    // Moves to record ID and starts editing it; the log then holds what the post does.
    void EditRecord(int32_t ID) {
        ASSERT_TRUE(C.MoveTo(ID));
        ASSERT_EQ(C.BeginEdit(), cecOK);
        Table->Log.clear();
    }

    TOSVirtualClockEnvironment Env;
    TOSEnvironmentScope Clock;
    TTestSession Session;
    TTestTableDatabase Database;
    TSharedTableData* Table = nullptr;
    TDatasetCursor C;
};

TEST_F(LocalCursorLocks, AnEditHoldsItsRecordAndTableLocksUntilThePost) {
    ASSERT_TRUE(C.MoveTo(2));
    ASSERT_EQ(C.BeginEdit(), cecOK);
    // The edit takes ltSIRW with 900 tries 100 ms apart, then the record lock with 15 tries 100 ms
    // apart.
    EXPECT_EQ(Table->Log, (TLog{"lock ltSIRW 900x100", "lock record 2 15x100"}));
    Table->Log.clear();
    C.SetText(1, "Bea");
    ASSERT_EQ(C.Post(), cecOK);
    // The post adds a single-try ltRW, then releases the record lock, the edit's ltSIRW and its
    // own ltRW, in that order.
    EXPECT_EQ(Table->Log,
              (TLog{"lock ltRW 1x0", "unlock record 2", "unlock ltSIRW", "unlock ltRW"}));
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"1:N", "2:Bea"}));

    // Inside a transaction the edit and the post take ltXIRW, which stays.
    Session.SetInTransaction(true);
    Table->Log.clear();
    ASSERT_TRUE(C.MoveTo(1));
    ASSERT_EQ(C.BeginEdit(), cecOK);
    ASSERT_EQ(C.Post(), cecOK);
    // Both locks taken here are ltXIRW, and neither is unlocked; only ltSIRW is released, with
    // IgnoreIfNoLock set.
    EXPECT_EQ(Table->Log, (TLog{"lock ltXIRW 900x100", "lock record 1 15x100", "lock ltXIRW 1x0",
                                "unlock record 1", "unlock ltSIRW ignoring"}));
    Session.SetInTransaction(false);
}

TEST_F(LocalCursorLocks, RefusedLocksEndTheEditWithMinus12OrMinus13AndHoldNothing) {
    ASSERT_TRUE(C.MoveTo(1));
    // A copy of the current record serves as the edit buffer, so InternalEdit can be called
    // directly, and repeatedly.
    C.Edit = C.Current;
    C->SetEditRecordBuffer(C.Edit.data());
    Table->RefuseRecord = true;
    C->InternalEdit();
    EXPECT_EQ(C->ErrorCode(), cecRecordLocked);
    // The table lock taken for the edit is given back once the record lock is refused.
    EXPECT_EQ(Table->Log, (TLog{"lock ltSIRW 900x100", "lock record 1 15x100", "unlock ltSIRW"}));

    Table->Log.clear();
    Table->TableRefusals = 1;
    C->InternalEdit();
    EXPECT_EQ(C->ErrorCode(), cecTableLocked);
    // With the table lock refused, no record lock is tried and nothing needs unlocking.
    EXPECT_EQ(Table->Log, (TLog{"lock ltSIRW 900x100"}));

    // A delete waits for its own record lock the same way.
    Table->Log.clear();
    EXPECT_EQ(C.Delete(), cecRecordLocked);
    EXPECT_EQ(Table->Log, (TLog{"lock ltRW 1x0", "lock record 1 15x100", "unlock ltRW"}));
    Table->RefuseRecord = false;
    Table->Log.clear();
    EXPECT_EQ(C.Delete(), cecOK);
    EXPECT_EQ(Table->Log,
              (TLog{"lock ltRW 1x0", "lock record 1 15x100", "unlock record 1", "unlock ltRW"}));
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"2:N"}));
}

TEST_F(LocalCursorLocks, APostTriesTheTableLockABoundedNumberOfTimes) {
    EditRecord(1);
    C.SetText(1, "Ann");
    Table->TableRefusals = 3;
    ASSERT_EQ(C.Post(), cecOK);
    // Three refused tries give three sleeps totalling 120 ms, i.e. 40 ms each, although the logged
    // request is 1x0.
    EXPECT_EQ(Env.FSleepCount, 3u);
    EXPECT_EQ(Env.FSleptMilliseconds, 120u);

    EditRecord(2);
    C.SetText(1, "Bob");
    Table->TableRefusals = -1;
    Env.FSleepCount = 0;
    EXPECT_EQ(C.Post(), cecTableLocked);
    // Every try is logged: 2250 table lock calls, with a sleep between consecutive ones, so 2249
    // sleeps.
    EXPECT_EQ(Table->Log.size(), 2250u);
    EXPECT_EQ(Env.FSleepCount, 2249u);
    // Nothing was written and the edit keeps its record lock.
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"1:Ann", "2:N"}));
    Table->TableRefusals = 0;
    Table->Log.clear();
    C->InternalCancel(false);
    // The refused post left the record lock and ltSIRW held; the cancel releases both.
    EXPECT_EQ(Table->Log, (TLog{"unlock record 2", "unlock ltSIRW ignoring"}));
}

TEST_F(LocalCursorLocks, AFailedConstraintKeepsTheRecordLockForACorrection) {
    EditRecord(1);
    C.SetInteger(0, 500);
    EXPECT_EQ(C.Post(), cecConstraintFailed);
    // The constraint fails after ltRW is taken; ltRW is released, while the record lock and ltSIRW
    // stay for the corrected post.
    EXPECT_EQ(Table->Log, (TLog{"lock ltRW 1x0", "unlock ltRW"}));
    Table->Log.clear();
    C.SetInteger(0, 5);
    EXPECT_EQ(C.Post(), cecOK);
    EXPECT_EQ(Table->Log,
              (TLog{"lock ltRW 1x0", "unlock record 1", "unlock ltSIRW", "unlock ltRW"}));
}

TEST_F(LocalCursorLocks, AFailureOfTheTableObjectGivesTheLocksBack) {
    EditRecord(1);
    Table->FailUpdate = true;
    EXPECT_THROW(C.Post(), std::runtime_error);
    // After the exception the log shows the same unlocks as a successful post.
    EXPECT_EQ(Table->Log,
              (TLog{"lock ltRW 1x0", "unlock record 1", "unlock ltSIRW", "unlock ltRW"}));
}

TEST_F(LocalCursorLocks, InsertsReloadWhatOtherProcessesWroteAndRecordLocksAreAsked) {
    ASSERT_EQ(C.InsertRow(3, "Cid"), cecOK);
    // An insert takes ltRW, reloads the table, releases it, and asks for no record lock.
    EXPECT_EQ(Table->Log, (TLog{"lock ltRW 1x0", "reload", "unlock ltRW"}));
    ASSERT_TRUE(C.MoveTo(2));
    Table->LockedByOther = 2;
    EXPECT_TRUE(C->IsRecordLocked());
    ASSERT_TRUE(C.MoveTo(1));
    EXPECT_FALSE(C->IsRecordLocked());
    // A single-user session locks nothing.
    Session.SetMultiUser(false);
    Table->Log.clear();
    EditRecord(1);
    ASSERT_EQ(C.Post(), cecOK);
    // With multi-user off, neither the edit nor the post makes any lock call.
    EXPECT_TRUE(Table->Log.empty());
    Table->LockedByOther = 1;
    EXPECT_FALSE(C->IsRecordLocked());
}

TEST_F(LocalCursorLocks, BLOBStreamsOfASharedTableNeedItsReadLockAndALiveRecord) {
    ASSERT_TRUE(C.MoveTo(1));
    const TSKNPageItemID First = C->CurrentRecordID;
    Table->TableRefusals = 1;
    EXPECT_EQ(C->InternalCreateBlobStream(false, false, 1, bomRead, true), nullptr);
    // A BLOB stream needs an ltS read lock, tried 2250 times 40 ms apart; if refused, the call
    // returns nullptr and no stream is created.
    EXPECT_EQ(Table->Log, (TLog{"lock ltS 2250x40"}));

    // The record went meanwhile: no stream, and the cursor stays where it was.
    Table->Log.clear();
    TSKNPageItemID Gone = First;
    // Session 7 deletes the record directly through the table's records, behind the cursor's back.
    ASSERT_TRUE(Table->Records().DeleteRecord(7, Gone));
    EXPECT_EQ(C->InternalCreateBlobStream(false, false, 1, bomRead, true), nullptr);
    EXPECT_EQ(Table->Log, (TLog{"lock ltS 2250x40", "unlock ltS"}));
    EXPECT_EQ(C->CurrentRecordID, First);
    EXPECT_TRUE(C->BLOBStreams()->empty());

    // A failure of the table object gives the read lock back.
    ASSERT_TRUE(C.MoveTo(2));
    Table->Log.clear();
    // Even when the call throws, the ltS taken for it is released.
    EXPECT_THROW(C->InternalCreateBlobStream(false, false, 1, bomRead, true), std::logic_error);
    EXPECT_EQ(Table->Log, (TLog{"lock ltS 2250x40", "unlock ltS"}));
}

}  // namespace
