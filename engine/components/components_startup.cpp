#include "engine/components/components_startup.h"

#include "engine/components/copy_engine.h"
#include "engine/components/database.h"
#include "engine/components/local/local_blob_stream.h"
#include "engine/components/session.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/temporary_engine.h"

TSKNFieldBufferBlockList* FieldBufferBlockList = nullptr;

TSKNFieldBufferBlockList::~TSKNFieldBufferBlockList() {
    for (void* Block : FBlocks) GlobalMemoryManager->FreeMem(Block);
}

void* TSKNFieldBufferBlockList::Allocate(int64_t Size) {
    std::lock_guard<std::mutex> Guard(FLock);
    FBlocks.reserve(FBlocks.size() + 1);
    void* Block = GlobalMemoryManager->AllocMem(Size);
    FBlocks.push_back(Block);
    return Block;
}

int32_t TSKNFieldBufferBlockList::Count() {
    std::lock_guard<std::mutex> Guard(FLock);
    return static_cast<int32_t>(FBlocks.size());
}

namespace {

void CreateFieldBufferBlockList() { FieldBufferBlockList = new TSKNFieldBufferBlockList(); }

void FreeFieldBufferBlockList() {
    delete FieldBufferBlockList;
    FieldBufferBlockList = nullptr;
}

// The list starts with the in-memory database, then the temporary one; both live until
// shut-down.
void CreateDatabaseDataList() {
    DatabaseDataList = new TSKNDatabaseDataList();
    try {
        for (TSKNDatabaseData* Data :
             {static_cast<TSKNDatabaseData*>(new TSKNMemoryDatabaseData()),
              static_cast<TSKNDatabaseData*>(new TSKNTemporaryDatabaseData())}) {
            std::lock_guard<std::recursive_mutex> Guard(DatabaseDataList->CSect());
            DatabaseDataList->Add(Data);
        }
    } catch (...) {
        delete DatabaseDataList;
        DatabaseDataList = nullptr;
        throw;
    }
}

// Every object still in the list goes, the first first; each leaves the list as it is freed.
// Files that sessions left open are closed by their objects.
void FreeDatabaseDataList() {
    {
        std::lock_guard<std::recursive_mutex> Guard(DatabaseDataList->CSect());
        while (DatabaseDataList->Count() > 0) {
            TSKNDatabaseData* First = DatabaseDataList->Items(0);
            DatabaseDataList->Remove(First);
            delete First;
        }
    }
    delete DatabaseDataList;
    DatabaseDataList = nullptr;
}

void CreateSessions() {
    SKNCreateSessionList();
    try {
        SKNCreateDefaultSession();
    } catch (...) {
        SKNFreeSessionList();
        throw;
    }
}

}  // namespace

// Start-up order puts each step's tear-down where shut-down needs it: the sessions go first
// (closing their databases through their engine sessions), then the shared database objects,
// and the field-buffer blocks last, as datasets closing with their sessions may still read them.
std::vector<TSKNStartupStep> SKNComponentsStartupSteps() {
    return {
        {"field buffer blocks", CreateFieldBufferBlockList, FreeFieldBufferBlockList},
        // The cursor's BLOB streams reach the table layer through these services.
        {"local BLOB streams", InstallLocalBLOBStreamServices, RemoveLocalBLOBStreamServices},
        {"database list", CreateDatabaseDataList, FreeDatabaseDataList},
        // Set only by a form designer, which never runs here.
        {"design-time mode", [] { DesignTimeMode = false; }, nullptr},
        // Sessions make database components for datasets that name no database component.
        {"temporary databases", SKNInstallTemporaryDatabaseFactory,
         [] { SKNSetTemporaryDatabaseFactory(nullptr); }},
        // Compact, repair, password and settings changes of the database components.
        {"copy engine", SKNInstallCopyEngine, SKNRemoveCopyEngine},
        {"session list", CreateSessions, SKNFreeSessionList},
    };
}

TSKNEngineRuntime& SKNComponentsRuntime() {
    static TSKNEngineRuntime Runtime(SKNComponentsStartupSteps());
    return Runtime;
}

void SKNInitializeComponents() {
    SKNInitializeEngine();
    try {
        SKNComponentsRuntime().Start();
    } catch (...) {
        SKNFinalizeEngine();
        throw;
    }
}

void SKNFinalizeComponents() {
    SKNComponentsRuntime().Stop();
    SKNFinalizeEngine();
}
