// The seven table-lock types in order of strength, with their names for test traces.
#pragma once

#include "engine/storage/core/lock_types.h"

inline constexpr TSKNLockType AllLockTypes[] = {ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX};

inline const char* LockTypeName(TSKNLockType Type) {
    static const char* Names[] = {"ltIS", "ltS", "ltSIRW", "ltXIRW", "ltRW", "ltU", "ltX"};
    return Names[Type];
}
