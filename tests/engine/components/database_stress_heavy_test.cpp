// The multi-process test of the bank at length: four processes moving money between the
// same accounts for 45 seconds, one of them killed with SIGKILL and replaced nine times at even
// steps, then the same checks as the quick pass: the total kept, every index sound, the
// committed transfers in the file, no transfer past its lock waits. Under the test command it
// runs the share of those seconds the machine affords (heavy_rounds.h), at least nine, with the
// same nine kills.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "heavy_rounds.h"
#include "temp_dir.h"
#include "transfer_workload.h"

TEST(DatabaseStressHeavyTest, ConcurrentTransfersKeepTheTotalAndTheIndexes) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    RunBankStress(Dir.File("bank.skn"), 4, std::max(HeavyRounds(45), 9), 25, 29, 9);
}
