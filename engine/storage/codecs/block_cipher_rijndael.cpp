// AES over libcrypto: one ECB context per direction, keyed once by Init and used a block at a
// time, so the processor's AES instructions run under the engine's own chaining modes. Freeing
// a context wipes the schedule it holds.
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/storage/codecs/block_cipher_cores.h"
#include "engine/storage/codecs/cipher.h"
#include "engine/storage/core/result_codes.h"

namespace {

const EVP_CIPHER* CipherFor(int KeyBytes, bool Chained) {
    if (Chained)
        return KeyBytes == 16   ? EVP_aes_128_cbc()
               : KeyBytes == 24 ? EVP_aes_192_cbc()
                                : EVP_aes_256_cbc();
    return KeyBytes == 16   ? EVP_aes_128_ecb()
           : KeyBytes == 24 ? EVP_aes_192_ecb()
                            : EVP_aes_256_ecb();
}

EVP_CIPHER_CTX* Keyed(EVP_CIPHER_CTX* Context, int KeyBytes, const uint8_t* Key, int Encrypt,
                      bool Chained = false) {
    if (!Context) Context = EVP_CIPHER_CTX_new();
    if (!Context || EVP_CipherInit_ex(Context, CipherFor(KeyBytes, Chained), nullptr, Key, nullptr,
                                      Encrypt) != 1)
        throw ECipherException(ecCipherContextNotCreated, CipherErrorNotInitialized,
                               "The AES context could not be created");
    EVP_CIPHER_CTX_set_padding(Context, 0);
    return Context;
}

void CodeBlock(EVP_CIPHER_CTX* Context, const uint8_t* In, uint8_t* Out) {
    // A whole block of ECB without padding goes straight to the cipher: nothing is held back
    // and the call cannot fail.
    EVP_Cipher(Context, Out, In, 16);
}

}  // namespace

TRijndaelCore::~TRijndaelCore() {
    EVP_CIPHER_CTX_free(FEncoder);
    EVP_CIPHER_CTX_free(FDecoder);
    EVP_CIPHER_CTX_free(FChainEncoder);
    // Not even where the schedules were is left behind (a plain store here would be dropped).
    OPENSSL_cleanse(&FEncoder, sizeof(FEncoder));
    OPENSSL_cleanse(&FDecoder, sizeof(FDecoder));
    OPENSSL_cleanse(&FChainEncoder, sizeof(FChainEncoder));
}

void TRijndaelCore::Init(const uint8_t* Key, size_t KeyLength) {
    const int KeyBytes = KeyLength <= 16 ? 16 : KeyLength <= 24 ? 24 : 32;
    uint8_t PaddedKey[32] = {};
    if (KeyLength > 0) std::memcpy(PaddedKey, Key, std::min<size_t>(KeyLength, KeyBytes));
    try {
        FEncoder = Keyed(FEncoder, KeyBytes, PaddedKey, 1);
        FDecoder = Keyed(FDecoder, KeyBytes, PaddedKey, 0);
        FChainEncoder = Keyed(FChainEncoder, KeyBytes, PaddedKey, 1, true);
    } catch (...) {
        OPENSSL_cleanse(PaddedKey, sizeof(PaddedKey));
        throw;
    }
    OPENSSL_cleanse(PaddedKey, sizeof(PaddedKey));
}

int TRijndaelCore::Rounds() const {
    return FEncoder ? EVP_CIPHER_CTX_get_key_length(FEncoder) / 4 + 6 : 0;
}

void TRijndaelCore::EncodeBlock(const uint8_t* In, uint8_t* Out) const {
    CodeBlock(FEncoder, In, Out);
}

void TRijndaelCore::DecodeBlock(const uint8_t* In, uint8_t* Out) const {
    CodeBlock(FDecoder, In, Out);
}

void TRijndaelCore::DecodeBlocks(const uint8_t* In, uint8_t* Out, int32_t Count) const {
    // Whole blocks without padding: ECB holds nothing back, so Out gets every block.
    if (Count > 0) EVP_Cipher(FDecoder, Out, In, static_cast<unsigned>(Count) * 16);
}

void TRijndaelCore::EncodeChain(const uint8_t* In, uint8_t* Out, int32_t Count,
                                uint8_t* Feedback) const {
    if (Count <= 0) return;
    // The chain starts from the feedback, which then takes the last cipher block.
    EVP_CipherInit_ex(FChainEncoder, nullptr, nullptr, nullptr, Feedback, 1);
    EVP_Cipher(FChainEncoder, Out, In, static_cast<unsigned>(Count) * 16);
    std::memcpy(Feedback, Out + (static_cast<size_t>(Count) - 1) * 16, 16);
}
