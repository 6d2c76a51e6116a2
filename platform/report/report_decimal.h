// Exact decimals for the money a report adds, multiplies and rounds. A running report keeps its
// numbers as doubles; where the cents matter a double is taken as the decimal it was written
// from (the shortest text that reads back as the same double), so 2,675 rounds to 2,68 and
// 0,7 x 2,05 makes 1,435, not the 1,43499... of binary arithmetic.
// A decimal is Coefficient x 10^Exponent with at most MaxDigits digits and no trailing zero in
// the coefficient; an operation that would need more digits gives nothing, and the caller goes
// on with doubles (such values are far beyond money).
#pragma once

#include <optional>

class TReportDecimal {
public:
    static constexpr int MaxDigits = 36;

    TReportDecimal() = default;  // 0

    // The decimal a double stands for; none for infinities and NaN.
    static std::optional<TReportDecimal> FromDouble(double Value);
    // The double or long double nearest to the decimal.
    double ToDouble() const;
    long double ToLongDouble() const;

    std::optional<TReportDecimal> Plus(const TReportDecimal& Other) const;
    std::optional<TReportDecimal> Minus(const TReportDecimal& Other) const;
    std::optional<TReportDecimal> Times(const TReportDecimal& Other) const;
    // Rounded to Decimals places (0 or more), half away from zero: 0,125 gives 0,13 and
    // -0,125 gives -0,13.
    TReportDecimal Rounded(int Decimals) const;

    bool operator==(const TReportDecimal& Other) const = default;

private:
    TReportDecimal(__int128 Coefficient, int Exponent);
    static std::optional<TReportDecimal> Make(__int128 Coefficient, int Exponent);

    __int128 FCoefficient = 0;
    int FExponent = 0;
};

// Value rounded to Decimals places on its decimal value, half away from zero, as the long
// double nearest to the result (Value itself when it is no finite number).
long double RoundedMoney(double Value, int Decimals);
