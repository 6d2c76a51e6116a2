// A stay's row read into plain values.

#include "app/hotel/stay_rows.h"

#include <cmath>

#include "platform/db/dataset.h"
#include "platform/db/fields.h"

namespace {

std::string Text(TDataSet& Row, const char* Name) { return Row.FieldByName(Name)->AsString(); }

// A null date reads as 0; otherwise floor drops the time of day, so a stored 12.75 becomes day 12.
double Day(TDataSet& Row, const char* Name) {
    TField* Field = Row.FieldByName(Name);
    return Field->IsNull() ? 0 : std::floor(Field->AsDateTime());
}

}  // namespace

TStayNights StayNightsOf(TDataSet& Row) {
    TStayNights Stay;
    Stay.RoomID = Text(Row, "RoomID");
    Stay.Arrival = Day(Row, "ArrivalDate");
    Stay.Departure = Day(Row, "DepartureDate");
    // SplitFlagOf matches "true" or "false" in any letter case; any other text, an empty one too,
    // becomes Unmarked.
    Stay.Split = SplitFlagOf(Text(Row, "Splitted"));
    Stay.SplittedFrom = Day(Row, "SplittedFrom");
    Stay.SplittedTo = Text(Row, "SplittedTo");
    // FindField answers null for a missing column, so such a row leaves Cancelled as TStayNights
    // sets it; only the exact text "True" counts, unlike FieldIsTrue, which ignores case.
    if (TField* Cancelled = Row.FindField("Cancelled"))
        Stay.Cancelled = Cancelled->AsString() == "True";
    return Stay;
}
