// The components' engine error: a cursor operation that meets an expected conflict (a record
// changed or deleted by another process, a locked record or table) leaves a code in the
// cursor's ErrorCode instead of raising, and the dataset component turns a non-zero code into
// an ESKNEngineError after the call. Its message is "Skarnel Engine Error # ", the code, one
// blank and the code's own text (the caller's text for -8, nothing for a code without one).
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/db_errors.h"

class ESKNEngineError : public EDatabaseError {
public:
    ESKNEngineError(int32_t ErrorCode, const std::string& ErrMessage);

    int32_t ErrorCode() const { return FErrorCode; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    const char* ClassName() const noexcept override { return "ESKNEngineError"; }

private:
    int32_t FErrorCode;
    std::string FErrorMessage;
};

// The text that belongs to ErrorCode; Text for -8, empty for a code without a text.
std::string EngineErrorMessage(int32_t ErrorCode, const std::string& Text);
[[noreturn]] void RaiseEngineError(int32_t ErrorCode, const std::string& Text);
// Nothing for 0, else RaiseEngineError.
void CheckEngineError(int32_t ErrorCode, const std::string& Text);
