// The date format of TODATE and TOSTRING: a format text of 26 format words (YYYY, MM, DD, HH24,
// NN, SS, AMPM, ...) and literal text, parsed once, then used to read texts into date-times and
// to write date-times as texts. Month and day names come from the engine's format settings,
// never from the process locale. A format word is matched without regard to letter case, the
// longest word first; quoted text is always literal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/core/data_types.h"
#include "platform/os/format.h"

enum TDateFormatType : uint8_t {
    dfYYYY,
    dfYY,
    dfYEAR,
    dfQ,
    dfMONTH,
    dfMON,
    dfMM,
    dfM,
    dfRM,
    dfDDD,
    dfDD,
    dfDAY,
    dfDY,
    dfDW,
    dfD,
    dfHH12,
    dfHH24,
    dfHH,
    dfH12,
    dfH24,
    dfH,
    dfNN,
    dfN,
    dfSS,
    dfS,
    dfAMPM,
    dfText  // literal text
};
inline constexpr int DateFormatWordCount = 26;

// The text of a format word ("YYYY"); empty for dfText.
std::string_view DateFormatWordText(TDateFormatType Type);

struct TDateFormatToken {
    TDateFormatType TokenType = dfText;
    std::string Text;  // the word as written in the format, or the literal text
};

class TDateFormater {
public:
    explicit TDateFormater(std::string_view DateFormat);

    // Reads Text by the format. 30129 for an AM/PM field that is neither AM nor PM;
    // EConvertError for a field that is not a number or not a name of the settings, and for an
    // impossible date or time.
    TDateTime ToDate(std::string_view Text) const;
    // Writes a date-time by the format; EConvertError when a date word meets a value outside
    // years 1 to 9999.
    std::string ToString(TDateTime Value) const;
    // The longest text ToString can give.
    int32_t GetStringMaxSize() const;
    // aftTime for time words only, aftDate for date words only, aftDateTime otherwise.
    TSKNAdvancedFieldType GetDataType() const;
    // One line per token, for diagnosis.
    std::string DebugGetTotenList() const;

    const std::vector<TDateFormatToken>& Tokens() const { return FDateFormat; }

private:
    void Parse(std::string_view DateFormat);
    void AddToken(TDateFormatType Type, std::string_view Text);

    std::vector<TDateFormatToken> FDateFormat;
};
