// The service window: test-data generators, the calendar resets, the restart and the console.

#include "app/backoffice/service_form.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/backoffice/user_rights.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/maintenance_statements.h"
#include "app/hotel/yes_no.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/data_link.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/os/os_env.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress_windows.h"

namespace {

// A whole number drawn uniformly from Low .. High, both ends included.
int RandomBetween(int Low, int High) {
    // Random(n) is given the width of the range. For example, RandomBetween(1, 5) passes 5 and
    // adds 1 to the draw, which gives 1 to 5.
    return Low + static_cast<int>(OSEnvironment().Random(static_cast<uint32_t>(High - Low + 1)));
}

QPushButton* NamedButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* Button = new QPushButton(QString::fromUtf8(Caption), Parent);
    Button->setObjectName(QString::fromUtf8(Name));
    return Button;
}

// Indexed with RandomBetween(0, 5) in RandomGuestsClick, so the array must keep exactly six
// entries.
const std::array<const char*, 6> GuestCountries{"Greece", "Italy",   "Skopje",
                                                "Norway", "Austria", "France"};

// The test stays' travel agents (numbers 1 to 5) and guarantees (1 to 6) with their colours.
const std::array<const char*, 5> SampleTravelAgents{"Booking.com", "Expedia", "Hotels.com", "Agoda",
                                                    "Aegean Holidays"};
struct TSampleGuarantee {
    const char* Name;
    const char* Color;
};
// Indexed by Guarantee - 1 with Guarantee drawn from 1 to 6; the same number is stored as the
// stay's GuaranteeID, and the colour text is copied unchanged into the stay.
const std::array<TSampleGuarantee, 6> SampleGuarantees{{{"Non Refundable", "$00FF8000"},
                                                        {"Prepayment", "$00FFFF80"},
                                                        {"Can Cancel", "clred"},
                                                        {"Repeat Guest", "$00C080FF"},
                                                        {"VISA Guarantee", "clSilver"},
                                                        {"Member Guest", "clLime"}}};

}  // namespace

TServiceForm::TServiceForm() : TForm(ProgramWindowClass("TServiceForm"), "ServiceForm") {
    SetCaption("Service Form");
    SetStayOnTop(true);
    resize(900, 600);
    // The default starter; it returns whether the detached start succeeded, and tests assign their
    // own function.
    StartDetached = [](const QString& Program) { return QProcess::startDetached(Program, {}); };

    WarningLabel = new QLabel("BE CAREFUL USING THIS FORM!!! THANKS", this);
    WarningLabel->setObjectName("WarningLabel");
    Edit1 = new QLineEdit("50", this);
    Edit1->setObjectName("Edit1");
    RandomGuestsButton = NamedButton(this, "RandomGuestsButton", "Random Guest's");
    RandomRoomsButton = NamedButton(this, "RandomRoomsButton", "Random Rooms");
    RandomReservationsButton = NamedButton(this, "RandomReservationsButton", "Random Reservations");
    ClearDailyRatesButton =
        NamedButton(this, "ClearDailyRatesButton", "Clear and Set Room Daily Price");
    ClearOccupancyButton =
        NamedButton(this, "ClearOccupancyButton", "Clear And Set Occupancy Years");
    RestartButton = NamedButton(this, "RestartButton", "RESTART");
    SQLButton = NamedButton(this, "SQLButton", "SQL");

    GroupBox1 = new QGroupBox("SQL", this);
    GroupBox1->setObjectName("GroupBox1");
    ListBox1 = new QListWidget(GroupBox1);
    ListBox1->setObjectName("ListBox1");
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName("Memo1");
    ExecuteButton = NamedButton(GroupBox1, "ExecuteButton", "Execute");
    DBGrid1 = new TDBGrid(GroupBox1);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->SetEditable(true);
    DBNavigator1 = new TDBNavigator(this);
    DBNavigator1->setObjectName("DBNavigator1");

    // The console owns this query, apart from DATAForm's shared queries; a live result lets the
    // editable grid and the navigator change rows.
    SKNQuery1 = std::make_unique<TSKNQuery>(nullptr);
    SKNQuery1->SetName("SKNQuery1");
    SKNQuery1->SetRequestLive(true);
    // The data source has no Qt parent, so the destructor deletes it.
    DataSource1 = new TDataSource(nullptr);
    DataSource1->SetDataSet(SKNQuery1.get());
    DBGrid1->SetDataSource(DataSource1);
    DBNavigator1->SetDataSource(DataSource1);

    auto* Tools = new QGridLayout;
    Tools->addWidget(WarningLabel, 0, 0, 1, 4);
    Tools->addWidget(Edit1, 1, 0);
    Tools->addWidget(RandomGuestsButton, 1, 1);
    Tools->addWidget(RandomRoomsButton, 1, 2);
    Tools->addWidget(RandomReservationsButton, 1, 3);
    Tools->addWidget(ClearDailyRatesButton, 2, 1);
    Tools->addWidget(ClearOccupancyButton, 2, 2);
    Tools->addWidget(RestartButton, 2, 3);
    Tools->addWidget(SQLButton, 2, 0);
    auto* Console = new QGridLayout(GroupBox1);
    Console->addWidget(ListBox1, 0, 0, 3, 1);
    Console->addWidget(Memo1, 0, 1);
    Console->addWidget(ExecuteButton, 1, 1);
    Console->addWidget(DBGrid1, 2, 1);
    Console->setColumnStretch(1, 3);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Tools);
    Layout->addWidget(GroupBox1, 1);
    Layout->addWidget(DBNavigator1);
    // The console stays hidden until an allowed SQL click shows it; FormClose hides it again.
    GroupBox1->hide();
    DBNavigator1->hide();

    connect(RandomGuestsButton, &QPushButton::clicked, this, [this] { RandomGuestsClick(); });
    connect(RandomRoomsButton, &QPushButton::clicked, this, [this] { RandomRoomsClick(); });
    connect(RandomReservationsButton, &QPushButton::clicked, this,
            [this] { RandomReservationsClick(); });
    connect(ClearDailyRatesButton, &QPushButton::clicked, this,
            [this] { ClearAndSetRoomDailyPriceClick(); });
    connect(ClearOccupancyButton, &QPushButton::clicked, this,
            [this] { ClearAndSetOccupancyYearsClick(); });
    connect(RestartButton, &QPushButton::clicked, this, [this] { RestartClick(); });
    connect(SQLButton, &QPushButton::clicked, this, [this] { SQLClick(); });
    connect(ExecuteButton, &QPushButton::clicked, this, [this] { ExecuteClick(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
}

TServiceForm::~TServiceForm() {
    // The grid and the navigator are detached before the query closes and the source is deleted,
    // so neither keeps a pointer to a deleted source; the unique_ptr frees the query after this
    // body.
    DBGrid1->SetDataSource(nullptr);
    DBNavigator1->SetDataSource(nullptr);
    SKNQuery1->Close();
    delete DataSource1;
}

void TServiceForm::ShowWith(TAccess Access) {
    FAccess = Access;
    // The console's database name is copied each time the window is shown, so it follows
    // DATAForm's current database.
    SKNQuery1->SetDatabaseName(DATAForm->SKNDatabase1->DatabaseName());
    Show();
}

bool TServiceForm::Allowed() const {
    // Every tool asks the purge right when the window came from the database manager: the
    // console can delete any row, as a purge does.
    return FAccess == TAccess::ServiceCode || TUserRights::checkuser(TRight::urPurgeDatabase);
}

void TServiceForm::FormClose(TCloseAction& Action) {
    (void)Action;
    SKNQuery1->Close();
    GroupBox1->hide();
}

// StrToInt converts Edit1's text; for example, "50" gives 50.
int TServiceForm::NumberInBox() const { return StrToInt(S(Edit1->text())); }

// ---- The generators ----

void TServiceForm::RandomGuestsClick() {
    if (!Allowed()) return;
    TMainWindowHost& Main = *MainWindowHost;
    TSKNQuery& Query = *DATAForm->SKNUniversal;
    // The progress maximum is 20, while the loop sets positions 2 to 20, one per guest.
    TProgressShown Progress("Inserting Random Customers...", 20);
    for (int n = 2; n <= 20; ++n) {
        // Each guest takes a fresh code from the main window host.
        const QString Code = Main.NextGuestCode();
        const QString Country = GuestCountries[static_cast<size_t>(RandomBetween(0, 5))];
        // The card number joins four unpadded groups with spaces. The first group is 4000 to 5499
        // and the others are 0 to 9998, for example "4321 17 905 8000".
        const int First = RandomBetween(4000, 5499);
        const int Second = RandomBetween(0, 9998);
        const int Third = RandomBetween(0, 9998);
        const int Fourth = RandomBetween(0, 9998);
        const QString Card =
            QStringLiteral("%1 %2 %3 %4").arg(First).arg(Second).arg(Third).arg(Fourth);
        // The expiry is month/year without padding, for example "7/21".
        const QString Expiry =
            QStringLiteral("%1/%2").arg(RandomBetween(1, 11)).arg(RandomBetween(17, 24));
        AddSampleGuest(Query,
                       {QStringLiteral("TestName%1").arg(n), QStringLiteral("TestSurname%1").arg(n),
                        Country, Card, Expiry, Code});
        Progress.SetPosition(n);
    }
    Progress.SetMaximum(100);
}

void TServiceForm::RandomRoomsClick() {
    if (!Allowed()) return;
    // Reads the count before any row is written, so a box that is not a number stops the tool at
    // once.
    const int Count = NumberInBox();
    TSKNQuery& Query = *DATAForm->SKNUniversal;
    TProgressShown Progress("Random Reservations...", Count);
    for (int i = 1; i <= Count; ++i) {
        AddSampleRoom(Query, i);
        Progress.SetPosition(i);
    }
}

void TServiceForm::RandomReservationsClick() {
    if (!Allowed()) return;
    const int Count = NumberInBox();
    TDATAForm& Data = *DATAForm;
    TSKNQuery& Rooms = *Data.SKNUniversal;
    // A scratch query: the shared query over the stays keeps its SELECT, which a refresh runs
    // again.
    TSKNQuery& Stays = *Data.SKNUniversal2;
    TProgressShown Progress("Inserting Random Reservations...", 30);
    // Round 1 covers 1 to 6 May of SheetYear. Each round moves both dates by 5 days, so the next
    // stay arrives on the previous departure day. Round 30 arrives on 23 September.
    TDateTime Arrival = EncodeDate(SheetYear, 5, 1);
    TDateTime Departure = Arrival + 5;
    for (int Round = 1; Round <= 30; ++Round) {
        // Each round writes Count stays, so the box value 50 gives 1500 stays in all.
        for (int k = 1; k <= Count; ++k) {
            // A sort number no room has gives a stay without a room.
            QString Description, RoomNo;
            if (const std::optional<TSampleRoom> Room = RoomOfSortNumber(Rooms, k)) {
                Description = Room->Description;
                RoomNo = Room->RoomNo;
            }
            const int Agent = RandomBetween(1, 5);
            const int Guarantee = RandomBetween(1, 6);
            const TSampleGuarantee& Sample = SampleGuarantees[static_cast<size_t>(Guarantee - 1)];
            // The guest code is "0000" followed by 10 to 19, for example "000013".
            const QString GuestCode = QStringLiteral("0000%1").arg(RandomBetween(10, 19));
            const QString Source = QString::number(RandomBetween(1, 2));
            const QString Rate = QString::number(RandomBetween(10, 104));
            TSampleStay Stay;
            Stay.GuestCode = GuestCode;
            Stay.Arrival = Arrival;
            Stay.Departure = Departure;
            Stay.SourceID = Source;
            Stay.Guarantee = Sample.Name;
            Stay.GuaranteeID = QString::number(Guarantee);
            Stay.TravelAgent = SampleTravelAgents[static_cast<size_t>(Agent - 1)];
            Stay.TravelAgentID = QString::number(Agent);
            Stay.RoomID = k;
            Stay.RoomNumber = RoomNo;
            Stay.Rate = Rate;
            Stay.RoomDescription = Description;
            // The booking date and time are the moment of generation; the time is stored as text.
            Stay.BookedIn = Date();
            Stay.BookedInTime = Q(TimeToStr(Time()));
            Stay.Color = Sample.Color;
            AddSampleStay(Stays, Stay);
        }
        Arrival += 5;
        Departure += 5;
        Progress.SetPosition(Round);
    }
}

// ---- The calendar tables ----

void TServiceForm::ResetCalendarTable(const char* Table) {
    TDATAForm& Data = *DATAForm;
    // A scratch query: the shared query over the daily rates keeps its own text.
    TSKNQuery& Query = *Data.SKNUniversal;
    const std::string Name(Table);
    // The progress maximum is 2050 - 2010 = 40, and the position is the years since 2010.
    TProgressShown Progress("Please Wait...", LastCalendarYear() - FirstCalendarYear());
    // One transaction: a failure on any day leaves the table as it was, rates included.
    ::ResetCalendarTable(*Data.SKNDatabase1, Query, Name, EncodeDate(FirstCalendarYear(), 1, 1),
                         EncodeDate(LastCalendarYear(), 12, 31), [&](int Row, TDateTime Day) {
                             if (OnResetRowWritten) OnResetRowWritten(Row);
                             int Year = 0, Month = 0, DayOfMonth = 0;
                             DecodeDate(Day, Year, Month, DayOfMonth);
                             // For example, a row for 15 March 2030 sets the position to 20.
                             Progress.SetPosition(Year - FirstCalendarYear());
                         });
    // The shared query over the table shows the new rows.
    TSKNQuery& Shared =
        Name == "Settings_DailyRoomRates" ? *Data.SKNDailyRates : *Data.SKNOccupancy;
    // Only an open query needs a refresh; an inactive one reads the new rows when it next opens.
    if (Shared.Active()) Shared.Refresh();
}

bool TServiceForm::ConfirmReset(const char* Table, const QString& Contents) {
    const bool HasRows = TableHasRows(*DATAForm->SKNUniversal, Table);
    // An empty table loses nothing, so the reset goes on without asking.
    if (!HasRows) return true;
    // The first arg fills %1 with the table and %2 with the contents; the two years then fill %3
    // and %4.
    const QString Question = QStringLiteral(
                                 "This deletes every row of %1 (%2) and writes empty rows for "
                                 "%3 to %4. Continue?")
                                 .arg(QString::fromLatin1(Table), Contents)
                                 .arg(FirstCalendarYear())
                                 .arg(LastCalendarYear());
    return MessageDlg(Question, TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
}

void TServiceForm::ResetDailyRoomRates() { ResetCalendarTable("Settings_DailyRoomRates"); }

void TServiceForm::ResetDailyOccupancy() { ResetCalendarTable("Report_DailyOccupancy"); }

void TServiceForm::ClearAndSetRoomDailyPriceClick() {
    // Allowed is checked first, so a user without the right is never asked the question.
    if (!Allowed() || !ConfirmReset("Settings_DailyRoomRates", "all daily rates")) return;
    ResetDailyRoomRates();
}

void TServiceForm::ClearAndSetOccupancyYearsClick() {
    if (!Allowed() || !ConfirmReset("Report_DailyOccupancy", "all occupancy counts")) return;
    ResetDailyOccupancy();
}

// ---- "RESTART" ----

void RestartProgram(const std::function<bool(const QString& Program)>& StartDetached) {
    // The new run must find no running program, or it would only bring this one forward.
    if (MainWindowHost) MainWindowHost->ReleaseSingleInstance();
    // On Linux, the target of /proc/self/exe is the path of the running executable.
    const QString Program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // The start result is not checked: this run quits whether or not the new one started.
    if (StartDetached) StartDetached(Program);
    QCoreApplication::quit();
}

void TServiceForm::RestartClick() {
    if (!Allowed()) return;
    RestartProgram(StartDetached);
}

// ---- The SQL console ----

void TServiceForm::SQLClick() {
    if (!Allowed()) return;
    // The table names are read again on each click, so the list follows the current database.
    TStringList Tables;
    DATAForm->SKNDatabase1->GetTablesList(Tables);
    ListBox1->clear();
    for (int i = 0; i < Tables.Count(); ++i) ListBox1->addItem(Q(Tables.Strings(i)));
    GroupBox1->show();
    DBNavigator1->show();
}

void TServiceForm::ListBox1DblClick() {
    const QListWidgetItem* Item = ListBox1->currentItem();
    // A double click with no current item does nothing.
    if (!Item) return;
    // The memo gets the statement that TableRowsStatement builds for the chosen table; Execute
    // then checks Allowed again.
    Memo1->setPlainText(Q(TableRowsStatement(S(Item->text()))));
    ExecuteClick();
}

void TServiceForm::ExecuteClick() {
    if (!Allowed()) return;
    const QString Statement = Memo1->toPlainText();
    // The log keeps every statement the console ran, whether or not it succeeded.
    if (MainWindowHost) MainWindowHost->AddUserLog(QStringLiteral("SQL Console"), Statement);
    TSKNQuery& Query = *SKNQuery1;
    try {
        // The query is closed before its database name and SQL are replaced, then opened on
        // DATAForm's current database.
        Query.Close();
        Query.SetDatabaseName(DATAForm->SKNDatabase1->DatabaseName());
        TStringList Lines;
        Lines.SetText(S(Statement));
        Query.SetSQL(Lines);
        Query.Open();
        std::vector<TDBGridColumn> Columns;
        // A narrow first column with no field name comes first; then each result field gets one
        // column, 100 wide and titled with its field name, in result order.
        Columns.push_back({"", "", 15});
        for (int i = 0; i < Query.FieldCount(); ++i) {
            TDBGridColumn Column;
            Column.FieldName = Query.Fields()[i]->FieldName();
            Column.Title = Q(Column.FieldName);
            Column.Width = 100;
            Columns.push_back(Column);
        }
        DBGrid1->SetColumns(std::move(Columns));
    } catch (const std::exception& Error) {
        // Closing the query leaves the grid empty instead of showing a half-opened result;
        // ExceptionDisplayText formats the message shown.
        Query.Close();
        ShowMessage(Q(ExceptionDisplayText(Error)));
    }
}
