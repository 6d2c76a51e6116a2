// The engine's process-wide objects are set up by one explicit runtime, step by step in a fixed
// order, before any database opens, and torn down in the reverse order, so nothing is used
// before it exists or after it is freed (C++'s order of constructing statics plays no part).
// Calls nest: only the outermost start sets up and only the matching stop tears down.
// Invariant: the memory manager is set up before, and freed after, every step that allocates
// from it.
// The sequence lives at the top of the storage engine because its steps reach into every
// storage layer below; the components' start-up runs after it, the runtime itself knows no unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One unit's part of the start-up: what it sets up and what it releases (either may be
// empty). A tear-down does not raise; one that does is ignored so the others still run.
struct TSKNStartupStep {
    std::string Name;
    std::function<void()> Initialize;
    std::function<void()> Finalize;
};

// Runs a list of steps. The first Start sets every step up in list order; the Stop matching it
// tears them down in reverse; the calls in between only count. When a step fails to set up,
// the steps before it are torn down again (in reverse) and the failure passes on, leaving the
// runtime stopped. A start after a complete stop sets everything up afresh.
class TSKNEngineRuntime {
public:
    explicit TSKNEngineRuntime(std::vector<TSKNStartupStep> Steps);
    // Tears down whatever is still set up.
    ~TSKNEngineRuntime();
    TSKNEngineRuntime(const TSKNEngineRuntime&) = delete;
    TSKNEngineRuntime& operator=(const TSKNEngineRuntime&) = delete;

    void Start();
    // Nothing when the runtime is not running.
    void Stop();

    bool Running() const;
    // How many starts are not yet matched by a stop.
    int32_t StartCount() const;
    // The names of the steps set up now, in set-up order.
    std::vector<std::string> StartedSteps() const;
    const std::vector<TSKNStartupStep>& Steps() const { return FSteps; }

    // Told of each step just before it is set up (Starting true) or torn down.
    using TStepObserver = std::function<void(const std::string& StepName, bool Starting)>;
    void SetObserver(TStepObserver Observer);

private:
    // Tears down the steps set up so far, last first.
    void TearDown();

    std::vector<TSKNStartupStep> FSteps;
    size_t FStartedSteps = 0;
    int32_t FStartCount = 0;
    TStepObserver FObserver;
    mutable std::mutex FLock;
};

// The engine's own steps, in start-up order.
std::vector<TSKNStartupStep> SKNEngineStartupSteps();
// The runtime that runs them; it exists from its first use to the end of the process.
TSKNEngineRuntime& SKNEngineRuntime();

void SKNInitializeEngine();
void SKNFinalizeEngine();

// Holds the engine up for its own lifetime.
class TSKNEngineScope {
public:
    TSKNEngineScope() { SKNInitializeEngine(); }
    ~TSKNEngineScope() { SKNFinalizeEngine(); }
    TSKNEngineScope(const TSKNEngineScope&) = delete;
    TSKNEngineScope& operator=(const TSKNEngineScope&) = delete;
};
