// The engine's start-up and shut-down sequence.

#include "engine/storage/tables/startup.h"

#include <utility>

#include "engine/storage/codecs/cipher.h"
#include "engine/storage/codecs/codec.h"
#include "engine/storage/codecs/compression.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/tables/record_bitmap.h"
#include "platform/os/text.h"

// TSKNEngineRuntime ----------------------------------------------------------------------------

TSKNEngineRuntime::TSKNEngineRuntime(std::vector<TSKNStartupStep> Steps)
    : FSteps(std::move(Steps)) {}

TSKNEngineRuntime::~TSKNEngineRuntime() {
    std::lock_guard<std::mutex> Guard(FLock);
    FStartCount = 0;
    TearDown();
}

void TSKNEngineRuntime::Start() {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FStartCount > 0) {
        ++FStartCount;
        return;
    }
    try {
        while (FStartedSteps < FSteps.size()) {
            const TSKNStartupStep& Step = FSteps[FStartedSteps];
            if (FObserver) FObserver(Step.Name, true);
            if (Step.Initialize) Step.Initialize();
            ++FStartedSteps;
        }
    } catch (...) {
        TearDown();
        throw;
    }
    FStartCount = 1;
}

void TSKNEngineRuntime::Stop() {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FStartCount == 0 || --FStartCount > 0) return;
    TearDown();
}

void TSKNEngineRuntime::TearDown() {
    while (FStartedSteps > 0) {
        const TSKNStartupStep& Step = FSteps[--FStartedSteps];
        try {
            if (FObserver) FObserver(Step.Name, false);
            if (Step.Finalize) Step.Finalize();
        } catch (...) {
            // The steps before it must still be released.
        }
    }
}

bool TSKNEngineRuntime::Running() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FStartCount > 0;
}

int32_t TSKNEngineRuntime::StartCount() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FStartCount;
}

std::vector<std::string> TSKNEngineRuntime::StartedSteps() const {
    std::lock_guard<std::mutex> Guard(FLock);
    std::vector<std::string> Names;
    for (size_t i = 0; i < FStartedSteps; ++i) Names.push_back(FSteps[i].Name);
    return Names;
}

void TSKNEngineRuntime::SetObserver(TStepObserver Observer) {
    std::lock_guard<std::mutex> Guard(FLock);
    FObserver = std::move(Observer);
}

// The engine's steps --------------------------------------------------------------------------

namespace {

void CreateGlobalMemoryManager() {
    // No memory limit.
    GlobalMemoryManager = new TSKNMemoryManager();
}

void FreeGlobalMemoryManager() {
    delete GlobalMemoryManager;
    GlobalMemoryManager = nullptr;
}

}  // namespace

// The engine's units in the order they come up; each releases what it set up when the engine
// goes down, in the reverse order. Units with nothing to set up or release have no step:
// - the names of the crypto algorithms, the page type names, the reserved words and the SQL
//   type table are constant tables of the program image;
// - the compressors report their failures by exceptions, so there is no last-error text to
//   clear, and the disk engine keeps no diagnostic log file whose name would need releasing;
// - the lexer and the date format words keep no process-wide state.
// The wide-text services are ICU's, linked into the program. We never load a library from the
// working folder to replace them (whoever could drop a file there would get code into the
// process), so the platform's own services are the only ones the engine ever uses.
// Process-wide objects that stay outside this sequence, because they are services of the
// platform layer rather than of the engine and are used before the engine is up and after it
// is down (messages, formatting, conversions): the format settings, the OS environment and the
// page-encryption hook. None of them holds an engine memory block.
std::vector<TSKNStartupStep> SKNEngineStartupSteps() {
    return {
        {"string formats", SKNCreateStringFormats, SKNFreeStringFormats},
        {"cipher list", SKNCreateCipherList, SKNFreeCipherList},
        {"memory manager", CreateGlobalMemoryManager, FreeGlobalMemoryManager},
        {"PPM lock", SKNCreatePPMLock, SKNDeletePPMLock},
        // Bound for the life of the process: nothing to release.
        {"wide-text services", SKNBindWideTextServices, nullptr},
        // The cursor clears its record bitmap through the table layer.
        {"record bitmap", InstallRecordBitmapServices, RemoveRecordBitmapServices},
    };
}

TSKNEngineRuntime& SKNEngineRuntime() {
    static TSKNEngineRuntime Runtime(SKNEngineStartupSteps());
    return Runtime;
}

void SKNInitializeEngine() { SKNEngineRuntime().Start(); }

void SKNFinalizeEngine() { SKNEngineRuntime().Stop(); }
