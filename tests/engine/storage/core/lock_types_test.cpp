// The lock types: which two sessions may hold together, and which type covers which.

#include "engine/storage/core/lock_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const TSKNLockType AllTypes[] = {ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX};

const char* TypeName(TSKNLockType Type) {
    static const char* Names[] = {"ltIS", "ltS", "ltSIRW", "ltXIRW", "ltRW", "ltU", "ltX"};
    return Names[Type];
}

}  // namespace

TEST(LockRules, CompatibilityIsSymmetricAndOnlyXExcludesIS) {
    for (TSKNLockType A : AllTypes)
        for (TSKNLockType B : AllTypes)
            EXPECT_EQ(TableLockCompatibility[A][B], TableLockCompatibility[B][A])
                << TypeName(A) << TypeName(B);
    for (TSKNLockType A : AllTypes) EXPECT_EQ(TableLockCompatibility[ltIS][A], A != ltX);
    EXPECT_FALSE(TableLockCompatibility[ltS][ltRW]);
    EXPECT_FALSE(TableLockCompatibility[ltSIRW][ltXIRW]);
    EXPECT_FALSE(TableLockCompatibility[ltXIRW][ltXIRW]);
    EXPECT_FALSE(TableLockCompatibility[ltRW][ltRW]);
    EXPECT_TRUE(TableLockCompatibility[ltSIRW][ltSIRW]);
    EXPECT_TRUE(TableLockCompatibility[ltU][ltU]);
}

TEST(LockRules, StrengthFollowsFromTheTable) {
    const std::vector<std::pair<TSKNLockType, std::vector<TSKNLockType>>> Covers = {
        {ltIS, {ltIS, ltU}},
        {ltS, {ltIS, ltS, ltU}},
        {ltSIRW, {ltIS, ltSIRW, ltU}},
        {ltXIRW, {ltIS, ltS, ltSIRW, ltXIRW, ltU}},
        {ltRW, {ltIS, ltS, ltSIRW, ltRW, ltU}},
        {ltU, {ltIS, ltU}},
        {ltX, {ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX}},
    };
    for (const auto& [Strong, Covered] : Covers)
        for (TSKNLockType Weak : AllTypes) {
            const bool Expected = std::find(Covered.begin(), Covered.end(), Weak) != Covered.end();
            EXPECT_EQ(IsLockAtLeastAsStrong(Strong, Weak), Expected)
                << TypeName(Strong) << " over " << TypeName(Weak);
        }
}
