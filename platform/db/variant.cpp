// The platform's tagged value (see variant.h).

#include "platform/db/variant.h"

#include <cmath>

#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

std::string VarTypeName(TVarType VarType) {
    // The varArray flag puts "Array " in front of the element kind taken through varTypeMask:
    // varArray | varByte names "Array Byte".
    std::string Prefix = (VarType & varArray) ? "Array " : "";
    switch (VarType & varTypeMask) {
        case varEmpty:
            return Prefix + "Empty";
        case varNull:
            return Prefix + "Null";
        case varSmallint:
            return Prefix + "Smallint";
        case varInteger:
            return Prefix + "Integer";
        case varSingle:
            return Prefix + "Single";
        case varDouble:
            return Prefix + "Double";
        case varCurrency:
            return Prefix + "Currency";
        case varDate:
            return Prefix + "Date";
        case varOleStr:
            return Prefix + "OleStr";
        case varBoolean:
            return Prefix + "Boolean";
        case varVariant:
            return Prefix + "Variant";
        case varShortInt:
            return Prefix + "ShortInt";
        case varByte:
            return Prefix + "Byte";
        case varWord:
            return Prefix + "Word";
        case varLongWord:
            return Prefix + "LongWord";
        case varInt64:
            return Prefix + "Int64";
        case varString:
            return Prefix + "String";
        case varUString:
            return Prefix + "UnicodeString";
        default:
            return Prefix + "Unknown";
    }
}

Variant Variant::Null() {
    Variant V;
    V.FVarType = varNull;
    return V;
}

// The small whole kinds are built through the int32 constructor and then retagged, so each keeps
// its value in FInteger and counts as a whole kind.
Variant Variant::FromShortInt(int8_t Value) {
    Variant V(static_cast<int32_t>(Value));
    V.FVarType = varShortInt;
    return V;
}

Variant Variant::FromSmallint(int16_t Value) {
    Variant V(static_cast<int32_t>(Value));
    V.FVarType = varSmallint;
    return V;
}

Variant Variant::FromByte(uint8_t Value) {
    Variant V(static_cast<int32_t>(Value));
    V.FVarType = varByte;
    return V;
}

Variant Variant::FromWord(uint16_t Value) {
    Variant V(static_cast<int32_t>(Value));
    V.FVarType = varWord;
    return V;
}

Variant Variant::FromLongWord(uint32_t Value) {
    // Goes through int64, since a uint32 above INT32_MAX does not fit int32.
    Variant V(static_cast<int64_t>(Value));
    V.FVarType = varLongWord;
    return V;
}

// Widened to double; only the tag remembers that it was single.
Variant Variant::FromSingle(float Value) {
    Variant V(static_cast<double>(Value));
    V.FVarType = varSingle;
    return V;
}

Variant Variant::FromCurrency(double Value) {
    // Rounded once here, so AsCurrency answers the stored value unchanged.
    Variant V(RoundToCurrency(Value));
    V.FVarType = varCurrency;
    return V;
}

Variant Variant::FromDate(double Value) {
    Variant V(Value);
    V.FVarType = varDate;
    return V;
}

Variant Variant::FromUString(std::u16string Value) {
    Variant V(std::move(Value));
    V.FVarType = varUString;
    return V;
}

// UTF-8 input is turned into UTF-16 and tagged varUString.
Variant Variant::FromUTF8(std::string_view Value) { return FromUString(Utf8ToWide(Value)); }

Variant Variant::FromAnsiString(std::string Value) {
    Variant V;
    V.FVarType = varString;
    // ANSI text lives in FAnsi, apart from the UTF-16 texts.
    V.FAnsi = std::move(Value);
    return V;
}

Variant Variant::FromBytes(std::vector<uint8_t> Value) {
    Variant V;
    V.FVarType = varArray | varByte;
    // Byte arrays keep their bytes in FBytes, not in FItems.
    V.FBytes = std::move(Value);
    return V;
}

Variant Variant::Array(std::vector<Variant> Items, int32_t LowBound) {
    Variant V;
    V.FVarType = varArray | varVariant;
    V.FItems = std::move(Items);
    V.FLowBound = LowBound;
    return V;
}

// Boolean counts as a whole kind, so it converts and compares through FInteger.
bool Variant::IsIntegerKind() const {
    switch (FVarType) {
        case varShortInt:
        case varSmallint:
        case varInteger:
        case varInt64:
        case varByte:
        case varWord:
        case varLongWord:
        case varBoolean:
            return true;
        default:
            return false;
    }
}

bool Variant::IsFloatKind() const {
    return FVarType == varSingle || FVarType == varDouble || FVarType == varCurrency ||
           FVarType == varDate;
}

bool Variant::IsTextKind() const {
    return FVarType == varString || FVarType == varOleStr || FVarType == varUString;
}

void Variant::RaiseCannotConvert(TVarType Target) const {
    throw EConvertError("Could not convert variant of type (" + VarTypeName(FVarType) +
                        ") into type (" + VarTypeName(Target) + ")");
}

// Empty gives 0, whole kinds widen, float kinds answer FFloat, and text parses as a number; only
// for a varDate target does a text that is no number get a second try as a date and time. Null,
// arrays and unparsable text raise.
long double Variant::ToFloat(TVarType Target) const {
    if (FVarType == varEmpty) return 0;
    if (IsIntegerKind()) return static_cast<long double>(FInteger);
    if (IsFloatKind()) return FFloat;
    if (IsTextKind()) {
        std::string Text = AsAnsiString();
        long double Value = 0;
        if (TryStrToFloat(Text, Value)) return Value;
        TDateTime Date = 0;
        if (Target == varDate && TryStrToDateTime(Text, Date)) return Date;
    }
    RaiseCannotConvert(Target);
}

int64_t Variant::ToInt64(TVarType Target) const {
    if (FVarType == varEmpty) return 0;
    if (IsIntegerKind()) return FInteger;
    // Text that parses as a whole number is taken as is, without the float route.
    if (IsTextKind()) {
        int64_t Whole = 0;
        if (TryStrToInt64(AsAnsiString(), Whole)) return Whole;
    }
    long double Value = ToFloat(Target);
    // Other values round half to even: 2.5 gives 2 and 3.5 gives 4.
    long double Rounded = std::nearbyint(Value);  // halves to even
    // The upper bound is exclusive because 2^63 is no int64; a NaN fails both comparisons and
    // raises.
    if (!(Rounded >= -9223372036854775808.0L && Rounded < 9223372036854775808.0L))
        RaiseCannotConvert(Target);
    return static_cast<int64_t>(Rounded);
}

int64_t Variant::ToRangedInteger(TVarType Target, int64_t Low, int64_t High) const {
    // The range is checked after rounding: AsByte of 255.6 rounds to 256 and raises, while -0.4
    // rounds to 0 and passes.
    int64_t Value = ToInt64(Target);
    if (Value < Low || Value > High) RaiseCannotConvert(Target);
    return Value;
}

int8_t Variant::AsShortInt() const {
    return static_cast<int8_t>(ToRangedInteger(varShortInt, INT8_MIN, INT8_MAX));
}
int16_t Variant::AsSmallint() const {
    return static_cast<int16_t>(ToRangedInteger(varSmallint, INT16_MIN, INT16_MAX));
}
int32_t Variant::AsInteger() const {
    return static_cast<int32_t>(ToRangedInteger(varInteger, INT32_MIN, INT32_MAX));
}
int64_t Variant::AsInt64() const { return ToInt64(varInt64); }
uint8_t Variant::AsByte() const {
    return static_cast<uint8_t>(ToRangedInteger(varByte, 0, UINT8_MAX));
}
uint16_t Variant::AsWord() const {
    return static_cast<uint16_t>(ToRangedInteger(varWord, 0, UINT16_MAX));
}
uint32_t Variant::AsLongWord() const {
    return static_cast<uint32_t>(ToRangedInteger(varLongWord, 0, UINT32_MAX));
}

float Variant::AsSingle() const {
    long double Value = ToFloat(varSingle);
    // Only finite values beyond the float limit raise; infinities and NaN pass on to the cast.
    if (std::isfinite(Value) && std::fabs(Value) > 3.4028234663852886e38L)
        RaiseCannotConvert(varSingle);
    return static_cast<float>(Value);
}

double Variant::AsDouble() const {
    long double Value = ToFloat(varDouble);
    // As in AsSingle, with the double limit.
    if (std::isfinite(Value) && std::fabs(Value) > 1.7976931348623157e308L)
        RaiseCannotConvert(varDouble);
    return static_cast<double>(Value);
}

double Variant::AsCurrency() const {
    // A text must parse as currency; one that does not raises with no float fallback. Other kinds
    // go through ToFloat and are rounded to currency, Empty giving 0.
    if (FVarType == varCurrency) return FFloat;
    if (IsTextKind()) {
        double Value = 0;
        if (TryStrToCurr(AsAnsiString(), Value)) return Value;
        RaiseCannotConvert(varCurrency);
    }
    return RoundToCurrency(ToFloat(varCurrency));
}

// Through the varDate target, so a date text that is no number still converts.
double Variant::AsDateTime() const { return static_cast<double>(ToFloat(varDate)); }

bool Variant::AsBoolean() const {
    // Text is compared after ASCII upper-casing, so "true" and "False" both work; any other text
    // must be a number, true when nonzero. Null and arrays raise.
    if (FVarType == varEmpty) return false;
    if (IsIntegerKind()) return FInteger != 0;
    if (IsFloatKind()) return FFloat != 0;
    if (IsTextKind()) {
        std::string Text = AsciiUpperCase(AsAnsiString());
        if (Text == "TRUE") return true;
        if (Text == "FALSE") return false;
        long double Value = 0;
        if (TryStrToFloat(Text, Value)) return Value != 0;
    }
    RaiseCannotConvert(varBoolean);
}

std::string Variant::AsAnsiString() const {
    // Wide texts narrow to the ANSI code page; Boolean goes through BoolToStr before the default,
    // which writes the other whole kinds in decimal. Null and arrays raise.
    switch (FVarType) {
        case varEmpty:
            return "";
        case varString:
            return FAnsi;
        case varOleStr:
        case varUString:
            return WideToAnsi(FWide);
        case varBoolean:
            return BoolToStr(FInteger != 0);
        case varSingle:
        case varDouble:
            return FloatToStr(FFloat);
        case varCurrency:
            return CurrToStr(FFloat);
        case varDate:
            return DateTimeToStr(FFloat);
        default:
            if (IsIntegerKind()) return std::to_string(FInteger);
            RaiseCannotConvert(varString);
    }
}

std::u16string Variant::AsWideString() const {
    if (FVarType == varOleStr || FVarType == varUString) return FWide;
    if (FVarType == varString) return AnsiToWide(FAnsi);
    // Every other text is ASCII or already in the code page.
    return AnsiToWide(AsAnsiString());
}

std::string Variant::AsUTF8String() const {
    // Wide texts go straight to UTF-8, keeping characters the ANSI code page lacks; everything
    // else first becomes ANSI text.
    if (FVarType == varOleStr || FVarType == varUString) return WideToUtf8(FWide);
    return AnsiToUtf8(AsAnsiString());
}

const std::vector<uint8_t>& Variant::AsBytes() const {
    // The reference stays valid only while this Variant is unchanged.
    if (FVarType != (varArray | varByte)) RaiseCannotConvert(varArray | varByte);
    return FBytes;
}

int32_t Variant::ArrayLowBound() const {
    if (!IsArray()) RaiseCannotConvert(varArray | varVariant);
    return FLowBound;
}

int32_t Variant::ArrayCount() const {
    if (!IsArray()) RaiseCannotConvert(varArray | varVariant);
    // A byte array counts FBytes, a variant array FItems.
    return static_cast<int32_t>(FVarType == (varArray | varByte) ? FBytes.size() : FItems.size());
}

// An empty array with low bound 0 has high bound -1.
int32_t Variant::ArrayHighBound() const { return ArrayLowBound() + ArrayCount() - 1; }

const Variant& Variant::Item(int32_t Index) const {
    if (FVarType != (varArray | varVariant)) RaiseCannotConvert(varArray | varVariant);
    // The offset is taken in 64 bits so Index - FLowBound cannot overflow. With low bound 1 and
    // three items, Index 1 reads item 0, Index 3 reads item 2, and Index 4 raises.
    int64_t Offset = static_cast<int64_t>(Index) - FLowBound;
    if (Offset < 0 || Offset >= static_cast<int64_t>(FItems.size()))
        throw EConvertError("Variant array index out of bounds");
    return FItems[static_cast<size_t>(Offset)];
}

void Variant::SetItem(int32_t Index, Variant Value) {
    Item(Index);  // checks the kind and the bounds
    // Reached only when Item did not throw, so the same offset is in range.
    FItems[static_cast<size_t>(static_cast<int64_t>(Index) - FLowBound)] = std::move(Value);
}

void Variant::SetWholeNumber(TVarType Type, int64_t Value) {
    // Every other field is reset, so nothing of an earlier kind is left behind.
    FVarType = Type;
    FInteger = Value;
    FFloat = 0;
    FAnsi.clear();
    FWide.clear();
    FBytes.clear();
    FItems.clear();
    FLowBound = 0;
}

bool operator==(const Variant& Left, const Variant& Right) {
    // Empty and Null equal only a value with the same tag.
    if (Left.IsClear() || Right.IsClear()) return Left.FVarType == Right.FVarType;
    if (Left.IsArray() || Right.IsArray()) {
        // Arrays need the same tag, low bound and contents.
        return Left.FVarType == Right.FVarType && Left.FLowBound == Right.FLowBound &&
               Left.FBytes == Right.FBytes && Left.FItems == Right.FItems;
    }
    // Whole kinds compare by value, so Boolean true equals Integer 1; mixed numbers compare as
    // long double.
    if (Left.IsIntegerKind() && Right.IsIntegerKind()) return Left.FInteger == Right.FInteger;
    bool LeftNumber = Left.IsIntegerKind() || Left.IsFloatKind();
    bool RightNumber = Right.IsIntegerKind() || Right.IsFloatKind();
    if (LeftNumber && RightNumber) return Left.ToFloat(varDouble) == Right.ToFloat(varDouble);
    if (Left.IsTextKind() && Right.IsTextKind()) {
        // Two ANSI texts compare bytewise; any other pair of texts compares after widening to
        // UTF-16.
        if (Left.FVarType == varString && Right.FVarType == varString)
            return Left.FAnsi == Right.FAnsi;
        return Left.AsWideString() == Right.AsWideString();
    }
    // A number never equals a text: Integer 1 and the text "1" are unequal.
    return false;
}
