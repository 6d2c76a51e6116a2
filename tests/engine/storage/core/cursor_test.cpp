/*
 * Tests a record cursor built over four fields: the fixture gives it a current record buffer whose
 * fields all start null, and each test drives one area through the cursor's public calls.
 * Projection maps visible fields onto physical ones by name and alias, and access by field number
 * goes through that map, so several tests apply a projection first and then check the physical
 * bytes. Errors are checked with CodeOf, which gives the code a call raises and, when asked, its
 * message. The view tests swap the global cursor services for recording lambdas and put the
 * originals back at the end.
 */
#include "engine/storage/core/cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/record_buffer.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "test_cursor.h"
#include "test_fields.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Builds a string list from literals in the given order; the unique_ptr keeps each list alive for
// the whole test, because ApplyProjection takes the lists by reference.
std::unique_ptr<TStringList> Lines(std::initializer_list<const char*> Items) {
    auto List = std::make_unique<TStringList>();
    for (const char* Item : Items) List->Add(Item);
    return List;
}

// A cursor over (A integer, B varchar(5), C wide varchar(3), D double), with a current record
// buffer of its own that starts with every field null.
class CursorTest : public ::testing::Test {
protected:
    // The order matters: the record is allocated by the cursor so its size fits the layout,
    // initialised with every null bit set, and only then made current, since typed access without
    // a record argument works on the current buffer.
    void SetUp() override {
        Fields = MakeFieldDefs(
            {{"A", aftInteger}, {"B", aftString, 5}, {"C", aftWideString, 3}, {"D", aftDouble}});
        Cursor = std::make_unique<TTestCursor>(Fields.get());
        Record = Cursor->AllocateRecordBuffer();
        Cursor->InternalInitRecord(Record, false);
        Cursor->SetCurrentRecordBuffer(Record);
    }
    // FreeRecordBuffer gets the fixture's own pointer, which it sets to null, as the test with the
    // Other buffer shows.
    void TearDown() override { Cursor->FreeRecordBuffer(Record); }

    // Copies a field's raw bytes out of the fixture record by its memory offset and size, whatever
    // its null bit says; the number is physical, so a projection does not change what it reads.
    TBytes FieldBytes(int32_t FieldNo) const {
        const TSKNFieldDef& Def = *Cursor->FieldDefs()->GetFieldDef(FieldNo);
        return TBytes(Record + Def.MemoryOffset(),
                      Record + Def.MemoryOffset() + Def.MemoryDataSize());
    }

    std::unique_ptr<TSKNFieldDefs> Fields;
    std::unique_ptr<TTestCursor> Cursor;
    uint8_t* Record = nullptr;
};

}  // namespace

// ---- Projection ----

TEST_F(CursorTest, ProjectionNamesTakeAliasesAndNumberRepeatedOnes) {
    // Two fields aliased X and an unaliased repeat of A: the repeated alias becomes X_1, and the
    // empty alias leaves the field's own name A, which is free because the first A is shown as X.
    auto Names = Lines({"A", "b", "A"});
    auto Aliases = Lines({"X", "X", ""});
    Cursor->ApplyProjection(*Names, *Aliases);
    const TSKNFieldDefs& Visible = *Cursor->VisibleFieldDefs();
    ASSERT_EQ(Visible.GetCount(), 3);
    EXPECT_EQ(Visible.GetFieldDef(0)->Name(), "X");
    EXPECT_EQ(Visible.GetFieldDef(1)->Name(), "X_1");
    EXPECT_EQ(Visible.GetFieldDef(2)->Name(), "A");
    // FieldNoReference gives the physical field behind each visible one; "b" found B, so field
    // names are looked up ignoring case.
    EXPECT_EQ(Visible.GetFieldDef(0)->FieldNoReference(), 0);
    EXPECT_EQ(Visible.GetFieldDef(1)->FieldNoReference(), 1);
    EXPECT_EQ(Visible.GetFieldDef(2)->FieldNoReference(), 0);
    EXPECT_EQ(Visible.GetFieldDef(1)->AdvancedFieldType(), aftString);
    EXPECT_EQ(Cursor->FieldDefs()->GetFieldDef(0)->Name(), "A") << "physical fields keep names";

    auto Three = Lines({"A", "B", "D"});
    auto Same = Lines({"Q", "q", "Q"});
    Cursor->ApplyProjection(*Three, *Same);
    // For Q, q, Q the second and third become q_1 and Q_2, each keeping the case its alias was
    // given.
    EXPECT_EQ(Cursor->VisibleFieldDefs()->GetFieldDef(1)->Name(), "q_1") << "names ignore case";
    EXPECT_EQ(Cursor->VisibleFieldDefs()->GetFieldDef(2)->Name(), "Q_2");

    // A field aliased by its own name keeps it: the name is not taken by another field.
    auto Own = Lines({"A", "B"});
    auto OwnAliases = Lines({"A", "b"});
    Cursor->ApplyProjection(*Own, *OwnAliases);
    EXPECT_EQ(Cursor->VisibleFieldDefs()->GetFieldDef(0)->Name(), "A");
    EXPECT_EQ(Cursor->VisibleFieldDefs()->GetFieldDef(1)->Name(), "b");
}

// The three failures are told apart by their codes and by a fixed phrase in each message; the two
// list lengths are reported as L1 and L2.
TEST_F(CursorTest, ProjectionErrors) {
    auto Two = Lines({"A", "B"});
    auto One = Lines({"X"});
    auto None = Lines({});
    auto Missing = Lines({"A", "Nope"});
    auto TwoAliases = Lines({"", ""});
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Cursor->ApplyProjection(*Two, *One); }, &Message),
              ecProjectionListsCountMismatch);
    EXPECT_NE(Message.find("Error - different list lengths. L1 = 2, L2 = 1"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Cursor->ApplyProjection(*None, *None); }, &Message), ecProjectionEmpty);
    EXPECT_NE(Message.find("No fields were specified while setting projection"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Cursor->ApplyProjection(*Missing, *TwoAliases); }, &Message),
              ecProjectionFieldNotFound);
    EXPECT_NE(Message.find("Cannot find field Nope"), std::string::npos);
}

// With D and A projected, visible 0 is physical 3 and visible 1 is physical 0, so a write to
// visible 1 lands at A's offset and clears A's null bit.
TEST_F(CursorTest, FieldDataGoesThroughTheVisibleFieldToItsPhysicalField) {
    auto Names = Lines({"D", "A"});
    auto Aliases = Lines({"", ""});
    Cursor->ApplyProjection(*Names, *Aliases);
    uint8_t In[8], Out[8];
    // EncodeFixed32 writes 1234 as four little-endian bytes, the layout DecodeInt32 reads back.
    EncodeFixed32(In, 1234);
    Cursor->SetFieldData(1, In, Record);  // visible 1 shows physical A
    EXPECT_EQ(DecodeInt32(Record + Cursor->FieldDefs()->GetFieldDef(0)->MemoryOffset()), 1234);
    EXPECT_FALSE(IsFieldNull(0, Record));
    // GetFieldData copies the bytes out and returns true for a field with a value, and returns
    // false for a null one, as D shows next.
    EXPECT_TRUE(Cursor->GetFieldData(1, Out, Record));
    EXPECT_EQ(DecodeInt32(Out), 1234);
    EXPECT_FALSE(Cursor->GetFieldData(0, Out, Record)) << "D is still null";
    // Passing nullptr as the data marks the field null.
    Cursor->SetFieldData(1, nullptr, Record);
    EXPECT_TRUE(IsFieldNull(0, Record));

    std::string Message;
    // Field numbers are checked against the visible count: 2 equals the count of the two projected
    // fields and is refused, as is -1 below.
    EXPECT_EQ(CodeOf([&] { Cursor->GetFieldData(2, Out, Record); }, &Message),
              ecFieldDataReadNumberInvalid);
    EXPECT_NE(Message.find("Invalid field number - FieldNo = 2, FieldCount = 2"),
              std::string::npos);
    EXPECT_EQ(CodeOf([&] { Cursor->SetFieldData(2, In, Record); }), ecFieldDataWriteNumberInvalid);
    EXPECT_EQ(CodeOf([&] { Cursor->GetFieldData(-1, Out, Record); }), ecFieldDataReadNumberInvalid);
}

// ---- Typed field access ----

TEST_F(CursorTest, FieldValuesThroughTypedValues) {
    // With true the number 0 is physical; with false it is visible. The varchar "42" is cast to
    // the field's type inside the variant itself, then stored as four little-endian bytes.
    TSKNVariant Value(bftVarchar);
    Value.SetAsAnsiString("42");
    Cursor->SetFieldValue(Value, 0, true);
    EXPECT_EQ(Value.DataType(), bftSignedInt32) << "the value is cast in place";
    EXPECT_EQ(FieldBytes(0), (TBytes{42, 0, 0, 0}));

    TSKNVariant Text(bftVarchar);
    Text.SetAsAnsiString("hey");
    Cursor->SetFieldValue(Text, 1, false);
    TSKNVariant Wide(bftWideVarchar);
    Wide.SetAsWideString(u"w");
    Cursor->SetFieldValue(Wide, 2, false);
    TSKNVariant Number(bftDouble);
    Number.SetAsDouble(0.25);
    Cursor->SetFieldValue(Number, 3, false);
    // The null bits sit in the first record byte, one per physical field with field 0 in the
    // lowest bit, so 0x0F would mean all four are null.
    EXPECT_EQ(Record[0] & 0x0F, 0) << "all four fields have values";

    TSKNVariant Read;
    Cursor->GetFieldValue(Read, 0, false);
    EXPECT_EQ(Read.AsInteger(), 42);
    Cursor->GetFieldValue(Read, 1, true);
    EXPECT_EQ(Read.DataType(), bftVarchar);
    EXPECT_EQ(Read.AsAnsiString(), "hey");
    // B is varchar(5), which takes 6 bytes in memory: 5 characters and a terminator, as the
    // garbage test below lays it out.
    EXPECT_EQ(Read.DataSize(), 6) << "the field's memory size, not the text's length";
    Cursor->GetFieldValue(Read, 2, false);
    EXPECT_EQ(Read.AsWideString(), u"w");
    Cursor->GetFieldValue(Read, 3, false);
    EXPECT_EQ(Read.AsDouble(), 0.25);
    EXPECT_FALSE(Read.IsDataLinked()) << "a copy of the field's bytes";

    // A variant given only a type holds null; storing it sets field 0's bit, 0x01, and leaves the
    // four value bytes as they were.
    TSKNVariant Null(bftSignedInt32);
    const TBytes Before = FieldBytes(0);
    Cursor->SetFieldValue(Null, 0, false);
    EXPECT_EQ(Record[0] & 0x0F, 0x01) << "exactly the field's bit is set";
    EXPECT_EQ(FieldBytes(0), Before) << "nothing else is written";
    Cursor->GetFieldValue(Read, 0, false);
    EXPECT_TRUE(Read.IsNull());

    // Another record buffer than the current one.
    uint8_t* Other = Cursor->AllocateRecordBuffer();
    // The fourth argument writes to the given record instead of the current one; Other is
    // initialised first so its null bits start set, and a 16-bit value stored into the integer
    // field makes only Other's field 0 non-null.
    Cursor->InternalInitRecord(Other, false);
    TSKNVariant Seven(bftSignedInt16);
    Seven.SetAsSmallint(7);
    Cursor->SetFieldValue(Seven, 0, false, Other);
    EXPECT_FALSE(IsFieldNull(0, Other));
    EXPECT_TRUE(IsFieldNull(0, Record));
    // FreeRecordBuffer takes the pointer by reference and sets it to null.
    Cursor->FreeRecordBuffer(Other);
    EXPECT_EQ(Other, nullptr);
}

// "toolong" has 7 characters for B's 5 and "abc" cannot become an integer; both sets fail, so both
// null bits stay set and both fields stay zeroed.
TEST_F(CursorTest, AFailedSetLeavesTheRecordAsItWas) {
    TSKNVariant Long(bftVarchar);
    Long.SetAsAnsiString("toolong");
    EXPECT_EQ(CodeOf([&] { Cursor->SetFieldValue(Long, 1, false); }), ecValueExceedsBuffer);
    TSKNVariant NotANumber(bftVarchar);
    NotANumber.SetAsAnsiString("abc");
    EXPECT_NE(CodeOf([&] { Cursor->SetFieldValue(NotANumber, 0, false); }), 0);
    EXPECT_EQ(Record[0] & 0x0F, 0x0F) << "a failed set leaves a null field null";
    EXPECT_EQ(FieldBytes(0), TBytes(4, 0));
    EXPECT_EQ(FieldBytes(1), TBytes(6, 0));
}

// With only B projected, visible numbers allow just 0 while physical ones allow 0 to 3, so 4 fails
// the physical check and 1 the visible one, each with its own read or write code and a shared
// message start.
TEST_F(CursorTest, TypedAccessChecksItsFieldNumbers) {
    auto Names = Lines({"B"});
    auto Aliases = Lines({""});
    Cursor->ApplyProjection(*Names, *Aliases);
    TSKNVariant Value(bftSignedInt32);
    Value.SetAsInteger(1);
    struct TCase {
        std::function<void()> Action;
        int32_t Code;
    };
    // Each case pairs a call with the code it must raise; the last checks that a negative number
    // is refused.
    const TCase Cases[] = {
        {[&] { Cursor->GetFieldValue(Value, 4, true); }, ecPhysicalFieldValueReadNumberInvalid},
        {[&] { Cursor->GetFieldValue(Value, 1, false); }, ecFieldValueReadNumberInvalid},
        {[&] { Cursor->SetFieldValue(Value, 4, true); }, ecPhysicalFieldValueWriteNumberInvalid},
        {[&] { Cursor->SetFieldValue(Value, 1, false); }, ecFieldValueWriteNumberInvalid},
        {[&] { Cursor->SetFieldValue(Value, -1, false); }, ecFieldValueWriteNumberInvalid},
    };
    for (const auto& Case : Cases) {
        std::string Message;
        EXPECT_EQ(CodeOf(Case.Action, &Message), Case.Code);
        EXPECT_NE(Message.find("Invalid field number - FieldNo = "), std::string::npos);
    }
    // Visible field 0 shows physical field B.
    TSKNVariant Text(bftVarchar);
    Text.SetAsAnsiString("ok");
    Cursor->SetFieldValue(Text, 0, false);
    EXPECT_FALSE(IsFieldNull(1, Record));
    EXPECT_EQ(FieldBytes(1)[0], 'o');

    // With no current record buffer and none passed in, typed reads and writes fail with codes of
    // their own.
    Cursor->SetCurrentRecordBuffer(nullptr);
    EXPECT_EQ(CodeOf([&] { Cursor->GetFieldValue(Value, 0, true); }),
              ecFieldValueReadRecordMissing);
    EXPECT_EQ(CodeOf([&] { Cursor->SetFieldValue(Value, 0, true); }),
              ecFieldValueWriteRecordMissing);
}

// B holds "ab" with its terminator and then garbage, C holds the wide character z and a wide
// terminator and then garbage, and A is filled with 0x77; both text fields are marked non-null
// before clearing.
TEST_F(CursorTest, StringGarbageIsCleared) {
    const TSKNFieldDef& B = *Cursor->FieldDefs()->GetFieldDef(1);
    const TSKNFieldDef& C = *Cursor->FieldDefs()->GetFieldDef(2);
    std::memset(Record + B.MemoryOffset(), 0x55, 6);
    std::memcpy(Record + B.MemoryOffset(), "ab", 3);
    std::memset(Record + C.MemoryOffset(), 0x66, 8);
    Record[C.MemoryOffset()] = 'z';
    Record[C.MemoryOffset() + 1] = 0;
    Record[C.MemoryOffset() + 2] = 0;
    Record[C.MemoryOffset() + 3] = 0;
    std::memset(Record + Cursor->FieldDefs()->GetFieldDef(0)->MemoryOffset(), 0x77, 4);
    SetFieldNull(false, 1, Record);
    SetFieldNull(false, 2, Record);
    Cursor->ClearStringFieldsGarbage(Record);
    // Every byte past the first terminator is zeroed, for narrow and wide text alike.
    EXPECT_EQ(FieldBytes(1), (TBytes{'a', 'b', 0, 0, 0, 0}));
    EXPECT_EQ(FieldBytes(2), (TBytes{'z', 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(FieldBytes(0), TBytes(4, 0x77)) << "other types are left alone";

    // Once B is null, its whole field is zeroed whatever it held.
    std::memset(Record + B.MemoryOffset(), 0x55, 6);
    SetFieldNull(true, 1, Record);
    Cursor->ClearStringFieldsGarbage(Record);
    EXPECT_EQ(FieldBytes(1), TBytes(6, 0)) << "a null text is cleared whole";
}

// ---- Definitions ----

TEST_F(CursorTest, IndexNameSetsTheIndexID) {
    // The cursor takes the index definitions by move; ByName is kept only to set its name and
    // object ID.
    auto Indexes = std::make_unique<TSKNIndexDefs>();
    TSKNIndexDef* ByName = Indexes->AddCreated();
    ByName->SetName("ByName");
    ByName->SetObjectID(17);
    Cursor->UseIndexDefs(std::move(Indexes));
    EXPECT_FALSE(Cursor->IsIndexApplied());
    // Index names match ignoring case, so BYNAME finds ByName and its object ID 17, while
    // IndexName keeps the text as given; an unknown name gives ID -1 and no index applied.
    Cursor->SetIndexName("BYNAME");
    EXPECT_EQ(Cursor->IndexID(), 17);
    EXPECT_EQ(Cursor->IndexName(), "BYNAME");
    EXPECT_TRUE(Cursor->IsIndexApplied());
    Cursor->SetIndexName("Other");
    EXPECT_EQ(Cursor->IndexID(), -1);
    EXPECT_FALSE(Cursor->IsIndexApplied());
    EXPECT_EQ(Cursor->GetIndexDefs(), Cursor->IndexDefs());
}

TEST_F(CursorTest, RenameField) {
    // "b" finds B ignoring case; the clash check also ignores case, so A cannot take NAME while B
    // is called Name, and a 300-character name is cut to 255.
    Cursor->RenameField("b", "Name");
    EXPECT_EQ(Cursor->FieldDefs()->GetFieldDef(1)->Name(), "Name");
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Cursor->RenameField("Nope", "X"); }, &Message), ecRenamedFieldNotFound);
    EXPECT_NE(Message.find("Field 'Nope' not found"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Cursor->RenameField("A", "NAME"); }, &Message), ecRenamedFieldNameTaken);
    EXPECT_NE(Message.find("Cannot rename field 'A'. Field 'NAME' already exists"),
              std::string::npos);
    Cursor->RenameField("A", std::string(300, 'x'));
    EXPECT_EQ(Cursor->FieldDefs()->GetFieldDef(0)->Name(), std::string(255, 'x'));
}

// ---- Buffers and positions ----

TEST_F(CursorTest, BuffersFollowTheRecordLayout) {
    // Field image 1 + 4 + 6 + 8 + 8 = 27 bytes, then 6 bytes of record ID and a flag byte.
    EXPECT_EQ(Cursor->BookmarkOffset(), 27);
    // Key buffers are one byte shorter than record buffers, 33 here, and AllocateRecordBuffer
    // hands out zero-filled memory.
    EXPECT_EQ(Cursor->RecordBufferSize(), 34);
    EXPECT_EQ(Cursor->KeyBufferSize(), 33);
    EXPECT_EQ(GlobalMemoryManager->GetMemoryBufferSize(Record), 34);
    uint8_t* Fresh = Cursor->AllocateRecordBuffer();
    EXPECT_EQ(TBytes(Fresh, Fresh + 34), TBytes(34, 0));
    Cursor->FreeRecordBuffer(Fresh);
    uint8_t* Key = Cursor->AllocateKeyRecordBuffer();
    EXPECT_EQ(GlobalMemoryManager->GetMemoryBufferSize(Key), 33);
    std::memset(Key, 0x99, 33);
    // Key initialisation overwrites the 0x99 fill: the first byte becomes 0xFF, every null bit
    // set, and the rest zero.
    Cursor->InternalInitKeyBuffer(Key);
    EXPECT_EQ(Key[0], 0xFF) << "initialised as a record: every field null";
    EXPECT_EQ(TBytes(Key + 1, Key + 33), TBytes(32, 0));
    Cursor->FreeRecordBuffer(Key);
}

// SavePosition packs the two position flags and the record ID into 8 bytes: FirstPosition and
// LastPosition as one byte each, then page 0x01020304 as four little-endian bytes and item 0x0506
// as two, giving 0,1,4,3,2,1,6,5.
TEST_F(CursorTest, SavedPositionsAreRestored) {
    Cursor->FirstPosition = false;
    Cursor->LastPosition = true;
    Cursor->CurrentRecordID = TSKNPageItemID{0x01020304, 0x0506};
    void* Pos = Cursor->SavePosition();
    EXPECT_EQ(GlobalMemoryManager->GetMemoryBufferSize(Pos), 8);
    const auto* Bytes = static_cast<const uint8_t*>(Pos);
    EXPECT_EQ(TBytes(Bytes, Bytes + 8), (TBytes{0, 1, 4, 3, 2, 1, 6, 5}));

    // Moving and overwriting the ID before restoring shows that RestorePosition sets all three
    // from the saved bytes.
    Cursor->InternalFirst();
    Cursor->CurrentRecordID = TSKNPageItemID{-7, 9};
    Cursor->RestorePosition(Pos);
    EXPECT_FALSE(Cursor->FirstPosition);
    EXPECT_TRUE(Cursor->LastPosition);
    EXPECT_EQ(Cursor->CurrentRecordID, (TSKNPageItemID{0x01020304, 0x0506}));
    // FreePosition takes the pointer by reference and nulls it.
    Cursor->FreePosition(Pos);
    EXPECT_EQ(Pos, nullptr);

    // A negative page and the largest 16-bit item survive the round trip, with the flags the other
    // way round.
    Cursor->CurrentRecordID = TSKNPageItemID{-2, 65535};
    Cursor->InternalFirst();
    Pos = Cursor->SavePosition();
    Cursor->InternalLast();
    Cursor->CurrentRecordID = TSKNPageItemID{};
    Cursor->RestorePosition(Pos);
    EXPECT_TRUE(Cursor->FirstPosition);
    EXPECT_FALSE(Cursor->LastPosition);
    EXPECT_EQ(Cursor->CurrentRecordID, (TSKNPageItemID{-2, 65535}));
    Cursor->FreePosition(Pos);
}

// ---- Views ----

namespace {
// The service lambdas capture nothing, so what they record goes to these namespace-scope
// variables; each test resets the ones it reads.
int BitmapClears = 0;
TSKNExpression* BoundExpression = nullptr;
TSKNCursor* BoundCursor = nullptr;
TSKNCursor* BoundParent = nullptr;
}  // namespace

// ApplyRange's third argument sets the start key field count and its fifth the start exclusive
// flag; a range, a distinct count above zero or a filter each make the view restricted, and
// removing them all lifts it.
TEST_F(CursorTest, RangesFiltersAndDistinctRestrictTheView) {
    EXPECT_FALSE(Cursor->IsViewRestricted());
    uint8_t* Start = Cursor->AllocateKeyRecordBuffer();
    Cursor->ApplyRange(Start, nullptr, 2, 0, true, false);
    EXPECT_TRUE(Cursor->IsRangeApplied());
    EXPECT_TRUE(Cursor->IsViewRestricted());
    EXPECT_EQ(Cursor->RangeStartBuffer(), Start);
    EXPECT_EQ(Cursor->RangeStartKeyFieldCount(), 2);
    EXPECT_TRUE(Cursor->RangeStartExclusive());
    EXPECT_FALSE(Cursor->RangeEndExclusive());
    Cursor->ResetRange();
    EXPECT_FALSE(Cursor->IsRangeApplied());
    EXPECT_FALSE(Cursor->IsViewRestricted());
    Cursor->FreeRecordBuffer(Start);  // the cursor never owned it

    // A distinct count of 1 applies distinct; setting 0 removes it again.
    Cursor->SetDistinctFieldCount(1);
    EXPECT_TRUE(Cursor->IsDistinctApplied());
    EXPECT_TRUE(Cursor->IsViewRestricted());
    Cursor->SetDistinctFieldCount(0);
    int Filter = 0;
    Cursor->SetFilterRecordForTest(&Filter);
    EXPECT_TRUE(Cursor->IsFilterApplied());
    Cursor->SetFilterRecordForTest(nullptr);
    EXPECT_FALSE(Cursor->IsViewRestricted());
}

TEST_F(CursorTest, SQLFilterAndRecordBitmapGoThroughTheirServices) {
    // CursorServices is global, so it is copied first and put back at the end for the tests that
    // follow.
    const TSKNCursorServices Saved = CursorServices;
    CursorServices.ClearRecordBitmap = [](TSKNRecordBitmap&) { ++BitmapClears; };
    CursorServices.AssignCursor = [](TSKNExpression& Expression, TSKNCursor* Bound, void*,
                                     TSKNCursor* Parent) {
        BoundExpression = &Expression;
        BoundCursor = Bound;
        BoundParent = Parent;
    };
    BitmapClears = 0;
    // With no bitmap set, applying a range calls no clear.
    Cursor->ApplyRange(nullptr, nullptr, 0, 0, false, false);
    EXPECT_EQ(BitmapClears, 0) << "no bitmap: nothing to clear";
    int BitmapStandIn = 0;
    Cursor->SetRecordBitmap(reinterpret_cast<TSKNRecordBitmap*>(&BitmapStandIn));
    Cursor->ResetRange();
    // From setting a bitmap through resetting the range and disabling it, two clears are counted.
    Cursor->DisableRecordBitmap();
    EXPECT_EQ(BitmapClears, 2);
    Cursor->SetRecordBitmap(nullptr);

    int ExpressionStandIn = 0;
    auto* Expression = reinterpret_cast<TSKNExpression*>(&ExpressionStandIn);
    TTestCursor Parent;
    // SetSQLFilter stores the expression, marks a filter applied, and binds the expression through
    // AssignCursor to this cursor and the given parent.
    Cursor->SetSQLFilter(Expression, nullptr, &Parent);
    EXPECT_EQ(Cursor->SQLFilterExpression(), Expression);
    EXPECT_TRUE(Cursor->IsFilterApplied());
    EXPECT_EQ(BoundExpression, Expression);
    EXPECT_EQ(BoundCursor, Cursor.get());
    EXPECT_EQ(BoundParent, &Parent);
    BoundExpression = nullptr;
    // A null expression is not passed to AssignCursor and removes the filter.
    Cursor->SetSQLFilter(nullptr, nullptr, nullptr);
    EXPECT_EQ(BoundExpression, nullptr) << "nothing to bind";
    EXPECT_FALSE(Cursor->IsFilterApplied());
    CursorServices = Saved;
}

// A var bytes value read from a column of another size is stored by its bytes, not by the
// other column's layout; one longer than the field is refused and leaves the field as it was.
TEST(CursorVarBytes, AValueOfAnotherColumnSizeKeepsItsBytes) {
    // Three var bytes fields of 2, 4 and 8 bytes; a value carries a two-byte little-endian length
    // before its data.
    auto Fields =
        MakeFieldDefs({{"S", aftVarBytes, 2}, {"M", aftVarBytes, 4}, {"L", aftVarBytes, 8}});
    TTestCursor Cursor(Fields.get());
    uint8_t* Record = Cursor.AllocateRecordBuffer();
    Cursor.InternalInitRecord(Record, false);
    Cursor.SetCurrentRecordBuffer(Record);
    // Reads a field and keeps its length prefix plus as many data bytes as it counts, so bytes
    // past the value are not compared.
    const auto Counted = [&](int32_t FieldNo) {
        uint8_t Out[10] = {};
        EXPECT_TRUE(Cursor.GetFieldData(FieldNo, Out, Record));
        return TBytes(Out, Out + 2 + VarBytesCountedLength(Out));
    };
    // Length 4 and four data bytes fill M exactly.
    const uint8_t Full[6] = {4, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    Cursor.SetFieldData(1, Full, Record);
    TSKNVariant Value;
    Cursor.GetFieldValue(Value, 1, false);
    Cursor.SetFieldValue(Value, 2, false);
    EXPECT_EQ(Counted(2), TBytes(Full, Full + 6)) << "into a longer column";
    // The 4-byte value does not fit S's 2 bytes, and S keeps its null bit.
    EXPECT_EQ(CodeOf([&] { Cursor.SetFieldValue(Value, 0, false); }), ecValueExceedsBuffer);
    EXPECT_TRUE(IsFieldNull(0, Record));

    // A 2-byte value read from the 8-byte L fits S exactly.
    const uint8_t Two[4] = {2, 0, 0x01, 0x02};
    Cursor.SetFieldData(2, Two, Record);
    Cursor.GetFieldValue(Value, 2, false);
    Cursor.SetFieldValue(Value, 0, false);
    EXPECT_EQ(Counted(0), TBytes(Two, Two + 4)) << "into a shorter column it fills";
    Cursor.FreeRecordBuffer(Record);
}
