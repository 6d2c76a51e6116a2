// Page encryption: the algorithm table, the buffer routines, the password check block and the
// password's code-page conversion.

#include "engine/storage/file/page_encryption.h"

#include <array>
#include <atomic>
#include <cstring>

#include "engine/storage/codecs/block_ciphers.h"
#include "engine/storage/core/crc32.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "platform/os/os_env.h"
#include "platform/os/text.h"

namespace {

constexpr int32_t ControlBlockSize =
    static_cast<int32_t>(std::tuple_size_v<decltype(TSKNCryptoHeader::ControlBlock)>);
// Control block bytes run from 0 to 254.
constexpr uint32_t ControlBlockByteRange = 255;

std::atomic<TSKNPageEncryption*> InstalledPageEncryption{nullptr};

// A cipher of the algorithm's class keyed from the password, ready to code a message.
TProtectionRef<TCipher> KeyedCipher(const TSKNCryptoAlgorithmInfo& Info,
                                    const std::string& Password) {
    // No password at construction: the key set-up below wipes and replaces any key the
    // constructor would make, so that one would only cost time.
    TProtectionRef<TCipher> Cipher = Info.CipherClass->Create();
    Cipher->SetHashClass(Info.HashClass);
    Cipher->SetMode(TCipherMode::cmCTS);
    // The object's own vector is the value a wipe leaves in it: every page starts there.
    Cipher->InitKey(Password, Cipher->Vector());
    return Cipher;
}

bool CodeBuffer(TSKNCryptoAlgorithm Algorithm, void* Buffer, int32_t DataSize,
                const std::string& Password, bool Encode) {
    const TSKNCryptoAlgorithmInfo* Info = FindCryptoAlgorithm(Algorithm);
    if (Info == nullptr) return true;
    if (DataSize <= 0) return true;
    if (Buffer == nullptr) return false;
    try {
        TProtectionRef<TCipher> Cipher = KeyedCipher(*Info, Password);
        if (Encode)
            Cipher->EncodeBuffer(Buffer, Buffer, DataSize);
        else
            Cipher->DecodeBuffer(Buffer, Buffer, DataSize);
        return true;
    } catch (...) {
        return false;
    }
}

// The page cipher over the stateless routines of an encryption object.
class TRoutinePageCipher : public TSKNPageCipher {
public:
    TRoutinePageCipher(TSKNPageEncryption& Encryption, TSKNCryptoAlgorithm Algorithm,
                       const std::string& Password)
        : FEncryption(Encryption), FAlgorithm(Algorithm), FPassword(Password) {}
    ~TRoutinePageCipher() override { SecureZero(FPassword.data(), FPassword.size()); }

    bool EncryptBuffer(uint8_t* Buffer, int32_t Size) override {
        return FEncryption.EncryptBuffer(FAlgorithm, Buffer, Size, FPassword);
    }
    bool DecryptBuffer(uint8_t* Buffer, int32_t Size) override {
        return FEncryption.DecryptBuffer(FAlgorithm, Buffer, Size, FPassword);
    }

private:
    TSKNPageEncryption& FEncryption;
    TSKNCryptoAlgorithm FAlgorithm;
    std::string FPassword;
};

// One cipher object keyed as CodeBuffer keys its fresh one; before each buffer the feedback
// goes back to the vector, which is all that a message leaves behind in cmCTS mode.
class TKeyedPageCipher : public TSKNPageCipher {
public:
    explicit TKeyedPageCipher(TProtectionRef<TCipher> Cipher) : FCipher(std::move(Cipher)) {}

    bool EncryptBuffer(uint8_t* Buffer, int32_t Size) override { return Code(Buffer, Size, true); }
    bool DecryptBuffer(uint8_t* Buffer, int32_t Size) override { return Code(Buffer, Size, false); }

private:
    bool Code(uint8_t* Buffer, int32_t Size, bool Encode) {
        if (Size <= 0) return true;
        if (Buffer == nullptr) return false;
        try {
            std::memcpy(FCipher->Feedback(), FCipher->Vector(),
                        static_cast<size_t>(FCipher->BufSize()));
            if (Encode)
                FCipher->EncodeBuffer(Buffer, Buffer, Size);
            else
                FCipher->DecodeBuffer(Buffer, Buffer, Size);
            return true;
        } catch (...) {
            return false;
        }
    }

    TProtectionRef<TCipher> FCipher;
};

// What an algorithm outside the table does to a buffer: nothing.
class TPlainPageCipher : public TSKNPageCipher {
public:
    bool EncryptBuffer(uint8_t*, int32_t) override { return true; }
    bool DecryptBuffer(uint8_t*, int32_t) override { return true; }
};

// A text that holds a password, wiped when it goes. Built in place from the converting call,
// so no moved-from copy is left behind.
template <class TString>
struct TWipedText {
    TString Text;
    ~TWipedText() { SecureZero(Text.data(), Text.size() * sizeof(typename TString::value_type)); }
};

TSKNPassword MakePassword(const std::string& AnsiText, TSKNCryptoAlgorithm Algorithm) {
    TSKNPassword Result;
    Result.Password = AnsiText;  // a copy: the caller wipes its own
    Result.CryptoAlgorithm = Algorithm;
    return Result;
}

}  // namespace

// Algorithm table -----------------------------------------------------------------------------

const TSKNCryptoAlgorithmInfo* FindCryptoAlgorithm(uint8_t Value) {
    static const std::array<TSKNCryptoAlgorithmInfo, 8> Table = {{
        {craRijndael_128, "Rijndael_128", TCipher_Rijndael::Class(), THash_RipeMD128::Class()},
        {craRijndael_256, "Rijndael_256", TCipher_Rijndael::Class(), THash_RipeMD256::Class()},
        {craDES_Single, "DES_Single", TCipher_1DES::Class(), THash_RipeMD128::Class()},
        {craDES_Triple, "DES_Triple", TCipher_3TDES::Class(), THash_RipeMD128::Class()},
        {craBlowfish, "Blowfish", TCipher_Blowfish::Class(), THash_RipeMD256::Class()},
        {craTwofish_128, "Twofish_128", TCipher_Twofish::Class(), THash_RipeMD128::Class()},
        {craTwofish_256, "Twofish_256", TCipher_Twofish::Class(), THash_RipeMD256::Class()},
        {craSquare, "Square", TCipher_Square::Class(), THash_RipeMD128::Class()},
    }};
    return Value < Table.size() ? &Table[Value] : nullptr;
}

// Buffer routines ----------------------------------------------------------------------------

bool EncryptBuffer(TSKNCryptoAlgorithm Algorithm, void* Buffer, int32_t DataSize,
                   const std::string& Password) {
    return CodeBuffer(Algorithm, Buffer, DataSize, Password, true);
}

bool DecryptBuffer(TSKNCryptoAlgorithm Algorithm, void* Buffer, int32_t DataSize,
                   const std::string& Password) {
    return CodeBuffer(Algorithm, Buffer, DataSize, Password, false);
}

bool TSKNCipherPageEncryption::EncryptBuffer(TSKNCryptoAlgorithm Algorithm, uint8_t* Buffer,
                                             int32_t Size, const std::string& Password) {
    return ::EncryptBuffer(Algorithm, Buffer, Size, Password);
}

bool TSKNCipherPageEncryption::DecryptBuffer(TSKNCryptoAlgorithm Algorithm, uint8_t* Buffer,
                                             int32_t Size, const std::string& Password) {
    return ::DecryptBuffer(Algorithm, Buffer, Size, Password);
}

std::unique_ptr<TSKNPageCipher> TSKNPageEncryption::CreatePageCipher(TSKNCryptoAlgorithm Algorithm,
                                                                     const std::string& Password) {
    return std::make_unique<TRoutinePageCipher>(*this, Algorithm, Password);
}

std::unique_ptr<TSKNPageCipher> TSKNCipherPageEncryption::CreatePageCipher(
    TSKNCryptoAlgorithm Algorithm, const std::string& Password) {
    const TSKNCryptoAlgorithmInfo* Info = FindCryptoAlgorithm(Algorithm);
    if (Info == nullptr) return std::make_unique<TPlainPageCipher>();
    try {
        return std::make_unique<TKeyedPageCipher>(KeyedCipher(*Info, Password));
    } catch (...) {
        return nullptr;
    }
}

TSKNPageEncryption& SKNPageEncryption() {
    static TSKNCipherPageEncryption EngineEncryption;
    TSKNPageEncryption* Installed = InstalledPageEncryption.load();
    return Installed != nullptr ? *Installed : EngineEncryption;
}

void SetSKNPageEncryption(TSKNPageEncryption* Encryption) {
    InstalledPageEncryption.store(Encryption);
}

// Control block ------------------------------------------------------------------------------

void MakeControlBlock(TSKNCryptoHeader& Header, const TSKNPassword& Password) {
    if (!IsKnownCryptoAlgorithm(Password.CryptoAlgorithm))
        throw ESKNException(ecEncryptionAlgorithmUnknown,
                            "Cannot create database - unknown encryption algorithm: %d",
                            {static_cast<int32_t>(Password.CryptoAlgorithm)});
    TSKNCryptoHeader Made = Header;
    Made.CryptoAlgorithm = Password.CryptoAlgorithm;
    for (uint8_t& Byte : Made.ControlBlock)
        Byte = static_cast<uint8_t>(OSEnvironment().Random(ControlBlockByteRange));
    Made.ControlBlockCRC = ComputeCRC32(0, Made.ControlBlock.data(), ControlBlockSize);
    const bool Encrypted = SKNPageEncryption().EncryptBuffer(
        Password.CryptoAlgorithm, Made.ControlBlock.data(), ControlBlockSize, Password.Password);
    if (!Encrypted) {
        SecureZero(Made.ControlBlock.data(), Made.ControlBlock.size());
        throw ESKNException(
            ecPasswordCheckNotEncrypted,
            "Cannot create database - the password check block cannot be encrypted");
    }
    Header = Made;
}

bool ControlBlockMatches(const TSKNCryptoHeader& Header, const std::string& Password) {
    // With an algorithm outside the table the block would "decrypt" to itself and any
    // password would open the file.
    if (!IsKnownCryptoAlgorithm(Header.CryptoAlgorithm))
        throw ESKNException(ecDatabaseFormatInvalid, "Invalid database format");
    std::array<uint8_t, 256> Block = Header.ControlBlock;
    SKNPageEncryption().DecryptBuffer(static_cast<TSKNCryptoAlgorithm>(Header.CryptoAlgorithm),
                                      Block.data(), ControlBlockSize, Password);
    const uint32_t CRC = ComputeCRC32(0, Block.data(), ControlBlockSize);
    SecureZero(Block.data(), Block.size());
    return CRC == Header.ControlBlockCRC;
}

// Passwords ----------------------------------------------------------------------------------

TSKNPassword MakeNewPassword(std::string_view Text, TSKNCryptoAlgorithm Algorithm) {
    TWipedText<std::u16string> Wide{Utf8ToWide(Text)};
    TWipedText<std::string> Ansi{WideToAnsi(Wide.Text)};
    // The code page lacks a character exactly when the text does not come back unchanged.
    TWipedText<std::u16string> Back{AnsiToWide(Ansi.Text)};
    if (Back.Text != Wide.Text)
        throw ESKNException(ecPasswordNotInCodePage,
                            "The password contains a character that the code page %s cannot hold",
                            {AnsiCodePage()});
    return MakePassword(Ansi.Text, Algorithm);
}

TSKNPassword MakeOpenPassword(std::string_view Text, TSKNCryptoAlgorithm Algorithm) {
    TWipedText<std::u16string> Wide{Utf8ToWide(Text)};
    TWipedText<std::string> Ansi{WideToAnsi(Wide.Text)};
    return MakePassword(Ansi.Text, Algorithm);
}
