// The tax computation of one invoice line.

#include "app/hotel/tax_computation.h"

namespace {

// The basic rates of a line: only its code's is set.
void SetBasicRates(TTaxBreakdown& Tax, const std::string& TaxCode, double Rate) {
    // All three rates are cleared first, so a code other than "A", "B" or "C" leaves every basic
    // rate at 0.
    Tax.TaxRateBasicA = 0;
    Tax.TaxRateBasicB = 0;
    Tax.TaxRateBasicC = 0;
    if (TaxCode == "A")
        Tax.TaxRateBasicA = Rate;
    else if (TaxCode == "B")
        Tax.TaxRateBasicB = Rate;
    else if (TaxCode == "C")
        Tax.TaxRateBasicC = Rate;
}

// The basic rates from the profile, or the line's own rate when the user kept it.
void ChooseBasicRates(TTaxBreakdown& Tax, const TTaxProfile& Profile, TLineRateChoice Choice,
                      const TTaxLine& Line) {
    // First the profile's rate of the line's code: code "B" with BasicBRate 21 sets only
    // TaxRateBasicB to 21.
    SetBasicRates(Tax, Line.TaxCode, ProfileBasicRate(Profile, Line.TaxCode));
    // The line's own rate replaces it only when the user chose LineRate and the rate is not
    // exactly the profile's under that code: a line at 19 under "B", with the profile now at 21,
    // stays at 19.
    if (Choice == TLineRateChoice::LineRate &&
        !TaxRateIsCurrent(Profile, Line.TaxCode, Line.TaxRate))
        SetBasicRates(Tax, Line.TaxCode, Line.TaxRate);
}

// The basis the profile names for a fixed tax, or the one charged last.
TFixedTaxBasis ChooseBasis(const TFixedTaxRule& Rule, TFixedTaxBasis Kept) {
    // The flags are tried night, stay, person, so a rule with several set is charged per night.
    // With none set, the kept basis is returned, and the caller stores it back for the next line.
    if (Rule.PerNight) return TFixedTaxBasis::PerNight;
    if (Rule.PerStay) return TFixedTaxBasis::PerStay;
    if (Rule.PerPerson) return TFixedTaxBasis::PerPerson;
    return Kept;
}

double FixedRate(const TFixedTaxRule& Rule, bool isTravel) {
    // A disabled rule charges 0, and so does a rule for travel agents on a line that is not a
    // travel line. The basis is still chosen, so the base comes out 0.
    if (!Rule.Enable) return 0;
    if (Rule.ApplyTravelAgents && !isTravel) return 0;
    return Rule.Rate;
}

// The amount a fixed tax charges before a zero price cancels it; a per-stay percentage
// charges none here but gives its rate as the percentage part.
void FixedBase(const TFixedTaxRule& Rule, TFixedTaxBasis Basis, double Rate, const TTaxLine& Line,
               double& Base, double& Percent) {
    // Both outputs start at 0, so the None basis leaves both at 0, and every basis leaves its
    // unused output at 0.
    Base = 0;
    Percent = 0;
    switch (Basis) {
        case TFixedTaxBasis::PerNight:
            // 3 nights at 1.5 give a base of 4.5.
            Base = Line.DAYS * Rate;
            break;
        case TFixedTaxBasis::PerPerson:
            // AdultsOnly counts Adults instead of Persons: 2 adults of 3 persons at 2 give a base
            // of 4.
            Base = (Rule.AdultsOnly ? Line.Adults : Line.Persons) * Rate;
            break;
        case TFixedTaxBasis::PerStay:
            if (Rule.IsPercent)
                Percent = Rate;
            else
                Base = Rate;
            break;
        case TFixedTaxBasis::None:
            break;
    }
}

void ClearTaxParts(TTaxBreakdown& Tax) {
    // Only the amounts are cleared; the rates, the factor and the fixed bases keep their values.
    Tax.TaxBasicA = Tax.TaxBasicB = Tax.TaxBasicC = 0;
    Tax.TaxExtraA = Tax.TaxExtraB = 0;
    Tax.TaxFixedAAmount = Tax.TaxFixedAPercent = 0;
    Tax.TaxFixedBAmount = Tax.TaxFixedBPercent = 0;
    Tax.TaxFixedA = Tax.TaxFixedB = 0;
}

}  // namespace

double ProfileBasicRate(const TTaxProfile& Profile, const std::string& TaxCode) {
    if (TaxCode == "A") return Profile.BasicARate;
    if (TaxCode == "B") return Profile.BasicBRate;
    if (TaxCode == "C") return Profile.BasicCRate;
    return 0;
}

bool TaxRateIsCurrent(const TTaxProfile& Profile, const std::string& TaxCode, double TaxRate) {
    return (Profile.BasicARate == TaxRate && Profile.BasicACode == TaxCode) ||
           (Profile.BasicBRate == TaxRate && Profile.BasicBCode == TaxCode) ||
           (Profile.BasicCRate == TaxRate && Profile.BasicCCode == TaxCode);
}

TTaxBreakdown ComputeRoomTax(const TTaxProfile& Profile, const TTaxSwitches& Switches,
                             TFixedTaxBases& Bases, bool ServiceToolsShown, TLineRateChoice Choice,
                             const TTaxLine& Line) {
    // The bases are chosen and written back before anything else, so they are updated even when
    // DontUseTax later clears the amounts.
    Bases.A = ChooseBasis(Profile.FixedA, Bases.A);
    Bases.B = ChooseBasis(Profile.FixedB, Bases.B);

    TTaxBreakdown Tax;
    // The line's rate goes under A whatever its code, and B and C stay 0.
    if (ServiceToolsShown) {
        // The service tools recompute stored lines at the rate they carry.
        Tax.TaxRateBasicA = Line.TaxRate;
    } else {
        ChooseBasicRates(Tax, Profile, Choice, Line);
    }
    Tax.TaxRateExtraA = Profile.ExtraAEnable ? Profile.ExtraARate : 0;
    Tax.TaxRateExtraB = Profile.ExtraBEnable ? Profile.ExtraBRate : 0;
    Tax.TaxRateFixedA = FixedRate(Profile.FixedA, Line.isTravel);
    Tax.TaxRateFixedB = FixedRate(Profile.FixedB, Line.isTravel);

    double Percentages = Tax.TaxRateBasicA + Tax.TaxRateBasicB + Tax.TaxRateBasicC +
                         Tax.TaxRateExtraA + Tax.TaxRateExtraB;
    FixedBase(Profile.FixedA, Bases.A, Tax.TaxRateFixedA, Line, Tax.TaxFixedABase,
              Tax.TaxFixedAPercent);
    FixedBase(Profile.FixedB, Bases.B, Tax.TaxRateFixedB, Line, Tax.TaxFixedBBase,
              Tax.TaxFixedBPercent);
    // A fixed tax charged per stay as a percentage joins the factor: basic 10 plus fixed A at 5
    // percent gives 1.15.
    Percentages += Tax.TaxFixedAPercent + Tax.TaxFixedBPercent;
    Tax.TaxFactor = 1 + Percentages / 100;

    // Z is 0 for a price of 0, which zeroes the tax-inclusive net and every fixed amount. For
    // example, a price of 118 with a fixed A base of 3 and a factor of 1.15 gives a net of (118 -
    // 3) / 1.15 = 100, with 10 basic, 5 fixed percent and 3 fixed amount, adding back to 118.
    const double Z = Line.Ammount != 0 ? 1 : 0;
    const double Net =
        Switches.TaxIncl
            ? Z * (Line.Ammount - Tax.TaxFixedABase - Tax.TaxFixedBBase) / Tax.TaxFactor
            : Line.Ammount;
    Tax.TaxNetAmount = Net;
    Tax.TaxBasicA = Net * Tax.TaxRateBasicA / 100;
    Tax.TaxBasicB = Net * Tax.TaxRateBasicB / 100;
    Tax.TaxBasicC = Net * Tax.TaxRateBasicC / 100;
    Tax.TaxExtraA = Net * Tax.TaxRateExtraA / 100;
    Tax.TaxExtraB = Net * Tax.TaxRateExtraB / 100;
    Tax.TaxFixedAAmount = Z * Tax.TaxFixedABase;
    // Until here this field held the rate from FixedBase; from here on it holds the amount, so the
    // rate survives only inside the factor.
    Tax.TaxFixedAPercent = Net * Tax.TaxFixedAPercent * Z / 100;
    Tax.TaxFixedA = Tax.TaxFixedAAmount + Tax.TaxFixedAPercent;
    Tax.TaxFixedBAmount = Z * Tax.TaxFixedBBase;
    Tax.TaxFixedBPercent = Net * Tax.TaxFixedBPercent * Z / 100;
    Tax.TaxFixedB = Tax.TaxFixedBAmount + Tax.TaxFixedBPercent;

    // Applied last, this overrides TaxIncl: the net amount is the price, while the rates and the
    // factor stay as computed.
    if (Switches.DontUseTax) {
        Tax.TaxNetAmount = Line.Ammount;
        ClearTaxParts(Tax);
    }
    return Tax;
}

TTaxBreakdown ComputeExtraTax(const TTaxProfile& Profile, const TTaxSwitches& Switches,
                              TLineRateChoice Choice, const TTaxLine& Line) {
    TTaxBreakdown Tax;
    ChooseBasicRates(Tax, Profile, Choice, Line);
    // Only basic rates feed an extra's factor.
    Tax.TaxFactor = 1 + (Tax.TaxRateBasicA + Tax.TaxRateBasicB + Tax.TaxRateBasicC) / 100;
    const double Z = Line.Ammount != 0 ? 1 : 0;
    // 110 at 10 percent, tax included, gives a net of 100 and basic tax of 10.
    const double Net = Switches.TaxIncl ? Z * Line.Ammount / Tax.TaxFactor : Line.Ammount;
    ClearTaxParts(Tax);
    Tax.TaxNetAmount = Net;
    Tax.TaxBasicA = Net * Tax.TaxRateBasicA / 100;
    Tax.TaxBasicB = Net * Tax.TaxRateBasicB / 100;
    Tax.TaxBasicC = Net * Tax.TaxRateBasicC / 100;
    if (Switches.DontUseTax) {
        Tax.TaxNetAmount = Line.Ammount;
        ClearTaxParts(Tax);
    }
    return Tax;
}

TLineAmounts LineAmountsOf(const TTaxBreakdown& Tax) {
    TLineAmounts Amounts;
    // The fixed taxes' amount and percentage parts are copied separately; the totals TaxFixedA and
    // TaxFixedB are not copied.
    Amounts.Net = Tax.TaxNetAmount;
    Amounts.BasicA = Tax.TaxBasicA;
    Amounts.BasicB = Tax.TaxBasicB;
    Amounts.BasicC = Tax.TaxBasicC;
    Amounts.ExtraA = Tax.TaxExtraA;
    Amounts.ExtraB = Tax.TaxExtraB;
    Amounts.FixedALevy = Tax.TaxFixedAAmount;
    Amounts.FixedAPercent = Tax.TaxFixedAPercent;
    Amounts.FixedBLevy = Tax.TaxFixedBAmount;
    Amounts.FixedBPercent = Tax.TaxFixedBPercent;
    return Amounts;
}

TFixedTaxKinds FixedTaxKindsOf(const TTaxProfile& Profile, const TFixedTaxBases& Bases) {
    auto Percent = [](const TFixedTaxRule& Rule, TFixedTaxBasis Kept) {
        // This repeats ComputeRoomTax's basis choice without changing Bases. Given the Bases it
        // updated, it matches the basis just charged.
        return Rule.IsPercent && ChooseBasis(Rule, Kept) == TFixedTaxBasis::PerStay;
    };
    return {Percent(Profile.FixedA, Bases.A), Percent(Profile.FixedB, Bases.B)};
}
