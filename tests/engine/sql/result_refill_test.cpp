// A kept query's result table is emptied and filled again on each run instead of being deleted
// and made anew: every run shows exactly what the plain way (a new table each run) shows, its
// rows, count, fields, record numbers, bookmarks and both directions, also when a run finds
// fewer rows than the run before it, and whatever a reader of the last result left set.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/relational_operator.h"
#include "engine/storage/core/cursor.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"
#include "sql_test_support.h"

namespace {

class ResultRefillTest : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        MakeStays();
    }

    void MakeStays() {
        Run("create table STAYS (ID integer, GRP integer, NAME varchar(20), NOTE memo, "
            "PHOTO blob, AMOUNT float, primary key (ID))");
        Run("create index BYGRP on STAYS (GRP)");
        // Group 1: four rows; group 2: one row; group 3: two rows; no group 4. Nulls in every
        // column but the key, long and empty texts.
        Run("insert into STAYS values "
            "(1, 1, 'Aspen', 'first note', null, 1.5), "
            "(2, 1, null, null, null, null), "
            "(3, 1, 'Cedar', '" +
            std::string(3000, 'x') +
            "', null, -2.25), "
            "(4, 1, 'Aspen', '', null, 0), "
            "(5, 2, 'Elm', 'fifth', null, 7), "
            "(6, 3, 'Fir', null, null, 8), "
            "(7, 3, 'Aspen', 'seventh', null, 9)");
        // Binary values differing in length and content.
        Run("update STAYS set PHOTO = NOTE where ID in (1, 3, 7)");
    }

    std::unique_ptr<TSKNQuery> Prepared(const std::string& Text) {
        return PreparedQuery("Hotel", Text);
    }

    // One run of the query with the parameter, as a reader sees it: count, field names and
    // types, each row with its record number forward, the rows backward, and the row a
    // bookmark of the second row finds again after moving away. The result table's name goes
    // to TableName.
    static Rows Portrait(TSKNQuery& Query, int Group, std::string& TableName) {
        Query.Params()[0]->SetAsInteger(Group);
        Query.Open();
        Rows Shown;
        TableName = Query.Handle() ? Query.Handle()->TableName() : std::string();
        Shown.push_back("count " + std::to_string(Query.RecordCount()));
        Shown.push_back(ShownFields(Query));
        AddRowsBothWays(Query, Shown);
        if (Query.RecordCount() >= 2) {
            Query.First();
            Query.Next();
            const TBookmark Second = Query.GetBookmark();
            Query.Last();
            Query.GotoBookmark(Second);
            Shown.push_back("bookmark " + ShownRow(Query, "null"));
        }
        Query.Close();
        return Shown;
    }

    // The portraits of running Text with each group in turn, the refill on or off; Kept
    // tells whether every run after the first read the first run's result table.
    std::vector<Rows> Runs(const std::string& Text, const std::vector<int>& Groups, bool Refill,
                           bool& Kept) {
        std::unique_ptr<TPlainResultTables> Plain;
        if (!Refill) Plain = std::make_unique<TPlainResultTables>();
        auto Query = Prepared(Text);
        std::vector<Rows> Result;
        std::string First, Name;
        Kept = true;
        for (size_t i = 0; i < Groups.size(); ++i) {
            Result.push_back(Portrait(*Query, Groups[i], Name));
            if (i == 0) First = Name;
            Kept = Kept && Name == First;
        }
        return Result;
    }
};

// The same runs give the same results with the refill and the plain way, and the refill keeps
// one result table for the statement's life where the plain way makes one per run.
TEST_F(ResultRefillTest, RefilledResultsShowWhatNewTablesShow) {
    // Many rows, then one, none, many again, fewer than before, one.
    const std::vector<int> Groups = {1, 2, 4, 1, 3, 2, 1};
    const std::vector<std::string> Texts = {
        "select * from STAYS where GRP = :G",
        "select NAME, NOTE, PHOTO from STAYS where GRP = :G",
        "select NAME as N, ID, AMOUNT as A from STAYS where GRP = :G",
        "select ID from STAYS where ID = :G",
        "select distinct NAME from STAYS where GRP <= :G",
        "select NAME, ID from STAYS where GRP >= :G",
    };
    for (const std::string& Text : Texts) {
        bool RefillKept = false, PlainKept = true;
        const std::vector<Rows> Refilled = Runs(Text, Groups, true, RefillKept);
        const std::vector<Rows> Plain = Runs(Text, Groups, false, PlainKept);
        EXPECT_EQ(Refilled, Plain) << Text;
        EXPECT_TRUE(RefillKept) << Text << ": the result table is filled again";
        EXPECT_FALSE(PlainKept) << Text << ": the plain way makes a table per run";
    }
    // What the runs show, spelled out for one statement.
    bool Kept = false;
    const std::vector<Rows> Shown =
        Runs("select ID, NAME from STAYS where GRP = :G", {1, 2, 4, 3}, true, Kept);
    ASSERT_EQ(Shown.size(), 4u);
    EXPECT_EQ(Shown[0][0], "count 4");
    EXPECT_EQ(Rows(Shown[0].begin() + 2, Shown[0].begin() + 6),
              (Rows{"1: 1,Aspen", "2: 2,null", "3: 3,Cedar", "4: 4,Aspen"}));
    EXPECT_EQ(Shown[1], (Rows{"count 1", Shown[0][1], "1: 5,Elm", "back 5,Elm"}));
    EXPECT_EQ(Shown[2], (Rows{"count 0", Shown[0][1]}));
    EXPECT_EQ(Shown[3], (Rows{"count 2", Shown[0][1], "1: 6,Fir", "2: 7,Aspen", "back 7,Aspen",
                              "back 6,Fir", "bookmark 7,Aspen"}));
}

// Ordered results keep their table and its sort index: the index is emptied with the rows and
// kept up by the next fill, and every run shows the order the plain way shows, with ties, nulls
// and descending entries, a sort on a column not shown and TOP.
TEST_F(ResultRefillTest, OrderedResultsRefillTheirTableInTheOrderNewTablesShow) {
    const std::vector<int> Groups = {1, 2, 4, 1, 3, 2, 1, 0};
    // Each statement, and whether its result table serves every run (a column sorted by but
    // not shown is stored unseen, and such a table is made anew; a TOP statement is built
    // anew each run).
    const std::vector<std::pair<std::string, bool>> Texts = {
        {"select ID, NAME from STAYS where GRP >= :G order by NAME desc, ID", true},
        {"select NAME, AMOUNT from STAYS where GRP <= :G order by AMOUNT desc", true},
        {"select NAME, GRP from STAYS where GRP >= :G order by GRP desc", true},
        {"select ID, NAME as N from STAYS where GRP = :G order by N, ID desc", true},
        {"select NAME from STAYS where GRP >= :G order by ID desc", false},
        {"select * from STAYS where GRP <= :G order by NAME, AMOUNT", true},
        {"select top 2 ID, NAME from STAYS where GRP >= :G order by NAME, ID desc", false},
    };
    // Copied whole: a copy made as it is read takes its order from the stored table's index.
    const TSetOff<SKNSetResultRowsAsRead> Whole;
    for (const auto& [Text, KeepsTable] : Texts) {
        bool RefillKept = false, PlainKept = true;
        const std::vector<Rows> Refilled = Runs(Text, Groups, true, RefillKept);
        const std::vector<Rows> Plain = Runs(Text, Groups, false, PlainKept);
        EXPECT_EQ(Refilled, Plain) << Text;
        EXPECT_EQ(RefillKept, KeepsTable) << Text << ": the result table is filled again";
        EXPECT_FALSE(PlainKept) << Text << ": the plain way makes a table per run";
    }
    // What the runs show, spelled out for one statement: ties in NAME in ID order.
    bool Kept = false;
    const std::vector<Rows> Shown =
        Runs("select ID, NAME from STAYS where GRP >= :G order by NAME desc, ID", {3, 1, 4, 2},
             true, Kept);
    ASSERT_EQ(Shown.size(), 4u);
    EXPECT_EQ(Rows(Shown[0].begin() + 2, Shown[0].begin() + 4), (Rows{"1: 6,Fir", "2: 7,Aspen"}));
    EXPECT_EQ(Rows(Shown[1].begin() + 2, Shown[1].begin() + 9),
              (Rows{"1: 6,Fir", "2: 5,Elm", "3: 3,Cedar", "4: 1,Aspen", "5: 4,Aspen", "6: 7,Aspen",
                    "7: 2,null"}));
    EXPECT_EQ(Shown[2], (Rows{"count 0", Shown[0][1]}));
    EXPECT_EQ(Shown[3][0], "count 3");
}

// A reader's filter, a change of definitions between runs and rows changed through another
// connection leave ordered runs showing what the plain way shows.
class ResultRefillSharedTest : public ResultRefillTest {
protected:
    ResultRefillSharedTest() { MultiUser = true; }
};

TEST_F(ResultRefillSharedTest, OrderedRunsAfterFiltersAndDefinitionChangesShowTheSameEitherWay) {
    const std::string Text = "select * from STAYS where GRP <= :G order by NAME desc, ID desc";
    std::vector<std::vector<Rows>> Shown;
    for (const bool Refill : {true, false}) {
        std::unique_ptr<TPlainResultTables> Plain;
        if (!Refill) Plain = std::make_unique<TPlainResultTables>();
        auto Query = Prepared(Text);
        std::vector<Rows> Seen;
        std::string Name;
        Seen.push_back(Portrait(*Query, 3, Name));
        Query->SetFilter("ID > 2");
        Query->SetFiltered(true);
        Seen.push_back(Portrait(*Query, 1, Name));
        Query->SetFiltered(false);
        for (const int Group : {3, 2}) Seen.push_back(Portrait(*Query, Group, Name));
        Run("alter table STAYS add (ROOM integer)");
        Run("update STAYS set ROOM = 10 * ID");
        for (const int Group : {1, 3}) Seen.push_back(Portrait(*Query, Group, Name));
        Run("create index BYNAME on STAYS (NAME desc)");
        Run("alter table STAYS drop AMOUNT");
        {
            TOtherConnection Other(Dir.File("hotel.skn"));
            EXPECT_EQ(Other.SQL.ExecCode("insert into STAYS (ID, GRP, NAME) values (9, 1, 'Fir')"),
                      0);
            EXPECT_EQ(Other.SQL.ExecCode("update STAYS set NAME = 'Aspen' where ID = 5"), 0);
        }
        for (const int Group : {3, 1, 0}) Seen.push_back(Portrait(*Query, Group, Name));
        Query.reset();
        // The table as SetUp left it, for the other way's runs.
        Run("drop table STAYS");
        MakeStays();
        Shown.push_back(Seen);
    }
    EXPECT_EQ(Shown[0], Shown[1]);
    // The columns the last changes left show in the last runs.
    EXPECT_EQ(Shown[0].back()[1].find("AMOUNT"), std::string::npos);
    EXPECT_NE(Shown[0].back()[1].find("ROOM"), std::string::npos);
}

// Runs inside a transaction, and after it is rolled back or committed, show the same either
// way, also where the result keeps an index of its own (DISTINCT).
TEST_F(ResultRefillTest, RunsInsideAndAfterATransactionShowTheSameEitherWay) {
    const std::vector<std::string> Texts = {"select distinct NAME from STAYS where GRP <= :G",
                                            "select ID, NOTE from STAYS where GRP = :G"};
    for (const std::string& Text : Texts) {
        std::vector<std::vector<Rows>> Shown;
        for (const bool Refill : {true, false}) {
            std::unique_ptr<TPlainResultTables> Plain;
            if (!Refill) Plain = std::make_unique<TPlainResultTables>();
            auto Query = Prepared(Text);
            std::vector<Rows> Runs;
            std::string Name;
            Runs.push_back(Portrait(*Query, 3, Name));
            Database.StartTransaction();
            Run("insert into STAYS values (8, 2, 'Gum', 'eighth', null, 1)");
            for (const int Group : {1, 2, 3, 2}) Runs.push_back(Portrait(*Query, Group, Name));
            Database.Rollback();
            for (const int Group : {2, 3}) Runs.push_back(Portrait(*Query, Group, Name));
            Database.StartTransaction();
            Run("delete from STAYS where ID = 7");
            for (const int Group : {3, 1}) Runs.push_back(Portrait(*Query, Group, Name));
            Database.Commit(false);
            for (const int Group : {3, 2}) Runs.push_back(Portrait(*Query, Group, Name));
            Run("insert into STAYS values (7, 3, 'Aspen', 'seventh', null, 9)");
            Shown.push_back(Runs);
        }
        EXPECT_EQ(Shown[0], Shown[1]) << Text;
        // Group 2 in the transaction: Elm and the row inserted there.
        EXPECT_EQ(Shown[0][2][0],
                  Text.find("distinct") != std::string::npos ? "count 5" : "count 2")
            << Text;
    }
}

// A filter the reader sets stays its own: runs with it on show the rows it keeps of each run's
// rows, and once it is off a run shows every row of its value, as the plain way shows them.
TEST_F(ResultRefillTest, AFilterTheReaderSetsShowsTheSameRowsEitherWay) {
    for (const bool Refill : {true, false}) {
        std::unique_ptr<TPlainResultTables> Plain;
        if (!Refill) Plain = std::make_unique<TPlainResultTables>();
        auto Query = Prepared("select ID, NAME from STAYS where GRP = :G");
        std::string Name;
        Query->SetFilter("ID < 3");
        Query->SetFiltered(true);
        const Rows First = Portrait(*Query, 1, Name);
        EXPECT_EQ(Rows(First.begin() + 2, First.begin() + 4), (Rows{"1: 1,Aspen", "2: 2,null"}))
            << Refill;
        EXPECT_EQ(Portrait(*Query, 3, Name).size(), 2u) << Refill << ": no row of group 3";
        Query->SetFiltered(false);
        const Rows Whole = Portrait(*Query, 3, Name);
        EXPECT_EQ(Rows(Whole.begin() + 2, Whole.begin() + 4), (Rows{"1: 6,Fir", "2: 7,Aspen"}))
            << Refill;
        EXPECT_EQ(Portrait(*Query, 1, Name)[0], "count 4") << Refill;
    }
}

// The rows of the last run are a copy: rows changed between two runs show in the next run, and
// a result open while the table changes keeps showing the rows it read.
TEST_F(ResultRefillTest, EachRunCopiesTheRowsAsTheyAreThen) {
    auto Query = Prepared("select ID, NAME from STAYS where GRP = :G");
    std::string Name;
    EXPECT_EQ(Portrait(*Query, 3, Name)[0], "count 2");
    Query->Params()[0]->SetAsInteger(3);
    Query->Open();
    Run("delete from STAYS where ID = 6");
    EXPECT_EQ(ShownRows(*Query), (Rows{"6,Fir", "7,Aspen"}));
    Query->Close();
    const Rows After = Portrait(*Query, 3, Name);
    EXPECT_EQ(After[0], "count 1");
    EXPECT_EQ(After[2], "1: 7,Aspen");
}

}  // namespace

namespace {

// A fill that leaves out the move to the result's last row, where the projection put after it
// moves to the first row anyway, shows what the fill that moves there shows: each run's rows,
// count, record numbers, both directions and bookmarks, refilled and made anew, with sorts,
// DISTINCT, TOP, aliases, columns in another order, computed columns, no rows and one.
TEST_F(ResultRefillTest, AFillLeftOnItsFirstRowShowsWhatAFillMovedToItsLastRowShows) {
    const std::vector<int> Groups = {1, 2, 4, 3, 1, 0};
    const std::vector<std::string> Texts = {
        "select ID, NAME from STAYS where ID = :G",
        "select NAME, ID from STAYS where GRP = :G",
        "select * from STAYS where GRP <= :G",
        "select NAME as N, AMOUNT * 2 as A2, ID from STAYS where GRP >= :G",
        "select distinct NAME from STAYS where GRP <= :G",
        "select ID, NAME from STAYS where GRP >= :G order by NAME desc, ID",
        "select top 2 ID, NAME from STAYS where GRP >= :G",
        "select GRP, count(*) as C, sum(AMOUNT) as S from STAYS where GRP <= :G group by GRP",
    };
    for (const std::string& Text : Texts)
        for (const bool Refill : {true, false}) {
            SCOPED_TRACE(Text + (Refill ? " / refilled" : " / made anew"));
            bool Kept = false;
            const std::vector<Rows> Skipped = Runs(Text, Groups, Refill, Kept);
            std::vector<Rows> Moved;
            {
                const TSetOff<SKNSetResultLastRowSkipped> Off;
                Moved = Runs(Text, Groups, Refill, Kept);
            }
            EXPECT_EQ(Skipped, Moved);
        }
}

}  // namespace

namespace {

// The projection a refilled result keeps: a run whose projection asks for the result table's
// fields as they are stored goes to its first row without applying that projection again, and
// shows what applying it again shows: names, aliases (the field's own name, another case of
// it, another name), repeated columns, a star, no row and one, and after a reader read a
// result at its last row, set a filter or read the fields by name between runs.
TEST_F(ResultRefillTest, ARefillThatKeepsItsProjectionShowsWhatApplyingItAgainShows) {
    const std::vector<int> Groups = {1, 2, 4, 3, 1, 0, 2};
    const std::vector<std::string> Texts = {
        "select ID, NAME from STAYS where ID = :G",
        "select NAME as NAME, ID from STAYS where GRP = :G",
        "select NAME as name, ID as Id from STAYS where GRP = :G",
        "select NAME as N, ID from STAYS where GRP = :G",
        "select NAME, ID, NAME from STAYS where GRP <= :G",
        "select ID as NAME_1, NAME from STAYS where GRP >= :G",
        "select * from STAYS where GRP = :G",
    };
    // Every run shown, then a run read at its last row, one with a filter, and one read field
    // by field by name.
    auto Shown = [&](const std::string& Text) {
        auto Query = Prepared(Text);
        std::vector<Rows> Seen;
        std::string Name;
        for (const int Group : Groups) Seen.push_back(Portrait(*Query, Group, Name));
        // A result read at its last row, its fields by position.
        Query->Params()[0]->SetAsInteger(1);
        Query->Open();
        Query->Last();
        Rows AtLast;
        for (int i = 0; i < Query->FieldCount(); ++i)
            AtLast.push_back(Query->Fields()[i]->FieldName() + "=" +
                             Query->Fields()[i]->AsString());
        Query->Close();
        Seen.push_back(AtLast);
        for (const int Group : {3, 1}) Seen.push_back(Portrait(*Query, Group, Name));
        // A filter on ID, where the result shows it under that name.
        if (Seen[0][1].rfind("ID:", 0) == 0 || Seen[0][1].find(" ID:") != std::string::npos) {
            Query->SetFilter("ID > 1");
            Query->SetFiltered(true);
            Seen.push_back(Portrait(*Query, 1, Name));
            Query->SetFiltered(false);
        }
        Query->Params()[0]->SetAsInteger(3);
        Query->Open();
        Rows ByName;
        for (int i = 0; i < Query->FieldCount(); ++i) {
            TField* Field = Query->FindField(Query->Fields()[i]->FieldName());
            ByName.push_back(Field ? Field->FieldName() + "=" + Field->AsString() : "none");
        }
        Query->Close();
        Seen.push_back(ByName);
        for (const int Group : {2, 4, 1}) Seen.push_back(Portrait(*Query, Group, Name));
        return Seen;
    };
    for (const std::string& Text : Texts) {
        SCOPED_TRACE(Text);
        std::vector<Rows> Applied;
        {
            const TSetOff<SKNSetResultProjectionKept> Off;
            Applied = Shown(Text);
        }
        const std::vector<Rows> Kept = Shown(Text);
        EXPECT_EQ(Kept, Applied);
    }
    // What the runs show, spelled out for one statement with an alias of another case.
    const std::vector<Rows> Seen = Shown("select NAME as name, ID as Id from STAYS where GRP = :G");
    EXPECT_EQ(Seen[0][1].substr(0, 5), "name:");
    EXPECT_NE(Seen[0][1].find(" Id:"), std::string::npos);
    EXPECT_EQ(Seen[1][0], "count 1");
    EXPECT_EQ(Seen[1][2], "1: Elm,5");
}

// A reader may project a query's result (fields picked and renamed) on the result's own
// cursor; the next run and the statement's end still find that cursor theirs, plain or kept.
TEST_F(ResultRefillTest, AProjectionOfAResultLeavesItsCursorToTheStatement) {
    for (const bool Refill : {true, false}) {
        std::unique_ptr<TPlainResultTables> Plain;
        if (!Refill) Plain = std::make_unique<TPlainResultTables>();
        auto Query = Prepared("select ID, NAME from STAYS where GRP = :G");
        for (const int Group : {1, 3, 1}) {
            Query->Params()[0]->SetAsInteger(Group);
            Query->Open();
            TStringList Names, Aliases;
            Names.Add("NAME");
            Aliases.Add("GUEST");
            Query->ApplyProjection(Names, Aliases);
            ASSERT_EQ(Query->FieldCount(), 1);
            Rows Shown;
            for (Query->First(); !Query->Eof(); Query->Next())
                Shown.push_back(Query->FieldByName("GUEST")->AsString());
            const Rows Expected =
                Group == 1 ? Rows{"Aspen", "", "Cedar", "Aspen"} : Rows{"Fir", "Aspen"};
            EXPECT_EQ(Shown, Expected) << Refill << " " << Group;
            Query->Close();
        }
        // The next run after the projection shows the statement's own fields again.
        Query->Params()[0]->SetAsInteger(2);
        Query->Open();
        EXPECT_EQ(Query->FieldCount(), 2) << Refill;
        EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "Elm") << Refill;
        Query->Close();
    }
}

}  // namespace
