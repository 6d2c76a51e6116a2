// The seal of the temporary engine's spill files.

#include "engine/storage/codecs/spill_seal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstring>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/crc32.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "platform/os/os_env.h"

namespace {

constexpr int TagSize = 16;
constexpr int NonceSize = 12;

// The process's key for spill files and the salt of their checksums: random, made once, the
// key wiped at exit.
struct TSpillSecrets {
    uint8_t Key[32];
    uint32_t Salt = 0;
    TSpillSecrets() {
        OSEnvironment().RandomBytes(Key, sizeof Key);
        OSEnvironment().RandomBytes(&Salt, sizeof Salt);
    }
    ~TSpillSecrets() { OPENSSL_cleanse(Key, sizeof Key); }
};

const TSpillSecrets& Secrets() {
    static const TSpillSecrets Made;
    return Made;
}

std::atomic<uint64_t> NextWrite{1};

// What the tag binds beside the bytes: their place, their size and their write.
void Bound(uint8_t* Header, int64_t Place, int32_t Size, uint64_t Write) {
    EncodeFixed64(Header, static_cast<uint64_t>(Place));
    EncodeFixed64(Header + 8, Write);
    EncodeFixed32(Header + 16, static_cast<uint32_t>(Size));
}
constexpr int BoundSize = 20;

void Nonce(uint8_t* Into, uint64_t Write) {
    std::memset(Into, 0, NonceSize);
    EncodeFixed64(Into + 4, Write);
}

uint32_t Checksum(const uint8_t* Image, int32_t Size, int64_t Place, uint64_t Write) {
    uint8_t Header[BoundSize];
    Bound(Header, Place, Size, Write);
    return ComputeCRC32(ComputeCRC32(Secrets().Salt, Header, BoundSize), Image, Size);
}

evp_cipher_ctx_st* Keyed(bool Encrypt) {
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    if (Context == nullptr || EVP_CipherInit_ex(Context, EVP_aes_256_gcm(), nullptr, Secrets().Key,
                                                nullptr, Encrypt ? 1 : 0) != 1) {
        EVP_CIPHER_CTX_free(Context);
        return nullptr;
    }
    return Context;
}

[[noreturn]] void RaiseNotSealed() {
    throw ESKNException(ecTempSpillNotSealed, "Cannot encrypt the bytes of a temporary file");
}

}  // namespace

void TSKNSpillStamp::Store(uint8_t* To) const {
    EncodeFixed64(To, Write);
    std::memcpy(To + 8, Tag, sizeof Tag);
}

TSKNSpillStamp TSKNSpillStamp::Load(const uint8_t* From) {
    TSKNSpillStamp Stamp;
    Stamp.Write = DecodeFixed64(From);
    std::memcpy(Stamp.Tag, From + 8, sizeof Stamp.Tag);
    return Stamp;
}

TSKNSpillSeal::TSKNSpillSeal(bool Encrypted) : FEncrypted(Encrypted) {
    // The secrets are made before the first write needs them (and so go after every seal).
    Secrets();
}

TSKNSpillSeal::~TSKNSpillSeal() {
    EVP_CIPHER_CTX_free(FEncoder);
    EVP_CIPHER_CTX_free(FDecoder);
    if (!FSealed.empty()) OPENSSL_cleanse(FSealed.data(), FSealed.size());
}

void TSKNSpillSeal::SealInto(const uint8_t* Image, uint8_t* Out, int32_t Size, int64_t Place,
                             TSKNSpillStamp& Stamp) {
    const uint64_t Write = NextWrite.fetch_add(1, std::memory_order_relaxed);
    TSKNSpillStamp Made;
    Made.Write = Write;
    if (!FEncrypted) {
        if (Out != Image) std::memcpy(Out, Image, static_cast<size_t>(Size));
        EncodeFixed32(Made.Tag, Checksum(Image, Size, Place, Write));
        Stamp = Made;
        return;
    }
    if (FEncoder == nullptr) FEncoder = Keyed(true);
    uint8_t Iv[NonceSize];
    Nonce(Iv, Write);
    uint8_t Header[BoundSize];
    Bound(Header, Place, Size, Write);
    int Length = 0;
    if (FEncoder == nullptr || EVP_EncryptInit_ex(FEncoder, nullptr, nullptr, nullptr, Iv) != 1 ||
        EVP_EncryptUpdate(FEncoder, nullptr, &Length, Header, BoundSize) != 1 ||
        EVP_EncryptUpdate(FEncoder, Out, &Length, Image, Size) != 1 || Length != Size ||
        EVP_EncryptFinal_ex(FEncoder, Out + Size, &Length) != 1 ||
        EVP_CIPHER_CTX_ctrl(FEncoder, EVP_CTRL_GCM_GET_TAG, TagSize, Made.Tag) != 1)
        RaiseNotSealed();
    Stamp = Made;
}

const uint8_t* TSKNSpillSeal::Seal(const uint8_t* Image, int32_t Size, int64_t Place,
                                   TSKNSpillStamp& Stamp) {
    if (!FEncrypted) {
        SealInto(Image, const_cast<uint8_t*>(Image), Size, Place, Stamp);
        return Image;
    }
    if (FSealed.size() < static_cast<size_t>(Size)) FSealed.resize(static_cast<size_t>(Size));
    SealInto(Image, FSealed.data(), Size, Place, Stamp);
    return FSealed.data();
}

void TSKNSpillSeal::SealInPlace(uint8_t* Image, int32_t Size, int64_t Place,
                                TSKNSpillStamp& Stamp) {
    SealInto(Image, Image, Size, Place, Stamp);
}

bool TSKNSpillSeal::Authenticated(uint8_t* Image, int32_t Size, int64_t Place,
                                  const TSKNSpillStamp& Stamp) const {
    if (Stamp.Write == 0 || Size < 0) return false;
    if (!FEncrypted) {
        // The checksum takes the tag's first four bytes; the rest are zeros.
        static constexpr uint8_t Zeros[TagSize - 4] = {};
        return std::memcmp(Stamp.Tag + 4, Zeros, sizeof Zeros) == 0 &&
               DecodeFixed32(Stamp.Tag) == Checksum(Image, Size, Place, Stamp.Write);
    }
    if (FDecoder == nullptr) FDecoder = Keyed(false);
    uint8_t Iv[NonceSize];
    Nonce(Iv, Stamp.Write);
    uint8_t Header[BoundSize];
    Bound(Header, Place, Size, Stamp.Write);
    uint8_t Tag[TagSize];
    std::memcpy(Tag, Stamp.Tag, TagSize);
    int Length = 0;
    return FDecoder != nullptr &&
           EVP_DecryptInit_ex(FDecoder, nullptr, nullptr, nullptr, Iv) == 1 &&
           EVP_DecryptUpdate(FDecoder, nullptr, &Length, Header, BoundSize) == 1 &&
           EVP_DecryptUpdate(FDecoder, Image, &Length, Image, Size) == 1 && Length == Size &&
           EVP_CIPHER_CTX_ctrl(FDecoder, EVP_CTRL_GCM_SET_TAG, TagSize, Tag) == 1 &&
           EVP_DecryptFinal_ex(FDecoder, Image + Size, &Length) == 1;
}

bool TSKNSpillSeal::Open(uint8_t* Image, int32_t Size, int64_t Place,
                         const TSKNSpillStamp& Stamp) const {
    if (Authenticated(Image, Size, Place, Stamp)) return true;
    if (Size > 0) std::memset(Image, 0, static_cast<size_t>(Size));
    return false;
}
