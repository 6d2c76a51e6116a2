// The settings window: its pages and the controls bound to the settings tables.

#include "app/backoffice/settings_window.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_lists.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/data_link.h"
#include "platform/formats/formats.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/number_input.h"
#include "platform/ui/pagers.h"

namespace {

// Makes a push button with Caption as a child of Parent and passes it through Named with Name, so
// the caller gets a typed QPushButton pointer it can later connect or place in a layout.
QPushButton* NamedButton(QWidget* Parent, const QString& Name, const QString& Caption) {
    return Named(new QPushButton(Caption, Parent), Name);
}

// Makes an edit bound to column Field of Source; the data source is set before the field, the same
// order that BoundCheck and the memo and combo bindings in this file follow.
TDBEdit* BoundEdit(QWidget* Parent, const QString& Name, TDataSource* Source, const char* Field) {
    auto* Edit = Named(new TDBEdit(Parent), Name);
    Edit->SetDataSource(Source);
    Edit->SetDataField(Field);
    return Edit;
}

// Makes a check box bound to column Field of Source with Caption as its text; callers hang side
// effects on its OnClick afterwards, such as the sheet flag, the backup controls or the VAT
// enables.
TDBCheckBox* BoundCheck(QWidget* Parent, const QString& Name, const QString& Caption,
                        TDataSource* Source, const char* Field) {
    auto* Box = Named(new TDBCheckBox(Parent), Name);
    Box->setText(Caption);
    Box->SetDataSource(Source);
    Box->SetDataField(Field);
    return Box;
}

// A labelled row of a form grid.
// The caption is named after its control ("<control>Label"), so that it takes its translation.
void AddRow(QGridLayout& Grid, const QString& Caption, QWidget* Control, QWidget* Extra = nullptr) {
    // Each row goes at rowCount(), so successive AddRow calls stack top to bottom and stay below
    // any widget that a caller placed directly at rowCount() in between, for example the check
    // boxes of the backup and sheet groups.
    const int Row = Grid.rowCount();
    auto* Label = new QLabel(Caption);
    // The control must carry its name before AddRow runs: a control named EditCompanyName gets a
    // caption named EditCompanyNameLabel, and an unnamed control would leave the caption named
    // just "Label".
    Label->setObjectName(Control->objectName() + QStringLiteral("Label"));
    Grid.addWidget(Label, Row, 0);
    Grid.addWidget(Control, Row, 1);
    // Column 2 holds an optional extra, such as the "Days" unit, a "..." file or folder button, or
    // a colour button; rows without one leave that cell empty.
    if (Extra) Grid.addWidget(Extra, Row, 2);
}

// The colour edits of the booking sheet, with their settings keys.
struct TColorSetting {
    // Name is the object name of the colour edit; its button is named Name + "Button".
    const char* Name;
    const char* Caption;
    const char* Key;
};
// Entry i belongs with ColorEdits[i], ColorButtons[i] and ColorButtonClick(i); the loop in
// CreateGeneralPage reads exactly ColorCount entries.
const TColorSetting ColorSettings[TSettings::ColorCount] = {
    {"ColorCheckIn", "Check In", "Colors.CheckIn"},
    {"ColorCheckOut", "Check Out", "Colors.CheckOut"},
    {"ColorPendingPayment", "Pending Payment", "Colors.PendingPayment"},
    {"ColorBlockedRoom", "Blocked Room", "Colors.BlockedRoom"},
    {"ColorWeekend", "Weekend", "Colors.Weekend"}};

// These are the preset choices of ComboCurrency; the combo is editable, so a code outside this
// list can still be typed and stored.
const char* const CurrencyCodes[] = {"EUR", "USD", "GBP", "CHF", "SEK", "NOK", "DKK", "PLN",
                                     "CZK", "HUF", "RON", "BGN", "TRY", "RUB", "JPY", "CNY",
                                     "AUD", "CAD", "NZD", "ZAR", "AED", "ILS", "EGP", "INR"};

// A grid cell painted with the colour its row stores in that column.
void PaintColorCell(TStringGrid& Grid, QPainter& Canvas, int Col, int Row, const QRect& R,
                    int ColorCol) {
    // Only the colour column of data rows is painted here; header rows and every other column
    // return at once and keep their normal drawing.
    if (Col != ColorCol || Row < Grid.FixedRows()) return;
    const QString Text = Grid.Cell(Col, Row);
    // clWhite is only a starting value: TryStringToColor overwrites it on success, and an empty
    // cell or text it rejects returns before anything is painted.
    TColor Color = clWhite;
    if (Text.isEmpty() || !TryStringToColor(S(Text), Color)) return;
    // The fill stops one pixel short on the right and bottom so the grid lines stay visible; the
    // colour's text is then drawn over it, vertically centred and inset 3 pixels on each side.
    Canvas.fillRect(R.adjusted(0, 0, -1, -1), ToQColor(Color));
    Canvas.drawText(R.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, Text);
}

// A file chosen for one of the letter settings is written into its column.
void ChooseMailFile(const char* Filter, const QString& Field) {
    // No start folder or default name is given, and the filter uses "description|pattern" pairs; a
    // cancelled dialog yields no value, and the column is left as it was.
    const std::optional<QString> Chosen = DialogService().OpenFile(QString(), Filter, QString());
    if (!Chosen) return;
    // SKNEMAIL is the query the letters page's controls bind to through DataSourceEMAIL; a
    // browsing row is put into edit mode first so that SetAsString can write. A row already in
    // insert or edit mode is written as it stands, and nothing is posted here.
    TSKNQuery& Mail = *DATAForm->SKNEMAIL;
    if (Mail.State() == TDataSetState::dsBrowse) Mail.Edit();
    Mail.FieldByName(S(Field))->SetAsString(S(*Chosen));
}

}  // namespace

// DATAForm is dereferenced here and in every page builder, so the data module must exist before
// this window is built; the page construction runs last, after the sorting query is ready.
TSettings::TSettings() : TForm(ProgramWindowClass("TSettings"), "Settings") {
    SetCaption(QStringLiteral("Settings"));
    resize(1180, 720);
    TDATAForm& Data = *DATAForm;
    // SKNRoomsSort is a query of its own with no parent object, owned by this form through
    // unique_ptr; it runs on the same database as SKNDatabase1 and is requested live so its rows
    // can be written back.
    SKNRoomsSort = std::make_unique<TSKNQuery>(nullptr);
    SKNRoomsSort->SetName("SKNRoomsSort");
    SKNRoomsSort->SetSessionName("Default");
    SKNRoomsSort->SetDatabaseName(Data.SKNDatabase1->DatabaseName());
    SKNRoomsSort->SetRequestLive(true);
    CreatePages();
}

TSettings::~TSettings() = default;

// The pages are added in call order: General, Users, Tax Codes, Rooms, the list pages, then
// Letters. CreateListPages fetches the users page as AdvOfficePager1->Page(pgUsers), so the pg
// indices must follow this same order.
void TSettings::CreatePages() {
    auto* Layout = new QVBoxLayout(this);
    AdvOfficePager1 = Named(new TPager(this), "AdvOfficePager1");
    Layout->addWidget(AdvOfficePager1, 1);
    CreateGeneralPage();
    CreateUsersPage();
    CreateTaxPage();
    CreateRoomsPage();
    CreateListPages();
    CreateLettersPage();
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    // "Save and Close" (Button19) and "Close" (Button12) sit right-aligned below the pager,
    // outside every page, so they are visible whichever page is active.
    Button19 = NamedButton(this, "Button19", "Save and Close");
    Button12 = NamedButton(this, "Button12", "Close");
    Buttons->addWidget(Button19);
    Buttons->addWidget(Button12);
    Layout->addLayout(Buttons);
    connect(Button19, &QPushButton::clicked, this, [this] { Button19Click(); });
    connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
}

// The page is a grid of groups: Company down the left column (rows 0–2), Backup and Booking Sheet
// in the middle, General Settings and Layout View on the right. Most controls are bound to
// DataSourceConfig, while the time pickers, the scroll combo and the backup folder write through
// StoreConfig instead.
void TSettings::CreateGeneralPage() {
    TDATAForm& Data = *DATAForm;
    TDataSource* Config = Data.DataSourceConfig;
    QWidget* Page = AdvOfficePager1->AddPage("General", "General");
    auto* Columns = new QGridLayout(Page);

    auto* Company = Named(new QGroupBox("Company Settings", Page), "GroupCompany");
    auto* CompanyGrid = new QGridLayout(Company);
    struct TCompanyField {
        const char* Name;
        const char* Caption;
        const char* Key;
    };
    const TCompanyField CompanyFields[] = {
        {"EditCompanyName", "Name", "Company.Name"},
        {"EditCompanyPostCode", "Post Code", "Company.PostCode"},
        {"EditCompanyState", "State", "Company.State"},
        {"EditCompanyCity", "City", "Company.City"},
        {"EditCompanyPhone", "Phone", "Company.Phone"},
        {"EditCompanyFax", "Fax", "Company.Fax"},
        {"EditCompanyEmail", "Email", "Company.Email"},
        {"EditCompanyWebSite", "Web Site", "Company.WebSite"},
        {"EditCompanyTaxOffice", "Tax Office", "Company.TaxOffice"},
        {"EditCompanyTaxID", "Tax ID", "Company.TaxID"}};
    // Each entry becomes a bound edit with its caption, for example EditCompanyName bound to key
    // Company.Name with the caption "Name".
    for (const TCompanyField& Field : CompanyFields)
        AddRow(*CompanyGrid, Field.Caption, BoundEdit(Company, Field.Name, Config, Field.Key));
    auto* Address = Named(new TDBMemo(Company), "MemoCompanyAddress");
    Address->SetDataSource(Config);
    Address->SetDataField("Company.Address");
    Address->setMaximumHeight(60);
    AddRow(*CompanyGrid, "Address", Address);
    auto* Country = Named(new TDBComboBox(Company), "ComboCompanyCountry");
    // The country list is filled before the combo is bound, and the combo is editable, so a
    // country missing from CountryNames() can still be typed.
    Country->setEditable(true);
    for (const QString& Name : CountryNames()) Country->AddItem(Name);
    Country->SetDataSource(Config);
    Country->SetDataField("Company.Country");
    AddRow(*CompanyGrid, "Country", Country);
    // Image1 shows the logo scaled to a fixed 160×90 box; loading and clearing go through
    // LoadLogoClick and ClearLogoClick, connected at the end of this method.
    Image1 = Named(new QLabel(Company), "Image1");
    Image1->setFixedSize(160, 90);
    Image1->setFrameShape(QFrame::Box);
    Image1->setScaledContents(true);
    LoadLogoButton = NamedButton(Company, "LoadLogoButton", "Load");
    ClearLogoButton = NamedButton(Company, "ClearLogoButton", "Clear");
    auto* LogoButtons = new QVBoxLayout;
    LogoButtons->addWidget(LoadLogoButton);
    LogoButtons->addWidget(ClearLogoButton);
    // The logo takes a new row below the address and country, with the image in column 1 and its
    // buttons in column 2, leaving column 0 empty.
    const int LogoRow = CompanyGrid->rowCount();
    CompanyGrid->addWidget(Image1, LogoRow, 1);
    CompanyGrid->addLayout(LogoButtons, LogoRow, 2);
    Columns->addWidget(Company, 0, 0, 3, 1);

    auto* Backup = Named(new QGroupBox("Backup Settings", Page), "GroupBackup");
    auto* BackupGrid = new QGridLayout(Backup);
    CheckBackupEnabled =
        BoundCheck(Backup, "CheckBackupEnabled", "Enable Auto Backup", Config, "BackUp.Enabled");
    BackupGrid->addWidget(CheckBackupEnabled, 0, 0, 1, 3);
    EditBackupDays = BoundEdit(Backup, "EditBackupDays", Config, "BackUp.Days");
    auto* Days = new QLabel("Days");
    Days->setObjectName(QStringLiteral("EditBackupDaysUnit"));
    // The unit label gets a name of its own, because AddRow names only the caption and leaves the
    // extra widget as it is.
    AddRow(*BackupGrid, "Backup every ", EditBackupDays, Days);
    EditBackupDate = BoundEdit(Backup, "EditBackupDate", Config, "BackUp.Date");
    // The next scheduled date is shown only: the box refuses typing, and SetReadOnlyLink is set on
    // its binding as well.
    EditBackupDate->setReadOnly(true);
    EditBackupDate->SetReadOnlyLink(true);
    AddRow(*BackupGrid, "Next Sheduled Update:", EditBackupDate);
    EditBackupFolder = BoundEdit(Backup, "EditBackupFolder", Config, "BackUp.Folder");
    BackupFolderButton = NamedButton(Backup, "BackupFolderButton", "...");
    // The folder edit goes on a new row, and rowCount() - 1 then points at that same row. For
    // example, with rows 0–2 in use, the edit lands on row 3, rowCount() becomes 4 and the button
    // also lands on row 3.
    BackupGrid->addWidget(EditBackupFolder, BackupGrid->rowCount(), 1);
    BackupGrid->addWidget(BackupFolderButton, BackupGrid->rowCount() - 1, 2);
    // Both stay hidden, yet the folder button keeps its handler connected below, and the edit
    // stays bound to BackUp.Folder.
    EditBackupFolder->hide();
    BackupFolderButton->hide();
    Columns->addWidget(Backup, 0, 1);

    auto* Sheet = Named(new QGroupBox("Booking Sheet", Page), "GroupBookingSheet");
    auto* SheetGrid = new QGridLayout(Sheet);
    // The colour edits are read-only and unbound: what they show is set only through their "..."
    // buttons, and button i calls ColorButtonClick(i) with its index captured by value.
    for (int i = 0; i < ColorCount; ++i) {
        ColorEdits[i] = Named(new QLineEdit(Sheet), ColorSettings[i].Name);
        ColorEdits[i]->setReadOnly(true);
        ColorEdits[i]->setMinimumWidth(110);
        ColorButtons[i] = NamedButton(Sheet, QString(ColorSettings[i].Name) + "Button", "...");
        AddRow(*SheetGrid, ColorSettings[i].Caption, ColorEdits[i], ColorButtons[i]);
        connect(ColorButtons[i], &QPushButton::clicked, this, [this, i] { ColorButtonClick(i); });
    }
    CheckRequirements =
        BoundCheck(Sheet, "CheckRequirements", "Show Requirements", Config, "View.Requirements");
    CheckPhoneNumber =
        BoundCheck(Sheet, "CheckPhoneNumber", "Show Phone Number", Config, "View.PhoneNumber");
    CheckTravelAgent =
        BoundCheck(Sheet, "CheckTravelAgent", "Show Tragel Agent", Config, "View.TravelAgent");
    for (TDBCheckBox* Box : {CheckRequirements, CheckPhoneNumber, CheckTravelAgent}) {
        SheetGrid->addWidget(Box, SheetGrid->rowCount(), 0, 1, 3);
        // Clicking any of the three view options sets the global SheetSettingsChanged flag; this
        // file only ever sets it and never clears it.
        Box->OnClick = [] { SheetSettingsChanged = true; };
    }
    Columns->addWidget(Sheet, 1, 1);

    auto* General = Named(new QGroupBox("General Settings", Page), "GroupGeneral");
    auto* GeneralGrid = new QGridLayout(General);
    ComboCurrency = Named(new TDBComboBox(General), "ComboCurrency");
    ComboCurrency->setEditable(true);
    for (const char* Code : CurrencyCodes) ComboCurrency->AddItem(Code);
    ComboCurrency->SetDataSource(Config);
    ComboCurrency->SetDataField("General.Curency");
    AddRow(*GeneralGrid, "Currency", ComboCurrency);
    ComboCurrencySymbol = Named(new TDBComboBox(General), "ComboCurrencySymbol");
    ComboCurrencySymbol->setEditable(true);
    // The symbols are decoded from UTF-8 so that £ and € arrive as single characters and not as
    // raw source bytes.
    for (const char* Symbol : {"$", "£", "€"})
        ComboCurrencySymbol->AddItem(QString::fromUtf8(Symbol));
    ComboCurrencySymbol->SetDataSource(Config);
    ComboCurrencySymbol->SetDataField("General.CurencySymbol");
    AddRow(*GeneralGrid, "Currency Symbol", ComboCurrencySymbol);
    TimeCheckIn = Named(new TTimePicker(General), "TimeCheckIn");
    TimeCheckOut = Named(new TTimePicker(General), "TimeCheckOut");
    AddRow(*GeneralGrid, "Check In Time", TimeCheckIn);
    AddRow(*GeneralGrid, "Check Out Time", TimeCheckOut);
    // The time pickers are not bound: each change stores the picked time as text under its
    // settings key through StoreConfig.
    TimeCheckIn->OnChange = [this] {
        StoreConfig("General.CheckInTime", TimeText(DateTimeToQTime(TimeCheckIn->Time())));
    };
    TimeCheckOut->OnChange = [this] {
        StoreConfig("General.CheckOutTime", TimeText(DateTimeToQTime(TimeCheckOut->Time())));
    };
    AddRow(*GeneralGrid, "Default Deposit",
           BoundEdit(General, "EditDefaultDeposit", Config, "DefaultDeposit"));
    AddRow(*GeneralGrid, "Keep maintain User Log for (Days)",
           BoundEdit(General, "EditUserLogClear", Config, "User_Log_Clear"));
    ComboLanguage = Named(new TDBComboBox(General), "ComboLanguage");
    // The language combo is not editable, so only the two listed languages can be stored.
    ComboLanguage->setEditable(false);
    ComboLanguage->AddItem("English");
    ComboLanguage->AddItem(QString::fromUtf8("Ελληνικά"));
    ComboLanguage->SetDataSource(Config);
    ComboLanguage->SetDataField("Language");
    AddRow(*GeneralGrid, "Language", ComboLanguage);
    ComboMouseWheel = Named(new QComboBox(General), "ComboMouseWheel");
    ComboMouseWheel->addItems({"Horizontal", "Vertical"});
    AddRow(*GeneralGrid, "Booking Sheet Scroll", ComboMouseWheel);
    // QComboBox::activated fires only on a user's choice and not on a programmatic index change,
    // so setting the combo from code stores nothing; index 0 (Horizontal) is stored as "0" and
    // index 1 (Vertical) as "1".
    connect(ComboMouseWheel, QOverload<int>::of(&QComboBox::activated), this,
            [this](int Index) { StoreConfig("Screen.MouseWheel", QString::number(Index)); });
    auto* InfoCenter =
        BoundCheck(General, "CheckUseInfoCenter", "Use InfoCenter (BETA)", Config, "UseInfoCenter");
    // Hidden, but it stays bound to UseInfoCenter like any other check box.
    InfoCenter->hide();
    Columns->addWidget(General, 0, 2, 2, 1);

    auto* Layout = Named(new QGroupBox("Layout View", Page), "GroupLayoutView");
    auto* LayoutGrid = new QGridLayout(Layout);
    AddRow(*LayoutGrid, "Button Height",
           BoundEdit(Layout, "EditMarkersHeight", Config, "Markers.BHeight"));
    AddRow(*LayoutGrid, "Button Width",
           BoundEdit(Layout, "EditMarkersWidth", Config, "Markers.BWidth"));
    CheckCornerButton = BoundCheck(Layout, "CheckCornerButton", "Use Corner Button", Config,
                                   "Markers.CornerButton");
    LayoutGrid->addWidget(CheckCornerButton, LayoutGrid->rowCount(), 0, 1, 3);
    EditMarkersRadius = BoundEdit(Layout, "EditMarkersRadius", Config, "Markers.Radius");
    AddRow(*LayoutGrid, "Radius", EditMarkersRadius);
    EditMarkersPath = BoundEdit(Layout, "EditMarkersPath", Config, "Markers.Path");
    MarkersPathButton = NamedButton(Layout, "MarkersPathButton", "...");
    AddRow(*LayoutGrid, "Layout Picture", EditMarkersPath, MarkersPathButton);
    ResetButtons = NamedButton(Layout, "ResetButtons", "Reset Buttons");
    LayoutGrid->addWidget(ResetButtons, LayoutGrid->rowCount(), 1);
    // Under the general settings, never over them.
    Columns->addWidget(Layout, 2, 2);

    connect(LoadLogoButton, &QPushButton::clicked, this, [this] { LoadLogoClick(); });
    connect(ClearLogoButton, &QPushButton::clicked, this, [this] { ClearLogoClick(); });
    CheckBackupEnabled->OnClick = [this] { UpdateBackupControls(); };
    connect(EditBackupDays, &QLineEdit::textEdited, this, [this] { BackupDaysKeyUp(); });
    // The folder dialog starts at the folder already shown; cancelling leaves the setting as it
    // was.
    connect(BackupFolderButton, &QPushButton::clicked, this, [this] {
        const std::optional<QString> Folder =
            DialogService().SelectFolder(QString(), EditBackupFolder->text());
        if (Folder) StoreConfig("BackUp.Folder", *Folder);
    });
    CheckCornerButton->OnClick = [this] { UpdateCornerControls(); };
    connect(MarkersPathButton, &QPushButton::clicked, this, [this] { MarkersPathClick(); });
    connect(ResetButtons, &QPushButton::clicked, this, [this] { ResetButtonsClick(); });
}

// The users page shows only a read-only list of user names plus the "Use Security" switch; its
// Delete, Insert and Edit buttons are inserted above the grid later, by CreateListPages.
void TSettings::CreateUsersPage() {
    TDATAForm& Data = *DATAForm;
    QWidget* Page = AdvOfficePager1->AddPage("Users", "Users");
    auto* Layout = new QVBoxLayout(Page);
    // Only the names: a password, even scrambled, is never shown.
    DBGridUsers = Named(new TDBGrid(Page), "DBGridUsers");
    DBGridUsers->SetDataSource(Data.DataSourceUsers);
    DBGridUsers->SetColumns({{.FieldName = "UserName", .Title = "Username", .Width = 200}});
    DBGridUsers->SetEditable(false);
    // ListGrids, like the button arrays, is indexed by the pg page constants.
    ListGrids[pgUsers] = DBGridUsers;
    Layout->addWidget(DBGridUsers, 1);
    CheckUseSecurity = BoundCheck(Page, "CheckUseSecurity", "Use Security", Data.DataSourceConfig,
                                  "Screen.UseSecurity");
    Layout->addWidget(CheckUseSecurity);
}

// Rates are limited to three decimals and to Max, and the message key depends on Max: the basic
// and extra VAT pass 100 and get 9103, while the fixed VAT passes 1e9 and gets 9104.
void TSettings::RefuseBadRate(QLineEdit* Edit, double Max) {
    const int Key = Max > 100 ? 9104 : 9103;
    RefuseBadNumbers(Edit, {.Decimals = 3, .Max = Max}, [this, Key] { return Message(Key); });
}

// Every VAT field is bound to DataSourceTaxProfile under its object name, built as prefix plus
// part; for example "BasicA" plus "Rate" gives both the control name and the column BasicARate.
void TSettings::CreateTaxPage() {
    TDataSource* Profile = DATAForm->DataSourceTaxProfile;
    TDataSource* Config = DATAForm->DataSourceConfig;
    QWidget* Page = AdvOfficePager1->AddPage("TaxCodes", "Tax Codes");
    auto* Layout = new QVBoxLayout(Page);

    auto* Basic = Named(new QGroupBox(QString::fromUtf8("Βasic VAT"), Page), "GroupBasicVat");
    auto* BasicGrid = new QGridLayout(Basic);
    // The basic VAT uses all three letters, while the extra and fixed VAT use only A and B.
    const char* const Letters[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        const std::string Prefix = std::string("Basic") + Letters[i];
        BasicGrid->addWidget(Named(new QLabel(QString("VAT %1").arg(i + 1)), Q(Prefix + "Caption")),
                             i, 0);
        int Col = 1;
        // The basic row holds Code, Description, Label and Rate in columns 1–4, after the "VAT n"
        // caption in column 0.
        for (const char* Part : {"Code", "Description", "Label", "Rate"}) {
            auto* Edit = BoundEdit(Basic, Q(Prefix + Part), Profile, (Prefix + Part).c_str());
            // Code is capped at 5 characters and Label at 10; the Rate is checked by
            // RefuseBadRate.
            if (std::string(Part) == "Code") Edit->setMaxLength(5);
            if (std::string(Part) == "Label") Edit->setMaxLength(10);
            if (std::string(Part) == "Rate") RefuseBadRate(Edit, 100);
            BasicGrid->addWidget(Edit, i, Col++);
        }
    }
    Layout->addWidget(Basic);

    auto* Extra = Named(new QGroupBox("Extra VAT (Room only)", Page), "GroupExtraVat");
    auto* ExtraGrid = new QGridLayout(Extra);
    for (int i = 0; i < 2; ++i) {
        const std::string Prefix = std::string("Extra") + Letters[i];
        ExtraGrid->addWidget(
            Named(new QLabel(QString("Extra VAT %1").arg(i + 1)), Q(Prefix + "Caption")), i, 0);
        ExtraTax[i].Enable =
            BoundCheck(Extra, Q(Prefix + "Enable"), "Enable", Profile, (Prefix + "Enable").c_str());
        ExtraGrid->addWidget(ExtraTax[i].Enable, i, 1);
        int Col = 2;
        for (const char* Part : {"Code", "Description", "Rate", "Label"}) {
            // Edits[Col - 2] fills slots 0–3 in loop order, so slot 0 is Code, 1 is Description, 2
            // is Rate and 3 is Label; for example Col 4 gives Edits[2], the Rate, in grid column
            // 4.
            ExtraTax[i].Edits[Col - 2] =
                BoundEdit(Extra, Q(Prefix + Part), Profile, (Prefix + Part).c_str());
            if (std::string(Part) == "Rate") RefuseBadRate(ExtraTax[i].Edits[Col - 2], 100);
            ExtraGrid->addWidget(ExtraTax[i].Edits[Col - 2], i, Col);
            ++Col;
        }
        // i is captured by value, so each Enable box reports its own row to ExtraEnableClick.
        ExtraTax[i].Enable->OnClick = [this, i] { ExtraEnableClick(i); };
    }
    Layout->addWidget(Extra);

    auto* Fixed = Named(new QGroupBox("Fixed VAT (Room only)", Page), "GroupFixedVat");
    auto* FixedGrid = new QGridLayout(Fixed);
    for (int i = 0; i < 2; ++i) {
        const std::string Prefix = std::string("Fixed") + Letters[i];
        TFixedTaxControls& C = FixedTax[i];
        // Each fixed VAT takes three grid rows: A uses rows 0–2 and B uses rows 3–5, for the main
        // fields, the two "Apply to" options, and the three calculation modes.
        const int Row = i * 3;
        C.Enable =
            BoundCheck(Fixed, Q(Prefix + "Enable"), "Enable", Profile, (Prefix + "Enable").c_str());
        FixedGrid->addWidget(C.Enable, Row, 0);
        int Col = 1;
        for (const char* Part : {"Code", "Description", "Rate", "Label"}) {
            // The four edits fill columns 1–4; after the loop Col is 5, so the "%" suffix lands in
            // column 5 and IsPercent in column 6.
            C.Edits[Col - 1] = BoundEdit(Fixed, Q(Prefix + Part), Profile, (Prefix + Part).c_str());
            // A fixed VAT is a percentage or an amount.
            if (std::string(Part) == "Rate") RefuseBadRate(C.Edits[Col - 1], 1e9);
            FixedGrid->addWidget(C.Edits[Col - 1], Row, Col);
            ++Col;
        }
        C.Suffix = Named(new QLabel("%", Fixed), Q(Prefix + "Suffix"));
        FixedGrid->addWidget(C.Suffix, Row, Col);
        C.IsPercent = BoundCheck(Fixed, Q(Prefix + "isPercent"), "%", Profile,
                                 (Prefix + "isPercent").c_str());
        FixedGrid->addWidget(C.IsPercent, Row, Col + 1);
        C.TravelAgents =
            BoundCheck(Fixed, Q(Prefix + "_ApplyTravelAgents"), "Apply to Travel Agents only",
                       Profile, (Prefix + "_ApplyTravelAgents").c_str());
        C.AdultsOnly = BoundCheck(Fixed, Q(Prefix + "_AdultsOnly"), "Apply to Adults only", Profile,
                                  (Prefix + "_AdultsOnly").c_str());
        FixedGrid->addWidget(C.TravelAgents, Row + 1, 1, 1, 2);
        FixedGrid->addWidget(C.AdultsOnly, Row + 1, 3, 1, 2);
        C.PerNight = Named(new QRadioButton("Calculate fixed VAT per Night", Fixed),
                           Q(Prefix + "PerNightRadio"));
        C.PerStay = Named(new QRadioButton("Calculate fixed VAT per Stay", Fixed),
                          Q(Prefix + "PerStayRadio"));
        C.PerPerson = Named(new QRadioButton("Calculate fixed VAT per Person", Fixed),
                            Q(Prefix + "PerPersonRadio"));
        auto* Ways = new QHBoxLayout;
        for (QRadioButton* Radio : {C.PerNight, C.PerStay, C.PerPerson}) {
            // Radio buttons sharing a parent are mutually exclusive by default; turning that off
            // hands the choice to FixedWayClick, and it also lets a checked button be clicked off
            // again.
            Radio->setAutoExclusive(false);
            Ways->addWidget(Radio);
        }
        FixedGrid->addLayout(Ways, Row + 2, 1, 1, 6);
        C.Enable->OnClick = [this, i] { FixedEnableClick(i); };
        C.IsPercent->OnClick = [this, i] { FixedPercentClick(i); };
        // Way is copied into each lambda before it is incremented, giving 0 per night, 1 per stay
        // and 2 per person; a click that unchecks a button is ignored.
        int Way = 0;
        for (QRadioButton* Radio : {C.PerNight, C.PerStay, C.PerPerson}) {
            connect(Radio, &QRadioButton::clicked, this, [this, i, Way](bool Checked) {
                if (Checked) FixedWayClick(i, Way);
            });
            ++Way;
        }
    }
    Layout->addWidget(Fixed);

    auto* Vat = Named(new QGroupBox("VAT Settings", Page), "GroupVatSettings");
    auto* VatRow = new QHBoxLayout(Vat);
    // Both VAT switches are bound to the config record, not to the tax profile.
    VatRow->addWidget(BoundCheck(Vat, "CheckTaxIncl", "VAT is inclusive", Config, "TaxIncl"));
    VatRow->addWidget(BoundCheck(Vat, "CheckDontUseTax", "Don't use VAT", Config, "DontUseTax"));
    Layout->addWidget(Vat);

    // The template row holds a "Load from Template" button, a country choice, Apply and a close
    // "x"; their work is done by the three click handlers connected below.
    TemplatePanel = Named(new QFrame(Page), "TemplatePanel");
    auto* TemplateRow = new QHBoxLayout(TemplatePanel);
    LoadFromTemplateButton =
        NamedButton(TemplatePanel, "LoadFromTemplateButton", "Load from Template");
    ComboTemplateCountry = Named(new QComboBox(TemplatePanel), "ComboTemplateCountry");
    ApplyTemplateButton = NamedButton(TemplatePanel, "ApplyTemplateButton", "Apply");
    CloseTemplateButton = Named(new QToolButton(TemplatePanel), "CloseTemplateButton");
    CloseTemplateButton->setText(QStringLiteral("x"));
    TemplateRow->addWidget(LoadFromTemplateButton);
    TemplateRow->addWidget(ComboTemplateCountry);
    TemplateRow->addWidget(ApplyTemplateButton);
    TemplateRow->addWidget(CloseTemplateButton);
    TemplateRow->addStretch();
    Layout->addWidget(TemplatePanel);
    // The stretch keeps the groups packed at the top of the page.
    Layout->addStretch();
    connect(LoadFromTemplateButton, &QPushButton::clicked, this,
            [this] { LoadFromTemplateClick(); });
    connect(CloseTemplateButton, &QToolButton::clicked, this, [this] { CloseTemplateClick(); });
    connect(ApplyTemplateButton, &QPushButton::clicked, this, [this] { ApplyTemplateClick(); });
}

// The rooms page has the shared Delete, Insert and Edit buttons, stored in the pgRooms slots and
// connected in CreateListPages, plus the sort menu and the move buttons, all above a read-only
// grid of DataSourceRooms.
void TSettings::CreateRoomsPage() {
    QWidget* Page = AdvOfficePager1->AddPage("Rooms", "Rooms");
    auto* Layout = new QVBoxLayout(Page);
    auto* Tools = new QHBoxLayout;
    DeleteButtons[pgRooms] = NamedButton(Page, "RoomsDelete", "Delete");
    InsertButtons[pgRooms] = NamedButton(Page, "RoomsInsert", "Insert");
    EditButtons[pgRooms] = NamedButton(Page, "RoomsEdit", "Edit");
    SortRoomsButton = Named(new QToolButton(Page), "SortRoomsButton");
    SortRoomsButton->setText("Sort Rooms By");
    SortRoomsButton->setPopupMode(QToolButton::InstantPopup);
    SortRoomsMenu = Named(new QMenu(SortRoomsButton), "SortRoomsMenu");
    struct TSortItem {
        const char* Name;
        const char* Caption;
        const char* Column;
    };
    for (const TSortItem& Item :
         {TSortItem{"SortByRoom", "Sort By Room", "RoomNo"},
          TSortItem{"SortByDescription", "Sort By Description", "Description"},
          TSortItem{"SortByFloor", "Sort By Floor", "Floor"}}) {
        QAction* Action = SortRoomsMenu->addAction(Item.Caption);
        Action->setObjectName(Item.Name);
        // The column name is copied into the lambda, so the sort action does not depend on the
        // loop's temporary item.
        const std::string Column = Item.Column;
        connect(Action, &QAction::triggered, this, [this, Column] { SortRoomsBy(Column); });
    }
    SortRoomsButton->setMenu(SortRoomsMenu);
    MoveUpButton = NamedButton(Page, "MoveUpButton", QString::fromUtf8("▲ Move Up"));
    MoveDownButton = NamedButton(Page, "MoveDownButton", QString::fromUtf8("▼ Move Down"));
    for (QWidget* Tool : std::initializer_list<QWidget*>{
             DeleteButtons[pgRooms], InsertButtons[pgRooms], EditButtons[pgRooms], SortRoomsButton,
             MoveUpButton, MoveDownButton})
        Tools->addWidget(Tool);
    Tools->addStretch();
    Layout->addLayout(Tools);
    DBAdvGrid5 = Named(new TDBGrid(Page), "DBAdvGrid5");
    DBAdvGrid5->SetDataSource(DATAForm->DataSourceRooms);
    // SortNo, ID and TYPE are loaded but hidden, and Color is the fifth entry in this list.
    DBAdvGrid5->SetColumns({{.FieldName = "SortNo", .Title = "SortNo", .Visible = false},
                            {.FieldName = "RoomNo", .Title = "Room"},
                            {.FieldName = "Description", .Title = "Description", .Width = 160},
                            {.FieldName = "DefaultTax", .Title = "Tax"},
                            {.FieldName = "Color", .Title = "Color", .Width = 90},
                            {.FieldName = "Floor", .Title = "Floor"},
                            {.FieldName = "RoomType", .Title = "Room Type"},
                            {.FieldName = "ID", .Title = "ID", .Visible = false},
                            {.FieldName = "TYPE", .Title = "TYPE", .Visible = false}});
    DBAdvGrid5->SetEditable(false);
    DBAdvGrid5->OnDrawCell = [this](QPainter& Canvas, int Col, int Row, const QRect& R) {
        // Colour column 4 is Color's position in the column list above, counting the hidden
        // SortNo.
        PaintColorCell(*DBAdvGrid5, Canvas, Col, Row, R, 4);
    };
    ListGrids[pgRooms] = DBAdvGrid5;
    Layout->addWidget(DBAdvGrid5, 1);
    connect(MoveUpButton, &QPushButton::clicked, this, [this] { MoveRoomUp(); });
    connect(MoveDownButton, &QPushButton::clicked, this, [this] { MoveRoomDown(); });
}

// Six list pages are built from the table in vector order. Each gets Delete, Insert and a
// read-only grid; all except the browser page also get Edit. The guarantee grid paints its
// colours, and bookmarks are edited in place below their grid.
void TSettings::CreateListPages() {
    TDATAForm& Data = *DATAForm;
    struct TListPage {
        int Index;
        const char* Name;
        const char* Caption;
        const char* Grid;
        TDataSource* Source;
        std::vector<TDBGridColumn> Columns;
    };
    std::vector<TListPage> Pages;
    Pages.push_back({pgTravelAgents,
                     "TravelAgents",
                     "Travel Agents",
                     "DBGridTravelAgents",
                     Data.DataSourceAgents,
                     {{.FieldName = "PartnerNumber", .Title = "Partner Code"},
                      {.FieldName = "TravelAgentName", .Title = "TravelAgentName", .Width = 160},
                      {.FieldName = "Adress", .Title = "Adress"},
                      {.FieldName = "City", .Title = "City"},
                      {.FieldName = "Country", .Title = "Country"},
                      {.FieldName = "PostCode", .Title = "PostCode"},
                      {.FieldName = "Phone1", .Title = "Phone1"},
                      {.FieldName = "Phone2", .Title = "Phone2"},
                      {.FieldName = "Fax", .Title = "Fax"},
                      {.FieldName = "Email", .Title = "Email"},
                      {.FieldName = "Commision", .Title = "Commision"}}});
    Pages.push_back({pgPaymentTypes,
                     "PaymentTypes",
                     "Payment Types",
                     "DBGridPaymentTypes",
                     Data.DataSourcePayments,
                     {{.FieldName = "PaymentType", .Title = "PaymentType", .Width = 160},
                      {.FieldName = "IsCreditCard", .Title = "IsCreditCard", .CheckBox = true},
                      {.FieldName = "Commision", .Title = "Commision (%)"}}});
    Pages.push_back({pgGuaranteeTypes,
                     "GuaranteeTypes",
                     "Guarantee Types",
                     "DBGridGuarantee",
                     Data.DataSourceGuarantee,
                     {{.FieldName = "GuaranteeType", .Title = "GuaranteeType", .Width = 160},
                      {.FieldName = "Color", .Title = "Color", .Width = 90}}});
    Pages.push_back({pgBrowser,
                     "BrowserSettings",
                     "Browser Settings",
                     "DBGridBrowser",
                     Data.DataSourceBrowser,
                     {{.FieldName = "BookMarkName", .Title = "BookMarkName", .Width = 160},
                      {.FieldName = "Url", .Title = "Url", .Width = 260}}});
    Pages.push_back(
        {pgHouseKeeping,
         "HouseKepping",
         "House Kepping",
         "DBGridHouseKeeping",
         Data.DataSourceHouseKeeping,
         {{.FieldName = "HouseKeepingTypes", .Title = "HouseKeepingTypes", .Width = 160},
          {.FieldName = "ChangeFrequency", .Title = "Frequency (days)"},
          {.FieldName = "NoActionLastNight", .Title = "NoActionLastNight", .CheckBox = true}}});
    Pages.push_back({pgPackages,
                     "Packages",
                     "Room Rates - Packages",
                     "DBGridPackages",
                     Data.DataSourcePackage,
                     {{.FieldName = "Active", .Title = "Active", .CheckBox = true},
                      {.FieldName = "PackageName", .Title = "PackageName", .Width = 160},
                      {.FieldName = "TotalNoNights", .Title = "Minimum Stay"},
                      {.FieldName = "Rate", .Title = "Rate"},
                      {.FieldName = "PriceExtraNight", .Title = "PriceExtraNight"}}});
    // The pages in pager order: the Rooms page exists already, the Letters page comes last.
    for (TListPage& List : Pages) {
        QWidget* Page = AdvOfficePager1->AddPage(List.Name, List.Caption);
        auto* Layout = new QVBoxLayout(Page);
        auto* Tools = new QHBoxLayout;
        const QString Prefix = QString::fromLatin1(List.Name);
        DeleteButtons[List.Index] = NamedButton(Page, Prefix + "Delete", "Delete");
        InsertButtons[List.Index] = NamedButton(Page, Prefix + "Insert", "Insert");
        Tools->addWidget(DeleteButtons[List.Index]);
        Tools->addWidget(InsertButtons[List.Index]);
        // The browser page has no Edit button, so its EditButtons slot is left unset here, and the
        // connect loop below skips it.
        if (List.Index != pgBrowser) {
            EditButtons[List.Index] = NamedButton(Page, Prefix + "Edit", "Edit");
            Tools->addWidget(EditButtons[List.Index]);
        }
        Tools->addStretch();
        Layout->addLayout(Tools);
        auto* Grid = Named(new TDBGrid(Page), List.Grid);
        Grid->SetDataSource(List.Source);
        // The columns are moved into the grid; List.Columns is not read again.
        Grid->SetColumns(std::move(List.Columns));
        Grid->SetEditable(false);
        ListGrids[List.Index] = Grid;
        Layout->addWidget(Grid, 1);
        if (List.Index == pgGuaranteeTypes)
            Grid->OnDrawCell = [Grid](QPainter& Canvas, int Col, int Row, const QRect& R) {
                PaintColorCell(*Grid, Canvas, Col, Row, R, 1);
            };
        if (List.Index == pgBrowser) {
            // Bookmarks are edited in place.
            auto* Edits = new QGridLayout;
            AddRow(*Edits, "Name",
                   BoundEdit(Page, "EditBookmarkName", List.Source, "BookMarkName"));
            AddRow(*Edits, "Url", BoundEdit(Page, "EditBookmarkUrl", List.Source, "Url"));
            Layout->addLayout(Edits);
        }
    }
    // Every index from pgUsers to pgPackages except pgTaxCodes must have its Delete and Insert
    // buttons by now: users get theirs just below, rooms got theirs in CreateRoomsPage, and the
    // list pages got theirs above.
    for (int Index = pgUsers; Index <= pgPackages; ++Index) {
        if (Index == pgTaxCodes) continue;
        if (Index == pgUsers) {
            // The users' tools sit over their grid.
            QWidget* Page = AdvOfficePager1->Page(pgUsers);
            auto* Tools = new QHBoxLayout;
            DeleteButtons[pgUsers] = NamedButton(Page, "UsersDelete", "Delete");
            InsertButtons[pgUsers] = NamedButton(Page, "UsersInsert", "Insert");
            EditButtons[pgUsers] = NamedButton(Page, "UsersEdit", "Edit");
            Tools->addWidget(DeleteButtons[pgUsers]);
            Tools->addWidget(InsertButtons[pgUsers]);
            Tools->addWidget(EditButtons[pgUsers]);
            Tools->addStretch();
            // The tools are inserted at position 0 so they sit above the users grid; the cast
            // relies on CreateUsersPage having given the page a QVBoxLayout.
            static_cast<QVBoxLayout*>(Page->layout())->insertLayout(0, Tools);
        }
        // Index is captured by value, so each page's buttons act on their own list.
        connect(DeleteButtons[Index], &QPushButton::clicked, this,
                [this, Index] { ListDelete(Index); });
        connect(InsertButtons[Index], &QPushButton::clicked, this,
                [this, Index] { ListInsert(Index); });
        // An unset Edit slot (the browser page) gets no connection.
        if (EditButtons[Index])
            connect(EditButtons[Index], &QPushButton::clicked, this,
                    [this, Index] { ListEdit(Index); });
    }
}

// The letters page has two groups side by side, Letters and Email Settings, both bound to
// DataSourceEMAIL; the "..." buttons write a chosen file path into their column through
// ChooseMailFile.
void TSettings::CreateLettersPage() {
    TDataSource* Mail = DATAForm->DataSourceEMAIL;
    QWidget* Page = AdvOfficePager1->AddPage("Letters", "Letters");
    auto* Layout = new QGridLayout(Page);

    auto* Letters = Named(new QGroupBox("Letters", Page), "GroupLetters");
    auto* LettersGrid = new QGridLayout(Letters);
    LettersGrid->addWidget(BoundCheck(Letters, "CheckUseLetter", "Use Letters", Mail, "UseLetter"),
                           0, 0, 1, 3);
    struct TLetterFile {
        const char* Name;
        const char* Caption;
        const char* Field;
    };
    for (const TLetterFile& File :
         {TLetterFile{"EditDefaultConfirmation", "Confirmation", "DefaultConfirmation"},
          TLetterFile{"EditDefaultQuotation", "Quotation", "DefaultQuotation"},
          TLetterFile{"EditDefaultInvoice", "Invoice", "DefaultInvoice"}}) {
        auto* Edit = BoundEdit(Letters, File.Name, Mail, File.Field);
        auto* Button = NamedButton(Letters, QString(File.Name) + "Button", "...");
        AddRow(*LettersGrid, File.Caption, Edit, Button);
        // The column name is copied into a QString owned by the lambda; the letter files offer
        // text files only.
        const QString Field = File.Field;
        connect(Button, &QPushButton::clicked, this,
                [Field] { ChooseMailFile("Text File (*.txt)|*.txt", Field); });
    }
    CheckUseCustomInvoice = BoundCheck(Letters, "CheckUseCustomInvoice", "Use Custom Invoice", Mail,
                                       "UseCustomInvoice");
    LettersGrid->addWidget(CheckUseCustomInvoice, LettersGrid->rowCount(), 0, 1, 3);
    EditCustomInvoice = BoundEdit(Letters, "EditCustomInvoice", Mail, "CustomInvoice");
    CustomInvoiceButton = NamedButton(Letters, "CustomInvoiceButton", "...");
    AddRow(*LettersGrid, "Custom Invoice", EditCustomInvoice, CustomInvoiceButton);
    CheckDetailedInvoice = BoundCheck(Letters, "CheckDetailedInvoice", "Use detailed Invoice Text",
                                      Mail, "DetailedInvoice");
    LettersGrid->addWidget(CheckDetailedInvoice, LettersGrid->rowCount(), 0, 1, 3);
    // InvoicePicture is a fixed 120×160 frame with its up and down arrows beside it; what it shows
    // is changed only by TemplateUpClick and TemplateDownClick.
    InvoicePicture = Named(new QLabel(Letters), "InvoicePicture");
    InvoicePicture->setFixedSize(120, 160);
    InvoicePicture->setFrameShape(QFrame::Box);
    InvoicePicture->setAlignment(Qt::AlignCenter);
    TemplateDownButton = NamedButton(Letters, "TemplateDownButton", QString::fromUtf8("▼"));
    TemplateUpButton = NamedButton(Letters, "TemplateUpButton", QString::fromUtf8("▲"));
    auto* Arrows = new QVBoxLayout;
    Arrows->addWidget(TemplateUpButton);
    Arrows->addWidget(TemplateDownButton);
    const int PictureRow = LettersGrid->rowCount();
    LettersGrid->addWidget(InvoicePicture, PictureRow, 1);
    LettersGrid->addLayout(Arrows, PictureRow, 2);
    Layout->addWidget(Letters, 0, 0);

    auto* Sender = Named(new QGroupBox("Email Settings", Page), "GroupEmail");
    auto* SenderGrid = new QGridLayout(Sender);
    AddRow(*SenderGrid, "Name", BoundEdit(Sender, "EditMailName", Mail, "Name"));
    AddRow(*SenderGrid, "Email", BoundEdit(Sender, "EditMailEmail", Mail, "Email"));
    AddRow(*SenderGrid, "Username", BoundEdit(Sender, "EditMailUsername", Mail, "Username"));
    EditMailPassword = BoundEdit(Sender, "EditMailPassword", Mail, "Password");
    // Password echo only masks what is typed; the box stays bound to the Password column like the
    // other edits.
    EditMailPassword->setEchoMode(QLineEdit::Password);
    AddRow(*SenderGrid, "Password", EditMailPassword);
    CheckRememberPass =
        BoundCheck(Sender, "CheckRememberPass", "Remember password", Mail, "RememberPass");
    SenderGrid->addWidget(CheckRememberPass, SenderGrid->rowCount(), 1);
    AddRow(*SenderGrid, "SMTP", BoundEdit(Sender, "EditMailSMTP", Mail, "SMTP"));
    SenderGrid->addWidget(BoundCheck(Sender, "CheckSSL", "Use SSL Connection", Mail, "SSL"),
                          SenderGrid->rowCount(), 1);
    Button4 = NamedButton(Sender, "Button4", "Test Email Settings...");
    SenderGrid->addWidget(Button4, SenderGrid->rowCount(), 1);
    Layout->addWidget(Sender, 0, 1);

    // The custom invoice may be a .docx, a .doc or a .txt file, and the chosen path goes into the
    // CustomInvoice column.
    connect(CustomInvoiceButton, &QPushButton::clicked, this, [] {
        ChooseMailFile("Word Document|*.docx|Word 97-2003 Document|*.doc|Text File (*.txt)|*.txt",
                       "CustomInvoice");
    });
    connect(TemplateDownButton, &QPushButton::clicked, this, [this] { TemplateDownClick(); });
    connect(TemplateUpButton, &QPushButton::clicked, this, [this] { TemplateUpClick(); });
    CheckUseCustomInvoice->OnClick = [this] { UseCustomInvoiceClick(); };
    // Button4, "Test Email Settings...", runs Button4Click.
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}
