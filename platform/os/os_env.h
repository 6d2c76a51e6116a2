// The seam between the engine and the operating system's clock, sleep, randomness and
// system facts. Every wait loop of the engine takes its clock and its sleep from
// OSEnvironment(), so tests can install a fake one and run retry loops in milliseconds.
#pragma once

#include <cstdint>
#include <string>

class TOSEnvironment {
public:
    virtual ~TOSEnvironment() = default;
    // Milliseconds of a monotonic clock (the platform's tick count).
    virtual uint64_t TickCount();
    virtual void Sleep(uint32_t Milliseconds);
    // A pseudo-random number in 0 .. Range - 1 (0 when Range is 0).
    virtual uint32_t Random(uint32_t Range);
    // Fills Buffer with random bytes from the system's source.
    virtual void RandomBytes(void* Buffer, size_t Count);
};

// The environment in force: the system's own unless a test installed another.
TOSEnvironment& OSEnvironment();
// Installs Environment (not owned); nullptr restores the system's own.
void SetOSEnvironment(TOSEnvironment* Environment);

// A test environment: sleeping advances a virtual clock instead of waiting.
class TOSVirtualClockEnvironment : public TOSEnvironment {
public:
    uint64_t TickCount() override { return FNow; }
    void Sleep(uint32_t Milliseconds) override {
        FNow += Milliseconds;
        ++FSleepCount;
        FSleptMilliseconds += Milliseconds;
    }
    uint64_t FNow = 1000;
    uint64_t FSleepCount = 0;
    uint64_t FSleptMilliseconds = 0;
};

// Installs an environment for the lifetime of the guard.
class TOSEnvironmentScope {
public:
    explicit TOSEnvironmentScope(TOSEnvironment& Environment) { SetOSEnvironment(&Environment); }
    ~TOSEnvironmentScope() { SetOSEnvironment(nullptr); }
    TOSEnvironmentScope(const TOSEnvironmentScope&) = delete;
    TOSEnvironmentScope& operator=(const TOSEnvironmentScope&) = delete;
};

// The temporary folder: $TMPDIR, else /tmp; no trailing slash.
std::string OSTemporaryFolder();
// Creates a new empty file named Prefix + a unique part in the temporary folder (mode 0600)
// and returns its full name; empty when it could not be created (errno tells why).
std::string OSCreateUniqueTemporaryFile(const std::string& Prefix);
// Free bytes for an unprivileged user on the file system holding Path; -1 on failure.
int64_t OSFreeDiskSpace(const std::string& Path);
// Available physical memory in bytes (MemAvailable); a conservative guess when unknown.
int64_t OSAvailablePhysicalMemory();
// A new version-4 UUID in braced upper-case form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string OSNewGUIDText();
// The system's text for an error number.
std::string OSErrorMessage(int ErrorCode);
// Whether an error number means a lost handle or a lost medium (the engine's
// "network-class" errors). A lock conflict is never one.
bool OSIsNetworkError(int ErrorCode);
