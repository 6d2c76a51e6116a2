// The letter window: loading and filling a template, printing, saving and mailing it.

#include "app/backoffice/letter_form.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cstdint>
#include <string>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/password_form.h"
#include "app/backoffice/program_resources.h"
#include "app/hotel/data_module.h"
#include "app/hotel/documents_folder.h"
#include "app/hotel/stay_account.h"
#include "app/hotel/stay_values.h"
#include "app/hotel/yes_no.h"
#include "engine/components/query.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/os/text.h"
#include "platform/services/mail.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress_windows.h"
#include "platform/ui/translation.h"

namespace {

// A template is a letter of a few pages; anything far larger is not one.
constexpr int64_t MaximumTemplateSize = 16 * 1024 * 1024;

// The filter is written as the dialog service takes it: the description, a bar, then the pattern.
const char* const TextFileFilter = "Text File (*.txt)|*.txt";

// Where a placeholder's value comes from.
// Account: a figure of the account of the bill the stay is charged on.
enum class TValueSource { Hotel, Owner, Guest, Stay, Account, Today };

// Text is matched without regard to case; Column names the field, or the setting for Owner, and is
// null only for Today.
struct TPlaceholder {
    const char* Text;
    TValueSource Source;
    const char* Column;
};

// Replaced one after another, in this order.
const TPlaceholder Placeholders[] = {
    {"[*HOTEL NAME*]", TValueSource::Hotel, "Company.Name"},
    {"[*ADDRESS*]", TValueSource::Hotel, "Company.Address"},
    {"[*POST_CODE*]", TValueSource::Hotel, "Company.PostCode"},
    {"[*CITY*]", TValueSource::Hotel, "Company.City"},
    {"[*STATE*]", TValueSource::Hotel, "Company.State"},
    {"[*COUNTRY*]", TValueSource::Hotel, "Company.Country"},
    {"[*PHONE*]", TValueSource::Hotel, "Company.Phone"},
    {"[*FAX*]", TValueSource::Hotel, "Company.Fax"},
    {"[*WEBSITE*]", TValueSource::Hotel, "Company.Website"},
    {"[*EMAIL*]", TValueSource::Hotel, "Company.Email"},
    {"[*TAX_ID*]", TValueSource::Hotel, "Company.TaxID"},
    {"[*TAX_OFFICE*]", TValueSource::Hotel, "Company.TaxOffice"},
    {"[*OWNER*]", TValueSource::Owner, "Name"},
    {"{GuestCode}", TValueSource::Guest, "GuestCode"},
    {"{Title}", TValueSource::Guest, "Title"},
    {"{FirstName}", TValueSource::Guest, "FirstName"},
    {"{LastName}", TValueSource::Guest, "LastName"},
    {"{Address}", TValueSource::Guest, "Address1"},
    {"{City}", TValueSource::Guest, "City"},
    {"{PostCode}", TValueSource::Guest, "PostCode"},
    {"{State}", TValueSource::Guest, "State"},
    {"{Country}", TValueSource::Guest, "Country"},
    {"{Phone}", TValueSource::Guest, "Phone"},
    {"{Mobile}", TValueSource::Guest, "Mobile"},
    {"{Fax}", TValueSource::Guest, "Fax"},
    {"{Email}", TValueSource::Guest, "Email"},
    {"{Company}", TValueSource::Guest, "CompName"},
    {"{Tax_ID}", TValueSource::Guest, "VatID"},
    {"{Tax_Office}", TValueSource::Guest, "Tax office"},
    {"{ArrivalDate}", TValueSource::Stay, "ArrivalDate"},
    {"{DepartureDate}", TValueSource::Stay, "DepartureDate"},
    {"{RoomDescription}", TValueSource::Stay, "RoomDescription"},
    {"{RoomRate}", TValueSource::Stay, "Rate"},
    {"{RoomTotal}", TValueSource::Account, "Total"},
    {"{RoomPayments}", TValueSource::Account, "Paid"},
    {"{RoomBalance}", TValueSource::Account, "Balance"},
    {"{RoomNo}", TValueSource::Stay, "RoomNumber"},
    {"{TodayDate}", TValueSource::Today, nullptr},
};

// The mail settings query is opened on first use and then left open for later reads.
TSKNQuery& MailSettings() {
    TSKNQuery& Settings = *DATAForm->SKNEMAIL;
    if (!Settings.Active()) Settings.Open();
    return Settings;
}

QString MailSetting(const char* Column) { return FieldText(MailSettings(), Column); }

bool MailSettingIsTrue(const char* Column) { return StrToBool(S(MailSetting(Column))); }

// The guest's row: the guest being edited while the reservation dialog is shown, otherwise the
// stay's own row.
TSKNQuery& GuestRow() {
    // Both branches name a row that FieldText reads, so every Guest placeholder comes from the
    // same row.
    return LetterForReservationDialog() ? *DATAForm->SKNQueryEDITCustomer
                                        : *DATAForm->SKNQueryReservations;
}

// A figure of the account of the stay's bill (a group member's is its head's): "Total", "Paid"
// or "Balance"; empty without a stay.
QString AccountFigure(const std::string& Figure) {
    // Without a reservation ID there is no bill to read, so every account figure is left empty.
    if (ReservationText("ID").isEmpty()) return QString();
    // The group ID is passed along, so a group member's figures are its head's bill.
    const TStayAccount Account = ReadBillAccount(*DATAForm->SKNUniversal, S(ReservationText("ID")),
                                                 S(ReservationText("GroupID")));
    // Any name other than "Total" or "Paid" gives the balance.
    const double Value = Figure == "Total"  ? Account.Total
                         : Figure == "Paid" ? Account.Paid
                                            : Account.Balance;
    return Q(AccountFigureText(Value));
}

QString PlaceholderValue(const TPlaceholder& Placeholder) {
    switch (Placeholder.Source) {
        case TValueSource::Hotel:
            return FieldText(*DATAForm->SKNQueryConfig, Placeholder.Column);
        case TValueSource::Owner:
            return MailSetting(Placeholder.Column);
        case TValueSource::Guest:
            return FieldText(GuestRow(), Placeholder.Column);
        case TValueSource::Stay:
            return ReservationText(Placeholder.Column);
        case TValueSource::Account:
            return AccountFigure(Placeholder.Column);
        case TValueSource::Today:
            return Q(DateToStr(Date()));
    }
    // Reached only for a source outside the enum, which then gives empty text.
    return QString();
}

// The template's text: UTF-8, or the ANSI code page when the bytes are not valid UTF-8.
QString ReadTemplate(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        throw EReadError("Cannot open the letter template \"" + S(FileName) +
                         "\": " + S(File.errorString()));
    // Read one byte more than allowed, so a file that grows meanwhile is caught too.
    const QByteArray Bytes = File.read(MaximumTemplateSize + 1);
    // For example, a file of exactly 16777216 bytes is accepted, while one more byte makes the
    // read return 16777217 bytes and fail.
    if (Bytes.size() > MaximumTemplateSize)
        throw EReadError("The letter template \"" + S(FileName) + "\" is larger than " +
                         std::to_string(MaximumTemplateSize / (1024 * 1024)) + " MB");
    // A fresh decoder is used for each call, so hasError reports only this file's bytes.
    QStringDecoder Utf8(QStringDecoder::Utf8);
    QString Text = Utf8.decode(Bytes);
    if (!Utf8.hasError()) return Text;
    // The fallback decodes the same bytes again, so a file that is not valid UTF-8 is never
    // rejected, only read in the code page.
    return Q(AnsiToUtf8(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size()))));
}

// The template in the program's language: in Greek the one named with ".el" before its
// suffix beside it ("Confirmation.el.txt"), when there is one; otherwise the template itself.
QString TemplateInLanguage(const QString& FileName) {
    // Only Greek has its own templates; any other language keeps the name as given.
    if (TLanguageDispatcher::Instance().ActiveLanguage() != lnGreek) return FileName;
    const QFileInfo Template(FileName);
    const QString Suffix = Template.suffix();
    // Examples: "Confirmation.txt" gives "Confirmation.el.txt", "Invoice.v2.txt" gives
    // "Invoice.v2.el.txt", and "Letter" with no suffix gives "Letter.el".
    const QString Greek = Template.dir().filePath(
        Suffix.isEmpty() ? Template.fileName() + QStringLiteral(".el")
                         : Template.completeBaseName() + QStringLiteral(".el.") + Suffix);
    // A missing file, or a folder of that name, falls back to the template as given.
    return QFileInfo(Greek).isFile() ? Greek : FileName;
}

// Without a host there is no main window, so callers show their windows unowned and disable
// nothing.
QWidget* MainWindow() { return MainWindowHost ? MainWindowWidget() : nullptr; }

// While a mail is being sent the main window is disabled and the progress window shown; both
// are put back however the sending ends, and the typed password leaves the password window.
class TSendingScope {
public:
    // The bar starts at zero and moves straight to 50, before the message is even built.
    explicit TSendingScope(const QString& Caption) {
        if (QWidget* Main = MainWindow()) Main->setEnabled(false);
        TProgressForm& Progress = ProgressForm.Create();
        Progress.SetCaption(Caption);
        Progress.ProgressBar1->setRange(0, 100);
        Progress.ProgressBar1->setValue(0);
        Progress.Show();
        Step(50);
    }
    ~TSendingScope() {
        if (ProgressForm.Assigned()) ProgressForm->Close();
        if (QWidget* Main = MainWindow()) Main->setEnabled(true);
        // The password window is cleared only if it exists; the scope does not create it.
        if (Password_Form.Assigned()) Password_Form->Edit1->clear();
    }
    TSendingScope(const TSendingScope&) = delete;
    TSendingScope& operator=(const TSendingScope&) = delete;

    // Static, so steps can be taken without the scope at hand; they are ignored once the progress
    // window is gone.
    static void Step(int Position) {
        if (ProgressForm.Assigned()) ProgressForm->ProgressBar1->setValue(Position);
    }
};

}  // namespace

// True only while a host exists and shows the reservation dialog; it decides which row GuestRow
// reads.
bool LetterForReservationDialog() {
    return MainWindowHost && MainWindowHost->ReservationDialogShown();
}

// The text box takes plain text only, and Tab inserts a tab instead of moving the focus.
TLetterForm::TLetterForm() : TForm(ProgramWindowClass("TLetterForm"), "LetterForm") {
    SetKeyPreview(true);
    resize(640, 560);
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName("RichEdit1");
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setTabChangesFocus(false);
    TemplateLabel = new QLabel("Template", this);
    TemplateLabel->setObjectName("TemplateLabel");
    AdvEdit1 = new QLineEdit(this);
    AdvEdit1->setObjectName("AdvEdit1");
    // Read-only: it shows the template file that was actually read, which may be the Greek one.
    AdvEdit1->setReadOnly(true);
    Button4 = new QPushButton("...", this);
    Button4->setObjectName("Button4");
    Button1 = new QPushButton("Send by Mail", this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton("Print", this);
    Button2->setObjectName("Button2");
    Button5 = new QPushButton("Save to file", this);
    Button5->setObjectName("Button5");
    Button3 = new QPushButton("Close", this);
    Button3->setObjectName("Button3");

    auto* Layout = new QVBoxLayout(this);
    auto* TemplateRow = new QHBoxLayout;
    TemplateRow->addWidget(TemplateLabel);
    TemplateRow->addWidget(AdvEdit1, 1);
    TemplateRow->addWidget(Button4);
    Layout->addLayout(TemplateRow);
    Layout->addWidget(RichEdit1, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(Button1);
    Buttons->addWidget(Button2);
    Buttons->addWidget(Button5);
    Buttons->addStretch();
    Buttons->addWidget(Button3);
    Layout->addLayout(Buttons);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
}

void TLetterForm::OpenLetterForm(const QString& filename, const QString& Mycaption) {
    // Read before anything changes, so a template that cannot be read leaves no letter of
    // another guest in the window to be sent.
    const QString Chosen = TemplateInLanguage(filename);
    const QString Text = ReadTemplate(Chosen);
    // An empty caption falls back to the program's name.
    SetCaption(Mycaption.isEmpty() ? QStringLiteral("Quorvane") : Mycaption);
    ShowFor(MainWindow());
    RichEdit1->setPlainText(Text);
    AdvEdit1->setText(Chosen);
    // Each placeholder is replaced across the whole text, in the array's order. Because matching
    // ignores case, "{firstname}" is filled as well as "{FirstName}". A placeholder with no value
    // is replaced by empty text.
    for (const TPlaceholder& Placeholder : Placeholders) {
        QString Letter = RichEdit1->toPlainText();
        Letter.replace(QLatin1String(Placeholder.Text), PlaceholderValue(Placeholder),
                       Qt::CaseInsensitive);
        RichEdit1->setPlainText(Letter);
    }
}

// A blank or whitespace-only name is refused before any file is touched. Only read errors are
// caught and reported with the name as given, not the Greek one; any other exception reaches the
// caller.
bool TLetterForm::OpenLetter(const QString& filename, const QString& Mycaption) {
    if (filename.trimmed().isEmpty()) {
        ShowMessage(Message("IDS_9101"));
        return false;
    }
    try {
        OpenLetterForm(filename, Mycaption);
    } catch (const EReadError&) {
        ShowMessage(Message("IDS_9102").arg(filename));
        return false;
    }
    return true;
}

// An empty attachment name means the letter is sent without one.
void TLetterForm::SendMail(const QString& attachment) {
    SendLetter(!attachment.isEmpty(), attachment, QString());
}

// An empty document path is taken to mean the invoice number is not a number; that text becomes
// the refusal, so no file is attached and the reason is shown.
void TLetterForm::SendInvoiceMail() {
    const QString InvNo = ReservationText("InvNo");
    const QString Document = InvoiceDocumentPath(InvNo);
    SendLetter(
        true, Document,
        Document.isEmpty() ? "The invoice number \"" + InvNo + "\" is not a number" : QString());
}

// Without a guest address nothing is shown or disabled. Otherwise the scope keeps the main window
// disabled and the progress window open until this method returns, whether it returns normally or
// by an exception.
void TLetterForm::SendLetter(bool Attach, const QString& Document, const QString& Refusal) {
    const QString GuestAddress = FieldText(GuestRow(), "Email");
    if (GuestAddress.isEmpty()) {
        ShowMessage(Message("IDS_52"));
        return;
    }
    TSendingScope Sending(Message("IDS_53"));
    TMailMessage Mail;
    Mail.FromAddress = S(MailSetting("Email"));
    Mail.ToAddress = S(GuestAddress);
    // The subject is the hotel's name followed by one space.
    Mail.Subject = S(FieldText(*DATAForm->SKNQueryConfig, "Company.Name") + " ");
    TSendingScope::Step(70);
    Mail.BodyText = S(RichEdit1->toPlainText());
    // A refusal stops the attachment from being added. A reason set by AddAttachment is shown in
    // the same way. In both cases the mail is still sent, without the file.
    if (Attach) {
        std::string Reason = S(Refusal);
        if (Reason.empty()) Mail.AddAttachment(S(Document), Reason);
        if (!Reason.empty()) ShowMessage(Message("IDS_122") + Q(Reason));
    }
    TSmtpSettings Settings;
    Settings.Server = S(MailSetting("SMTP"));
    Settings.UserName = S(MailSetting("UserName"));
    Settings.UseSSL = MailSettingIsTrue("SSL");
    // The password is taken last, so that nothing can fail between here and the sender, which
    // wipes it when it goes.
    Settings.Password = MailSettingIsTrue("RememberPass") ? S(MailSetting("Password"))
                                                          : S(Password_Form.Create().Edit1->text());
    // The bar reaches 100 before the mail is sent, so it does not follow the send itself.
    TSendingScope::Step(100);
    // Only mail errors are caught and shown. Any other exception passes on, and the scope still
    // restores the windows.
    try {
        TSmtpMailSender Sender(std::move(Settings));
        Sender.Send(Mail);
        ShowMessage(Message("IDS_63"));
    } catch (const EMailError& Error) {
        ShowMessage(Message("IDS_64") + Q(Error.what()));
    }
}

// Letters can be mailed only when the "UseLetter" setting is true. With a remembered password the
// mail goes at once; otherwise only the password window is shown here.
void TLetterForm::Button1Click() {
    if (!MailSettingIsTrue("UseLetter")) {
        ShowMessage(Message("IDS_2"));
        return;
    }
    if (MailSettingIsTrue("RememberPass"))
        SendMail(QString());
    else
        Password_Form.Create().ShowPassword();
}

// The document name is left empty, and the text is printed only when the print dialog is accepted.
void TLetterForm::Button2Click() {
    QPrinter Printer;
    Printer.setDocName(QString());
    if (DialogService().PrintDialog(Printer)) RichEdit1->print(&Printer);
}

void TLetterForm::Button3Click() { Close(); }

// Unlike OpenLetter, a template that cannot be read is not caught here, so its error goes on to
// the caller.
void TLetterForm::Button4Click() {
    const std::optional<QString> FileName =
        DialogService().OpenFile(QString(), TextFileFilter, QString());
    if (FileName) OpenLetterForm(*FileName, QString());
}

// A name without a suffix gets ".txt", so "Letter" becomes "Letter.txt" while "Letter.doc" is
// kept. The text is always written as UTF-8, whatever encoding the template had.
void TLetterForm::Button5Click() {
    const std::optional<QString> FileName =
        DialogService().SaveFile(QString(), TextFileFilter, QStringLiteral("Letter"));
    if (!FileName) return;
    QString Target = *FileName;
    if (QFileInfo(Target).suffix().isEmpty()) Target += ".txt";
    // The file is written to a temporary and replaces the target only on commit, so a failed write
    // leaves any existing file as it was.
    QSaveFile File(Target);
    const QByteArray Bytes = RichEdit1->toPlainText().toUtf8();
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.commit())
        throw EWriteError("Cannot write the letter to \"" + S(Target) +
                          "\": " + S(File.errorString()));
}
