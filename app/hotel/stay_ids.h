// The ID a new stay takes. The invoice lines name their stay by its ID, and lines outlive
// their stay where the program lets them (a guest deleted with stays never invoiced, stays
// purged): a new stay's ID is above every stay's and every ID the invoice lines use, so that it
// starts with no lines of its own.
#pragma once

#include <cstdint>
#include <optional>

class TSKNQuery;

// The ID after the highest stay ID and the highest stay ID of the invoice lines (none: no stay,
// no line); 1 for the first stay.
int32_t NextStayID(std::optional<int32_t> HighestStay, std::optional<int32_t> HighestLineStay);

// NextStayID over the stored stays and invoice lines, read through Query.
int32_t NextStayID(TSKNQuery& Query);
