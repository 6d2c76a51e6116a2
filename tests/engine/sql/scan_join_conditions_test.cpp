// Taking conditions apart over operators on the ROOMS table: filter parts pushed to the
// operator that can evaluate them, equalities between two operators taken as join columns
// (and ambiguous ones refused), and select-list aliases replaced by their columns.

#include "engine/sql/scan_join_conditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/table_expression.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "relational_operator_test_support.h"

namespace {

// The fixture supplies the ROOMS operators, Parse, Field, Shown and CodeOf used below.
class ScanJoinConditions : public TRoomsTest {};

// A plain substring search over the printed tree, so "B." matches any field qualified by B.
bool Mentions(const TSKNExpression& Expr, const std::string& Text) {
    return Expr.TreeText().find(Text) != std::string::npos;
}

TEST_F(ScanJoinConditions, FilterPartsGoToTheDeepestOperatorThatCanEvaluateThem) {
    for (const bool AllowRecurse : {true, false}) {
        std::vector<TSKNSelectListItem> Items;
        Items.push_back(Field("NAME"));
        auto Child = RoomsAO();
        Child->SetResultFields(Items, false);
        TSKNAOTableExpr AO(std::move(Child));
        auto Where = Parse("STOREY = 2 AND NAME <> 'Cedar' AND WING = 1", true);
        // Parts that no operator takes stay in Where; with AllowRecurse false, parts may not pass
        // through AO to its child.
        ApplyFilterParts(*Where, &AO, nullptr, nullptr, AllowRecurse, false);
        // The projection hides STOREY from the table expression: only the table can take it.
        EXPECT_TRUE(Mentions(*Where, "WING")) << Where->TreeText();
        // STOREY is taken only when recursion lets it reach the child.
        EXPECT_EQ(Mentions(*Where, "STOREY"), !AllowRecurse) << Where->TreeText();
        // NAME is in the projection, so AO takes it in both runs; WING stays in both.
        EXPECT_FALSE(Mentions(*Where, "NAME")) << Where->TreeText();
        AO.Execute(true, nullptr, nullptr);
        // With recursion the rows meet both taken parts; without it only NAME <> 'Cedar' was
        // applied.
        EXPECT_EQ(Shown(*AO.ResultDataset()),
                  (AllowRecurse ? Rows{"Birch"} : Rows{"Aspen", "Birch", "Aspen", "Elm"}));
    }

    // A condition that fits whole leaves an empty expression.
    auto AO = RoomsAO();
    auto Where = Parse("STOREY = 1", true);
    // Here there is no projection, so the table itself takes the whole condition.
    ApplyFilterParts(*Where, AO.get(), nullptr, nullptr, true, false);
    EXPECT_TRUE(Where->IsEmpty());
    AO->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*AO->ResultDataset()), (Rows{"2,1,Aspen", "4,1,Aspen"}));
}

TEST_F(ScanJoinConditions, EqualitiesBetweenTwoOperatorsBecomeJoinColumns) {
    auto A = RoomsAO("A");
    auto B = RoomsAO("B");
    auto On =
        Parse("A.ID = B.STOREY AND A.NAME = 'Elm' AND B.ID = A.STOREY AND A.ID = A.STOREY", true);
    TSKNFields First, Second;
    // Only the two cross-operator equalities count; A.NAME = 'Elm' and A.ID = A.STOREY each name
    // one operator alone.
    EXPECT_EQ(ExtractJoinConditions(*On, A.get(), B.get(), First, Second), 2);
    ASSERT_EQ(First.ItemCount(), 2);
    ASSERT_EQ(Second.ItemCount(), 2);
    EXPECT_EQ(First.Items[0].TableName + "." + First.Items[0].FieldName, "A.ID");
    EXPECT_EQ(Second.Items[0].TableName + "." + Second.Items[0].FieldName, "B.STOREY");
    // First takes the left operand as written, so for B.ID = A.STOREY it holds B.ID, not an A
    // column.
    EXPECT_EQ(First.Items[1].TableName + "." + First.Items[1].FieldName, "B.ID");
    EXPECT_EQ(Second.Items[1].TableName + "." + Second.Items[1].FieldName, "A.STOREY");
    EXPECT_TRUE(Mentions(*On, "A.NAME")) << On->TreeText();
    // Every part naming B was an extracted equality, so no B reference is left behind.
    EXPECT_FALSE(Mentions(*On, "B.")) << On->TreeText();

    auto Single = Parse("B.NAME = A.NAME", true);
    // A lone equality, once taken, leaves the expression empty.
    EXPECT_EQ(ExtractJoinConditions(*Single, A.get(), B.get(), First, Second), 1);
    EXPECT_TRUE(Single->IsEmpty());
    auto NotEqual = Parse("A.ID > B.ID", true);
    // Comparisons other than equality are not join columns and stay in place.
    EXPECT_EQ(ExtractJoinConditions(*NotEqual, A.get(), B.get(), First, Second), 0);
    EXPECT_FALSE(NotEqual->IsEmpty());
}

TEST_F(ScanJoinConditions, AFieldOfBothOperatorsIsAmbiguous) {
    auto A = RoomsAO("A");
    auto B = RoomsAO("B");
    TSKNFields First, Second;
    const std::vector<std::pair<std::string, int32_t>> Cases = {
        {"ID = B.STOREY", ecJoinFirstFieldAmbiguous}, {"A.ID = id", ecJoinSecondFieldAmbiguous}};
    for (const auto& [Text, Code] : Cases) {
        auto On = Parse(Text, true);
        std::string Message;
        EXPECT_EQ(
            CodeOf([&] { ExtractJoinConditions(*On, A.get(), B.get(), First, Second); }, &Message),
            Code)
            << Text;
        EXPECT_NE(Message.find("Ambiguous field reference to '"), std::string::npos) << Message;
    }
}

TEST_F(ScanJoinConditions, AliasesBecomeTheirColumnsButNeverHideARealOne) {
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("ID", "Y", "R"));
    Items.push_back(Field("STOREY", "NAME", "R"));
    Items.push_back(ComputedItem("ID + 1", "Z"));
    auto Where = Parse("y > 1 AND R.Y < 9 AND Q.Y = 0 AND Z = 2 AND NAME = 3", true);
    // Items map Y to R.ID, NAME to R.STOREY, and Z to a computed expression.
    ReplacePseudonyms(*Where, Items);
    const std::string Text = Where->TreeText();
    EXPECT_NE(Text.find("Field R.ID\n"), std::string::npos) << Text;
    // The alias matches without regard to case, so y became R.ID.
    EXPECT_EQ(Text.find("Field y\n"), std::string::npos) << Text;
    // The qualifier Q is not the alias's table R, so Q.Y is left alone.
    EXPECT_NE(Text.find("Field Q.Y\n"), std::string::npos) << Text;
    // Z names a computed item, which is not replaced.
    EXPECT_NE(Text.find("Field Z\n"), std::string::npos) << Text;
    // Without a source tree, the alias NAME is replaced even though ROOMS has such a column.
    EXPECT_NE(Text.find("Field R.STOREY\n"), std::string::npos) << Text;

    // ROOMS has a column NAME: with the source tree given, the alias does not hide it.
    auto Source = RoomsAO("R");
    auto Real = Parse("NAME = 'Elm' AND Y = 5", true);
    // With the source tree given, only names that are not real columns of R are replaced.
    ReplacePseudonyms(*Real, Items, Source.get());
    EXPECT_NE(Real->TreeText().find("Field NAME\n"), std::string::npos) << Real->TreeText();
    EXPECT_NE(Real->TreeText().find("Field R.ID\n"), std::string::npos) << Real->TreeText();
}

}  // namespace
