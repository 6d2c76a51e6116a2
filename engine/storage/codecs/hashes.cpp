// MD4, RIPEMD-128 and RIPEMD-256, their codec hooks and the class-level digest routines.

#include "engine/storage/codecs/hashes.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/streams.h"

namespace {

// Bytes CalcStream asks for per read. Its stack buffer Piece has this size and is wiped before
// Done.
constexpr int32_t StreamPieceSize = 4096;

// ---- RIPEMD tables: message word order and rotation counts of the two lines ----

constexpr uint8_t LeftWord[64] = {0, 1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15,  //
                                  7, 4,  13, 1,  10, 6,  15, 3, 12, 0, 9,  5,  2,  14, 11, 8,   //
                                  3, 10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,  13, 11, 5,  12,  //
                                  1, 9,  11, 10, 0,  8,  12, 4, 13, 3, 7,  15, 14, 5,  6,  2};
constexpr uint8_t RightWord[64] = {5,  14, 7, 0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
                                   6,  11, 3, 7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
                                   15, 5,  1, 3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
                                   8,  6,  4, 1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
constexpr uint8_t LeftShift[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t RightShift[64] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
// Indexed by round in RipeRound. The left line adds nothing in its first round, and the right line
// adds nothing in its last.
constexpr uint32_t LeftConstant[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr uint32_t RightConstant[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// The four boolean functions of the RIPEMD rounds.
inline uint32_t RoundFunction(int Round, uint32_t x, uint32_t y, uint32_t z) {
    // RipeRound passes the round number for the left line and 3 minus it for the right, so the
    // right line meets the four functions in reverse order. Any value other than 0, 1 or 2 gets
    // the last function.
    switch (Round) {
        case 0:
            return x ^ y ^ z;
        case 1:
            return (x & y) | (~x & z);
        case 2:
            return (x | ~y) ^ z;
        default:
            return (x & z) | (y & ~z);
    }
}

// The four chaining words one line carries through its rounds. Both RIPEMD variants run a left and
// a right line over the same block.
struct TRipeLine {
    uint32_t A, B, C, D;
};

// One round (16 steps) of a RIPEMD line over the message words X.
void RipeRound(TRipeLine& L, const uint32_t* X, int Round, bool Right) {
    const uint8_t* Word = Right ? RightWord : LeftWord;
    const uint8_t* Shift = Right ? RightShift : LeftShift;
    uint32_t K = Right ? RightConstant[Round] : LeftConstant[Round];
    int Function = Right ? 3 - Round : Round;
    // Step covers this round's 16 slots of the word and shift tables; round 2, for example, uses
    // indexes 32 to 47.
    for (int Step = Round * 16; Step < Round * 16 + 16; ++Step) {
        uint32_t T = RotateLeft32(L.A + RoundFunction(Function, L.B, L.C, L.D) + X[Word[Step]] + K,
                                  Shift[Step]);
        // With no fifth word the shift is (A, B, C, D) := (D, T, B, C), so the new word enters at
        // B.
        L.A = L.D;
        L.D = L.C;
        L.C = L.B;
        L.B = T;
    }
}

// Turns a 64-byte block into the sixteen message words with DecodeFixed32, the counterpart of the
// EncodeFixed32 that Done uses to write the bit length.
void ReadBlockWords(const uint8_t* Block, uint32_t* X) {
    for (int i = 0; i < 16; ++i) X[i] = DecodeFixed32(Block + 4 * i);
}

}  // namespace

// ---- Class-level routines -------------------------------------------------------------------

void THashClassInfo::SelfTest() const {
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 14");
}

std::string THashClassInfo::CalcBuffer(const void* Buffer, int32_t BufferSize,
                                       TProtection* Protection, int32_t Format) const {
    // Each call creates a fresh object, so calls on the same class share no hashing state.
    TProtectionRef<THash> Hash = Create(Protection);
    Hash->Init();
    Hash->Calc(Buffer, BufferSize);
    Hash->Done();
    // DigestStr formats the DigestKeySize bytes that Done just produced, according to Format.
    return Hash->DigestStr(Format);
}

std::string THashClassInfo::CalcString(const std::string& Data, TProtection* Protection,
                                       int32_t Format) const {
    return CalcBuffer(Data.data(), static_cast<int32_t>(Data.size()), Protection, Format);
}

std::string THashClassInfo::CalcStream(TStream& Stream, int64_t StreamSize, TProtection* Protection,
                                       int32_t Format) const {
    TProtectionRef<THash> Hash = Create(Protection);
    Hash->Init();
    // Only a negative size rewinds. A size of 0 or more hashes that many bytes from the stream's
    // current position; 10000, for example, reads pieces of 4096, 4096 and 1808.
    if (StreamSize < 0) {
        Stream.SetPosition(0);
        StreamSize = Stream.Size();
    }
    DoProgress(Hash.Get(), 0, StreamSize);
    uint8_t Piece[StreamPieceSize];
    int64_t Done = 0;
    while (Done < StreamSize) {
        int32_t Got = Stream.Read(
            Piece, static_cast<int32_t>(std::min<int64_t>(StreamPieceSize, StreamSize - Done)));
        // A read that returns nothing ends the loop early. The digest then covers only the bytes
        // read, and no error is raised.
        if (Got <= 0) break;
        Hash->Calc(Piece, Got);
        Done += Got;
        DoProgress(Hash.Get(), Done, StreamSize);
    }
    // A final report with position and size 0 follows the loop, after the (0, StreamSize) report
    // made at the start.
    DoProgress(Hash.Get(), 0, 0);
    // Piece still holds the last data read, so it is wiped before the digest is finished.
    SecureZero(Piece, sizeof(Piece));
    Hash->Done();
    return Hash->DigestStr(Format);
}

std::string THashClassInfo::CalcFile(const std::string& FileName, TProtection* Protection,
                                     int32_t Format) const {
    // Opened for reading and shared with other readers and writers. Size -1 makes CalcStream
    // rewind and hash the whole file.
    TSKNFileStream File(FileName, fmOpenRead | fmShareDenyNone, false);
    return CalcStream(File, -1, Protection, Format);
}

// ---- THash ----------------------------------------------------------------------------------

THashClass THash::Class() {
    // A function-local static gives one class-info object per hash class, built on the first call;
    // every call answers the same address.
    static const THashClassOf<THash> Info;
    return &Info;
}

void THash::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 14");
}

uint8_t* THash::DigestKey() {
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 14");
}

// The base class's DigestKey raises, so DigestStr gives a result only on a subclass that supplies
// a digest.
std::string THash::DigestStr(int32_t Format) {
    return FormatBytes(DigestKey(), DigestKeySize(), Format);
}

void THash::CodeStart(TPAction Action) {
    // Init runs before the wipe check, so even a refused wipe leaves the hash reset.
    Init();
    if (Action == TPAction::paWipe)
        throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 12");
    TProtection::CodeStart(Action);
}

void THash::CodeFinish(TPAction Action) {
    // The base class finishes first. A calc then closes the digest with Done so DigestKey can be
    // read; any other action resets the hash with Init.
    TProtection::CodeFinish(Action);
    if (Action == TPAction::paCalc)
        Done();
    else
        Init();
}

void THash::CodeChunk(uint8_t* Buffer, int32_t Size, TPAction Action) {
    // Decoding runs the hash's own step before the base class's step, and every other action runs
    // it after. The two steps are therefore undone in the reverse of the order in which they were
    // applied.
    if (Action == TPAction::paDecode) {
        CodeOwnChunk(Buffer, Size, Action);
        TProtection::CodeChunk(Buffer, Size, Action);
    } else {
        TProtection::CodeChunk(Buffer, Size, Action);
        CodeOwnChunk(Buffer, Size, Action);
    }
}

void THash::CodeOwnChunk(uint8_t* Buffer, int32_t Size, TPAction Action) {
    // An action HasAction rejects, a null buffer or a size of 0 or less leaves everything
    // untouched.
    if (!HasAction(Action) || Buffer == nullptr || Size <= 0) return;
    if (Action == TPAction::paCalc) {
        Calc(Buffer, Size);
        return;
    }
    int32_t d = DigestKeySize();
    // A hash with no digest leaves the buffer unchanged; the base class answers size 0.
    if (d <= 0) return;
    bool Scramble = Action == TPAction::paScramble || Action == TPAction::paWipe;
    TSecureBytes Previous(static_cast<size_t>(d));
    // The buffer is worked in digest-sized pieces, and the last piece uses only the digest's first
    // bytes. For example, digest 16 and Size 40 give pieces of 16, 16 and 8.
    for (int32_t Offset = 0; Offset < Size; Offset += d) {
        int32_t Piece = std::min(d, Size - Offset);
        if (Scramble) {
            // Each piece is replaced by the digest of the message so far.
            Calc(Buffer + Offset, Piece);
            // In the MD4 family Done keeps FCount and FDigest, so the next piece continues from
            // this digest rather than from Init.
            Done();
            std::memcpy(Buffer + Offset, DigestKey(), static_cast<size_t>(Piece));
        } else {
            // A keystream of chained digests: encoding and decoding are the same.
            std::memcpy(Previous.Data(), DigestKey(), static_cast<size_t>(d));
            // Each piece's key is the digest after the previous digest has been hashed into the
            // running state.
            Calc(Previous.Data(), d);
            Done();
            XORBuffers(Buffer + Offset, DigestKey(), Piece, Buffer + Offset);
        }
    }
}

// ---- MD4 ------------------------------------------------------------------------------------

THashClass THash_MD4::Class() {
    static const THashClassOf<THash_MD4> Info;
    return &Info;
}

void THash_MD4::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented, "THash_MD4.TestVector not implemented 28");
}

THash_MD4::~THash_MD4() {
    // A freed object leaves no digest, message bytes or count behind.
    SecureZero(FDigest, sizeof(FDigest));
    SecureZero(FBuffer, sizeof(FBuffer));
    FCount = 0;
}

void THash_MD4::Init() {
    SecureZero(FBuffer, sizeof(FBuffer));
    // Ten words are set although MD4 reads only the first four. RIPEMD-128 inherits this Init, and
    // RIPEMD-256 overwrites the first eight words.
    static constexpr uint32_t Initial[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                             0xC3D2E1F0, 0x76543210, 0xFEDCBA98, 0x89ABCDEF,
                                             0x01234567, 0x3C2D1E0F};
    std::memcpy(FDigest, Initial, sizeof(FDigest));
    FCount = 0;
}

void THash_MD4::Calc(const void* Data, int32_t DataSize) {
    if (DataSize <= 0 || Data == nullptr) return;
    const uint8_t* In = static_cast<const uint8_t*>(Data);
    // Used counts the bytes already waiting in FBuffer. With FCount 60 and 10 new bytes, 4 bytes
    // complete the block, which is transformed, and the other 6 stay at the start of FBuffer,
    // matching 70 mod 64 = 6.
    uint32_t Used = FCount % 64;
    // FCount is 32-bit and wraps after 4 GiB. Only its value modulo 64 and its product with 8 are
    // used.
    FCount += static_cast<uint32_t>(DataSize);
    size_t Left = static_cast<size_t>(DataSize);
    if (Used > 0) {
        size_t Take = std::min<size_t>(64 - Used, Left);
        std::memcpy(FBuffer + Used, In, Take);
        In += Take;
        Left -= Take;
        // Too few bytes to fill the block; they wait in FBuffer for the next Calc or for Done.
        if (Used + Take < 64) return;
        TransformBlock(FBuffer);
    }
    for (; Left >= 64; In += 64, Left -= 64) TransformBlock(In);
    std::memcpy(FBuffer, In, Left);
}

void THash_MD4::Done() {
    uint32_t Used = FCount % 64;
    FBuffer[Used++] = 0x80;
    // Used now includes the 0x80 byte. Above 56 the 8-byte length no longer fits, so the block is
    // zero-padded, transformed, and a zero block starts. For example, 60 buffered bytes give Used
    // 61 and an extra block, while 55 give Used 56 and the length follows the 0x80 directly.
    if (Used > 56) {
        std::memset(FBuffer + Used, 0, 64 - Used);
        TransformBlock(FBuffer);
        Used = 0;
    }
    std::memset(FBuffer + Used, 0, 56 - Used);
    // The bit length is FCount times 8 kept in 32 bits, with a high word of 0; the header's 512 MB
    // limit comes from this.
    EncodeFixed32(FBuffer + 56, FCount * 8u);
    EncodeFixed32(FBuffer + 60, 0);
    TransformBlock(FBuffer);
    // FDigest now holds the digest; only the message buffer is wiped.
    SecureZero(FBuffer, sizeof(FBuffer));
}

void THash_MD4::TransformBlock(const uint8_t* Block) {
    uint32_t X[16];
    ReadBlockWords(Block, X);
    uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    auto F = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
    auto G = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
    auto H = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    // Each round's rotation counts repeat every four steps, and step i uses entry i mod 4.
    static constexpr int Shift1[4] = {3, 7, 11, 19};
    static constexpr int Shift2[4] = {3, 5, 9, 13};
    static constexpr int Shift3[4] = {3, 9, 11, 15};
    // Rounds two and three take the message words in these orders instead of 0 to 15.
    static constexpr int Order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int Order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    // Each step updates a, then the roles rotate: (a, b, c, d) := (d, a, b, c).
    auto Rotate = [&](uint32_t T) {
        a = d;
        d = c;
        c = b;
        b = T;
    };
    for (int i = 0; i < 16; ++i) Rotate(RotateLeft32(a + F(b, c, d) + X[i], Shift1[i % 4]));
    for (int i = 0; i < 16; ++i)
        Rotate(RotateLeft32(a + G(b, c, d) + X[Order2[i]] + 0x5A827999u, Shift2[i % 4]));
    for (int i = 0; i < 16; ++i)
        Rotate(RotateLeft32(a + H(b, c, d) + X[Order3[i]] + 0x6ED9EBA1u, Shift3[i % 4]));
    // The block's result is added to the chaining words word by word, modulo 2^32.
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    SecureZero(X, sizeof(X));
}

// ---- RIPEMD-128 -----------------------------------------------------------------------------

THashClass THash_RipeMD128::Class() {
    static const THashClassOf<THash_RipeMD128> Info;
    return &Info;
}

void THash_RipeMD128::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented,
                          "THash_RipeMD128.TestVector not implemented 30");
}

void THash_RipeMD128::TransformBlock(const uint8_t* Block) {
    uint32_t X[16];
    ReadBlockWords(Block, X);
    // Both lines start from the same four chaining words.
    TRipeLine Left{FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    TRipeLine Right = Left;
    for (int Round = 0; Round < 4; ++Round) {
        RipeRound(Left, X, Round, false);
        RipeRound(Right, X, Round, true);
    }
    // Each new chaining word adds one old word and one word of each line, with the old words
    // shifted by one place. T holds the new first word because FDigest[0] must keep its old value
    // until FDigest[3] has read it.
    uint32_t T = FDigest[1] + Left.C + Right.D;
    FDigest[1] = FDigest[2] + Left.D + Right.A;
    FDigest[2] = FDigest[3] + Left.A + Right.B;
    FDigest[3] = FDigest[0] + Left.B + Right.C;
    FDigest[0] = T;
    SecureZero(X, sizeof(X));
}

// ---- RIPEMD-256 -----------------------------------------------------------------------------

THashClass THash_RipeMD256::Class() {
    static const THashClassOf<THash_RipeMD256> Info;
    return &Info;
}

void THash_RipeMD256::TestVector() {
    throw ENotImplemented(ecCodecRoutineNotImplemented,
                          "THash_RipeMD256.TestVector not implemented 31");
}

void THash_RipeMD256::Init() {
    // MD4's Init clears the buffer and the count. The first eight words are then replaced, so each
    // line gets its own four starting words.
    THash_MD4::Init();
    static constexpr uint32_t Initial[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                            0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
    std::memcpy(FDigest, Initial, sizeof(Initial));
}

void THash_RipeMD256::TransformBlock(const uint8_t* Block) {
    uint32_t X[16];
    ReadBlockWords(Block, X);
    TRipeLine Left{FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    // The right line starts from words 4 to 7, whereas in RIPEMD-128 both lines share words 0 to
    // 3.
    TRipeLine Right{FDigest[4], FDigest[5], FDigest[6], FDigest[7]};
    // After each round one chaining word is exchanged between the lines: A, then B, C, D.
    uint32_t TRipeLine::*Exchanged[4] = {&TRipeLine::A, &TRipeLine::B, &TRipeLine::C,
                                         &TRipeLine::D};
    for (int Round = 0; Round < 4; ++Round) {
        RipeRound(Left, X, Round, false);
        RipeRound(Right, X, Round, true);
        // After round Round the lines trade the word Exchanged names for that round.
        std::swap(Left.*Exchanged[Round], Right.*Exchanged[Round]);
    }
    // Each line is added back into its own four words with no cross-mixing, giving the 32 bytes
    // DigestKeySize answers.
    FDigest[0] += Left.A;
    FDigest[1] += Left.B;
    FDigest[2] += Left.C;
    FDigest[3] += Left.D;
    FDigest[4] += Right.A;
    FDigest[5] += Right.B;
    FDigest[6] += Right.C;
    FDigest[7] += Right.D;
    SecureZero(X, sizeof(X));
}
