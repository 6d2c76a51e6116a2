// The engine's type codes, the SQL type table, engine dates and times, SQL literals and LIKE.

#include "engine/storage/core/data_types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/like_matcher.h"
#include "engine/storage/core/memory.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

// Lookups scan this table top to bottom and stop at the first match, so row order decides the
// answer wherever a type appears in several rows. For example, aftDouble is named "FLOAT" and maps
// to ftFloat rather than ftBCD, yet ftBCD still finds the second FLOAT row and so gives aftDouble.
// Likewise bftSignedInt32 maps back to aftInteger rather than aftAutoInc, and bftChar to aftChar
// rather than aftGuid. Reordering or inserting rows can change these answers.
const TSQLFieldType SQLFieldTypes[SQLFieldTypeCount] = {
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftVarchar, ftString},
    {"VARCHAR", aftString, bftVarchar, ftString},
    {"VARCHAR2", aftString, bftVarchar, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, ftFloat},
    {"FLOAT", aftDouble, bftDouble, ftBCD},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftDouble, bftDouble, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, ftOraBlob},
    {"BLOB", aftBlob, bftBlob, ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftClob, ftMemo},
    {"CLOB", aftMemo, bftClob, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, ftWideMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, ftWideMemo},
    {"GUID", aftGuid, bftChar, ftGuid},
};

// Date goes at offset 0 and Time at offset 4. The unsigned cast keeps the two's-complement bits,
// so a negative value such as SKNEmptyDate is stored as its bit pattern.
void EncodeSKNDateTime(void* Dest, const TSKNDateTime& Value) {
    auto* p = static_cast<uint8_t*>(Dest);
    EncodeFixed32(p, static_cast<uint32_t>(Value.Date));
    EncodeFixed32(p + 4, static_cast<uint32_t>(Value.Time));
}

// Reads the fields back in the same order EncodeSKNDateTime wrote them: Date from the first four
// bytes, Time from the next four.
TSKNDateTime DecodeSKNDateTime(const void* Source) {
    const auto* p = static_cast<const uint8_t*>(Source);
    return TSKNDateTime{DecodeInt32(p), DecodeInt32(p + 4)};
}

// ---- Lookups in the SQL type table -------------------------------------------------------

namespace {

// A linear scan in table order, returning the first row the predicate accepts, or nullptr when
// none does. Each call costs a walk over the table.
template <typename TPredicate>
const TSQLFieldType* FindRow(TPredicate Matches) {
    for (const TSQLFieldType& Row : SQLFieldTypes)
        if (Matches(Row)) return &Row;
    return nullptr;
}

}  // namespace

TSKNBaseFieldType AdvancedToBaseFieldType(TSKNAdvancedFieldType DataType) {
    const TSQLFieldType* Row =
        FindRow([&](const TSQLFieldType& R) { return R.AdvancedFieldType == DataType; });
    return Row ? Row->BaseFieldType : bftUnknown;
}

// The first row with the storage type supplies the column type. bftSignedInt32 gives aftInteger,
// and bftDateTime gives aftDateTime because DATETIME precedes TIMESTAMP.
TSKNAdvancedFieldType BaseToAdvancedFieldType(TSKNBaseFieldType DataType) {
    const TSQLFieldType* Row =
        FindRow([&](const TSQLFieldType& R) { return R.BaseFieldType == DataType; });
    return Row ? Row->AdvancedFieldType : aftUnknown;
}

// Unlike the other lookups, a field type with no row throws; the message carries the field type's
// number. For example, ftGraphic gives aftGraphic and ftBCD gives aftDouble.
TSKNAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType FieldType) {
    const TSQLFieldType* Row =
        FindRow([&](const TSQLFieldType& R) { return R.FieldType == FieldType; });
    if (!Row)
        throw ESKNException(ecPlatformFieldTypeUnknown, "Unknown DataType: '%s'",
                            {std::to_string(static_cast<int>(FieldType))});
    return Row->AdvancedFieldType;
}

TSKNBaseFieldType FieldTypeToBaseFieldType(TFieldType FieldType) {
    // The two lookups answered once for every field type: the first row of the field type,
    // then the base type of the first row of its column type; -1 for a field type without a
    // row, which the lookup refuses as it always did.
    static const std::array<int32_t, 256> Bases = [] {
        // Built once, on the first call. The function-local static is initialised thread-safely
        // and is only read afterwards.
        std::array<int32_t, 256> Made{};
        Made.fill(-1);
        // All 256 byte values are tried, including ones that name no field type; these find no row
        // and stay -1. For example, ftBCD finds the second FLOAT row (aftDouble), whose first row
        // carries bftDouble.
        for (size_t i = 0; i < Made.size(); ++i) {
            const auto Type = static_cast<TFieldType>(i);
            const TSQLFieldType* Row =
                FindRow([&](const TSQLFieldType& R) { return R.FieldType == Type; });
            // Going through AdvancedToBaseFieldType rather than Row->BaseFieldType keeps the
            // cached answer equal to the two-step lookup, even where a later row of the same
            // column type carries a different base type.
            if (Row) Made[i] = AdvancedToBaseFieldType(Row->AdvancedFieldType);
        }
        return Made;
    }();
    const int32_t Base = Bases[static_cast<uint8_t>(FieldType)];
    // A -1 entry repeats the full lookup, which throws for a field type without a row. The cached
    // path therefore raises exactly the error the uncached one would.
    if (Base < 0) return AdvancedToBaseFieldType(FieldTypeToAdvancedFieldType(FieldType));
    return static_cast<TSKNBaseFieldType>(Base);
}

// aftDouble gives ftFloat from the first FLOAT row, never ftBCD. aftBlob gives ftBlob, not the OLE
// or Oracle variants further down.
TFieldType AdvancedFieldTypeToFieldType(TSKNAdvancedFieldType DataType) {
    const TSQLFieldType* Row =
        FindRow([&](const TSQLFieldType& R) { return R.AdvancedFieldType == DataType; });
    return Row ? Row->FieldType : ftUnknown;
}

// The name of the first row. aftDouble yields "FLOAT" and aftLargeint yields "LARGEINT", not the
// later aliases.
std::string AdvancedFieldTypeName(TSKNAdvancedFieldType DataType) {
    const TSQLFieldType* Row =
        FindRow([&](const TSQLFieldType& R) { return R.AdvancedFieldType == DataType; });
    return Row ? Row->SqlName : "Unknown";
}

// bftSignedInt32 yields "INTEGER" and bftClob yields "MEMO". GetBaseFieldTypeDataSize puts this
// name in its error message.
std::string BaseFieldTypeName(TSKNBaseFieldType DataType) {
    const TSQLFieldType* Row =
        FindRow([&](const TSQLFieldType& R) { return R.BaseFieldType == DataType; });
    return Row ? Row->SqlName : "Unknown";
}

// ---- Predicates --------------------------------------------------------------------------

bool IsBlobBaseFieldType(TSKNBaseFieldType DataType) {
    return DataType == bftBlob || DataType == bftClob || DataType == bftWideClob;
}

// aftGuid is not a blob; it counts as a string column below and is stored as bftChar.
bool IsBlobAdvancedFieldType(TSKNAdvancedFieldType DataType) {
    return DataType == aftBlob || DataType == aftGraphic || DataType == aftMemo ||
           DataType == aftFormattedMemo || DataType == aftWideMemo;
}

bool IsStringBaseFieldType(TSKNBaseFieldType DataType) {
    return DataType == bftChar || DataType == bftWideChar || DataType == bftVarchar ||
           DataType == bftWideVarchar;
}

bool IsStringAdvancedFieldType(TSKNAdvancedFieldType DataType) {
    return DataType == aftChar || DataType == aftString || DataType == aftWideChar ||
           DataType == aftWideString || DataType == aftGuid;
}

bool IsWideStringBaseFieldType(TSKNBaseFieldType DataType) {
    return DataType == bftWideChar || DataType == bftWideVarchar;
}

bool IsWideStringAdvancedFieldType(TSKNAdvancedFieldType DataType) {
    return DataType == aftWideChar || DataType == aftWideString;
}

bool IsBytesAdvancedFieldType(TSKNAdvancedFieldType DataType) {
    return DataType == aftBytes || DataType == aftVarBytes;
}

bool IsAutoincAdvancedFieldType(TSKNAdvancedFieldType DataType) {
    // Relies on the eight auto-increment codes being contiguous, 12 to 19; a new code outside that
    // span would not be counted.
    return DataType >= aftAutoInc && DataType <= aftAutoIncCardinal;
}

bool IsNumericBaseFieldType(TSKNBaseFieldType DataType) {
    // The span 5 to 14 covers every integer, unsigned and floating type, and currency is added
    // separately. Dates (15 to 17) and bftLogical fall outside it.
    return (DataType >= bftSignedInt8 && DataType <= bftExtended) || DataType == bftCurrency;
}

bool IsNumericAdvancedFieldType(TSKNAdvancedFieldType DataType) {
    // Decided by the storage type of the column type's first row. aftAutoInc maps to
    // bftSignedInt32 and is numeric; aftBoolean maps to bftLogical and is not.
    return IsNumericBaseFieldType(AdvancedToBaseFieldType(DataType));
}

bool IsDateTimeBaseFieldType(TSKNBaseFieldType DataType) {
    return DataType == bftDate || DataType == bftTime || DataType == bftDateTime;
}

bool IsDateTimeAdvancedFieldType(TSKNAdvancedFieldType DataType) {
    // aftTimeStamp counts as a date-time because its row stores bftDateTime.
    return IsDateTimeBaseFieldType(AdvancedToBaseFieldType(DataType));
}

// These are the column types whose definition carries a declared length, which
// GetBaseFieldTypeDataSize turns into a byte count.
bool IsSizedAdvancedFieldType(TSKNAdvancedFieldType DataType) {
    return DataType == aftChar || DataType == aftString || DataType == aftWideChar ||
           DataType == aftWideString || DataType == aftBytes || DataType == aftVarBytes;
}

bool IsCastableAdvancedFieldType(TSKNAdvancedFieldType DataType) {
    // The span aftChar to aftTimeStamp (1 to 28) covers texts, integers, auto-increments, floats,
    // boolean, currency and dates. Bytes, blob, graphic and GUID columns are excluded.
    return (DataType >= aftChar && DataType <= aftTimeStamp) || DataType == aftMemo ||
           DataType == aftFormattedMemo || DataType == aftWideMemo;
}

// Dates and times share the signed 32-bit image, so range checks treat a day or millisecond count
// like an INTEGER. The images are static, so the returned pointers stay valid for the whole run.
const TSKNIntegerImage* IntegerImageOf(TSKNBaseFieldType Type) {
    static constexpr TSKNIntegerImage Int8{1, INT8_MIN, INT8_MAX}, Int16{2, INT16_MIN, INT16_MAX},
        Int32{4, INT32_MIN, INT32_MAX}, Int64{8, INT64_MIN, INT64_MAX}, UInt8{1, 0, UINT8_MAX},
        UInt16{2, 0, UINT16_MAX}, UInt32{4, 0, UINT32_MAX};
    switch (Type) {
        case bftSignedInt8:
            return &Int8;
        case bftSignedInt16:
            return &Int16;
        case bftSignedInt32:
        case bftDate:
        case bftTime:
            return &Int32;
        case bftSignedInt64:
            return &Int64;
        case bftUnsignedInt8:
            return &UInt8;
        case bftUnsignedInt16:
            return &UInt16;
        case bftUnsignedInt32:
            return &UInt32;
        default:
            return nullptr;
    }
}

// ---- Sizes and value buffers -------------------------------------------------------------

int32_t GetBaseFieldTypeDataSize(TSKNBaseFieldType DataType, int32_t Size) {
    // Integer, date and time widths come from their images, so the two places cannot disagree.
    if (const TSKNIntegerImage* Image = IntegerImageOf(DataType)) return Image->Size;
    switch (DataType) {
        case bftChar:
        case bftVarchar:
        case bftBytes:
        case bftVarBytes:
            // One extra byte for the terminator; a column declared 20 long takes 21 bytes.
            return Size + 1;
        case bftWideChar:
        case bftWideVarchar:
            // Two bytes per UTF-16 unit plus a two-byte terminator; a length of 20 takes 42 bytes.
            return (Size + 1) * 2;
        case bftLogical:
            return 2;
        case bftSingle:
            return 4;
        case bftDouble:
        case bftDateTime:
        case bftCurrency:
            return 8;
        case bftExtended:
        case bftBlob:
        case bftClob:
        case bftWideClob:
            // Blob, memo and wide-memo columns each take 10 bytes in the record, whatever the
            // length of their content.
            return 10;
        default:
            // Reached by bftUnknown and bftBFile, which have no fixed size.
            throw ESKNException(ecDataTypeWithoutSize, "Unknown DataType: '%s'",
                                {BaseFieldTypeName(DataType)});
    }
}

// Size becomes the text length plus one, so "abc" gives 4 bytes: a, b, c and zero. The copy is
// skipped for empty text because an empty view's data pointer may be null, and memcpy must not
// receive null even for zero bytes.
void* CopyAnsiTextToNewBuffer(std::string_view Text, int32_t& Size) {
    Size = GetBaseFieldTypeDataSize(bftVarchar, static_cast<int32_t>(Text.size()));
    auto* Buffer = static_cast<char*>(GlobalMemoryManager->GetMem(Size));
    if (!Text.empty()) std::memcpy(Buffer, Text.data(), Text.size());
    Buffer[Text.size()] = '\0';
    return Buffer;
}

// Each UTF-16 unit is written as two bytes through EncodeFixed16, followed by a zero unit. "ab"
// gives Size 6.
void* CopyWideTextToNewBuffer(std::u16string_view Text, int32_t& Size) {
    Size = GetBaseFieldTypeDataSize(bftWideVarchar, static_cast<int32_t>(Text.size()));
    auto* Buffer = static_cast<uint8_t*>(GlobalMemoryManager->GetMem(Size));
    for (size_t k = 0; k < Text.size(); ++k) EncodeFixed16(Buffer + 2 * k, Text[k]);
    EncodeFixed16(Buffer + 2 * Text.size(), 0);
    return Buffer;
}

// For text types the length comes from scanning Value up to its terminator, not from a declared
// column length, so Size fits the actual text.
void CopyValueToNewBuffer(TSKNBaseFieldType DataType, const void* Value, void*& Buffer,
                          int32_t& Size) {
    if (IsWideStringBaseFieldType(DataType)) {
        Buffer =
            CopyWideTextToNewBuffer(std::u16string_view(static_cast<const char16_t*>(Value)), Size);
    } else if (IsStringBaseFieldType(DataType)) {
        Buffer = CopyAnsiTextToNewBuffer(std::string_view(static_cast<const char*>(Value)), Size);
    } else {
        // The declared length passed is 0. bftDouble copies 8 bytes, bftDate copies 4 and
        // bftLogical copies 2.
        Size = GetBaseFieldTypeDataSize(DataType, 0);
        Buffer = GlobalMemoryManager->GetMem(Size);
        std::memcpy(Buffer, Value, static_cast<size_t>(Size));
    }
}

// ---- Engine dates and times --------------------------------------------------------------

double SKNDateToDateTime(int32_t Date) { return static_cast<double>(Date) - SKNDateDelta; }

int32_t DateTimeToSKNDate(double Value) {
    // trunc rounds toward zero, so 1.75 gives day 693595 and -0.5 gives 693594, the same day as
    // 0.0.
    double Day = std::trunc(Value) + SKNDateDelta;
    // Written as a negated in-range test so that NaN, which fails every comparison, is refused
    // along with infinities and out-of-range days.
    if (!(Day >= INT32_MIN && Day <= INT32_MAX))
        throw ESKNConvertError(ecDateTimeOutOfRange, "Date-time value out of range");
    return static_cast<int32_t>(Day);
}

double SKNTimeToDateTime(int32_t Time) {
    // 43200000 gives 0.5. A full 86400000 gives 1.0, whose fraction is 0. A negative count keeps
    // its sign: -43200000 gives -0.5.
    double Days = static_cast<double>(Time) / SKNMSecsPerDay;
    return Days - std::trunc(Days);
}

int32_t DateTimeToSKNTime(double Value) {
    // An infinite value is refused first, because its fraction would be inf minus inf, which is
    // NaN.
    if (!std::isfinite(Value))
        throw ESKNConvertError(ecDateTimeOutOfRange, "Date-time value out of range");
    // The fraction is taken in long double, which keeps at least double's precision. 1.5 gives
    // 0.5, and then 43200000 ms; -1.25 gives -0.25, and then -21600000.
    long double Fraction =
        static_cast<long double>(Value) - std::trunc(static_cast<long double>(Value));
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int32_t>(std::nearbyint(Fraction * SKNMSecsPerDay));
}

double SKNDateTimeToDateTime(const TSKNDateTime& Value) {
    // Date 693595 with Time 43200000 gives 1.0 + 0.5 = 1.5. A negative Time lowers the result
    // below the day.
    return SKNDateToDateTime(Value.Date) + SKNTimeToDateTime(Value.Time);
}

TSKNDateTime DateTimeToSKNDateTime(double Value) {
    // The date part is evaluated first, so a NaN or out-of-range value is reported by
    // DateTimeToSKNDate.
    return TSKNDateTime{DateTimeToSKNDate(Value), DateTimeToSKNTime(Value)};
}

// ---- SQL date and time literals ----------------------------------------------------------

namespace {

// Reads exactly Digits digits at Pos; Pos then moves one past the character that ended the
// group (the end of the text counts as that character).
bool ReadDigitGroup(std::string_view Text, int Digits, int& Value, size_t& Pos) {
    size_t Start = Pos;
    Value = 0;
    while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') {
        // Only the first nine digits are accumulated, so an overlong group cannot overflow int.
        // Count still includes every digit, so such a group fails the length check.
        if (Pos - Start < 9) Value = Value * 10 + (Text[Pos] - '0');
        ++Pos;
    }
    size_t Count = Pos - Start;
    // Steps over the separator unconditionally; after a group that ends the text, Pos becomes size
    // + 1.
    ++Pos;
    return Count == static_cast<size_t>(Digits);
}

// Reads the groups in order; the text must end within one character after the last group.
template <size_t N>
bool ReadDigitGroups(std::string_view Text, const int (&Digits)[N], int (&Values)[N]) {
    size_t Pos = 0;
    for (size_t k = 0; k < N; ++k)
        if (!ReadDigitGroup(Text, Digits[k], Values[k], Pos)) return false;
    // Because each group steps one past its end, this passes when the text ends right after the
    // last group or with exactly one more character. "12:34:56" and "12:34:56Z" pass; "12:34:56ZZ"
    // stops at 9 of 10 and fails.
    return Pos >= Text.size();
}

}  // namespace

bool TryParseSQLDate(std::string_view Text, double& Value) {
    int Parts[3];
    // Any non-digit separates groups, so "1234x05y06" has the same shape as "1234-05-06". Only
    // EncodeDate checks the ranges of the parts.
    if (!ReadDigitGroups(Text, {4, 2, 2}, Parts)) return false;
    Value = EncodeDate(Parts[0], Parts[1], Parts[2]);
    return true;
}

bool TryParseSQLTime(std::string_view Text, double& Value) {
    int Parts[3];
    if (!ReadDigitGroups(Text, {2, 2, 2}, Parts)) return false;
    // The literal carries no milliseconds, so 0 is passed.
    Value = EncodeTime(Parts[0], Parts[1], Parts[2], 0);
    return true;
}

bool TryParseSQLDateTime(std::string_view Text, double& Value) {
    int Parts[6];
    if (!ReadDigitGroups(Text, {4, 2, 2, 2, 2, 2}, Parts)) return false;
    Value = ComposeDateTime(EncodeDate(Parts[0], Parts[1], Parts[2]),
                            EncodeTime(Parts[3], Parts[4], Parts[5], 0));
    return true;
}

// ---- LIKE --------------------------------------------------------------------------------

namespace {

bool IsAsciiAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t AsciiLower(char16_t c) {
    // Adding 32 maps 'A'..'Z' onto 'a'..'z'; every other unit is returned unchanged.
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// Two characters (each one or more UTF-16 units) compared by the collation. Plain ASCII
// letters and digits order the same way under the collation as by their codes, which saves
// the collator for most texts.
bool SameCharacters(std::u16string_view Left, std::u16string_view Right, bool CaseInsensitive) {
    // Identical unit sequences match in either case mode without consulting the collator.
    if (Left == Right) return true;
    // Two distinct single ASCII letters or digits match only when case is ignored and their lower
    // forms agree. 'a' and 'A' match only case-insensitively, while '1' and 'a' never match.
    if (Left.size() == 1 && Right.size() == 1 && IsAsciiAlphanumeric(Left[0]) &&
        IsAsciiAlphanumeric(Right[0]))
        return CaseInsensitive && AsciiLower(Left[0]) == AsciiLower(Right[0]);
    // Result starts non-zero so that a failed comparison counts as a mismatch; when
    // TryCompareWideText fails, the whole result is false.
    int Result = 1;
    return TryCompareWideText(Left, Right, CaseInsensitive, Result) && Result == 0;
}

bool SameWideCharacter(char16_t Left, char16_t Right, bool CaseInsensitive) {
    // Each unit is compared on its own, so a lone surrogate half goes to the collator unpaired.
    return SameCharacters(std::u16string_view(&Left, 1), std::u16string_view(&Right, 1),
                          CaseInsensitive);
}

bool SameAnsiCharacter(char Left, char Right, bool CaseInsensitive) {
    if (Left == Right) return true;
    // A single-byte code page widens each byte by the thread's table, without the shared
    // converter and its lock.
    char16_t WideLeft = 0, WideRight = 0;
    // Both bytes must widen through the table; otherwise both go through AnsiToWide and the
    // resulting texts are compared.
    if (TryAnsiByteToWide(Left, WideLeft) && TryAnsiByteToWide(Right, WideRight))
        return SameWideCharacter(WideLeft, WideRight, CaseInsensitive);
    return SameCharacters(AnsiToWide(std::string_view(&Left, 1)),
                          AnsiToWide(std::string_view(&Right, 1)), CaseInsensitive);
}

}  // namespace

// Exposes the same pair rule MatchLikeAnsi uses, so other matchers judge characters identically.
// The pattern byte comes first.
bool LikeSameAnsiCharacter(char PatternChar, char TextChar, bool CaseInsensitive) {
    return SameAnsiCharacter(PatternChar, TextChar, CaseInsensitive);
}

bool LikeSameWideCharacter(char16_t PatternChar, char16_t TextChar, bool CaseInsensitive) {
    return SameWideCharacter(PatternChar, TextChar, CaseInsensitive);
}

bool MatchLikeAnsi(std::string_view Str, std::string_view Pattern, bool HasEscape,
                   bool CaseInsensitive, char EscapeChar) {
    // MatchLikeBy handles %, _ and escapes; this lambda decides only whether a pattern character
    // equals a text character under the requested case mode.
    return MatchLikeBy<char>(Str, Pattern, HasEscape, EscapeChar,
                             [&](char PatternChar, char TextChar) {
                                 return SameAnsiCharacter(PatternChar, TextChar, CaseInsensitive);
                             });
}

bool MatchLikeWide(std::u16string_view Str, std::u16string_view Pattern, bool HasEscape,
                   bool CaseInsensitive, char16_t EscapeChar) {
    // The wide counterpart: each pattern unit and text unit pair is judged by SameWideCharacter.
    return MatchLikeBy<char16_t>(
        Str, Pattern, HasEscape, EscapeChar, [&](char16_t PatternChar, char16_t TextChar) {
            return SameWideCharacter(PatternChar, TextChar, CaseInsensitive);
        });
}

// Both forward to the platform's WideUpperCase and WideLowerCase and return new strings.
std::u16string WideUpperCaseBuffer(std::u16string_view Text) { return WideUpperCase(Text); }
std::u16string WideLowerCaseBuffer(std::u16string_view Text) { return WideLowerCase(Text); }
