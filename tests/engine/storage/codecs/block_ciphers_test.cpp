/*
 * Tests the engine's cipher classes as a whole: their sizes and names, error texts, key handling
 * through Init or a hashed password, chaining modes and the registered class list. Most checks go
 * through EncodeECB, which creates a cipher from its class, sets a raw key and codes whole buffers
 * in ECB. Its output is compared with OpenSSL or Crypto++, given the key zero-padded or cut to the
 * length the engine uses. Reference3TDES rebuilds the engine's triple DES with 24-byte blocks from
 * single DES, which pins down its word exchange. The password tests set a hash class, call InitKey
 * and then SetMode before coding.
 */
#include "engine/storage/codecs/block_ciphers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec_test_helpers.h"
#include "error_codes.h"
#include "error_text.h"
#include "hex.h"
#include "reference_crypto.h"

namespace {

// Sets the key directly (no hash) and codes Data in ECB, block by block.
std::string EncodeECB(TCipherClass Class, const std::string& Key, const std::string& Data,
                      bool Decode = false) {
    TProtectionRef<TCipher> C = Class->Create();
    // Init gets no vector (nullptr); ECB, set right after, does not use one.
    C->Init(Key.data(), static_cast<int32_t>(Key.size()), nullptr);
    C->SetMode(TCipherMode::cmECB);
    // Out takes Data's length, and the same function serves both directions through the Decode
    // flag.
    std::string Out(Data.size(), '\0');
    if (Decode)
        C->DecodeBuffer(Data.data(), Out.data(), static_cast<int32_t>(Data.size()));
    else
        C->EncodeBuffer(Data.data(), Out.data(), static_cast<int32_t>(Data.size()));
    return Out;
}

// One of each cipher class, for the loops that must cover all of them.
const TCipherClass AllCiphers[] = {TCipher_Rijndael::Class(), TCipher_Blowfish::Class(),
                                   TCipher_1DES::Class(),     TCipher_3DES::Class(),
                                   TCipher_3TDES::Class(),    TCipher_Twofish::Class(),
                                   TCipher_Square::Class()};

std::string ReferenceECB(const char* Name, const std::string& Key, const std::string& Data,
                         bool Encrypt = true) {
    // Fixes an empty IV. Passing Encrypt as false makes the same cipher name decrypt.
    return OpenSSLCipher(Name, Key, "", Data, Encrypt);
}

// The engine's 24-byte triple DES built from single DES of the reference library: three lanes,
// three passes (encrypt K1, decrypt K2, encrypt K3), words 1 and 2 exchanged between passes;
// AlsoExchangeW3W4 gives the variant that moves words 3 and 4 as well.
std::string Reference3TDES(const std::string& Key24, const std::string& Block24,
                           bool AlsoExchangeW3W4) {
    // Counting 4-byte words from zero, each exchange swaps bytes 4 to 7 with bytes 8 to 11 (words
    // 1 and 2). The variant also swaps bytes 12 to 15 with 16 to 19 (words 3 and 4).
    std::string B = Block24;
    auto Exchange = [&] {
        std::swap_ranges(B.begin() + 4, B.begin() + 8, B.begin() + 8);
        if (AlsoExchangeW3W4) std::swap_ranges(B.begin() + 12, B.begin() + 16, B.begin() + 16);
    };
    // Each pass codes the three 8-byte lanes as independent ECB blocks under one 8-byte slice of
    // the key: the first pass encrypts, the second decrypts and the third encrypts.
    B = ReferenceECB("DES-ECB", Key24.substr(0, 8), B, true);
    Exchange();
    B = ReferenceECB("DES-ECB", Key24.substr(8, 8), B, false);
    Exchange();
    return ReferenceECB("DES-ECB", Key24.substr(16, 8), B, true);
}

}  // namespace

TEST(BlockCiphers, SizesOfEachClass) {
    // 3TDES is the only class with a 24-byte block. 3DES shares its 24-byte key and UserSize but
    // codes 8-byte blocks. Each KeySize must also equal MaxKeySize, and a created object must
    // report its class's BufSize and name.
    struct {
        TCipherClass Class;
        int32_t BufSize, KeySize, UserSize;
    } Cases[] = {{TCipher_Rijndael::Class(), 16, 32, 480}, {TCipher_Blowfish::Class(), 8, 56, 4168},
                 {TCipher_1DES::Class(), 8, 8, 256},       {TCipher_3DES::Class(), 8, 24, 768},
                 {TCipher_3TDES::Class(), 24, 24, 768},    {TCipher_Twofish::Class(), 16, 32, 4256},
                 {TCipher_Square::Class(), 16, 16, 288}};
    for (const auto& C : Cases) {
        TCipherSizes S = C.Class->GetCipherSizes();
        EXPECT_EQ(S.BufSize, C.BufSize) << C.Class->ClassName();
        EXPECT_EQ(S.KeySize, C.KeySize) << C.Class->ClassName();
        EXPECT_EQ(S.UserSize, C.UserSize) << C.Class->ClassName();
        EXPECT_EQ(C.Class->MaxKeySize(), C.KeySize);
        TProtectionRef<TCipher> Object = C.Class->Create();
        EXPECT_EQ(Object->BufSize(), C.BufSize);
        EXPECT_STREQ(Object->ClassName(), C.Class->ClassName());
    }
}

TEST(BlockCiphers, TestVectorRaisesEachClassesText) {
    // Every class raises the same error code, but its text names the class and ends differently
    // (1DES with no number), so the messages are compared whole. SelfTest gives one shared text.
    struct {
        TCipherClass Class;
        std::string Message;
    } Cases[] = {{TCipher_Rijndael::Class(), "TCipher_Rijndael.TestVector not implemented 20"},
                 {TCipher_Blowfish::Class(), "TCipher_Blowfish.TestVector not implemented 21"},
                 {TCipher_1DES::Class(), "TCipher_1DES.TestVector not implemented"},
                 {TCipher_3DES::Class(), "TCipher_3DES.TestVector not implemented 24"},
                 {TCipher_3TDES::Class(), "TCipher_3TDES.TestVector not implemented 25"},
                 {TCipher_Twofish::Class(), "TCipher_Twofish.TestVector not implemented 26"},
                 {TCipher_Square::Class(), "TCipher_Square.TestVector not implemented 27"}};
    for (const auto& C : Cases) {
        EXPECT_EQ(MessageOf([&] { C.Class->TestVector(); }), C.Message);
        EXPECT_EQ(CodeOf([&] { C.Class->TestVector(); }), ecCodecRoutineNotImplemented);
        EXPECT_EQ(MessageOf([&] { C.Class->SelfTest(); }), "Not implemented 14");
    }
}

TEST(BlockCiphers, AesPublishedVectorAndRounds) {
    std::string Key = FromHex("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(
        EncodeECB(TCipher_Rijndael::Class(), Key, FromHex("00112233445566778899aabbccddeeff")),
        FromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // Same rule as the core test: 0 to 16 bytes give 10 rounds, 17 to 24 give 12, and 25 and more
    // give 14.
    struct {
        size_t KeyLength;
        int32_t Rounds;
    } Cases[] = {{0, 10},  {5, 10},  {16, 10}, {17, 12}, {20, 12},
                 {24, 12}, {25, 14}, {32, 14}, {40, 14}};
    for (const auto& C : Cases) {
        TCipher_Rijndael Cipher;
        std::string K = Pattern(C.KeyLength, 3);
        Cipher.Init(K.data(), static_cast<int32_t>(K.size()), nullptr);
        EXPECT_EQ(Cipher.Rounds(), C.Rounds) << C.KeyLength;
    }
}

TEST(BlockCiphers, AesBlowfishAndDesEqualTheReference) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    std::string Data = Pattern(96, 21);
    // The reference key is the engine key's first ReferenceKeyLength bytes, zero-padded if
    // shorter. For example, a 5-byte 1DES key becomes those 5 bytes plus three zeros, a 16-byte
    // one is cut to 8, and an 11-byte 3DES key gets 13 zeros.
    struct {
        TCipherClass Class;
        size_t KeyLength;
        const char* Reference;
        size_t ReferenceKeyLength;  // the engine's key zero-padded (or cut) to this length
    } Cases[] = {
        {TCipher_Rijndael::Class(), 16, "AES-128-ECB", 16},
        {TCipher_Rijndael::Class(), 24, "AES-192-ECB", 24},
        {TCipher_Rijndael::Class(), 32, "AES-256-ECB", 32},
        {TCipher_Rijndael::Class(), 20, "AES-192-ECB", 24},
        {TCipher_Rijndael::Class(), 7, "AES-128-ECB", 16},
        {TCipher_Rijndael::Class(), 40, "AES-256-ECB", 32},
        {TCipher_Blowfish::Class(), 4, "BF-ECB", 4},
        {TCipher_Blowfish::Class(), 16, "BF-ECB", 16},
        {TCipher_Blowfish::Class(), 56, "BF-ECB", 56},
        {TCipher_Blowfish::Class(), 70, "BF-ECB", 56},
        {TCipher_1DES::Class(), 8, "DES-ECB", 8},
        {TCipher_1DES::Class(), 5, "DES-ECB", 8},
        {TCipher_1DES::Class(), 16, "DES-ECB", 8},
        {TCipher_3DES::Class(), 24, "DES-EDE3-ECB", 24},
        {TCipher_3DES::Class(), 16, "DES-EDE3-ECB", 24},
        {TCipher_3DES::Class(), 11, "DES-EDE3-ECB", 24},
    };
    for (const auto& C : Cases) {
        for (unsigned Seed : {1u, 2u, 3u}) {
            std::string Key = Pattern(C.KeyLength, Seed * 100 + static_cast<unsigned>(C.KeyLength));
            std::string ReferenceKey = Key.substr(0, C.ReferenceKeyLength);
            ReferenceKey.resize(C.ReferenceKeyLength, '\0');
            std::string Expected = ReferenceECB(C.Reference, ReferenceKey, Data);
            ASSERT_EQ(Expected.size(), Data.size()) << C.Reference;
            std::string Coded = EncodeECB(C.Class, Key, Data);
            EXPECT_EQ(Coded, Expected) << C.Class->ClassName() << " key " << C.KeyLength;
            // Decoding the engine's own output with the same key must restore Data.
            EXPECT_EQ(EncodeECB(C.Class, Key, Coded, true), Data) << C.Class->ClassName();
        }
    }
}

TEST(BlockCiphers, RijndaelCbcAndCfb8EqualTheReferenceModes) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    struct {
        size_t KeyLength;
        const char* Cbc;
        const char* Cfb8;
    } Cases[] = {{16, "AES-128-CBC", "AES-128-CFB8"},
                 {24, "AES-192-CBC", "AES-192-CFB8"},
                 {32, "AES-256-CBC", "AES-256-CFB8"}};
    // The engine's CFB is compared with OpenSSL's 8-bit CFB, so the 37-byte case checks a length
    // that is not a multiple of the block size.
    for (const auto& C : Cases) {
        std::string Key = Pattern(C.KeyLength, 40);
        std::string IV = Pattern(16, 41);
        std::string Data = Pattern(80, 42);
        struct {
            TCipherMode Mode;
            const char* Reference;
            size_t Length;
        } Modes[] = {{TCipherMode::cmCBC, C.Cbc, 80},
                     {TCipherMode::cmCFB, C.Cfb8, 80},
                     {TCipherMode::cmCFB, C.Cfb8, 37}};
        for (const auto& M : Modes) {
            std::string Part = Data.substr(0, M.Length);
            TCipher_Rijndael Cipher;
            // A new cipher for each mode, keyed with the same IV, so each comparison starts from
            // the same feedback.
            Cipher.Init(Key.data(), static_cast<int32_t>(Key.size()), IV.data());
            Cipher.SetMode(M.Mode);
            std::string Coded(Part.size(), '\0');
            Cipher.EncodeBuffer(Part.data(), Coded.data(), static_cast<int32_t>(Part.size()));
            EXPECT_EQ(Coded, OpenSSLCipher(M.Reference, Key, IV, Part, true))
                << M.Reference << " " << M.Length;
        }
        // Whole chains are coded at once and decoding takes runs of blocks at a time: a page
        // and lengths around a run's end, into another buffer and in place, twice in a row (the
        // second message goes on from the first one's feedback).
        for (size_t Length : {16u, 528u, 2032u, 2064u, 4096u}) {
            const std::string Plain = Pattern(Length, 43);
            // Encoding Plain twice as one reference message gives the expected output of both
            // calls. Its second half is what the continued chain must produce on the second
            // message.
            const std::string Twice = OpenSSLCipher(C.Cbc, Key, IV, Plain + Plain, true);
            const std::string Coded = Twice.substr(0, Length);
            for (bool InPlace : {false, true}) {
                SCOPED_TRACE(std::string(C.Cbc) + " " + std::to_string(Length) +
                             (InPlace ? " in place" : ""));
                TCipher_Rijndael Encoder, Decoder;
                // Encoder and Decoder are separate objects, each keeping its own chaining state
                // across the two halves.
                for (TCipher* Cipher : std::initializer_list<TCipher*>{&Encoder, &Decoder}) {
                    Cipher->Init(Key.data(), static_cast<int32_t>(Key.size()), IV.data());
                    Cipher->SetMode(TCipherMode::cmCBC);
                }
                for (size_t Half : {0u, 1u}) {
                    // In place, Out starts as the plaintext and is coded over itself. Otherwise it
                    // is a separate zeroed buffer.
                    std::string Out = InPlace ? Plain : std::string(Length, '\0');
                    Encoder.EncodeBuffer(InPlace ? Out.data() : Plain.data(), Out.data(),
                                         static_cast<int32_t>(Length));
                    EXPECT_EQ(Out, Twice.substr(Half * Length, Length));
                    // The copy keeps the ciphertext, so the separate-buffer decode can read it
                    // after Out is cleared.
                    const std::string Cipher = Out;
                    if (!InPlace) Out.assign(Length, '\0');
                    Decoder.DecodeBuffer(InPlace ? Out.data() : Cipher.data(), Out.data(),
                                         static_cast<int32_t>(Length));
                    EXPECT_EQ(Out, Plain);
                }
            }
        }
    }
}

// Pins down the word exchange: each of the three 24-byte blocks must match the construction that
// exchanges only words 1 and 2. Each must also differ from the variant that moves words 3 and 4 as
// well.
TEST(BlockCiphers, EngineTripleDesEqualsItsConstructionFromSingleDes) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    for (unsigned Seed : {1u, 2u, 3u, 4u}) {
        std::string Key = Pattern(24, Seed);
        std::string Data = Pattern(72, Seed + 50);
        std::string Coded = EncodeECB(TCipher_3TDES::Class(), Key, Data);
        std::string Expected, Variant;
        for (size_t i = 0; i < Data.size(); i += 24) {
            Expected += Reference3TDES(Key, Data.substr(i, 24), false);
            Variant += Reference3TDES(Key, Data.substr(i, 24), true);
        }
        EXPECT_EQ(Coded, Expected) << "words 1 and 2 exchanged";
        for (size_t i = 0; i < Data.size(); i += 24)
            EXPECT_NE(Coded.substr(i, 24), Variant.substr(i, 24))
                << "words 3 and 4 stay where they are";
        EXPECT_EQ(EncodeECB(TCipher_3TDES::Class(), Key, Coded, true), Data);
    }
}

TEST(BlockCiphers, EngineTripleDesWithA16ByteKeyHasAZeroThirdKey) {
    std::string Key16 = Pattern(16, 8);
    // A 16-byte key must code exactly like the same key followed by eight zero bytes, for both the
    // 3TDES and 3DES classes.
    std::string Key24 = Key16 + std::string(8, '\0');
    std::string Data = Pattern(48, 9);
    EXPECT_EQ(EncodeECB(TCipher_3TDES::Class(), Key16, Data),
              EncodeECB(TCipher_3TDES::Class(), Key24, Data));
    EXPECT_EQ(EncodeECB(TCipher_3DES::Class(), Key16, Data),
              EncodeECB(TCipher_3DES::Class(), Key24, Data));
    // The password path: a RIPEMD-128 digest is such a 16-byte key.
    TCipher_3TDES Hashed;
    // InitKey hashes the password with RIPEMD-128, whose 16-byte digest is then taken with a zero
    // third key. Direct gets that digest padded by hand, and both objects use their own Vector().
    Hashed.SetHashClass(THash_RipeMD128::Class());
    Hashed.InitKey("password", Hashed.Vector());
    std::string Digest =
        THash_RipeMD128::Class()->CalcString("password", nullptr, 1) + std::string(8, '\0');
    TCipher_3TDES Direct;
    Direct.Init(Digest.data(), 24, Direct.Vector());
    std::string A(Data.size(), '\0'), B(Data.size(), '\0');
    Hashed.EncodeBuffer(Data.data(), A.data(), 48);
    Direct.EncodeBuffer(Data.data(), B.data(), 48);
    EXPECT_EQ(A, B);
}

TEST(BlockCiphers, TwofishAndSquareEqualTheReference) {
    QUORVANE_SKIP_WITHOUT_CRYPTOPP();
    std::string Data = Pattern(64, 31);
    struct {
        TCipherClass Class;
        size_t KeyLength, ReferenceKeyLength;
    } Cases[] = {{TCipher_Twofish::Class(), 16, 16}, {TCipher_Twofish::Class(), 24, 24},
                 {TCipher_Twofish::Class(), 32, 32}, {TCipher_Twofish::Class(), 20, 32},
                 {TCipher_Twofish::Class(), 8, 32},  {TCipher_Square::Class(), 16, 16},
                 {TCipher_Square::Class(), 10, 16},  {TCipher_Square::Class(), 30, 16}};
    for (const auto& C : Cases) {
        for (unsigned Seed : {1u, 2u, 3u}) {
            std::string Key = Pattern(C.KeyLength, Seed * 10 + static_cast<unsigned>(C.KeyLength));
            std::string ReferenceKey = Key.substr(0, C.ReferenceKeyLength);
            ReferenceKey.resize(C.ReferenceKeyLength, '\0');
            std::string Expected =
                CryptoPPBlocks(C.Class == TCipher_Twofish::Class() ? TCryptoPPCipher::Twofish
                                                                   : TCryptoPPCipher::Square,
                               ReferenceKey, Data);
            std::string Coded = EncodeECB(C.Class, Key, Data);
            EXPECT_EQ(Coded, Expected) << C.Class->ClassName() << " key " << C.KeyLength;
            EXPECT_EQ(EncodeECB(C.Class, Key, Coded, true), Data);
        }
    }
}

TEST(BlockCiphers, PasswordKeysRoundTripInEveryModeAtAnyLength) {
    // Every class runs through two hash classes, four modes and five lengths. The lengths 1, 7 and
    // 50 are multiples of no block size here.
    for (TCipherClass Class : AllCiphers) {
        for (THashClass Hash : {THash_RipeMD128::Class(), THash_RipeMD256::Class()}) {
            for (TCipherMode Mode :
                 {TCipherMode::cmCTS, TCipherMode::cmCBC, TCipherMode::cmCFB, TCipherMode::cmOFB}) {
                for (size_t Len : {1, 7, 24, 50, 4056}) {
                    std::string Data = Pattern(Len, static_cast<unsigned>(Len));
                    std::string Buffer = Data;
                    // As page encryption does it: a fresh object per buffer and direction.
                    TProtectionRef<TCipher> Enc = Class->Create("hotel password");
                    Enc->SetHashClass(Hash);
                    Enc->InitKey("hotel password", Enc->Vector());
                    Enc->SetMode(Mode);
                    Enc->EncodeBuffer(Buffer.data(), Buffer.data(), static_cast<int32_t>(Len));
                    // Outputs of 7 bytes or more must differ from their input. The 1-byte case is
                    // not checked for change.
                    if (Len >= 7) {
                        EXPECT_NE(Buffer, Data);
                    }
                    TProtectionRef<TCipher> Dec = Class->Create();
                    Dec->SetHashClass(Hash);
                    Dec->InitKey("hotel password", Dec->Vector());
                    Dec->SetMode(Mode);
                    Dec->DecodeBuffer(Buffer.data(), Buffer.data(), static_cast<int32_t>(Len));
                    EXPECT_EQ(Buffer, Data)
                        << Class->ClassName() << " mode " << int(Mode) << " length " << Len;
                }
            }
        }
    }
}

TEST(BlockCiphers, AnotherPasswordGivesOtherBytes) {
    for (TCipherClass Class : AllCiphers) {
        std::string Data = Pattern(48, 2);
        std::string A = Data, B = Data;
        // Create with a password keys the object at once, so EncodeBuffer runs without InitKey.
        // Two passwords must give different bytes for each class.
        Class->Create("one")->EncodeBuffer(A.data(), A.data(), 48);
        Class->Create("two")->EncodeBuffer(B.data(), B.data(), 48);
        EXPECT_NE(A, B) << Class->ClassName();
    }
}

TEST(BlockCiphers, AWipedCipherCodesNoBlock) {
    for (TCipherClass Class : AllCiphers) {
        TProtectionRef<TCipher> C = Class->Create("key");
        // After Protect, both block calls must raise the class's "not initialized" text, and the
        // block must keep its original bytes.
        C->Protect();
        std::vector<uint8_t> Block(static_cast<size_t>(C->BufSize()), 0x11);
        EXPECT_EQ(MessageOf([&] { C->EncodeBlock(Block.data()); }),
                  std::string(Class->ClassName()) +
                      " is not initialized call Init() or InitKey() before.");
        EXPECT_EQ(MessageOf([&] { C->DecodeBlock(Block.data()); }),
                  std::string(Class->ClassName()) +
                      " is not initialized call Init() or InitKey() before.");
        EXPECT_EQ(Block, std::vector<uint8_t>(Block.size(), 0x11));
    }
}

TEST(BlockCiphers, TheCipherListStartsWithRijndael) {
    std::vector<TCipherListEntry>& List = CipherClassList();
    ASSERT_FALSE(List.empty());
    EXPECT_EQ(List.front().Text, "Rijndael=");
    EXPECT_EQ(List.front().Class, TCipher_Rijndael::Class());
    // Registering Rijndael again returns true but adds no second entry, and its text and front
    // place stay unchanged.
    EXPECT_TRUE(RegisterCipherClass(TCipher_Rijndael::Class(), "", ""));
    EXPECT_EQ(List.front().Text, "Rijndael=");
    EXPECT_EQ(std::count_if(
                  List.begin(), List.end(),
                  [](const TCipherListEntry& E) { return E.Class == TCipher_Rijndael::Class(); }),
              1);
}
