// The kinds of table lock a session can hold, and which kinds two sessions may hold on one
// table at the same time. The numbers are the lock-byte offsets of the table-locks file, so
// they never change; the table is symmetric and ltX goes with nothing.
#pragma once

#include <cstdint>

enum TSKNLockType : uint8_t {
    ltIS = 0,
    ltS = 1,
    ltSIRW = 2,
    ltXIRW = 3,
    ltRW = 4,
    ltU = 5,
    ltX = 6
};
inline constexpr int SKNLockTypeCount = 7;

// Entry (A, B) is True when a session may hold A while another session holds B (symmetric).
extern const bool TableLockCompatibility[SKNLockTypeCount][SKNLockTypeCount];
// A is at least as strong as B when every type compatible with A is compatible with B.
bool IsLockAtLeastAsStrong(TSKNLockType A, TSKNLockType B);
