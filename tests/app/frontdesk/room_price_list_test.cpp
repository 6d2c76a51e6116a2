// The daily rate grid: the month lists, loading and saving a month by the rows' dates, the
// types' own rate columns, copying, the save question, the success label and the picture.

#include "app/frontdesk/room_price_list.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ui/progress_windows.h"
#include "platform/ui/timers.h"
#include "reservation_test_support.h"

namespace {

const char* const SaveQuestion = "Changes has been detected! Do you want to save them? ";

class TRoomPriceListTest : public TReservationTest {
protected:
    void SetUp() override {
        TReservationTest::SetUp();
        // The demo's three types; the tests' suite joins where a test makes it active.
        Sql("UPDATE Settings_RoomGroups SET Active = 'False' WHERE [TYPE] = 'TYPE99'");
        ProgressForm.Create();
        Window = &RoomPriceList.Create();
    }
    ~TRoomPriceListTest() override {
        RoomPriceList.Free();
        ProgressForm.Free();
    }

    // Rate rows of the three demo types for Days days from First (earlier rows of those dates
    // removed); the rate of day d is Base + d for TYPE1, 2 x that for TYPE2, 3 x for TYPE3.
    void AddRateRows(TDateTime First, int Days, int Base) {
        for (int d = 1; d <= Days; ++d) {
            const TDateTime When = First + d - 1;
            Sql("DELETE FROM Settings_DailyRoomRates WHERE Date1 = :d",
                {{"d", TSQLValue::Date(When)}});
            Sql("INSERT INTO Settings_DailyRoomRates (Date1, TYPE1, TYPE2, TYPE3) VALUES (:d, :a, "
                ":b, :c)",
                {{"d", TSQLValue::Date(When)},
                 {"a", Base + d},
                 {"b", 2 * (Base + d)},
                 {"c", 3 * (Base + d)}});
        }
    }
    void RemoveRateRows(TDateTime From, TDateTime To) {
        Sql("DELETE FROM Settings_DailyRoomRates WHERE Date1 >= :f AND Date1 <= :t",
            {{"f", TSQLValue::Date(From)}, {"t", TSQLValue::Date(To)}});
    }
    // The stored rate of a column on a day; "null" when the value is null, "none" without a row.
    std::string Stored(TDateTime When, const char* Column) {
        TSKNQuery& Q = *Data->SKNUniversal4;
        OpenSQL(Q,
                std::string("SELECT ") + Column + " FROM Settings_DailyRoomRates WHERE Date1 = :d",
                {{"d", TSQLValue::Date(When)}});
        std::string Result = "none";
        if (!Q.IsEmpty())
            Result =
                Q.Fields()[0]->IsNull() ? "null" : FormatFixed(Q.Fields()[0]->AsFloat(), 2, false);
        Q.Close();
        return Result;
    }
    int RowsOn(TDateTime When) {
        return std::stoi(Value("SELECT COUNT(*) FROM Settings_DailyRoomRates WHERE Date1 = :d",
                               {{"d", TSQLValue::Date(When)}}));
    }

    // Opens the window on a month, as the user opens it.
    void OpenOn(int Year, int Month) {
        Window->RateYear = Year;
        Window->RateMonth = Month;
        Window->Show();
    }
    // Stores Text into a cell through the cell's editor, as typing and Enter do.
    void TypeCell(int Col, int Row, const QString& Text) {
        TStringGrid& Grid = *Window->AdvStringGrid1;
        Grid.SetCurrentCell(Col, Row);
        ASSERT_TRUE(Grid.ShowEditor());
        Grid.InplaceEditor()->setText(Text);
        ASSERT_TRUE(Grid.CommitEdit());
    }
    QString CellText(int Col, int Row) const { return Window->AdvStringGrid1->Cell(Col, Row); }
    // Chooses an entry in the second list, as the user does.
    void Choose(int Entry) {
        Window->ComboBox2->setCurrentIndex(Entry);
        Window->ComboBox2Change();
    }

    TRoomPriceList* Window = nullptr;
};

TEST_F(TRoomPriceListTest, TheMonthListsHoldSelectDateAndJanuary2015ToDecember2026) {
    OpenOn(2016, 5);
    for (QComboBox* List : {Window->ComboBox1, Window->ComboBox2}) {
        ASSERT_EQ(List->count(), 145);
        EXPECT_EQ(List->itemText(0), "Select Date:");
        EXPECT_EQ(List->itemText(1), "JAN 2015");
        EXPECT_EQ(List->itemText(17), "MAY 2016");
        EXPECT_EQ(List->itemText(144), "DEC 2026");
        EXPECT_EQ(List->currentIndex(), 17);
    }
    EXPECT_EQ(Window->Caption(), "Daily Room Rates   [MAY 2016]");
    EXPECT_EQ(Window->ButtonSaveChanges->text(), "Save Changes  [MAY 2016]");
    // Typed letters choose nothing.
    Window->ComboBox1->setFocus();
    QTest::keyClicks(Window->ComboBox1, "DEC");
    EXPECT_EQ(Window->ComboBox1->currentIndex(), 17);
    EXPECT_EQ(Window->RateMonth, 5);
}

TEST_F(TRoomPriceListTest, AWindowOfAMonthOutsideTheListsOpensOnTheNearestEntry) {
    struct TCase {
        TDateTime Today;
        int Year, Month, Entry;
    };
    const TCase Cases[] = {{Day(2027, 3, 4), 2026, 12, 144},
                           {Day(2014, 8, 1), 2015, 1, 1},
                           {Day(2015, 1, 31), 2015, 1, 1},
                           {Day(2026, 12, 1), 2026, 12, 144},
                           {Day(2020, 2, 10), 2020, 2, 62}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(DateToStr(Case.Today));
        RoomPriceList.Free();
        TTimerTestScope Timers;
        Timers.Clock().SetLocalDateTime(Case.Today + 0.5);
        Window = &RoomPriceList.Create();
        Window->Show();
        EXPECT_EQ(Window->RateYear, Case.Year);
        EXPECT_EQ(Window->RateMonth, Case.Month);
        EXPECT_EQ(Window->ComboBox1->currentIndex(), Case.Entry);
        EXPECT_EQ(Window->ComboBox2->currentIndex(), Case.Entry);
        Window->Close();
    }
}

TEST_F(TRoomPriceListTest, TheGridShowsTheActiveTypesByTheDaysOfTheMonth) {
    AddRateRows(Day(2016, 2, 1), 29, 0);
    AddRateRows(Day(2016, 3, 1), 1, 500);
    OpenOn(2016, 2);
    TStringGrid& Grid = *Window->AdvStringGrid1;
    // February of a leap year: 29 day columns; the last one reads 29/02.
    ASSERT_EQ(Grid.ColCount(), 30);
    ASSERT_EQ(Grid.RowCount(), 4);
    EXPECT_EQ(Grid.Cell(29, 0), "Mon\n29\nFeb");
    EXPECT_EQ(Grid.Cell(1, 0), "Mon\n1\nFeb");
    EXPECT_EQ(Grid.Cell(29, 1), "29,00");
    EXPECT_EQ(Grid.Cell(29, 3), "87,00");
    EXPECT_EQ(Grid.Cell(1, 2), "2,00");
    EXPECT_EQ(Grid.Cell(0, 1), "  Single Room (SGL)");
    EXPECT_EQ(Grid.Cell(0, 3), "  Triple Room (TRPL)");
    // The shared room-type query keeps its own text.
    EXPECT_EQ(Q(Data->SKNRoomTypes->SQL().Text()).trimmed(),
              "select * from Settings_RoomGroups order by ID");
    EXPECT_EQ(Grid.ColWidth(0), 230);
    EXPECT_EQ(Grid.ColWidth(29), 40);
    EXPECT_EQ(Grid.RowHeight(0), 50);
    EXPECT_EQ(Grid.RowHeight(1), 25);
    // Saturdays and Sundays in bold red; the 6th and 7th of February 2016 are a weekend.
    EXPECT_TRUE(Grid.FontBold(6, 0));
    EXPECT_TRUE(Grid.FontBold(7, 0));
    EXPECT_EQ(Grid.FontColor(7, 0), clRed);
    EXPECT_FALSE(Grid.FontBold(8, 0));
    // Day cells take numbers; the header and the labels are not edited.
    EXPECT_EQ(Grid.ColumnEditor(15), TGridEditorKind::Number);
    EXPECT_TRUE(Grid.CanEditCell(15, 2));
    EXPECT_FALSE(Grid.CanEditCell(15, 0));
    EXPECT_FALSE(Grid.CanEditCell(0, 2));
    // The month runs to the 29th: March's first row is neither shown nor written.
    TypeCell(29, 1, "7");
    Window->SaveChangesClick();
    EXPECT_EQ(Stored(Day(2016, 2, 29), "TYPE1"), "7,00");
    EXPECT_EQ(Stored(Day(2016, 3, 1), "TYPE1"), "501,00");
    // A month of 30 days after it.
    Choose(TRoomPriceList::EntryOfMonth(2016, 4));
    EXPECT_EQ(Grid.ColCount(), 31);
}

TEST_F(TRoomPriceListTest, AnEmptyCellIsSavedAsZeroAndNumbersReadBack) {
    AddRateRows(Day(2015, 6, 1), 30, 10);
    OpenOn(2015, 6);
    TypeCell(3, 1, "");
    TypeCell(4, 1, "100,5");
    TypeCell(5, 1, "0,00");
    TypeCell(6, 2, "1234");
    Window->SaveChangesClick();
    EXPECT_EQ(Stored(Day(2015, 6, 3), "TYPE1"), "0,00");
    EXPECT_EQ(Stored(Day(2015, 6, 4), "TYPE1"), "100,50");
    EXPECT_EQ(Stored(Day(2015, 6, 5), "TYPE1"), "0,00");
    EXPECT_EQ(Stored(Day(2015, 6, 6), "TYPE2"), "1234,00");
    // Untouched cells keep their rates.
    EXPECT_EQ(Stored(Day(2015, 6, 7), "TYPE3"), "51,00");
    EXPECT_FALSE(Window->RatesEdited);
    // Loaded again: two decimals with the decimal comma.
    Choose(TRoomPriceList::EntryOfMonth(2015, 7));
    Choose(TRoomPriceList::EntryOfMonth(2015, 6));
    EXPECT_EQ(CellText(3, 1), "0,00");
    EXPECT_EQ(CellText(4, 1), "100,50");
    EXPECT_EQ(CellText(5, 1), "0,00");
    EXPECT_EQ(CellText(6, 2), "1234,00");
    // A text that is not a number never reaches a cell.
    Window->AdvStringGrid1->SetCurrentCell(8, 1);
    ASSERT_TRUE(Window->AdvStringGrid1->ShowEditor());
    Window->AdvStringGrid1->InplaceEditor()->setText("abc");
    EXPECT_FALSE(Window->AdvStringGrid1->InplaceEditor()->hasAcceptableInput());
}

TEST_F(TRoomPriceListTest, ATypedRateShowsWithTwoDecimalsAsTheLoadedOnesDo) {
    AddRateRows(Day(2015, 6, 1), 30, 10);
    OpenOn(2015, 6);
    const struct {
        QString Typed;
        QString Shown;
    } Cases[] = {
        {"45", "45,00"}, {"100,5", "100,50"}, {"1234", "1234,00"}, {"0", "0,00"}, {"", ""}};
    int Col = 3;
    for (const auto& Case : Cases) {
        TypeCell(Col, 1, Case.Typed);
        EXPECT_EQ(CellText(Col, 1), Case.Shown) << Case.Typed.toStdString();
        ++Col;
    }
    EXPECT_TRUE(Window->RatesEdited);
}

TEST_F(TRoomPriceListTest, EachTypeRowReadsAndWritesItsOwnRateColumn) {
    // Types A (ID 1), B (ID 2, inactive) and C (ID 3): row 2 is C, with C's column.
    Sql("UPDATE Settings_RoomGroups SET Active = 'False' WHERE ID = 2");
    AddRateRows(Day(2015, 5, 1), 31, 0);
    OpenOn(2015, 5);
    TStringGrid& Grid = *Window->AdvStringGrid1;
    ASSERT_EQ(Grid.RowCount(), 3);
    EXPECT_EQ(Grid.Cell(0, 2), "  Triple Room (TRPL)");
    EXPECT_EQ(Grid.Cell(1, 2), "3,00");
    TypeCell(1, 2, "100");
    TypeCell(2, 2, "100");
    TypeCell(3, 2, "101");
    Window->SaveChangesClick();
    EXPECT_EQ(Stored(Day(2015, 5, 1), "TYPE3"), "100,00");
    EXPECT_EQ(Stored(Day(2015, 5, 3), "TYPE3"), "101,00");
    // B keeps its own rates.
    EXPECT_EQ(Stored(Day(2015, 5, 1), "TYPE2"), "2,00");
    EXPECT_EQ(Stored(Day(2015, 5, 3), "TYPE2"), "6,00");
    // A stay in a C room prices from C's column.
    Window->Close();
    OpenNew(Day(2015, 5, 1), 3, false);
    Dialog->Edit1->setText("3");
    Dialog->CalculateRoomPrice(Day(2015, 5, 1), Day(2015, 5, 4), "104");
    EXPECT_EQ(Field("Rate"), "100,33");
    Data->SKNQueryReservations->Cancel();
    Data->SKNQueryEDITCustomer->Cancel();
}

TEST_F(TRoomPriceListTest, ATypeWithoutARateColumnIsShownButNeverEditedOrSaved) {
    // A type named like no rate column, and one named after the date column.
    Sql("UPDATE Settings_RoomGroups SET [TYPE] = 'Date1' WHERE ID = 2");
    Sql("UPDATE Settings_RoomGroups SET Active = 'True' WHERE [TYPE] = 'TYPE99'");
    AddRateRows(Day(2015, 8, 1), 31, 0);
    OpenOn(2015, 8);
    TStringGrid& Grid = *Window->AdvStringGrid1;
    ASSERT_EQ(Grid.RowCount(), 5);  // the three demo types and the test's TYPE99 suite
    EXPECT_EQ(Grid.Cell(0, 4), "  Suite ()");
    EXPECT_EQ(Grid.Cell(1, 2), "");
    EXPECT_EQ(Grid.Cell(1, 4), "");
    EXPECT_FALSE(Grid.CanEditCell(1, 2));
    EXPECT_FALSE(Grid.CanEditCell(1, 4));
    EXPECT_TRUE(Grid.CanEditCell(1, 3));
    // Copying down passes over them.
    Grid.SetCurrentCell(5, 1);
    Window->CopyDownClick();
    EXPECT_EQ(Grid.Cell(5, 2), "");
    EXPECT_EQ(Grid.Cell(5, 3), "5,00");
    Window->SaveChangesClick();
    EXPECT_EQ(Stored(Day(2015, 8, 5), "TYPE3"), "5,00");
    EXPECT_EQ(Stored(Day(2015, 8, 5), "TYPE2"), "10,00");
    EXPECT_EQ(RowsOn(Day(2015, 8, 5)), 1);
}

TEST_F(TRoomPriceListTest, CopyAcrossAndDownFillTheRestOfTheRowOrColumn) {
    AddRateRows(Day(2015, 3, 1), 31, 0);
    OpenOn(2015, 3);
    TStringGrid& Grid = *Window->AdvStringGrid1;
    TypeCell(10, 2, "75,5");
    Window->RatesEdited = false;
    Window->CopyAcrossClick();
    EXPECT_TRUE(Window->RatesEdited);
    // The typed rate shows with its two decimals, and so do its copies.
    for (int Day = 11; Day <= 31; ++Day) EXPECT_EQ(Grid.Cell(Day, 2), "75,50") << Day;
    EXPECT_EQ(Grid.Cell(9, 2), "18,00");
    EXPECT_EQ(Grid.Cell(10, 1), "10,00");
    EXPECT_EQ(Grid.Cell(11, 1), "11,00");
    EXPECT_EQ(Grid.Cell(11, 3), "33,00");
    Window->SaveChangesClick();
    EXPECT_EQ(Stored(Day(2015, 3, 31), "TYPE2"), "75,50");
    EXPECT_EQ(Stored(Day(2015, 3, 31), "TYPE1"), "31,00");
    // Down from the first type.
    Grid.SetCurrentCell(4, 1);
    Window->CopyDownClick();
    EXPECT_EQ(Grid.Cell(4, 2), "4,00");
    EXPECT_EQ(Grid.Cell(4, 3), "4,00");
    EXPECT_EQ(Grid.Cell(5, 3), "15,00");
    // The menu is offered on day cells only, and copies from the cell clicked.
    Grid.OnRightClickCell(0, 2);
    EXPECT_EQ(Grid.PopupMenu(), nullptr);
    Grid.OnRightClickCell(7, 0);
    EXPECT_EQ(Grid.PopupMenu(), nullptr);
    Grid.OnRightClickCell(30, 1);
    EXPECT_EQ(Grid.PopupMenu(), Window->PopupMenu1);
    Window->CopyAcross1->trigger();
    EXPECT_EQ(Grid.Cell(31, 1), "30,00");
    EXPECT_EQ(Grid.Cell(30, 2), "75,50");
}

TEST_F(TRoomPriceListTest, AMonthChangeAsksWhenTheSelectionWasMoved) {
    AddRateRows(Day(2015, 9, 1), 30, 0);
    AddRateRows(Day(2015, 10, 1), 31, 0);
    OpenOn(2015, 9);
    EXPECT_FALSE(Window->RatesEdited);
    TStringGrid& Grid = *Window->AdvStringGrid1;
    Grid.setFocus();
    // A key that moves the current cell, without typing.
    QTest::keyClick(&Grid, Qt::Key_Right);
    EXPECT_EQ(Grid.Col(), 2);
    EXPECT_TRUE(Window->RatesEdited);
    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrNo);
    Window->NextMonthClick();
    EXPECT_EQ(Messages(), QStringList{SaveQuestion});
    EXPECT_EQ(Window->RateMonth, 10);
    EXPECT_FALSE(Window->RatesEdited);
    // A click on another cell; Yes saves the shown month before the next is shown.
    const QRect R = Grid.CellRect(5, 2);
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, Qt::NoModifier, R.center());
    EXPECT_EQ(Grid.Col(), 5);
    EXPECT_TRUE(Window->RatesEdited);
    TypeCell(5, 2, "99");
    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrYes);
    Window->PrevMonthClick();
    EXPECT_EQ(Messages(), QStringList{SaveQuestion});
    EXPECT_EQ(Stored(Day(2015, 10, 5), "TYPE2"), "99,00");
    EXPECT_EQ(Window->RateMonth, 9);
    // Nothing moved: nothing asked.
    Dialogs->ClearRequests();
    Window->NextMonthClick();
    EXPECT_EQ(Messages(), QStringList{});
    // No saves nothing.
    TypeCell(6, 2, "55");
    Dialogs->AnswerMessage(mrNo);
    Window->PrevMonthClick();
    EXPECT_EQ(Stored(Day(2015, 10, 6), "TYPE2"), "12,00");
}

TEST_F(TRoomPriceListTest, RatesStayOnTheirOwnDatesWhenARowIsMissing) {
    AddRateRows(Day(2015, 4, 1), 30, 0);
    RemoveRateRows(Day(2015, 4, 10), Day(2015, 4, 10));
    OpenOn(2015, 4);
    TStringGrid& Grid = *Window->AdvStringGrid1;
    EXPECT_EQ(Grid.Cell(9, 1), "9,00");
    EXPECT_EQ(Grid.Cell(10, 1), "");
    EXPECT_EQ(Grid.Cell(11, 1), "11,00");
    EXPECT_EQ(Grid.Cell(30, 3), "90,00");
    TypeCell(10, 2, "20");
    TypeCell(11, 2, "23");
    Window->SaveChangesClick();
    // The day without a row has one now, with the shown rates and 0 in every other column.
    EXPECT_EQ(RowsOn(Day(2015, 4, 10)), 1);
    EXPECT_EQ(Stored(Day(2015, 4, 10), "TYPE2"), "20,00");
    EXPECT_EQ(Stored(Day(2015, 4, 10), "TYPE1"), "0,00");
    EXPECT_EQ(Stored(Day(2015, 4, 10), "TYPE4"), "0,00");
    EXPECT_EQ(Stored(Day(2015, 4, 10), "TYPE15"), "0,00");
    EXPECT_EQ(Stored(Day(2015, 4, 11), "TYPE2"), "23,00");
    EXPECT_EQ(Stored(Day(2015, 4, 11), "TYPE1"), "11,00");
    EXPECT_EQ(Stored(Day(2015, 4, 30), "TYPE3"), "90,00");
    EXPECT_EQ(Stored(Day(2015, 4, 9), "TYPE2"), "18,00");
    // A month with no rows at all is written whole.
    RemoveRateRows(Day(2015, 11, 1), Day(2015, 11, 30));
    Choose(TRoomPriceList::EntryOfMonth(2015, 11));
    TypeCell(30, 1, "1");
    Window->SaveChangesClick();
    EXPECT_EQ(RowsOn(Day(2015, 11, 1)), 1);
    EXPECT_EQ(Stored(Day(2015, 11, 30), "TYPE1"), "1,00");
    EXPECT_EQ(Stored(Day(2015, 11, 1), "TYPE1"), "0,00");
}

TEST_F(TRoomPriceListTest, TheArrowsStopAtTheEndsOfTheLists) {
    AddRateRows(Day(2015, 1, 1), 31, 0);
    OpenOn(2015, 1);
    // "◀" on January 2015 goes to "Select Date:", which shows January 2015 again.
    Window->PrevMonthClick();
    EXPECT_EQ(Window->RateYear, 2015);
    EXPECT_EQ(Window->RateMonth, 1);
    EXPECT_EQ(Window->ComboBox1->currentIndex(), 1);
    EXPECT_EQ(Window->ComboBox2->currentIndex(), 1);
    EXPECT_EQ(Window->AdvStringGrid1->Cell(31, 1), "31,00");
    Choose(0);
    EXPECT_EQ(Window->ComboBox2->currentIndex(), 1);
    EXPECT_EQ(Window->Caption(), "Daily Room Rates   [JAN 2015]");
    // "▶" on December 2026 stays there.
    Choose(144);
    Window->NextMonthClick();
    EXPECT_EQ(Window->RateYear, 2026);
    EXPECT_EQ(Window->RateMonth, 12);
    EXPECT_EQ(Window->ComboBox2->currentIndex(), 144);
    Window->PrevMonthClick();
    EXPECT_EQ(Window->RateMonth, 11);
    EXPECT_EQ(Window->ComboBox1->currentIndex(), 143);
}

TEST_F(TRoomPriceListTest, ClosingWithUnsavedEditsAsksNothingAndDropsThem) {
    AddRateRows(Day(2015, 2, 1), 28, 0);
    TFormMain& Main = FormMain.Create();
    Main.setEnabled(true);
    OpenOn(2015, 2);
    EXPECT_FALSE(Main.isEnabled());
    TypeCell(3, 1, "44");
    Dialogs->ClearRequests();
    Window->ButtonClose->click();
    EXPECT_TRUE(Window->isHidden());
    EXPECT_TRUE(Main.isEnabled());
    EXPECT_EQ(Messages(), QStringList{});
    EXPECT_EQ(Stored(Day(2015, 2, 3), "TYPE1"), "3,00");
    // Opened again: the stored rates, and nothing asked.
    Window->Show();
    EXPECT_EQ(Messages(), QStringList{});
    EXPECT_EQ(CellText(3, 1), "3,00");
    Window->Close();
    FormMain.Free();
}

TEST_F(TRoomPriceListTest, UpdateSuccessfulShowsFor1300MillisecondsAfterASave) {
    AddRateRows(Day(2015, 12, 1), 31, 0);
    TTimerTestScope Timers;
    OpenOn(2015, 12);
    EXPECT_TRUE(Window->LabelUpdateSuccessful->isHidden());
    TypeCell(2, 1, "8");
    Window->ButtonSaveChanges->click();
    EXPECT_EQ(Stored(Day(2015, 12, 2), "TYPE1"), "8,00");
    EXPECT_FALSE(Window->LabelUpdateSuccessful->isHidden());
    // The progress window came and went.
    EXPECT_EQ(ProgressForm->Caption(), "Saving...");
    EXPECT_EQ(ProgressForm->ProgressBar1->maximum(), 3100);
    EXPECT_EQ(ProgressForm->ProgressBar1->value(), 3100);
    EXPECT_TRUE(ProgressForm->isHidden());
    Timers.Advance(1299);
    EXPECT_FALSE(Window->LabelUpdateSuccessful->isHidden());
    Timers.Advance(1);
    EXPECT_TRUE(Window->LabelUpdateSuccessful->isHidden());
    Timers.Advance(5000);
    EXPECT_TRUE(Window->LabelUpdateSuccessful->isHidden());
}

TEST_F(TRoomPriceListTest, WindowSnapPicturesTheWholeGridWithEveryDay) {
    AddRateRows(Day(2015, 7, 1), 31, 0);
    Window->RateYear = 2015;
    Window->RateMonth = 7;
    Window->resize(400, 300);
    QImage Picture;
    ASSERT_TRUE(Window->WindowSnap(Picture));
    EXPECT_TRUE(Window->isHidden());
    TStringGrid& Grid = *Window->AdvStringGrid1;
    // Three types: 230 + 31 x 40 + 1 by 50 + 3 x 25 + 1.
    EXPECT_EQ(Picture.width(), 230 + 31 * 40 + 1);
    EXPECT_EQ(Picture.height(), 50 + 3 * 25 + 1);
    EXPECT_EQ(Grid.Cell(31, 3), "93,00");
    // The last day column, far out of any view, is drawn: its weekend header (31 July 2015 is
    // a Friday, the 26th a Sunday) and its text hold pixels unlike the background.
    auto Inked = [&Picture](const QRect& Area) {
        const QRgb Background = Picture.pixel(Area.center().x(), Area.top() + 1);
        for (int Y = Area.top() + 2; Y < Area.bottom() - 1; ++Y)
            for (int X = Area.left() + 2; X < Area.right() - 1; ++X)
                if (Picture.pixel(X, Y) != Background) return true;
        return false;
    };
    EXPECT_TRUE(Inked(QRect(230 + 30 * 40, 50 + 2 * 25, 40, 25)));
    EXPECT_TRUE(Inked(QRect(230 + 30 * 40, 0, 40, 50)));
}

TEST_F(TRoomPriceListTest, WindowSnapOfAGridTooLargeForAPictureAnswersFalse) {
    // Twice as many types as the demo has rate rows: rows of 25 pixels beyond the side a
    // picture may have.
    for (int Round = 0; Round < 2; ++Round)
        Sql("INSERT INTO Settings_RoomGroups ([TYPE], Description, RoomType, Active) SELECT "
            "'TYPE1', 'Many', 'M', 'True' FROM Settings_DailyRoomRates");
    ASSERT_GT(std::stoi(Value("SELECT COUNT(*) FROM Settings_RoomGroups")) * 25,
              TStringGrid::MaxPictureSide);
    Window->RateYear = 2015;
    Window->RateMonth = 7;
    QImage Picture(3, 3, QImage::Format_RGB32);
    EXPECT_FALSE(Window->WindowSnap(Picture));
    EXPECT_EQ(Picture.size(), QSize(3, 3));
}

}  // namespace
