// The lock types' compatibility table.

#include "engine/storage/core/lock_types.h"

// clang-format off
const bool TableLockCompatibility[SKNLockTypeCount][SKNLockTypeCount] = {
    //            ltIS   ltS    ltSIRW ltXIRW ltRW   ltU    ltX
    /* ltIS   */ {true,  true,  true,  true,  true,  true,  false},
    /* ltS    */ {true,  true,  true,  true,  false, true,  false},
    /* ltSIRW */ {true,  true,  true,  false, true,  true,  false},
    /* ltXIRW */ {true,  true,  false, false, false, true,  false},
    /* ltRW   */ {true,  false, true,  false, false, true,  false},
    /* ltU    */ {true,  true,  true,  true,  true,  true,  false},
    /* ltX    */ {false, false, false, false, false, false, false},
};
// clang-format on

bool IsLockAtLeastAsStrong(TSKNLockType A, TSKNLockType B) {
    for (int T = 0; T < SKNLockTypeCount; ++T)
        if (TableLockCompatibility[A][T] && !TableLockCompatibility[B][T]) return false;
    return true;
}
