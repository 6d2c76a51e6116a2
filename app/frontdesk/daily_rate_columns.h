// The daily rates' columns: Settings_DailyRoomRates holds one row per date (Date1) and one
// number column per room type, named by the type's TYPE in Settings_RoomGroups. A type's name
// is read from a table the users edit, so it picks a column only when it names a number column
// of the daily rates; the date column and anything else price nothing.
#pragma once

#include <string>

class TField;
class TSKNQuery;

// Whether Field (possibly none) is a rate column of the daily rates: a number column.
bool IsDailyRateField(const TField* Field);
// Whether Column names a rate column of Settings_DailyRoomRates (any letter case), read on the
// scratch query Scratch (closed again). The name becomes part of a statement, so nothing else
// passes: no text with a closing bracket, no other column.
bool IsDailyRateColumn(TSKNQuery& Scratch, const std::string& Column);
