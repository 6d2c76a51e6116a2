// What a join keeps of its seeks within a run: a key kept shows the very record, bookmark and
// steps after it that seeking the key again shows (found, found past the key, nothing past the
// last); a change stored into the table drops all that was kept; null keys are never kept; the
// room stops growing at its bound, and a large one grows once; nothing is kept with the switch off
// or for a table with a BLOB field; keys that come in steps show the same looked ahead or not.
// Joins that seek unique inner indexes for outer keys that come back, over nulls, keys without a
// partner, texts and floating numbers that compare equal with other bytes, more keys than the room
// holds, left joins, three tables, an empty inner table, a large inner table under keys in steps
// and in no order, kept statements across changes here and by another connection and inside a
// transaction, show the rows they show with every key sought.

#include "engine/sql/join_inner_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/table.h"
#include "engine/storage/core/typed_value.h"
#include "keyed_rows_table.h"
#include "platform/db/definitions.h"
#include "platform/os/exception.h"
#include "sql_test_support.h"

namespace {

// ---- The cache over one table ----

using TFound = TSKNJoinInnerCache::TFound;

std::unique_ptr<TSKNTable> OpenRows(const std::string& Name) {
    return OpenKeyedRows("MEMORY", Name);
}

TKeyedRow Here(TSKNTable& Table) { return KeyedRowHere(Table); }

std::vector<TSKNVariant> KeyOf(std::optional<int> Key) {
    std::vector<TSKNVariant> Values(1);
    if (Key) Values[0].SetAsInteger(*Key);
    return Values;
}

TFound FoundOf(TSKNKeySeek Answer) {
    return Answer == TSKNKeySeek::Found ? TFound::Record : TFound::Nothing;
}

// ROWS in memory: keys 0, 2, 4, ..., 38 once each, and a null key; NAME "r" and the key.
// With Blob, a BLOB field beside them.
void MakeRows(bool Blob = false) {
    TSKNTable Maker(nullptr);
    Maker.SetDatabaseName("MEMORY");
    Maker.SetTableName("ROWS");
    Maker.FieldDefs().Add("K", TFieldType::ftInteger, 0, false);
    Maker.FieldDefs().Add("NAME", TFieldType::ftString, 12, false);
    if (Blob) Maker.FieldDefs().Add("NOTE", TFieldType::ftMemo, 0, false);
    Maker.IndexDefs().Add("BYK", "K", {});
    Maker.CreateTable();
    Maker.Open();
    for (int K = -2; K < 40; K += 2) {
        Maker.Append();
        if (K >= 0) Maker.FieldByName("K")->SetAsInteger(K);
        Maker.FieldByName("NAME")->SetAsString("r" + std::to_string(K));
        Maker.Post();
    }
}

class JoinInnerCacheTest : public ::testing::Test {
protected:
    // Shows Key from the cache, or seeks it quickly and keeps what the seek found: true when
    // the cache answered.
    bool ShowOrSeek(std::optional<int> Key, TFound& Found) {
        std::vector<TSKNVariant> Values = KeyOf(Key);
        if (Cache.Show(Values, Found)) return true;
        const TSKNKeySeek Answer = Kept->SeekNearestKey(Values, true);
        Found = FoundOf(Answer);
        if (Answer != TSKNKeySeek::NotSought) Cache.Keep(Found);
        return false;
    }
    // The table the cache shows stands as a quick seek of the key leaves another table: the same
    // answer, row and bookmark, and the same rows on the steps after it.
    void ExpectAsSought(std::optional<int> Key, bool FromCache) {
        SCOPED_TRACE("key " + (Key ? std::to_string(*Key) : std::string("null")));
        TFound Found = TFound::Nothing;
        EXPECT_EQ(ShowOrSeek(Key, Found), FromCache);
        std::vector<TSKNVariant> Values = KeyOf(Key);
        const TSKNKeySeek Answer = Sought->SeekNearestKey(Values, true);
        if (Answer == TSKNKeySeek::NotSought) return;
        ASSERT_EQ(Found, FoundOf(Answer));
        ASSERT_EQ(Kept->Eof(), Sought->Eof());
        if (Answer != TSKNKeySeek::Found) return;
        ASSERT_EQ(Here(*Kept), Here(*Sought));
        EXPECT_EQ(Kept->GetBookmark(), Sought->GetBookmark());
        for (int Steps = 0; Steps < 2 && !Sought->Eof(); ++Steps) {
            Kept->StepNext();
            Sought->StepNext();
            ASSERT_EQ(Kept->Eof(), Sought->Eof());
            if (!Sought->Eof()) {
                ASSERT_EQ(Here(*Kept), Here(*Sought));
            }
        }
    }

    TSKNComponentsScope Components;
    bool Made = (MakeRows(), true);
    std::unique_ptr<TSKNTable> Kept = OpenRows("Kept");
    std::unique_ptr<TSKNTable> Sought = OpenRows("Sought");
    TSKNJoinInnerCache Cache;
};

TEST_F(JoinInnerCacheTest, AKeyKeptShowsWhatSeekingItAgainShows) {
    // The room of a run holds every key of the table's 21 rows.
    EXPECT_EQ(TSKNJoinInnerCache::KeysHeld(*Kept->Handle()), 21);
    ASSERT_TRUE(Cache.Start(*Kept));
    // Keys found, found past the key (odd ones), past the last, below the first, a null.
    const std::vector<std::optional<int>> Keys = {4, 7, 38, 41, -5, std::nullopt, 0, 20};
    for (const auto& Key : Keys) ExpectAsSought(Key, false);
    // Every key but the null one kept: the second time each is shown without a seek, whatever
    // the table's steps in between.
    EXPECT_EQ(Cache.KeptCount(), 7u);
    for (const auto& Key : Keys) ExpectAsSought(Key, Key.has_value());
    EXPECT_EQ(Cache.Hits(), 7);
    // A new run keeps nothing of the last.
    ASSERT_TRUE(Cache.Start(*Kept));
    EXPECT_EQ(Cache.KeptCount(), 0u);
    ExpectAsSought(4, false);
    Cache.Stop();
    ExpectAsSought(4, false);
}

TEST_F(JoinInnerCacheTest, KeysInStepsShowWhatSeekingThemShowsWhetherLookedAheadOrNot) {
    // Keys in steps of 2 up and down, of 3 over keys with no row (found past themselves) and
    // past the last, a key repeated, nulls and a step of another size between the runs.
    std::vector<std::optional<int>> Keys;
    for (int K = 0; K <= 38; K += 2) Keys.push_back(K);
    for (int K = 38; K >= 0; K -= 2) Keys.push_back(K);
    for (int K = -3; K <= 48; K += 3) Keys.push_back(K);
    Keys.insert(Keys.end(), {4, 4, std::nullopt, 6, 8, std::nullopt, 10, 12});
    for (const bool LooksAhead : {true, false}) {
        SCOPED_TRACE(LooksAhead ? "looked ahead" : "each key alone");
        std::optional<TSwitchedOff> Off;
        if (!LooksAhead) Off.emplace(SKNJoinInnerCacheLooksAhead);
        ASSERT_TRUE(Cache.Start(*Kept));
        std::vector<int> Seen;
        for (const auto& Key : Keys) {
            const bool Before = Key && std::find(Seen.begin(), Seen.end(), *Key) != Seen.end();
            ExpectAsSought(Key, Before);
            if (Key && !Before) Seen.push_back(*Key);
        }
        EXPECT_EQ(Cache.Hits(), static_cast<int64_t>(Keys.size() - Seen.size()) - 2);
        if (LooksAhead)
            EXPECT_GT(Cache.LookedAhead(), 40);
        else
            EXPECT_EQ(Cache.LookedAhead(), 0);
    }
}

TEST_F(JoinInnerCacheTest, AChangeStoredIntoTheTableDropsEveryKeyKept) {
    auto Changer = OpenRows("Changer");
    struct TChange {
        const char* Name;
        int Key;  // the key whose row the change touches
        std::function<void()> Make;
    };
    auto Goto = [&](int K) {
        std::vector<TSKNVariant> Values = KeyOf(K);
        ASSERT_EQ(Changer->SeekNearestKey(Values), TSKNKeySeek::Found);
    };
    const std::vector<TChange> Changes = {
        {"a row added where a key found nothing", 41,
         [&] {
             Changer->Append();
             Changer->FieldByName("K")->SetAsInteger(41);
             Changer->FieldByName("NAME")->SetAsString("new");
             Changer->Post();
         }},
        {"a row changed", 6,
         [&] {
             Goto(6);
             Changer->Edit();
             Changer->FieldByName("NAME")->SetAsString("changed");
             Changer->Post();
         }},
        {"a row deleted", 8,
         [&] {
             Goto(8);
             Changer->Delete();
         }},
        {"a key changed", 10,
         [&] {
             Goto(10);
             Changer->Edit();
             Changer->FieldByName("K")->SetAsInteger(11);
             Changer->Post();
         }},
    };
    for (const TChange& Change : Changes) {
        SCOPED_TRACE(Change.Name);
        ASSERT_TRUE(Cache.Start(*Kept));
        for (int Key : {Change.Key, 2}) ExpectAsSought(Key, false);
        ExpectAsSought(Change.Key, true);
        Change.Make();
        // Nothing kept holds any more: the key touched and one untouched are sought again.
        ExpectAsSought(Change.Key, false);
        ExpectAsSought(2, false);
        EXPECT_EQ(Cache.KeptCount(), 2u);
        ExpectAsSought(2, true);
    }
}

TEST_F(JoinInnerCacheTest, TheRoomStopsGrowingAtItsBound) {
    ASSERT_TRUE(Cache.Start(*Kept));
    // Keys past the last: each kept as finding nothing until the room is full.
    constexpr int Count = 40000;
    TFound Found;
    for (int Key = 100; Key < 100 + Count; ++Key) ShowOrSeek(Key, Found);
    const size_t KeptCount = Cache.KeptCount();
    EXPECT_GT(KeptCount, 1000u);
    EXPECT_LT(KeptCount, static_cast<size_t>(Count));
    EXPECT_LE(Cache.RoomBytes(), TSKNJoinInnerCache::MaxBytes + 64);
    // The first keys stay kept; those past the bound are sought every time.
    EXPECT_TRUE(ShowOrSeek(100, Found));
    EXPECT_EQ(Found, TFound::Nothing);
    EXPECT_FALSE(ShowOrSeek(100 + Count - 1, Found));
    EXPECT_EQ(Cache.KeptCount(), KeptCount);
    // Found rows are still shown from what was kept.
    ExpectAsSought(4, false);
    Cache.Release();
    EXPECT_EQ(Cache.RoomBytes(), 0u);
}

// The memory setting for the caches started within a scope.
using TCacheMemory = TSettingScope<int64_t, SKNJoinInnerCacheMemory, SKNSetJoinInnerCacheMemory>;

TEST_F(JoinInnerCacheTest, TheRoomGrowsToALargeTableWithinTheSettingAndIsGivenBack) {
    // 12,000 rows more, keys 1000 to 12999: more than the first room holds, and more than
    // it holds with another 8 KiB.
    constexpr int First = 1000;
    constexpr int Count = 12000;
    {
        auto Adder = OpenRows("Adder");
        for (int K = First; K < First + Count; ++K) {
            Adder->Append();
            Adder->FieldByName("K")->SetAsInteger(K);
            Adder->FieldByName("NAME")->SetAsString("m" + std::to_string(K));
            Adder->Post();
        }
    }
    TFound Found;
    // Every key sought once and then shown: all of them kept with the room the records take,
    // none past the setting's bound with a small one.
    struct TCase {
        const char* Name;
        int64_t Setting;
        bool KeepsAll;
    };
    const std::vector<TCase> Cases = {
        {"as set by default", SKNJoinInnerCacheMemoryDefault, true},
        {"set below the first room", 0, false},
        {"set just above the first room", int64_t{TSKNJoinInnerCache::MaxBytes} + 8192, false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TCacheMemory Setting(Case.Setting);
        ASSERT_TRUE(Cache.Start(*Kept));
        const size_t Bound = Cache.BoundBytes();
        EXPECT_GE(Bound, TSKNJoinInnerCache::MaxBytes);
        EXPECT_LE(Bound, std::max<size_t>(TSKNJoinInnerCache::MaxBytes,
                                          static_cast<size_t>(Case.Setting)));
        // A room beyond the first one's size grows once, taken whole when the room kept from
        // the run before is full: no entry is copied as it fills.
        int Grown = 0;
        for (int K = First; K < First + Count; ++K) {
            const size_t Before = Cache.RoomBytes();
            ShowOrSeek(K, Found);
            Grown += Cache.RoomBytes() != Before ? 1 : 0;
        }
        if (Bound > TSKNJoinInnerCache::MaxBytes) {
            EXPECT_LE(Grown, 1);
        }
        int Shown = 0;
        for (int K = First; K < First + Count; ++K) Shown += ShowOrSeek(K, Found) ? 1 : 0;
        EXPECT_EQ(Cache.KeptCount(), static_cast<size_t>(Shown));
        EXPECT_EQ(Shown == Count, Case.KeepsAll) << Shown;
        EXPECT_GT(Shown, 1000);
        // The keys the room is said to hold before the run: every row's where all are kept,
        // fewer otherwise, within what it took and a half again.
        const int64_t Held = TSKNJoinInnerCache::KeysHeld(*Kept->Handle());
        if (Case.KeepsAll)
            EXPECT_EQ(Held, Count + 21);
        else
            EXPECT_TRUE(Held < Count && Held <= Shown && Shown * 2 <= Held * 3)
                << Held << " " << Shown;
        EXPECT_LE(Cache.RoomBytes(), Bound + 64);
        // What is shown from the room is what a seek shows, at its start, middle and end.
        // The first keys are kept whatever the bound; the last only where all are.
        for (const auto& [K, FromCache] : std::vector<std::pair<int, bool>>{
                 {First, true}, {First + Count - 1, Case.KeepsAll}, {First + 1, true}})
            ExpectAsSought(K, FromCache);
        // The run over: a room beyond the first one's size is given back.
        Cache.Stop();
        EXPECT_LE(Cache.RoomBytes(), TSKNJoinInnerCache::MaxBytes + 4096 + 64);
        EXPECT_EQ(Cache.BoundBytes(), TSKNJoinInnerCache::MaxBytes);
    }
}

TEST_F(JoinInnerCacheTest, NothingIsKeptWithTheSwitchOffOrForATableWithBlobFields) {
    {
        const TSwitchedOff Off(SKNJoinInnerCache);
        EXPECT_FALSE(Cache.Start(*Kept));
        EXPECT_EQ(TSKNJoinInnerCache::KeysHeld(*Kept->Handle()), 0);
        ExpectAsSought(4, false);
        ExpectAsSought(4, false);
        EXPECT_EQ(Cache.KeptCount(), 0u);
    }
    Kept.reset();
    Sought.reset();
    TSKNTable Dropper(nullptr);
    Dropper.SetDatabaseName("MEMORY");
    Dropper.SetTableName("ROWS");
    Dropper.DeleteTable();
    MakeRows(true);
    Kept = OpenRows("Kept");
    EXPECT_FALSE(Cache.Start(*Kept));
    EXPECT_EQ(TSKNJoinInnerCache::KeysHeld(*Kept->Handle()), 0);
}

// ---- Joins through SQL ----

// STAYS has no index on its key columns, so every join below reads it as the outer side and
// seeks the unique inner indexes for each of its rows, its keys coming back in turn.
const std::vector<std::string> JoinTexts = {
    "select count(*), sum(ROOMS.RATE), min(KIND), max(STAYS.ID) from STAYS join ROOMS on "
    "ROOMS.NUM = STAYS.ROOM",
    "select STAYS.ID, KIND, RATE from STAYS join ROOMS on ROOMS.NUM = STAYS.ROOM order by "
    "STAYS.ID",
    "select STAYS.ID, KIND from STAYS left join ROOMS on ROOMS.NUM = STAYS.ROOM order by STAYS.ID",
    // A condition that steps the inner side past the row found.
    "select STAYS.ID, KIND from STAYS left join ROOMS on ROOMS.NUM = STAYS.ROOM and RATE > 60 "
    "order by STAYS.ID",
    // Three tables: the middle one's rows give the keys of the last.
    "select count(*), sum(WINGS.FLOORS), max(WINGS.NAME), min(KIND) from STAYS join ROOMS on "
    "ROOMS.NUM = STAYS.ROOM join WINGS on WINGS.CODE = ROOMS.WING",
    "select STAYS.ID, KIND, WINGS.NAME from STAYS left join ROOMS on ROOMS.NUM = STAYS.ROOM left "
    "join WINGS on WINGS.CODE = ROOMS.WING order by STAYS.ID",
    // Texts with and without a trailing space, floating zeros of both signs.
    "select STAYS.ID, TAGS.NOTE from STAYS left join TAGS on TAGS.TAG = STAYS.TAG order by "
    "STAYS.ID",
    "select STAYS.ID, SHARES.NOTE from STAYS join SHARES on SHARES.SHARE = STAYS.SHARE order by "
    "STAYS.ID",
    // More keys than the room holds (VISITS: 1,500 keys, each twice).
    "select count(*), sum(LONGS.N), min(LONGS.TEXT), max(LONGS.TEXT) from VISITS join LONGS on "
    "LONGS.N = VISITS.LONGKEY",
    "select count(*), max(VISITS.ID) from VISITS left join LONGS on LONGS.N = VISITS.LONGKEY "
    "where LONGS.N is null",
    // An empty inner table.
    "select STAYS.ID, NOONE.CODE from STAYS left join NOONE on NOONE.CODE = STAYS.ROOM order by "
    "STAYS.ID",
};

class JoinInnerCacheSQLTest : public TShortcutCompareTest {
protected:
    JoinInnerCacheSQLTest() : TShortcutCompareTest(SKNJoinInnerCache, JoinTexts) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, ROOM integer, TAG varchar(6), SHARE float)");
        Run("create table VISITS (ID integer, LONGKEY integer)");
        Run("create table ROOMS (NUM integer, KIND varchar(10), RATE integer, WING integer, "
            "primary key (NUM))");
        Run("create table WINGS (CODE integer, NAME varchar(10), FLOORS integer, primary key "
            "(CODE))");
        Run("create table TAGS (TAG varchar(6), NOTE varchar(10), primary key (TAG))");
        Run("create table SHARES (SHARE float, NOTE varchar(10), primary key (SHARE))");
        Run("create table LONGS (N integer, TEXT varchar(250), primary key (N))");
        Run("create table NOONE (CODE integer, primary key (CODE))");
        Run("insert into ROOMS values (101, 'single', 50, 1), (102, 'double', 80, 2), (103, "
            "'twin', 70, null), (104, 'suite', 200, 9), (105, 'attic', 40, 1)");
        Run("insert into WINGS values (1, 'north', 3), (2, 'south', 5)");
        Run("insert into TAGS values ('ab', 'plain'), ('ab ', 'spaced'), ('Ab', 'upper')");
        Run("insert into SHARES values (0.0, 'zero'), (1.5, 'half')");
        // 300 stays whose rooms, tags and shares come back in turn (never twice running), with
        // nulls and keys no row holds among them.
        const char* Tags[] = {"'ab'", "'ab '", "null", "'AB'", "'Ab'"};
        const char* Shares[] = {"0.0", "-0.0", "1.5", "null", "2.5", "0.0 * -1"};
        std::string Values;
        for (int ID = 1; ID <= 300; ++ID) {
            const int Room = ID % 7;
            Values += (Values.empty() ? "(" : ", (") + std::to_string(ID) + ", " +
                      (Room == 6 ? std::string("null") : std::to_string(100 + Room)) + ", " +
                      Tags[ID % 5] + ", " + Shares[ID % 6] + ")";
        }
        Run("insert into STAYS values " + Values);
        // Long records for the keys 0 to 1199, which 3,000 visits seek twice each in turn
        // with keys 0 to 1499: more than the cache holds.
        Values.clear();
        const std::string Long(240, 'x');
        for (int N = 0; N < 1200; ++N)
            Values += (Values.empty() ? "(" : ", (") + std::to_string(N) + ", '" + Long +
                      std::to_string(N) + "')";
        Run("insert into LONGS values " + Values);
        Values.clear();
        for (int ID = 0; ID < 3000; ++ID)
            Values += (Values.empty() ? "(" : ", (") + std::to_string(ID) + ", " +
                      std::to_string(ID % 1500) + ")";
        Run("insert into VISITS values " + Values);
    }
};

TEST_P(JoinInnerCacheSQLTest, JoinsShowTheRowsOfEveryKeySought) {
    CompareAll("first");
    // What the joins show, spelled out for a few.
    EXPECT_EQ(Quick(JoinTexts[0]), (Rows{"215,18920,attic,299"}));
    const Rows Shares = Quick(JoinTexts[7]);
    ASSERT_EQ(Shares.size(), 200u);
    EXPECT_EQ(Rows(Shares.begin(), Shares.begin() + 4),
              (Rows{"1,zero", "2,half", "5,zero", "6,zero"}));
    // Keys 0 to 1199 found twice each, 1200 to 1499 never.
    EXPECT_EQ(Quick(JoinTexts[9]), (Rows{"600,2999"}));
    Run("delete from WINGS");
    Run("delete from TAGS where TAG = 'ab'");
    CompareAll("rows deleted");
    Run("delete from ROOMS");
    CompareAll("no rooms");
}

TEST_P(JoinInnerCacheSQLTest, KeptJoinsShowChangedRowsAsEveryKeySoughtDoes) {
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    auto Compare = [&](const std::string& Step) { CompareKept(Kept, Step); };
    Compare("first");
    Run("update ROOMS set KIND = 'big', RATE = 90 where NUM = 101");
    Run("insert into WINGS values (9, 'east', 1)");
    Compare("rows changed here");
    for (const char* Change :
         {"delete from ROOMS where NUM = 102", "insert into ROOMS values (100, 'new', 65, 2)",
          "update ROOMS set NUM = 106 where NUM = 103",
          "update TAGS set NOTE = 'moved' where "
          "TAG = 'ab '",
          "insert into NOONE values (101)", "update LONGS set TEXT = 'a' where N = 7",
          "delete from LONGS where N = 8"})
        ChangeElsewhere(Change);
    Compare("rows changed by another connection");
    Database.StartTransaction();
    Run("insert into ROOMS values (102, 'back', 75, 1)");
    Run("delete from ROOMS where NUM = 105");
    Compare("in the transaction");
    Database.Rollback();
    Compare("rolled back");
}

TEST_P(JoinInnerCacheSQLTest, AStatementThatChangesTheInnerTableItSeeksSeesItsOwnChanges) {
    // Rows added for the keys the join found missing: every missing key once, whichever way.
    const std::string Add =
        "insert into ROOMS select STAYS.ROOM, 'added', 1, null from STAYS left join ROOMS "
        "on ROOMS.NUM = STAYS.ROOM where ROOMS.NUM is null and STAYS.ROOM is not null";
    Run("delete from ROOMS where NUM in (102, 104)");
    // The error the statement raises, if any, and the rooms it leaves.
    auto RunAdd = [&] {
        std::string Message;
        try {
            Message += std::to_string(RunCode(Add, &Message));
        } catch (const Exception& E) {
            Message = E.Message();
        }
        Rows Shown = Quick("select NUM, KIND from ROOMS order by NUM");
        Run("delete from ROOMS where KIND = 'added'");
        Shown.push_back(Message);
        return Shown;
    };
    const Rows Cached = RunAdd();
    const TSwitchedOff Off(SKNJoinInnerCache);
    EXPECT_EQ(Cached, RunAdd());
}

TEST_P(JoinInnerCacheSQLTest, JoinsShowTheSameRowsWhateverRoomTheirInnerTableGets) {
    // LONGS takes more than the first room: kept whole by default, in part with less.
    for (const int64_t Setting : {int64_t{0}, int64_t{TSKNJoinInnerCache::MaxBytes} + 8192,
                                  SKNJoinInnerCacheMemoryDefault}) {
        SCOPED_TRACE(Setting);
        const TCacheMemory Memory(Setting);
        CompareAll("first");
        std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
        CompareKept(Kept, "kept");
        ChangeElsewhere("update LONGS set TEXT = 'b' where N = 1100");
        Run("delete from LONGS where N = 3");
        CompareKept(Kept, "changed");
        Run("insert into LONGS values (3, 'back')");
        ChangeElsewhere("update LONGS set TEXT = 'x' where N = 1100");
    }
}

// Keys of one integer column of each width, which the cache keeps by the record alone where
// the record found holds the key's very bytes, and keys of two columns, which it keeps with
// their bytes: inner tables keyed by a shortint, a smallint, an integer and a largeint, sought
// for outer columns of the same type and of another (which compare across types), with the
// lowest, highest, negative and zero values, nulls and keys no row holds, coming back in turn.
const std::vector<std::string> WidthTexts = [] {
    std::vector<std::string> Texts;
    struct TInner {
        const char* Table;
        const char* Column;  // the outer column of the same type
        const char* Other;   // an outer column of another integer type
    };
    for (const TInner& Inner : std::vector<TInner>{
             {"NB", "B", "S"}, {"NS", "S", "I"}, {"NI", "I", "L"}, {"NL", "L", "I"}}) {
        const std::string T = Inner.Table;
        for (const char* Column : {Inner.Column, Inner.Other}) {
            const std::string On = " on " + T + ".N = OUTS." + Column;
            Texts.push_back("select OUTS.ID, " + T + ".N, " + T + ".V from OUTS join " + T + On +
                            " order by OUTS.ID");
            Texts.push_back("select OUTS.ID, " + T + ".V from OUTS left join " + T + On +
                            " order by OUTS.ID");
            Texts.push_back("select count(*), min(" + T + ".V), max(" + T + ".N) from OUTS join " +
                            T + On);
        }
    }
    Texts.push_back(
        "select OUTS.ID, PAIRS.V from OUTS left join PAIRS on PAIRS.A = OUTS.I and PAIRS.B = "
        "OUTS.S order by OUTS.ID");
    return Texts;
}();

class JoinInnerCacheWidthsTest : public TShortcutCompareTest {
protected:
    JoinInnerCacheWidthsTest() : TShortcutCompareTest(SKNJoinInnerCache, WidthTexts) {}

    static constexpr int Outers = 1000;
    // The keys of each inner table, in the order the outer rows take them.
    std::vector<std::pair<std::string, std::vector<int64_t>>> Keys = {
        {"NB", {-128, 127}},
        {"NS", {-32768, 32767}},
        {"NI", {-2147483648LL, 2147483647LL}},
        {"NL", {-9000000000000LL, 9000000000000LL}},
    };

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table OUTS (ID integer, B shortint, S smallint, I integer, L largeint)");
        for (const auto& [Table, Type] : std::vector<std::pair<std::string, std::string>>{
                 {"NB", "shortint"}, {"NS", "smallint"}, {"NI", "integer"}, {"NL", "largeint"}})
            Run("create table " + Table + " (N " + Type + ", V varchar(12), primary key (N))");
        Run("create table PAIRS (A integer, B integer, V varchar(12), primary key (A, B))");
        // Each type's extremes and the keys -100 to 100; every third has no row, so some keys
        // are found past themselves or not at all.
        for (auto& [Table, Values] : Keys) {
            for (int K = -100; K <= 100; ++K) Values.push_back(K);
            std::string Rows;
            for (size_t i = 0; i < Values.size(); ++i)
                if (i % 3 != 2)
                    Rows += (Rows.empty() ? "(" : ", (") + std::to_string(Values[i]) + ", '" +
                            Table + std::to_string(i) + "')";
            Run("insert into " + Table + " values " + Rows);
        }
        std::string Values;
        for (int A = -1; A <= 7; ++A)
            for (int B = 0; B <= 5; B += 5)
                Values += (Values.empty() ? "(" : ", (") + std::to_string(A) + ", " +
                          std::to_string(B) + ", 'p" + std::to_string(A) + "_" + std::to_string(B) +
                          "')";
        Run("insert into PAIRS values " + Values);
        // 1,000 outer rows whose keys come back in turn: each column takes the i-th key of its
        // type, or a null every seventh row.
        Values.clear();
        for (int ID = 0; ID < Outers; ++ID) {
            auto Key = [&](size_t Table) {
                const std::vector<int64_t>& List = Keys[Table].second;
                return ID % 7 == 6 ? std::string("null")
                                   : std::to_string(List[static_cast<size_t>(ID) % List.size()]);
            };
            Values += (Values.empty() ? "(" : ", (") + std::to_string(ID) + ", " + Key(0) + ", " +
                      Key(1) + ", " + Key(2) + ", " + Key(3) + ")";
        }
        Run("insert into OUTS values " + Values);
    }
};

TEST_P(JoinInnerCacheWidthsTest, IntegerKeysOfEveryWidthShowTheRowsOfEveryKeySought) {
    CompareAll("first");
    // Every outer integer key that is not null and has a row found, each time it comes back.
    const std::vector<int64_t>& Ints = Keys[2].second;
    int Found = 0;
    for (int ID = 0; ID < Outers; ++ID)
        Found += ID % 7 != 6 && static_cast<size_t>(ID) % Ints.size() % 3 != 2 ? 1 : 0;
    EXPECT_EQ(Quick("select count(*) from OUTS join NI on NI.N = OUTS.I"),
              (Rows{std::to_string(Found)}));
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    CompareKept(Kept, "kept");
    // Rows changed between runs: a key moved, a row gone, a key that had no row given one,
    // by this connection, by another and in a transaction.
    Run("update NI set N = 2 where N = 1");
    Run("update NL set V = 'moved' where N = -2");
    ChangeElsewhere("delete from NS where N = 0");
    ChangeElsewhere("insert into NB values (5, 'back')");
    ChangeElsewhere("update PAIRS set V = 'changed' where A = 5 and B = 5");
    CompareKept(Kept, "changed");
    CompareAll("changed");
    Database.StartTransaction();
    Run("insert into NI values (1, 'again')");
    Run("delete from NL where N = 7");
    CompareKept(Kept, "in the transaction");
    Database.Rollback();
    CompareKept(Kept, "rolled back");
}

// Outer keys that come in steps, which the cache looks ahead of, and out of them: steps of
// one size over an inner table with gaps, nulls, a key repeated, steps that turn back, keys
// beyond the inner table's; inner and left joins, WHERE on both sides, three tables.
const std::vector<std::string> StepTexts = {
    "select count(*), sum(GRID.V), min(GRID.N), max(STEPS.ID) from STEPS join GRID on GRID.N = "
    "STEPS.K",
    "select STEPS.ID, GRID.N, GRID.V from STEPS join GRID on GRID.N = STEPS.K order by STEPS.ID",
    "select STEPS.ID, GRID.V from STEPS left join GRID on GRID.N = STEPS.K order by STEPS.ID",
    "select STEPS.ID, GRID.V from STEPS left join GRID on GRID.N = STEPS.K where STEPS.W <> 1 and "
    "(GRID.V is null or GRID.V > 30) order by STEPS.ID",
    "select STEPS.ID, GRID.V, BANDS.NAME from STEPS join GRID on GRID.N = STEPS.K left join "
    "BANDS on BANDS.B = GRID.BAND where GRID.V > 20 and STEPS.W < 7 order by STEPS.ID",
    "select count(*), sum(BANDS.B), max(STEPS.ID) from STEPS join GRID on GRID.N = STEPS.K join "
    "BANDS on BANDS.B = GRID.BAND",
};

class JoinInnerCacheStepsTest : public TShortcutCompareTest {
protected:
    JoinInnerCacheStepsTest() : TShortcutCompareTest(SKNJoinInnerCacheLooksAhead, StepTexts) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STEPS (ID integer, K integer, W integer)");
        Run("create table GRID (N integer, V integer, BAND integer, primary key (N))");
        Run("create table BANDS (B integer, NAME varchar(8), primary key (B))");
        // GRID: keys 0 to 299 but every seventh; BANDS: every second band of 0 to 9.
        std::string Values;
        for (int N = 0; N < 300; ++N)
            if (N % 7 != 3)
                Values += (Values.empty() ? "(" : ", (") + std::to_string(N) + ", " +
                          std::to_string(N * 11 % 97) + ", " + std::to_string(N % 10) + ")";
        Run("insert into GRID values " + Values);
        Run("insert into BANDS values (0, 'b0'), (2, 'b2'), (4, 'b4'), (6, 'b6'), (8, 'b8')");
        // 1,200 outer rows: runs of keys in steps of 1, 2 and 5 that come back, and then down;
        // a null every 13th row, a key repeated every 17th and keys 300 and beyond.
        Values.clear();
        for (int ID = 0; ID < 1200; ++ID) {
            const int Step = ID / 400 == 0 ? 1 : ID / 400 == 1 ? 2 : -5;
            const int K = (ID % 400 * Step % 320 + 320) % 320;
            const std::string Key = ID % 13 == 12   ? std::string("null")
                                    : ID % 17 == 16 ? std::to_string((ID - 1) % 400 * Step % 320)
                                                    : std::to_string(K);
            Values += (Values.empty() ? "(" : ", (") + std::to_string(ID) + ", " + Key + ", " +
                      std::to_string(ID % 9) + ")";
        }
        Run("insert into STEPS values " + Values);
    }
};

TEST_P(JoinInnerCacheStepsTest, KeysInStepsShowTheRowsOfKeysLookedUpAlone) {
    CompareAll("first");
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    CompareKept(Kept, "kept");
    Run("update GRID set V = V + 1 where BAND = 4");
    ChangeElsewhere("delete from GRID where N between 100 and 120");
    ChangeElsewhere("insert into GRID values (3, 5, 2)");
    CompareKept(Kept, "changed");
    CompareAll("changed");
}

// An inner table larger than the first room, whose room is taken whole at the start of a run,
// under outer keys in steps (the look-ahead running up to and past its last key) and in no
// order: inner and left joins, WHERE on both sides, rows in the outer side's order and ordered,
// three tables.
const std::vector<std::string> LargeTexts = {
    "select count(*), sum(WIDE.V), min(WIDE.N), max(OUTER_ROWS.ID) from OUTER_ROWS join WIDE on "
    "WIDE.N = OUTER_ROWS.K",
    "select OUTER_ROWS.ID, WIDE.N, WIDE.NOTE from OUTER_ROWS join WIDE on WIDE.N = OUTER_ROWS.K",
    "select OUTER_ROWS.ID, WIDE.V from OUTER_ROWS left join WIDE on WIDE.N = OUTER_ROWS.K order "
    "by OUTER_ROWS.ID",
    "select OUTER_ROWS.ID, WIDE.V, WIDE.NOTE from OUTER_ROWS left join WIDE on WIDE.N = "
    "OUTER_ROWS.K where OUTER_ROWS.W <> 2 and (WIDE.V is null or WIDE.V > 40) order by "
    "OUTER_ROWS.ID",
    "select count(*), sum(BANDS.B), max(OUTER_ROWS.ID) from OUTER_ROWS join WIDE on WIDE.N = "
    "OUTER_ROWS.K join BANDS on BANDS.B = WIDE.BAND",
};

class JoinInnerCacheLargeTest : public TShortcutCompareTest {
protected:
    // Compared with every key sought: the plain path.
    JoinInnerCacheLargeTest() : TShortcutCompareTest(SKNJoinInnerCache, LargeTexts) {}

    static constexpr int InnerRows = 9000;
    static constexpr int OuterRows = 6000;
    // The outer rows whose key WIDE holds.
    int Found = 0;

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table OUTER_ROWS (ID integer, K integer, W integer)");
        Run("create table WIDE (N integer, V integer, BAND integer, NOTE varchar(40), primary "
            "key (N))");
        Run("create table BANDS (B integer, NAME varchar(8), primary key (B))");
        Run("insert into BANDS values (0, 'b0'), (2, 'b2'), (4, 'b4'), (6, 'b6'), (8, 'b8')");
        // WIDE: keys 0, 3, 6, ... but every eleventh, records of some 60 bytes: more than the
        // first room holds.
        std::string Values;
        for (int i = 0; i < InnerRows; ++i) {
            if (i % 11 == 5) continue;
            const int N = 3 * i;
            Values += (Values.empty() ? "(" : ", (") + std::to_string(N) + ", " +
                      std::to_string(N * 7 % 101) + ", " + std::to_string(N % 10) + ", 'note " +
                      std::to_string(N) + "')";
        }
        Run("insert into WIDE values " + Values);
        // 6,000 outer rows: keys in steps of 3 (every key of WIDE, then on past its last), in
        // steps of 7 (most without a partner), then in no order; a null every 13th row and the
        // key before repeated every 17th.
        Values.clear();
        uint32_t Random = 12345;
        int Before = 0;
        for (int ID = 0; ID < OuterRows; ++ID) {
            int K = 0;
            if (ID < 3000) {
                K = 3 * (ID * 3 + 6000) % (3 * (InnerRows + 12));
            } else if (ID < 4000) {
                K = 7 * ID;
            } else {
                Random = Random * 1103515245u + 12345u;
                K = static_cast<int>((Random >> 8) % (3 * InnerRows + 40));
            }
            if (ID % 17 == 16) K = Before;
            Before = K;
            const bool Null = ID % 13 == 12;
            if (!Null && K % 3 == 0 && K / 3 < InnerRows && K / 3 % 11 != 5) ++Found;
            const std::string Key = Null ? std::string("null") : std::to_string(K);
            Values += (Values.empty() ? "(" : ", (") + std::to_string(ID) + ", " + Key + ", " +
                      std::to_string(ID % 5) + ")";
        }
        Run("insert into OUTER_ROWS values " + Values);
    }
};

TEST_P(JoinInnerCacheLargeTest, ALargeInnerTableShowsTheRowsAndOrderOfEveryKeySought) {
    CompareAll("first");
    // The keys found are those of WIDE: the outer rows whose key is a multiple of 3 up to its
    // last and not one it leaves out.
    EXPECT_GT(Found, 2000);
    EXPECT_EQ(Quick("select count(*) from OUTER_ROWS join WIDE on WIDE.N = OUTER_ROWS.K"),
              (Rows{std::to_string(Found)}));
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    CompareKept(Kept, "kept");
    Run("update WIDE set V = V + 1 where BAND = 4");
    ChangeElsewhere("delete from WIDE where N between 300 and 600");
    ChangeElsewhere("insert into WIDE values (15, 5, 2, 'back')");
    CompareKept(Kept, "changed");
    CompareAll("changed");
}

INSTANTIATE_TEST_SUITE_P(Users, JoinInnerCacheLargeTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

INSTANTIATE_TEST_SUITE_P(Users, JoinInnerCacheStepsTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

INSTANTIATE_TEST_SUITE_P(Users, JoinInnerCacheWidthsTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

INSTANTIATE_TEST_SUITE_P(Users, JoinInnerCacheSQLTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
