// The set operator over tables of the memory database: UNION, INTERSECT and EXCEPT with and
// without ALL, nulls equal to each other, columns paired by position, by name and by a list,
// the pairs it leaves out or refuses, and ORDER BY over the whole result.

#include "engine/sql/set_operator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/select_operators.h"
#include "engine/storage/core/result_codes.h"
#include "join_set_test_support.h"

namespace {

using TSetNames = std::vector<std::string>;

// Builds the list that CORRESPONDING BY takes: one Field per name, in the given order. Names are
// kept as written, so a lower-case "id" reaches the set operator unchanged.
TSKNFields ColumnList(const TSetNames& Columns) {
    TSKNFields List;
    for (const std::string& Name : Columns) List.Append(Field(Name));
    return List;
}

class SetOperator : public TJoinSetTest {
protected:
    // Builds a set operator over the stored tables Left and Right. Corresponding false pairs
    // columns by position. Corresponding true with no List pairs them by shared name, and with a
    // List pairs only the names it gives.
    std::unique_ptr<TSKNAOUnion> Set(const std::string& Left, const std::string& Right,
                                     TSKNUnionType Type, bool Distinct, bool Corresponding = false,
                                     const TSKNFields* List = nullptr) {
        // Pairing is checked as the operator is built: the empty-list and no-pair codes in
        // RefusesEmptyColumnListsAndUnknownOperations come from this call alone, before any
        // Execute.
        return std::make_unique<TSKNAOUnion>(TableAO(Left), TableAO(Right), Type, nullptr, nullptr,
                                             Corresponding, Distinct, List);
    }
    // Runs AO as the root and answers its rows in the order it holds them.
    static Rows Run(TSKNAO& AO) {
        AO.Execute(true, nullptr, nullptr);
        Rows Result;
        TDataSet& Data = *AO.ResultDataset();
        // Stops after 100 rows; every case here expects at most eight, so the cap cuts no expected
        // result.
        for (Data.First(); !Data.Eof() && Result.size() < 100; Data.Next()) {
            std::string Row;
            // A null field prints as NULL and fields are joined by commas, so a row of null and 1
            // reads "NULL,1".
            for (int i = 0; i < Data.FieldCount(); ++i)
                Row += (i ? "," : "") + (Data.Fields()[i]->IsNull() ? std::string("NULL")
                                                                    : Data.Fields()[i]->AsString());
            Result.push_back(Row);
        }
        return Result;
    }
};

TEST_F(SetOperator, EachOperationWithAndWithoutAllGivesItsRows) {
    MakeTable("U1", {"N"}, {{1}, {2}});
    MakeTable("U2", {"N"}, {{2}, {3}});
    MakeTable("I1", {"N"}, {{2}, {1}, {1}});
    MakeTable("I2", {"N"}, {{1}});
    struct TCase {
        const char* Left;
        const char* Right;
        TSKNUnionType Type;
        bool Distinct;
        Rows Expected;
    };
    // With ALL, a left row is kept by INTERSECT, or dropped by EXCEPT, whenever the right child
    // holds an equal row, whatever the number of copies. I1 holds 1 twice and I2 once, yet
    // INTERSECT ALL gives both 1s and EXCEPT ALL leaves only 2.
    const std::vector<TCase> Cases = {
        {"U1", "U2", autUnion, false, {"1", "2", "2", "3"}},
        {"U1", "U2", autUnion, true, {"1", "2", "3"}},
        {"I1", "I2", autIntersect, false, {"1", "1"}},
        {"I1", "I2", autIntersect, true, {"1"}},
        {"I1", "I2", autExcept, false, {"2"}},
        {"I1", "I2", autExcept, true, {"2"}},
        {"I2", "I1", autExcept, false, {}},
        {"U1", "U2", autIntersect, false, {"2"}},
        {"U1", "U2", autExcept, true, {"1"}},
        {"U2", "U1", autUnion, true, {"1", "2", "3"}},
    };
    for (const TCase& Case : Cases) {
        auto AO = Set(Case.Left, Case.Right, Case.Type, Case.Distinct);
        // Rows are sorted before comparing, so only the later UNION ALL check depends on the order
        // of the children.
        EXPECT_EQ(Sorted(Run(*AO)), Case.Expected) << Case.Left << " " << int(Case.Type) << " "
                                                   << Case.Right << " distinct " << Case.Distinct;
    }
    // UNION ALL keeps the left child's rows first.
    EXPECT_EQ(Run(*Set("I1", "U2", autUnion, false)), (Rows{"2", "1", "1", "2", "3"}));
}

TEST_F(SetOperator, NullsAreEqualToEachOtherAndBelowEveryValue) {
    // N1 holds (NULL,1) twice, so INTERSECT ALL keeps both copies. Only (3,NULL) has no equal row
    // in N2, so it is all that EXCEPT ALL leaves.
    MakeTable("N1", {"N", "M"},
              {{NullCell, 1}, {3, NullCell}, {NullCell, NullCell}, {NullCell, 1}});
    MakeTable("N2", {"N", "M"}, {{NullCell, 1}, {NullCell, NullCell}, {2, 2}});
    EXPECT_EQ(Sorted(Run(*Set("N1", "N2", autIntersect, true))), (Rows{"NULL,1", "NULL,NULL"}));
    EXPECT_EQ(Sorted(Run(*Set("N1", "N2", autIntersect, false))),
              (Rows{"NULL,1", "NULL,1", "NULL,NULL"}));
    EXPECT_EQ(Sorted(Run(*Set("N1", "N2", autExcept, false))), (Rows{"3,NULL"}));
    EXPECT_EQ(Sorted(Run(*Set("N1", "N2", autUnion, true))),
              (Rows{"2,2", "3,NULL", "NULL,1", "NULL,NULL"}));
    MakeTable("ONE", {"N"}, {{NullCell}});
    MakeTable("TWO", {"N"}, {{NullCell}});
    // A single null row on each side still intersects, giving one null row.
    EXPECT_EQ(Run(*Set("ONE", "TWO", autIntersect, false)), (Rows{"NULL"}));
}

TEST_F(SetOperator, PairsColumnsByPositionByNameOrByAList) {
    MakeTable("L", {"ID", "V", "EXTRA"}, {{1, 10, 100}, {2, 20, 200}});
    MakeTable("R", {"V", "ID"}, {{20, 2}, {30, 3}});
    // By position: the left child's extra column is dropped; the names are the left child's.
    auto ByPosition = Set("L", "R", autUnion, false);
    // By position, L.ID pairs with R.V, so R's rows (20,2) and (30,3) come out as "20,2" and
    // "30,3".
    EXPECT_EQ(Sorted(Run(*ByPosition)), (Rows{"1,10", "2,20", "20,2", "30,3"}));
    EXPECT_EQ(FieldNames(*ByPosition->ResultDataset()), (TSetNames{"ID", "V"}));
    auto ByName = Set("L", "R", autUnion, true, true);
    // By name, R's (V,ID) = (20,2) becomes "2,20" and merges with L's row under UNION without ALL,
    // leaving three rows.
    EXPECT_EQ(Sorted(Run(*ByName)), (Rows{"1,10", "2,20", "3,30"}));
    // "id" matches ID whatever its case. NOPE is in neither table and is passed over, so only ID
    // is paired: L holds 1 and 2, R holds 2 and 3, and the intersection is 2.
    const TSKNFields List = ColumnList({"id", "NOPE"});
    auto ByList = Set("L", "R", autIntersect, true, true, &List);
    EXPECT_EQ(Run(*ByList), (Rows{"2"}));
    EXPECT_EQ(FieldNames(*ByList->ResultDataset()), (TSetNames{"ID"}));
}

TEST_F(SetOperator, TakesTheLargerSizeOfEachPairAndLeavesOutColumnsItCannotCompare) {
    CreateMemoryTable(Memory->Handle(), "S1",
                      {{"NAME", aftString, 4}, {"PIC", aftBlob}, {"N", aftInteger}});
    CreateMemoryTable(Memory->Handle(), "S2",
                      {{"TITLE", aftString, 12}, {"DATA", aftBlob}, {"N", aftInteger}});
    // Appends one record to Table, setting its fields by position: the text, the BLOB and the
    // whole number.
    auto Fill = [](const std::string& Table, const std::string& Text, int N) {
        auto Filler = StoredTable(Table);
        Filler->Open();
        Filler->Append();
        Filler->Fields()[0]->SetAsString(Text);
        Filler->Fields()[1]->SetAsString("bytes");
        Filler->Fields()[2]->SetAsInteger(N);
        Filler->Post();
    };
    Fill("S1", "Ash", 1);
    Fill("S2", "Sycamore12ab", 2);
    auto All = Set("S1", "S2", autUnion, false);
    ASSERT_EQ(All->FieldCount(), 2) << "the BLOB pair is left out";
    // 12 is the larger of the pair's sizes 4 and 12, so "Sycamore12ab", twelve characters long,
    // comes out whole.
    EXPECT_EQ(All->FieldLink(0).FieldSize, 12);
    EXPECT_EQ(Sorted(Run(*All)), (Rows{"Ash,1", "Sycamore12ab,2"}));
    EXPECT_EQ(FieldNames(*All->ResultDataset()), (TSetNames{"NAME", "N"}));
    auto Distinct = Set("S1", "S2", autUnion, true);
    EXPECT_EQ(Distinct->FieldCount(), 3) << "UNION without ALL keeps every pair";
    EXPECT_EQ(Sorted(Run(*Distinct)), (Rows{"Ash,bytes,1", "Sycamore12ab,bytes,2"}));
    // EXCEPT ALL also leaves out the BLOB pair, as UNION ALL does.
    EXPECT_EQ(Set("S1", "S2", autExcept, false)->FieldCount(), 2);
}

TEST_F(SetOperator, RefusesEmptyColumnListsAndUnknownOperations) {
    MakeTable("L", {"ID"}, {{1}});
    MakeTable("R", {"OTHER"}, {{1}});
    const TSKNFields Empty;
    EXPECT_EQ(CodeOf([&] { Set("L", "R", autUnion, true, true, &Empty); }), ecUnionFieldListEmpty);
    // By name, ID and OTHER share no name, so no pair exists.
    EXPECT_EQ(CodeOf([&] { Set("L", "R", autUnion, true, true); }), ecUnionNoFieldPair);
    const TSKNFields Missing = ColumnList({"OTHER"});
    // A list naming a column only the right child has also leaves no pair.
    EXPECT_EQ(CodeOf([&] { Set("L", "R", autUnion, false, true, &Missing); }), ecUnionNoFieldPair);
    EXPECT_EQ(CodeOf([&] {
                  // A type outside the enumeration is accepted when the operator is built and
                  // refused only when it is executed.
                  auto AO = Set("L", "R", static_cast<TSKNUnionType>(7), false);
                  AO->Execute(true, nullptr, nullptr);
              }),
              ecUnionTypeInvalid);
}

TEST_F(SetOperator, OrderByOrdersTheWholeResultAndCountsItsVisibleColumns) {
    MakeTable("U1", {"N", "M"}, {{1, 5}, {4, 4}});
    MakeTable("U2", {"N", "M"}, {{3, 3}, {2, 2}});
    // Built through the factory as UNION ALL by position with no list.
    auto AO = SKNMakeSetAO(TableAO("U1"), TableAO("U2"), autUnion, nullptr, nullptr, false, false,
                           nullptr);
    // ORDER BY 2 DESC names the second visible column.
    const std::string Second = AO->GetFieldNameByVisibleNumber(1);
    // The visible number counts from zero, so 1 names the second column, M. With two columns, 2 is
    // out of range.
    EXPECT_EQ(Second, "M");
    EXPECT_EQ(CodeOf([&] { AO->GetFieldNameByVisibleNumber(2); }), ecAOOrderByFieldNumberInvalid);
    AO->SetIndex(Second, Second, "");
    // The rows come out by M from 5 down to 2 across both children, not with the left child's rows
    // first.
    EXPECT_EQ(Run(*AO), (Rows{"1,5", "4,4", "3,3", "2,2"}));
}

}  // namespace

namespace {

// The set operations written as SQL.
class SQLSet : public TJoinSetSQLTest {
protected:
    void SetUp() override {
        TJoinSetSQLTest::SetUp();
        // A holds one null ID; B holds AID 2 twice and one null, so repeats and nulls both reach
        // every operation.
        MakeTable("A", {"ID", "V"}, {{3, 30}, {1, 10}, {2, 20}, {NullCell, 40}});
        MakeTable("B", {"AID", "W"}, {{2, 200}, {4, 400}, {NullCell, 500}, {2, 201}});
    }
};

TEST_F(SQLSet, UnionIntersectAndExceptWithAndWithoutAll) {
    EXPECT_EQ(RunSorted("select id from a union all select aid from b"),
              Sorted({"1", "2", "2", "2", "3", "4", "NULL", "NULL"}));
    EXPECT_EQ(RunSorted("select id from a union select aid from b"),
              Sorted({"1", "2", "3", "4", "NULL"}));
    // The null IDs of A and B count as equal, so NULL is in the intersection.
    EXPECT_EQ(RunSorted("select id from a intersect select aid from b"), Sorted({"2", "NULL"}));
    // From B's side, both 2s find a match in A and are kept, while B's single null gives one NULL.
    EXPECT_EQ(RunSorted("select aid from b intersect all select id from a"),
              Sorted({"2", "2", "NULL"}));
    EXPECT_EQ(RunSorted("select id from a except select aid from b"), Sorted({"1", "3"}));
    // MINUS gives the rows EXCEPT gives: of B's 2, 4, NULL and 2, only 4 is not in A.
    EXPECT_EQ(RunSorted("select aid from b minus select id from a"), Sorted({"4"}));
    // Left-deep: (A union B) except A.
    EXPECT_EQ(RunSorted("select id from a union select aid from b except select id from a"),
              Sorted({"4"}));
}

TEST_F(SQLSet, ATrailingOrderByOrdersTheWholeResult) {
    // Ordered by column 1, NULL comes first; in the DESC order below, the nulls come last.
    EXPECT_EQ(Run("select id from a union select aid from b order by 1"),
              (Rows{"NULL", "1", "2", "3", "4"}));
    EXPECT_EQ(Run("select id from a union all select aid from b order by id desc"),
              (Rows{"4", "3", "2", "2", "2", "1", "NULL", "NULL"}));
    EXPECT_EQ(Run("select id, v from a union select aid, w from b order by 2 desc"),
              (Rows{"NULL,500", "4,400", "2,201", "2,200", "NULL,40", "3,30", "2,20", "1,10"}));
    // The result's columns take the left block's names, aliases included.
    EXPECT_EQ(Run("select w as x from b where aid = 2 union select v from a order by x desc"),
              (Rows{"201", "200", "40", "30", "20", "10"}));
    // The name is the alias as written in the left block, lower case included.
    EXPECT_EQ(ResultNames(), (TSetNames{"x"}));
    // The result has one column, so ORDER BY 2 is refused.
    EXPECT_EQ(RunCode("select id from a union select aid from b order by 2"),
              ecAOOrderByFieldNumberInvalid);
}

TEST_F(SQLSet, CorrespondingPairsColumnsByName) {
    // The right block's columns are given as v then id, yet each pairs by name with the left's ID
    // and V.
    EXPECT_EQ(RunSorted("select id, v from a union corresponding select w as v, aid as id from b"),
              Sorted({"1,10", "2,20", "3,30", "NULL,40", "2,200", "4,400", "NULL,500", "2,201"}));
    // The names are the left block's, in upper case, as its columns are named.
    EXPECT_EQ(ResultNames(), (TSetNames{"ID", "V"}));
    // Paired on id alone: A holds 3, 1, 2 and NULL; B holds 2, 4, NULL and 2. The intersection is
    // 2 and NULL.
    EXPECT_EQ(RunSorted("select id, v from a intersect corresponding by (id) "
                        "select w, aid as id from b"),
              Sorted({"2", "NULL"}));
    std::string Message;
    // An empty list in parentheses is refused by the parser with its own code, not with the set
    // operator's empty-list code.
    EXPECT_EQ(RunCode("select id from a union corresponding by () select aid from b", &Message),
              ecSQLFieldNameListNameExpected)
        << Message;
}

}  // namespace

namespace {

// The first block gives only (1,NULL). The second gives every joined row, and UNION without ALL
// merges the copy of (1,NULL), leaving five rows.
TEST_F(SQLSet, BlocksWithOuterJoinsAndAliasedWhereClauses) {
    // The WHERE of an outer join is applied over the joined rows; each block is run once, so
    // the union must not bind it a second time over the block's finished result.
    EXPECT_EQ(RunSorted("select x.id, y.w from a x left join b y on x.id = y.aid where x.id = 1 "
                        "union select x.id, y.w from a x left join b y on x.id = y.aid"),
              Sorted({"1,NULL", "2,200", "2,201", "3,NULL", "NULL,NULL"}));
    // The second block joins B's rows of AID 2 to A's V of 20, and its WHERE keeps both copies of
    // (2,20). UNION ALL keeps them beside the first block's (2,200).
    EXPECT_EQ(RunSorted("select x.id, y.w from a x left join b y on x.id = y.aid where y.w = 200 "
                        "union all select p.aid, q.v from b p left join a q on p.aid = q.id "
                        "where q.v > 10"),
              Sorted({"2,200", "2,20", "2,20"}));
}

}  // namespace
