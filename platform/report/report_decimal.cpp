// Exact decimals for report money.

#include "platform/report/report_decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// 10^N for N from 0 to 38, the largest power an __int128 holds.
__int128 PowerOfTen(int N) {
    // Multiplies with no overflow check. The callers keep N within MaxDigits, since Plus and
    // Rounded test their shift first, so the product stays inside __int128.
    __int128 Result = 1;
    for (int I = 0; I < N; ++I) Result *= 10;
    return Result;
}

// 10^36, the smallest 37-digit number; the magnitude of every kept coefficient stays below it.
const __int128 Limit = PowerOfTen(TReportDecimal::MaxDigits);

__int128 Magnitude(__int128 Value) { return Value < 0 ? -Value : Value; }

// "<coefficient>e<exponent>": no decimal point, so the C library reads it back in any locale.
std::string ScientificText(__int128 Coefficient, int Exponent) {
    std::string Digits;
    // Digits come least significant first and are put in front, so -2675 with exponent -3 reads
    // "-2675e-3"; zero gets a single "0".
    for (__int128 Rest = Magnitude(Coefficient); Rest != 0; Rest /= 10)
        Digits.insert(Digits.begin(), char('0' + int(Rest % 10)));
    if (Digits.empty()) Digits = "0";
    return (Coefficient < 0 ? "-" : "") + Digits + 'e' + std::to_string(Exponent);
}

}  // namespace

TReportDecimal::TReportDecimal(__int128 Coefficient, int Exponent)
    : FCoefficient(Coefficient), FExponent(Exponent) {}

std::optional<TReportDecimal> TReportDecimal::Make(__int128 Coefficient, int Exponent) {
    // Zero is tested first because the loop below would never end on it (0 % 10 is 0); every zero
    // becomes the default value.
    if (Coefficient == 0) return TReportDecimal();
    // Trailing zeros move into the exponent (2500e-3 becomes 25e-1), so equal values share one
    // form and the defaulted == compares values.
    while (Coefficient % 10 == 0) {
        Coefficient /= 10;
        ++Exponent;
    }
    if (Magnitude(Coefficient) >= Limit) return std::nullopt;
    return TReportDecimal(Coefficient, Exponent);
}

std::optional<TReportDecimal> TReportDecimal::FromDouble(double Value) {
    if (!std::isfinite(Value)) return std::nullopt;
    char Buffer[64];
    const auto Written = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
    if (Written.ec != std::errc()) return std::nullopt;
    // The shortest form is "-2.675", "1e+300", "1.5e-07" or digits with trailing zeros.
    const char* P = Buffer;
    const char* End = Written.ptr;
    const bool Negative = P < End && *P == '-';
    if (Negative) ++P;
    __int128 Coefficient = 0;
    int Exponent = 0;
    bool InFraction = false;
    // Trace "-2.675": the sign is skipped, the digits make 2675 and the three after the point give
    // exponent -3. "1.5e-07" gives 15 and -1, then -7 more.
    for (; P < End && *P != 'e'; ++P) {
        if (*P == '.') {
            InFraction = true;
            continue;
        }
        Coefficient = Coefficient * 10 + (*P - '0');
        if (InFraction) --Exponent;
    }
    if (P < End) Exponent += std::atoi(P + 1);
    return Make(Negative ? -Coefficient : Coefficient, Exponent);
}

double TReportDecimal::ToDouble() const {
    if (FCoefficient == 0) return 0;
    return std::strtod(ScientificText(FCoefficient, FExponent).c_str(), nullptr);
}

long double TReportDecimal::ToLongDouble() const {
    if (FCoefficient == 0) return 0;
    return std::strtold(ScientificText(FCoefficient, FExponent).c_str(), nullptr);
}

std::optional<TReportDecimal> TReportDecimal::Plus(const TReportDecimal& Other) const {
    // A zero returns the other unchanged; otherwise a large exponent shifted down to the zero's
    // exponent 0 could fail needlessly.
    if (FCoefficient == 0) return Other;
    if (Other.FCoefficient == 0) return *this;
    // Bring the one with the larger exponent down to the other's.
    const TReportDecimal& High = FExponent >= Other.FExponent ? *this : Other;
    const TReportDecimal& Low = FExponent >= Other.FExponent ? Other : *this;
    const int Shift = High.FExponent - Low.FExponent;
    // Any nonzero coefficient times 10^36 or more reaches Limit. Trace 2675e-3 plus 5e-2: Shift 1,
    // and 50 + 2675 gives 2725e-3.
    if (Shift >= MaxDigits) return std::nullopt;
    const __int128 Scale = PowerOfTen(Shift);
    if (Magnitude(High.FCoefficient) >= Limit / Scale) return std::nullopt;
    return Make(High.FCoefficient * Scale + Low.FCoefficient, Low.FExponent);
}

std::optional<TReportDecimal> TReportDecimal::Minus(const TReportDecimal& Other) const {
    return Plus(TReportDecimal(-Other.FCoefficient, Other.FExponent));
}

std::optional<TReportDecimal> TReportDecimal::Times(const TReportDecimal& Other) const {
    if (FCoefficient == 0 || Other.FCoefficient == 0) return TReportDecimal();
    // The bound is tested by division before multiplying, so the product never overflows: 7e-1
    // times 205e-2 gives 1435e-3.
    if (Magnitude(FCoefficient) >= Limit / Magnitude(Other.FCoefficient)) return std::nullopt;
    return Make(FCoefficient * Other.FCoefficient, FExponent + Other.FExponent);
}

TReportDecimal TReportDecimal::Rounded(int Decimals) const {
    if (FExponent >= -Decimals) return *this;
    // Trace 2675e-3 to 2 places: Cut 1, Kept 267, Dropped 5, and 2 x 5 >= 10 rounds up to 268e-2.
    const int Cut = -Decimals - FExponent;  // digits dropped
    // A coefficient below 10^36 is less than half of 10^37: it rounds to zero.
    if (Cut > MaxDigits) return TReportDecimal();
    const __int128 Unit = PowerOfTen(Cut);
    // Division truncates toward zero, so for -125e-3 Kept is -12 and the dropped 5 is taken as a
    // magnitude; the step goes away from zero, to -13.
    __int128 Kept = FCoefficient / Unit;
    const __int128 Dropped = Magnitude(FCoefficient % Unit);
    if (2 * Dropped >= Unit) Kept += FCoefficient < 0 ? -1 : 1;
    return *Make(Kept, -Decimals);
}

long double RoundedMoney(double Value, int Decimals) {
    const std::optional<TReportDecimal> Decimal = TReportDecimal::FromDouble(Value);
    if (!Decimal) return Value;
    return Decimal->Rounded(Decimals).ToLongDouble();
}
