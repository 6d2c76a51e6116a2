// How a query takes its table locks: every table of the tree at once, up to a bounded number
// of tries with a pause between them and every lock given back in between, then 20225; the
// locks are given back after the run, also when the run fails (20226 and 20227 when they
// cannot be). A stand-in operator decides when its locks are granted.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/sql_cursor_command.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/os/os_env.h"

namespace {

struct TLockScript {
    bool OpenFails = false;
    // Each LockTables call takes one off this count and refuses while the count was above zero, so
    // 3 gives three refusals and then a grant on the fourth try.
    int32_t RefusedLocks = 0;  // LockTables fails this many times, then succeeds
    bool UnlockFailsWhileWaiting = false;
    bool UnlockFailsAfterRun = false;
    bool ExecuteFails = false;
    std::vector<std::string> Log;
};

class TStandInAO : public TSKNAO {
public:
    explicit TStandInAO(TLockScript& Script) : TSKNAO(nullptr, nullptr, "", ""), FScript(Script) {}
    bool OpenTables() override {
        FScript.Log.push_back("open");
        return !FScript.OpenFails;
    }
    bool LockTables() override {
        FScript.Log.push_back("lock");
        // FLocked remembers whether the latest try was granted, so the following UnlockTables
        // knows if it is giving back after a run or while waiting.
        FLocked = FScript.RefusedLocks-- <= 0;
        return FLocked;
    }
    bool UnlockTables() override {
        FScript.Log.push_back("unlock");
        // After a granted lock, UnlockFailsAfterRun decides the result; after a refused one,
        // UnlockFailsWhileWaiting does.
        return FLocked ? !FScript.UnlockFailsAfterRun : !FScript.UnlockFailsWhileWaiting;
    }
    bool CloseTables() override {
        FScript.Log.push_back("close");
        return true;
    }
    void Execute(bool, TSKNAO*, TSKNCursor*) override {
        FScript.Log.push_back("execute");
        if (FScript.ExecuteFails) throw ESKNException(ecAOFieldNotFound, "failed");
    }

private:
    TLockScript& FScript;
    bool FLocked = false;
};

// BuildAOTree gets no handle to the fixture's script, so the fixture points this at its own script
// for the length of each test.
TLockScript* Script = nullptr;

class TLockProbe : public TSKNSQLCursorCommand {
public:
    TLockProbe(TSKNLexer* Lexer, TSKNDataSet* Query) : TSKNSQLCursorCommand(Lexer, Query) {}
    bool AllConditionsApplied() override { return true; }
    std::unique_ptr<TSKNAO> BuildAOTree(TSKNDataSet*, bool, TSKNAO*, TSKNCursor*, bool) override {
        return std::make_unique<TStandInAO>(*Script);
    }

protected:
    void Parse() override {}
};

class SQLCursorCommandLocks : public ::testing::Test {
protected:
    void SetUp() override {
        Script = &Steps;
        Lexer.GetNextCommand();
    }
    void TearDown() override {
        // The lock wait is static and outlives the test, so it is put back to 900 tries of 100 ms
        // after each one.
        TSKNSQLCursorCommand::SetLockWait(900, 100);
        Script = nullptr;
    }
    int32_t Run() {
        auto Probe = TSKNSQLCommand::Make<TLockProbe>(&Lexer, nullptr);
        bool ReadOnly = false;
        return CodeOf([&] { Probe->ExecSQL(nullptr, true, false, ReadOnly, nullptr, nullptr); });
    }
    size_t Count(const std::string& Step) const {
        size_t N = 0;
        for (const std::string& Entry : Steps.Log) N += Entry == Step;
        return N;
    }

    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TSKNLexer Lexer{"select", nullptr, true};
    TLockScript Steps;
    TOSVirtualClockEnvironment Clock;
    // Declared after Clock, so the clock is installed after it exists and removed before it is
    // destroyed.
    TOSEnvironmentScope ClockScope{Clock};
};

TEST_F(SQLCursorCommandLocks, ARefusedLockIsTriedAgainAfterAPauseWithEveryLockGivenBack) {
    Steps.RefusedLocks = 3;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Steps.Log, (std::vector<std::string>{"open", "lock", "unlock", "lock", "unlock",
                                                   "lock", "unlock", "lock", "execute", "unlock"}));
    // Three refusals, each followed by a 100 ms pause, give 3 x 100 = 300 ms.
    EXPECT_EQ(Clock.FSleptMilliseconds, 300u);
}

TEST_F(SQLCursorCommandLocks, TheWaitEndsAfter900TriesWith20225) {
    Steps.RefusedLocks = 1000000;
    EXPECT_EQ(Run(), ecSQLTableLocked);
    EXPECT_EQ(Count("lock"), 900u);
    EXPECT_EQ(Count("execute"), 0u);
    EXPECT_EQ(Steps.Log.back(), "close") << "the refused query keeps no table open";
    // 900 tries at 100 ms give at least the 899 pauses between tries, 89900 ms, and at most 900
    // pauses, 90000 ms.
    EXPECT_GE(Clock.FSleptMilliseconds, 89900u);
    EXPECT_LE(Clock.FSleptMilliseconds, 90000u);

    // Tests shorten the wait.
    Steps.Log.clear();
    Clock.FSleptMilliseconds = 0;
    TSKNSQLCursorCommand::SetLockWait(4, 7);
    EXPECT_EQ(Run(), ecSQLTableLocked);
    EXPECT_EQ(Count("lock"), 4u);
    // Four tries with a 7 ms pause cost at most 4 x 7 = 28 ms.
    EXPECT_LE(Clock.FSleptMilliseconds, 28u);
}

TEST_F(SQLCursorCommandLocks, TablesThatCannotBeOpenedCountAsLocked) {
    Steps.OpenFails = true;
    EXPECT_EQ(Run(), ecSQLTableLocked);
    // A failed open ends the command before any lock is tried and without a close.
    EXPECT_EQ(Steps.Log, (std::vector<std::string>{"open"}));
}

TEST_F(SQLCursorCommandLocks, LocksThatCannotBeGivenBackAndAFailingRun) {
    Steps.RefusedLocks = 1;
    // The single refusal leads to an unlock while nothing is held, and that unlock fails.
    Steps.UnlockFailsWhileWaiting = true;
    EXPECT_EQ(Run(), ecSQLUnlockWhileWaitingFailed);

    // A fresh script grants the first lock; Script still points at Steps, so the next run sees it.
    Steps = TLockScript();
    Steps.UnlockFailsAfterRun = true;
    EXPECT_EQ(Run(), ecSQLUnlockAfterRunFailed);

    Steps = TLockScript();
    Steps.ExecuteFails = true;
    EXPECT_EQ(Run(), ecAOFieldNotFound);
    EXPECT_EQ(Steps.Log.back(), "unlock") << "a failing run still gives its locks back";
}

}  // namespace
