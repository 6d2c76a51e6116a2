// The lock types: which two sessions may hold together, and which type covers which.

#include "engine/storage/core/lock_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "lock_type_names.h"

TEST(LockRules, CompatibilityIsSymmetricAndOnlyXExcludesIS) {
    // Each pair is checked both ways round and the pair is printed on failure, so the table must
    // equal its own transpose.
    for (TSKNLockType A : AllLockTypes)
        for (TSKNLockType B : AllLockTypes)
            EXPECT_EQ(TableLockCompatibility[A][B], TableLockCompatibility[B][A])
                << LockTypeName(A) << LockTypeName(B);
    for (TSKNLockType A : AllLockTypes) EXPECT_EQ(TableLockCompatibility[ltIS][A], A != ltX);
    EXPECT_FALSE(TableLockCompatibility[ltS][ltRW]);
    EXPECT_FALSE(TableLockCompatibility[ltSIRW][ltXIRW]);
    EXPECT_FALSE(TableLockCompatibility[ltXIRW][ltXIRW]);
    EXPECT_FALSE(TableLockCompatibility[ltRW][ltRW]);
    EXPECT_TRUE(TableLockCompatibility[ltSIRW][ltSIRW]);
    EXPECT_TRUE(TableLockCompatibility[ltU][ltU]);
}

TEST(LockRules, StrengthFollowsFromTheTable) {
    // Each entry lists what its strong type covers. Every type covers itself, ltIS and ltU, ltU
    // covers nothing more, and only ltX covers all seven.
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
        for (TSKNLockType Weak : AllLockTypes) {
            // A type missing from the list must not be covered, so the test checks both
            // directions.
            const bool Expected = std::find(Covered.begin(), Covered.end(), Weak) != Covered.end();
            EXPECT_EQ(IsLockAtLeastAsStrong(Strong, Weak), Expected)
                << LockTypeName(Strong) << " over " << LockTypeName(Weak);
        }
}
