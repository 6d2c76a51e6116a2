// Decimal rounding of binary floating-point values.

#include "engine/sql/decimal_rounding.h"

#include <algorithm>
#include <cmath>

static_assert(sizeof(long double) >= 10, "rounding needs the 80-bit extended type");

namespace {

constexpr int32_t MaxDecimalDigits = 4932;
// The first magnitude a 64-bit integer cannot hold.
constexpr long double IntegerLimit = 9223372036854775808.0L;

// Nearest integer, ties to even, independent of the floating-point environment.
// REQUIRES: |Value| < 2^63.
int64_t RoundToEven(long double Value) {
    long double Floor = std::floor(Value);
    long double Fraction = Value - Floor;  // exact for |Value| < 2^63
    long double Result = Floor;
    if (Fraction > 0.5L)
        Result = Floor + 1;
    else if (Fraction == 0.5L && std::fmod(Floor, 2.0L) != 0)
        Result = Floor + 1;
    return static_cast<int64_t>(Result);
}

// The integer the mode rounds the scaled value x to, e being the scaled tolerance.
int64_t RoundScaled(long double x, long double e, uint8_t Mode) {
    switch (Mode) {
        case drHalfEven: {
            int64_t r = RoundToEven(x - e);
            return r % 2 != 0 ? RoundToEven(x + e) : r;
        }
        case drHalfPos:
            return RoundToEven(x + e);
        case drHalfNeg:
            return RoundToEven(x - e);
        case drHalfDown:
            return RoundToEven(std::fabs(x) - e);
        case drHalfUp:
            return RoundToEven(std::fabs(x) + e);
        case drRndNeg:
            return RoundToEven(x + (e - 0.5L));
        case drRndPos:
            return RoundToEven(x - (e - 0.5L));
        case drRndDown:
            return RoundToEven(std::fabs(x) + (e - 0.5L));
        case drRndUp:
            return RoundToEven(std::fabs(x) - (e - 0.5L));
        default:
            return RoundToEven(x);
    }
}

bool WorksOnMagnitude(uint8_t Mode) {
    return Mode == drHalfDown || Mode == drHalfUp || Mode == drRndDown || Mode == drRndUp;
}

}  // namespace

long double RoundDecimal(long double Value, int32_t Digits, double RelativeTolerance,
                         uint8_t Mode) {
    if (std::isnan(Value) || std::isinf(Value) || Mode == drNone) return Value;
    Digits = std::clamp(Digits, -MaxDecimalDigits, MaxDecimalDigits);
    long double Power = 1;
    for (int32_t i = 0; i < std::abs(Digits); ++i) Power *= 10;
    long double Error = std::fabs(Value * static_cast<long double>(RelativeTolerance));
    long double x = Digits >= 0 ? Value * Power : Value / Power;
    long double e = Digits >= 0 ? Error * Power : Error / Power;
    // Beyond the integer step the value has no decimal places left to round; and where its
    // tolerance reaches half a unit of the place, the value holds no digit there (the shifted
    // value would move a whole number to another one).
    if (!(std::fabs(x) + e + 1 < IntegerLimit) || !(e < 0.5L)) return Value;
    long double r = static_cast<long double>(RoundScaled(x, e, Mode));
    long double y = Digits >= 0 ? r / Power : r * Power;
    if (WorksOnMagnitude(Mode) && Value < 0) y = -y;
    return y;
}

long double RoundDecimalDouble(double Value, int32_t Digits, uint8_t Mode) {
    return RoundDecimal(Value, Digits, DoubleRelativeTolerance, Mode);
}
