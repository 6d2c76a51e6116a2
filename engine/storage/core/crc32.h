// The engine's one checksum: CRC-32 over the reflected polynomial 0xEDB88320,
// with no inversion at either end, so a caller may run it on over several pieces. Page
// headers, the encryption control block and compressed BLOB blocks all store it.
#pragma once

#include <atomic>
#include <cstdint>

// ComputeCRC32(0, "abc", 3) = 0xCA6598D0. Len <= 0 returns Start.
uint32_t ComputeCRC32(uint32_t Start, const void* Data, int32_t Len);

// Whether a piece of 64 bytes or more is folded by the processor's carry-less multiply where it
// has one (true, the default), or every byte goes through zlib's table (the plain way, kept for
// comparing the two): the checksum is the same either way. The counter: how many pieces were
// folded so on this thread.
extern std::atomic<bool> SKNCRC32Folded;
extern constinit thread_local int64_t SKNCRC32FoldedRuns;
