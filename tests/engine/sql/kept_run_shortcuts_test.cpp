// Kept statements run again and again show, run after run, what the same text prepared anew
// shows with the kept runs' shortcuts off (quiet steps through a child's result and out of a
// one-record view; the fill's record, its column copies and the result table's shape kept
// between fills): across parameters of other types, rows changed here and by another
// connection, columns added to and dropped from a table the statement reads with "*" (its
// result's records grow and shrink), results holding memo values, runs that fail half-way, and
// a statement closed and prepared again.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/relational_operator.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "sql_test_support.h"

namespace {

// Everything a reader sees of one run with the parameter set by Bind: field names and types,
// the count, each row with its record number forward, the rows backward; or the error the run
// gave.
template <typename TBind>
Rows RunPortrait(TSKNQuery& Query, TBind Bind) {
    Rows Shown;
    try {
        Bind(*Query.Params()[0]);
        Query.Open();
        Shown.push_back(ShownFields(Query));
        Shown.push_back("count " + std::to_string(Query.RecordCount()));
        AddRowsBothWays(Query, Shown);
    } catch (const std::exception& Error) {
        Shown.push_back(std::string("error ") + Error.what());
    }
    Query.Close();
    return Shown;
}

struct TBinding {
    std::string Name;
    void (*Bind)(TParam&);
};

const TBinding Bindings[] = {
    {"integer 3", [](TParam& P) { P.SetAsInteger(3); }},
    {"large 4", [](TParam& P) { P.SetAsLargeInt(4); }},
    {"float 3.0", [](TParam& P) { P.SetAsFloat(3.0); }},
    {"float 2.5", [](TParam& P) { P.SetAsFloat(2.5); }},
    {"text '5'", [](TParam& P) { P.SetAsString("5"); }},
    {"null", [](TParam& P) { P.Clear(); }},
    {"integer 3 again", [](TParam& P) { P.SetAsInteger(3); }},
    {"text 'x'", [](TParam& P) { P.SetAsString("x"); }},
    {"no such key", [](TParam& P) { P.SetAsInteger(999); }},
    {"integer 1", [](TParam& P) { P.SetAsInteger(1); }},
};

class KeptRunShortcutsTest : public TSQLFileTest {
protected:
    void SetUp() override {
        MultiUser = true;
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, GRP integer, NAME varchar(20), NOTE memo, "
            "AMOUNT float, primary key (ID))");
        Run("create index BYGRP on STAYS (GRP)");
        Run("create table ROOMS (NO integer, LABEL varchar(10), primary key (NO))");
        for (int ID = 1; ID <= 12; ++ID) {
            const std::string Grp = ID % 5 == 0 ? "null" : std::to_string(ID % 4);
            const std::string Name = ID % 3 == 0 ? "null" : "'N" + std::to_string(ID % 7) + "'";
            const std::string Note =
                ID % 4 == 0 ? "null" : "'" + std::string(static_cast<size_t>(ID * 40), 'm') + "'";
            Run("insert into STAYS values (" + std::to_string(ID) + ", " + Grp + ", " + Name +
                ", " + Note + ", " + std::to_string(ID) + ".5)");
            if (ID % 2 == 1)
                Run("insert into ROOMS values (" + std::to_string(ID) + ", 'R" +
                    std::to_string(ID) + "')");
        }
    }

    // Every kept statement run with every binding, against its text prepared anew with the
    // shortcuts off and run with the same binding.
    void CompareAll(std::vector<std::unique_ptr<TSKNQuery>>& Kept, const std::string& Step) {
        for (size_t i = 0; i < Kept.size(); ++i)
            for (const TBinding& Binding : Bindings) {
                const Rows Shown = RunPortrait(*Kept[i], Binding.Bind);
                Rows Plain;
                {
                    const TSetOff<SKNSetResultStepsQuiet> Loud;
                    const TSetOff<SKNSetResultFillRecordKept> Fresh;
                    const TSetOff<SKNSetResultRowCopyKept> Worked;
                    const TSetOff<SKNSetResultShapeKept> Looked;
                    const TSetOff<SKNSetOneRecordViewStepsOut> Searched;
                    auto Query = PreparedQuery("Hotel", Texts[i]);
                    Plain = RunPortrait(*Query, Binding.Bind);
                }
                EXPECT_EQ(Shown, Plain) << Step << ", " << Binding.Name << ": " << Texts[i];
            }
    }

    std::vector<std::unique_ptr<TSKNQuery>> KeepAll() {
        std::vector<std::unique_ptr<TSKNQuery>> Kept;
        for (const std::string& Text : Texts) Kept.push_back(PreparedQuery("Hotel", Text));
        return Kept;
    }

    const std::vector<std::string> Texts = {
        "select NAME, AMOUNT from STAYS where ID = :p1",
        "select * from STAYS where ID = :p1",
        "select ID, NOTE, NAME from STAYS where GRP = :p1 order by NAME, ID",
        "select S.ID, R.LABEL, S.NOTE from STAYS S join ROOMS R on R.NO = S.ID "
        "where S.GRP = :p1 or S.ID = :p1",
        "select GRP, count(*) as N, max(NAME) as TOP from STAYS where ID >= :p1 group by GRP",
        "select distinct GRP from STAYS where ID <= :p1",
        "select ID, 100 / (ID - 3) as SHARE from STAYS where GRP = :p1",
    };
};

TEST_F(KeptRunShortcutsTest, KeptRunsShowWhatFreshPlainRunsShowAcrossChanges) {
    auto Kept = KeepAll();
    CompareAll(Kept, "first runs");
    Run("update STAYS set NAME = 'Changed', NOTE = 'short' where ID in (3, 4)");
    Run("delete from STAYS where ID = 5");
    CompareAll(Kept, "rows changed here");
    ChangeElsewhere("insert into STAYS values (20, 3, 'Else', 'elsewhere note', 1.25)");
    ChangeElsewhere("update STAYS set GRP = 3 where ID = 1");
    CompareAll(Kept, "rows changed elsewhere");
    // The result of "*" gains a wide column, then loses a column before it: the records the
    // fills build grow and shrink.
    Run("alter table STAYS add (WIDE varchar(500))");
    Run("update STAYS set WIDE = 'w' || NAME where ID < 6");
    CompareAll(Kept, "column added");
    Run("alter table STAYS drop AMOUNT");
    CompareAll(Kept, "column dropped");
    for (auto& Query : Kept) {
        Query->UnPrepare();
        Query->Prepare();
    }
    CompareAll(Kept, "prepared again");
}

// A caller's references to the fields of a kept statement's last run read what a run shows.
TEST_F(KeptRunShortcutsTest, FieldsTakenBeforeARunReadThatRun) {
    auto Query = PreparedQuery("Hotel", "select NAME, AMOUNT from STAYS where ID = :p1");
    Query->Params()[0]->SetAsInteger(2);
    Query->Open();
    TField* Name = Query->FieldByName("NAME");
    TField* Amount = Query->FieldByName("AMOUNT");
    Query->Close();
    for (int ID : {4, 7, 3, 999, 11}) {
        Query->Params()[0]->SetAsInteger(ID);
        Query->Open();
        ASSERT_EQ(Query->FieldByName("NAME"), Name) << ID;
        const Rows Expected =
            SQL->Select("select NAME, AMOUNT from STAYS where ID = " + std::to_string(ID), "null");
        if (Expected.empty()) {
            EXPECT_TRUE(Query->Eof()) << ID;
        } else {
            const std::string Shown = (Name->IsNull() ? std::string("null") : Name->AsString()) +
                                      "," + Amount->AsString();
            EXPECT_EQ(Shown, Expected[0]) << ID;
        }
        Query->Close();
    }
}

// Field definitions a caller edits between two runs are built again from the result: the
// next run shows the result's own fields, whether the cursor's definitions changed or not.
TEST_F(KeptRunShortcutsTest, FieldDefinitionsEditedBetweenRunsAreBuiltAgain) {
    auto Query = PreparedQuery("Hotel", "select NAME, AMOUNT from STAYS where ID = :p1");
    const Rows Expected = {"NAME:1 AMOUNT:6 ", "count 1", "1: N2,2.5", "back N2,2.5"};
    const auto Two = [](TParam& P) { P.SetAsInteger(2); };
    ASSERT_EQ(RunPortrait(*Query, Two), Expected);
    ASSERT_EQ(Query->FieldDefs().Count(), 2);
    Query->FieldDefs().Items(0)->SetName("RENAMED");
    EXPECT_EQ(RunPortrait(*Query, Two), Expected) << "a definition renamed";
    Query->FieldDefs().Items(1)->SetDataType(TFieldType::ftString);
    EXPECT_EQ(RunPortrait(*Query, Two), Expected) << "a definition's type changed";
    Query->FieldDefs().Add("EXTRA", TFieldType::ftInteger);
    EXPECT_EQ(RunPortrait(*Query, Two), Expected) << "a definition added";
    EXPECT_EQ(RunPortrait(*Query, Two), Expected) << "run again unchanged";
}

}  // namespace
