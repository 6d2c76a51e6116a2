// The multi-user table page cache: lock counts, the loaded table state, the work tables, and
// the disk page manager trusting a cached page only under an unbroken table state.

#include "engine/storage/file/table_pages_cache.h"

#include "page_store_fixture.h"

TEST(TablePagesCache, NestedReadsKeepTheFirstStateUntilTheLastUnlock) {
    TSKNDiskTablePagesCacheManager Cache;
    int32_t State = 0;
    EXPECT_FALSE(Cache.GetWorkTableState(0, State));  // no work table

    Cache.TableIsSLocked(0, 7);
    EXPECT_FALSE(Cache.GetIsMostUpdatedLoaded(0, 7));
    Cache.SetIsMostUpdatedLoaded(0, 7, 5);
    Cache.BeginWorkWithTable(0, 7);
    Cache.TableIsSLocked(0, 7);  // the nested read
    Cache.SetIsMostUpdatedLoaded(0, 7, 9);
    Cache.BeginWorkWithTable(0, 7);
    ASSERT_TRUE(Cache.GetWorkTableState(0, State));
    EXPECT_EQ(State, 5);

    Cache.EndWorkWithTable(0, 7);
    Cache.TableIsSUnlocked(0, 7);
    ASSERT_TRUE(Cache.GetWorkTableState(0, State));
    EXPECT_EQ(State, 5);
    Cache.TableIsSUnlocked(0, 7);
    EXPECT_FALSE(Cache.GetWorkTableState(0, State));  // the break forgets the state
    EXPECT_EQ(State, -1);
    EXPECT_FALSE(Cache.GetIsMostUpdatedLoaded(0, 7));
}

TEST(TablePagesCache, TheInnermostTableDecides) {
    TSKNDiskTablePagesCacheManager Cache;
    for (int32_t Table : {1, 2}) {
        Cache.TableIsSLocked(3, Table);
        Cache.SetIsMostUpdatedLoaded(3, Table, Table * 100);
        Cache.BeginWorkWithTable(3, Table);
    }
    int32_t State = 0;
    ASSERT_TRUE(Cache.GetWorkTableState(3, State));
    EXPECT_EQ(State, 200);
    Cache.EndWorkWithTable(3, 2);
    ASSERT_TRUE(Cache.GetWorkTableState(3, State));
    EXPECT_EQ(State, 100);
    // Another session has a bookkeeping of its own.
    EXPECT_FALSE(Cache.GetWorkTableState(2, State));
    EXPECT_FALSE(Cache.GetIsMostUpdatedLoaded(2, 1));
}

TEST(TablePagesCache, ReadAndWriteLocksCountTogether) {
    TSKNDiskTablePagesCacheManager Cache;
    Cache.TableIsSLocked(0, 4);
    Cache.SetIsMostUpdatedLoaded(0, 4, 11);
    Cache.TableIsRWLocked(0, 4);  // not the first lock: the state stays
    Cache.TableIsSUnlocked(0, 4);
    Cache.BeginWorkWithTable(0, 4);
    int32_t State = 0;
    ASSERT_TRUE(Cache.GetWorkTableState(0, State));
    EXPECT_EQ(State, 11);
    Cache.TableIsRWUnlocked(0, 4);
    EXPECT_FALSE(Cache.GetWorkTableState(0, State));
    // Loaded state without a lock is not trusted.
    Cache.SetIsMostUpdatedLoaded(0, 4, 12);
    EXPECT_FALSE(Cache.GetWorkTableState(0, State));
}

TEST(TablePagesCache, ExtraUnlocksStopAtZero) {
    TSKNDiskTablePagesCacheManager Cache;
    Cache.TableIsSLocked(0, 1);
    for (int i = 0; i < 3; ++i) {
        Cache.TableIsSUnlocked(0, 1);
        Cache.TableIsRWUnlocked(0, 1);
    }
    const TSKNDTPCTableInfo& Info = Cache.SessionInfo(0).TableInfo(1);
    EXPECT_EQ(Info.TableSLockCount, 0);
    EXPECT_EQ(Info.TableRWLockCount, 0);
    Cache.TableIsSLocked(0, 1);
    Cache.SetIsMostUpdatedLoaded(0, 1, 3);
    Cache.BeginWorkWithTable(0, 1);
    int32_t State = 0;
    EXPECT_TRUE(Cache.GetWorkTableState(0, State));
    Cache.TableIsSUnlocked(0, 1);
    EXPECT_FALSE(Cache.GetWorkTableState(0, State));
}

TEST(TablePagesCache, EngineSessionsHaveSlots) {
    TSKNDiskTablePagesCacheManager Cache;
    Cache.TableIsSLocked(-2, 1);
    Cache.SetIsMostUpdatedLoaded(-2, 1, 8);
    Cache.BeginWorkWithTable(-2, 1);
    int32_t State = 0;
    ASSERT_TRUE(Cache.GetWorkTableState(-2, State));
    EXPECT_EQ(State, 8);
    EXPECT_FALSE(Cache.GetWorkTableState(-1, State));
    EXPECT_EQ(CodeOf([&] { Cache.TableIsSLocked(-3, 1); }), ecTablePagesSessionInvalid);
}

// Two handles on one file: one reads a page under a table state, the other changes it.
TEST_F(PageStoreTest, ACachedPageIsTrustedOnlyUnderAnUnbrokenTableState) {
    const TSharedPage Shared = ShareFilledPage(Dir.File("shared.skn"));
    TSKNDiskTablePagesCacheManager& Cache = Shared.Reader->TablePagesCacheManager();
    constexpr int32_t Table = 42;
    auto Read = [&] { return Shared.Read(); };
    auto Change = [&](uint8_t Seed) { Shared.Change(Seed); };

    Cache.TableIsSLocked(0, Table);
    Cache.SetIsMostUpdatedLoaded(0, Table, 1);
    Cache.BeginWorkWithTable(0, Table);
    EXPECT_EQ(Read(), 1);
    Change(2);
    // The table state still holds: the cached page is handed out without looking at the file.
    EXPECT_EQ(Read(), 1);
    Cache.EndWorkWithTable(0, Table);
    Cache.TableIsSUnlocked(0, Table);

    // A new lock with the state found now: the page was stamped under another state.
    Cache.TableIsSLocked(0, Table);
    Cache.SetIsMostUpdatedLoaded(0, Table, 2);
    Cache.BeginWorkWithTable(0, Table);
    EXPECT_EQ(Read(), 2);
    Cache.EndWorkWithTable(0, Table);
    Cache.TableIsSUnlocked(0, Table);

    // Without a trusted state every read looks at the file.
    Change(3);
    EXPECT_EQ(Read(), 3);
}

// A table made again (or changed while closed) by another connection may count its state
// through the same numbers over the same pages: the page stamped under one load of a table's
// definitions is read again under the next, and a page stamped while reading one table is
// never taken unread for another table at the same state.
TEST_F(PageStoreTest, ACachedPageIsTrustedOnlyUnderTheLoadItWasStampedFor) {
    const TSharedPage Shared = ShareFilledPage(Dir.File("shared.skn"));
    TSKNDiskTablePagesCacheManager& Cache = Shared.Reader->TablePagesCacheManager();
    auto Read = [&] { return Shared.Read(); };
    auto Change = [&](uint8_t Seed) { Shared.Change(Seed); };
    // One read of Table at State under a load of its own (or the load given).
    auto ReadUnder = [&](int32_t Table, int32_t State, uint64_t Load) {
        Cache.TableIsSLocked(0, Table);
        Cache.SetIsMostUpdatedLoaded(0, Table, State, Load);
        Cache.BeginWorkWithTable(0, Table);
        const int Seen = Read();
        Cache.EndWorkWithTable(0, Table);
        Cache.TableIsSUnlocked(0, Table);
        return Seen;
    };

    const uint64_t First = Cache.NewTableLoad();
    const uint64_t Second = Cache.NewTableLoad();
    EXPECT_NE(First, Second);
    EXPECT_NE(First, 0u);
    EXPECT_EQ(ReadUnder(7, 30, First), 1);
    Change(2);
    EXPECT_EQ(ReadUnder(7, 30, First), 1) << "the same load and state vouch for the image";
    EXPECT_EQ(ReadUnder(7, 30, Second), 2) << "a new load of the same table reads it again";
    Change(3);
    EXPECT_EQ(ReadUnder(8, 30, Cache.NewTableLoad()), 3)
        << "another table at the same state reads it again";
    Change(4);
    EXPECT_EQ(ReadUnder(7, 30, Second), 4) << "the page now carries the other table's stamp";
}

TEST(TablePagesCache, TheWorkTableCarriesTheLoadItsStateWasReadFor) {
    TSKNDiskTablePagesCacheManager Cache;
    uint64_t Load = 99;
    int32_t State = 0;
    EXPECT_FALSE(Cache.GetWorkTableStamp(0, Load, State));
    Cache.TableIsSLocked(0, 5);
    Cache.SetIsMostUpdatedLoaded(0, 5, 12, 3);
    Cache.SetIsMostUpdatedLoaded(0, 5, 13, 4);  // the first one loaded under the locks stays
    Cache.BeginWorkWithTable(0, 5);
    ASSERT_TRUE(Cache.GetWorkTableStamp(0, Load, State));
    EXPECT_EQ(Load, 3u);
    EXPECT_EQ(State, 12);

    // Table 5 read again inside a read of table 6 nested in its first read: when the inner read
    // of 5 ends, 6 is the work table again.
    Cache.TableIsSLocked(0, 6);
    Cache.SetIsMostUpdatedLoaded(0, 6, 40, 8);
    Cache.BeginWorkWithTable(0, 6);
    Cache.BeginWorkWithTable(0, 5);
    Cache.EndWorkWithTable(0, 5);
    ASSERT_TRUE(Cache.GetWorkTableStamp(0, Load, State));
    EXPECT_EQ(Load, 8u);
    EXPECT_EQ(State, 40);

    Cache.EndWorkWithTable(0, 6);
    Cache.TableIsSUnlocked(0, 6);
    Cache.TableIsSUnlocked(0, 5);
    EXPECT_FALSE(Cache.GetWorkTableStamp(0, Load, State));
    Cache.TableIsSLocked(0, 5);
    EXPECT_FALSE(Cache.GetIsMostUpdatedLoaded(0, 5)) << "the break forgets the load too";
    EXPECT_EQ(Cache.SessionInfo(0).TableInfo(5).TableLoad, 0u);
}
