// The discount of one invoice line.

#include "app/hotel/line_discount.h"

// Eleven entries in the order TLineColumns declares its members, each pairing the table's column
// name with the member pointer that holds it.
const TLineMoneyColumn LineMoneyColumns[11] = {
    {"Basic_TaxA", &TLineColumns::Basic_TaxA}, {"Basic_TaxB", &TLineColumns::Basic_TaxB},
    {"Basic_TaxC", &TLineColumns::Basic_TaxC}, {"Extra_TaxA", &TLineColumns::Extra_TaxA},
    {"Extra_TaxB", &TLineColumns::Extra_TaxB}, {"Fixed_TaxA", &TLineColumns::Fixed_TaxA},
    {"Fixed_TaxB", &TLineColumns::Fixed_TaxB}, {"Tax", &TLineColumns::Tax},
    {"ExtraTaxes", &TLineColumns::ExtraTaxes}, {"Net_SumTotal", &TLineColumns::Net_SumTotal},
    {"AllTotal", &TLineColumns::AllTotal}};

// With Factor 0.1, 200 becomes 180; with Factor 1 anything becomes 0.
double LessDiscount(double X, double Factor) { return X - X * Factor; }

TLineColumns DiscountLine(const TLineAmounts& Whole, double Factor) {
    TLineColumns Line;
    Line.Net_SumTotal = LessDiscount(Whole.Net, Factor);
    Line.Basic_TaxA = LessDiscount(Whole.BasicA, Factor);
    Line.Basic_TaxB = LessDiscount(Whole.BasicB, Factor);
    Line.Basic_TaxC = LessDiscount(Whole.BasicC, Factor);
    Line.Extra_TaxA = LessDiscount(Whole.ExtraA, Factor);
    Line.Extra_TaxB = LessDiscount(Whole.ExtraB, Factor);
    // Only the percentage part is discounted: a levy of 5 with a percentage part of 10 at Factor
    // 0.5 stores 5 + 5 = 10.
    Line.Fixed_TaxA = Whole.FixedALevy + LessDiscount(Whole.FixedAPercent, Factor);
    Line.Fixed_TaxB = Whole.FixedBLevy + LessDiscount(Whole.FixedBPercent, Factor);
    // The three sums are made from the discounted parts, not discounted themselves, so each stays
    // exactly the sum of its stored parts.
    Line.Tax = Line.Basic_TaxA + Line.Basic_TaxB + Line.Basic_TaxC;
    Line.ExtraTaxes = Line.Extra_TaxA + Line.Extra_TaxB + Line.Fixed_TaxA + Line.Fixed_TaxB;
    Line.AllTotal = Line.Net_SumTotal + Line.Tax + Line.ExtraTaxes;
    return Line;
}

TLineAmounts AmountsBeforeDiscount(const TLineColumns& Stored, double Factor,
                                   TFixedTaxKinds Kinds) {
    const double Keep = 1 - Factor;
    // With Factor 0.1, Keep is 0.9 and a stored 180 comes back as 200; a Keep of 0 or less gives 0
    // instead of dividing.
    auto Back = [Keep](double Amount) { return Keep > 0 ? Amount / Keep : 0; };
    TLineAmounts Whole;
    Whole.Net = Back(Stored.Net_SumTotal);
    Whole.BasicA = Back(Stored.Basic_TaxA);
    Whole.BasicB = Back(Stored.Basic_TaxB);
    Whole.BasicC = Back(Stored.Basic_TaxC);
    Whole.ExtraA = Back(Stored.Extra_TaxA);
    Whole.ExtraB = Back(Stored.Extra_TaxB);
    // The kind decides the way back: a percentage part is divided back up, a levy is copied
    // unchanged into the levy field.
    if (Kinds.APercent)
        Whole.FixedAPercent = Back(Stored.Fixed_TaxA);
    else
        Whole.FixedALevy = Stored.Fixed_TaxA;
    if (Kinds.BPercent)
        Whole.FixedBPercent = Back(Stored.Fixed_TaxB);
    else
        Whole.FixedBLevy = Stored.Fixed_TaxB;
    return Whole;
}
