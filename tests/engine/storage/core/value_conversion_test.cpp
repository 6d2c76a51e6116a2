// Result types, conversion between storage types, and the order of raw values.

#include "engine/storage/core/value_conversion.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/typed_value.h"
#include "error_codes.h"
#include "hex.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

namespace {

// A raw value as the engine keeps it in a buffer.
struct TRaw {
    // Type decides how the conversion and comparison functions read Bytes, and Bytes is the exact
    // buffer handed to them, including any terminating zero that the helpers below append.
    TSKNBaseFieldType Type;
    std::vector<uint8_t> Bytes;
    // The byte count passed as the source or operand size. It includes the terminator, so
    // Ansi("abc") has a Size of 4 and Wide(u"abc") has a Size of 8.
    int32_t Size() const { return static_cast<int32_t>(Bytes.size()); }
};

// Copies the characters and appends one zero byte, so a text of n characters has Size n + 1. The
// type is a parameter so that both bftChar and bftVarchar values can be built. Show holds
// converted text results to the same n + 1 rule.
TRaw Text(TSKNBaseFieldType Type, std::string_view Value) {
    TRaw R{Type, std::vector<uint8_t>(Value.begin(), Value.end())};
    R.Bytes.push_back(0);
    return R;
}
// The bytes pass through unchanged, so "caf\xE9" holds the single byte E9. That byte is read in
// the engine's ANSI code page, which is why Show turns converted results back to UTF-8 through
// AnsiToUtf8.
TRaw Ansi(std::string_view Value) { return Text(bftVarchar, Value); }
// Writes each UTF-16 code unit low byte first, two bytes per unit, and then a two-byte zero. Wide
// CLOBs get no terminator and rely on Size. For example, u"ab" gives 61 00 62 00 00 00, which is
// the blob the FromWideText case expects. A character outside the basic plane, such as the clef,
// is a surrogate pair and takes four bytes.
TRaw Wide(std::u16string_view Value, TSKNBaseFieldType Type = bftWideVarchar) {
    TRaw R{Type, {}};
    for (char16_t c : Value)
        R.Bytes.push_back(static_cast<uint8_t>(c)), R.Bytes.push_back(static_cast<uint8_t>(c >> 8));
    if (Type != bftWideClob) R.Bytes.push_back(0), R.Bytes.push_back(0);
    return R;
}
// No terminator, so Size equals the character count. The unsized CLOB case in FromClobs works only
// because its bytes contain a zero that marks the end.
TRaw Clob(std::string_view Value) {
    return TRaw{bftClob, std::vector<uint8_t>(Value.begin(), Value.end())};
}
// The buffer is sized from the type's data size. Only that many leading bytes of the 8-byte image
// are kept, so a narrow type holds a value only when the value fits it. The IntegerImages test
// reads these buffers back at each width's minimum and maximum.
TRaw Int(TSKNBaseFieldType Type, int64_t Value) {
    TRaw R{Type, std::vector<uint8_t>(static_cast<size_t>(GetBaseFieldTypeDataSize(Type, 0)))};
    uint8_t Image[8];
    EncodeFixed64(Image, static_cast<uint64_t>(Value));
    std::memcpy(R.Bytes.data(), Image, R.Bytes.size());
    return R;
}
// Single and extended values have their own encoders. Every other type, bftCurrency included, is
// written as a double image, and Show reads currency back the same way. The long double parameter
// keeps 1e400L intact for extended values. The casts narrow the value first, so Float(bftSingle,
// 0.1) stores the nearest float, which is why it later converts to '0.100000001490116'.
TRaw Float(TSKNBaseFieldType Type, long double Value) {
    TRaw R{Type, std::vector<uint8_t>(static_cast<size_t>(GetBaseFieldTypeDataSize(Type, 0)))};
    if (Type == bftSingle)
        EncodeSingle(R.Bytes.data(), static_cast<float>(Value));
    else if (Type == bftExtended)
        EncodeExtended(R.Bytes.data(), Value);
    else
        EncodeDouble(R.Bytes.data(), static_cast<double>(Value));
    return R;
}
// A four-byte day number. Show prints it as "day N".
TRaw Date(int32_t Day) { return Int(bftDate, Day); }
// A four-byte millisecond count. For example, 49510000 is 13 h 45 min 10 s, which the tests read
// as the text 13:45:10.
TRaw Time(int32_t Milliseconds) { return Int(bftTime, Milliseconds); }
// Eight bytes holding a day number and a millisecond count, written by EncodeSKNDateTime. Show
// reads the pair back with DecodeSKNDateTime, day first.
TRaw Moment(int32_t Day, int32_t Milliseconds) {
    TRaw R{bftDateTime, std::vector<uint8_t>(8)};
    EncodeSKNDateTime(R.Bytes.data(), TSKNDateTime{Day, Milliseconds});
    return R;
}
// A two-byte value. The tests treat any non-zero value as true, so 0xFFFF converts to 1 and
// compares equal to 1.
TRaw Logical(uint16_t Value) { return Int(bftLogical, Value); }
// Raw bytes kept exactly as given, for blob, byte and unknown types that the other helpers do not
// build.
TRaw Bytes(TSKNBaseFieldType Type, std::vector<uint8_t> Value) {
    return TRaw{Type, std::move(Value)};
}

// The shortest text that reads back as the same number.
template <typename T>
std::string Shortest(T Value) {
    char Buffer[64];
    // std::to_chars without a format gives the shortest text that parses back to the same value.
    // 64 characters is more than any float or double needs.
    auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
    return std::string(Buffer, Result.ptr);
}

// A converted value as readable text; the size is checked against the type's layout.
std::string Show(const void* Buffer, int32_t Size, TSKNBaseFieldType Type) {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    std::ostringstream Out;
    // This precision only affects the extended branch. Every other branch formats through Shortest
    // or std::to_string.
    Out.precision(std::numeric_limits<long double>::max_digits10);
    switch (Type) {
        case bftChar:
        case bftVarchar: {
            // The text is read up to its first zero byte. If the returned size is not that length
            // plus one, the result is shown as "bad size", so a buffer with slack or a missing
            // terminator fails the expectation instead of looking right.
            std::string Value(reinterpret_cast<const char*>(p));
            if (static_cast<int32_t>(Value.size()) + 1 != Size) return "bad size";
            return "'" + AnsiToUtf8(Value) + "'";
        }
        case bftWideChar:
        case bftWideVarchar: {
            std::u16string Value;
            // Reads 16-bit units until a zero unit. The size must be (units + 1) * 2, so w'abc'
            // needs exactly 8 bytes.
            for (int32_t k = 0; DecodeFixed16(p + 2 * k) != 0; ++k)
                Value += static_cast<char16_t>(DecodeFixed16(p + 2 * k));
            if ((static_cast<int32_t>(Value.size()) + 1) * 2 != Size) return "bad size";
            return "w'" + WideToUtf8(Value) + "'";
        }
        case bftSignedInt8:
            // The byte is cast to int8_t, and std::to_string promotes it to int, so -1 prints as
            // "-1" rather than as a character.
            return std::to_string(static_cast<int8_t>(p[0]));
        case bftSignedInt16:
            return std::to_string(DecodeInt16(p));
        case bftSignedInt32:
            return std::to_string(DecodeInt32(p));
        case bftSignedInt64:
            return std::to_string(DecodeInt64(p));
        case bftUnsignedInt8:
            // p[0] is an unsigned byte, so it promotes to int and prints as digits from 0 to 255.
            return std::to_string(p[0]);
        case bftUnsignedInt16:
            return std::to_string(DecodeFixed16(p));
        case bftUnsignedInt32:
            return std::to_string(DecodeFixed32(p));
        case bftSingle:
            // The s, d, e and c prefixes tell the float types apart in the expectations, so "d7"
            // and "s7" cannot pass for each other.
            return "s" + Shortest(DecodeSingle(p));
        case bftDouble:
            return "d" + Shortest(DecodeDouble(p));
        case bftExtended:
            // The extended value goes through the stream at long double precision. Integral values
            // print without a fraction, so -25 shows as "e-25".
            Out << DecodeExtended(p);
            return "e" + Out.str();
        case bftCurrency:
            // Currency is read with the double layout that Float wrote for it.
            return "c" + Shortest(DecodeDouble(p));
        case bftDate:
            return "day " + std::to_string(DecodeInt32(p));
        case bftTime:
            return "ms " + std::to_string(DecodeInt32(p));
        case bftDateTime: {
            TSKNDateTime M = DecodeSKNDateTime(p);
            return "day " + std::to_string(M.Date) + " ms " + std::to_string(M.Time);
        }
        case bftLogical:
            // Any non-zero 16-bit value prints as true.
            return DecodeFixed16(p) ? "true" : "false";
        default:
            // Types without a readable layout print as space-separated hex over the whole returned
            // size. For example, Ansi("abc") converted to a blob shows "61 62 63 00".
            return Hex(p, static_cast<size_t>(Size), " ");
    }
}

// The converted value shown as text, or "error <code>".
std::string Converted(const TRaw& Source, TSKNBaseFieldType Target, bool SizeKnown = true) {
    // Only ESKNException is caught and turned into text. Any other exception leaves the test.
    try {
        // The size starts at -7, so a ConvertValue call that never set it would fail the size
        // check against the memory manager instead of passing by accident.
        int32_t OutSize = -7;
        // With SizeKnown false the source size is -1, and the engine must find the end by itself.
        // FromClobs shows that it stops at the first zero byte.
        void* Buffer = ConvertValue(Source.Bytes.data(), SizeKnown ? Source.Size() : -1,
                                    Source.Type, OutSize, Target);
        // The returned buffer belongs to the engine's memory manager. Its recorded block size must
        // equal OutSize exactly, so a larger allocation with a shorter reported size fails here.
        EXPECT_EQ(GlobalMemoryManager->GetMemoryBufferSize(Buffer), OutSize);
        std::string Result = Show(Buffer, OutSize, Target);
        // The buffer is freed through the same manager before the text is returned. On the
        // exception path nothing reaches this point, and FailuresLeaveNothingAllocated checks that
        // the engine released whatever it had taken.
        GlobalMemoryManager->FreeAndNillMem(Buffer);
        return Result;
    } catch (const ESKNException& E) {
        // The engine's native error code is written as a number, which is the form every "error
        // <code>" expectation uses.
        return "error " + std::to_string(E.NativeError);
    }
}

// One row of a conversion table: the source value, the type to convert it to, and the text Show
// should give for the result.
struct TConversionCase {
    TRaw Source;
    TSKNBaseFieldType Target;
    std::string Expected;
};

// A failing case reports the source type name, the source bytes in hex and the target type,
// because the expected text alone does not say which row failed.
void CheckConversions(const std::vector<TConversionCase>& Cases) {
    for (const TConversionCase& C : Cases)
        EXPECT_EQ(Converted(C.Source, C.Target), C.Expected)
            << BaseFieldTypeName(C.Source.Type) << " " << Hex(C.Source.Bytes, " ") << " -> "
            << BaseFieldTypeName(C.Target);
}

// The wrapper passes RightIsNull before LeftIsNull and Right.Type after them, the order
// CompareValues takes. NullsSortFirst checks that a left null flag gives cmprLeftNull. A
// PartialLength of -1 compares whole values, and 3 compares the first three characters.
TSKNCompareResult Compare(const TRaw& Left, const TRaw& Right, bool CaseInsensitive = false,
                          int32_t PartialLength = -1, bool LeftIsNull = false,
                          bool RightIsNull = false) {
    return CompareValues(Left.Bytes.data(), Right.Bytes.data(), Left.Type, SKNUserDefaultLocale,
                         CaseInsensitive, PartialLength, RightIsNull, LeftIsNull, Right.Type,
                         Left.Size(), Right.Size());
}

// Used as a day number in Date and Moment values. It appears as "day 735664" throughout the
// expectations.
constexpr int32_t March7 = 735664;  // 2015-03-07

}  // namespace

// The result types, written out as the rows of the table: left type, then the result for
// each right type in the order of the header.
TEST(ResultTypes, EveryCellOfTheTable) {
    // The header fixes the column order, and the words after the colon in each row must follow it.
    // There are 21 names, so there are 21 columns.
    const char* Header = "Ch WCh V WV I8 I16 I32 I64 U8 U16 U32 S D E Dt Tm DT CL WCL L Cy";
    // One row per left type, in the header's order. A '-' cell expects bftUnknown, which means the
    // pair has no result type. The table is not symmetric: I8 against U16 gives U16, while U16
    // against I8 gives I32.
    const char* Rows[] = {
        "Ch: Ch WCh V WV Ch Ch Ch Ch Ch Ch Ch Ch Ch Ch Ch Ch Ch Ch WCh Ch Ch",
        "WCh: WCh WCh WCh WV WCh WCh WCh WCh WCh WCh WCh WCh WCh WCh WCh WCh WCh WCh WCh WCh WCh",
        "V: V WCh V WV V V V V V V V V V V V V V V WV V V",
        "WV: WV WV WV WV WV WV WV WV WV WV WV WV WV WV WV WV WV WV WV WV WV",
        "I8: Ch WCh V WV I8 I16 I32 I64 I16 U16 U32 S D E Dt Tm DT - - I8 Cy",
        "I16: Ch WCh V WV I16 I16 I32 I64 I16 U16 U32 S D E Dt Tm DT - - I16 Cy",
        "I32: Ch WCh V WV I32 I32 I32 I64 I32 I32 I64 S D E Dt Tm DT - - I32 Cy",
        "I64: Ch WCh V WV I64 I64 I64 I64 I64 I64 I64 S D E Dt Tm DT - - I64 Cy",
        "U8: Ch WCh V WV I16 I16 I32 I64 U8 U16 U32 S D E Dt Tm DT - - U8 Cy",
        "U16: Ch WCh V WV I32 I32 I32 I64 U16 U16 U32 S D E Dt Tm DT - - U16 Cy",
        "U32: Ch WCh V WV I64 I64 I64 I64 U32 U32 U32 S D E Dt Tm DT - - U32 Cy",
        "S: Ch WCh V WV S S S S S S S S D E Dt Tm DT - - S Cy",
        "D: Ch WCh V WV D D D D D D D D D E Dt Tm DT - - D Cy",
        "E: Ch WCh V WV E E E E E E E E E E Dt Tm DT - - E Cy",
        "Dt: Ch WCh V WV Dt Dt Dt Dt Dt Dt Dt Dt Dt Dt Dt DT DT - - - -",
        "Tm: Ch WCh V WV Tm Tm Tm Tm Tm Tm Tm Tm Tm Tm DT Tm DT - - - -",
        "DT: Ch WCh V WV DT DT DT DT DT DT DT DT DT DT DT DT DT - - - -",
        "CL: Ch WCh V WV - - - - - - - - - - - - - Ch WCh - -",
        "WCL: WCh WCh WV WV - - - - - - - - - - - - - WCh WCh - -",
        "L: Ch WCh V WV I8 I16 I32 I64 U8 U16 U32 S D E - - - - - L -",
        "Cy: Ch WCh V WV Cy Cy Cy Cy Cy Cy Cy S D E - - - - - - Cy"};
    // Maps each short name to its type. "-" maps to bftUnknown.
    const std::vector<std::pair<std::string, TSKNBaseFieldType>> Names = {
        {"Ch", bftChar},           {"WCh", bftWideChar},      {"V", bftVarchar},
        {"WV", bftWideVarchar},    {"I8", bftSignedInt8},     {"I16", bftSignedInt16},
        {"I32", bftSignedInt32},   {"I64", bftSignedInt64},   {"U8", bftUnsignedInt8},
        {"U16", bftUnsignedInt16}, {"U32", bftUnsignedInt32}, {"S", bftSingle},
        {"D", bftDouble},          {"E", bftExtended},        {"Dt", bftDate},
        {"Tm", bftTime},           {"DT", bftDateTime},       {"CL", bftClob},
        {"WCL", bftWideClob},      {"L", bftLogical},         {"Cy", bftCurrency},
        {"-", bftUnknown}};
    // A linear lookup. A name missing from Names is a typo in the table, so it is reported with
    // ADD_FAILURE and treated as bftUnknown so that the rest of the table is still checked.
    auto TypeOf = [&](const std::string& Name) {
        for (const auto& [N, T] : Names)
            if (N == Name) return T;
        ADD_FAILURE() << Name;
        return bftUnknown;
    };
    std::vector<TSKNBaseFieldType> Columns;
    std::istringstream HeaderWords(Header);
    for (std::string Word; HeaderWords >> Word;) Columns.push_back(TypeOf(Word));
    int Cells = 0, Changed = 0;
    for (const char* Row : Rows) {
        std::istringstream Words(Row);
        std::string LeftName;
        Words >> LeftName;
        // Each row must begin with "Name:". Without the colon, pop_back would cut the last letter
        // of the name, and TypeOf would report it.
        LeftName.pop_back();  // the colon
        TSKNBaseFieldType Left = TypeOf(LeftName);
        for (TSKNBaseFieldType Right : Columns) {
            std::string Word;
            // If a row has fewer words than columns, Word stays empty and TypeOf reports the empty
            // name.
            Words >> Word;
            TSKNBaseFieldType Expected = TypeOf(Word);
            // With false, the result must be exactly the table cell.
            EXPECT_EQ(GetResultBaseFieldType(Left, Right, false), Expected)
                << LeftName << " " << int(Right);
            // With true, a text type meeting a date or time type on either side takes the date or
            // time type instead. For example, V against Dt gives V with false and Dt with true.
            // Every other cell keeps the table's value.
            bool TextMeetsDate = (IsStringBaseFieldType(Left) && IsDateTimeBaseFieldType(Right)) ||
                                 (IsDateTimeBaseFieldType(Left) && IsStringBaseFieldType(Right));
            TSKNBaseFieldType WithDates =
                TextMeetsDate ? (IsStringBaseFieldType(Left) ? Right : Left) : Expected;
            EXPECT_EQ(GetResultBaseFieldType(Left, Right, true), WithDates)
                << LeftName << " " << int(Right);
            ++Cells;
            // Counts the cells whose result flips when text reads as dates.
            if (WithDates != Expected) ++Changed;
        }
    }
    // 21 × 21 gives 441 cells. 24 is 4 text types (Ch, WCh, V, WV) × 3 date and time types × 2
    // sides. CL and WCL give '-' with dates, so they add no changed cells.
    EXPECT_EQ(Cells, 441);
    EXPECT_EQ(Changed, 24);
    // Types that are not in the table give bftUnknown with every type, themselves included. The
    // false setting is checked with such a type on the left, and the true setting with it on the
    // right.
    for (TSKNBaseFieldType Never : {bftUnknown, bftBlob, bftBytes, bftVarBytes, bftBFile})
        for (int t = 0; t < SKNBaseFieldTypeCount; ++t) {
            auto Other = static_cast<TSKNBaseFieldType>(t);
            EXPECT_EQ(GetResultBaseFieldType(Never, Other, false), bftUnknown);
            EXPECT_EQ(GetResultBaseFieldType(Other, Never, true), bftUnknown);
        }
}

// Single cells of the table shown as readable cases. The integer promotion depends on the operand
// order, and Logical against Date has no result type even when text may read as dates, because
// Logical is not a text type.
TEST(ResultTypes, CasesOfThePart) {
    EXPECT_EQ(GetResultBaseFieldType(bftSignedInt8, bftUnsignedInt16, false), bftUnsignedInt16);
    EXPECT_EQ(GetResultBaseFieldType(bftUnsignedInt16, bftSignedInt8, false), bftSignedInt32);
    EXPECT_EQ(GetResultBaseFieldType(bftSignedInt32, bftUnsignedInt32, false), bftSignedInt64);
    EXPECT_EQ(GetResultBaseFieldType(bftCurrency, bftSingle, false), bftSingle);
    EXPECT_EQ(GetResultBaseFieldType(bftSingle, bftCurrency, false), bftCurrency);
    EXPECT_EQ(GetResultBaseFieldType(bftVarchar, bftDate, false), bftVarchar);
    EXPECT_EQ(GetResultBaseFieldType(bftVarchar, bftDate, true), bftDate);
    EXPECT_EQ(GetResultBaseFieldType(bftLogical, bftDate, false), bftUnknown);
    EXPECT_EQ(GetResultBaseFieldType(bftLogical, bftDate, true), bftUnknown);
}

// Pairs of advanced types and the types they give. AutoInc meeting Smallint keeps AutoInc, meeting
// Double gives Double, and Word with Shortint meet in Integer.
TEST(ResultTypes, AdvancedTypesKeepTheOperandsType) {
    EXPECT_EQ(GetResultAdvancedFieldType(aftAutoInc, aftDouble, false), aftDouble);
    EXPECT_EQ(GetResultAdvancedFieldType(aftAutoInc, aftSmallint, false), aftAutoInc);
    EXPECT_EQ(GetResultAdvancedFieldType(aftWord, aftShortint, false), aftInteger);
    EXPECT_EQ(GetResultAdvancedFieldType(aftMemo, aftWideMemo, false), aftWideChar);
    EXPECT_EQ(GetResultAdvancedFieldType(aftTimeStamp, aftString, true), aftTimeStamp);
    EXPECT_EQ(GetResultAdvancedFieldType(aftBoolean, aftDate, false), aftUnknown);
}

TEST(ConvertValue, FromAnsiText) {
    // Each integer target checks its own range, so "-128" fits bftSignedInt8 and "-129" fails.
    // "$1F" reads as hexadecimal 31. An empty text converts to '' but fails as a number. Currency
    // keeps four decimals, so 12.34567 becomes c12.3457. "1:05 PM" is 13 × 3600000 + 5 × 60000 =
    // 47100000 ms. "T" and "yes" become false rather than an error. CLOB, bytes and unknown
    // targets fail with a different code from bad values.
    CheckConversions({
        {Ansi("abc"), bftVarchar, "'abc'"},
        {Ansi("abc"), bftChar, "'abc'"},
        {Ansi("caf\xE9"), bftWideVarchar, "w'caf\xC3\xA9'"},
        {Text(bftChar, "abc"), bftWideChar, "w'abc'"},
        {Ansi("abc"), bftBlob, "61 62 63 00"},
        {Ansi(""), bftVarchar, "''"},
        {Ansi("42"), bftSignedInt8, "42"},
        {Ansi("$1F"), bftSignedInt32, "31"},
        {Ansi("-128"), bftSignedInt8, "-128"},
        {Ansi("-129"), bftSignedInt8, "error 30051"},
        {Ansi("70000"), bftSignedInt16, "error 30051"},
        {Ansi("-1"), bftUnsignedInt16, "error 30051"},
        {Ansi("4000000000"), bftUnsignedInt32, "4000000000"},
        {Ansi("9223372036854775807"), bftSignedInt64, "9223372036854775807"},
        {Ansi("abc"), bftSignedInt32, "error 30051"},
        {Ansi(""), bftSignedInt32, "error 30051"},
        {Ansi("3.5"), bftDouble, "d3.5"},
        {Ansi("3.5"), bftSingle, "s3.5"},
        {Ansi("-2.5e1"), bftExtended, "e-25"},
        {Ansi("1e400"), bftDouble, "error 30051"},
        {Ansi("1e39"), bftSingle, "error 30051"},
        {Ansi("12.34567"), bftCurrency, "c12.3457"},
        {Ansi("2015-03-07"), bftDate, "day 735664"},
        {Ansi("2015 03 07"), bftDate, "day 735664"},
        {Ansi("07/03/2015"), bftDate, "day 735664"},
        {Ansi("2015-03-07 13:45:10"), bftDate, "day 735664"},
        {Ansi("2015-02-30"), bftDate, "error 30051"},
        {Ansi("someday"), bftDate, "error 30051"},
        {Ansi("13:45:10"), bftTime, "ms 49510000"},
        {Ansi("1:05 PM"), bftTime, "ms 47100000"},
        {Ansi("25:00:00"), bftTime, "error 30051"},
        {Ansi("2015-03-07 13:45:10"), bftDateTime, "day 735664 ms 49510000"},
        {Ansi("2015-03-07"), bftDateTime, "day 735664 ms 0"},
        {Ansi("07/03/2015 13:45"), bftDateTime, "day 735664 ms 49500000"},
        {Ansi("true"), bftLogical, "true"},
        {Ansi("TRUE"), bftLogical, "true"},
        {Ansi("1"), bftLogical, "true"},
        {Ansi("T"), bftLogical, "false"},
        {Ansi("yes"), bftLogical, "false"},
        {Ansi("abc"), bftClob, "error 30052"},
        {Ansi("abc"), bftBytes, "error 30052"},
        {Ansi("abc"), bftUnknown, "error 30052"},
    });
}

TEST(ConvertValue, FromWideText) {
    // A character outside the ANSI code page, such as omega, becomes '?' in ANSI text. Wide texts
    // still read the day-first form and times.
    CheckConversions({
        {Wide(u"caf\u00E9"), bftVarchar, "'caf\xC3\xA9'"},
        {Wide(u"\u03A9"), bftChar, "'?'"},
        {Wide(u"abc", bftWideChar), bftWideVarchar, "w'abc'"},
        {Wide(u"ab"), bftBlob, "61 00 62 00 00 00"},
        {Wide(u"42"), bftSignedInt32, "42"},
        {Wide(u"3.5"), bftDouble, "d3.5"},
        {Wide(u"TRUE"), bftLogical, "true"},
        {Wide(u"2015-03-07"), bftDate, "error 30051"},  // no SQL forms for wide texts
        {Wide(u"07/03/2015"), bftDate, "day 735664"},
        {Wide(u"13:45:10"), bftTime, "ms 49510000"},
        {Wide(u"07/03/2015 13:45:10"), bftDateTime, "day 735664 ms 49510000"},
        {Wide(u"abc"), bftWideClob, "error 30052"},
    });
}

TEST(ConvertValue, WideDatesFollowTheShortDateFormat) {
    // Restore puts the format settings back when the test ends. With the short date format changed
    // to year-month-day, the same wide text that FromWideText refuses reads as the same day.
    TFormatSettingsScope Restore;
    FormatSettings().ShortDateFormat = "yyyy-MM-dd";
    FormatSettings().DateSeparator = '-';
    EXPECT_EQ(Converted(Wide(u"2015-03-07"), bftDate), "day 735664");
}

TEST(ConvertValue, FromClobs) {
    // CLOBs convert like ANSI texts, and wide CLOBs like wide texts. Neither kind can be converted
    // to its own CLOB type.
    CheckConversions({
        {Clob("abc"), bftVarchar, "'abc'"},
        {Clob("caf\xE9"), bftWideChar, "w'caf\xC3\xA9'"},
        {Clob("abc"), bftBlob, "61 62 63 00"},
        {Clob("123"), bftSignedInt64, "123"},
        {Clob("5000000000"), bftSignedInt64, "5000000000"},
        {Clob("2.5"), bftDouble, "d2.5"},
        {Clob("2015-03-07"), bftDate, "error 30051"},
        {Clob("07/03/2015"), bftDate, "day 735664"},
        {Clob("1"), bftLogical, "true"},
        {Clob("abc"), bftClob, "error 30052"},
        {Wide(u"abc", bftWideClob), bftVarchar, "'abc'"},
        {Wide(u"abc", bftWideClob), bftWideChar, "w'abc'"},
        {Wide(u"ab", bftWideClob), bftBlob, "61 00 62 00 00 00"},
        {Wide(u"5", bftWideClob), bftSignedInt16, "5"},
        {Wide(u"x", bftWideClob), bftWideClob, "error 30052"},
    });
    // A CLOB of unknown size ends at its first zero byte.
    EXPECT_EQ(Converted(Ansi("ab"), bftVarchar, false), "'ab'");
    // The std::string is built with an explicit length of 4 so that the zero inside stays in the
    // CLOB. With the size given as -1, the read stops there and gives 'xy'.
    TRaw Unsized = Clob(std::string("xy\0z", 4));
    EXPECT_EQ(Converted(Unsized, bftVarchar, false), "'xy'");
}

TEST(IntegerImages, EachWholeNumberTypeReadsAndBoundsItsOwnWidth) {
    // The expected width and bounds for each type whose values are whole numbers. Date and Time
    // share the signed 32-bit layout.
    struct {
        TSKNBaseFieldType Type;
        int32_t Size;
        int64_t Min, Max;
    } Cases[] = {
        {bftSignedInt8, 1, INT8_MIN, INT8_MAX},    {bftSignedInt16, 2, INT16_MIN, INT16_MAX},
        {bftSignedInt32, 4, INT32_MIN, INT32_MAX}, {bftSignedInt64, 8, INT64_MIN, INT64_MAX},
        {bftUnsignedInt8, 1, 0, UINT8_MAX},        {bftUnsignedInt16, 2, 0, UINT16_MAX},
        {bftUnsignedInt32, 4, 0, UINT32_MAX},      {bftDate, 4, INT32_MIN, INT32_MAX},
        {bftTime, 4, INT32_MIN, INT32_MAX},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(BaseFieldTypeName(C.Type));
        const TSKNIntegerImage* Image = IntegerImageOf(C.Type);
        ASSERT_NE(Image, nullptr);
        EXPECT_EQ(Image->Size, C.Size);
        EXPECT_EQ(Image->Size, GetBaseFieldTypeDataSize(C.Type, 0));
        EXPECT_EQ(Image->Min, C.Min);
        EXPECT_EQ(Image->Max, C.Max);
        // Zero and both bounds must fit the type and read back unchanged, both from Int's buffer
        // and from EncodeIntegerValue.
        for (int64_t Value : {C.Min, C.Max, int64_t{0}}) {
            EXPECT_TRUE(IntegerFitsType(Value, C.Type)) << Value;
            EXPECT_EQ(DecodeIntegerValue(Int(C.Type, Value).Bytes.data(), C.Type), Value);
            // The buffer is zeroed and 8 bytes long, so a narrow encode leaves the rest zero, and
            // the decode reads only the type's width.
            uint8_t Encoded[8] = {};
            EncodeIntegerValue(Encoded, Value, C.Type);
            EXPECT_EQ(DecodeIntegerValue(Encoded, C.Type), Value);
        }
        // Skipped at the int64 limits, where one past the bound would overflow int64_t itself.
        if (C.Min > INT64_MIN) {
            EXPECT_FALSE(IntegerFitsType(C.Min - 1, C.Type));
        }
        if (C.Max < INT64_MAX) {
            EXPECT_FALSE(IntegerFitsType(C.Max + 1, C.Type));
        }
    }
    // The other types hold no whole number, whatever their width.
    for (int Type = 0; Type < SKNBaseFieldTypeCount; ++Type) {
        const auto T = static_cast<TSKNBaseFieldType>(Type);
        // Integer types, Date and Time were checked above. Floats, texts, Logical and Currency
        // have no image and fit no value, not even zero.
        if (IsIntegerBaseFieldType(T) || T == bftDate || T == bftTime) continue;
        EXPECT_EQ(IntegerImageOf(T), nullptr) << BaseFieldTypeName(T);
        EXPECT_FALSE(IntegerFitsType(0, T)) << BaseFieldTypeName(T);
    }
}

TEST(ConvertValue, FromIntegers) {
    // Integers are range-checked against the target's width whatever their sign, so I8 -1 fails as
    // U16 and U8 200 fails as I8. An integer becomes a day number for dates, with 0 ms for
    // date-times, and 2^40 exceeds the 32-bit day. Any non-zero value becomes true.
    CheckConversions({
        {Int(bftSignedInt32, -5), bftVarchar, "'-5'"},
        {Int(bftSignedInt32, -5), bftWideVarchar, "w'-5'"},
        {Int(bftUnsignedInt32, 4000000000), bftVarchar, "'4000000000'"},
        {Int(bftSignedInt64, INT64_MIN), bftChar, "'-9223372036854775808'"},
        {Int(bftSignedInt8, -1), bftSignedInt64, "-1"},
        {Int(bftUnsignedInt8, 200), bftSignedInt16, "200"},
        {Int(bftSignedInt64, 5), bftSignedInt8, "5"},
        {Int(bftSignedInt8, -1), bftUnsignedInt16, "error 30051"},
        {Int(bftSignedInt16, 300), bftUnsignedInt8, "error 30051"},
        {Int(bftSignedInt32, 70000), bftSignedInt16, "error 30051"},
        {Int(bftUnsignedInt8, 200), bftSignedInt8, "error 30051"},
        {Int(bftUnsignedInt32, 4000000000), bftSignedInt32, "error 30051"},
        {Int(bftSignedInt32, 7), bftDouble, "d7"},
        {Int(bftSignedInt32, 7), bftSingle, "s7"},
        {Int(bftSignedInt32, 7), bftExtended, "e7"},
        {Int(bftUnsignedInt16, 7), bftCurrency, "c7"},
        {Int(bftSignedInt32, March7), bftDate, "day 735664"},
        {Int(bftSignedInt32, 1000), bftTime, "ms 1000"},
        {Int(bftSignedInt16, 5), bftDateTime, "day 5 ms 0"},
        {Int(bftSignedInt64, int64_t{1} << 40), bftDate, "error 30051"},
        {Int(bftSignedInt64, int64_t{1} << 40), bftDateTime, "error 30051"},
        {Int(bftSignedInt32, 0), bftLogical, "false"},
        {Int(bftUnsignedInt8, 5), bftLogical, "true"},
        {Int(bftSignedInt32, 5), bftBlob, "error 30052"},
        {Int(bftSignedInt32, 5), bftClob, "error 30052"},
    });
}

TEST(ConvertValue, FromFloats) {
    // Floats truncate toward zero, so -2.7 becomes -2 as an integer and as a day. The fraction of
    // a date-time is part of a day: 5.5 gives day 5 and 43200000 ms, and -2.5 gives both parts
    // negative. For bftTime, 90000000.9 truncates to 90000000 ms, and subtracting the 86400000 ms
    // in a day leaves 3600000. Values outside a narrower float's range fail instead of becoming
    // infinite.
    CheckConversions({
        {Float(bftDouble, -2.7), bftSignedInt32, "-2"},
        {Float(bftDouble, -2.7), bftDate, "day -2"},
        {Float(bftDouble, 2.7), bftUnsignedInt8, "2"},
        {Float(bftDouble, 3.5), bftVarchar, "'3.5'"},
        {Float(bftSingle, 0.1), bftVarchar, "'0.100000001490116'"},
        {Float(bftExtended, 1.0L / 3), bftWideChar, "w'0.333333333333333'"},
        {Float(bftDouble, 1e300), bftSignedInt64, "error 30051"},
        {Float(bftDouble, 1e10), bftSignedInt32, "error 30051"},
        {Float(bftDouble, NAN), bftSignedInt32, "error 30051"},
        {Float(bftDouble, -1.5), bftUnsignedInt16, "error 30051"},
        {Float(bftDouble, 5.5), bftDateTime, "day 5 ms 43200000"},
        {Float(bftDouble, -2.5), bftDateTime, "day -2 ms -43200000"},
        {Float(bftDouble, 90000000.9), bftTime, "ms 3600000"},
        {Float(bftDouble, 1e300), bftSingle, "error 30051"},
        {Float(bftExtended, 1e400L), bftDouble, "error 30051"},
        {Float(bftSingle, 0.5), bftExtended, "e0.5"},
        {Float(bftDouble, 1.5), bftCurrency, "c1.5"},
        {Float(bftDouble, 0), bftLogical, "false"},
        {Float(bftSingle, 0.25), bftLogical, "true"},
        {Float(bftDouble, 1), bftBlob, "error 30052"},
    });
    // Restore brings the default separator back when the test ends, so the comma does not leak
    // into later tests.
    TFormatSettingsScope Restore;
    FormatSettings().DecimalSeparator = ',';
    // Float-to-text conversion writes the separator from the settings.
    EXPECT_EQ(Converted(Float(bftDouble, 3.5), bftVarchar), "'3,5'");
    EXPECT_EQ(Converted(Ansi("3.5"), bftDouble), "d3.5");  // floating texts always read the point
    EXPECT_EQ(Converted(Ansi("3,5"), bftDouble), "error 30051");
    EXPECT_EQ(Converted(Ansi("3,5"), bftCurrency), "c3.5");  // currency texts read the settings
    // The conversions above read the setting but did not change it.
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
}

TEST(ConvertValue, FromDates) {
    // Texts use the default short date format, day first. The empty-date marker gives '' and
    // false. Day 0 has no calendar date and fails as text. The day number fits I32 but not I16.
    // Date to Time copies the number as milliseconds, so 735664 ms results.
    CheckConversions({
        {Date(March7), bftVarchar, "'07/03/2015'"},
        {Date(March7), bftWideVarchar, "w'07/03/2015'"},
        {Date(SKNEmptyDate), bftVarchar, "''"},
        {Date(SKNEmptyDate), bftLogical, "false"},
        {Date(0), bftVarchar, "error 30051"},  // no calendar date
        {Date(March7), bftSignedInt32, "735664"},
        {Date(March7), bftSignedInt16, "error 30051"},
        {Date(March7), bftDouble, "d735664"},
        {Date(March7), bftCurrency, "c735664"},
        {Date(March7), bftDate, "day 735664"},
        {Date(March7), bftTime, "ms 735664"},
        {Date(March7), bftDateTime, "day 735664 ms 0"},
        {Date(March7), bftLogical, "true"},
        {Date(March7), bftBlob, "error 30052"},
    });
}

TEST(ConvertValue, FromTimes) {
    // Time 0 gives an empty text. A time converted to a date-time gets -2147483648, the smallest
    // int32, as its day. Converted to a date, the millisecond count becomes the day number.
    CheckConversions({
        {Time(0), bftVarchar, "''"},
        {Time(49510000), bftVarchar, "'13:45:10'"},
        {Time(49510000), bftWideChar, "w'13:45:10'"},
        {Time(49510000), bftSignedInt32, "49510000"},
        {Time(49510000), bftSignedInt16, "error 30051"},
        {Time(49510000), bftDouble, "d49510000"},
        {Time(5), bftDate, "day 5"},
        {Time(49510000), bftTime, "ms 49510000"},
        {Time(49510000), bftDateTime, "day -2147483648 ms 49510000"},
        {Time(0), bftLogical, "false"},
        {Time(1), bftLogical, "true"},
        {Time(1), bftClob, "error 30052"},
    });
}

TEST(ConvertValue, FromDateTimes) {
    // A midnight time part is left out of the text, and an empty date leaves only the time. As a
    // number, the value is the day plus ms / 86400000, so 43200000 ms adds .5. One millisecond is
    // about 1.2e-8 of a day, far below currency's four decimals, so Moment(1, 1) gives c1.
    CheckConversions({
        {Moment(March7, 49510000), bftVarchar, "'07/03/2015 13:45:10'"},
        {Moment(March7, 0), bftWideVarchar, "w'07/03/2015'"},
        {Moment(SKNEmptyDate, 0), bftVarchar, "''"},
        {Moment(SKNEmptyDate, 49510000), bftVarchar, "'13:45:10'"},
        {Moment(5, 43200000), bftDouble, "d5.5"},
        {Moment(5, 43200000), bftCurrency, "c5.5"},
        {Moment(1, 1), bftCurrency, "c1"},
        {Moment(SKNEmptyDate, 43200000), bftDouble, "d0.5"},
        {Moment(5, 43200000), bftSignedInt32, "5"},
        {Moment(March7, 0), bftUnsignedInt8, "error 30051"},
        {Moment(5, 43200000), bftDate, "day 5"},
        {Moment(5, 43200000), bftTime, "ms 43200000"},
        {Moment(5, 43200000), bftDateTime, "day 5 ms 43200000"},
        {Moment(5, 0), bftLogical, "true"},
        {Moment(SKNEmptyDate, 0), bftLogical, "false"},
        {Moment(5, 0), bftBlob, "error 30052"},
    });
}

TEST(ConvertValue, FromLogicalAndCurrency) {
    // Logical values become 'True' or 'False'. 0xFFFF becomes 1. Logical cannot become a date or
    // currency. Currency text keeps four decimals, so 1.23456 becomes '1.2346'. Currency truncates
    // to integers and is range-checked like a float.
    CheckConversions({
        {Logical(1), bftVarchar, "'True'"},
        {Logical(0), bftWideVarchar, "w'False'"},
        {Logical(0xFFFF), bftSignedInt8, "1"},
        {Logical(0), bftUnsignedInt32, "0"},
        {Logical(1), bftDouble, "d1"},
        {Logical(1), bftLogical, "true"},
        {Logical(1), bftDate, "error 30052"},
        {Logical(1), bftCurrency, "error 30052"},
        {Float(bftCurrency, 1.23456), bftVarchar, "'1.2346'"},
        {Float(bftCurrency, 2.5), bftWideChar, "w'2.5'"},
        {Float(bftCurrency, -2.7), bftSignedInt32, "-2"},
        {Float(bftCurrency, 1e12), bftSignedInt32, "error 30051"},
        {Float(bftCurrency, 2.5), bftDouble, "d2.5"},
        {Float(bftCurrency, 2.5), bftCurrency, "c2.5"},
        {Float(bftCurrency, 2.5), bftLogical, "true"},
        {Float(bftCurrency, 2.5), bftDate, "error 30052"},
    });
}

TEST(ConvertValue, TypesWithoutConversions) {
    // Blob, byte, BFile and unknown values cannot be converted to any type, themselves included.
    for (TSKNBaseFieldType Source : {bftBlob, bftBytes, bftVarBytes, bftBFile, bftUnknown})
        for (TSKNBaseFieldType Target : {Source, bftVarchar, bftSignedInt32})
            EXPECT_EQ(Converted(Bytes(Source, {1, 2, 3}), Target), "error 30052") << int(Source);
    // Calls ConvertValue directly to check the full message text. FAIL() is reached only if the
    // call returns.
    try {
        int32_t Size = 0;
        ConvertValue(Logical(1).Bytes.data(), 2, bftLogical, Size, bftDate);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.Message(), "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052");
    }
    // A fixed-size source shorter than its type is refused, not read past its end.
    EXPECT_EQ(Converted(TRaw{bftSignedInt32, {1, 2}}, bftDouble), "error 30051");
}

TEST(ConvertValue, FailuresLeaveNothingAllocated) {
    int64_t Before = GlobalMemoryManager->TotalMemAllocated();
    // A bad text and an impossible date fail partway through their conversions.
    EXPECT_EQ(Converted(Ansi("abc"), bftSignedInt32), "error 30051");
    EXPECT_EQ(Converted(Ansi("2015-02-30"), bftDateTime), "error 30051");
    // CodeOf gives the error code raised by the call. Here the failure comes from converting text
    // while comparing.
    EXPECT_EQ(CodeOf([] { Compare(Ansi("abc"), Date(March7)); }), ecValueNotConvertible);
    // Total engine allocation must be back to its starting value, so any block taken before each
    // failure was released.
    EXPECT_EQ(GlobalMemoryManager->TotalMemAllocated(), Before);
}

TEST(CompareValues, NullsSortFirst) {
    // The flags decide the result before any data is read, so the same value gives all three null
    // outcomes.
    TRaw One = Int(bftSignedInt32, 1);
    EXPECT_EQ(Compare(One, One, false, -1, true, true), cmprBothNull);
    EXPECT_EQ(Compare(One, One, false, -1, true, false), cmprLeftNull);
    EXPECT_EQ(Compare(One, One, false, -1, false, true), cmprRightNull);
    // The integer form of the comparison returns -1, 0 or 1. A null sorts below a value, and two
    // nulls are equal. It takes RightIsNull before LeftIsNull, like CompareValues.
    auto ToInteger = [&](bool LeftIsNull, bool RightIsNull, int32_t Right) {
        TRaw R = Int(bftSignedInt32, Right);
        return CompareValuesToInteger(One.Bytes.data(), R.Bytes.data(), bftSignedInt32,
                                      SKNUserDefaultLocale, false, -1, RightIsNull, LeftIsNull,
                                      bftSignedInt32);
    };
    EXPECT_EQ(ToInteger(true, false, 1), -1);
    EXPECT_EQ(ToInteger(false, true, 1), 1);
    EXPECT_EQ(ToInteger(true, true, 1), 0);
    EXPECT_EQ(ToInteger(false, false, 2), -1);
    EXPECT_EQ(ToInteger(false, false, 0), 1);
    EXPECT_EQ(ToInteger(false, false, 1), 0);
    // A value that is not flagged null but has no data is an error.
    EXPECT_EQ(CodeOf([&] {
                  // Called with no sizes. A null data pointer without a null flag raises
                  // ecComparedValueIsNull instead of counting as null.
                  CompareValues(nullptr, One.Bytes.data(), bftSignedInt32, SKNUserDefaultLocale,
                                false, -1, false, false, bftSignedInt32);
              }),
              ecComparedValueIsNull);
}

TEST(CompareValues, TextsByTheCollation) {
    // With case ignored, the texts are equal. Case-sensitive, they differ, but the test leaves the
    // direction open.
    EXPECT_EQ(Compare(Ansi("abc"), Ansi("ABC"), true), cmprEqual);
    EXPECT_NE(Compare(Ansi("abc"), Ansi("ABC"), false), cmprEqual);
    EXPECT_EQ(Compare(Ansi("abc"), Ansi("abd")), cmprLower);
    EXPECT_EQ(Compare(Wide(u"abd"), Wide(u"abc")), cmprGreater);
    EXPECT_EQ(Compare(Wide(u"caf\u00E9"), Wide(u"CAF\u00C9"), true), cmprEqual);
    // A partial length of 3 compares only "Hot" against "Hot". Without it, the longer text sorts
    // higher, and "Ho" stays lower than "Hot" because it runs out first.
    EXPECT_EQ(Compare(Ansi("Hotel"), Ansi("Hot"), false, 3), cmprEqual);
    EXPECT_EQ(Compare(Ansi("Hotel"), Ansi("Hot")), cmprGreater);
    EXPECT_EQ(Compare(Wide(u"Hotel"), Wide(u"hot"), true, 3), cmprEqual);
    EXPECT_EQ(Compare(Ansi("Ho"), Ansi("Hot"), false, 3), cmprLower);
    // Mixed text types meet in their common type.
    EXPECT_EQ(Compare(Ansi("abc"), Wide(u"abc")), cmprEqual);
    EXPECT_EQ(Compare(Clob("abc"), Clob("abd")), cmprLower);
    EXPECT_EQ(Compare(Clob("abc"), Ansi("abc")), cmprEqual);
    EXPECT_EQ(Compare(Wide(u"b", bftWideClob), Wide(u"a", bftWideClob)), cmprGreater);
    // Byte arrays that hold a zero-terminated text compare by their content.
    EXPECT_EQ(Compare(Bytes(bftBytes, {'a', 0}), Bytes(bftBytes, {'b', 0})), cmprLower);
}

TEST(CompareValues, NumbersAndTextsMeetInTheirCommonType) {
    // 10 against the text 9 compares the texts "10" and "9".
    EXPECT_EQ(Compare(Int(bftSignedInt32, 10), Ansi("9")), cmprLower);
    // A text meeting a date is read as a date, so the text form of March7's day equals
    // Date(March7). One extra millisecond makes a date-time greater.
    EXPECT_EQ(Compare(Ansi("2015-03-07"), Date(March7)), cmprEqual);
    EXPECT_EQ(Compare(Date(March7), Ansi("2015-03-08")), cmprLower);
    EXPECT_EQ(Compare(Moment(March7, 1), Ansi("2015-03-07")), cmprGreater);
    EXPECT_EQ(Compare(Float(bftDouble, 1.5), Float(bftSingle, 1.5)), cmprEqual);
    EXPECT_EQ(Compare(Float(bftCurrency, 2), Int(bftSignedInt8, 3)), cmprLower);
    // NaN compares equal to 1, and the order table shows it equal to every numeric value.
    EXPECT_EQ(Compare(Float(bftDouble, NAN), Float(bftDouble, 1)), cmprEqual);
    EXPECT_EQ(Compare(Int(bftSignedInt32, 2), Float(bftExtended, 2.5L)), cmprLower);
    EXPECT_EQ(Compare(Logical(0), Logical(1)), cmprLower);
    // Logical values compare as true or false, so 1 and 0xFFFF are equal.
    EXPECT_EQ(Compare(Logical(1), Logical(0xFFFF)), cmprEqual);
    EXPECT_EQ(Compare(Logical(1), Int(bftSignedInt8, 1)), cmprEqual);
    EXPECT_EQ(Compare(Moment(5, 10), Moment(5, 9)), cmprGreater);
    EXPECT_EQ(Compare(Moment(4, 10), Moment(5, 9)), cmprLower);
    EXPECT_EQ(Compare(Date(-1), Date(1)), cmprLower);
}

TEST(CompareValues, IntegersCompareByValue) {
    // Integers compare by value whatever their width and sign, so I8 -1 is below U16 5, and U32
    // 4000000000 is above I64 -1 in both orders.
    EXPECT_EQ(Compare(Int(bftSignedInt8, -1), Int(bftUnsignedInt16, 5)), cmprLower);
    EXPECT_EQ(Compare(Int(bftUnsignedInt16, 5), Int(bftSignedInt8, -1)), cmprGreater);
    EXPECT_EQ(Compare(Int(bftUnsignedInt32, 4000000000), Int(bftSignedInt64, -1)), cmprGreater);
    EXPECT_EQ(Compare(Int(bftSignedInt8, -1), Int(bftSignedInt32, -1)), cmprEqual);
    EXPECT_EQ(Compare(Int(bftUnsignedInt32, 4000000000), Int(bftUnsignedInt32, 1)), cmprGreater);
    EXPECT_EQ(Compare(Int(bftSignedInt64, INT64_MIN), Int(bftSignedInt64, 0)), cmprLower);
}

TEST(CompareValues, TypesThatCannotMeet) {
    // Logical and Date have no common type. Blobs and var-bytes have no order even against
    // themselves. A blob against text raises ecTypesNotComparable.
    EXPECT_EQ(CodeOf([] { Compare(Logical(1), Date(1)); }), ecTypesNotComparable);
    EXPECT_EQ(CodeOf([] { Compare(Bytes(bftBlob, {1}), Bytes(bftBlob, {1})); }),
              ecTypeWithoutOrder);
    EXPECT_EQ(CodeOf([] { Compare(Bytes(bftVarBytes, {1}), Bytes(bftVarBytes, {1})); }),
              ecTypeWithoutOrder);
    EXPECT_EQ(CodeOf([] { Compare(Bytes(bftBlob, {1}), Ansi("a")); }), ecTypesNotComparable);
    EXPECT_EQ(MessageOf<ESKNException>([] { Compare(Logical(1), Date(1)); }),
              "Cannot compare Incompatible DataTypes: 'LOGICAL' and 'DATE' - Native error: 30044");
    // A fixed-size value shorter than its type has no data to compare.
    EXPECT_EQ(CodeOf([] {
                  // A one-byte I32 value is too short to hold a number, so it counts as having no
                  // data.
                  Compare(TRaw{bftSignedInt32, {1}}, Int(bftSignedInt32, 1));
              }),
              ecComparedValueIsNull);
}

// ---- The order of a table of values, pair by pair ----------------------------------------
//
// Every pair of the values below is compared and the results are written as one character per
// pair, a row per left value; the expected rows pin the order the engine has always given, so
// a faster comparison path cannot quietly change what any index or filter sees.

namespace {

// When Null is true, the comparison wrapper passes the null flag. Raw still holds bytes, but the
// null result does not depend on them.
struct TOrderValue {
    const char* Label;
    TRaw Raw;
    bool Null = false;
};

// The order of this list fixes both the rows and the columns of every expected table, so adding,
// removing or reordering a value changes every expected row. The text subsets keep this order.
std::vector<TOrderValue> OrderValues() {
    std::vector<TOrderValue> V = {
        {"I8 -128", Int(bftSignedInt8, -128)},
        {"I8 -1", Int(bftSignedInt8, -1)},
        {"I8 0", Int(bftSignedInt8, 0)},
        {"I8 127", Int(bftSignedInt8, 127)},
        {"I16 -32768", Int(bftSignedInt16, -32768)},
        {"I16 300", Int(bftSignedInt16, 300)},
        {"I32 min", Int(bftSignedInt32, INT32_MIN)},
        {"I32 -5", Int(bftSignedInt32, -5)},
        {"I32 5", Int(bftSignedInt32, 5)},
        {"I32 10", Int(bftSignedInt32, 10)},
        {"I32 max", Int(bftSignedInt32, INT32_MAX)},
        {"I64 min", Int(bftSignedInt64, INT64_MIN)},
        {"I64 2^40", Int(bftSignedInt64, int64_t{1} << 40)},
        {"I64 max", Int(bftSignedInt64, INT64_MAX)},
        {"U8 0", Int(bftUnsignedInt8, 0)},
        {"U8 255", Int(bftUnsignedInt8, 255)},
        {"U16 65535", Int(bftUnsignedInt16, 65535)},
        {"U32 4e9", Int(bftUnsignedInt32, 4000000000)},
        {"S -1.5", Float(bftSingle, -1.5)},
        {"S 2.5", Float(bftSingle, 2.5)},
        {"D -1e-5", Float(bftDouble, -1e-5)},
        {"D 5", Float(bftDouble, 5)},
        {"D 1e300", Float(bftDouble, 1e300)},
        {"D NaN", Float(bftDouble, NAN)},
        {"E 2.5", Float(bftExtended, 2.5L)},
        {"Cy 3.25", Float(bftCurrency, 3.25)},
        {"Cy -7", Float(bftCurrency, -7)},
        {"Dt 1", Date(1)},
        {"Dt M7", Date(March7)},
        {"Tm 0", Time(0)},
        {"Tm noon", Time(43200000)},
        {"DT M7+1s", Moment(March7, 1000)},
        {"DT 0", Moment(0, 0)},
        {"L 0", Logical(0)},
        {"L 1", Logical(1)},
        {"V ''", Ansi("")},
        {"V abc", Ansi("abc")},
        {"V ABC", Ansi("ABC")},
        {"V abd", Ansi("abd")},
        {"V cafe'", Ansi("caf\xE9")},
        {"V CAFE'", Ansi("CAF\xC9")},
        {"V cafe", Ansi("cafe")},
        {"V co-op", Ansi("co-op")},
        {"V coop", Ansi("coop")},
        {"V 10", Ansi("10")},
        {"V 9", Ansi("9")},
        {"V date", Ansi("2015-03-07")},
        {"V Hotel", Ansi("Hotel")},
        {"V hot", Ansi("hot")},
        {"V y-umlaut", Ansi("\xFF")},
        {"Ch abc", Text(bftChar, "abc")},
        {"Ch ABC  ", Text(bftChar, "ABC  ")},
        {"WCh abc", Wide(u"abc", bftWideChar)},
        {"WV ''", Wide(u"")},
        {"WV ABC", Wide(u"ABC")},
        {"WV cafe'", Wide(u"caf\u00E9")},
        {"WV CAFE'", Wide(u"CAF\u00C9")},
        {"WV sharp-s", Wide(u"Stra\u00DFe")},
        {"WV STRASSE", Wide(u"STRASSE")},
        {"WV y-uml", Wide(u"\u00FF")},
        {"WV han", Wide(u"\u4E2D\u6587")},
        {"WV clef", Wide(u"\U0001D11E")},
        {"WV 10", Wide(u"10")},
        {"WV date", Wide(u"2015-03-07")},
        {"WV hotel", Wide(u"hotel")},
        {"CL abc", Clob("abc")},
        {"CL Hot", Clob("Hot")},
        {"WCL abd", Wide(u"abd", bftWideClob)},
        {"By a", Bytes(bftBytes, {'a', 0})},
        {"By b", Bytes(bftBytes, {'b', 0})},
        {"Blob", Bytes(bftBlob, {1})},
        {"I32 null", Int(bftSignedInt32, 0), true},
        {"V null", Ansi(""), true},
    };
    return V;
}

// Adds the two CLOB types to the string types, so CLOBs join the text-only order tables.
bool IsTextValue(const TOrderValue& Value) {
    return IsStringBaseFieldType(Value.Raw.Type) || Value.Raw.Type == bftClob ||
           Value.Raw.Type == bftWideClob;
}

// One character per outcome: the order, a null result, or the error raised.
char OrderMark(const std::function<TSKNCompareResult()>& Compare) {
    try {
        switch (Compare()) {
            case cmprLower:
                return '<';
            case cmprEqual:
                return '=';
            case cmprGreater:
                return '>';
            case cmprLeftNull:
                return 'L';
            case cmprRightNull:
                return 'R';
            case cmprBothNull:
                return 'B';
        }
        return '?';
    } catch (const ESKNException& E) {
        switch (E.NativeError) {
            case ecTypesNotComparable:
                return 'c';
            case ecValueNotConvertible:
                return 'v';
            case ecTypesNotConvertible:
                return 'x';
            case ecTypeWithoutOrder:
                return 'o';
            case ecComparedValueIsNull:
                return 'n';
            default:
                return '!';
        }
    }
}

// The rows of marks for every pair of Values, one row per left value.
std::vector<std::string> OrderRows(
    const std::vector<TOrderValue>& Values,
    const std::function<TSKNCompareResult(const TOrderValue&, const TOrderValue&)>& Compare) {
    std::vector<std::string> Rows;
    for (const TOrderValue& L : Values) {
        std::string Row;
        // Every ordered pair is compared, each value against itself included, so column j of row k
        // is Values[k] on the left against Values[j] on the right, and each table is square.
        for (const TOrderValue& R : Values) Row += OrderMark([&] { return Compare(L, R); });
        Rows.push_back(Row);
    }
    return Rows;
}

std::vector<std::string> OrderRows(const std::vector<TOrderValue>& Values, bool CaseInsensitive,
                                   int32_t PartialLength) {
    // Binds case handling and partial length to the raw comparison. The null flags come from each
    // value.
    return OrderRows(Values, [&](const TOrderValue& L, const TOrderValue& R) {
        return Compare(L.Raw, R.Raw, CaseInsensitive, PartialLength, L.Null, R.Null);
    });
}

void ExpectRows(const std::vector<TOrderValue>& Values, const std::vector<std::string>& Actual,
                const std::vector<std::string>& Expected) {
    // Stops the test if the rows do not match the values. Labels are indexed by row below.
    ASSERT_EQ(Actual.size(), Values.size());
    // When the row count differs, the actual rows are printed as source lines with their labels,
    // ready to paste in as the new expected table.
    if (Expected.size() != Actual.size()) {
        std::string All;
        for (size_t k = 0; k < Actual.size(); ++k)
            All += "        \"" + Actual[k] + "\",  // " + Values[k].Label + "\n";
        ADD_FAILURE() << "expected " << Expected.size() << " rows, got:\n" << All;
        return;
    }
    // Each row is compared on its own, so a failure names the left value's label.
    for (size_t k = 0; k < Actual.size(); ++k)
        EXPECT_EQ(Actual[k], Expected[k]) << "left value " << Values[k].Label;
}

std::vector<TOrderValue> TextOrderValues() {
    std::vector<TOrderValue> Texts;
    // Takes the text values from a fresh list in the same order, V null included, and moves them
    // out of the temporary vector.
    for (TOrderValue& V : OrderValues())
        if (IsTextValue(V)) Texts.push_back(std::move(V));
    return Texts;
}

}  // namespace

TEST(CompareValues, OrderOfEveryPair) {
    // Marks: < = > for the order; L, R and B for a null left, right or both; c for no common type;
    // v for a value that does not convert; o for a type without order; n for missing data. The two
    // null columns read R and the null rows read L. Integers and floats against date and time
    // values out of the date range give v.
    const std::vector<std::string> Expected = {
        "=<<<><><<<<><<<<<<<<<<<=<<<<<<<<<<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccccccRR",  // I8 -128
        ">=<<><>><<<><<<<<<><<<<=<<><<<<<<<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccccccRR",  // I8 -1
        ">>=<><>><<<><<=<<<><><<=<<><<=<<==<><<<<<<<<<<<<<<<<<><<<<<<<><<<ccccccRR",  // I8 0
        ">>>=><>>>><><<><<<>>>><=>>>><><<>>>><<<<<<<<><<<<<<<<><<<<<<<>><<ccccccRR",  // I8 127
        "<<<<=<><<<<><<<<<<<<<<<=<<<<<<<<<<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccccccRR",  // I16 -32768
        ">>>>>=>>>><><<>><<>>>><=>>>><><<>>>><<<<<<<<><><<<<<<><<<<<<<>>><ccccccRR",  // I16 300
        "<<<<<<=<<<<><<<<<<<<<<<=<<<<<<<<<<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccccccRR",  // I32 min
        "><<<><>=<<<><<<<<<<<<<<=<<><<<<<<<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccccccRR",  // I32 -5
        ">>><><>>=<<><<><<<>>>=<=>>>><><<>>>><<<<<<<<><><<<<<<><<<<<<<>>><ccccccRR",  // I32 5
        ">>><><>>>=<><<><<<>>>><=>>>><><<>>>><<<<<<<<=<<<<<<<<><<<<<<<>=<<ccccccRR",  // I32 10
        ">>>>>>>>>>=><<>>><>>>><=>>>>>>>>>>>><<<<<<<<><><<<<<<><<<<<<<>>><ccccccRR",  // I32 max
        "<<<<<<<<<<<=<<<<<<<<<<<=<<<vvvvvv<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccccccRR",  // I64 min
        ">>>>>>>>>>>>=<>>>>>>>><=>>>vvvvvv>>><<<<<<<<><<<<<<<<><<<<<<<>><<ccccccRR",  // I64 2^40
        ">>>>>>>>>>>>>=>>>>>>>><=>>>vvvvvv>>><<<<<<<<>>><<<<<<><<<<<<<>>><ccccccRR",  // I64 max
        ">>=<><>><<<><<=<<<><><<=<<><<=<<==<><<<<<<<<<<<<<<<<<><<<<<<<><<<ccccccRR",  // U8 0
        ">>>>><>>>><><<>=<<>>>><=>>>><><<>>>><<<<<<<<><><<<<<<><<<<<<<>>><ccccccRR",  // U8 255
        ">>>>>>>>>><><<>>=<>>>><=>>>><><<>>>><<<<<<<<><><<<<<<><<<<<<<>>><ccccccRR",  // U16 65535
        ">>>>>>>>>>>><<>>>=>>>><=>>>vvvvvv>>><<<<<<<<><><<<<<<><<<<<<<>>><ccccccRR",  // U32 4e9
        "><<<><>><<<><<<<<<=<<<<=<<><<<<<<<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccccccRR",  // S -1.5
        ">>><><>><<<><<><<<>=><<==<>><><<>>>><<<<<<<<><<<<<<<<><<<<<<<>><<ccccccRR",  // S 2.5
        ">><<><>><<<><<<<<<><=<<=<<><<=<<<<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccccccRR",  // D -1e-5
        ">>><><>>=<<><<><<<>>>=<=>>>><><<>>>><<<<<<<<><><<<<<<><<<<<<<>>><ccccccRR",  // D 5
        ">>>>>>>>>>>>>>>>>>>>>>==>>>vvvvvv>>><<<<<<<<><<<<<<<<><<<<<<<>><<ccccccRR",  // D 1e300
        "===========================vvvvvv==>>>>>>>>>>>>>><>>>>>>><<<<>>>>ccccccRR",  // D NaN
        ">>><><>><<<><<><<<>=><<==<>><><<>>>><<<<<<<<><<<<<<<<><<<<<<<>><<ccccccRR",  // E 2.5
        ">>><><>><<<><<><<<>>><<=>=>cccccccc><<<<<<<<><><<<<<<><<<<<<<>>><ccccccRR",  // Cy 3.25
        "><<<><><<<<><<<<<<<<<<<=<<=cccccccc><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccccccRR",  // Cy -7
        ">>><><>><<<vvv><<v><><vv<cc=<>><>ccvvvvvvvvvvv<vvvvvvvvvvvvvvvvvvccccccRR",  // Dt 1
        ">>>>>>>>>><vvv>>>v>>>>vv>cc>=>><>ccvvvvvvvvvvv=vvvvvvvvvvvvvvvvvvccccccRR",  // Dt M7
        ">>=<><>><<<vvv=<<v><=<vv<cc<<=<<<ccvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvccccccRR",  // Tm 0
        ">>>>>>>>>><vvv>>>v>>>>vv>cc<<>=<<ccvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvccccccRR",  // Tm noon
        ">>>>>>>>>><vvv>>>v>>>>vv>cc>>>>=>ccvvvvvvvvvvv>vvvvvvvvvvvvvvvvvvccccccRR",  // DT M7+1s
        ">>=<><>><<<vvv=<<v><><vv<cc<<>><=ccvvvvvvvvvvv<vvvvvvvvvvvvvvvvvvccccccRR",  // DT 0
        ">>=<><>><<<><<=<<<><><<=<cccccccc=<>>>>>>>>>>>><<<>>>>>>><<<<>>><ccccccRR",  // L 0
        ">>><><>><<<><<><<<><><<=<cccccccc>=>>>>>>>>>>>>>><>>>>>>>>><<>>>>ccccccRR",  // L 1
        "<<<<<<<<<<<<<<<<<<<<<<<<<<<vvvvvv<<=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<cccRR",  // V ''
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>=<<<<<<<>>><<<=<=><<<<<<<>>><=<<cccRR",  // V abc
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>=<<<<<<>>><<<><>>=<<<<<<>>><><<cccRR",  // V ABC
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>>=<<<<<>>><<<>>>>><<<<<<>>><><=cccRR",  // V abd
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>>>=<><<>>><<<>>>>>=<<<<<>>><><>cccRR",  // V cafe'
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>>>>=><<>>><<<>>>>>>=<<<<>>><><>cccRR",  // V CAFE'
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>>><<=<<>>><<<>>>>><<<<<<>>><><>cccRR",  // V cafe
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>>>>>>=<>>><<<>>>>>>><<<<>>><><>cccRR",  // V co-op
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>>>>>>>=>>><<<>>>>>>><<<<>>><><>cccRR",  // V coop
        ">>><><>><=<><<><<<><><<<<<>vvvvvv<<><<<<<<<<=<<<<<<<<><<<<<<<>=<<<<<cccRR",  // V 10
        ">>>>>>>>>>>>><>>>>>>>>><>>>vvvvvv<<><<<<<<<<>=><<<<<<><<<<<<<>>><<<<cccRR",  // V 9
        ">>>>><>><><>><><<<>>><><><>>=vv<><<><<<<<<<<><=<<<<<<><<<<<<<>>=<<<<cccRR",  // V date
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv><>>>>>>>>>>>>=><>>>>>>><<<<>>>>>>>cccRR",  // V Hotel
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv><>>>>>>>>>>>><=<>>>>>>><<<<>>><><>cccRR",  // V hot
        ">>>>>>>>>>>>>>>>>>>>>>>>>>>vvvvvv>>>>>>>>>>>>>>>>=>>>>>>>>>=<>>>>>>>cccRR",  // V y-umlaut
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>=<<<<<<<>>><<<=<=><<<<<<<>>><=<<cccRR",  // Ch abc
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>><<<<<<>>><<<>=>>><<<<<<>>><><<cccRR",  // Ch ABC
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>=<<<<<<<>>><<<=<=><<<<<<<>>><=<<cccRR",  // WCh abc
        "<<<<<<<<<<<<<<<<<<<<<<<<<<<vvvvvv<<=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<cccRR",  // WV ''
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>=<<<<<<>>><<<><>>=<<<<<<>>><><<cccRR",  // WV ABC
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>>>=<><<>>><<<>>>>>=<<<<<>>><><>cccRR",  // WV cafe'
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv<<>>>>>=><<>>><<<>>>>>>=<<<<>>><><>cccRR",  // WV CAFE'
        ">>>>>>>>>>>>>>>>>>>>>>>>>>>vvvvvv><>>>>>>>>>>>>>><>>>>>>>=><<>>>>>>>cccRR",  // WV sharp-s
        ">>>>>>>>>>>>>>>>>>>>>>>>>>>vvvvvv><>>>>>>>>>>>>>><>>>>>>><=<<>>>>>>>cccRR",  // WV STRASSE
        ">>>>>>>>>>>>>>>>>>>>>>>>>>>vvvvvv>>>>>>>>>>>>>>>>=>>>>>>>>>=<>>>>>>>cccRR",  // WV y-uml
        ">>>>>>>>>>>>>>>>>>>>>>>>>>>vvvvvv>>>>>>>>>>>>>>>>>>>>>>>>>>>=>>>>>>>cccRR",  // WV han
        ">><<><>><<<><<<<<<><><<<<<>vvvvvv<<><<<<<<<<<<<<<<<<<><<<<<<<=<<<<<<cccRR",  // WV clef
        ">>><><>><=<><<><<<><><<<<<>vvvvvv<<><<<<<<<<=<<<<<<<<><<<<<<<>=<<<<<cccRR",  // WV 10
        ">>>>><>><><>><><<<>>><><><>vvvvvv<<><<<<<<<<><=<<<<<<><<<<<<<>>=<<<<cccRR",  // WV date
        ">>>>>>>>>>>>>>>>>>>>>>><>>>vvvvvv><>>>>>>>>>>>><><>>>>>>><<<<>>>=>>>cccRR",  // WV hotel
        "ccccccccccccccccccccccccccccccccccc>=<<<<<<<>>><<<=<=><<<<<<<>>><=<<cccRR",  // CL abc
        "ccccccccccccccccccccccccccccccccccc>>>>>>>>>>>><><>>>>>>><<<<>>><>=>cccRR",  // CL Hot
        "ccccccccccccccccccccccccccccccccccc>>>=<<<<<>>><<<>>>>><<<<<<>>><><=cccRR",  // WCL abd
        "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc=<cRR",  // By a
        "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc>=cRR",  // By b
        "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccoRR",  // Blob
        "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLBB",  // I32 null
        "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLBB",  // V null
    };
    // Case-sensitive comparison of whole values.
    std::vector<TOrderValue> Values = OrderValues();
    ExpectRows(Values, OrderRows(Values, false, -1), Expected);
}

TEST(CompareValues, OrderOfTextsIgnoringCase) {
    // Only text values, compared with case ignored, so "abc", "ABC" and the CLOB "abc" compare
    // equal. The last column is V null, so every other row ends in R.
    const std::vector<std::string> Expected = {
        "=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<R",  // V ''
        ">==<<<<<<>>><<<=<=>=<<<<<<>>><=<<R",  // V abc
        ">==<<<<<<>>><<<=<=>=<<<<<<>>><=<<R",  // V ABC
        ">>>=<<<<<>>><<<>>>>><<<<<<>>><><=R",  // V abd
        ">>>>==><<>>><<<>>>>>==<<<<>>><><>R",  // V cafe'
        ">>>>==><<>>><<<>>>>>==<<<<>>><><>R",  // V CAFE'
        ">>>><<=<<>>><<<>>>>><<<<<<>>><><>R",  // V cafe
        ">>>>>>>=<>>><<<>>>>>>><<<<>>><><>R",  // V co-op
        ">>>>>>>>=>>><<<>>>>>>><<<<>>><><>R",  // V coop
        "><<<<<<<<=<<<<<<<<><<<<<<<>=<<<<<R",  // V 10
        "><<<<<<<<>=><<<<<<><<<<<<<>>><<<<R",  // V 9
        "><<<<<<<<><=<<<<<<><<<<<<<>>=<<<<R",  // V date
        ">>>>>>>>>>>>=><>>>>>>><<<<>>>=>>>R",  // V Hotel
        ">>>>>>>>>>>><=<>>>>>>><<<<>>><>=>R",  // V hot
        ">>>>>>>>>>>>>>=>>>>>>>>>=<>>>>>>>R",  // V y-umlaut
        ">==<<<<<<>>><<<=<=>=<<<<<<>>><=<<R",  // Ch abc
        ">>><<<<<<>>><<<>=>>><<<<<<>>><><<R",  // Ch ABC
        ">==<<<<<<>>><<<=<=>=<<<<<<>>><=<<R",  // WCh abc
        "=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<R",  // WV ''
        ">==<<<<<<>>><<<=<=>=<<<<<<>>><=<<R",  // WV ABC
        ">>>>==><<>>><<<>>>>>==<<<<>>><><>R",  // WV cafe'
        ">>>>==><<>>><<<>>>>>==<<<<>>><><>R",  // WV CAFE'
        ">>>>>>>>>>>>>><>>>>>>>=><<>>>>>>>R",  // WV sharp-s
        ">>>>>>>>>>>>>><>>>>>>><=<<>>>>>>>R",  // WV STRASSE
        ">>>>>>>>>>>>>>=>>>>>>>>>=<>>>>>>>R",  // WV y-uml
        ">>>>>>>>>>>>>>>>>>>>>>>>>=>>>>>>>R",  // WV han
        "><<<<<<<<<<<<<<<<<><<<<<<<=<<<<<<R",  // WV clef
        "><<<<<<<<=<<<<<<<<><<<<<<<>=<<<<<R",  // WV 10
        "><<<<<<<<><=<<<<<<><<<<<<<>>=<<<<R",  // WV date
        ">>>>>>>>>>>>=><>>>>>>><<<<>>>=>>>R",  // WV hotel
        ">==<<<<<<>>><<<=<=>=<<<<<<>>><=<<R",  // CL abc
        ">>>>>>>>>>>><=<>>>>>>><<<<>>><>=>R",  // CL Hot
        ">>>=<<<<<>>><<<>>>>><<<<<<>>><><=R",  // WCL abd
        "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLB",  // V null
    };
    std::vector<TOrderValue> Values = TextOrderValues();
    // Ignoring case, whole values.
    ExpectRows(Values, OrderRows(Values, true, -1), Expected);
}

TEST(CompareValues, OrderOfTextPrefixes) {
    // Only the first three characters count, case-sensitive. For example, "Hotel" equals the CLOB
    // "Hot", and the ANSI and wide forms of "cafe'" equal "cafe", which shares its first three
    // characters.
    const std::vector<std::string> Expected = {
        "=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<R",  // V ''
        ">=<<<<<<<>>><<<=<=><<<<<<<>>><=<<R",  // V abc
        ">>=<<<<<<>>><<<>=>>=<<<<<<>>><><<R",  // V ABC
        ">>>=<<<<<>>><<<>>>>><<<<<<>>><><=R",  // V abd
        ">>>>=<=<<>>><<<>>>>>=<<<<<>>><><>R",  // V cafe'
        ">>>>>=><<>>><<<>>>>>>=<<<<>>><><>R",  // V CAFE'
        ">>>>=<=<<>>><<<>>>>>=<<<<<>>><><>R",  // V cafe
        ">>>>>>>=<>>><<<>>>>>>><<<<>>><><>R",  // V co-op
        ">>>>>>>>=>>><<<>>>>>>><<<<>>><><>R",  // V coop
        "><<<<<<<<=<<<<<<<<><<<<<<<>=<<<<<R",  // V 10
        "><<<<<<<<>=><<<<<<><<<<<<<>>><<<<R",  // V 9
        "><<<<<<<<><=<<<<<<><<<<<<<>>=<<<<R",  // V date
        ">>>>>>>>>>>>=><>>>>>>><<<<>>>>>=>R",  // V Hotel
        ">>>>>>>>>>>><=<>>>>>>><<<<>>>=><>R",  // V hot
        ">>>>>>>>>>>>>>=>>>>>>>>>=<>>>>>>>R",  // V y-umlaut
        ">=<<<<<<<>>><<<=<=><<<<<<<>>><=<<R",  // Ch abc
        ">>=<<<<<<>>><<<>=>>=<<<<<<>>><><<R",  // Ch ABC
        ">=<<<<<<<>>><<<=<=><<<<<<<>>><=<<R",  // WCh abc
        "=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<R",  // WV ''
        ">>=<<<<<<>>><<<>=>>=<<<<<<>>><><<R",  // WV ABC
        ">>>>=<=<<>>><<<>>>>>=<<<<<>>><><>R",  // WV cafe'
        ">>>>>=><<>>><<<>>>>>>=<<<<>>><><>R",  // WV CAFE'
        ">>>>>>>>>>>>>><>>>>>>>=<<<>>>>>>>R",  // WV sharp-s
        ">>>>>>>>>>>>>><>>>>>>>>=<<>>>>>>>R",  // WV STRASSE
        ">>>>>>>>>>>>>>=>>>>>>>>>=<>>>>>>>R",  // WV y-uml
        ">>>>>>>>>>>>>>>>>>>>>>>>>=>>>>>>>R",  // WV han
        "><<<<<<<<<<<<<<<<<><<<<<<<=<<<<<<R",  // WV clef
        "><<<<<<<<=<<<<<<<<><<<<<<<>=<<<<<R",  // WV 10
        "><<<<<<<<><=<<<<<<><<<<<<<>>=<<<<R",  // WV date
        ">>>>>>>>>>>><=<>>>>>>><<<<>>>=><>R",  // WV hotel
        ">=<<<<<<<>>><<<=<=><<<<<<<>>><=<<R",  // CL abc
        ">>>>>>>>>>>>=><>>>>>>><<<<>>>>>=>R",  // CL Hot
        ">>>=<<<<<>>><<<>>>>><<<<<<>>><><=R",  // WCL abd
        "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLB",  // V null
    };
    std::vector<TOrderValue> Values = TextOrderValues();
    // Case-sensitive, three characters.
    ExpectRows(Values, OrderRows(Values, false, 3), Expected);
}

// Typed values compare through the same path; a partial key compares as many characters as
// the right value has.
TEST(CompareValues, OrderOfTypedValues) {
    std::vector<TOrderValue> Values;
    // Keeps the text values and the I32, double and date values, in list order. The blob is left
    // out because typed values are built from bytes with SetData.
    for (TOrderValue& V : OrderValues())
        if (V.Raw.Type != bftBlob && (IsTextValue(V) || V.Raw.Type == bftSignedInt32 ||
                                      V.Raw.Type == bftDouble || V.Raw.Type == bftDate))
            Values.push_back(std::move(V));
    // A null value becomes a variant with a type but no data. A new variant is built for each side
    // of each comparison.
    auto Variant = [](const TOrderValue& V) {
        auto Result = std::make_unique<TSKNVariant>(V.Raw.Type);
        if (!V.Null) Result->SetData(V.Raw.Bytes.data(), V.Raw.Size(), V.Raw.Type, true);
        return Result;
    };
    auto CompareVariants = [&](bool CaseInsensitive, bool PartialKey) {
        return OrderRows(Values, [&](const TOrderValue& L, const TOrderValue& R) {
            // The second argument is false in both runs. The case and partial-key flags come from
            // the lambda's parameters.
            return Variant(L)->Compare(*Variant(R), false, CaseInsensitive, PartialKey);
        });
    };
    // Unlike the raw path, nulls here give ordinary marks: a null sorts below every value and
    // equals the other null, so the null columns read > and the null rows read <.
    const std::vector<std::string> Whole = {
        "=<<<<<<<=<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccc>>",  // I32 min
        ">=<<<<<<=<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccc>>",  // I32 -5
        ">>=<<>=<=><><<<<<<<<><><<<<<<><<<<<<<>>><ccc>>",  // I32 5
        ">>>=<>><=><><<<<<<<<=<<<<<<<<><<<<<<<>=<<ccc>>",  // I32 10
        ">>>>=>><=>>><<<<<<<<><><<<<<<><<<<<<<>>><ccc>>",  // I32 max
        ">><<<=<<=<<><<<<<<<<<<<<<<<<<><<<<<<<<<<<ccc>>",  // D -1e-5
        ">>=<<>=<=><><<<<<<<<><><<<<<<><<<<<<<>>><ccc>>",  // D 5
        ">>>>>>>==vv><<<<<<<<><<<<<<<<><<<<<<<>><<ccc>>",  // D 1e300
        "=========vv>>>>>>>>>>>>>><>>>>>>><<<<>>>>ccc>>",  // D NaN
        ">><<<><vv=<vvvvvvvvvvv<vvvvvvvvvvvvvvvvvvccc>>",  // Dt 1
        ">>>><>>vv>=vvvvvvvvvvv=vvvvvvvvvvvvvvvvvvccc>>",  // Dt M7
        "<<<<<<<<<vv=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<>>",  // V ''
        ">>>>>>>><vv>=<<<<<<<>>><<<=<=><<<<<<<>>><=<<>>",  // V abc
        ">>>>>>>><vv>>=<<<<<<>>><<<><>>=<<<<<<>>><><<>>",  // V ABC
        ">>>>>>>><vv>>>=<<<<<>>><<<>>>>><<<<<<>>><><=>>",  // V abd
        ">>>>>>>><vv>>>>=<><<>>><<<>>>>>=<<<<<>>><><>>>",  // V cafe'
        ">>>>>>>><vv>>>>>=><<>>><<<>>>>>>=<<<<>>><><>>>",  // V CAFE'
        ">>>>>>>><vv>>>><<=<<>>><<<>>>>><<<<<<>>><><>>>",  // V cafe
        ">>>>>>>><vv>>>>>>>=<>>><<<>>>>>>><<<<>>><><>>>",  // V co-op
        ">>>>>>>><vv>>>>>>>>=>>><<<>>>>>>><<<<>>><><>>>",  // V coop
        ">><=<><<<vv><<<<<<<<=<<<<<<<<><<<<<<<>=<<<<<>>",  // V 10
        ">>>>>>>><vv><<<<<<<<>=><<<<<<><<<<<<<>>><<<<>>",  // V 9
        ">><><><><>=><<<<<<<<><=<<<<<<><<<<<<<>>=<<<<>>",  // V date
        ">>>>>>>><vv>>>>>>>>>>>>=><>>>>>>><<<<>>>>>>>>>",  // V Hotel
        ">>>>>>>><vv>>>>>>>>>>>><=<>>>>>>><<<<>>><><>>>",  // V hot
        ">>>>>>>>>vv>>>>>>>>>>>>>>=>>>>>>>>>=<>>>>>>>>>",  // V y-umlaut
        ">>>>>>>><vv>=<<<<<<<>>><<<=<=><<<<<<<>>><=<<>>",  // Ch abc
        ">>>>>>>><vv>>><<<<<<>>><<<>=>>><<<<<<>>><><<>>",  // Ch ABC
        ">>>>>>>><vv>=<<<<<<<>>><<<=<=><<<<<<<>>><=<<>>",  // WCh abc
        "<<<<<<<<<vv=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<>>",  // WV ''
        ">>>>>>>><vv>>=<<<<<<>>><<<><>>=<<<<<<>>><><<>>",  // WV ABC
        ">>>>>>>><vv>>>>=<><<>>><<<>>>>>=<<<<<>>><><>>>",  // WV cafe'
        ">>>>>>>><vv>>>>>=><<>>><<<>>>>>>=<<<<>>><><>>>",  // WV CAFE'
        ">>>>>>>>>vv>>>>>>>>>>>>>><>>>>>>>=><<>>>>>>>>>",  // WV sharp-s
        ">>>>>>>>>vv>>>>>>>>>>>>>><>>>>>>><=<<>>>>>>>>>",  // WV STRASSE
        ">>>>>>>>>vv>>>>>>>>>>>>>>=>>>>>>>>>=<>>>>>>>>>",  // WV y-uml
        ">>>>>>>>>vv>>>>>>>>>>>>>>>>>>>>>>>>>=>>>>>>>>>",  // WV han
        ">><<<><<<vv><<<<<<<<<<<<<<<<<><<<<<<<=<<<<<<>>",  // WV clef
        ">><=<><<<vv><<<<<<<<=<<<<<<<<><<<<<<<>=<<<<<>>",  // WV 10
        ">><><><><vv><<<<<<<<><=<<<<<<><<<<<<<>>=<<<<>>",  // WV date
        ">>>>>>>><vv>>>>>>>>>>>><><>>>>>>><<<<>>>=>>>>>",  // WV hotel
        "ccccccccccc>=<<<<<<<>>><<<=<=><<<<<<<>>><=<<>>",  // CL abc
        "ccccccccccc>>>>>>>>>>>><><>>>>>>><<<<>>><>=>>>",  // CL Hot
        "ccccccccccc>>>=<<<<<>>><<<>>>>><<<<<<>>><><=>>",  // WCL abd
        "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<==",  // I32 null
        "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<==",  // V null
    };
    // With a partial key, the right value's length sets how many characters count. V '' has none,
    // so its column is '=' in every row that has no error. "abc" and "ABC" become equal because
    // case is ignored.
    const std::vector<std::string> PartialIgnoringCase = {
        "=<<<<<<<=<<=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<ccc>>",  // I32 min
        ">=<<<<<<=<<=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<ccc>>",  // I32 -5
        ">>=<<>=<=><=<<<<<<<<><><<<<<<=<<<<<<<>>><ccc>>",  // I32 5
        ">>>=<>><=><=<<<<<<<<=<<<<<<<<=<<<<<<<>=<<ccc>>",  // I32 10
        ">>>>=>><=>>=<<<<<<<<><><<<<<<=<<<<<<<>>><ccc>>",  // I32 max
        ">><<<=<<=<<=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<ccc>>",  // D -1e-5
        ">>=<<>=<=><=<<<<<<<<><><<<<<<=<<<<<<<>>><ccc>>",  // D 5
        ">>>>>>>==vv=<<<<<<<<><<<<<<<<=<<<<<<<>><<ccc>>",  // D 1e300
        "=========vv=>>>>>>>>>>>>><>>>=>>><<<<>>>>ccc>>",  // D NaN
        ">><<<><vv=<vvvvvvvvvvv<vvvvvvvvvvvvvvvvvvccc>>",  // Dt 1
        ">>>><>>vv>=vvvvvvvvvvv=vvvvvvvvvvvvvvvvvvccc>>",  // Dt M7
        "<<<<<<<<<vv=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<>>",  // V ''
        ">>>>>>>><vv===<<<<<<>>><<<=<===<<<<<<>>><=<<>>",  // V abc
        ">>>>>>>><vv===<<<<<<>>><<<=<===<<<<<<>>><=<<>>",  // V ABC
        ">>>>>>>><vv=>>=<<<<<>>><<<>>>=><<<<<<>>><><=>>",  // V abd
        ">>>>>>>><vv=>>>==><<>>><<<>>>=>==<<<<>>><><>>>",  // V cafe'
        ">>>>>>>><vv=>>>==><<>>><<<>>>=>==<<<<>>><><>>>",  // V CAFE'
        ">>>>>>>><vv=>>><<=<<>>><<<>>>=><<<<<<>>><><>>>",  // V cafe
        ">>>>>>>><vv=>>>>>>=<>>><<<>>>=>>><<<<>>><><>>>",  // V co-op
        ">>>>>>>><vv=>>>>>>>=>>><<<>>>=>>><<<<>>><><>>>",  // V coop
        ">><=<><<<vv=<<<<<<<<=<<<<<<<<=<<<<<<<>=<<<<<>>",  // V 10
        ">>>>>>>><vv=<<<<<<<<>=><<<<<<=<<<<<<<>>><<<<>>",  // V 9
        ">><><><><>==<<<<<<<<><=<<<<<<=<<<<<<<>>=<<<<>>",  // V date
        ">>>>>>>><vv=>>>>>>>>>>>==<>>>=>>><<<<>>>=>>>>>",  // V Hotel
        ">>>>>>>><vv=>>>>>>>>>>><=<>>>=>>><<<<>>><>=>>>",  // V hot
        ">>>>>>>>>vv=>>>>>>>>>>>>>=>>>=>>>>>=<>>>>>>>>>",  // V y-umlaut
        ">>>>>>>><vv===<<<<<<>>><<<=<===<<<<<<>>><=<<>>",  // Ch abc
        ">>>>>>>><vv===<<<<<<>>><<<=====<<<<<<>>><><<>>",  // Ch ABC
        ">>>>>>>><vv===<<<<<<>>><<<=<===<<<<<<>>><=<<>>",  // WCh abc
        "<<<<<<<<<vv=<<<<<<<<<<<<<<<<<=<<<<<<<<<<<<<<>>",  // WV ''
        ">>>>>>>><vv===<<<<<<>>><<<=<===<<<<<<>>><=<<>>",  // WV ABC
        ">>>>>>>><vv=>>>==><<>>><<<>>>=>==<<<<>>><><>>>",  // WV cafe'
        ">>>>>>>><vv=>>>==><<>>><<<>>>=>==<<<<>>><><>>>",  // WV CAFE'
        ">>>>>>>>>vv=>>>>>>>>>>>>><>>>=>>>=><<>>>>>>>>>",  // WV sharp-s
        ">>>>>>>>>vv=>>>>>>>>>>>>><>>>=>>><=<<>>>>>>>>>",  // WV STRASSE
        ">>>>>>>>>vv=>>>>>>>>>>>>>=>>>=>>>>>=<>>>>>>>>>",  // WV y-uml
        ">>>>>>>>>vv=>>>>>>>>>>>>>>>>>=>>>>>>=>>>>>>>>>",  // WV han
        ">><<<><<<vv=<<<<<<<<<><<<><<<=<<<<<><=<<<<<<>>",  // WV clef
        ">><=<><<<vv=<<<<<<<<=<<<<<<<<=<<<<<<<>=<<<<<>>",  // WV 10
        ">><><><><vv=<<<<<<<<><=<<<<<<=<<<<<<<>>=<<<<>>",  // WV date
        ">>>>>>>><vv=>>>>>>>>>>>==<>>>=>>><<<<>>>=>>>>>",  // WV hotel
        "ccccccccccc===<<<<<<>>><<<=<===<<<<<<>>><=<<>>",  // CL abc
        "ccccccccccc=>>>>>>>>>>><=<>>>=>>><<<<>>><>=>>>",  // CL Hot
        "ccccccccccc=>>=<<<<<>>><<<>>>=><<<<<<>>><><=>>",  // WCL abd
        "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<==",  // I32 null
        "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<==",  // V null
    };
    // Case-sensitive, whole values.
    ExpectRows(Values, CompareVariants(false, false), Whole);
    // Ignoring case, partial key.
    ExpectRows(Values, CompareVariants(true, true), PartialIgnoringCase);
}

// ---- Comparisons allocate nothing ---------------------------------------------------------

namespace {

// Heap requests made by this thread through operator new while counting is on.
thread_local bool CountingNew = false;
// Reset by each TNoAllocationScope and read after the scope ends. Being thread_local, it counts
// only this thread's requests.
thread_local int64_t NewCalls = 0;

}  // namespace

// Replaces the global operator new for the whole test binary. A zero-byte request asks malloc for
// one byte so that a usable block comes back, and failure throws std::bad_alloc as operator new
// must.
void* operator new(size_t Size) {
    if (CountingNew) ++NewCalls;
    if (void* Block = std::malloc(Size ? Size : 1)) return Block;
    throw std::bad_alloc();
}
// The compiler sees the replaced pair together and warns of a mismatch that is none: both
// sides are malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* Block) noexcept { std::free(Block); }
// The sized form also goes to free, so every block from the replaced operator new is released the
// same way.
void operator delete(void* Block, size_t) noexcept { std::free(Block); }
#pragma GCC diagnostic pop

namespace {

// While it lives, the engine's memory manager is one that refuses every request of more than
// one byte, and operator new calls are counted.
class TNoAllocationScope {
public:
    // The counter is reset before counting is switched on. The refusing manager is installed from
    // the start of the scope.
    TNoAllocationScope() : FSaved(GlobalMemoryManager) {
        GlobalMemoryManager = &FRefusing;
        NewCalls = 0;
        CountingNew = true;
    }
    // Counting stops before the saved manager returns, so nothing after the scope is counted.
    ~TNoAllocationScope() {
        CountingNew = false;
        GlobalMemoryManager = FSaved;
    }
    // A copy would restore the saved manager a second time.
    TNoAllocationScope(const TNoAllocationScope&) = delete;
    TNoAllocationScope& operator=(const TNoAllocationScope&) = delete;

private:
    // A member, so it lives exactly as long as the scope that installs it.
    TSKNMemoryManager FRefusing{1};
    TSKNMemoryManager* FSaved;
};

}  // namespace

// Runs each pair a thousand times with the engine's manager refusing blocks and operator new
// counted. The comparison must raise no error, return the same result each round, and call
// operator new zero times.
TEST(CompareValues, ComparisonsAllocateNothing) {
    struct TPair {
        TRaw Left, Right;
        bool CaseInsensitive;
        int32_t PartialLength;
    };
    // Covers integers of mixed width and sign, floats against integers, currency, dates and
    // date-times, times, logicals, and ANSI and wide texts with accents, compared case-sensitive,
    // ignoring case, and by prefix.
    const std::vector<TPair> Pairs = {
        {Int(bftSignedInt32, 5), Int(bftSignedInt32, -5), false, -1},
        {Int(bftSignedInt8, -1), Int(bftUnsignedInt32, 4000000000), false, -1},
        {Int(bftSignedInt64, 7), Int(bftSignedInt64, 7), false, -1},
        {Int(bftSignedInt32, 2), Float(bftDouble, 2.5), false, -1},
        {Float(bftSingle, 1.5), Float(bftDouble, 1.5), false, -1},
        {Int(bftUnsignedInt16, 3), Float(bftExtended, 2.5L), false, -1},
        {Float(bftCurrency, 2), Int(bftSignedInt8, 3), false, -1},
        {Date(March7), Moment(March7, 1), false, -1},
        {Moment(5, 10), Moment(5, 9), false, -1},
        {Time(10), Time(20), false, -1},
        {Logical(1), Int(bftSignedInt8, 1), false, -1},
        {Ansi("Guest Lef\xE8vre 00017"), Ansi("Guest Lef\xE8vre 00018"), false, -1},
        {Ansi("guest lefevre 00017"), Ansi("GUEST LEFEVRE 00017"), true, -1},
        {Ansi("Hotel"), Ansi("hot"), true, 3},
        {Wide(u"Guest Lef\u00E8vre 00017"), Wide(u"Guest Lef\u00E8vre 00018"), false, -1},
        {Wide(u"caf\u00E9"), Wide(u"CAF\u00C9"), true, -1},
    };
    // Each kind once first: a thread sets up its own collators on its first text comparison.
    std::vector<TSKNCompareResult> Expected;
    // These results are also the reference that every counted round must match.
    for (const TPair& P : Pairs)
        Expected.push_back(Compare(P.Left, P.Right, P.CaseInsensitive, P.PartialLength));
    for (size_t k = 0; k < Pairs.size(); ++k) {
        const TPair& P = Pairs[k];
        // Captured by reference and combined with &= so that a single differing round makes it
        // false.
        bool SameResults = true;
        // Made before counting starts: the function object takes a block of its own.
        const std::function<void()> Rounds = [&] {
            for (int Round = 0; Round < 1000; ++Round)
                SameResults &=
                    Compare(P.Left, P.Right, P.CaseInsensitive, P.PartialLength) == Expected[k];
        };
        int32_t Error = 0;  // 30004 when the memory manager was asked for a block
        {
            // The block limits the scope to the Rounds call, so the checks below run with counting
            // off and the usual manager in place.
            TNoAllocationScope NoAllocation;
            Error = CodeOf(Rounds);
        }
        EXPECT_EQ(Error, 0) << "pair " << k;
        EXPECT_TRUE(SameResults) << "pair " << k;
        // Any operator new call while counting is on fails the pair, even if the block was freed
        // again.
        EXPECT_EQ(NewCalls, 0) << "pair " << k;
    }
}
