// The code of the engine error an action raises (0 when it raises none): an ESKNException's
// native code, or the conflict code of the components' ESKNEngineError (negative, -1 to -13
// for the codes with a text of their own); the message of an error an action must raise comes
// with it from error_text.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/components/engine_error.h"
#include "engine/storage/core/errors.h"
#include "error_text.h"

// Message, when given, receives the error's text.
inline int32_t CodeOf(const std::function<void()>& Action, std::string* Message = nullptr) {
    try {
        Action();
    } catch (const ESKNException& E) {
        if (Message) *Message = E.Message();
        return E.NativeError;
    } catch (const ESKNEngineError& E) {
        if (Message) *Message = E.Message();
        return E.ErrorCode();
    }
    return 0;
}
