// The three buffer-to-buffer compressors of the engine: zlib, bzip2 and PPM. Each wrapper sizes
// its output block from the input, maps the engine's compression mode onto the method's own
// strength, grows the output when it runs short and reports a failure by an exception (zlib
// decompression by an empty output instead). Output blocks come from GlobalMemoryManager and
// belong to the caller; no output ever grows past MaxCompressionOutputSize bytes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/storage/core/errors.h"

class TSKNMemoryBlock;

// Each method's errors keep the method's own texts and carry their native codes.
SKN_EXCEPTION_KIND(EZlibError, ESKNException);
SKN_EXCEPTION_KIND(ECompressionError, EZlibError);
SKN_EXCEPTION_KIND(EBZip2Error, ESKNException);
SKN_EXCEPTION_KIND(EBZCompressionError, EBZip2Error);
SKN_EXCEPTION_KIND(EBZDecompressionError, EBZip2Error);
SKN_EXCEPTION_KIND(EPPMError, ESKNException);

// Sizes are 32-bit signed: a (de)compressed result never exceeds this.
inline constexpr int64_t MaxCompressionOutputSize = 2147483647;

// ---- Output sizing (the first block each wrapper allocates) ----

// InSize + InSize div 10 + 12, raised to a multiple of 256.
int64_t ZlibCompressOutputSize(int32_t InSize);
// InSize raised to a multiple of 256 (at least 256): the first block and the growth step when
// no size is expected.
int64_t ZlibDecompressGrowth(int32_t InSize);
// InSize x 1.01 rounded to the nearest integer (halves to even) + 600.
int64_t BZip2CompressOutputSize(int32_t InSize);
// InSize x 10 raised to a multiple of 65536 (at least 65536).
int64_t BZip2DecompressGrowth(int32_t InSize);
// InSize + InSize div 20 + 50.
int64_t PPMCompressOutputSize(int32_t InSize);

// The PPM model a compression mode selects; modes below 1 count as 1, above 9 as 9.
struct TPPMModeParameters {
    int MaxOrder;
    int MemoryMB;
};
TPPMModeParameters PPMModeParameters(int Mode);

// ---- zlib ----

// A zlib stream (window 15 bits, memory level 8, default strategy) at deflate Level 0-9.
// Raises ECompressionError "error <n>" on a negative library answer; OutBuf is then empty.
void ZlibCompressBuffer(const void* InBuf, int32_t InSize, TSKNMemoryBlock& OutBuf, int Level,
                        int32_t& OutSize);
// Inflates a zlib stream. OutEstimate > 0 is the first block size. Any answer of the library
// other than success or stream end, a truncated stream, or an output that would pass
// MaxOutSize gives OutSize 0 and an empty OutBuf; it does not raise (memory errors aside).
void ZlibDecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate,
                          TSKNMemoryBlock& OutBuf, int32_t& OutSize,
                          int64_t MaxOutSize = MaxCompressionOutputSize);
// The zlib wrapper's error text: empty until an inflate initialisation fails.
std::string ZlibErrorText();

// ---- bzip2 ----

// A complete bzip2 stream with block size BlockSize100k (1-9; any other value fails).
// Raises EBZCompressionError "error <n>".
void BZip2CompressBuffer(const void* InBuf, int32_t InSize, TSKNMemoryBlock& OutBuf,
                         int BlockSize100k, int32_t& OutSize);
// Decompresses a bzip2 stream, growing the output while the library finds it too small, up to
// MaxOutSize. Raises EBZDecompressionError "error <n>".
void BZip2DecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, int32_t& OutSize,
                           TSKNMemoryBlock& OutBuf, int64_t MaxOutSize = MaxCompressionOutputSize);

// ---- PPM ----

// The one process-wide lock under which the PPM model runs. It exists between the engine's
// start-up and shut-down; asking for it outside that time raises Exception.
std::mutex& PPMLock();
// Called by the engine's start-up only.
void SKNCreatePPMLock();
void SKNDeletePPMLock();
// Raises Exception "PPM Compression error" when the model produces nothing.
void PPMCompressBuffer(const void* InBuf, int32_t InSize, TSKNMemoryBlock& OutBuf, int Mode,
                       int32_t& OutSize);
// OutSize is the expected size on entry and the decoded size on return. Raises Exception
// "PPM DecpmpressBuf: OutSize must be set" for an expected size <= 0 and "PPM Decompression
// error" when nothing (or more than expected) decodes.
void PPMDecompressBuffer(const void* InBuf, int32_t InSize, TSKNMemoryBlock& OutBuf,
                         int32_t& OutSize);
