/*
 * Lists the stays of one day for check-in or check-out, one row each with a check box, and stamps
 * the ticked ones in a single pass. Open sets the mode, captions the window and button, and loads
 * today's stays. It sets the picker under FLoading so that the picker's change handler does not
 * load the list a second time. LoadStays fills the grid from SKNCustom, which is opened on the
 * data module's database. Button3Click walks the ticked rows, passing each to ApplyMultiCheckInOut
 * through FCurrentRow; that method reopens the shared SKNQueryReservations on the row's stay so
 * the main window can redraw it.
 */
#include "app/frontdesk/multi_check_in_out.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/frontdesk/guest_check_in_out.h"
#include "app/hotel/data_module.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_account.h"
#include "app/hotel/stay_statements.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"

namespace {

// Column indices of the grid: the check box, the room number and the guest's name.
constexpr int CheckColumn = 0;
constexpr int RoomColumn = 1;
constexpr int GuestColumn = 2;

bool CheckingIn(TCheckInOutMode Mode) { return Mode == TCheckInOutMode::CheckIn; }

}  // namespace

TMultiCheckInOut::TMultiCheckInOut()
    : TForm(ProgramWindowClass("TMultiCheckInOut"), "MultiCheckInOut"),
      SKNCustom(std::make_unique<TSKNQuery>(nullptr)) {
    SetPosition(TFormPosition::poScreenCenter);
    PlannerDatePicker1 = new TDatePicker(this);
    PlannerDatePicker1->setObjectName("PlannerDatePicker1");
    AdvStringGrid1 = new TStringGrid(this);
    AdvStringGrid1->setObjectName("AdvStringGrid1");
    // One header row and one body row, so the grid keeps a blank row even on a day without stays.
    AdvStringGrid1->SetColCount(3);
    AdvStringGrid1->SetRowCount(2);
    AdvStringGrid1->SetFixedRows(1);
    AdvStringGrid1->SetFixedCols(0);
    AdvStringGrid1->SetColWidth(CheckColumn, 30);
    AdvStringGrid1->SetColWidth(RoomColumn, 80);
    AdvStringGrid1->SetColWidth(GuestColumn, 240);
    AdvStringGrid1->SetRowSelect(true);
    AdvStringGrid1->SetCell(RoomColumn, 0, "Room");
    AdvStringGrid1->SetCell(GuestColumn, 0, "Guest");
    AdvStringGrid1->SetCheckBox(CheckColumn, 0, false);
    Button3 = new QPushButton("Check in", this);
    Button3->setObjectName("Button3");
    Button2 = new QPushButton("Cancel", this);
    Button2->setObjectName("Button2");
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(Button3);
    Buttons->addWidget(Button2);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(PlannerDatePicker1);
    Layout->addWidget(AdvStringGrid1, 1);
    Layout->addLayout(Buttons);
    resize(400, 420);

    // FLoading is set while Open moves the picker itself, so the list Open has just loaded is not
    // read again.
    PlannerDatePicker1->OnChange = [this] {
        if (!FLoading) LoadStays(PlannerDatePicker1->Date());
    };
    // A ticked row is also selected.
    AdvStringGrid1->OnCheckBoxClick = [this](int Col, int Row, bool Checked) {
        // Rows below FixedRows are the header, whose check box is not a stay.
        if (Checked && Row >= AdvStringGrid1->FixedRows()) AdvStringGrid1->SetCurrentCell(Col, Row);
    };
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Close(); });
}

TMultiCheckInOut::~TMultiCheckInOut() = default;

void TMultiCheckInOut::Open(QWidget* Caller, TCheckInOutMode NewMode) {
    Mode = NewMode;
    // Messages 1 and 3 caption a check-in; 2 and 4 a check-out.
    SetCaption(Message(CheckingIn(Mode) ? 1 : 2));
    Button3->setText(Message(CheckingIn(Mode) ? 3 : 4));
    const TDateTime Today = Date();
    // The list is loaded before the picker is set, and the reload that SetDate would trigger is
    // suppressed.
    LoadStays(Today);
    FLoading = true;
    PlannerDatePicker1->SetDate(Today);
    FLoading = false;
    ShowFor(Caller);
}

void TMultiCheckInOut::LoadStays(TDateTime Day) {
    TStringGrid& Grid = *AdvStringGrid1;
    // Shrinks the grid to the header and one blank row; rows are added back as stays are read.
    Grid.SetRowCount(Grid.FixedRows() + 1);
    for (int Col = 0; Col < Grid.ColCount(); ++Col) Grid.ClearCell(Col, Grid.FixedRows());
    Grid.SetCheckBox(CheckColumn, 0, false);

    TSKNQuery& Stays = *SKNCustom;
    // The query is pointed at the data module's database before each open.
    Stays.SetDatabaseName(DATAForm->SKNDatabase1->DatabaseName());
    // The day is passed without its time: a Day of 45000.75 is bound as 45000.
    OpenSQL(Stays, CheckInOutListStatement(Mode), {{"Day", TSQLValue::Date(std::floor(Day))}});
    int Row = Grid.FixedRows();
    for (Stays.First(); !Stays.Eof(); Stays.Next(), ++Row) {
        // The first stay fills the blank row left by the reset; each later stay adds a row.
        if (Row >= Grid.RowCount()) Grid.SetRowCount(Row + 1);
        Grid.SetCheckBox(CheckColumn, Row, false);
        Grid.SetCell(RoomColumn, Row, Q(Stays.FieldByName("RoomNumber")->AsString()));
        Grid.SetCell(GuestColumn, Row,
                     Q(Stays.FieldByName("LastName")->AsString()) + " " +
                         Q(Stays.FieldByName("FirstName")->AsString()));
    }
    // Closed once listed; the grid keeps only the room and name text.
    Stays.Close();
}

void TMultiCheckInOut::Button3Click() {
    TStringGrid& Grid = *AdvStringGrid1;
    for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row) {
        if (!Grid.HasCheckBox(CheckColumn, Row) || !Grid.IsChecked(CheckColumn, Row)) continue;
        // ApplyMultiCheckInOut reads its row from FCurrentRow.
        FCurrentRow = Row;
        // The stays redrawn are stored ones (the drawing takes a new stay's guest from the
        // dialog).
        IsNewReservation = false;
        // Also true when the user declined at the payment question, so that stay is redrawn
        // unchanged.
        if (ApplyMultiCheckInOut() && MainWindowHost) MainWindowHost->EditReservations_GDI_Plus();
    }
    // A stay checked out before its booked departure frees its nights in the occupancy row.
    if (MainWindowHost) MainWindowHost->CalculateSheetOccLevels();
    Close();
}

bool TMultiCheckInOut::ApplyMultiCheckInOut() {
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    // The stay is found again by the picker's day and the row's room, not by an ID.
    const QString RoomNo = AdvStringGrid1->Cell(RoomColumn, FCurrentRow);
    const bool CheckIn = CheckingIn(Mode);
    OpenSQL(Stay, CheckInOutStayStatement(Mode),
            {{"Day", TSQLValue::Date(std::floor(PlannerDatePicker1->Date()))}, {"RoomNo", RoomNo}});
    // No stay found for that day and room: nothing is stamped and the row is not redrawn.
    if (Stay.IsEmpty()) return false;
    // Only a check-out asks, and only when the bill of the stay and its group owes money.
    // Answering no returns true with the stay unedited.
    if (!CheckIn &&
        OwesMoney(ReadBillAccount(*DATAForm->SKNUniversal, Stay.FieldByName("ID")->AsString(),
                                  Stay.FieldByName("GroupID")->AsString())) &&
        MessageDlg("Payments are due for Room " + Q(Stay.FieldByName("RoomNumber")->AsString()) +
                       ", Continue?",
                   TMsgDlgType::mtConfirmation, mbYesNo) != mrYes)
        return true;
    Stay.Edit();
    if (CheckIn) {
        // A check-in is stamped and posted here; at a check-out the write is done inside
        // CheckOutStay.
        StampCheckInOut(Stay, Mode, true, Time(), Date(), S(CurrentUser));
        Stay.Post();
    } else {
        // A departure before the booked day moves the stay out of the day's result: it is
        // read again by its ID for the sheet to draw.
        const int32_t ID = Stay.FieldByName("ID")->AsInteger();
        ShowCheckOut(CheckOutStay(*DATAForm->SKNDatabase1, *DATAForm->SKNUniversal2, Stay, Time(),
                                  Date(), S(CurrentUser), TRoomStatusRule::LeaveRoomStatus));
        OpenSQL(Stay, StayByIDStatement(), {{"ID", ID}});
    }
    return true;
}
