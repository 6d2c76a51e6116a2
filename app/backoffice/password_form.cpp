// The password window of the letter window's mail.

#include "app/backoffice/password_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backoffice/letter_form.h"
#include "app/backoffice/program_resources.h"

// Builds the "Email" dialog: a label, a field that hides what is typed, and an OK button, stacked
// in a vertical layout. Both OK and Return in the field run Button1Click. ShowPassword shows the
// dialog over the letter window, FormShow empties the field each time the dialog appears, and
// Button1Click closes the dialog and has the letter window send.
TPassword_Form::TPassword_Form() : TForm(ProgramWindowClass("TPassword_Form"), "Password_Form") {
    SetCaption("Email");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    SetStayOnTop(true);
    SetKeyPreview(true);
    Label1 = new QLabel("Please input your Password:", this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setEchoMode(QLineEdit::Password);
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Label1);
    Layout->addWidget(Edit1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(Button1);
    Layout->addLayout(Buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { Button1Click(); });
}

void TPassword_Form::ShowPassword() { ShowFor(&LetterForm.Create()); }

void TPassword_Form::FormShow() { Edit1->clear(); }

// Closes before sending, so the letter window is the one in front while the mail goes out.
void TPassword_Form::Button1Click() {
    Close();
    // The typed password stays in Edit1 until the sending has read it; the sending clears it.
    TLetterForm& Letter = LetterForm.Create();
    // Checked when OK is pressed, so one window sends either the invoice mail or the plain letter.
    if (LetterForReservationDialog())
        Letter.SendInvoiceMail();
    else
        Letter.SendMail(QString());
}
