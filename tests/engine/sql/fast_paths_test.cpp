// The registry of the engine's fast paths holds every on/off switch the engine's headers
// declare, once each, every entry with what its fast path does, its setter and its counter; and
// turning every fast path off and on again turns the flags the registry sets off and on.

#include "engine/sql/fast_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "engine/sql/groupby_operator.h"
#include "engine/sql/join_operator.h"
#include "engine/storage/btree/scan_conditions.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The switches the engine's headers declare: "void SKNSet<Name>(bool" and
// "extern std::atomic<bool> SKN<Name>;".
std::set<std::string> DeclaredSwitches() {
    const fs::path Engine = fs::path(TestSourceFolder()).parent_path() / "engine";
    const std::regex Setter(R"(void SKNSet(\w+)\(bool )");
    const std::regex Flag(R"(extern std::atomic<bool> SKN(\w+);)");
    std::set<std::string> Names;
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Engine)) {
        // (The registry's own setter of them all is none.)
        if (Entry.path().extension() != ".h" || Entry.path().filename() == "fast_paths.h") continue;
        std::ifstream In(Entry.path());
        const std::string Text{std::istreambuf_iterator<char>(In),
                               std::istreambuf_iterator<char>()};
        for (const std::regex* Pattern : {&Setter, &Flag})
            for (std::sregex_iterator It(Text.begin(), Text.end(), *Pattern), End; It != End; ++It)
                Names.insert((*It)[1]);
    }
    return Names;
}

TEST(FastPaths, EverySwitchOfTheEngineIsRegisteredOnceWithItsCounter) {
    const std::set<std::string> Declared = DeclaredSwitches();
    // The engine has switches in every layer from the codecs up.
    EXPECT_GT(Declared.size(), 50u);
    for (const std::string& Name : Declared)
        EXPECT_NE(SKNFindFastPath(Name), nullptr) << Name << " is not registered";
    std::set<std::string> Registered;
    for (const TSKNFastPath& Path : SKNFastPaths()) {
        EXPECT_TRUE(Registered.insert(Path.Name).second) << Path.Name << " is registered twice";
        EXPECT_NE(std::string(Path.Does), "") << Path.Name;
        EXPECT_NE(Path.Set, nullptr) << Path.Name;
        EXPECT_NE(Path.Runs, nullptr) << Path.Name;
    }
    EXPECT_EQ(SKNFindFastPath("NoSuchFastPath"), nullptr);
}

TEST(FastPaths, EveryFastPathTurnsOffAndOnAgain) {
    const std::atomic<bool>* const Flags[] = {&SKNGroupsGatheredOverJoins,
                                              &SKNJoinIndexesFilteredRows, &SKNIndexWalkKeepsPlace,
                                              &TSKNScanConditionSpares::Enabled};
    SKNSetEveryFastPath(false);
    for (const std::atomic<bool>* Flag : Flags) EXPECT_FALSE(Flag->load());
    SKNSetEveryFastPath(true);
    for (const std::atomic<bool>* Flag : Flags) EXPECT_TRUE(Flag->load());
}

}  // namespace
