/*
 * Tests the record key reference: how index columns become key parts with offsets and sizes in the
 * short and full key buffers, how short keys, full keys and references compare, and when a
 * comparison of cut texts reads stored records through the table to settle it. KeysTest builds
 * records over a four-field table, assigns an index definition to Key with a 6-byte reference,
 * then makes and compares keys. Store files a record under an ID so a reference can lead back to
 * it, and Table.Reads counts those lookups. Further tests check key paths, and KeyOrderTest checks
 * every pair of values of each field type against CompareValuesToInteger and counts allocations
 * while keys are compared.
 */
#include "engine/storage/btree/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/value_conversion.h"
#include "error_codes.h"
#include "test_fields.h"

namespace {

using TBytes = std::vector<uint8_t>;

// A table of the tests: its fields and stored records by ID; it counts the records read.
class TKeyTestTable : public TSKNKeyTable {
public:
    // Takes ownership of the field definitions; KeyFieldDefs and KeyRecordBufferSize answer from
    // them for as long as the table lives.
    explicit TKeyTestTable(std::unique_ptr<TSKNFieldDefs> Fields) : FFields(std::move(Fields)) {}

    const TSKNFieldDefs* KeyFieldDefs() const override { return FFields.get(); }
    int32_t KeyRecordBufferSize() const override { return FFields->GetMemoryRecordBufferSize(); }
    // Reads is counted before the lookup, so a failed request counts too, and the tests can tell
    // exactly how many times the key code asked for a record. Only grmCurrent on a stored ID
    // succeeds; any other mode or an unknown ID answers grrError and leaves the buffer untouched.
    // The whole stored vector is copied, so each stored record is expected to be a full record
    // buffer of these fields.
    void GetRecordBuffer(int32_t, TSKNNavigationInfo& Info) override {
        ++Reads;
        auto Found = Records.find(Info.RecordID);
        if (Info.GetRecordMode != grmCurrent || Found == Records.end()) {
            Info.GetRecordResult = grrError;
            return;
        }
        std::memcpy(Info.RecordBuffer, Found->second.data(), Found->second.size());
        Info.GetRecordResult = grrOK;
    }

    TSKNFieldDefs& Fields() { return *FFields; }
    // Records are found by the ID a reference decodes to; Store and KeyColumn fill this map.
    std::map<TSKNPageItemID, TBytes> Records;
    int Reads = 0;

private:
    std::unique_ptr<TSKNFieldDefs> FFields;
};

// One index column. With aggregate initialisation the order is name, descending, case insensitive,
// indexed size, so {"Name", false, true, 40} is an ascending, case-insensitive column indexing 40
// bytes.
struct TColumn {
    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
    int32_t MaxIndexedSize = SKNDefaultMaxIndexedSize;
};

// Builds an index definition with one column per entry, in the given order. Names are resolved
// only later by Assign, which matches them ignoring case, as the first test's "NAME" and "id"
// show.
std::unique_ptr<TSKNIndexDef> MakeIndexDef(const std::vector<TColumn>& Columns) {
    auto Index = std::make_unique<TSKNIndexDef>();
    Index->SetColumnCount(static_cast<int32_t>(Columns.size()));
    for (size_t i = 0; i < Columns.size(); ++i) {
        TSKNIndexColumn* Column = Index->GetIndexColumn(static_cast<int32_t>(i));
        Column->SetFieldName(Columns[i].FieldName);
        Column->SetDescending(Columns[i].Descending);
        Column->SetCaseInsensitive(Columns[i].CaseInsensitive);
        Column->SetMaxIndexedSize(Columns[i].MaxIndexedSize);
    }
    return Index;
}

// Records of the table: a null field is std::nullopt-like (empty optional text / flag).
class KeysTest : public ::testing::Test {
protected:
    // Field 0 is the ID number, field 1 a 30-character text, field 2 a 12-character wide text and
    // field 3 a memo; the tests reach them by these numbers.
    KeysTest()
        : Table(MakeFieldDefs({{"ID", aftInteger},
                               {"Name", aftString, 30},
                               {"Wide", aftWideString, 12},
                               {"Memo", aftMemo}})) {}

    // Starts from a record with every field null and fills only the fields given, clearing each
    // one's null flag. Name is copied without its terminating zero and Wide as 16-bit units with
    // none, so the bytes after them are what NullRecord left there.
    TBytes Record(const char* Name, int32_t* ID = nullptr, const char16_t* Wide = nullptr) {
        TBytes Buffer = NullRecord(Table.Fields());
        if (ID) {
            EncodeFixed32(Buffer.data() + Field(0).MemoryOffset(), static_cast<uint32_t>(*ID));
            SetFieldNull(false, 0, Buffer.data());
        }
        if (Name) {
            std::memcpy(Buffer.data() + Field(1).MemoryOffset(), Name, std::strlen(Name));
            SetFieldNull(false, 1, Buffer.data());
        }
        if (Wide) {
            uint8_t* Dest = Buffer.data() + Field(2).MemoryOffset();
            for (size_t i = 0; Wide[i]; ++i) EncodeFixed16(Dest + 2 * i, Wide[i]);
            SetFieldNull(false, 2, Buffer.data());
        }
        return Buffer;
    }
    // Lets a literal ID be passed; the pointer form takes null to leave the ID null, which
    // Record("b") relies on.
    TBytes Record(const char* Name, int32_t ID) { return Record(Name, &ID); }

    const TSKNFieldDef& Field(int32_t FieldNo) { return *Table.Fields().GetFieldDef(FieldNo); }

    // The reference size of 6 is the stored size of a record ID, the form Store and KeyColumn
    // encode references in.
    void Assign(const std::vector<TColumn>& Columns) {
        Key.Assign(*MakeIndexDef(Columns), &Table);
        Key.SetReferenceSize(6);
    }

    // The buffer is prefilled with 0xEE so any byte the key maker fails to write shows in the
    // expected bytes instead of passing as zero.
    TBytes ShortKey(const TBytes& Record) {
        TBytes Buffer(static_cast<size_t>(Key.ShortKeySize()), 0xEE);
        Key.MakeShortKeyFromRecordBuffer(Record.data(), Buffer.data());
        return Buffer;
    }
    // Same prefill as ShortKey, sized by the full key.
    TBytes FullKey(const TBytes& Record) {
        TBytes Buffer(static_cast<size_t>(Key.FullKeySize()), 0xEE);
        Key.MakeFullKeyFromRecordBuffer(Record.data(), Buffer.data());
        return Buffer;
    }

    // Stores the record under a new ID and answers the ID's 6-byte reference.
    TBytes Store(const TBytes& Record) {
        // IDs go on page 7 with item numbers 1, 2, 3 and so on by the map's size, so each store
        // gets a new ID as long as nothing is removed.
        TSKNPageItemID ID{7, static_cast<uint16_t>(Table.Records.size() + 1)};
        Table.Records[ID] = Record;
        TBytes Reference(TSKNPageItemID::StoredSize);
        ID.Encode(Reference.data());
        return Reference;
    }

    // Compares short keys with full keys not allowed and no references, so no record is ever read;
    // a cut pair may therefore come back equal.
    int32_t CompareShort(const TBytes& Record1, const TBytes& Record2) {
        return Key.CompareShortKeys(ShortKey(Record1).data(), ShortKey(Record2).data(), false, 0,
                                    nullptr, nullptr);
    }

    // Table is declared before Key, so it is built first and outlives Key, which Assign gives a
    // pointer to it.
    TKeyTestTable Table;
    TSKNRecordKeyRef Key;
};

TEST_F(KeysTest, PartsAreLaidOutColumnByColumnAndCutTextsGetTwoAddedBytes) {
    // An indexed size of 1 on a number: part of a number would not compare as anything.
    Assign({{"NAME", false, false, 10}, {"id", true, true, 1}});
    // Names match ignoring case: "NAME" finds field 1 and "id" field 0.
    ASSERT_EQ(Key.PartCount(), 2);
    EXPECT_EQ(Key.CompareFieldCount(), 2);
    const TSKNKeyPart& Name = Key.Parts[0];
    EXPECT_EQ(Name.OffsetInShortKeyBuffer, 0);
    EXPECT_EQ(Name.OffsetInFullKeyBuffer, 0);
    EXPECT_EQ(Name.OffsetInRecordBuffer, Field(1).MemoryOffset());
    EXPECT_EQ(Name.FieldNo, 1);
    // Short sizes add up: Name takes 1 + 10 + 2 = 13 bytes, ID 1 + 4 = 5, so the ID part starts at
    // 13 and the short key is 18 bytes.
    EXPECT_EQ(Name.ShortSize, 13) << "flag, 10 value bytes, 2 added bytes";
    EXPECT_EQ(Name.AddedSize, 2);
    EXPECT_EQ(Name.FullSize, 32) << "flag and the 31 memory bytes of a 30-character text";
    EXPECT_EQ(Name.DataType, bftVarchar);
    const TSKNKeyPart& ID = Key.Parts[1];
    // Full offsets follow the same way: 32 bytes of Name, then 5 of ID, giving 37 in all.
    EXPECT_EQ(ID.OffsetInShortKeyBuffer, 13);
    EXPECT_EQ(ID.OffsetInFullKeyBuffer, 32);
    EXPECT_EQ(ID.ShortSize, 5) << "a number is never cut";
    EXPECT_EQ(ID.AddedSize, 0);
    EXPECT_EQ(ID.FullSize, 5);
    EXPECT_TRUE(ID.Descending);
    EXPECT_TRUE(ID.CaseInsensitive);
    EXPECT_EQ(Key.ShortKeySize(), 18);
    EXPECT_EQ(Key.FullKeySize(), 37);
    // A length of -1 compares a column whole; PartialCompare below sets a limit instead.
    EXPECT_EQ(Key.CompareLengths(), (std::vector<int32_t>{-1, -1}));

    // The bytes: flag 0 and the value cut at 10 bytes with two zero bytes, then a null part
    // whose value bytes are zero.
    TBytes Expected = {0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0, 0, 1, 0, 0, 0, 0};
    // The value is cut after "J", 10 bytes, even though the record holds 14 characters.
    EXPECT_EQ(ShortKey(Record("ABCDEFGHIJKLMN")), Expected);
    // Uses the integer overload, so the ID is set and not null.
    TBytes Full = FullKey(Record("AB", 0x01020304));
    EXPECT_EQ(Full[0], 0);
    // Reading Full[1] as a C string relies on a zero byte following "AB" within the Name part of
    // the full key.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Full[1])), "AB");
    // The last five bytes are the ID part: flag 0, then the four bytes exactly as EncodeFixed32
    // wrote them in the record, lowest first, with no reordering even though the column is
    // descending.
    EXPECT_EQ(TBytes(Full.begin() + 32, Full.end()), (TBytes{0, 4, 3, 2, 1}));
}

TEST_F(KeysTest, AssignRefusesMissingFieldsBlobsAndAMissingTable) {
    // A first good assignment, so the refused ones below can be shown to leave its parts in place.
    Assign({{"ID"}});
    std::string Message;
    // CodeOf answers the error code the call throws, and 0 when it throws nothing, as the page-fit
    // test relies on.
    EXPECT_EQ(CodeOf(
                  [&] {
                      Key.Assign(*MakeIndexDef({{"ID"}, {"Nope"}}), &Table);
                  },
                  &Message),
              ecIndexFieldNotFound);
    EXPECT_NE(Message.find("Cannot find index field 'Nope'"), std::string::npos) << Message;
    EXPECT_EQ(CodeOf([&] { Key.Assign(*MakeIndexDef({{"Memo"}}), &Table); }, &Message),
              ecBlobFieldNotIndexable);
    EXPECT_NE(Message.find("Cannot index BLOB field 'Memo'. Direct indexing"), std::string::npos);
    // A null table is refused with its own code.
    EXPECT_EQ(CodeOf([&] { Key.Assign(*MakeIndexDef({{"ID"}}), nullptr); }), 20044);

    // A table that has a field list but answers null from KeyFieldDefs, to reach the separate
    // refusal for missing field definitions.
    class TNoFields : public TKeyTestTable {
    public:
        TNoFields() : TKeyTestTable(MakeFieldDefs({})) {}
        const TSKNFieldDefs* KeyFieldDefs() const override { return nullptr; }
    } NoFields;
    EXPECT_EQ(CodeOf([&] { Key.Assign(*MakeIndexDef({{"ID"}}), &NoFields); }), 20045);
    // The parts stay those of the ID-only index assigned first: one part of 5 bytes over Table.
    EXPECT_EQ(Key.PartCount(), 1) << "a refused assignment keeps the parts";
    EXPECT_EQ(Key.ShortKeySize(), 5);
    EXPECT_EQ(Key.TableData(), &Table);
}

TEST_F(KeysTest, ColumnsCompareWithNullsFirstDescendingAndCaseInsensitive) {
    struct TCase {
        std::vector<TColumn> Columns;
        TBytes Left, Right;
        int Expected;
    };
    // Named values, since the pointer overload of Record needs an address for the ID.
    int32_t One = 1, Two = 2;
    std::vector<TCase> Cases = {
        {{{"ID"}}, Record(nullptr, 5), Record(nullptr, 7), -1},
        {{{"ID"}}, Record(nullptr, -5), Record(nullptr, 3), -1},
        {{{"ID"}}, Record(nullptr), Record(nullptr, -100), -1},
        {{{"ID"}}, Record(nullptr, -100), Record(nullptr), 1},
        // Two nulls are equal and the next column decides.
        {{{"ID"}, {"Name"}}, Record("b"), Record("a"), 1},
        {{{"Name"}, {"ID"}}, Record(nullptr, &Two), Record(nullptr, &One), 1},
        // Descending reverses the whole result, the nulls too.
        {{{"ID", true}}, Record(nullptr, 5), Record(nullptr, 7), 1},
        {{{"ID", true}}, Record(nullptr), Record(nullptr, 7), 1},
        {{{"Name"}}, Record("abc"), Record("ABC"), -1},
        {{{"Name", false, true}}, Record("abc"), Record("ABC"), 0},
        {{{"Name", false, true, 40}, {"ID"}}, Record("abc", 2), Record("ABC", 1), 1},
        {{{"Name", true, true}}, Record("abd"), Record("ABC"), -1},
    };
    // Each case assigns its own columns, so parts from the previous case never carry over.
    for (size_t i = 0; i < Cases.size(); ++i) {
        Assign(Cases[i].Columns);
        int32_t Result = CompareShort(Cases[i].Left, Cases[i].Right);
        // The sign is normalised because the compare functions may answer any negative or positive
        // number.
        EXPECT_EQ((Result > 0) - (Result < 0), Cases[i].Expected) << "case " << i;
        // Full keys must agree with short keys in every case; these values are all within the
        // indexed size, so neither form needs a record.
        Result = Key.CompareFullKeys(FullKey(Cases[i].Left).data(), FullKey(Cases[i].Right).data());
        EXPECT_EQ((Result > 0) - (Result < 0), Cases[i].Expected) << "full keys, case " << i;
    }
}

TEST_F(KeysTest, CutValuesAreSettledByTheRecordsOnlyWhenFullKeysMayBeUsed) {
    // Name cut at 10 bytes, then ID: the two names below agree in their first 10 bytes and differ
    // after them.
    Assign({{"Name", false, false, 10}, {"ID"}});
    TBytes Record1 = Record("ABCDEFGHIJ-1", 9);
    TBytes Record2 = Record("ABCDEFGHIJ-2", 1);
    TBytes Reference1 = Store(Record1);
    TBytes Reference2 = Store(Record2);
    TBytes Key1 = ShortKey(Record1);
    TBytes Key2 = ShortKey(Record2);

    // Without full keys the short keys cannot tell more; the later column is not compared.
    EXPECT_EQ(Key.CompareShortKeys(Key1.data(), Key2.data(), false, 0, Reference1.data(),
                                   Reference2.data()),
              0);
    // The comparison answered 0 without reading either record.
    EXPECT_EQ(Table.Reads, 0);
    // With full keys allowed both records are read, giving 2 reads, and "-1" before "-2" decides,
    // although ID 9 is greater than ID 1.
    EXPECT_LT(Key.CompareShortKeys(Key1.data(), Key2.data(), true, 0, Reference1.data(),
                                   Reference2.data()),
              0);
    EXPECT_EQ(Table.Reads, 2);
    EXPECT_GT(Key.CompareShortKeys(Key2.data(), Key1.data(), true, 0, Reference2.data(),
                                   Reference1.data()),
              0);
    // Without a first reference the first full key comes from the last record keyed.
    Table.Reads = 0;
    // Record3 is keyed but never stored; its short key is the last one made.
    TBytes Record3 = Record("ABCDEFGHIJ-3", 0);
    TBytes Key3 = ShortKey(Record3);
    EXPECT_GT(Key.CompareShortKeys(Key3.data(), Key2.data(), true, 0, nullptr, Reference2.data()),
              0);
    // Only Reference2 is read: the first side's full key comes from Record3, and "-3" after "-2"
    // gives the positive result.
    EXPECT_EQ(Table.Reads, 1);
    // With full keys but no second reference the next column decides.
    EXPECT_GT(Key.CompareShortKeys(Key1.data(), Key2.data(), true, 0, nullptr, nullptr), 0);

    // A value shorter than the indexed size never reads a record.
    Table.Reads = 0;
    TBytes Short1 = ShortKey(Record("ABC", 1));
    TBytes Short2 = ShortKey(Record("ABC", 2));
    // "ABC" ends within the 10 indexed bytes, so the names are whole and equal and the IDs 1 and 2
    // decide; the references given belong to other records and are not read.
    EXPECT_LT(Key.CompareShortKeys(Short1.data(), Short2.data(), true, 0, Reference1.data(),
                                   Reference2.data()),
              0);
    EXPECT_EQ(Table.Reads, 0);

    // A record that cannot be read.
    TBytes Gone(TSKNPageItemID::StoredSize);
    TSKNPageItemID{99, 1}.Encode(Gone.data());
    std::string Message;
    EXPECT_EQ(CodeOf(
                  [&] {
                      Key.CompareShortKeys(Key1.data(), Key2.data(), true, 0, Gone.data(),
                                           Reference2.data());
                  },
                  &Message),
              ecIndexRecordNotRetrieved);
    EXPECT_NE(Message.find("Cannot retrieve record for index"), std::string::npos);
}

// "Hote" sorts after "hote", yet "Hotel" before "hotez": cut values that differ only in case
// cannot say which whole value comes first, while a difference of letters can.
TEST_F(KeysTest, CutValuesDifferingOnlyInCaseAreSettledByTheRecords) {
    // Only four bytes of Name are indexed, so the short keys hold "Hote" and "hote".
    Assign({{"Name", false, false, 4}});
    TBytes Upper = Record("Hotel"), Lower = Record("hotez");
    TBytes UpperReference = Store(Upper), LowerReference = Store(Lower);
    TBytes UpperKey = ShortKey(Upper), LowerKey = ShortKey(Lower);
    // Short keys alone leave a case-only difference within the cut undecided.
    EXPECT_EQ(Key.CompareShortKeys(UpperKey.data(), LowerKey.data(), false, 0, nullptr, nullptr),
              0);
    // Each of these two comparisons reads both records, which makes the 4 reads counted below.
    EXPECT_LT(Key.CompareShortKeys(UpperKey.data(), LowerKey.data(), true, 0, UpperReference.data(),
                                   LowerReference.data()),
              0);
    EXPECT_GT(Key.CompareShortKeys(LowerKey.data(), UpperKey.data(), true, 0, LowerReference.data(),
                                   UpperReference.data()),
              0);
    EXPECT_EQ(Table.Reads, 4);
    // Values that end within the cut are whole: their case decides without a record.
    EXPECT_LT(CompareShort(Record("hot"), Record("Hot")), 0);
    // A difference of letters within the cut decides whatever follows it.
    EXPECT_LT(CompareShort(Record("Hotdog"), Record("hotel")), 0);
    // Neither of the last two comparisons read a record.
    EXPECT_EQ(Table.Reads, 4);
}

TEST_F(KeysTest, WideTextsAreCutAtWholeCharacters) {
    // 7 bytes indexed: three whole characters, the odd byte left zero.
    Assign({{"Wide", false, false, 7}});
    // 1 flag byte, 7 value bytes and 2 added bytes.
    ASSERT_EQ(Key.Parts[0].ShortSize, 10);
    TBytes Record1 = Record(nullptr, nullptr, u"abcdX");
    TBytes Record2 = Record(nullptr, nullptr, u"abcdY");
    TBytes Key1 = ShortKey(Record1);
    // Characters are stored lowest byte first as EncodeFixed16 wrote them; "d" would need bytes 7
    // and 8, so the seventh value byte stays zero, then come the two added bytes.
    EXPECT_EQ(Key1, (TBytes{0, 'a', 0, 'b', 0, 'c', 0, 0, 0, 0}));
    TBytes Reference1 = Store(Record1);
    TBytes Reference2 = Store(Record2);
    TBytes Key2 = ShortKey(Record2);
    // Both keys hold "abc", so only the records, "abcdX" against "abcdY", can order them.
    EXPECT_EQ(Key.CompareShortKeys(Key1.data(), Key2.data(), false, 0, nullptr, nullptr), 0);
    EXPECT_LT(Key.CompareShortKeys(Key1.data(), Key2.data(), true, 0, Reference1.data(),
                                   Reference2.data()),
              0);
}

TEST_F(KeysTest, PartialCompareLimitsTextsToTheSearchedLength) {
    // The Search record has Name "AB" and a null ID.
    Assign({{"Name"}, {"ID"}});
    TBytes Search = Record("AB");
    // The limit is taken from the search record: 2 bytes for "AB"; the null ID keeps -1.
    Key.SetPartialCompare(Search.data(), true);
    EXPECT_EQ(Key.CompareLengths(), (std::vector<int32_t>{2, -1}))
        << "a null number compares whole";
    // Only the first column is compared, so the null ID of Search plays no part.
    Key.SetCompareFieldCount(1);
    // "ABX" agrees with "AB" in the 2 compared bytes, so they are equal; "AC" already differs in
    // the second byte.
    EXPECT_EQ(CompareShort(Record("ABX", 1), Search), 0);
    EXPECT_GT(CompareShort(Record("AC", 1), Search), 0);
    Key.SetPartialCompare(Search.data(), false);
    EXPECT_EQ(Key.CompareLengths(), (std::vector<int32_t>{-1, -1}));
    // Without the limit "ABX" is longer than "AB" and sorts after it.
    EXPECT_GT(CompareShort(Record("ABX", 1), Search), 0);
}

TEST(KeyReferences, ReferencesCompareAsRecordIDsOrByteByByte) {
    uint8_t A[6], B[6];
    // Six-byte references hold encoded record IDs and compare as IDs: page first, then item.
    TSKNPageItemID{3, 9}.Encode(A);
    TSKNPageItemID{4, 1}.Encode(B);
    // Page 3 before page 4, whatever the item numbers 9 and 1.
    EXPECT_LT(TSKNBTreeKeyRef::CompareReferences(A, B, 6), 0);
    EXPECT_GT(TSKNBTreeKeyRef::CompareReferences(B, A, 6), 0);
    TSKNPageItemID{3, 0x8000}.Encode(B);
    EXPECT_LT(TSKNBTreeKeyRef::CompareReferences(A, B, 6), 0) << "item numbers are unsigned";
    TSKNPageItemID{-1, 5}.Encode(B);
    EXPECT_GT(TSKNBTreeKeyRef::CompareReferences(A, B, 6), 0) << "page numbers are signed";
    EXPECT_EQ(TSKNBTreeKeyRef::CompareReferences(A, A, 6), 0);
    // Two-byte references compare byte by byte: 1 against 2 decides before 200 against 0 is looked
    // at.
    const uint8_t Small[2] = {1, 200}, Big[2] = {2, 0};
    EXPECT_LT(TSKNBTreeKeyRef::CompareReferences(Small, Big, 2), 0) << "first byte first";
    const uint8_t High[2] = {0x80, 0};
    EXPECT_GT(TSKNBTreeKeyRef::CompareReferences(High, Big, 2), 0) << "bytes are unsigned";
}

// The key reference of a page tree: one 4-byte signed key and a 2-byte reference, the form
// TTestTree writes.
TEST(KeyReferences, APageKeyIsOneSignedNumber) {
    TSKNPageKeyRef Key;
    EXPECT_EQ(Key.ShortKeySize(), 4);
    EXPECT_EQ(Key.FullKeySize(), 4);
    EXPECT_EQ(Key.ReferenceSize(), 2);
    EXPECT_FALSE(Key.KeyIsReference());
    ASSERT_EQ(Key.PartCount(), 1);
    EXPECT_EQ(Key.Parts[0].DataType, bftSignedInt32);
    // Eight bytes each: the 4-byte key, then 4 bytes of filler that differ between the two
    // buffers.
    uint8_t Minus[8], Plus[8];
    EncodeFixed32(Minus, static_cast<uint32_t>(-1));
    EncodeFixed32(Plus, 1);
    std::memset(Minus + 4, 0xFF, 4);
    std::memset(Plus + 4, 0, 4);
    // -1 sorts before 1, so the keys compare as signed numbers and not as raw bytes.
    EXPECT_LT(Key.CompareShortKeys(Minus, Plus, true, 3, nullptr, nullptr), 0);
    EXPECT_GT(Key.CompareFullKeys(Plus, Minus), 0);
    // Equal keys stay equal even with different references passed, so this comparison does not
    // bring the references in.
    EXPECT_EQ(Key.CompareShortKeys(Plus, Plus, false, 0, Minus, Plus), 0);
    // The buffer comes from the key reference and goes back through FreeAndNilKeyBuffer, which
    // also clears the pointer.
    uint8_t* Buffer = Key.AllocShortKeyBuffer();
    EXPECT_EQ(DecodeInt32(Buffer), 0) << "key buffers start zeroed";
    TSKNBTreeKeyRef::FreeAndNilKeyBuffer(Buffer);
    EXPECT_EQ(Buffer, nullptr);
}

TEST_F(KeysTest, AKeyWithoutRoomForTwoEntriesInAPageIsRefused) {
    // The Name field is widened to 3000 characters and the offsets recomputed, so indexed sizes up
    // to 2500 fit the field.
    Table.Fields().GetFieldDef(1)->SetFieldDefDataType(aftString, 3000);
    Table.Fields().RecalcFieldOffsets();
    struct TCase {
        int32_t MaxIndexedSize;
        int32_t PageDataSize;
        bool Fits;
    };
    // An entry is the short key (indexed size + 3) and a 6-byte record reference; 18 bytes head
    // a page: two entries need 2 x indexed size + 36 bytes.
    for (const TCase& Case : std::vector<TCase>{{2000, 4096, true},
                                                {2030, 4096, true},
                                                {2031, 4096, false},
                                                {2500, 4096, false},
                                                {20, 76, true},
                                                {20, 75, false},
                                                {20, 10, false}}) {
        Assign({{"Name", false, false, Case.MaxIndexedSize}});
        EXPECT_EQ(CodeOf([&] { Key.CheckFitsPage(Case.PageDataSize); }),
                  Case.Fits ? 0 : ecIndexKeyTooLongForPage)
            << Case.MaxIndexedSize << " in " << Case.PageDataSize;
    }
}

// Builds a path from (page, entry, entry count) triples through AddItem, one level per triple, top
// level first.
TSKNKeyPath PathOf(const std::vector<TSKNKeyPathItem>& Items) {
    TSKNKeyPath Path;
    for (const auto& Item : Items) Path.AddItem(Item.PageNo, Item.EntryNo, Item.EntryCount);
    return Path;
}

TEST(KeyPaths, PositionsConvertToFractionsAndBitmapNumbers) {
    // Page 5 at entry 1 of 4, then page 8 at entry 2 of 10.
    TSKNKeyPath Path = PathOf({{5, 1, 4}, {8, 2, 10}});
    EXPECT_EQ(Path.Count, 2);
    // After adding, ItemNo stands one past the deepest level.
    EXPECT_EQ(Path.ItemNo, 2);
    EXPECT_DOUBLE_EQ(Path.GetApproxRecNoInPercents(), 0.3);
    EXPECT_EQ(Path.GetBitmapRecNoByIndexPosition(9), 23);

    // The number alone brings back the entry at each level; pages are unknown (-1) and entry
    // counts 0, which is why the fraction is 0.
    TSKNKeyPath Back;
    Back.FillItemsByBitmapRecNo(23, 9);
    ASSERT_EQ(Back.Count, 2);
    EXPECT_EQ(Back.Items[0].EntryNo, 1);
    EXPECT_EQ(Back.Items[1].EntryNo, 2);
    EXPECT_EQ(Back.Items[0].PageNo, -1);
    EXPECT_EQ(Back.Items[1].EntryCount, 0);
    EXPECT_DOUBLE_EQ(Back.GetApproxRecNoInPercents(), 0) << "entry counts not known";

    // Every position of a three-level tree of 4-entry pages: numbers in index order, and back.
    int64_t Last = 0;
    // Every position of a tree three levels deep with four entries per page, 64 in all, taken in
    // index order.
    for (int32_t a = 0; a < 4; ++a)
        for (int32_t b = 0; b < 4; ++b)
            for (int32_t c = 0; c < 4; ++c) {
                int64_t Number =
                    PathOf({{1, a, 4}, {2, b, 4}, {3, c, 4}}).GetBitmapRecNoByIndexPosition(4);
                // Numbers must rise strictly with the position, and each must convert back to the
                // same three entries.
                EXPECT_GT(Number, Last);
                Last = Number;
                Back.FillItemsByBitmapRecNo(Number, 4);
                ASSERT_EQ(Back.Count, 3);
                EXPECT_EQ(Back.Items[0].EntryNo, a);
                EXPECT_EQ(Back.Items[1].EntryNo, b);
                EXPECT_EQ(Back.Items[2].EntryNo, c);
            }

    // The base must exceed every entry number on the path: entry 2 needs a base of at least 3, and
    // a base of 0 is refused.
    EXPECT_EQ(CodeOf([&] { Path.GetBitmapRecNoByIndexPosition(2); }), ecKeyPathEntryOutOfBase)
        << "entry 2 in pages of 2 entries would share its number with another position";
    EXPECT_EQ(CodeOf([&] { Path.GetBitmapRecNoByIndexPosition(0); }), ecKeyPathEntryOutOfBase);
    TSKNKeyPath Deep;
    // Thirty-two levels at entry 1000 in base 2000 give a number too large for 64 bits.
    for (int i = 0; i < 32; ++i) Deep.AddItem(i, 1000, 2000);
    EXPECT_EQ(CodeOf([&] { Deep.GetBitmapRecNoByIndexPosition(2000); }),
              ecKeyPathBitmapNumberOverflow);
    // Zero is not a valid number and zero is not a valid base.
    EXPECT_EQ(CodeOf([&] { Back.FillItemsByBitmapRecNo(0, 9); }), ecKeyPathBitmapNumberInvalid);
    EXPECT_EQ(CodeOf([&] { Back.FillItemsByBitmapRecNo(5, 0); }), ecKeyPathBitmapNumberInvalid);
    EXPECT_EQ(CodeOf([&] { Back.FillItemsByBitmapRecNo(INT64_MAX, 1); }), ecKeyPathNumberTooDeep)
        << "63 binary digits";
}

TEST(KeyPaths, PathsCompareLevelByLevelWithinOneTree) {
    TSKNKeyPath Path = PathOf({{5, 1, 4}, {8, 2, 10}});
    // Equal pages and entries at every level compare equal.
    EXPECT_EQ(Path.Compare(PathOf({{5, 1, 4}, {8, 2, 10}})), 0);
    EXPECT_EQ(Path.Compare(PathOf({{5, 1, 4}, {8, 3, 10}})), -1);
    // The first level decides: entry 0 before entry 1, whatever the entries below it.
    EXPECT_EQ(Path.Compare(PathOf({{5, 0, 4}, {8, 9, 10}})), 1);
    std::string Message;
    // Paths of different lengths, or with different pages at a level, are not from one position in
    // one tree and are refused.
    EXPECT_EQ(CodeOf([&] { Path.Compare(PathOf({{5, 1, 4}})); }, &Message), ecKeyPathLengthsDiffer);
    EXPECT_NE(Message.find("Invalid index key path"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Path.Compare(PathOf({{5, 1, 4}, {9, 2, 10}})); }), ecKeyPathPagesDiffer);

    // PageExists looks at the pages of every level.
    EXPECT_TRUE(Path.PageExists(8));
    EXPECT_FALSE(Path.PageExists(6));
    // From one past the deepest level, DecLevel makes level 1 current, whose page is 8.
    Path.DecLevel();
    EXPECT_EQ(Path.CurrentPageNo(), 8);
    Path.SetCurrentPageNo(12);
    EXPECT_EQ(Path.Items[1].PageNo, 12);
    Path.PositionType = kppAfterKey;
    Path.IndexState = 77;
    TSKNKeyPath Copy;
    // Assign copies the levels, ItemNo, PositionType and IndexState.
    Copy.Assign(Path);
    EXPECT_EQ(Copy.Count, 2);
    EXPECT_EQ(Copy.ItemNo, 1);
    EXPECT_EQ(Copy.Items[1].PageNo, 12);
    EXPECT_EQ(Copy.PositionType, kppAfterKey);
    EXPECT_EQ(Copy.IndexState, 77);
    // Removing the last level lowers both Count and ItemNo.
    Copy.DeleteLastItem();
    EXPECT_EQ(Copy.Count, 1);
    EXPECT_EQ(Copy.ItemNo, 0);
    Copy.Clear();
    EXPECT_EQ(Copy.Count, 0);
    Copy.DeleteLastItem();
    EXPECT_EQ(Copy.Count, 0) << "an empty path stays empty";
}

TEST(KeyPaths, APathHoldsAtMost32Levels) {
    TSKNKeyPath Path;
    // SKNMaxKeyPathLevels levels, each on page i, fill the path; the check below shows the limit
    // is 32.
    for (int i = 0; i < SKNMaxKeyPathLevels; ++i) Path.AddItem(i, 0, 1);
    EXPECT_EQ(CodeOf([&] { Path.AddItem(99, 0, 1); }), ecKeyPathTooDeep);
    EXPECT_EQ(Path.Count, 32);
    // ItemNo is now 32, one past the deepest level, so there is no current page.
    EXPECT_EQ(CodeOf([&] { Path.CurrentPageNo(); }), ecKeyPathLevelInvalid)
        << "past the deepest level there is no current page";
    Path.DecLevel();
    // One level up is the deepest level, whose page is 31.
    EXPECT_EQ(Path.CurrentPageNo(), 31);
    Path.Clear();
    // DecLevel on an empty path leaves no valid current level, so setting a page is refused.
    Path.DecLevel();
    EXPECT_EQ(CodeOf([&] { Path.SetCurrentPageNo(1); }), ecKeyPathLevelInvalid);
    // Adding a level in this state is refused as too deep.
    EXPECT_EQ(CodeOf([&] { Path.AddItem(1, 0, 1); }), ecKeyPathTooDeep);
}

// ---- Keys order as their values do ------------------------------------------------------

using TValue = std::optional<TBytes>;  // a field's value bytes; none for null

// Cuts the eight-byte encoding to Width bytes, the field's memory size; KeyColumn checks the
// result fits the field.
TValue Whole(int64_t Value, size_t Width) {
    TBytes Bytes(8);
    EncodeFixed64(Bytes.data(), static_cast<uint64_t>(Value));
    Bytes.resize(Width);
    return Bytes;
}
// Always eight bytes; the Money column is filled the same way.
TValue Real(double Value) {
    TBytes Bytes(8);
    EncodeDouble(Bytes.data(), Value);
    return Bytes;
}
// No terminating zero; the field's remaining bytes are what NullRecord left there.
TValue Ansi(const char* Text) { return TBytes(Text, Text + std::strlen(Text)); }
// Each character becomes one 16-bit unit, with no terminating unit.
TValue Wide(std::u16string_view Text) {
    TBytes Bytes(2 * Text.size());
    for (size_t i = 0; i < Text.size(); ++i) EncodeFixed16(&Bytes[2 * i], Text[i]);
    return Bytes;
}

// A table with a field of each type that the keys below index.
class KeyOrderTest : public KeysTest {
protected:
    // One field of each type indexed below, at fields 0 to 11; Types replaces KeysTest's Table for
    // these tests.
    KeyOrderTest()
        : Types(MakeFieldDefs({{"I8", aftShortint},
                               {"I16", aftSmallint},
                               {"I32", aftInteger},
                               {"I64", aftLargeint},
                               {"U8", aftByte},
                               {"U16", aftWord},
                               {"U32", aftCardinal},
                               {"Real", aftDouble},
                               {"Money", aftCurrency},
                               {"Day", aftDate},
                               {"Name", aftString, 12},
                               {"Wide", aftWideString, 12}})) {}

    // The key reference over one column of the table, and one record per value.
    struct TColumnKeys {
        // Key is assigned over Types; the four vectors are parallel, so entry i of each belongs to
        // value i.
        TSKNRecordKeyRef Key;
        const TSKNFieldDef* Field = nullptr;
        std::vector<TBytes> Records, ShortKeys, FullKeys, References;
    };

    // Clears Types.Records first, so each column's records are numbered from item 1 again and
    // references from an earlier column cannot reach these records.
    void KeyColumn(TColumnKeys& Keys, const TColumn& Column, const std::vector<TValue>& Values) {
        Types.Records.clear();
        Keys.Key.Assign(*MakeIndexDef({Column}), &Types);
        Keys.Key.SetReferenceSize(6);
        // The field number is looked up by name, so it must match the column's field for the null
        // flag to be cleared on the right field.
        const int32_t FieldNo = Types.Fields().GetDefNumberByName(Column.FieldName);
        Keys.Field = Types.Fields().GetFieldDef(FieldNo);
        for (const TValue& Value : Values) {
            TBytes Buffer = NullRecord(Types.Fields());
            if (Value) {
                // A value too large for the field stops KeyColumn here, before it is written into
                // the record.
                ASSERT_LE(Value->size(), static_cast<size_t>(Keys.Field->MemoryDataSize()));
                std::copy(Value->begin(), Value->end(),
                          Buffer.begin() + Keys.Field->MemoryOffset());
                SetFieldNull(false, FieldNo, Buffer.data());
            }
            TBytes Short(static_cast<size_t>(Keys.Key.ShortKeySize()));
            TBytes Full(static_cast<size_t>(Keys.Key.FullKeySize()));
            Keys.Key.MakeShortKeyFromRecordBuffer(Buffer.data(), Short.data());
            Keys.Key.MakeFullKeyFromRecordBuffer(Buffer.data(), Full.data());
            // Records are stored, so a comparison allowed to use full keys can read both sides
            // back through their references.
            TSKNPageItemID ID{3, static_cast<uint16_t>(Types.Records.size() + 1)};
            Types.Records[ID] = Buffer;
            TBytes Reference(TSKNPageItemID::StoredSize);
            ID.Encode(Reference.data());
            Keys.Records.push_back(std::move(Buffer));
            Keys.ShortKeys.push_back(std::move(Short));
            Keys.FullKeys.push_back(std::move(Full));
            Keys.References.push_back(std::move(Reference));
        }
    }

    TKeyTestTable Types;
};

// Reduces a comparison result to -1, 0 or 1.
int SignOf(int32_t Value) { return (Value > 0) - (Value < 0); }

// Every pair of values of a column: the short keys (the records settling two cut values that
// agree), the short keys alone (which may only leave a cut pair undecided) and the full keys
// order the pair as CompareValues orders the two values, reversed for a descending column.
TEST_F(KeyOrderTest, KeysOrderAsCompareValuesOrdersTheirValues) {
    struct TCase {
        TColumn Column;
        std::vector<TValue> Values;
    };
    const TValue Null;
    const std::vector<TCase> Cases = {
        {{"I8"}, {Null, Whole(-128, 1), Whole(-1, 1), Whole(0, 1), Whole(1, 1), Whole(127, 1)}},
        {{"I16", true},
         {Null, Whole(-32768, 2), Whole(-1, 2), Whole(0, 2), Whole(300, 2), Whole(32767, 2)}},
        {{"I32"},
         {Null, Whole(std::numeric_limits<int32_t>::min(), 4), Whole(-1, 4), Whole(0, 4),
          Whole(1, 4), Whole(std::numeric_limits<int32_t>::max(), 4)}},
        {{"I32", true}, {Null, Whole(-7, 4), Whole(0, 4), Whole(7, 4), Whole(7, 4)}},
        {{"I64"},
         {Null, Whole(std::numeric_limits<int64_t>::min(), 8), Whole(-1, 8), Whole(0, 8),
          Whole(int64_t{1} << 40, 8), Whole(std::numeric_limits<int64_t>::max(), 8)}},
        {{"U8"}, {Null, Whole(0, 1), Whole(1, 1), Whole(127, 1), Whole(128, 1), Whole(255, 1)}},
        {{"U16", true}, {Whole(0, 2), Whole(1, 2), Whole(32767, 2), Whole(32768, 2), Null}},
        {{"U32"},
         {Whole(0, 4), Whole(1, 4), Whole(0x7FFFFFFF, 4), Whole(0x80000000, 4),
          Whole(0xFFFFFFFF, 4), Null}},
        {{"Real"},
         {Null, Real(-std::numeric_limits<double>::infinity()), Real(-1e300), Real(-0.5),
          Real(-0.0), Real(0.0), Real(0.5), Real(1e300)}},
        {{"Money", true}, {Null, Real(-2.5), Real(0), Real(2.5)}},
        {{"Day"}, {Null, Whole(-5, 4), Whole(0, 4), Whole(730000, 4), Whole(739000, 4)}},
        // Whole texts: case and accents count, in the code page's letters too.
        {{"Name", false, false, 40},
         {Null, Ansi(""), Ansi("hotel"), Ansi("Hotel"), Ansi("HOTEL"), Ansi("hotels"),
          Ansi("caf\xE9"), Ansi("CAFE"), Ansi("cafe"), Ansi("\xC9t\xE9"), Ansi("zebra")}},
        {{"Name", true, true, 40},
         {Null, Ansi(""), Ansi("hotel"), Ansi("HOTEL"), Ansi("hotels"), Ansi("caf\xE9"),
          Ansi("CAF\xC9"), Ansi("cafe")}},
        // Texts cut at four characters: the records decide between values that agree in them,
        // and between values whose first four differ in case or accents only, since a letter
        // further on outweighs that ("Hote|l" sorts before "hote|z").
        {{"Name", false, false, 4},
         {Null, Ansi(""), Ansi("a"), Ansi("Hot"), Ansi("Hote"), Ansi("Hotel"), Ansi("Hotels"),
          Ansi("Hotel Roma"), Ansi("Hotdog"), Ansi("Hoz"), Ansi("B"), Ansi("hotez"), Ansi("hOTEL"),
          Ansi("h\xF4tel"), Ansi("HOT")}},
        {{"Name", true, true, 4},
         {Null, Ansi("hotel"), Ansi("HOTELS"), Ansi("Hotel"), Ansi("hote"), Ansi("hot"),
          Ansi("HOTDOG"), Ansi("H\xD4TE"), Ansi("h\xF4tez"), Ansi("h\xF4t")}},
        {{"Wide"},
         {Null, Wide(u""), Wide(u"caf\u00E9"), Wide(u"CAFE"), Wide(u"cafe"), Wide(u"\u00C9t\u00E9"),
          Wide(u"\u03A9mega"), Wide(u"zebra")}},
        // Seven bytes of a wide text: three whole characters.
        {{"Wide", true, true, 7},
         {Null, Wide(u"abcdX"), Wide(u"ABCDy"), Wide(u"abc"), Wide(u"abd"), Wide(u"ab"),
          Wide(u"ABCD"), Wide(u"\u00C0bcd"), Wide(u"\u00E0bc")}},
    };
    for (const TCase& Case : Cases) {
        TColumnKeys Keys;
        KeyColumn(Keys, Case.Column, Case.Values);
        const TSKNKeyPart& Part = Keys.Key.Parts[0];
        // Type and size are passed to CompareValuesToInteger twice, once for each side, since both
        // values come from the same field.
        const TSKNBaseFieldType Type = Keys.Field->BaseFieldType();
        const int32_t Size = Keys.Field->MemoryDataSize();
        // Every ordered pair is checked, each value against itself too, so both orders and
        // equality are covered.
        for (size_t i = 0; i < Case.Values.size(); ++i)
            for (size_t j = 0; j < Case.Values.size(); ++j) {
                const uint8_t* Value1 = Keys.Records[i].data() + Keys.Field->MemoryOffset();
                const uint8_t* Value2 = Keys.Records[j].data() + Keys.Field->MemoryOffset();
                int Expected = CompareValuesToInteger(
                    Value1, Value2, Type, SKNUserDefaultLocale, Case.Column.CaseInsensitive, -1,
                    !Case.Values[j], !Case.Values[i], Type, Size, Size);
                // Descending reverses the expected order, nulls included, as the column test
                // showed.
                if (Case.Column.Descending) Expected = -Expected;
                const std::string Where = Case.Column.FieldName + " values " + std::to_string(i) +
                                          ", " + std::to_string(j);
                // Full keys allowed and both references given: records are read whenever the cut
                // short keys leave a pair undecided.
                EXPECT_EQ(SignOf(Keys.Key.CompareShortKeys(
                              Keys.ShortKeys[i].data(), Keys.ShortKeys[j].data(), true, 0,
                              Keys.References[i].data(), Keys.References[j].data())),
                          Expected)
                    << Where;
                int32_t Alone = Keys.Key.CompareShortKeys(
                    Keys.ShortKeys[i].data(), Keys.ShortKeys[j].data(), false, 0, nullptr, nullptr);
                // Alone is checked only when it decides, or when the column adds no bytes and so
                // is never cut; a cut pair may rightly come back 0.
                if (Alone != 0 || Part.AddedSize == 0) {
                    EXPECT_EQ(SignOf(Alone), Expected) << Where;
                }
                // Full keys hold whole values and must order every pair alone.
                EXPECT_EQ(SignOf(Keys.Key.CompareFullKeys(Keys.FullKeys[i].data(),
                                                          Keys.FullKeys[j].data())),
                          Expected)
                    << Where;
            }
    }
}

// Comparing keys takes no block from the memory manager: a number, an ANSI text (ASCII and in
// the code page's letters), a wide text, cut or whole, short keys and full keys.
TEST_F(KeyOrderTest, ComparingKeysAllocatesNothing) {
    struct TCase {
        TColumn Column;
        std::vector<TValue> Values;
    };
    // The I32 values include a null, so a null part is compared as well.
    const std::vector<TCase> Cases = {
        {{"I32"}, {Whole(5, 4), Whole(-5, 4), std::nullopt}},
        {{"I64", true}, {Whole(5, 8), Whole(-5, 8)}},
        {{"Name"}, {Ansi("Guest 0017"), Ansi("Guest 0018"), Ansi("Gu\xE8st")}},
        {{"Name", false, true, 4}, {Ansi("Guest 0017"), Ansi("GUEST"), Ansi("Gu")}},
        {{"Wide"}, {Wide(u"Lef\u00E8vre"), Wide(u"Lefevre"), Wide(u"LEFEVRE")}},
        {{"Wide", true, true, 9}, {Wide(u"Lef\u00E8vre"), Wide(u"Lefevre"), Wide(u"Le")}},
    };
    for (const TCase& Case : Cases) {
        TColumnKeys Keys;
        KeyColumn(Keys, Case.Column, Case.Values);
        const size_t Count = Case.Values.size();
        int64_t Sum = 0;
        const uint64_t Before = TSKNMemoryManager::ThreadAllocationCount();
        // i and j cycle through every pair of values, over and over across the 1000 rounds.
        for (size_t k = 0; k < 1000; ++k) {
            size_t i = k % Count, j = (k / Count) % Count;
            // Neither comparison is allowed to read a record, so only the keys' own bytes are
            // compared.
            Sum += Keys.Key.CompareShortKeys(Keys.ShortKeys[i].data(), Keys.ShortKeys[j].data(),
                                             false, 0, nullptr, nullptr);
            Sum += Keys.Key.CompareFullKeys(Keys.FullKeys[i].data(), Keys.FullKeys[j].data());
        }
        // Sum appears in the failure message, so the comparison results are used; the allocation
        // count on this thread must not have moved.
        EXPECT_EQ(TSKNMemoryManager::ThreadAllocationCount() - Before, 0u)
            << Case.Column.FieldName << " (" << Sum << ")";
    }
}

}  // namespace
