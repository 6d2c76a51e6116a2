/*
 * Decides whether a user-edited room type name may select a daily-rate column, by opening the
 * rates statement and checking that the named field exists and is numeric.
 */
#include "app/frontdesk/daily_rate_columns.h"

#include "app/hotel/data_module_sql.h"
#include "app/hotel/stay_statements.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"

bool IsDailyRateField(const TField* Field) {
    if (!Field) return false;
    switch (Field->DataType()) {
        case ftCurrency:
        case ftFloat:
        case ftInteger:
        case ftBCD:
        case ftSmallint:
        case ftLargeint:
        case ftWord:
            return true;
        default:
            return false;
    }
}

bool IsDailyRateColumn(TSKNQuery& Scratch, const std::string& Column) {
    // Empty names and names holding a closing bracket are refused before any query runs.
    if (Column.empty() || Column.find(']') != std::string::npos) return false;
    OpenSQL(Scratch, DailyRateColumnsStatement());
    const bool Numeric = IsDailyRateField(Scratch.FindField(Column));
    Scratch.Close();
    return Numeric;
}
