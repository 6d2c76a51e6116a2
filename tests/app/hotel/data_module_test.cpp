// The data module: finding the database through settings.ini (and making the demo database on a
// first start), its queries, the orders in which the shared ones open, refresh and close, the
// settings keys read from them, and the progress and memo events of compacting and reports.

#include "app/hotel/data_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QSettings>
#include <QWidget>

#include "app/backoffice/hotel_windows.h"
#include "app/hotel/documents_folder.h"
#include "app/hotel/hotel_user_interface.h"
#include "platform/db/data_link.h"
#include "platform/os/exception.h"
#include "platform/report/report_datasets.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress_windows.h"
#include "tests/app/shell/program_test_support.h"

namespace {

// A test's own documents folder (an empty home), working folder and scripted dialogs.
class TDataModuleTest : public TProgramFoldersTest {
protected:
    // The database file the module is expected to use under this test's documents folder. The
    // tests use it to check the settings.ini values and to check whether the file was made.
    QString DefaultPath() const { return Docs() + "/Quorvane/Database/Quorvane.skn"; }
};

// Every later path is built on Docs(), so pinning it under the fixture's Root keeps the tests off
// any real home folder.
TEST_F(TDataModuleTest, TheDocumentsFolderIsTheTestsOwn) {
    EXPECT_EQ(Docs(), Root + "/home/Documents");
}

// Invoice documents are named by their number alone: digits or nothing, never a path.
TEST_F(TDataModuleTest, AnInvoiceDocumentIsNamedOnlyByADigitNumber) {
    // The folder is checked first, so the checks below differ only in the file name. "0007" keeps
    // its leading zeros as Invoice0007.docx, and an empty number gives plain Invoice.docx.
    const QString Folder = Docs() + "/Quorvane/INVOICES";
    EXPECT_EQ(InvoicesFolder(), Folder);
    EXPECT_EQ(InvoiceDocumentPath("0007"), Folder + "/Invoice0007.docx");
    EXPECT_EQ(InvoiceDocumentPath(""), Folder + "/Invoice.docx");
    // Each input here must give an empty path rather than a file name. Each one is streamed into
    // the failure, so a failure shows which input was let through.
    for (const char* Refused : {"../7", "7 ", "0x7", "-7", "7/8", "\xd9\xa3"})
        EXPECT_EQ(InvoiceDocumentPath(QString::fromUtf8(Refused)), QString()) << Refused;
}

TEST_F(TDataModuleTest, AFirstStartWritesSettingsAndOpensANewDemoDatabase) {
    // Create runs the first-start path. With no settings.ini in the working folder, it writes the
    // three DATABASE keys, makes the demo database at DefaultPath and shows no message.
    TDATAForm& Form = DATAForm.Create();
    EXPECT_EQ(Messages(), QStringList());
    EXPECT_FALSE(Form.TerminateRequested());
    // settings.ini is read from Root/work in INI format. The folder key keeps its trailing slash,
    // while path holds the full file name.
    QSettings Settings(Root + "/work/settings.ini", QSettings::IniFormat);
    EXPECT_EQ(Settings.value("DATABASE/folder").toString(), Docs() + "/Quorvane/Database/");
    EXPECT_EQ(Settings.value("DATABASE/path").toString(), DefaultPath());
    EXPECT_EQ(Settings.value("DATABASE/name").toString(), "Quorvane.skn");
    EXPECT_TRUE(QFileInfo(DefaultPath()).isFile());
    // The connection points at the file and is named by the bare file name, the same name every
    // query's DatabaseName carries.
    EXPECT_EQ(Form.SKNDatabase1->DatabaseFileName(), DefaultPath().toStdString());
    EXPECT_EQ(Form.SKNDatabase1->DatabaseName(), "Quorvane.skn");
    // Create alone does not connect. OpenQueries is what connects and opens the shared queries, so
    // Connected and the row counts are checked only after it.
    Form.OpenQueries();
    EXPECT_TRUE(Form.SKNDatabase1->Connected());
    // Twelve rooms and a UseSecurity of "False" come from the demo contents, which shows the
    // opened file is the freshly made one.
    EXPECT_EQ(Form.SKNRooms->RecordCount(), 12);
    EXPECT_EQ(Form.SKNQueryConfig->FieldByName("Screen.UseSecurity")->AsString(), "False");
}

// A first start whose database cannot be made (a file stands where its folder should be): the
// error is shown, then the missing database ends the program as it would otherwise.
TEST_F(TDataModuleTest, AFirstStartThatCannotMakeTheDatabaseEndsTheProgram) {
    QDir().mkpath(Docs());
    // A plain file named Quorvane stands where the folder chain Quorvane/Database has to be made,
    // so making the folder fails before any database is written.
    WriteWholeFile((Docs() + "/Quorvane").toStdString(), "not a folder");
    TDATAForm& Form = DATAForm.Create();
    const QStringList Shown = Messages();
    // ASSERT rather than EXPECT, so Shown[1] is read only when both messages are there.
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_TRUE(Shown[0].contains("Cannot create the folder")) << Shown[0].toStdString();
    // The expected text writes the documents folder as $Docs with backslash separators, in the
    // form Messages() returns it.
    EXPECT_EQ(Shown[1], "File \"$Docs\\Quorvane\\Database\\Quorvane.skn\" not found!");
    EXPECT_TRUE(Form.TerminateRequested());
}

// A settings.ini that names a missing file: the fixed message, a request to end, no database
// made anywhere.
TEST_F(TDataModuleTest, AMissingDatabaseEndsTheProgramWithTheFixedMessage) {
    {
        // The inner block ends this QSettings before Create runs, so the three keys are written to
        // settings.ini before the module reads it.
        QSettings Settings(Root + "/work/settings.ini", QSettings::IniFormat);
        Settings.setValue("DATABASE/folder", Root + "/elsewhere/");
        Settings.setValue("DATABASE/path", Root + "/elsewhere/Hotel.skn");
        Settings.setValue("DATABASE/name", "Hotel.skn");
    }
    TDATAForm& Form = DATAForm.Create();
    // The message names the default database, not the configured Hotel.skn, which is why the test
    // calls it fixed.
    EXPECT_EQ(Messages(),
              QStringList{"File \"$Docs\\Quorvane\\Database\\Quorvane.skn\" not found!"});
    EXPECT_TRUE(Form.TerminateRequested());
    // Neither the configured file nor the default one is made. An existing settings.ini means this
    // is not a first start.
    EXPECT_FALSE(QFileInfo::exists(Root + "/elsewhere/Hotel.skn"));
    EXPECT_FALSE(QFileInfo::exists(DefaultPath()));
}

TEST_F(TDataModuleTest, ASettingsFileWithTheDefaultsButNoDatabaseIsNotAFirstStart) {
    {
        QSettings Settings(Root + "/work/settings.ini", QSettings::IniFormat);
        // Only the path key is written, and the folder and name keys are absent. That is still
        // enough for Create not to treat this as a first start.
        Settings.setValue("DATABASE/path", DefaultPath());
    }
    EXPECT_TRUE(DATAForm.Create().TerminateRequested());
    EXPECT_FALSE(QFileInfo::exists(DefaultPath()));
}

// The module as designed: 73 queries (one not live, 34 read-only), 38 data sources each over
// the query it is named after, 53 report datasets registered under their queries' names (the
// 53rd over the housekeeping types, for their list).
TEST_F(TDataModuleTest, HoldsItsComponentsAsDesigned) {
    TDATAForm& Form = DATAForm.Create();
    ASSERT_EQ(Form.Queries().size(), 73u);
    // RequestLive and ReadOnly give bools, which add as 0 or 1, so the two sums are counts.
    int Live = 0, ReadOnly = 0;
    for (TSKNQuery* Query : Form.Queries()) {
        Live += Query->RequestLive();
        ReadOnly += Query->ReadOnly();
        EXPECT_EQ(Query->DatabaseName(), "Quorvane.skn");
    }
    EXPECT_EQ(Live, 72);
    // SKNQueryMonthOcc is the one query counted out of the live total of 72.
    EXPECT_FALSE(Form.SKNQueryMonthOcc->RequestLive());
    EXPECT_EQ(ReadOnly, 34);
    EXPECT_EQ(Form.DataSources().size(), 38u);
    EXPECT_EQ(Form.DataSourceConfig->DataSet(), Form.SKNQueryConfig);
    EXPECT_EQ(Form.DataSourceLOG->DataSet(), Form.SKNLOG);
    EXPECT_EQ(Form.DataSource1->DataSet(), Form.SKNCreateSheet);
    EXPECT_EQ(Form.DataSource2->DataSet(), Form.SKNQuery1);
    EXPECT_EQ(Form.DataSource5->DataSet(), Form.SKNUniversal5);
    ASSERT_EQ(Form.ReportDataSets().size(), 53u);
    // Each report dataset's DataSet is cast to TSKNQuery. Its registered user name must be exactly
    // that query's Name.
    for (TReportDataSet* DataSet : Form.ReportDataSets())
        EXPECT_EQ(DataSet->UserName().toStdString(),
                  static_cast<TSKNQuery*>(DataSet->DataSet())->Name());
    EXPECT_EQ(Form.frxDBDataset11->DataSet(), Form.ReportArrivalsDepartures);
    EXPECT_EQ(Form.frxDBDataset2->DataSet(), Form.SKNGuarantee);
    EXPECT_EQ(Form.frxDBDataset53->DataSet(), Form.SKNHouseKeeping);
    // FindQuery matches names without regard to case, and only among queries. A data source's name
    // gives nullptr even though such a component exists.
    EXPECT_EQ(Form.FindQuery("sknqueryconfig"), Form.SKNQueryConfig);
    EXPECT_EQ(Form.FindQuery("DataSourceConfig"), nullptr);
}

// Every design-time text runs on the database the program comes with, those that alias an
// aggregate with the name of the column it sums ("Sum(NoNights) as NoNights", as the report
// launchers' texts do) too.
TEST_F(TDataModuleTest, EveryDesignTimeTextOpens) {
    TDATAForm& Form = DATAForm.Create();
    for (TSKNQuery* Query : Form.Queries()) {
        SCOPED_TRACE(Query->Name());
        try {
            // Each query is opened and closed on its own without OpenQueries first, so one query's
            // success does not rest on another being open.
            Query->Open();
            EXPECT_TRUE(Query->Active());
            Query->Close();
        } catch (const std::exception& Error) {
            ADD_FAILURE() << Error.what();
        }
    }
}

// Hooks the given dataset event of every query so that each firing appends that query's name to
// Names. It returns all query names in Queries() order. The handlers capture Names by reference,
// so the vector must outlive any open or close done while they are set.
std::vector<std::string> RecordEvents(TDATAForm& Form, TDataSetNotifyEvent TDataSet::*Event,
                                      std::vector<std::string>& Names) {
    std::vector<std::string> All;
    for (TSKNQuery* Query : Form.Queries()) {
        All.push_back(Query->Name());
        // Assigning through the member pointer replaces whatever handler the query had for that
        // event, so the recording stands in for it.
        Query->*Event = [&Names, Query](TDataSet*) { Names.push_back(Query->Name()); };
    }
    return All;
}

TEST_F(TDataModuleTest, OpenQueriesOpensTheSharedQueriesInOrder) {
    TDATAForm& Form = DATAForm.Create();
    std::vector<std::string> Opened;
    RecordEvents(Form, &TDataSet::AfterOpen, Opened);
    // The exact vector shows that OpenQueries opens these 21 queries once each, in this order, and
    // fires AfterOpen for no other query.
    Form.OpenQueries();
    EXPECT_EQ(Opened, (std::vector<std::string>{"SKNUsers",
                                                "SKNTaxProfile",
                                                "SKNGuarantee",
                                                "SKNHouseKeeping",
                                                "SKNPackage",
                                                "SKNRoomTypes",
                                                "SKN_TravelAgents",
                                                "SKNRooms",
                                                "SKNRoomExtras",
                                                "SKNDailyRates",
                                                "SKN_PaymentTypes",
                                                "SKNOccupancy",
                                                "SKNQueryArrivals",
                                                "SKNQueryDepartures",
                                                "SKNQueryCustomers",
                                                "SKNQueryEDITCustomer",
                                                "FindGuest",
                                                "SKNInvoice",
                                                "SKNQueryReservations",
                                                "SKNQueryConfig",
                                                "SKNEMAIL"}));
}

// The 34 queries StopQueries closes, in the order it closes them. It includes queries such as
// SKNBrowser and the report queries, which OpenQueries does not open.
const std::vector<std::string> StopOrder{"SKNQueryCustomers",
                                         "SKNQueryEDITCustomer",
                                         "FindGuest",
                                         "SKN_PaymentTypes",
                                         "SKN_TravelAgents",
                                         "SKNUsers",
                                         "SKNTaxProfile",
                                         "SKNRooms",
                                         "SKNRoomTypes",
                                         "SKNGuarantee",
                                         "SKNBrowser",
                                         "SKNPackage",
                                         "SKNDailyRates",
                                         "SKNRoomExtras",
                                         "SKNInvoice",
                                         "SKNHouseKeepingReport",
                                         "SKNHouseKeeping",
                                         "SKNQueryArrivals",
                                         "SKNQueryDepartures",
                                         "SKNQueryReservations",
                                         "SKNQueryConfig",
                                         "SKNCreateSheet",
                                         "SKNUniversal",
                                         "SKNUniversal2",
                                         "SKNUniversal3",
                                         "SKNUni1",
                                         "SKNLayout",
                                         "SKNOccupancy",
                                         "ReportArrivalsDepartures",
                                         "ReportDepartures",
                                         "ReportPayments",
                                         "SKNLOG",
                                         "SKNQuery1",
                                         "SKNQuery2"};

TEST_F(TDataModuleTest, StopQueriesClosesItsQueriesInOrder) {
    TDATAForm& Form = DATAForm.Create();
    // Every listed query is opened first, so StopQueries has something to close and each close can
    // be recorded.
    for (const std::string& Name : StopOrder) Form.FindQuery(Name)->Open();
    // Two queries outside the list are opened as controls: StopQueries must leave them active.
    Form.SKNQueryTaxSystems->Open();
    Form.SKNUniversal4->Open();
    std::vector<std::string> Closed;
    // The handlers are set only after the opens, so the recording holds just the closes done by
    // StopQueries.
    RecordEvents(Form, &TDataSet::BeforeClose, Closed);
    Form.StopQueries();
    EXPECT_EQ(Closed, StopOrder);
    EXPECT_EQ(StopOrder.size(), 34u);
    EXPECT_TRUE(Form.SKNQueryTaxSystems->Active());
    EXPECT_TRUE(Form.SKNUniversal4->Active());
    // No message means no close along the way raised an error.
    EXPECT_EQ(Messages(), QStringList());
}

TEST_F(TDataModuleTest, AnErrorStopsTheClosingAtThatQueryAndIsShown) {
    TDATAForm& Form = DATAForm.Create();
    Form.OpenQueries();
    // Closing SKNRooms now throws. StopQueries must catch it and show it rather than let it
    // propagate, since the test goes on after the call.
    Form.SKNRooms->BeforeClose = [](TDataSet*) { throw Exception("busy"); };
    Form.StopQueries();
    // The expected shown text is built from "busy." although the exception carries "busy".
    EXPECT_EQ(Messages(), QStringList{ShownError("busy.")});
    // SKNTaxProfile precedes SKNRooms in StopOrder and is closed. SKNRooms, whose close threw, and
    // SKNRoomTypes after it stay open, so closing stops at the failing query.
    EXPECT_FALSE(Form.SKNTaxProfile->Active());
    EXPECT_TRUE(Form.SKNRooms->Active());
    EXPECT_TRUE(Form.SKNRoomTypes->Active());
    // Clearing the handler keeps any later close of SKNRooms from throwing again.
    Form.SKNRooms->BeforeClose = nullptr;
}

TEST_F(TDataModuleTest, RefreshQueriesKeepsTheReservationTheSheetChose) {
    TDATAForm& Form = DATAForm.Create();
    Form.OpenQueries();
    // The text a sheet sets on the reservations query: a single line picking one guest's
    // reservations.
    const std::string Chosen = "Select * from GuestReservations where (GuestCode = \"000001\")";
    ExecuteSQL(
        *Form.SKNUniversal,
        "INSERT INTO GuestReservations (ID, GuestCode, RoomNumber) VALUES (1, '000001', '101')");
    // The query is reopened over the chosen text, so it holds the row as it was before the update
    // below.
    Form.SKNQueryReservations->Close();
    Form.SKNQueryReservations->SQL().SetText(Chosen);
    Form.SKNQueryReservations->Open();
    // The update comes after the open, so only a re-run of the query reads room "102".
    ExecuteSQL(*Form.SKNUniversal, "UPDATE GuestReservations SET RoomNumber = '102'");
    // Closed on purpose: RefreshQueries must open it again, not only refresh queries that are
    // already open.
    Form.SKNQueryEDITCustomer->Close();
    Form.RefreshQueries();
    // After the refresh the SQL must still be the single chosen line, not the design-time text.
    ASSERT_EQ(Form.SKNQueryReservations->SQL().Count(), 1);
    EXPECT_EQ(Form.SKNQueryReservations->SQL().Strings(0), Chosen);
    EXPECT_EQ(Form.SKNQueryReservations->FieldByName("RoomNumber")->AsString(), "102");
    EXPECT_TRUE(Form.SKNQueryEDITCustomer->Active());
    EXPECT_TRUE(Form.SKNEMAIL->Active());
}

// Every settings key reads as its readers convert it: on the demo row, and on a row inserted
// empty after the old one was deleted (the column defaults).
TEST_F(TDataModuleTest, EverySettingsKeyConverts) {
    // Each kind is checked as its readers convert it. Text is not checked; Boolean must be exactly
    // "True" or "False"; Integer must pass TryStrToInt; Colour, Date and Time must not throw from
    // their converters, and Time must also be 8 characters long.
    enum TKind { Text, Boolean, Integer, Colour, Date, Time };
    // The 37 keys are field names of the settings query, spelled exactly as its columns are.
    const std::pair<const char*, TKind> Keys[] = {
        {"Company.Name", Text},
        {"Company.Logo", Text},
        {"Colors.CheckIn", Colour},
        {"Colors.CheckOut", Colour},
        {"Colors.PendingPayment", Colour},
        {"Colors.Weekend", Colour},
        {"Colors.BlockedRoom", Colour},
        {"General.CheckInTime", Time},
        {"General.CheckOutTime", Time},
        {"General.Curency", Text},
        {"General.CurencySymbol", Text},
        {"BackUp.Enabled", Boolean},
        {"BackUp.Days", Integer},
        {"BackUp.Date", Date},
        {"BackUp.Folder", Text},
        {"Main.TrackBarChange", Integer},
        {"Main.RowHeights", Integer},
        {"Main.ShowSheetToolBar", Boolean},
        {"Main.Legend", Boolean},
        {"TaxIncl", Boolean},
        {"DontUseTax", Boolean},
        {"Markers.BWidth", Integer},
        {"Markers.BHeight", Integer},
        {"Markers.CornerButton", Boolean},
        {"Markers.Radius", Integer},
        {"Markers.Path", Text},
        {"Screen.OccPrecent", Boolean},
        {"Screen.UseSecurity", Boolean},
        {"Screen.MouseWheel", Integer},
        {"DefaultDeposit", Integer},
        {"UseInfoCenter", Boolean},
        {"User_Log_Clear", Integer},
        {"Language", Text},
        {"View.Requirements", Boolean},
        {"View.PhoneNumber", Boolean},
        {"View.TravelAgent", Boolean},
        {"View.Email", Boolean},
    };
    TDATAForm& Form = DATAForm.Create();
    Form.OpenQueries();
    // Runs once on the demo row and once on the row of column defaults. The ASSERT inside returns
    // only from the lambda.
    auto CheckKeys = [&] {
        TSKNQuery& Config = *Form.SKNQueryConfig;
        ASSERT_EQ(Config.RecordCount(), 1);
        for (const auto& [Key, Kind] : Keys) {
            SCOPED_TRACE(Key);
            const std::string Value = Config.FieldByName(Key)->AsString();
            // StringToColor, StrToDate and StrToTime reject a value by throwing. Their results are
            // dropped, and a throw becomes a failure naming the bad value.
            try {
                switch (Kind) {
                    case Text:
                        break;
                    case Boolean:
                        EXPECT_TRUE(Value == "True" || Value == "False") << Value;
                        break;
                    case Integer: {
                        int32_t Number = 0;
                        EXPECT_TRUE(TryStrToInt(Value, Number)) << Value;
                    } break;
                    case Colour:
                        (void)StringToColor(Value);
                        break;
                    case Date:
                        (void)StrToDate(Value);
                        break;
                    case Time:
                        // A time such as "14:00:00" has 8 characters, so a value written with
                        // fewer digits fails here even if StrToTime accepts it.
                        EXPECT_EQ(Value.size(), 8u);
                        (void)StrToTime(Value);
                        break;
                }
            } catch (const std::exception& Error) {
                ADD_FAILURE() << Value << ": " << Error.what();
            }
        }
    };
    CheckKeys();
    EXPECT_EQ(Form.SKNQueryConfig->FieldByName("General.CurencySymbol")->AsString(), "€");
    // The row is deleted through SKNUniversal. Refresh makes the config query see that it is gone.
    ExecuteSQL(*Form.SKNUniversal, "DELETE FROM Settings_General");
    Form.SKNQueryConfig->Refresh();
    EXPECT_EQ(Form.SKNQueryConfig->RecordCount(), 0);
    // Appending and posting with no field set inserts a row of column defaults. Closing and
    // reopening reads that row back as the database stored it.
    Form.SKNQueryConfig->Append();
    Form.SKNQueryConfig->Post();
    Form.SKNQueryConfig->Close();
    Form.SKNQueryConfig->Open();
    CheckKeys();
    // The BackUp.Date default reads back day first, since 13 can only be a day.
    EXPECT_EQ(Form.SKNQueryConfig->FieldByName("BackUp.Date")->AsString(), "13/12/2026");
}

TEST_F(TDataModuleTest, CompactingShowsTheProgressWindow) {
    TDATAForm& Form = DATAForm.Create();
    Form.OpenQueries();
    Form.StopQueries();
    // The queries are stopped and the database closed, so compacting runs with the connection
    // closed.
    Form.SKNDatabase1->Close();
    struct TSeen {
        bool Visible;
        QString Caption;
        int Value;
        int Percent;
    };
    std::vector<TSeen> Seen;
    // The module's own handler is kept and called first, so each recorded step shows what that
    // handler set for its percent.
    const TSKNProgressEvent Relay = Form.SKNDatabase1->OnCompactProgress;
    // Continue is passed through untouched, so compacting runs to the end.
    Form.SKNDatabase1->OnCompactProgress = [&](TObject* Sender, int32_t Percent, bool& Continue) {
        Relay(Sender, Percent, Continue);
        Seen.push_back({ProgressForm->isVisible(), ProgressForm->Caption(),
                        ProgressForm->ProgressBar1->value(), Percent});
    };
    ASSERT_TRUE(Form.SKNDatabase1->CompactDatabase());
    ASSERT_FALSE(Seen.empty());
    for (const TSeen& Step : Seen) {
        EXPECT_TRUE(Step.Visible);
        EXPECT_EQ(Step.Caption, "Please wait...");
        // The bar shows the percent reported for that step.
        EXPECT_EQ(Step.Value, Step.Percent);
    }
    // Once CompactDatabase returns, the progress window is hidden again.
    EXPECT_FALSE(ProgressForm->isVisible());
    Form.OpenQueries();
    // Reopening and finding the twelve demo rooms shows the data survived the compacting.
    EXPECT_EQ(Form.SKNRooms->RecordCount(), 12);
}

// The report tests: a template over one registered dataset, prepared by frxMAIN.
class TDataModuleReportTest : public TDataModuleTest {
protected:
    // Installs the hotel windows over MainWindow, so reports have a main window to disable and a
    // ProgressForm to show, then opens the shared queries the templates print from.
    void SetUp() override {
        InstallHotelWindows(&MainWindow);
        Form = &DATAForm.Create();
        Form->OpenQueries();
    }
    // Writes a one-page template whose masterdata band runs over the named dataset and holds one
    // memo named Memo with Text, then loads it into frxMAIN. Each row of the dataset thus yields
    // one prepared memo.
    void LoadTemplate(const QString& DataSet, const QString& Memo, const QString& Text) {
        const std::string File = Dir.File("Report.fr3");
        WriteWholeFile(
            File,
            QStringLiteral("<report><page width=\"300\" height=\"400\" left=\"10\" "
                           "top=\"10\" right=\"10\" bottom=\"10\"><masterdata dataset=\"%1\" "
                           "height=\"20\"><memo name=\"%2\" left=\"0\" top=\"0\" "
                           "width=\"100\" height=\"20\">%3</memo></masterdata></page></report>")
                .arg(DataSet, Memo, Text)
                .toStdString());
        Form->frxMAIN->LoadFromFile(QString::fromStdString(File));
    }
    // The prepared memos of that name, top to bottom.
    std::vector<const TPreparedObject*> PreparedMemos(const QString& Name) {
        std::vector<const TPreparedObject*> Memos;
        // Walks every prepared page's objects in order and keeps those with the given name.
        for (const TPreparedPage& Page : Form->frxMAIN->PreparedReport().Pages)
            for (const TPreparedObject& Object : Page.Objects)
                if (Object.Name() == Name) Memos.push_back(&Object);
        return Memos;
    }

    // Set in SetUp; null until then.
    TDATAForm* Form = nullptr;
    // The window the hotel windows are installed over, whose enabled state the report tests check.
    QWidget MainWindow;
};

TEST_F(TDataModuleReportTest, AReportDisablesTheMainWindowAndShowsItsProgress) {
    // Three blocked reservations whose CustomColor is clLime, clRed and empty, in room order, so
    // the memo colours below follow that order.
    ExecuteSQL(*Form->SKNUniversal,
               "INSERT INTO GuestReservations (ID, GuestCode, RoomNumber, CustomColor) VALUES "
               "(1, 'BLOCKED', '101', 'clLime'), (2, 'BLOCKED', '102', 'clRed'), (3, 'BLOCKED', "
               "'103', '')");
    // The inner join keeps only reservations with a GuestDetails row. Three memos below show the
    // BLOCKED code has one.
    OpenSQL(*Form->ReportArrivalsDepartures,
            "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
            "GuestReservations.GuestCode=GuestDetails.GuestCode ORDER BY RoomNumber");
    LoadTemplate("ReportArrivalsDepartures", "memo5", "[ReportArrivalsDepartures.RoomNumber]");
    std::vector<std::pair<bool, QString>> Seen;
    const auto Relay = Form->frxMAIN->OnProgress;
    // The module's progress handler runs first, so each step records the state it set: the main
    // window disabled, the progress window visible and its caption.
    Form->frxMAIN->OnProgress = [&](TReport& Sender, int Progress) {
        Relay(Sender, Progress);
        Seen.emplace_back(MainWindow.isEnabled(), ProgressForm->Caption());
        EXPECT_TRUE(ProgressForm->isVisible());
    };
    Form->frxMAIN->PrepareReport();
    ASSERT_FALSE(Seen.empty());
    for (const auto& [Enabled, Caption] : Seen) {
        EXPECT_FALSE(Enabled);
        EXPECT_EQ(Caption, "Generating Report...");
    }
    // After PrepareReport returns, the main window is enabled again and the progress window is
    // hidden.
    EXPECT_TRUE(MainWindow.isEnabled());
    EXPECT_FALSE(ProgressForm->isVisible());
    const auto Memos = PreparedMemos("memo5");
    ASSERT_EQ(Memos.size(), 3u);
    EXPECT_EQ(Memos[0]->Look().Color, clLime);
    EXPECT_EQ(Memos[1]->Look().Color, clRed);
    // An empty CustomColor gives clNone, not a default colour.
    EXPECT_EQ(Memos[2]->Look().Color, clNone);
}

TEST_F(TDataModuleReportTest, AFailedReportEnablesTheMainWindowAgain) {
    LoadTemplate("SKNGuarantee", "memo4", "[SKNGuarantee.GuaranteeType]");
    const auto Relay = Form->frxDBDataset2->OnNext;
    // The first row's OnNext throws after the module's handler has run, so the failure comes in
    // mid-report.
    Form->frxDBDataset2->OnNext = [&](TReportDataSet& Row) {
        Relay(Row);
        throw Exception("report failed");
    };
    // The exception leaves PrepareReport, yet the main window is re-enabled and the progress
    // window hidden.
    EXPECT_THROW(Form->frxMAIN->PrepareReport(), Exception);
    EXPECT_TRUE(MainWindow.isEnabled());
    EXPECT_FALSE(ProgressForm->isVisible());
}

// The core on its own, with no user interface installed: a report is made without the progress
// window or the main window being touched, and the missing database is told to no dialog.
TEST_F(TDataModuleReportTest, WithoutAUserInterfaceTheModuleShowsNoWindow) {
    // With no user interface set, the windows installed in SetUp stay in place, so the test can
    // see that the report leaves them alone.
    SetHotelUserInterface(nullptr);
    LoadTemplate("SKNGuarantee", "memo4", "[SKNGuarantee.GuaranteeType]");
    bool Disabled = false;
    const auto Relay = Form->frxDBDataset2->OnNext;
    Form->frxDBDataset2->OnNext = [&](TReportDataSet& Row) {
        Relay(Row);
        // Assigned is checked first because ProgressForm need not exist with no user interface.
        // Disabled stays true once any row sees a window touched.
        Disabled = Disabled || !MainWindow.isEnabled() ||
                   (ProgressForm.Assigned() && ProgressForm->isVisible());
    };
    Form->frxMAIN->PrepareReport();
    // Three memos: one for each row of the guarantee types in the demo database.
    EXPECT_EQ(PreparedMemos("memo4").size(), 3u);
    EXPECT_FALSE(Disabled);
    // The module is freed and its database removed while settings.ini names the default path, so
    // the next Create finds a missing database on a start that is not a first one.
    DATAForm.Free();
    QFile::remove(DefaultPath());
    // The temporary QSettings ends with this statement, so the key is written before Create runs.
    QSettings(Root + "/work/settings.ini", QSettings::IniFormat)
        .setValue("DATABASE/path", DefaultPath());
    EXPECT_TRUE(DATAForm.Create().TerminateRequested());
    // No message: with no user interface, the missing database is told to no dialog, though
    // termination is still requested.
    EXPECT_EQ(Messages(), QStringList());
    // Undoes SetUp's install over this test's MainWindow.
    InstallHotelWindows(nullptr);
}

TEST_F(TDataModuleReportTest, GuaranteeRowsColourTheirMemo) {
    LoadTemplate("SKNGuarantee", "memo4", "[SKNGuarantee.GuaranteeType]");
    Form->frxMAIN->PrepareReport();
    const auto Memos = PreparedMemos("memo4");
    ASSERT_EQ(Memos.size(), 3u);
    // In the order of GuaranteeType: Credit Card, Guaranteed, Non Guaranteed.
    EXPECT_EQ(Memos[0]->Look().Color, TColor(0x00F0CAA6));
    EXPECT_EQ(Memos[1]->Look().Color, TColor(0x00FF80C0));
    EXPECT_EQ(Memos[2]->Look().Color, clYellow);
}

TEST_F(TDataModuleReportTest, RoomExtrasShowTheirPricingBasisTheLastTrueFlagWinning) {
    ExecuteSQL(*Form->SKNUniversal,
               "INSERT INTO Settings_RoomExtras (RoomExtraName, [DailyPrice/Room], "
               "[DailyPrice/Person], [TotalPrice/Reservation]) VALUES ('A', 'True', 'False', "
               "'False'), ('B', 'False', 'True', 'False'), ('C', 'True', 'True', 'True'), ('D', "
               "'False', 'False', 'False'), ('E', 'True', 'True', 'False')");
    Form->SKNRoomExtras->Refresh();
    // The memo text is empty in the template, so each memo's text comes from the module's handling
    // of the room-extras rows.
    LoadTemplate("SKNRoomExtras", "memo6", "");
    Form->frxMAIN->PrepareReport();
    QStringList Texts;
    for (const TPreparedObject* Memo : PreparedMemos("memo6")) Texts << Memo->Text;
    // The flags are taken in the order Room, Person, Total, and the last true one wins. A gives
    // Night, B gives Person, C gives Stay, E gives Person, and D, with no flag set, also gives
    // Stay.
    EXPECT_EQ(Texts, (QStringList{"Night", "Person", "Stay", "Stay", "Person"}));
}

}  // namespace
