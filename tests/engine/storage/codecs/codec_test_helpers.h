// Small helpers shared by the codec, hash and cipher tests: test data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/exception.h"

#ifdef QUORVANE_HAVE_OPENSSL
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif

// Size bytes of a repeatable pseudo-random sequence chosen by Seed.
inline std::string Pattern(size_t Size, unsigned Seed = 1) {
    std::string S(Size, '\0');
    uint32_t x = 2463534242u + Seed * 7919u;
    for (size_t i = 0; i < Size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        S[i] = static_cast<char>(x >> 24);
    }
    return S;
}

inline std::string Bytes(const uint8_t* Data, size_t Count) {
    return std::string(reinterpret_cast<const char*>(Data), Count);
}

#ifdef QUORVANE_HAVE_OPENSSL
// Loads the providers the legacy ciphers need for one test.
class TReferenceProviders {
public:
    TReferenceProviders()
        : FDefault(OSSL_PROVIDER_load(nullptr, "default")),
          FLegacy(OSSL_PROVIDER_load(nullptr, "legacy")) {}
    ~TReferenceProviders() {
        if (FLegacy != nullptr) OSSL_PROVIDER_unload(FLegacy);
        if (FDefault != nullptr) OSSL_PROVIDER_unload(FDefault);
    }
    TReferenceProviders(const TReferenceProviders&) = delete;
    TReferenceProviders& operator=(const TReferenceProviders&) = delete;
    bool Loaded() const { return FDefault != nullptr && FLegacy != nullptr; }

private:
    OSSL_PROVIDER* FDefault;
    OSSL_PROVIDER* FLegacy;
};

// The reference library's cipher Name without padding (an empty IV for modes without one); the
// key length is set for ciphers that take any length.
inline std::string ReferenceCipher(const char* Name, const std::string& Key, const std::string& IV,
                                   const std::string& Data, bool Encrypt) {
    EVP_CIPHER* Cipher = EVP_CIPHER_fetch(nullptr, Name, nullptr);
    if (Cipher == nullptr) return {};
    EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(Ctx, Cipher, nullptr, nullptr, nullptr, Encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_key_length(Ctx, static_cast<int>(Key.size()));
    EVP_CipherInit_ex(Ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(Key.data()),
                      IV.empty() ? nullptr : reinterpret_cast<const unsigned char*>(IV.data()), -1);
    EVP_CIPHER_CTX_set_padding(Ctx, 0);
    std::string Out(Data.size() + 32, '\0');
    int n = 0, m = 0;
    EVP_CipherUpdate(Ctx, reinterpret_cast<unsigned char*>(Out.data()), &n,
                     reinterpret_cast<const unsigned char*>(Data.data()),
                     static_cast<int>(Data.size()));
    EVP_CipherFinal_ex(Ctx, reinterpret_cast<unsigned char*>(Out.data()) + n, &m);
    EVP_CIPHER_CTX_free(Ctx);
    EVP_CIPHER_free(Cipher);
    Out.resize(static_cast<size_t>(n + m));
    return Out;
}
#endif
