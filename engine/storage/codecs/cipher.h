// TCipher, the base of the engine's block ciphers: it owns the work block, vector, feedback and
// key-schedule areas, turns a password into a key through a hash, and runs one of eight chaining
// modes over buffers of any length (ECB over whole blocks only). The feedback carries over from
// call to call, so consecutive calls continue one message until Done. Every key, vector and
// schedule area is wiped when a key is set up again and when the object is freed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/codecs/codec.h"
#include "engine/storage/codecs/hashes.h"

enum class TCipherMode : uint8_t {
    cmCTS = 0,
    cmCBC = 1,
    cmCFB = 2,
    cmOFB = 3,
    cmECB = 4,
    cmCTSMAC = 5,
    cmCBCMAC = 6,
    cmCFBMAC = 7
};

// A cipher's error: its own small ErrorCode (below) beside the engine's native code.
class ECipherException : public ESKNException {
public:
    ECipherException(int32_t NativeErrorCode, int32_t AErrorCode, const std::string& Message)
        : Exception(Message),
          ESKNException(NativeErrorCode, Message, TOwnText{}),
          ErrorCode(AErrorCode) {}
    const char* ClassName() const noexcept override { return "ECipherException"; }
    int32_t ErrorCode = 0;
};

// The cipher errors' codes.
inline constexpr int32_t CipherErrorKeyLength = 2;
inline constexpr int32_t CipherErrorNotInitialized = 3;
// ECB asked to code a tail shorter than a block: such a tail could never be decoded again.
inline constexpr int32_t CipherErrorECBTail = 4;

struct TCipherSizes {
    int32_t BufSize = 0;   // block size in bytes
    int32_t KeySize = 0;   // largest key in bytes
    int32_t UserSize = 0;  // size of the key-schedule area
};

class TCipher;

// The class-level side of a cipher class: what a Delphi-style class reference offers.
class TCipherClassInfo {
public:
    virtual ~TCipherClassInfo() = default;
    virtual const char* ClassName() const = 0;
    // A new object on the heap, held by the answer; a non-empty Password sets up its key.
    virtual TProtectionRef<TCipher> Create(const std::string& Password = "",
                                           TProtection* AProtection = nullptr) const = 0;
    virtual TCipherSizes GetCipherSizes() const = 0;
    virtual void TestVector() const = 0;
    int32_t MaxKeySize() const { return GetCipherSizes().KeySize; }
    // Sets up a key from the class name, then raises: the engine keeps no self-test vectors.
    [[noreturn]] void SelfTest() const;
};
using TCipherClass = const TCipherClassInfo*;

template <class T>
class TCipherClassOf final : public TCipherClassInfo {
public:
    const char* ClassName() const override { return T::StaticClassName; }
    TProtectionRef<TCipher> Create(const std::string& Password,
                                   TProtection* AProtection) const override {
        TProtectionRef<T> Object = MakeProtection<T>(Password, AProtection);
        return TProtectionRef<TCipher>(Object.Get());
    }
    TCipherSizes GetCipherSizes() const override { return T::GetCipherSizes(); }
    void TestVector() const override { T::TestVector(); }
};

class TCipher : public TProtection {
public:
    static constexpr const char* StaticClassName = "TCipher";
    ~TCipher() override;
    const char* ClassName() const override { return StaticClassName; }
    static TCipherSizes GetCipherSizes() { return {}; }

    TCipherMode Mode() const { return FMode; }
    void SetMode(TCipherMode Value) { FMode = Value; }
    // The key hash, made from HashClass on first use.
    THash* Hash();
    THashClass HashClass() const { return FHashClass; }
    // Another class forgets the current hash object; none means RIPEMD-256.
    void SetHashClass(THashClass Value);
    int32_t KeySize() const { return FKeySize; }
    int32_t BufSize() const { return FBufSize; }
    int32_t UserSize() const { return FUserSize; }
    uint8_t* Vector() const { return FVector.Data(); }
    // The chaining state; after a MAC mode it holds the MAC.
    uint8_t* Feedback() const { return FFeedback.Data(); }
    bool HasHashKey() const { return (FFlags & 1) != 0; }
    bool Initialized() const { return (FFlags & 2) != 0; }

    // The cipher's key set-up from Size key bytes; IVector (BufSize bytes) or none, in which
    // case the vector is the wiped vector encrypted with the new key.
    virtual void Init(const void* Key, int32_t Size, const void* IVector);
    // Key set-up from a password through the key hash.
    void InitKey(const std::string& Key, const void* IVector);
    // Ends a message: the feedback returns to the vector.
    virtual void Done();
    // Wipes the key state and clears both flags.
    virtual void Protect();

    // Run the current mode over DataSize bytes; Source and Dest may be the same buffer. The
    // MAC modes write nothing and leave the MAC in Feedback.
    // REQUIRES: Source and Dest hold DataSize bytes.
    void EncodeBuffer(const void* Source, void* Dest, int32_t DataSize);
    void DecodeBuffer(const void* Source, void* Dest, int32_t DataSize);

    // One block in place; nothing in the base.
    virtual void EncodeBlock(uint8_t* /*Block*/) {}
    virtual void DecodeBlock(uint8_t* /*Block*/) {}
    // Count blocks from In decoded each on its own into Out (block by block through DecodeBlock
    // in the base; a core that can takes them in one call).
    // REQUIRES: In and Out are the same buffer or do not overlap.
    virtual void DecodeBlocks(const uint8_t* In, uint8_t* Out, int32_t Count);
    // Count blocks chained as CBC from the feedback in one call, the feedback then the last
    // cipher block: True where the core can (the base cannot and answers False).
    virtual bool EncodeChain(const uint8_t* /*In*/, uint8_t* /*Out*/, int32_t /*Count*/) {
        return false;
    }

    void CodeStart(TPAction Action) override;
    void CodeFinish(TPAction Action) override;
    void CodeChunk(uint8_t* Buffer, int32_t Size, TPAction Action) override;

protected:
    TCipher(const TCipherSizes& Sizes, TProtection* AProtection);
    // The last step of every public constructor: a non-empty password sets up the key.
    void InitPassword(const std::string& Password);
    // The first step of every Init: wipes the state and answers the key size to use.
    int32_t StartInit(int32_t Size);
    // The last step of every Init: vector, feedback, initialised flag.
    virtual void FinishInit(const void* IVector);
    virtual void SetStateFlag(int Index, bool Value);
    uint8_t* User() const { return FUser.Data(); }
    uint8_t* Buffer() const { return FBuffer.Data(); }
    // The not-initialised error (code 3) with this class's name.
    [[noreturn]] void RaiseNotInitialized() const;
    // A key schedule that is gone raises the not-initialised error instead of coding with
    // an empty schedule.
    template <class TCore>
    const TCore& RequireCore(const std::optional<TCore>& Core) const {
        if (!Core) RaiseNotInitialized();
        return *Core;
    }

private:
    void CheckInitialized() const;
    // ECB codes whole blocks only: a shorter tail could never be decoded again.
    void CheckWholeBlocks(int32_t DataSize) const;
    void EndMessage(TPAction Action);
    // ScrambleECBTail keeps the classic ECB tail (used only to scramble the key digest).
    void EncodeData(const uint8_t* Source, uint8_t* Dest, int32_t DataSize, bool ScrambleECBTail);
    void DecodeData(const uint8_t* Source, uint8_t* Dest, int32_t DataSize);
    void EncodeTail(const uint8_t* Source, uint8_t* Dest, int32_t Count);
    void MacTail();
    void ShiftFeedback(uint8_t Last);

    TCipherMode FMode = TCipherMode::cmCTS;
    TProtectionRef<THash> FHash;
    THashClass FHashClass = nullptr;
    int32_t FKeySize = 0;
    int32_t FBufSize = 0;
    int32_t FUserSize = 0;
    TSecureBytes FBuffer;
    TSecureBytes FVector;
    TSecureBytes FFeedback;
    TSecureBytes FUser;
    int32_t FFlags = 0;
};

// The process-wide cipher list: "Name=Description" with the class of each entry. It is not
// locked; fill it at start-up. It exists between the engine's start-up, which registers
// Rijndael first, and its shut-down, which frees it; using it outside that time raises
// EProtection.
struct TCipherListEntry {
    std::string Text;
    TCipherClass Class = nullptr;
};
std::vector<TCipherListEntry>& CipherClassList();
// Called by the engine's start-up only.
void SKNCreateCipherList();
void SKNFreeCipherList();
// False for no class. A blank Name becomes the class name without its "T...._" prefix; an
// entry of the same class is replaced.
bool RegisterCipherClass(TCipherClass Class, const std::string& Name = "",
                         const std::string& Description = "");
