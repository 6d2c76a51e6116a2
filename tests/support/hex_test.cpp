/*
 * Checks that Hex spells bytes as lower-case pairs with separators only between bytes, across its
 * three overloads, and that FromHex reads either case back and rejects odd lengths, non-digits,
 * spaces and a "0x" prefix.
 */
#include "hex.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Hex, SpellsEveryByteInTwoLowerCaseDigits) {
    const uint8_t Bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(Hex(Bytes, 4), "000fa0ff");
    EXPECT_EQ(Hex(Bytes, 4, " "), "00 0f a0 ff");
    EXPECT_EQ(Hex(Bytes, 0, " "), "");
    EXPECT_EQ(Hex(std::string("\x01\x80", 2)), "0180");
    EXPECT_EQ(Hex(std::vector<uint8_t>{0xde, 0xad}, ":"), "de:ad");
}

TEST(Hex, ReadsBackWhatItSpells) {
    EXPECT_EQ(FromHex("000fA0ff"), std::string("\x00\x0f\xa0\xff", 4));
    EXPECT_EQ(FromHex<std::vector<uint8_t>>("0180"), (std::vector<uint8_t>{0x01, 0x80}));
    EXPECT_EQ(FromHex(""), "");
    for (const char* Bad : {"0", "abc", "0g", " 01", "0x01"})
        EXPECT_THROW(FromHex(Bad), std::invalid_argument) << Bad;
}
