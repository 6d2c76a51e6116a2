// The engine's code page, collation and case mapping.

#include "platform/os/text.h"

#include <gtest/gtest.h>

#include <thread>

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
