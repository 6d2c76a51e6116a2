#include "error_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/components/engine_error.h"
#include "engine/storage/core/result_codes.h"

namespace {

// Both of the engine's error classes give their code and their text: the storage and query
// engines' ESKNException its native code, the components' ESKNEngineError its conflict code.
TEST(CodeOf, GivesTheCodeAndTextOfEitherEngineError) {
    std::string Message;
    EXPECT_EQ(CodeOf([] { throw ESKNException(ecSQLBlankCommand, "Blank SQL command"); }, &Message),
              ecSQLBlankCommand);
    EXPECT_EQ(Message, "Blank SQL command - Native error: " + std::to_string(ecSQLBlankCommand));
    EXPECT_EQ(CodeOf([] { RaiseEngineError(-13, ""); }, &Message), -13);
    EXPECT_EQ(Message, "Skarnel Engine Error # -13 Table is locked");
    Message = "untouched";
    EXPECT_EQ(CodeOf([] {}, &Message), 0);
    EXPECT_EQ(Message, "untouched");
}

}  // namespace
