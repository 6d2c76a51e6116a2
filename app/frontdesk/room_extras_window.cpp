// The extras window: the list with its basis words, and selling an extra as a product line.

#include "app/frontdesk/room_extras_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/frontdesk/invoice_page_windows.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/tax_retrieval.h"
#include "app/hotel/data_module.h"
#include "app/hotel/reservation_dialog_state.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/translation.h"

namespace {

const QString WindowClass = QStringLiteral("TAddExtraRoom");

// A missing field counts as not set, and only the exact text "True" counts as set.
bool FlagSet(TDataSet& Extra, const char* Name) {
    TField* Field = Extra.FindField(Name);
    return Field && Field->AsString() == "True";
}

// The window's message in the active language (also while the window does not exist).
QString WindowMessage(int Number) {
    ProgramWindowClass("TAddExtraRoom");
    // Message 2 is looked up under the key "IDS_2" and given in the active language; a number with
    // no entry gives an empty string.
    const auto& Messages = TTranslationTable::ForWindow(WindowClass).Messages();
    const auto Found = Messages.find(QStringLiteral("IDS_%1").arg(Number));
    return Found == Messages.end() ? QString()
                                   : Found->In(TLanguageDispatcher::Instance().ActiveLanguage());
}

QString BasisWord(TExtraBasis Basis) {
    // None has no word, so an extra with no basis shows an empty Charge per cell.
    switch (Basis) {
        case TExtraBasis::Night:
            return WindowMessage(1);
        case TExtraBasis::Stay:
            return WindowMessage(2);
        case TExtraBasis::Person:
            return WindowMessage(3);
        case TExtraBasis::None:
            break;
    }
    return QString();
}

// How many units of an extra the stay buys.
int QuantityOf(TExtraBasis Basis, int Nights, int Persons) {
    // For 3 nights with 2 adults and 1 child: Night gives 3, Stay 1, Person 3 × 3 = 9; None gives
    // 0.
    switch (Basis) {
        case TExtraBasis::Night:
            return Nights;
        case TExtraBasis::Stay:
            return 1;
        case TExtraBasis::Person:
            return Persons * Nights;
        case TExtraBasis::None:
            break;
    }
    return 0;
}

TSKNQuery& Stay() { return *DATAForm->SKNQueryReservations; }

void EditStay() {
    if (Stay().State() == TDataSetState::dsBrowse) Stay().Edit();
}

// A count of the stay (adults, children) that is written "0" when it is empty.
int StayCount(const char* Name) {
    TField* Field = Stay().FieldByName(Name);
    // Writing the "0" puts the stay into edit, so an empty count is stored as the 0 that is used.
    if (Field->AsString().empty()) {
        EditStay();
        Field->SetAsString("0");
    }
    return Field->AsInteger();
}

}  // namespace

TExtraBasis ExtraBasisOf(TDataSet& Extra) {
    // The flags are checked in a fixed order and a later one wins: an extra marked both per night
    // and per person is priced per person.
    TExtraBasis Basis = TExtraBasis::None;
    if (FlagSet(Extra, "DailyPrice/Room")) Basis = TExtraBasis::Night;
    if (FlagSet(Extra, "TotalPrice/Reservation")) Basis = TExtraBasis::Stay;
    if (FlagSet(Extra, "DailyPrice/Person")) Basis = TExtraBasis::Person;
    return Basis;
}

TAddExtraRoom::TAddExtraRoom() : TForm(ProgramWindowClass("TAddExtraRoom"), "AddExtraRoom") {
    SetCaption("Rooms Extra");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(480, 360);
    DBAdvGrid1 = new TDBGrid(this);
    DBAdvGrid1->setObjectName("DBAdvGrid1");
    DBAdvGrid1->SetColumns({{"RoomExtraName", "Room Extra Description", 220},
                            {"Price", "Price", 80},
                            {ChargePerField, "Charge per", 100}});
    DBAdvGrid1->SetEditable(false);
    BitBtn1 = new QPushButton("Insert", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn2->setObjectName("BitBtn2");
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(BitBtn1);
    Buttons->addWidget(BitBtn2);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(DBAdvGrid1, 1);
    Layout->addLayout(Buttons);
    // The calculated word column is added before the grid is bound, so the grid sees the Charge
    // per column.
    if (DATAForm.Assigned()) {
        PrepareRoomExtras();
        DBAdvGrid1->SetDataSource(DATAForm->DataSourceRoomExtras);
    }
    connect(BitBtn1, &QPushButton::clicked, this, [this] { InsertClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Close(); });
    // A language change refreshes the list, so each row's word is computed again in the new
    // language.
    connect(&TLanguageDispatcher::Instance(), &TLanguageDispatcher::LanguageChanged, this,
            [this] { ShowWordsAgain(); });
}

TAddExtraRoom::~TAddExtraRoom() { DBAdvGrid1->SetDataSource(nullptr); }

void TAddExtraRoom::PrepareRoomExtras() {
    TSKNQuery& Extras = *DATAForm->SKNRoomExtras;
    // Done once per query: a window made again finds the word field already there and changes
    // nothing.
    if (Extras.FindField(ChargePerField)) return;
    // A calculated field needs the query's own fields beside it: every column of the table,
    // then the word.
    const bool WasActive = Extras.Active();
    // The query is closed while its fields are rebuilt and reopened only when it was open before.
    Extras.Close();
    Extras.FieldDefs().Clear();
    Extras.LoadFieldDefs();
    for (int i = 0; i < Extras.FieldDefs().Count(); ++i)
        Extras.FieldDefs().Items(i)->CreateField(&Extras);
    auto* Word = new TWideStringField(&Extras);
    Word->SetFieldName(ChargePerField);
    Word->SetSize(30);
    Word->SetFieldKind(TFieldKind::fkCalculated);
    Word->SetDataSet(&Extras);
    // Computed for each record from its flags as it is read, so the word follows the language
    // active at that moment.
    Extras.OnCalcFields = [](TDataSet* Extra) {
        Extra->FieldByName(ChargePerField)->SetAsString(S(BasisWord(ExtraBasisOf(*Extra))));
    };
    if (WasActive) Extras.Open();
}

void TAddExtraRoom::ShowWordsAgain() {
    if (!DATAForm.Assigned()) return;
    TSKNQuery& Extras = *DATAForm->SKNRoomExtras;
    // Refreshed only while browsing, so a pending edit is not thrown away.
    if (Extras.Active() && Extras.State() == TDataSetState::dsBrowse) Extras.Refresh();
    DBAdvGrid1->Reload();
}

void TAddExtraRoom::ShowExtras() {
    ShowFor(NewReservation.Assigned() ? static_cast<QWidget*>(NewReservation.Get()) : nullptr);
}

void TAddExtraRoom::FormShow() {
    TSKNQuery& Extras = *DATAForm->SKNRoomExtras;
    // An open list is refreshed so extras changed elsewhere show, and the cursor goes to the first
    // extra.
    if (!Extras.Active())
        Extras.Open();
    else
        Extras.Refresh();
    Extras.First();
    DBAdvGrid1->Reload();
}

void TAddExtraRoom::InsertClick() {
    TSKNQuery& Extra = *DATAForm->SKNRoomExtras;
    // Without the dialog, an open list or a current extra there is nothing to sell.
    if (!NewReservation.Assigned() || !Extra.Active() || Extra.IsEmpty()) return;
    const TExtraBasis Basis = ExtraBasisOf(Extra);
    // An extra with no basis flag has no quantity and is refused with the window's message 4.
    if (Basis == TExtraBasis::None) {
        ShowMessage(Message(4));
        return;
    }
    // A stay that has no identifier in the dialog yet takes the one its record holds.
    if (ReservationID.isEmpty()) ReservationID = Q(Stay().FieldByName("ID")->AsString());
    const QString TaxText = Q(Extra.FieldByName("Tax")->AsString());
    const QString TaxCode = Q(Extra.FieldByName("TaxCode")->AsString());
    // Every number is read before anything is written: a malformed one changes nothing.
    const double TaxRate = TNewReservation::MoneyToFloat(TaxText);
    const double Price = TNewReservation::MoneyToFloat(Q(Extra.FieldByName("Price")->AsString()));
    // Nights come from the dialog's nights box, parsed as money and truncated: "3" gives 3.
    const int Nights =
        static_cast<int>(TNewReservation::MoneyToFloat(NewReservation->Edit1->text()));
    EditStay();
    Stay().FieldByName("RoomExtraTax")->SetAsString(S(TaxText));
    Stay().FieldByName("RoomExtraTaxCode")->SetAsString(S(TaxCode));
    // Persons are adults plus children; empty counts become 0 first.
    const int Persons = StayCount("NoAdults") + StayCount("NoChildren");
    const int Quantity = QuantityOf(Basis, Nights, Persons);
    // The tax routine is given the total, price times quantity (12.50 for 9 units gives 112.50),
    // and the quantity itself.
    RetrieveTaxRoomExtra(TaxCode, TaxRate, Price * Quantity, Quantity);

    TSKNQuery& Lines = AppendInvoiceLine();
    auto Set = [&Lines](const char* Name, const QString& Text) {
        SetLineColumn(Lines, Name, Text);
    };
    // An empty picker clears the line's date rather than writing a date that was never chosen.
    auto Day = [&Lines](const char* Name, const TDBDatePicker* Picker) {
        if (Picker->IsEmpty())
            Lines.FieldByName(Name)->Clear();
        else
            Lines.FieldByName(Name)->SetAsDateTime(Picker->Date());
    };
    Set("ReservationID", ReservationID);
    Set("GuestCode", NewReservation->DBEdit1->text());
    Set("RoomNo", NewReservation->DBEdit15->text());
    Day("Arrival", NewReservation->DBPlannerDatePicker1);
    Day("Departure", NewReservation->DBPlannerDatePicker2);
    Lines.FieldByName("Date")->SetAsDateTime(Date());
    Set("Description", Q(Extra.FieldByName("RoomExtraName")->AsString()));
    Set("PaymentType", QString());
    const TTaxBreakdown& Tax = TaxBreakdown;
    // The line's discount as a fraction (a new line has none), taken as every line takes it.
    const double D = ReadMoney(Q(Lines.FieldByName("Discount")->AsString())) / 100;
    // The column is a percent, so 10 becomes 0.1 before DiscountLine applies it to the breakdown's
    // amounts.
    const TLineColumns Money = DiscountLine(LineAmountsOf(Tax), D);
    Set("Qty", QString::number(Quantity));
    // The unit net price is the net total over the quantity, 90 for 3 units giving 30; a zero
    // quantity writes 0 instead of dividing.
    Set("NetPrice_Item", MoneyText(Quantity == 0 ? 0 : Tax.TaxNetAmount / Quantity));
    Set("NetPrice_Items_Total", MoneyText(Tax.TaxNetAmount));
    Set("Basic_TaxA", MoneyText(Money.Basic_TaxA));
    Set("Basic_TaxB", MoneyText(Money.Basic_TaxB));
    Set("Basic_TaxC", MoneyText(Money.Basic_TaxC));
    // An extra carries basic taxes only.
    for (const char* Name : {"Extra_TaxA", "Extra_TaxB", "Fixed_TaxA", "Fixed_TaxB", "ExtraTaxes"})
        Set(Name, "0");
    Set("TAX", MoneyText(Money.Tax));
    Set("Net_SumTotal", MoneyText(Money.Net_SumTotal));
    Set("AllTotal", MoneyText(Money.AllTotal));
    Set("Payment", QString());
    Set("IsRoom", "False");
    Set("isProduct", "True");
    Set("IsPayment", "False");
    Set("Cancelled", "False");
    // The line is posted, then the window closes and the dialog's invoice is shown again so the
    // new line appears.
    Lines.Post();
    Close();
    ShowDialogInvoiceAgain();
}
