// Stay pricing: the average daily rate of the room's type over the nights, the package rule,
// the rate lock and the money texts.

#include <QPushButton>

#include "reservation_test_support.h"

namespace {

// Adds nothing to the reservation fixture, so each test works through the inherited dialog, the
// field helpers and the recorded messages.
class TStayPricingTest : public TReservationTest {};

// The exact text expected whenever pricing finds nothing to average and leaves the rate as it was.
const char* const NoRatesText = "No daily rates for this room and period; the rate is unchanged.";

// Rates exist only on 1 to 3 May and 10 May 2015, so each case either averages those rows or finds
// none.
TEST_F(TStayPricingTest, TheRateIsTheAverageOfTheDailyRatesOverTheNights) {
    SetRate(Day(2015, 5, 1), "100");
    SetRate(Day(2015, 5, 2), "100");
    SetRate(Day(2015, 5, 3), "101");
    SetRate(Day(2015, 5, 10), "80,00");
    // A priced case also expects adults 2 and children 1 in place of the 7 and 5 set before it,
    // while an unpriced case keeps 7 and 5.
    struct TCase {
        const char* Name;
        TDateTime Arrival;
        int DepartureDays;  // departure = arrival + this
        const char* Nights;
        const char* Room;
        const char* Rate;      // expected; the previous "55,00" when unchanged
        const char* Adults;    // expected; "" when unchanged
        const char* Children;  // expected; "" when unchanged
        bool Told;             // the user is told the rate is unchanged
    };
    // Worked numbers: 100 + 100 + 101 = 301, and 301 / 3 = 100,33. With the nights box at 2, 301 /
    // 2 = 150,50, so the sum runs over the dates while the divisor comes from the box. Room 14 has
    // a type with no rate column, and room 99 is unknown.
    const TCase Cases[] = {
        {"three nights", Day(2015, 5, 1), 3, "3", "12", "100,33", "2", "1", false},
        {"one night at 80,00", Day(2015, 5, 10), 1, "1", "12", "80,00", "2", "1", false},
        // The divisor is the nights box, not the rows summed.
        {"nights box unlike the dates", Day(2015, 5, 1), 3, "2", "12", "150,50", "2", "1", false},
        {"nights 0", Day(2015, 5, 1), 3, "0", "12", "55,00", "", "", true},
        {"nights empty", Day(2015, 5, 1), 3, "", "12", "55,00", "", "", true},
        {"no rate rows", Day(2014, 5, 1), 3, "3", "12", "55,00", "", "", true},
        {"unknown room", Day(2015, 5, 1), 3, "3", "99", "55,00", "", "", true},
        {"a type without a rate column", Day(2015, 5, 1), 3, "3", "14", "55,00", "", "", true},
        {"a room number that is SQL", Day(2015, 5, 1), 3, "3", "12' OR '1'='1", "55,00", "", "",
         true},
    };
    // Each case opens a new stay and cancels both queries at the end, so the next OpenNew starts
    // from a clean insert.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        OpenNew(Case.Arrival, Case.DepartureDays);
        SetField("Rate", "55,00");
        SetField("NoAdults", "7");
        SetField("NoChildren", "5");
        Dialog->Edit1->setText(Case.Nights);
        Dialogs->ClearRequests();
        // The departure is the arrival plus DepartureDays. The room is passed as text, so the
        // SQL-shaped number must price like an unknown room.
        Dialog->CalculateRoomPrice(Case.Arrival, Case.Arrival + Case.DepartureDays, Case.Room);
        EXPECT_EQ(Field("Rate"), Case.Rate);
        EXPECT_EQ(Field("NoAdults"), *Case.Adults ? Case.Adults : "7");
        EXPECT_EQ(Field("NoChildren"), *Case.Children ? Case.Children : "5");
        EXPECT_EQ(Messages(), Case.Told ? QStringList{NoRatesText} : QStringList{});
        // The rate box shows the Rate field's own text, priced or not.
        EXPECT_EQ(Dialog->DBEdit31->text(), QString(Case.Rate));
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
    }
    // The scratch query is left closed.
    EXPECT_FALSE(Data->SKNDailyRates->Active());
}

// Dates in the wrong order are told as such, not as missing rates, and the rate stays.
TEST_F(TStayPricingTest, ADepartureNotAfterTheArrivalIsToldSo) {
    // Only 1 May has a rate and the arrival is 3 May. A departure on the same day or two days
    // before must still give the order message, not the missing-rates one.
    SetRate(Day(2015, 5, 1), "100");
    for (const int DepartureDays : {0, -2}) {
        SCOPED_TRACE(DepartureDays);
        OpenNew(Day(2015, 5, 3), 1);
        SetField("Rate", "55,00");
        Dialog->Edit1->setText("1");
        Dialogs->ClearRequests();
        Dialog->CalculateRoomPrice(Day(2015, 5, 3), Day(2015, 5, 3) + DepartureDays, "12");
        EXPECT_EQ(Field("Rate"), "55,00");
        EXPECT_EQ(Messages(), QStringList{"The departure must come after the arrival."});
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
    }
}

TEST_F(TStayPricingTest, TheRoomTypesRateColumnIsNeverTakenFromOutside) {
    // A type whose name is not a rate column of the daily rates (here it would close the
    // bracket and add SQL) prices nothing.
    Sql("UPDATE Settings_RoomGroups SET [TYPE] = :t WHERE [TYPE] = 'TYPE99'",
        {{"t", "TYPE1]) AS TotalPrice FROM Settings_Rooms; --"}});
    // Room 14 is given the same odd type name, so the price lookup reaches it and must still leave
    // the rate and show the missing-rates text.
    Sql("UPDATE Settings_Rooms SET [TYPE] = :t WHERE RoomNo = '14'",
        {{"t", "TYPE1]) AS TotalPrice FROM Settings_Rooms; --"}});
    OpenNew(Day(2026, 12, 20), 2);
    SetField("Rate", "55,00");
    Dialog->CalculateRoomPrice(Day(2026, 12, 20), Day(2026, 12, 22), "14");
    EXPECT_EQ(Field("Rate"), "55,00");
    EXPECT_EQ(LastMessage(), NoRatesText);
    // The date column is no rate either.
    Sql("UPDATE Settings_Rooms SET [TYPE] = 'Date1' WHERE RoomNo = '14'");
    Sql("UPDATE Settings_RoomGroups SET [TYPE] = 'Date1' WHERE Description = 'Suite'");
    // Here only the kept rate is checked, not the message.
    Dialog->CalculateRoomPrice(Day(2026, 12, 20), Day(2026, 12, 22), "14");
    EXPECT_EQ(Field("Rate"), "55,00");
}

// The "Week" package is 60 for 7 nights, with 50 for each extra night.
TEST_F(TStayPricingTest, APackagePricesTheStayOnSaveAndLocksTheRate) {
    Sql("INSERT INTO Settings_Packages (PackageName, Rate, TotalNoNights, PriceExtraNight) "
        "VALUES ('Week', '60', '7', '50')");
    struct TCase {
        int Nights;
        const char* Rate;
        const char* NightsAfter;
        int DepartureDays;
    };
    // Shorter stays are stretched to the package's 7 nights at 60. Ten nights give (7 x 60 + 3 x
    // 50) / 10 = 570 / 10 = 57, and the departure moves with the nights.
    const TCase Cases[] = {{3, "60", "7", 7}, {7, "60", "7", 7}, {10, "57", "10", 10}};
    const TDateTime Arrival = Day(2026, 12, 20);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Nights);
        OpenNew(Arrival, Case.Nights);
        SetField("Package", "Week");
        // Unlocked first, so the lock seen afterwards comes from applying the package.
        Dialog->SetRateLocked(false);
        Dialog->ApplyPackageRate();
        EXPECT_EQ(Field("Rate"), Case.Rate);
        EXPECT_EQ(Dialog->Edit1->text(), Case.NightsAfter);
        EXPECT_EQ(Dialog->DBPlannerDatePicker2->Date(), Arrival + Case.DepartureDays);
        EXPECT_EQ(Field("DepartureDate"), DateToStr(Arrival + Case.DepartureDays));
        // The lock shows in three places: the flag, the disabled rate box and the button's
        // "locked" picture.
        EXPECT_TRUE(RateLocked);
        EXPECT_FALSE(Dialog->DBEdit31->isEnabled());
        EXPECT_EQ(Dialog->BitBtn3->property("Picture").toString(), "locked");
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
    }
}

TEST_F(TStayPricingTest, TheLockAndAPackageKeepTheRateWhenTheRoomOrDatesChange) {
    const TDateTime Arrival = Day(2026, 12, 20);
    // With rates of 100 and 120, an unlocked change would move the rate away from 55,00.
    SetRate(Arrival, "100");
    SetRate(Arrival + 1, "120");
    for (const char* Kind : {"lock", "package"}) {
        SCOPED_TRACE(Kind);
        OpenNew(Arrival, 1, false);
        SetField("Rate", "55,00");
        // The lock comes from the button, while a package needs both the field and the HasPackage
        // flag.
        if (std::string(Kind) == "lock") {
            Dialog->BitBtn3->click();
            EXPECT_TRUE(RateLocked);
            EXPECT_FALSE(Dialog->DBEdit31->isEnabled());
        } else {
            SetField("Package", "Week");
            HasPackage = true;
        }
        // The room from the sheet, the dates from the calendar, the nights typed.
        Dialog->TakeSheetRoom(14);
        EXPECT_EQ(Field("RoomNumber"), "12");
        Dialog->DBPlannerDatePicker2->DropDown();
        ASSERT_TRUE(
            ClickCalendarDay(*Dialog->DBPlannerDatePicker2->calendarWidget(), QDate(2026, 12, 22)));
        Dialog->Edit1->selectAll();
        QTest::keyClicks(Dialog->Edit1, "2");
        // The room, the calendar and the typed nights all leave the locked or package rate alone
        // and ask nothing.
        EXPECT_EQ(Field("Rate"), "55,00");
        EXPECT_TRUE(Messages().isEmpty());
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
        // Both flags outlive the dialog, so they are reset before the next kind and before the
        // unlocked check.
        RateLocked = false;
        HasPackage = false;
        Dialog->Close();
    }
    // Unlocked again, the same change prices the stay.
    OpenNew(Arrival, 1, false);
    Dialog->SetRateLocked(false);
    Dialog->TakeSheetRoom(14);
    // One night from the arrival: 100. Two nights: (100 + 120) / 2 = 110.
    EXPECT_EQ(Field("Rate"), "100,00");
    Dialog->Edit1->selectAll();
    QTest::keyClicks(Dialog->Edit1, "2");
    EXPECT_EQ(Field("Rate"), "110,00");
}

TEST_F(TStayPricingTest, ANewStayIsPricedWhateverPackageTheStayShownBeforeHad) {
    // The first stay of the table has a package: the dialog opens over it, then inserts.
    AddStay(Room20, "20", Day(2026, 1, 5), 2, {{"Package", "Week"}});
    const TDateTime Arrival = Day(2026, 12, 20);
    SetRate(Arrival, "90");
    SetRate(Arrival + 1, "70");
    OpenNew(Arrival, 1);
    // The flag follows the new insert, not the shown stay's package.
    EXPECT_FALSE(HasPackage);
    Dialog->Edit1->selectAll();
    QTest::keyClicks(Dialog->Edit1, "2");
    // (90 + 70) / 2 = 80.
    EXPECT_EQ(Field("Rate"), "80,00");
}

TEST_F(TStayPricingTest, ClearingThePackagePricesTheStayAgain) {
    const TDateTime Arrival = Day(2026, 12, 20);
    SetRate(Arrival, "90");
    OpenNew(Arrival, 1);
    SetField("Package", "Week");
    SetField("Rate", "60");
    HasPackage = true;
    // Clearing the package drops both the flag and the field, then prices one night at 90.
    Dialog->SpeedButton2->click();
    EXPECT_FALSE(HasPackage);
    EXPECT_EQ(Field("Package"), "");
    EXPECT_EQ(Field("Rate"), "90,00");
}

TEST_F(TStayPricingTest, MoneyTextsLoseTheirCurrencySymbolAndThousandsPoints) {
    const struct {
        const char* Text;
        const char* Cleaned;
    } Cases[] = {{"1.250,00 €", "1250,00 "}, {"€1.000.000", "1000000"}, {"12,5", "12,5"}, {"", ""}};
    for (const auto& Case : Cases) EXPECT_EQ(Dialog->safeFloat(Case.Text), Case.Cleaned);
    long double Value = 0;
    // The cleaned text parses as a float to 1250.
    ASSERT_TRUE(TryStrToFloat(S(Dialog->safeFloat("1.250,00 €")), Value));
    EXPECT_EQ(Value, 1250);
    // The symbol is the settings' own, in any case.
    Sql("UPDATE Settings_General SET [General.CurencySymbol] = 'eur'");
    // Refreshed so the cleaning reads the new symbol from the settings.
    Data->SKNQueryConfig->Refresh();
    // The setting reads "eur" while the text has "EUR", and the symbol is still removed.
    EXPECT_EQ(Dialog->safeFloat("1.250,00 EUR"), "1250,00 ");
}

}  // namespace
