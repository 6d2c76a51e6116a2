// The engine's hash functions: MD4 and the two RIPEMD variants that turn a database password
// into a cipher key. Each hash is also a codec that can sit in a chain, and each hash class has
// class-level routines that hash a buffer, string, stream or file and answer the digest as text.
// The digest equals the published algorithm's for inputs under 512 MB (the length field keeps
// the low 32 bits of the bit count); a hash object wipes its digest and buffer when freed.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/codecs/codec.h"

class THash;

// The class-level side of a hash class: what a Delphi-style class reference offers.
class THashClassInfo {
public:
    virtual ~THashClassInfo() = default;
    virtual const char* ClassName() const = 0;
    // A new object of the class on the heap, chained to AProtection, held by the answer.
    virtual TProtectionRef<THash> Create(TProtection* AProtection = nullptr) const = 0;
    virtual void TestVector() const = 0;
    // Never answers: the engine keeps no self-test vectors.
    [[noreturn]] void SelfTest() const;

    std::string CalcBuffer(const void* Buffer, int32_t BufferSize,
                           TProtection* Protection = nullptr,
                           int32_t Format = DefaultStringFormat) const;
    std::string CalcString(const std::string& Data, TProtection* Protection = nullptr,
                           int32_t Format = DefaultStringFormat) const;
    // StreamSize < 0: the whole stream from position 0.
    std::string CalcStream(TStream& Stream, int64_t StreamSize, TProtection* Protection = nullptr,
                           int32_t Format = DefaultStringFormat) const;
    // The whole file, opened with other readers and writers allowed.
    std::string CalcFile(const std::string& FileName, TProtection* Protection = nullptr,
                         int32_t Format = DefaultStringFormat) const;
};
using THashClass = const THashClassInfo*;

template <class T>
class THashClassOf final : public THashClassInfo {
public:
    const char* ClassName() const override { return T::StaticClassName; }
    TProtectionRef<THash> Create(TProtection* AProtection) const override {
        TProtectionRef<T> Object = MakeProtection<T>(AProtection);
        return TProtectionRef<THash>(Object.Get());
    }
    void TestVector() const override { T::TestVector(); }
};

class THash : public TProtection {
public:
    static constexpr const char* StaticClassName = "THash";
    explicit THash(TProtection* AProtection = nullptr) : TProtection(AProtection) {}
    const char* ClassName() const override { return StaticClassName; }
    static THashClass Class();
    [[noreturn]] static void TestVector();

    void CodeStart(TPAction Action) override;
    void CodeFinish(TPAction Action) override;
    void CodeChunk(uint8_t* Buffer, int32_t Size, TPAction Action) override;

    virtual void Init() {}
    virtual void Calc(const void* /*Data*/, int32_t /*DataSize*/) {}
    virtual void Done() {}
    // The digest, valid from Done to the next Init.
    virtual uint8_t* DigestKey();
    virtual int32_t DigestKeySize() const { return 0; }
    std::string DigestStr(int32_t Format = DefaultStringFormat);

private:
    void CodeOwnChunk(uint8_t* Buffer, int32_t Size, TPAction Action);
};

// MD4 and the block machinery of its family: 64-byte blocks, a 32-bit byte count, a
// little-endian bit length at the end of the padding.
class THash_MD4 : public THash {
public:
    static constexpr const char* StaticClassName = "THash_MD4";
    explicit THash_MD4(TProtection* AProtection = nullptr) : THash(AProtection) {}
    ~THash_MD4() override;
    const char* ClassName() const override { return StaticClassName; }
    static THashClass Class();
    [[noreturn]] static void TestVector();

    void Init() override;
    void Calc(const void* Data, int32_t DataSize) override;
    void Done() override;
    uint8_t* DigestKey() override { return reinterpret_cast<uint8_t*>(FDigest); }
    int32_t DigestKeySize() const override { return 16; }

protected:
    virtual void TransformBlock(const uint8_t* Block);

    uint32_t FCount = 0;
    uint8_t FBuffer[64] = {};
    uint32_t FDigest[10] = {};
};

class THash_RipeMD128 : public THash_MD4 {
public:
    static constexpr const char* StaticClassName = "THash_RipeMD128";
    explicit THash_RipeMD128(TProtection* AProtection = nullptr) : THash_MD4(AProtection) {}
    const char* ClassName() const override { return StaticClassName; }
    static THashClass Class();
    [[noreturn]] static void TestVector();

protected:
    void TransformBlock(const uint8_t* Block) override;
};

class THash_RipeMD256 : public THash_MD4 {
public:
    static constexpr const char* StaticClassName = "THash_RipeMD256";
    explicit THash_RipeMD256(TProtection* AProtection = nullptr) : THash_MD4(AProtection) {}
    const char* ClassName() const override { return StaticClassName; }
    static THashClass Class();
    [[noreturn]] static void TestVector();

    void Init() override;
    int32_t DigestKeySize() const override { return 32; }

protected:
    void TransformBlock(const uint8_t* Block) override;
};
