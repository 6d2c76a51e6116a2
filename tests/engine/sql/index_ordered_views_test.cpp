// A live result over some of a table's rows, in the order of an index of the table (one of the
// file's or the one made for the result), counts and numbers its rows from that index's entries
// and one reading of the records in their stored order, or, where its filter is "Field <> Value"
// over a field an index leads, of that index's entries of the value and of nulls alone (of the
// nulls alone for "Field IS NOT NULL"; of one operand's for an OR), or,
// narrowed to the rows a wider result kept, of those rows' records alone: it shows,
// counts and numbers the same rows in the same order as the result that reads every record in the
// index's order does, under any WHERE, in either direction, with nulls, ties and Greek and Latin
// names in either case, after changes made elsewhere and through the result, and inside a
// transaction.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/storage/tables/table_data.h"
#include "sql_test_support.h"

namespace {

// PEOPLE holds 150 rows: SURNAME repeats (ties), is Greek or Latin in either case and null on
// some rows, and has an index; GIVEN an index ignoring case, SCORE a descending one; BORN has
// none (its order makes an index of the result's own).
class IndexOrderedViews : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table PEOPLE (ID integer, CODE widestring(10), SURNAME widestring(40), "
            "GIVEN widestring(20), BORN date, SCORE integer, primary key (ID))");
        Run("create unique index BYCODE on PEOPLE (CODE)");
        Run("create index BYSURNAME on PEOPLE (SURNAME)");
        Run("create index BYGIVEN on PEOPLE (GIVEN nocase)");
        Run("create index BYSCORE on PEOPLE (SCORE desc)");
        AddPeople(1, 150);
    }
    void AddPeople(int From, int To) {
        static const char* const Surnames[] = {
            "'Παπαδοπούλου'", "'smith'",  "'Smith'",    "NULL",    "'ΑΛΕΞΊΟΥ'",     "'αλεξίου'",
            "'Élodie'",       "'Zervas'", "'Ωρολογάς'", "'ελένη'", "'BLOCKED ROOM'"};
        static const char* const Givens[] = {"'anna'", "'Άννα'", "'Bob'",
                                             "NULL",   "'bob'",  "'άννα'"};
        Run("start transaction");
        for (int i = From; i <= To; ++i) {
            const std::string Born = i % 11 == 0 ? "NULL"
                                                 : "'1980-0" + std::to_string(1 + i % 9) + "-1" +
                                                       std::to_string(i % 7) + "'";
            const std::string Score = i % 6 == 0 ? "NULL" : std::to_string(i * 17 % 23);
            const std::string Code = i == 7    ? "'BLOCKED'"
                                     : i == 26 ? "NULL"
                                               : "'" + std::to_string(i) + "'";
            Run("insert into PEOPLE values (" + std::to_string(i) + ", " + Code + ", " +
                Surnames[i % 11] + ", " + Givens[i % 6] + ", " + Born + ", " + Score + ")");
        }
        Run("commit");
    }
};

const char* const ViewOrders[] = {
    " order by SURNAME",    " order by SURNAME\n DESC", " order by GIVEN desc",
    " order by SCORE desc", " order by SCORE",          " order by CODE desc",
    " order by BORN",       " order by BORN desc, ID",
};

struct TViewWhere {
    const char* Where;
    // Whether the view's rows are found by reading the whole table (no index range serves it).
    bool WholeTable;
    // Whether the records it turns down are all in ranges of an index (of the compared value and
    // of nulls), and only those are read.
    bool Ranges;
};

const TViewWhere ViewWheres[] = {
    {" where CODE <> \"BLOCKED\"", true, true},
    {" where SURNAME <> 'Smith'", true, true},
    {" where 'Smith' <> SURNAME", true, true},
    {" where SCORE <> 4", true, true},
    {" where GIVEN <> 'bob'", true, false},
    {" where BORN <> '1980-01-11'", true, false},
    {" where ID > 30", true, false},
    {" where ID > 130", false, false},
    {" where SURNAME = 'Smith' or SCORE > 15", false, false},
    {" where SURNAME is null", false, false},
    {" where ID = 1000", false, false},
    {" where GIVEN <> 'Bob' and BORN >= '1980-05-01'", true, false},
    {" where upper(SURNAME) like '%ΑΛΕΞ%'", true, false},
    {" where SURNAME is not null or GIVEN is not null", true, true},
    {" where upper(SURNAME) like '%Α%' or CODE is not null", true, true},
    {" where upper(SURNAME) like '%Α%' or upper(GIVEN) like '%Α%'", true, false},
    {" where (SCORE is not null) or (BORN is not null) or (ID > 140)", true, true},
};

// What a live result shows: its rows front to back with their numbers, its count, and the rows
// its numbers lead to, from the last one back.
struct TViewShown {
    Rows InOrder;
    Rows Numbers;
    Rows ByNumber;
    int Count = 0;
    bool operator==(const TViewShown&) const = default;
};

void PrintTo(const TViewShown& Shown, std::ostream* Out) {
    *Out << "count " << Shown.Count << ":";
    for (const std::string& Row : Shown.InOrder) *Out << " [" << Row << "]";
}

// What the open Query shows (it is closed then).
TViewShown ShownByOpenView(TSKNQuery& Query) {
    TViewShown Shown;
    Shown.Count = Query.RecordCount();
    for (Query.First(); !Query.Eof(); Query.Next()) {
        Shown.InOrder.push_back(ShownRow(Query, "null"));
        Shown.Numbers.push_back(std::to_string(Query.RecNo()));
    }
    for (int No = Shown.Count; No >= 1; No -= 4) {
        Query.SetRecNo(No);
        Shown.ByNumber.push_back(std::to_string(Query.RecNo()) + ":" + ShownRow(Query, "null"));
    }
    Query.Close();
    return Shown;
}

TViewShown ShownByView(TSKNQuery& Query) {
    Query.Open();
    return ShownByOpenView(Query);
}

// What Text shows narrowed to Records, which it then holds the records the view kept.
TViewShown ShownNarrowed(const std::string& Text, TSKNViewRecords& Records) {
    auto Query = PreparedQuery("Hotel", Text, true);
    Query->SetKeepsViewRecords(true);
    Query->NarrowNextOpen(Records);
    Query->Open();
    Query->RecordCount();
    Records = Query->TakeKeptViewRecords();
    return ShownByOpenView(*Query);
}

TViewShown ShownLive(const std::string& Text) {
    auto Query = PreparedQuery("Hotel", Text, true);
    return ShownByView(*Query);
}

TEST_F(IndexOrderedViews, CountAndNumberTheRowsAsReadingThemInTheIndexOrderDoes) {
    auto CompareAll = [&](const std::string& Step) {
        for (const char* Order : ViewOrders)
            for (const TViewWhere& Where : ViewWheres) {
                const std::string Text = std::string("select * from PEOPLE") + Where.Where + Order;
                const int64_t Made = SKNViewBitmapsFromIndexEntriesRuns();
                const int64_t Ranged = SKNViewBitmapsFromRejectedRanges();
                const TViewShown Quick = ShownLive(Text);
                EXPECT_EQ(SKNViewBitmapsFromIndexEntriesRuns() > Made, Where.WholeTable)
                    << Step << ": " << Text;
                EXPECT_EQ(SKNViewBitmapsFromRejectedRanges() > Ranged, Where.Ranges)
                    << Step << ": " << Text;
                {
                    const TSetOff<SKNSetRejectedRangesRead> EveryRecord;
                    EXPECT_EQ(Quick, ShownLive(Text)) << Step << ": " << Text;
                }
                {
                    const TSetOff<SKNSetNullTestRejectedRanges> OnlyComparisons;
                    EXPECT_EQ(Quick, ShownLive(Text)) << Step << ": " << Text;
                }
                const TSetOff<SKNSetViewBitmapsFromIndexEntries> Off;
                EXPECT_EQ(Quick, ShownLive(Text)) << Step << ": " << Text;
                // The rows themselves are those of the result copied and sorted.
                auto Copy = PreparedQuery("Hotel", Text);
                Copy->Open();
                EXPECT_EQ(static_cast<int>(ShownRows(*Copy, "null").size()), Quick.Count)
                    << Step << ": " << Text;
            }
    };
    CompareAll("first rows");
    Run("delete from PEOPLE where ID between 20 and 40");
    Run("update PEOPLE set CODE = 'X90' where ID = 7");
    Run("update PEOPLE set SURNAME = 'Smith', SCORE = NULL, CODE = 'BLOCKED' where ID = 90");
    AddPeople(200, 212);
    CompareAll("changed");
    Run("start transaction");
    Run("delete from PEOPLE where ID between 50 and 60");
    Run("update PEOPLE set GIVEN = 'ANNA', SURNAME = NULL where ID > 120");
    CompareAll("in a transaction");
    Run("rollback");
}

TEST_F(IndexOrderedViews, AResultNarrowedToTheRowsAWiderOneKeptShowsWhatTheWholeTableGives) {
    struct TNarrowing {
        const char* Wider;
        const char* Narrower;
    };
    const TNarrowing Narrowings[] = {
        {" where upper(SURNAME) like upper('%λ%')", " where upper(SURNAME) like upper('%ΛΕΞ%')"},
        {" where GIVEN <> 'bob'", " where GIVEN <> 'bob' and BORN >= '1980-05-01'"},
        {" where upper(SURNAME) like '%Ο%' or upper(GIVEN) like '%ΝΝ%'",
         " where upper(SURNAME) like '%ΊΟΥ%' or upper(GIVEN) like '%ΆΝΝ%'"},
        {" where BORN <> '1980-01-11'", " where BORN <> '1980-01-11' and upper(GIVEN) like '%Ω%'"},
    };
    for (const bool Changed : {false, true})
        for (const char* Order : ViewOrders)
            for (const TNarrowing& Narrowing : Narrowings) {
                const std::string Text =
                    std::string("select * from PEOPLE") + Narrowing.Narrower + Order;
                SCOPED_TRACE(Text + (Changed ? " (changed)" : ""));
                auto Wider = PreparedQuery(
                    "Hotel", std::string("select * from PEOPLE") + Narrowing.Wider + Order, true);
                Wider->SetKeepsViewRecords(true);
                Wider->Open();
                Wider->RecordCount();
                TSKNViewRecords Kept = Wider->TakeKeptViewRecords();
                Wider->Close();
                // A row the wider one turned down comes into both.
                if (Changed)
                    Run("update PEOPLE set SURNAME = 'Αλεξίου', GIVEN = 'Άννα', BORN = NULL, "
                        "SCORE = SCORE + 11 where ID = 2");
                auto Narrowed = PreparedQuery("Hotel", Text, true);
                Narrowed->NarrowNextOpen(std::move(Kept));
                const int64_t Before = SKNViewBitmapsFromNarrowedRecords();
                const TViewShown Shown = ShownByView(*Narrowed);
                EXPECT_EQ(SKNViewBitmapsFromNarrowedRecords() > Before, !Changed);
                EXPECT_EQ(Shown, ShownLive(Text));
            }
}

// Narrowed to the records a wider view kept, a view whose tests and order read no bytes of a
// record but those the wider one's did kept tests those bytes instead of reading the records,
// and shows what reading them shows; narrowed again to what it kept, it does so again.
TEST_F(IndexOrderedViews, ANarrowedViewTestsTheBytesAWiderOneKeptAsItsRecordsThemselves) {
    // Texts as long as their columns take, a final sigma, a null score.
    Run("update PEOPLE set CODE = '1234567890', GIVEN = 'ΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑ' where ID = 5");
    Run("update PEOPLE set SURNAME = 'Σωτηρίου ς', GIVEN = 'ΆΝΝΑ', SCORE = NULL where ID in "
        "(3, 90)");
    struct TNarrowing {
        const char* Wider;
        const char* Narrower;
        // The column the narrower one reads besides the wider one's, if any: only an order by
        // it keeps its bytes.
        const char* AlsoReads;
    };
    const TNarrowing Narrowings[] = {
        {" where upper(SURNAME) like upper('%λ%')", " where upper(SURNAME) like upper('%ΛΕΞ%')",
         nullptr},
        {" where upper(SURNAME) like '%Ο%' or upper(GIVEN) like '%ΝΝ%'",
         " where upper(SURNAME) like '%ΊΟΥ%' or upper(GIVEN) like '%ΆΝΝ%'", nullptr},
        {" where upper(CODE) like '%1%' or upper(GIVEN) like '%Α%'",
         " where upper(CODE) like '%890%' or upper(GIVEN) like '%ΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑ%'", nullptr},
        {" where upper(SURNAME) like '%Σ%' or SCORE > 3",
         " where upper(SURNAME) like '%ΟΥ Σ%' or SCORE > 12", nullptr},
        {" where upper(SURNAME) like '%Α%'",
         " where upper(SURNAME) like '%Α%' and upper(GIVEN) like '%Ν%'", "GIVEN"},
        {" where GIVEN <> 'bob'", " where GIVEN <> 'bob' and BORN >= '1980-05-01'", "BORN"},
    };
    for (const TNarrowing& Narrowing : Narrowings) {
        int64_t FromKept = 0;
        for (const char* Order : ViewOrders) {
            const std::string Text =
                std::string("select * from PEOPLE") + Narrowing.Narrower + Order;
            SCOPED_TRACE(Text);
            const TViewShown Live = ShownLive(Text);
            TSKNViewRecords Wider;
            ShownNarrowed(std::string("select * from PEOPLE") + Narrowing.Wider + Order, Wider);
            ASSERT_FALSE(Wider.IDs.empty());
            const bool Kept = Narrowing.AlsoReads == nullptr ||
                              std::string(Order).find(Narrowing.AlsoReads) != std::string::npos;
            EXPECT_FALSE(Wider.Values.empty());
            {
                const TSetOff<SKNSetNarrowedViewsTestKeptValues> Off;
                TSKNViewRecords Records = Wider;
                const int64_t Before = SKNNarrowedViewsTestKeptValuesRuns();
                EXPECT_EQ(ShownNarrowed(Text, Records), Live);
                EXPECT_EQ(SKNNarrowedViewsTestKeptValuesRuns(), Before);
                EXPECT_TRUE(Records.Values.empty());
            }
            TSKNViewRecords Records = Wider;
            int64_t Before = SKNNarrowedViewsTestKeptValuesRuns();
            EXPECT_EQ(ShownNarrowed(Text, Records), Live);
            EXPECT_EQ(SKNNarrowedViewsTestKeptValuesRuns() > Before, Kept);
            FromKept += SKNNarrowedViewsTestKeptValuesRuns() - Before;
            // Narrowed again to the records it kept, whose bytes it kept as it read them.
            Before = SKNNarrowedViewsTestKeptValuesRuns();
            EXPECT_EQ(ShownNarrowed(Text, Records), Live);
            EXPECT_EQ(SKNNarrowedViewsTestKeptValuesRuns() > Before, !Records.IDs.empty());
        }
        EXPECT_GT(FromKept, 0) << Narrowing.Narrower;
    }
}

// The records a view's tests turn down, and those kept of the records it was narrowed to, are
// placed in its index's order by one walk of the index's entries as they are by a search of
// each one's place.
TEST_F(IndexOrderedViews, RowsPlacedByOneWalkOfTheIndexAreThoseEachOnesPlaceShows) {
    using TWalkFrom =
        TSettingScope<int64_t, SKNViewPlacesByEntryWalkFrom, SKNSetViewPlacesByEntryWalkFrom>;
    const char* const Wheres[] = {
        " where upper(SURNAME) like '%Α%' or upper(GIVEN) like '%Β%'",
        " where GIVEN <> 'bob' and BORN >= '1980-05-01'",
        " where upper(SURNAME) like '%ς%' or SCORE = 4",
        " where SCORE <> 4 and upper(GIVEN) like '%Ν%'",
    };
    Run("update PEOPLE set SURNAME = 'Σωτηρίου ς' where ID in (3, 4, 90)");
    for (const char* Order : ViewOrders)
        for (const char* Where : Wheres) {
            const std::string Text = std::string("select * from PEOPLE") + Where + Order;
            SCOPED_TRACE(Text);
            // The records turned down are placed after all entries were shown by a walk first.
            TViewShown EachOne;
            {
                const TSetOff<SKNSetViewEntriesPlacedInOneWalk> ShownFirst;
                {
                    const TWalkFrom Never(-1);
                    EachOne = ShownLive(Text);
                }
                const TWalkFrom Always(0);
                const int64_t Walks = SKNViewPlacesByEntryWalks();
                EXPECT_EQ(ShownLive(Text), EachOne);
                EXPECT_GT(SKNViewPlacesByEntryWalks(), Walks);
            }
            const TWalkFrom Always(0);
            // Narrowed to the rows a wider result kept.
            auto Wider = PreparedQuery(
                "Hotel",
                std::string(
                    "select * from PEOPLE where upper(SURNAME) like '%%' or SURNAME is null") +
                    Order,
                true);
            Wider->SetKeepsViewRecords(true);
            Wider->Open();
            Wider->RecordCount();
            TSKNViewRecords Kept = Wider->TakeKeptViewRecords();
            Wider->Close();
            auto Narrowed = PreparedQuery("Hotel", Text, true);
            Narrowed->NarrowNextOpen(std::move(Kept));
            const int64_t Narrowings = SKNViewBitmapsFromNarrowedRecords();
            const int64_t Before = SKNViewPlacesByEntryWalks();
            EXPECT_EQ(ShownByView(*Narrowed), EachOne);
            EXPECT_GT(SKNViewBitmapsFromNarrowedRecords(), Narrowings);
            EXPECT_GT(SKNViewPlacesByEntryWalks(), Before);
        }
}

// A view's bitmap made from its index's entries shows or hides each entry by one walk of them
// once its records are read as it does by showing every entry first and hiding those turned
// down after: the same rows, numbers and count, and the same records and bytes kept.
TEST_F(IndexOrderedViews, EntriesPlacedInOneWalkShowWhatShowingAllFirstShows) {
    auto Shown = [](const std::string& Text, TSKNViewRecords& Kept) {
        Kept = TSKNViewRecords{};
        return ShownNarrowed(Text, Kept);
    };
    auto CompareAll = [&](const std::string& Step) {
        int64_t OneWalks = 0;
        for (const char* Order : ViewOrders)
            for (const TViewWhere& Where : ViewWheres) {
                const std::string Text = std::string("select * from PEOPLE") + Where.Where + Order;
                SCOPED_TRACE(Step + ": " + Text);
                TSKNViewRecords TwoWalksKept;
                TViewShown TwoWalks;
                {
                    const TSetOff<SKNSetViewEntriesPlacedInOneWalk> Off;
                    const int64_t Before = SKNViewEntriesPlacedInOneWalkRuns();
                    TwoWalks = Shown(Text, TwoWalksKept);
                    EXPECT_EQ(SKNViewEntriesPlacedInOneWalkRuns(), Before);
                }
                const int64_t Before = SKNViewEntriesPlacedInOneWalkRuns();
                TSKNViewRecords OneWalkKept;
                EXPECT_EQ(Shown(Text, OneWalkKept), TwoWalks);
                OneWalks += SKNViewEntriesPlacedInOneWalkRuns() - Before;
                EXPECT_EQ(OneWalkKept.IDs, TwoWalksKept.IDs);
                EXPECT_EQ(OneWalkKept.ValueStarts, TwoWalksKept.ValueStarts);
                EXPECT_EQ(OneWalkKept.Values, TwoWalksKept.Values);
                EXPECT_EQ(ShownLive(Text), TwoWalks);
            }
        EXPECT_GT(OneWalks, 0) << Step;
    };
    CompareAll("as made");
    Run("delete from PEOPLE where ID in (2, 40, 41, 77, 150)");
    AddPeople(151, 170);
    Run("update PEOPLE set SURNAME = 'Σωτηρίου ς', SCORE = NULL where ID in (3, 4, 90)");
    CompareAll("after changes");
}

TEST_F(IndexOrderedViews, ALiveResultCountsTheRowsChangedThroughIt) {
    for (const char* Order : {" order by SURNAME desc", " order by BORN"}) {
        const std::string Text =
            std::string("select * from PEOPLE where BORN > '1980-03-01'") + Order;
        Run("update PEOPLE set BORN = NULL where ID = 11 or ID = 22");
        auto Query = PreparedQuery("Hotel", Text, true);
        const int64_t Made = SKNViewBitmapsFromIndexEntriesRuns();
        Query->Open();
        ASSERT_TRUE(Query->CanModify()) << Text;
        const int Before = Query->RecordCount();
        EXPECT_GT(SKNViewBitmapsFromIndexEntriesRuns(), Made) << Text;
        // One row leaves the view through the result, one comes in from elsewhere.
        Query->First();
        Query->Edit();
        Query->FieldByName("BORN")->Clear();
        Query->Post();
        Run("update PEOPLE set BORN = '1980-09-01' where ID = 11");
        Query->Refresh();
        EXPECT_EQ(Query->RecordCount(), Before) << Text;
        Query->Close();
        EXPECT_EQ(ShownLive(Text), [&] {
            const TSetOff<SKNSetViewBitmapsFromIndexEntries> Off;
            return ShownLive(Text);
        }()) << Text;
    }
}

}  // namespace
