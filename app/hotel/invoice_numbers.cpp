// Invoice numbers.

#include "app/hotel/invoice_numbers.h"

#include <algorithm>

#include "app/hotel/data_module_sql.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"

namespace {

// Writes the number and the invoice day onto the stay's row; StoreInvoiceNumber uses it for the
// wanted number first and again for the free number that replaces it after a clash.
void WriteNumber(TSKNQuery& Query, int32_t StayID, const std::string& Number, double InvDate) {
    ExecuteSQL(Query,
               "UPDATE GuestReservations SET InvNo = :InvNo, InvDate = :InvDate WHERE ID = :ID",
               {{"InvNo", Number}, {"InvDate", TSQLValue::Date(InvDate)}, {"ID", StayID}});
}

}  // namespace

std::optional<int64_t> InvoiceNumberValue(const std::string& Text) {
    // Eighteen digits at most keep Value * 10 + digit inside int64_t, whose largest value has
    // nineteen digits; "" and longer texts are no number.
    if (Text.empty() || Text.size() > 18) return std::nullopt;
    int64_t Value = 0;
    for (const char Digit : Text) {
        if (Digit < '0' || Digit > '9') return std::nullopt;
        Value = Value * 10 + (Digit - '0');
    }
    return Value;
}

std::string InvoiceNumberText(int64_t Value) {
    std::string Text = std::to_string(Value);
    // Pads to four digits only: 7 becomes "0007", while 12345 stays "12345".
    if (Text.size() < 4) Text.insert(0, 4 - Text.size(), '0');
    return Text;
}

std::string NextInvoiceNumber(TSKNQuery& Query, std::vector<std::string>* Skipped) {
    // Starting at 0 makes the first number "0001" when no stay holds a numeric one.
    int64_t Largest = 0;
    // Every number a stay holds, cancelled stays' too (a stay with a number is never deleted).
    OpenSQL(Query, "SELECT ID, InvNo FROM GuestReservations WHERE InvNo <> ''");
    for (Query.First(); !Query.Eof(); Query.Next()) {
        const std::string Text = Query.FieldByName("InvNo")->AsString();
        if (const std::optional<int64_t> Value = InvoiceNumberValue(Text))
            Largest = std::max(Largest, *Value);
        else if (Skipped)
            Skipped->push_back("The invoice number \"" + Text + "\" of reservation " +
                               Query.FieldByName("ID")->AsString() +
                               " is not a number; the next invoice number is made without it.");
    }
    Query.Close();
    return InvoiceNumberText(Largest + 1);
}

std::string StoredInvoiceNumber(TSKNQuery& Query, int32_t StayID) {
    OpenSQL(Query, "SELECT InvNo FROM GuestReservations WHERE ID = :ID", {{"ID", StayID}});
    const std::string Number =
        Query.IsEmpty() ? std::string() : Query.FieldByName("InvNo")->AsString();
    Query.Close();
    return Number;
}

std::string StoreInvoiceNumber(TSKNQuery& Query, int32_t StayID, const std::string& Wanted,
                               double InvDate) {
    WriteNumber(Query, StayID, Wanted, InvDate);
    // A wanted text that is not all digits counts as taken, so it is replaced by the next number.
    bool Taken = !InvoiceNumberValue(Wanted).has_value();
    if (!Taken) {
        OpenSQL(Query, "SELECT ID, InvNo FROM GuestReservations WHERE InvNo <> '' AND ID <> :ID",
                {{"ID", StayID}});
        // "0007" and "7" are one number.
        for (Query.First(); !Query.Eof() && !Taken; Query.Next())
            Taken = InvoiceNumberValue(Query.FieldByName("InvNo")->AsString()) ==
                    InvoiceNumberValue(Wanted);
        Query.Close();
    }
    if (!Taken) return Wanted;
    // The stay's row already holds Wanted here, so when Wanted is a number the free number is read
    // with it: a clash on the largest value 12 gives "0013".
    const std::string Free = NextInvoiceNumber(Query);
    WriteNumber(Query, StayID, Free, InvDate);
    return Free;
}
