// The letter window: loading and filling a template, printing, saving and mailing it.

#include "app/backoffice/letter_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "app/shell/program_resources.h"

TLetterForm::TLetterForm() : TForm(ProgramWindowClass("TLetterForm"), "LetterForm") {
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName("RichEdit1");
    AdvEdit1 = new QLineEdit(this);
    AdvEdit1->setObjectName("AdvEdit1");
    TemplateLabel = new QLabel("Template", this);
    Button1 = new QPushButton("Send by Mail", this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton("Print", this);
    Button2->setObjectName("Button2");
    Button3 = new QPushButton("Close", this);
    Button3->setObjectName("Button3");
    Button4 = new QPushButton("...", this);
    Button4->setObjectName("Button4");
    Button5 = new QPushButton("Save to file", this);
    Button5->setObjectName("Button5");
}

void TLetterForm::OpenLetterForm(const QString& filename, const QString& Mycaption) {
    (void)filename;
    (void)Mycaption;
}

void TLetterForm::SendMail(const QString& attachment) { (void)attachment; }

void TLetterForm::SendInvoiceMail() {}

void TLetterForm::Button1Click() {}
void TLetterForm::Button2Click() {}
void TLetterForm::Button3Click() { Close(); }
void TLetterForm::Button4Click() {}
void TLetterForm::Button5Click() {}
