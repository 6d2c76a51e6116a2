// The message of the error an action must raise. A test that expects an error fails when
// nothing is raised; an error of another kind than the one named goes on to the test, which
// fails with it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/os/exception.h"

// The message of the error of kind E (any of the program's errors unless named) that Action
// raises; empty, with the test failed, when Action raises nothing.
template <typename E = Exception>
std::string MessageOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const E& Error) {
        return Error.Message();
    }
    ADD_FAILURE() << "nothing was raised where an error was expected";
    return "";
}
