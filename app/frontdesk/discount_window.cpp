// The discount window: the spinner, the two choices and the write.

#include "app/frontdesk/discount_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/frontdesk/invoice_page_windows.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/tax_retrieval.h"
#include "app/hotel/data_module.h"
#include "app/hotel/line_discount.h"
#include "app/hotel/reservation_dialog_state.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

namespace {

bool HasAmount(TField& Field) { return !Field.IsNull() && !Field.AsString().empty(); }

double DiscountFactorOf(TSKNQuery& Lines) {
    const QString Text = Q(Lines.FieldByName("Discount")->AsString()).trimmed();
    return Text.isEmpty() ? 0 : ReadMoney(Text) / 100;
}

// Whether the line's amounts before its discount can be worked out again: not when it is
// discounted in full and has amounts, which its discount turned all to nothing.
bool CanDiscountAgain(TSKNQuery& Lines) {
    if (DiscountFactorOf(Lines) < 1) return true;
    const std::string Net = Lines.FieldByName("NetPrice_Items_Total")->AsString();
    return Net.empty() || Lines.FieldByName("NetPrice_Items_Total")->AsFloat() == 0;
}

// Writes the percentage and takes it off the line's amounts at once, from the amounts before
// the old discount, so that the line and the totals show the same figures. A line without
// amounts (a payment) keeps them empty.
void WriteDiscount(TSKNQuery& Lines, int Percentage) {
    TLineColumns Stored;
    for (const TLineMoneyColumn& Column : LineMoneyColumns) {
        TField& Field = *Lines.FieldByName(Column.Name);
        if (HasAmount(Field)) Stored.*Column.Member = Field.AsFloat();
    }
    // Whether a fixed tax followed the price is the profile's to say; a line without fixed
    // taxes needs no profile.
    TFixedTaxKinds Kinds;
    if (Stored.Fixed_TaxA != 0 || Stored.Fixed_TaxB != 0)
        Kinds = FixedTaxKindsOf(ReadTaxProfile(), TaxFixedBases);
    const TLineColumns Discounted = DiscountLine(
        AmountsBeforeDiscount(Stored, DiscountFactorOf(Lines), Kinds), Percentage / 100.0);
    if (Lines.State() == TDataSetState::dsBrowse) Lines.Edit();
    for (const TLineMoneyColumn& Column : LineMoneyColumns) {
        TField& Field = *Lines.FieldByName(Column.Name);
        if (HasAmount(Field)) Field.SetAsFloat(Discounted.*Column.Member);
    }
    Lines.FieldByName("Discount")->SetAsString(std::to_string(Percentage));
    Lines.Post();
}

}  // namespace

TDiscountForm::TDiscountForm() : TForm(ProgramWindowClass("TDiscountForm"), "DiscountForm") {
    SetCaption("Discount");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    AdvSmoothSpinner1 = new TSpinEdit(this);
    AdvSmoothSpinner1->setObjectName("AdvSmoothSpinner1");
    AdvSmoothSpinner1->setRange(0, 100);
    AdvSmoothSpinner1->setSingleStep(5);
    AdvSmoothSpinner1->setSuffix(" %");
    AdvSmoothSpinner1->SetValue(20);
    RadioButton1 = new QRadioButton("Apply to all", this);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton2 = new QRadioButton("Apply to selection", this);
    RadioButton2->setObjectName("RadioButton2");
    BitBtn1 = new QPushButton("Add", this);
    BitBtn1->setObjectName("BitBtn1");
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(AdvSmoothSpinner1);
    Layout->addWidget(RadioButton1);
    Layout->addWidget(RadioButton2);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(BitBtn1);
    Layout->addLayout(Buttons);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { AddClick(); });
}

void TDiscountForm::ShowDiscount(bool SelectionAllowed) {
    RadioButton2->setEnabled(SelectionAllowed);
    ShowFor(NewReservation.Assigned() ? static_cast<QWidget*>(NewReservation.Get()) : nullptr);
}

void TDiscountForm::FormShow() { RadioButton1->setChecked(true); }

void TDiscountForm::AddClick() {
    const int Percentage = AdvSmoothSpinner1->Value();
    TSKNQuery& Lines = *DATAForm->SKNInvoice;
    // Lines transferred in from another stay are that stay's to discount.
    auto Own = [&Lines] {
        return Q(Lines.FieldByName("ReservationID")->AsString()) == ReservationID;
    };
    bool Refused = false;
    auto Discount = [&] {
        if (CanDiscountAgain(Lines))
            WriteDiscount(Lines, Percentage);
        else
            Refused = true;
    };
    if (Lines.Active() && !Lines.IsEmpty()) {
        if (RadioButton1->isChecked()) {
            for (Lines.First(); !Lines.Eof(); Lines.Next())
                if (Lines.FieldByName("isRoom")->AsString() == "True" && Own()) Discount();
        } else if (Own()) {
            Discount();
        }
    }
    if (Refused) ShowMessage(Message(1));
    Close();
    ShowDialogInvoiceAgain();
}
