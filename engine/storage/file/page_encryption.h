// Page encryption and the database password: the table that gives each TSKNCryptoAlgorithm its
// cipher class and key hash, the two buffer routines that encrypt and decrypt in place, the
// password check block of the crypto header, and the conversion of a password into the
// engine's ANSI code page. Every buffer is coded in cmCTS mode as one message from the same
// initialisation vector: the routines by a fresh cipher object, the page cipher of an open file
// by one object keyed once whose vector is set back before each buffer, so both code the same
// bytes. Keys and password copies are wiped when they are freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/codecs/cipher.h"
#include "engine/storage/codecs/hashes.h"
#include "engine/storage/file/file_layout.h"

// One row of the algorithm table.
struct TSKNCryptoAlgorithmInfo {
    TSKNCryptoAlgorithm Algorithm;
    const char* Name;
    TCipherClass CipherClass;
    THashClass HashClass;
};

// The table row of a stored algorithm value; nullptr for a value outside the table.
const TSKNCryptoAlgorithmInfo* FindCryptoAlgorithm(uint8_t Value);
inline bool IsKnownCryptoAlgorithm(uint8_t Value) { return FindCryptoAlgorithm(Value) != nullptr; }

// Encrypt or decrypt DataSize bytes in place with a key made from Password. False when the
// cipher failed (the buffer may then be partly coded). A value outside the table leaves the
// buffer as it is and answers True.
bool EncryptBuffer(TSKNCryptoAlgorithm Algorithm, void* Buffer, int32_t DataSize,
                   const std::string& Password);
bool DecryptBuffer(TSKNCryptoAlgorithm Algorithm, void* Buffer, int32_t DataSize,
                   const std::string& Password);

// A cipher keyed once for one algorithm and password, which codes the pages of one open file:
// each buffer is one message of its own, exactly as the buffer routines code it. Its keys are
// wiped when it is freed.
class TSKNPageCipher {
public:
    virtual ~TSKNPageCipher() = default;
    // Encrypt or decrypt Size bytes in place; False when the cipher failed.
    virtual bool EncryptBuffer(uint8_t* Buffer, int32_t Size) = 0;
    virtual bool DecryptBuffer(uint8_t* Buffer, int32_t Size) = 0;
};

// The cipher side that the disk page manager calls for pages and for the check block. The
// routines are stateless (the password travels with every call), so one object serves every
// open file of the process, whatever its password; each open file asks it once for a page
// cipher keyed with its password.
class TSKNPageEncryption {
public:
    virtual ~TSKNPageEncryption() = default;
    // Encrypt or decrypt Size bytes in place; False when the cipher failed.
    virtual bool EncryptBuffer(TSKNCryptoAlgorithm Algorithm, uint8_t* Buffer, int32_t Size,
                               const std::string& Password) = 0;
    virtual bool DecryptBuffer(TSKNCryptoAlgorithm Algorithm, uint8_t* Buffer, int32_t Size,
                               const std::string& Password) = 0;
    // A page cipher for Algorithm and Password. This one hands every buffer to the two routines
    // above with a copy of the password (wiped with it), so an encryption that overrides only
    // them still sees every page.
    virtual std::unique_ptr<TSKNPageCipher> CreatePageCipher(TSKNCryptoAlgorithm Algorithm,
                                                             const std::string& Password);
};

// The engine's page encryption: the buffer routines above, and page ciphers that set the key
// up once (its cost is most of a page's for Blowfish and Twofish).
class TSKNCipherPageEncryption : public TSKNPageEncryption {
public:
    bool EncryptBuffer(TSKNCryptoAlgorithm Algorithm, uint8_t* Buffer, int32_t Size,
                       const std::string& Password) override;
    bool DecryptBuffer(TSKNCryptoAlgorithm Algorithm, uint8_t* Buffer, int32_t Size,
                       const std::string& Password) override;
    // nullptr when the key cannot be set up (every buffer is then refused by the caller).
    std::unique_ptr<TSKNPageCipher> CreatePageCipher(TSKNCryptoAlgorithm Algorithm,
                                                     const std::string& Password) override;
};

// The page encryption in force: the engine's own unless a test installed another.
TSKNPageEncryption& SKNPageEncryption();
// Installs Encryption (not owned); nullptr restores the engine's own.
void SetSKNPageEncryption(TSKNPageEncryption* Encryption);

// Fills the crypto header of a new encrypted file: the algorithm, 256 random bytes from 0 to
// 254, the CRC-32 of those plain bytes, then the bytes encrypted with the password.
// 30457 for an algorithm outside the table (the file would be stored in clear), 30455 when the
// block cannot be encrypted; the header is then left as it was.
void MakeControlBlock(TSKNCryptoHeader& Header, const TSKNPassword& Password);
// Whether Password opens a file with this crypto header: the control block decrypted with the
// stored algorithm gives the stored CRC. 20237 for a stored algorithm outside the table.
bool ControlBlockMatches(const TSKNCryptoHeader& Header, const std::string& Password);

// A password for a new file or a password change, from UTF-8 text: the text in the engine's
// ANSI code page. A character the code page cannot hold raises 30458 (the message does not
// show the password).
TSKNPassword MakeNewPassword(std::string_view Text, TSKNCryptoAlgorithm Algorithm);
// A password for opening a file, from UTF-8 text: characters the code page lacks become "?",
// as they did when such a file was created.
TSKNPassword MakeOpenPassword(std::string_view Text, TSKNCryptoAlgorithm Algorithm);
