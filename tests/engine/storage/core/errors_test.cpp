/*
 * Checks how the engine's exception class builds its message from a text and a native error code,
 * and how it fits into the exception hierarchy. The plain constructor appends the code padded with
 * zeros, while the formatting constructor fills a printf-style template and pads the code with
 * blanks. A template whose arguments do not fit keeps its raw text plus a marker. Kinds declared
 * with the macro keep their text unchanged, and the conversion error is reachable through three
 * catch types that share one base object.
 */
#include "engine/storage/core/errors.h"

#include <gtest/gtest.h>

TEST(ESKNException, PlainConstructorPadsTheCodeWithZeros) {
    ESKNException E(10005, "X");
    EXPECT_EQ(E.Message(), "X - Native error: 10005");
    EXPECT_EQ(E.NativeError, 10005);
    // Codes are padded to five digits: 10005 already has five, and 2011 becomes "02011".
    EXPECT_EQ(ESKNException(2011, "Y").Message(), "Y - Native error: 02011");
}

TEST(ESKNException, FormattingConstructorPadsTheCodeWithBlanks) {
    ESKNException E(2011, "Bad %s at %d", {"token", 7});
    // The formatting constructor pads to the same width with a blank, so 2011 becomes " 2011".
    EXPECT_EQ(E.Message(), "Bad token at 7 - Native error:  2011");
    EXPECT_EQ(ESKNException(30004, "Limit = %d", {100}).Message(),
              "Limit = 100 - Native error: 30004");
}

TEST(ESKNException, ArgumentsThatDoNotFitTheTemplate) {
    ESKNException E(30015, "GetMem error: %d", {"text"});
    // A string given where %d expects an integer leaves the template unformatted, followed by "
    // Arguments are invalid!".
    EXPECT_EQ(E.Message(), "GetMem error: %d Arguments are invalid! - Native error: 30015");
    // Too few arguments for the template is handled the same way as a mismatched type.
    ESKNException Missing(30015, "%s and %s", {"one"});
    EXPECT_EQ(Missing.Message(), "%s and %s Arguments are invalid! - Native error: 30015");
}

TEST(ESKNException, IsAnExceptionWithItsClassName) {
    try {
        throw ESKNException(30001, "Invalid pointer");
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "ESKNException");
        EXPECT_STREQ(E.what(), "Invalid pointer - Native error: 30001");
    }
}

namespace {

// Each kind derives from the class named second, so ETestSubKind is also an ETestKind and an
// ESKNException, which is what the dynamic_cast below relies on.
SKN_EXCEPTION_KIND(ETestKind, ESKNException);
SKN_EXCEPTION_KIND(ETestSubKind, ETestKind);

}  // namespace

// A class of its own kind keeps the text it is given; the code travels beside it, and one
// catch of the engine's error sees it.
TEST(ESKNException, KindsKeepTheirTextAndCarryTheCode) {
    try {
        throw ETestSubKind(ecZlibCompressionFailed, "error -2");
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.Message(), "error -2");
        EXPECT_EQ(E.NativeError, ecZlibCompressionFailed);
        EXPECT_STREQ(E.ClassName(), "ETestSubKind");
        EXPECT_NE(dynamic_cast<const ETestKind*>(&E), nullptr);
    }
}

// The engine's conversion error is caught by the platform's class, by the engine's one class
// and by the base class, each seeing the same object.
TEST(ESKNConvertError, IsAConversionErrorAndAnEngineError) {
    const ESKNConvertError Error(ecDateTimeOutOfRange, "Date-time value out of range");
    EXPECT_EQ(Error.Message(), "Date-time value out of range");
    EXPECT_STREQ(Error.ClassName(), "EConvertError");
    const Exception& AsBase = Error;
    // Equal addresses of Message() prove there is a single Exception subobject; a duplicated base
    // would give two different addresses here.
    EXPECT_EQ(&static_cast<const EConvertError&>(Error).Message(), &AsBase.Message())
        << "one base object, whichever way it is reached";
    EXPECT_EQ(&static_cast<const ESKNException&>(Error).Message(), &AsBase.Message());
    EXPECT_THROW(throw ESKNConvertError(Error), EConvertError);
    try {
        throw ESKNConvertError(Error);
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, ecDateTimeOutOfRange);
        EXPECT_STREQ(E.what(), "Date-time value out of range");
    }
    try {
        throw ESKNConvertError(Error);
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "EConvertError");
    }
}
