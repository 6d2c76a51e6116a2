// The password window "Email": asks for the mail password when the e-mail settings do not
// remember it. OK sends the letter window's text, with the stay's invoice document attached
// exactly when the reservation dialog is shown. The typed password stays in Edit1 only for the
// sending to read and is cleared when the sending ends; it is never logged or shown.
#pragma once

#include <QString>

#include "platform/ui/window.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TPassword_Form : public TForm {
    Q_OBJECT
public:
    TPassword_Form();

    // Shows the window over the letter window (which it disables meanwhile).
    void ShowPassword();
    // "OK": closes the window and sends.
    void Button1Click();

    QLabel* Label1 = nullptr;  // "Please input your Password:"
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void FormShow() override;
};

inline TFormHolder<TPassword_Form> Password_Form;
