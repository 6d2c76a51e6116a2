// DES. Bits are numbered from 1 at the most significant bit of the first byte, as the standard
// numbers them. The tables below are the standard's; the working tables (the initial
// permutation and its inverse by byte, the substitution boxes merged with the permutation P)
// are derived from them at compile time.
#include <array>
#include <bit>

#include "engine/storage/codecs/block_cipher_cores.h"
#include "engine/storage/codecs/block_cipher_support.h"
#include "engine/storage/core/memory.h"

using block_cipher_support::LoadBig32;
using block_cipher_support::StoreBig32;

namespace {

// clang-format off
constexpr std::array<uint8_t, 64> InitialPermutation = {
    58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17,  9, 1,
    59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,
    63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::array<uint8_t, 32> PermutationP = {
    16,  7, 20, 21, 29, 12, 28, 17,
     1, 15, 23, 26,  5, 18, 31, 10,
     2,  8, 24, 14, 32, 27,  3,  9,
    19, 13, 30,  6, 22, 11,  4, 25};

constexpr std::array<uint8_t, 56> PermutedChoice1 = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4};

constexpr std::array<uint8_t, 48> PermutedChoice2 = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32};
// clang-format on

constexpr uint8_t LeftShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Substitution boxes: row (outer bits of the 6-bit input) by column (inner four bits).
constexpr uint8_t SubstitutionBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

constexpr bool EveryRowIsAPermutation() {
    for (const auto& Box : SubstitutionBoxes) {
        for (const auto& Row : Box) {
            unsigned Seen = 0;
            for (uint8_t Value : Row) Seen |= 1u << Value;
            if (Seen != 0xFFFF) return false;
        }
    }
    return true;
}
static_assert(EveryRowIsAPermutation(), "a substitution box row lost a value");

// Bit Position (1 = most significant) of a Width-bit value.
constexpr uint64_t BitOf(uint64_t Value, int Position, int Width) {
    return (Value >> (Width - Position)) & 1;
}

// Output bit i (1-based, most significant first) is input bit Table[i - 1].
template <size_t Count>
constexpr uint64_t Permute(uint64_t Value, const std::array<uint8_t, Count>& Table,
                           int InputWidth) {
    uint64_t Result = 0;
    for (uint8_t Position : Table) Result = (Result << 1) | BitOf(Value, Position, InputWidth);
    return Result;
}

constexpr std::array<uint8_t, 64> InvertPermutation(const std::array<uint8_t, 64>& Table) {
    std::array<uint8_t, 64> Inverse{};
    for (int i = 0; i < 64; ++i) Inverse[Table[i] - 1] = static_cast<uint8_t>(i + 1);
    return Inverse;
}

// A 64-bit permutation split by input byte: the result is the XOR of the eight entries the
// block's bytes select.
using TBytePermutation = std::array<std::array<uint64_t, 256>, 8>;

constexpr TBytePermutation MakeBytePermutation(const std::array<uint8_t, 64>& Table) {
    TBytePermutation Result{};
    for (int Byte = 0; Byte < 8; ++Byte) {
        for (int Value = 0; Value < 256; ++Value) {
            uint64_t Input = uint64_t(Value) << (56 - 8 * Byte);
            Result[Byte][Value] = Permute(Input, Table, 64);
        }
    }
    return Result;
}

constexpr std::array<uint8_t, 64> FinalPermutation = InvertPermutation(InitialPermutation);

constexpr TBytePermutation InitialByPermutation = MakeBytePermutation(InitialPermutation);
constexpr TBytePermutation FinalByPermutation = MakeBytePermutation(FinalPermutation);

// Box Index's output for every 6-bit input, already moved by the permutation P to its place in
// the 32-bit result of the round function.
using TMergedBoxes = std::array<std::array<uint32_t, 64>, 8>;

constexpr TMergedBoxes MakeMergedBoxes() {
    TMergedBoxes Result{};
    for (int Box = 0; Box < 8; ++Box) {
        for (int Input = 0; Input < 64; ++Input) {
            int Row = ((Input >> 4) & 2) | (Input & 1);
            int Column = (Input >> 1) & 15;
            uint64_t Output = uint64_t(SubstitutionBoxes[Box][Row][Column]) << (28 - 4 * Box);
            Result[Box][Input] = static_cast<uint32_t>(Permute(Output, PermutationP, 32));
        }
    }
    return Result;
}

constexpr TMergedBoxes MergedBoxes = MakeMergedBoxes();

uint64_t ApplyBytePermutation(const TBytePermutation& Table, uint64_t Value) {
    uint64_t Result = 0;
    for (int Byte = 0; Byte < 8; ++Byte) Result |= Table[Byte][(Value >> (56 - 8 * Byte)) & 255];
    return Result;
}

// The round function: the expansion E hands box i the bits 4i .. 4i + 5 of Right (1-based,
// cyclic, bit 0 being bit 32), i.e. the top six bits of Right rotated left by 4i - 1.
uint32_t RoundFunction(uint32_t Right, const uint8_t (&Subkey)[8]) {
    uint32_t Result = 0;
    for (int Box = 0; Box < 8; ++Box) {
        uint32_t Input = (std::rotl(Right, 4 * Box - 1) >> 26) ^ Subkey[Box];
        Result |= MergedBoxes[Box][Input];
    }
    return Result;
}

}  // namespace

TDESCore::~TDESCore() {
    SecureZero(FEncodeSchedule, sizeof(FEncodeSchedule));
    SecureZero(FDecodeSchedule, sizeof(FDecodeSchedule));
}

void TDESCore::Init(const uint8_t* Key8) {
    uint64_t Key = (uint64_t{LoadBig32(Key8)} << 32) | LoadBig32(Key8 + 4);
    uint64_t Halves = Permute(Key, PermutedChoice1, 64);  // C in bits 55..28, D in bits 27..0
    uint32_t C = static_cast<uint32_t>(Halves >> 28);
    uint32_t D = static_cast<uint32_t>(Halves & 0x0FFFFFFF);
    for (int Round = 0; Round < 16; ++Round) {
        for (int Shift = 0; Shift < LeftShifts[Round]; ++Shift) {
            C = ((C << 1) | (C >> 27)) & 0x0FFFFFFF;
            D = ((D << 1) | (D >> 27)) & 0x0FFFFFFF;
        }
        uint64_t Subkey = Permute((uint64_t{C} << 28) | D, PermutedChoice2, 56);
        for (int Piece = 0; Piece < 8; ++Piece) {
            uint8_t Bits = static_cast<uint8_t>((Subkey >> (42 - 6 * Piece)) & 63);
            FEncodeSchedule[Round][Piece] = Bits;
            FDecodeSchedule[15 - Round][Piece] = Bits;
        }
        SecureZero(&Subkey, sizeof(Subkey));
    }
    SecureZero(&Key, sizeof(Key));
    SecureZero(&Halves, sizeof(Halves));
    SecureZero(&C, sizeof(C));
    SecureZero(&D, sizeof(D));
}

void TDESCore::CodeBlock(const TSchedule& Schedule, const uint8_t* In, uint8_t* Out) {
    uint64_t Block = (uint64_t{LoadBig32(In)} << 32) | LoadBig32(In + 4);
    Block = ApplyBytePermutation(InitialByPermutation, Block);
    uint32_t Left = static_cast<uint32_t>(Block >> 32);
    uint32_t Right = static_cast<uint32_t>(Block);
    for (int Round = 0; Round < 16; ++Round) {
        uint32_t Next = Left ^ RoundFunction(Right, Schedule[Round]);
        Left = Right;
        Right = Next;
    }
    // The halves are not exchanged after the last round.
    Block = ApplyBytePermutation(FinalByPermutation, (uint64_t{Right} << 32) | Left);
    StoreBig32(Out, static_cast<uint32_t>(Block >> 32));
    StoreBig32(Out + 4, static_cast<uint32_t>(Block));
}

void TDESCore::EncodeBlock(const uint8_t* In, uint8_t* Out) const {
    CodeBlock(FEncodeSchedule, In, Out);
}

void TDESCore::DecodeBlock(const uint8_t* In, uint8_t* Out) const {
    CodeBlock(FDecodeSchedule, In, Out);
}
