// The kill test at length: writers of workload transactions killed with SIGKILL at 1,000
// random points, in the middle of their commits, of their undoing a commit that died, and of
// everything around them; after each kill a new process opens the file and finds every
// reported transaction, at most the one more whose report was cut off, nothing half there and
// no page torn. And the power-loss run at length: 2,100 images of the disk after a power loss
// in the middle of durable commits. Under the test command each runs the share of its rounds
// the machine affords (heavy_rounds.h).

#include <gtest/gtest.h>

#include "commit_workload.h"
#include "heavy_rounds.h"
#include "temp_dir.h"

TEST(CommitJournalHeavyTest, WritersKilledAtRandomPoints) {
    TTempDir Dir;
    RunCommitKillRounds(Dir.File("killed.skn"), HeavyRounds(1000), 20240611);
}

TEST(CommitJournalHeavyTest, PowerLostAtRandomPoints) {
    TTempDir Dir;
    EXPECT_EQ(RunCommitPowerLossImages(Dir.Path(), 60, HeavyRounds(2100), 20261215).Failed(), 0);
}
