/*
 * Checks the engine's raw block cipher cores (Rijndael, DES, Blowfish, Twofish and Square) one
 * block at a time, below any chaining mode. Small helpers wrap each core's Init, EncodeBlock and
 * DecodeBlock so that the same checks run on every core: hex known answers, random round trips,
 * key-length rules, re-keying and the wiping of the schedule by the destructor. Where OpenSSL or
 * Crypto++ is present, the results are compared with theirs, after the engine's key is zero-padded
 * or cut to the length the reference expects. Each reference test starts with a skip macro for its
 * library. Random inputs come from mt19937 generators with fixed seeds, so a failing case can be
 * reproduced.
 */
#include "engine/storage/codecs/block_cipher_cores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "codec_test_helpers.h"
#include "hex.h"
#include "reference_crypto.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Each byte is the low eight bits of one 32-bit mt19937 output, so a generator with a fixed seed
// yields the same bytes on every run. A Count of zero gives an empty vector.
TBytes RandomBytes(std::mt19937& Random, size_t Count) {
    TBytes Result(Count);
    for (auto& b : Result) b = static_cast<uint8_t>(Random());
    return Result;
}

// Every core but DES takes a key of any length; DES takes exactly eight bytes.
template <class TCore>
void InitCore(TCore& Core, const TBytes& Key) {
    // Generic overload for the cores whose Init takes a pointer and a length, so any key length
    // reaches the core unchanged.
    Core.Init(Key.data(), Key.size());
}

// Non-template overload, chosen for TDESCore over the template because its Init takes no length.
// ASSERT_EQ fails the current test and returns from this helper before Init when the key is not
// eight bytes.
void InitCore(TDESCore& Core, const TBytes& Key) {
    ASSERT_EQ(Key.size(), 8u);
    Core.Init(Key.data());
}

// The output is sized from Plain, so Plain is expected to hold exactly one block of the core's
// size. EncodeBlock fills the output from it.
template <class TCore>
TBytes EncodeWithCore(const TCore& Core, const TBytes& Plain) {
    TBytes Result(Plain.size());
    Core.EncodeBlock(Plain.data(), Result.data());
    return Result;
}

// Inverse of EncodeWithCore; Coded is likewise one block, and the output takes its size.
template <class TCore>
TBytes DecodeWithCore(const TCore& Core, const TBytes& Coded) {
    TBytes Result(Coded.size());
    Core.DecodeBlock(Coded.data(), Result.data());
    return Result;
}

// One known-answer case: key, plaintext block and expected ciphertext, each a hex string. Coded
// and Plain are compared as strings with Hex output.
struct TKnownAnswer {
    const char* Key;
    const char* Plain;
    const char* Coded;
};

// For each case a fresh core is keyed. Then encoding Plain must give Coded, and decoding Coded
// must give Plain. The in-place pass reuses the same keyed core, so coding one block must not
// alter what the next call sees.
template <class TCore>
void CheckKnownAnswers(const std::vector<TKnownAnswer>& Answers) {
    for (const auto& Answer : Answers) {
        // Several cases share one loop, so the trace tags any failure below with its key and
        // block.
        SCOPED_TRACE(std::string("key ") + Answer.Key + ", block " + Answer.Plain);
        TCore Core;
        InitCore(Core, FromHex<TBytes>(Answer.Key));
        TBytes Plain = FromHex<TBytes>(Answer.Plain);
        EXPECT_EQ(Hex(EncodeWithCore(Core, Plain)), Answer.Coded);
        EXPECT_EQ(Hex(DecodeWithCore(Core, FromHex<TBytes>(Answer.Coded))), Answer.Plain);
        // In and Out may be the same buffer.
        TBytes InPlace = Plain;
        Core.EncodeBlock(InPlace.data(), InPlace.data());
        EXPECT_EQ(Hex(InPlace), Answer.Coded);
        Core.DecodeBlock(InPlace.data(), InPlace.data());
        EXPECT_EQ(InPlace, Plain);
    }
}

// Random keys of the given lengths and random blocks: decoding restores every block, and
// encoding changes it.
template <class TCore>
void CheckRoundTrips(size_t BlockSize, const std::vector<size_t>& KeyLengths) {
    // Fixed seed, so a failure shows up again with the same keys and blocks.
    std::mt19937 Random(20240517);
    for (size_t KeyLength : KeyLengths) {
        SCOPED_TRACE("key length " + std::to_string(KeyLength));
        TCore Core;
        // One key per length; for each length a fresh core is keyed and then used for all twenty
        // blocks.
        InitCore(Core, RandomBytes(Random, KeyLength));
        for (int i = 0; i < 20; ++i) {
            TBytes Plain = RandomBytes(Random, BlockSize);
            TBytes Coded = EncodeWithCore(Core, Plain);
            // Each block must change under encoding and come back under decoding with the same
            // keyed core.
            EXPECT_NE(Coded, Plain);
            EXPECT_EQ(DecodeWithCore(Core, Coded), Plain);
        }
    }
}

// A core's storage after its destructor ran: the key schedule must be gone. Up to
// AllowedNonZero bytes (fields that are not key material) may remain.
template <class TCore>
size_t NonZeroBytesAfterDestruction(const TBytes& Key) {
    // The raw aligned buffer outlives the object, so its bytes can still be read after the
    // explicit destructor call. Heap memory could not be inspected once freed.
    alignas(TCore) unsigned char Storage[sizeof(TCore)];
    auto* Core = new (Storage) TCore;
    InitCore(*Core, Key);
    Core->~TCore();
    // Counts every non-zero byte of the object's footprint, padding included. A result of zero
    // means the destructor left the whole footprint reading zero.
    return static_cast<size_t>(std::count_if(std::begin(Storage), std::end(Storage),
                                             [](unsigned char b) { return b != 0; }));
}

// ---- published vectors ----

TEST(BlockCipherCoresTest, RijndaelReproducesThePublishedVectors) {
    // The first case has its own key and block. The other three code the same plaintext under keys
    // of 16, 24 and 32 bytes, so each of the three round counts is exercised.
    CheckKnownAnswers<TRijndaelCore>({
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    });
}

TEST(BlockCipherCoresTest, DESReproducesThePublishedVectors) {
    // Every key here is exactly eight bytes, which the DES overload of InitCore asserts.
    CheckKnownAnswers<TDESCore>({
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},  // "Now is t"
        {"0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
        {"ffffffffffffffff", "ffffffffffffffff", "7359b2163e4edc58"},
    });
}

TEST(BlockCipherCoresTest, BlowfishReproducesThePublishedVectors) {
    // All keys are eight bytes. Other lengths are covered by the padding, cycling and OpenSSL
    // tests below.
    CheckKnownAnswers<TBlowfishCore>({
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    });
}

TEST(BlockCipherCoresTest, TwofishReproducesThePublishedVectors) {
    // One case each for 16-, 24- and 32-byte keys, all on the zero block.
    CheckKnownAnswers<TTwofishCore>({
        {"00000000000000000000000000000000", "00000000000000000000000000000000",
         "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {"0123456789abcdeffedcba98765432100011223344556677", "00000000000000000000000000000000",
         "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"},
    });
}

TEST(BlockCipherCoresTest, SquareReproducesTheReferenceVectors) {
    // The designers' reference vector, and a zero key and block, both as Crypto++ gives them.
    CheckKnownAnswers<TSquareCore>({
        {"000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f",
         "7c3491d94994e70f0ec2e7a5ccb5a14f"},
        {"00000000000000000000000000000000", "00000000000000000000000000000000",
         "3c00428f8abbc0b84f057cc19c26f8cf"},
    });
}

// ---- key-length rules ----

TEST(BlockCipherCoresTest, RijndaelKeyLengthSelectsTheRounds) {
    // Worked cases for the round count: 0 to 16 bytes give 10 rounds, 17 to 24 give 12, and longer
    // keys give 14. The empty key and a 40-byte key are included.
    struct TCase {
        size_t KeyLength;
        int Rounds;
    };
    for (TCase Case : {TCase{0, 10}, TCase{1, 10}, TCase{16, 10}, TCase{17, 12}, TCase{20, 12},
                       TCase{24, 12}, TCase{25, 14}, TCase{32, 14}, TCase{40, 14}}) {
        TRijndaelCore Core;
        // Only the key's length matters here. Its bytes are all the same value.
        TBytes Key(Case.KeyLength, 0x5A);
        Core.Init(Key.data(), Key.size());
        EXPECT_EQ(Core.Rounds(), Case.Rounds) << "key length " << Case.KeyLength;
    }
}

// A short key equals the same key zero-padded to the size its length selects; a long key
// equals its first bytes. Each case lists the key length and the length it is taken as.
template <class TCore>
void CheckKeyPadding(size_t BlockSize, const std::vector<std::pair<size_t, size_t>>& Cases) {
    // Example: Rijndael given 20 bytes is compared with the same 20 bytes plus four zeros, a
    // 24-byte key. Given 45 bytes, resize keeps only the first 32.
    std::mt19937 Random(77);
    for (auto [Given, Effective] : Cases) {
        SCOPED_TRACE("key length " + std::to_string(Given));
        TBytes Key = RandomBytes(Random, Given);
        TBytes Equivalent = Key;
        // resize pads with zeros when Effective is larger and cuts when it is smaller, so one
        // helper covers both short and long keys.
        Equivalent.resize(Effective, 0);
        TCore Short;
        TCore Padded;
        InitCore(Short, Key);
        InitCore(Padded, Equivalent);
        TBytes Plain = RandomBytes(Random, BlockSize);
        // Only the encoding of one random block is compared; equal output under the same plaintext
        // stands for the same schedule.
        EXPECT_EQ(EncodeWithCore(Short, Plain), EncodeWithCore(Padded, Plain));
    }
}

TEST(BlockCipherCoresTest, ShortKeysArePaddedAndLongKeysCut) {
    // Rijndael rounds a key up to 16, 24 or 32 bytes and cuts it above 32. Every Twofish length
    // here maps to 32; 16 is handled differently in the next test. Square always uses 16 bytes,
    // even for an empty key, and Blowfish keeps at most 56.
    CheckKeyPadding<TRijndaelCore>(16, {{5, 16}, {20, 24}, {30, 32}, {45, 32}});
    CheckKeyPadding<TTwofishCore>(16, {{5, 32}, {20, 32}, {31, 32}, {40, 32}});
    CheckKeyPadding<TSquareCore>(16, {{0, 16}, {7, 16}, {20, 16}});
    CheckKeyPadding<TBlowfishCore>(8, {{60, 56}, {100, 56}});
}

// Unlike the lengths padded to 32 above, a 16-byte Twofish key has its own schedule. The padded
// key must therefore give a different block.
TEST(BlockCipherCoresTest, TwofishKeyLengthsSelectDifferentSchedules) {
    // A 16-byte key must not be taken as the same key zero-padded to 32 bytes.
    TBytes Key = FromHex<TBytes>("00112233445566778899aabbccddeeff");
    TBytes Padded = Key;
    Padded.resize(32, 0);
    TTwofishCore Short;
    TTwofishCore Long;
    Short.Init(Key.data(), Key.size());
    Long.Init(Padded.data(), Padded.size());
    TBytes Plain(16, 0);
    EXPECT_NE(EncodeWithCore(Short, Plain), EncodeWithCore(Long, Plain));
}

TEST(BlockCipherCoresTest, BlowfishKeyBytesAreCycled) {
    // Cycling a 4-byte key over the subkeys gives the same schedule as the key written twice.
    TBytes Key = FromHex<TBytes>("a1b2c3d4");
    TBytes Doubled = FromHex<TBytes>("a1b2c3d4a1b2c3d4");
    TBlowfishCore Once;
    TBlowfishCore Twice;
    InitCore(Once, Key);
    InitCore(Twice, Doubled);
    TBytes Plain = FromHex<TBytes>("0011223344556677");
    // Equal output means the short key is repeated over the subkeys rather than zero-padded.
    EXPECT_EQ(EncodeWithCore(Once, Plain), EncodeWithCore(Twice, Plain));
}

// ---- round trips ----

TEST(BlockCipherCoresTest, DecodingRestoresEveryBlock) {
    // Lengths include 0 and values past each core's maximum (33, 70, 40), so the padding and
    // cutting paths are round-tripped too. DES takes only 8.
    CheckRoundTrips<TRijndaelCore>(16, {0, 1, 16, 20, 24, 32, 33});
    CheckRoundTrips<TBlowfishCore>(8, {0, 1, 8, 56, 70});
    CheckRoundTrips<TDESCore>(8, {8});
    CheckRoundTrips<TTwofishCore>(16, {0, 10, 16, 24, 32, 40});
    CheckRoundTrips<TSquareCore>(16, {0, 5, 16, 20});
}

// A long key followed by a short one must leave no trace of the first.
template <class TCore>
void CheckReinitialisation(size_t BlockSize) {
    // The reused core first takes a 32-byte key, which for Rijndael selects 14 rounds, and then a
    // 16-byte one. Both directions must match a core keyed only with the short key. Init must
    // therefore reset the round count and every table the long key filled.
    std::mt19937 Random(5);
    TBytes LongKey = RandomBytes(Random, 32);
    TBytes ShortKey = RandomBytes(Random, 16);
    TBytes Plain = RandomBytes(Random, BlockSize);
    TCore Reused;
    TCore Fresh;
    InitCore(Reused, LongKey);
    InitCore(Reused, ShortKey);
    InitCore(Fresh, ShortKey);
    EXPECT_EQ(EncodeWithCore(Reused, Plain), EncodeWithCore(Fresh, Plain));
    // Decoding is fed the plaintext block. Any block serves here, since only agreement between the
    // two cores is checked.
    EXPECT_EQ(DecodeWithCore(Reused, Plain), DecodeWithCore(Fresh, Plain));
}

TEST(BlockCipherCoresTest, ReinitialisingReplacesTheSchedule) {
    // DES is not listed; its Init takes only eight-byte keys.
    CheckReinitialisation<TRijndaelCore>(16);
    CheckReinitialisation<TBlowfishCore>(8);
    CheckReinitialisation<TTwofishCore>(16);
    CheckReinitialisation<TSquareCore>(16);
}

TEST(BlockCipherCoresTest, DestructorsWipeTheSchedules) {
    std::mt19937 Random(11);
    // One 32-byte key serves every core, and DES gets its first eight bytes.
    TBytes Key = RandomBytes(Random, 32);
    // The AES core keeps its round count beside the schedules; nothing else may remain.
    EXPECT_LE(NonZeroBytesAfterDestruction<TRijndaelCore>(Key), sizeof(int));
    EXPECT_EQ(NonZeroBytesAfterDestruction<TBlowfishCore>(Key), 0u);
    EXPECT_EQ(NonZeroBytesAfterDestruction<TDESCore>(TBytes(Key.begin(), Key.begin() + 8)), 0u);
    EXPECT_EQ(NonZeroBytesAfterDestruction<TTwofishCore>(Key), 0u);
    EXPECT_EQ(NonZeroBytesAfterDestruction<TSquareCore>(Key), 0u);
}

// ---- OpenSSL as the reference ----

std::string AsText(const TBytes& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// Encrypts whole blocks in ECB mode without padding.
TBytes OpenSSLEncode(const char* CipherName, const TBytes& Key, const TBytes& Plain) {
    // The empty string is the IV argument, which ECB does not use. The coded text comes back as
    // raw bytes.
    const std::string Coded = OpenSSLCipher(CipherName, AsText(Key), "", AsText(Plain));
    return TBytes(Coded.begin(), Coded.end());
}

TEST(BlockCipherCoresTest, RijndaelEqualsOpenSSL) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    std::mt19937 Random(1);
    struct TCase {
        size_t KeyLength;
        const char* Cipher;
        size_t ReferenceKeyLength;
    };
    // The 20-, 10- and 28-byte keys are checked against the next AES size with zero bytes
    // appended, the padding rule tested above.
    for (TCase Case : {TCase{16, "AES-128-ECB", 16}, TCase{24, "AES-192-ECB", 24},
                       TCase{32, "AES-256-ECB", 32}, TCase{20, "AES-192-ECB", 24},
                       TCase{10, "AES-128-ECB", 16}, TCase{28, "AES-256-ECB", 32}}) {
        for (int i = 0; i < 4; ++i) {
            TBytes Key = RandomBytes(Random, Case.KeyLength);
            TBytes ReferenceKey = Key;
            ReferenceKey.resize(Case.ReferenceKeyLength, 0);
            TBytes Plain = RandomBytes(Random, 16);
            TRijndaelCore Core;
            Core.Init(Key.data(), Key.size());
            SCOPED_TRACE(Case.Cipher + std::string(" key ") + Hex(Key));
            TBytes Reference = OpenSSLEncode(Case.Cipher, ReferenceKey, Plain);
            // ASSERT ends the test if the reference did not return exactly one block, before the
            // block comparisons run.
            ASSERT_EQ(Reference.size(), 16u);
            EXPECT_EQ(EncodeWithCore(Core, Plain), Reference);
            EXPECT_EQ(DecodeWithCore(Core, Reference), Plain);
        }
    }
}

TEST(BlockCipherCoresTest, DESEqualsOpenSSL) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    // Triple DES with three equal keys is single DES, and stays in OpenSSL's default provider.
    std::mt19937 Random(2);
    for (int i = 0; i < 10; ++i) {
        TBytes Key = RandomBytes(Random, 8);
        TBytes TripleKey = Key;
        // TripleKey is the eight-byte key written three times, 24 bytes in all. Since the first
        // two keys are equal, the first encryption and the decryption cancel, leaving one DES
        // encryption under the key.
        TripleKey.insert(TripleKey.end(), Key.begin(), Key.end());
        TripleKey.insert(TripleKey.end(), Key.begin(), Key.end());
        TBytes Plain = RandomBytes(Random, 8);
        TDESCore Core;
        Core.Init(Key.data());
        TBytes Reference = OpenSSLEncode("DES-EDE3-ECB", TripleKey, Plain);
        ASSERT_EQ(Reference.size(), 8u);
        EXPECT_EQ(EncodeWithCore(Core, Plain), Reference) << "key " << Hex(Key);
        EXPECT_EQ(DecodeWithCore(Core, Reference), Plain);
    }
}

// Builds EDE triple DES from three single-DES cores keyed with consecutive 8-byte slices of a
// 24-byte key: encode with the first, decode with the second and encode with the third. Every step
// runs in place on Block. The second half undoes this in reverse order, with the inverse
// operations.
TEST(BlockCipherCoresTest, TripleDESCompositionEqualsOpenSSL) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    std::mt19937 Random(3);
    for (int i = 0; i < 10; ++i) {
        TBytes Key = RandomBytes(Random, 24);
        TDESCore First, Second, Third;
        First.Init(Key.data());
        Second.Init(Key.data() + 8);
        Third.Init(Key.data() + 16);
        TBytes Plain = RandomBytes(Random, 8);
        TBytes Block = Plain;
        First.EncodeBlock(Block.data(), Block.data());
        Second.DecodeBlock(Block.data(), Block.data());
        Third.EncodeBlock(Block.data(), Block.data());
        TBytes Reference = OpenSSLEncode("DES-EDE3-ECB", Key, Plain);
        ASSERT_EQ(Reference.size(), 8u);
        EXPECT_EQ(Block, Reference) << "key " << Hex(Key);
        // Reverse order: decode with Third, encode with Second, decode with First, so Plain must
        // come back.
        Third.DecodeBlock(Block.data(), Block.data());
        Second.EncodeBlock(Block.data(), Block.data());
        First.DecodeBlock(Block.data(), Block.data());
        EXPECT_EQ(Block, Plain);
    }
}

TEST(BlockCipherCoresTest, BlowfishEqualsOpenSSL) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    // Without OpenSSL's legacy provider, BF-ECB cannot serve as a reference, so the test skips
    // rather than fails.
    if (!OpenSSLLegacyAvailable()) {
        GTEST_SKIP() << "OpenSSL's legacy provider is missing; the published Blowfish vectors "
                        "still check the core";
    }
    std::mt19937 Random(4);
    // Lengths from 1 to 56 bytes go to both sides unchanged, with no padding.
    for (size_t KeyLength : {1, 4, 5, 8, 13, 16, 32, 55, 56}) {
        for (int i = 0; i < 3; ++i) {
            TBytes Key = RandomBytes(Random, KeyLength);
            // The core codes one 8-byte block per call, so the two halves of the 16-byte input are
            // coded separately and compared with OpenSSL's ECB output.
            TBytes Plain = RandomBytes(Random, 16);  // two blocks
            TBlowfishCore Core;
            Core.Init(Key.data(), Key.size());
            TBytes Reference = OpenSSLEncode("BF-ECB", Key, Plain);
            ASSERT_EQ(Reference.size(), 16u) << "key length " << KeyLength;
            TBytes Coded(16);
            Core.EncodeBlock(Plain.data(), Coded.data());
            Core.EncodeBlock(Plain.data() + 8, Coded.data() + 8);
            EXPECT_EQ(Coded, Reference) << "key " << Hex(Key);
        }
    }
}

// ---- Crypto++ as the reference ----

template <class TCore>
void CheckAgainstCryptoPP(TCryptoPPCipher Cipher, const std::vector<size_t>& KeyLengths,
                          size_t ReferenceKeyLength, unsigned Seed) {
    // A ReferenceKeyLength of zero sends the key to Crypto++ unchanged. Otherwise the key is first
    // zero-padded or cut to that length. Plain is always 16 bytes, one block of Twofish or Square.
    std::mt19937 Random(Seed);
    for (size_t KeyLength : KeyLengths) {
        for (int i = 0; i < 4; ++i) {
            TBytes Key = RandomBytes(Random, KeyLength);
            TBytes ReferenceKey = Key;
            if (ReferenceKeyLength != 0) ReferenceKey.resize(ReferenceKeyLength, 0);
            TBytes Plain = RandomBytes(Random, 16);
            TCore Core;
            Core.Init(Key.data(), Key.size());
            const std::string Reference =
                CryptoPPBlocks(Cipher, AsText(ReferenceKey), AsText(Plain));
            const TBytes Expected(Reference.begin(), Reference.end());
            SCOPED_TRACE("key " + Hex(Key));
            EXPECT_EQ(EncodeWithCore(Core, Plain), Expected);
            EXPECT_EQ(DecodeWithCore(Core, Expected), Plain);
        }
    }
}

TEST(BlockCipherCoresTest, TwofishEqualsCryptoPP) {
    QUORVANE_SKIP_WITHOUT_CRYPTOPP();
    // The three native Twofish lengths go to Crypto++ as given.
    CheckAgainstCryptoPP<TTwofishCore>(TCryptoPPCipher::Twofish, {16, 24, 32}, 0, 6);
    // Any other length is the 256-bit schedule over the zero-padded (or cut) key.
    CheckAgainstCryptoPP<TTwofishCore>(TCryptoPPCipher::Twofish, {1, 20, 31, 40}, 32, 7);
}

TEST(BlockCipherCoresTest, SquareEqualsCryptoPP) {
    QUORVANE_SKIP_WITHOUT_CRYPTOPP();
    // The Square reference always takes 16 bytes: a 3-byte key gets 13 zeros appended, and a
    // 20-byte key is cut to its first 16.
    CheckAgainstCryptoPP<TSquareCore>(TCryptoPPCipher::Square, {16}, 0, 8);
    CheckAgainstCryptoPP<TSquareCore>(TCryptoPPCipher::Square, {3, 20}, 16, 9);
}

}  // namespace
