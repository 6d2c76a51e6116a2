#include "engine/storage/core/errors.h"

#include <gtest/gtest.h>

TEST(ESKNException, PlainConstructorPadsTheCodeWithZeros) {
    ESKNException E(10005, "X");
    EXPECT_EQ(E.Message(), "X - Native error: 10005");
    EXPECT_EQ(E.NativeError, 10005);
    EXPECT_EQ(ESKNException(2011, "Y").Message(), "Y - Native error: 02011");
}

TEST(ESKNException, FormattingConstructorPadsTheCodeWithBlanks) {
    ESKNException E(2011, "Bad %s at %d", {"token", 7});
    EXPECT_EQ(E.Message(), "Bad token at 7 - Native error:  2011");
    EXPECT_EQ(ESKNException(30004, "Limit = %d", {100}).Message(),
              "Limit = 100 - Native error: 30004");
}

TEST(ESKNException, ArgumentsThatDoNotFitTheTemplate) {
    ESKNException E(30015, "GetMem error: %d", {"text"});
    EXPECT_EQ(E.Message(), "GetMem error: %d Arguments are invalid! - Native error: 30015");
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
