// The service window: the generators of test data, the rights its tools ask, the restart and
// the SQL console, and the resets of the two one-row-per-day tables.

#include "app/backoffice/service_form.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include "app/hotel/hotel_state.h"
#include "app/shell/log_window.h"
#include "app/shell/single_instance.h"
#include "engine/components/database.h"
#include "platform/os/exception.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/progress_windows.h"
#include "tests/app/shell/program_test_support.h"

namespace {

// A calendar clock on the test's day whose random numbers come from a fixed list, round and
// round: each draw answers the next number, brought into the range asked.
class TFixedRandomEnvironment : public TOSVirtualClockEnvironment {
public:
    uint32_t Random(uint32_t Range) override {
        const uint32_t Value = Numbers[Next++ % Numbers.size()];
        return Range == 0 ? 0 : Value % Range;
    }
    std::vector<uint32_t> Numbers{3, 141, 59, 26, 5358, 97, 9323, 84, 626, 43};
    size_t Next = 0;
};

class TServiceFormTest : public TStartedProgramTest {
protected:
    void SetUp() override {
        StartAndShow();
        Random.SetLocalDateTime(Today + 0.5);
        SetOSEnvironment(&Random);
        Window = &ServiceForm.Create();
    }
    ~TServiceFormTest() override {
        ServiceForm.Free();
        SetOSEnvironment(&Clock);
    }

    // Every right but "Allow Purge Database".
    static void WithoutRight20() {
        UserPermissions = QString(50, '1');
        UserPermissions[19] = '0';
    }
    void Run(const QString& Statement) {
        Window->Memo1->setPlainText(Statement);
        Window->ExecuteButton->click();
    }
    QStringList ConsoleLogRows() { return LogRows().filter(QRegularExpression("^SQL Console\\|")); }

    TFixedRandomEnvironment Random;
    TServiceForm* Window = nullptr;
};

TEST_F(TServiceFormTest, TheWindowStaysOnTopWithItsWarningAndNumberBox) {
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    EXPECT_EQ(Window->Caption(), "Service Form");
    EXPECT_TRUE(Window->StayOnTop());
    EXPECT_EQ(Window->WarningLabel->text(), "BE CAREFUL USING THIS FORM!!! THANKS");
    EXPECT_EQ(Window->Edit1->text(), "50");
    EXPECT_TRUE(Window->GroupBox1->isHidden());
    EXPECT_TRUE(Window->DBNavigator1->isHidden());
}

// "Random Guest's" adds 19 guests with the next codes; the numbers repeat with the random
// source, and no card security code is stored.
TEST_F(TServiceFormTest, RandomGuestsAddsNineteenGuestsWithNewCodesAndNoSecurityCode) {
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    const int Before = CountOf("GuestDetails");
    Main->GetGuestCode();
    const QString FirstCode = Main->NewGuestCode;
    Window->RandomGuestsButton->click();
    EXPECT_EQ(CountOf("GuestDetails"), Before + 19);
    EXPECT_EQ(CountOf("GuestDetails WHERE CCardCVV IS NOT NULL AND "
                      "FirstName LIKE 'TestName%'"),
              0);
    // The first guest: country 3 % 6 = "Norway", card 4000 + 141, 59, 26, 5358; expiry
    // 1 + 97 % 11 = 10 / 17 + 9323 % 8 = 20.
    EXPECT_EQ(Rows("SELECT GuestCode, FirstName, LastName, Country, CCardNumber, CCardExpiry "
                   "FROM GuestDetails WHERE FirstName = 'TestName2'"),
              TShownRows{FirstCode.toStdString() +
                         ",TestName2,TestSurname2,Norway,4141 59 26 5358,10/20"});
    EXPECT_EQ(CountOf("GuestDetails WHERE FirstName = 'TestName20'"), 1);
    // The shared progress window came and went, its bar back to 100.
    EXPECT_EQ(ProgressForm->Caption(), "Inserting Random Customers...");
    EXPECT_EQ(ProgressForm->ProgressBar1->maximum(), 100);
    EXPECT_TRUE(ProgressForm->isHidden());
}

TEST_F(TServiceFormTest, RandomRoomsWritesTheNumberInTheBoxOfRooms) {
    Sql("DELETE FROM Settings_Rooms");
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Window->Edit1->setText("3");
    Window->RandomRoomsButton->click();
    EXPECT_EQ(Rows("SELECT ID, RoomNo, SortNo, Description, DefaultTax, DefaultTaxCode, "
                   "RoomType, [Type] FROM Settings_Rooms ORDER BY ID"),
              (TShownRows{"1,501,1,SUPERIOR TRIPLE,13,A,QUAD,TYPE1",
                          "2,502,2,SUPERIOR TRIPLE,13,A,QUAD,TYPE1",
                          "3,503,3,SUPERIOR TRIPLE,13,A,QUAD,TYPE1"}));
}

TEST_F(TServiceFormTest, ANumberBoxWithoutAWholeNumberStopsTheGeneratorsWithAConversionError) {
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Window->Edit1->setText("5x");
    const int Before = CountOf("GuestReservations");
    EXPECT_THROW(Window->RandomReservationsClick(), EConvertError);
    EXPECT_THROW(Window->RandomRoomsClick(), EConvertError);
    EXPECT_EQ(CountOf("GuestReservations"), Before);
}

// More sort numbers than rooms: the missing ones give stays without a room; the guest codes
// lie between 000010 and 000019; thirty rounds of 5 nights from 1 May of the sheet's year.
TEST_F(TServiceFormTest, RandomReservationsBeyondTheRoomsGiveStaysWithoutARoom) {
    const int Rooms = CountOf("Settings_Rooms");
    Sql("DELETE FROM GuestReservations");
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Window->Edit1->setText(QString::number(Rooms + 2));
    Window->RandomReservationsButton->click();
    EXPECT_EQ(CountOf("GuestReservations"), 30 * (Rooms + 2));
    EXPECT_EQ(CountOf("GuestReservations WHERE RoomNumber IS NULL AND "
                      "RoomDescription IS NULL"),
              30 * 2);
    EXPECT_EQ(CountOf("GuestReservations WHERE GuestCode >= '000010' AND "
                      "GuestCode <= '000019'"),
              30 * (Rooms + 2));
    EXPECT_EQ(CountOf("GuestReservations WHERE ArrivalDate = :first AND "
                      "DepartureDate = :last",
                      {{"first", TSQLValue::Date(EncodeDate(SheetYear, 5, 1))},
                       {"last", TSQLValue::Date(EncodeDate(SheetYear, 5, 6))}}),
              Rooms + 2);
    EXPECT_EQ(CountOf("GuestReservations WHERE ArrivalDate = :last",
                      {{"last", TSQLValue::Date(EncodeDate(SheetYear, 5, 1) + 29 * 5)}}),
              Rooms + 2);
    // The first stay: agent 1 + 3 % 5, guarantee 1 + 141 % 6 = "Repeat Guest", guest
    // 10 + 59 % 10, source 1 + 26 % 2, rate 10 + 5358 % 95.
    EXPECT_EQ(Rows("SELECT TOP 1 GuestCode, SourceID, Gurantee, GuranteeID, CustomColor, "
                   "TravelAgent, TravelAgentID, RoomID, Rate, NoNights, RoomTaxCode, RoomTax, "
                   "EstimatedArrivaltime, CheckedIn, CheckedOut FROM GuestReservations ORDER BY "
                   "ID"),
              TShownRows{"000019,1,Repeat Guest,4,$00C080FF,Agoda,4,1,48,5,A,13,14:00:00,False,"
                         "False"});
}

// The generators write through scratch queries: the shared stays query refreshed afterwards
// runs no INSERT again.
TEST_F(TServiceFormTest, ARefreshAfterRandomReservationsWritesNothing) {
    Sql("DELETE FROM GuestReservations");
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Window->Edit1->setText("1");
    Window->RandomReservationsButton->click();
    ASSERT_EQ(CountOf("GuestReservations"), 30);
    Data->RefreshQueries();
    EXPECT_EQ(CountOf("GuestReservations"), 30);
}

TEST_F(TServiceFormTest, FromTheDatabaseManagerWithoutRight20NothingRuns) {
    WithoutRight20();
    Window->ShowWith(TServiceForm::TAccess::DatabaseManager);
    const int Guests = CountOf("GuestDetails");
    const int Rates = CountOf("Settings_DailyRoomRates");
    Window->RandomGuestsButton->click();
    Window->RandomRoomsButton->click();
    Window->RandomReservationsButton->click();
    Window->ClearDailyRatesButton->click();
    Window->ClearOccupancyButton->click();
    Window->SQLButton->click();
    Run("DELETE FROM Settings_Rooms");
    EXPECT_EQ(Messages(), QStringList(7, "You have no rights to access this page!"));
    EXPECT_EQ(CountOf("GuestDetails"), Guests);
    EXPECT_EQ(CountOf("Settings_DailyRoomRates"), Rates);
    EXPECT_GT(CountOf("Settings_Rooms"), 0);
    EXPECT_TRUE(Window->GroupBox1->isHidden());
    EXPECT_EQ(ConsoleLogRows(), QStringList{});
}

TEST_F(TServiceFormTest, ThroughTheServiceCodeTheConsoleRunsWithoutRight20) {
    WithoutRight20();
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Window->SQLButton->click();
    EXPECT_FALSE(Window->GroupBox1->isHidden());
    EXPECT_FALSE(Window->DBNavigator1->isHidden());
    Run("SELECT * FROM Settings_Rooms");
    EXPECT_TRUE(Window->SKNQuery1->Active());
    EXPECT_EQ(Messages(), QStringList{});
}

TEST_F(TServiceFormTest, TheLoginServiceCodeOpensTheWindowWithoutRights) {
    ServiceForm.Free();
    ASSERT_TRUE(MainWindowHooks.ShowServiceWindow);
    MainWindowHooks.ShowServiceWindow();
    ASSERT_TRUE(ServiceForm.Assigned());
    EXPECT_EQ(ServiceForm->Access(), TServiceForm::TAccess::ServiceCode);
    EXPECT_TRUE(ServiceForm->isVisible());
}

// The table list, a double click on a name, the editable grid over the live result, and the
// log row of every statement, listed under its own type in the log window.
TEST_F(TServiceFormTest, TheConsoleListsTablesRunsAStatementAndStoresAnEditedCell) {
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Window->SQLButton->click();
    const auto Names = Window->ListBox1->findItems("Settings_Rooms", Qt::MatchExactly);
    ASSERT_EQ(Names.size(), 1);
    EXPECT_FALSE(Window->ListBox1->findItems("GuestReservations", Qt::MatchExactly).isEmpty());
    Window->ListBox1->setCurrentItem(Names.front());
    emit Window->ListBox1->itemDoubleClicked(Names.front());
    EXPECT_EQ(Window->Memo1->toPlainText(), "SELECT * FROM Settings_Rooms");
    TSKNQuery& Query = *Window->SKNQuery1;
    ASSERT_TRUE(Query.Active());
    const int Rooms = CountOf("Settings_Rooms");
    EXPECT_EQ(Query.RecordCount(), Rooms);
    // The grid: the indicator column, then the fields in order.
    TDBGrid& Grid = *Window->DBGrid1;
    int DescriptionCol = -1;
    for (int Col = 0; Col < Grid.ColCount(); ++Col)
        if (Grid.Cell(Col, 0) == "Description") DescriptionCol = Col;
    ASSERT_GT(DescriptionCol, 0);
    Query.First();
    const QString ID = Q(Query.FieldByName("ID")->AsString());
    Grid.SetCurrentCell(DescriptionCol, 1);
    ASSERT_TRUE(Grid.ShowEditor());
    Grid.InplaceEditor()->setText("Sea view");
    ASSERT_TRUE(Grid.CommitEdit());
    EXPECT_EQ(CountOf("Settings_Rooms WHERE ID = :id AND Description = "
                      "'Sea view'",
                      {{"id", ID}}),
              1);
    EXPECT_EQ(ConsoleLogRows(), QStringList{"SQL Console|SELECT * FROM Settings_Rooms|QV_Admin"});
    // The log window lists the console's rows under "By Type".
    TLogForm& Log = *LogForm;
    const int Item = Log.AdvComboBox2->findText("SQL Console");
    ASSERT_GT(Item, 0);
    Log.AdvComboBox2->setCurrentIndex(Item);
    Log.AdvComboBox2Change();
    EXPECT_EQ(Data->SKNLOG->RecordCount(), 1);
    EXPECT_EQ(Data->SKNLOG->FieldByName("Action")->AsString(), "SELECT * FROM Settings_Rooms");
    // Closing the window closes the query and hides the group.
    Window->Close();
    EXPECT_FALSE(Query.Active());
    EXPECT_TRUE(Window->GroupBox1->isHidden());
}

TEST_F(TServiceFormTest, ABadStatementShowsAPlainMessageAndIsStillLogged) {
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Window->SQLButton->click();
    Run("SELECT * FROM NoSuchTable");
    EXPECT_FALSE(Window->SKNQuery1->Active());
    const QStringList Shown = Messages();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Shown.front().startsWith(ShownError("").left(37))) << Shown.front().toStdString();
    EXPECT_TRUE(Shown.front().contains("NoSuchTable")) << Shown.front().toStdString();
    EXPECT_EQ(ConsoleLogRows(), QStringList{"SQL Console|SELECT * FROM NoSuchTable|QV_Admin"});
}

// "RESTART" lets go of the one-program guard before it starts the program's own executable.
TEST_F(TServiceFormTest, RestartReleasesTheGuardAndStartsTheProgramsOwnExecutable) {
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    QStringList Started;
    bool GuardFree = false;
    Window->StartDetached = [&](const QString& Executable) {
        TSingleInstance Probe([] {});
        GuardFree = !Probe.AnotherInstance();
        Started << Executable;
        return true;
    };
    Window->RestartButton->click();
    EXPECT_TRUE(GuardFree);
    EXPECT_EQ(Started, QStringList{QFileInfo("/proc/self/exe").symLinkTarget()});
}

// One row per day of 2010 to 2050 (every 29 February of them included), in one transaction.
TEST_F(TServiceFormTest, ClearAndSetRoomDailyPriceWritesOneRowPerDayFrom2010To2050) {
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Dialogs->AnswerMessage(mrYes);
    Window->ClearDailyRatesButton->click();
    EXPECT_EQ(Messages(), QStringList{"This deletes every row of Settings_DailyRoomRates (all "
                                      "daily rates) and writes empty rows for 2010 to 2050. "
                                      "Continue?"});
    EXPECT_EQ(CountOf("Settings_DailyRoomRates"), 14975);
    EXPECT_EQ(Rows("SELECT MIN(Date1), MAX(Date1), SUM(TYPE1) FROM Settings_DailyRoomRates"),
              TShownRows{"01/01/2010,31/12/2050,0"});
    EXPECT_EQ(CountOf("Settings_DailyRoomRates WHERE "
                      "EXTRACT(MONTH FROM Date1) = 2 AND EXTRACT(DAY FROM Date1) = 29"),
              10);
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(ProgressForm->Caption(), "Please Wait...");
    EXPECT_EQ(ProgressForm->ProgressBar1->value(), 40);
}

// A failure on any day undoes the whole reset: the rows and rates before it stay.
TEST_F(TServiceFormTest, AFailedResetLeavesTheTableAsItWasAndNoTransactionOpen) {
    const TShownRows Before = Rows(
        "SELECT COUNT(*), MIN(Date1), MAX(Date1), SUM(TYPE1) FROM "
        "Settings_DailyRoomRates");
    ASSERT_NE(Before, TShownRows{"0,,,"});
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Window->OnResetRowWritten = [](int Row) {
        if (Row == 5000) throw EConvertError("the disk is full");
    };
    Dialogs->AnswerMessage(mrYes);
    EXPECT_THROW(Window->ClearAndSetRoomDailyPriceClick(), EConvertError);
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(Rows("SELECT COUNT(*), MIN(Date1), MAX(Date1), SUM(TYPE1) FROM "
                   "Settings_DailyRoomRates"),
              Before);
}

TEST_F(TServiceFormTest, AnsweringNoToAResetChangesNothing) {
    const TShownRows Before = Rows(
        "SELECT COUNT(*), MIN(Date1), MAX(Date1) FROM "
        "Report_DailyOccupancy");
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Dialogs->AnswerMessage(mrNo);
    Window->ClearOccupancyButton->click();
    EXPECT_EQ(Messages(), QStringList{"This deletes every row of Report_DailyOccupancy (all "
                                      "occupancy counts) and writes empty rows for 2010 to 2050. "
                                      "Continue?"});
    EXPECT_EQ(Rows("SELECT COUNT(*), MIN(Date1), MAX(Date1) FROM Report_DailyOccupancy"), Before);
}

// An empty table is filled without a question (the start-up checks use the same routine).
TEST_F(TServiceFormTest, AnEmptyOccupancyTableIsFilledWithoutAQuestion) {
    Sql("DELETE FROM Report_DailyOccupancy");
    Window->ShowWith(TServiceForm::TAccess::ServiceCode);
    Window->ClearOccupancyButton->click();
    EXPECT_EQ(Messages(), QStringList{});
    EXPECT_EQ(Rows("SELECT COUNT(*), MIN(Date1), MAX(Date1) FROM Report_DailyOccupancy"),
              TShownRows{"14975,01/01/2010,31/12/2050"});
}

}  // namespace
