// The registry of the engine's fast paths holds every on/off switch the engine's headers
// declare, once each, every entry with what its fast path does, its setter and its counter; and
// turning every fast path off and on again turns the flags the registry sets off and on.

#include "engine/sql/fast_paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/sql/groupby_operator.h"
#include "engine/sql/join_operator.h"
#include "engine/storage/btree/scan_conditions.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The names that follow Before in Text where After follows the name ("void SKNSet" ... "(bool ").
void AddNamesBetween(const std::string& Text, const std::string& Before, const std::string& After,
                     std::set<std::string>& Names) {
    for (size_t At = Text.find(Before); At != std::string::npos; At = Text.find(Before, At + 1)) {
        size_t End = At + Before.size();
        while (End < Text.size() &&
               (std::isalnum(static_cast<unsigned char>(Text[End])) != 0 || Text[End] == '_'))
            ++End;
        if (End > At + Before.size() && Text.compare(End, After.size(), After) == 0)
            Names.insert(Text.substr(At + Before.size(), End - At - Before.size()));
    }
}

// The switches the engine's headers declare: "void SKNSet<Name>(bool" and
// "extern std::atomic<bool> SKN<Name>;".
std::set<std::string> DeclaredSwitches() {
    const fs::path Engine = fs::path(TestSourceFolder()).parent_path() / "engine";
    std::set<std::string> Names;
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Engine)) {
        // (The registry's own setter of them all is none.)
        if (Entry.path().extension() != ".h" || Entry.path().filename() == "fast_paths.h") continue;
        std::ifstream In(Entry.path());
        const std::string Text{std::istreambuf_iterator<char>(In),
                               std::istreambuf_iterator<char>()};
        AddNamesBetween(Text, "void SKNSet", "(bool ", Names);
        AddNamesBetween(Text, "extern std::atomic<bool> SKN", ";", Names);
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
