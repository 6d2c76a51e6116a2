// The password window of the letter window's mail.

#include "app/backoffice/password_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/shell/program_resources.h"

TPassword_Form::TPassword_Form() : TForm(ProgramWindowClass("TPassword_Form"), "Password_Form") {
    SetCaption("Email");
    Label1 = new QLabel("Please input your Password:", this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setEchoMode(QLineEdit::Password);
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
}

void TPassword_Form::ShowPassword() {}

void TPassword_Form::Button1Click() {}

void TPassword_Form::FormShow() { Edit1->clear(); }
