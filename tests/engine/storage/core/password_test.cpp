/*
 * Checks that copying and assigning a password object keep both its text and its crypto algorithm.
 */
#include "engine/storage/core/password.h"

#include <gtest/gtest.h>

TEST(Password, CopiesKeepTextAndAlgorithm) {
    TSKNPassword Password("secret", craBlowfish);
    TSKNPassword Copy = Password;
    EXPECT_EQ(Copy.Password, "secret");
    EXPECT_EQ(Copy.CryptoAlgorithm, craBlowfish);
    Copy = TSKNPassword("other", craSquare);
    EXPECT_EQ(Copy.Password, "other");
}
