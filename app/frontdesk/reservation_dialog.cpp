// The reservation dialog: its pages and controls, the opening steps, the entry points and the
// live behaviour of its controls. Pricing is in stay_pricing.cpp.

#include "app/frontdesk/reservation_dialog.h"

#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/backoffice/user_rights.h"
#include "app/frontdesk/word_document.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_statements.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/invoice_statements.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/stay_ids.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/data_link.h"
#include "platform/db/fields.h"
#include "platform/ui/card_number_edit.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/number_input.h"
#include "platform/ui/pagers.h"
#include "platform/ui/resources.h"
#include "platform/ui/status_bar.h"

namespace {

// An empty hook does nothing, so each button works whether or not its helper window has been
// connected.
void Run(const std::function<void()>& Hook) {
    if (Hook) Hook();
}

// Each control gets an object name besides its caption.
QPushButton* NamedButton(QWidget* Parent, const char* Name, const QString& Caption) {
    return Named(new QPushButton(Caption, Parent), Name);
}

QLabel* NamedLabel(QWidget* Parent, const char* Name, const char* Text) {
    return Named(new QLabel(QString::fromUtf8(Text), Parent), Name);
}

// Both dereference the data module; they are reached only where it exists.
TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }
TSKNQuery& Guests() { return *DATAForm->SKNQueryEDITCustomer; }

// Case does not matter: "True", "true" and "TRUE" read true; any other text, empty included, reads
// false.
bool ReadsTrue(const QString& Text) { return Text.compare("True", Qt::CaseInsensitive) == 0; }

// Parts are joined by two blanks, empty ones included: {"user", "", "10:00"} gives "user
// 10:00".
QString JoinedBy2Blanks(std::initializer_list<QString> Parts) {
    QStringList List(Parts);
    return List.join("  ");
}

}  // namespace

// The pages are built before BindControls and the wiring, which reach their controls; the hooks
// for the dialog's own actions are set last, and the others are left for other windows to fill, as
// the package picker fills ShowPackages.
TNewReservation::TNewReservation()
    : TForm(ProgramWindowClass("TNewReservation"), "NewReservation") {
    SetCaption("New Reservation");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    // A dialog frame without a close box: it ends by Save, Cancel or Esc.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinMaxButtonsHint);
    resize(980, 640);

    AdvOfficePager1 = Named(new TPager(this), "AdvOfficePager1");
    CreatePageDetails();
    CreatePageGroup();
    CreatePageNotes();
    CreatePageInvoice();
    AdvOfficeStatusBar1 = Named(new TStatusBar(this), "AdvOfficeStatusBar1");
    // Three panels, for the booking, the check-in and the check-out as ShowStatusPanels fills
    // them.
    for (int Panel = 0; Panel < 3; ++Panel) AdvOfficeStatusBar1->AddPanel({});
    BitBtn1 = NamedButton(this, "BitBtn1", "Save");
    BitBtn2 = NamedButton(this, "BitBtn2", "Cancel");

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(BitBtn1);
    Buttons->addWidget(BitBtn2);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(AdvOfficePager1, 1);
    Layout->addLayout(Buttons);
    Layout->addWidget(AdvOfficeStatusBar1);

    BindControls();
    WireControls();
    WireInvoicePage();
    Hooks.CreateUpdateInv = [this] { CreateUpdateInv(); };
    Hooks.RefreshMoney = [this] { RefreshMoney(); };
    Hooks.AssignInvoiceNo = [this] { SpeedButton12Click(); };
    Hooks.PreviewInvoice = [this] { AdvGlowButton3Click(); };
    Hooks.PrintInvoice = [this] { AdvGlowButton4Click(); };
    Hooks.SendInvoice = [this] { AdvGlowButton6Click(); };
    Hooks.Save = [this] { SaveReservation(); };
    Hooks.Cancel = [this] { CancelReservationEdits(); };
    Hooks.LoadGroup = [this] { LoadGroupRooms(); };
    Hooks.RemoveGroupRoom = [this] { AdvGlowButton8Click(); };
    Hooks.CheckGroupRooms = [this] { return !CheckGroupRoomsUnique(); };
    Hooks.SaveGroupRooms = [this] {
        if (IsGroupReservation)
            InsertGroupReservations();
        else
            UpdateGroupReservations();
    };
}

TNewReservation::~TNewReservation() = default;

// ---- Pages ---------------------------------------------------------------------------------

void TNewReservation::CreatePageDetails() {
    TPagerPage* Page = AdvOfficePager1->AddPage("AdvOfficePage1", "Reservation Details");
    DBEdit1 = Named(new TDBEdit(Page), "DBEdit1");
    // The guest code is never typed; it comes from the guest search.
    DBEdit1->setEnabled(false);
    DBEdit2 = Named(new TDBEdit(Page), "DBEdit2");
    DBEdit3 = Named(new TDBEdit(Page), "DBEdit3");
    DBEdit5 = Named(new TDBEdit(Page), "DBEdit5");
    DBEdit9 = Named(new TDBEdit(Page), "DBEdit9");
    SpeedButton6 = NamedButton(Page, "SpeedButton6", QString::fromUtf8("▼"));
    Button2 = NamedButton(Page, "Button2", "Guest Details");
    Button3 = NamedButton(Page, "Button3", "History");
    DBPlannerDatePicker1 = Named(new TDBDatePicker(Page), "DBPlannerDatePicker1");
    DBPlannerDatePicker2 = Named(new TDBDatePicker(Page), "DBPlannerDatePicker2");
    Edit1 = Named(new QLineEdit(Page), "Edit1");
    // Nights take whole numbers up to 9999; other input is refused with the message the lambda
    // answers.
    RefuseBadNumbers(Edit1, {.Max = 9999}, [this] { return Message("IDS_9103"); });
    DateTimePicker1 = Named(new TTimePicker(Page), "DateTimePicker1");
    DBEdit15 = Named(new TDBEdit(Page), "DBEdit15");
    DBEdit18 = Named(new TDBEdit(Page), "DBEdit18");
    SpeedButton1 = NamedButton(Page, "SpeedButton1", QString::fromUtf8("▼"));
    DBEdit4 = Named(new TDBEdit(Page), "DBEdit4");
    DBEdit10 = Named(new TDBEdit(Page), "DBEdit10");
    DBEdit12 = Named(new TDBEdit(Page), "DBEdit12");
    // These carry the stay's room ID, tax and tax code; RememberSheetCell reads the room ID from
    // DBEdit4.
    for (TDBEdit* Hidden : {DBEdit4, DBEdit10, DBEdit12}) Hidden->hide();
    DBEdit7 = Named(new TDBEdit(Page), "DBEdit7");
    DBEdit6 = Named(new TDBEdit(Page), "DBEdit6");
    DBEdit31 = Named(new TDBEdit(Page), "DBEdit31");
    // Adults and children take whole numbers up to 99.
    for (TDBEdit* People : {DBEdit7, DBEdit6})
        RefuseBadNumbers(People, {.Max = 99}, [this] { return Message("IDS_9101"); });
    // The rate takes money up to 1e9 with two decimals.
    RefuseBadNumbers(DBEdit31, {.Decimals = 2, .Max = 1e9, .Money = true},
                     [this] { return Message("IDS_9102"); });
    // No caption: SetRateLocked shows the lock state as an icon.
    BitBtn3 = NamedButton(Page, "BitBtn3", QString());
    DBCheckBox1 = Named(new TDBCheckBox(Page), "DBCheckBox1");
    // Bound to PriceLocked; ShowRateLock reads its check to set the lock.
    DBCheckBox1->hide();
    DBEdit27 = Named(new TDBEdit(Page), "DBEdit27");
    SpeedButton5 = NamedButton(Page, "SpeedButton5", QString::fromUtf8("▼"));
    SpeedButton2 = NamedButton(Page, "SpeedButton2", "X");
    DBLookupComboBox2 = Named(new TDBLookupComboBox(Page), "DBLookupComboBox2");
    SpeedButton3 = NamedButton(Page, "SpeedButton3", "X");
    DBEdit29 = Named(new TDBEdit(Page), "DBEdit29");
    DBEdit8 = Named(new TDBEdit(Page), "DBEdit8");
    SpeedButton10 = NamedButton(Page, "SpeedButton10", QString::fromUtf8("▼"));
    ColorListBox1 = Named(new TColorListBox(Page), "ColorListBox1");
    AdvDBComboBox1 = Named(new TDBComboBox(Page), "AdvDBComboBox1");
    SpeedButton4 = NamedButton(Page, "SpeedButton4", "...");

    GroupBox3 = Named(new QGroupBox("Payment Details", Page), "GroupBox3");
    DBLookupComboBox1 = Named(new TDBLookupComboBox(GroupBox3), "DBLookupComboBox1");
    DBEdit21 = Named(new TDBEdit(GroupBox3), "DBEdit21");
    DBEdit32 = Named(new TDBCardNumberEdit(GroupBox3), "DBEdit32");
    DBEdit14 = Named(new TDBEdit(GroupBox3), "DBEdit14");
    DBEdit22 = Named(new QLineEdit(GroupBox3), "DBEdit22");
    // The CVV is a plain edit with no data field, so it is never written into a record; FormClose
    // empties it.
    DBEdit22->setMaxLength(4);
    Image1 = Named(new QLabel(GroupBox3), "Image1");
    auto* Number = new QHBoxLayout;
    Number->addWidget(DBEdit32, 1);
    Number->addWidget(Image1);
    auto* Card = new QFormLayout(GroupBox3);
    Card->addRow(NamedLabel(GroupBox3, "LabelCardType", "Card Type"), DBLookupComboBox1);
    Card->addRow(NamedLabel(GroupBox3, "LabelCardName", "Name on Card"), DBEdit21);
    Card->addRow(NamedLabel(GroupBox3, "LabelCardNumber", "Card Number"), Number);
    Card->addRow(NamedLabel(GroupBox3, "LabelCardExpiry", "Expiry"), DBEdit14);
    Card->addRow(NamedLabel(GroupBox3, "LabelCardCVV", "CVV"), DBEdit22);

    AdvGlowButton1 = NamedButton(Page, "AdvGlowButton1", "Rooms Extra");
    AdvGlowButton5 = NamedButton(Page, "AdvGlowButton5", "Actions");
    AdvPopupMenuReservations = Named(new QMenu(this), "AdvPopupMenuReservations");
    // Each menu item gets an object name as well as its caption.
    auto Item = [this](const char* Name, const char* Caption) {
        QAction* Action = AdvPopupMenuReservations->addAction(QString::fromUtf8(Caption));
        Action->setObjectName(QString::fromUtf8(Name));
        return Action;
    };
    CancelReservation1 = Item("CancelReservation1", "Cancel Reservation");
    SplitReservation1 = Item("SplitReservation1", "Split Reservation");
    UndoSplit1 = Item("UndoSplit1", "Undo Split");
    Confirmationletter1 = Item("Confirmationletter1", "Confirmation letter");
    Quotationletter1 = Item("Quotationletter1", "Quotation letter");
    AddEditDocuments1 = Item("AddEditDocuments1", "Add/Edit Documents");
    // These three items are built but not shown.
    for (QAction* Hidden : {Confirmationletter1, Quotationletter1, AddEditDocuments1})
        Hidden->setVisible(false);
    AdvGlowButton5->setMenu(AdvPopupMenuReservations);

    auto Row = [](std::initializer_list<QWidget*> Widgets) {
        auto* Line = new QHBoxLayout;
        for (QWidget* Widget : Widgets) Line->addWidget(Widget);
        return Line;
    };
    auto* Grid = new QGridLayout;
    int R = 0;
    // Each call puts a label in column 0 and its fields in column 1 of row R, then moves R down
    // one.
    auto Add = [&](const char* LabelName, const char* Text, QLayout* Fields) {
        Grid->addWidget(NamedLabel(Page, LabelName, Text), R, 0);
        Grid->addLayout(Fields, R++, 1);
    };
    Add("LabelGuestCode", "Guest Code", Row({DBEdit1, SpeedButton6, Button2, Button3}));
    Add("LabelFirstName", "First Name", Row({DBEdit2}));
    Add("LabelLastName", "Last Name", Row({DBEdit3}));
    Add("LabelEmail", "Email", Row({DBEdit5}));
    Add("LabelPhone", "Phone", Row({DBEdit9}));
    Add("LabelArrival", "Arrival", Row({DBPlannerDatePicker1, DateTimePicker1}));
    Add("LabelDeparture", "Departure", Row({DBPlannerDatePicker2}));
    Add("LabelNights", "Nights", Row({Edit1}));
    Add("LabelRoom", "Room", Row({DBEdit15, DBEdit18, SpeedButton1}));
    Add("LabelAdults", "Adults / Children", Row({DBEdit7, DBEdit6}));
    Add("LabelRate", "Rate", Row({DBEdit31, BitBtn3}));
    Add("LabelPackage", "Package", Row({DBEdit27, SpeedButton5, SpeedButton2}));
    Add("LabelTravelAgent", "Travel Agent", Row({DBLookupComboBox2, SpeedButton3}));
    Add("LabelBookingNo", "Booking No", Row({DBEdit29}));
    Add("LabelRequirements", "Requirements", Row({DBEdit8, SpeedButton10}));
    Add("LabelSource", "Source", Row({AdvDBComboBox1, SpeedButton4}));
    auto* Right = new QVBoxLayout;
    Right->addWidget(NamedLabel(Page, "LabelGuarantee", "Guarantee"));
    Right->addWidget(ColorListBox1, 1);
    Right->addWidget(GroupBox3);
    Right->addWidget(AdvGlowButton1);
    Right->addWidget(AdvGlowButton5);
    auto* Columns = new QHBoxLayout(Page);
    // The fields take three parts of the width, the right-hand column two.
    Columns->addLayout(Grid, 3);
    Columns->addLayout(Right, 2);
}

void TNewReservation::CreatePageGroup() {
    TPagerPage* Page = AdvOfficePager1->AddPage("AdvOfficePage2", "Group");
    AdvStringGrid1 = Named(new TStringGrid(Page), "AdvStringGrid1");
    // Fifteen columns: the first six are read-only, and 10 to 14 are hidden by FormCreate.
    AdvStringGrid1->SetColCount(15);
    AdvStringGrid1->SetRowCount(2);
    AdvStringGrid1->SetFixedRows(1);
    AdvStringGrid1->SetFixedCols(0);
    AdvStringGrid1->SetEditable(true);
    for (int Col = 0; Col < 6; ++Col) AdvStringGrid1->SetColumnReadOnly(Col, true);
    // Room for the longer heads in either language ("Κωδικός Πελάτη", "Requirements").
    const int HeadWidths[][2] = {{0, 120}, {1, 90}, {2, 90}, {5, 90}, {9, 110}};
    for (const auto& Head : HeadWidths) AdvStringGrid1->SetColWidth(Head[0], Head[1]);
    // Adults, children and the rate get number editors.
    for (int Col : {gcAdults, gcChildren, gcRate})
        AdvStringGrid1->SetColumnEditor(Col, TGridEditorKind::Number);
    AdvGlowButton7 = NamedButton(Page, "AdvGlowButton7", "Add Guest");
    AdvGlowButton8 = NamedButton(Page, "AdvGlowButton8", "Remove Room");
    // Bound to IsGroup but hidden; its OnClick enables the group grid when checked.
    DBCheckBox3 = Named(new TDBCheckBox(Page), "DBCheckBox3");
    DBCheckBox3->setText("Make Group reservation");
    DBCheckBox3->hide();
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(AdvGlowButton7);
    Buttons->addWidget(AdvGlowButton8);
    Buttons->addWidget(DBCheckBox3);
    Buttons->addStretch();
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(AdvStringGrid1, 1);
    Layout->addLayout(Buttons);
}

void TNewReservation::CreatePageNotes() {
    TPagerPage* Page = AdvOfficePager1->AddPage("AdvOfficePage3", "Notes");
    DBMemo1 = Named(new TDBMemo(Page), "DBMemo1");
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(DBMemo1);
}

void TNewReservation::CreatePageInvoice() {
    TPagerPage* Page = AdvOfficePager1->AddPage("AdvOfficePage4", "Invoice");
    DBEdit11 = Named(new TDBEdit(Page), "DBEdit11");
    SpeedButton12 = NamedButton(Page, "SpeedButton12", "...");
    DBPlannerDatePicker3 = Named(new TDBDatePicker(Page), "DBPlannerDatePicker3");
    LabelGuestName = NamedLabel(Page, "LabelGuestName", "");
    LabelRoomNo = NamedLabel(Page, "LabelRoomNo", "");
    DBAdvGrid1 = Named(new TDBGrid(Page), "DBAdvGrid1");
    TDBGridColumn DateColumn{"Date", "Date", 80};
    DateColumn.Editor = TGridEditorKind::Date;
    TDBGridColumn DiscountColumn{"Discount", "Discount", 70, false, 2};
    DiscountColumn.Editor = TGridEditorKind::Number;
    // The first column has no field: a 16-pixel column with no heading.
    DBAdvGrid1->SetColumns({{"", "", 16},
                            DateColumn,
                            {"Description", "Description", 200},
                            {"Qty", "Qty", 40},
                            {"NetPrice_Item", "Unit Price", 80, false, 2},
                            {"NetPrice_Items_Total", "Subtotal", 80, false, 2},
                            DiscountColumn,
                            {"Tax", "Tax", 70, false, 2},
                            {"ExtraTaxes", "Extra Taxes", 70, false, 2},
                            {"Net_SumTotal", "Total Price", 80, false, 2},
                            {"Payment", "Payment", 80, false, 2}});
    DBAdvGrid1->SetEditable(true);
    auto Total = [Page](const char* Name) {
        // The five totals are read-only and start at "0,00"; the payment window reads the balance
        // from Edit6.
        auto* Edit = Named(new QLineEdit("0,00", Page), Name);
        Edit->setReadOnly(true);
        Edit->setAlignment(Qt::AlignRight);
        return Edit;
    };
    Edit2 = Total("Edit2");
    Edit3 = Total("Edit3");
    Edit4 = Total("Edit4");
    Edit5 = Total("Edit5");
    Edit6 = Total("Edit6");
    DBCheckBox2 = Named(new TDBCheckBox(Page), "DBCheckBox2");
    DBCheckBox2->setText("Auto Update Invoice");
    AdvToolBarButton1 = NamedButton(Page, "AdvToolBarButton1", "Discount");
    AdvToolBarButton3 = NamedButton(Page, "AdvToolBarButton3", "Delete");
    AdvGlowButton2 = NamedButton(Page, "AdvGlowButton2", "Payment");
    AdvGlowButton3 = NamedButton(Page, "AdvGlowButton3", "Preview");
    AdvGlowButton4 = NamedButton(Page, "AdvGlowButton4", "Print Invoice");
    AdvGlowButton6 = NamedButton(Page, "AdvGlowButton6", " Send Invoice to Email");
    AdvGlowButton6->hide();
    Button1 = NamedButton(Page, "Button1", "Refresh");

    auto* Head = new QHBoxLayout;
    Head->addWidget(NamedLabel(Page, "LabelInvNo", "Invoice No"));
    Head->addWidget(DBEdit11);
    Head->addWidget(SpeedButton12);
    Head->addWidget(NamedLabel(Page, "LabelInvDate", "Invoice Date"));
    Head->addWidget(DBPlannerDatePicker3);
    Head->addWidget(LabelGuestName, 1);
    Head->addWidget(LabelRoomNo);
    auto* Tools = new QHBoxLayout;
    for (QWidget* Widget :
         std::initializer_list<QWidget*>{AdvToolBarButton1, AdvToolBarButton3, AdvGlowButton2,
                                         AdvGlowButton3, AdvGlowButton4, AdvGlowButton6, Button1})
        Tools->addWidget(Widget);
    Tools->addStretch();
    Tools->addWidget(DBCheckBox2);
    auto* Totals = new QFormLayout;
    Totals->addRow(NamedLabel(Page, "LabelSubtotal", "Subtotal"), Edit2);
    Totals->addRow(NamedLabel(Page, "LabelTaxes", "Taxes"), Edit3);
    Totals->addRow(NamedLabel(Page, "LabelTotal", "Total"), Edit4);
    Totals->addRow(NamedLabel(Page, "LabelPayments", "Payments"), Edit5);
    Totals->addRow(NamedLabel(Page, "LabelBalance", "Balance due"), Edit6);
    auto* Bottom = new QHBoxLayout;
    Bottom->addStretch();
    Bottom->addLayout(Totals);
    auto* Layout = new QVBoxLayout(Page);
    Layout->addLayout(Head);
    Layout->addLayout(Tools);
    Layout->addWidget(DBAdvGrid1, 1);
    Layout->addLayout(Bottom);
}

void TNewReservation::BindControls() {
    // Without the data module the controls stay unbound.
    if (!DATAForm.Assigned()) return;
    TDATAForm& Data = *DATAForm;
    TDataSource* Stay = Data.DataSourceReservations;
    TDataSource* Guest = Data.DataSourceEDITCUstomers;
    auto Bind = [](auto* Control, TDataSource* Source, const char* Field) {
        Control->SetDataSource(Source);
        Control->SetDataField(Field);
    };
    Bind(DBEdit1, Stay, "GuestCode");
    Bind(DBEdit2, Guest, "FirstName");
    Bind(DBEdit3, Guest, "LastName");
    Bind(DBEdit5, Guest, "Email");
    Bind(DBEdit9, Guest, "Phone");
    Bind(DBPlannerDatePicker1, Stay, "ArrivalDate");
    Bind(DBPlannerDatePicker2, Stay, "DepartureDate");
    Bind(DBEdit15, Stay, "RoomNumber");
    Bind(DBEdit18, Stay, "RoomDescription");
    Bind(DBEdit4, Stay, "RoomID");
    Bind(DBEdit10, Stay, "RoomTax");
    Bind(DBEdit12, Stay, "RoomTaxCode");
    Bind(DBEdit7, Stay, "NoAdults");
    Bind(DBEdit6, Stay, "NoChildren");
    Bind(DBEdit31, Stay, "Rate");
    Bind(DBCheckBox1, Stay, "PriceLocked");
    Bind(DBEdit27, Stay, "Package");
    Bind(DBLookupComboBox2, Stay, "TravelAgent");
    // List and key are both the name, so TravelAgent stores the name; TravelAgentChosen writes the
    // matching ID beside it.
    DBLookupComboBox2->SetListSource(Data.DataSourceAgents);
    DBLookupComboBox2->SetListField("TravelAgentName");
    DBLookupComboBox2->SetKeyField("TravelAgentName");
    Bind(DBEdit29, Stay, "BookingNo");
    Bind(DBEdit8, Stay, "Requirements");
    Bind(AdvDBComboBox1, Stay, "SourceID");
    Bind(DBLookupComboBox1, Guest, "CCardType");
    DBLookupComboBox1->SetListSource(Data.DataSourcePayments);
    DBLookupComboBox1->SetListField("PaymentType");
    // The card type stores the payment type's name the same way.
    DBLookupComboBox1->SetKeyField("PaymentType");
    Bind(DBEdit21, Guest, "CCardName");
    Bind(DBEdit32, Guest, "CCardNumber");
    Bind(DBEdit14, Guest, "CCardExpiry");
    Bind(DBCheckBox3, Stay, "IsGroup");
    Bind(DBMemo1, Stay, "BookingNotes");
    Bind(DBEdit11, Stay, "InvNo");
    Bind(DBPlannerDatePicker3, Stay, "InvDate");
    Bind(DBCheckBox2, Stay, "UpdInvoice");
    DBAdvGrid1->SetDataSource(Data.DataSourceInvoice);
    // Shown, never typed: the room comes from the free-room search or the sheet, the package
    // from its picker, the invoice number from its button.
    for (TDBEdit* Shown : {DBEdit15, DBEdit18, DBEdit27, DBEdit11}) Shown->SetReadOnlyLink(true);

    // The card's CVV is never stored: whoever posts the guest record writes it empty.
    TDataSetNotifyEvent Previous = Guests().BeforePost;
    // The handler already installed runs first, so this one adds to it instead of replacing it.
    Guests().BeforePost = [Previous](TDataSet* Record) {
        if (Previous) Previous(Record);
        if (TField* CVV = Record->FindField("CCardCVV")) CVV->Clear();
    };
}

// ---- Window events ---------------------------------------------------------------------------

void TNewReservation::FormCreate() {
    // Key preview lets FormKeyPress see Esc before the focused control.
    SetKeyPreview(true);
    // Esc runs Cancel, which decides whether the window closes.
    SetCloseOnEscape(false);
    // Columns 10 to 14 of the group grid are kept but never shown.
    for (int Col = 10; Col <= 14; ++Col) AdvStringGrid1->HideColumn(Col);
}

void TNewReservation::FormShow() {
    if (!DATAForm.Assigned()) return;
    // A stored stay hands its guest code on, remembers its sheet cell and keeps its room lines; a
    // new one starts with no room lines and with the rate unlocked.
    if (!IsNewReservation) {
        if (Hooks.HandGuestCode) Hooks.HandGuestCode(DBEdit1->text());
        RememberSheetCell();
        KeepRoomLines();
    } else {
        FOpenedRoomLines.clear();
        DBCheckBox1->setChecked(false);
    }
    // The old dates change only when both are set, so a stay missing a date keeps those of the
    // previous opening.
    if (!ReservationText("ArrivalDate").isEmpty() && !ReservationText("DepartureDate").isEmpty()) {
        OldArrivalDate = Reservations().FieldByName("ArrivalDate")->AsDateTime();
        OldDepartureDate = Reservations().FieldByName("DepartureDate")->AsDateTime();
    }
    ShowStatusPanels();
    const int MainPage = MainPageIndex();
    // The guest search button works only from main pages 1 to 3; with no MainPageIndex hook the
    // page is -1 and the button is disabled.
    SpeedButton6->setEnabled(MainPage >= 1 && MainPage <= 3);
    // The main window is disabled on every show of the dialog.
    if (MainWindowHost) MainWindowHost->Window()->setEnabled(false);
    FillGuarantees();
    // Follows the reset of DBCheckBox1 for a new stay, so the lock follows it.
    ShowRateLock();
    ReopenInvoiceLines();
    // ShowStayKind enables the stay's menu for any stored stay; the line after it narrows that to
    // page 1, and ApplyRights, run after both, decides last whether History shows.
    ShowStayKind();
    // The stay's menu acts on a stored stay, and only over the booking sheet.
    AdvGlowButton5->setEnabled(!IsNewReservation && MainPage == 1);
    ApplyRights();
    // The group grid is enabled only for a group stay.
    AdvStringGrid1->setEnabled(ReadsTrue(ReservationText("IsGroup")));
    if (Hooks.CheckCardNumber) Hooks.CheckCardNumber(DBEdit32->Value());
    FillBookingSources();
}

void TNewReservation::FormKeyPress(int& Key) {
    // 27 is Esc; any other key passes on.
    if (Key != 27) return;
    // The key is consumed, and Cancel decides whether the window closes.
    Key = 0;
    BitBtn2Click();
}

void TNewReservation::FormClose(TCloseAction& Action) {
    (void)Action;
    // Helper windows close first; the details page is set so the next opening starts there.
    Run(Hooks.CloseHelperWindows);
    DBEdit22->clear();
    AdvOfficePager1->SetActivePageIndex(DetailsPage);
    if (DATAForm.Assigned()) DATAForm->RefreshQueries();
    const int MainPage = MainPageIndex();
    // Main pages 4 and 5 are refreshed once the dialog closes.
    if ((MainPage == 4 || MainPage == 5) && Hooks.RefreshMainPage) Hooks.RefreshMainPage(MainPage);
}

void TNewReservation::FormResize() { SizeStatusPanels(); }

bool TNewReservation::eventFilter(QObject* Watched, QEvent* Event) {
    // The rate takes digits, the decimal separator and backspace; other characters are dropped.
    if (Watched == DBEdit31 && Event->type() == QEvent::KeyPress) {
        const QString Text = static_cast<QKeyEvent*>(Event)->text();
        // Only single printable characters are tested, so backspace and the arrow keys, whose text
        // is empty or not printable, pass.
        if (Text.size() == 1 && Text[0].isPrint()) {
            const QChar C = Text[0];
            // The decimal separator is whatever the format settings hold.
            const bool Accepted = (C >= '0' && C <= '9') || C == FormatSettings().DecimalSeparator;
            // Returning true keeps the key from the edit.
            if (!Accepted) return true;
        }
    }
    // Repricing on key release sees the nights already typed; an emptied box does not reprice.
    if (Watched == Edit1 && Event->type() == QEvent::KeyRelease && !Edit1->text().isEmpty())
        RepriceUnlessFixed();
    return TForm::eventFilter(Watched, Event);
}

// ---- Opening steps ---------------------------------------------------------------------------

int TNewReservation::MainPageIndex() const {
    // -1 when no MainPageIndex hook is set, a value no page check accepts.
    return Hooks.MainPageIndex ? Hooks.MainPageIndex() : -1;
}

// Row is the sheet's fixed rows plus the sort number less one: sort number 3 with one fixed row is
// row 3. Column is FirstDayCol plus the arrival's day of the year less one: 1 February, day 32,
// gives FirstDayCol + 31. Either stays -1 when it cannot be found.
void TNewReservation::RememberSheetCell() {
    ReservationRow = -1;
    ReservationCol = -1;
    if (!MainWindowHost) return;
    int32_t SortNo = 0;
    if (TryStrToInt(S(MainWindowHost->RetrieveSortNo_RoomID(DBEdit4->text())), SortNo))
        ReservationRow = MainWindowHost->Sheet()->FixedRows() + SortNo - 1;
    if (!DBPlannerDatePicker1->IsEmpty())
        ReservationCol = FirstDayCol + DBPlannerDatePicker1->date().dayOfYear() - 1;
}

void TNewReservation::SizeStatusPanels() {
    // Each panel takes a third of the window's width.
    for (int Panel = 0; Panel < AdvOfficeStatusBar1->PanelCount(); ++Panel)
        AdvOfficeStatusBar1->SetPanelWidth(Panel, width() / 3);
}

void TNewReservation::ShowStatusPanels() {
    SizeStatusPanels();
    TStatusBar& Bar = *AdvOfficeStatusBar1;
    // A new stay shows only the three headings.
    if (IsNewReservation) {
        Bar.SetPanelText(0, Message(195));
        Bar.SetPanelText(1, Message(200));
        Bar.SetPanelText(2, Message(206));
        return;
    }
    Bar.SetPanelText(0, Message(195) + JoinedBy2Blanks({ReservationText("BookedInUser"),
                                                        ReservationText("BookedInDate"),
                                                        ReservationText("BookedInTime")}));
    // The check-in and check-out panels are set only when a stay record is there.
    if (Reservations().Active() && !Reservations().IsEmpty()) {
        Bar.SetPanelText(1, ReadsTrue(ReservationText("CheckedIn"))
                                ? Message(200) + JoinedBy2Blanks({ReservationText("CheckInUser"),
                                                                  ReservationText("CheckInDate"),
                                                                  ReservationText("CheckInTime")})
                                : Message(204));
        Bar.SetPanelText(2, ReadsTrue(ReservationText("CheckedOut"))
                                ? Message(206) + JoinedBy2Blanks({ReservationText("CheckOutUser"),
                                                                  ReservationText("CheckOutDate"),
                                                                  ReservationText("CheckOutTime")})
                                : Message(210));
    }
}

void TNewReservation::FillGuarantees() {
    ColorListBox1->Clear();
    TSKNQuery& Guarantees = *DATAForm->SKNGuarantee;
    // Opened only when closed, then read from its first record.
    if (!Guarantees.Active()) Guarantees.Open();
    for (Guarantees.First(); !Guarantees.Eof(); Guarantees.Next()) {
        TColor Color = clWhite;
        // A colour that does not parse shows white.
        if (!TryStringToColor(Guarantees.FieldByName("Color")->AsString(), Color)) Color = clWhite;
        ColorListBox1->AddItem(Q(Guarantees.FieldByName("GuaranteeType")->AsString()), Color);
    }
    // No guarantee on the stay leaves no item selected.
    const QString Chosen = ReservationText("Gurantee");
    ColorListBox1->SetItemIndex(Chosen.isEmpty() ? -1 : ColorListBox1->IndexOf(Chosen));
}

void TNewReservation::ShowRateLock() {
    SetRateLocked(DBCheckBox1->isChecked());
    // A package named on the stay blocks repricing as a locked rate does.
    HasPackage = !DBEdit27->text().isEmpty();
}

void TNewReservation::SetRateLocked(bool Locked) {
    RateLocked = Locked;
    // A locked rate cannot be typed; the Picture property holds the state as text beside the icon.
    DBEdit31->setEnabled(!Locked);
    BitBtn3->setIcon(QIcon(NamedPicture(Locked ? "locked" : "unlocked")));
    BitBtn3->setProperty("Picture", Locked ? "locked" : "unlocked");
}

void TNewReservation::ReopenInvoiceLines() {
    int32_t Number = 0;
    // A numeric ID binds as a number, any other as null; the text form binds as it is.
    const bool Numeric = TryStrToInt(S(ReservationID), Number);
    OpenSQL(*DATAForm->SKNInvoice, DialogLinesStatement(),
            {{"ID", Numeric ? TSQLValue(Number) : TSQLValue::Null()}, {"TextID", ReservationID}});
}

void TNewReservation::ShowStayKind() {
    // A new stay hides History and the Group page and disables the stay's menu; a stored one loads
    // its group and offers either Split or Undo Split, never both.
    const bool Existing = !IsNewReservation;
    Button3->setVisible(Existing);
    AdvGlowButton5->setEnabled(Existing);
    AdvOfficePager1->SetTabVisible(GroupPage, Existing);
    if (!Existing) return;
    CancelReservation1->setEnabled(true);
    Run(Hooks.LoadGroup);
    const bool Split = ReservationText("Splitted") == "True";
    SplitReservation1->setEnabled(!Split);
    UndoSplit1->setEnabled(Split);
}

void TNewReservation::ApplyRights() {
    // Rights are checked without a message: a missing right only hides the control.
    AdvOfficePager1->SetTabVisible(InvoicePage,
                                   TUserRights::checkuserNO_MSG(TRight::urViewInvoice));
    Button3->setVisible(!IsNewReservation && TUserRights::checkuserNO_MSG(TRight::urViewHistory));
    GroupBox3->setVisible(TUserRights::checkuserNO_MSG(TRight::urViewCreditCard));
}

void TNewReservation::FillBookingSources() {
    AdvDBComboBox1->ClearItems();
    TSKNQuery& Sources = *DATAForm->SKNQueryBookingSource;
    // Closed and opened again on each show, so sources added since appear; each item shows Source
    // and holds ID.
    Sources.Close();
    Sources.Open();
    for (Sources.First(); !Sources.Eof(); Sources.Next())
        AdvDBComboBox1->AddItem(Q(Sources.FieldByName("Source")->AsString()),
                                Q(Sources.FieldByName("ID")->AsString()));
}

// ---- Entry points ----------------------------------------------------------------------------

void TNewReservation::EditReservation() {
    TSKNQuery& Query = Reservations();
    // Edit only from browse, so a record being inserted or already edited keeps its state.
    if (Query.State() == TDataSetState::dsBrowse) Query.Edit();
}

QString TNewReservation::MainWindowMessage(int Number) {
    // The main window's table may be read before the main window exists: its file is one of
    // the program's resources, registered here.
    ProgramWindowClass("TFormMain");
    // Number 18 looks up "IDS_18".
    const QString Key = QStringLiteral("IDS_%1").arg(Number);
    const auto& Messages = TTranslationTable::ForWindow("TFormMain").Messages();
    const auto Found = Messages.find(Key);
    // A key the table lacks is answered as the key itself, as "IDS_18".
    return Found == Messages.end() ? Key
                                   : Found->In(TLanguageDispatcher::Instance().ActiveLanguage());
}

// The queries are rebound and refreshed before the ID is taken and the window shows; the stay
// record is inserted after the window shows, and the guest record after the stay's.
void TNewReservation::OpenNewReservation(QWidget* Caller, const QString& GuestCode,
                                         TDateTime Arrival, int Nights) {
    TDATAForm& Data = *DATAForm;
    IsNewReservation = true;
    AdvOfficePager1->SetActivePageIndex(DetailsPage);
    BindSQL(Reservations(), AllStaysByIDStatement());
    BindSQL(Guests(), AllGuestsByCodeStatement());
    Data.RefreshQueries();
    // The new stay's ID is the next one NextStayID gives, as text.
    ReservationID = QString::number(NextStayID(*Data.SKNUniversal2));
    ShowFor(Caller);
    Reservations().Insert();
    // The window opened over whichever stay the query stood on: the new one has no package.
    HasPackage = false;
    // The guest code goes into the new stay; the guest record inserted next starts empty.
    Reservations().FieldByName("GuestCode")->SetAsString(S(GuestCode));
    Guests().Insert();
    DBPlannerDatePicker1->SetDate(Arrival);
    TDateTime CheckIn = 0;
    const std::string CheckInText =
        Data.SKNQueryConfig->FieldByName("General.CheckInTime")->AsString();
    // The arrival time defaults to the settings' check-in time only when that text parses.
    if (TryStrToTime(CheckInText, CheckIn)) DateTimePicker1->SetTime(CheckIn);
    // Setting the nights moves the departure through NightsChanged: arriving on the 10th with 3
    // nights gives a departure on the 13th.
    Edit1->setText(QString::number(Nights));
    ColorListBox1->SetItemIndex(-1);
}

// Copies the room's number, description, tax, tax code and ID into the stay; a sort number with no
// room copies nothing but still reprices.
void TNewReservation::TakeSheetRoom(int32_t SortNo) {
    TSKNQuery& Room = *DATAForm->SKNUniversal;
    OpenSQL(Room, RoomBySortNoStatement(), {{"SortNo", SortNo}});
    if (!Room.IsEmpty()) {
        EditReservation();
        TSKNQuery& Stay = Reservations();
        Stay.FieldByName("RoomNumber")->SetAsString(Room.FieldByName("RoomNo")->AsString());
        Stay.FieldByName("RoomDescription")
            ->SetAsString(Room.FieldByName("Description")->AsString());
        Stay.FieldByName("RoomTax")->SetAsString(Room.FieldByName("DefaultTax")->AsString());
        Stay.FieldByName("RoomTaxCode")
            ->SetAsString(Room.FieldByName("DefaultTaxCode")->AsString());
        Stay.FieldByName("RoomID")->SetAsString(Room.FieldByName("ID")->AsString());
    }
    // The room query is closed whether or not a room was found.
    Room.Close();
    RepriceUnlessFixed();
}

TNewReservation::TOpenResult TNewReservation::OpenReservation(QWidget* Caller, const QString& ID,
                                                              int Page) {
    // A non-numeric ID, or no stay with it, answers NotFound before anything shows.
    int32_t Number = 0;
    if (!TryStrToInt(S(ID), Number)) return TOpenResult::NotFound;
    OpenSQL(Reservations(), StayByIDStatement(), {{"ID", Number}});
    if (Reservations().IsEmpty()) return TOpenResult::NotFound;
    // A member's room line lives on the head's invoice: only the head opens.
    if (!ReservationText("GroupID").isEmpty()) {
        // A group member shows the main window's message 18 and the dialog stays closed.
        ShowMessage(MainWindowMessage(18));
        return TOpenResult::GroupMember;
    }
    ReservationID = ReservationText("ID");
    OpenSQL(Guests(), DialogGuestStatement(), {{"GuestCode", ReservationText("GuestCode")}});
    // The guest record is opened first; a room block, guest code "BLOCKED", returns without
    // showing the dialog.
    if (ReservationText("GuestCode") == "BLOCKED") return TOpenResult::RoomBlock;
    IsNewReservation = false;
    ShowFor(Caller);
    AdvOfficePager1->SetActivePageIndex(DetailsPage);
    EditReservation();
    TDateTime Time = 0;
    if (TryStrToTime(S(ReservationText("EstimatedArrivaltime")), Time))
        DateTimePicker1->SetTime(Time);
    // ShowNights writes the stored nights without moving the departure.
    ShowNights(Reservations().FieldByName("NoNights")->AsInteger());
    if (Page != DetailsPage) AdvOfficePager1->SetActivePageIndex(Page);
    return TOpenResult::Opened;
}

// ---- Controls while editing ------------------------------------------------------------------

void TNewReservation::WireControls() {
    DBPlannerDatePicker1->OnChange = [this] { ArrivalChanged(); };
    DBPlannerDatePicker2->OnChange = [this] { DepartureChanged(); };
    DBPlannerDatePicker1->OnDaySelect = [this](TDateTime Day) { ArrivalDaySelected(Day); };
    DBPlannerDatePicker2->OnDaySelect = [this](TDateTime Day) { DepartureDaySelected(Day); };
    connect(Edit1, &QLineEdit::textChanged, this, [this] { NightsChanged(); });
    Edit1->installEventFilter(this);
    DBEdit31->installEventFilter(this);
    // Each click flips the lock.
    connect(BitBtn3, &QPushButton::clicked, this, [this] { SetRateLocked(!RateLocked); });
    // Clearing the package lifts its block on repricing, so the stay is priced from the daily
    // rates at once.
    connect(SpeedButton2, &QPushButton::clicked, this, [this] {
        EditReservation();
        Reservations().FieldByName("Package")->Clear();
        HasPackage = false;
        RepriceUnlessFixed();
    });
    // The agent's name and ID go together, so a cleared agent leaves no ID behind.
    connect(SpeedButton3, &QPushButton::clicked, this, [] {
        EditReservation();
        Reservations().FieldByName("TravelAgent")->Clear();
        Reservations().FieldByName("TravelAgentID")->Clear();
    });
    // A name the user picks brings its agent's ID (the list also closes when the box is
    // disabled, which chooses nothing).
    connect(DBLookupComboBox2, &QComboBox::activated, this, [this] { TravelAgentChosen(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { RoomButtonClick(); });
    // The card number is checked on every key release.
    DBEdit32->OnKeyUp = [this] {
        if (Hooks.CheckCardNumber) Hooks.CheckCardNumber(DBEdit32->Value());
    };
    connect(SpeedButton6, &QPushButton::clicked, this, [this] { Run(Hooks.ShowGuestSearch); });
    connect(AdvGlowButton7, &QPushButton::clicked, this, [this] { Run(Hooks.ShowGuestSearch); });
    connect(AdvGlowButton8, &QPushButton::clicked, this, [this] { Run(Hooks.RemoveGroupRoom); });
    connect(Button2, &QPushButton::clicked, this, [this] {
        if (Hooks.ShowGuestCard) Hooks.ShowGuestCard(DBEdit1->text(), false);
    });
    connect(Button3, &QPushButton::clicked, this, [this] {
        if (Hooks.ShowGuestCard) Hooks.ShowGuestCard(DBEdit1->text(), true);
    });
    connect(SpeedButton10, &QPushButton::clicked, this, [this] { Run(Hooks.ShowRequirements); });
    connect(SpeedButton5, &QPushButton::clicked, this, [this] { Run(Hooks.ShowPackages); });
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { Run(Hooks.ShowSources); });
    connect(AdvGlowButton1, &QPushButton::clicked, this, [this] { RoomsExtraClick(); });
    DBCheckBox3->OnClick = [this] { AdvStringGrid1->setEnabled(DBCheckBox3->isChecked()); };
    connect(CancelReservation1, &QAction::triggered, this,
            [this] { MenuCancelReservationClick(); });
    // Split and Undo Split first cancel the dialog's edits, then run their hooks.
    connect(SplitReservation1, &QAction::triggered, this, [this] {
        BitBtn2Click();
        Run(Hooks.SplitReservation);
    });
    connect(UndoSplit1, &QAction::triggered, this, [this] {
        BitBtn2Click();
        Run(Hooks.UndoSplit);
    });
    connect(AddEditDocuments1, &QAction::triggered, this, [this] {
        if (Hooks.ShowDocuments) Hooks.ShowDocuments(ReservationText("GuestCode"));
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TNewReservation::BitBtn1Click() { Run(Hooks.Save); }

void TNewReservation::BitBtn2Click() { Run(Hooks.Cancel); }

void TNewReservation::MenuCancelReservationClick() {
    // Without the right nothing happens.
    if (!TUserRights::checkuser(TRight::urCancelReservation)) return;
    BitBtn2Click();
    Run(Hooks.CancelReservation);
}

void TNewReservation::ShowNights(int Nights) {
    // The pickers already show these nights: the departure stays where it is.
    FShowingNights = true;
    Edit1->setText(QString::number(std::max(Nights, 0)));
    FShowingNights = false;
}

void TNewReservation::ArrivalChanged() {
    const TDateTime Arrival = DBPlannerDatePicker1->Date();
    const TDateTime Departure = DBPlannerDatePicker2->Date();
    // Whole days between the pickers: arrival on the 10th and departure on the 13th show 3; a
    // departure on or before the arrival shows 0.
    ShowNights(Arrival >= Departure ? 0 : static_cast<int>(std::lround(Departure - Arrival)));
}

void TNewReservation::DepartureChanged() {
    // Without an arrival the nights show 0.
    if (DBPlannerDatePicker1->IsEmpty()) {
        ShowNights(0);
        return;
    }
    ArrivalChanged();
}

void TNewReservation::ArrivalDaySelected(TDateTime Day) {
    // A departure that is empty or not after the new arrival moves to the next day: picking the
    // 12th with the departure on the 12th moves it to the 13th.
    if (DBPlannerDatePicker2->IsEmpty() || DBPlannerDatePicker2->Date() <= Day)
        DBPlannerDatePicker2->SetDate(Day + 1);
    RepriceUnlessFixed();
}

void TNewReservation::DepartureDaySelected(TDateTime Day) {
    // A departure picked on or before the arrival is replaced by the day after the arrival.
    if (!DBPlannerDatePicker1->IsEmpty() && DBPlannerDatePicker1->Date() >= Day)
        DBPlannerDatePicker2->SetDate(DBPlannerDatePicker1->Date() + 1);
    RepriceUnlessFixed();
}

void TNewReservation::NightsChanged() {
    // While ShowNights writes, or without an arrival, the departure does not move.
    if (FShowingNights || DBPlannerDatePicker1->IsEmpty()) return;
    int32_t Nights = 0;
    // Text that is not a whole number, or a negative one, is ignored.
    if (!TryStrToInt(S(Edit1->text()), Nights) || Nights < 0) return;
    DBPlannerDatePicker2->SetDate(DBPlannerDatePicker1->Date() + Nights);
}

void TNewReservation::RepriceUnlessFixed() {
    // A locked rate, a package or no room leaves the rate as it is.
    if (RateLocked || HasPackage || DBEdit15->text().isEmpty()) return;
    CalculateRoomPrice(DBPlannerDatePicker1->Date(), DBPlannerDatePicker2->Date(),
                       DBEdit15->text());
}

void TNewReservation::RoomButtonClick() {
    if (!Hooks.ShowFreeRooms) return;
    // A split stay looks for rooms only up to its split date; a Splitted value other than "True"
    // or "False" opens nothing.
    const QString Split = ReservationText("Splitted");
    if (Split == "False")
        Hooks.ShowFreeRooms(DBPlannerDatePicker1->Date(), DBPlannerDatePicker2->Date());
    else if (Split == "True")
        Hooks.ShowFreeRooms(DBPlannerDatePicker1->Date(),
                            Reservations().FieldByName("SplittedFrom")->AsDateTime());
}

void TNewReservation::TravelAgentChosen() {
    // The ID of the chosen name is looked up and written beside it.
    const std::string ID = TravelAgentIDOf(*DATAForm->SKNUni1, DBLookupComboBox2->currentText());
    EditReservation();
    Reservations().FieldByName("TravelAgentID")->SetAsString(ID);
}

void TNewReservation::RoomsExtraClick() {
    if (Reservations().Active()) {
        EditReservation();
        // Defaults fill only empty counts: 0 children and 2 adults.
        if (ReservationText("NoChildren").isEmpty())
            Reservations().FieldByName("NoChildren")->SetAsString("0");
        if (ReservationText("NoAdults").isEmpty())
            Reservations().FieldByName("NoAdults")->SetAsString("2");
    }
    Run(Hooks.ShowExtras);
}

// ---- Invoice page ----------------------------------------------------------------------------

void TNewReservation::WireInvoicePage() {
    // Switching pages runs PagerChanged, which builds the invoice when the invoice page is
    // reached.
    AdvOfficePager1->OnChange = [this] { PagerChanged(); };
    connect(Button1, &QPushButton::clicked, this, [this] {
        // A std::exception from the refresh is swallowed; PagerChanged calls BuildInvoice without
        // this guard.
        try {
            BuildInvoice();
        } catch (const std::exception&) {
            // The refresh is a convenience: a failure leaves the lines as they were.
        }
    });
    connect(AdvGlowButton2, &QPushButton::clicked, this, [this] {
        // The totals are recomputed before the payment window shows, since it reads the balance
        // from Edit6.
        Run(Hooks.RefreshMoney);
        Run(Hooks.ShowPayment);
    });
    connect(AdvToolBarButton1, &QPushButton::clicked, this, [this] { DiscountClick(); });
    connect(AdvToolBarButton3, &QPushButton::clicked, this, [this] { DeleteInvoiceLineClick(); });
    connect(SpeedButton12, &QPushButton::clicked, this, [this] { Run(Hooks.AssignInvoiceNo); });
    connect(AdvGlowButton3, &QPushButton::clicked, this, [this] { Run(Hooks.PreviewInvoice); });
    connect(AdvGlowButton4, &QPushButton::clicked, this, [this] { Run(Hooks.PrintInvoice); });
    connect(AdvGlowButton6, &QPushButton::clicked, this, [this] { Run(Hooks.SendInvoice); });
    // Every cell change recomputes the totals.
    DBAdvGrid1->OnCellChanged = [this](int, int) { Run(Hooks.RefreshMoney); };
}

void TNewReservation::PagerChanged() {
    if (AdvOfficePager1->ActivePageIndex() != InvoicePage) return;
    // No invoice without a room: a message, and back to the details page.
    if (DBEdit15->text().isEmpty()) {
        ShowMessage(Message(19));
        AdvOfficePager1->SetActivePageIndex(DetailsPage);
        return;
    }
    BuildInvoice();
}

void TNewReservation::BuildInvoice() {
    LabelGuestName->setText(DBEdit3->text() + " " + DBEdit2->text());
    LabelRoomNo->setText(DBEdit15->text());
    // The lines are made or updated before the member lines and the refresh that shows them.
    Run(Hooks.CreateUpdateInv);
    // A stored group's member lines too; a group still to be made gets them when saved.
    if (!IsNewReservation && !IsGroupReservation && ReadsTrue(ReservationText("IsGroup")))
        UpdateGroupRoomInv();
    // Refreshed so that lines just written appear.
    if (DATAForm->SKNInvoice->Active()) DATAForm->SKNInvoice->Refresh();
    Run(Hooks.RefreshMoney);
}

bool TNewReservation::CurrentLineIsOwn() {
    TField* Stay = DATAForm->SKNInvoice->FindField("ReservationID");
    // A line with no ReservationID column counts as own; a line of another stay is refused with a
    // message.
    if (Stay == nullptr || Q(Stay->AsString()) == ReservationID) return true;
    ShowMessage(Message(OtherStayLineMessage));
    return false;
}

void TNewReservation::DiscountClick() {
    TSKNQuery& Lines = *DATAForm->SKNInvoice;
    // Needs the discount right and a current line.
    if (!TUserRights::checkuser(TRight::urAllowDiscount) || !Lines.Active() || Lines.IsEmpty())
        return;
    if (!CurrentLineIsOwn()) return;
    TField* Payment = Lines.FindField("isPayment");
    // A percentage is allowed unless the line is a payment; without an isPayment field it is
    // allowed.
    const bool PercentAllowed = !Payment || !ReadsTrue(Q(Payment->AsString()));
    if (Hooks.ShowDiscount) Hooks.ShowDiscount(PercentAllowed);
}

void TNewReservation::DeleteInvoiceLineClick() {
    TSKNQuery& Lines = *DATAForm->SKNInvoice;
    if (!Lines.Active() || Lines.IsEmpty() || !CurrentLineIsOwn()) return;
    // Only Yes deletes the line.
    if (MessageDlg(Message(20), TMsgDlgType::mtConfirmation, mbYesNo, mrNo) != mrYes) return;
    Lines.Delete();
    Run(Hooks.RefreshMoney);
}
