// The system's own clock, sleep, randomness and system facts.

#include "platform/os/os_env.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

#include "platform/os/format.h"

uint64_t TOSEnvironment::TickCount() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TOSEnvironment::Sleep(uint32_t Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

void TOSEnvironment::ShortSleep(uint32_t Microseconds) {
    Sleep(std::max<uint32_t>(1, (Microseconds + 999) / 1000));
}

uint32_t TOSEnvironment::Random(uint32_t Range) {
    if (Range == 0) return 0;
    // A generator per thread: a new page asks for a number, so no caller may wait for another.
    thread_local std::mt19937 Generator{std::random_device{}()};
    return std::uniform_int_distribution<uint32_t>(0, Range - 1)(Generator);
}

void TOSEnvironment::RandomBytes(void* Buffer, size_t Count) {
    auto* Bytes = static_cast<unsigned char*>(Buffer);
    while (Count > 0) {
        ssize_t n = getrandom(Bytes, Count, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // No system source: fall back to the pseudo-random generator.
            for (size_t i = 0; i < Count; ++i) Bytes[i] = static_cast<unsigned char>(Random(256));
            return;
        }
        Bytes += n;
        Count -= static_cast<size_t>(n);
    }
}

double TOSEnvironment::LocalDateTime() {
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    const time_t Seconds = Now.tv_sec;
    std::tm Local{};
    if (!localtime_r(&Seconds, &Local)) return 0;
    TDateTime Day = 0, TimeOfDay = 0;
    if (!TryEncodeDate(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Day)) return 0;
    // A leap second (second 60) reads as second 59 rather than as the next minute.
    TryEncodeTime(Local.tm_hour, Local.tm_min, std::min(Local.tm_sec, 59),
                  static_cast<int>(Now.tv_nsec / 1000000), TimeOfDay);
    return Day + TimeOfDay;
}

namespace {

constexpr int64_t MillisecondsPerDay = 86400000;

// A TDateTime as milliseconds counted straight on from 1899-12-30 00:00, and back; before
// that day a TDateTime counts its days backwards but its time of day forwards.
int64_t DateTimeToLinearMilliseconds(double Value) {
    const double Days = std::trunc(Value);
    const auto TimeOfDay =
        static_cast<int64_t>(std::llround(std::fabs(Value - Days) * MillisecondsPerDay));
    return static_cast<int64_t>(Days) * MillisecondsPerDay + TimeOfDay;
}

double LinearMillisecondsToDateTime(int64_t Milliseconds) {
    int64_t Days = Milliseconds / MillisecondsPerDay;
    int64_t TimeOfDay = Milliseconds % MillisecondsPerDay;
    if (TimeOfDay < 0) {
        --Days;
        TimeOfDay += MillisecondsPerDay;
    }
    const double Fraction = static_cast<double>(TimeOfDay) / MillisecondsPerDay;
    return Days >= 0 ? static_cast<double>(Days) + Fraction : static_cast<double>(Days) - Fraction;
}

}  // namespace

double TOSVirtualClockEnvironment::LocalDateTime() {
    const auto Elapsed = static_cast<int64_t>(FNow - FCalendarTick);
    return LinearMillisecondsToDateTime(FCalendarMilliseconds + Elapsed);
}

void TOSVirtualClockEnvironment::SetLocalDateTime(double Value) {
    FCalendarMilliseconds = DateTimeToLinearMilliseconds(Value);
    FCalendarTick = FNow;
}

namespace {

// The system's own environment: the base's clocks and sleep, and short pauses.
class TSystemEnvironment final : public TOSEnvironment {
public:
    bool SleepsShort() const override { return true; }
    // The thread's timer slack (50 us unless set) would stretch a pause of a few microseconds
    // many times over: it is 1 us for the pause and what it was after.
    void ShortSleep(uint32_t Microseconds) override {
        const int Slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(Microseconds));
        if (Slack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(Slack), 0, 0, 0);
    }
};

TSystemEnvironment SystemEnvironment;
std::atomic<TOSEnvironment*> CurrentEnvironment{nullptr};
}  // namespace

TOSEnvironment& OSEnvironment() {
    TOSEnvironment* E = CurrentEnvironment.load();
    return E ? *E : SystemEnvironment;
}

void SetOSEnvironment(TOSEnvironment* Environment) { CurrentEnvironment.store(Environment); }

std::string OSTemporaryFolder() {
    const char* Dir = std::getenv("TMPDIR");
    std::string Folder = (Dir && *Dir) ? Dir : "/tmp";
    while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
    return Folder;
}

std::string OSCreateUniqueTemporaryFile(const std::string& Prefix) {
    std::string Template = OSTemporaryFolder() + "/" + Prefix + "XXXXXX";
    int fd = mkstemp(Template.data());
    if (fd < 0) return "";
    close(fd);
    return Template;
}

int64_t OSFreeDiskSpace(const std::string& Path) {
    struct statvfs Info;
    if (statvfs(Path.c_str(), &Info) != 0) return -1;
    return static_cast<int64_t>(Info.f_bavail) * static_cast<int64_t>(Info.f_frsize);
}

namespace {

// MemAvailable from /proc/meminfo in bytes, -1 when it cannot be read. One read into a
// buffer on the stack: no stream and no allocation.
int64_t ReadMemAvailable() {
    const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char Buffer[4096];
    size_t Length = 0;
    ssize_t Got;
    while (Length < sizeof Buffer - 1 &&
           (Got = read(fd, Buffer + Length, sizeof Buffer - 1 - Length)) > 0)
        Length += static_cast<size_t>(Got);
    close(fd);
    Buffer[Length] = '\0';
    const char* Found = std::strstr(Buffer, "MemAvailable:");
    if (Found == nullptr) return -1;
    char* End = nullptr;
    const long long KiB = std::strtoll(Found + std::strlen("MemAvailable:"), &End, 10);
    if (End == Found || KiB < 0) return -1;
    return static_cast<int64_t>(KiB) * 1024;
}

}  // namespace

int64_t OSAvailablePhysicalMemory() {
    // Every temporary table asks when it is made, and a query makes several: a reading at
    // most 100 ms old serves, which keeps the kernel's meminfo report out of each query.
    using Clock = std::chrono::steady_clock;
    static std::atomic<int64_t> LastValue{0};
    static std::atomic<int64_t> LastTime{0};
    const int64_t Now =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count();
    const int64_t Cached = LastValue.load(std::memory_order_relaxed);
    if (Cached > 0 && Now - LastTime.load(std::memory_order_relaxed) < 100) return Cached;
    int64_t Value = ReadMemAvailable();
    if (Value <= 0) {
        long Pages = sysconf(_SC_AVPHYS_PAGES);
        long PageSize = sysconf(_SC_PAGESIZE);
        Value = Pages > 0 && PageSize > 0 ? static_cast<int64_t>(Pages) * PageSize
                                          : int64_t(256) * 1024 * 1024;
    }
    LastValue.store(Value, std::memory_order_relaxed);
    LastTime.store(Now, std::memory_order_relaxed);
    return Value;
}

std::string OSNewGUIDText() {
    unsigned char b[16];
    OSEnvironment().RandomBytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char Text[40];
    std::snprintf(Text, sizeof Text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return Text;
}

std::string OSErrorMessage(int ErrorCode) {
    char Buffer[256];
    // GNU strerror_r returns the text, which may or may not be Buffer.
    const char* Text = strerror_r(ErrorCode, Buffer, sizeof Buffer);
    return Text ? Text : "Unknown error";
}

bool OSIsNetworkError(int ErrorCode) {
    switch (ErrorCode) {
        case EIO:
        case EBADF:
        case ESTALE:
        case ENOLCK:
            return true;
        default:
            return false;
    }
}
