// Helpers shared by the block cipher cores only: multiplication in the binary fields GF(2^8)
// the ciphers are built on, and big-endian word access for the ciphers that read their blocks
// that way. Every helper here is constexpr, so the cores build their tables at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace block_cipher_support {

// Product of A and B in GF(2^8) reduced by Modulus (the field polynomial with its x^8 bit).
constexpr uint8_t GFMultiply(uint8_t A, uint8_t B, uint16_t Modulus) {
    uint16_t Factor = A;
    uint8_t Product = 0;
    for (; B != 0; B >>= 1) {
        if (B & 1) Product ^= static_cast<uint8_t>(Factor);
        Factor <<= 1;
        if (Factor & 0x100) Factor ^= Modulus;
    }
    return Product;
}

// Multiplicative inverse in GF(2^8) with the given modulus; zero maps to zero.
constexpr uint8_t GFInverse(uint8_t Value, uint16_t Modulus) {
    if (Value == 0) return 0;
    // Value^254 is the inverse, since Value^255 = 1.
    uint8_t Result = 1;
    uint8_t Power = Value;
    for (int Exponent = 254; Exponent != 0; Exponent >>= 1) {
        if (Exponent & 1) Result = GFMultiply(Result, Power, Modulus);
        Power = GFMultiply(Power, Power, Modulus);
    }
    return Result;
}

// The inverse of a byte permutation.
constexpr std::array<uint8_t, 256> InvertBox(const std::array<uint8_t, 256>& Box) {
    std::array<uint8_t, 256> Inverse{};
    for (int x = 0; x < 256; ++x) Inverse[Box[x]] = static_cast<uint8_t>(x);
    return Inverse;
}

constexpr uint32_t LoadBig32(const uint8_t* Source) {
    return (uint32_t{Source[0]} << 24) | (uint32_t{Source[1]} << 16) | (uint32_t{Source[2]} << 8) |
           uint32_t{Source[3]};
}

constexpr void StoreBig32(uint8_t* Dest, uint32_t Value) {
    Dest[0] = static_cast<uint8_t>(Value >> 24);
    Dest[1] = static_cast<uint8_t>(Value >> 16);
    Dest[2] = static_cast<uint8_t>(Value >> 8);
    Dest[3] = static_cast<uint8_t>(Value);
}

constexpr uint8_t ByteOf(uint32_t Word, int Index) {
    return static_cast<uint8_t>(Word >> (8 * Index));
}

}  // namespace block_cipher_support
