// The cipher base: key set-up from a password, the chaining modes and the cipher list.

#include "engine/storage/codecs/cipher.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/storage/codecs/block_ciphers.h"
#include "platform/os/format.h"

namespace {

// The byte that wiping leaves in the vector and the feedback. A key set up with the object's
// own vector starts every message from this vector, so it is part of the encrypted file format.
constexpr uint8_t WipedVectorByte = 0xFF;

// Returns S without leading and trailing spaces, tabs, CR and LF, and an empty string when nothing
// else is left. For example, " Name\n" gives "Name" and "\t " gives "". RegisterInto uses it only
// to decide whether a given name is blank.
std::string Trimmed(const std::string& S) {
    size_t First = S.find_first_not_of(" \t\r\n");
    if (First == std::string::npos) return {};
    size_t Last = S.find_last_not_of(" \t\r\n");
    return S.substr(First, Last - First + 1);
}

}  // namespace

// ---- Class-level routines -------------------------------------------------------------------

void TCipherClassInfo::SelfTest() const {
    // Goes through the class's own Create, so the object is the concrete cipher with its sizes.
    // The key is the class name's bytes, with no vector, so FinishInit encrypts the wiped vector.
    // The throw below is always reached after a successful key set-up.
    TProtectionRef<TCipher> Cipher = Create();
    Cipher->SetMode(TCipherMode::cmCTS);
    std::string Key = ClassName();
    Cipher->Init(Key.data(), static_cast<int32_t>(Key.size()), nullptr);
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 14");
}

// ---- Life cycle -----------------------------------------------------------------------------

TCipher::TCipher(const TCipherSizes& Sizes, TProtection* AProtection)
    : TProtection(AProtection),
      FHashClass(THash_RipeMD256::Class()),
      FKeySize(Sizes.KeySize),
      FBufSize(Sizes.BufSize),
      FUserSize(Sizes.UserSize),
      FBuffer(static_cast<size_t>(std::max(Sizes.BufSize, 0))),
      FVector(static_cast<size_t>(std::max(Sizes.BufSize, 0))),
      FFeedback(static_cast<size_t>(std::max(Sizes.BufSize, 0))),
      FUser(static_cast<size_t>(std::max(Sizes.UserSize, 0))) {
    // Starts every new object with both flags clear and the vector and feedback wiped, so coding
    // raises the not-initialised error until Init or InitKey runs.
    TCipher::Protect();
}

// The qualified call runs the base wipe. By this point a derived class's part is already
// destroyed, so only the base areas are wiped here.
TCipher::~TCipher() {
    // The areas wipe themselves when they are freed; the hash wipes its digest.
    TCipher::Protect();
}

// An empty password leaves the object uninitialised rather than setting up a key from zero bytes.
void TCipher::InitPassword(const std::string& Password) {
    if (!Password.empty()) InitKey(Password, nullptr);
}

THash* TCipher::Hash() {
    // The hash object is made on first use only. SetHashClass drops it, so the next call builds
    // one of the new class.
    if (!FHash) FHash = (FHashClass != nullptr ? FHashClass : THash_RipeMD256::Class())->Create();
    return FHash.Get();
}

void TCipher::SetHashClass(THashClass Value) {
    // A null class means RIPEMD-256, so FHashClass is never left null by this setter.
    if (Value == nullptr) Value = THash_RipeMD256::Class();
    // Setting the same class keeps the existing hash object.
    if (Value == FHashClass) return;
    FHash = TProtectionRef<THash>();
    FHashClass = Value;
}

void TCipher::SetStateFlag(int Index, bool Value) {
    // Bit 0 is HasHashKey and bit 1 is Initialized. For example, Index 1 with true sets FFlags |=
    // 2, and with false clears that bit only.
    if (Value)
        FFlags |= 1 << Index;
    else
        FFlags &= ~(1 << Index);
}

void TCipher::Protect() {
    // The flags are cleared before the areas are touched, so the object never reports Initialized
    // while its state is half wiped.
    SetStateFlag(0, false);
    SetStateFlag(1, false);
    TSecureBytes* Areas[] = {&FVector, &FFeedback, &FBuffer, &FUser};
    // Each area gets two passes, first 0xAA and then 0x55, before its final value.
    for (uint8_t Pattern : {uint8_t(0xAA), uint8_t(0x55)}) {
        for (TSecureBytes* Area : Areas) SecureFill(Area->Data(), Area->Size(), Pattern);
    }
    // The vector and feedback end at WipedVectorByte. FinishInit encrypts this vector when no
    // IVector is given, so these final bytes decide the vector of every such key.
    SecureFill(FVector.Data(), FVector.Size(), WipedVectorByte);
    SecureFill(FFeedback.Data(), FFeedback.Size(), WipedVectorByte);
    SecureFill(FBuffer.Data(), FBuffer.Size(), 0);
    SecureFill(FUser.Data(), FUser.Size(), 0);
}

// ---- Keys -----------------------------------------------------------------------------------

void TCipher::Init(const void*, int32_t Size, const void* IVector) {
    // The base has no key schedule: it only wipes and then sets up the vector and feedback. A
    // cipher class does its schedule between these two steps, using the size StartInit answers.
    StartInit(Size);
    FinishInit(IVector);
}

int32_t TCipher::StartInit(int32_t Size) {
    SetStateFlag(1, false);
    Protect();
    // Clamps the requested size into [0, KeySize]. For example, with KeySize 32, a Size of 40
    // gives 32 and a Size of -5 gives 0.
    return std::clamp(Size, 0, std::max(FKeySize, 0));
}

void TCipher::FinishInit(const void* IVector) {
    if (IVector != nullptr) {
        // Copies exactly BufSize bytes from IVector. Passing the object's own Vector() skips the
        // copy, and memmove covers any overlap.
        if (IVector != FVector.Data()) std::memmove(FVector.Data(), IVector, FVector.Size());
    } else if (FBufSize > 0) {
        // With no vector given, the wiped vector is encrypted in place with the new key. This
        // makes the starting vector depend on the key.
        EncodeBlock(FVector.Data());
    }
    // Feedback starts equal to the vector, so Done finds nothing to end until data has been coded.
    std::memcpy(FFeedback.Data(), FVector.Data(), FFeedback.Size());
    // Set last, so Initialized is true only after the key, vector and feedback are all in place.
    SetStateFlag(1, true);
}

void TCipher::InitKey(const std::string& Key, const void* IVector) {
    THash* H = Hash();
    H->Init();
    H->Calc(Key.data(), static_cast<int32_t>(Key.size()));
    H->Done();
    // Uses min(digest size, KeySize) digest bytes as the key. For example, a 32-byte digest with
    // KeySize 16 uses its first 16 bytes.
    int32_t DigestSize = H->DigestKeySize();
    Init(H->DigestKey(), std::min(DigestSize, FKeySize), IVector);
    // The digest is encrypted where it lies, so the hash object keeps no plain key.
    EncodeData(H->DigestKey(), H->DigestKey(), DigestSize, true);
    // Returns the feedback to the vector, so the first message after InitKey does not start from
    // the scrambling's chaining state.
    Done();
    // Set after Init, because Init's Protect clears this flag.
    SetStateFlag(0, true);
}

void TCipher::Done() {
    // If the feedback already equals the vector, nothing was coded and the work buffer is left
    // untouched.
    if (std::memcmp(FVector.Data(), FFeedback.Data(), FFeedback.Size()) != 0) {
        // Keeps the last chaining state, which for a MAC mode is the MAC, in the work buffer
        // before the feedback is reset to the vector.
        std::memcpy(FBuffer.Data(), FFeedback.Data(), FBuffer.Size());
        std::memcpy(FFeedback.Data(), FVector.Data(), FFeedback.Size());
    }
}

void TCipher::RaiseNotInitialized() const {
    throw ECipherException(
        ecCipherNotInitialized, CipherErrorNotInitialized,
        Format("%s is not initialized call Init() or InitKey() before.", {ClassName()}));
}

void TCipher::CheckInitialized() const {
    // Initialized reads flag bit 1, which only FinishInit sets.
    if (!Initialized()) RaiseNotInitialized();
}

void TCipher::CheckWholeBlocks(int32_t DataSize) const {
    // Only ECB with a partial block is refused; every other mode takes any length. With BufSize
    // 16, 48 bytes pass and 40 bytes raise, since 40 % 16 = 8. Callers return before this when
    // FBufSize <= 0, so the modulo never divides by zero.
    if (FMode != TCipherMode::cmECB || DataSize % FBufSize == 0) return;
    throw ECipherException(ecCipherECBTailTooShort, CipherErrorECBTail,
                           Format("%s in ECB mode codes whole blocks only: %d bytes are not a "
                                  "multiple of the block size %d.",
                                  {ClassName(), DataSize, FBufSize}));
}

// ---- Chaining modes -------------------------------------------------------------------------

void TCipher::EncodeBuffer(const void* Source, void* Dest, int32_t DataSize) {
    CheckInitialized();
    // ScrambleECBTail is false here, so an ECB tail shorter than a block raises.
    EncodeData(static_cast<const uint8_t*>(Source), static_cast<uint8_t*>(Dest), DataSize, false);
}

void TCipher::DecodeBuffer(const void* Source, void* Dest, int32_t DataSize) {
    CheckInitialized();
    // Mode values 5 to 7 are the MAC modes. Verifying a MAC recomputes it over the data the same
    // way, so decoding runs the encoding chain and writes nothing to Dest.
    if (FMode >= TCipherMode::cmCTSMAC) {
        EncodeData(static_cast<const uint8_t*>(Source), static_cast<uint8_t*>(Dest), DataSize,
                   false);
        return;
    }
    DecodeData(static_cast<const uint8_t*>(Source), static_cast<uint8_t*>(Dest), DataSize);
}

void TCipher::ShiftFeedback(uint8_t Last) {
    // One step of a byte-wide shift register: with BufSize 4, feedback a b c d and Last x become b
    // c d x. The source and destination overlap, hence memmove.
    std::memmove(FFeedback.Data(), FFeedback.Data() + 1, static_cast<size_t>(FBufSize - 1));
    FFeedback[static_cast<size_t>(FBufSize - 1)] = Last;
}

// The tail of the block modes: W := E(F); Y := X xor W; F := F xor W. Encoding and decoding
// are the same.
void TCipher::EncodeTail(const uint8_t* Source, uint8_t* Dest, int32_t Count) {
    // W lives in the object's work buffer and not a local block, so the keystream of the tail
    // stays in FBuffer until the next wipe or coding step.
    uint8_t* W = FBuffer.Data();
    uint8_t* F = FFeedback.Data();
    std::memcpy(W, F, static_cast<size_t>(FBufSize));
    EncodeBlock(W);
    XORBuffers(Source, W, Count, Dest);
    // The feedback is updated from the keystream only, never from the data. Decoding therefore
    // advances it exactly like encoding does, which lets one routine serve both directions.
    XORBuffers(F, W, FBufSize, F);
}

// The tail of the block MAC modes: W := E(F); F := F xor W; the tail bytes are not used.
void TCipher::MacTail() {
    uint8_t* W = FBuffer.Data();
    uint8_t* F = FFeedback.Data();
    std::memcpy(W, F, static_cast<size_t>(FBufSize));
    EncodeBlock(W);
    // The feedback is updated the same way as in EncodeTail, so a MAC over a partial last block
    // still depends on there having been a tail.
    XORBuffers(F, W, FBufSize, F);
}

void TCipher::EncodeData(const uint8_t* Source, uint8_t* Dest, int32_t DataSize,
                         bool ScrambleECBTail) {
    // Nothing to code, a core without a block size, or an unknown mode returns silently and leaves
    // the feedback as it was.
    if (DataSize <= 0 || FBufSize <= 0 || FMode > TCipherMode::cmCFBMAC) return;
    assert(Source != nullptr && Dest != nullptr);
    const size_t B = static_cast<size_t>(FBufSize);
    // For example, BufSize 16 and DataSize 37 give Tail 5 and Whole 32.
    const int32_t Tail = DataSize % FBufSize;
    const int32_t Whole = DataSize - Tail;
    // This check runs before anything is written, so a refused ECB call leaves Dest and the
    // feedback unchanged.
    if (!ScrambleECBTail) CheckWholeBlocks(DataSize);
    uint8_t* F = FFeedback.Data();
    uint8_t* W = FBuffer.Data();
    TSecureBytes Block(B);
    uint8_t* Y = Block.Data();
    switch (FMode) {
        case TCipherMode::cmCTS:
        case TCipherMode::cmCBC:
        case TCipherMode::cmCTSMAC:
        case TCipherMode::cmCBCMAC: {
            // The MAC modes chain exactly like their encoding modes but write nothing.
            const bool Mac = FMode >= TCipherMode::cmCTSMAC;
            const bool Cts = FMode == TCipherMode::cmCTS || FMode == TCipherMode::cmCTSMAC;
            // MAC modes work in the object's buffer, so each block overwrites the last and nothing
            // reaches Dest. Encoding modes use the local block Y.
            uint8_t* Out = Mac ? W : Y;
            // Plain CBC is the standard chain: a core that runs whole chains takes it at once.
            const bool Chained = FMode == TCipherMode::cmCBC && Whole > 0 &&
                                 EncodeChain(Source, Dest, Whole / FBufSize);
            // When the core has chained all whole blocks itself, the loop starts at Whole and does
            // nothing. The tail then continues from the feedback the core left.
            for (int32_t i = Chained ? Whole : 0; i < Whole; i += FBufSize) {
                XORBuffers(Source + i, F, FBufSize, Out);
                EncodeBlock(Out);
                // In CTS the feedback becomes the old feedback xor the cipher block. In CBC it
                // becomes the cipher block itself. DecodeData undoes each of these in the same
                // way.
                if (Cts)
                    XORBuffers(Out, F, FBufSize, F);
                else
                    std::memcpy(F, Out, B);
                // The block is copied out only after Source + i has been read, so Dest may be
                // Source.
                if (!Mac) std::memcpy(Dest + i, Out, B);
            }
            // With 37 bytes at BufSize 16, blocks 0 to 31 are chained and bytes 32 to 36 take the
            // tail. A MAC mode only advances the feedback there.
            if (Tail > 0 && Mac)
                MacTail();
            else if (Tail > 0)
                EncodeTail(Source + Whole, Dest + Whole, Tail);
            break;
        }
        case TCipherMode::cmCFB:
        case TCipherMode::cmOFB:
        case TCipherMode::cmCFBMAC:
            // One block encryption per byte, using only the first keystream byte W[0]. CFB and
            // CFBMAC shift in the cipher byte, and OFB shifts in the keystream byte.
            for (int32_t i = 0; i < DataSize; ++i) {
                std::memcpy(W, F, B);
                EncodeBlock(W);
                uint8_t y = Source[i] ^ W[0];
                ShiftFeedback(FMode == TCipherMode::cmOFB ? W[0] : y);
                if (FMode != TCipherMode::cmCFBMAC) Dest[i] = y;
            }
            break;
        case TCipherMode::cmECB:
            // Each block is coded through the local copy Y, so in-place coding works and no block
            // depends on another.
            for (int32_t i = 0; i < Whole; i += FBufSize) {
                std::memcpy(Y, Source + i, B);
                EncodeBlock(Y);
                std::memcpy(Dest + i, Y, B);
            }
            if (Tail > 0) {
                // Only for scrambling the key digest: the tail over the start of the work
                // block, encrypted, its first bytes kept. It cannot be decoded again.
                std::memcpy(W, Source + Whole, static_cast<size_t>(Tail));
                EncodeBlock(W);
                std::memcpy(Dest + Whole, W, static_cast<size_t>(Tail));
            }
            break;
    }
}

// Blocks are copied into Out and decoded there, one at a time; a Count of 0 does nothing. Copying
// first lets the block core work in place.
void TCipher::DecodeBlocks(const uint8_t* In, uint8_t* Out, int32_t Count) {
    const size_t B = static_cast<size_t>(FBufSize);
    for (int32_t i = 0; i < Count; ++i, In += B, Out += B) {
        if (In != Out) std::memcpy(Out, In, B);
        DecodeBlock(Out);
    }
}

void TCipher::DecodeData(const uint8_t* Source, uint8_t* Dest, int32_t DataSize) {
    // Modes 5 to 7 are excluded because DecodeBuffer sends them to EncodeData. ECB, which is mode
    // 4, is let through explicitly.
    if (DataSize <= 0 || FBufSize <= 0 ||
        (FMode > TCipherMode::cmOFB && FMode != TCipherMode::cmECB))
        return;
    assert(Source != nullptr && Dest != nullptr);
    const size_t B = static_cast<size_t>(FBufSize);
    const int32_t Tail = DataSize % FBufSize;
    const int32_t Whole = DataSize - Tail;
    // This runs before any output is written, so a refused ECB input leaves Dest unchanged.
    CheckWholeBlocks(DataSize);
    uint8_t* F = FFeedback.Data();
    uint8_t* W = FBuffer.Data();
    switch (FMode) {
        case TCipherMode::cmCTS:
        case TCipherMode::cmCBC: {
            // Each block decrypts on its own; only the chaining needs the one before. So a run
            // of blocks is decrypted in one call, from a copy of the cipher text (Dest may be
            // Source), and chained afterwards.
            constexpr int32_t RunSize = 2048;
            assert(FBufSize <= RunSize);
            // The largest multiple of the block size that fits the run buffer. For example,
            // BufSize 16 gives 2048 and BufSize 24 gives 2040.
            const int32_t RunBytes = RunSize - RunSize % FBufSize;
            uint8_t Run[RunSize];
            for (int32_t i = 0; i < Whole;) {
                // The last run may be shorter than RunBytes but is always whole blocks, since
                // Whole is a block multiple.
                const int32_t Bytes = std::min(Whole - i, RunBytes);
                std::memcpy(Run, Source + i, static_cast<size_t>(Bytes));
                uint8_t* Out = Dest + i;
                DecodeBlocks(Run, Out, Bytes / FBufSize);
                if (FMode == TCipherMode::cmCBC) {
                    // Each block's feedback is the cipher block before it.
                    XORBuffers(Out, F, FBufSize, Out);
                    XORBuffers(Out + B, Run, Bytes - FBufSize, Out + B);
                    // For blocks C0 C1 C2, the results are P0 = D(C0) xor F, P1 = D(C1) xor C0 and
                    // P2 = D(C2) xor C1. F then becomes C2, matching encoding's F := cipher block.
                    std::memcpy(F, Run + Bytes - FBufSize, B);
                } else {
                    for (int32_t j = 0; j < Bytes; j += FBufSize) {
                        // CTS plain text is D(C) xor F. F then takes C xor F, the same update
                        // encoding made from the same cipher block.
                        XORBuffers(Out + j, F, FBufSize, Out + j);
                        XORBuffers(Run + j, F, FBufSize, F);
                    }
                }
                i += Bytes;
            }
            // The tail needs no separate decoder, because xor with E(F) is its own inverse and the
            // feedback update ignores the data.
            if (Tail > 0) EncodeTail(Source + Whole, Dest + Whole, Tail);
            break;
        }
        case TCipherMode::cmCFB:
            for (int32_t i = 0; i < DataSize; ++i) {
                std::memcpy(W, F, B);
                EncodeBlock(W);
                // The cipher byte is read before Dest[i] is written, because the register must
                // take the cipher byte, as it did when encoding.
                uint8_t y = Source[i];
                ShiftFeedback(y);
                Dest[i] = y ^ W[0];
            }
            break;
        case TCipherMode::cmOFB:
            for (int32_t i = 0; i < DataSize; ++i) {
                std::memcpy(W, F, B);
                EncodeBlock(W);
                Dest[i] = Source[i] ^ W[0];
                // OFB shifts in the keystream byte, so the register follows the same path whatever
                // the data is.
                ShiftFeedback(W[0]);
            }
            break;
        case TCipherMode::cmECB:
            // Tail is 0 here, because CheckWholeBlocks raised for a partial ECB block.
            DecodeBlocks(Source, Dest, Whole / FBufSize);
            break;
        default:
            break;
    }
}

// ---- Codec hooks ----------------------------------------------------------------------------

void TCipher::EndMessage(TPAction Action) {
    // paCalc keeps the running feedback. Every other action except paWipe resets it to the vector
    // through Done.
    if (Action == TPAction::paCalc) return;
    if (Action == TPAction::paWipe)
        throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 12");
    Done();
}

void TCipher::CodeStart(TPAction Action) {
    // Raises before any linked codec is started, so an uninitialised cipher leaves the chain
    // untouched.
    CheckInitialized();
    EndMessage(Action);
    TProtection::CodeStart(Action);
}

void TCipher::CodeFinish(TPAction Action) {
    // The linked codecs finish first, then this cipher resets its feedback. The next run therefore
    // starts again from the vector.
    TProtection::CodeFinish(Action);
    EndMessage(Action);
}

void TCipher::CodeChunk(uint8_t* Buffer, int32_t Size, TPAction Action) {
    if (Action == TPAction::paDecode) {
        // Decoding decrypts before the linked codec sees the data, while encoding encrypts after
        // it. The cipher is thus the outer layer, and the layers undo in reverse order.
        if (HasAction(Action)) DecodeBuffer(Buffer, Buffer, Size);
        TProtection::CodeChunk(Buffer, Size, Action);
    } else {
        TProtection::CodeChunk(Buffer, Size, Action);
        if (HasAction(Action)) EncodeBuffer(Buffer, Buffer, Size);
    }
}

// ---- The cipher list ------------------------------------------------------------------------

namespace {

// Exists between the engine's start-up and shut-down.
std::unique_ptr<std::vector<TCipherListEntry>> TheCipherList;

void RegisterInto(std::vector<TCipherListEntry>& List, TCipherClass Class, const std::string& Name,
                  const std::string& Description) {
    // A blank name becomes the class name with a leading 'T' and everything up to the first '_'
    // removed. For example, "TCipher_Demo" becomes "Demo" and the entry reads "Demo=".
    std::string EntryName = Name;
    if (Trimmed(EntryName).empty()) {
        EntryName = Class->ClassName();
        if (!EntryName.empty() && EntryName[0] == 'T') EntryName.erase(0, 1);
        size_t Underscore = EntryName.find('_');
        if (Underscore != std::string::npos) EntryName.erase(0, Underscore + 1);
    }
    std::string Text = EntryName + "=" + Description;
    for (TCipherListEntry& Entry : List) {
        // A class already in the list keeps its place and gets the new text. Two different classes
        // with the same name both stay in the list.
        if (Entry.Class == Class) {
            Entry.Text = Text;
            return;
        }
    }
    List.push_back({Text, Class});
}

}  // namespace

void SKNCreateCipherList() {
    // The list is built completely before it is published, so CipherClassList never sees it half
    // filled. Any earlier list is replaced.
    auto List = std::make_unique<std::vector<TCipherListEntry>>();
    // The engine's own registration: Rijndael, no name, no description.
    RegisterInto(*List, TCipher_Rijndael::Class(), "", "");
    TheCipherList = std::move(List);
}

// After this call, CipherClassList raises until SKNCreateCipherList runs again.
void SKNFreeCipherList() { TheCipherList.reset(); }

std::vector<TCipherListEntry>& CipherClassList() {
    // The returned reference holds only until the list is freed or replaced.
    if (!TheCipherList)
        throw EProtection(ecCipherListNotStarted,
                          "The cipher list does not exist: the engine is not started");
    return *TheCipherList;
}

bool RegisterCipherClass(TCipherClass Class, const std::string& Name,
                         const std::string& Description) {
    // A null class is refused before the list is touched. Otherwise a list that does not exist
    // raises EProtection.
    if (Class == nullptr) return false;
    RegisterInto(CipherClassList(), Class, Name, Description);
    return true;
}
