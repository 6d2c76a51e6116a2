// The engine's code page, collation and case mapping over ICU (see text.h).

#include "platform/os/text.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/os/exception.h"

namespace {

struct TConverterCloser {
    void operator()(UConverter* Converter) const { ucnv_close(Converter); }
};
using TConverterHandle = std::unique_ptr<UConverter, TConverterCloser>;

// How a collator orders texts made of ASCII characters alone, read once from the collator
// itself: each character's rank at the first level (0 for a character every level ignores)
// and its rank at the third level among the characters of its first-level rank. It is taken
// only where ASCII characters behave simply under the collator: one collation element each,
// no contraction among them, none ignorable at the first level alone, the second level never
// telling two of one first-level rank apart, no numeric or case level and no shifted
// punctuation. Two such texts are then ordered by the first-level ranks of their characters
// and, where those agree, by the third-level ranks, which is what the collator does.
struct TAsciiOrder {
    bool Usable = false;
    bool ThirdLevel = false;
    std::array<uint8_t, 128> First{};
    std::array<uint8_t, 128> Third{};
};

struct TCollatorCloser {
    void operator()(UCollator* Collator) const { ucol_close(Collator); }
};
using TCollatorHandle = std::unique_ptr<UCollator, TCollatorCloser>;

// Whether any contraction of the collator is made of ASCII characters alone, or any ASCII
// character expands into more than one element.
bool HasAsciiContractionsOrExpansions(const UCollator* Collator) {
    UErrorCode Status = U_ZERO_ERROR;
    std::unique_ptr<USet, decltype(&uset_close)> Contractions(uset_openEmpty(), &uset_close);
    std::unique_ptr<USet, decltype(&uset_close)> Expansions(uset_openEmpty(), &uset_close);
    ucol_getContractionsAndExpansions(Collator, Contractions.get(), Expansions.get(), false,
                                      &Status);
    if (U_FAILURE(Status)) return true;
    for (UChar32 c = 0; c < 0x80; ++c)
        if (uset_contains(Expansions.get(), c)) return true;
    for (int32_t Item = 0, Count = uset_getItemCount(Contractions.get()); Item < Count; ++Item) {
        UChar32 Start = 0, End = 0;
        UChar Text[64];
        Status = U_ZERO_ERROR;
        const int32_t Length =
            uset_getItem(Contractions.get(), Item, &Start, &End, Text, 64, &Status);
        if (U_FAILURE(Status)) return true;
        if (Length == 0) continue;  // a range of single characters: no contraction
        bool AllAscii = true;
        for (int32_t k = 0; k < Length; ++k) AllAscii = AllAscii && Text[k] < 0x80;
        if (AllAscii) return true;
    }
    return false;
}

// The table of one collator, whose rules make no contraction of ASCII characters alone and
// expand no ASCII character (HasAsciiContractionsOrExpansions).
TAsciiOrder ReadAsciiOrder(const UCollator* Collator) {
    TAsciiOrder Order;
    if (!Collator) return Order;
    UErrorCode Status = U_ZERO_ERROR;
    const UColAttributeValue Strength = ucol_getStrength(Collator);
    if (Strength != UCOL_PRIMARY && Strength != UCOL_SECONDARY && Strength != UCOL_TERTIARY)
        return Order;
    if (ucol_getAttribute(Collator, UCOL_ALTERNATE_HANDLING, &Status) != UCOL_NON_IGNORABLE ||
        ucol_getAttribute(Collator, UCOL_NUMERIC_COLLATION, &Status) != UCOL_OFF ||
        ucol_getAttribute(Collator, UCOL_CASE_LEVEL, &Status) != UCOL_OFF || U_FAILURE(Status))
        return Order;
    // Copies of the collator that stop at the first and at the second level.
    TCollatorHandle AtFirst(ucol_clone(Collator, &Status));
    TCollatorHandle AtSecond(ucol_clone(Collator, &Status));
    if (U_FAILURE(Status) || !AtFirst || !AtSecond) return Order;
    ucol_setStrength(AtFirst.get(), UCOL_PRIMARY);
    ucol_setStrength(AtSecond.get(), UCOL_SECONDARY);
    auto Compare = [](const UCollator* C, UChar A, UChar B) {
        return ucol_strcoll(C, &A, 1, &B, 1);
    };
    const UChar Nothing = 0;
    std::vector<UChar> Kept;  // the characters some level does not ignore
    for (UChar c = 0; c < 0x80; ++c) {
        const bool IgnoredAtFirst = ucol_strcoll(AtFirst.get(), &c, 1, &Nothing, 0) == UCOL_EQUAL;
        const bool IgnoredByAll = ucol_strcoll(Collator, &c, 1, &Nothing, 0) == UCOL_EQUAL;
        if (IgnoredAtFirst != IgnoredByAll) return Order;
        if (!IgnoredByAll) Kept.push_back(c);
    }
    std::sort(Kept.begin(), Kept.end(), [&](UChar A, UChar B) {
        const UCollationResult ByFirst = Compare(AtFirst.get(), A, B);
        return ByFirst == UCOL_LESS ||
               (ByFirst == UCOL_EQUAL && Compare(Collator, A, B) == UCOL_LESS);
    });
    uint8_t FirstRank = 0, ThirdRank = 0;
    for (size_t k = 0; k < Kept.size(); ++k) {
        const UChar c = Kept[k];
        if (k == 0 || Compare(AtFirst.get(), Kept[k - 1], c) != UCOL_EQUAL) {
            ++FirstRank;
            ThirdRank = 0;
        } else {
            // The same first-level rank: the second level must not tell them apart.
            if (Compare(AtSecond.get(), Kept[k - 1], c) != UCOL_EQUAL) return Order;
            if (Compare(Collator, Kept[k - 1], c) != UCOL_EQUAL) ++ThirdRank;
        }
        Order.First[c] = FirstRank;
        Order.Third[c] = ThirdRank;
    }
    Order.ThirdLevel = Strength == UCOL_TERTIARY;
    Order.Usable = true;
    return Order;
}

// The order of two texts of ASCII characters (bytes or code units below 128) by a usable
// table: -1, 0 or 1.
template <typename TUnit>
int CompareByAsciiOrder(const TAsciiOrder& Order, const TUnit* Left, size_t LeftLength,
                        const TUnit* Right, size_t RightLength) {
    // Equal texts, and the equal start of two texts, need no table: it is found eight bytes at
    // a step.
    size_t Same = 0;
    const size_t Shorter = LeftLength < RightLength ? LeftLength : RightLength;
    constexpr size_t UnitsPerWord = 8 / sizeof(TUnit);
    for (; Same + UnitsPerWord <= Shorter; Same += UnitsPerWord) {
        uint64_t L, R;
        std::memcpy(&L, Left + Same, 8);
        std::memcpy(&R, Right + Same, 8);
        if (L != R) break;
    }
    while (Same < Shorter && Left[Same] == Right[Same]) ++Same;
    if (Same == LeftLength && Same == RightLength) return 0;
    auto ByLevel = [&](const std::array<uint8_t, 128>& Ranks) {
        size_t i = Same, j = Same;
        for (;;) {
            while (i < LeftLength && Order.First[static_cast<uint8_t>(Left[i])] == 0) ++i;
            while (j < RightLength && Order.First[static_cast<uint8_t>(Right[j])] == 0) ++j;
            if (i == LeftLength || j == RightLength)
                return (i == LeftLength ? 0 : 1) - (j == RightLength ? 0 : 1);
            const int L = Ranks[static_cast<uint8_t>(Left[i++])];
            const int R = Ranks[static_cast<uint8_t>(Right[j++])];
            if (L != R) return L < R ? -1 : 1;
        }
    };
    // The equal start holds the same characters on both sides: no level can differ there, and
    // what it ignores it ignores on both.
    if (const int ByFirst = ByLevel(Order.First)) return ByFirst;
    return Order.ThirdLevel ? ByLevel(Order.Third) : 0;
}

// Everything below is shared by the whole process and guarded by one lock: ICU converters
// keep conversion state and may not be used by two threads at once. Comparisons do not take
// the lock: each thread collates with its own copies (see TThreadCollation), re-made when
// Generation moves, which every change of the code page or the locale does under the lock.
struct TTextState {
    std::mutex Lock;
    std::atomic<uint64_t> Generation{1};
    std::string CodePageName = "windows-1252";
    TConverterHandle Converter;
    bool SingleByte = true;
    // For single-byte code pages: the upper- and lower-case byte of every byte.
    std::array<char, 256> UpperTable{};
    std::array<char, 256> LowerTable{};
    // Whether every byte reads as one UTF-16 code unit on its own, and that unit: such a code
    // page converts a text byte by byte, with no converter.
    bool ByteTableComplete = false;
    std::array<char16_t, 256> WideOfByte{};
    // Whether every byte below 128 and that character convert into each other, both ways.
    bool AsciiRoundTrip = false;
    std::string LocaleName;
    TCollatorHandle Tertiary;
    TCollatorHandle Secondary;
    TAsciiOrder TertiaryAscii;
    TAsciiOrder SecondaryAscii;
    TAsciiOrder PrimaryAscii;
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

// REQUIRES: the state's lock is held (or the state is not yet shared).
void InstallConverter(TTextState& State, TConverterHandle Converter, const std::string& Name) {
    State.Converter = std::move(Converter);
    State.CodePageName = Name;
    State.SingleByte = ucnv_getMaxCharSize(State.Converter.get()) == 1;
    State.ByteTableComplete = State.SingleByte;
    for (int i = 0; i < 256; ++i) {
        char Byte = static_cast<char>(i);
        State.UpperTable[static_cast<size_t>(i)] =
            State.SingleByte ? MapByteCase(State.Converter.get(), Byte, true) : Byte;
        State.LowerTable[static_cast<size_t>(i)] =
            State.SingleByte ? MapByteCase(State.Converter.get(), Byte, false) : Byte;
        if (!State.SingleByte) continue;
        std::u16string Wide =
            i == 0 ? std::u16string(1, u'\0')
                   : ConvertToWide(State.Converter.get(), std::string_view(&Byte, 1));
        if (Wide.size() == 1)
            State.WideOfByte[static_cast<size_t>(i)] = Wide[0];
        else
            State.ByteTableComplete = false;
    }
    State.AsciiRoundTrip = State.ByteTableComplete;
    for (int i = 0; i < 128 && State.AsciiRoundTrip; ++i) {
        const char16_t Character = static_cast<char16_t>(i);
        State.AsciiRoundTrip =
            State.WideOfByte[static_cast<size_t>(i)] == Character &&
            ConvertFromWide(State.Converter.get(), std::u16string_view(&Character, 1)) ==
                std::string(1, static_cast<char>(i));
    }
    State.Generation.fetch_add(1, std::memory_order_release);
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

// A copy of a collator that compares at the first level alone.
TCollatorHandle PrimaryCopy(const UCollator* Collator) {
    if (!Collator) return nullptr;
    UErrorCode Status = U_ZERO_ERROR;
    TCollatorHandle Copy(ucol_clone(Collator, &Status));
    if (U_FAILURE(Status) || !Copy) return nullptr;
    ucol_setStrength(Copy.get(), UCOL_PRIMARY);
    return Copy;
}

// The tables of a locale's collators at the three strengths. Contractions and expansions
// belong to the locale's rules, not to a strength, so the collator's full list of them (by far
// the dearest part) is read once for the three.
struct TAsciiOrders {
    TAsciiOrder Tertiary;
    TAsciiOrder Secondary;
    TAsciiOrder Primary;
};

TAsciiOrders ReadAsciiOrders(const UCollator* Tertiary, const UCollator* Secondary) {
    TAsciiOrders Orders;
    if (!Tertiary || HasAsciiContractionsOrExpansions(Tertiary)) return Orders;
    Orders.Tertiary = ReadAsciiOrder(Tertiary);
    Orders.Secondary = ReadAsciiOrder(Secondary);
    Orders.Primary = ReadAsciiOrder(PrimaryCopy(Tertiary).get());
    return Orders;
}

// The state, with the default converter and collators made on first use.
TTextState& State() {
    static TTextState* Instance = [] {
        auto* S = new TTextState();
        TConverterHandle Converter = OpenConverter(S->CodePageName);
        if (!Converter) throw EConvertError("The ANSI code page windows-1252 is not available");
        InstallConverter(*S, std::move(Converter), S->CodePageName);
        OpenCollators(S->LocaleName, S->Tertiary, S->Secondary);
        const TAsciiOrders Orders = ReadAsciiOrders(S->Tertiary.get(), S->Secondary.get());
        S->TertiaryAscii = Orders.Tertiary;
        S->SecondaryAscii = Orders.Secondary;
        S->PrimaryAscii = Orders.Primary;
        return S;
    }();
    return *Instance;
}

// REQUIRES: a multi-byte code page (a single-byte one maps with the thread's tables).
std::string MapMultiByteCase(std::string_view Text, bool Upper) {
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

void SetCollationLocale(const std::string& LocaleName) {
    TCollatorHandle Tertiary, Secondary;
    if (!OpenCollators(LocaleName, Tertiary, Secondary))
        throw EConvertError("Unknown collation locale '" + LocaleName + "'");
    const TAsciiOrders Orders = ReadAsciiOrders(Tertiary.get(), Secondary.get());
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.TertiaryAscii = Orders.Tertiary;
    S.SecondaryAscii = Orders.Secondary;
    S.PrimaryAscii = Orders.Primary;
    S.Tertiary = std::move(Tertiary);
    S.Secondary = std::move(Secondary);
    S.LocaleName = LocaleName;
    S.Generation.fetch_add(1, std::memory_order_release);
}

uint64_t TextSettingsGeneration() { return State().Generation.load(std::memory_order_acquire); }

std::string CollationLocale() {
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return S.LocaleName;
}

namespace {

// One thread's copies of the collators and the code page, taken from the shared state when
// this thread first compares and again after every change of the settings.
struct TThreadCollation {
    uint64_t Generation = 0;
    TCollatorHandle Tertiary;
    TCollatorHandle Secondary;
    TCollatorHandle Primary;  // the thread's own: a copy of the tertiary one, set to primary
    bool ByteTableComplete = false;
    bool AsciiKept = false;
    bool AsciiRoundTrip = false;
    TAsciiOrder TertiaryAscii;
    TAsciiOrder SecondaryAscii;
    TAsciiOrder PrimaryAscii;
    std::array<char16_t, 256> WideOfByte{};
    TConverterHandle Converter;  // only for code pages without a complete byte table
    // The code page's upper-case byte of every byte, where it is a single-byte one.
    bool SingleByte = false;
    std::array<char, 256> UpperTable{};
    std::array<char, 256> LowerTable{};
};

// Whether every byte or code unit of the text is below 128. The high bits of all units are
// gathered eight bytes at a step, the last step the last eight bytes (overlapping the one
// before), so there is no branch per unit.
template <typename TUnit>
bool IsAscii(std::basic_string_view<TUnit> Text) {
    constexpr size_t PerWord = 8 / sizeof(TUnit);
    constexpr uint64_t HighBits = sizeof(TUnit) == 1 ? 0x8080808080808080 : 0xFF80FF80FF80FF80;
    const size_t Size = Text.size();
    const TUnit* Data = Text.data();
    uint64_t High = 0;
    if (Size >= PerWord) {
        uint64_t Units;
        for (size_t k = 0; k + PerWord <= Size; k += PerWord) {
            std::memcpy(&Units, Data + k, sizeof Units);
            High |= Units;
        }
        std::memcpy(&Units, Data + Size - PerWord, sizeof Units);
        High |= Units;
    } else {
        for (size_t k = 0; k < Size; ++k) High |= static_cast<std::make_unsigned_t<TUnit>>(Data[k]);
    }
    return (High & HighBits) == 0;
}

TCollatorHandle CloneCollator(const UCollator* Collator) {
    if (!Collator) return nullptr;
    UErrorCode Status = U_ZERO_ERROR;
    TCollatorHandle Copy(ucol_clone(Collator, &Status));
    if (U_FAILURE(Status)) return nullptr;
    return Copy;
}

TConverterHandle CloneConverter(const UConverter* Converter) {
    UErrorCode Status = U_ZERO_ERROR;
    TConverterHandle Copy(ucnv_clone(Converter, &Status));
    if (U_FAILURE(Status)) return nullptr;
    return Copy;
}

TThreadCollation& ThreadCollation() {
    thread_local TThreadCollation Collation;
    TTextState& S = State();
    if (Collation.Generation != S.Generation.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> Guard(S.Lock);
        Collation.Tertiary = CloneCollator(S.Tertiary.get());
        Collation.Secondary = CloneCollator(S.Secondary.get());
        Collation.Primary = PrimaryCopy(S.Tertiary.get());
        Collation.TertiaryAscii = S.TertiaryAscii;
        Collation.SecondaryAscii = S.SecondaryAscii;
        Collation.PrimaryAscii = S.PrimaryAscii;
        Collation.ByteTableComplete = S.ByteTableComplete;
        Collation.WideOfByte = S.WideOfByte;
        Collation.SingleByte = S.SingleByte;
        Collation.UpperTable = S.UpperTable;
        Collation.LowerTable = S.LowerTable;
        // A code page that reads every byte below 128 as that character (as almost all do)
        // gives ASCII texts that are their own UTF-8.
        Collation.AsciiKept = S.ByteTableComplete;
        for (int i = 0; i < 128; ++i)
            if (S.WideOfByte[static_cast<size_t>(i)] != i) Collation.AsciiKept = false;
        Collation.AsciiRoundTrip = S.AsciiRoundTrip;
        Collation.Converter = S.ByteTableComplete ? nullptr : CloneConverter(S.Converter.get());
        Collation.Generation = S.Generation.load(std::memory_order_relaxed);
    }
    return Collation;
}

UCollator* CollatorFor(TThreadCollation& Collation, TCollationStrength Strength) {
    switch (Strength) {
        case TCollationStrength::Secondary:
            return Collation.Secondary.get();
        case TCollationStrength::Primary:
            return Collation.Primary.get();
        default:
            return Collation.Tertiary.get();
    }
}

TCollationStrength StrengthFor(bool CaseInsensitive) {
    return CaseInsensitive ? TCollationStrength::Secondary : TCollationStrength::Tertiary;
}

const TAsciiOrder& AsciiOrderFor(const TThreadCollation& Collation, TCollationStrength Strength) {
    switch (Strength) {
        case TCollationStrength::Secondary:
            return Collation.SecondaryAscii;
        case TCollationStrength::Primary:
            return Collation.PrimaryAscii;
        default:
            return Collation.TertiaryAscii;
    }
}

int SignOf(UCollationResult Order) {
    return Order == UCOL_LESS ? -1 : (Order == UCOL_GREATER ? 1 : 0);
}

bool Collate(TThreadCollation& Collation, const char16_t* Left, size_t LeftLength,
             const char16_t* Right, size_t RightLength, TCollationStrength Strength, int& Result) {
    UCollator* Collator = CollatorFor(Collation, Strength);
    if (!Collator) return false;
    Result = SignOf(ucol_strcoll(
        Collator, reinterpret_cast<const UChar*>(Left), static_cast<int32_t>(LeftLength),
        reinterpret_cast<const UChar*>(Right), static_cast<int32_t>(RightLength)));
    return true;
}

// Widens Length bytes into Target, a run of ASCII sixteen bytes at a step without the table,
// and answers how many bytes it took (the rest, fewer than sixteen, is left to the caller).
// REQUIRES: the code page reads every byte below 128 as that character.
size_t WidenAsciiRuns(const uint8_t* __restrict Bytes, size_t Length,
                      const char16_t* __restrict Table, char16_t* __restrict Target) {
    size_t k = 0;
    for (; k + 16 <= Length; k += 16) {
#if defined(__SSE2__)
        __m128i Sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + k));
        if (_mm_movemask_epi8(Sixteen) == 0) {
            const __m128i Zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Target + k),
                             _mm_unpacklo_epi8(Sixteen, Zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Target + k + 8),
                             _mm_unpackhi_epi8(Sixteen, Zero));
            continue;
        }
#endif
        for (size_t j = 0; j < 16; ++j) Target[k + j] = Table[Bytes[k + j]];
    }
    return k;
}

// An ANSI text in UTF-16: on the stack when it is short, on the heap otherwise.
class TWideOfAnsi {
public:
    TWideOfAnsi(TThreadCollation& Collation, std::string_view Text) {
        if (!Collation.ByteTableComplete) {
            // A multi-byte code page: the thread's own converter, as the shared one would.
            FLong = ConvertToWide(Collation.Converter.get(), Text);
            FData = FLong.data();
            FLength = FLong.size();
            return;
        }
        char16_t* Target = FShort;
        if (Text.size() > sizeof FShort / sizeof FShort[0]) {
            FLong.resize(Text.size());
            Target = FLong.data();
        }
        const char16_t* __restrict Table = Collation.WideOfByte.data();
        const auto* __restrict Bytes = reinterpret_cast<const uint8_t*>(Text.data());
        size_t k = 0;
        if (Collation.AsciiKept) k = WidenAsciiRuns(Bytes, Text.size(), Table, Target);
        for (; k < Text.size(); ++k) Target[k] = Table[Bytes[k]];
        FData = Target;
        FLength = Text.size();
    }
    TWideOfAnsi(const TWideOfAnsi&) = delete;
    TWideOfAnsi& operator=(const TWideOfAnsi&) = delete;

    const char16_t* Data() const { return FData; }
    size_t Length() const { return FLength; }

private:
    char16_t FShort[128];
    std::u16string FLong;
    const char16_t* FData = nullptr;
    size_t FLength = 0;
};

}  // namespace

// The conversions read the thread's copy of the code page: no lock, and a text of ASCII alone
// (names of tables and fields, most values) is copied as it is, in a code page that keeps
// ASCII both ways.
std::u16string AnsiToWide(std::string_view Text) {
    TThreadCollation& Collation = ThreadCollation();
    if (!Collation.ByteTableComplete) return ConvertToWide(Collation.Converter.get(), Text);
    std::u16string Result(Text.size(), u'\0');
    const char16_t* __restrict Table = Collation.WideOfByte.data();
    const auto* __restrict Bytes = reinterpret_cast<const uint8_t*>(Text.data());
    size_t k = 0;
    if (Collation.AsciiKept) k = WidenAsciiRuns(Bytes, Text.size(), Table, Result.data());
    for (; k < Text.size(); ++k) Result[k] = Table[Bytes[k]];
    return Result;
}

std::string WideToAnsi(std::u16string_view Text) {
    if (ThreadCollation().AsciiRoundTrip && IsAscii(Text)) {
        std::string Result(Text.size(), '\0');
        for (size_t k = 0; k < Text.size(); ++k) Result[k] = static_cast<char>(Text[k]);
        return Result;
    }
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return ConvertFromWide(S.Converter.get(), Text);
}

std::string AnsiToUtf8(std::string_view Text) {
    if (ThreadCollation().AsciiRoundTrip && IsAscii(Text)) return std::string(Text);
    return WideToUtf8(AnsiToWide(Text));
}

std::string Utf8ToAnsi(std::string_view Text) {
    if (ThreadCollation().AsciiRoundTrip && IsAscii(Text)) return std::string(Text);
    return WideToAnsi(Utf8ToWide(Text));
}

bool TryCompareWideText(std::u16string_view Left, std::u16string_view Right,
                        TCollationStrength Strength, int& Result) {
    TThreadCollation& Collation = ThreadCollation();
    const TAsciiOrder& Ascii = AsciiOrderFor(Collation, Strength);
    if (Ascii.Usable && IsAscii(Left) && IsAscii(Right)) {
        Result = CompareByAsciiOrder(Ascii, Left.data(), Left.size(), Right.data(), Right.size());
        return true;
    }
    return Collate(Collation, Left.data(), Left.size(), Right.data(), Right.size(), Strength,
                   Result);
}

bool TryCompareAnsiText(std::string_view Left, std::string_view Right, TCollationStrength Strength,
                        int& Result) {
    TThreadCollation& Collation = ThreadCollation();
    if (!Collation.ByteTableComplete && !Collation.Converter) return false;
    if (Collation.AsciiKept && IsAscii(Left) && IsAscii(Right)) {
        const TAsciiOrder& Ascii = AsciiOrderFor(Collation, Strength);
        if (Ascii.Usable) {
            Result =
                CompareByAsciiOrder(Ascii, Left.data(), Left.size(), Right.data(), Right.size());
            return true;
        }
        // The same characters in UTF-8: ICU collates them without a conversion.
        UCollator* Collator = CollatorFor(Collation, Strength);
        if (!Collator) return false;
        UErrorCode Status = U_ZERO_ERROR;
        UCollationResult Order =
            ucol_strcollUTF8(Collator, Left.data(), static_cast<int32_t>(Left.size()), Right.data(),
                             static_cast<int32_t>(Right.size()), &Status);
        if (U_FAILURE(Status)) return false;
        Result = SignOf(Order);
        return true;
    }
    TWideOfAnsi WideLeft(Collation, Left), WideRight(Collation, Right);
    return Collate(Collation, WideLeft.Data(), WideLeft.Length(), WideRight.Data(),
                   WideRight.Length(), Strength, Result);
}

bool TryCompareWideText(std::u16string_view Left, std::u16string_view Right, bool CaseInsensitive,
                        int& Result) {
    return TryCompareWideText(Left, Right, StrengthFor(CaseInsensitive), Result);
}

bool TryCompareAnsiText(std::string_view Left, std::string_view Right, bool CaseInsensitive,
                        int& Result) {
    return TryCompareAnsiText(Left, Right, StrengthFor(CaseInsensitive), Result);
}

bool CollationOrdersAsciiByTable(bool CaseInsensitive) {
    TThreadCollation& Collation = ThreadCollation();
    return AsciiOrderFor(Collation, StrengthFor(CaseInsensitive)).Usable;
}

// The key is what CompareByAsciiOrder compares: the first-level ranks of the characters the
// table does not ignore (each above zero), a zero, then their third-level ranks where that level
// counts. A shorter run of first ranks is a prefix of the longer, and the zero after it orders
// it first; with the first ranks equal the third ones are as many on both sides.
bool AsciiCollationKey(std::u16string_view Text, bool CaseInsensitive, std::string& Key) {
    Key.clear();
    const TAsciiOrder& Ascii = AsciiOrderFor(ThreadCollation(), StrengthFor(CaseInsensitive));
    if (!Ascii.Usable || !IsAscii(Text)) return false;
    Key.reserve(Text.size() * (Ascii.ThirdLevel ? 2 : 1) + 1);
    for (const char16_t Unit : Text)
        if (const uint8_t Rank = Ascii.First[Unit]) Key.push_back(static_cast<char>(Rank));
    Key.push_back('\0');
    if (Ascii.ThirdLevel)
        for (const char16_t Unit : Text)
            if (Ascii.First[Unit] != 0) Key.push_back(static_cast<char>(Ascii.Third[Unit]));
    return true;
}

bool TryAnsiByteToWide(char Byte, char16_t& Wide) {
    const TThreadCollation& Collation = ThreadCollation();
    if (!Collation.ByteTableComplete) return false;
    Wide = Collation.WideOfByte[static_cast<uint8_t>(Byte)];
    return true;
}

bool AnsiBytesReadAsThemselves(std::string_view Text) {
    const TThreadCollation& Collation = ThreadCollation();
    if (!Collation.ByteTableComplete) return false;
    for (const char Byte : Text) {
        const auto Code = static_cast<uint8_t>(Byte);
        if (Collation.WideOfByte[Code] != Code) return false;
    }
    return true;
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

namespace {

// A single-byte code page maps each byte by the thread's own table, without the shared lock.
std::string MapAnsiCase(std::string_view Text, bool Upper) {
    std::string Result(Text);
    if (!MapAnsiCaseInPlace(Result.data(), Result.size(), Upper))
        return MapMultiByteCase(Text, Upper);
    return Result;
}

}  // namespace

bool MapAnsiCaseInPlace(char* Text, size_t Size, bool Upper) {
    const TThreadCollation& Collation = ThreadCollation();
    if (!Collation.SingleByte) return false;
    const auto& Table = Upper ? Collation.UpperTable : Collation.LowerTable;
    for (size_t i = 0; i < Size; ++i) Text[i] = Table[static_cast<uint8_t>(Text[i])];
    return true;
}

std::string AnsiUpperCase(std::string_view Text) { return MapAnsiCase(Text, true); }
std::string AnsiLowerCase(std::string_view Text) { return MapAnsiCase(Text, false); }

bool AnsiSameUpperCase(std::string_view Left, std::string_view Right) {
    if (Left == Right) return true;
    const TThreadCollation& Collation = ThreadCollation();
    if (!Collation.SingleByte) return AnsiUpperCase(Left) == AnsiUpperCase(Right);
    // A single-byte code page maps each byte to one byte: the lengths must agree.
    if (Left.size() != Right.size()) return false;
    const auto& Table = Collation.UpperTable;
    for (size_t i = 0; i < Left.size(); ++i)
        if (Table[static_cast<uint8_t>(Left[i])] != Table[static_cast<uint8_t>(Right[i])])
            return false;
    return true;
}

std::string AsciiUpperCase(std::string_view Text) {
    std::string Result(Text);
    for (char& c : Result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return Result;
}
