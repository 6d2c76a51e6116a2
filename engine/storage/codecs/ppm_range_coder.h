// The carry-less range coder under the PPM model. Both sides keep low and range (32 bits);
// the decoder also keeps code. After every coded interval both normalise the same way, so the
// encoder's output bytes and the decoder's input bytes stay in step. The encoder only writes
// inside its output block, growing it when full; the decoder only reads inside its input and
// takes 0xFF for every byte past its end.
#pragma once

#include <cassert>
#include <cstdint>

#include "engine/storage/core/memory.h"

constexpr int PPMBinaryTotalBits = 14;  // binary contexts code against a total of 16384

class TSKNPPMRangeEncoder {
public:
    // Writes from byte Position of Out on; Out is grown when it runs short.
    TSKNPPMRangeEncoder(TSKNMemoryBlock& Out, int64_t Position);

    void WriteByte(uint8_t Value);
    // Codes the interval [Low, Low + Frequency) of Total.
    // REQUIRES: Frequency >= 1, Low + Frequency <= Total.
    void Encode(uint32_t Low, uint32_t Frequency, uint32_t Total) {
        assert(Frequency >= 1 && Low + Frequency <= Total && FRange / Total != 0);
        FRange /= Total;
        FLow += Low * FRange;
        FRange *= Frequency;
        Normalize();
    }
    // The same for a total of 2^PPMBinaryTotalBits.
    void EncodeBinary(uint32_t Low, uint32_t Frequency) {
        assert(Frequency >= 1 && Low + Frequency <= (1u << PPMBinaryTotalBits));
        FRange >>= PPMBinaryTotalBits;
        FLow += Low * FRange;
        FRange *= Frequency;
        Normalize();
    }
    // Writes the 4 bytes of low, most significant first.
    void Flush();
    int64_t Position() const { return FPosition; }

private:
    void Normalize();
    void Grow();

    TSKNMemoryBlock& FOut;
    int64_t FCapacity;
    int64_t FPosition;
    uint32_t FLow = 0;
    uint32_t FRange = 0xFFFFFFFFu;
};

class TSKNPPMRangeDecoder {
public:
    // Reads InSize bytes from In; the first 4 go into code.
    TSKNPPMRangeDecoder(const uint8_t* In, int64_t InSize);

    // The count that locates the next symbol in a total of Total; may be Total or more for
    // damaged input. Must be followed by Decode.
    uint32_t GetCurrentCount(uint32_t Total) {
        FRange /= Total;
        // A total above the range never comes from a sound model; guard the division anyway.
        if (FRange == 0) FRange = 1;
        return (FCode - FLow) / FRange;
    }
    uint32_t GetCurrentBinaryCount() {
        FRange >>= PPMBinaryTotalBits;
        return (FCode - FLow) / FRange;
    }
    // Takes the interval the count fell into.
    void Decode(uint32_t Low, uint32_t Frequency) {
        FLow += Low * FRange;
        FRange *= Frequency;
        // An empty interval never comes from a sound model; it would stall normalisation.
        if (FRange == 0) FRange = 1;
        Normalize();
    }

private:
    uint8_t ReadByte() { return FPosition < FSize ? FIn[FPosition++] : 0xFF; }
    void Normalize();

    const uint8_t* FIn;
    int64_t FSize;
    int64_t FPosition = 0;
    uint32_t FLow = 0;
    uint32_t FRange = 0xFFFFFFFFu;
    uint32_t FCode = 0;
};
