// The statements the reports run, by report, and the pieces a report's statement is made of.
// A period report's statement holds its period as ":DateFrom" and ":DateTo", and may hold three
// marks that ReportStatementText fills from the user's choices: "{Filter}" (the filter clause,
// whose entry is the bound ":Filter"), "{Sort}" (the sort columns) and "{RateJoin}" (the join of
// the stays' rate amounts, for the "Rate" sort). The texts are the ones the statement trace and
// the benchmarks' kept trace hold: a change of a byte is a change of what they replay.
#pragma once

#include <QString>
#include <optional>
#include <string>

class TSKNDatabase;
class TSKNQuery;

// ---- Arrivals, departures and the stays by group (the reservation reports) ----

const char* ArrivalsStatement();
const char* DeparturesStatement();
const char* ArrivalsAndDeparturesStatement();
// The departures of the period, which the arrivals-and-departures report prints second.
const char* PeriodDeparturesStatement();
const char* CancellationsStatement();
const char* GroupReservationsStatement();
const char* TravelAgentReservationsStatement();
const char* PackageReservationsStatement();
const char* CompanyReservationsStatement();
const char* CountryReservationsStatement();
const char* GuaranteeReservationsStatement();
const char* SourceReservationsStatement();
const char* PoliceStatement();
const char* BlockedRoomsStatement();
const char* ReservationsMadeStatement();
const char* AvailableRoomsStatement();
const char* SoldOutRoomsStatement();
const char* XeniosZeusStatement();

// ---- Financial and income ----

const char* EstimatedIncomeStatement();
const char* CollectedTaxStatement();
const char* EstimatedTaxStatement();
const char* TravelAgentCommissionStatement();
const char* PaymentTypeCommissionStatement();
const char* IncomeBySourceStatement();
const char* IncomeByCancellationStatement();
const char* IncomeByCountryStatement();
const char* IncomeByGuaranteeStatement();
const char* IncomeByPackageStatement();
const char* IncomeByPaymentDateStatement();
const char* IncomeByPaymentTypeStatement();
const char* IncomeByRoomsStatement();
const char* IncomeByTravelAgentsStatement();
const char* IncomeByUserStatement();

// ---- Reports without a period ----

const char* InHouseStatement();
const char* OutstandingPaymentsStatement();
const char* GuestTrialBalanceStatement();
const char* YearlyComparisonStatement();
const char* TopCountryStatement();
const char* TopSourceStatement();
// The months of the year ":Year".
const char* MonthlyComparisonStatement();
// Over DailyOccTable, for the period.
const char* DailyOccupancyStatement();
const char* MonthlyOccupancyStatement();

// ---- The day reports (":Day") ----

const char* HouseKeepingStatement();
const char* DailySummaryStatement();
// The daily activity's five lists: the day's check-ins, check-outs, reservations made,
// cancellations and payments.
const char* DayCheckInsStatement();
const char* DayCheckOutsStatement();
const char* DayReservationsStatement();
const char* DayCancellationsStatement();
const char* DayPaymentsStatement();

// ---- The user's choices ----

// The column of the in-memory table FillReportRateOrder fills, which the "Rate" sort names.
inline constexpr const char* ReportRateAmountColumn = "RateAmount";

// Statement with its marks filled: FilterClause for "{Filter}"; for "{Sort}" the column Group
// first when given (unless it is the sort column already), then SortColumn; for "{RateJoin}"
// the join of the rate amounts when SortColumn is ReportRateAmountColumn, else nothing.
std::string ReportStatementText(const char* Statement, const QString& FilterClause,
                                const QString& SortColumn, const char* Group = nullptr);

// The clause that keeps the rows of the entry chosen in the filter list of the report Kind
// (the entry bound as ":Filter"); nullptr for a kind without a filter list of that kind.
const char* ReportFilterClause(int Kind);
// The same for the user chosen in the list of the reservations made.
const char* ReservationsMadeFilterClause();
// The statement that lists the entries of the filter list of the report Kind (one column);
// empty for a kind without one.
std::string ReportFilterListStatement(int Kind);

// The amount of a money text as the program writes it ("1.234,50", "80,00", "80"); none for
// an empty or unreadable text.
std::optional<long double> MoneyAmount(QString Text);

// Fills the in-memory table ReportRateOrder anew, through Scratch (a query over Database): one
// row per stay, its ID and the amount of its rate (null where the rate is no amount). The rows
// are written in one transaction.
void FillReportRateOrder(TSKNDatabase& Database, TSKNQuery& Scratch);

// ---- The occupancy statistics ----

// Every live stay with a night between ":DateFrom" and ":DateTo", by room and arrival.
const char* OccupancyStaysStatement();
// The guest code and country of every live stay with a night between ":DateFrom" and
// ":DateTo".
const char* OccupancyCountriesStatement();
// The country of the guest ":code".
const char* GuestCountryStatement();
// Report_DailyOccupancy's rows of the period, by day.
std::string DailyOccupancyRowsStatement();
// Puts every type's count of the period's rows of Report_DailyOccupancy back to 0.
std::string ClearDailyOccupancyStatement();
// A new row of Report_DailyOccupancy for the day ":day".
const char* AddDailyOccupancyDayStatement();
// The rooms sold and the rooms there were over the period.
const char* YearlyOccupancyStatement();
