// The engine's context-modelling (PPM) compressor: a carry-less range coder driven by a
// context model of a given maximum order (information inheritance, binary contexts, secondary
// escape estimation) that lives in one arena of a given size (kept between calls) and restarts when
// the arena is exhausted. The compressed form is a 4-byte Info word followed by the coded data; its
// bytes are part of the database file format. One model serves the process: calls are serialised.
#pragma once

#include <cstdint>

class TSKNMemoryBlock;

// The Info word: bits 0-3 order - 1, bits 4-11 megabytes - 1, bits 12 and up the variant.
constexpr uint32_t PPMVariant = 6;
constexpr int PPMHighestOrder = 16;
constexpr int PPMLargestMemoryMB = 256;
constexpr uint32_t PPMInfoWord(int MaxOrder, int MemoryMB) {
    return (PPMVariant << 12) + static_cast<uint32_t>(MemoryMB - 1) * 16 +
           static_cast<uint32_t>(MaxOrder - 1);
}

// Encodes InSize bytes with a model of MaxOrder (1 to 16) and MemoryMB (1 to 256) megabytes
// into Out from its first byte on. The caller sizes Out (InSize + InSize div 20 + 50 bytes);
// Out is grown when that is not enough, so every input can be stored. Returns the encoded
// length (header included); 0 for a parameter out of range or when the model memory or the
// output cannot be had.
int32_t PPMEncodeBuffer(const uint8_t* In, int32_t InSize, TSKNMemoryBlock& Out, int MaxOrder,
                        int MemoryMB);
// Decodes into Out, which holds ExpectedSize bytes, and never writes past it. Returns the
// decoded length; 0 when the header is not one of this compressor's, when the model memory
// cannot be had, or when the data would decode to more than ExpectedSize bytes. Damaged data
// may also decode to fewer or wrong bytes; the caller checks the size and the checksum.
int32_t PPMDecodeBuffer(const uint8_t* In, int32_t InSize, uint8_t* Out, int32_t ExpectedSize);

// Gives the model's arena, kept from call to call, back to the memory manager. The engine's
// shut-down calls it; the next call takes a new arena.
void PPMReleaseModelMemory();

// How often a model has restarted for lack of memory since the process started.
int64_t PPMRestartCount();
