// Text formatting with the platform's format rules (see format.h).

#include "platform/os/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/os/exception.h"
#include "platform/os/os_env.h"

// Returns the one process-wide settings object, default-constructed on the first call;
// ApplyProgramFormats overwrites it, and every conversion below that has no settings argument
// reads it.
TFormatSettings& FormatSettings() {
    static TFormatSettings Settings;
    return Settings;
}

namespace {

// Every malformed specifier, and every argument of the wrong kind for its type letter, ends here
// with the whole format text quoted in the message.
[[noreturn]] void RaiseInvalid(std::string_view Fmt) {
    throw EConvertError("Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
}

// Left-pads with zeros up to Precision digits; a precision of -1 (none given) or 0 leaves the
// digits as they are. The caller adds any sign afterwards, so 7 at precision 3 becomes "007" and
// then "-007".
std::string DigitsWithMinimum(std::string Digits, int Precision) {
    if (Precision > 0 && static_cast<int>(Digits.size()) < Precision)
        Digits.insert(0, static_cast<size_t>(Precision) - Digits.size(), '0');
    return Digits;
}

// A precision outside 1 to 18 becomes 15. "%LE" with Precision-1 fraction digits gives Precision
// significant digits, and the exponent is zero-padded to three digits: 1.5 at precision 3 gives
// "1.50E+000". The decimal separator comes from the process-wide settings.
std::string FormatScientific(long double Value, int Precision) {
    // The platform writes "-d.ddddE+ddd": Precision significant digits, at least three exponent
    // digits.
    if (Precision <= 0 || Precision > 18) Precision = 15;
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
    char Buffer[96];
    std::snprintf(Buffer, sizeof Buffer, "%.*LE", Precision - 1, Value);
    std::string Text = Buffer;
    size_t E = Text.find('E');
    std::string Mantissa = Text.substr(0, E);
    std::string Exponent = Text.substr(E + 1);
    char Sign = Exponent[0];
    std::string Digits = Exponent.substr(1);
    while (Digits.size() < 3) Digits.insert(0, "0");
    for (char& c : Mantissa)
        if (c == '.') c = FormatSettings().DecimalSeparator;
    return Mantissa + "E" + Sign + Digits;
}

// "%LG" keeps Precision significant digits and drops trailing zeros, choosing exponent form for
// large or tiny magnitudes. The exponent is then rewritten: "1E+20" becomes "1E20" and "1.5E-07"
// becomes "1.5E-7".
std::string FormatGeneral(long double Value, int Precision, char DecimalSeparator) {
    if (Precision <= 0 || Precision > 18) Precision = 15;
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
    char Buffer[96];
    std::snprintf(Buffer, sizeof Buffer, "%.*LG", Precision, Value);
    std::string Text = Buffer;
    size_t E = Text.find('E');
    if (E != std::string::npos) {
        // Platform style: "1E20", "1.5E-7": no '+' and no leading zeros in the exponent.
        std::string Mantissa = Text.substr(0, E);
        std::string Exponent = Text.substr(E + 1);
        bool Negative = !Exponent.empty() && Exponent[0] == '-';
        size_t Start = (Exponent[0] == '-' || Exponent[0] == '+') ? 1 : 0;
        while (Start + 1 < Exponent.size() && Exponent[Start] == '0') ++Start;
        Text = Mantissa + "E" + (Negative ? "-" : "") + Exponent.substr(Start);
    }
    for (char& c : Text)
        if (c == '.') c = DecimalSeparator;
    return Text;
}

}  // namespace

// Decimals are clamped to 0..18. The C text is split into sign, whole part and fraction, the whole
// part is grouped, and the sign is put back. With "." thousands and "," decimal, 1234567.891 at
// two decimals with Thousands gives "1.234.567,89".
std::string FormatFixed(long double Value, int Decimals, bool Thousands,
                        const TFormatSettings& Settings) {
    if (Decimals < 0) Decimals = 0;
    if (Decimals > 18) Decimals = 18;
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
    char Buffer[512];
    std::snprintf(Buffer, sizeof Buffer, "%.*Lf", Decimals, Value);
    std::string Text = Buffer;
    bool Negative = !Text.empty() && Text[0] == '-';
    if (Negative) Text.erase(0, 1);
    size_t Dot = Text.find('.');
    std::string IntPart = Dot == std::string::npos ? Text : Text.substr(0, Dot);
    std::string FracPart = Dot == std::string::npos ? "" : Text.substr(Dot + 1);
    if (Thousands && IntPart.size() > 3) {
        std::string Grouped;
        int Count = 0;
        // Walks from the last digit leftwards and inserts a separator after every third digit
        // unless it is the leftmost one: "1234" gives "1.234", "123456" gives "123.456".
        for (size_t i = IntPart.size(); i-- > 0;) {
            Grouped.insert(Grouped.begin(), IntPart[i]);
            if (++Count % 3 == 0 && i > 0)
                Grouped.insert(Grouped.begin(), Settings.ThousandSeparator);
        }
        IntPart = Grouped;
    }
    // "-0.00" reads as "0.00": a negative value that rounds to zero has no sign.
    bool AllZero = IntPart.find_first_not_of("0" + std::string(1, Settings.ThousandSeparator)) ==
                       std::string::npos &&
                   FracPart.find_first_not_of('0') == std::string::npos;
    std::string Result = (Negative && !AllZero) ? "-" : "";
    Result += IntPart;
    if (!FracPart.empty()) Result += Settings.DecimalSeparator + FracPart;
    return Result;
}

// Copies plain characters and expands each specifier of the form
// "%[index:][-][width][.precision]type", with the type letter read in any case. Arguments are
// taken in order. An "index:" sets the 0-based position, and later specifiers continue from the
// argument after it. A "*" width or precision takes the next argument before the value does.
std::string Format(std::string_view Fmt, std::span<const TFormatArg> Args) {
    std::string Out;
    size_t ArgIndex = 0;
    size_t i = 0;
    // Raises when a specifier needs more arguments than were passed.
    auto NextArg = [&]() -> const TFormatArg& {
        if (ArgIndex >= Args.size())
            throw EConvertError("No argument for format '" + std::string(Fmt) + "'");
        return Args[ArgIndex++];
    };
    // A "*" consumes the next argument, which must be an integer of either kind. Otherwise it
    // reads decimal digits, raising above 100000, and returns false with Value 0 when there are
    // none.
    auto ReadNumber = [&](int& Value) -> bool {
        if (i < Fmt.size() && Fmt[i] == '*') {
            const TFormatArg& A = NextArg();
            if (A.Kind() != TFormatArg::TKind::Integer && A.Kind() != TFormatArg::TKind::Unsigned)
                RaiseInvalid(Fmt);
            Value = static_cast<int>(A.Kind() == TFormatArg::TKind::Integer ? A.AsInteger()
                                                                            : A.AsUnsigned());
            ++i;
            return true;
        }
        bool Any = false;
        Value = 0;
        while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') {
            Value = Value * 10 + (Fmt[i] - '0');
            if (Value > 100000) RaiseInvalid(Fmt);
            ++i;
            Any = true;
        }
        return Any;
    };

    while (i < Fmt.size()) {
        char c = Fmt[i];
        if (c != '%') {
            Out += c;
            ++i;
            continue;
        }
        ++i;
        // A lone "%" at the end of the format is invalid.
        if (i >= Fmt.size()) RaiseInvalid(Fmt);
        if (Fmt[i] == '%') {
            Out += '%';
            ++i;
            continue;
        }
        // Optional "index:".
        size_t Save = i;
        int Number = 0;
        // Digits count as an argument index only when a ":" follows them. Otherwise the position
        // is rewound, so the same digits are read again as the width. "*" is excluded here because
        // ReadNumber would consume an argument for it.
        if (i < Fmt.size() && Fmt[i] != '*' && ReadNumber(Number) && i < Fmt.size() &&
            Fmt[i] == ':') {
            ArgIndex = static_cast<size_t>(Number);
            ++i;
        } else {
            i = Save;
        }
        bool LeftAlign = false;
        if (i < Fmt.size() && Fmt[i] == '-') {
            LeftAlign = true;
            ++i;
        }
        int Width = 0;
        ReadNumber(Width);
        int Precision = -1;
        // A "." with no digits means precision 0; no "." leaves -1, which each type reads as its
        // own default.
        if (i < Fmt.size() && Fmt[i] == '.') {
            ++i;
            if (!ReadNumber(Precision)) Precision = 0;
        }
        if (i >= Fmt.size()) RaiseInvalid(Fmt);
        char Type = static_cast<char>(std::tolower(static_cast<unsigned char>(Fmt[i])));
        ++i;
        // Taken only after any "*" width and precision arguments, so "%*d" with (5, 42) pads 42 to
        // five places.
        const TFormatArg& A = NextArg();
        using K = TFormatArg::TKind;
        std::string Piece;
        switch (Type) {
            // A negative integer under "u" is reinterpreted as 32-bit unsigned: -1 prints
            // 4294967295. The magnitude of a negative value is computed as -(V+1)+1 in unsigned
            // arithmetic, so INT64_MIN does not overflow when negated.
            case 'd':
            case 'u': {
                if (A.Kind() == K::Integer) {
                    int64_t V = A.AsInteger();
                    if (Type == 'u' && V < 0) V = static_cast<int64_t>(static_cast<uint32_t>(V));
                    std::string Digits =
                        std::to_string(V < 0 ? -(V + 1) + 1ULL : static_cast<uint64_t>(V));
                    Piece = (V < 0 ? "-" : "") + DigitsWithMinimum(Digits, Precision);
                } else if (A.Kind() == K::Unsigned) {
                    Piece = DigitsWithMinimum(std::to_string(A.AsUnsigned()), Precision);
                } else {
                    RaiseInvalid(Fmt);
                }
                break;
            }
            // Negative integers within the 32-bit range print as 32-bit two's complement: -1 gives
            // "FFFFFFFF". Smaller ones print all 64 bits. The digits are always upper case, and
            // the precision zero-pads them.
            case 'x': {
                uint64_t V;
                if (A.Kind() == K::Integer) {
                    int64_t S = A.AsInteger();
                    V = (S < 0 && S >= INT32_MIN) ? static_cast<uint32_t>(S)
                                                  : static_cast<uint64_t>(S);
                } else if (A.Kind() == K::Unsigned) {
                    V = A.AsUnsigned();
                } else {
                    RaiseInvalid(Fmt);
                }
                char Buffer[32];
                std::snprintf(Buffer, sizeof Buffer, "%llX", static_cast<unsigned long long>(V));
                Piece = DigitsWithMinimum(Buffer, Precision);
                break;
            }
            // Only floating arguments are accepted. "f" and "n" default to two decimals, and "n"
            // also groups thousands. "m" groups, defaults to CurrencyDecimals and appends
            // CurrencyString directly after the digits.
            case 'e':
            case 'f':
            case 'g':
            case 'n':
            case 'm': {
                if (A.Kind() != K::Float) RaiseInvalid(Fmt);
                long double V = A.AsFloat();
                if (Type == 'e')
                    Piece = FormatScientific(V, Precision);
                else if (Type == 'g')
                    Piece = FormatGeneral(V, Precision, FormatSettings().DecimalSeparator);
                else if (Type == 'f')
                    Piece = FormatFixed(V, Precision < 0 ? 2 : Precision, false);
                else if (Type == 'n')
                    Piece = FormatFixed(V, Precision < 0 ? 2 : Precision, true);
                else {
                    const TFormatSettings& S = FormatSettings();
                    Piece = FormatFixed(V, Precision < 0 ? S.CurrencyDecimals : Precision, true) +
                            S.CurrencyString;
                }
                break;
            }
            // The precision cuts the string to at most that many bytes.
            case 's': {
                if (A.Kind() != K::String) RaiseInvalid(Fmt);
                Piece = A.AsString();
                if (Precision >= 0 && static_cast<int>(Piece.size()) > Precision)
                    Piece.resize(static_cast<size_t>(Precision));
                break;
            }
            // The pointer always prints as sixteen upper-case hexadecimal digits.
            case 'p': {
                if (A.Kind() != K::Pointer) RaiseInvalid(Fmt);
                char Buffer[32];
                std::snprintf(
                    Buffer, sizeof Buffer, "%016llX",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(A.AsPointer())));
                Piece = Buffer;
                break;
            }
            default:
                RaiseInvalid(Fmt);
        }
        // The width only pads with spaces and never truncates: 42 under "%5d" gives "   42" and
        // under "%-5d" gives "42   ".
        if (static_cast<int>(Piece.size()) < Width) {
            std::string Pad(static_cast<size_t>(Width) - Piece.size(), ' ');
            Piece = LeftAlign ? Piece + Pad : Pad + Piece;
        }
        Out += Piece;
    }
    return Out;
}

// Views the braced list as a span for the general overload, so the list must outlive that call,
// which it does within this expression.
std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
    return Format(Fmt, std::span<const TFormatArg>(Args.begin(), Args.size()));
}

// ---- Number texts ----------------------------------------------------------------------

namespace {

// Only space and tab count as blanks for the number and date scanners.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns -1 for anything that is not a hexadecimal digit, which ends the number scan as a
// failure.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Skips leading blanks, then reads an optional sign and then "$" or "0x" for hexadecimal, so
// "-$10" gives -16. Trailing blanks fail like any other non-digit. Value is written only on
// success.
bool TryStrToInt64(std::string_view Text, int64_t& Value) {
    size_t i = 0;
    while (i < Text.size() && IsBlank(Text[i])) ++i;
    bool Negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) Negative = Text[i++] == '-';
    int Base = 10;
    if (i < Text.size() && Text[i] == '$') {
        Base = 16;
        ++i;
    } else if (i + 1 < Text.size() && Text[i] == '0' &&
               (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
        Base = 16;
        i += 2;
    }
    if (i >= Text.size()) return false;
    // The magnitude is gathered as unsigned: the limit is 2^63 for a negative number.
    const uint64_t Limit = Negative ? (uint64_t{1} << 63) : static_cast<uint64_t>(INT64_MAX);
    uint64_t Magnitude = 0;
    for (; i < Text.size(); ++i) {
        int Digit = Base == 16 ? HexDigit(Text[i])
                               : (Text[i] >= '0' && Text[i] <= '9' ? Text[i] - '0' : -1);
        if (Digit < 0) return false;
        // Rejects a digit that would take the magnitude past the limit before multiplying.
        // "9223372036854775808" fails, while the same digits with a minus sign succeed.
        if (Magnitude > (Limit - static_cast<uint64_t>(Digit)) / static_cast<uint64_t>(Base))
            return false;
        Magnitude = Magnitude * static_cast<uint64_t>(Base) + static_cast<uint64_t>(Digit);
    }
    // For a magnitude of 2^63, the unsigned negation and cast yield INT64_MIN.
    Value = Negative ? static_cast<int64_t>(0 - Magnitude) : static_cast<int64_t>(Magnitude);
    return true;
}

// Goes through the 64-bit reader and rejects anything outside the 32-bit range instead of
// truncating it.
bool TryStrToInt(std::string_view Text, int32_t& Value) {
    int64_t Wide = 0;
    if (!TryStrToInt64(Text, Wide) || Wide < INT32_MIN || Wide > INT32_MAX) return false;
    Value = static_cast<int32_t>(Wide);
    return true;
}

// Trims blanks at both ends. It accepts a sign, digits, the settings' decimal separator with more
// digits, and an exponent. At least one mantissa digit is required, so ",5" reads but "," does
// not, and thousands separators are never accepted. With "," as decimal, "-1,5e3" is rewritten as
// "-1.5e3" and gives -1500.
bool TryStrToFloat(std::string_view Text, long double& Value, const TFormatSettings& Settings) {
    size_t Begin = 0, End = Text.size();
    while (Begin < End && IsBlank(Text[Begin])) ++Begin;
    while (End > Begin && IsBlank(Text[End - 1])) --End;
    // The text is checked against the grammar here and rewritten for the C parser, so the
    // process locale never takes part.
    std::string Plain;
    size_t i = Begin;
    if (i < End && (Text[i] == '+' || Text[i] == '-')) Plain += Text[i++];
    bool AnyDigit = false;
    while (i < End && Text[i] >= '0' && Text[i] <= '9') Plain += Text[i++], AnyDigit = true;
    if (i < End && Text[i] == Settings.DecimalSeparator) {
        Plain += '.';
        ++i;
        while (i < End && Text[i] >= '0' && Text[i] <= '9') Plain += Text[i++], AnyDigit = true;
    }
    if (!AnyDigit) return false;
    if (i < End && (Text[i] == 'e' || Text[i] == 'E')) {
        Plain += 'e';
        ++i;
        if (i < End && (Text[i] == '+' || Text[i] == '-')) Plain += Text[i++];
        bool AnyExponentDigit = false;
        while (i < End && Text[i] >= '0' && Text[i] <= '9')
            Plain += Text[i++], AnyExponentDigit = true;
        if (!AnyExponentDigit) return false;
    }
    if (i != End) return false;
    const char* First = Plain.data();
    // A leading "+" is dropped because from_chars does not accept one.
    if (*First == '+') ++First;
    long double Parsed = 0;
    auto [Ptr, Error] = std::from_chars(First, Plain.data() + Plain.size(), Parsed);
    if (Error != std::errc() || Ptr != Plain.data() + Plain.size()) return false;
    if (std::isinf(Parsed)) return false;
    Value = Parsed;
    return true;
}

// Zero, including negative zero, prints as "0". Other values print with 15 significant digits in
// FormatGeneral's style.
std::string FloatToStr(long double Value, const TFormatSettings& Settings) {
    if (Value == 0) return "0";
    return FormatGeneral(Value, 15, Settings.DecimalSeparator);
}

// Keeps four decimals by scaling by 10000 and rounding to nearest: 1.23456 gives 1.2346. NaN and
// infinities pass through unchanged.
double RoundToCurrency(long double Value) {
    if (!std::isfinite(Value)) return static_cast<double>(Value);
    // nearbyint follows the current rounding mode, which is to-nearest with halves to even.
    return static_cast<double>(std::nearbyint(Value * 10000.0L) / 10000.0L);
}

// Reads the text as a float and rounds it to whole ten-thousandths. A count outside the signed
// 64-bit range fails, so the value fits the platform currency's integer form. "1,23456" gives
// 1.2346.
bool TryStrToCurr(std::string_view Text, double& Value, const TFormatSettings& Settings) {
    long double Parsed = 0;
    if (!TryStrToFloat(Text, Parsed, Settings)) return false;
    long double Scaled = std::nearbyint(Parsed * 10000.0L);
    if (Scaled < -9223372036854775808.0L || Scaled > 9223372036854775807.0L) return false;
    Value = static_cast<double>(Scaled / 10000.0L);
    return true;
}

// Prints from an integer count of ten-thousandths, so no float rounding enters the digits. The
// fraction is padded to four digits and its trailing zeros are stripped: 1.5 is 15000 units and
// prints "1,5", and 12 prints "12". Values beyond the 64-bit range fall back to FloatToStr.
std::string CurrToStr(double Value, const TFormatSettings& Settings) {
    long double Scaled = std::nearbyint(static_cast<long double>(Value) * 10000.0L);
    if (!std::isfinite(Scaled) || Scaled < -9223372036854775807.0L ||
        Scaled > 9223372036854775807.0L)
        return FloatToStr(Value, Settings);
    int64_t Units = static_cast<int64_t>(Scaled);
    uint64_t Magnitude =
        Units < 0 ? 0 - static_cast<uint64_t>(Units) : static_cast<uint64_t>(Units);
    std::string Text = (Units < 0 ? "-" : "") + std::to_string(Magnitude / 10000);
    uint64_t Fraction = Magnitude % 10000;
    if (Fraction != 0) {
        std::string Digits = std::to_string(Fraction);
        Digits.insert(0, 4 - Digits.size(), '0');
        while (Digits.back() == '0') Digits.pop_back();
        Text += Settings.DecimalSeparator + Digits;
    }
    return Text;
}

// ---- Date and time texts ---------------------------------------------------------------

namespace {

// The day number of TDateTime 0. Adding it turns a date-time into a day number, and TryEncodeDate
// subtracts it.
constexpr int32_t DaysBeforeDayZero = 693594;  // day numbers count 0001-01-01 as day 1
constexpr int32_t MaxDayNumber = 3652059;      // 9999-12-31
constexpr int64_t MSecsPerDay = 86400000;

// Indexed by leap year and then by month 1..12; column 0 is unused.
const int MonthDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                              {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
// Reads the clock; used to fill a missing year and to place two-digit years.
int CurrentYear() {
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Date(), Year, Month, Day);
    return Year;
}

// The milliseconds of the day of a date-time, counted forward from midnight.
int64_t TimeOfDayMilliseconds(TDateTime Value) {
    // The fraction's sign is dropped because time runs forward even for negative date-times: -1.75
    // gives 18:00. A rounding up to 86400000 is clamped to 23:59:59.999 so it never reads as the
    // next midnight.
    long double Fraction =
        std::fabs(static_cast<long double>(Value) - std::trunc(static_cast<long double>(Value)));
    int64_t Milliseconds = static_cast<int64_t>(std::nearbyint(Fraction * MSecsPerDay));
    return Milliseconds >= MSecsPerDay ? MSecsPerDay - 1 : Milliseconds;
}

// Pads with leading zeros to a minimum width and never cuts a longer number.
std::string Padded(int Value, int Width) {
    std::string Digits = std::to_string(Value);
    if (static_cast<int>(Digits.size()) < Width)
        Digits.insert(0, static_cast<size_t>(Width) - Digits.size(), '0');
    return Digits;
}

// Word must already be lower case, since only the text side is lower-cased. A word reaching past
// the end does not match.
bool StartsWithNoCase(std::string_view Text, size_t Pos, std::string_view Word) {
    if (Pos + Word.size() > Text.size()) return false;
    for (size_t k = 0; k < Word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(Text[Pos + k])) != Word[k]) return false;
    return true;
}

}  // namespace

// The Gregorian rule: every fourth year, except centuries not divisible by 400.
bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

// Returns 0 for a month outside 1..12, so a day check against it always fails.
int DaysInMonth(int Year, int Month) {
    if (Month < 1 || Month > 12) return 0;
    return MonthDays[IsLeapYear(Year) ? 1 : 0][Month];
}

// The day number counts the days of all earlier years, with their leap days, then the earlier
// months of this year, then Day. For year 1, month 1, day 1, Before is 0 and the day number is 1,
// giving -693593. Value is untouched when a part is out of range.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value) {
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
        Day > DaysInMonth(Year, Month))
        return false;
    int64_t Before = Year - 1;
    int64_t DayNumber = Before * 365 + Before / 4 - Before / 100 + Before / 400 + Day;
    for (int m = 1; m < Month; ++m) DayNumber += DaysInMonth(Year, m);
    Value = static_cast<TDateTime>(DayNumber - DaysBeforeDayZero);
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
    TDateTime Value = 0;
    if (!TryEncodeDate(Year, Month, Day, Value))
        throw EConvertError("Invalid argument to date encode");
    return Value;
}

// Returns the fraction of a day, so 12:00:00.000 is 43200000 / 86400000 = 0.5. Value is untouched
// on a bad part.
bool TryEncodeTime(int Hour, int Minute, int Second, int MilliSecond, TDateTime& Value) {
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 ||
        MilliSecond < 0 || MilliSecond > 999)
        return false;
    Value = static_cast<TDateTime>(
                (Hour * 3600000LL + Minute * 60000LL + Second * 1000LL + MilliSecond)) /
            static_cast<TDateTime>(MSecsPerDay);
    return true;
}

TDateTime EncodeTime(int Hour, int Minute, int Second, int MilliSecond) {
    TDateTime Value = 0;
    if (!TryEncodeTime(Hour, Minute, Second, MilliSecond, Value))
        throw EConvertError("Invalid argument to time encode");
    return Value;
}

// The time's sign follows the date's, so a time added to day -1 gives -1.25 for 06:00. DecodeTime
// reads the fraction back without its sign.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
    return Date < 0 ? Date - Time : Date + Time;
}

// Breaks the day number into 400-year cycles of 146097 days, centuries of 36524, 4-year groups of
// 1461 and years of 365. The caps at 3 handle the last day of a 400-year or 4-year cycle, which
// would otherwise count as one more century or year. It fails, leaving the outputs unset, for
// non-finite values and days outside 0001-01-01..9999-12-31.
bool DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
    if (!std::isfinite(Value)) return false;
    long double Whole = std::trunc(static_cast<long double>(Value)) + DaysBeforeDayZero;
    if (Whole < 1 || Whole > MaxDayNumber) return false;
    int64_t T = static_cast<int64_t>(Whole) - 1;
    int64_t Y = 1 + 400 * (T / 146097);
    T %= 146097;
    int64_t Centuries = T / 36524;
    if (Centuries == 4) Centuries = 3;
    Y += 100 * Centuries;
    T -= Centuries * 36524;
    Y += 4 * (T / 1461);
    T %= 1461;
    int64_t Years = T / 365;
    if (Years == 4) Years = 3;
    Y += Years;
    T -= Years * 365;
    Year = static_cast<int>(Y);
    Month = 1;
    while (T >= DaysInMonth(Year, Month)) T -= DaysInMonth(Year, Month++);
    Day = static_cast<int>(T) + 1;
    return true;
}

void DecodeTime(TDateTime Value, int& Hour, int& Minute, int& Second, int& MilliSecond) {
    // A non-finite value decodes as midnight and does not fail the way DecodeDate does.
    int64_t Milliseconds = std::isfinite(Value) ? TimeOfDayMilliseconds(Value) : 0;
    Hour = static_cast<int>(Milliseconds / 3600000);
    Minute = static_cast<int>(Milliseconds / 60000 % 60);
    Second = static_cast<int>(Milliseconds / 1000 % 60);
    MilliSecond = static_cast<int>(Milliseconds % 1000);
}

// Returns 1 for Sunday through 7 for Saturday. Day 1 leaves remainder 1 and gives 2, Monday.
// Non-finite values give 1.
int DayOfWeek(TDateTime Value) {
    if (!std::isfinite(Value)) return 1;
    // Day 1 (0001-01-01) was a Monday, so day numbers divisible by 7 are Sundays.
    long double DayNumber = std::trunc(static_cast<long double>(Value)) + DaysBeforeDayZero;
    long double Rest = std::fmod(DayNumber, 7.0L);
    return static_cast<int>(Rest < 0 ? Rest + 7 : Rest) + 1;
}

TDateTime Now() { return OSEnvironment().LocalDateTime(); }

TDateTime Date() { return std::trunc(Now()); }

// The fraction of the current local date-time, taken as positive.
TDateTime Time() {
    const TDateTime Value = Now();
    return std::fabs(Value - std::trunc(Value));
}

// Decodes the value once. The date letters d, m and y raise when the date part cannot be decoded,
// but time letters always work. Runs of one letter in any case are read together, so "dd" is one
// token. Separators and quotes never form runs.
std::string FormatDateTime(std::string_view Format, TDateTime Value,
                           const TFormatSettings& Settings) {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
    bool DateKnown = DecodeDate(Value, Year, Month, Day);
    DecodeTime(Value, Hour, Minute, Second, MilliSecond);
    auto NeedDate = [&]() {
        if (!DateKnown) throw EConvertError("Invalid date for a date text");
    };
    // The 12-hour clock applies when the format holds an AM/PM word anywhere.
    bool TwelveHour = false;
    // Scanned in advance because an "h" can come before the AM/PM word that switches it to the
    // 12-hour clock.
    for (size_t k = 0; k < Format.size(); ++k)
        if (StartsWithNoCase(Format, k, "am/pm") || StartsWithNoCase(Format, k, "a/p"))
            TwelveHour = true;
    std::string Out;
    // Set by an hour token and cleared by a later d, y, c or minute token. It makes "m" or "mm"
    // after an hour print minutes, as in "hh:mm". Three or more m's always give a month name.
    bool AfterHour = false;
    size_t i = 0;
    while (i < Format.size()) {
        char c = Format[i];
        char Lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t Run = 1;
        while (i + Run < Format.size() &&
               std::tolower(static_cast<unsigned char>(Format[i + Run])) == Lower && Lower != '/' &&
               Lower != ':' && Lower != '"' && Lower != '\'')
            ++Run;
        switch (Lower) {
            case '"':
            case '\'': {
                // Quoted text is copied without its quotes up to the same quote character. An
                // unclosed quote takes the rest of the format.
                size_t Close = Format.find(c, i + 1);
                if (Close == std::string_view::npos) Close = Format.size();
                Out.append(Format.substr(i + 1, Close - i - 1));
                i = Close + 1;
                continue;
            }
            case '/':
                Out += Settings.DateSeparator;
                break;
            case ':':
                Out += Settings.TimeSeparator;
                break;
            // The short date followed by the long time, with the time left out when hours, minutes
            // and seconds are all zero; milliseconds are not checked.
            case 'c': {
                Out += FormatDateTime(Settings.ShortDateFormat, Value, Settings);
                if (Hour != 0 || Minute != 0 || Second != 0)
                    Out += " " + FormatDateTime(Settings.LongTimeFormat, Value, Settings);
                AfterHour = false;
                break;
            }
            // "d" and "dd" give the day of the month. "ddd" gives the short day name and four or
            // more d's the long one, indexed from 0 for Sunday.
            case 'd': {
                NeedDate();
                if (Run == 1)
                    Out += std::to_string(Day);
                else if (Run == 2)
                    Out += Padded(Day, 2);
                else {
                    int WeekDay = DayOfWeek(Value) - 1;
                    Out +=
                        Run == 3 ? Settings.ShortDayNames[WeekDay] : Settings.LongDayNames[WeekDay];
                }
                AfterHour = false;
                break;
            }
            case 'm': {
                if (AfterHour && Run <= 2) {
                    Out += Run == 1 ? std::to_string(Minute) : Padded(Minute, 2);
                    AfterHour = false;
                    break;
                }
                NeedDate();
                if (Run == 1)
                    Out += std::to_string(Month);
                else if (Run == 2)
                    Out += Padded(Month, 2);
                else
                    Out += Run == 3 ? Settings.ShortMonthNames[Month - 1]
                                    : Settings.LongMonthNames[Month - 1];
                break;
            }
            case 'y': {
                NeedDate();
                // One or two y's give the year modulo 100 as two digits; three or more give four
                // digits.
                Out += Run <= 2 ? Padded(Year % 100, 2) : Padded(Year, 4);
                AfterHour = false;
                break;
            }
            case 'h': {
                int Shown = Hour;
                // On the 12-hour clock, hours 0 and 12 both show as 12.
                if (TwelveHour) Shown = Hour % 12 == 0 ? 12 : Hour % 12;
                Out += Run == 1 ? std::to_string(Shown) : Padded(Shown, 2);
                AfterHour = true;
                i += Run;
                continue;
            }
            // "n" always means minutes, wherever it stands.
            case 'n':
                Out += Run == 1 ? std::to_string(Minute) : Padded(Minute, 2);
                break;
            case 's':
                Out += Run == 1 ? std::to_string(Second) : Padded(Second, 2);
                break;
            // One or two z's print the milliseconds unpadded; three or more pad them to three
            // digits.
            case 'z':
                Out += Run < 3 ? std::to_string(MilliSecond) : Padded(MilliSecond, 3);
                break;
            // The case of the word's first letter decides the output case: "AM/PM" gives "AM" or
            // "PM", "am/pm" gives "am" or "pm". An "a" that starts neither word is copied as text.
            case 'a': {
                if (StartsWithNoCase(Format, i, "am/pm")) {
                    bool Upper = std::isupper(static_cast<unsigned char>(c));
                    Out += Hour < 12 ? (Upper ? "AM" : "am") : (Upper ? "PM" : "pm");
                    i += 5;
                    continue;
                }
                if (StartsWithNoCase(Format, i, "a/p")) {
                    bool Upper = std::isupper(static_cast<unsigned char>(c));
                    Out += Hour < 12 ? (Upper ? "A" : "a") : (Upper ? "P" : "p");
                    i += 3;
                    continue;
                }
                Out.append(Run, c);
                break;
            }
            // Any other character run is copied to the output unchanged.
            default:
                Out.append(Format.substr(i, Run));
                break;
        }
        i += Run;
    }
    return Out;
}

std::string DateToStr(TDateTime Value, const TFormatSettings& Settings) {
    return FormatDateTime(Settings.ShortDateFormat, Value, Settings);
}

std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings) {
    return FormatDateTime(Settings.LongTimeFormat, Value, Settings);
}

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings) {
    return FormatDateTime("c", Value, Settings);
}

namespace {

// A cursor over one text. Date and Time read from the current position and leave it after what
// they consumed, and the callers then check AtEnd. The settings are held by reference and must
// outlive the scanner.
class TDateScanner {
public:
    TDateScanner(std::string_view Text, const TFormatSettings& Settings)
        : FText(Text), FSettings(Settings) {}

    void SkipBlanks() {
        while (FPos < FText.size() && IsBlank(FText[FPos])) ++FPos;
    }
    bool AtEnd() const { return FPos >= FText.size(); }

    // More than nine digits fail so that Value cannot overflow an int; no digits also fails.
    bool Number(int& Value, int& Digits) {
        Value = 0;
        Digits = 0;
        while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
            if (Digits >= 9) return false;
            Value = Value * 10 + (FText[FPos++] - '0');
            ++Digits;
        }
        return Digits > 0;
    }

    bool Char(char c) {
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }

    // The date at the scan position, in the order of the short date format.
    bool Date(TDateTime& Value) {
        SkipBlanks();
        // Two numbers joined by the date separator are required. A third is read only if a
        // separator and digits follow. A trailing separator with no number is given back, so the
        // caller sees it as leftover text and fails.
        int N[3] = {0, 0, 0}, Digits[3] = {0, 0, 0};
        if (!Number(N[0], Digits[0]) || !Char(FSettings.DateSeparator) || !Number(N[1], Digits[1]))
            return false;
        int Count = 2;
        size_t Save = FPos;
        if (Char(FSettings.DateSeparator)) {
            if (Number(N[2], Digits[2]))
                Count = 3;
            else
                FPos = Save;
        }
        char Order = DateOrder();
        int Year = 0, Month = 0, Day = 0, YearDigits = 4;
        // With two parts the current year is used, and both month-first and year-first orders read
        // them as month then day.
        if (Count == 2) {
            Year = CurrentYear();
            if (Order == 'm')
                Month = N[0], Day = N[1];
            else if (Order == 'y')
                Month = N[0], Day = N[1];
            else
                Day = N[0], Month = N[1];
        } else if (Order == 'm') {
            Month = N[0], Day = N[1], Year = N[2], YearDigits = Digits[2];
        } else if (Order == 'y') {
            Year = N[0], Month = N[1], Day = N[2], YearDigits = Digits[0];
        } else {
            Day = N[0], Month = N[1], Year = N[2], YearDigits = Digits[2];
        }
        // A year written with one or two digits is placed in the hundred years starting 50 years
        // back. With a current year of 2050 the base is 2000, so 30 becomes 2030. A year written
        // with more digits, such as "0099", is kept as written.
        if (YearDigits <= 2 && Year <= 99) {
            // The 100 years around now: 50 years back.
            int CenturyBase = CurrentYear() - 50;
            Year += CenturyBase / 100 * 100;
            if (Year < CenturyBase) Year += 100;
        }
        return TryEncodeDate(Year, Month, Day, Value);
    }

    bool Time(TDateTime& Value) {
        SkipBlanks();
        int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0, Digits = 0;
        // Hour and minute are required; seconds are optional. A decimal separator after the
        // seconds takes one to three digits of milliseconds, scaled so ".5" means 500.
        if (!Number(Hour, Digits) || !Char(FSettings.TimeSeparator) || !Number(Minute, Digits))
            return false;
        if (Char(FSettings.TimeSeparator)) {
            if (!Number(Second, Digits)) return false;
            if (Char(FSettings.DecimalSeparator)) {
                if (!Number(MilliSecond, Digits) || Digits > 3) return false;
                for (; Digits < 3; ++Digits) MilliSecond *= 10;
            }
        }
        SkipBlanks();
        int Half = -1;  // 0 before noon, 1 after
        // After blanks, "am", "pm", or a lone "a" or "p" in any case marks the half of the day.
        // The hour must then be 1..12, so 12 am becomes 0 and 12 pm stays 12.
        if (StartsWithNoCase(FText, FPos, "am"))
            Half = 0, FPos += 2;
        else if (StartsWithNoCase(FText, FPos, "pm"))
            Half = 1, FPos += 2;
        else if (StartsWithNoCase(FText, FPos, "a"))
            Half = 0, FPos += 1;
        else if (StartsWithNoCase(FText, FPos, "p"))
            Half = 1, FPos += 1;
        if (Half >= 0) {
            if (Hour < 1 || Hour > 12) return false;
            Hour = Hour % 12 + Half * 12;
        }
        return TryEncodeTime(Hour, Minute, Second, MilliSecond, Value);
    }

    size_t Position() const { return FPos; }
    void SetPosition(size_t Pos) { FPos = Pos; }

private:
    // 'd', 'm' or 'y': which part the short date format names first.
    char DateOrder() const {
        // Returns the first d, m or y letter of the short date format, or "d" when none occurs.
        for (char c : FSettings.ShortDateFormat) {
            char Lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (Lower == 'd' || Lower == 'm' || Lower == 'y') return Lower;
        }
        return 'd';
    }

    std::string_view FText;
    const TFormatSettings& FSettings;
    size_t FPos = 0;
};

[[noreturn]] void RaiseNotValid(std::string_view Text, const char* What) {
    throw EConvertError("'" + std::string(Text) + "' is not a valid " + What);
}

}  // namespace

// The whole text must be one date with optional blanks around it. Value is written only on
// success.
bool TryStrToDate(std::string_view Text, TDateTime& Value, const TFormatSettings& Settings) {
    TDateScanner Scanner(Text, Settings);
    TDateTime Date = 0;
    if (!Scanner.Date(Date)) return false;
    Scanner.SkipBlanks();
    if (!Scanner.AtEnd()) return false;
    Value = Date;
    return true;
}

bool TryStrToTime(std::string_view Text, TDateTime& Value, const TFormatSettings& Settings) {
    TDateScanner Scanner(Text, Settings);
    TDateTime Time = 0;
    if (!Scanner.Time(Time)) return false;
    Scanner.SkipBlanks();
    if (!Scanner.AtEnd()) return false;
    Value = Time;
    return true;
}

// A date may be followed by a time. If the text does not start with a date at all, the whole text
// is retried from its start as a time alone, whose result has no day part.
bool TryStrToDateTime(std::string_view Text, TDateTime& Value, const TFormatSettings& Settings) {
    TDateScanner Scanner(Text, Settings);
    TDateTime Date = 0, Time = 0;
    if (Scanner.Date(Date)) {
        Scanner.SkipBlanks();
        if (!Scanner.AtEnd()) {
            if (!Scanner.Time(Time)) return false;
            Scanner.SkipBlanks();
            if (!Scanner.AtEnd()) return false;
        }
        Value = ComposeDateTime(Date, Time);
        return true;
    }
    return TryStrToTime(Text, Value, Settings);
}

// Each throwing form quotes the text unchanged in "'<text>' is not a valid date", "time" or "date
// and time".
TDateTime StrToDate(std::string_view Text, const TFormatSettings& Settings) {
    TDateTime Value = 0;
    if (!TryStrToDate(Text, Value, Settings)) RaiseNotValid(Text, "date");
    return Value;
}

TDateTime StrToTime(std::string_view Text, const TFormatSettings& Settings) {
    TDateTime Value = 0;
    if (!TryStrToTime(Text, Value, Settings)) RaiseNotValid(Text, "time");
    return Value;
}

TDateTime StrToDateTime(std::string_view Text, const TFormatSettings& Settings) {
    TDateTime Value = 0;
    if (!TryStrToDateTime(Text, Value, Settings)) RaiseNotValid(Text, "date and time");
    return Value;
}
