// The engine's seven cipher classes: each gives the cipher base its sizes, its key set-up and the
// coding of one block over a raw block-cipher core. All but TCipher_3TDES are the published
// ciphers; TCipher_3TDES is the engine's own 24-byte-block triple DES, whose exact word movement
// the encrypted pages of existing files depend on. A key schedule exists only between Init and
// the next wipe; coding a block without one raises the not-initialised error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/storage/codecs/block_cipher_cores.h"
#include "engine/storage/codecs/cipher.h"

// A cipher over one raw core whose key set-up takes the key bytes and their count.
template <class TCore>
class TCoreCipher : public TCipher {
public:
    void Init(const void* Key, int32_t Size, const void* IVector) override {
        Size = StartInit(Size);
        FCore.emplace();
        FCore->Init(static_cast<const uint8_t*>(Key), static_cast<size_t>(Size));
        FinishInit(IVector);
    }
    void EncodeBlock(uint8_t* Block) override { RequireCore(FCore).EncodeBlock(Block, Block); }
    void DecodeBlock(uint8_t* Block) override { RequireCore(FCore).DecodeBlock(Block, Block); }
    void Protect() override {
        TCipher::Protect();
        FCore.reset();  // the core wipes its schedule
    }

protected:
    TCoreCipher(const TCipherSizes& Sizes, TProtection* AProtection)
        : TCipher(Sizes, AProtection) {}

    std::optional<TCore> FCore;
};

// AES (FIPS 197): 10 rounds for keys up to 16 bytes, 12 up to 24, else 14; zero-padded keys.
class TCipher_Rijndael : public TCoreCipher<TRijndaelCore> {
public:
    static constexpr const char* StaticClassName = "TCipher_Rijndael";
    static TCipherSizes GetCipherSizes() { return {16, 32, 480}; }
    [[noreturn]] static void TestVector();
    static TCipherClass Class();

    explicit TCipher_Rijndael(const std::string& Password = "", TProtection* AProtection = nullptr);
    const char* ClassName() const override { return StaticClassName; }
    void Init(const void* Key, int32_t Size, const void* IVector) override;
    void Protect() override;
    int32_t Rounds() const { return FRounds; }

private:
    int32_t FRounds = 0;
};

// Blowfish, the block as two big-endian words; the key bytes are cycled over the subkeys.
class TCipher_Blowfish : public TCoreCipher<TBlowfishCore> {
public:
    static constexpr const char* StaticClassName = "TCipher_Blowfish";
    static TCipherSizes GetCipherSizes() { return {8, 56, 4168}; }
    [[noreturn]] static void TestVector();
    static TCipherClass Class();

    explicit TCipher_Blowfish(const std::string& Password = "", TProtection* AProtection = nullptr);
    const char* ClassName() const override { return StaticClassName; }
};

// DES with a zero-padded 8-byte key (parity bits ignored).
class TCipher_1DES : public TCipher {
public:
    static constexpr const char* StaticClassName = "TCipher_1DES";
    static TCipherSizes GetCipherSizes() { return {8, 8, 256}; }
    [[noreturn]] static void TestVector();
    static TCipherClass Class();

    explicit TCipher_1DES(const std::string& Password = "", TProtection* AProtection = nullptr);
    const char* ClassName() const override { return StaticClassName; }
    void Init(const void* Key, int32_t Size, const void* IVector) override;
    void EncodeBlock(uint8_t* Block) override;
    void DecodeBlock(uint8_t* Block) override;
    void Protect() override;

protected:
    TCipher_1DES(const TCipherSizes& Sizes, TProtection* AProtection);
    std::optional<TDESCore> FKey1;
};

// Triple DES, encrypt-decrypt-encrypt with K1 = key bytes 0-7, K2 = 8-15, K3 = 16-23 of the
// zero-padded 24-byte key. Its six schedules in order: encrypt K1, decrypt K2, encrypt K3,
// decrypt K3, encrypt K2, decrypt K1; a block is encoded with 0, 1, 2 and decoded with 3, 4, 5.
class TCipher_3DES : public TCipher_1DES {
public:
    static constexpr const char* StaticClassName = "TCipher_3DES";
    static TCipherSizes GetCipherSizes() { return {8, 24, 768}; }
    [[noreturn]] static void TestVector();
    static TCipherClass Class();

    explicit TCipher_3DES(const std::string& Password = "", TProtection* AProtection = nullptr);
    const char* ClassName() const override { return StaticClassName; }
    void Init(const void* Key, int32_t Size, const void* IVector) override;
    void EncodeBlock(uint8_t* Block) override;
    void DecodeBlock(uint8_t* Block) override;
    void Protect() override;

protected:
    TCipher_3DES(const TCipherSizes& Sizes, TProtection* AProtection);
    // One 8-byte lane through schedule Index (0 to 5), in place.
    void ApplySchedule(int Index, uint8_t* Lane) const;

private:
    std::optional<TDESCore> FKey2;
    std::optional<TDESCore> FKey3;
};

// The engine's triple DES over 24-byte blocks: three DES lanes (bytes 0-7, 8-15, 16-23), and
// between the three passes the second and third little-endian words (bytes 4-7 and 8-11) are
// exchanged; the fourth and fifth words never move.
class TCipher_3TDES : public TCipher_3DES {
public:
    static constexpr const char* StaticClassName = "TCipher_3TDES";
    static TCipherSizes GetCipherSizes() { return {24, 24, 768}; }
    [[noreturn]] static void TestVector();
    static TCipherClass Class();

    explicit TCipher_3TDES(const std::string& Password = "", TProtection* AProtection = nullptr);
    const char* ClassName() const override { return StaticClassName; }
    void EncodeBlock(uint8_t* Block) override;
    void DecodeBlock(uint8_t* Block) override;

private:
    void CodeBlock(uint8_t* Block, int FirstSchedule);
};

// Twofish: a 16-byte key gives the 128-bit schedule, 24 the 192-bit one, any other length the
// 256-bit one with the key zero-padded to 32 bytes.
class TCipher_Twofish : public TCoreCipher<TTwofishCore> {
public:
    static constexpr const char* StaticClassName = "TCipher_Twofish";
    static TCipherSizes GetCipherSizes() { return {16, 32, 4256}; }
    [[noreturn]] static void TestVector();
    static TCipherClass Class();

    explicit TCipher_Twofish(const std::string& Password = "", TProtection* AProtection = nullptr);
    const char* ClassName() const override { return StaticClassName; }
};

// Square (8 rounds, 16-byte blocks); the key bytes fill the start of a 16-byte key.
class TCipher_Square : public TCoreCipher<TSquareCore> {
public:
    static constexpr const char* StaticClassName = "TCipher_Square";
    static TCipherSizes GetCipherSizes() { return {16, 16, 288}; }
    [[noreturn]] static void TestVector();
    static TCipherClass Class();

    explicit TCipher_Square(const std::string& Password = "", TProtection* AProtection = nullptr);
    const char* ClassName() const override { return StaticClassName; }
};
