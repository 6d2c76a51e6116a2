/*
 * Checks how an index definition becomes a unique-kind constraint appended to a constraint list. A
 * primary index gives a primary-key constraint, a unique index gives a unique constraint, and a
 * plain index gives none. The constraint name is the kind prefix followed by each column name
 * after a dollar sign, cut to 255 characters, while the column names themselves stay whole.
 */
#include "engine/storage/core/index_constraints.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/index_defs.h"
#include "test_index_defs.h"

namespace {

TEST(IndexConstraints, PrimaryAndUniqueIndexesGiveTheirConstraint) {
    TSKNConstraintDefs Defs;
    auto Primary = MakeIndexDef("Idx", {"ID"}, false, true);
    TSKNConstraintDefUnique* Key = IndexDefToConstraintDef(*Primary, Defs);
    ASSERT_NE(Key, nullptr);
    EXPECT_EQ(Key->ConstraintType(), ctPK);
    EXPECT_EQ(Key->Name(), "C_PK$ID");
    EXPECT_EQ(Key->IndexName(), "Idx");
    ASSERT_EQ(Key->Columns.size(), 1u);
    EXPECT_EQ(Key->Columns[0].ColumnName, "ID");

    // Primary wins over unique.
    auto Both = MakeIndexDef("Idx", {"A"}, true, true);
    EXPECT_EQ(IndexDefToConstraintDef(*Both, Defs)->ConstraintType(), ctPK);

    auto Unique = MakeIndexDef("Idx", {"FirstName", "LastName"}, true, false);
    TSKNConstraintDefUnique* Pair = IndexDefToConstraintDef(*Unique, Defs);
    EXPECT_EQ(Pair->ConstraintType(), ctUnique);
    EXPECT_EQ(Pair->Name(), "C_Unique$FirstName$LastName");
    EXPECT_EQ(Pair->Columns.size(), 2u);
    // Three conversions so far, each appended to Defs even though both primary ones share the
    // index name Idx; the plain index below adds nothing.
    EXPECT_EQ(Defs.GetCount(), 3);

    auto Plain = MakeIndexDef("Idx", {"A"}, false, false);
    EXPECT_EQ(IndexDefToConstraintDef(*Plain, Defs), nullptr);
    EXPECT_EQ(Defs.GetCount(), 3);
}

TEST(IndexConstraints, LongNamesAreCutAt255Characters) {
    TSKNConstraintDefs Defs;
    auto Wide = MakeIndexDef("Idx", {std::string(200, 'A'), std::string(200, 'B')}, true, false);
    TSKNConstraintDefUnique* Key = IndexDefToConstraintDef(*Wide, Defs);
    EXPECT_EQ(Key->Name().size(), 255u);
    EXPECT_EQ(Key->Name().substr(0, 10), "C_Unique$A");
    EXPECT_EQ(Key->Columns[1].ColumnName.size(), 200u);
}

}  // namespace
