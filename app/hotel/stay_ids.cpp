// The ID a new stay takes.

#include "app/hotel/stay_ids.h"

#include <algorithm>

#include "app/hotel/data_module_sql.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"

namespace {

// The one value MaxID of a MAX() statement; none when it is null.
std::optional<int32_t> Highest(TSKNQuery& Query, const std::string& Statement) {
    OpenSQL(Query, Statement);
    TField* Max = Query.FieldByName("MaxID");
    std::optional<int32_t> Result;
    if (!Query.IsEmpty() && !Max->IsNull()) Result = Max->AsInteger();
    Query.Close();
    return Result;
}

}  // namespace

int32_t NextStayID(std::optional<int32_t> HighestStay, std::optional<int32_t> HighestLineStay) {
    return std::max({HighestStay.value_or(0), HighestLineStay.value_or(0), 0}) + 1;
}

int32_t NextStayID(TSKNQuery& Query) {
    return NextStayID(Highest(Query, "SELECT MAX(ID) AS MaxID FROM GuestReservations"),
                      Highest(Query, "SELECT MAX(ReservationID) AS MaxID FROM RoomInvoice"));
}
