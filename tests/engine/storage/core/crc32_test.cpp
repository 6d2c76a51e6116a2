#include "engine/storage/core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "sample_text.h"

// zlib's crc32 is the oracle: the same polynomial with the inversions at both ends.
TEST(ComputeCRC32, IsTheReflectedTableCRCWithoutInversion) {
    EXPECT_EQ(ComputeCRC32(0, "abc", 3), 0xCA6598D0u);
    EXPECT_NE(ComputeCRC32(0, "abc", 3), crc32(0, reinterpret_cast<const Bytef*>("abc"), 3));
    EXPECT_EQ(ComputeCRC32(0x12345678u, "abc", 0), 0x12345678u) << "Len 0 returns the start";
    // With the inversions done by the caller it is the standard CRC-32.
    const std::string Data = CompressibleText(10000);
    EXPECT_EQ(ComputeCRC32(0xFFFFFFFFu, Data.data(), 10000) ^ 0xFFFFFFFFu,
              crc32(0, reinterpret_cast<const Bytef*>(Data.data()), 10000));
    // It runs on: a CRC in two pieces equals the CRC at once.
    EXPECT_EQ(ComputeCRC32(ComputeCRC32(0, Data.data(), 4000), Data.data() + 4000, 6000),
              ComputeCRC32(0, Data.data(), 10000));
}
