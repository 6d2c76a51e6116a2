/*
 * Turns one field's value into the text the shell prints for it. A null of any type is caught
 * first; otherwise the kind that the field's data type maps to picks one of the formatters below.
 * Any kind not handled by the switch falls to the default: the field's string, with tab and
 * newline escaped.
 */
#include "tools/sknsql/value_text.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/db/fields.h"
#include "platform/os/format.h"

namespace {

// A raw tab or newline in a value would split the tab-separated row it is printed in, so each
// becomes a two-character backslash sequence.
std::string Escaped(const std::string& Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (char c : Text) {
        if (c == '\t')
            Out += "\\t";
        else if (c == '\n')
            Out += "\\n";
        else
            Out += c;
    }
    return Out;
}

std::string FloatText(double Value) {
    std::array<char, 64> Buffer{};
    // With no format argument, to_chars writes the shortest text that reads back to the same
    // double, always with '.', so 0.1 prints as "0.1".
    const auto Result = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), Value);
    return std::string(Buffer.data(), Result.ptr);
}

std::string HexText(const std::vector<uint8_t>& Bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Out;
    Out.reserve(Bytes.size() * 2);
    for (uint8_t Byte : Bytes) {
        // The high nibble goes first, so the byte 0xA5 prints as "a5".
        Out += Digits[Byte >> 4];
        Out += Digits[Byte & 0x0F];
    }
    return Out;
}

std::string DateText(double Value) {
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Value, Year, Month, Day);
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02d", Year, Month, Day);
    return Buffer;
}

std::string TimeText(double Value) {
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
    DecodeTime(Value, Hour, Minute, Second, MilliSecond);
    char Buffer[32];
    // Milliseconds are decoded but not printed.
    std::snprintf(Buffer, sizeof Buffer, "%02d:%02d:%02d", Hour, Minute, Second);
    return Buffer;
}

}  // namespace

std::string SKNSQLValueText(const TField& Field) {
    if (Field.IsNull()) return "NULL";
    switch (FieldValueKind(Field.DataType())) {
        case TFieldValueKind::Whole:
            return std::to_string(Field.AsLargeInt());
        case TFieldValueKind::Number:
            return FloatText(Field.AsFloat());
        case TFieldValueKind::Boolean:
            return Field.AsBoolean() ? "True" : "False";
        case TFieldValueKind::Date:
            return DateText(Field.AsDateTime());
        case TFieldValueKind::Time:
            return TimeText(Field.AsDateTime());
        case TFieldValueKind::DateTime:
            // The same value is decoded twice, once for its date part and once for its time part.
            return DateText(Field.AsDateTime()) + " " + TimeText(Field.AsDateTime());
        case TFieldValueKind::Bytes:
            return HexText(Field.AsBytes());
        default:
            return Escaped(Field.AsString());
    }
}
