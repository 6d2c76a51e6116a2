// The main of every test program: the engine is up for the whole run.

#include <gtest/gtest.h>

#include "engine/storage/tables/startup.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TSKNEngineScope Engine;
    return RUN_ALL_TESTS();
}
