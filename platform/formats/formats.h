// The program's own number, date and colour texts, the same on every machine: decimal comma,
// thousands point, "dd/MM/yyyy" dates, and colours as names ("clWhite") or "$00BBGGRR" numbers
// in blue-green-red order. Nothing here reads the system locale; a TColor's top byte is 0 for
// a plain colour and 0x1F/0x20 for the two special values clNone and clDefault.
#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/format.h"

// A colour as the program stores it: 0x00BBGGRR.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The colour of a TColor for painting; clNone and clDefault give an invalid QColor.
QColor ToQColor(TColor Color);
TColor FromQColor(const QColor& Color);

// "clWhite" for a named colour, otherwise "$00BBGGRR" (eight upper-case hexadecimal digits).
std::string ColorToString(TColor Color);
// A colour name (any case, "clred" reads as clRed) or a number: decimal, or hexadecimal after
// "$" or "0x". Raises EConvertError "'<text>' is not a valid colour" for anything else.
TColor StringToColor(std::string_view Text);
bool TryStringToColor(std::string_view Text, TColor& Color);

// The program's settings, whatever the process-wide settings hold at the moment.
const TFormatSettings& ProgramFormatSettings();
// Sets the process-wide format settings to the program's: "," decimal, "." thousands, "/" and
// ":" separators, "dd/MM/yyyy" dates, two currency decimals. Called once at start-up.
void ApplyProgramFormats();

// Date and time between the program's TDateTime (days since 1899-12-30) and Qt's types.
QDate DateTimeToQDate(TDateTime Value);
QTime DateTimeToQTime(TDateTime Value);
TDateTime QDateToDateTime(const QDate& Date);
TDateTime QTimeToDateTime(const QTime& Time);
TDateTime QDateTimeToDateTime(const QDateTime& Value);

// Texts in the program's formats, as QString for the widgets.
QString DateText(const QDate& Date);  // "dd/MM/yyyy"
QString TimeText(const QTime& Time);  // "HH:mm:ss"
QString NumberText(long double Value, int Decimals, bool Thousands = false);
// A date typed as "dd/MM/yyyy" (also one-digit day or month); an invalid QDate otherwise.
QDate TextToDate(const QString& Text);

// UTF-8 std::string and QString.
inline QString Q(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}
inline std::string S(const QString& Text) { return Text.toStdString(); }
