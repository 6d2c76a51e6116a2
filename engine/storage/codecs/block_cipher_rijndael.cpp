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

const EVP_CIPHER* CipherFor(int KeyBytes) {
    return KeyBytes == 16   ? EVP_aes_128_ecb()
           : KeyBytes == 24 ? EVP_aes_192_ecb()
                            : EVP_aes_256_ecb();
}

EVP_CIPHER_CTX* Keyed(EVP_CIPHER_CTX* Context, int KeyBytes, const uint8_t* Key, int Encrypt) {
    if (!Context) Context = EVP_CIPHER_CTX_new();
    if (!Context ||
        EVP_CipherInit_ex(Context, CipherFor(KeyBytes), nullptr, Key, nullptr, Encrypt) != 1)
        throw ECipherException(ecCipherContextNotCreated, CipherErrorNotInitialized,
                               "The AES context could not be created");
    EVP_CIPHER_CTX_set_padding(Context, 0);
    return Context;
}

void CodeBlock(EVP_CIPHER_CTX* Context, const uint8_t* In, uint8_t* Out) {
    // A whole block without padding: nothing is held back and the call cannot fail.
    int Length = 0;
    EVP_CipherUpdate(Context, Out, &Length, In, 16);
}

}  // namespace

TRijndaelCore::~TRijndaelCore() {
    EVP_CIPHER_CTX_free(FEncoder);
    EVP_CIPHER_CTX_free(FDecoder);
    // Not even where the schedules were is left behind (a plain store here would be dropped).
    OPENSSL_cleanse(&FEncoder, sizeof(FEncoder));
    OPENSSL_cleanse(&FDecoder, sizeof(FDecoder));
}

void TRijndaelCore::Init(const uint8_t* Key, size_t KeyLength) {
    const int KeyBytes = KeyLength <= 16 ? 16 : KeyLength <= 24 ? 24 : 32;
    uint8_t PaddedKey[32] = {};
    if (KeyLength > 0) std::memcpy(PaddedKey, Key, std::min<size_t>(KeyLength, KeyBytes));
    try {
        FEncoder = Keyed(FEncoder, KeyBytes, PaddedKey, 1);
        FDecoder = Keyed(FDecoder, KeyBytes, PaddedKey, 0);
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
