// A writer killed inside its commit while another process moves money between the same
// accounts: the other process never reads what the dead commit half wrote (the commit is undone
// before it reads), goes on committing without opening the file again, and the accounts add up
// to the total afterwards. The fuller pass is database_peer_kill_heavy_test.cpp.

#include <gtest/gtest.h>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "temp_dir.h"
#include "transfer_workload.h"

TEST(DatabasePeerKillTest, AWriterKilledInsideItsCommitLeavesTheOtherProcessesRight) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    const std::vector<TPeerKillPoint> Points = {
        {.Fraction = 0.55, .Held = true},
        {.Fraction = 0.7, .PartialBytes = 100, .Held = true},
        {.Fraction = 0.8, .Durable = true, .Held = true},
        {.Fraction = 0.6},
        {.Fraction = 0.9, .PartialBytes = 1000},
        {.Fraction = 0.95, .Durable = true, .Held = true},
    };
    const TPeerKillResult Result = RunBankPeerKills(Dir.File("bank.skn"), Points, 42);
    EXPECT_GT(Result.KilledInsideCommit, 0) << "no kill landed inside a commit";
}
