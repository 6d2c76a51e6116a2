// Invoice numbers: a stay's InvNo is digits only, at least four wide ("0001", "0100",
// "10000"), and no two stays hold the same number. The next number is the largest stored one
// plus one; a stored number that is not all digits is no number of this program's making and is
// passed over. A number is stored only through StoreInvoiceNumber, which settles a race between
// workstations inside the storing transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TSKNQuery;

// The value of a number made of digits only; none for any other text (and for one too long to
// count on).
std::optional<int64_t> InvoiceNumberValue(const std::string& Text);
// A number as stored: at least four digits, leading zeros.
std::string InvoiceNumberText(int64_t Value);

// The number after the largest one stored, read through Query. Skipped gets a line for each
// stored number that is not all digits (the stay's ID and the text), for the error log.
std::string NextInvoiceNumber(TSKNQuery& Query, std::vector<std::string>* Skipped = nullptr);

// The number stored for the stay StayID, read through Query; "" for none (or no such stay).
std::string StoredInvoiceNumber(TSKNQuery& Query, int32_t StayID);

// Stores Wanted (with the day InvDate) as the number of the stay StayID, through Query, and
// answers the number stored: Wanted, or the next free number when another stay holds Wanted
// already (another workstation took it meanwhile) or Wanted is not a number.
// REQUIRES: Query's database is in a transaction, which this call joins; the stay is stored.
// The stay's row is written before the others are read, so the table's write lock, held until
// the commit, keeps a second workstation from reading the numbers until this one is stored.
std::string StoreInvoiceNumber(TSKNQuery& Query, int32_t StayID, const std::string& Wanted,
                               double InvDate);
