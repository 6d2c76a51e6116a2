// The letter window: turns a letter template (a text file, UTF-8 or the ANSI code page) into a
// letter for the current guest and stay by replacing its placeholders with the hotel's
// settings, the guest's and the stay's values, and prints, saves or mails it. Guest values come
// from the guest editing query while the reservation dialog is shown, otherwise from the
// reservations query; stay values always from the reservations query.
// Invariants: the text control holds plain text; the main window is disabled while the window
// or a sending is shown, and enabled again however either ends; an attachment path is only
// ever built from a numeric invoice number.
#pragma once

#include <QString>

#include "platform/ui/window.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

// Whether the reservation dialog is shown: the letter's guest is then the guest being edited
// there, and the password window's OK attaches the stay's invoice document.
bool LetterForReservationDialog();

class TLetterForm : public TForm {
    Q_OBJECT
public:
    TLetterForm();

    // Sets the caption (Mycaption, or "Quorvane" when empty), shows the window, loads the
    // template into RichEdit1, shows its path in AdvEdit1 and replaces every placeholder.
    // While the program speaks Greek, a Greek template beside it ("Confirmation.el.txt" beside
    // "Confirmation.txt") is loaded in its place.
    void OpenLetterForm(const QString& filename, const QString& Mycaption);
    // OpenLetterForm for a command of the program: no template chosen, or one that cannot be
    // read, is told in a plain sentence (naming the file and where templates are chosen) and the
    // answer is false; the window is then left as it was.
    bool OpenLetter(const QString& filename, const QString& Mycaption);
    // Mails the window's text to the guest; a non-empty attachment names the file sent along
    // (a file that cannot be attached is reported and the mail goes without it).
    void SendMail(const QString& attachment);
    // Mails the window's text with the stay's invoice document attached (the document of the
    // reservations query's InvNo).
    void SendInvoiceMail();

    // The window's commands.
    void Button1Click();  // "Send by Mail"
    void Button2Click();  // "Print"
    void Button3Click();  // "Close"
    void Button4Click();  // "..."
    void Button5Click();  // "Save to file"

    QTextEdit* RichEdit1 = nullptr;
    QLineEdit* AdvEdit1 = nullptr;  // "Template", read-only
    QLabel* TemplateLabel = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;

private:
    // Sends the letter; with Attach, Document is attached, or Refusal (when not empty) says
    // why there is no document to attach.
    void SendLetter(bool Attach, const QString& Document, const QString& Refusal);
};

inline TFormHolder<TLetterForm> LetterForm;
