// The booking sheet's print dialog.

#include "app/shell/print_sheet_form.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/backoffice/program_resources.h"
#include "app/hotel/yes_no.h"
#include "app/shell/main_window.h"
#include "app/shell/print_copy_form.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

// The template lives in a static library: its registration has to be referenced to be kept.
static void InitPrintSheetTemplate() {
    // A function-local static runs its initialiser once per process, so the resource is registered
    // on the first printed month and later calls do nothing.
    static const bool Done = [] {
        Q_INIT_RESOURCE(print_sheet_template);
        return true;
    }();
    (void)Done;
}

// The ":/" prefix is a Qt resource path, so the file exists only after InitPrintSheetTemplate has
// registered the resource.
const QString TPrintSheetForm::TemplateFileName =
    QStringLiteral(":/app/shell/print_sheet_template.fr3");

namespace {

// The message of a month whose picture cannot be taken.
constexpr int MsgSheetTooLarge = 1;

// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double Value) { return static_cast<int>(std::nearbyint(Value)); }

// The sheet column of a date of SheetYear.
int SheetColumn(int Month, int Day) {
    // Counts days from 1 January of SheetYear; for example, 1 February gives FirstDayCol + 31.
    return FirstDayCol +
           static_cast<int>(EncodeDate(SheetYear, Month, Day) - EncodeDate(SheetYear, 1, 1));
}

// The days between the first of the month and the first of the next; December uses 1 January of
// the next year. For February of a leap year, 1 March minus 1 February gives 29.
int DaysInMonth(int Month) {
    const TDateTime First = EncodeDate(SheetYear, Month, 1);
    const TDateTime Next =
        Month == 12 ? EncodeDate(SheetYear + 1, 1, 1) : EncodeDate(SheetYear, Month + 1, 1);
    return static_cast<int>(Next - First);
}

QComboBox* NamedCombo(QWidget* Parent, const char* Name, const QStringList& Items = {}) {
    auto* Combo = new QComboBox(Parent);
    Combo->setObjectName(QString::fromLatin1(Name));
    Combo->addItems(Items);
    return Combo;
}

QLabel* NamedLabel(QWidget* Parent, const char* Name, const char* Text) {
    auto* Label = new QLabel(QString::fromUtf8(Text), Parent);
    Label->setObjectName(QString::fromLatin1(Name));
    return Label;
}

// A box "From ... To ..." around two lists.
QGroupBox* RangeBox(QWidget* Parent, const char* Name, const char* Caption, QLabel* FromLabel,
                    QComboBox* From, QLabel* ToLabel, QComboBox* To) {
    // The layout makes the box the parent of the labels and lists, even though they were made with
    // the dialog as parent.
    auto* Box = new QGroupBox(QString::fromUtf8(Caption), Parent);
    Box->setObjectName(QString::fromLatin1(Name));
    auto* Layout = new QGridLayout(Box);
    Layout->addWidget(FromLabel, 0, 0);
    Layout->addWidget(From, 0, 1);
    Layout->addWidget(ToLabel, 1, 0);
    Layout->addWidget(To, 1, 1);
    return Box;
}

// After a choice in one list of a range ("From" when FromChosen): the other list follows the
// choice when the range would otherwise run backwards.
void KeepRangeInOrder(QComboBox* From, QComboBox* To, bool FromChosen) {
    // Equal indexes, or an empty room list whose "From" is -1, leave both lists alone. For
    // example, with "From" at MAR (2) and "To" at JAN (0), a choice in "From" moves "To" to MAR,
    // and a choice in "To" moves "From" to JAN.
    if (From->currentIndex() <= To->currentIndex()) return;
    if (FromChosen)
        To->setCurrentIndex(From->currentIndex());
    else
        From->setCurrentIndex(To->currentIndex());
}

}  // namespace

TPrintSheetForm::TPrintSheetForm()
    : TForm(ProgramWindowClass("TPrintSheetForm"), "PrintSheetForm"),
      frxReport1(std::make_unique<TReport>(QStringLiteral("frxReport1"))) {
    SetCaption("Print Sheet");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);

    // Indexes 0 to 11 stand for months 1 to 12, both in ShowWith and in BitBtn1Click.
    const QStringList Months = {"JAN   ", "FEB", "MAR", "APR", "MAI", "JUN",
                                "JUL",    "AUG", "SEP", "OCT", "NOV", "DEC"};
    ComboBox1 = NamedCombo(this, "ComboBox1", Months);
    ComboBox3 = NamedCombo(this, "ComboBox3", Months);
    ComboBox7 = NamedCombo(this, "ComboBox7");
    ComboBox8 = NamedCombo(this, "ComboBox8");
    AdvComboBox1 = NamedCombo(this, "AdvComboBox1");
    ComboBox6 =
        NamedCombo(this, "ComboBox6", {"6", "8", "10", "12", "14", "16", "18", "20", "22", "24"});
    // "8" matches PrintFontSize's starting value.
    ComboBox6->setCurrentText("8");
    AdvEdit1 = new TSpinEdit(this);
    AdvEdit1->setObjectName("AdvEdit1");
    AdvEdit1->setRange(1, 999);
    BitBtn1 = new QPushButton("Print", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn2->setObjectName("BitBtn2");
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    // Holds the last month's picture but is never shown.
    Image1->hide();

    QGroupBox* MonthBox =
        RangeBox(this, "GroupBox1", "Select Months to print", NamedLabel(this, "Label1", "From"),
                 ComboBox1, NamedLabel(this, "Label2", "To"), ComboBox3);
    QGroupBox* RoomBox =
        RangeBox(this, "GroupBox2", "Select Rooms to print", NamedLabel(this, "Label3", "From"),
                 ComboBox7, NamedLabel(this, "Label4", "To"), ComboBox8);
    auto* PrinterBox = new QGroupBox("Printer", this);
    PrinterBox->setObjectName("GroupBox3");
    auto* PrinterLayout = new QGridLayout(PrinterBox);
    PrinterLayout->addWidget(AdvComboBox1, 0, 0, 1, 2);
    PrinterLayout->addWidget(NamedLabel(this, "Label5", "Copies"), 1, 0);
    PrinterLayout->addWidget(AdvEdit1, 1, 1);
    auto* PageBox = new QGroupBox("Page Settings", this);
    PageBox->setObjectName("GroupBox4");
    auto* PageLayout = new QGridLayout(PageBox);
    PageLayout->addWidget(NamedLabel(this, "Label6", "Font Size"), 0, 0);
    PageLayout->addWidget(ComboBox6, 0, 1);

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(BitBtn1);
    Buttons->addWidget(BitBtn2);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(MonthBox);
    Layout->addWidget(RoomBox);
    Layout->addWidget(PrinterBox);
    Layout->addWidget(PageBox);
    Layout->addLayout(Buttons);
    Layout->addWidget(Image1);

    // QComboBox::activated is emitted only for a user's choice, so the index changes made by
    // ShowWith do not trigger the range rules.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Select(); });
    connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Select(); });
    connect(ComboBox7, &QComboBox::activated, this, [this] { ComboBox7Select(); });
    connect(ComboBox8, &QComboBox::activated, this, [this] { ComboBox8Select(); });
    // An exception from printing goes to the application's handler instead of leaving the slot;
    // Close in BitBtn1Click is then skipped, so the dialog stays open.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        try {
            BitBtn1Click();
        } catch (const std::exception& Error) {
            HandleApplicationException(Error);
        }
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

TPrintSheetForm::~TPrintSheetForm() = default;

void TPrintSheetForm::FormCreate() {
    SetKeyPreview(true);
    // The printer list is filled once, when the form is created; FormShow only picks the default
    // printer in it.
    AdvComboBox1->addItems(QPrinterInfo::availablePrinterNames());
}

void TPrintSheetForm::ShowWith(const QString& Caption, int Month, const QStringList& Rooms) {
    SetCaption(Caption);
    // Out-of-range months are clamped: 0 selects January and 13 selects December.
    const int MonthIndex = std::clamp(Month, 1, 12) - 1;
    ComboBox1->setCurrentIndex(MonthIndex);
    ComboBox3->setCurrentIndex(MonthIndex);
    ComboBox7->clear();
    ComboBox8->clear();
    ComboBox7->addItems(Rooms);
    ComboBox8->addItems(Rooms);
    // With no rooms, both lists end at index -1, since size minus one is -1.
    ComboBox7->setCurrentIndex(Rooms.isEmpty() ? -1 : 0);
    ComboBox8->setCurrentIndex(static_cast<int>(Rooms.size()) - 1);
    ShowFor(FormMain.Get());
}

void TPrintSheetForm::FormShow() {
    // findText gives -1 when the default printer is not in the list, and then the current choice
    // stays; the copies go back to 1 on every showing.
    const int Default = AdvComboBox1->findText(QPrinterInfo::defaultPrinterName());
    if (Default >= 0) AdvComboBox1->setCurrentIndex(Default);
    AdvEdit1->SetValue(1);
}

void TPrintSheetForm::FormKeyPress(int& Key) {
    // 27 is the Escape key code; setting Key to 0 consumes it, and SetKeyPreview in FormCreate
    // lets the form see keys before its controls do.
    if (Key == 27) {
        Key = 0;
        Close();
    }
}

void TPrintSheetForm::FormClose(TCloseAction& Action) {
    // Leaving the dialog enables the main window again (the base lets its caller go).
    Image1->clear();
    // caFree frees the dialog once it closes.
    Action = TCloseAction::caFree;
}

void TPrintSheetForm::BitBtn2Click() { Close(); }

void TPrintSheetForm::ComboBox1Select() { KeepRangeInOrder(ComboBox1, ComboBox3, true); }
void TPrintSheetForm::ComboBox3Select() { KeepRangeInOrder(ComboBox1, ComboBox3, false); }
void TPrintSheetForm::ComboBox7Select() { KeepRangeInOrder(ComboBox7, ComboBox8, true); }
void TPrintSheetForm::ComboBox8Select() { KeepRangeInOrder(ComboBox7, ComboBox8, false); }

void TPrintSheetForm::BitBtn1Click() {
    // StrToInt only ever sees the numbers listed in ComboBox6.
    PrintFontSize = StrToInt(S(ComboBox6->currentText()));
    TStringGrid& Copy = *Form3->AdvStringGrid1;
    const int FromRoom = ComboBox7->currentIndex();
    const int ToRoom = ComboBox8->currentIndex();
    // When the range starts at the first room or ends at the last, no rows on that side need
    // hiding.
    const bool FirstRoom = FromRoom == 0;
    const bool LastRoom = ToRoom == ComboBox8->count() - 1;
    // List indexes become month numbers: "From" MAR (2) and "To" MAY (4) run months 3, 4 and 5,
    // which makes three pages.
    for (int Month = ComboBox1->currentIndex() + 1; Month <= ComboBox3->currentIndex() + 1;
         ++Month) {
        const int STARTcol = SheetColumn(Month, 1);
        const int ENDcol = SheetColumn(Month, DaysInMonth(Month));
        // The room's index in the list is added to the copy's fixed row count; for example, 3
        // fixed rows and room index 2 give STARTrow 5.
        const int STARTrow = Copy.FixedRows() + FromRoom;
        const int ENDrow = Copy.FixedRows() + ToRoom;
        PrintSetup(STARTcol, ENDcol, STARTrow, ENDrow);
        // PrintSetup has already copied the main sheet's heights for all rows, so rooms outside
        // the range are set to height 0 here and drop out of the whole-grid picture.
        if (!FirstRoom)
            for (int Row = Copy.FixedRows(); Row < STARTrow; ++Row) Copy.SetRowHeight(Row, 0);
        if (!LastRoom)
            for (int Row = ENDrow + 1; Row < Copy.RowCount(); ++Row) Copy.SetRowHeight(Row, 0);
        // The job name takes the month's short name from the program's format settings,
        // upper-cased, instead of the list text.
        ShotandPrint(Q(ProgramFormatSettings().ShortMonthNames[Month - 1]).toUpper());
    }
    // This point is reached only when every month has printed; an exception skips both the close
    // and the beep.
    Close();
    QApplication::beep();
}

void TPrintSheetForm::PrintSetup(int STARTcol, int ENDcol, int STARTrow, int ENDrow) {
    TStringGrid& Copy = *Form3->AdvStringGrid1;
    const TStringGrid& Sheet = *FormMain->AdvStringGrid1;
    // Each month starts from an empty copy with the main sheet's fixed counts, and the year is
    // rebuilt before anything is copied.
    Copy.ClearAll();
    Copy.SetFixedCols(Sheet.FixedCols());
    Copy.SetFixedRows(Sheet.FixedRows());
    Form3->createsheet1();
    // The main sheet's colours and sizes, as far as the two grids share cells.
    const int Cols = std::min(Sheet.ColCount(), Copy.ColCount());
    const int Rows = std::min(Sheet.RowCount(), Copy.RowCount());
    for (int Col = 0; Col < Cols; ++Col) {
        for (int Row = 0; Row < Rows; ++Row) {
            // Any old cell graphic is dropped before the colour is copied; the stays are drawn
            // afresh below, after all sizes are set.
            Copy.RemoveCellGraphic(Col, Row);
            Copy.SetCellColor(Col, Row, Sheet.CellColor(Col, Row));
        }
        Copy.SetColWidth(Col, Sheet.ColWidth(Col));
    }
    for (int Row = 0; Row < Rows; ++Row) Copy.SetRowHeight(Row, Sheet.RowHeight(Row));
    Form3->InsertReservationsBETA_GDI_PLUS();
    Form3->CalculateSheetOccLevels1();

    // The month's days share the width the fixed columns leave, the chosen rooms the height;
    // a size never goes below 0, however many rooms or however wide the fixed columns are.
    int FixedWidth = 0;
    for (int Col = 0; Col < Copy.FixedCols(); ++Col) FixedWidth += Copy.ColWidth(Col);
    // With the grid 1494 wide, fixed columns 300 wide and a 31-day month, 1194 / 31 = 38.52 rounds
    // to 39, and minus 1 gives 38.
    const int DayWidth =
        std::max(0, RoundHalfEven(double(Copy.width() - FixedWidth) / (ENDcol - STARTcol + 1)) - 1);
    // Every day column outside STARTcol..ENDcol, including those of other months, is narrowed to
    // 0.
    for (int Col = Copy.FixedCols(); Col < Copy.ColCount(); ++Col)
        Copy.SetColWidth(Col, Col >= STARTcol && Col <= ENDcol ? DayWidth : 0);
    // The height is shared by the copy's whole row count; for example, 1031 / 63 = 16.37, minus 1
    // is 15.37, which rounds to 15, and minus 1 gives 14.
    const int RoomHeight =
        std::max(0, RoundHalfEven(double(Copy.height()) / Copy.RowCount() - 1) - 1);
    // The RowCount bound keeps an ENDrow beyond the grid from being indexed.
    for (int Row = STARTrow; Row <= ENDrow && Row < Copy.RowCount(); ++Row)
        Copy.SetRowHeight(Row, RoomHeight);
    // No selection highlight appears in the picture.
    Copy.SetShowSelection(false);
}

void TPrintSheetForm::ShotandPrint(const QString& mym) {
    InitPrintSheetTemplate();
    // A failure is kept here so that the print options and the print call still run; it is raised
    // again at the end.
    std::exception_ptr Error;
    try {
        // A report fresh from its template: nothing of an earlier month is left to print.
        frxReport1->LoadFromFile(TemplateFileName);
        QImage Picture;
        if (!Form3->WindowSnap(*Form3->AdvStringGrid1, Picture))
            throw Exception(S(Message(QStringLiteral("IDS_%1").arg(MsgSheetTooLarge)).arg(mym)));
        Image1->setPixmap(QPixmap::fromImage(Picture));
        // A template without Picture1 or Page1 is passed over silently, and the report is still
        // prepared.
        if (TReportPicture* Target = frxReport1->FindPicture("Picture1")) Target->SetImage(Picture);
        if (TReportPage* Page = frxReport1->FindPage("Page1"))
            Page->Orientation = TReportOrientation::Landscape;
        frxReport1->PrepareReport();
    } catch (...) {
        Error = std::current_exception();
    }
    // These options are set outside the try, so they apply even after a failure.
    TReportPrintOptions& Options = frxReport1->PrintOptions();
    Options.Copies = AdvEdit1->Value();
    Options.Printer = AdvComboBox1->currentText();
    frxReport1->SetReportName("Booking Sheet " + mym + " " + QString::number(SheetYear));
    // The platform has no printer index of its own: the printer goes by its name.
    frxReport1->Print();
    // The error raised again here reaches BitBtn1Click, ending the month loop before the dialog
    // closes.
    if (Error) std::rethrow_exception(Error);
}

void ConnectPrintableSheet() {
    // The print copy is made here once, while the dialog is made only when the main window's hook
    // runs.
    Form3.Create();
    MainWindowHooks.ShowPrintableSheet = [](const QString& Caption, int Month,
                                            const QStringList& Rooms) {
        PrintSheetForm.Create().ShowWith(Caption, Month, Rooms);
    };
}

void FreePrintableSheet() {
    // The dialog is freed before Form3, the copy that its printing uses.
    PrintSheetForm.Free();
    Form3.Free();
}
