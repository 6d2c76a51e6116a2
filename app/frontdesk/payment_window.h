// The payment window of the reservation dialog's invoice page: proposes a part of the balance
// due (the settings' deposit percentage before check-in, the whole balance after it), and records
// the amount paid with the chosen payment type as a payment line of the stay, written through
// the invoice-line query with the signed-in user as cashier. Closing it recomputes the dialog's
// totals.
// Invariants: the percentage never exceeds 100; an amount of 0 is never recorded.
#pragma once

#include <QString>

#include "platform/ui/window.h"

class QLabel;
class QPushButton;
class TFloatSpinEdit;
class TSpinEdit;
class TStringGrid;

class TPayment : public TForm {
    Q_OBJECT
public:
    TPayment();

    // Shows the window over the reservation dialog (disabled meanwhile).
    void ShowPayment();
    // "Pay": records the amount as a payment line of the selected type and closes.
    void PayClick();

    // The balance the proposal is taken from (the dialog's "Balance due" when shown).
    double Balance() const { return FBalance; }

    TStringGrid* AdvStringGrid1 = nullptr;  // the payment types
    TFloatSpinEdit* AdvEdit1 = nullptr;     // the amount
    TSpinEdit* AdvSpinEdit1 = nullptr;      // the percentage of the balance
    QLabel* LabelPercent = nullptr;
    QPushButton* BitBtn1 = nullptr;  // "Pay"
    QPushButton* BitBtn2 = nullptr;  // "Cancel"

protected:
    void FormShow() override;
    void FormClose(TCloseAction& Action) override;

private:
    void LoadPaymentTypes();
    void ProposePercentage();
    void PercentageChanged();

    double FBalance = 0;
};

inline TFormHolder<TPayment> Payment;
