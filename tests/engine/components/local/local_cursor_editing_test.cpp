// The local cursor's record changes as the dataset drives them, on tables of "MEMORY" and
// "TEMP": insert, edit, post, cancel and delete with the codes they leave in ErrorCode, the
// conflicts with another cursor, constraints, autoincrements, BLOB streams of the current
// record, batches, and the searches without the query engine.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/local/local_blob_stream.h"
#include "engine/components/local/local_cursor.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/core/record_buffer.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "local_cursor_tables.h"

namespace {

class LocalCursorEditing : public TLocalCursorTables {};

TEST_F(LocalCursorEditing, InsertEditCancelAndDeleteOnAMemoryTable) {
    Create("GUESTS");
    TDatasetCursor C = Open("GUESTS");
    ASSERT_EQ(C.InsertRow(1, "Ann"), cecOK);
    // The new record's identifier and the inserted flag go into the buffer.
    EXPECT_EQ(TSKNPageItemID::Decode(C.Buffer() + C->BookmarkOffset()), C->CurrentRecordID);
    EXPECT_EQ(C.Buffer()[C->BookmarkOffset() + 6], SKNInsertedRecordFlag);
    ASSERT_EQ(C.InsertRow(2, "Bob"), cecOK);
    ASSERT_EQ(C.InsertRow(3, "Cid"), cecOK);

    ASSERT_TRUE(C.MoveTo(2));
    ASSERT_EQ(C.BeginEdit(), cecOK);
    C.SetText(1, "Bea");
    // The cursor read another record meanwhile: the post still changes the edited one.
    C->CurrentRecordID = TSKNPageItemID();
    ASSERT_EQ(C.Post(), cecOK);
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"1:Ann", "2:Bea", "3:Cid"}));

    ASSERT_TRUE(C.MoveTo(3));
    ASSERT_EQ(C.BeginEdit(), cecOK);
    C.SetText(1, "Zed");
    C->InternalCancel(false);
    EXPECT_EQ(C->ErrorCode(), cecOK);
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"1:Ann", "2:Bea", "3:Cid"}));

    ASSERT_TRUE(C.MoveTo(1));
    EXPECT_EQ(C.Delete(), cecOK);
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"2:Bea", "3:Cid"}));
    EXPECT_EQ(C->GetRecordCount(), 2);
    EXPECT_FALSE(C->IsRecordLocked());
    EXPECT_TRUE(C->LockTable(ltRW, 1, 0, true));
    EXPECT_TRUE(C->UnlockTable(ltRW, false));
}

// A post of an edit needs the record as the edit began: without it the post is refused and
// the stored record stays as it was.
TEST_F(LocalCursorEditing, APostOfAnEditThatNeverBeganIsRefused) {
    Create("GUESTS");
    TDatasetCursor C = Open("GUESTS");
    ASSERT_EQ(C.InsertRow(1, "Ann"), cecOK);
    ASSERT_TRUE(C.MoveTo(1));
    C->SetEditRecordBuffer(nullptr);
    C.SetText(1, "Bea");
    std::string Message;
    EXPECT_EQ(CodeOf([&] { C->InternalPost(false); }, &Message), ecDataSetPostNotEditing);
    EXPECT_NE(Message.find("Dataset is not in insert or edit mode"), std::string::npos) << Message;
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"1:Ann"}));
}

TEST_F(LocalCursorEditing, ATemporaryTableTakesInsertsButNoEditOrDeleteAndNoConstraints) {
    TLocalTableSpec Spec;
    Spec.NotNullColumn = "NAME";
    Create("RESULT", Spec, true);
    TDatasetCursor C = Open("RESULT", true);
    ASSERT_EQ(C.InsertRow(1, "Ann"), cecOK);
    ASSERT_EQ(C.Insert([&] { C.SetInteger(0, 2); }), cecOK);  // NAME stays null
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"1:Ann", "2:<null>"}));

    ASSERT_TRUE(C.MoveTo(1));
    EXPECT_EQ(C.BeginEdit(), cecUpdateInTemporaryTable);
    EXPECT_EQ(C.Delete(), cecDeleteInTemporaryTable);
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"1:Ann", "2:<null>"}));
}

// Two cursors of the process on one record: the second finds the stored record changed or
// gone, and its own values stay in its buffer.
TEST_F(LocalCursorEditing, ARecordChangedOrDeletedByAnotherCursorIsAConflict) {
    Create("GUESTS");
    TDatasetCursor A = Open("GUESTS");
    TDatasetCursor B = Open("GUESTS");
    ASSERT_EQ(A.InsertRow(1, "Ann"), cecOK);
    ASSERT_EQ(A.InsertRow(2, "Bob"), cecOK);

    ASSERT_TRUE(A.MoveTo(1));
    ASSERT_EQ(A.BeginEdit(), cecOK);
    A.SetText(1, "Mine");
    ASSERT_TRUE(B.MoveTo(1));
    ASSERT_EQ(B.BeginEdit(), cecOK);
    B.SetText(1, "Theirs");
    ASSERT_EQ(B.Post(), cecOK);
    EXPECT_EQ(A.Post(), cecUpdateModifiedByOther);
    EXPECT_EQ(A.Text(1), "Mine");
    // A delete of the record as A shows it is refused too; the stored record is B's.
    std::memcpy(A.Buffer(), A.Edit.data(), A.Edit.size());
    EXPECT_EQ(A.Delete(), cecDeleteModifiedByOther);
    EXPECT_EQ(A.Text(1), "Ann");
    EXPECT_EQ(A.Rows(), (std::vector<std::string>{"1:Theirs", "2:Bob"}));

    ASSERT_TRUE(A.MoveTo(2));
    ASSERT_EQ(A.BeginEdit(), cecOK);
    A.SetText(1, "Mine");
    ASSERT_TRUE(B.MoveTo(2));
    ASSERT_EQ(B.Delete(), cecOK);
    EXPECT_EQ(A.Post(), cecUpdateDeletedByOther);
    EXPECT_EQ(A.Text(1), "Mine");
    EXPECT_EQ(A.Delete(), cecDeleteDeletedByOther);
    EXPECT_EQ(A.Rows(), (std::vector<std::string>{"1:Theirs"}));
}

TEST_F(LocalCursorEditing, ConstraintFailuresGiveMinus8WithTheirMessageAndStoreNothing) {
    TLocalTableSpec Spec;
    Spec.UniqueColumns = {"ID"};
    Spec.NotNullColumn = "NAME";
    Spec.CheckColumn = "ID";
    Create("GUESTS", Spec);
    TDatasetCursor C = Open("GUESTS");
    ASSERT_EQ(C.InsertRow(1, "Ann"), cecOK);

    struct TCase {
        int32_t ID;
        const char* Name;  // nullptr: null
        const char* Message;
    };
    for (const TCase& Case :
         {TCase{2, nullptr, "cannot be null"}, TCase{101, "Big", "cannot be greater than '100'"},
          TCase{1, "Twin", "Duplicate found"}}) {
        SCOPED_TRACE(Case.Message);
        EXPECT_EQ(C.Insert([&] {
            C.SetInteger(0, Case.ID);
            if (Case.Name) C.SetText(1, Case.Name);
        }),
                  cecConstraintFailed);
        EXPECT_NE(C->ErrorMessage().find(Case.Message), std::string::npos) << C->ErrorMessage();
        // The stand-alone check answers without raising.
        EXPECT_FALSE(C->CheckConstraints(true));
        C->InternalCancel(true);
    }
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"1:Ann"}));

    // An edit breaking a constraint can be corrected and posted again.
    ASSERT_TRUE(C.MoveTo(1));
    ASSERT_EQ(C.BeginEdit(), cecOK);
    C.SetInteger(0, 500);
    EXPECT_EQ(C.Post(), cecConstraintFailed);
    EXPECT_EQ(C->ErrorMessage().find("Constraint"), 0u) << C->ErrorMessage();
    C.SetInteger(0, 50);
    EXPECT_TRUE(C->CheckConstraints(false));
    EXPECT_EQ(C.Post(), cecOK);
    EXPECT_EQ(C->ErrorMessage(), "");
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"50:Ann"}));
}

TEST_F(LocalCursorEditing, PostsFillAutoincrementsAndKeepExplicitValues) {
    TLocalTableSpec Spec;
    Spec.Fields = {{"ID", aftAutoIncInteger}, {"NAME", aftString, 20}};
    Create("GUESTS", Spec);
    TDatasetCursor C = Open("GUESTS");
    ASSERT_EQ(C.Insert([&] { C.SetText(1, "Ann"); }), cecOK);
    const int32_t First = C.Integer(0);
    ASSERT_EQ(C.Insert([&] { C.SetText(1, "Bob"); }), cecOK);
    EXPECT_EQ(C.Integer(0), First + 1);
    EXPECT_EQ(C->LastAutoincValue(0), First + 1);
    ASSERT_EQ(C.InsertRow(40, "Cid"), cecOK);
    ASSERT_EQ(C.Insert([&] { C.SetText(1, "Dan"); }), cecOK);
    EXPECT_EQ(C.Integer(0), 41);
}

class LocalCursorBLOBs : public TLocalCursorTables, public ::testing::WithParamInterface<bool> {};

TEST_P(LocalCursorBLOBs, StreamsOfTheCurrentRecordAreWrittenByThePostAndDroppedByACancel) {
    const bool Temporary = GetParam();
    TLocalTableSpec Spec;
    Spec.Fields = {{"ID", aftInteger}, {"NOTES", aftMemo}};
    Create("DOCS", Spec, Temporary);
    TDatasetCursor C = Open("DOCS", Temporary);
    auto Stream = [&](bool ToInsert, TSKNBLOBOpenMode Mode) {
        return C->InternalCreateBlobStream(ToInsert, !ToInsert, 1, Mode, true);
    };

    C->InternalInitRecord(C.Buffer(), true);
    C.SetInteger(0, 1);
    TSKNStream* Writing = Stream(true, bomWrite);
    ASSERT_NE(dynamic_cast<TSKNLocalBLOBStream*>(Writing), nullptr);
    EXPECT_EQ(static_cast<TSKNLocalBLOBStream*>(Writing)->FieldNo(), 1);
    Writing->WriteBuffer("first note", 10);
    // A second writer of the field is refused, readers are not.
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Stream(true, bomReadWrite); }, &Message),
              ecReadOnlyStreamWriteOrBLOBFieldAlreadyOpened);
    EXPECT_EQ(Message.rfind("BLOB field already opened. FieldNo = 1, FieldName = NOTES", 0), 0u)
        << Message;
    Stream(true, bomRead);
    Stream(true, bomRead);
    EXPECT_EQ(C->BLOBStreams()->size(), 3u);
    EXPECT_EQ(CodeOf([&] { C->InternalCreateBlobStream(true, false, 2, bomRead, true); }),
              ecLocalBLOBStreamFieldNoInvalid);

    // The post closes the writer (its value goes into the record); readers stay open.
    C->InternalPost(true);
    ASSERT_EQ(C->ErrorCode(), cecOK);
    EXPECT_EQ(C->BLOBStreams()->size(), 2u);
    C->ClearBLOBStreams(false);

    ASSERT_TRUE(C.MoveTo(1));
    std::unique_ptr<TSKNStream> Reader(Stream(false, bomRead));
    EXPECT_EQ(StreamText(*Reader), "first note");
    C->InternalCloseBLOB(1);
    Reader.release();  // closed and freed with its field

    if (!Temporary) {
        // An edit's new value that is cancelled goes; the stored value stays.
        ASSERT_EQ(C.BeginEdit(), cecOK);
        Stream(false, bomWrite)->WriteBuffer("changed", 7);
        C->InternalCancel(false);
        EXPECT_TRUE(C->BLOBStreams()->empty());
        ASSERT_TRUE(C.MoveTo(1));
        Reader.reset(Stream(false, bomRead));
        EXPECT_EQ(StreamText(*Reader), "first note");
        C->InternalCloseBLOB(1);
        Reader.release();

        // An edit's new value that is posted replaces it.
        ASSERT_EQ(C.BeginEdit(), cecOK);
        Stream(false, bomReadWrite)->WriteBuffer("FIRST", 5);
        ASSERT_EQ(C.Post(), cecOK);
        ASSERT_TRUE(C.MoveTo(1));
        Reader.reset(Stream(false, bomRead));
        EXPECT_EQ(StreamText(*Reader), "FIRST note");
        C->InternalCloseBLOB(1);
        Reader.release();
    }

    // A new record given up leaves nothing behind.
    C->InternalInitRecord(C.Buffer(), true);
    Stream(true, bomWrite)->WriteBuffer("dropped", 7);
    C->InternalCancel(true);
    EXPECT_TRUE(C->BLOBStreams()->empty());
    EXPECT_TRUE(IsFieldNull(1, C.Buffer()));

    // A record deleted keeps no link to its value.
    ASSERT_TRUE(C.MoveTo(1));
    if (!Temporary) {
        EXPECT_EQ(C.Delete(), cecOK);
        EXPECT_TRUE(IsFieldNull(1, C.Buffer()));
        EXPECT_EQ(C->GetRecordCount(), 0);
    }
}

// A cursor whose buffer was read before another cursor replaced or deleted the record's BLOB
// value is told so, and neither reads nor frees the gone block (the sanitizer build checks).
TEST_F(LocalCursorEditing, ABLOBValueAnotherCursorReplacedOrDeletedIsNeitherReadNorFreed) {
    TLocalTableSpec Spec;
    Spec.Fields = {{"ID", aftInteger}, {"NOTES", aftMemo}};
    Create("DOCS", Spec);
    TDatasetCursor Writer = Open("DOCS");
    for (int32_t ID : {1, 2}) {
        ASSERT_EQ(Writer.Insert([&] {
            Writer.SetInteger(0, ID);
            Writer->InternalCreateBlobStream(true, false, 1, bomWrite, true)
                ->WriteBuffer("note", 4);
        }),
                  cecOK);
    }
    TDatasetCursor Reader = Open("DOCS");
    auto Read = [&] { return Reader->InternalCreateBlobStream(false, false, 1, bomRead, true); };

    ASSERT_TRUE(Reader.MoveTo(1));
    ASSERT_TRUE(Writer.MoveTo(1));
    ASSERT_EQ(Writer.BeginEdit(), cecOK);
    Writer->InternalCreateBlobStream(false, true, 1, bomWrite, true)->WriteBuffer("new", 3);
    ASSERT_EQ(Writer.Post(), cecOK);
    EXPECT_EQ(CodeOf(Read), ecMemoryBLOBValueGone);
    ASSERT_TRUE(Reader.MoveTo(1));
    std::unique_ptr<TSKNStream> Fresh(Read());
    EXPECT_EQ(StreamText(*Fresh), "new");
    Reader->InternalCloseBLOB(1);
    Fresh.release();

    ASSERT_TRUE(Reader.MoveTo(2));
    ASSERT_TRUE(Writer.MoveTo(2));
    ASSERT_EQ(Writer.Delete(), cecOK);
    EXPECT_EQ(CodeOf(Read), ecMemoryBLOBValueGone);
    // Clearing the stale buffer lets go of the link only.
    Reader->TableData()->ClearBLOBFieldsInRecordBuffer(Reader.Buffer());
    EXPECT_TRUE(IsFieldNull(1, Reader.Buffer()));
    EXPECT_EQ(Writer.Rows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndTemporary, LocalCursorBLOBs, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Temporary" : "Memory"; });

TEST_F(LocalCursorEditing, BatchesStartAndEndOutsideTransactionsOnly) {
    Create("GUESTS");
    TDatasetCursor C = Open("GUESTS");
    C->BeginBatchUpdate();
    EXPECT_TRUE(C->InBatchUpdate());
    ASSERT_EQ(C.InsertRow(1, "Ann"), cecOK);
    Memory->SetInTransaction(true);
    C->EndBatchUpdate();
    EXPECT_TRUE(C->InBatchUpdate());
    C->CancelBatchUpdate();
    EXPECT_TRUE(C->InBatchUpdate());
    Memory->SetInTransaction(false);
    C->EndBatchUpdate();
    EXPECT_FALSE(C->InBatchUpdate());
    EXPECT_EQ(C.Rows(), (std::vector<std::string>{"1:Ann"}));

    C->BeginBatchUpdate();
    C->CancelBatchUpdate();
    EXPECT_FALSE(C->InBatchUpdate());
    Memory->SetInTransaction(true);
    C->BeginBatchUpdate();
    EXPECT_FALSE(C->InBatchUpdate());
    Memory->SetInTransaction(false);
}

// Without the query engine a cursor can neither filter nor search by values; what needs no
// expression works.
TEST_F(LocalCursorEditing, SearchesWithoutTheQueryEngineSaySo) {
    TLocalTableSpec Spec;
    Spec.UniqueColumns = {"ID"};
    Create("GUESTS", Spec);
    TDatasetCursor C = Open("GUESTS");
    for (int32_t ID : {3, 1, 2}) ASSERT_EQ(C.InsertRow(ID, "N" + std::to_string(ID)), cecOK);
    ASSERT_EQ(CursorServices.CreateFilterExpression, nullptr);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { C->ActivateFilters("ID > 1", false, false); }, &Message),
              ecLocalExpressionsNotAvailable);
    EXPECT_EQ(Message.rfind("Expressions cannot be parsed without the query engine", 0), 0u);
    EXPECT_EQ(CodeOf([&] { C->Locate("ID", Variant(1), false, false); }),
              ecLocalExpressionsNotAvailable);
    C->DeactivateFilters();
    EXPECT_EQ(C->GetRecordCount(), 3);

    // FindKey works on the index and the key buffer, which starts, whatever it held, as a
    // record initialised over zeros: every field null, every other byte zero.
    C->SetIndexName("U_ID");
    std::vector<uint8_t> Key(static_cast<size_t>(C->KeyBufferSize()), 0x99);
    C->InternalInitKeyBuffer(Key.data());
    std::vector<uint8_t> Initialised(Key.size(), 0);
    C->InternalInitRecord(Initialised.data(), false);
    EXPECT_EQ(Key, Initialised);
    EXPECT_EQ(Key.front(), 0xFF);
    EXPECT_EQ(Key.back(), 0);
    C->SetKeyBuffer(Key.data());
    C->SetKeyFieldCount(1);
    TSKNVariant Two;
    Two.SetAsInteger(2);
    C->SetFieldValue(Two, 0, true, Key.data());
    EXPECT_TRUE(C->FindKey(scEqual));
    ASSERT_TRUE(C.Read(grmCurrent));
    EXPECT_EQ(C.Integer(0), 2);
    C->SetKeyBuffer(nullptr);
}

}  // namespace
