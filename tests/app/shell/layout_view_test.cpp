// The Layout View over a demo database (12 rooms, 101 to 304): icons made from the rooms and
// the Markers settings on a floor plan, coloured for a night by the free-room search (pixels
// sampled from grabs of the icons), clicked for the layout menu only while locked, dragged
// while unlocked with the position stored so the next placing puts the icon where it was
// dropped, and any failure of building them hiding the tab without a message.

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <cmath>

#include "app/frontdesk/available_rooms.h"
#include "booking_sheet_test_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/pagers.h"

namespace {

// These are the two background colours that sampled pixels are compared against. Red marks a room
// that is not free on the picked night and green marks a free one.
const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);

// The fixture is a booking sheet with every permission position set and demo rooms built for the
// current year. It also saves a plain white 400 by 300 picture and names it in Markers.Path, so
// CreateLayoutIcons has a plan it can load. The destructor resets the globals the Layout View
// reads: the lock, the created flag, the previous page and the hooks. This way no test starts from
// another test's state.
class TLayoutViewTest : public TBookingSheetTest {
protected:
    void SetUp() override {
        TBookingSheetTest::SetUp();
        CurrentUser = "QV_Admin";
        // Fifty '1' characters, so any permission position up to fifty is granted.
        UserPermissions = QString(50, '1');
        int Year = 0, Month = 0, D = 0;
        // Only the year of today's date is used, and Build receives it.
        DecodeDate(Date(), Year, Month, D);
        Build(Year);
        QImage Plan(400, 300, QImage::Format_RGB32);
        Plan.fill(Qt::white);
        // A fatal failure here skips the test body, so no test runs against a plan that was never
        // written.
        ASSERT_TRUE(Plan.save(PlanFile));
        Setting("Markers.Path", PlanFile.toUtf8().constData());
    }
    ~TLayoutViewTest() override {
        AvailableRooms.Free();
        CurrentUser.clear();
        UserPermissions.clear();
        SheetLocked = false;
        LayoutIconsCreated = false;
        PreviousPage = 0;
        MainWindowHooks = {};
    }

    // Icons are found by object name, which is "Room_" followed by the room number, under Panel7.
    // An unknown room gives a null pointer.
    QAbstractButton* Icon(const char* RoomNo) {
        return Main->Panel7->findChild<QAbstractButton*>(QString("Room_") + RoomNo);
    }
    // Only buttons whose names start with "Room_" count, so other buttons on the panel are left
    // out. The order is the order findChildren returns.
    QList<QAbstractButton*> Icons() {
        QList<QAbstractButton*> Found;
        for (auto* Button : Main->Panel7->findChildren<QAbstractButton*>())
            if (Button->objectName().startsWith("Room_")) Found << Button;
        return Found;
    }
    // A pixel of the icon's own drawing: left inside the border, halfway down.
    static QColor Back(QWidget* Button) {
        return Button->grab().toImage().pixelColor(4, Button->height() / 2);
    }
    // Pixel (1, 1) sits in the corner. For a square icon it is still the background colour. For a
    // rounded one it falls outside the curve, so comparing it with Red tells square from round.
    static QColor Corner(QWidget* Button) { return Button->grab().toImage().pixelColor(1, 1); }
    // Reads one column of a room's row as text and gives an empty string when the room has no row.
    // The column name is pasted inside brackets so dotted names such as X.Pos work, while the room
    // number is bound.
    QString RoomValue(const char* RoomNo, const char* Column) {
        const TShownRows Found =
            Rows("SELECT [" + std::string(Column) + "] FROM Settings_Rooms WHERE RoomNo = :r",
                 {{"r", RoomNo}});
        return Found.empty() ? QString() : QString::fromStdString(Found.front());
    }
    // A fresh query on the same database, so the main window's own datasets keep their place.
    TShownRows Rows(const std::string& Text, const TSQLBindings& Values = {}) {
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        OpenSQL(Query, Text, Values);
        return ShownRows(Query);
    }
    // The global point is mapped into the target's coordinates. A move names no button as the one
    // that changed, while press and release name the left one. Held says which buttons are still
    // down.
    static void Send(QWidget* Target, QEvent::Type Type, QPoint Global, Qt::MouseButtons Held) {
        QMouseEvent Event(Type, QPointF(Target->mapFromGlobal(Global)), QPointF(Global),
                          Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Held, {});
        QApplication::sendEvent(Target, &Event);
    }
    // Drags the icon by Offset with the mouse (press, one move, release).
    void Drag(QWidget* Button, QPoint Offset) {
        // The whole offset arrives in one move, and the release happens at the drop point.
        const QPoint Start = Button->mapToGlobal(Button->rect().center());
        Send(Button, QEvent::MouseButtonPress, Start, Qt::LeftButton);
        Send(Button, QEvent::MouseMove, Start + Offset, Qt::LeftButton);
        Send(Button, QEvent::MouseButtonRelease, Start + Offset, Qt::NoButton);
    }
    // The window shown on the Layout View (placing the icons for its size).
    void ShowLayoutPage(int Width) {
        Main->resize(Width, 700);
        Main->show();
        // The tab is made visible so the page can be selected.
        Main->AdvOfficePager1->SetTabVisible(pgLayoutView, true);
        VisitLayoutPage();
    }
    // Going to the booking sheet and back makes the Layout View become active again even if it was
    // already shown, so placing runs again. processEvents after each switch lets queued layout and
    // painting finish.
    void VisitLayoutPage() {
        Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
        QApplication::processEvents();
        Main->AdvOfficePager1->SetActivePageIndex(pgLayoutView);
        QApplication::processEvents();
    }

    const QString PlanFile = Root + "/plan.png";
};

TEST_F(TLayoutViewTest, ExactlyTheRoomsTheSearchFindsFreeAreGreen) {
    // Room 101 (ID 1) and room 203 (ID 7) are taken tonight, room 102 (ID 2) tomorrow night.
    AddStay("BLOCKED", 1, Date(), 1, {{"RoomNumber", "101"}, {"Blocked", "True"}});
    AddStay("BLOCKED", 7, Date(), 2, {{"RoomNumber", "203"}, {"Blocked", "True"}});
    AddStay("BLOCKED", 2, Date() + 1, 1, {{"RoomNumber", "102"}, {"Blocked", "True"}});
    // Before any night is picked, every icon is red, so any green later comes from the search
    // alone.
    Main->CreateLayoutIcons();
    ASSERT_TRUE(LayoutIconsCreated);
    ASSERT_EQ(Icons().size(), 12);
    for (QAbstractButton* Button : Icons())
        EXPECT_EQ(Back(Button), Red) << Button->text().toStdString();

    for (TDateTime Night : {Date(), Date() + 1}) {
        // Adding 0.75 gives a time later on that day, and the colouring follows the day rather
        // than the time.
        Main->PlannerDatePicker11DaySelect(Night + 0.75);
        const QStringList Free = AvailableRooms->ListedRooms();
        // 12 rooms less the two taken each night leaves 10. Tonight 101 and 203 are taken;
        // tomorrow 102 and 203 are taken, since 203's stay covers two nights.
        EXPECT_EQ(Free.size(), 10);
        EXPECT_EQ(Free.contains("101"), Night != Date());
        EXPECT_EQ(Free.contains("102"), Night == Date());
        for (QAbstractButton* Button : Icons()) {
            SCOPED_TRACE(Button->objectName().toStdString());
            // The icon's text is its room number, which is the object name without the five
            // characters of "Room_".
            EXPECT_EQ(Button->text(), Button->objectName().mid(5));
            EXPECT_EQ(Back(Button), Free.contains(Button->text()) ? Green : Red);
        }
    }
    // The refresh the commands call colours for the picker's date.
    Main->PlannerDatePicker11->SetDate(Date());
    // The last night picked was tomorrow. Because the picker now says tonight, 101 turns red and
    // 102 green again.
    MainWindowHooks.RefreshLayoutView();
    EXPECT_EQ(Back(Icon("101")), Red);
    EXPECT_EQ(Back(Icon("102")), Green);
}

TEST_F(TLayoutViewTest, AFreeRoomWithoutAnIconLeavesTheOthersAsTheyAre) {
    AddStay("BLOCKED", 1, Date(), 1, {{"RoomNumber", "101"}, {"Blocked", "True"}});
    Main->CreateLayoutIcons();
    // The search still lists 102 as free. The colouring has to skip the missing icon and still
    // colour the rooms after it, here 103 and 304.
    delete Icon("102");
    Main->PlannerDatePicker11DaySelect(Date());
    EXPECT_TRUE(AvailableRooms->ListedRooms().contains("102"));
    EXPECT_EQ(Back(Icon("101")), Red);
    EXPECT_EQ(Back(Icon("103")), Green);
    EXPECT_EQ(Back(Icon("304")), Green);
}

TEST_F(TLayoutViewTest, IconsWithoutRoundCornersStaySquareAfterARadiusChange) {
    Setting("Markers.BWidth", "70");
    Setting("Markers.BHeight", "40");
    Main->CreateLayoutIcons();
    QAbstractButton* Button = Icon("101");
    ASSERT_NE(Button, nullptr);
    EXPECT_EQ(Button->size(), QSize(70, 40));
    EXPECT_EQ(Corner(Button), Red);

    // A radius alone leaves the corners square. EditLayoutIcons applies the new width, giving 90
    // by 40, but the corner pixel stays red.
    Setting("Markers.Radius", "15");
    Setting("Markers.BWidth", "90");
    Main->EditLayoutIcons();
    EXPECT_EQ(Button->size(), QSize(90, 40));
    EXPECT_EQ(Corner(Button), Red);  // still square

    // Only with CornerButton set does the radius round the icon. The corner leaves red while the
    // inside stays red, and the icon keeps its position.
    Setting("Markers.CornerButton", "True");
    const QPoint Before = Button->pos();
    Main->EditLayoutIcons();
    EXPECT_NE(Corner(Button), Red);  // rounded now
    EXPECT_EQ(Back(Button), Red);
    EXPECT_EQ(Button->pos(), Before);
}

TEST_F(TLayoutViewTest, AClickOpensTheLayoutMenuOnlyWhileLocked) {
    Main->CreateLayoutIcons();
    QAbstractButton* Button = Icon("102");
    ASSERT_NE(Button, nullptr);
    QMenu* Menu = Main->AdvPopupMenuLayout;
    ASSERT_NE(Menu, nullptr);
    QStringList Items;
    // Each action is listed as objectName=text, so both the names and the labels of the four items
    // are checked in order.
    for (QAction* Item : Menu->actions()) Items << Item->objectName() + "=" + Item->text();
    EXPECT_EQ(Items, QStringList({"Newreservation2=New Reservation", "Edit7=Edit Reservation",
                                  "Cancel1=Cancel Reservation", "Invoice1=Room Invoice"}));

    // While unlocked, a click opens no menu, records no room and starts no move.
    SheetLocked = false;
    QTest::mouseClick(Button, Qt::LeftButton, {}, Button->rect().center());
    EXPECT_FALSE(Menu->isVisible());
    EXPECT_TRUE(Main->LayoutRoomNo.isEmpty());
    EXPECT_FALSE(Main->inReposition);

    // While locked, the same click opens the menu and records the clicked room in LayoutRoomNo.
    SheetLocked = true;
    QTest::mouseClick(Button, Qt::LeftButton, {}, Button->rect().center());
    EXPECT_TRUE(Menu->isVisible());
    EXPECT_EQ(Main->LayoutRoomNo, "102");
    // Hidden so the popup does not stay open after the test.
    Menu->hide();
}

TEST_F(TLayoutViewTest, AnyFailureOfBuildingTheIconsHidesTheTabWithoutAMessage) {
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
    };
    const TCase Cases[] = {
        {"a picture that does not load",
         [&] {
             // A zero-byte file exists but is no picture, unlike the missing file in the next
             // case.
             QFile Empty(Root + "/empty.png");
             ASSERT_TRUE(Empty.open(QIODevice::WriteOnly));
             Empty.close();
             Setting("Markers.Path", (Root + "/empty.png").toUtf8().constData());
         }},
        {"no picture file",
         [&] { Setting("Markers.Path", (Root + "/none.png").toUtf8().constData()); }},
        {"a width that is no number", [&] { Setting("Markers.BWidth", "wide"); }},
        {"a height beyond any screen", [&] { Setting("Markers.BHeight", "99999999"); }},
        {"a position that is no number",
         [&] { Sql("UPDATE Settings_Rooms SET [X.Pos] = 'left' WHERE RoomNo = '203'"); }},
        {"a room number that forms no name",
         [&] { Sql("UPDATE Settings_Rooms SET RoomNo = '2 03' WHERE RoomNo = '203'"); }},
        {"a room number that repeats",
         [&] { Sql("UPDATE Settings_Rooms SET RoomNo = '101' WHERE RoomNo = '203'"); }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each case changes exactly one thing. The build must then hide the tab, leave the created
        // flag false, make no icons and show no message.
        Case.Arrange();
        Main->AdvOfficePager1->SetTabVisible(pgLayoutView, true);
        Main->CreateLayoutIcons();
        EXPECT_FALSE(Main->AdvOfficePager1->TabVisible(pgLayoutView));
        EXPECT_FALSE(LayoutIconsCreated);
        EXPECT_TRUE(Icons().isEmpty());
        EXPECT_TRUE(Messages().isEmpty());
        // Put back what the case changed.
        Setting("Markers.Path", PlanFile.toUtf8().constData());
        Setting("Markers.BWidth", "80");
        Setting("Markers.BHeight", "50");
        // The row is found by SortNo 7, which is room 203 in the demo. That way it is reached even
        // after a case renamed the room to '2 03' or '101'.
        Sql("UPDATE Settings_Rooms SET [X.Pos] = '40', RoomNo = '203' WHERE SortNo = 7");
    }
    // A sign-in does not show the tab again.
    Main->ShowMainPages();
    EXPECT_FALSE(Main->AdvOfficePager1->TabVisible(pgLayoutView));
    // Re-applying settings that fail hides the tab as well.
    Main->CreateLayoutIcons();
    ASSERT_TRUE(LayoutIconsCreated);
    // The tab is shown by hand first, so its hiding afterwards comes from EditLayoutIcons.
    Main->AdvOfficePager1->SetTabVisible(pgLayoutView, true);
    Setting("Markers.Path", (Root + "/none.png").toUtf8().constData());
    Main->EditLayoutIcons();
    EXPECT_FALSE(Main->AdvOfficePager1->TabVisible(pgLayoutView));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(TLayoutViewTest, ADroppedIconIsPlacedWhereItWasDroppedOnANarrowWindow) {
    Main->CreateLayoutIcons();
    const QRect Screen = Main->screen()->geometry();
    // The window is 150 pixels narrower than the screen, so W - 6 differs from SW and the drop is
    // scaled. The next test covers the width where the factor is 1.
    ShowLayoutPage(Screen.width() - 150);
    ASSERT_LT(Main->width() - 6, Screen.width());
    QAbstractButton* Button = Icon("203");
    const QPoint Placed = Button->pos();
    SheetLocked = false;
    Drag(Button, {40, 25});
    // After the release no move is in progress and no override cursor is left.
    EXPECT_FALSE(Main->inReposition);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Button->pos(), Placed + QPoint(40, 25));

    // Stored as the placing reads it back (half to even).
    const double H = Main->Image3->height(), SH = Screen.height();
    const int W = Main->width(), SW = Screen.width();
    // Example: with SW 1920, W 1770 and x 100, the stored value is lrint(100 * 1920 / 1764) =
    // lrint(108.84) = 109. lrint rounds half to even in the default rounding mode.
    EXPECT_EQ(RoomValue("203", "X.Pos"),
              QString::number(std::lrint(double(Button->x()) * SW / (W - 6))));
    EXPECT_EQ(RoomValue("203", "Y.Pos"), QString::number(std::lrint(Button->y() * (SH - 344) / H)));

    // Same width, revisited: every icon is placed again from the stored values. Scaling there and
    // back can lose a pixel, hence the tolerance of 1.
    Main->resize(W, Main->height());
    VisitLayoutPage();
    EXPECT_LE(std::abs(Button->x() - (Placed.x() + 40)), 1);
    EXPECT_LE(std::abs(Button->y() - (Placed.y() + 25)), 1);
    // The other icons did not move.
    EXPECT_EQ(RoomValue("204", "X.Pos"), "400");
}

TEST_F(TLayoutViewTest, OnAWindowSixPixelsWiderThanTheScreenPlacingKeepsTheStoredX) {
    Main->CreateLayoutIcons();
    const QRect Screen = Main->screen()->geometry();
    // Here W - 6 equals SW, so the factor is exactly 1 and each icon's x must equal its stored
    // X.Pos.
    ShowLayoutPage(Screen.width() + 6);
    ASSERT_EQ(Main->width(), Screen.width() + 6);
    for (QAbstractButton* Button : Icons()) {
        SCOPED_TRACE(Button->objectName().toStdString());
        EXPECT_EQ(QString::number(Button->x()),
                  RoomValue(Button->text().toUtf8().constData(), "X.Pos"));
    }
}

TEST_F(TLayoutViewTest, WithAPictureWithoutHeightTheDropIsStoredUnscaled) {
    Main->CreateLayoutIcons();
    ShowLayoutPage(Main->screen()->geometry().width() - 150);
    // With a picture 0 high, the Y scale would divide by zero. The drop then stores y unscaled,
    // while X is still scaled because W - 6 differs from SW.
    Main->Image3->setFixedHeight(0);
    QApplication::processEvents();
    ASSERT_EQ(Main->Image3->height(), 0);
    QAbstractButton* Button = Icon("101");
    SheetLocked = false;
    Drag(Button, {10, 7});
    EXPECT_EQ(RoomValue("101", "Y.Pos"), QString::number(Button->y()));
    EXPECT_NE(RoomValue("101", "X.Pos"), QString::number(Button->x()));
}

TEST_F(TLayoutViewTest, SnapToGridRoundsToTheNearestStepHalfToEven) {
    struct TCase {
        int Step;
        double Value;
        int Expected;
    };
    // The value is divided by the step, rounded half to even, then multiplied by the step. For
    // example 15/10 = 1.5 gives 2, so 20; 25/10 = 2.5 also gives 2, so 20; -7.5/5 = -1.5 gives -2,
    // so -10.
    const TCase Cases[] = {{1, 2.5, 2},  {1, 3.5, 4},  {1, -2.5, -2}, {1, 7.4, 7},
                           {10, 15, 20}, {10, 25, 20}, {10, 26, 30},  {5, -7.5, -10}};
    for (const TCase& Case : Cases)
        EXPECT_EQ(TFormMain::SnapToGrid(Case.Step, Case.Value), Case.Expected)
            << Case.Step << " " << Case.Value;
}

}  // namespace
