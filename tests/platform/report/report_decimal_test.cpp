// Exact decimals for report money: the decimal a double stands for, rounding half away from
// zero, exact sums and products, and the bound past which the caller falls back to doubles.

#include "platform/report/report_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Tests exact decimals for report money. FromDouble reads the decimal a double is written as,
// Rounded rounds it half away from zero, and Plus, Minus and Times give an empty optional when the
// result needs more digits than the decimal holds. Of wraps FromDouble, records a failed
// conversion and returns a default decimal so the test keeps running.
TReportDecimal Of(double Value) {
    const std::optional<TReportDecimal> Decimal = TReportDecimal::FromDouble(Value);
    EXPECT_TRUE(Decimal.has_value()) << Value;
    return Decimal.value_or(TReportDecimal());
}

// 2.675 and 1.005 are stored as doubles slightly below those decimals, so rounding the binary
// values would give 2.67 and 1.00; these cases expect the written decimal, rounded to 2.68 and
// 1.01.
TEST(ReportDecimal, RoundsTheWrittenDecimalHalfAwayFromZero) {
    struct TCase {
        double Value;
        int Decimals;
        double Rounded;
    };
    const TCase Cases[] = {
        {2.675, 2, 2.68},
        {1.005, 2, 1.01},
        {0.125, 2, 0.13},
        {-0.125, 2, -0.13},
        {2.674999, 2, 2.67},
        {0.5, 0, 1},
        {-0.5, 0, -1},
        {1.5, 0, 2},
        {1234567.125, 2, 1234567.13},
        {0.0005, 3, 0.001},
        {0.0004, 3, 0},
        {12.5, 5, 12.5},
        {1e-30, 2, 0},
        {123456789012.345, 2, 123456789012.35},
        {1e20, 2, 1e20},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(Of(Case.Value).Rounded(Case.Decimals).ToDouble(), Case.Rounded)
            << Case.Value << " to " << Case.Decimals;
}

TEST(ReportDecimal, SumsAndProductsAreExact) {
    EXPECT_EQ(Of(0.1).Plus(Of(0.2))->ToDouble(), 0.3);
    EXPECT_EQ(Of(0.7).Times(Of(2.05))->ToDouble(), 1.435);
    EXPECT_EQ(Of(2.3).Minus(Of(1.125))->ToDouble(), 1.175);
    EXPECT_EQ(Of(-0.0).Plus(Of(5))->ToDouble(), 5);
    TReportDecimal Sum;
    // Adding 0.1 as a double 800 times drifts away from 80, but the exact sum equals Of(80).
    for (int I = 0; I < 800; ++I) Sum = *Sum.Plus(Of(0.1));
    EXPECT_EQ(Sum.ToDouble(), 80.0);
    EXPECT_EQ(Sum, Of(80));
    EXPECT_EQ(Of(1e300).ToDouble(), 1e300);
    EXPECT_EQ(Of(-5e-324).ToDouble(), -5e-324);
}

TEST(ReportDecimal, ValuesBeyondItsDigitsGiveNothing) {
    EXPECT_FALSE(TReportDecimal::FromDouble(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(TReportDecimal::FromDouble(std::nan("")));
    EXPECT_FALSE(Of(1e300).Plus(Of(1e-300)));
    // 1e300 plus 1e-300 spans some 600 decimal places, and the product of three 17-digit factors
    // has about 51 significant digits; both are expected to overflow.
    EXPECT_FALSE(
        Of(1.2345678901234567).Times(Of(1.2345678901234567)).value().Times(Of(1.2345678901234567)));
    // A number that is none prints as it stands.
    EXPECT_TRUE(std::isinf(RoundedMoney(std::numeric_limits<double>::infinity(), 2)));
    EXPECT_EQ(RoundedMoney(2.675, 2), 2.68L);
}

}  // namespace
