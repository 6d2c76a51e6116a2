// AES. The state's columns are held as little-endian words (row r in bits 8r..8r+7), so a
// column is read straight from the block's bytes 4c..4c+3. Rounds run on tables that fold the
// byte substitution into the column mixing; decryption is the equivalent inverse cipher.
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

constexpr uint16_t FieldModulus = 0x11B;  // x^8 + x^4 + x^3 + x + 1

constexpr uint8_t Times(uint8_t Value, uint8_t Factor) {
    return GFMultiply(Value, Factor, FieldModulus);
}

constexpr std::array<uint8_t, 256> MakeSubstitution() {
    std::array<uint8_t, 256> Box{};
    for (int x = 0; x < 256; ++x) {
        uint8_t b = GFInverse(static_cast<uint8_t>(x), FieldModulus);
        Box[x] = static_cast<uint8_t>(b ^ std::rotl(b, 1) ^ std::rotl(b, 2) ^ std::rotl(b, 3) ^
                                      std::rotl(b, 4) ^ 0x63);
    }
    return Box;
}

constexpr std::array<uint8_t, 256> SBox = MakeSubstitution();
constexpr std::array<uint8_t, 256> InverseSBox = InvertBox(SBox);
static_assert(SBox[0x00] == 0x63 && SBox[0x53] == 0xED, "the substitution box is wrong");

constexpr uint32_t Column(uint8_t Row0, uint8_t Row1, uint8_t Row2, uint8_t Row3) {
    return uint32_t{Row0} | (uint32_t{Row1} << 8) | (uint32_t{Row2} << 16) | (uint32_t{Row3} << 24);
}

// What a row-0 byte contributes to its mixed column: the substituted byte times the first column
// of the mixing matrix (2, 1, 1, 3) or of its inverse (14, 9, 13, 11). A byte of row r
// contributes the same word rotated left by 8r bits.
constexpr std::array<uint32_t, 256> MakeEncodeTable() {
    std::array<uint32_t, 256> Table{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = SBox[x];
        Table[x] = Column(Times(s, 2), s, s, Times(s, 3));
    }
    return Table;
}

constexpr std::array<uint32_t, 256> MakeDecodeTable() {
    std::array<uint32_t, 256> Table{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = InverseSBox[x];
        Table[x] = Column(Times(s, 14), Times(s, 9), Times(s, 13), Times(s, 11));
    }
    return Table;
}

constexpr std::array<uint32_t, 256> EncodeTable = MakeEncodeTable();
constexpr std::array<uint32_t, 256> DecodeTable = MakeDecodeTable();

uint32_t SubstituteWord(uint32_t Word) {
    return Column(SBox[ByteOf(Word, 0)], SBox[ByteOf(Word, 1)], SBox[ByteOf(Word, 2)],
                  SBox[ByteOf(Word, 3)]);
}

// InvMixColumns of one column: the decode table undoes the substitution it starts with.
uint32_t InverseMixColumn(uint32_t Word) {
    return DecodeTable[SBox[ByteOf(Word, 0)]] ^ std::rotl(DecodeTable[SBox[ByteOf(Word, 1)]], 8) ^
           std::rotl(DecodeTable[SBox[ByteOf(Word, 2)]], 16) ^
           std::rotl(DecodeTable[SBox[ByteOf(Word, 3)]], 24);
}

// One full round over the four columns. Shift is 1 for encryption (row r takes column c + r)
// and 3 for decryption (row r takes column c - r).
void MixedRound(const std::array<uint32_t, 256>& Table, int Shift, const uint32_t* State,
                const uint32_t* RoundKey, uint32_t* Result) {
    for (int c = 0; c < 4; ++c) {
        Result[c] = Table[ByteOf(State[c], 0)] ^
                    std::rotl(Table[ByteOf(State[(c + Shift) & 3], 1)], 8) ^
                    std::rotl(Table[ByteOf(State[(c + 2 * Shift) & 3], 2)], 16) ^
                    std::rotl(Table[ByteOf(State[(c + 3 * Shift) & 3], 3)], 24) ^ RoundKey[c];
    }
}

// The last round: substitution and row shift only, then the round key; written to Out.
void FinalRound(const std::array<uint8_t, 256>& Box, int Shift, const uint32_t* State,
                const uint32_t* RoundKey, uint8_t* Out) {
    for (int c = 0; c < 4; ++c) {
        uint32_t Word = Column(Box[ByteOf(State[c], 0)], Box[ByteOf(State[(c + Shift) & 3], 1)],
                               Box[ByteOf(State[(c + 2 * Shift) & 3], 2)],
                               Box[ByteOf(State[(c + 3 * Shift) & 3], 3)]);
        EncodeFixed32(Out + 4 * c, Word ^ RoundKey[c]);
    }
}

void RunRounds(const std::array<uint32_t, 256>& Table, const std::array<uint8_t, 256>& Box,
               int Shift, const uint32_t* Keys, int Rounds, const uint8_t* In, uint8_t* Out) {
    uint32_t State[4];
    uint32_t Next[4];
    for (int c = 0; c < 4; ++c) State[c] = DecodeFixed32(In + 4 * c) ^ Keys[c];
    for (int Round = 1; Round < Rounds; ++Round) {
        MixedRound(Table, Shift, State, Keys + 4 * Round, Next);
        std::memcpy(State, Next, sizeof(State));
    }
    FinalRound(Box, Shift, State, Keys + 4 * Rounds, Out);
}

}  // namespace

TRijndaelCore::~TRijndaelCore() {
    SecureZero(FEncodeKeys, sizeof(FEncodeKeys));
    SecureZero(FDecodeKeys, sizeof(FDecodeKeys));
}

void TRijndaelCore::Init(const uint8_t* Key, size_t KeyLength) {
    int KeyWords = KeyLength <= 16 ? 4 : KeyLength <= 24 ? 6 : 8;
    FRounds = KeyWords + 6;
    uint8_t PaddedKey[32] = {};
    if (KeyLength > 0) std::memcpy(PaddedKey, Key, std::min<size_t>(KeyLength, 4 * KeyWords));

    const int TotalWords = 4 * (FRounds + 1);
    for (int i = 0; i < KeyWords; ++i) FEncodeKeys[i] = DecodeFixed32(PaddedKey + 4 * i);
    uint8_t RoundConstant = 1;
    for (int i = KeyWords; i < TotalWords; ++i) {
        uint32_t Word = FEncodeKeys[i - 1];
        if (i % KeyWords == 0) {
            // The byte rotation moves the word's first byte to its end: a right rotation of
            // the little-endian word.
            Word = SubstituteWord(std::rotr(Word, 8)) ^ RoundConstant;
            RoundConstant = Times(RoundConstant, 2);
        } else if (KeyWords > 6 && i % KeyWords == 4) {
            Word = SubstituteWord(Word);
        }
        FEncodeKeys[i] = FEncodeKeys[i - KeyWords] ^ Word;
    }
    for (int i = TotalWords; i < MaxRoundKeyWords; ++i) FEncodeKeys[i] = 0;

    // The equivalent inverse cipher takes the round keys in reverse order, the inner ones
    // passed through InvMixColumns.
    for (int Round = 0; Round <= FRounds; ++Round) {
        for (int c = 0; c < 4; ++c) {
            uint32_t Word = FEncodeKeys[4 * (FRounds - Round) + c];
            bool Inner = Round != 0 && Round != FRounds;
            FDecodeKeys[4 * Round + c] = Inner ? InverseMixColumn(Word) : Word;
        }
    }
    for (int i = TotalWords; i < MaxRoundKeyWords; ++i) FDecodeKeys[i] = 0;
    SecureZero(PaddedKey, sizeof(PaddedKey));
}

int TRijndaelCore::Rounds() const { return FRounds; }

void TRijndaelCore::EncodeBlock(const uint8_t* In, uint8_t* Out) const {
    RunRounds(EncodeTable, SBox, 1, FEncodeKeys, FRounds, In, Out);
}

void TRijndaelCore::DecodeBlock(const uint8_t* In, uint8_t* Out) const {
    RunRounds(DecodeTable, InverseSBox, 3, FDecodeKeys, FRounds, In, Out);
}
