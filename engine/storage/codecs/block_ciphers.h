// The engine's seven cipher classes: each is one TCoreCipher, which gives the cipher base the
// class's name, sizes and key set-up and codes one block over a block-cipher core. All but
// TCipher_3TDES are the published ciphers; TCipher_3TDES is the engine's own 24-byte-block triple
// DES, whose exact word movement the encrypted pages of existing files depend on. A key schedule
// exists only between Init and the next wipe; coding a block without one raises the
// not-initialised error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/storage/codecs/block_cipher_cores.h"
#include "engine/storage/codecs/cipher.h"

// What sets one cipher class apart besides its core: its name, its sizes and the number at the
// end of the text its TestVector raises (0: none).
struct TBlockCipherConstants {
    const char* ClassName;
    TCipherSizes Sizes;
    int32_t TestVectorNumber;
};

// "<class name>.TestVector not implemented", then the number if there is one: the engine keeps
// no self-test vectors.
[[noreturn]] void RaiseTestVectorNotImplemented(const TBlockCipherConstants& Constants);

// A cipher class over one block-cipher core, whose Init takes the key bytes and their count.
// TSelf is the class itself: its class reference creates objects of that class.
template <class TSelf, class TCore, const TBlockCipherConstants& Constants>
class TCoreCipher : public TCipher {
public:
    static constexpr const char* StaticClassName = Constants.ClassName;
    static TCipherSizes GetCipherSizes() { return Constants.Sizes; }
    [[noreturn]] static void TestVector() { RaiseTestVectorNotImplemented(Constants); }
    static TCipherClass Class() {
        static const TCipherClassOf<TSelf> Info;
        return &Info;
    }

    explicit TCoreCipher(const std::string& Password = "", TProtection* AProtection = nullptr)
        : TCipher(Constants.Sizes, AProtection) {
        InitPassword(Password);
    }
    const char* ClassName() const override { return StaticClassName; }
    void Init(const void* Key, int32_t Size, const void* IVector) override {
        Size = StartInit(Size);
        FCore.emplace();
        FCore->Init(static_cast<const uint8_t*>(Key), static_cast<size_t>(Size));
        FinishInit(IVector);
    }
    void EncodeBlock(uint8_t* Block) override { RequireCore(FCore).EncodeBlock(Block, Block); }
    void DecodeBlock(uint8_t* Block) override { RequireCore(FCore).DecodeBlock(Block, Block); }
    bool EncodeChain(const uint8_t* In, uint8_t* Out, int32_t Count) override {
        const TCore& Core = RequireCore(FCore);
        if constexpr (requires { Core.EncodeChain(In, Out, Count, Feedback()); }) {
            Core.EncodeChain(In, Out, Count, Feedback());
            return true;
        } else {
            return false;
        }
    }
    void DecodeBlocks(const uint8_t* In, uint8_t* Out, int32_t Count) override {
        const TCore& Core = RequireCore(FCore);
        if constexpr (requires { Core.DecodeBlocks(In, Out, Count); }) {
            Core.DecodeBlocks(In, Out, Count);
        } else {
            const size_t B = static_cast<size_t>(Constants.Sizes.BufSize);
            for (int32_t i = 0; i < Count; ++i) Core.DecodeBlock(In + i * B, Out + i * B);
        }
    }
    void Protect() override {
        TCipher::Protect();
        FCore.reset();  // the core wipes its schedule
    }

protected:
    std::optional<TCore> FCore;
};

// ---- The DES family's cores over the raw DES core ----

// DES with the key zero-padded (or cut) to 8 bytes.
class TSingleDESCore {
public:
    void Init(const uint8_t* Key, size_t KeyLength);
    void EncodeBlock(const uint8_t* In, uint8_t* Out) const { FKey.EncodeBlock(In, Out); }
    void DecodeBlock(const uint8_t* In, uint8_t* Out) const { FKey.DecodeBlock(In, Out); }

private:
    TDESCore FKey;
};

// Triple DES, encrypt-decrypt-encrypt with K1 = key bytes 0-7, K2 = 8-15, K3 = 16-23 of the
// zero-padded 24-byte key. Its six schedules in order: encrypt K1, decrypt K2, encrypt K3,
// decrypt K3, encrypt K2, decrypt K1; a block is encoded with 0, 1, 2 and decoded with 3, 4, 5.
class TTripleDESCore {
public:
    void Init(const uint8_t* Key, size_t KeyLength);
    void EncodeBlock(const uint8_t* In, uint8_t* Out) const;
    void DecodeBlock(const uint8_t* In, uint8_t* Out) const;
    // One 8-byte lane through schedule Index (0 to 5), in place.
    void ApplySchedule(int Index, uint8_t* Lane) const;

private:
    TDESCore FKey1;
    TDESCore FKey2;
    TDESCore FKey3;
};

// The engine's triple DES over 24-byte blocks: three DES lanes (bytes 0-7, 8-15, 16-23), and
// between the three passes the second and third little-endian words (bytes 4-7 and 8-11) are
// exchanged; the fourth and fifth words never move.
class TEngineTripleDESCore {
public:
    void Init(const uint8_t* Key, size_t KeyLength) { FKeys.Init(Key, KeyLength); }
    void EncodeBlock(const uint8_t* In, uint8_t* Out) const { CodeBlock(In, Out, 0); }
    void DecodeBlock(const uint8_t* In, uint8_t* Out) const { CodeBlock(In, Out, 3); }

private:
    void CodeBlock(const uint8_t* In, uint8_t* Out, int FirstSchedule) const;

    TTripleDESCore FKeys;
};

// ---- The classes ----

inline constexpr TBlockCipherConstants RijndaelConstants{"TCipher_Rijndael", {16, 32, 480}, 20};
inline constexpr TBlockCipherConstants BlowfishConstants{"TCipher_Blowfish", {8, 56, 4168}, 21};
inline constexpr TBlockCipherConstants SingleDESConstants{"TCipher_1DES", {8, 8, 256}, 0};
inline constexpr TBlockCipherConstants TripleDESConstants{"TCipher_3DES", {8, 24, 768}, 24};
inline constexpr TBlockCipherConstants EngineTripleDESConstants{"TCipher_3TDES", {24, 24, 768}, 25};
inline constexpr TBlockCipherConstants TwofishConstants{"TCipher_Twofish", {16, 32, 4256}, 26};
inline constexpr TBlockCipherConstants SquareConstants{"TCipher_Square", {16, 16, 288}, 27};

// AES (FIPS 197): 10 rounds for keys up to 16 bytes, 12 up to 24, else 14; zero-padded keys.
class TCipher_Rijndael : public TCoreCipher<TCipher_Rijndael, TRijndaelCore, RijndaelConstants> {
public:
    using TCoreCipher::TCoreCipher;
    // 0 without a key.
    int32_t Rounds() const { return FCore ? FCore->Rounds() : 0; }
};

// Blowfish, the block as two big-endian words; the key bytes are cycled over the subkeys.
class TCipher_Blowfish : public TCoreCipher<TCipher_Blowfish, TBlowfishCore, BlowfishConstants> {
public:
    using TCoreCipher::TCoreCipher;
};

// DES with a zero-padded 8-byte key (parity bits ignored).
class TCipher_1DES : public TCoreCipher<TCipher_1DES, TSingleDESCore, SingleDESConstants> {
public:
    using TCoreCipher::TCoreCipher;
};

// Triple DES (encrypt-decrypt-encrypt) with a zero-padded 24-byte key.
class TCipher_3DES : public TCoreCipher<TCipher_3DES, TTripleDESCore, TripleDESConstants> {
public:
    using TCoreCipher::TCoreCipher;
};

// The engine's triple DES over 24-byte blocks.
class TCipher_3TDES
    : public TCoreCipher<TCipher_3TDES, TEngineTripleDESCore, EngineTripleDESConstants> {
public:
    using TCoreCipher::TCoreCipher;
};

// Twofish: a 16-byte key gives the 128-bit schedule, 24 the 192-bit one, any other length the
// 256-bit one with the key zero-padded to 32 bytes.
class TCipher_Twofish : public TCoreCipher<TCipher_Twofish, TTwofishCore, TwofishConstants> {
public:
    using TCoreCipher::TCoreCipher;
};

// Square (8 rounds, 16-byte blocks); the key bytes fill the start of a 16-byte key.
class TCipher_Square : public TCoreCipher<TCipher_Square, TSquareCore, SquareConstants> {
public:
    using TCoreCipher::TCoreCipher;
};
