// The guest card's pages and boxes, their binding and the card-number check.

#include "app/frontdesk/guest_card.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backoffice/main_window_host.h"
#include "app/frontdesk/card_number_check.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_lists.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/ui/card_number_edit.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pagers.h"

namespace {

// Creates a label with the UTF-8 Text under Parent and gives it the object name Name; Named hands
// the widget back, so the call can sit inside a layout call.
QLabel* NamedLabel(QWidget* Parent, const QString& Name, const char* Text) {
    return Named(new QLabel(QString::fromUtf8(Text), Parent), Name);
}

// Builds an editable data-aware combo box holding Items in their order; because it is editable,
// the list only suggests values and the user may type any other one (Title offers "Mr." and "Mrs."
// but takes any text).
TDBComboBox* ListBox(QWidget* Parent, const char* Name, const QStringList& Items) {
    auto* Box = Named(new TDBComboBox(Parent), QString::fromUtf8(Name));
    Box->setEditable(true);
    for (const QString& Item : Items) Box->AddItem(Item);
    return Box;
}

}  // namespace

TGuestCard::TGuestCard(const QString& ClassName, const QString& Name) : TForm(ClassName, Name) {
    SetCaption("New Guest");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(900, 620);
    AdvOfficePager1 = Named(new TPager(this), "AdvOfficePager1");
    // The pages are added in the order that DetailsPage (0) and NotesPage (1) name them, which
    // ResetOnClose relies on when it returns to the details page.
    CreatePageDetails(AdvOfficePager1->AddPage("AdvOfficePage1", "Guest Details"));
    CreatePageNotes(AdvOfficePager1->AddPage("AdvOfficePage2", "Guest Notes"));
    BitBtn1 = Named(new QPushButton("Save", this), "BitBtn1");
    BitBtn2 = Named(new QPushButton("Cancel", this), "BitBtn2");
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(BitBtn1);
    Buttons->addWidget(BitBtn2);
    auto* Layout = new QVBoxLayout(this);
    // Stretch factor 1 gives the pager all the spare height, while the button row keeps its
    // natural height at the bottom.
    Layout->addWidget(AdvOfficePager1, 1);
    Layout->addLayout(Buttons);
    // This has to come after CreatePageDetails, because the number edit is created there and is
    // null before it; each key release then checks the whole number again.
    DBEditCCardNumber->OnKeyUp = [this] { CheckCreditCard(); };
}

void TGuestCard::CreatePageDetails(TPagerPage* Page) {
    GroupBoxGuest = Named(new QGroupBox("Guest Details", Page), "GroupBoxGuest");
    QWidget* G = GroupBoxGuest;
    // Each box made by Edit is parented to the guest group G, so the group's grid can place it.
    auto Edit = [G](const char* Name) { return Named(new TDBEdit(G), QString::fromUtf8(Name)); };
    DBEditGuestCode = Edit("DBEditGuestCode");
    DBComboBoxTitle = ListBox(G, "DBComboBoxTitle", {"Mr.", "Mrs."});
    DBEditFirstName = Edit("DBEditFirstName");
    DBEditLastName = Edit("DBEditLastName");
    DBEditAddress1 = Edit("DBEditAddress1");
    DBEditCity = Edit("DBEditCity");
    DBEditPostCode = Edit("DBEditPostCode");
    DBEditState = Edit("DBEditState");
    DBComboBoxCountry = ListBox(G, "DBComboBoxCountry", CountryNames());
    DBEditPhone = Edit("DBEditPhone");
    DBEditMobile = Edit("DBEditMobile");
    DBEditFax = Edit("DBEditFax");
    DBEditEmail = Edit("DBEditEmail");
    DBEditCompName = Edit("DBEditCompName");
    DBEditTaxOffice = Edit("DBEditTaxOffice");
    DBEditVatID = Edit("DBEditVatID");
    DBEditOccupation = Edit("DBEditOccupation");
    DBComboBoxVehicle = ListBox(G, "DBComboBoxVehicle", VehicleMakes());
    DBEditVehicleNo = Edit("DBEditVehicleNo");
    DBCheckBoxBlacklist = Named(new TDBCheckBox(G), "DBCheckBoxBlacklist");
    DBCheckBoxBlacklist->setText("Blacklist");
    // A four-column grid: each row holds two label-and-box pairs, at columns 0–1 and 2–3.
    auto* Guest = new QGridLayout(G);
    int Row = 0;
    // Add puts the label at column Col*2 and the box at Col*2+1, and only a right-hand entry (Col
    // 1) moves Row on, so calls must alternate 0 and 1. For example, Guest Code (Col 0) lands in
    // row 0 at columns 0–1, Title (Col 1) in row 0 at columns 2–3, and then Row becomes 1.
    auto Add = [&](const char* LabelName, const char* Text, QWidget* Box, int Col) {
        Guest->addWidget(NamedLabel(G, QString::fromUtf8(LabelName), Text), Row, Col * 2);
        Guest->addWidget(Box, Row, Col * 2 + 1);
        if (Col == 1) ++Row;
    };
    Add("LabelGuestCode", "Guest Code", DBEditGuestCode, 0);
    Add("LabelTitle", "Title", DBComboBoxTitle, 1);
    Add("LabelFirstName", "First Name", DBEditFirstName, 0);
    Add("LabelLastName", "Last Name", DBEditLastName, 1);
    Add("LabelAddress1", "Address", DBEditAddress1, 0);
    Add("LabelCity", "City", DBEditCity, 1);
    Add("LabelPostCode", "Postal Code", DBEditPostCode, 0);
    Add("LabelState", "State", DBEditState, 1);
    Add("LabelCountry", "Country", DBComboBoxCountry, 0);
    Add("LabelPhone", "Phone", DBEditPhone, 1);
    Add("LabelMobile", "Mobile", DBEditMobile, 0);
    Add("LabelFax", "Fax", DBEditFax, 1);
    Add("LabelEmail", "Email", DBEditEmail, 0);
    Add("LabelCompName", "Company", DBEditCompName, 1);
    Add("LabelTaxOffice", "Tax Office", DBEditTaxOffice, 0);
    Add("LabelVatID", "VAT ID", DBEditVatID, 1);
    Add("LabelOccupation", "Occupation", DBEditOccupation, 0);
    Add("LabelVehicle", "Vehicle Make", DBComboBoxVehicle, 1);
    // Vehicle Plate is a left-hand entry, so Row stays at 9, and the black-list box below fills
    // that row's right-hand box column (3).
    Add("LabelVehicleNo", "Vehicle Plate", DBEditVehicleNo, 0);
    Guest->addWidget(DBCheckBoxBlacklist, Row, 3);

    GroupBoxCard = Named(new QGroupBox("Credit Card Details", Page), "GroupBoxCard");
    QWidget* C = GroupBoxCard;
    DBLookupComboBoxCCardType = Named(new TDBLookupComboBox(C), "DBLookupComboBoxCCardType");
    DBEditCCardNumber = Named(new TDBCardNumberEdit(C), "DBEditCCardNumber");
    EditCCardCVV = Named(new QLineEdit(C), "EditCCardCVV");
    // At most 4 characters. The box is a plain QLineEdit that BindCard never binds, so what is
    // typed here never reaches the record through it.
    EditCCardCVV->setMaxLength(4);
    DBEditCCardName = Named(new TDBEdit(C), "DBEditCCardName");
    DBEditCCardExpiry = Named(new TDBEdit(C), "DBEditCCardExpiry");
    CreditCardCheckLabel = Named(new QLabel(C), "CreditCardCheckLabel");
    auto* Card = new QFormLayout(C);
    Card->addRow(NamedLabel(C, "LabelCCardType", "Card Type"), DBLookupComboBoxCCardType);
    Card->addRow(NamedLabel(C, "LabelCCardNumber", "Card Number"), DBEditCCardNumber);
    // A row with an empty label, so the verdict appears directly under the card number it judges.
    Card->addRow(QString(), CreditCardCheckLabel);
    Card->addRow(NamedLabel(C, "LabelCCardCVV", "CVV"), EditCCardCVV);
    Card->addRow(NamedLabel(C, "LabelCCardName", "Card Holder"), DBEditCCardName);
    Card->addRow(NamedLabel(C, "LabelCCardExpiry", "Exp Date"), DBEditCCardExpiry);

    GroupBoxId = Named(new QGroupBox("ID Details", Page), "GroupBoxId");
    QWidget* I = GroupBoxId;
    auto IdEdit = [I](const char* Name) { return Named(new TDBEdit(I), QString::fromUtf8(Name)); };
    auto Picker = [I](const char* Name) {
        return Named(new TDBDatePicker(I), QString::fromUtf8(Name));
    };
    // The nationality list reuses the country names that the guest's Country box offers.
    DBComboBoxIdNationality = ListBox(I, "DBComboBoxIdNationality", CountryNames());
    DBComboBoxIdType = ListBox(I, "DBComboBoxIdType", IdentityDocumentTypes());
    DBEditIdNumber = IdEdit("DBEditIdNumber");
    DBDatePickerIdExpDate = Picker("DBDatePickerIdExpDate");
    DBEditIdPlaceIssued = IdEdit("DBEditIdPlaceIssued");
    DBDatePickerIdDateIssue = Picker("DBDatePickerIdDateIssue");
    DBEditIdPlaceBirth = IdEdit("DBEditIdPlaceBirth");
    DBDatePickerIdDateBirth = Picker("DBDatePickerIdDateBirth");
    DBEditIdPlaceEntry = IdEdit("DBEditIdPlaceEntry");
    DBDatePickerIdDateEntry = Picker("DBDatePickerIdDateEntry");
    auto* Id = new QFormLayout(I);
    Id->addRow(NamedLabel(I, "LabelIdNationality", "Nationality"), DBComboBoxIdNationality);
    Id->addRow(NamedLabel(I, "LabelIdType", "ID Type"), DBComboBoxIdType);
    Id->addRow(NamedLabel(I, "LabelIdNumber", "ID Number"), DBEditIdNumber);
    Id->addRow(NamedLabel(I, "LabelIdExpDate", "Expiry Date"), DBDatePickerIdExpDate);
    Id->addRow(NamedLabel(I, "LabelIdPlaceIssued", "Place Issued"), DBEditIdPlaceIssued);
    Id->addRow(NamedLabel(I, "LabelIdDateIssue", "Date Issued"), DBDatePickerIdDateIssue);
    Id->addRow(NamedLabel(I, "LabelIdPlaceBirth", "Place of Birth"), DBEditIdPlaceBirth);
    Id->addRow(NamedLabel(I, "LabelIdDateBirth", "Date of Birth"), DBDatePickerIdDateBirth);
    Id->addRow(NamedLabel(I, "LabelIdPlaceEntry", "Place of Entry"), DBEditIdPlaceEntry);
    Id->addRow(NamedLabel(I, "LabelIdDateEntry", "Date of Entry"), DBDatePickerIdDateEntry);

    // The card and ID groups stack in the right column, and the stretch keeps them at the top when
    // the page is taller than they need.
    auto* Right = new QVBoxLayout;
    Right->addWidget(GroupBoxCard);
    Right->addWidget(GroupBoxId);
    Right->addStretch();
    auto* Columns = new QHBoxLayout(Page);
    // Stretch factors 3 and 2 give the guest group three fifths of the page's width and the right
    // column two fifths.
    Columns->addWidget(GroupBoxGuest, 3);
    Columns->addLayout(Right, 2);
}

void TGuestCard::CreatePageNotes(TPagerPage* Page) {
    DBMemoNotes = Named(new TDBMemo(Page), "DBMemoNotes");
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(DBMemoNotes);
}

void TGuestCard::BindCard(TDataSource* Source) {
    // A generic lambda, so this one helper binds every data-aware control type that has
    // SetDataSource and SetDataField; the CVV edit and the verdict label are not bound here and
    // stay unbound.
    auto Bind = [Source](auto* Control, const char* Field) {
        Control->SetDataSource(Source);
        Control->SetDataField(Field);
    };
    Bind(DBEditGuestCode, "GuestCode");
    Bind(DBComboBoxTitle, "Title");
    Bind(DBEditFirstName, "FirstName");
    Bind(DBEditLastName, "LastName");
    Bind(DBEditAddress1, "Address1");
    Bind(DBEditCity, "City");
    Bind(DBEditPostCode, "PostCode");
    Bind(DBEditState, "State");
    Bind(DBComboBoxCountry, "Country");
    Bind(DBEditPhone, "Phone");
    Bind(DBEditMobile, "Mobile");
    Bind(DBEditFax, "Fax");
    Bind(DBEditEmail, "Email");
    Bind(DBEditCompName, "CompName");
    Bind(DBEditTaxOffice, "Tax Office");
    Bind(DBEditVatID, "VatID");
    Bind(DBEditOccupation, "Occupation");
    Bind(DBComboBoxVehicle, "Vehicle");
    Bind(DBEditVehicleNo, "VehicleNo");
    // The card's own row, so the box never marks a guest other than the one shown.
    Bind(DBCheckBoxBlacklist, "Blacklist");
    Bind(DBLookupComboBoxCCardType, "CCardType");
    Bind(DBEditCCardNumber, "CCardNumber");
    Bind(DBEditCCardName, "CCardName");
    Bind(DBEditCCardExpiry, "CCardExpiry");
    Bind(DBComboBoxIdNationality, "IdNationality");
    Bind(DBComboBoxIdType, "IdType");
    Bind(DBEditIdNumber, "IdNumber");
    Bind(DBEditIdPlaceIssued, "IdPlaceIssued");
    Bind(DBEditIdPlaceBirth, "IdPlaceBirth");
    Bind(DBEditIdPlaceEntry, "IdPlaceEntry");
    Bind(DBDatePickerIdExpDate, "IdExpDate");
    Bind(DBDatePickerIdDateIssue, "IdDateIssue");
    Bind(DBDatePickerIdDateBirth, "IdDateBirth");
    Bind(DBDatePickerIdDateEntry, "IdDateEntry");
    Bind(DBMemoNotes, "Notes");
    // The list of card types is only set up when the data module exists; without it the box is
    // still bound to CCardType but lists nothing. The list field and the key field are both
    // PaymentType, so the value stored is the name that is shown.
    if (DATAForm.Assigned()) {
        DBLookupComboBoxCCardType->SetListSource(DATAForm->DataSourcePayments);
        DBLookupComboBoxCCardType->SetListField("PaymentType");
        DBLookupComboBoxCCardType->SetKeyField("PaymentType");
    }
}

void TGuestCard::ForgetCVVOnPost(TDataSet& Query) {
    // The handler in place is copied into the new one and runs first, so nothing it writes can put
    // a CVV back after the field is cleared; each call adds one more wrapper around what was
    // there.
    TDataSetNotifyEvent Previous = Query.BeforePost;
    Query.BeforePost = [Previous](TDataSet* Record) {
        if (Previous) Previous(Record);
        // A query without a CCardCVV column gives no field here, and then nothing is cleared.
        if (TField* CVV = Record->FindField("CCardCVV")) CVV->Clear();
    };
}

void TGuestCard::CheckCreditCard() {
    const TCardCheck Check = CheckCardNumber(DBEditCCardNumber->Value());
    // An undecidable number returns before the label is touched, so the label keeps the previous
    // verdict.
    if (Check.Verdict == TCardVerdict::None) return;
    const bool Valid = Check.Verdict == TCardVerdict::Valid;
    // The message is chosen by the verdict alone, and the colour follows the same choice.
    CreditCardCheckLabel->setText(Message(Valid ? 18 : 17));
    CreditCardCheckLabel->setStyleSheet(Valid ? "color: green" : "color: red");
    // Stores the verdict as a plain "valid" or "invalid" property next to the translated text, so
    // it can be read without parsing the message.
    CreditCardCheckLabel->setProperty("Verdict", Valid ? "valid" : "invalid");
}

void TGuestCard::ClearCheckLabel() {
    // Text, colour and verdict property are cleared together, so no red or green from an earlier
    // number stays behind.
    CreditCardCheckLabel->clear();
    CreditCardCheckLabel->setStyleSheet(QString());
    CreditCardCheckLabel->setProperty("Verdict", QString());
}

void TGuestCard::ResetOnClose() {
    // The CVV is emptied on every close, so it never carries over to the next guest shown in this
    // card.
    EditCCardCVV->clear();
    AdvOfficePager1->SetActivePageIndex(DetailsPage);
}

bool TGuestCard::ReservationDialogShown() {
    // Assigned() is checked first, so isVisible is never called on a holder with no dialog.
    return NewReservation.Assigned() && NewReservation->isVisible();
}

void TGuestCard::DisableMainWindow() {
    // Without a main window host there is nothing to disable.
    if (MainWindowHost) MainWindowHost->Window()->setEnabled(false);
}

void TGuestCard::EnableMainWindow() {
    // While the reservation dialog is visible, the main window stays disabled, because that dialog
    // keeps it disabled for as long as it is shown.
    if (MainWindowHost && !ReservationDialogShown()) MainWindowHost->Window()->setEnabled(true);
}
