// TSKNVariant, the engine's typed value: one value of a storage type, or null. Expressions,
// default values, parameters and the cursor's field access compute with it. A value keeps
// its type when something of another type is written into it (the written value is
// converted), and converts itself on demand when read as another type.
// Invariants: IsNull() whenever there is no buffer; owned data of up to 16 bytes (numbers,
// dates, Booleans, short texts) lives inside the value, larger owned data in a block of
// GlobalMemoryManager that is freed when the value is cleared or destroyed; a linked buffer
// belongs to someone else and is never freed or written by the value. Reading a value in its
// own type reads its bytes where they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/core/data_types.h"
#include "engine/storage/core/value_conversion.h"
#include "platform/db/variant.h"
#include "platform/os/stream.h"

class TSKNVariant {
public:
    // A null value of the given type, without a buffer.
    explicit TSKNVariant(TSKNBaseFieldType DataType = bftUnknown);
    virtual ~TSKNVariant();
    TSKNVariant(const TSKNVariant&) = delete;
    TSKNVariant& operator=(const TSKNVariant&) = delete;

    // Frees an owned buffer; the value is then a null of DataType without a buffer.
    void Clear(TSKNBaseFieldType DataType);
    // Sets the null flag only; the buffer, the size and the type stay (the argument is
    // ignored, as the callers pass various types for the same purpose).
    void SetNull(TSKNBaseFieldType DataType);

    TSKNBaseFieldType DataType() const { return FDataType; }
    // A null value takes the new type (dropping any buffer); a value with data is cast, and a
    // failing cast raises and leaves the value as it was.
    void SetDataType(TSKNBaseFieldType NewDataType);
    int32_t DataSize() const { return FDataSize; }
    void* pData() const { return FPData; }
    bool IsDataLinked() const { return FIsDataLinked; }
    bool IsNull() const { return FIsNull != 0 || FPData == nullptr; }

    // Takes Source's type, size and null flag, and its data: copied into an owned buffer when
    // CopyDataFlag is set, linked to Source's buffer otherwise.
    void Assign(const TSKNVariant& Source, bool CopyDataFlag);
    // Takes Size bytes at Buffer as a non-null value of DataType: linked (CopyDataFlag false)
    // or copied into an owned buffer (reused when it has exactly Size bytes).
    // REQUIRES: Buffer holds Size bytes; a linked Buffer outlives its use by this value.
    void SetData(const void* Buffer, int32_t Size, TSKNBaseFieldType DataType, bool CopyDataFlag);
    // SetData with a copy that keeps owned room for at least ReserveSize bytes: a value written
    // row after row with sizes up to ReserveSize allocates at most once.
    void CopyData(const void* Buffer, int32_t Size, TSKNBaseFieldType DataType,
                  int32_t ReserveSize);
    // Clear, except that owned room is kept for the next CopyData or SetData with a copy.
    void ClearKeepingStorage(TSKNBaseFieldType DataType);
    // Copies the data to Buffer: false for a null value and for an empty text; 20056 when
    // MaxSize (-1 for no limit) is smaller than the data.
    bool CopyDataToAddress(void* Buffer, int32_t MaxSize) const;

    // Type, null flag (255 null, 0 a value follows), then the data size (32-bit) and the data.
    // Loading checks the stored type and size before taking a buffer.
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream);

    // Typed access. Reading a null value raises 30016, except the texts, which read empty;
    // writing an empty text leaves the value null.
    int8_t AsShortint() const;
    void SetAsShortint(int8_t Value);
    int16_t AsSmallint() const;
    void SetAsSmallint(int16_t Value);
    int32_t AsInteger() const;
    void SetAsInteger(int32_t Value);
    int64_t AsInt64() const;
    void SetAsInt64(int64_t Value);
    uint8_t AsByte() const;
    void SetAsByte(uint8_t Value);
    uint16_t AsWord() const;
    void SetAsWord(uint16_t Value);
    uint32_t AsCardinal() const;
    void SetAsCardinal(uint32_t Value);
    uint32_t AsLongWord() const { return AsCardinal(); }
    void SetAsLongWord(uint32_t Value) { SetAsCardinal(Value); }
    float AsSingle() const;
    void SetAsSingle(float Value);
    double AsDouble() const;
    void SetAsDouble(double Value);
    long double AsExtended() const;
    void SetAsExtended(long double Value);
    double AsCurrency() const;
    void SetAsCurrency(double Value);
    // ANSI text in the engine's code page.
    std::string AsAnsiString() const;
    // The characters of a bftVarchar value up to its terminator, where they are: false (and
    // Text untouched) for a null value or another type. Text is valid until the value changes.
    bool AnsiTextInPlace(std::string_view& Text) const;
    // The whole number a value of an integer storage type holds, read where it is: false (and
    // Value untouched) for a null value, another type, or data shorter than the type.
    bool WholeNumberInPlace(int64_t& Value) const;
    void SetAsAnsiString(std::string_view Value);
    std::u16string AsWideString() const;
    void SetAsWideString(std::u16string_view Value);
    int32_t AsSKNDate() const;
    void SetAsSKNDate(int32_t Value);
    int32_t AsSKNTime() const;
    void SetAsSKNTime(int32_t Value);
    TSKNDateTime AsSKNDateTime() const;
    void SetAsSKNDateTime(const TSKNDateTime& Value);
    bool AsBoolean() const;
    void SetAsBoolean(bool Value);
    bool AsLogical() const { return AsBoolean(); }
    void SetAsLogical(bool Value) { SetAsBoolean(Value); }
    // The platform's date-time (days since 1899-12-30) through the engine encodings.
    double AsTDate() const;
    void SetAsTDate(double Value);
    double AsTTime() const;
    void SetAsTTime(double Value);
    double AsTDateTime() const;
    void SetAsTDateTime(double Value);
    // Exchange with the platform's Variant: 30113 for a variant type without a storage type,
    // 30114 for a storage type without a variant form.
    Variant AsVariant() const;
    void SetAsVariant(const Variant& Value);

    bool IsNumericDataType() const { return IsNumericBaseFieldType(FDataType); }
    bool IsStringDataType() const { return IsStringBaseFieldType(FDataType); }
    bool IsWideStringDataType() const { return IsWideStringBaseFieldType(FDataType); }
    bool IsBlobDataType() const { return IsBlobBaseFieldType(FDataType); }
    bool IsDateTimeDataType() const { return IsDateTimeBaseFieldType(FDataType); }
    // Characters of a text value; -1 for a null value or one that is not a text.
    int32_t StrLen() const;

    // Converts the value to a new type in place; a null value just takes the type.
    void Cast(TSKNBaseFieldType NewDataType);
    // Unary minus; a logical value is negated. 30123 for types without a sign; 30051 when the
    // result does not fit the type (the smallest integer, an unsigned value other than 0).
    void InvertValue();
    // This value op Value, in the common type of the two (the value is cast to it first).
    // A result that does not fit the type raises 30051; texts only add (concatenate);
    // a division by zero raises 30128.
    void Add(const TSKNVariant& Value);
    void Sub(const TSKNVariant& Value);
    void Mul(const TSKNVariant& Value);
    void Division(const TSKNVariant& Value);
    // This value (left) against Value. Without TrueFalseNullLogic nulls order as lower,
    // greater or equal; with PartialKey texts compare on Value's length.
    TSKNCompareResult Compare(const TSKNVariant& Value, bool TrueFalseNullLogic,
                              bool CaseInsensitive, bool PartialKey) const;
    // A wide text that survives the round trip through the ANSI code page becomes bftVarchar.
    void TryToReduceWideStringToAnsiString();

private:
    enum class TOperator { Add, Sub, Mul, Division };
    static constexpr int32_t InlineSize = 16;

    // Owned data in a block (not inline, not linked).
    bool OwnsBlock() const { return FPData != nullptr && !FIsDataLinked && FPData != FInline; }
    // Copies Size bytes at Data into owned storage, reusing the room the value owns when it
    // is large enough, else inline or a new block of at least ReserveSize bytes; sets the data
    // size. The type and the null flag are the caller's.
    void StoreOwned(const void* Data, int32_t Size, int32_t ReserveSize);

    // Writes a value given in the storage type DataType (Data holds Size bytes; a text holds
    // its terminator) into this value, converting it to the value's own type.
    void SetTypedValue(const void* Data, int32_t Size, TSKNBaseFieldType DataType);
    // SetTypedValue for a type of fixed size: Encode(Dest) writes the Size bytes of the value,
    // straight into the value's own room when it has the type already.
    template <typename TEncode>
    void SetFixedValue(int32_t Size, TSKNBaseFieldType DataType, TEncode Encode);
    // The value's data in the storage type DataType: its own bytes when it has that type,
    // else a conversion held by Converted. 30016 when null (or shorter than the type).
    const void* DataAs(TSKNBaseFieldType DataType, TSKNMemoryBlock& Converted) const;
    // The integer access (integers, engine dates and times) through the two above.
    int64_t GetIntegerValue(TSKNBaseFieldType DataType) const;
    void SetIntegerValue(int64_t Value, TSKNBaseFieldType DataType);
    // Takes an owned buffer as the data of a value of DataType.
    void TakeBuffer(TSKNMemoryBlock Buffer, TSKNBaseFieldType DataType);
    void Calculate(const TSKNVariant& Value, TOperator Operator);
    void CalculateIntegers(const TSKNVariant& Value, TOperator Operator);
    void CalculateFloats(const TSKNVariant& Value, TOperator Operator);
    void CalculateDateTimes(const TSKNVariant& Value, TOperator Operator);

    TSKNBaseFieldType FDataType = bftUnknown;
    int32_t FDataSize = 0;
    void* FPData = nullptr;
    // Bytes of owned room at FPData (inline or a block); 0 when nothing is owned.
    int32_t FCapacity = 0;
    bool FIsDataLinked = false;
    uint8_t FIsNull = 255;
    alignas(16) unsigned char FInline[InlineSize];
};
