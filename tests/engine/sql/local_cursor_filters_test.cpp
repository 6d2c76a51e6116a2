// The local cursor's filters, searches and distinct view with the query engine's parses
// installed, on a table of "MEMORY": what the cursor then shows and where it stands.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/table_data.h"
#include "error_codes.h"
#include "local_cursor_tables.h"
#include "platform/db/string_list.h"
#include "switch_scope.h"

namespace {

using IDs = std::vector<int32_t>;

class LocalCursorFilters : public TLocalCursorTables {
protected:
    LocalCursorFilters() {
        InstallExpressionServices();
        Create("GUESTS");
        C = Open("GUESTS");
        const char* Names[] = {"Ann", "Bob", "ann", "Cid", "Bob", "Dan"};
        for (int32_t ID = 1; ID <= 6; ++ID) EXPECT_EQ(C.InsertRow(ID, Names[ID - 1]), cecOK);
    }
    ~LocalCursorFilters() override {
        C.Cursor.reset();
        RemoveExpressionServices();
    }

    IDs Shown() {
        IDs Out;
        C->InternalFirst();
        while (C.Read(grmNext)) Out.push_back(C.Integer(0));
        return Out;
    }
    // The record the cursor stands on, read again.
    int32_t Current() { return C.Read(grmCurrent) ? C.Integer(0) : -1; }

    TDatasetCursor C;
};

TEST_F(LocalCursorFilters, AFilterShowsTheMatchingRecordsUntilReplacedOrRemoved) {
    C->ActivateFilters("ID > 3", false, false);
    EXPECT_EQ(Shown(), IDs({4, 5, 6}));
    EXPECT_EQ(C->GetRecordCount(), 3);
    C->ActivateFilters("NAME = 'ANN'", true, false);
    EXPECT_EQ(Shown(), IDs({1, 3}));
    C->ActivateFilters("NAME = 'Bob' AND ID > 2", false, false);
    EXPECT_EQ(Shown(), IDs({5}));

    // A text that does not parse leaves no filter behind.
    EXPECT_EQ(CodeOf([&] { C->ActivateFilters("", false, false); }), ecFilterBlank);
    EXPECT_NE(CodeOf([&] { C->ActivateFilters("ID >", false, false); }), 0);
    EXPECT_EQ(C->FilterExpression(), nullptr);
    EXPECT_EQ(Shown(), IDs({1, 2, 3, 4, 5, 6}));

    C->ActivateFilters("ID < 3", false, false);
    EXPECT_EQ(Shown(), IDs({1, 2}));
    C->DeactivateFilters();
    EXPECT_EQ(C->FilterExpression(), nullptr);
    EXPECT_EQ(C->GetRecordCount(), 6);
    // A filter still set when the cursor closes goes with it.
    C->ActivateFilters("ID = 2", false, false);
    C->CloseTable();
    EXPECT_EQ(C->FilterExpression(), nullptr);
}

// A step from the one record a filter shows leaves the view and leaves the cursor on that
// record; once a record joins the view (added through another cursor), leaves it, or the
// filter shows another record, steps find what they find with every step searching the view.
TEST_F(LocalCursorFilters, AStepFromTheOnlyRecordShownLeavesTheViewUntilTheViewChanges) {
    TDatasetCursor Other = Open("GUESTS");
    auto Step = [&](TSKNGetRecordMode Mode) {
        return C.Read(Mode) ? std::to_string(C.Integer(0)) : std::string("-");
    };
    auto Walk = [&] {
        std::vector<std::string> Seen;
        C->ActivateFilters("NAME = 'Cid'", false, false);
        // Counting the view marks its records in the cursor's bitmap, which steps then read.
        EXPECT_EQ(C->GetRecordCount(), 1);
        C->InternalFirst();
        for (TSKNGetRecordMode Mode : {grmNext, grmNext, grmPrior, grmCurrent, grmNext, grmPrior})
            Seen.push_back(Step(Mode));
        EXPECT_EQ(Other.InsertRow(7, "Cid"), cecOK);
        for (TSKNGetRecordMode Mode : {grmNext, grmNext, grmPrior, grmPrior, grmNext})
            Seen.push_back(Step(Mode));
        // The cursor stands on 7, which goes: a step back finds 4, shown alone again.
        EXPECT_TRUE(Other.MoveTo(7));
        EXPECT_EQ(Other.Delete(), cecOK);
        for (TSKNGetRecordMode Mode : {grmNext, grmPrior, grmCurrent}) Seen.push_back(Step(Mode));
        // A filter showing another record alone, the cursor left on 4, which it hides.
        C->ActivateFilters("NAME = 'Dan'", false, false);
        EXPECT_EQ(C->GetRecordCount(), 1);
        for (TSKNGetRecordMode Mode : {grmNext, grmNext, grmPrior, grmPrior})
            Seen.push_back(Step(Mode));
        C->DeactivateFilters();
        return Seen;
    };
    const std::vector<std::string> Stepping = Walk();
    std::vector<std::string> Searching;
    {
        const TSetOff<SKNSetOneRecordViewStepsOut> Search;
        Searching = Walk();
    }
    EXPECT_EQ(Stepping, Searching);
    EXPECT_EQ(Stepping, std::vector<std::string>({"4", "-", "-", "4", "-", "-",  //
                                                  "7", "-", "4", "-", "7",       //
                                                  "-", "4", "4",                 //
                                                  "6", "-", "-", "-"}));
}

TEST_F(LocalCursorFilters, LocateMovesToTheFirstMatchInTheCursorsOrder) {
    EXPECT_TRUE(C->Locate("NAME", Variant(std::u16string(u"Bob")), false, false));
    EXPECT_EQ(Current(), 2);
    EXPECT_TRUE(C->Locate("ID;NAME", Variant::Array({Variant(5), Variant(std::u16string(u"Bob"))}),
                          false, false));
    EXPECT_EQ(Current(), 5);
    EXPECT_TRUE(C->Locate("NAME", Variant(std::u16string(u"an")), true, true));
    EXPECT_EQ(Current(), 1);
    // No match: the cursor stays where it was.
    EXPECT_FALSE(C->Locate("NAME", Variant(std::u16string(u"Zed")), false, false));
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(CodeOf([&] {
                  C->Locate("NAME", Variant::Array({Variant(1), Variant(2)}), false, false);
              }),
              ecLocateKeyCountMismatch);

    // Under a filter only the shown records are found.
    C->ActivateFilters("ID > 2", false, false);
    EXPECT_TRUE(C->Locate("NAME", Variant(std::u16string(u"Bob")), false, false));
    EXPECT_EQ(Current(), 5);
    EXPECT_FALSE(C->Locate("ID", Variant(1), false, false));
}

TEST_F(LocalCursorFilters, MatchConditionsTellWhetherSomeRecordStandsInTheRelation) {
    TSKNVariant Five;
    Five.SetAsInteger(5);
    EXPECT_TRUE(C->IsAnyRecordMatchCondition("ID", doGT, Five));
    EXPECT_EQ(Current(), 6);
    EXPECT_TRUE(C->IsAnyRecordMatchCondition("ID", doEQ, Five));
    EXPECT_EQ(Current(), 5);
    TSKNVariant Six;
    Six.SetAsInteger(6);
    EXPECT_FALSE(C->IsAnyRecordMatchCondition("ID", doGT, Six));
    TSKNVariant Name;
    Name.SetAsAnsiString("Cid");
    EXPECT_TRUE(C->IsAnyRecordMatchCondition("NAME", doEQ, Name));
    EXPECT_EQ(Current(), 4);
}

TEST_F(LocalCursorFilters, DistinctShowsOneRecordOfEachRunOfEqualValues) {
    TStringList Names, Orders, Cases;
    Names.Add("NAME");
    Orders.Add("ASC");
    Cases.Add("");
    C->ApplyDistinct(Names, Orders, Cases);
    EXPECT_EQ(C->DistinctFieldCount(), 1);
    EXPECT_NE(C->IndexID(), -1);
    ASSERT_NE(C->IndexDefs()->GetIndexDefByName(C->IndexName()), nullptr);
    std::vector<std::string> Shown;
    C->InternalFirst();
    while (C.Read(grmNext)) Shown.push_back(C.Text(1));
    EXPECT_EQ(Shown.size(), 5u);  // "Bob" once
    EXPECT_EQ(std::count(Shown.begin(), Shown.end(), "Bob"), 1);
    EXPECT_EQ(C->GetRecordCount(), 5);
}

}  // namespace
