// The reservation dialog with the windows it leads to (the guest cards, payment, discount and
// extras), created and connected as the program does, over the demo database of the
// reservation tests.
#pragma once

#include "app/frontdesk/discount_window.h"
#include "app/frontdesk/group_guest_card.h"
#include "app/frontdesk/payment_window.h"
#include "app/frontdesk/reservation_dialog_windows.h"
#include "app/frontdesk/room_extras_window.h"
#include "app/frontdesk/single_guest_card.h"
#include "app/hotel/guest_search_state.h"
#include "pdf_tools.h"
#include "reservation_test_support.h"

class TDialogWindowsTest : public TReservationTest {
protected:
    void SetUp() override {
        TReservationTest::SetUp();
        Card = &NewGuestForm.Create();
        GroupCard = &NewGroupGuestForm.Create();
        PaymentWindow = &Payment.Create();
        Discount = &DiscountForm.Create();
        Extras = &AddExtraRoom.Create();
        ConnectDialogWindows(*Dialog);
    }
    ~TDialogWindowsTest() override {
        AddExtraRoom.Free();
        DiscountForm.Free();
        Payment.Free();
        NewGroupGuestForm.Free();
        NewGuestForm.Free();
        PrevGuestCode.clear();
        NewGroupGuestCode.clear();
    }

    TNewGuestForm* Card = nullptr;
    TNewGroupGuestForm* GroupCard = nullptr;
    TPayment* PaymentWindow = nullptr;
    TDiscountForm* Discount = nullptr;
    TAddExtraRoom* Extras = nullptr;
};
