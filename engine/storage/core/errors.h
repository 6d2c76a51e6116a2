// The engine's one exception: every failure of the storage engine, the query engine and
// the engine's components is an ESKNException carrying the raise site's own native code.
// Message texts end in " - Native error: " and the code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/os/exception.h"
#include "platform/os/format.h"

class ESKNException : public Exception {
public:
    // The message is ErrorMsg, " - Native error: " and the code with at least five digits
    // (2011 reads 02011).
    ESKNException(int32_t NativeErrorCode, const std::string& ErrorMsg);
    // ErrorMsg is a format template over Args; when the arguments do not fit it, the template
    // itself followed by " Arguments are invalid!". The code is right-aligned in five places
    // (2011 reads " 2011").
    ESKNException(int32_t NativeErrorCode, const std::string& ErrorMsg,
                  std::initializer_list<TFormatArg> Args);

    int32_t NativeError = 0;
    const char* ClassName() const noexcept override { return "ESKNException"; }
};

// The engine's text for a missing object or buffer; each raise site has its own code.
inline constexpr const char* SKNNilPointerMessage = "Nil pointer occured";
