// Independent implementations of the standard ciphers, digests and Base64 that the engine's own
// are compared with: OpenSSL's libcrypto and Crypto++. Neither is ever linked into the program.
// Both are required for a full test run (the installer brings them); a build that did not find
// one still builds every test, and a test that needs it starts with
// QUORVANE_SKIP_WITHOUT_OPENSSL() or QUORVANE_SKIP_WITHOUT_CRYPTOPP(), so it is reported as
// skipped, naming the missing library. The functions below raise std::logic_error in such a
// build, and std::runtime_error when the library refuses the request.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Whether the library was found when this program was built.
bool HaveOpenSSL();
bool HaveCryptoPP();

#define QUORVANE_SKIP_WITHOUT_OPENSSL()                                                \
    if (HaveOpenSSL()) {                                                               \
    } else                                                                             \
        GTEST_SKIP() << "OpenSSL's libcrypto was not found when the tests were built " \
                        "(install libssl-dev): the comparison with it is skipped"

#define QUORVANE_SKIP_WITHOUT_CRYPTOPP()                                    \
    if (HaveCryptoPP()) {                                                   \
    } else                                                                  \
        GTEST_SKIP() << "Crypto++ was not found when the tests were built " \
                        "(install libcrypto++-dev): the comparison with it is skipped"

// OpenSSL's cipher Name ("AES-128-CBC", "BF-ECB", "DES-EDE3-ECB", ...) over Data without
// padding; the key length is set to Key's size for ciphers that take any length; IV is empty
// for a mode without one. The legacy ciphers (Blowfish, single DES) come from OpenSSL's legacy
// provider, loaded for these comparisons only.
std::string OpenSSLCipher(const std::string& Name, const std::string& Key, const std::string& IV,
                          const std::string& Data, bool Encrypt = true);
// OpenSSL's digest Name ("MD4", ...) of Data.
std::string OpenSSLDigest(const std::string& Name, const std::string& Data);
// OpenSSL's Base64 text of Data: groups of four characters, "=" padding, no line breaks.
std::string OpenSSLBase64(const std::string& Data);
// Whether OpenSSL's legacy provider loads here (false in a build without OpenSSL).
bool OpenSSLLegacyAvailable();

enum class TCryptoPPCipher { AES, DES, Blowfish, Twofish, Square };
enum class TCryptoPPDigest { RIPEMD128, RIPEMD256 };

// The block size of the Crypto++ cipher in bytes.
size_t CryptoPPBlockSize(TCryptoPPCipher Cipher);
// Crypto++'s cipher with Key over whole blocks of Data, each on its own (electronic codebook).
std::string CryptoPPBlocks(TCryptoPPCipher Cipher, const std::string& Key, const std::string& Data,
                           bool Encrypt = true);
// Crypto++'s digest of Data.
std::string CryptoPPDigest(TCryptoPPDigest Digest, const std::string& Data);
