// What an action raised, for tests: the native code of the engine error (0 when it raised
// none) or its message (empty when it raised none). Other exceptions pass through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/core/errors.h"

inline int32_t EngineErrorCode(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ESKNException& E) {
        return E.NativeError;
    }
    return 0;
}

inline std::string EngineErrorMessage(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ESKNException& E) {
        return E.Message();
    }
    return "";
}
