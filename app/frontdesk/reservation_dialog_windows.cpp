/*
 * Fills each of the reservation dialog's hooks with a lambda that forwards to a shared window: the
 * guest card (given the guest code), the card-number check, payment, discount, extras and the
 * free-room search. The guest card and the free-rooms window are shown for the dialog itself.
 */
#include "app/frontdesk/reservation_dialog_windows.h"

#include "app/frontdesk/available_rooms.h"
#include "app/frontdesk/discount_window.h"
#include "app/frontdesk/payment_window.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/room_extras_window.h"
#include "app/frontdesk/single_guest_card.h"

void ConnectDialogWindows(TNewReservation& Dialog) {
    Dialog.Hooks.HandGuestCode = [](const QString& GuestCode) {
        NewGuestForm->HandGuestCode(GuestCode);
    };
    Dialog.Hooks.ShowGuestCard = [&Dialog](const QString& GuestCode, bool History) {
        NewGuestForm->HandGuestCode(GuestCode);
        NewGuestForm->ShowCard(&Dialog, History);
    };
    Dialog.Hooks.CheckCardNumber = [](const QString& CardNumber) {
        TNewGuestForm::CheckCreditCard2(CardNumber);
    };
    Dialog.Hooks.ShowPayment = [] { Payment->ShowPayment(); };
    Dialog.Hooks.ShowDiscount = [](bool SelectionAllowed) {
        DiscountForm->ShowDiscount(SelectionAllowed);
    };
    Dialog.Hooks.ShowExtras = [] { AddExtraRoom->ShowExtras(); };
    Dialog.Hooks.CloseHelperWindows = [] {
        // Only the free-rooms window is closed, and only when it exists and is visible;
        // ConnectReservationLists wraps this hook to close more.
        if (AvailableRooms.Assigned() && AvailableRooms->isVisible()) AvailableRooms->Close();
    };
    Dialog.Hooks.ShowFreeRooms = [&Dialog](TDateTime From, TDateTime To) {
        AvailableRooms->ShowAvailableRooms(&Dialog, From, To);
    };
}
