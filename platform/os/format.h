// Text formatting with the platform's format rules: "%[index:][-][width][.prec]type" with the
// types d u x e f g n m s p, and "*" for a width or precision taken from the arguments.
// A type that does not fit its argument raises EConvertError. Also the number and date texts
// (whole numbers, floats, currency, dates and times, both ways). Every number and date text
// follows the process-wide TFormatSettings, never the system locale.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// Number and date conventions of the engine and the program. One process-wide instance;
// tests may change it and must restore it.
struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd/MM/yyyy";
    std::string LongTimeFormat = "HH:mm:ss";
    std::string CurrencyString = "";
    uint8_t CurrencyDecimals = 2;
    // Month names from January; day names from Sunday.
    std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
    std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
};

TFormatSettings& FormatSettings();

// Keeps a copy of the settings and puts it back when it goes out of scope, so a change of the
// settings for one task (or one test) cannot outlive it.
class TFormatSettingsScope {
public:
    TFormatSettingsScope() : FSaved(FormatSettings()) {}
    ~TFormatSettingsScope() { FormatSettings() = FSaved; }
    TFormatSettingsScope(const TFormatSettingsScope&) = delete;
    TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

private:
    TFormatSettings FSaved;
};

class TFormatArg {
public:
    enum class TKind { Integer, Unsigned, Float, String, Pointer };

    TFormatArg(int v) : FKind(TKind::Integer), FInteger(v) {}
    TFormatArg(long v) : FKind(TKind::Integer), FInteger(v) {}
    TFormatArg(long long v) : FKind(TKind::Integer), FInteger(v) {}
    TFormatArg(unsigned v) : FKind(TKind::Unsigned), FUnsigned(v) {}
    TFormatArg(unsigned long v) : FKind(TKind::Unsigned), FUnsigned(v) {}
    TFormatArg(unsigned long long v) : FKind(TKind::Unsigned), FUnsigned(v) {}
    TFormatArg(short v) : FKind(TKind::Integer), FInteger(v) {}
    TFormatArg(unsigned short v) : FKind(TKind::Unsigned), FUnsigned(v) {}
    TFormatArg(signed char v) : FKind(TKind::Integer), FInteger(v) {}
    TFormatArg(unsigned char v) : FKind(TKind::Unsigned), FUnsigned(v) {}
    TFormatArg(double v) : FKind(TKind::Float), FFloat(v) {}
    TFormatArg(long double v) : FKind(TKind::Float), FFloat(v) {}
    TFormatArg(float v) : FKind(TKind::Float), FFloat(v) {}
    TFormatArg(const char* v) : FKind(TKind::String), FString(v ? v : "") {}
    TFormatArg(std::string v) : FKind(TKind::String), FString(std::move(v)) {}
    TFormatArg(std::string_view v) : FKind(TKind::String), FString(v) {}
    TFormatArg(const void* v) : FKind(TKind::Pointer), FPointer(v) {}
    TFormatArg(bool) = delete;  // the platform has no format type for Booleans

    TKind Kind() const { return FKind; }
    int64_t AsInteger() const { return FInteger; }
    uint64_t AsUnsigned() const { return FUnsigned; }
    long double AsFloat() const { return FFloat; }
    const std::string& AsString() const { return FString; }
    const void* AsPointer() const { return FPointer; }

private:
    TKind FKind;
    int64_t FInteger = 0;
    uint64_t FUnsigned = 0;
    long double FFloat = 0;
    std::string FString;
    const void* FPointer = nullptr;
};

// Raises EConvertError "Format '<fmt>' invalid or incompatible with argument" when a type
// does not fit, and "No argument for format '<fmt>'" when arguments run out.
std::string Format(std::string_view Fmt, std::span<const TFormatArg> Args);
std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args);

// Fixed-point text of a number with the given decimals and the settings' separators;
// Thousands inserts the thousand separator.
std::string FormatFixed(long double Value, int Decimals, bool Thousands,
                        const TFormatSettings& Settings = FormatSettings());

// ---- Number texts ----------------------------------------------------------------------
// Whole numbers: optional leading blanks, an optional sign, then decimal digits or "$"/"0x"
// and hexadecimal digits; nothing may follow. False when the number does not fit.
bool TryStrToInt(std::string_view Text, int32_t& Value);
bool TryStrToInt64(std::string_view Text, int64_t& Value);
// Floating texts: optional blanks around, an optional sign, digits with at most one
// Settings.DecimalSeparator (at least one digit), an optional exponent "E[sign]digits".
bool TryStrToFloat(std::string_view Text, long double& Value,
                   const TFormatSettings& Settings = FormatSettings());
// The general format: up to 15 significant digits, the exponent form below 1E-4 and from 1E15
// on ("1E20", "1.5E-7"), the settings' decimal separator; -0 reads "0".
std::string FloatToStr(long double Value, const TFormatSettings& Settings = FormatSettings());
// Currency: a number kept to four decimals (halves to even) in the range of a scaled 64-bit
// integer; the text has no currency symbol and no trailing zeros after the separator.
double RoundToCurrency(long double Value);
bool TryStrToCurr(std::string_view Text, double& Value,
                  const TFormatSettings& Settings = FormatSettings());
std::string CurrToStr(double Value, const TFormatSettings& Settings = FormatSettings());
inline const char* BoolToStr(bool Value) { return Value ? "True" : "False"; }

// ---- Date and time texts ---------------------------------------------------------------
// A date-time is a double: whole days since 1899-12-30 plus the fraction of the day; days
// before that are negative with the time still counted forward (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);
// Years 1 to 9999. EncodeDate and EncodeTime raise EConvertError "Invalid argument to date
// encode" / "Invalid argument to time encode" for parts out of range.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value);
TDateTime EncodeDate(int Year, int Month, int Day);
bool TryEncodeTime(int Hour, int Minute, int Second, int MilliSecond, TDateTime& Value);
TDateTime EncodeTime(int Hour, int Minute, int Second, int MilliSecond);
// A date part joined with a time part, the time counted forward also before day 0.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);
// False when the date lies outside years 1 to 9999.
bool DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Minute, int& Second, int& MilliSecond);
// The day of the week of a date, 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime Value);

// The local date and time now, the date alone and the time of day alone, read from the
// calendar clock of OSEnvironment(), so that a test that fixes that clock fixes these too.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Format words: d dd ddd dddd, m mm mmm mmmm (minutes right after an hour), yy yyyy, h hh,
// n nn, s ss, z zzz, am/pm and a/p (12-hour clock), c (short date and, unless midnight, long
// time), "/" and ":" for the settings' separators, quoted text literally; letters of any case.
// Raises EConvertError for a date outside years 1 to 9999.
std::string FormatDateTime(std::string_view Format, TDateTime Value,
                           const TFormatSettings& Settings = FormatSettings());
std::string DateToStr(TDateTime Value, const TFormatSettings& Settings = FormatSettings());
std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings = FormatSettings());
// The short date and, unless the time is midnight, a blank and the long time.
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings = FormatSettings());

// Dates read as two or three numbers split by the date separator, in the order of the short
// date format (two numbers: day and month, or month and day, of the current year; a year of
// one or two digits falls in the 100 years around now). Times read as hour and minute, then
// optional seconds and milliseconds (after the decimal separator) and an AM/PM mark. Blanks
// around are allowed. A date-time is a date, optionally followed by blanks and a time, or a
// time alone. The StrTo forms raise EConvertError "'<text>' is not a valid date" ("time",
// "date and time").
bool TryStrToDate(std::string_view Text, TDateTime& Value,
                  const TFormatSettings& Settings = FormatSettings());
bool TryStrToTime(std::string_view Text, TDateTime& Value,
                  const TFormatSettings& Settings = FormatSettings());
bool TryStrToDateTime(std::string_view Text, TDateTime& Value,
                      const TFormatSettings& Settings = FormatSettings());
TDateTime StrToDate(std::string_view Text, const TFormatSettings& Settings = FormatSettings());
TDateTime StrToTime(std::string_view Text, const TFormatSettings& Settings = FormatSettings());
TDateTime StrToDateTime(std::string_view Text, const TFormatSettings& Settings = FormatSettings());
