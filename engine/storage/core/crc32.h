// The engine's one checksum: CRC-32 over the reflected polynomial 0xEDB88320,
// with no inversion at either end, so a caller may run it on over several pieces. Page
// headers, the encryption control block and compressed BLOB blocks all store it.
#pragma once

#include <cstdint>

// ComputeCRC32(0, "abc", 3) = 0xCA6598D0. Len <= 0 returns Start.
uint32_t ComputeCRC32(uint32_t Start, const void* Data, int32_t Len);
