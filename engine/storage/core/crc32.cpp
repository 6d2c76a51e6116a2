// The engine's CRC-32: the reflected polynomial 0xEDB88320 without the usual inversion before
// and after. zlib's crc32 inverts on the way in and out, so inverting around it gives the bare
// update, at zlib's speed. A long piece is folded sixteen bytes at a time by the processor's
// carry-less multiply where it has one, four lanes side by side, and reduced to the same
// 32 bits; zlib takes the bytes left over.

#include "engine/storage/core/crc32.h"

#include <zlib.h>

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

std::atomic<bool> SKNCRC32Folded{true};
constinit thread_local int64_t SKNCRC32FoldedRuns = 0;

namespace {

uint32_t TableCRC32(uint32_t Start, const uint8_t* Data, size_t Len) {
    const uLong Crc = crc32_z(Start ^ 0xFFFFFFFFu, Data, static_cast<z_size_t>(Len));
    return static_cast<uint32_t>(Crc) ^ 0xFFFFFFFFu;
}

#if defined(__x86_64__)
__attribute__((target("sse4.1"))) inline __m128i Load(const uint8_t* At) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At));
}

// Lane carried on past the next 16 (K3K4) or 64 (K1K2) bytes, with Next added.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i Lane, __m128i K,
                                                             __m128i Next) {
    const __m128i Low = _mm_clmulepi64_si128(Lane, K, 0x00);
    const __m128i High = _mm_clmulepi64_si128(Lane, K, 0x11);
    return _mm_xor_si128(_mm_xor_si128(High, Low), Next);
}

// Len: at least 64, a multiple of 16. The constants are powers of x modulo the polynomial,
// bit-reflected and shifted by one: x^(512+32) and x^(512-32) fold 64 bytes on, x^(128+32) and
// x^(128-32) fold 16 bytes on, x^64 folds 64 bits to 32; then x^64 divided by the polynomial
// and the polynomial itself make the Barrett reduction.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldedCRC32(uint32_t Start, const uint8_t* Data,
                                                              size_t Len) {
    const __m128i K1K2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i K3K4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i K5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i Poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i X1 = _mm_xor_si128(Load(Data), _mm_cvtsi32_si128(static_cast<int>(Start)));
    __m128i X2 = Load(Data + 16);
    __m128i X3 = Load(Data + 32);
    __m128i X4 = Load(Data + 48);
    Data += 64;
    Len -= 64;
    for (; Len >= 64; Data += 64, Len -= 64) {
        X1 = Fold(X1, K1K2, Load(Data));
        X2 = Fold(X2, K1K2, Load(Data + 16));
        X3 = Fold(X3, K1K2, Load(Data + 32));
        X4 = Fold(X4, K1K2, Load(Data + 48));
    }
    X1 = Fold(X1, K3K4, X2);
    X1 = Fold(X1, K3K4, X3);
    X1 = Fold(X1, K3K4, X4);
    for (; Len >= 16; Data += 16, Len -= 16) X1 = Fold(X1, K3K4, Load(Data));
    // 128 bits to 64, then to 32 and a remainder of 64.
    const __m128i Low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i Part = _mm_clmulepi64_si128(X1, K3K4, 0x10);
    X1 = _mm_xor_si128(_mm_srli_si128(X1, 8), Part);
    Part = _mm_srli_si128(X1, 4);
    X1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(X1, Low32), K5, 0x00), Part);
    // Barrett's reduction to the 32 bits of the remainder.
    __m128i Q = _mm_clmulepi64_si128(_mm_and_si128(X1, Low32), Poly, 0x10);
    Q = _mm_clmulepi64_si128(_mm_and_si128(Q, Low32), Poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(X1, Q), 1));
}

bool ProcessorFolds() {
    static const bool Has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0;
    }();
    return Has;
}
#endif

}  // namespace

uint32_t ComputeCRC32(uint32_t Start, const void* Data, int32_t Len) {
    if (Len <= 0) return Start;
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    auto Left = static_cast<size_t>(Len);
#if defined(__x86_64__)
    if (Left >= 64 && SKNCRC32Folded.load(std::memory_order_relaxed) && ProcessorFolds()) {
        ++SKNCRC32FoldedRuns;
        const size_t Folded = Left & ~size_t{15};
        Start = FoldedCRC32(Start, Bytes, Folded);
        Bytes += Folded;
        Left -= Folded;
        if (Left == 0) return Start;
    }
#endif
    return TableCRC32(Start, Bytes, Left);
}
