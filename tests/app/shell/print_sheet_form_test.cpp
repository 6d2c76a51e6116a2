// The booking sheet's print dialog and its print copy: the months and rooms chosen, each month
// printed as its own job into a PDF file of its own, the copies, the font size of the copy's
// cells, the stays on the printed pages (pixels sampled from the picture each job printed),
// and a month that cannot be pictured.

#include "app/shell/print_sheet_form.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>
#include <vector>

#include "app/shell/print_copy_form.h"
#include "pdf_tools.h"
#include "platform/os/exception.h"
#include "platform/report/report.h"
#include "platform/ui/controls.h"
#include "tests/app/shell/booking_sheet_test_support.h"

namespace {

// One print job as the print dialog saw it: its title, copies and printer, the PDF file it
// went to, the picture the report held and the print copy's sizes at that moment.
struct TPrintJob {
    QString Title;
    int Copies = 0;
    QString Printer;
    QString File;
    QImage Picture;
    std::vector<int> ColWidths;
    std::vector<int> RowHeights;

    // The rectangle of a cell in the picture (the picture has a one-pixel frame).
    QRect CellRect(int Col, int Row, int Cols = 1) const {
        int X = 1, Y = 1, W = 0;
        for (int C = 0; C < Col; ++C) X += ColWidths[C];
        for (int R = 0; R < Row; ++R) Y += RowHeights[R];
        for (int C = Col; C < Col + Cols; ++C) W += ColWidths[C];
        return QRect(X, Y, W, RowHeights[Row]);
    }
    // The colour low in the middle of a cell, below any text and away from the pictures.
    TColor ColorIn(int Col, int Row) const {
        const QRect R = CellRect(Col, Row);
        return FromQColor(Picture.pixelColor(R.center().x(), R.bottom() - 5));
    }
};

// A print dialog that sends every job to a PDF file of its own and records it.
class TJobDialogs : public TScriptedDialogService {
public:
    explicit TJobDialogs(QString Folder) : FFolder(std::move(Folder)) {}

    bool PrintDialog(QPrinter& Printer) override {
        TScriptedDialogService::PrintDialog(Printer);
        TPrintJob Job;
        Job.Title = Printer.docName();
        Job.Copies = Printer.copyCount();
        Job.Printer = Printer.printerName();
        Job.File = QStringLiteral("%1/job%2.pdf").arg(FFolder).arg(Jobs.size() + 1);
        Job.Picture = PrintSheetForm->frxReport1->FindPicture("Picture1")->Image();
        const TStringGrid& Copy = *Form3->AdvStringGrid1;
        for (int Col = 0; Col < Copy.ColCount(); ++Col) Job.ColWidths.push_back(Copy.ColWidth(Col));
        for (int Row = 0; Row < Copy.RowCount(); ++Row)
            Job.RowHeights.push_back(Copy.RowHeight(Row));
        Printer.setOutputFormat(QPrinter::PdfFormat);
        Printer.setOutputFileName(Job.File);
        Jobs.push_back(std::move(Job));
        return true;
    }

    std::vector<TPrintJob> Jobs;

private:
    QString FFolder;
};

class TPrintSheetTest : public TBookingSheetTest {
protected:
    TPrintSheetTest() {
        SetDialogService(std::unique_ptr<IDialogService>(Jobs));
        Dialogs = Jobs;
    }
    ~TPrintSheetTest() override {
        FreePrintableSheet();
        MainWindowHooks = {};
        PrintFontSize = 8;
    }

    // The 2026 sheet drawn, the print copy made and the dialog opened by the sheet's "Print"
    // with the current cell in Month.
    TPrintSheetForm& Open(int Month = 1) {
        if (!Form3.Assigned()) {
            BuildAndDraw(2026);
            ConnectPrintableSheet();
        }
        Grid().SetCurrentCell(ColOf(Month, 10), RowOf(1));
        Main->SheetPrintClick();
        EXPECT_TRUE(PrintSheetForm.Assigned());
        return *PrintSheetForm;
    }
    // Whether the dialog is gone (it frees itself after closing).
    static bool DialogFreed() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !PrintSheetForm.Assigned();
    }
    static void Choose(QComboBox* Combo, int Index) {
        Combo->setCurrentIndex(Index);
        emit Combo->activated(Index);
    }
    // Prints the months From to To (1 to 12) with the dialog's other choices as they stand.
    void Print(TPrintSheetForm& Form, int From, int To) {
        Choose(Form.ComboBox1, From - 1);
        Choose(Form.ComboBox3, To - 1);
        Form.BitBtn1->click();
    }
    TColor Config(const char* Key) {
        return StringToColor(Data->SKNQueryConfig->FieldByName(Key)->AsString());
    }
    static int CopyColOf(int Month, int DayOfMonth) { return ColOf(Month, DayOfMonth); }

    TJobDialogs* Jobs = new TJobDialogs(QString::fromStdString(Dir.Path()));
};

TEST_F(TPrintSheetTest, OpeningShowsTheYearTheMonthAndEveryRoom) {
    TPrintSheetForm& Form = Open(7);
    EXPECT_EQ(Form.Caption(), QString::fromUtf8("Print Booking Sheet  →  Year: 2026"));
    EXPECT_EQ(Form.ComboBox1->currentIndex(), 6);
    EXPECT_EQ(Form.ComboBox3->currentIndex(), 6);
    ASSERT_EQ(Form.ComboBox7->count(), Grid().RowCount() - 3);
    EXPECT_EQ(Form.ComboBox7->currentText(), Grid().Cell(0, 3));
    EXPECT_EQ(Form.ComboBox8->currentText(), Grid().Cell(0, Grid().RowCount() - 1));
    EXPECT_EQ(Form.ComboBox6->currentText(), "8");
    EXPECT_EQ(Form.AdvEdit1->Value(), 1);
    EXPECT_EQ(Form.AdvEdit1->minimum(), 1);
    EXPECT_FALSE(Main->isEnabled());
    Form.BitBtn2->click();
    EXPECT_TRUE(DialogFreed());
    EXPECT_TRUE(Main->isEnabled());
    EXPECT_TRUE(Jobs->Jobs.empty());
}

// A choice in one list of a range moves the other list only when the range would be upside
// down.
TEST_F(TPrintSheetTest, TheRangeListsKeepFromBeforeTo) {
    TPrintSheetForm& Form = Open();
    struct TCase {
        QComboBox* Chosen;
        QComboBox* Other;
        int OtherBefore;
        int Choice;
        int OtherAfter;
    };
    const TCase Cases[] = {
        {Form.ComboBox1, Form.ComboBox3, 3, 5, 5}, {Form.ComboBox1, Form.ComboBox3, 8, 5, 8},
        {Form.ComboBox3, Form.ComboBox1, 6, 2, 2}, {Form.ComboBox3, Form.ComboBox1, 1, 2, 1},
        {Form.ComboBox7, Form.ComboBox8, 2, 4, 4}, {Form.ComboBox7, Form.ComboBox8, 9, 4, 9},
        {Form.ComboBox8, Form.ComboBox7, 6, 3, 3}, {Form.ComboBox8, Form.ComboBox7, 0, 3, 0}};
    for (const TCase& Case : Cases) {
        Case.Other->setCurrentIndex(Case.OtherBefore);
        Choose(Case.Chosen, Case.Choice);
        EXPECT_EQ(Case.Chosen->currentIndex(), Case.Choice)
            << Case.Chosen->objectName().toStdString();
        EXPECT_EQ(Case.Other->currentIndex(), Case.OtherAfter)
            << Case.Chosen->objectName().toStdString() << " " << Case.OtherBefore;
    }
}

// January to December: twelve jobs, each a landscape page of its own month's days.
TEST_F(TPrintSheetTest, AYearPrintsTwelveJobsNamedByTheirMonths) {
    TPrintSheetForm& Form = Open();
    Print(Form, 1, 12);
    EXPECT_TRUE(DialogFreed());
    EXPECT_TRUE(Main->isEnabled());
    ASSERT_EQ(Jobs->Jobs.size(), 12U);
    const char* Names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int Month = 1; Month <= 12; ++Month) {
        const TPrintJob& Job = Jobs->Jobs[Month - 1];
        SCOPED_TRACE(Month);
        EXPECT_EQ(Job.Title, QStringLiteral("Booking Sheet %1 2026").arg(Names[Month - 1]));
        EXPECT_EQ(Job.Copies, 1);
        EXPECT_EQ(PdfPageCount(Job.File), 1);
        const QStringList Size = PdfInfo(Job.File, "Page size").split(' ');
        ASSERT_GE(Size.size(), 3);
        EXPECT_GT(Size[0].toDouble(), Size[2].toDouble());  // landscape
        // The month's days and no other day have a width; they share the copy's width.
        std::vector<int> Days;
        for (int Col = FirstDayCol; Col < int(Job.ColWidths.size()); ++Col)
            if (Job.ColWidths[Col] > 0) Days.push_back(Col);
        const int Next = Month == 12 ? int(Job.ColWidths.size()) : CopyColOf(Month + 1, 1);
        ASSERT_EQ(int(Days.size()), Next - CopyColOf(Month, 1));
        EXPECT_EQ(Days.front(), CopyColOf(Month, 1));
        int Width = 1;
        for (int W : Job.ColWidths) Width += W;
        EXPECT_EQ(Job.Picture.width(), Width);
        EXPECT_LE(Width, TForm3::ClientWidth);
        EXPECT_GT(Width, TForm3::ClientWidth - 2 * int(Days.size()));
    }
}

TEST_F(TPrintSheetTest, ThreeCopiesPrintEachPageThreeTimes) {
    TPrintSheetForm& Form = Open();
    Form.AdvEdit1->SetValue(3);
    Print(Form, 2, 3);
    ASSERT_EQ(Jobs->Jobs.size(), 2U);
    for (const TPrintJob& Job : Jobs->Jobs) {
        EXPECT_EQ(Job.Copies, 3);
        EXPECT_EQ(PdfPageCount(Job.File), 3);
    }
}

// One room (not the first, not the last) prints its row alone under the three header rows.
TEST_F(TPrintSheetTest, OneRoomPrintsOneRowUnderTheHeaders) {
    TPrintSheetForm& Form = Open();
    Choose(Form.ComboBox8, 2);
    Choose(Form.ComboBox7, 4);  // after "To": "To" follows
    ASSERT_EQ(Form.ComboBox8->currentIndex(), 4);
    const QString Room = Form.ComboBox7->currentText();
    Print(Form, 3, 3);
    ASSERT_EQ(Jobs->Jobs.size(), 1U);
    const TPrintJob& Job = Jobs->Jobs.front();
    const int RoomRow = 3 + 4;
    EXPECT_EQ(Form3->AdvStringGrid1->Cell(0, RoomRow), Room);
    int Shown = 0;
    for (int Row = 3; Row < int(Job.RowHeights.size()); ++Row)
        if (Job.RowHeights[Row] > 0) {
            ++Shown;
            EXPECT_EQ(Row, RoomRow);
        }
    EXPECT_EQ(Shown, 1);
    EXPECT_GT(Job.RowHeights[RoomRow], 0);
    EXPECT_EQ(Job.Picture.height(), 1 + Job.RowHeights[0] + Job.RowHeights[1] + Job.RowHeights[2] +
                                        Job.RowHeights[RoomRow]);
}

// The height of the text ink inside the stay's cell: dark pixels, the cell's outline and its
// rounded corners left out.
int InkHeight(const TPrintJob& Job, int Col, int Row, int Cols) {
    const QRect R = Job.CellRect(Col, Row, Cols).adjusted(18, 4, -16, -4);
    int Top = -1, Bottom = -1;
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
        for (int X = R.left(); X <= R.right(); ++X)
            if (qGray(Job.Picture.pixel(X, Y)) < 100) {
                if (Top < 0) Top = Y;
                Bottom = Y;
                break;
            }
    return Top < 0 ? 0 : Bottom - Top + 1;
}

TEST_F(TPrintSheetTest, TheFontSizeAppliesToThePrintCopyOnly) {
    AddGuest("000001", "Hill", "Bob");
    AddStay("000001", 1, Day(2026, 1, 5), 6);
    TPrintSheetForm& First = Open();
    const QImage SheetBefore = Grid().PictureOfWholeGrid();
    Print(First, 1, 1);
    ASSERT_TRUE(DialogFreed());
    TPrintSheetForm& Second = Open();
    Second.ComboBox6->setCurrentText("14");
    Print(Second, 1, 1);
    ASSERT_EQ(Jobs->Jobs.size(), 2U);
    const int Small = InkHeight(Jobs->Jobs[0], ColOf(1, 5), RowOf(1), 6);
    const int Large = InkHeight(Jobs->Jobs[1], ColOf(1, 5), RowOf(1), 6);
    EXPECT_GT(Small, 0);
    EXPECT_GT(Large, Small + 4) << Small;
    EXPECT_EQ(PrintFontSize, 14);
    // The main sheet keeps its own size and looks as before.
    EXPECT_EQ(CellFontSize, 8);
    EXPECT_EQ(Grid().PictureOfWholeGrid(), SheetBefore);
}

// A stay of the year before runs onto the January page from 1 January.
TEST_F(TPrintSheetTest, AStayFromTheYearBeforeIsDrawnFromTheFirstOfJanuary) {
    AddGuest("000001", "Hill", "Bob");
    AddStay("000001", 1, Day(2025, 12, 28), 6);  // to 03/01/2026
    TPrintSheetForm& Form = Open();
    Print(Form, 1, 1);
    ASSERT_EQ(Jobs->Jobs.size(), 1U);
    const TPrintJob& Job = Jobs->Jobs.front();
    const TStringGrid& Copy = *Form3->AdvStringGrid1;
    EXPECT_EQ(Copy.CellRange(ColOf(1, 1), RowOf(1)).Left, ColOf(1, 1));
    EXPECT_EQ(Copy.CellRange(ColOf(1, 1), RowOf(1)).ColCount(), 2);
    EXPECT_EQ(Job.ColorIn(ColOf(1, 1), RowOf(1)), clYellow);
    EXPECT_EQ(Job.ColorIn(ColOf(1, 2), RowOf(1)), clYellow);
    EXPECT_NE(Job.ColorIn(ColOf(1, 3), RowOf(1)), clYellow);
}

// Money due colours a stay in any state on the printed page, and only a checked-out one on the
// main sheet; the first piece of a split stay gets the colour without the picture.
TEST_F(TPrintSheetTest, MoneyDueShowsOnThePrintedPageWhateverTheStayState) {
    AddGuest("000001", "Hill", "Bob");
    struct TCase {
        int Room;
        std::vector<std::pair<std::string, std::string>> Columns;
        const char* Printed;
        const char* OnSheet;
        bool PrintedPicture;
    };
    const std::vector<TCase> Cases = {
        {1, {{"CheckedIn", "True"}, {"Balance", "100"}}, "PendingPayment", "CheckIn", true},
        {2, {{"CheckedIn", "True"}, {"Balance", "0"}}, "CheckIn", "CheckIn", false},
        {3, {{"Balance", "25,5"}}, "PendingPayment", "", true},
        {4,
         {{"CheckedIn", "True"}, {"CheckedOut", "True"}, {"Balance", "10"}},
         "PendingPayment",
         "PendingPayment",
         true},
        {5,
         {{"CheckedIn", "True"},
          {"Balance", "10"},
          {"Splitted", "True"},
          {"SplittedFrom", "07/01/2026"},
          {"SplittedTo", "6"}},
         "PendingPayment",
         "CheckIn",
         false}};
    for (const TCase& Case : Cases) AddStay("000001", Case.Room, Day(2026, 1, 5), 4, Case.Columns);
    TPrintSheetForm& Form = Open();
    Print(Form, 1, 1);
    ASSERT_EQ(Jobs->Jobs.size(), 1U);
    const TPrintJob& Job = Jobs->Jobs.front();
    const int Col = ColOf(1, 5);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Room);
        const TColor Printed = Config((std::string("Colors.") + Case.Printed).c_str());
        const TColor OnSheet =
            *Case.OnSheet ? Config((std::string("Colors.") + Case.OnSheet).c_str()) : clYellow;
        EXPECT_EQ(Job.ColorIn(Col, RowOf(Case.Room)), Printed);
        ASSERT_NE(CellAt(Col, RowOf(Case.Room)), nullptr);
        EXPECT_EQ(CellAt(Col, RowOf(Case.Room))->mycolor, OnSheet);
        auto* Copy = dynamic_cast<TForm3::TComplexGradientCell*>(
            Form3->AdvStringGrid1->CellGraphic(Col, RowOf(Case.Room)).get());
        ASSERT_NE(Copy, nullptr);
        EXPECT_EQ(IsPicture(Copy->FPicture, "notpaid"), Case.PrintedPicture);
    }
    // The split stay's second piece keeps the main sheet's rule: not checked out, no colour.
    EXPECT_EQ(Job.ColorIn(ColOf(1, 7), RowOf(6)), Config("Colors.CheckIn"));
}

// A month too large to be pictured prints nothing, neither a blank page nor the page of the
// month before, and its error reaches the program's error handler with the dialog left open.
TEST_F(TPrintSheetTest, AMonthThatCannotBePicturedPrintsNothing) {
    TPrintSheetForm& Form = Open();
    Form.PrintSetup(ColOf(1, 1), ColOf(1, 31), RowOf(1), Grid().RowCount() - 1);
    Form.ShotandPrint("JAN");
    ASSERT_EQ(Jobs->Jobs.size(), 1U);
    Form3->AdvStringGrid1->SetColWidth(1, TStringGrid::MaxPictureSide);
    EXPECT_THROW(Form.ShotandPrint("FEB"), Exception);
    EXPECT_EQ(Jobs->Jobs.size(), 1U);

    // Through "Print": the main sheet's wide column makes the copy too wide.
    Grid().SetColWidth(1, TStringGrid::MaxPictureSide);
    Print(Form, 3, 4);
    EXPECT_EQ(Jobs->Jobs.size(), 1U);
    ASSERT_TRUE(PrintSheetForm.Assigned());
    EXPECT_TRUE(Messages().join('\n').contains(
        "The booking sheet of MAR is too large to be printed as one picture."))
        << Messages().join('\n').toStdString();
}

}  // namespace

namespace {

using TPrintSheetProgramTest = TStartedProgramTest;

// The program makes the print copy at its start, and the sheet's "Print" opens the dialog over
// the shown year's rooms.
TEST_F(TPrintSheetProgramTest, TheSheetsPrintOpensTheDialog) {
    StartAndShow();
    EXPECT_TRUE(Form3.Assigned());
    EXPECT_FALSE(Form3->isVisible());
    Main->findChild<QToolButton*>("SheetPrintButton")->click();
    ASSERT_TRUE(PrintSheetForm.Assigned());
    EXPECT_TRUE(PrintSheetForm->isVisible());
    EXPECT_EQ(PrintSheetForm->ComboBox7->count(), Main->AdvStringGrid1->RowCount() - 3);
    QTest::keyClick(PrintSheetForm.Get(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(PrintSheetForm.Assigned());
    EXPECT_TRUE(Main->isEnabled());
}

}  // namespace
