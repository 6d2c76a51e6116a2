// The program's yes/no and number texts: its columns and settings hold "True" and "False", and
// whole numbers as text.
#pragma once

#include <cstdint>
#include <string_view>

// "True" and "False" in any case, or a whole number (0 is false); raises EConvertError
// "'<text>' is not a valid boolean value" for anything else.
bool StrToBool(std::string_view Text);
// A whole number (decimal, or hexadecimal after "$" or "0x"); raises EConvertError
// "'<text>' is not a valid integer value" for anything else.
int32_t StrToInt(std::string_view Text);
