// The date format of TODATE and TOSTRING.

#include "engine/sql/date_format.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/storage/core/errors.h"
#include "platform/db/string_list.h"
#include "platform/os/exception.h"
#include "platform/os/text.h"

namespace {

// Entry k is the text of the format word whose TDateFormatType value is k, from dfYYYY = 0 to
// dfAMPM = 25. WordAt casts table indexes straight to TDateFormatType, so this order must follow
// the enum.
constexpr std::string_view DateFormatWords[DateFormatWordCount] = {
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM"};

// Evaluated at compile time: "MONTH" gives 5, so WordAt never tries a candidate longer than five
// characters.
constexpr size_t LongestWordLength() {
    size_t Longest = 0;
    for (std::string_view Word : DateFormatWords) Longest = std::max(Longest, Word.size());
    return Longest;
}
constexpr size_t MaxWordLength = LongestWordLength();

// Indexed by Month - 1, so Month must be 1 to 12. ToString writes these entries, and
// ReadRomanMonth returns an index into them.
constexpr std::array<std::string_view, 12> RomanMonths = {"I",   "II",   "III", "IV", "V",  "VI",
                                                          "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Both tests rely on the enum order: dfYYYY through dfD (0 to 14) are date words and dfHH12
// through dfAMPM (15 to 25) are time words. dfText is neither, so literals never change
// GetDataType.
bool IsDateWord(TDateFormatType Type) { return Type <= dfD; }
bool IsTimeWord(TDateFormatType Type) { return Type >= dfHH12 && Type <= dfAMPM; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// Comparing sizes first skips the upper-casing whenever the lengths differ.
bool EqualsIgnoringAsciiCase(std::string_view Left, std::string_view Right) {
    return Left.size() == Right.size() && AsciiUpperCase(Left) == AsciiUpperCase(Right);
}

// The format word written at Position (the longest that fits, the first of the table among
// words of one length), or dfText with Length 0.
TDateFormatType WordAt(std::string_view Format, size_t Position, size_t& Length) {
    // Callers pass Position < Format.size(), so the subtraction cannot wrap. The longest candidate
    // is tried first and shrinks by one, and for each length the whole table is searched. Example:
    // "Month" matches dfMONTH at length 5 before "MON" is ever tried, and "hh24" gives dfHH24
    // rather than dfHH.
    for (Length = std::min(MaxWordLength, Format.size() - Position); Length > 0; --Length) {
        std::string_view Candidate = Format.substr(Position, Length);
        for (int Word = 0; Word < DateFormatWordCount; ++Word)
            if (EqualsIgnoringAsciiCase(Candidate, DateFormatWords[Word]))
                return static_cast<TDateFormatType>(Word);
    }
    // The loop ran down to zero, so Length is 0 here as promised.
    return dfText;
}

// Pads to at least two digits: 7 gives "07", 0 gives "00", and 123 stays "123".
std::string TwoDigits(int Value) { return Format("%.2d", {Value}); }

// The reading position over a text; fields past the end read as empty.
class TDateTextReader {
public:
    // Only a view is kept, so Text must outlive the reader.
    explicit TDateTextReader(std::string_view Text) : FText(Text) {}

    // The start is clamped to the end of the text, but FPosition still advances by the full Count.
    // Once the text runs out, every later field reads as empty.
    std::string_view Take(size_t Count) {
        std::string_view Field = FText.substr(std::min(FPosition, FText.size()), Count);
        FPosition += Count;
        return Field;
    }
    void Skip(size_t Count) { FPosition += Count; }

    // Reads exactly Count characters, whatever they are. For example, "2024-05" with Count 4 gives
    // 2024, and a field that TryStrToInt rejects throws with the field quoted.
    int ReadNumber(size_t Count) {
        std::string_view Field = Take(Count);
        int32_t Value = 0;
        if (!TryStrToInt(Field, Value))
            throw ESKNConvertError(ecDateFormatFieldInvalid,
                                   "'" + std::string(Field) + "' is not a valid integer value");
        return Value;
    }
    // One digit, or two when a digit follows the first.
    int ReadShortNumber() { return ReadNumber(IsDigitAt(FPosition + 1) ? 2 : 1); }

    // Up to MaxDigits digits, at least one, between Lowest and Highest.
    int ReadDigits(size_t MaxDigits, int Lowest, int Highest, const char* What) {
        // Counts digits greedily up to MaxDigits. With MaxDigits 3 and the text "45x", Count is 2
        // and Value is 45. The field holds digits only, so std::stoi sees a plain number.
        size_t Count = 0;
        while (Count < MaxDigits && IsDigitAt(FPosition + Count)) ++Count;
        std::string_view Field = FText.substr(std::min(FPosition, FText.size()), Count);
        int Value = Count == 0 ? 0 : std::stoi(std::string(Field));
        // On failure the position is left unchanged, and the message quotes all of the unread
        // text.
        if (Count == 0 || Value < Lowest || Value > Highest)
            throw ESKNConvertError(
                ecDateFormatFieldInvalid,
                "'" + std::string(Rest()) + "' does not start with a valid " + What);
        FPosition += Count;
        return Value;
    }

    // The index of the longest of Names written at the position (letter case ignored).
    template <size_t N>
    int ReadName(const std::array<std::string, N>& Names, const char* What) {
        // Names are compared after AnsiUpperCase of both sides, while Roman months use the ASCII
        // comparison.
        return ReadLongestOf(
            Names,
            [](std::string_view Left, std::string_view Right) {
                return AnsiUpperCase(Left) == AnsiUpperCase(Right);
            },
            What);
    }
    // Returns 0 to 11, so callers add one to get the month.
    int ReadRomanMonth() {
        return ReadLongestOf(RomanMonths, EqualsIgnoringAsciiCase, "month in Roman numerals");
    }

private:
    // A position past the end counts as a non-digit, so lookahead near the end is bounds-checked.
    bool IsDigitAt(size_t Position) const {
        return Position < FText.size() && IsDigit(FText[Position]);
    }
    std::string_view Rest() const { return FText.substr(std::min(FPosition, FText.size())); }

    // Every name is tried, and the longest match wins. Because a name must be strictly longer than
    // the current match, the first of equal-length matches stays. Example: at "VIII", V (1), VI
    // (2), VII (3) and VIII (4) each replace the last match, and index 7 is returned, i.e. August.
    template <typename TNames, typename TEquals>
    int ReadLongestOf(const TNames& Names, TEquals Equals, const char* What) {
        std::string_view Rest = this->Rest();
        int Found = -1;
        size_t FoundLength = 0;
        for (size_t k = 0; k < Names.size(); ++k) {
            std::string_view Name = Names[k];
            // Empty names are skipped because they would match anywhere. Names longer than the
            // rest of the text cannot match.
            if (Name.empty() || Name.size() <= FoundLength || Name.size() > Rest.size()) continue;
            if (Equals(Rest.substr(0, Name.size()), Name)) {
                Found = static_cast<int>(k);
                FoundLength = Name.size();
            }
        }
        if (Found < 0)
            throw ESKNConvertError(
                ecDateFormatFieldInvalid,
                "'" + std::string(Rest) + "' does not start with a valid " + What);
        // The position advances only on success, by the length of the matched name.
        FPosition += FoundLength;
        return Found;
    }

    std::string_view FText;
    size_t FPosition = 0;
};

}  // namespace

// dfText (26) and any larger value fall outside the table and give an empty view.
std::string_view DateFormatWordText(TDateFormatType Type) {
    if (Type >= DateFormatWordCount) return {};
    return DateFormatWords[Type];
}

// The format is tokenised once, and ToString, ToDate and the size and type queries all walk the
// same token list.
TDateFormater::TDateFormater(std::string_view DateFormat) { Parse(DateFormat); }

void TDateFormater::AddToken(TDateFormatType Type, std::string_view Text) {
    // Empty literals are dropped, so back-to-back words or an empty quote add no tokens. Word
    // tokens are always kept.
    if (Type == dfText && Text.empty()) return;
    // Text keeps the word as written, including its letter case, e.g. "dd".
    FDateFormat.push_back(TDateFormatToken{Type, std::string(Text)});
}

// Characters that start no format word collect in Pending, which is flushed as one literal before
// each word, each quote and at the end. Example: "DD.MM.YYYY" gives DD, ".", MM, ".", YYYY.
void TDateFormater::Parse(std::string_view DateFormat) {
    std::string Pending;
    size_t Position = 0;
    while (Position < DateFormat.size()) {
        char C = DateFormat[Position];
        // Quoted text runs to the next quote of the same kind, with no escape. An unclosed quote
        // takes the rest of the format, and Position then passes the end, which ends the loop.
        if (C == '\'' || C == '"') {
            AddToken(dfText, Pending);
            Pending.clear();
            size_t Close = DateFormat.find(C, Position + 1);
            if (Close == std::string_view::npos) Close = DateFormat.size();
            AddToken(dfText, DateFormat.substr(Position + 1, Close - Position - 1));
            Position = Close + 1;
            continue;
        }
        size_t Length = 0;
        TDateFormatType Word = WordAt(DateFormat, Position, Length);
        // Only this one character becomes literal; a word is looked for again at the next
        // position.
        if (Word == dfText) {
            Pending += C;
            ++Position;
            continue;
        }
        AddToken(dfText, Pending);
        Pending.clear();
        AddToken(Word, DateFormat.substr(Position, Length));
        Position += Length;
    }
    AddToken(dfText, Pending);
}

// Date and time are decoded once up front. DateKnown is checked only when a date word is reached,
// so a time-only format can write any value.
std::string TDateFormater::ToString(TDateTime Value) const {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
    bool DateKnown = DecodeDate(Value, Year, Month, Day);
    DecodeTime(Value, Hour, Minute, Second, MilliSecond);
    const TFormatSettings& Settings = FormatSettings();
    std::string Out;
    for (const TDateFormatToken& Token : FDateFormat) {
        if (IsDateWord(Token.TokenType) && !DateKnown)
            throw ESKNConvertError(ecDateFormatDateInvalid, "Invalid date for a date text");
        switch (Token.TokenType) {
            case dfYYYY:
            case dfYEAR:
                Out += Format("%.4d", {Year});
                break;
            case dfYY:
                // Only the last two digits are kept: 2024 gives "24", and 2005 gives "05".
                Out += TwoDigits(Year % 100);
                break;
            case dfQ:
                // Months 1 to 3 give 1, and month 11 gives 10 / 3 + 1 = 4.
                Out += std::to_string((Month - 1) / 3 + 1);
                break;
            case dfMONTH:
                Out += Settings.LongMonthNames[Month - 1];
                break;
            case dfMON:
                Out += Settings.ShortMonthNames[Month - 1];
                break;
            case dfMM:
                Out += TwoDigits(Month);
                break;
            case dfM:
                Out += std::to_string(Month);
                break;
            case dfRM:
                Out += RomanMonths[Month - 1];
                break;
            case dfDDD:
                // DayOfWeek is used as a one-based index into the day-name arrays.
                Out += Settings.ShortDayNames[DayOfWeek(Value) - 1];
                break;
            case dfDAY:
                Out += Settings.LongDayNames[DayOfWeek(Value) - 1];
                break;
            case dfDD:
                Out += TwoDigits(Day);
                break;
            case dfD:
                Out += std::to_string(Day);
                break;
            case dfDY: {
                // Truncating drops the time of day before subtracting 1 January, and adding one
                // makes 1 January day 1. Example: 1 February gives 31 + 1 = 32.
                TDateTime Whole = std::trunc(Value);
                Out += Format("%d", {static_cast<int>(Whole - EncodeDate(Year, 1, 1)) + 1});
                break;
            }
            case dfDW:
                // Renumbers DayOfWeek: 2 becomes 1, 7 becomes 6, and 1 becomes 7.
                Out += std::to_string((DayOfWeek(Value) + 5) % 7 + 1);
                break;
            case dfHH12:
            case dfHH:
                // Hour % 12 maps 13 to "01" and both 0 and 12 to "00".
                Out += TwoDigits(Hour % 12);
                break;
            case dfH12:
            case dfH:
                Out += Format("%d", {Hour % 12});
                break;
            case dfHH24:
                Out += TwoDigits(Hour);
                break;
            case dfH24:
                Out += std::to_string(Hour);
                break;
            case dfNN:
                Out += TwoDigits(Minute);
                break;
            case dfN:
                Out += std::to_string(Minute);
                break;
            case dfSS:
                Out += TwoDigits(Second);
                break;
            case dfS:
                Out += std::to_string(Second);
                break;
            case dfAMPM:
                // Hours 12 to 23 give "PM", and 0 to 11 give "AM".
                Out += Hour > 11 ? "PM" : "AM";
                break;
            case dfText:
                Out += Token.Text;
                break;
            default:
                throw ESKNException(ecDateFormatWordUnknown, "Unknown DateFormatType");
        }
    }
    return Out;
}

// Tokens are read strictly in order from one reader, and fields the format lacks stay 0. A word
// that reads only a name or a check consumes text without setting any field.
TDateTime TDateFormater::ToDate(std::string_view Text) const {
    enum class THalfDay { None, AM, PM };
    const TFormatSettings& Settings = FormatSettings();
    TDateTextReader Reader(Text);
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    THalfDay HalfDay = THalfDay::None;
    for (const TDateFormatToken& Token : FDateFormat) {
        switch (Token.TokenType) {
            case dfYYYY:
            case dfYEAR:
                Year = Reader.ReadNumber(4);
                break;
            case dfYY: {
                int Short = Reader.ReadNumber(2);
                // Two-digit years pivot at 30: 29 gives 2029, and 30 gives 1930.
                Year = Short < 30 ? 2000 + Short : 1900 + Short;
                break;
            }
            case dfQ:
                // A quarter gives its first month: 3 gives 3 * 2 + 1 = 7.
                Month = 3 * (Reader.ReadNumber(1) - 1) + 1;
                break;
            case dfMM:
                Month = Reader.ReadNumber(2);
                break;
            case dfDD:
                Day = Reader.ReadNumber(2);
                break;
            case dfHH24:
                Hour = Reader.ReadNumber(2);
                break;
            case dfNN:
                Minute = Reader.ReadNumber(2);
                break;
            case dfSS:
                Second = Reader.ReadNumber(2);
                break;
            case dfM:
                Month = Reader.ReadShortNumber();
                break;
            case dfD:
                Day = Reader.ReadShortNumber();
                break;
            case dfHH12:
            case dfHH:
            case dfH12:
            case dfH24:
            case dfH:
                // Every hour word reads one or two digits as written; only an AMPM token later
                // changes the hour.
                Hour = Reader.ReadShortNumber();
                break;
            case dfN:
                Minute = Reader.ReadShortNumber();
                break;
            case dfS:
                Second = Reader.ReadShortNumber();
                break;
            case dfAMPM: {
                // Exactly two characters are taken and compared after ASCII upper-casing, so "pm"
                // is accepted.
                std::string_view Field = Reader.Take(2);
                std::string Word = AsciiUpperCase(Field);
                if (Word == "PM")
                    HalfDay = THalfDay::PM;
                else if (Word == "AM")
                    HalfDay = THalfDay::AM;
                else
                    throw ESKNException(ecAmPmWordExpected, "AM/PM word expected, but '%s' found",
                                        {Field});
                break;
            }
            case dfMONTH:
                Month = Reader.ReadName(Settings.LongMonthNames, "month name") + 1;
                break;
            case dfMON:
                Month = Reader.ReadName(Settings.ShortMonthNames, "month name") + 1;
                break;
            case dfDAY:
                // Day names and the DY and DW numbers are only checked and skipped; the date comes
                // from the year, month and day fields alone.
                Reader.ReadName(Settings.LongDayNames, "day name");
                break;
            case dfDDD:
                Reader.ReadName(Settings.ShortDayNames, "day name");
                break;
            case dfRM:
                Month = Reader.ReadRomanMonth() + 1;
                break;
            case dfDY:
                Reader.ReadDigits(3, 1, 366, "day of the year");
                break;
            case dfDW:
                Reader.ReadDigits(1, 1, 7, "day of the week");
                break;
            case dfText:
                // A literal is skipped by its length; its characters are not compared with the
                // text.
                Reader.Skip(Token.Text.size());
                break;
            default:
                throw ESKNException(ecDateFormatWordUnknown, "Unknown DateFormatType");
        }
    }
    // On the 12-hour clock 12 AM is midnight and 12 PM noon.
    if (HalfDay == THalfDay::PM && Hour != 12) Hour += 12;
    if (HalfDay == THalfDay::AM && Hour == 12) Hour = 0;
    // If year, month or day is missing the date part is 0, so "HH24:NN" read from "13:05" yields
    // only a time of day.
    TDateTime Date = Year == 0 || Month == 0 || Day == 0 ? 0 : EncodeDate(Year, Month, Day);
    return ComposeDateTime(Date, EncodeTime(Hour, Minute, Second, 0));
}

// Adds a fixed width per word, with two for every word not listed. Example: "DD.MM.YYYY" gives 2 +
// 1 + 2 + 1 + 4 = 10.
int32_t TDateFormater::GetStringMaxSize() const {
    int32_t Size = 0;
    for (const TDateFormatToken& Token : FDateFormat) {
        switch (Token.TokenType) {
            case dfYYYY:
            case dfYEAR:
            case dfRM:
                Size += 4;
                break;
            case dfQ:
                Size += 1;
                break;
            case dfMONTH:
                Size += 9;
                break;
            case dfMON:
            case dfDDD:
            case dfDY:
                Size += 3;
                break;
            case dfDAY:
                Size += 12;
                break;
            case dfText:
                Size += static_cast<int32_t>(Token.Text.size());
                break;
            default:
                Size += 2;
                break;
        }
    }
    return Size;
}

// An empty format, or one made only of literals, has neither flag set and gives aftDateTime.
TSKNAdvancedFieldType TDateFormater::GetDataType() const {
    bool HasDate = false, HasTime = false;
    for (const TDateFormatToken& Token : FDateFormat) {
        HasDate = HasDate || IsDateWord(Token.TokenType);
        HasTime = HasTime || IsTimeWord(Token.TokenType);
    }
    if (HasTime && !HasDate) return aftTime;
    if (HasDate && !HasTime) return aftDate;
    return aftDateTime;
}

// Numbered from 1, e.g. "1 <dfDD> = 'dd'"; literals show as <dfText>.
std::string TDateFormater::DebugGetTotenList() const {
    std::string Out;
    for (size_t i = 0; i < FDateFormat.size(); ++i) {
        const TDateFormatToken& Token = FDateFormat[i];
        std::string_view Word =
            Token.TokenType == dfText ? "Text" : DateFormatWordText(Token.TokenType);
        Out += std::to_string(i + 1) + " <df" + std::string(Word) + "> = '" + Token.Text + "'" +
               sLineBreak;
    }
    return Out;
}
