// The program's yes/no texts: its columns and settings hold "True" and "False".
#pragma once

#include <string_view>

// "True" and "False" in any case, or a whole number (0 is false); raises EConvertError
// "'<text>' is not a valid boolean value" for anything else.
bool StrToBool(std::string_view Text);
