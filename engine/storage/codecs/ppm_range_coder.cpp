#include "engine/storage/codecs/ppm_range_coder.h"

#include <cassert>

namespace {

constexpr uint32_t Top = 1u << 24;
constexpr uint32_t Bottom = 1u << 15;

// True while low's top byte is settled, or while the range is too small to go on (then the
// range is cut back to what stays below the next multiple of Bottom).
inline bool MustShift(uint32_t Low, uint32_t& Range) {
    if ((Low ^ (Low + Range)) < Top) return true;
    if (Range < Bottom) {
        Range = (0u - Low) & (Bottom - 1);
        return true;
    }
    return false;
}

}  // namespace

TSKNPPMRangeEncoder::TSKNPPMRangeEncoder(TSKNMemoryBlock& Out, int64_t Position)
    : FOut(Out), FCapacity(Out.Data() ? Out.Size() : 0), FPosition(Position) {}

void TSKNPPMRangeEncoder::Grow() {
    int64_t NewCapacity = FCapacity + FCapacity / 4 + 4096;
    FOut.Resize(NewCapacity, true);
    FCapacity = NewCapacity;
}

void TSKNPPMRangeEncoder::WriteByte(uint8_t Value) {
    if (FPosition >= FCapacity) Grow();
    assert(FPosition < FCapacity);
    FOut.Bytes()[FPosition++] = Value;
}

void TSKNPPMRangeEncoder::Normalize() {
    while (MustShift(FLow, FRange)) {
        WriteByte(static_cast<uint8_t>(FLow >> 24));
        FRange <<= 8;
        FLow <<= 8;
    }
}

void TSKNPPMRangeEncoder::Flush() {
    for (int i = 0; i < 4; ++i) {
        WriteByte(static_cast<uint8_t>(FLow >> 24));
        FLow <<= 8;
    }
}

TSKNPPMRangeDecoder::TSKNPPMRangeDecoder(const uint8_t* In, int64_t InSize)
    : FIn(In), FSize(In ? InSize : 0) {
    for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | ReadByte();
}

void TSKNPPMRangeDecoder::Normalize() {
    while (MustShift(FLow, FRange)) {
        FCode = (FCode << 8) | ReadByte();
        FRange <<= 8;
        FLow <<= 8;
    }
}
