// The engine's exception.

#include "engine/storage/core/errors.h"

#include <cstdio>

// "%.5d" zero-pads the code to five digits: 42 becomes "00042" and 30289 stays "30289".
ESKNException::ESKNException(int32_t NativeErrorCode, const std::string& ErrorMsg)
    : Exception(""), NativeError(NativeErrorCode) {
    char Code[24];
    std::snprintf(Code, sizeof Code, "%.5d", NativeErrorCode);
    FMessage = ErrorMsg + " - Native error: " + Code;
}

// If Format throws on the arguments, the raw message is kept with a note appended, so building the
// exception itself never throws a formatting error. Here "%5d" pads with spaces, so 42 appears as
// "   42".
ESKNException::ESKNException(int32_t NativeErrorCode, const std::string& ErrorMsg,
                             std::initializer_list<TFormatArg> Args)
    : Exception(""), NativeError(NativeErrorCode) {
    std::string Text;
    try {
        Text = Format(ErrorMsg, Args);
    } catch (...) {
        Text = ErrorMsg + " Arguments are invalid!";
    }
    char Code[24];
    std::snprintf(Code, sizeof Code, "%5d", NativeErrorCode);
    FMessage = Text + " - Native error: " + Code;
}

// The TOwnText tag selects this form, which uses Message exactly as given, with no native-error
// suffix.
ESKNException::ESKNException(int32_t NativeErrorCode, const std::string& Message, TOwnText)
    : Exception(Message), NativeError(NativeErrorCode) {}

void RaiseRecordNotRetrieved() {
    throw ESKNException(ecDataSetRecordNotRetrieved, "Cannot retrieve record");
}

// Exceptions other than ESKNException report no damage. An engine error's own code is checked
// first, then the code of its cause.
TSKNFileDamage SKNFileDamageOf(const std::exception& Error) {
    const auto* EngineError = dynamic_cast<const ESKNException*>(&Error);
    if (EngineError == nullptr) return TSKNFileDamage::None;
    const TSKNFileDamage Own = SKNFileDamageOf(EngineError->NativeError);
    return Own != TSKNFileDamage::None ? Own : SKNFileDamageOf(EngineError->CauseNativeError);
}
