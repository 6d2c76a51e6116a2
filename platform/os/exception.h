// The base exception of the whole program and the platform's own error kinds.
// Every error carries a message text; ClassName() names the kind as the application's
// error handler prints it ("<ClassName> error raised, with message : <Message>").
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    ~Exception() override = default;

    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string Message) { FMessage = std::move(Message); }
    const char* what() const noexcept override { return FMessage.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }

protected:
    std::string FMessage;
};

#define QUORVANE_EXCEPTION_KIND(Name, Base)                               \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* ClassName() const noexcept override { return #Name; } \
    }

// A text that is not a number or date of the form asked for, or a format that does not
// fit its arguments. Exception is a virtual base here, so that a higher layer's error can also
// be a conversion error (it then names Exception(Message) first in its constructors).
class EConvertError : public virtual Exception {
public:
    explicit EConvertError(std::string Message) : Exception(std::move(Message)) {}
    const char* ClassName() const noexcept override { return "EConvertError"; }
};
// An operating-system call failed where the caller has no error code of its own.
QUORVANE_EXCEPTION_KIND(EOSError, Exception);
// Stream errors of the platform stream base.
QUORVANE_EXCEPTION_KIND(EStreamError, Exception);
QUORVANE_EXCEPTION_KIND(EReadError, EStreamError);
QUORVANE_EXCEPTION_KIND(EWriteError, EStreamError);
QUORVANE_EXCEPTION_KIND(EOutOfMemory, Exception);
// Arithmetic errors: a division by zero of floating-point values.
QUORVANE_EXCEPTION_KIND(EMathError, Exception);
QUORVANE_EXCEPTION_KIND(EZeroDivide, EMathError);
