// The extras window over the reservation dialog, offscreen: the basis words of its list in the
// active language, the quantity by the basis, the product line priced and taxed, the stale-rate
// question, and an extra without a basis, which writes nothing.

#include <QPushButton>
#include <QTest>

#include "app/frontdesk/tax_retrieval.h"
#include "dialog_windows_test_support.h"
#include "platform/ui/db_controls.h"

namespace {

class TRoomExtrasTest : public TDialogWindowsTest {
protected:
    // Runs the shared dialog setup first and stops if it failed fatally. Then it rewrites the
    // general settings and the tax profile. Each SQL change is followed by a Close and Open of its
    // query, so the dataset that the code under test reads holds the new values.
    void SetUp() override {
        TDialogWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        // Net prices; basic tax A at 10 %.
        Sql("UPDATE Settings_General SET TaxIncl = 'False', DontUseTax = 'False'");
        // Reopening re-reads Settings_General after the UPDATE; without it the query would still
        // hold the rows it had before.
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
        Sql("UPDATE Settings_TaxProfile SET BasicARate = '10'");
        Data->SKNTaxProfile->Close();
        Data->SKNTaxProfile->Open();
    }
    // Resets the tax breakdown and the program language, so a test that switched to Greek does not
    // leave it for the next test.
    ~TRoomExtrasTest() override {
        TaxBreakdown = {};
        SetProgramLanguage(lnEnglish);
    }
    // An extra; Basis holds the flags Room, Person, Stay as "1" or "0".
    void AddExtra(const char* Name, const char* Price, const char* Basis, const char* Tax = "10") {
        // Any character other than '1' maps to "False", so "010" gives Room False, Person True,
        // Stay False.
        auto Flag = [](char C) { return C == '1' ? "True" : "False"; };
        // Every extra gets tax code A. The default tax of "10" equals the profile's basic A rate
        // set in SetUp, and the per-person test sees no message with it; tests that pass another
        // rate (8, 24) differ from the profile.
        Sql("INSERT INTO Settings_RoomExtras (RoomExtraName, Price, [DailyPrice/Room], "
            "[DailyPrice/Person], [TotalPrice/Reservation], Tax, TaxCode) VALUES (:n, :p, :r, "
            ":pp, :s, :t, 'A')",
            {{"n", Name},
             {"p", Price},
             {"r", Flag(Basis[0])},
             {"pp", Flag(Basis[1])},
             {"s", Flag(Basis[2])},
             {"t", Tax}});
    }
    // A new stay of 4 nights in room 12 for 2 adults and 1 child, the extras window shown
    // from the dialog's button.
    void OpenStayAndExtras() {
        // From 20 December 2026 for 4 nights, which gives the Arrival 20/12/2026 and Departure
        // 24/12/2026 expected on the invoice line.
        OpenNew(Day(2026, 12, 20), 4);
        SetField("NoAdults", "2");
        SetField("NoChildren", "1");
        // Presets the stay's extra tax to 13 and code B, values no extra here carries, so a test
        // can tell whether an insert overwrote them (10/A) or left them (13/B).
        SetField("RoomExtraTax", "13");
        SetField("RoomExtraTaxCode", "B");
        // The button opens the extras window. While it is shown the dialog is disabled, and the
        // per-person test sees it enabled again once an insert hides the window.
        QTest::mouseClick(Dialog->AdvGlowButton1, Qt::LeftButton);
        ASSERT_TRUE(Extras->isVisible());
        EXPECT_FALSE(Dialog->isEnabled());
    }
    // Leaves the cursor of the extras list on the first row whose name matches. If no row matches,
    // the cursor ends at Eof and the test is marked failed.
    void Choose(const char* Name) {
        TSKNQuery& List = *Data->SKNRoomExtras;
        for (List.First(); !List.Eof(); List.Next())
            if (List.FieldByName("RoomExtraName")->AsString() == Name) return;
        ADD_FAILURE() << "no extra " << Name;
    }
    // Choose must come first, because BitBtn1 inserts the extra at the list's current row.
    void Insert(const char* Name) {
        Choose(Name);
        QTest::mouseClick(Extras->BitBtn1, Qt::LeftButton);
    }
    // The column name is spliced into the SQL inside brackets, while the reservation ID and
    // description are bound. The result is the first value of the matching invoice row, as text.
    std::string Line(const char* Column, const char* Description) {
        return Value(std::string("SELECT [") + Column +
                         "] FROM RoomInvoice WHERE ReservationID = :id AND Description = :d",
                     {{"id", ReservationID.toInt()}, {"d", Description}});
    }
    // Counts every invoice row of the open reservation, whatever its description, so a refused
    // insert shows as 0.
    int Lines() {
        return std::stoi(Value("SELECT COUNT(*) FROM RoomInvoice WHERE ReservationID = :id",
                               {{"id", ReservationID.toInt()}}));
    }
    // The "Charge per" column of the list, row by row.
    QStringList Words() {
        // Loads rows 0 to 100 so that Cell can read them. Row 0 is the header, so rows start at 1;
        // column 2 holds the basis word.
        TDBGrid& Grid = *Extras->DBAdvGrid1;
        Grid.LoadRows(0, 100);
        QStringList Texts;
        for (int Row = 1; Row < Grid.RowCount(); ++Row) Texts << Grid.Cell(2, Row);
        return Texts;
    }
    // Cancels the pending edits of the reservation and customer queries before closing the dialog,
    // so the stay opened by OpenStayAndExtras is not posted.
    void CloseStay() {
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
        Dialog->Close();
    }
};

// Per person: 4 nights × (2 adults + 1 child) gives Qty 12; 12 × 5 = 60 net; tax A at 10 % adds 6;
// the total is 66. Taxes B, C and the extras stay 0 because the extra's code is A.
TEST_F(TRoomExtrasTest, AnExtraPerPersonIsSoldAsAPricedAndTaxedProductLine) {
    AddExtra("Breakfast", "5", "010");
    OpenStayAndExtras();
    Insert("Breakfast");
    // A successful insert hides the window and enables the dialog again, with no message.
    EXPECT_FALSE(Extras->isVisible());
    EXPECT_TRUE(Dialog->isEnabled());
    EXPECT_TRUE(Messages().isEmpty());
    ASSERT_EQ(Lines(), 1);
    const std::pair<const char*, const char*> Expected[] = {{"Qty", "12"},
                                                            {"NetPrice_Item", "5"},
                                                            {"NetPrice_Items_Total", "60"},
                                                            {"Basic_TaxA", "6"},
                                                            {"Basic_TaxB", "0"},
                                                            {"Basic_TaxC", "0"},
                                                            {"Extra_TaxA", "0"},
                                                            {"Fixed_TaxB", "0"},
                                                            {"ExtraTaxes", "0"},
                                                            {"TAX", "6"},
                                                            {"Net_SumTotal", "60"},
                                                            {"AllTotal", "66"},
                                                            {"Payment", ""},
                                                            {"PaymentType", ""},
                                                            {"IsRoom", "False"},
                                                            {"isProduct", "True"},
                                                            {"IsPayment", "False"},
                                                            {"Cancelled", "False"},
                                                            {"GuestCode", "G1"},
                                                            {"RoomNo", "12"},
                                                            {"Arrival", "20/12/2026"},
                                                            {"Departure", "24/12/2026"}};
    for (const auto& [Column, Text] : Expected)
        EXPECT_EQ(Line(Column, "Breakfast"), Text) << Column;
    // The line is dated today, not on the arrival day.
    EXPECT_EQ(Line("Date", "Breakfast"), DateToStr(Date()));
    // The extra's tax goes into the stay.
    EXPECT_EQ(Field("RoomExtraTax"), "10");
    EXPECT_EQ(Field("RoomExtraTaxCode"), "A");
    // The dialog shows the line and its totals.
    EXPECT_EQ(Dialog->Edit2->text(), "60,00");
    EXPECT_EQ(Dialog->Edit4->text(), "66,00");
    CloseStay();
}

TEST_F(TRoomExtrasTest, TheQuantityFollowsTheBasisALaterFlagWinning) {
    struct TCase {
        const char* Name;
        const char* Basis;
        const char* Qty;
        const char* Word;
    };
    // Quantities for the 4-night, 3-guest stay: Night gives 4, Person 4 × 3 = 12, Stay 1. "101"
    // counts as Stay (1), and "111" as Person (12).
    const TCase Cases[] = {{"A Night", "100", "4", "Night"},
                           {"B Person", "010", "12", "Person"},
                           {"C Stay", "001", "1", "Stay"},
                           // Night and stay: the stay wins; with person too, the person wins.
                           {"D Night Stay", "101", "1", "Stay"},
                           {"E All", "111", "12", "Person"}};
    for (const TCase& Case : Cases) AddExtra(Case.Name, "5", Case.Basis);
    OpenStayAndExtras();
    QStringList Words;
    for (const TCase& Case : Cases) Words << Case.Word;
    // this-> picks the helper method, because the local QStringList hides its name.
    EXPECT_EQ(this->Words(), Words);
    for (const TCase& Case : Cases) {
        // Each insert hides the window, so from the second case on it is shown again before the
        // next choice.
        if (!Extras->isVisible()) Extras->ShowExtras();
        Insert(Case.Name);
        EXPECT_EQ(Line("Qty", Case.Name), Case.Qty) << Case.Name;
    }
    CloseStay();
}

TEST_F(TRoomExtrasTest, TheBasisWordsFollowTheLanguage) {
    AddExtra("A Night", "5", "100");
    AddExtra("B Person", "5", "010");
    AddExtra("C Stay", "5", "001");
    AddExtra("D None", "5", "000");
    OpenStayAndExtras();
    // An extra with no flag set shows an empty word, not a default.
    EXPECT_EQ(Words(), (QStringList{"Night", "Person", "Stay", ""}));
    EXPECT_EQ(Extras->DBAdvGrid1->Cell(2, 0), "Charge per");
    // Switching the language changes the grid's words and its header while the window stays open,
    // without reopening it.
    SetProgramLanguage(lnGreek);
    EXPECT_EQ(Words(), (QStringList{QString::fromUtf8("Νύχτα"), QString::fromUtf8("Άτομο"),
                                    QString::fromUtf8("Διαμονή"), ""}));
    EXPECT_EQ(Extras->DBAdvGrid1->Cell(2, 0), QString::fromUtf8("Χρέωση ανά"));
    // No insert hid the window here, so it is closed by hand before the stay.
    Extras->Close();
    CloseStay();
}

TEST_F(TRoomExtrasTest, AnExtraWithoutABasisIsToldAndWritesNothing) {
    // Tax 24 differs from the profile's 10. It is never applied, because no line gets written.
    AddExtra("No Basis", "5", "000", "24");
    OpenStayAndExtras();
    Insert("No Basis");
    EXPECT_EQ(Messages(), QStringList{"This extra has no price basis (Night, Person or Stay)."});
    EXPECT_EQ(Lines(), 0);
    // The 13/B preset survives, so a refused extra leaves the stay's tax untouched as well as the
    // invoice.
    EXPECT_EQ(Field("RoomExtraTax"), "13");
    EXPECT_EQ(Field("RoomExtraTaxCode"), "B");
    // The window stays for another choice; the message speaks the active language.
    EXPECT_TRUE(Extras->isVisible());
    SetProgramLanguage(lnGreek);
    // The second try with the same extra gives the message in Greek and still writes nothing.
    Insert("No Basis");
    EXPECT_EQ(LastMessage(),
              QString::fromUtf8("Αυτό το έξτρα δεν έχει βάση τιμής (Νύχτα, Άτομο ή Διαμονή)."));
    EXPECT_EQ(Lines(), 0);
    Extras->Close();
    CloseStay();
}

TEST_F(TRoomExtrasTest, AStaleRateIsAskedAboutAndYesTakesTheProfilesRate) {
    // Parking at 10 per night with its own rate 8, while the profile's basic A rate is 10. The
    // mismatch raises the question.
    AddExtra("Parking", "10", "100", "8");
    OpenStayAndExtras();
    // Answers the next question in advance, so the question posed during the insert gets Yes.
    Dialogs->AnswerMessage(mrYes);
    Insert("Parking");
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages()[0], "VAT settings has been changed. Update VAT on invoice?");
    EXPECT_EQ(Field("RoomExtraTax"), "10");
    // 4 nights × 10 = 40 net. With Yes the profile's 10 % applies, so the tax is 4.
    EXPECT_EQ(Line("NetPrice_Items_Total", "Parking"), "40");
    EXPECT_EQ(Line("TAX", "Parking"), "4");
    // No keeps the extra's own rate.
    Extras->ShowExtras();
    Dialogs->AnswerMessage(mrNo);
    // The renamed extra gets an invoice description of its own, so Line can tell its row from the
    // first Parking row.
    Sql("UPDATE Settings_RoomExtras SET RoomExtraName = 'Parking 2' WHERE RoomExtraName = "
        "'Parking'");
    Insert("Parking 2");
    EXPECT_EQ(Field("RoomExtraTax"), "8");
    // With No the extra keeps 8 %: 8 % of 40 is 3.2, written with a comma as "3,2".
    EXPECT_EQ(Line("TAX", "Parking 2"), "3,2");
    CloseStay();
}

TEST_F(TRoomExtrasTest, AMalformedPriceIsAClearErrorAndWritesNoLine) {
    // "5,x" is no number, so the price conversion fails during the insert.
    AddExtra("Broken", "5,x", "001");
    OpenStayAndExtras();
    Choose("Broken");
    // InsertClick is called directly rather than through a mouse click, so that EXPECT_THROW
    // catches the EConvertError.
    EXPECT_THROW(Extras->InsertClick(), EConvertError);
    EXPECT_EQ(Lines(), 0);
    // The failed insert leaves the stay's preset tax 13 in place.
    EXPECT_EQ(Field("RoomExtraTax"), "13");
    Extras->Close();
    CloseStay();
}

}  // namespace
