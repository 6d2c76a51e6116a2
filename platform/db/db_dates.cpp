// Dates at the dataset layer's edge.

#include "platform/db/db_dates.h"

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value) {
    TSQLTimeStamp Result;
    int Year, Month, Day, Hour, Minute, Second, MilliSecond;
    // When DecodeDate fails (per the header, a date outside years 1 to 9999), the record goes back
    // with every part still zero.
    if (!DecodeDate(Value, Year, Month, Day)) return Result;
    DecodeTime(Value, Hour, Minute, Second, MilliSecond);
    Result.Year = static_cast<int16_t>(Year);
    Result.Month = static_cast<uint16_t>(Month);
    Result.Day = static_cast<uint16_t>(Day);
    Result.Hour = static_cast<uint16_t>(Hour);
    Result.Minute = static_cast<uint16_t>(Minute);
    Result.Second = static_cast<uint16_t>(Second);
    // Fractions holds milliseconds here, not a finer unit.
    Result.Fractions = static_cast<uint32_t>(MilliSecond);
    return Result;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& TimeStamp) {
    // The all-zero record maps to 0, the date-time origin, before EncodeDate can raise
    // EConvertError on its month 0 and day 0.
    if (TimeStamp == TSQLTimeStamp{}) return 0;
    return ComposeDateTime(EncodeDate(TimeStamp.Year, TimeStamp.Month, TimeStamp.Day),
                           EncodeTime(TimeStamp.Hour, TimeStamp.Minute, TimeStamp.Second,
                                      static_cast<int>(TimeStamp.Fractions)));
}
