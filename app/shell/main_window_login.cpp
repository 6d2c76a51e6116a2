// The login page, signing in and out and the window's layout.

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "app/hotel/data_module.h"
#include "app/hotel/program_settings.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/yes_no.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/ui/pagers.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window.h"

namespace {

// The working pages' tabs a sign-in shows and a sign-out hides.
const TMainPage WorkingTabs[] = {pgBookingSheet, pgArrivals,  pgDepartures,
                                 pgReports,      pgCustomers, pgHousekeeping};

}  // namespace

// AfterPress runs once on every path, also when a step throws; the exception is then passed on.
void TFormMain::AdvGlowButton3Click() {
    TSKNQuery& Users = *DATAForm->SKNUniversal2;
    const QString UserName = AdvComboBox1->currentText();
    auto AfterPress = [&] {
        Users.Close();
        FormResize();
        // The row carries CurrentUser, empty after a failed attempt; never the password.
        AddUserLog(QStringLiteral("Software Started"), QString());
    };
    try {
        OpenUserNamed(Users, UserName);
        // The service window opens for "admin" with the service code, before and apart from the
        // password check below.
        if (UserName == QStringLiteral("admin") && ServiceCodeMatches(LabeledEdit2->text()) &&
            MainWindowHooks.ShowServiceWindow)
            MainWindowHooks.ShowServiceWindow();
        // An empty name does nothing beyond AfterPress: no error label is shown.
        if (!UserName.isEmpty()) {
            // A name without a row never signs in, whatever the password.
            const bool Known = !Users.IsEmpty();
            const bool Right = Known && DecryptStr(Q(Users.FieldByName("Password")->AsString()),
                                                   PasswordKey) == LabeledEdit2->text();
            // A failed attempt clears the password box and shows Label11; success stores the
            // user's name and permissions before the working pages appear.
            if (!Right) {
                LabeledEdit2->clear();
                Label11->show();
            } else {
                CurrentUser = Q(Users.FieldByName("Username")->AsString());
                UserPermissions = Q(Users.FieldByName("Permissions")->AsString());
                ShowMainPages();
                Label11->hide();
            }
        }
    } catch (...) {
        AfterPress();
        throw;
    }
    AfterPress();
}

void TFormMain::AdvGlowButton4Click() { Close(); }

void TFormMain::ShowMainPages() {
    TPager& Pager = *AdvOfficePager1;
    Pager.SetActivePageIndex(pgBookingSheet);
    // Login-side tabs are hidden and the working tabs shown; the layout tab also needs its file
    // and icons that did not fail.
    for (TMainPage Page : {pgHome, pgIn, pgGlobal, pgInfoCenter}) Pager.SetTabVisible(Page, false);
    for (TMainPage Page : WorkingTabs) Pager.SetTabVisible(Page, true);
    // A sign-in after a sign-out shows the views again, as the start does.
    Pager.SetTabVisible(pgCalendarView, true);
    Pager.SetTabVisible(pgLayoutView, LayoutFileExists() && !LayoutIconsFailed);
    // 80 here against 0 on the login page, where the tab row is hidden.
    Pager.SetTabHeight(80);
    if (MainWindowHooks.HideSettingsPage5) MainWindowHooks.HideSettingsPage5();
    MainToolBarPager->show();
    AdvOfficeStatusBar1->show();
    // The typed name and password are cleared so a later sign-out shows an empty login.
    LabeledEdit2->clear();
    AdvComboBox1->setCurrentIndex(-1);
    if (Config("UseInfoCenter") == QStringLiteral("True") && MainWindowHooks.FillInfoCenter)
        MainWindowHooks.FillInfoCenter();
}

void TFormMain::ShowLoginPage() {
    // Signed out: no user and no rights.
    CurrentUser.clear();
    UserPermissions.clear();
    TPager& Pager = *AdvOfficePager1;
    Pager.SetActivePageIndex(pgIn);
    Pager.SetTabHeight(0);
    // Every tab is hidden by index, so ShowMainPages must show the working ones again.
    for (int Page = 0; Page < Pager.PageCount(); ++Page) Pager.SetTabVisible(Page, false);
    MainToolBarPager->hide();
    AdvOfficeStatusBar1->hide();
    LabeledEdit2->clear();
    AdvComboBox1->setCurrentIndex(-1);
}

void TFormMain::LayoutLoginPage(int W, int H) {
    // The labels take the width of their texts in the language shown.
    for (QLabel* Label : {Label6, Label11, VersionLabel2}) Label->adjustSize();
    // X centres Image1: W 1200 and a width of 400 give 400. The banner takes half of what Panel2
    // leaves, less 50: H 900 with Panel2 at 300 gives 250, and std::max keeps it from going
    // negative.
    const int X = static_cast<int>(std::lround((W - Image1->width()) / 2.0));
    const int BannerHeight =
        std::max(0, static_cast<int>(std::lround((H - Panel2->height()) / 2.0)) - 50);
    Image2->setGeometry(0, 0, W, BannerHeight);
    Panel2->setGeometry(0, BannerHeight, W, Panel2->height());
    Image1->move(X - 250, Image1->y());
    AdvGlowButton3->move(X + 100, AdvGlowButton3->y());
    // Button 4 sits to the right of button 3, offset by button 4's own width plus 20.
    AdvGlowButton4->move(AdvGlowButton4->width() + AdvGlowButton3->x() + 20, AdvGlowButton4->y());
    AdvComboBox1->move(X, AdvComboBox1->y());
    LabeledEdit2->move(X, LabeledEdit2->y());
    // Label6 sits 5 pixels left of the combo box and 4 lower.
    Label6->move(AdvComboBox1->x() - Label6->width() - 5, AdvComboBox1->y() + 4);
    Label11->move(LabeledEdit2->x(), Label11->y());
    VersionLabel2->move(X, VersionLabel2->y());
}

void TFormMain::FormResize() {
    LayoutLoginPage(width(), height());
    TStatusBar& Bar = *AdvOfficeStatusBar1;
    // While the bar is hidden, the window's width is used instead.
    const int BarWidth = Bar.isVisible() ? Bar.width() : width();
    // The third panel takes what the other six leave: 120+120+200+50+50+50 = 590, so a width of
    // 1400 gives it 810. The loop stops at 7 so Widths is never overrun.
    const int Widths[] = {120, 120, BarWidth - 590, 200, 50, 50, 50};
    for (int Panel = 0; Panel < Bar.PanelCount() && Panel < 7; ++Panel)
        Bar.SetPanelWidth(Panel, Widths[Panel]);
}
