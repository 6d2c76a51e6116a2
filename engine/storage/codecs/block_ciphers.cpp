// The DES family's cores under the seven cipher classes, and the text of their TestVector; the
// classes themselves are TCoreCipher over their cores.

#include "engine/storage/codecs/block_ciphers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/storage/codecs/codec.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/result_codes.h"

namespace {

// A key copy of a fixed size: the first bytes of Key, zero-padded; wiped when it goes.
template <size_t N>
class TPaddedKey {
public:
    TPaddedKey(const void* Key, size_t Size) {
        if (Size > 0) std::memcpy(FBytes, Key, std::min(N, Size));
    }
    ~TPaddedKey() { SecureZero(FBytes, N); }
    TPaddedKey(const TPaddedKey&) = delete;
    TPaddedKey& operator=(const TPaddedKey&) = delete;
    const uint8_t* At(size_t Offset) const { return FBytes + Offset; }

private:
    uint8_t FBytes[N] = {};
};

}  // namespace

void RaiseTestVectorNotImplemented(const TBlockCipherConstants& Constants) {
    std::string Message = std::string(Constants.ClassName) + ".TestVector not implemented";
    if (Constants.TestVectorNumber != 0)
        Message += " " + std::to_string(Constants.TestVectorNumber);
    throw ENotImplemented(ecCodecRoutineNotImplemented, Message);
}

// ---- DES ------------------------------------------------------------------------------------

void TSingleDESCore::Init(const uint8_t* Key, size_t KeyLength) {
    TPaddedKey<8> Padded(Key, KeyLength);
    FKey.Init(Padded.At(0));
}

// ---- Triple DES -----------------------------------------------------------------------------

void TTripleDESCore::Init(const uint8_t* Key, size_t KeyLength) {
    TPaddedKey<24> Padded(Key, KeyLength);
    FKey1.Init(Padded.At(0));
    FKey2.Init(Padded.At(8));
    FKey3.Init(Padded.At(16));
}

void TTripleDESCore::ApplySchedule(int Index, uint8_t* Lane) const {
    switch (Index) {
        case 0:
            FKey1.EncodeBlock(Lane, Lane);
            break;
        case 1:
            FKey2.DecodeBlock(Lane, Lane);
            break;
        case 2:
            FKey3.EncodeBlock(Lane, Lane);
            break;
        case 3:
            FKey3.DecodeBlock(Lane, Lane);
            break;
        case 4:
            FKey2.EncodeBlock(Lane, Lane);
            break;
        default:
            FKey1.DecodeBlock(Lane, Lane);
            break;
    }
}

void TTripleDESCore::EncodeBlock(const uint8_t* In, uint8_t* Out) const {
    if (Out != In) std::memcpy(Out, In, 8);
    for (int Schedule = 0; Schedule < 3; ++Schedule) ApplySchedule(Schedule, Out);
}

void TTripleDESCore::DecodeBlock(const uint8_t* In, uint8_t* Out) const {
    if (Out != In) std::memcpy(Out, In, 8);
    for (int Schedule = 3; Schedule < 6; ++Schedule) ApplySchedule(Schedule, Out);
}

// ---- The engine's 24-byte triple DES --------------------------------------------------------

// Three passes over the three lanes with the schedules FirstSchedule, +1, +2; between the
// passes words 1 and 2 (bytes 4-7 and 8-11) change places. Doing the same with 3, 4, 5 undoes it.
void TEngineTripleDESCore::CodeBlock(const uint8_t* In, uint8_t* Out, int FirstSchedule) const {
    if (Out != In) std::memcpy(Out, In, 24);
    for (int Pass = 0; Pass < 3; ++Pass) {
        if (Pass > 0) {
            uint8_t Word[4];
            std::memcpy(Word, Out + 4, 4);
            std::memcpy(Out + 4, Out + 8, 4);
            std::memcpy(Out + 8, Word, 4);
            SecureZero(Word, sizeof(Word));
        }
        for (int Lane = 0; Lane < 3; ++Lane)
            FKeys.ApplySchedule(FirstSchedule + Pass, Out + 8 * Lane);
    }
}
