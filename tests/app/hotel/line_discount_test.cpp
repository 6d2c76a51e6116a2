// The discount of an invoice line: every tax basis (prices with and without tax; a fixed tax per
// night, per stay, per person and as a percentage of the stay) under no discount, 10 % and
// 100 %; a line discounted again from its stored columns.

#include "app/hotel/line_discount.h"

#include <gtest/gtest.h>

#include "app/hotel/tax_computation.h"

namespace {

// A 3-night stay for 2 adults and 1 child at 60,00 a night, taxed A at 13 %.
TTaxLine ThreeNights() {
    TTaxLine Line;
    Line.TaxCode = "A";
    Line.TaxRate = 13;
    Line.Ammount = 180;
    Line.DAYS = 3;
    Line.Persons = 3;
    Line.Adults = 2;
    return Line;
}

TTaxProfile Profile(double FixedRate, void (*Basis)(TFixedTaxRule&)) {
    TTaxProfile P;
    P.BasicACode = "A";
    P.BasicARate = 13;
    P.ExtraAEnable = true;
    P.ExtraARate = 2;
    if (Basis) {
        P.FixedA.Enable = true;
        P.FixedA.Rate = FixedRate;
        Basis(P.FixedA);
    }
    return P;
}

void PerNight(TFixedTaxRule& R) { R.PerNight = true; }
void PerStay(TFixedTaxRule& R) { R.PerStay = true; }
void PerPerson(TFixedTaxRule& R) { R.PerPerson = true; }
void PerStayPercent(TFixedTaxRule& R) {
    R.PerStay = true;
    R.IsPercent = true;
}

struct TDiscountCase {
    const char* Name;
    bool TaxIncl;
    double FixedRate;
    void (*Basis)(TFixedTaxRule&);
    // The fixed tax owed whatever the price (its levy), and whether it follows the price.
    double Levy;
    bool FixedFollowsPrice;
};

const TDiscountCase TaxBases[] = {
    {"net prices, no fixed tax", false, 0, nullptr, 0, false},
    {"prices with tax, no fixed tax", true, 0, nullptr, 0, false},
    {"net prices, 1,50 a night", false, 1.5, PerNight, 4.5, false},
    {"prices with tax, 1,50 a night", true, 1.5, PerNight, 4.5, false},
    {"prices with tax, 5,00 a stay", true, 5, PerStay, 5, false},
    {"net prices, 2,00 a person", false, 2, PerPerson, 6, false},
    {"prices with tax, 2,00 a person", true, 2, PerPerson, 6, false},
    {"net prices, 3 % of the stay", false, 3, PerStayPercent, 0, true},
    {"prices with tax, 3 % of the stay", true, 3, PerStayPercent, 0, true},
};

// The three nights' breakdown under the case's tax basis; Bases gets the basis charged.
TTaxBreakdown BreakdownOf(const TDiscountCase& Case, TFixedTaxBases& Bases) {
    return ComputeRoomTax(Profile(Case.FixedRate, Case.Basis), {Case.TaxIncl, false}, Bases, false,
                          TLineRateChoice::ProfileRate, ThreeNights());
}

TEST(LineDiscount, AFixedLevyIsOwedWhateverTheDiscountAndPercentagesFollowThePrice) {
    for (const TDiscountCase& Case : TaxBases) {
        TFixedTaxBases Bases;
        const TTaxBreakdown Tax = BreakdownOf(Case, Bases);
        const TLineAmounts Whole = LineAmountsOf(Tax);
        for (const double Factor : {0.0, 0.1, 1.0}) {
            SCOPED_TRACE(std::string(Case.Name) + ", discount " + std::to_string(Factor));
            const TLineColumns Line = DiscountLine(Whole, Factor);
            const double Keep = 1 - Factor;
            EXPECT_DOUBLE_EQ(Line.Net_SumTotal, Tax.TaxNetAmount * Keep);
            EXPECT_DOUBLE_EQ(Line.Basic_TaxA, Tax.TaxNetAmount * 0.13 * Keep);
            EXPECT_DOUBLE_EQ(Line.Extra_TaxA, Tax.TaxNetAmount * 0.02 * Keep);
            const double Fixed =
                Case.FixedFollowsPrice ? Tax.TaxNetAmount * 0.03 * Keep : Case.Levy;
            EXPECT_NEAR(Line.Fixed_TaxA, Fixed, 1e-9);
            EXPECT_DOUBLE_EQ(Line.Tax, Line.Basic_TaxA);
            EXPECT_DOUBLE_EQ(Line.ExtraTaxes, Line.Extra_TaxA + Line.Fixed_TaxA);
            EXPECT_DOUBLE_EQ(Line.AllTotal, Line.Net_SumTotal + Line.Tax + Line.ExtraTaxes);
            // Undiscounted, a price that includes the taxes is what the guest pays in all.
            if (Case.TaxIncl && Factor == 0) {
                EXPECT_NEAR(Line.AllTotal, 180, 1e-9);
            }
        }
    }
}

TEST(LineDiscount, TheIssuedExampleKeepsItsNightlyLevy) {
    // Prices with tax, 1,50 a night, 3 nights at 60,00, 10 % off: the other taxes stay 4,50.
    TTaxProfile P;
    P.BasicACode = "A";
    P.BasicARate = 13;
    P.FixedA.Enable = true;
    P.FixedA.Rate = 1.5;
    P.FixedA.PerNight = true;
    TFixedTaxBases Bases;
    const TTaxBreakdown Tax =
        ComputeRoomTax(P, {true, false}, Bases, false, TLineRateChoice::ProfileRate, ThreeNights());
    const TLineColumns Line = DiscountLine(LineAmountsOf(Tax), 0.1);
    EXPECT_DOUBLE_EQ(Line.ExtraTaxes, 4.5);
    EXPECT_DOUBLE_EQ(Line.Fixed_TaxA, 4.5);
    EXPECT_NEAR(Line.AllTotal, (180 - 4.5) * 0.9 + 4.5, 1e-9);
}

TEST(LineDiscount, ADiscountChangedOnAStoredLineEqualsTheNewDiscountOnTheWholeLine) {
    for (const TDiscountCase& Case : TaxBases) {
        TFixedTaxBases Bases;
        const TLineAmounts Whole = LineAmountsOf(BreakdownOf(Case, Bases));
        const TFixedTaxKinds Kinds = FixedTaxKindsOf(Profile(Case.FixedRate, Case.Basis), Bases);
        EXPECT_EQ(Kinds.APercent, Case.FixedFollowsPrice) << Case.Name;
        for (const double Old : {0.0, 0.1, 0.25})
            for (const double New : {0.0, 0.2, 1.0}) {
                SCOPED_TRACE(std::string(Case.Name) + ", " + std::to_string(Old) + " -> " +
                             std::to_string(New));
                const TLineColumns Again =
                    DiscountLine(AmountsBeforeDiscount(DiscountLine(Whole, Old), Old, Kinds), New);
                const TLineColumns Direct = DiscountLine(Whole, New);
                EXPECT_NEAR(Again.Net_SumTotal, Direct.Net_SumTotal, 1e-9);
                EXPECT_NEAR(Again.Fixed_TaxA, Direct.Fixed_TaxA, 1e-9);
                EXPECT_NEAR(Again.ExtraTaxes, Direct.ExtraTaxes, 1e-9);
                EXPECT_NEAR(Again.AllTotal, Direct.AllTotal, 1e-9);
            }
    }
    // A line discounted in full gave up what followed the price, but not its levy.
    TLineAmounts Whole;
    Whole.Net = 100;
    Whole.BasicA = 13;
    Whole.FixedALevy = 4.5;
    const TLineAmounts Back = AmountsBeforeDiscount(DiscountLine(Whole, 1), 1, {});
    EXPECT_EQ(Back.Net, 0);
    EXPECT_EQ(Back.BasicA, 0);
    EXPECT_EQ(Back.FixedALevy, 4.5);
}

}  // namespace
