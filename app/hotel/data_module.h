// The data module: an object without a window that owns the program's one database component,
// every shared and scratch query with its design-time text, the data sources the windows bind
// their controls to, the report datasets and the main report. Creating it finds the database
// through settings.ini in the working folder (written with the documents-folder defaults when
// missing; on that first start the demo database is created there). It opens, refreshes and
// stops the shared queries for the whole program, and shows the shared progress while the
// database is compacted or a report is made, through the hotel's user interface
// (hotel_user_interface.h), which also tells its messages and keeps the main window busy.
// Invariants: every query, data source and report dataset exists from construction to
// destruction; the report datasets are removed from frxMAIN before they go, and they go before
// their queries.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hotel/data_module_sql.h"
#include "platform/db/component.h"
#include "platform/report/report.h"

class TDataSource;
class TReportDataSet;
class TSKNDatabase;
class TSKNQuery;

class TDATAForm : public QObject {
    Q_OBJECT
public:
    TDATAForm();
    ~TDATAForm() override;

    // ---- The database location read from settings.ini ----
    const QString& DatabaseFolder() const { return FFolder; }
    const QString& DatabasePath() const { return FPath; }
    const QString& DatabaseName() const { return FName; }
    // Set when the database file was missing: the program is to end once its windows exist.
    bool TerminateRequested() const { return FTerminateRequested; }

    // ---- The shared queries for the whole program ----
    // Opens, in the program's order, the queries the windows read from the start.
    void OpenQueries();
    // Opens the queries the dialogs rely on (an open one stays as it is), then re-reads them
    // from the database, each with the text it holds. One whose refresh fails while it
    // browses is opened again; an error that leaves a query unusable is raised at the end.
    void RefreshQueries();
    // Closes every query that holds a table open, before backup, compact and repair. An error
    // stops the closing at that query and is shown; the later queries stay open.
    void StopQueries();
    // A list is a shared query whose rows one page or window shows. A list declared hidden is
    // passed over by RefreshQueries (neither opened nor read again) and noted as out of date;
    // declared shown again, an open list noted so is read again once, and a closed one is left
    // to whoever shows it. A list never declared is refreshed as the other shared queries are.
    void SetListShown(TSKNQuery& Query, bool Shown);
    // A list its page or window reads with a text of its own each time it is shown (the
    // Arrivals and Departures pages, the guest search windows): while it is declared hidden,
    // OpenQueries passes over it too, since the rows it would read are never shown.
    void SetListReadWhenShown(TSKNQuery& Query);

    // ---- Work on SKNDatabase1 ----
    // The transaction helper over SKNDatabase1 (RunInTransaction).
    void Transaction(const std::function<void()>& Work);
    // A window's own query over SKNDatabase1 (its results live or not) and a data source over
    // it, both owned by Owner and named as given.
    struct TWindowQuery {
        TSKNQuery* Query = nullptr;
        TDataSource* Source = nullptr;
    };
    TWindowQuery CreateWindowQuery(TComponent& Owner, const char* QueryName, const char* SourceName,
                                   bool Live) const;

    // The query of that component name (any case); none when there is no such query.
    TSKNQuery* FindQuery(const std::string& Name) const;
    // Every query, data source and report dataset, in the order they were made.
    const std::vector<TSKNQuery*>& Queries() const { return FQueries; }
    const std::vector<TDataSource*>& DataSources() const { return FDataSources; }
    const std::vector<TReportDataSet*>& ReportDataSets() const { return FReportDataSets; }

    // ---- Components ----
    TSKNDatabase* SKNDatabase1 = nullptr;
    std::unique_ptr<TReport> frxMAIN;

    // ---- Shared queries ----
    TSKNQuery* SKNQueryConfig = nullptr;
    TSKNQuery* SKNQueryReservations = nullptr;
    TSKNQuery* SKNQueryEDITCustomer = nullptr;
    TSKNQuery* SKNQueryCustomers = nullptr;
    TSKNQuery* FindGuest = nullptr;
    TSKNQuery* GuestCode = nullptr;
    TSKNQuery* SKNQueryArrivals = nullptr;
    TSKNQuery* SKNQueryDepartures = nullptr;
    TSKNQuery* SKNUsers = nullptr;
    TSKNQuery* SKNRooms = nullptr;
    TSKNQuery* SKNRoomTypes = nullptr;
    TSKNQuery* SKNGuarantee = nullptr;
    TSKNQuery* SKN_PaymentTypes = nullptr;
    TSKNQuery* SKN_TravelAgents = nullptr;
    TSKNQuery* SKNPackage = nullptr;
    TSKNQuery* SKNRoomExtras = nullptr;
    TSKNQuery* SKNHouseKeeping = nullptr;
    TSKNQuery* SKNDailyRates = nullptr;
    TSKNQuery* SKNTaxProfile = nullptr;
    TSKNQuery* SKNQueryTaxSystems = nullptr;
    TSKNQuery* SKNBrowser = nullptr;
    TSKNQuery* SKNEMAIL = nullptr;
    TSKNQuery* SKNLOG = nullptr;
    TSKNQuery* SKNInvoice = nullptr;
    TSKNQuery* SKNOccupancy = nullptr;
    TSKNQuery* SKNLayout = nullptr;
    TSKNQuery* SKNQuerySource = nullptr;
    TSKNQuery* SKNQueryBookingSource = nullptr;
    TSKNQuery* SKNGROUP = nullptr;
    TSKNQuery* SKNHouseKeepingReport = nullptr;
    TSKNQuery* SKNQuery2 = nullptr;
    // ---- Scratch queries (their text is replaced before each use) ----
    TSKNQuery* SKNUniversal = nullptr;
    TSKNQuery* SKNUniversal2 = nullptr;
    TSKNQuery* SKNUniversal3 = nullptr;
    TSKNQuery* SKNUniversal4 = nullptr;
    TSKNQuery* SKNUniversal5 = nullptr;
    TSKNQuery* SKNUni1 = nullptr;
    TSKNQuery* SKNPURGE = nullptr;
    TSKNQuery* SKNQuery1 = nullptr;
    TSKNQuery* SKNCreateSheet = nullptr;
    // ---- Report queries (the report launchers replace their text) ----
    TSKNQuery* ReportArrivalsDepartures = nullptr;
    TSKNQuery* ReportDepartures = nullptr;
    TSKNQuery* ReportPayments = nullptr;
    TSKNQuery* SKNReportsTEst = nullptr;
    TSKNQuery* SKNQueryXeniosZeus = nullptr;
    TSKNQuery* SKNQuery3 = nullptr;
    TSKNQuery* SKNQuery4 = nullptr;
    TSKNQuery* SKNQuery5 = nullptr;
    TSKNQuery* SKNQuery6 = nullptr;
    TSKNQuery* SKNQuery7 = nullptr;
    TSKNQuery* SKNQueryCommision = nullptr;
    TSKNQuery* SKNQueryCards = nullptr;
    TSKNQuery* SKNIncomeByCountry = nullptr;
    TSKNQuery* SKNIncomeBySource = nullptr;
    TSKNQuery* SKNIncomeByGuarantee = nullptr;
    TSKNQuery* SKNIncomeByPackage = nullptr;
    TSKNQuery* SKNIncomeByPaymentType = nullptr;
    TSKNQuery* SKNIncomeByRooms = nullptr;
    TSKNQuery* SKNIncomeByTravelAgents = nullptr;
    TSKNQuery* SKNIncomeByPaymentDate = nullptr;
    TSKNQuery* SKNIncomeByCancellation = nullptr;
    TSKNQuery* SKNEstimatedIncome = nullptr;
    TSKNQuery* SKNIncomeByUser = nullptr;
    TSKNQuery* SKNIncomeByExtraSales = nullptr;
    TSKNQuery* SKNTodayCheckIn = nullptr;
    TSKNQuery* SKNTodayReservation = nullptr;
    TSKNQuery* SKNTodayCancellations = nullptr;
    TSKNQuery* SKNTodayPayment = nullptr;
    TSKNQuery* SKNTodayCheckOut = nullptr;
    TSKNQuery* SKNQueryGuestTrialBalance = nullptr;
    TSKNQuery* SKNQueryTopCountry = nullptr;
    TSKNQuery* SKNReportOccupancy = nullptr;
    TSKNQuery* SKNQueryMonthOcc = nullptr;

    // ---- Data sources, each over the query it is named after ----
    TDataSource* DataSourceConfig = nullptr;
    TDataSource* DataSourceReservations = nullptr;
    TDataSource* DataSourceEDITCUstomers = nullptr;
    TDataSource* DataSourceCustomers = nullptr;
    TDataSource* DataSourceFindGuest = nullptr;
    TDataSource* DataSourceArrivals = nullptr;
    TDataSource* DataSourceDepartures = nullptr;
    TDataSource* DataSourceUsers = nullptr;
    TDataSource* DataSourceRooms = nullptr;
    TDataSource* DataSourceRoomTypes = nullptr;
    TDataSource* DataSourceGuarantee = nullptr;
    TDataSource* DataSourcePayments = nullptr;
    TDataSource* DataSourceAgents = nullptr;
    TDataSource* DataSourcePackage = nullptr;
    TDataSource* DataSourceRoomExtras = nullptr;
    TDataSource* DataSourceHouseKeeping = nullptr;
    TDataSource* DataSourceDailyRates = nullptr;
    TDataSource* DataSourceTaxProfile = nullptr;
    TDataSource* DataSourceTaxSystems = nullptr;
    TDataSource* DataSourceBrowser = nullptr;
    TDataSource* DataSourceEMAIL = nullptr;
    TDataSource* DataSourceLOG = nullptr;
    TDataSource* DataSourceInvoice = nullptr;
    TDataSource* DataSourceOccupancy = nullptr;
    TDataSource* DataSourceLayout = nullptr;
    TDataSource* DataSourceSource = nullptr;
    TDataSource* DataSourceBookingSource = nullptr;
    TDataSource* DataSourceGROUP = nullptr;
    TDataSource* DataSourceHouseKeepingReport = nullptr;
    TDataSource* DataSourceQuery2 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TDataSource* DataSource2 = nullptr;
    TDataSource* DataSource3 = nullptr;
    TDataSource* DataSource4 = nullptr;
    TDataSource* DataSource5 = nullptr;
    TDataSource* DataSourceReportArrivalsDepartures = nullptr;
    TDataSource* DataSourceReportDepartures = nullptr;
    TDataSource* DataSourceReportPayments = nullptr;

    // ---- Report datasets, registered under their queries' names ----
    TReportDataSet* frxDBDataset1 = nullptr;   // SKNQueryConfig
    TReportDataSet* frxDBDataset2 = nullptr;   // SKNGuarantee
    TReportDataSet* frxDBDataset3 = nullptr;   // SKNRoomExtras
    TReportDataSet* frxDBDataset4 = nullptr;   // ReportDepartures
    TReportDataSet* frxDBDataset5 = nullptr;   // ReportPayments
    TReportDataSet* frxDBDataset6 = nullptr;   // SKNReportsTEst
    TReportDataSet* frxDBDataset7 = nullptr;   // SKNQueryXeniosZeus
    TReportDataSet* frxDBDataset8 = nullptr;   // SKNQuery3
    TReportDataSet* frxDBDataset9 = nullptr;   // SKNQuery4
    TReportDataSet* frxDBDataset10 = nullptr;  // SKNQuery5
    TReportDataSet* frxDBDataset11 = nullptr;  // ReportArrivalsDepartures
    TReportDataSet* frxDBDataset12 = nullptr;  // SKNQuery6
    TReportDataSet* frxDBDataset13 = nullptr;  // SKNQuery7
    TReportDataSet* frxDBDataset14 = nullptr;  // SKNQueryCommision
    TReportDataSet* frxDBDataset15 = nullptr;  // SKNQueryCards
    TReportDataSet* frxDBDataset16 = nullptr;  // SKNIncomeByCountry
    TReportDataSet* frxDBDataset17 = nullptr;  // SKNIncomeBySource
    TReportDataSet* frxDBDataset18 = nullptr;  // SKNIncomeByGuarantee
    TReportDataSet* frxDBDataset19 = nullptr;  // SKNIncomeByPackage
    TReportDataSet* frxDBDataset20 = nullptr;  // SKNIncomeByPaymentType
    TReportDataSet* frxDBDataset21 = nullptr;  // SKNIncomeByRooms
    TReportDataSet* frxDBDataset22 = nullptr;  // SKNIncomeByTravelAgents
    TReportDataSet* frxDBDataset23 = nullptr;  // SKNIncomeByPaymentDate
    TReportDataSet* frxDBDataset24 = nullptr;  // SKNIncomeByCancellation
    TReportDataSet* frxDBDataset25 = nullptr;  // SKNEstimatedIncome
    TReportDataSet* frxDBDataset26 = nullptr;  // SKNIncomeByUser
    TReportDataSet* frxDBDataset27 = nullptr;  // SKNIncomeByExtraSales
    TReportDataSet* frxDBDataset28 = nullptr;  // SKNTodayCheckIn
    TReportDataSet* frxDBDataset29 = nullptr;  // SKNTodayReservation
    TReportDataSet* frxDBDataset30 = nullptr;  // SKNTodayCancellations
    TReportDataSet* frxDBDataset31 = nullptr;  // SKNTodayPayment
    TReportDataSet* frxDBDataset32 = nullptr;  // SKNTodayCheckOut
    TReportDataSet* frxDBDataset33 = nullptr;  // SKNQueryGuestTrialBalance
    TReportDataSet* frxDBDataset34 = nullptr;  // SKNQueryTopCountry
    TReportDataSet* frxDBDataset35 = nullptr;  // SKNReportOccupancy
    TReportDataSet* frxDBDataset36 = nullptr;  // SKNQueryMonthOcc
    TReportDataSet* frxDBDataset37 = nullptr;  // SKNQuery2
    TReportDataSet* frxDBDataset38 = nullptr;  // SKNHouseKeepingReport
    TReportDataSet* frxDBDataset39 = nullptr;  // SKNRooms
    TReportDataSet* frxDBDataset40 = nullptr;  // SKNRoomTypes
    TReportDataSet* frxDBDataset41 = nullptr;  // SKN_PaymentTypes
    TReportDataSet* frxDBDataset42 = nullptr;  // SKN_TravelAgents
    TReportDataSet* frxDBDataset43 = nullptr;  // SKNPackage
    TReportDataSet* frxDBDataset44 = nullptr;  // SKNInvoice
    TReportDataSet* frxDBDataset45 = nullptr;  // SKNQueryReservations
    TReportDataSet* frxDBDataset46 = nullptr;  // SKNQueryCustomers
    TReportDataSet* frxDBDataset47 = nullptr;  // SKNUsers
    TReportDataSet* frxDBDataset48 = nullptr;  // SKNOccupancy
    TReportDataSet* frxDBDataset49 = nullptr;  // SKNTaxProfile
    TReportDataSet* frxDBDataset50 = nullptr;  // SKNLOG
    TReportDataSet* frxDBDataset51 = nullptr;  // SKNQuery1
    TReportDataSet* frxDBDataset52 = nullptr;  // SKNQueryEDITCustomer
    // The housekeeping types' list ("ReportHouseKeeeping") reads them here.
    TReportDataSet* frxDBDataset53 = nullptr;  // SKNHouseKeeping

private:
    friend class TDataModuleHolder;
    // Finds the database (settings.ini) and gives SKNDatabase1 its file and name; the holder
    // calls it right after construction.
    void FormCreate();

    void CreateComponents();
    void WireProgressEvents();
    void WireReportDataSetEvents();
    // settings.ini's DATABASE section; true when the file was written just now.
    bool ReadSettingsFile();
    void ReportMissingDatabase();

    // Owns the database, the queries and the data sources (deleted last first).
    std::unique_ptr<TComponent> FComponents;
    std::vector<std::unique_ptr<TReportDataSet>> FOwnedReportDataSets;
    std::vector<TSKNQuery*> FQueries;
    std::vector<TDataSource*> FDataSources;
    std::vector<TReportDataSet*> FReportDataSets;
    // The lists declared hidden, and those of them a refresh passed over.
    std::vector<TSKNQuery*> FHiddenLists;
    std::vector<TSKNQuery*> FStaleLists;
    std::vector<TSKNQuery*> FListsReadWhenShown;
    QString FFolder;
    QString FPath;
    QString FName;
    // The pricing basis the room-extras report shows ("Night", "Person", "Stay").
    QString FRoomExtrasBasis;
    bool FTerminateRequested = false;
};

// The program's one data module, made at the start (or by a test) and freed at the end.
class TDataModuleHolder {
public:
    TDATAForm& Create() {
        if (!FModule) {
            FModule = new TDATAForm;
            FModule->FormCreate();
        }
        return *FModule;
    }
    bool Assigned() const { return FModule != nullptr; }
    TDATAForm* Get() const { return FModule; }
    TDATAForm* operator->() const { return FModule; }
    TDATAForm& operator*() const { return *FModule; }
    void Free() {
        delete FModule;
        FModule = nullptr;
    }

private:
    TDATAForm* FModule = nullptr;
};

inline TDataModuleHolder DATAForm;
