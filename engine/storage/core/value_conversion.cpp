// Value conversion and comparison (see value_conversion.h).

#include "engine/storage/core/value_conversion.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

// ---- Result types ------------------------------------------------------------------------

namespace {

// clang-format off
// The types that can meet, in the order of the table below.
constexpr TSKNBaseFieldType ResultTypes[21] = {
    bftChar,     bftWideChar,      bftVarchar,       bftWideVarchar, bftSignedInt8,   bftSignedInt16,
    bftSignedInt32, bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16, bftUnsignedInt32, bftSingle,
    bftDouble,   bftExtended,      bftDate,          bftTime,        bftDateTime,     bftClob,
    bftWideClob, bftLogical,       bftCurrency};

// Rows: left type; columns: right type; "-" where the types cannot meet. Not symmetric.
constexpr const char* ResultTable[21][21] = {
    // Ch     WCh    V      WV     I8     I16    I32    I64    U8     U16    U32    S      D      E      Dt     Tm     DT     CL     WCL    L      Cy
    {"Ch",  "WCh", "V",   "WV",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "Ch",  "WCh", "Ch",  "Ch"},
    {"WCh", "WCh", "WCh", "WV",  "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh", "WCh"},
    {"V",   "WCh", "V",   "WV",  "V",   "V",   "V",   "V",   "V",   "V",   "V",   "V",   "V",   "V",   "V",   "V",   "V",   "V",   "WV",  "V",   "V"},
    {"WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV",  "WV"},
    {"Ch",  "WCh", "V",   "WV",  "I8",  "I16", "I32", "I64", "I16", "U16", "U32", "S",   "D",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "I8",  "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "I16", "I16", "I32", "I64", "I16", "U16", "U32", "S",   "D",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "I16", "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "I32", "I32", "I32", "I64", "I32", "I32", "I64", "S",   "D",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "I32", "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "I64", "I64", "I64", "I64", "I64", "I64", "I64", "S",   "D",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "I64", "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "I16", "I16", "I32", "I64", "U8",  "U16", "U32", "S",   "D",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "U8",  "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "I32", "I32", "I32", "I64", "U16", "U16", "U32", "S",   "D",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "U16", "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "I64", "I64", "I64", "I64", "U32", "U32", "U32", "S",   "D",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "U32", "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "S",   "S",   "S",   "S",   "S",   "S",   "S",   "S",   "D",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "S",   "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "D",   "D",   "D",   "D",   "D",   "D",   "D",   "D",   "D",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "D",   "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "E",   "E",   "E",   "E",   "E",   "E",   "E",   "E",   "E",   "E",   "Dt",  "Tm",  "DT",  "-",   "-",   "E",   "Cy"},
    {"Ch",  "WCh", "V",   "WV",  "Dt",  "Dt",  "Dt",  "Dt",  "Dt",  "Dt",  "Dt",  "Dt",  "Dt",  "Dt",  "Dt",  "DT",  "DT",  "-",   "-",   "-",   "-"},
    {"Ch",  "WCh", "V",   "WV",  "Tm",  "Tm",  "Tm",  "Tm",  "Tm",  "Tm",  "Tm",  "Tm",  "Tm",  "Tm",  "DT",  "Tm",  "DT",  "-",   "-",   "-",   "-"},
    {"Ch",  "WCh", "V",   "WV",  "DT",  "DT",  "DT",  "DT",  "DT",  "DT",  "DT",  "DT",  "DT",  "DT",  "DT",  "DT",  "DT",  "-",   "-",   "-",   "-"},
    {"Ch",  "WCh", "V",   "WV",  "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "Ch",  "WCh", "-",   "-"},
    {"WCh", "WCh", "WV",  "WV",  "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "-",   "WCh", "WCh", "-",   "-"},
    {"Ch",  "WCh", "V",   "WV",  "I8",  "I16", "I32", "I64", "U8",  "U16", "U32", "S",   "D",   "E",   "-",   "-",   "-",   "-",   "-",   "L",   "-"},
    {"Ch",  "WCh", "V",   "WV",  "Cy",  "Cy",  "Cy",  "Cy",  "Cy",  "Cy",  "Cy",  "S",   "D",   "E",   "-",   "-",   "-",   "-",   "-",   "-",   "Cy"},
};
// clang-format on

int ResultTypeIndex(TSKNBaseFieldType Type) {
    for (int k = 0; k < 21; ++k)
        if (ResultTypes[k] == Type) return k;
    return -1;
}

TSKNBaseFieldType ResultTypeOfName(const char* Name) {
    static const char* const Names[21] = {"Ch",  "WCh", "V",   "WV",  "I8",  "I16", "I32",
                                          "I64", "U8",  "U16", "U32", "S",   "D",   "E",
                                          "Dt",  "Tm",  "DT",  "CL",  "WCL", "L",   "Cy"};
    for (int k = 0; k < 21; ++k)
        if (std::strcmp(Names[k], Name) == 0) return ResultTypes[k];
    return bftUnknown;
}

}  // namespace

TSKNBaseFieldType GetResultBaseFieldType(TSKNBaseFieldType Left, TSKNBaseFieldType Right,
                                         bool DateTimeFromString) {
    int Row = ResultTypeIndex(Left), Column = ResultTypeIndex(Right);
    if (Row < 0 || Column < 0) return bftUnknown;
    if (DateTimeFromString) {
        if (IsStringBaseFieldType(Left) && IsDateTimeBaseFieldType(Right)) return Right;
        if (IsDateTimeBaseFieldType(Left) && IsStringBaseFieldType(Right)) return Left;
    }
    return ResultTypeOfName(ResultTable[Row][Column]);
}

TSKNAdvancedFieldType GetResultAdvancedFieldType(TSKNAdvancedFieldType Left,
                                                 TSKNAdvancedFieldType Right,
                                                 bool DateTimeFromString) {
    TSKNBaseFieldType Result = GetResultBaseFieldType(
        AdvancedToBaseFieldType(Left), AdvancedToBaseFieldType(Right), DateTimeFromString);
    if (AdvancedToBaseFieldType(Left) == Result) return Left;
    if (AdvancedToBaseFieldType(Right) == Result) return Right;
    return BaseToAdvancedFieldType(Result);
}

// ---- Integer images ----------------------------------------------------------------------

int64_t DecodeIntegerValue(const void* Data, TSKNBaseFieldType Type) {
    const TSKNIntegerImage* Image = IntegerImageOf(Type);
    assert(Image && "not an integer storage type");
    if (!Image) return 0;
    // Each side is widened on its own: a common type of the two would lose the sign.
    switch (Image->Size) {
        case 1:
            return Image->Signed() ? int64_t{static_cast<int8_t>(DecodeFixed8(Data))}
                                   : int64_t{DecodeFixed8(Data)};
        case 2:
            return Image->Signed() ? int64_t{DecodeInt16(Data)} : int64_t{DecodeFixed16(Data)};
        case 4:
            return Image->Signed() ? int64_t{DecodeInt32(Data)} : int64_t{DecodeFixed32(Data)};
        default:
            return DecodeInt64(Data);
    }
}

bool IntegerFitsType(int64_t Value, TSKNBaseFieldType Type) {
    const TSKNIntegerImage* Image = IntegerImageOf(Type);
    return Image && Value >= Image->Min && Value <= Image->Max;
}

void EncodeIntegerValue(void* Dest, int64_t Value, TSKNBaseFieldType Type) {
    assert(IntegerFitsType(Value, Type));
    uint8_t Image[8];
    EncodeFixed64(Image, static_cast<uint64_t>(Value));
    std::memcpy(Dest, Image, static_cast<size_t>(GetBaseFieldTypeDataSize(Type, 0)));
}

// ---- Conversion --------------------------------------------------------------------------

namespace {

// One conversion: the source and target types, and the ways it can end.
class TConversion {
public:
    TConversion(TSKNBaseFieldType Source, TSKNBaseFieldType Target, int32_t& OutSize)
        : FSource(Source), FTarget(Target), FOutSize(OutSize) {}

    [[noreturn]] void NoConversion() const {
        throw ESKNException(ecTypesNotConvertible, "Cannot cast from '%s' to '%s'",
                            {BaseFieldTypeName(FSource), BaseFieldTypeName(FTarget)});
    }
    [[noreturn]] void Failed() const {
        throw ESKNException(ecValueNotConvertible, "Cannot cast from '%s' to '%s'",
                            {BaseFieldTypeName(FSource), BaseFieldTypeName(FTarget)});
    }

    TSKNBaseFieldType Target() const { return FTarget; }
    bool TargetIsAnsiText() const { return FTarget == bftChar || FTarget == bftVarchar; }
    bool TargetIsWideText() const { return IsWideStringBaseFieldType(FTarget); }
    bool TargetIsInteger() const { return IsIntegerBaseFieldType(FTarget); }
    bool TargetIsFloat() const {
        return FTarget == bftSingle || FTarget == bftDouble || FTarget == bftExtended;
    }

    void* AnsiText(std::string_view Text) { return CopyAnsiTextToNewBuffer(Text, FOutSize); }
    void* WideText(std::u16string_view Text) { return CopyWideTextToNewBuffer(Text, FOutSize); }
    // A text for either text target.
    void* Text(std::string_view Ansi) {
        return TargetIsWideText() ? WideText(AnsiToWide(Ansi)) : AnsiText(Ansi);
    }
    void* Bytes(const void* Data, size_t Count) {
        FOutSize = static_cast<int32_t>(Count);
        void* Buffer = GlobalMemoryManager->GetMem(FOutSize);
        std::memcpy(Buffer, Data, Count);
        return Buffer;
    }

    // A whole number in the target integer type; 30051 when it does not fit.
    void* Integer(int64_t Value) {
        if (!TargetIsInteger()) NoConversion();
        if (!IntegerFitsType(Value, FTarget)) Failed();
        uint8_t Image[8];
        EncodeIntegerValue(Image, Value, FTarget);
        return Bytes(Image, static_cast<size_t>(GetBaseFieldTypeDataSize(FTarget, 0)));
    }

    // A number truncated toward zero into the target integer type.
    void* TruncatedInteger(long double Value) { return Integer(TruncatedToInt64(Value)); }

    int64_t TruncatedToInt64(long double Value) const {
        long double Whole = std::trunc(Value);
        if (!(Whole >= -9223372036854775808.0L && Whole < 9223372036854775808.0L)) Failed();
        return static_cast<int64_t>(Whole);
    }

    // A number in the target floating type (or currency); 30051 when it overflows the type.
    void* Float(long double Value) {
        uint8_t Image[10];
        switch (FTarget) {
            case bftSingle:
                if (std::isfinite(Value) && std::fabs(Value) > std::numeric_limits<float>::max())
                    Failed();
                EncodeSingle(Image, static_cast<float>(Value));
                return Bytes(Image, 4);
            case bftDouble:
            case bftCurrency:
                if (std::isfinite(Value) && std::fabs(Value) > std::numeric_limits<double>::max())
                    Failed();
                EncodeDouble(Image, static_cast<double>(Value));
                return Bytes(Image, 8);
            case bftExtended:
                EncodeExtended(Image, Value);
                return Bytes(Image, 10);
            default:
                NoConversion();
        }
    }

    void* Date(int64_t Day) { return Int32Of(bftDate, Day); }
    void* Time(int64_t Milliseconds) { return Int32Of(bftTime, Milliseconds); }
    void* DateTime(int64_t Day, int64_t Milliseconds) {
        if (Day < INT32_MIN || Day > INT32_MAX || Milliseconds < INT32_MIN ||
            Milliseconds > INT32_MAX)
            Failed();
        uint8_t Image[8];
        EncodeSKNDateTime(
            Image, TSKNDateTime{static_cast<int32_t>(Day), static_cast<int32_t>(Milliseconds)});
        return Bytes(Image, 8);
    }
    void* Logical(bool Value) {
        uint8_t Image[2];
        EncodeFixed16(Image, Value ? 1 : 0);
        return Bytes(Image, 2);
    }

private:
    void* Int32Of(TSKNBaseFieldType Type, int64_t Value) {
        if (!IntegerFitsType(Value, Type)) Failed();
        uint8_t Image[4];
        EncodeIntegerValue(Image, Value, Type);
        return Bytes(Image, 4);
    }

    TSKNBaseFieldType FSource, FTarget;
    int32_t& FOutSize;
};

// The source's bytes, checked against the size the caller knows.
void RequireSourceSize(const TConversion& Conversion, int32_t SourceSize, int32_t Needed) {
    if (SourceSize >= 0 && SourceSize < Needed) Conversion.Failed();
}

std::string ReadAnsiText(const void* Source, int32_t SourceSize) {
    const char* Text = static_cast<const char*>(Source);
    size_t Length =
        SourceSize >= 0 ? strnlen(Text, static_cast<size_t>(SourceSize)) : std::strlen(Text);
    return std::string(Text, Length);
}

std::u16string ReadWideText(const void* Source, int32_t SourceSize, bool StopAtZero) {
    const auto* Bytes = static_cast<const uint8_t*>(Source);
    std::u16string Text;
    size_t Limit = SourceSize >= 0 ? static_cast<size_t>(SourceSize) / 2 : SIZE_MAX;
    for (size_t k = 0; k < Limit; ++k) {
        char16_t Unit = DecodeFixed16(Bytes + 2 * k);
        if (Unit == 0 && (StopAtZero || SourceSize < 0)) break;
        Text += Unit;
    }
    return Text;
}

// Text sources: ANSI and wide texts, CLOBs and wide CLOBs. Ansi is the text for number and
// date parsing; Wide the UTF-16 form for wide targets.
enum class TTextKind { Ansi, Wide, Clob, WideClob };

void* ParseText(TConversion& C, TTextKind Kind, const std::string& Ansi) {
    const bool SQLForms = Kind == TTextKind::Ansi;
    if (C.TargetIsInteger()) {
        int64_t Value = 0;
        if (!TryStrToInt64(Ansi, Value)) C.Failed();
        return C.Integer(Value);
    }
    switch (C.Target()) {
        case bftSingle:
        case bftDouble:
        case bftExtended: {
            // Floating texts always use the point, whatever the settings say.
            TFormatSettings Point = FormatSettings();
            Point.DecimalSeparator = '.';
            long double Value = 0;
            if (!TryStrToFloat(Ansi, Value, Point)) C.Failed();
            return C.Float(Value);
        }
        case bftCurrency: {
            double Value = 0;
            if (!TryStrToCurr(Ansi, Value)) C.Failed();
            return C.Float(Value);
        }
        case bftDate: {
            double Value = 0;
            if (!(SQLForms && (TryParseSQLDateTime(Ansi, Value) || TryParseSQLDate(Ansi, Value))))
                Value = StrToDate(Ansi);
            return C.Date(DateTimeToSKNDate(Value));
        }
        case bftTime: {
            double Value = 0;
            if (!(SQLForms && TryParseSQLTime(Ansi, Value))) Value = StrToTime(Ansi);
            return C.Time(DateTimeToSKNTime(Value));
        }
        case bftDateTime: {
            double Value = 0;
            if (!(SQLForms && (TryParseSQLDateTime(Ansi, Value) || TryParseSQLDate(Ansi, Value))))
                Value = StrToDateTime(Ansi);
            TSKNDateTime Moment = DateTimeToSKNDateTime(Value);
            return C.DateTime(Moment.Date, Moment.Time);
        }
        case bftLogical: {
            std::string Upper = AsciiUpperCase(Ansi);
            return C.Logical(Upper == "1" || Upper == "TRUE");
        }
        default:
            C.NoConversion();
    }
}

void* ConvertText(TConversion& C, TTextKind Kind, const void* Source, int32_t SourceSize) {
    const bool WideSource = Kind == TTextKind::Wide || Kind == TTextKind::WideClob;
    std::string Ansi;
    std::u16string Wide;
    if (Kind == TTextKind::Ansi)
        Ansi = ReadAnsiText(Source, SourceSize);
    else if (Kind == TTextKind::Clob)
        Ansi = SourceSize >= 0
                   ? std::string(static_cast<const char*>(Source), static_cast<size_t>(SourceSize))
                   : ReadAnsiText(Source, -1);
    else
        Wide = ReadWideText(Source, SourceSize, Kind == TTextKind::Wide);

    if (C.TargetIsAnsiText()) return C.AnsiText(WideSource ? WideToAnsi(Wide) : Ansi);
    if (C.TargetIsWideText()) return C.WideText(WideSource ? Wide : AnsiToWide(Ansi));
    if (C.Target() == bftBlob) {
        if (!WideSource) return C.Bytes(Ansi.c_str(), Ansi.size() + 1);
        std::string Image(Wide.size() * 2 + 2, '\0');
        for (size_t k = 0; k < Wide.size(); ++k) EncodeFixed16(&Image[2 * k], Wide[k]);
        return C.Bytes(Image.data(), Image.size());
    }
    return ParseText(C, Kind, WideSource ? WideToAnsi(Wide) : Ansi);
}

long double ReadFloat(const void* Source, TSKNBaseFieldType Type) {
    switch (Type) {
        case bftSingle:
            return DecodeSingle(Source);
        case bftExtended:
            return DecodeExtended(Source);
        default:
            return DecodeDouble(Source);  // double and currency
    }
}

void* ConvertInteger(TConversion& C, int64_t Value) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText()) return C.Text(std::to_string(Value));
    if (C.TargetIsInteger()) return C.Integer(Value);
    if (C.TargetIsFloat() || C.Target() == bftCurrency)
        return C.Float(static_cast<long double>(Value));
    switch (C.Target()) {
        case bftDate:
            return C.Date(Value);
        case bftTime:
            return C.Time(Value);
        case bftDateTime:
            return C.DateTime(Value, 0);
        case bftLogical:
            return C.Logical(Value != 0);
        default:
            C.NoConversion();
    }
}

void* ConvertFloat(TConversion& C, long double Value) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText()) return C.Text(FloatToStr(Value));
    if (C.TargetIsInteger()) return C.TruncatedInteger(Value);
    if (C.TargetIsFloat() || C.Target() == bftCurrency) return C.Float(Value);
    switch (C.Target()) {
        case bftDate:
            return C.Date(C.TruncatedToInt64(Value));
        case bftTime:
            return C.Time(C.TruncatedToInt64(Value) % SKNMSecsPerDay);
        case bftDateTime: {
            int64_t Day = C.TruncatedToInt64(Value);
            int64_t Milliseconds =
                static_cast<int64_t>(std::trunc((Value - std::trunc(Value)) * SKNMSecsPerDay));
            return C.DateTime(Day, Milliseconds);
        }
        case bftLogical:
            return C.Logical(Value != 0);
        default:
            C.NoConversion();
    }
}

void* ConvertDate(TConversion& C, int32_t Day) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText())
        return C.Text(Day == SKNEmptyDate ? "" : DateToStr(SKNDateToDateTime(Day)));
    if (C.TargetIsInteger()) return C.Integer(Day);
    if (C.TargetIsFloat() || C.Target() == bftCurrency) return C.Float(Day);
    switch (C.Target()) {
        case bftDate:
            return C.Date(Day);
        case bftTime:
            return C.Time(Day % SKNMSecsPerDay);
        case bftDateTime:
            return C.DateTime(Day, 0);
        case bftLogical:
            return C.Logical(Day != SKNEmptyDate);
        default:
            C.NoConversion();
    }
}

void* ConvertTime(TConversion& C, int32_t Milliseconds) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText())
        return C.Text(Milliseconds == 0 ? "" : TimeToStr(SKNTimeToDateTime(Milliseconds)));
    if (C.TargetIsInteger()) return C.Integer(Milliseconds);
    if (C.TargetIsFloat() || C.Target() == bftCurrency) return C.Float(Milliseconds);
    switch (C.Target()) {
        case bftDate:
            return C.Date(Milliseconds);
        case bftTime:
            return C.Time(Milliseconds);
        case bftDateTime:
            return C.DateTime(SKNEmptyDate, Milliseconds);
        case bftLogical:
            return C.Logical(Milliseconds != 0);
        default:
            C.NoConversion();
    }
}

void* ConvertDateTime(TConversion& C, const TSKNDateTime& Moment) {
    const bool NoDate = Moment.Date == SKNEmptyDate;
    if (C.TargetIsAnsiText() || C.TargetIsWideText()) {
        // A time without a date (a time turned into a date-time) shows its time alone.
        if (NoDate)
            return C.Text(Moment.Time == 0 ? "" : TimeToStr(SKNTimeToDateTime(Moment.Time)));
        return C.Text(DateTimeToStr(SKNDateTimeToDateTime(Moment)));
    }
    if (C.TargetIsInteger()) return C.Integer(Moment.Date);
    long double Days = static_cast<long double>(NoDate ? 0 : Moment.Date) +
                       static_cast<long double>(Moment.Time) / SKNMSecsPerDay;
    if (C.TargetIsFloat()) return C.Float(Days);
    switch (C.Target()) {
        case bftCurrency:
            return C.Float(RoundToCurrency(Days));
        case bftDate:
            return C.Date(Moment.Date);
        case bftTime:
            return C.Time(Moment.Time);
        case bftDateTime:
            return C.DateTime(Moment.Date, Moment.Time);
        case bftLogical:
            return C.Logical(!(NoDate && Moment.Time == 0));
        default:
            C.NoConversion();
    }
}

void* ConvertLogical(TConversion& C, bool Value) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText()) return C.Text(BoolToStr(Value));
    if (C.TargetIsInteger()) return C.Integer(Value ? 1 : 0);
    if (C.TargetIsFloat()) return C.Float(Value ? 1 : 0);
    if (C.Target() == bftLogical) return C.Logical(Value);
    C.NoConversion();
}

void* ConvertCurrency(TConversion& C, double Value) {
    if (C.TargetIsAnsiText() || C.TargetIsWideText())
        return C.Text(CurrToStr(RoundToCurrency(Value)));
    if (C.TargetIsInteger()) return C.TruncatedInteger(Value);
    if (C.TargetIsFloat() || C.Target() == bftCurrency) return C.Float(Value);
    if (C.Target() == bftLogical) return C.Logical(Value != 0);
    C.NoConversion();
}

void* ConvertChecked(TConversion& C, const void* Source, int32_t SourceSize,
                     TSKNBaseFieldType SourceType) {
    if (IsIntegerBaseFieldType(SourceType)) {
        RequireSourceSize(C, SourceSize, GetBaseFieldTypeDataSize(SourceType, 0));
        return ConvertInteger(C, DecodeIntegerValue(Source, SourceType));
    }
    switch (SourceType) {
        case bftChar:
        case bftVarchar:
            return ConvertText(C, TTextKind::Ansi, Source, SourceSize);
        case bftWideChar:
        case bftWideVarchar:
            return ConvertText(C, TTextKind::Wide, Source, SourceSize);
        case bftClob:
            return ConvertText(C, TTextKind::Clob, Source, SourceSize);
        case bftWideClob:
            return ConvertText(C, TTextKind::WideClob, Source, SourceSize);
        case bftSingle:
        case bftDouble:
        case bftExtended:
            RequireSourceSize(C, SourceSize, GetBaseFieldTypeDataSize(SourceType, 0));
            return ConvertFloat(C, ReadFloat(Source, SourceType));
        case bftDate:
            RequireSourceSize(C, SourceSize, 4);
            return ConvertDate(C, DecodeInt32(Source));
        case bftTime:
            RequireSourceSize(C, SourceSize, 4);
            return ConvertTime(C, DecodeInt32(Source));
        case bftDateTime:
            RequireSourceSize(C, SourceSize, 8);
            return ConvertDateTime(C, DecodeSKNDateTime(Source));
        case bftLogical:
            RequireSourceSize(C, SourceSize, 2);
            return ConvertLogical(C, DecodeFixed16(Source) != 0);
        case bftCurrency:
            RequireSourceSize(C, SourceSize, 8);
            return ConvertCurrency(C, DecodeDouble(Source));
        default:
            C.NoConversion();
    }
}

}  // namespace

void* ConvertValue(const void* Source, int32_t SourceSize, TSKNBaseFieldType SourceType,
                   int32_t& OutSize, TSKNBaseFieldType TargetType) {
    TConversion Conversion(SourceType, TargetType, OutSize);
    try {
        return ConvertChecked(Conversion, Source, SourceSize, SourceType);
    } catch (const EConvertError&) {
        // The platform's parsers and date encoders, or the engine's date range, refused the
        // value (the engine's conversion error is an engine error too, so this comes first).
        Conversion.Failed();
    } catch (const ESKNException&) {
        throw;
    }
}

void* ConvertValueBuffer(const void* Source, int32_t SourceSize, TSKNBaseFieldType SourceType,
                         TSKNBaseFieldType TargetType) {
    int32_t OutSize = 0;
    return ConvertValue(Source, SourceSize, SourceType, OutSize, TargetType);
}

TSKNMemoryBlock ConvertToMemoryBlock(const void* Source, int32_t SourceSize,
                                     TSKNBaseFieldType SourceType, TSKNBaseFieldType TargetType) {
    int32_t OutSize = 0;
    return TSKNMemoryBlock::Adopt(
        ConvertValue(Source, SourceSize, SourceType, OutSize, TargetType));
}

// ---- Comparison --------------------------------------------------------------------------

namespace {

template <typename T>
TSKNCompareResult Order(T Left, T Right) {
    if (Left < Right) return cmprLower;
    if (Right < Left) return cmprGreater;
    return cmprEqual;  // also values without an order, such as NaN
}

TSKNCompareResult OrderOfCollation(int Result) {
    return Result < 0 ? cmprLower : (Result > 0 ? cmprGreater : cmprEqual);
}

template <typename TText>
TText Partial(TText Text, int32_t PartialLength) {
    if (PartialLength >= 0 && Text.size() > static_cast<size_t>(PartialLength))
        Text.resize(static_cast<size_t>(PartialLength));
    return Text;
}

TSKNCompareResult CompareInType(const void* Left, int32_t LeftSize, const void* Right,
                                int32_t RightSize, TSKNBaseFieldType Type, bool CaseInsensitive,
                                int32_t PartialLength) {
    // Integers, dates and times order as the whole numbers they hold.
    if (IntegerImageOf(Type))
        return Order(DecodeIntegerValue(Left, Type), DecodeIntegerValue(Right, Type));
    switch (Type) {
        case bftChar:
        case bftVarchar:
        case bftBytes: {
            int Result = 0;
            if (!TryCompareAnsiText(Partial(ReadAnsiText(Left, LeftSize), PartialLength),
                                    Partial(ReadAnsiText(Right, RightSize), PartialLength),
                                    CaseInsensitive, Result))
                throw ESKNException(ecAnsiComparisonFailed, "Unknown return code: %d", {0});
            return OrderOfCollation(Result);
        }
        case bftWideChar:
        case bftWideVarchar: {
            int Result = 0;
            if (!TryCompareWideText(Partial(ReadWideText(Left, LeftSize, true), PartialLength),
                                    Partial(ReadWideText(Right, RightSize, true), PartialLength),
                                    CaseInsensitive, Result))
                throw ESKNException(ecWideComparisonFailed,
                                    "Your system does not support Unicode comparison. Please place "
                                    "the file \"unicows.dll\" in the application's folder");
            return OrderOfCollation(Result);
        }
        case bftDateTime: {
            TSKNDateTime L = DecodeSKNDateTime(Left), R = DecodeSKNDateTime(Right);
            TSKNCompareResult ByDate = Order(L.Date, R.Date);
            return ByDate != cmprEqual ? ByDate : Order(L.Time, R.Time);
        }
        case bftSingle:
        case bftDouble:
        case bftExtended:
        case bftCurrency:
            return Order(ReadFloat(Left, Type), ReadFloat(Right, Type));
        case bftLogical:
            return Order(DecodeFixed16(Left) != 0, DecodeFixed16(Right) != 0);
        default:
            throw ESKNException(ecTypeWithoutOrder, "Unknown DataType: '%s'",
                                {BaseFieldTypeName(Type)});
    }
}

// The fixed size a raw value of the type needs, 0 for types of any size.
int32_t FixedSize(TSKNBaseFieldType Type) {
    if (IsIntegerBaseFieldType(Type) || (Type >= bftSingle && Type <= bftDateTime) ||
        Type == bftLogical || Type == bftCurrency)
        return GetBaseFieldTypeDataSize(Type, 0);
    return 0;
}

void RequireData(const void* Value, int32_t Size, TSKNBaseFieldType Type) {
    if (!Value || (Size >= 0 && Size < FixedSize(Type)))
        throw ESKNException(ecComparedValueIsNull, "Value is Null");
}

}  // namespace

TSKNCompareResult CompareValues(const void* Left, const void* Right, TSKNBaseFieldType LeftType,
                                int32_t /*Locale*/, bool CaseInsensitive, int32_t PartialLength,
                                bool RightIsNull, bool LeftIsNull, TSKNBaseFieldType RightType,
                                int32_t LeftSize, int32_t RightSize) {
    if (LeftIsNull && RightIsNull) return cmprBothNull;
    if (LeftIsNull) return cmprLeftNull;
    if (RightIsNull) return cmprRightNull;
    RequireData(Left, LeftSize, LeftType);
    RequireData(Right, RightSize, RightType);
    if (LeftType == RightType && LeftType != bftClob && LeftType != bftWideClob)
        return CompareInType(Left, LeftSize, Right, RightSize, LeftType, CaseInsensitive,
                             PartialLength);
    // Two integers of any widths and signs compare by value, so -1 is below WORD 5 either way.
    if (IsIntegerBaseFieldType(LeftType) && IsIntegerBaseFieldType(RightType))
        return Order(DecodeIntegerValue(Left, LeftType), DecodeIntegerValue(Right, RightType));
    TSKNBaseFieldType Common = GetResultBaseFieldType(LeftType, RightType, true);
    if (Common == bftUnknown)
        throw ESKNException(ecTypesNotComparable,
                            "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                            {BaseFieldTypeName(LeftType), BaseFieldTypeName(RightType)});
    TSKNMemoryBlock LeftCopy, RightCopy;
    if (LeftType != Common) {
        LeftCopy = ConvertToMemoryBlock(Left, LeftSize, LeftType, Common);
        Left = LeftCopy.Data();
        LeftSize = static_cast<int32_t>(LeftCopy.Size());
    }
    if (RightType != Common) {
        RightCopy = ConvertToMemoryBlock(Right, RightSize, RightType, Common);
        Right = RightCopy.Data();
        RightSize = static_cast<int32_t>(RightCopy.Size());
    }
    return CompareInType(Left, LeftSize, Right, RightSize, Common, CaseInsensitive, PartialLength);
}

int CompareValuesToInteger(const void* Left, const void* Right, TSKNBaseFieldType LeftType,
                           int32_t Locale, bool CaseInsensitive, int32_t PartialLength,
                           bool RightIsNull, bool LeftIsNull, TSKNBaseFieldType RightType,
                           int32_t LeftSize, int32_t RightSize) {
    switch (CompareValues(Left, Right, LeftType, Locale, CaseInsensitive, PartialLength,
                          RightIsNull, LeftIsNull, RightType, LeftSize, RightSize)) {
        case cmprLower:
        case cmprLeftNull:
            return -1;
        case cmprGreater:
        case cmprRightNull:
            return 1;
        default:
            return 0;
    }
}
