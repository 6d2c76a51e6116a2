// Text formatting with the platform's format rules: "%[index:][-][width][.prec]type" with the
// types d u x e f g n m s p, and "*" for a width or precision taken from the arguments.
// A type that does not fit its argument raises EConvertError; numbers use the process-wide
// TFormatSettings, never the system locale.
#pragma once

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
};

TFormatSettings& FormatSettings();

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
