// The engine's CRC-32: the reflected polynomial 0xEDB88320 without the usual inversion before
// and after. zlib's crc32 inverts on the way in and out, so inverting around it gives the bare
// update, at zlib's speed.

#include "engine/storage/core/crc32.h"

#include <zlib.h>

uint32_t ComputeCRC32(uint32_t Start, const void* Data, int32_t Len) {
    if (Len <= 0) return Start;
    const uLong Crc =
        crc32_z(Start ^ 0xFFFFFFFFu, static_cast<const Bytef*>(Data), static_cast<z_size_t>(Len));
    return static_cast<uint32_t>(Crc) ^ 0xFFFFFFFFu;
}
