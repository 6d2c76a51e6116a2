// The package picker of the reservation dialog: which packages it lists, the confirmation it
// asks, the nights and rate a chosen package gives a stay of each length (one table), the lock
// it sets, and that any answer but Yes leaves the stay as it was.

#include "app/frontdesk/packages_form.h"

#include <QPushButton>
#include <QTest>

#include "platform/ui/db_controls.h"
#include "reservation_test_support.h"

namespace {

// Fixture for the package picker: the form is created and wired to the dialog. It has three
// packages, of which only "Old Offer" is inactive.
class TPackagesFormTest : public TReservationTest {
protected:
    void SetUp() override {
        TReservationTest::SetUp();
        Picker = &PackagesForm.Create();
        // The tests rely on this wiring for SpeedButton5 to show the picker.
        ConnectPackagesForm(*Dialog);
        AddPackage("Three Nights", "100", "3", "80", "True");
        AddPackage("Old Offer", "50", "2", "40", "False");
        AddPackage("Weekend", "90", "2", "70", "True");
    }
    // PackageRate is reset so that an averaged rate does not carry over into the next test.
    ~TPackagesFormTest() override {
        PackagesForm.Free();
        PackageRate = 0;
    }

    // The values are given as text in column order: name, total rate, nights, price per extra
    // night, active flag.
    void AddPackage(const char* Name, const char* Rate, const char* Nights, const char* Extra,
                    const char* Active) {
        Sql("INSERT INTO Settings_Packages (PackageName, Rate, TotalNoNights, PriceExtraNight, "
            "Active) VALUES (:n, :r, :t, :e, :a)",
            {{"n", Name}, {"r", Rate}, {"t", Nights}, {"e", Extra}, {"a", Active}});
    }
    // A new stay of Nights nights at 55,00, the picker opened from the dialog's button.
    void OpenPicker(int Nights) {
        OpenNew(Day(2026, 10, 5), Nights);
        SetField("Rate", "55,00");
        // The rate is unlocked and HasPackage cleared, so each opening starts from a stay without
        // a package.
        Dialog->SetRateLocked(false);
        HasPackage = false;
        Dialog->SpeedButton5->click();
    }
    // The package names the grid lists, top down.
    QStringList Listed() const {
        const TDBGrid& Grid = *Picker->DBAdvGrid1;
        QStringList Names;
        // Rows start after the fixed rows, so the header is never listed, and rows with an empty
        // name cell are skipped.
        for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row)
            if (!Grid.Cell(0, Row).isEmpty()) Names << Grid.Cell(0, Row);
        return Names;
    }
    // Clicks the package's row, as a user picks it.
    void ClickPackage(const QString& Name) {
        TDBGrid& Grid = *Picker->DBAdvGrid1;
        // A name that is not listed gives indexOf -1, so the row is one less than FixedRows and
        // the ASSERT below stops the helper.
        const int Row = Grid.FixedRows() + static_cast<int>(Listed().indexOf(Name));
        ASSERT_GE(Row, Grid.FixedRows()) << S(Name);
        // The click goes to the centre of the name cell, in viewport coordinates.
        QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, Row).center());
    }
    void DropStay() {
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
        Dialog->hide();
    }

    TPackagesForm* Picker = nullptr;
};

// While the picker is shown the dialog is disabled. Escape closes the picker and enables the
// dialog again. The list is queried again at each showing, so a package switched off in between is
// gone.
TEST_F(TPackagesFormTest, OnlyActivePackagesAreListedOverADisabledDialog) {
    OpenPicker(2);
    ASSERT_TRUE(Picker->isVisible());
    EXPECT_EQ(Picker->windowTitle(), "Available Packages");
    EXPECT_EQ(Listed(), (QStringList{"Three Nights", "Weekend"}));
    const TDBGrid& Grid = *Picker->DBAdvGrid1;
    // Columns 1 to 3 of the first listed row are the nights, the total rate and the price per
    // extra night of "Three Nights".
    EXPECT_EQ(Grid.Cell(1, Grid.FixedRows()), "3");
    EXPECT_EQ(Grid.Cell(2, Grid.FixedRows()), "100");
    EXPECT_EQ(Grid.Cell(3, Grid.FixedRows()), "80");
    EXPECT_FALSE(Dialog->isEnabled());
    // A package switched off meanwhile is gone at the next showing.
    QTest::keyClick(Picker, Qt::Key_Escape);
    EXPECT_FALSE(Picker->isVisible());
    EXPECT_TRUE(Dialog->isEnabled());
    Sql("UPDATE Settings_Packages SET Active = 'False' WHERE PackageName = 'Weekend'");
    Dialog->SpeedButton5->click();
    EXPECT_EQ(Listed(), QStringList{"Three Nights"});
    Picker->Close();
    DropStay();
}

TEST_F(TPackagesFormTest, TheConfirmationSaysWhatThePackageWillDo) {
    OpenPicker(2);
    ClickPackage("Three Nights");
    // The answer is No so that the package is not applied. Only the question is checked.
    Dialogs->AnswerMessage(mrNo);
    Picker->BitBtn1->click();
    const std::vector<TDialogRequest> Asked = Dialogs->RequestsOf(TDialogKind::Message);
    ASSERT_EQ(Asked.size(), 1U);
    EXPECT_EQ(Asked[0].Text,
              "Selected Package: Three Nights\"\n"
              "Please Note...\n"
              "\u279CNumber of Nights will be set to a minimum of 3 ,\n"
              "\u279CTotal Price will be set to: 100 Euro\n"
              "\u279CEach Extra Night will be set to: 80 Euro\n\n"
              "Do you want to apply this package?");
    EXPECT_EQ(Asked[0].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(Asked[0].Buttons, mbYesNo);
    EXPECT_EQ(Asked[0].DefaultButton, mrNo);
    Picker->Close();
    DropStay();
}

TEST_F(TPackagesFormTest, AChosenPackageSetsNightsAndRateAndLocksTheRate) {
    struct TCase {
        int Nights;
        const char* NightsAfter;
        const char* Rate;
        long double Averaged;          // PackageRate afterwards; 0 when none was computed
    } Cases[] = {{2, "3", "100", 0},   // shorter than the package: its nights at its rate
                 {3, "3", "100", 0},   // exactly the package
                 {5, "5", "92", 92},   // (3 x 100 + 2 x 80) / 5
                 {4, "4", "95", 95}};  // (3 x 100 + 80) / 4
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Nights);
        // The picker sets PackageRate only when it averages, so the value is reset before each
        // case.
        PackageRate = 0;
        OpenPicker(Case.Nights);
        ClickPackage("Three Nights");
        Dialogs->AnswerMessage(mrYes);
        Picker->BitBtn1->click();
        EXPECT_FALSE(Picker->isVisible());
        EXPECT_TRUE(Dialog->isEnabled());
        EXPECT_EQ(Field("Package"), "Three Nights");
        EXPECT_EQ(Field("Rate"), Case.Rate);
        EXPECT_EQ(Dialog->Edit1->text(), Case.NightsAfter);
        // The departure moves with the nights: 05/10/2026 + 3 for a 2-night stay that grows to 3
        // nights.
        EXPECT_EQ(Dialog->DBPlannerDatePicker2->Date(),
                  Day(2026, 10, 5) + std::stoi(Case.NightsAfter));
        EXPECT_EQ(PackageRate, Case.Averaged);
        EXPECT_TRUE(RateLocked);
        EXPECT_TRUE(HasPackage);
        // A locked rate disables the rate edit and shows the "locked" picture on BitBtn3.
        EXPECT_FALSE(Dialog->DBEdit31->isEnabledTo(Dialog));
        EXPECT_EQ(Dialog->BitBtn3->property("Picture").toString(), "locked");
        DropStay();
    }
}

TEST_F(TPackagesFormTest, ADoubleClickChoosesToo) {
    OpenPicker(1);
    ClickPackage("Weekend");
    TDBGrid& Grid = *Picker->DBAdvGrid1;
    Dialogs->AnswerMessage(mrYes);
    // The double click is on row FixedRows + 1, the second listed package, which is "Weekend". The
    // 1-night stay grows to its 2 nights at its rate of 90.
    QTest::mouseDClick(Grid.viewport(), Qt::LeftButton, {},
                       Grid.CellRect(0, Grid.FixedRows() + 1).center());
    EXPECT_EQ(Field("Package"), "Weekend");
    EXPECT_EQ(Field("Rate"), "90");
    EXPECT_EQ(Dialog->Edit1->text(), "2");
    DropStay();
}

// After No or Cancel the picker stays open, and the rate, nights, package, lock and PackageRate
// are all as before.
TEST_F(TPackagesFormTest, AnyAnswerButYesChangesNothing) {
    for (TModalResult Answer : {mrNo, mrCancel}) {
        SCOPED_TRACE(Answer);
        OpenPicker(5);
        ClickPackage("Three Nights");
        Dialogs->AnswerMessage(Answer);
        Picker->BitBtn1->click();
        EXPECT_TRUE(Picker->isVisible());
        EXPECT_EQ(Field("Package"), "");
        EXPECT_EQ(Field("Rate"), "55,00");
        EXPECT_EQ(Dialog->Edit1->text(), "5");
        EXPECT_FALSE(RateLocked);
        EXPECT_FALSE(HasPackage);
        EXPECT_TRUE(Dialog->DBEdit31->isEnabledTo(Dialog));
        EXPECT_EQ(PackageRate, 0);
        Picker->Close();
        DropStay();
    }
}

TEST_F(TPackagesFormTest, WithoutAPackageListedSelectAsksNothing) {
    Sql("UPDATE Settings_Packages SET Active = 'False'");
    OpenPicker(2);
    EXPECT_TRUE(Listed().isEmpty());
    // Requests are cleared so that any question asked by the Select click would show in
    // Messages().
    Dialogs->ClearRequests();
    Picker->BitBtn1->click();
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Field("Package"), "");
    EXPECT_FALSE(RateLocked);
    Picker->Close();
    DropStay();
}

}  // namespace
