// How the SQL shell prints one field value: integers in decimal, floats with '.', dates
// YYYY-MM-DD, times HH:MM:SS, date-times both, booleans True/False, bytes and BLOBs as
// lower-case hex, null as NULL; a tab or newline inside text is written as \t or \n.
#pragma once

#include <string>

class TField;

std::string SKNSQLValueText(const TField& Field);
