// Translation: tables read from their text form, texts applied by component and property,
// messages by key, and one switch that changes every open window.

#include "platform/ui/translation.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <tuple>

#include "platform/os/exception.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"
#include "platform/ui/resources.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window.h"

namespace {

const char* const MainTable =
    "# the test window\n"
    "FormLog.Caption\tSoftware Log\tΑρχείο καταγραφής\n"
    "Button1.Caption\tShow Error Log\tΕμφάνιση σφαλμάτων\n"
    "Button1.Hint\tOpens the file\tΑνοίγει το αρχείο\n"
    "Label1.Caption\tBy User\tΑνά χρήστη\n"
    "AdvComboBox2.Items\tAll Types\\nSoftware Started\tΌλοι οι τύποι\\nΕκκίνηση\n"
    "ActionExit.Caption\tExit\tΈξοδος\n"
    "PageSheet.Caption\tBooking Sheet\tΠλάνο κρατήσεων\n"
    "Grid1.Cells[1,0]\tDate\tΗμερομηνία\n"
    "StatusBar1.Panels[2]\tReady\tΈτοιμο\n"
    "IDS_64\tBackup Reminder! \tΥπενθύμιση αντιγράφου! \n"
    "IDS_65\tPerform this action Now?\t\n"
    "IDS_66\tLine one\\nLine two\\ttab \\\\ end\n";

class TLogWindow : public TForm {
public:
    // The class name selects the installed table, and the object name matches the FormLog.Caption
    // key.
    TLogWindow() : TForm("TTestLogForm", "FormLog") {
        auto* Button = new QPushButton(this);
        Button->setObjectName("Button1");
        auto* Label = new QLabel(this);
        Label->setObjectName("Label1");
        Types = new QComboBox(this);
        Types->setObjectName("AdvComboBox2");
        // Two placeholder items, one for each line of the AdvComboBox2.Items entry.
        Types->addItems({"a", "b"});
        auto* Exit = new QAction(this);
        Exit->setObjectName("ActionExit");
        Pager = new TPager(this);
        // The page caption starts as a placeholder, so a translated caption proves the PageSheet
        // entry was applied.
        Pager->AddPage("PageSheet", "?");
        Grid = new TStringGrid(this);
        Grid->setObjectName("Grid1");
        Status = new TStatusBar(this);
        Status->setObjectName("StatusBar1");
        // Three panels so that Panels[2] exists.
        for (int I = 0; I < 3; ++I) Status->AddPanel({});
    }
    // Looks the name up among buttons, then labels, then actions; returns an empty string if none
    // matches.
    QString Text(const char* Name) const {
        if (auto* B = findChild<QPushButton*>(Name)) return B->text();
        if (auto* L = findChild<QLabel*>(Name)) return L->text();
        if (auto* A = findChild<QAction*>(Name)) return A->text();
        return {};
    }
    QComboBox* Types;
    TPager* Pager;
    TStringGrid* Grid;
    TStatusBar* Status;
};

struct TLanguageScope {
    // Puts the shared dispatcher back to English even when an expectation fails, so later tests
    // start in English.
    ~TLanguageScope() { TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish); }
};

void InstallTestTables() {
    // The table is installed once per test process, however many tests call this.
    static bool Done = false;
    if (Done) return;
    TTranslationTable::Install("TTestLogForm", TTranslationTable::Parse("test", MainTable));
    Done = true;
}

}  // namespace

TEST(Translation, TheSwitchChangesCaptionsAndMessagesOfEveryOpenWindow) {
    InstallTestTables();
    TLanguageScope Restore;
    TFormHolder<TLogWindow> First, Second;
    First.Create();
    Second.Create();
    TFormHolder<TProgressForm> Progress;
    Progress.Create();
    EXPECT_EQ(First->Caption(), "Software Log");
    EXPECT_EQ(First->Text("Button1"), "Show Error Log");
    // The number 64 is read as the key IDS_64.
    EXPECT_EQ(First->Message(64), "Backup Reminder! ");
    // The progress form's caption comes from its own table, not the test table.
    EXPECT_EQ(Progress->Caption(), "Creating Back up! Please Wait");

    // One switch updates every open form, including both log windows and the progress form.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    for (TLogWindow* Window : {First.Get(), Second.Get()}) {
        EXPECT_EQ(Window->Caption(), QString::fromUtf8("Αρχείο καταγραφής"));
        EXPECT_EQ(Window->Text("Button1"), QString::fromUtf8("Εμφάνιση σφαλμάτων"));
        EXPECT_EQ(Window->findChild<QPushButton*>("Button1")->toolTip(),
                  QString::fromUtf8("Ανοίγει το αρχείο"));
        EXPECT_EQ(Window->Text("Label1"), QString::fromUtf8("Ανά χρήστη"));
        EXPECT_EQ(Window->Text("ActionExit"), QString::fromUtf8("Έξοδος"));
        EXPECT_EQ(Window->Types->itemText(1), QString::fromUtf8("Εκκίνηση"));
        EXPECT_EQ(Window->Pager->Page(0)->Caption(), QString::fromUtf8("Πλάνο κρατήσεων"));
        EXPECT_EQ(Window->Grid->Cell(1, 0), QString::fromUtf8("Ημερομηνία"));
        EXPECT_EQ(Window->Status->PanelText(2), QString::fromUtf8("Έτοιμο"));
        EXPECT_EQ(Window->Message("IDS_64"), QString::fromUtf8("Υπενθύμιση αντιγράφου! "));
        // IDS_65 has an empty Greek text, so the English one is shown.
        EXPECT_EQ(Window->Message(65), "Perform this action Now?");  // no Greek: English
    }
    EXPECT_EQ(Progress->Caption(),
              QString::fromUtf8("Δημιουργία αντιγράφου ασφαλείας! Παρακαλώ περιμένετε"));

    // A window created after the switch comes up in the active language.
    TFormHolder<TLogWindow> Third;
    // Created after the switch, so it starts in Greek without another call.
    Third.Create();
    EXPECT_EQ(Third->Text("Label1"), QString::fromUtf8("Ανά χρήστη"));

    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    EXPECT_EQ(Second->Text("Label1"), "By User");
    // Switching back restores every combo item from the English field of the Items entry.
    EXPECT_EQ(Second->Types->itemText(0), "All Types");
    First.Free();
    Second.Free();
    Third.Free();
    Progress.Free();
}

TEST(Translation, MessagesKeepTheirEscapesAndUnknownKeysReadAsTheKey) {
    InstallTestTables();
    TLogWindow Window;
    EXPECT_EQ(Window.Message(66), "Line one\nLine two\ttab \\ end");
    // A key that is not in the table comes back as its own key name.
    EXPECT_EQ(Window.Message(9999), "IDS_9999");
    // An unknown language number falls back to English, as the next line checks.
    TLanguageDispatcher::Instance().SetActiveLanguage(7);  // anything else is English
    EXPECT_EQ(TLanguageDispatcher::Instance().ActiveLanguage(), lnEnglish);
}

TEST(Translation, MalformedLinesNameTheirLine) {
    struct {
        const char* Text;
        const char* Message;
    } Cases[] = {
        {"Button1.Caption\tA\tB\tC\n", "t line 1: expected a key, an English and a Greek text"},
        {"# ok\n\nButton1\tA\tB\n",
         "t line 3: the key is neither IDS_<n> nor <component>.<property>"},
        {"IDS_1\tA\nIDS_1\tB\n", "t line 2: duplicate key"},
        {"NoTab\n", "t line 1: expected a key, an English and a Greek text"},
    };
    for (const auto& Case : Cases) {
        try {
            TTranslationTable::Parse("t", QString::fromUtf8(Case.Text));
            // Reached only if Parse accepted a malformed table.
            ADD_FAILURE() << Case.Text;
        } catch (const EConvertError& Error) {
            EXPECT_EQ(Error.Message(), Case.Message);
        }
    }
}

// A window docked inside another (the reports window in the main window) keeps its own texts:
// the outer window's table names only its own controls, even where a name is the same.
TEST(Translation, AWindowDockedInAnotherKeepsItsOwnTexts) {
    TLanguageScope Restore;
    // Each table is installed under the class name that the TTranslator below names.
    TTranslationTable::Install(
        "TOuterDock",
        TTranslationTable::Parse("o", QString::fromUtf8("Button1.Caption\tSplit\tΔιαχωρισμός\n")));
    TTranslationTable::Install(
        "TInnerDock",
        TTranslationTable::Parse("i", QString::fromUtf8("Button1.Caption\tExport\tΕξαγωγή\n")));
    // The docked window comes first among the outer window's children, its button nearer the
    // top than the outer window's own button of the same name.
    QWidget Outer;
    // The inner button sits two levels below Outer and the outer button three, with the inner one
    // under the first child.
    auto* Inner = new QWidget(&Outer);
    auto* InnerButton = new QPushButton(Inner);
    InnerButton->setObjectName("Button1");
    auto* Bar = new QWidget(&Outer);
    auto* OuterButton = new QPushButton(new QWidget(Bar));
    OuterButton->setObjectName("Button1");
    // Each translator is bound to its own widget and table, and only the outer one sees the
    // same-named inner button in its subtree.
    TTranslator OuterTexts(&Outer, "TOuterDock");
    TTranslator InnerTexts(Inner, "TInnerDock");
    // Greek and then English, so both directions of the switch are checked.
    for (const auto& [Language, Split, Export] : {std::tuple{lnGreek, "Διαχωρισμός", "Εξαγωγή"},
                                                  std::tuple{lnEnglish, "Split", "Export"}}) {
        TLanguageDispatcher::Instance().SetActiveLanguage(Language);
        EXPECT_EQ(OuterButton->text(), QString::fromUtf8(Split));
        EXPECT_EQ(InnerButton->text(), QString::fromUtf8(Export));
    }
}

TEST(Translation, EveryShippedTableReads) {
    // Runs first so that the iteration over ":/translations" sees the built-in resources.
    InitUiResources();
    int Files = 0;
    for (QDirIterator It(":/translations", QDirIterator::Subdirectories); It.hasNext();) {
        const QString Path = It.next();
        // Only files ending in .lang are tables; other resources under the folder are skipped.
        if (!Path.endsWith(".lang")) continue;
        QFile File(Path);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        EXPECT_NO_THROW(TTranslationTable::Parse(Path, QString::fromUtf8(File.readAll())))
            << Path.toStdString();
        ++Files;
    }
    // At least one table must be found, so the test cannot pass by reading nothing.
    EXPECT_GE(Files, 1);
}

TEST(Translation, GreekAlsoSwitchesQtsOwnButtonsAndDialogs) {
    TLanguageScope Restore;
    // A new message box is built for each call, so the button texts reflect the language active at
    // that moment.
    auto ButtonTexts = [] {
        QMessageBox Box;
        Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return QStringList{Box.button(QMessageBox::Yes)->text(),
                           Box.button(QMessageBox::No)->text(),
                           Box.button(QMessageBox::Cancel)->text()};
    };
    auto FileNameLabel = [] {
        QFileDialog Files;
        // The non-native dialog is built from Qt's own widgets, so its file name label can be
        // found by object name.
        Files.setOption(QFileDialog::DontUseNativeDialog);
        auto* Label = Files.findChild<QLabel*>("fileNameLabel");
        // Returns an empty string if the label is not found, which makes the expectation fail
        // instead of crashing.
        return Label ? Label->text() : QString();
    };
    EXPECT_EQ(ButtonTexts(), (QStringList{"&Yes", "&No", "Cancel"}));
    EXPECT_EQ(FileNameLabel(), "File &name:");

    // The Greek switch also loads Greek texts for Qt's own contexts, seen through message box
    // buttons, file dialog labels and QCoreApplication::translate.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    EXPECT_EQ(ButtonTexts(), (QStringList{QString::fromUtf8("&Ναι"), QString::fromUtf8("Ό&χι"),
                                          QString::fromUtf8("Άκυρο")}));
    EXPECT_EQ(FileNameLabel(), QString::fromUtf8("Όνο&μα αρχείου:"));
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QString::fromUtf8("Εκτύπωση"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog",
                                          "%1 already exists.\nDo you want to replace it?"),
              QString::fromUtf8("Το %1 υπάρχει ήδη.\nΝα αντικατασταθεί;"));

    // Switching back removes those texts, and Qt's untranslated English returns.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    EXPECT_EQ(ButtonTexts(), (QStringList{"&Yes", "&No", "Cancel"}));
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), "Print");
}
