// Small helpers shared by the codec, hash and cipher tests: test data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/exception.h"

// Size bytes of a repeatable pseudo-random sequence chosen by Seed.
inline std::string Pattern(size_t Size, unsigned Seed = 1) {
    std::string S(Size, '\0');
    uint32_t x = 2463534242u + Seed * 7919u;
    for (size_t i = 0; i < Size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        S[i] = static_cast<char>(x >> 24);
    }
    return S;
}

inline std::string Bytes(const uint8_t* Data, size_t Count) {
    return std::string(reinterpret_cast<const char*>(Data), Count);
}
