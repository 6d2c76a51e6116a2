// The multi-process test of the bank at length: four processes moving money between the
// same accounts for 45 seconds, one of them killed with SIGKILL and replaced every 4.5 seconds,
// then the same checks as the quick pass: the total kept, every index sound, the committed
// transfers in the file, no transfer past its lock waits.

#include <gtest/gtest.h>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "temp_dir.h"
#include "transfer_workload.h"

TEST(DatabaseStressHeavyTest, ConcurrentTransfersKeepTheTotalAndTheIndexes) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    RunBankStress(Dir.File("bank.skn"), 4, 45, 25, 29, 9);
}
