/*
 * Runs the check-in and check-out window over the data module's current reservation row.
 * ShowStayState reads the CheckedIn and CheckedOut flags to enable either the action button
 * (BitBtn2) or the undo button (BitBtn1), and the click handlers write the step through
 * StampCheckInOut, CheckOutStay or UndoCheckOut. Every path that changes the stay ends in Finish,
 * which has the main window redraw the booking sheet and then closes the window. ShowRoomStatus
 * and ShowCheckOut pass a check-out's room status and dropped split on to the sheet. Mode must be
 * set before ShowStayState or the buttons are used, because all of them read it.
 */
#include "app/frontdesk/guest_check_in_out.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_account.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"

namespace {

// Dereferences DATAForm without a check, so the data module must exist before any handler runs.
TSKNQuery& Stay() { return *DATAForm->SKNQueryReservations; }

bool IsTrue(const char* Name) { return FieldIsTrue(Stay(), Name); }

void EditStay() {
    // Edit is called only from browse state, so a record that is already in edit or insert state
    // keeps its pending changes.
    if (Stay().State() == TDataSetState::dsBrowse) Stay().Edit();
}

}  // namespace

TGuest_Checkin_out::TGuest_Checkin_out()
    : TForm(ProgramWindowClass("TGuest_Checkin_out"), "Guest_Checkin_out") {
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    Label1 = new QLabel("Time", this);
    Label1->setObjectName("Label1");
    DateTimePicker1 = new TTimePicker(this);
    DateTimePicker1->setObjectName("DateTimePicker1");
    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton(this);
    BitBtn2->setObjectName("BitBtn2");
    auto* Time = new QHBoxLayout;
    Time->addWidget(Label1);
    Time->addWidget(DateTimePicker1, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(BitBtn1);
    Buttons->addStretch();
    Buttons->addWidget(BitBtn2);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Time);
    Layout->addLayout(Buttons);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    resize(320, 110);
}

void TGuest_Checkin_out::ShowStayState() {
    const bool CheckIn = Mode == TCheckInOutMode::CheckIn;
    // Done tells whether this mode's step has already been taken for the stay.
    const bool Done = IsTrue(CheckIn ? "CheckedIn" : "CheckedOut");
    BitBtn2->setEnabled(!Done);
    // The undo is offered only after the step; an undo of check-in is also refused once the stay
    // is checked out, so undoing never skips a step.
    BitBtn1->setEnabled(Done && !(CheckIn && IsTrue("CheckedOut")));
    DateTimePicker1->setEnabled(!Done);
    TDateTime Shown = Time();
    if (Done) {
        const std::string Stored =
            Stay().FieldByName(CheckIn ? "CheckInTime" : "CheckOutTime")->AsString();
        // A stored time that does not parse is shown as 0 rather than the current time.
        if (!TryStrToTime(Stored, Shown)) Shown = 0;
    }
    DateTimePicker1->SetTime(Shown);
}

void ShowRoomStatus(const std::optional<TRoomStatusChange>& Change) {
    if (!Change || !MainWindowHost) return;
    int32_t SortNo = 0;
    // A room ID whose sort number is not an integer changes nothing. Otherwise the sheet row is
    // FixedRows + SortNo - 1: with 1 fixed row and sort number 3, the room is in row 3.
    if (!TryStrToInt(S(MainWindowHost->RetrieveSortNo_RoomID(Q(Change->RoomID))), SortNo)) return;
    MainWindowHost->SetRoomStatus(MainWindowHost->Sheet()->FixedRows() + SortNo - 1,
                                  Q(Change->Status));
}

void ShowCheckOut(const TCheckedOut& Done) {
    // The sheet is only touched when the check-out dropped a split stay's second room.
    if (Done.End.DropsSplit && MainWindowHost)
        MainWindowHost->ClearSheetStayCell(Q(Done.Booked.SplittedTo), Done.Booked.SplittedFrom,
                                           Done.Booked.Departure);
}

void TGuest_Checkin_out::Finish() {
    // The stay redrawn is a stored one, whatever a new stay dropped in the dialog left behind
    // (the drawing takes a new stay's guest from the dialog).
    IsNewReservation = false;
    if (MainWindowHost) {
        MainWindowHost->EditReservations_GDI_Plus();
        MainWindowHost->CalculateSheetOccLevels();
    }
    Close();
}

void TGuest_Checkin_out::BitBtn2Click() {
    if (Mode == TCheckInOutMode::CheckIn) {
        // A stay that is already checked in is left as it is, so a second click stamps nothing.
        if (IsTrue("CheckedIn")) return;
        EditStay();
        StampCheckInOut(Stay(), Mode, true, DateTimePicker1->Time(), Date(), S(CurrentUser));
        Stay().Post();
        Finish();
        return;
    }
    if (!IsTrue("CheckedIn") || IsTrue("CheckedOut")) return;
    // The question is asked only when money is owed; a "No" returns before EditStay, so the record
    // is never put in edit mode.
    if (OwesMoney(ReadBillAccount(*DATAForm->SKNUniversal, Stay().FieldByName("ID")->AsString(),
                                  Stay().FieldByName("GroupID")->AsString())) &&
        MessageDlg(Message(5), TMsgDlgType::mtConfirmation, mbYesNo) != mrYes)
        return;
    EditStay();
    const TCheckedOut Done = CheckOutStay(*DATAForm->SKNDatabase1, *DATAForm->SKNUniversal2, Stay(),
                                          DateTimePicker1->Time(), Date(), S(CurrentUser),
                                          TRoomStatusRule::MarkRoomLeft);
    ShowCheckOut(Done);
    ShowRoomStatus(Done.Status);
    Finish();
}

void TGuest_Checkin_out::BitBtn1Click() {
    if (MessageDlg(Message(0), TMsgDlgType::mtConfirmation, mbYesNo) != mrYes) return;
    if (Mode == TCheckInOutMode::CheckIn) {
        // Undone after the departure, the stay would be checked out but not in.
        if (!IsTrue("CheckedIn") || IsTrue("CheckedOut")) return;
        EditStay();
        StampCheckInOut(Stay(), Mode, false, 0, 0, std::string());
        Stay().Post();
        Finish();
        return;
    }
    if (!IsTrue("CheckedOut")) return;
    const TCheckOutUndone Undone = UndoCheckOut(*DATAForm->SKNDatabase1, *DATAForm->SKNUniversal2,
                                                Stay(), TRoomStatusRule::MarkRoomLeft);
    // When the undo reports a sold night, its date is shown and the window stays open without a
    // redraw.
    if (Undone.SoldNight) {
        ShowMessage(Message(6).arg(Q(DateToStr(*Undone.SoldNight))));
        return;
    }
    ShowRoomStatus(Undone.Status);
    Finish();
}
