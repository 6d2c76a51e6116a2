// Results whose rows go straight to the store of their temporary table (a GROUP BY's sorted
// copy, an ORDER BY's copy, a join's or a projection's result) show exactly what inserting each
// row through the result table's dataset shows: the same rows in the same order (equal sort keys
// in the order they came), counts, field types, record numbers and both directions, over nulls,
// repeats, BLOB and memo values, wide texts, empty tables, inside a transaction and on kept
// statements run again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/relational_operator.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "sql_test_support.h"

namespace {

// Turns appending off for a scope: every row is inserted through the result table's dataset.
using TInsertedResultRows = TSetOff<SKNSetResultAppend>;

// Everything a reader sees of Data: field names and types, the count, each row with its record
// number forward, the rows backward.
Rows Portrait(TDataSet& Data) {
    Rows Shown;
    std::string Fields;
    for (int i = 0; i < Data.FieldCount(); ++i)
        Fields += Data.Fields()[i]->FieldName() + ":" +
                  std::to_string(static_cast<int>(Data.Fields()[i]->DataType())) + " ";
    Shown.push_back(Fields);
    Shown.push_back("count " + std::to_string(Data.RecordCount()));
    auto Row = [&] {
        std::string Text;
        for (int i = 0; i < Data.FieldCount(); ++i) {
            TField& Field = *Data.Fields()[i];
            std::string Value = Field.IsNull() ? std::string("null") : Field.AsString();
            // A long value shows as its length and its ends.
            if (Value.size() > 40)
                Value = std::to_string(Value.size()) + ":" + Value.substr(0, 8) + ".." +
                        Value.substr(Value.size() - 8);
            Text += (i ? "," : "") + Value;
        }
        return Text;
    };
    for (Data.First(); !Data.Eof(); Data.Next())
        Shown.push_back(std::to_string(Data.RecNo()) + ": " + Row());
    for (Data.Last(); !Data.Bof(); Data.Prior()) Shown.push_back("back " + Row());
    return Shown;
}

// The first line where two portraits differ, or their lengths.
void ExpectSameRows(const Rows& Appended, const Rows& Inserted, const std::string& Text) {
    for (size_t i = 0; i < Appended.size() && i < Inserted.size(); ++i)
        if (Appended[i] != Inserted[i]) {
            ADD_FAILURE() << Text << "\n line " << i << ": appended " << Appended[i]
                          << "\n inserted " << Inserted[i];
            return;
        }
    EXPECT_EQ(Appended.size(), Inserted.size()) << Text;
}

class ResultAppendTest : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        // No index but the key: groups, sorts and joins read sorted copies and temporary
        // indexes. GRP and NAME repeat and are sometimes null; NOTE is a memo, PHOTO a BLOB,
        // WIDE a long text.
        Run("create table STAYS (ID integer, GRP integer, NAME varchar(20), NOTE memo, "
            "PHOTO blob, AMOUNT float, WIDE varchar(3000), primary key (ID))");
        Run("create table ROOMS (NO integer, GRP integer, LABEL varchar(10), primary key (NO))");
        Run("create table GUESTS (GID integer, NAME varchar(20), primary key (GID))");
        Run("create table NOTHING (ID integer, GRP integer, NOTE memo, primary key (ID))");
        static const char* const Names[] = {"'Aspen'", "null", "'Cedar'", "'aspen'", "'Elm'"};
        Run("start transaction");
        for (int ID = 1; ID <= 60; ++ID) {
            const std::string Grp = ID % 7 == 0 ? "null" : std::to_string(ID * 5 % 6);
            const std::string Note = ID % 4 == 0   ? "null"
                                     : ID % 9 == 0 ? "''"
                                                   : "'note " + std::to_string(ID % 5) + "'";
            const std::string Wide =
                ID % 6 == 0 ? "null" : "'" + std::string(static_cast<size_t>(ID * 47), 'w') + "'";
            Run("insert into STAYS values (" + std::to_string(ID) + ", " + Grp + ", " +
                Names[ID % 5] + ", " + Note + ", null, " +
                (ID % 8 == 0 ? std::string("null") : std::to_string(ID % 10) + ".25") + ", " +
                Wide + ")");
        }
        for (int No = 1; No <= 9; ++No)
            Run("insert into ROOMS values (" + std::to_string(No) + ", " +
                (No == 9 ? std::string("null") : std::to_string(No % 5)) + ", 'R" +
                std::to_string(No) + "')");
        for (int GID = 1; GID <= 5; ++GID)
            Run("insert into GUESTS values (" + std::to_string(GID) + ", " + Names[GID % 5] + ")");
        Run("commit");
        Run("update STAYS set PHOTO = NOTE where ID in (3, 6, 9, 12, 15, 18, 21, 27, 33, 45)");
    }

    // The statement's portrait with the rows appended and with each row inserted; they must
    // be equal.
    void ExpectSameBothWays(const std::string& Text) {
        SQL->Exec(Text);
        const Rows Appended = Portrait(*SQL->Result());
        Rows Inserted;
        {
            TInsertedResultRows Plain;
            SQL->Exec(Text);
            Inserted = Portrait(*SQL->Result());
        }
        ExpectSameRows(Appended, Inserted, Text);
        EXPECT_GT(Appended.size(), 1u) << Text;
    }
};

const char* const AppendStatements[] = {
    // GROUP BY through a sorted copy, with null groups and aggregates over nulls.
    "select GRP, count(*) as C, sum(AMOUNT) as S, min(NAME) as N, max(WIDE) as W from STAYS "
    "group by GRP",
    "select NAME, GRP, count(*) as C from STAYS group by NAME, GRP",
    "select GRP, count(*) as C from STAYS where ID > 20 group by GRP having count(*) > 2",
    "select GRP, count(*) as C from NOTHING group by GRP",
    // ORDER BY copies: equal keys stay in the order they came.
    "select * from STAYS order by GRP",
    "select ID, NAME, NOTE, PHOTO from STAYS order by NAME desc, GRP",
    "select NAME, WIDE from STAYS order by AMOUNT",
    "select ID, NOTE from NOTHING order by GRP",
    "select * from NOTHING",
    // Computed columns, memo and BLOB values written from computed values.
    "select ID, NAME || '!' as N, AMOUNT * 2 as A, upper(NOTE) as U, NOTE || '.' as M "
    "from STAYS order by ID",
    "select ID, PHOTO, NOTE from STAYS where ID < 30",
    // DISTINCT, TOP and a start row.
    "select distinct NAME from STAYS",
    "select distinct GRP, NAME from STAYS order by GRP",
    "select top 7 ID, NAME from STAYS order by NAME",
    // Joins without an index on the joined columns, inner and outer, two and three tables.
    "select S.ID, R.LABEL, S.NOTE from STAYS S, ROOMS R where S.GRP = R.GRP order by S.ID",
    "select S.ID, R.LABEL, S.PHOTO from STAYS S left outer join ROOMS R on S.GRP = R.GRP",
    "select S.ID, R.LABEL, G.GID from STAYS S, ROOMS R, GUESTS G "
    "where S.GRP = R.GRP and S.NAME = G.NAME",
    "select R.LABEL, count(*) as C from STAYS S, ROOMS R where S.GRP = R.GRP group by R.LABEL",
    "select S.ID, N.NOTE from STAYS S left outer join NOTHING N on S.GRP = N.GRP "
    "where S.ID < 10",
    // Sets.
    "select NAME from STAYS union select LABEL from ROOMS",
    "select GRP from STAYS union all select GRP from ROOMS",
};

TEST_F(ResultAppendTest, AppendedResultsShowWhatInsertedOnesShow) {
    for (const char* Text : AppendStatements) ExpectSameBothWays(Text);
}

TEST_F(ResultAppendTest, AppendedResultsInsideATransactionShowWhatInsertedOnesShow) {
    Database.StartTransaction();
    Run("insert into STAYS values (100, null, null, 'late', null, null, null)");
    Run("delete from STAYS where ID = 5");
    for (const char* Text : AppendStatements) ExpectSameBothWays(Text);
    Database.Rollback();
}

// A column of a set is read from each side in turn, and the sides hold it at other places of
// their records (NAME follows one integer in GUESTS, two in STAYS; a column reads ID, the first
// field, on one side and GRP, the second, on the other): each row's values come from its own side,
// whether the fill keeps how it copied the last row's columns or works it out for each row, as
// inserting shows them.
TEST_F(ResultAppendTest, SetsReadingSidesLaidOutApartShowEachSidesValues) {
    const char* const Texts[] = {
        "select GID, NAME from GUESTS union all select ID, NAME from STAYS where ID < 12",
        "select ID, NAME from STAYS where ID < 12 union all select GID, NAME from GUESTS",
        "select GRP, ID from STAYS where ID < 9 union all select GRP, GRP from ROOMS",
        "select NAME, GID from GUESTS union all select LABEL, GRP from ROOMS "
        "union all select NAME, GRP from STAYS where ID > 50",
    };
    for (const char* Text : Texts) {
        ExpectSameBothWays(Text);
        const TSetOff<SKNSetResultRowCopyKept> Worked;
        ExpectSameBothWays(Text);
    }
}

// A kept statement's copies are filled again on each run: every run shows what a run with
// inserted rows shows, also when a run finds no row.
TEST_F(ResultAppendTest, KeptStatementsRunAgainShowWhatInsertedOnesShow) {
    const char* const Texts[] = {
        "select GRP, count(*) as C, sum(AMOUNT) as S from STAYS where ID > :N group by GRP",
        "select ID, NAME, NOTE from STAYS where ID > :N order by NAME",
        "select NAME, PHOTO from STAYS where ID > :N",
        "select S.ID, R.LABEL from STAYS S, ROOMS R where S.GRP = R.GRP and S.ID > :N",
    };
    for (const char* Text : Texts) {
        std::vector<Rows> Appended, Inserted;
        for (bool Append : {true, false}) {
            std::unique_ptr<TInsertedResultRows> Plain;
            if (!Append) Plain = std::make_unique<TInsertedResultRows>();
            auto Query = PreparedQuery("Hotel", Text);
            for (int N : {10, 55, 100, 0, 30}) {
                Query->Params()[0]->SetAsInteger(N);
                Query->Open();
                (Append ? Appended : Inserted).push_back(Portrait(*Query));
                Query->Close();
            }
        }
        ASSERT_EQ(Appended.size(), Inserted.size()) << Text;
        for (size_t i = 0; i < Appended.size(); ++i) ExpectSameRows(Appended[i], Inserted[i], Text);
    }
}

}  // namespace
