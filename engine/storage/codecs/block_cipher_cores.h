// Raw block ciphers: key schedules and the encryption and decryption of one block, byte order
// as each standard defines it, so a standard implementation with the same key gives the same
// blocks. In and Out may be the same buffer. Destructors wipe the schedules; cores are copyable
// only by explicit Init. A core must be given a key by Init before it codes a block.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

// AES with 16-byte blocks. The rounds are libcrypto's (they use the processor's AES
// instructions where it has them); the chaining modes above stay the engine's own.
class TRijndaelCore {
public:
    TRijndaelCore() = default;
    TRijndaelCore(const TRijndaelCore&) = delete;
    TRijndaelCore& operator=(const TRijndaelCore&) = delete;
    ~TRijndaelCore();

    // KeyLength <= 16: AES-128, <= 24: AES-192, else AES-256; the key is zero-padded to 16/24/32
    // bytes; keys longer than 32 bytes use their first 32.
    // REQUIRES: Key points to KeyLength bytes (it may be null when KeyLength is 0).
    void Init(const uint8_t* Key, size_t KeyLength);
    int Rounds() const;  // 10, 12 or 14
    void EncodeBlock(const uint8_t* In, uint8_t* Out) const;
    // Runs the equivalent inverse cipher with its own schedule.
    void DecodeBlock(const uint8_t* In, uint8_t* Out) const;
    // Count blocks, each on its own, in one call.
    // REQUIRES: In and Out are the same buffer or do not overlap.
    void DecodeBlocks(const uint8_t* In, uint8_t* Out, int32_t Count) const;
    // Count blocks chained as CBC from Feedback (16 bytes), which takes the last cipher block.
    // REQUIRES: In and Out are the same buffer or do not overlap.
    void EncodeChain(const uint8_t* In, uint8_t* Out, int32_t Count, uint8_t* Feedback) const;

private:
    // Single-block ECB contexts holding the schedules, made once per core; freeing one wipes
    // its schedule. The encoder's key length gives the rounds.
    EVP_CIPHER_CTX* FEncoder = nullptr;
    EVP_CIPHER_CTX* FDecoder = nullptr;
    // A CBC context for whole chains; its vector is set for each chain.
    EVP_CIPHER_CTX* FChainEncoder = nullptr;
};

// Blowfish with 8-byte blocks read as two big-endian 32-bit words.
class TBlowfishCore {
public:
    TBlowfishCore() = default;
    TBlowfishCore(const TBlowfishCore&) = delete;
    TBlowfishCore& operator=(const TBlowfishCore&) = delete;
    ~TBlowfishCore();

    // The key bytes are cycled over the subkeys; an empty key counts as one zero byte and keys
    // longer than 56 bytes use their first 56.
    // REQUIRES: Key points to KeyLength bytes (it may be null when KeyLength is 0).
    void Init(const uint8_t* Key, size_t KeyLength);
    void EncodeBlock(const uint8_t* In, uint8_t* Out) const;
    void DecodeBlock(const uint8_t* In, uint8_t* Out) const;

private:
    void EncodeWords(uint32_t& Left, uint32_t& Right) const;
    uint32_t Round(uint32_t Value) const;

    uint32_t FSubkeys[18] = {};
    uint32_t FBoxes[4][256] = {};
};

// DES with 8-byte blocks; the parity bits of the key are ignored.
class TDESCore {
public:
    TDESCore() = default;
    TDESCore(const TDESCore&) = delete;
    TDESCore& operator=(const TDESCore&) = delete;
    ~TDESCore();

    // Holds the encryption and decryption schedules of the key.
    // REQUIRES: Key8 points to 8 bytes (the caller zero-pads shorter keys).
    void Init(const uint8_t* Key8);
    void EncodeBlock(const uint8_t* In, uint8_t* Out) const;
    void DecodeBlock(const uint8_t* In, uint8_t* Out) const;

private:
    // Sixteen rounds of eight 6-bit subkey pieces each, in the order they are applied.
    using TSchedule = uint8_t[16][8];
    static void CodeBlock(const TSchedule& Schedule, const uint8_t* In, uint8_t* Out);

    TSchedule FEncodeSchedule = {};
    TSchedule FDecodeSchedule = {};
};

// Twofish with 16-byte blocks.
class TTwofishCore {
public:
    TTwofishCore() = default;
    TTwofishCore(const TTwofishCore&) = delete;
    TTwofishCore& operator=(const TTwofishCore&) = delete;
    ~TTwofishCore();

    // KeyLength 16 gives the 128-bit schedule, 24 the 192-bit one, any other length the
    // 256-bit one with the key zero-padded (or cut) to 32 bytes.
    // REQUIRES: Key points to KeyLength bytes (it may be null when KeyLength is 0).
    void Init(const uint8_t* Key, size_t KeyLength);
    void EncodeBlock(const uint8_t* In, uint8_t* Out) const;
    void DecodeBlock(const uint8_t* In, uint8_t* Out) const;

private:
    uint32_t G(uint32_t Value) const;

    uint32_t FSubkeys[40] = {};
    // The key-dependent boxes, each already multiplied by its column of the mixing matrix.
    uint32_t FBoxes[4][256] = {};
};

// Square, the 128-bit block cipher of 1997 with 8 rounds; 16-byte blocks.
class TSquareCore {
public:
    TSquareCore() = default;
    TSquareCore(const TSquareCore&) = delete;
    TSquareCore& operator=(const TSquareCore&) = delete;
    ~TSquareCore();

    // The key bytes fill the start of a 16-byte key, the rest stays zero; longer keys use their
    // first 16 bytes.
    // REQUIRES: Key points to KeyLength bytes (it may be null when KeyLength is 0).
    void Init(const uint8_t* Key, size_t KeyLength);
    void EncodeBlock(const uint8_t* In, uint8_t* Out) const;
    void DecodeBlock(const uint8_t* In, uint8_t* Out) const;

private:
    static constexpr int RoundCount = 8;
    // Round keys in the order they are applied, rows as little-endian words.
    uint32_t FEncodeKeys[RoundCount + 1][4] = {};
    uint32_t FDecodeKeys[RoundCount + 1][4] = {};
};
