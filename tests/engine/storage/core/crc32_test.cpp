#include "engine/storage/core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "sample_text.h"
#include "switch_scope.h"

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

namespace {

void SetCRC32Folded(bool On) { SKNCRC32Folded.store(On); }

}  // namespace

// A long piece folded by the processor gives zlib's checksum, whatever its length (the bytes
// past the last sixteen are zlib's), its place in memory and the value it runs on from; with
// the switch off every piece goes through the table. Where the processor cannot fold, both
// ways are the table's.
TEST(ComputeCRC32, FoldedPiecesGiveTheTablesChecksum) {
    std::mt19937 Random(7);
    std::vector<uint8_t> Bytes(20000 + 16);
    for (uint8_t& Each : Bytes) Each = static_cast<uint8_t>(Random());
    const int32_t Lengths[] = {1,   15,  16,  63,  64,   65,   79,   80,
                               127, 128, 129, 255, 1000, 4096, 8196, 20000};
    const uint32_t Starts[] = {0, 0xFFFFFFFFu, 0x9E3779B9u};
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool Folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
    const bool Folds = false;
#endif
    auto Oracle = [&](uint32_t Start, size_t At, int32_t Len) {
        return static_cast<uint32_t>(
                   crc32_z(Start ^ 0xFFFFFFFFu, Bytes.data() + At, static_cast<z_size_t>(Len))) ^
               0xFFFFFFFFu;
    };
    for (int32_t Len : Lengths)
        for (size_t At : {size_t{0}, size_t{1}, size_t{8}, size_t{13}})
            for (uint32_t Start : Starts) {
                SCOPED_TRACE("length " + std::to_string(Len) + " at " + std::to_string(At));
                const int64_t Before = SKNCRC32FoldedRuns;
                EXPECT_EQ(ComputeCRC32(Start, Bytes.data() + At, Len), Oracle(Start, At, Len));
                const int64_t Folded = SKNCRC32FoldedRuns - Before;
                EXPECT_EQ(Folded, Folds && Len >= 64 ? 1 : 0);
                TSetOff<SetCRC32Folded> Plain;
                EXPECT_EQ(ComputeCRC32(Start, Bytes.data() + At, Len), Oracle(Start, At, Len));
                EXPECT_EQ(SKNCRC32FoldedRuns - Before, Folded);
            }
    // A page of zeros, of ones, and one bit set in turn across a block of 64.
    for (uint8_t Fill : {uint8_t{0}, uint8_t{0xFF}}) {
        std::fill(Bytes.begin(), Bytes.end(), Fill);
        EXPECT_EQ(ComputeCRC32(0, Bytes.data(), 8192), Oracle(0, 0, 8192));
    }
    std::fill(Bytes.begin(), Bytes.end(), 0);
    for (size_t Bit = 0; Bit < 64 * 8; Bit += 37) {
        Bytes[Bit / 8] = static_cast<uint8_t>(1u << (Bit % 8));
        EXPECT_EQ(ComputeCRC32(0x12345678u, Bytes.data(), 128), Oracle(0x12345678u, 0, 128));
        Bytes[Bit / 8] = 0;
    }
}
