// Codec chains, whole-stream coding, the string formats and their registry.

#include "engine/storage/codecs/codec.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "engine/storage/core/streams.h"
#include "platform/os/format.h"

namespace {

// The bytes read, coded and written in each step of CodeStream. For example, a 10000-byte stream
// goes as 4096, 4096 and 1808.
constexpr int32_t StreamPieceSize = 4096;

int32_t ResolvedLength(const char* Value, int32_t Len) {
    // A null Value counts as length 0 whatever Len is. A negative Len means the text runs to its
    // NUL.
    if (Value == nullptr) return 0;
    if (Len < 0) return static_cast<int32_t>(std::strlen(Value));
    return Len;
}

// CodeStart, Body, CodeFinish; CodeFinish runs also when Body fails, and the first failure is
// the one the caller sees.
void CodeBetweenStartAndFinish(TProtection& Codec, TPAction Action,
                               const std::function<void()>& Body) {
    // CodeStart sits outside the try, so if it fails, CodeFinish is not run.
    Codec.CodeStart(Action);
    try {
        Body();
    } catch (...) {
        // An error from CodeFinish during the cleanup is dropped, so the rethrow passes on Body's
        // own exception.
        try {
            Codec.CodeFinish(Action);
        } catch (...) {
        }
        throw;
    }
    Codec.CodeFinish(Action);
}

}  // namespace

// ---- Secure byte areas ----------------------------------------------------------------------

void SecureFill(void* Buffer, size_t Count, uint8_t Value) {
    // Writing through a volatile pointer keeps the compiler from dropping the fill of memory that
    // is about to be freed.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(Buffer);
    for (size_t i = 0; i < Count; ++i) p[i] = Value;
}

void TSecureBytes::Resize(size_t Size) {
    // The old contents are wiped before being freed. This happens even when the new size equals
    // the old one.
    if (FData != nullptr) {
        SecureFill(FData, FSize, 0);
        delete[] FData;
        FData = nullptr;
        FSize = 0;
    }
    if (Size > 0) {
        // The new area starts zero-filled. A size of 0 leaves no data and a size of 0.
        FData = new uint8_t[Size]();
        FSize = Size;
    }
}

// ---- TProtection ----------------------------------------------------------------------------

TProtection::TProtection(TProtection* AProtection) { SetProtection(AProtection); }

TProtection::~TProtection() {
    // Drops this object's reference to its link. If that link is freed on release and this was its
    // last reference, the link is deleted, which can free the rest of the chain.
    assert(FRefCount == 0 && "a codec was freed while a chain still refers to it");
    TProtection* Old = std::exchange(FProtection, nullptr);
    Release(Old);
}

int32_t TProtection::AddRef(TProtection* Object) {
    // A null object counts as 0 references.
    if (Object == nullptr) return 0;
    return ++Object->FRefCount;
}

int32_t TProtection::Release(TProtection* Object) {
    if (Object == nullptr) return 0;
    assert(Object->FRefCount > 0);
    // A release at zero answers 0 without going negative.
    if (Object->FRefCount <= 0) return 0;
    int32_t Count = --Object->FRefCount;
    // Only objects flagged FFreedByRelease delete themselves; others stay owned by whoever created
    // them.
    if (Count == 0 && Object->FFreedByRelease) delete Object;
    return Count;
}

void TProtection::SetProtection(TProtection* Value) {
    if (Value == FProtection) return;
    // Walks the new chain to its end. If it reaches this object, linking would make CodeStart,
    // CodeChunk and CodeFinish recurse forever.
    for (TProtection* Link = Value; Link != nullptr; Link = Link->FProtection) {
        if (Link == this)
            throw EProtection(ecCodecChainCircular,
                              "Circular Protection detected, Protection Object is invalid.");
    }
    // The new link is referenced before the old one is released. So if releasing the old link
    // deletes objects, the new link is already held.
    AddRef(Value);
    TProtection* Old = std::exchange(FProtection, Value);
    Release(Old);
}

void TProtection::CodeStart(TPAction Action) {
    // Each override calls these base methods to pass the step on down the chain.
    if (FProtection != nullptr) FProtection->CodeStart(Action);
}

void TProtection::CodeFinish(TPAction Action) {
    if (FProtection != nullptr) FProtection->CodeFinish(Action);
}

void TProtection::CodeChunk(uint8_t* Buffer, int32_t Size, TPAction Action) {
    if (FProtection != nullptr) FProtection->CodeChunk(Buffer, Size, Action);
}

int32_t TProtection::CodeBuffer(void* Buffer, int32_t BufferSize, TPAction Action) {
    // The whole buffer is coded as one chunk in place. The answer is always BufferSize.
    CodeBetweenStartAndFinish(
        *this, Action, [&] { CodeChunk(static_cast<uint8_t*>(Buffer), BufferSize, Action); });
    return BufferSize;
}

void TProtection::CodeStream(TStream* Source, TStream* Dest, int64_t DataSize, TPAction Action) {
    if (Source == nullptr) return;
    // A missing Dest means the coding is done in place in Source.
    if (Dest == nullptr) Dest = Source;
    // A negative DataSize codes the whole stream from position 0. Otherwise coding starts at the
    // current positions.
    if (DataSize < 0) {
        Source->SetPosition(0);
        DataSize = Source->Size();
    }
    CodeBetweenStartAndFinish(*this, Action, [&] {
        DoProgress(this, 0, DataSize);
        TSecureBytes Piece(StreamPieceSize);
        int64_t Done = 0;
        int64_t SourcePosition = Source->Position();
        int64_t DestPosition = Dest->Position();
        while (Done < DataSize) {
            int32_t Wanted =
                static_cast<int32_t>(std::min<int64_t>(StreamPieceSize, DataSize - Done));
            // Both positions are set again for each piece, because Source and Dest may be one
            // stream whose position moves with every read and write. paCalc only reads, so it
            // needs no seeking.
            if (Action != TPAction::paCalc) Source->SetPosition(SourcePosition);
            int32_t Got = Source->Read(Piece.Data(), Wanted);
            // A stream that ends early stops the loop with no error, leaving Done below DataSize.
            if (Got <= 0) break;
            CodeChunk(Piece.Data(), Got, Action);
            if (Action != TPAction::paCalc) {
                SourcePosition += Got;
                Dest->SetPosition(DestPosition);
                Dest->WriteBuffer(Piece.Data(), Got);
                DestPosition += Got;
            }
            Done += Got;
            // Progress is reported as (0, Total) at the start, then (bytes done, Total) per piece,
            // and finally (0, 0).
            DoProgress(this, Done, DataSize);
        }
        DoProgress(this, 0, 0);
    });
}

void TProtection::CodeFile(const std::string& Source, const std::string& Dest, TPAction Action) {
    // Two names are one file when they name the same file system object; the names' case
    // decides nothing on a case-sensitive file system.
    std::error_code Ignored;
    // An error from equivalent, such as a Dest that does not exist yet, counts as not the same
    // file.
    bool SameFile = Dest == Source || std::filesystem::equivalent(Source, Dest, Ignored);
    bool Blank = Dest.find_first_not_of(" \t\r\n") == std::string::npos;
    if (Action == TPAction::paCalc) {
        // A calculation only reads the source, so Dest is not opened at all.
        TSKNFileStream S(Source, fmOpenRead | fmShareDenyNone, false);
        CodeStream(&S, &S, S.Size(), Action);
    } else if (!Blank && !SameFile) {
        TSKNFileStream S(Source, fmOpenRead | fmShareDenyNone, false);
        TSKNFileStream D(Dest, fmCreate, false);
        CodeStream(&S, &D, S.Size(), Action);
        // Trims Dest to the bytes written, so no old data remains beyond them.
        D.SetSize(D.Position());
    } else {
        // A blank or identical Dest codes the file in place, opened for exclusive read-write.
        TSKNFileStream S(Source, fmOpenReadWrite | fmShareExclusive, false);
        CodeStream(&S, &S, S.Size(), Action);
    }
}

std::string TProtection::CodeString(const std::string& Source, TPAction Action, int32_t Format) {
    if (Source.empty()) return {};
    // Decoding first turns the formatted text into bytes. An input the format cannot parse raises
    // EStringFormat before any coding.
    std::string Bytes = Action == TPAction::paDecode ? ParseFormatted(Source, Format) : Source;
    if (Bytes.empty()) return {};
    std::string Coded(Bytes.size(), '\0');
    {
        TSKNMemoryStream Memory;
        Memory.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
        // A size of -1 codes the whole memory stream from position 0, in place.
        CodeStream(&Memory, &Memory, -1, Action);
        Memory.SetPosition(0);
        Memory.ReadBuffer(Coded.data(), static_cast<int32_t>(Coded.size()));
        // Wipes the stream's copy of the bytes before the stream is freed.
        SecureFill(Memory.Buffer(), Bytes.size(), 0);
    }
    if (Action == TPAction::paDecode) return Coded;
    // Encoded bytes are returned as text in Format; decoded bytes are returned raw.
    return FormatBytes(Coded, Format);
}

uint16_t TProtection::Identity() const {
    // Every call raises; no identity is answered here.
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 13");
}

// ---- String formats -------------------------------------------------------------------------

std::string TStringFormat::ToStr(const char* Value, int32_t Len) const {
    // The base format is a plain copy; null gives an empty string.
    return std::string(Value == nullptr ? "" : Value,
                       static_cast<size_t>(ResolvedLength(Value, Len)));
}

// Both directions of the base format copy, so it passes text through unchanged.
std::string TStringFormat::StrTo(const char* Value, int32_t Len) const { return ToStr(Value, Len); }

std::string TStringFormat::Name() const {
    // Only the exact base type gets this fixed text; derived formats take their name from the
    // class name.
    if (typeid(*this) == typeid(TStringFormat)) return "copy Input to Output";
    return StringFormatClassName(this);
}

// The base format accepts any input in both directions.
bool TStringFormat::IsValid(const char*, int32_t, bool) const { return true; }

// Hexadecimal: two characters of the alphabet per byte, high nibble first.
std::string TStringFormat_HEX::StrTo(const char* Value, int32_t Len) const {
    const char* Table = CharTable();
    Len = ResolvedLength(Value, Len);
    std::string Out;
    Out.reserve(static_cast<size_t>(Len) * 2);
    for (int32_t i = 0; i < Len; ++i) {
        uint8_t b = static_cast<uint8_t>(Value[i]);
        // For example, byte 0x3C gives the table characters at positions 3 and 12. The output is
        // always twice the input length.
        Out += Table[b >> 4];
        Out += Table[b & 15];
    }
    return Out;
}

std::string TStringFormat_HEX::ToStr(const char* Value, int32_t Len) const {
    const char* Table = CharTable();
    Len = ResolvedLength(Value, Len);
    std::string Out;
    int Digits = 0;
    uint8_t Byte = 0;
    for (int32_t i = 0; i < Len; ++i) {
        // Only the first 16 table characters count as digits, and any other character is skipped.
        // Digits pair up across skipped characters; an odd last digit is dropped.
        const void* Found = std::memchr(Table, Value[i], 16);
        if (Found == nullptr) continue;
        Byte = static_cast<uint8_t>((Byte << 4) | (static_cast<const char*>(Found) - Table));
        if (++Digits == 2) {
            Out += static_cast<char>(Byte);
            Digits = 0;
            Byte = 0;
        }
    }
    return Out;
}

bool TStringFormat_HEX::IsValid(const char* Value, int32_t Len, bool ToStr) const {
    // Turning bytes into text is always accepted. Parsing accepts only characters in the whole
    // table and refuses any NUL.
    if (!ToStr) return true;
    const char* Table = CharTable();
    size_t TableSize = std::strlen(Table);
    Len = ResolvedLength(Value, Len);
    for (int32_t i = 0; i < Len; ++i) {
        if (Value[i] == '\0' || std::memchr(Table, Value[i], TableSize) == nullptr) return false;
    }
    return true;
}

const char* TStringFormat_HEX::CharTable() const {
    // Every call raises; there is no table for this format here.
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not Implemented 2");
}

const char* TStringFormat_HEXL::CharTable() const {
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 3");
}

const char* TStringFormat_MIME64::CharTable() const {
    // 64 digit characters, with '=' at position 64 as padding. ToStr searches all 65 characters to
    // admit '=', but only the first 64 to find a digit's value.
    return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
}

std::string TStringFormat_MIME64::StrTo(const char* Value, int32_t Len) const {
    const char* Table = CharTable();
    Len = ResolvedLength(Value, Len);
    const uint8_t* In = reinterpret_cast<const uint8_t*>(Value);
    std::string Out;
    Out.reserve((static_cast<size_t>(Len) + 2) / 3 * 4);
    for (int32_t i = 0; i < Len; i += 3) {
        int32_t Count = std::min<int32_t>(3, Len - i);
        // Three bytes form a 24-bit group that is cut into four 6-bit digits. For example, "AB"
        // gives 0x414200, that is digits 16, 20 and 8 plus one pad, which is "QUI=".
        uint32_t Group = uint32_t(In[i]) << 16;
        if (Count > 1) Group |= uint32_t(In[i + 1]) << 8;
        if (Count > 2) Group |= In[i + 2];
        Out += Table[(Group >> 18) & 63];
        Out += Table[(Group >> 12) & 63];
        Out += Count > 1 ? Table[(Group >> 6) & 63] : '=';
        Out += Count > 2 ? Table[Group & 63] : '=';
    }
    return Out;
}

std::string TStringFormat_MIME64::ToStr(const char* Value, int32_t Len) const {
    const char* Table = CharTable();
    Len = ResolvedLength(Value, Len);
    // Characters outside the alphabet are skipped; an unfinished last group is completed
    // with "=". Each "=" of a group shortens that group's three bytes by one.
    std::string Digits;
    Digits.reserve(static_cast<size_t>(Len) + 3);
    for (int32_t i = 0; i < Len; ++i) {
        // A NUL is refused explicitly because it is not a valid digit.
        if (Value[i] != '\0' && std::memchr(Table, Value[i], 65) != nullptr) Digits += Value[i];
    }
    while (Digits.size() % 4 != 0) Digits += '=';
    std::string Out;
    Out.reserve(Digits.size() / 4 * 3);
    for (size_t i = 0; i < Digits.size(); i += 4) {
        uint32_t Group = 0;
        int Pads = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = Digits[i + k];
            uint32_t Digit = 0;
            // '=' adds a zero digit and counts as a pad wherever it stands in the group.
            if (c == '=')
                ++Pads;
            else
                Digit = static_cast<uint32_t>(static_cast<const char*>(std::memchr(Table, c, 64)) -
                                              Table);
            Group = (Group << 6) | Digit;
        }
        // A group yields 3 - Pads bytes. For example, "QUI=" gives 2 bytes and "====" gives none.
        for (int k = 0; k < 3 - Pads; ++k) Out += static_cast<char>((Group >> (16 - 8 * k)) & 0xFF);
    }
    return Out;
}

namespace {
// The engine has no UU or XX coder; asking for the alphabet raises the format's own text.
[[noreturn]] void NoUUCoding(const TStringFormat_UU& Format) {
    // CharTable raises its own error first; the throw after it is reached only if CharTable
    // returns.
    Format.CharTable();
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 5");
}
}  // namespace

std::string TStringFormat_UU::ToStr(const char*, int32_t) const { NoUUCoding(*this); }
std::string TStringFormat_UU::StrTo(const char*, int32_t) const { NoUUCoding(*this); }

bool TStringFormat_UU::IsValid(const char*, int32_t, bool ToStr) const {
    // Turning bytes into text is accepted; parsing raises.
    if (!ToStr) return true;
    NoUUCoding(*this);
}

const char* TStringFormat_UU::CharTable() const {
    // Every call raises; there is no table for this format here.
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 5");
}

const char* TStringFormat_XX::CharTable() const {
    // Every call raises; there is no table for this format here.
    throw ENotImplemented(ecCodecRoutineNotImplemented, "Not implemented 6");
}

// ---- The format registry --------------------------------------------------------------------

namespace {

struct TStringFormatRegistry {
    // The mutex guards Classes for registrations and lookups made after start-up.
    std::mutex Lock;
    std::vector<TStringFormatClass> Classes;
};

void RegisterInto(TStringFormatRegistry& Registry, TStringFormatClass Class) {
    // A null class, or one numbered -1, is ignored, since -1 means "the default" in
    // FindStringFormat.
    if (Class == nullptr || Class->Format() == -1) return;
    for (TStringFormatClass& Entry : Registry.Classes) {
        // A class whose number is already registered takes over that entry and its place.
        if (Entry->Format() == Class->Format()) {
            Entry = Class;
            return;
        }
    }
    Registry.Classes.push_back(Class);
}

// Exists between the engine's start-up and shut-down.
std::unique_ptr<TStringFormatRegistry> TheRegistry;

TStringFormatRegistry& Registry() {
    // Between shut-down and start-up, every registry access raises.
    if (!TheRegistry)
        throw EStringFormat(ecStringFormatsNotStarted,
                            "String formats are not registered: the engine is not started");
    return *TheRegistry;
}

TStringFormatClass RequireFormat(int32_t Format) {
    TStringFormatClass Class = FindStringFormat(Format);
    // An unknown number raises and never answers null.
    if (Class == nullptr)
        throw EStringFormat(ecStringFormatUnknown,
                            ::Format("String Format \"%d\" not exists.", {Format}));
    return Class;
}

}  // namespace

// The number FindStringFormat uses when -1 is asked for.
int32_t DefaultStringFormatNumber() { return 4196; }

void SKNCreateStringFormats() {
    auto Created = std::make_unique<TStringFormatRegistry>();
    // No lock is needed here, because the new registry is published only after it is filled.
    for (TStringFormatClass C :
         {static_cast<TStringFormatClass>(&StringFormatClass<TStringFormat>()),
          static_cast<TStringFormatClass>(&StringFormatClass<TStringFormat_HEX>()),
          static_cast<TStringFormatClass>(&StringFormatClass<TStringFormat_HEXL>()),
          static_cast<TStringFormatClass>(&StringFormatClass<TStringFormat_MIME64>()),
          static_cast<TStringFormatClass>(&StringFormatClass<TStringFormat_UU>()),
          static_cast<TStringFormatClass>(&StringFormatClass<TStringFormat_XX>())})
        RegisterInto(*Created, C);
    // Replaces any earlier registry along with its registrations.
    TheRegistry = std::move(Created);
}

void SKNFreeStringFormats() { TheRegistry.reset(); }

void RegisterStringFormatClasses(std::initializer_list<TStringFormatClass> Classes) {
    // Raises before locking if the engine is not started.
    TStringFormatRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    for (TStringFormatClass Class : Classes) RegisterInto(R, Class);
}

TStringFormatClass FindStringFormat(int32_t Format) {
    // Resolves -1 to the default number; an unregistered number answers null.
    if (Format == -1) Format = DefaultStringFormatNumber();
    TStringFormatRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    for (TStringFormatClass Class : R.Classes) {
        if (Class->Format() == Format) return Class;
    }
    return nullptr;
}

namespace {

// Text to bytes (ToStr) or bytes to text of the format numbered Format.
std::string Convert(const void* Value, int32_t Len, int32_t Format, bool ToStr) {
    const char* Text = static_cast<const char*>(Value);
    Len = ResolvedLength(Text, Len);
    // Empty input or format 0 gives an empty string without looking up a format.
    if (Len == 0 || Format == 0) return {};
    TStringFormatClass Class = RequireFormat(Format);
    if (!Class->IsValid(Text, Len, ToStr))
        throw EStringFormat(ecStringFormatInputRefused,
                            ::Format(ToStr ? "Input is not an valid %s Format."
                                           : "Input can not be convert to %s Format.",
                                     {Class->Name()}));
    // ToStr parses text into bytes and StrTo formats bytes as text. So FormatBytes calls StrTo and
    // ParseFormatted calls ToStr.
    return ToStr ? Class->ToStr(Text, Len) : Class->StrTo(Text, Len);
}

}  // namespace

std::string FormatBytes(const void* Value, int32_t Len, int32_t Format) {
    // Bytes to text.
    return Convert(Value, Len, Format, false);
}

std::string FormatBytes(const std::string& Value, int32_t Format) {
    return Convert(Value.data(), static_cast<int32_t>(Value.size()), Format, false);
}

std::string ParseFormatted(const void* Value, int32_t Len, int32_t Format) {
    // Text to bytes.
    return Convert(Value, Len, Format, true);
}

std::string ParseFormatted(const std::string& Value, int32_t Format) {
    return Convert(Value.data(), static_cast<int32_t>(Value.size()), Format, true);
}

std::string StringFormatClassName(TStringFormatClass Class) {
    if (Class == nullptr) return {};
    std::string Name = Class->ClassName();
    // Drops everything up to the first '_'. For example, "TStringFormat_HEX" gives "HEX"; a name
    // without '_' is returned whole.
    size_t Underscore = Name.find('_');
    return Underscore == std::string::npos ? Name : Name.substr(Underscore + 1);
}

// ---- Primitives -----------------------------------------------------------------------------

void XORBuffers(const void* I1, const void* I2, int32_t Size, void* Dest) {
    const uint8_t* a = static_cast<const uint8_t*>(I1);
    const uint8_t* b = static_cast<const uint8_t*>(I2);
    uint8_t* d = static_cast<uint8_t*>(Dest);
    // Eight bytes at a step; each step reads before it writes, so Dest may be I1 or I2.
    int32_t i = 0;
    // Unaligned eight-byte reads and writes go through memcpy.
    for (; i + 8 <= Size; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(d + i, &x, 8);
    }
    // The remaining 0 to 7 bytes are handled one at a time.
    for (; i < Size; ++i) d[i] = a[i] ^ b[i];
}

int32_t CompareBuffers(const void* P1, const void* P2, int32_t Size) {
    const uint8_t* a = static_cast<const uint8_t*>(P1);
    const uint8_t* b = static_cast<const uint8_t*>(P2);
    for (int32_t i = 0; i < Size; ++i) {
        // Answers the difference of the first unequal bytes as unsigned values. For example, 0x10
        // against 0x20 gives -16; equal buffers or a Size of 0 give 0.
        if (a[i] != b[i]) return int32_t(a[i]) - int32_t(b[i]);
    }
    return 0;
}

TProgressHook& ProgressHook() {
    // A function-local static, so the hook is created on first use, not during static
    // initialisation.
    static TProgressHook Hook;
    return Hook;
}

void DoProgress(TProtection* Codec, int64_t Position, int64_t Total) {
    TProgressHook& Hook = ProgressHook();
    // An empty hook means progress is not reported.
    if (Hook) Hook(Codec, Position, Total);
}
