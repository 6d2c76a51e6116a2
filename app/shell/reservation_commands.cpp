// The main window's reservation commands: New, Edit, Cancel and Invoice from the tool bar and
// the booking sheet's menu (on the selected cells), from the Layout View's menu (on the room
// icon last clicked, at the view's date) and from the Calendar View's menu (on the day list's
// selected row, at the calendar's date), and the guest codes of new guests.
// Every command asks its right first and refuses with a message when it finds no stay; every
// statement binds its rooms, dates and IDs. A group is cancelled whole or not at all: its
// stays are written in one transaction.

#include "app/shell/reservation_commands.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <vector>

#include "app/backoffice/user_rights.h"
#include "app/frontdesk/reservation_cancellation.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/stay_commands.h"
#include "app/hotel/stay_values.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"

namespace {

TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }

QString Text(TDataSet& Data, const char* Name) { return FieldText(Data, Name); }
bool IsTrue(TDataSet& Data, const char* Name) { return FieldIsTrue(Data, Name); }

// The Layout View's date, today while the view has no picker.
TDateTime LayoutDate(TFormMain& Main) {
    return Main.PlannerDatePicker11 ? std::floor(Main.PlannerDatePicker11->Date()) : Date();
}

// The room of the Calendar View's selected day-list row and the row's kind ("" without one).
bool CalendarRow(TFormMain& Main, QString& Kind, QString& RoomNo) {
    const TStringGrid* List = Main.AdvStringGrid3;
    if (!List || List->Row() < List->FixedRows() || List->Row() >= List->RowCount()) return false;
    Kind = List->Cell(1, List->Row());
    RoomNo = List->Cell(2, List->Row());
    return !RoomNo.isEmpty();
}

// Reopens SKNQueryReservations on the stay in room RoomNo on the night of Day (arrived on or
// before it, leaving after it, not cancelled); false when there is none.
bool OpenStayInRoom(const QString& RoomNo, TDateTime Day) {
    if (RoomNo.isEmpty()) return false;
    return OpenStayInRoomOnNight(Reservations(), RoomNo, Day);
}

// Reopens SKNQueryReservations on the stay of a day-list row: arriving on Day ("Arrival"),
// staying over its night ("InHouse") or leaving on it ("Departure"); false when there is none
// (or the kind is none of these).
bool OpenStayOfKind(const QString& Kind, const QString& RoomNo, TDateTime Day) {
    if (Kind == "InHouse") return OpenStayInRoom(RoomNo, Day);
    return OpenStayOfDayListRow(Reservations(), Kind, RoomNo, Day);
}

// ---- Opening a stay in the dialog --------------------------------------------------------

// The room block SKNQueryReservations stands on: asks whether to unblock it, and on Yes
// cancels the block and frees its cells. No log row is written.
void OfferUnblock(TFormMain& Main) {
    TSKNQuery& Block = Reservations();
    const QString Question = Main.Message(16) + Text(Block, "BlockedUser") + "  [" +
                             Text(Block, "BlockedDate") + " " + Text(Block, "BlockedTime") + "]" +
                             "\n" + Main.Message(17);
    if (MessageDlg(Question, TMsgDlgType::mtInformation, mbYesNo, mrNo) != mrYes) return;
    // A block has no room line on any invoice: the cancellation write leaves the invoices as
    // they are.
    CancelReservationRecord(Block);
}

// ---- New ------------------------------------------------------------------------------------

// The new-reservation command: right 1, a new guest code, the dialog on a new stay arriving
// on Arrival for Nights nights. False when the right is missing.
bool NewStay(TFormMain& Main, TDateTime Arrival, int Nights) {
    if (!TUserRights::checkuser(TRight::urNewReservation)) return false;
    NewFromSheetSelection = false;
    Main.GetGuestCode();
    if (NewReservation.Assigned())
        NewReservation->OpenNewReservation(&Main, Main.NewGuestCode, Arrival, Nights);
    return true;
}

// ---- Cancel ---------------------------------------------------------------------------------

// The three kinds of stay Cancel tells apart; a stay that fits none is cancelled as single.
enum class TStayKind { Single, GroupHead, GroupMember };

TStayKind KindOf(TDataSet& Stay) {
    const bool InGroup = !Text(Stay, "GroupID").isEmpty();
    const QString IsGroup = Text(Stay, "IsGroup");
    if (!InGroup && IsGroup == "True") return TStayKind::GroupHead;
    if (InGroup && IsGroup == "False") return TStayKind::GroupMember;
    return TStayKind::Single;
}

// Asks "Cancel Reservation?" for the stay SKNQueryReservations stands on; Yes cancels it (with
// AlsoWrite, when given, in the same transaction) and logs it.
void CancelSingleStay(TFormMain& Main, const std::function<void()>& AlsoWrite = {}) {
    if (MessageDlg(Main.Message(7), TMsgDlgType::mtConfirmation, mbYesNo, mrNo) != mrYes) return;
    TSKNQuery& Stay = Reservations();
    const QString LogText = CancelLogText(Stay);
    CancelInTransaction(Main, Stay, [&] {
        CancelReservationRecord(Stay);
        if (AlsoWrite) AlsoWrite();
        Main.AddUserLog("Reservation Canceled", LogText);
    });
}

// Cancels the stay SKNQueryReservations stands on as the sheet does: a single stay after
// "Cancel Reservation?", a group head or member with its whole group.
void CancelStay(TFormMain& Main) {
    TSKNQuery& Stay = Reservations();
    switch (KindOf(Stay)) {
        case TStayKind::GroupHead:
            CancelGroup(Main, Text(Stay, "ID"));
            break;
        case TStayKind::GroupMember:
            CancelGroup(Main, Text(Stay, "GroupID"));
            break;
        case TStayKind::Single:
            CancelSingleStay(Main);
            break;
    }
}

void RefreshLayoutView() {
    if (MainWindowHooks.RefreshLayoutView) MainWindowHooks.RefreshLayoutView();
}

QToolButton* ToolButton(QWidget* Bar, const char* Name, const char* Caption) {
    auto* Button = new QToolButton(Bar);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setText(QString::fromUtf8(Caption));
    return Button;
}

}  // namespace

// ---- Shared with the other cancel commands ------------------------------------------------

QString CancelLogText(TDataSet& Stay) {
    return "ID: " + Text(Stay, "ID") + "Room: " + Text(Stay, "RoomNumber") + "  " +
           Text(Stay, "ArrivalDate") + "  " + Text(Stay, "DepartureDate");
}

void CancelInTransaction(TFormMain& Main, TSKNQuery& Query, const std::function<void()>& Work) {
    try {
        DATAForm->Transaction(Work);
    } catch (...) {
        if (Query.Active() && Query.State() != TDataSetState::dsBrowse) Query.Cancel();
        Main.CreateSheet();
        Main.InsertReservations_GDI_Plus();
        Main.CalculateSheetOccLevels();
        throw;
    }
}

void CancelGroup(TFormMain& Main, const QString& GroupID, const std::function<void()>& AlsoWrite) {
    TSKNQuery& Group = *DATAForm->SKNUniversal3;
    const TGroupStays Stays = ReadGroupStays(Group, GroupID);
    if (Stays.Arrived) {
        ShowMessage(Main.Message(6));
        return;
    }
    if (MessageDlg(Main.Message(9), TMsgDlgType::mtConfirmation, mbYesNo, mrNo) != mrYes) return;
    CancelInTransaction(Main, Group, [&] {
        for (int32_t ID : Stays.IDs) {
            OpenStayToCancel(Group, ID);
            CancelReservationRecord(Group);
        }
        if (AlsoWrite) AlsoWrite();
    });
    Group.Close();
}

void EditStay(TFormMain& Main, int Page) {
    if (!NewReservation.Assigned()) return;
    const TNewReservation::TOpenResult Result =
        NewReservation->OpenReservation(&Main, Text(Reservations(), "ID"), Page);
    if (Result == TNewReservation::TOpenResult::RoomBlock) OfferUnblock(Main);
}

void CancelStayFromView(TFormMain& Main, const std::function<void()>& AlsoWrite) {
    TSKNQuery& Stay = Reservations();
    if (IsTrue(Stay, "CheckedIn") || IsTrue(Stay, "CheckedOut")) {
        ShowMessage(Main.Message(6));
        return;
    }
    if (KindOf(Stay) == TStayKind::GroupHead)
        CancelGroup(Main, Text(Stay, "ID"), AlsoWrite);
    else
        CancelSingleStay(Main, AlsoWrite);
}

void TFormMain::CreateReservationCommands() {
    if (SheetToolBarPager) {
        QWidget* Bar = SheetToolBarPager->Content();
        AdvToolBarButton13 = ToolButton(Bar, "AdvToolBarButton13", "New");
        AdvToolBarButton23 = ToolButton(Bar, "AdvToolBarButton23", "Edit");
        AdvToolBarButton18 = ToolButton(Bar, "AdvToolBarButton18", "Cancel");
        AdvToolBarButton21 = ToolButton(Bar, "AdvToolBarButton21", "Invoice");
        if (auto* Layout = qobject_cast<QBoxLayout*>(Bar->layout())) {
            int At = 0;
            for (QToolButton* Button :
                 {AdvToolBarButton13, AdvToolBarButton23, AdvToolBarButton18, AdvToolBarButton21})
                Layout->insertWidget(At++, Button);
        }
        connect(AdvToolBarButton13, &QToolButton::clicked, this,
                [this] { AdvToolBarButton13Click(); });
        connect(AdvToolBarButton23, &QToolButton::clicked, this,
                [this] { AdvToolBarButton23Click(); });
        connect(AdvToolBarButton18, &QToolButton::clicked, this,
                [this] { AdvToolBarButton18Click(); });
        connect(AdvToolBarButton21, &QToolButton::clicked, this,
                [this] { AdvToolBarButton21Click(); });
    }
    if (PopupMenuSheet) {
        connect(NewReservation1, &QAction::triggered, this, [this] { NewReservation1Click(); });
        connect(EditReservation1, &QAction::triggered, this, [this] { EditReservation1Click(); });
        connect(CancelReservation1, &QAction::triggered, this,
                [this] { CancelReservation1Click(); });
        connect(ShowInvoice1, &QAction::triggered, this, [this] { ShowInvoice1Click(); });
    }
}

// ---- Guest codes ------------------------------------------------------------------------------

void TFormMain::GetGuestCode() { NewGuestCode = NextFreeGuestCode(*DATAForm->GuestCode); }

// ---- New --------------------------------------------------------------------------------------

void TFormMain::AdvToolBarButton13Click() { NewStay(*this, Date(), 1); }

void TFormMain::NewReservation1Click() {
    if (!RoomDayCellSelected()) {
        NewStay(*this, Date(), 1);
        return;
    }
    NewStay(*this, ColumnDate(AdvStringGrid1->Col()), 1);
}

void TFormMain::Newreservation2Click() { NewStay(*this, LayoutDate(*this), 1); }

void TFormMain::NewReservation3Click() {
    NewStay(*this, CalendarDate > 0 ? std::floor(CalendarDate) : Date(), 1);
}

void TFormMain::NewReservationFromSheet(const TSheetNewStay& Stay) {
    if (!NewStay(*this, Stay.Arrival, Stay.Nights) || !NewReservation.Assigned()) return;
    NewReservation->TakeSheetRoom(Stay.Row - AdvStringGrid1->FixedRows() + 1);
}

// ---- Edit -------------------------------------------------------------------------------------

void TFormMain::AdvToolBarButton23Click() {
    if (!TUserRights::checkuser(TRight::urEditReservation)) return;
    if (!RoomDayCellSelected()) return;
    OpenSelectedStay(AdvStringGrid1->Row(), false);
    if (Reservations().IsEmpty()) return;
    EditStay(*this, TNewReservation::DetailsPage);
}

void TFormMain::EditReservation1Click() { AdvToolBarButton23Click(); }

void TFormMain::Edit7Click() {
    if (!TUserRights::checkuser(TRight::urEditReservation)) return;
    if (!OpenStayInRoom(LayoutRoomNo, LayoutDate(*this))) {
        ShowMessage(Message(12));
        return;
    }
    EditStay(*this, TNewReservation::DetailsPage);
    RefreshLayoutView();
}

void TFormMain::EditReservation2Click() {
    if (!TUserRights::checkuser(TRight::urEditReservation)) return;
    QString Kind, RoomNo;
    if (!CalendarRow(*this, Kind, RoomNo) || !OpenStayOfKind(Kind, RoomNo, CalendarDate)) {
        ShowMessage(Message(12));
        return;
    }
    EditStay(*this, TNewReservation::DetailsPage);
    if (AdvOfficePager1->ActivePageIndex() == pgLayoutView) RefreshLayoutView();
}

// ---- Cancel -----------------------------------------------------------------------------------

void TFormMain::AdvToolBarButton18Click() {
    if (!TUserRights::checkuser(TRight::urCancelReservation)) return;
    if (!RoomDayCellSelected()) {
        ShowMessage(Message(479));
        return;
    }
    const TStringGrid& Grid = *AdvStringGrid1;
    const QString RoomNo = Grid.Cell(0, Grid.Row());
    const TDateTime Day = ColumnDate(Grid.Col());
    daysToDate(Grid.Col() - FirstDayCol);
    if (!OpenStayArrivingInRoom(Reservations(), RoomNo, Day)) {
        ShowMessage(Message(479));
        return;
    }
    if (!OpenStayArrivingInRoom(Reservations(), RoomNo, Day, true)) {
        ShowMessage(Message(6));
        return;
    }
    CancelStay(*this);
}

void TFormMain::CancelReservation1Click() { AdvToolBarButton18Click(); }

void TFormMain::Cancel1Click() {
    if (!TUserRights::checkuser(TRight::urCancelReservation)) return;
    if (!OpenStayInRoom(LayoutRoomNo, LayoutDate(*this))) {
        ShowMessage(Message(12));
        return;
    }
    CancelStayFromView(*this);
    RefreshLayoutView();
}

void TFormMain::CancelReservation2Click() {
    if (!TUserRights::checkuser(TRight::urCancelReservation)) return;
    QString Kind, RoomNo;
    if (!CalendarRow(*this, Kind, RoomNo) || !OpenStayInRoom(RoomNo, CalendarDate)) {
        ShowMessage(Message(12));
        return;
    }
    CancelStayFromView(*this);
    if (MainWindowHooks.RedrawCalendarDayList) MainWindowHooks.RedrawCalendarDayList();
}

// ---- Invoice ----------------------------------------------------------------------------------

void TFormMain::AdvToolBarButton21Click() {
    if (!TUserRights::checkuser(TRight::urViewInvoice)) return;
    if (!RoomDayCellSelected()) {
        ShowMessage(Message(479));
        return;
    }
    const TStringGrid& Grid = *AdvStringGrid1;
    daysToDate(Grid.Col() - FirstDayCol);
    if (!OpenStayForInvoice(Reservations(), RowRoomID(Grid.Row()), ColumnDate(Grid.Col()))) {
        ShowMessage(Message(479));
        return;
    }
    if (!TUserRights::checkuser(TRight::urEditReservation)) return;
    EditStay(*this, TNewReservation::InvoicePage);
}

void TFormMain::ShowInvoice1Click() { AdvToolBarButton21Click(); }

void TFormMain::Invoice1Click() {
    if (!TUserRights::checkuser(TRight::urViewInvoice)) return;
    if (!OpenStayInRoom(LayoutRoomNo, LayoutDate(*this))) {
        ShowMessage(Message(12));
        return;
    }
    if (!TUserRights::checkuser(TRight::urEditReservation)) return;
    EditStay(*this, TNewReservation::InvoicePage);
    RefreshLayoutView();
}

void TFormMain::Invoice2Click() {
    if (!TUserRights::checkuser(TRight::urViewInvoice)) return;
    QString Kind, RoomNo;
    if (!CalendarRow(*this, Kind, RoomNo) || !OpenStayInRoom(RoomNo, CalendarDate)) {
        ShowMessage(Message(12));
        return;
    }
    if (!TUserRights::checkuser(TRight::urEditReservation)) return;
    if (!OpenStayOfKind(Kind, RoomNo, CalendarDate)) {
        ShowMessage(Message(12));
        return;
    }
    EditStay(*this, TNewReservation::InvoicePage);
    if (AdvOfficePager1->ActivePageIndex() == pgLayoutView) RefreshLayoutView();
}
