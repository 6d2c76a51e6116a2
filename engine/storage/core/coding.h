// Byte-exact little-endian encoding: every on-disk integer and floating value of the engine
// is written and read through these helpers, never by casting a structure onto a buffer.
// Fixed-width integers are least-significant byte first; doubles are their IEEE-754 image;
// Extended values are the 10-byte x87 image.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

static_assert(sizeof(double) == 8, "the engine needs 8-byte doubles");

inline void EncodeFixed8(void* Dest, uint8_t Value) { *static_cast<uint8_t*>(Dest) = Value; }

inline void EncodeFixed16(void* Dest, uint16_t Value) {
    auto* p = static_cast<uint8_t*>(Dest);
    p[0] = static_cast<uint8_t>(Value);
    p[1] = static_cast<uint8_t>(Value >> 8);
}

// As the decoding below: on a little-endian host one store writes the bytes.
inline void EncodeFixed32(void* Dest, uint32_t Value) {
    if constexpr (std::endian::native == std::endian::big) Value = __builtin_bswap32(Value);
    std::memcpy(Dest, &Value, sizeof Value);
}

inline void EncodeFixed64(void* Dest, uint64_t Value) {
    if constexpr (std::endian::native == std::endian::big) Value = __builtin_bswap64(Value);
    std::memcpy(Dest, &Value, sizeof Value);
}

inline uint8_t DecodeFixed8(const void* Src) { return *static_cast<const uint8_t*>(Src); }

inline uint16_t DecodeFixed16(const void* Src) {
    const auto* p = static_cast<const uint8_t*>(Src);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Keys and values are read on every comparison: on a little-endian host the bytes are the
// value and one load reads them.
inline uint32_t DecodeFixed32(const void* Src) {
    uint32_t v;
    std::memcpy(&v, Src, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline uint64_t DecodeFixed64(const void* Src) {
    uint64_t v;
    std::memcpy(&v, Src, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline int16_t DecodeInt16(const void* Src) { return static_cast<int16_t>(DecodeFixed16(Src)); }
inline int32_t DecodeInt32(const void* Src) { return static_cast<int32_t>(DecodeFixed32(Src)); }
inline int64_t DecodeInt64(const void* Src) { return static_cast<int64_t>(DecodeFixed64(Src)); }

inline void EncodeDouble(void* Dest, double Value) {
    uint64_t Bits;
    std::memcpy(&Bits, &Value, 8);
    EncodeFixed64(Dest, Bits);
}

inline double DecodeDouble(const void* Src) {
    uint64_t Bits = DecodeFixed64(Src);
    double Value;
    std::memcpy(&Value, &Bits, 8);
    return Value;
}

inline void EncodeSingle(void* Dest, float Value) {
    uint32_t Bits;
    std::memcpy(&Bits, &Value, 4);
    EncodeFixed32(Dest, Bits);
}

inline float DecodeSingle(const void* Src) {
    uint32_t Bits = DecodeFixed32(Src);
    float Value;
    std::memcpy(&Value, &Bits, 4);
    return Value;
}

#if defined(__x86_64__) || defined(__i386__)
static_assert(std::numeric_limits<long double>::digits == 64,
              "Extended needs the x87 80-bit format");
// The 10-byte image of an Extended value: 64-bit mantissa then sign and 15-bit exponent.
inline void EncodeExtended(void* Dest, long double Value) {
    unsigned char Image[sizeof(long double)] = {};
    std::memcpy(Image, &Value, sizeof(long double));
    std::memcpy(Dest, Image, 10);
}

inline long double DecodeExtended(const void* Src) {
    unsigned char Image[sizeof(long double)] = {};
    std::memcpy(Image, Src, 10);
    long double Value;
    std::memcpy(&Value, Image, sizeof(long double));
    return Value;
}
#endif

// Appending forms for building a record in a string.
inline void PutFixed16(std::string& Dest, uint16_t Value) {
    char b[2];
    EncodeFixed16(b, Value);
    Dest.append(b, 2);
}
inline void PutFixed32(std::string& Dest, uint32_t Value) {
    char b[4];
    EncodeFixed32(b, Value);
    Dest.append(b, 4);
}
inline void PutFixed64(std::string& Dest, uint64_t Value) {
    char b[8];
    EncodeFixed64(b, Value);
    Dest.append(b, 8);
}
