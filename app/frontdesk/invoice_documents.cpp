// The Invoice page's Preview, Print Invoice and Send Invoice to Email, the filled invoice
// document and the invoice report.

#include "app/frontdesk/invoice_documents.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/backoffice/letter_form.h"
#include "app/backoffice/main_window_host.h"
#include "app/backoffice/password_form.h"
#include "app/backoffice/reports_manager.h"
#include "app/backoffice/user_rights.h"
#include "app/frontdesk/invoice_page_windows.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/word_document.h"
#include "app/hotel/data_module.h"
#include "app/hotel/documents_folder.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/invoice_numbers.h"
#include "app/hotel/invoice_statements.h"
#include "app/hotel/line_discount.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_account.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/report/report_texts.h"
#include "platform/report_view/report_preview.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"

namespace {

TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }

QString ConfigText(const char* Name) { return FieldText(*DATAForm->SKNQueryConfig, Name); }

// Opens the email settings query if it is closed, so every caller can read a setting without
// opening it first.
QString EmailSetting(const char* Name) {
    TSKNQuery& Email = *DATAForm->SKNEMAIL;
    if (!Email.Active()) Email.Open();
    return FieldText(Email, Name);
}

bool EmailFlag(const char* Name) {
    // Compares without regard to case, so "true" and "TRUE" count as set; any other text, the
    // empty one included, counts as not set.
    return EmailSetting(Name).compare("True", Qt::CaseInsensitive) == 0;
}

QString GuestText(const char* Name) { return FieldText(*DATAForm->SKNQueryEDITCustomer, Name); }

void RefreshInvoiceLines() {
    // A closed invoice-lines query stays closed; only an open one is read again.
    if (DATAForm->SKNInvoice->Active()) DATAForm->SKNInvoice->Refresh();
}

// The open record shows the stored number and date.
void ShowStoredInvoice(const QString& InvNo, const std::string& InvDate) {
    // Returns early when the number and date already match, so an unchanged record is not put into
    // edit mode.
    if (ReservationText("InvNo") == InvNo &&
        Reservations().FieldByName("InvDate")->AsString() == InvDate)
        return;
    TSKNQuery& Query = Reservations();
    if (Query.State() == TDataSetState::dsBrowse) Query.Edit();
    SetFieldText(*Query.FieldByName("InvNo"), S(InvNo));
    SetFieldText(*Query.FieldByName("InvDate"), InvDate);
}

// A readable custom template, or the message naming it; nothing is printed or sent without one.
bool InvoiceTemplateReadable(const TNewReservation& Dialog, const QString& Template) {
    try {
        // The document is opened only to see whether the constructor throws; Probe is dropped at
        // the end of the try block.
        TWordDocument Probe(Template);
        return true;
    } catch (const EWordDocumentError& Error) {
        MessageDlg(Dialog.Message(9004).arg(Template) + "\n" + Q(Error.Message()),
                   TMsgDlgType::mtError, mbOK);
        return false;
    }
}

// ---- What the invoice report prints besides its template's fields ----

void SetMemoText(TReport& Report, const char* Name, const QString& Text) {
    // A template without this memo makes the text go nowhere, so templates may leave out any of
    // these memos.
    if (TReportMemo* Memo = Report.FindMemo(QString::fromLatin1(Name))) Memo->SetText(Text);
}

QString ReportWords(const char* Text) { return TranslatedReportText(QString::fromUtf8(Text)); }

// The parts with a value, each after its label, joined by Separator: a label with nothing after
// it tells a reader nothing.
QString LabelledParts(std::initializer_list<std::pair<const char*, QString>> Parts,
                      const QString& Separator) {
    // Values are trimmed before the test and when kept. For example, Phone "123" and Fax "" give
    // "Phone: 123"; an empty label ("") keeps the value alone, with no leading blank.
    QStringList Kept;
    for (const auto& [Label, Value] : Parts)
        if (!Value.trimmed().isEmpty())
            Kept << (*Label ? ReportWords(Label) + " " + Value.trimmed() : Value.trimmed());
    return Kept.join(Separator);
}

QString JoinedLines(std::initializer_list<QString> Lines) {
    // Empty lines are dropped, so a section with no values leaves no blank line in the memo.
    QStringList Kept;
    for (const QString& Line : Lines)
        if (!Line.isEmpty()) Kept << Line;
    return Kept.join('\n');
}

QString FigureText(double Value) { return Q(AccountFigureText(Value)); }

// A rate of the tax profile as the settings hold it, read as a number ("13", "1,5").
QString RateText(const QString& Stored) {
    // With ReadMoney reading "1,5" as 1.5, the 15 significant digits of 'g' give "1.5", which
    // becomes "1,5"; "13" stays "13".
    return QString::number(ReadMoney(Stored), 'g', 15).replace('.', ',');
}

// One tax of the profile: the invoice line column that holds it and the profile's columns that
// name it; Fixed names the fixed tax's columns ("FixedA"), none for a tax charged in percent.
struct TInvoiceTax {
    const char* Column;
    const char* Label;
    const char* Description;
    const char* Rate;
    const char* Fixed;
};
// The order here sets the order of the taxes on the totals and the index of each tax in
// TInvoiceSums::Taxes.
const TInvoiceTax InvoiceTaxes[] = {
    {"Basic_TaxA", "BasicALabel", "BasicADescription", "BasicARate", nullptr},
    {"Basic_TaxB", "BasicBLabel", "BasicBDescription", "BasicBRate", nullptr},
    {"Basic_TaxC", "BasicCLabel", "BasicCDescription", "BasicCRate", nullptr},
    {"Extra_TaxA", "ExtraALabel", "ExtraADescription", "ExtraARate", nullptr},
    {"Extra_TaxB", "ExtraBLabel", "ExtraBDescription", "ExtraBRate", nullptr},
    {"Fixed_TaxA", "FixedALabel", "FixedADescription", "FixedARate", "FixedA"},
    {"Fixed_TaxB", "FixedBLabel", "FixedBDescription", "FixedBRate", "FixedB"},
};

// A tax as the settings name it: its description (its label when it has none) and its rate,
// a fixed amount with the currency and what it is charged on.
QString TaxName(const TInvoiceTax& Tax) {
    TSKNQuery& Profile = *DATAForm->SKNTaxProfile;
    QString Name = FieldText(Profile, Tax.Description).trimmed();
    // A description that is blank after trimming falls back to the label.
    if (Name.isEmpty()) Name = FieldText(Profile, Tax.Label).trimmed();
    const QString Rate = RateText(FieldText(Profile, Tax.Rate));
    if (!Tax.Fixed) return Name + " " + Rate + " %";
    const std::string Fixed = Tax.Fixed;
    // Flag builds the profile's column names from the fixed tax's name, for example
    // "FixedAisPercent" or "FixedA_perNight".
    auto Flag = [&](const char* Suffix) { return FieldIsTrue(Profile, (Fixed + Suffix).c_str()); };
    // A fixed tax flagged as a percentage is named like a percent tax.
    if (Flag("isPercent")) return Name + " " + Rate + " %";
    QString Basis;
    // The first flag that is set wins, in the order per night, per person, per stay; with none
    // set, Basis stays empty.
    if (Flag("_perNight"))
        Basis = ReportWords("per night");
    else if (Flag("_perPerson"))
        Basis = ReportWords("per person");
    else if (Flag("_perStay"))
        Basis = ReportWords("per stay");
    QStringList Amount{FigureText(ReadMoney(Rate)), CurrencySymbol, Basis};
    // Empty parts (no basis, or an empty currency symbol) are removed, so the parentheses never
    // hold double blanks.
    Amount.removeAll(QString());
    return Name + " (" + Amount.join(' ') + ")";
}

double LineAmount(TDataSet& Lines, const char* Column) {
    const QString Text = FieldText(Lines, Column).trimmed();
    // A blank column counts as 0 instead of being passed to ReadMoney.
    return Text.isEmpty() ? 0 : ReadMoney(Text);
}

// What the lines of the bill BillID add up to per tax, and what their discounts took off their
// net amounts (the amount before a discount as the discount rule gives it back; a full
// discount leaves only the stored net amount before it).
struct TInvoiceSums {
    double Taxes[std::size(InvoiceTaxes)] = {};
    double Discount = 0;
};

TInvoiceSums InvoiceSums(TDataSet& Lines, const QString& BillID) {
    TInvoiceSums Sums;
    // A closed lines query gives all sums as zero.
    if (!Lines.Active()) return Sums;
    // The bookmark puts the current line back after the walk, so the caller's position in the
    // invoice lines does not move.
    const TBookmark Position = Lines.GetBookmark();
    for (Lines.First(); !Lines.Eof(); Lines.Next()) {
        // Payments and lines of other bills add nothing.
        if (FieldText(Lines, "ReservationID") != BillID || FieldIsTrue(Lines, "IsPayment"))
            continue;
        for (size_t I = 0; I < std::size(InvoiceTaxes); ++I)
            Sums.Taxes[I] += LineAmount(Lines, InvoiceTaxes[I].Column);
        // Discount is stored in percent, so 10 gives a Factor of 0.1, and 0 or less skips the
        // discount part.
        const double Factor = LineAmount(Lines, "Discount") / 100;
        if (Factor <= 0) continue;
        TLineColumns Stored;
        Stored.Net_SumTotal = LineAmount(Lines, "Net_SumTotal");
        // From 100 % up, the net after the discount is 0 and cannot be worked back, so the line's
        // NetPrice_Items_Total is used instead. For example, an item total of 120 with
        // Net_SumTotal 0 adds 120 to Discount.
        const double Before = Factor >= 1 ? LineAmount(Lines, "NetPrice_Items_Total")
                                          : AmountsBeforeDiscount(Stored, Factor, {}).Net;
        Sums.Discount += Before - Stored.Net_SumTotal;
    }
    Lines.GotoBookmark(Position);
    return Sums;
}

// The member rooms and their guests of a group head's bill, one a line after a heading; empty
// for any other stay.
QString GroupMembersText(const QString& HeadID) {
    QStringList Lines;
    for (const TGroupMemberName& Member : GroupMemberNames(*DATAForm->SKNUniversal2, HeadID)) {
        QStringList Guest;
        for (const QString& Part : {Member.Title, Member.FirstName, Member.LastName})
            if (!Part.trimmed().isEmpty()) Guest << Part.trimmed();
        Lines << ReportWords("Room:") + " " + Member.Room + "   " + Guest.join(' ');
    }
    // No members gives an empty text, so the GroupMembers memo stays empty without even a heading.
    if (Lines.isEmpty()) return {};
    return ReportWords("Group rooms:") + "\n" + Lines.join('\n');
}

// Fills the invoice's texts that depend on what is there: the hotel's and the guest's labels
// only with a value, a group head's members, the totals from the bill's account with the
// discount shown and only the taxes charged, and the name the document is printed and saved by.
void FillInvoiceTexts(TReport& Report) {
    const QString InvNo = ReservationText("InvNo");
    const QString Document = InvoiceDocumentPath(InvNo);
    // The report is named after the document path's base name; with no path it is named "Invoice".
    Report.SetReportName(Document.isEmpty() ? QStringLiteral("Invoice")
                                            : QFileInfo(Document).completeBaseName());
    SetMemoText(
        Report, "CompanyContact",
        JoinedLines(
            {LabelledParts(
                 {{"Phone:", ConfigText("Company.Phone")}, {"Fax:", ConfigText("Company.Fax")}},
                 "   "),
             LabelledParts({{"", ConfigText("Company.Email")}, {"", ConfigText("Company.WebSite")}},
                           "   ")}));
    SetMemoText(Report, "CompanyTax",
                LabelledParts({{"Tax ID:", ConfigText("Company.TaxID")},
                               {"Tax office:", ConfigText("Company.TaxOffice")}},
                              "   "));
    SetMemoText(
        Report, "GuestTax",
        LabelledParts({{"VAT ID:", GuestText("VatID")}, {"Tax office:", GuestText("Tax Office")}},
                      "   "));
    auto Stay = [](const char* Name) { return ReservationText(Name).trimmed(); };
    // An empty rate stays empty, so LabelledParts leaves out "Rate:".
    const QString Rate = Stay("Rate").isEmpty()
                             ? QString()
                             : FigureText(ReadMoney(Stay("Rate"))) + " " + CurrencySymbol;
    SetMemoText(
        Report, "StayDetails",
        JoinedLines(
            {LabelledParts({{"Invoice No:", InvNo}}, ""),
             LabelledParts({{"Invoice date:", Stay("InvDate")}}, ""),
             LabelledParts({{"Reservation:", Stay("ID")},
                            {"Booking No:", Stay("BookingNo")},
                            {"Guest code:", Stay("GuestCode")}},
                           "   "),
             LabelledParts(
                 {{"Room:", (Stay("RoomNumber") + " " + Stay("RoomDescription"))}, {"Rate:", Rate}},
                 "   "),
             LabelledParts(
                 {{"Arrival:", Stay("ArrivalDate")}, {"Departure:", Stay("DepartureDate")}}, "   "),
             LabelledParts({{"Nights:", Stay("NoNights")},
                            {"Adults:", Stay("NoAdults")},
                            {"Children:", Stay("NoChildren")}},
                           "   ")}));
    const QString StayID = ReservationText("ID");
    int32_t Number = 0;
    // A numeric stay ID is turned into the ID of the stay whose bill it belongs to; a non-numeric
    // ID is used as it is.
    const QString BillID =
        TryStrToInt(S(StayID), Number)
            ? QString::number(BillingStayID(Number, S(ReservationText("GroupID"))))
            : StayID;
    // Members are listed only when the bill is the stay's own, which GroupMembersText turns into a
    // list only for a group head.
    SetMemoText(Report, "GroupMembers", BillID == StayID ? GroupMembersText(StayID) : QString());

    const TStayAccount Account =
        ReadBillAccount(*DATAForm->SKNUniversal2, S(StayID), S(ReservationText("GroupID")));
    const TInvoiceSums Sums = InvoiceSums(*DATAForm->SKNInvoice, BillID);
    QStringList Labels, Amounts;
    auto Add = [&](const QString& Label, double Amount) {
        Labels << Label;
        Amounts << FigureText(Amount);
    };
    // The formatted figures are compared, so a discount that would show as zero adds no lines.
    if (FigureText(Sums.Discount) != FigureText(0)) {
        // The net total already has the discount taken off, so adding Sums.Discount gives the
        // amount before it.
        Add(ReportWords("Amount before discount"), Account.Net + Sums.Discount);
        Add(ReportWords("Discount"), -Sums.Discount);
    }
    Add(ReportWords("Net total"), Account.Net);
    for (size_t I = 0; I < std::size(InvoiceTaxes); ++I)
        if (FigureText(Sums.Taxes[I]) != FigureText(0))
            Add(TaxName(InvoiceTaxes[I]), Sums.Taxes[I]);
    SetMemoText(Report, "TotalsLabels", Labels.join('\n'));
    SetMemoText(Report, "TotalsAmounts", Amounts.join('\n'));
    // One currency symbol per amount, so the labels, amounts and currency memos line up row by
    // row.
    SetMemoText(Report, "TotalsCurrency", QStringList(Amounts.size(), CurrencySymbol).join('\n'));
    SetMemoText(Report, "TotalAmount", FigureText(Account.Total));
    SetMemoText(Report, "PaidAmount", FigureText(Account.Paid));
    SetMemoText(Report, "BalanceAmount", FigureText(Account.Balance));
}

// Loads the invoice report of TemplateID ("1" the plain one, "2" the detailed one) with the
// company's logo and prepares it; any other ID leaves the report empty. False when nothing was
// prepared (a damaged template is told).
bool PrepareInvoiceReport(const QString& TemplateID) {
    TSKNQuery& Payments = *DATAForm->ReportPayments;
    Payments.Close();
    // Reopened so that the report prints the payments as they are now.
    Payments.Open();
    // The invoice names each tax with its rate from the hotel's tax profile.
    TSKNQuery& Taxes = *DATAForm->SKNTaxProfile;
    Taxes.Close();
    Taxes.Open();
    TReport& Report = *DATAForm->frxMAIN;
    QString FileName;
    // Only "1" and "2" name a template; any other ID clears the report and returns false.
    if (TemplateID == "1")
        FileName = QStringLiteral("Reports/ReportINVOICE.fr3");
    else if (TemplateID == "2")
        FileName = QStringLiteral("Reports/ReportINVOICEDetail.fr3");
    if (FileName.isEmpty()) {
        Report.Clear();
        return false;
    }
    try {
        // A file that does not load gives the not-found message, and a template that throws shows
        // the report's own message; both return false.
        if (!Report.LoadFromFile(FileName, false)) {
            ShowMessage(QStringLiteral("Report template \"%1\" not found").arg(FileName));
            return false;
        }
    } catch (const EReportError& Error) {
        ShowMessage(Q(Error.Message()));
        return false;
    }
    // A logo file that is missing or no picture leaves the picture empty.
    const QString Logo = ConfigText("Company.Logo");
    if (!Logo.isEmpty() && QFileInfo(Logo).isFile())
        if (TReportPicture* Picture = Report.FindPicture(QStringLiteral("Picture1")))
            Picture->LoadFromFile(Logo);
    // The texts are filled after the load, which brings in the template's memos, and before
    // PrepareReport, so the prepared pages carry them.
    FillInvoiceTexts(Report);
    Report.PrepareReport();
    return true;
}

void PrintInvoiceReport(const QString& TemplateID) {
    TReport& Report = *DATAForm->frxMAIN;
    // Preview attaches the reports manager's preview to this shared report; here it is detached
    // before the report is prepared and printed.
    Report.SetPreview(nullptr);
    if (PrepareInvoiceReport(TemplateID)) Report.Print();
}

// The closing of the shared progress window, whichever way the filling ends.
class TProgressScope {
public:
    TProgressScope(const QString& Caption, int Last) {
        // Without a progress window, every member of the scope does nothing.
        if (!ProgressForm.Assigned()) return;
        ProgressForm->SetCaption(Caption);
        // The bar runs from 1 to Last and starts at 1, so Step(1) is the first placeholder.
        ProgressForm->ProgressBar1->setRange(1, Last);
        ProgressForm->ProgressBar1->setValue(1);
        ProgressForm->Show();
    }
    ~TProgressScope() {
        // The destructor closes the window on every way out of the scope, a throwing ReplaceAll
        // included.
        if (ProgressForm.Assigned()) ProgressForm->Close();
    }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;
    void Step(int Position) {
        if (ProgressForm.Assigned()) ProgressForm->ProgressBar1->setValue(Position);
    }
};

// The letter of the invoices' template, mailed with the document attached: at once when the
// settings remember the mail password, after the password window otherwise.
void MailInvoiceDocument(const QString& Document) {
    // Creates the letter window when it does not exist yet.
    TLetterForm& Letter = LetterForm.Assigned() ? *LetterForm : LetterForm.Create();
    // With letters switched off in the settings, only the letter window's message is shown and
    // nothing is sent.
    if (!EmailFlag("UseLetter")) {
        ShowMessage(Letter.Message(2));
        return;
    }
    if (!Letter.OpenLetter(EmailSetting("DefaultInvoice"), QStringLiteral("Invoice"))) return;
    Letter.Close();
    // With the password remembered, the mail goes at once; otherwise this function only opens the
    // password window.
    if (EmailFlag("RememberPass"))
        Letter.SendMail(Document);
    else
        (Password_Form.Assigned() ? *Password_Form : Password_Form.Create()).ShowPassword();
}

}  // namespace

std::vector<std::pair<QString, QString>> InvoicePlaceholders(const TNewReservation& Dialog) {
    // Hotel values come from the config, the owner from the email settings, the guest from the
    // customer query and the stay from the reservation; {TotalExcl} and {Tax} take the dialog's
    // Edit2 and Edit3 text as shown.
    auto Stay = [](const char* Name) { return ReservationText(Name); };
    return {
        {"[*HOTEL NAME*]", ConfigText("Company.Name")},
        {"[*ADDRESS*]", ConfigText("Company.Address")},
        {"[*POST_CODE*]", ConfigText("Company.PostCode")},
        {"[*CITY*]", ConfigText("Company.City")},
        {"[*STATE*]", ConfigText("Company.State")},
        {"[*PHONE*]", ConfigText("Company.Phone")},
        {"[*FAX*]", ConfigText("Company.Fax")},
        {"[*WEBSITE*]", ConfigText("Company.Website")},
        {"[*EMAIL*]", ConfigText("Company.Email")},
        {"[*OWNER*]", EmailSetting("Name")},
        {"[*TAX_ID*]", ConfigText("Company.TaxID")},
        {"[*TAX_OFFICE*]", ConfigText("Company.TaxOffice")},
        {"[*COUNTRY*]", ConfigText("Company.Country")},
        {"{GuestCode}", Stay("GuestCode")},
        {"{Title}", GuestText("Title")},
        {"{FirstName}", GuestText("FirstName")},
        {"{LastName}", GuestText("LastName")},
        {"{Address}", GuestText("Address1")},
        {"{City}", GuestText("City")},
        {"{PostCode}", GuestText("PostCode")},
        {"{State}", GuestText("State")},
        {"{Country}", GuestText("Country")},
        {"{Phone}", GuestText("Phone")},
        {"{Mobile}", GuestText("Mobile")},
        {"{Fax}", GuestText("Fax")},
        {"{Email}", GuestText("Email")},
        {"{Company}", GuestText("CompName")},
        {"{Tax_ID}", GuestText("VatID")},
        {"{Tax_Office}", GuestText("Tax office")},
        {"{ArrivalDate}", Stay("ArrivalDate")},
        {"{DepartureDate}", Stay("DepartureDate")},
        {"{RoomDescription}", Stay("RoomDescription")},
        {"{RoomRate}", Stay("Rate")},
        {"{RoomTotal}", Stay("RoomTotal")},
        {"{RoomPayments}", Stay("Payments")},
        {"{RoomBalance}", Stay("Balance")},
        {"{TodayDate}", Q(FormatDateTime("dd/mm/yyyy", Date()))},
        {"{InvNo}", Stay("InvNo")},
        {"{RoomNo}", Stay("RoomNumber")},
        {"{TotalExcl}", Dialog.Edit2->text()},
        {"{Tax}", Dialog.Edit3->text()},
        {"{InvDate}", Stay("InvDate")},
    };
}

QString InvoiceLinesText(TDataSet& Lines, bool Detailed, const QString& Currency) {
    QString Text;
    // A closed query gives an empty text.
    if (!Lines.Active()) return Text;
    const TBookmark Position = Lines.GetBookmark();
    auto F = [&Lines](const char* Name) { return FieldText(Lines, Name); };
    for (Lines.First(); !Lines.Eof(); Lines.Next()) {
        QStringList Fields;
        if (Detailed)
            Fields = {F("Date"),         F("Description"), F("Qty"), F("NetPrice_Item"),
                      F("Net_SumTotal"), F("Discount"),    F("Tax"), F("ExtraTaxes"),
                      F("AllTotal"),     F("Payment")};
        else if (FieldIsTrue(Lines, "IsPayment"))
            Fields = {F("Date"), F("Description"), F("Net_SumTotal"), F("Payment")};
        else
            Fields = {F("Date"),
                      F("Description") + " (" + F("Qty") + " Nights x " + F("NetPrice_Item") + " " +
                          Currency + ")",
                      F("Net_SumTotal"), F("Payment")};
        // Each line starts with "\n" and its fields are separated by tabs, so the text begins with
        // a line break and has none at the end. For example, a charge line reads "Room (3 Nights x
        // 80 EUR)" in its description field.
        Text += "\n" + Fields.join('\t');
    }
    Lines.GotoBookmark(Position);
    return Text;
}

// ---- The dialog's handlers ---------------------------------------------------------------

void TNewReservation::AdvGlowButton3Click() {
    if (!TUserRights::checkuser(TRight::urCreateInvoiceNo)) return;
    // The custom-template preview takes no invoice number: it refreshes the lines, checks the
    // template, and copies the dialog's totals into the record for the placeholders.
    if (EmailFlag("UseCustomInvoice")) {
        RefreshInvoiceLines();
        const QString Template = EmailSetting("CustomInvoice");
        if (!InvoiceTemplateReadable(*this, Template)) return;
        // The record is put into edit mode before the three totals are written into it.
        EditReservation();
        Reservations()
            .FieldByName("RoomTotal")
            ->SetAsString(S(MoneyText(ReadMoney(Edit4->text()))));
        Reservations().FieldByName("Payments")->SetAsString(S(MoneyText(ReadMoney(Edit5->text()))));
        Reservations().FieldByName("Balance")->SetAsString(S(MoneyText(ReadMoney(Edit6->text()))));
        CreateWordInvoice(Template, true);
        return;
    }
    TReportsManager& Window = *ReportsManager;
    // Without a custom template, the invoice report is prepared into the reports manager's
    // preview.
    Window.AdvGlowButton8Click();
    Window.SetCaption(QStringLiteral("Quorvane Reports Manager  ➔ ") + AdvGlowButton3->text());
    DATAForm->frxMAIN->SetPreview(Window.frxPreview1);
    const QString TemplateID = EmailSetting("TemplateInvID");
    // The window's "Show Detailed Report" switches this invoice between its two forms.
    Window.ShowDetailedInvoice = [](bool Detailed) {
        // The preview is attached again on each switch, because printing detaches the shared
        // report from it.
        DATAForm->frxMAIN->SetPreview(ReportsManager->frxPreview1);
        if (!PrepareInvoiceReport(Detailed ? QStringLiteral("2") : QStringLiteral("1")))
            ReportsManager->frxPreview1->Clear();
    };
    // The detailed button starts checked only when the settings choose template "2".
    Window.AdvGlowButton6->setChecked(TemplateID == "2");
    Window.AdvOfficePager1->SetActivePageIndex(rpCustomers);
    Window.AdvOfficePager1->show();
    // A failed preparation clears the preview, so it never shows a previous invoice.
    if (!PrepareInvoiceReport(TemplateID)) Window.frxPreview1->Clear();
}

void TNewReservation::AdvGlowButton4Click() {
    if (!TUserRights::checkuser(TRight::urCreateInvoiceNo)) return;
    // A stay that is not checked in (also one whose flag was never set) gets no invoice.
    if (!FieldIsTrue(Reservations(), "CheckedIn")) {
        ShowMessage(Message("IDS_9007"));
        return;
    }
    const bool Custom = EmailFlag("UseCustomInvoice");
    const QString Template = EmailSetting("CustomInvoice");
    // The template is checked before a number is taken, so an unreadable template never uses up an
    // invoice number.
    if (Custom && !InvoiceTemplateReadable(*this, Template)) return;
    // Only the report path (not a custom template) writes the user log row.
    if (!TakeInvoiceNumber(!Custom)) return;
    if (!Custom) {
        PrintInvoiceReport(EmailSetting("TemplateInvID"));
        return;
    }
    if (!CreateWordInvoice(Template, false)) return;
    const QString Document = InvoiceDocumentPath(ReservationText("InvNo"));
    // A document that cannot be printed is reported by its path.
    if (!DialogService().PrintFile(Document, QString()))
        MessageDlg(Message(9003).arg(Document), TMsgDlgType::mtError, mbOK);
}

void TNewReservation::AdvGlowButton6Click() {
    if (!TUserRights::checkuser(TRight::urCreateInvoiceNo)) return;
    const bool Custom = EmailFlag("UseCustomInvoice");
    const QString Template = EmailSetting("CustomInvoice");
    if (Custom && !InvoiceTemplateReadable(*this, Template)) return;
    if (!TakeInvoiceNumber(!Custom)) return;
    if (!Custom) {
        PrintInvoiceReport(QStringLiteral("1"));
        return;
    }
    // The document is made first, and only a saved document is mailed.
    if (!CreateWordInvoice(Template, false)) return;
    MailInvoiceDocument(InvoiceDocumentPath(ReservationText("InvNo")));
}

bool TNewReservation::TakeInvoiceNumber(bool LogRow) {
    GetInvoiceNo();
    // ReservationID comes first; when it is empty, the open record's ID is used.
    const QString ID = ReservationID.isEmpty() ? ReservationText("ID") : ReservationID;
    // A stay never saved has no row to hold a number.
    const TStoredInvoice Stored = Reservations().State() == TDataSetState::dsInsert
                                      ? TStoredInvoice()
                                      : ReadStoredInvoice(*DATAForm->SKNUniversal2, ID);
    if (!Stored.Found) {
        ShowMessage(Message(9006));
        return false;
    }
    // A stay without a room line gets no number, and no message is shown.
    if (!HasRoomLine(*DATAForm->SKNUniversal2, ID)) return false;
    int32_t StayID = 0;
    if (!TryStrToInt(S(ID), StayID)) return false;
    // A stay that already has a number keeps it; only the open record is brought up to date.
    if (!Stored.InvNo.isEmpty()) {
        ShowStoredInvoice(Stored.InvNo, Stored.InvDate);
        return true;
    }
    // The question shows the last number given, which is NextInvoiceNo minus one: 105 shows 104.
    const QString Last = Q(InvoiceNumberText(NextInvoiceNo.toLongLong() - 1));
    if (MessageDlg(Message(10) + "\n" + Message(11) + Last, TMsgDlgType::mtConfirmation, mbYesNo,
                   mrYes) != mrYes)
        return false;
    QString Given;
    const TDateTime Today = Date();
    // The user's pending edits are kept before the transaction writes to the same row.
    const TKeptRecord Kept = KeepRecord(Reservations());
    try {
        DATAForm->Transaction([&] {
            // The number is read again inside the transaction, not taken from the question, and
            // StoreInvoiceNumber returns the number actually stored.
            GetInvoiceNo();
            Given =
                Q(StoreInvoiceNumber(*DATAForm->SKNUniversal2, StayID, S(NextInvoiceNo), Today));
            if (LogRow && MainWindowHost)
                MainWindowHost->AddUserLog("Invoice Created", "Invoice No: " + Given);
        });
    } catch (const std::exception& Error) {
        // When the transaction fails, the message is shown and false is returned, and the kept
        // record is not put back.
        MessageDlg(Q(ExceptionDisplayText(Error)), TMsgDlgType::mtError, mbOK);
        return false;
    }
    // The stored row changed under the open record, which the dialog may hold in edit mode:
    // it is read again with the user's pending edits put back, so that the next Save posts
    // over the stored number instead of failing on a record changed meanwhile.
    RestoreRecord(Reservations(), Kept);
    // Written after RestoreRecord, so the open record shows the new number and date on top of the
    // restored edits.
    Reservations().FieldByName("InvNo")->SetAsString(S(Given));
    Reservations().FieldByName("InvDate")->SetAsDateTime(Today);
    // Reread so the invoice lines show the stay as it now is.
    RefreshInvoiceLines();
    return true;
}

bool TNewReservation::CreateWordInvoice(const QString& TemplatePath, bool Preview) {
    const QString InvNo = ReservationText("InvNo");
    const QString Document = InvoiceDocumentPath(InvNo);
    // An invoice number without a document path stops here with a message naming the number.
    if (Document.isEmpty()) {
        MessageDlg(Message(9005).arg(InvNo), TMsgDlgType::mtError, mbOK);
        return false;
    }
    try {
        FWordDocument = std::make_unique<TWordDocument>(TemplatePath);
    } catch (const EWordDocumentError& Error) {
        MessageDlg(Message(9004).arg(TemplatePath) + "\n" + Q(Error.Message()),
                   TMsgDlgType::mtError, mbOK);
        return false;
    }
    bool Saved = false;
    {
        // The scope sits in braces, so the progress window closes before saving, error messages or
        // opening the document.
        TProgressScope Progress(Message(178), InvoicePlaceholderCount);
        int Step = 0;
        for (const auto& [Placeholder, Value] : InvoicePlaceholders(*this)) {
            Progress.Step(++Step);
            FWordDocument->ReplaceAll(Placeholder, Value);
        }
        const QString Lines =
            InvoiceLinesText(*DATAForm->SKNInvoice, EmailFlag("DetailedInvoice"), CurrencySymbol);
        if (FWordDocument->BookmarkExists(QStringLiteral("InvoiceText")))
            FWordDocument->SetBookmarkText(QStringLiteral("InvoiceText"), Lines);
    }
    // mkpath creates any missing folders on the way; when that fails, the error text is written
    // here and SaveWordDocumentAs is not called.
    if (QDir().mkpath(InvoicesFolder()))
        Saved = SaveWordDocumentAs(Document);
    else
        FWordError = "EOSError\n" + Message(166) + "\n" + InvoicesFolder();
    // The document is released before any message is shown or the saved file is opened.
    FWordDocument.reset();
    if (!Saved) {
        MessageDlg(FWordError, TMsgDlgType::mtError, mbOK);
        return false;
    }
    if (Preview) DialogService().OpenDocument(Document);
    return true;
}

bool TNewReservation::SaveWordDocumentAs(const QString& FileName) {
    // The error text is cleared first, so after a save that works FWordError is empty.
    FWordError.clear();
    if (!FWordDocument) return false;
    try {
        FWordDocument->SaveAs(FileName);
        return true;
    } catch (const Exception& Error) {
        FWordError = QString::fromLatin1(Error.ClassName()) + "\n" + Message(166) + "\n" +
                     Q(Error.Message());
    } catch (const std::exception& Error) {
        FWordError = Message(166) + "\n" + QString::fromLocal8Bit(Error.what());
    }
    return false;
}
