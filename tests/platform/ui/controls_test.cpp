// Pagers, tool-bar panel, status bar, sliders, spin edits, colour list, pickers, the splash
// and progress windows, and the named pictures.

#include "platform/ui/controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <functional>

#include "gui_test_support.h"
#include "platform/os/os_env.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"
#include "platform/ui/resources.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/timers.h"

// Hiding a tab, even the shown page's own tab, leaves the active index alone and fires no
// OnChange. The tab height sets each tab's rect, and a height of 0 removes the tab row while pages
// can still be switched from code.
TEST(Pager, HiddenTabsTabHeightAndBadges) {
    TPager Pager;
    Pager.resize(600, 300);
    const char* Captions[] = {"Home", "Booking Sheet", "Calender View", "Arrivals"};
    // Pages get the names Page0 to Page3 in the order they are added, so
    // ActivePage()->objectName() at the end can tell which page is shown; the captions are only
    // the tab texts.
    for (int I = 0; I < 4; ++I) Pager.AddPage(QString("Page%1").arg(I), Captions[I]);
    EXPECT_EQ(Pager.ActivePageIndex(), 0);
    int Changes = 0;
    Pager.OnChange = [&] { ++Changes; };
    // A real change of index fires OnChange once. The count is then checked to stay at one through
    // both SetTabVisible calls below.
    Pager.SetActivePageIndex(1);
    EXPECT_EQ(Changes, 1);
    Pager.SetTabVisible(0, false);
    Pager.SetTabVisible(1, false);  // the shown page's tab: the page stays
    EXPECT_FALSE(Pager.TabVisible(0));
    EXPECT_EQ(Pager.ActivePageIndex(), 1);
    // Hiding tabs is not a page change, so the handler count is still one even though two tabs
    // went out of sight.
    EXPECT_EQ(Changes, 1);
    // Tab 1 is shown again before the widget is shown, so tabRect(1) below measures a tab that is
    // laid out.
    Pager.SetTabVisible(1, true);
    Pager.SetTabHeight(80);
    Pager.SetBadge(3, "5");
    // Geometry and pixels are read only after ShowAndWait, because layout and painting happen once
    // the widget is on screen.
    ShowAndWait(Pager);
    EXPECT_EQ(Pager.TabBar()->tabRect(1).height(), 80);
    QImage Image = GrabAndSave(Pager, "pager_badge");
    // The badge is painted red at the top right of its tab.
    const QRect Tab = Pager.TabBar()->tabRect(3).translated(Pager.TabBar()->pos());
    // One matching pixel is enough, so anti-aliasing and the badge's exact size and shape do not
    // matter; SameColor is given a tolerance of 10 around the badge red.
    bool Red = false;
    // The box scanned runs from 16 pixels left of the tab's right edge up to that edge, and from 2
    // to 13 pixels below its top.
    for (int X = Tab.right() - 16; X < Tab.right(); ++X)
        for (int Y = Tab.top() + 2; Y < Tab.top() + 14; ++Y)
            Red = Red || SameColor(PixelAt(Image, {X, Y}), QColor(220, 40, 40), 10);
    EXPECT_TRUE(Red);
    // Height 0 removes the tab row; the pages still switch from code.
    Pager.SetTabHeight(0);
    // With the tab row hidden, the only way to change page is the SetActivePageIndex call that
    // follows.
    EXPECT_FALSE(Pager.TabBar()->isVisible());
    Pager.SetActivePageIndex(2);
    EXPECT_EQ(Pager.ActivePage()->objectName(), "Page2");
}

// OnChanging is asked before a page change and can veto it by clearing Allow.
TEST(Pager, ChangingCanRefuseAPage) {
    TPager Pager;
    Pager.AddPage("A", "A");
    Pager.AddPage("B", "B");
    Pager.AddPage("Invoice", "Invoice");
    // The handler gets the index about to be shown and refuses only index 2, the Invoice page, so
    // the other tabs stay reachable.
    Pager.OnChanging = [&](int NewIndex, bool& Allow) { Allow = NewIndex != 2; };
    ShowAndWait(Pager);
    QTest::mouseClick(Pager.TabBar(), Qt::LeftButton, {}, Pager.TabBar()->tabRect(2).center());
    // A refused click must also leave the tab bar's current index at 0; otherwise the highlighted
    // tab and the shown page would disagree.
    EXPECT_EQ(Pager.ActivePageIndex(), 0);
    EXPECT_EQ(Pager.TabBar()->currentIndex(), 0);
    // A click on an allowed tab still switches, which shows the handler does not block every
    // change.
    QTest::mouseClick(Pager.TabBar(), Qt::LeftButton, {}, Pager.TabBar()->tabRect(1).center());
    EXPECT_EQ(Pager.ActivePageIndex(), 1);
}

TEST(ToolBarPanel, CollapsesAndExpandsWithItsButton) {
    TToolBarPanel Panel;
    Panel.SetCaption("Booking Sheet");
    std::vector<std::string> Events;
    Panel.OnCollapse = [&] { Events.push_back("collapse"); };
    Panel.OnExpand = [&] { Events.push_back("expand"); };
    ShowAndWait(Panel);
    // The first click collapses the panel, reported by both Expanded() and the hidden content; the
    // second click expands it again.
    QTest::mouseClick(Panel.ToggleButton(), Qt::LeftButton);
    EXPECT_FALSE(Panel.Expanded());
    EXPECT_FALSE(Panel.Content()->isVisible());
    QTest::mouseClick(Panel.ToggleButton(), Qt::LeftButton);
    EXPECT_TRUE(Panel.Content()->isVisible());
    // Asking for the state the panel already has fires neither handler, so Events holds exactly
    // one collapse followed by one expand.
    Panel.SetExpanded(true);  // no change, no event
    EXPECT_EQ(Events, (std::vector<std::string>{"collapse", "expand"}));
}

TEST(StatusBar, DateTimeTextsAndPanelClicks) {
    TStatusBar Bar;
    Bar.resize(700, 26);
    // SetClock gives the bar a fixed moment to read, so the date and time panels have known texts:
    // 9, 5 and 7 become "09:05:07" with each field padded to two digits.
    Bar.SetClock([] { return QDateTime(QDate(2016, 2, 29), QTime(9, 5, 7)); });
    Bar.AddPanel({TStatusPanelStyle::psDate, "", 120});
    Bar.AddPanel({TStatusPanelStyle::psTime, "", 120});
    Bar.AddPanel({TStatusPanelStyle::psText, "Smith John  |  Arrival: 01/03/2016", 200});
    Bar.AddPanel({TStatusPanelStyle::psImage, "", 50, 0});
    // The bar gets two pictures, so SetPanelImage(3, 1) below picks the second of them.
    Bar.SetImages({NamedPicture("locked"), NamedPicture("unlocked")});
    EXPECT_EQ(Bar.PanelText(0), "29/02/2016");
    EXPECT_EQ(Bar.PanelText(1), "09:05:07");
    std::vector<int> Clicked;
    // The handler receives the index of the clicked panel; clicking panel 3 and then panel 2
    // checks both the index and the order of the calls.
    Bar.OnPanelClick = [&](int Panel) { Clicked.push_back(Panel); };
    ShowAndWait(Bar);
    // PanelRect gives a panel's area inside the bar, so a click at its centre hits that panel
    // whatever the widths work out to.
    QTest::mouseClick(&Bar, Qt::LeftButton, {}, Bar.PanelRect(3).center());
    QTest::mouseClick(&Bar, Qt::LeftButton, {}, Bar.PanelRect(2).center());
    EXPECT_EQ(Clicked, (std::vector<int>{3, 2}));
    Bar.SetPanelImage(3, 1);
    Bar.SetPanelDark(3, true);
    // The image and dark state are changed only for the saved picture; nothing is asserted about
    // them.
    GrabAndSave(Bar, "status_bar");
}

// Without SetClock the panels read the environment's clock, which the scope replaces with a
// virtual one for the rest of the test.
TEST(StatusBar, TheDateAndTimePanelsReadTheCalendarClock) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    // One millisecond before midnight; the time panel shows whole seconds, so it reads 23:59:59.
    Clock.SetLocalDateTime(EncodeDate(2016, 2, 29) + EncodeTime(23, 59, 59, 999));
    TStatusBar Bar;
    Bar.AddPanel({TStatusPanelStyle::psDate, "", 120});
    Bar.AddPanel({TStatusPanelStyle::psTime, "", 120});
    EXPECT_EQ(Bar.PanelText(0), "29/02/2016");
    EXPECT_EQ(Bar.PanelText(1), "23:59:59");
    // Each PanelText call reads the clock anew, so after Sleep both panels roll over: the time to
    // midnight and the date across the month's end.
    Clock.Sleep(1);
    EXPECT_EQ(Bar.PanelText(0), "01/03/2016");
    EXPECT_EQ(Bar.PanelText(1), "00:00:00");
}

namespace {

// Counts the paintings of a widget.
class TPaintCounter : public QObject {
public:
    // Paint events seen since the filter was installed.
    int Count = 0;
    // Returning false passes every event on, so the bar still paints; the filter only counts.
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) ++Count;
        return false;
    }
};

}  // namespace

// The test scope drives a virtual clock and the timers together, so Advance both moves the time
// and fires any timer that falls due.
TEST(StatusBar, EachSecondOfTheTestClockRepaintsTheLiveDateAndTime) {
    TTimerTestScope Time;
    Time.Clock().SetLocalDateTime(EncodeDate(2016, 2, 29) + EncodeTime(23, 59, 59, 0));
    TStatusBar Bar;
    Bar.resize(300, 26);
    Bar.AddPanel({TStatusPanelStyle::psDate, "", 120});
    Bar.AddPanel({TStatusPanelStyle::psTime, "", 120});
    ShowAndWait(Bar);
    TPaintCounter Paints;
    // The counter is installed after ShowAndWait, so the paints made when first showing are not
    // counted.
    Bar.installEventFilter(&Paints);
    QImage Before = GrabAndSave(Bar, "status_bar_before_midnight");
    // The baseline is taken after the grab, since rendering for the grab can itself send paint
    // events.
    const int AfterGrab = Paints.Count;
    Time.Advance(999);
    // The timer's repaint is only queued by Advance; processEvents lets it run before the count is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(Paints.Count, AfterGrab) << "repainted before the second was over";
    Time.Advance(1);
    QCoreApplication::processEvents();
    // Advance(999) and Advance(1) add up to the one second from 23:59:59.000 to midnight, and only
    // the second call brings a repaint.
    EXPECT_EQ(Paints.Count, AfterGrab + 1);
    EXPECT_EQ(Bar.PanelText(0), "01/03/2016");
    EXPECT_EQ(Bar.PanelText(1), "00:00:00");
    // The picture after midnight must differ from the one before, so the new texts were painted
    // and not only requested.
    EXPECT_NE(GrabAndSave(Bar, "status_bar_after_midnight"), Before);
    // The second grab may add paints of its own, so the count is taken again before the loop.
    const int AfterSecondGrab = Paints.Count;
    // Each further whole second adds exactly one repaint; three of them bring the time panel to
    // 00:00:03.
    for (int Second = 1; Second <= 3; ++Second) {
        Time.Advance(1000);
        QCoreApplication::processEvents();
        EXPECT_EQ(Paints.Count, AfterSecondGrab + Second);
    }
    EXPECT_EQ(Bar.PanelText(1), "00:00:03");
}

TEST(SmallControls, TrackBarAndSpinEditsReportChanges) {
    TTrackBar Bar;
    Bar.SetRange(-6, 20);
    int Changes = 0;
    Bar.OnChange = [&] { ++Changes; };
    Bar.SetPosition(5);
    Bar.SetPosition(50);  // kept in range
    EXPECT_EQ(Bar.Position(), 20);
    // The count of two shows that a value clamped from 50 to 20 still fires OnChange.
    EXPECT_EQ(Changes, 2);

    TFloatSpinEdit Rate;
    Rate.SetValue(1234.5);
    // The spin edit writes a decimal comma and two decimals, with no grouping of thousands: 1234.5
    // becomes "1234,50".
    EXPECT_EQ(Rate.text(), "1234,50");
    ShowAndWait(Rate);
    Rate.selectAll();
    // The typed text replaces the selection, and interpretText commits it before Value is read.
    QTest::keyClicks(&Rate, "12,75");
    Rate.interpretText();
    EXPECT_DOUBLE_EQ(Rate.Value(), 12.75);
    QString Typed = "12.75";
    int Position = 0;
    // A point is not taken as the decimal separator, so "12.75" is not accepted as it stands.
    EXPECT_NE(Rate.validate(Typed, Position), QValidator::Acceptable);
    // With a currency symbol before the number and a unit after it, the number is typed as
    // without them.
    Rate.setPrefix(QString::fromUtf8("€"));
    Rate.setSuffix(" net");
    // The minimum is lowered so that the -20,5 typed below lies inside the range.
    Rate.setMinimum(-1000);
    EXPECT_EQ(Rate.text(), QString::fromUtf8("€12,75 net"));
    Rate.selectAll();
    QTest::keyClicks(&Rate, "-20,5");
    Rate.interpretText();
    EXPECT_DOUBLE_EQ(Rate.Value(), -20.5);
    // The minus sign comes after the prefix and before the digits.
    EXPECT_EQ(Rate.text(), QString::fromUtf8("€-20,50 net"));

    TSpinEdit Days;
    Days.setRange(1, 365);
    int DayChanges = 0;
    Days.OnChange = [&] { ++DayChanges; };
    // A value set from code fires OnChange as typing does.
    Days.SetValue(7);
    EXPECT_EQ(DayChanges, 1);
}

TEST(SmallControls, ColourListShowsEachItemInItsColour) {
    TColorListBox List;
    List.resize(200, 120);
    List.AddItem("Credit Card", StringToColor("clRed"));
    // The colour is given as a string starting with "$"; Colors(1) below returns it as TColor
    // 0x0080FF, which the pixel check shows drawn as QColor(255, 128, 0).
    List.AddItem("Deposit", StringToColor("$0080FF"));
    List.AddItem("None", clWhite);
    EXPECT_EQ(List.IndexOf("Deposit"), 1);
    // A caption not in the list gives -1.
    EXPECT_EQ(List.IndexOf("Cash"), -1);
    EXPECT_EQ(List.Colors(1), TColor(0x0080FF));
    List.SetItemIndex(1);
    EXPECT_EQ(List.Items(List.ItemIndex()), "Deposit");
    List.SetItemIndex(2);  // a selected item's swatch is tinted by the selection
    ShowAndWait(List);
    QImage Image = GrabAndSave(List, "colour_list");
    // Item 1 is no longer selected, so its swatch is drawn in its own colour and a tolerance of 3
    // is enough.
    const QRect Row = List.visualItemRect(List.item(1));
    bool Orange = false;
    // visualItemRect is in viewport coordinates, so the viewport's position is added before
    // reading the list's grabbed image; the first 24 pixels across the row's middle are searched.
    for (int X = Row.left(); X < Row.left() + 24; ++X)
        Orange = Orange ||
                 SameColor(PixelAt(Image, List.viewport()->pos() + QPoint(X, Row.center().y())),
                           QColor(255, 128, 0), 3);
    EXPECT_TRUE(Orange);
}

TEST(SmallControls, PickersUseTheProgramFormats) {
    TDatePicker Arrival;
    std::vector<TDateTime> Selected;
    int Changes = 0;
    Arrival.OnChange = [&] { ++Changes; };
    Arrival.OnDaySelect = [&](TDateTime Day) { Selected.push_back(Day); };
    Arrival.SetDate(EncodeDate(2024, 3, 9));
    // Dates are written day/month/year with two-digit day and month.
    EXPECT_EQ(Arrival.text(), "09/03/2024");
    EXPECT_EQ(Arrival.Date(), EncodeDate(2024, 3, 9));
    EXPECT_EQ(Changes, 1);
    // Adding half a day keeps the same day, and since only the day counts, OnChange does not fire.
    Arrival.SetDate(EncodeDate(2024, 3, 9) + 0.5);  // the same day: no change
    EXPECT_EQ(Changes, 1);
    Arrival.SetEmpty();
    EXPECT_TRUE(Arrival.IsEmpty());
    // An empty picker reports a date of 0; its text is compared trimmed, so blanks left in the
    // field do not matter.
    EXPECT_EQ(Arrival.Date(), 0);
    EXPECT_EQ(Arrival.text().trimmed(), "");
    // Emitting the calendar's clicked signal directly must reach OnDaySelect with the day as a
    // TDateTime, with no mouse involved.
    emit Arrival.calendarWidget()->clicked(QDate(2024, 3, 12));
    ASSERT_EQ(Selected.size(), 1u);
    EXPECT_EQ(Selected[0], EncodeDate(2024, 3, 12));

    TTimePicker Time;
    Time.SetTime(EncodeTime(14, 30, 0, 0));
    // The time shows hours and minutes only.
    EXPECT_EQ(Time.text(), "14:30");
    EXPECT_DOUBLE_EQ(Time.Time(), EncodeTime(14, 30, 0, 0));
}

TEST(SmallControls, ANewDatePickerShowsTheDayOfTheCalendarClock) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    Clock.SetLocalDateTime(EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 999));
    TDatePicker LastDay;
    EXPECT_EQ(LastDay.text(), "31/12/2024");
    EXPECT_EQ(LastDay.Date(), EncodeDate(2024, 12, 31));
    // A new picker created after the clock passes into the new year starts on that year's first
    // day, while the older one keeps its own.
    Clock.Sleep(1);
    TDatePicker FirstDay;
    EXPECT_EQ(FirstDay.text(), "01/01/2025");
    EXPECT_EQ(LastDay.text(), "31/12/2024") << "a picker keeps the day it was given";
}

TEST(DatePicker, AClickDropsTheCalendarDownAndTheDayClickedBecomesTheDate) {
    TDatePicker Arrival;
    Arrival.resize(140, 24);
    Arrival.SetDate(EncodeDate(2024, 3, 9));
    std::vector<std::string> Events;
    Arrival.OnChange = [&] { Events.push_back("change " + S(Arrival.text())); };
    Arrival.OnDaySelect = [&](TDateTime Day) {
        Events.push_back("day " + S(DateText(DateTimeToQDate(Day))));
    };
    ShowAndWait(Arrival);
    // A picker is closed until something drops it down.
    EXPECT_FALSE(Arrival.DroppedDown());

    QTest::mouseClick(&Arrival, Qt::LeftButton, {}, Arrival.DropDownButtonRect().center());
    ASSERT_TRUE(Arrival.DroppedDown());
    QCalendarWidget& Calendar = *Arrival.calendarWidget();
    // The calendar opens on the picker's date.
    EXPECT_EQ(Calendar.selectedDate(), QDate(2024, 3, 9));
    // Calendar.window() is grabbed so the saved picture holds the whole drop-down.
    GrabAndSave(*Calendar.window(), "date_picker_dropped_down");
    // ClickCalendarDay reports whether it could click the day; if not, the rest of the test is
    // stopped.
    ASSERT_TRUE(ClickCalendarDay(Calendar, QDate(2024, 3, 12)));
    EXPECT_FALSE(Arrival.DroppedDown());
    EXPECT_EQ(Arrival.text(), "12/03/2024");
    EXPECT_EQ(Arrival.Date(), EncodeDate(2024, 3, 12));
    // The picker holds the day chosen when the handler of the choice runs.
    EXPECT_EQ(Events, (std::vector<std::string>{"change 12/03/2024", "day 12/03/2024"}));

    // A click on the date itself drops the calendar down too; Esc closes it, keeping the date.
    QTest::mouseClick(&Arrival, Qt::LeftButton, {}, QPoint(10, Arrival.height() / 2));
    ASSERT_TRUE(Arrival.DroppedDown());
    QTest::keyClick(Calendar.window(), Qt::Key_Escape);
    EXPECT_FALSE(Arrival.DroppedDown());
    EXPECT_EQ(Arrival.text(), "12/03/2024");
    // From the keyboard: Alt+Down, then a day chosen with the arrows and Enter.
    Arrival.setFocus();
    // Alt+Down opens the calendar, which then has the focus, so the next keys are sent to
    // QApplication::focusWidget().
    QTest::keyClick(&Arrival, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(Arrival.DroppedDown());
    // Right moves the calendar's selection one day on, from the 12th to the 13th, and Return
    // chooses it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(Arrival.DroppedDown());
    EXPECT_EQ(Arrival.text(), "13/03/2024");
    EXPECT_EQ(Events.back(), "day 13/03/2024");
}

// A day its month does not have, typed into the day: the picker keeps the date it had and says
// why in a tip, where it would have put the month's last day or moved the digit to the month.
// Days the month has are taken as typed.
TEST(DatePicker, ADayTheMonthDoesNotHaveIsRefusedWithATip) {
    // The day typed over, the keys, the date expected afterwards and the tip expected, with an
    // empty tip meaning none is shown.
    struct TCase {
        QDate Before;
        const char* Keys;
        QDate After;
        const char* Tip;
    };
    const TCase Cases[] = {
        {QDate(2026, 2, 10), "31", QDate(2026, 2, 10),
         "There is no 31/02/2026: that month has 28 days. The date stays as it was."},
        {QDate(2026, 2, 10), "29", QDate(2026, 2, 10),
         "There is no 29/02/2026: that month has 28 days. The date stays as it was."},
        {QDate(2026, 4, 10), "31", QDate(2026, 4, 10),
         "There is no 31/04/2026: that month has 30 days. The date stays as it was."},
        {QDate(2028, 2, 10), "29", QDate(2028, 2, 29), ""},
        {QDate(2026, 4, 10), "30", QDate(2026, 4, 30), ""},
        {QDate(2026, 4, 10), "07", QDate(2026, 4, 7), ""},
    };
    // Each case gets a new picker, and the tip left by the previous case is hidden first, so
    // nothing carries over between cases.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Keys) + " on " + Case.Before.toString().toStdString());
        QToolTip::hideText();
        TDatePicker Picker;
        // setDate takes a QDate directly, so the starting date needs no TDateTime.
        Picker.setDate(Case.Before);
        Picker.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Picker));
        Picker.setFocus();
        // With the day section selected, the typed digits replace the day.
        Picker.setSelectedSection(QDateTimeEdit::DaySection);
        // The day is typed as two keys: "29" in a February of a non-leap year is refused with the
        // 28-day tip, while in a leap year it becomes the 29th.
        QTest::keyClicks(&Picker, Case.Keys);
        EXPECT_EQ(Picker.date(), Case.After);
        // When no tip is up the text compared is empty, so accepted days must show no tip at all.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), QString(Case.Tip));
    }
    // The last case's tip is hidden so it does not stay on screen after the test.
    QToolTip::hideText();
}

// A read-only picker opens on neither a button click nor a click on the date; a disabled one
// refuses even the DropDown call; enabled again, it opens.
TEST(DatePicker, AReadOnlyOrDisabledPickerKeepsItsCalendarUp) {
    TDatePicker Picker;
    Picker.resize(140, 24);
    Picker.SetDate(EncodeDate(2024, 3, 9));
    ShowAndWait(Picker);
    Picker.setReadOnly(true);
    QTest::mouseClick(&Picker, Qt::LeftButton, {}, Picker.DropDownButtonRect().center());
    QTest::mouseClick(&Picker, Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_FALSE(Picker.DroppedDown());
    Picker.setReadOnly(false);
    Picker.setEnabled(false);
    Picker.DropDown();
    EXPECT_FALSE(Picker.DroppedDown());
    Picker.setEnabled(true);
    Picker.DropDown();
    EXPECT_TRUE(Picker.DroppedDown());
    // The calendar's window is closed so the drop-down does not stay up after the test.
    Picker.calendarWidget()->window()->close();
}

// An empty picker has no date to open on, so the calendar shows the month of the virtual clock's
// today, and clicking a day fills the picker.
TEST(DatePicker, AnEmptyPickerDropsDownOnTheMonthOfToday) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    Clock.SetLocalDateTime(EncodeDate(2025, 7, 15) + EncodeTime(10, 0, 0, 0));
    TDatePicker Expiry;
    Expiry.resize(140, 24);
    Expiry.SetEmpty();
    ShowAndWait(Expiry);
    QTest::mouseClick(&Expiry, Qt::LeftButton, {}, Expiry.DropDownButtonRect().center());
    ASSERT_TRUE(Expiry.DroppedDown());
    EXPECT_EQ(Expiry.calendarWidget()->yearShown(), 2025);
    EXPECT_EQ(Expiry.calendarWidget()->monthShown(), 7);
    ASSERT_TRUE(ClickCalendarDay(*Expiry.calendarWidget(), QDate(2025, 7, 20)));
    EXPECT_FALSE(Expiry.IsEmpty());
    EXPECT_EQ(Expiry.text(), "20/07/2025");
}

// A picker makes its calendar when it is first dropped down, by the mouse or the keyboard, and
// the calendar so made reports the day chosen in it as one asked for by name does.
TEST(DatePicker, MakesItsCalendarWhenFirstDroppedDownAndReportsTheDayChosenInIt) {
    // A name for the trace and the action that drops the picker down.
    struct TOpening {
        const char* Name;
        std::function<void(TDatePicker&)> DropDown;
    };
    const TOpening Openings[] = {
        {"a click on its button",
         [](TDatePicker& Picker) {
             QTest::mouseClick(&Picker, Qt::LeftButton, {}, Picker.DropDownButtonRect().center());
         }},
        {"F4",
         [](TDatePicker& Picker) {
             Picker.setFocus();
             QTest::keyClick(&Picker, Qt::Key_F4);
         }},
        {"the call", [](TDatePicker& Picker) { Picker.DropDown(); }},
    };
    // Each way of opening gets a new picker, so the calendar is seen being made anew each time.
    for (const TOpening& Opening : Openings) {
        SCOPED_TRACE(Opening.Name);
        TDatePicker Picker;
        Picker.resize(140, 24);
        Picker.SetDate(EncodeDate(2024, 3, 9));
        std::vector<TDateTime> Chosen;
        Picker.OnDaySelect = [&Chosen](TDateTime Day) { Chosen.push_back(Day); };
        ShowAndWait(Picker);
        EXPECT_EQ(Picker.findChild<QCalendarWidget*>(), nullptr)
            << "a picker not dropped down makes no calendar";
        EXPECT_FALSE(Picker.DroppedDown());
        // Asking DroppedDown does not make the calendar either.
        EXPECT_EQ(Picker.findChild<QCalendarWidget*>(), nullptr);
        Opening.DropDown(Picker);
        auto* Calendar = Picker.findChild<QCalendarWidget*>();
        ASSERT_NE(Calendar, nullptr);
        ASSERT_TRUE(Picker.DroppedDown());
        ASSERT_TRUE(ClickCalendarDay(*Calendar, QDate(2024, 3, 12)));
        EXPECT_EQ(Picker.text(), "12/03/2024");
        EXPECT_EQ(Chosen, (std::vector<TDateTime>{EncodeDate(2024, 3, 12)}));
        // calendarWidget returns the same calendar made at the drop-down, so calling it makes no
        // second one.
        EXPECT_EQ(Picker.calendarWidget(), Calendar) << "one calendar, made once";
    }
}

TEST(ProgressWindows, SplashStepsItsBarAndItsCloseButtonEndsTheRun) {
    TFormHolder<TSPLASH_FORM> Splash;
    Splash.Create();
    EXPECT_EQ(Splash->size(), QSize(500, 326));
    Splash->Show();
    Splash->SetStatus("Initializing...");
    Splash->StepBy(10);
    Splash->StepBy(20);
    EXPECT_EQ(Splash->Position(), 30);
    // StepBy stops at 100: 30 plus 200 gives 100.
    Splash->StepBy(200);
    EXPECT_EQ(Splash->Position(), 100);
    // Stepping leaves the status text as it was set.
    EXPECT_EQ(Splash->Status(), "Initializing...");
    GrabAndSave(*Splash, "splash");
    bool Told = false;
    // The handler is set before the click, since the click is what calls it.
    Splash->OnTerminate = [&] { Told = true; };
    QTest::mouseClick(Splash->CloseButton, Qt::LeftButton);
    EXPECT_TRUE(Splash->Terminated());
    EXPECT_TRUE(Told);
    // Free destroys the window, after which the holder reports nothing assigned.
    Splash.Free();
    EXPECT_FALSE(Splash.Assigned());
}

// The splash shows the program's picture, not an empty white box: most of it is coloured.
TEST(ProgressWindows, TheSplashShowsThePicture) {
    TFormHolder<TSPLASH_FORM> Splash;
    Splash.Create();
    Splash->Show();
    const QImage Shown = Splash->grab().toImage();
    int White = 0;
    // Every 8th pixel across and down is sampled; a lightness above 240 counts as white.
    for (int Y = 0; Y < Shown.height(); Y += 8)
        for (int X = 0; X < Shown.width(); X += 8)
            if (Shown.pixelColor(X, Y).lightness() > 240) ++White;
    // For a 500 by 326 window the limit is 62 times 40, divided by 4, which is 620, while the
    // loops take 63 times 41 samples, so just under a quarter of them may be white.
    EXPECT_LT(White, (Shown.width() / 8) * (Shown.height() / 8) / 4);
    Splash.Free();
}

TEST(ProgressWindows, TheSharedProgressWindowIsABarOnly) {
    TFormHolder<TProgressForm> Progress;
    Progress.Create();
    EXPECT_EQ(Progress->size(), QSize(369, 38));
    // The bar runs from its minimum up to 100, so setting 50 fills it halfway if the minimum is 0.
    EXPECT_EQ(Progress->ProgressBar1->maximum(), 100);
    Progress->SetCaption("Applying changes. Please wait...");
    Progress->ProgressBar1->setValue(50);
    Progress->Show();
    EXPECT_TRUE(Progress->isVisible());
    // The window is closed before it is freed.
    Progress->Close();
    Progress.Free();
}

TEST(NamedPictures, EveryPictureTheProgramNamesIsBuiltIn) {
    // Every picture the windows name, at the size it is drawn: the sheet's and the dialogs'
    // icons, the status bar's legend and zoom buttons, the splash window's face (the window's
    // own size), the about window's and the login page's pictures, and the settings' pictures
    // of the invoice kinds.
    struct TCase {
        const char* Name;
        QSize Size;
    };
    const TCase Cases[] = {
        {"MenuQV", {48, 48}},     {"MenuQV_hover", {48, 48}}, {"notpaid", {16, 16}},
        {"clean", {16, 16}},      {"dirty", {16, 16}},        {"arrival", {16, 16}},
        {"inhouse", {16, 16}},    {"departure", {16, 16}},    {"group", {16, 16}},
        {"MainGroup", {16, 16}},  {"Blocked", {16, 16}},      {"SplittRight", {16, 16}},
        {"SplittLeft", {16, 16}}, {"locked", {16, 16}},       {"unlocked", {16, 16}},
        {"valid", {24, 24}},      {"invalid", {24, 24}},      {"MyMsgBmp", {32, 32}},
        {"legend", {16, 16}},     {"zoom", {16, 16}},         {"Splash", {500, 326}},
        {"About", {96, 96}},      {"LoginLogo", {128, 128}},  {"LoginBanner", {800, 120}},
        {"Invoice0", {120, 170}}, {"Invoice1", {120, 170}},   {"Invoice2", {120, 170}},
    };
    // The names checked are collected here to compare with the built-in list at the end.
    QStringList Named;
    for (const TCase& Case : Cases) {
        EXPECT_TRUE(NamedPictureExists(Case.Name)) << Case.Name;
        QPixmap Picture = NamedPicture(Case.Name);
        EXPECT_FALSE(Picture.isNull()) << Case.Name;
        // Each picture must have exactly the size it is drawn at.
        EXPECT_EQ(Picture.size(), Case.Size) << Case.Name;
        Named << Case.Name;
    }
    EXPECT_TRUE(NamedPicture("no such picture").isNull());
    // A name shaped like a relative path to something else also gives a null picture.
    EXPECT_TRUE(NamedPicture("../translations/TProgressForm").isNull());
    // The built-in set is exactly the pictures named.
    QStringList BuiltIn = NamedPictureNames();
    // Both lists are sorted, so equality does not depend on listing order: no picture may be
    // missing and none extra.
    BuiltIn.sort();
    Named.sort();
    EXPECT_EQ(BuiltIn, Named);
    // The transparent pictures keep their transparency.
    EXPECT_TRUE(NamedPicture("notpaid").hasAlphaChannel());
}
