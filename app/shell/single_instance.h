// One running program per user. The first start claims a local server named "unique_name_here"
// in the user's runtime folder and holds it until it ends; a later start finds the server,
// asks the running program to come to the front and is told to end. The claim is made under a
// lock file, so two starts at the same moment cannot both win; a server or lock left behind by
// a program that crashed blocks nothing (a server nobody answers on is replaced).
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

class TSingleInstance {
public:
    // The server's name within the runtime folder.
    static constexpr const char* ServerName = "unique_name_here";

    // Claims the name, or asks the running program to come to the front. OnBringToFront runs
    // (on the user-interface thread) each time a later start asks.
    explicit TSingleInstance(std::function<void()> OnBringToFront);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // True when another program holds the name (this one is to end).
    bool AnotherInstance() const { return FAnotherInstance; }
    // The server's full path: the user's runtime folder and ServerName.
    static QString ServerPath();

private:
    // Asks the program listening on ServerPath to come to the front; true when one answered.
    static bool AskRunningInstance();
    void Listen();

    std::function<void()> FOnBringToFront;
    std::unique_ptr<QLocalServer> FServer;
    bool FAnotherInstance = false;
};
