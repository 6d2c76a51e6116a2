/*
 * Reads the program's yes/no and whole-number texts, raising EConvertError with the text quoted
 * when it fits neither form.
 */
#include "app/hotel/yes_no.h"

#include <string>

#include "platform/os/exception.h"
#include "platform/os/format.h"

bool StrToBool(std::string_view Text) {
    // OR-ing 0x20 turns ASCII capitals into small letters, so "TRUE", "True" and "true" all match;
    // the words compared against must be written in small letters.
    auto Is = [Text](std::string_view Word) {
        if (Text.size() != Word.size()) return false;
        for (size_t i = 0; i < Word.size(); ++i)
            if ((Text[i] | 0x20) != Word[i]) return false;
        return true;
    };
    if (Is("true")) return true;
    if (Is("false")) return false;
    int64_t Number = 0;
    // Any non-zero number reads as true: "2" and "-1" are both true.
    if (TryStrToInt64(Text, Number)) return Number != 0;
    throw EConvertError("'" + std::string(Text) + "' is not a valid boolean value");
}

int32_t StrToInt(std::string_view Text) {
    int32_t Number = 0;
    if (!TryStrToInt(Text, Number))
        throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
    return Number;
}
