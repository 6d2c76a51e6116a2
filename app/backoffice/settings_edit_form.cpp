// The settings record editor: its nine pages, the tax and room-type look-ups, the colours, the
// pricing basis of an extra, and the checks of a user's name and password at "Save".

#include "app/backoffice/settings_edit_form.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/backoffice/user_rights.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_lists.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/password_scrambler.h"
#include "app/hotel/settings_statements.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"

namespace {

// Creates the label under Parent, so Qt parenting makes Parent its owner, and hands it through
// Named so the caller gets back the same label with its object name set.
QLabel* NamedLabel(QWidget* Parent, const char* Name, const char* Text) {
    return Named(new QLabel(QString::fromUtf8(Text), Parent), Name);
}

// Works like NamedLabel: the button is owned by Parent, and Caption is read as UTF-8, so captions
// such as the cross and arrow glyphs on the Users page come through intact.
QPushButton* NamedButton(QWidget* Parent, const char* Name, const char* Caption) {
    return Named(new QPushButton(QString::fromUtf8(Caption), Parent), Name);
}

// The shared query each page edits and the data source its controls are bound to, by page.
struct TPageData {
    // These are pointers to members, not to objects. PageQuery and PageSource apply them to
    // DATAForm at each call, so they always reach whatever queries DATAForm holds at that moment.
    TSKNQuery* TDATAForm::*Query;
    TDataSource* TDATAForm::*Source;
};
// Rows are indexed by page number, in the same order as the captions in CreatePages and the sep*
// page constants. A row out of place would bind a page's controls to another table, and Save or
// Cancel would then post or drop the wrong query.
const TPageData PageData[TSettings_EditForm::PageCount] = {
    {&TDATAForm::SKNUsers, &TDATAForm::DataSourceUsers},
    {&TDATAForm::SKNRooms, &TDATAForm::DataSourceRooms},
    {&TDATAForm::SKN_TravelAgents, &TDATAForm::DataSourceAgents},
    {&TDATAForm::SKN_PaymentTypes, &TDATAForm::DataSourcePayments},
    {&TDATAForm::SKNGuarantee, &TDATAForm::DataSourceGuarantee},
    {&TDATAForm::SKNPackage, &TDATAForm::DataSourcePackage},
    {&TDATAForm::SKNHouseKeeping, &TDATAForm::DataSourceHouseKeeping},
    {&TDATAForm::SKNRoomExtras, &TDATAForm::DataSourceRoomExtras},
    {&TDATAForm::SKNRoomTypes, &TDATAForm::DataSourceRoomTypes}};

// Unlike PageQuery this does no range check, so its only callers pass the sep* page constants.
TDataSource* PageSource(int Page) { return (*DATAForm).*PageData[Page].Source; }

template <class TControl>
TControl* Bound(TControl* Control, int Page, const char* Field) {
    Control->SetDataSource(PageSource(Page));
    Control->SetDataField(Field);
    return Control;
}

// Puts a query being browsed into edit mode (one in edit or insert mode stays as it is).
void EditRow(TDataSet& Query) {
    // Only a browsing row is switched to edit mode, so an inserted row keeps its insert state and
    // Post still stores it as a new row. Every field setter in this form runs after this call.
    if (Query.State() == TDataSetState::dsBrowse) Query.Edit();
}

// Colours only the Base role, which is the background of the text area. The box's text stays the
// colour name bound to the Color column.
void PaintColorBox(TDBEdit* Box, TColor Color) {
    QPalette Palette = Box->palette();
    Palette.setColor(QPalette::Base, ToQColor(Color));
    Box->setPalette(Palette);
}

// The colour a row's Color column names; white when it names none.
TColor RowColor(TDataSet& Row) {
    // White is the fallback for three cases: a closed query, an empty set that is not inserting,
    // and text that TryStringToColor cannot read.
    TColor Color = clWhite;
    // The insert exception is needed because a new row on an empty table reports IsEmpty, yet it
    // still has a Color field to read.
    if (!Row.Active() || (Row.IsEmpty() && Row.State() != TDataSetState::dsInsert)) return Color;
    if (!TryStringToColor(Row.FieldByName("Color")->AsString(), Color)) Color = clWhite;
    return Color;
}

// Callers use this to decide whether Post or Cancel has anything to act on; a browsing row counts
// as nothing pending.
bool Editing(const TDataSet& Query) {
    return Query.State() == TDataSetState::dsEdit || Query.State() == TDataSetState::dsInsert;
}

// The pricing basis columns of a room extra, in the order of the editor's boxes.
const char* const BasisFields[3] = {"TotalPrice/Reservation", "DailyPrice/Person",
                                    "DailyPrice/Room"};
// Caption i labels the box bound to BasisFields[i]. BasisClicked relies on both arrays and
// DBCheckBasis sharing that index.
const char* const BasisCaptions[3] = {"Charge/Stay", "Charge/Person", "Charge/Night"};

// Whether a user row other than the one being edited holds Name.
bool NameTakenByAnotherUser(const QString& Name) {
    // The user row counts as new either while it is being inserted or when it has no ID yet. A new
    // row passes no ID, so every row holding Name counts against it. An existing row passes its
    // own ID as the row to leave out.
    TSKNQuery& Users = *DATAForm->SKNUsers;
    const bool NewUser =
        Users.State() == TDataSetState::dsInsert || Users.FieldByName("ID")->IsNull();
    return UserNameTaken(
        *DATAForm->SKNUni1, Name,
        NewUser ? std::nullopt : std::optional<int32_t>(Users.FieldByName("ID")->AsInteger()));
}

// The stored password in the clear; nothing when the stored text cannot be unscrambled.
std::optional<QString> StoredPassword() {
    // Reads the current user row's Password column and unscrambles it with PasswordKey.
    const QString Stored = Q(DATAForm->SKNUsers->FieldByName("Password")->AsString());
    try {
        return DecryptStr(Stored, PasswordKey);
    } catch (const std::exception&) {
        // Any std::exception from DecryptStr becomes nothing here, so ChangePasswordsMatch reports
        // a mismatch instead of letting the exception leave a text-changed slot.
        return std::nullopt;
    }
}

// Whether the settings row (with an edit still pending in it) has security switched on.
bool SecurityOn() {
    // The settings query is opened on demand. An empty result counts as security off.
    TSKNQuery& Config = *DATAForm->SKNQueryConfig;
    if (!Config.Active()) Config.Open();
    // Only the exact text "True" turns security on, so "true" or "1" reads as off.
    return !Config.IsEmpty() && Config.FieldByName("Screen.UseSecurity")->AsString() == "True";
}

}  // namespace

// Every page and widget is built here, once, through CreatePages. The window is a dialog centred
// on the screen, and its caption is later replaced by ShowEditor.
TSettings_EditForm::TSettings_EditForm()
    : TForm(ProgramWindowClass("TSettings_EditForm"), "Settings_EditForm") {
    SetCaption("Settings");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    CreatePages();
}

// The widgets are Qt children of the form, so they are destroyed with it and no member needs
// deleting.
TSettings_EditForm::~TSettings_EditForm() = default;

// ---- Building the pages ----------------------------------------------------------------------

void TSettings_EditForm::CreatePages() {
    // Pages are added in caption order and named AdvOfficePage1 to AdvOfficePage9 (Page + 1), so
    // page index 0 is "Users" and index 8 is "Room Types".
    AdvOfficePager1 = Named(new TPager(this), "AdvOfficePager1");
    const char* const Captions[PageCount] = {"Users",         "Rooms",           "Travel Agents",
                                             "Payment Types", "Guarantee Types", "Packages",
                                             "House Keeping", "Room Extras",     "Room Types"};
    for (int Page = 0; Page < PageCount; ++Page)
        AdvOfficePager1->AddPage(QStringLiteral("AdvOfficePage%1").arg(Page + 1),
                                 QString::fromUtf8(Captions[Page]));
    // With tab height 0 the user does not switch pages; the page shown is the one SelectPage sets.
    AdvOfficePager1->SetTabHeight(0);
    // Each builder receives the page at its sep* constant, and those constants must match the
    // caption order above.
    CreateUsersPage(AdvOfficePager1->Page(sepUsers));
    CreateRoomsPage(AdvOfficePager1->Page(sepRooms));
    CreateTravelAgentsPage(AdvOfficePager1->Page(sepTravelAgents));
    CreatePaymentTypesPage(AdvOfficePager1->Page(sepPaymentTypes));
    CreateGuaranteeTypesPage(AdvOfficePager1->Page(sepGuaranteeTypes));
    CreatePackagesPage(AdvOfficePager1->Page(sepPackages));
    CreateHouseKeepingPage(AdvOfficePager1->Page(sepHouseKeeping));
    CreateRoomExtrasPage(AdvOfficePager1->Page(sepRoomExtras));
    CreateRoomTypesPage(AdvOfficePager1->Page(sepRoomTypes));

    // Save and Cancel sit below the pager for every page. The stretch pushes them to the right.
    SaveButton = NamedButton(this, "SaveButton", "Save");
    CancelButton = NamedButton(this, "CancelButton", "Cancel");
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(SaveButton);
    Buttons->addWidget(CancelButton);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(AdvOfficePager1, 1);
    Layout->addLayout(Buttons);
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
}

// The Users page holds a username box bound to UserName and a two-page password pager. Page ppNew
// has the new password and its repeat; page ppChange adds the current password. The pager's
// visibility decides whether SaveUser writes a password at all.
void TSettings_EditForm::CreateUsersPage(QWidget* Page) {
    DBEditUserName = Bound(Named(new TDBEdit(Page), "DBEditUserName"), sepUsers, "UserName");
    SetPasswordButton = NamedButton(Page, "SetPasswordButton", "Set Password");
    ChangePasswordButton = NamedButton(Page, "ChangePasswordButton", "Change Password");
    HidePasswordButton = NamedButton(Page, "HidePasswordButton", "✖");
    UserRightsButton = NamedButton(Page, "UserRightsButton", "▶ User Rights ");

    PasswordPager = Named(new TPager(Page), "PasswordPager");
    // The order of these two AddPage calls gives the pager's indices, which ShowPasswordPage,
    // ShowExistingUserLayout and SaveUser compare against ppNew and ppChange.
    TPagerPage* NewPage = PasswordPager->AddPage("PasswordPageNew", "New");
    TPagerPage* ChangePage = PasswordPager->AddPage("PasswordPageChange", "Change");
    PasswordPager->SetTabHeight(0);
    // Every password box echoes as password characters and is owned by its pager page.
    auto PasswordBox = [](QWidget* Parent, const char* Name) {
        auto* Box = Named(new QLineEdit(Parent), Name);
        Box->setEchoMode(QLineEdit::Password);
        return Box;
    };
    EditNewPassword = PasswordBox(NewPage, "EditNewPassword");
    EditNewPasswordAgain = PasswordBox(NewPage, "EditNewPasswordAgain");
    // Shown by UpdateNewPasswordLabel whenever the two new boxes differ.
    LabelNewMismatch = NamedLabel(NewPage, "LabelNewMismatch", "Password not match");
    LabelNewMismatch->setStyleSheet(QStringLiteral("color: red"));
    auto* New = new QFormLayout(NewPage);
    New->addRow(NamedLabel(NewPage, "LabelNewPassword", "Password"), EditNewPassword);
    New->addRow(NamedLabel(NewPage, "LabelNewPasswordAgain", "Repeat Password"),
                EditNewPasswordAgain);
    New->addRow(QString(), LabelNewMismatch);

    EditCurrentPassword = PasswordBox(ChangePage, "EditCurrentPassword");
    EditChangePassword = PasswordBox(ChangePage, "EditChangePassword");
    EditChangePasswordAgain = PasswordBox(ChangePage, "EditChangePasswordAgain");
    // Shown by UpdateChangePasswordLabel when the new boxes differ, or when the current password
    // does not equal the stored one.
    LabelChangeMismatch = NamedLabel(ChangePage, "LabelChangeMismatch",
                                     "Password not match or wrong current password");
    LabelChangeMismatch->setStyleSheet(QStringLiteral("color: red"));
    auto* Change = new QFormLayout(ChangePage);
    Change->addRow(NamedLabel(ChangePage, "LabelCurrentPassword", "Current Password"),
                   EditCurrentPassword);
    Change->addRow(NamedLabel(ChangePage, "LabelChangePassword", "New Password"),
                   EditChangePassword);
    Change->addRow(NamedLabel(ChangePage, "LabelChangePasswordAgain", "Repeat New Password"),
                   EditChangePasswordAgain);
    Change->addRow(QString(), LabelChangeMismatch);

    auto* PasswordButtons = new QHBoxLayout;
    PasswordButtons->addWidget(SetPasswordButton);
    PasswordButtons->addWidget(ChangePasswordButton);
    PasswordButtons->addWidget(HidePasswordButton);
    PasswordButtons->addStretch();
    auto* Layout = new QVBoxLayout(Page);
    auto* Name = new QFormLayout;
    Name->addRow(NamedLabel(Page, "LabelUserName", "Username"), DBEditUserName);
    Layout->addLayout(Name);
    Layout->addLayout(PasswordButtons);
    Layout->addWidget(PasswordPager);
    Layout->addWidget(UserRightsButton, 0, Qt::AlignLeft);
    Layout->addStretch();

    connect(SetPasswordButton, &QPushButton::clicked, this, [this] { SetPasswordClick(); });
    connect(ChangePasswordButton, &QPushButton::clicked, this, [this] { ChangePasswordClick(); });
    connect(HidePasswordButton, &QPushButton::clicked, this, [this] { HidePasswordClick(); });
    connect(UserRightsButton, &QPushButton::clicked, this, [this] { UserRightsClick(); });
    // Typing only shows or hides the labels; the password is compared and written at "Save".
    for (QLineEdit* Box : {EditNewPassword, EditNewPasswordAgain})
        connect(Box, &QLineEdit::textChanged, this, [this] { UpdateNewPasswordLabel(); });
    for (QLineEdit* Box : {EditCurrentPassword, EditChangePassword, EditChangePasswordAgain})
        connect(Box, &QLineEdit::textChanged, this, [this] { UpdateChangePasswordLabel(); });
    // Starting hidden means that a Save which never opened a password page keeps the stored
    // password as it is.
    PasswordPager->hide();
}

// Every control on the Rooms page is bound to the Rooms data source. Besides the visible fields,
// the page keeps two hidden values in step: DefaultTaxCode follows the chosen tax rate and TYPE
// follows the chosen room type.
void TSettings_EditForm::CreateRoomsPage(QWidget* Page) {
    DBEditRoomNo = Bound(Named(new TDBEdit(Page), "DBEditRoomNo"), sepRooms, "RoomNo");
    DBComboRoomDescription =
        Bound(Named(new TDBComboBox(Page), "DBComboRoomDescription"), sepRooms, "Description");
    DBComboRoomDescription->setEditable(true);
    DBLookupRoomType =
        Bound(Named(new TDBLookupComboBox(Page), "DBLookupRoomType"), sepRooms, "RoomType");
    // The list comes from the room-types table, and both the key and the shown field are RoomType,
    // so the value stored in the room row is the type's name itself.
    DBLookupRoomType->SetListSource(DATAForm->DataSourceRoomTypes);
    DBLookupRoomType->SetKeyField("RoomType");
    DBLookupRoomType->SetListField("RoomType");
    DBComboDefaultTax =
        Bound(Named(new TDBComboBox(Page), "DBComboDefaultTax"), sepRooms, "DefaultTax");
    DBComboDefaultTaxCode =
        Bound(Named(new TDBComboBox(Page), "DBComboDefaultTaxCode"), sepRooms, "DefaultTaxCode");
    // Stays hidden. Its items mirror the rate box index for index, and TaxRateChosen writes from
    // it into DefaultTaxCode.
    DBComboDefaultTaxCode->hide();
    DBEditRoomColor = Bound(Named(new TDBEdit(Page), "DBEditRoomColor"), sepRooms, "Color");
    // Read-only, so the Color column changes only through the colour button or Clear Color.
    DBEditRoomColor->setReadOnly(true);
    RoomColorButton = NamedButton(Page, "RoomColorButton", "...");
    ClearColorButton = NamedButton(Page, "ClearColorButton", "Clear Color");
    DBEditFloor = Bound(Named(new TDBEdit(Page), "DBEditFloor"), sepRooms, "Floor");
    DBMemoRoomNotes = Bound(Named(new TDBMemo(Page), "DBMemoRoomNotes"), sepRooms, "Notes");

    auto* Color = new QHBoxLayout;
    Color->addWidget(DBEditRoomColor, 1);
    Color->addWidget(RoomColorButton);
    Color->addWidget(ClearColorButton);
    auto* Layout = new QFormLayout(Page);
    Layout->addRow(NamedLabel(Page, "LabelRoomNo", "Room No"), DBEditRoomNo);
    Layout->addRow(NamedLabel(Page, "LabelRoomDescription", "Description"), DBComboRoomDescription);
    Layout->addRow(NamedLabel(Page, "LabelRoomType", "Room Type"), DBLookupRoomType);
    Layout->addRow(NamedLabel(Page, "LabelDefaultTax", "Tax"), DBComboDefaultTax);
    Layout->addRow(NamedLabel(Page, "LabelRoomColor", "Color"), Color);
    Layout->addRow(NamedLabel(Page, "LabelFloor", "Floor"), DBEditFloor);
    Layout->addRow(NamedLabel(Page, "LabelRoomNotes", "Notes"), DBMemoRoomNotes);
    Layout->addRow(QString(), DBComboDefaultTaxCode);

    // QComboBox::activated fires only on a user's choice, so scrolling through records does not
    // rewrite TYPE.
    connect(DBLookupRoomType, &QComboBox::activated, this, [this] { RoomTypeChosen(); });
    // Each change of the rate box writes the code at the same index into DefaultTaxCode.
    DBComboDefaultTax->OnChange = [this] {
        TaxRateChosen(DBComboDefaultTax, DBComboDefaultTaxCode, "DefaultTaxCode");
    };
    connect(RoomColorButton, &QPushButton::clicked, this, [this] { RoomColorClick(); });
    connect(ClearColorButton, &QPushButton::clicked, this, [this] { ClearColorClick(); });
}

void TSettings_EditForm::CreateTravelAgentsPage(QWidget* Page) {
    // Binds each edit box to the travel agents source.
    auto Edit = [Page](const char* Name, const char* Field) {
        return Bound(Named(new TDBEdit(Page), Name), sepTravelAgents, Field);
    };
    DBEditAgentName = Edit("DBEditAgentName", "TravelAgentName");
    DBEditAgentAdress = Edit("DBEditAgentAdress", "Adress");
    DBEditAgentPostCode = Edit("DBEditAgentPostCode", "PostCode");
    DBEditAgentCity = Edit("DBEditAgentCity", "City");
    DBComboAgentCountry =
        Bound(Named(new TDBComboBox(Page), "DBComboAgentCountry"), sepTravelAgents, "Country");
    DBComboAgentCountry->setEditable(true);
    // The list only offers names; the box stays editable, so other countries can be typed in.
    for (const QString& Country : CountryNames()) DBComboAgentCountry->AddItem(Country);
    DBEditPartnerNumber = Edit("DBEditPartnerNumber", "PartnerNumber");
    DBEditAgentCommision = Edit("DBEditAgentCommision", "Commision");
    DBEditAgentPhone1 = Edit("DBEditAgentPhone1", "Phone1");
    DBEditAgentPhone2 = Edit("DBEditAgentPhone2", "Phone2");
    DBEditAgentFax = Edit("DBEditAgentFax", "Fax");
    DBEditAgentEmail = Edit("DBEditAgentEmail", "Email");
    DBMemoAgentNotes =
        Bound(Named(new TDBMemo(Page), "DBMemoAgentNotes"), sepTravelAgents, "Notes");
    auto* Layout = new QGridLayout(Page);
    int Row = 0;
    // Places two label-box pairs per grid row: column 0 uses grid columns 0–1 and column 1 uses
    // 2–3, and Row moves on only after a column-1 entry. For example, Travel Agent goes to
    // (0,0)/(0,1), Partner Code to (0,2)/(0,3), and Address starts row 1.
    auto Add = [&](const char* LabelName, const char* Text, QWidget* Box, int Col) {
        Layout->addWidget(NamedLabel(Page, LabelName, Text), Row, Col * 2);
        Layout->addWidget(Box, Row, Col * 2 + 1);
        if (Col == 1) ++Row;
    };
    Add("LabelAgentName", "Travel Agent", DBEditAgentName, 0);
    Add("LabelPartnerNumber", "Partner Code", DBEditPartnerNumber, 1);
    Add("LabelAgentAdress", "Address", DBEditAgentAdress, 0);
    Add("LabelAgentPostCode", "Post Code", DBEditAgentPostCode, 1);
    Add("LabelAgentCity", "City", DBEditAgentCity, 0);
    Add("LabelAgentCountry", "Country", DBComboAgentCountry, 1);
    Add("LabelAgentPhone1", "Phone 1", DBEditAgentPhone1, 0);
    Add("LabelAgentPhone2", "Phone 2", DBEditAgentPhone2, 1);
    Add("LabelAgentFax", "Fax", DBEditAgentFax, 0);
    Add("LabelAgentEmail", "Email", DBEditAgentEmail, 1);
    Add("LabelAgentCommision", "Commision (%)", DBEditAgentCommision, 0);
    // Commision is the only entry left alone in column 0, on row 5, so Row is advanced by hand
    // here. Notes then takes row 6 and spans grid columns 1 to 3.
    ++Row;
    Layout->addWidget(NamedLabel(Page, "LabelAgentNotes", "Notes"), Row, 0);
    Layout->addWidget(DBMemoAgentNotes, Row, 1, 1, 3);
}

void TSettings_EditForm::CreatePaymentTypesPage(QWidget* Page) {
    DBEditPaymentType =
        Bound(Named(new TDBEdit(Page), "DBEditPaymentType"), sepPaymentTypes, "PaymentType");
    DBEditPaymentCommision =
        Bound(Named(new TDBEdit(Page), "DBEditPaymentCommision"), sepPaymentTypes, "Commision");
    DBCheckIsCreditCard =
        Bound(Named(new TDBCheckBox(Page), "DBCheckIsCreditCard"), sepPaymentTypes, "IsCreditCard");
    DBCheckIsCreditCard->setText("Credit Card");
    auto* Layout = new QFormLayout(Page);
    Layout->addRow(NamedLabel(Page, "LabelPaymentType", "Payment Type"), DBEditPaymentType);
    Layout->addRow(NamedLabel(Page, "LabelPaymentCommision", "Commision (%)"),
                   DBEditPaymentCommision);
    Layout->addRow(QString(), DBCheckIsCreditCard);
}

void TSettings_EditForm::CreateGuaranteeTypesPage(QWidget* Page) {
    DBEditGuaranteeType =
        Bound(Named(new TDBEdit(Page), "DBEditGuaranteeType"), sepGuaranteeTypes, "GuaranteeType");
    // Read-only like the room colour. This page has no clear button, so its colour changes only
    // through the dialog.
    DBEditGuaranteeColor =
        Bound(Named(new TDBEdit(Page), "DBEditGuaranteeColor"), sepGuaranteeTypes, "Color");
    DBEditGuaranteeColor->setReadOnly(true);
    GuaranteeColorButton = NamedButton(Page, "GuaranteeColorButton", "...");
    auto* Color = new QHBoxLayout;
    Color->addWidget(DBEditGuaranteeColor, 1);
    Color->addWidget(GuaranteeColorButton);
    auto* Layout = new QFormLayout(Page);
    Layout->addRow(NamedLabel(Page, "LabelGuaranteeType", "Guarantee Type"), DBEditGuaranteeType);
    Layout->addRow(NamedLabel(Page, "LabelGuaranteeColor", "Color"), Color);
    connect(GuaranteeColorButton, &QPushButton::clicked, this, [this] { GuaranteeColorClick(); });
}

void TSettings_EditForm::CreatePackagesPage(QWidget* Page) {
    auto Edit = [Page](const char* Name, const char* Field) {
        return Bound(Named(new TDBEdit(Page), Name), sepPackages, Field);
    };
    DBEditPackageName = Edit("DBEditPackageName", "PackageName");
    DBEditPackageRate = Edit("DBEditPackageRate", "Rate");
    DBEditTotalNoNights = Edit("DBEditTotalNoNights", "TotalNoNights");
    DBEditPriceExtraNight = Edit("DBEditPriceExtraNight", "PriceExtraNight");
    DBCheckPackageActive =
        Bound(Named(new TDBCheckBox(Page), "DBCheckPackageActive"), sepPackages, "Active");
    DBCheckPackageActive->setText("Active");
    // Both date pickers are bound to the package row, and no check on From against To is made
    // here.
    DBDateFrom = Bound(Named(new TDBDatePicker(Page), "DBDateFrom"), sepPackages, "FromDate");
    DBDateTo = Bound(Named(new TDBDatePicker(Page), "DBDateTo"), sepPackages, "ToDate");
    auto* Layout = new QFormLayout(Page);
    Layout->addRow(NamedLabel(Page, "LabelPackageName", "Package Name"), DBEditPackageName);
    Layout->addRow(NamedLabel(Page, "LabelPackageRate", "Rate"), DBEditPackageRate);
    Layout->addRow(NamedLabel(Page, "LabelTotalNoNights", "Minimum Stay"), DBEditTotalNoNights);
    Layout->addRow(NamedLabel(Page, "LabelPriceExtraNight", "Price Extra Night"),
                   DBEditPriceExtraNight);
    Layout->addRow(NamedLabel(Page, "LabelDateFrom", "From"), DBDateFrom);
    Layout->addRow(NamedLabel(Page, "LabelDateTo", "To"), DBDateTo);
    Layout->addRow(QString(), DBCheckPackageActive);
}

void TSettings_EditForm::CreateHouseKeepingPage(QWidget* Page) {
    DBEditHouseKeepingType = Bound(Named(new TDBEdit(Page), "DBEditHouseKeepingType"),
                                   sepHouseKeeping, "HouseKeepingTypes");
    DBEditChangeFrequency = Bound(Named(new TDBEdit(Page), "DBEditChangeFrequency"),
                                  sepHouseKeeping, "ChangeFrequency");
    DBCheckNoActionLastNight = Bound(Named(new TDBCheckBox(Page), "DBCheckNoActionLastNight"),
                                     sepHouseKeeping, "NoActionLastNight");
    DBCheckNoActionLastNight->setText("No Action Last Night");
    auto* Layout = new QFormLayout(Page);
    Layout->addRow(NamedLabel(Page, "LabelHouseKeepingType", "House Keeping Type"),
                   DBEditHouseKeepingType);
    Layout->addRow(NamedLabel(Page, "LabelChangeFrequency", "Frequency (days)"),
                   DBEditChangeFrequency);
    Layout->addRow(QString(), DBCheckNoActionLastNight);
}

// The Room Extras page pairs a tax rate with a hidden code box, as on the Rooms page but writing
// TaxCode. It also has three pricing-basis boxes that BasisClicked keeps to one ticked column.
void TSettings_EditForm::CreateRoomExtrasPage(QWidget* Page) {
    DBEditRoomExtraName =
        Bound(Named(new TDBEdit(Page), "DBEditRoomExtraName"), sepRoomExtras, "RoomExtraName");
    DBComboExtraTax = Bound(Named(new TDBComboBox(Page), "DBComboExtraTax"), sepRoomExtras, "Tax");
    DBComboExtraTaxCode =
        Bound(Named(new TDBComboBox(Page), "DBComboExtraTaxCode"), sepRoomExtras, "TaxCode");
    DBComboExtraTaxCode->hide();
    DBEditExtraPrice = Bound(Named(new TDBEdit(Page), "DBEditExtraPrice"), sepRoomExtras, "Price");
    auto* Basis = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        // The boxes are named DBCheckBasis1 to DBCheckBasis3, while the lambda captures the
        // zero-based i that BasisClicked and BasisFields use.
        const QByteArray Name = "DBCheckBasis" + QByteArray::number(i + 1);
        DBCheckBasis[size_t(i)] =
            Bound(Named(new TDBCheckBox(Page), Name.constData()), sepRoomExtras, BasisFields[i]);
        DBCheckBasis[size_t(i)]->setText(QString::fromUtf8(BasisCaptions[i]));
        DBCheckBasis[size_t(i)]->OnClick = [this, i] { BasisClicked(i); };
        Basis->addWidget(DBCheckBasis[size_t(i)]);
    }
    auto* Layout = new QFormLayout(Page);
    Layout->addRow(NamedLabel(Page, "LabelRoomExtraName", "Room Extra Description"),
                   DBEditRoomExtraName);
    Layout->addRow(NamedLabel(Page, "LabelExtraTax", "Tax"), DBComboExtraTax);
    Layout->addRow(NamedLabel(Page, "LabelExtraPrice", "Price"), DBEditExtraPrice);
    Layout->addRow(NamedLabel(Page, "LabelBasis", "Charge"), Basis);
    Layout->addRow(QString(), DBComboExtraTaxCode);
    DBComboExtraTax->OnChange = [this] {
        TaxRateChosen(DBComboExtraTax, DBComboExtraTaxCode, "TaxCode");
    };
}

// The box offers five preset type names but stays editable, so other names can be stored too.
void TSettings_EditForm::CreateRoomTypesPage(QWidget* Page) {
    DBComboRoomType =
        Bound(Named(new TDBComboBox(Page), "DBComboRoomType"), sepRoomTypes, "RoomType");
    DBComboRoomType->setEditable(true);
    for (const char* Type : {"DBL", "QUAD", "SUITE", "TRP", "TWN"})
        DBComboRoomType->AddItem(QString::fromUtf8(Type));
    DBEditRoomTypeDescription =
        Bound(Named(new TDBEdit(Page), "DBEditRoomTypeDescription"), sepRoomTypes, "Description");
    DBEditAdults = Bound(Named(new TDBEdit(Page), "DBEditAdults"), sepRoomTypes, "Adults");
    DBEditChildren = Bound(Named(new TDBEdit(Page), "DBEditChildren"), sepRoomTypes, "Children");
    DBEditRoomTypeTYPE =
        Bound(Named(new TDBEdit(Page), "DBEditRoomTypeTYPE"), sepRoomTypes, "TYPE");
    // TYPE is kept on the page, bound but hidden.
    DBEditRoomTypeTYPE->hide();
    auto* Layout = new QFormLayout(Page);
    Layout->addRow(NamedLabel(Page, "LabelRoomTypeName", "Room Type"), DBComboRoomType);
    Layout->addRow(NamedLabel(Page, "LabelRoomTypeDescription", "Description"),
                   DBEditRoomTypeDescription);
    Layout->addRow(NamedLabel(Page, "LabelAdults", "Adults"), DBEditAdults);
    Layout->addRow(NamedLabel(Page, "LabelChildren", "Children"), DBEditChildren);
    Layout->addRow(QString(), DBEditRoomTypeTYPE);
}

// ---- Showing and closing ---------------------------------------------------------------------

void TSettings_EditForm::ShowEditor(QWidget* Caller, const QString& Caption, int Page) {
    SelectPage(Page);
    ShowFor(Caller);
    SetCaption(Caption);
}

void TSettings_EditForm::SelectPage(int Page) { AdvOfficePager1->SetActivePageIndex(Page); }

int TSettings_EditForm::ActivePage() const { return AdvOfficePager1->ActivePageIndex(); }

// An index outside 0 to PageCount−1 gives nullptr. FormClose, SaveClick and CancelClick test for
// that; the colour helpers pass constants and dereference the result directly.
TSKNQuery* TSettings_EditForm::PageQuery(int Page) {
    if (Page < 0 || Page >= PageCount) return nullptr;
    return (*DATAForm).*PageData[Page].Query;
}

// The tax lists and room descriptions are rebuilt at each show, so changes made to the tax profile
// or the room types since the last show appear. The colour boxes are then painted from the current
// rows.
void TSettings_EditForm::FormShow() {
    FillTaxLists();
    FillRoomDescriptions();
    PaintColorBox(DBEditRoomColor, RowColor(*PageQuery(sepRooms)));
    PaintColorBox(DBEditGuaranteeColor, RowColor(*PageQuery(sepGuaranteeTypes)));
}

void TSettings_EditForm::FormClose(TCloseAction& Action) {
    // A row is stored only through Save and its checks (a user's name and password, a room's
    // type): closing any other way (Esc, the close box) drops the row still pending on whatever
    // page, so that no later post of the settings window stores it unchecked. Save posts its row
    // before it closes, so nothing is pending then. The rights window opened from here goes too,
    // as its ticks belong to the user's row.
    if (TSKNQuery* Query = PageQuery(ActivePage()); Query && Editing(*Query)) Query->Cancel();
    // The rights window is closed only when the editor closes on the Users page.
    if (ActivePage() == sepUsers && UserRights.Assigned() && UserRights->isVisible())
        UserRights->Close();
    // Made when opened; the caller is enabled again as the editor goes.
    Action = TCloseAction::caFree;
}

// Reads only the current row of the tax profile. For each of A, B and C it takes BasicXCode and
// BasicXRate. For example, code "V" with rate "21" shows as "V (21%)" in both rate boxes, with the
// rate as item data, and as "V" in both code boxes. All four boxes get the same three entries in
// the same order, which TaxRateChosen relies on.
void TSettings_EditForm::FillTaxLists() {
    TSKNQuery& Tax = *DATAForm->SKNTaxProfile;
    if (!Tax.Active()) Tax.Open();
    for (TDBComboBox* Box :
         {DBComboDefaultTax, DBComboDefaultTaxCode, DBComboExtraTax, DBComboExtraTaxCode})
        Box->ClearItems();
    // The boxes are cleared before this test, so an empty profile leaves all four lists empty
    // rather than stale.
    if (Tax.IsEmpty()) return;
    for (const char* Letter : {"A", "B", "C"}) {
        const std::string Basic = std::string("Basic") + Letter;
        const QString Code = Q(Tax.FieldByName(Basic + "Code")->AsString());
        const QString Rate = Q(Tax.FieldByName(Basic + "Rate")->AsString());
        const QString Shown = Code + QStringLiteral(" (") + Rate + QStringLiteral("%)");
        DBComboDefaultTax->AddItem(Shown, Rate);
        DBComboExtraTax->AddItem(Shown, Rate);
        DBComboDefaultTaxCode->AddItem(Code, Code);
        DBComboExtraTaxCode->AddItem(Code, Code);
    }
}

void TSettings_EditForm::FillRoomDescriptions() {
    // The descriptions of the room types, to pick or to type over.
    const QStringList Descriptions = RoomTypeDescriptions(*DATAForm->SKNUniversal3);
    // Cleared first, so repeated shows do not add the same descriptions twice.
    DBComboRoomDescription->ClearItems();
    for (const QString& Description : Descriptions) DBComboRoomDescription->AddItem(Description);
}

// ---- Choices of the pages --------------------------------------------------------------------

void TSettings_EditForm::TaxRateChosen(TDBComboBox* Rates, TDBComboBox* Codes,
                                       const char* CodeField) {
    // The rate box's index selects the code at the same position. An index of −1 (nothing chosen)
    // or one past the code list returns without touching the row.
    const int Index = Rates->currentIndex();
    if (Index < 0 || Index >= Codes->count()) return;
    // The row is found through the rate box's own bound field, so one method serves the Rooms page
    // (DefaultTaxCode) and Room Extras (TaxCode). Choosing the second rate, for example, writes
    // the BasicB code.
    TDataSet& Row = *Rates->Field()->DataSet();
    EditRow(Row);
    Row.FieldByName(CodeField)->SetAsString(S(Codes->itemData(Index).toString()));
}

void TSettings_EditForm::RoomTypeChosen() {
    TSKNQuery& Rooms = *DATAForm->SKNRooms;
    // Looks up the TYPE of the room's current RoomType through TypeOfRoomType. With no match the
    // row is left unchanged, and RoomHasType may then refuse the save.
    const std::optional<std::string> Name =
        TypeOfRoomType(*DATAForm->SKNUniversal3, Q(Rooms.FieldByName("RoomType")->AsString()));
    if (!Name) return;
    EditRow(Rooms);
    Rooms.FieldByName("TYPE")->SetAsString(*Name);
}

void TSettings_EditForm::BasisClicked(int Index) {
    // Unticking returns at once, without writing the other two columns.
    if (!DBCheckBasis[size_t(Index)]->isChecked()) return;
    TSKNQuery& Extras = *DATAForm->SKNRoomExtras;
    EditRow(Extras);
    // Ticking sets the clicked column to "True" and the other two to "False", so the three boxes
    // behave like radio buttons. Clicking Charge/Night (Index 2), for example, writes False,
    // False, True.
    for (int i = 0; i < 3; ++i)
        Extras.FieldByName(BasisFields[i])->SetAsString(i == Index ? "True" : "False");
}

// The box is always repainted, but the Color column is written only while the page's row is in
// edit or insert mode.
void TSettings_EditForm::ShowColor(int Page, TDBEdit* Box, TColor Color, const QString& Text) {
    TSKNQuery& Row = *PageQuery(Page);
    if (Editing(Row)) Row.FieldByName("Color")->SetAsString(S(Text));
    PaintColorBox(Box, Color);
}

void TSettings_EditForm::ChooseColor(int Page, TDBEdit* Box) {
    TSKNQuery& Row = *PageQuery(Page);
    // The dialog starts at the row's current colour. When no colour comes back, the row is left
    // untouched.
    const std::optional<TColor> Chosen = DialogService().ColorDialog(RowColor(Row));
    if (!Chosen) return;
    // Puts the row into edit mode first, so ShowColor is sure to write the colour's text.
    EditRow(Row);
    ShowColor(Page, Box, *Chosen, Q(ColorToString(*Chosen)));
}

// Unlike ChooseColor, no EditRow is done here, so on a row being browsed only the box colour
// changes.
void TSettings_EditForm::SetRoomColor(TColor Color, const QString& Text) {
    ShowColor(sepRooms, DBEditRoomColor, Color, Text);
}

void TSettings_EditForm::SetGuaranteeColor(TColor Color, const QString& Text) {
    ShowColor(sepGuaranteeTypes, DBEditGuaranteeColor, Color, Text);
}

void TSettings_EditForm::RoomColorClick() { ChooseColor(sepRooms, DBEditRoomColor); }

void TSettings_EditForm::GuaranteeColorClick() {
    ChooseColor(sepGuaranteeTypes, DBEditGuaranteeColor);
}

void TSettings_EditForm::ClearColorClick() {
    // Forces edit mode so the text "clwhite" is stored, not just painted.
    EditRow(*PageQuery(sepRooms));
    ShowColor(sepRooms, DBEditRoomColor, clWhite, QStringLiteral("clwhite"));
}

// ---- Users -----------------------------------------------------------------------------------

void TSettings_EditForm::ShowPasswordPage(int Page) {
    PasswordPager->SetActivePageIndex(Page);
    PasswordPager->show();
    if (Page == ppNew)
        UpdateNewPasswordLabel();
    else
        UpdateChangePasswordLabel();
}

// All five boxes are cleared so text typed for an earlier user is not reused. The buttons are
// hidden and the New page is shown, so Save always compares and writes a password for this row.
void TSettings_EditForm::ShowNewUserLayout() {
    for (QLineEdit* Box : {EditNewPassword, EditNewPasswordAgain, EditCurrentPassword,
                           EditChangePassword, EditChangePasswordAgain})
        Box->clear();
    SetPasswordButton->hide();
    ChangePasswordButton->hide();
    HidePasswordButton->hide();
    ShowPasswordPage(ppNew);
}

// The boxes are cleared and the pager hidden, so Save keeps the stored password unless Set or
// Change Password opens a page first. The Change page is preselected for when the pager is shown.
void TSettings_EditForm::ShowExistingUserLayout() {
    for (QLineEdit* Box : {EditNewPassword, EditNewPasswordAgain, EditCurrentPassword,
                           EditChangePassword, EditChangePasswordAgain})
        Box->clear();
    SetPasswordButton->show();
    ChangePasswordButton->show();
    HidePasswordButton->show();
    PasswordPager->SetActivePageIndex(ppChange);
    PasswordPager->hide();
}

void TSettings_EditForm::SetPasswordClick() { ShowPasswordPage(ppNew); }

void TSettings_EditForm::ChangePasswordClick() { ShowPasswordPage(ppChange); }

void TSettings_EditForm::HidePasswordClick() { PasswordPager->hide(); }

bool TSettings_EditForm::NewPasswordsMatch() const {
    // Two empty boxes count as a match.
    return EditNewPassword->text() == EditNewPasswordAgain->text();
}

// Returns false when the new boxes differ, when the stored password cannot be unscrambled, or when
// the current password typed differs from the stored one. For example, stored "abc", current "abc"
// and new "x" twice gives true.
bool TSettings_EditForm::ChangePasswordsMatch() const {
    if (EditChangePassword->text() != EditChangePasswordAgain->text()) return false;
    const std::optional<QString> Stored = StoredPassword();
    return Stored && *Stored == EditCurrentPassword->text();
}

void TSettings_EditForm::UpdateNewPasswordLabel() {
    LabelNewMismatch->setVisible(!NewPasswordsMatch());
}

void TSettings_EditForm::UpdateChangePasswordLabel() {
    LabelChangeMismatch->setVisible(!ChangePasswordsMatch());
}

// This window is closed again by FormClose when the editor closes on the Users page.
void TSettings_EditForm::UserRightsClick() {
    UserRights.Create().ShowForCurrentUser(this, Message("IDS_20"));
}

// Runs four steps in order: the name check, the password comparison, the empty-password check
// under security, and then the write and Post. Each refusal shows a message and returns false with
// the row still pending, so the user can correct it.
bool TSettings_EditForm::SaveUser() {
    TSKNQuery& Users = *DATAForm->SKNUsers;
    if (NameTakenByAnotherUser(DBEditUserName->text())) {
        ShowMessage(Message("IDS_3"));
        return false;
    }
    // The password is compared as the boxes read now, whatever was typed before.
    std::optional<QString> Password;
    // isHidden is true only after an explicit hide, so the password is taken only when a password
    // page was opened or set up by ShowNewUserLayout.
    if (!PasswordPager->isHidden()) {
        const bool New = PasswordPager->ActivePageIndex() == ppNew;
        if (New)
            UpdateNewPasswordLabel();
        else
            UpdateChangePasswordLabel();
        if (!(New ? NewPasswordsMatch() : ChangePasswordsMatch())) {
            ShowMessage(Message("IDS_6"));
            return false;
        }
        Password = New ? EditNewPassword->text() : EditChangePassword->text();
    }
    // With security on, a user without a password would sign in with an empty one.
    const bool NoPassword =
        Password ? Password->isEmpty() : Users.FieldByName("Password")->AsString().empty();
    if (NoPassword && SecurityOn()) {
        ShowMessage(Message("IDS_9101"));
        return false;
    }
    EditRow(Users);
    // Only a password taken from the pager is scrambled and written; otherwise the stored column
    // is kept as it is.
    if (Password) Users.FieldByName("Password")->SetAsString(S(EncryptStr(*Password, PasswordKey)));
    Users.Post();
    return true;
}

// ---- Save and Cancel -------------------------------------------------------------------------

void TSettings_EditForm::SaveClick() {
    const int Page = ActivePage();
    if (Page == sepUsers) {
        if (!SaveUser()) return;
    } else if (Page == sepRooms && !RoomHasType()) {
        // A room without a room type could not be counted in the occupancy.
        ShowMessage(Message("IDS_40"));
        return;
    } else if (TSKNQuery* Query = PageQuery(Page)) {
        if (Editing(*Query)) Query->Post();
    }
    // The editor closes only when it has a visible caller; otherwise it stays open after saving.
    if (Caller() && Caller()->isVisible()) Close();
}

bool TSettings_EditForm::RoomHasType() {
    TSKNQuery& Rooms = *DATAForm->SKNRooms;
    // A browsing row has nothing to check. A pending row needs a TYPE that is not blank after
    // trimming, so "  " fails.
    if (!Editing(Rooms)) return true;
    return !Q(Rooms.FieldByName("TYPE")->AsString()).trimmed().isEmpty();
}

void TSettings_EditForm::CancelClick() {
    // Cancel runs on the active page's query whatever its state, and the editor then closes
    // through Close.
    if (TSKNQuery* Query = PageQuery(ActivePage())) Query->Cancel();
    Close();
}
