// The daily rates' columns: Settings_DailyRoomRates holds one row per date (Date1) and one
// number column per room type, named by the type's TYPE in Settings_RoomGroups. A type's name
// is read from a table the users edit, so it picks a column only when it names a number column
// of the daily rates; the date column and anything else price nothing.
#pragma once

class TField;

// Whether Field (possibly none) is a rate column of the daily rates: a number column.
bool IsDailyRateField(const TField* Field);
