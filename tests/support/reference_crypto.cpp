// The reference implementations the cipher, digest and Base64 tests compare with.

#include "reference_crypto.h"

#include <memory>
#include <stdexcept>

#ifdef QUORVANE_HAVE_OPENSSL
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif

#ifdef QUORVANE_HAVE_CRYPTOPP
#if __has_include(<cryptopp/aes.h>)
#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>
#else
#include <crypto++/aes.h>
#include <crypto++/blowfish.h>
#include <crypto++/des.h>
#include <crypto++/ripemd.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>
#endif
#endif

namespace {

// Builds the error rather than throwing it; each caller throws it. It is unused when both
// libraries are built in, hence the attribute.
[[maybe_unused]] std::logic_error Missing(const char* Library) {
    return std::logic_error(std::string(Library) +
                            " is not built into the tests: skip the test that needs it");
}

#ifdef QUORVANE_HAVE_OPENSSL

// A library context of our own with the default and the legacy provider, so the legacy
// ciphers are at hand without changing what the rest of the process gets from OpenSSL.
class TReferenceContext {
public:
    // Providers are loaded only into a context that was made; a failed load leaves its pointer
    // null, which Get and LegacyLoaded check.
    TReferenceContext()
        : FContext(OSSL_LIB_CTX_new()),
          FDefault(FContext ? OSSL_PROVIDER_load(FContext, "default") : nullptr),
          FLegacy(FContext ? OSSL_PROVIDER_load(FContext, "legacy") : nullptr) {}
    // Unloads in the reverse order of loading, then frees the context, skipping whatever was never
    // made.
    ~TReferenceContext() {
        if (FLegacy != nullptr) OSSL_PROVIDER_unload(FLegacy);
        if (FDefault != nullptr) OSSL_PROVIDER_unload(FDefault);
        if (FContext != nullptr) OSSL_LIB_CTX_free(FContext);
    }
    TReferenceContext(const TReferenceContext&) = delete;
    TReferenceContext& operator=(const TReferenceContext&) = delete;

    // The default provider is required for every fetch; a missing legacy provider is allowed and
    // reported by LegacyLoaded instead.
    OSSL_LIB_CTX* Get() const {
        if (FDefault == nullptr) throw std::runtime_error("OpenSSL's default provider is missing");
        return FContext;
    }
    bool LegacyLoaded() const { return FLegacy != nullptr; }

private:
    OSSL_LIB_CTX* FContext;
    OSSL_PROVIDER* FDefault;
    OSSL_PROVIDER* FLegacy;
};

TReferenceContext& ReferenceContext() {
    // Built on first use and kept until exit, so the providers load once per test process; the
    // language makes this initialization thread-safe.
    static TReferenceContext Context;
    return Context;
}

// The pointer stays valid only while Text lives unchanged.
const unsigned char* Unsigned(const std::string& Text) {
    return reinterpret_cast<const unsigned char*>(Text.data());
}

#endif

#ifdef QUORVANE_HAVE_CRYPTOPP

template <class TCipher>
std::unique_ptr<CryptoPP::BlockTransformation> MakeCipher(const std::string& Key, bool Encrypt) {
    const auto* K = reinterpret_cast<const CryptoPP::byte*>(Key.data());
    // Key.size() goes to the cipher as the key length, so the key's length chooses among the
    // lengths the cipher takes.
    if (Encrypt) return std::make_unique<typename TCipher::Encryption>(K, Key.size());
    return std::make_unique<typename TCipher::Decryption>(K, Key.size());
}

std::unique_ptr<CryptoPP::BlockTransformation> MakeCipher(TCryptoPPCipher Cipher,
                                                          const std::string& Key, bool Encrypt) {
    // Values outside the enumerators fall through to the throw below.
    switch (Cipher) {
        case TCryptoPPCipher::AES:
            return MakeCipher<CryptoPP::AES>(Key, Encrypt);
        case TCryptoPPCipher::DES:
            return MakeCipher<CryptoPP::DES>(Key, Encrypt);
        case TCryptoPPCipher::Blowfish:
            return MakeCipher<CryptoPP::Blowfish>(Key, Encrypt);
        case TCryptoPPCipher::Twofish:
            return MakeCipher<CryptoPP::Twofish>(Key, Encrypt);
        case TCryptoPPCipher::Square:
            return MakeCipher<CryptoPP::Square>(Key, Encrypt);
    }
    throw std::invalid_argument("unknown Crypto++ cipher");
}

template <class THash>
std::string DigestWith(const std::string& Data) {
    THash Hash;
    // Out is sized to the hash's digest length, and CalculateDigest fills all of it.
    std::string Out(Hash.DigestSize(), '\0');
    Hash.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(Out.data()),
                         reinterpret_cast<const CryptoPP::byte*>(Data.data()), Data.size());
    return Out;
}

#endif

}  // namespace

// Lets tests ask at run time which reference libraries were built in, so they can skip instead of
// meeting the Missing error.
bool HaveOpenSSL() {
#ifdef QUORVANE_HAVE_OPENSSL
    return true;
#else
    return false;
#endif
}

bool HaveCryptoPP() {
#ifdef QUORVANE_HAVE_CRYPTOPP
    return true;
#else
    return false;
#endif
}

std::string OpenSSLCipher([[maybe_unused]] const std::string& Name,
                          [[maybe_unused]] const std::string& Key,
                          [[maybe_unused]] const std::string& IV,
                          [[maybe_unused]] const std::string& Data, [[maybe_unused]] bool Encrypt) {
#ifdef QUORVANE_HAVE_OPENSSL
    // Fetched from the private context, so legacy ciphers come from the legacy provider when it
    // loaded.
    EVP_CIPHER* Cipher = EVP_CIPHER_fetch(ReferenceContext().Get(), Name.c_str(), nullptr);
    if (Cipher == nullptr) throw std::runtime_error("OpenSSL offers no cipher " + Name + " here");
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    // Out has 64 bytes of room beyond Data and is cut to the bytes actually written at the end.
    std::string Out(Data.size() + 64, '\0');
    auto* Output = reinterpret_cast<unsigned char*>(Out.data());
    int Written = 0, Last = 0;
    // Steps run in order and stop at the first failure. The cipher is set first without a key so a
    // variable key length can be set before the key itself, and the second init passes -1 to keep
    // the direction. An empty IV passes null; padding is off, so Data must be whole blocks for a
    // block mode or the final step fails.
    const bool Done =
        Context != nullptr &&
        EVP_CipherInit_ex(Context, Cipher, nullptr, nullptr, nullptr, Encrypt ? 1 : 0) == 1 &&
        (EVP_CIPHER_CTX_get_key_length(Context) == static_cast<int>(Key.size()) ||
         EVP_CIPHER_CTX_set_key_length(Context, static_cast<int>(Key.size())) == 1) &&
        EVP_CipherInit_ex(Context, nullptr, nullptr, Unsigned(Key),
                          IV.empty() ? nullptr : Unsigned(IV), -1) == 1 &&
        EVP_CIPHER_CTX_set_padding(Context, 0) == 1 &&
        EVP_CipherUpdate(Context, Output, &Written, Unsigned(Data),
                         static_cast<int>(Data.size())) == 1 &&
        EVP_CipherFinal_ex(Context, Output + Written, &Last) == 1;
    // Both objects are freed before any throw, on success and failure alike.
    EVP_CIPHER_CTX_free(Context);
    EVP_CIPHER_free(Cipher);
    if (!Done) throw std::runtime_error("OpenSSL's " + Name + " refused the key or the data");
    // Written from the update and Last from the final step add up to the output length.
    Out.resize(static_cast<size_t>(Written + Last));
    return Out;
#else
    throw Missing("OpenSSL");
#endif
}

std::string OpenSSLDigest([[maybe_unused]] const std::string& Name,
                          [[maybe_unused]] const std::string& Data) {
#ifdef QUORVANE_HAVE_OPENSSL
    EVP_MD* Digest = EVP_MD_fetch(ReferenceContext().Get(), Name.c_str(), nullptr);
    if (Digest == nullptr) throw std::runtime_error("OpenSSL offers no digest " + Name + " here");
    // EVP_MAX_MD_SIZE fits any digest; Length receives the real size, such as 32 for SHA-256.
    unsigned char Out[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    const bool Done = EVP_Digest(Data.data(), Data.size(), Out, &Length, Digest, nullptr) == 1;
    EVP_MD_free(Digest);
    if (!Done) throw std::runtime_error("OpenSSL's " + Name + " failed");
    return std::string(reinterpret_cast<const char*>(Out), Length);
#else
    throw Missing("OpenSSL");
#endif
}

std::string OpenSSLBase64([[maybe_unused]] const std::string& Data) {
#ifdef QUORVANE_HAVE_OPENSSL
    // EVP_EncodeBlock writes four characters for every started group of three bytes and then a
    // terminating NUL, hence the extra byte: 5 bytes give 8 characters in a 9-byte buffer, and
    // empty Data gives a 1-byte buffer.
    std::string Text(4 * ((Data.size() + 2) / 3) + 1, '\0');
    const int Length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Text.data()),
                                       Unsigned(Data), static_cast<int>(Data.size()));
    // Length excludes the NUL, so resizing drops it.
    Text.resize(static_cast<size_t>(Length));
    return Text;
#else
    throw Missing("OpenSSL");
#endif
}

bool OpenSSLLegacyAvailable() {
#ifdef QUORVANE_HAVE_OPENSSL
    // Asking builds the shared context if nothing has built it yet.
    return ReferenceContext().LegacyLoaded();
#else
    return false;
#endif
}

// Compiled even without Crypto++, so tests can size their data: DES and Blowfish work on 8-byte
// blocks, the others on 16.
size_t CryptoPPBlockSize(TCryptoPPCipher Cipher) {
    switch (Cipher) {
        case TCryptoPPCipher::DES:
        case TCryptoPPCipher::Blowfish:
            return 8;
        case TCryptoPPCipher::AES:
        case TCryptoPPCipher::Twofish:
        case TCryptoPPCipher::Square:
            return 16;
    }
    throw std::invalid_argument("unknown Crypto++ cipher");
}

std::string CryptoPPBlocks([[maybe_unused]] TCryptoPPCipher Cipher,
                           [[maybe_unused]] const std::string& Key,
                           [[maybe_unused]] const std::string& Data,
                           [[maybe_unused]] bool Encrypt) {
#ifdef QUORVANE_HAVE_CRYPTOPP
    const size_t Block = CryptoPPBlockSize(Cipher);
    // Only whole blocks are taken; empty Data passes this check and gives empty output.
    if (Data.size() % Block != 0)
        throw std::invalid_argument("Crypto++ block cipher given a partial block");
    const auto Transformation = MakeCipher(Cipher, Key, Encrypt);
    std::string Out(Data.size(), '\0');
    // Each block is transformed on its own with no chaining, as in ECB: 16 bytes of DES data are
    // two separate 8-byte blocks.
    for (size_t At = 0; At < Data.size(); At += Block)
        Transformation->ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(Data.data() + At),
                                     reinterpret_cast<CryptoPP::byte*>(Out.data() + At));
    return Out;
#else
    throw Missing("Crypto++");
#endif
}

std::string CryptoPPDigest([[maybe_unused]] TCryptoPPDigest Digest,
                           [[maybe_unused]] const std::string& Data) {
#ifdef QUORVANE_HAVE_CRYPTOPP
    // Values outside the enumerators fall through to the throw below.
    switch (Digest) {
        case TCryptoPPDigest::RIPEMD128:
            return DigestWith<CryptoPP::RIPEMD128>(Data);
        case TCryptoPPDigest::RIPEMD256:
            return DigestWith<CryptoPP::RIPEMD256>(Data);
    }
    throw std::invalid_argument("unknown Crypto++ digest");
#else
    throw Missing("Crypto++");
#endif
}
