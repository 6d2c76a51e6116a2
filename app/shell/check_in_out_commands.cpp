// The main window's check-in and check-out commands (one stay, from the booking sheet's
// menu, on the current reservation; or many, for a day's arrivals or departures) and the
// room-status menu, which marks rooms clean or dirty by hand.
// The rights: 9 for check-in, 10 for check-out; a refused command opens nothing.

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "app/backoffice/user_rights.h"
#include "app/frontdesk/guest_check_in_out.h"
#include "app/frontdesk/multi_check_in_out.h"
#include "app/hotel/data_module.h"
#include "app/hotel/stay_commands.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/resources.h"

namespace {

// True when the current reservation row's Name field reads "True" in any letter case. It is false
// when the reservation query is closed or has no row, so a missing stay never counts as checked
// in.
bool CurrentStayIsTrue(const char* Name) {
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    if (!Stay.Active() || Stay.IsEmpty()) return false;
    return Q(Stay.FieldByName(Name)->AsString()).compare("True", Qt::CaseInsensitive) == 0;
}

bool HasCurrentStay() {
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    return Stay.Active() && !Stay.IsEmpty();
}

// Creates a named action owned by Menu and places it in front of Before; with a null Before, Qt
// appends it at the menu's end. The object name lets other code find the item with findChild.
QAction* InsertAction(QMenu* Menu, QAction* Before, const char* Name, const char* Caption) {
    auto* Action = new QAction(QString::fromUtf8(Caption), Menu);
    Action->setObjectName(QString::fromLatin1(Name));
    Menu->insertAction(Before, Action);
    return Action;
}

}  // namespace

// The booking-sheet part runs only when both the sheet menu and the single check-out item exist,
// and the room-status part only when its menu exists; a missing menu leaves its items unconnected.
void TFormMain::CreateCheckInOutCommands() {
    if (PopupMenuSheet && GuestCheckOut1) {
        // The multiple commands follow the single ones, before the menu's next group.
        const QList<QAction*> Items = PopupMenuSheet->actions();
        const qsizetype After = Items.indexOf(GuestCheckOut1) + 1;
        QAction* Before = After < Items.size() ? Items[After] : nullptr;
        // Both new items go in front of the same Before, so Multi Check in ends up above Multi
        // Check out.
        MultiCheckIn1 = InsertAction(PopupMenuSheet, Before, "MultiCheckIn1", "➟ Multi Check in");
        MultiCheckOut1 =
            InsertAction(PopupMenuSheet, Before, "MultiCheckOut1", "➟ Multi Check out");
        connect(GuestCheckIn1, &QAction::triggered, this, [this] { GuestCheckIn1Click(); });
        connect(GuestCheckOut1, &QAction::triggered, this, [this] { GuestCheckOut1Click(); });
        connect(MultiCheckIn1, &QAction::triggered, this, [this] { MultiCheckIn1Click(); });
        connect(MultiCheckOut1, &QAction::triggered, this, [this] { MultiCheckOut1Click(); });
    }
    if (PopupMenuRoomStatus) {
        connect(RoomClean1, &QAction::triggered, this, [this] { RoomClean1Click(); });
        connect(RoomDirty1, &QAction::triggered, this, [this] { RoomDirty1Click(); });
        connect(SetallRoomstoClean1, &QAction::triggered, this,
                [this] { SetallRoomstoClean1Click(); });
    }
}

// Returns quietly without the right, without a current stay or without the window. Otherwise it
// puts the window in check-in mode and shows it, then sets its caption and button texts and has it
// show the stay's state.
void TFormMain::GuestCheckIn1Click() {
    if (!TUserRights::checkuser(TRight::urCheckIn) || !HasCurrentStay() ||
        !Guest_Checkin_out.Assigned())
        return;
    TGuest_Checkin_out& Window = *Guest_Checkin_out;
    Window.Mode = TCheckInOutMode::CheckIn;
    Window.ShowFor(this);
    Window.SetCaption(Message(95));
    Window.BitBtn1->setText(Message(96));
    Window.BitBtn2->setText(Message("IDS_2").trimmed());
    Window.ShowStayState();
}

void TFormMain::GuestCheckOut1Click() {
    if (!TUserRights::checkuser(TRight::urCheckOut) || !HasCurrentStay() ||
        !Guest_Checkin_out.Assigned())
        return;
    // A stay not checked in cannot be checked out: the user gets message 99 and the window stays
    // closed.
    if (!CurrentStayIsTrue("CheckedIn")) {
        MessageDlg(Message(99), TMsgDlgType::mtInformation, mbOK);
        return;
    }
    TGuest_Checkin_out& Window = *Guest_Checkin_out;
    Window.Mode = TCheckInOutMode::CheckOut;
    Window.ShowFor(this);
    Window.SetCaption(Message(97));
    Window.BitBtn1->setText(Message(98));
    Window.BitBtn2->setText(Message("IDS_4").trimmed());
    Window.ShowStayState();
}

// Unlike the single commands, this needs no current stay: the window gets only the mode.
void TFormMain::MultiCheckIn1Click() {
    if (!TUserRights::checkuser(TRight::urCheckIn) || !MultiCheckInOut.Assigned()) return;
    MultiCheckInOut->Open(this, TCheckInOutMode::CheckIn);
}

void TFormMain::MultiCheckOut1Click() {
    if (!TUserRights::checkuser(TRight::urCheckOut) || !MultiCheckInOut.Assigned()) return;
    MultiCheckInOut->Open(this, TCheckInOutMode::CheckOut);
}

// The grid picture changes only for "clean" and "dirty", but MarkRoomStatus is called for any
// Status. The row passed to it counts from 1 at the first non-fixed row: with two fixed rows, grid
// row 2 becomes 1.
void TFormMain::SetRoomStatus(int RoomID, const QString& Status) {
    const int Row = RoomID;
    if (Status == "clean" || Status == "dirty")
        AdvStringGrid1->SetPicture(2, Row, NamedPicture(Status));
    MarkRoomStatus(*DATAForm->SKNUniversal3, Row - AdvStringGrid1->FixedRows() + 1, Status);
}

void TFormMain::RoomClean1Click() { SetRoomStatus(PopupRow, "clean"); }

void TFormMain::RoomDirty1Click() { SetRoomStatus(PopupRow, "dirty"); }

// Walks every non-fixed grid row, passing the row itself to SetRoomStatus, all inside one call to
// DATAForm's Transaction.
void TFormMain::SetallRoomstoClean1Click() {
    DATAForm->Transaction([this] {
        for (int Row = AdvStringGrid1->FixedRows(); Row < AdvStringGrid1->RowCount(); ++Row)
            SetRoomStatus(Row, "clean");
    });
}
