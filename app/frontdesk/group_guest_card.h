// The card of a new member of a group reservation: the guest card over its own query
// SKNQueryGroup, started by the reservation dialog's guest search with the next free guest code.
// Saving posts the new guest and hands its code to the search; cancelling drops it. Right 17
// shows the card details, right 15 the black-list box.
// Invariant: SKNQueryGroup is open only while the card is shown.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/frontdesk/guest_card.h"

class TComponent;
class TSKNQuery;

class TNewGroupGuestForm : public TGuestCard {
    Q_OBJECT
public:
    TNewGroupGuestForm();
    ~TNewGroupGuestForm() override;

    // Starts a new member: SKNQueryGroup reopened on every guest, NewGroupGuestCode := the
    // largest ID + 1 as "000000", the card shown for Caller, and a new row holding that code.
    void ShowNewGroupGuest(QWidget* Caller);

    // "Save" and "Cancel"; Esc cancels without refreshing the shared queries.
    void SaveClick();
    void CancelClick();

    // Runs after a save with the saved guest's code: the reservation guest search puts it into
    // its search box, which lists the new guest.
    std::function<void(const QString& GuestCode)> OnGuestSaved;

    TSKNQuery* SKNQueryGroup = nullptr;
    TDataSource* DataSourceGroup = nullptr;

protected:
    void FormShow() override;
    void FormKeyPress(int& Key) override;
    void FormClose(TCloseAction& Action) override;

private:
    void Discard(bool RefreshShared);

    std::unique_ptr<TComponent> FComponents;
};

inline TFormHolder<TNewGroupGuestForm> NewGroupGuestForm;
