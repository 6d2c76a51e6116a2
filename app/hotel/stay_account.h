// The account of a stay: what its invoice lines add up to, the one figure the reservation
// dialog, the Arrivals and Departures lists, the stored totals the reports read, the letters and
// check-out show. Every line belongs to the stay whose ID it carries, so a group head's account
// holds its members' room lines and the payments made on it, and a split stay's one account
// holds both rooms; a member of a group is charged on its head's bill.
// Invariants: Total = Net + Taxes; Balance = Total - Paid; lines without amounts add nothing.
#pragma once

#include <cstdint>
#include <string>

class TSKNQuery;

struct TStayAccount {
    double Net = 0;    // the net amounts after discounts
    double Taxes = 0;  // basic, extra and fixed taxes
    double Total = 0;
    double Paid = 0;
    double Balance = 0;
};

// A figure of an account as the program shows it: kept to four decimals, then written with
// two and the decimal comma ("698,00").
std::string AccountFigureText(double Value);

// Whether the account shows a balance due: more than nothing once shown to the cent, so the
// crumbs of adding up amounts with decimals owe nothing.
bool OwesMoney(const TStayAccount& Account);

// The account whose lines add up to those sums.
TStayAccount AccountOfSums(double Net, double Taxes, double Paid);

// The account of the lines carrying StayID, read through Query (closed again after).
TStayAccount ReadStayAccount(TSKNQuery& Query, int32_t StayID);

// The stay whose bill a stay is charged on: a group member's head (its GroupID, when that is a
// stay's number), else the stay itself.
int32_t BillingStayID(int32_t StayID, const std::string& GroupID);

// Writes the account of the stay StayID into its stored RoomTotal, Payments and Balance, the
// figures the lists of many stays print, to the cent as the reservation dialog's Save stores
// them.
void StoreStayAccount(TSKNQuery& Query, int32_t StayID);

// The account of the bill a stay is charged on, from the stay's ID and GroupID as stored; an
// empty account when the ID is not a number (a stay not stored).
TStayAccount ReadBillAccount(TSKNQuery& Query, const std::string& StayID,
                             const std::string& GroupID);
