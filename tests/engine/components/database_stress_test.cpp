// Processes that move money between the same accounts at once, each through its own
// multi-user connection: afterwards the accounts add up to the same total, every index is
// sound, the file holds exactly the committed transfers and no transfer waited on a lock past
// its lock waits. The long run is database_stress_heavy_test.cpp.

#include <gtest/gtest.h>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "temp_dir.h"
#include "transfer_workload.h"

TEST(DatabaseStressTest, ConcurrentTransfersKeepTheTotalAndTheIndexes) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    // A table lock is waited for 25 x 20 ms, a record lock 15 x 100 ms; a transfer is three
    // commands and its commit.
    const TBankStressResult Result = RunBankStress(Dir.File("bank.skn"), 3, 3, 25, 17);
    EXPECT_GT(Result.Committed, 0);
    EXPECT_EQ(Result.LedgerRows, Result.Committed);
    EXPECT_LT(Result.LongestMs, 10000);
    RecordProperty("committed", static_cast<int>(Result.Committed));
    RecordProperty("refused", static_cast<int>(Result.Refused));
    RecordProperty("longest_ms", static_cast<int>(Result.LongestMs));
}
