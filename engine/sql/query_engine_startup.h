// The engine as a program uses it: the storage engine, its components, then the services the
// query engine lends the layers beneath it (filters, searches, default values and index scans
// parsed and evaluated by the expression engine). Shut-down runs in the reverse order. Calls
// nest as the lower runtimes' do.
#pragma once

#include <vector>

#include "engine/components/components_startup.h"

// The query engine's own steps, in start-up order.
std::vector<TSKNStartupStep> SKNQueryEngineStartupSteps();
TSKNEngineRuntime& SKNQueryEngineRuntime();

// The components (and under them the storage engine) first, then the query engine's steps.
void SKNInitializeQueryEngine();
void SKNFinalizeQueryEngine();

// Holds the whole engine up for its own lifetime.
class TSKNQueryEngineScope {
public:
    TSKNQueryEngineScope() { SKNInitializeQueryEngine(); }
    ~TSKNQueryEngineScope() { SKNFinalizeQueryEngine(); }
    TSKNQueryEngineScope(const TSKNQueryEngineScope&) = delete;
    TSKNQueryEngineScope& operator=(const TSKNQueryEngineScope&) = delete;
};
