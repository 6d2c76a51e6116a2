// The components' process-wide state, set up once after the storage engine and taken down
// before it: the list of shared database objects with the two databases that always exist
// ("MEMORY" and "TEMP"), the session list with the default session "Default", the blocks the
// dataset component keeps for field texts until shut-down, and the services the local cursor
// lends the table layer. Calls nest as the engine's do: only the outermost start sets up and
// only the matching stop tears down.
// Invariant: shut-down frees the sessions (which close their databases) before the shared
// database objects, and those before the field-buffer blocks.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/storage/tables/startup.h"

// Memory blocks handed out for the life of the engine (the texts of wide-string calculated and
// lookup fields), all freed at shut-down.
class TSKNFieldBufferBlockList {
public:
    TSKNFieldBufferBlockList() = default;
    // Frees every block still held.
    ~TSKNFieldBufferBlockList();
    TSKNFieldBufferBlockList(const TSKNFieldBufferBlockList&) = delete;
    TSKNFieldBufferBlockList& operator=(const TSKNFieldBufferBlockList&) = delete;

    // A zero-filled block of Size bytes from GlobalMemoryManager, held until shut-down.
    void* Allocate(int64_t Size);
    int32_t Count();

private:
    std::mutex FLock;
    std::vector<void*> FBlocks;
};

// nullptr outside the components' start-up and shut-down.
extern TSKNFieldBufferBlockList* FieldBufferBlockList;

// The components' steps, in start-up order.
std::vector<TSKNStartupStep> SKNComponentsStartupSteps();
// The runtime that runs them; it exists from its first use to the end of the process.
TSKNEngineRuntime& SKNComponentsRuntime();

// The storage engine first, then the components; shut-down in the reverse order.
void SKNInitializeComponents();
void SKNFinalizeComponents();

// Holds the engine and its components up for its own lifetime.
class TSKNComponentsScope {
public:
    TSKNComponentsScope() { SKNInitializeComponents(); }
    ~TSKNComponentsScope() { SKNFinalizeComponents(); }
    TSKNComponentsScope(const TSKNComponentsScope&) = delete;
    TSKNComponentsScope& operator=(const TSKNComponentsScope&) = delete;
};
