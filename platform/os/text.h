// The one place for text, for the engine and the dataset layer alike: the ANSI code page (one
// process-wide setting, default windows-1252), the collation that orders texts (a process-wide
// locale, default the root locale: tertiary strength, secondary when case is ignored) and the
// case mapping of UTF-16 code units (lengths never change). ANSI texts compare as the UTF-16
// texts they convert to. Characters the code page lacks become "?". Comparisons take no lock
// and allocate nothing for texts of ordinary length: each thread collates with its own copies
// of the collators and the code page, taken again after any change of either setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Binds the wide comparison and case services and the ANSI converter: ICU's, linked into the
// program. The engine's start-up calls it; the services then stay bound for the life of the
// process (the dataset layer, which may run outside the engine, binds them on first use). No
// library is ever loaded from the working folder for them: a file placed there by anyone
// would otherwise run inside the process.
void SKNBindWideTextServices();

// The ANSI code page by its ICU converter name. Setting an unknown name raises EConvertError
// and keeps the current one.
void SetAnsiCodePage(const std::string& Name);
std::string AnsiCodePage();

std::u16string AnsiToWide(std::string_view Text);
// One byte of the ANSI code page as the one UTF-16 code unit it reads as on its own, from this
// thread's copy of the code page's table (no lock, nothing allocated); false for a code page
// without such a table (a multi-byte one), where AnsiToWide must be asked.
bool TryAnsiByteToWide(char Byte, char16_t& Wide);
// Whether every byte of Text reads on its own (TryAnsiByteToWide) as the code unit of its own
// number; false for a code page without such a table. The table is looked up once for the text.
bool AnsiBytesReadAsThemselves(std::string_view Text);
std::string WideToAnsi(std::u16string_view Text);
// UTF-8 is the text of the dataset layer and the application; invalid sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view Text);
std::string WideToUtf8(std::u16string_view Text);
std::string AnsiToUtf8(std::string_view Text);
std::string Utf8ToAnsi(std::string_view Text);

// The collation locale by its ICU name ("" is the root locale). Raises EConvertError for a
// locale ICU cannot open, keeping the current one.
void SetCollationLocale(const std::string& LocaleName);
std::string CollationLocale();
// A number that moves with every change of the code page or the collation locale: what was
// worked out from either setting holds while the number stays.
uint64_t TextSettingsGeneration();

// The differences a collation sees: every one (tertiary), all but case (secondary), or the
// base letters alone, neither case nor accents (primary). Two texts that differ at the primary
// level order so whatever follows either of them; a lesser difference may be outweighed by
// a primary one further on.
enum class TCollationStrength { Tertiary, Secondary, Primary };

// Collation order of two texts: Result is -1, 0 or 1. False only when no collator can be had.
// CaseInsensitive compares at secondary strength, else tertiary.
bool TryCompareWideText(std::u16string_view Left, std::u16string_view Right, bool CaseInsensitive,
                        int& Result);
bool TryCompareAnsiText(std::string_view Left, std::string_view Right, bool CaseInsensitive,
                        int& Result);
bool TryCompareWideText(std::u16string_view Left, std::u16string_view Right,
                        TCollationStrength Strength, int& Result);
bool TryCompareAnsiText(std::string_view Left, std::string_view Right, TCollationStrength Strength,
                        int& Result);
// Whether this thread orders texts of ASCII characters alone by a table read from the collator
// once, without calling it per comparison (where the locale lets ASCII characters collate
// simply; the result is the collator's either way).
bool CollationOrdersAsciiByTable(bool CaseInsensitive);
// Bytes whose order, compared as unsigned bytes (and equal exactly when the texts compare
// equal), is this thread's collation order of texts of ASCII characters alone, where it orders
// them by its table: sorting many texts by them asks nothing of the collation per comparison.
// False, Key emptied, for a text with another character or where no table orders them.
bool AsciiCollationKey(std::u16string_view Text, bool CaseInsensitive, std::string& Key);

// Per-code-unit case mapping (a code unit without a single-unit mapping is kept).
char16_t WideUpperChar(char16_t Character);
char16_t WideLowerChar(char16_t Character);
std::u16string WideUpperCase(std::u16string_view Text);
std::u16string WideLowerCase(std::u16string_view Text);
// ANSI case mapping through UTF-16 and back; the length stays when the code page round-trips.
std::string AnsiUpperCase(std::string_view Text);
std::string AnsiLowerCase(std::string_view Text);
// Upper-cases (lower-cases) the Size bytes at Text where they lie, as AnsiUpperCase
// (AnsiLowerCase) maps them, from this thread's table; false, the bytes untouched, under a
// code page that is not single-byte (where a mapping may change the length).
bool MapAnsiCaseInPlace(char* Text, size_t Size, bool Upper);
// Whether the two ANSI texts upper-case (as AnsiUpperCase does) to the same text. Takes no lock
// and allocates nothing under a single-byte code page.
bool AnsiSameUpperCase(std::string_view Left, std::string_view Right);
// ASCII-only upper-casing, independent of the code page and the locale.
std::string AsciiUpperCase(std::string_view Text);
