#include "app/frontdesk/daily_rate_columns.h"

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
