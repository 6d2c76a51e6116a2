// The dataset layer's error and the name prefix of component checks.

#include "platform/db/db_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/db/component.h"

namespace {

// Runs the action and returns the caught EDatabaseError as its class name and message joined by
// '|', or "no error" if nothing was thrown. Exceptions of any other type pass straight through.
std::string Raised(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EDatabaseError& E) {
        return std::string(E.ClassName()) + "|" + E.Message();
    }
    return "no error";
}

}  // namespace

TEST(DatabaseErrorTest, NamedComponentPrefixesItsName) {
    TComponent Named(nullptr);
    Named.SetName("SKNDatabase1");
    TComponent Unnamed(nullptr);
    // A component with a name puts that name and ": " before the message. The two checks after it
    // show that an unnamed component, or no component at all, leaves the message bare.
    EXPECT_EQ(Raised([&] { DatabaseError("Database name missing", &Named); }),
              "EDatabaseError|SKNDatabase1: Database name missing");
    EXPECT_EQ(Raised([&] { DatabaseError("Database name missing", &Unnamed); }),
              "EDatabaseError|Database name missing");
    EXPECT_EQ(Raised([&] { DatabaseError("Database name missing"); }),
              "EDatabaseError|Database name missing");
}

TEST(DatabaseErrorTest, FormattedMessages) {
    TComponent Named(nullptr);
    Named.SetName("Query1");
    // DatabaseErrorFmt puts each argument into a %s of the format, so the field-not-found text
    // becomes "Field 'Room' not found" before the component prefix is added.
    EXPECT_EQ(Raised([&] { DatabaseErrorFmt(DBMessages::SFieldNotFound, {"Room"}, &Named); }),
              "EDatabaseError|Query1: Field 'Room' not found");
    EXPECT_EQ(Raised([&] { DatabaseErrorFmt("Duplicate database name '%s'", {"DB"}); }),
              "EDatabaseError|Duplicate database name 'DB'");
}

// Catching by the base Exception shows that EDatabaseError derives from it. what() gives the plain
// message, while ClassName() still reports the derived class.
TEST(DatabaseErrorTest, IsAnException) {
    try {
        DatabaseError("x");
        // This line runs only if DatabaseError returned instead of throwing.
        ADD_FAILURE() << "nothing was raised";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "x");
        EXPECT_STREQ(E.ClassName(), "EDatabaseError");
    }
}
