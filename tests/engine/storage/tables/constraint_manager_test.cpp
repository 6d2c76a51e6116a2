/*
 * Exercises the table constraint manager through a test table: not-null and range checks, primary
 * and unique keys built from indexes, automatic constraint names, linking definitions to index and
 * field object IDs, and saving definitions as metadata. Each test adds definitions to a TTestTable
 * and calls Create. It then either checks rows with errors raised, reading back the code and
 * message through CodeOf, or checks them quietly for a yes or no. Both helpers pass no old row and
 * an empty record ID, so they check an insert. The update cases call CheckConstraints directly,
 * with the old row and the stored row's ID.
 */
#include "engine/storage/tables/constraint_manager.h"

#include <gtest/gtest.h>

#include "engine/storage/core/streams.h"
#include "error_codes.h"
#include "test_table.h"

namespace {

// Checks Row as an insert with errors raised; answers the code (0 when it passes) and the
// message.
int32_t CheckInsert(TTestTable& T, const std::vector<uint8_t>& Row, std::string* Message = nullptr,
                    bool CheckUniqueIndexes = true) {
    // The EXPECT_TRUE inside the lambda also fails the test if the call returns false without
    // raising, so a row that passes here must both not raise and answer true.
    return CodeOf(
        [&] {
            EXPECT_TRUE(T.Table->ConstraintManager()->CheckConstraints(
                7, Row.data(), nullptr, true, {}, true, CheckUniqueIndexes));
        },
        Message);
}

// This is the same insert call with the raise flag off, so a violation comes back as false rather
// than as an error. Broken definitions still raise on this path, as
// BrokenDefinitionsRaiseEvenWithoutRaiseException shows.
bool Passes(TTestTable& T, const std::vector<uint8_t>& Row, bool CheckUniqueIndexes = true) {
    return T.Table->ConstraintManager()->CheckConstraints(7, Row.data(), nullptr, true, {}, false,
                                                          CheckUniqueIndexes);
}

TEST(ConstraintManager, NotNullNamesTheConstraintAndTheField) {
    TTestTable T;
    T.AddNotNull("NAME");
    T.Create();
    std::string Message;
    // The row has ID 1, a null NAME and AGE 5. The NOT NULL on NAME fails, and the message carries
    // the automatic name built from the table name People and the column NAME.
    EXPECT_EQ(CheckInsert(T, T.Row(1, std::nullopt, 5), &Message), ecNotNullViolated);
    EXPECT_NE(Message.find("Constraint '$C_NotNull$People$NAME' violated. Value in field 'NAME' "
                           "cannot be null"),
              std::string::npos)
        << Message;
    // The quiet path refuses the same row by answering false.
    EXPECT_FALSE(Passes(T, T.Row(1, std::nullopt, 5)));
    // A null ID passes, because only NAME carries a NOT NULL constraint.
    EXPECT_EQ(CheckInsert(T, T.Row(std::nullopt, "Ann")), 0);

    // A table with no constraints accepts the same null-name row, so the refusal above comes from
    // the definition and not from the column.
    TTestTable Free;
    Free.Create();
    EXPECT_EQ(CheckInsert(Free, Free.Row(1, std::nullopt, 5)), 0);
}

TEST(ConstraintManager, CheckBoundsAreInclusiveAndNullPasses) {
    TTestTable T;
    T.AddCheck("AGE")->MaxValue().SetAsInteger(120);
    TSKNConstraintDefCheck* Range = T.AddCheck("ID");
    Range->MinValue().SetAsInteger(10);
    Range->MaxValue().SetAsInteger(20);
    // The named check keeps the name it is given. The unnamed check on AGE gets an automatic name,
    // as the failing cases' messages show.
    Range->SetName("IDRange");
    T.Create();

    struct TCase {
        std::optional<int32_t> ID, Age;
        int32_t Code;
        const char* Text;
    };
    // Both bounds are inclusive: 10 and 20 pass for ID, and 120 passes for AGE, while 9, 21 and
    // 121 fail. A null on either checked column passes. AGE has no minimum, so -1000 is accepted.
    for (const TCase& C : {
             TCase{10, -1000, 0, ""},
             TCase{20, 120, 0, ""},
             TCase{15, std::nullopt, 0, ""},
             TCase{std::nullopt, 0, 0, ""},
             TCase{15, 121, ecCheckMaximumViolated,
                   "Constraint '$C_Check$People$AGE' violated. Value in field 'AGE' cannot be "
                   "greater than '120'"},
             TCase{9, 50, ecCheckMinimumViolated,
                   "Constraint 'IDRange' violated. Value in field 'ID' cannot be lower than '10'"},
             TCase{21, 50, ecCheckMaximumViolated, "cannot be greater than '20'"},
         }) {
        // value_or(-1) only labels the trace; the row itself still gets the null.
        SCOPED_TRACE(testing::Message() << C.ID.value_or(-1) << " " << C.Age.value_or(-1));
        std::string Message;
        EXPECT_EQ(CheckInsert(T, T.Row(C.ID, "X", C.Age), &Message), C.Code);
        EXPECT_NE(Message.find(C.Text), std::string::npos) << Message;
        // The quiet check must agree with the raising one on every case.
        EXPECT_EQ(Passes(T, T.Row(C.ID, "X", C.Age)), C.Code == 0);
    }
}

TEST(ConstraintManager, PrimaryKeyRefusesAllNullColumnsAndDuplicates) {
    TTestTable T;
    T.AddIndexDef("PK", {"ID", "AGE"}, true, true);
    T.Create();
    TSKNConstraintDefs& Defs = T.Table->ConstraintManager()->ConstraintDefs();
    TSKNIndexDef& Index = *T.Table->IndexManager()->IndexDefs().GetIndexDef(0);
    // AddConstraintFromIndex turns index 0 into the only definition. It is a primary key named
    // C_PK followed by its columns, and it points at the index by object ID and at fields 0 and 2
    // (ID and AGE) by theirs.
    T.Table->ConstraintManager()->AddConstraintFromIndex(Index);
    ASSERT_EQ(Defs.GetCount(), 1);
    const auto* Key = static_cast<TSKNConstraintDefPrimary*>(Defs.GetConstraintDef(0));
    EXPECT_EQ(Key->Name(), "C_PK$ID$AGE");
    EXPECT_EQ(Key->IndexObjectID(), Index.ObjectID());
    EXPECT_EQ(Key->TableName(), "People");
    ASSERT_EQ(Key->Columns.size(), 2u);
    EXPECT_EQ(Key->Columns[0].ColumnObjectID,
              T.Table->FieldManager()->FieldDefs().GetDef(0)->ObjectID());
    EXPECT_EQ(Key->Columns[1].ColumnObjectID,
              T.Table->FieldManager()->FieldDefs().GetDef(2)->ObjectID());

    std::string Message;
    // With both key columns null the check gives ecPrimaryKeyNull, and the message lists the key's
    // fields joined by a comma.
    EXPECT_EQ(CheckInsert(T, T.Row(std::nullopt, "Ann", std::nullopt), &Message), ecPrimaryKeyNull);
    EXPECT_NE(Message.find("Constraint 'C_PK$ID$AGE' violated. Value in field 'ID,AGE' cannot be "
                           "null"),
              std::string::npos)
        << Message;
    // One column set is enough for the null test.
    EXPECT_EQ(CheckInsert(T, T.Row(std::nullopt, "Ann", 3)), 0);
    // After (null, Ann, 3) is stored, a second row with the same key values is a duplicate even
    // though ID is null. Giving it ID 1 makes a new key, which passes.
    T.Insert(T.Row(std::nullopt, "Ann", 3));
    EXPECT_EQ(CheckInsert(T, T.Row(std::nullopt, "Bob", 3), &Message),
              ecKeyColumnCountNotWrittenOrPrimaryKeyViolated);
    EXPECT_NE(Message.find("Primary Key constraint 'C_PK$ID$AGE' violated. Duplicate found."),
              std::string::npos);
    EXPECT_EQ(CheckInsert(T, T.Row(1, "Bob", 3)), 0);
    // Without the unique checks neither the null test nor the duplicate test runs.
    EXPECT_EQ(CheckInsert(T, T.Row(std::nullopt, "Bob", 3), nullptr, false), 0);
    EXPECT_EQ(CheckInsert(T, T.Row(std::nullopt, "Bob", std::nullopt), nullptr, false), 0);
}

TEST(ConstraintManager, UniqueKeysAndDroppingTheirIndex) {
    TTestTable T;
    T.Create();
    // The unique index is added after Create, and a constraint comes with it. Its message below
    // names C_Unique$NAME, and deleting the index removes that constraint.
    auto Unique = MakeIndexDef("UniqueName", {"NAME"}, true);
    T.Table->AddIndex(*Unique, T.Cursor.get());
    // Ann's record ID is kept so that the update checks can tell the manager which stored row is
    // being replaced.
    const TSKNPageItemID Ann = T.Insert(T.Row(1, "Ann"));
    T.Insert(T.Row(2, "Bob"));

    std::string Message;
    EXPECT_EQ(CheckInsert(T, T.Row(3, "Ann"), &Message),
              ecKeyColumnIDNotWrittenOrUniqueKeyViolated);
    EXPECT_NE(Message.find("Constraint unique 'C_Unique$NAME' violated. Duplicate found."),
              std::string::npos);
    // The quiet path refuses the duplicate name. With unique checks off it passes, and a new name
    // passes either way.
    EXPECT_FALSE(Passes(T, T.Row(3, "Ann")));
    EXPECT_TRUE(Passes(T, T.Row(3, "Ann"), false));
    EXPECT_TRUE(Passes(T, T.Row(3, "Cid")));
    // An update that keeps its own key passes; one that takes Bob's does not.
    auto Old = T.Row(1, "Ann");
    auto Same = T.Row(1, "Ann", 40);
    auto Taken = T.Row(1, "Bob");
    TSKNBaseConstraintManager& Manager = *T.Table->ConstraintManager();
    // Given the old row and Ann's ID, her own stored key is not counted as a duplicate, so
    // changing only AGE passes. Moving her NAME onto Bob's is refused.
    EXPECT_TRUE(Manager.CheckConstraints(7, Same.data(), Old.data(), false, Ann, false, true));
    EXPECT_FALSE(Manager.CheckConstraints(7, Taken.data(), Old.data(), false, Ann, false, true));

    // Deleting the index drops the constraint made from it, after which the duplicate name is
    // accepted.
    T.Table->DeleteIndex(Unique->ObjectID(), T.Cursor.get());
    EXPECT_EQ(Manager.ConstraintDefs().GetCount(), 0);
    EXPECT_TRUE(Passes(T, T.Row(3, "Ann")));
}

// Indexes made with their table and no constraint list: each unique one still refuses a
// duplicate of its own key, and an update may keep its own key.
TEST(ConstraintManager, AUniqueIndexWithoutItsConstraintRefusesDuplicates) {
    TTestTable T;
    T.AddIndexDef("ByName", {"NAME"}, true);
    T.AddIndexDef("Key", {"ID"}, false, true);
    T.AddIndexDef("ByAge", {"AGE"});
    T.Create();
    // No constraint definitions exist, so any refusal below comes from the unique indexes
    // themselves.
    ASSERT_EQ(T.Table->ConstraintManager()->ConstraintDefs().GetCount(), 0);
    const TSKNPageItemID Ann = T.Insert(T.Row(1, "Ann", 30));
    T.Insert(T.Row(2, "Bob", 30));

    // The cases show that Key refuses a second ID 2 and ByName a second Ann. Every row uses age
    // 30, which is already stored twice, so ByAge never refuses.
    struct TCase {
        std::optional<int32_t> ID;
        const char* Name;
        const char* Index;
    } Cases[] = {{3, "Ann", "ByName"}, {2, "Cid", "Key"}, {3, "Cid", nullptr}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Message;
        // A duplicate's error names the index rather than a constraint, since there is none.
        EXPECT_EQ(CheckInsert(T, T.Row(C.ID, C.Name, 30), &Message),
                  C.Index ? ecKeyColumnIDNotWrittenOrUniqueKeyViolated : 0);
        if (C.Index) {
            EXPECT_NE(Message.find("Constraint unique '" + std::string(C.Index) +
                                   "' violated. Duplicate found."),
                      std::string::npos)
                << Message;
        }
        EXPECT_EQ(Passes(T, T.Row(C.ID, C.Name, 30)), C.Index == nullptr);
        // With unique checks off every case passes, so the refusals come only from the index
        // checks.
        EXPECT_TRUE(Passes(T, T.Row(C.ID, C.Name, 30), false));
    }
    auto Old = T.Row(1, "Ann", 30);
    auto Same = T.Row(1, "Ann", 41);
    auto Taken = T.Row(1, "Bob", 30);
    TSKNBaseConstraintManager& Manager = *T.Table->ConstraintManager();
    // The update rule matches the one with a constraint: Ann may keep her own name but may not
    // take Bob's.
    EXPECT_TRUE(Manager.CheckConstraints(7, Same.data(), Old.data(), false, Ann, false, true));
    EXPECT_FALSE(Manager.CheckConstraints(7, Taken.data(), Old.data(), false, Ann, false, true));
}

TEST(ConstraintManager, AutomaticNamesStayUniqueEvenForLongNames) {
    TTestTable T;
    T.AddNotNull("NAME");
    // The second NOT NULL on NAME would get the same automatic name as the first, so it must get a
    // numbered one.
    T.AddNotNull("NAME");
    T.AddCheck("AGE");
    T.Create();
    const TSKNConstraintDefs& Defs = T.Table->ConstraintManager()->ConstraintDefs();
    EXPECT_EQ(Defs.GetDef(0)->Name(), "$C_NotNull$People$NAME");
    // The base name, then one to five digits.
    const std::string Second = Defs.GetDef(1)->Name();
    const std::string Base = "$C_NotNull$People$NAME";
    EXPECT_TRUE(Second.rfind(Base, 0) == 0 && Second.size() > Base.size() &&
                Second.size() <= Base.size() + 5 &&
                Second.find_first_not_of("0123456789", Base.size()) == std::string::npos)
        << Second;
    // The base name is 22 characters long (11 for the prefix, 7 for People$, 4 for NAME), so
    // substr(22) is the numeric suffix. The test requires that suffix to be at most 65534.
    EXPECT_LE(std::stoi(Defs.GetDef(1)->Name().substr(22)), 65534);
    // The check keeps the plain base name, because no earlier definition took it.
    EXPECT_EQ(Defs.GetDef(2)->Name(), "$C_Check$People$AGE");

    // A base name that fills the whole name leaves room for its number, so the search for a
    // free name ends.
    const std::string LongColumn(120, 'C');
    // Here the base is 11 characters of prefix, 200 of table name, a separator and 120 of column
    // name, 332 in all. The first name comes out at 255, so it is cut, and the numbered names must
    // still differ from it and from each other.
    TTestTable Long({{LongColumn, aftInteger}});
    Long.Table->SetTableName(std::string(200, 'T'));
    Long.AddNotNull(LongColumn);
    Long.AddNotNull(LongColumn);
    Long.AddNotNull(LongColumn);
    Long.Create();
    const TSKNConstraintDefs& LongDefs = Long.Table->ConstraintManager()->ConstraintDefs();
    EXPECT_EQ(LongDefs.GetDef(0)->Name().size(), 255u);
    EXPECT_NE(LongDefs.GetDef(1)->Name(), LongDefs.GetDef(0)->Name());
    EXPECT_NE(LongDefs.GetDef(2)->Name(), LongDefs.GetDef(1)->Name());
    EXPECT_NE(LongDefs.GetDef(2)->Name(), LongDefs.GetDef(0)->Name());
}

TEST(ConstraintManager, LinkingRefusesUnknownIndexesAndFields) {
    TTestTable T;
    T.AddIndexDef("UniqueName", {"NAME"}, true);
    T.Create();
    TSKNBaseConstraintManager& Manager = *T.Table->ConstraintManager();
    // The scratch definitions never join the manager's list; each is only linked, to see which
    // lookup fails.
    TSKNConstraintDefs Scratch;
    struct TCase {
        TSKNConstraintDef* Def;
        int32_t Code;
        const char* Text;
    };
    auto Key = [&](TSKNConstraintDefUnique* Def, const char* Index, const char* Column) {
        Def->SetIndexName(Index);
        Def->Columns.push_back({Column, 0});
        return Def;
    };
    TSKNConstraintDefNotNull* NotNull = Scratch.AddNotNull();
    NotNull->SetColumnName("SURNAME");
    TSKNConstraintDefCheck* Check = Scratch.AddCheck();
    Check->SetColumnName("AGE");
    // Each kind of definition has its own code for an unknown index or field. The check on AGE
    // links cleanly, and a foreign key is refused as not implemented.
    for (const TCase& C : {
             TCase{Key(Scratch.AddPK(), "Nothing", "NAME"), ecPrimaryKeyIndexNotFound,
                   "Index 'Nothing' not found"},
             TCase{Key(Scratch.AddUnique(), "Nothing", "NAME"), ecUniqueIndexNotFound,
                   "Index 'Nothing' not found"},
             TCase{Key(Scratch.AddPK(), "uniquename", "SURNAME"), ecPrimaryKeyColumnNotFound,
                   "Field 'SURNAME' not found"},
             TCase{Key(Scratch.AddUnique(), "UniqueName", "SURNAME"), ecUniqueColumnNotFound,
                   "Field 'SURNAME' not found"},
             TCase{NotNull, ecConstraintColumnNotFound, "Field 'SURNAME' not found"},
             TCase{Check, 0, ""},
             TCase{Scratch.InternalAdd(std::make_unique<TSKNConstraintDef>(ctFK)) == nullptr
                       ? nullptr
                       : Scratch.GetConstraintDef(Scratch.GetCount() - 1),
                   ecConstraintLinkNotImplemented, "Not implemented yet"},
         }) {
        std::string Message;
        // LinkObjectId resolves a definition's names to object IDs, raising when a name matches
        // nothing.
        EXPECT_EQ(CodeOf([&] { Manager.LinkObjectId(*C.Def); }, &Message), C.Code);
        EXPECT_NE(Message.find(C.Text), std::string::npos) << Message;
    }
    // The check that linked with code 0 now holds the object ID of field 2, AGE.
    EXPECT_EQ(Check->ColumnObjectID(), T.Table->FieldManager()->FieldDefs().GetDef(2)->ObjectID());
}

TEST(ConstraintManager, BrokenDefinitionsRaiseEvenWithoutRaiseException) {
    TTestTable T;
    T.AddNotNull("NAME");
    T.AddCheck("AGE")->MaxValue().SetAsInteger(5);
    T.Create();
    TSKNConstraintDefs& Defs = T.Table->ConstraintManager()->ConstraintDefs();
    const auto Row = T.Row(1, "Ann", 3);
    // Pointing the check at object ID 999, which no field has, makes checking raise even on the
    // quiet path.
    static_cast<TSKNConstraintDefCheck*>(Defs.GetConstraintDef(1))->SetColumnObjectID(999);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Passes(T, Row); }, &Message), ecCheckFieldNotFound);
    EXPECT_NE(Message.find("Field #999 not found"), std::string::npos);
    // With both definitions broken, the not-null error is the one raised, so definition 0 is
    // tested before definition 1.
    static_cast<TSKNConstraintDefNotNull*>(Defs.GetConstraintDef(0))->SetColumnObjectID(998);
    EXPECT_EQ(CodeOf([&] { Passes(T, Row); }), ecNotNullFieldNotFound);

    TTestTable Foreign;
    Foreign.Create();
    // A bare foreign-key definition makes both row checking and automatic naming raise as not
    // implemented.
    Foreign.Table->ConstraintManager()->ConstraintDefs().InternalAdd(
        std::make_unique<TSKNConstraintDef>(ctFK));
    const auto Any = Foreign.Row(1);
    EXPECT_EQ(CodeOf([&] { Passes(Foreign, Any); }), ecConstraintCheckNotImplemented);
    EXPECT_EQ(CodeOf([&] { Foreign.Table->ConstraintManager()->FillConstraintAutoNames(); }),
              ecConstraintNameNotImplemented);
}

TEST(ConstraintManager, DefinitionsRoundTripThroughMetadata) {
    TTestTable T;
    T.AddNotNull("NAME");
    T.AddCheck("AGE")->MinValue().SetAsInteger(1);
    T.Create();
    TSKNMemoryStream Stream;
    T.Table->ConstraintManager()->SaveMetadata(Stream);
    // The stream must be rewound, or loading would start reading at its end.
    Stream.SetPosition(0);
    // A fresh manager on the same table loads both definitions, and the name, the minimum and the
    // column's object ID come back unchanged.
    TSKNBaseConstraintManager Loaded(T.Table);
    Loaded.LoadMetadata(Stream);
    ASSERT_EQ(Loaded.ConstraintDefs().GetCount(), 2);
    EXPECT_EQ(Loaded.ConstraintDefs().GetDef(1)->Name(), "$C_Check$People$AGE");
    const auto* Check = static_cast<TSKNConstraintDefCheck*>(Loaded.ConstraintDefs().GetDef(1));
    EXPECT_EQ(Check->MinValue().AsInteger(), 1);
    EXPECT_EQ(Check->ColumnObjectID(), T.Table->FieldManager()->FieldDefs().GetDef(2)->ObjectID());
}

}  // namespace
