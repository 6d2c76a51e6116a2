// Type codes, the SQL type table, engine dates and times, SQL literals and LIKE.

#include "engine/storage/core/data_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "code_page_scope.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "error_codes.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"

// The samples number rows from 1, so row N sits at index N-1; rows share advanced types, which is
// why the lookups below take the first match.
TEST(SQLTypeTable, HasTheRowsInOrder) {
    ASSERT_EQ(SQLFieldTypeCount, 62);
    struct Row {
        int Number;
        const char* Name;
        TSKNAdvancedFieldType Advanced;
        TSKNBaseFieldType Base;
        TFieldType Field;
    } Samples[] = {{1, "CHAR", aftChar, bftChar, ftFixedChar},
                   {6, "WIDECHAR", aftWideChar, bftWideChar, ftWideString},
                   {21, "BYTE", aftByte, bftUnsignedInt8, ftWord},
                   {29, "AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
                   {34, "FLOAT", aftDouble, bftDouble, ftBCD},
                   {47, "TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
                   {55, "BLOB", aftBlob, bftBlob, ftOraClob},
                   {59, "FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
                   {62, "GUID", aftGuid, bftChar, ftGuid}};
    for (const Row& R : Samples) {
        const TSQLFieldType& T = SQLFieldTypes[R.Number - 1];
        EXPECT_STREQ(T.SqlName, R.Name);
        EXPECT_EQ(T.AdvancedFieldType, R.Advanced) << R.Number;
        EXPECT_EQ(T.BaseFieldType, R.Base) << R.Number;
        EXPECT_EQ(T.FieldType, R.Field) << R.Number;
    }
    // Every column type but aftUnknown has a row, and every row's base type has a size.
    std::set<int> Seen;
    // The 62 rows cover 36 distinct advanced types, and each row's base type must give a positive
    // size for a length of 1, so no row uses a type without a size.
    for (const TSQLFieldType& T : SQLFieldTypes) {
        Seen.insert(T.AdvancedFieldType);
        EXPECT_GT(GetBaseFieldTypeDataSize(T.BaseFieldType, 1), 0) << T.SqlName;
    }
    EXPECT_EQ(Seen.size(), 36u);
    EXPECT_EQ(Seen.count(aftUnknown), 0u);
}

// The one-step lookup answers what the two lookups answer for every field type, and refuses
// the field types they refuse with the same error.
TEST(SQLTypeTable, BaseTypeOfAFieldTypeIsTheTwoLookups) {
    // Walks every one-byte value, past the named field types too; the two-step lookup gives the
    // expected answer or error, and the one-step lookup must equal it or throw the same native
    // error.
    int Refused = 0;
    for (int i = 0; i < 256; ++i) {
        const auto Type = static_cast<TFieldType>(i);
        int Expected = -1;
        int32_t ExpectedError = 0;
        try {
            Expected = AdvancedToBaseFieldType(FieldTypeToAdvancedFieldType(Type));
        } catch (const ESKNException& E) {
            ExpectedError = E.NativeError;
        }
        try {
            EXPECT_EQ(static_cast<int>(FieldTypeToBaseFieldType(Type)), Expected) << i;
            EXPECT_EQ(ExpectedError, 0) << i;
        } catch (const ESKNException& E) {
            EXPECT_EQ(E.NativeError, ExpectedError) << i;
            EXPECT_NE(ExpectedError, 0) << i;
            ++Refused;
        }
    }
    // At least one field type must be refused, so the throwing path is exercised.
    EXPECT_GT(Refused, 0);
    EXPECT_EQ(FieldTypeToBaseFieldType(ftFloat), bftDouble);
    EXPECT_EQ(FieldTypeToBaseFieldType(ftWideString), bftWideChar);
    EXPECT_EQ(FieldTypeToBaseFieldType(ftLargeint), bftSignedInt64);
}

TEST(SQLTypeTable, LookupsTakeTheFirstMatchingRow) {
    // Each lookup scans the table for the first matching row: ftBCD maps to aftDouble, the type of
    // the FLOAT row, and bftBFile gives aftUnknown and the name Unknown rather than an error.
    EXPECT_EQ(AdvancedToBaseFieldType(aftAutoIncWord), bftUnsignedInt16);
    EXPECT_EQ(AdvancedToBaseFieldType(aftUnknown), bftUnknown);
    EXPECT_EQ(BaseToAdvancedFieldType(bftVarchar), aftString);
    EXPECT_EQ(BaseToAdvancedFieldType(bftDouble), aftDouble);
    EXPECT_EQ(BaseToAdvancedFieldType(bftClob), aftMemo);
    EXPECT_EQ(BaseToAdvancedFieldType(bftSignedInt32), aftInteger);
    EXPECT_EQ(BaseToAdvancedFieldType(bftBFile), aftUnknown);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftWideString), aftWideChar);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftFloat), aftDouble);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftBCD), aftDouble);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftAutoInc), aftAutoInc);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftOraClob), aftBlob);
    EXPECT_EQ(AdvancedFieldTypeToFieldType(aftByte), ftWord);
    EXPECT_EQ(AdvancedFieldTypeToFieldType(aftCardinal), ftLargeint);
    EXPECT_EQ(AdvancedFieldTypeToFieldType(aftUnknown), ftUnknown);
    EXPECT_EQ(AdvancedFieldTypeName(aftDouble), "FLOAT");
    EXPECT_EQ(AdvancedFieldTypeName(aftUnknown), "Unknown");
    EXPECT_EQ(BaseFieldTypeName(bftVarchar), "STRING");
    EXPECT_EQ(BaseFieldTypeName(bftSignedInt32), "INTEGER");
    EXPECT_EQ(BaseFieldTypeName(bftUnsignedInt8), "BYTE");
    EXPECT_EQ(BaseFieldTypeName(bftBFile), "Unknown");
    // ftCursor has no row, so the lookup throws with the platform code; FAIL is reached only if it
    // returns.
    try {
        FieldTypeToAdvancedFieldType(ftCursor);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, ecPlatformFieldTypeUnknown);
        EXPECT_EQ(E.Message(), "Unknown DataType: '22' - Native error: 30289");
    }
}

TEST(DataTypes, Predicates) {
    // Each predicate runs over every ordinal of its enum and its members are compared as sets of
    // ordinals. The castable set leaves out 29 and 30, the bytes types, 31 and 32 from the blob
    // types, and 36, the string type that IsSized leaves out.
    auto Members = [](bool (*Predicate)(TSKNAdvancedFieldType)) {
        std::set<int> Result;
        for (int t = 0; t < SKNAdvancedFieldTypeCount; ++t)
            if (Predicate(static_cast<TSKNAdvancedFieldType>(t))) Result.insert(t);
        return Result;
    };
    auto BaseMembers = [](bool (*Predicate)(TSKNBaseFieldType)) {
        std::set<int> Result;
        for (int t = 0; t < SKNBaseFieldTypeCount; ++t)
            if (Predicate(static_cast<TSKNBaseFieldType>(t))) Result.insert(t);
        return Result;
    };
    EXPECT_EQ(BaseMembers(IsBlobBaseFieldType), (std::set<int>{18, 19, 20}));
    EXPECT_EQ(Members(IsBlobAdvancedFieldType), (std::set<int>{31, 32, 33, 34, 35}));
    EXPECT_EQ(BaseMembers(IsStringBaseFieldType), (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(Members(IsStringAdvancedFieldType), (std::set<int>{1, 2, 3, 4, 36}));
    EXPECT_EQ(BaseMembers(IsWideStringBaseFieldType), (std::set<int>{2, 4}));
    EXPECT_EQ(Members(IsWideStringAdvancedFieldType), (std::set<int>{3, 4}));
    EXPECT_EQ(Members(IsBytesAdvancedFieldType), (std::set<int>{29, 30}));
    EXPECT_EQ(Members(IsAutoincAdvancedFieldType), (std::set<int>{12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(BaseMembers(IsNumericBaseFieldType),
              (std::set<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}));
    EXPECT_EQ(
        Members(IsNumericAdvancedFieldType),
        (std::set<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24}));
    EXPECT_EQ(BaseMembers(IsDateTimeBaseFieldType), (std::set<int>{15, 16, 17}));
    EXPECT_EQ(Members(IsDateTimeAdvancedFieldType), (std::set<int>{25, 26, 27, 28}));
    EXPECT_EQ(Members(IsSizedAdvancedFieldType), (std::set<int>{1, 2, 3, 4, 29, 30}));
    std::set<int> Castable = Members(IsCastableAdvancedFieldType);
    EXPECT_EQ(Castable.size(), 31u);
    for (int Excluded : {0, 29, 30, 31, 32, 36})
        EXPECT_EQ(Castable.count(Excluded), 0u) << Excluded;
}

TEST(DataTypes, DataSizes) {
    // With a length of 20 the string types 1 to 4 take 21 bytes narrow and 42 wide, the length
    // plus a terminator in one- or two-byte units; entries of -1 have no size and raise
    // ecDataTypeWithoutSize, as does the ordinal 200 past the enum.
    const int32_t Expected[SKNBaseFieldTypeCount] = {
        -1, 21, 42, 21, 42, 1, 2, 4, 8, 1, 2, 4, 4, 8, 10, 4, 4, 8, 10, 10, 10, 2, 8, 21, 21, -1};
    for (int t = 0; t < SKNBaseFieldTypeCount; ++t) {
        auto Type = static_cast<TSKNBaseFieldType>(t);
        if (Expected[t] < 0)
            EXPECT_EQ(CodeOf([&] { GetBaseFieldTypeDataSize(Type, 20); }), ecDataTypeWithoutSize)
                << t;
        else
            EXPECT_EQ(GetBaseFieldTypeDataSize(Type, 20), Expected[t]) << t;
    }
    EXPECT_EQ(GetBaseFieldTypeDataSize(bftBytes, 16), 17);
    EXPECT_EQ(CodeOf([] { GetBaseFieldTypeDataSize(static_cast<TSKNBaseFieldType>(200), 0); }),
              ecDataTypeWithoutSize);
    // The message names the type by its base type name, and that name is Unknown for bftBFile.
    EXPECT_EQ(MessageOf<ESKNException>([] { GetBaseFieldTypeDataSize(bftBFile, 0); }),
              "Unknown DataType: 'Unknown' - Native error: 30050");
}

TEST(DataTypes, CopyValueToNewBuffer) {
    // CopyValueToNewBuffer allocates a buffer sized for the type and reports the size: "abc" takes
    // 4 bytes with its terminator, the wide "ab" takes 6, and a 64-bit integer 8. FreeAndNillMem
    // leaves Buffer null before each next call.
    void* Buffer = nullptr;
    int32_t Size = 0;
    CopyValueToNewBuffer(bftVarchar, "abc", Buffer, Size);
    EXPECT_EQ(Size, 4);
    EXPECT_EQ(std::memcmp(Buffer, "abc", 4), 0);
    GlobalMemoryManager->FreeAndNillMem(Buffer);
    CopyValueToNewBuffer(bftWideChar, u"ab", Buffer, Size);
    EXPECT_EQ(Size, 6);
    EXPECT_EQ(std::memcmp(Buffer, "a\0b\0\0\0", 6), 0);
    GlobalMemoryManager->FreeAndNillMem(Buffer);
    const uint8_t Number[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CopyValueToNewBuffer(bftSignedInt64, Number, Buffer, Size);
    EXPECT_EQ(Size, 8);
    EXPECT_EQ(std::memcmp(Buffer, Number, 8), 0);
    GlobalMemoryManager->FreeAndNillMem(Buffer);
    // For a type without a size the call fails and Buffer is left null.
    EXPECT_EQ(CodeOf([&] { CopyValueToNewBuffer(bftUnknown, Number, Buffer, Size); }),
              ecDataTypeWithoutSize);
    EXPECT_EQ(Buffer, nullptr);
}

TEST(EngineDates, DaysAndMilliseconds) {
    // Engine dates count days with 1 January of year 1 as day 1, so DateTime 0, 30 December 1899,
    // is day 693594, and a date is the DateTime's whole part plus 693594: 42070.75 gives 735664,
    // and -1.25 truncates to -1, day 693593.
    EXPECT_EQ(DateTimeToSKNDate(EncodeDate(1899, 12, 30)), 693594);
    EXPECT_EQ(DateTimeToSKNDate(EncodeDate(1, 1, 1)), 1);
    EXPECT_EQ(DateTimeToSKNDate(EncodeDate(2015, 3, 7) + 0.75), 735664);
    EXPECT_EQ(DateTimeToSKNDate(-1.25), 693593);  // truncation toward zero
    EXPECT_EQ(SKNDateToDateTime(693594), 0.0);
    EXPECT_EQ(SKNDateToDateTime(1), -693593.0);
    // Engine times are the day's fraction in milliseconds, rounded half to even: 1/2048 day is
    // 42187.5 ms and goes to 42188, 3/2048 is 126562.5 and goes to 126562. A fraction just under 1
    // rounds up to 86400000, and a negative DateTime keeps its sign, -0.25 day giving -21600000.
    EXPECT_EQ(DateTimeToSKNTime(EncodeTime(12, 0, 0, 0)), 43200000);
    EXPECT_EQ(DateTimeToSKNTime(42070.5), 43200000);
    EXPECT_EQ(DateTimeToSKNTime(1 - 1e-12), 86400000);  // rounds to a whole day
    EXPECT_EQ(DateTimeToSKNTime(1.0 / 2048), 42188);    // 42187.5: halves go to even
    EXPECT_EQ(DateTimeToSKNTime(3.0 / 2048), 126562);   // 126562.5
    EXPECT_EQ(DateTimeToSKNTime(-1.25), -21600000);
    EXPECT_EQ(SKNTimeToDateTime(43200000), 0.5);
    // Converting back, a full day's milliseconds give 0.0, not 1.0.
    EXPECT_EQ(SKNTimeToDateTime(86400000), 0.0);
    // 42070.25 splits into day 735664 and time 21600000, a quarter day, and joins back exactly;
    // -1.25 round-trips as well.
    TSKNDateTime Moment = DateTimeToSKNDateTime(42070.25);
    EXPECT_EQ(Moment.Date, 735664);
    EXPECT_EQ(Moment.Time, 21600000);
    EXPECT_EQ(SKNDateTimeToDateTime(Moment), 42070.25);
    EXPECT_EQ(SKNDateTimeToDateTime(DateTimeToSKNDateTime(-1.25)), -1.25);
    EXPECT_THROW(DateTimeToSKNDate(1e300), EConvertError);
    // EncodeSKNDateTime writes the date and then the time, each as four little-endian bytes; -2 is
    // FE FF FF FF in two's complement.
    uint8_t Image[8];
    EncodeSKNDateTime(Image, TSKNDateTime{-2, 0x01020304});
    const uint8_t Expected[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(Image, Expected, 8), 0);
    EXPECT_EQ(DecodeSKNDateTime(Image).Date, -2);
    EXPECT_EQ(DecodeSKNDateTime(Image).Time, 0x01020304);
}

TEST(SQLLiterals, DateShapes) {
    struct Case {
        const char* Text;
        bool Ok;
    } Cases[] = {{"2015-03-07", true},          {"2015 03 07", true},   {"2015:03:07", true},
                 {"2015-03-07x", true},         {"2015-3-07", false},   {"2015-03-07xy", false},
                 {"15-03-07", false},           {"2015-03-077", false}, {"", false},
                 {"2015-03-07 10:00:00", false}};
    // A date literal needs a four-digit year and two-digit month and day split by any single
    // separator; one trailing character passes but two do not, nor does a time part. Each accepted
    // form must give 42070, that is day 735664 less 693594.
    for (const Case& C : Cases) {
        double Value = -1;
        EXPECT_EQ(TryParseSQLDate(C.Text, Value), C.Ok) << C.Text;
        if (C.Ok) {
            EXPECT_EQ(Value, 42070) << C.Text;
        }
    }
    double Value = 0;
    // A well-shaped but impossible date throws instead of returning false.
    EXPECT_THROW(TryParseSQLDate("2015-02-30", Value), EConvertError);
    EXPECT_THROW(TryParseSQLDate("2015-13-01", Value), EConvertError);
}

TEST(SQLLiterals, TimesAndDateTimes) {
    double Value = 0;
    // A time needs two digits each for hours, minutes and seconds; a well-shaped but out-of-range
    // time throws.
    EXPECT_TRUE(TryParseSQLTime("13:45:10", Value));
    EXPECT_EQ(Value, EncodeTime(13, 45, 10, 0));
    EXPECT_FALSE(TryParseSQLTime("1:45:10", Value));
    EXPECT_FALSE(TryParseSQLTime("13:45", Value));
    EXPECT_THROW(TryParseSQLTime("25:00:00", Value), EConvertError);
    EXPECT_TRUE(TryParseSQLDateTime("2015-03-07 13:45:10", Value));
    EXPECT_EQ(Value, 42070 + EncodeTime(13, 45, 10, 0));
    // The parsed value converts to whole seconds, with no millisecond drift from floating point.
    EXPECT_EQ(DateTimeToSKNTime(Value) % 1000, 0);
    EXPECT_FALSE(TryParseSQLDateTime("2015-03-07 13:45", Value));
    EXPECT_FALSE(TryParseSQLDateTime("2015-03-07", Value));
    EXPECT_THROW(TryParseSQLDateTime("2015-03-07 13:61:00", Value), EConvertError);
}

TEST(Like, PatternsOfThePart) {
    struct Case {
        const char* Text;
        const char* Pattern;
        bool CaseInsensitive;
        bool Match;
    } Cases[] = {{"Hotel", "h%", false, false},
                 {"Hotel", "h%", true, true},
                 {"Hotel", "H_t%", false, true},
                 {"Hotel", "%el", false, true},
                 {"Hotel", "%EL", true, true},
                 {"Hotel", "%EL", false, false},
                 {"", "%", false, true},
                 {"", "%%", false, false},
                 {"", "_", false, false},
                 {"", "", false, true},
                 {"ab", "ab%%", false, false},
                 {"ab", "ab%", false, true},
                 {"ab", "a%b", false, true},
                 {"abc", "a%", false, true},
                 {"abc", "_b_", false, true},
                 {"abc", "__", false, false},
                 {"abc", "abcd", false, false},
                 {"abcd", "abc", false, false},
                 {"caf\xE9", "CAF\xC9", true, true},
                 {"caf\xE9", "cafe", true, false},
                 {"a%b", "a%b", false, true},
                 {"axxb", "a%x%b", false, true}};
    // The third argument, false here, turns escapes off and the fourth folds case; each case runs
    // narrow and then wide.
    for (const Case& C : Cases) {
        EXPECT_EQ(MatchLikeAnsi(C.Text, C.Pattern, false, C.CaseInsensitive, '\\'), C.Match)
            << C.Text << " LIKE " << C.Pattern;
        std::u16string Text(C.Text, C.Text + std::strlen(C.Text));
        std::u16string Pattern(C.Pattern, C.Pattern + std::strlen(C.Pattern));
        // Each byte is widened through unsigned char, so bytes from 0x80 up become code units 0x80
        // to 0xFF rather than sign-extended values.
        for (char16_t& c : Text) c = static_cast<char16_t>(static_cast<unsigned char>(c));
        for (char16_t& c : Pattern) c = static_cast<char16_t>(static_cast<unsigned char>(c));
        EXPECT_EQ(MatchLikeWide(Text, Pattern, false, C.CaseInsensitive, u'\\'), C.Match)
            << C.Text << " LIKE " << C.Pattern << " (wide)";
    }
}

// Characters beyond ASCII compare by the code page in force: case folds only when asked, and
// an accent is never dropped.
TEST(Like, CharactersBeyondAsciiFollowTheCodePage) {
    struct Case {
        const char* CodePage;
        const char* Text;
        const char* Pattern;
        bool CaseInsensitive;
        bool Match;
    } Cases[] = {{"windows-1252", "caf\xE9", "CAF\xC9", false, false},
                 {"windows-1252", "caf\xE9", "%\xC9", true, true},
                 {"windows-1252", "cafe", "caf\xE9", true, false},
                 {"windows-1252", "\xE9t\xE9", "_T_", true, true},
                 {"windows-1253", "\xE1\xE2\xE3", "%\xC2%", true, true},  // Greek alpha beta gamma
                 {"windows-1253", "\xE1\xE2\xE3", "%\xC2%", false, false},
                 {"windows-1253", "\xE1\xE2\xE3", "%\xE2%", false, true},
                 {"windows-1253", "K\xE1", "k%", true, true},
                 {"windows-1253", "K\xE1", "k%", false, false}};
    for (const Case& C : Cases) {
        // Built inside the loop body, the code page lasts for just one case.
        const TCodePageScope CodePage(C.CodePage);
        EXPECT_EQ(MatchLikeAnsi(C.Text, C.Pattern, false, C.CaseInsensitive, '\\'), C.Match)
            << C.CodePage << ": " << C.Text << " LIKE " << C.Pattern;
    }
}

TEST(Like, EscapeCharacter) {
    // With the third argument true, the escape makes the next pattern character literal, so \%
    // matches only a percent; with it false the backslash is an ordinary character and % a
    // wildcard, so 50\x matches.
    EXPECT_TRUE(MatchLikeAnsi("50%", "50\\%", true, false, '\\'));
    EXPECT_FALSE(MatchLikeAnsi("500", "50\\%", true, false, '\\'));
    EXPECT_TRUE(MatchLikeAnsi("50\\x", "50\\%", false, false, '\\'));  // without the escape
    EXPECT_TRUE(MatchLikeAnsi("a_c", "a!_c", true, false, '!'));
    EXPECT_FALSE(MatchLikeAnsi("abc", "a!_c", true, false, '!'));
    // A doubled escape matches one escape character.
    EXPECT_TRUE(MatchLikeAnsi("a!c", "a!!c", true, false, '!'));
    EXPECT_FALSE(MatchLikeAnsi("a", "a!", true, false, '!'));  // an escape with nothing after it
    // In the wide form, \%% is a literal percent followed by a wildcard.
    EXPECT_TRUE(MatchLikeWide(u"50% off", u"50\\%%", true, false, u'\\'));
    EXPECT_FALSE(MatchLikeWide(u"500 off", u"50\\%%", true, false, u'\\'));
}

TEST(Like, LongTextsAndManyWildcardsStayCheap) {
    // A million-character text, and forty wildcards over 2000 characters, would take a
    // backtracking matcher far too long; these cases must finish within ordinary test time.
    std::string Long(1000000, 'a');
    EXPECT_TRUE(MatchLikeAnsi(Long, "%a", false, false, '\\'));
    EXPECT_FALSE(MatchLikeAnsi(Long, "%b", false, false, '\\'));
    EXPECT_FALSE(MatchLikeAnsi(Long, "%a%a%a%a%a%a%a%a%a%a%b", false, false, '\\'));
    std::string Many;
    for (int k = 0; k < 40; ++k) Many += "%a";
    EXPECT_FALSE(MatchLikeAnsi(std::string(2000, 'a'), Many + "b", false, false, '\\'));
    EXPECT_TRUE(MatchLikeAnsi(std::string(2000, 'a') + "b", Many + "b", false, false, '\\'));
}

TEST(DataTypes, WideCaseBuffers) {
    // Case mapping covers characters beyond ASCII, e-acute to its capital and back, and an empty
    // buffer stays empty.
    EXPECT_EQ(WideUpperCaseBuffer(u"Hotel \u00E9"), u"HOTEL \u00C9");
    EXPECT_EQ(WideLowerCaseBuffer(u"HOTEL \u00C9"), u"hotel \u00E9");
    EXPECT_EQ(WideUpperCaseBuffer(u""), u"");
}
