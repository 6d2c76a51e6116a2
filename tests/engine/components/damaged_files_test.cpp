// Damaged database files (cut short, bytes changed in each header area and in each kind of
// page, an encrypted file opened with a wrong password): each is opened and read whole by a
// child process, or repaired, and gives an engine error or a sound file within ten seconds,
// never a crash or a hang. The long run of random damage is damaged_files_heavy_test.cpp.

#include "damaged_files.h"

#include <gtest/gtest.h>

#include "engine/components/components_startup.h"
#include "engine/sql/query_engine_startup.h"
#include "temp_dir.h"

TEST(DamagedFilesTest, EachDamagedFileGivesAnEngineErrorOrARepairInTime) {
    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    const TSoundBankFiles Sound = TSoundBankFiles::Make(Dir.Path());
    // The sound files themselves read whole, so what the cases show is the damage's doing.
    for (const auto& [File, Password] :
         {std::pair{Sound.Plain, std::string()}, std::pair{Sound.Encrypted, Sound.Password}}) {
        std::string Outcome;
        ASSERT_TRUE(OpensOrFailsCleanly({"sound", ReadWholeFile(File), Password, false}, Outcome));
        ASSERT_EQ(Outcome, "read") << File;
    }
    std::map<std::string, int> Outcomes = CheckDamagedFiles(DamagedFileCorpus(Sound, false));
    EXPECT_GT(Outcomes["engine error"], 0);
    for (const auto& [Name, Count] : Outcomes) RecordProperty(Name, Count);
}
