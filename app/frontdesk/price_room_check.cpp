// The price check window and the main window's availability command with its pages' period
// controls.

#include "app/frontdesk/price_room_check.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/frontdesk/available_rooms.h"
#include "app/hotel/data_module.h"
#include "app/hotel/stay_pricing.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"

namespace {

// The "BOOK" button: 80 pixels wide, 3 pixels less high than its row.
constexpr int BookButtonWidth = 80;
// Taken off the row height to give the button's height.
constexpr int BookButtonMargin = 3;

// Counts calendar days between the dates, ignoring the time of day, and never answers less than 0:
// From 10.75 (day 10 at 18:00) to 13.25 gives 13 - 10 = 3; a To before From gives 0.
int WholeDays(TDateTime From, TDateTime To) {
    return std::max(0, static_cast<int>(std::lround(std::floor(To) - std::floor(From))));
}

}  // namespace

// ---- The cache ---------------------------------------------------------------------------------

QString TPriceCache::Cell(int Col, const QString& RateColumn) const {
    // Keys are upper case, so "Double" and "DOUBLE" share a row; an unknown column, or a Col other
    // than 0 or 1, answers "".
    const auto Found = FRows.find(RateColumn.toUpper());
    if (Found == FRows.end() || Col < 0 || Col > 1) return QString();
    return Found->second[static_cast<size_t>(Col)];
}

void TPriceCache::SetRow(const QString& RateColumn, const QString& Average, const QString& Total) {
    // A second call for the same column replaces its row.
    FRows[RateColumn.toUpper()] = {Average, Total};
}

// ---- The window --------------------------------------------------------------------------------

TPriceRoomCheck::TPriceRoomCheck()
    : TForm(ProgramWindowClass("TPriceRoomCheck"), "PriceRoomCheck") {
    SetCaption("Availability and Prices");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(600, 420);
    RadioButton1 = new QRadioButton("Available Rooms", this);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton2 = new QRadioButton("All Rooms", this);
    RadioButton2->setObjectName("RadioButton2");
    AdvStringGrid1 = new TStringGrid(this);
    AdvStringGrid1->setObjectName("AdvStringGrid1");
    AdvStringGrid1->SetFixedCols(0);
    AdvStringGrid1->SetRowSelect(true);
    Button1 = new QPushButton("Close", this);
    Button1->setObjectName("Button1");
    auto* Choices = new QHBoxLayout;
    Choices->addWidget(RadioButton1);
    Choices->addWidget(RadioButton2);
    Choices->addStretch();
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(Button1);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Choices);
    Layout->addWidget(AdvStringGrid1, 1);
    Layout->addLayout(Buttons);

    // Room and nights are centred; the average, the total and the button column are right-aligned;
    // the description keeps the grid's default.
    AdvStringGrid1->OnGetAlignment = [](int ACol, int, THAlign& HAlign, TVAlign& VAlign) {
        VAlign = TVAlign::Center;
        if (ACol == pcRoom || ACol == pcDays)
            HAlign = THAlign::Center;
        else if (ACol >= pcAverage)
            HAlign = THAlign::Right;
    };
    AdvStringGrid1->OnButtonClick = [this](int ACol, int ARow) {
        AdvStringGrid1ButtonClick(ACol, ARow);
    };
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Close(); });
    // The window starts in the six-column layout of the free-room list.
    ResetGrid(6);
}

// Widths holds six entries and every caller passes 5 or 6. The heading of column Col is message 18
// + Col, so column 0 takes 18 and column 5 takes 23.
void TPriceRoomCheck::ResetGrid(int Columns) {
    TStringGrid& Grid = *AdvStringGrid1;
    Grid.ClearAll();
    Grid.SetColCount(Columns);
    // One heading row and one empty body row.
    Grid.SetRowCount(2);
    Grid.SetFixedRows(1);
    const int Widths[] = {80, 180, 60, 80, 70, 90};
    for (int Col = 0; Col < Columns; ++Col) {
        Grid.SetColWidth(Col, Widths[Col]);
        Grid.SetCell(Col, 0, Message(18 + Col));
    }
}

QString TPriceRoomCheck::RateColumnOf(const QString& Room) {
    const std::optional<std::string> Column = RateColumnOfRoom(*DATAForm->SKNDailyRates, Room);
    return Column ? QString::fromStdString(*Column) : QString();
}

void TPriceRoomCheck::CalculateRoomPrice(TDateTime arr, TDateTime Dep, const QString& Room,
                                         int MyRow) {
    TStringGrid& Grid = *AdvStringGrid1;
    const int Days = WholeDays(arr, Dep);
    // Days is written first and the figures cleared, so a row that returns early below shows its
    // nights with empty figures, never figures from an earlier run.
    Grid.SetCell(pcDays, MyRow, QString::number(Days));
    Grid.SetCell(pcAverage, MyRow, QString());
    Grid.SetCell(pcTotal, MyRow, QString());
    // Over no nights there is no average to take.
    if (Days == 0) return;
    // A room whose type names no rate column keeps empty figures.
    const QString Column = RateColumnOf(Room);
    if (Column.isEmpty()) return;
    // Rooms of the same rate column are priced once per run: three rooms of column "DOUBLE" make
    // one PriceOfNights call, and the other two copy the cached strings.
    if (!AdvStringGrid2.HasRow(Column)) {
        // Both dates are floored, so only whole calendar days are priced, matching Days.
        const std::optional<TNightsPrice> Price = PriceOfNights(
            *DATAForm->SKNUniversal3, Column.toStdString(), std::floor(arr), std::floor(Dep), Days);
        // Nothing is cached when no price comes back, so the next room of that column asks again.
        if (!Price) return;
        // The average is formatted to two decimals as it comes; the total is first rounded by
        // RoundToCurrency.
        AdvStringGrid2.SetRow(Column, Q(FormatFixed(Price->Average, 2, false)),
                              Q(FormatFixed(RoundToCurrency(Price->Total), 2, false)));
    }
    Grid.SetCell(pcAverage, MyRow, AdvStringGrid2.Cell(0, Column));
    Grid.SetCell(pcTotal, MyRow, AdvStringGrid2.Cell(1, Column));
}

std::vector<TPriceRoomCheck::TListedRoom> TPriceRoomCheck::FreeRooms(TDateTime From,
                                                                     TDateTime To) const {
    // Makes the free-room window when needed, runs its search for the period and reads its result
    // grid: room number in column 0, description in column 1.
    TAvailableRooms& Search = AvailableRooms.Create();
    Search.CalculateEmtyRooms(From, To);
    const TStringGrid& Result = *Search.AdvStringGrid6;
    std::vector<TListedRoom> Rooms;
    // Rows with an empty room number are skipped, here and in SheetRooms.
    for (int Row = Result.FixedRows(); Row < Result.RowCount(); ++Row)
        if (!Result.Cell(0, Row).isEmpty())
            Rooms.push_back({Result.Cell(0, Row), Result.Cell(1, Row)});
    return Rooms;
}

std::vector<TPriceRoomCheck::TListedRoom> TPriceRoomCheck::SheetRooms() const {
    std::vector<TListedRoom> Rooms;
    // Without the main window there is no booking sheet and the list is empty.
    if (!MainWindowHost) return Rooms;
    const TStringGrid& Sheet = *MainWindowHost->Sheet();
    for (int Row = Sheet.FixedRows(); Row < Sheet.RowCount(); ++Row)
        if (!Sheet.Cell(0, Row).isEmpty())
            Rooms.push_back({Sheet.Cell(0, Row), Sheet.Cell(1, Row)});
    return Rooms;
}

void TPriceRoomCheck::FillRows(const std::vector<TListedRoom>& Rooms, TDateTime From, TDateTime To,
                               const QString& BookCaption, const QString& ProgressCaption) {
    // A run prices with what the daily rates hold now.
    AdvStringGrid2.Clear();
    TStringGrid& Grid = *AdvStringGrid1;
    // At least one body row, so an empty list still shows an empty row under the headings.
    Grid.SetRowCount(Grid.FixedRows() + std::max<int>(1, static_cast<int>(Rooms.size())));
    std::unique_ptr<TProgressShown> Progress;
    // The progress window appears only with a caption and counts up to the number of rooms.
    if (!ProgressCaption.isEmpty())
        Progress =
            std::make_unique<TProgressShown>(ProgressCaption, static_cast<int>(Rooms.size()));
    int Row = Grid.FixedRows();
    for (const TListedRoom& Room : Rooms) {
        // Column 1 holds the description; TPriceColumn has no name for it.
        Grid.SetCell(pcRoom, Row, Room.RoomNo);
        Grid.SetCell(1, Row, Room.Description);
        CalculateRoomPrice(From, To, Room.RoomNo, Row);
        if (!BookCaption.isEmpty()) {
            TGridCellButton Book;
            Book.Caption = BookCaption;
            Book.Width = BookButtonWidth;
            // Never negative, even for a row lower than the margin.
            Book.Height = std::max(0, Grid.RowHeight(Row) - BookButtonMargin);
            // pcBook is column 5, so buttons need the six-column layout; ListAllRooms passes no
            // caption for its five columns.
            Grid.SetCellButton(pcBook, Row, Book);
        }
        ++Row;
        // After the increment, Row - FixedRows is the number of rooms done: 1 after the first
        // room.
        if (Progress) Progress->SetPosition(Row - Grid.FixedRows());
    }
}

int TPriceRoomCheck::ListAvailableRooms(TDateTime From, TDateTime To, const QString& BookCaption,
                                        const QString& ProgressCaption) {
    // A period of no nights lists the sheet's rooms instead of searching, and gives them no Book
    // button.
    const bool Nights = WholeDays(From, To) > 0;
    const std::vector<TListedRoom> Rooms = Nights ? FreeRooms(From, To) : SheetRooms();
    FillRows(Rooms, From, To, Nights ? BookCaption : QString(), ProgressCaption);
    // The number of rooms listed, priced or not.
    return static_cast<int>(Rooms.size());
}

void TPriceRoomCheck::ListAllRooms(TDateTime From, TDateTime To) {
    FillRows(SheetRooms(), From, To, QString(), QString());
}

void TPriceRoomCheck::RadioButton1Click() {
    if (!MainWindowHost) return;
    ResetGrid(6);
    // The Book buttons take message 24 as their caption.
    ListAvailableRooms(MainWindowHost->AvailabilityStart(), MainWindowHost->AvailabilityEnd(),
                       Message(24));
    // The cache is emptied after the run as well, so a later call finds nothing from this one.
    AdvStringGrid2.Clear();
}

void TPriceRoomCheck::RadioButton2Click() {
    if (!MainWindowHost) return;
    // Five columns, with no Book column, matching the empty caption ListAllRooms passes.
    ResetGrid(5);
    ListAllRooms(MainWindowHost->AvailabilityStart(), MainWindowHost->AvailabilityEnd());
    AdvStringGrid2.Clear();
}

void TPriceRoomCheck::AdvStringGrid1ButtonClick(int ACol, int ARow) {
    // Only the Book column of a body row acts.
    if (ACol != pcBook || ARow < AdvStringGrid1->FixedRows() || !MainWindowHost) return;
    const QString RoomNo = AdvStringGrid1->Cell(pcRoom, ARow);
    TMainWindowHost& Main = *MainWindowHost;
    TSKNQuery& Room = *DATAForm->SKNUniversal;
    // The room's ID is found by its number; a number not found gives an empty ID, and the query is
    // closed either way.
    OpenSQL(Room, PricedRoomStatement(), {{"Room", RoomNo}});
    const QString RoomID = Room.IsEmpty() ? QString() : FieldText(Room, "ID");
    Room.Close();
    int32_t SortNo = 0;
    // An empty room number, or a sort number that is not a whole number, ends here with this
    // window still open.
    if (RoomNo.isEmpty() || !TryStrToInt(S(Main.RetrieveSortNo_RoomID(RoomID)), SortNo)) return;
    // The dialog keeps the main window disabled once this window has let it go.
    Close();
    TSheetNewStay Stay;
    // Sort numbers count from 1 below the sheet's fixed rows: sort number 4 with one fixed row is
    // sheet row 4.
    Stay.Row = SortNo + Main.Sheet()->FixedRows() - 1;
    Stay.Arrival = Main.AvailabilityStart();
    // The same whole-day count as the listing, so the new stay's nights match the row's Days.
    Stay.Nights = WholeDays(Main.AvailabilityStart(), Main.AvailabilityEnd());
    Main.NewReservationFromSheet(Stay);
}
