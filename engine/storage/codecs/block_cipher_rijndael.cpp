// AES over libcrypto's block functions. The schedules are made once per key by Init and live
// until the core goes; OpenSSL 3 marks these low-level calls deprecated, but they are the
// plain single-block functions the engine's own chaining modes need, with no context to
// allocate per key.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "engine/storage/codecs/block_cipher_cores.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

TRijndaelCore::~TRijndaelCore() {
    OPENSSL_cleanse(&FEncodeKey, sizeof(FEncodeKey));
    OPENSSL_cleanse(&FDecodeKey, sizeof(FDecodeKey));
}

void TRijndaelCore::Init(const uint8_t* Key, size_t KeyLength) {
    const int KeyBytes = KeyLength <= 16 ? 16 : KeyLength <= 24 ? 24 : 32;
    FRounds = KeyBytes / 4 + 6;
    uint8_t PaddedKey[32] = {};
    if (KeyLength > 0) std::memcpy(PaddedKey, Key, std::min<size_t>(KeyLength, KeyBytes));
    // Both calls only fail for a null key or a bit count other than 128, 192 or 256.
    AES_set_encrypt_key(PaddedKey, 8 * KeyBytes, &FEncodeKey);
    AES_set_decrypt_key(PaddedKey, 8 * KeyBytes, &FDecodeKey);
    OPENSSL_cleanse(PaddedKey, sizeof(PaddedKey));
}

int TRijndaelCore::Rounds() const { return FRounds; }

void TRijndaelCore::EncodeBlock(const uint8_t* In, uint8_t* Out) const {
    AES_encrypt(In, Out, &FEncodeKey);
}

void TRijndaelCore::DecodeBlock(const uint8_t* In, uint8_t* Out) const {
    AES_decrypt(In, Out, &FDecodeKey);
}

#pragma GCC diagnostic pop
