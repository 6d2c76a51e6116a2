// The tax computation: a table of lines with their breakdowns written as the invoice stores
// them; the fixed-tax basis kept across lines; the rate question and its write into the stay;
// the service tools' case; strict reading of the profile.

#include "app/hotel/tax_computation.h"

#include <gtest/gtest.h>

#include "app/frontdesk/tax_retrieval.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "reservation_test_support.h"

namespace {

// As the invoice writes numbers: up to 15 significant digits and the decimal comma.
std::string Text(double Value) { return FloatToStr(Value, ProgramFormatSettings()); }

// One row of the table: a profile and switches, a line given as code, rate, price, three counts
// and the agent flag, then the expected texts. The cases show how the counts are used: the first
// count is what a per-night tax multiplies, and the third is what a per-adult tax multiplies.
struct TTaxCase {
    const char* Name;
    TTaxProfile Profile;
    TTaxSwitches Switches;
    TTaxLine Line;
    // Net, basic A, basic B, fixed A, factor: as the invoice writes them.
    const char* Net;
    const char* BasicA;
    const char* BasicB;
    const char* FixedA;
    // Factor is one plus each charged percentage over 100. For example, basic 10 and a fixed 5 %
    // give 1,15. A code the profile does not hold leaves the factor at 1.
    const char* Factor;
};

// Basic A and B are both 10 %. Basic C has a code but its rate is left unset, so a line coded C at
// 10 is not current (see the stale-rate test).
TTaxProfile BasicA10() {
    TTaxProfile P;
    P.BasicACode = "A";
    P.BasicARate = 10;
    P.BasicBCode = "B";
    P.BasicBRate = 10;
    P.BasicCCode = "C";
    return P;
}

// Takes the profile by value, so each case works on its own copy. It enables fixed A at Rate and
// lets Basis choose the per-stay, per-night or per-person flags.
TTaxProfile WithFixedA(TTaxProfile P, double Rate, void (*Basis)(TFixedTaxRule&)) {
    P.FixedA.Enable = true;
    P.FixedA.Rate = Rate;
    Basis(P.FixedA);
    return P;
}

void PerStay(TFixedTaxRule& R) { R.PerStay = true; }
// Makes Rate a percentage of the net rather than an amount. On a net of 100, 5 charges 5 and adds
// 0,05 to the factor.
void PerStayPercent(TFixedTaxRule& R) {
    R.PerStay = true;
    R.IsPercent = true;
}
void PerNight(TFixedTaxRule& R) { R.PerNight = true; }
// Counts adults only. The table's case charges 2 for each of the line's 2 adults, which is 4, no
// matter the 3 nights.
void PerAdult(TFixedTaxRule& R) {
    R.PerPerson = true;
    R.AdultsOnly = true;
}
// Charges only on lines whose agent flag is set. The two agent cases differ in that flag alone.
void PerStayAgentsOnly(TFixedTaxRule& R) {
    R.PerStay = true;
    R.ApplyTravelAgents = true;
}

// The first switch makes prices tax-inclusive. The second turns tax off and, as the no-tax case
// shows, overrides the first.
const TTaxSwitches Net{false, false};
const TTaxSwitches Inclusive{true, false};

TEST(TaxComputationTest, LinesBreakDownIntoNetAndParts) {
    // Worked inclusive case: 100 less the fixed 5 is 95, and 95 / 1,1 gives the net 86,36…; basic
    // A at 10 % of that is 8,636…. A price of 0 charges no per-night tax at all.
    const TTaxCase Cases[] = {
        {"net prices",
         BasicA10(),
         Net,
         {"A", 10, 200, 2, 2, 2, false},
         "200",
         "20",
         "0",
         "0",
         "1,1"},
        {"inclusive with a fixed amount per stay",
         WithFixedA(BasicA10(), 5, PerStay),
         Inclusive,
         {"A", 10, 100, 1, 2, 2, false},
         "86,3636363636364",
         "8,63636363636364",
         "0",
         "5",
         "1,1"},
        {"inclusive per-stay percentage with basic B",
         WithFixedA(BasicA10(), 5, PerStayPercent),
         Inclusive,
         {"B", 10, 115, 1, 2, 2, false},
         "100",
         "0",
         "10",
         "5",
         "1,15"},
        {"per adult, nights do not count",
         WithFixedA(BasicA10(), 2, PerAdult),
         Net,
         {"A", 10, 300, 3, 3, 2, false},
         "300",
         "30",
         "0",
         "4",
         "1,1"},
        {"per night",
         WithFixedA(BasicA10(), 2, PerNight),
         Net,
         {"A", 10, 300, 3, 3, 2, false},
         "300",
         "30",
         "0",
         "6",
         "1,1"},
        {"a line of 0 with a per-night tax",
         WithFixedA(BasicA10(), 2, PerNight),
         Inclusive,
         {"A", 10, 0, 3, 3, 2, false},
         "0",
         "0",
         "0",
         "0",
         "1,1"},
        {"no tax at all wins over inclusive",
         WithFixedA(BasicA10(), 5, PerStay),
         {true, true},
         {"A", 10, 100, 1, 2, 2, false},
         "100",
         "0",
         "0",
         "0",
         "1,1"},
        {"agents only, no agent",
         WithFixedA(BasicA10(), 5, PerStayAgentsOnly),
         Net,
         {"A", 10, 100, 1, 2, 2, false},
         "100",
         "10",
         "0",
         "0",
         "1,1"},
        {"agents only, an agent",
         WithFixedA(BasicA10(), 5, PerStayAgentsOnly),
         Net,
         {"A", 10, 100, 1, 2, 2, true},
         "100",
         "10",
         "0",
         "5",
         "1,1"},
        {"an unknown code",
         BasicA10(),
         Net,
         {"X", 10, 100, 1, 2, 2, false},
         "100",
         "0",
         "0",
         "0",
         "1"},
    };
    for (const TTaxCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each case gets a fresh basis store, because ComputeRoomTax remembers the fixed-tax basis
        // in it across calls (see the basis test).
        TFixedTaxBases Bases;
        // false means the service tools are not shown. ProfileRate taxes by the profile's rate for
        // the line's code.
        const TTaxBreakdown Tax = ComputeRoomTax(Case.Profile, Case.Switches, Bases, false,
                                                 TLineRateChoice::ProfileRate, Case.Line);
        EXPECT_EQ(Text(Tax.TaxNetAmount), Case.Net);
        EXPECT_EQ(Text(Tax.TaxBasicA), Case.BasicA);
        EXPECT_EQ(Text(Tax.TaxBasicB), Case.BasicB);
        // No case enables basic C, the extra taxes or fixed B, so these always read 0.
        EXPECT_EQ(Text(Tax.TaxBasicC), "0");
        EXPECT_EQ(Text(Tax.TaxExtraA + Tax.TaxExtraB + Tax.TaxFixedB), "0");
        EXPECT_EQ(Text(Tax.TaxFixedA), Case.FixedA);
        EXPECT_EQ(Text(Tax.TaxFactor), Case.Factor);
    }
}

TEST(TaxComputationTest, AnInclusiveLineAddsUpToItsPrice) {
    TFixedTaxBases Bases;
    const TTaxBreakdown Tax =
        ComputeRoomTax(WithFixedA(BasicA10(), 5, PerStay), Inclusive, Bases, false,
                       TLineRateChoice::ProfileRate, {"A", 10, 100, 1, 2, 2, false});
    // Net, basic A and fixed A add back to the price: 86,36… + 8,636… + 5 = 100.
    EXPECT_DOUBLE_EQ(Tax.TaxNetAmount + Tax.TaxBasicA + Tax.TaxFixedA, 100);
    // A fixed amount is reported in the amount field and leaves the percent field at zero.
    EXPECT_DOUBLE_EQ(Tax.TaxFixedAAmount, 5);
    EXPECT_DOUBLE_EQ(Tax.TaxFixedAPercent, 0);
}

TEST(TaxComputationTest, ExtraTaxesAreChargedWhenEnabled) {
    TTaxProfile Profile = BasicA10();
    Profile.ExtraAEnable = true;
    Profile.ExtraARate = 2;
    Profile.ExtraBRate = 7;  // not enabled
    TFixedTaxBases Bases;
    const TTaxBreakdown Tax = ComputeRoomTax(
        Profile, Net, Bases, false, TLineRateChoice::ProfileRate, {"A", 10, 100, 1, 2, 2, false});
    EXPECT_EQ(Text(Tax.TaxExtraA), "2");
    EXPECT_EQ(Text(Tax.TaxExtraB), "0");
    // 1 + 10 % basic A + 2 % extra A gives 1,12. The 7 of the disabled extra B is not counted.
    EXPECT_EQ(Text(Tax.TaxFactor), "1,12");
}

TEST(TaxComputationTest, TheBasisIsKeptWhenTheProfileNamesNone) {
    TFixedTaxBases Bases;
    const TTaxLine Line{"A", 10, 100, 3, 2, 2, false};
    // A per-stay percentage, then a per-night amount in the same run: no percentage is left.
    ComputeRoomTax(WithFixedA(BasicA10(), 5, PerStayPercent), Net, Bases, false,
                   TLineRateChoice::ProfileRate, Line);
    // A profile that names a basis records it in Bases for later calls.
    EXPECT_EQ(Bases.A, TFixedTaxBasis::PerStay);
    TTaxBreakdown Tax = ComputeRoomTax(WithFixedA(BasicA10(), 5, PerNight), Net, Bases, false,
                                       TLineRateChoice::ProfileRate, Line);
    // The percentage from the first call does not carry over: 5 times the line's 3 nights gives
    // 15.
    EXPECT_EQ(Text(Tax.TaxFixedAPercent), "0");
    EXPECT_EQ(Text(Tax.TaxFixedA), "15");
    // A profile naming no basis charges on the one kept.
    Tax = ComputeRoomTax(WithFixedA(BasicA10(), 5, [](TFixedTaxRule&) {}), Net, Bases, false,
                         TLineRateChoice::ProfileRate, Line);
    // The kept basis is still per night from the second call, so 5 × 3 nights is charged again.
    EXPECT_EQ(Bases.A, TFixedTaxBasis::PerNight);
    EXPECT_EQ(Text(Tax.TaxFixedA), "15");
    // Without any basis the fixed tax charges nothing.
    TFixedTaxBases None;
    Tax = ComputeRoomTax(WithFixedA(BasicA10(), 5, [](TFixedTaxRule&) {}), Net, None, false,
                         TLineRateChoice::ProfileRate, Line);
    EXPECT_EQ(Text(Tax.TaxFixedA), "0");
}

TEST(TaxComputationTest, AStaleRateIsTheProfilesOrTheLinesAsChosen) {
    const TTaxProfile Profile = BasicA10();
    // A rate is current only when it equals the profile's rate for that code. C has no rate of 10
    // set, so it fails.
    EXPECT_TRUE(TaxRateIsCurrent(Profile, "A", 10));
    EXPECT_FALSE(TaxRateIsCurrent(Profile, "A", 13));
    EXPECT_FALSE(TaxRateIsCurrent(Profile, "C", 10));
    const TTaxLine Line{"A", 13, 100, 1, 2, 2, false};
    TFixedTaxBases Bases;
    // ProfileRate replaces the line's 13 with the profile's 10, while LineRate keeps 13. On a net
    // of 100 these are also the tax amounts.
    EXPECT_EQ(Text(ComputeRoomTax(Profile, Net, Bases, false, TLineRateChoice::ProfileRate, Line)
                       .TaxBasicA),
              "10");
    EXPECT_EQ(
        Text(ComputeRoomTax(Profile, Net, Bases, false, TLineRateChoice::LineRate, Line).TaxBasicA),
        "13");
    // The service tools tax the line's rate as basic A, whatever its code.
    const TTaxBreakdown Service = ComputeRoomTax(
        Profile, Net, Bases, true, TLineRateChoice::ProfileRate, {"Z", 13, 100, 1, 2, 2, false});
    EXPECT_EQ(Text(Service.TaxBasicA), "13");
    // With the service tools shown, all of the line's rate goes to A, and the B and C rates stay
    // zero.
    EXPECT_EQ(Text(Service.TaxRateBasicB + Service.TaxRateBasicC), "0");
}

TEST(TaxComputationTest, AnExtraCarriesBasicTaxesOnly) {
    TTaxProfile Profile = WithFixedA(BasicA10(), 5, PerStay);
    Profile.ExtraAEnable = true;
    Profile.ExtraARate = 2;
    TTaxBreakdown Tax =
        ComputeExtraTax(Profile, Inclusive, TLineRateChoice::ProfileRate, {"A", 10, 110, 1});
    EXPECT_EQ(Text(Tax.TaxNetAmount), "100");
    EXPECT_EQ(Text(Tax.TaxBasicA), "10");
    EXPECT_EQ(Text(Tax.TaxExtraA + Tax.TaxFixedA), "0");
    // With net prices, 110 is the net and 10 % of it is 11.
    Tax = ComputeExtraTax(Profile, Net, TLineRateChoice::ProfileRate, {"A", 10, 110, 1});
    EXPECT_EQ(Text(Tax.TaxNetAmount), "110");
    EXPECT_EQ(Text(Tax.TaxBasicA), "11");
    // With tax off, the price stays net and no basic tax is charged.
    Tax = ComputeExtraTax(Profile, {true, true}, TLineRateChoice::ProfileRate, {"A", 10, 110, 1});
    EXPECT_EQ(Text(Tax.TaxNetAmount), "110");
    EXPECT_EQ(Text(Tax.TaxBasicA), "0");
}

// The entry points over the demo database (basic A 13 %, B 24 %, C 6 %; prices include tax).
class TTaxRetrievalTest : public TReservationTest {
protected:
    // RetrieveTax leaves its result in TaxBreakdown and TaxFixedBases and reads
    // TaxServiceToolsShown, all kept outside the fixture. Resetting them here keeps one test from
    // seeing another's state.
    ~TTaxRetrievalTest() override {
        TaxBreakdown = {};
        TaxFixedBases = {};
        TaxServiceToolsShown = false;
    }
    // Sets the column in every row of the profile table, binding the value. It then reopens the
    // dataset so the next retrieval reads the new value.
    void Profile(const std::string& Column, const std::string& Value) {
        Sql("UPDATE Settings_TaxProfile SET [" + Column + "] = :v", {{"v", Value}});
        Data->SKNTaxProfile->Close();
        Data->SKNTaxProfile->Open();
    }
    // Same as Profile, but for the general settings that hold the inclusive and no-tax switches.
    void Setting(const std::string& Column, const std::string& Value) {
        Sql("UPDATE Settings_General SET [" + Column + "] = :v", {{"v", Value}});
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
    }
    // Counts the message dialogs requested so far. Each one is answered as set up by
    // AnswerMessage.
    int Questions() const {
        return static_cast<int>(Dialogs->RequestsOf(TDialogKind::Message).size());
    }
};

TEST_F(TTaxRetrievalTest, ACurrentRateIsNotAskedAbout) {
    Setting("TaxIncl", "False");
    // 24 matches the demo's basic B rate, so nothing is asked. With net prices, 24 % of 200 is 48.
    RetrieveTax("B", 24, 200, 2, 2, 2, false);
    EXPECT_EQ(Questions(), 0);
    EXPECT_EQ(Text(TaxBreakdown.TaxBasicB), "48");
    EXPECT_EQ(Text(TaxBreakdown.TaxNetAmount), "200");
}

TEST_F(TTaxRetrievalTest, AStaleRateAsksOnceNoKeepsItYesWritesTheProfilesRate) {
    Setting("TaxIncl", "False");
    OpenNew(Day(2026, 12, 20), 2);
    SetField("RoomTax", "10");
    SetField("RoomTaxCode", "A");
    // No keeps the stay's 10 %: the tax is 20 on 200 and RoomTax is left unchanged.
    Dialogs->AnswerMessage(mrNo);
    RetrieveTax("A", 10, 200, 2, 2, 2, false);
    ASSERT_EQ(Questions(), 1);
    const TDialogRequest Asked = Dialogs->RequestsOf(TDialogKind::Message)[0];
    EXPECT_EQ(Asked.Text, "VAT settings has been changed. Update VAT on invoice?");
    EXPECT_EQ(Asked.DefaultButton, mrNo);
    EXPECT_EQ(Text(TaxBreakdown.TaxBasicA), "20");
    EXPECT_EQ(Field("RoomTax"), "10");

    // Yes applies the demo's 13 %, giving 26 on 200. It writes 13 into RoomTax but leaves
    // RoomExtraTax untouched.
    Dialogs->AnswerMessage(mrYes);
    RetrieveTax("A", 10, 200, 2, 2, 2, false);
    EXPECT_EQ(Questions(), 2);
    EXPECT_EQ(Text(TaxBreakdown.TaxBasicA), "26");
    EXPECT_EQ(Field("RoomTax"), "13");
    EXPECT_EQ(Field("RoomExtraTax"), "");

    // An extra's Yes writes RoomExtraTax.
    Dialogs->AnswerMessage(mrYes);
    // C at 5 is stale against the demo's 6 %, so a third question is asked; 6 % of 100 is 6.
    RetrieveTaxRoomExtra("C", 5, 100, 1);
    EXPECT_EQ(Questions(), 3);
    EXPECT_EQ(Field("RoomExtraTax"), "6");
    EXPECT_EQ(Text(TaxBreakdown.TaxBasicC), "6");
    // A settled question is not asked again.
    RetrieveTax("A", 10, 200, 2, 2, 2, false, TTaxRateQuestion::LineRate);
    EXPECT_EQ(Questions(), 3);
    EXPECT_EQ(Text(TaxBreakdown.TaxBasicA), "20");
}

TEST_F(TTaxRetrievalTest, WhileTheServiceToolsAreShownTheRateIsBasicAAndNothingIsAsked) {
    Setting("TaxIncl", "False");
    TaxServiceToolsShown = true;
    // B at 7 is taxed as basic A: 7 % of 100 is 7, and no question is asked.
    RetrieveTax("B", 7, 100, 1, 2, 2, false);
    EXPECT_EQ(Questions(), 0);
    EXPECT_EQ(Text(TaxBreakdown.TaxBasicA), "7");
    EXPECT_EQ(Text(TaxBreakdown.TaxBasicB), "0");
}

TEST_F(TTaxRetrievalTest, TheProfileAndSwitchesAreReadStrictly) {
    Profile("FixedAEnable", "True");
    Profile("FixedARate", "2,5");
    Profile("FixedA_perNight", "True");
    Setting("TaxIncl", "False");
    // 2,5 per night over the line's 2 nights charges 5, and the kept basis becomes per night.
    RetrieveTax("B", 24, 100, 2, 2, 2, false);
    EXPECT_EQ(Text(TaxBreakdown.TaxFixedA), "5");
    EXPECT_EQ(TaxFixedBases.A, TFixedTaxBasis::PerNight);

    const TTaxBreakdown Before = TaxBreakdown;
    Profile("FixedARate", "2,5x");
    // A rate with trailing characters fails to convert instead of being read as 2,5.
    EXPECT_THROW(RetrieveTax("B", 24, 100, 2, 2, 2, false), EConvertError);
    Profile("FixedARate", "2,5");
    Setting("DontUseTax", "maybe");
    // A switch that is neither true nor false also fails. After both failures, the fixed A from
    // the last good run is still in the breakdown and no question has been asked.
    EXPECT_THROW(RetrieveTax("B", 24, 100, 2, 2, 2, false), EConvertError);
    EXPECT_EQ(TaxBreakdown.TaxFixedA, Before.TaxFixedA);
    EXPECT_EQ(Questions(), 0);
}

}  // namespace
