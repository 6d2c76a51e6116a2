// Transfers between accounts committed through SQL by a process that is killed with SIGKILL at
// random points: after each kill the file opens with every reported transfer whole and none
// half applied. The long run is database_kill_heavy_test.cpp.

#include <gtest/gtest.h>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "temp_dir.h"
#include "transfer_workload.h"

TEST(DatabaseKillTest, TransfersOfAKilledProcessAreWholeOrAbsent) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    const int Repairs = RunBankKillRounds(Dir.File("bank.skn"), 30, 20261213);
    RecordProperty("repairs", Repairs);
}

// The same transfers committed durably through a power loss at any point, the disk keeping any
// choice of what was not flushed: the file opens whole, with every durable transfer, unrepaired.
TEST(DatabaseKillTest, DurableTransfersOutliveAPowerLoss) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    EXPECT_EQ(RunBankPowerLossImages(Dir.Path(), 10, 30, 20261215).Failed(), 0);
}
