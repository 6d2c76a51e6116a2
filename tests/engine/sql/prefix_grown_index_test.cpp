// An ORDER BY whose first column a stored index orders (a date here), the rest ordered by no
// index, is read through a temporary index filled along the stored one a run of equal dates at a
// time as the rows are read: every way through the result (front to back, back to front, by row
// number, a search, a change of the table while it is open) shows what the index built from every
// record at once shows, with the dates and times null on some rows and repeated on many.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/tables/index_manager.h"
#include "platform/os/format.h"
#include "sql_test_support.h"

namespace {

constexpr int RowCount = 3000;

class PrefixGrownIndex : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table LOGS (ID integer, MYDATE date, MYTIME varchar(8), WHO varchar(20), "
            "primary key (ID))");
        Run("create index BYDATE on LOGS (MYDATE)");
        Run("start transaction");
        for (int i = 1; i <= RowCount; ++i) {
            // 189 dates, each on about 15 rows (enough for the index to grow more than once
            // before it is built whole); some rows without a date or a time, and times that
            // repeat within a date.
            const std::string Date = i % 17 == 0 ? "NULL"
                                                 : "'2024-0" + std::to_string(1 + i % 9) + "-" +
                                                       std::to_string(10 + i * 7 % 21) + "'";
            const std::string Time = i % 9 == 0 ? "NULL"
                                                : "'0" + std::to_string(i * 5 % 10) + ":" +
                                                      std::to_string(10 + i % 4) + ":00'";
            Run("insert into LOGS values (" + std::to_string(i) + ", " + Date + ", " + Time +
                ", 'user " + std::to_string(i % 5) + "')");
        }
        Run("commit");
    }
};

// What a result shows read every way: front to back, the first rows alone, back to front, by
// row number, and its count.
struct TShown {
    Rows Forward;
    Rows FirstRows;
    Rows Backward;
    Rows Numbered;
    int Count = 0;
    bool operator==(const TShown&) const = default;
};

void PrintTo(const TShown& Shown, std::ostream* Out) {
    for (const std::string& Row : Shown.Forward) *Out << "[" << Row << "] ";
    *Out << "count " << Shown.Count;
}

TShown ShownEveryWay(const std::string& Text, bool Live) {
    TShown Shown;
    {
        // A reader of the first rows alone, as a grid shows them.
        auto Query = PreparedQuery("Hotel", Text, Live);
        Query->Open();
        for (int i = 0; i < 12 && !Query->Eof(); ++i, Query->Next())
            Shown.FirstRows.push_back(ShownRow(*Query, "null"));
        Query->Close();
    }
    auto Query = PreparedQuery("Hotel", Text, Live);
    Query->Open();
    Shown.Forward = ShownRows(*Query, "null", RowCount + 10);
    for (Query->Last(); !Query->Bof(); Query->Prior())
        Shown.Backward.push_back(ShownRow(*Query, "null"));
    for (const int RecNo : {1, 7, 200, RowCount - 1, RowCount}) {
        if (RecNo > Query->RecordCount()) continue;
        Query->SetRecNo(RecNo);
        Shown.Numbered.push_back(std::to_string(Query->RecNo()) + ":" + ShownRow(*Query, "null"));
    }
    Shown.Count = Query->RecordCount();
    Query->Close();
    return Shown;
}

const char* const Orders[] = {
    " order by MYDATE desc, MYTIME desc, ID",
    " order by MYDATE, MYTIME, ID",
    " order by MYDATE desc, MYTIME, ID desc",
    " order by MYDATE, MYTIME desc, WHO, ID",
};

TEST_F(PrefixGrownIndex, ShowsWhatTheWholeIndexShows) {
    for (const char* Order : Orders) {
        for (const bool Live : {true, false}) {
            const std::string Text = std::string("select * from LOGS") + Order;
            SCOPED_TRACE(Text + (Live ? " (live)" : ""));
            TShown Whole;
            {
                TSetOff<SKNSetTemporaryIndexesGrowAlongPrefix> Off;
                const int64_t Before = SKNTemporaryIndexesGrownAlongPrefix();
                Whole = ShownEveryWay(Text, Live);
                EXPECT_EQ(SKNTemporaryIndexesGrownAlongPrefix(), Before);
            }
            ASSERT_EQ(Whole.Forward.size(), size_t(RowCount));
            const int64_t Before = SKNTemporaryIndexesGrownAlongPrefix();
            EXPECT_EQ(ShownEveryWay(Text, Live), Whole);
            if (Live) {
                EXPECT_GT(SKNTemporaryIndexesGrownAlongPrefix(), Before);
            }
        }
    }
}

// A live result read part-way takes a search, a change of the table and the rows after it as
// the whole index does.
TEST_F(PrefixGrownIndex, ALiveResultReadPartWayTakesSearchesAndChanges) {
    // Two tables of the same rows: the one read with whole indexes, the other with grown ones.
    Run("create table LOGS2 (ID integer, MYDATE date, MYTIME varchar(8), WHO varchar(20), "
        "primary key (ID))");
    Run("create index BYDATE2 on LOGS2 (MYDATE)");
    Run("insert into LOGS2 select * from LOGS");
    const auto Walk = [&](const std::string& Table) {
        auto Query = PreparedQuery(
            "Hotel", "select * from " + Table + " order by MYDATE desc, MYTIME desc, ID", true);
        Query->Open();
        Rows Shown;
        for (int i = 0; i < 5; ++i, Query->Next()) Shown.push_back(ShownRow(*Query, "null"));
        EXPECT_TRUE(Query->Locate("ID", Variant(34), {}));
        Shown.push_back(ShownRow(*Query, "null"));
        Query->First();
        for (int i = 0; i < 3; ++i) Query->Next();
        Query->Edit();
        Query->FieldByName("MYTIME")->SetAsString("23:59:59");
        Query->Post();
        Query->Append();
        Query->FieldByName("ID")->SetAsInteger(100000);
        Query->FieldByName("MYDATE")->SetAsDateTime(EncodeDate(2024, 2, 12));
        Query->FieldByName("MYTIME")->SetAsString("00:00:01");
        Query->Post();
        Query->First();
        for (int i = 0; i < 20; ++i, Query->Next()) Shown.push_back(ShownRow(*Query, "null"));
        const Rows All = ShownRows(*Query, "null", RowCount + 10);
        Shown.insert(Shown.end(), All.begin(), All.end());
        Shown.push_back(std::to_string(Query->RecordCount()));
        Query->Close();
        return Shown;
    };
    Rows Whole;
    {
        TSetOff<SKNSetTemporaryIndexesGrowAlongPrefix> Off;
        Whole = Walk("LOGS");
    }
    const int64_t Before = SKNTemporaryIndexesGrownAlongPrefix();
    EXPECT_EQ(Walk("LOGS2"), Whole);
    EXPECT_GT(SKNTemporaryIndexesGrownAlongPrefix(), Before);
}

}  // namespace
