#include "app/frontdesk/guest_check_in_out.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/frontdesk/reservation_dialog_state.h"
#include "app/frontdesk/stay_values.h"
#include "app/hotel/check_out.h"
#include "app/hotel/stay_rows.h"
#include "app/shell/data_module.h"
#include "app/shell/main_window.h"
#include "app/shell/program_resources.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

namespace {

TSKNQuery& Stay() { return *DATAForm->SKNQueryReservations; }

bool IsTrue(const char* Name) { return FieldIsTrue(Stay(), Name); }

void EditStay() {
    if (Stay().State() == TDataSetState::dsBrowse) Stay().Edit();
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
    const TStayNights Booked = StayNightsOf(Stay);
    const int32_t BookedNights = Stay.FieldByName("NoNights")->AsInteger();
    const TStayEnd End = EndOnCheckOut(Booked, BookedNights, Date());
    StampCheckInOut(Stay, TCheckInOutMode::CheckOut, true, At);
    // A guest who leaves early frees the nights not used: on the sheet and in every count at
    // once. The booked end is kept for an undo of the check-out to give back.
    if (End.Early) {
        if (End.DropsSplit) {
            Stay.FieldByName("Splitted")->SetAsString("False");
            Stay.FieldByName("SplittedFrom")->Clear();
            Stay.FieldByName("SplittedTo")->Clear();
        }
        Stay.FieldByName("DepartureDate")->SetAsDateTime(End.Departure);
        Stay.FieldByName("NoNights")->SetAsInteger(End.Nights);
        EnsureBookedEndsTable(*DATAForm->SKNDatabase1, *DATAForm->SKNUniversal2);
    }
    const int32_t ID = Stay.FieldByName("ID")->AsInteger();
    DATAForm->Transaction([&] {
        Stay.Post();
        if (End.Early)
            KeepBookedEnd(*DATAForm->SKNUniversal2, ID,
                          {Booked.Departure, BookedNights, End.DropsSplit, Booked.SplittedFrom,
                           Booked.SplittedTo});
    });
    if (End.DropsSplit)
        ClearSheetStayCell(Q(Booked.SplittedTo), Booked.SplittedFrom, Booked.Departure);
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

int TGuest_Checkin_out::RoomRow(const QString& RoomID) {
    if (!FormMain.Assigned()) return -1;
    int32_t SortNo = 0;
    if (!TryStrToInt(S(FormMain->RetrieveSortNo_RoomID(RoomID)), SortNo)) return -1;
    return FormMain->AdvStringGrid1->FixedRows() + SortNo - 1;
}

int TGuest_Checkin_out::RoomLeftRow() { return RoomRow(Q(RoomLeft(StayNightsOf(Stay())))); }

void TGuest_Checkin_out::Finish() {
    // The stay redrawn is a stored one, whatever a new stay dropped in the dialog left behind
    // (the drawing takes a new stay's guest from the dialog).
    IsNewReservation = false;
    if (FormMain.Assigned()) {
        FormMain->EditReservations_GDI_Plus();
        FormMain->CalculateSheetOccLevels();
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
    // The room is marked once the departure is stored: the one the guest leaves.
    const int Row = RoomLeftRow();
    if (Row >= 0) FormMain->SetRoomStatus(Row, "dirty");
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
    // The room the check-out marked dirty, before the stay gets its booked end back.
    const int Row = RoomLeftRow();
    TDATAForm& Data = *DATAForm;
    const int32_t ID = Stay().FieldByName("ID")->AsInteger();
    const std::optional<TBookedEnd> Booked =
        KeptBookedEnd(*Data.SKNDatabase1, *Data.SKNUniversal2, ID);
    // Nights sold again since the guest left are not taken back from their new guest.
    if (Booked) {
        if (const std::optional<double> Sold =
                FirstNightSoldMeanwhile(*Data.SKNUniversal2, ID, StayNightsOf(Stay()), *Booked)) {
            ShowMessage(QStringLiteral("The night of %1 is booked again since the check-out: "
                                       "the check-out is not undone.")
                            .arg(Q(DateToStr(*Sold))));
            return;
        }
    }
    EditStay();
    StampCheckInOut(Stay(), Mode, false, 0);
    if (Booked) {
        Stay().FieldByName("DepartureDate")->SetAsDateTime(Booked->Departure);
        Stay().FieldByName("NoNights")->SetAsInteger(Booked->Nights);
        if (Booked->Split) {
            Stay().FieldByName("Splitted")->SetAsString("True");
            Stay().FieldByName("SplittedFrom")->SetAsDateTime(Booked->SplittedFrom);
            SetFieldText(*Stay().FieldByName("SplittedTo"), Booked->SplittedTo);
        }
    }
    Data.Transaction([&] {
        Stay().Post();
        if (Booked) ForgetBookedEnd(*Data.SKNDatabase1, *Data.SKNUniversal2, ID);
    });
    if (Row >= 0) FormMain->SetRoomStatus(Row, "clean");
    Finish();
}
