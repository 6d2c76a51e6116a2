// The engine's start-up: steps set up once, in order, and torn down in reverse; a failed step
// undoes the ones before it; starts nest. The engine's own sequence is taken down and brought
// up again in a child process, so the test program's engine stays as it is.

#include "engine/storage/tables/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/storage/codecs/block_ciphers.h"
#include "engine/storage/codecs/cipher.h"
#include "engine/storage/codecs/codec.h"
#include "engine/storage/codecs/compression.h"
#include "engine/storage/core/memory.h"
#include "platform/os/text.h"
#include "temp_dir.h"

namespace {

// Steps that write what they do into a log; the named step fails to set up or tear down.
std::vector<TSKNStartupStep> LoggedSteps(std::vector<std::string>& Log,
                                         const std::string& FailingStart = "",
                                         const std::string& FailingStop = "") {
    // Each of the three steps a, b and c logs before it throws, so a failing step still shows in
    // the log. Log is captured by reference and must outlive the runtime; Name and the failing
    // names are copied in. The empty defaults match no step.
    std::vector<TSKNStartupStep> Steps;
    for (const std::string Name : {"a", "b", "c"}) {
        Steps.push_back({Name,
                         [&Log, Name, FailingStart] {
                             Log.push_back("up " + Name);
                             if (Name == FailingStart) throw Exception("step " + Name + " failed");
                         },
                         [&Log, Name, FailingStop] {
                             Log.push_back("down " + Name);
                             if (Name == FailingStop) throw Exception("step " + Name + " failed");
                         }});
    }
    return Steps;
}

using TLog = std::vector<std::string>;

// Names in the order SKNEngineStartupSteps gives them; the tests use this as the expected set-up
// order and reverse it for the teardown order.
std::vector<std::string> EngineStepNames() {
    std::vector<std::string> Names;
    for (const TSKNStartupStep& Step : SKNEngineStartupSteps()) Names.push_back(Step.Name);
    return Names;
}

// Whether the process has mapped a file whose path contains Text.
bool ProcessMaps(const std::string& Text) {
    // A plain substring test on the whole text of /proc/self/maps, so a match anywhere in a mapped
    // path counts.
    std::ifstream Maps("/proc/self/maps");
    std::stringstream Content;
    Content << Maps.rdbuf();
    return Content.str().find(Text) != std::string::npos;
}

template <typename TException>
bool Raises(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const TException&) {
        return true;
    }
    return false;
}

}  // namespace

TEST(EngineRuntime, StepsComeUpOnceInOrderAndGoDownInReverse) {
    TLog Log;
    // Log must outlive Runtime, because the steps write into it.
    TSKNEngineRuntime Runtime(LoggedSteps(Log));
    TLog Observed;
    Runtime.SetObserver([&](const std::string& Step, bool Starting) {
        Observed.push_back((Starting ? "+" : "-") + Step);
    });
    EXPECT_FALSE(Runtime.Running());
    Runtime.Start();
    Runtime.Start();  // nested: only counts
    EXPECT_EQ(Log, (TLog{"up a", "up b", "up c"}));
    // Only the first Start set anything up, but both starts are counted.
    EXPECT_EQ(Runtime.StartCount(), 2);
    EXPECT_EQ(Runtime.StartedSteps(), (TLog{"a", "b", "c"}));
    // Count 2 to 1: the runtime stays up.
    Runtime.Stop();
    EXPECT_TRUE(Runtime.Running());
    EXPECT_EQ(Log.size(), 3u) << "an inner stop tears nothing down";
    Runtime.Stop();
    Runtime.Stop();  // one too many: nothing
    EXPECT_EQ(Log, (TLog{"up a", "up b", "up c", "down c", "down b", "down a"}));
    // The observer sees each step as it comes up and goes down, in the same order as the steps'
    // own log.
    EXPECT_EQ(Observed, (TLog{"+a", "+b", "+c", "-c", "-b", "-a"}));
    EXPECT_FALSE(Runtime.Running());
    EXPECT_TRUE(Runtime.StartedSteps().empty());

    Log.clear();
    Runtime.Start();  // a start after a complete stop sets everything up afresh
    EXPECT_EQ(Log, (TLog{"up a", "up b", "up c"}));
    Runtime.Stop();
}

TEST(EngineRuntime, AStepThatFailsUndoesTheStepsBeforeIt) {
    TLog Log;
    // Step b throws while coming up, after a is up and before c is tried.
    TSKNEngineRuntime Runtime(LoggedSteps(Log, "b"));
    EXPECT_TRUE(Raises<Exception>([&] { Runtime.Start(); }));
    // c is never tried and b is not torn down, because its set-up did not finish; only a is
    // undone.
    EXPECT_EQ(Log, (TLog{"up a", "up b", "down a"}));
    EXPECT_FALSE(Runtime.Running());
    // The failed start is not counted, so a later Stop has nothing to balance.
    EXPECT_EQ(Runtime.StartCount(), 0);
    EXPECT_TRUE(Runtime.StartedSteps().empty());
    // With a count of 0, Stop does nothing.
    Runtime.Stop();
    EXPECT_EQ(Log.size(), 3u) << "a failed start leaves nothing to stop";
}

TEST(EngineRuntime, AFailingTearDownDoesNotKeepTheOthersUp) {
    TLog Log;
    {
        // Step b throws while going down.
        TSKNEngineRuntime Runtime(LoggedSteps(Log, "", "b"));
        Runtime.Start();
        // Stop lets no exception out here, because an escaping exception would fail the test, and
        // c and a are still torn down around the failing b.
        Runtime.Stop();
        EXPECT_EQ(Log, (TLog{"up a", "up b", "up c", "down c", "down b", "down a"}));
        Log.clear();
        Runtime.Start();
        // Two starts and no stop: the destructor at the end of the block has to tear down every
        // step once.
        Runtime.Start();
    }
    EXPECT_EQ(Log, (TLog{"up a", "up b", "up c", "down c", "down b", "down a"}))
        << "the runtime's end tears down what is still up, however many starts";
}

TEST(EngineRuntime, TheTestProgramRunsInsideTheEngineAndScopesNest) {
    // The test program already runs inside a started engine runtime, with every engine step up.
    ASSERT_TRUE(SKNEngineRuntime().Running());
    EXPECT_EQ(SKNEngineRuntime().StartedSteps(), EngineStepNames());
    // Kept so the inner scope can be shown to neither replace nor free the manager.
    TSKNMemoryManager* Manager = GlobalMemoryManager;
    const int32_t Starts = SKNEngineRuntime().StartCount();
    {
        // A scope adds one start on construction and takes it back on destruction; a nested start
        // sets nothing up again.
        TSKNEngineScope Inner;
        EXPECT_EQ(SKNEngineRuntime().StartCount(), Starts + 1);
        EXPECT_EQ(GlobalMemoryManager, Manager);
    }
    EXPECT_EQ(SKNEngineRuntime().StartCount(), Starts);
    EXPECT_EQ(GlobalMemoryManager, Manager) << "the inner scope freed nothing";
}

TEST(EngineRuntime, TheEnginesUnitsInTheirOrder) {
    // This pins the engine's sequence, so a change to SKNEngineStartupSteps must be made here too.
    EXPECT_EQ(EngineStepNames(), (TLog{"string formats", "cipher list", "memory manager",
                                       "PPM lock", "wide-text services", "record bitmap"}));
}

// The child's exit status names the first check that failed (0: all held).
TEST(EngineRuntime, TheEngineGoesDownAndComesUpAgainInOrder) {
    // Everything runs in a child process, so taking the engine down leaves the test program's
    // engine as it is; the lambda's return value is the exit status.
    TChildProcess Child([](TChildProcess&) {
        TLog Observed;
        SKNEngineRuntime().SetObserver([&](const std::string& Step, bool Starting) {
            Observed.push_back((Starting ? "+" : "-") + Step);
        });
        while (SKNEngineRuntime().Running()) SKNFinalizeEngine();
        // The expected teardown order is the names reversed, each marked "-".
        const TLog Names = EngineStepNames();
        TLog Down;
        for (auto It = Names.rbegin(); It != Names.rend(); ++It) Down.push_back("-" + *It);
        if (Observed != Down) return 1;
        // Once the engine is down, each unit refuses service: no memory manager, no cipher list,
        // no string format and no PPM lock.
        if (GlobalMemoryManager != nullptr) return 2;
        if (!Raises<EProtection>([] { CipherClassList(); })) return 3;
        if (!Raises<EStringFormat>([] { FindStringFormat(-1); })) return 4;
        if (!Raises<Exception>([] { PPMLock(); })) return 5;

        Observed.clear();
        // One initialize brings every step up again, in list order.
        SKNInitializeEngine();
        TLog Up;
        for (const std::string& Name : Names) Up.push_back("+" + Name);
        if (Observed != Up) return 6;
        // A fresh manager holds nothing yet.
        if (GlobalMemoryManager == nullptr || GlobalMemoryManager->TotalMemAllocated() != 0)
            return 7;
        if (CipherClassList().empty() ||
            CipherClassList().front().Class != TCipher_Rijndael::Class())
            return 8;
        // Format -1 resolves to the MIME64 string format once the formats are back.
        if (FindStringFormat(-1) != &StringFormatClass<TStringFormat_MIME64>()) return 9;
        const std::string Text(300, 'q');
        TSKNMemoryBlock Packed;
        int32_t PackedSize = 0;
        // Compressing 300 equal bytes shows the PPM unit works again after the restart; a size of
        // 0 or less counts as failure.
        PPMCompressBuffer(Text.data(), static_cast<int32_t>(Text.size()), Packed, 1, PackedSize);
        if (PackedSize <= 0) return 10;
        // The block goes back before the engine stops, so nothing is released after the memory
        // manager is gone.
        Packed.Release();
        SKNFinalizeEngine();
        // The child started the engine once, so one finalize must leave it stopped.
        return SKNEngineRuntime().Running() ? 11 : 0;
    });
    ASSERT_TRUE(Child.Started());
    EXPECT_EQ(Child.Wait(), 0);
}

// A unit set up after the memory manager (as the components are) gives its blocks back before
// the manager goes: nothing is released into a manager that no longer exists.
TEST(EngineRuntime, NoBlockOutlivesTheMemoryManager) {
    TChildProcess Child([](TChildProcess&) {
        while (SKNEngineRuntime().Running()) SKNFinalizeEngine();
        TSKNMemoryBlock Held;
        bool ReleasedWhileManagerExisted = false;
        // The holder step goes last, so it is set up after the memory manager and torn down before
        // it.
        std::vector<TSKNStartupStep> Steps = SKNEngineStartupSteps();
        Steps.push_back({"holder", [&] { Held = TSKNMemoryBlock(1000); },
                         [&] {
                             ReleasedWhileManagerExisted = GlobalMemoryManager != nullptr;
                             Held.Release();
                         }});
        // Stays -1 if the observer never sees the memory manager go down.
        int64_t LeftWhenFreed = -1;
        TSKNEngineRuntime Runtime(Steps);
        Runtime.SetObserver([&](const std::string& Step, bool Starting) {
            // Reads the manager's total while its teardown is being reported; 0 means the holder's
            // 1000 bytes were already given back.
            if (!Starting && Step == "memory manager")
                LeftWhenFreed = GlobalMemoryManager->TotalMemAllocated();
        });
        Runtime.Start();
        // The fresh manager holds only the holder's block.
        if (GlobalMemoryManager->TotalMemAllocated() != 1000) return 1;
        Runtime.Stop();
        if (!ReleasedWhileManagerExisted) return 2;
        if (LeftWhenFreed != 0) return 3;
        // After the runtime's one start is undone, the manager must be gone.
        return GlobalMemoryManager == nullptr ? 0 : 4;
    });
    ASSERT_TRUE(Child.Started());
    EXPECT_EQ(Child.Wait(), 0);
}

// A library of that name in the working folder is never loaded: the wide-text services are
// always ICU's.
TEST(EngineRuntime, NoLibraryIsLoadedFromTheWorkingFolder) {
    TTempDir Dir;
    // The file has the library's name but is not a library, so loading it could only go wrong.
    WriteWholeFile(Dir.File("unicows.dll"), std::string(4096, '\x90'));
    TChildProcess Child([&](TChildProcess&) {
        // Changing folder in the child leaves the parent's working folder unchanged.
        if (chdir(Dir.Path().c_str()) != 0) return 1;
        while (SKNEngineRuntime().Running()) SKNFinalizeEngine();
        SKNInitializeEngine();
        // Any mapped path containing the name means the file was loaded.
        if (ProcessMaps("unicows")) return 2;
        // é must turn into É, which shows the wide-text services work beyond ASCII.
        if (WideUpperCase(u"gu\u00e9st") != u"GU\u00c9ST") return 3;
        int Order = 0;
        // A plain comparison of code units would give 1 here, since 'a' sorts after 'B', so -1
        // shows a comparison that is not by code unit.
        if (!TryCompareWideText(u"apple", u"Banana", false, Order) || Order != -1) return 4;
        SKNFinalizeEngine();
        return 0;
    });
    ASSERT_TRUE(Child.Started());
    EXPECT_EQ(Child.Wait(), 0);
}
