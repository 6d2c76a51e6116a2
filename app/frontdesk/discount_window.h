// The discount window of the reservation dialog's invoice page: writes a discount percentage
// (0 to 100 in steps of 5) into every room line of the stay or into the selected line, takes it
// off the line's amounts at once and recomputes the dialog's totals. A payment line has no
// amounts to discount.
#pragma once

#include "platform/ui/window.h"

class QPushButton;
class QRadioButton;
class TSpinEdit;

class TDiscountForm : public TForm {
    Q_OBJECT
public:
    TDiscountForm();

    // Shows the window over the reservation dialog; "Apply to selection" is offered only when
    // SelectionAllowed.
    void ShowDiscount(bool SelectionAllowed);
    // "Add": writes the spinner's value and closes.
    void AddClick();

    TSpinEdit* AdvSmoothSpinner1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // "Apply to all"
    QRadioButton* RadioButton2 = nullptr;  // "Apply to selection"
    QPushButton* BitBtn1 = nullptr;        // "Add"

protected:
    void FormShow() override;
};

inline TFormHolder<TDiscountForm> DiscountForm;
