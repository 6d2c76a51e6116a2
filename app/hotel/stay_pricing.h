// Pricing of a stay, one function for the reservation dialog (a stay, a group's member room),
// the availability-and-prices check and packages. A room's type names a rate column of the
// daily rates (Settings_DailyRoomRates, a row per date Date1); a stay's nightly rate is the
// average of that column over its nights, rounded to the currency. A package prices a stay by its
// own rate for its nights and by its extra-night price for the nights beyond them.
#pragma once

#include <optional>
#include <string>

class TSKNQuery;

// The daily rates of one rate column over some nights: their total and the nightly average.
struct TNightsPrice {
    long double Total = 0;
    double Average = 0;  // Total over the nights, rounded to the currency
};

// The price of Nights nights whose daily rates add up to Total; none over no nights.
std::optional<TNightsPrice> PriceOfNights(long double Total, int Nights);

// The price of the nights from From up to (not including) To in the rate column RateColumn,
// divided over Nights nights; none over no nights or when no daily rate row covers them.
// REQUIRES: RateColumn passed IsDailyRateColumn (it becomes part of the statement).
std::optional<TNightsPrice> PriceOfNights(TSKNQuery& Query, const std::string& RateColumn,
                                          double From, double To, int Nights);

// A package's price for a stay of Nights nights. A stay no longer than the package (or with no
// nights) takes the package's nights and its rate as they stand; a longer one the average of the
// package's nights at its rate and the nights beyond at the extra-night price.
struct TPackagePrice {
    bool PackageNights = true;            // the stay takes the package's nights and rate
    std::optional<long double> Averaged;  // the nightly rate of a longer stay
};
TPackagePrice PriceOfPackage(long double PackageNights, long double PackageRate,
                             long double ExtraNight, int Nights);
