// The discount window: the spinner, the two choices and the write.

#include "app/frontdesk/discount_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/frontdesk/invoice_page_windows.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/reservation_dialog_state.h"
#include "app/shell/data_module.h"
#include "app/shell/program_resources.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"

namespace {

void WriteDiscount(TSKNQuery& Lines, int Percentage) {
    if (Lines.State() == TDataSetState::dsBrowse) Lines.Edit();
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
    if (Lines.Active() && !Lines.IsEmpty()) {
        if (RadioButton1->isChecked()) {
            for (Lines.First(); !Lines.Eof(); Lines.Next())
                if (Lines.FieldByName("isRoom")->AsString() == "True" && Own())
                    WriteDiscount(Lines, Percentage);
        } else if (Own()) {
            WriteDiscount(Lines, Percentage);
        }
    }
    Close();
    ShowDialogInvoiceAgain();
}
