// A durable commit ("commit flush") whose flushes fail, at each flush in turn: a commit that
// reports failure committed nothing and its transaction rolls back; one whose changes reached
// the disk reports success (or, when only a flush asked for after it failed, that apart), and
// either way the transaction is over and its locks are gone, so another connection commits.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "child_process.h"
#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/sql_cursor_command.h"
#include "engine/storage/core/errors.h"
#include "platform/os/os_file.h"
#include "temp_dir.h"
#include "transfer_workload.h"

namespace {

bool LedgerHasRow(TBankConnection& Connection, int64_t N) {
    return !Connection.Select("select N from LEDGER where N = " + std::to_string(N)).empty();
}

}  // namespace

TEST(DatabaseFlushTest, ADurableCommitFailsOnlyWhenItCommittedNothing) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TOSFaultScope Faults;
    TTempDir Dir;
    const std::string Name = Dir.File("bank.skn");
    TBank::Create(Name);
    int64_t N = 100;
    bool FaultHit = true;
    int Failures = 0;
    for (int Skip = 0; FaultHit; ++Skip) {
        SCOPED_TRACE(::testing::Message() << "flush " << Skip << " of the commit fails");
        ASSERT_LT(Skip, 100);
        ++N;
        int32_t Code = 0;
        {
            // Another process, started before this one opens the file, that moves money over
            // the same rows once told to, at once or never.
            TChildProcess Other([&](TChildProcess& Parent) {
                TSKNSQLCursorCommand::SetLockWait(1, 20);
                Parent.Receive();
                TBankConnection Connection(Name, "BANK_OTHER", true);
                Connection.Open();
                TBank::Transfer(Connection, 1000 + N, 1, 2, 0, false);
                Parent.Send('k');
            });
            TBankConnection Writer(Name, "BANK_WRITER", true);
            Writer.Open();
            Writer.Exec(
                "start transaction; update ACCOUNTS set BALANCE = BALANCE - 5 where ID = 1;"
                "update ACCOUNTS set BALANCE = BALANCE + 5 where ID = 2;"
                "insert into LEDGER values (" +
                std::to_string(N) + ", 1, 2, 5, " +
                (TBank::Note(N).empty() ? "null" : "'" + TBank::Note(N) + "'") + ")");
            const uint64_t Before = OSFileCallCount(TOSFileOperation::Flush);
            // Twice: the file's own second try after a failed step fails too.
            OSInjectFault(TOSFileOperation::Flush, EIO, 2, Skip);
            try {
                Writer.Exec("commit flush");
            } catch (const ESKNException& E) {
                Code = E.NativeError;
            }
            FaultHit = OSFileCallCount(TOSFileOperation::Flush) - Before > uint64_t(Skip);
            OSClearFaults();
            EXPECT_FALSE(Writer.Database().InTransaction()) << "the transaction is over";
            // Its locks are gone: the other process moves money over the same rows at once.
            Other.Send('g');
            EXPECT_EQ(Other.Receive(), 'k');
            EXPECT_EQ(Other.Wait(), 0);
        }
        Failures += Code != 0;
        TBankConnection Checker(Name, "BANK_CHECK", false);
        Checker.Open();
        int64_t Last = 0;
        EXPECT_TRUE(BankIsWhole(Checker, false, Last));
        EXPECT_EQ(LedgerHasRow(Checker, N), Code == 0 || Code == ecCommittedButNotFlushed)
            << "the commit reported " << Code;
        EXPECT_EQ(Checker.Repairs(), 0);
        Checker.Close();
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
    EXPECT_GT(Failures, 2) << "the flushes of the commit failed it";
}

// A durable commit with nothing to write still flushes what earlier commits left in the system's
// buffers; when that flush fails, the transaction is over all the same and the failure is told
// as such.
TEST(DatabaseFlushTest, AFailedFlushAfterACommitWithNothingToWriteIsToldApart) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TOSFaultScope Faults;
    TTempDir Dir;
    const std::string Name = Dir.File("bank.skn");
    TBank::Create(Name);
    TBankConnection Writer(Name, "BANK_WRITER", true);
    Writer.Open();
    Writer.Exec("start transaction");
    EXPECT_EQ(Writer.Select("select count(*) from ACCOUNTS")[0][0], "12");
    OSInjectFault(TOSFileOperation::Flush, EIO, 2);
    int32_t Code = 0;
    std::string Message;
    try {
        Writer.Database().Commit(true);
    } catch (const ESKNException& E) {
        Code = E.NativeError;
        Message = E.Message();
    }
    OSClearFaults();
    EXPECT_EQ(Code, ecCommittedButNotFlushed);
    EXPECT_NE(Message.find("Cannot flush file buffers"), std::string::npos) << Message;
    EXPECT_FALSE(Writer.Database().InTransaction());
    TBank::Transfer(Writer, 1, 1, 2, 5, true);
    int64_t Last = 0;
    EXPECT_TRUE(BankIsWhole(Writer, true, Last));
    EXPECT_EQ(Last, 1);
}
