// The peer kill test at length: a writer killed at points all through its transfers, most of
// them inside its commit, durably or not, with its last write cut short or not, alone beside a
// waiting survivor or while the survivor works; the survivor goes on committing after every
// kill and the accounts add up to the total afterwards.

#include <gtest/gtest.h>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "temp_dir.h"
#include "transfer_workload.h"

TEST(DatabasePeerKillHeavyTest, AWriterKilledAnywhereInItsCommitLeavesTheOtherProcessesRight) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    std::vector<TPeerKillPoint> Points;
    for (int Step = 0; Step < 75; ++Step) {
        for (const bool Held : {true, false}) {
            TPeerKillPoint Point;
            Point.Fraction = (Step + 0.5) / 75;
            Point.Held = Held;
            Point.Durable = (Step + Held) % 2 == 0;
            Point.PartialBytes = Step % 3 == 0 ? 0 : Step % 3 == 1 ? 100 : 3000;
            Points.push_back(Point);
        }
    }
    const TPeerKillResult Result = RunBankPeerKills(Dir.File("bank.skn"), Points, 4242);
    EXPECT_GT(Result.KilledInsideCommit, 30) << "few kills landed inside a commit";
}
