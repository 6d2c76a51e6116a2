// The guest searches' common window and search, and the main window's "Find Guest".

#include "app/frontdesk/find_guest_form.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/single_guest_card.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_statements.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"

namespace {

// The window's messages: no stay of the year, none arriving or departing on the day.
constexpr int NoStayOfYearMessage = 343;
constexpr int NoArrivalMessage = 2;
constexpr int NoDepartureMessage = 3;
constexpr int BlockedEntryMessage = 9101;

TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }

}  // namespace

// ---- The common window -------------------------------------------------------------------------

TGuestSearchForm::TGuestSearchForm(const char* ClassName, const QString& Name, bool ListsBlocked)
    : TForm(ProgramWindowClass(ClassName), Name), FListsBlocked(ListsBlocked) {
    SetCaption("Find Guest");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    resize(760, 420);
    AdvEdit1 = new QLineEdit(this);
    AdvEdit1->setObjectName("AdvEdit1");
    AdvEdit1->setPlaceholderText("Search for GuestCode, Name, Phone etc.");
    DBAdvGrid1 = new TDBGrid(this);
    DBAdvGrid1->setObjectName("DBAdvGrid1");
    DBAdvGrid1->SetColumns({{"GuestCode", "Guest Code", 90},
                            {"FirstName", "First Name", 120},
                            {"LastName", "Last Name", 120},
                            {"CompName", "Company", 140},
                            {"Phone", "Phone", 100},
                            {"email", "Email", 160}});
    DBAdvGrid1->SetEditable(false);
    DBAdvGrid1->SetRowSelect(true);
    ButtonSelect = new QPushButton("Select", this);
    ButtonSelect->setObjectName("ButtonSelect");
    ButtonNewGuest = new QPushButton("New Guest", this);
    ButtonNewGuest->setObjectName("ButtonNewGuest");
    ButtonCancel = new QPushButton("Cancel", this);
    ButtonCancel->setObjectName("ButtonCancel");
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(ButtonNewGuest);
    Buttons->addStretch();
    Buttons->addWidget(ButtonSelect);
    Buttons->addWidget(ButtonCancel);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(AdvEdit1);
    Layout->addWidget(DBAdvGrid1, 1);
    Layout->addLayout(Buttons);
    if (DATAForm.Assigned()) DBAdvGrid1->SetDataSource(DATAForm->DataSourceFindGuest);

    connect(AdvEdit1, &QLineEdit::textChanged, this, [this](const QString& Text) { Search(Text); });
    DBAdvGrid1->OnDblClickCell = [this](int, int Row) {
        if (Row >= DBAdvGrid1->FixedRows()) SelectClick();
    };
    connect(ButtonSelect, &QPushButton::clicked, this, [this] { SelectClick(); });
    connect(ButtonNewGuest, &QPushButton::clicked, this, [this] { NewGuestClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

TGuestSearchForm::~TGuestSearchForm() { DBAdvGrid1->SetDataSource(nullptr); }

void TGuestSearchForm::Search(const QString& Text) {
    TSKNQuery& Found = *DATAForm->FindGuest;
    const std::string Statement = GuestSearchStatement(FListsBlocked, Text.isEmpty());
    // Typing on, only the guests the last search found are read again (unless the guests were
    // changed since: the whole table is read then).
    OpenNarrowingSearch(Found, Statement, FSearchedText, Text);
    FSearchedText = Text;
    Found.First();
    DBAdvGrid1->Reload();
}

QString TGuestSearchForm::ChosenGuestCode() const {
    return FieldText(*DATAForm->FindGuest, "GuestCode");
}

void TGuestSearchForm::FormShow() {
    // The search below reads the list again: the one a hidden window kept is not read first.
    DATAForm->FindGuest->Close();
    DATAForm->SetListShown(*DATAForm->FindGuest, true);
    {
        const QSignalBlocker Quiet(AdvEdit1);
        AdvEdit1->clear();
    }
    Search(QString());
    AdvEdit1->setFocus();
}

void TGuestSearchForm::FormClose(TCloseAction& Action) {
    TForm::FormClose(Action);
    if (DATAForm.Assigned()) DATAForm->SetListShown(*DATAForm->FindGuest, false);
}

void TGuestSearchForm::CancelClick() { Close(); }

// ---- The main window's search
// --------------------------------------------------------------------

TFindGuestForm::TFindGuestForm() : TGuestSearchForm("TFindGuestForm", "FindGuestForm", true) {}

void TFindGuestForm::SelectClick() {
    const QString Code = ChosenGuestCode();
    if (Code.isEmpty() || !MainWindowHost) return;
    // The room blocks' pseudo-guest has no stay or card a receptionist may open.
    if (Code == QLatin1String("BLOCKED")) {
        ShowMessage(Message(BlockedEntryMessage));
        return;
    }
    TMainWindowHost& Main = *MainWindowHost;
    switch (Main.ShownPage()) {
        case pgBookingSheet:
            OpenStayOfYear(Code, true);
            break;
        case pgCalendarView:
        case pgLayoutView:
            OpenStayOfYear(Code, false);
            break;
        case pgArrivals:
            OpenStayOfDay(Code, TStayDay::Arrival, Main.ArrivalsDay(), NoArrivalMessage);
            break;
        case pgDepartures:
            OpenStayOfDay(Code, TStayDay::Departure, Main.DeparturesDay(), NoDepartureMessage);
            break;
        case pgCustomers:
            OpenGuestCard(Code);
            break;
        default:
            break;
    }
}

void TFindGuestForm::OpenStayOfYear(const QString& GuestCode, bool MoveSheet) {
    // The first stay of the year by arrival: the one a receptionist sees first on the sheet.
    OpenSQL(Reservations(), GuestStayOfYearStatement(),
            {{"GuestCode", GuestCode},
             {"First", TSQLValue::Date(EncodeDate(SheetYear, 1, 1))},
             {"Last", TSQLValue::Date(EncodeDate(SheetYear, 12, 31))}});
    if (Reservations().IsEmpty()) {
        ShowMessage(Message(NoStayOfYearMessage) + QString::number(SheetYear));
        return;
    }
    const QString RoomNo = FieldText(Reservations(), "RoomNumber");
    const TDateTime Arrival = std::floor(Reservations().FieldByName("ArrivalDate")->AsDateTime());
    OpenFoundStay();
    if (!MoveSheet) return;
    TSKNQuery& Room = *DATAForm->SKNUniversal5;
    OpenSQL(Room, SearchedRoomStatement(), {{"RoomNo", RoomNo}});
    int32_t SortNo = 0;
    const bool Known =
        !Room.IsEmpty() && TryStrToInt(Room.FieldByName("SortNo")->AsString(), SortNo);
    Room.Close();
    if (!Known) return;
    MainWindowHost->SelectSheetNight(SortNo, Arrival);
}

void TFindGuestForm::OpenStayOfDay(const QString& GuestCode, TStayDay Which, double Day,
                                   int NotFoundMessage) {
    // A cancelled stay is never found: opened and saved, it would be billed again.
    const TSQLBindings Values = {{"GuestCode", GuestCode}, {"Day", TSQLValue::Date(Day)}};
    OpenSQL(Reservations(), GuestStayOnDayStatement(Which), Values);
    // The second part of a split stay begins that day.
    if (Reservations().IsEmpty()) OpenSQL(Reservations(), GuestSplitStayOnDayStatement(), Values);
    if (Reservations().IsEmpty()) {
        ShowMessage(Message(NotFoundMessage) + Q(DateToStr(Day)));
        return;
    }
    OpenFoundStay();
}

void TFindGuestForm::OpenGuestCard(const QString& GuestCode) {
    OpenSQL(*DATAForm->SKNQueryEDITCustomer, GuestCardStatement(), {{"GuestCode", GuestCode}});
    // Closed first: the card disables the main window, which the search gives back on closing.
    Close();
    NewGuestForm->ShowCard(MainWindowWidget());
}

void TFindGuestForm::OpenFoundStay() {
    const QString ID = FieldText(Reservations(), "ID");
    Close();
    // The dialog refuses a group member (its room line is the head's) with its message.
    if (NewReservation.Assigned())
        NewReservation->OpenReservation(MainWindowWidget(), ID, TNewReservation::DetailsPage);
}

void TFindGuestForm::NewGuestClick() {
    Close();
    DATAForm->RefreshQueries();
    if (!MainWindowHost) return;
    TMainWindowHost& Main = *MainWindowHost;
    const QString Code = Main.NextGuestCode();
    NewGuestForm->ShowNewGuest(Main.Window(), Code);
    if (NewReservation.Assigned() && NewReservation->isVisible()) GiveDialogGuestCode(Code);
}
