// The platform's value vocabulary: Variant, one small tagged value (empty, null, integers of
// each width, single, double, currency, date-time, ANSI and UTF-16 strings, byte arrays and
// arrays of variants) with the platform's VarType numbers, and TFieldType, the dataset
// layer's field types with their ordinal numbers. A Variant's tag always matches the one
// member that holds its value; conversions that cannot be made raise EConvertError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The dataset layer's field types; the numbers are the ordinals that messages print.
enum TFieldType : uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftFMTBcd = 37,
    ftFixedWideChar = 38,
    ftWideMemo = 39,
    ftOraTimeStamp = 40,
    ftOraInterval = 41,
    ftLongWord = 42,
    ftShortint = 43,
    ftByte = 44,
    ftExtended = 45,
    ftConnection = 46,
    ftParams = 47,
    ftStream = 48
};

// The kinds a field type's values are written out as, one word each, where a value is shown
// as text (the statement trace, the SQL tool, comparing results): every width of whole
// number is Whole, every float, currency and BCD type Number, the byte types Bytes; strings,
// memos and the types with no text form of their own are Text.
enum class TFieldValueKind : uint8_t { Text, Whole, Number, Boolean, Date, Time, DateTime, Bytes };

constexpr TFieldValueKind FieldValueKind(TFieldType Type) noexcept {
    switch (Type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
        case ftLongWord:
        case ftShortint:
        case ftByte:
            return TFieldValueKind::Whole;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
        case ftExtended:
            return TFieldValueKind::Number;
        case ftBoolean:
            return TFieldValueKind::Boolean;
        case ftDate:
            return TFieldValueKind::Date;
        case ftTime:
            return TFieldValueKind::Time;
        case ftDateTime:
        case ftTimeStamp:
            return TFieldValueKind::DateTime;
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
        case ftTypedBinary:
            return TFieldValueKind::Bytes;
        default:
            return TFieldValueKind::Text;
    }
}

using TVarType = uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;   // ANSI text in the engine's code page
inline constexpr TVarType varUString = 0x0102;  // UTF-16 text
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

// The platform's name of a variant type ("Integer", "OleStr", "Array Byte", ...), as its
// conversion messages print it.
std::string VarTypeName(TVarType VarType);

class Variant {
public:
    // A new variant is empty (Unassigned).
    Variant() = default;
    explicit Variant(int32_t Value) : FVarType(varInteger), FInteger(Value) {}
    explicit Variant(int64_t Value) : FVarType(varInt64), FInteger(Value) {}
    explicit Variant(double Value) : FVarType(varDouble), FFloat(Value) {}
    explicit Variant(bool Value) : FVarType(varBoolean), FInteger(Value ? 1 : 0) {}
    explicit Variant(std::u16string Value) : FVarType(varOleStr), FWide(std::move(Value)) {}

    static Variant Null();
    // Becomes Variant(Value), as assigning it would, without a variant made and moved in (a
    // parameter bound anew each run).
    void SetInteger(int32_t Value) { SetWholeNumber(varInteger, Value); }
    void SetInt64(int64_t Value) { SetWholeNumber(varInt64, Value); }
    static Variant FromShortInt(int8_t Value);
    static Variant FromSmallint(int16_t Value);
    static Variant FromInteger(int32_t Value) { return Variant(Value); }
    static Variant FromInt64(int64_t Value) { return Variant(Value); }
    static Variant FromByte(uint8_t Value);
    static Variant FromWord(uint16_t Value);
    static Variant FromLongWord(uint32_t Value);
    static Variant FromSingle(float Value);
    static Variant FromDouble(double Value) { return Variant(Value); }
    // Currency keeps four decimals (halves to even).
    static Variant FromCurrency(double Value);
    // A date-time: days since 1899-12-30 plus the fraction of the day.
    static Variant FromDate(double Value);
    static Variant FromBoolean(bool Value) { return Variant(Value); }
    static Variant FromOleStr(std::u16string Value) { return Variant(std::move(Value)); }
    static Variant FromUString(std::u16string Value);
    // A string of the application (UTF-8), held as a Unicode string.
    static Variant FromUTF8(std::string_view Value);
    // A string of the engine's ANSI code page.
    static Variant FromAnsiString(std::string Value);
    // A byte array (varArray | varByte) with the low bound 0.
    static Variant FromBytes(std::vector<uint8_t> Value);
    // An array of variants (varArray | varVariant) with the given low bound.
    static Variant Array(std::vector<Variant> Items, int32_t LowBound = 0);

    TVarType VarType() const { return FVarType; }
    bool IsEmpty() const { return FVarType == varEmpty; }
    bool IsNull() const { return FVarType == varNull; }
    // Empty or null: the variant holds no value.
    bool IsClear() const { return FVarType == varEmpty || FVarType == varNull; }
    bool IsArray() const { return (FVarType & varArray) != 0; }

    // Conversions. Empty reads as 0, "" or False; null, arrays and texts that do not read as
    // the asked type raise EConvertError, and so does a number outside the asked range.
    // Fractions become whole numbers by rounding (halves to even); True reads as 1.
    int8_t AsShortInt() const;
    int16_t AsSmallint() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    uint8_t AsByte() const;
    uint16_t AsWord() const;
    uint32_t AsLongWord() const;
    float AsSingle() const;
    double AsDouble() const;
    double AsCurrency() const;
    double AsDateTime() const;
    bool AsBoolean() const;
    // Texts: numbers and dates in the engine's format settings; booleans "True" and "False".
    std::string AsAnsiString() const;
    std::u16string AsWideString() const;
    std::string AsUTF8String() const;
    // The bytes of a byte array.
    const std::vector<uint8_t>& AsBytes() const;

    // Arrays (byte arrays count their bytes). Items are numbered from the low bound; an index
    // outside the bounds raises EConvertError.
    int32_t ArrayLowBound() const;
    int32_t ArrayHighBound() const;
    int32_t ArrayCount() const;
    const Variant& Item(int32_t Index) const;
    void SetItem(int32_t Index, Variant Value);

    // Equal kinds of value with equal values: numbers by value, texts by their characters,
    // arrays item by item; two nulls are equal and a null equals nothing else.
    friend bool operator==(const Variant& Left, const Variant& Right);
    friend bool operator!=(const Variant& Left, const Variant& Right) { return !(Left == Right); }

private:
    [[noreturn]] void RaiseCannotConvert(TVarType Target) const;
    int64_t ToInt64(TVarType Target) const;
    long double ToFloat(TVarType Target) const;
    int64_t ToRangedInteger(TVarType Target, int64_t Low, int64_t High) const;
    bool IsIntegerKind() const;
    bool IsFloatKind() const;
    bool IsTextKind() const;
    void SetWholeNumber(TVarType Type, int64_t Value);

    TVarType FVarType = varEmpty;
    int64_t FInteger = 0;  // integers, booleans (0 or 1)
    double FFloat = 0;     // single, double, currency, date
    std::string FAnsi;     // varString
    std::u16string FWide;  // varOleStr, varUString
    std::vector<uint8_t> FBytes;
    std::vector<Variant> FItems;
    int32_t FLowBound = 0;
};
