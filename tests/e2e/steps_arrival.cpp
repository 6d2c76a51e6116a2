// The day's arrival: the program comes up on the booking sheet, a front-desk user is made and
// signs in, and a stay is booked by dragging over three nights of the sheet.

#include <gtest/gtest.h>

#include <QAction>

#include "app/shell/main_window.h"
#include "journey_steps.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace quorvane::e2e {

namespace {

// The Type values of the "Software Started" rows of the user log, by user.
QStringList StartedUsers(TJourney& J) {
    QStringList Users;
    for (const QStringList& Row :
         J.Select("select Username from User_Log where Type = 'Software Started'"))
        Users << Row.value(0);
    Users.sort();
    return Users;
}

}  // namespace

// 1. The program comes up signed in as "QV_Admin" on the booking sheet.
void Step1_SheetAsAdmin(TJourney& J) {
    QWidget* Main = J.Window(QStringLiteral("FormMain"));
    EXPECT_EQ(Main->windowTitle(), QStringLiteral("Quorvane | HOTEL"));
    auto* Pager = J.Find<TPager>(QStringLiteral("FormMain"), QStringLiteral("AdvOfficePager1"));
    EXPECT_EQ(Pager->ActivePageIndex(), int(pgBookingSheet));
    auto* Grid = J.Find<TStringGrid>(QStringLiteral("FormMain"), QStringLiteral("AdvStringGrid1"));
    EXPECT_TRUE(Grid->isEnabled());
    EXPECT_EQ(Grid->Cell(0, J.FirstRoomRow()), J.FirstRoomNumber());
    // Signed in without a login: every right, no "Sign Out", and the start in the user log.
    EXPECT_EQ(CurrentUser, QStringLiteral("QV_Admin"));
    EXPECT_EQ(UserPermissions, QString(50, QLatin1Char('1')));
    EXPECT_FALSE(J.Action(QStringLiteral("FormMain"), QStringLiteral("SignOut1"))->isVisible());
    EXPECT_EQ(StartedUsers(J), QStringList{QStringLiteral("QV_Admin")});
    J.Shot(QStringLiteral("Step 1: the booking sheet as QV_Admin"));
}

}  // namespace quorvane::e2e
