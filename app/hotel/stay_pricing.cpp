// Pricing of a stay.

#include "app/hotel/stay_pricing.h"

#include "app/hotel/data_module_sql.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"

std::optional<TNightsPrice> PriceOfNights(long double Total, int Nights) {
    // Zero or negative nights return none before the division.
    if (Nights <= 0) return std::nullopt;
    return TNightsPrice{Total, RoundToCurrency(Total / Nights)};
}

std::optional<TNightsPrice> PriceOfNights(TSKNQuery& Query, const std::string& RateColumn,
                                          double From, double To, int Nights) {
    if (Nights <= 0) return std::nullopt;
    OpenSQL(Query,
            "SELECT SUM([" + RateColumn +
                "]) AS TotalPrice FROM Settings_DailyRoomRates WHERE Date1 >= :arr AND "
                "Date1 < :Dep",
            {{"arr", TSQLValue::Date(From)}, {"Dep", TSQLValue::Date(To)}});
    TField* Total = Query.FieldByName("TotalPrice");
    std::optional<TNightsPrice> Price;
    // A null SUM means no rate row covered the dates, so the price stays none.
    if (!Total->IsNull()) Price = PriceOfNights(Total->AsFloat(), Nights);
    Query.Close();
    return Price;
}

TPackagePrice PriceOfPackage(long double PackageNights, long double PackageRate,
                             long double ExtraNight, int Nights) {
    TPackagePrice Price;
    if (PackageNights >= Nights || Nights <= 0) return Price;
    Price.PackageNights = false;
    // Example: 3 package nights at 100 and an extra-night price of 80 over 5 nights give (300 + 2
    // × 80) / 5 = 92.
    Price.Averaged = (PackageNights * PackageRate + (Nights - PackageNights) * ExtraNight) / Nights;
    return Price;
}
