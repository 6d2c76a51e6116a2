/*
 * Checks the MD4, RIPEMD-128 and RIPEMD-256 hash classes against published digests and against
 * OpenSSL and Crypto++ across block boundaries. It also checks that data fed in many calls hashes
 * the same as data fed in one. A hash is driven as Init, any number of Calc calls, then Done,
 * after which DigestKey holds DigestKeySize bytes. Further tests cover the class-level helpers
 * that hash a string, buffer, stream or file and answer raw or formatted bytes, and the codec
 * actions that use the digest as a keystream or as replacement bytes. The last test checks that
 * the digest is wiped when an object is destroyed.
 */
#include "engine/storage/codecs/hashes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "codec_test_helpers.h"
#include "engine/storage/core/streams.h"
#include "error_text.h"
#include "hex.h"
#include "reference_crypto.h"
#include "temp_dir.h"

namespace {

// Reads the bytes the digest area holds; the tests call it after Done.
std::string DigestOf(THash& Hash) {
    return std::string(reinterpret_cast<const char*>(Hash.DigestKey()),
                       static_cast<size_t>(Hash.DigestKeySize()));
}

// One-shot hash: a fresh object from the class, then Init, one Calc over all of Data, and Done.
std::string Digest(THashClass Class, const std::string& Data) {
    TProtectionRef<THash> Hash = Class->Create();
    Hash->Init();
    Hash->Calc(Data.data(), static_cast<int32_t>(Data.size()));
    Hash->Done();
    return DigestOf(*Hash);
}

// Lengths on both sides of the 64-byte block and its length field.
const size_t BoundaryLengths[] = {0,   1,   55,  56,  57,  63,   64,  65,
                                  119, 120, 127, 128, 129, 1000, 4097};

// The three classes that each generic test loops over.
const THashClass AllHashes[] = {THash_MD4::Class(), THash_RipeMD128::Class(),
                                THash_RipeMD256::Class()};

}  // namespace

TEST(Hashes, PublishedValues) {
    struct {
        THashClass Class;
        std::string Data, Hex;
    } Cases[] = {
        {THash_MD4::Class(), "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {THash_MD4::Class(), "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {THash_MD4::Class(), "message digest", "d9130a8164549fe818874806e1c7014b"},
        {THash_RipeMD128::Class(), "", "cdf26213a150dc3ecb610f18f6b38b46"},
        {THash_RipeMD128::Class(), "abc", "c14a12199c66e4ba84636b0f69144c77"},
        {THash_RipeMD128::Class(), "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
        {THash_RipeMD256::Class(), "",
         "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {THash_RipeMD256::Class(), "abc",
         "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Hex(Digest(C.Class, C.Data)), C.Hex) << C.Class->ClassName() << " " << C.Data;
}

TEST(Hashes, MD4EqualsOpenSSLAcrossBlockBoundaries) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    for (size_t Len : BoundaryLengths) {
        std::string Data = Pattern(Len, static_cast<unsigned>(Len));
        EXPECT_EQ(Hex(Digest(THash_MD4::Class(), Data)), Hex(OpenSSLDigest("MD4", Data))) << Len;
    }
}

TEST(Hashes, RipeMDEqualsCryptoPPAcrossBlockBoundaries) {
    QUORVANE_SKIP_WITHOUT_CRYPTOPP();
    for (size_t Len : BoundaryLengths) {
        std::string Data = Pattern(Len, static_cast<unsigned>(Len));
        EXPECT_EQ(Hex(Digest(THash_RipeMD128::Class(), Data)),
                  Hex(CryptoPPDigest(TCryptoPPDigest::RIPEMD128, Data)))
            << Len;
        EXPECT_EQ(Hex(Digest(THash_RipeMD256::Class(), Data)),
                  Hex(CryptoPPDigest(TCryptoPPDigest::RIPEMD256, Data)))
            << Len;
    }
}

TEST(Hashes, PiecewiseFeedingEqualsOneCall) {
    std::string Data = Pattern(1000, 9);
    for (THashClass Class : AllHashes) {
        TProtectionRef<THash> Hash = Class->Create();
        Hash->Init();
        size_t Offset = 0;
        // Piece sizes follow Step*3 % 71 + 1, giving 1, 4, 13, 40, 50, 9, 28 and so on, so pieces
        // start and end at many offsets within the 64-byte block. Calc with length 0 or a negative
        // length must add nothing.
        for (size_t Step = 1; Offset < Data.size(); Step = Step * 3 % 71 + 1) {
            size_t n = std::min(Step, Data.size() - Offset);
            Hash->Calc(Data.data() + Offset, static_cast<int32_t>(n));
            Hash->Calc(Data.data(), 0);
            Hash->Calc(Data.data(), -5);
            Offset += n;
        }
        Hash->Done();
        EXPECT_EQ(DigestOf(*Hash), Digest(Class, Data)) << Class->ClassName();
    }
}

TEST(Hashes, DigestStaysUntilInitAndASecondDonePadsAgain) {
    THash_RipeMD128 Hash;
    Hash.Init();
    Hash.Calc("abc", 3);
    Hash.Done();
    std::string First = DigestOf(Hash);
    EXPECT_EQ(Hex(First), "c14a12199c66e4ba84636b0f69144c77");
    EXPECT_EQ(DigestOf(Hash), First) << "reading again changes nothing";
    // A second Done pads the state again, so the digest changes even though no data was added.
    Hash.Done();
    EXPECT_NE(DigestOf(Hash), First);
    // Init clears the state, so Init followed by Done gives the digest of the empty string.
    Hash.Init();
    Hash.Done();
    EXPECT_EQ(Hex(DigestOf(Hash)), "cdf26213a150dc3ecb610f18f6b38b46");
}

TEST(Hashes, ClassLevelRoutinesAnswerText) {
    // With no format argument the helper answers FormatBytes text. Format 4196 also answers text,
    // format 1 answers the raw digest bytes, and format 16 raises.
    EXPECT_EQ(THash_MD4::Class()->CalcString("abc"),
              FormatBytes(Digest(THash_MD4::Class(), "abc")));
    EXPECT_EQ(THash_RipeMD128::Class()->CalcString("", nullptr, 4196),
              FormatBytes(Digest(THash_RipeMD128::Class(), "")))
        << "an empty string hashes nothing";
    EXPECT_EQ(THash_RipeMD256::Class()->CalcString("abc", nullptr, 1),
              Digest(THash_RipeMD256::Class(), "abc"));
    // CalcBuffer hashes only the first 3 bytes given by its length argument.
    EXPECT_EQ(THash_RipeMD256::Class()->CalcBuffer("abcdef", 3, nullptr, 1),
              Digest(THash_RipeMD256::Class(), "abc"));
    EXPECT_EQ(MessageOf([] { THash_MD4::Class()->CalcString("abc", nullptr, 16); }),
              "Not Implemented 2");

    std::string Data = Pattern(10000, 3);
    TSKNMemoryStream Stream;
    Stream.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
    std::vector<std::pair<int64_t, int64_t>> Reports;
    // The hook records each progress report made during CalcStream. The expected list below shows
    // one report at the start, one after each 4096-byte chunk, one at the end, and a final (0, 0).
    ProgressHook() = [&](TProtection*, int64_t Position, int64_t Total) {
        Reports.push_back({Position, Total});
    };
    // A size of -1 hashes the whole stream.
    EXPECT_EQ(THash_RipeMD128::Class()->CalcStream(Stream, -1, nullptr, 1),
              Digest(THash_RipeMD128::Class(), Data));
    ProgressHook() = nullptr;
    std::vector<std::pair<int64_t, int64_t>> Expected = {
        {0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}, {0, 0}};
    EXPECT_EQ(Reports, Expected);
    // From position 100, a size of 50 hashes only bytes 100 to 149.
    Stream.SetPosition(100);
    EXPECT_EQ(THash_RipeMD128::Class()->CalcStream(Stream, 50, nullptr, 1),
              Digest(THash_RipeMD128::Class(), Data.substr(100, 50)));
    Stream.SetPosition(9990);
    EXPECT_EQ(THash_RipeMD128::Class()->CalcStream(Stream, 500, nullptr, 1),
              Digest(THash_RipeMD128::Class(), Data.substr(9990)))
        << "a stream that ends early ends the hashing";

    TTempDir Dir;
    WriteWholeFile(Dir.File("data.bin"), Data);
    EXPECT_EQ(THash_MD4::Class()->CalcFile(Dir.File("data.bin"), nullptr, 1),
              Digest(THash_MD4::Class(), Data));
}

TEST(Hashes, ClassLevelRoutinesHoldTheChainOnlyWhileHashing) {
    TProtectionRef<THash_MD4> Chained = MakeProtection<THash_MD4>();
    // Once CalcString returns, the chained object's reference count is back to 1, so the helper
    // has released its hold.
    THash_RipeMD128::Class()->CalcString("abc", Chained.Get());
    EXPECT_EQ(Chained->RefCount(), 1);
}

TEST(Hashes, CalcThroughTheCodecLeavesTheBufferAlone) {
    THash_RipeMD256 Hash;
    std::string Data = Pattern(300, 4);
    std::string Copy = Data;
    // paCalc returns the length handled and leaves the bytes as they were. The digest then equals
    // the full hash of the buffer without a separate Init or Done.
    EXPECT_EQ(Hash.CodeBuffer(Copy.data(), 300, TPAction::paCalc), 300);
    EXPECT_EQ(Copy, Data);
    EXPECT_EQ(DigestOf(Hash), Digest(THash_RipeMD256::Class(), Data));
}

TEST(Hashes, ScrambleReplacesEachPieceByTheRunningDigest) {
    THash_RipeMD128 Hash;
    std::string Data = Pattern(40, 5);
    std::string Coded = Data;
    Hash.CodeBuffer(Coded.data(), 40, TPAction::paScramble);
    // By hand: Calc(piece), Done, piece := digest, for pieces of 16, 16 and 8 bytes.
    THash_RipeMD128 Manual;
    Manual.Init();
    std::string Expected;
    for (size_t Offset = 0; Offset < 40; Offset += 16) {
        size_t n = std::min<size_t>(16, 40 - Offset);
        Manual.Calc(Data.data() + Offset, static_cast<int32_t>(n));
        Manual.Done();
        // Done does not reset the state, so each piece's digest covers all earlier pieces. The
        // last 8-byte piece takes only 8 of the 16 digest bytes.
        Expected += DigestOf(Manual).substr(0, n);
    }
    EXPECT_EQ(Hex(Coded), Hex(Expected));
}

TEST(Hashes, EncodeAndDecodeAreTheSameKeystream) {
    for (THashClass Class : AllHashes) {
        std::string Data = Pattern(100, 6);
        std::string Coded = Data;
        // A second fresh object undoing the first shows that encoding and decoding start from the
        // same keystream.
        Class->Create()->CodeBuffer(Coded.data(), 100, TPAction::paEncode);
        EXPECT_NE(Coded, Data);
        Class->Create()->CodeBuffer(Coded.data(), 100, TPAction::paDecode);
        EXPECT_EQ(Coded, Data) << Class->ClassName();
    }
}

TEST(Hashes, OwnStepOnlyForTheObjectsActions) {
    THash_MD4 Hash;
    // Only paCalc is allowed, so a paEncode request leaves the data unchanged, while paWipe
    // raises.
    Hash.SetActions(PActionBit(TPAction::paCalc));
    std::string Data = "unchanged";
    Hash.CodeBuffer(Data.data(), 9, TPAction::paEncode);
    EXPECT_EQ(Data, "unchanged");
    EXPECT_EQ(MessageOf([&] { Hash.CodeBuffer(Data.data(), 9, TPAction::paWipe); }),
              "Not implemented 12");
}

TEST(Hashes, UnfinishedRoutinesRaiseTheirTexts) {
    EXPECT_EQ(MessageOf([] { THash::TestVector(); }), "Not implemented 14");
    EXPECT_EQ(MessageOf([] { THash_MD4::Class()->TestVector(); }),
              "THash_MD4.TestVector not implemented 28");
    EXPECT_EQ(MessageOf([] { THash_RipeMD128::Class()->TestVector(); }),
              "THash_RipeMD128.TestVector not implemented 30");
    EXPECT_EQ(MessageOf([] { THash_RipeMD256::Class()->TestVector(); }),
              "THash_RipeMD256.TestVector not implemented 31");
    EXPECT_EQ(MessageOf([] { THash_RipeMD256::Class()->SelfTest(); }), "Not implemented 14");
    // A base THash has a digest size of 0, and encoding with it leaves the bytes unchanged.
    THash Base;
    EXPECT_EQ(Base.DigestKeySize(), 0);
    EXPECT_EQ(MessageOf([&] { Base.DigestKey(); }), "Not implemented 14");
    std::string Data = "abc";
    Base.CodeBuffer(Data.data(), 3, TPAction::paEncode);
    EXPECT_EQ(Data, "abc") << "a hash without a digest codes nothing";
}

TEST(Hashes, FreeingWipesTheDigest) {
    // Placement new into a local buffer lets the test read the object's bytes after its destructor
    // has run.
    alignas(THash_RipeMD256) unsigned char Storage[sizeof(THash_RipeMD256)];
    auto* Hash = new (Storage) THash_RipeMD256();
    Hash->Init();
    Hash->Calc("secret", 6);
    Hash->Done();
    // Finds the digest's offset inside the object; 32 bytes is the size of a RIPEMD-256 digest.
    size_t Offset = static_cast<size_t>(Hash->DigestKey() - Storage);
    ASSERT_LE(Offset + 32, sizeof(Storage));
    EXPECT_NE(std::string(reinterpret_cast<char*>(Storage + Offset), 32), std::string(32, '\0'));
    Hash->~THash_RipeMD256();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Storage + Offset), 32), std::string(32, '\0'));
}
