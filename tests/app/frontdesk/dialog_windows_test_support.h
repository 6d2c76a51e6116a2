// The reservation dialog with the windows it leads to (the guest cards, payment, discount and
// extras), created and connected as the program does, over the demo database of the
// reservation tests; and the printed PDF's texts as poppler reads them.
#pragma once

#include <QProcess>

#include "app/frontdesk/discount_window.h"
#include "app/frontdesk/group_guest_card.h"
#include "app/frontdesk/guest_search_state.h"
#include "app/frontdesk/payment_window.h"
#include "app/frontdesk/reservation_dialog_windows.h"
#include "app/frontdesk/single_guest_card.h"
#include "reservation_test_support.h"

class TDialogWindowsTest : public TReservationTest {
protected:
    void SetUp() override {
        TReservationTest::SetUp();
        Card = &NewGuestForm.Create();
        GroupCard = &NewGroupGuestForm.Create();
        PaymentWindow = &Payment.Create();
        Discount = &DiscountForm.Create();
        ConnectDialogWindows(*Dialog);
    }
    ~TDialogWindowsTest() override {
        DiscountForm.Free();
        Payment.Free();
        NewGroupGuestForm.Free();
        NewGuestForm.Free();
        PrevGuestCode.clear();
        NewGroupGuestCode.clear();
    }

    // Runs a poppler tool on a file and gives its output.
    static QString Poppler(const QString& Program, const QStringList& Arguments) {
        QProcess Process;
        Process.start(Program, Arguments);
        if (!Process.waitForFinished(30000) || Process.exitCode() != 0) {
            ADD_FAILURE() << Program.toStdString() << " failed";
            return {};
        }
        return QString::fromUtf8(Process.readAllStandardOutput());
    }
    // The PDF document's title (the print job's name).
    static QString PdfTitle(const QString& File) {
        for (const QString& Line : Poppler("pdfinfo", {File}).split('\n'))
            if (Line.startsWith("Title:")) return Line.mid(6).trimmed();
        return {};
    }

    TNewGuestForm* Card = nullptr;
    TNewGroupGuestForm* GroupCard = nullptr;
    TPayment* PaymentWindow = nullptr;
    TDiscountForm* Discount = nullptr;
};
