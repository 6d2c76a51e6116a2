// The account of a stay over the demo database: a single stay, a group head that paid for its
// members' rooms, a member (charged on its head's bill), a split stay with a room line for each
// room; which stay's bill a stay is charged on; when a balance is owed.

#include "app/hotel/stay_account.h"

#include "tests/app/shell/hotel_test_support.h"

namespace {

class TStayAccountTest : public TDemoDatabaseTest {
protected:
    int32_t AddStay(const char* Guest, const char* Room, const std::string& GroupID = "") {
        ExecuteSQL(Query,
                   "INSERT INTO GuestReservations (GuestCode, RoomNumber, ArrivalDate, "
                   "DepartureDate, NoNights, GroupID, Cancelled) VALUES (:g, :r, :a, :d, 3, :grp, "
                   "'False')",
                   {{"g", Guest},
                    {"r", Room},
                    {"a", TSQLValue::Date(EncodeDate(2026, 12, 20))},
                    {"d", TSQLValue::Date(EncodeDate(2026, 12, 23))},
                    {"grp", GroupID}});
        return std::stoi(Select("SELECT MAX(ID) FROM GuestReservations").front());
    }
    // A line of the stay: its net amount, basic taxes, other taxes and payment as stored texts
    // ("" leaves a column empty, as on a payment line).
    void AddLine(int32_t Stay, const char* Guest, const char* Net, const char* Tax,
                 const char* Others, const char* Payment) {
        ExecuteSQL(
            Query,
            "INSERT INTO RoomInvoice (ReservationID, GuestCode, Net_SumTotal, Tax, "
            "ExtraTaxes, Payment) VALUES (:id, :g, :n, :t, :o, :p)",
            {{"id", Stay}, {"g", Guest}, {"n", Net}, {"t", Tax}, {"o", Others}, {"p", Payment}});
    }
    static std::vector<std::string> Figures(const TStayAccount& Account) {
        return {AccountFigureText(Account.Net), AccountFigureText(Account.Taxes),
                AccountFigureText(Account.Total), AccountFigureText(Account.Paid),
                AccountFigureText(Account.Balance)};
    }
};

TEST_F(TStayAccountTest, EveryLineOfAStayCountsOnceOnItsBill) {
    const int32_t Single = AddStay("G1", "12");
    AddLine(Single, "G1", "300", "39", "0", "");
    AddLine(Single, "G1", "", "", "", "100");

    // The head's room, its two members' rooms on its bill, and the whole bill paid on it.
    const int32_t Head = AddStay("G1", "20");
    const int32_t FirstMember = AddStay("G2", "21", std::to_string(Head));
    const int32_t SecondMember = AddStay("G3", "22", std::to_string(Head));
    AddLine(Head, "G1", "160", "20,8", "7,2", "");
    AddLine(Head, "G2", "220", "28,6", "6,4", "");
    AddLine(Head, "G3", "220", "28,6", "6,4", "");
    AddLine(Head, "G1", "", "", "", "698");

    // Moved from 203 to 303 after its first night: one account for both rooms.
    const int32_t Split = AddStay("G4", "203");
    AddLine(Split, "G4", "60", "7,8", "1,5", "");
    AddLine(Split, "G4", "120", "15,6", "3", "");
    AddLine(Split, "G4", "", "", "", "50");

    // A discounted line with its nightly levy whole: 139,78 net, 18,17 tax, 4,50 levy.
    const int32_t Discounted = AddStay("G5", "14");
    AddLine(Discounted, "G5", "139,778761061947", "18,1712389380531", "4,5", "");

    const struct {
        const char* Name;
        int32_t Stay;
        std::vector<std::string> Figures;  // net, taxes, total, paid, balance
    } Cases[] = {
        {"single stay", Single, {"300,00", "39,00", "339,00", "100,00", "239,00"}},
        {"group head", Head, {"600,00", "98,00", "698,00", "698,00", "0,00"}},
        {"a member's own lines", FirstMember, {"0,00", "0,00", "0,00", "0,00", "0,00"}},
        {"split stay", Split, {"180,00", "27,90", "207,90", "50,00", "157,90"}},
        {"discounted stay", Discounted, {"139,78", "22,67", "162,45", "0,00", "162,45"}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Figures(ReadStayAccount(Query, Case.Stay)), Case.Figures) << Case.Name;
    EXPECT_FALSE(Query.Active());

    // A member's figures are those of the bill it is on; a stay not stored has none.
    for (const int32_t Member : {FirstMember, SecondMember}) {
        const std::string GroupID =
            Select("SELECT GroupID FROM GuestReservations WHERE ID = :id", {{"id", Member}})
                .front();
        EXPECT_EQ(BillingStayID(Member, GroupID), Head);
        EXPECT_EQ(Figures(ReadBillAccount(Query, std::to_string(Member), GroupID)),
                  (std::vector<std::string>{"600,00", "98,00", "698,00", "698,00", "0,00"}));
    }
    EXPECT_EQ(Figures(ReadBillAccount(Query, std::to_string(Single), "")),
              Figures(ReadStayAccount(Query, Single)));
    // Stored for the lists, to the cent.
    for (const int32_t Stay : {Head, Split, Discounted}) StoreStayAccount(Query, Stay);
    EXPECT_EQ(Select("SELECT RoomTotal, Payments, Balance FROM GuestReservations WHERE ID IN "
                     "(:a, :b, :c) ORDER BY ID",
                     {{"a", Head}, {"b", Split}, {"c", Discounted}}),
              (TShownRows{"698,698,0", "207,9,50,157,9", "162,45,0,162,45"}));
    EXPECT_EQ(Figures(ReadBillAccount(Query, "", "")),
              (std::vector<std::string>{"0,00", "0,00", "0,00", "0,00", "0,00"}));
}

TEST_F(TStayAccountTest, AStayWithoutAGroupIsItsOwnBill) {
    const struct {
        const char* GroupID;
        int32_t Bill;
    } Cases[] = {{"", 7},    {"12", 12}, {"0", 7},          {"-3", 7},
                 {"12 ", 7}, {"x12", 7}, {"99999999999", 7}};
    for (const auto& Case : Cases)
        EXPECT_EQ(BillingStayID(7, Case.GroupID), Case.Bill) << Case.GroupID;
}

// The figures as the program shows them (its formats, the decimal comma).
using TStayAccountFigures = THotelEngineTest;

TEST_F(TStayAccountFigures, TotalIsNetAndTaxesAndBalanceIsWhatIsLeftToPay) {
    const TStayAccount Account = AccountOfSums(600, 98, 700);
    EXPECT_EQ(Account.Total, 698);
    EXPECT_EQ(Account.Balance, -2);
    EXPECT_EQ(AccountFigureText(-2), "-2,00");
    // Kept to four decimals first, then shown with two.
    EXPECT_EQ(AccountFigureText(0.0049), "0,00");
    EXPECT_EQ(AccountFigureText(0.00499), "0,01");
    EXPECT_EQ(AccountFigureText(1234.5), "1234,50");
    // Owed is what shows as more than nothing to the cent.
    const struct {
        double Net, Paid;
        bool Owes;
    } Cases[] = {{698, 698, false},       {698, 697.996, false}, {698, 697.99, true},
                 {0.1 + 0.2, 0.3, false}, {100, 120, false},     {0.01, 0, true}};
    for (const auto& Case : Cases)
        EXPECT_EQ(OwesMoney(AccountOfSums(Case.Net, 0, Case.Paid)), Case.Owes)
            << Case.Net << " - " << Case.Paid;
}

}  // namespace
