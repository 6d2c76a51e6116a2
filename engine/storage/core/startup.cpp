// The engine's start-up and shut-down sequence.

#include "engine/storage/core/startup.h"

#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/memory.h"

bool DesignTimeMode = false;

namespace {
int StartCount = 0;
}

void SKNInitializeEngine() {
    // Only the first call creates the memory manager. Later calls just count up.
    if (StartCount++ > 0) return;
    GlobalMemoryManager = new TSKNMemoryManager();
}

void SKNFinalizeEngine() {
    // A call with no start outstanding does nothing. Only the call that brings the count to zero
    // frees the manager.
    if (StartCount == 0 || --StartCount > 0) return;
    delete GlobalMemoryManager;
    GlobalMemoryManager = nullptr;
}
