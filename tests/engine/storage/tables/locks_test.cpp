// Table and record locks: within one process and between two, counted and covered locks, bounded
// waits, the transaction locks, and failures that never leave a whole-file lock held or a held byte
// unrecorded.

#include "engine/storage/tables/locks.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "engine/storage/file/system_files.h"
#include "lock_type_names.h"
#include "page_store_fixture.h"

namespace {

// Real time, for the tests whose other process holds a lock for a while; the fixture's virtual
// clock comes back at the end. A child started meanwhile keeps real time too.
class TRealClock {
public:
    explicit TRealClock(TOSEnvironment& Virtual) : FVirtual(Virtual) { SetOSEnvironment(&FReal); }
    ~TRealClock() { SetOSEnvironment(&FVirtual); }
    TRealClock(const TRealClock&) = delete;
    TRealClock& operator=(const TRealClock&) = delete;

private:
    TOSEnvironment FReal;
    TOSEnvironment& FVirtual;
};

// The fixture's virtual clock with a watcher called at each pause (counted from 1); the fixture's
// own clock comes back at the end.
class TWatchedClock : public TFixedEnvironment {
public:
    explicit TWatchedClock(std::function<void(uint64_t)> Watcher)
        : FWatcher(std::move(Watcher)), FPrevious(OSEnvironment()) {
        SetOSEnvironment(this);
    }
    ~TWatchedClock() override { SetOSEnvironment(&FPrevious); }
    void Sleep(uint32_t Milliseconds) override {
        TFixedEnvironment::Sleep(Milliseconds);
        FWatcher(++FPauses);
    }

private:
    std::function<void(uint64_t)> FWatcher;
    TOSEnvironment& FPrevious;
    uint64_t FPauses = 0;
};

void SleepMS(int Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

}  // namespace

TEST(LockList, CountsAndFlags) {
    TSKNTableLockList List;
    List.AddLock(ltS, 5, true, false);
    List.AddLock(ltS, 5, false, true);  // a second take only counts
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.Item(0).Count, 2);
    EXPECT_TRUE(List.Item(0).HasPhysicalLock);
    EXPECT_TRUE(List.LockExists(ltS, 5, false));
    EXPECT_FALSE(List.LockExists(ltS, 5, true));
    EXPECT_FALSE(List.LockExists(ltS, 6));
    List.AddLock(ltX, 6, true, true);
    EXPECT_TRUE(List.StrongerLockExists(ltRW, 6));
    EXPECT_FALSE(List.StrongerLockExists(ltRW, 5));
    EXPECT_TRUE(List.StrongerLockExists(ltIS, 5));
    EXPECT_FALSE(List.StrongerLockExists(ltX, 6));  // the same type does not count

    bool Physical = true;
    List.RemoveLock(ltS, 5, Physical, false);
    EXPECT_FALSE(Physical);
    EXPECT_EQ(List.Item(0).Count, 1);
    EXPECT_EQ(CodeOf([&] { List.CheckEmpty(); }), ecTableLocksLeft);
    List.RemoveLock(ltS, 5, Physical, false);
    EXPECT_TRUE(Physical);
    List.AddLock(ltIS, 6, false, true);
    List.AddLock(ltIS, 6, false, true);
    List.RemoveLock(ltIS, 6, Physical, true);  // at once, whatever the count
    EXPECT_FALSE(List.LockExists(ltIS, 6));
    EXPECT_EQ(CodeOf([&] { List.RemoveLock(ltIS, 6, Physical, false); }),
              ecRemovedTableLockNotFound);
    List.RemoveLock(ltX, 6, Physical, false);
    EXPECT_EQ(CodeOf([&] { List.CheckEmpty(); }), 0);
}

class LockManagerTest : public PageStoreTest {
protected:
    static constexpr int32_t M = 4;

    void SetUp() override {
        PageStoreTest::SetUp();
        Options.LockReleaseTryCount = 3;
        Options.TransactionLockTryCount = 3;
        Name = Dir.File("db.skn");
        {
            auto Creator = Create(Name);
            Table1 = TSKNTableLocksFile(Creator.get()).CreateFile(M);
            Table2 = TSKNTableLocksFile(Creator.get()).CreateFile(M);
            Creator->ApplyChanges(-2);
        }
        Mine = Open(Name, true);
        Theirs = Open(Name, true);
        Manager = std::make_unique<TSKNDatabaseTableLockManager>(M, Mine.get(), &Options);
        Locks1 = std::make_unique<TSKNTableLocksFile>(Mine.get());
        Locks1->OpenFile(Table1);
        Locks2 = std::make_unique<TSKNTableLocksFile>(Mine.get());
        Locks2->OpenFile(Table2);
        Probe1 = std::make_unique<TSKNInternalDBDirectAccessFile>(Theirs.get(), ptTableLocks);
        Probe1->OpenFile(Table1);
        Probe2 = std::make_unique<TSKNInternalDBDirectAccessFile>(Theirs.get(), ptTableLocks);
        Probe2->OpenFile(Table2);
    }

    bool Lock(int32_t Session, TSKNLockType Type, TSKNTableLocksFile& File, int32_t Tries = 1,
              bool AllowXIRWAfterSIRW = false) {
        return Manager->LockTable(Session, Type, File, Tries, 40, false, AllowXIRWAfterSIRW);
    }
    bool Unlock(int32_t Session, TSKNLockType Type, TSKNTableLocksFile& File) {
        return Manager->UnlockTable(Session, Type, File, false, false);
    }
    // Another process's view: whether the whole-file lock of a table is free.
    static bool FileLockFree(TSKNInternalDBDirectAccessFile& Probe) {
        if (!Probe.LockFile()) return false;
        Probe.UnlockFile();
        return true;
    }
    static bool ByteHeld(TSKNInternalDBDirectAccessFile& Probe, TSKNLockType Type,
                         int32_t Session) {
        return Probe.IsByteLocked(Type * M + Session);
    }
    const TSKNTableLockItem* Find(int32_t Session, TSKNLockType Type, int32_t Table) {
        const TSKNTableLockList& List = Manager->SessionLocks(Session);
        const int32_t Index = List.FindLock(Type, Table);
        return Index < 0 ? nullptr : &List.Item(Index);
    }
    void ExpectNothingHeld() {
        EXPECT_FALSE(Probe1->IsRegionLocked(0, 6 * M));
        EXPECT_FALSE(Probe2->IsRegionLocked(0, 6 * M));
        EXPECT_TRUE(FileLockFree(*Probe1));
        EXPECT_TRUE(FileLockFree(*Probe2));
        EXPECT_EQ(CodeOf([&] { Manager->CheckNoLocksLeft(); }), 0);
    }

    std::string Name;
    int32_t Table1 = -1;
    int32_t Table2 = -1;
    std::unique_ptr<TSKNDiskPageManager> Mine;
    std::unique_ptr<TSKNDiskPageManager> Theirs;
    std::unique_ptr<TSKNDatabaseTableLockManager> Manager;
    std::unique_ptr<TSKNTableLocksFile> Locks1;
    std::unique_ptr<TSKNTableLocksFile> Locks2;
    std::unique_ptr<TSKNInternalDBDirectAccessFile> Probe1;
    std::unique_ptr<TSKNInternalDBDirectAccessFile> Probe2;
};

TEST_F(LockManagerTest, CompatibilityBetweenSessionsOfOneProcess) {
    for (TSKNLockType Held : AllLockTypes)
        for (TSKNLockType Asked : AllLockTypes) {
            SCOPED_TRACE(std::string(LockTypeName(Held)) + " held, " + LockTypeName(Asked) +
                         " asked");
            ASSERT_TRUE(Lock(0, Held, *Locks1));
            const bool Granted = Lock(1, Asked, *Locks1);
            EXPECT_EQ(Granted, TableLockCompatibility[Held][Asked]);
            if (Granted) {
                EXPECT_TRUE(Unlock(1, Asked, *Locks1));
            }
            EXPECT_TRUE(Unlock(0, Held, *Locks1));
            ExpectNothingHeld();
        }
    // A session's own locks never stand in its way, and another table is another matter.
    ASSERT_TRUE(Lock(0, ltRW, *Locks1));
    EXPECT_TRUE(Lock(0, ltS, *Locks1));
    EXPECT_TRUE(Lock(1, ltRW, *Locks2));
    EXPECT_TRUE(Unlock(1, ltRW, *Locks2));
    // ltXIRW after another session's ltSIRW only when asked for.
    ASSERT_TRUE(Lock(2, ltSIRW, *Locks2));
    EXPECT_FALSE(Lock(3, ltXIRW, *Locks2));
    EXPECT_TRUE(Lock(3, ltXIRW, *Locks2, 1, true));
}

TEST_F(LockManagerTest, CompatibilityBetweenTwoProcesses) {
    Manager.reset();  // this process takes its locks through a fresh manager below
    for (TSKNLockType Held : AllLockTypes) {
        SCOPED_TRACE(std::string(LockTypeName(Held)) + " held by the other process");
        TChildProcess Child([&](TChildProcess& Parent) {
            auto ChildFile = Open(Name, true);
            TSKNDatabaseTableLockManager Their(M, ChildFile.get(), &Options);
            TSKNTableLocksFile Locks(ChildFile.get());
            Locks.OpenFile(Table1);
            const bool Taken = Their.LockTable(0, Held, Locks, 1, 40, false, false);
            Parent.Send(Taken ? 'y' : 'n');
            Parent.Receive();
            return Taken && Their.UnlockTable(0, Held, Locks, false, false) ? 0 : 1;
        });
        ASSERT_TRUE(Child.Started());
        ASSERT_EQ(Child.Receive(), 'y');
        TSKNDatabaseTableLockManager Ours(M, Mine.get(), &Options);
        for (TSKNLockType Asked : AllLockTypes) {
            const bool Granted = Ours.LockTable(1, Asked, *Locks1, 1, 40, false, false);
            EXPECT_EQ(Granted, TableLockCompatibility[Held][Asked])
                << LockTypeName(Asked) << " asked";
            if (Granted) {
                EXPECT_TRUE(Ours.UnlockTable(1, Asked, *Locks1, false, false));
            }
        }
        if (Held == ltSIRW) {
            EXPECT_TRUE(Ours.LockTable(1, ltXIRW, *Locks1, 1, 40, false, true));
            EXPECT_TRUE(Ours.UnlockTable(1, ltXIRW, *Locks1, false, false));
        }
        Child.Send('q');
        EXPECT_EQ(Child.Wait(), 0);
    }
    EXPECT_FALSE(Probe1->IsRegionLocked(0, 6 * M));
    EXPECT_TRUE(FileLockFree(*Probe1));
}

TEST_F(LockManagerTest, RecordLocksBetweenTwoProcesses) {
    const TSKNPageItemID Record{12, 3};
    TChildProcess Child([&](TChildProcess& Parent) {
        auto ChildFile = Open(Name, true);
        TSKNDatabaseTableLockManager Their(M, ChildFile.get(), &Options);
        TSKNTableLocksFile Locks(ChildFile.get());
        Locks.OpenFile(Table1);
        const bool Taken = Their.LockTable(0, ltSIRW, Locks, 1, 40, false, false) &&
                           Their.LockRecord(0, Locks, Record, 1, 100);
        Parent.Send(Taken ? 'y' : 'n');
        Parent.Receive();
        return 0;
    });
    ASSERT_EQ(Child.Receive(), 'y');
    ASSERT_TRUE(Lock(1, ltSIRW, *Locks1));
    EXPECT_TRUE(Manager->IsRecordLocked(1, *Locks1, Record));
    EXPECT_FALSE(Manager->IsRecordLocked(1, *Locks1, {12, 4}));
    EXPECT_FALSE(Manager->LockRecord(1, *Locks1, Record, 2, 100));
    EXPECT_TRUE(Manager->LockRecord(1, *Locks1, {12, 4}, 2, 100));
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    // The other process is gone, and its record lock with it.
    EXPECT_FALSE(Manager->IsRecordLocked(2, *Locks1, Record));
    EXPECT_TRUE(Manager->UnlockRecord(1, *Locks1, {12, 4}));
    EXPECT_TRUE(Unlock(1, ltSIRW, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, AskingWhetherARecordIsLockedNeverStandsInTheWayOfALock) {
    const TSKNPageItemID Asked{12, 3}, Other{12, 4}, Stale{30, 1};
    // Session 2 locked Stale once: its ID stays stored behind its free record-lock byte.
    ASSERT_TRUE(Manager->LockRecord(2, *Locks1, Stale, 1, 100));
    ASSERT_TRUE(Manager->UnlockRecord(2, *Locks1, Stale));
    TRealClock Real(Clock);
    // The other process asks, as session 1, whether Asked is locked, and every lock it takes and
    // every lock test it makes on the way is held a while.
    TChildProcess Child([&](TChildProcess& Parent) {
        auto ChildFile = Open(Name, true);
        TSKNDatabaseTableLockManager Their(M, ChildFile.get(), &Options);
        TSKNTableLocksFile Locks(ChildFile.get());
        Locks.OpenFile(Table1);
        for (char Round : {'a', 'b'}) {
            if (Parent.Receive() != Round) return 1;
            OSInjectPause(TOSFileOperation::Lock, 300, 2);
            OSInjectPause(TOSFileOperation::TestLock, 300, 2);
            Parent.Send('p');
            const bool Locked = Their.IsRecordLocked(1, Locks, Asked);
            OSClearFaults();
            Parent.Send(Locked ? 'l' : 'f');
        }
        Parent.Receive();
        return 0;
    });
    // While the question is under way this process locks another record with a single try: the
    // question must hold neither its record-lock byte (that made the lock fail with 20205) nor
    // the whole-file lock (that made the try fail).
    Child.Send('a');
    ASSERT_EQ(Child.Receive(), 'p');
    SleepMS(100);
    bool Locked = false;
    EXPECT_EQ(CodeOf([&] { Locked = Manager->LockRecord(0, *Locks1, Other, 1, 0); }), 0);
    EXPECT_TRUE(Locked);
    EXPECT_EQ(Child.Receive(), 'f');
    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, Other));
    // Nor may the question make session 2's byte look held, with its stale record behind it.
    Child.Send('b');
    ASSERT_EQ(Child.Receive(), 'p');
    SleepMS(350);
    Locked = false;
    EXPECT_EQ(CodeOf([&] { Locked = Manager->LockRecord(0, *Locks1, Stale, 10, 20); }), 0);
    EXPECT_TRUE(Locked) << "a stale record ID read as locked";
    EXPECT_EQ(Child.Receive(), 'f');
    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, Stale));
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, TheRecordLockQuestionTakesNoLockAndWaitsForNone) {
    const TSKNPageItemID Record{7, 7};
    ASSERT_TRUE(Manager->LockRecord(1, *Locks1, Record, 1, 100));
    EXPECT_TRUE(Manager->IsRecordLocked(0, *Locks1, Record));
    EXPECT_FALSE(Manager->IsRecordLocked(0, *Locks1, {7, 8}));
    EXPECT_FALSE(Manager->IsRecordLocked(1, *Locks1, Record)) << "its own lock is no other's";
    EXPECT_TRUE(FileLockFree(*Probe1));
    // The whole-file lock held elsewhere is no reason to wait: the question is answered at once.
    ASSERT_TRUE(Probe1->LockFile());
    const uint64_t Sleeps = Clock.FSleepCount;
    EXPECT_TRUE(Manager->IsRecordLocked(0, *Locks1, Record));
    EXPECT_FALSE(Manager->IsRecordLocked(0, *Locks1, {7, 8}));
    EXPECT_EQ(Clock.FSleepCount, Sleeps);
    ASSERT_TRUE(Probe1->UnlockFile());
    // Under its own ltX a session asks as well.
    EXPECT_TRUE(Manager->UnlockRecord(1, *Locks1, Record));
    ASSERT_TRUE(Lock(0, ltX, *Locks1));
    EXPECT_FALSE(Manager->IsRecordLocked(0, *Locks1, Record));
    EXPECT_FALSE(FileLockFree(*Probe1));
    EXPECT_TRUE(Unlock(0, ltX, *Locks1));
    EXPECT_EQ(CodeOf([&] { Manager->IsRecordLocked(M, *Locks1, Record); }),
              ecLocksFileSessionInvalid);
    ExpectNothingHeld();
}

// Another session's record lock is never seen half made: the record it locks is stored before
// its byte is taken, so the byte never stands over the record it locked before.
TEST_F(LockManagerTest, AnotherProcessNeverSeesARecordLockHalfMade) {
    const TSKNPageItemID Before{30, 1}, Now{30, 2};
    TRealClock Real(Clock);
    TChildProcess Child([&](TChildProcess& Parent) {
        auto ChildFile = Open(Name, true);
        TSKNDatabaseTableLockManager Their(M, ChildFile.get(), &Options);
        TSKNTableLocksFile Locks(ChildFile.get());
        Locks.OpenFile(Table1);
        if (!Their.LockRecord(2, Locks, Before, 1, 0) || !Their.UnlockRecord(2, Locks, Before))
            return 1;
        if (Parent.Receive() != 'a') return 1;
        // Each lock the record lock takes (the whole-file lock, then the byte) is held still.
        OSInjectPause(TOSFileOperation::Lock, 400, 2);
        Parent.Send('p');
        const bool Taken = Their.LockRecord(2, Locks, Now, 1, 0);
        OSClearFaults();
        Parent.Send(Taken ? 't' : 'n');
        Parent.Receive();
        return Their.UnlockRecord(2, Locks, Now) ? 0 : 1;
    });
    Child.Send('a');
    ASSERT_EQ(Child.Receive(), 'p');
    // Within the second pause: the byte is held.
    SleepMS(600);
    ASSERT_TRUE(ByteHeld(*Probe1, ltU, 2));
    EXPECT_FALSE(Manager->IsRecordLocked(0, *Locks1, Before)) << "the old record read as locked";
    EXPECT_TRUE(Manager->IsRecordLocked(0, *Locks1, Now));
    EXPECT_EQ(Child.Receive(), 't');
    EXPECT_TRUE(Manager->IsRecordLocked(0, *Locks1, Now));
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, SessionsAskingLaterLetThoseWaitingForAConflictingLockGoFirst) {
    // Session 1 sits in the room of ltXIRW, as its wait would have it.
    ASSERT_TRUE(Locks1->EnterWaitingRoom(1, ltXIRW));
    EXPECT_FALSE(Locks1->EnterWaitingRoom(1, ltXIRW)) << "one seat per session and type";
    EXPECT_FALSE(Locks1->EnterWaitingRoom(1, ltIS)) << "a type without a room";
    EXPECT_FALSE(Locks1->EnterWaitingRoom(1, ltX));
    struct TCase {
        TSKNLockType Asked;
        bool Awaited;  // whether a conflicting lock is awaited
    };
    for (const TCase& Case : {TCase{ltIS, false}, TCase{ltS, false}, TCase{ltSIRW, true},
                              TCase{ltXIRW, true}, TCase{ltRW, true}, TCase{ltX, true}}) {
        SCOPED_TRACE(LockTypeName(Case.Asked));
        EXPECT_EQ(Locks1->IsIncompatibleLockAwaited(Case.Asked), Case.Awaited);
        // Another process sees the same room.
        TSKNTableLocksFile Their(Theirs.get());
        Their.OpenFile(Table1);
        EXPECT_EQ(Their.IsIncompatibleLockAwaited(Case.Asked), Case.Awaited);
        // A lock that can be held beside the awaited one is had at once; one that cannot waits
        // one pause before its first look.
        const uint64_t Sleeps = Clock.FSleepCount;
        ASSERT_TRUE(Lock(0, Case.Asked, *Locks1, 5, true));
        EXPECT_EQ(Clock.FSleepCount - Sleeps, Case.Awaited ? 1u : 0u);
        EXPECT_TRUE(Unlock(0, Case.Asked, *Locks1));
    }
    // The manager's own locks belong to a transaction under way and never hold back.
    ASSERT_TRUE(Lock(0, ltXIRW, *Locks1, 5, true));
    const uint64_t Sleeps = Clock.FSleepCount;
    ASSERT_TRUE(Manager->AddRWLocksBeforeCommit(0));
    EXPECT_EQ(Clock.FSleepCount, Sleeps);
    ASSERT_TRUE(Manager->ClearTransactionLocks(0));
    // Once the waiting session leaves, nobody waits.
    ASSERT_TRUE(Locks1->LeaveWaitingRoom(1, ltXIRW));
    EXPECT_FALSE(Locks1->LeaveWaitingRoom(1, ltXIRW));
    EXPECT_FALSE(Locks1->IsIncompatibleLockAwaited(ltRW));
    ASSERT_TRUE(Lock(0, ltRW, *Locks1));
    EXPECT_EQ(Clock.FSleepCount, Sleeps);
    EXPECT_TRUE(Unlock(0, ltRW, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, AWaitingSessionSitsInTheRoomUntilItsWaitEnds) {
    TSKNTableLocksFile Their(Theirs.get());
    Their.OpenFile(Table1);
    ASSERT_TRUE(Lock(1, ltRW, *Locks1));
    // Session 0 waits for ltS: while it pauses, others see a session waiting for a lock that
    // ltRW cannot be held beside; the third pause ends session 1's ltRW.
    std::vector<bool> Seen;
    {
        TWatchedClock Watched([&](uint64_t Pause) {
            Seen.push_back(Their.IsIncompatibleLockAwaited(ltRW));
            if (Pause == 3) {
                EXPECT_TRUE(Unlock(1, ltRW, *Locks1));
            }
        });
        EXPECT_TRUE(Lock(0, ltS, *Locks1, 10));
    }
    EXPECT_EQ(Seen, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(Their.IsIncompatibleLockAwaited(ltRW)) << "the seat went with the wait";
    EXPECT_TRUE(Unlock(0, ltS, *Locks1));
    // A wait that gives up leaves the room too.
    ASSERT_TRUE(Lock(1, ltRW, *Locks1));
    EXPECT_FALSE(Lock(0, ltS, *Locks1, 2));
    EXPECT_FALSE(Their.IsIncompatibleLockAwaited(ltRW));
    EXPECT_TRUE(Unlock(1, ltRW, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, ALockLetGoPassesToTheSessionThatWaitedForIt) {
    TRealClock Real(Clock);
    // This process holds the lock; it looks again only every 200 ms, so had it gone first when
    // it asks again, its request would end at once.
    Options.TableLockPollMS = 200;
    ASSERT_TRUE(Lock(0, ltXIRW, *Locks1, 1, true));
    // The other process waits for ltXIRW, looking every millisecond, and holds it a while once
    // it has it.
    TChildProcess Child([&](TChildProcess& Parent) {
        Options.TableLockPollMS = 1;
        auto ChildFile = Open(Name, true);
        TSKNDatabaseTableLockManager Their(M, ChildFile.get(), &Options);
        TSKNTableLocksFile Locks(ChildFile.get());
        Locks.OpenFile(Table1);
        if (!Their.LockTable(1, ltXIRW, Locks, 200, 20, false, true)) return 1;
        Parent.Send('g');
        SleepMS(300);
        return Their.UnlockTable(1, ltXIRW, Locks, false, false) ? 0 : 1;
    });
    // Once the other process waits, this one lets the lock go and asks again at once.
    for (int i = 0; i < 400 && !Locks1->IsIncompatibleLockAwaited(ltXIRW); ++i) SleepMS(5);
    ASSERT_TRUE(Locks1->IsIncompatibleLockAwaited(ltXIRW)) << "the other process never waited";
    ASSERT_TRUE(Unlock(0, ltXIRW, *Locks1));
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Manager->LockTable(0, ltXIRW, *Locks1, 20, 200, false, true));
    const auto Waited = std::chrono::steady_clock::now() - Start;
    EXPECT_GE(Waited, std::chrono::milliseconds(250)) << "the lock did not pass to the waiter";
    EXPECT_EQ(Child.Receive(), 'g');
    EXPECT_EQ(Child.Wait(), 0);
    EXPECT_TRUE(Unlock(0, ltXIRW, *Locks1));
    Options.TableLockPollMS = 1;
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, CountedLocksKeepTheirByteUntilTheLastRelease) {
    ASSERT_TRUE(Lock(0, ltS, *Locks1));
    ASSERT_TRUE(Lock(0, ltS, *Locks1));
    EXPECT_EQ(Find(0, ltS, Table1)->Count, 2);
    EXPECT_TRUE(Unlock(0, ltS, *Locks1));
    EXPECT_TRUE(ByteHeld(*Probe1, ltS, 0));
    EXPECT_TRUE(Unlock(0, ltS, *Locks1));
    EXPECT_FALSE(ByteHeld(*Probe1, ltS, 0));
    EXPECT_EQ(CodeOf([&] { Unlock(0, ltS, *Locks1); }), ecRemovedTableLockNotFound);
    EXPECT_TRUE(Manager->UnlockTable(0, ltS, *Locks1, true, false));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, AWeakerLockUnderXBecomesPhysicalWhenXGoes) {
    ASSERT_TRUE(Lock(0, ltX, *Locks1));
    EXPECT_FALSE(FileLockFree(*Probe1));  // a granted ltX keeps the whole-file lock
    ASSERT_TRUE(Lock(0, ltS, *Locks1));
    EXPECT_FALSE(Find(0, ltS, Table1)->HasPhysicalLock);
    EXPECT_FALSE(ByteHeld(*Probe1, ltS, 0));
    EXPECT_FALSE(Lock(1, ltIS, *Locks1));  // nobody else gets in meanwhile

    ASSERT_TRUE(Unlock(0, ltX, *Locks1));
    EXPECT_TRUE(Find(0, ltS, Table1)->HasPhysicalLock);
    EXPECT_TRUE(ByteHeld(*Probe1, ltS, 0));
    EXPECT_TRUE(FileLockFree(*Probe1));
    EXPECT_FALSE(Lock(1, ltRW, *Locks1));
    EXPECT_TRUE(Unlock(0, ltS, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, ARecordLockedUnderXIsStoredWhenXGoes) {
    const TSKNPageItemID Record{40, 2};
    ASSERT_TRUE(Lock(0, ltX, *Locks1));
    ASSERT_TRUE(Manager->LockRecord(0, *Locks1, Record, 1, 100));
    EXPECT_FALSE(ByteHeld(*Probe1, ltU, 0));
    ASSERT_TRUE(Unlock(0, ltX, *Locks1));
    EXPECT_TRUE(ByteHeld(*Probe1, ltU, 0));
    EXPECT_TRUE(Manager->IsRecordLocked(1, *Locks1, Record));
    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, Record));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, ASessionHoldingXReleasesItsOtherLocksWithoutWaiting) {
    const TSKNPageItemID Record{40, 2};
    ASSERT_TRUE(Lock(0, ltIS, *Locks1));
    ASSERT_TRUE(Manager->LockRecord(0, *Locks1, Record, 1, 100));
    ASSERT_TRUE(Lock(0, ltX, *Locks1));  // only its own locks were there
    const uint64_t Sleeps = Clock.FSleepCount;
    EXPECT_TRUE(Unlock(0, ltIS, *Locks1));
    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, Record));
    EXPECT_EQ(Clock.FSleepCount, Sleeps);
    EXPECT_FALSE(ByteHeld(*Probe1, ltIS, 0));
    EXPECT_FALSE(ByteHeld(*Probe1, ltU, 0));
    EXPECT_FALSE(FileLockFree(*Probe1));
    EXPECT_TRUE(Unlock(0, ltX, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, RepeatedSIRWAndRecordLocksAreRefusedAtOnce) {
    ASSERT_TRUE(Lock(0, ltSIRW, *Locks1));
    ASSERT_TRUE(Manager->LockRecord(0, *Locks1, {1, 1}, 15, 100));
    const uint64_t Sleeps = Clock.FSleepCount;
    EXPECT_FALSE(Lock(0, ltSIRW, *Locks1, 900));
    EXPECT_FALSE(Manager->LockRecord(0, *Locks1, {1, 1}, 15, 100));
    EXPECT_FALSE(Manager->LockRecord(0, *Locks1, {2, 2}, 15, 100));
    EXPECT_EQ(Clock.FSleepCount, Sleeps);
    EXPECT_EQ(Find(0, ltSIRW, Table1)->Count, 1);
    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, {1, 1}));
    EXPECT_FALSE(Manager->UnlockRecord(0, *Locks1, {1, 1}));
    EXPECT_TRUE(Unlock(0, ltSIRW, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, RecordLockUnderXIRWThatExcludesEditorsIsNotPhysical) {
    ASSERT_TRUE(Lock(0, ltXIRW, *Locks1, 1, false));
    ASSERT_TRUE(Manager->LockRecord(0, *Locks1, {5, 5}, 1, 100));
    EXPECT_FALSE(Find(0, ltU, Table1)->HasPhysicalLock);
    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, {5, 5}));
    ASSERT_TRUE(Unlock(0, ltXIRW, *Locks1));
    ASSERT_TRUE(Lock(0, ltXIRW, *Locks1, 1, true));
    ASSERT_TRUE(Manager->LockRecord(0, *Locks1, {5, 5}, 1, 100));
    EXPECT_TRUE(Find(0, ltU, Table1)->HasPhysicalLock);
    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, {5, 5}));
    EXPECT_TRUE(Unlock(0, ltXIRW, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, BoundedWaitsGiveUpWithFalse) {
    ASSERT_TRUE(Lock(1, ltRW, *Locks1));
    uint64_t Sleeps = Clock.FSleepCount;
    uint64_t Slept = Clock.FSleptMilliseconds;
    EXPECT_FALSE(Lock(0, ltS, *Locks1, 5));
    // The wait lasts as long as the tries' random pauses would (5 x 20 + Random(20) ms, 39 ms
    // each with this clock), looking again every millisecond.
    EXPECT_EQ(Clock.FSleepCount - Sleeps, 195u);
    EXPECT_EQ(Clock.FSleptMilliseconds - Slept, 195u);
    // Looks further apart when the options say so; the last pause ends with the wait.
    Options.TableLockPollMS = 15;
    Sleeps = Clock.FSleepCount;
    Slept = Clock.FSleptMilliseconds;
    EXPECT_FALSE(Lock(0, ltS, *Locks1, 5));
    EXPECT_EQ(Clock.FSleepCount - Sleeps, 13u);
    EXPECT_EQ(Clock.FSleptMilliseconds - Slept, 195u);
    // A delay shorter than a look's pause is the pause, and a delay of 0 makes just the tries.
    Sleeps = Clock.FSleepCount;
    Slept = Clock.FSleptMilliseconds;
    EXPECT_FALSE(Manager->LockTable(0, ltS, *Locks1, 4, 10, false, false));
    EXPECT_EQ(Clock.FSleepCount - Sleeps, 4u);
    EXPECT_EQ(Clock.FSleptMilliseconds - Slept, 36u);
    Sleeps = Clock.FSleepCount;
    Slept = Clock.FSleptMilliseconds;
    EXPECT_FALSE(Manager->LockTable(0, ltS, *Locks1, 4, 0, false, false));
    EXPECT_EQ(Clock.FSleepCount - Sleeps, 4u);
    EXPECT_EQ(Clock.FSleptMilliseconds - Slept, 0u);
    Options.TableLockPollMS = 1;
    EXPECT_TRUE(Unlock(1, ltRW, *Locks1));

    ASSERT_TRUE(Lock(1, ltSIRW, *Locks1));
    ASSERT_TRUE(Manager->LockRecord(1, *Locks1, {3, 3}, 1, 100));
    ASSERT_TRUE(Lock(0, ltSIRW, *Locks1));
    Sleeps = Clock.FSleepCount;
    const uint64_t Start = Clock.FNow;
    EXPECT_FALSE(Manager->LockRecord(0, *Locks1, {3, 3}, 15, 100));
    EXPECT_EQ(Clock.FSleepCount - Sleeps, 15u);
    EXPECT_EQ(Clock.FNow - Start, 1500u);
    EXPECT_TRUE(Unlock(0, ltSIRW, *Locks1));
    EXPECT_TRUE(Manager->UnlockRecord(1, *Locks1, {3, 3}));
    EXPECT_TRUE(Unlock(1, ltSIRW, *Locks1));

    // Another process holding the whole-file lock (as its ltX does) is waited for, then given up.
    ASSERT_TRUE(Probe1->LockFile());
    Sleeps = Clock.FSleepCount;
    EXPECT_FALSE(Lock(0, ltIS, *Locks1, 3));
    EXPECT_EQ(Clock.FSleepCount - Sleeps, 117u);
    ASSERT_TRUE(Probe1->UnlockFile());
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, FailedReleasesKeepTheirBookkeeping) {
    const TSKNPageItemID Record{9, 1};
    ASSERT_TRUE(Lock(0, ltSIRW, *Locks1));
    ASSERT_TRUE(Manager->LockRecord(0, *Locks1, Record, 1, 100));
    // The whole-file lock cannot be had: the releases give up with False.
    ASSERT_TRUE(Probe1->LockFile());
    EXPECT_FALSE(Manager->UnlockRecord(0, *Locks1, Record));
    EXPECT_FALSE(Unlock(0, ltSIRW, *Locks1));
    ASSERT_TRUE(Probe1->UnlockFile());
    ASSERT_NE(Find(0, ltU, Table1), nullptr);
    EXPECT_TRUE(Find(0, ltU, Table1)->HasPhysicalLock);
    EXPECT_TRUE(ByteHeld(*Probe1, ltU, 0));
    ASSERT_NE(Find(0, ltSIRW, Table1), nullptr);

    // The byte itself cannot be cleared: the error comes with the lock still recorded and
    // the whole-file lock free.
    OSInjectFault(TOSFileOperation::Unlock, EINVAL, 1);
    EXPECT_EQ(CodeOf([&] { Manager->UnlockRecord(0, *Locks1, Record); }), ecRecordNotUnlocked);
    EXPECT_TRUE(FileLockFree(*Probe1));
    ASSERT_NE(Find(0, ltU, Table1), nullptr);
    OSInjectFault(TOSFileOperation::Unlock, EINVAL, 1);
    EXPECT_EQ(CodeOf([&] { Unlock(0, ltSIRW, *Locks1); }), ecTableNotUnlocked);
    EXPECT_TRUE(FileLockFree(*Probe1));
    ASSERT_NE(Find(0, ltSIRW, Table1), nullptr);

    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, Record));
    EXPECT_TRUE(Unlock(0, ltSIRW, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, ASetFailureLeavesTheWholeFileLockFree) {
    // Another handle holds session 0's own bytes, so the test passes and the set fails.
    ASSERT_TRUE(Probe1->LockByte(ltS * M + 0));
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Lock(0, ltS, *Locks1); }, &Message), ecTableLockNotSet);
    EXPECT_NE(Message.find("Cannot set table lock"), std::string::npos);
    EXPECT_TRUE(FileLockFree(*Probe1));
    EXPECT_EQ(Find(0, ltS, Table1), nullptr);
    ASSERT_TRUE(Probe1->UnlockByte(ltS * M + 0));

    ASSERT_TRUE(Probe1->LockByte(ltU * M + 0));
    EXPECT_EQ(CodeOf([&] { Manager->LockRecord(0, *Locks1, {1, 2}, 1, 100); }), ecRecordLockNotSet);
    EXPECT_TRUE(FileLockFree(*Probe1));
    EXPECT_EQ(Find(0, ltU, Table1), nullptr);
    ASSERT_TRUE(Probe1->UnlockByte(ltU * M + 0));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, CommitTakesRWOnEveryChangedTableAndClearReleasesTheTransaction) {
    const TSKNPageItemID Record{20, 1};
    ASSERT_TRUE(Lock(0, ltXIRW, *Locks1, 1, true));
    ASSERT_TRUE(Lock(0, ltXIRW, *Locks2, 1, true));
    ASSERT_TRUE(Manager->LockRecord(0, *Locks1, Record, 1, 100));
    // Another session reading table 1 does not stop the commit of table 2's lock, and each
    // table is judged by its own locks only.
    ASSERT_TRUE(Lock(1, ltIS, *Locks1));
    ASSERT_TRUE(Manager->AddRWLocksBeforeCommit(0));
    EXPECT_TRUE(ByteHeld(*Probe1, ltRW, 0));
    EXPECT_TRUE(ByteHeld(*Probe2, ltRW, 0));

    ASSERT_TRUE(Manager->ClearTransactionLocks(0));
    EXPECT_EQ(Find(0, ltXIRW, Table1), nullptr);
    EXPECT_EQ(Find(0, ltRW, Table2), nullptr);
    EXPECT_FALSE(ByteHeld(*Probe1, ltRW, 0));
    EXPECT_FALSE(ByteHeld(*Probe1, ltXIRW, 0));
    EXPECT_FALSE(ByteHeld(*Probe2, ltXIRW, 0));
    // The record lock stays, covered by a physical ltSIRW.
    ASSERT_NE(Find(0, ltSIRW, Table1), nullptr);
    EXPECT_TRUE(Find(0, ltSIRW, Table1)->HasPhysicalLock);
    EXPECT_TRUE(ByteHeld(*Probe1, ltSIRW, 0));
    EXPECT_TRUE(ByteHeld(*Probe1, ltU, 0));
    EXPECT_EQ(Find(0, ltSIRW, Table2), nullptr);

    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, Record));
    EXPECT_TRUE(Unlock(0, ltSIRW, *Locks1));
    EXPECT_TRUE(Unlock(1, ltIS, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, AFailedCommitLockGivesBackOnlyWhatItTook) {
    ASSERT_TRUE(Lock(0, ltRW, *Locks1));  // held before the commit
    ASSERT_TRUE(Lock(0, ltXIRW, *Locks1, 1, true));
    ASSERT_TRUE(Lock(0, ltXIRW, *Locks2, 1, true));
    ASSERT_TRUE(Lock(1, ltS, *Locks2));  // a reader stands in the way of ltRW on table 2
    EXPECT_FALSE(Manager->AddRWLocksBeforeCommit(0));
    ASSERT_NE(Find(0, ltRW, Table1), nullptr);
    EXPECT_EQ(Find(0, ltRW, Table1)->Count, 1);
    EXPECT_TRUE(ByteHeld(*Probe1, ltRW, 0));
    EXPECT_EQ(Find(0, ltRW, Table2), nullptr);
    EXPECT_FALSE(ByteHeld(*Probe2, ltRW, 0));

    ASSERT_TRUE(Unlock(1, ltS, *Locks2));
    EXPECT_TRUE(Manager->ClearTransactionLocks(0));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, ClearUnderXRecordsSIRWWithoutAByte) {
    ASSERT_TRUE(Lock(0, ltX, *Locks1));
    ASSERT_TRUE(Lock(0, ltXIRW, *Locks1));
    ASSERT_TRUE(Manager->LockRecord(0, *Locks1, {1, 1}, 1, 100));
    ASSERT_TRUE(Manager->AddRWLocksBeforeCommit(0));
    EXPECT_EQ(Find(0, ltRW, Table1), nullptr);  // ltX covers the commit
    ASSERT_TRUE(Manager->ClearTransactionLocks(0));
    ASSERT_NE(Find(0, ltSIRW, Table1), nullptr);
    EXPECT_FALSE(Find(0, ltSIRW, Table1)->HasPhysicalLock);
    EXPECT_TRUE(Manager->UnlockRecord(0, *Locks1, {1, 1}));
    EXPECT_TRUE(Unlock(0, ltSIRW, *Locks1));
    EXPECT_TRUE(Unlock(0, ltX, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, ASharedLockTestsTheOtherSessionsWithoutTakingTheirBytes) {
    ASSERT_TRUE(Lock(1, ltIS, *Locks1));
    auto Calls = [](TOSFileOperation Operation, uint64_t Since) {
        return OSFileCallCount(Operation) - Since;
    };
    const uint64_t Locks = OSFileCallCount(TOSFileOperation::Lock);
    const uint64_t Unlocks = OSFileCallCount(TOSFileOperation::Unlock);
    // Session 2 of 4: the whole-file lock, the ltRW bytes of sessions 0-1 and of session 3
    // asked about, its own byte set, the whole-file lock given back.
    ASSERT_TRUE(Lock(2, ltS, *Locks1));
    EXPECT_LE(Calls(TOSFileOperation::Lock, Locks), 4u);
    EXPECT_EQ(Calls(TOSFileOperation::Unlock, Unlocks), 1u);
    // Giving it up: the whole-file lock, the byte cleared, the whole-file lock given back.
    ASSERT_TRUE(Unlock(2, ltS, *Locks1));
    EXPECT_LE(Calls(TOSFileOperation::Lock, Locks), 5u);
    EXPECT_EQ(Calls(TOSFileOperation::Unlock, Unlocks), 3u);
    EXPECT_FALSE(ByteHeld(*Probe1, ltS, 2));
    ASSERT_TRUE(Unlock(1, ltIS, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, CommitsReadTheLocksFilesOnlyWhileNoLockKeepsThemKnown) {
    // Session 0 has both tables open (ltIS) across its transactions.
    ASSERT_TRUE(Lock(0, ltIS, *Locks1));
    ASSERT_TRUE(Lock(0, ltIS, *Locks2));
    auto Transaction = [&] {
        ASSERT_TRUE(Lock(0, ltXIRW, *Locks1, 1, true));
        ASSERT_TRUE(Lock(0, ltXIRW, *Locks2, 1, true));
        ASSERT_TRUE(Manager->AddRWLocksBeforeCommit(0));
        ASSERT_TRUE(Manager->ClearTransactionLocks(0));
    };
    Transaction();
    EXPECT_EQ(Manager->KeptLocksFileCount(), 2u);
    const uint64_t Reads = OSFileCallCount(TOSFileOperation::Read);
    for (int Round = 0; Round < 3; ++Round) Transaction();
    EXPECT_EQ(OSFileCallCount(TOSFileOperation::Read) - Reads, 0u)
        << "the locks files were opened again";
    EXPECT_TRUE(ByteHeld(*Probe1, ltIS, 0));
    EXPECT_FALSE(ByteHeld(*Probe1, ltRW, 0));
    EXPECT_FALSE(ByteHeld(*Probe2, ltXIRW, 0));

    // Once no session holds a lock on a table, another process may remove it and give its
    // pages to another table: its file is forgotten.
    ASSERT_TRUE(Lock(1, ltIS, *Locks2));
    ASSERT_TRUE(Unlock(0, ltIS, *Locks1));
    EXPECT_EQ(Manager->KeptLocksFileCount(), 1u);
    ASSERT_TRUE(Unlock(0, ltIS, *Locks2));
    EXPECT_EQ(Manager->KeptLocksFileCount(), 1u) << "session 1 still holds table 2";
    ASSERT_TRUE(Unlock(1, ltIS, *Locks2));
    EXPECT_EQ(Manager->KeptLocksFileCount(), 0u);
    ExpectNothingHeld();
}

// The commit and the end of a transaction whose tables no lock of the session kept known read no
// locks file either: the transaction lock and the record lock keep the file the caller gave them.
TEST_F(LockManagerTest, ATransactionReadsNoLocksFileOfTheTablesItLocked) {
    struct TCase {
        const char* Name;
        bool TableLock;   // ltXIRW, as an edit inside a transaction takes
        bool RecordLock;  // a record lock, which the end of the transaction covers with ltSIRW
    };
    for (const TCase& Case : {TCase{"table lock", true, false}, TCase{"record lock", false, true},
                              TCase{"both", true, true}}) {
        SCOPED_TRACE(Case.Name);
        if (Case.TableLock) {
            ASSERT_TRUE(Lock(2, ltXIRW, *Locks1, 1, true));
        }
        if (Case.RecordLock) {
            ASSERT_TRUE(Manager->LockRecord(2, *Locks1, {5, 1}, 1, 100));
        }
        const uint64_t Reads = OSFileCallCount(TOSFileOperation::Read);
        ASSERT_TRUE(Manager->AddRWLocksBeforeCommit(2));
        if (Case.TableLock) {
            EXPECT_TRUE(ByteHeld(*Probe1, ltRW, 2));
        }
        ASSERT_TRUE(Manager->ClearTransactionLocks(2));
        EXPECT_EQ(OSFileCallCount(TOSFileOperation::Read) - Reads, 0u)
            << "a locks file was read again";
        EXPECT_FALSE(ByteHeld(*Probe1, ltXIRW, 2));
        EXPECT_FALSE(ByteHeld(*Probe1, ltRW, 2));
        if (Case.RecordLock) {
            EXPECT_TRUE(ByteHeld(*Probe1, ltSIRW, 2));
            EXPECT_TRUE(Manager->UnlockRecord(2, *Locks1, {5, 1}));
            EXPECT_TRUE(Unlock(2, ltSIRW, *Locks1));
        }
        EXPECT_EQ(Manager->KeptLocksFileCount(), 0u);
        ExpectNothingHeld();
    }
}

// What a transaction costs in lock calls, for a session in the middle of the rows: ltXIRW asks
// about the rows of ltXIRW and ltRW in one range; the commit's ltRW asks about ltS only, as the
// session's own ltXIRW keeps every other session's ltXIRW and ltRW out; the end gives both bytes
// up under one whole-file lock.
TEST_F(LockManagerTest, ATransactionTakesItsLocksInFewCalls) {
    auto Calls = [] {
        return OSFileCallCount(TOSFileOperation::Lock) + OSFileCallCount(TOSFileOperation::Unlock) +
               OSFileCallCount(TOSFileOperation::TestLock);
    };
    ASSERT_TRUE(Lock(1, ltIS, *Locks1));
    ASSERT_TRUE(Lock(2, ltIS, *Locks1));
    uint64_t Since = Calls();
    // The waiting room asked about, the whole-file lock, one test, the byte, the lock given back.
    ASSERT_TRUE(Lock(2, ltXIRW, *Locks1, 1, true));
    EXPECT_EQ(Calls() - Since, 5u);
    Since = Calls();
    ASSERT_TRUE(Manager->AddRWLocksBeforeCommit(2));
    EXPECT_EQ(Calls() - Since, 4u);
    Since = Calls();
    ASSERT_TRUE(Manager->ClearTransactionLocks(2));
    EXPECT_EQ(Calls() - Since, 4u);
    EXPECT_TRUE(ByteHeld(*Probe1, ltIS, 2));
    EXPECT_FALSE(ByteHeld(*Probe1, ltXIRW, 2));
    EXPECT_FALSE(ByteHeld(*Probe1, ltRW, 2));
    // The same tests still see the other sessions: session 1's ltS keeps the commit waiting.
    ASSERT_TRUE(Lock(2, ltXIRW, *Locks1, 1, true));
    ASSERT_TRUE(Lock(1, ltS, *Locks1));
    EXPECT_FALSE(Manager->AddRWLocksBeforeCommit(2));
    EXPECT_TRUE(Unlock(1, ltS, *Locks1));
    ASSERT_TRUE(Manager->AddRWLocksBeforeCommit(2));
    ASSERT_TRUE(Manager->ClearTransactionLocks(2));
    // ltSIRW keeps nothing out that ltXIRW asked for beside it may take: session 1's ltXIRW,
    // taken beside session 2's ltSIRW, keeps session 2's own ltXIRW out.
    ASSERT_TRUE(Lock(2, ltSIRW, *Locks1));
    ASSERT_TRUE(Lock(1, ltXIRW, *Locks1, 1, true));
    EXPECT_FALSE(Lock(2, ltXIRW, *Locks1, 1, true));
    EXPECT_FALSE(Lock(2, ltRW, *Locks1));
    EXPECT_TRUE(Unlock(1, ltXIRW, *Locks1));
    EXPECT_TRUE(Unlock(2, ltSIRW, *Locks1));
    EXPECT_TRUE(Unlock(1, ltIS, *Locks1));
    EXPECT_TRUE(Unlock(2, ltIS, *Locks1));
    ExpectNothingHeld();
}

TEST_F(LockManagerTest, SessionsOutsideTheManagerAreRefused) {
    EXPECT_EQ(CodeOf([&] { Lock(M, ltS, *Locks1); }), ecLockManagerSessionInvalid);
    EXPECT_EQ(CodeOf([&] {
                  Manager->LockRecord(-1, *Locks1, {1, 1}, 1, 1);
              }),
              ecLockManagerSessionInvalid);
    EXPECT_EQ(CodeOf([&] { Manager->SessionLocks(M); }), ecLockManagerSessionInvalid);
    ASSERT_TRUE(Lock(3, ltIS, *Locks1));
    EXPECT_EQ(CodeOf([&] { Manager->CheckNoLocksLeft(); }), ecTableLocksLeft);
    EXPECT_TRUE(Unlock(3, ltIS, *Locks1));
    ExpectNothingHeld();
}

TEST_F(PageStoreTest, AnExclusiveDatabaseRecordsNoTableLocks) {
    const std::string Name = Dir.File("own.skn");
    int32_t Table = -1;
    {
        auto Creator = Create(Name);
        Table = TSKNTableLocksFile(Creator.get()).CreateFile(2);
        Creator->ApplyChanges(-2);
    }
    auto Exclusive = Open(Name, false);
    ASSERT_TRUE(Exclusive->Exclusive());
    TSKNDatabaseTableLockManager Manager(2, Exclusive.get());
    TSKNTableLocksFile Locks(Exclusive.get());
    Locks.OpenFile(Table);
    EXPECT_TRUE(Manager.LockTable(0, ltX, Locks, 1, 40, false, false));
    EXPECT_TRUE(Manager.LockTable(1, ltX, Locks, 1, 40, false, false));
    EXPECT_EQ(Manager.SessionLocks(0).Count(), 0);
    EXPECT_TRUE(Manager.UnlockTable(0, ltX, Locks, false, false));
    EXPECT_TRUE(Locks.LockFile());
    EXPECT_TRUE(Locks.UnlockFile());
}
