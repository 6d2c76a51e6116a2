// Pricing of a stay without a window: the nightly average of a room type's daily rates over a
// stay's nights, and a package's price of a stay shorter or longer than the package.

#include "app/hotel/stay_pricing.h"

#include "tests/app/shell/hotel_test_support.h"

namespace {

class TStayPricingTest : public TDemoDatabaseTest {};

TEST_F(TStayPricingTest, TheNightlyRateIsTheAverageOfTheDailyRatesOverTheNights) {
    // TYPE2's rates of 20, 21 and 22 December; every other day of the year stays at 70.
    const TDateTime Night = EncodeDate(2026, 12, 20);
    const std::pair<int, double> Rates[] = {{0, 80}, {1, 100}, {2, 100.33}};
    for (const auto& [Offset, Rate] : Rates)
        ExecuteSQL(Query, "UPDATE Settings_DailyRoomRates SET TYPE2 = :rate WHERE Date1 = :day",
                   {{"rate", TSQLValue::Float(Rate)}, {"day", TSQLValue::Date(Night + Offset)}});
    struct TCase {
        const char* Name;
        int From, To;  // days from 20/12/2026
        int Nights;
        bool Priced;
        const char* Total;
        const char* Average;
    };
    const TCase Cases[] = {
        {"two nights", 0, 2, 2, true, "180,00", "90,00"},
        {"three nights, rounded", 0, 3, 3, true, "280,33", "93,44"},
        {"before and into the changed rates", -1, 1, 2, true, "150,00", "75,00"},
        {"no nights", 0, 0, 0, false, "", ""},
        {"no daily rates", 900, 902, 2, false, "", ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::optional<TNightsPrice> Price =
            PriceOfNights(Query, "TYPE2", Night + Case.From, Night + Case.To, Case.Nights);
        ASSERT_EQ(Price.has_value(), Case.Priced);
        if (!Price) continue;
        EXPECT_EQ(FormatFixed(static_cast<double>(Price->Total), 2, false), Case.Total);
        EXPECT_EQ(FormatFixed(Price->Average, 2, false), Case.Average);
    }
    EXPECT_FALSE(Query.Active());
}

TEST_F(TStayPricingTest, APackagePricesItsNightsAtItsRateAndTheNightsBeyondAtTheExtraPrice) {
    struct TCase {
        int Nights;
        bool PackageNights;
        double Averaged;
    };
    // A package of 3 nights at 100 a night, each further night at 60.
    for (const TCase& Case : {TCase{0, true, 0}, TCase{2, true, 0}, TCase{3, true, 0},
                              TCase{4, false, 90}, TCase{5, false, 84}}) {
        SCOPED_TRACE(Case.Nights);
        const TPackagePrice Price = PriceOfPackage(3, 100, 60, Case.Nights);
        EXPECT_EQ(Price.PackageNights, Case.PackageNights);
        EXPECT_EQ(Price.Averaged.has_value(), !Case.PackageNights);
        if (Price.Averaged) {
            EXPECT_DOUBLE_EQ(static_cast<double>(*Price.Averaged), Case.Averaged);
        }
    }
}

}  // namespace
