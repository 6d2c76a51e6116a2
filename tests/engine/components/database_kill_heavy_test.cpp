// The kill test of the bank at length: 500 processes committing transfers through SQL, each
// killed with SIGKILL at a random point (while it opens the file, repairs it or commits),
// every kill followed by a check of the whole file in a new process; and 2,100 images of the
// disk after a power loss in the middle of durable transfers. Under the test command each runs
// the share of its rounds the machine affords (heavy_rounds.h).

#include <gtest/gtest.h>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "heavy_rounds.h"
#include "temp_dir.h"
#include "transfer_workload.h"

TEST(DatabaseKillHeavyTest, TransfersOfAKilledProcessAreWholeOrAbsent) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    const int Repairs = RunBankKillRounds(Dir.File("bank.skn"), HeavyRounds(500), 3611);
    RecordProperty("repairs", Repairs);
}

TEST(DatabaseKillHeavyTest, DurableTransfersOutliveAPowerLoss) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    EXPECT_EQ(RunBankPowerLossImages(Dir.Path(), 60, HeavyRounds(2100), 3613).Failed(), 0);
}
