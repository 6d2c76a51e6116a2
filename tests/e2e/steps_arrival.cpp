// The day's arrival: the program comes up on the booking sheet, a front-desk user is made and
// signs in, and a stay is booked by dragging over three nights of the sheet.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include "app/shell/main_window.h"
#include "journey_steps.h"
#include "platform/ui/controls.h"
#include "platform/ui/formats.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace quorvane::e2e {

namespace {

const QString MainForm = QStringLiteral("FormMain");
const QString SettingsForm = QStringLiteral("Settings");
const QString EditorForm = QStringLiteral("Settings_EditForm");
const QString DialogForm = QStringLiteral("NewReservation");

// The users of the "Software Started" rows of the user log, sorted.
QStringList StartedUsers(TJourney& J) {
    QStringList Users;
    for (const QStringList& Row :
         J.Select("select Username from User_Log where Type = 'Software Started'"))
        Users << Row.value(0);
    Users.sort();
    return Users;
}

// Every row of the user log, as one text per row.
QStringList UserLog(TJourney& J) {
    QStringList Rows;
    for (const QStringList& Row : J.Select("select MyDate, [Time], Username, Type, [Action] from "
                                           "User_Log order by MyDate, [Time]"))
        Rows << Row.join(QStringLiteral(" | "));
    return Rows;
}

// A click on a check box's box, where the mouse toggles it whatever the box's width.
void ClickCheckBox(TJourney& J, QCheckBox* Box) { J.Click(Box, QPoint(8, Box->height() / 2)); }

// Signs in on the login page with the user's name typed into the user list and Password.
void Login(TJourney& J, const QString& User, const QString& Password) {
    auto* Users = J.Find<QComboBox>(MainForm, QStringLiteral("AdvComboBox1"));
    J.Type(Users->lineEdit(), User, true);
    auto* Box = J.Find<QLineEdit>(MainForm, QStringLiteral("LabeledEdit2"));
    // The password never shows, on the screen or in a screenshot.
    EXPECT_EQ(Box->echoMode(), QLineEdit::Password);
    J.Type(Box, Password, true);
    J.Click(MainForm, QStringLiteral("AdvGlowButton3"));
}

}  // namespace

// 1. The program comes up signed in as "QV_Admin" on the booking sheet.
void Step1_SheetAsAdmin(TJourney& J) {
    QWidget* Main = J.Window(MainForm);
    EXPECT_EQ(Main->windowTitle(), QStringLiteral("Quorvane | HOTEL"));
    auto* Pager = J.Find<TPager>(MainForm, QStringLiteral("AdvOfficePager1"));
    EXPECT_EQ(Pager->ActivePageIndex(), int(pgBookingSheet));
    auto* Grid = J.Find<TStringGrid>(MainForm, QStringLiteral("AdvStringGrid1"));
    EXPECT_TRUE(Grid->isEnabled());
    EXPECT_EQ(Grid->Cell(0, J.FirstRoomRow()), J.FirstRoomNumber());
    // Signed in without a login: every right, no "Sign Out", and the start in the user log.
    EXPECT_EQ(CurrentUser, QStringLiteral("QV_Admin"));
    EXPECT_EQ(UserPermissions, QString(50, QLatin1Char('1')));
    EXPECT_FALSE(J.Action(MainForm, QStringLiteral("SignOut1"))->isVisible());
    EXPECT_EQ(StartedUsers(J), QStringList{QStringLiteral("QV_Admin")});
    J.Shot(QStringLiteral("Step 1: the booking sheet as QV_Admin"));
}

// 2. A front-desk user with a password, security on, a sign-out, a wrong and a right password.
void Step2_UsersAndSecurity(TJourney& J) {
    J.ChooseMenuItem(J.Find(MainForm, QStringLiteral("SettingsButton")),
                     QStringLiteral("UsersandSecurity1"));
    J.Window(SettingsForm);
    J.Click(SettingsForm, QStringLiteral("UsersInsert"));
    // "Insert" starts the user with every right of the list; the editor asks the name and the
    // password twice.
    J.Type(J.Find(EditorForm, QStringLiteral("DBEditUserName")), kJourneyUser);
    for (const char* Name : {"EditNewPassword", "EditNewPasswordAgain"}) {
        auto* Box = J.Find<QLineEdit>(EditorForm, QString::fromLatin1(Name));
        EXPECT_EQ(Box->echoMode(), QLineEdit::Password) << Name;
        J.Type(Box, kJourneyPassword);
    }
    // The two boxes agree.
    auto* Mismatch = J.Window(EditorForm)->findChild<QLabel*>(QStringLiteral("LabelNewMismatch"));
    J.Require(Mismatch != nullptr, QStringLiteral("The user editor has no mismatch label"));
    EXPECT_FALSE(Mismatch->isVisible());
    J.Shot(QStringLiteral("Step 2: the new user frontdesk"));
    J.Click(EditorForm, QStringLiteral("SaveButton"));
    J.WaitClosed(EditorForm);
    auto* UseSecurity = J.Find<QCheckBox>(SettingsForm, QStringLiteral("CheckUseSecurity"));
    if (!UseSecurity->isChecked()) ClickCheckBox(J, UseSecurity);
    EXPECT_TRUE(UseSecurity->isChecked());
    J.Shot(QStringLiteral("Step 2: users and security, security on"));
    J.Click(SettingsForm, QStringLiteral("Button19"));
    J.WaitClosed(SettingsForm);

    const TRows Users =
        J.Select("select Permissions, [Password] from Settings_Users where UserName = :name",
                 {{"name", kJourneyUser}});
    J.Require(Users.size() == 1, QStringLiteral("The user frontdesk was not stored"));
    EXPECT_EQ(Users[0][0], QString(27, QLatin1Char('1')));
    // Stored scrambled, never in the clear.
    EXPECT_FALSE(Users[0][1].isEmpty());
    EXPECT_FALSE(Users[0][1].contains(kJourneyPassword));
    EXPECT_EQ(TFormMain::DecryptStr(Users[0][1], DefaultPasswordKey), kJourneyPassword);
    EXPECT_EQ(J.Value("select [Screen.UseSecurity] from Settings_General"), QStringLiteral("True"));

    // "Sign Out" shows the login page.
    J.ChooseMenuItem(J.Find(MainForm, QStringLiteral("ActionButton")), QStringLiteral("SignOut1"));
    auto* Pager = J.Find<TPager>(MainForm, QStringLiteral("AdvOfficePager1"));
    J.WaitUntil([&] { return Pager->ActivePageIndex() == int(pgIn); },
                QStringLiteral("the login page after \"Sign Out\""));
    EXPECT_TRUE(CurrentUser.isEmpty());
    J.Shot(QStringLiteral("Step 2: signed out, the login page"));

    // A wrong password is refused.
    Login(J, kJourneyUser, QStringLiteral("not-the-password"));
    auto* Wrong = J.Find<QLabel>(MainForm, QStringLiteral("Label11"));
    EXPECT_EQ(Wrong->text(), QStringLiteral("Wrong Password!"));
    EXPECT_TRUE(J.Find<QLineEdit>(MainForm, QStringLiteral("LabeledEdit2"))->text().isEmpty());
    EXPECT_EQ(Pager->ActivePageIndex(), int(pgIn));
    EXPECT_TRUE(CurrentUser.isEmpty());
    J.Shot(QStringLiteral("Step 2: a wrong password"));

    // The right one opens the sheet with the user's rights.
    Login(J, kJourneyUser, kJourneyPassword);
    J.WaitUntil([&] { return Pager->ActivePageIndex() == int(pgBookingSheet); },
                QStringLiteral("the booking sheet after the login"));
    EXPECT_FALSE(Wrong->isVisible());
    EXPECT_EQ(CurrentUser, kJourneyUser);
    EXPECT_EQ(UserPermissions, QString(27, QLatin1Char('1')));
    EXPECT_TRUE(J.Sheet()->isVisible());

    // Every press of "Login" logged a start, the failed one without a user; the password is in
    // no row.
    EXPECT_EQ(StartedUsers(J), (QStringList{QString(), QStringLiteral("QV_Admin"), kJourneyUser}));
    const QStringList Log = UserLog(J);
    EXPECT_FALSE(Log.join(QLatin1Char('\n')).contains(kJourneyPassword))
        << Log.join(QLatin1Char('\n')).toStdString();
    J.Shot(QStringLiteral("Step 2: signed in as frontdesk"));
}

}  // namespace quorvane::e2e
