// An ORDER BY that no index of the table gives, but whose reverse one gives (every direction
// turned), is read through that index backwards by a live result (a copy sorts as before):
// under any WHERE, live or not, it shows the rows in the order the same query shows them sorted
// (nulls, ties, letter case and text past the part of a value an index page holds included), moves
// back and forth and numbers its rows as that result does, stays live through changes, and makes no
// index of its own. An index of another case rule or of other directions gives no such order: the
// query sorts as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/relational_operator.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/btree/record_index.h"
#include "sql_test_support.h"

namespace {

// GUESTS holds 90 rows: SURNAME repeats (ties), differs in letter case, is null on some rows and
// runs past 20 characters with a common start on others; GIVEN has an index ignoring case,
// (BORN, ID) one of two columns, SCORE a descending one.
class BackwardOrderedReads : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table GUESTS (ID integer, SURNAME varchar(30), GIVEN varchar(20), BORN date, "
            "SCORE integer, primary key (ID))");
        Run("create index BYSURNAME on GUESTS (SURNAME)");
        Run("create index BYGIVEN on GUESTS (GIVEN nocase)");
        Run("create index BYBORNID on GUESTS (BORN, ID)");
        Run("create index BYSCORE on GUESTS (SCORE desc)");
        AddGuests(1, 90);
    }
    void AddGuests(int From, int To) {
        static const char* const Lasts[] = {"'Papadopoulou-Karamanli A'",
                                            "'smith'",
                                            "'Smith'",
                                            "NULL",
                                            "'Papadopoulou-Karamanli B'",
                                            "'Alexiou'",
                                            "'Papadopoulou-Karamanli'"};
        static const char* const Firsts[] = {"'anna'", "'Anna'", "'Bob'", "NULL", "'bob'"};
        Run("start transaction");
        for (int i = From; i <= To; ++i) {
            const std::string Born = i % 11 == 0 ? "NULL"
                                                 : "'1980-0" + std::to_string(1 + i % 9) + "-1" +
                                                       std::to_string(i % 7) + "'";
            const std::string Score = i % 6 == 0 ? "NULL" : std::to_string(i * 17 % 23);
            Run("insert into GUESTS values (" + std::to_string(i) + ", " + Lasts[i % 7] + ", " +
                Firsts[i % 5] + ", " + Born + ", " + Score + ")");
        }
        Run("commit");
    }
};

struct TOrderCase {
    const char* Order;
    // The columns whose values the order decides (ties among the rest are in either order).
    std::vector<std::string> Keys;
    bool Backward;
};

const TOrderCase OrderCases[] = {
    {" order by SURNAME desc", {"SURNAME"}, true},
    {" order by BORN desc, ID desc", {"BORN", "ID"}, true},
    {" order by BORN desc", {"BORN"}, true},
    {" order by SCORE", {"SCORE"}, true},
    {" order by SCORE asc", {"SCORE"}, true},
    {" order by SURNAME", {"SURNAME"}, false},
    {" order by SCORE desc", {"SCORE"}, false},
    {" order by BORN desc, ID", {"BORN", "ID"}, false},
    {" order by GIVEN desc", {"GIVEN"}, false},
    {" order by SURNAME desc, GIVEN", {"SURNAME", "GIVEN"}, false},
};

const char* const OrderWheres[] = {
    "",
    " where ID > 30",
    " where SURNAME = 'Smith' or SCORE > 15",
    " where SURNAME is null",
    " where ID = 1000",
    " where GIVEN <> 'Bob' and BORN >= '1980-05-01'",
};

// What a result shows: its rows both ways with their numbers, the key values in the order shown
// and the whole rows sorted (the rows whatever the order of ties), and its count.
struct TOrderedRows {
    Rows Keys;
    Rows Sorted;
    Rows Numbered;
    int Count = 0;
    bool operator==(const TOrderedRows&) const = default;
};

void PrintTo(const TOrderedRows& Shown, std::ostream* Out) {
    for (const std::string& Key : Shown.Keys) *Out << "[" << Key << "] ";
    *Out << "count " << Shown.Count;
}

TOrderedRows ShownInOrder(const std::string& Text, bool Live,
                          const std::vector<std::string>& Keys) {
    auto Query = PreparedQuery("Hotel", Text, Live);
    Query->Open();
    // Opened, the result stands on its first row, numbered 1, as First() puts it.
    if (!Query->IsEmpty()) {
        EXPECT_EQ(Query->RecNo(), 1) << Text;
        const auto Opened = ShownRow(*Query, "null");
        Query->First();
        EXPECT_EQ(ShownRow(*Query, "null"), Opened) << Text;
    }
    TOrderedRows Shown;
    for (Query->First(); !Query->Eof(); Query->Next()) {
        std::string Key;
        for (const std::string& Name : Keys) {
            TField* Field = Query->FieldByName(Name);
            Key += (Field->IsNull() ? std::string("null") : Field->AsString()) + "|";
        }
        Shown.Keys.push_back(Key);
        Shown.Sorted.push_back(ShownRow(*Query, "null"));
        Shown.Numbered.push_back(std::to_string(Query->RecNo()));
    }
    Rows Back;
    for (Query->Last(); !Query->Bof(); Query->Prior()) Back.push_back(ShownRow(*Query, "null"));
    std::reverse(Back.begin(), Back.end());
    // Read back to front, the rows are those read front to back.
    EXPECT_EQ(Back, Shown.Sorted) << Text;
    std::sort(Shown.Sorted.begin(), Shown.Sorted.end());
    Shown.Count = Query->RecordCount();
    Query->Close();
    return Shown;
}

TEST_F(BackwardOrderedReads, ShowWhatTheSortShowsAndMakeNoIndex) {
    auto CompareAll = [&](const std::string& Step) {
        for (const TOrderCase& Case : OrderCases)
            for (const char* Where : OrderWheres)
                for (const bool Live : {true, false}) {
                    const std::string Text =
                        std::string("select * from GUESTS") + Where + Case.Order;
                    const int64_t Runs = SKNOrderedReadsBackwardRuns.load();
                    const int64_t Built = SKNIndexBuildEntries();
                    const TOrderedRows Quick = ShownInOrder(Text, Live, Case.Keys);
                    // A copy (not live) copied whole reads the table in its stored order and
                    // sorts the copy: on disk that is faster than reading every row through an
                    // index. A copy made as it is read takes its first rows through the index.
                    EXPECT_EQ(SKNOrderedReadsBackwardRuns.load() > Runs,
                              Case.Backward && (Live || SKNResultRowsAsRead()))
                        << Step << ": " << Text << (Live ? " live" : "");
                    if (Case.Backward && Live) {
                        EXPECT_EQ(SKNIndexBuildEntries(), Built) << Step << ": " << Text;
                    }
                    const TSwitchedOff Off(SKNOrderedReadsBackward);
                    EXPECT_EQ(Quick, ShownInOrder(Text, Live, Case.Keys))
                        << Step << ": " << Text << (Live ? " live" : "");
                }
    };
    CompareAll("first rows");
    {
        const TSetOff<SKNSetResultRowsAsRead> Whole;
        CompareAll("copied whole");
    }
    Run("delete from GUESTS where ID between 20 and 40");
    Run("update GUESTS set SURNAME = 'smith', SCORE = NULL where ID > 80");
    AddGuests(100, 112);
    CompareAll("changed");
}

// The surnames a result shows, in its order.
Rows SurnamesShown(TDataSet& Data) {
    Rows Shown;
    for (Data.First(); !Data.Eof(); Data.Next()) {
        TField* Field = Data.FieldByName("SURNAME");
        Shown.push_back(Field->IsNull() ? std::string("null") : Field->AsString());
    }
    return Shown;
}

TEST_F(BackwardOrderedReads, ALiveResultReadBackwardsShowsChangesInItsPlace) {
    const std::string Text = "select * from GUESTS where ID < 50 order by SURNAME desc";
    auto Sorted = [&] {
        const TSwitchedOff Off(SKNOrderedReadsBackward);
        auto Copy = PreparedQuery("Hotel", Text);
        Copy->Open();
        return SurnamesShown(*Copy);
    };
    auto Query = PreparedQuery("Hotel", Text, true);
    const int64_t Runs = SKNOrderedReadsBackwardRuns.load();
    Query->Open();
    EXPECT_GT(SKNOrderedReadsBackwardRuns.load(), Runs);
    ASSERT_TRUE(Query->CanModify());
    EXPECT_EQ(SurnamesShown(*Query), Sorted());
    // Edited through the result: the row moves to where its new name belongs.
    Query->First();
    Query->Edit();
    Query->FieldByName("SURNAME")->SetAsString("Aaron");
    Query->Post();
    EXPECT_EQ(SurnamesShown(*Query), Sorted());
    // Added and deleted elsewhere: shown after a refresh, the new name first of all.
    Run("insert into GUESTS (ID, SURNAME) values (0, 'zz')");
    Run("delete from GUESTS where ID = 5 or ID = 12");
    Query->Refresh();
    const Rows Shown = SurnamesShown(*Query);
    EXPECT_EQ(Shown, Sorted());
    ASSERT_FALSE(Shown.empty());
    EXPECT_EQ(Shown.front(), "zz");
    EXPECT_EQ(Query->RecordCount(), static_cast<int>(Shown.size()));
}

}  // namespace
