// The components' engine error and the routines that raise it.

#include "engine/components/engine_error.h"

#include <array>

namespace {

// The texts of the codes -1 to -13; the caller's text stands in for -8.
constexpr std::array<const char*, 13> EngineErrorTexts = {
    "Error adding record",
    "Error updating record",
    "Error deleting record",
    "Error updating record - record was modified by other process",
    "Error deleting record - record was modified by other process",
    "Error updating record - record was deleted by other process",
    "Error deleting record - record was deleted by other process",
    nullptr,
    "Cannot update record in temporary mode",
    "Cannot delete record in temporary mode",
    "Cannot cancel operation in temporary mode",
    "Record is locked",
    "Table is locked",
};

// The one code whose text is supplied by the caller: EngineErrorMessage returns the given text for
// it before the table is consulted, so the table's empty entry at index 7 is never read.
constexpr int32_t GivenTextCode = -8;

// The full message is the fixed prefix, the code in decimal, one blank and the code's text; for
// -12 that text is "Record is locked", and for an unknown code the message ends in the blank.
std::string EngineErrorText(int32_t ErrorCode, const std::string& ErrMessage) {
    return "Skarnel Engine Error # " + std::to_string(ErrorCode) + " " +
           EngineErrorMessage(ErrorCode, ErrMessage);
}

}  // namespace

std::string EngineErrorMessage(int32_t ErrorCode, const std::string& Text) {
    if (ErrorCode == GivenTextCode) return Text;
    // Codes 0 and above, and codes below minus the table's size (below -13), have no text and give
    // an empty string.
    if (ErrorCode >= 0 || ErrorCode < -static_cast<int32_t>(EngineErrorTexts.size())) return {};
    // Code -n maps to index n-1: -1 gives index 0, "Error adding record", and -13 gives index 12,
    // "Table is locked".
    return EngineErrorTexts[static_cast<size_t>(-ErrorCode - 1)];
}

// The base error carries the full prefixed message, while FErrorMessage keeps only the code's own
// text, as EngineErrorMessage gives it.
ESKNEngineError::ESKNEngineError(int32_t ErrorCode, const std::string& ErrMessage)
    : EDatabaseError(EngineErrorText(ErrorCode, ErrMessage)),
      FErrorCode(ErrorCode),
      FErrorMessage(EngineErrorMessage(ErrorCode, ErrMessage)) {}

void RaiseEngineError(int32_t ErrorCode, const std::string& Text) {
    throw ESKNEngineError(ErrorCode, Text);
}

void CheckEngineError(int32_t ErrorCode, const std::string& Text) {
    // Only zero passes; any other code raises, including a positive one, whose text is then empty.
    if (ErrorCode != 0) RaiseEngineError(ErrorCode, Text);
}
