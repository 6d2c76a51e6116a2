// The main window's guest commands: "Find Guest", and on the booking sheet's selected cell (the
// stay arriving that day in the row's room, found by the room's ID, never a cancelled one)
// "Guest History" (right 16) and the confirmation and quotation letters. Every statement binds
// its room ID, day and guest code.

#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "app/backoffice/letter_form.h"
#include "app/backoffice/user_rights.h"
#include "app/frontdesk/find_guest_form.h"
#include "app/frontdesk/single_guest_card.h"
#include "app/hotel/data_module.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/stay_values.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace {

TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }

// Reopens SKNQueryReservations (with its guest's columns when WithGuest) on the stay arriving
// on the selected day in the selected row's room; false when none is selected or found.
bool OpenStayOfSelectedCell(TFormMain& Main, bool WithGuest) {
    if (!Main.RoomDayCellSelected()) return false;
    const TStringGrid& Grid = *Main.AdvStringGrid1;
    return OpenStayForGuestCommand(Reservations(), Main.RowRoomID(Grid.Row()),
                                   TFormMain::ColumnDate(Grid.Col()), WithGuest);
}

// Opens the letter window on the template named in the e-mail settings' TemplateColumn for
// the selected cell's stay (with its guest), under Caption; nothing without a stay.
void OpenLetter(TFormMain& Main, const char* TemplateColumn, const QString& Caption) {
    TSKNQuery& Email = *DATAForm->SKNEMAIL;
    // Read again: the settings may have named other templates since it was opened.
    if (!Email.Active())
        Email.Open();
    else if (Email.State() == TDataSetState::dsBrowse)
        Email.Refresh();
    if (!OpenStayOfSelectedCell(Main, true) || !LetterForm.Assigned()) return;
    LetterForm->OpenLetter(FieldText(Email, TemplateColumn), Caption);
}

// The main window's texts: the letters' captions.
constexpr int ConfirmationCaption = 119;
constexpr int QuotationCaption = 120;

}  // namespace

void TFormMain::CreateGuestCommands() {
    if (MainToolBarPager) {
        FindGuest1 = new QToolButton(MainToolBarPager->Content());
        FindGuest1->setObjectName("FindGuest1");
        FindGuest1->setText("Find Guest");
        if (auto* Bar = qobject_cast<QBoxLayout*>(MainToolBarPager->Content()->layout()))
            Bar->addWidget(FindGuest1);
        connect(FindGuest1, &QToolButton::clicked, this, [this] { FindGuest1Click(); });
    }
    if (PopupMenuSheet) {
        SendConfirmationLetter2 = PopupMenuSheet->addAction("Confirmation letter");
        SendConfirmationLetter2->setObjectName("SendConfirmationLetter2");
        SendMail2 = PopupMenuSheet->addAction("Quotation letter");
        SendMail2->setObjectName("SendMail2");
        // The letters are for the stay Guest History is for: enabled with it.
        connect(GuestHistory1, &QAction::changed, this, [this] {
            SendConfirmationLetter2->setEnabled(GuestHistory1->isEnabled());
            SendMail2->setEnabled(GuestHistory1->isEnabled());
        });
        connect(GuestHistory1, &QAction::triggered, this, [this] { GuestHistory1Click(); });
        connect(SendConfirmationLetter2, &QAction::triggered, this,
                [this] { SendConfirmationLetter2Click(); });
        connect(SendMail2, &QAction::triggered, this, [this] { SendMail2Click(); });
    }
}

void TFormMain::FindGuest1Click() {
    if (FindGuestForm.Assigned()) FindGuestForm->ShowFor(this);
}

void TFormMain::GuestHistory1Click() {
    if (!TUserRights::checkuser(TRight::urViewHistory)) return;
    if (!OpenStayOfSelectedCell(*this, false)) return;
    TSKNQuery& Guest = *DATAForm->SKNQueryEDITCustomer;
    OpenGuestCard(Guest, FieldText(Reservations(), "GuestCode"));
    if (Guest.IsEmpty() || !NewGuestForm.Assigned()) return;
    NewGuestForm->ShowCard(this, true);
    Guest.Edit();
}

void TFormMain::SendConfirmationLetter2Click() {
    OpenLetter(*this, "DefaultConfirmation", Message(ConfirmationCaption));
}

void TFormMain::SendMail2Click() {
    OpenLetter(*this, "DefaultQuotation", Message(QuotationCaption));
}
