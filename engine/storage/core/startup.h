// The engine's process-wide objects are set up in a fixed order before any database
// opens and torn down in the reverse order; nothing is used before it exists or after it
// is freed. Calls nest: only the outermost pair sets up and tears down.
#pragma once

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
