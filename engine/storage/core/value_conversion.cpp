// Value conversion and comparison (see value_conversion.h).

#include "engine/storage/core/value_conversion.h"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

// ---- Result types ------------------------------------------------------------------------

namespace {
namespace ResultTypeTable {

// The short names of the types that can meet, for the table below; X where they cannot.
constexpr TSKNBaseFieldType Ch = bftChar, WCh = bftWideChar, V = bftVarchar, WV = bftWideVarchar,
                            I8 = bftSignedInt8, I16 = bftSignedInt16, I32 = bftSignedInt32,
                            I64 = bftSignedInt64, U8 = bftUnsignedInt8, U16 = bftUnsignedInt16,
                            U32 = bftUnsignedInt32, S = bftSingle, D = bftDouble, E = bftExtended,
                            Dt = bftDate, Tm = bftTime, DT = bftDateTime, CL = bftClob,
                            WCL = bftWideClob, L = bftLogical, Cy = bftCurrency, X = bftUnknown;

// clang-format off
// The types that can meet, in the order of the table below.
constexpr TSKNBaseFieldType ResultTypes[21] = {
    Ch, WCh, V, WV, I8, I16, I32, I64, U8, U16, U32, S, D, E, Dt, Tm, DT, CL, WCL, L, Cy};

// Rows: left type; columns: right type. Not symmetric.
constexpr TSKNBaseFieldType ResultTable[21][21] = {
    //Ch   WCh  V    WV   I8   I16  I32  I64  U8   U16  U32  S    D    E    Dt   Tm   DT   CL   WCL  L    Cy
    {Ch,  WCh, V,   WV,  Ch,  Ch,  Ch,  Ch,  Ch,  Ch,  Ch,  Ch,  Ch,  Ch,  Ch,  Ch,  Ch,  Ch,  WCh, Ch,  Ch},
    {WCh, WCh, WCh, WV,  WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh},
    {V,   WCh, V,   WV,  V,   V,   V,   V,   V,   V,   V,   V,   V,   V,   V,   V,   V,   V,   WV,  V,   V},
    {WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV},
    {Ch,  WCh, V,   WV,  I8,  I16, I32, I64, I16, U16, U32, S,   D,   E,   Dt,  Tm,  DT,  X,   X,   I8,  Cy},
    {Ch,  WCh, V,   WV,  I16, I16, I32, I64, I16, U16, U32, S,   D,   E,   Dt,  Tm,  DT,  X,   X,   I16, Cy},
    {Ch,  WCh, V,   WV,  I32, I32, I32, I64, I32, I32, I64, S,   D,   E,   Dt,  Tm,  DT,  X,   X,   I32, Cy},
    {Ch,  WCh, V,   WV,  I64, I64, I64, I64, I64, I64, I64, S,   D,   E,   Dt,  Tm,  DT,  X,   X,   I64, Cy},
    {Ch,  WCh, V,   WV,  I16, I16, I32, I64, U8,  U16, U32, S,   D,   E,   Dt,  Tm,  DT,  X,   X,   U8,  Cy},
    {Ch,  WCh, V,   WV,  I32, I32, I32, I64, U16, U16, U32, S,   D,   E,   Dt,  Tm,  DT,  X,   X,   U16, Cy},
    {Ch,  WCh, V,   WV,  I64, I64, I64, I64, U32, U32, U32, S,   D,   E,   Dt,  Tm,  DT,  X,   X,   U32, Cy},
    {Ch,  WCh, V,   WV,  S,   S,   S,   S,   S,   S,   S,   S,   D,   E,   Dt,  Tm,  DT,  X,   X,   S,   Cy},
    {Ch,  WCh, V,   WV,  D,   D,   D,   D,   D,   D,   D,   D,   D,   E,   Dt,  Tm,  DT,  X,   X,   D,   Cy},
    {Ch,  WCh, V,   WV,  E,   E,   E,   E,   E,   E,   E,   E,   E,   E,   Dt,  Tm,  DT,  X,   X,   E,   Cy},
    {Ch,  WCh, V,   WV,  Dt,  Dt,  Dt,  Dt,  Dt,  Dt,  Dt,  Dt,  Dt,  Dt,  Dt,  DT,  DT,  X,   X,   X,   X},
    {Ch,  WCh, V,   WV,  Tm,  Tm,  Tm,  Tm,  Tm,  Tm,  Tm,  Tm,  Tm,  Tm,  DT,  Tm,  DT,  X,   X,   X,   X},
    {Ch,  WCh, V,   WV,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT,  X,   X,   X,   X},
    {Ch,  WCh, V,   WV,  X,   X,   X,   X,   X,   X,   X,   X,   X,   X,   X,   X,   X,   Ch,  WCh, X,   X},
    {WCh, WCh, WV,  WV,  X,   X,   X,   X,   X,   X,   X,   X,   X,   X,   X,   X,   X,   WCh, WCh, X,   X},
    {Ch,  WCh, V,   WV,  I8,  I16, I32, I64, U8,  U16, U32, S,   D,   E,   X,   X,   X,   X,   X,   L,   X},
    {Ch,  WCh, V,   WV,  Cy,  Cy,  Cy,  Cy,  Cy,  Cy,  Cy,  S,   D,   E,   X,   X,   X,   X,   X,   X,   Cy},
};
// clang-format on

constexpr bool IsText(TSKNBaseFieldType Type) {
    // Only the four plain text types count here; CLOBs are left out, so a CLOB meeting a date
    // keeps its table entry in both lookups.
    return Type == Ch || Type == WCh || Type == V || Type == WV;
}
constexpr bool IsMoment(TSKNBaseFieldType Type) { return Type == Dt || Type == Tm || Type == DT; }

// The table by type number, once for arithmetic and once for comparison, where a text met
// with a date, time or date-time is read as one.
struct TResultLookup {
    // Indexed by [mode][left type][right type]: mode 0 is the arithmetic table and mode 1 the
    // comparison table. Type numbers that are not among the 21 listed types keep their
    // value-initialized cell.
    TSKNBaseFieldType Cells[2][SKNBaseFieldTypeCount][SKNBaseFieldTypeCount] = {};

    // Runs at compile time, so the lookup is a constant table. Each of the 21 by 21 entries is
    // copied twice. The second copy replaces a text meeting a moment with the moment's type.
    constexpr TResultLookup() {
        for (int Row = 0; Row < 21; ++Row)
            for (int Column = 0; Column < 21; ++Column) {
                TSKNBaseFieldType Left = ResultTypes[Row], Right = ResultTypes[Column];
                Cells[0][Left][Right] = ResultTable[Row][Column];
                // Example: Varchar against Date gives V in the arithmetic table, so the date
                // becomes text. In the comparison table it gives Dt, so the text is read as a
                // date. Date against Varchar becomes Dt the same way.
                Cells[1][Left][Right] = IsText(Left) && IsMoment(Right) ? Right
                                        : IsMoment(Left) && IsText(Right)
                                            ? Left
                                            : ResultTable[Row][Column];
            }
    }
};

}  // namespace ResultTypeTable

// Built once at compile time. GetResultBaseFieldType only indexes into it.
constexpr ResultTypeTable::TResultLookup ResultLookup;

}  // namespace

// Example: I8 with U8 gives I16, which holds both ranges, and I32 with U32 gives I64. The table is
// not symmetric: Single with Currency gives Currency, but Currency with Single gives Single.
TSKNBaseFieldType GetResultBaseFieldType(TSKNBaseFieldType Left, TSKNBaseFieldType Right,
                                         bool DateTimeFromString) {
    // Type numbers past the table map to bftUnknown instead of being used as indexes.
    if (Left >= SKNBaseFieldTypeCount || Right >= SKNBaseFieldTypeCount) return bftUnknown;
    return ResultLookup.Cells[DateTimeFromString ? 1 : 0][Left][Right];
}

// The result is worked out on the base types. Then the left advanced type is kept when its base is
// the result, else the right one, so a tie goes to the left side. Only when neither side has the
// result's base is a new advanced type made from it.
TSKNAdvancedFieldType GetResultAdvancedFieldType(TSKNAdvancedFieldType Left,
                                                 TSKNAdvancedFieldType Right,
                                                 bool DateTimeFromString) {
    TSKNBaseFieldType Result = GetResultBaseFieldType(
        AdvancedToBaseFieldType(Left), AdvancedToBaseFieldType(Right), DateTimeFromString);
    if (AdvancedToBaseFieldType(Left) == Result) return Left;
    if (AdvancedToBaseFieldType(Right) == Result) return Right;
    return BaseToAdvancedFieldType(Result);
}

// ---- Integer images ----------------------------------------------------------------------

namespace {

// DecodeIntegerValue, kept within this file so the comparisons below read numbers in line.
[[gnu::always_inline]] inline int64_t WholeNumberAt(const void* Data, TSKNBaseFieldType Type) {
    // Each side is widened on its own: a common type of the two would lose the sign.
    switch (Type) {
        // The byte is read unsigned and narrowed to int8_t, so 0xFF reads as -1 here but as 255
        // for bftUnsignedInt8 below.
        case bftSignedInt8:
            return static_cast<int8_t>(DecodeFixed8(Data));
        case bftSignedInt16:
            return DecodeInt16(Data);
        case bftSignedInt32:
        // Dates and times are stored as 32-bit signed numbers, so they read like bftSignedInt32.
        case bftDate:
        case bftTime:
            return DecodeInt32(Data);
        case bftSignedInt64:
            return DecodeInt64(Data);
        case bftUnsignedInt8:
            return DecodeFixed8(Data);
        case bftUnsignedInt16:
            return DecodeFixed16(Data);
        case bftUnsignedInt32:
            return DecodeFixed32(Data);
        // Only integer storage types, dates and times may reach here. A release build returns 0
        // for any other type.
        default:
            assert(false && "not an integer storage type");
            return 0;
    }
}

}  // namespace

int64_t DecodeIntegerValue(const void* Data, TSKNBaseFieldType Type) {
    return WholeNumberAt(Data, Type);
}

// A type without an integer image (IntegerImageOf gives null) fits nothing, so the answer is
// false. Otherwise the value must lie within the image's Min and Max.
bool IntegerFitsType(int64_t Value, TSKNBaseFieldType Type) {
    const TSKNIntegerImage* Image = IntegerImageOf(Type);
    return Image && Value >= Image->Min && Value <= Image->Max;
}

// The full 64-bit image is built first, and then only the type's data size is copied. Stored
// images are little-endian, so those first bytes are the low-order ones. The assert is the
// precondition: the value must fit, or the copy would silently drop high bytes.
void EncodeIntegerValue(void* Dest, int64_t Value, TSKNBaseFieldType Type) {
    assert(IntegerFitsType(Value, Type));
    uint8_t Image[8];
    EncodeFixed64(Image, static_cast<uint64_t>(Value));
    std::memcpy(Dest, Image, static_cast<size_t>(GetBaseFieldTypeDataSize(Type, 0)));
}

// ---- Conversion --------------------------------------------------------------------------

namespace {

// One conversion: the source and target types, and the ways it can end.
class TConversion {
public:
    // Without inline room, FInlineCapacity is 0. Every result therefore goes to a new buffer that
    // the caller takes over: every result written here has at least one byte, and a text always
    // needs room for its terminator.
    TConversion(TSKNBaseFieldType Source, TSKNBaseFieldType Target, int32_t& OutSize)
        : FSource(Source), FTarget(Target), FOutSize(OutSize) {}
    // A conversion whose result goes to Inline when it fits there, and to a new block of
    // GlobalMemoryManager otherwise.
    TConversion(TSKNBaseFieldType Source, TSKNBaseFieldType Target, int32_t& OutSize, void* Inline,
                size_t InlineCapacity)
        : FSource(Source),
          FTarget(Target),
          FOutSize(OutSize),
          FInline(Inline),
          FInlineCapacity(InlineCapacity) {}

    // The pair of types is never convertible (ecTypesNotConvertible). Failed below is for a single
    // value of a convertible pair that cannot be represented.
    [[noreturn]] void NoConversion() const {
        throw ESKNException(ecTypesNotConvertible, "Cannot cast from '%s' to '%s'",
                            {BaseFieldTypeName(FSource), BaseFieldTypeName(FTarget)});
    }
    [[noreturn]] void Failed() const {
        throw ESKNException(ecValueNotConvertible, "Cannot cast from '%s' to '%s'",
                            {BaseFieldTypeName(FSource), BaseFieldTypeName(FTarget)});
    }

    TSKNBaseFieldType Target() const { return FTarget; }
    // Only Char and Varchar count as ANSI text targets. A bftClob target is not a text target
    // here, and each Convert function ends in NoConversion for it.
    bool TargetIsAnsiText() const { return FTarget == bftChar || FTarget == bftVarchar; }
    bool TargetIsWideText() const { return IsWideStringBaseFieldType(FTarget); }
    bool TargetIsInteger() const { return IsIntegerBaseFieldType(FTarget); }
    bool TargetIsFloat() const {
        return FTarget == bftSingle || FTarget == bftDouble || FTarget == bftExtended;
    }

    // The terminator is counted in the size. Example: "abc" needs 4 bytes, so it goes inline when
    // the capacity is 4 or more and to a new buffer otherwise.
    void* AnsiText(std::string_view Text) {
        if (Text.size() + 1 > FInlineCapacity) return CopyAnsiTextToNewBuffer(Text, FOutSize);
        auto* Buffer = static_cast<char*>(FInline);
        if (!Text.empty()) std::memcpy(Buffer, Text.data(), Text.size());
        Buffer[Text.size()] = '\0';
        FOutSize = static_cast<int32_t>(Text.size() + 1);
        return Buffer;
    }
    // Units are written little-endian with a zero unit after them. Example: u"ab" takes (2+1)*2 =
    // 6 bytes.
    void* WideText(std::u16string_view Text) {
        if ((Text.size() + 1) * 2 > FInlineCapacity) return CopyWideTextToNewBuffer(Text, FOutSize);
        auto* Buffer = static_cast<uint8_t*>(FInline);
        for (size_t k = 0; k < Text.size(); ++k) EncodeFixed16(Buffer + 2 * k, Text[k]);
        EncodeFixed16(Buffer + 2 * Text.size(), 0);
        FOutSize = static_cast<int32_t>((Text.size() + 1) * 2);
        return Buffer;
    }
    // A text for either text target.
    void* Text(std::string_view Ansi) {
        // An ANSI text is widened through AnsiToWide only when the target is wide.
        return TargetIsWideText() ? WideText(AnsiToWide(Ansi)) : AnsiText(Ansi);
    }
    // Fixed-size images and blob bytes go inline when Count fits the room, otherwise to a new
    // GlobalMemoryManager block of exactly Count bytes.
    void* Bytes(const void* Data, size_t Count) {
        FOutSize = static_cast<int32_t>(Count);
        void* Buffer = Count <= FInlineCapacity ? FInline : GlobalMemoryManager->GetMem(FOutSize);
        std::memcpy(Buffer, Data, Count);
        return Buffer;
    }

    // A whole number in the target integer type; 30051 when it does not fit.
    void* Integer(int64_t Value) {
        // The target type is checked before the range. A non-integer target raises NoConversion,
        // and an integer target that is too narrow raises Failed. Example: 300 into bftSignedInt8
        // fails.
        if (!TargetIsInteger()) NoConversion();
        if (!IntegerFitsType(Value, FTarget)) Failed();
        uint8_t Image[8];
        EncodeIntegerValue(Image, Value, FTarget);
        return Bytes(Image, static_cast<size_t>(GetBaseFieldTypeDataSize(FTarget, 0)));
    }

    // A number truncated toward zero into the target integer type.
    void* TruncatedInteger(long double Value) { return Integer(TruncatedToInt64(Value)); }

    int64_t TruncatedToInt64(long double Value) const {
        long double Whole = std::trunc(Value);
        // The negated test also rejects NaN, because every comparison with NaN is false.
        // Infinities fail as well. The upper bound is exclusive because 2^63 itself is beyond
        // int64_t.
        if (!(Whole >= -9223372036854775808.0L && Whole < 9223372036854775808.0L)) Failed();
        return static_cast<int64_t>(Whole);
    }

    // A number in the target floating type (or currency); 30051 when it overflows the type.
    void* Float(long double Value) {
        // Ten bytes is the largest image, the extended one.
        uint8_t Image[10];
        switch (FTarget) {
            case bftSingle:
                // Only finite values are range-checked. Infinities and NaN are encoded as they
                // are. Example: 1e39 into bftSingle fails, while 1e39 into bftDouble is stored.
                if (std::isfinite(Value) && std::fabs(Value) > std::numeric_limits<float>::max())
                    Failed();
                EncodeSingle(Image, static_cast<float>(Value));
                return Bytes(Image, 4);
            case bftDouble:
            // Currency is stored as a double, so it takes the double image and the double range.
            case bftCurrency:
                if (std::isfinite(Value) && std::fabs(Value) > std::numeric_limits<double>::max())
                    Failed();
                EncodeDouble(Image, static_cast<double>(Value));
                return Bytes(Image, 8);
            case bftExtended:
                EncodeExtended(Image, Value);
                return Bytes(Image, 10);
            default:
                NoConversion();
        }
    }

    // Dates are day numbers and times are millisecond counts. Both are stored in 4 bytes after a
    // range check against the type's integer image.
    void* Date(int64_t Day) { return Int32Of(bftDate, Day); }
    void* Time(int64_t Milliseconds) { return Int32Of(bftTime, Milliseconds); }
    // Each part must fit 32 bits. The millisecond part is not limited to one day here.
    void* DateTime(int64_t Day, int64_t Milliseconds) {
        if (Day < INT32_MIN || Day > INT32_MAX || Milliseconds < INT32_MIN ||
            Milliseconds > INT32_MAX)
            Failed();
        uint8_t Image[8];
        EncodeSKNDateTime(
            Image, TSKNDateTime{static_cast<int32_t>(Day), static_cast<int32_t>(Milliseconds)});
        return Bytes(Image, 8);
    }
    // A logical value is stored as a 16-bit 1 or 0.
    void* Logical(bool Value) {
        uint8_t Image[2];
        EncodeFixed16(Image, Value ? 1 : 0);
        return Bytes(Image, 2);
    }

private:
    void* Int32Of(TSKNBaseFieldType Type, int64_t Value) {
        if (!IntegerFitsType(Value, Type)) Failed();
        uint8_t Image[4];
        EncodeIntegerValue(Image, Value, Type);
        return Bytes(Image, 4);
    }

    TSKNBaseFieldType FSource, FTarget;
    // A reference to the caller's size variable. Each result writer sets it, so the caller learns
    // the size of the buffer it gets back.
    int32_t& FOutSize;
    void* FInline = nullptr;
    // Zero with the first constructor, which sends every result to a new buffer.
    size_t FInlineCapacity = 0;
};

// The source's bytes, checked against the size the caller knows.
void RequireSourceSize(const TConversion& Conversion, int32_t SourceSize, int32_t Needed) {
    // A negative SourceSize means the size is unknown, and then nothing is checked. Example: a
    // 2-byte source read as a Date, which needs 4, fails.
    if (SourceSize >= 0 && SourceSize < Needed) Conversion.Failed();
}

// With a known size, strnlen stops at that size even when no terminator lies within it. With an
// unknown size, the text must be terminated.
std::string_view AnsiTextAt(const void* Source, int32_t SourceSize) {
    const char* Text = static_cast<const char*>(Source);
    return std::string_view(
        Text, SourceSize >= 0 ? strnlen(Text, static_cast<size_t>(SourceSize)) : std::strlen(Text));
}

// The code units of a stored wide text before its zero unit, within SourceSize bytes when
// that is known (>= 0). Four units are looked at in one step where the size allows.
// Without a known size, the steps read whole aligned words, which never reach into a page
// the text does not touch: the bytes past its zero unit that such a word holds are read but
// never used (hence no address checking of those reads).
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
size_t
UnitsBeforeZero(const uint8_t* Bytes, int32_t SourceSize) {
    // One bit per 16-bit unit: Ones holds each unit's lowest bit and Highs its highest. In
    // MayHoldZero, subtracting Ones borrows into the high bit of a unit that was zero, and the &
    // ~Units drops units whose own high bit was already set. A true answer is then settled by the
    // scalar loop below.
    constexpr uint64_t Ones = 0x0001000100010001, Highs = 0x8000800080008000;
    // A unit is zero in either byte order, so the raw bytes are looked at as they lie.
    auto MayHoldZero = [](uint64_t Units) { return ((Units - Ones) & ~Units & Highs) != 0; };
    // The limit is counted in whole units. Example: a SourceSize of 7 bytes allows 3 units, and
    // the odd byte is never read.
    size_t Limit = SourceSize >= 0 ? static_cast<size_t>(SourceSize) / 2 : SIZE_MAX;
    size_t Length = 0;
    if (SourceSize >= 0) {
        // Four units are read only while all four lie inside the limit. A break leaves Length at
        // the first unit of the word that may hold the zero.
        for (; Length + 4 <= Limit; Length += 4) {
            uint64_t Units;
            std::memcpy(&Units, Bytes + 2 * Length, sizeof Units);
            if (MayHoldZero(Units)) break;  // some unit of the four may be zero
        }
    } else if (reinterpret_cast<uintptr_t>(Bytes) % 2 == 0) {
        // Units are checked one by one until the address is 8-byte aligned, so the word reads
        // below never cross an 8-byte boundary.
        while (reinterpret_cast<uintptr_t>(Bytes + 2 * Length) % 8 != 0) {
            if (DecodeFixed16(Bytes + 2 * Length) == 0) return Length;
            ++Length;
        }
        // With no size, this loop ends only at a word holding a zero unit, so the text must be
        // terminated.
        for (;; Length += 4) {
            uint64_t Units;
            std::memcpy(&Units, Bytes + 2 * Length, sizeof Units);
            if (MayHoldZero(Units)) break;
        }
    }
    while (Length < Limit && DecodeFixed16(Bytes + 2 * Length) != 0) ++Length;
    // Example: a known size of 10 bytes holding u"ab", a zero unit and two more units gives Limit
    // 5. The first word may hold a zero, so the break leaves Length 0, and the scalar loop stops
    // at 2.
    return Length;
}

}  // namespace

// Wide lengths are in code units and ANSI lengths in bytes, both without the terminator.
size_t StoredTextLength(const void* Data, int32_t Size, bool Wide) {
    return Wide ? UnitsBeforeZero(static_cast<const uint8_t*>(Data), Size)
                : AnsiTextAt(Data, Size).size();
}

namespace {

std::string ReadAnsiText(const void* Source, int32_t SourceSize) {
    return std::string(AnsiTextAt(Source, SourceSize));
}

// With StopAtZero false and a known size, every whole unit is read, including any zero units
// inside. That is the wide CLOB case. A trailing odd byte is dropped.
std::u16string ReadWideText(const void* Source, int32_t SourceSize, bool StopAtZero) {
    const auto* Bytes = static_cast<const uint8_t*>(Source);
    size_t Length = StopAtZero || SourceSize < 0 ? UnitsBeforeZero(Bytes, SourceSize)
                                                 : static_cast<size_t>(SourceSize) / 2;
    std::u16string Text(Length, u'\0');
    for (size_t k = 0; k < Length; ++k) Text[k] = DecodeFixed16(Bytes + 2 * k);
    return Text;
}

// Text sources: ANSI and wide texts, CLOBs and wide CLOBs. Ansi is the text for number and
// date parsing; Wide the UTF-16 form for wide targets.
enum class TTextKind { Ansi, Wide, Clob, WideClob };

// Only a plain ANSI source (Char or Varchar) tries the SQL date and time forms. Wide texts and
// CLOBs go straight to the platform parsers, after being narrowed.
void* ParseText(TConversion& C, TTextKind Kind, const std::string& Ansi) {
    const bool SQLForms = Kind == TTextKind::Ansi;
    if (C.TargetIsInteger()) {
        int64_t Value = 0;
        // An integer target takes a 64-bit parse and then the range check in Integer, so "300"
        // into bftSignedInt8 fails in the second step.
        if (!TryStrToInt64(Ansi, Value)) C.Failed();
        return C.Integer(Value);
    }
    switch (C.Target()) {
        case bftSingle:
        case bftDouble:
        case bftExtended: {
            // Floating texts always use the point, whatever the settings say.
            TFormatSettings Point = FormatSettings();
            Point.DecimalSeparator = '.';
            long double Value = 0;
            if (!TryStrToFloat(Ansi, Value, Point)) C.Failed();
            return C.Float(Value);
        }
        case bftCurrency: {
            double Value = 0;
            if (!TryStrToCurr(Ansi, Value)) C.Failed();
            return C.Float(Value);
        }
        case bftDate: {
            double Value = 0;
            // The SQL date-time form is tried before the plain date form. When neither accepts the
            // text, StrToDate decides, and Convert turns its refusal into Failed.
            if (!(SQLForms && (TryParseSQLDateTime(Ansi, Value) || TryParseSQLDate(Ansi, Value))))
                Value = StrToDate(Ansi);
            return C.Date(DateTimeToSKNDate(Value));
        }
        case bftTime: {
            double Value = 0;
            if (!(SQLForms && TryParseSQLTime(Ansi, Value))) Value = StrToTime(Ansi);
            return C.Time(DateTimeToSKNTime(Value));
        }
        case bftDateTime: {
            double Value = 0;
            if (!(SQLForms && (TryParseSQLDateTime(Ansi, Value) || TryParseSQLDate(Ansi, Value))))
                Value = StrToDateTime(Ansi);
            // The date-time is split into the engine's day and milliseconds, and each must fit 32
            // bits in DateTime.
            TSKNDateTime Moment = DateTimeToSKNDateTime(Value);
            return C.DateTime(Moment.Date, Moment.Time);
        }
        case bftLogical: {
            std::string Upper = AsciiUpperCase(Ansi);
            // The test is case-insensitive, and only "1" and "TRUE" give true. Any other text,
            // such as "yes" or an empty one, gives false and never fails.
            return C.Logical(Upper == "1" || Upper == "TRUE");
        }
        default:
            C.NoConversion();
    }
}

// The source is read once, into Ansi or Wide. A CLOB of known size takes all its bytes, including
// zero bytes, while a Char or Varchar stops at its terminator.
void* ConvertText(TConversion& C, TTextKind Kind, const void* Source, int32_t SourceSize) {
    const bool WideSource = Kind == TTextKind::Wide || Kind == TTextKind::WideClob;
    std::string Ansi;
    std::u16string Wide;
    if (Kind == TTextKind::Ansi)
        Ansi = ReadAnsiText(Source, SourceSize);
    else if (Kind == TTextKind::Clob)
        Ansi = SourceSize >= 0
                   ? std::string(static_cast<const char*>(Source), static_cast<size_t>(SourceSize))
                   : ReadAnsiText(Source, -1);
    else
        Wide = ReadWideText(Source, SourceSize, Kind == TTextKind::Wide);

    // A text-to-text conversion crosses between code pages only when the source and target kinds
    // differ.
    if (C.TargetIsAnsiText()) return C.AnsiText(WideSource ? WideToAnsi(Wide) : Ansi);
    if (C.TargetIsWideText()) return C.WideText(WideSource ? Wide : AnsiToWide(Ansi));
    // An ANSI source keeps its terminator in the blob (size + 1). A wide source becomes
    // little-endian units plus a zero unit. Example: "ab" gives 3 bytes and u"ab" gives 6.
    if (C.Target() == bftBlob) {
        if (!WideSource) return C.Bytes(Ansi.c_str(), Ansi.size() + 1);
        std::string Image(Wide.size() * 2 + 2, '\0');
        for (size_t k = 0; k < Wide.size(); ++k) EncodeFixed16(&Image[2 * k], Wide[k]);
        return C.Bytes(Image.data(), Image.size());
    }
    // Every other target parses from the ANSI form, so a wide text is narrowed before being
    // parsed.
    return ParseText(C, Kind, WideSource ? WideToAnsi(Wide) : Ansi);
}

long double ReadFloat(const void* Source, TSKNBaseFieldType Type) {
    switch (Type) {
        case bftSingle:
            return DecodeSingle(Source);
        case bftExtended:
            return DecodeExtended(Source);
        default:
            // Currency shares the double image, so it takes this branch too.
            return DecodeDouble(Source);  // double and currency
    }
}

// Example: 65 becomes the text "65". Any nonzero value becomes a true logical. A date-time target
// takes the number as a day with zero milliseconds.
void* ConvertInteger(TConversion& C, int64_t Value) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText()) return C.Text(std::to_string(Value));
    if (C.TargetIsInteger()) return C.Integer(Value);
    if (C.TargetIsFloat() || C.Target() == bftCurrency)
        return C.Float(static_cast<long double>(Value));
    switch (C.Target()) {
        case bftDate:
            return C.Date(Value);
        case bftTime:
            return C.Time(Value);
        case bftDateTime:
            return C.DateTime(Value, 0);
        case bftLogical:
            return C.Logical(Value != 0);
        default:
            C.NoConversion();
    }
}

void* ConvertFloat(TConversion& C, long double Value) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText()) return C.Text(FloatToStr(Value));
    if (C.TargetIsInteger()) return C.TruncatedInteger(Value);
    if (C.TargetIsFloat() || C.Target() == bftCurrency) return C.Float(Value);
    switch (C.Target()) {
        case bftDate:
            // The whole part becomes a day number and must pass the range check for 64 bits and
            // then for the date.
            return C.Date(C.TruncatedToInt64(Value));
        case bftTime:
            // Here the whole part is taken as milliseconds and reduced modulo SKNMSecsPerDay.
            // Example: 3.9 becomes 3 milliseconds.
            return C.Time(C.TruncatedToInt64(Value) % SKNMSecsPerDay);
        case bftDateTime: {
            // The whole part is the day and the fraction is a share of SKNMSecsPerDay, both
            // truncated toward zero. Example: 2.75 gives day 2 and three quarters of a day in
            // milliseconds. For -1.5, both parts come out negative.
            int64_t Day = C.TruncatedToInt64(Value);
            int64_t Milliseconds =
                static_cast<int64_t>(std::trunc((Value - std::trunc(Value)) * SKNMSecsPerDay));
            return C.DateTime(Day, Milliseconds);
        }
        case bftLogical:
            return C.Logical(Value != 0);
        default:
            C.NoConversion();
    }
}

void* ConvertDate(TConversion& C, int32_t Day) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText())
        return C.Text(Day == SKNEmptyDate ? "" : DateToStr(SKNDateToDateTime(Day)));
    if (C.TargetIsInteger()) return C.Integer(Day);
    if (C.TargetIsFloat() || C.Target() == bftCurrency) return C.Float(Day);
    switch (C.Target()) {
        case bftDate:
            return C.Date(Day);
        case bftTime:
            return C.Time(Day % SKNMSecsPerDay);
        case bftDateTime:
            return C.DateTime(Day, 0);
        case bftLogical:
            return C.Logical(Day != SKNEmptyDate);
        default:
            C.NoConversion();
    }
}

void* ConvertTime(TConversion& C, int32_t Milliseconds) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText())
        return C.Text(Milliseconds == 0 ? "" : TimeToStr(SKNTimeToDateTime(Milliseconds)));
    if (C.TargetIsInteger()) return C.Integer(Milliseconds);
    if (C.TargetIsFloat() || C.Target() == bftCurrency) return C.Float(Milliseconds);
    switch (C.Target()) {
        case bftDate:
            return C.Date(Milliseconds);
        case bftTime:
            return C.Time(Milliseconds);
        case bftDateTime:
            // A time becomes a date-time with the empty date. ConvertDateTime shows such a
            // date-time as a time alone.
            return C.DateTime(SKNEmptyDate, Milliseconds);
        case bftLogical:
            return C.Logical(Milliseconds != 0);
        default:
            C.NoConversion();
    }
}

void* ConvertDateTime(TConversion& C, const TSKNDateTime& Moment) {
    const bool NoDate = Moment.Date == SKNEmptyDate;
    if (C.TargetIsAnsiText() || C.TargetIsWideText()) {
        // A time without a date (a time turned into a date-time) shows its time alone.
        if (NoDate)
            return C.Text(Moment.Time == 0 ? "" : TimeToStr(SKNTimeToDateTime(Moment.Time)));
        return C.Text(DateTimeToStr(SKNDateTimeToDateTime(Moment)));
    }
    // An integer target takes the day only, and the time of day is dropped.
    if (C.TargetIsInteger()) return C.Integer(Moment.Date);
    // An empty date counts as day 0 here. Example: day 5 with half of SKNMSecsPerDay gives 5.5.
    long double Days = static_cast<long double>(NoDate ? 0 : Moment.Date) +
                       static_cast<long double>(Moment.Time) / SKNMSecsPerDay;
    if (C.TargetIsFloat()) return C.Float(Days);
    switch (C.Target()) {
        case bftCurrency:
            return C.Float(RoundToCurrency(Days));
        case bftDate:
            return C.Date(Moment.Date);
        case bftTime:
            return C.Time(Moment.Time);
        case bftDateTime:
            return C.DateTime(Moment.Date, Moment.Time);
        case bftLogical:
            // Only the empty date with zero milliseconds is false.
            return C.Logical(!(NoDate && Moment.Time == 0));
        default:
            C.NoConversion();
    }
}

// Logicals convert to texts, numbers and logicals only. Currency and dates raise NoConversion, as
// the table's X entries say.
void* ConvertLogical(TConversion& C, bool Value) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText()) return C.Text(BoolToStr(Value));
    if (C.TargetIsInteger()) return C.Integer(Value ? 1 : 0);
    if (C.TargetIsFloat()) return C.Float(Value ? 1 : 0);
    if (C.Target() == bftLogical) return C.Logical(Value);
    C.NoConversion();
}

void* ConvertCurrency(TConversion& C, double Value) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText())
        return C.Text(CurrToStr(RoundToCurrency(Value)));
    // Integer targets truncate toward zero, as for floats. Currencies have no date or time
    // targets.
    if (C.TargetIsInteger()) return C.TruncatedInteger(Value);
    if (C.TargetIsFloat() || C.Target() == bftCurrency) return C.Float(Value);
    if (C.Target() == bftLogical) return C.Logical(Value != 0);
    C.NoConversion();
}

// Fixed-size sources have their known size checked before any decoding. Texts carry their own
// bounds, being read within SourceSize or up to a terminator.
void* ConvertChecked(TConversion& C, const void* Source, int32_t SourceSize,
                     TSKNBaseFieldType SourceType) {
    if (IsIntegerBaseFieldType(SourceType)) {
        RequireSourceSize(C, SourceSize, GetBaseFieldTypeDataSize(SourceType, 0));
        return ConvertInteger(C, DecodeIntegerValue(Source, SourceType));
    }
    switch (SourceType) {
        case bftChar:
        case bftVarchar:
            return ConvertText(C, TTextKind::Ansi, Source, SourceSize);
        case bftWideChar:
        case bftWideVarchar:
            return ConvertText(C, TTextKind::Wide, Source, SourceSize);
        case bftClob:
            return ConvertText(C, TTextKind::Clob, Source, SourceSize);
        case bftWideClob:
            return ConvertText(C, TTextKind::WideClob, Source, SourceSize);
        case bftSingle:
        case bftDouble:
        case bftExtended:
            RequireSourceSize(C, SourceSize, GetBaseFieldTypeDataSize(SourceType, 0));
            return ConvertFloat(C, ReadFloat(Source, SourceType));
        case bftDate:
            RequireSourceSize(C, SourceSize, 4);
            return ConvertDate(C, DecodeInt32(Source));
        case bftTime:
            RequireSourceSize(C, SourceSize, 4);
            return ConvertTime(C, DecodeInt32(Source));
        case bftDateTime:
            RequireSourceSize(C, SourceSize, 8);
            return ConvertDateTime(C, DecodeSKNDateTime(Source));
        case bftLogical:
            RequireSourceSize(C, SourceSize, 2);
            return ConvertLogical(C, DecodeFixed16(Source) != 0);
        case bftCurrency:
            RequireSourceSize(C, SourceSize, 8);
            return ConvertCurrency(C, DecodeDouble(Source));
        default:
            C.NoConversion();
    }
}

// The one place where conversion errors are sorted. ConvertValue and TComparedValue go through it,
// so both raise the same engine codes.
void* Convert(TConversion& Conversion, const void* Source, int32_t SourceSize,
              TSKNBaseFieldType SourceType) {
    try {
        return ConvertChecked(Conversion, Source, SourceSize, SourceType);
    } catch (const EConvertError&) {
        // The platform's parsers and date encoders, or the engine's date range, refused the
        // value (the engine's conversion error is an engine error too, so this comes first).
        Conversion.Failed();
    } catch (const ESKNException&) {
        // Engine exceptions keep their own codes, such as NoConversion's and Failed's. Any other
        // exception type is not caught and passes through unchanged.
        throw;
    }
}

}  // namespace

// Every result is a new buffer that the caller takes over, and OutSize receives its size in bytes.
void* ConvertValue(const void* Source, int32_t SourceSize, TSKNBaseFieldType SourceType,
                   int32_t& OutSize, TSKNBaseFieldType TargetType) {
    TConversion Conversion(SourceType, TargetType, OutSize);
    return Convert(Conversion, Source, SourceSize, SourceType);
}

// The size is dropped. Callers must know it from the target type, or from a text's terminator.
void* ConvertValueBuffer(const void* Source, int32_t SourceSize, TSKNBaseFieldType SourceType,
                         TSKNBaseFieldType TargetType) {
    int32_t OutSize = 0;
    return ConvertValue(Source, SourceSize, SourceType, OutSize, TargetType);
}

// The block takes over the new buffer and frees it in its turn.
TSKNMemoryBlock ConvertToMemoryBlock(const void* Source, int32_t SourceSize,
                                     TSKNBaseFieldType SourceType, TSKNBaseFieldType TargetType) {
    int32_t OutSize = 0;
    return TSKNMemoryBlock::Adopt(
        ConvertValue(Source, SourceSize, SourceType, OutSize, TargetType));
}

// ---- Comparison --------------------------------------------------------------------------
//
// Comparison reads both values where they lie: texts are collated from their own bytes (wide
// texts in place where the host's order and the alignment allow), numbers are decoded, and a
// value that must first take the common type is converted into a small buffer on the stack.
// Nothing is allocated for values of fixed size or texts of ordinary length.

namespace {

// Only < is used, so T needs nothing more than that. Example: Order(3, 5) is cmprLower.
template <typename T>
TSKNCompareResult Order(T Left, T Right) {
    if (Left < Right) return cmprLower;
    if (Right < Left) return cmprGreater;
    return cmprEqual;  // also values without an order, such as NaN
}

// Only the sign of the collation result counts.
TSKNCompareResult OrderOfCollation(int Result) {
    return Result < 0 ? cmprLower : (Result > 0 ? cmprGreater : cmprEqual);
}

template <typename TText>
[[gnu::always_inline]] inline TText Partial(TText Text, int32_t PartialLength) {
    // A negative length means the whole text. Example: "abcdef" with 3 compares as "abc", and a
    // text shorter than the length stays whole.
    if (PartialLength >= 0 && Text.size() > static_cast<size_t>(PartialLength))
        Text = Text.substr(0, static_cast<size_t>(PartialLength));
    return Text;
}

// A stored wide text (little-endian code units, ended by a zero unit or by its size) as
// UTF-16: the stored units themselves when the host reads them as they are, else a copy, on
// the stack when short.
class TWideTextAt {
public:
    // The text stays in place only on a little-endian host with a 2-byte-aligned source. Otherwise
    // the units are copied into FShort (64 units) or into FLong. Text() is valid while both this
    // object and the source live. Copying is deleted because FText may point into FShort.
    TWideTextAt(const void* Source, int32_t SourceSize) {
        const auto* Bytes = static_cast<const uint8_t*>(Source);
        size_t Length = UnitsBeforeZero(Bytes, SourceSize);
        if (std::endian::native == std::endian::little &&
            reinterpret_cast<uintptr_t>(Source) % alignof(char16_t) == 0) {
            FText = std::u16string_view(static_cast<const char16_t*>(Source), Length);
            return;
        }
        char16_t* Target = FShort;
        if (Length > std::size(FShort)) {
            FLong.resize(Length);
            Target = FLong.data();
        }
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(Target, Bytes, Length * sizeof(char16_t));
        else
            for (size_t k = 0; k < Length; ++k) Target[k] = DecodeFixed16(Bytes + 2 * k);
        FText = std::u16string_view(Target, Length);
    }
    TWideTextAt(const TWideTextAt&) = delete;
    TWideTextAt& operator=(const TWideTextAt&) = delete;

    std::u16string_view Text() const { return FText; }

private:
    char16_t FShort[64];
    std::u16string FLong;
    std::u16string_view FText;
};

// Both sides are cut to PartialLength before collation. A collation that cannot run raises
// ecAnsiComparisonFailed instead of giving an order.
TSKNCompareResult CompareAnsiTexts(std::string_view Left, std::string_view Right,
                                   TCollationStrength Strength, int32_t PartialLength) {
    int Result = 0;
    if (!TryCompareAnsiText(Partial(Left, PartialLength), Partial(Right, PartialLength), Strength,
                            Result))
        throw ESKNException(ecAnsiComparisonFailed, "Unknown return code: %d", {0});
    return OrderOfCollation(Result);
}

// The same as the ANSI comparison, but for UTF-16 views. A failing collation raises
// ecWideComparisonFailed.
TSKNCompareResult CompareWideTexts(std::u16string_view Left, std::u16string_view Right,
                                   TCollationStrength Strength, int32_t PartialLength) {
    int Result = 0;
    if (!TryCompareWideText(Partial(Left, PartialLength), Partial(Right, PartialLength), Strength,
                            Result))
        throw ESKNException(ecWideComparisonFailed,
                            "Your system does not support Unicode comparison. Please place "
                            "the file \"unicows.dll\" in the application's folder");
    return OrderOfCollation(Result);
}

// Secondary strength leaves case out of the order, while tertiary counts it.
TCollationStrength StrengthOf(bool CaseInsensitive) {
    return CaseInsensitive ? TCollationStrength::Secondary : TCollationStrength::Tertiary;
}

// Two stored texts of one type: ANSI texts (and bytes) from their own bytes, wide texts as
// UTF-16 in place or copied where they lie unaligned.
TSKNCompareResult CompareStoredTexts(const void* Left, int32_t LeftSize, const void* Right,
                                     int32_t RightSize, TSKNBaseFieldType Type,
                                     TCollationStrength Strength, int32_t PartialLength) {
    // Only the two wide types are read as UTF-16. Char, Varchar and bftBytes all take the ANSI
    // path through AnsiTextAt.
    if (Type == bftWideChar || Type == bftWideVarchar) {
        TWideTextAt WideLeft(Left, LeftSize), WideRight(Right, RightSize);
        return CompareWideTexts(WideLeft.Text(), WideRight.Text(), Strength, PartialLength);
    }
    return CompareAnsiTexts(AnsiTextAt(Left, LeftSize), AnsiTextAt(Right, RightSize), Strength,
                            PartialLength);
}

// Both sides are already of Type. Their fixed sizes were checked by RequireData, so the decoders
// read full images.
TSKNCompareResult CompareInType(const void* Left, int32_t LeftSize, const void* Right,
                                int32_t RightSize, TSKNBaseFieldType Type, bool CaseInsensitive,
                                int32_t PartialLength) {
    switch (Type) {
        // Integers, dates and times order as the whole numbers they hold.
        case bftSignedInt8:
        case bftSignedInt16:
        case bftSignedInt32:
        case bftSignedInt64:
        case bftUnsignedInt8:
        case bftUnsignedInt16:
        case bftUnsignedInt32:
        case bftDate:
        case bftTime:
            return Order(WholeNumberAt(Left, Type), WholeNumberAt(Right, Type));
        case bftChar:
        case bftVarchar:
        case bftBytes:
        case bftWideChar:
        case bftWideVarchar:
            return CompareStoredTexts(Left, LeftSize, Right, RightSize, Type,
                                      StrengthOf(CaseInsensitive), PartialLength);
        // Dates order first, and the time of day decides only between equal dates.
        case bftDateTime: {
            TSKNDateTime L = DecodeSKNDateTime(Left), R = DecodeSKNDateTime(Right);
            TSKNCompareResult ByDate = Order(L.Date, R.Date);
            return ByDate != cmprEqual ? ByDate : Order(L.Time, R.Time);
        }
        case bftSingle:
        case bftDouble:
        case bftExtended:
        case bftCurrency:
            // All floating types and currency are widened to long double, and currency is read as
            // a double.
            return Order(ReadFloat(Left, Type), ReadFloat(Right, Type));
        case bftLogical:
            // False orders below true.
            return Order(DecodeFixed16(Left) != 0, DecodeFixed16(Right) != 0);
        default:
            throw ESKNException(ecTypeWithoutOrder, "Unknown DataType: '%s'",
                                {BaseFieldTypeName(Type)});
    }
}

// The fixed size a raw value of each type needs, 0 for types of any size.
constexpr std::array<int8_t, SKNBaseFieldTypeCount> FixedSizes = [] {
    // Types that are not set stay 0, so RequireData checks texts, CLOBs and blobs only for a null
    // pointer.
    std::array<int8_t, SKNBaseFieldTypeCount> Sizes{};
    Sizes[bftSignedInt8] = Sizes[bftUnsignedInt8] = 1;
    Sizes[bftSignedInt16] = Sizes[bftUnsignedInt16] = Sizes[bftLogical] = 2;
    Sizes[bftSignedInt32] = Sizes[bftUnsignedInt32] = Sizes[bftSingle] = 4;
    Sizes[bftDate] = Sizes[bftTime] = 4;
    Sizes[bftSignedInt64] = Sizes[bftDouble] = Sizes[bftCurrency] = Sizes[bftDateTime] = 8;
    Sizes[bftExtended] = 10;
    return Sizes;
}();

[[noreturn]] void RaiseComparedValueIsNull() {
    throw ESKNException(ecComparedValueIsNull, "Value is Null");
}

// A null pointer, or a known size smaller than the type's fixed size, raises "Value is Null".
// Example: a 2-byte bftSignedInt32 raises.
inline void RequireData(const void* Value, int32_t Size, TSKNBaseFieldType Type) {
    if (!Value || (Size >= 0 && Type < SKNBaseFieldTypeCount && Size < FixedSizes[Type]))
        RaiseComparedValueIsNull();
}

bool IsFloatType(TSKNBaseFieldType Type) {
    return Type == bftSingle || Type == bftDouble || Type == bftExtended;
}

// A number as it reads once stored in the floating type Common (which holds it: the common
// type of two numbers is never narrower than either). Rounding a whole number or a double
// once into a single or a double gives what rounding it through the extended type does.
template <typename TFloat>
[[gnu::always_inline]] inline TFloat InFloatType(const void* Value, TSKNBaseFieldType Type) {
    // Whole numbers are read exactly as int64 and rounded only once, into TFloat.
    if (!IsFloatType(Type)) return static_cast<TFloat>(WholeNumberAt(Value, Type));
    if (Type == bftDouble) return static_cast<TFloat>(DecodeDouble(Value));
    if (Type == bftSingle) return static_cast<TFloat>(DecodeSingle(Value));
    return static_cast<TFloat>(DecodeExtended(Value));
}

// Common sets the precision of both sides. Example: Int32 against Single gives Common S, so
// 16777217 rounds to 16777216.0f and compares equal to it.
TSKNCompareResult CompareAsFloats(const void* Left, const void* Right, TSKNBaseFieldType LeftType,
                                  TSKNBaseFieldType RightType, TSKNBaseFieldType Common) {
    switch (Common) {
        case bftSingle:
            return Order(InFloatType<float>(Left, LeftType), InFloatType<float>(Right, RightType));
        case bftDouble:
            return Order(InFloatType<double>(Left, LeftType),
                         InFloatType<double>(Right, RightType));
        default:
            return Order(InFloatType<long double>(Left, LeftType),
                         InFloatType<long double>(Right, RightType));
    }
}

// A value converted to the common type for one comparison: on the stack when it fits (every
// fixed-size type and ordinary texts), in a block of its own otherwise.
class TComparedValue {
public:
    // The conversion writes into FInline when the result fits and to a new block otherwise. Only a
    // block is adopted, so it is freed with this object.
    TComparedValue(const void* Source, int32_t SourceSize, TSKNBaseFieldType SourceType,
                   TSKNBaseFieldType Common) {
        TConversion Conversion(SourceType, Common, FSize, FInline, sizeof FInline);
        void* Result = Convert(Conversion, Source, SourceSize, SourceType);
        if (Result != FInline) FBlock = TSKNMemoryBlock::Adopt(Result);
        FData = Result;
    }
    TComparedValue(const TComparedValue&) = delete;  // Data() may point into the value itself
    TComparedValue& operator=(const TComparedValue&) = delete;

    const void* Data() const { return FData; }
    int32_t Size() const { return FSize; }

private:
    // 128 bytes holds every fixed-size image, an ANSI text of up to 127 characters, or a wide text
    // of up to 63 units.
    alignas(8) uint8_t FInline[128];
    TSKNMemoryBlock FBlock;
    const void* FData = nullptr;
    int32_t FSize = 0;
};

TSKNCompareResult CompareInCommonType(const void* Left, const void* Right,
                                      TSKNBaseFieldType LeftType, TSKNBaseFieldType RightType,
                                      bool CaseInsensitive, int32_t PartialLength, int32_t LeftSize,
                                      int32_t RightSize) {
    // Two integers of any widths and signs compare by value, so -1 is below WORD 5 either way.
    if (IsIntegerBaseFieldType(LeftType) && IsIntegerBaseFieldType(RightType))
        return Order(WholeNumberAt(Left, LeftType), WholeNumberAt(Right, RightType));
    // Comparison mode is used, so a text that meets a date, time or date-time is converted to that
    // moment type instead of the other way.
    TSKNBaseFieldType Common = GetResultBaseFieldType(LeftType, RightType, true);
    // Pairs marked X in the table cannot be compared. Example: Date against Logical raises.
    if (Common == bftUnknown)
        throw ESKNException(ecTypesNotComparable,
                            "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                            {BaseFieldTypeName(LeftType), BaseFieldTypeName(RightType)});
    // The float path is taken only when both sides are floating or integer types. Currency against
    // Double (Common D) goes through the conversion path below instead.
    if (IsFloatType(Common) && (IsFloatType(LeftType) || IsIntegerBaseFieldType(LeftType)) &&
        (IsFloatType(RightType) || IsIntegerBaseFieldType(RightType)))
        return CompareAsFloats(Left, Right, LeftType, RightType, Common);
    // Only a side not already in Common is converted. The copies live until the return, because
    // Left and Right may point into them.
    std::optional<TComparedValue> LeftCopy, RightCopy;
    if (LeftType != Common) {
        LeftCopy.emplace(Left, LeftSize, LeftType, Common);
        Left = LeftCopy->Data();
        LeftSize = LeftCopy->Size();
    }
    if (RightType != Common) {
        RightCopy.emplace(Right, RightSize, RightType, Common);
        Right = RightCopy->Data();
        RightSize = RightCopy->Size();
    }
    return CompareInType(Left, LeftSize, Right, RightSize, Common, CaseInsensitive, PartialLength);
}

}  // namespace

// Nulls are settled first, so a null side is never dereferenced. The Locale argument is not used.
// The checks then run from the cheapest to the most general.
TSKNCompareResult CompareValuesOutOfLine(const void* Left, const void* Right,
                                         TSKNBaseFieldType LeftType, int32_t /*Locale*/,
                                         bool CaseInsensitive, int32_t PartialLength,
                                         bool RightIsNull, bool LeftIsNull,
                                         TSKNBaseFieldType RightType, int32_t LeftSize,
                                         int32_t RightSize) {
    if (LeftIsNull && RightIsNull) return cmprBothNull;
    if (LeftIsNull) return cmprLeftNull;
    if (RightIsNull) return cmprRightNull;
    // Both values must be present and, for fixed-size types, hold their full size before any
    // decoding.
    RequireData(Left, LeftSize, LeftType);
    RequireData(Right, RightSize, RightType);
    // The keys of most indexes: read and compared here, without a call.
    if (LeftType == RightType) {
        switch (LeftType) {
            case bftSignedInt32:
            case bftDate:
            case bftTime:
                return Order(DecodeInt32(Left), DecodeInt32(Right));
            case bftSignedInt64:
                return Order(DecodeInt64(Left), DecodeInt64(Right));
            case bftDouble:
                return Order(DecodeDouble(Left), DecodeDouble(Right));
            case bftVarchar:
            case bftWideVarchar:
                return CompareStoredTexts(Left, LeftSize, Right, RightSize, LeftType,
                                          StrengthOf(CaseInsensitive), PartialLength);
            default:
                break;
        }
    }
    // Two CLOBs of one type go on to the common-type path, where the table turns CLOB with CLOB
    // into Char and wide CLOB with wide CLOB into WideChar, and they are compared as those texts.
    if (LeftType == RightType && LeftType != bftClob && LeftType != bftWideClob)
        return CompareInType(Left, LeftSize, Right, RightSize, LeftType, CaseInsensitive,
                             PartialLength);
    // A whole number against a double, as a filter's constant meets a column.
    if ((LeftType == bftDouble && IsIntegerBaseFieldType(RightType)) ||
        (RightType == bftDouble && IsIntegerBaseFieldType(LeftType)))
        return Order(InFloatType<double>(Left, LeftType), InFloatType<double>(Right, RightType));
    // Mixed types that the shortcuts above do not catch take the common type of the comparison
    // table.
    return CompareInCommonType(Left, Right, LeftType, RightType, CaseInsensitive, PartialLength,
                               LeftSize, RightSize);
}

// Nulls order below values: a left null gives -1, a right null 1, and two nulls 0, the same as
// equal values.
int CompareValuesToInteger(const void* Left, const void* Right, TSKNBaseFieldType LeftType,
                           int32_t Locale, bool CaseInsensitive, int32_t PartialLength,
                           bool RightIsNull, bool LeftIsNull, TSKNBaseFieldType RightType,
                           int32_t LeftSize, int32_t RightSize) {
    switch (CompareValues(Left, Right, LeftType, Locale, CaseInsensitive, PartialLength,
                          RightIsNull, LeftIsNull, RightType, LeftSize, RightSize)) {
        case cmprLower:
        case cmprLeftNull:
            return -1;
        case cmprGreater:
        case cmprRightNull:
            return 1;
        default:
            return 0;
    }
}

// Both sides must be texts of Type and present, since nulls are not handled here. Lower, greater
// and equal map to -1, 1 and 0.
int CompareTextValues(const void* Left, int32_t LeftSize, const void* Right, int32_t RightSize,
                      TSKNBaseFieldType Type, TCollationStrength Strength, int32_t PartialLength) {
    switch (CompareStoredTexts(Left, LeftSize, Right, RightSize, Type, Strength, PartialLength)) {
        case cmprLower:
            return -1;
        case cmprGreater:
            return 1;
        default:
            return 0;
    }
}
