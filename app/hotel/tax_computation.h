// The tax computation of one invoice line: the price of a room line (or of an extra sold on the
// invoice) turned into its net amount and its tax parts under the hotel's tax profile and the
// two tax switches of the general settings. Plain values in, plain values out: the caller reads
// the profile and the settings, settles the rate question beforehand and stores the result.
// Invariants: no rounding is done here; a line priced 0 carries no tax of any kind; with
// DontUseTax every part is 0 and the net amount is the price; only the line's own code has a
// non-zero basic rate.
#pragma once

#include <string>

#include "app/hotel/line_discount.h"

// How a fixed tax is charged: per night, per stay (an amount, or a percentage of the net
// amount), per person; None charges nothing.
enum class TFixedTaxBasis { None, PerNight, PerStay, PerPerson };

// One fixed tax of the profile (A or B).
struct TFixedTaxRule {
    bool Enable = false;
    double Rate = 0;
    bool IsPercent = false;
    bool PerNight = false;
    bool PerStay = false;
    bool PerPerson = false;
    bool AdultsOnly = false;
    bool ApplyTravelAgents = false;
};

// The active tax profile, its texts already read as numbers and Booleans.
struct TTaxProfile {
    std::string BasicACode, BasicBCode, BasicCCode;
    double BasicARate = 0, BasicBRate = 0, BasicCRate = 0;
    bool ExtraAEnable = false, ExtraBEnable = false;
    double ExtraARate = 0, ExtraBRate = 0;
    TFixedTaxRule FixedA, FixedB;
};

// The general settings' two switches: prices include tax; no tax at all (this one wins).
struct TTaxSwitches {
    bool TaxIncl = false;
    bool DontUseTax = false;
};

// The basis each fixed tax was last charged on: a profile that names none keeps it.
struct TFixedTaxBases {
    TFixedTaxBasis A = TFixedTaxBasis::None;
    TFixedTaxBasis B = TFixedTaxBasis::None;
};

// Which basic rate a line is taxed at when its own rate is not the profile's any more.
enum class TLineRateChoice {
    ProfileRate,  // the profile's rate of the line's code
    LineRate      // the line keeps its own rate under its code
};

// The inputs of one line.
struct TTaxLine {
    std::string TaxCode;
    double TaxRate = 0;
    // The whole line: the nightly rate times the nights, or an extra's price times quantity.
    double Ammount = 0;
    int DAYS = 0;
    int Persons = 0;
    int Adults = 0;
    bool isTravel = false;
};

// The net amount and tax parts of one line, with the rates, factor and bases they came from.
struct TTaxBreakdown {
    double TaxRateBasicA = 0, TaxRateBasicB = 0, TaxRateBasicC = 0;
    double TaxRateExtraA = 0, TaxRateExtraB = 0;
    double TaxRateFixedA = 0, TaxRateFixedB = 0;
    double TaxFactor = 1;
    double TaxFixedABase = 0, TaxFixedBBase = 0;
    double TaxFixedAPercent = 0, TaxFixedBPercent = 0;
    double TaxFixedAAmount = 0, TaxFixedBAmount = 0;
    double TaxNetAmount = 0;
    double TaxBasicA = 0, TaxBasicB = 0, TaxBasicC = 0;
    double TaxExtraA = 0, TaxExtraB = 0;
    double TaxFixedA = 0, TaxFixedB = 0;
};

// Whether TaxRate under TaxCode is one of the profile's basic taxes (its rate equal, exactly,
// and its code the same), tried A, then B, then C.
bool TaxRateIsCurrent(const TTaxProfile& Profile, const std::string& TaxCode, double TaxRate);
// The profile's basic rate of a code ("A", "B", "C"); 0 for any other code.
double ProfileBasicRate(const TTaxProfile& Profile, const std::string& TaxCode);

// The breakdown of a room line (basic, extra and fixed taxes). Bases: the basis each fixed tax
// is charged on is the profile's when it names one, else the one kept in Bases; Bases is
// updated. ServiceToolsShown: the line's rate is basic tax A whatever its code. Choice applies
// only when the line's rate is not current.
TTaxBreakdown ComputeRoomTax(const TTaxProfile& Profile, const TTaxSwitches& Switches,
                             TFixedTaxBases& Bases, bool ServiceToolsShown, TLineRateChoice Choice,
                             const TTaxLine& Line);
// The breakdown of an extra (basic taxes only; extra and fixed taxes are for rooms).
TTaxBreakdown ComputeExtraTax(const TTaxProfile& Profile, const TTaxSwitches& Switches,
                              TLineRateChoice Choice, const TTaxLine& Line);

// The amounts of a line computed as Tax, before any discount, as the discount rule takes them.
TLineAmounts LineAmountsOf(const TTaxBreakdown& Tax);
// Which fixed taxes of the profile are charged as a percentage of the net amount, each on the
// basis the profile names, else on the one kept in Bases.
TFixedTaxKinds FixedTaxKindsOf(const TTaxProfile& Profile, const TFixedTaxBases& Bases);
