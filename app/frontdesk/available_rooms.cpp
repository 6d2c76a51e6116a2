// The free-room search: the work grid of nights by rooms, the result grid, the window's life
// and the hand-over of a picked room to the window that asked for it.

#include "app/frontdesk/available_rooms.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/room_move_windows.h"
#include "app/hotel/data_module.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace {

// A room of the booking sheet, in its order.
struct TSheetRoom {
    // The room's key. The night search reports held nights by this ID.
    QString ID;
    // Room number as shown in the result grid and handed to the asking window.
    QString RoomNo;
    QString Description;
};

// Row i of the result becomes row i + 1 of the work grid, because row 0 carries the night dates.
std::vector<TSheetRoom> SheetRooms() {
    TSKNQuery& Rooms = *DATAForm->SKNUniversal2;
    OpenSQL(Rooms, SheetRoomsStatement());
    std::vector<TSheetRoom> Result;
    for (Rooms.First(); !Rooms.Eof(); Rooms.Next())
        Result.push_back(
            {FieldText(Rooms, "ID"), FieldText(Rooms, "RoomNo"), FieldText(Rooms, "Description")});
    // The shared SKNUniversal2 query is closed so later users of it, such as the split-room
    // hand-over, start from a fresh open.
    Rooms.Close();
    return Result;
}

// Treats a null window as not shown.
bool Shown(QWidget* Window) { return Window && Window->isVisible(); }

// The reservation dialog when it is shown on its group page.
TNewReservation* DialogOnGroupPage() {
    // Checking Assigned first keeps Get from being called on a dialog that was never created.
    if (!NewReservation.Assigned() || !Shown(NewReservation.Get())) return nullptr;
    return NewReservation->AdvOfficePager1->ActivePageIndex() == TNewReservation::GroupPage
               ? NewReservation.Get()
               : nullptr;
}

// Column indexes of the result grid AdvStringGrid6.
constexpr int RoomColumn = 0;
constexpr int DescriptionColumn = 1;

}  // namespace

// AdvStringGrid5 stays hidden as a work grid of nights by rooms. AdvStringGrid6 is the visible
// result grid, with one fixed header row.
TAvailableRooms::TAvailableRooms()
    : TForm(ProgramWindowClass("TAvailableRooms"), "AvailableRooms") {
    SetCaption("Available Rooms ");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    AdvStringGrid5 = new TStringGrid(this);
    AdvStringGrid5->setObjectName("AdvStringGrid5");
    AdvStringGrid5->hide();
    AdvStringGrid6 = new TStringGrid(this);
    AdvStringGrid6->setObjectName("AdvStringGrid6");
    AdvStringGrid6->SetColCount(2);
    AdvStringGrid6->SetRowCount(2);
    AdvStringGrid6->SetFixedCols(0);
    AdvStringGrid6->SetFixedRows(1);
    AdvStringGrid6->SetColWidth(RoomColumn, 100);
    AdvStringGrid6->SetColWidth(DescriptionColumn, 298);
    AdvStringGrid6->SetRowSelect(true);
    AdvStringGrid6->setMinimumSize(420, 300);
    RadioButton1 = new QRadioButton("Show Available Rooms", this);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton2 = new QRadioButton("Show All Rooms", this);
    RadioButton2->setObjectName("RadioButton2");
    Button1 = new QPushButton("Select", this);
    Button1->setObjectName("Button1");
    auto* Layout = new QVBoxLayout(this);
    auto* Choices = new QHBoxLayout;
    Choices->addWidget(RadioButton1);
    Choices->addWidget(RadioButton2);
    Choices->addStretch();
    Layout->addLayout(Choices);
    Layout->addWidget(AdvStringGrid6, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(Button1);
    Layout->addLayout(Buttons);
    AdvStringGrid6->OnDblClickCell = [this](int ACol, int ARow) {
        AdvStringGrid6DblClickCell(ACol, ARow);
    };
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
    ClearResult();
}

// ---- The search ---------------------------------------------------------------------------

void TAvailableRooms::ClearResult() {
    // Leaves the header plus one blank row. Because the blank row has no room number, ResultRows
    // counts 0 and a click on it hands nothing over.
    TStringGrid& Grid = *AdvStringGrid6;
    Grid.SetRowCount(2);
    Grid.ClearTexts(TGridRect{0, 0, Grid.ColCount() - 1, Grid.RowCount() - 1});
    Grid.SetCell(RoomColumn, 0, Message("IDS_1"));
    Grid.SetCell(DescriptionColumn, 0, Message("IDS_2"));
    Grid.SetFontBold(RoomColumn, 0, true);
    Grid.SetFontBold(DescriptionColumn, 0, true);
}

// Fills the first row whose room cell is empty, and grows the grid only when there is none. After
// ClearResult (two rows), the first call fills row 1. The second call finds Row == RowCount == 2
// and grows the grid to three rows.
void TAvailableRooms::AddResultRow(const QString& RoomNo, const QString& Description) {
    TStringGrid& Grid = *AdvStringGrid6;
    int Row = Grid.FixedRows();
    while (Row < Grid.RowCount() && !Grid.Cell(RoomColumn, Row).isEmpty()) ++Row;
    if (Row >= Grid.RowCount()) Grid.SetRowCount(Row + 1);
    Grid.SetCell(RoomColumn, Row, RoomNo);
    Grid.SetCell(DescriptionColumn, Row, Description);
}

// Counts only rows with a room number, so a cleared grid with two rows reports 0.
int TAvailableRooms::ResultRows() const {
    int Rows = 0;
    for (int Row = AdvStringGrid6->FixedRows(); Row < AdvStringGrid6->RowCount(); ++Row)
        Rows += !AdvStringGrid6->Cell(RoomColumn, Row).isEmpty();
    return Rows;
}

QStringList TAvailableRooms::ListedRooms() const {
    QStringList Rooms;
    for (int Row = AdvStringGrid6->FixedRows(); Row < AdvStringGrid6->RowCount(); ++Row)
        if (!AdvStringGrid6->Cell(RoomColumn, Row).isEmpty())
            Rooms << AdvStringGrid6->Cell(RoomColumn, Row);
    return Rooms;
}

// Flooring drops the time of day, so nights are counted by calendar date. Arrival 10.6 and
// departure 13.2 become 10 and 13, which is 3 nights. A departure on or before the arrival gives 0
// nights and lists no room.
void TAvailableRooms::CalculateEmtyRooms(TDateTime arrivalDate, TDateTime departureDate) {
    FArrival = std::floor(arrivalDate);
    FDeparture = std::floor(departureDate);
    const std::vector<TSheetRoom> Rooms = SheetRooms();
    QHash<QString, int> RowOfRoom;
    for (size_t i = 0; i < Rooms.size(); ++i)
        RowOfRoom.insert(Rooms[i].ID, static_cast<int>(i) + 1);
    const int Nights = std::max(0, static_cast<int>(FDeparture - FArrival));
    TStringGrid& Work = *AdvStringGrid5;
    // The work grid keeps at least one column even with no nights.
    Work.SetColCount(std::max(Nights, 1));
    Work.SetRowCount(static_cast<int>(Rooms.size()) + 1);
    Work.ClearTexts(TGridRect{0, 0, Work.ColCount() - 1, Work.RowCount() - 1});
    ClearResult();

    auto Mark = [&Work, &RowOfRoom](int Col, const QString& RoomID, const char* Kind) {
        const int Row = RowOfRoom.value(RoomID, 0);
        if (Row > 0) Work.SetCell(Col, Row, QString::fromLatin1(Kind));
    };
    // A stay that is not split (a missing flag too) holds its own room every night.
    for (const TNightHeld& Found :
         FreeRoomSearchNights(*DATAForm->SKNUniversal, FArrival, Nights)) {
        const int Col = Found.Night;
        // Row 0 of each night's column is labelled with that night's date.
        Work.SetCell(Col, 0, Q(DateToStr(FArrival + Col)));
        const TRoomNight& Held = Found.Held;
        // Nights held by one part of a split stay are marked sp1 or sp2; other held nights are
        // marked x. Any mark makes the room unavailable.
        if (Held.Hold != TNightHold::None)
            Mark(Col, Q(Held.RoomID),
                 Held.Hold == TNightHold::FirstPart    ? "sp1"
                 : Held.Hold == TNightHold::SecondPart ? "sp2"
                                                       : "x");
    }
    for (size_t i = 0; i < Rooms.size(); ++i) {
        const int Row = static_cast<int>(i) + 1;
        bool Free = true;
        // A room is free only when every night's cell in its row is empty. The loop stops at the
        // first mark.
        for (int Col = 0; Col < Nights && Free; ++Col) Free = Work.Cell(Col, Row).isEmpty();
        if (Free && Nights > 0) AddResultRow(Rooms[i].RoomNo, Rooms[i].Description);
    }
    // When rooms are found, the first result row is selected, so Select works without a click.
    if (ResultRows() > 0) AdvStringGrid6->SetCurrentCell(RoomColumn, AdvStringGrid6->FixedRows());
    ShowCount();
}

// The grid is filled before the window is shown, so the caption count is already correct when it
// appears.
void TAvailableRooms::ShowAvailableRooms(QWidget* Caller, TDateTime arrivalDate,
                                         TDateTime departureDate) {
    CalculateEmtyRooms(arrivalDate, departureDate);
    ShowFor(Caller);
}

void TAvailableRooms::ShowCount() { SetCaption(Message("IDS_0") + QString::number(ResultRows())); }

// ---- The window's life --------------------------------------------------------------------

void TAvailableRooms::FormShow() {
    // Each showing starts on the free-room view.
    RadioButton1->setChecked(true);
    const bool RoomWindowCaller =
        Caller() && (Caller() == ChangeRoom.Get() || Caller() == BlockedRoom.Get() ||
                     Caller() == SplittRoom.Get());
    // The all-rooms view is offered only to callers other than the room-move windows and a
    // group-page reservation dialog.
    RadioButton2->setEnabled(!RoomWindowCaller && !DialogOnGroupPage());
    ShowCount();
}

void TAvailableRooms::FormClose(TCloseAction& Action) {
    (void)Action;
    // A group row added for this search that got no room goes again.
    if (TNewReservation* Dialog = DialogOnGroupPage()) {
        TStringGrid& Group = *Dialog->AdvStringGrid1;
        const int Last = Group.RowCount() - 1;
        // The check on FixedRows keeps the header row from ever being removed. A row filled by
        // HandToGroupRow has a room and stays.
        if (Last >= Group.FixedRows() && Group.Cell(TNewReservation::gcRoom, Last).isEmpty())
            Group.RemoveRow(Last);
    }
}

// Recomputes with the dates kept from the last search, so switching back needs no new arguments.
void TAvailableRooms::RadioButton1Click() { CalculateEmtyRooms(FArrival, FDeparture); }

// Lists every room on the main sheet (columns 0 and 1) without looking at bookings. Without a main
// window host, the list stays empty and the count shows 0.
void TAvailableRooms::RadioButton2Click() {
    ClearResult();
    if (MainWindowHost) {
        const TStringGrid& Sheet = *MainWindowHost->Sheet();
        for (int Row = Sheet.FixedRows(); Row < Sheet.RowCount(); ++Row)
            if (!Sheet.Cell(0, Row).isEmpty()) AddResultRow(Sheet.Cell(0, Row), Sheet.Cell(1, Row));
    }
    if (ResultRows() > 0) AdvStringGrid6->SetCurrentCell(RoomColumn, AdvStringGrid6->FixedRows());
    ShowCount();
}

// ---- Picking ------------------------------------------------------------------------------

void TAvailableRooms::Button1Click() {
    // Picks the grid's current row, the same as a double click there.
    AdvStringGrid6DblClickCell(AdvStringGrid6->Col(), AdvStringGrid6->Row());
}

void TAvailableRooms::AdvStringGrid6DblClickCell(int ACol, int ARow) {
    (void)ACol;
    const TStringGrid& Grid = *AdvStringGrid6;
    // Clicks on the header or outside the grid are ignored.
    if (ARow < Grid.FixedRows() || ARow >= Grid.RowCount()) return;
    const QString RoomNo = Grid.Cell(RoomColumn, ARow);
    // A blank row picks nothing and the window stays open.
    if (RoomNo.isEmpty()) return;
    HandOver(RoomNo, Grid.Cell(DescriptionColumn, ARow));
    Close();
}

// The asking window is matched in this order, and the first match wins. When no window matches and
// OnRoomPicked is unset, the pick is dropped.
void TAvailableRooms::HandOver(const QString& RoomNo, const QString& Description) {
    QWidget* Asking = Caller();
    if (ChangeRoom.Assigned() && Asking == ChangeRoom.Get()) {
        ChangeRoom->Edit1->setText(RoomNo);
        ChangeRoom->Edit2->setText(Description);
    } else if (BlockedRoom.Assigned() && Asking == BlockedRoom.Get()) {
        TSKNQuery& Block = *DATAForm->SKNQueryReservations;
        // The reservation row is put into edit only from browse, and is left unposted for the
        // blocked-room window to store.
        if (Block.State() == TDataSetState::dsBrowse) Block.Edit();
        Block.FieldByName("RoomNumber")->SetAsString(S(RoomNo));
        Block.FieldByName("RoomDescription")->SetAsString(S(Description));
    } else if (SplittRoom.Assigned() && Asking == SplittRoom.Get()) {
        // The split window gets the room's ID, looked up by its number, rather than its
        // description.
        TSKNQuery& Room = *DATAForm->SKNUniversal2;
        OpenSQL(Room, RoomIDByNumberStatement(), {{"RoomNo", RoomNo}});
        SplittRoom->Edit1->setText(RoomNo);
        SplittRoom->Edit2->setText(FieldText(Room, "ID"));
    } else if (NewReservation.Assigned() && Asking == NewReservation.Get()) {
        if (DialogOnGroupPage())
            HandToGroupRow(RoomNo, Description);
        else
            HandToDialog(RoomNo, Description);
    } else if (OnRoomPicked) {
        OnRoomPicked(RoomNo, Description);
    }
}

// The room's default tax and tax code are copied into the stay along with its number and
// description. The stay is then repriced through RepriceUnlessFixed.
void TAvailableRooms::HandToDialog(const QString& RoomNo, const QString& Description) {
    TSKNQuery& Room = *DATAForm->SKNUniversal3;
    OpenSQL(Room, RoomByNumberStatement(), {{"RoomNo", RoomNo}});
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
    SetFieldText(*Stay.FieldByName("RoomNumber"), S(RoomNo));
    SetFieldText(*Stay.FieldByName("RoomDescription"), S(Description));
    SetFieldText(*Stay.FieldByName("RoomTax"), S(FieldText(Room, "DefaultTax")));
    SetFieldText(*Stay.FieldByName("RoomTaxCode"), S(FieldText(Room, "DefaultTaxCode")));
    NewReservation->RepriceUnlessFixed();
}

void TAvailableRooms::HandToGroupRow(const QString& RoomNo, const QString& Description) {
    TNewReservation& Dialog = *NewReservation;
    TStringGrid& Group = *Dialog.AdvStringGrid1;
    const int Last = Group.RowCount() - 1;
    // With no data row to fill, nothing is handed over.
    if (Last < Group.FixedRows()) return;
    // The group ID is read once and kept in the window, so every member row picked later gets the
    // same one.
    if (ReservationID.isEmpty()) ReservationID = ReservationText("ID");
    Group.SetCell(TNewReservation::gcRoom, Last, RoomNo);
    Group.SetCell(TNewReservation::gcRoomDescription, Last, Description);
    Group.SetCell(TNewReservation::gcGroupID, Last, ReservationID);
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    // IsGroup is set only on an open reservation, and only when the group grid has more than one
    // row.
    if (Group.RowCount() > 1 && Stay.Active()) {
        if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
        Stay.FieldByName("IsGroup")->SetAsString("True");
    }
    TSKNQuery& Type = *DATAForm->SKNUniversal3;
    // SKNUniversal3 is reused for two lookups. Adults and children are read before the second open
    // replaces the result.
    OpenSQL(Type, RoomTypeGuestsByRoomStatement(), {{"RoomNo", RoomNo}});
    Group.SetCell(TNewReservation::gcAdults, Last, FieldText(Type, "Adults"));
    Group.SetCell(TNewReservation::gcChildren, Last, FieldText(Type, "Children"));
    OpenSQL(Type, RoomIDByNumberStatement(), {{"RoomNo", RoomNo}});
    Group.SetCell(TNewReservation::gcRoomID, Last, FieldText(Type, "ID"));
    // The member room is priced by its own type's daily rates, not at the head's rate the row
    // was started with; the user may type another rate afterwards.
    if (const std::optional<double> Rate = Dialog.RoomTypeRate(
            Dialog.DBPlannerDatePicker1->Date(), Dialog.DBPlannerDatePicker2->Date(), RoomNo))
        Group.SetCell(TNewReservation::gcRate, Last, Q(FormatFixed(*Rate, 2, false)));
    // A group being made is edited at once, not only after it is saved and opened again.
    Group.setEnabled(ReservationText("IsGroup") == "True");
}
