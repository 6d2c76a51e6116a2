/*
 * Exercises the block-cipher framework through a small test cipher and, where the reference
 * library is present, through AES. A test cipher supplies only key setup and the per-block
 * transform, while the framework's EncodeBuffer and DecodeBuffer run the chaining modes around it.
 * The Feedback state carries over between calls until Done resets it to the Vector, so several
 * calls continue one message. Coding needs keying first, through Init, InitKey or a constructor
 * password, and InitKey runs the password through the chosen hash class. Protect wipes the key
 * state, and class-level routines and a global registration list are checked as well.
 */
#include "engine/storage/codecs/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec_test_helpers.h"
#include "error_text.h"
#include "reference_crypto.h"

namespace {

// Returns the ErrorCode of an ECipherException thrown by Action, or 0 when Action returns
// normally; any other exception passes through to the test.
int32_t CipherErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ECipherException& E) {
        return E.ErrorCode;
    }
    return 0;
}

// A small block cipher for the framework's tests: 16-byte blocks, a 16-byte key kept in the
// key-schedule area, four rounds of key addition, a running sum and a byte rotation.
class TCipher_Test : public TCipher {
public:
    static constexpr const char* StaticClassName = "TCipher_Test";
    // ClassLevelRoutinesAndTheCipherList reads both MaxKeySize and BufSize as 16 from these sizes.
    static TCipherSizes GetCipherSizes() { return {16, 16, 16}; }
    // Throws so the class-level TestVector call can be seen passing the subclass's message
    // through.
    static void TestVector() { throw Exception("no vectors"); }
    // With the default empty password the object stays uninitialized, as
    // NothingCodesBeforeAKeyIsSet expects; a password keys it the same way as InitKey with no
    // vector.
    explicit TCipher_Test(const std::string& Password = "", TProtection* AProtection = nullptr)
        : TCipher(GetCipherSizes(), AProtection) {
        InitPassword(Password);
    }
    // Lets a subclass supply its own sizes without keying anything.
    explicit TCipher_Test(const TCipherSizes& Sizes) : TCipher(Sizes, nullptr) {}
    const char* ClassName() const override { return StaticClassName; }

    // StartInit returns the length actually used: a 40-byte key gives 16 and a size of -3 gives 0.
    // Only that many bytes are copied into the User area, which serves as this cipher's key
    // schedule. LastKeySize records the length so tests can see how much of a key or digest
    // arrived.
    void Init(const void* Key, int32_t Size, const void* IVector) override {
        LastKeySize = StartInit(Size);
        std::memcpy(User(), Key, static_cast<size_t>(LastKeySize));
        FinishInit(IVector);
    }
    // Each of the four rounds XORs byte i with key byte (i + r) mod 16 and adds a constant that
    // depends on round and position. A running sum then makes each byte depend on all bytes before
    // it. Last, the block rotates left by one byte, and the byte moved to the end is bit-rotated
    // left by 3. All arithmetic wraps modulo 256.
    void EncodeBlock(uint8_t* b) override {
        const uint8_t* K = User();
        for (int r = 0; r < 4; ++r) {
            for (int i = 0; i < 16; ++i)
                b[i] = static_cast<uint8_t>((b[i] ^ K[(i + r) % 16]) + 0x3B * r + i);
            for (int i = 1; i < 16; ++i) b[i] = static_cast<uint8_t>(b[i] + b[i - 1]);
            uint8_t First = b[0];
            std::memmove(b, b + 1, 15);
            b[15] = static_cast<uint8_t>((First << 3) | (First >> 5));
        }
    }
    // Undoes the rounds from the last to the first, and the steps inside each round in reverse
    // order: the byte rotation right with a right bit-rotation by 3, then the running sum, then
    // the constant and the key.
    void DecodeBlock(uint8_t* b) override {
        const uint8_t* K = User();
        for (int r = 3; r >= 0; --r) {
            uint8_t Last = b[15];
            std::memmove(b + 1, b, 15);
            b[0] = static_cast<uint8_t>((Last >> 3) | (Last << 5));
            // This runs from the top down so that b[i - 1] still holds its summed value when b[i]
            // is reduced; going upward would subtract values already restored.
            for (int i = 15; i >= 1; --i) b[i] = static_cast<uint8_t>(b[i] - b[i - 1]);
            for (int i = 0; i < 16; ++i)
                b[i] = static_cast<uint8_t>((b[i] - 0x3B * r - i) ^ K[(i + r) % 16]);
        }
    }
    // The function-local static gives one class object per program, and its address is the handle
    // that the registration list and the equality checks compare.
    static TCipherClass Class() {
        static const TCipherClassOf<TCipher_Test> Info;
        return &Info;
    }
    // Exposes the protected key area so the Protect test can see that it is zeroed.
    uint8_t* UserArea() const { return User(); }

    // Stays -1 until Init runs.
    int32_t LastKeySize = -1;
};

// The same cipher with a 24-byte key size, to see how much of a digest reaches Init.
class TCipher_WideKey : public TCipher_Test {
public:
    static constexpr const char* StaticClassName = "TCipher_WideKey";
    // 24 lies between a 16-byte and a 32-byte digest, so both a short digest and a clipped one can
    // be observed.
    static TCipherSizes GetCipherSizes() { return {16, 24, 24}; }
    TCipher_WideKey() : TCipher_Test(GetCipherSizes()) {}
    const char* ClassName() const override { return StaticClassName; }
};

// Every call builds a fresh cipher with the same key and IV, so an encoder and a decoder made here
// start from identical state.
std::unique_ptr<TCipher_Test> NewCipher(TCipherMode Mode,
                                        const std::string& Key = "0123456789abcdef",
                                        const std::string& IV = "IV-IV-IV-IV-IV-!") {
    auto C = std::make_unique<TCipher_Test>();
    C->Init(Key.data(), static_cast<int32_t>(Key.size()), IV.data());
    C->SetMode(Mode);
    return C;
}

// The output is as long as the input. The MAC modes leave it as filled, which here means zero
// bytes.
std::string Encode(TCipher& C, const std::string& Data) {
    std::string Out(Data.size(), '\0');
    C.EncodeBuffer(Data.data(), Out.data(), static_cast<int32_t>(Data.size()));
    return Out;
}

std::string Decode(TCipher& C, const std::string& Data) {
    std::string Out(Data.size(), '\0');
    C.DecodeBuffer(Data.data(), Out.data(), static_cast<int32_t>(Data.size()));
    return Out;
}

// The modes that take any length, including a tail shorter than one block.
const TCipherMode StreamModes[] = {TCipherMode::cmCTS, TCipherMode::cmCBC, TCipherMode::cmCFB,
                                   TCipherMode::cmOFB};

}  // namespace

TEST(Cipher, NothingCodesBeforeAKeyIsSet) {
    TCipher_Test C;
    EXPECT_FALSE(C.Initialized());
    std::string Data = "abc";
    EXPECT_EQ(CipherErrorOf([&] { C.EncodeBuffer(Data.data(), Data.data(), 3); }),
              CipherErrorNotInitialized);
    EXPECT_EQ(CipherErrorOf([&] { C.DecodeBuffer(Data.data(), Data.data(), 3); }),
              CipherErrorNotInitialized);
    EXPECT_EQ(CipherErrorOf([&] { C.CodeBuffer(Data.data(), 3, TPAction::paEncode); }),
              CipherErrorNotInitialized);
    EXPECT_EQ(MessageOf([&] { C.EncodeBuffer(Data.data(), Data.data(), 3); }),
              "TCipher_Test is not initialized call Init() or InitKey() before.");
    EXPECT_EQ(Data, "abc");
}

// The cipher's own small code travels beside the engine's native code: one catch of the
// engine's error sees a cipher's failure too.
TEST(Cipher, ErrorsAreEngineErrorsWithTheirNativeCodes) {
    TCipher_Test C;
    std::string Data = "abc";
    try {
        C.EncodeBuffer(Data.data(), Data.data(), 3);
        ADD_FAILURE() << "nothing raised";
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, ecCipherNotInitialized);
        EXPECT_STREQ(E.ClassName(), "ECipherException");
        EXPECT_EQ(dynamic_cast<const ECipherException&>(E).ErrorCode, CipherErrorNotInitialized);
    }
}

TEST(Cipher, StreamModesRoundTripAtAnyLength) {
    for (TCipherMode Mode : StreamModes) {
        // The lengths straddle block edges: empty, under one block, exact multiples of 16, one
        // byte over, and long odd sizes.
        for (size_t Len : {0, 1, 4, 15, 16, 17, 20, 31, 32, 33, 47, 100, 520, 2061}) {
            std::string Data = Pattern(Len, static_cast<unsigned>(Len));
            auto Enc = NewCipher(Mode);
            std::string Coded = Encode(*Enc, Data);
            // An empty input codes to empty, and a very short output could equal its input by
            // chance, so the difference is only checked from 4 bytes up.
            if (Len >= 4) {
                EXPECT_NE(Coded, Data);
            }
            auto Dec = NewCipher(Mode);
            EXPECT_EQ(Decode(*Dec, Coded), Data) << int(Mode) << " " << Len;
            // In place as well.
            auto InPlace = NewCipher(Mode);
            std::string Buffer = Coded;
            // Source and destination are the same buffer here.
            InPlace->DecodeBuffer(Buffer.data(), Buffer.data(), static_cast<int32_t>(Len));
            EXPECT_EQ(Buffer, Data);
        }
    }
}

TEST(Cipher, EcbRoundTripsWholeBlocksAndRefusesATail) {
    std::string Data = Pattern(48);
    auto Enc = NewCipher(TCipherMode::cmECB);
    std::string Coded = Encode(*Enc, Data);
    // ECB codes every block on its own, so the block at offset 32 equals that block coded alone by
    // a fresh cipher.
    EXPECT_EQ(Coded.substr(0, 16), Encode(*NewCipher(TCipherMode::cmECB), Data.substr(0, 16)));
    EXPECT_EQ(Coded.substr(32, 16), Encode(*NewCipher(TCipherMode::cmECB), Data.substr(32, 16)))
        << "each block alone";
    EXPECT_EQ(Decode(*NewCipher(TCipherMode::cmECB), Coded), Data);
    // A tail could never be decoded again: nothing is coded and the error has its own code.
    std::string Tail = Pattern(20);
    std::string Out(20, 'x');
    auto C = NewCipher(TCipherMode::cmECB);
    EXPECT_EQ(CipherErrorOf([&] { C->EncodeBuffer(Tail.data(), Out.data(), 20); }),
              CipherErrorECBTail);
    EXPECT_EQ(CipherErrorOf([&] { C->DecodeBuffer(Tail.data(), Out.data(), 20); }),
              CipherErrorECBTail);
    // The tail check fires before anything is written, so Out keeps its filler.
    EXPECT_EQ(Out, std::string(20, 'x'));
    EXPECT_EQ(MessageOf([&] { C->EncodeBuffer(Tail.data(), Out.data(), 4); }),
              "TCipher_Test in ECB mode codes whole blocks only: 4 bytes are not a multiple of the "
              "block size 16.");
}

TEST(Cipher, CtsCodesWholeBlocksAndXorsTheTail) {
    std::string Data = Pattern(20, 3);
    std::string IV = "IV-IV-IV-IV-IV-!";
    std::string Coded = Encode(*NewCipher(TCipherMode::cmCTS), Data);
    // By hand: Y := E(X xor F); F := Y xor F; tail := X xor E(F).
    auto Raw = NewCipher(TCipherMode::cmECB);
    uint8_t Block[16], F[16];
    std::memcpy(F, IV.data(), 16);
    XORBuffers(Data.data(), F, 16, Block);
    // This is Y = E(X xor F) for the one whole block of the 20 input bytes.
    Raw->EncodeBlock(Block);
    EXPECT_EQ(Coded.substr(0, 16), Bytes(Block, 16));
    // The feedback becomes Y xor F rather than Y alone.
    XORBuffers(Block, F, 16, F);
    // The 4-byte tail uses the encryption of the updated feedback as a key stream, so the output
    // stays 20 bytes long.
    Raw->EncodeBlock(F);
    std::string Tail(4, '\0');
    XORBuffers(Data.data() + 16, F, 4, Tail.data());
    EXPECT_EQ(Coded.substr(16), Tail);
}

TEST(Cipher, PiecesContinueOneMessageUntilDone) {
    std::string Data = Pattern(96, 4);
    for (TCipherMode Mode : {TCipherMode::cmCTS, TCipherMode::cmCBC, TCipherMode::cmCFB,
                             TCipherMode::cmOFB, TCipherMode::cmECB}) {
        std::string Whole = Encode(*NewCipher(Mode), Data);
        bool ByteModes = Mode == TCipherMode::cmCFB || Mode == TCipherMode::cmOFB;
        // CFB and OFB accept any piece length. The other modes get whole-block pieces, which the
        // ECB tail rule requires. Both lists add up to 96.
        std::vector<size_t> Pieces = ByteModes ? std::vector<size_t>{1, 5, 13, 16, 7, 30, 24}
                                               : std::vector<size_t>{16, 32, 16, 32};
        auto C = NewCipher(Mode);
        std::string Joined;
        size_t Offset = 0;
        for (size_t n : Pieces) {
            Joined += Encode(*C, Data.substr(Offset, n));
            Offset += n;
        }
        ASSERT_EQ(Offset, Data.size());
        EXPECT_EQ(Joined, Whole) << int(Mode);
        // Decoding in pieces as well.
        auto D = NewCipher(Mode);
        std::string Back;
        Offset = 0;
        for (size_t n : Pieces) {
            Back += Decode(*D, Whole.substr(Offset, n));
            Offset += n;
        }
        EXPECT_EQ(Back, Data) << int(Mode);
    }
    // Done between two halves starts a new message.
    auto C = NewCipher(TCipherMode::cmCBC);
    std::string First = Encode(*C, Data.substr(0, 32));
    // Done puts the feedback back to the vector, so the second half starts like a fresh message
    // instead of chaining from the last block of First.
    C->Done();
    std::string Second = Encode(*C, Data.substr(32, 32));
    EXPECT_EQ(First, Encode(*NewCipher(TCipherMode::cmCBC), Data.substr(0, 32)));
    EXPECT_NE(First + Second, Encode(*NewCipher(TCipherMode::cmCBC), Data.substr(0, 64)));
    EXPECT_EQ(Second, Encode(*NewCipher(TCipherMode::cmCBC), Data.substr(32, 32)));
}

TEST(Cipher, MacModesWriteNothingAndAgreeOnBothSides) {
    struct {
        TCipherMode Mac, Matching;
    } Cases[] = {{TCipherMode::cmCTSMAC, TCipherMode::cmCTS},
                 {TCipherMode::cmCBCMAC, TCipherMode::cmCBC},
                 {TCipherMode::cmCFBMAC, TCipherMode::cmCFB}};
    for (const auto& C : Cases) {
        for (size_t Len : {16, 37, 64}) {
            std::string Data = Pattern(Len, 5);
            std::string Out(Len, 'z');
            auto Enc = NewCipher(C.Mac);
            // A MAC mode runs the data through the chaining but writes nothing to Dest; the result
            // is read from Feedback.
            Enc->EncodeBuffer(Data.data(), Out.data(), static_cast<int32_t>(Len));
            EXPECT_EQ(Out, std::string(Len, 'z')) << "Dest untouched";
            std::string Mac = Bytes(Enc->Feedback(), 16);
            auto Dec = NewCipher(C.Mac);
            // Decoding in MAC mode over the same plaintext ends in the same feedback, so both
            // sides compute the same MAC from the plaintext.
            Dec->DecodeBuffer(Data.data(), Out.data(), static_cast<int32_t>(Len));
            EXPECT_EQ(Out, std::string(Len, 'z'));
            EXPECT_EQ(Bytes(Dec->Feedback(), 16), Mac) << "the same MAC on decoding";
            // The MAC is the chaining state its encoding mode reaches over the same data.
            auto Plain = NewCipher(C.Matching);
            Encode(*Plain, Data);
            EXPECT_EQ(Bytes(Plain->Feedback(), 16), Mac) << int(C.Mac) << " " << Len;
            EXPECT_NE(Mac, "IV-IV-IV-IV-IV-!");
            Enc->Done();
            EXPECT_EQ(Bytes(Enc->Feedback(), 16), "IV-IV-IV-IV-IV-!")
                << "Done starts a new message";
        }
    }
    // The whole-block CBC MAC is the last block of the CBC encoding.
    std::string Data = Pattern(64, 6);
    auto Mac = NewCipher(TCipherMode::cmCBCMAC);
    Encode(*Mac, Data);
    // For 64 bytes, the CBC feedback after the fourth block is that block's ciphertext, which is
    // bytes 48 to 63 of the CBC output.
    EXPECT_EQ(Bytes(Mac->Feedback(), 16), Encode(*NewCipher(TCipherMode::cmCBC), Data).substr(48));
}

TEST(Cipher, AModeAboveSevenCodesNothing) {
    // This mode value is past the named ones. Neither call throws, and Out keeps its filler.
    auto C = NewCipher(static_cast<TCipherMode>(8));
    std::string Data = Pattern(32);
    std::string Out(32, 'q');
    C->EncodeBuffer(Data.data(), Out.data(), 32);
    C->DecodeBuffer(Data.data(), Out.data(), 32);
    EXPECT_EQ(Out, std::string(32, 'q'));
}

TEST(Cipher, KeysAreCutToTheKeySize) {
    std::string Long = Pattern(40, 8);
    auto A = NewCipher(TCipherMode::cmCBC, Long);
    auto B = NewCipher(TCipherMode::cmCBC, Long.substr(0, 16));
    // The 40-byte key is clipped to the 16-byte key size, so A and B hold the same key.
    EXPECT_EQ(A->LastKeySize, 16);
    std::string Data = Pattern(32);
    EXPECT_EQ(Encode(*A, Data), Encode(*B, Data));
    TCipher_Test C;
    // A negative size is treated as 0: no key byte is copied, yet the cipher still counts as
    // initialized.
    C.Init(Long.data(), -3, nullptr);
    EXPECT_EQ(C.LastKeySize, 0) << "a negative size counts as 0";
    EXPECT_TRUE(C.Initialized());
}

TEST(Cipher, InitKeyHashesThePasswordAndUsesTheWipedVector) {
    TCipher_Test C;
    C.SetHashClass(THash_RipeMD128::Class());
    // The cipher's own Vector is passed. On a new object it holds the wiped pattern of sixteen
    // 0xFF bytes.
    C.InitKey("secret", C.Vector());
    EXPECT_TRUE(C.HasHashKey());
    EXPECT_TRUE(C.Initialized());
    std::string Wiped = Bytes(C.Vector(), 16);
    EXPECT_EQ(Wiped, std::string(16, '\xFF')) << "the engine's vector is what wiping leaves";
    EXPECT_EQ(Bytes(C.Feedback(), 16), Wiped);

    // The same by hand: the digest of the password is the key.
    std::string Digest = THash_RipeMD128::Class()->CalcString("secret", nullptr, 1);
    TCipher_Test Manual;
    Manual.Init(Digest.data(), 16, Wiped.data());
    EXPECT_FALSE(Manual.HasHashKey());
    std::string Data = Pattern(50, 9);
    EXPECT_EQ(Encode(C, Data), Encode(Manual, Data));
    EXPECT_NE(Bytes(C.Hash()->DigestKey(), 16), Digest) << "the hash object keeps no plain digest";

    // Without a vector the wiped vector is encrypted with the new key.
    TCipher_Test NoVector;
    NoVector.SetHashClass(THash_RipeMD128::Class());
    // With no vector, the wiped pattern is encrypted under the new key and becomes the vector,
    // which the next lines rebuild by hand.
    NoVector.InitKey("secret", nullptr);
    uint8_t Expected[16];
    std::memset(Expected, 0xFF, 16);
    Manual.EncodeBlock(Expected);
    EXPECT_EQ(Bytes(NoVector.Vector(), 16), Bytes(Expected, 16));

    // A password given to the constructor is the same as InitKey without a vector.
    TCipher_Test Created("secret");
    TCipher_Test Later;
    Later.InitKey("secret", nullptr);
    EXPECT_EQ(Encode(Created, Data), Encode(Later, Data));
    EXPECT_TRUE(Created.HasHashKey());
}

TEST(Cipher, InitKeyPassesAtMostTheKeySize) {
    TCipher_WideKey Wide;
    Wide.SetHashClass(THash_RipeMD128::Class());
    Wide.InitKey("pw", nullptr);
    // RipeMD128 yields 16 bytes, fewer than the 24-byte key size, so all 16 pass; RipeMD256 yields
    // 32, which are clipped to 24.
    EXPECT_EQ(Wide.LastKeySize, 16) << "a 16-byte digest on a 24-byte key";
    Wide.SetHashClass(THash_RipeMD256::Class());
    Wide.InitKey("pw", nullptr);
    EXPECT_EQ(Wide.LastKeySize, 24);
    // In ECB mode a digest that is not a whole number of blocks is still scrambled.
    TCipher_Test Ecb;
    Ecb.SetMode(TCipherMode::cmECB);
    Ecb.SetHashClass(THash_MD4::Class());
    // Only checks that InitKey completes and keys the cipher in ECB mode, with no tail error
    // escaping.
    Ecb.InitKey("pw", nullptr);
    EXPECT_TRUE(Ecb.HasHashKey());
}

TEST(Cipher, HashClassAndHashObject) {
    TCipher_Test C;
    // RipeMD256 is the default. Hash() returns the same object on repeated calls, SetHashClass
    // switches it to the new class, and nullptr restores the default.
    EXPECT_EQ(C.HashClass(), THash_RipeMD256::Class());
    THash* First = C.Hash();
    EXPECT_EQ(First->DigestKeySize(), 32);
    EXPECT_EQ(C.Hash(), First) << "kept";
    C.SetHashClass(THash_RipeMD128::Class());
    EXPECT_EQ(C.Hash()->DigestKeySize(), 16);
    C.SetHashClass(nullptr);
    EXPECT_EQ(C.HashClass(), THash_RipeMD256::Class());
    EXPECT_EQ(C.Hash()->DigestKeySize(), 32);
}

TEST(Cipher, ProtectWipesTheKeyState) {
    auto C = NewCipher(TCipherMode::cmCBC);
    Encode(*C, Pattern(40));
    // After Protect the cipher is uninitialized, Vector and Feedback are set to 0xFF, and the key
    // area is zeroed.
    C->Protect();
    EXPECT_FALSE(C->Initialized());
    EXPECT_EQ(Bytes(C->Vector(), 16), std::string(16, '\xFF'));
    EXPECT_EQ(Bytes(C->Feedback(), 16), std::string(16, '\xFF'));
    EXPECT_EQ(Bytes(C->UserArea(), 16), std::string(16, '\0'));
}

TEST(Cipher, CodecHooksEndTheMessageAndRoundTrip) {
    auto C = NewCipher(TCipherMode::cmCBC);
    std::string Data = Pattern(40, 10);
    std::string Buffer = Data;
    Encode(*C, "something first");  // the chain's start ends this message
    // CodeBuffer codes in place and returns the size. Its result equals a fresh cipher's encoding,
    // so it starts a new message whatever state earlier calls left behind.
    EXPECT_EQ(C->CodeBuffer(Buffer.data(), 40, TPAction::paEncode), 40);
    EXPECT_EQ(Buffer, Encode(*NewCipher(TCipherMode::cmCBC), Data));
    C->CodeBuffer(Buffer.data(), 40, TPAction::paDecode);
    EXPECT_EQ(Buffer, Data);
    // CodeString encodes and then formats the bytes as text, and decoding parses that text back.
    std::string Text = C->CodeString("Hello, ciphers", TPAction::paEncode);
    EXPECT_EQ(C->CodeString(Text, TPAction::paDecode), "Hello, ciphers");
    // Wiping is not among the actions this class codes, so it raises the message shown.
    EXPECT_EQ(MessageOf([&] { C->CodeBuffer(Buffer.data(), 40, TPAction::paWipe); }),
              "Not implemented 12");
    // With an action mask holding only decode, an encode request leaves the buffer unchanged and
    // raises nothing.
    C->SetActions(PActionBit(TPAction::paDecode));
    C->CodeBuffer(Buffer.data(), 40, TPAction::paEncode);
    EXPECT_EQ(Buffer, Data) << "encoding is not among the object's actions";
}

TEST(Cipher, ClassLevelRoutinesAndTheCipherList) {
    TCipherClass Class = TCipher_Test::Class();
    EXPECT_EQ(Class->MaxKeySize(), 16);
    EXPECT_EQ(Class->GetCipherSizes().BufSize, 16);
    EXPECT_EQ(MessageOf([&] { Class->SelfTest(); }), "Not implemented 14");
    EXPECT_EQ(MessageOf([&] { Class->TestVector(); }), "no vectors");
    // Create keys the new, reference-counted cipher from the password through the hash.
    TProtectionRef<TCipher> Made = Class->Create("pw");
    EXPECT_TRUE(Made->HasHashKey());

    size_t Before = CipherClassList().size();
    // A null class is refused.
    EXPECT_FALSE(RegisterCipherClass(nullptr, "x", "y"));
    // A blank name is replaced by the class name without its TCipher_ prefix, and the entry text
    // is Name=Description.
    EXPECT_TRUE(RegisterCipherClass(Class, "  ", "first"));
    ASSERT_EQ(CipherClassList().size(), Before + 1);
    EXPECT_EQ(CipherClassList().back().Text, "Test=first");
    EXPECT_EQ(CipherClassList().back().Class, Class);
    // Registering a class that is already listed replaces its entry instead of adding another.
    EXPECT_TRUE(RegisterCipherClass(Class, "Mine", "second"));
    ASSERT_EQ(CipherClassList().size(), Before + 1) << "the same class is replaced";
    EXPECT_EQ(CipherClassList().back().Text, "Mine=second");
    // Removes the test entry so the global list is as it was for other tests.
    CipherClassList().pop_back();
}

namespace {

// AES through the reference library, as a block cipher of the framework: the modes are then
// compared with the reference's own modes.
class TCipher_ReferenceAES : public TCipher {
public:
    static constexpr const char* StaticClassName = "TCipher_ReferenceAES";
    // Allows keys of up to 32 bytes.
    static TCipherSizes GetCipherSizes() { return {16, 32, 0}; }
    TCipher_ReferenceAES() : TCipher(GetCipherSizes(), nullptr) {}
    void Init(const void* Key, int32_t Size, const void* IVector) override {
        Size = StartInit(Size);
        FKey.assign(static_cast<const char*>(Key), static_cast<size_t>(Size));
        // The key is zero-padded to 16, 24 or 32 bytes, and that length picks the reference AES
        // variant.
        FKey.resize(Size <= 16 ? 16 : Size <= 24 ? 24 : 32, '\0');
        FReference = FKey.size() == 16   ? "AES-128-ECB"
                     : FKey.size() == 24 ? "AES-192-ECB"
                                         : "AES-256-ECB";
        FinishInit(IVector);
    }
    void EncodeBlock(uint8_t* Block) override { CodeBlock(Block, true); }
    void DecodeBlock(uint8_t* Block) override { CodeBlock(Block, false); }
    std::string FKey;

private:
    // Each block goes through the reference's single-block ECB with an empty IV, so all chaining
    // comes from the framework and can be compared with the reference's own modes.
    void CodeBlock(uint8_t* Block, bool Encrypt) {
        const std::string Coded = OpenSSLCipher(
            FReference, FKey, "", std::string(reinterpret_cast<const char*>(Block), 16), Encrypt);
        std::memcpy(Block, Coded.data(), 16);
    }
    std::string FReference;
};

}  // namespace

TEST(Cipher, CbcAndCfb8EqualTheReferenceModes) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    struct {
        size_t KeyLen;
        const char* Cbc;
        const char* Cfb8;
    } Cases[] = {{16, "AES-128-CBC", "AES-128-CFB8"}, {32, "AES-256-CBC", "AES-256-CFB8"}};
    for (const auto& C : Cases) {
        std::string Key = Pattern(C.KeyLen, 11);
        std::string IV = Pattern(16, 12);
        for (size_t Len : {16, 64, 160}) {
            std::string Data = Pattern(Len, 13);
            TCipher_ReferenceAES Cbc;
            Cbc.Init(Key.data(), static_cast<int32_t>(Key.size()), IV.data());
            Cbc.SetMode(TCipherMode::cmCBC);
            std::string Coded = Encode(Cbc, Data);
            EXPECT_EQ(Coded, OpenSSLCipher(C.Cbc, Key, IV, Data, true)) << C.KeyLen << " " << Len;
            // Done returns the feedback to the IV, so the same object can decode the message it
            // just encoded.
            Cbc.Done();
            EXPECT_EQ(Decode(Cbc, Coded), Data);
            // CFB runs at the full length and at 5 bytes less, e.g. 11 bytes for 16, and has to
            // match the reference's byte-wise CFB8 at both.
            for (size_t CfbLen : {Len, Len - 5}) {
                std::string Part = Data.substr(0, CfbLen);
                TCipher_ReferenceAES Cfb;
                Cfb.Init(Key.data(), static_cast<int32_t>(Key.size()), IV.data());
                Cfb.SetMode(TCipherMode::cmCFB);
                std::string Stream = Encode(Cfb, Part);
                EXPECT_EQ(Stream, OpenSSLCipher(C.Cfb8, Key, IV, Part, true))
                    << C.KeyLen << " " << CfbLen;
                Cfb.Done();
                EXPECT_EQ(Decode(Cfb, Stream), Part);
            }
        }
    }
}
