// A unique index of a table opened from its file is read through for repeated keys (a unique
// index built over stored records takes them as they stand) only when a seek that would trust
// one record a key asks: a join that seeks it at once, single seeks once they would have paid
// for the read. Until then no seek trusts it; what was read is kept while the file is open,
// by index ID and root page, also where another connection builds the index anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/engine_error.h"
#include "engine/components/table.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/tables/disk_table_data.h"
#include "sql_test_support.h"

namespace {

// Records in t besides the two that share c = 5: enough that single seeks ask a few times
// before the index is read (one read for SKNRecordsPerKeysRepeatAsk records).
constexpr int SOtherRecords = 60;

class UniqueKeysRead : public TSQLFileTest {
protected:
    void SetUp() override {
        SKNSetKeysRepeatReadAtOpen(false);
        TSQLFileTest::SetUp();
    }
    void TearDown() override {
        SKNSetKeysRepeatReadAtOpen(false);
        TSQLFileTest::TearDown();
    }
    // t (a, c) with c = 5 twice and every other c once, the unique index uc built over them,
    // and k (k) for a join that seeks uc.
    void MakeTables(bool Repeat) {
        Run("create table t (a integer, c integer)");
        Run(std::string("insert into t values (1, 5), (2, ") + (Repeat ? "5" : "4") + ")");
        for (int i = 0; i < SOtherRecords; ++i)
            Run("insert into t values (" + std::to_string(100 + i) + ", " +
                std::to_string(100 + i) + ")");
        Run("create unique index uc on t (c)");
        Run("create table k (k integer)");
        Run("insert into k values (5), (6)");
    }
    void Reopen() {
        SQL.reset();
        Database.Close();
        Database.Open();
        SQL = std::make_unique<TSQLRunner>("Hotel");
    }
    Rows Sorted(const std::string& Query) {
        Rows Found = SQL->Select(Query);
        std::sort(Found.begin(), Found.end());
        return Found;
    }
    // The definition of uc as the open table's cursor has it now.
    static const TSKNIndexDef& Uc(TSKNTable& Table) {
        const TSKNIndexDef* Def = Table.Handle()->IndexDefs()->GetIndexDefByName("uc");
        EXPECT_NE(Def, nullptr);
        return *Def;
    }
    std::unique_ptr<TSKNTable> OpenT() {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetDatabaseName("Hotel");
        Table->SetTableName("t");
        Table->Open();
        return Table;
    }
};

// Opened again, the file's repeated keys are found by every seek, read at open or when asked:
// point queries made more times than the index is asked before it is read, then the join.
TEST_F(UniqueKeysRead, RepeatedKeysAreFoundAfterReopeningEitherWay) {
    MakeTables(true);
    for (const bool AtOpen : {false, true}) {
        SCOPED_TRACE(AtOpen ? "read at open" : "read when asked");
        SKNSetKeysRepeatReadAtOpen(AtOpen);
        Reopen();
        for (int Round = 0; Round < 2 + (SOtherRecords + 2) / SKNRecordsPerKeysRepeatAsk; ++Round)
            EXPECT_EQ(Sorted("select a from t where c = 5"), (Rows{"1", "2"})) << Round;
        EXPECT_EQ(Sorted("select x.k, y.a from k x join t y on x.k = y.c"), (Rows{"5,1", "5,2"}));
        Reopen();
        // The join asks first.
        EXPECT_EQ(Sorted("select x.k, y.a from k x join t y on x.k = y.c"), (Rows{"5,1", "5,2"}));
        EXPECT_EQ(Sorted("select a from t where c = 5"), (Rows{"1", "2"}));
        std::string Refusal;
        try {
            Run("insert into t values (3, 5)");
        } catch (const ESKNEngineError& E) {
            Refusal = E.ErrorMessage();
        }
        EXPECT_NE(Refusal.find("Constraint unique"), std::string::npos);
    }
}

// Reads, ranges and a seek too few to pay for the read leave the index unread; a join that
// seeks it has it read at once, single seeks once there is one for every
// SKNRecordsPerKeysRepeatAsk records; what was found is kept for the table opened again.
TEST_F(UniqueKeysRead, TheIndexIsReadOnlyWhenSeeksThatTrustItAsk) {
    MakeTables(false);
    for (const bool ByJoin : {true, false}) {
        SCOPED_TRACE(ByJoin ? "a join" : "single seeks");
        Reopen();
        auto Table = OpenT();
        EXPECT_FALSE(Uc(*Table).KeysRepeatKnown());
        EXPECT_EQ(SQL->Select("select count(*) from t").front(), std::to_string(SOtherRecords + 2));
        EXPECT_EQ(Sorted("select a from t where c >= 4 and c <= 5"), (Rows{"1", "2"}));
        EXPECT_EQ(Sorted("select a from t where c = 5"), (Rows{"1"}));
        EXPECT_FALSE(Uc(*Table).KeysRepeatKnown());
        if (ByJoin) {
            EXPECT_EQ(Sorted("select x.k, y.a from k x join t y on x.k = y.c"), (Rows{"5,1"}));
        } else {
            const int Asks = (SOtherRecords + 2) / static_cast<int>(SKNRecordsPerKeysRepeatAsk);
            for (int Ask = 2; Ask < Asks; ++Ask)
                EXPECT_EQ(Sorted("select a from t where c = 4"), (Rows{"2"}));
            EXPECT_FALSE(Uc(*Table).KeysRepeatKnown());
            EXPECT_EQ(Sorted("select a from t where c = 4"), (Rows{"2"}));
        }
        EXPECT_TRUE(Uc(*Table).KeysRepeatKnown());
        EXPECT_TRUE(Uc(*Table).OneRecordPerKey());
        Table.reset();
        // Known while the file stays open: the table opened again is not read again.
        auto Again = OpenT();
        EXPECT_TRUE(Uc(*Again).KeysRepeatKnown());
    }
}

class UniqueKeysReadShared : public UniqueKeysRead {
protected:
    void SetUp() override {
        MultiUser = true;
        UniqueKeysRead::SetUp();
    }
};

// Another connection builds the index anew over repeated keys after it was read here without
// any: the table opened here again takes the new index for one not read, and finds both.
TEST_F(UniqueKeysReadShared, AnIndexBuiltAnewElsewhereIsReadAgain) {
    MakeTables(false);
    EXPECT_EQ(Sorted("select x.k, y.a from k x join t y on x.k = y.c"), (Rows{"5,1"}));
    Reopen();
    {
        auto Table = OpenT();
        EXPECT_EQ(Sorted("select x.k, y.a from k x join t y on x.k = y.c"), (Rows{"5,1"}));
        EXPECT_TRUE(Uc(*Table).OneRecordPerKey());
    }
    SQL->Query.Close();
    ChangeElsewhere("drop index t.uc");
    ChangeElsewhere("update t set c = 5 where a = 2");
    ChangeElsewhere("create unique index uc on t (c)");
    EXPECT_EQ(Sorted("select x.k, y.a from k x join t y on x.k = y.c"), (Rows{"5,1", "5,2"}));
    EXPECT_EQ(Sorted("select a from t where c = 5"), (Rows{"1", "2"}));
}

}  // namespace
