// The engine's type codes: the storage type of a value (TSKNBaseFieldType, which fixes its
// byte size, order and conversions) and the column type of a definition
// (TSKNAdvancedFieldType), joined with SQL names and the dataset's field types by the 62-row
// SQL type table; every lookup takes the first matching row. Also the engine's date (day 1 =
// 0001-01-01) and time (milliseconds since midnight) encodings, the SQL date and time
// literals, the LIKE matcher and the wide-text case services. Type numbers never change:
// table metadata stores them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/variant.h"

enum TSKNBaseFieldType : uint8_t {
    bftUnknown = 0,
    bftChar = 1,
    bftWideChar = 2,
    bftVarchar = 3,
    bftWideVarchar = 4,
    bftSignedInt8 = 5,
    bftSignedInt16 = 6,
    bftSignedInt32 = 7,
    bftSignedInt64 = 8,
    bftUnsignedInt8 = 9,
    bftUnsignedInt16 = 10,
    bftUnsignedInt32 = 11,
    bftSingle = 12,
    bftDouble = 13,
    bftExtended = 14,
    bftDate = 15,
    bftTime = 16,
    bftDateTime = 17,
    bftBlob = 18,
    bftClob = 19,
    bftWideClob = 20,
    bftLogical = 21,
    bftCurrency = 22,
    bftBytes = 23,
    bftVarBytes = 24,
    bftBFile = 25
};
inline constexpr int SKNBaseFieldTypeCount = 26;

enum TSKNAdvancedFieldType : uint8_t {
    aftUnknown = 0,
    aftChar = 1,
    aftString = 2,
    aftWideChar = 3,
    aftWideString = 4,
    aftShortint = 5,
    aftSmallint = 6,
    aftInteger = 7,
    aftLargeint = 8,
    aftByte = 9,
    aftWord = 10,
    aftCardinal = 11,
    aftAutoInc = 12,
    aftAutoIncShortint = 13,
    aftAutoIncSmallint = 14,
    aftAutoIncInteger = 15,
    aftAutoIncLargeint = 16,
    aftAutoIncByte = 17,
    aftAutoIncWord = 18,
    aftAutoIncCardinal = 19,
    aftSingle = 20,
    aftDouble = 21,
    aftExtended = 22,
    aftBoolean = 23,
    aftCurrency = 24,
    aftDate = 25,
    aftTime = 26,
    aftDateTime = 27,
    aftTimeStamp = 28,
    aftBytes = 29,
    aftVarBytes = 30,
    aftBlob = 31,
    aftGraphic = 32,
    aftMemo = 33,
    aftFormattedMemo = 34,
    aftWideMemo = 35,
    aftGuid = 36
};
inline constexpr int SKNAdvancedFieldTypeCount = 37;

// A moment in the engine's encodings; 8 bytes in a buffer: Date, then Time, each 32-bit
// signed little-endian.
struct TSKNDateTime {
    int32_t Date = 0;
    int32_t Time = 0;
};
void EncodeSKNDateTime(void* Dest, const TSKNDateTime& Value);
TSKNDateTime DecodeSKNDateTime(const void* Source);

// One row of the SQL type table.
struct TSQLFieldType {
    const char* SqlName;
    TSKNAdvancedFieldType AdvancedFieldType;
    TSKNBaseFieldType BaseFieldType;
    TFieldType FieldType;
};
inline constexpr int SQLFieldTypeCount = 62;
// Rows 1 to 62 at indexes 0 to 61.
extern const TSQLFieldType SQLFieldTypes[SQLFieldTypeCount];

// Lookups (first matching row). FieldTypeToAdvancedFieldType raises 30289 for a field type
// without a row; the others answer the unknown type, ftUnknown or "Unknown".
TSKNBaseFieldType AdvancedToBaseFieldType(TSKNAdvancedFieldType DataType);
TSKNAdvancedFieldType BaseToAdvancedFieldType(TSKNBaseFieldType DataType);
TSKNAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType FieldType);
// The base type of a field type's column type (AdvancedToBaseFieldType of
// FieldTypeToAdvancedFieldType) without searching the table; raises 30289 as that does.
TSKNBaseFieldType FieldTypeToBaseFieldType(TFieldType FieldType);
TFieldType AdvancedFieldTypeToFieldType(TSKNAdvancedFieldType DataType);
std::string AdvancedFieldTypeName(TSKNAdvancedFieldType DataType);
std::string BaseFieldTypeName(TSKNBaseFieldType DataType);

// Type predicates.
bool IsBlobBaseFieldType(TSKNBaseFieldType DataType);
bool IsBlobAdvancedFieldType(TSKNAdvancedFieldType DataType);
bool IsStringBaseFieldType(TSKNBaseFieldType DataType);
bool IsStringAdvancedFieldType(TSKNAdvancedFieldType DataType);
bool IsWideStringBaseFieldType(TSKNBaseFieldType DataType);
bool IsWideStringAdvancedFieldType(TSKNAdvancedFieldType DataType);
bool IsBytesAdvancedFieldType(TSKNAdvancedFieldType DataType);
bool IsAutoincAdvancedFieldType(TSKNAdvancedFieldType DataType);
bool IsNumericBaseFieldType(TSKNBaseFieldType DataType);
bool IsNumericAdvancedFieldType(TSKNAdvancedFieldType DataType);
bool IsDateTimeBaseFieldType(TSKNBaseFieldType DataType);
bool IsDateTimeAdvancedFieldType(TSKNAdvancedFieldType DataType);
bool IsSizedAdvancedFieldType(TSKNAdvancedFieldType DataType);
bool IsCastableAdvancedFieldType(TSKNAdvancedFieldType DataType);
// The signed and unsigned integer storage types (not logical, not dates).
inline bool IsIntegerBaseFieldType(TSKNBaseFieldType DataType) {
    return DataType >= bftSignedInt8 && DataType <= bftUnsignedInt32;
}

// How a type that holds a whole number keeps it: the width of its little-endian image and the
// range it holds. Such types are the integer storage types, and engine dates and times, which
// are 32-bit day and millisecond counts.
struct TSKNIntegerImage {
    int32_t Size;
    int64_t Min;
    int64_t Max;
    bool Signed() const { return Min < 0; }
};
// The image of Type; nullptr for a type that holds no whole number.
const TSKNIntegerImage* IntegerImageOf(TSKNBaseFieldType Type);

// The bytes a value of the type takes in a record or value buffer; Size is the declared
// length of a text or byte column. 30050 for a type without a size.
int32_t GetBaseFieldTypeDataSize(TSKNBaseFieldType DataType, int32_t Size);

// A new buffer of GlobalMemoryManager holding a copy of the value; the caller frees it.
// For the four text types Value is a zero-terminated text (char or char16_t) and Size
// becomes its data size (length + 1 characters); for every other type Size becomes
// GetBaseFieldTypeDataSize(DataType, 0) and that many bytes are copied.
// REQUIRES: Value points at a value of the type.
void CopyValueToNewBuffer(TSKNBaseFieldType DataType, const void* Value, void*& Buffer,
                          int32_t& Size);
// The same for a text given with its length: the characters and a terminating zero.
void* CopyAnsiTextToNewBuffer(std::string_view Text, int32_t& Size);
void* CopyWideTextToNewBuffer(std::u16string_view Text, int32_t& Size);

// Engine dates and times. The platform's date-time day 0 (1899-12-30) is engine day 693594.
inline constexpr int32_t SKNDateDelta = 693594;
inline constexpr int32_t SKNMSecsPerDay = 86400000;
// The engine date that stands for no date in conversions.
inline constexpr int32_t SKNEmptyDate = INT32_MIN;

double SKNDateToDateTime(int32_t Date);
// Trunc(x) + 693594; EConvertError when that is no 32-bit number.
int32_t DateTimeToSKNDate(double Value);
// The fractional part of Time / 86400000.
double SKNTimeToDateTime(int32_t Time);
// Round(Frac(x) * 86400000), halves to even (a fraction that rounds to a whole day gives
// 86400000, a negative date-time a negative time).
int32_t DateTimeToSKNTime(double Value);
double SKNDateTimeToDateTime(const TSKNDateTime& Value);
TSKNDateTime DateTimeToSKNDateTime(double Value);

// SQL literals: digit groups of exactly 4-2-2 (date), 2-2-2 (time), 4-2-2-2-2-2 (date and
// time), each ended by any one non-digit character or the end of the text; one character may
// follow the last group. A text of another shape gives false; a part out of range raises the
// platform's EConvertError.
bool TryParseSQLDate(std::string_view Text, double& Value);
bool TryParseSQLTime(std::string_view Text, double& Value);
bool TryParseSQLDateTime(std::string_view Text, double& Value);

// LIKE: "%" any run of characters (a "%" that is not the pattern's last character needs some
// text left after the run for the rest of the pattern), "_" one character, EscapeChar (when
// HasEscape) makes the next pattern character literal; characters compare by the collation,
// ignoring case when asked.
bool MatchLikeAnsi(std::string_view Str, std::string_view Pattern, bool HasEscape,
                   bool CaseInsensitive, char EscapeChar);
bool MatchLikeWide(std::u16string_view Str, std::u16string_view Pattern, bool HasEscape,
                   bool CaseInsensitive, char16_t EscapeChar);
// Whether a pattern byte matches a text byte as MatchLikeAnsi judges the pair.
bool LikeSameAnsiCharacter(char PatternChar, char TextChar, bool CaseInsensitive);
// Whether a pattern code unit matches a text code unit as MatchLikeWide judges the pair.
bool LikeSameWideCharacter(char16_t PatternChar, char16_t TextChar, bool CaseInsensitive);

// Upper- and lower-cased copies of a wide text (the engine's case services).
std::u16string WideUpperCaseBuffer(std::u16string_view Text);
std::u16string WideLowerCaseBuffer(std::u16string_view Text);
