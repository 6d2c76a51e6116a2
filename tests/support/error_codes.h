// The native code of the engine error an action raises (0 when it raises none), and its
// message (empty when it raises none).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/core/errors.h"

// Message, when given, receives the error's text.
inline int32_t CodeOf(const std::function<void()>& Action, std::string* Message = nullptr) {
    try {
        Action();
    } catch (const ESKNException& E) {
        if (Message) *Message = E.Message();
        return E.NativeError;
    }
    return 0;
}

inline std::string MessageOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ESKNException& E) {
        return E.Message();
    }
    return "";
}
