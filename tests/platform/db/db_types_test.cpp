// Sets over enumerations and the names of field types.

#include "platform/db/db_types.h"

#include <gtest/gtest.h>

TEST(DBTypesTest, SetsIncludeExcludeAndCombine) {
    // A set is built from an initializer list of its members.
    TIndexOptions Options{TIndexOption::ixPrimary, TIndexOption::ixUnique};
    EXPECT_TRUE(Options.Contains(TIndexOption::ixUnique));
    EXPECT_FALSE(Options.Contains(TIndexOption::ixDescending));
    // Exclude and Include return the set itself, so calls can be chained. Removing an absent
    // member or adding one already present would simply be absorbed.
    Options.Exclude(TIndexOption::ixUnique).Include(TIndexOption::ixCaseInsensitive);
    EXPECT_EQ(Options, (TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixCaseInsensitive}));
    TIndexOptions Other{TIndexOption::ixPrimary, TIndexOption::ixExpression};
    // Here * is intersection, + is union and - is difference; only ixPrimary is in both sets.
    EXPECT_EQ(Options * Other, TIndexOptions{TIndexOption::ixPrimary});
    // The union {ixPrimary, ixCaseInsensitive, ixExpression} sets bits 0, 3 and 4, which pins each
    // option to a fixed bit position.
    EXPECT_EQ((Options + Other).Bits(), 0b11001u);
    EXPECT_EQ(Options - Other, TIndexOptions{TIndexOption::ixCaseInsensitive});
    // A default-constructed set is empty.
    EXPECT_TRUE(TLocateOptions{}.Empty());
}

TEST(DBTypesTest, StateNumbersAreThePlatforms) {
    // The ordinals are fixed numbers, not positions, because the states are compared against the
    // platform's values. The numbers jump from dsOldValue at 8 to dsInternalCalc at 11.
    EXPECT_EQ(static_cast<int>(TDataSetState::dsInactive), 0);
    EXPECT_EQ(static_cast<int>(TDataSetState::dsBrowse), 1);
    EXPECT_EQ(static_cast<int>(TDataSetState::dsEdit), 2);
    EXPECT_EQ(static_cast<int>(TDataSetState::dsInsert), 3);
    EXPECT_EQ(static_cast<int>(TDataSetState::dsSetKey), 4);
    EXPECT_EQ(static_cast<int>(TDataSetState::dsCalcFields), 5);
    EXPECT_EQ(static_cast<int>(TDataSetState::dsFilter), 6);
    EXPECT_EQ(static_cast<int>(TDataSetState::dsNewValue), 7);
    EXPECT_EQ(static_cast<int>(TDataSetState::dsOldValue), 8);
    EXPECT_EQ(static_cast<int>(TDataSetState::dsInternalCalc), 11);
    EXPECT_EQ(static_cast<int>(TFilterOption::foCaseInsensitive), 0);
    EXPECT_EQ(static_cast<int>(TFilterOption::foNoPartialCompare), 1);
    EXPECT_EQ(static_cast<int>(TBookmarkFlag::bfInserted), 3);
}

TEST(DBTypesTest, FieldTypeNamesAndBlobTypes) {
    EXPECT_STREQ(FieldTypeName(TFieldType::ftString), "String");
    EXPECT_STREQ(FieldTypeName(TFieldType::ftWideMemo), "WideMemo");
    EXPECT_STREQ(FieldTypeName(TFieldType::ftStream), "Stream");
    // A value outside the enumeration is named "Unknown" instead of failing.
    EXPECT_STREQ(FieldTypeName(static_cast<TFieldType>(200)), "Unknown");
    // Memo and graphic types count as blobs. Fixed-size bytes and strings do not.
    EXPECT_TRUE(IsBlobFieldType(TFieldType::ftMemo));
    EXPECT_TRUE(IsBlobFieldType(TFieldType::ftGraphic));
    EXPECT_FALSE(IsBlobFieldType(TFieldType::ftBytes));
    EXPECT_FALSE(IsBlobFieldType(TFieldType::ftString));
}
