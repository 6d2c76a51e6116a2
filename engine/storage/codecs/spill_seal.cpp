// The seal of the temporary engine's spill files.

#include "engine/storage/codecs/spill_seal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstring>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/crc32.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "platform/os/os_env.h"

namespace {

// The GCM tag takes all 16 bytes; in the clear, the four lane sums fill them, or the one CRC-32
// fills the first 4 and the rest stay zero.
constexpr int TagSize = 16;
// Nonce length for AES-GCM: 4 zero bytes, then the 8-byte write number.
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

// A function-local static, so the secrets are made once, on first use, even when several threads
// get here together.
const TSpillSecrets& Secrets() {
    static const TSpillSecrets Made;
    return Made;
}

// Starts at 1 because a stamp with Write 0 means nothing was written, and Authenticated refuses
// it.
std::atomic<uint64_t> NextWrite{1};

// What the tag binds beside the bytes: their place, their size and their write.
void Bound(uint8_t* Header, int64_t Place, int32_t Size, uint64_t Write) {
    // 20 bytes: place at 0, write at 8, size at 16. The same layout feeds the CRC start and the
    // GCM additional data, so moving any one of these three values breaks the check.
    EncodeFixed64(Header, static_cast<uint64_t>(Place));
    EncodeFixed64(Header + 8, Write);
    EncodeFixed32(Header + 16, static_cast<uint32_t>(Size));
}
constexpr int BoundSize = 20;

void Nonce(uint8_t* Into, uint64_t Write) {
    std::memset(Into, 0, NonceSize);
    EncodeFixed64(Into + 4, Write);
}

#if defined(__x86_64__)
// The processor's own CRC-32C, where it has one: four of them side by side over the four
// quarters of a write run several times as fast as one CRC-32 over the whole of it.
constexpr int Lanes = 4;

__attribute__((target("sse4.2"))) uint32_t Crc32C(uint32_t Start, const uint8_t* Data,
                                                  size_t Size) {
    // Runs 8 bytes per instruction while it can, then byte by byte over the 0 to 7 bytes left. The
    // start value goes in as given, with no inversion before or after.
    uint64_t Crc = Start;
    for (; Size >= 8; Data += 8, Size -= 8) {
        uint64_t Word;
        std::memcpy(&Word, Data, sizeof Word);
        Crc = _mm_crc32_u64(Crc, Word);
    }
    auto Short = static_cast<uint32_t>(Crc);
    for (; Size > 0; ++Data, --Size) Short = _mm_crc32_u8(Short, *Data);
    return Short;
}

// Lane i covers the i-th quarter of Image (whole words; the last lane also the bytes left
// over), each started from the salt, the lane's number and the header.
__attribute__((target("sse4.2"))) void LaneChecksums(uint32_t Salt, const uint8_t* Header,
                                                     size_t HeadSize, const uint8_t* Image,
                                                     int32_t Size, uint32_t (&Sums)[Lanes]) {
    // Example: Size 100 gives Words 3 and LaneBytes 24. The lanes cover bytes 0-23, 24-47, 48-71
    // and 72-95, and lane 3 also takes 96-99 below. A Size under 32 leaves every byte to lane 3.
    const size_t Words = static_cast<size_t>(Size) / (8 * Lanes);
    const size_t LaneBytes = Words * 8;
    uint64_t Crc[Lanes];
    for (int Lane = 0; Lane < Lanes; ++Lane) {
        const auto Number = static_cast<uint8_t>(Lane);
        // Each lane starts from a different one-byte lane number. Two quarters with equal bytes
        // therefore still give different sums, and quarters swapped between lanes do not check.
        Crc[Lane] = Crc32C(Crc32C(Salt, &Number, 1), Header, HeadSize);
    }
    // The four quarters side by side: each step's four CRCs do not wait on one another.
    for (size_t At = 0; At < LaneBytes; At += 8) {
        uint64_t Bytes[Lanes];
        for (int Lane = 0; Lane < Lanes; ++Lane)
            std::memcpy(&Bytes[Lane], Image + static_cast<size_t>(Lane) * LaneBytes + At, 8);
        Crc[0] = _mm_crc32_u64(Crc[0], Bytes[0]);
        Crc[1] = _mm_crc32_u64(Crc[1], Bytes[1]);
        Crc[2] = _mm_crc32_u64(Crc[2], Bytes[2]);
        Crc[3] = _mm_crc32_u64(Crc[3], Bytes[3]);
    }
    for (int Lane = 0; Lane < Lanes; ++Lane) Sums[Lane] = static_cast<uint32_t>(Crc[Lane]);
    const size_t Done = LaneBytes * Lanes;
    Sums[Lanes - 1] = Crc32C(Sums[Lanes - 1], Image + Done, static_cast<size_t>(Size) - Done);
}
#endif

bool ProcessorChecksums() {
#if defined(__x86_64__)
    static const bool Has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    // The processor test runs once per process. The switch is read on every call, so only seals
    // and files made after a change follow it.
    return Has && SKNSpillSealLanes.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// The tag of a write in the clear: with the processor's CRC-32C, one per quarter of the
// image; without it a CRC-32 of the whole in the first four bytes, the rest zeros.
void Checksum(bool InLanes, const uint8_t* Image, int32_t Size, int64_t Place, uint64_t Write,
              uint8_t (&Tag)[TagSize]) {
    uint8_t Header[BoundSize];
    Bound(Header, Place, Size, Write);
    // Zeroing first keeps the unused 12 bytes of the CRC-32 form at zero, so the 16-byte memcmp in
    // Authenticated compares them too.
    std::memset(Tag, 0, TagSize);
#if defined(__x86_64__)
    if (InLanes) {
        uint32_t Sums[Lanes];
        LaneChecksums(Secrets().Salt, Header, BoundSize, Image, Size, Sums);
        for (int Lane = 0; Lane < Lanes; ++Lane) EncodeFixed32(Tag + 4 * Lane, Sums[Lane]);
        return;
    }
#else
    (void)InLanes;
#endif
    EncodeFixed32(Tag, ComputeCRC32(ComputeCRC32(Secrets().Salt, Header, BoundSize), Image, Size));
}

evp_cipher_ctx_st* Keyed(bool Encrypt) {
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    // The key is set here once. The cipher and key arguments of the later Init calls are null, so
    // each write changes only the nonce.
    if (Context == nullptr || EVP_CipherInit_ex(Context, EVP_aes_256_gcm(), nullptr, Secrets().Key,
                                                nullptr, Encrypt ? 1 : 0) != 1) {
        // On failure the context is freed here and null is returned; callers treat null as a
        // cipher failure.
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

std::atomic<bool> SKNSpillSealLanes{true};
constinit thread_local int64_t SKNSpillSealLanesRuns = 0;

bool SKNSpillChecksumsInLanes() { return ProcessorChecksums(); }

uint32_t SKNSpillChecksum(bool InLanes, uint32_t Salt, const uint8_t* Header, int32_t HeadSize,
                          const uint8_t* Image, int32_t Size) {
#if defined(__x86_64__)
    if (InLanes) {
        uint32_t Sums[Lanes];
        LaneChecksums(Salt, Header, static_cast<size_t>(HeadSize), Image, Size, Sums);
        uint8_t Folded[4 * Lanes];
        for (int Lane = 0; Lane < Lanes; ++Lane) EncodeFixed32(Folded + 4 * Lane, Sums[Lane]);
        ++SKNSpillSealLanesRuns;
        // Folds the four lane sums into one 32-bit value with a CRC-32C over their 16 encoded
        // bytes.
        return Crc32C(Salt, Folded, sizeof Folded);
    }
#else
    (void)InLanes;
#endif
    // The same CRC-32 chain as the single-sum tag: salt, then header, then image.
    return ComputeCRC32(ComputeCRC32(Salt, Header, HeadSize), Image, Size);
}

TSKNSpillSeal::TSKNSpillSeal(bool Encrypted)
    : FEncrypted(Encrypted), FInLanes(!Encrypted && ProcessorChecksums()) {
    if (FInLanes) ++SKNSpillSealLanesRuns;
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
    // Relaxed ordering is enough because only uniqueness of the number matters.
    const uint64_t Write = NextWrite.fetch_add(1, std::memory_order_relaxed);
    TSKNSpillStamp Made;
    Made.Write = Write;
    if (!FEncrypted) {
        // The checksum is taken over Image, whose bytes Out now matches.
        if (Out != Image) std::memcpy(Out, Image, static_cast<size_t>(Size));
        Checksum(FInLanes, Image, Size, Place, Write, Made.Tag);
        Stamp = Made;
        return;
    }
    if (FEncoder == nullptr) FEncoder = Keyed(true);
    uint8_t Iv[NonceSize];
    Nonce(Iv, Write);
    uint8_t Header[BoundSize];
    Bound(Header, Place, Size, Write);
    int Length = 0;
    // The header goes in as additional data (null output), so GCM authenticates it without writing
    // it. Any failed step throws before Stamp is assigned, so the caller's stamp keeps its old
    // value.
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
        // With Out equal to Image, SealInto skips the copy and writes no byte, so the const_cast
        // never leads to a write.
        SealInto(Image, const_cast<uint8_t*>(Image), Size, Place, Stamp);
        return Image;
    }
    // The buffer only grows, so after a large write later calls reuse it without reallocating.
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
    // A negative Size is refused before it can reach the size_t casts and the cipher calls.
    if (Stamp.Write == 0 || Size < 0) return false;
    if (!FEncrypted) {
        uint8_t Expected[TagSize];
        Checksum(FInLanes, Image, Size, Place, Stamp.Write, Expected);
        return std::memcmp(Stamp.Tag, Expected, TagSize) == 0;
    }
    if (FDecoder == nullptr) FDecoder = Keyed(false);
    uint8_t Iv[NonceSize];
    Nonce(Iv, Stamp.Write);
    uint8_t Header[BoundSize];
    Bound(Header, Place, Size, Stamp.Write);
    uint8_t Tag[TagSize];
    // Copied because the GCM set-tag call takes a non-const pointer.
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
    // Zeroed on failure so callers never see bytes that did not check, whether they are ciphertext
    // or plaintext decrypted before the tag failed.
    if (Size > 0) std::memset(Image, 0, static_cast<size_t>(Size));
    return false;
}
