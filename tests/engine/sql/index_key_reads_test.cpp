// A live result that shows nothing but columns of the index it is read in takes each row from
// the index entry where the entry holds the values whole (a text shorter than the part of it an
// index page keeps, a number, a date, a null), and reads the stored record for the others: it
// shows the rows, their order, numbers and count as reading every record does, both ways, and an
// edit or delete through such a row keeps the columns it does not show (a change made elsewhere to
// one of them included).

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/btree/record_index.h"
#include "engine/storage/tables/table_data.h"
#include "sql_test_support.h"

namespace {

// VISITORS holds 60 rows: NAME and WNAME repeat (ties), are null on some rows and run past the
// 20 bytes an index page keeps of them on others (with a common start, and Greek letters in the
// wide one); BORN and SCORE are dates and numbers with nulls.
class IndexKeyReads : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table VISITORS (ID integer, NAME varchar(40), WNAME widestring(40), "
            "BORN date, SCORE integer, NOTE varchar(30), primary key (ID))");
        Run("create index VISITORSBYNAME on VISITORS (NAME)");
        Run("create index VISITORSBYWNAME on VISITORS (WNAME)");
        Run("create index VISITORSBYBORNID on VISITORS (BORN, ID)");
        Run("create index VISITORSBYSCORE on VISITORS (SCORE desc)");
        static const char* const Names[] = {
            "'Ann'", "'ann'", "NULL", "'Ballantyne-Fotopoulou A'", "'Ballantyne-Fotopoulou B'",
            "'Zoe'", "''"};
        static const char* const WideNames[] = {"'Αλεξίου'", "NULL", "'Παπαδοπούλου-Καραμανλή'",
                                                "'Smith'", "'Παπαδοπούλου'"};
        Run("start transaction");
        for (int i = 1; i <= 60; ++i) {
            const std::string Born =
                i % 9 == 0 ? "NULL" : "'1980-0" + std::to_string(1 + i % 7) + "-1" + "2'";
            const std::string Score = i % 5 == 0 ? "NULL" : std::to_string(i * 13 % 17);
            Run("insert into VISITORS values (" + std::to_string(i) + ", " + Names[i % 7] + ", " +
                WideNames[i % 5] + ", " + Born + ", " + Score + ", 'note " + std::to_string(i) +
                "')");
        }
        Run("commit");
    }
};

struct TKeyReadCase {
    const char* Text;
    // Whether a live result takes rows from its index's entries.
    bool FromKeys;
};

const TKeyReadCase KeyReadCases[] = {
    {"select NAME from VISITORS order by NAME", true},
    {"select NAME from VISITORS order by NAME desc", true},
    {"select WNAME from VISITORS order by WNAME", true},
    {"select SCORE from VISITORS order by SCORE desc", true},
    {"select BORN, ID from VISITORS order by BORN, ID", true},
    {"select ID, BORN from VISITORS order by BORN desc, ID desc", true},
    {"select ID, NAME from VISITORS order by NAME", false},
    {"select NAME from VISITORS where SCORE > 5 order by NAME", false},
    {"select * from VISITORS order by NAME", false},
};

// A result's rows front to back with their numbers, back to front, and its count.
struct TKeyReadRows {
    Rows Forward;
    Rows Backward;
    int Count = 0;
    bool operator==(const TKeyReadRows&) const = default;
};

void PrintTo(const TKeyReadRows& Shown, std::ostream* Out) {
    for (const std::string& Row : Shown.Forward) *Out << "[" << Row << "] ";
    *Out << "count " << Shown.Count;
}

TKeyReadRows KeyReadRowsOf(const std::string& Text, bool Live) {
    auto Query = PreparedQuery("Hotel", Text, Live);
    Query->Open();
    TKeyReadRows Shown;
    for (Query->First(); !Query->Eof(); Query->Next())
        Shown.Forward.push_back(ShownRow(*Query, "null") + " #" + std::to_string(Query->RecNo()));
    for (Query->Last(); !Query->Bof(); Query->Prior())
        Shown.Backward.push_back(ShownRow(*Query, "null") + " #" + std::to_string(Query->RecNo()));
    Shown.Count = Query->RecordCount();
    Query->Close();
    return Shown;
}

TEST_F(IndexKeyReads, ShowWhatReadingEveryRecordShows) {
    for (const TKeyReadCase& Case : KeyReadCases)
        for (const bool Live : {true, false}) {
            const int64_t Made = SKNRecordsMadeFromIndexKeys();
            const TKeyReadRows FromKeys = KeyReadRowsOf(Case.Text, Live);
            ASSERT_GE(FromKeys.Forward.size(), 20u) << Case.Text;
            if (Live) {
                EXPECT_EQ(SKNRecordsMadeFromIndexKeys() > Made, Case.FromKeys) << Case.Text;
            }
            const TSetOff<SKNSetRecordsReadFromIndexKeys> Off;
            EXPECT_EQ(FromKeys, KeyReadRowsOf(Case.Text, Live))
                << Case.Text << (Live ? " live" : "");
        }
}

// A live result under a WHERE read in an index's order, counted first (which marks the rows it
// keeps), then read both ways: each step goes on from where the last one stood in the index.
const char* const MarkedViewTexts[] = {
    "select * from VISITORS where SCORE > 5 order by NAME",
    "select * from VISITORS where NAME <> 'Zoe' order by NAME desc",
    "select ID, WNAME from VISITORS where ID > 10 and BORN is not null order by WNAME",
    "select * from VISITORS where NOTE like 'note 1%' order by SCORE desc",
};

TKeyReadRows MarkedViewRowsOf(const std::string& Text) {
    auto Query = PreparedQuery("Hotel", Text, true);
    Query->Open();
    TKeyReadRows Shown;
    Shown.Count = Query->RecordCount();
    for (Query->First(); !Query->Eof(); Query->Next())
        Shown.Forward.push_back(ShownRow(*Query, "null") + " #" + std::to_string(Query->RecNo()));
    for (Query->Last(); !Query->Bof(); Query->Prior())
        Shown.Backward.push_back(ShownRow(*Query, "null") + " #" + std::to_string(Query->RecNo()));
    Query->Close();
    return Shown;
}

TEST_F(IndexKeyReads, AMarkedViewStepsOnFromWhereItStood) {
    for (const char* Text : MarkedViewTexts) {
        const int64_t Recalled = SKNBitmapStepsRecalled();
        const TKeyReadRows Quick = MarkedViewRowsOf(Text);
        EXPECT_GE(Quick.Forward.size(), 5u) << Text;
        EXPECT_GT(SKNBitmapStepsRecalled(), Recalled) << Text;
        const TSetOff<SKNSetBitmapStepsRecallPositions> Off;
        EXPECT_EQ(Quick, MarkedViewRowsOf(Text)) << Text;
    }
}

// The rows of VISITORS one reading of the whole table holds and another does not, both ways.
struct TVisitorChange {
    Rows Gone;
    Rows Come;
};

TVisitorChange VisitorsChanged(Rows Before, Rows After) {
    std::sort(Before.begin(), Before.end());
    std::sort(After.begin(), After.end());
    TVisitorChange Change;
    std::set_difference(Before.begin(), Before.end(), After.begin(), After.end(),
                        std::back_inserter(Change.Gone));
    std::set_difference(After.begin(), After.end(), Before.begin(), Before.end(),
                        std::back_inserter(Change.Come));
    return Change;
}

// The row with its name From (between commas) turned into To.
std::string Renamed(std::string Row, const std::string& From, const std::string& To) {
    const size_t At = Row.find("," + From + ",");
    return At == std::string::npos ? Row : Row.replace(At + 1, From.size(), To);
}

// Moves the result to its first row showing Name.
void MoveToVisitorNamed(TDataSet& Data, const std::string& Name) {
    Data.First();
    while (!Data.Eof() && Data.FieldByName("NAME")->AsString() != Name) Data.Next();
    ASSERT_FALSE(Data.Eof()) << Name;
}

TEST_F(IndexKeyReads, AnEditOrDeleteThroughARowMadeFromAKeyKeepsTheOtherColumns) {
    const std::string All = "select * from VISITORS";
    auto Query = PreparedQuery("Hotel", "select NAME from VISITORS order by NAME", true);
    Query->Open();
    ASSERT_TRUE(Query->CanModify());
    const int64_t Made = SKNRecordsMadeFromIndexKeys();
    MoveToVisitorNamed(*Query, "Ann");
    EXPECT_GT(SKNRecordsMadeFromIndexKeys(), Made);
    Rows Before = SQL->Select(All, "null");
    Query->Edit();
    Query->FieldByName("NAME")->SetAsString("Aaron");
    Query->Post();
    TVisitorChange Change = VisitorsChanged(Before, SQL->Select(All, "null"));
    ASSERT_EQ(Change.Gone.size(), 1u);
    EXPECT_EQ(Change.Come, Rows{Renamed(Change.Gone[0], "Ann", "Aaron")});
    EXPECT_EQ(Change.Gone[0].find(",null,"), std::string::npos) << Change.Gone[0];

    // Changed elsewhere in a column the result does not show: the edit goes on over the change.
    MoveToVisitorNamed(*Query, "Zoe");
    Run("update VISITORS set NOTE = 'changed' where NAME = 'Zoe'");
    Before = SQL->Select(All, "null");
    Query->Edit();
    Query->FieldByName("NAME")->SetAsString("Zoey");
    Query->Post();
    Change = VisitorsChanged(Before, SQL->Select(All, "null"));
    ASSERT_EQ(Change.Gone.size(), 1u);
    EXPECT_EQ(Change.Come, Rows{Renamed(Change.Gone[0], "Zoe", "Zoey")});
    EXPECT_NE(Change.Gone[0].find(",changed"), std::string::npos) << Change.Gone[0];

    // A delete takes the row away, and no other.
    MoveToVisitorNamed(*Query, "Zoe");
    Before = SQL->Select(All, "null");
    Query->Delete();
    Change = VisitorsChanged(Before, SQL->Select(All, "null"));
    ASSERT_EQ(Change.Gone.size(), 1u);
    EXPECT_TRUE(Change.Come.empty());
    EXPECT_NE(Change.Gone[0].find(",Zoe,"), std::string::npos) << Change.Gone[0];
    Query->Close();
}

}  // namespace
