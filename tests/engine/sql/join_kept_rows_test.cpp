// A join of two stored tables run again for a text that holds the one its last run searched for,
// narrowed to the rows that run kept, shows the rows a run over both whole tables shows: with
// Greek and Latin text in either case, nulls, keys longer than an index entry holds, and after
// rows are changed, added or deleted here or through another connection (the run then reads
// both tables whole again).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/join_operator.h"
#include "sql_test_support.h"

namespace {

const char* const Search =
    "select S.ID, S.ROOM, G.FIRSTNAME, G.LASTNAME from STAYS S inner join GUESTS G on "
    "G.CODE = S.CODE where (upper(S.CODE) like upper(:Text) or upper(G.FIRSTNAME) like "
    "upper(:Text) or upper(G.LASTNAME) like upper(:Text) or upper(S.ROOM) like upper(:Text)) "
    "and (S.CANCELLED = 'False') order by S.ID";

// A search typed on: each text, and a change made before it is searched for (none: nullptr).
struct TStep {
    const char* Text;
    const char* Change;
};

struct TTyping {
    const char* Name;
    std::vector<TStep> Steps;
};

// Sets for a scope whether a narrowed join tests the bytes kept, and whether it makes the rows
// that pass from them; both on at its end.
struct TKeptBytesSwitch {
    TKeptBytesSwitch(bool Tested, bool Made) {
        SKNJoinNarrowsFromKeptBytes = Tested;
        SKNJoinRowsFromKeptBytes = Made;
    }
    ~TKeptBytesSwitch() {
        SKNJoinNarrowsFromKeptBytes = true;
        SKNJoinRowsFromKeptBytes = true;
    }
    TKeptBytesSwitch(const TKeptBytesSwitch&) = delete;
    TKeptBytesSwitch& operator=(const TKeptBytesSwitch&) = delete;
};

class JoinKeptRows : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MultiUser = GetParam();
        TSQLFileTest::SetUp();
        Run("create table GUESTS (CODE widestring(120), FIRSTNAME widestring(30), LASTNAME "
            "widestring(30), primary key (CODE))");
        Run("create table STAYS (ID integer, CODE widestring(120), ROOM widestring(6), CANCELLED "
            "widestring(5), primary key (ID))");
        Fill();
    }
    // The guests and their stays as at the start, whatever was changed since.
    void Fill() {
        Run("delete from STAYS");
        Run("delete from GUESTS");
        static const char* const Firsts[] = {"'Αντώνης'", "'anna'", "NULL", "'ΕΛΈΝΗ'", "'Bob'"};
        static const char* const Lasts[] = {"'Αντωνίου'", "'Smith'",    "'παπαδοπούλου'", "NULL",
                                            "'ΑΝΤΩΝΊΟΥ'", "'Ωρολογάς'", "'ANTONIOU'"};
        Run("start transaction");
        for (int i = 1; i <= 90; ++i) {
            // Codes past what an index entry holds, alike in their first 100 characters.
            std::string Code = "G" + std::to_string(i);
            if (i % 9 == 0) {
                Code.clear();
                for (int c = 0; c < 100; ++c) Code += "Κ";
                Code += std::to_string(i);
            }
            Run("insert into GUESTS values ('" + Code + "', " + Firsts[i % 5] + ", " +
                Lasts[i % 7] + ")");
            for (int Stay = 0; Stay < 2; ++Stay) {
                const int ID = i * 10 + Stay;
                Run("insert into STAYS values (" + std::to_string(ID) + ", '" + Code + "', " +
                    (ID % 13 == 0 ? std::string("NULL")
                                  : "'" + std::to_string(100 + ID % 37) + "'") +
                    ", '" + (ID % 11 == 0 ? "True" : "False") + "')");
            }
        }
        Run("commit");
    }

    // How a run was made: narrowed to the rows the last one kept, their kept bytes tested, and
    // the rows that pass made from those bytes.
    struct TRun {
        bool Narrowed = false;
        bool FromBytes = false;
        bool RowsFromBytes = false;
    };
    // The rows of Text through Kept, typed on from Searched the way the invoice transfer types
    // (Flag bound to :Flag where the statement reads it), and how the run was made.
    Rows Typed(TSKNQuery& Kept, const std::string& Searched, const std::string& Text, TRun& Made,
               const char* Flag = nullptr) {
        TSKNViewRecords Last = Kept.TakeKeptViewRecords();
        if (!Searched.empty() && Text.find(Searched) != std::string::npos)
            Kept.NarrowNextOpen(std::move(Last));
        Kept.SetKeepsViewRecords(true);
        Kept.Close();
        Kept.ParamByName("Text")->SetAsString("%" + Text + "%");
        if (Flag) Kept.ParamByName("Flag")->SetAsString(Flag);
        const int64_t Before[3] = {SKNJoinNarrowedToKeptRowsRuns, SKNJoinNarrowedFromKeptBytesRuns,
                                   SKNJoinRowsFromKeptBytesRuns};
        Kept.Open();
        Made.Narrowed = SKNJoinNarrowedToKeptRowsRuns > Before[0];
        Made.FromBytes = SKNJoinNarrowedFromKeptBytesRuns > Before[1];
        Made.RowsFromBytes = SKNJoinRowsFromKeptBytesRuns > Before[2];
        return ShownRows(Kept, "null", 100000);
    }

    // The rows of Text read from both whole tables (a query of its own is narrowed to nothing).
    Rows Whole(const std::string& Text, const std::string& Statement = Search,
               const char* Flag = nullptr) {
        auto Fresh = PreparedQuery("Hotel", Statement);
        Fresh->ParamByName("Text")->SetAsString("%" + Text + "%");
        if (Flag) Fresh->ParamByName("Flag")->SetAsString(Flag);
        Fresh->Open();
        return ShownRows(*Fresh, "null", 100000);
    }
};

TEST_P(JoinKeptRows, ANarrowerSearchShowsWhatBothWholeTablesGive) {
    const TTyping Typings[] = {
        {"Greek name", {{"α", nullptr}, {"αν", nullptr}, {"αντ", nullptr}, {"ΑΝΤΩ", nullptr}}},
        {"Latin and rooms", {{"1", nullptr}, {"11", nullptr}, {"112", nullptr}}},
        {"long codes", {{"Κ", nullptr}, {"ΚΚΚ", nullptr}, {"ΚΚΚΚ", nullptr}, {"Κ18", nullptr}}},
        {"a guest renamed",
         {{"σ", nullptr},
          {"ση", "update GUESTS set LASTNAME = 'Σημίτης' where CODE = 'G3'"},
          {"σημ", nullptr}}},
        {"stays deleted and added",
         {{"ο", nullptr},
          {"ου", "delete from STAYS where ID between 100 and 300"},
          {"ουλ", "insert into STAYS values (5000, 'G2', '901', 'False')"},
          {"ουλο", nullptr}}},
        {"a stay cancelled",
         {{"a", nullptr},
          {"an", "update STAYS set CANCELLED = 'True' where ID = 420"},
          {"ann", nullptr}}},
        {"a wider text", {{"ΑΝΤ", nullptr}, {"Α", nullptr}, {"Ας", nullptr}}},
    };
    // Three ways: rows made from the kept bytes, rows that pass them read, every row kept read.
    for (const int Way : {0, 1, 2})
        for (const TTyping& Typing : Typings) {
            SCOPED_TRACE(Typing.Name);
            SCOPED_TRACE(Way == 0   ? "rows from the kept bytes"
                         : Way == 1 ? "kept bytes tested"
                                    : "read again");
            const TKeptBytesSwitch Switch(Way < 2, Way == 0);
            if (&Typing == &Typings[0]) Fill();
            auto Kept = PreparedQuery("Hotel", Search);
            std::string Searched;
            int Narrowings = 0;
            for (const TStep& Step : Typing.Steps) {
                SCOPED_TRACE(Step.Text);
                if (Step.Change) ChangeElsewhere(Step.Change);
                TRun Made;
                const Rows Shown = Typed(*Kept, Searched, Step.Text, Made);
                const bool Narrowed = Made.Narrowed;
                EXPECT_EQ(Shown, Whole(Step.Text));
                EXPECT_EQ(Made.FromBytes, Narrowed && Way < 2);
                EXPECT_EQ(Made.RowsFromBytes, Narrowed && Way == 0);
                // Only a text holding the last one, over tables unchanged since, is narrowed (where
                // the statement was kept from the last run).
                const bool Narrows = !Searched.empty() &&
                                     std::string(Step.Text).find(Searched) != std::string::npos &&
                                     !Step.Change;
                if (!Narrows) {
                    EXPECT_FALSE(Narrowed);
                }
                Narrowings += Narrowed ? 1 : 0;
                Searched = Step.Text;
            }
            Kept->Close();
            // Each typing but the wider one's narrows a search at least once, where one connection
            // holds the file (a shared file's tables are opened anew for each run, and a run is
            // never narrowed to the records of another opening).
            if (!MultiUser && std::string(Typing.Name) != "a wider text") {
                EXPECT_GT(Narrowings, 0);
            }
        }
}

// With the switch off every run reads both tables, and shows the same rows.
TEST_P(JoinKeptRows, TheSwitchOffReadsBothTablesEveryRun) {
    const TSwitchedOff Off(SKNJoinNarrowsToKeptRows);
    auto Kept = PreparedQuery("Hotel", Search);
    std::string Searched;
    for (const char* Text : {"α", "αν", "αντ"}) {
        TRun Made;
        const Rows Shown = Typed(*Kept, Searched, Text, Made);
        EXPECT_FALSE(Made.Narrowed);
        EXPECT_FALSE(Shown.empty());
        EXPECT_EQ(Shown, Whole(Text));
        Searched = Text;
    }
}

// A table's own filter that reads a parameter may turn down a kept row on the next run: the
// rows whose kept bytes pass are read and tested again, never made from the bytes alone.
TEST_P(JoinKeptRows, ATableFilterReadingAParameterHasTheRowsThatPassRead) {
    std::string Statement = Search;
    Statement.replace(Statement.find("'False'"), 7, ":Flag");
    auto Kept = PreparedQuery("Hotel", Statement);
    std::string Searched;
    int Narrowings = 0;
    for (const char* Text : {"α", "αν", "αντ"}) {
        SCOPED_TRACE(Text);
        TRun Made;
        const Rows Shown = Typed(*Kept, Searched, Text, Made, "False");
        EXPECT_EQ(Shown, Whole(Text, Statement, "False"));
        EXPECT_FALSE(Shown.empty());
        EXPECT_FALSE(Made.RowsFromBytes);
        EXPECT_EQ(Made.FromBytes, Made.Narrowed);
        Narrowings += Made.Narrowed ? 1 : 0;
        Searched = Text;
    }
    if (!MultiUser) {
        EXPECT_GT(Narrowings, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(OneUserAndShared, JoinKeptRows, ::testing::Bool());

}  // namespace
