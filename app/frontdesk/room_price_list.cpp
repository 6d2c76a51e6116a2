// The daily rate grid: the month lists, the grid of types by days, loading and saving a month,
// copying, the picture of the grid.

#include "app/frontdesk/room_price_list.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/hotel/data_module.h"
#include "app/hotel/stay_statements.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress_windows.h"
#include "platform/ui/timers.h"

namespace {

// The window's messages.
constexpr int SaveQuestionMessage = 9001;
constexpr int SavingMessage = 9002;
constexpr int CaptionMessage = 9003;
constexpr int SaveCaptionMessage = 9004;
constexpr int SelectDateMessage = 9005;

// The active room types, by ID, read through the shared room-type query; the query is given
// back its text (and is open again when it was).
struct TTypeRow {
    QString Description;
    QString RoomType;
    // Column is the name of the field in the daily-rates query that holds this type's rate;
    // LoadDailyRates checks that such a field exists.
    std::string Column;
};
std::vector<TTypeRow> ActiveRoomTypes() {
    TSKNQuery& Types = *DATAForm->SKNRoomTypes;
    const std::string Previous = Types.SQL().Text();
    const bool WasOpen = Types.Active();
    std::vector<TTypeRow> Rows;
    OpenSQL(Types, ActiveRoomTypesStatement());
    // Types keep the statement's order: the type at index i becomes grid row i + 1.
    for (Types.First(); !Types.Eof(); Types.Next())
        Rows.push_back({Q(Types.FieldByName("Description")->AsString()),
                        Q(Types.FieldByName("RoomType")->AsString()),
                        Types.FieldByName("TYPE")->AsString()});
    // Restoring the text and reopening only when the query was open leaves SKNRoomTypes, for its
    // other users, in the state it was found.
    Types.Close();
    Types.SQL().SetText(Previous);
    if (WasOpen) Types.Open();
    return Rows;
}

// Opens the live rows of the month from First to Last (inclusive) on the daily-rates query.
void OpenMonthRows(TSKNQuery& Rates, TDateTime First, TDateTime Last) {
    OpenSQL(Rates, DailyRatesOfDaysStatement(),
            {{"First", TSQLValue::Date(First)}, {"Last", TSQLValue::Date(Last)}});
}

// The day of the month of a rate row in the month from First; 0 for a row outside it.
int DayOfRow(TSKNQuery& Rates, TDateTime First, int Days) {
    // A row dated on the 5th of a month starting on the 1st gives 4 + 1 = 5. A null date or a date
    // outside the month, such as the last day of the month before, gives 0 and the row is skipped.
    TField* Date = Rates.FieldByName("Date1");
    if (Date->IsNull()) return 0;
    const int Day = static_cast<int>(Date->AsDateTime() - First) + 1;
    return Day >= 1 && Day <= Days ? Day : 0;
}

}  // namespace

// ---- The grid --------------------------------------------------------------------------------

bool TRateGrid::CanEditCell(int Col, int Row) const {
    // Without a RowEditable callback no cell is editable, whatever the base grid allows.
    return TStringGrid::CanEditCell(Col, Row) && RowEditable && RowEditable(Row);
}

// Only moves made through the mouse and key handlers below are reported; SetCurrentCell from code
// does not pass through them.
void TRateGrid::ReportMove(const QPoint& Before) {
    if (QPoint(Col(), Row()) != Before && OnUserMovedCell) OnUserMovedCell();
}

void TRateGrid::mousePressEvent(QMouseEvent* Event) {
    const QPoint Before(Col(), Row());
    TStringGrid::mousePressEvent(Event);
    ReportMove(Before);
}

void TRateGrid::keyPressEvent(QKeyEvent* Event) {
    const QPoint Before(Col(), Row());
    TStringGrid::keyPressEvent(Event);
    ReportMove(Before);
}

// ---- The window ------------------------------------------------------------------------------

TRoomPriceList::TRoomPriceList() : TForm(ProgramWindowClass("TRoomPriceList"), "RoomPriceList") {
    SetCaption(Message(CaptionMessage));
    resize(1200, 420);
    int Day = 0;
    // The window starts on today's month; ShowEntry later replaces these with the month chosen.
    DecodeDate(Date(), RateYear, RateMonth, Day);

    ComboBox1 = Named(new QComboBox(this), "ComboBox1");
    ComboBox2 = Named(new QComboBox(this), "ComboBox2");
    for (QComboBox* List : {ComboBox1, ComboBox2}) {
        List->setEditable(false);
        List->setMaxVisibleItems(24);
        // As wide as its longest month in the language shown.
        List->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The filter is eventFilter below, which swallows typed characters.
        List->installEventFilter(this);
    }
    ButtonPrevMonth = Named(new QPushButton(QString::fromUtf8("◀"), this), "ButtonPrevMonth");
    ButtonNextMonth = Named(new QPushButton(QString::fromUtf8("▶"), this), "ButtonNextMonth");
    ButtonCopyAcross = Named(new QPushButton("Copy Across", this), "ButtonCopyAcross");
    ButtonCopyDown = Named(new QPushButton("Copy Down", this), "ButtonCopyDown");
    ButtonSaveChanges = Named(new QPushButton("Save Changes", this), "ButtonSaveChanges");
    ButtonClose = Named(new QPushButton("Close", this), "ButtonClose");
    LabelUpdateSuccessful = Named(new QLabel("Update Successful", this), "LabelUpdateSuccessful");
    LabelUpdateSuccessful->hide();
    Timer1 = Named(new TTimer(this), "Timer1");
    Timer1->SetInterval(LabelShownFor);
    // Stopping the timer on its first tick makes it fire once per save, hiding the success label
    // after LabelShownFor.
    Timer1->OnTimer = [this] {
        Timer1->Stop();
        LabelUpdateSuccessful->hide();
    };

    AdvStringGrid1 = Named(new TRateGrid(this), "AdvStringGrid1");
    AdvStringGrid1->SetEditable(true);
    AdvStringGrid1->SetDefaultAlignment(THAlign::Center, TVAlign::Center);
    // The header row, the placeholder row of a grid with no types, and types without a daily-rate
    // field are never editable. HasColumn is set only by LoadDailyRates.
    AdvStringGrid1->RowEditable = [this](int Row) {
        return Row >= 1 && Row <= static_cast<int>(FTypes.size()) &&
               FTypes[static_cast<size_t>(Row - 1)].HasColumn;
    };
    // Any user move of the current cell marks the month edited, so leaving the month afterwards
    // asks about saving.
    AdvStringGrid1->OnUserMovedCell = [this] { RatesEdited = true; };
    // A typed "12.5" becomes "12.50". Text that does not parse is left as typed and is refused by
    // SaveDailyRates.
    AdvStringGrid1->OnCellChanged = [this](int Col, int Row) {
        RatesEdited = true;
        // A typed rate shows as a loaded one does, with its two decimals.
        const QString Text = AdvStringGrid1->Cell(Col, Row).trimmed();
        long double Value = 0;
        if (IsRateCell(Col, Row) && !Text.isEmpty() &&
            TryStrToFloat(S(Text), Value, ProgramFormatSettings()))
            AdvStringGrid1->SetCell(Col, Row, NumberText(static_cast<double>(Value), 2));
    };
    AdvStringGrid1->OnRightClickCell = [this](int Col, int Row) { GridRightClickCell(Col, Row); };
    // The popup's two actions run the same handlers as the buttons below the grid.
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    CopyAcross1 = PopupMenu1->addAction("Copy Across");
    CopyAcross1->setObjectName("CopyAcross1");
    CopyDown1 = PopupMenu1->addAction("Copy Down");
    CopyDown1->setObjectName("CopyDown1");

    auto* Top = new QHBoxLayout;
    Top->addWidget(ButtonPrevMonth);
    Top->addWidget(ComboBox2);
    Top->addWidget(ButtonNextMonth);
    Top->addWidget(ComboBox1);
    Top->addStretch();
    Top->addWidget(LabelUpdateSuccessful);
    auto* Bottom = new QHBoxLayout;
    Bottom->addWidget(ButtonCopyAcross);
    Bottom->addWidget(ButtonCopyDown);
    Bottom->addStretch();
    Bottom->addWidget(ButtonSaveChanges);
    Bottom->addWidget(ButtonClose);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Top);
    Layout->addWidget(AdvStringGrid1, 1);
    Layout->addLayout(Bottom);

    // QComboBox emits activated only on a user's choice, so setCurrentIndex in SelectEntry does
    // not call these handlers again.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
    connect(ButtonPrevMonth, &QPushButton::clicked, this, [this] { PrevMonthClick(); });
    connect(ButtonNextMonth, &QPushButton::clicked, this, [this] { NextMonthClick(); });
    connect(ButtonCopyAcross, &QPushButton::clicked, this, [this] { CopyAcrossClick(); });
    connect(ButtonCopyDown, &QPushButton::clicked, this, [this] { CopyDownClick(); });
    connect(CopyAcross1, &QAction::triggered, this, [this] { CopyAcrossClick(); });
    connect(CopyDown1, &QAction::triggered, this, [this] { CopyDownClick(); });
    connect(ButtonSaveChanges, &QPushButton::clicked, this, [this] { SaveChangesClick(); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { Close(); });
}

TRoomPriceList::~TRoomPriceList() = default;

// ---- Months ------------------------------------------------------------------------------------

int TRoomPriceList::EntryOfMonth(int Year, int Month) {
    // Each later month is one entry higher; months before or after the list are held at entry 1 or
    // at MonthEntries.
    return std::clamp(Month + 12 * Year - 24180, 1, MonthEntries);
}

// Entry 14, for example, is month (13 % 12) + 1 = 2 of year FirstYear + 13 / 12 = FirstYear + 1.
QString TRoomPriceList::EntryText(int Entry) {
    const int Month = (Entry - 1) % 12 + 1;
    const int Year = FirstYear + (Entry - 1) / 12;
    return Q(FormatSettings().ShortMonthNames[static_cast<size_t>(Month - 1)]).toUpper() + ' ' +
           QString::number(Year);
}

// Index 0 of each list is the "select date" prompt, so entry N sits at index N and entries and
// indexes can be used interchangeably.
void TRoomPriceList::FillMonthLists() {
    for (QComboBox* List : {ComboBox1, ComboBox2}) {
        List->clear();
        List->addItem(Message(SelectDateMessage));
        for (int Entry = 1; Entry <= MonthEntries; ++Entry) List->addItem(EntryText(Entry));
    }
}

void TRoomPriceList::SelectEntry(int Entry) {
    ComboBox1->setCurrentIndex(Entry);
    ComboBox2->setCurrentIndex(Entry);
}

int TRoomPriceList::DaysShown() const { return DaysInMonth(RateYear, RateMonth); }

// The second list goes through ComboBox1Change so that both lists share the save question and the
// load.
void TRoomPriceList::ComboBox2Change() {
    ComboBox1->setCurrentIndex(ComboBox2->currentIndex());
    ComboBox1Change();
}

void TRoomPriceList::ComboBox1Change() {
    // The chosen index is read before the question, because the catch below resets both lists.
    const int Chosen = ComboBox1->currentIndex();
    try {
        if (RatesEdited) {
            if (MessageDlg(Message(SaveQuestionMessage), TMsgDlgType::mtWarning, mbYesNo, mrNo) ==
                mrYes)
                SaveDailyRates();
            else
                RatesEdited = false;
        }
    } catch (...) {
        // The shown month stays, with its edits.
        SelectEntry(EntryOfMonth(RateYear, RateMonth));
        throw;
    }
    // Index 0, the prompt, or -1 for no selection, shows entry 1.
    ShowEntry(Chosen <= 0 ? 1 : std::min(Chosen, MonthEntries));
}

// The month is set first, because the grid's size and headers come from it. The rates load after
// the types, which sets each type's HasColumn. The flag is cleared last, so the fresh month starts
// unedited whatever the loading set.
void TRoomPriceList::ShowEntry(int Entry) {
    SelectEntry(Entry);
    RateMonth = (Entry - 1) % 12 + 1;
    RateYear = FirstYear + (Entry - 1) / 12;
    LoadRateRoomTypes();
    const QString Text = ComboBox1->itemText(Entry);
    SetCaption(Message(CaptionMessage) + "   [" + Text + "]");
    ButtonSaveChanges->setText(Message(SaveCaptionMessage) + "  [" + Text + "]");
    LoadDailyRates();
    RatesEdited = false;
}

// On index 1 this steps onto the prompt at index 0, which ComboBox1Change maps back to entry 1, so
// the first month stays shown. On the prompt itself nothing happens.
void TRoomPriceList::PrevMonthClick() {
    if (ComboBox2->currentIndex() <= 0) return;
    ComboBox2->setCurrentIndex(ComboBox2->currentIndex() - 1);
    ComboBox2Change();
}

void TRoomPriceList::NextMonthClick() {
    if (ComboBox2->currentIndex() >= ComboBox2->count() - 1) return;
    ComboBox2->setCurrentIndex(ComboBox2->currentIndex() + 1);
    ComboBox2Change();
}

// ---- The grid of a month ---------------------------------------------------------------------

void TRoomPriceList::LoadRateRoomTypes() {
    // Cancelling the open editor first keeps its text out of the rebuilt grid. Every type starts
    // with HasColumn false and is not editable until LoadDailyRates finds its field.
    TStringGrid& Grid = *AdvStringGrid1;
    Grid.CancelEdit();
    FTypes.clear();
    for (const TTypeRow& Row : ActiveRoomTypes())
        FTypes.push_back({"  " + Row.Description + " (" + Row.RoomType + ")", Row.Column, false});
    const int Days = DaysShown();
    Grid.ClearAll();
    // Column 0 holds the type labels, so a 29-day month has 30 columns.
    Grid.SetColCount(Days + 1);
    // A grid keeps one row under its header: without types it stays empty and is not edited.
    Grid.SetRowCount(std::max<int>(static_cast<int>(FTypes.size()), 1) + 1);
    Grid.SetFixedRows(1);
    Grid.SetFixedCols(1);
    Grid.SetColWidth(0, LabelColWidth);
    Grid.SetColumnReadOnly(0, true);
    Grid.SetRowHeight(0, HeaderRowHeight);
    for (int Row = 1; Row < Grid.RowCount(); ++Row) Grid.SetRowHeight(Row, TypeRowHeight);
    // Day and month names in the language chosen.
    const TFormatSettings& Formats = FormatSettings();
    const TDateTime First = EncodeDate(RateYear, RateMonth, 1);
    const QString MonthName = Q(Formats.ShortMonthNames[static_cast<size_t>(RateMonth - 1)]);
    for (int Day = 1; Day <= Days; ++Day) {
        Grid.SetColWidth(Day, DayColWidth);
        Grid.SetColumnEditor(Day, TGridEditorKind::Number);
        const int WeekDay = DayOfWeek(First + Day - 1);
        // Each day's header reads weekday name, day number and month name on three lines.
        Grid.SetCell(Day, 0,
                     Q(Formats.ShortDayNames[static_cast<size_t>(WeekDay - 1)]) + '\n' +
                         QString::number(Day) + '\n' + MonthName);
        Grid.SetCellColor(Day, 0, clSilver);
        Grid.SetAlignment(Day, 0, THAlign::Center, TVAlign::Center);
        if (WeekDay == 1 || WeekDay == 7) {
            Grid.SetFontBold(Day, 0, true);
            Grid.SetFontColor(Day, 0, clRed);
        }
    }
    Grid.SetCellColor(0, 0, clSilver);
    for (size_t Index = 0; Index < FTypes.size(); ++Index) {
        const int Row = static_cast<int>(Index) + 1;
        Grid.SetCell(0, Row, FTypes[Index].Label);
        Grid.SetCellColor(0, Row, clSilver);
        Grid.SetAlignment(0, Row, THAlign::Left, TVAlign::Center);
        // A rate of three figures and two decimals fits the day's narrow column.
        for (int Day = 1; Day <= Days; ++Day) Grid.SetFontSize(Day, Row, RateFontSize);
    }
    // Setting the cell from code does not go through the grid's mouse or key handlers, so it marks
    // nothing as edited.
    Grid.SetCurrentCell(1, 1);
}

void TRoomPriceList::LoadDailyRates() {
    TSKNQuery& Rates = *DATAForm->SKNDailyRates;
    TClosedAtEnd Closing(Rates);
    const int Days = DaysShown();
    const TDateTime First = EncodeDate(RateYear, RateMonth, 1);
    OpenMonthRows(Rates, First, First + Days - 1);
    std::vector<TField*> Columns;
    // A type whose field is missing from the query, or is not a daily-rate field, gets a null
    // column and stays read-only and empty.
    for (TRateType& Type : FTypes) {
        TField* Field = Rates.FindField(Type.Column);
        Type.HasColumn = IsDailyRateField(Field);
        Columns.push_back(Type.HasColumn ? Field : nullptr);
    }
    // Days with no row keep the empty cells left by ClearAll. When two rows share a day, the one
    // read later shows.
    for (Rates.First(); !Rates.Eof(); Rates.Next()) {
        const int Day = DayOfRow(Rates, First, Days);
        if (Day == 0) continue;
        for (size_t Index = 0; Index < Columns.size(); ++Index)
            if (Columns[Index])
                AdvStringGrid1->SetCell(Day, static_cast<int>(Index) + 1,
                                        NumberText(Columns[Index]->AsFloat(), 2));
    }
}

void TRoomPriceList::SaveDailyRates() {
    // The open editor's text is committed first, so the cell being typed in is saved too.
    AdvStringGrid1->CommitEdit();
    const int Days = DaysShown();
    // Every cell is read before anything is written: an empty cell is 0.
    std::vector<std::vector<double>> Values(FTypes.size(), std::vector<double>(Days + 1, 0.0));
    for (size_t Index = 0; Index < FTypes.size(); ++Index) {
        if (!FTypes[Index].HasColumn) continue;
        for (int Day = 1; Day <= Days; ++Day) {
            const QString Text = AdvStringGrid1->Cell(Day, static_cast<int>(Index) + 1).trimmed();
            long double Value = 0;
            if (!Text.isEmpty() && !TryStrToFloat(S(Text), Value, ProgramFormatSettings()))
                throw EConvertError("'" + S(Text) + "' is not a valid floating point value");
            Values[Index][static_cast<size_t>(Day)] = static_cast<double>(Value);
        }
    }
    TSKNQuery& Rates = *DATAForm->SKNDailyRates;
    TClosedAtEnd Closing(Rates);
    const TDateTime First = EncodeDate(RateYear, RateMonth, 1);
    // The progress runs 100 per day, reaching 100 * Days once every day is updated or appended.
    TProgressShown Progress(Message(SavingMessage), 100 * Days);
    auto WriteRates = [&](int Day) {
        for (size_t Index = 0; Index < FTypes.size(); ++Index)
            if (FTypes[Index].HasColumn)
                Rates.FieldByName(FTypes[Index].Column)
                    ->SetAsFloat(Values[Index][static_cast<size_t>(Day)]);
    };
    DATAForm->Transaction([&] {
        OpenMonthRows(Rates, First, First + Days - 1);
        std::vector<bool> Stored(static_cast<size_t>(Days) + 1, false);
        int Done = 0;
        // Only the first row of each day is updated; later rows for the same day are skipped and
        // left as they are.
        for (Rates.First(); !Rates.Eof(); Rates.Next()) {
            const int Day = DayOfRow(Rates, First, Days);
            if (Day == 0 || Stored[static_cast<size_t>(Day)]) continue;
            Rates.Edit();
            WriteRates(Day);
            Rates.Post();
            Stored[static_cast<size_t>(Day)] = true;
            Progress.SetPosition(100 * ++Done);
        }
        // A day without a row gets one: its date, the shown types' rates and 0 elsewhere.
        for (int Day = 1; Day <= Days; ++Day) {
            if (Stored[static_cast<size_t>(Day)]) continue;
            Rates.Append();
            for (int Index = 0; Index < Rates.FieldCount(); ++Index)
                if (TField* Field = Rates.Fields()[Index]; IsDailyRateField(Field))
                    Field->SetAsFloat(0);
            Rates.FieldByName("Date1")->SetAsDateTime(First + Day - 1);
            WriteRates(Day);
            Rates.Post();
            Progress.SetPosition(100 * ++Done);
        }
    });
    // The flag is cleared only after the transaction returns; an error leaves it set, so leaving
    // the month asks again.
    RatesEdited = false;
}

void TRoomPriceList::SaveChangesClick() {
    SaveDailyRates();
    // The label is shown only when the save did not throw; Timer1 hides it again.
    LabelUpdateSuccessful->show();
    Timer1->Start();
}

// ---- Copying ---------------------------------------------------------------------------------

bool TRoomPriceList::IsRateCell(int Col, int Row) const {
    // Only columns of the shown month's days that exist in the grid qualify, on a row that can be
    // edited.
    return Col >= 1 && Col <= DaysShown() && Col < AdvStringGrid1->ColCount() &&
           AdvStringGrid1->RowEditable(Row);
}

void TRoomPriceList::CopyAcrossClick() {
    TStringGrid& Grid = *AdvStringGrid1;
    // When the editor's text cannot be committed, or the current cell is not a rate, nothing is
    // copied.
    if (!Grid.CommitEdit() || !IsRateCell(Grid.Col(), Grid.Row())) return;
    const QString Text = Grid.Cell(Grid.Col(), Grid.Row());
    // Copying from day 10 of a 31-day month writes that text into days 11 to 31 of the same row.
    // The text is copied as shown, without being checked.
    for (int Col = Grid.Col() + 1; Col < Grid.ColCount(); ++Col)
        Grid.SetCell(Col, Grid.Row(), Text);
    RatesEdited = true;
}

void TRoomPriceList::CopyDownClick() {
    TStringGrid& Grid = *AdvStringGrid1;
    if (!Grid.CommitEdit() || !IsRateCell(Grid.Col(), Grid.Row())) return;
    const QString Text = Grid.Cell(Grid.Col(), Grid.Row());
    for (int Row = Grid.Row() + 1; Row < Grid.RowCount(); ++Row)
        if (IsRateCell(Grid.Col(), Row)) Grid.SetCell(Grid.Col(), Row, Text);
    RatesEdited = true;
}

void TRoomPriceList::GridRightClickCell(int Col, int Row) {
    const bool DayCell = IsRateCell(Col, Row);
    // The menu copies from the cell clicked.
    if (DayCell && QPoint(Col, Row) != QPoint(AdvStringGrid1->Col(), AdvStringGrid1->Row()) &&
        AdvStringGrid1->CommitEdit()) {
        AdvStringGrid1->SetCurrentCell(Col, Row);
        RatesEdited = true;
    }
    // The copy menu is offered only on rate cells; elsewhere the grid gets no popup.
    AdvStringGrid1->SetPopupMenu(DayCell ? PopupMenu1 : nullptr);
}

// ---- Window events ---------------------------------------------------------------------------

void TRoomPriceList::FormShow() {
    if (const QScreen* Screen = screen())
        resize(std::max(Screen->availableGeometry().width() - 50, 200), height());
    FillMonthLists();
    SelectEntry(EntryOfMonth(RateYear, RateMonth));
    // The current month is selected and loaded, and the main window stays disabled until
    // FormClose.
    ComboBox1Change();
    if (MainWindowHost) MainWindowHost->Window()->setEnabled(false);
}

void TRoomPriceList::FormClose(TCloseAction& Action) {
    (void)Action;
    // An unfinished cell edit is dropped and not written into the grid.
    AdvStringGrid1->CancelEdit();
    // Edits not saved are dropped with the window.
    RatesEdited = false;
    if (MainWindowHost) MainWindowHost->Window()->setEnabled(true);
}

bool TRoomPriceList::eventFilter(QObject* Watched, QEvent* Event) {
    // The month lists choose by mouse and arrow keys; typed letters pick nothing.
    if ((Watched == ComboBox1 || Watched == ComboBox2) && Event->type() == QEvent::KeyPress) {
        const QString Text = static_cast<QKeyEvent*>(Event)->text();
        // Arrow and other keys without printable text pass on, so they still move through the
        // months.
        if (!Text.isEmpty() && Text[0].isPrint()) return true;
    }
    return TForm::eventFilter(Watched, Event);
}

// ---- The picture -----------------------------------------------------------------------------

bool TRoomPriceList::WindowSnap(QImage& Picture) {
    // The lists are filled when they do not hold the prompt plus every month, for example when the
    // window has not been shown. The current month is then reloaded, which asks about saving if
    // the grid was edited.
    if (ComboBox1->count() != MonthEntries + 1) FillMonthLists();
    SelectEntry(EntryOfMonth(RateYear, RateMonth));
    ComboBox1Change();
    try {
        Picture = AdvStringGrid1->PictureOfWholeGrid();
    } catch (const EGridError&) {
        // A grid error, or an empty picture, reports no snapshot.
        return false;
    }
    return !Picture.isNull();
}
