// The discount of one invoice line: what a percentage off the price does to the line's stored
// amounts. Plain values in, plain values out; no rounding is done here.
// Invariants: whatever follows the price (the net amount, the basic and extra taxes, a fixed
// tax charged as a percentage of the net amount) is taken down as X - X x d; a fixed levy (an
// amount per night, per stay or per person) is owed whatever the room is sold at and is never
// scaled, not even by a 100 % discount; the line's tax, other-tax and total columns are always
// the sums of its parts, so the invoice, the lists and the tax reports read one figure.
#pragma once

// The amounts of a line before its discount. A fixed tax is split into its levy and its part
// charged as a percentage of the net amount (a per-stay percentage).
struct TLineAmounts {
    double Net = 0;
    double BasicA = 0, BasicB = 0, BasicC = 0;
    double ExtraA = 0, ExtraB = 0;
    double FixedALevy = 0, FixedAPercent = 0;
    double FixedBLevy = 0, FixedBPercent = 0;
};

// The money columns of a line as stored, after its discount.
struct TLineColumns {
    double Net_SumTotal = 0;
    double Basic_TaxA = 0, Basic_TaxB = 0, Basic_TaxC = 0;
    double Extra_TaxA = 0, Extra_TaxB = 0;
    double Fixed_TaxA = 0, Fixed_TaxB = 0;
    double Tax = 0;         // the three basic taxes
    double ExtraTaxes = 0;  // the two extra and the two fixed taxes
    double AllTotal = 0;    // net amount, Tax and ExtraTaxes
};

// The stored money columns of an invoice line, each named as the table names it, with its
// member: the one list every writer and reader of a line's amounts goes through.
struct TLineMoneyColumn {
    const char* Name;
    double TLineColumns::*Member;
};
extern const TLineMoneyColumn LineMoneyColumns[11];

// Which of a line's fixed taxes are charged as a percentage of the net amount.
struct TFixedTaxKinds {
    bool APercent = false;
    bool BPercent = false;
};

// X less the discount fraction d of it: X - X x d.
double LessDiscount(double X, double Factor);

// The stored columns of a line whose amounts before the discount are Whole, discounted by the
// fraction Factor (0 for none, 1 for a full discount).
TLineColumns DiscountLine(const TLineAmounts& Whole, double Factor);

// The amounts before the discount of a line stored with the fraction Factor. A full discount
// left nothing of what followed the price to divide back: those parts come back as 0, and the
// fixed levies as they are.
TLineAmounts AmountsBeforeDiscount(const TLineColumns& Stored, double Factor, TFixedTaxKinds Kinds);
