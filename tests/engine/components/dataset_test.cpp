// The dataset component over tables of the memory database: the database it holds open while
// active, browsing with record numbers and counts, bookmarks, editing with the engine's
// conflicts surfacing as engine errors, the state and mode errors, dates and times between the
// dataset layer's native forms and the engine's, calculated fields, BLOB fields read and
// written through the dataset BLOB stream, engine values and the field-value copy.

#include "engine/components/dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset_tables.h"
#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/engine_error.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/local/local_session.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/typed_value.h"
#include "error_codes.h"
#include "platform/db/db_dates.h"
#include "platform/db/fields.h"
#include "test_fields.h"
#include "test_index_defs.h"

namespace {

const std::vector<TTestField> GuestFields = {
    {"ID", aftInteger},           {"NAME", aftString, 20},
    {"ARRIVAL", aftDate},         {"CALL", aftTime},
    {"STAMP", aftDateTime},       {"NOTE", aftBlob},
    {"PLACE", aftWideString, 20},
};

// The components up, the memory database as a component of the default session, and a
// table GUESTS.
class SKNDataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Memory = OpenMemoryDatabase();
        TSKNIndexDefs Indexes;
        Indexes.InternalAdd(MakeIndexDef("BYNAME", {"NAME"}));
        CreateMemoryTable(Memory->Handle(), "GUESTS", GuestFields, &Indexes);
    }
    void TearDown() override { Memory.reset(); }

    // Rows (ID, NAME) appended and posted through the dataset.
    static void AddRows(TSKNDataSet& DataSet,
                        const std::vector<std::pair<int, std::string>>& Rows) {
        for (const auto& [ID, Name] : Rows) {
            DataSet.Append();
            DataSet.FieldByName("ID")->SetAsInteger(ID);
            DataSet.FieldByName("NAME")->SetAsString(Name);
            DataSet.Post();
        }
    }

    static std::vector<std::string> Names(TSKNDataSet& DataSet) {
        std::vector<std::string> Result;
        for (DataSet.First(); !DataSet.Eof() && Result.size() < 100; DataSet.Next())
            Result.push_back(DataSet.FieldByName("NAME")->AsString());
        return Result;
    }

    TSKNComponentsScope Components;
    std::unique_ptr<TSKNDatabase> Memory;
};

TEST_F(SKNDataSetTest, HoldsItsDatabaseWhileOpenAndBrowsesWithRecordNumbersAndCount) {
    TTableDataSet DataSet("GUESTS");
    EXPECT_EQ(DataSet.RecordCount(), 0);
    DataSet.Open();
    EXPECT_EQ(DataSet.Database(), Memory.get());
    EXPECT_EQ(Memory->RefCount(), 1);
    ASSERT_EQ(Memory->DataSetCount(), 1);
    EXPECT_EQ(Memory->GetDataSet(0), &DataSet);
    AddRows(DataSet, {{1, "Ann"}, {2, "Bob"}, {3, "Cid"}});

    EXPECT_EQ(DataSet.RecordCount(), 3);
    EXPECT_EQ(Names(DataSet), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    DataSet.First();
    EXPECT_EQ(DataSet.RecNo(), 1);
    DataSet.Next();
    EXPECT_EQ(DataSet.RecNo(), 2);
    EXPECT_EQ(DataSet.FieldByName("ID")->AsInteger(), 2);
    DataSet.Last();
    EXPECT_EQ(DataSet.RecNo(), 3);
    DataSet.SetRecNo(1);
    EXPECT_EQ(DataSet.FieldByName("NAME")->AsString(), "Ann");

    DataSet.Insert();
    EXPECT_EQ(DataSet.RecNo(), -1);
    DataSet.Cancel();

    DataSet.Close();
    EXPECT_EQ(DataSet.RecordCount(), 0);
    EXPECT_EQ(DataSet.Database(), nullptr);
    EXPECT_EQ(Memory->RefCount(), 0);
    EXPECT_TRUE(Memory->DataSetCount() == 0);
}

// Bytes fields pass between the dataset layer's buffers and the engine's record without either
// being read or written past its end (the sanitizer build checks).
TEST_F(SKNDataSetTest, BytesFieldsKeepTheirValues) {
    CreateMemoryTable(Memory->Handle(), "CODES",
                      {{"ID", aftInteger}, {"CODE", aftBytes, 3}, {"TAG", aftVarBytes, 4}});

    TTableDataSet Codes("CODES");
    Codes.Open();
    Codes.Append();
    Codes.FieldByName("ID")->SetAsInteger(1);
    Codes.FieldByName("CODE")->SetAsBytes({0x01, 0xFF, 0x7E});
    Codes.FieldByName("TAG")->SetAsBytes({0xAB, 0xCD});
    Codes.Post();
    Codes.Close();
    Codes.Open();
    EXPECT_EQ(Codes.FieldByName("CODE")->AsBytes(), (std::vector<uint8_t>{0x01, 0xFF, 0x7E}));
    EXPECT_EQ(Codes.FieldByName("TAG")->AsBytes(), (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST_F(SKNDataSetTest, ClosingTheDatabaseClosesItsDataSets) {
    TTableDataSet DataSet("GUESTS");
    DataSet.Open();
    Memory->Close();
    EXPECT_FALSE(DataSet.Active());
    EXPECT_EQ(DataSet.Database(), nullptr);
}

TEST_F(SKNDataSetTest, BookmarksAreSevenBytesAndCompareInTheIndexOrderWithNilsLast) {
    TTableDataSet DataSet("GUESTS");
    DataSet.IndexName = "BYNAME";
    DataSet.Open();
    AddRows(DataSet, {{1, "Zoe"}, {2, "Amy"}});
    DataSet.First();
    TBookmark Amy = DataSet.GetBookmark();
    DataSet.Next();
    TBookmark Zoe = DataSet.GetBookmark();
    ASSERT_EQ(Amy.size(), 7u);
    EXPECT_EQ(Amy[6], 0);
    EXPECT_EQ(Zoe[6], 0);

    EXPECT_EQ(DataSet.CompareBookmarks(Amy, Zoe), -1);
    EXPECT_EQ(DataSet.CompareBookmarks(Zoe, Amy), 1);
    EXPECT_EQ(DataSet.CompareBookmarks({}, Amy), 1);
    EXPECT_EQ(DataSet.CompareBookmarks(Amy, {}), -1);
    EXPECT_EQ(DataSet.CompareBookmarks({}, {}), 0);

    DataSet.GotoBookmark(Amy);
    EXPECT_EQ(DataSet.FieldByName("ID")->AsInteger(), 2);
    EXPECT_TRUE(DataSet.BookmarkValid(Zoe));
    DataSet.Delete();
    EXPECT_FALSE(DataSet.BookmarkValid(Amy));
    EXPECT_FALSE(DataSet.BookmarkValid({}));
    // A bookmark too short to name a record is refused, not read past its end.
    EXPECT_EQ(CodeOf([&] { DataSet.CompareBookmarks({1, 2}, Zoe); }), ecDataSetBookmarkTooShort);
    EXPECT_EQ(CodeOf([&] { DataSet.GotoBookmark({1}); }), ecDataSetBookmarkTooShort);
}

TEST_F(SKNDataSetTest, EditsPostAndCancelAndAConflictSurfacesAsAnEngineError) {
    TTableDataSet A("GUESTS");
    TTableDataSet B("GUESTS");
    A.Open();
    AddRows(A, {{1, "Ann"}, {2, "Bob"}});
    A.First();
    A.Edit();
    A.FieldByName("NAME")->SetAsString("Anna");
    A.Cancel();
    EXPECT_EQ(Names(A), (std::vector<std::string>{"Ann", "Bob"}));

    A.First();
    A.Edit();
    A.FieldByName("NAME")->SetAsString("Mine");
    B.Open();
    B.First();
    B.Edit();
    B.FieldByName("NAME")->SetAsString("Theirs");
    B.Post();
    try {
        A.Post();
        ADD_FAILURE() << "a post over another's change went through";
    } catch (const ESKNEngineError& E) {
        EXPECT_EQ(E.ErrorCode(), cecUpdateModifiedByOther);
    }
    // The failed post keeps the edit, with its old values.
    EXPECT_EQ(A.State(), TDataSetState::dsEdit);
    EXPECT_EQ(A.FieldByName("NAME")->AsString(), "Mine");
    EXPECT_EQ(A.FieldByName("NAME")->OldValue().AsUTF8String(), "Ann");
    A.Cancel();
    // The cursor keeps no link to the edit buffer the dataset freed.
    EXPECT_EQ(A.Handle()->EditRecordBuffer(), nullptr);
    A.Refresh();
    EXPECT_EQ(Names(A), (std::vector<std::string>{"Theirs", "Bob"}));

    // Closing while editing cancels: nothing is posted.
    B.Last();
    B.Edit();
    B.FieldByName("NAME")->SetAsString("Lost");
    B.Close();
    EXPECT_EQ(Names(A), (std::vector<std::string>{"Theirs", "Bob"}));

    A.Last();
    A.Delete();
    EXPECT_EQ(Names(A), (std::vector<std::string>{"Theirs"}));
}

TEST_F(SKNDataSetTest, StateAndModeErrorsCarryTheirCodes) {
    TTableDataSet DataSet("GUESTS");
    EXPECT_EQ(CodeOf([&] { DataSet.PostCurrentRecord(); }), ecDataSetPostNotOpen);
    EXPECT_EQ(CodeOf([&] { DataSet.DeleteCurrentRecord(); }), ecDataSetDeleteNotOpen);
    EXPECT_EQ(CodeOf([&] { DataSet.AddRecordFromBuffer(nullptr, true); }),
              ecDataSetAddRecordNotOpen);

    DataSet.Open();
    AddRows(DataSet, {{1, "Ann"}});
    TField* Name = DataSet.FieldByName("NAME");
    const char Text[] = "Bob";
    EXPECT_EQ(CodeOf([&] { DataSet.WriteFieldData(Name, Text); }), ecDataSetFieldWriteNotEditing);
    EXPECT_EQ(CodeOf([&] { DataSet.PostCurrentRecord(); }), ecDataSetPostNotEditing);
    EXPECT_EQ(CodeOf([&] { DataSet.AddRecordFromBuffer(DataSet.ActiveBuffer(), false); }),
              ecDataSetAddRecordNotInserting);
    // The current record copied into another buffer.
    std::vector<uint8_t> Copy(static_cast<size_t>(DataSet.Handle()->RecordBufferSize()), 0);
    ASSERT_TRUE(DataSet.GetCurrentRecord(Copy.data()));
    EXPECT_EQ(std::memcmp(Copy.data(), DataSet.ActiveBuffer(), Copy.size()), 0);
    EXPECT_EQ(Name->AsString(), "Ann");
    DataSet.Close();

    DataSet.SetReadOnly(true);
    DataSet.Open();
    EXPECT_FALSE(DataSet.CanModify());
    EXPECT_EQ(CodeOf([&] { DataSet.DeleteCurrentRecord(); }), ecDataSetDeleteReadOnly);
    TField* Note = DataSet.FieldByName("NOTE");
    EXPECT_EQ(CodeOf([&] { DataSet.CreateBlobStream(Note, TBlobStreamMode::bmWrite); }),
              ecDataSetCreateBlobStreamReadOnly);
}

TEST_F(SKNDataSetTest, OpeningNeedsADatabaseNameAndAKnownSession) {
    TTableDataSet DataSet("GUESTS");
    DataSet.SetName("Guests");
    DataSet.SetDatabaseName("");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet.Open(); }),
              "Guests: DatabaseName property is blank");
    EXPECT_FALSE(DataSet.Active());

    DataSet.SetInMemory(true);
    EXPECT_EQ(DataSet.DatabaseName(), "MEMORY");
    DataSet.SetDatabaseName("memory");
    EXPECT_TRUE(DataSet.InMemory());
    DataSet.SetDatabaseName("Hotel");
    EXPECT_FALSE(DataSet.InMemory());
    DataSet.SetDatabaseName("MEMORY");

    DataSet.SetSessionName("Nowhere");
    EXPECT_EQ(CodeOf([&] { DataSet.Open(); }), ecInvalidSessionName);
    EXPECT_EQ(Memory->RefCount(), 0);
    // A cursor that cannot open lets the database go again.
    TTableDataSet Missing("NOPE");
    EXPECT_NE(CodeOf([&] { Missing.Open(); }), 0);
    EXPECT_FALSE(Missing.Active());
    EXPECT_EQ(Missing.Database(), nullptr);
    EXPECT_EQ(Memory->RefCount(), 0);
    EXPECT_TRUE(Memory->DataSetCount() == 0);
    DataSet.SetSessionName("");
    DataSet.Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { DataSet.SetDatabaseName("Other"); }),
              "Guests: Cannot perform this operation on an open dataset");
    EXPECT_EQ(DataSet.CurrentVersion(), "7.70 ");
}

TEST_F(SKNDataSetTest, DatesAndTimesReadInTheNativeFormsAndRoundTrip) {
    TTableDataSet DataSet("GUESTS");
    DataSet.Open();
    const double March1st2015 = 42064;
    DataSet.Append();
    DataSet.FieldByName("ID")->SetAsInteger(1);
    DataSet.FieldByName("ARRIVAL")->SetAsDateTime(March1st2015 + 0.75);
    DataSet.FieldByName("CALL")->SetAsDateTime(0.5);
    DataSet.FieldByName("STAMP")->SetAsDateTime(March1st2015 + 0.25);
    DataSet.Post();

    int32_t Date = 0;
    ASSERT_TRUE(DataSet.GetFieldData(DataSet.FieldByName("ARRIVAL"), &Date));
    EXPECT_EQ(Date, 735658);
    int32_t Time = 0;
    ASSERT_TRUE(DataSet.GetFieldData(DataSet.FieldByName("CALL"), &Time));
    EXPECT_EQ(Time, 43200000);
    double Stamp = 0;
    ASSERT_TRUE(DataSet.GetFieldData(DataSet.FieldByName("STAMP"), &Stamp));
    EXPECT_DOUBLE_EQ(Stamp, (March1st2015 + 0.25 + 693594) * 86400000.0);

    EXPECT_DOUBLE_EQ(DataSet.FieldByName("ARRIVAL")->AsDateTime(), March1st2015);
    EXPECT_DOUBLE_EQ(DataSet.FieldByName("CALL")->AsDateTime(), 0.5);
    EXPECT_DOUBLE_EQ(DataSet.FieldByName("STAMP")->AsDateTime(), March1st2015 + 0.25);
    // The engine keeps the date as its own day number.
    TSKNVariant Value;
    DataSet.GetFieldValue(Value, 2, false);
    EXPECT_EQ(DataSet.Handle()->FieldDefs()->GetFieldDef(2)->BaseFieldType(), bftDate);
    int32_t EngineDate = 0;
    std::memcpy(&EngineDate, Value.pData(), sizeof EngineDate);
    EXPECT_EQ(EngineDate, DateTimeToSKNDate(March1st2015));

    // A time a fraction of a millisecond before midnight rounds up to a whole day.
    const double JustBeforeMidnight = 1 - 0.4 / 86400000.0;
    int32_t Native = 0;
    DataSet.ConvertFieldData(DataSet.FieldByName("CALL"), &JustBeforeMidnight, &Native, true);
    EXPECT_EQ(Native, 86400000);
    // A null date reads as no value.
    DataSet.Edit();
    DataSet.FieldByName("ARRIVAL")->Clear();
    DataSet.Post();
    EXPECT_TRUE(DataSet.FieldByName("ARRIVAL")->IsNull());
    EXPECT_FALSE(DataSet.GetFieldData(DataSet.FieldByName("ARRIVAL"), &Date));
}

TEST_F(SKNDataSetTest, TimeStampFieldsConvertThroughTheEngineDateTime) {
    TTableDataSet DataSet("GUESTS");
    DataSet.Open();
    TSQLTimeStampField Probe(nullptr);
    const TSQLTimeStamp Moment = DateTimeToSQLTimeStamp(42064.5);
    uint8_t Engine[8] = {};
    DataSet.ConvertFieldData(&Probe, &Moment, Engine, true);
    const TSKNDateTime Stored = DecodeSKNDateTime(Engine);
    EXPECT_EQ(Stored.Date, 735658);
    EXPECT_EQ(Stored.Time, 43200000);
    TSQLTimeStamp Back;
    DataSet.ConvertFieldData(&Probe, Engine, &Back, false);
    EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(Back), 42064.5);
}

TEST_F(SKNDataSetTest, BlobFieldsAreReadAndWrittenThroughTheBlobStream) {
    TTableDataSet DataSet("GUESTS");
    DataSet.Open();
    const std::string Long(70000, 'x');
    DataSet.Append();
    DataSet.FieldByName("ID")->SetAsInteger(1);
    DataSet.FieldByName("NOTE")->SetAsString("Late arrival");
    DataSet.Post();
    DataSet.Append();
    DataSet.FieldByName("ID")->SetAsInteger(2);
    DataSet.FieldByName("NOTE")->SetAsString(Long);
    DataSet.Post();
    DataSet.Append();
    DataSet.FieldByName("ID")->SetAsInteger(3);
    DataSet.Post();

    DataSet.First();
    EXPECT_EQ(DataSet.FieldByName("NOTE")->AsString(), "Late arrival");
    DataSet.Next();
    EXPECT_EQ(DataSet.FieldByName("NOTE")->AsString(), Long);
    // Writing outside an edit is refused by the cursor stream.
    EXPECT_EQ(CodeOf([&] {
                  DataSet.CreateBlobStream(DataSet.FieldByName("NOTE"), TBlobStreamMode::bmWrite);
              }),
              ecDataSetCursorBlobStreamNotEditing);

    // Engine values: a BLOB whole, an empty one as a null of its type.
    DataSet.First();
    TSKNVariant Value;
    DataSet.GetFieldValue(Value, 5, false);
    ASSERT_FALSE(Value.IsNull());
    EXPECT_EQ(std::string(static_cast<const char*>(Value.pData()), Value.DataSize()),
              "Late arrival");
    DataSet.Last();
    DataSet.GetFieldValue(Value, 5, false);
    EXPECT_TRUE(Value.IsNull());
    EXPECT_EQ(Value.DataType(), bftBlob);

    DataSet.Edit();
    TSKNVariant Text;
    Text.SetData("Written", 7, bftBlob, true);
    DataSet.SetFieldValue(Text, 5, false);
    DataSet.Post();
    EXPECT_EQ(DataSet.FieldByName("NOTE")->AsString(), "Written");

    // A cancelled edit leaves the stored value.
    DataSet.First();
    DataSet.Edit();
    DataSet.FieldByName("NOTE")->SetAsString("Changed");
    DataSet.Cancel();
    EXPECT_EQ(DataSet.FieldByName("NOTE")->AsString(), "Late arrival");
}

// Gives DataSet a field of its own for every stored column, and a calculated integer field
// "TWICE" after them, which it answers.
TIntegerField* AddFieldsAndTwice(TTableDataSet& DataSet) {
    DataSet.FieldDefs().Clear();
    DataSet.LoadFieldDefs();
    for (int i = 0; i < DataSet.FieldDefs().Count(); ++i)
        DataSet.FieldDefs().Items(i)->CreateField(&DataSet);
    auto* Twice = new TIntegerField(&DataSet);
    Twice->SetFieldName("TWICE");
    Twice->SetFieldKind(TFieldKind::fkCalculated);
    Twice->SetDataSet(&DataSet);
    return Twice;
}

TEST_F(SKNDataSetTest, CalculatedFieldsHoldTheirValuesInTheirOwnArea) {
    TTableDataSet DataSet("GUESTS");
    auto* Twice = AddFieldsAndTwice(DataSet);
    int Runs = 0;
    DataSet.OnCalcFields = [&](TDataSet* Sender) {
        ++Runs;
        TField* ID = Sender->FieldByName("ID");
        if (ID->AsInteger() != 2) Sender->FieldByName("TWICE")->SetAsInteger(ID->AsInteger() * 2);
    };
    DataSet.Open();
    AddRows(DataSet, {{1, "Ann"}, {2, "Bob"}});
    DataSet.First();
    EXPECT_EQ(Twice->AsInteger(), 2);
    DataSet.Next();
    // A calculated field that was never set has no value.
    EXPECT_TRUE(Twice->IsNull());
    EXPECT_GT(Runs, 0);
}

TEST_F(SKNDataSetTest, CopiesFieldValuesBetweenDataSetsAndBetweenFieldsOfOtherTypes) {
    TTableDataSet Source("GUESTS");
    Source.Open();
    AddRows(Source, {{7, "Ann"}});
    Source.First();
    Source.Edit();
    Source.FieldByName("NOTE")->SetAsString("Quiet room");
    Source.Post();

    TTableDataSet Dest("GUESTS");
    Dest.Open();
    Dest.Append();
    Source.CopyFieldValue(0, false, 0, &Dest);
    AssignFieldValue(Source.FieldByName("NAME"), Dest.FieldByName("NOTE"));
    Dest.Post();
    Dest.Last();
    EXPECT_EQ(Dest.FieldByName("ID")->AsInteger(), 7);
    EXPECT_EQ(Dest.FieldByName("NOTE")->AsString(), "Ann");

    // Wide text goes into a BLOB as UTF-16 bytes and comes back from one.
    Dest.Edit();
    Dest.FieldByName("PLACE")->SetAsString("Zürich");
    AssignFieldValue(Dest.FieldByName("PLACE"), Dest.FieldByName("NOTE"));
    Dest.Post();
    const std::u16string Wide = u"Zürich";
    EXPECT_EQ(Dest.FieldByName("NOTE")->AsBytes(),
              std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(Wide.data()),
                                   reinterpret_cast<const uint8_t*>(Wide.data() + Wide.size())));
    Source.Edit();
    AssignFieldValue(Dest.FieldByName("NOTE"), Source.FieldByName("PLACE"));
    Source.Post();
    EXPECT_EQ(Source.FieldByName("PLACE")->AsString(), "Zürich");

    // A BLOB copied into a BLOB loses a picture header, and only a whole one.
    const std::vector<uint8_t> Picture = {1, 0, 0, 1, 3, 0, 0, 0, 'j', 'p', 'g'};
    std::vector<uint8_t> NotAPicture = Picture;
    NotAPicture[4] = 4;
    for (const auto& [Stored, Copied] : {std::pair{Picture, std::vector<uint8_t>{'j', 'p', 'g'}},
                                         std::pair{NotAPicture, NotAPicture}}) {
        Source.Edit();
        Source.FieldByName("NOTE")->SetAsBytes(Stored);
        Source.Post();
        Dest.Edit();
        AssignFieldValue(Source.FieldByName("NOTE"), Dest.FieldByName("NOTE"));
        Dest.Post();
        EXPECT_EQ(Dest.FieldByName("NOTE")->AsBytes(), Copied);
    }
    EXPECT_EQ(CodeOf([&] { Source.CopyFieldValue(0, false, 0, nullptr); }),
              ecDataSetCopyFieldValueDestMissing);
}

}  // namespace

namespace {

TEST_F(SKNDataSetTest, KeyEditingTakesOnlyIndexFieldsAndIndexesCanChange) {
    TTableDataSet DataSet("GUESTS");
    DataSet.IndexName = "BYNAME";
    DataSet.Open();
    AddRows(DataSet, {{1, "Bob"}, {2, "Ann"}});
    EXPECT_TRUE(DataSet.IsIndexActive());
    EXPECT_EQ(DataSet.IndexFieldMap(), std::vector<uint16_t>{2});
    EXPECT_EQ(DataSet.KeySize(), 21);
    TField* Name = DataSet.FieldByName("NAME");
    TField* ID = DataSet.FieldByName("ID");
    EXPECT_TRUE(DataSet.IsIndexField(Name));
    EXPECT_FALSE(DataSet.IsIndexField(ID));

    DataSet.SetKeyBuffer(DataSet.KeyBuffers(0));
    const TDataSetState Saved = DataSet.SetTempState(TDataSetState::dsSetKey);
    Name->SetAsString("Bob");
    EXPECT_EQ(CodeOf([&] { ID->SetAsInteger(5); }), ecDataSetKeyFieldNotInIndex);
    EXPECT_EQ(Name->AsString(), "Bob");
    DataSet.RestoreState(Saved);
    DataSet.SetKeyBuffer(nullptr);

    // A range start marked set is dropped once.
    DataSet.KeyBuffers(SKNRangeStartKeyBuffer)[DataSet.Handle()->KeyOffset()] = 1;
    EXPECT_TRUE(DataSet.ResetKeyRange());
    EXPECT_FALSE(DataSet.ResetKeyRange());

    DataSet.ChangeIndex("");
    EXPECT_FALSE(DataSet.IsIndexActive());
    EXPECT_EQ(DataSet.KeySize(), 0);
    EXPECT_TRUE(DataSet.IndexFieldMap().empty());
    DataSet.First();
    EXPECT_EQ(DataSet.FieldByName("NAME")->AsString(), "Bob");
    EXPECT_EQ(CodeOf([&] { DataSet.ChangeIndex("NOPE"); }), ecDataSetIndexNotFound);
}

// Every key buffer of an open starts as a new one does, whatever the last open left in the
// buffers it takes again, with or without an index (key buffers of another size).
TEST_F(SKNDataSetTest, KeyBuffersOfEachOpenStartAsNewOnes) {
    TTableDataSet DataSet("GUESTS");
    for (const char* Index : {"BYNAME", "", "BYNAME", "BYNAME"}) {
        DataSet.IndexName = Index;
        DataSet.Open();
        TSKNCursor& Cursor = *DataSet.Handle();
        const auto Bytes = static_cast<size_t>(Cursor.KeyBufferSize());
        std::vector<uint8_t> Fresh(Bytes);
        Cursor.InternalInitKeyBuffer(Fresh.data());
        for (int i = 0; i < SKNKeyBufferCount; ++i) {
            ASSERT_NE(DataSet.KeyBuffers(i), nullptr);
            EXPECT_EQ(std::memcmp(DataSet.KeyBuffers(i), Fresh.data(), Bytes), 0)
                << Index << " key buffer " << i;
            // What a key, a range or a search writes, left for the next open.
            std::memset(DataSet.KeyBuffers(i), 0x5A + i, Bytes);
        }
        DataSet.Close();
    }
}

TEST_F(SKNDataSetTest, ADatabaseOfTheDefaultSessionMovesToTheDataSetsSession) {
    auto Back = std::make_unique<TSKNDatabase>(nullptr);
    Back->SetDatabaseName("Back");
    Back->SetSessionName("Front");
    ASSERT_EQ(Back->Session(), DefaultSession());
    TSKNSession Front(nullptr);
    Front.SetSessionName("Front");
    TTableDataSet DataSet("GUESTS");
    DataSet.SetDatabaseName("Back");
    DataSet.SetSessionName("Front");
    EXPECT_EQ(DataSet.DBSession(), &Front);
    DataSet.CheckDatabaseSession();
    EXPECT_EQ(Back->Session(), &Front);
    Back.reset();
    TTableDataSet Other("GUESTS");
    EXPECT_EQ(Other.DBSession(), DefaultSession());
}

}  // namespace

namespace {

TEST_F(SKNDataSetTest, ADataSetOnADesignedOwnerTurnsDesignTimeModeOn) {
    const bool Saved = DesignTimeMode;
    DesignTimeMode = false;
    TComponent Form(nullptr);
    TSKNDataSet Running(&Form);
    EXPECT_FALSE(DesignTimeMode);
    Form.SetDesigning(true);
    TSKNDataSet Designed(&Form);
    EXPECT_TRUE(DesignTimeMode);
    DesignTimeMode = Saved;
}

}  // namespace

namespace {

TEST_F(SKNDataSetTest, ANameWithoutADatabaseComponentGetsATemporaryOneForAsLongAsItIsUsed) {
    TSKNSession Front(nullptr);
    Front.SetSessionName("Front");
    Front.SetKeepConnections(false);
    TTableDataSet DataSet("GUESTS");
    DataSet.SetSessionName("Front");
    DataSet.Open();
    ASSERT_NE(DataSet.Database(), nullptr);
    EXPECT_NE(DataSet.Database(), Memory.get());
    EXPECT_TRUE(DataSet.Database()->Temporary());
    EXPECT_EQ(DataSet.DBSession(), &Front);
    EXPECT_EQ(Front.DatabaseCount(), 1);
    DataSet.Close();
    EXPECT_EQ(Front.DatabaseCount(), 0);
}

}  // namespace

// A failure after the dataset became active (here its AfterOpen event; on a damaged file its
// first read) while it opens under a shared table lock leaves it closed: the cursor goes with
// the failed open, so nothing may go on pointing at it.
TEST_F(SKNDataSetTest, AFailureLateInAnOpenUnderASharedLockLeavesItClosed) {
    TTableDataSet DataSet("GUESTS");
    DataSet.AfterOpen = [](TDataSet*) { throw ESKNException(ecDataSetHandleNotCreated, "late"); };
    EXPECT_EQ(CodeOf([&] { DataSet.OpenUnderSharedLock(1, 0); }), ecDataSetHandleNotCreated);
    EXPECT_FALSE(DataSet.Active());
    EXPECT_EQ(Memory->RefCount(), 0);
    DataSet.AfterOpen = nullptr;
    EXPECT_TRUE(DataSet.OpenUnderSharedLock(1, 0));
    AddRows(DataSet, {{1, "Ann"}});
    EXPECT_EQ(Names(DataSet), (std::vector<std::string>{"Ann"}));
    DataSet.Close();
}

namespace {

// What GetFieldValue gave: the code it raised (0: none), then the value's null flag, type and
// bytes.
struct TReadValue {
    int32_t Code = 0;
    bool Null = false;
    TSKNBaseFieldType Type = bftUnknown;
    std::string Bytes;
    bool operator==(const TReadValue&) const = default;
};

TReadValue ReadValue(TSKNDataSet& DataSet, int32_t FieldNo, bool DirectAccess, bool General) {
    TReadValue Read;
    TSKNVariant Value;
    DataSet.SetGeneralFieldReads(General);
    Read.Code = CodeOf([&] { DataSet.GetFieldValue(Value, FieldNo, DirectAccess); });
    DataSet.SetGeneralFieldReads(false);
    Read.Null = Value.IsNull();
    Read.Type = Value.DataType();
    if (!Read.Null)
        Read.Bytes.assign(static_cast<const char*>(Value.pData()),
                          static_cast<size_t>(Value.DataSize()));
    return Read;
}

// Every field number (and one on each side of the list) read both ways, physical and visible;
// answers how many reads gave a value, after checking both ways agree.
int CompareReads(TSKNDataSet& DataSet, const std::string& Where) {
    int Values = 0;
    const int32_t Count = static_cast<int32_t>(GuestFields.size());
    for (bool DirectAccess : {true, false})
        for (int32_t FieldNo = -1; FieldNo <= Count; ++FieldNo) {
            SCOPED_TRACE(Where + ", field " + std::to_string(FieldNo) +
                         (DirectAccess ? " physical" : " visible"));
            const TReadValue Short = ReadValue(DataSet, FieldNo, DirectAccess, false);
            const TReadValue General = ReadValue(DataSet, FieldNo, DirectAccess, true);
            EXPECT_EQ(Short.Code, General.Code);
            EXPECT_EQ(Short.Null, General.Null);
            EXPECT_EQ(Short.Type, General.Type);
            EXPECT_EQ(Short.Bytes, General.Bytes);
            if (Short.Code == 0 && !Short.Null) ++Values;
        }
    return Values;
}

}  // namespace

// A plain physical field is read straight from the state's buffer; every value, null, error and
// BLOB equals the cursor's general read, in every state a buffer comes from.
TEST_F(SKNDataSetTest, DirectFieldReadsEqualTheGeneralRead) {
    TTableDataSet DataSet("GUESTS");
    DataSet.Open();
    // An empty table: no buffer to read.
    EXPECT_EQ(CompareReads(DataSet, "empty"), 0);
    EXPECT_EQ(ReadValue(DataSet, 0, true, false).Code, ecFieldValueReadRecordMissing);

    const double March1st2015 = 42064;
    DataSet.Append();
    DataSet.FieldByName("ID")->SetAsInteger(1);
    DataSet.FieldByName("NAME")->SetAsString("Ann");
    DataSet.FieldByName("ARRIVAL")->SetAsDateTime(March1st2015);
    DataSet.FieldByName("CALL")->SetAsDateTime(0.5);
    DataSet.FieldByName("STAMP")->SetAsDateTime(March1st2015 + 0.25);
    DataSet.FieldByName("NOTE")->SetAsString(std::string(3000, 'n'));
    DataSet.FieldByName("PLACE")->SetAsString("Lobby");
    DataSet.Post();
    DataSet.Append();  // every field but the key null
    DataSet.FieldByName("ID")->SetAsInteger(2);
    DataSet.Post();
    DataSet.Append();  // a repeat of the first row's values
    DataSet.FieldByName("ID")->SetAsInteger(3);
    DataSet.FieldByName("NAME")->SetAsString("Ann");
    DataSet.FieldByName("NOTE")->SetAsString("short");
    DataSet.Post();

    int Values = 0;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
        Values += CompareReads(DataSet, "row " + DataSet.FieldByName("ID")->AsString());
    // Row 1 has all 7 fields, row 2 the key, row 3 three of them: each read physical and visible.
    EXPECT_EQ(Values, 2 * (7 + 1 + 3));

    // A BLOB is read whole, not as its reference in the record.
    DataSet.First();
    EXPECT_EQ(ReadValue(DataSet, 5, true, false).Bytes, std::string(3000, 'n'));

    // Unposted edits and a new record are read from the edit buffer.
    DataSet.Edit();
    DataSet.FieldByName("NAME")->SetAsString("Bea");
    DataSet.FieldByName("ARRIVAL")->Clear();
    EXPECT_EQ(CompareReads(DataSet, "edit"), 2 * 6);
    EXPECT_EQ(ReadValue(DataSet, 1, true, false).Bytes.substr(0, 4), std::string("Bea\0", 4));
    DataSet.Cancel();
    DataSet.Insert();
    EXPECT_EQ(CompareReads(DataSet, "insert"), 0);
    DataSet.FieldByName("ID")->SetAsInteger(4);
    EXPECT_EQ(CompareReads(DataSet, "insert with a key"), 2);
    DataSet.Cancel();
}

// Reads made while calculated fields are computed come from the calculation buffer.
TEST_F(SKNDataSetTest, DirectFieldReadsWhileCalculatingEqualTheGeneralRead) {
    TTableDataSet DataSet("GUESTS");
    auto* Twice = AddFieldsAndTwice(DataSet);
    int Values = 0;
    DataSet.OnCalcFields = [&](TDataSet* Sender) {
        ASSERT_EQ(Sender->State(), TDataSetState::dsCalcFields);
        Values += CompareReads(DataSet, "calculating");
        TSKNVariant ID;
        DataSet.GetFieldValue(ID, 0, true);
        if (!ID.IsNull()) Sender->FieldByName("TWICE")->SetAsInteger(ID.AsInteger() * 2);
    };
    DataSet.Open();
    AddRows(DataSet, {{1, "Ann"}, {2, ""}});
    Values = 0;
    DataSet.First();
    EXPECT_EQ(Twice->AsInteger(), 2);
    DataSet.Next();
    EXPECT_EQ(Twice->AsInteger(), 4);
    EXPECT_GT(Values, 0);
}
