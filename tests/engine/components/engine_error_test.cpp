/*
 * Checks how engine result codes become exceptions. RaiseEngineError and CheckEngineError throw an
 * ESKNEngineError, caught here through its EDatabaseError base, whose message joins a fixed
 * prefix, the code and a text. For the codes in the engine's table the text comes from that table
 * and the given text is ignored. For -8 the given text is used. For codes outside the table,
 * positive or negative, the text is empty. RaiseEngineError raises even for 0, while
 * CheckEngineError raises for every code but 0.
 */
#include "engine/components/engine_error.h"

#include <gtest/gtest.h>

#include <string>

#include "error_text.h"

namespace {

TEST(EngineError, MessageIsTheCodeAndItsText) {
    struct TCase {
        int32_t Code;
        std::string Given;
        std::string ErrorMessage;
    };
    const TCase Cases[] = {
        {-13, "ignored", "Table is locked"},
        {-12, "", "Record is locked"},
        {-1, "", "Error adding record"},
        {-7, "", "Error deleting record - record was deleted by other process"},
        {-8, "Key violation on Rooms", "Key violation on Rooms"},
        {-9, "", "Cannot update record in temporary mode"},
        {5, "ignored", ""},
        {-14, "ignored", ""},
        {0, "ignored", ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Code);
        try {
            RaiseEngineError(Case.Code, Case.Given);
            ADD_FAILURE() << "nothing raised";
        } catch (const EDatabaseError& E) {
            // The cast shows the thrown object is the engine error type itself, not only its base,
            // so ErrorCode and ErrorMessage can be read.
            const auto* Engine = dynamic_cast<const ESKNEngineError*>(&E);
            ASSERT_NE(Engine, nullptr);
            EXPECT_EQ(Engine->ErrorCode(), Case.Code);
            EXPECT_EQ(Engine->ErrorMessage(), Case.ErrorMessage);
            EXPECT_EQ(E.Message(), "Skarnel Engine Error # " + std::to_string(Case.Code) + " " +
                                       Case.ErrorMessage);
            EXPECT_STREQ(E.ClassName(), "ESKNEngineError");
        }
    }
    EXPECT_EQ(ESKNEngineError(-13, "").Message(), "Skarnel Engine Error # -13 Table is locked");
    // A code with no text still keeps the space after the number, so the message ends in "5 ".
    EXPECT_EQ(ESKNEngineError(5, "x").Message(), "Skarnel Engine Error # 5 ");
}

TEST(EngineError, CheckRaisesForEveryCodeButZero) {
    EXPECT_NO_THROW(CheckEngineError(0, "unused"));
    // MessageOf runs the call and hands back the message of the ESKNEngineError it throws; -4
    // takes its text from the table even though no text is given.
    EXPECT_EQ(MessageOf<ESKNEngineError>([] { CheckEngineError(-4, ""); }),
              "Skarnel Engine Error # -4 Error updating record - record was modified by other "
              "process");
    EXPECT_EQ(MessageOf<ESKNEngineError>([] { CheckEngineError(-8, "Posting failed"); }),
              "Skarnel Engine Error # -8 Posting failed");
    EXPECT_EQ(MessageOf<ESKNEngineError>([] { CheckEngineError(1, ""); }),
              "Skarnel Engine Error # 1 ");
}

}  // namespace
