// The platform's tagged value: type numbers, conversions, texts, arrays and equality.

#include "platform/db/variant.h"

#include <gtest/gtest.h>

#include "error_text.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"

// Each constructor yields a fixed VarType number. FromUString and FromUTF8 both report 258, and
// the bytes type 0x2011 is 0x2000 plus 17, the byte number.
TEST(Variant, TypeNumbers) {
    struct Case {
        Variant Value;
        TVarType Type;
    } Cases[] = {{Variant(), 0},
                 {Variant::Null(), 1},
                 {Variant::FromSmallint(1), 2},
                 {Variant(int32_t{1}), 3},
                 {Variant::FromSingle(1), 4},
                 {Variant(1.0), 5},
                 {Variant::FromCurrency(1), 6},
                 {Variant::FromDate(1), 7},
                 {Variant(std::u16string(u"x")), 8},
                 {Variant(true), 11},
                 {Variant::FromShortInt(1), 16},
                 {Variant::FromByte(1), 17},
                 {Variant::FromWord(1), 18},
                 {Variant::FromLongWord(1), 19},
                 {Variant(int64_t{1}), 20},
                 {Variant::FromAnsiString("x"), 256},
                 {Variant::FromUString(u"x"), 258},
                 {Variant::FromUTF8("x"), 258},
                 {Variant::FromBytes({1, 2}), 0x2011},
                 {Variant::Array({Variant(1), Variant(2)}), 0x200C}};
    for (const Case& C : Cases) EXPECT_EQ(C.Value.VarType(), C.Type) << VarTypeName(C.Type);
    // Empty and Null are told apart. IsClear holds for Null but not for a zero integer.
    EXPECT_TRUE(Variant().IsEmpty());
    EXPECT_TRUE(Variant::Null().IsNull());
    EXPECT_TRUE(Variant::Null().IsClear());
    EXPECT_FALSE(Variant(0).IsClear());
    EXPECT_EQ(VarTypeName(varArray | varByte), "Array Byte");
}

TEST(Variant, IntegerConversionsRoundAndCheckTheRange) {
    // Integers come from floats by rounding: 3.5 gives 4 and -2.7 gives -3. Text is parsed after a
    // leading space, and "7.5" rounds to 8. True gives 1, and empty gives 0.
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // halves go to the even number
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    EXPECT_EQ(Variant(-2.7).AsInt64(), -3);
    EXPECT_EQ(Variant::FromAnsiString(" 42").AsInteger(), 42);
    EXPECT_EQ(Variant::FromUTF8("7.5").AsInteger(), 8);
    EXPECT_EQ(Variant(true).AsInteger(), 1);
    EXPECT_EQ(Variant().AsInteger(), 0);
    EXPECT_EQ(Variant::FromLongWord(4000000000u).AsInt64(), 4000000000);
    // Each narrow target checks its range: Byte takes up to 255, so 256 fails, and Word rejects
    // -1. 4000000000 fits Int64 but not Integer, Smallint rejects 70000 and ShortInt rejects 200.
    EXPECT_EQ(Variant(255).AsByte(), 255);
    EXPECT_THROW(Variant(256).AsByte(), EConvertError);
    EXPECT_THROW(Variant(-1).AsWord(), EConvertError);
    EXPECT_THROW(Variant::FromLongWord(4000000000u).AsInteger(), EConvertError);
    EXPECT_THROW(Variant(70000).AsSmallint(), EConvertError);
    EXPECT_THROW(Variant(200).AsShortInt(), EConvertError);
    EXPECT_THROW(Variant(1e300).AsInt64(), EConvertError);
    // The message names both the source type and the target type, whether the source is Null or a
    // string that does not parse.
    EXPECT_EQ(MessageOf<EConvertError>([] { Variant::Null().AsInteger(); }),
              "Could not convert variant of type (Null) into type (Integer)");
    EXPECT_EQ(MessageOf<EConvertError>([] { Variant::FromAnsiString("abc").AsWord(); }),
              "Could not convert variant of type (String) into type (Word)");
}

TEST(Variant, FloatingCurrencyAndDateConversions) {
    TFormatSettingsScope Restore;
    EXPECT_EQ(Variant(7).AsDouble(), 7.0);
    EXPECT_EQ(Variant::FromAnsiString("2.5E2").AsDouble(), 250.0);
    EXPECT_EQ(Variant::FromSingle(0.5f).AsSingle(), 0.5f);
    EXPECT_THROW(Variant(1e300).AsSingle(), EConvertError);
    // Currency keeps four decimals, so 1.23456 becomes 1.2346 whether it starts as currency or as
    // a double.
    EXPECT_EQ(Variant::FromCurrency(1.23456).AsCurrency(), 1.2346);
    EXPECT_EQ(Variant(1.23456).AsCurrency(), 1.2346);
    // Date text is read day first, so "07/03/2015" is 7 March 2015, day 42070. A plain number text
    // is taken as a day number with its fraction.
    EXPECT_EQ(Variant::FromAnsiString("07/03/2015").AsDateTime(), 42070);
    EXPECT_EQ(Variant::FromAnsiString("42070.5").AsDateTime(), 42070.5);
    EXPECT_THROW(Variant::FromAnsiString("someday").AsDateTime(), EConvertError);
    // Once the separator is ',', "3,5" parses and "3.5" fails.
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(Variant::FromUTF8("3,5").AsDouble(), 3.5);
    EXPECT_THROW(Variant::FromUTF8("3.5").AsDouble(), EConvertError);
}

TEST(Variant, TextsUseTheCodePageAndTheFormatSettings) {
    TFormatSettingsScope Restore;
    // Conversions between AnsiString and wide or UTF-8 text go through a single-byte code page,
    // and a character outside the page turns into "?".
    EXPECT_EQ(Variant::FromAnsiString("caf\xE9").AsWideString(), u"caf\u00E9");
    EXPECT_EQ(Variant::FromUTF8("caf\xC3\xA9").AsAnsiString(), "caf\xE9");
    EXPECT_EQ(Variant::FromUTF8("\xE2\x82\xAC").AsAnsiString(), "\x80");  // the euro sign
    EXPECT_EQ(Variant::FromUTF8("\xCE\xA9").AsAnsiString(), "?");  // omega is not in the page
    EXPECT_EQ(Variant::FromAnsiString("caf\xE9").AsUTF8String(), "caf\xC3\xA9");
    // Numbers and dates become text through the format settings, so 3.5 gives "3,5" once the
    // separator is ','. A date variant gives its date and time, True gives "True", empty gives "",
    // and Null raises.
    EXPECT_EQ(Variant(3.5).AsAnsiString(), "3.5");
    EXPECT_EQ(Variant(-12).AsWideString(), u"-12");
    EXPECT_EQ(Variant::FromCurrency(2.5).AsAnsiString(), "2.5");
    EXPECT_EQ(Variant::FromDate(42070.5).AsAnsiString(), "07/03/2015 12:00:00");
    EXPECT_EQ(Variant(true).AsAnsiString(), "True");
    EXPECT_EQ(Variant().AsAnsiString(), "");
    EXPECT_THROW(Variant::Null().AsAnsiString(), EConvertError);
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(Variant(3.5).AsUTF8String(), "3,5");
}

TEST(Variant, Booleans) {
    // Boolean text is accepted in any case, and number text counts too. Numbers are true when
    // nonzero, so -3 is true, while "yes" raises.
    EXPECT_TRUE(Variant::FromAnsiString("true").AsBoolean());
    EXPECT_FALSE(Variant::FromUTF8("FALSE").AsBoolean());
    EXPECT_TRUE(Variant::FromAnsiString("1").AsBoolean());
    EXPECT_FALSE(Variant(0.0).AsBoolean());
    EXPECT_TRUE(Variant(-3).AsBoolean());
    EXPECT_THROW(Variant::FromAnsiString("yes").AsBoolean(), EConvertError);
}

TEST(Variant, ArraysAndBytes) {
    // The second argument sets the low bound, so the two items sit at 1 and 2. Item and SetItem at
    // 0 or 3 raise EConvertError, as do a scalar read of the array and ArrayCount on a plain
    // integer.
    Variant Keys = Variant::Array({Variant(1), Variant::FromUTF8("two")}, 1);
    EXPECT_TRUE(Keys.IsArray());
    EXPECT_EQ(Keys.ArrayLowBound(), 1);
    EXPECT_EQ(Keys.ArrayHighBound(), 2);
    EXPECT_EQ(Keys.ArrayCount(), 2);
    EXPECT_EQ(Keys.Item(2).AsUTF8String(), "two");
    Keys.SetItem(1, Variant::Null());
    EXPECT_TRUE(Keys.Item(1).IsNull());
    EXPECT_THROW(Keys.Item(0), EConvertError);
    EXPECT_THROW(Keys.SetItem(3, Variant()), EConvertError);
    EXPECT_THROW(Keys.AsInteger(), EConvertError);
    EXPECT_THROW(Variant(1).ArrayCount(), EConvertError);

    // The byte array counts its three bytes and AsBytes returns them, while Item(0) raises on it.
    Variant Bytes = Variant::FromBytes({0, 1, 255});
    EXPECT_EQ(Bytes.ArrayCount(), 3);
    EXPECT_EQ(Bytes.AsBytes(), (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_THROW(Bytes.Item(0), EConvertError);
    EXPECT_THROW(Variant(1).AsBytes(), EConvertError);
}

TEST(Variant, Equality) {
    // Numbers compare by value across types, so 5, Word 5 and 5.0 are equal. Texts compare by
    // characters after code-page conversion, with case counting, and a number never equals its
    // text.
    EXPECT_EQ(Variant(5), Variant::FromWord(5));
    EXPECT_EQ(Variant(5), Variant(5.0));
    EXPECT_NE(Variant(5), Variant(6));
    EXPECT_EQ(Variant::FromAnsiString("caf\xE9"), Variant::FromUTF8("caf\xC3\xA9"));
    EXPECT_NE(Variant::FromAnsiString("a"), Variant::FromAnsiString("A"));
    EXPECT_NE(Variant(5), Variant::FromAnsiString("5"));
    // Null equals only Null: neither empty nor 0.
    EXPECT_EQ(Variant::Null(), Variant::Null());
    EXPECT_NE(Variant::Null(), Variant());
    EXPECT_NE(Variant::Null(), Variant(0));
    EXPECT_EQ(Variant::FromBytes({1, 2}), Variant::FromBytes({1, 2}));
    EXPECT_NE(Variant::FromBytes({1, 2}), Variant::FromBytes({1, 3}));
    // Arrays compare item by item, with the same cross-type rules. The same item under a different
    // low bound makes them unequal.
    EXPECT_EQ(Variant::Array({Variant(1), Variant::Null()}),
              Variant::Array({Variant(1.0), Variant::Null()}));
    EXPECT_NE(Variant::Array({Variant(1)}), Variant::Array({Variant(1)}, 1));
}
