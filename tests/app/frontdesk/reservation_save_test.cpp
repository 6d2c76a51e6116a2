// Saving and cancelling a stay in the reservation dialog, with the main window's booking sheet
// of 2026: a new stay posted under its predicted ID with its log row and room line; a stay
// moved later; a split collapsed; checks that write nothing; a refusing group step and an
// engine error at the post rolled back whole; Cancel of new and existing stays; the
// cancellation write of the cancel commands.

#include <QLineEdit>

#include "app/frontdesk/reservation_cancellation.h"
#include "app/frontdesk/tax_retrieval.h"
#include "app/shell/main_window.h"
#include "engine/components/database.h"
#include "platform/db/db_errors.h"
#include "platform/ui/grid.h"
#include "reservation_test_support.h"

namespace {

// Fixture that adds the main window, with its booking sheet for 2026, to the reservation setup, so
// saves and cancels can be checked on the sheet as well as in the tables. The Save and Cancel
// hooks call the dialog's real methods. The destructor resets the shared globals a test may have
// changed.
class TReservationSaveTest : public TReservationTest {
protected:
    void SetUp() override {
        TReservationTest::SetUp();
        // A fatal failure in the base setup leaves nothing to build on, so the rest is skipped.
        if (HasFatalFailure()) return;
        Main = &FormMain.Create();
        SheetYear = 2026;
        // The sheet is built before stays are drawn into it.
        Main->CreateSheet();
        Main->InsertReservations_GDI_Plus();
        // The buttons act through Hooks; pointing these at the real methods makes BitBtn1Click and
        // BitBtn2Click save and cancel for real.
        Dialog->Hooks.Save = [this] { Dialog->SaveReservation(); };
        Dialog->Hooks.Cancel = [this] { Dialog->CancelReservationEdits(); };
        // Net prices.
        Sql("UPDATE Settings_General SET TaxIncl = 'False'");
        // The configuration query is reopened so the dialog reads the changed setting.
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
    }
    ~TReservationSaveTest() override {
        FormMain.Free();
        // Globals a test may set are reset, so the next test does not start with a sheet selection
        // or a left-over tax breakdown.
        TaxBreakdown = {};
        NewFromSheetSelection = false;
        ReservationRow = ReservationCol = -1;
    }

    // A new stay of a new guest "G9" in room 12, priced at "100,00" for its nights (taxed B
    // 24 %, current).
    void OpenPricedStay(TDateTime Arrival, int Nights) {
        OpenNew(Arrival, Nights);
        // The code is set on both the stay and the guest record, which are separate datasets.
        SetField("GuestCode", "G9");
        Data->SKNQueryEDITCustomer->FieldByName("GuestCode")->SetAsString("G9");
        SetField("Rate", "100,00");
        SetField("RoomTax", "24");
        SetField("RoomTaxCode", "B");
        Dialog->ColorListBox1->SetItemIndex(0);
    }
    // Text is everything after FROM, so a WHERE clause may be passed along with its bindings. The
    // count comes back as text and is parsed with stoi.
    int Count(const std::string& Text, const TSQLBindings& Values = {}) {
        return std::stoi(Value("SELECT COUNT(*) FROM " + Text, Values));
    }
    // Each entry is the Type and Action of one user log row, joined by "|".
    QStringList LogRows() {
        QStringList Rows;
        OpenSQL(*Data->SKNUniversal4, "SELECT Type, [Action] FROM User_Log");
        for (Data->SKNUniversal4->First(); !Data->SKNUniversal4->Eof(); Data->SKNUniversal4->Next())
            Rows << Q(Data->SKNUniversal4->FieldByName("Type")->AsString() + "|" +
                      Data->SKNUniversal4->FieldByName("Action")->AsString());
        Data->SKNUniversal4->Close();
        return Rows;
    }
    // The sheet cell of a room (by ID) on a day.
    QPoint Cell(int RoomID, TDateTime Day) {
        // Sort numbers start at 1, hence the minus 1: the room with sort number 1 sits in the
        // first row below the fixed rows.
        const int Row =
            Grid().FixedRows() + Main->RetrieveSortNo_RoomID(QString::number(RoomID)).toInt() - 1;
        // Columns count days from 1 January of the sheet's year. The 3rd of May is 122 days after
        // it, so it sits at FirstDayCol + 122. A day of the previous year would fall left of the
        // sheet, so such stays are checked at 1 January.
        return {FirstDayCol + static_cast<int>(Day - Day2026(1, 1)), Row};
    }
    // A drawn stay leaves a graphic object in its cell; an empty cell has none.
    bool Drawn(QPoint At) { return Grid().CellGraphic(At.x(), At.y()) != nullptr; }
    TStringGrid& Grid() { return *Main->AdvStringGrid1; }
    static TDateTime Day2026(int M, int D) { return Day(2026, M, D); }
    // Nothing of a new stay is stored and no transaction is left open.
    void ExpectNothingWritten(int Stays, int Guests) {
        // Stays and Guests are the counts taken before the attempt. No invoice line or log row may
        // exist, so any row found was written by the save. The dialog must still be open for
        // another try.
        EXPECT_EQ(Count("RoomInvoice"), 0);
        EXPECT_TRUE(LogRows().isEmpty());
        EXPECT_EQ(Count("GuestReservations"), Stays);
        EXPECT_EQ(Count("GuestDetails"), Guests);
        EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
        EXPECT_TRUE(Dialog->isVisible());
    }

    TFormMain* Main = nullptr;
    const TDateTime May3 = Day2026(5, 3);
};

TEST_F(TReservationSaveTest, ANewStayIsPostedUnderItsPredictedIDWithItsLineAndLogRow) {
    // The largest ID is 117 while the table's own counter stands elsewhere.
    const int Earlier = AddStay(Room20, "20", Day(2015, 1, 1), 1, {{"CustomColor", "clYellow"}});
    Sql("UPDATE GuestReservations SET ID = 117 WHERE ID = :id", {{"id", Earlier}});
    // The year 2015 lies outside the 2026 sheet, so this save draws nothing.
    OpenPricedStay(Day(2015, 5, 3), 3);
    // The predicted ID is the largest stored ID plus one: 117 + 1 = 118.
    ASSERT_EQ(ReservationID, "118");
    // BitBtn1Click is the save button's path; it reaches SaveReservation through the hook set in
    // SetUp.
    Dialog->BitBtn1Click();
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    auto Stored = [this](const char* Column) {
        return Value(std::string("SELECT ") + Column + " FROM GuestReservations WHERE ID = 118");
    };
    EXPECT_EQ(Stored("RoomNumber"), "12");
    EXPECT_EQ(Stored("NoNights"), "3");
    EXPECT_EQ(Stored("BookedInUser"), "admin");
    // The total checked next is three nights at 100 net, which is 300, plus 24 % tax of 72, giving
    // 372.
    EXPECT_EQ(Stored("GuestCode"), "G9");
    // The totals of its invoice: 300 and 24 % tax.
    EXPECT_EQ(Stored("RoomTotal"), "372");
    // The action text joins the ID, the room and both dates: no separator follows the ID, and two
    // blanks precede each date.
    EXPECT_EQ(LogRows(), QStringList{"New Reservation|ID: 118Room: 12  03/05/2015  06/05/2015"});
    EXPECT_EQ(Count("RoomInvoice WHERE ReservationID = 118 AND Description = 'Room: 12'"), 1);
    EXPECT_EQ(Count("GuestDetails WHERE GuestCode = 'G9'"), 1);
    // After a successful post the dialog no longer treats the record as new.
    EXPECT_FALSE(IsNewReservation);
}

TEST_F(TReservationSaveTest, ANewStayIsDrawnOnTheSheet) {
    OpenPricedStay(May3, 3);
    ASSERT_TRUE(Dialog->SaveReservation());
    EXPECT_TRUE(Drawn(Cell(Room12, May3)));
    // The stay's nights are merged into one span of cells.
    EXPECT_TRUE(Grid().IsMergedCell(Cell(Room12, May3).x(), Cell(Room12, May3).y()));
}

TEST_F(TReservationSaveTest, AStayThatHasBegunGoesOnToCheckInAndOneEndedToCheckOut) {
    QStringList Went;
    // The hooks record which follow-up the save starts.
    Dialog->Hooks.GuestCheckIn = [&] { Went << "in"; };
    Dialog->Hooks.GuestCheckOut = [&] { Went << "out"; };
    Dialog->Hooks.RefreshMainPage = [&](int Page) { Went << QString::number(Page); };
    // Arriving today, the stay has begun, so only check-in follows.
    OpenPricedStay(Today, 2);
    ASSERT_TRUE(Dialog->SaveReservation());
    EXPECT_EQ(Went, QStringList{"in"});

    Went.clear();
    // MainPage is the page passed to RefreshMainPage after the check-out.
    MainPage = 3;
    // The stay arrived two days ago for two nights, so it ends today, and it is already checked
    // in. The save therefore leads to check-out and then to the page refresh.
    const int Ended = AddStay(Room20, "20", Today - 2, 2,
                              {{"Rate", "100,00"},
                               {"RoomTax", "24"},
                               {"RoomTaxCode", "B"},
                               {"Gurantee", "Guaranteed"},
                               {"CheckedIn", "True"},
                               {"CustomColor", "clYellow"}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Ended)),
              TNewReservation::TOpenResult::Opened);
    ASSERT_TRUE(Dialog->SaveReservation());
    EXPECT_EQ(Went, (QStringList{"out", "3"}));
}

TEST_F(TReservationSaveTest, AStayMovedLaterEmptiesTheNightsItLeft) {
    const int Stay = AddStay(
        Room12, "12", May3, 3,
        {{"Rate", "100,00"}, {"RoomTax", "24"}, {"RoomTaxCode", "B"}, {"CustomColor", "clYellow"}});
    Sql("UPDATE GuestReservations SET Gurantee = 'Guaranteed' WHERE ID = :id", {{"id", Stay}});
    // The sheet is redrawn after the update, so it shows the stay before the stay is opened.
    Main->InsertReservations_GDI_Plus();
    ASSERT_TRUE(Drawn(Cell(Room12, May3)));
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // The stay moves from the 3rd–6th to the 5th–8th: the 3rd and 4th are no longer covered, while
    // the 5th still is.
    Dialog->DBPlannerDatePicker1->SetDate(Day2026(5, 5));
    Dialog->DBPlannerDatePicker2->SetDate(Day2026(5, 8));
    ASSERT_TRUE(Dialog->SaveReservation());
    for (TDateTime Left : {May3, May3 + 1}) {
        const QPoint At = Cell(Room12, Left);
        EXPECT_FALSE(Drawn(At));
        EXPECT_EQ(Grid().Cell(At.x(), At.y()).trimmed(), "");
    }
    EXPECT_TRUE(Drawn(Cell(Room12, Day2026(5, 5))));
    EXPECT_EQ(Value("SELECT ArrivalDate FROM GuestReservations WHERE ID = :id", {{"id", Stay}}),
              "05/05/2026");
    // The edit is logged with the new dates.
    EXPECT_EQ(LogRows(), QStringList{"Reservation Edited|ID: " + QString::number(Stay) +
                                     "Room: 12  05/05/2026  08/05/2026"});
}

// A stay given another room leaves its old one empty: the old cell is neither drawn nor
// counted in the occupancy row.
TEST_F(TReservationSaveTest, AStayGivenAnotherRoomLeavesTheOldOneEmpty) {
    const int Stay = AddStay(
        Room12, "12", May3, 3,
        {{"Rate", "100,00"}, {"RoomTax", "24"}, {"RoomTaxCode", "B"}, {"CustomColor", "clYellow"}});
    Sql("UPDATE GuestReservations SET Gurantee = 'Guaranteed' WHERE ID = :id", {{"id", Stay}});
    Main->InsertReservations_GDI_Plus();
    // Row 2 of the sheet holds the occupancy count for each day; its value on the old cell's day
    // is kept to compare after the move.
    Main->CalculateSheetOccLevels();
    const QPoint Old = Cell(Room12, May3);
    const QString Occupied = Grid().Cell(Old.x(), 2);
    ASSERT_TRUE(Drawn(Old));
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    SetField("RoomNumber", "20");
    ASSERT_TRUE(Dialog->SaveReservation());
    EXPECT_FALSE(Drawn(Old));
    EXPECT_EQ(Grid().Cell(Old.x(), Old.y()), "");
    EXPECT_TRUE(Drawn(Cell(Room20, May3)));
    // A room is still occupied that day, only another one, so the count is unchanged.
    EXPECT_EQ(Grid().Cell(Old.x(), 2), Occupied);
}

// A stay that began the year before is drawn from the shown year's 1 January: given another
// room, that cell goes too.
TEST_F(TReservationSaveTest, AStayFromTheYearBeforeGivenAnotherRoomLeavesItsFirstCellEmpty) {
    // Four nights from the 30th of December reach into 2026, where the sheet draws the stay from 1
    // January.
    const int Stay = AddStay(
        Room12, "12", Day(2025, 12, 30), 4,
        {{"Rate", "100,00"}, {"RoomTax", "24"}, {"RoomTaxCode", "B"}, {"CustomColor", "clYellow"}});
    Sql("UPDATE GuestReservations SET Gurantee = 'Guaranteed' WHERE ID = :id", {{"id", Stay}});
    Main->InsertReservations_GDI_Plus();
    const QPoint Old = Cell(Room12, Day2026(1, 1));
    ASSERT_TRUE(Drawn(Old));
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    SetField("RoomNumber", "20");
    ASSERT_TRUE(Dialog->SaveReservation());
    EXPECT_FALSE(Drawn(Old));
    EXPECT_EQ(Grid().Cell(Old.x(), Old.y()), "");
    EXPECT_TRUE(Drawn(Cell(Room20, Day2026(1, 1))));
}

// A stay whose end is dragged on the sheet is saved by the dialog with the new departure, its
// nights and room line following; dragged into the next stay it snaps back and nothing changes.
TEST_F(TReservationSaveTest, AStayResizedOnTheSheetIsSavedWithItsNewDeparture) {
    const int Stay = AddStay(
        Room12, "12", May3, 3,
        {{"Rate", "100,00"}, {"RoomTax", "24"}, {"RoomTaxCode", "B"}, {"CustomColor", "clYellow"}});
    AddStay(Room12, "12", Day2026(5, 10), 2, {{"CustomColor", "clYellow"}});
    Sql("UPDATE GuestReservations SET Gurantee = 'Guaranteed'");
    Main->InsertReservations_GDI_Plus();
    auto Stored = [&](const char* Column) {
        return Value(std::string("SELECT ") + Column + " FROM GuestReservations WHERE ID = :id",
                     {{"id", Stay}});
    };
    // The checker writes the flag through this pointer; an overlap ends the resize by setting it
    // false.
    bool ResizeMode = true;
    Checker->LSelectionResizeMode = &ResizeMode;

    // With the departure on the 8th, the stay runs from the 3rd to the 8th, five nights, and the
    // room line's quantity follows.
    ASSERT_TRUE(Dialog->SaveResizedStay(Main, QString::number(Stay), Day2026(5, 8)));
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_TRUE(Main->isEnabled());
    EXPECT_EQ(Stored("DepartureDate"), "08/05/2026");
    EXPECT_EQ(Stored("NoNights"), "5");
    EXPECT_EQ(Count("RoomInvoice WHERE ReservationID = :id AND Description = 'Room: 12' AND "
                    "Qty = '5'",
                    {{"id", Stay}}),
              1);
    EXPECT_TRUE(Drawn(Cell(Room12, Day2026(5, 7))));

    // Into the stay arriving on the 10th: the overlap check ends the resize and cancels.
    ASSERT_TRUE(ResizeMode);
    const qsizetype Shown = Messages().size();
    // The resize that fitted left resize mode on. A departure on the 12th overlaps the stay
    // arriving on the 10th, so the save is refused with one message and the stay keeps the values
    // of the first resize.
    EXPECT_FALSE(Dialog->SaveResizedStay(Main, QString::number(Stay), Day2026(5, 12)));
    EXPECT_FALSE(ResizeMode);
    EXPECT_EQ(Messages().size(), Shown + 1);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_TRUE(Main->isEnabled());
    EXPECT_EQ(Stored("DepartureDate"), "08/05/2026");
    EXPECT_EQ(Stored("NoNights"), "5");
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
}

TEST_F(TReservationSaveTest, ASplitMovedIntoItsSecondRoomIsSavedWhole) {
    // Four nights from the 3rd, split on the 5th into room 20.
    const int Stay = AddStay(Room12, "12", May3, 4,
                             {{"Rate", "100,00"},
                              {"RoomTax", "24"},
                              {"RoomTaxCode", "B"},
                              {"Gurantee", "Guaranteed"},
                              {"Splitted", "True"},
                              {"SplittedFrom", "05/05/2026"},
                              {"SplittedTo", std::to_string(Room20)}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // Moving the whole stay into the split's second room leaves nothing to split: the flag turns
    // false and both split columns are cleared.
    SetField("RoomNumber", "20");
    ASSERT_TRUE(Dialog->SaveReservation());
    EXPECT_EQ(Value("SELECT Splitted FROM GuestReservations WHERE ID = :id", {{"id", Stay}}),
              "False");
    EXPECT_EQ(Value("SELECT SplittedTo FROM GuestReservations WHERE ID = :id", {{"id", Stay}}), "");
    EXPECT_EQ(Value("SELECT SplittedFrom FROM GuestReservations WHERE ID = :id", {{"id", Stay}}),
              "");
    EXPECT_EQ(Value("SELECT RoomID FROM GuestReservations WHERE ID = :id", {{"id", Stay}}),
              std::to_string(Room20));
}

TEST_F(TReservationSaveTest, FailedChecksWriteNothing) {
    const int Stays = Count("GuestReservations");
    const int Guests = Count("GuestDetails");
    // No nights: refused, with its own message.
    OpenPricedStay(May3, 0);
    // Zero nights is refused with its own message.
    EXPECT_FALSE(Dialog->SaveReservation());
    EXPECT_EQ(LastMessage(), "Number of nights cannot be 0!");
    ExpectNothingWritten(Stays, Guests);
    // A departure before the arrival: told as such.
    Dialog->DBPlannerDatePicker2->SetDate(May3 - 2);
    EXPECT_FALSE(Dialog->SaveReservation());
    EXPECT_EQ(LastMessage(), "The departure must come after the arrival.");
    ExpectNothingWritten(Stays, Guests);
    // The departure is put back so that only the group check fails next.
    Dialog->DBPlannerDatePicker2->SetDate(May3);
    // The group's rooms refused before anything is written.
    Dialog->Edit1->setText("3");
    SetField("IsGroup", "True");
    int Checked = 0;
    // The hook is counted to show that the group check runs once per save, and that returning
    // false stops the save.
    Dialog->Hooks.CheckGroupRooms = [&] {
        ++Checked;
        return false;
    };
    EXPECT_FALSE(Dialog->SaveReservation());
    EXPECT_EQ(Checked, 1);
    ExpectNothingWritten(Stays, Guests);
    // The package rule runs first: the nights it adds meet the overlap check.
    AddStay(Room12, "12", May3 + 3, 2);
    // Room 12 is taken from the 6th, which three nights from the 3rd would just fit. The package's
    // five nights, however, run to the 8th and meet that stay.
    Sql("INSERT INTO Settings_Packages (PackageName, TotalNoNights, Rate, PriceExtraNight) "
        "VALUES ('Week', '5', '400', '50')");
    SetField("IsGroup", "False");
    SetField("Package", "Week");
    // HasPackage makes the save apply the package rule.
    HasPackage = true;
    EXPECT_FALSE(Dialog->SaveReservation());
    // The package's five nights replace the three before the overlap check refuses.
    EXPECT_EQ(Dialog->Edit1->text(), "5");
    EXPECT_TRUE(LastMessage().contains("(code#E3)")) << LastMessage().toStdString();
    // Stays + 1 counts the blocking stay added above.
    ExpectNothingWritten(Stays + 1, Guests);
}

TEST_F(TReservationSaveTest, AStaleRateIsAskedOnceBeforeAnythingIsWritten) {
    OpenPricedStay(May3, 3);
    // 13 % differs from the 24 % current under code B, which makes the save ask about the tax.
    SetField("RoomTax", "13");
    // "No" is queued before the save asks.
    Dialogs->AnswerMessage(mrNo);
    ASSERT_TRUE(Dialog->SaveReservation());
    // With "No" the line keeps 13 %: 300 net at 13 % is 39.
    EXPECT_EQ(Messages(), QStringList{"VAT settings has been changed. Update VAT on invoice?"});
    // No: the line keeps the stay's own rate of 13 % under its code B.
    EXPECT_EQ(Value("SELECT Tax FROM RoomInvoice WHERE Description = 'Room: 12'"), "39");
    EXPECT_EQ(Value("SELECT RoomTax FROM GuestReservations WHERE ID = :id",
                    {{"id", ReservationID.toInt()}}),
              "13");
}

TEST_F(TReservationSaveTest, AFailingGroupStepRollsTheWholeSaveBack) {
    const int Stays = Count("GuestReservations");
    const int Guests = Count("GuestDetails");
    OpenPricedStay(May3, 3);
    SetField("IsGroup", "True");
    bool InTransaction = false;
    // The room check passes, so the save reaches the step that stores the group's rooms.
    Dialog->Hooks.CheckGroupRooms = [] { return true; };
    Dialog->Hooks.SaveGroupRooms = [&] {
        // The flag records that this step runs inside the save's transaction.
        InTransaction = Data->SKNDatabase1->InTransaction();
        // The stay's own line is written already when the members are.
        EXPECT_EQ(Count("RoomInvoice"), 1);
        // Thrown inside the transaction, the error must roll back the stay, the guest and the
        // invoice line already written.
        throw EDatabaseError("Room 14 is given twice");
    };
    EXPECT_THROW(Dialog->SaveReservation(), EDatabaseError);
    EXPECT_TRUE(InTransaction);
    ExpectNothingWritten(Stays, Guests);
    // Both datasets return to insert state with their entered values, so the user can save again.
    EXPECT_EQ(Data->SKNQueryReservations->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Data->SKNQueryEDITCustomer->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Field("Rate"), "100,00");
    EXPECT_EQ(Data->SKNQueryEDITCustomer->FieldByName("LastName")->AsString(), "Doe");
}

TEST_F(TReservationSaveTest, AnEngineErrorAtThePostRollsBackAndASecondSaveWritesOnce) {
    const int Stays = Count("GuestReservations");
    const int Guests = Count("GuestDetails");
    OpenPricedStay(May3, 3);
    const QString Predicted = ReservationID;
    // The guest's post fails after the stay's post went through.
    bool Fail = true;
    // The previous handler is kept and called once the failure is spent, so the second save posts
    // as usual.
    TDataSetNotifyEvent Previous = Data->SKNQueryEDITCustomer->BeforePost;
    Data->SKNQueryEDITCustomer->BeforePost = [&Fail, Previous](TDataSet* Record) {
        if (Fail) {
            // Only the first post fails; after that the handler behaves as before.
            Fail = false;
            throw EDatabaseError("Disk full");
        }
        if (Previous) Previous(Record);
    };
    EXPECT_THROW(Dialog->SaveReservation(), EDatabaseError);
    // The stay's post had gone through, yet nothing of it remains.
    ExpectNothingWritten(Stays, Guests);
    EXPECT_EQ(Data->SKNQueryReservations->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Data->SKNQueryEDITCustomer->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Field("RoomNumber"), "12");
    EXPECT_EQ(Field("Rate"), "100,00");

    // The second save stores one stay, one guest, one invoice line and one log row, under the ID
    // predicted before the failure.
    ASSERT_TRUE(Dialog->SaveReservation());
    EXPECT_EQ(Count("GuestReservations"), Stays + 1);
    EXPECT_EQ(Count("GuestDetails"), Guests + 1);
    EXPECT_EQ(Count("GuestReservations WHERE ID = :id", {{"id", Predicted.toInt()}}), 1);
    EXPECT_EQ(Count("RoomInvoice"), 1);
    EXPECT_EQ(LogRows().size(), 1);
}

TEST_F(TReservationSaveTest, CancellingANewStayRemovesTheLinesItsInvoicePageBuilt) {
    OpenPricedStay(May3, 3);
    // Showing the invoice page writes the new stay's room line to the table.
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
    ASSERT_EQ(Count("RoomInvoice"), 1);
    // BitBtn2Click is the cancel path, through the hook set in SetUp.
    Dialog->BitBtn2Click();
    EXPECT_EQ(Count("RoomInvoice"), 0);
    EXPECT_FALSE(Dialog->isVisible());
    // The reservations dataset leaves insert state.
    EXPECT_EQ(Data->SKNQueryReservations->State(), TDataSetState::dsBrowse);
}

// The guest changed after the Invoice page built the room line; a payment and an extra taken
// meanwhile: Cancel removes them all, and the next new stay, of the same identifier, starts
// with no line.
TEST_F(TReservationSaveTest, CancellingANewStayRemovesEveryLineOfItsIdentifier) {
    OpenPricedStay(May3, 3);
    const QString Predicted = ReservationID;
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
    // The guest is changed after the line was built, so the lines carry differing guest codes.
    SetField("GuestCode", "G1");
    // A payment and an extra are added under the predicted ID.
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Description, IsPayment, Payment) "
        "VALUES (:id, 'G1', 'Payment:  CASH', 'True', '50'), (:id, 'G9', 'Minibar', 'False', "
        "'0')",
        {{"id", Predicted.toInt()}});
    ASSERT_EQ(Count("RoomInvoice"), 3);
    // Cancel removes every line carrying the stay's ID, whatever its guest code.
    Dialog->BitBtn2Click();
    EXPECT_EQ(Count("RoomInvoice"), 0);

    OpenPricedStay(May3, 3);
    // Nothing was stored, so the next new stay is predicted the same ID, and the invoice query
    // shows no line left from the cancelled one.
    ASSERT_EQ(ReservationID, Predicted);
    EXPECT_TRUE(Data->SKNInvoice->IsEmpty());
}

TEST_F(TReservationSaveTest, CancellingAnExistingStayPutsItsRoomLinesBack) {
    const int Stay = AddStay(Room12, "12", May3, 3,
                             {{"Rate", "100,00"},
                              {"RoomTax", "24"},
                              {"RoomTaxCode", "B"},
                              {"UpdInvoice", "True"},
                              {"NoAdults", "2"}});
    // A group member's line and an extra are added to the stay.
    Sql("INSERT INTO RoomInvoice (ReservationID, Description, IsRoom, Net_SumTotal) VALUES "
        "(:id, 'GROUP Room: 14', 'True', '50'), (:id, 'Minibar', 'False', '7')",
        {{"id", Stay}});
    // The stay's line, built once.
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // Builds the stay's room line from a rate of 100 over three nights. The record is then
    // cancelled and the dialog closed, so the table holds that line with no other edits.
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();

    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // With the rate lowered to 80, the invoice page rebuilds the room line at 3 × 80 = 240.
    SetField("Rate", "80,00");
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
    auto Line = [&](const char* Description) {
        return Value(
            "SELECT Net_SumTotal FROM RoomInvoice WHERE ReservationID = :id AND Description = :d",
            {{"id", Stay}, {"d", Description}});
    };
    ASSERT_EQ(Line("Room: 12"), "240");
    // A discount given meanwhile stays; so do the extras.
    Sql("UPDATE RoomInvoice SET Discount = '5' WHERE Description = 'Room: 12'");
    // The group line is deleted after the page was built; together with the discount set just
    // above, both changes happen while the dialog is open.
    Sql("DELETE FROM RoomInvoice WHERE Description = 'GROUP Room: 14'");
    // Cancel puts the room lines back as they were at opening: the room line at 300 and the group
    // line at 50. The room line's discount and the extra stay as they are now.
    Dialog->BitBtn2Click();
    EXPECT_EQ(Line("Room: 12"), "300");
    EXPECT_EQ(Line("GROUP Room: 14"), "50");
    EXPECT_EQ(Line("Minibar"), "7");
    EXPECT_EQ(Value("SELECT Discount FROM RoomInvoice WHERE Description = 'Room: 12'"), "5");
    EXPECT_EQ(Count("RoomInvoice WHERE ReservationID = :id", {{"id", Stay}}), 3);
    // The stay's rate in the table is unchanged.
    EXPECT_EQ(Value("SELECT Rate FROM GuestReservations WHERE ID = :id", {{"id", Stay}}), "100,00");
}

// The receptionist's steps: a stay whose room line is not built yet, its Invoice page, Cancel;
// then a new stay booked and saved.
TEST_F(TReservationSaveTest, CancelAfterTheInvoicePageLeavesBookingWorking) {
    const int Stay = AddStay(Room12, "12", May3, 3,
                             {{"Rate", "100,00"},
                              {"RoomTax", "24"},
                              {"RoomTaxCode", "B"},
                              {"NoAdults", "2"},
                              {"CustomColor", "clYellow"}});
    // The stay has only an extra, no room line.
    Sql("INSERT INTO RoomInvoice (ReservationID, Description, IsRoom, Net_SumTotal) VALUES "
        "(:id, 'Minibar', 'False', '7')",
        {{"id", Stay}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // The invoice page adds the room line, making two.
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
    ASSERT_EQ(Count("RoomInvoice WHERE ReservationID = :id", {{"id", Stay}}), 2);
    // Cancel removes the line the page added, asks nothing, and leaves no transaction open.
    Dialog->BitBtn2Click();
    EXPECT_EQ(Messages(), QStringList{});
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(Count("RoomInvoice WHERE ReservationID = :id", {{"id", Stay}}), 1);

    // A new stay in June is then saved with the invoice page shown; it takes the next ID, Stay +
    // 1, and has one line.
    OpenPricedStay(Day2026(6, 3), 2);
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
    Dialog->BitBtn1Click();
    EXPECT_EQ(Messages(), QStringList{});
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(Count("GuestReservations WHERE ID = :id", {{"id", Stay + 1}}), 1);
    EXPECT_EQ(Count("RoomInvoice WHERE ReservationID = :id", {{"id", Stay + 1}}), 1);
}

// Closing the dialog otherwise than by Save, by its close box or Esc, is Cancel: a guest's
// names cleared and a rate changed are not stored.
TEST_F(TReservationSaveTest, ClosingTheDialogByItsCloseBoxOrEscIsCancel) {
    const int Stay = AddStay(Room12, "12", May3, 3, {{"Rate", "100,00"}});
    // Both ways are tried on the same stay; each must leave it as stored.
    for (const bool ByEsc : {false, true}) {
        SCOPED_TRACE(ByEsc ? "Esc" : "close box");
        ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        TSKNQuery& Guest = *Data->SKNQueryEDITCustomer;
        // The guest's names are cleared in the open guest record and the rate is changed in the
        // stay; neither is posted.
        Guest.Edit();
        Guest.FieldByName("FirstName")->Clear();
        Guest.FieldByName("LastName")->Clear();
        SetField("Rate", "55,00");
        if (ByEsc)
            QTest::keyClick(Dialog, Qt::Key_Escape);
        else
            Dialog->close();
        EXPECT_FALSE(Dialog->isVisible());
        EXPECT_EQ(Messages(), QStringList{});
        EXPECT_EQ(Value("SELECT FirstName || ' ' || LastName FROM GuestDetails WHERE GuestCode = "
                        "'G1'"),
                  "John Doe");
        EXPECT_EQ(Value("SELECT Rate FROM GuestReservations WHERE ID = :id", {{"id", Stay}}),
                  "100,00");
        // The guest record leaves edit state.
        EXPECT_EQ(Guest.State(), TDataSetState::dsBrowse);
    }
}

// Two workstations give a number from the same stored ones: the stay saved second stores the
// next free number and its user is told; a number nobody took is stored as given; a stay never
// saved stores none, and its number is given again.
TEST_F(TReservationSaveTest, AnInvoiceNumberTakenMeanwhileGivesTheNextFreeOne) {
    // All stored invoice numbers are cleared, so numbering starts at 0001.
    Sql("UPDATE GuestReservations SET InvNo = NULL");
    // Other stands for the stay saved at the other workstation.
    const int Other = AddStay(Room20, "20", May3, 3);
    // A new stay of a new guest in room 12.
    auto OpenNewStay = [this](TDateTime Arrival, const char* Guest) {
        OpenPricedStay(Arrival, 3);
        SetField("GuestCode", Guest);
        Data->SKNQueryEDITCustomer->FieldByName("GuestCode")->SetAsString(Guest);
    };
    auto StoredNumber = [this](int Stay) {
        return Value("SELECT InvNo FROM GuestReservations WHERE ID = :id", {{"id", Stay}});
    };
    const struct {
        TDateTime Arrival;
        const char* Guest;
        bool TakenMeanwhile;
        const char* Given;
        const char* Stored;
    } Cases[] = {{May3, "G7", true, "0001", "0002"}, {Day2026(5, 10), "G8", false, "0003", "0003"}};
    // In the first case 0001 is given and Other then takes it, so the save stores the next free
    // number, 0002, and tells the user. In the second case 0001 and 0002 are taken, so 0003 is
    // given and stored as such.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Given);
        OpenNewStay(Case.Arrival, Case.Guest);
        // "Yes" answers the question SpeedButton12Click asks before giving the number.
        Dialogs->AnswerMessage(mrYes);
        Dialog->SpeedButton12Click();
        ASSERT_EQ(Field("InvNo"), Case.Given);
        if (Case.TakenMeanwhile)
            Sql("UPDATE GuestReservations SET InvNo = :n WHERE ID = :id",
                {{"n", Case.Given}, {"id", Other}});
        // The messages before the save are counted, so Told holds only what the save said.
        const int Before = static_cast<int>(Messages().size());
        ASSERT_TRUE(Dialog->SaveReservation());
        EXPECT_EQ(StoredNumber(ReservationID.toInt()), Case.Stored);
        const QStringList Told = Messages().mid(Before);
        if (Case.TakenMeanwhile)
            EXPECT_EQ(Told, QStringList{"The invoice number 0001 was taken by another workstation "
                                        "meanwhile; the stay was given the number 0002."});
        else
            EXPECT_EQ(Told, QStringList{});
    }
    // Other keeps the number it took.
    EXPECT_EQ(StoredNumber(Other), "0001");

    OpenNewStay(Day2026(5, 20), "G9");
    Dialogs->AnswerMessage(mrYes);
    Dialog->SpeedButton12Click();
    ASSERT_EQ(Field("InvNo"), "0004");
    // A stay cancelled after receiving 0004 stores nothing, so the next new stay is given 0004
    // again.
    Dialog->BitBtn2Click();
    EXPECT_EQ(Count("GuestReservations WHERE InvNo = '0004'"), 0);
    OpenNewStay(Day2026(5, 20), "G9");
    Dialogs->AnswerMessage(mrYes);
    Dialog->SpeedButton12Click();
    EXPECT_EQ(Field("InvNo"), "0004");
    Dialog->BitBtn2Click();
}

// A shared query whose refresh fails as the dialog closes is opened again: it shows the
// stay's lines, and nothing is told.
TEST_F(TReservationSaveTest, AQueryWhoseRefreshFailsAtTheCloseIsOpenedAgain) {
    const int Stay = AddStay(Room12, "12", May3, 3);
    // The stay gets one line, so the reopened query has a row to show.
    Sql("INSERT INTO RoomInvoice (ReservationID, Description) VALUES (:id, 'Minibar')",
        {{"id", Stay}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    bool Fail = true;
    // The refresh fails once, on the close that Cancel starts.
    Data->SKNInvoice->BeforeRefresh = [&Fail](TDataSet*) {
        if (!Fail) return;
        Fail = false;
        throw EDatabaseError("Disk full");
    };
    Dialog->BitBtn2Click();
    // The handler is removed before the checks so later refreshes work.
    Data->SKNInvoice->BeforeRefresh = nullptr;
    EXPECT_FALSE(Fail);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Messages(), QStringList{});
    // The query is open again and shows the stay's line.
    ASSERT_TRUE(Data->SKNInvoice->Active());
    EXPECT_EQ(Data->SKNInvoice->FieldByName("Description")->AsString(), "Minibar");
}

// Fixture for CancelReservationRecord, which acts on the current record of the dataset it is
// given. The helpers place the reservations query on one stay, read its columns, and add or list
// invoice lines.
class TCancellationTest : public TReservationSaveTest {
protected:
    // The query holds only that stay, so it is the record the cancel acts on.
    void Position(int Stay) {
        OpenSQL(*Data->SKNQueryReservations, "SELECT * FROM GuestReservations WHERE ID = :id",
                {{"id", Stay}});
    }
    std::string Of(int Stay, const char* Column) {
        return Value(std::string("SELECT ") + Column + " FROM GuestReservations WHERE ID = :id",
                     {{"id", Stay}});
    }
    // Lines default to room lines; extras pass "False".
    void Line(int ReservationID, const char* Guest, const char* Room, const char* Description,
              const char* IsRoom = "True") {
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, Description, IsRoom) "
            "VALUES (:id, :g, :r, :d, :i)",
            {{"id", ReservationID}, {"g", Guest}, {"r", Room}, {"d", Description}, {"i", IsRoom}});
    }
    std::vector<std::string> Descriptions() {
        std::vector<std::string> All;
        // Lines are ordered by ID, which is the order they were inserted.
        OpenSQL(*Data->SKNUniversal4, "SELECT Description FROM RoomInvoice ORDER BY ID");
        for (Data->SKNUniversal4->First(); !Data->SKNUniversal4->Eof(); Data->SKNUniversal4->Next())
            All.push_back(Data->SKNUniversal4->Fields()[0]->AsString());
        Data->SKNUniversal4->Close();
        return All;
    }
};

TEST_F(TCancellationTest, AStayIsMarkedAndLosesItsRoomLinesOnly) {
    const int Stay = AddStay(Room12, "12", May3, 3, {{"CustomColor", "clYellow"}});
    Main->InsertReservations_GDI_Plus();
    ASSERT_TRUE(Drawn(Cell(Room12, May3)));
    Line(Stay, "G1", "12", "Room: 12");
    Line(Stay, "G1", "12", "Minibar", "False");
    Sql("INSERT INTO RoomInvoice (ReservationID, Description, IsPayment, Payment) VALUES (:id, "
        "'Cash', 'True', '50')",
        {{"id", Stay}});
    Position(Stay);
    // Marks the stay cancelled with the user, date and time, and removes only its lines flagged as
    // rooms.
    CancelReservationRecord(*Data->SKNQueryReservations);
    EXPECT_EQ(Of(Stay, "Cancelled"), "True");
    EXPECT_EQ(Of(Stay, "CancelledUser"), "admin");
    EXPECT_EQ(Of(Stay, "CancelledDate"), "13/12/2026");
    EXPECT_EQ(Of(Stay, "CancelledTime"), "12:00:00");
    // The room line goes; the extra and the payment stay, in their order.
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Minibar", "Cash"}));
    // The cancelled stay is no longer drawn.
    EXPECT_FALSE(Drawn(Cell(Room12, May3)));
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
}

TEST_F(TCancellationTest, AMemberCancelledAloneLeavesTheHeadsInvoice) {
    const int Head = AddStay(Room12, "12", May3, 3, {{"IsGroup", "True"}});
    // The member's room line belongs to the head's invoice, under the head's ID with guest G2 and
    // room 14.
    const int Member =
        AddStay(Room14, "14", May3, 3, {{"GroupID", std::to_string(Head)}, {"GuestCode", "G2"}});
    Line(Head, "G1", "12", "Room: 12");
    Line(Head, "G2", "14", "GROUP Room: 14");
    Line(Head, "G3", "20", "GROUP Room: 20");
    Position(Member);
    // Only the member is cancelled: the head's line for room 14 goes, and the rest of the head's
    // invoice remains.
    CancelReservationRecord(*Data->SKNQueryReservations);
    EXPECT_EQ(Of(Member, "Cancelled"), "True");
    EXPECT_EQ(Of(Head, "Cancelled"), "False");
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Room: 12", "GROUP Room: 20"}));
}

// Inside a larger piece of work the cell goes with its commit: undone, the stay stays drawn.
TEST_F(TCancellationTest, TheSheetFollowsTheCommitOfTheWorkTheCancelJoined) {
    const int Stay = AddStay(Room12, "12", May3, 3, {{"CustomColor", "clYellow"}});
    Main->InsertReservations_GDI_Plus();
    // Runs once with the work undone and once with it committed.
    for (const bool Undone : {true, false}) {
        SCOPED_TRACE(Undone);
        Position(Stay);
        try {
            Data->Transaction([&] {
                CancelReservationRecord(*Data->SKNQueryReservations);
                // Inside the work the cell is still drawn; the sheet changes only after the
                // commit.
                EXPECT_TRUE(Drawn(Cell(Room12, May3)));
                // Throwing makes Transaction roll back; the catch below lets the loop go on.
                if (Undone) throw EDatabaseError("The work failed");
            });
        } catch (const EDatabaseError&) {
        }
        // Undone, the stay is not cancelled and stays drawn; committed, it is cancelled and its
        // cell is cleared.
        EXPECT_EQ(Of(Stay, "Cancelled"), Undone ? "False" : "True");
        EXPECT_EQ(Drawn(Cell(Room12, May3)), Undone);
    }
}

TEST_F(TCancellationTest, InsideAnOuterTransactionTheWriteJoinsIt) {
    const int Stay = AddStay(Room12, "12", May3, 3);
    Line(Stay, "G1", "12", "Room: 12");
    Position(Stay);
    // The outer transaction is started by hand, so the cancel runs inside it.
    Data->SKNDatabase1->StartTransaction();
    CancelReservationRecord(*Data->SKNQueryReservations);
    // Still the outer transaction: the write neither committed nor started its own.
    EXPECT_TRUE(Data->SKNDatabase1->InTransaction());
    // Rolling back the outer transaction undoes the mark and the removal of the room line alike.
    Data->SKNDatabase1->Rollback();
    EXPECT_EQ(Of(Stay, "Cancelled"), "False");
    EXPECT_EQ(Descriptions(), std::vector<std::string>{"Room: 12"});
}

}  // namespace
