// The multi-process test of the bank at length: four processes moving money between the
// same accounts for 45 seconds, then the same checks as the quick pass: the total kept, every
// index sound, exactly the committed transfers in the file, no transfer past its lock waits.

#include <gtest/gtest.h>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "temp_dir.h"
#include "transfer_workload.h"

TEST(DatabaseStressHeavyTest, ConcurrentTransfersKeepTheTotalAndTheIndexes) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    // A table lock is waited for 25 x 20 ms, a record lock 15 x 100 ms; a transfer is three
    // commands and its commit.
    const TBankStressResult Result = RunBankStress(Dir.File("bank.skn"), 4, 45, 25, 29);
    EXPECT_GT(Result.Committed, 0);
    EXPECT_EQ(Result.LedgerRows, Result.Committed);
    EXPECT_LT(Result.LongestMs, 10000);
    RecordProperty("committed", static_cast<int>(Result.Committed));
    RecordProperty("refused", static_cast<int>(Result.Refused));
    RecordProperty("longest_ms", static_cast<int>(Result.LongestMs));
}
