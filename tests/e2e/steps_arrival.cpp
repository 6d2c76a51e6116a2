// The day's arrival: the program comes up on the booking sheet, a front-desk user is made and
// signs in, and a stay is booked by dragging over three nights of the sheet.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <cstdlib>

#include "app/shell/main_window.h"
#include "journey_steps.h"
#include "platform/formats/formats.h"
#include "platform/ui/controls.h"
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

// The colour a stored colour text ("clLime", "$00F0CAA6") is drawn in.
QColor DrawnColor(const QString& Text) { return ToQColor(StringToColor(Text.toStdString())); }

bool SameColor(const QColor& A, const QColor& B) {
    constexpr int Tolerance = 3;
    return std::abs(A.red() - B.red()) <= Tolerance &&
           std::abs(A.green() - B.green()) <= Tolerance &&
           std::abs(A.blue() - B.blue()) <= Tolerance;
}

// The colour a cell of the sheet shows for a cell drawn in Color: seen through the selection's
// highlight while the sheet's selection holds the cell.
QColor ShownOnSheet(TStringGrid& Sheet, int Col, int Row, const QColor& Color) {
    const TGridRect Range = Sheet.CellRange(Col, Row);
    if (!Sheet.ShowSelection() || !Sheet.Selection().Contains(Range.Left, Range.Top)) return Color;
    const QColor Highlight(0, 120, 215, 70);  // the sheet's selection highlight
    const double A = Highlight.alphaF();
    const auto Mix = [A](int Under, int Over) { return int(Under * (1 - A) + Over * A + 0.5); };
    return QColor(Mix(Color.red(), Highlight.red()), Mix(Color.green(), Highlight.green()),
                  Mix(Color.blue(), Highlight.blue()));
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

namespace quorvane::e2e {

// 3. A drag over three free nights of the first room books a new guest's stay there, which the
// sheet then shows over three columns; arriving today, it goes straight on to its check-in.
void Step3_BookOnTheSheet(TJourney& J) {
    TStringGrid* Sheet = J.Sheet();
    const int Row = J.FirstRoomRow();
    const QString Room = J.FirstRoomNumber();
    const int First = J.SheetColumn(kJourneyDay);
    const int Last = First + kStayNights - 1;
    const QColor Free = J.SheetPixel(Last + 1, Row);
    J.Drag(Sheet->viewport(), J.SheetCellPoint(First, Row), J.SheetCellPoint(Last, Row));

    // The dialog opens on the dragged nights, the room and its rate.
    J.Window(DialogForm);
    EXPECT_EQ(J.Find<QDateEdit>(DialogForm, QStringLiteral("DBPlannerDatePicker1"))->text(),
              QStringLiteral("01/06/2026"));
    EXPECT_EQ(J.Find<QDateEdit>(DialogForm, QStringLiteral("DBPlannerDatePicker2"))->text(),
              QStringLiteral("04/06/2026"));
    EXPECT_EQ(J.Find<QLineEdit>(DialogForm, QStringLiteral("Edit1"))->text(),
              QString::number(kStayNights));
    EXPECT_EQ(J.Find<QLineEdit>(DialogForm, QStringLiteral("DBEdit15"))->text(), Room);
    EXPECT_EQ(J.Find<QLineEdit>(DialogForm, QStringLiteral("DBEdit31"))->text(), kStayRate);
    J.Shot(QStringLiteral("Step 3: the reservation dialog of the drag"));

    // A new guest, through the dialog's guest search.
    J.Click(DialogForm, QStringLiteral("SpeedButton6"));
    J.Click(QStringLiteral("FindGuestOnReservation"), QStringLiteral("ButtonNewGuest"));
    const QString Card = QStringLiteral("NewGuestForm");
    J.WaitClosed(QStringLiteral("FindGuestOnReservation"));
    J.GuestCode = J.Find<QLineEdit>(Card, QStringLiteral("DBEditGuestCode"))->text();
    J.Require(!J.GuestCode.isEmpty(), QStringLiteral("The new guest got no guest code"));
    J.Type(J.Find(Card, QStringLiteral("DBEditFirstName")), kGuestFirstName);
    J.Type(J.Find(Card, QStringLiteral("DBEditLastName")), kGuestLastName);
    J.Shot(QStringLiteral("Step 3: the new guest's card"));
    J.Click(Card, QStringLiteral("BitBtn1"));
    J.WaitClosed(Card);
    EXPECT_EQ(J.Find<QLineEdit>(DialogForm, QStringLiteral("DBEdit1"))->text(), J.GuestCode);
    EXPECT_EQ(J.Find<QLineEdit>(DialogForm, QStringLiteral("DBEdit2"))->text(), kGuestFirstName);
    EXPECT_EQ(J.Find<QLineEdit>(DialogForm, QStringLiteral("DBEdit3"))->text(), kGuestLastName);

    // The first guarantee type the dialog offers.
    auto* Guarantees = J.Find<TColorListBox>(DialogForm, QStringLiteral("ColorListBox1"));
    J.Require(Guarantees->count() > 0, QStringLiteral("The dialog offers no guarantee type"));
    J.Click(Guarantees->viewport(), Guarantees->visualItemRect(Guarantees->item(0)).center());
    EXPECT_EQ(Guarantees->currentRow(), 0);
    const QString Guarantee = Guarantees->item(0)->text();
    J.Shot(QStringLiteral("Step 3: the new stay, ready to save"));

    // "Save" stores the stay, draws it and goes on to its check-in.
    J.Click(DialogForm, QStringLiteral("BitBtn1"));
    J.WaitClosed(DialogForm);
    QWidget* CheckIn = J.Window(QStringLiteral("Guest_Checkin_out"));
    EXPECT_EQ(CheckIn->windowTitle(), QStringLiteral("Guest Check In"));

    const TRows Stays = J.Select(
        "select ID, GuestCode, RoomNumber, ArrivalDate, DepartureDate, NoNights, Rate, "
        "CheckedIn, CustomColor, Gurantee from GuestReservations where Cancelled = 'False'");
    J.Require(Stays.size() == 1, QStringLiteral("Save stored %1 stays, not one").arg(Stays.size()));
    const QStringList& Stay = Stays.front();
    J.ReservationID = Stay[0];
    EXPECT_EQ(Stay[1], J.GuestCode);
    EXPECT_EQ(Stay[2], Room);
    EXPECT_EQ(Stay[3], QStringLiteral("01/06/2026"));
    EXPECT_EQ(Stay[4], QStringLiteral("04/06/2026"));
    EXPECT_EQ(Stay[5], QString::number(kStayNights));
    EXPECT_EQ(Stay[6], kStayRate);
    EXPECT_EQ(Stay[7], QStringLiteral("False"));
    EXPECT_EQ(Stay[9], Guarantee);
    EXPECT_EQ(J.Select("select FirstName, LastName from GuestDetails where GuestCode = :code",
                       {{"code", J.GuestCode}}),
              (TRows{{kGuestFirstName, kGuestLastName}}));
    EXPECT_EQ(J.Value("select [Action] from User_Log where Type = 'New Reservation'"),
              QStringLiteral("ID: %1Room: %2  01/06/2026  04/06/2026").arg(J.ReservationID, Room));

    // The sheet shows the stay over its three nights, in the guarantee's colour, and the night
    // after it free.
    const QColor StayColor = DrawnColor(Stay[8]);
    EXPECT_FALSE(SameColor(StayColor, Free));
    const auto Expected = [&](int Col) {
        return ShownOnSheet(*Sheet, Col, Row, Col <= Last ? StayColor : Free);
    };
    const auto Drawn = [&] {
        for (int Col = First; Col <= Last + 1; ++Col)
            if (!SameColor(J.SheetPixel(Col, Row), Expected(Col))) return false;
        return true;
    };
    // The sheet paints when the program is back in its loop.
    for (int Tries = 0; Tries < 100 && !Drawn(); ++Tries) J.Settle(20);
    for (int Col = First; Col <= Last + 1; ++Col) {
        const QColor Shown = J.SheetPixel(Col, Row);
        EXPECT_TRUE(SameColor(Shown, Expected(Col)))
            << "night " << Col - First + 1 << ": " << Shown.name().toStdString() << " instead of "
            << Expected(Col).name().toStdString();
    }
    EXPECT_EQ(Sheet->Cell(First, Row), QStringLiteral(" "));
    J.Shot(QStringLiteral("Step 3: the stay on the sheet, on to Guest Check In"));
}

}  // namespace quorvane::e2e
