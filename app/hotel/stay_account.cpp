// The account of a stay.

#include "app/hotel/stay_account.h"

#include <charconv>
#include <cmath>

#include "app/hotel/data_module_sql.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"

// Rounds with RoundToCurrency first, then FormatFixed writes exactly two decimals, so every
// account figure is shown the same way whatever its source.
std::string AccountFigureText(double Value) {
    return FormatFixed(RoundToCurrency(Value), 2, false);
}

bool OwesMoney(const TStayAccount& Account) {
    // Compares whole cents, not the raw double: a balance of 0.004 becomes 0.4 cents and rounds to
    // 0, so nothing is owed; a credit (negative balance) never counts as owing.
    return std::llround(RoundToCurrency(Account.Balance) * 100) > 0;
}

TStayAccount AccountOfSums(double Net, double Taxes, double Paid) {
    TStayAccount Account;
    Account.Net = Net;
    Account.Taxes = Taxes;
    // Total and Balance are always derived here, never read, e.g. Net 600, Taxes 98, Paid 200
    // gives Total 698 and Balance 498.
    Account.Total = Net + Taxes;
    Account.Paid = Paid;
    Account.Balance = Account.Total - Paid;
    return Account;
}

TStayAccount ReadStayAccount(TSKNQuery& Query, int32_t StayID) {
    OpenSQL(Query,
            "SELECT SUM(Net_SumTotal) AS MyTotal, SUM(Payment) AS MyPayment, "
            "SUM(Tax + ExtraTaxes) AS TaxAmount FROM RoomInvoice WHERE ReservationID = :ID",
            {{"ID", StayID}});
    // SUM over a stay with no lines gives a null row, and an empty result gives no row; both read
    // as 0, so such a stay gets an all-zero account.
    auto Sum = [&Query](const char* Name) {
        TField* Field = Query.FieldByName(Name);
        return Query.IsEmpty() || Field->IsNull() ? 0.0 : Field->AsFloat();
    };
    // The aliases do not follow the parameter order: MyTotal is the net sum, TaxAmount the taxes
    // and MyPayment the payments.
    const TStayAccount Account = AccountOfSums(Sum("MyTotal"), Sum("TaxAmount"), Sum("MyPayment"));
    // Closed before returning, so the caller can reuse Query at once, as StoreStayAccount does for
    // its UPDATE.
    Query.Close();
    return Account;
}

int32_t BillingStayID(int32_t StayID, const std::string& GroupID) {
    int32_t Head = 0;
    const char* End = GroupID.data() + GroupID.size();
    const auto [Stop, Error] = std::from_chars(GroupID.data(), End, Head);
    // Only a GroupID that parses whole as a positive number names a head, e.g. "12" gives 12,
    // while "", "12a", "0" or "-3" fall back to StayID.
    return Error == std::errc() && Stop == End && Head > 0 ? Head : StayID;
}

TStayAccount ReadBillAccount(TSKNQuery& Query, const std::string& StayID,
                             const std::string& GroupID) {
    int32_t ID = 0;
    // A StayID that is not a number returns the all-zero account without opening Query.
    if (!TryStrToInt(StayID, ID)) return {};
    return ReadStayAccount(Query, BillingStayID(ID, GroupID));
}

void StoreStayAccount(TSKNQuery& Query, int32_t StayID) {
    const TStayAccount Account = ReadStayAccount(Query, StayID);
    auto Cents = [](double Value) {
        // Stores the figure cut to two decimals, e.g. 498.456 becomes 49845.6, rounds to 49846 and
        // is stored as 498.46.
        return TSQLValue::Float(std::round(RoundToCurrency(Value) * 100) / 100);
    };
    ExecuteSQL(Query,
               "UPDATE GuestReservations SET RoomTotal = :Total, Payments = :Paid, Balance = "
               ":Balance WHERE ID = :ID",
               {{"Total", Cents(Account.Total)},
                {"Paid", Cents(Account.Paid)},
                {"Balance", Cents(Account.Balance)},
                {"ID", StayID}});
}
