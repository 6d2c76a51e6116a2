// How the engine's values mix: the storage type in which two values are combined or
// compared (GetResultBaseFieldType), the conversion of a raw value of one storage type into a
// new buffer of another (ConvertValue) and the order of two raw values (CompareValues), which
// is also the order of index keys on disk. A conversion either yields a complete value of the
// target type or raises; a number never silently loses its high bytes.
#pragma once

#include <cstdint>

#include "engine/storage/core/data_types.h"

enum TSKNCompareResult : uint8_t {
    cmprEqual = 0, cmprLower = 1, cmprGreater = 2, cmprLeftNull = 3, cmprRightNull = 4,
    cmprBothNull = 5
};

// Owns one buffer of GlobalMemoryManager, such as a conversion's result, and frees it when it
// goes out of scope (a release error is swallowed there: destructors never throw).
class TSKNValueBuffer {
public:
    TSKNValueBuffer() = default;
    TSKNValueBuffer(void* Data, int32_t Size) : FData(Data), FSize(Size) {}
    ~TSKNValueBuffer();
    TSKNValueBuffer(const TSKNValueBuffer&) = delete;
    TSKNValueBuffer& operator=(const TSKNValueBuffer&) = delete;
    TSKNValueBuffer(TSKNValueBuffer&& Other) noexcept : FData(Other.FData), FSize(Other.FSize) {
        Other.FData = nullptr;
    }
    TSKNValueBuffer& operator=(TSKNValueBuffer&& Other) noexcept;

    void* Data() const { return FData; }
    int32_t Size() const { return FSize; }
    // Gives up ownership without freeing.
    void* Release() {
        void* Data = FData;
        FData = nullptr;
        return Data;
    }

private:
    void* FData = nullptr;
    int32_t FSize = 0;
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
// ConvertValue into an owning buffer.
TSKNValueBuffer ConvertToValueBuffer(const void* Source, int32_t SourceSize,
                                     TSKNBaseFieldType SourceType, TSKNBaseFieldType TargetType);

// Orders two raw values. Nulls first (the null results), then equal types compare directly,
// two integer types by their numeric values, and any other pair in their common type
// (30044 when there is none). PartialLength is -1 for whole texts or the number of characters
// compared from each text. LeftSize and RightSize bound the reads when known (-1 otherwise).
TSKNCompareResult CompareValues(const void* Left, const void* Right, TSKNBaseFieldType LeftType,
                                int32_t Locale, bool CaseInsensitive, int32_t PartialLength,
                                bool RightIsNull, bool LeftIsNull, TSKNBaseFieldType RightType,
                                int32_t LeftSize = -1, int32_t RightSize = -1);
// -1 for lower and left null, 1 for greater and right null, 0 for equal and both null.
int CompareValuesToInteger(const void* Left, const void* Right, TSKNBaseFieldType LeftType,
                           int32_t Locale, bool CaseInsensitive, int32_t PartialLength,
                           bool RightIsNull, bool LeftIsNull, TSKNBaseFieldType RightType,
                           int32_t LeftSize = -1, int32_t RightSize = -1);
