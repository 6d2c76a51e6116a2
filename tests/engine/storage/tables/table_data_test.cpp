/*
 * Checks the table object through the TTestTable fixture: creating a table and numbering its
 * definitions, refusing operations that lack what they need, renaming, record numbers in physical
 * and index order, navigation, index upkeep and the checks a record bitmap and a unique constraint
 * ask of the table. Each test builds its own TTestTable, adds definitions, calls Create and then
 * drives T.Table directly. CodeOf runs an action and gives the error code it raised, 0 when it
 * raised none, and can also hand back the message. Session 7 stands for the cursor's session
 * throughout.
 */
#include "engine/storage/tables/table_data.h"

#include <gtest/gtest.h>

#include "engine/storage/core/engine_state.h"
#include "engine/storage/tables/record_bitmap.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "test_table.h"

namespace {

TEST(TableData, CreateTableNumbersEveryDefinitionAndLaysOutRecords) {
    // The default table is People, with three fields: ID, NAME and AGE.
    TTestTable T;
    T.AddIndexDef("ByName", {"NAME"});
    T.AddNotNull("NAME");
    T.Create();
    // Fields first, then indexes, then constraints, each in list order; the caller's lists
    // carry the IDs too.
    const TSKNFieldDefs& Fields = T.Table->FieldManager()->FieldDefs();
    ASSERT_EQ(Fields.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        // Worked numbering: fields ID, NAME and AGE get 1, 2 and 3, the ByName index gets 4 and
        // the not-null constraint gets 5.
        EXPECT_EQ(Fields.GetDef(i)->ObjectID(), i + 1);
        EXPECT_EQ(T.FieldDefs.GetDef(i)->ObjectID(), i + 1);
    }
    EXPECT_EQ(T.Table->IndexManager()->IndexDefs().GetDef(0)->ObjectID(), 4);
    const auto* NotNull = static_cast<TSKNConstraintDefNotNull*>(
        T.Table->ConstraintManager()->ConstraintDefs().GetConstraintDef(0));
    EXPECT_EQ(NotNull->ObjectID(), 5);
    EXPECT_EQ(NotNull->TableName(), "People");
    // The constraint refers to NAME by its object ID, 2.
    EXPECT_EQ(NotNull->ColumnObjectID(), 2);
    // The name is built as $C_NotNull$, then the table name, then $ and the field name.
    EXPECT_EQ(NotNull->Name(), "$C_NotNull$People$NAME");

    EXPECT_EQ(T.Table->RecordManager()->RecordBufferSize(), Fields.GetMemoryRecordBufferSize());
    TTestCursor Cursor(&T.FieldDefs);
    T.Table->InitCursorRecordLayout(&Cursor);
    // A cursor laid out by the table gets the same record size as the table's record manager.
    EXPECT_EQ(Cursor.RecordSize(), Fields.GetMemoryRecordBufferSize());
    EXPECT_EQ(Cursor.FieldValuesOffset(), Fields.GetFieldDef(0)->MemoryOffset());
}

TEST(TableData, TableWithoutFieldsHasNoRecordLayoutOutsideDesignTime) {
    // A field list with no fields.
    TTestTable T(std::vector<std::pair<std::string, TSKNAdvancedFieldType>>{});
    std::string Message;
    EXPECT_EQ(CodeOf([&] { T.Create(); }, &Message), ecTableWithoutFields);
    EXPECT_NE(Message.find("Error creating table - no fields were specified"), std::string::npos);
    // A failed Create leaves no record manager.
    EXPECT_EQ(T.Table->RecordManager(), nullptr);

    // DesignTimeMode is global, so it is reset right after the call, before any check, and later
    // tests see it off.
    DesignTimeMode = true;
    const int32_t Code = CodeOf([&] { T.Table->CreateRecordManager(); });
    DesignTimeMode = false;
    EXPECT_EQ(Code, 0);
}

TEST(TableData, ForeignKeysAreRefusedBeforeAnythingIsTakenOver) {
    TTestTable T;
    T.AddNotNull("NAME");
    // The foreign key comes after the not-null constraint in the list.
    T.ConstraintDefs.InternalAdd(std::make_unique<TSKNConstraintDef>(ctFK));
    EXPECT_EQ(CodeOf([&] { T.Create(); }), ecConstraintKindNotImplemented);
    // Even the not-null constraint ahead of the foreign key was not taken over, so the refusal
    // comes before any copying.
    EXPECT_EQ(T.Table->ConstraintManager()->ConstraintDefs().GetCount(), 0);
}

TEST(TableData, DeleteAndRenameAreRefusedWhileACursorHasTheTableOpen) {
    TTestTable T;
    T.Create();
    auto Other = T.NewCursor();
    // A second cursor holds the table open.
    T.Table->OpenTable(Other.get());
    std::string Message;
    // With false, the open cursor makes the delete fail.
    EXPECT_EQ(CodeOf([&] { T.Table->DeleteTable(T.Cursor.get(), false); }, &Message),
              ecDeletedTableOpen);
    EXPECT_NE(Message.find("Cannot delete table 'People'. Table is open by another dataset"),
              std::string::npos);
    // With true, the same call raises nothing.
    EXPECT_EQ(CodeOf([&] { T.Table->DeleteTable(T.Cursor.get(), true); }), 0);
    EXPECT_EQ(CodeOf([&] { T.Table->RenameTable("Guests", T.Cursor.get()); }, &Message),
              ecRenamedTableOpen);
    EXPECT_NE(Message.find("Cannot rename table 'People'"), std::string::npos);
    // The refused rename leaves the name as it was.
    EXPECT_EQ(T.Table->TableName(), "People");

    T.Table->CloseTable(Other.get());
    // T.Cursor never opened the table, so closing Other leaves the list empty.
    EXPECT_TRUE(T.Table->CursorList().empty());
    T.Table->RenameTable("Guests", T.Cursor.get());
    EXPECT_EQ(T.Table->TableName(), "Guests");
    EXPECT_EQ(CodeOf([&] { T.Table->DeleteTable(T.Cursor.get(), false); }), 0);
}

TEST(TableData, RenamingAFieldRefusesUnknownAndTakenNamesAndMovesIndexColumns) {
    TTestTable T;
    // Index columns are given as "name" and "Name" to show that field names match whatever their
    // case.
    T.AddIndexDef("ByName", {"name"});
    T.AddIndexDef("ByAgeName", {"AGE", "Name"});
    T.AddNotNull("NAME");
    T.Create();

    std::string Message;
    EXPECT_EQ(CodeOf([&] { T.Table->RenameField("SURNAME", "X"); }, &Message),
              ecTableFieldNotFound);
    EXPECT_NE(Message.find("Field 'SURNAME' not found"), std::string::npos);
    // "age" clashes with AGE, so name checks ignore case.
    EXPECT_EQ(CodeOf([&] { T.Table->RenameField("NAME", "age"); }, &Message),
              ecTableFieldNameTaken);
    EXPECT_NE(Message.find("Cannot rename field 'NAME'. Field 'age' already exists"),
              std::string::npos);
    // Neither refused rename touched the field.
    EXPECT_EQ(T.Table->FieldManager()->FieldDefs().GetDef(1)->Name(), "NAME");

    // "Name" finds NAME whatever the case.
    T.Table->RenameField("Name", "GUEST");
    EXPECT_EQ(T.Table->FieldManager()->FieldDefs().GetDef(1)->Name(), "GUEST");
    const TSKNIndexDefs& Indexes = T.Table->IndexManager()->IndexDefs();
    EXPECT_EQ(Indexes.GetIndexDef(0)->GetIndexColumn(0)->FieldName(), "GUEST");
    EXPECT_EQ(Indexes.GetIndexDef(1)->GetIndexColumn(0)->FieldName(), "AGE");
    // Every index column on the field is renamed, including the second column of ByAgeName; the
    // AGE column stays as it is.
    EXPECT_EQ(Indexes.GetIndexDef(1)->GetIndexColumn(1)->FieldName(), "GUEST");
    // The indexes and the not-null constraint go on working with the renamed field.
    T.Insert(T.Row(1, "Ann", 30));
    std::string Violation;
    EXPECT_EQ(CodeOf(
                  [&] {
                      // A row with NAME null.
                      auto Row = T.Row(2, std::nullopt, 40);
                      T.Table->ConstraintManager()->CheckConstraints(7, Row.data(), nullptr, true,
                                                                     {}, true, true);
                  },
                  &Violation),
              ecNotNullViolated);
    // The violation message uses the new name, so the constraint follows the field by its ID.
    EXPECT_NE(Violation.find("Value in field 'GUEST' cannot be null"), std::string::npos);
}

TEST(TableData, RecordNumbersInPhysicalAndIndexOrder) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    T.Create();
    TSKNCursor& Cursor = *T.Cursor;

    // An empty table: nothing moves and there is no number.
    Cursor.CurrentRecordID = {42, 0};
    // On an empty table SetRecNo leaves the record ID as it was.
    T.Table->SetRecNo(&Cursor, 1);
    EXPECT_EQ(Cursor.CurrentRecordID, (TSKNPageItemID{42, 0}));
    EXPECT_EQ(T.Table->GetRecNo(&Cursor), -1);

    // Physical order is Old, Young, Middle; age order is Young (10), Middle (50), Old (90).
    const TSKNPageItemID Old = T.Insert(T.Row(1, "Old", 90));
    const TSKNPageItemID Young = T.Insert(T.Row(2, "Young", 10));
    const TSKNPageItemID Middle = T.Insert(T.Row(3, "Middle", 50));

    struct TCase {
        int64_t RecNo;
        TSKNPageItemID Physical, ByAge;
    };
    // Past the end names the last record; anything below 1 the first.
    for (const TCase& C : {TCase{1, Old, Young}, TCase{2, Young, Middle}, TCase{3, Middle, Old},
                           TCase{4, Middle, Old}, TCase{1000, Middle, Old}, TCase{0, Old, Young},
                           TCase{-5, Old, Young}}) {
        SCOPED_TRACE(C.RecNo);
        // Index ID -1 selects physical order.
        Cursor.SetIndexID(-1);
        Cursor.FirstPosition = true;
        // For example, RecNo 2 lands on Young physically and on Middle by age; 1000 is taken as 3,
        // giving Middle and Old; 0 and -5 are taken as 1.
        T.Table->SetRecNo(&Cursor, C.RecNo);
        EXPECT_EQ(Cursor.CurrentRecordID, C.Physical);
        EXPECT_FALSE(Cursor.FirstPosition);
        // The number read back is the clamped one.
        EXPECT_EQ(T.Table->GetRecNo(&Cursor), std::clamp<int64_t>(C.RecNo, 1, 3));

        Cursor.SetIndexID(T.Table->IndexManager()->IndexDefs().GetDef(0)->ObjectID());
        Cursor.LastPosition = true;
        T.Table->SetRecNo(&Cursor, C.RecNo);
        EXPECT_EQ(Cursor.CurrentRecordID, C.ByAge);
        EXPECT_FALSE(Cursor.LastPosition);
        EXPECT_EQ(T.Table->GetRecNo(&Cursor), std::clamp<int64_t>(C.RecNo, 1, 3));
    }

    Cursor.FirstPosition = true;
    // Either boundary flag means no number, whatever record ID the cursor holds.
    EXPECT_EQ(T.Table->GetRecNo(&Cursor), -1);
    Cursor.FirstPosition = false;
    Cursor.LastPosition = true;
    EXPECT_EQ(T.Table->GetRecNo(&Cursor), -1);
    // A record that cannot be read has no number in index order.
    Cursor.LastPosition = false;
    ASSERT_TRUE(T.Delete(Young));
    Cursor.CurrentRecordID = Young;
    // Young is deleted, so its place in the index cannot be found from its record.
    EXPECT_EQ(T.Table->GetRecNo(&Cursor), -1);
}

TEST(TableData, ARestrictedViewIsNotCountedAsTheWholeTable) {
    TTestTable T;
    T.Create();
    T.Insert(T.Row(1));
    T.Insert(T.Row(2));
    // Accepts the records whose ID field is null: none here.
    bool (*NullIDsOnly)(uint8_t*, void*) = [](uint8_t* Record, void*) {
        // The test table never stores a null ID, so this filter accepts nothing.
        return IsFieldNull(0, Record);
    };
    // The filter is set as an untyped pointer.
    T.Cursor->SetFilterRecordForTest(reinterpret_cast<void*>(NullIDsOnly));
    // The count follows the filter and gives 0, not the table's 2 records.
    EXPECT_EQ(T.Table->GetRecordCount(T.Cursor.get()), 0);
    T.Cursor->CurrentRecordID = {1, 0};
    // An empty view gives no record to move to, so the position stays.
    T.Table->SetRecNo(T.Cursor.get(), 1);
    EXPECT_EQ(T.Cursor->CurrentRecordID, (TSKNPageItemID{1, 0}));
    T.Cursor->SetFilterRecordForTest(nullptr);
    // With the filter gone, the whole table counts again.
    EXPECT_EQ(T.Table->GetRecordCount(T.Cursor.get()), 2);
}

TEST(TableData, NavigationGoesThroughTheIndexOnlyForNextAndPrior) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    T.Create();
    const TSKNPageItemID Old = T.Insert(T.Row(1, "Old", 90));
    const TSKNPageItemID Young = T.Insert(T.Row(2, "Young", 10));
    const int32_t IndexID = T.Table->IndexManager()->IndexDefs().GetDef(0)->ObjectID();

    // The buffer is sized by the table, so the read record can be compared byte for byte with
    // T.Row.
    std::vector<uint8_t> Buffer(static_cast<size_t>(T.Table->RecordBufferSize()));
    TSKNNavigationInfo Info;
    Info.IndexID = IndexID;
    Info.RecordBuffer = Buffer.data();
    // FirstPosition with grmNext starts at the index's first key: Young (age 10), then Old (90),
    // then EOF.
    Info.FirstPosition = true;
    Info.GetRecordMode = grmNext;
    EXPECT_EQ(T.Table->NavigateRecord(7, Info, 0, nullptr), grrOK);
    EXPECT_EQ(Info.RecordID, Young);
    EXPECT_EQ(T.Table->NavigateRecord(7, Info, 0, nullptr), grrOK);
    EXPECT_EQ(Info.RecordID, Old);
    EXPECT_EQ(T.Table->NavigateRecord(7, Info, 0, nullptr), grrEOF);
    // grmCurrent reads by record ID from the record store.
    Info.GetRecordMode = grmCurrent;
    Info.RecordID = Young;
    EXPECT_EQ(T.Table->NavigateRecord(7, Info, 0, nullptr), grrOK);
    EXPECT_EQ(Buffer, T.Row(2, "Young", 10));

    Info.RecordBuffer = nullptr;
    // Without a buffer the call is refused before anything is read.
    EXPECT_EQ(CodeOf([&] { T.Table->NavigateRecord(7, Info, 0, nullptr); }),
              ecNavigationRecordBufferMissing);
    // Bare is never created, so it has no record manager to navigate.
    TTestTable Bare;
    Info.RecordBuffer = Buffer.data();
    EXPECT_EQ(CodeOf([&] { Bare.Table->NavigateRecord(7, Info, 0, nullptr); }),
              ecNavigationRecordManagerMissing);
}

TEST(TableData, AddAndDeleteIndexKeepTheirConstraintAndTheCursorPosition) {
    TTestTable T;
    T.Create();
    const TSKNPageItemID First = T.Insert(T.Row(1, "Ann"));
    T.Cursor->CurrentRecordID = First;
    // Set so the test can see AddIndex give back both the record ID and the flag.
    T.Cursor->FirstPosition = true;

    // The third argument makes the index unique.
    auto Unique = MakeIndexDef("UniqueName", {"NAME"}, true);
    T.Table->AddIndex(*Unique, T.Cursor.get());
    EXPECT_EQ(T.Cursor->CurrentRecordID, First);
    EXPECT_TRUE(T.Cursor->FirstPosition);
    TSKNConstraintDefs& Constraints = T.Table->ConstraintManager()->ConstraintDefs();
    ASSERT_EQ(Constraints.GetCount(), 1);
    // A unique index on NAME brings a constraint named C_Unique$NAME.
    EXPECT_EQ(Constraints.GetDef(0)->Name(), "C_Unique$NAME");
    EXPECT_EQ(T.IndexOrder("UniqueName"), std::vector<TSKNPageItemID>{First});

    // A temporary cursor adds no constraint, nor drops one.
    auto Temporary = T.NewCursor();
    Temporary->SetTemporary(true);
    auto Primary = MakeIndexDef("PrimaryID", {"ID"}, false, true);
    T.Table->AddIndex(*Primary, Temporary.get());
    // The constraint count stays at 1 after an index added through a temporary cursor.
    EXPECT_EQ(Constraints.GetCount(), 1);

    // Dropping the unique index drops its constraint too; PrimaryID stays.
    T.Table->DeleteIndex(Unique->ObjectID(), T.Cursor.get());
    EXPECT_EQ(Constraints.GetCount(), 0);
    EXPECT_EQ(T.Table->IndexManager()->IndexDefs().GetCount(), 1);
    // A second drop of the same ID finds no index.
    EXPECT_EQ(CodeOf([&] { T.Table->DeleteIndex(Unique->ObjectID(), nullptr); }), ecIndexNotFound);

    T.Table->DeleteAllIndexes(nullptr);
    EXPECT_EQ(T.Table->IndexManager()->IndexDefs().GetCount(), 0);
    // Only PrimaryID was left, so it is the last index dropped.
    EXPECT_EQ(T.Table->Indexes.Log.back(), "drop PrimaryID");
}

TEST(TableData, FindOrCreateIndexReusesAnIndexOrMakesATemporaryOne) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    T.Create();
    const TSKNPageItemID ID = T.Insert(T.Row(1, "Ann", 30));
    T.Cursor->CurrentRecordID = ID;
    TStringList Names, Orders, Cases;
    Names.Add("AGE");
    Orders.Add("ASC");
    Cases.Add("CASE");
    bool IsCreated = true;
    // AGE ascending and case-sensitive matches ByAge, so it is reused and nothing is built.
    EXPECT_EQ(T.Table->FindOrCreateIndex(T.Cursor.get(), Names, Orders, Cases, IsCreated), "ByAge");
    EXPECT_FALSE(IsCreated);
    EXPECT_TRUE(T.Table->IndexExists(T.Cursor.get(), Names, Orders, Cases));
    EXPECT_EQ(T.Table->IndexManager()->IndexDefs().GetCount(), 1);

    Names.SetStrings(0, "NAME");
    EXPECT_FALSE(T.Table->IndexExists(T.Cursor.get(), Names, Orders, Cases));
    const std::string Name =
        T.Table->FindOrCreateIndex(T.Cursor.get(), Names, Orders, Cases, IsCreated);
    EXPECT_TRUE(IsCreated);
    // A made-up index gets a name that starts with TEMPORARY_INDEX_{.
    EXPECT_EQ(Name.rfind("TEMPORARY_INDEX_{", 0), 0u);
    // The new index already holds the record inserted before it.
    EXPECT_EQ(T.IndexOrder(Name), std::vector<TSKNPageItemID>{ID});
    EXPECT_EQ(T.Cursor->CurrentRecordID, ID);
    // A temporary index gives no constraint.
    EXPECT_EQ(T.Table->ConstraintManager()->ConstraintDefs().GetCount(), 0);

    // A failed build leaves neither the index nor a definition behind.
    Names.SetStrings(0, "ID");
    // The fixture makes the next build throw; its error code is 1.
    T.Table->Indexes.FailNextBuild = true;
    EXPECT_EQ(CodeOf([&] {
                  T.Table->FindOrCreateIndex(T.Cursor.get(), Names, Orders, Cases, IsCreated);
              }),
              1);
    // Still the two indexes ByAge and the temporary one on NAME; none was added on ID.
    EXPECT_EQ(T.Table->IndexManager()->IndexDefs().GetCount(), 2);
    // The cursor's place survives the failed build.
    EXPECT_EQ(T.Cursor->CurrentRecordID, ID);
}

TEST(TableData, EmptyTableResetsCountersAndEmptiesEveryIndex) {
    TTestTable T({{"ID", aftAutoIncInteger}, {"NAME", aftString}});
    T.AddIndexDef("ByID", {"ID"});
    T.Create();
    T.Table->FieldManager()->IncrementAutoinc(0);
    // The ID counter goes up twice before EmptyTable.
    T.Table->FieldManager()->IncrementAutoinc(0);
    T.Insert(T.Row(2, "Ann"));
    T.Table->EmptyTable(T.Cursor.get());
    // EmptyTable puts the counter back to 0.
    EXPECT_EQ(T.Table->FieldManager()->LastAutoIncValues()[0], 0);
    EXPECT_TRUE(T.IndexOrder("ByID").empty());
    EXPECT_EQ(T.Table->Indexes.Log.back(), "empty ByID");
}

TEST(TableData, RollbackRebuildsTheTemporaryIndexesOfThatSessionsCursors) {
    TTestTable T;
    T.Create();
    // The cursor has to be open, so Rollback finds it among the table's cursors.
    T.Table->OpenTable(T.Cursor.get());
    TStringList Names, Orders, Cases;
    Names.Add("NAME");
    Orders.Add("ASC");
    Cases.Add("CASE");
    bool IsCreated = false;
    const std::string Name =
        T.Table->FindOrCreateIndex(T.Cursor.get(), Names, Orders, Cases, IsCreated);
    // The table changes behind the index's back, as a rolled-back session leaves it.
    std::vector<uint8_t> Row = T.Row(1, "Ann");
    TSKNPageItemID ID;
    // Added straight to the record manager, so the temporary index does not hold this record.
    T.Table->RecordManager()->AddRecord(7, Row.data(), ID);

    // No cursor of session 8 is open, so nothing is rebuilt.
    T.Table->Rollback(8);
    EXPECT_EQ(T.Table->Indexes.Rebuilds, 0);
    T.Table->Rollback(7);
    EXPECT_EQ(T.Table->Indexes.Rebuilds, 1);
    // After the rebuild the index holds the record added behind its back.
    EXPECT_EQ(T.IndexOrder(Name), std::vector<TSKNPageItemID>{ID});
    T.Table->Rollback(7);
    // A second rollback for the session rebuilds nothing more.
    EXPECT_EQ(T.Table->Indexes.Rebuilds, 1);
    T.Table->CloseTable(T.Cursor.get());
}

TEST(TableData, WhatARecordBitmapAsksOfItsTable) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    // Before Create, the state reads 0.
    EXPECT_EQ(T.Table->RecordTableState(), 0);
    T.Create();
    const TSKNPageItemID ID = T.Insert(T.Row(1, "Ann", 30));
    T.Delete(ID);
    EXPECT_EQ(T.Table->RecordTableState(), 2);
    const int32_t IndexID = T.Table->IndexManager()->IndexDefs().GetDef(0)->ObjectID();
    // The fixture's index holds 16 entries per page.
    EXPECT_EQ(T.Table->IndexMaxEntriesPerPage(IndexID), 16);
    // An ID that names no index is refused.
    EXPECT_EQ(CodeOf([&] { T.Table->IndexMaxEntriesPerPage(IndexID + 1); }), ecIndexNotFound);

    // A cursor's bitmap numbers the table's records through the table object.
    const TSKNPageItemID Kept = T.Insert(T.Row(2, "Bob", 40));
    const TSKNPageItemID Shown = T.Insert(T.Row(3, "Cleo", 50));
    TSKNRecordBitmap Bitmap(T.Table);
    Bitmap.ShowRecord(Kept);
    Bitmap.ShowRecord(Shown);
    EXPECT_EQ(Bitmap.GetRecordCount(), 2);
    // Only the two shown records count, so Shown is number 2.
    EXPECT_EQ(Bitmap.GetRecNoByRecordID(Shown), 2);
    EXPECT_TRUE(Bitmap.IsRecordVisible(Kept));
    // The deleted record was never shown.
    EXPECT_FALSE(Bitmap.IsRecordVisible(ID));
}

TEST(TableData, UniqueCheckAsksTheIndexOnlyWhenTheTableHasRecords) {
    TTestTable T;
    T.AddIndexDef("UniqueName", {"NAME"}, true);
    T.Create();
    const int32_t IndexID = T.Table->IndexManager()->IndexDefs().GetDef(0)->ObjectID();
    const auto Ann = T.Row(1, "Ann");
    // The table is empty, so no key can clash.
    EXPECT_FALSE(T.Table->IsUniqueConstraintFailed(7, IndexID, Ann.data(), nullptr, true, {}));
    T.Insert(Ann);
    const auto Bob = T.Row(2, "Bob");
    // With Ann stored, inserting Ann's key again fails.
    EXPECT_TRUE(T.Table->IsUniqueConstraintFailed(7, IndexID, Ann.data(), nullptr, true, {}));
    EXPECT_FALSE(T.Table->IsUniqueConstraintFailed(7, IndexID, Bob.data(), nullptr, true, {}));
    // An update that keeps its key passes; one that takes another's key fails.
    EXPECT_FALSE(T.Table->IsUniqueConstraintFailed(7, IndexID, Ann.data(), Ann.data(), false, {}));
    // Moving Bob's record onto Ann's key clashes with the stored Ann.
    EXPECT_TRUE(T.Table->IsUniqueConstraintFailed(7, IndexID, Ann.data(), Bob.data(), false, {}));
}

}  // namespace
