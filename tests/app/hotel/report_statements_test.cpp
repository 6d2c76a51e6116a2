// The reports' statements as the user's choices shape them, and the stays' rate amounts the
// "Rate" sort orders by.

#include "app/hotel/report_statements.h"

#include "tests/app/shell/hotel_test_support.h"

namespace {

// Tests how report statements are built from a template with {RateJoin}, {Filter} and {Sort}
// marks, and how money texts are read as amounts. It also tests FillReportRateOrder, which fills
// the in-memory ReportRateOrder table with each stay's rate amount. The first two tests need no
// database. The TReportStatementsTest fixture supplies the demo database for the last one, which
// drops the memory table when done.
class TReportStatementsTest : public TDemoDatabaseTest {};

TEST(TReportStatementText, TheChoicesFillTheMarks) {
    const char* Statement = "SELECT * FROM T{RateJoin} WHERE A = 1 {Filter} ORDER BY {Sort}";
    struct TCase {
        const char* Filter;
        const char* Sort;
        const char* Group;
        const char* Text;
    };
    const std::string Join =
        " INNER JOIN MEMORY ReportRateOrder ON GuestReservations.ID=ReportRateOrder.RateID";
    // The filter text goes in as given, which leaves two spaces before ORDER BY. A group column
    // goes first in the sort unless the sort already names it, ignoring case. In that case the
    // sort's own spelling is kept. With an empty sort, the group alone is used.
    const TCase Cases[] = {
        {"", "RoomNumber", nullptr, "SELECT * FROM T WHERE A = 1  ORDER BY RoomNumber"},
        {"AND Package = :Filter ", "Balance", nullptr,
         "SELECT * FROM T WHERE A = 1 AND Package = :Filter  ORDER BY Balance"},
        // The group's rows come together: its column first, once.
        {"", "Balance", "Package", "SELECT * FROM T WHERE A = 1  ORDER BY Package, Balance"},
        {"", "package", "Package", "SELECT * FROM T WHERE A = 1  ORDER BY package"},
        {"", "", "Country", "SELECT * FROM T WHERE A = 1  ORDER BY Country"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(ReportStatementText(Statement, QString::fromLatin1(Case.Filter),
                                      QString::fromLatin1(Case.Sort), Case.Group),
                  Case.Text);
    }
    // {RateJoin} stays empty unless the sort is the rate amount column, and then the join to
    // ReportRateOrder is put in its place.
    EXPECT_EQ(ReportStatementText(Statement, {}, QString::fromLatin1(ReportRateAmountColumn)),
              "SELECT * FROM T" + Join + " WHERE A = 1  ORDER BY RateAmount");
}

TEST(TMoneyAmount, ReadsTheProgramsMoneyTexts) {
    struct TCase {
        const char* Text;
        std::optional<long double> Amount;
    };
    // A comma reads as the decimal mark. "1.234" reads as 1234, while " 12.5 " is trimmed and
    // reads as 12.5. Empty and non-numeric texts give no amount.
    const TCase Cases[] = {{"80,00", 80.0L},   {"1.234,50", 1234.5L}, {"80", 80.0L},
                           {"1.234", 1234.0L}, {" 12.5 ", 12.5L},     {"-7,25", -7.25L},
                           {"", std::nullopt}, {"abc", std::nullopt}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(MoneyAmount(QString::fromLatin1(Case.Text)), Case.Amount);
    }
}

TEST_F(TReportStatementsTest, TheRateOrderHoldsEveryStaysAmount) {
    ExecuteSQL(Query, "DELETE FROM GuestReservations");
    struct TStay {
        int32_t ID;
        const char* Rate;
        const char* Amount;  // as the table shows it
    };
    // The empty rate and the unreadable one get a NULL amount, expected as an empty field.
    const TStay Stays[] = {
        {1, "80,00", "80"}, {2, "1.234,50", "1234.5"}, {3, "", ""}, {4, "free", ""}};
    for (const TStay& Stay : Stays)
        ExecuteSQL(Query,
                   "INSERT INTO GuestReservations (ID, GuestCode, Rate) VALUES (:id, 'G', :rate)",
                   {{"id", Stay.ID}, {"rate", Stay.Rate}});
    // Filling twice must still show the four rows once each, so the second fill replaces the
    // table's rows instead of adding to them.
    for (int Run = 0; Run < 2; ++Run) {  // filled anew each time, never added to
        FillReportRateOrder(Database, Query);
        EXPECT_FALSE(Database.InTransaction());
        TShownRows Expected;
        for (const TStay& Stay : Stays)
            Expected.push_back(
                std::to_string(Stay.ID) + "," +
                (*Stay.Amount ? FormatFixed(std::stold(Stay.Amount), 2, false) : ""));
        std::vector<std::string> Shown;
        OpenSQL(Query, "SELECT RateID, RateAmount FROM MEMORY ReportRateOrder ORDER BY RateID");
        for (Query.First(); !Query.Eof(); Query.Next())
            Shown.push_back(Query.Fields()[0]->AsString() + "," +
                            (Query.Fields()[1]->IsNull()
                                 ? std::string()
                                 : FormatFixed(Query.Fields()[1]->AsFloat(), 2, false)));
        Query.Close();
        EXPECT_EQ(Shown, Expected);
    }
    // The memory table is dropped so later tests start without it.
    ExecuteSQL(Query, "DROP TABLE IF EXISTS MEMORY ReportRateOrder");
}

}  // namespace
