// The seven cipher classes over the raw block-cipher cores.

#include "engine/storage/codecs/block_ciphers.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/core/memory.h"

namespace {

// A key copy of a fixed size: the first bytes of Key, zero-padded; wiped when it goes.
template <size_t N>
class TPaddedKey {
public:
    TPaddedKey(const void* Key, int32_t Size) {
        if (Size > 0) std::memcpy(FBytes, Key, std::min<size_t>(N, static_cast<size_t>(Size)));
    }
    ~TPaddedKey() { SecureZero(FBytes, N); }
    TPaddedKey(const TPaddedKey&) = delete;
    TPaddedKey& operator=(const TPaddedKey&) = delete;
    const uint8_t* At(size_t Offset) const { return FBytes + Offset; }

private:
    uint8_t FBytes[N] = {};
};

}  // namespace

// ---- Rijndael -------------------------------------------------------------------------------

TCipher_Rijndael::TCipher_Rijndael(const std::string& Password, TProtection* AProtection)
    : TCoreCipher(GetCipherSizes(), AProtection) {
    InitPassword(Password);
}

void TCipher_Rijndael::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented,
                          "TCipher_Rijndael.TestVector not implemented 20");
}

TCipherClass TCipher_Rijndael::Class() {
    static const TCipherClassOf<TCipher_Rijndael> Info;
    return &Info;
}

void TCipher_Rijndael::Init(const void* Key, int32_t Size, const void* IVector) {
    TCoreCipher::Init(Key, Size, IVector);
    FRounds = FCore->Rounds();
}

void TCipher_Rijndael::Protect() {
    TCoreCipher::Protect();
    FRounds = 0;
}

// ---- Blowfish -------------------------------------------------------------------------------

TCipher_Blowfish::TCipher_Blowfish(const std::string& Password, TProtection* AProtection)
    : TCoreCipher(GetCipherSizes(), AProtection) {
    InitPassword(Password);
}

void TCipher_Blowfish::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented,
                          "TCipher_Blowfish.TestVector not implemented 21");
}

TCipherClass TCipher_Blowfish::Class() {
    static const TCipherClassOf<TCipher_Blowfish> Info;
    return &Info;
}

// ---- DES ------------------------------------------------------------------------------------

TCipher_1DES::TCipher_1DES(const std::string& Password, TProtection* AProtection)
    : TCipher(GetCipherSizes(), AProtection) {
    InitPassword(Password);
}

TCipher_1DES::TCipher_1DES(const TCipherSizes& Sizes, TProtection* AProtection)
    : TCipher(Sizes, AProtection) {}

void TCipher_1DES::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented, "TCipher_1DES.TestVector not implemented");
}

TCipherClass TCipher_1DES::Class() {
    static const TCipherClassOf<TCipher_1DES> Info;
    return &Info;
}

void TCipher_1DES::Init(const void* Key, int32_t Size, const void* IVector) {
    Size = StartInit(Size);
    TPaddedKey<8> Padded(Key, Size);
    FKey1.emplace();
    FKey1->Init(Padded.At(0));
    FinishInit(IVector);
}

void TCipher_1DES::EncodeBlock(uint8_t* Block) { RequireCore(FKey1).EncodeBlock(Block, Block); }
void TCipher_1DES::DecodeBlock(uint8_t* Block) { RequireCore(FKey1).DecodeBlock(Block, Block); }

void TCipher_1DES::Protect() {
    TCipher::Protect();
    FKey1.reset();
}

// ---- Triple DES -----------------------------------------------------------------------------

TCipher_3DES::TCipher_3DES(const std::string& Password, TProtection* AProtection)
    : TCipher_1DES(GetCipherSizes(), AProtection) {
    InitPassword(Password);
}

TCipher_3DES::TCipher_3DES(const TCipherSizes& Sizes, TProtection* AProtection)
    : TCipher_1DES(Sizes, AProtection) {}

void TCipher_3DES::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented,
                          "TCipher_3DES.TestVector not implemented 24");
}

TCipherClass TCipher_3DES::Class() {
    static const TCipherClassOf<TCipher_3DES> Info;
    return &Info;
}

void TCipher_3DES::Init(const void* Key, int32_t Size, const void* IVector) {
    Size = StartInit(Size);
    TPaddedKey<24> Padded(Key, Size);
    FKey1.emplace();
    FKey1->Init(Padded.At(0));
    FKey2.emplace();
    FKey2->Init(Padded.At(8));
    FKey3.emplace();
    FKey3->Init(Padded.At(16));
    FinishInit(IVector);
}

void TCipher_3DES::ApplySchedule(int Index, uint8_t* Lane) const {
    switch (Index) {
        case 0:
            RequireCore(FKey1).EncodeBlock(Lane, Lane);
            break;
        case 1:
            RequireCore(FKey2).DecodeBlock(Lane, Lane);
            break;
        case 2:
            RequireCore(FKey3).EncodeBlock(Lane, Lane);
            break;
        case 3:
            RequireCore(FKey3).DecodeBlock(Lane, Lane);
            break;
        case 4:
            RequireCore(FKey2).EncodeBlock(Lane, Lane);
            break;
        default:
            RequireCore(FKey1).DecodeBlock(Lane, Lane);
            break;
    }
}

void TCipher_3DES::EncodeBlock(uint8_t* Block) {
    for (int Schedule = 0; Schedule < 3; ++Schedule) ApplySchedule(Schedule, Block);
}

void TCipher_3DES::DecodeBlock(uint8_t* Block) {
    for (int Schedule = 3; Schedule < 6; ++Schedule) ApplySchedule(Schedule, Block);
}

void TCipher_3DES::Protect() {
    TCipher_1DES::Protect();
    FKey2.reset();
    FKey3.reset();
}

// ---- The engine's 24-byte triple DES --------------------------------------------------------

TCipher_3TDES::TCipher_3TDES(const std::string& Password, TProtection* AProtection)
    : TCipher_3DES(GetCipherSizes(), AProtection) {
    InitPassword(Password);
}

void TCipher_3TDES::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented,
                          "TCipher_3TDES.TestVector not implemented 25");
}

TCipherClass TCipher_3TDES::Class() {
    static const TCipherClassOf<TCipher_3TDES> Info;
    return &Info;
}

// Three passes over the three lanes with the schedules FirstSchedule, +1, +2; between the
// passes words 1 and 2 (bytes 4-7 and 8-11) change places. Doing the same with 3, 4, 5 undoes it.
void TCipher_3TDES::CodeBlock(uint8_t* Block, int FirstSchedule) {
    for (int Pass = 0; Pass < 3; ++Pass) {
        if (Pass > 0) {
            uint8_t Word[4];
            std::memcpy(Word, Block + 4, 4);
            std::memcpy(Block + 4, Block + 8, 4);
            std::memcpy(Block + 8, Word, 4);
            SecureZero(Word, sizeof(Word));
        }
        for (int Lane = 0; Lane < 3; ++Lane) ApplySchedule(FirstSchedule + Pass, Block + 8 * Lane);
    }
}

void TCipher_3TDES::EncodeBlock(uint8_t* Block) { CodeBlock(Block, 0); }
void TCipher_3TDES::DecodeBlock(uint8_t* Block) { CodeBlock(Block, 3); }

// ---- Twofish --------------------------------------------------------------------------------

TCipher_Twofish::TCipher_Twofish(const std::string& Password, TProtection* AProtection)
    : TCoreCipher(GetCipherSizes(), AProtection) {
    InitPassword(Password);
}

void TCipher_Twofish::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented,
                          "TCipher_Twofish.TestVector not implemented 26");
}

TCipherClass TCipher_Twofish::Class() {
    static const TCipherClassOf<TCipher_Twofish> Info;
    return &Info;
}

// ---- Square ---------------------------------------------------------------------------------

TCipher_Square::TCipher_Square(const std::string& Password, TProtection* AProtection)
    : TCoreCipher(GetCipherSizes(), AProtection) {
    InitPassword(Password);
}

void TCipher_Square::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented,
                          "TCipher_Square.TestVector not implemented 27");
}

TCipherClass TCipher_Square::Class() {
    static const TCipherClassOf<TCipher_Square> Info;
    return &Info;
}
