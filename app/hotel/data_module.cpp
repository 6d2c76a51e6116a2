// The data module.

#include "app/hotel/data_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>
#include <algorithm>
#include <exception>

#include "app/hotel/demo_database.h"
#include "app/hotel/documents_folder.h"
#include "app/hotel/hotel_user_interface.h"
#include "app/hotel/program_settings.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/data_link.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/report/report_datasets.h"

namespace {

using TQueryMember = TSKNQuery* TDATAForm::*;

// A query as the module is designed: its member, component name, design-time text, and
// whether its result is read-only.
struct TQueryDesign {
    // Where CreateComponents stores the query it makes. The other tables and the order lists name
    // a query by this same member.
    TQueryMember Member;
    // The component name that FindQuery looks a query up by.
    const char* Name;
    // The SQL text set on the query when it is made, fixed date literals included.
    const char* SQL;
    // Set on the query through SetReadOnly. CreateComponents chooses RequestLive separately from
    // this flag.
    bool ReadOnly;
};

// A data source bound to one of the module's queries: its member, its component name and the
// member of the query it shows.
struct TDataSourceDesign {
    TDataSource* TDATAForm::*Member;
    const char* Name;
    // Must name a query listed in QueryDesigns. Sources are made after all the queries and reach
    // their query through this member.
    TQueryMember Query;
};

// A report dataset over a query, registered under the query's name.
struct TReportDataSetDesign {
    // The member that keeps a plain pointer to the dataset. The module's owned list holds the
    // dataset object itself.
    TReportDataSet* TDATAForm::*Member;
    // The query the dataset reads its rows from. As with the data sources, it must be one made
    // from QueryDesigns.
    TQueryMember Query;
    // The name the report knows the dataset by. In every entry here it is the query's component
    // name.
    const char* UserName;
};

// One query is made for each entry, in this order, before any data source or report dataset. Every
// query member named by a later table or order list must have an entry here, or CreateComponents
// would read that member before a query was stored in it.
const TQueryDesign QueryDesigns[] = {
    {&TDATAForm::SKNQueryConfig, "SKNQueryConfig", "select * from Settings_General", false},
    {&TDATAForm::SKNQueryReservations, "SKNQueryReservations", "select * from GuestReservations",
     false},
    {&TDATAForm::SKNQueryEDITCustomer, "SKNQueryEDITCustomer",
     "select * from GuestDetails order by GuestCode", false},
    {&TDATAForm::SKNQueryCustomers, "SKNQueryCustomers",
     "select * from GuestDetails where guestcode <> \"BLOCKED\" order by GuestCode", false},
    {&TDATAForm::FindGuest, "FindGuest",
     "select * from GuestDetails where GuestCode <> \"BLOCKED\" order by GuestCode", false},
    {&TDATAForm::GuestCode, "GuestCode", "select * from GuestDetails order by GuestCode", false},
    {&TDATAForm::SKNQueryArrivals, "SKNQueryArrivals",
     "SELECT * FROM GuestReservations  INNER JOIN GuestDetails  ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode  WHERE (GuestReservations.Arrivaldate "
     "=\"01/01/2016\") and (GuestReservations.Cancelled =\"False\") and(GuestReservations.Blocked "
     "=\"False\") ORDER BY GuestDetails.FirstName",
     true},
    {&TDATAForm::SKNQueryDepartures, "SKNQueryDepartures",
     "SELECT * FROM GuestReservations  INNER JOIN GuestDetails  ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode  WHERE (GuestReservations.Departuredate "
     "=\"01/01/2016\") and (GuestReservations.Cancelled =\"False\") and(GuestReservations.Blocked "
     "=\"False\") ORDER BY GuestDetails.FirstName",
     true},
    {&TDATAForm::SKNUsers, "SKNUsers", "select * from Settings_Users order by UserName", false},
    {&TDATAForm::SKNRooms, "SKNRooms", "select * from Settings_Rooms order by SortNo", false},
    {&TDATAForm::SKNRoomTypes, "SKNRoomTypes", "select * from Settings_RoomGroups order by ID",
     false},
    {&TDATAForm::SKNGuarantee, "SKNGuarantee",
     "select * from Settings_Guarantee order by GuaranteeType", false},
    {&TDATAForm::SKN_PaymentTypes, "SKN_PaymentTypes",
     "select * from Settings_PaymentTypes order by PaymentType", false},
    {&TDATAForm::SKN_TravelAgents, "SKN_TravelAgents",
     "select * from Settings_TravelAgents order by TravelAgentName", false},
    {&TDATAForm::SKNPackage, "SKNPackage", "select * from Settings_Packages order by ID", false},
    {&TDATAForm::SKNRoomExtras, "SKNRoomExtras",
     "select * from Settings_RoomExtras order by RoomExtraName", false},
    {&TDATAForm::SKNHouseKeeping, "SKNHouseKeeping", "select * from Settings_HouseKeeping", false},
    {&TDATAForm::SKNDailyRates, "SKNDailyRates", "select * from Settings_DailyRoomRates", false},
    {&TDATAForm::SKNTaxProfile, "SKNTaxProfile", "select * from settings_TaxProfile", false},
    {&TDATAForm::SKNQueryTaxSystems, "SKNQueryTaxSystems", "select * from EU_TaxProfile", false},
    {&TDATAForm::SKNBrowser, "SKNBrowser", "select * from Settings_Browser order by ID", false},
    {&TDATAForm::SKNEMAIL, "SKNEMAIL", "SELECT *  FROM settings_Email", false},
    {&TDATAForm::SKNLOG, "SKNLOG", "SELECT *  FROM User_Log", false},
    {&TDATAForm::SKNInvoice, "SKNInvoice", "select * from RoomInvoice", false},
    {&TDATAForm::SKNOccupancy, "SKNOccupancy", "SELECT *  FROM Report_DailyOccupancy", false},
    {&TDATAForm::SKNLayout, "SKNLayout",
     "Select * from GuestReservations where ArrivalDate <= \"01/01/2016\" and DepartureDate > "
     "\"01/01/2016\" and cancelled = \"False\" order by RoomNumber",
     false},
    {&TDATAForm::SKNQuerySource, "SKNQuerySource",
     "select * from GuestReservations_Source order by Source", false},
    {&TDATAForm::SKNQueryBookingSource, "SKNQueryBookingSource",
     "select * from GuestReservations_Source order by Source", false},
    {&TDATAForm::SKNGROUP, "SKNGROUP",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE GuestReservations.GroupID = \"0\" "
     "ORDER BY RoomNumber",
     true},
    {&TDATAForm::SKNHouseKeepingReport, "SKNHouseKeepingReport",
     "SELECT *  FROM Report_HouseKeeping WHERE DATE1 = \"01/01/2016\"", false},
    {&TDATAForm::SKNQuery2, "SKNQuery2",
     "SELECT *  FROM Report_HouseKeeping WHERE DATE1 = \"01/01/2016\"", false},
    {&TDATAForm::SKNUniversal, "SKNUniversal", "SELECT *  FROM Report_DailyOccupancy", false},
    {&TDATAForm::SKNUniversal2, "SKNUniversal2", "SELECT *  FROM Report_DailyOccupancy", false},
    {&TDATAForm::SKNUniversal3, "SKNUniversal3", "SELECT *  FROM Report_DailyOccupancy", false},
    {&TDATAForm::SKNUniversal4, "SKNUniversal4", "SELECT *  FROM Report_DailyOccupancy", false},
    {&TDATAForm::SKNUniversal5, "SKNUniversal5", "SELECT *  FROM Report_DailyOccupancy", false},
    {&TDATAForm::SKNUni1, "SKNUni1", "select * from Settings_HouseKeeping", false},
    {&TDATAForm::SKNPURGE, "SKNPURGE", "select * from Settings_Rooms", false},
    {&TDATAForm::SKNQuery1, "SKNQuery1", "select * from RoomInvoice", false},
    {&TDATAForm::SKNCreateSheet, "SKNCreateSheet", "select * from GuestReservations", false},
    {&TDATAForm::ReportArrivalsDepartures, "ReportArrivalsDepartures",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE GuestReservations.Arrivaldate "
     ">=\"01/01/2016\" AND GuestReservations.Arrivaldate <=\"31/12/2016\" AND "
     "GuestReservations.Blocked =\"False\"  AND GuestReservations.Cancelled =\"False\" ORDER BY "
     "RoomNumber",
     true},
    {&TDATAForm::ReportDepartures, "ReportDepartures",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE GuestReservations.DepartureDate "
     ">=\"01/01/2016\" AND GuestReservations.DepartureDate <=\"31/12/2016\" AND "
     "GuestReservations.Blocked =\"False\"  AND GuestReservations.Cancelled =\"False\" ORDER BY "
     "RoomNumber",
     true},
    {&TDATAForm::ReportPayments, "ReportPayments",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON GuestReservations.GuestCode = "
     "GuestDetails.GuestCode WHERE Payments > RoomTotal ORDER BY RoomNumber",
     true},
    {&TDATAForm::SKNReportsTEst, "SKNReportsTEst", "select * from GuestReservations", false},
    {&TDATAForm::SKNQueryXeniosZeus, "SKNQueryXeniosZeus",
     "select CountryCodes.Code, CountryCodes.Description, Sum(GuestReservations.NoAdults + "
     "GuestReservations.NoChildren) as Persons , Sum((GuestReservations.NoAdults + "
     "GuestReservations.NoChildren)*GuestReservations.NoNights) as TotalNights FROM "
     "(GuestReservations INNER JOIN GuestDetails on guestreservations.GuestCode = "
     "GuestDetails.GuestCode) INNER JOIN CountryCodes on GuestDetails.Country = "
     "CountryCodes.Description where DepartureDate >= \"01/01/2016\" AND DepartureDate < "
     "\"31/12/2016\" AND cancelled = \"False\" group by CountryCodes.Code, "
     "CountryCodes.Description",
     true},
    {&TDATAForm::SKNQuery3, "SKNQuery3",
     "SELECT *  FROM Report_DailyOccupancy where Date1 >= \"01/01/2016\" and Date1 <= "
     "\"31/12/2016\" Order by Date1",
     false},
    {&TDATAForm::SKNQuery4, "SKNQuery4",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON "
     "GuestReservations.ID=RoomInvoice.ReservationID where isPayment = \"False\" AND "
     "GuestReservations.Cancelled = \"False\" AND DepartureDate >=\"01/01/2016\"  AND "
     "DepartureDate <=\"31/12/2016\" order by date",
     true},
    {&TDATAForm::SKNQuery5, "SKNQuery5",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE GuestReservations.Arrivaldate "
     "=\"01/01/2016\" AND GuestReservations.Cancelled =\"False\"",
     true},
    {&TDATAForm::SKNQuery6, "SKNQuery6",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE GuestReservations.Departuredate "
     "=\"01/01/2016\" AND GuestReservations.Cancelled =\"False\"",
     true},
    {&TDATAForm::SKNQuery7, "SKNQuery7",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE GuestReservations.Blocked =\"True\" "
     "AND GuestReservations.Cancelled =\"False\"",
     true},
    {&TDATAForm::SKNQueryCommision, "SKNQueryCommision",
     "SELECT TravelAgent, Sum(RoomTotal) as Total, Count(RoomTotal) as NoBookings, Sum(NoNights) "
     "as NoNights, Sum(NoAdults) as Adults, Sum(NoChildren) as Children, Commision FROM "
     "GuestReservations INNER JOIN Settings_TravelAgents ON "
     "GuestReservations.TravelAgent=Settings_TravelAgents.TravelAgentName  WHERE "
     "GuestReservations.Blocked =\"False\"  AND GuestReservations.Cancelled =\"False\" AND "
     "Commision > \"0\" Group By TravelAgent, Commision",
     true},
    {&TDATAForm::SKNQueryCards, "SKNQueryCards",
     "SELECT PaymentType, Count(*) as Payments, Sum(Payment) as Total, Commision FROM RoomInvoice "
     "INNER JOIN Settings_PaymentTypes ON "
     "RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType WHERE Cancelled =\"False\" and "
     "Commision > \"0\" and isPayment =\"True\" Group by PaymentType, Commision",
     true},
    {&TDATAForm::SKNIncomeByCountry, "SKNIncomeByCountry",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE RoomInvoice.Date >=\"01/01/2016\" "
     "AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" ORDER BY Country, "
     "RoomNumber",
     true},
    {&TDATAForm::SKNIncomeBySource, "SKNIncomeBySource",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN GuestReservations_Source ON "
     "GuestReservations.SourceID=GuestReservations_Source.ID WHERE RoomInvoice.Date "
     ">=\"01/01/2016\" AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" "
     "ORDER BY Source, RoomNumber",
     true},
    {&TDATAForm::SKNIncomeByGuarantee, "SKNIncomeByGuarantee",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN Settings_Guarantee ON "
     "GuestReservations.GuranteeID=Settings_Guarantee.ID WHERE RoomInvoice.Date >=\"01/01/2016\" "
     "AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" ORDER BY "
     "Gurantee, RoomNumber",
     true},
    {&TDATAForm::SKNIncomeByPackage, "SKNIncomeByPackage",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN Settings_Packages ON "
     "GuestReservations.Package=Settings_Packages.PackageName WHERE RoomInvoice.Date "
     ">=\"01/01/2016\" AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" "
     "ORDER BY Package, RoomNumber",
     true},
    {&TDATAForm::SKNIncomeByPaymentType, "SKNIncomeByPaymentType",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN Settings_PaymentTypes ON "
     "RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType WHERE RoomInvoice.Date "
     ">=\"01/01/2016\" AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" "
     "ORDER BY PaymentType, RoomNumber",
     true},
    {&TDATAForm::SKNIncomeByRooms, "SKNIncomeByRooms",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN Settings_Rooms  ON "
     "GuestReservations.RoomNumber=Settings_Rooms.RoomNo WHERE RoomInvoice.Date >=\"01/01/2016\" "
     "AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" ORDER BY "
     "RoomNumber",
     true},
    {&TDATAForm::SKNIncomeByTravelAgents, "SKNIncomeByTravelAgents",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN Settings_TravelAgents  ON "
     "GuestReservations.TravelAgentID=Settings_TravelAgents.ID WHERE RoomInvoice.Date "
     ">=\"01/01/2016\" AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" "
     "ORDER BY TravelAgent, RoomNumber",
     true},
    {&TDATAForm::SKNIncomeByPaymentDate, "SKNIncomeByPaymentDate",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE RoomInvoice.Date >=\"01/01/2016\" "
     "AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" ORDER BY Date, "
     "RoomNumber",
     true},
    {&TDATAForm::SKNIncomeByCancellation, "SKNIncomeByCancellation",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE RoomInvoice.Date >=\"01/01/2016\" "
     "AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" AND "
     "GuestReservations.cancelled=\"True\" ORDER BY GuestReservations.CancelledDate, RoomNumber",
     true},
    {&TDATAForm::SKNEstimatedIncome, "SKNEstimatedIncome",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode  WHERE DepartureDate >=\"01/01/2016\" AND "
     "DepartureDate <=\"31/12/2016\" AND GuestReservations.cancelled=\"False\" ORDER BY "
     "DepartureDate, RoomNumber",
     true},
    {&TDATAForm::SKNIncomeByUser, "SKNIncomeByUser",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE RoomInvoice.Date >=\"01/01/2016\" "
     "AND RoomInvoice.Date <=\"31/12/2016\" AND RoomInvoice.isPayment = \"True\" ORDER BY Cashier, "
     "RoomNumber",
     true},
    {&TDATAForm::SKNIncomeByExtraSales, "SKNIncomeByExtraSales",
     "SELECT * FROM RoomInvoice WHERE isProduct = \"True\" AND Cancelled = \"False\"", true},
    {&TDATAForm::SKNTodayCheckIn, "SKNTodayCheckIn",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE CheckInDate =\"01/01/2016\" AND "
     "GuestReservations.Cancelled =\"False\"",
     true},
    {&TDATAForm::SKNTodayReservation, "SKNTodayReservation",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE BookedInDate =\"01/01/2016\" AND "
     "GuestReservations.Cancelled =\"False\"",
     true},
    {&TDATAForm::SKNTodayCancellations, "SKNTodayCancellations",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE CancelledDate =\"01/01/2016\" AND "
     "GuestReservations.Cancelled =\"True\"",
     true},
    {&TDATAForm::SKNTodayPayment, "SKNTodayPayment",
     "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
     "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails  ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE RoomInvoice.Date =\"01/01/2016\" "
     "AND RoomInvoice.isPayment = \"True\"",
     true},
    {&TDATAForm::SKNTodayCheckOut, "SKNTodayCheckOut",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE CheckOutDate =\"01/01/2016\" AND "
     "GuestReservations.Cancelled =\"False\"",
     true},
    {&TDATAForm::SKNQueryGuestTrialBalance, "SKNQueryGuestTrialBalance",
     "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
     "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE GuestReservations.Cancelled = "
     "\"False\" AND GuestReservations.Balance > \"0\" ORDER BY RoomNumber",
     true},
    {&TDATAForm::SKNQueryTopCountry, "SKNQueryTopCountry",
     "SELECT Country, Count(*) as Guests FROM GuestDetails WHERE GuestCode <> \"BLOCKED\" GROUP BY "
     "Country",
     true},
    {&TDATAForm::SKNReportOccupancy, "SKNReportOccupancy",
     "SELECT MyDate, Count(Room) as TotalRooms, Sum(MyDays) as TotalSoldOut, Sum(Ammount) as "
     "TotalAmmount FROM DailyOccTable WHERE MyDate >= \"01/01/2016\" and MyDate <= \"07/01/2016\" "
     "group by MyDate",
     true},
    {&TDATAForm::SKNQueryMonthOcc, "SKNQueryMonthOcc",
     "SELECT EXTRACT(Month from MyDate) as M, EXTRACT(Year from MyDate) as Y, Room,  Sum(MyDays) "
     "as NightsSoldOut, Sum(Ammount) as Ammount  FROM DailyOccTable Where MyDate >= \"01/01/2016\" "
     "and  MyDate <= \"31/12/2016\" group by M, Y, Room",
     true},
};

// Not every query has a data source. DataSource1 to DataSource5 show SKNCreateSheet, SKNQuery1 and
// SKNUniversal3 to SKNUniversal5.
const TDataSourceDesign DataSourceDesigns[] = {
    {&TDATAForm::DataSourceConfig, "DataSourceConfig", &TDATAForm::SKNQueryConfig},
    {&TDATAForm::DataSourceReservations, "DataSourceReservations",
     &TDATAForm::SKNQueryReservations},
    {&TDATAForm::DataSourceEDITCUstomers, "DataSourceEDITCUstomers",
     &TDATAForm::SKNQueryEDITCustomer},
    {&TDATAForm::DataSourceCustomers, "DataSourceCustomers", &TDATAForm::SKNQueryCustomers},
    {&TDATAForm::DataSourceFindGuest, "DataSourceFindGuest", &TDATAForm::FindGuest},
    {&TDATAForm::DataSourceArrivals, "DataSourceArrivals", &TDATAForm::SKNQueryArrivals},
    {&TDATAForm::DataSourceDepartures, "DataSourceDepartures", &TDATAForm::SKNQueryDepartures},
    {&TDATAForm::DataSourceUsers, "DataSourceUsers", &TDATAForm::SKNUsers},
    {&TDATAForm::DataSourceRooms, "DataSourceRooms", &TDATAForm::SKNRooms},
    {&TDATAForm::DataSourceRoomTypes, "DataSourceRoomTypes", &TDATAForm::SKNRoomTypes},
    {&TDATAForm::DataSourceGuarantee, "DataSourceGuarantee", &TDATAForm::SKNGuarantee},
    {&TDATAForm::DataSourcePayments, "DataSourcePayments", &TDATAForm::SKN_PaymentTypes},
    {&TDATAForm::DataSourceAgents, "DataSourceAgents", &TDATAForm::SKN_TravelAgents},
    {&TDATAForm::DataSourcePackage, "DataSourcePackage", &TDATAForm::SKNPackage},
    {&TDATAForm::DataSourceRoomExtras, "DataSourceRoomExtras", &TDATAForm::SKNRoomExtras},
    {&TDATAForm::DataSourceHouseKeeping, "DataSourceHouseKeeping", &TDATAForm::SKNHouseKeeping},
    {&TDATAForm::DataSourceDailyRates, "DataSourceDailyRates", &TDATAForm::SKNDailyRates},
    {&TDATAForm::DataSourceTaxProfile, "DataSourceTaxProfile", &TDATAForm::SKNTaxProfile},
    {&TDATAForm::DataSourceTaxSystems, "DataSourceTaxSystems", &TDATAForm::SKNQueryTaxSystems},
    {&TDATAForm::DataSourceBrowser, "DataSourceBrowser", &TDATAForm::SKNBrowser},
    {&TDATAForm::DataSourceEMAIL, "DataSourceEMAIL", &TDATAForm::SKNEMAIL},
    {&TDATAForm::DataSourceLOG, "DataSourceLOG", &TDATAForm::SKNLOG},
    {&TDATAForm::DataSourceInvoice, "DataSourceInvoice", &TDATAForm::SKNInvoice},
    {&TDATAForm::DataSourceOccupancy, "DataSourceOccupancy", &TDATAForm::SKNOccupancy},
    {&TDATAForm::DataSourceLayout, "DataSourceLayout", &TDATAForm::SKNLayout},
    {&TDATAForm::DataSourceSource, "DataSourceSource", &TDATAForm::SKNQuerySource},
    {&TDATAForm::DataSourceBookingSource, "DataSourceBookingSource",
     &TDATAForm::SKNQueryBookingSource},
    {&TDATAForm::DataSourceGROUP, "DataSourceGROUP", &TDATAForm::SKNGROUP},
    {&TDATAForm::DataSourceHouseKeepingReport, "DataSourceHouseKeepingReport",
     &TDATAForm::SKNHouseKeepingReport},
    {&TDATAForm::DataSourceQuery2, "DataSourceQuery2", &TDATAForm::SKNQuery2},
    {&TDATAForm::DataSource1, "DataSource1", &TDATAForm::SKNCreateSheet},
    {&TDATAForm::DataSource2, "DataSource2", &TDATAForm::SKNQuery1},
    {&TDATAForm::DataSource3, "DataSource3", &TDATAForm::SKNUniversal3},
    {&TDATAForm::DataSource4, "DataSource4", &TDATAForm::SKNUniversal4},
    {&TDATAForm::DataSource5, "DataSource5", &TDATAForm::SKNUniversal5},
    {&TDATAForm::DataSourceReportArrivalsDepartures, "DataSourceReportArrivalsDepartures",
     &TDATAForm::ReportArrivalsDepartures},
    {&TDATAForm::DataSourceReportDepartures, "DataSourceReportDepartures",
     &TDATAForm::ReportDepartures},
    {&TDATAForm::DataSourceReportPayments, "DataSourceReportPayments", &TDATAForm::ReportPayments},
};

// Each entry becomes a dataset added to frxMAIN. WireReportDataSetEvents also sets row events on
// frxDBDataset2, frxDBDataset3 and frxDBDataset11 through these members, so those entries must
// stay.
const TReportDataSetDesign ReportDataSetDesigns[] = {
    {&TDATAForm::frxDBDataset1, &TDATAForm::SKNQueryConfig, "SKNQueryConfig"},
    {&TDATAForm::frxDBDataset2, &TDATAForm::SKNGuarantee, "SKNGuarantee"},
    {&TDATAForm::frxDBDataset3, &TDATAForm::SKNRoomExtras, "SKNRoomExtras"},
    {&TDATAForm::frxDBDataset4, &TDATAForm::ReportDepartures, "ReportDepartures"},
    {&TDATAForm::frxDBDataset5, &TDATAForm::ReportPayments, "ReportPayments"},
    {&TDATAForm::frxDBDataset6, &TDATAForm::SKNReportsTEst, "SKNReportsTEst"},
    {&TDATAForm::frxDBDataset7, &TDATAForm::SKNQueryXeniosZeus, "SKNQueryXeniosZeus"},
    {&TDATAForm::frxDBDataset8, &TDATAForm::SKNQuery3, "SKNQuery3"},
    {&TDATAForm::frxDBDataset9, &TDATAForm::SKNQuery4, "SKNQuery4"},
    {&TDATAForm::frxDBDataset10, &TDATAForm::SKNQuery5, "SKNQuery5"},
    {&TDATAForm::frxDBDataset11, &TDATAForm::ReportArrivalsDepartures, "ReportArrivalsDepartures"},
    {&TDATAForm::frxDBDataset12, &TDATAForm::SKNQuery6, "SKNQuery6"},
    {&TDATAForm::frxDBDataset13, &TDATAForm::SKNQuery7, "SKNQuery7"},
    {&TDATAForm::frxDBDataset14, &TDATAForm::SKNQueryCommision, "SKNQueryCommision"},
    {&TDATAForm::frxDBDataset15, &TDATAForm::SKNQueryCards, "SKNQueryCards"},
    {&TDATAForm::frxDBDataset16, &TDATAForm::SKNIncomeByCountry, "SKNIncomeByCountry"},
    {&TDATAForm::frxDBDataset17, &TDATAForm::SKNIncomeBySource, "SKNIncomeBySource"},
    {&TDATAForm::frxDBDataset18, &TDATAForm::SKNIncomeByGuarantee, "SKNIncomeByGuarantee"},
    {&TDATAForm::frxDBDataset19, &TDATAForm::SKNIncomeByPackage, "SKNIncomeByPackage"},
    {&TDATAForm::frxDBDataset20, &TDATAForm::SKNIncomeByPaymentType, "SKNIncomeByPaymentType"},
    {&TDATAForm::frxDBDataset21, &TDATAForm::SKNIncomeByRooms, "SKNIncomeByRooms"},
    {&TDATAForm::frxDBDataset22, &TDATAForm::SKNIncomeByTravelAgents, "SKNIncomeByTravelAgents"},
    {&TDATAForm::frxDBDataset23, &TDATAForm::SKNIncomeByPaymentDate, "SKNIncomeByPaymentDate"},
    {&TDATAForm::frxDBDataset24, &TDATAForm::SKNIncomeByCancellation, "SKNIncomeByCancellation"},
    {&TDATAForm::frxDBDataset25, &TDATAForm::SKNEstimatedIncome, "SKNEstimatedIncome"},
    {&TDATAForm::frxDBDataset26, &TDATAForm::SKNIncomeByUser, "SKNIncomeByUser"},
    {&TDATAForm::frxDBDataset27, &TDATAForm::SKNIncomeByExtraSales, "SKNIncomeByExtraSales"},
    {&TDATAForm::frxDBDataset28, &TDATAForm::SKNTodayCheckIn, "SKNTodayCheckIn"},
    {&TDATAForm::frxDBDataset29, &TDATAForm::SKNTodayReservation, "SKNTodayReservation"},
    {&TDATAForm::frxDBDataset30, &TDATAForm::SKNTodayCancellations, "SKNTodayCancellations"},
    {&TDATAForm::frxDBDataset31, &TDATAForm::SKNTodayPayment, "SKNTodayPayment"},
    {&TDATAForm::frxDBDataset32, &TDATAForm::SKNTodayCheckOut, "SKNTodayCheckOut"},
    {&TDATAForm::frxDBDataset33, &TDATAForm::SKNQueryGuestTrialBalance,
     "SKNQueryGuestTrialBalance"},
    {&TDATAForm::frxDBDataset34, &TDATAForm::SKNQueryTopCountry, "SKNQueryTopCountry"},
    {&TDATAForm::frxDBDataset35, &TDATAForm::SKNReportOccupancy, "SKNReportOccupancy"},
    {&TDATAForm::frxDBDataset36, &TDATAForm::SKNQueryMonthOcc, "SKNQueryMonthOcc"},
    {&TDATAForm::frxDBDataset37, &TDATAForm::SKNQuery2, "SKNQuery2"},
    {&TDATAForm::frxDBDataset38, &TDATAForm::SKNHouseKeepingReport, "SKNHouseKeepingReport"},
    {&TDATAForm::frxDBDataset39, &TDATAForm::SKNRooms, "SKNRooms"},
    {&TDATAForm::frxDBDataset40, &TDATAForm::SKNRoomTypes, "SKNRoomTypes"},
    {&TDATAForm::frxDBDataset41, &TDATAForm::SKN_PaymentTypes, "SKN_PaymentTypes"},
    {&TDATAForm::frxDBDataset42, &TDATAForm::SKN_TravelAgents, "SKN_TravelAgents"},
    {&TDATAForm::frxDBDataset43, &TDATAForm::SKNPackage, "SKNPackage"},
    {&TDATAForm::frxDBDataset44, &TDATAForm::SKNInvoice, "SKNInvoice"},
    {&TDATAForm::frxDBDataset45, &TDATAForm::SKNQueryReservations, "SKNQueryReservations"},
    {&TDATAForm::frxDBDataset46, &TDATAForm::SKNQueryCustomers, "SKNQueryCustomers"},
    {&TDATAForm::frxDBDataset47, &TDATAForm::SKNUsers, "SKNUsers"},
    {&TDATAForm::frxDBDataset48, &TDATAForm::SKNOccupancy, "SKNOccupancy"},
    {&TDATAForm::frxDBDataset49, &TDATAForm::SKNTaxProfile, "SKNTaxProfile"},
    {&TDATAForm::frxDBDataset50, &TDATAForm::SKNLOG, "SKNLOG"},
    {&TDATAForm::frxDBDataset51, &TDATAForm::SKNQuery1, "SKNQuery1"},
    {&TDATAForm::frxDBDataset52, &TDATAForm::SKNQueryEDITCustomer, "SKNQueryEDITCustomer"},
    {&TDATAForm::frxDBDataset53, &TDATAForm::SKNHouseKeeping, "SKNHouseKeeping"},
};

// The orders in which the shared queries open, refresh and close.
const TQueryMember OpenOrder[] = {
    &TDATAForm::SKNUsers,
    &TDATAForm::SKNTaxProfile,
    &TDATAForm::SKNGuarantee,
    &TDATAForm::SKNHouseKeeping,
    &TDATAForm::SKNPackage,
    &TDATAForm::SKNRoomTypes,
    &TDATAForm::SKN_TravelAgents,
    &TDATAForm::SKNRooms,
    &TDATAForm::SKNRoomExtras,
    &TDATAForm::SKNDailyRates,
    &TDATAForm::SKN_PaymentTypes,
    &TDATAForm::SKNOccupancy,
    &TDATAForm::SKNQueryArrivals,
    &TDATAForm::SKNQueryDepartures,
    &TDATAForm::SKNQueryCustomers,
    &TDATAForm::SKNQueryEDITCustomer,
    &TDATAForm::FindGuest,
    &TDATAForm::SKNInvoice,
    &TDATAForm::SKNQueryReservations,
    &TDATAForm::SKNQueryConfig,
    &TDATAForm::SKNEMAIL,
};

// The queries that RefreshQueries opens when they are closed, in this order. A query opened here
// has just been read, so the refresh pass skips it.
const TQueryMember RefreshOpenOrder[] = {
    &TDATAForm::SKNQueryArrivals,
    &TDATAForm::SKNQueryDepartures,
    &TDATAForm::SKNQueryCustomers,
    &TDATAForm::SKNUsers,
    &TDATAForm::SKNQueryEDITCustomer,
    &TDATAForm::FindGuest,
    &TDATAForm::SKNInvoice,
    &TDATAForm::SKNGuarantee,
    &TDATAForm::SKNQueryReservations,
    &TDATAForm::SKNQueryConfig,
    &TDATAForm::SKNEMAIL,
};

// The queries that RefreshQueries refreshes when they are already open. They are those of
// RefreshOpenOrder except SKNEMAIL, which is only opened when closed.
const TQueryMember RefreshOrder[] = {
    &TDATAForm::SKNQueryArrivals,     &TDATAForm::SKNUsers,          &TDATAForm::SKNQueryConfig,
    &TDATAForm::SKNQueryDepartures,   &TDATAForm::SKNQueryCustomers, &TDATAForm::SKNGuarantee,
    &TDATAForm::SKNQueryEDITCustomer, &TDATAForm::FindGuest,         &TDATAForm::SKNInvoice,
    &TDATAForm::SKNQueryReservations,
};

// StopQueries closes these in order and stops at the first failure, so every query listed after a
// failing one stays open.
const TQueryMember StopOrder[] = {
    &TDATAForm::SKNQueryCustomers,
    &TDATAForm::SKNQueryEDITCustomer,
    &TDATAForm::FindGuest,
    &TDATAForm::SKN_PaymentTypes,
    &TDATAForm::SKN_TravelAgents,
    &TDATAForm::SKNUsers,
    &TDATAForm::SKNTaxProfile,
    &TDATAForm::SKNRooms,
    &TDATAForm::SKNRoomTypes,
    &TDATAForm::SKNGuarantee,
    &TDATAForm::SKNBrowser,
    &TDATAForm::SKNPackage,
    &TDATAForm::SKNDailyRates,
    &TDATAForm::SKNRoomExtras,
    &TDATAForm::SKNInvoice,
    &TDATAForm::SKNHouseKeepingReport,
    &TDATAForm::SKNHouseKeeping,
    &TDATAForm::SKNQueryArrivals,
    &TDATAForm::SKNQueryDepartures,
    &TDATAForm::SKNQueryReservations,
    &TDATAForm::SKNQueryConfig,
    &TDATAForm::SKNCreateSheet,
    &TDATAForm::SKNUniversal,
    &TDATAForm::SKNUniversal2,
    &TDATAForm::SKNUniversal3,
    &TDATAForm::SKNUni1,
    &TDATAForm::SKNLayout,
    &TDATAForm::SKNOccupancy,
    &TDATAForm::ReportArrivalsDepartures,
    &TDATAForm::ReportDepartures,
    &TDATAForm::ReportPayments,
    &TDATAForm::SKNLOG,
    &TDATAForm::SKNQuery1,
    &TDATAForm::SKNQuery2,
};

// The message of a missing database file: this fixed text, wherever settings.ini pointed.
const char* const MissingDatabaseMessage =
    "File \"$Docs\\Quorvane\\Database\\Quorvane.skn\" not found!";

}  // namespace

// The order matters: both wiring steps set handlers on SKNDatabase1, frxMAIN and report dataset
// members that CreateComponents makes. No database file is named or opened here; FormCreate does
// that.
TDATAForm::TDATAForm() {
    setObjectName(QStringLiteral("DATAForm"));
    CreateComponents();
    WireProgressEvents();
    WireReportDataSetEvents();
}

TDATAForm::~TDATAForm() {
    // The report forgets its datasets before they go, and they go before their queries.
    frxMAIN.reset();
    FOwnedReportDataSets.clear();
    FComponents.reset();
}

void TDATAForm::CreateComponents() {
    // The owner given to the database and to each module query and data source. The report and its
    // datasets are held by the unique_ptr members instead.
    FComponents = std::make_unique<TComponent>(nullptr);
    SKNDatabase1 = new TSKNDatabase(FComponents.get());
    SKNDatabase1->SetName("SKNDatabase1");
    // One connection, neither exclusive nor multi-user, in the session named "Default" that every
    // query made here also names.
    SKNDatabase1->SetExclusive(false);
    SKNDatabase1->SetMaxConnections(1);
    SKNDatabase1->SetMultiUser(false);
    SKNDatabase1->SetSessionName("Default");
    // Queries are made in the order of QueryDesigns, so FQueries lists them in that order too.
    for (const TQueryDesign& Design : QueryDesigns) {
        auto* Query = new TSKNQuery(FComponents.get());
        Query->SetName(Design.Name);
        Query->SetSessionName("Default");
        Query->SQL().SetText(Design.SQL);
        // Only SKNQueryMonthOcc is made without a live result. Every other query asks for one,
        // whatever its ReadOnly says.
        Query->SetRequestLive(Design.Member != &TDATAForm::SKNQueryMonthOcc);
        Query->SetReadOnly(Design.ReadOnly);
        // Stores the query in its named member, so code that reaches for that member sees the same
        // object listed in FQueries.
        this->*Design.Member = Query;
        // FormCreate sets the database name on each query in FQueries, and FindQuery answers only
        // queries found in it.
        FQueries.push_back(Query);
    }
    // Runs after every query exists, since each source reaches its query through the member set
    // above.
    for (const TDataSourceDesign& Design : DataSourceDesigns) {
        auto* Source = new TDataSource(FComponents.get());
        Source->SetName(Design.Name);
        Source->SetDataSet(this->*Design.Query);
        this->*Design.Member = Source;
        FDataSources.push_back(Source);
    }
    // The report is made before its datasets, because each dataset is added to it as soon as it is
    // made.
    frxMAIN = std::make_unique<TReport>(QStringLiteral("frxMAIN"));
    for (const TReportDataSetDesign& Design : ReportDataSetDesigns) {
        // Built over the query through its member; the query was made in the loop over
        // QueryDesigns.
        auto DataSet = std::make_unique<TReportDataSet>(QString::fromLatin1(Design.UserName),
                                                        this->*Design.Query);
        this->*Design.Member = DataSet.get();
        frxMAIN->AddDataSet(DataSet.get());
        FReportDataSets.push_back(DataSet.get());
        // The owned list holds the dataset. The member and FReportDataSets keep plain pointers,
        // which stay valid until the destructor clears this list.
        FOwnedReportDataSets.push_back(std::move(DataSet));
    }
}

// Routes database compaction and report generation to the user interface's progress display. Each
// start names its kind of work, each step passes the percentage through, and the stop for the same
// kind ends it.
void TDATAForm::WireProgressEvents() {
    SKNDatabase1->BeforeCompact = [](TObject*) {
        HotelUserInterface().ProgressStart(THotelWork::hwCompact, QStringLiteral("Please wait..."));
    };
    // The flag passed by reference is left as it came.
    SKNDatabase1->OnCompactProgress = [](TObject*, int32_t PercentDone, bool&) {
        HotelUserInterface().ProgressStep(PercentDone);
    };
    SKNDatabase1->AfterCompact = [](TObject*) {
        HotelUserInterface().ProgressStop(THotelWork::hwCompact);
    };
    // A report run marks the program busy when it starts, and only OnProgressStop clears the mark
    // again.
    frxMAIN->OnProgressStart = [](TReport&) {
        HotelUserInterface().SetBusy(true);
        HotelUserInterface().ProgressStart(THotelWork::hwReport,
                                           QStringLiteral("Generating Report..."));
    };
    frxMAIN->OnProgress = [](TReport&, int Progress) {
        HotelUserInterface().ProgressStep(Progress);
    };
    frxMAIN->OnProgressStop = [](TReport&) {
        HotelUserInterface().ProgressStop(THotelWork::hwReport);
        HotelUserInterface().SetBusy(false);
    };
}

namespace {

// The row's colour text as a memo's background; an empty or unreadable text leaves it clear
// rather than failing the whole report.
void ColourMemo(TReport& Report, const QString& MemoName, const TReportDataSet& Row,
                const QString& FieldName) {
    // A memo name the report does not have leaves the report untouched.
    TReportMemo* Memo = Report.FindMemo(MemoName);
    if (!Memo) return;
    TColor Color = clNone;
    TField* Field = Row.FindField(FieldName);
    // A missing field and a colour text that TryStringToColor cannot read both end in clNone, so
    // the memo gets no background.
    if (!Field || !TryStringToColor(Field->AsString(), Color)) Color = clNone;
    Memo->Color = Color;
}

// Only the exact text "True" counts. A missing field, "true" or "1" all read as false.
bool FieldIsTrue(const TReportDataSet& Row, const QString& FieldName) {
    TField* Field = Row.FindField(FieldName);
    return Field && Field->AsString() == "True";
}

}  // namespace

// Each handler is set on both OnFirst and OnNext, so the first row is handled like every later
// one.
void TDATAForm::WireReportDataSetEvents() {
    // Rows of ReportArrivalsDepartures colour memo5 from their CustomColor field.
    auto ReservationColour = [this](TReportDataSet& Row) {
        ColourMemo(*frxMAIN, QStringLiteral("memo5"), Row, QStringLiteral("CustomColor"));
    };
    frxDBDataset11->OnFirst = ReservationColour;
    frxDBDataset11->OnNext = ReservationColour;
    // Rows of SKNGuarantee colour memo4 from their Color field.
    auto GuaranteeColour = [this](TReportDataSet& Row) {
        ColourMemo(*frxMAIN, QStringLiteral("memo4"), Row, QStringLiteral("Color"));
    };
    frxDBDataset2->OnFirst = GuaranteeColour;
    frxDBDataset2->OnNext = GuaranteeColour;
    // The last true flag wins; a row with none keeps the previous row's basis.
    auto ExtraBasis = [this](TReportDataSet& Row) {
        // When several flags are true, the check made later wins: a row with both Room and Stay
        // "True" gives "Stay". FRoomExtrasBasis is a member, so its value also carries over from
        // one report run to the next.
        if (FieldIsTrue(Row, QStringLiteral("DailyPrice/Room"))) FRoomExtrasBasis = "Night";
        if (FieldIsTrue(Row, QStringLiteral("DailyPrice/Person"))) FRoomExtrasBasis = "Person";
        if (FieldIsTrue(Row, QStringLiteral("TotalPrice/Reservation"))) FRoomExtrasBasis = "Stay";
        // A report without memo6 still keeps the basis for the next row.
        if (TReportMemo* Memo = frxMAIN->FindMemo(QStringLiteral("memo6")))
            Memo->SetText(FRoomExtrasBasis);
    };
    frxDBDataset3->OnFirst = ExtraBasis;
    frxDBDataset3->OnNext = ExtraBasis;
}

// Reads where the database is, creates it on a first start, then names it on the database and on
// every module query. A missing file instead reports the problem and asks the program to quit.
void TDATAForm::FormCreate() {
    // Closed first so that the file name and database name can be set anew.
    SKNDatabase1->Close();
    // True only when this run wrote settings.ini, which happens when the file did not exist yet.
    const bool FirstStart = ReadSettingsFile();
    // The program ships its database this way: a first start makes it at the default place.
    if (FirstStart && !QFileInfo::exists(FPath)) {
        // A failed creation is shown to the user instead of raised. The check below then finds no
        // file and reports the database missing.
        try {
            CreateDemoDatabase(FPath, Date());
        } catch (const std::exception& Error) {
            HotelUserInterface().HandleError(Error);
        }
    }
    // isFile also rejects a path that names a folder rather than a file.
    if (!QFileInfo(FPath).isFile()) {
        ReportMissingDatabase();
        // The database and queries are left without names, and FTerminateRequested has been set.
        return;
    }
    SKNDatabase1->SetDatabaseFileName(S(FPath));
    SKNDatabase1->SetDatabaseName(S(FName));
    // Every module query points at the same database name. Window queries take it later from
    // SKNDatabase1.
    for (TSKNQuery* Query : FQueries) Query->SetDatabaseName(S(FName));
}

bool TDATAForm::ReadSettingsFile() {
    const QString SettingsFile = SettingsFilePath();
    // The default place under the documents folder. A first start writes exactly these values.
    const QString Folder = DocumentsFolder() + QStringLiteral("/Quorvane/Database/");
    const QString Path = Folder + QStringLiteral("Quorvane.skn");
    const QString Name = QStringLiteral("Quorvane.skn");
    QSettings Settings(SettingsFile, QSettings::IniFormat);
    // Tested before anything is written, so Written tells whether this run created the file.
    const bool Written = !QFileInfo::exists(SettingsFile);
    if (Written) {
        Settings.setValue(QStringLiteral("DATABASE/folder"), Folder);
        Settings.setValue(QStringLiteral("DATABASE/path"), Path);
        Settings.setValue(QStringLiteral("DATABASE/name"), Name);
        // sync writes the defaults to the file now, before they are read back below.
        Settings.sync();
    }
    // Each key falls back to its own default. A file with only DATABASE/path set keeps that path
    // and takes the default folder and name.
    FFolder = Settings.value(QStringLiteral("DATABASE/folder"), Folder).toString();
    FPath = Settings.value(QStringLiteral("DATABASE/path"), Path).toString();
    FName = Settings.value(QStringLiteral("DATABASE/name"), Name).toString();
    return Written;
}

void TDATAForm::ReportMissingDatabase() {
    HotelUserInterface().Tell(QString::fromUtf8(MissingDatabaseMessage));
    // Set before the quit is posted, while the program's windows are still being created.
    FTerminateRequested = true;
    // The program's windows are still being created: the loop ends as soon as it runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

// Opens the shared queries in OpenOrder. A list is skipped only when it is both hidden and marked
// to be read when shown, so a hidden list without that mark still opens. An Open that raises
// leaves the rest of the order closed.
void TDATAForm::OpenQueries() {
    const auto Listed = [](const std::vector<TSKNQuery*>& Lists, const TSKNQuery* Query) {
        return std::find(Lists.begin(), Lists.end(), Query) != Lists.end();
    };
    for (TQueryMember Member : OpenOrder) {
        TSKNQuery* Query = this->*Member;
        if (Listed(FHiddenLists, Query) && Listed(FListsReadWhenShown, Query)) continue;
        Query->Open();
    }
}

// Works in two passes: closed queries in RefreshOpenOrder are opened, then open ones in
// RefreshOrder are refreshed. A hidden list is skipped in both passes and marked stale, and
// SetListShown refreshes it once it is shown again.
void TDATAForm::RefreshQueries() {
    // A hidden list is noted instead of read; a query opened here has just been read.
    const auto Hidden = [this](TSKNQuery* Query) {
        if (std::find(FHiddenLists.begin(), FHiddenLists.end(), Query) == FHiddenLists.end())
            return false;
        // Asking Hidden also records a hidden list in FStaleLists, only once however often it is
        // asked.
        if (std::find(FStaleLists.begin(), FStaleLists.end(), Query) == FStaleLists.end())
            FStaleLists.push_back(Query);
        return true;
    };
    std::vector<TSKNQuery*> OpenedNow;
    for (TQueryMember Member : RefreshOpenOrder) {
        TSKNQuery* Query = this->*Member;
        // A closed query is opened only here. One already active is left for the refresh pass.
        if (Hidden(Query) || Query->Active()) continue;
        Query->Open();
        OpenedNow.push_back(Query);
    }
    // A query whose refresh fails while it browses is opened again, so that it stays usable,
    // and the others are refreshed still; an error nothing mends is raised at the end.
    std::exception_ptr Unmended;
    for (TQueryMember Member : RefreshOrder) {
        TSKNQuery& Query = *(this->*Member);
        // For example, SKNUsers closed at the start is opened in the first pass and is not
        // refreshed in the second.
        if (Hidden(&Query) ||
            std::find(OpenedNow.begin(), OpenedNow.end(), &Query) != OpenedNow.end())
            continue;
        try {
            Query.Refresh();
        } catch (...) {
            try {
                // The bare throw raises the refresh's own error again. A query that is not
                // browsing, such as one being edited, is therefore not closed and reopened, and
                // its error is recorded instead.
                if (Query.State() != TDataSetState::dsBrowse) throw;
                // A browsing query is closed and opened again, which reads it afresh. If either
                // step raises, that error is recorded.
                Query.Close();
                Query.Open();
            } catch (...) {
                // Only the first unmended error is kept; any later ones are dropped.
                if (!Unmended) Unmended = std::current_exception();
            }
        }
    }
    // Raised only after every query in RefreshOrder has been tried.
    if (Unmended) std::rethrow_exception(Unmended);
}

// Hiding only records the list. Showing it removes it from the hidden ones and, when a refresh
// marked it stale meanwhile, clears the mark and refreshes it once.
void TDATAForm::SetListShown(TSKNQuery& Query, bool Shown) {
    const auto Hidden = std::find(FHiddenLists.begin(), FHiddenLists.end(), &Query);
    if (!Shown) {
        // Hiding a list twice still records it once.
        if (Hidden == FHiddenLists.end()) FHiddenLists.push_back(&Query);
        return;
    }
    if (Hidden != FHiddenLists.end()) FHiddenLists.erase(Hidden);
    const auto Stale = std::find(FStaleLists.begin(), FStaleLists.end(), &Query);
    if (Stale == FStaleLists.end()) return;
    FStaleLists.erase(Stale);
    // A stale list that is closed loses its mark without being opened here.
    if (Query.Active()) Query.Refresh();
}

// Marks a list for OpenQueries to skip while it is hidden. The mark is kept only once, and nothing
// here removes it.
void TDATAForm::SetListReadWhenShown(TSKNQuery& Query) {
    if (std::find(FListsReadWhenShown.begin(), FListsReadWhenShown.end(), &Query) ==
        FListsReadWhenShown.end())
        FListsReadWhenShown.push_back(&Query);
}

// Closes the queries in StopOrder. The first failure is told to the user and ends the run without
// raising, so every query after it stays open.
void TDATAForm::StopQueries() {
    for (TQueryMember Member : StopOrder) {
        try {
            (this->*Member)->Close();
        } catch (const std::exception& Error) {
            HotelUserInterface().TellError(Error);
            return;
        }
    }
}

// Work runs in a transaction on the module's one database, the same database every module query
// names.
void TDATAForm::Transaction(const std::function<void()>& Work) {
    RunInTransaction(*SKNDatabase1, Work);
}

// Makes a query and its data source with Owner as their owner rather than the module. They use the
// same session and the database name SKNDatabase1 has when this runs, so call it after FormCreate
// has named the database. The query gets no SQL text and is not opened.
TDATAForm::TWindowQuery TDATAForm::CreateWindowQuery(TComponent& Owner, const char* QueryName,
                                                     const char* SourceName, bool Live) const {
    TWindowQuery Made;
    Made.Query = new TSKNQuery(&Owner);
    Made.Query->SetName(QueryName);
    Made.Query->SetSessionName("Default");
    Made.Query->SetDatabaseName(SKNDatabase1->DatabaseName());
    // Live is passed through as given, unlike the module queries, which decide it from
    // QueryDesigns.
    Made.Query->SetRequestLive(Live);
    Made.Source = new TDataSource(&Owner);
    Made.Source->SetName(SourceName);
    Made.Source->SetDataSet(Made.Query);
    return Made;
}

// Finds a component by name among the module's components and answers it only if it is one of the
// module's queries. "SKNRooms" gives the query, while "DataSourceRooms" gives nullptr, as does a
// name no query has.
TSKNQuery* TDATAForm::FindQuery(const std::string& Name) const {
    TComponent* Found = FComponents->FindComponent(Name);
    for (TSKNQuery* Query : FQueries)
        if (Query == Found) return Query;
    return nullptr;
}
