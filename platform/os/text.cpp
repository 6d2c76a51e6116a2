// The engine's code page, collation and case mapping over ICU (see text.h).

#include "platform/os/text.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <array>
#include <memory>
#include <mutex>

#include "platform/os/exception.h"

namespace {

struct TConverterCloser {
    void operator()(UConverter* Converter) const { ucnv_close(Converter); }
};
struct TCollatorCloser {
    void operator()(UCollator* Collator) const { ucol_close(Collator); }
};
using TConverterHandle = std::unique_ptr<UConverter, TConverterCloser>;
using TCollatorHandle = std::unique_ptr<UCollator, TCollatorCloser>;

// Everything below is shared by the whole process and guarded by one lock: ICU converters
// keep conversion state and may not be used by two threads at once.
struct TTextState {
    std::mutex Lock;
    std::string CodePageName = "windows-1252";
    TConverterHandle Converter;
    bool SingleByte = true;
    // For single-byte code pages: the upper- and lower-case byte of every byte.
    std::array<char, 256> UpperTable{};
    std::array<char, 256> LowerTable{};
    std::string LocaleName;
    TCollatorHandle Tertiary;
    TCollatorHandle Secondary;
};

TConverterHandle OpenConverter(const std::string& Name) {
    UErrorCode Status = U_ZERO_ERROR;
    TConverterHandle Converter(ucnv_open(Name.c_str(), &Status));
    if (U_FAILURE(Status) || !Converter) return nullptr;
    Status = U_ZERO_ERROR;
    ucnv_setSubstChars(Converter.get(), "?", 1, &Status);
    return Converter;
}

std::u16string ConvertToWide(UConverter* Converter, std::string_view Text) {
    if (Text.empty()) return {};
    std::u16string Result(Text.size() * 2 + 2, u'\0');
    UErrorCode Status = U_ZERO_ERROR;
    int32_t Length = ucnv_toUChars(Converter, reinterpret_cast<UChar*>(Result.data()),
                                   static_cast<int32_t>(Result.size()), Text.data(),
                                   static_cast<int32_t>(Text.size()), &Status);
    if (Status == U_BUFFER_OVERFLOW_ERROR) {
        Result.assign(static_cast<size_t>(Length) + 1, u'\0');
        Status = U_ZERO_ERROR;
        Length = ucnv_toUChars(Converter, reinterpret_cast<UChar*>(Result.data()),
                               static_cast<int32_t>(Result.size()), Text.data(),
                               static_cast<int32_t>(Text.size()), &Status);
    }
    if (U_FAILURE(Status)) throw EConvertError("Text cannot be converted from the ANSI code page");
    Result.resize(static_cast<size_t>(Length));
    return Result;
}

std::string ConvertFromWide(UConverter* Converter, std::u16string_view Text) {
    if (Text.empty()) return {};
    std::string Result(Text.size() * static_cast<size_t>(ucnv_getMaxCharSize(Converter)) + 4, '\0');
    UErrorCode Status = U_ZERO_ERROR;
    int32_t Length = ucnv_fromUChars(Converter, Result.data(), static_cast<int32_t>(Result.size()),
                                     reinterpret_cast<const UChar*>(Text.data()),
                                     static_cast<int32_t>(Text.size()), &Status);
    if (Status == U_BUFFER_OVERFLOW_ERROR) {
        Result.assign(static_cast<size_t>(Length) + 1, '\0');
        Status = U_ZERO_ERROR;
        Length = ucnv_fromUChars(Converter, Result.data(), static_cast<int32_t>(Result.size()),
                                 reinterpret_cast<const UChar*>(Text.data()),
                                 static_cast<int32_t>(Text.size()), &Status);
    }
    if (U_FAILURE(Status)) throw EConvertError("Text cannot be converted to the ANSI code page");
    Result.resize(static_cast<size_t>(Length));
    return Result;
}

// A byte's case partner in a single-byte code page, or the byte itself when the mapped
// character is not in the code page.
char MapByteCase(UConverter* Converter, char Byte, bool Upper) {
    std::u16string Wide = ConvertToWide(Converter, std::string_view(&Byte, 1));
    if (Wide.size() != 1) return Byte;
    char16_t Mapped = Upper ? WideUpperChar(Wide[0]) : WideLowerChar(Wide[0]);
    if (Mapped == Wide[0]) return Byte;
    std::string Back = ConvertFromWide(Converter, std::u16string_view(&Mapped, 1));
    if (Back.size() != 1) return Byte;
    if (ConvertToWide(Converter, Back) != std::u16string(1, Mapped)) return Byte;
    return Back[0];
}

void InstallConverter(TTextState& State, TConverterHandle Converter, const std::string& Name) {
    State.Converter = std::move(Converter);
    State.CodePageName = Name;
    State.SingleByte = ucnv_getMaxCharSize(State.Converter.get()) == 1;
    for (int i = 0; i < 256; ++i) {
        char Byte = static_cast<char>(i);
        State.UpperTable[static_cast<size_t>(i)] =
            State.SingleByte ? MapByteCase(State.Converter.get(), Byte, true) : Byte;
        State.LowerTable[static_cast<size_t>(i)] =
            State.SingleByte ? MapByteCase(State.Converter.get(), Byte, false) : Byte;
    }
}

bool OpenCollators(const std::string& LocaleName, TCollatorHandle& Tertiary,
                   TCollatorHandle& Secondary) {
    UErrorCode Status = U_ZERO_ERROR;
    TCollatorHandle Third(ucol_open(LocaleName.c_str(), &Status));
    if (U_FAILURE(Status) || !Third) return false;
    ucol_setStrength(Third.get(), UCOL_TERTIARY);
    Status = U_ZERO_ERROR;
    TCollatorHandle Second(ucol_open(LocaleName.c_str(), &Status));
    if (U_FAILURE(Status) || !Second) return false;
    ucol_setStrength(Second.get(), UCOL_SECONDARY);
    Tertiary = std::move(Third);
    Secondary = std::move(Second);
    return true;
}

// The state, with the default converter and collators made on first use.
TTextState& State() {
    static TTextState* Instance = [] {
        auto* S = new TTextState();
        TConverterHandle Converter = OpenConverter(S->CodePageName);
        if (!Converter) throw EConvertError("The ANSI code page windows-1252 is not available");
        InstallConverter(*S, std::move(Converter), S->CodePageName);
        OpenCollators(S->LocaleName, S->Tertiary, S->Secondary);
        return S;
    }();
    return *Instance;
}

std::string MapAnsiCase(std::string_view Text, bool Upper) {
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (S.SingleByte) {
        std::string Result(Text);
        const auto& Table = Upper ? S.UpperTable : S.LowerTable;
        for (char& c : Result) c = Table[static_cast<uint8_t>(c)];
        return Result;
    }
    std::u16string Wide = ConvertToWide(S.Converter.get(), Text);
    for (char16_t& c : Wide) c = Upper ? WideUpperChar(c) : WideLowerChar(c);
    return ConvertFromWide(S.Converter.get(), Wide);
}

}  // namespace

void SKNBindWideTextServices() { (void)State(); }

void SetAnsiCodePage(const std::string& Name) {
    TConverterHandle Converter = OpenConverter(Name);
    if (!Converter) throw EConvertError("Unknown ANSI code page '" + Name + "'");
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    InstallConverter(S, std::move(Converter), Name);
}

std::string AnsiCodePage() {
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return S.CodePageName;
}

std::u16string AnsiToWide(std::string_view Text) {
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return ConvertToWide(S.Converter.get(), Text);
}

std::string WideToAnsi(std::u16string_view Text) {
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return ConvertFromWide(S.Converter.get(), Text);
}

std::u16string Utf8ToWide(std::string_view Text) {
    if (Text.empty()) return {};
    std::u16string Result(Text.size() + 1, u'\0');
    int32_t Length = 0;
    UErrorCode Status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(Result.data()),
                         static_cast<int32_t>(Result.size()), &Length, Text.data(),
                         static_cast<int32_t>(Text.size()), 0xFFFD, nullptr, &Status);
    if (U_FAILURE(Status)) throw EConvertError("Text is not valid UTF-8");
    Result.resize(static_cast<size_t>(Length));
    return Result;
}

std::string WideToUtf8(std::u16string_view Text) {
    if (Text.empty()) return {};
    std::string Result(Text.size() * 3 + 1, '\0');
    int32_t Length = 0;
    UErrorCode Status = U_ZERO_ERROR;
    u_strToUTF8WithSub(Result.data(), static_cast<int32_t>(Result.size()), &Length,
                       reinterpret_cast<const UChar*>(Text.data()),
                       static_cast<int32_t>(Text.size()), 0xFFFD, nullptr, &Status);
    if (U_FAILURE(Status)) throw EConvertError("Text cannot be converted to UTF-8");
    Result.resize(static_cast<size_t>(Length));
    return Result;
}

std::string AnsiToUtf8(std::string_view Text) { return WideToUtf8(AnsiToWide(Text)); }
std::string Utf8ToAnsi(std::string_view Text) { return WideToAnsi(Utf8ToWide(Text)); }

void SetCollationLocale(const std::string& LocaleName) {
    TCollatorHandle Tertiary, Secondary;
    if (!OpenCollators(LocaleName, Tertiary, Secondary))
        throw EConvertError("Unknown collation locale '" + LocaleName + "'");
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.Tertiary = std::move(Tertiary);
    S.Secondary = std::move(Secondary);
    S.LocaleName = LocaleName;
}

std::string CollationLocale() {
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return S.LocaleName;
}

bool TryCompareWideText(std::u16string_view Left, std::u16string_view Right, bool CaseInsensitive,
                        int& Result) {
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    UCollator* Collator = CaseInsensitive ? S.Secondary.get() : S.Tertiary.get();
    if (!Collator) return false;
    UCollationResult Order = ucol_strcoll(
        Collator, reinterpret_cast<const UChar*>(Left.data()), static_cast<int32_t>(Left.size()),
        reinterpret_cast<const UChar*>(Right.data()), static_cast<int32_t>(Right.size()));
    Result = Order == UCOL_LESS ? -1 : (Order == UCOL_GREATER ? 1 : 0);
    return true;
}

bool TryCompareAnsiText(std::string_view Left, std::string_view Right, bool CaseInsensitive,
                        int& Result) {
    return TryCompareWideText(AnsiToWide(Left), AnsiToWide(Right), CaseInsensitive, Result);
}

char16_t WideUpperChar(char16_t Character) {
    UChar32 Mapped = u_toupper(Character);
    return Mapped <= 0xFFFF ? static_cast<char16_t>(Mapped) : Character;
}

char16_t WideLowerChar(char16_t Character) {
    UChar32 Mapped = u_tolower(Character);
    return Mapped <= 0xFFFF ? static_cast<char16_t>(Mapped) : Character;
}

std::u16string WideUpperCase(std::u16string_view Text) {
    std::u16string Result(Text);
    for (char16_t& c : Result) c = WideUpperChar(c);
    return Result;
}

std::u16string WideLowerCase(std::u16string_view Text) {
    std::u16string Result(Text);
    for (char16_t& c : Result) c = WideLowerChar(c);
    return Result;
}

std::string AnsiUpperCase(std::string_view Text) { return MapAnsiCase(Text, true); }
std::string AnsiLowerCase(std::string_view Text) { return MapAnsiCase(Text, false); }

std::string AsciiUpperCase(std::string_view Text) {
    std::string Result(Text);
    for (char& c : Result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return Result;
}
