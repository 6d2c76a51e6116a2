// Text formatting with the platform's format rules (see format.h).

#include "platform/os/format.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/os/exception.h"

TFormatSettings& FormatSettings() {
    static TFormatSettings Settings;
    return Settings;
}

namespace {

[[noreturn]] void RaiseInvalid(std::string_view Fmt) {
    throw EConvertError("Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
}

std::string DigitsWithMinimum(std::string Digits, int Precision) {
    if (Precision > 0 && static_cast<int>(Digits.size()) < Precision)
        Digits.insert(0, static_cast<size_t>(Precision) - Digits.size(), '0');
    return Digits;
}

std::string FormatScientific(long double Value, int Precision) {
    // The platform writes "-d.ddddE+ddd": Precision significant digits, at least three exponent digits.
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

std::string FormatGeneral(long double Value, int Precision) {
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
        if (c == '.') c = FormatSettings().DecimalSeparator;
    return Text;
}

}  // namespace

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
        for (size_t i = IntPart.size(); i-- > 0;) {
            Grouped.insert(Grouped.begin(), IntPart[i]);
            if (++Count % 3 == 0 && i > 0) Grouped.insert(Grouped.begin(), Settings.ThousandSeparator);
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

std::string Format(std::string_view Fmt, std::span<const TFormatArg> Args) {
    std::string Out;
    size_t ArgIndex = 0;
    size_t i = 0;
    auto NextArg = [&]() -> const TFormatArg& {
        if (ArgIndex >= Args.size())
            throw EConvertError("No argument for format '" + std::string(Fmt) + "'");
        return Args[ArgIndex++];
    };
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
        if (i >= Fmt.size()) RaiseInvalid(Fmt);
        if (Fmt[i] == '%') {
            Out += '%';
            ++i;
            continue;
        }
        // Optional "index:".
        size_t Save = i;
        int Number = 0;
        if (i < Fmt.size() && Fmt[i] != '*' && ReadNumber(Number) && i < Fmt.size() && Fmt[i] == ':') {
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
        if (i < Fmt.size() && Fmt[i] == '.') {
            ++i;
            if (!ReadNumber(Precision)) Precision = 0;
        }
        if (i >= Fmt.size()) RaiseInvalid(Fmt);
        char Type = static_cast<char>(std::tolower(static_cast<unsigned char>(Fmt[i])));
        ++i;
        const TFormatArg& A = NextArg();
        using K = TFormatArg::TKind;
        std::string Piece;
        switch (Type) {
            case 'd':
            case 'u': {
                if (A.Kind() == K::Integer) {
                    int64_t V = A.AsInteger();
                    if (Type == 'u' && V < 0) V = static_cast<int64_t>(static_cast<uint32_t>(V));
                    std::string Digits = std::to_string(V < 0 ? -(V + 1) + 1ULL : static_cast<uint64_t>(V));
                    Piece = (V < 0 ? "-" : "") + DigitsWithMinimum(Digits, Precision);
                } else if (A.Kind() == K::Unsigned) {
                    Piece = DigitsWithMinimum(std::to_string(A.AsUnsigned()), Precision);
                } else {
                    RaiseInvalid(Fmt);
                }
                break;
            }
            case 'x': {
                uint64_t V;
                if (A.Kind() == K::Integer) {
                    int64_t S = A.AsInteger();
                    V = (S < 0 && S >= INT32_MIN) ? static_cast<uint32_t>(S) : static_cast<uint64_t>(S);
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
            case 'e':
            case 'f':
            case 'g':
            case 'n':
            case 'm': {
                if (A.Kind() != K::Float) RaiseInvalid(Fmt);
                long double V = A.AsFloat();
                if (Type == 'e') Piece = FormatScientific(V, Precision);
                else if (Type == 'g') Piece = FormatGeneral(V, Precision);
                else if (Type == 'f') Piece = FormatFixed(V, Precision < 0 ? 2 : Precision, false);
                else if (Type == 'n') Piece = FormatFixed(V, Precision < 0 ? 2 : Precision, true);
                else {
                    const TFormatSettings& S = FormatSettings();
                    Piece = FormatFixed(V, Precision < 0 ? S.CurrencyDecimals : Precision, true) +
                            S.CurrencyString;
                }
                break;
            }
            case 's': {
                if (A.Kind() != K::String) RaiseInvalid(Fmt);
                Piece = A.AsString();
                if (Precision >= 0 && static_cast<int>(Piece.size()) > Precision)
                    Piece.resize(static_cast<size_t>(Precision));
                break;
            }
            case 'p': {
                if (A.Kind() != K::Pointer) RaiseInvalid(Fmt);
                char Buffer[32];
                std::snprintf(Buffer, sizeof Buffer, "%016llX",
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(A.AsPointer())));
                Piece = Buffer;
                break;
            }
            default:
                RaiseInvalid(Fmt);
        }
        if (static_cast<int>(Piece.size()) < Width) {
            std::string Pad(static_cast<size_t>(Width) - Piece.size(), ' ');
            Piece = LeftAlign ? Piece + Pad : Pad + Piece;
        }
        Out += Piece;
    }
    return Out;
}

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
    return Format(Fmt, std::span<const TFormatArg>(Args.begin(), Args.size()));
}
