// The room-move, split and block windows over the current reservation record.

#include "app/frontdesk/room_move_windows.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/frontdesk/available_rooms.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/invoice_statements.h"
#include "app/hotel/stay_commands.h"
#include "app/hotel/stay_statements.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"

namespace {

// Each window here works on the current record of the data module's reservation query, reached
// through DATAForm, so the data module must exist before any of these helpers run.
TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }

QString Text(const char* Name) { return FieldText(Reservations(), Name); }

TDateTime DateField(const char* Name) { return FieldDay(Reservations(), Name); }

// Only a browsing record is put into edit; a record already in insert or edit, such as the block's
// appended row, keeps its state and its unposted values.
void EditStay() {
    if (Reservations().State() == TDataSetState::dsBrowse) Reservations().Edit();
}

// Drops the record's unposted changes, if any.
void DropEdits() {
    TSKNQuery& Stay = Reservations();
    // Cancelling only an open, non-browsing query makes this harmless after a successful Post or
    // on a closed query: nothing is dropped then.
    if (Stay.Active() && Stay.State() != TDataSetState::dsBrowse) Stay.Cancel();
}

// The Named helpers create each widget with the window as its Qt parent, so it is deleted with the
// window, and give it the object name it is known by.
QLabel* NamedLabel(QWidget* Parent, const char* Name, const char* Caption) {
    auto* Label = new QLabel(QString::fromUtf8(Caption), Parent);
    Label->setObjectName(QString::fromLatin1(Name));
    return Label;
}

QLineEdit* NamedEdit(QWidget* Parent, const char* Name, bool ReadOnly) {
    auto* Edit = new QLineEdit(Parent);
    Edit->setObjectName(QString::fromLatin1(Name));
    Edit->setReadOnly(ReadOnly);
    return Edit;
}

QPushButton* NamedButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* Button = new QPushButton(QString::fromUtf8(Caption), Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    return Button;
}

// Works for any widget type whose constructor takes the parent; the windows use it for
// TDatePicker, TDBDatePicker and TDBEdit.
template <class TPicker>
TPicker* NamedPicker(QWidget* Parent, const char* Name) {
    auto* Picker = new TPicker(Parent);
    Picker->setObjectName(QString::fromLatin1(Name));
    return Picker;
}

// Draws the current stay again and recounts the occupancy row, when the main window exists.
void RedrawStay() {
    // Without a main window the data is still written; only the redraw and the occupancy count are
    // skipped.
    if (!MainWindowHost) return;
    MainWindowHost->EditReservations_GDI_Plus();
    MainWindowHost->CalculateSheetOccLevels();
}

}  // namespace

// ---- The move --------------------------------------------------------------------------------

TChangeRoom::TChangeRoom() : TForm(ProgramWindowClass("TChangeRoom"), "ChangeRoom") {
    SetCaption("ChangeRoom");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    Edit3 = NamedEdit(this, "Edit3", true);
    Edit4 = NamedEdit(this, "Edit4", true);
    Edit1 = NamedEdit(this, "Edit1", true);
    Edit2 = NamedEdit(this, "Edit2", true);
    SpeedButton1 = NamedButton(this, "SpeedButton1", "▼");
    BitBtn1 = NamedButton(this, "BitBtn1", "Change Room");
    auto* Layout = new QGridLayout(this);
    Layout->addWidget(NamedLabel(this, "Label1", "From Room"), 0, 0);
    Layout->addWidget(Edit3, 0, 1);
    Layout->addWidget(Edit4, 0, 2);
    Layout->addWidget(NamedLabel(this, "Label2", "To Room"), 1, 0);
    Layout->addWidget(Edit1, 1, 1);
    Layout->addWidget(Edit2, 1, 2);
    Layout->addWidget(SpeedButton1, 1, 3);
    // The button spans the two right-hand columns of the third row, under the description and the
    // "▼" button.
    Layout->addWidget(BitBtn1, 2, 2, 1, 2, Qt::AlignRight);
    // The window is the context of both connections, so they end when it is destroyed.
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

// "To Room" is cleared on every show, so a room picked for an earlier stay is never moved into by
// this one.
void TChangeRoom::ShowMove(QWidget* Caller) {
    Edit3->setText(Text("RoomNumber"));
    Edit4->setText(Text("RoomDescription"));
    Edit1->clear();
    Edit2->clear();
    ShowFor(Caller);
}

void TChangeRoom::SpeedButton1Click() {
    // A split stay moves its first part only.
    const TDateTime Until =
        Text("Splitted") == "True" ? DateField("SplittedFrom") : DateField("DepartureDate");
    // This window is passed as the caller, so the room chosen in the search is returned to this
    // window.
    AvailableRooms->ShowAvailableRooms(this, DateField("ArrivalDate"), Until);
}

// Close and the query refresh run only after MoveStay returns; when it throws, the window stays
// open for another try.
void TChangeRoom::BitBtn1Click() {
    if (Edit1->text().isEmpty()) {
        ShowMessage(Message(1));
        return;
    }
    MoveStay(Edit1->text(), Edit2->text());
    Close();
    DATAForm->RefreshQueries();
}

// Every old value is read before the transaction, because afterwards the record holds the new room
// and the query is reopened, while the sheet still has to be cleared at the old room and dates.
void TChangeRoom::MoveStay(const QString& RoomNo, const QString& Description) {
    TSKNQuery& Stay = Reservations();
    const QString ID = Text("ID");
    const QString OldRoom = Text("RoomNumber");
    const QString OldRoomID = Text("RoomID");
    const TDateTime Arrival = DateField("ArrivalDate");
    const TDateTime Departure = DateField("DepartureDate");
    const bool WasSplit = Text("Splitted") == "True";
    const QString SecondRoomID = Text("SplittedTo");
    // SplitFrom stays 0 for an unsplit stay and is read only when WasSplit is true.
    const TDateTime SplitFrom = WasSplit ? DateField("SplittedFrom") : 0;
    const bool InGroup = !Text("GroupID").isEmpty();
    // A stay counts as a group head only if it has no GroupID and IsGroup is "True"; a member or
    // head gets no rebuilt invoice below.
    const bool GroupHead = !InGroup && Text("IsGroup") == "True";

    TSKNQuery& Room = *DATAForm->SKNUniversal;
    // The new room's ID is found by its number on the shared SKNUniversal query, which is closed
    // again at once so the next user of that query starts with it closed.
    OpenSQL(Room, RoomByNumberStatement(), {{"RoomNo", RoomNo}});
    const QString NewRoomID = FieldText(Room, "ID");
    Room.Close();

    try {
        DATAForm->Transaction([&] {
            // Every stay's lines name its new room, whether or not they are priced again.
            MoveRoomLines(*DATAForm->SKNUniversal5, Text("ID"), Text("GroupID"), Text("GuestCode"),
                          OldRoom, RoomNo, OnInvoiceLinesUpdated);
            EditStay();
            SetFieldText(*Stay.FieldByName("RoomNumber"), S(RoomNo));
            SetFieldText(*Stay.FieldByName("RoomDescription"), S(Description));
            SetFieldText(*Stay.FieldByName("RoomID"), S(NewRoomID));
            // Moved into its own second room, the split stay is one stay again.
            if (WasSplit && NewRoomID == SecondRoomID) MarkStayWhole(Stay);
            // The invoice of a single stay is rebuilt inside the transaction before the Post, and
            // only when the reservation dialog exists.
            if (!InGroup && !GroupHead && NewReservation.Assigned())
                NewReservation->CreateUpdateInvOfRecord();
            Stay.Post();
        });
    } catch (...) {
        DropEdits();
        throw;
    }
    // The stay no longer matches the statement that found it by its old room.
    OpenSQL(Stay, MovedStayStatement(), {{"ID", StayNumber(ID)}});
    // An unsplit stay is cleared in its old room from arrival to departure. A split stay, say
    // arrival day 1, split day 4, departure day 7, is cleared in the old room from day 1 to 4 and
    // in the second room from day 4 to 7.
    ClearStayCellOnSheet(OldRoomID, Arrival, WasSplit ? SplitFrom : Departure);
    if (WasSplit) ClearStayCellOnSheet(SecondRoomID, SplitFrom, Departure);
    RedrawStay();
}

// ---- The split -------------------------------------------------------------------------------

TSplittRoom::TSplittRoom() : TForm(ProgramWindowClass("TSplittRoom"), "SplittRoom") {
    SetCaption("Split Reservation");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    Edit3 = NamedEdit(this, "Edit3", true);
    Edit4 = NamedEdit(this, "Edit4", true);
    DateTimePicker2 = NamedPicker<TDatePicker>(this, "DateTimePicker2");
    DateTimePicker3 = NamedPicker<TDatePicker>(this, "DateTimePicker3");
    // Arrival and departure are shown for reference only; the split date is the one picker the
    // user sets.
    DateTimePicker2->setReadOnly(true);
    DateTimePicker3->setReadOnly(true);
    DateTimePicker1 = NamedPicker<TDatePicker>(this, "DateTimePicker1");
    Edit1 = NamedEdit(this, "Edit1", true);
    Edit2 = NamedEdit(this, "Edit2", true);
    SpeedButton1 = NamedButton(this, "SpeedButton1", "▼");
    BitBtn1 = NamedButton(this, "BitBtn1", "Splitt Room");
    auto* Layout = new QGridLayout(this);
    Layout->addWidget(NamedLabel(this, "Label1", "Room"), 0, 0);
    Layout->addWidget(Edit3, 0, 1);
    Layout->addWidget(Edit4, 0, 2);
    Layout->addWidget(NamedLabel(this, "Label2", "Arrival"), 1, 0);
    Layout->addWidget(DateTimePicker2, 1, 1);
    Layout->addWidget(NamedLabel(this, "Label3", "Departure"), 2, 0);
    Layout->addWidget(DateTimePicker3, 2, 1);
    Layout->addWidget(NamedLabel(this, "Label4", "Split Date"), 3, 0);
    Layout->addWidget(DateTimePicker1, 3, 1);
    Layout->addWidget(NamedLabel(this, "Label5", "New Room"), 4, 0);
    Layout->addWidget(Edit1, 4, 1);
    Layout->addWidget(SpeedButton1, 4, 2, Qt::AlignLeft);
    // The hidden Edit2 holds the second room's ID. The split writes it into SplittedTo.
    Edit2->hide();
    Layout->addWidget(BitBtn1, 5, 2, Qt::AlignRight);
    DateTimePicker1->OnChange = [this] { DateTimePicker1Change(); };
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void TSplittRoom::ShowSplit(QWidget* Caller) {
    // Arrival and departure are kept for the window's lifetime, so the date check and the search
    // use the values read at show time even if the record changes later.
    FArrival = DateField("ArrivalDate");
    FDeparture = DateField("DepartureDate");
    Edit3->setText(Text("RoomNumber"));
    Edit4->setText(Text("RoomDescription"));
    DateTimePicker2->SetDate(FArrival);
    DateTimePicker3->SetDate(FDeparture);
    // FResetting suppresses DateTimePicker1Change while the default date is set, so showing the
    // window raises no message and clears no room.
    FResetting = true;
    DateTimePicker1->SetDate(FArrival + 1);
    FResetting = false;
    Edit1->clear();
    Edit2->clear();
    ShowFor(Caller);
}

// A changed date drops the room picked for the previous period, so a new search is needed. Days
// are whole: with arrival day 10 and departure day 13, days 11 and 12 are accepted, while 10 or 13
// is refused and reset to 11. A one-night stay has no inner day, so every date is refused. The
// reset then runs under FResetting and does not call this method again.
void TSplittRoom::DateTimePicker1Change() {
    if (FResetting) return;
    Edit1->clear();
    const TDateTime Day = std::floor(DateTimePicker1->Date());
    if (Day > FArrival && Day < FDeparture) return;
    ShowMessage(QStringLiteral("Date is outside the Reservation Date"));
    FResetting = true;
    DateTimePicker1->SetDate(FArrival + 1);
    FResetting = false;
}

void TSplittRoom::SpeedButton1Click() {
    AvailableRooms->ShowAvailableRooms(this, std::floor(DateTimePicker1->Date()), FDeparture);
}

void TSplittRoom::BitBtn1Click() {
    if (Edit1->text().isEmpty()) {
        ShowMessage(QStringLiteral("Please fill all field"));
        return;
    }
    TSKNQuery& Stay = Reservations();
    // Room and departure are read before the Post, because the sheet cell is cleared at the stay's
    // original room and full period.
    const QString RoomID = Text("RoomID");
    const TDateTime Departure = DateField("DepartureDate");
    try {
        EditStay();
        Stay.FieldByName("Splitted")->SetAsString("True");
        Stay.FieldByName("SplittedFrom")->SetAsDateTime(std::floor(DateTimePicker1->Date()));
        SetFieldText(*Stay.FieldByName("SplittedTo"), S(Edit2->text()));
        Stay.Post();
    } catch (...) {
        DropEdits();
        throw;
    }
    Close();
    // The whole stay is cleared in its original room from arrival to departure before RedrawStay
    // draws it again.
    ClearStayCellOnSheet(RoomID, FArrival, Departure);
    RedrawStay();
}

// ---- The block -------------------------------------------------------------------------------

TBlockedRoom::TBlockedRoom() : TForm(ProgramWindowClass("TBlockedRoom"), "BlockedRoom") {
    SetCaption("Block Room");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    DBDatePicker1 = NamedPicker<TDBDatePicker>(this, "DBDatePicker1");
    DBDatePicker2 = NamedPicker<TDBDatePicker>(this, "DBDatePicker2");
    DBEdit1 = NamedPicker<TDBEdit>(this, "DBEdit1");
    DBEdit2 = NamedPicker<TDBEdit>(this, "DBEdit2");
    DBEdit1->setReadOnly(true);
    DBEdit2->setReadOnly(true);
    SpeedButton1 = NamedButton(this, "SpeedButton1", "▼");
    BitBtn1 = NamedButton(this, "BitBtn1", "OK");
    auto* Layout = new QGridLayout(this);
    Layout->addWidget(NamedLabel(this, "Label1", "From Date"), 0, 0);
    Layout->addWidget(DBDatePicker1, 0, 1);
    Layout->addWidget(NamedLabel(this, "Label2", "To Date"), 1, 0);
    Layout->addWidget(DBDatePicker2, 1, 1);
    Layout->addWidget(NamedLabel(this, "Label3", "Room"), 2, 0);
    Layout->addWidget(DBEdit1, 2, 1);
    Layout->addWidget(DBEdit2, 2, 2);
    Layout->addWidget(SpeedButton1, 2, 3);
    Layout->addWidget(BitBtn1, 3, 2, 1, 2, Qt::AlignRight);
    // The date pickers and edits are bound to the reservation source only when the data module
    // exists when the window is built; otherwise they stay unbound.
    if (DATAForm.Assigned()) {
        TDataSource* Source = DATAForm->DataSourceReservations;
        DBDatePicker1->SetDataSource(Source);
        DBDatePicker1->SetDataField("ArrivalDate");
        DBDatePicker2->SetDataSource(Source);
        DBDatePicker2->SetDataField("DepartureDate");
        DBEdit1->SetDataSource(Source);
        DBEdit1->SetDataField("RoomNumber");
        DBEdit2->SetDataSource(Source);
        DBEdit2->SetDataField("RoomDescription");
    }
    DBDatePicker1->OnDateChange = [this] { FromDateChange(); };
    DBDatePicker2->OnDateChange = [this] { ToDateChange(); };
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

// The reservation query is reopened on all stays and a new record is appended, so it no longer
// stands on the record it showed before. Example: From at any time of day 5 gives arrival day 5
// and departure day 6. The record stays in insert until OK posts it or closing the window cancels
// it.
void TBlockedRoom::ShowBlock(QWidget* Caller, TDateTime From) {
    TSKNQuery& Block = Reservations();
    OpenSQL(Block, AllStaysStatement());
    Block.Append();
    Block.FieldByName("ArrivalDate")->SetAsDateTime(std::floor(From));
    Block.FieldByName("DepartureDate")->SetAsDateTime(std::floor(From) + 1);
    ShowFor(Caller);
}

// In browse there is nothing to clear, so a posted record is never changed. While the record is
// being inserted or edited, a room found for the old dates is cleared.
void TBlockedRoom::EmptyRoom() {
    TSKNQuery& Block = Reservations();
    if (Block.State() == TDataSetState::dsBrowse) return;
    Block.FieldByName("RoomNumber")->Clear();
    Block.FieldByName("RoomDescription")->Clear();
}

// FAdjusting stops the departure write below from re-entering through the bound picker's
// ToDateChange. Moving the arrival to day 8 with departure day 7 pushes departure to day 9, one
// night after the arrival.
void TBlockedRoom::FromDateChange() {
    if (FAdjusting) return;
    FAdjusting = true;
    EmptyRoom();
    const TDateTime From = DateField("ArrivalDate");
    if (DateField("DepartureDate") <= From)
        Reservations().FieldByName("DepartureDate")->SetAsDateTime(From + 1);
    FAdjusting = false;
}

// The same rule holds from the other side. A departure set on or before the arrival is pushed back
// to the day after the arrival, so the arrival never moves.
void TBlockedRoom::ToDateChange() {
    if (FAdjusting) return;
    FAdjusting = true;
    EmptyRoom();
    const TDateTime From = DateField("ArrivalDate");
    if (From >= DateField("DepartureDate"))
        Reservations().FieldByName("DepartureDate")->SetAsDateTime(From + 1);
    FAdjusting = false;
}

void TBlockedRoom::SpeedButton1Click() {
    AvailableRooms->ShowAvailableRooms(this, DateField("ArrivalDate"), DateField("DepartureDate"));
}

void TBlockedRoom::BitBtn1Click() {
    TSKNQuery& Block = Reservations();
    const QString RoomNo = Text("RoomNumber");
    TSKNQuery& Room = *DATAForm->SKNUniversal;
    OpenSQL(Room, RoomByNumberStatement(), {{"RoomNo", RoomNo}});
    // An empty room number, or a number with no room, writes nothing. The record stays in insert,
    // so the user can pick a room and press OK again.
    if (Room.IsEmpty() || RoomNo.isEmpty()) {
        Room.Close();
        ShowMessage(Message(1));
        return;
    }
    const QString RoomID = FieldText(Room, "ID");
    Room.Close();
    // Nights is the whole-day difference: arrival day 10 and departure day 13 give 3, stored as
    // text in NoNights.
    const int Nights = static_cast<int>(DateField("DepartureDate") - DateField("ArrivalDate"));
    try {
        SetFieldText(*Block.FieldByName("RoomID"), S(RoomID));
        Block.FieldByName("Blocked")->SetAsString("True");
        SetFieldText(*Block.FieldByName("BlockedUser"), S(CurrentUser));
        Block.FieldByName("BlockedDate")->SetAsDateTime(Date());
        Block.FieldByName("BlockedTime")->SetAsString(TimeToStr(Time()));
        Block.FieldByName("NoNights")->SetAsString(std::to_string(Nights));
        Block.FieldByName("GuestCode")->SetAsString("BLOCKED");
        Block.Post();
    } catch (...) {
        DropEdits();
        throw;
    }
    Close();
    RedrawStay();
}

void TBlockedRoom::FormClose(TCloseAction& Action) {
    (void)Action;
    // After a successful OK the record is already posted and in browse, so this drops nothing;
    // otherwise it cancels the appended block.
    DropEdits();
}
