// Index definitions: columns, copies, the saved form byte by byte, damaged streams,
// temporary indexes and the search for a serving index.

#include "engine/storage/core/index_defs.h"

#include <gtest/gtest.h>

#include "engine/storage/core/field_defs.h"
#include "metadata_test_support.h"
#include "platform/db/string_list.h"

namespace {

// Builds an owned string list from literals; a temporary made inside a call lives until the end of
// that full expression, so AssignByNames can take it by reference.
std::unique_ptr<TStringList> ListOf(std::initializer_list<const char*> Lines) {
    auto List = std::make_unique<TStringList>();
    for (const char* Line : Lines) List->Add(Line);
    return List;
}

// An index over Names with the given order and case entries, ID and name.
TSKNIndexDef* AddIndex(TSKNIndexDefs& Defs, const char* Name, int32_t ObjectID,
                       std::initializer_list<const char*> Names,
                       std::initializer_list<const char*> Orders,
                       std::initializer_list<const char*> Cases) {
    // The index is created inside Defs, and the returned raw pointer points into that list.
    TSKNIndexDef* Index = Defs.AddCreated();
    Index->SetName(Name);
    Index->SetObjectID(ObjectID);
    Index->AssignByNames(*ListOf(Names), *ListOf(Orders), *ListOf(Cases));
    return Index;
}

// The saved image of a column.
void AddColumnImage(TBytes& Out, std::string_view Name, bool Descending, bool CaseInsensitive,
                    int32_t Size) {
    // A column is saved as a length-prefixed name, one byte for descending, one byte for
    // case-insensitive, then a four-byte maximum indexed size, the order the loader reads them
    // back in.
    AddShortString(Out, Name);
    AddByte(Out, Descending);
    AddByte(Out, CaseInsensitive);
    AddInt32(Out, Size);
}

// "ByGuest": unique, root page 40, columns GuestId ascending and Name descending without case.
TBytes ByGuestImage() {
    // The definition head (name, object ID) comes first, then the type, unique and primary bytes,
    // the column count 2 and the root page 40; session ID, table state and the rebuild flag do not
    // appear.
    TBytes Out;
    AddShortString(Out, "ByGuest");
    AddInt32(Out, 21);
    AddByte(Out, itBTree);
    AddByte(Out, 1);
    AddByte(Out, 0);
    AddInt32(Out, 2);
    AddInt32(Out, 40);
    AddColumnImage(Out, "GuestId", false, false, 20);
    AddColumnImage(Out, "Name", true, true, 12);
    return Out;
}

// LoadFromStream throws on a damaged image, so the tests wrap this call in CodeOf to read the
// error code.
void LoadIndex(TSKNIndexDef& Index, const TBytes& Image) {
    auto Stream = StreamOf(Image);
    Index.LoadFromStream(*Stream);
}

}  // namespace

TEST(IndexDefs, NewIndexDefinitionHasTheDocumentedDefaults) {
    TSKNIndexDef Index;
    // Unset IDs and page numbers default to -1, the type to a B-tree, and the column list starts
    // empty.
    EXPECT_EQ(Index.ObjectID(), -1);
    EXPECT_EQ(Index.IndexType(), itBTree);
    EXPECT_FALSE(Index.Unique());
    EXPECT_FALSE(Index.Primary());
    EXPECT_EQ(Index.ColumnCount(), 0);
    EXPECT_EQ(Index.RootPageNo(), -1);
    EXPECT_EQ(Index.SessionID(), -1);
    EXPECT_EQ(Index.TableState(), 0);
    EXPECT_FALSE(Index.NeedRebuild());
    EXPECT_FALSE(Index.Temporary());
}

TEST(IndexDefs, ColumnCountAddsEmptyColumnsAndFreesSurplusOnes) {
    TSKNIndexDef Index;
    // Growing keeps the existing column objects at their addresses and appends blank ones (empty
    // name, ascending); shrinking drops columns from the end, so the first keeps its name.
    Index.SetColumnCount(2);
    Index.GetIndexColumn(0)->SetFieldName("A");
    TSKNIndexColumn* First = Index.GetIndexColumn(0);
    Index.SetColumnCount(3);
    EXPECT_EQ(Index.GetIndexColumn(0), First);
    EXPECT_EQ(Index.GetIndexColumn(2)->FieldName(), "");
    EXPECT_FALSE(Index.GetIndexColumn(2)->Descending());
    Index.SetColumnCount(1);
    EXPECT_EQ(Index.ColumnCount(), 1);
    EXPECT_EQ(Index.GetIndexColumn(0)->FieldName(), "A");
}

TEST(IndexDefs, AssignByNamesMakesOneColumnPerName) {
    TSKNIndexDef Index;
    // Only the exact entry DESC marks a column descending: the lowercase desc of the third column
    // leaves it ascending. NO_CASE makes a column case-insensitive and CASE does not, and every
    // new column starts with a maximum indexed size of 20.
    Index.AssignByNames(*ListOf({"A", "B", "C"}), *ListOf({"DESC", "ASC", "desc"}),
                        *ListOf({"NO_CASE", "CASE", ""}));
    ASSERT_EQ(Index.ColumnCount(), 3);
    EXPECT_EQ(Index.GetIndexColumn(1)->FieldName(), "B");
    EXPECT_TRUE(Index.GetIndexColumn(0)->Descending());
    EXPECT_FALSE(Index.GetIndexColumn(1)->Descending());
    EXPECT_FALSE(Index.GetIndexColumn(2)->Descending());
    EXPECT_TRUE(Index.GetIndexColumn(0)->CaseInsensitive());
    EXPECT_FALSE(Index.GetIndexColumn(1)->CaseInsensitive());
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Index.GetIndexColumn(i)->MaxIndexedSize(), 20);
}

TEST(IndexDefs, AssignByNamesRefusesListsOfDifferentLengths) {
    TSKNIndexDef Index;
    std::string Message;
    // The orders list is checked against the names first, then the cases list; the message gives
    // both lengths, 2 and 1.
    EXPECT_EQ(CodeOf(
                  [&] {
                      Index.AssignByNames(*ListOf({"A", "B"}), *ListOf({"ASC"}),
                                          *ListOf({"CASE", "CASE"}));
                  },
                  &Message),
              ecIndexOrdersCountMismatch);
    EXPECT_EQ(Message, "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10278");
    EXPECT_EQ(CodeOf([&] {
                  Index.AssignByNames(*ListOf({"A"}), *ListOf({"ASC"}), *ListOf({"CASE", "X"}));
              }),
              ecIndexCasesCountMismatch);
    // Neither refused call left any columns behind.
    EXPECT_EQ(Index.ColumnCount(), 0);
}

TEST(IndexDefs, SavedIndexDefinitionIsByteExactAndLoadsBack) {
    TSKNIndexDef Index;
    Index.SetName("ByGuest");
    Index.SetObjectID(21);
    Index.SetUnique(true);
    Index.SetRootPageNo(40);
    Index.AssignByNames(*ListOf({"GuestId", "Name"}), *ListOf({"ASC", "DESC"}),
                        *ListOf({"CASE", "NO_CASE"}));
    Index.GetIndexColumn(1)->SetMaxIndexedSize(12);
    // These three are set but never reach the image, which still equals ByGuestImage byte for
    // byte.
    Index.SetSessionID(3);
    Index.SetTableState(9);
    Index.SetNeedRebuild(true);
    const TBytes Image = SavedImage([&](TStream& S) { Index.SaveToStream(S); });
    EXPECT_EQ(Image, ByGuestImage());

    TSKNIndexDef Loaded;
    // Set before loading, so the check below shows the load clears the temporary flag instead of
    // keeping it.
    Loaded.SetTemporary(true);
    LoadIndex(Loaded, Image);
    EXPECT_EQ(Loaded.Name(), "ByGuest");
    EXPECT_EQ(Loaded.ObjectID(), 21);
    EXPECT_TRUE(Loaded.Unique());
    EXPECT_FALSE(Loaded.Primary());
    EXPECT_EQ(Loaded.RootPageNo(), 40);
    EXPECT_FALSE(Loaded.Temporary());
    // Fields that the image lacks fall back to their defaults on load.
    EXPECT_EQ(Loaded.SessionID(), -1);
    EXPECT_EQ(Loaded.TableState(), 0);
    EXPECT_FALSE(Loaded.NeedRebuild());
    ASSERT_EQ(Loaded.ColumnCount(), 2);
    EXPECT_EQ(Loaded.GetIndexColumn(1)->FieldName(), "Name");
    EXPECT_TRUE(Loaded.GetIndexColumn(1)->Descending());
    EXPECT_TRUE(Loaded.GetIndexColumn(1)->CaseInsensitive());
    EXPECT_EQ(Loaded.GetIndexColumn(1)->MaxIndexedSize(), 12);
    // Saving the loaded copy gives the same bytes again, so the format makes a full round trip.
    EXPECT_EQ(SavedImage([&](TStream& S) { Loaded.SaveToStream(S); }), Image);
}

TEST(IndexDefs, EveryCutOfASavedIndexFailsWithAReadCode) {
    // The loads run over cut-short copies of the image, and the codes gathered must be exactly the
    // set below: one for each of the thirteen items the loader reads, from the name length down to
    // a column's size.
    std::set<int32_t> Codes = CodesOfEveryCut(ByGuestImage(), [](TStream& S) {
        TSKNIndexDef Loaded;
        Loaded.LoadFromStream(S);
    });
    const std::set<int32_t> Expected = {
        ecStoredDefinitionNameLengthNotRead,  ecStoredDefinitionNameNotRead,
        ecStoredDefinitionObjectIDNotRead,    ecStoredIndexTypeInvalid,
        ecStoredIndexUniqueInvalid,           ecStoredIndexPrimaryInvalid,
        ecStoredIndexColumnCountInvalid,      ecStoredIndexRootPageNotRead,
        ecStoredIndexColumnNameLengthNotRead, ecStoredIndexColumnNameNotRead,
        ecStoredIndexColumnDescendingInvalid, ecStoredIndexColumnCaseInvalid,
        ecStoredIndexColumnSizeInvalid};
    EXPECT_EQ(Codes, Expected);
}

TEST(IndexDefs, DamagedItemsOfASavedIndexAreRefused) {
    // Offsets in ByGuestImage: name 0-7, ID 8-11, type 12, unique 13, primary 14,
    // count 15-18, root 19-22, first column 23-(23+1+7+2+4), second column after it.
    struct TCase {
        size_t Offset;
        TBytes Bytes;
        int32_t Code;
    };
    // The first column starts at 23 with its length byte, and its seven name bytes fill 24 to 30,
    // so descending sits at 31, case at 32 and the size at 33 to 36. A type byte of 2, boolean
    // bytes such as 2, 0xFF or 9, a count of 2147483647 or -1, and a size of -1 are each refused.
    const TCase Cases[] = {
        {12, {2}, ecStoredIndexTypeInvalid},
        {13, {2}, ecStoredIndexUniqueInvalid},
        {14, {0xFF}, ecStoredIndexPrimaryInvalid},
        {15, {0xFF, 0xFF, 0xFF, 0x7F}, ecStoredIndexColumnCountInvalid},
        {15, {0xFF, 0xFF, 0xFF, 0xFF}, ecStoredIndexColumnCountInvalid},
        {31, {9}, ecStoredIndexColumnDescendingInvalid},
        {32, {9}, ecStoredIndexColumnCaseInvalid},
        {33, {0xFF, 0xFF, 0xFF, 0xFF}, ecStoredIndexColumnSizeInvalid},
    };
    for (const TCase& C : Cases) {
        TBytes Image = ByGuestImage();
        // The bytes are overwritten in place at the offset, so the image length does not change.
        std::copy(C.Bytes.begin(), C.Bytes.end(), Image.begin() + static_cast<long>(C.Offset));
        TSKNIndexDef Loaded;
        // The offset is printed on failure to tell the cases apart.
        EXPECT_EQ(CodeOf([&] { LoadIndex(Loaded, Image); }), C.Code) << C.Offset;
    }
}

TEST(IndexDefs, ColumnsThatDoNotFitTheFormatAreNotWritten) {
    TSKNIndexDef Index;
    Index.SetColumnCount(1);
    // 256 characters cannot fit the one-byte length, and a negative maximum size is refused on
    // save; 255 characters and a size of 0 are the limits that still save and load back.
    Index.GetIndexColumn(0)->SetFieldName(std::string(256, 'f'));
    TSKNMemoryStream Stream;
    EXPECT_EQ(CodeOf([&] { Index.SaveToStream(Stream); }), ecIndexColumnNameLengthNotWritten);
    Index.GetIndexColumn(0)->SetFieldName(std::string(255, 'f'));
    Index.GetIndexColumn(0)->SetMaxIndexedSize(-1);
    EXPECT_EQ(CodeOf([&] { Index.SaveToStream(Stream); }), ecIndexColumnSizeNotWritten);
    Index.GetIndexColumn(0)->SetMaxIndexedSize(0);
    TBytes Image = SavedImage([&](TStream& S) { Index.SaveToStream(S); });
    TSKNIndexDef Loaded;
    LoadIndex(Loaded, Image);
    EXPECT_EQ(Loaded.GetIndexColumn(0)->FieldName(), std::string(255, 'f'));
}

TEST(IndexDefs, AssignCopiesEveryColumnAndTheSessionState) {
    TSKNIndexDef Source;
    Source.SetName("T");
    Source.SetObjectID(5);
    Source.SetIndexType(itAnotherOne);
    Source.SetPrimary(true);
    Source.SetRootPageNo(77);
    Source.SetTemporary(true);
    Source.SetSessionID(4);
    Source.SetTableState(11);
    Source.SetNeedRebuild(true);
    Source.AssignByNames(*ListOf({"A", "B"}), *ListOf({"ASC", "DESC"}), *ListOf({"", "NO_CASE"}));
    Source.GetIndexColumn(0)->SetMaxIndexedSize(3);

    TSKNIndexDef Copy;
    // Copy starts with five columns, so the count of two below shows that Assign replaces the
    // column list instead of merging into it.
    Copy.SetColumnCount(5);
    // Unlike the saved form, Assign carries the temporary flag, session ID, table state and
    // rebuild flag.
    Copy.Assign(Source);
    EXPECT_EQ(Copy.Name(), "T");
    EXPECT_EQ(Copy.ObjectID(), 5);
    EXPECT_EQ(Copy.IndexType(), itAnotherOne);
    EXPECT_TRUE(Copy.Primary());
    EXPECT_EQ(Copy.RootPageNo(), 77);
    EXPECT_TRUE(Copy.Temporary());
    EXPECT_EQ(Copy.SessionID(), 4);
    EXPECT_EQ(Copy.TableState(), 11);
    EXPECT_TRUE(Copy.NeedRebuild());
    ASSERT_EQ(Copy.ColumnCount(), 2);
    // The copy holds new column objects, not the source's pointers.
    EXPECT_NE(Copy.GetIndexColumn(0), Source.GetIndexColumn(0));
    EXPECT_EQ(Copy.GetIndexColumn(0)->MaxIndexedSize(), 3);
    EXPECT_EQ(Copy.GetIndexColumn(1)->FieldName(), "B");
    EXPECT_TRUE(Copy.GetIndexColumn(1)->Descending());
    EXPECT_TRUE(Copy.GetIndexColumn(1)->CaseInsensitive());
}

TEST(IndexDefs, ListSavesOnlyTheIndexesThatAreNotTemporary) {
    TSKNIndexDefs Defs;
    AddIndex(Defs, "Temp", 1, {"A"}, {"ASC"}, {"CASE"})->SetTemporary(true);
    TSKNIndexDef* Stored =
        AddIndex(Defs, "ByGuest", 21, {"GuestId", "Name"}, {"ASC", "DESC"}, {"CASE", "NO_CASE"});
    Stored->SetUnique(true);
    Stored->SetRootPageNo(40);
    Stored->GetIndexColumn(1)->SetMaxIndexedSize(12);
    // The list image is a four-byte count of stored indexes, 1 here, followed by each definition's
    // image; the temporary index is left out of both.
    TBytes Image = SavedImage([&](TStream& S) { Defs.SaveToStream(S); });
    TBytes Expected;
    AddInt32(Expected, 1);
    TBytes One = ByGuestImage();
    Expected.insert(Expected.end(), One.begin(), One.end());
    EXPECT_EQ(Image, Expected);

    TSKNIndexDefs Loaded;
    auto Stream = StreamOf(Image);
    Loaded.LoadFromStream(*Stream);
    EXPECT_EQ(Loaded.LoadedItemCount(), 1);
    ASSERT_EQ(Loaded.GetCount(), 1);
    // Name lookup ignores case, so BYGUEST finds ByGuest.
    EXPECT_EQ(Loaded.GetIndexDefByName("BYGUEST"), Loaded.GetIndexDef(0));
    EXPECT_EQ(Loaded.GetIndexDef(0)->RootPageNo(), 40);

    // An empty stream has no count to read. The list held one definition before this load and ends
    // up empty even though the load fails.
    auto Empty = StreamOf({});
    EXPECT_EQ(CodeOf([&] { Loaded.LoadFromStream(*Empty); }), ecStoredDefinitionCountInvalid);
    EXPECT_EQ(Loaded.GetCount(), 0);
}

TEST(IndexDefs, ListReplacesAndCopiesIndexDefinitions) {
    TSKNIndexDefs Defs;
    AddIndex(Defs, "A", 1, {"X"}, {"ASC"}, {"CASE"});
    auto Replacement = std::make_unique<TSKNIndexDef>();
    Replacement->SetName("B");
    // SetIndexDef puts the passed definition in place of the one at that position.
    Defs.SetIndexDef(0, std::move(Replacement));
    EXPECT_EQ(Defs.GetIndexDef(0)->Name(), "B");
    AddIndex(Defs, "C", 3, {"Y", "Z"}, {"ASC", "ASC"}, {"CASE", "CASE"});
    TSKNIndexDefs Copy;
    // Assign copies each definition together with its columns, as the second index's column Z
    // shows.
    Copy.Assign(Defs);
    ASSERT_EQ(Copy.GetCount(), 2);
    EXPECT_EQ(Copy.GetIndexDef(1)->ColumnCount(), 2);
    EXPECT_EQ(Copy.GetIndexDef(1)->GetIndexColumn(1)->FieldName(), "Z");
}

class FindIndexTest : public ::testing::Test {
protected:
    // Name is a 40-character text field and Id an integer, so case entries can be tried against
    // both a text field and a non-text field.
    void SetUp() override {
        TSKNFieldDef* Name = Fields.AddCreated();
        Name->SetName("Name");
        Name->SetFieldDefDataType(aftString, 40);
        TSKNFieldDef* Id = Fields.AddCreated();
        Id->SetName("Id");
        Id->SetFieldDefDataType(aftInteger, 0);
    }

    int32_t Find(std::initializer_list<const char*> Names,
                 std::initializer_list<const char*> Orders,
                 std::initializer_list<const char*> Cases, int32_t SessionID = 0) {
        auto N = ListOf(Names), O = ListOf(Orders), C = ListOf(Cases);
        // FindIndex returns the serving index's object ID, or -1 if none serves, and every lookup
        // also checks that IsIndexExists agrees with it.
        int32_t Found = Indexes.FindIndex(N.get(), O.get(), C.get(), SessionID, &Fields);
        EXPECT_EQ(Indexes.IsIndexExists(N.get(), O.get(), C.get(), SessionID, &Fields), Found >= 0);
        return Found;
    }

    TSKNFieldDefs Fields;
    TSKNIndexDefs Indexes;
};

TEST_F(FindIndexTest, LeadingColumnsInTheRequestedOrderServe) {
    AddIndex(Indexes, "NameDesc", 1, {"Name", "Id"}, {"DESC", "ASC"}, {"CASE", "CASE"});
    AddIndex(Indexes, "NameId", 2, {"Name", "Id"}, {"ASC", "ASC"}, {"CASE", "CASE"});
    // Names match without regard to case: NAME with ASC is served by NameId (ID 2), and name with
    // DESC by NameDesc (ID 1).
    EXPECT_EQ(Find({"NAME"}, {"ASC"}, {""}), 2);
    EXPECT_EQ(Find({"name"}, {"DESC"}, {""}), 1);
    // Any other order entry accepts both orders: the first index in the list serves.
    EXPECT_EQ(Find({"Name"}, {""}, {""}), 1);
    // Only NameId has both columns ascending.
    EXPECT_EQ(Find({"Name", "Id"}, {"ASC", "ASC"}, {"", ""}), 2);
    // Id leads no index, so nothing serves it.
    EXPECT_EQ(Find({"Id"}, {"ASC"}, {""}), -1);
    // An index with fewer columns than the request never serves.
    EXPECT_EQ(Find({"Name", "Id", "Name"}, {"", "", ""}, {"", "", ""}), -1);
}

TEST_F(FindIndexTest, CaseEntriesAskForTheMatchingColumns) {
    AddIndex(Indexes, "NameNoCase", 1, {"Name"}, {"ASC"}, {"NO_CASE"});
    AddIndex(Indexes, "IdNoCase", 2, {"Id"}, {"ASC"}, {"NO_CASE"});
    // NameNoCase is case-insensitive and Name is text, so a CASE request passes it over.
    EXPECT_EQ(Find({"Name"}, {"ASC"}, {"CASE"}), -1);
    EXPECT_EQ(Find({"Name"}, {"ASC"}, {"NO_CASE"}), 1);
    // For a field that is not a text, case does not matter to "CASE".
    EXPECT_EQ(Find({"Id"}, {"ASC"}, {"CASE"}), 2);
    AddIndex(Indexes, "IdCase", 3, {"Id"}, {"ASC"}, {"CASE"});
    AddIndex(Indexes, "NameCase", 4, {"Name"}, {"ASC"}, {"CASE"});
    // Once NameCase (ID 4) is added, it serves; NameNoCase still does not.
    EXPECT_EQ(Find({"Name"}, {"ASC"}, {"CASE"}), 4);
    // "NO_CASE" asks for a case-insensitive column whatever the type.
    Indexes.Delete(1);
    // Deleting position 1 removes IdNoCase, which leaves only the case-sensitive IdCase for Id.
    EXPECT_EQ(Find({"Id"}, {"ASC"}, {"NO_CASE"}), -1);
}

TEST_F(FindIndexTest, TemporaryIndexesServeOnlyTheirOwnSession) {
    TSKNIndexDef* Temp = AddIndex(Indexes, "Temp", 7, {"Id"}, {"ASC"}, {""});
    Temp->SetTemporary(true);
    Temp->SetSessionID(5);
    // Session 5 is the temporary index's own session, so it gets the object ID 7; session 6 does
    // not.
    EXPECT_EQ(Find({"Id"}, {"ASC"}, {""}, 5), 7);
    EXPECT_EQ(Find({"Id"}, {"ASC"}, {""}, 6), -1);
}

TEST_F(FindIndexTest, MissingListsAndListsOfDifferentLengthsAreRefused) {
    auto One = ListOf({"Id"});
    auto Two = ListOf({"Id", "Name"});
    // Each missing list has its own code. Length mismatches are then reported for orders before
    // cases: equal orders but short cases gives the cases code.
    EXPECT_EQ(CodeOf([&] { Indexes.FindIndex(nullptr, One.get(), One.get(), 0, &Fields); }),
              ecSearchedIndexNamesMissing);
    EXPECT_EQ(CodeOf([&] { Indexes.FindIndex(One.get(), nullptr, One.get(), 0, &Fields); }),
              ecSearchedIndexOrdersMissing);
    std::string Message;
    EXPECT_EQ(
        CodeOf([&] { Indexes.IsIndexExists(One.get(), One.get(), nullptr, 0, &Fields); }, &Message),
        ecSearchedIndexCasesMissing);
    EXPECT_EQ(Message, "Nil pointer occured - Native error: 10391");
    EXPECT_EQ(CodeOf([&] { Indexes.FindIndex(One.get(), Two.get(), One.get(), 0, &Fields); }),
              ecSearchedIndexOrdersCountMismatch);
    EXPECT_EQ(CodeOf([&] { Indexes.FindIndex(Two.get(), Two.get(), One.get(), 0, &Fields); }),
              ecSearchedIndexCasesCountMismatch);
}
