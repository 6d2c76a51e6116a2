// Dates at the dataset layer's edge: the native numbers of date and time fields and the
// platform's SQL time-stamp record. A date-time (TDateTime) counts days since 1899-12-30,
// its fraction the time of day; a native date counts days since 0001-01-01 (day 1), a
// native time milliseconds since midnight.
#pragma once

#include <cstdint>

#include "platform/db/db_types.h"
#include "platform/os/format.h"

// Days between 0001-01-01 (day 1) and the date-time origin 1899-12-30.
inline constexpr int32_t DateDelta = 693594;
inline constexpr double MSecsPerDay = 86400000.0;

// The record of a date-time, milliseconds rounded; a date outside years 1 to 9999 gives
// the empty record.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value);
// The empty record is 0; a part out of range raises EConvertError.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& TimeStamp);
