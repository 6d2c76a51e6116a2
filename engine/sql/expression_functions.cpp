// The scalar function library of expressions.

#include "engine/sql/expression_functions.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/sql/decimal_rounding.h"
#include "engine/storage/codecs/codec.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "platform/os/format.h"
#include "platform/os/os_env.h"
#include "platform/os/text.h"

// Read by TSKNExprNodeSystem for LASTAUTOINC. When its OpenTable entry is unset at construction,
// opening waits until the node's first value or type request. OpenTable then throws
// ecLastAutoincTableNotOpened if the entry is still unset.
TSKNLastAutoincServices LastAutoincServices;

namespace {

// Only these types count as text with a declared size. The memo types (CLOB, wide CLOB) are left
// out, so the string functions' GetDataType handles them separately.
bool IsStringAdvanced(TSKNAdvancedFieldType Type) {
    return Type == aftChar || Type == aftString || Type == aftWideChar || Type == aftWideString ||
           Type == aftGuid;
}

// The value as a date-time: a time of day stands on day 0, not under the empty date of the
// date-time storage type (a date far before day 0, whose fraction would read backwards).
TDateTime MomentOf(const TSKNVariant& Value) {
    if (Value.DataType() == bftTime) return Value.AsTTime();
    return Value.AsTDateTime();
}

// Clearing to the target type first drops whatever type and data the node's value held from the
// previous row, before the integer is stored.
void SetInteger(TSKNVariant& Value, int32_t Result) {
    Value.Clear(bftSignedInt32);
    Value.SetAsInteger(Result);
}

void SetDouble(TSKNVariant& Value, double Result) {
    Value.Clear(bftDouble);
    Value.SetAsDouble(Result);
}

// A whole number as a 32-bit result; never wrapped.
void SetCheckedInteger(TSKNVariant& Value, long double Result, const char* Function) {
    // isfinite is needed because NaN compares false with both bounds and would slip past them.
    // CEIL(3e9) gives 3000000000, which is above INT32_MAX and throws ecFunctionResultOutOfRange.
    // CEIL(-2.5) gives -2 and is stored.
    if (!std::isfinite(Result) || Result < INT32_MIN || Result > INT32_MAX)
        throw ESKNException(ecFunctionResultOutOfRange,
                            "Result of function '%s' is out of the integer range", {Function});
    SetInteger(Value, static_cast<int32_t>(Result));
}

// A text into Value as a (possibly empty, never null) ANSI or wide text of Type.
void SetAnsiText(TSKNVariant& Value, TSKNBaseFieldType Type, const std::string& Text) {
    // An empty text is written as its single terminator byte through SetData. The value then holds
    // data of Type instead of staying as Clear left it, which is how the null results elsewhere
    // here are made.
    Value.Clear(Type);
    if (Text.empty())
        Value.SetData("", 1, Type, true);
    else
        Value.SetAsAnsiString(Text);
}

void SetWideText(TSKNVariant& Value, TSKNBaseFieldType Type, const std::u16string& Text) {
    Value.Clear(Type);
    if (Text.empty()) {
        const char16_t Terminator = 0;
        // The wide empty text is one zero char16_t, so its data is the two terminator bytes.
        Value.SetData(&Terminator, 2, Type, true);
    } else {
        Value.SetAsWideString(Text);
    }
}

template <typename TText>
TText TrimmedText(const TText& Text, bool Leading, bool Trailing) {
    // Every code unit up to 32 is cut, so control characters go as well as spaces: "\t ab \n"
    // gives "ab". The uint32_t cast turns a negative (high) char into a huge number, so such bytes
    // are kept. The trailing loop stops at First, so "   " gives an empty text.
    size_t First = 0, Last = Text.size();
    if (Leading)
        while (First < Last && static_cast<uint32_t>(Text[First]) <= 32) ++First;
    if (Trailing)
        while (Last > First && static_cast<uint32_t>(Text[Last - 1]) <= 32) --Last;
    return Text.substr(First, Last - First);
}

// The characters of a text value up to its terminator, where they are; 0 for null. A value
// read from a record carries its column's whole room, so its data size is no measure.
int32_t CharacterCount(const TSKNVariant& Text) {
    // Null counts 0 characters rather than giving null, so LENGTH of a null is 0.
    if (Text.IsNull()) return 0;
    std::string_view Ansi;
    if (Text.AnsiTextInPlace(Ansi)) return static_cast<int32_t>(Ansi.size());
    if (!Text.IsWideStringDataType()) return static_cast<int32_t>(Text.AsAnsiString().size());
    const auto* Bytes = static_cast<const uint8_t*>(Text.pData());
    int32_t Count = 0;
    // Wide units are scanned until a unit with both bytes zero, which works in either byte order.
    // A text filling its whole room counts every complete unit, and k + 1 < DataSize keeps an odd
    // last byte unread. Example: bytes a,0,b,0,0,0 give 2.
    for (int32_t k = 0; k + 1 < Text.DataSize() && (Bytes[k] | Bytes[k + 1]) != 0; k += 2) ++Count;
    return Count;
}

int32_t FunctionPosition(const std::u16string& Sub, const std::u16string& Text) {
    // Positions are 1-based; an empty Sub and a text not found both give 0. Example: "lo" in
    // "hello" is found at index 3, so the result is 4.
    if (Sub.empty()) return 0;
    size_t Found = Text.find(Sub);
    return Found == std::u16string::npos ? 0 : static_cast<int32_t>(Found + 1);
}

}  // namespace

// ---- Mathematics --------------------------------------------------------------------------

void CalculateMathFunction(TSKNExprNodeArithmetic& Node) {
    // The result always lands in Node.Value, and each argument is evaluated afresh from its child
    // on every call.
    TSKNVariant& Value = Node.Value;
    auto Argument = [&](int32_t Index) -> TSKNVariant& {
        return Node.Child(Index)->GetDataValue();
    };
    auto Real = [&](int32_t Index) { return Argument(Index).AsDouble(); };
    switch (Node.Operator) {
        case doABS: {
            Value.Assign(Argument(0), true);
            if (Value.IsNull()) return;
            // Numeric types are negated in place with InvertValue, so the argument's own type is
            // kept: an integer -5 stays an integer 5. Any other type is read as a double and, when
            // negative, written back through SetAsDouble.
            if (Value.IsNumericDataType()) {
                if (Value.AsDouble() < 0) Value.InvertValue();
            } else {
                double Number = Value.AsDouble();
                if (Number < 0) Value.SetAsDouble(-Number);
            }
            return;
        }
        case doACOS:
            SetDouble(Value, std::acos(Real(0)));
            return;
        case doASIN:
            SetDouble(Value, std::asin(Real(0)));
            return;
        case doATAN:
            SetDouble(Value, std::atan(Real(0)));
            return;
        case doCEIL:
            // CEIL and FLOOR work in long double and go through the range check, so their result
            // is always a 32-bit integer. FLOOR(-2.5) gives -3.
            SetCheckedInteger(Value, std::ceil(static_cast<long double>(Real(0))), "CEIL");
            return;
        case doFLOOR:
            SetCheckedInteger(Value, std::floor(static_cast<long double>(Real(0))), "FLOOR");
            return;
        case doCOS:
            SetDouble(Value, std::cos(Real(0)));
            return;
        case doSIN:
            SetDouble(Value, std::sin(Real(0)));
            return;
        case doEXP:
            SetDouble(Value, std::exp(Real(0)));
            return;
        case doLOG:
            SetDouble(Value, std::log(Real(0)));
            return;
        case doPOWER:
            SetDouble(Value, std::pow(Real(0), Real(1)));
            return;
        case doRAND: {
            // The argument's whole part, clamped to 0..INT32_MAX, is the bound passed to the
            // environment's generator. RAND(10.9) passes 10, RAND(-3) passes 0, RAND(1e12) passes
            // INT32_MAX.
            double Range = std::trunc(Real(0));
            uint32_t Bound = Range <= 0           ? 0
                             : Range >= INT32_MAX ? INT32_MAX
                                                  : static_cast<uint32_t>(Range);
            SetInteger(Value, static_cast<int32_t>(OSEnvironment().Random(Bound)));
            return;
        }
        case doROUND: {
            double Number = Real(0);
            // With one argument the result is an integer: RoundDecimalDouble at 0 digits under
            // drHalfEven, range-checked like CEIL. With a digit count the result is a double. A
            // third argument replaces the mode after truncation to its low byte, so 257 becomes 1.
            if (Node.ChildCount() == 1) {
                SetCheckedInteger(Value, RoundDecimalDouble(Number, 0, drHalfEven), "ROUND");
                return;
            }
            int32_t Digits = Argument(1).AsInteger();
            uint8_t Mode = drHalfEven;
            if (Node.ChildCount() > 2) Mode = static_cast<uint8_t>(Argument(2).AsInteger());
            SetDouble(Value, static_cast<double>(RoundDecimalDouble(Number, Digits, Mode)));
            return;
        }
        case doSIGN: {
            double Number = Real(0);
            // A NaN fails both comparisons and gives 0.
            SetInteger(Value, Number < 0 ? -1 : Number > 0 ? 1 : 0);
            return;
        }
        case doSQR: {
            // The argument is multiplied by a separate copy of itself through the variant's Mul,
            // so the result keeps the argument's type, as MathFunctionDataType reports for SQR.
            Value.Assign(Argument(0), true);
            TSKNVariant Factor(bftUnknown);
            Factor.Assign(Value, true);
            Value.Mul(Factor);
            return;
        }
        case doSQRT:
            SetDouble(Value, std::sqrt(Real(0)));
            return;
        default:
            throw ESKNException(ecArithmeticOperatorUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Node.Operator)});
    }
}

TSKNAdvancedFieldType MathFunctionDataType(TSKNExprNodeArithmetic& Node) {
    // Must agree with the types CalculateMathFunction stores. ROUND is integer only in its
    // one-argument form; the functions not listed here store doubles.
    switch (Node.Operator) {
        case doABS:
        case doSQR:
            return Node.Child(0)->GetDataType();
        case doCEIL:
        case doFLOOR:
        case doRAND:
        case doSIGN:
            return aftInteger;
        case doROUND:
            return Node.ChildCount() == 1 ? aftInteger : aftDouble;
        default:
            return aftDouble;
    }
}

// ---- String functions ---------------------------------------------------------------------

std::unique_ptr<TSKNExprNode> TSKNExprNodeStringFunction::Clone() const {
    // The copy gets the node's constructor arguments; everything else is left to CloneBaseInto.
    auto Copy =
        std::make_unique<TSKNExprNodeStringFunction>(Operator, FCaseInsensitive, FPartialKey);
    CloneBaseInto(*Copy);
    return Copy;
}

TSKNBaseFieldType TSKNExprNodeStringFunction::ReadStringOperand(int32_t Index,
                                                                TSKNVariant& Target) {
    // Returns the type as read, before any cast, so callers can restore a memo type afterwards. A
    // non-text value becomes varchar, or wide varchar for a wide memo. A null is cleared to that
    // text type rather than cast.
    Target.Assign(Child(Index)->GetDataValue(), true);
    const TSKNBaseFieldType Read = Target.DataType();
    if (Target.IsStringDataType()) return Read;
    // A wide memo reads as wide text: its characters need not fit the ANSI code page.
    const TSKNBaseFieldType Text = Read == bftWideClob ? bftWideVarchar : bftVarchar;
    if (Target.IsNull())
        Target.Clear(Text);
    else
        Target.Cast(Text);
    return Read;
}

// A changed memo goes back to its memo type, the type of the node's column (texts carry a
// terminator that a memo's value does not).
void TSKNExprNodeStringFunction::KeepMemoType(TSKNBaseFieldType Read) {
    if (Read != bftClob && Read != bftWideClob) return;
    // The size counts bytes, two per wide character: a wide memo of 3 characters gives 6 bytes,
    // copied without a terminator. An empty result is cleared to the memo type.
    const int32_t Size = CharacterCount(Value) * (Read == bftWideClob ? 2 : 1);
    if (Size == 0) {
        Value.Clear(Read);
        return;
    }
    // The characters are copied out first because Clear discards the buffer that pData points
    // into.
    const std::string Characters(static_cast<const char*>(Value.pData()),
                                 static_cast<size_t>(Size));
    Value.Clear(Read);
    Value.SetData(Characters.data(), Size, Read, true);
}

void TSKNExprNodeStringFunction::Concatenate() {
    // The first operand goes straight into Value, already in a text type; the later operands are
    // read one at a time into the one reused Operand.
    ReadStringOperand(0, Value);
    TSKNVariant Operand(bftUnknown);
    for (int32_t i = 1; i < ChildCount(); ++i) {
        ReadStringOperand(i, Operand);
        // A null operand vanishes; a null text so far takes the next operand.
        if (!Operand.IsNull()) Value.Add(Operand);
    }
}

void TSKNExprNodeStringFunction::ChangeCase() {
    // A memo is changed as plain text and only afterwards turned back into its memo type.
    const TSKNBaseFieldType Read = ReadStringOperand(0, Value);
    ChangeTextCase();
    KeepMemoType(Read);
}

void TSKNExprNodeStringFunction::ChangeTextCase() {
    if (Value.IsNull()) return;
    const bool Upper = Operator == doUPPER;
    // The in-place paths answer false when they do not apply; the general path then copies the
    // text out, maps it and writes it back with the same type.
    if (ChangeOwnTextCaseInPlace(Upper) || ChangeOwnWideTextCaseInPlace(Upper)) return;
    if (Value.IsWideStringDataType()) {
        std::u16string Text = Value.AsWideString();
        SetWideText(Value, Value.DataType(),
                    Upper ? WideUpperCaseBuffer(Text) : WideLowerCaseBuffer(Text));
    } else {
        std::string Text = Value.AsAnsiString();
        SetAnsiText(Value, Value.DataType(), Upper ? AnsiUpperCase(Text) : AnsiLowerCase(Text));
    }
}

bool TSKNExprNodeStringFunction::ChangeOwnTextCaseInPlace(bool Upper) {
    // Only an unlinked varchar qualifies, and only when TextShortcutsTaken() answers true.
    if (!TextShortcutsTaken() || Value.DataType() != bftVarchar || Value.IsDataLinked())
        return false;
    char* Characters = static_cast<char*>(Value.pData());
    // strnlen is bounded by DataSize, so a text with no terminator in its room stops at the room's
    // end.
    const size_t Length = strnlen(Characters, static_cast<size_t>(Value.DataSize()));
    // An empty text keeps the value's room for the next row (the general path frees it).
    if (Length == 0) {
        Value.CopyData("", 1, bftVarchar, 0);
        return true;
    }
    // Where MapAnsiCaseInPlace declines, the general path takes over. A text filling its whole
    // room has no terminator, so SetAsAnsiString rewrites it with one; otherwise Length + 1 bytes
    // are copied.
    if (!MapAnsiCaseInPlace(Characters, Length, Upper)) return false;
    // The mapped characters and their terminator, the value's whole size, as a text written
    // anew holds them: what followed the terminator is dropped.
    if (static_cast<size_t>(Value.DataSize()) > Length)
        Value.CopyData(Characters, static_cast<int32_t>(Length + 1), bftVarchar, 0);
    else
        Value.SetAsAnsiString(std::string_view(Characters, Length));
    return true;
}

bool TSKNExprNodeStringFunction::ChangeOwnWideTextCaseInPlace(bool Upper) {
    if (!TextShortcutsTaken() || Value.DataType() != bftWideVarchar || Value.IsDataLinked())
        return false;
    auto* Bytes = static_cast<uint8_t*>(Value.pData());
    const int32_t Size = Value.DataSize();
    // The units up to the terminator, as the text is read; a text without room for its
    // terminator is written anew by the general path.
    int32_t End = 0;
    while (End + 1 < Size && DecodeFixed16(Bytes + End) != 0) End += 2;
    // Example: a 6-byte room holding "abc" with no zero unit ends the scan at End 6. Since 8 > 6,
    // the general path rewrites it.
    if (End + 2 > Size) return false;
    // Each unit is mapped on its own and written back only when mapping changed it.
    for (int32_t k = 0; k < End; k += 2) {
        const char16_t Unit = DecodeFixed16(Bytes + k);
        const char16_t Mapped = Upper ? WideUpperChar(Unit) : WideLowerChar(Unit);
        if (Mapped != Unit) EncodeFixed16(Bytes + k, Mapped);
    }
    // The mapped units and their terminator, as a text written anew holds them: what followed
    // the terminator is dropped (an empty text keeps the value's room for the next row).
    Value.CopyData(Bytes, End + 2, bftWideVarchar, 0);
    return true;
}

void TSKNExprNodeStringFunction::Trim() {
    const TSKNBaseFieldType Read = ReadStringOperand(0, Value);
    TrimText();
    KeepMemoType(Read);
}

void TSKNExprNodeStringFunction::TrimText() {
    if (Value.IsNull()) return;
    // TRIM cuts both ends, LTRIM only leading characters and RTRIM only trailing ones.
    const bool Leading = Operator != doRTRIM, Trailing = Operator != doLTRIM;
    if (Value.IsWideStringDataType())
        SetWideText(Value, Value.DataType(), TrimmedText(Value.AsWideString(), Leading, Trailing));
    else
        SetAnsiText(Value, Value.DataType(), TrimmedText(Value.AsAnsiString(), Leading, Trailing));
}

void TSKNExprNodeStringFunction::Substring() {
    TSKNVariant Text(bftUnknown);
    ReadStringOperand(0, Text);
    // Both position arguments are evaluated even when the text is null. A missing length defaults
    // to the whole text, never below 0.
    int64_t Start = Child(1)->GetDataValue().AsInt64();
    int64_t Length =
        ChildCount() > 2 ? Child(2)->GetDataValue().AsInt64() : std::max<int32_t>(Text.StrLen(), 0);
    if (Text.IsNull()) {
        Value.Clear(Text.DataType());
        return;
    }
    // A start below 1 counts from 1, so SUBSTRING('abc', 0, 2) gives 'ab'. SUBSTRING('hello', 2,
    // 3) takes From 1 and gives 'ell'. A start past the end gives an empty text, not null, and
    // substr shortens a length that runs over the end.
    if (Start < 1) Start = 1;
    if (Length < 0) Length = 0;
    const size_t From = static_cast<size_t>(Start - 1);
    if (Text.IsWideStringDataType()) {
        std::u16string Whole = Text.AsWideString();
        SetWideText(Value, Text.DataType(),
                    From >= Whole.size() ? std::u16string()
                                         : Whole.substr(From, static_cast<size_t>(Length)));
    } else {
        std::string Whole = Text.AsAnsiString();
        SetAnsiText(
            Value, Text.DataType(),
            From >= Whole.size() ? std::string() : Whole.substr(From, static_cast<size_t>(Length)));
    }
}

TSKNVariant& TSKNExprNodeStringFunction::GetDataValue() {
    switch (Operator) {
        case doCONCAT:
            Concatenate();
            return Value;
        case doUPPER:
        case doLOWER:
            ChangeCase();
            return Value;
        case doTRIM:
        case doLTRIM:
        case doRTRIM:
            Trim();
            return Value;
        case doLENGTH: {
            TSKNVariant Text(bftUnknown);
            ReadStringOperand(0, Text);
            SetInteger(Value, CharacterCount(Text));
            return Value;
        }
        case doPOS: {
            TSKNVariant Sub(bftUnknown), Text(bftUnknown);
            ReadStringOperand(0, Sub);
            ReadStringOperand(1, Text);
            // Both operands are compared as wide texts, so ANSI and wide values match alike, and
            // the position counts UTF-16 units.
            SetInteger(Value, FunctionPosition(Sub.AsWideString(), Text.AsWideString()));
            return Value;
        }
        case doSUBSTRING:
            Substring();
            return Value;
        default:
            throw ESKNException(ecStringFunctionUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Operator)});
    }
}

TSKNAdvancedFieldType TSKNExprNodeStringFunction::GetDataType() {
    switch (Operator) {
        case doLENGTH:
        case doPOS:
            return aftInteger;
        case doCONCAT:
            return TSKNExprNode::GetDataType();
        default: {
            TSKNAdvancedFieldType Type = Child(0)->GetDataType();
            if (IsStringAdvanced(Type)) return Type;
            TSKNBaseFieldType Base = AdvancedToBaseFieldType(Type);
            // A memo keeps its type through a change of case or a trim: a text column needs a
            // size, and no size holds every memo.
            if (Operator != doSUBSTRING && (Base == bftClob || Base == bftWideClob)) return Type;
            // SUBSTRING of a memo yields a sized text type, matching the varchar or wide varchar
            // that ReadStringOperand leaves in the operand.
            if (Base == bftClob) return aftString;
            if (Base == bftWideClob) return aftWideString;
            return Type;
        }
    }
}

int32_t TSKNExprNodeStringFunction::GetDataSize() {
    switch (Operator) {
        case doCONCAT: {
            TSKNAdvancedFieldType Type = GetDataType();
            int64_t Sum = 0;
            for (int32_t i = 0; i < ChildCount(); ++i) {
                // Asking the size rewrites the tree: a child whose type differs from the node's
                // type, and which is not already a cast, is wrapped in a cast to that type. Its
                // size in that type is summed, and later evaluations read through the cast. The
                // sum is capped at INT32_MAX.
                if (Child(i)->GetDataType() != Type && !dynamic_cast<TSKNExprNodeCast*>(Child(i))) {
                    std::unique_ptr<TSKNExprNode> Old = std::move(Children[static_cast<size_t>(i)]);
                    Children[static_cast<size_t>(i)] =
                        std::make_unique<TSKNExprNodeCast>(std::move(Old), Type, nullptr);
                }
                Sum += Child(i)->GetDataSize();
            }
            return static_cast<int32_t>(std::min<int64_t>(Sum, INT32_MAX));
        }
        case doUPPER:
        case doLOWER:
        case doTRIM:
        case doLTRIM:
        case doRTRIM:
            return Child(0)->GetDataSize();
        case doSUBSTRING: {
            int32_t Size = Child(0)->GetDataSize();
            // A sized operand gives its own size. A text result of size 0 (such as from a memo)
            // takes the value of the third argument, evaluated now, or 4096 without one:
            // SUBSTRING(memo, 1, 50) reports 50.
            if (Size != 0 || !IsStringAdvanced(GetDataType())) return Size;
            return ChildCount() > 2 ? Child(2)->GetDataValue().AsInteger() : 4096;
        }
        default:
            return 0;
    }
}

// ---- Date and time functions --------------------------------------------------------------

TSKNExprNodeDateFunction::TSKNExprNodeDateFunction(TSKNDataOperator Op,
                                                   const std::string& DateFormat,
                                                   TSKNDateTimeExtractField ExtractField)
    : TSKNExprNode(Op, true, false), ExtractDateTimeField(ExtractField), FDateFormat(DateFormat) {
    // Only TODATE and TOSTRING get a formatter. GetDataSize and NodeText check for the operator or
    // the formatter before touching it.
    if (Op == doTODATE || Op == doTOSTRING)
        DateFormater = std::make_unique<TDateFormater>(DateFormat);
}

std::unique_ptr<TSKNExprNode> TSKNExprNodeDateFunction::Clone() const {
    auto Copy =
        std::make_unique<TSKNExprNodeDateFunction>(Operator, FDateFormat, ExtractDateTimeField);
    CloneBaseInto(*Copy);
    return Copy;
}

TSKNVariant& TSKNExprNodeDateFunction::GetDataValue() {
    switch (Operator) {
        case doSYSDATE:
            Value.Clear(bftDateTime);
            Value.SetAsTDateTime(Now());
            return Value;
        case doCURRENT_DATE:
            Value.Clear(bftDate);
            Value.SetAsTDate(Date());
            return Value;
        case doCURRENT_TIME:
            Value.Clear(bftTime);
            Value.SetAsTTime(Time());
            return Value;
        case doTODATE: {
            TSKNVariant& Operand = Child(0)->GetDataValue();
            if (Operand.IsNull()) {
                Value.Clear(bftDateTime);
                return Value;
            }
            // No day makes a time, and then no time of day makes a date: the moment 0 (a
            // format of time words read as midnight) is a date.
            TDateTime Moment = DateFormater->ToDate(Operand.AsAnsiString());
            // Examples: 0.5 has whole part 0 and is stored as a time. 45000.0 is stored as a date,
            // 45000.25 as a date-time, and 0 as a date.
            if (std::trunc(Moment) == 0 && Moment != 0) {
                Value.Clear(bftTime);
                Value.SetAsTTime(Moment);
            } else if (Moment == std::trunc(Moment)) {
                Value.Clear(bftDate);
                Value.SetAsTDate(Moment);
            } else {
                Value.Clear(bftDateTime);
                Value.SetAsTDateTime(Moment);
            }
            return Value;
        }
        case doTOSTRING: {
            TSKNVariant& Operand = Child(0)->GetDataValue();
            if (Operand.IsNull()) {
                Value.Clear(bftVarchar);
                return Value;
            }
            // A time value is formatted on day 0 through MomentOf.
            SetAnsiText(Value, bftVarchar, DateFormater->ToString(MomentOf(Operand)));
            return Value;
        }
        case doEXTRACT: {
            TSKNVariant& Operand = Child(0)->GetDataValue();
            if (Operand.IsNull()) {
                Value.Clear(bftUnsignedInt16);
                return Value;
            }
            int Part = 0;
            // This relies on the enum order: fields up to dtefDay are date parts taken from
            // AsTDate, the rest are time parts from AsTTime. Any time field other than hour or
            // minute reads the second, and milliseconds are dropped. The part is stored as an
            // unsigned 16-bit word.
            if (ExtractDateTimeField <= dtefDay) {
                int Year = 0, Month = 0, Day = 0;
                DecodeDate(Operand.AsTDate(), Year, Month, Day);
                Part = ExtractDateTimeField == dtefYear    ? Year
                       : ExtractDateTimeField == dtefMonth ? Month
                                                           : Day;
            } else {
                int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
                DecodeTime(Operand.AsTTime(), Hour, Minute, Second, MilliSecond);
                Part = ExtractDateTimeField == dtefHour     ? Hour
                       : ExtractDateTimeField == dtefMinute ? Minute
                                                            : Second;
            }
            Value.Clear(bftUnsignedInt16);
            Value.SetAsWord(static_cast<uint16_t>(Part));
            return Value;
        }
        default:
            throw ESKNException(ecDateFunctionUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Operator)});
    }
}

TSKNAdvancedFieldType TSKNExprNodeDateFunction::GetDataType() {
    switch (Operator) {
        case doSYSDATE:
            return aftDateTime;
        case doCURRENT_DATE:
            return aftDate;
        case doCURRENT_TIME:
            return aftTime;
        case doTODATE:
            return DateFormater->GetDataType();
        case doTOSTRING:
            return aftString;
        case doEXTRACT:
            return aftWord;
        default:
            throw ESKNException(ecDateFunctionTypeUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Operator)});
    }
}

int32_t TSKNExprNodeDateFunction::GetDataSize() {
    // Only TOSTRING has a size, the formatter's longest output; every other date function reports
    // 0.
    return Operator == doTOSTRING ? DateFormater->GetStringMaxSize() : 0;
}

std::string TSKNExprNodeDateFunction::NodeText() const {
    std::string Text = TSKNExprNode::NodeText();
    if (DateFormater) Text += " '" + FDateFormat + "'";
    // The format and extract field go into the text, so nodes that differ only in them print
    // differently.
    if (Operator == doEXTRACT) Text += " field " + std::to_string(ExtractDateTimeField);
    return Text;
}

// ---- System values ------------------------------------------------------------------------

TSKNExprNodeSystem::TSKNExprNodeSystem(TSKNDataOperator Op, std::string SessionName,
                                       std::string DatabaseName, std::string TableName,
                                       std::string ColumnName, bool InMemory)
    : TSKNExprNode(Op, true, false),
      FSessionName(std::move(SessionName)),
      FDatabaseName(std::move(DatabaseName)),
      FTableName(std::move(TableName)),
      FColumnName(std::move(ColumnName)),
      FInMemory(InMemory) {
    // Without the service the table is opened lazily, on the first value or type request.
    if (Op == doLASTAUTOINC && LastAutoincServices.OpenTable) OpenTable();
}

std::unique_ptr<TSKNExprNode> TSKNExprNodeSystem::Clone() const {
    auto Copy = std::make_unique<TSKNExprNodeSystem>(Operator, FSessionName, FDatabaseName,
                                                     FTableName, FColumnName, FInMemory);
    CloneBaseInto(*Copy);
    return Copy;
}

void TSKNExprNodeSystem::OpenTable() {
    if (!LastAutoincServices.OpenTable)
        throw ESKNException(ecLastAutoincTableNotOpened,
                            "Table '%s' cannot be opened for LASTAUTOINC", {FTableName});
    // FTable is set only after the column is found. A failure leaves it empty, so the next
    // GetDataValue or GetDataType tries to open the table again.
    std::unique_ptr<TSKNLastAutoincTable> Table =
        LastAutoincServices.OpenTable(FSessionName, FDatabaseName, FTableName, FInMemory);
    if (!Table)
        throw ESKNException(ecLastAutoincTableNotOpened,
                            "Table '%s' cannot be opened for LASTAUTOINC", {FTableName});
    TSKNAdvancedFieldType Type = Table->FieldType(FColumnName);
    if (Type == aftUnknown)
        throw ESKNException(ecLastAutoincFieldNotFound, "Field '%s' not found", {FColumnName});
    FFieldType = Type;
    FTable = std::move(Table);
}

TSKNVariant& TSKNExprNodeSystem::GetDataValue() {
    switch (Operator) {
        case doROWNUM:
            // Every evaluation pre-increments the node's own counter, so the number advances per
            // call of GetDataValue.
            SetInteger(Value, ++FRowNumValue);
            return Value;
        case doLASTAUTOINC:
            if (!FTable) OpenTable();
            // The value takes the base type of the column type found on opening, then holds the
            // table's last autoincrement value for the column.
            Value.Clear(AdvancedToBaseFieldType(FFieldType));
            Value.SetAsInt64(FTable->LastAutoincValue(FColumnName));
            return Value;
        default:
            throw ESKNException(ecSystemFunctionUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Operator)});
    }
}

TSKNAdvancedFieldType TSKNExprNodeSystem::GetDataType() {
    switch (Operator) {
        case doROWNUM:
            return aftInteger;
        case doLASTAUTOINC:
            // Asking the type may open the table, and so may throw.
            if (!FTable) OpenTable();
            return FFieldType;
        default:
            throw ESKNException(ecSystemFunctionUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Operator)});
    }
}

std::string TSKNExprNodeSystem::NodeText() const {
    std::string Text = TSKNExprNode::NodeText();
    if (Operator == doLASTAUTOINC)
        Text += " " + FTableName + (FInMemory ? " MEMORY" : "") + "." + FColumnName;
    return Text;
}

// ---- MIMETOBIN ----------------------------------------------------------------------------

std::unique_ptr<TSKNExprNode> TSKNExprNodeBlob::Clone() const {
    auto Copy = std::make_unique<TSKNExprNodeBlob>(Operator, FCaseInsensitive, FPartialKey);
    CloneBaseInto(*Copy);
    return Copy;
}

TSKNVariant& TSKNExprNodeBlob::GetDataValue() {
    // The child is read as ANSI text and decoded into bytes. An empty decoding leaves the value
    // cleared to the blob type with no data set.
    std::string Text = Child(0)->GetDataValue().AsAnsiString();
    // The format's own decoder skips characters outside the alphabet and pads the last group.
    std::string Bytes = StringFormatClass<TStringFormat_MIME64>().ToStr(
        Text.data(), static_cast<int32_t>(Text.size()));
    Value.Clear(bftBlob);
    if (!Bytes.empty())
        Value.SetData(Bytes.data(), static_cast<int32_t>(Bytes.size()), bftBlob, true);
    return Value;
}
