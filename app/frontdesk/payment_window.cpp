// The payment window: the proposal, the percentage and the payment line.

#include "app/frontdesk/payment_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/backoffice/program_resources.h"
#include "app/frontdesk/invoice_page_windows.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/invoice_statements.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"

namespace {

// The highest percentage of the balance that can be proposed or kept in the percentage box.
constexpr int MaxPercentage = 100;

// A key of the settings row ("" when the settings query is closed or lacks it).
QString SettingText(const char* Key) {
    // Dereferences the data module without a test; only a closed query or a missing key give the
    // empty answer.
    TSKNQuery& Config = *DATAForm->SKNQueryConfig;
    if (!Config.Active()) return QString();
    TField* Field = Config.FindField(Key);
    return Field ? Q(Field->AsString()) : QString();
}

}  // namespace

TPayment::TPayment() : TForm(ProgramWindowClass("TPayment"), "Payment") {
    SetCaption("Payment");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(360, 360);
    AdvStringGrid1 = new TStringGrid(this);
    AdvStringGrid1->setObjectName("AdvStringGrid1");
    // One column and no fixed rows, so row 0 is the first payment type and Cell(0, Row()) reads
    // the chosen type directly.
    AdvStringGrid1->SetColCount(1);
    AdvStringGrid1->SetFixedCols(0);
    AdvStringGrid1->SetFixedRows(0);
    AdvStringGrid1->SetRowCount(1);
    AdvStringGrid1->SetRowSelect(true);
    AdvStringGrid1->SetColWidth(0, 320);
    AdvEdit1 = new TFloatSpinEdit(this);
    AdvEdit1->setObjectName("AdvEdit1");
    // The amount is typed or follows the percentage; it is never stepped with arrows.
    AdvEdit1->setButtonSymbols(QAbstractSpinBox::NoButtons);
    AdvSpinEdit1 = new TSpinEdit(this);
    AdvSpinEdit1->setObjectName("AdvSpinEdit1");
    // Wider than the cap, so that a typed 150 arrives and is set back to 100.
    AdvSpinEdit1->setRange(0, 999);
    // Starts at 100, so before any proposal the whole balance is asked.
    AdvSpinEdit1->SetValue(MaxPercentage);
    LabelPercent = new QLabel("%", this);
    LabelPercent->setObjectName("LabelPercent");
    BitBtn1 = new QPushButton("Pay", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn2->setObjectName("BitBtn2");

    auto* Amount = new QHBoxLayout;
    Amount->addWidget(AdvEdit1, 1);
    Amount->addWidget(AdvSpinEdit1);
    Amount->addWidget(LabelPercent);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(BitBtn1);
    Buttons->addWidget(BitBtn2);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(AdvStringGrid1, 1);
    Layout->addLayout(Amount);
    Layout->addLayout(Buttons);

    // Every change of the percentage, typed or set by code, recomputes the amount.
    AdvSpinEdit1->OnChange = [this] { PercentageChanged(); };
    connect(BitBtn1, &QPushButton::clicked, this, [this] { PayClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Close(); });
}

void TPayment::ShowPayment() {
    ShowFor(NewReservation.Assigned() ? static_cast<QWidget*>(NewReservation.Get()) : nullptr);
}

void TPayment::FormShow() {
    // Read from the dialog's "Balance due" box on each show; without the dialog it is 0, so every
    // proposal is 0 and Pay refuses it.
    FBalance = NewReservation.Assigned() ? ReadMoney(NewReservation->Edit6->text()) : 0;
    AdvEdit1->setPrefix(SettingText("General.CurencySymbol"));
    AdvEdit1->SetValue(FBalance);
    // The types load before the proposal; the amount set just above is replaced through
    // ProposePercentage and PercentageChanged.
    LoadPaymentTypes();
    ProposePercentage();
}

void TPayment::LoadPaymentTypes() {
    const QStringList Names = PaymentTypeNames(*DATAForm->SKNUni1);
    AdvStringGrid1->ClearAll();
    // At least one row even with no payment types, so SetCurrentCell(0, 0) has a cell; the payment
    // type is then empty.
    AdvStringGrid1->SetRowCount(std::max<int>(1, static_cast<int>(Names.size())));
    for (int Row = 0; Row < Names.size(); ++Row) AdvStringGrid1->SetCell(0, Row, Names[Row]);
    AdvStringGrid1->SetCurrentCell(0, 0);
}

// Three cases: before check-in with a numeric DefaultDeposit the box takes that percentage; after
// check-in it takes 100; otherwise it keeps its value from the last show. With a deposit of "30",
// CheckedIn "False" and a balance of 200, the box shows 30 and the amount 60; a deposit of 150 is
// set back to 100 by PercentageChanged.
void TPayment::ProposePercentage() {
    const QString Deposit = SettingText("DefaultDeposit").trimmed();
    const QString CheckedIn = ReservationText("CheckedIn");
    int32_t Percentage = 0;
    if (!Deposit.isEmpty() && CheckedIn == "False" && TryStrToInt(S(Deposit), Percentage))
        AdvSpinEdit1->SetValue(Percentage);
    else if (CheckedIn == "True")
        AdvSpinEdit1->SetValue(MaxPercentage);
    // The amount follows the percentage shown, also when it did not change.
    PercentageChanged();
}

void TPayment::PercentageChanged() {
    // Setting the box back to 100 raises OnChange, which computes the amount for 100, so this pass
    // returns without computing it.
    if (AdvSpinEdit1->Value() > MaxPercentage) {
        AdvSpinEdit1->SetValue(MaxPercentage);  // runs this again
        return;
    }
    // A balance of 250 at 40 percent gives 250 * 40 / 100 = 100.
    AdvEdit1->SetValue(FBalance * AdvSpinEdit1->Value() / 100);
}

void TPayment::PayClick() {
    const double Amount = AdvEdit1->Value();
    // An amount of 0 is refused with the window's message and nothing is written.
    if (Amount == 0) {
        ShowMessage(Message(1));
        return;
    }
    const QString Type = AdvStringGrid1->Cell(0, AdvStringGrid1->Row());
    // The fields are set on the line AppendInvoiceLine answers and written by the Post below.
    TSKNQuery& Lines = AppendInvoiceLine();
    auto Set = [&Lines](const char* Name, const QString& Text) {
        SetLineColumn(Lines, Name, Text);
    };
    Set("ReservationID", ReservationID);
    Set("GuestCode", NewReservation.Assigned() ? NewReservation->DBEdit1->text() : QString());
    // The date goes in as a date-time value, the time as formatted text.
    Lines.FieldByName("Date")->SetAsDateTime(Date());
    Set("Time", Q(TimeToStr(Time())));
    Set("Description", "Payment:  " + Type.toUpper());
    Set("PaymentType", Type);
    Set("Payment", MoneyText(Amount));
    Set("Cashier", CurrentUser);
    Set("IsRoom", "False");
    Set("IsPayment", "True");
    Set("Cancelled", "False");
    Lines.Post();
    // The dialog is enabled again before its invoice page is shown again.
    if (NewReservation.Assigned()) NewReservation->setEnabled(true);
    ShowDialogInvoiceAgain();
    Close();
}

void TPayment::FormClose(TCloseAction& Action) {
    (void)Action;
    // Runs on every close, by Pay or by Cancel, so the dialog's totals take in any payment
    // written.
    RecomputeDialogTotals();
}
