// The booking sheet's zoom: the widths, heights, header fonts and day names of the column
// bar, the cells' font and second line of the row bar, both positions stored, the panel that
// hides itself five seconds after the mouse last moved over it, and "Auto".

#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/shell/main_window.h"
#include "booking_sheet_test_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/pagers.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/timers.h"

namespace {

class TZoomPanelTest : public TBookingSheetTest {
protected:
    void SetUp() override {
        TBookingSheetTest::SetUp();
        Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
        BuildAndDraw(2026);
        ShowAndWait(*Main);
    }
    ~TZoomPanelTest() override {
        CellFontSize = 8;
        SecondLineTop = 18;
        ShowSecondLine = true;
    }
    // The mouse moving over a widget with no button held.
    static void Hover(QWidget* Widget) {
        const QPointF At(Widget->width() / 2.0, Widget->height() / 2.0);
        QMouseEvent Event(QEvent::MouseMove, At, Widget->mapToGlobal(At), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Widget, &Event);
    }
    bool ZoomShown() { return !Main->ResizeSheetPanel->isHidden(); }
};

TEST_F(TZoomPanelTest, TheColumnBarSetsWidthsHeadersAndDayNames) {
    struct TCase {
        int Position;
        int Width;
        int Font, Row0, Row1, Row2;
        const char* Saturday;  // row 1 of 3 January 2026
    };
    const TCase Cases[] = {{-5, 25, 6, 30, 25, 15, "Sat\n3"},
                           {0, 40, 8, 30, 35, 20, "Sat\n3"},
                           {6, 58, 10, 30, 40, 25, "Sat\n3"},
                           {10, 70, 10, 30, 40, 25, "Saturday\n3"}};
    TStringGrid& G = Grid();
    for (const TCase& Case : Cases) {
        Main->AdvTrackBar1->SetPosition(Case.Position);
        const int Col = ColOf(1, 3);
        EXPECT_EQ(G.ColWidth(Col), Case.Width) << Case.Position;
        EXPECT_EQ(G.ColWidth(G.ColCount() - 1), Case.Width) << Case.Position;
        EXPECT_EQ(G.ColWidth(0), 50);
        EXPECT_EQ(G.ColWidth(1), 150);
        EXPECT_EQ(G.ColWidth(2), 30);
        EXPECT_EQ(G.FontSize(Col, 1), Case.Font) << Case.Position;
        EXPECT_EQ(G.FontSize(Col, 2), Case.Font) << Case.Position;
        EXPECT_EQ(G.RowHeight(0), Case.Row0) << Case.Position;
        EXPECT_EQ(G.RowHeight(1), Case.Row1) << Case.Position;
        EXPECT_EQ(G.RowHeight(2), Case.Row2) << Case.Position;
        EXPECT_EQ(G.Cell(Col, 1), Case.Saturday) << Case.Position;
        EXPECT_EQ(G.Cell(ColOf(1, 5), 1), Case.Position == 10 ? "Monday\n5" : "Mon\n5");
        // Long names mark a weekend's row 2 too.
        EXPECT_EQ(G.FontBold(Col, 2), Case.Position == 10) << Case.Position;
        EXPECT_EQ(G.FontColor(Col, 2), Case.Position == 10 ? clRed : clBlack);
        EXPECT_TRUE(G.FontBold(Col, 1));
        EXPECT_EQ(Stored("Main.TrackBarChange"), QString::number(Case.Position));
    }
}

TEST_F(TZoomPanelTest, TheRowBarSetsHeightsAndTheCellsText) {
    struct TCase {
        int Position;
        int Font;
        int SecondLine;
        bool Shown;
    };
    // Each case follows the one before: above 30 the last values stay.
    const TCase Cases[] = {{30, 12, 32, true},  {20, 10, 26, true}, {10, 9, 20, true},
                           {6, 8, 18, true},    {-2, 8, 15, true},  {-9, 7, 15, false},
                           {-18, 6, 15, false}, {31, 6, 15, false}};
    Main->AdvTrackBar1->SetPosition(6);
    for (const TCase& Case : Cases) {
        Main->AdvTrackBar2->SetPosition(Case.Position);
        EXPECT_EQ(CellFontSize, Case.Font) << Case.Position;
        EXPECT_EQ(SecondLineTop, Case.SecondLine) << Case.Position;
        EXPECT_EQ(ShowSecondLine, Case.Shown) << Case.Position;
        EXPECT_EQ(Grid().RowHeight(RowOf(1)),
                  static_cast<int>(std::nearbyint(1.2 * Case.Position)) + 40)
            << Case.Position;
        // The header rows keep the column bar's sizes.
        EXPECT_EQ(Grid().RowHeight(0), 30);
        EXPECT_EQ(Grid().RowHeight(1), 40);
        EXPECT_EQ(Grid().RowHeight(2), 25);
        EXPECT_EQ(Stored("Main.RowHeights"), QString::number(Case.Position));
    }
}

// The panel hides when Timer1 fires five seconds after it was shown, or after the mouse last
// moved over a bar, the "Auto" button or the panel; a click on the grid hides it at once.
TEST_F(TZoomPanelTest, TheZoomPanelHidesItselfAfterFiveSeconds) {
    TTimerTestScope Timers;
    EXPECT_FALSE(ZoomShown());
    EXPECT_FALSE(Main->Timer1->Enabled());
    EXPECT_EQ(Main->Timer1->Interval(), 5000);
    ClickPanel(5);
    ASSERT_TRUE(ZoomShown());
    GrabAndSave(*Main, "zoom_panel");
    Timers.Advance(4999);
    EXPECT_TRUE(ZoomShown());
    Timers.Advance(1);
    EXPECT_FALSE(ZoomShown());
    EXPECT_FALSE(Main->Timer1->Enabled());

    for (QWidget* Over :
         {static_cast<QWidget*>(Main->AdvTrackBar1), static_cast<QWidget*>(Main->AdvTrackBar2),
          static_cast<QWidget*>(Main->AutoButton), static_cast<QWidget*>(Main->ResizeSheetPanel)}) {
        ClickPanel(5);
        ASSERT_TRUE(ZoomShown());
        Timers.Advance(4000);
        Hover(Over);
        Timers.Advance(4000);
        EXPECT_TRUE(ZoomShown()) << Over->objectName().toStdString();
        Timers.Advance(1000);
        EXPECT_FALSE(ZoomShown()) << Over->objectName().toStdString();
    }

    ClickPanel(5);
    ClickPanel(5);
    EXPECT_FALSE(ZoomShown());
    ClickPanel(5);
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {},
                      Grid().CellRect(Grid().LeftCol(), RowOf(3)).center());
    EXPECT_FALSE(ZoomShown());
    EXPECT_FALSE(Main->Timer1->Enabled());
    ClickPanel(5);
    QTest::mouseClick(Main->ZoomCloseButton, Qt::LeftButton);
    EXPECT_FALSE(ZoomShown());
}

TEST_F(TZoomPanelTest, AutoFitsEveryRoomInTheGrid) {
    Main->AdvTrackBar1->SetPosition(6);
    Main->AdvTrackBar2->SetPosition(-10);
    ClickPanel(5);
    const TStringGrid& G = Grid();
    const double Height =
        G.viewport()->height() - (G.RowHeight(0) + G.RowHeight(1) + G.RowHeight(2));
    const int Expected = static_cast<int>(std::nearbyint((Height / 12 - 1.8 - 40) / 1.2));
    QTest::mouseClick(Main->AutoButton, Qt::LeftButton);
    EXPECT_EQ(Main->AdvTrackBar2->Position(), Expected);
    EXPECT_EQ(Main->AdvTrackBar1->Position(), 0);
    EXPECT_EQ(Stored("Main.RowHeights"), QString::number(Expected));
    EXPECT_EQ(Stored("Main.TrackBarChange"), "0");
    EXPECT_FALSE(ZoomShown());
    EXPECT_FALSE(Main->Timer1->Enabled());
    EXPECT_TRUE(Messages().isEmpty());
}

// Without rooms "Auto" would divide by zero: the error reaches the application's handler and
// both bars stay where they were.
TEST_F(TZoomPanelTest, AutoWithoutRoomsReportsTheDivisionByZero) {
    Sql("DELETE FROM Settings_Rooms");
    Build(2026);
    Main->AdvTrackBar1->SetPosition(3);
    Main->AdvTrackBar2->SetPosition(7);
    ClickPanel(5);
    QTest::mouseClick(Main->AutoButton, Qt::LeftButton);
    EXPECT_EQ(Messages(), QStringList{ShownError("Floating point division by zero.")});
    EXPECT_EQ(Main->AdvTrackBar1->Position(), 3);
    EXPECT_EQ(Main->AdvTrackBar2->Position(), 7);
    EXPECT_EQ(Stored("Main.RowHeights"), "7");
}

}  // namespace
