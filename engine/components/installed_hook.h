// A process-wide hook that one unit installs for others to call (a factory, a routine): read
// and replaced under its own lock, and called by its users outside the lock from a copy, so a
// hook may replace hooks itself.
#pragma once

#include <mutex>
#include <utility>

template <class THook>
class TSKNInstalledHook {
public:
    void Set(THook Hook) {
        std::lock_guard<std::mutex> Guard(FLock);
        FHook = std::move(Hook);
    }
    THook Get() const {
        std::lock_guard<std::mutex> Guard(FLock);
        return FHook;
    }

private:
    mutable std::mutex FLock;
    THook FHook;
};
