// Rounding of binary floating-point values to decimal places in nine modes, so that a value
// meant as a decimal number (1.005, held as a binary value just below it) rounds as its
// decimal notation says: a small relative tolerance decides ties and boundaries. All the
// arithmetic is in 80-bit extended precision; nothing is allocated. A value the 64-bit integer
// step cannot hold after scaling, or whose tolerance covers half a unit of the place, is
// returned unchanged: it holds no digit there to round.
#pragma once

#include <cstdint>

// The modes, as the third argument of ROUND names them.
enum TDecimalRoundingMode : uint8_t {
    drNone = 0,      // the value unchanged
    drHalfEven = 1,  // nearest; ties to the even neighbour
    drHalfPos = 2,   // nearest; ties toward plus infinity
    drHalfNeg = 3,   // nearest; ties toward minus infinity
    drHalfDown = 4,  // nearest; ties toward zero
    drHalfUp = 5,    // nearest; ties away from zero
    drRndNeg = 6,    // toward minus infinity
    drRndPos = 7,    // toward plus infinity
    drRndDown = 8,   // toward zero
    drRndUp = 9      // away from zero
};

// The relative error of a value held as a double.
inline constexpr double DoubleRelativeTolerance = 5.481726184209375e-16;

// Value rounded to Digits decimal places (a negative Digits rounds to tens, hundreds, ...);
// RelativeTolerance is the relative error a value may carry and still lie on a tie or a
// boundary. A value that is not a number or is infinite, and mode 0, return Value. |Digits| is
// taken as at most 4932, the decimal range of the extended type.
long double RoundDecimal(long double Value, int32_t Digits, double RelativeTolerance, uint8_t Mode);
// RoundDecimal with the tolerance of a double.
long double RoundDecimalDouble(double Value, int32_t Digits, uint8_t Mode);
