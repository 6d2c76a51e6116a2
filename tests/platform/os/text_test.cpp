// The engine's code page, collation and case mapping.

#include "platform/os/text.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <string>
#include <thread>
#include <vector>

#include "code_page_scope.h"
#include "platform/os/exception.h"

namespace {

int CompareWide(std::u16string_view Left, std::u16string_view Right, bool CaseInsensitive) {
    int Result = 99;
    EXPECT_TRUE(TryCompareWideText(Left, Right, CaseInsensitive, Result));
    return Result;
}

int CompareAnsi(std::string_view Left, std::string_view Right, bool CaseInsensitive) {
    int Result = 99;
    EXPECT_TRUE(TryCompareAnsiText(Left, Right, CaseInsensitive, Result));
    return Result;
}

}  // namespace

TEST(EngineText, DefaultCodePageIsWindows1252) {
    EXPECT_EQ(AnsiCodePage(), "windows-1252");
    EXPECT_EQ(AnsiToWide("\x80\xE9\x9F"), u"\u20AC\u00E9\u0178");
    EXPECT_EQ(WideToAnsi(u"\u20AC\u00E9\u0178"), "\x80\xE9\x9F");
    EXPECT_EQ(WideToAnsi(u"a\u03A9b"), "a?b");  // a letter the page lacks
    EXPECT_EQ(AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(AnsiToWide(""), u"");
}

TEST(EngineText, CodePageCanBeChanged) {
    SetAnsiCodePage("windows-1253");
    EXPECT_EQ(AnsiToWide("\xD9"), u"\u03A9");
    EXPECT_EQ(AnsiUpperCase("\xE1\xE2"), "\xC1\xC2");  // Greek alpha beta
    EXPECT_THROW(SetAnsiCodePage("no-such-page"), EConvertError);
    EXPECT_EQ(AnsiCodePage(), "windows-1253");
    SetAnsiCodePage("windows-1252");
    EXPECT_EQ(AnsiToWide("\xD9"), u"\u00D9");
}

// The lock-free widening of one byte reads every byte as the converter does, in single-byte
// code pages; a multi-byte one has no such table and sends the caller to the converter.
TEST(EngineText, OneByteWidensAsTheConverterReadsIt) {
    for (const char* Page : {"windows-1252", "windows-1253", "windows-1251"}) {
        const TCodePageScope CodePage(Page);
        for (int Byte = 0; Byte < 256; ++Byte) {
            const char Text = static_cast<char>(Byte);
            char16_t Wide = 0;
            ASSERT_TRUE(TryAnsiByteToWide(Text, Wide)) << Page << " byte " << Byte;
            const std::u16string Converted = AnsiToWide(std::string_view(&Text, 1));
            ASSERT_EQ(Converted.size(), 1u) << Page << " byte " << Byte;
            EXPECT_EQ(Wide, Converted[0]) << Page << " byte " << Byte;
        }
    }
    char16_t Wide = 0;
    {
        const TCodePageScope CodePage("Shift_JIS");
        EXPECT_FALSE(TryAnsiByteToWide('a', Wide));
    }
    EXPECT_TRUE(TryAnsiByteToWide('\xE9', Wide));
    EXPECT_EQ(Wide, u'\u00E9');
}

// A text's bytes read as themselves exactly when each byte widens on its own to the code unit
// of its number: over every byte alone and texts mixing them, in single-byte code pages, an
// EBCDIC one, and a multi-byte one (no table: never).
TEST(EngineText, BytesReadAsThemselvesAsEachByteWidens) {
    for (const char* Page : {"windows-1252", "windows-1253", "ibm-037", "Shift_JIS"}) {
        const TCodePageScope CodePage(Page);
        auto ByBytes = [](std::string_view Text) {
            // No table: no text, not even the empty one, reads as itself.
            char16_t Probe = 0;
            if (!TryAnsiByteToWide('a', Probe)) return false;
            for (const char Byte : Text) {
                char16_t Wide = 0;
                if (!TryAnsiByteToWide(Byte, Wide) || Wide != static_cast<uint8_t>(Byte))
                    return false;
            }
            return true;
        };
        for (int Byte = 0; Byte < 256; ++Byte) {
            const std::string Text(1, static_cast<char>(Byte));
            EXPECT_EQ(AnsiBytesReadAsThemselves(Text), ByBytes(Text)) << Page << " " << Byte;
        }
        for (const char* Text : {"name 12", "Zulu\x7F", "caf\xE9", "", "A\xC1\xD9z", "\x01"}) {
            EXPECT_EQ(AnsiBytesReadAsThemselves(Text), ByBytes(Text)) << Page << " " << Text;
        }
    }
}

// ASCII texts are copied without the converter only in a code page that reads them as ASCII:
// an EBCDIC page reads the same bytes as other characters, and a change of code page is seen
// by the next conversion.
TEST(EngineText, AsciiTextsConvertAsTheCodePageReadsThem) {
    struct TCase {
        const char* Page;
        std::string Ansi;
        std::u16string Wide;
        std::string Utf8;
    };
    const TCase Cases[] = {
        {"windows-1252", "Name_1", u"Name_1", "Name_1"},
        {"windows-1252", "a long field name past sixteen bytes",
         u"a long field name past sixteen bytes", "a long field name past sixteen bytes"},
        {"windows-1252", "caf\xE9 au lait, sixteen+", u"caf\u00E9 au lait, sixteen+",
         "caf\xC3\xA9 au lait, sixteen+"},
        {"windows-1253", "ab\xD9", u"ab\u03A9", "ab\xCE\xA9"},
        {"ibm-037", "\xC1\xC2", u"AB", "AB"},
        {"ibm-037", "AB", u"\u00A0\u00E2", "\xC2\xA0\xC3\xA2"},
        {"Shift_JIS", "ab\x82\xA0", u"ab\u3042", "ab\xE3\x81\x82"},
    };
    for (const TCase& Case : Cases) {
        const TCodePageScope CodePage(Case.Page);
        EXPECT_EQ(AnsiToWide(Case.Ansi), Case.Wide) << Case.Page << " " << Case.Ansi;
        EXPECT_EQ(WideToAnsi(Case.Wide), Case.Ansi) << Case.Page << " " << Case.Ansi;
        EXPECT_EQ(AnsiToUtf8(Case.Ansi), Case.Utf8) << Case.Page << " " << Case.Ansi;
        EXPECT_EQ(Utf8ToAnsi(Case.Utf8), Case.Ansi) << Case.Page << " " << Case.Ansi;
    }
    // Each thread's copy of the code page follows a change made in another thread.
    const TCodePageScope CodePage("windows-1252");
    EXPECT_EQ(AnsiToUtf8("AB"), "AB");
    EXPECT_EQ(AnsiUpperCase("\x81"), "\x81");
    std::thread([] { SetAnsiCodePage("ibm-037"); }).join();
    EXPECT_EQ(AnsiToUtf8("AB"), "\xC2\xA0\xC3\xA2");
    EXPECT_EQ(Utf8ToAnsi("AB"), "\xC1\xC2");
    EXPECT_EQ(AnsiUpperCase("\x81"), "\xC1");  // a to A
    EXPECT_EQ(AnsiLowerCase("\xC1"), "\x81");
}

TEST(EngineText, CollationOrdersCaseAndAccents) {
    EXPECT_EQ(CompareWide(u"abc", u"ABC", false), -1);
    EXPECT_EQ(CompareWide(u"abc", u"ABC", true), 0);
    EXPECT_EQ(CompareWide(u"abc", u"abd", true), -1);
    EXPECT_EQ(CompareWide(u"b", u"A", false), 1);       // letters before case
    EXPECT_EQ(CompareWide(u"e", u"\u00E9", true), -1);  // accents count even without case
    EXPECT_EQ(CompareWide(u"a-b", u"ab", false), -1);   // punctuation is not ignored
    EXPECT_EQ(CompareAnsi("caf\xE9", "CAF\xC9", true), 0);
    EXPECT_EQ(CompareAnsi("10", "9", false), -1);
    EXPECT_EQ(CompareAnsi("", "a", false), -1);
}

TEST(EngineText, CaseMappingKeepsLengths) {
    EXPECT_EQ(WideUpperCase(u"hotel \u00E9\u00DF"), u"HOTEL \u00C9\u00DF");  // sharp s stays
    EXPECT_EQ(WideLowerCase(u"HOTEL \u00C9"), u"hotel \u00E9");
    EXPECT_EQ(AnsiUpperCase("caf\xE9 \xFF"), "CAF\xC9 \x9F");
    EXPECT_EQ(AnsiUpperCase("\xB5"), "\xB5");  // the micro sign's capital is not in the page
    EXPECT_EQ(AnsiLowerCase("CAF\xC9"), "caf\xE9");
    EXPECT_EQ(AsciiUpperCase("true\xE9"), "TRUE\xE9");
}

// A new code page or collation locale reaches every thread's next comparison, including a
// thread that compared before the change.
TEST(EngineText, ComparisonsFollowSettingChanges) {
    int Before = 99, After = 99;
    std::thread Worker([&] { Before = CompareAnsi("\xC0", "z", false); });
    Worker.join();
    EXPECT_EQ(Before, -1);  // A with grave, a Latin letter
    EXPECT_EQ(CompareAnsi("\xE4", "z", false), -1);
    {
        TCodePageScope Cyrillic("windows-1251");
        EXPECT_EQ(CompareAnsi("\xC0", "z", false), 1);  // Cyrillic A, after every Latin letter
        std::thread Again([&] { After = CompareAnsi("\xC0", "z", false); });
        Again.join();
        EXPECT_EQ(After, 1);
    }
    EXPECT_EQ(CompareAnsi("\xC0", "z", false), -1);
    {
        // A code page of several bytes per character converts through each thread's own
        // converter.
        TCodePageScope Japanese("shift_jis");
        int InThread = 99;
        std::thread Other([&] { InThread = CompareAnsi("\x82\xA0", "\x82\xA2", false); });
        Other.join();
        EXPECT_EQ(InThread, -1);  // hiragana a before i
        EXPECT_EQ(CompareAnsi("\x82\xA2", "\x82\xA0", false), 1);
        EXPECT_EQ(CompareAnsi("z", "\x82\xA0", false), -1);
    }
    SetCollationLocale("sv");
    int Swedish = 99;
    std::thread InSwedish([&] { Swedish = CompareWide(u"\u00E4", u"z", false); });
    InSwedish.join();
    EXPECT_EQ(Swedish, 1);  // a with diaeresis follows z in Swedish
    EXPECT_EQ(CompareAnsi("\xE4", "z", true), 1);
    EXPECT_EQ(CollationLocale(), "sv");
    EXPECT_EQ(CompareAnsi("\xE4", "z", false), 1);
    SetCollationLocale("");
    EXPECT_EQ(CompareAnsi("\xE4", "z", false), -1);
}

// An ANSI text collates as its characters wherever its one byte above 127 stands: a text read
// as ASCII by mistake would collate that byte as an invalid UTF-8 sequence, after every letter.
TEST(EngineText, ALetterAbove127IsSeenAtEveryPosition) {
    for (size_t Length = 1; Length <= 20; ++Length)
        for (size_t Position = 0; Position < Length; ++Position) {
            std::string Accented(Length, 'e'), Plain(Length, 'e');
            Accented[Position] = '\xE9';  // e with acute
            Plain[Position] = 'f';
            EXPECT_EQ(CompareAnsi(Accented, Plain, false), -1) << Length << " " << Position;
            EXPECT_EQ(CompareAnsi(Plain, Accented, true), 1) << Length << " " << Position;
        }
}

TEST(EngineText, AsciiTextsOrderAsTheCollatorOrdersThem) {
    // Random texts of ASCII characters (letters of both cases, digits, blanks, punctuation and
    // control characters, often sharing a start) ordered by the engine and by a collator of
    // the same locale, at both strengths. The table is read where the locale lets ASCII
    // collate simply; the Czech "ch", the Danish "aa" and the Turkish dotless i must still come
    // out right.
    struct TLocaleCase {
        const char* Name;
        bool ByTable;
    } Locales[] = {{"", true},   {"en", true},  {"el", true},  {"de", true},
                   {"sv", true}, {"da", false}, {"tr", false}, {"cs", false},
                   {"fr", true}, {"ja", true},  {"is", true},  {"es", true}};
    const std::string Alphabet = "aAbBcChHiIlLsSzZ09 -_.,'!~\t\x01\x7F@#";
    uint32_t Seed = 12345;
    auto Next = [&Seed] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
    auto RandomText = [&](const std::string& Start) {
        std::string Text = Start;
        for (size_t n = Next() % 7; n > 0; --n) Text += Alphabet[Next() % Alphabet.size()];
        return Text;
    };
    for (const TLocaleCase& Locale : Locales) {
        SCOPED_TRACE(Locale.Name);
        SetCollationLocale(Locale.Name);
        UErrorCode Status = U_ZERO_ERROR;
        UCollator* Reference[2] = {ucol_open(Locale.Name, &Status),
                                   ucol_open(Locale.Name, &Status)};
        ASSERT_TRUE(U_SUCCESS(Status));
        ucol_setStrength(Reference[0], UCOL_TERTIARY);
        ucol_setStrength(Reference[1], UCOL_SECONDARY);
        for (bool CaseInsensitive : {false, true}) {
            if (Locale.ByTable) {
                EXPECT_TRUE(CollationOrdersAsciiByTable(CaseInsensitive));
            }
            int Mismatches = 0;
            for (int Pair = 0; Pair < 4000 && Mismatches < 5; ++Pair) {
                const std::string Start = RandomText("");
                const std::string Left = RandomText(Start), Right = RandomText(Start);
                const std::u16string WideLeft(Left.begin(), Left.end());
                const std::u16string WideRight(Right.begin(), Right.end());
                UCollator* Collator = Reference[CaseInsensitive ? 1 : 0];
                UErrorCode Error = U_ZERO_ERROR;
                const int Expected =
                    ucol_strcollUTF8(Collator, Left.data(), static_cast<int32_t>(Left.size()),
                                     Right.data(), static_cast<int32_t>(Right.size()), &Error);
                int Ansi = 99, Wide = 99;
                ASSERT_TRUE(TryCompareAnsiText(Left, Right, CaseInsensitive, Ansi));
                ASSERT_TRUE(TryCompareWideText(WideLeft, WideRight, CaseInsensitive, Wide));
                if (Ansi != Expected || Wide != Expected) {
                    ++Mismatches;
                    ADD_FAILURE() << "'" << Left << "' against '" << Right << "' ("
                                  << (CaseInsensitive ? "ignoring case" : "with case")
                                  << "): collator " << Expected << ", ANSI " << Ansi << ", wide "
                                  << Wide;
                }
            }
        }
        ucol_close(Reference[0]);
        ucol_close(Reference[1]);
    }
    SetCollationLocale("");
}

// Collation keys of ASCII texts compare as bytes as the texts compare, equal exactly when the
// texts are, at both strengths, in locales whose table orders ASCII (with blanks, punctuation
// and control characters the collation may pass over, and texts sharing a start); there is no
// key for a text with another character, nor where no table orders ASCII.
TEST(EngineText, AsciiCollationKeysOrderAsTheTextsCompare) {
    const std::string Alphabet = "aAbBcChHiIlLsSzZ09 -_.,'!~\t\x01\x7F@#";
    uint32_t Seed = 777;
    auto Next = [&Seed] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
    auto RandomText = [&](const std::string& Start) {
        std::u16string Text(Start.begin(), Start.end());
        for (size_t n = Next() % 7; n > 0; --n) Text += Alphabet[Next() % Alphabet.size()];
        return Text;
    };
    const struct {
        const char* Name;
        bool ByTable;
    } Locales[] = {{"", true},   {"de", true},  {"sv", true},
                   {"fr", true}, {"da", false}, {"cs", false}};
    for (const auto& Locale : Locales) {
        SCOPED_TRACE(Locale.Name);
        SetCollationLocale(Locale.Name);
        for (bool CaseInsensitive : {false, true}) {
            std::string LeftKey = "old", RightKey;
            EXPECT_FALSE(AsciiCollationKey(u"Caf\u00e9", CaseInsensitive, LeftKey));
            EXPECT_TRUE(LeftKey.empty());
            EXPECT_EQ(AsciiCollationKey(u"abc", CaseInsensitive, LeftKey), Locale.ByTable);
            if (!Locale.ByTable) continue;
            int Mismatches = 0;
            for (int Pair = 0; Pair < 4000 && Mismatches < 5; ++Pair) {
                const std::string Start(Pair % 3 == 0 ? "" : "Ab-c");
                const std::u16string Left = RandomText(Start), Right = RandomText(Start);
                ASSERT_TRUE(AsciiCollationKey(Left, CaseInsensitive, LeftKey));
                ASSERT_TRUE(AsciiCollationKey(Right, CaseInsensitive, RightKey));
                const int ByKeys = LeftKey < RightKey ? -1 : LeftKey == RightKey ? 0 : 1;
                if (ByKeys != CompareWide(Left, Right, CaseInsensitive)) {
                    ++Mismatches;
                    ADD_FAILURE() << "'" << std::string(Left.begin(), Left.end()) << "' against '"
                                  << std::string(Right.begin(), Right.end()) << "' "
                                  << (CaseInsensitive ? "ignoring case" : "with case");
                }
            }
        }
    }
    SetCollationLocale("");
}

// At the first level only base letters count: neither case nor accents, in ASCII texts (read
// by a table) or others (read by the collator).
TEST(EngineText, PrimaryStrengthSeesBaseLettersAlone) {
    struct TCase {
        std::u16string Left, Right;
        int Expected;
    };
    const std::vector<TCase> Cases = {{u"Hote", u"hote", 0},           {u"hotd", u"Hote", -1},
                                      {u"h\u00F4te", u"HOTE", 0},      {u"h\u00F4tf", u"HOTE", 1},
                                      {u"caf\u00E9", u"cafe ", -1},    {u"", u"a", -1},
                                      {u"Stra\u00DFe", u"strasse", 0}, {u"abc", u"ABC", 0}};
    for (const TCase& Case : Cases) {
        int Result = 99;
        EXPECT_TRUE(TryCompareWideText(Case.Left, Case.Right, TCollationStrength::Primary, Result));
        EXPECT_EQ(Result, Case.Expected) << WideToUtf8(Case.Left) << " " << WideToUtf8(Case.Right);
        Result = 99;
        EXPECT_TRUE(TryCompareAnsiText(WideToAnsi(Case.Left), WideToAnsi(Case.Right),
                                       TCollationStrength::Primary, Result));
        EXPECT_EQ(Result, Case.Expected) << WideToUtf8(Case.Left) << " " << WideToUtf8(Case.Right);
    }
}
