// The SQL time-stamp record of time-stamp fields.

#include "platform/db/db_dates.h"

#include <gtest/gtest.h>

#include "platform/os/exception.h"

// A date plus a time with milliseconds must come back unchanged from the SQL time-stamp record,
// field by field.
TEST(DBDatesTest, TimeStampRecordRoundTrips) {
    TDateTime Moment = EncodeDate(2015, 3, 7) + EncodeTime(13, 45, 10, 999);
    TSQLTimeStamp Record = DateTimeToSQLTimeStamp(Moment);
    EXPECT_EQ(Record, (TSQLTimeStamp{2015, 3, 7, 13, 45, 10, 999}));
    // The check uses a tolerance because 999 ms is a fraction of a day that a double cannot hold
    // exactly.
    EXPECT_NEAR(SQLTimeStampToDateTime(Record), Moment, 1e-9);
    // Before 1899-12-30 the time still counts forward.
    TDateTime Early = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
    // 1899-12-29 is day -1, and 6:00 is a quarter day. Plain addition would give -0.75, but
    // ComposeDateTime moves away from zero and gives -1.25.
    EXPECT_DOUBLE_EQ(Early, -1.25);
    EXPECT_EQ(DateTimeToSQLTimeStamp(Early), (TSQLTimeStamp{1899, 12, 29, 6, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(DateTimeToSQLTimeStamp(Early)), -1.25);
}

TEST(DBDatesTest, EmptyAndInvalidRecords) {
    // An all-zero record converts to 0 rather than throwing.
    EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(TSQLTimeStamp{}), 0);
    // A date too large to encode comes back as an empty record, not an exception.
    EXPECT_EQ(DateTimeToSQLTimeStamp(1e9), TSQLTimeStamp{});
    // A day past the month's end (30 February) and hour 24 are both rejected with EConvertError.
    EXPECT_THROW(SQLTimeStampToDateTime(TSQLTimeStamp{2015, 2, 30, 0, 0, 0, 0}), EConvertError);
    EXPECT_THROW(SQLTimeStampToDateTime(TSQLTimeStamp{2015, 2, 3, 24, 0, 0, 0}), EConvertError);
}
