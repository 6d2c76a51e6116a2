// The engine's context-modelling (PPM) compressor: a range coder driven by a context model of
// a given maximum order that lives in one arena of a given size and restarts when the arena
// is exhausted. The compressed form is a 4-byte header followed by the coded data; its bytes
// are part of the database file format.
#pragma once

#include <cstdint>

class TSKNMemoryBlock;

// Encodes InSize bytes with a model of MaxOrder and MemoryMB megabytes into Out, which the
// caller allocated with at least InSize + InSize div 20 + 50 bytes; Out is grown when that is
// not enough. Returns the encoded length (header included); 0 or less on failure.
int32_t PPMEncodeBuffer(const uint8_t* In, int32_t InSize, TSKNMemoryBlock& Out, int MaxOrder,
                        int MemoryMB);
// Decodes at most ExpectedSize bytes into Out (ExpectedSize bytes long). Returns the decoded
// length; 0 when the header is not one of this compressor's or the model memory cannot be had.
int32_t PPMDecodeBuffer(const uint8_t* In, int32_t InSize, uint8_t* Out, int32_t ExpectedSize);
