// The single guest's card: showing it, its history page and print, Save and Cancel, and the
// reservation dialog's card-number picture.

#include "app/frontdesk/single_guest_card.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/backoffice/user_rights.h"
#include "app/frontdesk/card_number_check.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_search_state.h"
#include "app/hotel/guest_statements.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/data_link.h"
#include "platform/db/fields.h"
#include "platform/ui/card_number_edit.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid_output.h"
#include "platform/ui/pagers.h"
#include "platform/ui/resources.h"

namespace {

TSKNQuery& Guests() { return *DATAForm->SKNQueryEDITCustomer; }

bool Editing(const TDataSet& Query) {
    return Query.State() == TDataSetState::dsEdit || Query.State() == TDataSetState::dsInsert;
}

}  // namespace

TNewGuestForm::TNewGuestForm() : TGuestCard(ProgramWindowClass("TNewGuestForm"), "NewGuestForm") {
    SetKeyPreview(true);
    // Esc runs Cancel.
    SetCloseOnEscape(false);
    AdvOfficePage3 = AdvOfficePager1->AddPage("AdvOfficePage3", "Guest History");
    DBAdvGrid1 = new TDBGrid(AdvOfficePage3);
    DBAdvGrid1->setObjectName("DBAdvGrid1");
    DBAdvGrid1->SetColumns({{"RoomNumber", "Room", 60},
                            {"ArrivalDate", "Arrival", 80},
                            {"DepartureDate", "Departure", 80},
                            {"NoNights", "Nights", 50},
                            {"BookedInDate", "Book Date", 80},
                            {"BookedInUser", "Booked by", 90},
                            {"CancelledDate", "Cancel Date", 80},
                            {"CancelledUser", "Canceled by", 90},
                            {"Rate", "Rate", 70, false, 2},
                            {"Balance", "Balance", 70, false, 2}});
    DBAdvGrid1->SetEditable(false);
    ButtonPrint = new QPushButton("Print", AdvOfficePage3);
    ButtonPrint->setObjectName("ButtonPrint");
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(ButtonPrint);
    auto* Layout = new QVBoxLayout(AdvOfficePage3);
    Layout->addWidget(DBAdvGrid1, 1);
    Layout->addLayout(Buttons);

    if (DATAForm.Assigned()) {
        FComponents = std::make_unique<TComponent>(nullptr);
        const TDATAForm::TWindowQuery Made =
            DATAForm->CreateWindowQuery(*FComponents, "SKNHistory", "DataSourceHistory", false);
        SKNHistory = Made.Query;
        DataSourceHistory = Made.Source;
        DBAdvGrid1->SetDataSource(DataSourceHistory);
        BindCard(DATAForm->DataSourceEDITCUstomers);
        ForgetCVVOnPost(Guests());
    }
    AdvOfficePager1->OnChange = [this] { OpenHistory(); };
    connect(ButtonPrint, &QPushButton::clicked, this, [this] { PrintHistory(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { CancelClick(); });
}

TNewGuestForm::~TNewGuestForm() {
    // The boxes and the grid let go of the sources before the card's own query goes.
    DBAdvGrid1->SetDataSource(nullptr);
    BindCard(nullptr);
}

// ---- Showing ---------------------------------------------------------------------------------

void TNewGuestForm::ShowCard(QWidget* Caller, bool History) {
    ShowFor(Caller);
    const bool HistoryShown = History && AdvOfficePager1->TabVisible(HistoryPage);
    AdvOfficePager1->SetActivePageIndex(HistoryShown ? HistoryPage : DetailsPage);
}

void TNewGuestForm::ShowNewGuest(QWidget* Caller, const QString& GuestCode) {
    TSKNQuery& Guest = Guests();
    if (!Guest.Active()) Guest.Open();
    ShowCard(Caller);
    if (Guest.State() != TDataSetState::dsInsert) Guest.Insert();
    Guest.FieldByName("GuestCode")->SetAsString(S(GuestCode));
    FHandedGuestCode = GuestCode;
    OpenHistory();
}

void TNewGuestForm::HandGuestCode(const QString& GuestCode) {
    FHandedGuestCode = GuestCode;
    if (!DATAForm.Assigned()) return;
    TSKNQuery& Guest = Guests();
    // Only a new row takes the code: a stored guest keeps the code it has.
    if (!Guest.Active() || Guest.State() != TDataSetState::dsInsert) return;
    if (Guest.FieldByName("GuestCode")->AsString() != S(GuestCode))
        Guest.FieldByName("GuestCode")->SetAsString(S(GuestCode));
}

QString TNewGuestForm::CardGuestCode() const {
    if (DATAForm.Assigned() && Guests().Active()) {
        const QString Code = Q(Guests().FieldByName("GuestCode")->AsString());
        if (!Code.isEmpty()) return Code;
    }
    return FHandedGuestCode;
}

void TNewGuestForm::FormShow() {
    ClearCheckLabel();
    ApplyRights();
    DisableMainWindow();
    if (ReservationDialogShown() && Caller() != NewReservation.Get())
        NewReservation->setEnabled(false);
    OpenHistory();
}

void TNewGuestForm::ApplyRights() {
    AdvOfficePager1->SetTabVisible(HistoryPage,
                                   TUserRights::checkuserNO_MSG(TRight::urViewHistory));
    GroupBoxCard->setVisible(TUserRights::checkuserNO_MSG(TRight::urViewCreditCard));
    DBCheckBoxBlacklist->setVisible(TUserRights::checkuserNO_MSG(TRight::urAddToBlacklist));
}

void TNewGuestForm::FormKeyPress(int& Key) {
    if (Key != 27) return;
    Key = 0;
    CancelClick();
}

void TNewGuestForm::FormClose(TCloseAction& Action) {
    (void)Action;
    ResetOnClose();
    if (ReservationDialogShown()) NewReservation->setEnabled(true);
}

// ---- History ---------------------------------------------------------------------------------

void TNewGuestForm::OpenHistory() {
    if (!SKNHistory) return;
    // The stays only: the guest's own columns (card data among them) are not read.
    OpenSQL(*SKNHistory, GuestHistoryStatement(), {{"GuestCode", CardGuestCode()}});
}

void TNewGuestForm::PrintHistory() {
    if (!SKNHistory || !SKNHistory->Active() || SKNHistory->IsEmpty()) {
        ShowMessage(Message(1));
        return;
    }
    QPrinter Printer;
    if (!DialogService().PrinterSetup(Printer)) return;
    const QString Title = Message(0) + DBEditGuestCode->text() + " " + DBEditFirstName->text() +
                          " " + DBEditLastName->text() + ")";
    QString JobName = Title;
    JobName.replace('/', '-');
    // No printer chosen and none installed (Qt takes the default printer when there is one,
    // and a PDF without a file name when there is none): the history goes into a PDF file the
    // user names.
    if (Printer.printerName().isEmpty() && Printer.outputFileName().isEmpty()) {
        std::optional<QString> File =
            DialogService().SaveFile(QString(), QStringLiteral("PDF (*.pdf)|*.pdf"), JobName);
        if (!File || File->isEmpty()) return;
        if (!File->endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) *File += ".pdf";
        GridPrintToPdf(*DBAdvGrid1, *File, Title, JobName);
        return;
    }
    GridPrint(*DBAdvGrid1, Printer, Title, JobName);
}

// ---- Save and Cancel -------------------------------------------------------------------------

void TNewGuestForm::SaveClick() {
    const bool DialogShown = ReservationDialogShown();
    // Posted before the card closes: a refused post leaves the card open with the user's edits.
    if (!DialogShown && Guests().Active() && Editing(Guests())) Guests().Post();
    const QString Code = CardGuestCode();
    EnableMainWindow();
    Close();
    if (!DialogShown) {
        DATAForm->RefreshQueries();
        return;
    }
    // The dialog's save posts the guest row with the stay.
    GiveDialogGuestCode(Code);
}

void TNewGuestForm::CancelClick() {
    const bool DialogShown = ReservationDialogShown();
    const bool NewGuestRow =
        DATAForm.Assigned() && Guests().Active() && Guests().State() == TDataSetState::dsInsert;
    EnableMainWindow();
    Close();
    // A new stay's guest row is the dialog's: its own Cancel drops it.
    if (!DATAForm.Assigned() || (DialogShown && IsNewReservation)) return;
    if (Guests().Active() && Editing(Guests())) Guests().Cancel();
    // A guest started from the dialog's search gives way to the guest the dialog showed.
    if (DialogShown && NewGuestRow && !PrevGuestCode.isEmpty()) GiveDialogGuestCode(PrevGuestCode);
}

// ---- The reservation dialog's number box ------------------------------------------------------

void TNewGuestForm::CheckCreditCard2(const QString& CardNumber) {
    if (!NewReservation.Assigned()) return;
    QLabel* Image = NewReservation->Image1;
    const TCardCheck Check = CheckCardNumber(CardNumber);
    if (Check.Verdict == TCardVerdict::None) return;
    if (Check.Empty) {
        Image->clear();
        Image->setProperty("Picture", QString());
        return;
    }
    const char* Picture = Check.Verdict == TCardVerdict::Valid ? "valid" : "invalid";
    Image->setPixmap(NamedPicture(Picture));
    Image->setProperty("Picture", QString::fromLatin1(Picture));
}
