// Twofish. Blocks and keys are read as little-endian words. The key set-up computes the 40
// round subkeys and the four key-dependent boxes, each entry already multiplied by its column of
// the mixing matrix, so the function g costs four look-ups.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/storage/codecs/block_cipher_cores.h"
#include "engine/storage/codecs/block_cipher_support.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/memory.h"

using block_cipher_support::ByteOf;
using block_cipher_support::GFMultiply;

namespace {

constexpr uint16_t MixingModulus = 0x169;   // x^8 + x^6 + x^5 + x^3 + 1
constexpr uint16_t KeyCodeModulus = 0x14D;  // x^8 + x^6 + x^3 + x^2 + 1

// The 4-bit tables from which the byte permutations q0 and q1 are built.
constexpr uint8_t NibbleTables[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

constexpr uint8_t RotateNibbleRight(uint8_t Nibble) {
    return static_cast<uint8_t>(((Nibble >> 1) | (Nibble << 3)) & 15);
}

constexpr std::array<uint8_t, 256> MakePermutation(const uint8_t (&Tables)[4][16]) {
    std::array<uint8_t, 256> Result{};
    for (int x = 0; x < 256; ++x) {
        uint8_t a = static_cast<uint8_t>(x >> 4);
        uint8_t b = static_cast<uint8_t>(x & 15);
        for (int Half = 0; Half < 2; ++Half) {
            uint8_t MixedA = a ^ b;
            uint8_t MixedB = static_cast<uint8_t>((a ^ RotateNibbleRight(b) ^ (a << 3)) & 15);
            a = Tables[2 * Half][MixedA];
            b = Tables[2 * Half + 1][MixedB];
        }
        Result[x] = static_cast<uint8_t>((b << 4) | a);
    }
    return Result;
}

constexpr std::array<std::array<uint8_t, 256>, 2> Permutations = {MakePermutation(NibbleTables[0]),
                                                                  MakePermutation(NibbleTables[1])};
static_assert(Permutations[0][0] == 0xA9 && Permutations[1][0] == 0x75, "q0 or q1 is wrong");

constexpr uint8_t MixingMatrix[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                                        {0x5B, 0xEF, 0xEF, 0x01},
                                        {0xEF, 0x5B, 0x01, 0xEF},
                                        {0xEF, 0x01, 0xEF, 0x5B}};

constexpr uint8_t KeyCodeMatrix[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                         {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                         {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                         {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Which permutation (0 = q0, 1 = q1) each byte position passes through before the key word
// of each stage is added, from the innermost stage (key word 3) outwards; the last row is the
// permutation applied after key word 0.
constexpr uint8_t StagePermutations[5][4] = {
    {1, 0, 0, 1}, {1, 1, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 0}};

// Byte Position of h(X, L) before the mixing matrix, for the k key words L[0..k-1].
uint8_t KeyedByte(int Position, uint8_t Value, const uint32_t* KeyWords, int WordCount) {
    for (int Word = WordCount - 1; Word >= 0; --Word) {
        int Stage = 3 - Word;
        Value = Permutations[StagePermutations[Stage][Position]][Value];
        Value ^= ByteOf(KeyWords[Word], Position);
    }
    return Permutations[StagePermutations[4][Position]][Value];
}

// Column Position of the mixing matrix times Value, as a little-endian word.
uint32_t MixColumn(int Position, uint8_t Value) {
    uint32_t Result = 0;
    for (int Row = 0; Row < 4; ++Row) {
        Result |= uint32_t{GFMultiply(MixingMatrix[Row][Position], Value, MixingModulus)}
                  << (8 * Row);
    }
    return Result;
}

uint32_t H(uint32_t Value, const uint32_t* KeyWords, int WordCount) {
    uint32_t Result = 0;
    for (int Position = 0; Position < 4; ++Position) {
        Result ^=
            MixColumn(Position, KeyedByte(Position, ByteOf(Value, Position), KeyWords, WordCount));
    }
    return Result;
}

// The key code of eight key bytes: the key-code matrix times those bytes, a little-endian word.
uint32_t KeyCode(const uint8_t* KeyBytes) {
    uint32_t Result = 0;
    for (int Row = 0; Row < 4; ++Row) {
        uint8_t Sum = 0;
        for (int Column = 0; Column < 8; ++Column) {
            Sum ^= GFMultiply(KeyCodeMatrix[Row][Column], KeyBytes[Column], KeyCodeModulus);
        }
        Result |= uint32_t{Sum} << (8 * Row);
    }
    return Result;
}

}  // namespace

TTwofishCore::~TTwofishCore() {
    SecureZero(FSubkeys, sizeof(FSubkeys));
    SecureZero(FBoxes, sizeof(FBoxes));
}

void TTwofishCore::Init(const uint8_t* Key, size_t KeyLength) {
    const size_t Length = KeyLength == 16 || KeyLength == 24 ? KeyLength : 32;
    const int WordCount = static_cast<int>(Length / 8);  // k, the key length in 64-bit units
    uint8_t PaddedKey[32] = {};
    if (KeyLength > 0) std::memcpy(PaddedKey, Key, std::min(KeyLength, Length));

    uint32_t EvenWords[4] = {};
    uint32_t OddWords[4] = {};
    uint32_t BoxKey[4] = {};
    for (int i = 0; i < WordCount; ++i) {
        EvenWords[i] = DecodeFixed32(PaddedKey + 8 * i);
        OddWords[i] = DecodeFixed32(PaddedKey + 8 * i + 4);
        // The box key takes the key codes in reverse order.
        BoxKey[WordCount - 1 - i] = KeyCode(PaddedKey + 8 * i);
    }

    constexpr uint32_t Step = 0x01010101;
    for (uint32_t i = 0; i < 20; ++i) {
        uint32_t A = H(2 * i * Step, EvenWords, WordCount);
        uint32_t B = std::rotl(H((2 * i + 1) * Step, OddWords, WordCount), 8);
        FSubkeys[2 * i] = A + B;
        FSubkeys[2 * i + 1] = std::rotl(A + 2 * B, 9);
    }
    for (int Position = 0; Position < 4; ++Position) {
        for (int Value = 0; Value < 256; ++Value) {
            uint8_t Keyed = KeyedByte(Position, static_cast<uint8_t>(Value), BoxKey, WordCount);
            FBoxes[Position][Value] = MixColumn(Position, Keyed);
        }
    }
    SecureZero(PaddedKey, sizeof(PaddedKey));
    SecureZero(EvenWords, sizeof(EvenWords));
    SecureZero(OddWords, sizeof(OddWords));
    SecureZero(BoxKey, sizeof(BoxKey));
}

uint32_t TTwofishCore::G(uint32_t Value) const {
    return FBoxes[0][ByteOf(Value, 0)] ^ FBoxes[1][ByteOf(Value, 1)] ^ FBoxes[2][ByteOf(Value, 2)] ^
           FBoxes[3][ByteOf(Value, 3)];
}

void TTwofishCore::EncodeBlock(const uint8_t* In, uint8_t* Out) const {
    uint32_t R[4];
    for (int i = 0; i < 4; ++i) R[i] = DecodeFixed32(In + 4 * i) ^ FSubkeys[i];
    // Two rounds per pass; the second works on the halves the first would have exchanged.
    for (int Round = 0; Round < 16; Round += 2) {
        const uint32_t* K = FSubkeys + 8 + 2 * Round;
        uint32_t T0 = G(R[0]);
        uint32_t T1 = G(std::rotl(R[1], 8));
        R[2] = std::rotr(R[2] ^ (T0 + T1 + K[0]), 1);
        R[3] = std::rotl(R[3], 1) ^ (T0 + 2 * T1 + K[1]);
        T0 = G(R[2]);
        T1 = G(std::rotl(R[3], 8));
        R[0] = std::rotr(R[0] ^ (T0 + T1 + K[2]), 1);
        R[1] = std::rotl(R[1], 1) ^ (T0 + 2 * T1 + K[3]);
    }
    for (int i = 0; i < 4; ++i) EncodeFixed32(Out + 4 * i, R[(i + 2) & 3] ^ FSubkeys[4 + i]);
}

void TTwofishCore::DecodeBlock(const uint8_t* In, uint8_t* Out) const {
    uint32_t R[4];
    for (int i = 0; i < 4; ++i) R[(i + 2) & 3] = DecodeFixed32(In + 4 * i) ^ FSubkeys[4 + i];
    for (int Round = 14; Round >= 0; Round -= 2) {
        const uint32_t* K = FSubkeys + 8 + 2 * Round;
        uint32_t T0 = G(R[2]);
        uint32_t T1 = G(std::rotl(R[3], 8));
        R[0] = std::rotl(R[0], 1) ^ (T0 + T1 + K[2]);
        R[1] = std::rotr(R[1] ^ (T0 + 2 * T1 + K[3]), 1);
        T0 = G(R[0]);
        T1 = G(std::rotl(R[1], 8));
        R[2] = std::rotl(R[2], 1) ^ (T0 + T1 + K[0]);
        R[3] = std::rotr(R[3] ^ (T0 + 2 * T1 + K[1]), 1);
    }
    for (int i = 0; i < 4; ++i) EncodeFixed32(Out + 4 * i, R[i] ^ FSubkeys[i]);
}
