// Square. The block is a 4 x 4 byte matrix whose row i is bytes 4i .. 4i + 3, held here as a
// little-endian word. A round is the row mixing theta, the byte substitution gamma, the
// transposition pi and the round key addition; the whole cipher is theta's inverse, the first
// key, then eight rounds. Theta is folded into the round keys so each round runs on tables:
//   encryption: s = P ^ theta(k0); seven times s = theta(pi(gamma(s))) ^ theta(kt);
//               C = pi(gamma(s)) ^ k8
//   decryption: u = C ^ k8; seven times u = theta'(pi(gamma'(u))) ^ kt (t = 7 .. 1);
//               P = pi(gamma'(u)) ^ theta(k0)
// where theta' and gamma' are the inverses.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/storage/codecs/block_cipher_cores.h"
#include "engine/storage/codecs/block_cipher_support.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/memory.h"

using block_cipher_support::ByteOf;
using block_cipher_support::GFInverse;
using block_cipher_support::GFMultiply;
using block_cipher_support::InvertBox;

namespace {

constexpr uint16_t FieldModulus = 0x1F5;  // x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1

constexpr uint8_t Times(uint8_t A, uint8_t B) { return GFMultiply(A, B, FieldModulus); }

// gamma: inversion in the field followed by an affine map; bit t of the result is the parity
// of the inverse masked by AffineRows[t], plus bit t of AffineConstant.
constexpr uint8_t AffineRows[8] = {0x01, 0x03, 0x05, 0x0F, 0x1F, 0x3D, 0x7B, 0xD6};
constexpr uint8_t AffineConstant = 0xB1;

constexpr std::array<uint8_t, 256> MakeSubstitution() {
    std::array<uint8_t, 256> Box{};
    for (int x = 0; x < 256; ++x) {
        uint8_t Inverse = GFInverse(static_cast<uint8_t>(x), FieldModulus);
        uint8_t Result = AffineConstant;
        for (int Bit = 0; Bit < 8; ++Bit) {
            Result ^= static_cast<uint8_t>((std::popcount(uint8_t(Inverse & AffineRows[Bit])) & 1)
                                           << Bit);
        }
        Box[x] = Result;
    }
    return Box;
}

constexpr std::array<uint8_t, 256> SBox = MakeSubstitution();
constexpr std::array<uint8_t, 256> InverseSBox = InvertBox(SBox);

using TPolynomial = std::array<uint8_t, 4>;  // coefficients of 1, x, x^2, x^3

// Product modulo x^4 + 1.
constexpr TPolynomial MultiplyPolynomials(const TPolynomial& A, const TPolynomial& B) {
    TPolynomial Result{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) Result[(i + j) & 3] ^= Times(A[i], B[j]);
    }
    return Result;
}

// theta multiplies each row by c(x) = 2 + x + x^2 + 3x^3.
constexpr TPolynomial MixingPolynomial = {2, 1, 1, 3};

// In characteristic 2, c(x)^4 modulo x^4 + 1 is a constant e, so c(x)^-1 = c(x)^3 / e.
constexpr TPolynomial InvertPolynomial(const TPolynomial& C) {
    TPolynomial Square = MultiplyPolynomials(C, C);
    TPolynomial Cube = MultiplyPolynomials(Square, C);
    TPolynomial Fourth = MultiplyPolynomials(Square, Square);
    uint8_t Scale = GFInverse(Fourth[0], FieldModulus);
    TPolynomial Result{};
    for (int i = 0; i < 4; ++i) Result[i] = Times(Cube[i], Scale);
    return Result;
}

constexpr TPolynomial InverseMixingPolynomial = InvertPolynomial(MixingPolynomial);
static_assert(MultiplyPolynomials(MixingPolynomial, InverseMixingPolynomial) ==
                  TPolynomial{1, 0, 0, 0},
              "theta must be invertible");

constexpr uint32_t Row(const TPolynomial& Bytes) {
    return uint32_t{Bytes[0]} | (uint32_t{Bytes[1]} << 8) | (uint32_t{Bytes[2]} << 16) |
           (uint32_t{Bytes[3]} << 24);
}

// What the byte in column j of a row contributes to that row after the substitution and the
// mixing: the mixing polynomial scaled by the substituted byte, rotated left by 8j bits.
constexpr std::array<uint32_t, 256> MakeRoundTable(const std::array<uint8_t, 256>& Box,
                                                   const TPolynomial& Mixing) {
    std::array<uint32_t, 256> Table{};
    for (int x = 0; x < 256; ++x) {
        TPolynomial Scaled{};
        for (int i = 0; i < 4; ++i) Scaled[i] = Times(Mixing[i], Box[x]);
        Table[x] = Row(Scaled);
    }
    return Table;
}

constexpr std::array<uint32_t, 256> EncodeTable = MakeRoundTable(SBox, MixingPolynomial);
constexpr std::array<uint32_t, 256> DecodeTable =
    MakeRoundTable(InverseSBox, InverseMixingPolynomial);

uint32_t MixRow(uint32_t Value) {
    TPolynomial Bytes = {ByteOf(Value, 0), ByteOf(Value, 1), ByteOf(Value, 2), ByteOf(Value, 3)};
    return Row(MultiplyPolynomials(Bytes, MixingPolynomial));
}

// Runs the table rounds and the last round; row i of each new state gathers column i of the
// previous one (the transposition).
void RunRounds(const std::array<uint32_t, 256>& Table, const std::array<uint8_t, 256>& Box,
               const uint32_t (*Keys)[4], int Rounds, const uint8_t* In, uint8_t* Out) {
    uint32_t State[4];
    uint32_t Next[4];
    for (int i = 0; i < 4; ++i) State[i] = DecodeFixed32(In + 4 * i) ^ Keys[0][i];
    for (int Round = 1; Round < Rounds; ++Round) {
        for (int i = 0; i < 4; ++i) {
            Next[i] = Table[ByteOf(State[0], i)] ^ std::rotl(Table[ByteOf(State[1], i)], 8) ^
                      std::rotl(Table[ByteOf(State[2], i)], 16) ^
                      std::rotl(Table[ByteOf(State[3], i)], 24) ^ Keys[Round][i];
        }
        std::memcpy(State, Next, sizeof(State));
    }
    for (int i = 0; i < 4; ++i) {
        uint32_t Word = Row({Box[ByteOf(State[0], i)], Box[ByteOf(State[1], i)],
                             Box[ByteOf(State[2], i)], Box[ByteOf(State[3], i)]});
        EncodeFixed32(Out + 4 * i, Word ^ Keys[Rounds][i]);
    }
}

}  // namespace

TSquareCore::~TSquareCore() {
    SecureZero(FEncodeKeys, sizeof(FEncodeKeys));
    SecureZero(FDecodeKeys, sizeof(FDecodeKeys));
}

void TSquareCore::Init(const uint8_t* Key, size_t KeyLength) {
    uint8_t PaddedKey[16] = {};
    if (KeyLength > 0) std::memcpy(PaddedKey, Key, std::min<size_t>(KeyLength, 16));
    uint32_t RoundKey[4];
    for (int i = 0; i < 4; ++i) RoundKey[i] = DecodeFixed32(PaddedKey + 4 * i);
    uint8_t RoundConstant = 1;
    for (int Round = 0; Round <= RoundCount; ++Round) {
        if (Round > 0) {
            // The last row, its bytes rotated one place towards the start (a right rotation of
            // the little-endian word), and the round constant go into the first row; each
            // further row adds the one before it.
            RoundKey[0] ^= std::rotr(RoundKey[3], 8) ^ RoundConstant;
            RoundConstant = Times(RoundConstant, 2);
            for (int i = 1; i < 4; ++i) RoundKey[i] ^= RoundKey[i - 1];
        }
        bool Last = Round == RoundCount;
        for (int i = 0; i < 4; ++i) {
            FEncodeKeys[Round][i] = Last ? RoundKey[i] : MixRow(RoundKey[i]);
            FDecodeKeys[RoundCount - Round][i] = Round == 0 ? MixRow(RoundKey[i]) : RoundKey[i];
        }
    }
    SecureZero(PaddedKey, sizeof(PaddedKey));
    SecureZero(RoundKey, sizeof(RoundKey));
}

void TSquareCore::EncodeBlock(const uint8_t* In, uint8_t* Out) const {
    RunRounds(EncodeTable, SBox, FEncodeKeys, RoundCount, In, Out);
}

void TSquareCore::DecodeBlock(const uint8_t* In, uint8_t* Out) const {
    RunRounds(DecodeTable, InverseSBox, FDecodeKeys, RoundCount, In, Out);
}
