// Processes that move money between the same accounts at once, each through its own
// multi-user connection: afterwards the accounts add up to the same total, every index is
// sound, the file holds exactly the committed transfers and no transfer waited on a lock past
// its lock waits, also when one of them is killed with SIGKILL. The long run is
// database_stress_heavy_test.cpp.

#include <gtest/gtest.h>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "temp_dir.h"
#include "transfer_workload.h"

TEST(DatabaseStressTest, ConcurrentTransfersKeepTheTotalAndTheIndexes) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    RunBankStress(Dir.File("bank.skn"), 3, 3, 25, 17, 0);
}

// A process killed in the middle of its transfers takes its locks with it: the others go on
// within their lock waits, and the file holds what was reported committed.
TEST(DatabaseStressTest, TransfersGoOnAfterAProcessAmongThemIsKilled) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    RunBankStress(Dir.File("bank.skn"), 3, 3, 25, 18, 2);
}
