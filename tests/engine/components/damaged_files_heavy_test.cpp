// The damaged-file corpus at length: every page of the file damaged at the chosen points, and
// 800 files damaged at random (1 to 4 bytes, some cut short, some encrypted); each gives an
// engine error or a sound file within ten seconds, never a crash or a hang. Under the test
// command it runs the share of these cases the machine affords (heavy_rounds.h).

#include <gtest/gtest.h>

#include "damaged_files.h"
#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "heavy_rounds.h"
#include "temp_dir.h"

TEST(DamagedFilesHeavyTest, EveryPageAndRandomDamageGiveAnEngineErrorOrARepairInTime) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    const TSoundBankFiles Sound = TSoundBankFiles::Make(Dir.Path());
    std::vector<TDamagedFile> Cases = HeavyShareOf(DamagedFileCorpus(Sound, true));
    for (TDamagedFile& Case : RandomlyDamagedFiles(Sound, HeavyRounds(800), 36))
        Cases.push_back(Case);
    std::map<std::string, int> Outcomes = CheckDamagedFiles(Cases);
    EXPECT_GT(Outcomes["engine error"], 0);
    for (const auto& [Name, Count] : Outcomes) RecordProperty(Name, Count);
}
