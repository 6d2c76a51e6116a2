// How much of its long form a heavy test runs. The long form (QUORVANE_HEAVY_FULL=1, or a
// machine with 24 cores or more) runs every round; otherwise a test runs a share that grows
// with the cores this process may run on (taskset and cgroups included), so that the whole
// test command stays affordable on a two-core machine: 1/12 of the rounds on two cores, 1/4 on
// six.
#pragma once

#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The cores this process may run on.
inline int HeavyTestCores() {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof(Set), &Set) != 0) return 1;
    const int Count = CPU_COUNT(&Set);
    return Count > 0 ? Count : 1;
}

// Full rounds, or the share of them this machine affords (at least one).
inline int HeavyRounds(int Full) {
    constexpr int FullFormCores = 24;
    const char* Long = std::getenv("QUORVANE_HEAVY_FULL");
    const int Cores = HeavyTestCores();
    if ((Long != nullptr && std::strcmp(Long, "1") == 0) || Cores >= FullFormCores) return Full;
    const int64_t Share = static_cast<int64_t>(Full) * Cores / FullFormCores;
    return Share > 0 ? static_cast<int>(Share) : 1;
}

// The same share of Cases, spread evenly over them (every case in the long form).
template <typename T>
std::vector<T> HeavyShareOf(const std::vector<T>& Cases) {
    const size_t Count = static_cast<size_t>(HeavyRounds(static_cast<int>(Cases.size())));
    if (Count >= Cases.size()) return Cases;
    std::vector<T> Share;
    Share.reserve(Count);
    for (size_t i = 0; i < Count; ++i) Share.push_back(Cases[i * Cases.size() / Count]);
    return Share;
}
