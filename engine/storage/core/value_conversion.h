// How the engine's values mix: the storage type in which two values are combined or
// compared (GetResultBaseFieldType), the conversion of a raw value of one storage type into a
// new buffer of another (ConvertValue) and the order of two raw values (CompareValues), which
// is also the order of index keys on disk. A conversion either yields a complete value of the
// target type or raises; a number never silently loses its high bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/memory.h"
#include "platform/os/text.h"

enum TSKNCompareResult : uint8_t {
    cmprEqual = 0,
    cmprLower = 1,
    cmprGreater = 2,
    cmprLeftNull = 3,
    cmprRightNull = 4,
    cmprBothNull = 5
};

// The locale every caller passes to CompareValues: the user's default, which is the engine's
// process-wide collation (see text.h).
inline constexpr int32_t SKNUserDefaultLocale = 0x400;

// The common type of an operation on the two types; bftUnknown when they cannot meet.
// Arithmetic asks with DateTimeFromString false; comparison with true, so that a text met
// with a date, time or date-time is read as one.
TSKNBaseFieldType GetResultBaseFieldType(TSKNBaseFieldType Left, TSKNBaseFieldType Right,
                                         bool DateTimeFromString);
// Left when its base type is the result, else Right when its base type is, else the first
// column type of the result.
TSKNAdvancedFieldType GetResultAdvancedFieldType(TSKNAdvancedFieldType Left,
                                                 TSKNAdvancedFieldType Right,
                                                 bool DateTimeFromString);

// The whole number stored at Data in an integer storage type, an engine date or an engine
// time, read with its own width and signedness.
int64_t DecodeIntegerValue(const void* Data, TSKNBaseFieldType Type);
// Whether Value lies in the range of the type; false for a type that holds no whole number.
bool IntegerFitsType(int64_t Value, TSKNBaseFieldType Type);
// The bytes of Value in the type. REQUIRES: IntegerFitsType(Value, Type).
void EncodeIntegerValue(void* Dest, int64_t Value, TSKNBaseFieldType Type);

// A new buffer of GlobalMemoryManager holding the value at Source as TargetType, its byte
// size in OutSize; the caller frees it. SourceSize is the byte size of the source buffer, -1
// when not known (texts then end at their terminator). 30052 when no conversion exists
// between the types, 30051 when this value cannot be converted (a text that does not read as
// the target, a number outside the target's range); nothing is allocated then.
// REQUIRES: Source != nullptr.
void* ConvertValue(const void* Source, int32_t SourceSize, TSKNBaseFieldType SourceType,
                   int32_t& OutSize, TSKNBaseFieldType TargetType);
void* ConvertValueBuffer(const void* Source, int32_t SourceSize, TSKNBaseFieldType SourceType,
                         TSKNBaseFieldType TargetType);
// ConvertValue into a block that owns the result (its size is the block's size).
TSKNMemoryBlock ConvertToMemoryBlock(const void* Source, int32_t SourceSize,
                                     TSKNBaseFieldType SourceType, TSKNBaseFieldType TargetType);

// Orders two raw values. Nulls first (the null results), then equal types compare directly,
// two integer types by their numeric values, and any other pair in their common type
// (30044 when there is none). PartialLength is -1 for whole texts or the number of characters
// compared from each text. LeftSize and RightSize bound the reads when known (-1 otherwise).
inline TSKNCompareResult CompareValues(const void* Left, const void* Right,
                                       TSKNBaseFieldType LeftType, int32_t Locale,
                                       bool CaseInsensitive, int32_t PartialLength,
                                       bool RightIsNull, bool LeftIsNull,
                                       TSKNBaseFieldType RightType, int32_t LeftSize = -1,
                                       int32_t RightSize = -1);
// CompareValues for every pair but the one it settles inline.
TSKNCompareResult CompareValuesOutOfLine(const void* Left, const void* Right,
                                         TSKNBaseFieldType LeftType, int32_t Locale,
                                         bool CaseInsensitive, int32_t PartialLength,
                                         bool RightIsNull, bool LeftIsNull,
                                         TSKNBaseFieldType RightType, int32_t LeftSize,
                                         int32_t RightSize);
// -1 for lower and left null, 1 for greater and right null, 0 for equal and both null.
int CompareValuesToInteger(const void* Left, const void* Right, TSKNBaseFieldType LeftType,
                           int32_t Locale, bool CaseInsensitive, int32_t PartialLength,
                           bool RightIsNull, bool LeftIsNull, TSKNBaseFieldType RightType,
                           int32_t LeftSize = -1, int32_t RightSize = -1);
// The characters of a stored text before its zero, within Size bytes (-1: not known): bytes
// of an ANSI text, UTF-16 code units of a wide one.
size_t StoredTextLength(const void* Data, int32_t Size, bool Wide);

// CompareValuesToInteger of two non-null values of one text type (bftChar, bftVarchar,
// bftBytes, bftWideChar, bftWideVarchar), each ended by a zero or by its size (-1: not known),
// for callers that have settled nulls and types themselves. Strength Secondary is
// CaseInsensitive, Tertiary its absence; Primary orders by the base letters alone.
int CompareTextValues(const void* Left, int32_t LeftSize, const void* Right, int32_t RightSize,
                      TSKNBaseFieldType Type, TCollationStrength Strength, int32_t PartialLength);

// Two 32-bit whole numbers, dates or times, the keys of most indexes and the constants of most
// filters, are ordered where the comparison is made, without a call.
inline TSKNCompareResult CompareValues(const void* Left, const void* Right,
                                       TSKNBaseFieldType LeftType, int32_t Locale,
                                       bool CaseInsensitive, int32_t PartialLength,
                                       bool RightIsNull, bool LeftIsNull,
                                       TSKNBaseFieldType RightType, int32_t LeftSize,
                                       int32_t RightSize) {
    if (LeftType == RightType && !LeftIsNull && !RightIsNull && Left && Right &&
        (LeftType == bftSignedInt32 || LeftType == bftDate || LeftType == bftTime) &&
        (LeftSize < 0 || LeftSize >= 4) && (RightSize < 0 || RightSize >= 4)) {
        const int32_t L = DecodeInt32(Left), R = DecodeInt32(Right);
        return L < R ? cmprLower : (R < L ? cmprGreater : cmprEqual);
    }
    return CompareValuesOutOfLine(Left, Right, LeftType, Locale, CaseInsensitive, PartialLength,
                                  RightIsNull, LeftIsNull, RightType, LeftSize, RightSize);
}
