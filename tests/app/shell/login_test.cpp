// Signing in and out on the login page, and the scrambler of stored passwords.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTest>

#include "app/hotel/program_settings.h"
#include "platform/ui/pagers.h"
#include "platform/ui/status_bar.h"
#include "program_test_support.h"

namespace {

// The program on its login page, with the user "maria" (password "Καλημέρα 1", rights
// "1011") beside the demo's "admin" (no password).
class TLoginTest : public TStartedProgramTest {
protected:
    void SetUp() override {
        // A user is added whose password is stored through EncryptStr with the default key.
        // UseSecurity keeps the program on its login page. The hook counts service windows instead
        // of opening them.
        Start();
        Sql("INSERT INTO Settings_Users (UserName, [Password], Permissions) VALUES "
            "('maria', :p, '1011')",
            {{"p", TFormMain::EncryptStr("Καλημέρα 1", DefaultPasswordKey)}});
        Setting("Screen.UseSecurity", "True");
        Show();
        MainWindowHooks.ShowServiceWindow = [this] { ++ServiceWindows; };
    }

    void Login(const QString& User, const QString& Password) {
        Main->AdvComboBox1->setCurrentText(User);
        Main->LabeledEdit2->setText(Password);
        // As the user clicks: an error goes to the application-wide handler.
        QTest::mouseClick(Main->AdvGlowButton3, Qt::LeftButton);
    }
    // Signed in means the booking sheet is the active page.
    bool SignedIn() const { return Main->AdvOfficePager1->ActivePageIndex() == pgBookingSheet; }
    // A refusal leaves the login page active, no user set, the password box cleared and the
    // warning label shown.
    void ExpectRefused() {
        EXPECT_FALSE(SignedIn());
        EXPECT_TRUE(CurrentUser.isEmpty());
        EXPECT_TRUE(Main->LabeledEdit2->text().isEmpty());
        EXPECT_FALSE(Main->Label11->isHidden());
    }

    int ServiceWindows = 0;
};

TEST_F(TLoginTest, TheRightPasswordShowsTheWorkingPages) {
    Login("maria", "Καλημέρα 1");
    EXPECT_EQ(CurrentUser, "maria");
    EXPECT_EQ(UserPermissions, "1011");
    TPager& Pager = *Main->AdvOfficePager1;
    EXPECT_EQ(Pager.ActivePageIndex(), pgBookingSheet);
    // The tabs are 80 high once signed in, and 0 after a sign-out.
    EXPECT_EQ(Pager.TabHeight(), 80);
    for (TMainPage Page : {pgBookingSheet, pgArrivals, pgDepartures, pgReports, pgCustomers,
                           pgHousekeeping, pgCalendarView})
        EXPECT_TRUE(Pager.TabVisible(Page)) << Page;
    for (TMainPage Page : {pgHome, pgIn, pgGlobal, pgInfoCenter, pgLayoutView})
        EXPECT_FALSE(Pager.TabVisible(Page)) << Page;
    EXPECT_TRUE(Main->MainToolBarPager->isVisible());
    EXPECT_TRUE(Main->AdvOfficeStatusBar1->isVisible());
    EXPECT_TRUE(Main->Label11->isHidden());
    EXPECT_TRUE(Main->LabeledEdit2->text().isEmpty());
    // The user box is emptied as well as the password box.
    EXPECT_EQ(Main->AdvComboBox1->currentIndex(), -1);
    // Exactly one log row is written, naming the user who signed in.
    EXPECT_EQ(LogRows(), QStringList{"Software Started||maria"});
}

// After a sign-in (on a program that came up on its login page, and again after a sign-out)
// the working pages' tabs are laid out whole and a click on one shows its page.
TEST_F(TLoginTest, TheTabsShownAtSignInCanBeClicked) {
    TPager& Pager = *Main->AdvOfficePager1;
    for (int Round = 1; Round <= 2; ++Round) {
        SCOPED_TRACE(Round == 1 ? "first sign-in" : "after a sign-out");
        Login("maria", "Καλημέρα 1");
        ASSERT_TRUE(SignedIn());
        QTabBar* Tabs = Pager.TabBar();
        ASSERT_TRUE(Tabs->isVisible());
        EXPECT_EQ(Tabs->height(), 80);
        for (TMainPage Page : {pgBookingSheet, pgArrivals, pgReports, pgCalendarView}) {
            const QRect Tab = Tabs->tabRect(Page);
            EXPECT_EQ(Tab.height(), 80) << Page;
            // Each tab is at least as wide as its text, so no label is cut.
            EXPECT_GE(Tab.width(), Tabs->fontMetrics().horizontalAdvance(Tabs->tabText(Page)))
                << Page;
        }
        QTest::mouseClick(Tabs, Qt::LeftButton, {}, Tabs->tabRect(pgReports).center());
        EXPECT_EQ(Pager.ActivePageIndex(), pgReports);
        // Signing out ends each round, so the second round starts again from the login page.
        Main->SignOut1->trigger();
    }
}

TEST_F(TLoginTest, EnterInThePasswordBoxLogsIn) {
    Main->AdvComboBox1->setCurrentText("admin");
    // Return in the password box acts like the button. Admin has no password, so the empty box
    // signs in.
    QTest::keyClick(Main->LabeledEdit2, Qt::Key_Return);
    EXPECT_EQ(CurrentUser, "admin");
}

TEST_F(TLoginTest, AWrongPasswordClearsTheBoxAndSaysSo) {
    // The right password without its last two characters.
    Login("maria", "Καλημέρα");
    ExpectRefused();
    EXPECT_EQ(Main->Label11->text(), "Wrong Password!");
}

// A name with no row never signs in, whatever the password; the name is bound, never part of
// the statement's text.
TEST_F(TLoginTest, NamesWithoutARowAreRefused) {
    // The list holds a name with no row, two quote-laden names and the added user's name in other
    // case with a trailing space. The last is refused too, so the lookup is exact.
    const QString Names[] = {"nobody", "a\" OR \"1\"=\"1", "maria\"--", "MARIA "};
    for (const QString& Name : Names) {
        SCOPED_TRACE(Name.toStdString());
        Login(Name, "");
        ExpectRefused();
        Login(Name, "Καλημέρα 1");
        ExpectRefused();
    }
    // Every press wrote its row, with nobody signed in.
    EXPECT_EQ(LogRows(), QStringList(8, "Software Started||"));
}

TEST_F(TLoginTest, AnEmptyNameSignsNobodyIn) {
    Login("", "");
    EXPECT_FALSE(SignedIn());
    EXPECT_TRUE(CurrentUser.isEmpty());
    EXPECT_EQ(LogRows(), QStringList{"Software Started||"});
}

TEST_F(TLoginTest, SignOutShowsTheLoginPageWithNobodyAndNoRights) {
    Login("maria", "Καλημέρα 1");
    Main->SignOut1->trigger();
    TPager& Pager = *Main->AdvOfficePager1;
    // Sign-out returns to the login page with tab height 0, every tab hidden, no toolbar or status
    // bar and no rights. The log still holds only the sign-in row, so signing out writes none.
    EXPECT_EQ(Pager.ActivePageIndex(), pgIn);
    EXPECT_EQ(Pager.TabHeight(), 0);
    for (int Page = 0; Page < Pager.PageCount(); ++Page) EXPECT_FALSE(Pager.TabVisible(Page));
    EXPECT_FALSE(Main->MainToolBarPager->isVisible());
    EXPECT_FALSE(Main->AdvOfficeStatusBar1->isVisible());
    EXPECT_TRUE(CurrentUser.isEmpty());
    EXPECT_TRUE(UserPermissions.isEmpty());
    EXPECT_EQ(LogRows(), QStringList{"Software Started||maria"});
}

TEST_F(TLoginTest, ANewSignInShowsTheViewsAgain) {
    const QString Plan = Root + "/plan.png";
    QFile(Plan).open(QIODevice::WriteOnly);
    Setting("Markers.Path", Plan);
    // Sign in, go back to the login page and sign in again; the calendar and layout tabs must both
    // show after the second sign-in.
    Login("admin", "");
    Main->ShowLoginPage();
    Login("admin", "");
    EXPECT_TRUE(Main->AdvOfficePager1->TabVisible(pgCalendarView));
    EXPECT_TRUE(Main->AdvOfficePager1->TabVisible(pgLayoutView));
}

TEST_F(TLoginTest, AStoredPasswordThatIsNotHexadecimalIsAConversionError) {
    // A stored value that is not hexadecimal makes the decoding throw, and the application-wide
    // handler shows the conversion error. The pair reported is the first one, XY. Nobody signs in,
    // and the log row names no user.
    Sql("UPDATE Settings_Users SET [Password] = 'XYZ1' WHERE UserName = 'maria'");
    Login("maria", "XYZ1");
    EXPECT_FALSE(SignedIn());
    EXPECT_TRUE(CurrentUser.isEmpty());
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_EQ(Messages().back(), ShownError("'$XY' is not a valid integer value."));
    EXPECT_EQ(LogRows(), QStringList{"Software Started||"});
}

TEST_F(TLoginTest, WithoutAServiceCodeNoPasswordOpensTheServiceWindow) {
    // With no service code set, neither an empty password, a word nor a lone "$" opens the service
    // window.
    for (const QString& Password : {QString(), QString("service"), QString("$")}) {
        Login("admin", Password);
        Main->ShowLoginPage();
    }
    EXPECT_EQ(ServiceWindows, 0);
}

TEST_F(TLoginTest, TheServiceCodeOpensTheServiceWindowAndTheLoginGoesOn) {
    SetServiceCode("q7-Service");
    // The settings file keeps a hash of the code, never the code itself, and the hash contains a
    // '$'.
    const QString Stored =
        QSettings(SettingsFilePath(), QSettings::IniFormat).value("SERVICE/CodeHash").toString();
    EXPECT_FALSE(Stored.contains("q7-Service"));
    EXPECT_TRUE(Stored.contains('$'));
    // The code opens nothing for another user, and nothing with one letter's case changed. Only
    // the exact code entered for admin opens the window.
    Login("maria", "q7-Service");  // only for "admin"
    EXPECT_EQ(ServiceWindows, 0);
    Login("admin", "q7-service");
    EXPECT_EQ(ServiceWindows, 0);
    Login("admin", "q7-Service");
    EXPECT_EQ(ServiceWindows, 1);
    // The login went on: admin's password is empty, so this one is wrong.
    ExpectRefused();
    // Three presses, three log rows.
    EXPECT_EQ(LogRows().size(), 3);
}

// The banner is drawn at the size it is shown at, never a small picture stretched (blurred).
TEST_F(TLoginTest, TheBannerIsDrawnAtItsShownSize) {
    Main->showNormal();
    for (const QSize Size : {QSize(1920, 1080), QSize(1024, 700)}) {
        Main->resize(Size);
        QCoreApplication::processEvents();
        EXPECT_FALSE(Main->Image2->hasScaledContents());
        // The pixmap's device-independent size equals the label's size at each window size, so it
        // is drawn for that size rather than scaled.
        EXPECT_EQ(Main->Image2->pixmap().deviceIndependentSize().toSize(), Main->Image2->size());
    }
}

TEST_F(TLoginTest, TheLoginPageIsLaidOutAroundTheWindowsMiddle) {
    Main->showNormal();
    Main->resize(1300, 900);
    QCoreApplication::processEvents();
    // X is half the width left beside Image1, rounded. For example, an Image1 500 wide in the
    // 1300-wide window gives 400.
    const int X = static_cast<int>(std::lround((1300 - Main->Image1->width()) / 2.0));
    EXPECT_EQ(Main->Image2->height(),
              static_cast<int>(std::lround((900 - Main->Panel2->height()) / 2.0)) - 50);
    EXPECT_EQ(Main->Image1->x(), X - 250);
    EXPECT_EQ(Main->AdvComboBox1->x(), X);
    EXPECT_EQ(Main->LabeledEdit2->x(), X);
    EXPECT_EQ(Main->AdvGlowButton3->x(), X + 100);
    // The second button sits 100 + 20 past X plus its own width.
    EXPECT_EQ(Main->AdvGlowButton4->x(), Main->AdvGlowButton4->width() + X + 100 + 20);
    EXPECT_EQ(Main->Label6->x(), X - Main->Label6->width() - 5);
    EXPECT_EQ(Main->Label11->x(), X);
    EXPECT_EQ(Main->LabeledEdit2->echoMode(), QLineEdit::Password);
}

// ---- The scrambler ----

TEST(PasswordScrambler, EveryTextUnscramblesBack) {
    struct TCase {
        QString Text;
        uint16_t Key;
        int Digits;  // hexadecimal digits of the scrambled text
    };
    // Two hex digits per UTF-8 byte. "é" is 2 bytes, so 4 digits. "€" is 3, so 6, and the emoji is
    // 4, so 8. The Greek text is 8 two-byte letters plus a space and a digit, 18 bytes, so 36.
    const TCase Cases[] = {
        {"", 61370, 0},        {"a", 61370, 2},  {"é", 61370, 4},
        {"€", 61370, 6},       {"admin", 0, 10}, {"Καλημέρα 1", 65535, 36},
        {"p@ss w0rd!", 1, 20}, {"😀", 4660, 8},   {QString(100, 'x'), 61370, 200},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text.toStdString());
        const QString Scrambled = TFormMain::EncryptStr(Case.Text, Case.Key);
        EXPECT_EQ(Scrambled.size(), Case.Digits);
        // The output is upper-case hexadecimal, but decoding also accepts lower case.
        EXPECT_EQ(Scrambled, Scrambled.toUpper());
        EXPECT_EQ(TFormMain::DecryptStr(Scrambled, Case.Key), Case.Text);
        EXPECT_EQ(TFormMain::DecryptStr(Scrambled.toLower(), Case.Key), Case.Text);
        // An odd last character is left out.
        EXPECT_EQ(TFormMain::DecryptStr(Scrambled + "7", Case.Key), Case.Text);
    }
}

TEST(PasswordScrambler, TheKeyAndEveryEarlierByteChangeTheResult) {
    // Changing the key by one changes the result. "aa" and "ba" differ after their first pair, so
    // each byte depends on the bytes before it. A wrong key does not give the text back.
    EXPECT_NE(TFormMain::EncryptStr("secret", 61370), TFormMain::EncryptStr("secret", 61371));
    EXPECT_NE(TFormMain::EncryptStr("aa", 61370).mid(2), TFormMain::EncryptStr("ba", 61370).mid(2));
    EXPECT_NE(TFormMain::DecryptStr(TFormMain::EncryptStr("secret", 61370), 1), "secret");
}

TEST(PasswordScrambler, TextThatIsNotHexadecimalPairsIsAConversionError) {
    // Each text fails as hexadecimal pairs: letters past F, a sign, a space, or a non-ASCII
    // character.
    for (const char* Text : {"XYZ1", "0G", "+1", " 1", "é1"}) {
        SCOPED_TRACE(Text);
        EXPECT_THROW(TFormMain::DecryptStr(QString::fromUtf8(Text), 61370), EConvertError);
    }
}

}  // namespace
