// The program's number, date and colour texts.

#include "platform/formats/formats.h"

#include <QStringList>
#include <array>
#include <cctype>
#include <cmath>

#include "platform/os/exception.h"

namespace {

struct TColorName {
    const char* Name;
    TColor Color;
};

constexpr std::array<TColorName, 24> ColorNames = {{
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clLtGray", clSilver},
    {"clDkGray", clGray},
}};

bool SameTextAscii(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(A[I])) !=
            std::tolower(static_cast<unsigned char>(B[I])))
            return false;
    return true;
}

bool ParseColorNumber(std::string_view Text, TColor& Color) {
    int Base = 10;
    if (!Text.empty() && Text[0] == '$') {
        Base = 16;
        Text.remove_prefix(1);
    } else if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        Base = 16;
        Text.remove_prefix(2);
    }
    bool Negative = false;
    if (Base == 10 && !Text.empty() && Text[0] == '-') {
        Negative = true;
        Text.remove_prefix(1);
    }
    if (Text.empty() || Text.size() > 10) return false;
    uint64_t Value = 0;
    for (char C : Text) {
        int Digit;
        if (C >= '0' && C <= '9')
            Digit = C - '0';
        else if (Base == 16 && C >= 'a' && C <= 'f')
            Digit = C - 'a' + 10;
        else if (Base == 16 && C >= 'A' && C <= 'F')
            Digit = C - 'A' + 10;
        else
            return false;
        Value = Value * Base + Digit;
    }
    if (Value > 0xFFFFFFFFull) return false;
    Color = static_cast<TColor>(Negative ? (0u - static_cast<uint32_t>(Value))
                                         : static_cast<uint32_t>(Value));
    return true;
}

}  // namespace

QColor ToQColor(TColor Color) {
    if (Color & 0xFF000000u) return QColor();
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

TColor FromQColor(const QColor& Color) {
    if (!Color.isValid()) return clNone;
    return static_cast<TColor>(Color.red()) | (static_cast<TColor>(Color.green()) << 8) |
           (static_cast<TColor>(Color.blue()) << 16);
}

std::string ColorToString(TColor Color) {
    for (size_t I = 0; I < ColorNames.size() - 2; ++I)  // the two aliases are read-only
        if (ColorNames[I].Color == Color) return ColorNames[I].Name;
    return Format("$%.8x", {static_cast<unsigned>(Color)});
}

bool TryStringToColor(std::string_view Text, TColor& Color) {
    for (const TColorName& Entry : ColorNames)
        if (SameTextAscii(Text, Entry.Name)) {
            Color = Entry.Color;
            return true;
        }
    return ParseColorNumber(Text, Color);
}

TColor StringToColor(std::string_view Text) {
    TColor Color;
    if (!TryStringToColor(Text, Color))
        throw EConvertError("'" + std::string(Text) + "' is not a valid colour");
    return Color;
}

const TFormatSettings& ProgramFormatSettings() {
    static const TFormatSettings Settings = [] {
        TFormatSettings S;
        S.DecimalSeparator = ',';
        S.ThousandSeparator = '.';
        S.DateSeparator = '/';
        S.TimeSeparator = ':';
        S.ShortDateFormat = "dd/MM/yyyy";
        S.LongTimeFormat = "HH:mm:ss";
        S.CurrencyDecimals = 2;
        return S;
    }();
    return Settings;
}

void ApplyProgramFormats() {
    std::string Currency = FormatSettings().CurrencyString;
    FormatSettings() = ProgramFormatSettings();
    FormatSettings().CurrencyString = Currency;
}

namespace {
const QDate DayZero(1899, 12, 30);
}

QDate DateTimeToQDate(TDateTime Value) {
    // Days before day 0 count backwards with the time still running forward.
    return DayZero.addDays(static_cast<qint64>(std::trunc(Value)));
}

QTime DateTimeToQTime(TDateTime Value) {
    double Fraction = std::fabs(Value - std::trunc(Value));
    int Milliseconds = static_cast<int>(std::llround(Fraction * 86400000.0));
    if (Milliseconds >= 86400000) Milliseconds = 86399999;
    return QTime(0, 0).addMSecs(Milliseconds);
}

TDateTime QDateToDateTime(const QDate& Date) {
    return static_cast<TDateTime>(DayZero.daysTo(Date));
}

TDateTime QTimeToDateTime(const QTime& Time) { return Time.msecsSinceStartOfDay() / 86400000.0; }

TDateTime QDateTimeToDateTime(const QDateTime& Value) {
    return QDateToDateTime(Value.date()) + QTimeToDateTime(Value.time());
}

QString DateText(const QDate& Date) { return Date.toString(QStringLiteral("dd/MM/yyyy")); }

QString TimeText(const QTime& Time) { return Time.toString(QStringLiteral("HH:mm:ss")); }

QString NumberText(long double Value, int Decimals, bool Thousands) {
    return Q(FormatFixed(Value, Decimals, Thousands, ProgramFormatSettings()));
}

QDate TextToDate(const QString& Text) {
    const QStringList Parts = Text.trimmed().split('/');
    if (Parts.size() != 3) return QDate();
    bool OkDay, OkMonth, OkYear;
    int Day = Parts[0].toInt(&OkDay), Month = Parts[1].toInt(&OkMonth),
        Year = Parts[2].toInt(&OkYear);
    if (!OkDay || !OkMonth || !OkYear || Parts[2].size() != 4) return QDate();
    return QDate(Year, Month, Day);
}
