// The about window: the machine's facts read from fake system files, the memory's megabytes,
// and the window's showing and closing from the main window's menu.

#include "app/backoffice/about_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "gui_test_support.h"
#include "platform/os/format.h"
#include "temp_dir.h"
#include "tests/app/shell/program_test_support.h"

namespace {

// A root folder holding the system files the window reads.
class TFakeSystem {
public:
    // The first processor block carries the model name and a fractional speed, and the second
    // block's name and speed must not be the ones shown.
    TFakeSystem() {
        File("proc/cpuinfo",
             "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) "
             "i7-9700 CPU @ 3.00GHz\ncpu MHz\t\t: 2999.998\n\nprocessor\t: 1\nmodel name\t: "
             "Other\ncpu MHz\t\t: 800.000\n");
        File("etc/os-release",
             "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
             "(bookworm)\"\nID=debian\n");
        File("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
        // Written before the link below, because it also makes the proc/self folder that the exe
        // link is created in; 47546573 / 1024 truncates to 46432 kB.
        Status(47546573 / 1024);
        QDir().mkpath(Root + "/opt/quorvane/bin");
        File("opt/quorvane/bin/quorvane", "");
        // The fake exe link points at the program file, so the install folder is taken from the
        // link target's folder.
        QFile::link(Root + "/opt/quorvane/bin/quorvane", Root + "/proc/self/exe");
    }
    void File(const QString& Path, const QByteArray& Contents) {
        // Parent folders are made first, so a Path of any depth can be written.
        QDir().mkpath(QFileInfo(Root + '/' + Path).absolutePath());
        QFile Out(Root + '/' + Path);
        // A failed open stops only this helper, since a fatal gtest assertion returns from the
        // function it is in, not from the test.
        ASSERT_TRUE(Out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Out.write(Contents);
    }
    void Status(int64_t Kilobytes) {
        // VmPeak sits beside VmRSS with another value, so only the VmRSS figure must be read as
        // the resident size.
        File("proc/self/status", "Name:\tquorvane\nVmPeak:\t  999999 kB\nVmRSS:\t  " +
                                     QByteArray::number(static_cast<qlonglong>(Kilobytes)) +
                                     " kB\nThreads:\t1\n");
    }
    // Lets a test take a file away to reach the paths for missing facts.
    void Remove(const QString& Path) { QFile::remove(Root + '/' + Path); }

    TTempDir Dir;
    // Declared after Dir, so Dir is built and has its path by the time Root is initialised.
    const QString Root = QString::fromStdString(Dir.Path());
};

TEST(AboutFacts, MegabytesShowAtMostTwoDecimalsWithTheProgramsSeparator) {
    TFormatSettingsScope Keep;
    FormatSettings().DecimalSeparator = ',';
    struct TCase {
        int64_t Bytes;
        const char* Shown;
    };
    // 47546573 / 1048576 is 45.343..., shown with two decimals as 45,34; 1048576 + 10486 gives
    // 1.0100... as 1,01, while 1048576 + 5000 gives 1.0047..., whose two decimals are zeros and
    // are dropped, leaving 1 MB; 1.5 shows as 1,5 without a trailing zero.
    const TCase Cases[] = {{52428800, "50 MB"},
                           {47546573, "45,34 MB"},
                           {1048576 * 3 / 2, "1,5 MB"},
                           {1048576 + 10486, "1,01 MB"},
                           {1048576 + 5000, "1 MB"},
                           {524288, "0,5 MB"},
                           {0, "0 MB"}};
    // The byte count is added to a failure's message to name the case.
    for (const TCase& Case : Cases) EXPECT_EQ(MegabytesText(Case.Bytes), Case.Shown) << Case.Bytes;
    // The same value with the other separator shows that the separator is read on each call.
    FormatSettings().DecimalSeparator = '.';
    EXPECT_EQ(MegabytesText(47546573), "45.34 MB");
}

TEST(AboutFacts, TheMachinesFactsComeFromTheSystemFiles) {
    TFakeSystem System;
    EXPECT_EQ(InstallFolderUnder(System.Root), System.Root + "/opt/quorvane/bin");
    const TProcessorFacts Processor = ProcessorUnder(System.Root);
    EXPECT_EQ(Processor.Name, "Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz");
    // 2999.998 shows as 2999, so the fraction is dropped rather than rounded up to 3000.
    EXPECT_EQ(Processor.Speed, "2999 MHz");
    // The pretty name from the release file and the kernel release are joined with one space.
    EXPECT_EQ(OperatingSystemUnder(System.Root), "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64");
    // The VmRSS kB figure times 1024: 46432 * 1024 = 47546368 bytes, not the 47546573 that the kB
    // figure was made from.
    EXPECT_EQ(ResidentBytesUnder(System.Root), std::optional<int64_t>(47546573 / 1024 * 1024));
}

TEST(AboutFacts, MissingFactsLeaveTheProcessorEmptyAndTheSystemUnknown) {
    TFakeSystem System;
    // A block with a speed but no model name gives neither a name nor a speed.
    System.File("proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 2999.998\n");
    EXPECT_EQ(ProcessorUnder(System.Root).Name, "");
    EXPECT_EQ(ProcessorUnder(System.Root).Speed, "");
    System.Remove("proc/cpuinfo");
    EXPECT_EQ(ProcessorUnder(System.Root).Name, "");
    System.Remove("etc/os-release");
    EXPECT_EQ(OperatingSystemUnder(System.Root), "?");
    // A release file without a pretty name also gives the unknown mark, even though the kernel
    // release file is still there.
    System.File("etc/os-release", "NAME=Debian\n");
    EXPECT_EQ(OperatingSystemUnder(System.Root), "?");
    System.Remove("proc/self/status");
    EXPECT_EQ(ResidentBytesUnder(System.Root), std::nullopt);
    // A VmRSS value that is not all digits gives no size at all.
    System.File("proc/self/status", "VmRSS:\t  12x kB\n");
    EXPECT_EQ(ResidentBytesUnder(System.Root), std::nullopt);
    // A root with no exe link under it gives an empty folder.
    EXPECT_EQ(InstallFolderUnder(System.Root + "/nothing"), "");
}

// The real system answers too: this program's own folder and some memory.
TEST(AboutFacts, TheRunningSystemGivesTheProgramsFolderAndMemory) {
    // With the real root, the exe link names this test program, so its folder is the application's
    // folder.
    EXPECT_EQ(InstallFolderUnder("/"), QCoreApplication::applicationDirPath());
    ASSERT_TRUE(ResidentBytesUnder("/").has_value());
    EXPECT_GT(*ResidentBytesUnder("/"), 0);
}

class TAboutWindowTest : public TStartedProgramTest {
protected:
    void SetUp() override { StartAndShow(); }
    ~TAboutWindowTest() override { About.Free(); }

    // A member, so it is built before SetUp runs and every test of the fixture starts with the
    // fake files in place.
    TFakeSystem System;
};

TEST_F(TAboutWindowTest, TheMenuShowsTheFactsWithTheMainWindowDisabledUntilOk) {
    TFormatSettingsScope Keep;
    FormatSettings().DecimalSeparator = ',';
    // Created and pointed at the fake root before the menu click, so the click shows this same
    // window rather than one that reads the real system.
    TAbout& Window = About.Create();
    Window.SystemRoot = System.Root;
    Main->AboutQuorvane1Click();
    ASSERT_EQ(About.Get(), &Window);
    EXPECT_TRUE(Window.isVisible());
    // The main window stays disabled while the about window is up.
    EXPECT_FALSE(Main->isEnabled());
    EXPECT_EQ(Window.Caption(), "About");
    EXPECT_EQ(Window.TitleLabel->text(), "Quorvane | HOTEL " QUORVANE_VERSION);
    EXPECT_EQ(Window.InstallFolderLabel->text(), System.Root + "/opt/quorvane/bin");
    EXPECT_EQ(Window.CpuLabel->text(), "Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz");
    EXPECT_EQ(Window.SpeedLabel->text(), "2999 MHz");
    EXPECT_EQ(Window.OsLabel->text(), "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64");
    // The resident bytes 47546368 divide to 45.34 MB, shown with the comma set above.
    EXPECT_EQ(Window.MemoryLabel->text(), "45,34 MB");
    Window.OkButton->click();
    // The OK click leaves the window for deferred deletion; running those events now lets the test
    // see it freed and the main window enabled again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(About.Assigned());
    EXPECT_TRUE(Main->isEnabled());
}

TEST_F(TAboutWindowTest, AMachineWithoutProcessorOrSystemNameStillOpens) {
    System.File("proc/cpuinfo", "processor\t: 0\n");
    System.Remove("etc/os-release");
    System.Status(51200);
    TAbout& Window = About.Create();
    Window.SystemRoot = System.Root;
    // ShowFor opens the window directly, without the menu.
    Window.ShowFor(Main);
    EXPECT_TRUE(Window.isVisible());
    EXPECT_EQ(Window.CpuLabel->text(), "");
    EXPECT_EQ(Window.SpeedLabel->text(), "");
    EXPECT_EQ(Window.OsLabel->text(), "?");
    // 51200 kB is 52428800 bytes, exactly 50 MB, so no decimals show.
    EXPECT_EQ(Window.MemoryLabel->text(), "50 MB");
}

TEST_F(TAboutWindowTest, GreekCaptions) {
    TAbout& Window = About.Create();
    // The language changes after the window exists, so its captions must follow while it is open.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    EXPECT_EQ(Window.Caption(), "Πληροφορίες");
    EXPECT_EQ(Window.MemoryCaption->text(), "Μνήμη:");
    EXPECT_EQ(Window.OkButton->text(), "Εντάξει");
    EXPECT_EQ(Window.HotelLabel->text(), "➽ HOTEL");
}

}  // namespace
