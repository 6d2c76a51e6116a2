// The PPM decoder, and the zlib and bzip2 ones beside it, through the buffer routine every
// compressed block goes through: the first byte picks the method, the next three the expected
// size (up to 16 MB), the rest is the compressed data.

#include <exception>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/memory.h"
#include "fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 5 || Size > 1 << 20) return 0;
    FuzzEngineUp();
    // Mostly PPM: two values of the first byte in eight pick zlib or bzip2.
    TSKNCompressionAlgorithm Algorithm = acaPPM;
    if ((Data[0] & 7) == 1) Algorithm = acaZLIB;
    if ((Data[0] & 7) == 2) Algorithm = acaBZIP;
    int32_t OutSize = static_cast<int32_t>(Data[1] | (Data[2] << 8) | (Data[3] << 16));
    const int64_t Expected = OutSize;
    try {
        TSKNMemoryBlock Out;
        const bool Done =
            DecompressBuffer(Algorithm, Data + 4, static_cast<int32_t>(Size - 4), OutSize, Out,
                             Expected > 0 ? Expected : int64_t{1} << 24);
        if (Done && (OutSize <= 0 || (Expected > 0 && OutSize > Expected))) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
