// A result that is not live, copied as it is read (only its first rows at the open, the others
// as they are asked), shows what the same result copied whole at its open shows: the rows as
// they stood at the open in the same order, ascending and descending, under a filter or none,
// its count, a row found by its number, its rows read to the end and back, whatever this
// connection, another connection of the process or an edit through a live result changes in its
// table after the open (rows posted, deleted, a transaction rolled back, a column added, the table
// dropped). Where the file is shared with other processes the result is copied whole at its open.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/relational_operator.h"
#include "platform/db/fields.h"
#include "sql_test_support.h"

namespace {

// T holds 700 rows (the first rows copied at an open are far fewer): K is indexed and holds no
// value twice (rows of equal keys may come in either order, read through the index backwards or
// sorted), NAME is null on some rows.
class ResultRowsAsReadTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MultiUser = GetParam();
        TSQLFileTest::SetUp();
        Run("create table T (ID integer, K integer, NAME varchar(20), AMOUNT float, "
            "primary key (ID))");
        Run("create index BYK on T (K)");
        Run("start transaction");
        for (int ID = 1; ID <= 700; ++ID) {
            const std::string Name = ID % 13 == 0 ? "null" : "'N" + std::to_string(ID % 97) + "'";
            Run("insert into T values (" + std::to_string(ID) + ", " +
                std::to_string(ID * 37 % 701) + ", " + Name + ", " + std::to_string(ID % 11) +
                ".5)");
        }
        Run("commit");
        // Kept to start each reader from the same file.
        TearDown();
        std::filesystem::copy_file(Dir.File("hotel.skn"), Dir.File("made.skn"));
        Reopen();
    }

    void Reopen() {
        Database.Open();
        SQL = std::make_unique<TSQLRunner>("Hotel");
    }

    // The file as SetUp made it.
    void Fresh() {
        TearDown();
        std::filesystem::copy_file(Dir.File("made.skn"), Dir.File("hotel.skn"),
                                   std::filesystem::copy_options::overwrite_existing);
        Reopen();
    }

    // What a reader sees of Text: its first Before rows, read before Change runs (after its
    // count, with CountFirst), then the rest of its rows, its count, and its rows from the last
    // back to the first.
    Rows Seen(const std::string& Text, const std::function<void()>& BeforeOpen,
              const std::function<void()>& Change, int Before, bool CountFirst) {
        if (BeforeOpen) BeforeOpen();
        auto Query = PreparedQuery("Hotel", Text);
        Query->Open();
        Rows Shown;
        if (CountFirst) Shown.push_back("count " + std::to_string(Query->RecordCount()));
        Query->First();
        for (int i = 0; i < Before && !Query->Eof(); ++i, Query->Next())
            Shown.push_back(std::to_string(Query->RecNo()) + ": " + ShownRow(*Query, "null"));
        // A grid's jump to a row by its number, and back.
        if (Before == 30) {
            Query->SetRecNo(150);
            Shown.push_back("jumped " + std::to_string(Query->RecNo()) + ": " +
                            ShownRow(*Query, "null"));
            Query->SetRecNo(Before + 1);
        }
        if (Change) Change();
        for (; !Query->Eof(); Query->Next())
            Shown.push_back(std::to_string(Query->RecNo()) + ": " + ShownRow(*Query, "null"));
        Shown.push_back("count " + std::to_string(Query->RecordCount()));
        for (Query->Last(); !Query->Bof(); Query->Prior())
            Shown.push_back("back " + ShownRow(*Query, "null"));
        Query->Close();
        return Shown;
    }

    // Runs Text on another connection of this process to the file.
    void RunOnOther(const std::string& Text) {
        TOtherConnection Other(Dir.File("hotel.skn"), MultiUser);
        EXPECT_EQ(Other.SQL.ExecCode(Text), 0) << Text;
    }
};

const char* const Texts[] = {
    "select ID, K, NAME from T order by K",
    "select ID, K, NAME from T order by K desc",
    "select * from T where K >= 40 and NAME is not null order by K desc",
    "select ID, NAME as N from T where AMOUNT < 6 order by ID",
    "select ID, AMOUNT from T",
    // Fewer rows than an open copies: all copied at once.
    "select ID, K from T where K < 30 order by K",
};

TEST_P(ResultRowsAsReadTest, ShowsWhatTheCopyMadeWholeAtTheOpenShows) {
    struct TChange {
        const char* Name;
        std::function<void()> Run;
        // What runs before the result opens.
        std::function<void()> BeforeOpen = nullptr;
    };
    const std::vector<TChange> Changes = {
        {"nothing", nullptr},
        {"a transaction begun before the open rolled back", [&] { Run("rollback"); },
         [&] {
             Run("start transaction");
             Run("update T set NAME = 'undone', K = 800 + ID where ID > 100");
             Run("delete from T where ID < 50");
         }},
        {"rows changed here",
         [&] {
             Run("update T set NAME = 'changed', K = 500 - K where ID < 300");
             Run("delete from T where ID > 600");
             Run("insert into T values (2000, 0, 'first', 1.5)");
         }},
        {"rows changed on another connection",
         [&] {
             RunOnOther("update T set K = -1, NAME = 'other' where ID between 100 and 400");
             RunOnOther("delete from T where K < 30");
         }},
        {"rows edited through a live result",
         [&] {
             auto Live = PreparedQuery("Hotel", "select * from T order by K", true);
             Live->Open();
             for (int i = 0; i < 5; ++i) {
                 Live->Edit();
                 Live->FieldByName("K")->SetAsInteger(900 + i);
                 Live->FieldByName("NAME")->SetAsString("edited");
                 Live->Post();
                 Live->First();
             }
             Live->Delete();
             Live->Close();
         }},
        {"a transaction rolled back",
         [&] {
             Run("start transaction");
             Run("update T set NAME = 'undone', K = 1 where ID > 100");
             Run("delete from T where ID < 50");
             Run("rollback");
         }},
        {"a column added", [&] { Run("alter table T add (EXTRA integer)"); }},
        {"the table dropped", [&] { Run("drop table T"); }},
    };
    // The rows read before the change (some counted first), the first copied only.
    const std::pair<int, bool> Reads[] = {{0, true}, {30, false}, {200, false}};
    for (const char* Text : Texts)
        for (const TChange& Change : Changes)
            for (const auto& [Before, CountFirst] : Reads) {
                const std::string Case = std::string(Text) + ", " + Change.Name + " after " +
                                         std::to_string(Before) + " rows" +
                                         (CountFirst ? ", counted first" : "");
                // Each reader starts from the same table.
                Fresh();
                const int64_t Runs = SKNResultRowsAsReadRuns.load();
                const Rows AsRead = Seen(Text, Change.BeforeOpen, Change.Run, Before, CountFirst);
                // Only a file no other process can change is copied as it is read, and only a
                // result of more rows than an open copies.
                const bool Many = std::string(Text).find("K < 30") == std::string::npos;
                EXPECT_EQ(SKNResultRowsAsReadRuns.load() > Runs, !MultiUser && Many) << Case;
                Fresh();
                Rows Whole;
                {
                    const TSetOff<SKNSetResultRowsAsRead> Plain;
                    Whole = Seen(Text, Change.BeforeOpen, Change.Run, Before, CountFirst);
                }
                EXPECT_EQ(AsRead, Whole) << Case;
                ASSERT_GT(Whole.size(), 3u) << Case;
            }
}

// A result copied as it is read copies the rest of its rows once its table changes, and only
// then: a reader of the first rows alone copies no more, and sees what the whole copy shows.
TEST_P(ResultRowsAsReadTest, CopiesTheRestOnlyWhenItsTableChanges) {
    const std::string Text = "select ID, K, NAME from T order by K desc";
    auto Query = PreparedQuery("Hotel", Text);
    for (const bool Changed : {false, true}) {
        const int64_t Finished = SKNResultRowsAsReadFinished.load();
        Query->Open();
        Rows First;
        for (int i = 0; i < 40 && !Query->Eof(); ++i, Query->Next())
            First.push_back(ShownRow(*Query, "null"));
        if (Changed) Run("update T set K = 0");
        // A shared file's results are copied whole at the open: there is nothing left.
        EXPECT_EQ(SKNResultRowsAsReadFinished.load() > Finished, Changed && !MultiUser);
        Query->Close();
        const TSetOff<SKNSetResultRowsAsRead> Plain;
        auto Whole = PreparedQuery("Hotel", Text);
        Whole->Open();
        if (!Changed) {
            EXPECT_EQ(First, ShownRows(*Whole, "null", 40));
        }
    }
}

// What a reader asks of a result right after its open (a filter of its own, a search, the last
// row, a row by its number, a lookup) shows what it shows of the whole copy, the rows it reads
// afterwards too.
TEST_P(ResultRowsAsReadTest, AReaderOfTheFirstRowsAsksWhatItAsksOfTheWholeCopy) {
    struct TAsk {
        const char* Name;
        std::function<Rows(TSKNQuery&)> Run;
    };
    auto Row = [](TSKNQuery& Query) {
        return std::to_string(Query.RecNo()) + ": " + ShownRow(Query, "null");
    };
    const std::vector<TAsk> Asks = {
        {"its own filter",
         [&](TSKNQuery& Query) {
             Query.SetFilter("ID > 650 or ID < 3");
             Query.SetFiltered(true);
             Rows Shown = ShownRows(Query, "null");
             Shown.push_back("count " + std::to_string(Query.RecordCount()));
             Query.SetFiltered(false);
             return Shown;
         }},
        {"a search",
         [&](TSKNQuery& Query) {
             Rows Shown;
             for (const int ID : {690, 5, 333, 9999}) {
                 const bool Found = Query.Locate("ID", Variant(ID), {});
                 Shown.push_back(Found ? Row(Query) : std::string("none"));
             }
             return Shown;
         }},
        {"a lookup",
         [&](TSKNQuery& Query) {
             return Rows{Query.Lookup("ID", Variant(699), "ID").IsNull() ? "none" : "found",
                         Row(Query)};
         }},
        {"the last row",
         [&](TSKNQuery& Query) {
             Rows Shown;
             Query.Last();
             for (int i = 0; i < 5 && !Query.Bof(); ++i, Query.Prior()) Shown.push_back(Row(Query));
             return Shown;
         }},
        {"rows by their numbers",
         [&](TSKNQuery& Query) {
             Rows Shown;
             for (const int RecNo : {65, 3, 400, 64, 700, 1}) {
                 Query.SetRecNo(RecNo);
                 Shown.push_back(Row(Query));
             }
             return Shown;
         }},
    };
    for (const char* Text : Texts)
        for (const TAsk& Ask : Asks) {
            std::vector<Rows> Shown;
            for (const bool AsRead : {true, false}) {
                std::unique_ptr<TSetOff<SKNSetResultRowsAsRead>> Plain;
                if (!AsRead) Plain = std::make_unique<TSetOff<SKNSetResultRowsAsRead>>();
                auto Query = PreparedQuery("Hotel", Text);
                Query->Open();
                Rows Seen = Ask.Run(*Query);
                for (Query->First(); !Query->Eof(); Query->Next()) Seen.push_back(Row(*Query));
                Shown.push_back(Seen);
            }
            EXPECT_EQ(Shown[0], Shown[1]) << Text << ", " << Ask.Name;
        }
}

INSTANTIATE_TEST_SUITE_P(Users, ResultRowsAsReadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "Shared" : "Single");
                         });

}  // namespace
