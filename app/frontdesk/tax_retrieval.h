// The program's two entry points of the tax computation: RetrieveTax for a room line and
// RetrieveTaxRoomExtra for an extra sold on the invoice. They read the active tax profile
// (SKNTaxProfile) and the general settings' tax switches (SKNQueryConfig), settle a stale rate
// with the user, compute, and keep the result in TaxBreakdown, which the caller reads right
// after the call. A text of the profile or the settings that is not a number or a Boolean
// raises EConvertError before anything is kept; an empty one reads as 0 or False.
#pragma once

#include <QString>

#include "app/hotel/tax_computation.h"

// The breakdown of the last line computed (zero at start).
inline TTaxBreakdown TaxBreakdown;
// The basis each fixed tax was charged on last; a profile that names none keeps it.
inline TFixedTaxBases TaxFixedBases;
// Set while the service tools window is shown: a line's rate is then basic tax A whatever its
// code, and no rate question is asked.
inline bool TaxServiceToolsShown = false;

// How a line whose rate is not the profile's is settled.
enum class TTaxRateQuestion {
    Ask,          // ask IDS_4957 (Yes: the profile's rate, written into the stay)
    ProfileRate,  // settled already: the profile's rate
    LineRate      // settled already: the line keeps its own rate
};

// The active profile and the two switches, read strictly.
TTaxProfile ReadTaxProfile();
TTaxSwitches ReadTaxSwitches();

// Asks IDS_4957 when TaxRate under TaxCode is not the profile's (never while the service tools
// are shown). Yes puts the current reservation record into edit mode with Column ("RoomTax" or
// "RoomExtraTax") set to the profile's rate text of the code. Answers how the line is taxed.
TLineRateChoice SettleTaxRate(const QString& TaxCode, double TaxRate, const char* Column);

// The breakdown of a room line, kept in TaxBreakdown.
void RetrieveTax(const QString& TaxCode, double TaxRate, double Ammount, int DAYS, int Persons,
                 int Adults, bool isTravel, TTaxRateQuestion Question = TTaxRateQuestion::Ask);
// The breakdown of an extra (basic taxes only), kept in TaxBreakdown; a Yes to the rate
// question writes RoomExtraTax.
void RetrieveTaxRoomExtra(const QString& TaxCode, double TaxRate, double Ammount, int DAYS,
                          TTaxRateQuestion Question = TTaxRateQuestion::Ask);
