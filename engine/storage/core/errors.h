// The engine's one exception: every failure of the storage engine, the query engine and
// the engine's components is an ESKNException carrying the raise site's own native code, named
// in result_codes.h, so one catch of ESKNException sees them all. Its message texts end in
// " - Native error: " and the code; the engine's classes below it that stand for a kind of their
// own (the codecs' classes, the engine's conversion error) keep that kind's texts instead.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/storage/core/result_codes.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"

// Exception is a virtual base, so that a class can be an engine error and one of the
// platform's kinds at once (ESKNConvertError). A class below this one names Exception(Message)
// first in its constructors, as the most derived class of a virtual base must.
class ESKNException : public virtual Exception {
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
    // The code of the engine error this one tells of in its own words (a table that could not
    // be opened because a page of it could not be read); 0 when it has no such cause.
    int32_t CauseNativeError = 0;
    const char* ClassName() const noexcept override { return "ESKNException"; }

protected:
    // For the classes below this one that keep a text of their own kind: the message is
    // Message as given, and the code travels in NativeError only.
    struct TOwnText {};
    ESKNException(int32_t NativeErrorCode, const std::string& Message, TOwnText);
};

// An engine error class named Name under Base (ESKNException or a class made by this macro):
// the message is the text given, the code is in NativeError.
#define SKN_EXCEPTION_KIND(Name, Base)                                          \
    class Name : public Base {                                                  \
    public:                                                                     \
        Name(int32_t NativeErrorCode, const std::string& Message)               \
            : Exception(Message), Base(NativeErrorCode, Message, TOwnText{}) {} \
        const char* ClassName() const noexcept override { return #Name; }       \
                                                                                \
    protected:                                                                  \
        Name(int32_t NativeErrorCode, const std::string& Message, TOwnText Tag) \
            : Exception(Message), Base(NativeErrorCode, Message, Tag) {}        \
    }

// The engine's conversion error: an EConvertError for callers that catch the platform's class,
// and an engine error with its code for the engine's one catch. Its message and ClassName()
// are the platform's.
class ESKNConvertError : public EConvertError, public ESKNException {
public:
    ESKNConvertError(int32_t NativeErrorCode, const std::string& Message)
        : Exception(Message),
          EConvertError(Message),
          ESKNException(NativeErrorCode, Message, TOwnText{}) {}
    const char* ClassName() const noexcept override { return EConvertError::ClassName(); }
};

// The engine's text for a missing object or buffer; each raise site has its own code.
inline constexpr const char* SKNNilPointerMessage = "Nil pointer occured";
// A post outside the edit and insert states.
inline constexpr const char* SKNNotEditingMessage = "Dataset is not in insert or edit mode";

// A record that cannot be retrieved: a dataset's read that fails, and a record the table's own
// structures name (an index entry, the list of its pages) on a page that cannot be read as one
// of the table's, where going on without it would shorten a result.
[[noreturn]] void RaiseRecordNotRetrieved();

// The damage an error tells of: an engine error whose code, or whose cause's code, means the
// file's bytes are damaged or are no database (see SKNFileDamageOf(int32_t)).
TSKNFileDamage SKNFileDamageOf(const std::exception& Error);
