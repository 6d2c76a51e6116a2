/*
 * Tests page encryption from the cipher routines up to encrypted database files. The buffer
 * routines, the per-file page cipher and a reference chaining are checked against each other. The
 * tests then cover the control block that proves a password, password conversion to the engine's
 * code page, and the disk page manager on encrypted files. Two test doubles replace the engine's
 * encryption through `SetSKNPageEncryption`: one can be switched to fail and records buffer
 * addresses, the other counts the page ciphers it makes. `TInstalledEncryption` installs a double
 * for one scope and clears it on exit, so the double must be declared before it.
 */
#include "engine/storage/file/page_encryption.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "code_page_scope.h"
#include "engine/storage/core/crc32.h"
#include "page_store_fixture.h"
#include "platform/os/text.h"
#include "reference_crypto.h"

namespace {

// Matches the page size passed to every `CreateAndOpenDatabase` call below.
constexpr int64_t PageBytes = 4096;
// The data part of a page: the tests decode a 40-byte page header and compare the bytes from `Page
// + 40` to `Page + PageBytes`, so 4096 − 40 = 4056.
constexpr int32_t DataBytes = 4056;
// File offset of page 0, from which `PageAt` counts.
constexpr int64_t FirstPage = 380;

// The eight values the table knows; the tests treat 8 and above as outside it.
const TSKNCryptoAlgorithm AllAlgorithms[] = {craRijndael_128, craRijndael_256, craDES_Single,
                                             craDES_Triple,   craBlowfish,     craTwofish_128,
                                             craTwofish_256,  craSquare};

// Wraps modulo 256, so `Pattern(100, 3)` starts 3, 10, 17, … and the same size and seed always
// give the same bytes.
std::vector<uint8_t> Pattern(size_t Size, uint8_t Seed) {
    std::vector<uint8_t> Bytes(Size);
    for (size_t i = 0; i < Size; ++i) Bytes[i] = static_cast<uint8_t>(Seed + i * 7);
    return Bytes;
}

// `substr` throws `std::out_of_range` if `Offset` is past the end, so a file shorter than expected
// fails the test.
std::string Slice(const std::string& Bytes, int64_t Offset, int64_t Count) {
    return Bytes.substr(static_cast<size_t>(Offset), static_cast<size_t>(Count));
}

// `PageNo * PageBytes` is done in 64 bits because `PageBytes` is `int64_t`; for example,
// `PageAt(2)` = 380 + 2 × 4096 = 8572.
int64_t PageAt(int32_t PageNo) { return FirstPage + PageNo * PageBytes; }

// The engine's cipher with a switch that makes encryption fail, and a record of the buffers
// it was asked to encrypt.
class TSwitchedEncryption : public TSKNPageEncryption {
public:
    // The buffer address is recorded before the switch is checked, so failed calls are counted
    // too.
    bool EncryptBuffer(TSKNCryptoAlgorithm Algorithm, uint8_t* Buffer, int32_t Size,
                       const std::string& Password) override {
        Encrypted.push_back(Buffer);
        if (FailEncryption) return false;
        return Engine.EncryptBuffer(Algorithm, Buffer, Size, Password);
    }
    bool DecryptBuffer(TSKNCryptoAlgorithm Algorithm, uint8_t* Buffer, int32_t Size,
                       const std::string& Password) override {
        return Engine.DecryptBuffer(Algorithm, Buffer, Size, Password);
    }

    // Does the real coding, so with the switch off the double encrypts exactly as the engine
    // would.
    TSKNCipherPageEncryption Engine;
    bool FailEncryption = false;
    // Addresses only, compared against the cached page image; they are not dereferenced.
    std::vector<const uint8_t*> Encrypted;
};

// The engine's encryption, counting the page ciphers it makes and those still alive.
class TCountingEncryption : public TSKNCipherPageEncryption {
public:
    // Each cipher is wrapped so its lifetime moves `Alive`, and the password is kept so a test can
    // see which key a cipher was made for.
    std::unique_ptr<TSKNPageCipher> CreatePageCipher(TSKNCryptoAlgorithm Algorithm,
                                                     const std::string& Password) override {
        ++Created;
        Keys.push_back(Password);
        return std::make_unique<TCounted>(
            TSKNCipherPageEncryption::CreatePageCipher(Algorithm, Password), Alive);
    }

    // Cumulative over the whole test, so it keeps growing across close and reopen.
    int Created = 0;
    // Ciphers made minus ciphers destroyed. It drops to zero when a file closes or its password
    // changes.
    int Alive = 0;
    std::vector<std::string> Keys;

private:
    class TCounted : public TSKNPageCipher {
    public:
        // Holds a reference to the owner's counter, so the `TCountingEncryption` must outlive
        // every cipher it makes.
        TCounted(std::unique_ptr<TSKNPageCipher> Inner, int& Alive)
            : FInner(std::move(Inner)), FAlive(Alive) {
            ++FAlive;
        }
        ~TCounted() override { --FAlive; }
        bool EncryptBuffer(uint8_t* Buffer, int32_t Size) override {
            return FInner->EncryptBuffer(Buffer, Size);
        }
        bool DecryptBuffer(uint8_t* Buffer, int32_t Size) override {
            return FInner->DecryptBuffer(Buffer, Size);
        }

    private:
        std::unique_ptr<TSKNPageCipher> FInner;
        int& FAlive;
    };
};

// Installs the given encryption globally for this object's lifetime. Declaring it after the
// encryption object means it is destroyed first, so nothing keeps a pointer to a dead object.
class TInstalledEncryption {
public:
    explicit TInstalledEncryption(TSKNPageEncryption& Encryption) {
        SetSKNPageEncryption(&Encryption);
    }
    ~TInstalledEncryption() { SetSKNPageEncryption(nullptr); }
};

using PageEncryptionTest = PageStoreTest;

}  // namespace

// Algorithm table and buffer routines --------------------------------------------------------

TEST(PageEncryptionAlgorithms, TableGivesEachAlgorithmItsCipherAndKeyHash) {
    struct TRow {
        uint8_t Value;
        const char* Cipher;
        const char* Hash;
    };
    // Table value, cipher class and key-hash class as the engine must report them. Twofish appears
    // twice, with a 128- or 256-bit key hash.
    const TRow Rows[] = {
        {0, "TCipher_Rijndael", "THash_RipeMD128"}, {1, "TCipher_Rijndael", "THash_RipeMD256"},
        {2, "TCipher_1DES", "THash_RipeMD128"},     {3, "TCipher_3TDES", "THash_RipeMD128"},
        {4, "TCipher_Blowfish", "THash_RipeMD256"}, {5, "TCipher_Twofish", "THash_RipeMD128"},
        {6, "TCipher_Twofish", "THash_RipeMD256"},  {7, "TCipher_Square", "THash_RipeMD128"},
    };
    for (const TRow& Row : Rows) {
        const TSKNCryptoAlgorithmInfo* Info = FindCryptoAlgorithm(Row.Value);
        ASSERT_NE(Info, nullptr) << int(Row.Value);
        EXPECT_EQ(Info->Algorithm, Row.Value);
        EXPECT_STREQ(Info->CipherClass->ClassName(), Row.Cipher);
        EXPECT_STREQ(Info->HashClass->ClassName(), Row.Hash);
    }
    // Both the first value past the table and high byte values must be unknown.
    for (int Value : {8, 9, 128, 255})
        EXPECT_FALSE(IsKnownCryptoAlgorithm(static_cast<uint8_t>(Value)));
}

// Values outside the table pass through both directions untouched and report success.
TEST(PageEncryptionAlgorithms, AValueOutsideTheTableLeavesTheBufferAndAnswersTrue) {
    std::vector<uint8_t> Bytes = Pattern(100, 3);
    for (int Value : {8, 200, 255}) {
        EXPECT_TRUE(
            EncryptBuffer(static_cast<TSKNCryptoAlgorithm>(Value), Bytes.data(), 100, "pw"));
        EXPECT_TRUE(
            DecryptBuffer(static_cast<TSKNCryptoAlgorithm>(Value), Bytes.data(), 100, "pw"));
        EXPECT_EQ(Bytes, Pattern(100, 3));
    }
}

TEST(PageEncryptionAlgorithms, EveryAlgorithmRoundTripsBuffersOfAnyLength) {
    // Lengths around the 8-, 16- and 24-byte blocks, so whole blocks and tails both occur.
    for (TSKNCryptoAlgorithm Algorithm : AllAlgorithms) {
        for (int32_t Size : {1, 7, 8, 9, 16, 23, 24, 25, 256, DataBytes}) {
            SCOPED_TRACE(testing::Message()
                         << "algorithm " << int(Algorithm) << ", " << Size << " bytes");
            const std::vector<uint8_t> Plain = Pattern(static_cast<size_t>(Size), 11);
            // `Once` and `Twice` share password and input; `Other` differs only in case.
            std::vector<uint8_t> Once = Plain, Twice = Plain, Other = Plain;
            ASSERT_TRUE(EncryptBuffer(Algorithm, Once.data(), Size, "secret"));
            ASSERT_TRUE(EncryptBuffer(Algorithm, Twice.data(), Size, "secret"));
            ASSERT_TRUE(EncryptBuffer(Algorithm, Other.data(), Size, "Secret"));
            // Every call is a message of its own from the same vector.
            EXPECT_EQ(Once, Twice);
            // Shorter buffers are only a tail, whose few bytes could match by chance, so the
            // inequality checks start at 8 bytes.
            if (Size >= 8) {
                EXPECT_NE(Once, Plain);
                EXPECT_NE(Once, Other);
            }
            ASSERT_TRUE(DecryptBuffer(Algorithm, Once.data(), Size, "secret"));
            EXPECT_EQ(Once, Plain);
        }
    }
    // A zero-length call succeeds and leaves the byte alone.
    uint8_t Byte = 5;
    EXPECT_TRUE(EncryptBuffer(craRijndael_128, &Byte, 0, "secret"));
    EXPECT_EQ(Byte, 5);
}

namespace {

// The page format written out independently: key = the first KeySize bytes of the key
// hash; every block Y = E(X xor F), F = Y xor F; a tail is X xor E(F); F starts as a
// vector of 0xFF bytes.
std::vector<uint8_t> EncryptLikeAPage(TCryptoPPCipher Cipher, std::string Key, size_t KeySize,
                                      std::vector<uint8_t> Data) {
    // Truncates the digest to the cipher's key size. A 16-byte RIPEMD-128 digest for DES becomes 8
    // bytes. A 32-byte RIPEMD-256 digest for Blowfish's 56 stays 32 bytes.
    Key.resize(std::min(Key.size(), KeySize));
    const size_t B = CryptoPPBlockSize(Cipher);
    auto Encrypt = [&](std::vector<uint8_t>& Block) {
        const std::string Coded =
            CryptoPPBlocks(Cipher, Key, std::string(Block.begin(), Block.end()));
        Block.assign(Coded.begin(), Coded.end());
    };
    // `F` is the feedback vector and `W` the working block, both one cipher block long.
    std::vector<uint8_t> F(B, 0xFF), W(B);
    size_t At = 0;
    // With `B` = 16 and 23 bytes, one whole block (bytes 0–15) is coded here and `At` ends at 16
    // for the tail.
    for (; At + B <= Data.size(); At += B) {
        for (size_t i = 0; i < B; ++i) W[i] = Data[At + i] ^ F[i];
        Encrypt(W);
        for (size_t i = 0; i < B; ++i) {
            Data[At + i] = W[i];
            // Feedback is the running XOR of every coded block, so each block depends on all
            // before it.
            F[i] ^= W[i];
        }
    }
    // The tail XORs with the encrypted feedback. With 4056 bytes and `B` = 8 there are 507 whole
    // blocks and no tail, so the loop below runs zero times.
    W = F;
    Encrypt(W);
    for (size_t i = 0; At + i < Data.size(); ++i) Data[At + i] ^= W[i];
    return Data;
}

}  // namespace

TEST(PageEncryptionAlgorithms, PagesMatchThePublishedCiphersInTheEnginesChaining) {
    QUORVANE_SKIP_WITHOUT_CRYPTOPP();
    // The same password is hashed for both sides; only the digest chosen per case differs.
    const std::string Password = "Front desk 2024";
    struct TCase {
        TSKNCryptoAlgorithm Algorithm;
        bool KeyHash256;  // RIPEMD-256, else RIPEMD-128
        size_t KeySize;   // the cipher's largest key
        TCryptoPPCipher Cipher;
    };
    const TCase Cases[] = {
        {craRijndael_128, false, 32, TCryptoPPCipher::AES},
        {craRijndael_256, true, 32, TCryptoPPCipher::AES},
        {craDES_Single, false, 8, TCryptoPPCipher::DES},
        {craBlowfish, true, 56, TCryptoPPCipher::Blowfish},
        {craTwofish_128, false, 32, TCryptoPPCipher::Twofish},
        {craTwofish_256, true, 32, TCryptoPPCipher::Twofish},
        {craSquare, false, 16, TCryptoPPCipher::Square},
    };
    const std::vector<uint8_t> Plain = Pattern(DataBytes, 29);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(int(Case.Algorithm));
        std::vector<uint8_t> Data = Plain;
        // The engine's result must equal the independent chaining built from the reference cipher
        // and digest.
        ASSERT_TRUE(EncryptBuffer(Case.Algorithm, Data.data(), DataBytes, Password));
        const std::string Key = CryptoPPDigest(
            Case.KeyHash256 ? TCryptoPPDigest::RIPEMD256 : TCryptoPPDigest::RIPEMD128, Password);
        EXPECT_EQ(Data, EncryptLikeAPage(Case.Cipher, Key, Case.KeySize, Plain));
    }
}

TEST(PageEncryptionAlgorithms, APageCipherCodesEveryBufferAsTheRoutinesDo) {
    TSKNCipherPageEncryption Encryption;
    for (TSKNCryptoAlgorithm Algorithm : AllAlgorithms) {
        SCOPED_TRACE(int(Algorithm));
        // One cipher is reused for every buffer, so any state it carried between calls would show
        // as a mismatch.
        std::unique_ptr<TSKNPageCipher> Cipher = Encryption.CreatePageCipher(Algorithm, "secret");
        ASSERT_NE(Cipher, nullptr);
        // Buffers one after the other, in both directions and of any length, are each one
        // message: what one leaves behind never reaches the next.
        for (int32_t Size : {DataBytes, 23, 1, DataBytes, 8}) {
            const std::vector<uint8_t> Plain = Pattern(static_cast<size_t>(Size), 40);
            std::vector<uint8_t> Expected = Plain, Coded = Plain;
            // The expected value comes from the stateless routine, freshly chained for each
            // buffer.
            ASSERT_TRUE(EncryptBuffer(Algorithm, Expected.data(), Size, "secret"));
            ASSERT_TRUE(Cipher->EncryptBuffer(Coded.data(), Size));
            EXPECT_EQ(Coded, Expected) << Size << " bytes";
            ASSERT_TRUE(Cipher->DecryptBuffer(Coded.data(), Size));
            EXPECT_EQ(Coded, Plain) << Size << " bytes";
        }
    }
    // Outside the table nothing is coded, as by the routines.
    std::unique_ptr<TSKNPageCipher> None =
        Encryption.CreatePageCipher(static_cast<TSKNCryptoAlgorithm>(9), "secret");
    ASSERT_NE(None, nullptr);
    std::vector<uint8_t> Bytes = Pattern(100, 3);
    EXPECT_TRUE(None->EncryptBuffer(Bytes.data(), 100));
    EXPECT_EQ(Bytes, Pattern(100, 3));
}

// Control block ------------------------------------------------------------------------------

TEST(PageEncryptionControlBlock, RandomBytesBelow255ProveThePassword) {
    for (TSKNCryptoAlgorithm Algorithm : AllAlgorithms) {
        SCOPED_TRACE(int(Algorithm));
        TSKNCryptoHeader Header;
        // Builds a random 256-byte control block below 255 per byte, then stores its CRC and the
        // block encrypted under the password.
        MakeControlBlock(Header, TSKNPassword("night porter", Algorithm));
        EXPECT_EQ(Header.CryptoAlgorithm, Algorithm);
        // Fixed header size and mode are checked for every algorithm.
        EXPECT_EQ(Header.CryptoHeaderSize, 280);
        EXPECT_EQ(Header.CryptoMode, 0);
        std::array<uint8_t, 256> Plain = Header.ControlBlock;
        // Decrypting the stored block with the right password must give bytes whose CRC is the one
        // stored in clear.
        ASSERT_TRUE(DecryptBuffer(Algorithm, Plain.data(), 256, "night porter"));
        EXPECT_EQ(ComputeCRC32(0, Plain.data(), 256), Header.ControlBlockCRC);
        EXPECT_NE(Plain, Header.ControlBlock);
        for (uint8_t Byte : Plain) EXPECT_LE(Byte, 254);
        EXPECT_TRUE(ControlBlockMatches(Header, "night porter"));
        // Differs only in case; the check must be exact.
        EXPECT_FALSE(ControlBlockMatches(Header, "night Porter"));
        EXPECT_FALSE(ControlBlockMatches(Header, ""));
    }
}

TEST(PageEncryptionControlBlock, AlgorithmsOutsideTheTableAreRefused) {
    TSKNCryptoHeader Header;
    EXPECT_EQ(CodeOf([&] {
                  // Refused before anything is written: CRC and block stay zero.
                  MakeControlBlock(Header, TSKNPassword("pw", static_cast<TSKNCryptoAlgorithm>(8)));
              }),
              ecEncryptionAlgorithmUnknown);
    EXPECT_EQ(Header.ControlBlockCRC, 0u);
    EXPECT_EQ(Header.ControlBlock, (std::array<uint8_t, 256>{}));
    // A stored value outside the table would let any password through.
    Header.CryptoAlgorithm = 9;
    Header.ControlBlockCRC = ComputeCRC32(0, Header.ControlBlock.data(), 256);
    EXPECT_EQ(CodeOf([&] { ControlBlockMatches(Header, "anything"); }), ecDatabaseFormatInvalid);
}

TEST(PageEncryptionControlBlock, AFailingCipherRaisesAndLeavesTheHeader) {
    TSwitchedEncryption Encryption;
    TInstalledEncryption Installed(Encryption);
    // Every encryption call now returns false.
    Encryption.FailEncryption = true;
    TSKNCryptoHeader Header;
    std::string Message;
    EXPECT_EQ(CodeOf([&] { MakeControlBlock(Header, TSKNPassword("pw", craSquare)); }, &Message),
              ecPasswordCheckNotEncrypted);
    // The algorithm is not stored when encryption fails, so a half-made header is never left.
    EXPECT_EQ(Header.CryptoAlgorithm, 0);
    EXPECT_EQ(Header.ControlBlock, (std::array<uint8_t, 256>{}));
}

// Passwords ----------------------------------------------------------------------------------

TEST(PageEncryptionPasswords, NewPasswordsAreRefusedWhenTheCodePageLacksACharacter) {
    // Sets the engine's code page for this scope only.
    TCodePageScope CodePage("windows-1252");
    TSKNPassword Password = MakeNewPassword("caf\xC3\xA9 \xE2\x82\xAC", craBlowfish);  // "café €"
    // The UTF-8 text is converted to one byte per character of the code page.
    EXPECT_EQ(Password.Password, "caf\xE9 \x80");
    EXPECT_EQ(Password.CryptoAlgorithm, craBlowfish);
    EXPECT_EQ(MakeNewPassword("", craSquare).Password, "");
    EXPECT_EQ(MakeNewPassword("what?", craSquare).Password, "what?");

    std::string Message;
    // "ab日c" and an invalid UTF-8 byte.
    for (const char* Text : {"ab\xE6\x97\xA5"
                             "c",
                             "ab\xFF"}) {
        // Both a character the code page lacks and malformed UTF-8 are refused for a new password.
        EXPECT_EQ(CodeOf([&] { MakeNewPassword(Text, craSquare); }, &Message),
                  ecPasswordNotInCodePage);
        // The error names the code page.
        EXPECT_NE(Message.find("windows-1252"), std::string::npos);
        // The error must not echo the password.
        EXPECT_EQ(Message.find("ab"), std::string::npos) << "the message shows the password";
    }
}

TEST(PageEncryptionPasswords, OpeningConvertsMissingCharactersToQuestionMarks) {
    TCodePageScope CodePage("windows-1252");
    // When opening, a missing character becomes `?` instead of an error, so the result is `ab?c`.
    EXPECT_EQ(MakeOpenPassword("ab\xE6\x97\xA5"
                               "c",
                               craSquare)
                  .Password,
              "ab?c");
    EXPECT_EQ(MakeOpenPassword("caf\xC3\xA9", craSquare).Password, "caf\xE9");
}

TEST(PageEncryptionPasswords, TheEnginesCodePageDecidesWhatFits) {
    // Same kind of check under a Cyrillic code page: what fits depends on the active code page.
    TCodePageScope CodePage("windows-1251");
    // "пароль" fits the Cyrillic code page.
    TSKNPassword Password =
        MakeNewPassword("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", craSquare);
    EXPECT_EQ(Password.Password, "\xEF\xE0\xF0\xEE\xEB\xFC");
    // The accented Latin letter, fine under windows-1252, is refused here.
    EXPECT_EQ(CodeOf([&] { MakeNewPassword("caf\xC3\xA9", craSquare); }), ecPasswordNotInCodePage);
}

// Encrypted databases through the disk page manager ------------------------------------------

TEST_F(PageEncryptionTest, EveryAlgorithmRoundTripsADatabase) {
    for (TSKNCryptoAlgorithm Algorithm : AllAlgorithms) {
        SCOPED_TRACE(int(Algorithm));
        const std::string Name = Dir.File("cipher" + std::to_string(int(Algorithm)) + ".skn");
        const TSKNPassword Password("Reception", Algorithm);
        std::vector<int32_t> Pages;
        {
            TSKNDiskPageManager Manager(&Options);
            Manager.CreateAndOpenDatabase(Name, Password, 4096, 8);
            // Three pages filled from seeds 1–3, committed, then a second commit refills page
            // index 1 with 20 and adds seed 4; `Seeds` below mirrors this.
            for (uint8_t Seed : {1, 2, 3}) Pages.push_back(AddFilledPage(Manager, 0, Seed));
            Manager.ApplyChanges(0);
            // A second commit changes one page and adds another.
            TSKNPage* Page = Manager.GetPage(0, Pages[1], ptTableRecord, false);
            Fill(*Page, 20);
            Manager.PutPage(Page);
            Pages.push_back(AddFilledPage(Manager, 0, 4));
            Manager.ApplyChanges(0);
        }
        const std::vector<uint8_t> Seeds = {1, 20, 3, 4};
        const std::string Bytes = ReadWholeFile(Name);
        // The header's `Encrypted` flag reads 255 for an encrypted file.
        EXPECT_EQ(FileHeader(Name).Encrypted, 255);
        // The algorithm byte sits at file offset 78.
        EXPECT_EQ(static_cast<uint8_t>(Bytes[76 + 2]), Algorithm);
        for (size_t i = 0; i < Pages.size(); ++i) {
            const auto* Page = reinterpret_cast<const uint8_t*>(Bytes.data()) + PageAt(Pages[i]);
            const TSKNDiskPageHeader Header = DecodePageHeader(Page);
            const std::vector<uint8_t> Plain = Pattern(DataBytes, Seeds[i]);
            EXPECT_EQ(Header.Cipherype, Algorithm);
            // The header CRC is taken over the plain data, not the cipher text.
            EXPECT_EQ(Header.CRC32, ComputeCRC32(0, Plain.data(), DataBytes));
            // The stored data part is exactly the plain data through the buffer routine.
            std::vector<uint8_t> Expected = Plain;
            ASSERT_TRUE(EncryptBuffer(Algorithm, Expected.data(), DataBytes, "Reception"));
            // The cipher text is the routine's output over the 4056 data bytes, so the page cipher
            // adds nothing beyond the buffer routine.
            EXPECT_EQ(std::vector<uint8_t>(Page + 40, Page + PageBytes), Expected);
        }
        // The opener's algorithm gives way to the file's.
        auto Manager = Open(Name, false, nullptr, TSKNPassword("Reception", craRijndael_128));
        EXPECT_EQ(Manager->Password().CryptoAlgorithm, Algorithm);
        for (size_t i = 0; i < Pages.size(); ++i)
            EXPECT_TRUE(PageHasFill(*Manager, Pages[i], Seeds[i]));
    }
}

TEST_F(PageEncryptionTest, OnlyTheDataOfOrdinaryPagesAndTheControlBlockDiffer) {
    // The same work on a plain and an encrypted file (the random source is fixed).
    auto Build = [&](const std::string& Name, const TSKNPassword& Password) {
        TSKNDiskPageManager Manager(&Options);
        Manager.CreateAndOpenDatabase(Name, Password, 4096, 8);
        TSKNPage* Page = Manager.AddPage(0, ptTableIndex);
        Fill(*Page, 9);
        Page->SetNextPageNo(77);
        Page->SetObjectID(5);
        Manager.PutPage(Page);
        Manager.ApplyChanges(0);
    };
    const std::string PlainName = Dir.File("plain.skn"), SecretName = Dir.File("secret.skn");
    Build(PlainName, TSKNPassword{});
    Build(SecretName, TSKNPassword("Reception", craDES_Triple));
    const std::string Plain = ReadWholeFile(PlainName), Secret = ReadWholeFile(SecretName);
    ASSERT_EQ(Plain.size(), Secret.size());

    // Database header: only Encrypted differs. The rest of the header areas are equal.
    EXPECT_EQ(static_cast<uint8_t>(Plain[43]), 0);
    EXPECT_EQ(static_cast<uint8_t>(Secret[43]), 255);
    EXPECT_EQ(Slice(Plain, 0, 43), Slice(Secret, 0, 43));
    EXPECT_EQ(Slice(Plain, 44, 32), Slice(Secret, 44, 32));
    EXPECT_EQ(Slice(Plain, 76, 2), Slice(Secret, 76, 2));
    // In the encrypted file, the 16 bytes after the control block's CRC are zero.
    EXPECT_EQ(Slice(Secret, 76 + 264, 16), std::string(16, '\0'));
    EXPECT_EQ(Slice(Plain, 356, 24), Slice(Secret, 356, 24));
    // Pages 0 and 1, the free-space maps, read the same as in the plain file.
    EXPECT_EQ(Slice(Plain, PageAt(0), 2 * PageBytes), Slice(Secret, PageAt(0), 2 * PageBytes));

    // Page 2: the header can be read without the password; only CRC and cipher differ.
    const auto* PlainPage = reinterpret_cast<const uint8_t*>(Plain.data()) + PageAt(2);
    const auto* SecretPage = reinterpret_cast<const uint8_t*>(Secret.data()) + PageAt(2);
    TSKNDiskPageHeader PlainHeader = DecodePageHeader(PlainPage);
    TSKNDiskPageHeader SecretHeader = DecodePageHeader(SecretPage);
    // A plain page stores CRC 0 and cipher 0.
    EXPECT_EQ(PlainHeader.CRC32, 0u);
    EXPECT_EQ(PlainHeader.Cipherype, 0);
    EXPECT_EQ(SecretHeader.Cipherype, craDES_Triple);
    EXPECT_EQ(SecretHeader.State, PlainHeader.State);
    EXPECT_EQ(SecretHeader.PageType, ptTableIndex);
    EXPECT_EQ(SecretHeader.NextPageNo, 77);
    EXPECT_EQ(SecretHeader.ObjectID, 5);
    // With CRC and cipher cleared, re-encoding the encrypted page's header must give the plain
    // header's 40 bytes exactly. This shows no other header field differs.
    SecretHeader.CRC32 = 0;
    SecretHeader.Cipherype = 0;
    uint8_t Encoded[40];
    EncodePageHeader(SecretHeader, Encoded);
    EXPECT_EQ(std::memcmp(Encoded, PlainPage, 40), 0);
    // The data parts must differ, so the data really is encrypted.
    EXPECT_NE(std::memcmp(SecretPage + 40, PlainPage + 40, DataBytes), 0);
}

TEST_F(PageEncryptionTest, AWrongPasswordRaises30445AndChangesNothing) {
    const std::string Name = Dir.File("wrong.skn");
    {
        TSKNDiskPageManager Manager(&Options);
        Manager.CreateAndOpenDatabase(Name, TSKNPassword("Reception", craTwofish_256), 4096, 8);
        AddFilledPage(Manager, 0, 4);
        Manager.ApplyChanges(0);
    }
    const std::string Before = ReadWholeFile(Name);
    std::string Message;
    // Empty, a case change, a trailing space and a prefix: each is a different password.
    for (const char* Wrong : {"", "reception", "Reception ", "Receptio"}) {
        EXPECT_EQ(CodeOf([&] { Open(Name, false, nullptr, TSKNPassword(Wrong, craTwofish_256)); },
                         &Message),
                  ecPasswordIncorrect);
        EXPECT_NE(Message.find("Cannot open database - incorrect password"), std::string::npos);
    }
    // Failed opens must not touch the file.
    EXPECT_EQ(ReadWholeFile(Name), Before);
    auto Manager = Open(Name, false, nullptr, TSKNPassword("Reception", craTwofish_256));
    EXPECT_TRUE(PageHasFill(*Manager, 2, 4));
}

TEST_F(PageEncryptionTest, OneAlteredByteRaises30446UnlessCRCErrorsAreIgnored) {
    const std::string Name = Dir.File("altered.skn");
    const TSKNPassword Password("Reception", craRijndael_256);
    {
        TSKNDiskPageManager Manager(&Options);
        Manager.CreateAndOpenDatabase(Name, Password, 4096, 8);
        AddFilledPage(Manager, 0, 4);
        AddFilledPage(Manager, 0, 5);
        Manager.ApplyChanges(0);
    }
    const std::string Good = ReadWholeFile(Name);
    // One byte of the data part, then one byte of the stored CRC.
    for (int64_t Offset : {PageAt(2) + 40 + 1000, PageAt(2) + 14}) {
        std::string Bytes = Good;
        Bytes[static_cast<size_t>(Offset)] ^= 0x10;
        WriteWholeFile(Name, Bytes);
        auto Manager = Open(Name, false, nullptr, Password);
        std::string Message;
        EXPECT_EQ(CodeOf([&] { Manager->GetPage(0, 2, ptTableRecord, false); }, &Message),
                  ecPageDecryptionFailed);
        EXPECT_NE(Message.find("Decrypt page error. Check CRC failed. PageNo: 2"),
                  std::string::npos);
        // Only page 2 is damaged, so page 3 still reads.
        EXPECT_TRUE(PageHasFill(*Manager, 3, 5));  // the other page is sound
        // With CRC errors ignored, the page is decrypted and handed out despite the mismatch.
        Manager->SetIgnoreCRCErrors(true);
        TSKNPageHolder Page(*Manager, Manager->GetPage(0, 2, ptTableRecord, false));
        EXPECT_EQ(Page->PageData()[0], 4);  // decrypted and handed out
    }
}

TEST_F(PageEncryptionTest, AFailingEncryptionRaisesAndWritesNothing) {
    const std::string Name = Dir.File("failing.skn");
    TSwitchedEncryption Encryption;
    TInstalledEncryption Installed(Encryption);
    auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
    Manager->CreateAndOpenDatabase(Name, TSKNPassword("Reception", craBlowfish), 4096, 8);
    AddFilledPage(*Manager, 0, 4);
    Manager->ApplyChanges(0);
    const std::string Before = ReadWholeFile(Name);

    // A standalone page image read straight from the file, outside the cache.
    TSKNPage Page(Manager.get());
    Page.SetPageNo(2);
    ASSERT_TRUE(Manager->InternalReadPage(Page));
    Fill(Page, 50);
    // Taken before the failed write, to show the write leaves header state and CRC as they were.
    const TSKNDiskPageHeader Header = Page.PageHeader();
    Encryption.FailEncryption = true;
    std::string Message;
    // The page must not be written at all when its encryption fails.
    EXPECT_EQ(CodeOf([&] { Manager->InternalWritePage(Page); }, &Message), ecPageEncryptionFailed);
    EXPECT_NE(Message.find("Encrypt page error. PageNo: 2"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(Name), Before);
    // The image keeps its plain data and its header, version included.
    EXPECT_TRUE(HasFill(Page, 50));
    EXPECT_EQ(Page.HeaderState(), Header.State);
    EXPECT_EQ(Page.PageHeader().CRC32, Header.CRC32);

    // Through a commit: it fails, the page in the file stays as it was.
    TSKNPage* Changed = Manager->GetPage(0, 2, ptTableRecord, false);
    Fill(*Changed, 60);
    Manager->PutPage(Changed);
    // A commit that hits the failing cipher raises the same error, and page 2 on disk keeps the
    // last good bytes.
    EXPECT_EQ(CodeOf([&] { Manager->ApplyChanges(0); }), ecPageEncryptionFailed);
    EXPECT_EQ(Slice(ReadWholeFile(Name), PageAt(2), PageBytes),
              Slice(Before, PageAt(2), PageBytes));

    Encryption.FailEncryption = false;
    // With the switch off, the same unchanged image writes fine, and reopening shows its data.
    Manager->InternalWritePage(Page);
    Manager->CloseDatabase();
    auto Reopened = Open(Name, false, nullptr, TSKNPassword("Reception", craBlowfish));
    EXPECT_TRUE(PageHasFill(*Reopened, 2, 50));
}

TEST_F(PageEncryptionTest, TheCachedImageIsNeverEncrypted) {
    const std::string Name = Dir.File("cached.skn");
    TSwitchedEncryption Encryption;
    TInstalledEncryption Installed(Encryption);
    TSKNDiskPageManager Manager(&Options);
    Manager.CreateAndOpenDatabase(Name, TSKNPassword("Reception", craSquare), 4096, 8);
    TSKNPage* Page = Manager.AddPage(0, ptTableRecord);
    Fill(*Page, 8);
    const uint8_t* Image = Page->PageBuffer();
    Manager.PutPage(Page);
    // Only the buffers from the commit below are counted.
    Encryption.Encrypted.clear();
    Manager.ApplyChanges(0);
    ASSERT_EQ(Encryption.Encrypted.size(), 1u);
    // The single buffer encrypted must lie outside the 4096 bytes of the cached image. Encryption
    // happens in a copy, so the cache keeps plain data.
    EXPECT_TRUE(Encryption.Encrypted[0] < Image || Encryption.Encrypted[0] >= Image + PageBytes);

    // A write that fails in the file leaves the cached image plain as well.
    TSKNPageHolder Cached(Manager, Manager.GetPage(0, 2, ptTableRecord, false));
    // An injected write error makes the write fail after encryption; the cached page must still be
    // plain afterwards.
    OSInjectFault(TOSFileOperation::Write, EIO, 10);
    EXPECT_NE(CodeOf([&] { Manager.InternalWritePage(*Cached.Page()); }), 0);
    OSClearFaults();
    EXPECT_TRUE(HasFill(*Cached.Page(), 8));
}

TEST_F(PageEncryptionTest, PasswordsThatCannotBeUsedLeaveNoFile) {
    const std::string Name = Dir.File("none.skn");
    EXPECT_EQ(CodeOf([&] {
                  // A temporary manager; if creation fails, no file may remain.
                  TSKNDiskPageManager(&Options).CreateAndOpenDatabase(
                      Name, TSKNPassword("pw", static_cast<TSKNCryptoAlgorithm>(8)), 4096, 8);
              }),
              ecEncryptionAlgorithmUnknown);
    EXPECT_FALSE(OSFileExists(Name));

    TSwitchedEncryption Encryption;
    TInstalledEncryption Installed(Encryption);
    // An algorithm from the table whose encryption fails must also leave no file.
    Encryption.FailEncryption = true;
    EXPECT_EQ(CodeOf([&] {
                  TSKNDiskPageManager(&Options).CreateAndOpenDatabase(
                      Name, TSKNPassword("pw", craSquare), 4096, 8);
              }),
              ecPasswordCheckNotEncrypted);
    EXPECT_FALSE(OSFileExists(Name));
}

TEST_F(PageEncryptionTest, AStoredAlgorithmOutsideTheTableIsRefused) {
    const std::string Name = Dir.File("crafted.skn");
    {
        TSKNDiskPageManager Manager(&Options);
        Manager.CreateAndOpenDatabase(Name, TSKNPassword("Reception", craSquare), 4096, 8);
    }
    // A crafted header whose block "decrypts" to itself would take any password.
    std::string Bytes = ReadWholeFile(Name);
    // Sets the algorithm byte to 200. The CRC at offset 336 is recomputed over the 256 block bytes
    // from offset 80, so only the algorithm check can reject the file.
    Bytes[76 + 2] = static_cast<char>(200);
    EncodeFixed32(reinterpret_cast<uint8_t*>(Bytes.data()) + 76 + 260,
                  ComputeCRC32(0, Bytes.data() + 76 + 4, 256));
    WriteWholeFile(Name, Bytes);
    EXPECT_EQ(CodeOf([&] { Open(Name, false, nullptr, TSKNPassword("guess", craSquare)); }),
              ecDatabaseFormatInvalid);
}

TEST_F(PageEncryptionTest, AnOpenFileKeysOneCipherUntilItClosesOrThePasswordChanges) {
    const std::string Name = Dir.File("keyed.skn");
    TCountingEncryption Encryption;
    TInstalledEncryption Installed(Encryption);
    const TSKNPassword Password("Reception", craBlowfish);
    auto Manager = std::make_unique<TSKNDiskPageManager>(&Options);
    Manager->CreateAndOpenDatabase(Name, Password, 4096, 8);
    for (uint8_t Seed = 1; Seed <= 5; ++Seed) AddFilledPage(*Manager, 0, Seed);
    Manager->ApplyChanges(0);
    // Five pages written in one commit share one cipher.
    EXPECT_EQ(Encryption.Created, 1) << "five pages, one key";
    EXPECT_EQ(Encryption.Alive, 1);
    Manager->CloseDatabase();
    // Closing the file destroys its cipher.
    EXPECT_EQ(Encryption.Alive, 0) << "the key goes with the file";

    Manager = Open(Name, false, nullptr, Password);
    // With no cache, every read goes to the file and decrypts. Ten reads still add one cipher, for
    // a total of two.
    Manager->SetCacheCapacity(0);
    for (int Round = 0; Round < 2; ++Round)
        for (uint8_t Seed = 1; Seed <= 5; ++Seed)
            EXPECT_TRUE(PageHasFill(*Manager, Seed + 1, Seed));
    EXPECT_EQ(Encryption.Created, 2) << "ten reads, one key";
    EXPECT_EQ(Encryption.Alive, 1);

    // Another password: the old key is wiped, pages written from now on carry the new one.
    TSKNPage* Page = Manager->GetPage(0, 2, ptTableRecord, false);
    // Changing the password destroys the old cipher at once; the new one is made when a page is
    // next written.
    Manager->SetPassword(TSKNPassword("Night porter", craBlowfish));
    EXPECT_EQ(Encryption.Alive, 0);
    Fill(*Page, 60);
    Manager->PutPage(Page);
    Manager->ApplyChanges(0);
    EXPECT_EQ(Encryption.Created, 3);
    EXPECT_EQ(Encryption.Keys.back(), "Night porter");
    std::vector<uint8_t> Expected = Pattern(DataBytes, 60);
    ASSERT_TRUE(EncryptBuffer(craBlowfish, Expected.data(), DataBytes, "Night porter"));
    const std::string Bytes = ReadWholeFile(Name);
    // Page 2 on disk is the routine's output under the new password.
    EXPECT_EQ(Slice(Bytes, PageAt(2) + 40, DataBytes),
              std::string(Expected.begin(), Expected.end()));
    // A page written with the old key no longer decrypts to its CRC.
    EXPECT_EQ(CodeOf([&] { Manager->GetPage(0, 3, ptTableRecord, false); }),
              ecPageDecryptionFailed);
    // Destroying the manager leaves no cipher alive.
    Manager.reset();
    EXPECT_EQ(Encryption.Alive, 0);
}

TEST_F(PageEncryptionTest, TwoFilesWithTheirOwnPasswordsInOneProcess) {
    const std::string First = Dir.File("first.skn"), Second = Dir.File("second.skn");
    const TSKNPassword FirstPassword("Reception", craRijndael_128);
    const TSKNPassword SecondPassword("Housekeeping", craTwofish_128);
    {
        // Two managers are open at once with different keys and algorithms, so ciphers must be per
        // file, not global.
        TSKNDiskPageManager One(&Options), Two(&Options);
        One.CreateAndOpenDatabase(First, FirstPassword, 4096, 8);
        Two.CreateAndOpenDatabase(Second, SecondPassword, 4096, 8);
        for (uint8_t Seed = 1; Seed <= 3; ++Seed) {
            AddFilledPage(One, 0, Seed);
            AddFilledPage(Two, 0, static_cast<uint8_t>(Seed + 100));
        }
        One.ApplyChanges(0);
        Two.ApplyChanges(0);
    }
    auto One = Open(First, false, nullptr, FirstPassword);
    auto Two = Open(Second, false, nullptr, SecondPassword);
    for (int32_t PageNo = 2; PageNo <= 4; ++PageNo) {
        EXPECT_TRUE(PageHasFill(*One, PageNo, static_cast<uint8_t>(PageNo - 1)));
        EXPECT_TRUE(PageHasFill(*Two, PageNo, static_cast<uint8_t>(PageNo + 99)));
    }
    One.reset();
    Two.reset();
    // Each file refuses the other's password.
    EXPECT_EQ(CodeOf([&] { Open(First, false, nullptr, SecondPassword); }), ecPasswordIncorrect);
    EXPECT_EQ(CodeOf([&] { Open(Second, false, nullptr, FirstPassword); }), ecPasswordIncorrect);
}

TEST_F(PageEncryptionTest, AFileMadeWithSubstitutedCharactersStillOpens) {
    TCodePageScope CodePage("windows-1252");
    const std::string Name = Dir.File("substituted.skn");
    {
        // What a file made from a password with a character the code page lacks holds.
        TSKNDiskPageManager Manager(&Options);
        // Builds a file whose password holds the `?` that an open replaces missing characters
        // with.
        Manager.CreateAndOpenDatabase(Name, MakeNewPassword("ab?c", craSquare), 4096, 8);
        AddFilledPage(Manager, 0, 6);
        Manager.ApplyChanges(0);
    }
    // The password with 日 is converted to `ab?c` when opening, so it matches the file's key.
    auto Manager = Open(Name, false, nullptr,
                        MakeOpenPassword("ab\xE6\x97\xA5"
                                         "c",
                                         craSquare));
    EXPECT_TRUE(PageHasFill(*Manager, 2, 6));
}
