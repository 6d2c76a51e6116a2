// The shared base of the engine's hashes and ciphers: TProtection is a reference-counted codec
// that codes a buffer, a stream, a file or a string for one action and hands every processed
// buffer on to the codec it is chained to. A chain never closes into a loop, and every link
// holds one reference on the codec it points to. The unit also holds the string formats that
// write bytes as text (Base64 is the one with an alphabet) with their registry by number, and
// the bit and byte primitives of the ciphers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/storage/core/errors.h"
#include "platform/os/exception.h"

class TStream;

// The codecs' errors keep their own texts and carry their native codes.
SKN_EXCEPTION_KIND(EProtection, ESKNException);
SKN_EXCEPTION_KIND(EStringFormat, ESKNException);
// A routine the engine leaves unfinished on purpose: it raises this and never answers.
SKN_EXCEPTION_KIND(ENotImplemented, ESKNException);

static_assert(std::endian::native == std::endian::little,
              "digests and cipher blocks are read as little-endian words in place");

// What a codec does with the bytes it is given.
enum class TPAction : uint8_t {
    paEncode = 0,
    paDecode = 1,
    paScramble = 2,
    paCalc = 3,
    paWipe = 4
};
using TPActions = uint8_t;  // a set of TPAction, bit n for value n

constexpr TPActions PActionBit(TPAction Action) {
    return TPActions(1u << static_cast<int>(Action));
}
inline constexpr TPActions AllPActions = 0x1F;

// The string format used when none is named (Base64).
inline constexpr int32_t DefaultStringFormat = -1;
int32_t DefaultStringFormatNumber();

// Overwrites Count bytes with Value in a way the compiler may not drop.
void SecureFill(void* Buffer, size_t Count, uint8_t Value);

// A byte area of a fixed size that is wiped when it is freed or resized; for keys, key
// schedules, vectors and digests.
class TSecureBytes {
public:
    TSecureBytes() = default;
    explicit TSecureBytes(size_t Size) { Resize(Size); }
    ~TSecureBytes() { Clear(); }
    TSecureBytes(const TSecureBytes&) = delete;
    TSecureBytes& operator=(const TSecureBytes&) = delete;

    // The old content is wiped; the new one is zero.
    void Resize(size_t Size);
    void Clear() { Resize(0); }
    uint8_t* Data() const { return FData; }
    size_t Size() const { return FSize; }
    uint8_t& operator[](size_t Index) const { return FData[Index]; }

private:
    uint8_t* FData = nullptr;
    size_t FSize = 0;
};

template <class T>
class TProtectionRef;

// A codec that can sit in a chain. Objects made with MakeProtection live as long as references
// are held on them; any other object (a member, a local, a unique_ptr) counts the references of
// the chains that point at it but is never freed by them, and must outlive those chains.
class TProtection {
public:
    explicit TProtection(TProtection* AProtection = nullptr);
    virtual ~TProtection();
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    // Raise or lower the count of a codec and answer the new count; 0 for none. A codec made
    // with MakeProtection is freed when its count falls to 0.
    static int32_t AddRef(TProtection* Object);
    static int32_t Release(TProtection* Object);
    int32_t RefCount() const { return FRefCount; }

    virtual const char* ClassName() const { return "TProtection"; }

    TProtection* Protection() const { return FProtection; }
    // EProtection when Value, or a codec chained behind it, is this codec.
    void SetProtection(TProtection* Value);
    TPActions Actions() const { return FActions; }
    void SetActions(TPActions Value) { FActions = Value; }
    bool HasAction(TPAction Action) const { return (FActions & PActionBit(Action)) != 0; }

    virtual void CodeStart(TPAction Action);
    virtual void CodeFinish(TPAction Action);
    virtual void CodeChunk(uint8_t* Buffer, int32_t Size, TPAction Action);
    // Codes DataSize bytes of Source (the whole of it from position 0 when DataSize < 0) into
    // Dest (Source itself when Dest is none); Source and Dest may be the same stream.
    virtual void CodeStream(TStream* Source, TStream* Dest, int64_t DataSize, TPAction Action);
    // Codes the file Source into Dest, or in place when Dest is blank or the same file.
    virtual void CodeFile(const std::string& Source, const std::string& Dest, TPAction Action);
    // Decoding reads Source as text of Format and answers bytes; every other action answers
    // the coded bytes as text of Format.
    virtual std::string CodeString(const std::string& Source, TPAction Action,
                                   int32_t Format = DefaultStringFormat);
    // CodeStart, CodeChunk, CodeFinish (the last also when CodeChunk fails); answers BufferSize.
    virtual int32_t CodeBuffer(void* Buffer, int32_t BufferSize, TPAction Action);

    uint16_t Identity() const;

private:
    template <class T, class... TArgs>
    friend TProtectionRef<T> MakeProtection(TArgs&&... Args);

    TProtection* FProtection = nullptr;
    TPActions FActions = AllPActions;
    int32_t FRefCount = 0;
    bool FFreedByRelease = false;
};

// One counted reference on a codec.
template <class T>
class TProtectionRef {
public:
    TProtectionRef() = default;
    explicit TProtectionRef(T* Object) : FObject(Object) { TProtection::AddRef(FObject); }
    TProtectionRef(const TProtectionRef& Other) : TProtectionRef(Other.FObject) {}
    TProtectionRef(TProtectionRef&& Other) noexcept
        : FObject(std::exchange(Other.FObject, nullptr)) {}
    ~TProtectionRef() { TProtection::Release(FObject); }
    TProtectionRef& operator=(TProtectionRef Other) noexcept {
        std::swap(FObject, Other.FObject);
        return *this;
    }

    T* Get() const { return FObject; }
    T* operator->() const { return FObject; }
    T& operator*() const { return *FObject; }
    explicit operator bool() const { return FObject != nullptr; }

private:
    T* FObject = nullptr;
};

// A codec on the heap that is freed when the last reference on it goes.
template <class T, class... TArgs>
TProtectionRef<T> MakeProtection(TArgs&&... Args) {
    T* Object = new T(std::forward<TArgs>(Args)...);
    Object->FFreedByRelease = true;
    return TProtectionRef<T>(Object);
}

// ---- String formats -------------------------------------------------------------------------
// A format is a class that is never instantiated: each is one constant descriptor object whose
// operations are the class's. A length below 0 means: up to the first zero byte.
class TStringFormat {
public:
    virtual ~TStringFormat() = default;
    // Format text to bytes.
    virtual std::string ToStr(const char* Value, int32_t Len) const;
    // Bytes to format text.
    virtual std::string StrTo(const char* Value, int32_t Len) const;
    virtual std::string Name() const;
    virtual int32_t Format() const { return 1; }
    virtual bool IsValid(const char* Value, int32_t Len, bool ToStr) const;
    virtual const char* ClassName() const { return "TStringFormat"; }
};
using TStringFormatClass = const TStringFormat*;

// The one descriptor object of a format class.
template <class T>
const T& StringFormatClass() {
    static const T Instance;
    return Instance;
}

class TStringFormat_HEX : public TStringFormat {
public:
    std::string ToStr(const char* Value, int32_t Len) const override;
    std::string StrTo(const char* Value, int32_t Len) const override;
    std::string Name() const override { return "Hexadecimal"; }
    int32_t Format() const override { return 16; }
    bool IsValid(const char* Value, int32_t Len, bool ToStr) const override;
    const char* ClassName() const override { return "TStringFormat_HEX"; }
    // The format's alphabet; raises when the format has none.
    virtual const char* CharTable() const;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
public:
    std::string Name() const override { return "Hexadecimal lowercase"; }
    int32_t Format() const override { return 1016; }
    const char* ClassName() const override { return "TStringFormat_HEXL"; }
    const char* CharTable() const override;
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
    std::string ToStr(const char* Value, int32_t Len) const override;
    std::string StrTo(const char* Value, int32_t Len) const override;
    std::string Name() const override { return "MIME Base 64"; }
    int32_t Format() const override { return 4196; }
    const char* ClassName() const override { return "TStringFormat_MIME64"; }
    const char* CharTable() const override;
};

// UU and XX coding have no alphabet in this engine: every conversion raises.
class TStringFormat_UU : public TStringFormat {
public:
    std::string ToStr(const char* Value, int32_t Len) const override;
    std::string StrTo(const char* Value, int32_t Len) const override;
    std::string Name() const override { return "UU Coding"; }
    int32_t Format() const override { return 21845; }
    bool IsValid(const char* Value, int32_t Len, bool ToStr) const override;
    const char* ClassName() const override { return "TStringFormat_UU"; }
    virtual const char* CharTable() const;
};

class TStringFormat_XX : public TStringFormat_UU {
public:
    std::string Name() const override { return "XX Coding"; }
    int32_t Format() const override { return 22616; }
    const char* ClassName() const override { return "TStringFormat_XX"; }
    const char* CharTable() const override;
};

// The registry of string formats by number exists between the engine's start-up, which
// registers the six formats of this unit, and its shut-down, which frees it; using it outside
// that time raises EStringFormat. Called by the engine's start-up only.
void SKNCreateStringFormats();
void SKNFreeStringFormats();
// A class whose number is already registered takes that entry's place; number -1 is skipped.
void RegisterStringFormatClasses(std::initializer_list<TStringFormatClass> Classes);
// -1 stands for the default format; none when no class has the number.
TStringFormatClass FindStringFormat(int32_t Format);
// Bytes to text of Format: empty for no data, Format 0 or Len 0.
std::string FormatBytes(const void* Value, int32_t Len, int32_t Format);
std::string FormatBytes(const std::string& Value, int32_t Format = DefaultStringFormat);
// Text of Format to bytes.
std::string ParseFormatted(const void* Value, int32_t Len, int32_t Format);
std::string ParseFormatted(const std::string& Value, int32_t Format = DefaultStringFormat);
// The class name without everything up to and including its first "_".
std::string StringFormatClassName(TStringFormatClass Class);

// ---- Primitives -----------------------------------------------------------------------------
inline uint32_t RotateLeft32(uint32_t Value, int Count) { return std::rotl(Value, Count); }
inline uint32_t RotateRight32(uint32_t Value, int Count) { return std::rotr(Value, Count); }
inline uint32_t SwapInt32(uint32_t Value) { return __builtin_bswap32(Value); }
// Dest := I1 xor I2 over Size bytes; Dest may be I1 or I2.
void XORBuffers(const void* I1, const void* I2, int32_t Size, void* Dest);
// The difference of the first unequal bytes; 0 when the buffers are equal.
int32_t CompareBuffers(const void* P1, const void* P2, int32_t Size);

// True when Object exists and is a T.
template <class T, class TObject>
bool IsValidObject(const TObject* Object) {
    return Object != nullptr && dynamic_cast<const T*>(Object) != nullptr;
}

// The process-wide progress hook (codec, position, total); called only when set. Set it at
// start-up, before any codec runs.
using TProgressHook = std::function<void(TProtection* Codec, int64_t Position, int64_t Total)>;
TProgressHook& ProgressHook();
void DoProgress(TProtection* Codec, int64_t Position, int64_t Total);
