// The booking sheet under the mouse, driven with QTest on a shown main window over a demo
// database with a fixture of stays in June 2026: selecting a stay, the menus of a right click,
// new stays dragged over free nights, stays resized by their right end, the double click, the
// wheel, the year buttons, the lock, the legend and the tool bar pager.

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <optional>

#include "app/shell/main_window.h"
#include "booking_sheet_test_support.h"
#include "platform/ui/pagers.h"
#include "platform/ui/status_bar.h"

namespace {

class TSheetInteractionTest : public TBookingSheetTest {
protected:
    void SetUp() override {
        TBookingSheetTest::SetUp();
        CurrentUser = "QV_Admin";
        UserPermissions = QString(50, '1');
        AddGuest("000001", "Smith", "John");
        AddGuest("000002", "Brown", "Anna");
        Smith = AddStay("000001", 1, Day(2026, 6, 3), 3, {{"RoomNumber", "101"}});
        Block =
            AddStay("BLOCKED", 2, Day(2026, 6, 3), 4, {{"RoomNumber", "102"}, {"Blocked", "True"}});
        Head =
            AddStay("000002", 3, Day(2026, 6, 3), 2, {{"RoomNumber", "103"}, {"IsGroup", "True"}});
        Member = AddStay("000002", 4, Day(2026, 6, 3), 2,
                         {{"RoomNumber", "104"}, {"GroupID", std::to_string(Head)}});
        // Nights of 3 and 4 June in room 201, of 5 and 6 June in room 202.
        Split = AddStay("000002", 5, Day(2026, 6, 3), 4,
                        {{"RoomNumber", "201"},
                         {"Splitted", "True"},
                         {"SplittedFrom", "05/06/2026"},
                         {"SplittedTo", "6"}});
        CheckedIn = AddStay("000002", 7, Day(2026, 6, 3), 2,
                            {{"RoomNumber", "203"}, {"CheckedIn", "True"}});
        CheckedOut =
            AddStay("000002", 8, Day(2026, 6, 3), 2,
                    {{"RoomNumber", "204"}, {"CheckedIn", "True"}, {"CheckedOut", "True"}});
        Later = AddStay("000001", 9, Day(2026, 6, 10), 2, {{"RoomNumber", "301"}});
        // Coming to the sheet page locks the sheet; these tests start unlocked.
        Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
        SheetLocked = false;
        BuildAndDraw(2026);
        ShowAndWait(*Main);
        Grid().SetLeftCol(ColOf(6, 1));
        Main->OnNewReservationFromSheet = [this](const TFormMain::TSheetNewStay& Stay) {
            NewStays.push_back(Stay);
        };
        Main->OnEditReservation = [this] {
            EditedIDs << Q(Data->SKNQueryReservations->FieldByName("ID")->AsString());
        };
        Main->OnSaveResizedReservation = [this](const TFormMain::TSheetResizedStay& Stay) {
            EXPECT_TRUE(SelectionResizeMode);
            EXPECT_EQ(Data->SKNQueryReservations->RecordCount(), 1);
            EXPECT_EQ(Q(Data->SKNQueryReservations->FieldByName("ID")->AsString()), Stay.ID);
            Resized.push_back(Stay);
        };
    }
    ~TSheetInteractionTest() override {
        CurrentUser.clear();
        UserPermissions.clear();
        SheetLocked = false;
        NewFromSheetSelection = false;
        SelectionResizeMode = false;
        CellFontSize = 8;
        SecondLineTop = 18;
        ShowSecondLine = true;
    }

    QWidget* Viewport() { return Grid().viewport(); }
    // The middle of one cell in view, also of a cell inside a merged range.
    QPoint CellPoint(int Col, int Row) {
        const TGridRect Range = Grid().CellRange(Col, Row);
        const QRect R = Grid().CellRect(Col, Row);
        int X = R.left();
        for (int c = Range.Left; c < Col; ++c) X += Grid().ColWidth(c);
        return QPoint(X + Grid().ColWidth(Col) / 2, R.center().y());
    }
    void Click(int Col, int Row) {
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, CellPoint(Col, Row));
    }
    // A right click; the menu it opens is closed again.
    void RightClick(int Col, int Row) {
        QTest::mouseClick(Viewport(), Qt::RightButton, {}, CellPoint(Col, Row));
        for (QMenu* Menu :
             {Main->PopupMenuSheet, Main->PopupMenuOccupancy, Main->PopupMenuRoomStatus})
            Menu->hide();
    }
    // Presses on one cell, moves to another with the button held and lets go there.
    void Drag(QPoint From, QPoint To) {
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, From);
        QTest::mouseMove(Viewport(), To);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, To);
    }
    void DragCells(int Row, int FromCol, int ToCol) {
        Drag(CellPoint(FromCol, Row), CellPoint(ToCol, Row));
    }
    // Drags the selection's right end from the stay's last night to the night ToCol.
    void DragStayEnd(int Row, int Col, int ToCol) {
        const QRect R = Grid().CellRect(Col, Row);
        Drag(QPoint(R.right(), R.center().y()), CellPoint(ToCol, Row));
    }
    // A double click as the mouse makes it: a click, then the second press and its release.
    void DoubleClick(int Col, int Row) {
        const QPoint At = CellPoint(Col, Row);
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At);
        QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, At);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At);
    }
    QString Panel2() { return Main->AdvOfficeStatusBar1->PanelText(2); }
    QStringList EnabledItems(QMenu* Menu) {
        QStringList Items;
        for (QAction* Action : Menu->actions())
            if (!Action->isSeparator() && Action->isEnabled()) Items << Action->text();
        return Items;
    }
    void Wheel(int Delta) {
        const QPoint At = CellPoint(Grid().LeftCol() + 2, RowOf(2));
        QWheelEvent Event(At, Viewport()->mapToGlobal(At), QPoint(), QPoint(0, Delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Viewport(), &Event);
    }

    int Smith = 0, Block = 0, Head = 0, Member = 0, Split = 0, CheckedIn = 0, CheckedOut = 0,
        Later = 0;
    std::vector<TFormMain::TSheetNewStay> NewStays;
    QStringList EditedIDs;
    std::vector<TFormMain::TSheetResizedStay> Resized;
};

// A click makes the stay the current reservation and shows it in panel 2; the resizer is on
// only for a stay that may be resized there, and never on a locked sheet.
TEST_F(TSheetInteractionTest, AClickSelectsTheStayAndSwitchesTheResizer) {
    Click(ColOf(6, 4), RowOf(1));
    EXPECT_EQ(Panel2(), "Smith John  |  Arrival: 03/06/2026  |  Departure: 06/06/2026");
    EXPECT_EQ(Data->SKNQueryReservations->FieldByName("ID")->AsInteger(), Smith);
    EXPECT_EQ(Grid().Selection(), (TGridRect{ColOf(6, 3), RowOf(1), ColOf(6, 5), RowOf(1)}));
    EXPECT_EQ(Main->DateText, "03/06/2026");
    Click(ColOf(6, 3), RowOf(2));
    EXPECT_EQ(Panel2(), "BLOCKED ROOM");
    Click(ColOf(6, 20), RowOf(12));
    EXPECT_EQ(Panel2(), "");
    EXPECT_FALSE(Grid().SelectionResizer());

    struct TCase {
        const char* What;
        int Col;
        int Row;
        bool Unlocked;
        bool Locked;
    };
    const TCase Cases[] = {{"stay", ColOf(6, 3), RowOf(1), true, false},
                           {"block", ColOf(6, 3), RowOf(2), false, false},
                           {"group head", ColOf(6, 3), RowOf(3), true, false},
                           {"group member", ColOf(6, 3), RowOf(4), false, false},
                           {"split, first room", ColOf(6, 3), RowOf(5), false, false},
                           {"split, second room", ColOf(6, 5), RowOf(6), true, false},
                           {"checked out", ColOf(6, 3), RowOf(8), true, false}};
    for (bool Locked : {false, true}) {
        SheetLocked = Locked;
        for (const TCase& Case : Cases) {
            Click(Case.Col, Case.Row);
            EXPECT_EQ(Grid().SelectionResizer(), Locked ? Case.Locked : Case.Unlocked)
                << Case.What << (Locked ? " locked" : " unlocked");
        }
    }
    // The second room of a split stay finds the stay by its room ID.
    Click(ColOf(6, 6), RowOf(6));
    EXPECT_EQ(Data->SKNQueryReservations->FieldByName("ID")->AsInteger(), Split);
    EXPECT_EQ(Panel2(), "Brown Anna  |  Arrival: 03/06/2026  |  Departure: 07/06/2026");
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(TSheetInteractionTest, ARightClickOpensTheMenuThatFitsTheCell) {
    RightClick(ColOf(6, 3), RowOf(8));
    EXPECT_EQ(Grid().PopupMenu(), Main->PopupMenuSheet);
    EXPECT_EQ(Main->PopupRow, RowOf(8));
    EXPECT_EQ(Main->GuestCheckOut1->text(), "Check Out \t\u25B6 (CHECKED OUT)");
    EXPECT_EQ(Main->GuestCheckIn1->text(), "Check In \t\u25B6 (CHECKED IN)");
    EXPECT_FALSE(Main->GuestCheckIn1->isEnabled());
    EXPECT_TRUE(Main->GuestCheckOut1->isEnabled());
    EXPECT_EQ(Panel2(), "Brown Anna  |  Arrival: 03/06/2026  |  Departure: 05/06/2026");

    RightClick(ColOf(6, 4), RowOf(7));
    EXPECT_EQ(Main->GuestCheckIn1->text(), "Check In \t\u25B6 (CHECKED IN)");
    EXPECT_EQ(Main->GuestCheckOut1->text(), "Check Out");
    EXPECT_TRUE(Main->GuestCheckIn1->isEnabled());
    EXPECT_TRUE(Main->GuestCheckOut1->isEnabled());

    RightClick(ColOf(6, 3), RowOf(1));
    EXPECT_EQ(Main->GuestCheckIn1->text(), "Check In");
    EXPECT_FALSE(Main->GuestCheckOut1->isEnabled());
    EXPECT_EQ(EnabledItems(Main->PopupMenuSheet),
              (QStringList{"New Reservation", "Edit Reservation", "Cancel Reservation", "Check In",
                           "\u279F Multi Check in", "\u279F Multi Check out", "Change Room",
                           "Split Room", "Block Room", "Guest History", "Show Invoice", "Invoice",
                           "Confirmation letter", "Quotation letter"}));

    RightClick(ColOf(6, 20), RowOf(12));
    // The multiple commands act on a day, not on a stay: always offered.
    EXPECT_EQ(EnabledItems(Main->PopupMenuSheet),
              (QStringList{"New Reservation", "\u279F Multi Check in", "\u279F Multi Check out",
                           "Block Room"}));
    EXPECT_EQ(Main->PopupRow, RowOf(12));

    RightClick(ColOf(6, 4), RowOf(2));
    EXPECT_EQ(EnabledItems(Main->PopupMenuSheet),
              (QStringList{"New Reservation", "\u279F Multi Check in", "\u279F Multi Check out",
                           "Change Room", "Unblock Room"}));

    RightClick(ColOf(6, 3), RowOf(5));
    EXPECT_TRUE(Main->UndoSplittRoom1->isEnabled());
    EXPECT_FALSE(Main->SplitRoom1->isEnabled());
    EXPECT_FALSE(Main->UnblockRoom1->isEnabled());

    // The fixed cells: the occupancy menu on rows 1 and 2, the room-status menu on columns
    // 0 to 2 of a room row, and none elsewhere.
    for (int Row : {1, 2}) {
        RightClick(ColOf(6, 9), Row);
        EXPECT_EQ(Grid().PopupMenu(), Main->PopupMenuOccupancy) << Row;
        EXPECT_EQ(Main->PopupRow, Row);
    }
    for (int Col : {0, 1, 2}) {
        RightClick(Col, RowOf(4));
        EXPECT_EQ(Grid().PopupMenu(), Main->PopupMenuRoomStatus) << Col;
        EXPECT_EQ(Main->PopupRow, RowOf(4));
    }
    RightClick(ColOf(6, 9), 0);
    EXPECT_EQ(Grid().PopupMenu(), nullptr);
    EXPECT_EQ(Main->PopupMenuOccupancy->actions(),
              (QList<QAction*>{Main->ShowOccupancyLevels, Main->ShowAvailableRooms}));
    EXPECT_EQ(Main->PopupMenuRoomStatus->actions().size(), 3);
}

TEST_F(TSheetInteractionTest, ADragOverFreeNightsHandsTheNewStayOver) {
    DragCells(RowOf(10), ColOf(6, 10), ColOf(6, 12));
    ASSERT_EQ(NewStays.size(), 1U);
    GrabAndSave(*Main, "sheet_drag_new_stay");
    const TFormMain::TSheetNewStay& Stay = NewStays[0];
    EXPECT_EQ(Stay.Row, RowOf(10));
    EXPECT_EQ(Stay.RoomID, "10");
    EXPECT_EQ(Stay.RoomNo, "302");
    EXPECT_EQ(Stay.Description, "Double Room");
    EXPECT_EQ(Stay.DefaultTax, "13");
    EXPECT_EQ(Stay.DefaultTaxCode, "A");
    EXPECT_EQ(Stay.Arrival, Day(2026, 6, 10));
    EXPECT_EQ(Stay.Nights, 3);
    EXPECT_TRUE(NewFromSheetSelection);
    EXPECT_EQ(SheetRow, RowOf(10));
    EXPECT_EQ(SheetCol, ColOf(6, 10));
    EXPECT_EQ(Grid().CellRange(ColOf(6, 10), RowOf(10)).ColCount(), 3);
    EXPECT_FALSE(Grid().RangeSelect());
    EXPECT_TRUE(Grid().ShowSelection());

    // Over a night taken in the same room: nothing made, nothing said.
    NewFromSheetSelection = false;
    DragCells(RowOf(9), ColOf(6, 8), ColOf(6, 11));
    EXPECT_EQ(NewStays.size(), 1U);
    EXPECT_FALSE(NewFromSheetSelection);
    EXPECT_FALSE(Grid().ShowSelection());
    EXPECT_FALSE(Grid().IsMergedCell(ColOf(6, 8), RowOf(9)));
    EXPECT_TRUE(Messages().isEmpty());

    // The hand-over's own errors are swallowed.
    Main->OnNewReservationFromSheet = [](const TFormMain::TSheetNewStay&) {
        throw Exception("the dialog failed");
    };
    DragCells(RowOf(11), ColOf(6, 1), ColOf(6, 2));
    EXPECT_TRUE(Messages().isEmpty());
}

// The nights come from the stored stays, not from the sheet: on a sheet with nothing drawn,
// a drag is refused exactly where a night is taken in the row's room.
TEST_F(TSheetInteractionTest, TheNightsOfADragAreCheckedAgainstTheStoredStays) {
    struct TCase {
        int Row;
        int FromDay;
        int ToDay;
        bool Made;
    };
    const TCase Cases[] = {
        {RowOf(1), 1, 2, true},
        {RowOf(1), 1, 3, false},
        {RowOf(1), 6, 7, true},
        {RowOf(5), 5, 6, true},
        {RowOf(5), 4, 5, false},
        // The split stay's second room: free before the split date, taken from it on.
        {RowOf(6), 1, 4, true},
        {RowOf(6), 1, 5, false},
        {RowOf(6), 6, 7, false},
        {RowOf(6), 7, 8, true},
        {RowOf(4), 1, 3, false}};
    for (const TCase& Case : Cases) {
        Build(2026);
        Grid().SetLeftCol(ColOf(6, 1));
        NewStays.clear();
        DragCells(Case.Row, ColOf(6, Case.FromDay), ColOf(6, Case.ToDay));
        EXPECT_EQ(NewStays.size(), Case.Made ? 1U : 0U)
            << "row " << Case.Row << ", " << Case.FromDay << " to " << Case.ToDay;
        if (Case.Made && !NewStays.empty()) {
            EXPECT_EQ(NewStays[0].Nights, Case.ToDay - Case.FromDay + 1);
        }
    }
}

TEST_F(TSheetInteractionTest, DraggingAStaysEndSavesItWithTheNewDeparture) {
    Click(ColOf(6, 3), RowOf(1));
    ASSERT_TRUE(Grid().SelectionResizer());
    DragStayEnd(RowOf(1), ColOf(6, 3), ColOf(6, 7));
    ASSERT_EQ(Resized.size(), 1U);
    EXPECT_EQ(Resized[0].ID, QString::number(Smith));
    EXPECT_EQ(Resized[0].Arrival, Day(2026, 6, 3));
    EXPECT_EQ(Resized[0].Departure, Day(2026, 6, 8));
    EXPECT_EQ(Resized[0].Nights, 5);
    EXPECT_EQ(ReservationID, QString::number(Smith));
    EXPECT_FALSE(SelectionResizeMode);
    EXPECT_EQ(Q(Data->SKNQueryEDITCustomer->FieldByName("GuestCode")->AsString()), "000001");
    EXPECT_TRUE(NewStays.empty());

    // Shorter: the new last night decides, however far left the end goes.
    Click(ColOf(6, 3), RowOf(1));
    DragStayEnd(RowOf(1), ColOf(6, 3), ColOf(6, 1));
    ASSERT_EQ(Resized.size(), 2U);
    EXPECT_EQ(Resized[1].Departure, Day(2026, 6, 4));
    EXPECT_EQ(Resized[1].Nights, 1);

    // The save's error is shown with its class and message.
    Main->OnSaveResizedReservation = [](const TFormMain::TSheetResizedStay&) {
        throw EConvertError("'x' is not a valid date");
    };
    Click(ColOf(6, 3), RowOf(1));
    DragStayEnd(RowOf(1), ColOf(6, 3), ColOf(6, 6));
    EXPECT_EQ(Messages(), QStringList{ShownError("'x' is not a valid date.")});
    EXPECT_FALSE(SelectionResizeMode);
}

TEST_F(TSheetInteractionTest, ASplitStayOrAUserWithoutTheEditRightCannotBeResized) {
    Click(ColOf(6, 5), RowOf(6));
    ASSERT_TRUE(Grid().SelectionResizer());
    const TGridRect SplitRange = Grid().Selection();
    DragStayEnd(RowOf(6), ColOf(6, 5), ColOf(6, 8));
    EXPECT_EQ(Messages(), QStringList{"Splitted Reservations cannot modified from here!"});
    EXPECT_TRUE(Resized.empty());
    EXPECT_EQ(Grid().Selection(), SplitRange);

    UserPermissions[1] = '0';
    Click(ColOf(6, 3), RowOf(1));
    ASSERT_TRUE(Grid().SelectionResizer());
    DragStayEnd(RowOf(1), ColOf(6, 3), ColOf(6, 7));
    EXPECT_EQ(Messages().last(), "You have no rights to access this page!");
    EXPECT_TRUE(Resized.empty());
    EXPECT_EQ(Grid().CellRange(ColOf(6, 3), RowOf(1)).ColCount(), 3);
    EXPECT_EQ(Grid().Selection(), (TGridRect{ColOf(6, 3), RowOf(1), ColOf(6, 5), RowOf(1)}));
    EXPECT_TRUE(NewStays.empty());
}

TEST_F(TSheetInteractionTest, ADoubleClickHandsTheStayToTheEditCommand) {
    DoubleClick(ColOf(6, 4), RowOf(1));
    EXPECT_EQ(EditedIDs, QStringList{QString::number(Smith)});
    EXPECT_FALSE(Grid().RangeSelect());
    UserPermissions[1] = '0';
    DoubleClick(ColOf(6, 4), RowOf(7));
    EXPECT_EQ(EditedIDs.size(), 1);
    EXPECT_EQ(Messages(), QStringList{"You have no rights to access this page!"});
}

TEST_F(TSheetInteractionTest, TheWheelScrollsTheDaysOrTheRooms) {
    Main->resize(1200, 320);
    QCoreApplication::processEvents();
    Setting("Screen.MouseWheel", "0");
    const int Left = Grid().LeftCol(), Top = Grid().TopRow();
    Wheel(-120);
    EXPECT_EQ(Grid().LeftCol(), Left + 1);
    Wheel(-120);
    Wheel(120);
    EXPECT_EQ(Grid().LeftCol(), Left + 1);
    EXPECT_EQ(Grid().TopRow(), Top);
    Setting("Screen.MouseWheel", "1");
    Wheel(-120);
    EXPECT_EQ(Grid().LeftCol(), Left + 1);
    EXPECT_GT(Grid().TopRow(), Top);
}

TEST_F(TSheetInteractionTest, TheYearButtonsRebuildTheSheet) {
    AddStay("000001", 1, Day(2027, 1, 10), 2, {{"RoomNumber", "101"}});
    Grid().SetLeftCol(ColOf(8, 1));
    QTest::mouseClick(Main->NextYearButton, Qt::LeftButton);
    EXPECT_EQ(SheetYear, 2027);
    EXPECT_EQ(Grid().ColCount(), FirstDayCol + 365);
    EXPECT_EQ(Grid().Cell(FirstDayCol, 0), "  January '2027");
    EXPECT_NE(CellAt(ColOf(1, 10), RowOf(1)), nullptr);
    EXPECT_EQ(Grid().Cell(ColOf(1, 10), 2), "8%");  // 1 of 12 rooms
    EXPECT_EQ(Grid().LeftCol(), FirstDayCol);
    EXPECT_EQ(Main->TabControl1->currentIndex(), 1);
    EXPECT_EQ(Main->TabControl1->tabText(1), "JAN '27");
    QTest::mouseClick(Main->PrevYearButton, Qt::LeftButton);
    QTest::mouseClick(Main->PrevYearButton, Qt::LeftButton);
    EXPECT_EQ(SheetYear, 2025);
    EXPECT_EQ(Grid().Cell(FirstDayCol, 0), "  January '2025");
    EXPECT_EQ(CellAt(ColOf(6, 3), RowOf(1)), nullptr);

    // "This Month" on another year: today's year and month, today the third day in view.
    Clock.SetLocalDateTime(Day(2026, 6, 3) + 0.5);
    QTest::mouseClick(Main->ThisMonthButton, Qt::LeftButton);
    EXPECT_EQ(SheetYear, 2026);
    EXPECT_EQ(CurrentMonth, 6);
    EXPECT_EQ(Grid().LeftCol() + 2, ColOf(6, 3));
    EXPECT_EQ(Main->TabControl1->currentIndex(), 6);
    EXPECT_NE(CellAt(ColOf(6, 3), RowOf(1)), nullptr);
    EXPECT_EQ(Grid().Cell(ColOf(6, 3), 2), "58%");  // 7 of 12 rooms
    // On today's year it only scrolls.
    Grid().SetLeftCol(ColOf(9, 1));
    Main->TabControl1->setCurrentIndex(9);
    QTest::mouseClick(Main->ThisMonthButton, Qt::LeftButton);
    EXPECT_EQ(Grid().LeftCol() + 2, ColOf(6, 3));
    EXPECT_EQ(Main->TabControl1->currentIndex(), 6);
}

TEST_F(TSheetInteractionTest, PanelSixLocksAndUnlocksTheSheet) {
    SheetLocked = true;
    Click(ColOf(6, 3), RowOf(1));
    EXPECT_FALSE(Grid().SelectionResizer());
    TStatusBar& Bar = *Main->AdvOfficeStatusBar1;
    EXPECT_EQ(Bar.Panel(6).ImageIndex, 0);
    ClickPanel(6);
    EXPECT_FALSE(SheetLocked);
    EXPECT_EQ(Bar.Panel(6).ImageIndex, 1);
    EXPECT_TRUE(Bar.Panel(6).Dark);
    EXPECT_TRUE(Grid().RowSizing());
    EXPECT_TRUE(Grid().SelectionResizer());
    ClickPanel(6);
    EXPECT_TRUE(SheetLocked);
    EXPECT_EQ(Bar.Panel(6).ImageIndex, 0);
    EXPECT_FALSE(Bar.Panel(6).Dark);
    EXPECT_FALSE(Grid().RowSizing());
    EXPECT_FALSE(Grid().SelectionResizer());
    // Unlocking with a group member selected keeps its resizer off.
    Click(ColOf(6, 3), RowOf(4));
    ClickPanel(6);
    EXPECT_FALSE(SheetLocked);
    EXPECT_FALSE(Grid().SelectionResizer());
    // On the Layout View page too (coming to it locks the sheet); on others it does nothing.
    Main->AdvOfficePager1->SetActivePageIndex(pgLayoutView);
    EXPECT_TRUE(SheetLocked);
    ClickPanel(6);
    EXPECT_FALSE(SheetLocked);
    Main->AdvOfficePager1->SetActivePageIndex(pgHome);
    EXPECT_TRUE(SheetLocked);
    ClickPanel(6);
    EXPECT_TRUE(SheetLocked);
}

// The legend's and the zoom panel's small buttons show drawn symbols that need no font.
TEST_F(TSheetInteractionTest, TheSheetsSmallButtonsHaveSymbolsThatDraw) {
    for (QToolButton* Button :
         {Main->LegendDockButton, Main->LegendCloseButton, Main->ZoomCloseButton}) {
        ASSERT_NE(Button, nullptr);
        EXPECT_FALSE(Button->icon().isNull()) << Button->objectName().toStdString();
        EXPECT_EQ(UndrawableCharacters(*Button, Button->text()), "")
            << Button->objectName().toStdString();
    }
}

TEST_F(TSheetInteractionTest, TheLegendAndTheToolBarKeepTheirSettings) {
    ASSERT_FALSE(Main->legendPanel->isHidden());
    ClickPanel(4);
    EXPECT_TRUE(Main->legendPanel->isHidden());
    ClickPanel(4);
    EXPECT_FALSE(Main->legendPanel->isHidden());
    QTest::mouseClick(Main->LegendCloseButton, Qt::LeftButton);
    EXPECT_TRUE(Main->legendPanel->isHidden());

    EXPECT_EQ(Main->LegendDockButton->toolTip(), "Dock / Undock to window");
    ASSERT_EQ(Stored("Main.Legend"), "True");
    Main->LegendDockButton->click();
    EXPECT_EQ(Stored("Main.Legend"), "False");
    EXPECT_FALSE(Main->LegendDockButton->isChecked());
    Main->LegendDockButton->click();
    EXPECT_EQ(Stored("Main.Legend"), "True");
    EXPECT_TRUE(Main->LegendDockButton->isCheckable());
    EXPECT_TRUE(Main->LegendDockButton->isChecked());

    Main->SheetToolBarPager->SetExpanded(false);
    EXPECT_EQ(Stored("Main.ShowSheetToolBar"), "False");
    Main->SheetToolBarPager->SetExpanded(true);
    EXPECT_EQ(Stored("Main.ShowSheetToolBar"), "True");
}

}  // namespace
