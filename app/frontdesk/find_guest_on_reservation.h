// The reservation dialog's guest search: the guest search over every guest but the pseudo-guest
// "BLOCKED", shown over the dialog (disabled meanwhile). "Select" gives the dialog the chosen
// guest, or, on the dialog's group page, adds the guest as a new row of the group grid (with
// the dialog's dates and rate) and goes on to the free-room search for that row's room.
// "New Guest" starts a new guest with the next guest code: on the group page in the group
// member's card, whose saved code comes back into the search box.
// Invariant: a room block's pseudo-guest is never listed, so it can never become a stay's guest.
#pragma once

#include "app/frontdesk/find_guest_form.h"

class TNewReservation;

class TFindGuestOnReservation : public TGuestSearchForm {
    Q_OBJECT
public:
    TFindGuestOnReservation();

    // Shows the search over the reservation dialog.
    void ShowSearch();
    void SelectClick() override;
    void NewGuestClick() override;
    // Closes the search; the main window is enabled again unless the dialog is still shown.
    void CancelClick() override;

private:
    void AddGroupRow(TNewReservation& Dialog, const QString& GuestCode);
    void ChooseGuest(const QString& GuestCode);
};

inline TFormHolder<TFindGuestOnReservation> FindGuestOnReservation;

// Joins the reservation dialog's guest-search buttons to the search and the group member's
// card's save to the search box. REQUIRES: the dialog, the search and the group member's card
// exist for the whole run.
void ConnectGuestSearch(TNewReservation& Dialog);
