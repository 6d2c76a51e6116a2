// The reservation dialog's guest search: choosing a guest, a group member and new guests.

#include "app/frontdesk/find_guest_on_reservation.h"

#include <QLineEdit>

#include "app/backoffice/main_window_host.h"
#include "app/frontdesk/group_guest_card.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/single_guest_card.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_search_state.h"
#include "app/hotel/guest_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace {

bool DialogShown() { return NewReservation.Assigned() && NewReservation->isVisible(); }

bool OnGroupPage(TNewReservation& Dialog) {
    return Dialog.AdvOfficePager1->ActivePageIndex() == TNewReservation::GroupPage;
}

// Puts Data on the row of the guest with this code (on its last row when there is none).
void MoveToGuest(TDataSet& Data, const QString& GuestCode) {
    if (!Data.Active()) Data.Open();
    for (Data.First(); !Data.Eof(); Data.Next())
        if (FieldText(Data, "GuestCode") == GuestCode) return;
}

}  // namespace

TFindGuestOnReservation::TFindGuestOnReservation()
    : TGuestSearchForm("TFindGuestOnReservation", "FindGuestOnReservation", false) {}

void TFindGuestOnReservation::ShowSearch() {
    ShowFor(NewReservation.Assigned() ? static_cast<QWidget*>(NewReservation.Get())
                                      : static_cast<QWidget*>(MainWindowWidget()));
}

void TFindGuestOnReservation::SelectClick() {
    const QString Code = ChosenGuestCode();
    if (Code.isEmpty()) return;
    if (DialogShown() && OnGroupPage(*NewReservation)) {
        TNewReservation& Dialog = *NewReservation;
        AddGroupRow(Dialog, Code);
        Close();
        // The free-room search hands its room to the new row.
        if (Dialog.Hooks.ShowFreeRooms)
            Dialog.Hooks.ShowFreeRooms(Dialog.DBPlannerDatePicker1->Date(),
                                       Dialog.DBPlannerDatePicker2->Date());
        return;
    }
    ChooseGuest(Code);
}

void TFindGuestOnReservation::AddGroupRow(TNewReservation& Dialog, const QString& GuestCode) {
    TStringGrid& Grid = *Dialog.AdvStringGrid1;
    Grid.CommitEdit();
    // A new last row (the blank row of a group without members serves): the free-room
    // search hands its room to the last row.
    int Row = Grid.RowCount() - 1;
    if (Row < Grid.FixedRows() || !Grid.Cell(TNewReservation::gcGuestCode, Row).trimmed().isEmpty())
        Grid.SetRowCount(++Row + 1);
    TSKNQuery& Found = *DATAForm->FindGuest;
    Grid.SetCell(TNewReservation::gcGuestCode, Row, GuestCode);
    Grid.SetCell(TNewReservation::gcFirstName, Row, FieldText(Found, "FirstName"));
    Grid.SetCell(TNewReservation::gcLastName, Row, FieldText(Found, "LastName"));
    Grid.SetCell(TNewReservation::gcArrival, Row,
                 Q(DateToStr(Dialog.DBPlannerDatePicker1->Date())));
    Grid.SetCell(TNewReservation::gcDeparture, Row,
                 Q(DateToStr(Dialog.DBPlannerDatePicker2->Date())));
    QString Rate = Dialog.DBEdit31->text();
    Rate.remove(QStringLiteral("€"));
    Grid.SetCell(TNewReservation::gcRate, Row, Rate);
    Grid.SetCurrentCell(TNewReservation::gcRoom, Row);
}

void TFindGuestOnReservation::ChooseGuest(const QString& GuestCode) {
    TSKNQuery& Guests = *DATAForm->SKNQueryEDITCustomer;
    OpenSQL(Guests, AllGuestsByCodeStatement());
    MoveToGuest(Guests, GuestCode);
    if (DialogShown()) {
        GiveDialogGuestCode(GuestCode);
        Close();
        return;
    }
    // The customer list follows the guest, by its code (the lists may be ordered apart).
    MoveToGuest(*DATAForm->SKNQueryCustomers, GuestCode);
    Close();
    if (NewGuestForm.Assigned()) NewGuestForm->ShowCard(MainWindowWidget());
}

void TFindGuestOnReservation::NewGuestClick() {
    if (!NewReservation.Assigned()) return;
    TNewReservation& Dialog = *NewReservation;
    PrevGuestCode = Dialog.DBEdit1->text();
    if (DialogShown() && OnGroupPage(Dialog)) {
        // The search stays open: the member's card hands the saved code to its box.
        NewGroupGuestForm->ShowNewGroupGuest(this);
        return;
    }
    Close();
    if (!MainWindowHost) return;
    TMainWindowHost& Main = *MainWindowHost;
    const QString Code = Main.NextGuestCode();
    NewGuestForm->ShowNewGuest(DialogShown() ? static_cast<QWidget*>(&Dialog) : Main.Window(),
                               Code);
    if (DialogShown()) GiveDialogGuestCode(Code);
}

void TFindGuestOnReservation::CancelClick() {
    Close();
    if (MainWindowHost && !DialogShown()) MainWindowHost->Window()->setEnabled(true);
}

void ConnectGuestSearch(TNewReservation& Dialog) {
    Dialog.Hooks.ShowGuestSearch = [] { FindGuestOnReservation->ShowSearch(); };
    NewGroupGuestForm->OnGuestSaved = [](const QString& GuestCode) {
        FindGuestOnReservation->AdvEdit1->setText(GuestCode);
    };
}
