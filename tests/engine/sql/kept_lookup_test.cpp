// A kept lookup or indexed range scan gives, run after run, the rows of the same search over a
// table without indexes: whatever the parameter values (nulls, keys before the first and after
// the last, repeated keys, a key or a part of one of a multi-column index, a descending or a
// case-insensitive index, numbers the column cannot hold) and whatever changed between runs
// (rows, indexes, another connection, a transaction).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "sql_test_support.h"

namespace {

// The value a run gives a parameter.
using TLookupValue = std::function<void(TParam&)>;

TLookupValue IntLookupValue(int64_t Value) {
    return [Value](TParam& P) { P.SetAsLargeInt(Value); };
}
TLookupValue Text(std::string Value) {
    return [Value](TParam& P) { P.SetAsString(Value); };
}
TLookupValue Float(double Value) {
    return [Value](TParam& P) { P.SetAsFloat(Value); };
}
TLookupValue NullLookupValue() {
    return [](TParam& P) { P.Clear(); };
}

// A multi-user database with the same rows in GUESTS, searched through its indexes, and in
// PLAIN, which has none: a search of PLAIN reads every row and tests it.
class KeptLookupTest : public TSQLFileTest {
protected:
    void SetUp() override {
        MultiUser = true;
        TSQLFileTest::SetUp();
        ForBoth("create table %T (ID integer, STOREY integer, NAME varchar(12), CITY varchar(12))");
        Run("create unique index BYID on GUESTS (ID)");
        Run("create index BYSTOREYNAME on GUESTS (STOREY, NAME)");
        Run("create index BYNAMEDOWN on GUESTS (NAME desc)");
        Run("create index BYCITY on GUESTS (CITY nocase)");
        const char* Names[] = {"Ann", "bob", "Cy", "Ann", nullptr, "Dee"};
        const char* Cities[] = {"Oslo", "oslo", "Rome", "ROME", nullptr};
        for (int i = 1; i <= 60; ++i) {
            auto Quoted = [](const char* S) {
                return S ? "'" + std::string(S) + "'" : std::string("null");
            };
            const std::string Floor = i % 7 == 0 ? "null" : std::to_string(i % 5);
            ForBoth("insert into %T values (" + std::to_string(i) + ", " + Floor + ", " +
                    Quoted(Names[i % 6]) + ", " + Quoted(Cities[i % 5]) + ")");
        }
    }

    // Runs the statement on GUESTS and on PLAIN (%T names the table).
    void ForBoth(const std::string& Statement, TSQLRunner* Runner = nullptr) {
        for (const char* Table : {"GUESTS", "PLAIN"}) {
            std::string Text = Statement;
            for (size_t At; (At = Text.find("%T")) != std::string::npos;)
                Text.replace(At, 2, Table);
            (Runner ? *Runner : *SQL).Exec(Text);
        }
    }

    // The rows of one run, sorted: a search through an index and a full scan may give the
    // same rows in different orders.
    static Rows Sorted(TSKNQuery& Query) {
        Query.Open();
        Rows Shown = ShownRows(Query, "null");
        Query.Close();
        std::sort(Shown.begin(), Shown.end());
        return Shown;
    }

    // The kept statement over GUESTS against a statement built anew over PLAIN, for each
    // set of values in turn, Change (if any) run on both tables before each run.
    void ExpectRunsLikeAFullScan(const std::string& Where,
                                 const std::vector<std::vector<TLookupValue>>& Runs,
                                 const std::function<void(size_t)>& Change = {}) {
        auto Kept = PreparedQuery("Hotel", "select ID from GUESTS where " + Where);
        for (size_t Step = 0; Step < Runs.size(); ++Step) {
            if (Change) Change(Step);
            auto Plain = PreparedQuery("Hotel", "select ID from PLAIN where " + Where);
            for (size_t i = 0; i < Runs[Step].size(); ++i) {
                Runs[Step][i](*Kept->Params()[static_cast<int>(i)]);
                Runs[Step][i](*Plain->Params()[static_cast<int>(i)]);
            }
            EXPECT_EQ(Sorted(*Kept), Sorted(*Plain)) << Where << ", run " << Step;
        }
    }
};

TEST_F(KeptLookupTest, EachRunOfAKeptSearchFindsTheRowsAFullScanFinds) {
    struct TCase {
        const char* Where;
        std::vector<std::vector<TLookupValue>> Runs;
    };
    const std::vector<TCase> Cases = {
        // A unique key: before the first, the first, inside, the last, after the last, null, a
        // number the column cannot hold (2^32 + 5 is 5 cut to 32 bits), a fraction, a text.
        {"ID = :P",
         {{IntLookupValue(0)},
          {IntLookupValue(1)},
          {IntLookupValue(30)},
          {IntLookupValue(60)},
          {IntLookupValue(61)},
          {NullLookupValue()},
          {IntLookupValue(30)},
          {IntLookupValue((int64_t{1} << 32) + 5)},
          {IntLookupValue(-(int64_t{1} << 32) + 5)},
          {Float(5.5)},
          {Float(5.0)},
          {Text("7")},
          {IntLookupValue(5)}}},
        // Repeated keys, as the first part of a two-column key.
        {"STOREY = :P",
         {{IntLookupValue(-1)},
          {IntLookupValue(0)},
          {IntLookupValue(3)},
          {NullLookupValue()},
          {IntLookupValue(4)},
          {IntLookupValue(5)},
          {IntLookupValue(3)}}},
        // The whole two-column key, and the same with one of its values null.
        {"STOREY = :P and NAME = :Q",
         {{IntLookupValue(1), Text("Ann")},
          {IntLookupValue(1), Text("bob")},
          {IntLookupValue(2), Text("Zed")},
          {NullLookupValue(), Text("Ann")},
          {IntLookupValue(3), NullLookupValue()},
          {IntLookupValue(0), Text("Dee")}}},
        // A descending index, texts of other cases and longer than the column.
        {"NAME = :P",
         {{Text("Ann")},
          {Text("ann")},
          {Text("A")},
          {Text("Zzz")},
          {NullLookupValue()},
          {Text("Dee")},
          {Text("Annabelle-Lee-Smith")}}},
        // A case-insensitive index.
        {"upper(CITY) = :P",
         {{Text("OSLO")}, {Text("ROME")}, {Text("Rome")}, {NullLookupValue()}, {Text("PARIS")}}},
        // Ranges: ordinary, reversed (no row), one key, open at one end by a null, wider than
        // the table, beyond its end.
        {"ID >= :P and ID <= :Q",
         {{IntLookupValue(5), IntLookupValue(10)},
          {IntLookupValue(10), IntLookupValue(5)},
          {IntLookupValue(7), IntLookupValue(7)},
          {NullLookupValue(), IntLookupValue(5)},
          {IntLookupValue(0), IntLookupValue(100)},
          {IntLookupValue(59), IntLookupValue(70)},
          {IntLookupValue(5), IntLookupValue(10)}}},
        {"STOREY >= :P and STOREY < :Q",
         {{IntLookupValue(1), IntLookupValue(3)},
          {IntLookupValue(3), IntLookupValue(3)},
          {IntLookupValue(-5), IntLookupValue(0)},
          {IntLookupValue(4), IntLookupValue(9)},
          {NullLookupValue(), NullLookupValue()}}},
        {"NAME > :P and NAME <= :Q", {{Text("Ann"), Text("Dee")}, {Text("A"), Text("z")}}},
    };
    for (const TCase& Case : Cases) ExpectRunsLikeAFullScan(Case.Where, Case.Runs);
}

TEST_F(KeptLookupTest, RowsAndIndexesChangedBetweenRunsAreSeenByTheNextRun) {
    TOtherConnection Other(Dir.File("hotel.skn"));
    const std::vector<std::function<void()>> Changes = {
        [] {},
        [&] { ForBoth("insert into %T values (61, 3, 'Ann', 'Oslo')"); },
        [&] { ForBoth("delete from %T where ID = 61"); },
        [&] { ForBoth("update %T set STOREY = 3 where STOREY = 4"); },
        [&] { Run("drop index GUESTS.BYID"); },
        [&] { Run("create index BYID on GUESTS (ID desc)"); },
        [&] { ForBoth("insert into %T values (62, 3, 'Cy', 'Rome')", &Other.SQL); },
        [&] { ForBoth("update %T set ID = ID + 100 where STOREY = 3", &Other.SQL); },
        [&] { Run("drop index GUESTS.BYSTOREYNAME"); },
        [&] { Run("create index BYSTOREYNAME on GUESTS (STOREY desc, NAME)"); },
        [&] { ForBoth("delete from %T where STOREY = 3 and ID > 100", &Other.SQL); },
    };
    auto Change = [&](size_t Step) { Changes[Step % Changes.size()](); };
    std::vector<std::vector<TLookupValue>> Keys;
    std::vector<std::vector<TLookupValue>> Pairs;
    std::vector<std::vector<TLookupValue>> Ranges;
    for (size_t Step = 0; Step < Changes.size(); ++Step) {
        const auto Key = static_cast<int64_t>(Step % 3 ? 3 : 161);
        const auto From = static_cast<int64_t>(Step);
        Keys.push_back({IntLookupValue(Key)});
        Pairs.push_back({IntLookupValue(Key), IntLookupValue(Key + 100)});
        Ranges.push_back({IntLookupValue(From), IntLookupValue(From + 110)});
    }
    ExpectRunsLikeAFullScan("STOREY = :P or ID = :Q", Pairs, Change);
    ExpectRunsLikeAFullScan("ID >= :P and ID <= :Q", Ranges, Change);
    ExpectRunsLikeAFullScan("STOREY = :P", Keys, Change);
}

TEST_F(KeptLookupTest, RunsInsideATransactionSeeItsRowsAndNotThoseRolledBack) {
    auto Kept = PreparedQuery("Hotel", "select ID from GUESTS where STOREY = :P");
    auto Range = PreparedQuery("Hotel", "select ID from GUESTS where ID >= :P and ID <= :Q");
    auto Count = [&](int64_t Floor) {
        Kept->Params()[0]->SetAsLargeInt(Floor);
        return Sorted(*Kept).size();
    };
    auto InRange = [&](int64_t From, int64_t To) {
        Range->Params()[0]->SetAsLargeInt(From);
        Range->Params()[1]->SetAsLargeInt(To);
        return Sorted(*Range).size();
    };
    const size_t Before = Count(2);
    const size_t RangeBefore = InRange(70, 80);
    Database.StartTransaction();
    for (int i = 70; i < 75; ++i)
        Run("insert into GUESTS values (" + std::to_string(i) + ", 2, 'Eve', null)");
    EXPECT_EQ(Count(2), Before + 5);
    EXPECT_EQ(InRange(70, 80), RangeBefore + 5);
    Run("delete from GUESTS where STOREY = 2 and ID < 70");
    EXPECT_EQ(Count(2), 5u);
    EXPECT_EQ(InRange(72, 73), 2u);
    Database.Rollback();
    EXPECT_EQ(Count(2), Before);
    EXPECT_EQ(InRange(70, 80), RangeBefore);
}

}  // namespace
