// One connection to a database file, as another process would have it: a session and a
// database object of its own, both under the connection's name, the file opened for several
// users (or, when asked, for that connection alone).
#pragma once

#include <string>

#include "engine/components/database.h"
#include "engine/components/session.h"

// Makes a new, empty database file, through a database object of its own named Name.
inline void CreateDatabaseFile(const std::string& Name, const std::string& FileName) {
    TSKNDatabase Creator(nullptr);
    Creator.SetDatabaseName(Name);
    Creator.SetDatabaseFileName(FileName);
    Creator.CreateDatabase();
}

class TFileConnection {
public:
    // MultiUser false: a connection that no other shares the file with.
    TFileConnection(const std::string& Name, const std::string& FileName, bool MultiUser = true)
        : FName(Name) {
        FSession.SetSessionName(Name);
        FDatabase.SetSessionName(Name);
        FDatabase.SetDatabaseName(Name);
        FDatabase.SetDatabaseFileName(FileName);
        FDatabase.SetMultiUser(MultiUser);
        FDatabase.Open();
    }
    ~TFileConnection() { FDatabase.Close(); }
    TFileConnection(const TFileConnection&) = delete;
    TFileConnection& operator=(const TFileConnection&) = delete;

    const std::string& Name() const { return FName; }
    TSKNDatabase& Database() { return FDatabase; }

private:
    std::string FName;
    TSKNSession FSession{nullptr};
    TSKNDatabase FDatabase{nullptr};
};
