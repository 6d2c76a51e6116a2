// The seam between the engine and the operating system's clocks, sleep, randomness and
// system facts. Every wait loop of the engine takes its clock and its sleep from
// OSEnvironment(), so tests can install a fake one and run retry loops in milliseconds; every
// reader of the date or the time of day takes it from LocalDateTime(), so tests can fix it.
#pragma once

#include <cstdint>
#include <string>

class TOSEnvironment {
public:
    virtual ~TOSEnvironment() = default;
    // Milliseconds of a monotonic clock (the platform's tick count).
    virtual uint64_t TickCount();
    virtual void Sleep(uint32_t Milliseconds);
    // Whether ShortSleep pauses for less than a millisecond: only the system's own environment
    // does, so that any other (a test's clock, one that counts pauses) sees the waits it saw
    // before short pauses came.
    virtual bool SleepsShort() const { return false; }
    // A pause of about Microseconds where SleepsShort answers True; a Sleep of at least one
    // millisecond elsewhere.
    virtual void ShortSleep(uint32_t Microseconds);
    // A pseudo-random number in 0 .. Range - 1 (0 when Range is 0).
    virtual uint32_t Random(uint32_t Range);
    // Fills Buffer with random bytes from the system's source.
    virtual void RandomBytes(void* Buffer, size_t Count);
    // The local date and time of the calendar clock as the platform's TDateTime: whole days
    // since 1899-12-30 plus the time of day as the fraction (0.75 is 18:00), to the
    // millisecond. Unlike TickCount it can jump either way (the clock is set, summer time
    // starts or ends), so never measure a wait with it.
    virtual double LocalDateTime();
};

// The environment in force: the system's own unless a test installed another.
TOSEnvironment& OSEnvironment();
// Installs Environment (not owned); nullptr restores the system's own.
void SetOSEnvironment(TOSEnvironment* Environment);

// A test environment: sleeping advances a virtual clock instead of waiting. Its calendar
// clock runs on the same virtual ticks, so a loop that sleeps sees the date and time move by
// exactly as much as it slept; it reads 2000-01-01 00:00 at tick 1000 until a test sets it.
class TOSVirtualClockEnvironment : public TOSEnvironment {
public:
    uint64_t TickCount() override { return FNow; }
    void Sleep(uint32_t Milliseconds) override {
        FNow += Milliseconds;
        ++FSleepCount;
        FSleptMilliseconds += Milliseconds;
    }
    // The date-time last set plus the virtual milliseconds since then (FNow moved by hand
    // moves it too).
    double LocalDateTime() override;
    // Sets the calendar clock at the present tick, rounded to the millisecond.
    void SetLocalDateTime(double Value);
    uint64_t FNow = 1000;
    uint64_t FSleepCount = 0;
    uint64_t FSleptMilliseconds = 0;

private:
    // Milliseconds since 1899-12-30 00:00 counted straight on (no backwards day numbers), and
    // the tick at which they were read; kept whole so that many small sleeps add up exactly.
    int64_t FCalendarMilliseconds = int64_t(36526) * 86400000;
    uint64_t FCalendarTick = 1000;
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
// Available physical memory in bytes (MemAvailable, read again when the last reading is over
// 100 ms old); a conservative guess when unknown.
int64_t OSAvailablePhysicalMemory();
// A new version-4 UUID in braced upper-case form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string OSNewGUIDText();
// The system's text for an error number.
std::string OSErrorMessage(int ErrorCode);
// Whether an error number means a lost handle or a lost medium (the engine's
// "network-class" errors). A lock conflict is never one.
bool OSIsNetworkError(int ErrorCode);
