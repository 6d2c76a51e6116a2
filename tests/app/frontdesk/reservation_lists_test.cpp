// The lists around the reservation dialog: the booking sources (a new one typed into the grid
// reaches the dialog's source box at its next opening), the requirements (a selection replaces
// the stay's text), the question before a row is deleted, and the guest documents folders.

#include "app/frontdesk/reservation_lists.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <climits>

#include "platform/ui/db_controls.h"
#include "platform/ui/grid.h"
#include "reservation_test_support.h"

namespace {

// Fixture for the list windows opened from the reservation dialog. SetUp creates the requirements
// and documents windows itself. The booking source window exists only once the dialog's source
// button creates it. The destructor frees all three, so each test starts with fresh windows.
class TReservationListsTest : public TReservationTest {
protected:
    void SetUp() override {
        TReservationTest::SetUp();
        Requirements = &ReservationRequirements.Create();
        Documents = &DocumentsForm.Create();
        // The dialog's list buttons open these windows only after this wiring, so every click on
        // SpeedButton4, SpeedButton10 or AddEditDocuments1 below depends on it.
        ConnectReservationLists(*Dialog);
        // The tests expect "Direct" as well, which the table already holds, so this makes two
        // sources.
        Sql("INSERT INTO GuestReservations_Source (Source) VALUES ('Web')");
        // The texts are inserted out of alphabetical order; the grid lists them sorted, as the
        // first test checks.
        for (const char* Text : {"Sea view", "Baby cot", "Late arrival"})
            Sql("INSERT INTO Reservation_ReservationRequirements (ReservationRequirements) "
                "VALUES (:t)",
                {{"t", Text}});
    }
    ~TReservationListsTest() override {
        // BookingSourceForm is freed here too because a test may have opened it through the
        // dialog.
        BookingSourceForm.Free();
        ReservationRequirements.Free();
        DocumentsForm.Free();
    }

    // Opens a stay of guest G1 in the dialog.
    int OpenStay(const std::vector<std::pair<std::string, std::string>>& More = {}) {
        // Books room 12 for two nights from the 3rd of December; More sets extra stay columns.
        // EXPECT is used rather than ASSERT because gtest's fatal assertions need a function
        // returning void.
        const int Stay = AddStay(Room12, "12", Day(2026, 12, 3), 2, More);
        EXPECT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        return Stay;
    }
    // The texts of a list grid, top down.
    static QStringList Rows(TDBGrid& Grid) {
        // Requests rows 0 to INT_MAX so every stored row is loaded before the cells are read, not
        // only those fetched so far.
        Grid.LoadRows(0, INT_MAX);
        QStringList Texts;
        // Starts below the fixed header rows and reads column 0, the text the list shows.
        for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row) Texts << Grid.Cell(0, Row);
        return Texts;
    }
    // Clicks the grid's row showing Text.
    static void ClickRow(TDBGrid& Grid, const QString& Text) {
        // indexOf gives -1 for a missing text, so Row ends one above the first data row and the
        // check below fails with the text in its message. For example, FixedRows 1 and no match
        // give Row 0.
        const int Row = Rows(Grid).indexOf(Text) + Grid.FixedRows();
        ASSERT_GE(Row, Grid.FixedRows()) << Text.toStdString();
        // Clicks the cell's centre in viewport coordinates so the grid's own mouse handling moves
        // its current row, as a user's click would.
        QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, Row).center());
    }
    // Returns the dialog's source combo box items in the order shown.
    QStringList SourceBox() {
        QStringList Items;
        for (int i = 0; i < Dialog->AdvDBComboBox1->count(); ++i)
            Items << Dialog->AdvDBComboBox1->itemText(i);
        return Items;
    }
    // Column and Table are pasted into the SQL text, so only fixed names are passed. Sorting by
    // the column makes the result independent of insertion order. The shared query is closed
    // afterwards so other code can reuse it.
    QStringList Stored(const char* Column, const char* Table) {
        OpenSQL(*Data->SKNUniversal4,
                std::string("SELECT ") + Column + " FROM " + Table + " ORDER BY " + Column);
        QStringList Texts;
        for (Data->SKNUniversal4->First(); !Data->SKNUniversal4->Eof(); Data->SKNUniversal4->Next())
            Texts << Q(Data->SKNUniversal4->Fields()[0]->AsString());
        Data->SKNUniversal4->Close();
        return Texts;
    }
    // Windows deleted later are destroyed only when DeferredDelete events are delivered. Sending
    // them here lets a test see that a closed window is gone.
    static void FreeClosedWindows() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TReservationRequirements* Requirements = nullptr;
    TDocumentsForm* Documents = nullptr;
};

// Picking a row and pressing Button19 puts its text into the open stay, replacing what was there.
// The list runs with the dialog disabled, and its query is closed once the window goes.
TEST_F(TReservationListsTest, SelectingARequirementReplacesTheStaysText) {
    const int Stay = OpenStay({{"Requirements", "Quiet room"}});
    ASSERT_EQ(Dialog->DBEdit8->text(), "Quiet room");
    Dialog->SpeedButton10->click();
    ASSERT_TRUE(Requirements->isVisible());
    EXPECT_FALSE(Dialog->isEnabled());
    EXPECT_EQ(Rows(*Requirements->DBGrid1), (QStringList{"Baby cot", "Late arrival", "Sea view"}));
    ClickRow(*Requirements->DBGrid1, "Sea view");
    Requirements->Button19->click();
    EXPECT_FALSE(Requirements->isVisible());
    EXPECT_TRUE(Dialog->isEnabled());
    EXPECT_EQ(Dialog->DBEdit8->text(), "Sea view");
    EXPECT_EQ(Field("Requirements"), "Sea view");
    EXPECT_FALSE(Requirements->SKNReservationRequirements->Active());

    // "Cancel" and Esc take nothing.
    Dialog->SpeedButton10->click();
    ClickRow(*Requirements->DBGrid1, "Baby cot");
    // Button12 is the list's cancel: the row just clicked is not taken.
    Requirements->Button12->click();
    EXPECT_FALSE(Requirements->isVisible());
    Dialog->SpeedButton10->click();
    ClickRow(*Requirements->DBGrid1, "Baby cot");
    // Esc is sent to the grid holding the selection, as a user working in the list would press it.
    QTest::keyClick(Requirements->DBGrid1, Qt::Key_Escape);
    EXPECT_FALSE(Requirements->isVisible());
    // Only the dialog's record changed: the stay keeps "Sea view" there, while the table row holds
    // "Quiet room" until the dialog saves.
    EXPECT_EQ(Field("Requirements"), "Sea view");
    // Nothing is stored before the dialog saves.
    EXPECT_EQ(Value("SELECT Requirements FROM GuestReservations WHERE ID = :id", {{"id", Stay}}),
              "Quiet room");
}

TEST_F(TReservationListsTest, ANewSourceReachesTheDialogAtItsNextOpening) {
    OpenStay();
    // These are the sources as loaded when the dialog opened the stay.
    EXPECT_EQ(SourceBox(), (QStringList{"Direct", "Web"}));
    Dialog->SpeedButton4->click();
    // The source window exists only after the dialog's button creates it.
    ASSERT_TRUE(BookingSourceForm.Assigned());
    TBookingSourceForm& Sources = *BookingSourceForm;
    ASSERT_TRUE(Sources.isVisible());
    EXPECT_EQ(Sources.Caption(), "Source of Reservations");
    EXPECT_FALSE(Dialog->isEnabled());
    // The user types a new source into the row "Insert" adds.
    Sources.AdvToolBarButton10->click();
    TDBGrid& Grid = *Sources.DBGrid1;
    ASSERT_TRUE(Grid.ShowEditor());
    Grid.InplaceEditor()->setText("Phone");
    QTest::keyClick(Grid.InplaceEditor(), Qt::Key_Return);
    // A row added and left empty is not stored.
    Sources.AdvToolBarButton10->click();
    Sources.Button12->click();
    EXPECT_FALSE(Sources.isVisible());
    EXPECT_TRUE(Dialog->isEnabled());
    // The window deletes itself after closing; delivering the deferred deletions makes that
    // visible to Assigned().
    FreeClosedWindows();
    EXPECT_FALSE(BookingSourceForm.Assigned());
    EXPECT_EQ(Stored("Source", "GuestReservations_Source"),
              (QStringList{"Direct", "Phone", "Web"}));
    // The dialog's next opening lists it in source order; the window is made anew.
    Dialog->Close();
    OpenStay();
    EXPECT_EQ(SourceBox(), (QStringList{"Direct", "Phone", "Web"}));
    // A new source window is created, and it reads the table afresh.
    Dialog->SpeedButton4->click();
    ASSERT_TRUE(BookingSourceForm.Assigned());
    EXPECT_EQ(Rows(*BookingSourceForm->DBGrid1), (QStringList{"Direct", "Phone", "Web"}));
}

TEST_F(TReservationListsTest, DeleteAsksAndNoKeepsTheRow) {
    OpenStay();
    struct TCase {
        const char* Name;
        // Show opens the list through the dialog's button and returns it as the common list type,
        // so one set of steps serves both lists.
        std::function<TReservationListForm&()> Show;
        const char* Row;
        const char* Column;
        const char* Table;
        // The stored texts expected after Row is deleted.
        QStringList Left;
    };
    const TCase Cases[] = {
        {"sources",
         [&]() -> TReservationListForm& {
             Dialog->SpeedButton4->click();
             return *BookingSourceForm;
         },
         "Web",
         "Source",
         "GuestReservations_Source",
         {"Direct"}},
        {"requirements",
         [&]() -> TReservationListForm& {
             Dialog->SpeedButton10->click();
             return *Requirements;
         },
         "Sea view",
         "ReservationRequirements",
         "Reservation_ReservationRequirements",
         {"Baby cot", "Late arrival"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const QStringList Before = Stored(Case.Column, Case.Table);
        TReservationListForm& List = Case.Show();
        ASSERT_TRUE(List.isVisible());
        // The two blanks after the colon belong to the asked text.
        const QString Question = QStringLiteral("Delete :  %1 ?").arg(Case.Row);
        ClickRow(*List.DBGrid1, Case.Row);
        // Clearing earlier requests makes Messages() hold only what this click asks. The answer is
        // queued before the click that asks.
        Dialogs->ClearRequests();
        Dialogs->AnswerMessage(mrNo);
        List.AdvToolBarButton9->click();
        EXPECT_EQ(Messages(), QStringList{Question});
        // "No" leaves the table as it was.
        EXPECT_EQ(Stored(Case.Column, Case.Table), Before);
        Dialogs->ClearRequests();
        Dialogs->AnswerMessage(mrYes);
        List.AdvToolBarButton9->click();
        EXPECT_EQ(Messages(), QStringList{Question});
        EXPECT_EQ(Stored(Case.Column, Case.Table), Case.Left);
        // The grid no longer shows the deleted row either.
        EXPECT_FALSE(Rows(*List.DBGrid1).contains(Case.Row));
        // The list is closed so the next case's button opens its own list anew.
        List.Close();
    }
}

TEST_F(TReservationListsTest, OpeningTheDocumentsWindowCreatesTheGuestsFolder) {
    // The folder is named after the guest code, under the documents root.
    const QString Folder = Docs() + "/Quorvane/Documents/G1";
    // The folder must be absent first, or the test could not show that opening the window made it.
    ASSERT_FALSE(QDir(Folder).exists());
    OpenStay();
    // Opening the window for the stay's guest G1 creates the folder.
    Dialog->AddEditDocuments1->trigger();
    ASSERT_TRUE(Documents->isVisible());
    EXPECT_EQ(Documents->Caption(), "Add/Edit Documents");
    EXPECT_TRUE(QDir(Folder).exists());
    Documents->Close();
    // A second opening keeps what the folder holds and lists it.
    QFile Scan(Folder + "/passport.pdf");
    ASSERT_TRUE(Scan.open(QIODevice::WriteOnly));
    Scan.close();
    Dialog->AddEditDocuments1->trigger();
    EXPECT_TRUE(QFile::exists(Folder + "/passport.pdf"));
    // Row 1, column 0 holds the first file listed.
    EXPECT_EQ(Documents->AdvStringGrid1->Cell(0, 1), "passport.pdf");
}

TEST_F(TReservationListsTest, AGuestCodeThatNamesNoFolderCreatesNothing) {
    // Each refused code produces this message twice, once from ShowGuestDocuments and once from
    // LoadGuestDoc.
    const QString Refused = "This guest code cannot name a folder!";
    // Every folder under the test's own root.
    auto Folders = [this] {
        QStringList Paths;
        QDirIterator It(Root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (It.hasNext()) Paths << It.next();
        Paths.sort();
        return Paths;
    };
    const QStringList Before = Folders();
    // The codes are: empty, "." and "..", codes with a slash or a backslash, a line break, a lone
    // tab, and "x" followed by the character 0x85.
    for (const QString& Code :
         {QString(), QString("."), QString(".."), QString("a/b"), QString("../x"), QString("a\\b"),
          QString("x\ny"), QString("\t"), QString("x") + QChar(0x85)}) {
        SCOPED_TRACE(Code.toStdString());
        Dialogs->ClearRequests();
        Documents->ShowGuestDocuments(nullptr, Code);
        // For none of them is the window shown or a folder made.
        EXPECT_FALSE(Documents->isVisible());
        EXPECT_FALSE(Documents->LoadGuestDoc(Code));
        EXPECT_EQ(Messages(), (QStringList{Refused, Refused}));
        EXPECT_EQ(Folders(), Before);
    }
    // Blanks, dots inside and letters of any script are a name.
    for (const QString& Code : {QString("G 1"), QString("a.b"), QString("Παπάς")}) {
        SCOPED_TRACE(Code.toStdString());
        // Each such code gets its own folder under the documents root.
        EXPECT_TRUE(Documents->LoadGuestDoc(Code));
        EXPECT_TRUE(QDir(Docs() + "/Quorvane/Documents/" + Code).exists());
    }
}

}  // namespace
