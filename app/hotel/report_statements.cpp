/*
 * Holds the SQL texts of the reports and the helpers that turn them into the text that runs. Many
 * stay reports start from the stays-and-guests join with {RateJoin}, {Filter} and {Sort}
 * placeholders, which ReportStatementText fills from the user's filter clause, sort column and
 * group column; dates are bound as :DateFrom/:DateTo or :Day. Sorting by the rate amount joins the
 * in-memory ReportRateOrder table, which FillReportRateOrder must fill first. The income reports
 * share a narrow column list over payments, stays and guests, and the occupancy statements read
 * and reset the daily calendar table.
 */
#include "app/hotel/report_statements.h"

#include <QRegularExpression>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/hotel/data_module_sql.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

// Each stay is paired with its guest by GuestCode; the inner join drops stays whose code matches
// no guest row.
#define STAYS_JOIN                                                \
    "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON " \
    "GuestReservations.GuestCode=GuestDetails.GuestCode"
// Starts with " AND" so it follows a WHERE condition directly.
#define NOT_BLOCKED_CANCELLED \
    " AND GuestReservations.Blocked =\"False\"  AND GuestReservations.Cancelled =\"False\""
// The payments with their stays and guests, as the income reports print them: only the columns
// their pages show, group or sort on, each the column that a row of every column of the join
// names so (the first table holding the name), so the pages are those every column would give
// while the rows stay a few hundred bytes wide instead of several kilobytes.
#define INCOME_COLUMNS                                                                       \
    "SELECT RoomInvoice.Date, RoomInvoice.PaymentType, RoomInvoice.Description, "            \
    "RoomInvoice.Payment, RoomInvoice.Cashier, GuestReservations.RoomNumber, "               \
    "GuestReservations.Package, GuestReservations.TravelAgent, GuestReservations.Gurantee, " \
    "GuestReservations.CancelledDate, GuestDetails.FirstName, GuestDetails.LastName, "       \
    "GuestDetails.Country"
// Starts with a space so it can follow INCOME_COLUMNS or a column added after them.
#define INCOME_TABLES                                                            \
    " FROM RoomInvoice INNER JOIN GuestReservations ON  "                        \
    "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON " \
    "GuestReservations.GuestCode=GuestDetails.GuestCode"
#define INCOME_JOIN INCOME_COLUMNS INCOME_TABLES
// Both days are included and only payment lines count; it ends in a space because callers append
// ORDER BY or AND right after it.
#define INCOME_PERIOD                                                         \
    " WHERE RoomInvoice.Date >=:DateFrom AND RoomInvoice.Date <=:DateTo AND " \
    "RoomInvoice.isPayment = \"True\" "

// ---- Arrivals, departures and the stays by group ----

const char* ArrivalsStatement() {
    // {RateJoin} sits before WHERE because it becomes an INNER JOIN; it turns into nothing unless
    // the rate amount sort is chosen.
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.Arrivaldate >=:DateFrom AND "
        "GuestReservations.Arrivaldate <=:DateTo" NOT_BLOCKED_CANCELLED " ORDER BY {Sort}";
}

const char* DeparturesStatement() {
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.Departuredate >=:DateFrom AND "
        "GuestReservations.Departuredate <=:DateTo" NOT_BLOCKED_CANCELLED " ORDER BY {Sort}";
}

// The arrivals report's rows, printed on another template.
const char* ArrivalsAndDeparturesStatement() { return ArrivalsStatement(); }

const char* PeriodDeparturesStatement() {
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.DepartureDate >=:DateFrom AND "
        "GuestReservations.DepartureDate <=:DateTo" NOT_BLOCKED_CANCELLED " ORDER BY {Sort}";
}

// Selects cancelled stays by their cancellation day, so NOT_BLOCKED_CANCELLED cannot be used: it
// would require Cancelled = "False".
const char* CancellationsStatement() {
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.CancelledDate >=:DateFrom AND "
        "GuestReservations.CancelledDate <=:DateTo AND GuestReservations.Blocked "
        "=\"False\" AND GuestReservations.Cancelled =\"True\" ORDER BY {Sort}";
}

// A stay counts as a group stay either by its flag or by any non-empty GroupID.
const char* GroupReservationsStatement() {
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.ArrivalDate >=:DateFrom AND "
        "GuestReservations.ArrivalDate <=:DateTo" NOT_BLOCKED_CANCELLED
        " AND (GuestReservations.isGroup = \"True\" OR GuestReservations.GroupID <> "
        "\"\") ORDER BY {Sort}";
}

// {Filter} takes a clause from ReportFilterClause to pick one agent, or the empty text for all;
// the <> "" test keeps only stays that have an agent.
const char* TravelAgentReservationsStatement() {
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.ArrivalDate >=:DateFrom AND "
        "GuestReservations.ArrivalDate <=:DateTo" NOT_BLOCKED_CANCELLED
        " AND GuestReservations.TravelAgent <>\"\" {Filter} ORDER BY {Sort}";
}

const char* PackageReservationsStatement() {
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.ArrivalDate >=:DateFrom AND "
        "GuestReservations.ArrivalDate <=:DateTo" NOT_BLOCKED_CANCELLED
        " AND GuestReservations.Package <>\"\" {Filter} ORDER BY {Sort}";
}

const char* CompanyReservationsStatement() {
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.ArrivalDate >=:DateFrom AND "
        "GuestReservations.ArrivalDate <=:DateTo" NOT_BLOCKED_CANCELLED
        " AND GuestDetails.CompName <>\"\" {Filter} ORDER BY {Sort}";
}

const char* CountryReservationsStatement() {
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.ArrivalDate >=:DateFrom AND "
        "GuestReservations.ArrivalDate <=:DateTo" NOT_BLOCKED_CANCELLED
        " AND GuestDetails.Country <>\"\" {Filter} ORDER BY {Sort}";
}

// Has no column test of its own, so with an empty filter every live stay arriving in the period is
// listed.
const char* GuaranteeReservationsStatement() {
    return STAYS_JOIN
        "{RateJoin} WHERE GuestReservations.ArrivalDate >=:DateFrom AND "
        "GuestReservations.ArrivalDate <=:DateTo" NOT_BLOCKED_CANCELLED " {Filter} ORDER BY {Sort}";
}

// {RateJoin} comes after the source join so both joins precede WHERE; stays whose SourceID matches
// no source row drop out.
const char* SourceReservationsStatement() {
    return STAYS_JOIN
        " INNER JOIN GuestReservations_Source ON "
        "GuestReservations.SourceID=GuestReservations_Source.ID{RateJoin} WHERE "
        "GuestReservations.ArrivalDate >=:DateFrom AND GuestReservations.ArrivalDate "
        "<=:DateTo" NOT_BLOCKED_CANCELLED
        " AND GuestReservations.SourceID <>\"\" {Filter} ORDER BY {Sort}";
}

// No placeholders: only checked-in stays, in a fixed room order.
const char* PoliceStatement() {
    return STAYS_JOIN
        " WHERE GuestReservations.Arrivaldate >=:DateFrom AND "
        "GuestReservations.Arrivaldate <=:DateTo AND GuestReservations.CheckedIn "
        "=\"True\"" NOT_BLOCKED_CANCELLED " ORDER BY GuestReservations.RoomNumber";
}

// Without STAYS_JOIN the columns are unqualified; blocked stays are selected here, and cancelled
// ones are not excluded.
const char* BlockedRoomsStatement() {
    return "SELECT * FROM GuestReservations{RateJoin} WHERE Arrivaldate >=:DateFrom AND "
           "Arrivaldate <=:DateTo AND Blocked = \"True\" ORDER BY {Sort}";
}

// The order is fixed by booking user; {Filter} takes ReservationsMadeFilterClause to pick one
// user.
const char* ReservationsMadeStatement() {
    return STAYS_JOIN
        " WHERE GuestReservations.BookedInDate >=:DateFrom AND "
        "GuestReservations.BookedInDate <=:DateTo" NOT_BLOCKED_CANCELLED
        " {Filter} ORDER BY BookedInUser";
}

// The available and the sold-out rooms print the same rows on their own templates.
const char* AvailableRoomsStatement() {
    // Reads the calendar rows of the period directly, both days included.
    return "SELECT *  FROM Report_DailyOccupancy where Date1 >= :DateFrom and Date1 <= :DateTo "
           "Order by Date1";
}

const char* SoldOutRoomsStatement() { return AvailableRoomsStatement(); }

// Sums persons and person-nights per country; e.g. 2 adults, 1 child and 4 nights give Persons 3
// and TotalNights 12. DepartureDate < :DateTo leaves the last day out, and countries match
// CountryCodes by description, so a guest country absent there is not counted.
const char* XeniosZeusStatement() {
    return "select CountryCodes.Code, CountryCodes.Description, Sum(GuestReservations.NoAdults + "
           "GuestReservations.NoChildren) as Persons , Sum((GuestReservations.NoAdults + "
           "GuestReservations.NoChildren)*GuestReservations.NoNights) as TotalNights FROM "
           "(GuestReservations INNER JOIN GuestDetails on guestreservations.GuestCode = "
           "GuestDetails.GuestCode) INNER JOIN CountryCodes on GuestDetails.Country = "
           "CountryCodes.Description where DepartureDate >= :DateFrom AND DepartureDate < :DateTo "
           "AND cancelled = \"False\" AND GuestReservations.Blocked =\"False\" group by "
           "CountryCodes.Code, CountryCodes.Description";
}

// ---- Financial and income ----

const char* EstimatedIncomeStatement() {
    // Only the Cancelled flag is tested, so blocked stays are kept.
    return STAYS_JOIN
        "  WHERE DepartureDate >=:DateFrom AND DepartureDate <=:DateTo AND "
        "GuestReservations.cancelled=\"False\" ORDER BY DepartureDate, RoomNumber";
}

// Invoice lines that are not payments, for stays both checked in and checked out, ordered by line
// date.
const char* CollectedTaxStatement() {
    return "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON "
           "GuestReservations.ID=RoomInvoice.ReservationID where isPayment = \"False\" AND "
           "GuestReservations.Cancelled = \"False\" AND GuestReservations.CheckedIn= \"True\" AND "
           "GuestReservations.CheckedOut= \"True\" AND DepartureDate >=:DateFrom  AND "
           "DepartureDate <=:DateTo order by date";
}

// The same lines as CollectedTaxStatement without the check-in and check-out tests.
const char* EstimatedTaxStatement() {
    return "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON "
           "GuestReservations.ID=RoomInvoice.ReservationID where isPayment = \"False\" AND "
           "GuestReservations.Cancelled = \"False\" AND DepartureDate >=:DateFrom  AND "
           "DepartureDate <=:DateTo order by date";
}

// One row per agent and commission; the agent is matched by name, so a stay whose agent has no
// Settings_TravelAgents row is dropped. Count(RoomTotal) skips null totals.
const char* TravelAgentCommissionStatement() {
    return "SELECT TravelAgent, Sum(RoomTotal) as Total, Count(RoomTotal) as NoBookings, "
           "Sum(NoNights) as NoNights, Sum(NoAdults) as Adults, Sum(NoChildren) as Children, "
           "Commision FROM GuestReservations INNER JOIN Settings_TravelAgents ON "
           "GuestReservations.TravelAgent=Settings_TravelAgents.TravelAgentName  WHERE "
           "GuestReservations.DepartureDate >=:DateFrom AND GuestReservations.DepartureDate "
           "<=:DateTo AND GuestReservations.Blocked =\"False\"  AND GuestReservations.Cancelled "
           "=\"False\" Group By TravelAgent, Commision";
}

// Payments grouped by type, joined to the type settings for the commission.
const char* PaymentTypeCommissionStatement() {
    return "SELECT PaymentType, Count(*) as Payments, Sum(Payment) as Total, Commision FROM "
           "RoomInvoice INNER JOIN Settings_PaymentTypes ON "
           "RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType WHERE Cancelled =\"False\" "
           "and Commision > \"0\" and isPayment =\"True\" AND RoomInvoice.Date >=:DateFrom AND "
           "RoomInvoice.Date <=:DateTo Group by PaymentType, Commision";
}

// Source is added after the shared columns, so INCOME_COLUMNS and INCOME_TABLES are used apart
// here instead of INCOME_JOIN.
const char* IncomeBySourceStatement() {
    return INCOME_COLUMNS ", GuestReservations_Source.Source" INCOME_TABLES
                          " INNER JOIN GuestReservations_Source ON "
                          "GuestReservations.SourceID=GuestReservations_Source.ID" INCOME_PERIOD
                          "ORDER BY Source, RoomNumber";
}

// Payments of cancelled stays, ordered by the day each stay was cancelled.
const char* IncomeByCancellationStatement() {
    return INCOME_JOIN INCOME_PERIOD
        "AND GuestReservations.cancelled=\"True\" ORDER BY GuestReservations.CancelledDate, "
        "RoomNumber";
}

const char* IncomeByCountryStatement() {
    return INCOME_JOIN INCOME_PERIOD "ORDER BY Country, RoomNumber";
}

// Only INCOME_COLUMNS are selected, so the settings join serves to drop stays whose GuranteeID
// matches no guarantee row; the package, payment type, room and agent reports below join in the
// same way.
const char* IncomeByGuaranteeStatement() {
    return INCOME_JOIN
        " INNER JOIN Settings_Guarantee ON "
        "GuestReservations.GuranteeID=Settings_Guarantee.ID" INCOME_PERIOD
        "ORDER BY Gurantee, RoomNumber";
}

const char* IncomeByPackageStatement() {
    return INCOME_JOIN
        " INNER JOIN Settings_Packages ON "
        "GuestReservations.Package=Settings_Packages.PackageName" INCOME_PERIOD
        "ORDER BY Package, RoomNumber";
}

const char* IncomeByPaymentDateStatement() {
    return INCOME_JOIN INCOME_PERIOD "ORDER BY Date, RoomNumber";
}

const char* IncomeByPaymentTypeStatement() {
    return INCOME_JOIN
        " INNER JOIN Settings_PaymentTypes ON "
        "RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType" INCOME_PERIOD
        "ORDER BY PaymentType, RoomNumber";
}

const char* IncomeByRoomsStatement() {
    return INCOME_JOIN
        " INNER JOIN Settings_Rooms  ON "
        "GuestReservations.RoomNumber=Settings_Rooms.RoomNo" INCOME_PERIOD "ORDER BY RoomNumber";
}

const char* IncomeByTravelAgentsStatement() {
    return INCOME_JOIN
        " INNER JOIN Settings_TravelAgents  ON "
        "GuestReservations.TravelAgentID=Settings_TravelAgents.ID" INCOME_PERIOD
        "ORDER BY TravelAgent, RoomNumber";
}

const char* IncomeByUserStatement() {
    return INCOME_JOIN INCOME_PERIOD "ORDER BY Cashier, RoomNumber";
}

// ---- Reports without a period ----

const char* InHouseStatement() {
    // Stays under way: checked in and not checked out; nothing is bound.
    return STAYS_JOIN
        " WHERE GuestReservations.CheckedIn =\"True\"  AND GuestReservations.CheckedOut "
        "=\"False\"  AND GuestReservations.Blocked =\"False\"  AND "
        "GuestReservations.Cancelled =\"False\" ORDER BY GuestReservations.RoomNumber";
}

// Checked-out live stays that still carry a positive balance.
const char* OutstandingPaymentsStatement() {
    return STAYS_JOIN
        " where GuestReservations.Cancelled = \"False\" AND GuestReservations.CheckedIn= "
        "\"True\" AND GuestReservations.CheckedOut= \"True\" AND "
        "GuestReservations.Balance > \"0\" and GuestReservations.Blocked =\"False\" ORDER "
        "BY RoomNumber";
}

// Stays paid beyond their room total; cancelled and blocked stays are not excluded here.
const char* GuestTrialBalanceStatement() {
    return "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
           "GuestReservations.GuestCode = GuestDetails.GuestCode WHERE Payments > RoomTotal ORDER "
           "BY RoomNumber";
}

// One row per departure year, grouped on the YD alias.
const char* YearlyComparisonStatement() {
    return "SELECT EXTRACT(year from DepartureDate) as YD, Count(*) as ReservationTotal, "
           "Sum(RoomTotal) as RoomTotal, Sum(Payments) as Payments, Sum(Balance) as Balance  "
           "FROM GuestReservations INNER JOIN GuestDetails ON GuestReservations.GuestCode = "
           "GuestDetails.GuestCode where Cancelled = \"False\" group by YD";
}

// Counts every stay per guest country, cancelled ones included, largest first.
const char* TopCountryStatement() {
    return "SELECT Country, Count(*) as Total FROM GuestReservations INNER JOIN GuestDetails ON "
           "GuestReservations.GuestCode=GuestDetails.GuestCode group by Country order by total "
           "Desc";
}

const char* TopSourceStatement() {
    return "SELECT Source, Count(*) as Total FROM GuestReservations INNER JOIN "
           "GuestReservations_Source ON GuestReservations.SourceID=GuestReservations_Source.ID "
           "group by Source order by total Desc";
}

// :Year picks one year; the months of it come out in order.
const char* MonthlyComparisonStatement() {
    return "SELECT EXTRACT(month  from DepartureDate) as MD, EXTRACT(year from DepartureDate) as "
           "YD, Count(*) as ReservationTotal, Sum(RoomTotal) as RoomTotal, Sum(Payments) as "
           "Payments,Sum(Balance) as Balance  FROM GuestReservations INNER JOIN GuestDetails ON "
           "GuestReservations.GuestCode = GuestDetails.GuestCode where Cancelled = \"False\" and "
           "YD = :Year group by MD,YD order by YD, MD";
}

// Per day, Count(Room) counts the rows with a non-null Room, and MyDays and Ammount are summed.
const char* DailyOccupancyStatement() {
    return "SELECT MyDate, Count(Room) as TotalRooms, Sum(MyDays) as TotalSoldOut, Sum(Ammount) "
           "as TotalAmmount FROM DailyOccTable WHERE MyDate >= :DateFrom and MyDate <=  :DateTo "
           "Group By MyDate order by  MyDate";
}

// One row per month, year and room.
const char* MonthlyOccupancyStatement() {
    return "SELECT EXTRACT(Month from MyDate) as M, EXTRACT(Year from MyDate) as Y, Room,  "
           "Sum(MyDays) as NightsSoldOut, Sum(Ammount) as Ammount  FROM DailyOccTable Where "
           "MyDate >= :DateFrom and  MyDate <= :DateTo group by M, Y, Room";
}

// ---- The day reports ----

const char* HouseKeepingStatement() {
    // Only the rows of the one day bound to :Day.
    return "SELECT *  FROM Report_HouseKeeping WHERE DATE1 = :Day";
}

// Joins the payment straight to the guest by the invoice line's GuestCode; the order groups each
// cashier's payments by type.
const char* DailySummaryStatement() {
    return "SELECT * FROM RoomInvoice INNER JOIN GuestDetails ON "
           "RoomInvoice.GuestCode=GuestDetails.GuestCode WHERE RoomInvoice.Date =:Day AND "
           "RoomInvoice.IsPayment =\"True\" ORDER BY  RoomInvoice.Cashier, RoomInvoice.PaymentType";
}

const char* DayCheckInsStatement() {
    return STAYS_JOIN
        " WHERE CheckInDate =:Day AND Cancelled = \"False\" ORDER BY CheckInDate , "
        "RoomNumber";
}

const char* DayCheckOutsStatement() {
    return STAYS_JOIN
        " WHERE CheckOutDate =:Day AND Cancelled = \"False\" ORDER BY CheckOutDate , "
        "RoomNumber";
}

const char* DayReservationsStatement() {
    return STAYS_JOIN
        " WHERE BookedInDate =:Day AND Cancelled = \"False\" ORDER BY BookedInDate , "
        "RoomNumber";
}

// Both flags are tested: the day's cancellations, with blocked stays left out.
const char* DayCancellationsStatement() {
    return STAYS_JOIN
        " WHERE CancelledDate =:Day AND Cancelled = \"True\" AND Blocked = \"False\" "
        "ORDER BY CancelledDate , RoomNumber";
}

// Every payment line of the day with its stay and guest, ordered by room.
const char* DayPaymentsStatement() {
    return "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
           "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails  ON "
           "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE RoomInvoice.Date =:Day AND "
           "RoomInvoice.isPayment = \"True\" ORDER BY RoomNumber";
}

// ---- The user's choices ----

std::string ReportStatementText(const char* Statement, const QString& FilterClause,
                                const QString& SortColumn, const char* Group) {
    // The join is inner, so a stay with no ReportRateOrder row drops out of the report while this
    // join is used.
    static const char* const RateJoin =
        " INNER JOIN MEMORY ReportRateOrder ON GuestReservations.ID=ReportRateOrder.RateID";
    QString Text = QString::fromLatin1(Statement);
    // An empty FilterClause removes {Filter}; texts without it are left unchanged.
    Text.replace(QStringLiteral("{Filter}"), FilterClause);
    QString Order = SortColumn;
    // The group column leads the order unless it is already the sort column. E.g. Group
    // "TravelAgent" and SortColumn "RoomNumber" give "TravelAgent, RoomNumber"; SortColumn
    // "travelagent" stays as it is; an empty sort gives "TravelAgent".
    if (Group && Order.compare(QLatin1String(Group), Qt::CaseInsensitive) != 0)
        Order = Order.isEmpty() ? QString::fromLatin1(Group)
                                : QString::fromLatin1(Group) + QStringLiteral(", ") + Order;
    Text.replace(QStringLiteral("{Sort}"), Order);
    // The rate join is added only when sorting by ReportRateAmountColumn, so FillReportRateOrder
    // must have run before such a report opens.
    Text.replace(QStringLiteral("{RateJoin}"), SortColumn == QLatin1String(ReportRateAmountColumn)
                                                   ? QString::fromLatin1(RateJoin)
                                                   : QString());
    return Text.toStdString();
}

// Each clause compares one column with the bound :Filter; its leading AND and trailing space let
// it drop into {Filter}. Any other Kind gives nullptr.
const char* ReportFilterClause(int Kind) {
    switch (Kind) {
        case 16:
            return "AND GuestDetails.CompName = :Filter ";
        case 18:
            return "AND GuestDetails.Country = :Filter ";
        case 19:
            return "AND GuestReservations.Gurantee = :Filter ";
        case 6:
            return "AND GuestReservations.Package = :Filter ";
        case 20:
            return "AND Source = :Filter ";
        case 4:
            return "AND GuestReservations.TravelAgent = :Filter ";
        default:
            return nullptr;
    }
}

// Bound through :Filter in the same way, for ReservationsMadeStatement's {Filter}.
const char* ReservationsMadeFilterClause() {
    return "AND GuestReservations.BookedInUser = :Filter ";
}

std::string ReportFilterListStatement(int Kind) {
    // Kind 18 lists the country descriptions from CountryCodes rather than a settings column.
    if (Kind == 18) return "select Description FROM CountryCodes ORDER BY Description";
    struct TSource {
        int Kind;
        const char* Column;
        const char* Table;
    };
    // Kinds 4, 6, 16, 19 and 20 match ReportFilterClause's kinds; 23 has no clause there and lists
    // user names.
    static const TSource Sources[] = {
        {4, "TravelAgentName", "Settings_TravelAgents"},
        {6, "PackageName", "Settings_Packages"},
        {16, "CompName", "GuestDetails"},
        {19, "GuaranteeType", "Settings_Guarantee"},
        {20, "Source", "GuestReservations_Source"},
        {23, "userName", "Settings_Users"},
    };
    for (const TSource& Source : Sources)
        if (Source.Kind == Kind)
            return std::string("select ") + Source.Column + " FROM " + Source.Table + " ORDER BY " +
                   Source.Column;
    // An unknown Kind gives the empty text.
    return {};
}

// With a comma, dots are thousands and the comma the decimal: "1.234,50" gives 1234.5. Without
// one, a dot is decimal unless the text is a grouped whole number: "1.234" gives 1234, "12.50"
// gives 12.5. Blank or unreadable text gives none.
std::optional<long double> MoneyAmount(QString Text) {
    Text = Text.trimmed();
    if (Text.isEmpty()) return std::nullopt;
    if (Text.contains(QLatin1Char(','))) {
        Text.remove(QLatin1Char('.'));
        Text.replace(QLatin1Char(','), QLatin1Char('.'));
    } else {
        static const QRegularExpression Thousands(QStringLiteral("^-?\\d{1,3}(\\.\\d{3})+$"));
        if (Thousands.match(Text).hasMatch()) Text.remove(QLatin1Char('.'));
    }
    // Parsed with '.' as separator whatever the locale, since the text was brought to that form
    // above.
    TFormatSettings Point = FormatSettings();
    Point.DecimalSeparator = '.';
    long double Value = 0;
    if (!TryStrToFloat(Text.toStdString(), Value, Point)) return std::nullopt;
    return Value;
}

// Rebuilds the memory table on each call, one row per stay, its rate as a number or NULL.
void FillReportRateOrder(TSKNDatabase& Database, TSKNQuery& Scratch) {
    ExecuteSQL(Scratch, "DROP TABLE IF EXISTS MEMORY ReportRateOrder");
    ExecuteSQL(Scratch,
               "CREATE TABLE MEMORY ReportRateOrder (RateID INTEGER, RateAmount CURRENCY)");
    // The rates are gathered first and the query closed because the inserts below run through the
    // same Scratch query.
    std::vector<std::pair<int32_t, std::optional<long double>>> Rates;
    OpenSQL(Scratch, "SELECT ID, Rate FROM GuestReservations");
    for (Scratch.First(); !Scratch.Eof(); Scratch.Next())
        Rates.emplace_back(Scratch.FieldByName("ID")->AsInteger(),
                           MoneyAmount(Q(Scratch.FieldByName("Rate")->AsString())));
    Scratch.Close();
    // The inserts share one transaction; each amount is written in fixed form with four decimals,
    // and an unreadable rate as NULL.
    RunInTransaction(Database, [&] {
        for (const auto& [ID, Amount] : Rates)
            ExecuteSQL(Scratch,
                       "INSERT INTO MEMORY ReportRateOrder (RateID, RateAmount) VALUES (:id, "
                       ":amount)",
                       {{"id", ID},
                        {"amount", Amount ? TSQLValue(Q(FormatFixed(*Amount, 4, false)))
                                          : TSQLValue::Null()}});
    });
}

// ---- The occupancy statistics ----

const char* OccupancyStaysStatement() {
    // Stays overlapping the period: arriving by its end and leaving after its start. For the 10th
    // to 12th, a stay from the 8th to the 10th is out and one from the 12th to the 14th is in.
    return "SELECT * FROM GuestReservations where cancelled = \"False\" and ArrivalDate <= "
           ":DateTo and DepartureDate > :DateFrom order by RoomNumber, ArrivalDate";
}

// The same overlap test, giving only each stay's guest code and country.
const char* OccupancyCountriesStatement() {
    return "SELECT GuestReservations.GuestCode, GuestDetails.Country FROM GuestReservations "
           "INNER JOIN GuestDetails ON GuestReservations.GuestCode = GuestDetails.GuestCode "
           "WHERE GuestReservations.Cancelled = \"False\" AND GuestReservations.ArrivalDate "
           "<= :DateTo AND GuestReservations.DepartureDate > :DateFrom";
}

const char* GuestCountryStatement() {
    return "Select Country From GuestDetails where GuestCode = :code";
}

namespace {
// Both days included; shared by the reading and clearing statements.
const char* const DailyOccupancyPeriod = " WHERE Date1 >= :DateFrom AND Date1 <= :DateTo";
}  // namespace

std::string DailyOccupancyRowsStatement() {
    return std::string("SELECT * FROM Report_DailyOccupancy") + DailyOccupancyPeriod +
           " ORDER BY Date1";
}

// Sets the fifteen TYPE columns to 0 for the period's days only, leaving other columns as they
// are.
std::string ClearDailyOccupancyStatement() {
    return std::string(
               "update Report_DailyOccupancy SET TYPE1=0, TYPE2=0, TYPE3=0, TYPE4=0, "
               "TYPE5=0, TYPE6=0, TYPE7=0, TYPE8=0, TYPE9=0, TYPE10=0, TYPE11=0, "
               "TYPE12=0, TYPE13=0, TYPE14=0, TYPE15=0") +
           DailyOccupancyPeriod;
}

// Only Date1 is given for the new day row.
const char* AddDailyOccupancyDayStatement() {
    return "INSERT INTO Report_DailyOccupancy (Date1) VALUES (:day)";
}

// Sums sold-out and total rooms over the period's days, both days included.
const char* YearlyOccupancyStatement() {
    return "SELECT Sum(SoldOutRooms) As SoldOut , Sum(TotalRooms) As Total FROM "
           "Report_DailyOccupancy where date1 >= :DateFrom and date1 <= :DateTo";
}
