// Field objects: the class of each field type, the As... accessors and their conversions,
// native forms, ranges, validation, old and new values, and the field list.

#include "platform/db/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/db_dates.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"
#include "platform/os/format.h"
#include "platform/os/text.h"
#include "vector_dataset.h"

namespace {

// Runs Action and returns the thrown Exception's class name and message joined by ": ". Returns
// "no error" when nothing is thrown. Throws that do not derive from Exception pass through
// unchanged.
std::string ErrorText(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const Exception& E) {
        return E.ClassName() + std::string(": ") + E.Message();
    }
    return "no error";
}

// One column of every type the layer has a field class for; one empty record, in edit.
class FieldsTest : public ::testing::Test {
protected:
    // Builds a dataset with one column per field class, with sizes given where the type takes one.
    // It adds a row before Open, then calls Edit so every test can write straight away.
    void SetUp() override {
        DataSet = std::make_unique<TVectorDataSet>(
            nullptr,
            std::vector<TVectorColumn>{
                {"Str", TFieldType::ftString, 8},     {"Wide", TFieldType::ftWideString, 5},
                {"Small", TFieldType::ftSmallint},    {"Int", TFieldType::ftInteger},
                {"Word", TFieldType::ftWord},         {"Auto", TFieldType::ftAutoInc},
                {"Large", TFieldType::ftLargeint},    {"Float", TFieldType::ftFloat},
                {"Money", TFieldType::ftCurrency},    {"Bool", TFieldType::ftBoolean},
                {"Date", TFieldType::ftDate},         {"Time", TFieldType::ftTime},
                {"Stamp", TFieldType::ftDateTime},    {"SQLStamp", TFieldType::ftTimeStamp},
                {"Bytes", TFieldType::ftBytes, 4},    {"VarBytes", TFieldType::ftVarBytes, 4},
                {"Blob", TFieldType::ftBlob},         {"Memo", TFieldType::ftMemo},
                {"WideMemo", TFieldType::ftWideMemo}, {"Picture", TFieldType::ftGraphic},
                {"Guid", TFieldType::ftGuid, 38},     {"Fixed", TFieldType::ftFixedChar, 3},
            });
        // The empty value list leaves every column of the row null, which
        // NullFieldsReadAsEmptyValues relies on.
        DataSet->AddRow({});
        DataSet->Open();
        DataSet->Edit();
    }
    void TearDown() override { DataSet.reset(); }

    TField* F(const std::string& Name) { return DataSet->FieldByName(Name); }

    std::unique_ptr<TVectorDataSet> DataSet;
};

}  // namespace

// ftFixedChar is checked only by its DataType. CreateFieldOfType raises for a type with no field
// class, here ftCursor.
TEST_F(FieldsTest, EachFieldTypeHasItsOwnClass) {
    EXPECT_NE(dynamic_cast<TStringField*>(F("Str")), nullptr);
    EXPECT_NE(dynamic_cast<TWideStringField*>(F("Wide")), nullptr);
    EXPECT_NE(dynamic_cast<TSmallintField*>(F("Small")), nullptr);
    EXPECT_NE(dynamic_cast<TIntegerField*>(F("Int")), nullptr);
    EXPECT_NE(dynamic_cast<TWordField*>(F("Word")), nullptr);
    EXPECT_NE(dynamic_cast<TAutoIncField*>(F("Auto")), nullptr);
    EXPECT_NE(dynamic_cast<TLargeintField*>(F("Large")), nullptr);
    EXPECT_NE(dynamic_cast<TFloatField*>(F("Float")), nullptr);
    EXPECT_NE(dynamic_cast<TCurrencyField*>(F("Money")), nullptr);
    EXPECT_NE(dynamic_cast<TBooleanField*>(F("Bool")), nullptr);
    EXPECT_NE(dynamic_cast<TDateField*>(F("Date")), nullptr);
    EXPECT_NE(dynamic_cast<TTimeField*>(F("Time")), nullptr);
    EXPECT_NE(dynamic_cast<TDateTimeField*>(F("Stamp")), nullptr);
    EXPECT_NE(dynamic_cast<TSQLTimeStampField*>(F("SQLStamp")), nullptr);
    EXPECT_NE(dynamic_cast<TBytesField*>(F("Bytes")), nullptr);
    EXPECT_NE(dynamic_cast<TVarBytesField*>(F("VarBytes")), nullptr);
    EXPECT_NE(dynamic_cast<TBlobField*>(F("Blob")), nullptr);
    EXPECT_NE(dynamic_cast<TMemoField*>(F("Memo")), nullptr);
    EXPECT_NE(dynamic_cast<TWideMemoField*>(F("WideMemo")), nullptr);
    EXPECT_NE(dynamic_cast<TGraphicField*>(F("Picture")), nullptr);
    EXPECT_NE(dynamic_cast<TGuidField*>(F("Guid")), nullptr);
    EXPECT_EQ(F("Fixed")->DataType(), TFieldType::ftFixedChar);
    EXPECT_EQ(F("Guid")->Size(), 38);
    EXPECT_EQ(ErrorText([] { CreateFieldOfType(nullptr, TFieldType::ftCursor, "C"); }),
              "EDatabaseError: Field 'C' is of an unknown type");
}

// DataSize is the byte size of the record's native form. Str of size 8 takes 9, one byte per
// character plus one. Wide of size 5 takes (5+1)*2 = 12. VarBytes of size 4 takes a 2-byte length
// plus 4 bytes, so 6. Blob reports 0.
TEST_F(FieldsTest, NativeSizesOfTheTypes) {
    struct TCase {
        const char* Name;
        int32_t Size;
    };
    for (const TCase& Case :
         {TCase{"Str", 9}, TCase{"Wide", 12}, TCase{"Small", 2}, TCase{"Int", 4}, TCase{"Word", 2},
          TCase{"Auto", 4}, TCase{"Large", 8}, TCase{"Float", 8}, TCase{"Money", 8},
          TCase{"Bool", 2}, TCase{"Date", 4}, TCase{"Time", 4}, TCase{"Stamp", 8},
          TCase{"SQLStamp", 16}, TCase{"Bytes", 4}, TCase{"VarBytes", 6}, TCase{"Blob", 0}})
        EXPECT_EQ(F(Case.Name)->DataSize(), Case.Size) << Case.Name;
}

// A null field reads as its type's empty value: "" for text, 0 for numbers and dates, false for
// booleans, and a null Variant.
TEST_F(FieldsTest, NullFieldsReadAsEmptyValues) {
    for (const char* Name : {"Str", "Int", "Float", "Bool", "Date", "Memo", "Bytes"}) {
        EXPECT_TRUE(F(Name)->IsNull()) << Name;
        EXPECT_EQ(F(Name)->AsString(), "") << Name;
        EXPECT_TRUE(F(Name)->AsVariant().IsNull()) << Name;
    }
    EXPECT_EQ(F("Int")->AsInteger(), 0);
    EXPECT_DOUBLE_EQ(F("Float")->AsFloat(), 0);
    EXPECT_FALSE(F("Bool")->AsBoolean());
    EXPECT_DOUBLE_EQ(F("Date")->AsDateTime(), 0);
}

TEST_F(FieldsTest, StringFieldsConvertUtf8AtTheBoundary) {
    TField* Str = F("Str");
    Str->SetAsString("Café");
    EXPECT_EQ(Str->AsString(), "Café");
    // One byte per character in the code page: "é" is 0xE9 in the record.
    char Native[9] = {};
    // The buffer holds the 9 bytes that DataSize gives for Str.
    ASSERT_TRUE(Str->GetData(Native));
    EXPECT_EQ(std::string(Native), "Caf\xE9");
    // Characters the code page lacks become "?"; texts are cut to the field's size.
    Str->SetAsString("Ωmega long text");
    // "Ω" is not in the code page, so it becomes "?". The 15-character text is then cut to the
    // field's 8 characters, which leaves "?mega lo".
    EXPECT_EQ(Str->AsString(), "?mega lo");
    EXPECT_EQ(Str->AsVariant().VarType(), varString);
    // The wide field keeps any character, cut to its size in UTF-16 code units.
    TField* Wide = F("Wide");
    Wide->SetAsString("Ωμέγα and more");
    // "Ωμέγα" is five single-unit characters, which fill the size of 5, so " and more" is dropped.
    EXPECT_EQ(Wide->AsString(), "Ωμέγα");
    EXPECT_EQ(Wide->AsVariant().VarType(), varOleStr);
    Wide->SetAsString("");
    EXPECT_FALSE(Wide->IsNull()) << "an empty text is a value";
}

// A string field stores other types as text: numbers in their usual form and booleans as "True" or
// "False". The As... readers parse that text back.
TEST_F(FieldsTest, StringFieldsReadAsOtherTypes) {
    TField* Str = F("Str");
    Str->SetAsInteger(42);
    EXPECT_EQ(Str->AsString(), "42");
    EXPECT_EQ(Str->AsInteger(), 42);
    Str->SetAsFloat(2.5);
    EXPECT_EQ(Str->AsString(), "2.5");
    EXPECT_DOUBLE_EQ(Str->AsFloat(), 2.5);
    Str->SetAsBoolean(true);
    EXPECT_EQ(Str->AsString(), "True");
    EXPECT_TRUE(Str->AsBoolean());
    Str->SetAsBoolean(false);
    EXPECT_EQ(Str->AsString(), "False");
    EXPECT_FALSE(Str->AsBoolean());
    Str->SetAsString("abc");
    // Failed text conversions raise EConvertError, not the layer's EDatabaseError.
    EXPECT_EQ(ErrorText([&] { Str->AsInteger(); }),
              "EConvertError: 'abc' is not a valid integer value");
    EXPECT_EQ(ErrorText([&] { Str->AsFloat(); }),
              "EConvertError: 'abc' is not a valid floating point value");
    Str->SetAsVariant(Variant(int32_t{7}));
    EXPECT_EQ(Str->AsString(), "7");
    Str->SetAsVariant(Variant::Null());
    EXPECT_TRUE(Str->IsNull());
}

// Each type is written at both ends of its range. One step past either end raises EDatabaseError,
// and the field still holds the High value written before.
TEST_F(FieldsTest, WholeNumberFieldsKeepTheirTypesRanges) {
    struct TCase {
        const char* Name;
        int64_t Low, High;
    };
    for (const TCase& Case : {TCase{"Small", -32768, 32767}, TCase{"Word", 0, 65535},
                              TCase{"Int", -2147483648LL, 2147483647LL}}) {
        TField* Field = F(Case.Name);
        Field->SetAsLargeInt(Case.Low);
        EXPECT_EQ(Field->AsLargeInt(), Case.Low) << Case.Name;
        Field->SetAsLargeInt(Case.High);
        EXPECT_EQ(Field->AsLargeInt(), Case.High) << Case.Name;
        EXPECT_THROW(Field->SetAsLargeInt(Case.High + 1), EDatabaseError) << Case.Name;
        EXPECT_THROW(Field->SetAsLargeInt(Case.Low - 1), EDatabaseError) << Case.Name;
        EXPECT_EQ(Field->AsLargeInt(), Case.High) << "a refused value changes nothing";
    }
    // The message names the value, the field and the allowed range.
    EXPECT_EQ(ErrorText([&] { F("Small")->SetAsInteger(70000); }),
              "EDatabaseError: 70000 is not a valid value for field 'Small'. The allowed range is "
              "-32768 to 32767");
    F("Int")->SetAsString("-17");
    EXPECT_EQ(F("Int")->AsInteger(), -17);
    EXPECT_EQ(F("Int")->AsString(), "-17");
    F("Int")->SetAsFloat(2.5);
    EXPECT_EQ(F("Int")->AsInteger(), 2) << "halves round to even";
    // An empty text makes a number field null, not 0.
    F("Int")->SetAsString("");
    EXPECT_TRUE(F("Int")->IsNull());
    EXPECT_EQ(F("Small")->AsVariant().VarType(), varSmallint);
    EXPECT_EQ(F("Word")->AsVariant().VarType(), varWord);
    F("Large")->SetAsLargeInt(9000000000LL);
    EXPECT_EQ(F("Large")->AsString(), "9000000000");
    EXPECT_EQ(F("Large")->AsVariant().VarType(), varInt64);
    // 9000000000 is beyond the 32-bit range, so AsInteger raises instead of cutting the value.
    EXPECT_THROW(F("Large")->AsInteger(), EDatabaseError);
    // A text Variant is parsed into the number, "12" giving 12.
    F("Auto")->SetAsVariant(Variant::FromUTF8("12"));
    EXPECT_EQ(F("Auto")->AsInteger(), 12);
}

// Float text is read and written with FormatSettings().DecimalSeparator as it is at the time of
// the call. After it is switched to ',', the same 1234.5 reads as "1234,5", and "0.25" no longer
// parses.
TEST_F(FieldsTest, FloatAndCurrencyFieldsUseTheFormatSettings) {
    TFormatSettingsScope Settings;
    F("Float")->SetAsFloat(1234.5);
    EXPECT_EQ(F("Float")->AsString(), "1234.5");
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(F("Float")->AsString(), "1234,5");
    F("Float")->SetAsString("0,25");
    EXPECT_DOUBLE_EQ(F("Float")->AsFloat(), 0.25);
    EXPECT_THROW(F("Float")->SetAsString("0.25"), EConvertError);
    // The currency field keeps all four decimals of 12.3456.
    F("Money")->SetAsCurrency(12.3456);
    EXPECT_DOUBLE_EQ(F("Money")->AsCurrency(), 12.3456);
    EXPECT_EQ(F("Money")->AsVariant().VarType(), varCurrency);
    EXPECT_EQ(F("Float")->AsVariant().VarType(), varDouble);
    F("Float")->SetAsFloat(2.5);
    // Reading a float as an integer rounds 2.5 to 2.
    EXPECT_EQ(F("Float")->AsInteger(), 2);
}

TEST_F(FieldsTest, BooleansReadTrueAndFalse) {
    TField* Bool = F("Bool");
    Bool->SetAsBoolean(true);
    EXPECT_EQ(Bool->AsString(), "True");
    EXPECT_TRUE(Bool->AsVariant().AsBoolean());
    Bool->SetAsBoolean(false);
    EXPECT_EQ(Bool->AsString(), "False");
    // Each accepted text is a case-blind leading part of "True", and those in the next loop are
    // leading parts of "False". "yes" is neither, so it is refused.
    for (const char* Text : {"true", "T", "tR"}) {
        Bool->SetAsString(Text);
        EXPECT_TRUE(Bool->AsBoolean()) << Text;
    }
    for (const char* Text : {"FALSE", "f", "Fa"}) {
        Bool->SetAsString(Text);
        EXPECT_FALSE(Bool->AsBoolean()) << Text;
    }
    EXPECT_EQ(ErrorText([&] { Bool->SetAsString("yes"); }),
              "EDatabaseError: 'yes' is not a valid boolean value");
    Bool->SetAsString("");
    EXPECT_TRUE(Bool->IsNull());
    Bool->SetAsVariant(Variant::FromUTF8("True"));
    EXPECT_TRUE(Bool->AsBoolean());
    // A boolean field has no integer reading, so AsInteger raises.
    EXPECT_EQ(ErrorText([&] { Bool->AsInteger(); }),
              "EDatabaseError: Cannot access field 'Bool' as type Integer");
}

TEST_F(FieldsTest, DatesAndTimesHaveTheirNativeForms) {
    // EncodeDate(2015, 3, 1) gives 42064. The native date below is 42064 + 693594 = 735658.
    TDateTime FirstOfMarch2015 = EncodeDate(2015, 3, 1);
    EXPECT_DOUBLE_EQ(FirstOfMarch2015, 42064);
    F("Date")->SetAsDateTime(FirstOfMarch2015);
    int32_t NativeDate = 0;
    ASSERT_TRUE(F("Date")->GetData(&NativeDate));
    EXPECT_EQ(NativeDate, 735658);
    EXPECT_DOUBLE_EQ(F("Date")->AsDateTime(), 42064);

    // Half a day, 0.5, is stored natively as 0.5 * 86400000 = 43200000 milliseconds.
    F("Time")->SetAsDateTime(0.5);
    int32_t NativeTime = 0;
    ASSERT_TRUE(F("Time")->GetData(&NativeTime));
    EXPECT_EQ(NativeTime, 43200000);
    EXPECT_DOUBLE_EQ(F("Time")->AsDateTime(), 0.5);

    TDateTime Moment = EncodeDate(2015, 3, 1) + EncodeTime(13, 45, 10, 250);
    F("Stamp")->SetAsDateTime(Moment);
    double NativeStamp = 0;
    ASSERT_TRUE(F("Stamp")->GetData(&NativeStamp));
    // The native stamp is the native day count times 86400000 plus the milliseconds of the day.
    // 13:45:10.250 is ((13*60+45)*60+10)*1000+250 = 49510250.
    EXPECT_DOUBLE_EQ(NativeStamp, 735658.0 * 86400000 + ((13 * 60 + 45) * 60 + 10) * 1000 + 250);
    // Compared within 1e-9 days because the value goes through the millisecond form and back.
    EXPECT_NEAR(F("Stamp")->AsDateTime(), Moment, 1e-9);

    F("SQLStamp")->SetAsDateTime(Moment);
    // The SQL time stamp keeps the parts separately: year, month, day, hour, minute, second and
    // milliseconds.
    TSQLTimeStamp Record = static_cast<TSQLTimeStampField*>(F("SQLStamp"))->AsSQLTimeStamp();
    EXPECT_EQ(Record, (TSQLTimeStamp{2015, 3, 1, 13, 45, 10, 250}));
    EXPECT_NEAR(F("SQLStamp")->AsDateTime(), Moment, 1e-9);
}

TEST_F(FieldsTest, DateTextsFollowTheFormatSettings) {
    TFormatSettingsScope Settings;
    // With the settings used here, "07/03/2015" reads day first, so it is 7 March.
    F("Date")->SetAsString("07/03/2015");
    EXPECT_DOUBLE_EQ(F("Date")->AsDateTime(), EncodeDate(2015, 3, 7));
    EXPECT_EQ(F("Date")->AsString(), "07/03/2015");
    F("Time")->SetAsString("13:45:10");
    EXPECT_EQ(F("Time")->AsString(), "13:45:10");
    F("Stamp")->SetAsString("07/03/2015 13:45:10");
    EXPECT_EQ(F("Stamp")->AsString(), "07/03/2015 13:45:10");
    F("Stamp")->SetAsDateTime(EncodeDate(2015, 3, 7));
    EXPECT_EQ(F("Stamp")->AsString(), "07/03/2015") << "midnight writes no time";
    // 31 February is not a date, so the text raises EConvertError.
    EXPECT_THROW(F("Date")->SetAsString("31/02/2015"), EConvertError);
    EXPECT_EQ(F("Date")->AsVariant().VarType(), varDate);
    F("Date")->SetAsString("");
    EXPECT_TRUE(F("Date")->IsNull());
}

// An empty value copies nothing from its (possibly absent) storage.
TEST_F(FieldsTest, BytesFieldsTakeAnEmptyValue) {
    // After an empty value, the fixed 4-byte field still reads all 4 bytes, as zeros, while the
    // variable one reads as empty.
    F("Bytes")->SetAsBytes({});
    EXPECT_EQ(F("Bytes")->AsBytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
    F("VarBytes")->SetAsBytes({});
    EXPECT_EQ(F("VarBytes")->AsBytes(), std::vector<uint8_t>{});
}

TEST_F(FieldsTest, BytesFieldsKeepTheirBytes) {
    std::vector<uint8_t> Four = {1, 0, 2, 255};
    F("Bytes")->SetAsBytes(Four);
    EXPECT_EQ(F("Bytes")->AsBytes(), Four);
    // A shorter value fills the front, and the remaining bytes read as zeros.
    F("Bytes")->SetAsBytes({9});
    EXPECT_EQ(F("Bytes")->AsBytes(), (std::vector<uint8_t>{9, 0, 0, 0}));
    F("VarBytes")->SetAsBytes({7, 8});
    EXPECT_EQ(F("VarBytes")->AsBytes(), (std::vector<uint8_t>{7, 8}));
    uint8_t Native[6] = {};
    ASSERT_TRUE(F("VarBytes")->GetData(Native));
    // The native form starts with the length, 2, in two bytes, low byte first, followed by the
    // data.
    EXPECT_EQ(Native[0], 2);
    EXPECT_EQ(Native[1], 0);
    F("VarBytes")->SetAsBytes({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(F("VarBytes")->AsBytes().size(), 4u) << "cut to the field's size";
    F("VarBytes")->SetAsVariant(Variant::FromBytes({5}));
    EXPECT_EQ(F("VarBytes")->AsVariant().AsBytes(), (std::vector<uint8_t>{5}));
}

// Whole values are read and written at once. A Blob's Variant is a byte array. The Memo stores
// code-page bytes, so "é" becomes 0xE9. The WideMemo's five characters take 2 bytes each, 10 in
// all. The values survive Post.
TEST_F(FieldsTest, BlobFieldsReadAndWriteWholeValues) {
    F("Blob")->SetAsBytes({0, 1, 2});
    EXPECT_EQ(F("Blob")->AsBytes(), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(F("Blob")->AsVariant().VarType(), varArray | varByte);
    F("Memo")->SetAsString("Café");
    EXPECT_EQ(F("Memo")->AsString(), "Café");
    EXPECT_EQ(F("Memo")->AsBytes(), (std::vector<uint8_t>{'C', 'a', 'f', 0xE9}));
    EXPECT_EQ(F("Memo")->AsVariant().VarType(), varString);
    F("WideMemo")->SetAsString("Ωμέγα");
    EXPECT_EQ(F("WideMemo")->AsString(), "Ωμέγα");
    EXPECT_EQ(F("WideMemo")->AsBytes().size(), 10u);
    EXPECT_EQ(F("WideMemo")->AsVariant().VarType(), varOleStr);
    DataSet->Post();
    EXPECT_EQ(F("Memo")->AsString(), "Café");
    EXPECT_EQ(F("WideMemo")->AsString(), "Ωμέγα");
    // Outside edit mode a BLOB cannot be written.
    EXPECT_THROW(F("Memo")->SetAsString("x"), EDatabaseError);
}

// Each accessor a type does not support raises EDatabaseError naming the field and the type that
// was asked for.
TEST_F(FieldsTest, AccessorsATypeLacksRaiseTheLayersError) {
    EXPECT_EQ(ErrorText([&] { F("Date")->AsInteger(); }),
              "EDatabaseError: Cannot access field 'Date' as type Integer");
    EXPECT_EQ(ErrorText([&] { F("Int")->AsDateTime(); }),
              "EDatabaseError: Cannot access field 'Int' as type DateTime");
    EXPECT_EQ(ErrorText([&] { F("Memo")->AsFloat(); }),
              "EDatabaseError: Cannot access field 'Memo' as type Float");
    EXPECT_EQ(ErrorText([&] { F("Float")->AsBytes(); }),
              "EDatabaseError: Cannot access field 'Float' as type Bytes");
}

// OnValidate runs after the new value can be read through Sender but before it is kept. A throw
// refuses the value, so -5 is seen but 5 remains. OnChange fires once for each accepted write.
TEST_F(FieldsTest, ValidationSeesTheNewValueAndCanRefuseIt) {
    TField* Int = F("Int");
    Int->SetAsInteger(1);
    std::vector<int32_t> Seen;
    Int->OnValidate = [&](TField* Sender) {
        Seen.push_back(Sender->AsInteger());
        if (Sender->AsInteger() < 0) throw EDatabaseError("negative");
    };
    Int->SetAsInteger(5);
    EXPECT_THROW(Int->SetAsInteger(-5), EDatabaseError);
    EXPECT_EQ(Seen, (std::vector<int32_t>{5, -5}));
    EXPECT_EQ(Int->AsInteger(), 5);
    int Changes = 0;
    Int->OnChange = [&](TField*) { ++Changes; };
    Int->SetAsInteger(6);
    EXPECT_EQ(Changes, 1);
}

// After Post and a new Edit, OldValue gives the posted 3 and NewValue the edited 4.
TEST_F(FieldsTest, OldAndNewValuesOfAnEdit) {
    F("Int")->SetAsInteger(3);
    DataSet->Post();
    DataSet->Edit();
    F("Int")->SetAsInteger(4);
    EXPECT_EQ(F("Int")->OldValue().AsInteger(), 3);
    EXPECT_EQ(F("Int")->NewValue().AsInteger(), 4);
    EXPECT_EQ(F("Int")->AsInteger(), 4);
    EXPECT_EQ(DataSet->State(), TDataSetState::dsEdit);
}

// Assign takes the other field's value in the target's own type, so Int's 77 reads as "77" in Str.
// Assign(nullptr) and AssignValue with an empty Variant both make the field null.
TEST_F(FieldsTest, AssignCopiesAnotherFieldsValue) {
    F("Int")->SetAsInteger(77);
    F("Str")->Assign(F("Int"));
    EXPECT_EQ(F("Str")->AsString(), "77");
    F("Large")->Assign(F("Int"));
    EXPECT_EQ(F("Large")->AsLargeInt(), 77);
    F("Large")->Assign(nullptr);
    EXPECT_TRUE(F("Large")->IsNull());
    F("Float")->AssignValue(Variant(1.25));
    EXPECT_DOUBLE_EQ(F("Float")->AsFloat(), 1.25);
    F("Float")->AssignValue(Variant());
    EXPECT_TRUE(F("Float")->IsNull());
}

// SetReadOnly affects only that field: writes to it raise, while Str stays modifiable.
TEST_F(FieldsTest, ReadOnlyFieldRefusesWrites) {
    F("Int")->SetReadOnly(true);
    EXPECT_FALSE(F("Int")->CanModify());
    EXPECT_EQ(ErrorText([&] { F("Int")->SetAsInteger(1); }),
              "EDatabaseError: Field 'Int' cannot be modified");
    EXPECT_TRUE(F("Str")->CanModify());
}

// A field with no dataset raises on value access and reports FieldNo 0 and Index -1. DisplayName
// falls back to the field name until a label is set.
TEST(FieldTest, UnboundFieldHasNoDataset) {
    TIntegerField Field(nullptr);
    Field.SetFieldName("Lonely");
    EXPECT_EQ(ErrorText([&] { Field.AsInteger(); }),
              "EDatabaseError: Field 'Lonely' has no dataset");
    EXPECT_EQ(Field.FieldNo(), 0);
    EXPECT_EQ(Field.Index(), -1);
    EXPECT_EQ(Field.DisplayName(), "Lonely");
    Field.SetDisplayLabel("Label");
    EXPECT_EQ(Field.DisplayName(), "Label");
}

// Field names must be unique, ignoring case, and must not be empty. SetDataSet raises otherwise
// and leaves the field out of the list, and renaming to a name already taken raises too. SetIndex
// moves a field within the list.
TEST(FieldTest, FieldListKeepsOrderAndUniqueNames) {
    TVectorDataSet DataSet(nullptr, {{"A", TFieldType::ftInteger}, {"B", TFieldType::ftInteger}});
    DataSet.SetName("Set");
    auto* A = new TIntegerField(&DataSet);
    A->SetFieldName("A");
    A->SetDataSet(&DataSet);
    auto* B = new TIntegerField(&DataSet);
    B->SetFieldName("B");
    B->SetDataSet(&DataSet);
    auto* Duplicate = new TIntegerField(&DataSet);
    Duplicate->SetFieldName("a");
    EXPECT_EQ(ErrorText([&] { Duplicate->SetDataSet(&DataSet); }),
              "EDatabaseError: Set: Duplicate field name 'a'");
    auto* Unnamed = new TIntegerField(&DataSet);
    EXPECT_EQ(ErrorText([&] { Unnamed->SetDataSet(&DataSet); }),
              "EDatabaseError: Set: Field name missing");
    EXPECT_EQ(ErrorText([&] { B->SetFieldName("A"); }),
              "EDatabaseError: Set: Duplicate field name 'A'");
    EXPECT_EQ(A->Index(), 0);
    B->SetIndex(0);
    EXPECT_EQ(DataSet.Fields()[0], B);
    EXPECT_EQ(A->Index(), 1);
    TStringList Names;
    DataSet.GetFieldNames(Names);
    // Each name is followed by CRLF, in list order, so B comes first after the move.
    EXPECT_EQ(Names.Text(), "B\r\nA\r\n");
    DataSet.Open();
    // FieldByNumber goes by column number, not list position: B sits at position 0 but is bound to
    // the second column.
    EXPECT_EQ(DataSet.Fields().FieldByNumber(2), B);
    EXPECT_EQ(DataSet.GetFieldList("A;B"), (std::vector<TField*>{A, B}));
    // GetFieldList splits the names on ";" and raises if any name is unknown.
    EXPECT_THROW(DataSet.GetFieldList("A;C"), EDatabaseError);
    DataSet.Close();
    // Deleting A takes it out of the list. Duplicate and Unnamed never joined it, so only B is
    // left.
    delete A;
    EXPECT_EQ(DataSet.FieldCount(), 1);
}

// On Open, a persistent field takes its column's size over its own. A field whose class does not
// match the column's type makes Open raise and leaves the dataset closed.
TEST(FieldTest, PersistentFieldTakesTheColumnsSizeAndMustMatchItsType) {
    TVectorDataSet DataSet(nullptr,
                           {{"Name", TFieldType::ftString, 30}, {"N", TFieldType::ftInteger}});
    // The 29-character text fits the column's 30 but not the field's own 5, so reading it whole
    // shows that the column's size won.
    DataSet.AddRow({"A long name of thirty chars..", "1"});
    auto* Name = new TStringField(&DataSet);
    Name->SetFieldName("Name");
    Name->SetSize(5);
    Name->SetDataSet(&DataSet);
    DataSet.Open();
    EXPECT_EQ(Name->Size(), 30);
    EXPECT_EQ(Name->AsString(), "A long name of thirty chars..");
    DataSet.Close();
    auto* Wrong = new TDateField(&DataSet);
    Wrong->SetFieldName("N");
    Wrong->SetDataSet(&DataSet);
    DataSet.SetName("Set");
    EXPECT_EQ(ErrorText([&] { DataSet.Open(); }),
              "EDatabaseError: Set: Type mismatch for field 'N', expecting: Date actual: Integer");
    EXPECT_FALSE(DataSet.Active());
}
