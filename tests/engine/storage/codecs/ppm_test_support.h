// Support for the PPM compressor's tests: the compression modes, encode and decode helpers
// that check the output blocks, and reproducible inputs (text with the repetitions of real
// prose, fixed-layout binary records, random bytes, shuffled runs of all byte values).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/codecs/ppm_model.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/memory.h"

using TPPMBytes = std::vector<uint8_t>;

// The compression modes: maximum order and model memory, and the Info word they write.
struct TPPMTestMode {
    int Mode;
    int Order;
    int MemoryMB;
    uint32_t Info;
};
inline constexpr TPPMTestMode PPMTestModes[] = {
    {1, 2, 2, 0x6011},   {2, 3, 3, 0x6022},    {3, 4, 7, 0x6063},
    {4, 5, 16, 0x60F4},  {5, 7, 22, 0x6156},   {6, 8, 25, 0x6187},
    {7, 10, 40, 0x6279}, {8, 13, 100, 0x663C}, {9, 16, 100, 0x663F},
};
inline const TPPMTestMode& PPMTestMode(int Number) { return PPMTestModes[Number - 1]; }

// The output block the compression wrapper starts with.
inline int32_t PPMInitialOutputSize(size_t InSize) {
    return static_cast<int32_t>(InSize + InSize / 20 + 50);
}

inline TPPMBytes PPMTestEncode(const TPPMBytes& In, int Order, int MemoryMB) {
    TSKNMemoryBlock Out(PPMInitialOutputSize(In.size()), true);
    int32_t Length =
        PPMEncodeBuffer(In.data(), static_cast<int32_t>(In.size()), Out, Order, MemoryMB);
    EXPECT_GT(Length, 0);
    if (Length <= 0) return {};
    EXPECT_LE(Length, Out.Size());
    return TPPMBytes(Out.Bytes(), Out.Bytes() + Length);
}

inline TPPMBytes PPMTestEncode(const TPPMBytes& In, const TPPMTestMode& Row) {
    return PPMTestEncode(In, Row.Order, Row.MemoryMB);
}

struct TPPMDecoded {
    int32_t Length = 0;
    TPPMBytes Data;
};

// Decodes into an engine block of exactly ExpectedSize bytes; releasing it checks its guard,
// so a write past the end fails the test.
inline TPPMDecoded PPMTestDecode(const TPPMBytes& In, int32_t ExpectedSize) {
    TPPMDecoded Result;
    TSKNMemoryBlock Out(ExpectedSize, true);
    Result.Length =
        PPMDecodeBuffer(In.data(), static_cast<int32_t>(In.size()), Out.Bytes(), ExpectedSize);
    EXPECT_GE(Result.Length, 0);
    EXPECT_LE(Result.Length, ExpectedSize);
    if (Result.Length > 0) Result.Data.assign(Out.Bytes(), Out.Bytes() + Result.Length);
    EXPECT_NO_THROW(Out.Release()) << "the decoder wrote past its output";
    return Result;
}

inline uint32_t PPMTestNext(uint32_t& State) {
    State = State * 1664525u + 1013904223u;
    return State;
}

inline std::vector<uint8_t> PPMTestText(size_t Size) {
    static const char* const Words[] = {
        "the",     "guest", "room",   "night",   "rate",        "check",   "in",       "out",
        "invoice", "hotel", "desk",   "payment", "reservation", "tax",     "suite",    "double",
        "single",  "Smith", "Athens", "arrival", "departure",   "deposit", "breakfast"};
    constexpr uint32_t WordCount = sizeof(Words) / sizeof(Words[0]);
    std::string Text;
    uint32_t State = 7;
    while (Text.size() < Size) {
        uint32_t r = PPMTestNext(State);
        Text += Words[(r >> 16) % WordCount];
        Text += (r >> 8) % 11 == 0 ? ".\n" : (r >> 4) % 7 == 0 ? ", " : " ";
    }
    Text.resize(Size);
    return std::vector<uint8_t>(Text.begin(), Text.end());
}

// 20-byte records: a counter, a price, a date and a short code.
inline std::vector<uint8_t> PPMTestRecords(size_t Size) {
    std::vector<uint8_t> Out;
    uint32_t State = 3;
    for (uint32_t Id = 1; Out.size() < Size; ++Id) {
        uint8_t Record[20] = {};
        EncodeFixed32(Record, Id);
        EncodeDouble(Record + 4, 45.5 + (PPMTestNext(State) >> 24) * 0.25);
        EncodeFixed32(Record + 12, 738000 + Id / 3);
        for (int i = 16; i < 20; ++i)
            Record[i] = static_cast<uint8_t>('A' + (PPMTestNext(State) >> 29));
        Out.insert(Out.end(), Record, Record + 20);
    }
    Out.resize(Size);
    return Out;
}

inline std::vector<uint8_t> PPMTestRandom(size_t Size, uint32_t Seed) {
    std::vector<uint8_t> Out(Size);
    uint32_t State = Seed * 7919u + 1;
    for (uint8_t& b : Out) b = static_cast<uint8_t>(PPMTestNext(State) >> 24);
    return Out;
}

// Count shuffled runs of the 256 byte values: no byte is ever predictable.
inline std::vector<uint8_t> PPMTestPermutations(int Count, uint32_t Seed) {
    std::vector<uint8_t> Out;
    uint32_t State = Seed;
    for (int r = 0; r < Count; ++r) {
        uint8_t Run[256];
        for (int i = 0; i < 256; ++i) Run[i] = static_cast<uint8_t>(i);
        for (int i = 255; i > 0; --i)
            std::swap(Run[i], Run[(PPMTestNext(State) >> 8) % static_cast<uint32_t>(i + 1)]);
        Out.insert(Out.end(), Run, Run + 256);
    }
    return Out;
}

// Text, then binary records, then random bytes.
inline std::vector<uint8_t> PPMTestMixture(size_t TextSize, size_t RecordsSize, size_t RandomSize,
                                           uint32_t Seed) {
    std::vector<uint8_t> Out = PPMTestText(TextSize);
    const std::vector<uint8_t> Records = PPMTestRecords(RecordsSize);
    const std::vector<uint8_t> Noise = PPMTestRandom(RandomSize, Seed);
    Out.insert(Out.end(), Records.begin(), Records.end());
    Out.insert(Out.end(), Noise.begin(), Noise.end());
    return Out;
}
