// The process-wide list of shared database objects as the components' start-up sets it up: the
// in-memory database "MEMORY" and the temporary database "TEMP", for as long as the object
// lives. Whatever list was there before comes back afterwards, and database objects that
// sessions left in the list are freed, so a test leaves nothing behind.
#pragma once

#include <memory>

#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/temporary_engine.h"

class TEngineDatabases {
public:
    TEngineDatabases() : FSaved(DatabaseDataList) {
        DatabaseDataList = &FList;
        FMemory = std::make_unique<TSKNMemoryDatabaseData>();
        FTemporary = std::make_unique<TSKNTemporaryDatabaseData>();
        FList.Add(FMemory.get());
        FList.Add(FTemporary.get());
    }
    ~TEngineDatabases() {
        // Objects of files a test left connected go first; each leaves the list as it goes.
        while (FList.Count() > 2) {
            TSKNDatabaseData* Left = nullptr;
            for (int32_t i = 0; i < FList.Count() && !Left; ++i)
                if (FList.Items(i) != FMemory.get() && FList.Items(i) != FTemporary.get())
                    Left = FList.Items(i);
            delete Left;
        }
        FTemporary.reset();
        FMemory.reset();
        DatabaseDataList = FSaved;
    }
    TEngineDatabases(const TEngineDatabases&) = delete;
    TEngineDatabases& operator=(const TEngineDatabases&) = delete;

    TSKNDatabaseDataList& List() { return FList; }
    TSKNMemoryDatabaseData* Memory() const { return FMemory.get(); }
    TSKNTemporaryDatabaseData* Temporary() const { return FTemporary.get(); }

private:
    TSKNDatabaseDataList* FSaved;
    TSKNDatabaseDataList FList;
    std::unique_ptr<TSKNMemoryDatabaseData> FMemory;
    std::unique_ptr<TSKNTemporaryDatabaseData> FTemporary;
};
