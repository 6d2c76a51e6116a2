#include "app/frontdesk/guest_check_in_out.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/backoffice/program_resources.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/main_window_host.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"

namespace {

TSKNQuery& Stay() { return *DATAForm->SKNQueryReservations; }

bool IsTrue(const char* Name) { return FieldIsTrue(Stay(), Name); }

void EditStay() {
    if (Stay().State() == TDataSetState::dsBrowse) Stay().Edit();
}

TDateTime DayOf(TDataSet& Data, const char* Name) {
    TField* Field = Data.FieldByName(Name);
    return Field->IsNull() ? 0 : std::floor(Field->AsDateTime());
}

// The second room of a split stay that a check-out leaves unused: its room, first day and the
// departure it was booked to.
struct TDroppedPiece {
    QString RoomID;
    TDateTime From = 0;
    TDateTime Until = 0;
};

// A guest who leaves after the first night and before the booked departure frees the room
// from today: the stay (in edit mode) ends today, so the nights not used are free on the sheet
// and in every count. A split stay whose second room is not reached any more becomes a stay in
// its first room; the second room's piece is answered, for the sheet to clear.
TDroppedPiece EndStayToday(TDataSet& Data) {
    const TDateTime Today = Date();
    const TDateTime Arrival = DayOf(Data, "ArrivalDate");
    const TDateTime Departure = DayOf(Data, "DepartureDate");
    TDroppedPiece Dropped;
    if (Arrival == 0 || Today <= Arrival || Today >= Departure) return Dropped;
    const TDateTime SplitFrom = DayOf(Data, "SplittedFrom");
    if (FieldIsTrue(Data, "Splitted") && SplitFrom >= Today) {
        Dropped = {FieldText(Data, "SplittedTo"), SplitFrom, Departure};
        Data.FieldByName("Splitted")->SetAsString("False");
        Data.FieldByName("SplittedFrom")->Clear();
        Data.FieldByName("SplittedTo")->Clear();
    }
    Data.FieldByName("DepartureDate")->SetAsDateTime(Today);
    Data.FieldByName("NoNights")->SetAsInteger(static_cast<int32_t>(Today - Arrival));
    return Dropped;
}

}  // namespace

void StampCheckInOut(TDataSet& Stay, TCheckInOutMode Step, bool Done, double At) {
    const bool CheckIn = Step == TCheckInOutMode::CheckIn;
    TField* TimeField = Stay.FieldByName(CheckIn ? "CheckInTime" : "CheckOutTime");
    TField* DateField = Stay.FieldByName(CheckIn ? "CheckInDate" : "CheckOutDate");
    TField* UserField = Stay.FieldByName(CheckIn ? "CheckInUser" : "CheckOutUser");
    Stay.FieldByName(CheckIn ? "CheckedIn" : "CheckedOut")->SetAsString(Done ? "True" : "False");
    if (Done) {
        TimeField->SetAsString(TimeToStr(At));
        DateField->SetAsDateTime(Date());
        UserField->SetAsString(S(CurrentUser));
    } else {
        TimeField->Clear();
        DateField->Clear();
        UserField->Clear();
    }
}

void PostCheckOut(TDataSet& Stay, double At) {
    StampCheckInOut(Stay, TCheckInOutMode::CheckOut, true, At);
    const TDroppedPiece Dropped = EndStayToday(Stay);
    Stay.Post();
    if (!Dropped.RoomID.isEmpty())
        ClearStayCellOnSheet(Dropped.RoomID, Dropped.From, Dropped.Until);
}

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
    const bool Done = IsTrue(CheckIn ? "CheckedIn" : "CheckedOut");
    BitBtn2->setEnabled(!Done);
    BitBtn1->setEnabled(Done && !(CheckIn && IsTrue("CheckedOut")));
    DateTimePicker1->setEnabled(!Done);
    TDateTime Shown = Time();
    if (Done) {
        const std::string Stored =
            Stay().FieldByName(CheckIn ? "CheckInTime" : "CheckOutTime")->AsString();
        if (!TryStrToTime(Stored, Shown)) Shown = 0;
    }
    DateTimePicker1->SetTime(Shown);
}

int TGuest_Checkin_out::StayRoomRow() {
    if (!MainWindowHost) return -1;
    int32_t SortNo = 0;
    const QString RoomID = Q(Stay().FieldByName("RoomID")->AsString());
    if (!TryStrToInt(S(MainWindowHost->RetrieveSortNo_RoomID(RoomID)), SortNo)) return -1;
    return MainWindowHost->Sheet()->FixedRows() + SortNo - 1;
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
        if (IsTrue("CheckedIn")) return;
        EditStay();
        StampCheckInOut(Stay(), Mode, true, DateTimePicker1->Time());
        Stay().Post();
        Finish();
        return;
    }
    if (!IsTrue("CheckedIn") || IsTrue("CheckedOut")) return;
    if (Stay().FieldByName("Balance")->AsFloat() > 0 &&
        MessageDlg(Message(5), TMsgDlgType::mtConfirmation, mbYesNo) != mrYes)
        return;
    EditStay();
    PostCheckOut(Stay(), DateTimePicker1->Time());
    // The room is marked once the departure is stored.
    const int Row = StayRoomRow();
    if (Row >= 0) MainWindowHost->SetRoomStatus(Row, "dirty");
    Finish();
}

void TGuest_Checkin_out::BitBtn1Click() {
    if (MessageDlg(Message(0), TMsgDlgType::mtConfirmation, mbYesNo) != mrYes) return;
    if (Mode == TCheckInOutMode::CheckIn) {
        // Undone after the departure, the stay would be checked out but not in.
        if (!IsTrue("CheckedIn") || IsTrue("CheckedOut")) return;
        EditStay();
        StampCheckInOut(Stay(), Mode, false, 0);
        Stay().Post();
        Finish();
        return;
    }
    if (!IsTrue("CheckedOut")) return;
    EditStay();
    StampCheckInOut(Stay(), Mode, false, 0);
    Stay().Post();
    const int Row = StayRoomRow();
    if (Row >= 0) MainWindowHost->SetRoomStatus(Row, "clean");
    Finish();
}
